#pragma once

#include <cstddef>
#include <random>
#include <vector>

#include "file_index/filespec.h"

namespace trovix::test {

// A random list of n entries in `folders` folders over a small alphabet full
// of the characters that matter to the orders and the matcher: the
// separators, "-" and "." around "/", spaces, both cases, two-byte letters, a
// zero byte and a stray high byte. Some paths grow out of others, so that
// prefixes are common; one entry in eight is a folder entry.
[[nodiscard]] std::vector<FileSpec> randomList(std::mt19937& rng, std::size_t n, std::size_t folders);

}  // namespace trovix::test
