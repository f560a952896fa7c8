#pragma once

#include <filesystem>

namespace trovix::test {

// Takes away the right to read a file, or to list a folder, for as long as it
// lives, and gives it back when it goes. POSIX: the permission bits are
// cleared (root reads all the same: held() is false then). Windows, where a
// file's rights are not bits of its own: the file or folder is held open
// without sharing, as a program that locks it would, so that every other open
// fails with a sharing violation ("Permission denied" in trovix's words), and
// the file cannot be replaced or deleted either.
class Unreadable {
public:
    explicit Unreadable(std::filesystem::path path);
    ~Unreadable();
    Unreadable(const Unreadable&) = delete;
    Unreadable& operator=(const Unreadable&) = delete;

    // Whether reading is refused now.
    [[nodiscard]] bool held() const { return held_; }

private:
    std::filesystem::path path_;
    bool held_ = false;
#ifdef _WIN32
    void* handle_ = nullptr;
#else
    std::filesystem::perms previous_ = std::filesystem::perms::unknown;
#endif
};

// Whether the tests run as root, who reads and writes whatever the rights say.
[[nodiscard]] bool runningAsRoot();

}  // namespace trovix::test
