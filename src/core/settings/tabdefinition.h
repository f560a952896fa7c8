#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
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
    // Pending lists and switch of the settings page, whose entries may hold
    // commas; applied by save() (a pending list of locations wins over
    // locationsText).
    std::optional<std::vector<std::string>> locationsList;
    std::optional<std::vector<std::string>> ignoreList;
    std::optional<bool> childFoldersPending;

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
    // also get "/" for every backslash. The pending lists: each entry
    // trimmed (a location also gets "/" for every backslash), empty ones
    // dropped; the switch as it is. All stay pending, so a later save
    // rebuilds the same lists.
    void save();
    // Whether save() would change the lists or the switch.
    [[nodiscard]] bool hasPendingEdits() const;
    // Forgets what is pending; the lists stay as they are.
    void discardPending();
};

// ---- The rules by which a tab picks its entries ---------------------------
// Each rule has this one home; the scanner, the result filter, the settings
// store and the tests all call it. Pure functions, safe from any thread.
// Suffixes are compared lower-cased on both sides; the callers lower-case a
// tab's suffixes once (lowerSuffixes) and not per name.

// suffixes, each lower-cased.
[[nodiscard]] std::vector<std::string> lowerSuffixes(const std::vector<std::string>& suffixes);

// The suffix test: true when lowerSuffixes is empty or the lower-cased
// extension ends with one of them (an empty suffix fits every extension).
//   ".mydoc" fits "doc"; ".docx" fits neither "doc" nor "txt"
[[nodiscard]] bool extensionFits(std::string_view lowerExtension, const std::vector<std::string>& lowerSuffixes);

// The scanner's rule for a file name: it must hold a "." somewhere (".profile"
// does), and its extension, from the last "." on, must pass the suffix test.
// The name need not be lower-cased: an ASCII extension is compared without a
// copy, as the scanner asks this for every file it lists.
//   "a.TXT" with "txt": taken;  ".profile" with "profile": taken;  "Makefile": never
[[nodiscard]] bool scannerTakes(std::string_view filename, const std::vector<std::string>& lowerSuffixes);

// The result filter's rule for a lower-cased file name: the name's last "."
// must not be its first character (so "makefile" and ".txt" are never
// listed), and the extension from that "." on must pass the suffix test.
//   "report.doc" with "doc": listed;  ".txt" with none: not listed
// Inline: the filter asks it for every entry of a list at a tab's first search.
[[nodiscard]] inline bool filterTakes(std::string_view lowerFilename, const std::vector<std::string>& lowerSuffixes) {
    // Lower-casing maps code point to code point and never makes or removes
    // a ".", so the last "." of the lower-cased name is the name's own.
    const std::size_t dot = lowerFilename.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return false;
    return lowerSuffixes.empty() || extensionFits(lowerFilename.substr(dot), lowerSuffixes);
}

// The ignore test: true when path contains, case-sensitively, any entry of
// the global ignore list or of the tab's own (an empty entry is in every path).
[[nodiscard]] bool pathIgnored(std::string_view path, const std::vector<std::string>& globalIgnore,
                               const std::vector<std::string>& tabIgnore);

}  // namespace trovix
