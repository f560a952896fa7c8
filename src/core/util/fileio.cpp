#include "util/fileio.h"

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <random>
#include <system_error>
#include <utility>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <cstring>
#include <vector>

#include "util/win32.h"
#else
#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace trovix {
namespace {

bool syncToDisk(std::FILE* file) {
#ifdef _WIN32
    return _commit(_fileno(file)) == 0;  // FlushFileBuffers on the file's handle
#else
    return ::fsync(fileno(file)) == 0;
#endif
}

#ifdef _WIN32

// Errors that mean another program holds the file for the moment (a reader
// that did not share it for deletion, a virus scanner, an indexer).
bool heldByAnother(DWORD error) {
    return error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION;
}

// FileRenameInfoEx of FILE_INFO_BY_HANDLE_CLASS (Windows 10 1607), which
// headers declare only when told to aim at that release exactly.
constexpr auto kFileRenameInfoEx = static_cast<FILE_INFO_BY_HANDLE_CLASS>(22);

// Renames from over to with POSIX semantics: the target is replaced even
// while readers hold it open (shared for deletion), and they go on reading
// the old file. ERROR_SUCCESS or the error.
DWORD renameReplacingOpenTarget(const fs::path& from, const fs::path& to) {
    const HANDLE file = CreateFileW(win32::apiPath(from).c_str(), DELETE | SYNCHRONIZE,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return GetLastError();
    const std::wstring name = win32::apiPath(to, true);
    const std::size_t bytes = name.size() * sizeof(wchar_t);
    // FILE_RENAME_INFO ends in the name; its own size holds the final NUL.
    std::vector<std::byte> buffer(sizeof(FILE_RENAME_INFO) + bytes);
    auto* info = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
    const DWORD flags = FILE_RENAME_FLAG_REPLACE_IF_EXISTS | FILE_RENAME_FLAG_POSIX_SEMANTICS;
    std::memcpy(info, &flags, sizeof flags);  // the Flags member, which older headers call ReplaceIfExists
    info->RootDirectory = nullptr;
    info->FileNameLength = static_cast<DWORD>(bytes);
    std::memcpy(info->FileName, name.c_str(), bytes + sizeof(wchar_t));
    const BOOL renamed = SetFileInformationByHandle(file, kFileRenameInfoEx, info, static_cast<DWORD>(buffer.size()));
    const DWORD error = renamed ? ERROR_SUCCESS : GetLastError();
    CloseHandle(file);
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

// The file that a symbolic link at path leads to, or path itself.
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

#else

std::error_code replaceFile(const fs::path& from, const fs::path& to) {
    std::error_code ec;
    fs::rename(from, to, ec);
    return ec;
}

fs::path linkTarget(const fs::path& path) {
    std::error_code ec;
    if (!fs::is_symlink(fs::symlink_status(path, ec))) return path;
    fs::path resolved = fs::weakly_canonical(path, ec);
    return ec ? path : resolved;
}

void removeFile(const fs::path& path) {
    std::error_code ec;
    fs::remove(path, ec);
}

#endif

// A number for the next temporary file name. It starts at random, so that
// two processes writing beside the same file seldom try the same name.
std::uint64_t nextTemporaryNumber() {
    static std::atomic<std::uint64_t> counter{std::random_device{}()};
    return counter.fetch_add(1);
}

}  // namespace

std::FILE* openFile(const fs::path& path, OpenMode mode) {
    const bool reading = mode == OpenMode::Read;
#ifdef _WIN32
    // The C runtime's own open neither shares a file for deletion nor
    // (under some runtimes) honours an exclusive create: the handle comes
    // from CreateFileW and becomes a stream.
    const HANDLE file = CreateFileW(
        win32::apiPath(path).c_str(), reading ? GENERIC_READ : GENERIC_WRITE,
        reading ? FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE : FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
        reading ? OPEN_EXISTING : CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        errno = win32::errnoOf(GetLastError());
        return nullptr;
    }
    // A device name ("CON", "NUL.json", "COM1.x") opens the device: reading
    // the console would wait for a key, and writing would print there.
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
#else
    // "x": fails when the file exists, rather than write into somebody else's.
    return std::fopen(path.c_str(), reading ? "rb" : "wbx");
#endif
}

fs::path pathFromText(std::string_view text) {
#ifdef _WIN32
    return fs::path(std::u8string(text.begin(), text.end()));
#else
    return fs::path(std::string(text));
#endif
}

std::string textOfPath(const fs::path& path) {
#ifdef _WIN32
    return win32::narrow(path.native());
#else
    return path.native();
#endif
}

IoResult<bool> pathExists(const fs::path& path) {
    std::error_code ec;
    const auto status = fs::status(path, ec);
    if (ec && ec != std::errc::no_such_file_or_directory && ec != std::errc::not_a_directory)
        return IoStatus::failure("cannot read " + textOfPath(path), ec.message());
    return fs::exists(status);
}

IoResult<std::string> readWholeFile(const fs::path& path) {
    const std::string what = "cannot read " + textOfPath(path);
    std::error_code ec;
    if (fs::is_directory(path, ec)) return IoStatus::failure(what, "it is a folder");
    std::FILE* file = openFile(path, OpenMode::Read);
    if (file == nullptr) return IoStatus::fromErrno(what, errno);
    std::string text;
    char buffer[16 * 1024];
    std::size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, got);
    const bool failed = std::ferror(file) != 0;
    const int error = errno;
    std::fclose(file);
    if (failed) return IoStatus::fromErrno(what, error);
    return text;
}

AtomicFileWriter::AtomicFileWriter(fs::path target, std::optional<fs::perms> permissions)
    : target_(std::move(target)), permissions_(permissions) {}

AtomicFileWriter::~AtomicFileWriter() {
    if (file_ != nullptr) std::fclose(file_);
    if (!done_ && !temporary_.empty()) removeFile(temporary_);
}

IoStatus AtomicFileWriter::open() {
    target_ = linkTarget(target_);
    int error = 0;
    for (int attempt = 0; attempt < 16 && file_ == nullptr; ++attempt) {
        temporary_ = target_;
        temporary_ += "." + std::to_string(nextTemporaryNumber()) + ".tmp";
        file_ = openFile(temporary_, OpenMode::CreateNew);
        error = errno;
        if (file_ == nullptr && error != EEXIST) break;
    }
    if (file_ == nullptr) {
        IoStatus status = IoStatus::fromErrno("cannot write " + textOfPath(temporary_), error);
        temporary_.clear();  // nothing of ours to remove
        return status;
    }
    return {};
}

IoStatus AtomicFileWriter::write(std::string_view bytes) {
    if (file_ == nullptr) return IoStatus::failure("cannot write " + textOfPath(target_), "the file is not open");
    if (std::fwrite(bytes.data(), 1, bytes.size(), file_) != bytes.size())
        return IoStatus::fromErrno("cannot write " + textOfPath(temporary_), errno);
    return {};
}

IoStatus AtomicFileWriter::commit() {
    if (file_ == nullptr) return IoStatus::failure("cannot write " + textOfPath(target_), "the file is not open");
    const bool written = std::fflush(file_) == 0 && syncToDisk(file_);
    const int writeError = errno;
    const bool closed = std::fclose(file_) == 0;
    const int closeError = errno;
    file_ = nullptr;
    if (!written || !closed)
        return IoStatus::fromErrno("cannot write " + textOfPath(temporary_), written ? closeError : writeError);
#ifndef _WIN32
    // The rights are those the file had (a settings file may be private to
    // its user); failing to set them leaves the usual ones. On Windows the
    // new file has the folder's rights, as a file made there by any program.
    std::error_code ec;
    if (permissions_) {
        fs::permissions(temporary_, *permissions_, ec);
    } else {
        const auto old = fs::status(target_, ec);
        if (!ec && fs::exists(old)) fs::permissions(temporary_, old.permissions(), ec);
    }
#endif
    if (const std::error_code renamed = replaceFile(temporary_, target_))
        return IoStatus::failure("cannot write " + textOfPath(target_), renamed.message());
    done_ = true;
    return {};
}

IoResult<bool> renameIfFree(const fs::path& from, const fs::path& to) {
    const std::string what = "cannot rename " + textOfPath(from) + " to " + textOfPath(to);
#ifdef _WIN32
    // Without MOVEFILE_REPLACE_EXISTING the move fails when to exists.
    if (::MoveFileExW(win32::apiPath(from).c_str(), win32::apiPath(to).c_str(), 0)) return true;
    const DWORD error = ::GetLastError();
    if (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS) return false;
    return IoStatus::fromErrno(what, win32::errnoOf(error));
#else
#if defined(__linux__) && defined(RENAME_NOREPLACE)
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
    if (errno == EEXIST) return false;
    // A file system without the flag: a hard link fails as well when to exists.
    if (errno != EINVAL && errno != ENOSYS) return IoStatus::fromErrno(what, errno);
#endif
    if (::link(from.c_str(), to.c_str()) != 0) {
        if (errno == EEXIST) return false;
        return IoStatus::fromErrno(what, errno);
    }
    if (::unlink(from.c_str()) != 0) return IoStatus::fromErrno(what, errno);
    return true;
#endif
}

IoStatus writeFileAtomically(const fs::path& target, std::string_view bytes, std::optional<fs::perms> permissions) {
    AtomicFileWriter writer(target, permissions);
    IoStatus status = writer.open();
    if (status.ok()) status = writer.write(bytes);
    if (status.ok()) status = writer.commit();
    return status;
}

}  // namespace trovix
