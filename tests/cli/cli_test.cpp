// trovix-find, run as a program on a small tree and settings file.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <pty.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "deepchain.h"
#include "exec.h"
#include "file_index/cache.h"
#include "filters.h"
#include "findoptions.h"
#include "runprogram.h"
#include "settingsfixture.h"
#include "temptree.h"
#include "textout.h"
#include "util/fileio.h"
#include "util/text.h"
#include "util/version.h"

namespace trovix::cli {
namespace {

namespace fs = std::filesystem;

#ifdef _WIN32
constexpr bool kWindows = true;
#else
constexpr bool kWindows = false;
#endif

struct Outcome {
    int status = -1;
    std::string out, err;
};

std::filesystem::path trovixFindProgram() {
#ifdef _WIN32
    return test::besideThisProgram("trovix-find.exe");
#else
    return TROVIX_FIND_EXE;
#endif
}

// Runs trovix-find in the tree's folder with args, each handed over as it
// is, in the folder and with the environment changes of setup.
Outcome find(test::TempTree& tree, const std::vector<std::string>& args, const test::ProcessSetup& setup = {}) {
    const test::ProcessRun ran =
        test::runProgram(trovixFindProgram(), args, tree.root() / ".out", tree.root() / ".err", setup);
    Outcome run;
    run.status = ran.status;
    run.out = tree.read(".out");
    run.err = ran.failure.empty() ? tree.read(".err") : ran.failure;
    return run;
}

// Two tabs over a small tree: "Docs" lists txt and doc files, "All" everything.
class TrovixFind : public ::testing::Test {
protected:
    void SetUp() override {
        tree.file("data/Report 2019.txt", "annual");
        tree.file("data/notes.doc", "n");
        tree.file("data/old/budget.TXT", "b");
        tree.file("data/old/image.png", "p");
        tree.file("settings.yaml", test::settingsYaml({{"Docs", {"txt", "doc"}, {tree.path("data")}},
                                                       {"All", {}, {tree.path("data")}}}));
    }
    std::string data(const std::string& rest = {}) { return tree.path("data") + rest; }

    test::TempTree tree;
};

TEST_F(TrovixFind, PathFormatListsTheFirstTabInFolderAndNameOrder) {
    const Outcome run = find(tree, {});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, data() + "\n" + data("/notes.doc") + "\n" + data("/Report 2019.txt") + "\n" +
                           data("/old/budget.TXT") + "\n");
    // The core's console lines go to standard error, never into the results.
    EXPECT_NE(run.err.find("found nothing for Docs need to read hard-drives"), std::string::npos);
    // Lines end in "\n" alone, on Windows too.
    EXPECT_EQ(run.out.find('\r'), std::string::npos);
    EXPECT_EQ(run.err.find('\r'), std::string::npos);
    EXPECT_EQ(find(tree, {"--help"}).out.find('\r'), std::string::npos);
}

// Names and words beyond ASCII reach trovix-find as UTF-8 and come back so,
// on Windows through the wide command line.
TEST_F(TrovixFind, ArgumentsAndNamesBeyondAscii) {
    tree.file("data/na\xC3\xAFve plan.txt", "n");                      // naïve plan.txt
    tree.file("data/\xE5\x86\x99\xE7\x9C\x9F/\xE6\x97\x85.txt", "t");  // 写真/旅.txt
    const std::string cafe = "Caf\xC3\xA9";
    tree.file("settings.yaml", test::settingsYaml({{"Docs", {"txt"}, {data()}}, {cafe, {"txt"}, {data()}}}));

    EXPECT_EQ(find(tree, {"--list-tabs"}).out, "Docs\n" + cafe + "\n");
    struct Case {
        std::vector<std::string> args;
        std::string out;
    };
    const Case cases[] = {
        {{"--tab", cafe, "na\xC3\xAFve"}, data("/na\xC3\xAFve plan.txt") + "\n"},
        {{"--tab=" + cafe, "NA\xC3\x8FVE"}, data("/na\xC3\xAFve plan.txt") + "\n"},  // NAÏVE
        {{"--tab", cafe, "\xE5\x86\x99\xE7\x9C\x9F"}, data("/\xE5\x86\x99\xE7\x9C\x9F/\xE6\x97\x85.txt") + "\n"},
        {{"--tab", cafe, "--format", "tsv", "\xE6\x97\x85"},
         "\xE6\x97\x85.txt\t" + data("/\xE5\x86\x99\xE7\x9C\x9F") + "\t1\t"},
    };
    for (const auto& c : cases) {
        const Outcome run = find(tree, c.args);
        EXPECT_EQ(run.status, 0) << ::testing::PrintToString(c.args) << run.err;
        EXPECT_EQ(run.out.substr(0, c.out.size()), c.out) << ::testing::PrintToString(c.args);
    }
    // The tab's cache file carries its name, and the next run reads it.
    EXPECT_TRUE(tree.exists(cafe + ".json"));
    const Outcome again = find(tree, {"--tab", cafe, "--count"});
    EXPECT_EQ(again.out, "5\n");  // the folder entry and four .txt files
    EXPECT_NE(again.err.find("found json file of data to use for " + cafe), std::string::npos) << again.err;
}

// Every argument reaches the program as it was given: spaces, quotes and
// backslashes included (on Windows they go through one command line). An
// unknown tab's name comes back in the error, escaped for one line.
TEST_F(TrovixFind, ArgumentsArriveUnchanged) {
    struct Case {
        std::string arg, shown;
    };
    const Case cases[] = {
        {"two words", "two words"},
        {"say \"hi\"", "say \"hi\""},
        {"C:\\x\\ y\\", "C:\\\\x\\\\ y\\\\"},
        {"back\\\"slash", "back\\\\\"slash"},
        {"trailing\\", "trailing\\\\"},
        {"\"", "\""},
        {"%PATH% ^& | < >", "%PATH% ^& | < >"},
        {"", ""},
    };
    for (const auto& c : cases) {
        const Outcome run = find(tree, {"--tab", c.arg});
        EXPECT_EQ(run.status, 2) << c.arg;
        EXPECT_NE(run.err.find("no tab named \"" + c.shown + "\"; the tabs are"), std::string::npos)
            << c.arg << " gave " << run.err;
    }
}

TEST_F(TrovixFind, QueryWordsAreSearchedAsTyped) {
    struct Case {
        std::vector<std::string> args;
        std::string out;
        int status;
    };
    const std::vector<Case> cases = {
        {{"report"}, data("/Report 2019.txt") + "\n", 0},
        {{"REPORT", "2019"}, data("/Report 2019.txt") + "\n", 0},
        {{"\"report 2019\""}, data("/Report 2019.txt") + "\n", 0},
        {{"2019", "report"}, "", 1},
        {{"old"}, data("/old/budget.TXT") + "\n", 0},
        {{"--", "--newest"}, "", 1},
        {{"--tab", "All", "image"}, data("/old/image.png") + "\n", 0},
        {{"--tab=All", "--count"}, "5\n", 0},
        {{"--count", "nothing-like-this"}, "0\n", 1},
    };
    for (const auto& c : cases) {
        const Outcome run = find(tree, c.args);
        EXPECT_EQ(run.out, c.out) << ::testing::PrintToString(c.args);
        EXPECT_EQ(run.status, c.status) << ::testing::PrintToString(c.args) << run.err;
    }
}

TEST_F(TrovixFind, TsvAndJsonCarryTheFourTexts) {
    const Outcome tsv = find(tree, {"--format", "tsv", "notes"});
    ASSERT_EQ(tsv.status, 0) << tsv.err;
    const std::string prefix = "notes.doc\t" + data() + "\t1\t";
    EXPECT_EQ(tsv.out.substr(0, prefix.size()), prefix);
    EXPECT_EQ(tsv.out.size(), prefix.size() + std::string("yyyy-MM-dd\n").size());

    const Outcome json = find(tree, {"--format=json", "notes"});
    ASSERT_EQ(json.status, 0) << json.err;
    const std::string head = "[{\"filename\":\"notes.doc\",\"path\":\"" + data() + "\",\"size\":\"1\",\"datetime\":\"";
    EXPECT_EQ(json.out.substr(0, head.size()), head);
    EXPECT_EQ(json.out.substr(json.out.size() - 4), "\"}]\n");

    const Outcome empty = find(tree, {"--format", "json", "zzz"});
    EXPECT_EQ(empty.out, "[]\n");
    EXPECT_EQ(empty.status, 1);
}

TEST_F(TrovixFind, NewestFirstAndRefresh) {
    ASSERT_EQ(find(tree, {"--count"}).out, "4\n");
    tree.file("data/fresh.txt", "new");
    // The cache file answers until the tab is refreshed.
    EXPECT_EQ(find(tree, {"fresh"}).status, 1);
    const Outcome refreshed = find(tree, {"--refresh", "fresh"});
    EXPECT_EQ(refreshed.out, data("/fresh.txt") + "\n");
    EXPECT_EQ(refreshed.status, 0);

    std::filesystem::last_write_time(tree.root() / "data/old/budget.TXT",
                                     std::filesystem::file_time_type::clock::now() + std::chrono::hours(24 * 400));
    const Outcome newest = find(tree, {"--refresh", "--newest"});
    EXPECT_EQ(newest.out.substr(0, newest.out.find('\n')), data("/old/budget.TXT"));
}

TEST_F(TrovixFind, UpdateTakesInWhatChangedAndKeepsItInTheCacheFile) {
    ASSERT_EQ(find(tree, {"--count"}).out, "4\n");
    tree.file("data/old/deeper/later.doc", "l");
    std::filesystem::remove(tree.root() / "data/notes.doc");
    EXPECT_EQ(find(tree, {"later"}).status, 1) << "the cache file answers";
    const Outcome updated = find(tree, {"--update", "--count"});
    EXPECT_EQ(updated.out, "4\n");
    EXPECT_EQ(updated.status, 0) << updated.err;
    // Without a scan: only the changed folders were listed again.
    EXPECT_EQ(updated.err.find("need to read hard-drives"), std::string::npos) << updated.err;
    EXPECT_NE(updated.err.find("updated Docs: "), std::string::npos) << updated.err;
    // The next run answers from the rewritten cache file.
    EXPECT_EQ(find(tree, {"later"}).out, data("/old/deeper/later.doc") + "\n");
    EXPECT_EQ(find(tree, {"notes"}).status, 1);
    EXPECT_NE(tree.read("Docs.json").find("later.doc"), std::string::npos);
}

TEST_F(TrovixFind, AnswersTheSameFromTheCacheFileAndFromItsSnapshot) {
    // The first run scans and leaves the cache file and, before it ends, the snapshot.
    const Outcome scanned = find(tree, {"--tab", "All", "--format", "tsv"});
    ASSERT_EQ(scanned.status, 0) << scanned.err;
    const std::filesystem::path snapshots = tree.cacheHome() / "trovix";
    ASSERT_TRUE(std::filesystem::exists(snapshots));
    auto snapshotCount = [&] {
        return std::distance(std::filesystem::directory_iterator(snapshots), std::filesystem::directory_iterator());
    };
    EXPECT_EQ(snapshotCount(), 1);
    const std::string fromFile = "not found in memory All\nfound json file of data to use for All, loading and return\n";
    for (const auto& args : std::vector<std::vector<std::string>>{
             {"--tab", "All", "--format", "tsv"}, {"--tab", "All", "--newest"}, {"--tab", "All", "--count", "o"}}) {
        // From the snapshot, then from the cache file alone, then from the
        // snapshot that run made anew.
        const Outcome mapped = find(tree, args);
        for (const auto& e : std::filesystem::directory_iterator(snapshots)) std::filesystem::remove(e.path());
        const Outcome parsed = find(tree, args);
        EXPECT_EQ(snapshotCount(), 1);
        const Outcome remapped = find(tree, args);
        EXPECT_EQ(mapped.out, parsed.out) << ::testing::PrintToString(args);
        EXPECT_EQ(remapped.out, parsed.out) << ::testing::PrintToString(args);
        for (const Outcome* run : {&mapped, &parsed, &remapped}) {
            EXPECT_EQ(run->err, fromFile) << ::testing::PrintToString(args);
            EXPECT_EQ(run->status, 0);
        }
    }
    EXPECT_EQ(find(tree, {"--tab", "All", "--format", "tsv"}).out, scanned.out);
}

TEST_F(TrovixFind, ListTabsAndErrors) {
    EXPECT_EQ(find(tree, {"--list-tabs"}).out, "Docs\nAll\n");

    struct Case {
        std::vector<std::string> args;
        std::string errPart;
    };
    const std::vector<Case> cases = {
        {{"--tab", "Nope"}, "no tab named \"Nope\"; the tabs are: Docs, All"},
        {{"--tab"}, "option --tab needs a value"},
        {{"--format", "xml"}, "unknown format \"xml\""},
        {{"--colour"}, "unknown option --colour"},
        {{"--count=yes"}, "option --count takes no value"},
        {{"--list-tabs", "x"}, "--list-tabs takes no query"},
    };
    for (const auto& c : cases) {
        const Outcome run = find(tree, c.args);
        EXPECT_EQ(run.status, 2) << ::testing::PrintToString(c.args);
        EXPECT_NE(run.err.find(c.errPart), std::string::npos) << run.err;
        EXPECT_EQ(run.out, "") << ::testing::PrintToString(c.args);
    }
    EXPECT_EQ(find(tree, {"--help"}).status, 0);
    EXPECT_EQ(find(tree, {"--version"}).out, std::string("trovix-find ") + kVersion + "\n");
}

TEST_F(TrovixFind, LineBreaksTabsAndBackslashesNeverBreakALine) {
#ifdef _WIN32
    GTEST_SKIP() << "Windows file names hold no line break, tab or backslash";
#endif
    tree.file("data/two\nlines.txt", "x");
    tree.file("data/a\tb\\c.txt", "x");
    const Outcome path = find(tree, {"--refresh", "lines"});
    EXPECT_EQ(path.out, data("/two\\nlines.txt") + "\n");
    const Outcome tsv = find(tree, {"--format", "tsv", "b\\c"});
    EXPECT_EQ(tsv.out.substr(0, tsv.out.find('\t', 6)), "a\\tb\\\\c.txt");
    EXPECT_EQ(std::count(tsv.out.begin(), tsv.out.end(), '\n'), 1);
}

TEST_F(TrovixFind, WithoutSettingsThePlaceholderTabIsSearched) {
    std::filesystem::remove(tree.root() / "settings.yaml");
    EXPECT_EQ(find(tree, {"--list-tabs"}).out, "Place holder only\n");
    const Outcome run = find(tree, {});
    // The placeholder's folder does not exist here, so the tab has no entries.
    EXPECT_EQ(run.status, 1) << run.out << run.err;
}

// On Windows, text for a console goes to it as characters (WriteConsoleW),
// whatever its code page; redirected, a stream gets the bytes.
TEST(WriteText, ConsoleGetsCharacters) {
    EXPECT_FALSE(isConsole(stdout)) << "the tests run with their output redirected";
#ifndef _WIN32
    GTEST_SKIP() << "a console of its own exists on Windows only";
#else
    if (GetConsoleWindow() == nullptr && !AllocConsole()) GTEST_SKIP() << "no console can be had here";
    std::FILE* console = _wfopen(L"CONOUT$", L"wb");
    ASSERT_NE(console, nullptr);
    ASSERT_TRUE(isConsole(console));
    const HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(console)));
    CONSOLE_SCREEN_BUFFER_INFO before;
    ASSERT_TRUE(GetConsoleScreenBufferInfo(handle, &before));
    writeText(console, "Caf\xC3\xA9 na\xC3\xAFve \xE2\x82\xAC\n");  // Café naïve €
    const std::wstring expected = L"Caf\u00E9 na\u00EFve \u20AC";
    std::wstring shown(expected.size(), L' ');
    DWORD read = 0;
    ASSERT_TRUE(ReadConsoleOutputCharacterW(handle, shown.data(), static_cast<DWORD>(shown.size()),
                                            before.dwCursorPosition, &read));
    EXPECT_EQ(shown, expected);
    std::fclose(console);
#endif
}

// Names that are not UTF-8 (Latin-1): path and tsv output carry the real
// bytes (for xargs and friends), JSON stays valid with U+FFFD and carries the
// real bytes beside; all of it the same from a scan and from the cache file.
TEST_F(TrovixFind, NamesThatAreNotUtf8ComeOutWithTheirRealBytes) {
    if (kWindows) GTEST_SKIP() << "Windows file names are UTF-16: they hold no byte that is not UTF-8";
    tree.file("data/r\xE9sum\xE9.txt", "cv");
    tree.file("data/r\xE8sum\xE8.txt", "cv");  // shown alike: r\uFFFDsum\uFFFD.txt
    const std::string both = data("/r\xE8sum\xE8.txt") + "\n" + data("/r\xE9sum\xE9.txt") + "\n";
    struct Case {
        std::vector<std::string> args;
        std::string out;
    };
    const Case cases[] = {
        {{"sum"}, both},
        {{"r\xEF\xBF\xBDsum"}, both},
        {{"R\xE9SUM"}, both},  // the query's stray byte is matched as U+FFFD too
        {{"--count", "\xEF\xBF\xBD"}, "2\n"},
        {{"--format", "tsv", "r\xE9sum"}, "r\xE8sum\xE8.txt\t" + data() + "\t2\t"},  // the start of the first line
    };
    for (const bool fromTheFile : {false, true}) {
        // First each run scans anew, then each reads the cache file.
        const std::string source =
            fromTheFile ? "found json file of data to use for Docs" : "found nothing for Docs need to read hard-drives";
        auto run = [&](std::vector<std::string> args) {
            if (!fromTheFile) args.insert(args.begin(), "--refresh");
            const Outcome outcome = find(tree, args);
            EXPECT_NE(outcome.err.find(source), std::string::npos) << outcome.err;
            return outcome;
        };
        for (const auto& c : cases) {
            const Outcome outcome = run(c.args);
            EXPECT_EQ(outcome.out.substr(0, c.out.size()), c.out) << ::testing::PrintToString(c.args) << fromTheFile;
            EXPECT_EQ(outcome.status, 0) << outcome.err;
        }
        const Outcome json = run({"--format", "json", "sum"});
        EXPECT_TRUE(isValidUtf8(json.out)) << json.out;
        EXPECT_NE(json.out.find("{\"filename\":\"r\xEF\xBF\xBDsum\xEF\xBF\xBD.txt\",\"path\":\"" + data() +
                                "\",\"size\":\"2\",\"datetime\":\""),
                  std::string::npos)
            << json.out;
        // Read back as a cache file, the JSON gives the real names.
        tree.file("Back.json", json.out);
        const Entries back = Cache::_readJson("Back");
        ASSERT_TRUE(back);
        ASSERT_EQ(back->size(), 2u);
        EXPECT_EQ((*back)[0].filename, "r\xE8sum\xE8.txt");
        EXPECT_EQ((*back)[1].filename, "r\xE9sum\xE9.txt");
    }
}

// An empty token (from two spaces) moves on by one character, also where the
// character takes two bytes.
TEST_F(TrovixFind, AnEmptyTokenMovesOnByOneCharacter) {
    tree.file("data/\xC3\xA9x.md", "e");
    tree.file("data/ax.md", "a");
    tree.file("data/\xC3\xA9yx.md", "e");
    struct Case {
        std::string query, out;
    };
    const Case cases[] = {
        {"a  x", ""},
        {"\xC3\xA9  x", data("/\xC3\xA9yx.md") + "\n"},
        {"\xC3\xA9 x", data("/\xC3\xA9x.md") + "\n" + data("/\xC3\xA9yx.md") + "\n"},
    };
    for (const auto& c : cases) EXPECT_EQ(find(tree, {"--tab", "All", "--refresh", c.query}).out, c.out) << c.query;
}

#ifndef _WIN32
// A settings or cache file that is a FIFO, a device, far too large or deep
// garbage: trovix-find neither hangs nor fills the memory, says what is
// wrong, and goes on as with a file that cannot be read.
TEST_F(TrovixFind, FilesThatAreNoSettingsOrCacheFilesAreRefused) {
    const fs::path cacheFile = tree.root() / "Docs.json";
    struct Case {
        std::string label;
        std::function<void()> make;
        std::string errPart;
    };
    const Case caches[] = {
        {"a FIFO", [&] { ASSERT_EQ(::mkfifo(cacheFile.c_str(), 0600), 0); },
         "cannot read Docs.json: it is not a regular file"},
        {"a link to /dev/zero", [&] { fs::create_symlink("/dev/zero", cacheFile); },
         "cannot read Docs.json: it is not a regular file"},
        {"a sparse file of 2 GiB",
         [&] {
             tree.file("Docs.json", "");
             fs::resize_file(cacheFile, std::uintmax_t{2} << 30);
         },
         "cache file Docs.json does not hold a JSON array"},
        {"an array of 2 GiB of zero bytes",
         [&] {
             tree.file("Docs.json", "[");
             fs::resize_file(cacheFile, std::uintmax_t{2} << 30);
         },
         "cache file Docs.json is not valid JSON"},
    };
    for (const auto& c : caches) {
        fs::remove(cacheFile);
        c.make();
        const Outcome run = find(tree, {"--count"});
        EXPECT_EQ(run.out, "4\n") << c.label << ": the tab is scanned";
        EXPECT_NE(run.err.find(c.errPart), std::string::npos) << c.label << ": " << run.err;
        EXPECT_EQ(run.status, 0);
    }
    fs::remove(cacheFile);

    const fs::path settings = tree.root() / "settings.yaml";
    const Case settingsFiles[] = {
        {"a FIFO", [&] { ASSERT_EQ(::mkfifo(settings.c_str(), 0600), 0); },
         "cannot read settings.yaml: it is not a regular file"},
        {"a link to /dev/zero", [&] { fs::create_symlink("/dev/zero", settings); },
         "cannot read settings.yaml: it is not a regular file"},
        {"a sparse file of 2 GiB",
         [&] {
             tree.file("settings.yaml", "tabs: {}\n");
             fs::resize_file(settings, std::uintmax_t{2} << 30);
         },
         "cannot read settings.yaml: it is larger than 16 MiB"},
    };
    for (const auto& c : settingsFiles) {
        fs::remove(settings);
        c.make();
        const Outcome run = find(tree, {"--list-tabs"});
        EXPECT_EQ(run.out, c.errPart + "\n") << c.label << ": the failure becomes the tab's name";
        EXPECT_EQ(run.status, 0);
    }
}
#endif  // FIFOs, devices, flock, fork and openat are POSIX

#ifndef _WIN32
// Files under paths longer than PATH_MAX are listed with their size.
TEST_F(TrovixFind, DeepTreesAreListedWhole) {
    const test::DeepChain chain(tree.root() / "data", std::string(250, 'n'), 20, 4, false, std::time(nullptr));
    ASSERT_GT(chain.depth(), std::size_t{PATH_MAX});
    std::string expected;
    for (const auto& f : chain.files()) expected += f.folder + "/" + f.name + "\t3\n";
    const Outcome run = find(tree, {"--tab", "All", "--refresh", "--format", "tsv", "f"});
    std::string got;  // path and size of each line
    std::istringstream lines(run.out);
    for (std::string line; std::getline(lines, line);) {
        const auto tab1 = line.find('\t'), tab2 = line.find('\t', tab1 + 1), tab3 = line.find('\t', tab2 + 1);
        const std::string folder = line.substr(tab1 + 1, tab2 - tab1 - 1);
        if (folder.size() > 1000)
            got += folder + "/" + line.substr(0, tab1) + "\t" + line.substr(tab2 + 1, tab3 - tab2 - 1) + "\n";
    }
    EXPECT_EQ(got, expected) << run.err;
    EXPECT_EQ(run.err.find("unavailable"), std::string::npos) << run.err;
}
#endif  // FIFOs, devices, flock, fork and openat are POSIX

TEST(EscapeForOneLine, Table) {
    struct Case {
        std::string in, out;
    };
    const Case cases[] = {
        {"plain", "plain"}, {"a\nb", "a\\nb"}, {"a\tb", "a\\tb"}, {"c:\\x", "c:\\\\x"}, {"\r", "\\r"}};
    for (const auto& c : cases) {
        std::string out;
        appendEscaped(out, c.in);
        EXPECT_EQ(out, c.out) << c.in;
    }
}


// ---------------------------------------------------------------- scripting conventions

// Names that break naive scripts: shell syntax, quotes, spaces, a leading
// dash, a line break. Each must reach a command as one argument, unchanged.
#ifdef _WIN32
// Windows names hold no quote, line break or backslash; cmd's operators and
// the quoting of the command line are what could break there.
const std::vector<std::string> kHostileNames = {
    "$(touch pwned).txt", "; rm -rf data.txt", "it's %PATH% ^& (1).txt", "two  spaces.txt", "-leading.txt",
    "a,b;c=d!x.txt", "\xC3\xA9t\xC3\xA9 \xE5\x86\x99.txt",
};
#else
const std::vector<std::string> kHostileNames = {
    "$(touch pwned).txt", "; rm -rf data.txt", "it's \"quoted\".txt", "two  spaces.txt", "-leading.txt",
    "line\nbreak.txt",    "back\\slash.txt",
};
#endif

// The tests below that run printf, echo, sh and the like need a POSIX system;
// ExecRunsTheProbeWithEveryNameWhole does the same on every platform.
constexpr bool kPosixTools = !kWindows;

class TrovixFindScripting : public TrovixFind {
protected:
    void SetUp() override {
        TrovixFind::SetUp();
        for (const auto& name : kHostileNames) tree.file("data/odd/" + name, "x");
    }
};

TEST_F(TrovixFindScripting, Print0WritesEveryPathRawAndEndsEachWithNul) {
    const Outcome run = find(tree, {"--refresh", "-0", "--tab", "All", "odd"});
    ASSERT_EQ(run.status, 0) << run.err;
    std::vector<std::string> got;
    for (std::size_t at = 0; at < run.out.size();) {
        const std::size_t nul = run.out.find('\0', at);
        ASSERT_NE(nul, std::string::npos) << "the last entry ends with NUL too";
        got.push_back(run.out.substr(at, nul - at));
        at = nul + 1;
    }
    std::vector<std::string> want;
    for (const auto& name : kHostileNames) want.push_back(data("/odd/") + name);
    std::sort(want.begin(), want.end());
    EXPECT_EQ(got, want);

    // --print0 spelled out gives the same; tsv and json have their own framing.
    EXPECT_EQ(find(tree, {"--print0", "--tab", "All", "odd"}).out, run.out);
    EXPECT_EQ(find(tree, {"-0", "--list-tabs"}).out, std::string("Docs\0All\0", 9));
}

TEST_F(TrovixFindScripting, ExecHandsHostileNamesOverAsSingleArgumentsWithoutAShell) {
    if (!kPosixTools) GTEST_SKIP() << "runs POSIX tools (printf, echo, sh)";
    const Outcome run = find(tree, {"--refresh", "odd", "-x", "printf", "<%s>\\n"});
    ASSERT_EQ(run.status, 0) << run.err;
    std::vector<std::string> names(kHostileNames);
    std::sort(names.begin(), names.end());
    std::string want;
    for (const auto& name : names) want += "<" + data("/odd/") + name + ">\n";
    EXPECT_EQ(run.out, want);
    // Nothing in a name was run: no command substitution, no second command.
    EXPECT_FALSE(tree.exists("pwned"));
    EXPECT_FALSE(tree.exists("data/pwned"));
    EXPECT_TRUE(tree.exists("data/Report 2019.txt"));

    // A name with a leading dash is an argument like any other.
    const Outcome dash = find(tree, {"leading", "-x", "printf", "%s|%s\\n", "{/}", "{/.}"});
    EXPECT_EQ(dash.out, "-leading.txt|-leading\n") << dash.err;
}

TEST_F(TrovixFindScripting, PlaceholdersAndTheCommandsEnd) {
    if (!kPosixTools) GTEST_SKIP() << "runs POSIX tools (printf, echo, sh)";
    struct Case {
        std::vector<std::string> args;
        std::string out;
    };
    const Case cases[] = {
        {{"budget", "-x", "printf", "%s|%s|%s|%s|%s\\n", "{}", "{/}", "{//}", "{.}", "{/.}"},
         data("/old/budget.TXT") + "|budget.TXT|" + data("/old") + "|" + data("/old/budget") + "|budget\n"},
        {{"budget", "--exec", "printf", "%s\\n", "x{/.}.bak{}"}, "xbudget.bak" + data("/old/budget.TXT") + "\n"},
        // Without a placeholder the path goes last.
        {{"budget", "-x", "printf", "%s %s\\n", "copy"}, "copy " + data("/old/budget.TXT") + "\n"},
        // ";" ends the command; the words after it are query words again.
        {{"-x", "printf", "%s\\n", ";", "budget"}, data("/old/budget.TXT") + "\n"},
        {{"--exec=printf", "%s\\n", ";", "notes"}, data("/notes.doc") + "\n"},
        // A folder entry: {/} is its last part, {//} the folder above.
        {{"--tab", "All", "-1", "-x", "printf", "%s|%s\\n", "{/}", "{//}"}, "data|" + tree.path() + "\n"},
    };
    for (const auto& c : cases) {
        const Outcome run = find(tree, c.args);
        EXPECT_EQ(run.out, c.out) << ::testing::PrintToString(c.args) << run.err;
        EXPECT_EQ(run.status, 0) << ::testing::PrintToString(c.args);
    }
}

TEST_F(TrovixFindScripting, ExecBatchRunsOnceWithEveryPath) {
    if (!kPosixTools) GTEST_SKIP() << "runs POSIX tools (printf, echo, sh)";
    const Outcome run = find(tree, {"--refresh", "-X", "echo", "first", ";", "txt"});
    ASSERT_EQ(run.status, 0) << run.err;
    // One echo, so one line, with the fixed word before the paths.
    ASSERT_EQ(std::count(run.out.begin(), run.out.end(), '\n'), 2) << run.out;  // one of the names holds a line break
    EXPECT_EQ(run.out.rfind("first " + data("/Report 2019.txt") + " ", 0), 0u) << run.out;

    // Long lists are split into several commands, each within the limit, none lost.
    const std::vector<std::string> paths(2000, std::string(100, 'p'));
    const auto commands = CommandTemplate({"echo", "{}", "end"}).forPaths(paths, 20000);
    ASSERT_GT(commands.size(), 1u);
    std::size_t total = 0;
    for (const auto& argv : commands) {
        std::size_t bytes = 0;
        for (const auto& word : argv) bytes += word.size() + 1;
        EXPECT_LE(bytes, 20000u);
        EXPECT_EQ(argv.front(), "echo");
        EXPECT_EQ(argv.back(), "end");
        total += argv.size() - 2;
    }
    EXPECT_EQ(total, paths.size());
}

TEST_F(TrovixFindScripting, ExecStatusSaysWhetherEveryCommandSucceeded) {
    if (!kPosixTools) GTEST_SKIP() << "runs POSIX tools (printf, echo, sh)";
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string errPart;
    };
    const Case cases[] = {
        {{"notes", "-x", "true"}, 0, ""},
        {{"-x", "false"}, 2, ""},
        {{"txt", "-X", "false"}, 2, ""},
        {{"-x", "sh", "-c", "test \"$1\" != " + data("/notes.doc"), "sh"}, 2, ""},  // one of four fails
        {{"-x", "no-such-program-for-trovix"}, 2, "cannot run no-such-program-for-trovix: No such file or directory"},
        {{"nothing-like-this", "-x", "touch", "ran"}, 1, ""},
        {{"nothing-like-this", "-X", "touch", "ran"}, 1, ""},
    };
    for (const auto& c : cases) {
        const Outcome run = find(tree, c.args);
        EXPECT_EQ(run.status, c.status) << ::testing::PrintToString(c.args) << run.err;
        EXPECT_NE(run.err.find(c.errPart), std::string::npos) << run.err;
    }
    EXPECT_FALSE(tree.exists("ran"));  // nothing matched: no command was run
    // A missing program is reported once, not once per entry.
    const Outcome missing = find(tree, {"-x", "no-such-program-for-trovix"});
    EXPECT_EQ(missing.err.find("cannot run"), missing.err.rfind("cannot run")) << missing.err;
}

std::filesystem::path probeProgram() {
#ifdef _WIN32
    return test::besideThisProgram("probe-args.exe");
#else
    return PROBE_ARGS_EXE;
#endif
}

// -x and -X run a program of the tests' own, so that the same cases hold on
// every platform: each name reaches it as one argument, unchanged (on Windows
// through one command line), the program is looked up on PATH and never in
// the current folder, and its failures show in the status.
TEST_F(TrovixFindScripting, ExecRunsTheProbeWithEveryNameWhole) {
    const std::filesystem::path program = probeProgram();
    const std::string name = textOfPath(program.stem());
    // Only the probe's folder on PATH: trovix-find finds it by its name alone.
    const test::ProcessSetup onPath{{}, {{"PATH", textOfPath(program.parent_path())}}};
    std::vector<std::string> names(kHostileNames);
    std::sort(names.begin(), names.end());
    std::string each, all;
    for (const auto& n : names) {
        each += "<" + data("/odd/") + n + ">\n";
        all += "<" + data("/odd/") + n + ">";
    }
    struct Case {
        std::vector<std::string> args;
        std::string out;
        int status;
    };
    const Case cases[] = {
        {{"--refresh", "odd", "-x", name}, each, 0},
        {{"odd", "-X", name, "first", "{}", ";"}, "<first>" + all + "\n", 0},
        {{"leading", "-x", name, "{/}", "{/.}"}, "<-leading.txt><-leading>\n", 0},
        {{"notes", "-x", name, "--fail"}, "<--fail><" + data("/notes.doc") + ">\n", 2},
        {{"notes", "-x", textOfPath(program), "{//}"}, "<" + data() + ">\n", 0},  // a path: PATH is not needed
    };
    for (const auto& c : cases) {
        const Outcome run = find(tree, c.args, onPath);
        EXPECT_EQ(run.out, c.out) << ::testing::PrintToString(c.args) << run.err;
        EXPECT_EQ(run.status, c.status) << ::testing::PrintToString(c.args) << run.err;
    }
    EXPECT_FALSE(tree.exists("pwned"));

    // A copy in the current folder is not run when PATH does not name the folder.
    std::filesystem::path local = "local-probe";
    local += program.extension();
    std::filesystem::copy_file(program, tree.root() / local);
    const Outcome notRun = find(tree, {"notes", "-x", "local-probe"}, onPath);
    EXPECT_EQ(notRun.status, 2) << notRun.out;
    EXPECT_EQ(notRun.out, "");
    EXPECT_NE(notRun.err.find("cannot run local-probe: No such file or directory"), std::string::npos) << notRun.err;

    // cmd would read a name of the command line of a batch file as commands.
    tree.file("run.bat", "@echo ran> ran.txt\r\n");
    const Outcome batch = find(tree, {"notes", "-x", tree.path("run.bat")}, onPath);
    EXPECT_EQ(batch.status, 2);
#ifdef _WIN32
    EXPECT_NE(batch.err.find("a batch file is read by cmd"), std::string::npos) << batch.err;
#endif
    EXPECT_FALSE(tree.exists("ran.txt"));
}

// Where the Windows form of -x looks for its program, with a made-up disk.
TEST(FindProgram, OnlyThePathFoldersAndNeverABatchFile) {
    const std::vector<std::string> disk = {"C:/bin/tool.exe", "C:/bin/old.com", "C:/cur/here.exe", "C:/w/t.bat",
                                           "D:/x/both.com",   "E:/x/both.exe", "C:/bin/run.cmd"};
    auto isFile = [&](const std::filesystem::path& p) {
        std::string text = textOfPath(p);
        std::replace(text.begin(), text.end(), '\\', '/');
        return std::find(disk.begin(), disk.end(), text) != disk.end();
    };
    struct Case {
        std::string name, path, found;  // found empty: none
    };
    const Case cases[] = {
        {"tool", "C:/cur;C:/bin", "C:/bin/tool.exe"},
        {"tool.exe", "C:/bin", "C:/bin/tool.exe"},
        {"TOOL.EXE", "C:/bin", ""},  // the made-up disk tells case apart; Windows' would not
        {"old", "C:/bin", "C:/bin/old.com"},
        {"here", "C:/bin", ""},                  // the current folder is not searched
        {"here", ";C:/bin;", ""},                // nor named by an empty entry
        {"tool", "\"C:/bin\";C:/cur", "C:/bin/tool.exe"},  // quoted entries
        {"both", "D:/x;E:/x", "D:/x/both.com"},  // the first folder that holds it
        {"C:/cur/here", "", "C:/cur/here.exe"},  // a path is taken as it is
        {"C:/cur/here.exe", "C:/bin", "C:/cur/here.exe"},
        {"t", "C:/w", ""},  // .bat and .cmd are never added
        {"C:/w/t.bat", "C:/w", ""},
        {"run.CMD", "C:/bin", ""},
        {"missing", "C:/bin", ""},
    };
    for (const auto& c : cases) {
        const auto found = findProgram(c.name, c.path, isFile);
        std::string text = found ? textOfPath(*found) : "";
        std::replace(text.begin(), text.end(), '\\', '/');
        EXPECT_EQ(text, c.found) << c.name << " on " << c.path;
    }
    EXPECT_TRUE(isBatchFile("x.Bat"));
    EXPECT_FALSE(isBatchFile("x.exe"));
}

TEST_F(TrovixFind, MaxResultsKeepsTheFirstEntriesInTheOrderAskedFor) {
    const std::string all = find(tree, {}).out;
    auto firstLines = [&](std::size_t n) {
        std::size_t at = 0;
        for (std::size_t i = 0; i < n; ++i) at = all.find('\n', at) + 1;
        return all.substr(0, at);
    };
    struct Case {
        std::vector<std::string> args;
        std::string out;
        int status;
    };
    const Case cases[] = {
        {{"--max-results", "2"}, firstLines(2), 0},
        {{"--max-results=1"}, firstLines(1), 0},
        {{"-1"}, firstLines(1), 0},
        {{"--max-results", "100"}, all, 0},
        {{"--max-results", "2", "--count"}, "2\n", 0},
        {{"-1", "--count", "zzz"}, "0\n", 1},
        {{"-1", "--format", "json", "notes"}, find(tree, {"--format", "json", "notes"}).out, 0},
    };
    for (const auto& c : cases) {
        const Outcome run = find(tree, c.args);
        EXPECT_EQ(run.out, c.out) << ::testing::PrintToString(c.args);
        EXPECT_EQ(run.status, c.status) << ::testing::PrintToString(c.args) << run.err;
    }
    const Outcome newest = find(tree, {"--newest", "-1", "--format", "tsv"});
    EXPECT_EQ(std::count(newest.out.begin(), newest.out.end(), '\n'), 1);
}

TEST_F(TrovixFind, DateAndSizeFiltersReadTheEntriesTexts) {
    using namespace std::chrono;
    const auto now = std::filesystem::file_time_type::clock::now();
    std::filesystem::last_write_time(tree.root() / "data/notes.doc", now - hours(24 * 10));
    std::filesystem::last_write_time(tree.root() / "data/old/budget.TXT", now - hours(24 * 400));
    tree.file("data/big.txt", std::string(60000, 'b'));  // listed as "59K", which is 60416 bytes
    ASSERT_EQ(find(tree, {"--refresh", "--count"}).out, "5\n");

    const std::string report = data("/Report 2019.txt") + "\n", notes = data("/notes.doc") + "\n",
                      budget = data("/old/budget.TXT") + "\n", big = data("/big.txt") + "\n";
    struct Case {
        std::vector<std::string> args;
        std::string out;
    };
    const Case cases[] = {
        {{"--changed-within", "1d"}, big + report},
        {{"--changed-within", "30d"}, big + notes + report},
        {{"--changed-within", "2weeks"}, big + notes + report},
        {{"--changed-within", "1y 2M"}, big + notes + report + budget},
        {{"--changed-before", "30d"}, budget},
        {{"--changed-before", "5d", "--changed-within", "20d"}, notes},
        {{"--changed-before", "2000-01-01"}, ""},
        {{"--changed-within", "2000-01-01"}, big + notes + report + budget},  // and no folder entry
        {{"--size", "+50ki"}, big},
        {{"--size", "-100"}, notes + report + budget},
        {{"--size", "-60000"}, notes + report + budget},  // "59K" is read as 60416 bytes
        {{"--size", "+60416b"}, big},
        {{"--size", "+1", "--size", "-1"}, notes + budget},  // both hold: exactly one byte
        {{"--size", "+1k", "--size", "-1m"}, big},
        {{"--size", "+1T"}, ""},
    };
    for (const auto& c : cases) {
        const Outcome run = find(tree, c.args);
        EXPECT_EQ(run.out, c.out) << ::testing::PrintToString(c.args) << run.err;
        EXPECT_EQ(run.status, c.out.empty() ? 1 : 0) << ::testing::PrintToString(c.args);
    }
}

TEST(FilterBounds, DurationsDatesAndSizes) {
    struct DateCase {
        std::string text;
        std::optional<std::int64_t> seconds;  // nullopt: a date
        bool valid;
    };
    const DateCase dates[] = {
        {"10d", 864000, true},         {"1w 2d", 777600, true},   {"12h", 43200, true},
        {"90min", 5400, true},         {"2weeks", 1209600, true}, {"1M", 2630016, true},
        {"1y", 31557600, true},        {"3 days", 259200, true},  {"2024-01-31", std::nullopt, true},
        {"2024-13-01", std::nullopt, false}, {"10", 0, false},    {"d", 0, false},
        {"10 fortnights", 0, false},   {"", 0, false},            {"-3d", 0, false},
    };
    for (const auto& c : dates) {
        std::string error;
        const auto bound = parseDateBound(c.text, error);
        ASSERT_EQ(bound.has_value(), c.valid) << c.text;
        if (!bound) {
            EXPECT_NE(error.find("as a date (yyyy-MM-dd) or a duration"), std::string::npos) << error;
            continue;
        }
        EXPECT_EQ(bound->date.has_value(), !c.seconds.has_value()) << c.text;
        if (c.seconds) {
            EXPECT_EQ(bound->seconds, *c.seconds) << c.text;
        }
    }
    EXPECT_EQ(resolveDate(DateBound{"2024-01-31", 0}, 0), "2024-01-31");

    struct SizeCase {
        std::string text;
        bool valid, atLeast;
        std::int64_t bytes;
    };
    const SizeCase sizes[] = {
        {"+10", true, true, 10},           {"-10b", true, false, 10},
        {"+10k", true, true, 10000},       {"+10K", true, true, 10000},
        {"+10ki", true, true, 10240},      {"-2m", true, false, 2000000},
        {"-2mi", true, false, 2097152},    {"+1g", true, true, 1000000000},
        {"+1gi", true, true, 1073741824},  {"+3t", true, true, 3000000000000},
        {"10k", false, false, 0},          {"+", false, false, 0},
        {"+k", false, false, 0},           {"+10kb", false, false, 0},
        {"+99999999999999999t", false, false, 0},
    };
    for (const auto& c : sizes) {
        std::string error;
        const auto bound = parseSizeBound(c.text, error);
        ASSERT_EQ(bound.has_value(), c.valid) << c.text;
        if (!bound) continue;
        EXPECT_EQ(bound->atLeast, c.atLeast) << c.text;
        EXPECT_EQ(bound->bytes, c.bytes) << c.text;
    }
}

#ifndef _WIN32
// Runs trovix-find on a terminal (a pseudo-terminal) and returns what it wrote there.
std::string onTerminal(test::TempTree& tree, const std::vector<std::string>& args, bool noColor) {
    int master = -1;
    const pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
    if (pid == 0) {
        if (chdir(tree.root().c_str()) != 0) _exit(127);
        if (noColor) {
            setenv("NO_COLOR", "1", 1);
        } else {
            unsetenv("NO_COLOR");
        }
        std::vector<char*> argv{const_cast<char*>(TROVIX_FIND_EXE)};
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(TROVIX_FIND_EXE, argv.data());
        _exit(127);
    }
    std::string out;
    std::array<char, 4096> buffer{};
    for (;;) {
        const ssize_t n = read(master, buffer.data(), buffer.size());
        if (n <= 0) break;  // EIO once the program has ended
        out.append(buffer.data(), static_cast<std::size_t>(n));
    }
    close(master);
    int status = 0;
    waitpid(pid, &status, 0);
    return out;
}
#endif

TEST_F(TrovixFind, ColorMarksTheMatchedWordsOnATerminalOrWhenAsked) {
    const std::string on = "\x1b[1;31m", off = "\x1b[0m";
    struct Case {
        std::vector<std::string> args;
        std::string out;
    };
    const Case cases[] = {
        // All words in the name: marked there.
        {{"--color=always", "rep", "19"}, data("/") + on + "Rep" + off + "ort 20" + on + "19" + off + ".txt\n"},
        // Else in the folder path.
        {{"--color", "always", "old"}, data("/") + on + "old" + off + "/budget.TXT\n"},
        {{"--color=always", "--tab", "All", "-1"}, data() + "\n"},  // no words: nothing to mark
        {{"--color=never", "rep"}, data("/Report 2019.txt") + "\n"},
        {{"rep"}, data("/Report 2019.txt") + "\n"},  // auto, on a pipe
    };
    for (const auto& c : cases) {
        const Outcome run = find(tree, c.args);
        EXPECT_EQ(run.out, c.out) << ::testing::PrintToString(c.args) << run.err;
    }
    // auto: marked on a terminal, unless NO_COLOR is set; tsv is never marked.
#ifdef _WIN32
    GTEST_SKIP() << "a pseudo-terminal is POSIX";
#else
    EXPECT_NE(onTerminal(tree, {"rep"}, false).find(on + "Rep" + off), std::string::npos);
    EXPECT_EQ(onTerminal(tree, {"rep"}, true).find(on), std::string::npos);
    EXPECT_EQ(onTerminal(tree, {"--format", "tsv", "rep"}, false).find(on), std::string::npos);
#endif
}

TEST_F(TrovixFind, ListTabsAsJsonForTools) {
    tree.file("settings.yaml",
              "tabs:\n"
              "  Docs:\n"
              "    suffixes: [txt, doc]\n"
              "    locations: ['" + tree.path("data") + "']\n"
              "    ignore: ['old']\n"
              "  \"Say \\\"hi\\\"\":\n"
              "    suffixes: []\n"
              "    locations: ['/a', '/b']\n"
              "    child folders: 'no'\n"
              "ignore: ['.git']\n");
    const Outcome run = find(tree, {"--list-tabs", "--format", "json"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "[{\"name\":\"Docs\",\"suffixes\":[\"txt\",\"doc\"],\"locations\":[\"" + data() +
                           "\"],\"ignore\":[\"old\"],\"childFolders\":true},"
                           "{\"name\":\"Say \\\"hi\\\"\",\"suffixes\":[],\"locations\":[\"/a\",\"/b\"],\"ignore\":[],"
                           "\"childFolders\":false}]\n");
}

TEST_F(TrovixFind, DirAndUserChooseTheFolderOfTheFiles) {
    // The tree's settings, searched from another directory.
    tree.folder("elsewhere");
    const Outcome viaDir = find(tree, {"--dir", tree.path(), "--list-tabs"}, {tree.root() / "elsewhere", {}});
    EXPECT_EQ(viaDir.out, "Docs\nAll\n") << viaDir.err;
    EXPECT_FALSE(tree.exists("elsewhere/Docs.json"));

    // --user: the per-user folder, made on first use, whatever the current directory.
    tree.folder("home");
#ifdef _WIN32
    const test::ProcessSetup user{{}, {{"APPDATA", tree.path("home")}}};
    const std::string userFolder = "home/trovix";
#else
    const test::ProcessSetup user{{}, {{"XDG_DATA_HOME", std::nullopt}, {"HOME", tree.path("home")}}};
    const std::string userFolder = "home/.local/share/trovix";
#endif
    const Outcome first = find(tree, {"--user", "--list-tabs"}, user);
    EXPECT_EQ(first.status, 0) << first.err;
    EXPECT_TRUE(tree.exists(userFolder));
    // Seeded with the sample settings, also from the build tree.
    EXPECT_EQ(first.out, "Documentation\nHeaders\n") << first.err;
    tree.file(userFolder + "/settings.yaml",
              "tabs:\n  Mine:\n    suffixes: [doc]\n    locations: ['" + tree.path("data") + "']\n");
    EXPECT_EQ(find(tree, {"--user", "--list-tabs"}, user).out, "Mine\n");
    const Outcome search = find(tree, {"--user"}, user);
    EXPECT_EQ(search.out, data() + "\n" + data("/notes.doc") + "\n") << search.err;
    EXPECT_TRUE(tree.exists(userFolder + "/Mine.json"));
    EXPECT_FALSE(tree.exists("Mine.json"));

    struct Case {
        std::vector<std::string> args;
        test::ProcessSetup setup;
        std::string errPart;
    };
    const Case cases[] = {
        {{"--dir", tree.path("missing")}, {}, "trovix-find: no such folder: " + tree.path("missing")},
        {{"--dir", tree.path(), "--user"}, {}, "--dir and --user cannot be combined"},
#ifdef _WIN32
        {{"--user"}, {{}, {{"APPDATA", std::nullopt}}}, "--user needs APPDATA"},
#else
        {{"--user"}, {{}, {{"HOME", std::nullopt}, {"XDG_DATA_HOME", std::nullopt}}}, "--user needs HOME"},
#endif
    };
    for (const auto& c : cases) {
        const Outcome run = find(tree, c.args, c.setup);
        EXPECT_EQ(run.status, 2) << ::testing::PrintToString(c.args);
        EXPECT_NE(run.err.find(c.errPart), std::string::npos) << run.err;
    }
}

TEST_F(TrovixFind, NewOptionsGiveUsageErrors) {
    struct Case {
        std::vector<std::string> args;
        std::string errPart;
    };
    const Case cases[] = {
        {{"-x"}, "option -x needs a command"},
        {{"--exec-batch", ";"}, "option --exec-batch needs a command"},
        {{"--max-results", "0"}, "--max-results needs a whole number above 0, not \"0\""},
        {{"--max-results", "2x"}, "--max-results needs a whole number above 0"},
        {{"--color", "rainbow"}, "unknown color \"rainbow\""},
        {{"--size", "10k"}, "cannot read \"10k\" as a size"},
        {{"--changed-within", "soon"}, "cannot read \"soon\" as a date (yyyy-MM-dd) or a duration"},
        {{"--changed-before"}, "option --changed-before needs a value"},
        {{"-0", "--format", "tsv"}, "--print0 goes with path output"},
        {{"--count", "-x", "echo"}, "-x runs a command instead of printing"},
        {{"--format", "json", "-X", "echo"}, "-X runs a command instead of printing"},
        {{"--list-tabs", "--format", "tsv"}, "--list-tabs takes no query"},
        {{"--list-tabs", "-1"}, "--list-tabs takes no query"},
        {{"--dir="}, "option --dir needs a folder"},
        {{"--user=yes"}, "option --user takes no value"},
    };
    for (const auto& c : cases) {
        const Outcome run = find(tree, c.args);
        EXPECT_EQ(run.status, 2) << ::testing::PrintToString(c.args);
        EXPECT_NE(run.err.find("trovix-find: " + c.errPart), std::string::npos) << run.err;
        EXPECT_NE(run.err.find("usage: trovix-find"), std::string::npos) << run.err;
        EXPECT_EQ(run.out, "") << ::testing::PrintToString(c.args);
    }
    // Short options that are not ours stay query words, as before.
    EXPECT_EQ(find(tree, {"-2019"}).status, 1);
    EXPECT_EQ(find(tree, {"-h"}).out, find(tree, {"--help"}).out);
}

}  // namespace
}  // namespace trovix::cli
