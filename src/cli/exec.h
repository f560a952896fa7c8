#pragma once

#include <cstddef>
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
// arguments, its standard output and error on the given file descriptors
// (Windows: the process's own), waits for it and returns its exit status;
// -1 with error set when it could not be started, and 128 + the signal's
// number when a signal ended it.
[[nodiscard]] int runCommand(const std::vector<std::string>& argv, int outFd, int errFd, std::string& error);

// The command line that Windows programs split back into argv (the
// CommandLineToArgvW rules): each word between double quotes when it is
// empty or holds a space, a tab or a quote; a quote escaped with a backslash,
// and backslashes doubled where they stand before a quote.
//   ⟦a b⟧,⟦c\"d⟧ -> ⟦"a b" "c\\\"d"⟧
[[nodiscard]] std::string windowsCommandLine(const std::vector<std::string>& argv);

}  // namespace trovix::cli
