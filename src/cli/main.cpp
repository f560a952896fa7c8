// trovix-find: searches a trovix tab from a terminal or a script.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

#include "file_index/cache.h"
#include "find.h"
#include "textout.h"
#include "util/arguments.h"

namespace {

#ifndef _WIN32
// A standard descriptor that was closed (trovix-find >&-) is taken by
// /dev/null opened for reading only: no file that trovix-find opens later
// (a cache file it writes) can become its standard output or error, and a
// write to it still fails as to a closed descriptor (EBADF), which is then
// told like any other write error.
void holdClosedDescriptors() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        const int held = open("/dev/null", O_RDONLY);  // the lowest free descriptor: fd itself
        if (held < 0 || held == fd) continue;
        dup2(held, fd);
        close(held);
    }
}
#endif

}  // namespace

int main(int argc, char** argv) {
#ifdef _WIN32
    // Lines end in "\n" as everywhere: scripts read them, and the cache paths
    // they print are compared byte for byte.
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
#else
    holdClosedDescriptors();
#endif
    const std::vector<std::string> utf8 = trovix::utf8Arguments(argc, argv);
    const std::vector<std::string_view> args(utf8.begin(), utf8.end());
    int code = trovix::cli::runFind(args, stdout, stderr);
    // The answer is out; a snapshot of the tab may still be on its way to disk.
    trovix::Cache::get().waitForSnapshots();
    // The last of the output may fail only when standard output is closed (a
    // file system that reports errors on close): that is a write error too,
    // unless runFind already told of one.
    const bool told = std::ferror(stdout) != 0;
    errno = 0;
    if (std::fclose(stdout) != 0 && !told && errno != EPIPE) {
        trovix::cli::writeText(stderr, std::string("trovix-find: write error: ") + std::strerror(errno) + "\n");
        code = 2;
    }
    return code;
}
