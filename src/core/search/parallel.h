#pragma once

#include <algorithm>
#include <cstddef>
#include <exception>
#include <system_error>
#include <thread>
#include <vector>

// Splitting one search's work over a few threads. Part of the search.
namespace trovix::parallel {

// Below this many entries a second thread costs more than it saves.
inline constexpr std::size_t kMinEntriesPerPart = 32 * 1024;
// A search leaves the rest of the machine to the window and to other searches.
inline constexpr std::size_t kMaxParts = 4;

// How many parts `work` entries are split into: one per core, at most
// kMaxParts, none smaller than kMinEntriesPerPart.
[[nodiscard]] inline std::size_t partCount(std::size_t work) {
    const std::size_t cores = std::max<std::size_t>(1, std::thread::hardware_concurrency());
    return std::clamp<std::size_t>(work / kMinEntriesPerPart, 1, std::min(cores, kMaxParts));
}

// The k-th of `parts` contiguous stretches of [0, n): its first element.
[[nodiscard]] inline std::size_t partBegin(std::size_t n, std::size_t parts, std::size_t k) { return n * k / parts; }

// Runs part(k) for every k below parts, each on a thread of its own (the
// calling thread takes part 0), and returns when all have ended. An exception
// of a part reaches the caller after all parts have ended.
template <class Part>
void runParts(std::size_t parts, const Part& part) {
    std::vector<std::exception_ptr> errors(parts);
    {
        std::vector<std::jthread> workers;  // joined when this block ends, also on an exception
        workers.reserve(parts);
        for (std::size_t k = 1; k < parts; ++k) {
            try {
                workers.emplace_back([&, k] {
                    try {
                        part(k);
                    } catch (...) {
                        errors[k] = std::current_exception();
                    }
                });
            } catch (const std::system_error&) {
                part(k);  // no thread to be had: run it here
            }
        }
        part(0);
    }
    for (const auto& e : errors)
        if (e) std::rethrow_exception(e);
}

}  // namespace trovix::parallel
