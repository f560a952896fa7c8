#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string_view>

#include "util/ioresult.h"

namespace trovix {

// What tells one version of a file from another without reading it: its
// size, its modification time to the nanosecond and which file it is
// (device and inode; volume and file index on Windows). A file rewritten,
// replaced by another one, or only touched has another identity.
struct FileIdentity {
    std::uint64_t size = 0;
    std::int64_t mtimeSeconds = 0;
    std::int64_t mtimeNanoseconds = 0;
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    // The time of the file's last change of content or status, which the
    // system sets itself: `touch -r` puts a modification time back after an
    // edit of the same size, never this one.
    std::int64_t ctimeSeconds = 0;
    std::int64_t ctimeNanoseconds = 0;

    friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

// The identity of the regular file at path (links followed); nothing when
// there is none, or something else is there (a folder, a FIFO).
[[nodiscard]] std::optional<FileIdentity> fileIdentity(const std::filesystem::path& path);
// The identity of the open file; nothing when it cannot be told.
[[nodiscard]] std::optional<FileIdentity> fileIdentity(std::FILE* file);

// How MappedFile::open takes the file at a path.
struct MapOptions {
    // A symbolic link at the path is followed; without, a link there is
    // refused ("it is a symbolic link") and nothing it leads to is opened.
    bool followLinks = true;
    // Only a file of this process's own user is taken ("it belongs to
    // another user"); on Windows, where the folder's rights decide, any.
    bool ownFileOnly = false;
};

// A whole regular file mapped read-only into memory: its bytes are read in
// place, shared with the system's page cache and with every other process
// that maps it, and cost no private memory. Immutable once open; the bytes
// may be read from any thread.
//
// No change of the file by another process can reach the bytes, nor fault
// them (a mapped file that is cut short raises SIGBUS where it is read). On
// Linux the mapping holds a read lease on the file: before another process's
// open for writing or truncate(2) goes ahead (the system holds it back and
// signals this one), the mapped bytes are copied into a file of no name
// beside it (which no other process can open; into memory of the process's
// own where no such file can be written), which is put in place of the
// mapping at the same address, and the lease given up, so that readers go on
// reading the same bytes. A rename over the file
// (how trovix writes) leaves the mapped file whole and breaks nothing. Where
// no lease can be had (a file system without leases, a file of another user,
// another system), and on Windows, where a mapped file cannot be replaced,
// the file is read whole into private memory instead.
class MappedFile final {
public:
    MappedFile() = default;
    ~MappedFile();
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;

    // Maps the regular file at path; a failure when it cannot be opened, is
    // not a regular file, is refused by options, or cannot be mapped or read.
    // An empty file maps to no bytes.
    IoStatus open(const std::filesystem::path& path, MapOptions options = {});

    [[nodiscard]] std::string_view bytes() const { return {data_, size_}; }
    // The identity of the file as it was opened.
    [[nodiscard]] const FileIdentity& identity() const { return identity_; }
    // Whether the bytes are the process's own copy (read whole, or copied
    // when another process opened the file for writing) rather than the
    // mapped file itself.
    [[nodiscard]] bool isPrivate() const;

private:
    const char* data_ = nullptr;
    std::size_t size_ = 0;
    FileIdentity identity_;
    int guard_ = -1;  // the slot of a leased mapping (POSIX), or -1
};

}  // namespace trovix
