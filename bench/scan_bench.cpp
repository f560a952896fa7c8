// The folder scanner on the generated trees (gen_tree; scripts/bench-scan
// makes them), next to two references run on the same tree in the same run:
// fd (lists the names that fit, stats nothing) and find (stats everything).
// The trees are looked for in the benchmarks' data folder (benchenv.h):
// tree-200k and tree-1m. Suffixes txt and doc, warm page cache (one run of
// each benchmark is made before it is timed).
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "benchenv.h"
#include "file_index/filemanager.h"
#include "file_index/scan_walk.h"
#include "util/console.h"

namespace {

namespace fs = std::filesystem;

// Only joins the path: benchDataFolder makes the data folder when it is missing but not the tree
// in it, so each benchmark asks needTree before it scans.
std::string tree(const std::string& name) { return trovix::bench::benchDataFolder() + "/" + name; }

// The two suffixes are the ones BM_Fdfind passes with -e; change them together, or the scanner and
// fd no longer look for the same names.
trovix::ScanScope scopeFor(const std::string& folder) {
    trovix::ScanScope scope;
    scope.tab.name = "bench";
    scope.tab.suffixes = {"txt", "doc"};
    scope.tab.locations = {folder};
    return scope;
}

// SkipWithError marks the benchmark as failed but does not leave the function, so a caller must
// return at once on false.
bool needTree(benchmark::State& state, const std::string& folder) {
    if (fs::is_directory(folder)) return true;
    state.SkipWithError(("no tree at " + folder + ": run scripts/bench-scan").c_str());
    return false;
}

// Installs a sink that drops what it is given, so no printing falls into the timings. The static
// local runs the lambda on the first call alone; later calls find it initialized.
void quiet() {
    static const bool once = [] {
        trovix::setConsoleSink([](trovix::ConsoleLevel, std::string_view) {});
        return true;
    }();
    (void)once;
}

// readHardDrives as the cache calls it: listing, statuses and the entry list;
// with progress, counting the entries found as the window's status line reads them.
void BM_ReadHardDrives(benchmark::State& state, const std::string& name, trovix::scan::FolderReader::Kind kind,
                       bool progress = false) {
    quiet();
    const std::string folder = tree(name);
    if (!needTree(state, folder)) return;
    // Stands outside the loop because options keeps its address for all the scans. It is neither
    // reset between iterations nor read here.
    std::atomic<std::uint64_t> found{0};
    trovix::scan::ScanOptions options;
    options.reader = kind;
    if (progress) options.progress = &found;
    // The value comes from ->Arg in TREE_BENCHES, so this function cannot be registered without an
    // Arg.
    options.threads = static_cast<unsigned>(state.range(0));
    const auto scope = scopeFor(folder);
    std::size_t entries = trovix::scan::scanTab(scope, options)->size();  // warms the page cache
    for (auto _ : state) {
        auto list = trovix::scan::scanTab(scope, options);
        entries = list->size();
        benchmark::DoNotOptimize(list);
    }
    // The count of the last scan, shown beside the time, so that a difference between the two
    // readers' results shows up in the report.
    state.counters["entries"] = static_cast<double>(entries);
}

// The scan without making the entry list's sorted orders (EntryListBuilder::finish).
void BM_WalkOnly(benchmark::State& state, const std::string& name) {
    quiet();
    const std::string folder = tree(name);
    if (!needTree(state, folder)) return;
    trovix::scan::ScanOptions options;
    options.threads = static_cast<unsigned>(state.range(0));
    const auto scope = scopeFor(folder);
    // Made once before the loop, so the timings hold the walk and the filling of the builder but
    // not the making of the rules.
    const trovix::scan::ScanRules rules(scope);
    std::size_t entries = 0;
    for (auto _ : state) {
        trovix::EntryListBuilder builder;
        benchmark::DoNotOptimize(trovix::scan::walkLocation(folder, rules, builder, options));
        entries = builder.size();
    }
    state.counters["entries"] = static_cast<double>(entries);
}

// The first run is untimed: it warms the page cache and finds out early whether the command works,
// since the shell returns a non-zero status for a missing program. The whole std::system call is
// timed, so starting the shell and the program counts too.
void runCommand(benchmark::State& state, const std::string& command) {
    if (std::system((command + " > /dev/null 2>&1").c_str()) != 0) {
        state.SkipWithError(("failed: " + command).c_str());
        return;
    }
    for (auto _ : state)
        if (std::system((command + " > /dev/null").c_str()) != 0) state.SkipWithError(("failed: " + command).c_str());
}

void BM_Fdfind(benchmark::State& state, const std::string& name) {
    const std::string folder = tree(name);
    if (!needTree(state, folder)) return;
    // -u turns off fd's ignore rules, which would drop files. The '.' is a pattern that matches
    // any name; it has to be there because fd reads its first plain argument as the pattern and
    // the next as the folder.
    runCommand(state, "fdfind -u -e txt -e doc . '" + folder + "'");
}

void BM_Find(benchmark::State& state, const std::string& name) {
    const std::string folder = tree(name);
    if (!needTree(state, folder)) return;
    // The size and the modification time in the format are what make find stat each entry. The
    // doubled backslash leaves \n in the command for find itself to turn into a line end.
    runCommand(state, "find '" + folder + "' -printf '%s %T@ %p\\n'");
}

using trovix::scan::FolderReader;

// UseRealTime goes by the wall clock, as the CPU time of the main thread would miss worker threads
// and the child processes of fd and find. MeasureProcessCPUTime adds up the CPU time of all
// threads of this process. The last line brings its own semicolon, so the macro is used without
// one.
#define TREE_BENCHES(tag, name)                                                                               \
    BENCHMARK_CAPTURE(BM_ReadHardDrives, tag, std::string(name), FolderReader::Kind::Native)                  \
        ->Arg(0)                                                                                              \
        ->Arg(1)                                                                                              \
        ->Unit(benchmark::kMillisecond)                                                                       \
        ->UseRealTime()                                                                                       \
        ->MeasureProcessCPUTime();                                                                            \
    BENCHMARK_CAPTURE(BM_ReadHardDrives, tag##_progress, std::string(name), FolderReader::Kind::Native, true) \
        ->Arg(0)                                                                                              \
        ->Unit(benchmark::kMillisecond)                                                                       \
        ->UseRealTime()                                                                                       \
        ->MeasureProcessCPUTime();                                                                            \
    BENCHMARK_CAPTURE(BM_ReadHardDrives, tag##_filesystem, std::string(name), FolderReader::Kind::Filesystem) \
        ->Arg(0)                                                                                              \
        ->Unit(benchmark::kMillisecond)                                                                       \
        ->UseRealTime()                                                                                       \
        ->MeasureProcessCPUTime();                                                                            \
    BENCHMARK_CAPTURE(BM_WalkOnly, tag, std::string(name))                                                    \
        ->Arg(0)                                                                                              \
        ->Arg(1)                                                                                              \
        ->Unit(benchmark::kMillisecond)                                                                       \
        ->UseRealTime();                                                                                      \
    BENCHMARK_CAPTURE(BM_Fdfind, tag, std::string(name))->Unit(benchmark::kMillisecond)->UseRealTime();       \
    BENCHMARK_CAPTURE(BM_Find, tag, std::string(name))->Unit(benchmark::kMillisecond)->UseRealTime();

TREE_BENCHES(tree_200k, "tree-200k")
TREE_BENCHES(tree_1m, "tree-1m")

}  // namespace

// The trees are fixed, so this program takes no --entries and needs no benchmarkMain; the
// library's own flags, such as --benchmark_filter, still work.
BENCHMARK_MAIN();
