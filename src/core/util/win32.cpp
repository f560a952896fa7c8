/*
 * Converts text, paths and error numbers between the forms Windows uses and the portable ones.
 * Text conversion asks the system for the size first, then fills a buffer of exactly that size.
 * apiPath adds the long-path prefix on the way into a file call, and withoutLongPrefix takes it
 * off a reported path, both measuring against kLongPath. No function keeps state between calls.
 */
#include "util/win32.h"

#ifdef _WIN32

#include <windows.h>

#include <cerrno>

namespace trovix::win32 {
namespace {

// Paths at least this long get the "\\?\" prefix: the classic limit is 260
// characters with the final NUL, and a folder listing appends "\*" to its path.
constexpr std::size_t kLongPath = MAX_PATH - 20;

bool startsWith(std::wstring_view text, std::wstring_view prefix) { return text.substr(0, prefix.size()) == prefix; }

}  // namespace

std::wstring widen(std::string_view utf8) {
    // A length of 0 is an error to the conversion call, so empty text returns early.
    if (utf8.empty()) return {};
    const int size = static_cast<int>(utf8.size());
    // The explicit length means the text needs no final NUL, and n counts none. A failure gives n
    // = 0 and so an empty result.
    const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, nullptr, 0);
    std::wstring out(static_cast<std::size_t>(n), L'\0');
    if (n > 0) MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, out.data(), n);
    return out;
}

std::string narrow(std::wstring_view utf16) {
    if (utf16.empty()) return {};
    const int size = static_cast<int>(utf16.size());
    const int n = WideCharToMultiByte(CP_UTF8, 0, utf16.data(), size, nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(n), '\0');
    if (n > 0) WideCharToMultiByte(CP_UTF8, 0, utf16.data(), size, out.data(), n, nullptr, nullptr);
    return out;
}

std::wstring apiPath(const std::filesystem::path& path, bool absolute) {
    const std::wstring& given = path.native();
    if (startsWith(given, L"\\\\?\\") || startsWith(given, L"\\\\.\\")) return given;
    // Only the absolute form tells whether the limit applies: a short
    // relative path in a deep current folder is long too.
    const DWORD needed = GetFullPathNameW(given.c_str(), 0, nullptr, nullptr);
    // needed counts the final NUL: a 238-character result gives 239, below the limit of 240, and
    // the path is returned as given.
    if (needed == 0 || (needed < kLongPath && !absolute)) return given;
    std::wstring full(needed, L'\0');
    const DWORD got = GetFullPathNameW(given.c_str(), needed, full.data(), nullptr);
    // On success got leaves out the NUL and is below needed. A larger value means the path outgrew
    // the buffer, as when the current folder changed between the calls.
    if (got == 0 || got >= needed) return given;
    full.resize(got);
    if (got < kLongPath) return full;
    // A share's two leading backslashes give way to the prefix: \\server\share becomes
    // \\?\UNC\server\share.
    if (startsWith(full, L"\\\\")) return L"\\\\?\\UNC\\" + full.substr(2);
    return L"\\\\?\\" + full;
}

std::filesystem::path withoutLongPrefix(std::wstring path) {
    const bool drive = path.size() > 6 && startsWith(path, L"\\\\?\\") && path[5] == L':' && path[6] == L'\\';
    if (drive && path.size() - 4 < kLongPath) path.erase(0, 4);
    return std::filesystem::path(std::move(path));
}

// Many to one: a sharing violation and a denied access both come out as EACCES, so a caller that
// must tell them apart needs the Windows number.
int errnoOf(unsigned long windowsError) {
    switch (windowsError) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_INVALID_DRIVE:
        case ERROR_BAD_NETPATH:
        case ERROR_BAD_NET_NAME:
        case ERROR_BAD_PATHNAME:
            return ENOENT;
        case ERROR_ACCESS_DENIED:
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION:
        case ERROR_CURRENT_DIRECTORY:
        case ERROR_WRITE_PROTECT:
        case ERROR_NETWORK_ACCESS_DENIED:
        case ERROR_CANNOT_MAKE:
        case ERROR_DELETE_PENDING:
        case ERROR_PRIVILEGE_NOT_HELD:
            return EACCES;
        case ERROR_FILE_EXISTS:
        case ERROR_ALREADY_EXISTS:
            return EEXIST;
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL:
            return ENOSPC;
        case ERROR_NOT_ENOUGH_MEMORY:
        case ERROR_OUTOFMEMORY:
            return ENOMEM;
        case ERROR_TOO_MANY_OPEN_FILES:
            return EMFILE;
        case ERROR_FILENAME_EXCED_RANGE:
            return ENAMETOOLONG;
        case ERROR_DIR_NOT_EMPTY:
            return ENOTEMPTY;
        case ERROR_DIRECTORY:
            return ENOTDIR;
        case ERROR_NOT_SAME_DEVICE:
            return EXDEV;
        case ERROR_BUSY:
            return EBUSY;
        case ERROR_INVALID_HANDLE:
            return EBADF;
        case ERROR_CANT_RESOLVE_FILENAME:
            return ELOOP;
        case ERROR_INVALID_NAME:
        case ERROR_INVALID_PARAMETER:
        case ERROR_INVALID_FUNCTION:
        case ERROR_NOT_SUPPORTED:
            return EINVAL;
        default:
            return EIO;
    }
}

}  // namespace trovix::win32

#endif  // _WIN32
