#include "startoptions.h"

#include <cstdlib>

namespace trovix {

std::optional<StartOptions> parseStartOptions(const std::vector<std::string_view>& args, std::string& error) {
    StartOptions options;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string_view arg = args[i];
        if (arg == "--help" || arg == "-h") {
            options.help = true;
        } else if (arg == "--version") {
            options.version = true;
        } else if (arg == "--user") {
            options.user = true;
        } else if (arg == "--dir" || arg.starts_with("--dir=")) {
            std::string_view value;
            if (arg == "--dir") {
                if (i + 1 == args.size()) {
                    error = "option --dir needs a folder";
                    return std::nullopt;
                }
                value = args[++i];
            } else {
                value = arg.substr(6);
            }
            if (value.empty()) {
                error = "option --dir needs a folder";
                return std::nullopt;
            }
            options.dir = std::string(value);
        }
    }
    if (options.dir && options.user) {
        error = "--dir and --user cannot be combined";
        return std::nullopt;
    }
    return options;
}

std::string_view startUsageText() {
    return "usage: trovix [--dir FOLDER | --user]\n"
           "       trovix --help | --version\n"
           "\n"
           "The trovix window: named search scopes, one tab each, searched as you type.\n"
           "\n"
           "Where the files are (settings.yaml and one <tab name>.json cache file a tab;\n"
           "default: the current directory):\n"
           "  --dir FOLDER   use the files in FOLDER, which must exist\n"
           "  --user         use the per-user folder, $XDG_DATA_HOME/trovix (else\n"
           "                 ~/.local/share/trovix), made on first use with the sample\n"
           "                 settings; the menu entry starts trovix so, and\n"
           "                 trovix-find --user searches the same tabs\n"
           "  --help         this text\n"
           "  --version      the version\n"
           "\n"
           "A restart after a change of tabs keeps the folder. Qt's own options\n"
           "(-platform NAME, -style NAME, ...) are passed on to Qt.\n";
}

std::string noDisplayText(std::string_view why) {
    std::string line = "trovix: cannot open its window without a display";
    if (!why.empty()) line += " (" + std::string(why) + ")";
    return line + "; on a machine without one, run it under xvfb-run: xvfb-run trovix\n";
}

bool lacksDisplay(const std::vector<std::string_view>& args) {
#if defined(_WIN32) || defined(__APPLE__)
    (void)args;
    return false;
#else
    auto set = [](const char* name) {
        const char* value = std::getenv(name);
        return value != nullptr && *value != '\0';
    };
    if (set("DISPLAY") || set("WAYLAND_DISPLAY") || set("QT_QPA_PLATFORM")) return false;
    for (const std::string_view arg : args)
        if (arg == "-platform" || arg == "--platform" || arg.starts_with("-platform=")) return false;
    return true;
#endif
}

}  // namespace trovix
