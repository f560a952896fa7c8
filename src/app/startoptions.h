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
    // What the window is asked to do, by this start or, when trovix runs
    // already for the same folder, by the running one. At most one of these.
    std::optional<std::string> search;  // --search TEXT: TEXT in a tab's search field
    std::optional<std::string> tab;     // --tab NAME: that tab's (with --search)
    std::optional<std::string> folder;  // --folder PATH: a temporary tab that searches PATH
    bool settings = false;              // --settings: the settings page
    bool toggle = false;                // --toggle: the window shown, or hidden when it is in front
};

// Parses argv[1..]; on a usage error returns nothing and sets error to one line.
//   {"--user"} -> user    {"--dir", "/srv/t"} -> dir "/srv/t"    {"-platform", "xcb"} -> nothing of ours
//   {"--search", "tax 2024", "--tab", "Docs"} -> search "tax 2024", tab "Docs"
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
