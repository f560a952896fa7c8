#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace trovix::bench {

// Where benchmarks keep their large files (generated trees and cache files,
// never inside the repository): $TROVIX_BENCH_DATA, else
// $TMPDIR/trovix-bench-data (/tmp without TMPDIR); made when missing.
[[nodiscard]] std::string benchDataFolder();

// Resident memory of this process in bytes (from /proc/self/statm).
[[nodiscard]] std::size_t residentBytes();

// A count as the benchmarks take it on their command lines: digits, or
// digits followed by k or m (thousands, millions): "200k", "1m", "10m",
// "2500000". Nothing for anything else.
[[nodiscard]] std::optional<std::size_t> parseCount(std::string_view text);

// The sizes a benchmark program runs at: each --entries=SIZE[,SIZE...]
// argument (parseCount) is taken out of argv, so that what is left goes to
// the benchmark library; fallback when there is none. Exits with a message
// on a size that does not read.
[[nodiscard]] std::vector<std::size_t> takeSizes(int& argc, char** argv, std::vector<std::size_t> fallback);

// "1m", "10m", "200k" or the plain number: a size as benchmark names show it.
[[nodiscard]] std::string sizeLabel(std::size_t n);

// The main() of a Google Benchmark program that runs at sizes: takes the
// sizes (takeSizes, fallback without --entries), lets registerAll register
// the benchmarks of each, runs them.
int benchmarkMain(int argc, char** argv, std::vector<std::size_t> fallback,
                  const std::function<void(const std::vector<std::size_t>&)>& registerAll);

// The median of values (0 for none).
[[nodiscard]] double median(std::vector<double> values);

// Milliseconds from start to now on the steady clock.
[[nodiscard]] double msSince(std::chrono::steady_clock::time_point start);

// The load average as /proc/loadavg gives it: "1.02 0.97 0.88".
[[nodiscard]] std::string loadAverage();

}  // namespace trovix::bench
