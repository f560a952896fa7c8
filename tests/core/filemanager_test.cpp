#include "file_index/filemanager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <ctime>
#include <filesystem>
#include <thread>
#include <tuple>

#include "deepchain.h"
#include "file_index/filespec.h"
#include "file_index/scan_paths.h"
#include "file_index/scan_walk.h"
#include "links.h"
#include "temptree.h"
#include "timezone.h"
#include "unreadable.h"
#include "util/fileio.h"

#ifdef _WIN32
#include <windows.h>
#endif

namespace trovix {
namespace {

namespace fs = std::filesystem;
using scan::EntryType;
using scan::FileStatus;
using scan::FolderReader;

struct Row {
    std::string filename, path, size, datetime;
    auto operator<=>(const Row&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Row& r) {
    return out << "{" << r.filename << " | " << r.path << " | " << r.size << " | " << r.datetime << "}";
}

Row folderRow(const std::string& path) { return {"", path, " ", " "}; }

std::vector<Row> sorted(std::vector<Row> rows) {
    std::sort(rows.begin(), rows.end());
    return rows;
}

struct Result {
    std::vector<Row> entries;
    std::vector<std::string> lines;
    std::vector<std::string> warnings;  // those of lines that are warnings
    [[nodiscard]] std::vector<Row> sorted() const {
        auto out = entries;
        std::sort(out.begin(), out.end());
        return out;
    }
};

std::vector<Row> rowsOf(const Entries& list) {
    std::vector<Row> rows;
    for (EntryList::Index i = 0; i < list->size(); ++i) {
        const EntryRef e = (*list)[i];
        rows.push_back({std::string(e.filename), std::string(e.path), std::string(e.size), std::string(e.datetime)});
    }
    return rows;
}

scan::ScanOptions options(FolderReader::Kind kind, unsigned threads,
                          std::function<std::unique_ptr<FolderReader>()> makeReader = {}) {
    scan::ScanOptions o;
    o.reader = kind;
    o.threads = threads;
    o.makeReader = std::move(makeReader);
    return o;
}

Result scanWith(const ScanScope& scope, const scan::ScanOptions& options) {
    test::ConsoleCapture console;
    const Entries list = scan::scanTab(scope, options);
    return {rowsOf(list), console.lines(), console.warnings()};
}

// Scans with both readers and with one and with three threads. All must give
// the same entries and lines; with the same reader, in the same order too.
Result scanAll(const ScanScope& scope) {
    const Result one = scanWith(scope, options(FolderReader::Kind::Native, 1));
    const Result three = scanWith(scope, options(FolderReader::Kind::Native, 3));
    EXPECT_EQ(one.entries, three.entries) << "the order must not depend on the threads";
    EXPECT_EQ(one.lines, three.lines);
    const Result portable = scanWith(scope, options(FolderReader::Kind::Filesystem, 2));
    EXPECT_EQ(one.sorted(), portable.sorted()) << "both readers must find the same";
    EXPECT_EQ(one.lines, portable.lines);
    test::ConsoleCapture quiet;
    const Entries viaFileManager = FileManager().readHardDrives(scope);
    EXPECT_EQ(viaFileManager->size(), one.entries.size());
    return one;
}

// The local calendar date of a time, as the scanner must show it.
std::time_t localNoon(int year, int month, int day) {
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = 12;
    tm.tm_isdst = -1;
    return std::mktime(&tm);
}

void setMtime(const fs::path& p, std::time_t t) {
    std::error_code ec;
    fs::last_write_time(p, std::chrono::file_clock::from_sys(std::chrono::system_clock::from_time_t(t)), ec);
    ASSERT_FALSE(ec) << textOfPath(p) << ": " << ec.message();
}

class FileManagerTest : public ::testing::Test {
protected:
    // A scan of a tab named "docs" with the test's global ignore list.
    ScanScope tab(std::vector<std::string> locations, std::vector<std::string> suffixes = {"txt", "doc"}) {
        ScanScope scope{{}, globalIgnore};
        scope.tab.name = "docs";
        scope.tab.locations = std::move(locations);
        scope.tab.suffixes = std::move(suffixes);
        return scope;
    }

    // A file dated 2021-03-04 (local time), so that its date text is known.
    fs::path file(std::string_view relative, std::string_view content = "1") {
        auto p = tree.file(relative, content);
        setMtime(p, localNoon(2021, 3, 4));
        return p;
    }

    // The global ignore list of the scans that tab() makes from now on.
    void useGlobalIgnore(const std::vector<std::string>& ignore) { globalIgnore = ignore; }

    // Three links in docs: linkdir to the folder elsewhere, linked.txt to the
    // file elsewhere/far.txt, dangling.txt to nothing. Why they could not be
    // made, or "".
    std::string makeLinks() {
        for (const auto& [target, link, folder] :
             {std::tuple{"elsewhere", "docs/linkdir", true}, std::tuple{"elsewhere/far.txt", "docs/linked.txt", false},
              std::tuple{"nowhere.txt", "docs/dangling.txt", false}}) {
            const std::string why = test::makeSymlink(tree.root() / target, tree.root() / link, folder);
            if (!why.empty()) return why;
        }
        return {};
    }

    test::TempTree tree;
    std::vector<std::string> globalIgnore;
};

constexpr const char* kDate = "2021-03-04";

#ifdef _WIN32
constexpr bool kListingCarriesStatus = true;
#else
constexpr bool kListingCarriesStatus = false;
#endif

TEST(FileManagerPaths, FileNameAndPathForms) {
    struct Case {
        std::string listed;  // a listed path
        bool backslashIsSeparator;
        std::string filename, slash, parent;
    };
    const Case cases[] = {
        {"/data/docs/a.txt", false, "a.txt", "/data/docs/a.txt", "/data/docs"},
        {"/a.txt", false, "a.txt", "/a.txt", "/"},
        {"/data//sub/a.txt", false, "a.txt", "/data//sub/a.txt", "/data//sub"},
        {"data/a.txt", false, "a.txt", "data/a.txt", "data"},
        // Windows: a location with backslashes, and the listing's own separators.
        {"C:\\data\\docs\\a.txt", true, "a.txt", "C:/data/docs/a.txt", "C:/data/docs"},
        {"C:/data\\sub\\A B.doc", true, "A B.doc", "C:/data/sub/A B.doc", "C:/data/sub"},
        {"C:\\a.txt", true, "a.txt", "C:/a.txt", "C:/"},
        // On POSIX a backslash is part of a name: the path keeps it. The
        // scanner takes names from the listing, not from this rule.
        {"/data/a\\b/c.txt", false, "b/c.txt", "/data/a\\b/c.txt", "/data/a\\b"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FileManager::_filename(c.listed), c.filename) << c.listed;
        const std::string slash = scan::slashForm(c.listed, c.backslashIsSeparator);
        EXPECT_EQ(slash, c.slash) << c.listed;
        EXPECT_EQ(scan::parentFolder(slash, c.backslashIsSeparator), c.parent) << c.listed;
    }
    // The last fallbacks of the file name: after the first ":", else all.
    EXPECT_EQ(FileManager::_filename("C:a.txt"), "a.txt");
    EXPECT_EQ(FileManager::_filename("a.txt"), "a.txt");
    EXPECT_EQ(scan::childPath("/data", "a"), "/data/a");
    EXPECT_EQ(scan::childPath("/data/", "a"), "/data/a");
    EXPECT_EQ(scan::childPath("/", "etc"), "/etc");
}

TEST(FileManagerSuffixes, ExtensionFromTheLastDot) {
    struct Case {
        std::string filename;
        std::vector<std::string> suffixes;
        bool taken;
    };
    const Case cases[] = {
        {"a.c", {"c"}, true},
        {"a.doc", {"c"}, true},  // the extension ".doc" ends with "c"
        {"a.tar.gz", {"gz"}, true},
        {"a.tar.gz", {"tar.gz"}, false},  // the extension is ".gz" only
        {"A.TXT", {"txt"}, true},
        {"A.TXT", {".txt"}, true},
        {"x.Doc", {"DOC"}, true},
        {"Makefile", {}, false},
        {"Makefile", {""}, false},
        {"Makefile", {"makefile"}, false},
        {".profile", {"profile"}, true},
        {"notes.txt.bak", {"txt"}, false},
        {"a.pdf", {}, true},           // an empty list takes every name with a "."
        {"a.pdf", {"doc", ""}, true},  // and so does an empty suffix
        {"a.pdf", {"doc", "txt"}, false},
        {"a.", {}, true},
        {"a.", {"txt"}, false},
        {"ÉTÉ.ÉTÉ", {"été"}, true},  // non-ASCII letters are lower-cased too
        {"x.ÉTÉ", {"TÉ"}, true},
        {"x.é", {"e"}, false},
        {"x.e", {"é"}, false},     // an ASCII extension never ends with a non-ASCII suffix
        {"x.TXT", {"TXT"}, true},  // the tab's own suffixes need not be lower-cased
    };
    for (const auto& c : cases) {
        // As the scan asks it (its rules lower-case the tab's suffixes once),
        // and through the named operation.
        ScanScope scope;
        scope.tab.suffixes = c.suffixes;
        EXPECT_EQ(scan::ScanRules(scope).takes(c.filename), c.taken) << c.filename;
        EXPECT_EQ(FileManager::_suffixMatch(c.filename, c.suffixes), c.taken) << c.filename;
    }
}

TEST_F(FileManagerTest, ListsTakenFilesWithSizeAndLocalDate) {
    file("docs/a.txt", "hello");
    file("docs/B.DOC", std::string(51201, 'x'));
    file("docs/sub/deep/c.txt", "12");
    file("docs/notes.md");
    file("docs/Makefile");
    file("docs/empty.txt", "");
    const std::string docs = tree.path("docs");

    const Result r = scanAll(tab({docs}));
    const std::vector<Row> expected = {
        folderRow(docs),
        {"B.DOC", docs, "50K", kDate},
        {"a.txt", docs, "5", kDate},
        {"c.txt", docs + "/sub/deep", "2", kDate},
        {"empty.txt", docs, " ", " "},  // 0 bytes: no size and no date
    };
    EXPECT_EQ(r.sorted(), expected);
    EXPECT_EQ(r.entries.front(), folderRow(docs)) << "the location's own entry comes first";
    EXPECT_EQ(r.lines, std::vector<std::string>{"finding in folder " + docs});
}

TEST_F(FileManagerTest, ProgressCountsTheEntriesFoundBelowTheLocations) {
    file("one/a.txt", "1");
    file("one/sub/b.txt", "2");
    file("one/sub/deeper/c.txt", "3");
    file("one/skip.pdf", "4");
    file("two/d.txt", "5");
    std::atomic<std::uint64_t> found{0};
    const Entries list = FileManager().readHardDrives(tab({tree.path("one"), tree.path("two")}), &found);
    ASSERT_EQ(list->size(), 6u);  // two location entries, four files
    EXPECT_EQ(found.load(), 4u);
    // Without a counter the scan is the same.
    EXPECT_EQ(FileManager().readHardDrives(tab({tree.path("one"), tree.path("two")}))->size(), 6u);
}

TEST_F(FileManagerTest, LocationsInOrderAndWhatIsPassedOverSilently) {
    file("one/a.txt", "1");
    file("two/b.txt", "2");
    file("plain.txt", "a file, not a folder");
    const std::string one = tree.path("one"), two = tree.path("two");

    const Result r = scanAll(tab({tree.path("missing"), two, tree.path("plain.txt"), one, ""}));
    EXPECT_EQ(r.lines, (std::vector<std::string>{"finding in folder " + two, "finding in folder " + one}));
    ASSERT_EQ(r.entries.size(), 4u);
    EXPECT_EQ(r.entries[0], folderRow(two));
    EXPECT_EQ(r.entries[2], folderRow(one));
    EXPECT_EQ(r.entries[3].filename, "a.txt");
}

TEST_F(FileManagerTest, LocationTextKeptInItsOwnEntry) {
    file("docs/a.txt", "1");
    file("docs/sub/b.txt", "1");
    // A trailing "/" stays in the location's entry; its files are held by
    // the folder's path without it.
    const std::string docs = tree.path("docs");
    EXPECT_EQ(scanAll(tab({docs + "/"})).sorted(),
              sorted({folderRow(docs + "/"), {"a.txt", docs, "1", kDate}, {"b.txt", docs + "/sub", "1", kDate}}));
}

TEST_F(FileManagerTest, NestedLocationsGiveDuplicatesAndOnlyLocationsKeepFolderEntries) {
    file("data/top.txt");
    file("data/docs/in.doc");
    file("data/other/deeper/x.txt");
    const std::string data = tree.path("data"), docs = tree.path("data/docs");

    const Result r = scanAll(tab({data, docs}));
    EXPECT_EQ(r.sorted(), sorted({
                              folderRow(data),
                              {"top.txt", data, "1", kDate},
                              folderRow(docs),  // a sub-folder of data that is a location itself
                              folderRow(docs),  // the second location's own entry
                              {"in.doc", docs, "1", kDate},
                              {"in.doc", docs, "1", kDate},
                              {"x.txt", data + "/other/deeper", "1", kDate},
                          }));
    EXPECT_EQ(r.entries.front(), folderRow(data));
}

TEST_F(FileManagerTest, IgnoreEntriesOfTheTabAndGlobal) {
    file("docs/keep.txt");
    file("docs/skipme.txt");
    file("docs/skip/inner.txt");
    file("docs/sub/secret.txt");
    file("docs/sub/visible.txt");
    file("hidden/a.txt");
    const std::string docs = tree.path("docs");

    useGlobalIgnore({"secret"});
    auto t = tab({docs, tree.path("hidden")});
    t.tab.ignore = {"skip", "/hidden"};
    const Result r = scanAll(t);
    EXPECT_EQ(r.sorted(),
              sorted({folderRow(docs), {"keep.txt", docs, "1", kDate}, {"visible.txt", docs + "/sub", "1", kDate}}));
    EXPECT_EQ(r.lines, std::vector<std::string>{"finding in folder " + docs}) << "an ignored location has no line";

    // An empty entry is in every path: nothing at all is scanned.
    for (const bool global : {false, true}) {
        useGlobalIgnore(global ? std::vector<std::string>{"nothing-like-this", ""} : std::vector<std::string>{});
        auto all = tab({docs});
        if (!global) all.tab.ignore = {"nothing-like-this", ""};
        const Result none = scanAll(all);
        EXPECT_TRUE(none.entries.empty()) << global;
        EXPECT_TRUE(none.lines.empty()) << global;
    }
}

TEST_F(FileManagerTest, ChildFoldersOffGivesOnlyTheLocations) {
    file("one/a.txt");
    file("one/sub/b.txt");
    file("two/c.txt");
    const std::string one = tree.path("one"), two = tree.path("two");
    auto t = tab({one, tree.path("missing"), two});
    t.tab.childFolders = false;
    const Result r = scanAll(t);
    EXPECT_EQ(r.entries, (std::vector<Row>{folderRow(one), folderRow(two)}));
    EXPECT_EQ(r.lines, (std::vector<std::string>{"finding in folder " + one, "finding in folder " + two}));
}

TEST_F(FileManagerTest, BackslashIsPartOfANameOnPosix) {
    if (scan::kBackslashIsSeparator) GTEST_SKIP() << "a backslash is a separator here";
    file("back\\slash/a\\b.txt");
    file("back\\slash/sub/c.txt");
    const std::string loc = tree.path("back\\slash");
    // The location, its files and their folders keep the backslash, so each
    // entry still names the file that is there.
    EXPECT_EQ(scanAll(tab({loc})).sorted(),
              sorted({folderRow(loc), {"a\\b.txt", loc, "1", kDate}, {"c.txt", loc + "/sub", "1", kDate}}));
}

TEST_F(FileManagerTest, LinksToFoldersAreNotFollowedLinksToFilesAreFiles) {
    file("elsewhere/far.txt", "123");
    file("elsewhere/deep/far2.txt");
    file("docs/a.txt");
    const std::string docs = tree.path("docs");
    if (const std::string why = makeLinks(); !why.empty()) GTEST_SKIP() << why;

    const Result r = scanAll(tab({docs}));
    EXPECT_EQ(r.sorted(), sorted({
                              folderRow(docs),
                              {"a.txt", docs, "1", kDate},
                              {"dangling.txt", docs, " ", " "},  // leads nowhere: no status
                              {"linked.txt", docs, "3", kDate},  // the status of the file it leads to
                          }));

    // A link to a folder that is a location keeps its folder entry, and as a
    // location of its own it is listed (a location may be a link).
    const std::string link = docs + "/linkdir";
    EXPECT_EQ(scanAll(tab({docs, link}, {"txt"})).sorted(), sorted({folderRow(docs),
                                                                    {"a.txt", docs, "1", kDate},
                                                                    {"dangling.txt", docs, " ", " "},
                                                                    {"far.txt", link, "3", kDate},
                                                                    {"far2.txt", link + "/deep", "1", kDate},
                                                                    folderRow(link),
                                                                    folderRow(link),
                                                                    {"linked.txt", docs, "3", kDate}}));
}

TEST_F(FileManagerTest, NameThatIsNotUtf8KeepsItsBytes) {
#ifdef _WIN32
    GTEST_SKIP() << "Windows names are UTF-16; UnpairedSurrogateBecomesAReplacementCharacter tests their odd case";
#endif
    const std::string name = "bad\xff\xfe name.txt";
    file("docs/" + name, "abc");
    const std::string docs = tree.path("docs");
    EXPECT_EQ(scanAll(tab({docs})).sorted(), sorted({folderRow(docs), {name, docs, "3", kDate}}));
}

TEST_F(FileManagerTest, UnreadableSubFolderIsPassedOver) {
    file("docs/a.txt");
    file("docs/locked/x.txt");
    file("docs/z/b.txt");
    file("more/c.txt");
    const std::string docs = tree.path("docs"), more = tree.path("more");
    test::Unreadable locked(tree.root() / "docs/locked");
    if (!locked.held()) GTEST_SKIP() << "this user reads any folder (root)";

    const Result r = scanAll(tab({docs, more}));
    EXPECT_EQ(r.sorted(), sorted({folderRow(docs),
                                  {"a.txt", docs, "1", kDate},
                                  {"b.txt", docs + "/z", "1", kDate},
                                  folderRow(more),
                                  {"c.txt", more, "1", kDate}}));
    EXPECT_EQ(r.lines, (std::vector<std::string>{
                           "finding in folder " + docs,
                           "location " + docs + " is unavailable cannot open " + docs + "/locked: Permission denied",
                           "finding in folder " + more}));
    // Only the unavailable location is a warning: trovix-find shows it without --verbose.
    EXPECT_EQ(r.warnings, std::vector<std::string>{"location " + docs + " is unavailable cannot open " + docs +
                                                   "/locked: Permission denied"});
}

// Makes the file system fail where a test wants it, also for root: a folder
// named "gone" vanishes just before it is opened, one named "denied" cannot
// be opened, one named "broken" fails after its first entry, and a file
// named "vanish.txt" vanishes between the listing and its status.
class TroubleReader final : public FolderReader {
public:
    explicit TroubleReader(Kind kind) : inner_(FolderReader::make(kind)) {}

    IoStatus open(const std::string& path, bool followLink) override {
        dir_ = path;
        listed_ = 0;
        broken_ = path.ends_with("/broken");
        if (path.ends_with("/gone")) fs::remove_all(path);
        if (path.ends_with("/denied")) return IoStatus::failure("cannot open " + path, "injected");
        return inner_->open(path, followLink);
    }
    IoResult<bool> next(std::string_view& name, EntryType& type) override {
        if (broken_ && listed_ == 1) return IoStatus::failure("cannot read " + dir_, "injected");
        ++listed_;
        return inner_->next(name, type);
    }
    bool status(std::string_view name, bool follow, FileStatus& out) override {
        if (name == "vanish.txt") fs::remove(fs::path(dir_) / name);
        return inner_->status(name, follow, out);
    }

private:
    std::unique_ptr<FolderReader> inner_;
    std::string dir_;
    int listed_ = 0;
    bool broken_ = false;
};

TEST_F(FileManagerTest, FailingFoldersAndVanishedFilesDoNotStopTheScan) {
    file("docs/a.txt");
    file("docs/gone/x.txt");
    file("docs/sub/broken/b1.txt");
    file("docs/sub/broken/b2.txt");
    file("docs/sub/broken/b3.txt");
    file("docs/sub/c.txt");
    file("docs/vanish.txt");
    file("denied/d.txt");
    file("more/e.txt");
    const std::string docs = tree.path("docs"), denied = tree.path("denied"), more = tree.path("more");
    const auto t = tab({docs, denied, more});

    for (const auto kind : {FolderReader::Kind::Native, FolderReader::Kind::Filesystem}) {
        if (!fs::exists(tree.root() / "docs/gone")) file("docs/gone/x.txt");
        if (!fs::exists(tree.root() / "docs/vanish.txt")) file("docs/vanish.txt");
        const Result r = scanWith(t, options(kind, 2, [kind] { return std::make_unique<TroubleReader>(kind); }));
        std::vector<Row> broken, rest;
        for (const auto& row : r.sorted()) (row.path == docs + "/sub/broken" ? broken : rest).push_back(row);
        EXPECT_EQ(broken.size(), 1u) << "the entry listed before the failure stays";
        // Where the listing itself carries each file's size and date (the
        // Windows reader), a file that vanishes after it was listed keeps them.
        const bool listed = kind == FolderReader::Kind::Native && kListingCarriesStatus;
        EXPECT_EQ(rest, sorted({folderRow(denied),  // the location's own entry stays
                                folderRow(docs),
                                {"a.txt", docs, "1", kDate},
                                {"c.txt", docs + "/sub", "1", kDate},
                                listed ? Row{"vanish.txt", docs, "1", kDate}
                                       : Row{"vanish.txt", docs, " ", " "},  // no status: no size, no date
                                folderRow(more),
                                {"e.txt", more, "1", kDate}}));
        auto lines = r.lines;
        ASSERT_EQ(lines.size(), 6u);
        std::sort(lines.begin() + 1, lines.begin() + 3);  // the two folders of docs, in listing order
        EXPECT_EQ(lines, (std::vector<std::string>{
                             "finding in folder " + docs,
                             "location " + docs + " is unavailable cannot open " + docs +
                                 "/gone: " + std::generic_category().message(ENOENT),
                             "location " + docs + " is unavailable cannot read " + docs + "/sub/broken: injected",
                             "finding in folder " + denied,
                             "location " + denied + " is unavailable cannot open " + denied + ": injected",
                             "finding in folder " + more}));
        // The unavailable locations are warnings (trovix-find shows them without --verbose).
        auto warnings = r.warnings;
        std::sort(warnings.begin(), warnings.end());
        std::vector<std::string> unavailable;
        for (const auto& line : lines)
            if (line.find(" is unavailable ") != std::string::npos) unavailable.push_back(line);
        std::sort(unavailable.begin(), unavailable.end());
        EXPECT_EQ(warnings, unavailable);
    }
}

// What the scan could not read is in the list's info, in the order met, and
// on the console as before (a missing location never had a line there).
TEST_F(FileManagerTest, TheListTellsWhatTheScanCouldNotRead) {
    file("docs/a.txt");
    file("docs/gone/x.txt");
    file("docs/sub/broken/b1.txt");
    file("docs/sub/broken/b2.txt");
    file("denied/d.txt");
    file("plain.txt");
    const std::string docs = tree.path("docs"), denied = tree.path("denied");
    const auto t = tab({tree.path("missing"), docs, tree.path("plain.txt/inside"), tree.path("plain.txt"), denied});
    using Kind = ScanProblem::Kind;

    for (const bool childFolders : {true, false}) {
        auto scope = t;
        scope.tab.childFolders = childFolders;
        if (!fs::exists(tree.root() / "docs/gone")) file("docs/gone/x.txt");
        test::ConsoleCapture console;
        const Entries list =
            scan::scanTab(scope, {FolderReader::Kind::Native, 2,
                                  [] { return std::make_unique<TroubleReader>(FolderReader::Kind::Native); }});
        const ScanInfo& info = list->info();
        EXPECT_EQ(info.source, ScanInfo::Source::Scan);
        EXPECT_EQ(info.locations, scope.tab.locations);
        std::vector<ScanProblem> expected = {{Kind::MissingLocation, tree.path("missing"), "it does not exist"}};
        if (childFolders) {
            expected.push_back({Kind::UnreadableFolder, docs + "/gone", std::generic_category().message(ENOENT)});
            expected.push_back({Kind::UnreadableFolder, docs + "/sub/broken", "injected"});
        }
        expected.push_back({Kind::MissingLocation, tree.path("plain.txt/inside"), "a part of its path is a file"});
        expected.push_back({Kind::MissingLocation, tree.path("plain.txt"), "it is not a folder"});
        expected.push_back({Kind::UnreadableFolder, denied, "injected"});
        auto problems = info.problems;
        if (childFolders)
            std::sort(problems.begin() + 1, problems.begin() + 3, [](const auto& a, const auto& b) {
                return a.path < b.path;  // the two folders of docs, in listing order
            });
        EXPECT_EQ(problems, expected) << "childFolders " << childFolders;
        std::size_t unavailable = 0;
        for (const auto& line : console.lines()) unavailable += line.starts_with("location ");
        EXPECT_EQ(unavailable, childFolders ? 3u : 1u);
    }
    EXPECT_FALSE(missingLocation(docs));
    EXPECT_FALSE(missingLocation(""));  // an emptied folders field: no folder named, none missing
    EXPECT_TRUE(missingLocations({docs, "", denied}).empty());
}

// A listing that does not tell the entries' types (as on some file systems).
class TypelessReader final : public FolderReader {
public:
    explicit TypelessReader(Kind kind) : inner_(FolderReader::make(kind)) {}
    IoStatus open(const std::string& path, bool followLink) override { return inner_->open(path, followLink); }
    IoResult<bool> next(std::string_view& name, EntryType& type) override {
        IoResult<bool> more = inner_->next(name, type);
        type = EntryType::Unknown;
        return more;
    }
    bool status(std::string_view name, bool follow, FileStatus& out) override {
        return inner_->status(name, follow, out);
    }

private:
    std::unique_ptr<FolderReader> inner_;
};

TEST_F(FileManagerTest, EntriesOfUnknownTypeAreTold) {
    file("elsewhere/far.txt", "123");
    file("docs/a.txt");
    file("docs/sub/b.doc");
    if (const std::string why = makeLinks(); !why.empty()) GTEST_SKIP() << why;
    const auto t = tab({tree.path("docs")});
    const Result known = scanWith(t, {});
    for (const auto kind : {FolderReader::Kind::Native, FolderReader::Kind::Filesystem}) {
        const Result told = scanWith(t, options(kind, 2, [kind] { return std::make_unique<TypelessReader>(kind); }));
        EXPECT_EQ(told.sorted(), known.sorted());
        EXPECT_EQ(told.lines, known.lines);
    }
    EXPECT_EQ(known.entries.size(), 5u);
}

#ifndef _WIN32
std::size_t openDescriptors() {
    return static_cast<std::size_t>(std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator()));
}

// Folders are opened relative to the folder above, so trees deeper than
// PATH_MAX are listed whole with every file's status, with the walk's own
// descriptors bounded: where it keeps no more folders open, it opens a folder
// relative to the nearest one kept, or by its whole path, a piece at a time.
TEST_F(FileManagerTest, TreesDeeperThanTheLongestPathAreListedWhole) {
    tree.folder("wide");
    tree.folder("long");
    const std::string wide = tree.path("wide"), deep = tree.path("long");
    struct Case {
        std::string label;
        std::string location, name;
        int levels, filesEvery;
        bool sides;
    };
    const Case cases[] = {
        {"20 levels of 250-byte names", wide, std::string(250, 'n'), 20, 1, false},
        {"1100 levels of short names, a side folder in each", deep, "dir", 1100, 110, true},
    };
    // Keeping no folder open, two or the usual number; with one thread and more.
    const std::pair<unsigned, unsigned> variants[] = {{0, 2}, {2, 2}, {64, 1}, {64, 3}};
    for (const auto& c : cases) {
        const test::DeepChain chain(c.location, c.name, c.levels, c.filesEvery, c.sides, localNoon(2021, 3, 4));
        ASSERT_GT(chain.depth(), std::size_t{PATH_MAX}) << c.label;
        std::vector<Row> expected = {folderRow(c.location)};
        for (const auto& f : chain.files()) expected.push_back({f.name, f.folder, "3", kDate});
        ASSERT_EQ(expected.size(), c.levels / c.filesEvery + 1u);
        for (const auto& [kept, threads] : variants) {
            scan::ScanOptions o = options(FolderReader::Kind::Native, threads);
            o.keptFolders = kept;
            const std::size_t before = openDescriptors();
            const Result r = scanWith(tab({c.location}), o);
            EXPECT_EQ(openDescriptors(), before) << c.label << ": a descriptor was left open";
            EXPECT_EQ(r.sorted(), sorted(expected)) << c.label << ", " << kept << " kept, " << threads;
            EXPECT_EQ(r.lines, std::vector<std::string>{"finding in folder " + c.location}) << c.label;
        }
        test::ConsoleCapture quiet;
        EXPECT_EQ(rowsOf(FileManager().readHardDrives(tab({c.location}))).size(), expected.size()) << c.label;
    }
}
#endif  // FIFOs, devices, flock, fork and openat are POSIX

TEST_F(FileManagerTest, ConcurrentScansAgree) {
    for (int i = 0; i < 40; ++i) file("docs/f" + std::to_string(i % 7) + "/g" + std::to_string(i) + ".txt");
    const auto t = tab({tree.path("docs")});
    const Result expected = scanWith(t, {});
    EXPECT_EQ(expected.entries.size(), 41u);
    // One capture for all threads: captures are made and dropped on one thread.
    test::ConsoleCapture console;
    std::vector<Entries> results(4);
    std::vector<std::thread> threads;
    for (auto& r : results) threads.emplace_back([&r, t] { r = FileManager().readHardDrives(t); });
    for (auto& th : threads) th.join();
    for (const auto& r : results) EXPECT_EQ(rowsOf(r), expected.entries);
    EXPECT_EQ(console.lines().size(), results.size());
}

// Paths longer than Windows' classic 260 characters are listed like any other,
// with size and date.
TEST_F(FileManagerTest, PathsBeyond260CharactersAreScanned) {
    std::string deep = "docs";
    for (int i = 0; i < 30; ++i) deep += "/folder-number-" + std::to_string(10 + i);
    file(deep + "/far.txt", "1234");
    file("docs/near.txt");
    const std::string docs = tree.path("docs"), bottom = tree.path(deep);
    ASSERT_GT(bottom.size(), 400u);
    const auto t = tab({docs});
    const std::vector<Row> expected =
        sorted({folderRow(docs), {"far.txt", bottom, "4", kDate}, {"near.txt", docs, "1", kDate}});
    EXPECT_EQ(scanWith(t, {FolderReader::Kind::Native, 2, {}}).sorted(), expected);
    EXPECT_EQ(sorted(rowsOf(FileManager().readHardDrives(t))), expected);
    // A location that long is a folder and is listed too.
    EXPECT_EQ(scanWith(tab({bottom}), {}).sorted(), sorted({folderRow(bottom), {"far.txt", bottom, "4", kDate}}));
}

// The date of a file is the local calendar day of its modification time, as
// date2date makes it from the time in seconds: also just after midnight and
// just before it, in a zone bottom from UTC, in winter and in summer. (Taking the
// local time from the file system's own conversion would use today's summer
// time rule and the system's zone, and move such files by a day.)
TEST_F(FileManagerTest, DatesAreLocalDaysAtBothEndsOfTheDay) {
    for (const char* zone : {"JST-9", "NZST-12NZDT", "HST10"}) {
        test::TimeZone tz(zone);
        struct Case {
            std::string name;
            int year, month, day, hour, minute;
        };
        const Case cases[] = {{"winter-early.txt", 2021, 1, 15, 0, 30},
                              {"winter-late.txt", 2021, 1, 15, 23, 30},
                              {"summer-early.txt", 2021, 7, 15, 0, 30},
                              {"summer-late.txt", 2021, 7, 15, 23, 30}};
        std::vector<Row> expected;
        for (const auto& c : cases) {
            std::tm tm{};
            tm.tm_year = c.year - 1900;
            tm.tm_mon = c.month - 1;
            tm.tm_mday = c.day;
            tm.tm_hour = c.hour;
            tm.tm_min = c.minute;
            tm.tm_isdst = -1;
            const auto p = tree.file("dated/" + c.name, "x");
            setMtime(p, std::mktime(&tm));
            char day[16];
            std::snprintf(day, sizeof day, "%04d-%02d-%02d", c.year, c.month, c.day);
            expected.push_back({c.name, tree.path("dated"), "1", day});
        }
        expected.push_back(folderRow(tree.path("dated")));
        EXPECT_EQ(scanAll(tab({tree.path("dated")})).sorted(), sorted(expected)) << zone;
    }
}

// Directory junctions, which any Windows user can make, are links: one below
// a location is neither listed nor kept, while a location that is a junction
// is listed (a location may be a link), as on POSIX.
TEST_F(FileManagerTest, JunctionsAreNotFollowed) {
    file("elsewhere/far.txt", "123");
    file("elsewhere/deep/far2.txt");
    file("docs/a.txt");
    const std::string docs = tree.path("docs"), junction = docs + "/junction";
    if (const std::string why = test::makeJunction(tree.root() / "elsewhere", tree.root() / "docs/junction");
        !why.empty())
        GTEST_SKIP() << why;
    ASSERT_TRUE(test::isLink(tree.root() / "docs/junction"));

    const auto native = [](const ScanScope& scope) { return scanWith(scope, {FolderReader::Kind::Native, 2, {}}); };
    EXPECT_EQ(native(tab({docs})).sorted(), sorted({folderRow(docs), {"a.txt", docs, "1", kDate}}));
    EXPECT_EQ(rowsOf(FileManager().readHardDrives(tab({docs}))).size(), 2u);
    EXPECT_EQ(native(tab({docs, junction})).sorted(), sorted({folderRow(docs),
                                                              {"a.txt", docs, "1", kDate},
                                                              folderRow(junction),
                                                              folderRow(junction),
                                                              {"far.txt", junction, "3", kDate},
                                                              {"far2.txt", junction + "/deep", "1", kDate}}));
}

// A Windows name may hold an unpaired surrogate, which has no UTF-8 form: the
// entry shows U+FFFD in its place and still has the size and date that the
// listing gave.
TEST_F(FileManagerTest, UnpairedSurrogateBecomesAReplacementCharacter) {
#ifndef _WIN32
    GTEST_SKIP() << "names are UTF-16 on Windows only";
#else
    file("docs/a.txt");
    const std::wstring odd = (tree.root() / "docs").native() + L"\\bad\xD800name.txt";
    const HANDLE h = CreateFileW(odd.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) GTEST_SKIP() << "this file system takes no name with an unpaired surrogate";
    DWORD written = 0;
    WriteFile(h, "abc", 3, &written, nullptr);
    CloseHandle(h);
    const std::string docs = tree.path("docs");
    const auto rows = scanWith(tab({docs}), {FolderReader::Kind::Native, 1, {}}).sorted();
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[1].filename, "bad\xEF\xBF\xBDname.txt");
    EXPECT_EQ(rows[1].size, "3");
    EXPECT_NE(rows[1].datetime, " ");
#endif
}

}  // namespace
}  // namespace trovix
