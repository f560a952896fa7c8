#include "settings/tabdefinition.h"

#include <algorithm>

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
    if (locationsText && !locationsList) {
        locations.clear();
        for (const auto& part : split(*locationsText, ',')) locations.push_back(replaceAll(trim(part), '\\', '/'));
    }
    auto entries = [](const std::vector<std::string>& list, bool slashes) {
        std::vector<std::string> out;
        for (const auto& entry : list) {
            std::string e(trim(entry));
            if (slashes) e = replaceAll(e, '\\', '/');
            if (!e.empty()) out.push_back(std::move(e));
        }
        return out;
    };
    if (locationsList) locations = entries(*locationsList, true);
    if (ignoreList) ignore = entries(*ignoreList, false);
    if (childFoldersPending) childFolders = *childFoldersPending;
    // A catalog path as typed: a Windows one keeps its backslashes (a share's
    // \\nas\... is no less a path for them).
    if (catalogPending) catalog = std::string(trim(*catalogPending));
    if (mapPending) {
        map.clear();
        for (const auto& [from, to] : *mapPending)
            if (!trim(from).empty() && !trim(to).empty()) map.emplace_back(trim(from), trim(to));
    }
}

bool TabDefinition::hasPendingEdits() const {
    if (!suffixesText && !locationsText && !locationsList && !ignoreList && !childFoldersPending && !catalogPending &&
        !mapPending)
        return false;
    TabDefinition applied = *this;
    applied.save();
    return applied.suffixes != suffixes || applied.locations != locations || applied.ignore != ignore ||
           applied.childFolders != childFolders || applied.catalog != catalog || applied.map != map;
}

void TabDefinition::discardPending() {
    suffixesText.reset();
    locationsText.reset();
    locationsList.reset();
    ignoreList.reset();
    childFoldersPending.reset();
    catalogPending.reset();
    mapPending.reset();
}

std::vector<std::string> lowerSuffixes(const std::vector<std::string>& suffixes) {
    std::vector<std::string> lower;
    lower.reserve(suffixes.size());
    for (const auto& s : suffixes) lower.push_back(lowerUtf8(s));
    return lower;
}

bool extensionFits(std::string_view lowerExtension, const std::vector<std::string>& lowerSuffixes) {
    if (lowerSuffixes.empty()) return true;
    return std::any_of(lowerSuffixes.begin(), lowerSuffixes.end(),
                       [&](const std::string& s) { return lowerExtension.ends_with(s); });
}

bool scannerTakes(std::string_view filename, const std::vector<std::string>& lowerSuffixes) {
    const auto dot = filename.rfind('.');
    if (dot == std::string_view::npos) return false;
    if (lowerSuffixes.empty()) return true;
    const std::string_view ext = filename.substr(dot);
    bool ascii = true;
    for (char c : ext) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
    if (!ascii) return extensionFits(lowerUtf8(ext), lowerSuffixes);
    // Lower-casing ASCII keeps every byte in place, so the end of the
    // extension is compared with each suffix byte by byte, without a copy.
    for (const auto& suffix : lowerSuffixes) {
        if (suffix.size() > ext.size()) continue;
        const std::string_view tail = ext.substr(ext.size() - suffix.size());
        bool same = true;
        for (std::size_t i = 0; same && i < tail.size(); ++i) {
            char c = tail[i];
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + ('a' - 'A'));
            same = c == suffix[i];
        }
        if (same) return true;
    }
    return false;
}

// Runs for every folder and taken file of a scan that has ignore entries: no
// allocation, no lock.
bool pathIgnored(std::string_view path, const std::vector<std::string>& globalIgnore,
                 const std::vector<std::string>& tabIgnore) {
    for (const auto& entry : globalIgnore)
        if (path.find(entry) != std::string_view::npos) return true;
    for (const auto& entry : tabIgnore)
        if (path.find(entry) != std::string_view::npos) return true;
    return false;
}

}  // namespace trovix

namespace trovix {
namespace {

struct RecheckUnit {
    std::string_view name;
    std::int64_t seconds;
};

// The names a unit may take; the first of each is the one written.
constexpr RecheckUnit kRecheckUnits[] = {
    {"d", 86400},    {"day", 86400}, {"days", 86400}, {"h", 3600},    {"hour", 3600},
    {"hours", 3600}, {"min", 60},    {"mins", 60},    {"minute", 60}, {"minutes", 60},
    {"s", 1},        {"sec", 1},     {"secs", 1},     {"second", 1},  {"seconds", 1},
};
constexpr std::int64_t kLongestRecheck = std::int64_t{366} * 86400;

}  // namespace

std::optional<Recheck> parseRecheck(std::string_view text) {
    const std::string lower = lowerUtf8(trim(text));
    if (lower == "never") return Recheck{Recheck::kNever};
    std::size_t digits = 0;
    while (digits < lower.size() && lower[digits] >= '0' && lower[digits] <= '9') ++digits;
    if (digits == 0 || digits > 9) return std::nullopt;
    const std::int64_t count = std::stoll(lower.substr(0, digits));
    const std::string_view unit = trim(std::string_view(lower).substr(digits));
    for (const RecheckUnit& u : kRecheckUnits) {
        if (u.name != unit) continue;
        const std::int64_t seconds = count * u.seconds;
        if (count == 0 || seconds > kLongestRecheck) return std::nullopt;
        return Recheck{seconds};
    }
    return std::nullopt;
}

std::string recheckText(Recheck recheck) {
    if (recheck.never()) return "never";
    for (const auto& [name, seconds] : {std::pair<const char*, std::int64_t>{"d", 86400}, {"h", 3600}, {"min", 60}})
        if (recheck.seconds % seconds == 0) return std::to_string(recheck.seconds / seconds) + " " + name;
    return std::to_string(recheck.seconds) + " s";
}

}  // namespace trovix
