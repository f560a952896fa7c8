#pragma once

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace trovix::cli {

// Writes UTF-8 text to a stream of trovix-find (standard output or error).
// On Windows, a stream that is a console gets the text through WriteConsoleW,
// so that every character shows whatever the console's code page; redirected
// to a file or a pipe, a stream gets the bytes as they are, as everywhere.
void writeText(std::FILE* file, std::string_view text);

// Whether the stream is a Windows console (never elsewhere).
[[nodiscard]] bool isConsole(std::FILE* file);

// The command-line arguments after the program's name, as UTF-8. On Windows
// they come from the wide command line (the narrow argv holds them in the
// ANSI code page, which cannot hold most names); elsewhere argv as it is.
[[nodiscard]] std::vector<std::string> utf8Arguments(int argc, char** argv);

}  // namespace trovix::cli
