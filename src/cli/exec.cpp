#include "exec.h"

#include <cerrno>
#include <cstring>

#ifdef _WIN32
#include <windows.h>
#else
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;
#endif

namespace trovix::cli {
namespace {

constexpr std::string_view kPlaceholders[] = {"{/.}", "{//}", "{/}", "{.}", "{}"};  // longest first

bool isSeparator(char c) {
#ifdef _WIN32
    return c == '/' || c == '\\';
#else
    return c == '/';
#endif
}

// The path without trailing separators (a root stays whole).
std::string_view trimmed(std::string_view path) {
    while (path.size() > 1 && isSeparator(path.back())) path.remove_suffix(1);
    return path;
}

std::size_t lastSeparator(std::string_view path) {
    for (std::size_t i = path.size(); i-- > 0;)
        if (isSeparator(path[i])) return i;
    return std::string_view::npos;
}

std::string_view baseName(std::string_view path) {
    path = trimmed(path);
    const std::size_t slash = lastSeparator(path);
    return slash == std::string_view::npos || path.size() == 1 ? path : path.substr(slash + 1);
}

std::string_view parentOf(std::string_view path) {
    path = trimmed(path);
    const std::size_t slash = lastSeparator(path);
    if (slash == std::string_view::npos) return ".";
    return slash == 0 ? path.substr(0, 1) : path.substr(0, slash);
}

// name without its extension: from its last "." on, unless that "." starts the name (".profile").
std::string_view withoutExtension(std::string_view name) {
    const std::size_t dot = name.rfind('.');
    return dot == std::string_view::npos || dot == 0 ? name : name.substr(0, dot);
}

std::string fill(std::string_view placeholder, std::string_view path) {
    if (placeholder == "{}") return std::string(path);
    if (placeholder == "{/}") return std::string(baseName(path));
    if (placeholder == "{//}") return std::string(parentOf(path));
    if (placeholder == "{/.}") return std::string(withoutExtension(baseName(path)));
    // {.}: the path with the extension of its last part removed.
    const std::string_view t = trimmed(path);
    const std::string_view base = baseName(t);
    return std::string(t.substr(0, t.size() - base.size())) + std::string(withoutExtension(base));
}

}  // namespace

std::string fillPlaceholders(std::string_view word, std::string_view path) {
    std::string out;
    for (std::size_t i = 0; i < word.size();) {
        bool filled = false;
        if (word[i] == '{') {
            for (std::string_view p : kPlaceholders) {
                if (word.substr(i, p.size()) == p) {
                    out += fill(p, path);
                    i += p.size();
                    filled = true;
                    break;
                }
            }
        }
        if (!filled) out += word[i++];
    }
    return out;
}

bool hasPlaceholder(std::string_view word) {
    for (std::string_view p : kPlaceholders)
        if (word.find(p) != std::string_view::npos) return true;
    return false;
}

CommandTemplate::CommandTemplate(std::vector<std::string> words) : words_(std::move(words)) {
    bool any = false;
    for (std::size_t i = 1; i < words_.size(); ++i) any = any || hasPlaceholder(words_[i]);
    if (!any) words_.push_back("{}");
}

std::vector<std::string> CommandTemplate::forPath(std::string_view path) const {
    std::vector<std::string> argv;
    argv.reserve(words_.size());
    argv.push_back(words_.front());  // the program itself is taken as typed
    for (std::size_t i = 1; i < words_.size(); ++i) argv.push_back(fillPlaceholders(words_[i], path));
    return argv;
}

std::vector<std::vector<std::string>> CommandTemplate::forPaths(const std::vector<std::string>& paths,
                                                                std::size_t maxBytes) const {
    std::vector<std::vector<std::string>> commands;
    std::size_t fixedBytes = 0;
    for (std::size_t i = 0; i < words_.size(); ++i)
        if (i == 0 || !hasPlaceholder(words_[i])) fixedBytes += words_[i].size() + 1;
    for (std::size_t first = 0; first < paths.size();) {
        // As many paths as fit, at least one.
        std::size_t last = first, bytes = fixedBytes;
        while (last < paths.size()) {
            std::size_t add = 0;
            for (std::size_t i = 1; i < words_.size(); ++i)
                if (hasPlaceholder(words_[i])) add += fillPlaceholders(words_[i], paths[last]).size() + 1;
            if (last > first && bytes + add > maxBytes) break;
            bytes += add;
            ++last;
        }
        std::vector<std::string> argv{words_.front()};
        for (std::size_t i = 1; i < words_.size(); ++i) {
            if (!hasPlaceholder(words_[i])) {
                argv.push_back(words_[i]);
                continue;
            }
            for (std::size_t p = first; p < last; ++p) argv.push_back(fillPlaceholders(words_[i], paths[p]));
        }
        commands.push_back(std::move(argv));
        first = last;
    }
    return commands;
}

std::size_t batchBytes() {
#ifdef _WIN32
    return 30000;  // a command line holds at most 32767 UTF-16 units
#else
    // A quarter of the system's limit leaves room for the environment.
    const long max = sysconf(_SC_ARG_MAX);
    return max > 0 ? static_cast<std::size_t>(max) / 4 : 65536;
#endif
}

std::string windowsCommandLine(const std::vector<std::string>& argv) {
    std::string line;
    for (const auto& word : argv) {
        if (!line.empty()) line += ' ';
        if (!word.empty() && word.find_first_of(" \t\n\v\"") == std::string::npos) {
            line += word;
            continue;
        }
        line += '"';
        std::size_t backslashes = 0;
        for (char c : word) {
            if (c == '\\') {
                ++backslashes;
                continue;
            }
            // Backslashes before a quote are doubled, and the quote escaped.
            line.append(c == '"' ? 2 * backslashes + 1 : backslashes, '\\');
            backslashes = 0;
            line += c;
        }
        line.append(2 * backslashes, '\\');  // they stand before the closing quote
        line += '"';
    }
    return line;
}

#ifdef _WIN32

int runCommand(const std::vector<std::string>& argv, int, int, std::string& error) {
    auto wide = [](const std::string& text) {
        const int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
        std::wstring out(static_cast<std::size_t>(n), L'\0');
        MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
        return out;
    };
    std::wstring line = wide(windowsCommandLine(argv));
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &process)) {
        error = "cannot run " + argv.front() + ": error " + std::to_string(GetLastError());
        return -1;
    }
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = 1;
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return static_cast<int>(code);
}

#else

int runCommand(const std::vector<std::string>& argv, int outFd, int errFd, std::string& error) {
    std::vector<char*> args;
    args.reserve(argv.size() + 1);
    for (const auto& word : argv) args.push_back(const_cast<char*>(word.c_str()));
    args.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (outFd != STDOUT_FILENO) posix_spawn_file_actions_adddup2(&actions, outFd, STDOUT_FILENO);
    if (errFd != STDERR_FILENO) posix_spawn_file_actions_adddup2(&actions, errFd, STDERR_FILENO);
    pid_t pid = 0;
    const int failed = posix_spawnp(&pid, args.front(), &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (failed != 0) {
        error = "cannot run " + argv.front() + ": " + std::strerror(failed);
        return -1;
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            error = "lost " + argv.front() + ": " + std::strerror(errno);
            return -1;
        }
    }
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : 1;
}

#endif

}  // namespace trovix::cli
