/*
 * Defines the command line options as one constant table, in which a row ties a name to the kind
 * of argument it takes, its help text and the function that stores it. The parser finds a row by
 * findOption and calls its apply; --help walks the same rows group by group, so both follow from
 * one entry. The apply functions share one signature and return false, with the error text set,
 * when they refuse a value. They judge one option alone: conflicts between options are checked
 * after the whole command line is read.
 */
#include "optiontable.h"

#include <charconv>

namespace trovix::cli {
namespace {

// An option that takes nothing and turns one field on.
template <bool FindOptions::*field>
bool turnOn(FindOptions& options, std::string_view, std::string&) {
    // The field is a template argument, so each flag gets its own function with the signature the
    // table needs, and no flag needs code of its own.
    options.*field = true;
    return true;
}

// Takes any name, even an empty one; whether such a tab exists is not checked here. A repeated
// --tab replaces the earlier one.
bool applyTab(FindOptions& options, std::string_view value, std::string&) {
    options.tab = std::string(value);
    return true;
}

bool applyDir(FindOptions& options, std::string_view value, std::string& error) {
    // An empty value comes from "--dir=" or an empty quoted word. Whether the folder exists is not
    // looked at here.
    if (value.empty()) {
        error = "option --dir needs a folder";
        return false;
    }
    options.dir = std::string(value);
    return true;
}

// Serves both date options, with the field to fill as the template argument. The field is written
// only when the value parses, and a repeated option replaces its earlier bound.
template <std::optional<DateBound> FindOptions::*field>
bool applyDate(FindOptions& options, std::string_view value, std::string& error) {
    auto bound = parseDateBound(value, error);
    if (!bound) return false;
    options.*field = std::move(bound);
    return true;
}

// Bounds add up instead of replacing each other: "--size +1k --size -1m" leaves two entries in
// sizes.
bool applySize(FindOptions& options, std::string_view value, std::string& error) {
    const auto bound = parseSizeBound(value, error);
    if (!bound) return false;
    options.sizes.push_back(*bound);
    return true;
}

bool applyFormat(FindOptions& options, std::string_view value, std::string& error) {
    // Recorded even for "path", since format alone cannot tell an explicit --format path from the
    // default; the check for -x and -X depends on the difference.
    options.formatGiven = true;
    if (value == "path") {
        options.format = Format::Path;
    } else if (value == "tsv") {
        options.format = Format::Tsv;
    } else if (value == "json") {
        options.format = Format::Json;
    } else {
        error = "unknown format " + quotedWord(value) + " (path, tsv or json)";
        return false;
    }
    return true;
}

bool applyMaxResults(FindOptions& options, std::string_view value, std::string& error) {
    std::size_t n = 0;
    // from_chars accepts no leading blank or plus sign and stops at the first character that is no
    // digit. "10k" therefore yields 10 with end on the "k", which the comparison with the end of
    // the value refuses. An empty value or a number too large for size_t shows up in ec, and 0 is
    // refused by itself.
    const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), n);
    if (ec != std::errc() || end != value.data() + value.size() || n == 0) {
        error = "--max-results needs a whole number above 0, not " + quotedWord(value);
        return false;
    }
    options.maxResults = n;
    return true;
}

// Writes the same field as --max-results, so the later of the two on the command line wins: "-1
// --max-results 5" gives 5.
bool applyFirst(FindOptions& options, std::string_view, std::string&) {
    options.maxResults = 1;
    return true;
}

// The words must match exactly, in lower case. Only the choice is stored here; "auto" is not
// resolved to yes or no.
bool applyColor(FindOptions& options, std::string_view value, std::string& error) {
    if (value == "auto") {
        options.color = Color::Auto;
    } else if (value == "always") {
        options.color = Color::Always;
    } else if (value == "never") {
        options.color = Color::Never;
    } else {
        error = "unknown color " + quotedWord(value) + " (auto, always or never)";
        return false;
    }
    return true;
}

// Stores only which of the two forms was used. The parser has already put the command's words into
// exec, and since it allows one command, no later option can change this flag.
template <bool batch>
bool applyExec(FindOptions& options, std::string_view, std::string&) {
    options.execBatch = batch;
    return true;
}

// --help prints the rows of each group in this order; the help texts are laid
// out by hand, each line at most 56 characters beside the option's column.
constexpr OptionSpec kOptions[] = {
    {.name = "--dir",
     .takes = Takes::Value,
     .valueName = "FOLDER",
     .group = Group::Files,
     .help = "the settings and cache files in FOLDER",
     .apply = applyDir},
    {.name = "--user",
     .group = Group::Files,
#ifdef _WIN32
     .help = "the per-user folder of trovix started from the menu:\n"
             "%APPDATA%\\trovix",
#else
     .help = "the per-user folder of trovix started from the menu:\n"
             "$XDG_DATA_HOME/trovix, else ~/.local/share/trovix",
#endif
     .apply = turnOn<&FindOptions::user>},

    {.name = "--tab",
     .takes = Takes::Value,
     .valueName = "NAME",
     .group = Group::Search,
     .help = "the tab named NAME (default: the first tab)",
     .apply = applyTab},
    {.name = "--refresh",
     .group = Group::Search,
     .help = "scan the tab's folders anew instead of using its cache",
     .apply = turnOn<&FindOptions::refresh>},
    {.name = "--update",
     .group = Group::Search,
     .help = "bring the tab's cache up to date first: list again only\n"
             "the folders changed since, and read its files' status",
     .apply = turnOn<&FindOptions::update>},

    {.name = "--changed-within",
     .takes = Takes::Value,
     .valueName = "WHEN",
     .group = Group::Filters,
     .help = "dated on or after WHEN: a date (2024-01-31), a date\n"
             "and time (\"2024-01-31 14:30[:15]\") or a duration back\n"
             "from now (12h, 10d, 2weeks, 6M, 1y); entries are dated\n"
             "by the day, so WHEN stands for its day: 1d keeps today\n"
             "and yesterday",
     .apply = applyDate<&FindOptions::changedWithin>},
    {.name = "--changed-before",
     .takes = Takes::Value,
     .valueName = "WHEN",
     .group = Group::Filters,
     .help = "dated before WHEN (same forms)",
     .apply = applyDate<&FindOptions::changedBefore>},
    {.name = "--size",
     .takes = Takes::Value,
     .valueName = "+N|-N",
     .group = Group::Filters,
     .help = "files of at least (+) or at most (-) N bytes; units\n"
             "k m g t (1000s) and ki mi gi ti (1024s); sizes up to\n"
             "50K are exact, larger ones kept to whole K, Mb or Gb",
     .apply = applySize},

    {.name = "--newest",
     .group = Group::Output,
     .help = "newest first (default: folder and name order)",
     .apply = turnOn<&FindOptions::newest>},
    {.name = "--format",
     .takes = Takes::Value,
     .valueName = "F",
     .group = Group::Output,
     .help = "path (default): one path a line; tsv: name, folder,\n"
             "size and date separated by tabs; json: one JSON array",
     .apply = applyFormat},
    {.name = "--print0",
     .shortName = "-0",
     .group = Group::Output,
     .help = "end each path with a NUL byte instead of a line\n"
             "break, nothing escaped (for xargs -0)",
     .apply = turnOn<&FindOptions::print0>},
    {.name = "--max-results",
     .takes = Takes::Value,
     .valueName = "N",
     .group = Group::Output,
     .help = "at most N entries; -1 is --max-results 1",
     .apply = applyMaxResults},
    {.shortName = "-1", .group = Group::Output, .apply = applyFirst},
    {.name = "--count",
     .group = Group::Output,
     .help = "print only the number of matching entries",
     .apply = turnOn<&FindOptions::count>},
    {.name = "--color",
     .takes = Takes::Value,
     .valueName = "WHEN",
     .group = Group::Output,
     .help = "mark the matched words in paths: auto (default: on a\n"
             "terminal, unless NO_COLOR is set), always, never",
     .apply = applyColor},
    {.name = "--verbose",
     .group = Group::Output,
     .help = "also tell on standard error what trovix does: the\n"
             "cache and scan steps, as the window prints them",
     .apply = turnOn<&FindOptions::verbose>},
    {.name = "--list-tabs",
     .group = Group::Output,
     .help = "the tab names, one a line; with --format json the\n"
             "tabs' names, suffixes, locations, ignore entries and\n"
             "child folders",
     .apply = turnOn<&FindOptions::listTabs>},

    {.name = "--exec",
     .shortName = "-x",
     .takes = Takes::Command,
     .valueName = "CMD ...",
     .group = Group::Commands,
     .help = "run CMD once per entry, one after the other",
     .apply = applyExec<false>},
    {.name = "--exec-batch",
     .shortName = "-X",
     .takes = Takes::Command,
     .valueName = "CMD ...",
     .group = Group::Commands,
     .help = "run CMD once with all entries as arguments",
     .apply = applyExec<true>},

    {.name = "--help", .shortName = "-h", .apply = turnOn<&FindOptions::help>},
    {.name = "--version", .apply = turnOn<&FindOptions::version>},
};

// The order here is the order of the headings in --help. Each row holds the group, its heading and
// a text printed after its options, where an empty text prints nothing. An option whose group has
// no row here would still be parsed but not listed.
constexpr OptionGroup kGroups[] = {
    {Group::Files,
     "Where the settings and cache files are (default: the current folder when it\n"
     "holds settings.yaml or sample-settings.yaml, else the per-user folder below\n"
     "when it holds settings.yaml):",
     ""},
    {Group::Search, "What to search:", ""},
    {Group::Filters,
     "Filters (on the size and the day that the tab's list keeps of each file; a\n"
     "folder has neither and never passes them; an empty file is 0 bytes, dated\n"
     "by its file's time):",
     ""},
    {Group::Output, "Output:", ""},
    {Group::Commands, "Commands (started directly, never through a shell; put -x/-X last):",
     "The words after -x/-X up to a lone ';' are the command. In them {} is the\n"
     "path, {/} its last part, {//} its folder, {.} the path without extension\n"
     "and {/.} the last part without it; without any, {} is added at the end."},
};

}  // namespace

// The span refers to a constant array that lasts as long as the program, so callers may keep it or
// pointers into it.
std::span<const OptionSpec> optionTable() { return kOptions; }

const OptionSpec* findOption(std::string_view name) {
    // Rows without a short name hold an empty one, so an empty name would otherwise match the
    // first row, --dir.
    if (name.empty()) return nullptr;
    for (const OptionSpec& option : kOptions) {
        // Compares whole names: an abbreviation such as "--new" or joined short options such as
        // "-01" find nothing.
        if (option.name == name || option.shortName == name) return &option;
    }
    return nullptr;
}

std::span<const OptionGroup> optionGroups() { return kGroups; }

}  // namespace trovix::cli
