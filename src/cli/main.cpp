// trovix-find: searches a trovix tab from a terminal or a script.
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

#include "file_index/cache.h"
#include "find.h"
#include "textout.h"

int main(int argc, char** argv) {
#ifdef _WIN32
    // Lines end in "\n" as everywhere: scripts read them, and the cache paths
    // they print are compared byte for byte.
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
#endif
    const std::vector<std::string> utf8 = trovix::cli::utf8Arguments(argc, argv);
    const std::vector<std::string_view> args(utf8.begin(), utf8.end());
    const int code = trovix::cli::runFind(args, stdout, stderr);
    // The answer is out; a snapshot of the tab may still be on its way to disk.
    trovix::Cache::get().waitForSnapshots();
    return code;
}
