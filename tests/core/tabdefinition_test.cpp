#include "settings/tabdefinition.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>

namespace trovix {
namespace {

using Texts = std::vector<std::string>;

TEST(TabDefinition, FreshAndPlaceholder) {
    TabDefinition fresh;
    EXPECT_EQ(fresh.name, "undefined");
    EXPECT_TRUE(fresh.suffixes.empty() && fresh.locations.empty() && fresh.ignore.empty());
    EXPECT_TRUE(fresh.childFolders);
    EXPECT_FALSE(fresh.suffixesText || fresh.locationsText);

    TabDefinition tab;
    tab.placeholder();
    EXPECT_EQ(tab.name, "Place holder only");
    EXPECT_EQ(tab.suffixes, (Texts{"doc", "txt"}));
    EXPECT_EQ(tab.locations, Texts{"c:/replace_this_with_a_real_folder"});
    EXPECT_TRUE(tab.ignore.empty());
    EXPECT_TRUE(tab.childFolders);
}

TEST(TabDefinition, BuildLowerCasesSuffixesOnly) {
    const auto tab = TabDefinition::build("Docs", {"TXT", "\xC3\x89T\xC3\x89", "null", "7"},  // ÉTÉ
                                          {"C:\\Data", " D:/Work ", "E:/MiXed"}, Texts{"Temp", "\\Bak"}, std::nullopt);
    EXPECT_EQ(tab->name, "Docs");
    EXPECT_EQ(tab->suffixes, (Texts{"txt", "\xC3\xA9t\xC3\xA9", "null", "7"}));
    // Locations and ignore entries from the file keep their case, blanks and backslashes.
    EXPECT_EQ(tab->locations, (Texts{"C:\\Data", " D:/Work ", "E:/MiXed"}));
    EXPECT_EQ(tab->ignore, (Texts{"Temp", "\\Bak"}));
    EXPECT_TRUE(tab->childFolders);
    EXPECT_FALSE(tab->suffixesText || tab->locationsText);

    EXPECT_TRUE(TabDefinition::build("x", {}, {}, std::nullopt, std::nullopt)->ignore.empty());
}

TEST(TabDefinition, ChildFoldersOffWhenTextHoldsNo) {
    struct Case {
        std::optional<std::string> text;
        bool childFolders;
    };
    const Case cases[] = {
        {std::nullopt, true}, {"", true},      {"no", false},      {"No", false},    {"NO", false},
        {"none", false},      {"NONE", false}, {"nothing", false}, {"piano", false},  // a substring test
        {"yes", true},        {"Yes", true},   {"false", true},    {"n o", true},    {"off", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TabDefinition::build("t", {}, {}, std::nullopt, c.text)->childFolders, c.childFolders)
            << (c.text ? *c.text : "(absent)");
}

TEST(TabDefinition, SaveSplitsAndTrimsPendingTexts) {
    struct Case {
        std::optional<std::string> suffixesText, locationsText;
        Texts suffixes, locations;
    };
    const Texts oldSuffixes{"md"}, oldLocations{"C:\\Old"};
    const Case cases[] = {
        {" doc , ,txt", std::nullopt, {"doc", "", "txt"}, oldLocations},
        {"TXT", std::nullopt, {"TXT"}, oldLocations},  // typed suffixes keep their case
        {"", "", {""}, {""}},                          // one empty part, not an empty list
        {std::nullopt, "C:\\Users\\me\\Docs, D:\\Work", oldSuffixes, {"C:/Users/me/Docs", "D:/Work"}},
        {std::nullopt, " \\\\server\\share ,", oldSuffixes, {"//server/share", ""}},
        {std::nullopt, std::nullopt, oldSuffixes, oldLocations},
    };
    for (const auto& c : cases) {
        TabDefinition tab;
        tab.suffixes = oldSuffixes;
        tab.locations = oldLocations;
        tab.suffixesText = c.suffixesText;
        tab.locationsText = c.locationsText;
        tab.save();
        const std::string label = c.suffixesText.value_or("-") + " | " + c.locationsText.value_or("-");
        EXPECT_EQ(tab.suffixes, c.suffixes) << label;
        EXPECT_EQ(tab.locations, c.locations) << label;
        // The texts stay and a second save rebuilds the same lists.
        EXPECT_EQ(tab.suffixesText, c.suffixesText) << label;
        tab.save();
        EXPECT_EQ(tab.suffixes, c.suffixes) << label;
        EXPECT_EQ(tab.locations, c.locations) << label;
    }
}

// The settings page's lists: an entry keeps its commas, is trimmed, a
// location gets "/" for each backslash, and an empty entry goes; the list
// wins over a locations text; the switch applies as it is. What would
// change is pending, what would not is none; discarding forgets it all.
TEST(TabDefinition, PendingListsAndSwitch) {
    TabDefinition tab;
    tab.locations = {"/old"};
    tab.ignore = {"cache"};
    EXPECT_FALSE(tab.hasPendingEdits());
    tab.locationsText = "/a, /b";
    tab.locationsList = Texts{" /home/me/Tax, 2024 ", "", "C:\\Work"};
    tab.ignoreList = Texts{" .git ", "", "a,b"};
    tab.childFoldersPending = false;
    EXPECT_TRUE(tab.hasPendingEdits());
    tab.save();
    EXPECT_EQ(tab.locations, (Texts{"/home/me/Tax, 2024", "C:/Work"}));
    EXPECT_EQ(tab.ignore, (Texts{".git", "a,b"}));
    EXPECT_FALSE(tab.childFolders);
    EXPECT_FALSE(tab.hasPendingEdits());  // applied: nothing more would change

    tab.childFoldersPending = false;  // as it is already
    tab.ignoreList = Texts{".git", "a,b"};
    EXPECT_FALSE(tab.hasPendingEdits());
    tab.childFoldersPending = true;
    EXPECT_TRUE(tab.hasPendingEdits());
    tab.discardPending();
    EXPECT_FALSE(tab.hasPendingEdits());
    EXPECT_FALSE(tab.locationsList || tab.ignoreList || tab.childFoldersPending || tab.locationsText);
    EXPECT_FALSE(tab.childFolders);
}

// The settings page makes a tab a catalog, edits its map, and makes it a
// tab of folders again: each side trimmed, a row with an empty side dropped,
// a Windows path kept as typed; what would change is pending.
TEST(TabDefinition, PendingCatalogAndMap) {
    using Map = std::vector<std::pair<std::string, std::string>>;
    TabDefinition tab;
    tab.locations = {"/old"};
    tab.catalogPending = " \\\\nas\\trovix\\Projects.json ";
    tab.mapPending = Map{{" /srv/projects ", " Z:/projects "}, {"/srv/empty", " "}, {"", "/x"}};
    EXPECT_TRUE(tab.hasPendingEdits());
    tab.save();
    EXPECT_TRUE(tab.isCatalog());
    EXPECT_EQ(tab.catalog, "\\\\nas\\trovix\\Projects.json");
    EXPECT_EQ(tab.map, (Map{{"/srv/projects", "Z:/projects"}}));
    EXPECT_EQ(tab.locations, Texts{"/old"});  // kept for when it scans again
    EXPECT_FALSE(tab.hasPendingEdits());

    tab.catalogPending = "";
    EXPECT_TRUE(tab.hasPendingEdits());
    tab.save();
    EXPECT_FALSE(tab.isCatalog());
    EXPECT_EQ(tab.map, (Map{{"/srv/projects", "Z:/projects"}}));
    tab.discardPending();
    EXPECT_FALSE(tab.catalogPending || tab.mapPending);
}

TEST(TabDefinition, RecheckIntervalsReadAndWritten) {
    struct Case {
        const char* text;
        std::optional<std::int64_t> seconds;  // nothing: refused; 0: never
        const char* written;
    };
    const Case cases[] = {
        {"15 min", 900, "15 min"},
        {"60 s", 60, "1 min"},
        {"90s", 90, "90 s"},
        {"2 h", 7200, "2 h"},
        {"2 Hours", 7200, "2 h"},
        {" 1 day ", 86400, "1 d"},
        {"120 minutes", 7200, "2 h"},
        {"1 sec", 1, "1 s"},
        {"never", 0, "never"},
        {"NEVER", 0, "never"},
        {"366 d", 366 * 86400, "366 d"},
        {"15", std::nullopt, ""},
        {"0 s", std::nullopt, ""},
        {"1.5 h", std::nullopt, ""},
        {"15 m", std::nullopt, ""},
        {"-5 min", std::nullopt, ""},
        {"367 d", std::nullopt, ""},
        {"", std::nullopt, ""},
        {"min", std::nullopt, ""},
        {"9999999999 s", std::nullopt, ""},
    };
    for (const auto& c : cases) {
        const std::optional<Recheck> read = parseRecheck(c.text);
        ASSERT_EQ(read.has_value(), c.seconds.has_value()) << c.text;
        if (!read) continue;
        EXPECT_EQ(read->seconds, *c.seconds) << c.text;
        EXPECT_EQ(recheckText(*read), c.written) << c.text;
        EXPECT_EQ(parseRecheck(recheckText(*read)), read) << c.text;  // written, it reads back the same
    }
}

}  // namespace
}  // namespace trovix
