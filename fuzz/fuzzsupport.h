#pragma once

// What the fuzz targets share: a scratch folder of the process's own for the
// files a target reads through the real file calls, console lines dropped,
// and a check that stops the run where libFuzzer sees it.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

namespace trovix::fuzz {

// A folder of this process's own, made on the first call and removed at exit.
const std::filesystem::path& scratchFolder();

// Writes bytes to the file at path, replacing it.
void writeFile(const std::filesystem::path& path, std::string_view bytes);
// The bytes of the file at path; empty when there is none.
[[nodiscard]] std::string readFile(const std::filesystem::path& path);

// Drops the core's console lines for the rest of the process (a bad input
// gives one per element).
void quietConsole();

// The input as text.
inline std::string_view textOf(const std::uint8_t* data, std::size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

// Stops the run: the input broke a property that every input must keep.
[[noreturn]] inline void broken(const char* what) {
    std::fprintf(stderr, "fuzz: property broken: %s\n", what);
    std::abort();
}

}  // namespace trovix::fuzz

#define FUZZ_CHECK(condition)                                 \
    do {                                                      \
        if (!(condition)) ::trovix::fuzz::broken(#condition); \
    } while (false)
