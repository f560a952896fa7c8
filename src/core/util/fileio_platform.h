#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>

#include "util/ioresult.h"

// What the shared part of the file access (fileio.cpp) asks of the
// platform's part (fileio_posix.cpp or fileio_windows.cpp, the one CMake
// builds). Only those files include it; the rest of trovix has util/fileio.h.
namespace trovix::fileio_detail {

// The causes of failures that both parts give.
inline constexpr const char* kFolder = "it is a folder";
inline constexpr const char* kNotRegular = "it is not a regular file";

// Pushes what was written to file out to the disk (fsync; on Windows
// FlushFileBuffers on the file's handle). False on failure, with errno set.
[[nodiscard]] bool syncToDisk(std::FILE* file);

// The size of the open file in bytes; 0 when it cannot be told.
[[nodiscard]] std::uint64_t sizeOf(std::FILE* file);

// The file that a symbolic link at path leads to, or path itself.
[[nodiscard]] std::filesystem::path linkTarget(const std::filesystem::path& path);

// Deletes the file at path, if it can.
void removeFile(const std::filesystem::path& path);

// Deletes a writer's temporary file (a name isTemporaryOf took for one) when
// no writer holds it any more: its writer was killed. A write in flight
// keeps its file.
void removeIfAbandoned(const std::filesystem::path& candidate);

// Takes the temporary file that openFile just made at temporary, open as
// file, for this writer alone (on POSIX its lock). False when another
// writer's clean-up took it meanwhile: the caller closes it and tries another
// name.
[[nodiscard]] bool claimTemporary(std::FILE* file, const std::filesystem::path& temporary);

// Makes the written file's modification time final before its identity is
// taken: on Windows the file system would otherwise stamp it anew when the
// handle that wrote it closes, after the rename; so it is set now, which
// keeps it. Nothing on POSIX, where the last write set it.
void settleWriteTime(std::FILE* file);

// Gives the written temporary file its permissions: those asked for, else
// those of the target it replaces. Nothing on Windows.
void keepPermissions(const std::filesystem::path& temporary, const std::filesystem::path& target,
                     const std::optional<std::filesystem::perms>& permissions);

// Renames the temporary file, still open as file, over target. The platform
// may close file first (and then sets it to null); a failure names what failed.
[[nodiscard]] IoStatus moveIntoPlace(std::FILE*& file, const std::filesystem::path& temporary,
                                     const std::filesystem::path& target);

}  // namespace trovix::fileio_detail
