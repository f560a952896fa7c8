#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

namespace trovix {

// What trovix asks of the operating system beyond files: opening a file with
// its associated program, a folder in the file manager, a web page in the
// browser, starting trovix anew and ending the process. One form per platform,
// chosen at build time; tests install a recording fake with setPlatform().
class Platform {
public:
    virtual ~Platform() = default;

    // path is the file's full path ("/" separators) as trovix lists it.
    virtual void openFile(const std::string& path) = 0;
    // path is the folder's path as the list shows it.
    virtual void openFolder(const std::string& path) = 0;
    // Shows the file or folder at path (its full path, "/" separators)
    // selected in the file manager's window of the folder holding it; where
    // that cannot be done, opens the folder holding it.
    virtual void showInFolder(const std::string& path) = 0;
    virtual void openWebPage(const std::string& url) = 0;
    // Starts a new instance of trovix in the current directory without waiting
    // for it; false when it could not be started.
    virtual bool startSelf() = 0;
    virtual void exitProcess(int code) = 0;
};

#ifndef _WIN32
// The file:// address of a local path as trovix lists it, made absolute, with
// every byte kept: a byte that is not UTF-8 (a Latin-1 name) is
// percent-encoded as it is, so that the handler is given the very file.
//   localFileUrl("/cv/r\xE9sum\xE9 1.txt") == "file:///cv/r%E9sum%E9%201.txt"
// Not on Windows, where files go to cmd's start by their paths (wincmd.h).
[[nodiscard]] std::string localFileUrl(const std::string& path);
#endif

// The name of the local socket (a Unix domain socket, a named pipe on
// Windows) on which the trovix of the folder of files dataFolder listens, so
// that one window runs per folder: a hash of the folder's canonical path,
// for this user. On Linux and the BSDs a socket in $XDG_RUNTIME_DIR when
// that is set, else a name in the temporary folder with the user's id.
[[nodiscard]] std::string instanceServerName(const std::filesystem::path& dataFolder);

// Lets the trovix that runs take the keyboard focus when this process hands
// it a request: Windows gives the foreground only to the process the user
// acted on last, which this one is (AllowSetForegroundWindow). Nothing
// elsewhere.
void allowOtherToActivate();

// The platform in use: the built-in form unless a test installed another.
Platform& platform();
// Installs p (a test's fake) and returns the previous one; null restores the
// built-in form.
std::unique_ptr<Platform> setPlatform(std::unique_ptr<Platform> p);

}  // namespace trovix
