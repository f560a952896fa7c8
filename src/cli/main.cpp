// trovix-find: searches a trovix tab from a terminal or a script.
#include <cstdio>
#include <string_view>
#include <vector>

#include "file_index/cache.h"
#include "find.h"

int main(int argc, char** argv) {
    std::vector<std::string_view> args(argv + 1, argv + argc);
    const int code = trovix::cli::runFind(args, stdout, stderr);
    // The answer is out; a snapshot of the tab may still be on its way to disk.
    trovix::Cache::get().waitForSnapshots();
    return code;
}
