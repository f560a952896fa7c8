// The search filter on a generated tab held in memory, at each size asked for
// (--entries=1m,10m; 1M by default): one query at a time from a fresh Search
// (no earlier result to build on), a query typed key by key into one Search,
// and beside them the plain form (texts lower-cased once per list, then per
// query a find per entry in scan order and a sort) as reference, up to 2M
// entries (beyond, its strings alone take gigabytes); then the first sort of
// each column's order and the splice of a live update. Every figure is the
// median of its repetitions.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "benchenv.h"
#include "genlist.h"
#include "search/search.h"
#include "util/text.h"

namespace {

using trovix::Entries;
using trovix::EntryList;
using trovix::Order;
using trovix::Search;

// The reference is left out above this size.
constexpr std::size_t kLargestNaive = 2'000'000;

// The list of each size, made once, outside the timings.
const Entries& entries(std::size_t n) {
    static std::map<std::size_t, Entries> lists;
    Entries& list = lists[n];
    if (!list) list = trovix::bench::makeEntryList(n, 1);
    return list;
}

const std::vector<std::string> kNoSuffixes;

struct Query {
    const char* label;
    const char* text;
};
constexpr Query kQueries[] = {
    {"1 common", "report"},
    {"1 rare", "quokka"},
    {"2 common", "report 2019"},
    {"2 rare", "quokka pdf"},
    {"3 common", "report 2019 pdf"},
    {"3 rare", "quokka 2019 pdf"},
    {"1 letter", "r"},
    {"none", ""},
};

// The reference, as a plain program would write it: every name and folder
// path lower-cased once per list (outside the timings, as the real filter's
// texts are), then per query a loop over all entries in scan order with
// string_view::find for the tokens in order, then a sort of the matches by
// the display key (path, ".", lower-cased name; byte by byte).
struct NaiveList {
    std::vector<std::string> lowerName, lowerPath;
    std::vector<bool> folder, passes;  // passes: a folder, or a file with a "." past its first byte
};

const NaiveList& naiveList(std::size_t size) {
    static std::map<std::size_t, NaiveList> lists;
    auto [it, made] = lists.try_emplace(size);
    if (!made) return it->second;
    {
        const EntryList& list = *entries(size);
        NaiveList& n = it->second;
        for (EntryList::Index i = 0; i < list.size(); ++i) {
            const auto e = list[i];
            n.lowerName.push_back(trovix::lowerUtf8(e.filename));
            n.lowerPath.push_back(trovix::lowerUtf8(e.path));
            n.folder.push_back(e.isFolder());
            const auto dot = e.filename.rfind('.');
            n.passes.push_back(e.isFolder() || (dot != std::string_view::npos && dot != 0));
        }
    }
    return it->second;
}

bool naiveMatch(const std::vector<std::string>& tokens, std::string_view text) {
    std::size_t from = 0;
    for (const auto& t : tokens) {
        if (from > text.size()) return false;
        const auto at = text.find(t, from);
        if (at == std::string_view::npos) return false;
        from = at + 1;
    }
    return true;
}

std::vector<EntryList::Index> naiveSearch(const EntryList& list, std::string_view query, Order order) {
    const NaiveList& n = naiveList(list.size());
    auto tokens = Search::_tokenize(query);
    for (auto& t : tokens) t = trovix::lowerUtf8(t);
    std::vector<EntryList::Index> rows;
    for (EntryList::Index i = 0; i < list.size(); ++i) {
        if (!n.passes[i]) continue;
        if ((!n.folder[i] && naiveMatch(tokens, n.lowerName[i])) || naiveMatch(tokens, n.lowerPath[i]))
            rows.push_back(i);
    }
    struct Keyed {
        std::string key;
        std::string_view date;
        EntryList::Index index;
    };
    std::vector<Keyed> keyed;
    keyed.reserve(rows.size());
    for (const auto i : rows) {
        const auto e = list[i];
        std::string key(e.path);
        key += '.';
        key += n.lowerName[i];
        keyed.push_back({std::move(key), e.datetime, i});
    }
    std::stable_sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) { return a.key < b.key; });
    if (order == Order::NewestFirst)
        std::stable_sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) { return a.date > b.date; });
    for (std::size_t k = 0; k < keyed.size(); ++k) rows[k] = keyed[k].index;
    return rows;
}

// One query with a Search that has seen the list before (its first, empty
// search worked out the suffix rules, as the window's first search does) but whose last query does not narrow to this
// one: the whole list is filtered.
void BM_Search(benchmark::State& state, std::size_t n, const char* text, Order order) {
    const Entries& list = entries(n);
    Search search;
    (void)search.filter(list, "", kNoSuffixes, order);
    std::size_t found = 0;
    for (auto _ : state) {
        auto result = search.filter(list, text, kNoSuffixes, order);
        found = result.size();
        benchmark::DoNotOptimize(result.rows.data());
        state.PauseTiming();
        (void)search.filter(list, "zzzz", kNoSuffixes, order);  // a query that no other narrows
        state.ResumeTiming();
    }
    state.counters["matches"] = static_cast<double>(found);
}

// The first search of a list with a fresh Search: works out the suffix
// rules, then filters.
void BM_FirstSearch(benchmark::State& state, std::size_t n, const char* text) {
    const Entries& list = entries(n);
    for (auto _ : state) {
        Search search;
        auto result = search.filter(list, text, kNoSuffixes, Order::FolderAndName);
        benchmark::DoNotOptimize(result.rows.data());
    }
}

void BM_Naive(benchmark::State& state, std::size_t n, const char* text, Order order) {
    const Entries& list = entries(n);
    std::size_t found = 0;
    for (auto _ : state) {
        auto rows = naiveSearch(*list, text, order);
        found = rows.size();
        benchmark::DoNotOptimize(rows.data());
    }
    state.counters["matches"] = static_cast<double>(found);
}

// "report 2019" typed key by key after the empty first search: the whole
// sequence of 11 searches per iteration.
void BM_TypeReport2019(benchmark::State& state, std::size_t n) {
    const Entries& list = entries(n);
    const std::string typed = "report 2019";
    Search search;
    for (auto _ : state) {
        state.PauseTiming();
        (void)search.filter(list, "", kNoSuffixes, Order::FolderAndName);
        state.ResumeTiming();
        for (std::size_t k = 1; k <= typed.size(); ++k) {
            auto result = search.filter(list, std::string_view(typed).substr(0, k), kNoSuffixes, Order::FolderAndName);
            benchmark::DoNotOptimize(result.rows.data());
        }
    }
}

// The first use of a column's order on a fresh list of every entry (each
// iteration builds the list anew, untimed): the sort a header click waits for.
void BM_FirstOrder(benchmark::State& state, std::size_t n, Order order) {
    const trovix::EntryList& source = *entries(n);
    for (auto _ : state) {
        state.PauseTiming();
        trovix::EntryListBuilder builder;
        for (trovix::EntryList::Index i = 0; i < source.size(); ++i) {
            const trovix::EntryRef e = source[i];
            builder.add(e.filename, e.path, e.size, e.datetime);
        }
        Entries fresh = builder.finish();
        state.ResumeTiming();
        benchmark::DoNotOptimize(fresh->order(order).data());
        state.PauseTiming();
        fresh.reset();
        state.ResumeTiming();
    }
}

// EntryList::splice as a live update calls it, on the list of every entry
// with every order made: 100 folders picked at random (the same each run)
// are left out of the base and come back in the added list, listed again with
// one more file each. Each iteration makes the new list and carries every
// order over; freeing it is not timed.
void BM_Splice(benchmark::State& state, std::size_t n) {
    static std::map<std::size_t, Entries> bases;
    Entries& base = bases[n];
    if (!base) {
        const EntryList& source = *entries(n);
        trovix::EntryListBuilder builder;
        for (EntryList::Index i = 0; i < source.size(); ++i) builder.add(source[i].toFileSpec());
        base = builder.finish();
        for (std::size_t k = 0; k < trovix::kOrderCount; ++k) (void)base->order(static_cast<Order>(k));
    }
    std::vector<char> keep(base->folderCount(), 1);
    std::mt19937 rng(2024);
    for (int picked = 0; picked < 100;) {
        const auto f = static_cast<EntryList::FolderId>(rng() % base->folderCount());
        if (keep[f] != 0) {
            keep[f] = 0;
            ++picked;
        }
    }
    trovix::EntryListBuilder addedBuilder;
    for (EntryList::Index i = 0; i < base->size(); ++i)
        if (keep[base->folderOf(i)] == 0) addedBuilder.add((*base)[i].toFileSpec());
    for (EntryList::FolderId f = 0; f < base->folderCount(); ++f)
        if (keep[f] == 0) addedBuilder.add("splice-bench.txt", base->folderPath(f), "1K", "2024-06-01");
    const Entries added = addedBuilder.finish();
    for (auto _ : state) {
        Entries spliced = EntryList::splice(*base, keep, *added, {});
        benchmark::DoNotOptimize(spliced->order(Order::LargestFirst).data());
        state.PauseTiming();
        spliced.reset();
        state.ResumeTiming();
    }
    state.counters["added"] = static_cast<double>(added->size());
}

void registerAll(const std::vector<std::size_t>& sizes) {
    for (const std::size_t n : sizes) {
        entries(n);  // built once, outside the timings
        const bool naive = n <= kLargestNaive;
        if (naive) naiveList(n);
        const std::string at = "/" + trovix::bench::sizeLabel(n);
        for (const auto& q : kQueries) {
            const std::string label = std::string("[") + q.label + " '" + q.text + "']";
            benchmark::RegisterBenchmark(("Search/name" + label + at).c_str(), BM_Search, n, q.text,
                                         Order::FolderAndName)
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime()
                ->Repetitions(7)
                ->ReportAggregatesOnly(true);
            if (naive)
                benchmark::RegisterBenchmark(("Naive/name" + label + at).c_str(), BM_Naive, n, q.text,
                                             Order::FolderAndName)
                    ->Unit(benchmark::kMillisecond)
                    ->UseRealTime()
                    ->Iterations(1)
                    ->Repetitions(5)
                    ->ReportAggregatesOnly(true);
        }
        for (const char* text : {"report", "report 2019"}) {
            const std::string label = std::string("['") + text + "']";
            benchmark::RegisterBenchmark(("Search/date" + label + at).c_str(), BM_Search, n, text, Order::NewestFirst)
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime()
                ->Repetitions(7)
                ->ReportAggregatesOnly(true);
            if (naive)
                benchmark::RegisterBenchmark(("Naive/date" + label + at).c_str(), BM_Naive, n, text, Order::NewestFirst)
                    ->Unit(benchmark::kMillisecond)
                    ->UseRealTime()
                    ->Iterations(1)
                    ->Repetitions(5)
                    ->ReportAggregatesOnly(true);
        }
        benchmark::RegisterBenchmark(("Type/report 2019 key by key" + at).c_str(), BM_TypeReport2019, n)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime()
            ->Repetitions(7)
            ->ReportAggregatesOnly(true);
        // Every order but folder-and-name, which finish() makes.
        for (const auto& [label, order] :
             {std::pair{"name", Order::NameAscending}, std::pair{"name down", Order::NameDescending},
              std::pair{"size", Order::LargestFirst}, std::pair{"size up", Order::SmallestFirst},
              std::pair{"newest", Order::NewestFirst}, std::pair{"oldest", Order::OldestFirst},
              std::pair{"folder down", Order::FolderAndNameReversed}})
            benchmark::RegisterBenchmark((std::string("FirstOrder/") + label + at).c_str(), BM_FirstOrder, n, order)
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime()
                ->MeasureProcessCPUTime()
                ->Iterations(1)
                ->Repetitions(5)
                ->ReportAggregatesOnly(true);
        benchmark::RegisterBenchmark(("Splice/100 folders, every order" + at).c_str(), BM_Splice, n)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime()
            ->Iterations(3)
            ->Repetitions(5)
            ->ReportAggregatesOnly(true);
        benchmark::RegisterBenchmark(("FirstSearch/name['']" + at).c_str(), BM_FirstSearch, n, "")
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime()
            ->Iterations(3)
            ->Repetitions(3)
            ->ReportAggregatesOnly(true);
    }
}

}  // namespace

int main(int argc, char** argv) { return trovix::bench::benchmarkMain(argc, argv, {1'000'000}, registerAll); }
