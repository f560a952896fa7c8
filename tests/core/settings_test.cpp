/*
 * Exercises the settings store end to end: a test puts YAML text into a temporary folder, the
 * first get() after a reset() reads it, and the assertions look at the tabs, the global ignore
 * list, the console lines and the files a save leaves behind. The store is one object shared by
 * the whole process, so the fixture resets it around each test, and a test must write its files
 * before it first touches the store. A read that fails still gives a usable store, with the
 * message as the name of a last tab. Saving takes that store back to disk in one fixed layout, and
 * many tests then read it again to prove that nothing changed its meaning. The remaining tests
 * cover backups of unreadable files, pending text edits, lookups by name and the ignore rule.
 */
#include "settings/settings.h"

#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif
#include <yaml-cpp/yaml.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <thread>

#include "links.h"
#include "settings/yamlscalar.h"
#include "temptree.h"
#include "unreadable.h"
#include "util/text.h"

namespace fs = std::filesystem;

namespace trovix {
namespace {

using Texts = std::vector<std::string>;

// The exact bytes a save writes for a store that found no files. A key that opens a nested block
// is followed by a space before the line break ("tabs: "), while an empty list stays on the key's
// line as []. Several tests compare against this text byte for byte, so a change of the writer's
// layout has to be made here too.
const char* const kPlaceholderFile =
    "author: 'Velmora'\n"
    "tabs: \n"
    "  Place holder only: \n"
    "    suffixes: \n"
    "      - 'doc'\n"
    "      - 'txt'\n"
    "    locations: \n"
    "      - 'c:/replace_this_with_a_real_folder'\n"
    "\n"
    "ignore: []\n";

// Each case in a fresh temporary folder with a fresh store.
class Settings : public ::testing::Test {
protected:
    // The members below are built before this body runs, so the reset happens with the temporary
    // folder already in place. The reset itself reads nothing, which lets a test lay out its files
    // first and trigger the read with its first store().
    Settings() { SettingsYaml::reset(); }
    // Runs before the members are destroyed, so the store is dropped while the folder still exists
    // and the next test cannot see these tabs.
    ~Settings() override { SettingsYaml::reset(); }

    static SettingsYaml& store() { return SettingsYaml::get(); }

    // Reads the folder's settings anew.
    static SettingsYaml& reread() {
        // Without the reset, get() would hand back the store already in memory and a test would
        // compare the saved state with itself instead of with the file.
        SettingsYaml::reset();
        return SettingsYaml::get();
    }

    // Gives the tab names in store order with duplicates kept, so one comparison checks number,
    // order and spelling. After a reset it is also the call that starts the read. A failed read
    // shows up here as one extra name.
    static Texts names() {
        Texts out;
        for (const auto& tab : store().tabs) out.push_back(tab->name);
        return out;
    }

    // Looks at the top level of the folder for .tmp files. A save is expected to leave none
    // behind, whether it succeeded, failed or ran next to other saves.
    [[nodiscard]] std::vector<fs::path> leftovers() const {
        std::vector<fs::path> out;
        for (const auto& entry : fs::directory_iterator(tree.root()))
            if (entry.path().extension() == ".tmp") out.push_back(entry.path());
        return out;
    }

    // Declared before the console capture, so it is built first and destroyed last.
    test::TempTree tree;
    test::ConsoleCapture console;
};

// ---- Reading: fallbacks ---------------------------------------------------

TEST_F(Settings, WithoutFilesTheStoreHoldsThePlaceholderTab) {
    // ASSERT rather than EXPECT, because front() on an empty vector is undefined and the test has
    // to stop here if the count is wrong.
    ASSERT_EQ(store().tabs.size(), 1u);
    const auto& tab = *store().tabs.front();
    EXPECT_EQ(tab.name, "Place holder only");
    EXPECT_EQ(tab.suffixes, (Texts{"doc", "txt"}));
    EXPECT_EQ(tab.locations, Texts{"c:/replace_this_with_a_real_folder"});
    EXPECT_TRUE(store().ignore.empty());
    EXPECT_FALSE(store().restartNeeded);
}

// The sample serves as input and is never the target of a save. The store loaded from it goes to
// settings.yaml, and since no settings file was there to replace, no backup appears.
TEST_F(Settings, TheSampleIsReadWhenThereIsNoSettingsFileAndStaysUnchanged) {
    const std::string sample =
        "tabs:\n  Sample:\n    suffixes: [md]\n    locations: [/usr/share/doc]\nignore: [' x ']\n";
    tree.file("sample-settings.yaml", sample);
    EXPECT_EQ(names(), Texts{"Sample"});
    // Entries of the global ignore list lose their surrounding blanks on reading, so ' x ' arrives
    // as "x".
    EXPECT_EQ(store().ignore, Texts{"x"});

    ASSERT_TRUE(store().save(false).ok());
    EXPECT_EQ(tree.read("sample-settings.yaml"), sample);
    EXPECT_TRUE(tree.exists("settings.yaml"));
    EXPECT_FALSE(tree.exists("settings.yaml.bak"));
    EXPECT_EQ(reread().tabs.front()->locations, Texts{"/usr/share/doc"});
}

TEST_F(Settings, TheSettingsFileWinsOverTheSampleEvenWhenItFails) {
    tree.file("sample-settings.yaml", "tabs:\n  Sample:\n    suffixes: []\n    locations: []\n");
    tree.file("settings.yaml", "tabs:\n  Mine:\n    suffixes: []\n    locations: []\n");
    EXPECT_EQ(names(), Texts{"Mine"});

    // An empty file still counts as present. The store reports it as a failure that names
    // settings.yaml and does not fall back to the sample, which would hide the user's broken file
    // behind foreign tabs.
    tree.file("settings.yaml", "");
    EXPECT_EQ(reread().tabs.size(), 1u);
    EXPECT_NE(names().front(), "Sample");
    EXPECT_NE(names().front().find("settings.yaml"), std::string::npos) << names().front();
}

// ---- Reading: the kinds of values -----------------------------------------

TEST_F(Settings, ListElementsTakeTheirTextForm) {
    // Suffixes are compared here as text, whatever kind YAML would give the value: 007 and 1.50
    // keep their digits, the spellings of null and the empty element all become "null", and
    // quoting makes no difference. Suffixes are lower-cased as well, so 0x1F gives "0x1f", On
    // gives "on" and TXT gives "txt".
    tree.file("settings.yaml",
              "tabs:\n"
              "  T:\n"
              "    suffixes: [7, 007, 1.50, 0x1F, .inf, true, True, FALSE, ~, null, , yes, no, On, 'TRUE', \"7\", "
              "!!str 8, TXT]\n"
              "    locations:\n"
              "      - C:\\Data\n"
              "      -\n"
              "      - ' padded '\n"
              "    ignore: [1e3, false]\n");
    ASSERT_EQ(names(), Texts{"T"});
    const auto& tab = *store().tabs.front();
    EXPECT_EQ(tab.suffixes, (Texts{"7", "007", "1.50", "0x1f", ".inf", "true", "true", "false", "null", "null", "null",
                                   "yes", "no", "on", "true", "7", "8", "txt"}));
    // Locations keep their case and their blanks, unlike suffixes and global ignore entries,
    // because both can be part of a real path. The empty element still turns into "null".
    EXPECT_EQ(tab.locations, (Texts{"C:\\Data", "null", " padded "}));
    EXPECT_EQ(tab.ignore, (Texts{"1e3", "false"}));
}

// Every escape of a double-quoted scalar gives UTF-8, the two that stand for
// a character below U+0100 (\N, \_) as well as the others.
TEST_F(Settings, EscapesOfDoubleQuotedScalarsGiveUtf8) {
    tree.file("settings.yaml",
              "tabs:\n"
              "  \"next\\Nline\":\n"
              "    suffixes: [\"a\\_b\", \"\\x85\", \"\\u00e9\\L\"]\n"
              "    locations: [\"/srv/\\P\"]\n"
              "    child folders: \"\\_no\"\n"
              "ignore: [\"\\N\"]\n");
    // A failed read would add a second tab, so this single name also shows that the escaped value
    // of "child folders" was accepted.
    ASSERT_EQ(names(), Texts{"next\u0085line"});
    const auto& tab = *store().tabs.front();
    // The \x85 escape names the character U+0085, not a raw byte 0x85, so the result holds the two
    // bytes C2 85. A lone 85 would not be valid UTF-8.
    EXPECT_EQ(tab.suffixes, (Texts{"a\u00a0b", "\u0085", "\u00e9\u2028"}));
    EXPECT_EQ(tab.locations, Texts{"/srv/\u2029"});
    EXPECT_EQ(store().ignore, Texts{"\u0085"});
    // What was read is written and read back the same.
    ASSERT_TRUE(store().save(false).ok());
    EXPECT_EQ(reread().tabs.front()->suffixes, (Texts{"a\u00a0b", "\u0085", "\u00e9\u2028"}));
    EXPECT_EQ(store().ignore, Texts{"\u0085"});
}

TEST_F(Settings, PlainScalarsResolveByTheCoreSchema) {
    struct Case {
        const char* value;
        ScalarKind kind;
    };
    // Only the listed spellings of null and the booleans count, so "NULL" is empty but "nULL" is
    // text, and yes, no, on and off are text. Numbers must match from end to end: "0o17" is one,
    // while "0o18" has a digit that is not octal, "0x" and "." have no digits, "1e" lacks its
    // exponent and "2024 " has a trailing blank.
    const Case cases[] = {
        {"", ScalarKind::Empty},        {"~", ScalarKind::Empty},        {"null", ScalarKind::Empty},
        {"Null", ScalarKind::Empty},    {"NULL", ScalarKind::Empty},     {"nULL", ScalarKind::Text},
        {"true", ScalarKind::Boolean},  {"True", ScalarKind::Boolean},   {"TRUE", ScalarKind::Boolean},
        {"false", ScalarKind::Boolean}, {"False", ScalarKind::Boolean},  {"FALSE", ScalarKind::Boolean},
        {"tRUE", ScalarKind::Text},     {"yes", ScalarKind::Text},       {"no", ScalarKind::Text},
        {"on", ScalarKind::Text},       {"off", ScalarKind::Text},       {"y", ScalarKind::Text},
        {"2024", ScalarKind::Number},   {"-7", ScalarKind::Number},      {"+007", ScalarKind::Number},
        {"0o17", ScalarKind::Number},   {"0o18", ScalarKind::Text},      {"0x1F", ScalarKind::Number},
        {"0x", ScalarKind::Text},       {"0X1F", ScalarKind::Text},      {"1.5", ScalarKind::Number},
        {"1.", ScalarKind::Number},     {".5", ScalarKind::Number},      {".", ScalarKind::Text},
        {"1e3", ScalarKind::Number},    {"-1.5E-3", ScalarKind::Number}, {"1e", ScalarKind::Text},
        {".inf", ScalarKind::Number},   {"-.Inf", ScalarKind::Number},   {"+.INF", ScalarKind::Number},
        {".nan", ScalarKind::Number},   {".NaN", ScalarKind::Number},    {"-.nan", ScalarKind::Text},
        {"1_000", ScalarKind::Text},    {"1.2.3", ScalarKind::Text},     {"12:30", ScalarKind::Text},
        {"+", ScalarKind::Text},        {"Docs 2024", ScalarKind::Text}, {"2024 ", ScalarKind::Text},
    };
    // The value is printed between quotes so that the empty string and a trailing blank can be
    // seen in a failure message.
    for (const auto& c : cases) EXPECT_EQ(resolvePlainScalar(c.value), c.kind) << '"' << c.value << '"';
}

TEST_F(Settings, ChildFoldersAndTabNamesByTheCoreSchema) {
    struct Case {
        const char* name;  // as written in the file
        const char* childFolders;
        std::string readName;  // empty: the read fails at this tab
        // Not looked at when readName is empty, since the failure tab then stands where this tab
        // would have been.
        bool childFoldersOn;
    };
    // The texts no, No and none switch child folders off; other texts such as "off" or the quoted
    // 'false' leave them on, and so do ~ and an empty value. A plain false, a number or a list is
    // refused. Tab names follow the same split: the quoted '2024' is a name, the plain 2024 is a
    // number and fails, and plain yes is text and passes.
    const Case cases[] = {
        {"Docs", "no", "Docs", false},     {"Docs", "No", "Docs", false}, {"Docs", "none", "Docs", false},
        {"Docs", "yes", "Docs", true},     {"Docs", "off", "Docs", true}, {"Docs", "'false'", "Docs", true},
        {"Docs", "~", "Docs", true},       {"Docs", "", "Docs", true},    {"Docs", "false", "", true},
        {"Docs", "7", "", true},           {"Docs", "[no]", "", true},    {"'2024'", "no", "2024", false},
        {"\"true\"", "no", "true", false}, {"yes", "no", "yes", false},   {"2024", "no", "", true},
        {"true", "no", "", true},          {"~", "no", "", true},         {"1.5", "no", "", true},
    };
    for (const auto& c : cases) {
        // The case under test is always the second tab. The first one is well formed, so it must
        // survive even when the second fails.
        tree.file("settings.yaml", std::string("tabs:\n  First:\n    suffixes: []\n    locations: []\n  ") + c.name +
                                       ":\n    suffixes: []\n    locations: []\n    child folders: " + c.childFolders +
                                       "\n");
        const std::string label = std::string(c.name) + " / " + c.childFolders;
        auto& s = reread();
        // Two tabs are expected in both outcomes: First plus the tab that was read, or First plus
        // the failure tab.
        ASSERT_EQ(s.tabs.size(), 2u) << label;
        EXPECT_EQ(s.tabs[0]->name, "First") << label;
        if (c.readName.empty()) {
            // The message is carried by the tab's name, which is how a user gets to see it.
            EXPECT_NE(s.tabs[1]->name.find("settings.yaml: error at line "), std::string::npos) << label;
            EXPECT_TRUE(s.tabs[1]->suffixes.empty() && s.tabs[1]->locations.empty()) << label;
        } else {
            EXPECT_EQ(s.tabs[1]->name, c.readName) << label;
            EXPECT_EQ(s.tabs[1]->childFolders, c.childFoldersOn) << label;
        }
    }
}

// ---- Reading: failures ----------------------------------------------------

TEST_F(Settings, EachFailureBecomesALastTabAndKeepsWhatWasReadBefore) {
    // Two well-formed blocks for building inputs. A usually stands before the faulty part and must
    // be kept; C often stands after it and shows whether reading went on.
    const std::string tabA = "  A:\n    suffixes: [txt]\n    locations: [/a]\n";
    const std::string tabC = "  C:\n    suffixes: []\n    locations: [/c]\n";
    // tabsBefore lists the good tabs expected in front of the failure tab, failureHolds is a part
    // of the message, and ignore is the global list as far as it was read.
    struct Case {
        std::string content;
        Texts tabsBefore;
        std::string failureHolds;
        Texts ignore;
    };
    const Case cases[] = {
        {"", {}, "empty", {}},
        {"# only a comment\n", {}, "empty", {}},
        {"tabs: [a\n", {}, "error at line 2", {}},
        {"tabs:\n  A:\n    suffixes: [txt]\n   locations: x\n", {}, "error at line", {}},
        {"- tabs\n", {}, "mapping", {}},
        {"just text\n", {}, "mapping", {}},
        {"author: me\n", {}, "\"tabs\" is missing", {}},
        {"Tabs:\n" + tabA, {}, "\"tabs\" is missing", {}},
        {"tabs: [A, B]\n", {}, "\"tabs\" must be a mapping", {}},
        {"tabs:\n", {}, "\"tabs\" must be a mapping", {}},
        {"tabs:\n" + tabA + "  B:\n    suffixes: [txt]\n" + tabC + "ignore: [x]\n",
         {"A"},
         "\"locations\" of the tab \"B\"",
         {}},
        {"tabs:\n" + tabA + "  B:\n    suffixes:\n    locations: []\n",
         {"A"},
         "\"suffixes\" of the tab \"B\" must be a list",
         {}},
        {"tabs:\n" + tabA + "  B:\n    suffixes: txt\n    locations: []\n", {"A"}, "\"suffixes\" of the tab \"B\"", {}},
        {"tabs:\n" + tabA + "  B:\n    suffixes: []\n    locations: {x: 1}\n", {"A"}, "\"locations\"", {}},
        {"tabs:\n" + tabA + "  B:\n    suffixes: []\n    locations: []\n    ignore: tmp\n",
         {"A"},
         "\"ignore\" of the tab \"B\"",
         {}},
        {"tabs:\n" + tabA + "  B:\n    suffixes: [[a]]\n    locations: []\n", {"A"}, "single value", {}},
        {"tabs:\n" + tabA + "  B:\n", {"A"}, "the tab \"B\" must be a mapping", {}},
        {"tabs:\n" + tabA + "  B: [txt]\n", {"A"}, "the tab \"B\" must be a mapping", {}},
        {"tabs:\n" + tabA + "  2024:\n    suffixes: []\n    locations: []\n", {"A"}, "like '2024'", {}},
        {"tabs:\n" + tabA + "  ? [a]\n  : {suffixes: [], locations: []}\n", {"A"}, "tab name must be a text", {}},
        {"tabs:\n" + tabA + "  B:\n    catalog: [a, b]\n", {"A"}, "\"catalog\" of the tab \"B\"", {}},
        {"tabs:\n" + tabA + "  B:\n    catalog: /c.json\n    map: [/srv, /mnt]\n",
         {"A"},
         "\"map\" of the tab \"B\"",
         {}},
        {"tabs:\n" + tabA + "  B:\n    catalog: /c.json\n    map:\n      /srv: [/mnt]\n",
         {"A"},
         "an entry of \"map\" of the tab \"B\"",
         {}},
        {"tabs:\n" + tabA + "  B:\n    catalog: /c.json\n    map:\n      /srv: ''\n", {"A"}, "like /srv/projects", {}},
        {"tabs:\n" + tabA + "  B:\n    suffixes: []\n    locations: []\n    recheck: 15\n", {"A"}, "'15 min'", {}},
        {"tabs:\n" + tabA + "  B:\n    catalog: /c.json\n    recheck: soon\n",
         {"A"},
         "\"recheck\" of the tab \"B\"",
         {}},
        {"tabs:\n" + tabA + "  B:\n    catalog: ''\n    suffixes: []\n", {"A"}, "\"locations\" of the tab \"B\"", {}},
        {"tabs:\n" + tabA + "ignore: txt\n", {"A"}, "global \"ignore\" must be a list", {}},
        {"tabs:\n" + tabA + tabC + "ignore:\n  - ' .git '\n  - tmp\n  - 7\n  - bak\n",
         {"A", "C"},
         "like '7'",
         {".git", "tmp"}},
        {"tabs:\n" + tabA + "ignore:\n  - a\n  -\n", {"A"}, "global \"ignore\" list", {"a"}},
        {"tabs:\n" + tabA + "ignore: [true]\n", {"A"}, "global \"ignore\"", {}},
        {"tabs:\n" + tabA + "---\ntabs:\n" + tabC, {}, "more than one YAML document", {}},
        // A token that no document takes: read at once, not a parse that never ends.
        {",", {}, "error at line 1, column 1: unexpected \",\"", {}},
        {"- a\n, b\n", {}, "error at line 2, column 1: unexpected \",\"", {}},
        {std::string(",\x01\0\0\0bs\0\0\0\n", 11), {}, "unexpected \",\"", {}},
        {"tabs:\n  Caf\xE9:\n    suffixes: []\n    locations: []\n", {}, "line 2, column 6", {}},
        {"\xFF\xFE"
         "t\0a\0",
         {},
         "not UTF-8",
         {}},
    };
    for (const auto& c : cases) {
        tree.file("settings.yaml", c.content);
        auto& s = reread();
        // The extra one is the failure tab, which is appended last; back() below relies on that.
        ASSERT_EQ(s.tabs.size(), c.tabsBefore.size() + 1) << c.content;
        for (size_t i = 0; i < c.tabsBefore.size(); ++i) EXPECT_EQ(s.tabs[i]->name, c.tabsBefore[i]) << c.content;
        const auto& failure = *s.tabs.back();
        EXPECT_NE(failure.name.find(c.failureHolds), std::string::npos) << c.content << "\n-> " << failure.name;
        // The failure tab must have nothing to search in, or its message would behave like a real
        // tab.
        EXPECT_TRUE(failure.suffixes.empty() && failure.locations.empty() && failure.ignore.empty()) << c.content;
        EXPECT_TRUE(failure.childFolders);
        EXPECT_EQ(s.ignore, c.ignore) << c.content;
    }
}

TEST_F(Settings, ASettingsFileThatCannotBeReadBecomesTheFailureTab) {
    // Creates a folder under the name of the settings file. It counts as a settings file that is
    // present but unreadable, so the valid sample beside it is not used.
    tree.folder("settings.yaml");
    tree.file("sample-settings.yaml", "tabs:\n  Sample:\n    suffixes: []\n    locations: []\n");
    EXPECT_EQ(names(), Texts{"cannot read settings.yaml: it is a folder"});

    fs::remove(tree.root() / "settings.yaml");
    tree.file("settings.yaml", "tabs: {}\n");
    // Takes away the right to read for as long as the object lives. held() tells whether that had
    // any effect; for root it has none, and the test is skipped instead of failing.
    test::Unreadable unreadable(tree.root() / "settings.yaml");
    if (!unreadable.held()) GTEST_SKIP() << "root reads files without read rights";
    EXPECT_EQ(reread().tabs.size(), 1u);
    EXPECT_EQ(names().front(), "cannot read settings.yaml: Permission denied");
}

#ifndef _WIN32
// A settings file that is no regular file, or one far too large for one, is
// refused before it is read: a FIFO would block the start for ever, a link
// to /dev/zero or a sparse file of gigabytes would take all the memory.
TEST_F(Settings, WhatIsNoSettingsFileIsRefusedBeforeItIsRead) {
    // A valid sample lies ready, so a store that skipped the refused file would show the tab
    // "Sample" and fail the comparison of names.
    tree.file("sample-settings.yaml", "tabs:\n  Sample:\n    suffixes: []\n    locations: []\n");
    struct Case {
        std::string label, tab;
        // Runs inside the loop, once the file of the previous case is gone. It captures the test's
        // locals by reference and must not outlive them.
        std::function<void()> make;
    };
    const fs::path file = tree.root() / "settings.yaml";
    const Case cases[] = {
        {"a FIFO", "cannot read settings.yaml: it is not a regular file",
         [&] { ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0); }},
        {"a link to a device", "cannot read settings.yaml: it is not a regular file",
         [&] { fs::create_symlink("/dev/zero", file); }},
        {"a sparse file of 2 GiB", "cannot read settings.yaml: it is larger than 16 MiB",
         [&] {
             tree.file("settings.yaml", "tabs: {}\n");
             // Extends the file to 2 << 30 = 2147483648 bytes without writing them, so the case
             // costs next to no disk space where the file system supports sparse files.
             fs::resize_file(file, std::uintmax_t{2} << 30);
         }},
        {"a file just over the limit", "cannot read settings.yaml: it is larger than 16 MiB",
         [&] { tree.file("settings.yaml", "tabs: {}\n#" + std::string((16 << 20) - 9, 'x')); }},
    };
    for (const auto& c : cases) {
        // Removes a symbolic link itself and not its target. In the first round there is nothing
        // to remove, which is not an error.
        fs::remove(file);
        c.make();
        EXPECT_EQ(reread().tabs.size(), 1u) << c.label;
        EXPECT_EQ(names().front(), c.tab) << c.label;
        // A save keeps the file as it is: it can be neither copied nor replaced.
        console.clear();
        EXPECT_FALSE(store().save(false).ok()) << c.label;
        EXPECT_TRUE(console.contains("could not keep the unreadable settings file as settings.yaml.bak")) << c.label;
        // symlink_status does not follow links, so for the link to a device this asks whether the
        // link is still there and not whether the device exists.
        EXPECT_TRUE(fs::exists(fs::symlink_status(file))) << c.label;
        EXPECT_FALSE(fs::exists(tree.root() / "settings.yaml.bak")) << c.label;
    }
    EXPECT_TRUE(leftovers().empty());
    // A settings file of the limit's size is read.
    fs::remove(file);
    // The fixed text is 10 bytes long, so the total is exactly 16 << 20 = 16777216 bytes and is
    // accepted. The case above pads with one byte more, giving 16777217, and is refused. The limit
    // is therefore inclusive.
    tree.file("settings.yaml", "tabs: {}\n#" + std::string((16 << 20) - 10, 'x'));
    EXPECT_EQ(reread().tabs.size(), 1u);
    EXPECT_EQ(names().front(), "Place holder only");
}
#endif  // FIFOs, devices, flock, fork and openat are POSIX

// Tabs after a duplicate name are read too: the file is read as it stands.
TEST_F(Settings, DuplicateTabNamesAreAllRead) {
    tree.file("settings.yaml",
              "tabs:\n  Docs:\n    suffixes: [a]\n    locations: []\n  Docs:\n    suffixes: [b]\n    locations: []\n");
    EXPECT_EQ(names(), (Texts{"Docs", "Docs"}));
    // With several tabs of one name a lookup gives the first in file order.
    EXPECT_EQ(store().find("Docs")->suffixes, Texts{"a"});
}

// ---- Writing --------------------------------------------------------------

TEST_F(Settings, ThePlaceholderStoreIsWrittenByteForByte) {
    // Nothing was read from disk, so this checks the writer alone against the fixed text.
    ASSERT_TRUE(store().save(false).ok());
    EXPECT_EQ(tree.read("settings.yaml"), kPlaceholderFile);
    // and reads back as the same store
    auto& s = reread();
    ASSERT_EQ(s.tabs.size(), 1u);
    EXPECT_EQ(s.tabs.front()->name, "Place holder only");
    EXPECT_EQ(s.tabs.front()->suffixes, (Texts{"doc", "txt"}));
}

// Feeds in mixed styles and expects the one form the writer uses. Strings get single quotes, or
// double quotes with escapes once they hold an apostrophe. Text with line breaks becomes a literal
// block, |- without a final break and | with one. "none" is written as 'no', while "yes" is the
// default and is left out. The author line is replaced.
TEST_F(Settings, TheWrittenLayout) {
    tree.file("settings.yaml",
              "author: someone\n"
              "tabs:\n"
              "  Docs:\n"
              "    suffixes: []\n"
              "    locations: ['C:\\Data', \"it's\", 'say \"hi\" it''s \\']\n"
              "    ignore: [tmp]\n"
              "    child folders: none\n"
              "  '2024':\n"
              "    suffixes: [\"two\\nlines\", \"end\\n\"]\n"
              "    locations: []\n"
              "    child folders: yes\n"
              "  Docs:\n"
              "    suffixes: [second]\n"
              "    locations: []\n"
              "ignore: [.git, \" \"]\n");
    // Three tabs are in memory but two reach the file: a mapping cannot usefully repeat a key, so
    // the second Docs with its suffix "second" is missing from the expected text. The global " "
    // was trimmed on reading and is written as ''.
    ASSERT_EQ(store().tabs.size(), 3u);
    ASSERT_TRUE(store().save(false).ok());
    EXPECT_EQ(tree.read("settings.yaml"),
              "author: 'Velmora'\n"
              "tabs: \n"
              "  Docs: \n"
              "    suffixes: []\n"
              "    locations: \n"
              "      - 'C:\\Data'\n"
              "      - \"it's\"\n"
              "      - \"say \\\"hi\\\" it's \\\\\"\n"
              "    ignore: \n"
              "      - 'tmp'\n"
              "    child folders: 'no'\n"
              "  '2024': \n"
              "    suffixes: \n"
              "      - |-\n"
              "        two\n"
              "        lines\n"
              "      - |\n"
              "        end\n"
              "    locations: []\n"
              "\n"
              "ignore: \n"
              "  - '.git'\n"
              "  - ''\n");
}

// What the writer writes, read back by yaml-cpp itself and by the store.
TEST_F(Settings, OddNamesAndTextsRoundTrip) {
    struct Case {
        std::string text;
        bool plainKey;  // the name is written without quotes
    };
    // A name may stay plain if a YAML reader would take it back as the same text. It needs quotes
    // when it would resolve to a number, boolean or null, is empty, has outer blanks, starts with
    // an indicator such as "- " or "&", holds ": " or " #", ends in a colon, or contains a tab, a
    // line break, a control character or a byte order mark. Inside a name the same signs can be
    // harmless, as in "a:b" and "a#b". Length alone does not force quotes.
    const Case cases[] = {
        {"Docs", true},
        {"Place holder only", true},
        {"yes", true},
        {"No", true},
        {"on", true},
        {"Docs 2024", true},
        {"a:b", true},
        {"a#b", true},
        {"a, b [c] {d}", true},
        {"x-y!z&w*v|u>t%s@r`q?p", true},
        {"50%", true},
        {"C:\\Data\\x", true},
        {"r\xC3\xA9sum\xC3\xA9 \xE6\x96\x87\xE4\xBB\xB6 \xF0\x9F\x93\x81", true},  // résumé 文件 📁
        {"it's", true},
        {"a\"b", true},
        {"x-y", true},
        {"2024", false},
        {"007", false},
        {"-1.5", false},
        {"0x1F", false},
        {".inf", false},
        {"true", false},
        {"False", false},
        {"null", false},
        {"~", false},
        {"", false},
        {" lead", false},
        {"trail ", false},
        {"a: b", false},
        {"a #b", false},
        {"end:", false},
        {"- item", false},
        {"#hash", false},
        {"&anchor", false},
        {"*alias", false},
        {"!tag", false},
        {"|literal", false},
        {">folded", false},
        {"'quoted'", false},
        {"\"dq\"", false},
        {"%directive", false},
        {"@at", false},
        {"`tick", false},
        {"[flow]", false},
        {"{flow}", false},
        {"? key", false},
        {"tab\there", false},
        {"two\nlines", false},
        {"end\n", false},
        {"\nlead break", false},
        {"two breaks\n\n", false},
        {"  indented\n  lines", false},
        {"cr\r\nlf", false},
        {"bell\a", false},
        {"it's\nmulti \\ \"line\"", false},
        {"nel\xC2\x85"
         "ls\xE2\x80\xA8ps\xE2\x80\xA9",
         false},
        {"bom\xEF\xBB\xBF", false},
        {"del\x7F", false},
        {"line\n  \ntrailing blanks  \n\ttab", false},
        {std::string(1500, 'x'), true},
        {std::string(1500, '7'), false},
        {std::string(1000, 'y'), true},
        {[] {
             // Builds 400 characters of three bytes each, so a length counted in bytes and one
             // counted in characters differ widely for this name.
             std::string wide;
             for (int i = 0; i < 400; ++i) wide += "\xE6\x96\x87";  // 文, 1200 bytes
             return wide;
         }(),
         true},
    };
    for (const auto& c : cases) {
        SettingsYaml::reset();
        // The file of the previous case has to go before store() below triggers the read, or its
        // tab would be loaded. With no file the store starts from the placeholder, which is then
        // cleared.
        fs::remove(tree.root() / "settings.yaml");
        auto& s = store();
        s.tabs.clear();
        s.newTab(c.text);
        // The same text goes into each kind of value, because keys and list elements are quoted by
        // different rules. The second suffix checks that a block scalar in front does not swallow
        // the next element.
        s.tabs.back()->suffixes = {c.text, "x"};
        s.tabs.back()->locations = {c.text};
        s.tabs.back()->ignore = {c.text};
        s.ignore = {c.text};
        ASSERT_TRUE(s.save(false).ok()) << c.text;
        const std::string file = tree.read("settings.yaml");
        // The rule is also asked directly, so a wrong decision shows up here and not just through
        // its effect on the file.
        EXPECT_EQ(keyNeedsQuotes(c.text), !c.plainKey) << c.text;

        YAML::Node root;
        // An independent parser reads the file first. If the store's own reader and writer shared
        // a mistake, the round trip further down could still pass.
        ASSERT_NO_THROW(root = YAML::Load(file)) << c.text << "\n" << file;
        const YAML::Node tabs = root["tabs"];
        ASSERT_TRUE(tabs.IsMap()) << file;
        ASSERT_EQ(tabs.size(), 1u) << file;
        const auto entry = tabs.begin();
        EXPECT_EQ(entry->first.Scalar(), c.text) << file;
        // yaml-cpp tags a plain scalar "?" and a quoted one "!", which reveals how the key was
        // written although its text is the same either way.
        EXPECT_EQ(entry->first.Tag(), c.plainKey ? "?" : "!") << file;
        EXPECT_EQ(entry->second["suffixes"][0].Scalar(), c.text) << file;
        EXPECT_EQ(entry->second["locations"][0].Scalar(), c.text) << file;
        EXPECT_EQ(entry->second["ignore"][0].Scalar(), c.text) << file;
        EXPECT_EQ(root["ignore"][0].Scalar(), c.text) << file;

        // Suffixes are left out of this second comparison because reading lower-cases them, so a
        // text such as "Docs" would come back as "docs".
        auto& back = reread();
        ASSERT_EQ(back.tabs.size(), 1u) << file;
        EXPECT_EQ(back.tabs[0]->name, c.text) << file;
        EXPECT_EQ(back.tabs[0]->locations, Texts{c.text}) << file;
        EXPECT_EQ(back.tabs[0]->ignore, Texts{c.text}) << file;
        EXPECT_EQ(back.ignore, Texts{std::string(trim(c.text))}) << file;  // global entries are trimmed on read
    }
}

// A byte sequence that is not UTF-8 is replaced by U+FFFD (EF BF BD) on writing: the lone FF in
// the name and the cut-off C3 at the end of the path each give one such character. Otherwise the
// next read would refuse the whole file as it does for "Caf\xE9".
TEST_F(Settings, TextsThatAreNotUtf8AreWrittenAsValidUtf8) {
    store().newTab(
        "bad\xFF"
        "name");
    store().tabs.back()->locations = {"/data/\xC3"};
    ASSERT_TRUE(store().save(false).ok());
    EXPECT_TRUE(isValidUtf8(tree.read("settings.yaml")));
    auto& s = reread();
    // The placeholder tab comes first and the new one second, which is why the checks use index 1.
    ASSERT_EQ(s.tabs.size(), 2u) << tree.read("settings.yaml");
    EXPECT_EQ(s.tabs[1]->name, "bad\xEF\xBF\xBDname");
    EXPECT_EQ(s.tabs[1]->locations, Texts{"/data/\xEF\xBF\xBD"});
}

TEST_F(Settings, SaveAppliesPendingTextsAndTypedSuffixesComeBackLowerCased) {
    // Stores raw typed text without touching the list yet. On saving it is split at the commas and
    // trimmed, so "TXT, Md " becomes "TXT" and "Md" with the case as typed.
    store().updateSuffixes("Place holder only", "TXT, Md ");
    store().updateFolders("", "C:\\Users\\me, D:\\Work");  // an empty name means the first tab
    ASSERT_TRUE(store().save(false).ok());
    EXPECT_EQ(store().tabs[0]->suffixes, (Texts{"TXT", "Md"}));
    // Typed folders get forward slashes when they are applied. Locations read from a file keep
    // their backslashes, as the reading tests show.
    EXPECT_EQ(store().tabs[0]->locations, (Texts{"C:/Users/me", "D:/Work"}));
    EXPECT_NE(tree.read("settings.yaml").find("      - 'TXT'\n"), std::string::npos);
    // Lower-casing belongs to the read and not to the save: the file holds 'TXT', and the list
    // changes once it is loaded again.
    EXPECT_EQ(reread().tabs[0]->suffixes, (Texts{"txt", "md"}));
}

// ---- Mends ----------------------------------------------------------------

TEST_F(Settings, ATabsIgnoreListAndChildFoldersSurviveASave) {
    const std::string before =
        "tabs:\n"
        "  Off:\n    suffixes: [txt]\n    locations: [/a]\n    ignore: [tmp, .git]\n    child folders: No\n"
        "  Plain:\n    suffixes: [txt]\n    locations: [/b]\n    ignore: []\n    child folders: yes\n";
    tree.file("settings.yaml", before);
    ASSERT_TRUE(store().save(false).ok());
    const std::string written = tree.read("settings.yaml");
    EXPECT_NE(written.find("    ignore: \n      - 'tmp'\n      - '.git'\n    child folders: 'no'\n"), std::string::npos)
        << written;
    // defaults are left out, as the file had them in effect
    const auto plain = written.find("  Plain: ");
    ASSERT_NE(plain, std::string::npos);
    // Searching from the start of Plain to the end of the file also passes the global list. That
    // list is empty and written as "ignore: []", so it cannot match "ignore: " with a line break.
    EXPECT_EQ(written.find("ignore: \n", plain), std::string::npos) << written;
    EXPECT_EQ(written.find("child folders", plain), std::string::npos) << written;

    auto& s = reread();
    ASSERT_EQ(s.tabs.size(), 2u);
    EXPECT_EQ(s.tabs[0]->ignore, (Texts{"tmp", ".git"}));
    EXPECT_FALSE(s.tabs[0]->childFolders);
    EXPECT_TRUE(s.tabs[1]->ignore.empty());
    EXPECT_TRUE(s.tabs[1]->childFolders);
}

// Covers two groups of keys: those the store understands (catalog, map, recheck), which come back
// in its own form, and those it does not, which are carried through with their type intact.
TEST_F(Settings, CatalogMapRecheckAndOtherKeysSurviveASave) {
    const std::string before =
        "tabs:\n"
        "  Projects on nas:\n"
        "    catalog: /mnt/nas/trovix/Projects.json\n"
        "    map:\n"
        "      /srv/projects: /mnt/nas/projects\n"
        "      '/srv/projects/old': \\\\nas\\old\n"
        "      D:\\Shares: Z:/shares\n"
        "    recheck: 2 Hours\n"
        "    colour: '123'\n"
        "    count: 7\n"
        "    flags: [a, 'yes', 2, ~]\n"
        "    nested: {x: {y: 'z'}, list: []}\n"
        "    note: |\n"
        "      two\n"
        "      lines\n"
        "    tagged: !!str 8\n"
        "  Local:\n"
        "    suffixes: [txt]\n"
        "    locations: [/a]\n"
        "    recheck: never\n"
        "ignore: [.git]\n"
        "theme: dark\n"
        "7: seven\n";
    tree.file("settings.yaml", before);
    // One check for two moments, after the first read and after the save and reread, so that both
    // must give the same values.
    auto check = [](SettingsYaml& s) {
        ASSERT_EQ(s.tabs.size(), 2u);
        const TabDefinition& nas = *s.tabs[0];
        EXPECT_TRUE(nas.isCatalog());
        EXPECT_EQ(nas.catalog, "/mnt/nas/trovix/Projects.json");
        EXPECT_TRUE(nas.suffixes.empty() && nas.locations.empty());  // a catalog tab may leave them out
        using Map = std::vector<std::pair<std::string, std::string>>;
        // Kept as a list of pairs, not as a sorted map, so the entries stay in file order. Paths
        // are taken as they stand, backslashes included.
        EXPECT_EQ(nas.map, (Map{{"/srv/projects", "/mnt/nas/projects"},
                                {"/srv/projects/old", "\\\\nas\\old"},
                                {"D:\\Shares", "Z:/shares"}}));
        // "2 Hours" is held in seconds, 2 * 3600 = 7200, and goes back to the file in the short
        // form '2 h'.
        EXPECT_EQ(nas.recheck, Recheck{7200});
        const TabDefinition& local = *s.tabs[1];
        EXPECT_FALSE(local.isCatalog());
        EXPECT_TRUE(local.map.empty());
        EXPECT_EQ(local.recheck, Recheck{Recheck::kNever});
    };
    check(store());
    ASSERT_TRUE(store().save(false).ok());
    const std::string written = tree.read("settings.yaml");
    // The catalog tab gets empty suffixes and locations although the input had neither. Unknown
    // keys of a tab follow the known ones in their old order, and unknown top-level keys come
    // after ignore. Quoting keeps the types apart: the plain 2, ~ and the key 7 stay unquoted,
    // texts such as 'yes' are quoted, and the explicit !!str tag is kept.
    EXPECT_EQ(written,
              "author: 'Velmora'\n"
              "tabs: \n"
              "  Projects on nas: \n"
              "    suffixes: []\n"
              "    locations: []\n"
              "    catalog: '/mnt/nas/trovix/Projects.json'\n"
              "    map: \n"
              "      /srv/projects: '/mnt/nas/projects'\n"
              "      /srv/projects/old: '\\\\nas\\old'\n"
              "      D:\\Shares: 'Z:/shares'\n"
              "    recheck: '2 h'\n"
              "    colour: '123'\n"
              "    count: 7\n"
              "    flags: \n"
              "      - 'a'\n"
              "      - 'yes'\n"
              "      - 2\n"
              "      - ~\n"
              "    nested: \n"
              "      x: \n"
              "        y: 'z'\n"
              "      list: []\n"
              "    note: |\n"
              "      two\n"
              "      lines\n"
              "    tagged: !!str '8'\n"
              "  Local: \n"
              "    suffixes: \n"
              "      - 'txt'\n"
              "    locations: \n"
              "      - '/a'\n"
              "    recheck: 'never'\n"
              "\n"
              "ignore: \n"
              "  - '.git'\n"
              "theme: 'dark'\n"
              "7: 'seven'\n");
    check(reread());
    // What trovix does not read keeps its meaning: the quoted '123' is still
    // a text, the plain 7 a number.
    const YAML::Node again = YAML::Load(written);
    EXPECT_EQ(again["tabs"]["Projects on nas"]["colour"].Tag(), "!");
    EXPECT_EQ(again["tabs"]["Projects on nas"]["count"].Tag(), "?");
    // Written again, the file stays as it is.
    ASSERT_TRUE(store().save(false).ok());
    EXPECT_EQ(tree.read("settings.yaml"), written);
}

// A mapping with no entries is valid, unlike a missing or null "tabs", so it gives the placeholder
// instead of a failure, and the global ignore list after it is still read.
TEST_F(Settings, AnEmptyTabsMappingGivesThePlaceholderTab) {
    tree.file("settings.yaml", "tabs: {}\nignore: [tmp]\n");
    ASSERT_EQ(names(), Texts{"Place holder only"});
    EXPECT_EQ(store().ignore, Texts{"tmp"});

    // A store whose tabs were all deleted writes an empty mapping, read the same way.
    store().deleteTab("Place holder only");
    ASSERT_TRUE(store().save(false).ok());
    EXPECT_NE(tree.read("settings.yaml").find("tabs: {}\n"), std::string::npos);
    EXPECT_EQ(reread().tabs.size(), 1u);
    EXPECT_EQ(names(), Texts{"Place holder only"});
}

TEST_F(Settings, TheFirstSaveAfterAFailedReadKeepsTheFileAsBak) {
    const std::string broken =
        "tabs:\n  A:\n    suffixes: [txt]\n    locations: [/a]\n  B:\n    suffixes: [txt]\n    locatoins: [/b]\n";
    // The misspelt key leaves B without its required "locations", so the store holds A and the
    // failure tab.
    tree.file("settings.yaml", broken);
    ASSERT_EQ(store().tabs.size(), 2u);
    // A copy, because the name is compared again after two saves.
    const std::string failureName = store().tabs.back()->name;

    ASSERT_TRUE(store().save(false).ok());
    // The backup must equal the file byte for byte: B was never loaded, so this copy is the one
    // place where its text survives the save.
    EXPECT_EQ(tree.read("settings.yaml.bak"), broken);
    EXPECT_EQ(console.lines(),
              (Texts{"kept the unreadable settings file as settings.yaml.bak", "no need to restart the program"}));
    const std::string written = tree.read("settings.yaml");
    EXPECT_NE(written.find("  A: \n"), std::string::npos) << written;
    // The failure tab is a message and not a setting. Were it written, the next read would turn
    // the error text into an ordinary tab.
    EXPECT_EQ(written.find(failureName), std::string::npos) << written;
    EXPECT_EQ(written.find("error"), std::string::npos) << written;

    // Later saves leave the copy alone; the failure tab stays shown but unwritten.
    console.clear();
    // Saving with true prints no restart line, so an empty console also proves that no second
    // backup was announced.
    ASSERT_TRUE(store().save(true).ok());
    EXPECT_EQ(tree.read("settings.yaml.bak"), broken);
    EXPECT_TRUE(console.lines().empty());
    EXPECT_EQ(store().tabs.back()->name, failureName);
    // The replaced file is well formed again and holds just the tab that could be read.
    EXPECT_EQ(reread().tabs.size(), 1u);
    EXPECT_EQ(names(), Texts{"A"});
}

// The store tells the window what it must ask or show: the read failure,
// which tab stands for it, and whether a save would replace the file.
TEST_F(Settings, AFailedReadIsToldUntilTheFileIsReplaced) {
    // B is a number where a mapping is needed, so A is kept and the failure names "B".
    tree.file("settings.yaml", "tabs:\n  A:\n    suffixes: []\n    locations: []\n  B: 7\n");
    ASSERT_EQ(names().size(), 2u);
    EXPECT_EQ(store().readFailure(), store().tabs.back()->name);
    EXPECT_NE(store().readFailure().find("\"B\""), std::string::npos) << store().readFailure();
    EXPECT_TRUE(store().isFailureTab(*store().tabs.back()));
    EXPECT_FALSE(store().isFailureTab(*store().tabs.front()));
    EXPECT_TRUE(store().replacesUnreadableFile());
    ASSERT_TRUE(store().save(false).ok());
    // The two states part ways here: the file on disk is now good, so another save replaces
    // nothing unreadable, while the failure text remains because its tab is still in the store.
    EXPECT_FALSE(store().replacesUnreadableFile());
    EXPECT_FALSE(store().readFailure().empty());  // still the tab shown

    // A whole read, or a failed sample (the save writes settings.yaml and
    // leaves the sample), has nothing to replace.
    EXPECT_TRUE(reread().readFailure().empty());
    EXPECT_FALSE(store().replacesUnreadableFile());
    fs::remove(tree.root() / "settings.yaml");
    tree.file("sample-settings.yaml", "tabs: [x]\n");
    EXPECT_FALSE(reread().readFailure().empty());
    EXPECT_FALSE(store().replacesUnreadableFile());
}

// Making the backup destroys no earlier one: a different settings.yaml.bak
// moves to the first free settings.yaml.bak.N; an equal one stays as it is.
TEST_F(Settings, AnEarlierBackupIsKeptUnderANumber) {
    struct Case {
        std::vector<std::pair<std::string, std::string>> before;  // backup files and their texts
        std::vector<std::pair<std::string, std::string>> after;
        Texts lines;
    };
    const std::string broken = "tabs: [broken]\n";
    // The third case shows the search for a free number: .1 and .3 are taken, so the older backup
    // moves to .2 and neither neighbour is touched. In the last case the existing backup already
    // equals the broken file; it is not moved and no line speaks of an earlier one.
    const Case cases[] = {
        {{}, {{"settings.yaml.bak", broken}}, {"kept the unreadable settings file as settings.yaml.bak"}},
        {{{"settings.yaml.bak", "older"}},
         {{"settings.yaml.bak", broken}, {"settings.yaml.bak.1", "older"}},
         {"kept the earlier settings.yaml.bak as settings.yaml.bak.1",
          "kept the unreadable settings file as settings.yaml.bak"}},
        {{{"settings.yaml.bak", "older"}, {"settings.yaml.bak.1", "oldest"}, {"settings.yaml.bak.3", "other"}},
         {{"settings.yaml.bak", broken},
          {"settings.yaml.bak.1", "oldest"},
          {"settings.yaml.bak.2", "older"},
          {"settings.yaml.bak.3", "other"}},
         {"kept the earlier settings.yaml.bak as settings.yaml.bak.2",
          "kept the unreadable settings file as settings.yaml.bak"}},
        {{{"settings.yaml.bak", broken}},
         {{"settings.yaml.bak", broken}},
         {"kept the unreadable settings file as settings.yaml.bak"}},
    };
    for (const Case& c : cases) {
        // Each case gets its own folder, so backups made in one round do not occupy numbers in the
        // next.
        test::TempTree here;
        for (const auto& [name, text] : c.before) here.file(name, text);
        here.file("settings.yaml", broken);
        // The store still holds the previous round's folder and state. It has to read the broken
        // file of this folder, or the save would see nothing to back up.
        reread();
        console.clear();
        ASSERT_TRUE(store().save(false).ok());
        std::vector<std::pair<std::string, std::string>> after;
        for (const auto& entry : fs::directory_iterator(here.root())) {
            const std::string name = entry.path().filename().string();
            // The prefix takes in the numbered backups and leaves out settings.yaml itself, which
            // the save has just rewritten.
            if (name.starts_with("settings.yaml.bak")) after.emplace_back(name, here.read(name));
        }
        // A directory is listed in no particular order, so the pairs are sorted to match the order
        // in the table.
        std::sort(after.begin(), after.end());
        EXPECT_EQ(after, c.after) << c.before.size();
        Texts lines = console.lines();
        lines.pop_back();  // "no need to restart the program"
        EXPECT_EQ(lines, c.lines);
    }
    // The last folder went out of scope with the loop, and the store read from it is dropped with
    // it.
    SettingsYaml::reset();
}

// Pending texts: whether they would change a tab, applying them alone, and
// dropping them.
TEST_F(Settings, PendingEditsAreToldAppliedOrDropped) {
    tree.file("settings.yaml", "tabs:\n  A:\n    suffixes: [txt]\n    locations: ['c:\\x']\n");
    auto& s = store();
    EXPECT_FALSE(s.hasPendingEdits());
    // The comparison works on the list the text would give and not on the text itself. " TXT "
    // gives "TXT", which differs from "txt" by case, while typing "txt" gives the list already
    // there and so counts as no edit.
    s.updateSuffixes("A", " TXT ");  // comes back as "TXT": another list
    EXPECT_TRUE(s.hasPendingEdits());
    s.updateSuffixes("A", "txt");
    EXPECT_FALSE(s.hasPendingEdits());
    s.updateFolders("A", "c:\\x");  // applied as "c:/x"
    EXPECT_TRUE(s.hasPendingEdits());

    // Changes the tabs in memory and nothing on disk; the checks below find the file with its old
    // text and no backup.
    s.applyPendingTexts();
    EXPECT_EQ(s.tabs[0]->locations, Texts{"c:/x"});
    EXPECT_FALSE(s.hasPendingEdits());
    EXPECT_FALSE(tree.exists("settings.yaml.bak"));
    EXPECT_EQ(tree.read("settings.yaml"), "tabs:\n  A:\n    suffixes: [txt]\n    locations: ['c:\\x']\n");

    s.updateFolders("A", "d:/y");
    ASSERT_TRUE(s.hasPendingEdits());
    s.discardPendingTexts();
    EXPECT_FALSE(s.hasPendingEdits());
    // The pending text is gone altogether, not set to an empty text, which would mean that the
    // user had cleared the field. The locations stay at what was applied before.
    EXPECT_FALSE(s.tabs[0]->locationsText);
    EXPECT_EQ(s.tabs[0]->locations, Texts{"c:/x"});
}

TEST_F(Settings, AFailedSampleNeedsNoCopy) {
    tree.file("sample-settings.yaml", "tabs: [x]\n");
    ASSERT_EQ(store().tabs.size(), 1u);
    // The save creates settings.yaml and does not touch the failed sample, so nothing would be
    // lost and no backup is needed.
    ASSERT_TRUE(store().save(false).ok());
    EXPECT_FALSE(tree.exists("settings.yaml.bak"));
    EXPECT_FALSE(console.contains("kept"));
    EXPECT_EQ(tree.read("sample-settings.yaml"), "tabs: [x]\n");
    // nothing but the failure tab was read: the written file has no tabs and reads as the placeholder
    EXPECT_EQ(reread().tabs.front()->name, "Place holder only");
}

// The order of a save matters here: the copy comes first, and if it fails the write is given up,
// since replacing the file would destroy content that nobody has been able to read.
TEST_F(Settings, WhenTheCopyCannotBeMadeTheUnreadableFileIsLeftAlone) {
    tree.file("settings.yaml", "tabs:\n  A:\n    suffixes: []\n    locations: []\n");
    {
        // The inner block ends this guard, which makes the file readable again for the comparison
        // at the end.
        test::Unreadable unreadable(tree.root() / "settings.yaml");
        if (!unreadable.held()) GTEST_SKIP() << "root reads files without read rights";
        ASSERT_EQ(store().tabs.size(), 1u);
        // The callback fails the test if it is ever called, so being told of an unsuccessful save
        // is an error even though save(true) asks for the notice.
        store().setMainTabBar([] { ADD_FAILURE() << "the main window is told of a save that did not happen"; });

        EXPECT_FALSE(store().save(true).ok());
        EXPECT_TRUE(console.contains("could not keep the unreadable settings file as settings.yaml.bak"));
    }
    EXPECT_EQ(tree.read("settings.yaml"), "tabs:\n  A:\n    suffixes: []\n    locations: []\n");
}

// The same two failures where file rights cannot cause them (a run as root).
TEST_F(Settings, AFolderInTheWayIsAFailureToKeepOrToWrite) {
    // Writing a file below settings.yaml turns that name into a folder, and as the folder is not
    // empty it cannot simply be replaced either.
    tree.file("settings.yaml/inside", "x");
    ASSERT_EQ(store().tabs.size(), 1u);
    const IoStatus kept = store().save(false);
    EXPECT_FALSE(kept.ok());
    EXPECT_EQ(kept.message(), console.lines().at(0)) << "the caller shows what the console says";
    EXPECT_TRUE(console.contains("could not keep the unreadable settings file as settings.yaml.bak"));
    EXPECT_FALSE(console.contains("no need to restart"));
    EXPECT_EQ(tree.read("settings.yaml/inside"), "x");

    fs::remove_all(tree.root() / "settings.yaml");
    // This read finds no files and succeeds with the placeholder, so the next save has nothing to
    // back up. Its failure therefore comes from the write step and not from the copy.
    reread();
    tree.file("settings.yaml/inside", "x");  // appears after a good read
    console.clear();
    int calls = 0;
    SettingsYaml::setMainTabBar([&] { ++calls; });
    const IoStatus written = store().save(true);
    EXPECT_FALSE(written.ok());
    EXPECT_EQ(calls, 0);
    ASSERT_EQ(console.lines().size(), 1u);
    // rfind with position 0 tests for a prefix. The system's reason follows it and differs between
    // platforms, so only the fixed part is compared.
    EXPECT_EQ(console.lines()[0].rfind("could not write settings.yaml: ", 0), 0u) << console.lines()[0];
    EXPECT_EQ(written.message(), console.lines()[0]);
    EXPECT_FALSE(written.cause().empty());
    EXPECT_EQ(tree.read("settings.yaml/inside"), "x");
    // A failed write has to clear away its temporary file as well.
    EXPECT_TRUE(leftovers().empty());
}

TEST_F(Settings, AFailedWriteIsReportedAndChangesNothing) {
    if (test::runningAsRoot()) GTEST_SKIP() << "root writes into read-only folders";
    tree.file("settings.yaml", kPlaceholderFile);
    int calls = 0;
    store().setMainTabBar([&] { ++calls; });
    // The empty name addresses the first tab. The edit is applied by the save even though the
    // write then fails.
    store().updateSuffixes("", "pdf");
    {
#ifdef _WIN32
        // Another program holds the settings file without sharing it.
        test::Unreadable held(tree.root() / "settings.yaml");
        ASSERT_TRUE(held.held());
#else
        // Without the right to write into the folder no file can be created or replaced in it,
        // while the settings file stays readable.
        fs::permissions(tree.root(), fs::perms::owner_read | fs::perms::owner_exec);
#endif
        // Both kinds of save report the failure with the same line, and the restart line is absent
        // because it belongs to a save that worked.
        EXPECT_FALSE(store().save(true).ok());
        EXPECT_FALSE(store().save(false).ok());
        EXPECT_EQ(calls, 0);
        EXPECT_EQ(console.lines(), (Texts{"could not write settings.yaml: Permission denied",
                                          "could not write settings.yaml: Permission denied"}));
        EXPECT_EQ(store().tabs[0]->suffixes, Texts{"pdf"});  // applied in memory all the same
        // The rights must come back before the block ends; the successful save below needs them,
        // and so does clearing the folder.
        fs::permissions(tree.root(), fs::perms::owner_all);
    }
    EXPECT_EQ(tree.read("settings.yaml"), kPlaceholderFile);
    EXPECT_TRUE(leftovers().empty());

    EXPECT_TRUE(store().save(true).ok());
    // Counts the one successful save(true); the failed attempts before it added nothing.
    EXPECT_EQ(calls, 1);
}

TEST_F(Settings, OverlappingSavesLeaveOneWholeFile) {
    // The tab is added before the threads start, so they save the same unchanged store and any
    // mixture in the file comes from the writing.
    store().newTab("Second");
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i)
        threads.emplace_back([] {
            for (int n = 0; n < 25; ++n) EXPECT_TRUE(SettingsYaml::get().save(false).ok());
        });
    for (auto& t : threads) t.join();
    // 4 threads with 25 saves each print one line per save, which makes 100. A lost or joined line
    // would change the count.
    EXPECT_EQ(console.lines().size(), 100u);
    EXPECT_TRUE(leftovers().empty());
    EXPECT_EQ(reread().tabs.size(), 2u);
    EXPECT_EQ(names(), (Texts{"Place holder only", "Second"}));
}

TEST_F(Settings, ALinkedSettingsFileStaysLinked) {
    tree.file("real/mine.yaml", kPlaceholderFile);
    // makeSymlink returns the reason for a failure and an empty string on success. Some systems do
    // not let an ordinary user create links, so the test is skipped there.
    if (const std::string why = test::makeSymlink("real/mine.yaml", tree.root() / "settings.yaml", false); !why.empty())
        GTEST_SKIP() << why;
    store().newTab("Linked");
    ASSERT_TRUE(store().save(false).ok());
    // Replacing settings.yaml by name would turn the link into a plain file and leave the real one
    // outdated. Both are checked: the link is still a link, and the new tab is in its target.
    EXPECT_TRUE(test::isLink(tree.root() / "settings.yaml"));
    EXPECT_NE(tree.read("real/mine.yaml").find("  Linked: \n"), std::string::npos);
}

// ---- Console lines and the main window -----------------------------------

TEST_F(Settings, SaveTellsTheMainWindowOrPrintsTheLine) {
    // Set to true on purpose: the line printed by save(false) follows from the argument and not
    // from this member.
    store().restartNeeded = true;
    ASSERT_TRUE(store().save(false).ok());
    EXPECT_EQ(console.lines(), Texts{"no need to restart the program"});

    console.clear();
    ASSERT_TRUE(store().save(true).ok());  // no main window yet: the file is written, nothing more
    EXPECT_TRUE(console.lines().empty());
    EXPECT_EQ(tree.read("settings.yaml"), kPlaceholderFile);

    int calls = 0;
    // The callback saves again from inside a save, so the store must not be in a state that blocks
    // a second save while it calls. The inner call passes false, which prints the one expected
    // line and does not call back, so calls stays at 1.
    SettingsYaml::setMainTabBar([&] {
        ++calls;
        // the window may save again from its callback
        EXPECT_TRUE(SettingsYaml::get().save(false).ok());
    });
    ASSERT_TRUE(store().save(true).ok());
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(console.lines(), Texts{"no need to restart the program"});
}

// ---- Lookups --------------------------------------------------------------

TEST_F(Settings, FindNewTabAndDeleteTabWithSharedNames) {
    auto& s = store();
    s.newTab("Docs");
    s.newTab("Docs");
    s.newTab("docs");
    s.newTab("");
    // Pointers to the two tabs named Docs, taken while their positions are known, so that later
    // checks can tell which of the two is meant.
    const auto first = s.tabs[1], second = s.tabs[2];
    first->suffixes = {"first"};
    second->suffixes = {"second"};
    EXPECT_EQ(names(), (Texts{"Place holder only", "Docs", "Docs", "docs", ""}));
    EXPECT_FALSE(s.restartNeeded);

    EXPECT_EQ(s.find("Docs"), first);
    EXPECT_EQ(s.find("docs"), s.tabs[3]);
    // The empty name gives the first tab even though a tab with an empty name exists at index 4.
    // An unknown name falls back to the first tab as well, so an edit for "Nothing" lands there.
    EXPECT_EQ(s.find(""), s.tabs[0]);
    EXPECT_EQ(s.find("Nothing"), s.tabs[0]);
    s.updateFolders("Nothing", "/x");
    EXPECT_EQ(s.tabs[0]->locationsText, "/x");

    ASSERT_TRUE(s.save(false).ok());  // two tabs named Docs: the file holds the first
    const std::string file = tree.read("settings.yaml");
    EXPECT_NE(file.find("  Docs: \n    suffixes: \n      - 'first'\n"), std::string::npos) << file;
    EXPECT_EQ(file.find("second"), std::string::npos) << file;
    EXPECT_NE(file.find("  '': \n"), std::string::npos) << file;

    // Removes the first match, so the second Docs moves up and is found from now on.
    s.deleteTab("Docs");
    EXPECT_EQ(names(), (Texts{"Place holder only", "Docs", "docs", ""}));
    EXPECT_EQ(s.find("Docs"), second);
    // Deleting has no fallback: an unknown name removes nothing, and the empty name removes the
    // tab that is really named "" and not the first one as find would give.
    s.deleteTab("Nothing");
    EXPECT_EQ(s.tabs.size(), 4u);
    s.deleteTab("");
    EXPECT_EQ(names(), (Texts{"Place holder only", "Docs", "docs"}));
    EXPECT_FALSE(s.restartNeeded);

    // names() returns a copy, so the loop stays valid while the tabs it names are removed.
    for (const auto& name : names()) s.deleteTab(name);
    // With no tab left there is nothing to fall back to, and find gives null. Callers that may
    // meet an empty store have to check for it.
    EXPECT_EQ(s.find("Docs"), nullptr);
}

TEST_F(Settings, IgnorePath) {
    tree.file("settings.yaml",
              "tabs:\n  T:\n    suffixes: []\n    locations: []\n    ignore: [/cache/, Temp]\n"
              "  U:\n    suffixes: []\n    locations: []\nignore: [' .git ', node_modules]\n");
    const auto& s = store();
    ASSERT_EQ(s.ignore, (Texts{".git", "node_modules"}));
    const auto& t = *s.find("T");
    const auto& u = *s.find("U");
    struct Case {
        const char* path;
        bool inT, inU;
    };
    // An entry matches anywhere in the path as plain text, with case respected. "/cache/" is found
    // in "/p/cache/a.txt" but not in "/p/cache", which lacks the final slash. The global entries
    // count for both tabs, T's own list for T alone, so "/p/cache/a.txt" is ignored in T and kept
    // in U.
    const Case cases[] = {
        {"/home/me/src/.git", true, true},
        {"/home/me/src/.gitignore", true, true},  // a substring, not a path part
        {"/p/node_modules/x", true, true},
        {"/p/cache/a.txt", true, false},
        {"/p/cache", false, false},
        {"c:/Temp/a.txt", true, false},
        {"c:/temp/a.txt", false, false},  // case-sensitive
        {"", false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(s.ignorePath(c.path, t), c.inT) << c.path;
        EXPECT_EQ(s.ignorePath(c.path, u), c.inU) << c.path;
        // The scanner asks the same rule with the lists it was handed.
        EXPECT_EQ(pathIgnored(c.path, s.ignore, t.ignore), c.inT) << c.path;
        EXPECT_EQ(pathIgnored(c.path, s.ignore, u.ignore), c.inU) << c.path;
    }
}

// The blanks are trimmed to "", and the empty text is contained in every text, so the substring
// rule matches any path, even the empty one. Dropping such entries on reading would change this
// result.
TEST_F(Settings, AGlobalEntryThatIsEmptyAfterTrimmingIgnoresEverything) {
    tree.file("settings.yaml", "tabs:\n  T:\n    suffixes: []\n    locations: []\nignore: ['  ']\n");
    ASSERT_EQ(store().ignore, Texts{""});
    EXPECT_TRUE(store().ignorePath("/any/path", *store().tabs[0]));
    EXPECT_TRUE(store().ignorePath("", *store().tabs[0]));
    // The tab's own list is empty here, so the match comes from the global entry alone.
    EXPECT_TRUE(pathIgnored("/any/path", store().ignore, {}));
}

}  // namespace
}  // namespace trovix
