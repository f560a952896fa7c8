#include "links.h"

#include <system_error>

#ifdef _WIN32
#include <windows.h>
#include <winioctl.h>

#include <cstring>
#include <vector>
#endif

namespace trovix::test {

namespace fs = std::filesystem;

#ifdef _WIN32

namespace {

std::string windowsError(const char* what) {
    return std::string(what) + ": Windows error " + std::to_string(GetLastError());
}

}  // namespace

bool isLink(const fs::path& path) {
    // std::filesystem of the Windows C++ runtimes may not tell links apart.
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

std::string makeSymlink(const fs::path& target, const fs::path& link, bool folder) {
    // Unprivileged links need developer mode; without it, only administrators.
    const DWORD flags = (folder ? SYMBOLIC_LINK_FLAG_DIRECTORY : 0) | SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE;
    std::wstring to = target.native();
    for (auto& c : to)
        if (c == L'/') c = L'\\';
    if (!CreateSymbolicLinkW(link.c_str(), to.c_str(), flags)) return windowsError("CreateSymbolicLinkW");
    // Some systems (wine) answer success and make nothing.
    if (!isLink(link)) return "CreateSymbolicLinkW made no link here";
    return {};
}

std::string makeJunction(const fs::path& target, const fs::path& link) {
    std::error_code ec;
    const fs::path absolute = fs::absolute(target, ec);
    if (ec) return "cannot make the target absolute: " + ec.message();
    std::wstring print = absolute.native();
    for (auto& c : print)
        if (c == L'/') c = L'\\';
    const std::wstring substitute = L"\\??\\" + print;
    if (!CreateDirectoryW(link.c_str(), nullptr)) return windowsError("CreateDirectoryW");
    // The mount point's reparse data: tag, data length and a reserved word,
    // then the offsets and lengths (in bytes, without the NULs) of the
    // substitute name and the print name, then both names, each ending in NUL.
    const std::size_t names = (substitute.size() + 1 + print.size() + 1) * sizeof(wchar_t);
    const std::size_t dataLength = 4 * sizeof(USHORT) + names;
    std::vector<unsigned char> buffer(8 + dataLength);
    auto put = [&buffer](std::size_t at, auto value) { std::memcpy(buffer.data() + at, &value, sizeof value); };
    put(0, static_cast<ULONG>(IO_REPARSE_TAG_MOUNT_POINT));
    put(4, static_cast<USHORT>(dataLength));
    put(6, static_cast<USHORT>(0));
    put(8, static_cast<USHORT>(0));
    put(10, static_cast<USHORT>(substitute.size() * sizeof(wchar_t)));
    put(12, static_cast<USHORT>((substitute.size() + 1) * sizeof(wchar_t)));
    put(14, static_cast<USHORT>(print.size() * sizeof(wchar_t)));
    std::memcpy(buffer.data() + 16, substitute.c_str(), (substitute.size() + 1) * sizeof(wchar_t));
    std::memcpy(buffer.data() + 16 + (substitute.size() + 1) * sizeof(wchar_t), print.c_str(),
                (print.size() + 1) * sizeof(wchar_t));

    const HANDLE folder = CreateFileW(link.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                      FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (folder == INVALID_HANDLE_VALUE) {
        const std::string why = windowsError("CreateFileW");
        RemoveDirectoryW(link.c_str());
        return why;
    }
    DWORD returned = 0;
    const bool set = DeviceIoControl(folder, FSCTL_SET_REPARSE_POINT, buffer.data(), static_cast<DWORD>(buffer.size()),
                                     nullptr, 0, &returned, nullptr);
    const std::string why = set ? std::string() : windowsError("FSCTL_SET_REPARSE_POINT");
    CloseHandle(folder);
    if (!set) RemoveDirectoryW(link.c_str());
    return why;
}

#else

std::string makeSymlink(const fs::path& target, const fs::path& link, bool folder) {
    std::error_code ec;
    if (folder)
        fs::create_directory_symlink(target, link, ec);
    else
        fs::create_symlink(target, link, ec);
    return ec ? "cannot make a symbolic link: " + ec.message() : std::string();
}

std::string makeJunction(const fs::path&, const fs::path&) { return "junctions exist on Windows only"; }

bool isLink(const fs::path& path) {
    std::error_code ec;
    return fs::is_symlink(fs::symlink_status(path, ec));
}

#endif

}  // namespace trovix::test
