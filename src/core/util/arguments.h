#pragma once

#include <string>
#include <vector>

namespace trovix {

// The command-line arguments after the program's name, as UTF-8. On Windows
// they come from the wide command line (the narrow argv holds them in the
// ANSI code page, which cannot hold most names: "été" may arrive as "ete" or
// "?t?"); elsewhere argv as it is. Both programs read their options so.
[[nodiscard]] std::vector<std::string> utf8Arguments(int argc, char** argv);

}  // namespace trovix
