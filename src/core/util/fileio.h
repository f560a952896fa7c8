#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "util/ioresult.h"
#include "util/mappedfile.h"

#ifndef _WIN32
#include <sys/stat.h>
#endif

// Whole-file reads and the one writer of every file that holds the user's
// data (the settings file, its backup copy, the cache files). Failures name
// the path as the caller gave it: "cannot read settings.yaml: it is a folder".
namespace trovix {

// Paths are UTF-8 text in trovix; std::filesystem takes the platform's form.
// On POSIX both are the same bytes, so a name that is not valid UTF-8 keeps
// them; on Windows a name that cannot be UTF-8 (an unpaired surrogate) comes
// back as well as the platform can show it.
[[nodiscard]] std::filesystem::path pathFromText(std::string_view text);
[[nodiscard]] std::string textOfPath(const std::filesystem::path& path);

// Whether Windows takes a file of this name (a name, not a path) for a
// device: CON, PRN, AUX, NUL, COM1-9 or LPT1-9 (also with a superscript 1, 2
// or 3), in any case, alone or before an extension ("nul.txt.json") and
// trailing blanks ("nul .json"); and the console's CONIN$ and CONOUT$. On
// Windows openFile opens no such name; the cache encodes them in its names.
[[nodiscard]] bool isWindowsDeviceName(std::string_view fileName);

// How openFile opens a file.
enum class OpenMode {
    // For reading. A writer may replace or delete the file meanwhile: on
    // Windows the file is opened shared for deletion, so that a rename over
    // it (the atomic writer's) succeeds while it is being read.
    Read,
    // For writing a new file: fails with EEXIST when anything is at path, so
    // that no other writer's file is ever written into.
    CreateNew,
};

// The file at path as a C stream in binary mode, or null with errno set
// (ENODEV for a device name, or anything else that is no file on a disk, on Windows).
[[nodiscard]] std::FILE* openFile(const std::filesystem::path& path, OpenMode mode);

// Whether something exists at path (following links). Nothing there, or a
// file where a folder of the path should be, is false; a path whose
// existence cannot be told (a folder that may not be searched) is a failure.
[[nodiscard]] IoResult<bool> pathExists(const std::filesystem::path& path);

// A file open for reading; closed when it goes.
struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using InputFile = std::unique_ptr<std::FILE, FileCloser>;

// Opens the file at path (following links) for reading. Only a regular file
// is opened: a folder is a failure with the cause "it is a folder", anything
// else (a FIFO, a device, a socket) one with "it is not a regular file". The
// file is opened without blocking and its kind checked before a byte is read,
// so that a FIFO without a writer, or a link to a device, never hangs or
// floods the caller. Every read of a file that trovix reads goes through here.
[[nodiscard]] IoResult<InputFile> openFileForReading(const std::filesystem::path& path);

#ifndef _WIN32
// The open that openFileForReading and MappedFile share: the file at path
// opened read-only and close-on-exec, without blocking on what is no regular
// file (a FIFO, a device), with its status; a failure headed by what, "it is
// a folder" or "it is not a regular file" when it is none. Without
// followLinks a symbolic link at path is not followed but refused ("it is a
// symbolic link"). The descriptor is still non-blocking; the caller closes it.
[[nodiscard]] IoResult<int> openRegularFile(const std::filesystem::path& path, const std::string& what,
                                            struct stat& status, bool followLinks = true);
#endif

// The bytes of the regular file at path (openFileForReading), which may hold
// at most maxBytes: a larger one is a failure with the cause "it is larger
// than 16 MiB" (for a maxBytes of 16 MiB), told before it is read.
[[nodiscard]] IoResult<std::string> readWholeFile(const std::filesystem::path& path, std::uint64_t maxBytes);

// "16 MiB", "512 KiB" or "1000 bytes": a limit in words.
[[nodiscard]] std::string sizeInWords(std::uint64_t bytes);

// Replaces a file so that it is always either the old file or the whole new
// one, whatever happens meanwhile (a crash, a full disk): the bytes go to a
// new temporary file beside the target, "<target>.<number>.tmp", made
// exclusively so that no other writer's file is ever used, which is flushed,
// synced to disk, given the target's permissions and renamed over it. When
// the target is a symbolic link, the file it leads to is replaced and the
// link stays. Only a regular file is replaced: a folder, a FIFO or a device
// at the target (or where its link leads) is a failure, and stays. On any
// failure the temporary file goes and the target stays as it was.
// A writer that was killed leaves its temporary file behind; the next writer
// of the same target removes it. While a writer writes, it holds a lock on
// its temporary file (flock; on Windows the open file cannot be deleted), and
// only temporary files whose lock can be taken are removed, so that a write
// that another process has in flight is never disturbed.
// On Windows the rename also replaces a target that a reader holds open
// (where the system allows it), and is tried again for about a second while
// another program keeps the target locked; the permissions there are the
// folder's (the read-only flag is not copied: a read-only target refuses to
// be replaced).
// One object per write; the bytes may come in several pieces (streaming).
//   AtomicFileWriter w("Docs.json");
//   IoStatus s = w.open();  ... s = w.write(chunk); ... s = w.commit();
class AtomicFileWriter final {
public:
    // What a symbolic link at the target is to the writer.
    enum class Links {
        // Followed: the file it leads to is replaced and the link stays (the
        // user's own files: a settings file linked from elsewhere stays linked).
        Follow,
        // Replaced by the new file itself; what it leads to is never touched
        // (files trovix derives, in a folder of its own).
        Replace,
    };

    // permissions: those of the new file; by default the replaced file's
    // (a new file gets the usual ones for the process).
    explicit AtomicFileWriter(std::filesystem::path target,
                              std::optional<std::filesystem::perms> permissions = std::nullopt,
                              Links links = Links::Follow);
    // Removes the temporary file unless commit() succeeded.
    ~AtomicFileWriter();
    AtomicFileWriter(const AtomicFileWriter&) = delete;
    AtomicFileWriter& operator=(const AtomicFileWriter&) = delete;

    // Makes the temporary file.
    IoStatus open();
    // Appends bytes to the temporary file (a failure before a successful open()).
    IoStatus write(std::string_view bytes);
    // Flushes, syncs and closes the temporary file and renames it into place.
    IoStatus commit();
    // The identity of the file that commit() put in place, taken from the
    // open file right after its rename (the rename sets its change time),
    // not from the name: what the target was right after, even when another
    // writer's rename has replaced it since. Nothing before a successful
    // commit, or where it could not be told.
    [[nodiscard]] const std::optional<FileIdentity>& identity() const { return identity_; }

private:
    std::filesystem::path target_;
    std::optional<std::filesystem::perms> permissions_;
    std::filesystem::path temporary_;
    std::FILE* file_ = nullptr;
    bool done_ = false;
    Links links_ = Links::Follow;
    std::optional<FileIdentity> identity_;
};

// Renames from to to unless something is at to already, without the window
// in which a check and a rename could overwrite a file that appeared between
// them: true when renamed, false when to was taken (from stays), a failure
// otherwise.
[[nodiscard]] IoResult<bool> renameIfFree(const std::filesystem::path& from, const std::filesystem::path& to);

// The whole of a file's new content through an AtomicFileWriter.
[[nodiscard]] IoStatus writeFileAtomically(const std::filesystem::path& target, std::string_view bytes,
                                           std::optional<std::filesystem::perms> permissions = std::nullopt);

}  // namespace trovix
