#pragma once

#include <cstddef>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

namespace trovix::test {

// A chain of folders, one in the other, that may run deeper than the longest
// path the system takes in one call (PATH_MAX): made and removed relative to
// open folders, as a scan must list it. Every filesEvery-th folder holds a
// file "f<level>.txt" of three bytes dated `date`; with sides, each folder of
// the chain holds an empty folder "side" too, which keeps the folder above
// waiting while the chain below is walked. Removed, level by level, when it
// goes. Throws when it cannot be made.
class DeepChain {
public:
    DeepChain(const std::filesystem::path& top, std::string name, int levels, int filesEvery, bool sides,
              std::time_t date);
    ~DeepChain();
    DeepChain(const DeepChain&) = delete;
    DeepChain& operator=(const DeepChain&) = delete;

    struct File {
        std::string folder;  // the whole path of its folder, "/" separators
        std::string name;
    };
    [[nodiscard]] const std::vector<File>& files() const { return files_; }
    // The length of the deepest folder's path.
    [[nodiscard]] std::size_t depth() const { return depth_; }

private:
    std::filesystem::path top_;
    std::string name_;
    std::vector<File> files_;
    std::size_t depth_ = 0;
};

}  // namespace trovix::test
