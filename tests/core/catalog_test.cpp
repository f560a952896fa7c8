/*
 * Checks the reading of a catalog, a list of entries whose paths are mapped to the ones used on
 * this side. The fixture writes a catalog to one folder, makes a second one the current folder and
 * points a tab at the catalog; the tests then load it through Cache, which gives the mapped list
 * and has a snapshot written in the background. Cache is shared by the whole process, so it is
 * reset around each fixture test, and waitForSnapshots has to come before a test looks for
 * snapshot files.
 */
#include "file_index/catalog.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "entryrows.h"
#include "file_index/cache.h"
#include "file_index/cachefile.h"
#include "file_index/pathmap.h"
#include "file_index/snapshot.h"
#include "search/search.h"
#include "temptree.h"
#include "util/fileio.h"

namespace trovix {
namespace {

namespace fs = std::filesystem;
using test::ConsoleCapture;
using test::filesIn;
using test::TempTree;
using Rules = std::vector<std::pair<std::string, std::string>>;

TEST(PathMap, TheLongestPrefixOfWholeFolderNamesWins) {
    struct Case {
        Rules rules;
        const char* path;
        const char* mapped;
    };
    // The longer prefix comes second, so taking the first rule that fits would fail. For
    // /srv/projects/old/2019 both fit; the longer one leaves /2019, which goes behind
    // /mnt/archive.
    const Rules nas{{"/srv/projects", "/mnt/nas/projects"}, {"/srv/projects/old", "/mnt/archive"}};
    // A prefix has to end where a folder name ends. A slash at the end of either side does not
    // count when the rest is joined on, so the rule from / to Z:/ turns /srv/a into Z:/srv/a with
    // a single slash.
    const Case cases[] = {
        {nas, "/srv/projects", "/mnt/nas/projects"},
        {nas, "/srv/projects/a/b", "/mnt/nas/projects/a/b"},
        {nas, "/srv/projects/old", "/mnt/archive"},
        {nas, "/srv/projects/old/2019", "/mnt/archive/2019"},
        {nas, "/srv/projects/older", "/mnt/nas/projects/older"},  // "old" is no folder of it
        {nas, "/srv/projects2/a", "/srv/projects2/a"},            // no prefix fits: as it is
        {nas, "/home/x", "/home/x"},
        {nas, "", ""},
        {{{"/srv/projects/", "/mnt/nas/projects/"}}, "/srv/projects/a", "/mnt/nas/projects/a"},  // trailing "/" dropped
        {{{"/", "/mnt/server"}}, "/srv/a", "/mnt/server/srv/a"},                                 // a root prefix
        {{{"/", "Z:/"}}, "/srv/a", "Z:/srv/a"},
        {{{"/srv", ""}, {"", "/x"}}, "/srv/a", "/srv/a"},  // empty sides map nothing
        // The Windows forms of this side: a share written with backslashes
        // gets them throughout; a drive keeps the catalog's "/".
        {{{"/srv/projects", "\\\\nas\\projects"}}, "/srv/projects/a/b", "\\\\nas\\projects\\a\\b"},
        {{{"/srv/projects", "\\\\nas\\projects\\"}}, "/srv/projects", "\\\\nas\\projects"},
        {{{"/srv/projects", "Z:/projects"}}, "/srv/projects/a/b", "Z:/projects/a/b"},
        {{{"/srv/projects", "Z:\\projects"}}, "/srv/projects/a", "Z:\\projects\\a"},
        {{{"/srv/projects", "//nas/projects"}}, "/srv/projects/a", "//nas/projects/a"},
        // A catalog made on Windows: its location's own entry has
        // backslashes, the entries below it "/"; both fit a prefix of either.
        {{{"D:/Shares/projects", "/mnt/projects"}}, "D:\\Shares\\projects", "/mnt/projects"},
        {{{"D:\\Shares\\projects", "/mnt/projects"}}, "D:/Shares/projects/a", "/mnt/projects/a"},
        {{{"D:/", "/mnt/d"}}, "D:/Shares", "/mnt/d/Shares"},
    };
    for (const auto& c : cases) {
        const PathMap map(c.rules);
        EXPECT_EQ(map.apply(c.path), c.mapped) << c.path << " with " << c.rules.front().first;
    }
    EXPECT_TRUE(PathMap().empty());
    EXPECT_TRUE(PathMap(Rules{{"", ""}}).empty());
}

// A file server's folder with a catalog made by a scan of its own folders
// (/srv/projects there), and a desktop's folder whose settings read it.
class CatalogTest : public ::testing::Test {
protected:
    // The order matters: the cache drops what an earlier test left, the catalog is written, and
    // then desk becomes the current folder. A file written by a relative name from then on lands
    // in desk, which tests expect to stay empty. The rows include the folder's own entry, with an
    // empty filename, and a path that no rule fits.
    CatalogTest() {
        Cache::reset();
        tree.folder("server");
        tree.folder("desk");
        writeCatalog({{"", "/srv/projects", " ", " "},
                      {"plan.txt", "/srv/projects", "2", "2026-12-16"},
                      {"deep.md", "/srv/projects/a/b", "5", "2026-12-01"},
                      {"old.txt", "/srv/projects/old", "1", "2019-05-01"},
                      {"x.txt", "/elsewhere", "1", "2020-01-01"}});
        tab.name = "Projects on nas";
        tab.catalog = tree.path("server/Projects.json");
        tab.map = {{"/srv/projects", "/mnt/nas/projects"}, {"/srv/projects/old", "/mnt/archive"}};
        fs::current_path(tree.root() / "desk");
    }
    // Waits first, so that no snapshot is still being written when the cache is reset. The current
    // folder is moved out of desk here because the members, tree among them, are destroyed after
    // this body has run.
    ~CatalogTest() override {
        Cache::get().waitForSnapshots();
        Cache::reset();
        fs::current_path(tree.root());
    }

    // Entries as (filename, path, size, date).
    struct Row {
        const char* filename;
        const char* path;
        const char* size;
        const char* date;
    };
    void writeCatalog(const std::vector<Row>& rows) {
        EntryListBuilder builder;
        for (const auto& r : rows) builder.add(r.filename, r.path, r.size, r.date);
        ASSERT_TRUE(cachefile::write(tree.path("server/Projects.json"), *builder.finish()).ok());
    }
    [[nodiscard]] fs::path catalogFile() const { return tree.root() / "server/Projects.json"; }
    // Everything there is to see of the server's folder: names and contents.
    [[nodiscard]] std::vector<std::string> serverFolder() const {
        // The write time is part of each line, so a file written again with the same contents also
        // makes a difference.
        std::vector<std::string> out;
        for (const auto& name : filesIn(tree.root() / "server")) {
            const fs::path file = tree.root() / "server" / name;
            out.push_back(name + "=" + (fs::is_regular_file(file) ? tree.read("server/" + name) : "(folder)") + "@" +
                          std::to_string(fs::last_write_time(file).time_since_epoch().count()));
        }
        return out;
    }

    TempTree tree;
    ScanScope scope;
    // Refers into scope, so what a test changes in tab reaches the cache and the search through
    // scope. It has to stay below scope, as members are initialized in the order of their
    // declaration.
    TabDefinition& tab = scope.tab;
};

TEST_F(CatalogTest, ReadMappedWithWhereAndWhenItWasMade) {
    ASSERT_TRUE(catalog::writeNote(catalogFile(), 1797476400).ok());
    EXPECT_TRUE(fs::exists(tree.root() / "server/Projects.json.origin"));
    const Entries list = Cache::get().getAllHash(scope);
    EXPECT_EQ(test::sortedRows(*list), (std::vector<std::string>{
                                           "/elsewhere | x.txt | 1 | 2020-01-01",
                                           "/mnt/archive | old.txt | 1 | 2019-05-01",
                                           "/mnt/nas/projects |  |   |  ",
                                           "/mnt/nas/projects | plan.txt | 2 | 2026-12-16",
                                           "/mnt/nas/projects/a/b | deep.md | 5 | 2026-12-01",
                                       }));
    const ScanInfo& info = list->info();
    EXPECT_EQ(info.source, ScanInfo::Source::Catalog);
    EXPECT_EQ(info.madeOn, catalog::hostName());
    EXPECT_FALSE(info.madeOn.empty());
    EXPECT_EQ(info.madeAt, 1797476400);
    EXPECT_EQ(info.catalogIdentity, fileIdentity(catalogFile()));
    EXPECT_TRUE(info.problems.empty());

    // The search finds the mapped paths, and the tab's suffixes filter.
    Search search;
    tab.suffixes = {"txt"};
    const SearchResult found = search.searchForFilesAndFolders("plan", scope, Order::FolderAndName);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].path, "/mnt/nas/projects");
    // Paths are searched as mapped: srv stood in four of the catalog's paths, and the mapping has
    // replaced it.
    EXPECT_EQ(search.searchForFilesAndFolders("srv", scope, Order::FolderAndName).size(), 0u);
    // Of the five entries the suffix takes out deep.md alone; the folder's own entry stays
    // although its filename is empty.
    EXPECT_EQ(search.searchForFilesAndFolders("", scope, Order::FolderAndName).size(), 4u);  // not deep.md

    // Without a note, or with one that speaks of another version of the
    // catalog, the catalog's own time serves and no machine is named.
    for (const bool stale : {false, true}) {
        Cache::reset();
        if (stale) {
            writeCatalog({{"plan.txt", "/srv/projects", "2", "2026-12-16"}});
        } else {
            fs::remove(tree.root() / "server/Projects.json.origin");
        }
        const ScanInfo again = Cache::get().getAllHash(scope)->info();
        EXPECT_TRUE(again.madeOn.empty()) << stale;
        const auto written = fs::last_write_time(catalogFile());
        // file_clock may count from another epoch than the system clock, so the time is converted
        // first and then cut to whole seconds, the unit of madeAt.
        EXPECT_EQ(again.madeAt, std::chrono::duration_cast<std::chrono::seconds>(
                                    std::chrono::file_clock::to_sys(written).time_since_epoch())
                                    .count())
            << stale;
    }
}

TEST_F(CatalogTest, TheSnapshotIsKeyedByTheCatalogAndTheMap) {
    const Entries read = Cache::get().loadCatalog(scope);
    // The snapshot is written in the background; until that is done, readSnapshot could find
    // nothing.
    Cache::get().waitForSnapshots();
    const Entries mapped = catalog::readSnapshot(tab);
    ASSERT_TRUE(mapped);
    EXPECT_EQ(test::sortedRows(*mapped), test::sortedRows(*read));
    EXPECT_EQ(mapped->info().source, ScanInfo::Source::Catalog);
    EXPECT_EQ(mapped->info().catalogIdentity, read->info().catalogIdentity);
    EXPECT_TRUE(fs::exists(catalog::snapshotFile(tab)));
    EXPECT_EQ(catalog::snapshotFile(tab).parent_path(), snapshot::folder());

    // Another map holds other paths: its own snapshot, none made yet; and
    // the first one stays.
    TabDefinition other = tab;
    other.map = {{"/srv", "/net/srv"}};
    EXPECT_NE(catalog::snapshotFile(other), catalog::snapshotFile(tab));
    EXPECT_FALSE(catalog::readSnapshot(other));
    EXPECT_EQ(Cache::get().loadCatalog(ScanScope{other, {}})->folderPath(0).substr(0, 8), "/net/srv");
    Cache::get().waitForSnapshots();
    EXPECT_TRUE(catalog::readSnapshot(tab));
    EXPECT_TRUE(catalog::readSnapshot(other));

    // A catalog replaced (the server's nightly run) is read anew.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    writeCatalog({{"new.txt", "/srv/projects", "3", "2026-12-17"}});
    // Refused before anything has loaded the new catalog, so the snapshot is checked against the
    // file as it is now and not against what the cache last read.
    EXPECT_FALSE(catalog::readSnapshot(tab));
    const Entries renewed = Cache::get().loadCatalog(scope);
    EXPECT_EQ(test::sortedRows(*renewed), std::vector<std::string>{"/mnt/nas/projects | new.txt | 3 | 2026-12-17"});
    EXPECT_NE(renewed->info().catalogIdentity, read->info().catalogIdentity);
}

// Every case starts from a good catalog, damages it and expects a list that is empty but not null,
// with one problem that holds the catalog's path and the cause. A caller can thus go on with the
// list and still tell why it is empty.
TEST_F(CatalogTest, ACatalogThatCannotBeReadSaysWhyAndNothingIsWritten) {
    struct Case {
        const char* name;
        std::function<void()> make;
        const char* causeHolds;
    };
    const Case cases[] = {
        {"missing", [&] { fs::remove(catalogFile()); }, "cannot read"},
        {"a folder",
         [&] {
             fs::remove(catalogFile());
             fs::create_directory(catalogFile());
         },
         "folder"},
        {"not JSON", [&] { tree.file("server/Projects.json", "<html>login</html>"); }, "JSON"},
        {"no array", [&] { tree.file("server/Projects.json", "{\"filename\":\"a\"}"); }, "does not hold a JSON array"},
        {"cut short", [&] { tree.file("server/Projects.json", "[{\"filename\":\"a.txt\",\"pa"); }, "not valid JSON"},
    };
    for (const auto& c : cases) {
        Cache::reset();
        std::error_code ec;
        // The case before may have left a folder under the catalog's name. The error code keeps a
        // failure here from throwing.
        fs::remove_all(catalogFile(), ec);
        writeCatalog({{"plan.txt", "/srv/projects", "2", "2026-12-16"}});
        c.make();
        // Taken after the damage, so that a later difference comes from the reading and not from
        // the case's own change.
        const auto server = serverFolder();
        ConsoleCapture console;
        const Entries list = Cache::get().getAllHash(scope);
        Cache::get().waitForSnapshots();
        ASSERT_TRUE(list) << c.name;
        EXPECT_TRUE(list->empty()) << c.name;
        ASSERT_EQ(list->info().problems.size(), 1u) << c.name;
        const ScanProblem& problem = list->info().problems.front();
        EXPECT_EQ(problem.kind, ScanProblem::Kind::Catalog) << c.name;
        EXPECT_EQ(problem.path, tab.catalog) << c.name;
        EXPECT_NE(problem.cause.find(c.causeHolds), std::string::npos) << c.name << ": " << problem.cause;
        EXPECT_TRUE(console.warned("cannot use the catalog of Projects on nas")) << c.name;
        // The file there now is known, so that the same broken file is not read again.
        EXPECT_EQ(list->info().catalogIdentity, fileIdentity(catalogFile())) << c.name;
        // Nothing written anywhere: not beside the catalog, not here, no snapshot.
        EXPECT_EQ(serverFolder(), server) << c.name;
        EXPECT_TRUE(filesIn(tree.root() / "desk").empty()) << c.name;
        // Passes both when the folder was never made and when it is there but empty; filesIn runs
        // only once the folder is known to exist.
        EXPECT_FALSE(fs::exists(tree.cacheHome() / "trovix") && !filesIn(tree.cacheHome() / "trovix").empty())
            << c.name;
    }
}

TEST_F(CatalogTest, RefreshUpdateAndSaveNeverTouchTheCatalog) {
    ASSERT_TRUE(catalog::writeNote(catalogFile(), 1797476400).ok());
    const Entries first = Cache::get().getAllHash(scope);
    Cache::get().waitForSnapshots();
    // Makes sure that there is a snapshot, as otherwise its absence after clear would prove
    // nothing.
    ASSERT_TRUE(fs::exists(catalog::snapshotFile(tab)));
    const auto server = serverFolder();

    Cache::get().clear(tab);  // a refresh: the snapshot goes, the catalog stays
    EXPECT_FALSE(fs::exists(catalog::snapshotFile(tab)));
    EXPECT_FALSE(Cache::get().inMemory(tab.name));
    EXPECT_EQ(serverFolder(), server);

    const Entries updated = Cache::get().update(scope);  // read again
    // Compares the lists themselves and not their rows: update must give a newly read list even
    // though the rows are the same. Holding on to first keeps the old list there for both
    // comparisons.
    EXPECT_NE(updated, first);
    EXPECT_EQ(test::sortedRows(*updated), test::sortedRows(*first));
    EXPECT_EQ(Cache::get().inMemory(tab.name), updated);

    EXPECT_FALSE(Cache::get().save(tab.name, updated));  // never written, not even here
    Cache::get().waitForSnapshots();
    EXPECT_EQ(serverFolder(), server);
    EXPECT_TRUE(filesIn(tree.root() / "desk").empty());
}

TEST_F(CatalogTest, TheNoteSpeaksOnlyOfTheCatalogItWasWrittenFor) {
    ASSERT_TRUE(catalog::writeNote(catalogFile(), 1797476400).ok());
    const FileIdentity now = *fileIdentity(catalogFile());
    const auto note = catalog::readNote(catalogFile(), now);
    ASSERT_TRUE(note);
    EXPECT_EQ(note->madeAt, 1797476400);
    EXPECT_EQ(note->host, catalog::hostName());

    FileIdentity other = now;
    other.size += 1;
    EXPECT_FALSE(catalog::readNote(catalogFile(), other));
    // Starts again from the true identity, as the size was changed above; from here on the time
    // alone differs. Two seconds off are accepted, and one more, three in all, is refused.
    other = now;
    other.mtimeSeconds += 2;  // rounded by the share between the machines
    EXPECT_TRUE(catalog::readNote(catalogFile(), other));
    other.mtimeSeconds += 1;
    EXPECT_FALSE(catalog::readNote(catalogFile(), other));

    // Covers an empty file, an object without members, an array, a host of the wrong type and
    // plain text. Each must give no note. The identity passed is the true one, so the refusal
    // comes from the contents.
    for (const char* broken : {"", "{}", "[1]", "{\"host\":7,\"madeAt\":1,\"size\":1,\"time\":1}", "not json"}) {
        tree.file("server/Projects.json.origin", broken);
        EXPECT_FALSE(catalog::readNote(catalogFile(), now)) << broken;
    }
}

}  // namespace
}  // namespace trovix
