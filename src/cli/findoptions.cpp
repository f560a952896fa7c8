#include "findoptions.h"

#include <algorithm>

#include "optiontable.h"

namespace trovix::cli {
namespace {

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
        error = std::string(o.execBatch ? "-X" : "-x") +
                " runs a command instead of printing: not with --count, --format or --print0";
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
        const std::string_view arg = args[i];
        const bool isLong = arg.size() >= 2 && arg.substr(0, 2) == "--";
        if (onlyWords || arg.size() < 2 || arg[0] != '-') {
            // A lone "-" is a query word, as is any word without a leading dash.
            words.push_back(arg);
            continue;
        }
        if (arg == "--") {
            onlyWords = true;
            continue;
        }
        std::string_view name = arg;
        std::optional<std::string_view> value;
        if (const auto eq = arg.find('='); eq != std::string_view::npos && isLong) {
            name = arg.substr(0, eq);
            value = arg.substr(eq + 1);
        }
        const OptionSpec* option = findOption(name);
        if (option == nullptr) {
            error = "unknown option ";
            appendEscaped(error, name);
            error += " (a query word that begins with \"-\" goes after --)";
            return std::nullopt;
        }
        switch (option->takes) {
            case Takes::Command:
                if (!options.exec.empty()) {
                    error = "only one -x or -X command can be given";
                    return std::nullopt;
                }
                if (value) options.exec.emplace_back(*value);
                for (++i; i < args.size() && args[i] != ";"; ++i) options.exec.emplace_back(args[i]);
                if (options.exec.empty()) {
                    error = "option " + std::string(name) + " needs a command";
                    return std::nullopt;
                }
                break;
            case Takes::Value:
                if (!value) {
                    if (i + 1 == args.size()) {
                        error = "option " + std::string(name) + " needs a value";
                        return std::nullopt;
                    }
                    value = args[++i];
                }
                break;
            case Takes::Nothing:
                if (value) {
                    error = "option " + std::string(name) + " takes no value";
                    return std::nullopt;
                }
                break;
        }
        if (!option->apply(options, value.value_or(std::string_view()), error)) return std::nullopt;
    }
    if (!consistent(options, !words.empty(), error)) return std::nullopt;
    for (size_t i = 0; i < words.size(); ++i) {
        if (i > 0) options.query += ' ';
        options.query += words[i];
    }
    return options;
}

std::string quotedWord(std::string_view text) {
    std::string out = "\"";
    appendEscaped(out, text);
    return out + "\"";
}

void appendEscaped(std::string& out, std::string_view text) {
    for (char c : text) {
        switch (c) {
#ifndef _WIN32
            case '\\':
                out += "\\\\";
                break;
#endif
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                out += c;
        }
    }
}

namespace {

// The option's column of --help: "  -0, --print0" padded to this width, then
// its text; a longer name stands on a line of its own.
constexpr std::size_t kHelpColumn = 24;

// The lines of text, each ended by a line break; all but the first indented.
void appendLines(std::string& out, std::string_view text, std::size_t indent) {
    for (char c : text) {
        out += c;
        if (c == '\n') out.append(indent, ' ');
    }
    out += '\n';
}

std::string makeUsageText() {
    std::string out =
        "usage: trovix-find [OPTION ...] [--] [QUERY ...]\n"
        "       trovix-find [OPTION ...] [QUERY ...] -x|-X COMMAND [ARG ...] [;]\n"
        "       trovix-find --list-tabs [--format json] [-0]\n"
        "       trovix-find --help | --version\n"
        "\n"
        "Searches a trovix tab from settings.yaml, as if QUERY were typed into the\n"
        "tab's search field: ordered, case-insensitive words and \"quoted phrases\",\n"
        "in the file name or in the folder path. No QUERY lists every entry. Shares\n"
        "its cache files with the trovix window. A QUERY word that begins with \"-\"\n"
        "goes after --.\n";
    for (const OptionGroup& group : optionGroups()) {
        out += '\n';
        out += group.heading;
        out += '\n';
        for (const OptionSpec& option : optionTable()) {
            if (option.group != group.group || option.help.empty()) continue;
            std::string name = "  ";
            if (!option.shortName.empty()) name += std::string(option.shortName) + (option.name.empty() ? "" : ", ");
            name += option.name;
            if (!option.valueName.empty()) name += " " + std::string(option.valueName);
            if (name.size() < kHelpColumn) {
                name.resize(kHelpColumn, ' ');
            } else {
                name += '\n' + std::string(kHelpColumn, ' ');
            }
            out += name;
            appendLines(out, option.help, kHelpColumn);
        }
        if (!group.after.empty()) {
            out += "  ";
            appendLines(out, group.after, 2);
        }
    }
    out +=
        "\n"
        "Exit status: 0 when something matched (and every command succeeded), 1 when\n"
        "nothing did, 2 on an error (among them settings not found or unreadable,\n"
        "output that could not be written, a --refresh whose cache file could not\n"
        "be written) or when a command failed or could not start.\n";
    return out;
}

}  // namespace

std::string_view usageText() {
    static const std::string text = makeUsageText();
    return text;
}

}  // namespace trovix::cli
