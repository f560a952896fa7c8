#include "file_index/scan_reader.h"

#include <windows.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "file_index/scan_reader_native.h"
#include "util/fileio.h"
#include "util/win32.h"

// The folder reader of Windows: FindFirstFileExW, whose listing carries each
// entry's size, time and attributes.
namespace trovix::scan {
namespace {

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

IoStatus windowsFailure(std::string what, DWORD error) {
    return IoStatus::fromErrno(std::move(what), win32::errnoOf(error));
}

// Seconds since the epoch of a FILETIME (100-nanosecond steps since 1601),
// rounded down as st_mtime is: the same date text as on POSIX then comes from
// FileSpec::date2date, in local time for that very day (FileTimeToLocalFileTime
// would take today's daylight saving rule instead).
std::int64_t secondsOf(const FILETIME& t) {
    constexpr std::int64_t kTicksPerSecond = 10'000'000;
    constexpr std::int64_t kEpoch = 116'444'736'000'000'000;  // 1970-01-01 in FILETIME ticks
    const std::int64_t ticks =
        static_cast<std::int64_t>((static_cast<std::uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime) - kEpoch;
    return ticks >= 0 ? ticks / kTicksPerSecond : -((-ticks + kTicksPerSecond - 1) / kTicksPerSecond);
}

// Nanoseconds since the epoch of a FILETIME, as a folder's time is kept.
std::int64_t nanosecondsOf(const FILETIME& t) {
    constexpr std::int64_t kEpoch = 116'444'736'000'000'000;  // 1970-01-01 in FILETIME ticks
    const std::int64_t ticks =
        static_cast<std::int64_t>((static_cast<std::uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime) - kEpoch;
    return ticks * 100;
}

// A reparse point that leads elsewhere: a symbolic link or a junction. Other
// reparse points (cloud placeholders, deduplicated files) are the files and
// folders they look like.
bool isLink(DWORD attributes, DWORD reparseTag) {
    return (attributes & FILE_ATTRIBUTE_REPARSE_POINT) &&
           (reparseTag == IO_REPARSE_TAG_SYMLINK || reparseTag == IO_REPARSE_TAG_MOUNT_POINT);
}

void fillStatus(DWORD attributes, bool link, DWORD sizeHigh, DWORD sizeLow, const FILETIME& written, FileStatus& out) {
    out.isLink = link;
    out.isFolder = !link && (attributes & FILE_ATTRIBUTE_DIRECTORY);
    out.size = 0;
    out.mtime = 0;
    if (link) return;
    if (!out.isFolder) out.size = static_cast<std::int64_t>((static_cast<std::uint64_t>(sizeHigh) << 32) | sizeLow);
    out.mtime = secondsOf(written);
}

// The status of what path leads to, following links (and junctions).
bool followedStatus(const std::wstring& path, FileStatus& out) {
    const HANDLE file =
        CreateFileW(path.c_str(), 0, kShareAll, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    BY_HANDLE_FILE_INFORMATION info;
    const bool ok = GetFileInformationByHandle(file, &info);
    CloseHandle(file);
    if (ok) fillStatus(info.dwFileAttributes, false, info.nFileSizeHigh, info.nFileSizeLow, info.ftLastWriteTime, out);
    return ok;
}

// The listing entry of path itself (its attributes and reparse tag), without
// following it.
bool entryOf(std::wstring path, WIN32_FIND_DATAW& data) {
    while (path.size() > 1 && (path.back() == L'\\' || path.back() == L'/')) path.pop_back();
    const HANDLE find = FindFirstFileExW(path.c_str(), FindExInfoBasic, &data, FindExSearchNameMatch, nullptr, 0);
    if (find == INVALID_HANDLE_VALUE) return false;
    FindClose(find);
    return true;
}

// Lists a folder with FindFirstFileExW, a batch of entries per call
// (FIND_FIRST_EX_LARGE_FETCH) and without the short 8.3 names
// (FindExInfoBasic). Each entry comes with its attributes, size and
// modification time, so that a file needs no status call of its own; only a
// link that is followed asks the file system again.
class WindowsReader final : public FolderReader {
public:
    WindowsReader() = default;
    ~WindowsReader() override { close(); }
    WindowsReader(const WindowsReader&) = delete;
    WindowsReader& operator=(const WindowsReader&) = delete;

    IoStatus open(const std::string& path, bool followLink) override {
        close();
        path_ = path;
        folder_ = win32::apiPath(pathFromText(path));
        if (!followLink) {
            // A sub-folder is opened as the real folder it was listed as; one
            // that became a link or junction since is not listed, as on POSIX.
            const DWORD attributes = GetFileAttributesW(folder_.c_str());
            WIN32_FIND_DATAW self;
            if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) &&
                entryOf(folder_, self) && isLink(self.dwFileAttributes, self.dwReserved0))
                return IoStatus::failure("cannot open " + path, "it is a link");
        }
        std::wstring pattern = folder_;
        if (!pattern.empty() && pattern.back() != L'\\' && pattern.back() != L'/') pattern += L'\\';
        pattern += L'*';
        find_ = FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &data_, FindExSearchNameMatch, nullptr,
                                 FIND_FIRST_EX_LARGE_FETCH);
        if (find_ == INVALID_HANDLE_VALUE) {
            const DWORD error = GetLastError();
            // A drive's root has no "." entry: empty, it has no entry at all.
            if (error == ERROR_FILE_NOT_FOUND) return {};
            return windowsFailure("cannot open " + path, error);
        }
        waiting_ = true;  // data_ holds the first entry
        return {};
    }

    IoResult<bool> next(std::string_view& name, EntryType& type) override {
        current_ = false;
        for (;;) {
            if (find_ == INVALID_HANDLE_VALUE) return false;
            if (!waiting_ && !FindNextFileW(find_, &data_)) {
                const DWORD error = GetLastError();
                close();
                if (error == ERROR_NO_MORE_FILES) return false;
                return windowsFailure("cannot read " + path_, error);
            }
            waiting_ = false;
            const wchar_t* entry = data_.cFileName;
            if (entry[0] == L'.' && (entry[1] == 0 || (entry[1] == L'.' && entry[2] == 0))) continue;
            name_ = win32::narrow(entry);
            const bool link = isLink(data_.dwFileAttributes, data_.dwReserved0);
            type = link                                                  ? EntryType::Link
                   : (data_.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ? EntryType::Folder
                                                                         : EntryType::File;
            current_ = true;
            name = name_;
            return true;
        }
    }

    bool status(std::string_view name, bool follow, FileStatus& out) override {
        const bool here = current_ && name == name_;
        const bool link = here && isLink(data_.dwFileAttributes, data_.dwReserved0);
        if (here && !(link && follow)) {
            fillStatus(data_.dwFileAttributes, link, data_.nFileSizeHigh, data_.nFileSizeLow, data_.ftLastWriteTime,
                       out);
            return true;
        }
        std::wstring path = folder_;
        if (!path.empty() && path.back() != L'\\' && path.back() != L'/') path += L'\\';
        path += win32::widen(name);
        path = win32::apiPath(std::filesystem::path(std::move(path)));
        if (follow) return followedStatus(path, out);
        WIN32_FIND_DATAW data;
        if (!entryOf(path, data)) return false;
        fillStatus(data.dwFileAttributes, isLink(data.dwFileAttributes, data.dwReserved0), data.nFileSizeHigh,
                   data.nFileSizeLow, data.ftLastWriteTime, out);
        return true;
    }

    std::int64_t folderTime() override {
        WIN32_FILE_ATTRIBUTE_DATA data;
        if (folder_.empty() || !GetFileAttributesExW(folder_.c_str(), GetFileExInfoStandard, &data))
            return EntryList::kUnknownTime;
        return nanosecondsOf(data.ftLastWriteTime);
    }

    std::int64_t folderTimeAt(const std::string& path, bool followLink) override {
        const std::wstring folder = win32::apiPath(pathFromText(path));
        WIN32_FILE_ATTRIBUTE_DATA data;
        if (!GetFileAttributesExW(folder.c_str(), GetFileExInfoStandard, &data) ||
            !(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
            return EntryList::kUnknownTime;
        // A reparse point is told apart only when it matters: a sub-folder
        // that became a link or junction is no folder of the list.
        if (!followLink && (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
            WIN32_FIND_DATAW self;
            if (!entryOf(folder, self) || isLink(self.dwFileAttributes, self.dwReserved0))
                return EntryList::kUnknownTime;
        }
        return nanosecondsOf(data.ftLastWriteTime);
    }

private:
    void close() {
        if (find_ != INVALID_HANDLE_VALUE) FindClose(find_);
        find_ = INVALID_HANDLE_VALUE;
        waiting_ = false;
    }

    std::string path_;
    std::wstring folder_;  // as the wide calls take it
    HANDLE find_ = INVALID_HANDLE_VALUE;
    WIN32_FIND_DATAW data_{};
    bool waiting_ = false;  // data_ holds an entry that next() has not handed out yet
    bool current_ = false;  // data_ is the entry next() handed out last
    std::string name_;
};

}  // namespace

namespace native {

std::unique_ptr<FolderReader> makeReader() { return std::make_unique<WindowsReader>(); }

bool isFolder(const std::string& path) {
    if (path.empty()) return false;
    const std::wstring name = win32::apiPath(pathFromText(path));
    const DWORD attributes = GetFileAttributesW(name.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return false;
    if (!(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) return attributes & FILE_ATTRIBUTE_DIRECTORY;
    FileStatus status;  // a link or junction: what it leads to
    return followedStatus(name, status) && status.isFolder;
}

}  // namespace native
}  // namespace trovix::scan
