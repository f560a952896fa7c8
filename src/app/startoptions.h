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

// The one line that trovix prints (then exits with 2) when it finds no
// display to open its window on; why names the cause when Qt told one
// ("could not connect to display :9").
[[nodiscard]] std::string noDisplayText(std::string_view why = {});

// Whether the environment names no display at all (no DISPLAY, no
// WAYLAND_DISPLAY, no QT_QPA_PLATFORM) and args hold no Qt "-platform":
// Qt would then abort. Always false on Windows and macOS, which have one.
[[nodiscard]] bool lacksDisplay(const std::vector<std::string_view>& args);

}  // namespace trovix
