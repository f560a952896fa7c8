#pragma once

#include <cstdio>
#include <string_view>
#include <vector>

namespace trovix::cli {

// Runs trovix-find with argv[1..]: results to out, errors and trovix's
// console lines to err. Returns the exit status: 0 when at least one entry
// was printed or counted, 1 when none matched, 2 on a usage error or an
// unknown tab.
int runFind(const std::vector<std::string_view>& args, std::FILE* out, std::FILE* err);

}  // namespace trovix::cli
