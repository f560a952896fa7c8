#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "filters.h"

namespace trovix::cli {

enum class Format { Path, Tsv, Json };
enum class Color { Auto, Always, Never };

// What the command line asked for.
struct FindOptions {
    std::optional<std::string> tab;  // exact tab name; the first tab when absent
    bool refresh = false;
    bool update = false;  // only the changed folders listed again
    bool newest = false;
    bool count = false;
    bool listTabs = false;
    bool help = false;
    bool version = false;
    bool verbose = false;  // the core's notes on standard error too
    Format format = Format::Path;
    bool formatGiven = false;
    std::string query;  // the QUERY words joined with single spaces

    // Where the settings and cache files are: the current directory, dir, or
    // the per-user folder of the window started from the menu.
    std::optional<std::string> dir;
    bool user = false;

    bool print0 = false;                    // entries end with NUL, unescaped
    std::optional<std::size_t> maxResults;  // at most this many entries
    Color color = Color::Auto;
    std::optional<DateBound> changedWithin;
    std::optional<DateBound> changedBefore;
    std::vector<SizeBound> sizes;

    // -x: run per entry; -X: run once with all entries. The words as typed.
    std::vector<std::string> exec;
    bool execBatch = false;
};

// Parses argv[1..]. On a usage error returns nothing and sets error to one line.
//   {"--tab", "Docs", "annual", "report"} -> tab "Docs", query "annual report"
//   {"--", "--newest"}                    -> query "--newest"
//   {"report", "-x", "cp", "{}", "/bak", ";", "2021"} -> query "report 2021", exec cp {} /bak
// The options are those of optionTable() (optiontable.h): words beginning
// with "--", plus the table's short ones (-0, -1 ...). Any other word that
// begins with "-" is a usage error that names it ("-2021" is a query word
// only after "--", as in fd); a lone "-", any word without a leading dash and
// everything after "--" are query words, as typed. The words after -x or -X
// up to a lone ";" (or the end) are the command.
[[nodiscard]] std::optional<FindOptions> parseFindOptions(const std::vector<std::string_view>& args,
                                                          std::string& error);

// A text made safe for one line of path or tsv output: a line break becomes
// \n, a tab character \t, a carriage return \r and a backslash \\. On
// Windows a backslash stays as it is: it separates the folders of a path,
// which is printed so that it can be used as it is, and no Windows file name
// holds a line break, tab or carriage return.
void appendEscaped(std::string& out, std::string_view text);
// The same as a text of its own, in double quotes: how an error message
// shows a word of the command line, on one line.
[[nodiscard]] std::string quotedWord(std::string_view text);

// The text of --help: the usage lines, then the options of optionTable()
// under the headings of optionGroups().
[[nodiscard]] std::string_view usageText();

}  // namespace trovix::cli
