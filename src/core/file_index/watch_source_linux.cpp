#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <string_view>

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

// The mounts of /proc/self/mountinfo, each as its mount id and its mount
// point ("36 /mnt/data"), sorted; the point's escapes (\040 for a space)
// undone. Empty when the file cannot be read.
std::vector<std::string> readMountTable(int fd) {
    std::string text;
    std::array<char, 16 * 1024> buffer;
    if (::lseek(fd, 0, SEEK_SET) < 0) return {};
    for (;;) {
        const ssize_t n = ::read(fd, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        text.append(buffer.data(), static_cast<std::size_t>(n));
    }
    std::vector<std::string> mounts;
    std::string_view rest = text;
    while (!rest.empty()) {
        const std::size_t end = rest.find('\n');
        std::string_view line = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        // Fields: mount id, parent id, device, root, mount point, ...
        std::array<std::string_view, 5> field;
        std::size_t taken = 0;
        while (taken < field.size() && !line.empty()) {
            const std::size_t space = line.find(' ');
            field[taken++] = line.substr(0, space);
            line = space == std::string_view::npos ? std::string_view() : line.substr(space + 1);
        }
        if (taken < field.size()) continue;
        std::string entry(field[0]);
        entry.push_back(' ');
        const std::string_view point = field[4];
        const auto octal = [&](std::size_t k) { return point[k] >= '0' && point[k] <= '7'; };
        for (std::size_t i = 0; i < point.size(); ++i) {
            if (point[i] == '\\' && i + 3 < point.size() && octal(i + 1) && octal(i + 2) && octal(i + 3)) {
                entry.push_back(
                    static_cast<char>((point[i + 1] - '0') * 64 + (point[i + 2] - '0') * 8 + (point[i + 3] - '0')));
                i += 3;
                continue;
            }
            entry.push_back(point[i]);
        }
        mounts.push_back(std::move(entry));
    }
    std::sort(mounts.begin(), mounts.end());
    return mounts;
}

// inotify: one watch per folder, events read from one descriptor; the mount
// table's changes from /proc/self/mountinfo, whose descriptor polls as
// priority data when the table changed.
class InotifySource final : public WatchSource {
public:
    explicit InotifySource(int fd) : fd_(fd), mountFd_(::open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC)) {
        if (mountFd_ >= 0) mounts_ = readMountTable(mountFd_);
    }
    ~InotifySource() override {
        ::close(fd_);  // ends every watch
        if (mountFd_ >= 0) ::close(mountFd_);
    }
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
                event.self = (e->mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT)) != 0;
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

    [[nodiscard]] bool watchesOneFolder() const override { return true; }

    [[nodiscard]] Handle mountHandle() const override { return mountFd_; }

    void readMounts(std::vector<std::string>& changed) override {
        if (mountFd_ < 0) return;
        std::vector<std::string> now = readMountTable(mountFd_);
        std::vector<std::string> differ;
        std::set_symmetric_difference(mounts_.begin(), mounts_.end(), now.begin(), now.end(),
                                      std::back_inserter(differ));
        for (const std::string& mount : differ) changed.push_back(mount.substr(mount.find(' ') + 1));
        mounts_ = std::move(now);
    }

private:
    int fd_;
    int mountFd_;
    std::vector<std::string> mounts_;  // as readMountTable gives them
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
