#include "util/mappedfile.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "util/fileio.h"

namespace fs = std::filesystem;

namespace trovix {

namespace {

FileIdentity identityOfStat(const struct stat& st) {
    FileIdentity id;
    id.size = static_cast<std::uint64_t>(st.st_size);
#ifdef __APPLE__
    id.mtimeSeconds = st.st_mtimespec.tv_sec;
    id.mtimeNanoseconds = st.st_mtimespec.tv_nsec;
    id.ctimeSeconds = st.st_ctimespec.tv_sec;
    id.ctimeNanoseconds = st.st_ctimespec.tv_nsec;
#else
    id.mtimeSeconds = st.st_mtim.tv_sec;
    id.mtimeNanoseconds = st.st_mtim.tv_nsec;
    id.ctimeSeconds = st.st_ctim.tv_sec;
    id.ctimeNanoseconds = st.st_ctim.tv_nsec;
#endif
    id.device = static_cast<std::uint64_t>(st.st_dev);
    id.inode = static_cast<std::uint64_t>(st.st_ino);
    return id;
}

}  // namespace

std::optional<FileIdentity> fileIdentity(const fs::path& path) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    return identityOfStat(st);
}

MappedFile::~MappedFile() {
    if (data_ != nullptr) ::munmap(const_cast<char*>(data_), size_);
}

IoStatus MappedFile::open(const fs::path& path) {
    const std::string what = "cannot map " + textOfPath(path);
    struct stat st;
    // A FIFO put in the file's place must not hang the open.
    IoResult<int> opened = openRegularFile(path, what, st);
    if (!opened.ok()) return opened.status();
    const int fd = opened.value();
    identity_ = identityOfStat(st);
    if (st.st_size > 0) {
        // The whole file is read at once (its checksum), so its pages are
        // mapped in one go rather than fault by fault.
        int flags = MAP_SHARED;
#ifdef MAP_POPULATE
        flags |= MAP_POPULATE;
#endif
        void* p = ::mmap(nullptr, static_cast<std::size_t>(st.st_size), PROT_READ, flags, fd, 0);
        if (p == MAP_FAILED) {
            const int error = errno;
            ::close(fd);
            return IoStatus::fromErrno(what, error);
        }
        data_ = static_cast<const char*>(p);
        size_ = static_cast<std::size_t>(st.st_size);
    }
    ::close(fd);
    return {};
}

}  // namespace trovix
