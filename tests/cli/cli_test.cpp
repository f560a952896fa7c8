// trovix-find, run as a program on a small tree and settings file.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <climits>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "deepchain.h"
#include "file_index/cache.h"
#include "findoptions.h"
#include "settingsfixture.h"
#include "temptree.h"
#include "util/text.h"
#include "util/version.h"

namespace trovix::cli {
namespace {

namespace fs = std::filesystem;

struct Outcome {
    int status = -1;
    std::string out, err;
};

std::string shellQuote(const std::string& s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// Runs trovix-find in the tree's folder with args.
Outcome find(test::TempTree& tree, const std::vector<std::string>& args) {
    std::string command = shellQuote(TROVIX_FIND_EXE);
    for (const auto& a : args) command += " " + shellQuote(a);
    command += " >" + shellQuote(tree.path(".out")) + " 2>" + shellQuote(tree.path(".err")) + " </dev/null";
    const int raw = std::system(command.c_str());
    Outcome run;
    run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    run.out = tree.read(".out");
    run.err = tree.read(".err");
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

// Names that are not UTF-8 (Latin-1): path and tsv output carry the real
// bytes (for xargs and friends), JSON stays valid with U+FFFD and carries the
// real bytes beside; all of it the same from a scan and from the cache file.
TEST_F(TrovixFind, NamesThatAreNotUtf8ComeOutWithTheirRealBytes) {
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

TEST(EscapeForOneLine, Table) {
    struct Case {
        std::string in, out;
    };
    const Case cases[] = {{"plain", "plain"}, {"a\nb", "a\\nb"}, {"a\tb", "a\\tb"}, {"c:\\x", "c:\\\\x"}, {"\r", "\\r"}};
    for (const auto& c : cases) {
        std::string out;
        appendEscaped(out, c.in);
        EXPECT_EQ(out, c.out) << c.in;
    }
}

}  // namespace
}  // namespace trovix::cli
