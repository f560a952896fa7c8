// trovix-find's whole work in one process, then the process's memory as the
// kernel counts it, for scripts/bench-compare:
//   probe_find [trovix-find arguments]
// prints "rss_kib=R private_dirty_kib=D anonymous_kib=A private_clean_kib=C
// peak_anon_kib=P peak_rss_kib=H": the first four from /proc/self/smaps_rollup
// at exit; P the highest RssAnon of /proc/self/status, read every millisecond
// while the work runs (the kernel updates it in steps of a few pages); H its
// VmHWM. A mapped snapshot's pages are file pages: clean, and private only
// while no other process maps the same file; heap and stacks are anonymous.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "file_index/cache.h"
#include "find.h"

namespace {

std::map<std::string, long> kibIn(const char* file) {
    std::map<std::string, long> kib;
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line)) {
        const std::size_t colon = line.find(':');
        if (colon == std::string::npos) continue;
        long value = 0;
        if (std::sscanf(line.c_str() + colon + 1, "%ld", &value) == 1) kib[line.substr(0, colon)] = value;
    }
    return kib;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string_view> args(argv + 1, argv + argc);
    std::FILE* sink = std::fopen("/dev/null", "w");
    if (sink == nullptr) return 2;
    std::atomic<bool> done = false;
    long peakAnon = 0;
    std::thread sampler([&] {
        while (!done.load()) {
            peakAnon = std::max(peakAnon, kibIn("/proc/self/status")["RssAnon"]);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    const int code = trovix::cli::runFind(args, sink, sink);
    trovix::Cache::get().waitForSnapshots();
    done = true;
    sampler.join();
    std::fclose(sink);
    auto status = kibIn("/proc/self/status");
    peakAnon = std::max(peakAnon, status["RssAnon"]);
    auto kib = kibIn("/proc/self/smaps_rollup");
    std::printf(
        "rss_kib=%ld private_dirty_kib=%ld anonymous_kib=%ld private_clean_kib=%ld peak_anon_kib=%ld "
        "peak_rss_kib=%ld\n",
        kib["Rss"], kib["Private_Dirty"], kib["Anonymous"], kib["Private_Clean"], peakAnon, status["VmHWM"]);
    return code;
}
