// The incremental update and live watching on a large tree, side by side with
// a full scan:
//   update_bench [TREE] [ROUNDS] [all|some] [live]
// TREE (default $TROVIX_BENCH_DATA/update-1m) is a tree of bench/gen_tree that
// this program changes, so it is a tree of its own:
//   gen_tree $TROVIX_BENCH_DATA/update-1m 1000000 50000
// Each round creates a file in 100 folders picked at random (and deletes the
// ones the round before made), then runs a full scan and an update of the
// list before the change, interleaved (A B, then B A), and checks that both
// give the same number of entries. Then live watching: the cost of applying
// one created file to the whole tab, the time from a file's creation to its
// entry in a list, and the memory of the watches. Medians, the median of the
// per-round ratios and the load average are printed. The files it made are
// deleted at the end. With "all" the tab lists every file (no suffixes), with
// "some" the txt and doc files; with "live" only the live watching is measured.
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "benchenv.h"
#include "file_index/scan_update.h"
#include "file_index/scan_walk.h"
#include "file_index/watch.h"
#include "search/search.h"

namespace {

namespace fs = std::filesystem;
using namespace trovix;
using Clock = std::chrono::steady_clock;

using bench::loadAverage;
using bench::median;
using bench::msSince;

void touchFile(const std::string& path) { std::ofstream(path) << "x"; }

}  // namespace

int main(int argc, char** argv) {
    const std::string tree = argc > 1 ? argv[1] : bench::benchDataFolder() + "/update-1m";
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
    if (!fs::is_directory(tree)) {
        std::fprintf(stderr, "update_bench: no tree at %s; make it with gen_tree %s 1000000 50000\n", tree.c_str(),
                     tree.c_str());
        return 1;
    }
    ScanScope scope;
    scope.tab.name = "update-bench";
    scope.tab.locations = {tree};
    const bool all = argc > 3 && std::string_view(argv[3]) == "all";
    if (!all) scope.tab.suffixes = {"txt", "doc"};
    std::printf("tree %s, %s, %d rounds; load average at start %s\n", tree.c_str(),
                all ? "every file" : "suffixes txt and doc", rounds, loadAverage().c_str());

    Entries base = scan::scanTab(scope, {});
    std::vector<std::string> folders;
    for (EntryList::FolderId f = 0; f < base->folderCount(); ++f) folders.emplace_back(base->folderPath(f));
    std::printf("%zu entries, %zu folders\n", base->size(), folders.size());
    if (folders.empty()) {
        std::fprintf(stderr, "update_bench: no folders found in %s\n", tree.c_str());
        return 1;
    }
    std::mt19937_64 rng(15);
    std::vector<std::string> made;
    const bool liveOnly = argc > 4 && std::string_view(argv[4]) == "live";

    // 1. Full scan against the update after 100 folders changed; the update
    // without reading the kept files' status as a reference.
    std::vector<double> full, update, ratio, timesOnly, timesRatio;
    for (int r = 0; r < rounds && !liveOnly; ++r) {
        for (const auto& f : made) fs::remove(f);
        made.clear();
        std::shuffle(folders.begin(), folders.end(), rng);
        for (int i = 0; i < 100; ++i) {
            made.push_back(folders[i] + "/update-bench-" + std::to_string(r) + ".txt");
            touchFile(made.back());
        }
        double a = 0, b = 0, c = 0;
        std::size_t fullSize = 0, listed = 0;
        Entries next;
        for (int step = 0; step < 3; ++step) {
            const int which = (step + r) % 3;  // A B C, B C A, C A B, ...
            if (which == 0) {
                const auto t = Clock::now();
                fullSize = scan::scanTab(scope, {})->size();
                a = msSince(t);
            } else if (which == 2) {
                scan::UpdatePlan plan;
                plan.readStatus = false;
                const auto t = Clock::now();
                (void)scan::updateTab(scope, base, std::move(plan));
                c = msSince(t);
            } else {
                const auto t = Clock::now();
                const scan::UpdateOutcome out = scan::updateTab(scope, base, {});
                b = msSince(t);
                next = out.list;
                listed = out.listed;
            }
        }
        if (next->size() != fullSize) std::printf("MISMATCH: update %zu entries, scan %zu\n", next->size(), fullSize);
        base = next;
        full.push_back(a);
        update.push_back(b);
        ratio.push_back(b / a);
        timesOnly.push_back(c);
        timesRatio.push_back(c / a);
        std::printf(
            "round %d: full scan %.0f ms, update %.0f ms (%zu folders listed), ratio %.3f; without status "
            "reads %.0f ms, ratio %.3f; load %s\n",
            r + 1, a, b, listed, b / a, c, c / a, loadAverage().c_str());
    }
    if (!liveOnly)
        std::printf(
            "median full scan %.0f ms, median update %.0f ms, median per-round ratio %.3f; without status reads "
            "median %.0f ms, median ratio %.3f\n",
            median(full), median(update), median(ratio), median(timesOnly), median(timesRatio));

    // 2. Live watching: watches, memory, applying one change, creation to list.
    WatchBudget& budget = WatchBudget::process();
    TabWatch watch(scope, budget);
    auto t = Clock::now();
    base = watch.apply(base, false).list;
    const Freshness fresh = watch.freshness();
    std::printf(
        "watching: first apply (every folder opened and watched) %.0f ms; budget %zu watches, %zu folders "
        "watched, %zu checked on a timer; %.1f bytes of our own per watched folder\n",
        msSince(t), budget.limit(), fresh.watched, fresh.checked,
        fresh.watched ? double(watch.ownBytes()) / double(fresh.watched) : 0.0);

    std::vector<double> applyMs, searchMs, eventMs;
    Search search;
    for (int r = 0; r < rounds; ++r) {
        // A folder that is watched: one the events name.
        std::string file;
        Clock::time_point created;
        for (;;) {
            std::shuffle(folders.begin(), folders.end(), rng);
            file = folders[0] + "/live-bench-" + std::to_string(r) + ".txt";
            created = Clock::now();
            touchFile(file);
            pollfd p{static_cast<int>(watch.handle()), POLLIN, 0};
            if (::poll(&p, 1, 200) > 0 && watch.readEvents()) break;
            made.push_back(file);  // unwatched: try another
        }
        made.push_back(file);
        t = Clock::now();
        base = watch.apply(base, false).list;
        applyMs.push_back(msSince(t));
        t = Clock::now();
        const SearchResult found = search.filter(base, "live-bench-" + std::to_string(r), {}, Order::FolderAndName);
        searchMs.push_back(msSince(t));
        eventMs.push_back(msSince(created));
        if (found.size() != 1) std::printf("MISMATCH: %zu rows for the created file\n", found.size());
    }
    std::printf(
        "one created file applied to the whole tab: median %.0f ms; its search %.0f ms; creation to list "
        "without the 1 s gathering %.0f ms, so %.0f ms with it (median of %d)\n",
        median(applyMs), median(searchMs), median(eventMs), 1000 + median(eventMs), rounds);

    // The timed check of the folders beyond the budget, with nothing changed:
    // what a partly live tab costs each minute.
    std::vector<double> checkMs;
    for (int r = 0; r < rounds && fresh.checked > 0; ++r) {
        t = Clock::now();
        const TabWatch::Applied checked = watch.apply(base, true);
        checkMs.push_back(msSince(t));
        if (checked.list != base)
            std::printf("the timed check made a new list: %s\n", checked.changed ? "changed" : "same");
        base = checked.list;
    }
    if (!checkMs.empty())
        std::printf("timed check of the %zu unwatched folders, nothing changed: median %.0f ms (median of %d)\n",
                    fresh.checked, median(checkMs), rounds);

    for (const auto& f : made) fs::remove(f);
    std::printf("load average at end %s\n", loadAverage().c_str());
    return 0;
}
