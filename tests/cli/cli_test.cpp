// trovix-find, run as a program on a small tree and settings file.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#endif

#include "findoptions.h"
#include "runprogram.h"
#include "settingsfixture.h"
#include "temptree.h"
#include "textout.h"
#include "util/version.h"

namespace trovix::cli {
namespace {

struct Outcome {
    int status = -1;
    std::string out, err;
};

std::filesystem::path findProgram() {
#ifdef _WIN32
    return test::besideThisProgram("trovix-find.exe");
#else
    return TROVIX_FIND_EXE;
#endif
}

// Runs trovix-find in the tree's folder with args, each handed over as it is.
Outcome find(test::TempTree& tree, const std::vector<std::string>& args) {
    const test::ProcessRun ran = test::runProgram(findProgram(), args, tree.root() / ".out", tree.root() / ".err");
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

}  // namespace
}  // namespace trovix::cli
