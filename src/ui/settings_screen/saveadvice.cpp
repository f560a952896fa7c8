/*
 * Picks one piece of advice by going through the possible obstacles in a fixed order, the first
 * match winning. What lies on the disk comes first, as a folder or a FIFO in the file's place
 * needs its own remedy whatever the cause says. Only then is the cause compared with the system's
 * error texts, and a general sentence is left for the rest. Nothing is changed on the disk.
 */
#include "settings_screen/saveadvice.h"

#include <cerrno>
#include <system_error>

#include "util/fileio.h"
#include "util/ioresult.h"

namespace trovix {

QString saveFailureAdvice(const std::filesystem::path& folder, const std::string& cause) {
    namespace fs = std::filesystem;
    const QString where = QString::fromStdString(textOfPath(folder));
    std::error_code ec;
    // With ec a failed look does not throw. A missing settings.yaml gives a status for which
    // exists() is false, so both checks on it pass over and the folder is looked at next. Links
    // are followed, so it is the target that counts.
    const fs::file_status file = fs::status(folder / "settings.yaml", ec);
    if (fs::is_directory(file))
        return QStringLiteral(
                   "settings.yaml in %1 is a folder, not a file, so the settings cannot be written there. "
                   "Rename or move that folder away, then save again.")
            .arg(where);
    // A folder is not a regular file either, so the check for one has to stand before this.
    if (fs::exists(file) && !fs::is_regular_file(file))
        return QStringLiteral(
                   "settings.yaml in %1 is not a regular file (a FIFO, a socket or a device), which trovix "
                   "does not replace. Remove it, then save again.")
            .arg(where);
    if (!fs::is_directory(folder, ec))
        return QStringLiteral(
                   "The folder %1 is no longer there. Make it again (or start trovix with --user to keep the "
                   "settings in a folder of its own), then save again.")
            .arg(where);
    // The cause comes as words and not as a number, so each errno is turned into its text and
    // compared whole. A cause worded in any other way matches none and ends at the general advice.
    auto is = [&cause](int error) { return cause == errnoText(error); };
    if (is(ENOSPC)
#ifdef EDQUOT
        || is(EDQUOT)
#endif
    )
        return QStringLiteral(
                   "The disk that holds %1 is full (or your quota on it is used up). Free some space there, "
                   "then save again.")
            .arg(where);
#ifdef _WIN32
    // Windows reports a write-protected disk, a file that another program
    // holds open and a read-only file all as a denied access.
    if (is(EROFS) || is(EACCES) || is(EPERM))
        return QStringLiteral(
                   "You may not write in %1, or not replace settings.yaml there. Clear \u201cRead-only\u201d "
                   "in the Properties of settings.yaml, check on the Security tab of the folder's Properties "
                   "that you may change files there, and close any program that holds settings.yaml open; or "
                   "start trovix with --user to keep the settings in a folder of your own.")
            .arg(where);
#else
    // Kept apart from the denied access below, since chmod cannot help on a read-only mount.
    if (is(EROFS))
        return QStringLiteral(
                   "%1 lies on a file system that is mounted read-only. Start trovix with --user (or --dir "
                   "and a writable folder) to keep the settings elsewhere.")
            .arg(where);
    // For example, "Permission denied" is the usual text of EACCES, so with the folder there and
    // settings.yaml a regular file, that cause leads here.
    if (is(EACCES) || is(EPERM))
        return QStringLiteral(
                   "You may not write in %1, or not replace settings.yaml there. Make both writable for "
                   "you (chmod u+w), or start trovix with --user to keep the settings in a folder of your own.")
            .arg(where);
#endif
    return QStringLiteral("Check that %1 and settings.yaml in it can be written, then save again.").arg(where);
}

}  // namespace trovix
