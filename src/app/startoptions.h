#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace trovix {

// What the trovix window's own command line asks for. Everything else on it
// (-platform, -style, ...) is left to Qt.
struct StartOptions {
    bool help = false;
    bool version = false;
    std::optional<std::string> dir;  // --dir FOLDER: the settings and cache files there
    bool user = false;               // --user: the per-user folder, as started from the menu
};

// Parses argv[1..]; on a usage error returns nothing and sets error to one line.
//   {"--user"} -> user    {"--dir", "/srv/t"} -> dir "/srv/t"    {"-platform", "xcb"} -> nothing of ours
[[nodiscard]] std::optional<StartOptions> parseStartOptions(const std::vector<std::string_view>& args,
                                                            std::string& error);

// The text of trovix --help.
[[nodiscard]] std::string_view startUsageText();

}  // namespace trovix
