#pragma once

#include <filesystem>
#include <string>

namespace trovix::test {

// Makes a symbolic link at link that leads to target (relative to the link's
// folder, or absolute); folder says whether target is a folder (Windows
// records that in the link). Answers why it could not, or "" when it did:
// Windows lets only some users make symbolic links, and a test then skips.
[[nodiscard]] std::string makeSymlink(const std::filesystem::path& target, const std::filesystem::path& link,
                                      bool folder);

// Makes a directory junction at link (a new folder) that leads to the folder
// target, as mklink /j does: a reparse point set with FSCTL_SET_REPARSE_POINT,
// which needs no privilege. Windows only; answers why it could not, or "".
[[nodiscard]] std::string makeJunction(const std::filesystem::path& target, const std::filesystem::path& link);

// Whether a symbolic link (or on Windows a junction) is at path itself.
[[nodiscard]] bool isLink(const std::filesystem::path& path);

}  // namespace trovix::test
