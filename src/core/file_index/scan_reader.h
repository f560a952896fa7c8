#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "file_index/entrylist.h"
#include "util/ioresult.h"

namespace trovix::scan {

// What a folder listing tells of an entry without a status call.
enum class EntryType : std::uint8_t {
    File,     // a regular file, or anything else that is neither a folder nor a link
    Folder,   // a real folder (not a link)
    Link,     // a symbolic link (on Windows also a junction): a status call tells where it leads
    Unknown,  // the listing does not say (some file systems): a status call tells
};

// The status of an entry, following links.
struct FileStatus {
    std::int64_t size = -1;  // bytes; 0 for what is neither a regular file nor a folder
    std::int64_t mtime = 0;  // last modification, seconds since the epoch
    bool isFolder = false;
    bool isLink = false;  // only when asked not to follow links
};

// An open folder that a reader handed over (FolderReader::keep) so that the
// folders below it can be opened relative to it: that works at any depth,
// also where a whole path is longer than the system takes in one call
// (PATH_MAX), and saves the system walking the path again. Shared by the
// folders that wait to be opened below it; closed when the last lets go.
class FolderHandle {
public:
    virtual ~FolderHandle() = default;
};
using FolderAnchor = std::shared_ptr<const FolderHandle>;

// Lists one folder at a time, entry by entry. One reader per thread; a reader
// holds one open folder (open() closes the one before). The two kinds behave
// the same: Native is the fast one (getdents64 on Linux, readdir on other
// POSIX systems, FindFirstFileExW on Windows, where the listing carries each
// file's size and time), Filesystem (std::filesystem) serves where the other
// does not exist. On Windows only the Native kind tells symbolic links and
// junctions from folders.
class FolderReader {
public:
    enum class Kind { Native, Filesystem };

    virtual ~FolderReader() = default;

    // Opens the folder at path for listing. followLink says whether path may
    // itself be a link to a folder (a location may; a sub-folder found by the
    // listing is opened as the real folder it was listed as). A failure names
    // path and the cause: "cannot open /data/x: Permission denied".
    virtual IoStatus open(const std::string& path, bool followLink) = 0;

    // Opens the sub-folder `relative` (one name, or names joined by "/") of
    // anchor, a folder that keep() of a reader of the same kind handed out,
    // without following a link there; path is its whole path, for messages.
    // Without an anchor, and for a reader that keeps none, it opens path as
    // open(path, false) does.
    virtual IoStatus openBelow(const FolderAnchor& anchor, std::string_view relative, const std::string& path) {
        (void)anchor;
        (void)relative;
        return open(path, false);
    }

    // Hands the open folder over, once it has been listed, as an anchor for
    // opening its sub-folders; the reader has no folder open afterwards. Null
    // where the reader keeps none (the default).
    virtual FolderAnchor keep() { return nullptr; }

    // The next entry of the open folder, without "." and "..": true with name
    // and type set; false at the end of the folder; a failure ("cannot read
    // /data/x: ...") when the listing broke off. name stays valid, and is
    // followed by a NUL byte, until the next call.
    virtual IoResult<bool> next(std::string_view& name, EntryType& type) = 0;

    // The open folder's own modification time in nanoseconds since 1970, for
    // telling later whether the folder changed; EntryList::kUnknownTime when the
    // reader cannot tell.
    virtual std::int64_t folderTime() { return EntryList::kUnknownTime; }

    // The modification time of the folder at path (as open() takes it) as
    // folderTime() would tell it once open, read with one status call and
    // without opening the folder; EntryList::kUnknownTime when there is no
    // folder there (followLink false: a link to one does not count) or the
    // reader cannot tell. For checking a folder on a share, where every call
    // is a round trip to the server.
    virtual std::int64_t folderTimeAt(const std::string& path, bool followLink) {
        (void)path;
        (void)followLink;
        return EntryList::kUnknownTime;
    }

    // The status of the entry name of the open folder, following links
    // (follow false: the link itself). False when the entry has no status
    // (it vanished, or a link leads nowhere).
    virtual bool status(std::string_view name, bool follow, FileStatus& out) = 0;

    // A new reader of the given kind, or of the fastest kind there is.
    [[nodiscard]] static std::unique_ptr<FolderReader> make(Kind kind);
    [[nodiscard]] static std::unique_ptr<FolderReader> make();
    // Whether the Native kind exists on this platform.
    [[nodiscard]] static bool hasNative();
};

// Whether a folder exists at path, following links (a link to a folder is a folder).
[[nodiscard]] bool isFolder(const std::string& path, FolderReader::Kind kind);

}  // namespace trovix::scan
