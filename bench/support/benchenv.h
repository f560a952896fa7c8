#pragma once

#include <cstddef>
#include <string>

namespace trovix::bench {

// Where benchmarks keep their large files (generated trees and cache files,
// never inside the repository): $TROVIX_BENCH_DATA, else
// $TMPDIR/trovix-bench-data (/tmp without TMPDIR); made when missing.
[[nodiscard]] std::string benchDataFolder();

// Resident memory of this process in bytes (from /proc/self/statm).
[[nodiscard]] std::size_t residentBytes();

}  // namespace trovix::bench
