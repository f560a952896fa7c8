#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace trovix {

// How the paths of a catalog (a tab's cache file made on another machine)
// are named on this one: each rule maps a prefix of the catalog's paths to
// what it is here. The longest prefix that fits wins; a path no prefix fits
// stays as it is. A prefix fits whole folder names only ("/srv/projects"
// fits "/srv/projects" and "/srv/projects/a", not "/srv/projects2"), and "/"
// and "\" count as the same separator on both sides, so a catalog made on
// Windows maps as well as one made elsewhere. Trailing separators of either
// side are dropped (but for a root: "/", "Z:/"). When the side here is
// written with backslashes alone (a Windows share, "\\nas\projects"), the
// rest of the path gets backslashes too:
//   {"/srv/projects", "/mnt/nas/projects"}:  /srv/projects/a/b -> /mnt/nas/projects/a/b
//   {"/srv/projects", "\\nas\projects"}:     /srv/projects/a/b -> \\nas\projects\a\b
//   {"/srv/projects", "Z:/projects"}:        /srv/projects/a/b -> Z:/projects/a/b
// Immutable once made; safe from any thread.
class PathMap final {
public:
    PathMap() = default;
    explicit PathMap(const std::vector<std::pair<std::string, std::string>>& rules);

    [[nodiscard]] bool empty() const { return rules_.empty(); }

    // path as named here: a view of path itself when no rule fits, else of
    // scratch, which then holds the mapped path.
    [[nodiscard]] std::string_view apply(std::string_view path, std::string& scratch) const;
    [[nodiscard]] std::string apply(std::string_view path) const;

private:
    struct Rule {
        std::string from;
        std::string to;
        bool backslashes = false;  // the rest of a path gets "\" for "/"
    };
    std::vector<Rule> rules_;  // the longest prefix first
};

}  // namespace trovix
