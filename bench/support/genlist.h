#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "file_index/entrylist.h"

namespace trovix::bench {

// A made-up tab of n entries in scan order, the same for the same n and seed:
// about one folder per 20 entries (50k folders at 1M) under a few locations
// ("C:/Users/Alex/Documents", "D:/Projects", ...), each folder's own entry
// first, then its files, then its sub-folders. Names mix case, spaces, digits,
// several extensions (also upper-case, double and none), dot files and
// non-ASCII letters (Été, Übersicht, Документ, 写真). Dates are "yyyy-MM-dd"
// from 2005 to 2024, folders have " " as size and date.
//
// Words to query with: common ones are in a few percent of the names
// ("report", "budget", "2019", "img", "jpg", "pdf"), "quokka" is in about one
// name in 10,000 and in a few folder names, "zzzz" is nowhere.
[[nodiscard]] Entries makeEntryList(std::size_t n, std::uint32_t seed = 1);

// The locations that the generated entries lie in: a tab of them lists these
// (none exists here, so the tab keeps its entries as last seen and never
// scans). As YAML list items, one per line, for a settings file.
[[nodiscard]] std::string generatedLocationsYaml(const std::string& indent);

// The same entries one by one, for code that wants to build or write them
// itself: filename is empty for a folder entry.
using EntrySink = std::function<void(std::string_view filename, std::string_view path, std::string_view size,
                                     std::string_view datetime)>;
void generateEntries(std::size_t n, std::uint32_t seed, const EntrySink& sink);

}  // namespace trovix::bench
