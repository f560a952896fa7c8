#include "file_index/scan_reader.h"

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string_view>
#include <system_error>

#include "util/fileio.h"

#if defined(_WIN32)
#define TROVIX_WINDOWS_READER 1
#include <windows.h>

#include "util/win32.h"
#elif defined(__linux__) || defined(__unix__) || defined(__APPLE__)
#define TROVIX_POSIX_READER 1
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace trovix::scan {
namespace {

namespace fs = std::filesystem;

std::int64_t toSeconds(fs::file_time_type t) {
    const auto sys = std::chrono::file_clock::to_sys(t);
    return std::chrono::floor<std::chrono::seconds>(sys).time_since_epoch().count();
}

class FilesystemReader final : public FolderReader {
public:
    IoStatus open(const std::string& path, bool /*followLink*/) override {
        // A sub-folder is only opened when the listing showed it as a real
        // folder, so following a link here matters only if the folder was
        // swapped for a link in between.
        std::error_code ec;
        dir_ = pathFromText(path);
        path_ = path;
        started_ = false;
        it_ = fs::directory_iterator(dir_, ec);
        if (ec) {
            it_ = fs::directory_iterator();
            return IoStatus::failure("cannot open " + path, ec.message());
        }
        return {};
    }

    IoResult<bool> next(std::string_view& name, EntryType& type) override {
        // The iterator stays on the entry last handed out, so that status()
        // can use what the listing already knows of it (on Windows its size
        // and time come with the listing).
        std::error_code ec;
        if (started_ && it_ != fs::directory_iterator()) {
            it_.increment(ec);
            if (ec) {
                it_ = fs::directory_iterator();
                return IoStatus::failure("cannot read " + path_, ec.message());
            }
        }
        started_ = true;
        if (it_ == fs::directory_iterator()) return false;
        const fs::directory_entry& entry = *it_;
        name_ = lastPart(entry.path());
        // is_symlink and is_directory answer from the type the listing gave,
        // where it gave one, without a status call.
        const bool link = entry.is_symlink(ec);
        const bool folder = !ec && !link && entry.is_directory(ec);
        type = ec ? EntryType::Unknown : link ? EntryType::Link : folder ? EntryType::Folder : EntryType::File;
        name = name_;
        return true;
    }

    std::int64_t folderTime() override {
        std::error_code ec;
        const auto t = fs::last_write_time(dir_, ec);
        if (ec) return EntryList::kUnknownTime;
        const auto sys = std::chrono::file_clock::to_sys(t);
        return std::chrono::duration_cast<std::chrono::nanoseconds>(sys.time_since_epoch()).count();
    }

    bool status(std::string_view name, bool follow, FileStatus& out) override {
        if (it_ != fs::directory_iterator() && name == name_) return statusOf(*it_, follow, out);
        std::error_code ec;
        const fs::directory_entry entry(dir_ / pathFromText(name), ec);
        return !ec && statusOf(entry, follow, out);
    }

private:
    static bool statusOf(const fs::directory_entry& entry, bool follow, FileStatus& out) {
        std::error_code ec;
        const auto st = follow ? entry.status(ec) : entry.symlink_status(ec);
        if (ec || !fs::exists(st)) return false;
        out.isLink = fs::is_symlink(st);
        out.isFolder = fs::is_directory(st);
        out.size = 0;
        out.mtime = 0;
        if (out.isLink) return true;
        if (fs::is_regular_file(st)) {
            const auto size = entry.file_size(ec);
            if (ec) return false;
            out.size = static_cast<std::int64_t>(size);
        }
        const auto t = entry.last_write_time(ec);
        if (ec) return false;
        out.mtime = toSeconds(t);
        return true;
    }

    // The name of a listed entry: its path after the last separator,
    // without making a new path object for it.
    static std::string lastPart(const fs::path& p) {
        const auto& native = p.native();
#ifdef _WIN32
        const auto cut = native.find_last_of(L"\\/");
        return textOfPath(fs::path(native.substr(cut == native.npos ? 0 : cut + 1)));
#else
        const auto cut = native.rfind('/');
        return native.substr(cut == native.npos ? 0 : cut + 1);
#endif
    }

    fs::path dir_;
    std::string path_;
    fs::directory_iterator it_;
    bool started_ = false;
    std::string name_;
};

#ifdef TROVIX_POSIX_READER

#ifdef PATH_MAX
constexpr std::size_t kLongestPathArgument = PATH_MAX;
#else
constexpr std::size_t kLongestPathArgument = 4096;
#endif

int openRetrying(int at, const char* path, int flags) {
    int fd = -1;
    do fd = ::openat(at, path, flags);
    while (fd < 0 && errno == EINTR);
    return fd;
}

// Opens the folder at relative below the folder open as at (AT_FDCWD: the
// current one, or relative is a whole path), also where relative is longer
// than one call takes: then a run of whole names at a time, each run opened
// below the one before. Links are followed as a whole path's would be, but
// for the last name with followLast false. -1 with errno on failure.
int openFolderAt(int at, std::string_view relative, bool followLast) {
    const int lastFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | (followLast ? 0 : O_NOFOLLOW);
    if (relative.size() < kLongestPathArgument) return openRetrying(at, std::string(relative).c_str(), lastFlags);
    int owned = -1;
    std::size_t begin = 0;
    while (relative.size() - begin >= kLongestPathArgument) {
        const std::size_t cut = relative.rfind('/', begin + kLongestPathArgument - 2);
        if (cut == std::string_view::npos || cut <= begin) {
            if (owned >= 0) ::close(owned);
            errno = ENAMETOOLONG;  // one name longer than a call takes
            return -1;
        }
        const int next = openRetrying(owned >= 0 ? owned : at, std::string(relative.substr(begin, cut - begin)).c_str(),
                                      O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        const int error = errno;
        if (owned >= 0) ::close(owned);
        if (next < 0) {
            errno = error;
            return -1;
        }
        owned = next;
        begin = cut;
        while (begin < relative.size() && relative[begin] == '/') ++begin;
    }
    const int fd = openRetrying(owned, std::string(relative.substr(begin)).c_str(), lastFlags);
    const int error = errno;
    ::close(owned);
    errno = error;
    return fd;
}

// A folder kept open for opening the folders below it.
class PosixHandle final : public FolderHandle {
public:
    explicit PosixHandle(int fd) : fd(fd) {}
    ~PosixHandle() override { ::close(fd); }
    PosixHandle(const PosixHandle&) = delete;
    PosixHandle& operator=(const PosixHandle&) = delete;
    const int fd;
};

// Opens folders with open(O_DIRECTORY) and reads them in large batches; on
// Linux straight through getdents64, which saves the allocation and the
// extra status call that opendir makes for every folder. Statuses are read
// relative to the open folder (fstatat), so the kernel does not walk the
// whole path again for each file.
class PosixReader final : public FolderReader {
public:
    PosixReader() {
#ifdef __linux__
        buf_.reset(new char[kBufferSize]);
#endif
    }
    ~PosixReader() override { close(); }
    PosixReader(const PosixReader&) = delete;
    PosixReader& operator=(const PosixReader&) = delete;

    IoStatus open(const std::string& path, bool followLink) override {
        return openAt(AT_FDCWD, path, path, followLink);
    }

    IoStatus openBelow(const FolderAnchor& anchor, std::string_view relative, const std::string& path) override {
        const auto* handle = dynamic_cast<const PosixHandle*>(anchor.get());
        if (handle == nullptr) return openAt(AT_FDCWD, path, path, false);
        return openAt(handle->fd, relative, path, false);
    }

    FolderAnchor keep() override {
        if (fd_ < 0) return nullptr;
#ifdef __linux__
        // The listing is done with the descriptor; it becomes the anchor.
        auto anchor = std::make_shared<PosixHandle>(fd_);
        fd_ = -1;
        len_ = pos_ = 0;
        end_ = true;
        return anchor;
#else
        // The descriptor belongs to the DIR: the anchor takes a copy.
        const int copy = ::fcntl(fd_, F_DUPFD_CLOEXEC, 0);
        close();
        return copy >= 0 ? std::make_shared<PosixHandle>(copy) : nullptr;
#endif
    }

    IoResult<bool> next(std::string_view& name, EntryType& type) override {
        for (;;) {
            const char* entryName = nullptr;
            unsigned char entryType = DT_UNKNOWN;
#ifdef __linux__
            if (pos_ >= len_) {
                if (end_ || fd_ < 0) return false;
                const ssize_t n = ::getdents64(fd_, buf_.get(), kBufferSize);
                if (n < 0) {
                    if (errno == EINTR) continue;
                    end_ = true;
                    return IoStatus::fromErrno("cannot read " + path_, errno);
                }
                if (n == 0) {
                    end_ = true;
                    return false;
                }
                len_ = static_cast<std::size_t>(n);
                pos_ = 0;
            }
            const auto* d = reinterpret_cast<const struct dirent64*>(buf_.get() + pos_);
            pos_ += d->d_reclen;
            entryName = d->d_name;
            entryType = d->d_type;
#else
            if (!dir_) return false;
            errno = 0;
            const struct dirent* d = ::readdir(dir_);
            if (!d) {
                if (errno != 0) return IoStatus::fromErrno("cannot read " + path_, errno);
                return false;
            }
            entryName = d->d_name;
            entryType = d->d_type;
#endif
            if (entryName[0] == '.' && (entryName[1] == 0 || (entryName[1] == '.' && entryName[2] == 0))) continue;
            name = std::string_view(entryName, std::strlen(entryName));
            type = entryType == DT_DIR       ? EntryType::Folder
                   : entryType == DT_LNK     ? EntryType::Link
                   : entryType == DT_UNKNOWN ? EntryType::Unknown
                                             : EntryType::File;
            return true;
        }
    }

    std::int64_t folderTime() override {
        struct stat st;
        if (fd_ < 0 || ::fstat(fd_, &st) != 0) return EntryList::kUnknownTime;
#ifdef __APPLE__
        return static_cast<std::int64_t>(st.st_mtimespec.tv_sec) * 1000000000 + st.st_mtimespec.tv_nsec;
#else
        return static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
#endif
    }

    bool status(std::string_view name, bool follow, FileStatus& out) override {
        struct stat st;
        // name comes from next() and is followed by a NUL byte.
        if (::fstatat(fd_, name.data(), &st, follow ? 0 : AT_SYMLINK_NOFOLLOW) != 0) return false;
        out.isLink = S_ISLNK(st.st_mode);
        out.isFolder = S_ISDIR(st.st_mode);
        out.size = S_ISREG(st.st_mode) ? static_cast<std::int64_t>(st.st_size) : 0;
        out.mtime = out.isLink ? 0 : static_cast<std::int64_t>(st.st_mtime);
        return true;
    }

private:
    IoStatus openAt(int at, std::string_view relative, const std::string& path, bool followLink) {
        close();
        path_ = path;
        fd_ = openFolderAt(at, relative, followLink);
        if (fd_ < 0) return IoStatus::fromErrno("cannot open " + path, errno);
#ifdef __linux__
        len_ = pos_ = 0;
        end_ = false;
#else
        dir_ = ::fdopendir(fd_);
        if (!dir_) {
            IoStatus status = IoStatus::fromErrno("cannot open " + path, errno);
            close();
            return status;
        }
#endif
        return {};
    }

    void close() {
#ifdef __linux__
        if (fd_ >= 0) ::close(fd_);
#else
        if (dir_)
            ::closedir(dir_);  // also closes fd_
        else if (fd_ >= 0)
            ::close(fd_);
        dir_ = nullptr;
#endif
        fd_ = -1;
    }

    int fd_ = -1;
    std::string path_;
#ifdef __linux__
    static constexpr std::size_t kBufferSize = 64 * 1024;
    std::unique_ptr<char[]> buf_;
    std::size_t len_ = 0;
    std::size_t pos_ = 0;
    bool end_ = false;
#else
    DIR* dir_ = nullptr;
#endif
};

#endif  // TROVIX_POSIX_READER

#ifdef TROVIX_WINDOWS_READER

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

IoStatus windowsFailure(std::string what, DWORD error) {
    return IoStatus::fromErrno(std::move(what), win32::errnoOf(error));
}

// Seconds since the epoch of a FILETIME (100-nanosecond steps since 1601),
// rounded down as st_mtime is: the same date text as on POSIX then comes from
// FileSpec::date2date, in local time for that very day (FileTimeToLocalFileTime
// would take today's daylight saving rule instead).
std::int64_t secondsOf(const FILETIME& t) {
    constexpr std::int64_t kTicksPerSecond = 10'000'000;
    constexpr std::int64_t kEpoch = 116'444'736'000'000'000;  // 1970-01-01 in FILETIME ticks
    const std::int64_t ticks =
        static_cast<std::int64_t>((static_cast<std::uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime) - kEpoch;
    return ticks >= 0 ? ticks / kTicksPerSecond : -((-ticks + kTicksPerSecond - 1) / kTicksPerSecond);
}

// Nanoseconds since the epoch of a FILETIME, as a folder's time is kept.
std::int64_t nanosecondsOf(const FILETIME& t) {
    constexpr std::int64_t kEpoch = 116'444'736'000'000'000;  // 1970-01-01 in FILETIME ticks
    const std::int64_t ticks =
        static_cast<std::int64_t>((static_cast<std::uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime) - kEpoch;
    return ticks * 100;
}

// A reparse point that leads elsewhere: a symbolic link or a junction. Other
// reparse points (cloud placeholders, deduplicated files) are the files and
// folders they look like.
bool isLink(DWORD attributes, DWORD reparseTag) {
    return (attributes & FILE_ATTRIBUTE_REPARSE_POINT) &&
           (reparseTag == IO_REPARSE_TAG_SYMLINK || reparseTag == IO_REPARSE_TAG_MOUNT_POINT);
}

void fillStatus(DWORD attributes, bool link, DWORD sizeHigh, DWORD sizeLow, const FILETIME& written, FileStatus& out) {
    out.isLink = link;
    out.isFolder = !link && (attributes & FILE_ATTRIBUTE_DIRECTORY);
    out.size = 0;
    out.mtime = 0;
    if (link) return;
    if (!out.isFolder) out.size = static_cast<std::int64_t>((static_cast<std::uint64_t>(sizeHigh) << 32) | sizeLow);
    out.mtime = secondsOf(written);
}

// The status of what path leads to, following links (and junctions).
bool followedStatus(const std::wstring& path, FileStatus& out) {
    const HANDLE file =
        CreateFileW(path.c_str(), 0, kShareAll, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    BY_HANDLE_FILE_INFORMATION info;
    const bool ok = GetFileInformationByHandle(file, &info);
    CloseHandle(file);
    if (ok) fillStatus(info.dwFileAttributes, false, info.nFileSizeHigh, info.nFileSizeLow, info.ftLastWriteTime, out);
    return ok;
}

// The listing entry of path itself (its attributes and reparse tag), without
// following it.
bool entryOf(std::wstring path, WIN32_FIND_DATAW& data) {
    while (path.size() > 1 && (path.back() == L'\\' || path.back() == L'/')) path.pop_back();
    const HANDLE find = FindFirstFileExW(path.c_str(), FindExInfoBasic, &data, FindExSearchNameMatch, nullptr, 0);
    if (find == INVALID_HANDLE_VALUE) return false;
    FindClose(find);
    return true;
}

// Lists a folder with FindFirstFileExW, a batch of entries per call
// (FIND_FIRST_EX_LARGE_FETCH) and without the short 8.3 names
// (FindExInfoBasic). Each entry comes with its attributes, size and
// modification time, so that a file needs no status call of its own; only a
// link that is followed asks the file system again.
class WindowsReader final : public FolderReader {
public:
    WindowsReader() = default;
    ~WindowsReader() override { close(); }
    WindowsReader(const WindowsReader&) = delete;
    WindowsReader& operator=(const WindowsReader&) = delete;

    IoStatus open(const std::string& path, bool followLink) override {
        close();
        path_ = path;
        folder_ = win32::apiPath(pathFromText(path));
        if (!followLink) {
            // A sub-folder is opened as the real folder it was listed as; one
            // that became a link or junction since is not listed, as on POSIX.
            const DWORD attributes = GetFileAttributesW(folder_.c_str());
            WIN32_FIND_DATAW self;
            if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) &&
                entryOf(folder_, self) && isLink(self.dwFileAttributes, self.dwReserved0))
                return IoStatus::failure("cannot open " + path, "it is a link");
        }
        std::wstring pattern = folder_;
        if (!pattern.empty() && pattern.back() != L'\\' && pattern.back() != L'/') pattern += L'\\';
        pattern += L'*';
        find_ = FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &data_, FindExSearchNameMatch, nullptr,
                                 FIND_FIRST_EX_LARGE_FETCH);
        if (find_ == INVALID_HANDLE_VALUE) {
            const DWORD error = GetLastError();
            // A drive's root has no "." entry: empty, it has no entry at all.
            if (error == ERROR_FILE_NOT_FOUND) return {};
            return windowsFailure("cannot open " + path, error);
        }
        waiting_ = true;  // data_ holds the first entry
        return {};
    }

    IoResult<bool> next(std::string_view& name, EntryType& type) override {
        current_ = false;
        for (;;) {
            if (find_ == INVALID_HANDLE_VALUE) return false;
            if (!waiting_ && !FindNextFileW(find_, &data_)) {
                const DWORD error = GetLastError();
                close();
                if (error == ERROR_NO_MORE_FILES) return false;
                return windowsFailure("cannot read " + path_, error);
            }
            waiting_ = false;
            const wchar_t* entry = data_.cFileName;
            if (entry[0] == L'.' && (entry[1] == 0 || (entry[1] == L'.' && entry[2] == 0))) continue;
            name_ = win32::narrow(entry);
            const bool link = isLink(data_.dwFileAttributes, data_.dwReserved0);
            type = link                                                  ? EntryType::Link
                   : (data_.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ? EntryType::Folder
                                                                         : EntryType::File;
            current_ = true;
            name = name_;
            return true;
        }
    }

    bool status(std::string_view name, bool follow, FileStatus& out) override {
        const bool here = current_ && name == name_;
        const bool link = here && isLink(data_.dwFileAttributes, data_.dwReserved0);
        if (here && !(link && follow)) {
            fillStatus(data_.dwFileAttributes, link, data_.nFileSizeHigh, data_.nFileSizeLow, data_.ftLastWriteTime,
                       out);
            return true;
        }
        std::wstring path = folder_;
        if (!path.empty() && path.back() != L'\\' && path.back() != L'/') path += L'\\';
        path += win32::widen(name);
        path = win32::apiPath(std::filesystem::path(std::move(path)));
        if (follow) return followedStatus(path, out);
        WIN32_FIND_DATAW data;
        if (!entryOf(path, data)) return false;
        fillStatus(data.dwFileAttributes, isLink(data.dwFileAttributes, data.dwReserved0), data.nFileSizeHigh,
                   data.nFileSizeLow, data.ftLastWriteTime, out);
        return true;
    }

    std::int64_t folderTime() override {
        WIN32_FILE_ATTRIBUTE_DATA data;
        if (folder_.empty() || !GetFileAttributesExW(folder_.c_str(), GetFileExInfoStandard, &data))
            return EntryList::kUnknownTime;
        return nanosecondsOf(data.ftLastWriteTime);
    }

private:
    void close() {
        if (find_ != INVALID_HANDLE_VALUE) FindClose(find_);
        find_ = INVALID_HANDLE_VALUE;
        waiting_ = false;
    }

    std::string path_;
    std::wstring folder_;  // as the wide calls take it
    HANDLE find_ = INVALID_HANDLE_VALUE;
    WIN32_FIND_DATAW data_{};
    bool waiting_ = false;  // data_ holds an entry that next() has not handed out yet
    bool current_ = false;  // data_ is the entry next() handed out last
    std::string name_;
};

#endif  // TROVIX_WINDOWS_READER

}  // namespace

bool FolderReader::hasNative() {
#if defined(TROVIX_POSIX_READER) || defined(TROVIX_WINDOWS_READER)
    return true;
#else
    return false;
#endif
}

std::unique_ptr<FolderReader> FolderReader::make(Kind kind) {
#if defined(TROVIX_POSIX_READER)
    if (kind == Kind::Native) return std::make_unique<PosixReader>();
#elif defined(TROVIX_WINDOWS_READER)
    if (kind == Kind::Native) return std::make_unique<WindowsReader>();
#endif
    (void)kind;
    return std::make_unique<FilesystemReader>();
}

std::unique_ptr<FolderReader> FolderReader::make() { return make(Kind::Native); }

bool isFolder(const std::string& path, FolderReader::Kind kind) {
#if defined(TROVIX_POSIX_READER)
    if (kind == FolderReader::Kind::Native) {
        struct stat st;
        return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    }
#elif defined(TROVIX_WINDOWS_READER)
    if (kind == FolderReader::Kind::Native) {
        if (path.empty()) return false;
        const std::wstring name = win32::apiPath(pathFromText(path));
        const DWORD attributes = GetFileAttributesW(name.c_str());
        if (attributes == INVALID_FILE_ATTRIBUTES) return false;
        if (!(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) return attributes & FILE_ATTRIBUTE_DIRECTORY;
        FileStatus status;  // a link or junction: what it leads to
        return followedStatus(name, status) && status.isFolder;
    }
#endif
    (void)kind;
    std::error_code ec;
    return fs::is_directory(pathFromText(path), ec);
}

}  // namespace trovix::scan
