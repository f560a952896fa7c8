// trovix-find: searches a trovix tab from a terminal or a script.
#include <cstdio>
#include <string_view>
#include <vector>

#include "find.h"

int main(int argc, char** argv) {
    std::vector<std::string_view> args(argv + 1, argv + argc);
    return trovix::cli::runFind(args, stdout, stderr);
}
