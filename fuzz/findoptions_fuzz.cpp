// trovix-find's option parser and the parsers of its filter values
// (--size, --changed-within, --changed-before, dates) and -x placeholders,
// on the input's words (split at NUL bytes) as a command line.
#include <string>
#include <string_view>
#include <vector>

#include "exec.h"
#include "filters.h"
#include "findoptions.h"
#include "fuzzsupport.h"

// Cuts the input into words and holds the parsers to one rule: a refusal must come with a message.
// Each word goes through the value parsers alone, then all of them together form a command line,
// and only options that parse go on to the filter and the command template.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace trovix;
    using namespace trovix::cli;
    const std::string_view text = fuzz::textOf(data, size);
    std::vector<std::string_view> args;
    // The bound is <= so that an empty last word counts: "a\0" gives "a" and "", and empty input
    // gives one empty word.
    for (std::size_t at = 0; at <= text.size();) {
        const std::size_t end = std::min(text.find('\0', at), text.size());
        args.push_back(text.substr(at, end - at));
        at = end + 1;
    }

    // Each word alone through the value parsers, as the options hand them on.
    const std::time_t now = 1700000000;
    for (const std::string_view word : args) {
        std::string error;
        if (const auto bound = parseDateBound(word, error)) {
            // The fixed now keeps a failing input from depending on when it is replayed.
            const std::string day = resolveDate(*bound, now);
            FUZZ_CHECK(!day.empty());
        } else {
            FUZZ_CHECK(!error.empty());
        }
        // A message left by the date parser would otherwise satisfy the size parser's check.
        error.clear();
        if (!parseSizeBound(word, error)) FUZZ_CHECK(!error.empty());
        std::string escaped;
        appendEscaped(escaped, word);
        FUZZ_CHECK(escaped.find_first_of("\n\t\r") == std::string::npos);
        (void)fillPlaceholders(word, "/data/old/budget.txt");
    }

    std::string error;
    const auto options = parseFindOptions(args, error);
    if (!options) {
        // The message must stay on one line even when a word contains a newline.
        FUZZ_CHECK(!error.empty() && error.find('\n') == std::string::npos);
        return 0;
    }
    EntryFilter filter;
    if (options->changedWithin) filter.since = resolveDate(*options->changedWithin, now);
    if (options->changedBefore) filter.before = resolveDate(*options->changedBefore, now);
    filter.sizes = options->sizes;
    // The second entry has no filename and a blank size and date.
    for (const EntryRef& entry : {EntryRef{"a.txt", "/d", "12K", "2024-01-31"}, EntryRef{"", "/d", " ", " "},
                                  EntryRef{"b", "/d", "1.5 Gb", "1970-01-01"}})
        (void)filter.passes(entry);
    if (!options->exec.empty()) {
        const CommandTemplate command(options->exec);
        (void)command.forPath("/data/old/budget.txt");
        (void)command.forPaths({"/a/b.c", "/d/e", "/f/.g"}, 64);
    }
    return 0;
}
