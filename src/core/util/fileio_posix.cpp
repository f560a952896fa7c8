#include "util/fileio.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "util/fileio_platform.h"

// The file access on POSIX systems: paths are the bytes the system takes,
// files are opened with open(2), and a writer's temporary file carries a
// flock until it has been renamed into place.
namespace fs = std::filesystem;

namespace trovix {
using namespace fileio_detail;

namespace {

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

}  // namespace

namespace fileio_detail {

bool syncToDisk(std::FILE* file) { return ::fsync(fileno(file)) == 0; }

std::uint64_t sizeOf(std::FILE* file) {
    struct stat st;
    return ::fstat(fileno(file), &st) == 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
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

// No writer holds the lock of a killed writer's file. Only a regular file can
// be a writer's, and the name must still lead to the file whose lock was
// taken (a new writer may have made a file of that name meanwhile).
void removeIfAbandoned(const fs::path& candidate) {
    const int fd = ::open(candidate.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return;
    struct stat st;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && lockFile(fd, false) && stillNamed(candidate, fd))
        ::unlink(candidate.c_str());
    ::close(fd);
}

// The file is locked; if the name then leads elsewhere (or nowhere), another
// writer's clean-up took it before the lock. Where the file system has no
// locks, the write goes on without one.
bool claimTemporary(std::FILE* file, const fs::path& temporary) {
    const int fd = fileno(file);
    return !lockFile(fd, true) || stillNamed(temporary, fd);
}

void settleWriteTime(std::FILE* /*file*/) {}

// The rights are those the file had (a settings file may be private to its
// user); failing to set them leaves the usual ones.
void keepPermissions(const fs::path& temporary, const fs::path& target, const std::optional<fs::perms>& permissions) {
    std::error_code ec;
    if (permissions) {
        fs::permissions(temporary, *permissions, ec);
    } else {
        const auto old = fs::status(target, ec);
        if (!ec && fs::exists(old)) fs::permissions(temporary, old.permissions(), ec);
    }
}

IoStatus moveIntoPlace(std::FILE*& /*file*/, const fs::path& temporary, const fs::path& target) {
    std::error_code ec;
    fs::rename(temporary, target, ec);
    if (ec) return IoStatus::failure("cannot write " + textOfPath(target), ec.message());
    return {};
}

}  // namespace fileio_detail

std::FILE* openFile(const fs::path& path, OpenMode mode) {
    // "x": fails when the file exists, rather than write into somebody else's.
    return std::fopen(path.c_str(), mode == OpenMode::Read ? "rb" : "wbx");
}

fs::path pathFromText(std::string_view text) { return fs::path(std::string(text)); }

std::string textOfPath(const fs::path& path) { return path.native(); }

IoResult<int> openRegularFile(const fs::path& path, const std::string& what, struct stat& status, bool followLinks) {
    int fd = -1;
    do fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY | (followLinks ? 0 : O_NOFOLLOW));
    while (fd < 0 && errno == EINTR);
    if (fd < 0 && errno == ELOOP && !followLinks) {
        struct stat link;
        if (::lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode))
            return IoStatus::failure(what, "it is a symbolic link");
    }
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

IoResult<InputFile> openFileForReading(const fs::path& path) {
    const std::string what = "cannot read " + textOfPath(path);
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
}

IoResult<bool> renameIfFree(const fs::path& from, const fs::path& to) {
    const std::string what = "cannot rename " + textOfPath(from) + " to " + textOfPath(to);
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
}

}  // namespace trovix
