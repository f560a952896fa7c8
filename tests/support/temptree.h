#pragma once

#include <filesystem>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace trovix::test {

// A temporary folder that the test changes into and that is removed, with
// everything in it, when the fixture goes. Builds small trees of files. It
// also has a cache folder of its own for snapshots (XDG_CACHE_HOME, or
// LOCALAPPDATA on Windows), beside the tree.
class TempTree {
public:
    TempTree();
    ~TempTree();
    TempTree(const TempTree&) = delete;
    TempTree& operator=(const TempTree&) = delete;

    [[nodiscard]] const std::filesystem::path& root() const { return root_; }
    [[nodiscard]] const std::filesystem::path& cacheHome() const { return cacheHome_; }
    // root / relative as a string with "/" separators.
    [[nodiscard]] std::string path(std::string_view relative = {}) const;

    // Writes a file (making its folders) and returns its full path; throws
    // when it cannot be written.
    std::filesystem::path file(std::string_view relative, std::string_view content = {});
    // The same, then dated at noon (local time) of day, "yyyy-MM-dd", so that
    // the scanner lists it with that date whatever the time zone.
    std::filesystem::path datedFile(std::string_view relative, std::string_view day, std::string_view content = "x");
    std::filesystem::path folder(std::string_view relative);
    [[nodiscard]] std::string read(std::string_view relative) const;
    [[nodiscard]] bool exists(std::string_view relative) const;

private:
    std::filesystem::path root_;
    std::filesystem::path cacheHome_;
    std::filesystem::path previous_;
};

// The names of the files and folders in folder itself, in UTF-8.
[[nodiscard]] std::set<std::string> filesIn(const std::filesystem::path& folder);

// Collects the console lines written while it lives, from any thread.
class ConsoleCapture {
public:
    ConsoleCapture();
    ~ConsoleCapture();
    ConsoleCapture(const ConsoleCapture&) = delete;
    ConsoleCapture& operator=(const ConsoleCapture&) = delete;

    [[nodiscard]] std::vector<std::string> lines() const;
    // Whether a line contains part.
    [[nodiscard]] bool contains(std::string_view part) const;
    // Whether a line is line, exactly.
    [[nodiscard]] bool has(std::string_view line) const;
    // The lines of level Warning, in order.
    [[nodiscard]] std::vector<std::string> warnings() const;
    // Whether a line of level Warning contains part.
    [[nodiscard]] bool warned(std::string_view part) const;
    void clear();

private:
    struct State;
    State* s_;
};

}  // namespace trovix::test
