#include "file_index/scan_update.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>

#include "entryrows.h"
#include "file_index/cache.h"
#include "file_index/filespec.h"
#include "links.h"
#include "temptree.h"

namespace trovix {
namespace {

namespace fs = std::filesystem;
using scan::FolderCheck;
using scan::FolderReader;
using test::ageFolders;
using test::sortedRows;

class ScanUpdateTest : public ::testing::Test {
public:
    void SetUp() override {
        tree.datedFile("tree/docs/a.txt", "2021-03-04", "alpha");
        tree.datedFile("tree/docs/B.doc", "2021-03-04", "beta");
        tree.datedFile("tree/docs/photo.jpg", "2021-03-04");
        tree.datedFile("tree/docs/sub/c.txt", "2021-03-04");
        tree.datedFile("tree/docs/sub/deep/d.txt", "2021-03-04");
        tree.datedFile("tree/docs/sub/deep/deeper/e.txt", "2021-03-04");
        tree.datedFile("tree/other/f.txt", "2021-03-04");
        tree.datedFile("tree/skip/g.txt", "2021-03-04");  // ignored
        tree.datedFile("tree/.hidden/h.txt", "2021-03-04");
        tree.folder("tree/empty");
        tree.datedFile("outside/x.txt", "2022-05-06", "xx");
        tree.datedFile("outside/moved/y.txt", "2022-05-06");
        tree.datedFile("outside/moved/inner/z.doc", "2022-05-06");
        scope.tab.name = "Docs";
        scope.tab.locations = {tree.path("tree")};
        scope.tab.suffixes = {"txt", "doc"};
        scope.tab.ignore = {"skip"};
        ageFolders(tree.root());
    }

    [[nodiscard]] Entries scan(FolderReader::Kind kind) const {
        test::ConsoleCapture quiet;
        return scan::scanTab(scope, {kind, 2, {}});
    }

    fs::path at(std::string_view relative) const { return tree.root() / fs::path(std::string(relative)); }

    test::TempTree tree;
    ScanScope scope;
};

TEST_F(ScanUpdateTest, GivesWhatAFullScanOfTheChangedTreeGives) {
    struct Change {
        std::string what;
        std::function<void(ScanUpdateTest&)> make;
    };
    const std::vector<Change> changes = {
        {"nothing", [](ScanUpdateTest&) {}},
        {"a file created", [](ScanUpdateTest& t) { t.tree.file("tree/docs/new.txt", "n"); }},
        {"a file the suffixes do not take", [](ScanUpdateTest& t) { t.tree.file("tree/docs/new.jpg"); }},
        {"a file deleted", [](ScanUpdateTest& t) { fs::remove(t.at("tree/docs/sub/c.txt")); }},
        {"a file renamed in its folder",
         [](ScanUpdateTest& t) { fs::rename(t.at("tree/docs/a.txt"), t.at("tree/docs/renamed.TXT")); }},
        {"a file moved to another folder",
         [](ScanUpdateTest& t) { fs::rename(t.at("tree/docs/a.txt"), t.at("tree/other/a.txt")); }},
        {"a file moved in", [](ScanUpdateTest& t) { fs::rename(t.at("outside/x.txt"), t.at("tree/docs/x.txt")); }},
        {"a file moved out",
         [](ScanUpdateTest& t) { fs::rename(t.at("tree/docs/sub/deep/d.txt"), t.at("outside/d.txt")); }},
        {"a folder moved with its contents",
         [](ScanUpdateTest& t) { fs::rename(t.at("tree/docs/sub"), t.at("tree/other/sub2")); }},
        {"a folder moved in", [](ScanUpdateTest& t) { fs::rename(t.at("outside/moved"), t.at("tree/docs/in")); }},
        {"a folder moved out", [](ScanUpdateTest& t) { fs::rename(t.at("tree/docs/sub"), t.at("outside/sub")); }},
        {"a folder deleted", [](ScanUpdateTest& t) { fs::remove_all(t.at("tree/docs/sub/deep")); }},
        {"new folders, one in another", [](ScanUpdateTest& t) { t.tree.file("tree/empty/n1/n2/n3/deep.txt"); }},
        {"a file grown and redated in place",
         [](ScanUpdateTest& t) {
             // Written in place, its folder keeps its time: only the file's status tells.
             {
                 std::ofstream out(t.at("tree/docs/sub/deep/deeper/e.txt"), std::ios::app);
                 out << std::string(3000, 'z');
             }
             t.tree.datedFile("tree/docs/B.doc", "2023-01-02", "beta");
         }},
        {"a file replaced by a folder of its name",
         [](ScanUpdateTest& t) {
             fs::remove(t.at("tree/other/f.txt"));
             t.tree.file("tree/other/f.txt/inside.txt");
         }},
        {"files and folders the ignore list holds",
         [](ScanUpdateTest& t) {
             t.tree.file("tree/skip/new.txt");
             t.tree.file("tree/docs/skipped/y.txt");
             t.tree.file("tree/docs/skip.txt");
         }},
        {"names the dot rule concerns",
         [](ScanUpdateTest& t) {
             t.tree.file("tree/docs/.txt");
             t.tree.file("tree/.hidden/.config/k.txt");
             t.tree.file("tree/docs/Makefile");
         }},
        {"a location's own files", [](ScanUpdateTest& t) { t.tree.file("tree/top.txt"); }},
    };
    for (const auto kind : {FolderReader::Kind::Native, FolderReader::Kind::Filesystem}) {
        for (const auto& change : changes) {
            SCOPED_TRACE(change.what + (kind == FolderReader::Kind::Native ? " (native)" : " (filesystem)"));
            fs::remove_all(at("tree"));
            fs::remove_all(at("outside"));
            SetUp();
            const Entries before = scan(kind);
            change.make(*this);
            const scan::UpdateOutcome updated = scan::updateTab(scope, before, {}, {kind, 2, {}});
            EXPECT_FALSE(updated.rescanned);
            EXPECT_EQ(sortedRows(*updated.list), sortedRows(*scan(kind)));
            if (change.what == "nothing" || change.what == "a file grown and redated in place") {
                // Every folder was opened and found unchanged; none listed.
                EXPECT_EQ(updated.listed, 0u);
                EXPECT_EQ(updated.checked, before->folderCount());
                // With nothing changed the earlier list stands; no new one is made.
                EXPECT_EQ(updated.list == before, change.what == "nothing");
            } else {
                EXPECT_GT(updated.listed, 0u);
                EXPECT_LT(updated.listed, before->folderCount());
            }
        }
    }
}

TEST_F(ScanUpdateTest, ATrustedFolderIsNotOpenedAndARelistedOneIs) {
    const Entries before = scan(FolderReader::Kind::Native);
    // Unseen by the plan: a file created in a trusted folder stays unknown
    // until its folder is listed again (as the watcher asks when told).
    tree.file("tree/docs/new.txt");
    scan::UpdatePlan trustAll;
    trustAll.check.assign(before->folderCount(), FolderCheck::Trust);
    std::vector<std::string> visited;
    std::mutex mutex;
    trustAll.onVisit = [&](const std::string& path, EntryList::FolderId) {
        std::lock_guard lock(mutex);
        visited.push_back(path);
        return 7;
    };
    scan::UpdatePlan relistDocs = trustAll;
    const scan::UpdateOutcome trusted = scan::updateTab(scope, before, std::move(trustAll));
    EXPECT_EQ(sortedRows(*trusted.list), sortedRows(*before));
    EXPECT_EQ(trusted.trusted, before->folderCount());
    EXPECT_TRUE(visited.empty());
    for (EntryList::FolderId f = 0; f < trusted.list->folderCount(); ++f) {
        ASSERT_NE(trusted.baseOf[f], scan::UpdateOutcome::kNoFolder) << trusted.list->folderPath(f);
        EXPECT_EQ(before->folderPath(trusted.baseOf[f]), trusted.list->folderPath(f));
    }

    for (EntryList::FolderId f = 0; f < before->folderCount(); ++f)
        if (before->folderPath(f) == tree.path("tree/docs")) relistDocs.check[f] = FolderCheck::Relist;
    tree.file("tree/docs/fresh/inside.txt");
    const scan::UpdateOutcome relisted = scan::updateTab(scope, before, std::move(relistDocs));
    EXPECT_EQ(sortedRows(*relisted.list), sortedRows(*scan(FolderReader::Kind::Native)));
    // The listed folder and the new one below it were visited, nothing else.
    std::sort(visited.begin(), visited.end());
    EXPECT_EQ(visited, (std::vector<std::string>{tree.path("tree/docs"), tree.path("tree/docs/fresh")}));
    for (EntryList::FolderId f = 0; f < relisted.list->folderCount(); ++f) {
        const bool isNew = relisted.list->folderPath(f) == tree.path("tree/docs/fresh");
        EXPECT_EQ(relisted.baseOf[f] == scan::UpdateOutcome::kNoFolder, isNew) << relisted.list->folderPath(f);
        const bool visitedHere = isNew || relisted.list->folderPath(f) == tree.path("tree/docs");
        EXPECT_EQ(relisted.token[f], visitedHere ? 7 : -1) << relisted.list->folderPath(f);
    }
}

TEST_F(ScanUpdateTest, FoldersListedBelowTrustedOnesOpenWhereTheyAre) {
    // One walker, so that its reader still holds a folder it listed when it
    // comes to a trusted one, which it never opens: the sub-folders of that
    // one must not be opened relative to the folder the reader holds.
    for (int i = 0; i < 12; ++i) tree.file("tree/leaf" + std::to_string(i) + "/a.txt");
    ageFolders(tree.root());
    const Entries before = scan(FolderReader::Kind::Native);
    tree.file("tree/leaf3/new.txt");
    tree.file("tree/docs/sub/new.txt");
    // Every folder listed but docs/sub holds no sub-folder, so the reader
    // keeps it open after listing it; docs, between them, is trusted.
    scan::UpdatePlan plan;
    plan.check.assign(before->folderCount(), FolderCheck::Trust);
    for (EntryList::FolderId f = 0; f < before->folderCount(); ++f) {
        const std::string_view path = before->folderPath(f);
        if (path.starts_with(tree.path("tree/leaf")) || path == tree.path("tree/docs/sub"))
            plan.check[f] = FolderCheck::Relist;
    }
    const scan::UpdateOutcome out =
        scan::updateTab(scope, before, std::move(plan), {FolderReader::Kind::Native, 1, {}});
    EXPECT_EQ(sortedRows(*out.list), sortedRows(*scan(FolderReader::Kind::Native)));
}

TEST_F(ScanUpdateTest, NarrowedRulesAndOverlappingLocations) {
    const Entries before = scan(FolderReader::Kind::Native);
    // Suffixes narrowed and an ignore entry added since the list was made:
    // unchanged folders drop what the rules no longer take.
    scope.tab.suffixes = {"doc"};
    scope.tab.ignore.push_back("deeper");
    scan::UpdateOutcome narrowed = scan::updateTab(scope, before, {});
    EXPECT_EQ(narrowed.listed, 0u);
    EXPECT_EQ(sortedRows(*narrowed.list), sortedRows(*scan(FolderReader::Kind::Native)));

    // A location inside another: the earlier list holds its folders twice,
    // so the tab is scanned whole.
    scope.tab.suffixes = {"txt", "doc"};
    scope.tab.locations.push_back(tree.path("tree/docs/"));
    const Entries twice = scan(FolderReader::Kind::Native);
    tree.file("tree/docs/sub/new.txt");
    const scan::UpdateOutcome overlapping = scan::updateTab(scope, twice, {});
    EXPECT_TRUE(overlapping.rescanned);
    EXPECT_EQ(sortedRows(*overlapping.list), sortedRows(*scan(FolderReader::Kind::Native)));
}

TEST_F(ScanUpdateTest, AfterAChangeOfRulesTheUpdateGivesWhatAScanGives) {
    // Each row: what the tree gets beside the fixture's, the rules the list
    // was made by, and the rules of the update (each a change of the
    // fixture's). Wider rules take entries that the earlier list never held,
    // in folders whose times did not change.
    struct Row {
        std::string what;
        std::function<void(ScanUpdateTest&)> tree;
        std::function<void(ScanScope&)> before, after;
    };
    const auto none = [](ScanUpdateTest&) {};
    const auto asIs = [](ScanScope&) {};
    const std::vector<Row> rows = {
        {"a suffix added", none, asIs, [](ScanScope& s) { s.tab.suffixes.push_back("jpg"); }},
        {"a suffix removed", none, asIs, [](ScanScope& s) { s.tab.suffixes = {"doc"}; }},
        {"a suffix that takes more", [](ScanUpdateTest& t) { t.tree.file("tree/docs/plain.xt"); }, asIs,
         [](ScanScope& s) {
             s.tab.suffixes = {"xt", "doc"};
         }},
        {"a suffix that takes less", [](ScanUpdateTest& t) { t.tree.file("tree/docs/notes.ctxt"); },
         [](ScanScope& s) { s.tab.suffixes = {"xt"}; }, [](ScanScope& s) { s.tab.suffixes = {"ctxt"}; }},
        {"every suffix", none, asIs, [](ScanScope& s) { s.tab.suffixes.clear(); }},
        {"an empty suffix among them", none, asIs, [](ScanScope& s) { s.tab.suffixes.push_back(""); }},
        {"the tab's ignore entry removed", none, asIs, [](ScanScope& s) { s.tab.ignore.clear(); }},
        {"an ignore entry added", none, asIs, [](ScanScope& s) { s.tab.ignore.push_back("deep"); }},
        {"an ignore entry that ignores more", none, asIs,
         [](ScanScope& s) {
             s.tab.ignore = {"sk", "ph"};
         }},
        {"an ignore entry that ignores less", [](ScanUpdateTest& t) { t.tree.file("tree/docs/skipper/s.txt"); },
         [](ScanScope& s) { s.tab.ignore = {"skip"}; }, [](ScanScope& s) { s.tab.ignore = {"skip/"}; }},
        {"the global ignore entry removed", none, [](ScanScope& s) { s.globalIgnore = {"other"}; }, asIs},
        {"a global ignore entry added", none, asIs, [](ScanScope& s) { s.globalIgnore = {".hidden"}; }},
        {"the ignore entry moved from the tab to the settings", none, asIs,
         [](ScanScope& s) {
             s.tab.ignore.clear();
             s.globalIgnore = {"skip"};
         }},
        {"child folders off", none, asIs, [](ScanScope& s) { s.tab.childFolders = false; }},
        {"child folders on", none, [](ScanScope& s) { s.tab.childFolders = false; }, asIs},
        {"a location added, suffixes wider", none, asIs,
         [](ScanScope& s) {
             s.tab.locations.push_back(s.tab.locations.front().substr(0, s.tab.locations.front().size() - 4) +
                                       "outside");
             s.tab.suffixes.push_back("jpg");
         }},
        {"a location inside the earlier one, suffixes wider", none, asIs,
         [](ScanScope& s) {
             s.tab.locations = {s.tab.locations.front() + "/docs"};
             s.tab.suffixes.clear();
         }},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        fs::remove_all(at("tree"));
        fs::remove_all(at("outside"));
        scope = {};
        SetUp();
        row.tree(*this);
        ageFolders(tree.root());
        const ScanScope fixture = scope;
        row.before(scope);
        const Entries before = scan(FolderReader::Kind::Native);
        ASSERT_TRUE(before->info().rules);
        scope = fixture;
        row.after(scope);
        const scan::UpdateOutcome updated = scan::updateTab(scope, before, {});
        const Entries full = scan(FolderReader::Kind::Native);
        EXPECT_EQ(sortedRows(*updated.list), sortedRows(*full));
        EXPECT_TRUE(updated.rulesChanged);
        EXPECT_NE(updated.list, before) << "a list that carries the new rules";
        EXPECT_EQ(updated.list->info().rules, full->info().rules);
        // The new list knows its rules and its folders' times: the next
        // update lists nothing.
        const scan::UpdateOutcome next = scan::updateTab(scope, updated.list, {});
        EXPECT_FALSE(next.rulesChanged);
        EXPECT_EQ(next.listed, 0u);
        EXPECT_EQ(next.list, updated.list);
    }
}

TEST_F(ScanUpdateTest, ListsOfUnknownRulesAreListedWhole) {
    // The cache file does not hold the rules: its list, and a snapshot made
    // of it, are listed again whole, whatever the folders' times say.
    Cache::reset();
    test::ConsoleCapture quiet;
    (void)Cache::get().getAllHash(scope);
    Cache::get().waitForSnapshots();
    fs::remove(Cache::snapshotFile("Docs"));
    Cache::reset();
    const Entries read = Cache::get().getAllHash(scope);
    EXPECT_FALSE(read->info().rules);
    scope.tab.suffixes.push_back("jpg");
    const scan::UpdateOutcome updated = scan::updateTab(scope, read, {});
    EXPECT_TRUE(updated.rulesChanged);
    EXPECT_EQ(sortedRows(*updated.list), sortedRows(*scan(FolderReader::Kind::Native)));

    // Through the cache, with a snapshot that knows the rules: the update
    // that trovix-find --update runs, after the settings file was edited.
    Cache::reset();
    scope.tab.suffixes = {"txt", "doc"};
    // The read of the cache file writes a snapshot of its own in the
    // background: it is done before the update writes the next.
    (void)Cache::get().getAllHash(scope);
    Cache::get().waitForSnapshots();
    (void)Cache::get().update(scope);  // lists whole and writes both files anew
    Cache::get().waitForSnapshots();
    Cache::reset();
    EXPECT_TRUE(Cache::get().getAllHash(scope)->isMapped());
    EXPECT_TRUE(Cache::get().getAllHash(scope)->info().rules);
    scope.tab.ignore.clear();
    scope.tab.suffixes.push_back("jpg");
    Cache::reset();
    EXPECT_EQ(sortedRows(*Cache::get().update(scope)), sortedRows(*scan(FolderReader::Kind::Native)));
    Cache::reset();
}

TEST_F(ScanUpdateTest, LinksToFoldersWhoseTargetsChangeKind) {
    // A link to a folder leaves no entry; one whose target went, or became a
    // file, is a file entry. The folder that holds it keeps its time.
    struct Case {
        std::string what;
        std::function<void(ScanUpdateTest&)> change;
    };
    const std::vector<Case> cases = {
        {"the target deleted", [](ScanUpdateTest& t) { fs::remove_all(t.at("tree/other/target")); }},
        {"the target made a file",
         [](ScanUpdateTest& t) {
             fs::remove_all(t.at("tree/other/target"));
             t.tree.file("tree/other/target", "now a file");
         }},
        {"a folder above the target moved", [](ScanUpdateTest& t) { fs::rename(t.at("tree/other"), t.at("moved")); }},
        {"the target outside the tab deleted", [](ScanUpdateTest& t) { fs::remove_all(t.at("outside/moved")); }},
        {"nothing", [](ScanUpdateTest&) {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(at("tree"));
        fs::remove_all(at("outside"));
        fs::remove_all(at("moved"));
        SetUp();
        tree.folder("tree/other/target");
        for (const auto& [link, target] : {std::pair{"tree/docs/link.txt", "../other/target"},
                                           std::pair{"tree/docs/sub/far.txt", "../../../outside/moved"}}) {
            if (const std::string why = test::makeSymlink(target, at(link), true); !why.empty()) GTEST_SKIP() << why;
        }
        ageFolders(tree.root());
        const Entries before = scan(FolderReader::Kind::Native);
        EXPECT_EQ(before->info().folderLinks.size(), 2u);
        c.change(*this);
        const scan::UpdateOutcome updated = scan::updateTab(scope, before, {});
        EXPECT_EQ(sortedRows(*updated.list), sortedRows(*scan(FolderReader::Kind::Native)));
        if (c.what == "nothing") {
            EXPECT_EQ(updated.list, before);
        } else {
            // The folder of the link is listed again, with those the change touched.
            EXPECT_GT(updated.listed, 0u);
            EXPECT_LT(updated.listed, before->folderCount());
        }
        // A folder trusted, as a watched one without events is, keeps its links.
        scan::UpdatePlan trust;
        trust.check.assign(updated.list->folderCount(), FolderCheck::Trust);
        trust.check[0] = FolderCheck::Relist;
        const scan::UpdateOutcome trusted = scan::updateTab(scope, updated.list, std::move(trust));
        EXPECT_EQ(trusted.list->info().folderLinks, updated.list->info().folderLinks);
    }
}

TEST_F(ScanUpdateTest, ALocationThatIsAwayKeepsItsEntries) {
    scope.tab.locations.push_back(tree.path("outside"));
    const Entries before = scan(FolderReader::Kind::Native);
    // An unmounted drive, say: an update keeps what it held (a refresh would not).
    fs::rename(at("tree"), at("away"));
    tree.file("outside/new.txt");
    const scan::UpdateOutcome kept = scan::updateTab(scope, before, {});
    std::vector<std::string> expected = sortedRows(*before);
    const std::vector<std::string> outsideNow = sortedRows(*scan(FolderReader::Kind::Native));
    for (const auto& row : outsideNow)
        if (row.find("new.txt") != std::string::npos) expected.push_back(row);
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(sortedRows(*kept.list), expected);

    // Back again, unchanged: nothing of it needs listing.
    fs::rename(at("away"), at("tree"));
    const scan::UpdateOutcome back = scan::updateTab(scope, kept.list, {});
    EXPECT_EQ(sortedRows(*back.list), sortedRows(*scan(FolderReader::Kind::Native)));
}

TEST_F(ScanUpdateTest, TheCacheKeepsAndWritesTheUpdatedList) {
    Cache::reset();
    test::ConsoleCapture console;
    const Entries first = Cache::get().update(scope);  // nothing known: a scan
    EXPECT_TRUE(console.has("found nothing for Docs need to read hard-drives"));
    tree.file("tree/docs/later.txt", "l");
    const Entries updated = Cache::get().update(scope);
    EXPECT_EQ(Cache::get().getAllHash(scope), updated);
    Cache::get().waitForSnapshots();
    EXPECT_NE(tree.read("Docs.json").find("\"later.txt\""), std::string::npos);
    // The next start reads it from the file (through its snapshot).
    Cache::reset();
    EXPECT_EQ(sortedRows(*Cache::get().getAllHash(scope)), sortedRows(*updated));
    EXPECT_EQ(sortedRows(*updated), sortedRows(*scan(FolderReader::Kind::Native)));

    // replace() gives way to a list that took the earlier one's place.
    EXPECT_FALSE(Cache::get().replace("Docs", first, updated));
    Cache::reset();
}

}  // namespace
}  // namespace trovix
