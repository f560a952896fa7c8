// trovix-find, run as a program on a small tree and settings file.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <pty.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "deepchain.h"
#include "entryrows.h"
#include "exec.h"
#include "file_index/cache.h"
#include "filters.h"
#include "findoptions.h"
#include "runprogram.h"
#include "settingsfixture.h"
#include "smalldisk.h"
#include "temptree.h"
#include "textout.h"
#include "util/fileio.h"
#include "util/text.h"
#include "util/version.h"

#ifndef _WIN32
extern char** environ;
#endif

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
    EXPECT_EQ(run.err, "") << "the core's notes only with --verbose";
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
    const Outcome again = find(tree, {"--verbose", "--tab", cafe, "--count"});
    EXPECT_EQ(again.out, "5\n");  // the folder entry and four .txt files
    EXPECT_NE(again.err.find("found json file of data to use for " + cafe), std::string::npos) << again.err;
}

// Every argument reaches the program as it was given: spaces, quotes and
// backslashes included (on Windows they go through one command line). An
// unknown tab's name comes back in the error, escaped for one line (a
// backslash is doubled, but on Windows, where it separates folders).
TEST_F(TrovixFind, ArgumentsArriveUnchanged) {
    struct Case {
        std::string arg, shown;
    };
    const Case cases[] = {
        {"two words", "two words"},
        {"say \"hi\"", "say \"hi\""},
        {"C:\\x\\ y\\", kWindows ? "C:\\x\\ y\\" : "C:\\\\x\\\\ y\\\\"},
        {"back\\\"slash", kWindows ? "back\\\"slash" : "back\\\\\"slash"},
        {"trailing\\", kWindows ? "trailing\\" : "trailing\\\\"},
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
    const Outcome updated = find(tree, {"--verbose", "--update", "--count"});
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

TEST_F(TrovixFind, AfterTheRulesWereEditedUpdateCountsWhatRefreshCounts) {
    // settings.yaml edited by hand between two runs: the update must list
    // again what the new rules may add, though no folder changed.
    tree.file("data/skip/hidden.txt", "h");
    tree.file("data/skip/more.md", "m");
    tree.file("data/read me.md", "r");
    const auto settings = [&](const std::string& suffixes, const std::string& tabIgnore, const std::string& rootIgnore,
                              const std::string& childFolders) {
        return "tabs:\n  Docs:\n    suffixes: [" + suffixes + "]\n    locations: ['" + data() + "']\n" +
               (tabIgnore.empty() ? "" : "    ignore: ['" + tabIgnore + "']\n") +
               (childFolders.empty() ? "" : "    child folders: '" + childFolders + "'\n") + "ignore: [" +
               (rootIgnore.empty() ? "" : "'" + rootIgnore + "'") + "]\n";
    };
    struct Row {
        std::string what, before, after;
    };
    const Row rows[] = {
        {"a suffix added", settings("txt", "", "", ""), settings("txt, md", "", "", "")},
        {"the tab's ignore entry removed", settings("txt, md", "/skip", "", ""), settings("txt, md", "", "", "")},
        {"the global ignore entry removed", settings("txt, md", "", "/skip", ""), settings("txt, md", "", "", "")},
        {"child folders off", settings("txt, md", "", "", ""), settings("txt, md", "", "", "no")},
        {"child folders on", settings("txt, md", "", "", "no"), settings("txt, md", "", "", "")},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        std::filesystem::remove(tree.root() / "Docs.json");
        tree.file("settings.yaml", row.before);
        // Folders older than the scan: it records their times as they are.
        test::ageFolders(tree.path("data"));
        ASSERT_EQ(find(tree, {"--count"}).status, 0);
        tree.file("settings.yaml", row.after);
        const Outcome updated = find(tree, {"--update", "--count"});
        const Outcome again = find(tree, {"--update", "--count"});
        const Outcome refreshed = find(tree, {"--refresh", "--count"});
        ASSERT_EQ(refreshed.status, 0) << refreshed.err;
        EXPECT_EQ(updated.out, refreshed.out) << updated.err;
        EXPECT_EQ(again.out, refreshed.out) << again.err;
    }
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
    const std::string fromFile =
        "not found in memory All\nfound json file of data to use for All, loading and return\n";
    for (const auto& args : std::vector<std::vector<std::string>>{{"--verbose", "--tab", "All", "--format", "tsv"},
                                                                  {"--verbose", "--tab", "All", "--newest"},
                                                                  {"--verbose", "--tab", "All", "--count", "o"}}) {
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
    EXPECT_EQ(find(tree, {"--tab", "All", "--format", "tsv"}).err, "");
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

// text with "/" for every "\\" on Windows, where the folders that messages
// name are written with either.
std::string slashed(std::string text) {
    if (kWindows) std::replace(text.begin(), text.end(), '\\', '/');
    return text;
}

// The environment that makes tree/home the per-user folder's home.
test::ProcessSetup homeIn(test::TempTree& tree, const std::string& folder) {
#ifdef _WIN32
    return {tree.root() / pathFromText(folder), {{"APPDATA", tree.path("home")}}};
#else
    return {tree.root() / pathFromText(folder), {{"XDG_DATA_HOME", std::nullopt}, {"HOME", tree.path("home")}}};
#endif
}

#ifdef _WIN32
const std::string kUserFolder = "home/trovix";
#else
const std::string kUserFolder = "home/.local/share/trovix";
#endif

std::string tabOf(const std::string& name, const std::string& location) {
    return "tabs:\n  " + name + ":\n    suffixes: [doc]\n    locations: ['" + location + "']\n";
}

// --dir, else the current folder when it holds settings.yaml or the sample,
// else the user folder when it holds settings.yaml; else an error that says
// where it looked, and nothing is written anywhere.
TEST_F(TrovixFind, TheSettingsAreLookedForInOrder) {
    tree.folder("elsewhere");
    const test::ProcessSetup here = homeIn(tree, "elsewhere");
    const std::string nowhere = "trovix-find: no settings found: no settings.yaml or sample-settings.yaml in " +
                                textOfPath(tree.root() / "elsewhere") + ", no settings.yaml in " +
                                textOfPath(tree.root() / pathFromText(kUserFolder));
    for (const std::vector<std::string>& args : {std::vector<std::string>{}, {"--list-tabs"}, {"report"}}) {
        const Outcome run = find(tree, args, here);
        EXPECT_EQ(run.status, 2) << ::testing::PrintToString(args);
        EXPECT_EQ(slashed(run.err).substr(0, nowhere.size()), slashed(nowhere)) << run.err;
        EXPECT_EQ(run.out, "");
    }
    EXPECT_TRUE(test::filesIn(tree.root() / "elsewhere").empty());
    EXPECT_FALSE(tree.exists("home"));

    // A sample in the user folder is not taken: the window would start from it.
    tree.file(kUserFolder + "/sample-settings.yaml", tabOf("Seeded", data()));
    EXPECT_EQ(find(tree, {"--list-tabs"}, here).status, 2);

    // Set up from the menu: the user folder's settings.yaml, and its cache files there.
    tree.file(kUserFolder + "/settings.yaml", tabOf("Mine", data()));
    const Outcome mine = find(tree, {"notes"}, here);
    EXPECT_EQ(mine.out, data("/notes.doc") + "\n") << mine.err;
    EXPECT_EQ(mine.status, 0);
    EXPECT_TRUE(tree.exists(kUserFolder + "/Mine.json"));
    EXPECT_TRUE(test::filesIn(tree.root() / "elsewhere").empty());

    // The current folder's sample, then its settings.yaml, come first; --dir before all.
    tree.file("elsewhere/sample-settings.yaml", tabOf("Sample", data()));
    EXPECT_EQ(find(tree, {"--list-tabs"}, here).out, "Sample\n");
    tree.file("elsewhere/settings.yaml", tabOf("Here", data()));
    EXPECT_EQ(find(tree, {"--list-tabs"}, here).out, "Here\n");
    EXPECT_EQ(find(tree, {"--dir", tree.path(), "--list-tabs"}, here).out, "Docs\nAll\n");
    EXPECT_EQ(find(tree, {"--user", "--list-tabs"}, here).out, "Mine\n");

    // A folder named by --dir must hold settings.
    const Outcome bare = find(tree, {"--dir", tree.path("data")}, here);
    EXPECT_EQ(bare.status, 2);
    EXPECT_EQ(slashed(bare.err), slashed("trovix-find: no settings.yaml or sample-settings.yaml in " +
                                         textOfPath(tree.root() / "data") + "\n"));
    EXPECT_EQ(test::filesIn(tree.root() / "data"), (std::set<std::string>{"Report 2019.txt", "notes.doc", "old"}));
}

// A settings file that cannot be read is an error: its text on standard
// error, status 2, nothing searched and no cache file of the failure written.
// The window shows the same text as its failure tab.
TEST_F(TrovixFind, ABrokenSettingsFileIsAnError) {
    struct Case {
        std::string text, err;
    };
    const Case cases[] = {
        {"tabs: [unclosed", "trovix-find: settings.yaml: error at line 1, column 1: "},
        {"", "trovix-find: settings.yaml: the file holds no settings (it is empty)\n"},
        {"author: me\n", "trovix-find: settings.yaml: error at line 1, column 1: the key \"tabs\" is missing\n"},
        {"tabs: {}\n", "trovix-find: the settings in " + textOfPath(tree.root()) + " name no tab\n"},
    };
    for (const auto& c : cases) {
        tree.file("settings.yaml", c.text);
        for (const std::vector<std::string>& args :
             {std::vector<std::string>{}, {"report"}, {"--list-tabs"}, {"--list-tabs", "--format", "json"}}) {
            const Outcome run = find(tree, args);
            EXPECT_EQ(run.status, 2) << c.text << ::testing::PrintToString(args);
            EXPECT_EQ(run.err.substr(0, c.err.size()), c.err) << c.text;
            EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
            EXPECT_EQ(run.out, "");
        }
        // No cache file, of the failure or any other tab (.out and .err are the runs' output).
        EXPECT_EQ(test::filesIn(tree.root()), (std::set<std::string>{".err", ".out", "data", "settings.yaml"}))
            << c.text;
    }

    // In the user folder, the error says where the file is.
    tree.folder("elsewhere");
    tree.file(kUserFolder + "/settings.yaml", "tabs: [");
    const Outcome run = find(tree, {}, homeIn(tree, "elsewhere"));
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(slashed(run.err).find(slashed("(in " + textOfPath(tree.root() / pathFromText(kUserFolder)) + ")")),
              std::string::npos)
        << run.err;
    EXPECT_EQ(test::filesIn(tree.root() / pathFromText(kUserFolder)), std::set<std::string>{"settings.yaml"});
}

// The core's notes ("not found in memory Docs", ...) reach standard error
// only with --verbose, exactly as the window prints them; its warnings (a
// location missing, a cache file that cannot be read or written) always,
// marked as trovix-find's own.
TEST_F(TrovixFind, NotesOnlyWithVerboseWarningsAlways) {
    const std::string gone = tree.path("gone");
    tree.file("settings.yaml", test::settingsYaml({{"Docs", {"txt", "doc"}, {data(), gone}}}));
    const Outcome quiet = find(tree, {"--count"});
    EXPECT_EQ(quiet.out, "4\n");
    EXPECT_EQ(quiet.err, "trovix-find: location " + gone + " is missing: it does not exist\n");
    const Outcome again = find(tree, {"--count"});
    EXPECT_EQ(again.err, quiet.err) << "from the cache file";

    const Outcome verbose = find(tree, {"--verbose", "--refresh", "--count"});
    EXPECT_EQ(verbose.out, "4\n");
    const std::string notes = std::string("not found in memory Docs\n") +
                              "found nothing for Docs need to read hard-drives\n" + "finding in folder " + data() +
                              "\n" + "put dat shit into Docs 4\n";
    EXPECT_EQ(verbose.err, notes + quiet.err);

    // A folder where the cache file belongs: it can be neither read nor written.
    std::filesystem::remove(tree.root() / "Docs.json");
    tree.file("Docs.json/keep");
    const Outcome blocked = find(tree, {"--count"});
    EXPECT_EQ(blocked.out, "4\n");
    std::istringstream lines(blocked.err);
    std::vector<std::string> got;
    for (std::string line; std::getline(lines, line);) got.push_back(line);
    ASSERT_EQ(got.size(), 3u) << blocked.err;
    EXPECT_EQ(got[0].rfind("trovix-find: cannot read Docs.json", 0), 0u) << got[0];
    EXPECT_EQ(got[1].rfind("trovix-find: cannot write Docs.json", 0), 0u) << got[1];
    EXPECT_EQ(got[2], "trovix-find: location " + gone + " is missing: it does not exist");
}

#ifndef _WIN32
// How a run with a given standard output ended: the raw wait status and
// what it wrote on standard error.
struct RawRun {
    int wait = 0;
    std::string err;
};

// Runs trovix-find in the tree's folder with outFd as its standard output
// (-1: closed), through sh so that SIGPIPE can be ignored as a parent may
// have it ignored; otherwise with SIGPIPE's default action.
RawRun findWithOutput(test::TempTree& tree, int outFd, const std::vector<std::string>& args,
                      bool ignoreSigpipe = false) {
    std::vector<std::string> words{
        "/bin/sh", "-c", std::string(ignoreSigpipe ? "trap '' PIPE; " : "") + "exec \"$0\" \"$@\"", TROVIX_FIND_EXE};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    const std::string errFile = textOfPath(tree.root() / ".err");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (outFd < 0) {
        posix_spawn_file_actions_addclose(&actions, 1);
    } else {
        posix_spawn_file_actions_adddup2(&actions, outFd, 1);
    }
    posix_spawn_file_actions_addopen(&actions, 2, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addchdir_np(&actions, tree.root().c_str());
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
    pid_t pid = 0;
    RawRun run;
    const int failed = posix_spawn(&pid, "/bin/sh", &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (failed != 0) {
        run.err = std::string("cannot start sh: ") + std::strerror(failed);
        return run;
    }
    while (waitpid(pid, &run.wait, 0) < 0 && errno == EINTR) {
    }
    run.err = tree.read(".err");
    return run;
}

bool exitedWith(const RawRun& run, int status) { return WIFEXITED(run.wait) && WEXITSTATUS(run.wait) == status; }

// Output that cannot be written (a full disk, a closed descriptor, a
// terminal that went away) is an error on every output path: said on
// standard error, status 2, as find and grep do.
TEST_F(TrovixFind, WriteErrorsAreToldAndFail) {
    const std::vector<std::vector<std::string>> paths = {
        {},
        {"--format", "tsv"},
        {"--format", "json"},
        {"-0"},
        {"--count", "zzz"},
        {"--list-tabs"},
        {"--list-tabs", "--format", "json"},
        {"--help"},
        {"--version"},
    };
    const int full = open("/dev/full", O_WRONLY);
    ASSERT_GE(full, 0);
    int pty = -1, terminal = -1;
    ASSERT_EQ(openpty(&pty, &terminal, nullptr, nullptr, nullptr), 0);
    close(pty);  // the terminal went away: writes to it fail with EIO
    struct Where {
        const char* label;
        int fd;
        int error;
    };
    // The first run scans and writes the cache file while its standard output is closed.
    const Where wheres[] = {
        {"a closed descriptor", -1, EBADF}, {"/dev/full", full, ENOSPC}, {"a hung-up terminal", terminal, EIO}};
    for (const Where& where : wheres) {
        for (const auto& args : paths) {
            const RawRun run = findWithOutput(tree, where.fd, args);
            EXPECT_TRUE(exitedWith(run, 2)) << where.label << ::testing::PrintToString(args) << " " << run.wait;
            EXPECT_EQ(run.err, std::string("trovix-find: write error: ") + std::strerror(where.error) + "\n")
                << where.label << ::testing::PrintToString(args);
        }
        // Nothing to print, nothing that failed.
        const RawRun none = findWithOutput(tree, where.fd, {"zzz"});
        EXPECT_TRUE(exitedWith(none, 1)) << where.label;
        EXPECT_EQ(none.err, "") << where.label;
    }
    close(full);
    close(terminal);
    // The cache file was written where it belongs, never through the closed
    // descriptor's number.
    EXPECT_EQ(tree.read("Docs.json").substr(0, 2), "[{");
}

// A reader that stops reading (| head -1) is no error to tell: with SIGPIPE's
// default action trovix-find ends by it, as grep does; where SIGPIPE is
// ignored, the write fails with EPIPE and trovix-find ends quietly with 2,
// since not all of its output was delivered.
TEST_F(TrovixFind, AClosedPipeEndsTheRunQuietly) {
    for (const bool ignored : {false, true}) {
        for (const std::vector<std::string>& args : {std::vector<std::string>{}, {"--list-tabs"}, {"--help"}}) {
            int ends[2];
            ASSERT_EQ(pipe(ends), 0);
            close(ends[0]);
            const RawRun run = findWithOutput(tree, ends[1], args, ignored);
            close(ends[1]);
            if (ignored) {
                EXPECT_TRUE(exitedWith(run, 2)) << ::testing::PrintToString(args) << " " << run.wait;
            } else {
                EXPECT_TRUE(WIFSIGNALED(run.wait) && WTERMSIG(run.wait) == SIGPIPE) << run.wait;
            }
            EXPECT_EQ(run.err, "") << ::testing::PrintToString(args);
        }
    }
}
#endif  // /dev/full, closed descriptors, pseudo-terminals and SIGPIPE are POSIX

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
            args.insert(args.begin(), "--verbose");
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
        for (const std::vector<std::string>& args : {std::vector<std::string>{"--list-tabs"}, {}}) {
            const Outcome run = find(tree, args);
            EXPECT_EQ(run.err, "trovix-find: " + c.errPart + "\n") << c.label;
            EXPECT_EQ(run.out, "") << c.label;
            EXPECT_EQ(run.status, 2);
        }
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
    const Case cases[] = {{"plain", "plain"},
                          {"a\nb", "a\\nb"},
                          {"a\tb", "a\\tb"},
                          {"c:\\x", kWindows ? "c:\\x" : "c:\\\\x"},
                          {"\r", "\\r"}};
    for (const auto& c : cases) {
        std::string out;
        appendEscaped(out, c.in);
        EXPECT_EQ(out, c.out) << c.in;
    }
}

// On Windows a location written with backslashes gives paths that can be
// used as they are printed, in the path and tsv forms: the backslashes are
// not doubled there. (Elsewhere a backslash is part of a name and is
// escaped: LineBreaksTabsAndBackslashesNeverBreakALine.)
TEST_F(TrovixFind, PathsOfABackslashLocationAreUsableAsPrinted) {
    if (!kWindows) GTEST_SKIP() << "a backslash separates folders on Windows only";
    std::string location = data();
    std::replace(location.begin(), location.end(), '/', '\\');
    tree.file("settings.yaml", test::settingsYaml({{"Docs", {"txt", "doc"}, {location}}}));
    const Outcome paths = find(tree, {"--refresh"});
    ASSERT_EQ(paths.status, 0) << paths.err;
    // The location's own entry as the tab names it, the entries below it in
    // the scanner's "/" form (which orders before "\\"); no backslash doubled.
    EXPECT_EQ(paths.out, data("/notes.doc") + "\n" + data("/Report 2019.txt") + "\n" + data("/old/budget.TXT") + "\n" +
                             location + "\n");
    std::istringstream lines(paths.out);
    for (std::string line; std::getline(lines, line);) EXPECT_TRUE(std::filesystem::exists(pathFromText(line))) << line;
    const Outcome tsv = find(tree, {"--format", "tsv"});
    EXPECT_NE(tsv.out.find("\t" + location + "\t \t \n"), std::string::npos) << tsv.out;
    EXPECT_EQ(tsv.out.find("\\\\"), std::string::npos) << tsv.out;
}

// --help names the per-user folder of the platform.
TEST_F(TrovixFind, HelpNamesThisPlatformsUserFolder) {
    const std::string help = find(tree, {"--help"}).out;
    const std::string windows = "%APPDATA%\\trovix", posix = "$XDG_DATA_HOME/trovix, else ~/.local/share/trovix";
    EXPECT_EQ(help.find(kWindows ? windows : posix) != std::string::npos, true) << help;
    EXPECT_EQ(help.find(kWindows ? posix : windows), std::string::npos) << help;
}

// ---------------------------------------------------------------- scripting conventions

// Names that break naive scripts: shell syntax, quotes, spaces, a leading
// dash, a line break. Each must reach a command as one argument, unchanged.
#ifdef _WIN32
// Windows names hold no quote, line break or backslash; cmd's operators and
// the quoting of the command line are what could break there.
const std::vector<std::string> kHostileNames = {
    "$(touch pwned).txt",
    "; rm -rf data.txt",
    "it's %PATH% ^& (1).txt",
    "two  spaces.txt",
    "-leading.txt",
    "a,b;c=d!x.txt",
    "\xC3\xA9t\xC3\xA9 \xE5\x86\x99.txt",
};
#else
const std::vector<std::string> kHostileNames = {
    "$(touch pwned).txt", "; rm -rf data.txt", "it's \"quoted\".txt", "two  spaces.txt",
    "-leading.txt",       "line\nbreak.txt",   "back\\slash.txt",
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

    // A name that begins with a dash is searched after "--".
    EXPECT_EQ(find(tree, {"--tab", "All", "--", "-lead"}).out, data("/odd/-leading.txt") + "\n");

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
                                           "D:/x/both.com",   "E:/x/both.exe",  "C:/bin/run.cmd"};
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
        {"here", "C:/bin", ""},                            // the current folder is not searched
        {"here", ";C:/bin;", ""},                          // nor named by an empty entry
        {"tool", "\"C:/bin\";C:/cur", "C:/bin/tool.exe"},  // quoted entries
        {"both", "D:/x;E:/x", "D:/x/both.com"},            // the first folder that holds it
        {"C:/cur/here", "", "C:/cur/here.exe"},            // a path is taken as it is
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

// The filters compare the size and day the tab's list keeps of each file;
// an empty file is 0 bytes and is dated by its file; a folder passes none.
TEST_F(TrovixFind, DateAndSizeFiltersReadTheSizesAndDays) {
    using namespace std::chrono;
    const auto now = std::filesystem::file_time_type::clock::now();
    tree.file("data/empty.txt", "");
    tree.file("data/old/empty.doc", "");
    std::filesystem::last_write_time(tree.root() / "data/notes.doc", now - hours(24 * 10));
    std::filesystem::last_write_time(tree.root() / "data/old/budget.TXT", now - hours(24 * 400));
    std::filesystem::last_write_time(tree.root() / "data/old/empty.doc", now - hours(24 * 10));
    tree.file("data/big.txt", std::string(60000, 'b'));  // listed as "59K", which is 60416 bytes
    ASSERT_EQ(find(tree, {"--refresh", "--count"}).out, "7\n");

    const std::string report = data("/Report 2019.txt") + "\n", notes = data("/notes.doc") + "\n",
                      budget = data("/old/budget.TXT") + "\n", big = data("/big.txt") + "\n",
                      empty = data("/empty.txt") + "\n", oldEmpty = data("/old/empty.doc") + "\n";
    struct Case {
        std::vector<std::string> args;
        std::string out;
    };
    const Case cases[] = {
        {{"--changed-within", "1d"}, big + empty + report},
        {{"--changed-within", "30d"}, big + empty + notes + report + oldEmpty},
        {{"--changed-within", "2weeks"}, big + empty + notes + report + oldEmpty},
        {{"--changed-within", "1y 2M"}, big + empty + notes + report + budget + oldEmpty},
        {{"--changed-before", "30d"}, budget},
        {{"--changed-before", "5d", "--changed-within", "20d"}, notes + oldEmpty},
        {{"--changed-before", "2000-01-01"}, ""},
        {{"--changed-within", "2000-01-01 00:00"}, big + empty + notes + report + budget + oldEmpty},  // no folder
        {{"--changed-before", "2000-01-01 23:59:59"}, ""},
        {{"--size", "+50ki"}, big},
        {{"--size", "-100"}, empty + notes + report + budget + oldEmpty},
        {{"--size", "-1k"}, empty + notes + report + budget + oldEmpty},
        {{"--size", "+0"}, big + empty + notes + report + budget + oldEmpty},
        {{"--size", "-0"}, empty + oldEmpty},
        {{"--size", "-60000"}, empty + notes + report + budget + oldEmpty},  // "59K" is read as 60416 bytes
        {{"--size", "+60416b"}, big},
        {{"--size", "+1", "--size", "-1"}, notes + budget},  // both hold: exactly one byte
        {{"--size", "+1k", "--size", "-1m"}, big},
        {{"--size", "+1T"}, ""},
        {{"--size", "-0", "--changed-within", "1d"}, empty},
    };
    for (const auto& c : cases) {
        const Outcome run = find(tree, c.args);
        EXPECT_EQ(run.out, c.out) << ::testing::PrintToString(c.args) << run.err;
        EXPECT_EQ(run.status, c.out.empty() ? 1 : 0) << ::testing::PrintToString(c.args);
    }
    // An empty file that is gone since the list was made has no date to pass.
    std::filesystem::remove(tree.root() / "data/empty.txt");
    EXPECT_EQ(find(tree, {"--changed-within", "1d"}).out, big + report);
}

TEST(FilterBounds, DurationsDatesAndSizes) {
    struct DateCase {
        std::string text;
        std::optional<std::int64_t> seconds;  // nullopt: a date
        std::string day, error;               // the date's day; the start of the error
    };
    const std::string unreadable = "as a date (yyyy-MM-dd) or a duration";
    const DateCase dates[] = {
        {"10d", 864000, "", ""},
        {"1w 2d", 777600, "", ""},
        {"12h", 43200, "", ""},
        {"90min", 5400, "", ""},
        {"2weeks", 1209600, "", ""},
        {"1M", 2630016, "", ""},
        {"1y", 31557600, "", ""},
        {"3 days", 259200, "", ""},
        {"2024-01-31", std::nullopt, "2024-01-31", ""},
        {"2024-02-29", std::nullopt, "2024-02-29", ""},  // a leap year
        {"2000-02-29", std::nullopt, "2000-02-29", ""},
        {"2024-01-31 14:30", std::nullopt, "2024-01-31", ""},
        {"2024-01-31 23:59:59", std::nullopt, "2024-01-31", ""},
        {"2024-12-31 00:00:00", std::nullopt, "2024-12-31", ""},
        {"2026-02-30", 0, "", "\"2026-02-30\" is no date: 2026-02 has 28 days"},
        {"2025-02-29", 0, "", "\"2025-02-29\" is no date: 2025-02 has 28 days"},
        {"1900-02-29", 0, "", "\"1900-02-29\" is no date: 1900-02 has 28 days"},
        {"2024-04-31", 0, "", "\"2024-04-31\" is no date: 2024-04 has 30 days"},
        {"2024-13-01", 0, "", "\"2024-13-01\" is no date: a month is 01 to 12"},
        {"2024-00-10", 0, "", "\"2024-00-10\" is no date: a month is 01 to 12"},
        {"2024-01-00", 0, "", "\"2024-01-00\" is no date: 2024-01 has 31 days"},
        {"2024-01-31 24:00", 0, "", "\"2024-01-31 24:00\" is no time of day"},
        {"2024-01-31 12:60", 0, "", "\"2024-01-31 12:60\" is no time of day"},
        {"2024-01-31 12:00:60", 0, "", "\"2024-01-31 12:00:60\" is no time of day"},
        {"2024-01-31T12:00", 0, "", "cannot read \"2024-01-31T12:00\" as a date: yyyy-MM-dd"},
        {"2024-1-31", 0, "", "cannot read \"2024-1-31\" as a date"},
        {"2024-01-31 1:00", 0, "", "cannot read \"2024-01-31 1:00\" as a date"},
        {"10", 0, "", "cannot read \"10\" " + unreadable},
        {"d", 0, "", "cannot read \"d\" " + unreadable},
        {"10 fortnights", 0, "", "cannot read \"10 fortnights\" " + unreadable},
        {"", 0, "", "cannot read \"\" " + unreadable},
        {"-3d", 0, "", "cannot read \"-3d\" " + unreadable},
    };
    for (const auto& c : dates) {
        std::string error;
        const auto bound = parseDateBound(c.text, error);
        ASSERT_EQ(bound.has_value(), c.error.empty()) << c.text << ": " << error;
        if (!bound) {
            EXPECT_EQ(error.substr(0, c.error.size()), c.error) << c.text;
            continue;
        }
        EXPECT_EQ(bound->date.has_value(), !c.seconds.has_value()) << c.text;
        if (c.seconds) {
            EXPECT_EQ(bound->seconds, *c.seconds) << c.text;
        } else {
            EXPECT_EQ(*bound->date, c.day) << c.text;
        }
    }
    EXPECT_EQ(resolveDate(DateBound{"2024-01-31", 0}, 0), "2024-01-31");
    // Texts that begin as dates but are shorter than one are refused without
    // a read past their end (each in memory of exactly its length, for ASan).
    for (const std::string text : {"2024-", "2024-01-3", "2024-01-30 1", "2024-01-30 12"}) {
        const std::vector<char> exact(text.begin(), text.end());
        std::string error;
        EXPECT_FALSE(parseDateBound(std::string_view(exact.data(), exact.size()), error)) << text;
        EXPECT_EQ(error, "cannot read \"" + text +
                             "\" as a date: yyyy-MM-dd, \"yyyy-MM-dd HH:MM\" or "
                             "\"yyyy-MM-dd HH:MM:SS\"");
    }

    struct SizeCase {
        std::string text;
        bool valid, atLeast;
        std::int64_t bytes;
    };
    const SizeCase sizes[] = {
        {"+10", true, true, 10},
        {"-10b", true, false, 10},
        {"+10k", true, true, 10000},
        {"+10K", true, true, 10000},
        {"+10ki", true, true, 10240},
        {"-2m", true, false, 2000000},
        {"-2mi", true, false, 2097152},
        {"+1g", true, true, 1000000000},
        {"+1gi", true, true, 1073741824},
        {"+3t", true, true, 3000000000000},
        {"10k", false, false, 0},
        {"+", false, false, 0},
        {"+k", false, false, 0},
        {"+10kb", false, false, 0},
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
              "    locations: ['" +
                  tree.path("data") +
                  "']\n"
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
    // Made on first use and seeded with the sample settings, which the
    // build tree holds as an install does (build/share).
    const Outcome first = find(tree, {"--user", "--list-tabs"}, user);
    EXPECT_EQ(first.status, 0) << first.err;
    EXPECT_TRUE(tree.exists(userFolder));
    EXPECT_TRUE(tree.exists(userFolder + "/sample-settings.yaml"));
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
        // A word that holds a line break or a tab is shown escaped: the error stays one line.
        {{"--col\nr"}, "unknown option --col\\nr ("},
        {{"--a\tb=1"}, "unknown option --a\\tb ("},
        {{"--format", "x\ny"}, "unknown format \"x\\ny\""},
        {{"--color=a\rb"}, "unknown color \"a\\rb\""},
        {{"--max-results", "1\n"}, "--max-results needs a whole number above 0, not \"1\\n\"\n"},
        {{"--size", "+1\nk"}, "cannot read \"+1\\nk\" as a size"},
        {{"--changed-within=1\td"}, "cannot read \"1\\td\" as a date"},
        // Short options of other finders are no query words: each is named.
        {{"-c"}, "unknown option -c (a query word that begins with \"-\" goes after --)"},
        {{"report", "-i"}, "unknown option -i"},
        {{"-l", "1"}, "unknown option -l"},
        {{"-e", "txt"}, "unknown option -e"},
        {{"-S"}, "unknown option -S"},
        {{"-V"}, "unknown option -V"},
        {{"-2019"}, "unknown option -2019"},
        {{"-0x"}, "unknown option -0x"},
        {{"--verbose=2"}, "option --verbose takes no value"},
    };
    for (const auto& c : cases) {
        const Outcome run = find(tree, c.args);
        EXPECT_EQ(run.status, 2) << ::testing::PrintToString(c.args);
        EXPECT_NE(run.err.find("trovix-find: " + c.errPart), std::string::npos) << run.err;
        EXPECT_NE(run.err.find("usage: trovix-find"), std::string::npos) << run.err;
        EXPECT_EQ(run.out, "") << ::testing::PrintToString(c.args);
    }
    EXPECT_EQ(find(tree, {"-h"}).out, find(tree, {"--help"}).out);
    // After "--" such a word is searched.
    EXPECT_EQ(find(tree, {"--", "-2019"}).status, 1);
}

// ---- What others do to trovix's files ----------------------------------------

std::filesystem::path theSnapshot(const test::TempTree& tree) {
    for (const auto& e : std::filesystem::directory_iterator(tree.cacheHome() / "trovix"))
        if (e.path().extension() == ".snapshot") return e.path();
    return {};
}

#ifndef _WIN32
mode_t modeOf(const std::filesystem::path& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}
#endif

// A link put in a snapshot's place (the name can be foretold) leads nowhere:
// the link is replaced by the snapshot, what it led to stays as it was, and
// the folder of the snapshots is the user's alone.
TEST_F(TrovixFind, ALinkInTheSnapshotsPlaceIsNeverWrittenThrough) {
    if (kWindows) GTEST_SKIP() << "links are made by the POSIX test";
#ifndef _WIN32
    ASSERT_EQ(find(tree, {"--count"}).status, 0);
    const std::filesystem::path snapshot = theSnapshot(tree);
    ASSERT_FALSE(snapshot.empty());
    EXPECT_EQ(modeOf(tree.cacheHome() / "trovix"), 0700u);
    EXPECT_EQ(modeOf(snapshot), 0600u);

    const std::filesystem::path victim = tree.file("victim.txt", "precious");
    std::filesystem::remove(snapshot);
    std::filesystem::create_symlink(victim, snapshot);
    const Outcome run = find(tree, {"--count"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "4\n");
    EXPECT_EQ(tree.read("victim.txt"), "precious");
    EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(snapshot)));
    EXPECT_EQ(modeOf(snapshot), 0600u);
    EXPECT_EQ(find(tree, {"--count"}).out, "4\n");  // from the snapshot that replaced the link
#endif
}

// The folder of the snapshots: an existing one of the user's that others may
// enter is narrowed to the user's alone; one of another user is not used, and
// says so once; a link in its place is not followed.
TEST_F(TrovixFind, TheSnapshotFolderIsTheUsersAlone) {
    if (kWindows) GTEST_SKIP() << "POSIX rights and owners";
#ifndef _WIN32
    const std::filesystem::path folder = tree.cacheHome() / "trovix";
    std::filesystem::create_directories(folder);
    std::filesystem::permissions(folder, std::filesystem::perms::all);
    ASSERT_EQ(find(tree, {"--count"}).status, 0);
    EXPECT_EQ(modeOf(folder), 0700u);
    EXPECT_FALSE(theSnapshot(tree).empty());

    // A link in the folder's place, to a folder that another could have made.
    std::filesystem::remove_all(folder);
    const std::filesystem::path elsewhere = tree.folder("elsewhere");
    std::filesystem::create_directory_symlink(elsewhere, folder);
    Outcome run = find(tree, {"--count"});
    EXPECT_EQ(run.out, "4\n");
    EXPECT_NE(run.err.find("snapshots are off: cannot use " + folder.string() + ": it is a symbolic link"),
              std::string::npos)
        << run.err;
    EXPECT_TRUE(std::filesystem::is_empty(elsewhere));
    std::filesystem::remove(folder);

    if (::geteuid() != 0) GTEST_SKIP() << "a folder of another user is made by root";
    std::filesystem::create_directories(folder);
    ASSERT_EQ(::chown(folder.c_str(), 65534, 65534), 0);
    run = find(tree, {"--count"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "4\n");
    EXPECT_NE(run.err.find("snapshots are off: cannot use " + folder.string() + ": it belongs to another user"),
              std::string::npos)
        << run.err;
    EXPECT_TRUE(std::filesystem::is_empty(folder));
#endif
}

// A snapshot cut short by another process while trovix-find has it mapped
// and its output waits for a slow reader: the output goes on whole.
TEST_F(TrovixFind, ASnapshotCutShortWhileItsOutputWaitsIsNoCrash) {
    if (kWindows) GTEST_SKIP() << "Windows reads the snapshot into memory of its own";
#ifndef _WIN32
    // A cache file of many entries (no files behind them), then its snapshot.
    std::string json = "[";
    constexpr int kEntries = 40000;
    for (int i = 0; i < kEntries; ++i) {
        json += i > 0 ? "," : "";
        json += R"({"filename":"entry number )" + std::to_string(i) +
                R"(.txt","path":"/some/rather/long/folder/path/for/the/output","size":"1","datetime":"2024-01-01"})";
    }
    tree.file("Docs.json", json + "]");
    ASSERT_EQ(find(tree, {"--count"}).out, std::to_string(kEntries) + "\n");
    const std::filesystem::path snapshot = theSnapshot(tree);
    ASSERT_FALSE(snapshot.empty());
    const std::string whole = find(tree, {}).out;
    ASSERT_GT(whole.size(), std::size_t{2} << 20);  // more than one chunk of output

    int out[2];
    ASSERT_EQ(::pipe(out), 0);
    const pid_t child = ::fork();
    if (child == 0) {
        ::dup2(out[1], 1);
        ::close(out[0]);
        ::close(out[1]);
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, 2);
        const std::string program = trovixFindProgram().string();
        ::execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(out[1]);
    // The first byte: the search is done and the output blocks on the pipe.
    std::string got(1, '\0');
    ASSERT_EQ(::read(out[0], got.data(), 1), 1);
    // What a backup restore or a cleaner does: the file cut short in place.
    ASSERT_EQ(::truncate(snapshot.c_str(), 1000), 0);
    char buffer[65536];
    for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) > 0;) got.append(buffer, static_cast<std::size_t>(n));
    ::close(out[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(got, whole);
#endif
}

// A refresh that cannot write its cache file (a full disk) keeps the earlier
// one and its snapshot, answers from its scan, says so and ends with 2; the
// next run answers from the earlier file instead of scanning.
TEST_F(TrovixFind, ARefreshOnAFullDiskKeepsTheEarlierCacheFile) {
    test::SmallDisk disk(tree.root() / "disk", 64 * 1024);
    if (!disk.mounted()) GTEST_SKIP() << disk.whyNot();
    tree.file("disk/settings.yaml", tree.read("settings.yaml"));
    const test::ProcessSetup onDisk{disk.folder(), {}};
    ASSERT_EQ(find(tree, {"--count"}, onDisk).out, "4\n");
    const std::string before = tree.read("disk/Docs.json");
    const std::filesystem::path snapshot = theSnapshot(tree);

    disk.fill();
    tree.file("data/later.txt", "l");
    const Outcome refreshed = find(tree, {"--refresh", "--count"}, onDisk);
    EXPECT_EQ(refreshed.status, 2);
    EXPECT_EQ(refreshed.out, "5\n");  // the new scan's answer
    EXPECT_NE(refreshed.err.find("trovix-find: cannot write"), std::string::npos) << refreshed.err;
    EXPECT_NE(refreshed.err.find("No space left on device; the earlier cache file stays"), std::string::npos)
        << refreshed.err;
    EXPECT_EQ(tree.read("disk/Docs.json"), before);
    EXPECT_TRUE(std::filesystem::exists(snapshot));

    disk.empty();
    const Outcome next = find(tree, {"--verbose", "--count"}, onDisk);
    EXPECT_EQ(next.out, "4\n");
    EXPECT_NE(next.err.find("found json file of data to use for Docs"), std::string::npos) << next.err;
    EXPECT_EQ(next.err.find("need to read hard-drives"), std::string::npos) << next.err;
    EXPECT_EQ(find(tree, {"--refresh", "--count"}, onDisk).status, 0);
    EXPECT_NE(tree.read("disk/Docs.json").find("later.txt"), std::string::npos);
}

// ---- Catalogs: the index made on the file server, read on a desktop ------

// A file server's folder, whose trovix-find --update makes the catalog of
// its projects, and a desktop's folder, whose tabs read that catalog with a
// map: to a mount, a Windows share, a Windows drive.
class TrovixFindCatalog : public ::testing::Test {
protected:
    void SetUp() override {
        tree.file("data/projects/plan.txt", "p");
        tree.file("data/projects/a/deep.md", "d");
        tree.file("data/projects/a/notes.txt", "n");
        tree.file("server/settings.yaml", test::settingsYaml({{"Projects", {}, {tree.path("data/projects")}}}));
        tree.file("desk/settings.yaml",
                  "tabs:\n"
                  "  Projects on nas:\n"
                  "    catalog: '" +
                      tree.path("server/Projects.json") +
                      "'\n"
                      "    map:\n"
                      "      '" +
                      tree.path("data/projects") +
                      "': '/mnt/nas/projects'\n"
                      "  Share:\n"
                      "    suffixes: [txt]\n"
                      "    catalog: '../server/Projects.json'\n"
                      "    map:\n"
                      "      '" +
                      tree.path("data") +
                      "': '\\\\nas\\share'\n"
                      "  Drive:\n"
                      "    catalog: '../server/Projects.json'\n"
                      "    map:\n"
                      "      '" +
                      tree.path("data/projects") + "': 'Z:/projects'\n");
    }
    // What there is to see of a folder: each file's name, content and time.
    [[nodiscard]] std::vector<std::string> folder(const std::string& name) const {
        std::vector<std::string> out;
        for (const auto& file : test::filesIn(tree.root() / name))
            out.push_back(file + "=" + tree.read(name + "/" + file) + "@" +
                          std::to_string(fs::last_write_time(tree.root() / name / file).time_since_epoch().count()));
        return out;
    }
    Outcome update() { return find(tree, {"--dir", "server", "--tab", "Projects", "--update", "--count"}); }

    test::TempTree tree;
};

TEST_F(TrovixFindCatalog, MadeOnTheServerReadOnTheDesktopWithItsPathsMapped) {
    // The server's cron job: nothing on standard error, exit 0.
    const Outcome made = update();
    EXPECT_EQ(made.status, 0) << made.err;
    EXPECT_EQ(made.err, "");
    EXPECT_EQ(made.out, "4\n");
    EXPECT_EQ(test::filesIn(tree.root() / "server"),
              (std::set<std::string>{"Projects.json", "Projects.json.origin", "settings.yaml"}));

    const Outcome listed = find(tree, {"--dir", "desk"});
    EXPECT_EQ(listed.status, 0) << listed.err;
    EXPECT_EQ(listed.err, "");
    EXPECT_EQ(listed.out,
              "/mnt/nas/projects\n/mnt/nas/projects/plan.txt\n/mnt/nas/projects/a/deep.md\n"
              "/mnt/nas/projects/a/notes.txt\n");
    EXPECT_EQ(
        find(tree, {"--dir", "desk", "--format", "tsv", "deep"}).out.rfind("deep.md\t/mnt/nas/projects/a\t1\t", 0), 0u);
    // The query reads the mapped paths: "nas" is in them, the server's are not.
    EXPECT_EQ(find(tree, {"--dir", "desk", "--count", "nas", "projects", "a"}).out, "2\n");
    EXPECT_EQ(find(tree, {"--dir", "desk", "--count", "data"}).status, 1);

    // -x gets the mapped paths, in every form of this side.
    const std::filesystem::path program = probeProgram();
    const test::ProcessSetup onPath{{}, {{"PATH", textOfPath(program.parent_path())}}};
    const std::string probe = textOfPath(program.stem());
    struct Case {
        std::vector<std::string> args;
        std::string out;
    };
    const Case cases[] = {
        {{"--dir", "desk", "notes", "-x", probe}, "</mnt/nas/projects/a/notes.txt>\n"},
        {{"--dir", "desk", "notes", "-x", probe, "{//}", "{/}"}, "</mnt/nas/projects/a><notes.txt>\n"},
        // The tab's suffixes filter the catalog's entries: no deep.md.
        {{"--dir", "desk", "--tab", "Share", "-X", probe},
         "<\\\\nas\\share\\projects><\\\\nas\\share\\projects\\plan.txt><\\\\nas\\share\\projects\\a\\notes.txt>\n"},
        {{"--dir", "desk", "--tab", "Drive", "deep", "-x", probe}, "<Z:/projects/a/deep.md>\n"},
    };
    for (const auto& c : cases) {
        const Outcome run = find(tree, c.args, onPath);
        EXPECT_EQ(run.out, c.out) << ::testing::PrintToString(c.args) << run.err;
        EXPECT_EQ(run.status, 0) << ::testing::PrintToString(c.args) << run.err;
    }
    const std::string json = find(tree, {"--dir", "desk", "--list-tabs", "--format", "json"}).out;
    EXPECT_NE(json.find("\"catalog\":\"../server/Projects.json\",\"map\":{"), std::string::npos) << json;
}

TEST_F(TrovixFindCatalog, RefreshAndUpdateReadTheCatalogAgainAndWriteNothing) {
    ASSERT_EQ(update().status, 0);
    ASSERT_EQ(find(tree, {"--dir", "desk", "--count"}).out, "4\n");
    const auto server = folder("server");
    const auto desk = folder("desk");
    for (const auto& option : {"--refresh", "--update"}) {
        const Outcome run = find(tree, {"--dir", "desk", "--verbose", option, "--count"});
        EXPECT_EQ(run.status, 0) << option << run.err;
        EXPECT_EQ(run.out, "4\n") << option;
        EXPECT_NE(run.err.find("read the catalog " + tree.path("server/Projects.json")), std::string::npos) << run.err;
        EXPECT_EQ(run.err.find("hard-drives"), std::string::npos) << run.err;  // never scanned
        EXPECT_EQ(folder("server"), server) << option;
        EXPECT_EQ(folder("desk"), desk) << option;  // no cache file, no note here either
    }

    // The server's next run replaces the catalog; the desktop reads the new one.
    tree.file("data/projects/later.txt", "l");
    std::filesystem::remove(tree.root() / "data/projects/plan.txt");
    ASSERT_EQ(update().status, 0);
    EXPECT_EQ(find(tree, {"--dir", "desk", "later", "plan"}).out, "");
    EXPECT_EQ(find(tree, {"--dir", "desk", "later"}).out, "/mnt/nas/projects/later.txt\n");
}

TEST_F(TrovixFindCatalog, ACatalogThatCannotBeReadIsAnErrorAndNothingIsWritten) {
    struct Case {
        const char* name;
        std::function<void()> make;
        const char* errPart;
    };
    const Case cases[] = {
        {"missing", [] {}, "cannot read"},
        {"a folder", [&] { tree.folder("server/Projects.json"); }, "it is a folder"},
        {"a login page", [&] { tree.file("server/Projects.json", "<html>log in first</html>"); }, "not valid JSON"},
    };
    for (const auto& c : cases) {
        std::error_code ec;
        std::filesystem::remove_all(tree.root() / "server/Projects.json", ec);
        c.make();
        const auto server = folder("server");
        const Outcome run = find(tree, {"--dir", "desk", "plan"});
        EXPECT_EQ(run.status, 2) << c.name;
        EXPECT_EQ(run.out, "") << c.name;
        EXPECT_NE(run.err.find("trovix-find: cannot use the catalog of Projects on nas: "), std::string::npos)
            << c.name << run.err;
        EXPECT_NE(run.err.find(c.errPart), std::string::npos) << c.name << run.err;
        EXPECT_EQ(folder("server"), server) << c.name;
        EXPECT_EQ(test::filesIn(tree.root() / "desk"), std::set<std::string>{"settings.yaml"}) << c.name;
        EXPECT_FALSE(std::filesystem::exists(tree.cacheHome() / "trovix") &&
                     !test::filesIn(tree.cacheHome() / "trovix").empty())
            << c.name;
    }
}

TEST_F(TrovixFindCatalog, AnUpdateWhoseCacheFileCannotBeWrittenFails) {
    // A folder in the cache file's place: the write fails on every system, for root too.
    tree.folder("server/Projects.json");
    const Outcome run = update();
    EXPECT_EQ(run.status, 2) << run.out;
    EXPECT_NE(run.err.find("trovix-find: "), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("Projects.json"), std::string::npos) << run.err;
    EXPECT_FALSE(tree.exists("server/Projects.json.origin"));
}

}  // namespace
}  // namespace trovix::cli
