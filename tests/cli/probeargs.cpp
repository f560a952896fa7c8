// probe-args: a program for the -x / -X tests that runs the same everywhere.
// Writes its arguments on one line, each between < and >, and ends with
// status 3 when one of them is "--fail". On Windows it reads them from the
// wide command line, so that names beyond ASCII arrive whole.
#include <cstdio>
#include <string>
#include <vector>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>
// After windows.h, whose types it uses.
#include <shellapi.h>
#endif

int main(int argc, char** argv) {
    std::vector<std::string> args;
#ifdef _WIN32
    _setmode(_fileno(stdout), _O_BINARY);
    int count = 0;
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
    for (int i = 1; i < count; ++i) {
        const int n = WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, nullptr, 0, nullptr, nullptr);
        std::string arg(static_cast<std::size_t>(n > 0 ? n - 1 : 0), '\0');
        if (n > 1) WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, arg.data(), n, nullptr, nullptr);
        args.push_back(arg);
    }
    LocalFree(wide);
    (void)argv;
#else
    for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
#endif
    (void)argc;
    std::string line;
    bool fail = false;
    for (const auto& arg : args) {
        line += "<" + arg + ">";
        fail = fail || arg == "--fail";
    }
    line += "\n";
    std::fwrite(line.data(), 1, line.size(), stdout);
    return fail ? 3 : 0;
}
