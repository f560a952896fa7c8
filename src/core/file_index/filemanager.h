#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "file_index/entrylist.h"
#include "settings/tabdefinition.h"

namespace trovix {

// What one scan reads, copied when the search that needs it starts: the tab's
// definition and the global ignore list of the settings. As a value of its
// own, a running scan never sees an edit of the settings page, and the
// scanner needs nothing of the settings store.
struct ScanScope {
    TabDefinition tab;
    std::vector<std::string> globalIgnore;
};

// The folder scanner: turns a tab's locations into its entries. Each scan
// works on its own scope (copied when the scan starts), so scans may run on
// any thread and overlap freely; the object itself holds no state.
class FileManager final {
public:
    // Scans every location of the scope's tab, in order: each location's own
    // folder entry and, when childFolders is on, every file below it whose
    // extension fits the suffixes, less what the ignore lists (the tab's and
    // the global one) exclude. Never fails: an unavailable location or
    // sub-folder gives a console line and is passed over. When progress is
    // given, it counts the entries found so far (see scan::ScanOptions).
    [[nodiscard]] Entries readHardDrives(ScanScope scope, std::atomic<std::uint64_t>* progress = nullptr) const;

    // The file name part of a listed path: after the last backslash, else after
    // the last "/", else after the first ":", else the whole path.
    [[nodiscard]] static std::string_view _filename(std::string_view path);

    // Whether a file name is taken under suffixes (not yet lower-cased): the
    // scanner's rule, scannerTakes.
    [[nodiscard]] static bool _suffixMatch(std::string_view filename, const std::vector<std::string>& suffixes);
};

}  // namespace trovix
