#pragma once

#include <QString>
#include <filesystem>
#include <string>

namespace trovix {

// What the user can do about a save of settings.yaml in folder that failed
// with cause (IoStatus::cause, "Permission denied"): the advice fits what is
// in the way, found by looking at the folder (a folder or a FIFO where the
// file should be, the folder gone) and by the cause (no permission, a
// read-only file system, a full disk), else a general word. One or two
// sentences, without the cause itself, which the caller shows beside them.
// What to do about a denied access is said in the system's terms: chmod on
// POSIX systems, the Read-only attribute and the folder's Security tab on
// Windows.
//   settings.yaml a folder: "settings.yaml in /srv/t is a folder, not a file: ..."
[[nodiscard]] QString saveFailureAdvice(const std::filesystem::path& folder, const std::string& cause);

}  // namespace trovix
