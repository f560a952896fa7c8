#pragma once

#include <span>
#include <string>
#include <string_view>

#include "findoptions.h"

namespace trovix::cli {

// What follows an option on the command line.
enum class Takes {
    Nothing,  // --count; "--count=yes" is a usage error
    Value,    // --tab NAME or --tab=NAME
    Command,  // -x COMMAND ARG ... up to a lone ";" or the end: FindOptions::exec
};

// The headings --help lists the options under, in this order (optionGroups()).
// Usage: named in the usage lines only (--help, --version), under no heading.
enum class Group { Files, Search, Filters, Output, Commands, Usage };

// One option of trovix-find. The parser (parseFindOptions) and --help
// (usageText) read nothing else; tests/cli checks that the man page and the
// shell completions name exactly the options of this table.
struct OptionSpec {
    std::string_view name = {};       // "--tab"; empty for a short option of its own (-1)
    std::string_view shortName = {};  // "-0": matched as a whole word; empty when none
    Takes takes = Takes::Nothing;
    std::string_view valueName = {};  // --help's name of the value: "NAME", "CMD ..."
    Group group = Group::Usage;
    // --help's text, its lines joined by '\n'; empty: not listed (-1 is told
    // under --max-results, --help and --version in the usage lines).
    std::string_view help = {};
    // Sets what the option asks for: value is the text after "=" or the next
    // word, empty when the option takes nothing (a command's words are already
    // in FindOptions::exec). On a bad value sets error to one line, returns false.
    bool (*apply)(FindOptions& options, std::string_view value, std::string& error) = nullptr;
};

// Every option, in the order --help lists them.
[[nodiscard]] std::span<const OptionSpec> optionTable();

// The option named by a long ("--tab") or short ("-0") name, or nullptr.
[[nodiscard]] const OptionSpec* findOption(std::string_view name);

// A heading of --help, the options of its group, then `after` (indented
// lines of its own, or empty).
struct OptionGroup {
    Group group;
    std::string_view heading;  // "Output:"; may be several lines
    std::string_view after;
};

[[nodiscard]] std::span<const OptionGroup> optionGroups();

}  // namespace trovix::cli
