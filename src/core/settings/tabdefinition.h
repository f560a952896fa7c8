#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace trovix {

// One saved search scope, shown as one tab: the folders to scan, the suffixes
// to list and the tab's own ignore entries. The settings store owns the
// definitions and shares them (shared_ptr) with the views; they are mutated
// only on the UI thread. A scan takes a copy, so an edit never races a scan.
class TabDefinition final {
public:
    std::string name = "undefined";
    std::vector<std::string> suffixes;
    std::vector<std::string> locations;
    std::vector<std::string> ignore;
    bool childFolders = true;
    // Pending comma-separated texts typed on the settings page; applied by save().
    std::optional<std::string> suffixesText;
    std::optional<std::string> locationsText;

    // A definition as read from the settings file. The lists hold the text
    // forms of the YAML elements (a number as written, "7"; a boolean as
    // "true" or "false"; an empty element as "null"); suffixes are lower-cased
    // here, locations and ignore entries are kept as they are. A child-folders text that holds
    // "no" in any case ("No", "none") switches the child folders off.
    [[nodiscard]] static std::shared_ptr<TabDefinition> build(std::string name,
                                                              const std::vector<std::string>& suffixes,
                                                              const std::vector<std::string>& locations,
                                                              const std::optional<std::vector<std::string>>& ignore,
                                                              const std::optional<std::string>& childFolders);

    // Turns a fresh definition into the tab shown when no settings file exists.
    void placeholder();

    // Applies the pending texts: split at ",", each part trimmed; locations
    // also get "/" for every backslash. The texts stay, so a later save
    // rebuilds the same lists.
    void save();
};

}  // namespace trovix
