#pragma once

#include <cstdint>
#include <cstring>

namespace trovix {

// The eight bytes at p as one word, in the machine's byte order, whatever
// p's alignment: the scans that look at eight bytes at a time read with it.
[[nodiscard]] inline std::uint64_t load8(const char* p) {
    std::uint64_t w;
    std::memcpy(&w, p, 8);
    return w;
}

}  // namespace trovix
