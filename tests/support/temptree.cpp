#include "temptree.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <memory>
#include <mutex>
#include <random>
#include <sstream>
#include <stdexcept>

#include "file_index/cache.h"
#include "util/console.h"
#include "util/fileio.h"

namespace fs = std::filesystem;

namespace trovix::test {
namespace {

// Points the folder of derived files (snapshots) somewhere of the test's own,
// never into the user's home.
void setCacheHome(const fs::path& folder) {
#ifdef _WIN32
    _putenv_s("LOCALAPPDATA", folder.string().c_str());
#else
    ::setenv("XDG_CACHE_HOME", folder.c_str(), 1);
#endif
}

// Tests that never make a TempTree get a cache folder of the process.
const struct ProcessCacheHome {
    ProcessCacheHome() {
        folder = fs::temp_directory_path() / ("trovix-test-cache-" + std::to_string(std::random_device{}()));
        setCacheHome(folder);
    }
    ~ProcessCacheHome() {
        std::error_code ec;
        fs::remove_all(folder, ec);
    }
    fs::path folder;
} processCacheHome;

}  // namespace

TempTree::TempTree() : previous_(fs::current_path()) {
    std::random_device rd;
    for (int attempt = 0; attempt < 100; ++attempt) {
        auto candidate = fs::temp_directory_path() / ("trovix-test-" + std::to_string(rd()));
        if (fs::create_directory(candidate)) {
            root_ = fs::canonical(candidate);
            fs::current_path(root_);
            // Beside the tree, not in it: a tab over the tree must not list it.
            cacheHome_ = root_;
            cacheHome_ += "-cache";
            setCacheHome(cacheHome_);
            return;
        }
    }
    throw std::runtime_error("cannot make a temporary folder");
}

TempTree::~TempTree() {
    // Snapshots still being written go to this tree's cache folder.
    Cache::get().waitForSnapshots();
    std::error_code ec;
    fs::remove_all(cacheHome_, ec);
    setCacheHome(processCacheHome.folder);
    fs::current_path(previous_, ec);
    // Give back rights that a test took away, so that everything can go.
    for (auto it = fs::recursive_directory_iterator(root_, fs::directory_options::skip_permission_denied, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        if (it->is_directory(ec) && !it->is_symlink(ec))
            fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
    }
    fs::permissions(root_, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(root_, ec);
}

std::string TempTree::path(std::string_view relative) const {
    std::string p = textOfPath(root_);
    std::replace(p.begin(), p.end(), '\\', '/');
    if (!relative.empty()) {
        p += '/';
        p += relative;
    }
    return p;
}

fs::path TempTree::file(std::string_view relative, std::string_view content) {
    fs::path p = root_ / pathFromText(relative);
    fs::create_directories(p.parent_path());
    std::ofstream out(p, std::ios::binary);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    out.close();
    if (!out) throw std::runtime_error("cannot write " + textOfPath(p));
    return p;
}

fs::path TempTree::datedFile(std::string_view relative, std::string_view day, std::string_view content) {
    std::tm noon{};
    if (std::sscanf(std::string(day).c_str(), "%d-%d-%d", &noon.tm_year, &noon.tm_mon, &noon.tm_mday) != 3)
        throw std::invalid_argument("not a yyyy-MM-dd day: " + std::string(day));
    noon.tm_year -= 1900;
    noon.tm_mon -= 1;
    noon.tm_hour = 12;
    noon.tm_isdst = -1;
    const std::time_t when = std::mktime(&noon);
    fs::path p = file(relative, content);
    fs::last_write_time(p, std::chrono::file_clock::from_sys(std::chrono::system_clock::from_time_t(when)));
    return p;
}

fs::path TempTree::folder(std::string_view relative) {
    fs::path p = root_ / pathFromText(relative);
    fs::create_directories(p);
    return p;
}

std::string TempTree::read(std::string_view relative) const {
    std::ifstream in(root_ / pathFromText(relative), std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

bool TempTree::exists(std::string_view relative) const { return fs::exists(root_ / pathFromText(relative)); }

std::set<std::string> filesIn(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) names.insert(textOfPath(e.path().filename()));
    return names;
}

struct ConsoleCapture::State {
    mutable std::mutex mutex;
    std::vector<std::string> lines;
    std::vector<ConsoleLevel> levels;  // of each line
    ConsoleSink previous;
};

ConsoleCapture::ConsoleCapture() : s_(new State) {
    State* s = s_;
    s_->previous = setConsoleSink([s](ConsoleLevel level, std::string_view line) {
        std::lock_guard lock(s->mutex);
        s->lines.emplace_back(line);
        s->levels.push_back(level);
    });
}

ConsoleCapture::~ConsoleCapture() {
    setConsoleSink(std::move(s_->previous));
    delete s_;
}

std::vector<std::string> ConsoleCapture::lines() const {
    std::lock_guard lock(s_->mutex);
    return s_->lines;
}

bool ConsoleCapture::contains(std::string_view part) const {
    std::lock_guard lock(s_->mutex);
    for (const auto& line : s_->lines)
        if (line.find(part) != std::string::npos) return true;
    return false;
}

bool ConsoleCapture::has(std::string_view line) const {
    std::lock_guard lock(s_->mutex);
    for (const auto& l : s_->lines)
        if (l == line) return true;
    return false;
}

std::vector<std::string> ConsoleCapture::warnings() const {
    std::lock_guard lock(s_->mutex);
    std::vector<std::string> out;
    for (std::size_t i = 0; i < s_->lines.size(); ++i)
        if (s_->levels[i] == ConsoleLevel::Warning) out.push_back(s_->lines[i]);
    return out;
}

bool ConsoleCapture::warned(std::string_view part) const {
    std::lock_guard lock(s_->mutex);
    for (std::size_t i = 0; i < s_->lines.size(); ++i)
        if (s_->levels[i] == ConsoleLevel::Warning && s_->lines[i].find(part) != std::string::npos) return true;
    return false;
}

void ConsoleCapture::clear() {
    std::lock_guard lock(s_->mutex);
    s_->lines.clear();
    s_->levels.clear();
}

}  // namespace trovix::test
