#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace trovix::test {

// How a program that a test ran ended.
struct ProcessRun {
    int status = -1;      // the exit status; -1 when it did not start or did not exit normally
    std::string failure;  // why it did not start, else empty
};

// Runs program with args (no shell reads them: each reaches the program as
// it is) in the current folder, standard input empty, standard output and
// error into the files out and err, and waits for it. POSIX: posix_spawn;
// Windows: CreateProcessW with the command line quoted as the C runtime and
// CommandLineToArgvW split it.
ProcessRun runProgram(const std::filesystem::path& program, const std::vector<std::string>& args,
                      const std::filesystem::path& out, const std::filesystem::path& err);

// One argument for a Windows command line, so that the usual splitting gives
// it back unchanged: as it is when it holds no space, tab or quote; else in
// quotes, with a quote escaped as \" and the backslashes before a quote (or
// before the closing quote) doubled.
//   a b -> "a b"     a"b -> "a\"b"     C:\x\ y\ -> "C:\x\ y\\"     (empty) -> ""
[[nodiscard]] std::string windowsArgument(std::string_view arg);

// The file name in the folder of the running test program (where a Windows
// build puts every program).
[[nodiscard]] std::filesystem::path besideThisProgram(std::string_view name);

}  // namespace trovix::test
