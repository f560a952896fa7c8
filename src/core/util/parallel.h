#pragma once

#include <cstddef>
#include <functional>

// Splitting work on a large list over the cores: the filter marks and
// collects the entries in parts that several threads take, the orders are
// made so, and the snapshot reader checks the list's structure so.
namespace trovix::parallel {

// No part is smaller than this many entries: below it a thread costs more
// than it saves.
inline constexpr std::size_t kMinEntriesPerPart = 16 * 1024;

// How many parts `work` entries are split into: a few per thread that may
// take part, so that a thread that starts late leaves the others no long
// wait, and none below kMinEntriesPerPart.
[[nodiscard]] std::size_t partCount(std::size_t work);

// The k-th of `parts` contiguous stretches of [0, n): its first element.
[[nodiscard]] inline std::size_t partBegin(std::size_t n, std::size_t parts, std::size_t k) { return n * k / parts; }

// Runs part(k) for every k below parts and returns when all have ended. The
// calling thread takes parts until none is left, and so do the threads of a
// small process-wide pool (one per further core, at most seven) that are free
// to help; parts run in no particular order. An exception of a part reaches
// the caller after all parts have ended. Thread-safe; runs may overlap.
void runParts(std::size_t parts, const std::function<void(std::size_t)>& part);

}  // namespace trovix::parallel
