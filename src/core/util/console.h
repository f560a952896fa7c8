#pragma once

#include <functional>
#include <string_view>

namespace trovix {

// The one sink for trovix's diagnostic lines. Each call writes one line; by
// default to standard output. The command-line tool moves the lines to
// standard error and tests capture them. Thread-safe: lines from several
// threads never interleave within a line.
void console(std::string_view line);

// Replaces the sink; an empty function restores standard output. Returns the
// sink that was in place.
using ConsoleSink = std::function<void(std::string_view)>;
ConsoleSink setConsoleSink(ConsoleSink sink);

}  // namespace trovix
