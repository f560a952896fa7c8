#include "settings/tabdefinition.h"

#include "util/text.h"

namespace trovix {

std::shared_ptr<TabDefinition> TabDefinition::build(std::string name, const std::vector<std::string>& suffixes,
                                                    const std::vector<std::string>& locations,
                                                    const std::optional<std::vector<std::string>>& ignore,
                                                    const std::optional<std::string>& childFolders) {
    auto tab = std::make_shared<TabDefinition>();
    tab->name = std::move(name);
    for (const auto& s : suffixes) tab->suffixes.push_back(lowerUtf8(s));
    tab->locations = locations;
    if (ignore) tab->ignore = *ignore;
    if (childFolders && lowerUtf8(*childFolders).find("no") != std::string::npos) tab->childFolders = false;
    return tab;
}

void TabDefinition::placeholder() {
    name = "Place holder only";
    suffixes.push_back("doc");
    suffixes.push_back("txt");
    locations.push_back("c:/replace_this_with_a_real_folder");
}

void TabDefinition::save() {
    if (suffixesText) {
        suffixes.clear();
        for (const auto& part : split(*suffixesText, ',')) suffixes.emplace_back(trim(part));
    }
    if (locationsText) {
        locations.clear();
        for (const auto& part : split(*locationsText, ',')) locations.push_back(replaceAll(trim(part), '\\', '/'));
    }
}

}  // namespace trovix
