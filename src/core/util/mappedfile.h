#pragma once

#include <cstdint>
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

// A whole regular file mapped read-only into memory (mmap): its bytes are read
// in place, shared with the system's page cache and with every other process
// that maps it, and cost no private memory. The file must not be truncated
// while mapped (writers replace it through a rename, which leaves the mapped
// file whole). On Windows, where a mapped file cannot be replaced, the file is
// read whole into private memory instead. Immutable once open; the bytes may
// be read from any thread.
class MappedFile final {
public:
    MappedFile() = default;
    ~MappedFile();
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;

    // Maps the regular file at path; a failure when it cannot be opened, is
    // not a regular file, or cannot be mapped. An empty file maps to no bytes.
    IoStatus open(const std::filesystem::path& path);

    [[nodiscard]] std::string_view bytes() const { return {data_, size_}; }
    // The identity of the file as it was opened.
    [[nodiscard]] const FileIdentity& identity() const { return identity_; }

private:
    const char* data_ = nullptr;
    std::size_t size_ = 0;
    FileIdentity identity_;
};

}  // namespace trovix
