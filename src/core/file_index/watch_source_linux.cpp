#include <sys/inotify.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <fstream>

#include "file_index/watch.h"

// Watching on Linux: inotify, one watch per folder.
namespace trovix {
namespace {

// A quarter of the user's inotify watches: other programs share them.
std::size_t processWatchLimit() {
    std::ifstream in("/proc/sys/fs/inotify/max_user_watches");
    std::size_t limit = 0;
    if (!(in >> limit) || limit == 0) limit = 8192;  // the kernel's old default
    return limit / 4;
}

// inotify: one watch per folder, events read from one descriptor.
class InotifySource final : public WatchSource {
public:
    explicit InotifySource(int fd) : fd_(fd) {}
    ~InotifySource() override { ::close(fd_); }  // ends every watch
    InotifySource(const InotifySource&) = delete;
    InotifySource& operator=(const InotifySource&) = delete;

    [[nodiscard]] Handle handle() const override { return fd_; }

    [[nodiscard]] std::int32_t add(const std::string& path) override {
        constexpr std::uint32_t kMask = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_MODIFY |
                                        IN_CLOSE_WRITE | IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR |
                                        IN_EXCL_UNLINK;
        return ::inotify_add_watch(fd_, path.c_str(), kMask);
    }

    void remove(std::int32_t watch) override { (void)::inotify_rm_watch(fd_, watch); }

    void read(std::vector<Event>& out) override {
        alignas(struct inotify_event) std::array<char, 64 * 1024> buffer;
        for (;;) {
            const ssize_t n = ::read(fd_, buffer.data(), buffer.size());
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return;  // EAGAIN: nothing more waits
            for (ssize_t at = 0; at < n;) {
                const auto* e = reinterpret_cast<const struct inotify_event*>(buffer.data() + at);
                at += static_cast<ssize_t>(sizeof(struct inotify_event) + e->len);
                // A watch that ended (its folder deleted, or removed by us): the
                // folder above reports the change itself.
                if ((e->mask & IN_IGNORED) != 0) continue;
                Event event;
                event.watch = e->wd;
                event.overflow = (e->mask & IN_Q_OVERFLOW) != 0;
                event.isFolder = (e->mask & IN_ISDIR) != 0;
                if (e->len > 0) event.name.assign(e->name, ::strnlen(e->name, e->len));
                out.push_back(std::move(event));
            }
        }
    }

    [[nodiscard]] bool unreported(const std::string& path) const override {
        struct statfs fs {};
        if (::statfs(path.c_str(), &fs) != 0) return false;
        // NFS, SMB and CIFS, FUSE, Coda, AFS, Ceph, 9P: the kernel sees only
        // the changes made through this machine.
        constexpr std::array<unsigned long, 9> kRemote = {0x6969,     0x517B,     0xFF534D42, 0xFE534D42, 0x65735546,
                                                          0x73757245, 0x5346414F, 0x00C36400, 0x01021997};
        const auto type = static_cast<unsigned long>(fs.f_type);
        for (const unsigned long magic : kRemote)
            if (type == magic) return true;
        return false;
    }

private:
    int fd_;
};

}  // namespace

WatchBudget& WatchBudget::process() {
    // Never destroyed: tabs may give watches back while the process ends.
    static WatchBudget* const budget = new WatchBudget(processWatchLimit());
    return *budget;
}

std::unique_ptr<WatchSource> WatchSource::make() {
    const int fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd < 0) return nullptr;
    return std::make_unique<InotifySource>(fd);
}

}  // namespace trovix
