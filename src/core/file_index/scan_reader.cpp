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

#if defined(__linux__) || defined(__unix__) || defined(__APPLE__)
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

}  // namespace

bool FolderReader::hasPosix() {
#ifdef TROVIX_POSIX_READER
    return true;
#else
    return false;
#endif
}

std::unique_ptr<FolderReader> FolderReader::make(Kind kind) {
#ifdef TROVIX_POSIX_READER
    if (kind == Kind::Posix) return std::make_unique<PosixReader>();
#endif
    (void)kind;
    return std::make_unique<FilesystemReader>();
}

std::unique_ptr<FolderReader> FolderReader::make() { return make(Kind::Posix); }

bool isFolder(const std::string& path, FolderReader::Kind kind) {
#ifdef TROVIX_POSIX_READER
    if (kind == FolderReader::Kind::Posix) {
        struct stat st;
        return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    }
#endif
    (void)kind;
    std::error_code ec;
    return fs::is_directory(pathFromText(path), ec);
}

}  // namespace trovix::scan
