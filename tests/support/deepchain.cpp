/*
 * Builds a chain of nested folders while holding just the current one open, so no call is handed
 * the chain's full path. The constructor works downwards and records the files and the final path
 * length as it goes. The destructor finds the folders again by the same fixed names.
 */
#include "deepchain.h"

// Folders made and removed relative to open folders (openat, mkdirat): POSIX.
#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <system_error>
#include <utility>

namespace trovix::test {
namespace {

// Reads errno, so call it right after the failed call.
[[noreturn]] void fail(const std::string& what) {
    throw std::system_error(errno, std::generic_category(), "cannot make the deep chain: " + what);
}

}  // namespace

DeepChain::DeepChain(const std::filesystem::path& top, std::string name, int levels, int filesEvery, bool sides,
                     std::time_t date)
    : top_(top), name_(std::move(name)) {
    int fd = ::open(top.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) fail(top.string());
    std::string path = top.string();
    // Access and modification time, in that order.
    const struct timespec times[2] = {{date, 0}, {date, 0}};
    for (int level = 1; level <= levels; ++level) {
        if (::mkdirat(fd, name_.c_str(), 0755) != 0) fail("level " + std::to_string(level));
        const int next = ::openat(fd, name_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ::close(fd);
        fd = next;
        if (fd < 0) fail("level " + std::to_string(level));
        path += "/" + name_;
        if (sides && ::mkdirat(fd, "side", 0755) != 0) fail("side " + std::to_string(level));
        // filesEvery must not be zero. With 3, levels 3, 6 and 9 get files.
        if (level % filesEvery != 0) continue;
        const std::string file = "f" + std::to_string(level) + ".txt";
        const int f = ::openat(fd, file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        // The time is set after the write, which would itself move the modification time.
        const bool made = f >= 0 && ::write(f, "abc", 3) == 3 && ::futimens(f, times) == 0;
        if (f >= 0) ::close(f);
        if (!made) fail(file);
        files_.push_back({path, file});
    }
    ::close(fd);
    // With top "/tmp/x", name "d" and 3 levels this is 6 + 3 * 2 = 12.
    depth_ = path.size();
}

// Level by level from the top: the rest of the chain moves up a level each
// time, so that no path grows long.
DeepChain::~DeepChain() {
    const int top = ::open(top_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (top < 0) return;
    for (int level = 1;; ++level) {
        const int d = ::openat(top, name_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (d < 0) break;
        ::unlinkat(d, ("f" + std::to_string(level) + ".txt").c_str(), 0);
        ::unlinkat(d, "side", AT_REMOVEDIR);
        // Moving the next folder out to "up" leaves this one empty, so it can be removed. At the
        // deepest level there is nothing to move, which ends the loop.
        const bool more = ::renameat(d, name_.c_str(), top, "up") == 0;
        ::close(d);
        ::unlinkat(top, name_.c_str(), AT_REMOVEDIR);
        if (!more || ::renameat(top, "up", top, name_.c_str()) != 0) break;
    }
    ::close(top);
}

}  // namespace trovix::test

#endif  // _WIN32
