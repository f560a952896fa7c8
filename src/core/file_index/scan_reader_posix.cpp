#include "file_index/scan_reader.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "file_index/scan_reader_native.h"

// The folder reader of POSIX systems: folders opened with open(O_DIRECTORY),
// each below the folder it was listed in, and statuses read relative to it.
namespace trovix::scan {
namespace {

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

// A status's modification time in nanoseconds since 1970.
std::int64_t timeOf(const struct stat& st) {
#ifdef __APPLE__
    return static_cast<std::int64_t>(st.st_mtimespec.tv_sec) * 1000000000 + st.st_mtimespec.tv_nsec;
#else
    return static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
#endif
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

// FolderEntries: the entries of one folder as the system lists them, "." and
// ".." too, read in one of the two ways below.
//   start(fd)   lists the folder open as fd, which it owns from now on; false
//               with errno set when it cannot (fd is closed then);
//   next(name, type, error)
//               the next entry's name (followed by a NUL byte, valid until
//               the next call) and d_type; false at the end of the folder
//               (error 0) and when the listing broke off (error: the errno);
//   fd()        the open folder's descriptor, -1 when none is open;
//   release()   ends the listing and hands over a descriptor of the folder,
//               which the caller closes; -1 when none is open;
//   close()     ends the listing.
#ifdef __linux__

// Straight through getdents64 in large batches, which saves the allocation
// and the extra status call that opendir makes for every folder.
class FolderEntries {
public:
    FolderEntries() : buf_(new char[kBufferSize]) {}
    ~FolderEntries() { close(); }
    FolderEntries(const FolderEntries&) = delete;
    FolderEntries& operator=(const FolderEntries&) = delete;

    bool start(int fd) {
        close();
        fd_ = fd;
        end_ = false;
        return true;
    }

    bool next(const char*& name, unsigned char& type, int& error) {
        error = 0;
        while (pos_ >= len_) {
            if (end_ || fd_ < 0) return false;
            const ssize_t n = ::getdents64(fd_, buf_.get(), kBufferSize);
            if (n < 0) {
                if (errno == EINTR) continue;
                end_ = true;
                error = errno;
                return false;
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
        name = d->d_name;
        type = d->d_type;
        return true;
    }

    [[nodiscard]] int fd() const { return fd_; }

    // The listing is done with the descriptor: it becomes the caller's.
    int release() {
        const int fd = fd_;
        fd_ = -1;
        close();
        return fd;
    }

    void close() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
        len_ = pos_ = 0;
        end_ = true;
    }

private:
    static constexpr std::size_t kBufferSize = 64 * 1024;
    int fd_ = -1;
    std::unique_ptr<char[]> buf_;
    std::size_t len_ = 0;
    std::size_t pos_ = 0;
    bool end_ = false;
};

#else

// Through readdir, where getdents64 is not to be had.
class FolderEntries {
public:
    FolderEntries() = default;
    ~FolderEntries() { close(); }
    FolderEntries(const FolderEntries&) = delete;
    FolderEntries& operator=(const FolderEntries&) = delete;

    bool start(int fd) {
        close();
        fd_ = fd;
        dir_ = ::fdopendir(fd_);
        if (!dir_) {
            const int error = errno;
            close();
            errno = error;
            return false;
        }
        return true;
    }

    bool next(const char*& name, unsigned char& type, int& error) {
        error = 0;
        if (!dir_) return false;
        errno = 0;
        const struct dirent* d = ::readdir(dir_);
        if (!d) {
            error = errno;
            return false;
        }
        name = d->d_name;
        type = d->d_type;
        return true;
    }

    [[nodiscard]] int fd() const { return fd_; }

    // The descriptor belongs to the DIR: the caller gets a copy.
    int release() {
        if (fd_ < 0) return -1;
        const int copy = ::fcntl(fd_, F_DUPFD_CLOEXEC, 0);
        close();
        return copy;
    }

    void close() {
        if (dir_)
            ::closedir(dir_);  // also closes fd_
        else if (fd_ >= 0)
            ::close(fd_);
        dir_ = nullptr;
        fd_ = -1;
    }

private:
    int fd_ = -1;
    DIR* dir_ = nullptr;
};

#endif

// Opens folders with open(O_DIRECTORY) and reads them in large batches
// (FolderEntries). Statuses are read relative to the open folder (fstatat),
// so the kernel does not walk the whole path again for each file.
class PosixReader final : public FolderReader {
public:
    IoStatus open(const std::string& path, bool followLink) override {
        return openAt(AT_FDCWD, path, path, followLink);
    }

    IoStatus openBelow(const FolderAnchor& anchor, std::string_view relative, const std::string& path) override {
        const auto* handle = dynamic_cast<const PosixHandle*>(anchor.get());
        if (handle == nullptr) return openAt(AT_FDCWD, path, path, false);
        return openAt(handle->fd, relative, path, false);
    }

    FolderAnchor keep() override {
        const int fd = entries_.release();
        return fd >= 0 ? std::make_shared<PosixHandle>(fd) : nullptr;
    }

    IoResult<bool> next(std::string_view& name, EntryType& type) override {
        for (;;) {
            const char* entryName = nullptr;
            unsigned char entryType = DT_UNKNOWN;
            int error = 0;
            if (!entries_.next(entryName, entryType, error)) {
                if (error != 0) return IoStatus::fromErrno("cannot read " + path_, error);
                return false;
            }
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
        if (entries_.fd() < 0 || ::fstat(entries_.fd(), &st) != 0) return EntryList::kUnknownTime;
        return timeOf(st);
    }

    std::int64_t folderTimeAt(const std::string& path, bool followLink) override {
        struct stat st;
        // A path longer than one call takes is opened name by name instead.
        if (path.size() >= kLongestPathArgument ||
            ::fstatat(AT_FDCWD, path.c_str(), &st, followLink ? 0 : AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(st.st_mode))
            return EntryList::kUnknownTime;
        return timeOf(st);
    }

    bool status(std::string_view name, bool follow, FileStatus& out) override {
        struct stat st;
        // name comes from next() and is followed by a NUL byte.
        if (::fstatat(entries_.fd(), name.data(), &st, follow ? 0 : AT_SYMLINK_NOFOLLOW) != 0) return false;
        out.isLink = S_ISLNK(st.st_mode);
        out.isFolder = S_ISDIR(st.st_mode);
        out.size = S_ISREG(st.st_mode) ? static_cast<std::int64_t>(st.st_size) : 0;
        out.mtime = out.isLink ? 0 : static_cast<std::int64_t>(st.st_mtime);
        return true;
    }

private:
    IoStatus openAt(int at, std::string_view relative, const std::string& path, bool followLink) {
        entries_.close();
        path_ = path;
        const int fd = openFolderAt(at, relative, followLink);
        if (fd < 0 || !entries_.start(fd)) return IoStatus::fromErrno("cannot open " + path, errno);
        return {};
    }

    std::string path_;
    FolderEntries entries_;
};

}  // namespace

namespace native {

std::unique_ptr<FolderReader> makeReader() { return std::make_unique<PosixReader>(); }

bool isFolder(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace native
}  // namespace trovix::scan
