#include "exec.h"

#include <cctype>
#include <cerrno>
#include <cstring>

#include "util/fileio.h"

#ifdef _WIN32
#include <io.h>
#include <windows.h>

#include "util/win32.h"
#include "wincmd.h"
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

namespace {

std::string lowerExtension(std::string_view name) {
    std::string extension = textOfPath(pathFromText(name).extension());
    for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return extension;
}

}  // namespace

bool isBatchFile(std::string_view name) {
    const std::string extension = lowerExtension(name);
    return extension == ".bat" || extension == ".cmd";
}

std::optional<std::filesystem::path> findProgram(std::string_view name, std::string_view searchPath,
                                                 const std::function<bool(const std::filesystem::path&)>& isFile) {
    if (isBatchFile(name)) return std::nullopt;
    const std::filesystem::path given = pathFromText(name);
    const std::string extension = lowerExtension(name);
    const bool runnable = extension == ".exe" || extension == ".com";
    auto inFolder = [&](const std::filesystem::path& folder) -> std::optional<std::filesystem::path> {
        const std::filesystem::path base = folder / given;
        if (runnable) {
            if (isFile(base)) return base;
            return std::nullopt;
        }
        for (const char* add : {".exe", ".com"}) {
            std::filesystem::path candidate = base;
            candidate += add;
            if (isFile(candidate)) return candidate;
        }
        return std::nullopt;
    };
    if (name.find_first_of("/\\:") != std::string_view::npos) return inFolder({});
    for (std::size_t at = 0; at <= searchPath.size();) {
        std::size_t end = searchPath.find(';', at);
        if (end == std::string_view::npos) end = searchPath.size();
        std::string_view folder = searchPath.substr(at, end - at);
        if (folder.size() >= 2 && folder.front() == '"' && folder.back() == '"')
            folder = folder.substr(1, folder.size() - 2);
        at = end + 1;
        if (folder.empty()) continue;  // never the current folder by way of an empty entry
        if (auto found = inFolder(pathFromText(folder))) return found;
    }
    return std::nullopt;
}

#ifdef _WIN32

int runCommand(const std::vector<std::string>& argv, int outFd, int errFd, std::string& error) {
    const std::string& name = argv.front();
    const std::wstring searchPath = [] {
        const wchar_t* value = _wgetenv(L"PATH");
        return std::wstring(value == nullptr ? L"" : value);
    }();
    const auto program = findProgram(name, win32::narrow(searchPath), [](const std::filesystem::path& p) {
        std::error_code ec;
        return std::filesystem::is_regular_file(p, ec);
    });
    if (!program) {
        error = "cannot run " + name + ": " +
                (isBatchFile(name) ? std::string("a batch file is read by cmd, which would take the paths for commands")
                                   : std::string(std::strerror(ENOENT)));
        return -1;
    }
    std::wstring line = win32::widen(wincmd::commandLine(argv));
    // The command writes where trovix-find writes, through handles it inherits.
    HANDLE handles[3] = {};
    const int fds[3] = {0, outFd, errFd};
    for (int i = 0; i < 3; ++i) {
        const HANDLE own = reinterpret_cast<HANDLE>(_get_osfhandle(fds[i]));
        if (own == INVALID_HANDLE_VALUE || own == nullptr ||
            !DuplicateHandle(GetCurrentProcess(), own, GetCurrentProcess(), &handles[i], 0, TRUE,
                             DUPLICATE_SAME_ACCESS))
            handles[i] = nullptr;
    }
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = handles[0];
    startup.hStdOutput = handles[1];
    startup.hStdError = handles[2];
    PROCESS_INFORMATION process{};
    const std::wstring application = win32::apiPath(*program);
    const bool started = CreateProcessW(application.c_str(), line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                                        &startup, &process);
    const DWORD startError = GetLastError();
    for (HANDLE h : handles)
        if (h != nullptr) CloseHandle(h);
    if (!started) {
        error = "cannot run " + name + ": " + std::strerror(win32::errnoOf(startError));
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
