#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace trovix::test {

// How a program that a test ran ended.
struct ProcessRun {
    int status = -1;      // the exit status; -1 when it did not start or did not exit normally
    std::string failure;  // why it did not start, else empty
};

// Where and with what environment a program runs: the test's current folder
// and environment unless told otherwise.
struct ProcessSetup {
    std::filesystem::path folder;                                         // empty: the current folder
    std::vector<std::pair<std::string, std::optional<std::string>>> env;  // set (value) or unset (nullopt)
};

// Runs program with args (no shell reads them: each reaches the program as
// it is), standard input empty, standard output and error into the files out
// and err, and waits for it. POSIX: posix_spawn; Windows: CreateProcessW with
// the command line of wincmd::commandLine.
ProcessRun runProgram(const std::filesystem::path& program, const std::vector<std::string>& args,
                      const std::filesystem::path& out, const std::filesystem::path& err,
                      const ProcessSetup& setup = {});

// The file name in the folder of the running test program (where a Windows
// build puts every program).
[[nodiscard]] std::filesystem::path besideThisProgram(std::string_view name);

}  // namespace trovix::test
