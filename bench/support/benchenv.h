#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace trovix::bench {

// Where benchmarks keep their large files (generated trees and cache files,
// never inside the repository): $TROVIX_BENCH_DATA, else
// $TMPDIR/trovix-bench-data (/tmp without TMPDIR); made when missing.
[[nodiscard]] std::string benchDataFolder();

// Resident memory of this process in bytes (from /proc/self/statm).
[[nodiscard]] std::size_t residentBytes();

// The median of values (0 for none).
[[nodiscard]] double median(std::vector<double> values);

// The load average as /proc/loadavg gives it: "1.02 0.97 0.88".
[[nodiscard]] std::string loadAverage();

}  // namespace trovix::bench
