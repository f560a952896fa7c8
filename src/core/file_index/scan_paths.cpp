#include "file_index/scan_paths.h"

#include "util/text.h"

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
    if (last == std::string_view::npos) return ".";
    auto end = last;
    while (end > 0 && path[end - 1] == '/') --end;
    if (end == 0) return path.substr(0, 1);
    const bool drive =
        end == 2 && path[1] == ':' && ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'));
    if (drive && backslashIsSeparator) return path.substr(0, end + 1);
    return path.substr(0, end);
}

bool extensionTaken(std::string_view filename, const std::vector<std::string>& lowerSuffixes) {
    const auto dot = filename.rfind('.');
    if (dot == std::string_view::npos) return false;
    if (lowerSuffixes.empty()) return true;
    const std::string_view ext = filename.substr(dot);
    bool ascii = true;
    for (char c : ext) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
    if (ascii) {
        // Lower-casing ASCII keeps every byte in place, so the end of the
        // extension can be compared byte by byte without a copy.
        for (const auto& suffix : lowerSuffixes) {
            if (suffix.size() > ext.size()) continue;
            const std::string_view tail = ext.substr(ext.size() - suffix.size());
            bool same = true;
            for (std::size_t i = 0; same && i < tail.size(); ++i) {
                char c = tail[i];
                if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + ('a' - 'A'));
                same = c == suffix[i];
            }
            if (same) return true;
        }
        return false;
    }
    const std::string lower = lowerUtf8(ext);
    for (const auto& suffix : lowerSuffixes)
        if (std::string_view(lower).ends_with(suffix)) return true;
    return false;
}

}  // namespace trovix::scan
