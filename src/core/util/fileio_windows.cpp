#include "util/fileio.h"

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <windows.h>

#include <cerrno>
#include <cstring>
#include <system_error>
#include <vector>

#include "util/fileio_platform.h"
#include "util/win32.h"

// The file access on Windows: paths go to the wide calls as UTF-16, files are
// opened with CreateFileW (shared for deletion when read, so that a writer
// may replace them), and a writer's temporary file is renamed over its target
// while still open.
namespace fs = std::filesystem;

namespace trovix {
using namespace fileio_detail;

namespace {

// Errors that mean another program holds the file for the moment (a reader
// that did not share it for deletion, a virus scanner, an indexer).
bool heldByAnother(DWORD error) {
    return error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION;
}

// FileRenameInfoEx of FILE_INFO_BY_HANDLE_CLASS (Windows 10 1607), which
// headers declare only when told to aim at that release exactly.
constexpr auto kFileRenameInfoEx = static_cast<FILE_INFO_BY_HANDLE_CLASS>(22);

// Gives the file open as handle (opened with DELETE access) the name to,
// replacing what is there. With posix, the target is replaced even while
// readers hold it open (shared for deletion), and they go on reading the old
// file (Windows 10 1607 and later, on NTFS); without, a plain replacing
// rename, which a reader holding the target stops. ERROR_SUCCESS or the error.
DWORD renameHandle(HANDLE file, const fs::path& to, bool posix) {
    const std::wstring name = win32::apiPath(to, true);
    const std::size_t bytes = name.size() * sizeof(wchar_t);
    // FILE_RENAME_INFO ends in the name; its own size holds the final NUL.
    std::vector<std::byte> buffer(sizeof(FILE_RENAME_INFO) + bytes);
    auto* info = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
    if (posix) {
        const DWORD flags = FILE_RENAME_FLAG_REPLACE_IF_EXISTS | FILE_RENAME_FLAG_POSIX_SEMANTICS;
        std::memcpy(info, &flags, sizeof flags);  // the Flags member, which older headers call ReplaceIfExists
    } else {
        info->ReplaceIfExists = TRUE;
    }
    info->RootDirectory = nullptr;
    info->FileNameLength = static_cast<DWORD>(bytes);
    std::memcpy(info->FileName, name.c_str(), bytes + sizeof(wchar_t));
    const BOOL renamed = SetFileInformationByHandle(file, posix ? kFileRenameInfoEx : FileRenameInfo, info,
                                                    static_cast<DWORD>(buffer.size()));
    return renamed ? ERROR_SUCCESS : GetLastError();
}

// Renames from over to with POSIX semantics (see renameHandle).
DWORD renameReplacingOpenTarget(const fs::path& from, const fs::path& to) {
    const HANDLE file = CreateFileW(win32::apiPath(from).c_str(), DELETE | SYNCHRONIZE,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return GetLastError();
    const DWORD error = renameHandle(file, to, true);
    CloseHandle(file);
    return error;
}

// Gives the still open file (opened with DELETE access) the name to: while
// it is open, no other writer's clean-up can take it for litter. Tried again
// for about a second while the target is held by another program, as
// replaceFile below. ERROR_SUCCESS or the error.
DWORD renameOpenFile(HANDLE file, const fs::path& to) {
    DWORD error = ERROR_SUCCESS;
    for (DWORD pause : {10, 20, 40, 80, 160, 320, 400, 0}) {
        error = renameHandle(file, to, true);
        if (error != ERROR_SUCCESS && !heldByAnother(error)) error = renameHandle(file, to, false);
        if (error == ERROR_SUCCESS || !heldByAnother(error) || pause == 0) break;
        const DWORD attributes = GetFileAttributesW(win32::apiPath(to).c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES &&
            (attributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_DIRECTORY)))
            break;
        Sleep(pause);
    }
    return error;
}

// Replaces to with from. Where the POSIX rename is not to be had (before
// Windows 10, FAT volumes, network shares), a plain replacing move serves,
// which a reader holding the target open stops. Either is tried again for
// about a second while the target is held by another program: the window and
// trovix-find may read a cache file that the other rewrites.
std::error_code replaceFile(const fs::path& from, const fs::path& to) {
    DWORD error = ERROR_SUCCESS;
    for (DWORD pause : {10, 20, 40, 80, 160, 320, 400, 0}) {
        error = renameReplacingOpenTarget(from, to);
        if (error != ERROR_SUCCESS && !heldByAnother(error))
            error = MoveFileExW(win32::apiPath(from).c_str(), win32::apiPath(to).c_str(),
                                MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)
                        ? ERROR_SUCCESS
                        : GetLastError();
        if (error == ERROR_SUCCESS) return {};
        if (!heldByAnother(error) || pause == 0) break;
        // A read-only target, or a folder, refuses every time: no use waiting.
        const DWORD attributes = GetFileAttributesW(win32::apiPath(to).c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES &&
            (attributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_DIRECTORY)))
            break;
        Sleep(pause);
    }
    return {win32::errnoOf(error), std::generic_category()};
}

}  // namespace

namespace fileio_detail {

bool syncToDisk(std::FILE* file) {
    return _commit(_fileno(file)) == 0;  // FlushFileBuffers on the file's handle
}

std::uint64_t sizeOf(std::FILE* file) {
    struct _stat64 st;
    return _fstat64(_fileno(file), &st) == 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
}

fs::path linkTarget(const fs::path& path) {
    const std::wstring name = win32::apiPath(path);
    const DWORD attributes = GetFileAttributesW(name.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) return path;
    const HANDLE file = CreateFileW(name.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE) return path;
    std::wstring final(MAX_PATH, L'\0');
    DWORD n = GetFinalPathNameByHandleW(file, final.data(), static_cast<DWORD>(final.size()), FILE_NAME_NORMALIZED);
    if (n >= final.size()) {
        final.resize(n);
        n = GetFinalPathNameByHandleW(file, final.data(), static_cast<DWORD>(final.size()), FILE_NAME_NORMALIZED);
    }
    CloseHandle(file);
    if (n == 0 || n >= final.size()) return path;
    final.resize(n);
    return win32::withoutLongPrefix(std::move(final));
}

void removeFile(const fs::path& path) { DeleteFileW(win32::apiPath(path).c_str()); }

// An open file cannot be deleted: a write in flight keeps its file.
void removeIfAbandoned(const fs::path& candidate) {
    std::error_code ignored;
    fs::remove(candidate, ignored);
}

// The new file is not shared for deletion: no other writer's clean-up can
// take it while it is open.
bool claimTemporary(std::FILE* /*file*/, const fs::path& /*temporary*/) { return true; }

// The new file has the folder's rights, as a file made there by any program.
void settleWriteTime(std::FILE* file) {
    const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file)));
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    SetFileTime(handle, nullptr, nullptr, &now);
}

void keepPermissions(const fs::path& /*temporary*/, const fs::path& /*target*/,
                     const std::optional<fs::perms>& /*permissions*/) {}

IoStatus moveIntoPlace(std::FILE*& file, const fs::path& temporary, const fs::path& target) {
    const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file)));
    const DWORD error = renameOpenFile(handle, target);
    if (error == ERROR_SUCCESS) return {};
    // A file system that renames no open file: closed, then moved.
    const bool closed = std::fclose(file) == 0;
    file = nullptr;
    if (!closed) return IoStatus::fromErrno("cannot write " + textOfPath(temporary), errno);
    const std::error_code renamed = heldByAnother(error)
                                        ? std::error_code(win32::errnoOf(error), std::generic_category())
                                        : replaceFile(temporary, target);
    if (renamed) return IoStatus::failure("cannot write " + textOfPath(target), renamed.message());
    return {};
}

}  // namespace fileio_detail

std::FILE* openFile(const fs::path& path, OpenMode mode) {
    const bool reading = mode == OpenMode::Read;
    // A device name ("CON", "NUL.json", "COM1.x") opens the device, in any
    // folder: reading the console would wait for a key, a serial port for
    // its line, and writing would print there. Such a name opens nothing.
    if (isWindowsDeviceName(textOfPath(path.filename()))) {
        errno = ENODEV;
        return nullptr;
    }
    // The C runtime's own open neither shares a file for deletion nor
    // (under some runtimes) honours an exclusive create: the handle comes
    // from CreateFileW and becomes a stream. A reader shares the file for
    // deletion, so that a writer may replace it meanwhile; a new file is not
    // shared so, so that no clean-up deletes it while it is being written,
    // and may be renamed through its own handle (AtomicFileWriter).
    const HANDLE file = CreateFileW(win32::apiPath(path).c_str(), reading ? GENERIC_READ : GENERIC_WRITE | DELETE,
                                    reading ? FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE : FILE_SHARE_READ,
                                    nullptr, reading ? OPEN_EXISTING : CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        errno = win32::errnoOf(GetLastError());
        return nullptr;
    }
    // Nor does any other name that leads to something other than a file on a disk.
    if (GetFileType(file) != FILE_TYPE_DISK) {
        CloseHandle(file);
        errno = ENODEV;
        return nullptr;
    }
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(file), (reading ? _O_RDONLY : _O_WRONLY) | _O_BINARY);
    if (fd < 0) {
        const int error = errno;
        CloseHandle(file);
        errno = error;
        return nullptr;
    }
    std::FILE* stream = _fdopen(fd, reading ? "rb" : "wb");
    if (stream == nullptr) {
        const int error = errno;
        _close(fd);
        errno = error;
    }
    return stream;
}

fs::path pathFromText(std::string_view text) { return fs::path(std::u8string(text.begin(), text.end())); }

std::string textOfPath(const fs::path& path) { return win32::narrow(path.native()); }

IoResult<InputFile> openFileForReading(const fs::path& path) {
    const std::string what = "cannot read " + textOfPath(path);
    std::error_code ec;
    if (fs::is_directory(path, ec)) return IoStatus::failure(what, kFolder);
    InputFile file(openFile(path, OpenMode::Read));
    // openFile refuses a device ("CON", "NUL.json"): no regular file either.
    if (!file) return errno == ENODEV ? IoStatus::failure(what, kNotRegular) : IoStatus::fromErrno(what, errno);
    struct _stat64 st;
    if (_fstat64(_fileno(file.get()), &st) != 0) return IoStatus::fromErrno(what, errno);
    if ((st.st_mode & _S_IFMT) != _S_IFREG) return IoStatus::failure(what, kNotRegular);
    return file;
}

IoResult<bool> renameIfFree(const fs::path& from, const fs::path& to) {
    const std::string what = "cannot rename " + textOfPath(from) + " to " + textOfPath(to);
    // Without MOVEFILE_REPLACE_EXISTING the move fails when to exists.
    if (::MoveFileExW(win32::apiPath(from).c_str(), win32::apiPath(to).c_str(), 0)) return true;
    const DWORD error = ::GetLastError();
    if (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS) return false;
    return IoStatus::fromErrno(what, win32::errnoOf(error));
}

}  // namespace trovix
