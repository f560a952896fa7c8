// What the timed check of a tab's unwatched folders costs, the way the
// window runs it (TabWatch::apply with checkUnwatched), on a tree that may
// lie on a network or FUSE file system:
//   share_check_bench TREE [CHECKS]
// TREE is scanned once, then the update that starts live watching runs, then
// CHECKS timed checks (default 5), nothing changed in between. Each check's
// time is printed. Only what every version of TabWatch has is used, so that
// builds of two versions can be set side by side. Run it under
// strace -c -f with CHECKS 0 and with CHECKS N: the difference of the system
// calls, divided by N, is what one check costs (scripts/bench-share-check).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "benchenv.h"
#include "file_index/scan_walk.h"
#include "file_index/watch.h"

namespace {

using namespace trovix;
using Clock = std::chrono::steady_clock;
using bench::loadAverage;
using bench::median;
using bench::msSince;

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2 || !std::filesystem::is_directory(argv[1])) {
        std::fprintf(stderr, "usage: share_check_bench TREE [CHECKS]\n");
        return 2;
    }
    const int checks = argc > 2 ? std::max(0, std::atoi(argv[2])) : 5;
    ScanScope scope;
    scope.tab.name = "share-check-bench";
    scope.tab.locations = {argv[1]};
    const Entries scanned = scan::scanTab(scope, {});
    TabWatch watch(scope, WatchBudget::process());
    auto t = Clock::now();
    TabWatch::Applied applied = watch.apply(scanned, false);
    const double start = msSince(t);
    std::fprintf(stderr, "%zu entries in %zu folders; the update at start %.0f ms\n", scanned->size(),
                 scanned->folderCount(), start);
    std::vector<double> times;
    for (int i = 0; i < checks; ++i) {
        t = Clock::now();
        applied = watch.apply(applied.list, true);
        times.push_back(msSince(t));
        std::fprintf(stderr, "check %d: %.1f ms%s\n", i + 1, times.back(), applied.changed ? " (changed)" : "");
    }
    if (checks > 0)
        std::fprintf(stderr, "median check %.1f ms; load average %s\n", median(times), loadAverage().c_str());
    return 0;
}
