// A catalog of 1M entries read with a map and without one, and searched:
//   catalog_bench [ROUNDS]
// The catalog is a cache file of bench/support/genlist's made-up tab in the
// bench data folder. Each round reads it as a catalog tab with a map of
// three rules (each folder's path mapped once, as the list is built) and
// with none, in turn (A B, then B A), then times the same searches on both
// lists: a map costs its reading a little and every search nothing, since
// the list holds the mapped paths. Medians, the median of the per-round
// ratios and the load average are printed.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "benchenv.h"
#include "file_index/cachefile.h"
#include "file_index/catalog.h"
#include "genlist.h"
#include "search/search.h"
#include "util/console.h"

namespace {

using namespace trovix;
using Clock = std::chrono::steady_clock;
using bench::loadAverage;
using bench::median;
using bench::msSince;

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    (void)setConsoleSink([](ConsoleLevel, std::string_view) {});
    const std::filesystem::path file = std::filesystem::path(bench::benchDataFolder()) / "catalog-1m.json";
    if (!std::filesystem::exists(file) && !cachefile::write(file.string(), *bench::makeEntryList(1'000'000, 42)).ok()) {
        std::fprintf(stderr, "catalog_bench: cannot write %s\n", file.c_str());
        return 1;
    }
    TabDefinition mapped;
    mapped.name = "mapped";
    mapped.catalog = file.string();
    mapped.map = {{"C:/Users/Alex/Documents", "/mnt/nas/alex/documents"},
                  {"D:/Projects", "\\\\nas\\projects"},
                  {"D:/Projects/Archive", "Z:/archive"}};
    TabDefinition plain = mapped;
    plain.name = "plain";
    plain.map.clear();
    const char* queries[] = {"report", "budget 2019", "quokka", "zzzz", "nas projects"};
    std::printf("catalog %s, %d rounds; load average at start %s\n", file.c_str(), rounds, loadAverage().c_str());

    std::vector<double> readMapped, readPlain, readRatio, searchMapped, searchPlain, searchRatio;
    for (int r = 0; r < rounds; ++r) {
        double a = 0, b = 0;
        Entries withMap, without;
        for (int step = 0; step < 2; ++step) {
            const bool first = (step + r) % 2 == 0;
            const auto t = Clock::now();
            if (first)
                withMap = catalog::read(mapped).list;
            else
                without = catalog::read(plain).list;
            (first ? a : b) = msSince(t);
        }
        // Each search on a fresh Search (no memo), on both lists in turn.
        double sa = 0, sb = 0;
        for (const char* q : queries) {
            for (int step = 0; step < 2; ++step) {
                const bool first = (step + r) % 2 == 0;
                Search search;
                const auto t = Clock::now();
                (void)search.filter(first ? withMap : without, q, {}, Order::FolderAndName);
                (first ? sa : sb) += msSince(t);
            }
        }
        readMapped.push_back(a);
        readPlain.push_back(b);
        readRatio.push_back(a / b);
        searchMapped.push_back(sa);
        searchPlain.push_back(sb);
        searchRatio.push_back(sa / sb);
        std::printf(
            "round %d: read with map %.0f ms, without %.0f ms; %zu searches %.1f ms and %.1f ms; %zu entries in "
            "%zu folders; load %s\n",
            r + 1, a, b, std::size(queries), sa, sb, withMap->size(), withMap->folderCount(), loadAverage().c_str());
    }
    std::printf(
        "median read with map %.0f ms, without %.0f ms, median per-round ratio %.3f; median searches with map "
        "%.1f ms, without %.1f ms, median per-round ratio %.3f\n",
        median(readMapped), median(readPlain), median(readRatio), median(searchMapped), median(searchPlain),
        median(searchRatio));
    return 0;
}
