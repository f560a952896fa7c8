#include "file_index/pathmap.h"

#include <algorithm>

namespace trovix {
namespace {

bool isSeparator(char c) { return c == '/' || c == '\\'; }

// text without trailing separators, but for a root ("/", "\", "Z:/").
std::string withoutTrailingSeparators(std::string_view text) {
    while (text.size() > 1 && isSeparator(text.back()) && !(text.size() == 3 && text[1] == ':')) text.remove_suffix(1);
    return std::string(text);
}

// Whether path begins with prefix, a separator matching either separator.
bool beginsWith(std::string_view path, std::string_view prefix) {
    if (path.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i)
        if (path[i] != prefix[i] && !(isSeparator(path[i]) && isSeparator(prefix[i]))) return false;
    return true;
}

}  // namespace

PathMap::PathMap(const std::vector<std::pair<std::string, std::string>>& rules) {
    for (const auto& [from, to] : rules) {
        if (from.empty() || to.empty()) continue;
        Rule rule{withoutTrailingSeparators(from), withoutTrailingSeparators(to), false};
        rule.backslashes = rule.to.find('\\') != std::string::npos && rule.to.find('/') == std::string::npos;
        rules_.push_back(std::move(rule));
    }
    // Longest first; of two rules with one prefix, the first written wins.
    std::stable_sort(rules_.begin(), rules_.end(),
                     [](const Rule& a, const Rule& b) { return a.from.size() > b.from.size(); });
}

std::string_view PathMap::apply(std::string_view path, std::string& scratch) const {
    for (const Rule& rule : rules_) {
        const std::size_t n = rule.from.size();
        if (!beginsWith(path, rule.from)) continue;
        // Whole folder names only: the prefix ends at a separator or at the end.
        if (n < path.size() && !isSeparator(path[n]) && !isSeparator(rule.from.back())) continue;
        std::string_view rest = path.substr(n);
        scratch = rule.to;
        const char separator = rule.backslashes ? '\\' : '/';
        const bool endsInSeparator = isSeparator(scratch.back());
        if (!rest.empty() && isSeparator(rest.front())) {
            if (endsInSeparator) rest.remove_prefix(1);
        } else if (!rest.empty() && !endsInSeparator) {
            scratch += separator;  // the rest of a path that a root prefix fits
        }
        if (!rule.backslashes) {
            scratch += rest;
        } else {
            for (const char c : rest) scratch += c == '/' ? '\\' : c;
        }
        return scratch;
    }
    return path;
}

std::string PathMap::apply(std::string_view path) const {
    std::string scratch;
    return std::string(apply(path, scratch));
}

}  // namespace trovix
