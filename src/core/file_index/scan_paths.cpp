/*
 * Pure text functions on paths that never touch the disk; all but slashForm look for "/" alone, so
 * backslash separators must go through slashForm first.
 */
#include "file_index/scan_paths.h"

namespace trovix::scan {

std::string slashForm(std::string_view path, bool backslashIsSeparator) {
    std::string out(path);
    if (backslashIsSeparator)
        for (char& c : out)
            if (c == '\\') c = '/';
    return out;
}

std::string childPath(std::string_view folder, std::string_view name) {
    std::string out;
    out.reserve(folder.size() + 1 + name.size());
    out.append(folder);
    if (out.empty() || out.back() != '/') out.push_back('/');
    out.append(name);
    return out;
}

std::string_view parentFolder(std::string_view path, bool backslashIsSeparator) {
    const auto last = path.find_last_of('/');
    // A view of a literal, valid for good; the other results point into path's own text.
    if (last == std::string_view::npos) return ".";
    auto end = last;
    while (end > 0 && path[end - 1] == '/') --end;
    if (end == 0) return path.substr(0, 1);
    const bool drive =
        end == 2 && path[1] == ':' && ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'));
    // "C:/a.txt" gives end 2; the "/" is kept because "C:" alone means the drive's current folder.
    if (drive && backslashIsSeparator) return path.substr(0, end + 1);
    return path.substr(0, end);
}

std::string_view trimmedFolder(std::string_view slashPath) {
    while (slashPath.size() > 1 && slashPath.back() == '/') slashPath.remove_suffix(1);
    return slashPath;
}

bool atOrBelow(std::string_view path, std::string_view top) {
    if (!path.starts_with(top)) return false;
    // Equal sizes are tested first, so the index stays in range; "/database" fails under "/data"
    // on its 'b'.
    return path.size() == top.size() || top.ends_with('/') || path[top.size()] == '/';
}

}  // namespace trovix::scan
