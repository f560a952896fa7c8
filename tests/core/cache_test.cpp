#include "file_index/cache.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "entryrows.h"
#include "links.h"
#include "search/search.h"
#include "temptree.h"
#include "util/fileio.h"
#include "util/text.h"

namespace trovix {
namespace {

namespace fs = std::filesystem;
using test::ConsoleCapture;
using test::filesIn;
using test::specsOf;
using test::TempTree;

// The cache's own lines, without those of the scanner.
std::vector<std::string> cacheLines(const ConsoleCapture& console) {
    std::vector<std::string> out;
    for (const auto& line : console.lines())
        if (!line.starts_with("finding in folder ") && !line.starts_with("location ")) out.push_back(line);
    return out;
}

class CacheTest : public ::testing::Test {
protected:
    CacheTest() {
        Cache::reset();
        tree.file("data/a.txt", "hello");
        tree.file("data/B.doc", std::string(60000, 'x'));
        tree.file("data/sub/c.txt", "");
        tree.file("data/skip.pdf", "x");
        tab.name = "Docs";
        tab.suffixes = {"txt", "doc"};
        tab.locations = {tree.path("data")};
    }
    ~CacheTest() override { Cache::reset(); }

    TempTree tree;
    ScanScope scope;
    TabDefinition& tab = scope.tab;
};

TEST_F(CacheTest, ScanThenMemoryThenFile) {
    ConsoleCapture console;
    const Entries scanned = Cache::get().getAllHash(scope);
    ASSERT_TRUE(scanned);
    EXPECT_EQ(scanned->size(), 4u);  // the location's folder entry and three files
    EXPECT_EQ(cacheLines(console),
              (std::vector<std::string>{"not found in memory Docs", "found nothing for Docs need to read hard-drives",
                                        "put dat shit into Docs 4"}));
    EXPECT_TRUE(console.contains("finding in folder " + tree.path("data")));
    ASSERT_TRUE(tree.exists("Docs.json"));

    console.clear();
    EXPECT_EQ(Cache::get().getAllHash(scope), scanned);  // the same list, no copy
    EXPECT_EQ(console.lines(), std::vector<std::string>{"found cache in memory, return data for Docs"});

    // A new process: memory is empty, the file serves, nothing is scanned.
    Cache::reset();
    console.clear();
    const Entries loaded = Cache::get().getAllHash(scope);
    EXPECT_EQ(console.lines(),
              (std::vector<std::string>{"not found in memory Docs",
                                        "found json file of data to use for Docs, loading and return"}));
    EXPECT_EQ(specsOf(*loaded), specsOf(*scanned));
    EXPECT_EQ(filesIn(tree.root()), (std::set<std::string>{"Docs.json", "data"}));  // no temporary file left
}

// A placed cache file is read, written and deleted where it was placed;
// nothing lands in the current directory.
TEST_F(CacheTest, APlacedCacheFileLivesWhereItWasPlaced) {
    tree.folder("elsewhere");
    const fs::path placed = tree.root() / "elsewhere/docs-1.json";
    Cache::placeCacheFile("Docs", placed);
    EXPECT_EQ(Cache::cacheFilePath("Docs"), placed);
    EXPECT_EQ(Cache::cacheFilePath("Other"), fs::path("Other.json"));
    const Entries scanned = Cache::get().getAllHash(scope);
    ASSERT_TRUE(scanned);
    EXPECT_TRUE(fs::is_regular_file(placed));
    EXPECT_FALSE(tree.exists("Docs.json"));

    // A new process that places it again reads it back.
    Cache::reset();
    Cache::placeCacheFile("Docs", placed);
    ConsoleCapture console;
    const Entries loaded = Cache::get().getAllHash(scope);
    EXPECT_TRUE(console.has("found json file of data to use for Docs, loading and return"));
    EXPECT_EQ(specsOf(*loaded), specsOf(*scanned));

    Cache::get().clear(tab);
    EXPECT_FALSE(fs::exists(placed));
    // reset forgets the placing too.
    Cache::reset();
    EXPECT_EQ(Cache::cacheFilePath("Docs"), fs::path("Docs.json"));
}

TEST_F(CacheTest, ARewrittenCacheFileKeepsItsRightsAndItsLink) {
    tree.file("store/Docs.json", "[]");
    const auto ownerOnly = fs::perms::owner_read | fs::perms::owner_write;
    fs::permissions(tree.root() / "store/Docs.json", ownerOnly);
    if (const std::string why = test::makeSymlink("store/Docs.json", tree.root() / "Docs.json", false); !why.empty())
        GTEST_SKIP() << why;
    EntryListBuilder builder;
    builder.add("a.txt", "/p", "1", "2020-01-01");
    ASSERT_TRUE(Cache::_save2disk("Docs", *builder.finish()));
    EXPECT_TRUE(test::isLink(tree.root() / "Docs.json"));
    EXPECT_EQ(tree.read("store/Docs.json"), R"([{"filename":"a.txt","path":"/p","size":"1","datetime":"2020-01-01"}])");
#ifndef _WIN32  // Windows files take their rights from the folder
    EXPECT_EQ(fs::status(tree.root() / "store/Docs.json").permissions() & fs::perms::mask, ownerOnly);
#endif
    EXPECT_EQ(filesIn(tree.root() / "store"), std::set<std::string>{"Docs.json"});
}

// A tab's cache file is named in UTF-8 on every platform: written, read back
// by the next process and deleted by clear.
TEST_F(CacheTest, TabNamesBeyondAscii) {
    for (const std::string name : {"Caf\xC3\xA9", "\xE5\x86\x99\xE7\x9C\x9F", "\xD0\x96 \xF0\x9F\x98\x80"}) {
        tab.name = name;
        Cache::reset();
        const Entries scanned = Cache::get().getAllHash(scope);
        ASSERT_TRUE(tree.exists(name + ".json")) << name;
        EXPECT_EQ(filesIn(tree.root()), (std::set<std::string>{name + ".json", "data"}));

        Cache::reset();
        ConsoleCapture console;
        EXPECT_EQ(specsOf(*Cache::get().getAllHash(scope)), specsOf(*scanned)) << name;
        EXPECT_TRUE(console.has("found json file of data to use for " + name + ", loading and return")) << name;

        Cache::get().clear(tab);
        EXPECT_FALSE(tree.exists(name + ".json")) << name;
        console.clear();
        (void)Cache::get().getAllHash(scope);
        EXPECT_TRUE(console.has("found nothing for " + name + " need to read hard-drives")) << name;
        Cache::get().clear(tab);
    }
}

// Tabs named like Windows devices (CON, NUL, COM1 ...) get a real cache file
// in the current folder, which is read back and deleted like any other;
// without care, Windows would hand such a name to the device.
TEST_F(CacheTest, TabsNamedLikeDevicesGetFilesOfTheirOwn) {
    for (const std::string name : {"CON", "nul", "Aux", "PRN", "COM1", "lpt9", "CONIN$", "con.txt", "NUL "}) {
        tab.name = name;
        Cache::reset();
        const Entries scanned = Cache::get().getAllHash(scope);
        const std::string file = Cache::cacheFileName(name);
        // Only a real file may be read below: a device could wait for input.
        ASSERT_EQ(filesIn(tree.root()), (std::set<std::string>{file, "data"})) << name;
        EXPECT_EQ(tree.read(file).substr(0, 1), "[") << name;

        Cache::reset();
        ConsoleCapture console;
        EXPECT_EQ(specsOf(*Cache::get().getAllHash(scope)), specsOf(*scanned)) << name;
        EXPECT_TRUE(console.has("found json file of data to use for " + name + ", loading and return")) << name;
        Cache::get().clear(tab);
        EXPECT_EQ(filesIn(tree.root()), std::set<std::string>{"data"}) << name;
    }
}

// Entries whose paths are longer than Windows' classic 260 characters are
// scanned, written and read back whole.
TEST_F(CacheTest, LongPathsReachTheCacheFile) {
    std::string deep = "data";
    for (int i = 0; i < 30; ++i) deep += "/folder-number-" + std::to_string(10 + i);
    tree.file(deep + "/far.txt", "far");
    const Entries scanned = Cache::get().getAllHash(scope);
    EXPECT_EQ(scanned->size(), 5u);
    bool found = false;
    for (EntryList::Index i = 0; i < scanned->size(); ++i) found |= (*scanned)[i].path == tree.path(deep);
    EXPECT_TRUE(found);
    Cache::reset();
    EXPECT_EQ(specsOf(*Cache::get().getAllHash(scope)), specsOf(*scanned));
}

TEST_F(CacheTest, NameThatIsNotUtf8KeepsItsBytesInMemory) {
#ifdef _WIN32
    GTEST_SKIP() << "Windows names are UTF-16: no name holds bytes that are not UTF-8";
#endif
    tree.file("data/r\xE9sum\xE9.txt", "cv");  // Latin-1, as an old archive might hold
    const Entries scanned = Cache::get().getAllHash(scope);
    bool found = false;
    for (EntryList::Index i = 0; i < scanned->size(); ++i) found |= (*scanned)[i].filename == "r\xE9sum\xE9.txt";
    EXPECT_TRUE(found);
    EXPECT_NE(tree.read("Docs.json").find("r\xEF\xBF\xBDsum\xEF\xBF\xBD.txt"), std::string::npos);
}

// Entries of a tab in folder-and-name order, as specs.
std::vector<FileSpec> inNameOrder(const EntryList& list) {
    std::vector<FileSpec> out;
    for (const EntryList::Index i : list.nameOrder()) out.push_back(list[i].toFileSpec());
    return out;
}

// "path|filename" of what a query finds, in folder-and-name order.
std::vector<std::string> found(const Entries& list, std::string_view query) {
    const SearchResult result = Search().filter(list, query, {}, Order::FolderAndName);
    std::vector<std::string> out;
    for (std::size_t r = 0; r < result.size(); ++r)
        out.push_back(std::string(result[r].path) + "|" + std::string(result[r].filename));
    return out;
}

// Names that are not UTF-8 (Latin-1 from an old archive): in memory they keep
// their real bytes, also after a reload, so two names shown alike stay two,
// and they are matched, ordered and counted alike from either source.
TEST_F(CacheTest, NamesThatAreNotUtf8AreTheSameFromTheScanAndFromTheFile) {
#ifdef _WIN32
    GTEST_SKIP() << "Windows names are UTF-16: no name holds bytes that are not UTF-8";
#endif
    tab.suffixes = {};
    tree.file("data/r\xE9sum\xE9.txt", "cv");
    tree.file("data/r\xE8sum\xE8.txt", "cv");  // shown alike: r\uFFFDsum\uFFFD.txt
    tree.file("data/old\xFF/n\xFE.txt", "n");
    const Entries scanned = Cache::get().getAllHash(scope);
    const std::string text = tree.read("Docs.json");
    EXPECT_NE(text.find("\"filename\":\"r\xEF\xBF\xBDsum\xEF\xBF\xBD.txt\""), std::string::npos);
    EXPECT_NE(text.find("\"rawfilename\":\"r%E9sum%E9.txt\""), std::string::npos);
    EXPECT_NE(text.find("\"rawpath\":\"" + tree.path("data") + "/old%FF\""), std::string::npos);
    EXPECT_TRUE(isValidUtf8(text)) << "the file stays valid UTF-8, so valid JSON";

    Cache::reset();
    const Entries loaded = Cache::get().getAllHash(scope);
    ASSERT_NE(loaded, scanned) << "read from the file";
    EXPECT_EQ(specsOf(*loaded), specsOf(*scanned));
    EXPECT_EQ(inNameOrder(*loaded), inNameOrder(*scanned));
    const std::string data = tree.path("data");
    struct Case {
        std::string query;
        std::vector<std::string> found;
    };
    const Case cases[] = {
        {"r\xEF\xBF\xBDsum", {data + "|r\xE8sum\xE8.txt", data + "|r\xE9sum\xE9.txt"}},
        {"R\xE9SUM", {data + "|r\xE8sum\xE8.txt", data + "|r\xE9sum\xE9.txt"}},  // the query's byte as U+FFFD
        {"old\xFF", {data + "/old\xFF|n\xFE.txt"}},
        {"\xEF\xBF\xBD .txt", {data + "|r\xE8sum\xE8.txt", data + "|r\xE9sum\xE9.txt", data + "/old\xFF|n\xFE.txt"}},
        {"m  .t", {data + "|r\xE8sum\xE8.txt", data + "|r\xE9sum\xE9.txt"}},  // the stray byte is one character
        {"m   .t", {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(found(scanned, c.query), c.found) << c.query;
        EXPECT_EQ(found(loaded, c.query), c.found) << c.query;
    }

    // A file written before the real bytes were kept has U+FFFD alone; its
    // entries are found by the same queries.
    tree.file("Old.json", R"([{"filename":"r\ufffdsum\ufffd.txt","path":"/cv","size":"2","datetime":"d"},)"
                          R"({"filename":"x.txt","path":"/cv","size":"2","datetime":"d","rawfilename":"%zz"}])");
    const Entries old = Cache::_readJson("Old");
    ASSERT_TRUE(old);
    EXPECT_EQ(specsOf(*old), (std::vector<FileSpec>{FileSpec::s("d", "r\xEF\xBF\xBDsum\xEF\xBF\xBD.txt", "/cv", "2"),
                                                    FileSpec::s("d", "x.txt", "/cv", "2")}))
        << "a raw member that is not well-formed is passed over";
    EXPECT_EQ(found(old, "R\xE9SUM"), std::vector<std::string>{"/cv|r\xEF\xBF\xBDsum\xEF\xBF\xBD.txt"});
}

#ifndef _WIN32
// A cache file that is a FIFO or a link to a device is refused before a byte
// is read (a FIFO would block the search for ever), the tab is scanned, and
// it stays as it was: only a regular file is replaced.
TEST_F(CacheTest, ACacheFileThatIsNoRegularFileIsNeitherWaitedForNorReplaced) {
    struct Case {
        std::string label;
        std::function<void()> make;
        std::string written;
    };
    const fs::path file = tree.root() / "Docs.json";
    const Case cases[] = {
        {"a FIFO", [&] { ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0); },
         "cannot write Docs.json: it is not a regular file"},
        {"a link to /dev/zero", [&] { fs::create_symlink("/dev/zero", file); },
         "cannot write /dev/zero: it is not a regular file"},
    };
    for (const auto& c : cases) {
        Cache::reset();
        fs::remove(file);
        c.make();
        ConsoleCapture console;
        const Entries list = Cache::get().getAllHash(scope);
        EXPECT_EQ(list->size(), 4u) << c.label;
        EXPECT_EQ(cacheLines(console),
                  (std::vector<std::string>{
                      "not found in memory Docs", "cannot read Docs.json: it is not a regular file",
                      "found nothing for Docs need to read hard-drives", "put dat shit into Docs 4", c.written}))
            << c.label;
    }
    EXPECT_TRUE(fs::is_symlink(file));
    EXPECT_TRUE(fs::is_character_file("/dev/zero"));
    EXPECT_EQ(filesIn(tree.root()), (std::set<std::string>{"Docs.json", "data"}));
}
#endif  // FIFOs, devices, flock, fork and openat are POSIX

TEST_F(CacheTest, BadElementsArePassedOverWithOneLineEach) {
    tree.file("Docs.json",
              R"([1,{"filename":"a","path":"p","datetime":"d"},{"filename":"b","path":"p","size":5,"datetime":"d"},)"
              R"({"filename":"c","path":"p","size":"1","datetime":"d"},"text",null,)"
              R"({"filename":null,"path":"p","size":"1","datetime":"d"}])");
    ConsoleCapture console;
    const Entries list = Cache::get().getAllHash(scope);
    EXPECT_EQ(specsOf(*list), std::vector<FileSpec>{FileSpec::s("d", "c", "p", "1")});
    EXPECT_EQ(
        console.lines(),
        (std::vector<std::string>{
            "not found in memory Docs",
            "read Docs json failed for 1 not an object",
            R"(read Docs json failed for {"filename":"a","path":"p","datetime":"d"} member "size" is missing)",
            R"(read Docs json failed for {"filename":"b","path":"p","size":5,"datetime":"d"} member "size" is not a string)",
            R"(read Docs json failed for "text" not an object)",
            "read Docs json failed for null not an object",
            R"(read Docs json failed for {"filename":null,"path":"p","size":"1","datetime":"d"} member "filename" is not a string)",
            "found json file of data to use for Docs, loading and return",
        }));
}

TEST_F(CacheTest, UnusableFileLeadsToAScanThatRewritesIt) {
    struct Case {
        std::string content, line;
    };
    const Case cases[] = {
        {"not json", "cache file Docs.json is not valid JSON: "},
        {R"({"filename":"a","path":"p","size":"1","datetime":"d"})", "cache file Docs.json does not hold a JSON array"},
        {R"([{"filename":"a","path":"p","size":"1","datetime":"d"})", "cache file Docs.json is not valid JSON: "},
        {"[\"\xFF\"]", "cache file Docs.json is not valid JSON: "},
        {"", "cache file Docs.json is not valid JSON: "},
    };
    for (const auto& c : cases) {
        Cache::reset();
        tree.file("Docs.json", c.content);
        ConsoleCapture console;
        const Entries list = Cache::get().getAllHash(scope);
        const auto lines = cacheLines(console);
        ASSERT_EQ(lines.size(), 4u) << c.content;
        EXPECT_EQ(lines[0], "not found in memory Docs");
        EXPECT_TRUE(lines[1].starts_with(c.line)) << lines[1];
        EXPECT_EQ(lines[2], "found nothing for Docs need to read hard-drives");
        EXPECT_EQ(lines[3], "put dat shit into Docs 4");
        EXPECT_EQ(list->size(), 4u);
        EXPECT_EQ(tree.read("Docs.json").front(), '[') << c.content;
        EXPECT_TRUE(Cache::_readJson("Docs")) << c.content;
    }
}

TEST_F(CacheTest, EmptyArrayMeansNoEntriesAndNoScan) {
    tree.file("Docs.json", "[]");
    ConsoleCapture console;
    EXPECT_TRUE(Cache::get().getAllHash(scope)->empty());
    EXPECT_EQ(console.lines(),
              (std::vector<std::string>{"not found in memory Docs",
                                        "found json file of data to use for Docs, loading and return"}));
    console.clear();
    EXPECT_TRUE(Cache::get().getAllHash(scope)->empty());
    EXPECT_EQ(console.lines(), std::vector<std::string>{"found cache in memory, return data for Docs"});
}

TEST_F(CacheTest, ClearWithAndWithoutTheFile) {
    const Entries first = Cache::get().getAllHash(scope);
    ASSERT_TRUE(tree.exists("Docs.json"));

    // With the file: both go, the next request scans.
    Cache::get().clear(tab);
    EXPECT_FALSE(tree.exists("Docs.json"));
    ConsoleCapture console;
    const Entries second = Cache::get().getAllHash(scope);
    EXPECT_NE(second, first);
    EXPECT_EQ(cacheLines(console),
              (std::vector<std::string>{"not found in memory Docs", "found nothing for Docs need to read hard-drives",
                                        "put dat shit into Docs 4"}));

    // Without the file (deleted by the user, or never written in a read-only
    // folder) the memory goes all the same: the next request scans too.
    fs::remove(tree.root() / "Docs.json");
    tree.file("data/new.txt", "new");
    Cache::get().clear(tab);
    console.clear();
    const Entries third = Cache::get().getAllHash(scope);
    EXPECT_NE(third, second);
    EXPECT_EQ(third->size(), 5u);
    EXPECT_EQ(cacheLines(console),
              (std::vector<std::string>{"not found in memory Docs", "found nothing for Docs need to read hard-drives",
                                        "put dat shit into Docs 5"}));
    EXPECT_TRUE(tree.exists("Docs.json"));

    // A tab that was never loaded: nothing to forget, nothing printed.
    TabDefinition other;
    other.name = "Other";
    console.clear();
    Cache::get().clear(other);
    EXPECT_TRUE(console.lines().empty());
}

// Each list tells where it came from: a scan (when, which locations, what it
// could not read) or the cache file (its time, and the locations missing now).
TEST_F(CacheTest, ListsTellWhereTheyCameFrom) {
    tab.locations = {tree.path("data"), tree.path("gone")};
    const auto before =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    const Entries scanned = Cache::get().getAllHash(scope);
    const ScanInfo& fromScan = scanned->info();
    EXPECT_EQ(fromScan.source, ScanInfo::Source::Scan);
    EXPECT_GE(fromScan.madeAt, before);
    EXPECT_EQ(fromScan.locations, tab.locations);
    EXPECT_EQ(fromScan.problems,
              (std::vector<ScanProblem>{{ScanProblem::Kind::MissingLocation, tree.path("gone"), "it does not exist"}}));

    // The next run reads the file; meanwhile "gone" came and "data" went.
    const fs::file_time_type written =
        std::chrono::file_clock::from_sys(std::chrono::sys_seconds(std::chrono::seconds(1700000000)));
    fs::last_write_time(tree.root() / "Docs.json", written);
    Cache::reset();
    tree.folder("gone");
    fs::rename(tree.root() / "data", tree.root() / "moved");
    const Entries loaded = Cache::get().getAllHash(scope);
    EXPECT_EQ(loaded->size(), scanned->size());
    const ScanInfo& fromFile = loaded->info();
    EXPECT_EQ(fromFile.source, ScanInfo::Source::CacheFile);
    EXPECT_EQ(fromFile.madeAt, 1700000000);
    EXPECT_EQ(fromFile.locations, tab.locations);
    EXPECT_EQ(fromFile.problems,
              (std::vector<ScanProblem>{{ScanProblem::Kind::MissingLocation, tree.path("data"), "it does not exist"}}));

    // Loaded for the benchmarks, without a tab: no locations to look at.
    EXPECT_TRUE(Cache::_readJson("Docs")->info().problems.empty());
    EXPECT_EQ(EntryListBuilder().finish()->info().source, ScanInfo::Source::None);
}

TEST_F(CacheTest, CacheFileInTheWayOfEveryStep) {
    // A folder where the cache file belongs: it cannot be read, written over
    // or deleted. Each step says so and the scan's list serves from memory.
    tree.file("Docs.json/keep");
    ConsoleCapture console;
    const Entries list = Cache::get().getAllHash(scope);
    const auto lines = cacheLines(console);
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_TRUE(lines[1].starts_with("cannot read Docs.json")) << lines[1];
    EXPECT_EQ(lines[3], "put dat shit into Docs 4");
    EXPECT_TRUE(lines[4].starts_with("cannot write Docs.json")) << lines[4];
    // Those two are warnings; what the cache does on the way is a note.
    EXPECT_TRUE(console.warned("cannot read Docs.json"));
    EXPECT_TRUE(console.warned("cannot write Docs.json"));
    EXPECT_FALSE(console.warned("put dat shit into Docs"));
    EXPECT_FALSE(console.warned("not found in memory"));
    EXPECT_EQ(list->size(), 4u);
    EXPECT_EQ(filesIn(tree.root()), (std::set<std::string>{"Docs.json", "data"}));  // the temporary file went

    console.clear();
    Cache::get().clear(tab);  // must not throw
    ASSERT_EQ(console.lines().size(), 1u);
    EXPECT_TRUE(console.lines()[0].starts_with("cannot delete Docs.json")) << console.lines()[0];
    EXPECT_TRUE(console.warned("cannot delete Docs.json"));
    console.clear();
    EXPECT_EQ(Cache::get().getAllHash(scope), list);
    EXPECT_EQ(console.lines(), std::vector<std::string>{"found cache in memory, return data for Docs"});
}

TEST_F(CacheTest, TabNameWithASeparatorKeepsItsFileHere) {
    tab.name = "../up/Docs";
    const Entries scanned = Cache::get().getAllHash(scope);
    EXPECT_TRUE(tree.exists("%2E%2E%2Fup%2FDocs.json"));
    EXPECT_FALSE(fs::exists(tree.root().parent_path() / "up"));
    Cache::reset();
    ConsoleCapture console;
    EXPECT_EQ(specsOf(*Cache::get().getAllHash(scope)), specsOf(*scanned));
    EXPECT_TRUE(console.contains("found json file of data to use for ../up/Docs, loading and return"));
}

TEST_F(CacheTest, ConcurrentRequestsShareOneScan) {
    for (int i = 0; i < 3000; ++i) tree.file("data/many/f" + std::to_string(i) + ".txt", "x");
    ConsoleCapture console;
    constexpr int kThreads = 8;
    // All threads ask at once. A spinning start line, not std::latch: the
    // latch's wait of mingw-w64's libstdc++ 12 (no futex there) was seen to
    // miss its wake-up and hang the Windows build's run.
    std::atomic<int> notYetThere{kThreads};
    std::vector<Entries> results(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            notYetThere.fetch_sub(1);
            while (notYetThere.load() > 0) std::this_thread::yield();
            results[t] = Cache::get().getAllHash(scope);
        });
    }
    for (auto& th : threads) th.join();
    for (const auto& r : results) EXPECT_EQ(r, results[0]);
    EXPECT_EQ(results[0]->size(), 3004u);
    int scans = 0;
    for (const auto& line : console.lines()) scans += line == "found nothing for Docs need to read hard-drives";
    EXPECT_EQ(scans, 1);
    EXPECT_EQ(filesIn(tree.root()), (std::set<std::string>{"Docs.json", "data"}));
}

}  // namespace
}  // namespace trovix
