#include "startoptions.h"

#include <cstdlib>

namespace trovix {

std::optional<StartOptions> parseStartOptions(const std::vector<std::string_view>& args, std::string& error) {
    StartOptions options;
    // The value of an option that takes one, as "--name VALUE" or
    // "--name=VALUE"; nothing (with error set) when it is missing.
    auto value = [&](std::size_t& i, std::string_view name, bool mayBeEmpty,
                     const char* what) -> std::optional<std::string> {
        const std::string_view arg = args[i];
        std::string_view v;
        if (arg == name) {
            if (i + 1 == args.size()) {
                error = "option " + std::string(name) + " needs " + what;
                return std::nullopt;
            }
            v = args[++i];
        } else {
            v = arg.substr(name.size() + 1);
        }
        if (v.empty() && !mayBeEmpty) {
            error = "option " + std::string(name) + " needs " + what;
            return std::nullopt;
        }
        return std::string(v);
    };
    auto is = [](std::string_view arg, std::string_view name) {
        return arg == name || (arg.size() > name.size() && arg.starts_with(name) && arg[name.size()] == '=');
    };
    int actions = 0;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string_view arg = args[i];
        if (arg == "--help" || arg == "-h") {
            options.help = true;
        } else if (arg == "--version") {
            options.version = true;
        } else if (arg == "--user") {
            options.user = true;
        } else if (arg == "--toggle") {
            options.toggle = true;
            ++actions;
        } else if (arg == "--settings") {
            options.settings = true;
            ++actions;
        } else if (is(arg, "--dir")) {
            if (!(options.dir = value(i, "--dir", false, "a folder"))) return std::nullopt;
        } else if (is(arg, "--search")) {
            // An empty text is a search too: the field emptied, ready for typing.
            if (!(options.search = value(i, "--search", true, "a text"))) return std::nullopt;
            ++actions;
        } else if (is(arg, "--tab")) {
            if (!(options.tab = value(i, "--tab", false, "a tab name"))) return std::nullopt;
        } else if (is(arg, "--folder")) {
            if (!(options.folder = value(i, "--folder", false, "a folder"))) return std::nullopt;
            ++actions;
        }
    }
    if (options.dir && options.user) {
        error = "--dir and --user cannot be combined";
        return std::nullopt;
    }
    if (actions > 1) {
        error = "only one of --search, --folder, --settings and --toggle at a time";
        return std::nullopt;
    }
    if (options.tab && !options.search) {
        error = "--tab goes with --search";
        return std::nullopt;
    }
    return options;
}

std::string_view startUsageText() {
    return "usage: trovix [--dir FOLDER | --user]\n"
           "              [--search TEXT [--tab NAME] | --folder PATH | --settings | --toggle]\n"
           "       trovix --help | --version\n"
           "\n"
           "The trovix window: named search scopes, one tab each, searched as you type.\n"
           "One window runs per folder of files: started again for the same folder,\n"
           "trovix brings that window to the front and hands it what was asked.\n"
           "\n"
           "Where the files are (settings.yaml and one <tab name>.json cache file a tab;\n"
           "default: the current directory):\n"
           "  --dir FOLDER   use the files in FOLDER, which must exist\n"
           "  --user         use the per-user folder, $XDG_DATA_HOME/trovix (else\n"
           "                 ~/.local/share/trovix), made on first use with the sample\n"
           "                 settings; the menu entry starts trovix so, and\n"
           "                 trovix-find --user searches the same tabs\n"
           "\n"
           "What the window does:\n"
           "  --search TEXT  puts TEXT into the search field of the tab in front (or of\n"
           "                 the tab --tab NAME) and searches; an empty TEXT empties it\n"
           "  --folder PATH  opens a temporary tab that searches the folder PATH (for a\n"
           "                 file manager's \"Search in this folder\"); it is not saved\n"
           "                 in settings.yaml, and its cache file goes to the cache folder\n"
           "  --settings     opens the settings page\n"
           "  --toggle       shows the window, or hides it when it is in front: bind\n"
           "                 \"trovix --user --toggle\" to a key in the desktop's settings\n"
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
