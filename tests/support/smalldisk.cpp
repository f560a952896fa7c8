/*
 * Mounts a tmpfs of limited size on a folder, so that writes there can run out of space, or
 * records why it could not. Only a successful mount sets mounted_, and without it fill() and the
 * destructor leave the folder alone.
 */
#include "smalldisk.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <system_error>
#include <vector>

#ifdef __linux__
#include <sys/mount.h>
#include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace trovix::test {

SmallDisk::SmallDisk(fs::path folder, std::size_t bytes) : folder_(std::move(folder)) {
    std::error_code ec;
    fs::create_directories(folder_, ec);
#ifdef __linux__
    if (::geteuid() != 0) {
        whyNot_ = "mounting a small tmpfs needs root";
        return;
    }
    const std::string options = "size=" + std::to_string(bytes) + ",mode=0755";
    if (::mount("tmpfs", folder_.c_str(), "tmpfs", 0, options.c_str()) != 0) {
        whyNot_ = std::string("cannot mount a small tmpfs here: ") + std::strerror(errno);
        return;
    }
    mounted_ = true;
#else
    (void)bytes;
    whyNot_ = "a small disk of its own is made with a Linux tmpfs";
#endif
}

SmallDisk::~SmallDisk() {
#ifdef __linux__
    // MNT_DETACH unhooks the mount at once, even while a file on it is still open.
    if (mounted_) ::umount2(folder_.c_str(), MNT_DETACH);
#endif
}

void SmallDisk::fill() {
    if (!mounted_) return;
#ifdef __linux__
    // Append mode lets a second fill() go on from where the first ended.
    std::FILE* file = std::fopen((folder_ / "filler").c_str(), "ab");
    if (file == nullptr) return;
    const std::vector<char> block(4096, 'f');
    // Each block is flushed, so that a full disk shows here and not later from stdio's buffer.
    while (std::fwrite(block.data(), 1, block.size(), file) == block.size() && std::fflush(file) == 0) {
    }
    // A last partial block may fit: byte by byte up to the end.
    while (std::fputc('f', file) != EOF && std::fflush(file) == 0) {
    }
    std::fclose(file);
#endif
}

void SmallDisk::empty() {
    std::error_code ec;
    fs::remove(folder_ / "filler", ec);
}

}  // namespace trovix::test
