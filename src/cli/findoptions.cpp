#include "findoptions.h"

#include <charconv>

namespace trovix::cli {
namespace {

// A word of the command line as an error message shows it: on one line.
std::string shown(std::string_view word) {
    std::string out;
    appendEscaped(out, word);
    return out;
}

bool takesValue(std::string_view option) {
    return option == "--tab" || option == "--format" || option == "--dir" || option == "--max-results" ||
           option == "--color" || option == "--changed-within" || option == "--changed-before" || option == "--size";
}

bool isExec(std::string_view option) {
    return option == "-x" || option == "--exec" || option == "-X" || option == "--exec-batch";
}

// The long form of a short option, or the text itself.
std::string_view longName(std::string_view arg) {
    if (arg == "-0") return "--print0";
    if (arg == "-h") return "--help";
    return arg;
}

// The checks that need the whole command line.
bool consistent(const FindOptions& o, bool hasWords, std::string& error) {
    const bool filters = o.changedWithin || o.changedBefore || !o.sizes.empty();
    if (o.listTabs && (hasWords || o.tab || o.refresh || o.update || o.count || o.newest || o.maxResults || filters ||
                       !o.exec.empty() || o.format == Format::Tsv)) {
        error = "--list-tabs takes no query and no other option (but --format path|json, --print0, --dir, --user)";
        return false;
    }
    if (o.dir && o.user) {
        error = "--dir and --user cannot be combined";
        return false;
    }
    if (o.print0 && (o.format != Format::Path || o.count)) {
        error = "--print0 goes with path output: not with --format tsv|json or --count";
        return false;
    }
    if (!o.exec.empty() && (o.count || o.print0 || o.formatGiven)) {
        error = std::string(o.execBatch ? "-X" : "-x") + " runs a command instead of printing: not with --count, --format or --print0";
        return false;
    }
    return true;
}

}  // namespace

std::optional<FindOptions> parseFindOptions(const std::vector<std::string_view>& args, std::string& error) {
    FindOptions options;
    std::vector<std::string_view> words;
    bool onlyWords = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string_view arg = longName(args[i]);
        if (!onlyWords && arg == "-1") {
            options.maxResults = 1;
            continue;
        }
        const bool shortExec = arg == "-x" || arg == "-X";
        if (onlyWords || (!shortExec && (arg.size() < 2 || arg.substr(0, 2) != "--"))) {
            // A lone "-" or any other text not starting with "--" is a query word.
            words.push_back(arg);
            continue;
        }
        if (arg == "--") {
            onlyWords = true;
            continue;
        }
        std::string_view name = arg;
        std::optional<std::string_view> value;
        if (const auto eq = arg.find('='); eq != std::string_view::npos && !shortExec) {
            name = arg.substr(0, eq);
            value = arg.substr(eq + 1);
        }
        if (isExec(name)) {
            if (!options.exec.empty()) {
                error = "only one -x or -X command can be given";
                return std::nullopt;
            }
            options.execBatch = name == "-X" || name == "--exec-batch";
            if (value) options.exec.emplace_back(*value);
            for (++i; i < args.size() && args[i] != ";"; ++i) options.exec.emplace_back(args[i]);
            if (options.exec.empty()) {
                error = "option " + std::string(name) + " needs a command";
                return std::nullopt;
            }
            continue;
        }
        if (takesValue(name) && !value) {
            if (i + 1 == args.size()) {
                error = "option " + std::string(name) + " needs a value";
                return std::nullopt;
            }
            value = args[++i];
        } else if (!takesValue(name) && value) {
            error = "option " + shown(name) + " takes no value";
            return std::nullopt;
        }
        if (name == "--tab") {
            options.tab = std::string(*value);
        } else if (name == "--format") {
            options.formatGiven = true;
            if (*value == "path") {
                options.format = Format::Path;
            } else if (*value == "tsv") {
                options.format = Format::Tsv;
            } else if (*value == "json") {
                options.format = Format::Json;
            } else {
                error = "unknown format \"" + shown(*value) + "\" (path, tsv or json)";
                return std::nullopt;
            }
        } else if (name == "--dir") {
            if (value->empty()) {
                error = "option --dir needs a folder";
                return std::nullopt;
            }
            options.dir = std::string(*value);
        } else if (name == "--user") {
            options.user = true;
        } else if (name == "--max-results") {
            std::size_t n = 0;
            const auto [end, ec] = std::from_chars(value->data(), value->data() + value->size(), n);
            if (ec != std::errc() || end != value->data() + value->size() || n == 0) {
                error = "--max-results needs a whole number above 0, not \"" + shown(*value) + "\"";
                return std::nullopt;
            }
            options.maxResults = n;
        } else if (name == "--color") {
            if (*value == "auto") {
                options.color = Color::Auto;
            } else if (*value == "always") {
                options.color = Color::Always;
            } else if (*value == "never") {
                options.color = Color::Never;
            } else {
                error = "unknown color \"" + shown(*value) + "\" (auto, always or never)";
                return std::nullopt;
            }
        } else if (name == "--changed-within" || name == "--changed-before") {
            auto bound = parseDateBound(*value, error);
            if (!bound) return std::nullopt;
            (name == "--changed-within" ? options.changedWithin : options.changedBefore) = std::move(bound);
        } else if (name == "--size") {
            const auto bound = parseSizeBound(*value, error);
            if (!bound) return std::nullopt;
            options.sizes.push_back(*bound);
        } else if (name == "--print0") {
            options.print0 = true;
        } else if (name == "--refresh") {
            options.refresh = true;
        } else if (name == "--update") {
            options.update = true;
        } else if (name == "--newest") {
            options.newest = true;
        } else if (name == "--count") {
            options.count = true;
        } else if (name == "--list-tabs") {
            options.listTabs = true;
        } else if (name == "--help") {
            options.help = true;
        } else if (name == "--version") {
            options.version = true;
        } else {
            error = "unknown option " + shown(name);
            return std::nullopt;
        }
    }
    if (!consistent(options, !words.empty(), error)) return std::nullopt;
    for (size_t i = 0; i < words.size(); ++i) {
        if (i > 0) options.query += ' ';
        options.query += words[i];
    }
    return options;
}

void appendEscaped(std::string& out, std::string_view text) {
    for (char c : text) {
        switch (c) {
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default: out += c;
        }
    }
}

std::string_view usageText() {
    return "usage: trovix-find [OPTION ...] [--] [QUERY ...]\n"
           "       trovix-find [OPTION ...] [QUERY ...] -x|-X COMMAND [ARG ...] [;]\n"
           "       trovix-find --list-tabs [--format json] [-0]\n"
           "       trovix-find --help | --version\n"
           "\n"
           "Searches a trovix tab from settings.yaml, as if QUERY were typed into the\n"
           "tab's search field: ordered, case-insensitive words and \"quoted phrases\",\n"
           "in the file name or in the folder path. No QUERY lists every entry. Shares\n"
           "its cache files with the trovix window.\n"
           "\n"
           "Where the files are (default: the current directory):\n"
           "  --dir FOLDER          the settings and cache files in FOLDER\n"
           "  --user                the per-user folder of trovix started from the menu:\n"
           "                        $XDG_DATA_HOME/trovix, else ~/.local/share/trovix\n"
           "\n"
           "What to search:\n"
           "  --tab NAME            the tab named NAME (default: the first tab)\n"
           "  --refresh             scan the tab's folders anew instead of using its cache\n"
           "  --update              bring the tab's cache up to date first: list again only\n"
           "                        the folders changed since, and read its files' status\n"
           "\n"
           "Filters (on the entries' date and size texts; an entry without a date or\n"
           "size, such as a folder, never passes them):\n"
           "  --changed-within WHEN dated on or after WHEN: a date (2024-01-31) or a\n"
           "                        duration back from now (12h, 10d, 2weeks, 6M, 1y);\n"
           "                        dates are whole days, so 1d keeps today and yesterday\n"
           "  --changed-before WHEN dated before WHEN (same forms)\n"
           "  --size +N|-N          files of at least (+) or at most (-) N bytes; units\n"
           "                        k m g t (1000s) and ki mi gi ti (1024s); the size\n"
           "                        text is rounded above 50K to whole K, Mb or Gb\n"
           "\n"
           "Output:\n"
           "  --newest              newest first (default: folder and name order)\n"
           "  --format F            path (default): one path a line; tsv: name, folder,\n"
           "                        size and date separated by tabs; json: one JSON array\n"
           "  -0, --print0          end each path with a NUL byte instead of a line\n"
           "                        break, nothing escaped (for xargs -0)\n"
           "  --max-results N       at most N entries; -1 is --max-results 1\n"
           "  --count               print only the number of matching entries\n"
           "  --color WHEN          mark the matched words in paths: auto (default: on a\n"
           "                        terminal, unless NO_COLOR is set), always, never\n"
           "  --list-tabs           the tab names, one a line; with --format json the\n"
           "                        tabs' names, suffixes, locations, ignore entries and\n"
           "                        child folders\n"
           "\n"
           "Commands (started directly, never through a shell; put -x/-X last):\n"
           "  -x, --exec CMD ...    run CMD once per entry, one after the other\n"
           "  -X, --exec-batch CMD ...\n"
           "                        run CMD once with all entries as arguments\n"
           "  The words after -x/-X up to a lone ';' are the command. In them {} is the\n"
           "  path, {/} its last part, {//} its folder, {.} the path without extension\n"
           "  and {/.} the last part without it; without any, {} is added at the end.\n"
           "\n"
           "Exit status: 0 when something matched (and every command succeeded), 1 when\n"
           "nothing did, 2 on an error or when a command failed or could not start.\n";
}

}  // namespace trovix::cli
