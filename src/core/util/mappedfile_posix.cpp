#include "util/mappedfile.h"

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <string>

#include "util/fileio.h"

namespace fs = std::filesystem;

namespace trovix {

namespace {

FileIdentity identityOfStat(const struct stat& st) {
    FileIdentity id;
    id.size = static_cast<std::uint64_t>(st.st_size);
#ifdef __APPLE__
    id.mtimeSeconds = st.st_mtimespec.tv_sec;
    id.mtimeNanoseconds = st.st_mtimespec.tv_nsec;
    id.ctimeSeconds = st.st_ctimespec.tv_sec;
    id.ctimeNanoseconds = st.st_ctimespec.tv_nsec;
#else
    id.mtimeSeconds = st.st_mtim.tv_sec;
    id.mtimeNanoseconds = st.st_mtim.tv_nsec;
    id.ctimeSeconds = st.st_ctim.tv_sec;
    id.ctimeNanoseconds = st.st_ctim.tv_nsec;
#endif
    id.device = static_cast<std::uint64_t>(st.st_dev);
    id.inode = static_cast<std::uint64_t>(st.st_ino);
    return id;
}

#if defined(__linux__) && defined(F_SETLEASE) && defined(MREMAP_FIXED)
#define TROVIX_LEASED_MAPPINGS 1

// The leased mappings of the process, each in a slot that the signal handler
// reads without a lock. A slot's state passes from Free to Held through Busy
// (being filled); the handler takes a Held slot as Busy while it copies, then
// leaves it Copied; its owner takes a Held or Copied slot as Busy to end it.
// Whoever finds a slot Busy waits: the holder never waits on anything.
enum SlotState : int { kFree, kBusy, kHeld, kCopied };

struct Slot {
    std::atomic<int> state{kFree};
    const char* data = nullptr;  // written while Busy, read once Held
    std::size_t size = 0;
    int fd = -1;
    int folder = -1;  // the file's folder, where a copy goes
};

constexpr std::size_t kSlots = 256;
std::array<Slot, kSlots> slots;

// The signal the system sends when another process opens a leased file for
// writing or truncates it: a real-time one, queued and with the descriptor.
int leaseSignal() { return SIGRTMAX - 2; }

// Writes the slot's bytes into a new file of no name beside the mapped one
// (O_TMPFILE: no other process can open it) and maps that in place of the
// mapping, at the same address; its pages are file pages like the mapped
// file's, not the process's own memory. False when the folder takes no such
// file or the disk no more bytes.
bool copyToUnnamedFile(Slot& slot) {
#ifdef O_TMPFILE
    if (slot.folder < 0) return false;
    const int copy = ::openat(slot.folder, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (copy < 0) return false;
    std::size_t done = 0;
    while (done < slot.size) {
        const ssize_t put = ::write(copy, slot.data + done, slot.size - done);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) break;
        done += static_cast<std::size_t>(put);
    }
    const bool placed = done == slot.size && ::mmap(const_cast<char*>(slot.data), slot.size, PROT_READ,
                                                    MAP_SHARED | MAP_FIXED, copy, 0) != MAP_FAILED;
    ::close(copy);  // the mapping keeps the file
    return placed;
#else
    (void)slot;
    return false;
#endif
}

// The same in memory of the process's own, where no such file can be had.
bool copyToMemory(Slot& slot) {
    void* copy = ::mmap(nullptr, slot.size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (copy == MAP_FAILED) return false;
    std::memcpy(copy, slot.data, slot.size);
    ::mprotect(copy, slot.size, PROT_READ);
    if (::mremap(copy, slot.size, slot.size, MREMAP_MAYMOVE | MREMAP_FIXED, const_cast<char*>(slot.data)) ==
        MAP_FAILED) {
        ::munmap(copy, slot.size);
        return false;
    }
    return true;
}

// Puts a copy of the slot's bytes in place of its mapping, at the same
// address, so that every reader goes on reading the same bytes, and gives up
// the lease, so that the writer held back by the system may go on. Only
// system calls and memcpy: it runs in the signal handler.
bool copyOut(Slot& slot) {
    if (!copyToUnnamedFile(slot) && !copyToMemory(slot)) return false;
    ::fcntl(slot.fd, F_SETLEASE, F_UNLCK);
    return true;
}

// Copies out the slot if its lease is being broken (the system says so of
// it until it is given up). Without memory for the copy the lease stays, and
// the system ends it when its time runs out (/proc/sys/fs/lease-break-time).
void copyIfBroken(Slot& slot, int signalledFd) {
    int held = kHeld;
    if (!slot.state.compare_exchange_strong(held, kBusy, std::memory_order_acquire)) return;
    const bool breaking = slot.fd == signalledFd || ::fcntl(slot.fd, F_GETLEASE) != F_RDLCK;
    slot.state.store(breaking && copyOut(slot) ? kCopied : kHeld, std::memory_order_release);
}

// Another process wants to write a leased file.
void onLeaseBreak(int, siginfo_t* info, void*) {
    const int savedErrno = errno;
    for (Slot& slot : slots) copyIfBroken(slot, info->si_fd);
    errno = savedErrno;
}

bool handlerInstalled() {
    static const bool installed = [] {
        struct sigaction action {};
        action.sa_sigaction = onLeaseBreak;
        action.sa_flags = SA_SIGINFO | SA_RESTART;
        sigemptyset(&action.sa_mask);
        return ::sigaction(leaseSignal(), &action, nullptr) == 0;
    }();
    return installed;
}

// A slot for the mapping of fd at data, guarded by a read lease on fd; -1
// when no lease can be had here (the file system, the file's owner, the file
// open for writing elsewhere) or every slot is taken.
int leaseAndGuard(int fd, int folder, const char* data, std::size_t size) {
    if (!handlerInstalled()) return -1;
    for (std::size_t k = 0; k < kSlots; ++k) {
        Slot& slot = slots[k];
        int free = kFree;
        if (!slot.state.compare_exchange_strong(free, kBusy, std::memory_order_acquire)) continue;
        slot.data = data;
        slot.size = size;
        slot.fd = fd;
        slot.folder = folder;
        if (::fcntl(fd, F_SETSIG, leaseSignal()) != 0 || ::fcntl(fd, F_SETLEASE, F_RDLCK) != 0) {
            slot.fd = -1;
            slot.folder = -1;
            slot.state.store(kFree, std::memory_order_release);
            return -1;
        }
        slot.state.store(kHeld, std::memory_order_release);
        // A break signalled before the slot was Held found it Busy.
        copyIfBroken(slot, -1);
        return static_cast<int>(k);
    }
    return -1;
}

// Ends the slot: waits while the handler copies, then unmaps and closes.
void release(int k) {
    Slot& slot = slots[static_cast<std::size_t>(k)];
    for (;;) {
        int state = slot.state.load(std::memory_order_acquire);
        if (state != kBusy && slot.state.compare_exchange_weak(state, kBusy, std::memory_order_acquire)) break;
        sched_yield();
    }
    ::munmap(const_cast<char*>(slot.data), slot.size);
    ::close(slot.fd);
    if (slot.folder >= 0) ::close(slot.folder);
    slot.data = nullptr;
    slot.fd = -1;
    slot.folder = -1;
    slot.state.store(kFree, std::memory_order_release);
}

#endif

// Reads the size bytes of fd into memory of the process's own (whole pages,
// as a mapping's), which no change of the file can reach; nullptr with errno
// set, EIO when the file ended early.
char* readPrivately(int fd, std::size_t size) {
    void* p = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) return nullptr;
    char* data = static_cast<char*>(p);
    std::size_t done = 0;
    while (done < size) {
        const ssize_t got = ::pread(fd, data + done, size - done, static_cast<off_t>(done));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) {
            const int error = got < 0 ? errno : EIO;
            ::munmap(p, size);
            errno = error;
            return nullptr;
        }
        done += static_cast<std::size_t>(got);
    }
    ::mprotect(p, size, PROT_READ);
    return data;
}

}  // namespace

std::optional<FileIdentity> fileIdentity(const fs::path& path) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    return identityOfStat(st);
}

std::optional<FileIdentity> fileIdentity(std::FILE* file) {
    struct stat st;
    if (file == nullptr || ::fstat(fileno(file), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    return identityOfStat(st);
}

MappedFile::~MappedFile() {
#ifdef TROVIX_LEASED_MAPPINGS
    if (guard_ >= 0) {
        release(guard_);
        return;
    }
#endif
    if (data_ != nullptr) ::munmap(const_cast<char*>(data_), size_);
}

bool MappedFile::isPrivate() const {
#ifdef TROVIX_LEASED_MAPPINGS
    if (guard_ >= 0) return slots[static_cast<std::size_t>(guard_)].state.load() == kCopied;
#endif
    return data_ != nullptr;
}

IoStatus MappedFile::open(const fs::path& path, MapOptions options) {
    const std::string what = "cannot map " + textOfPath(path);
    struct stat st;
    // A FIFO put in the file's place must not hang the open.
    IoResult<int> opened = openRegularFile(path, what, st, options.followLinks);
    if (!opened.ok()) return opened.status();
    const int fd = opened.value();
    if (options.ownFileOnly && st.st_uid != ::geteuid()) {
        ::close(fd);
        return IoStatus::failure(what, "it belongs to another user");
    }
    identity_ = identityOfStat(st);
    if (st.st_size <= 0) {
        ::close(fd);
        return {};
    }
    const auto size = static_cast<std::size_t>(st.st_size);
#ifdef TROVIX_LEASED_MAPPINGS
    // Pages are mapped as they are first read: a search reads only the
    // parts of the file it needs.
    void* p = ::mmap(nullptr, size, PROT_READ, MAP_SHARED, fd, 0);
    if (p != MAP_FAILED) {
        fs::path parent = path.parent_path();
        if (parent.empty()) parent = ".";
        const int folder = ::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        guard_ = leaseAndGuard(fd, folder, static_cast<const char*>(p), size);
        if (guard_ < 0 && folder >= 0) ::close(folder);
        if (guard_ >= 0) {
            // The file stays open: the lease lasts as long as the descriptor.
            data_ = static_cast<const char*>(p);
            size_ = size;
            return {};
        }
        ::munmap(p, size);
    }
#endif
    char* data = readPrivately(fd, size);
    const int error = errno;
    ::close(fd);
    if (data == nullptr) return IoStatus::fromErrno(what, error);
    data_ = data;
    size_ = size;
    return {};
}

}  // namespace trovix
