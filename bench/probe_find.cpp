// trovix-find's whole work in one process, then the process's memory as the
// kernel counts it at exit, for scripts/bench-compare:
//   probe_find [trovix-find arguments]
// prints "rss_kib=R private_dirty_kib=D anonymous_kib=A private_clean_kib=C"
// from /proc/self/smaps_rollup. A mapped snapshot's pages are file pages:
// clean, and private only while no other process maps the same file; heap
// and stacks are anonymous and dirty.
#include <cstdio>
#include <fstream>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "file_index/cache.h"
#include "find.h"

int main(int argc, char** argv) {
    std::vector<std::string_view> args(argv + 1, argv + argc);
    std::FILE* sink = std::fopen("/dev/null", "w");
    if (sink == nullptr) return 2;
    const int code = trovix::cli::runFind(args, sink, sink);
    trovix::Cache::get().waitForSnapshots();
    std::fclose(sink);
    std::map<std::string, long> kib;
    std::ifstream rollup("/proc/self/smaps_rollup");
    std::string key;
    long value = 0;
    std::string unit;
    while (rollup >> key) {
        if (key.back() == ':' && rollup >> value >> unit) kib[key.substr(0, key.size() - 1)] = value;
    }
    std::printf("rss_kib=%ld private_dirty_kib=%ld anonymous_kib=%ld private_clean_kib=%ld\n", kib["Rss"],
                kib["Private_Dirty"], kib["Anonymous"], kib["Private_Clean"]);
    return code;
}
