/*
 * Helpers for tests: two turn an entry list into owned values, either as sorted text rows or as
 * specs in list order, and the third sets back the modification times of a folder tree. That one
 * first gathers the folders, then passes each to a platform-specific setter, which throws on
 * failure and so leaves the remaining folders untouched.
 */
#include "entryrows.h"

#include <algorithm>
#include <chrono>
#include <system_error>

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#endif

namespace trovix::test {

namespace fs = std::filesystem;

std::vector<std::string> sortedRows(const EntryList& list) {
    std::vector<std::string> rows;
    rows.reserve(list.size());
    for (EntryList::Index i = 0; i < list.size(); ++i) {
        const EntryRef e = list[i];
        std::string row(e.path);
        row.append(" | ").append(e.filename).append(" | ").append(e.size).append(" | ").append(e.datetime);
        rows.push_back(std::move(row));
    }
    // Duplicates stay, so an entry listed twice still differs from one listed once.
    std::sort(rows.begin(), rows.end());
    return rows;
}

std::vector<FileSpec> specsOf(const EntryList& list) {
    std::vector<FileSpec> out;
    out.reserve(list.size());
    for (EntryList::Index i = 0; i < list.size(); ++i) out.push_back(list[i].toFileSpec());
    return out;
}

namespace {

constexpr std::int64_t kOldSeconds = 1500000000;

#ifdef _WIN32
// The C runtime opens no folder to set its time (that takes
// FILE_FLAG_BACKUP_SEMANTICS), so the time is set through a handle here.
void setFolderTime(const fs::path& folder) {
    const HANDLE handle =
        CreateFileW(folder.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    bool set = false;
    if (handle != INVALID_HANDLE_VALUE) {
        // 100-nanosecond ticks since 1601.
        const auto ticks = static_cast<std::uint64_t>(kOldSeconds + 11644473600LL) * 10000000ULL;
        // 1601 to 1970 is 11644473600 seconds, giving 13144473600 * 10000000 = 131444736000000000
        // ticks, too wide for one DWORD.
        FILETIME time;
        time.dwLowDateTime = static_cast<DWORD>(ticks);
        time.dwHighDateTime = static_cast<DWORD>(ticks >> 32);
        // The null arguments leave creation and access times unchanged.
        set = SetFileTime(handle, nullptr, nullptr, &time) != 0;
        CloseHandle(handle);
    }
    if (!set)
        throw fs::filesystem_error("cannot set the time of a folder", folder,
                                   std::error_code(static_cast<int>(GetLastError()), std::system_category()));
}
#else
void setFolderTime(const fs::path& folder) {
    fs::last_write_time(
        folder, fs::file_time_type::clock::from_sys(std::chrono::sys_seconds(std::chrono::seconds(kOldSeconds))));
}
#endif

}  // namespace

void ageFolders(const fs::path& root) {
    // The iterator does not yield root itself, so it goes in here.
    std::vector<fs::path> folders{root};
    // is_directory() follows links; without the symlink test a linked folder outside root could be
    // redated.
    for (const auto& e : fs::recursive_directory_iterator(root))
        if (e.is_directory() && !e.is_symlink()) folders.push_back(e.path());
    for (const auto& f : folders) setFolderTime(f);
}

}  // namespace trovix::test
