#include "runprogram.h"

#include <algorithm>

#ifdef _WIN32
#include <windows.h>

#include <cwchar>
#else
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#endif

#include "util/fileio.h"
#include "wincmd.h"
#ifdef _WIN32
#include "util/win32.h"
#endif

#ifndef _WIN32
extern char** environ;
#endif

namespace trovix::test {

namespace {

// The environment of this process with setup's changes, "NAME=value" each.
// Names are compared without case on Windows, where Path and PATH are one.
template <class Text>
std::vector<Text> changedEnvironment(std::vector<Text> current, const ProcessSetup& setup,
                                     Text (*fromUtf8)(std::string_view)) {
    auto fold = [](auto c) {
#ifdef _WIN32
        return c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c;
#else
        return c;
#endif
    };
    for (const auto& [name, value] : setup.env) {
        const Text prefix = fromUtf8(name + "=");
        std::erase_if(current, [&](const Text& entry) {
            return entry.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), entry.begin(),
                                                               [&](auto a, auto b) { return fold(a) == fold(b); });
        });
        if (value) current.push_back(prefix + fromUtf8(*value));
    }
    return current;
}

}  // namespace

#ifdef _WIN32

namespace {

HANDLE openForChild(const std::filesystem::path& path, bool output) {
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    return CreateFileW(output ? path.c_str() : L"NUL", output ? GENERIC_WRITE : GENERIC_READ,
                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, &inherit,
                       output ? CREATE_ALWAYS : OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

std::wstring wide(std::string_view text) { return win32::widen(text); }

}  // namespace

ProcessRun runProgram(const std::filesystem::path& program, const std::vector<std::string>& args,
                      const std::filesystem::path& out, const std::filesystem::path& err, const ProcessSetup& setup) {
    ProcessRun run;
    std::vector<std::string> argv{textOfPath(program)};
    argv.insert(argv.end(), args.begin(), args.end());
    std::wstring command = win32::widen(wincmd::commandLine(argv));
    std::vector<std::wstring> current;
    if (wchar_t* block = GetEnvironmentStringsW()) {
        for (const wchar_t* entry = block; *entry != L'\0'; entry += std::wcslen(entry) + 1)
            current.emplace_back(entry);
        FreeEnvironmentStringsW(block);
    }
    std::wstring environment;
    for (const auto& entry : changedEnvironment(std::move(current), setup, &wide)) environment += entry + L'\0';
    environment += L'\0';
    const HANDLE handles[3] = {openForChild({}, false), openForChild(out, true), openForChild(err, true)};
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = handles[0];
    startup.hStdOutput = handles[1];
    startup.hStdError = handles[2];
    PROCESS_INFORMATION process{};
    bool started = false;
    // wine, with many programs starting at once on a busy machine, now and
    // then fails a start with ERROR_INTERNAL_ERROR, though nothing is wrong
    // with the program or its command line: such a start is tried again.
    for (DWORD pause : {50, 100, 200, 400, 800, 0}) {
        started = handles[0] != INVALID_HANDLE_VALUE && handles[1] != INVALID_HANDLE_VALUE &&
                  handles[2] != INVALID_HANDLE_VALUE &&
                  CreateProcessW(program.c_str(), command.data(), nullptr, nullptr, TRUE, CREATE_UNICODE_ENVIRONMENT,
                                 environment.data(), setup.folder.empty() ? nullptr : setup.folder.c_str(), &startup,
                                 &process);
        if (started || GetLastError() != ERROR_INTERNAL_ERROR || pause == 0) break;
        Sleep(pause);
    }
    if (started) {
        WaitForSingleObject(process.hProcess, INFINITE);
        DWORD code = 0;
        if (GetExitCodeProcess(process.hProcess, &code)) run.status = static_cast<int>(code);
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
    } else {
        run.failure = "cannot start " + textOfPath(program) + ": Windows error " + std::to_string(GetLastError());
    }
    for (HANDLE h : handles)
        if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
    return run;
}

std::filesystem::path besideThisProgram(std::string_view name) {
    std::wstring self(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = GetModuleFileNameW(nullptr, self.data(), static_cast<DWORD>(self.size()));
        if (n < self.size()) {
            self.resize(n);
            break;
        }
        self.resize(self.size() * 2);
    }
    return std::filesystem::path(self).parent_path() / pathFromText(name);
}

#else

namespace {

std::string narrowText(std::string_view text) { return std::string(text); }

}  // namespace

ProcessRun runProgram(const std::filesystem::path& program, const std::vector<std::string>& args,
                      const std::filesystem::path& out, const std::filesystem::path& err, const ProcessSetup& setup) {
    ProcessRun run;
    std::vector<std::string> words{program.native()};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (!setup.folder.empty()) posix_spawn_file_actions_addchdir_np(&actions, setup.folder.c_str());
    std::vector<std::string> current;
    for (char** entry = environ; *entry != nullptr; ++entry) current.emplace_back(*entry);
    std::vector<std::string> environment = changedEnvironment(std::move(current), setup, &narrowText);
    std::vector<char*> envp;
    for (auto& entry : environment) envp.push_back(entry.data());
    envp.push_back(nullptr);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        run.failure = "cannot start " + program.native() + ": " + std::strerror(spawned);
        return run;
    }
    int raw = 0;
    while (waitpid(pid, &raw, 0) < 0 && errno == EINTR) {
    }
    run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return run;
}

std::filesystem::path besideThisProgram(std::string_view name) {
    std::error_code ec;
    const auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
    return (ec ? std::filesystem::current_path() : self.parent_path()) / pathFromText(name);
}

#endif

}  // namespace trovix::test
