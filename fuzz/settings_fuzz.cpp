// The settings reader on any bytes as settings.yaml, through the real read
// (SettingsYaml::get in a folder of its own). What was read (the tabs before
// a failure, when one ends the read), the catalogs, maps and rechecks and the
// keys trovix does not read among them, must come back the same after the
// store writes it and reads it again; and written again, the file must not
// change.
#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "fuzzsupport.h"
#include "settings/settings.h"

namespace {

using trovix::SettingsYaml;

struct Tab {
    std::string name;
    std::vector<std::string> suffixes, locations, ignore;
    bool childFolders;
    std::string catalog;
    std::vector<std::pair<std::string, std::string>> map;
    std::optional<trovix::Recheck> recheck;
    std::string otherKeys;
    bool operator==(const Tab&) const = default;
};

// The tabs as the store writes them: the first of tabs that share a name,
// never the failure tab.
std::vector<Tab> tabsOf(const SettingsYaml& store) {
    std::vector<Tab> tabs;
    for (const auto& t : store.tabs) {
        if (store.isFailureTab(*t)) continue;
        if (std::any_of(tabs.begin(), tabs.end(), [&](const Tab& kept) { return kept.name == t->name; })) continue;
        tabs.push_back({t->name, t->suffixes, t->locations, t->ignore, t->childFolders, t->catalog, t->map, t->recheck,
                        t->otherKeys});
    }
    return tabs;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    trovix::fuzz::quietConsole();
    static const bool entered = [] {
        std::filesystem::current_path(trovix::fuzz::scratchFolder());
        return true;
    }();
    (void)entered;
    trovix::fuzz::writeFile("settings.yaml", trovix::fuzz::textOf(data, size));
    std::error_code ec;
    std::filesystem::remove("settings.yaml.bak", ec);

    SettingsYaml::reset();
    SettingsYaml& read = SettingsYaml::get();
    FUZZ_CHECK(!read.tabs.empty());
    // A failure is the last tab, after the tabs read before it; it is never written.
    for (std::size_t i = 0; i + 1 < read.tabs.size(); ++i) FUZZ_CHECK(!read.isFailureTab(*read.tabs[i]));
    if (!read.readFailure().empty()) FUZZ_CHECK(read.isFailureTab(*read.tabs.back()));
    const std::vector<Tab> before = tabsOf(read);
    if (before.empty()) return 0;
    const std::vector<std::string> ignore = read.ignore;
    if (!read.save(false).ok()) return 0;

    SettingsYaml::reset();
    SettingsYaml& again = SettingsYaml::get();
    FUZZ_CHECK(again.readFailure().empty());
    FUZZ_CHECK(tabsOf(again) == before);
    FUZZ_CHECK(again.ignore == ignore);
    const std::string written = trovix::fuzz::readFile("settings.yaml");
    FUZZ_CHECK(again.save(false).ok());
    FUZZ_CHECK(trovix::fuzz::readFile("settings.yaml") == written);
    return 0;
}
