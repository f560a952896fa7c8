#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace trovix::cli {

enum class Format { Path, Tsv, Json };

// What the command line asked for.
struct FindOptions {
    std::optional<std::string> tab;  // exact tab name; the first tab when absent
    bool refresh = false;
    bool newest = false;
    bool count = false;
    bool listTabs = false;
    bool help = false;
    bool version = false;
    Format format = Format::Path;
    std::string query;  // the QUERY words joined with single spaces
};

// Parses argv[1..]. On a usage error returns nothing and sets error to one line.
//   {"--tab", "Docs", "annual", "report"} -> tab "Docs", query "annual report"
//   {"--", "--newest"}                    -> query "--newest"
[[nodiscard]] std::optional<FindOptions> parseFindOptions(const std::vector<std::string_view>& args,
                                                          std::string& error);

// A text made safe for one line of path or tsv output: a line break becomes
// \n, a tab character \t, a carriage return \r and a backslash \\.
void appendEscaped(std::string& out, std::string_view text);

[[nodiscard]] std::string_view usageText();

}  // namespace trovix::cli
