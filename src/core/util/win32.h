#pragma once

// What the Windows forms of trovix's file access share: UTF-8 and UTF-16
// texts, paths in the form the wide API calls take, and Windows error numbers
// in the errno terms the rest of trovix speaks. Windows only; plain functions,
// thread-safe.
#ifdef _WIN32

#include <filesystem>
#include <string>
#include <string_view>

namespace trovix::win32 {

// UTF-8 to UTF-16; a byte that is not valid UTF-8 becomes U+FFFD.
[[nodiscard]] std::wstring widen(std::string_view utf8);
// UTF-16 to UTF-8; an unpaired surrogate (which a Windows file name may hold)
// becomes U+FFFD.
[[nodiscard]] std::string narrow(std::wstring_view utf16);

// The path as the wide file calls (CreateFileW, FindFirstFileExW,
// MoveFileExW ...) take it. A path too long for the classic 260-character
// limit is made absolute and given the "\\?\" prefix ("\\?\UNC\" for a
// share), which lifts the limit whatever the system's long-path setting;
// shorter paths stay as they are, so that they keep the usual name rules.
//   C:\a\...\x.txt (300 characters) -> \\?\C:\a\...\x.txt
//   \\server\share\...\x (300)      -> \\?\UNC\server\share\...\x
// absolute: the absolute form also when the path is short (a call that
// resolves names its own way, such as a rename by handle, needs one).
[[nodiscard]] std::wstring apiPath(const std::filesystem::path& path, bool absolute = false);

// A path as the system reports it ("\\?\C:\data\x.json" from
// GetFinalPathNameByHandleW), without the prefix when it is not needed:
// "C:\data\x.json".
[[nodiscard]] std::filesystem::path withoutLongPrefix(std::wstring path);

// The errno value that stands for a Windows error number (GetLastError), so
// that a failure reads the same as on POSIX: ERROR_FILE_NOT_FOUND is ENOENT,
// ERROR_ACCESS_DENIED and ERROR_SHARING_VIOLATION are EACCES, ERROR_FILE_EXISTS
// is EEXIST. EIO for a number without a counterpart.
[[nodiscard]] int errnoOf(unsigned long windowsError);

}  // namespace trovix::win32

#endif  // _WIN32
