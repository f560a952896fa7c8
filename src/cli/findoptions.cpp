#include "findoptions.h"

namespace trovix::cli {
namespace {

bool takesValue(std::string_view option) { return option == "--tab" || option == "--format"; }

}  // namespace

std::optional<FindOptions> parseFindOptions(const std::vector<std::string_view>& args, std::string& error) {
    FindOptions options;
    std::vector<std::string_view> words;
    bool onlyWords = false;
    for (size_t i = 0; i < args.size(); ++i) {
        std::string_view arg = args[i];
        if (onlyWords || arg.size() < 2 || arg.substr(0, 2) != "--") {
            // A lone "-" or any text not starting with "--" is a query word.
            words.push_back(arg);
            continue;
        }
        if (arg == "--") {
            onlyWords = true;
            continue;
        }
        std::string_view name = arg;
        std::optional<std::string_view> value;
        if (const auto eq = arg.find('='); eq != std::string_view::npos) {
            name = arg.substr(0, eq);
            value = arg.substr(eq + 1);
        }
        if (takesValue(name) && !value) {
            if (i + 1 == args.size()) {
                error = "option " + std::string(name) + " needs a value";
                return std::nullopt;
            }
            value = args[++i];
        } else if (!takesValue(name) && value) {
            error = "option " + std::string(name) + " takes no value";
            return std::nullopt;
        }
        if (name == "--tab") {
            options.tab = std::string(*value);
        } else if (name == "--format") {
            if (*value == "path") {
                options.format = Format::Path;
            } else if (*value == "tsv") {
                options.format = Format::Tsv;
            } else if (*value == "json") {
                options.format = Format::Json;
            } else {
                error = "unknown format \"" + std::string(*value) + "\" (path, tsv or json)";
                return std::nullopt;
            }
        } else if (name == "--refresh") {
            options.refresh = true;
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
            error = "unknown option " + std::string(name);
            return std::nullopt;
        }
    }
    if (options.listTabs && (!words.empty() || options.tab || options.refresh || options.count)) {
        error = "--list-tabs takes no query and no other option";
        return std::nullopt;
    }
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
    return "usage: trovix-find [--tab NAME] [--refresh] [--newest] [--format path|tsv|json] [--count] [--] [QUERY ...]\n"
           "       trovix-find --list-tabs\n"
           "       trovix-find --help | --version\n"
           "\n"
           "Searches a trovix tab from settings.yaml in the current directory, as if QUERY\n"
           "were typed into the tab's search field: ordered, case-insensitive words and\n"
           "\"quoted phrases\", in the file name or in the folder path. No QUERY lists every\n"
           "entry. Shares its cache files with the trovix window.\n"
           "\n"
           "  --tab NAME      the tab named NAME (default: the first tab)\n"
           "  --refresh       scan the tab's folders anew instead of using its cache\n"
           "  --newest        newest first (default: folder and name order)\n"
           "  --format F      path (default): one path a line; tsv: name, folder, size\n"
           "                  and date separated by tabs; json: one JSON array\n"
           "  --count         print only the number of matching entries\n"
           "  --list-tabs     print the tab names, one a line\n"
           "\n"
           "Exit status: 0 when something matched, 1 when nothing did, 2 on an error.\n";
}

}  // namespace trovix::cli
