#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace trovix {

// How often what no watch reports on is checked: a tab's folders on network
// and FUSE file systems and beyond the watch budget, or a catalog's file.
// Written in the settings as a whole number and a unit, or "never":
//   "15 min", "60 s", "2 h", "1 d", "never"
struct Recheck {
    static constexpr std::int64_t kNever = 0;
    std::int64_t seconds = kNever;

    [[nodiscard]] bool never() const { return seconds == kNever; }
    bool operator==(const Recheck&) const = default;
};

// The interval a text names, or nothing: a whole number from 1 on, blanks
// or none, then s, sec, second(s), min, minute(s), h, hour(s), d or day(s),
// in any case; or "never". At most 366 days.
//   "15 min" -> 900 s, "60s" -> 60 s, "2 Hours" -> 7200 s, "never" -> never
//   "15", "0 s", "1.5 h", "15 m" -> nothing
[[nodiscard]] std::optional<Recheck> parseRecheck(std::string_view text);
// The text the settings file gets: the largest unit that divides the
// interval (900 s -> "15 min", 90 s -> "90 s", 7200 s -> "2 h"), or "never".
[[nodiscard]] std::string recheckText(Recheck recheck);

// One saved search scope, shown as one tab: the folders to scan, the suffixes
// to list and the tab's own ignore entries; or, for a catalog tab, the cache
// file made elsewhere that it reads instead of scanning, and how the paths in
// it are named on this machine. The settings store owns the
// definitions and shares them (shared_ptr) with the views; they are mutated
// only on the UI thread. A scan takes a copy, so an edit never races a scan.
class TabDefinition final {
public:
    std::string name = "undefined";
    std::vector<std::string> suffixes;
    std::vector<std::string> locations;
    std::vector<std::string> ignore;
    bool childFolders = true;
    // The cache file made elsewhere (by trovix-find --update on the file
    // server) that a catalog tab reads; empty for a tab that scans its own
    // locations. A relative path is taken from the settings folder.
    std::string catalog;
    // Prefixes of the paths in the catalog and what they are on this
    // machine, in the settings file's order (PathMap, file_index/catalog.h).
    std::vector<std::pair<std::string, std::string>> map;
    // How often what no watch reports on is checked; absent: the default
    // (a catalog's file every 10 s; folders on network and FUSE file systems
    // every 15 minutes; local folders beyond the watch budget every 60 s).
    std::optional<Recheck> recheck;
    // The keys of the tab's mapping in the settings file that trovix does not
    // read, as the lines the writer puts back (four blanks in), so that a
    // save keeps them.
    std::string otherKeys;
    // Pending comma-separated texts typed on the settings page; applied by save().
    std::optional<std::string> suffixesText;
    std::optional<std::string> locationsText;
    // Pending lists and switch of the settings page, whose entries may hold
    // commas; applied by save() (a pending list of locations wins over
    // locationsText).
    std::optional<std::vector<std::string>> locationsList;
    std::optional<std::vector<std::string>> ignoreList;
    std::optional<bool> childFoldersPending;
    // The settings page's catalog (empty: the tab scans its locations) and
    // map, applied by save() (each side trimmed, a row with an empty side
    // dropped).
    std::optional<std::string> catalogPending;
    std::optional<std::vector<std::pair<std::string, std::string>>> mapPending;

    // Whether the tab reads a catalog instead of scanning.
    [[nodiscard]] bool isCatalog() const { return !catalog.empty(); }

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
