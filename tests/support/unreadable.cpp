#include "unreadable.h"

#include <system_error>
#include <utility>

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace trovix::test {

namespace fs = std::filesystem;

#ifdef _WIN32

Unreadable::Unreadable(fs::path path) : path_(std::move(path)) {
    const HANDLE h = CreateFileW(path_.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                 FILE_ATTRIBUTE_NORMAL | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) return;
    handle_ = h;
    held_ = true;
}

Unreadable::~Unreadable() {
    if (held_) CloseHandle(static_cast<HANDLE>(handle_));
}

bool runningAsRoot() { return false; }

#else

Unreadable::Unreadable(fs::path path) : path_(std::move(path)) {
    std::error_code ec;
    previous_ = fs::status(path_, ec).permissions();  // unknown when there is no status
    if (ec) return;
    fs::permissions(path_, fs::perms::none, ec);
    held_ = !ec && ::access(path_.c_str(), R_OK) != 0;
}

Unreadable::~Unreadable() {
    std::error_code ec;
    if (previous_ != fs::perms::unknown) fs::permissions(path_, previous_, ec);
}

bool runningAsRoot() { return ::geteuid() == 0; }

#endif

}  // namespace trovix::test
