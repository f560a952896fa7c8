#include "util/fileio.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <random>
#include <string_view>
#include <system_error>
#include <utility>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <sys/stat.h>
#include <sys/types.h>
#include <windows.h>

#include <cstring>
#include <vector>

#include "util/win32.h"
#else
#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace trovix {
namespace {

constexpr const char* kFolder = "it is a folder";
constexpr const char* kNotRegular = "it is not a regular file";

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

std::uint64_t sizeOf(std::FILE* file) {
#ifdef _WIN32
    struct _stat64 st;
    return _fstat64(_fileno(file), &st) == 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
#else
    struct stat st;
    return ::fstat(fileno(file), &st) == 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
#endif
}

// A number for the next temporary file name. It starts at random, so that
// two processes writing beside the same file seldom try the same name.
std::uint64_t nextTemporaryNumber() {
    static std::atomic<std::uint64_t> counter{std::random_device{}()};
    return counter.fetch_add(1);
}

// Whether name is that of a temporary file of a writer of target (a file
// name): target, ".", up to 20 digits, ".tmp".
template <class Char>
bool isTemporaryOf(std::basic_string_view<Char> name, std::basic_string_view<Char> target) {
    constexpr Char kTmp[] = {'.', 't', 'm', 'p', 0};
    if (!name.starts_with(target) || !name.ends_with(kTmp)) return false;
    name.remove_prefix(target.size());
    name.remove_suffix(4);
    if (name.size() < 2 || name.size() > 21 || name.front() != '.') return false;
    return std::all_of(name.begin() + 1, name.end(), [](Char c) { return c >= '0' && c <= '9'; });
}

#ifndef _WIN32
// The writer's lock on its temporary file: held from just after the file is
// made until it has been renamed into place (or given up).
bool lockFile(int fd, bool wait) {
    int r = 0;
    do r = ::flock(fd, LOCK_EX | (wait ? 0 : LOCK_NB));
    while (r != 0 && errno == EINTR);
    return r == 0;
}

// Whether the name at path leads to the file open as fd.
bool stillNamed(const fs::path& path, int fd) {
    struct stat held, named;
    return ::fstat(fd, &held) == 0 && ::lstat(path.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
           held.st_ino == named.st_ino;
}

// Removes a writer's temporary file when no writer holds its lock any more:
// its writer was killed. Only a regular file can be a writer's, and the name
// must still lead to the file whose lock was taken (a new writer may have
// made a file of that name meanwhile).
void removeIfAbandoned(const fs::path& candidate) {
    const int fd = ::open(candidate.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return;
    struct stat st;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && lockFile(fd, false) && stillNamed(candidate, fd))
        ::unlink(candidate.c_str());
    ::close(fd);
}
#endif

// Removes the temporary files beside target that killed writers left.
void removeStaleTemporaries(const fs::path& target) {
    const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
    using View = std::basic_string_view<fs::path::value_type>;
    const fs::path targetName = target.filename();
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const fs::path name = it->path().filename();
        if (!isTemporaryOf(View(name.native()), View(targetName.native()))) continue;
#ifdef _WIN32
        // An open file cannot be deleted: a write in flight keeps its file.
        std::error_code ignored;
        fs::remove(it->path(), ignored);
#else
        removeIfAbandoned(it->path());
#endif
    }
}

}  // namespace

std::FILE* openFile(const fs::path& path, OpenMode mode) {
    const bool reading = mode == OpenMode::Read;
#ifdef _WIN32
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
    const HANDLE file = CreateFileW(
        win32::apiPath(path).c_str(), reading ? GENERIC_READ : GENERIC_WRITE | DELETE,
        reading ? FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE : FILE_SHARE_READ, nullptr,
        reading ? OPEN_EXISTING : CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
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
#else
    // "x": fails when the file exists, rather than write into somebody else's.
    return std::fopen(path.c_str(), reading ? "rb" : "wbx");
#endif
}

bool isWindowsDeviceName(std::string_view fileName) {
    std::string_view stem = fileName.substr(0, fileName.find('.'));
    while (!stem.empty() && stem.back() == ' ') stem.remove_suffix(1);
    auto isWord = [&stem](std::string_view word) {
        if (stem.size() < word.size()) return false;
        for (std::size_t i = 0; i < word.size(); ++i)
            if ((stem[i] | 0x20) != word[i]) return false;
        return true;
    };
    if (stem.size() == 3) return isWord("con") || isWord("prn") || isWord("aux") || isWord("nul");
    if ((stem.size() == 6 && isWord("conin$")) || (stem.size() == 7 && isWord("conout$"))) return true;
    if (!isWord("com") && !isWord("lpt")) return false;
    const std::string_view number = stem.substr(3);
    return (number.size() == 1 && number[0] >= '1' && number[0] <= '9') || number == "\xC2\xB9" ||
           number == "\xC2\xB2" || number == "\xC2\xB3";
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

#ifndef _WIN32
IoResult<int> openRegularFile(const fs::path& path, const std::string& what, struct stat& status) {
    int fd = -1;
    do fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) return IoStatus::fromErrno(what, errno);
    if (::fstat(fd, &status) != 0) {
        const int error = errno;
        ::close(fd);
        return IoStatus::fromErrno(what, error);
    }
    if (!S_ISREG(status.st_mode)) {
        ::close(fd);
        return IoStatus::failure(what, S_ISDIR(status.st_mode) ? kFolder : kNotRegular);
    }
    return fd;
}
#endif

IoResult<InputFile> openFileForReading(const fs::path& path) {
    const std::string what = "cannot read " + textOfPath(path);
#ifdef _WIN32
    std::error_code ec;
    if (fs::is_directory(path, ec)) return IoStatus::failure(what, kFolder);
    InputFile file(openFile(path, OpenMode::Read));
    // openFile refuses a device ("CON", "NUL.json"): no regular file either.
    if (!file) return errno == ENODEV ? IoStatus::failure(what, kNotRegular) : IoStatus::fromErrno(what, errno);
    struct _stat64 st;
    if (_fstat64(_fileno(file.get()), &st) != 0) return IoStatus::fromErrno(what, errno);
    if ((st.st_mode & _S_IFMT) != _S_IFREG) return IoStatus::failure(what, kNotRegular);
    return file;
#else
    struct stat st;
    IoResult<int> opened = openRegularFile(path, what, st);
    if (!opened.ok()) return opened.status();
    const int fd = opened.value();
    // Reading a regular file never blocks; the flag goes so that reads behave as usual.
    if (const int flags = ::fcntl(fd, F_GETFL); flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    InputFile file(::fdopen(fd, "rb"));
    if (!file) {
        const int error = errno;
        ::close(fd);
        return IoStatus::fromErrno(what, error);
    }
    return file;
#endif
}

IoResult<std::string> readWholeFile(const fs::path& path, std::uint64_t maxBytes) {
    IoResult<InputFile> opened = openFileForReading(path);
    if (!opened.ok()) return opened.status();
    std::FILE* file = opened.value().get();
    const std::string what = "cannot read " + textOfPath(path);
    const std::string tooLarge = "it is larger than " + sizeInWords(maxBytes);
    // Told by its size before it is read; while reading too, as a file may
    // grow meanwhile or not tell its size.
    if (sizeOf(file) > maxBytes) return IoStatus::failure(what, tooLarge);
    std::string text;
    char buffer[16 * 1024];
    std::size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) {
        if (text.size() + got > maxBytes) return IoStatus::failure(what, tooLarge);
        text.append(buffer, got);
    }
    if (std::ferror(file) != 0) return IoStatus::fromErrno(what, errno);
    return text;
}

std::string sizeInWords(std::uint64_t bytes) {
    constexpr std::uint64_t kKiB = 1024, kMiB = kKiB * 1024, kGiB = kMiB * 1024;
    if (bytes >= kGiB && bytes % kGiB == 0) return std::to_string(bytes / kGiB) + " GiB";
    if (bytes >= kMiB && bytes % kMiB == 0) return std::to_string(bytes / kMiB) + " MiB";
    if (bytes >= kKiB && bytes % kKiB == 0) return std::to_string(bytes / kKiB) + " KiB";
    return std::to_string(bytes) + " bytes";
}

AtomicFileWriter::AtomicFileWriter(fs::path target, std::optional<fs::perms> permissions)
    : target_(std::move(target)), permissions_(permissions) {}

AtomicFileWriter::~AtomicFileWriter() {
    if (file_ != nullptr) std::fclose(file_);
    if (!done_ && !temporary_.empty()) removeFile(temporary_);
}

IoStatus AtomicFileWriter::open() {
    target_ = linkTarget(target_);
    std::error_code ec;
    // Renaming over a folder fails anyway; over a FIFO or a device (a link to
    // /dev/zero) it would replace what is no file of ours.
    if (const auto status = fs::status(target_, ec); !ec && fs::exists(status) && !fs::is_regular_file(status))
        return IoStatus::failure("cannot write " + textOfPath(target_),
                                 fs::is_directory(status) ? kFolder : kNotRegular);
    removeStaleTemporaries(target_);
    int error = 0;
    for (int attempt = 0; attempt < 16 && file_ == nullptr; ++attempt) {
        temporary_ = target_;
        temporary_ += "." + std::to_string(nextTemporaryNumber()) + ".tmp";
        file_ = openFile(temporary_, OpenMode::CreateNew);
        error = errno;
        if (file_ == nullptr) {
            if (error != EEXIST) break;
            continue;
        }
#ifndef _WIN32
        // Between making the file and locking it, another writer's clean-up
        // may have taken it for litter; then the name leads elsewhere (or
        // nowhere) and a new name is tried. Where the file system has no
        // locks, the write goes on without one.
        const int fd = fileno(file_);
        if (lockFile(fd, true) && !stillNamed(temporary_, fd)) {
            std::fclose(file_);
            file_ = nullptr;
            error = EEXIST;
        }
#endif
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
    auto close = [this] {
        const bool closed = std::fclose(file_) == 0;
        file_ = nullptr;
        return closed;
    };
    const bool written = std::fflush(file_) == 0 && syncToDisk(file_);
    if (!written) {
        const int writeError = errno;
        close();
        return IoStatus::fromErrno("cannot write " + textOfPath(temporary_), writeError);
    }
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
    // The file stays open (and, but on Windows, locked) until it has its
    // name, so that no other writer's clean-up takes it before.
#ifdef _WIN32
    std::error_code renamed;
    const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file_)));
    if (const DWORD error = renameOpenFile(handle, target_); error != ERROR_SUCCESS) {
        // A file system that renames no open file: closed, then moved.
        if (!close()) return IoStatus::fromErrno("cannot write " + textOfPath(temporary_), errno);
        renamed = heldByAnother(error) ? std::error_code(win32::errnoOf(error), std::generic_category())
                                       : replaceFile(temporary_, target_);
    }
#else
    const std::error_code renamed = replaceFile(temporary_, target_);
#endif
    const bool closed = file_ == nullptr || close();
    const int closeError = errno;
    if (renamed) return IoStatus::failure("cannot write " + textOfPath(target_), renamed.message());
    done_ = true;
    if (!closed) return IoStatus::fromErrno("cannot write " + textOfPath(target_), closeError);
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
