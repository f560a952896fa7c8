#pragma once

#include <filesystem>
#include <string>

namespace trovix::test {

// A small file system of its own at a folder, for as long as it lives: a
// tmpfs of the given size mounted there (Linux, as root), then filled up by
// fill(), so that a test sees what a full disk does. Where it cannot be had
// (not root, no mount here, another system) mounted() is false and
// whyNot() says why, for the test's skip.
class SmallDisk {
public:
    SmallDisk(std::filesystem::path folder, std::size_t bytes);
    ~SmallDisk();
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    [[nodiscard]] bool mounted() const { return mounted_; }
    [[nodiscard]] const std::string& whyNot() const { return whyNot_; }
    [[nodiscard]] const std::filesystem::path& folder() const { return folder_; }

    // Writes a file that takes the space left, until the disk refuses more.
    void fill();
    // Deletes what fill() wrote.
    void empty();

private:
    std::filesystem::path folder_;
    bool mounted_ = false;
    std::string whyNot_;
};

}  // namespace trovix::test
