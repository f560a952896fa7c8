#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "file_index/entrylist.h"
#include "settings/tabdefinition.h"

namespace trovix {

// The folder scanner: turns a tab's locations into its entries. Each scan
// works on its own copy of the tab (taken when the scan starts), so scans may
// run on any thread and overlap freely; the object itself holds no state.
class FileManager final {
public:
    // Scans every location of tab, in order: each location's own folder entry
    // and, when childFolders is on, every file below it whose extension fits
    // the suffixes, less what the ignore lists exclude. Never fails: an
    // unavailable location or sub-folder gives a console line and is passed over.
    [[nodiscard]] Entries readHardDrives(TabDefinition tab) const;

    // The file name part of a listed path: after the last backslash, else after
    // the last "/", else after the first ":", else the whole path.
    [[nodiscard]] static std::string_view _filename(std::string_view path);

    // Whether a file name is taken under suffixes: it must hold a "."; its
    // extension (from the last ".") lower-cased must end with one of the
    // lower-cased suffixes; an empty list takes every such name.
    [[nodiscard]] static bool _suffixMatch(std::string_view filename, const std::vector<std::string>& suffixes);
};

}  // namespace trovix
