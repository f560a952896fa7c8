#include "file_index/scan_reader.h"

#include <chrono>
#include <filesystem>
#include <memory>
#include <string_view>
#include <system_error>

#include "file_index/scan_reader_native.h"
#include "util/fileio.h"

// The std::filesystem reader, and the choice between it and the platform's
// own (scan_reader_posix.cpp, scan_reader_windows.cpp).
namespace trovix::scan {
namespace {

namespace fs = std::filesystem;

std::int64_t toSeconds(fs::file_time_type t) {
    const auto sys = std::chrono::file_clock::to_sys(t);
    return std::chrono::floor<std::chrono::seconds>(sys).time_since_epoch().count();
}

class FilesystemReader final : public FolderReader {
public:
    IoStatus open(const std::string& path, bool /*followLink*/) override {
        // A sub-folder is only opened when the listing showed it as a real
        // folder, so following a link here matters only if the folder was
        // swapped for a link in between.
        std::error_code ec;
        dir_ = pathFromText(path);
        path_ = path;
        started_ = false;
        it_ = fs::directory_iterator(dir_, ec);
        if (ec) {
            it_ = fs::directory_iterator();
            return IoStatus::failure("cannot open " + path, ec.message());
        }
        return {};
    }

    IoResult<bool> next(std::string_view& name, EntryType& type) override {
        // The iterator stays on the entry last handed out, so that status()
        // can use what the listing already knows of it (on Windows its size
        // and time come with the listing).
        std::error_code ec;
        if (started_ && it_ != fs::directory_iterator()) {
            it_.increment(ec);
            if (ec) {
                it_ = fs::directory_iterator();
                return IoStatus::failure("cannot read " + path_, ec.message());
            }
        }
        started_ = true;
        if (it_ == fs::directory_iterator()) return false;
        const fs::directory_entry& entry = *it_;
        name_ = lastPart(entry.path());
        // is_symlink and is_directory answer from the type the listing gave,
        // where it gave one, without a status call.
        const bool link = entry.is_symlink(ec);
        const bool folder = !ec && !link && entry.is_directory(ec);
        type = ec ? EntryType::Unknown : link ? EntryType::Link : folder ? EntryType::Folder : EntryType::File;
        name = name_;
        return true;
    }

    std::int64_t folderTime() override {
        std::error_code ec;
        const auto t = fs::last_write_time(dir_, ec);
        if (ec) return EntryList::kUnknownTime;
        const auto sys = std::chrono::file_clock::to_sys(t);
        return std::chrono::duration_cast<std::chrono::nanoseconds>(sys.time_since_epoch()).count();
    }

    std::int64_t folderTimeAt(const std::string& path, bool followLink) override {
        std::error_code ec;
        const fs::path folder = pathFromText(path);
        const auto st = followLink ? fs::status(folder, ec) : fs::symlink_status(folder, ec);
        if (ec || !fs::is_directory(st)) return EntryList::kUnknownTime;
        const auto t = fs::last_write_time(folder, ec);
        if (ec) return EntryList::kUnknownTime;
        const auto sys = std::chrono::file_clock::to_sys(t);
        return std::chrono::duration_cast<std::chrono::nanoseconds>(sys.time_since_epoch()).count();
    }

    bool status(std::string_view name, bool follow, FileStatus& out) override {
        if (it_ != fs::directory_iterator() && name == name_) return statusOf(*it_, follow, out);
        std::error_code ec;
        const fs::directory_entry entry(dir_ / pathFromText(name), ec);
        return !ec && statusOf(entry, follow, out);
    }

private:
    static bool statusOf(const fs::directory_entry& entry, bool follow, FileStatus& out) {
        std::error_code ec;
        const auto st = follow ? entry.status(ec) : entry.symlink_status(ec);
        if (ec || !fs::exists(st)) return false;
        out.isLink = fs::is_symlink(st);
        out.isFolder = fs::is_directory(st);
        out.size = 0;
        out.mtime = 0;
        if (out.isLink) return true;
        if (fs::is_regular_file(st)) {
            const auto size = entry.file_size(ec);
            if (ec) return false;
            out.size = static_cast<std::int64_t>(size);
        }
        const auto t = entry.last_write_time(ec);
        if (ec) return false;
        out.mtime = toSeconds(t);
        return true;
    }

    // The name of a listed entry: its path after the last separator,
    // without making a new path object for it.
    static std::string lastPart(const fs::path& p) {
        const auto& native = p.native();
#ifdef _WIN32
        const auto cut = native.find_last_of(L"\\/");
        return textOfPath(fs::path(native.substr(cut == native.npos ? 0 : cut + 1)));
#else
        const auto cut = native.rfind('/');
        return native.substr(cut == native.npos ? 0 : cut + 1);
#endif
    }

    fs::path dir_;
    std::string path_;
    fs::directory_iterator it_;
    bool started_ = false;
    std::string name_;
};

}  // namespace

// Every system trovix builds on has a reader of its own (CMake builds one).
bool FolderReader::hasNative() { return true; }

std::unique_ptr<FolderReader> FolderReader::make(Kind kind) {
    if (kind == Kind::Native) return native::makeReader();
    return std::make_unique<FilesystemReader>();
}

std::unique_ptr<FolderReader> FolderReader::make() { return make(Kind::Native); }

bool isFolder(const std::string& path, FolderReader::Kind kind) {
    if (kind == FolderReader::Kind::Native) return native::isFolder(path);
    std::error_code ec;
    return fs::is_directory(pathFromText(path), ec);
}

}  // namespace trovix::scan
