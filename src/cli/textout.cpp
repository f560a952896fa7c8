#include "textout.h"

#ifdef _WIN32
#include <io.h>
#include <windows.h>

#include "util/win32.h"
#endif

namespace trovix::cli {

#ifdef _WIN32

namespace {

HANDLE handleOf(std::FILE* file) {
    const int fd = _fileno(file);
    return fd < 0 ? INVALID_HANDLE_VALUE : reinterpret_cast<HANDLE>(_get_osfhandle(fd));
}

}  // namespace

bool isConsole(std::FILE* file) {
    DWORD mode = 0;
    const HANDLE handle = handleOf(file);
    return handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode);
}

void writeText(std::FILE* file, std::string_view text) {
    if (text.empty()) return;
    if (!isConsole(file)) {
        std::fwrite(text.data(), 1, text.size(), file);
        return;
    }
    std::fflush(file);  // what the stream holds goes first
    const std::wstring wide = win32::widen(text);
    const HANDLE handle = handleOf(file);
    // In pieces: older consoles refuse very long writes. A piece never ends
    // between the two halves of a surrogate pair.
    constexpr std::size_t kPiece = 8192;
    for (std::size_t at = 0; at < wide.size();) {
        std::size_t n = std::min(kPiece, wide.size() - at);
        if (at + n < wide.size() && IS_HIGH_SURROGATE(wide[at + n - 1])) --n;
        DWORD written = 0;
        if (!WriteConsoleW(handle, wide.data() + at, static_cast<DWORD>(n), &written, nullptr) || written == 0) return;
        at += written;
    }
}

#else

bool isConsole(std::FILE*) { return false; }

void writeText(std::FILE* file, std::string_view text) { std::fwrite(text.data(), 1, text.size(), file); }

#endif

}  // namespace trovix::cli
