#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "file_index/entrylist.h"

namespace trovix::bench {

// Receives one generated entry: file name ("" for a folder), path, size text, date text.
using EntrySink =
    std::function<void(std::string_view filename, std::string_view path, std::string_view size, std::string_view date)>;

// Generates n entries as a scan of a few desktop locations would list them:
// about `folders` folders (Windows-style paths, 3 to 9 levels deep), a
// location's own folder entry first, then the files folder by folder, with
// names of photos, documents, source files, music and some non-ASCII names,
// sizes spread from bytes to gigabytes and dates over fifteen years.
// The same seed gives the same entries.
void generateEntries(std::size_t n, std::size_t folders, std::uint32_t seed, const EntrySink& emit);

// The same entries as a finished entry list.
[[nodiscard]] Entries generateEntryList(std::size_t n, std::size_t folders, std::uint32_t seed);

// Where benchmarks keep their large files: $TROVIX_BENCH_DATA, else
// /work/bench-data; made when missing.
[[nodiscard]] std::string benchDataFolder();

// Resident memory of this process in bytes (from /proc/self/statm).
[[nodiscard]] std::size_t residentBytes();

}  // namespace trovix::bench
