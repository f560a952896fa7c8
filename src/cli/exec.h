#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace trovix::cli {

// The command of -x / -X: its words as typed, each of which may hold the
// placeholders that fd has, filled in from an entry's path:
//   {}    the path                        /data/old/budget.txt
//   {/}   its last part                   budget.txt
//   {//}  the folder it is in             /data/old
//   {.}   the path without its extension  /data/old/budget
//   {/.}  the last part without it        budget
// A command with no placeholder in any word gets "{}" as its last word.
// The words become the arguments of a program started directly, never
// through a shell, so nothing in a path is ever read as shell syntax.
class CommandTemplate final {
public:
    explicit CommandTemplate(std::vector<std::string> words);

    // -x: the command for one entry.
    [[nodiscard]] std::vector<std::string> forPath(std::string_view path) const;

    // -X: the commands for all paths, in order: each word with a placeholder
    // is repeated for every path of a batch; a batch ends before its
    // arguments would pass maxBytes (at least one path per batch).
    [[nodiscard]] std::vector<std::vector<std::string>> forPaths(const std::vector<std::string>& paths,
                                                                 std::size_t maxBytes) const;

    [[nodiscard]] const std::vector<std::string>& words() const { return words_; }

private:
    std::vector<std::string> words_;
};

// word with its placeholders filled in from path; any other brace stays as it is.
//   ⟦{/.}.bak⟧ for ⟦/a/b.txt⟧ -> ⟦b.bak⟧
[[nodiscard]] std::string fillPlaceholders(std::string_view word, std::string_view path);

// True when word holds one of the placeholders.
[[nodiscard]] bool hasPlaceholder(std::string_view word);

// How much argument text one -X command may carry on this platform.
[[nodiscard]] std::size_t batchBytes();

// Starts argv[0] (looked up on PATH when it has no "/") with argv as its
// arguments, its standard output and error on the given file descriptors,
// waits for it and returns its exit status; -1 with error set when it could
// not be started, and 128 + the signal's number when a signal ended it.
// Windows: the program is found by findProgram and started by CreateProcessW
// with the command line of wincmd::commandLine.
[[nodiscard]] int runCommand(const std::vector<std::string>& argv, int outFd, int errFd, std::string& error);

// Where Windows finds the program of a -x / -X command: name itself when it
// names a folder (it holds "/", "\" or ":"), else the first folder of
// searchPath (";"-separated, as %PATH%) that holds it; only the folders
// named there, never the current folder by default as CreateProcessW would.
// A name without ".exe" or ".com" gets one of those added. Batch files (.bat,
// .cmd) are never run: cmd reads their arguments as commands of its own, so
// a path could run one; nullopt for them, as for a program not found.
// isFile tells whether a candidate exists (the tests give a list of names).
//   ⟦notepad⟧, ⟦C:\Windows;C:\bin⟧ -> ⟦C:\Windows\notepad.exe⟧
[[nodiscard]] std::optional<std::filesystem::path> findProgram(
    std::string_view name, std::string_view searchPath,
    const std::function<bool(const std::filesystem::path&)>& isFile);

// Whether name ends in ".bat" or ".cmd", in any case.
[[nodiscard]] bool isBatchFile(std::string_view name);

}  // namespace trovix::cli
