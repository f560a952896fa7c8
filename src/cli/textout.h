#pragma once

#include <cstdio>
#include <string_view>

namespace trovix::cli {

// Writes UTF-8 text to a stream of trovix-find (standard output or error).
// On Windows, a stream that is a console gets the text through WriteConsoleW,
// so that every character shows whatever the console's code page; redirected
// to a file or a pipe, a stream gets the bytes as they are, as everywhere.
void writeText(std::FILE* file, std::string_view text);

// Whether the stream is a Windows console (never elsewhere).
[[nodiscard]] bool isConsole(std::FILE* file);

}  // namespace trovix::cli
