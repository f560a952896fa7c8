#include "entryrows.h"

#include <algorithm>
#include <chrono>
#include <system_error>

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
    std::sort(rows.begin(), rows.end());
    return rows;
}

void ageFolders(const fs::path& root) {
    const auto old = fs::file_time_type::clock::from_sys(std::chrono::sys_seconds(std::chrono::seconds(1500000000)));
    std::vector<fs::path> folders{root};
    for (const auto& e : fs::recursive_directory_iterator(root))
        if (e.is_directory() && !e.is_symlink()) folders.push_back(e.path());
    for (const auto& f : folders) fs::last_write_time(f, old);
}

}  // namespace trovix::test
