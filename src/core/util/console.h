#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

namespace trovix {

// What a console line is for. The window prints both kinds alike on standard
// output; trovix-find shows warnings always and notes only when asked to
// (--verbose), so that a script or a cron job hears only of problems.
enum class ConsoleLevel : std::uint8_t {
    Note,     // what trovix is doing: "not found in memory Docs", "put dat shit into Docs 12"
    Warning,  // something the user must know: a location unavailable, a cache file not written
};

// The one sink for trovix's diagnostic lines. Each call writes one line; by
// default to standard output, whatever its level. The command-line tool
// moves the lines to standard error and tests capture them. Thread-safe:
// lines from several threads never interleave within a line.
void console(std::string_view line);         // a Note
void consoleWarning(std::string_view line);  // a Warning
void console(ConsoleLevel level, std::string_view line);

// Replaces the sink; an empty function restores standard output. Returns the
// sink that was in place.
using ConsoleSink = std::function<void(ConsoleLevel, std::string_view)>;
ConsoleSink setConsoleSink(ConsoleSink sink);

}  // namespace trovix
