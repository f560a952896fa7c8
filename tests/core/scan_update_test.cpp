#include "file_index/scan_update.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>

#include "file_index/cache.h"
#include "file_index/filespec.h"
#include "entryrows.h"
#include "temptree.h"

namespace trovix {
namespace {

namespace fs = std::filesystem;
using test::ageFolders;
using test::sortedRows;
using scan::FolderCheck;
using scan::FolderReader;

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
    const scan::UpdateOutcome out = scan::updateTab(scope, before, std::move(plan), {FolderReader::Kind::Native, 1, {}});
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
