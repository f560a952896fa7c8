#include "util/mappedfile.h"

#include <io.h>
#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <limits>
#include <new>
#include <string>

#include "util/fileio.h"

namespace fs = std::filesystem;

namespace trovix {

namespace {

// What the bytes read on Windows are aligned to: a page, as a mapping's are.
constexpr std::size_t kReadAlignment = 4096;

// 100-nanosecond ticks since 1601 to seconds and nanoseconds since 1970.
void splitTicks(std::int64_t ticksSince1601, std::int64_t& seconds, std::int64_t& nanoseconds) {
    const std::int64_t ticks = ticksSince1601 - 116444736000000000LL;
    seconds = ticks / 10000000;
    std::int64_t rest = ticks % 10000000;
    if (rest < 0) {
        rest += 10000000;
        --seconds;
    }
    nanoseconds = rest * 100;
}

bool identityOfHandle(HANDLE file, FileIdentity& out) {
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(file, &info)) return false;
    if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return false;
    out.size = (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    const FILETIME& t = info.ftLastWriteTime;
    splitTicks(static_cast<std::int64_t>((static_cast<std::uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime),
               out.mtimeSeconds, out.mtimeNanoseconds);
    // The change time, which the system keeps and SetFileTime cannot put
    // back along with the last write time.
    FILE_BASIC_INFO basic;
    if (GetFileInformationByHandleEx(file, FileBasicInfo, &basic, sizeof basic))
        splitTicks(basic.ChangeTime.QuadPart, out.ctimeSeconds, out.ctimeNanoseconds);
    out.device = info.dwVolumeSerialNumber;
    out.inode = (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    return true;
}

// Others may read, replace or delete the file meanwhile. Without
// followLinks a link (a reparse point) is opened itself, not what it leads to.
HANDLE openForReading(const fs::path& path, bool followLinks = true) {
    return CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                       OPEN_EXISTING, followLinks ? FILE_ATTRIBUTE_NORMAL : FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
}

}  // namespace

std::optional<FileIdentity> fileIdentity(const fs::path& path) {
    HANDLE file = openForReading(path);
    if (file == INVALID_HANDLE_VALUE) return std::nullopt;
    FileIdentity id;
    const bool ok = GetFileType(file) == FILE_TYPE_DISK && identityOfHandle(file, id);
    CloseHandle(file);
    if (!ok) return std::nullopt;
    return id;
}

std::optional<FileIdentity> fileIdentity(std::FILE* file) {
    if (file == nullptr) return std::nullopt;
    const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file)));
    FileIdentity id;
    if (handle == INVALID_HANDLE_VALUE || !identityOfHandle(handle, id)) return std::nullopt;
    return id;
}

bool MappedFile::isPrivate() const { return data_ != nullptr; }

MappedFile::~MappedFile() {
    if (data_ != nullptr) ::operator delete (const_cast<char*>(data_), std::align_val_t{kReadAlignment});
}

// Windows neither deletes nor replaces a file while a view of it is mapped,
// and the window keeps its list for the whole session: a mapping would stop
// every later rewrite of the file, by this process or another. So the file is
// read whole into memory of its own, and no handle stays open once read.
// The user's own folder (%LOCALAPPDATA%) keeps others out: ownFileOnly asks
// nothing more here.
IoStatus MappedFile::open(const fs::path& path, MapOptions options) {
    const std::string what = "cannot map " + textOfPath(path);
    HANDLE file = openForReading(path, options.followLinks);
    if (file == INVALID_HANDLE_VALUE) return IoStatus::failure(what, "it cannot be opened");
    if (!options.followLinks) {
        FILE_ATTRIBUTE_TAG_INFO tag{};
        if (GetFileInformationByHandleEx(file, FileAttributeTagInfo, &tag, sizeof tag) &&
            (tag.FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
            CloseHandle(file);
            return IoStatus::failure(what, "it is a symbolic link");
        }
    }
    if (GetFileType(file) != FILE_TYPE_DISK || !identityOfHandle(file, identity_)) {
        CloseHandle(file);
        return IoStatus::failure(what, "it is not a regular file");
    }
    if (identity_.size > 0) {
        if (identity_.size > std::numeric_limits<std::size_t>::max() / 2) {
            CloseHandle(file);
            return IoStatus::failure(what, "it is too large");
        }
        const auto size = static_cast<std::size_t>(identity_.size);
        char* data = static_cast<char*>(::operator new (size, std::align_val_t{kReadAlignment}, std::nothrow));
        if (data == nullptr) {
            CloseHandle(file);
            return IoStatus::failure(what, "there is not enough memory");
        }
        std::size_t done = 0;
        while (done < size) {
            const DWORD want = static_cast<DWORD>(std::min<std::size_t>(size - done, 1u << 30));
            DWORD got = 0;
            if (!ReadFile(file, data + done, want, &got, nullptr) || got == 0) break;
            done += got;
        }
        if (done < size) {
            ::operator delete (data, std::align_val_t{kReadAlignment});
            CloseHandle(file);
            return IoStatus::failure(what, "it could not be read whole");
        }
        data_ = data;
        size_ = size;
    }
    CloseHandle(file);
    return {};
}

}  // namespace trovix
