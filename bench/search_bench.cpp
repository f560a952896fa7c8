// The search filter on a generated tab of 1M entries held in memory: one query
// at a time from a fresh Search (no earlier result to build on), a query typed
// key by key into one Search, and beside them the plain form (lower-case both
// sides per entry per query, filter in scan order, then sort) as reference.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "genlist.h"
#include "search/search.h"
#include "util/text.h"

namespace {

using trovix::Entries;
using trovix::EntryList;
using trovix::Order;
using trovix::Search;

constexpr std::size_t kEntries = 1'000'000;

const Entries& entries() {
    static const Entries list = trovix::bench::makeEntryList(kEntries, 1);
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

// The reference: every text lower-cased per entry per query through the
// public matcher and suffix test, in scan order, then sorted by the display
// key (path, ".", lower-cased name; byte by byte) made once per match.
std::vector<EntryList::Index> naiveSearch(const EntryList& list, std::string_view query, Order order) {
    const auto tokens = Search::_tokenize(query);
    std::vector<EntryList::Index> rows;
    for (EntryList::Index i = 0; i < list.size(); ++i) {
        const auto e = list[i];
        if (e.isFolder()) {
            if (Search::_matchSearch(tokens, e.path)) rows.push_back(i);
            continue;
        }
        const auto dot = e.filename.rfind('.');
        if (dot == std::string_view::npos || dot == 0 || !Search::_suffixMatch(e.filename, kNoSuffixes)) continue;
        if (Search::_matchSearch(tokens, e.filename) || Search::_matchSearch(tokens, e.path)) rows.push_back(i);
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
        key += trovix::lowerUtf8(e.filename);
        keyed.push_back({std::move(key), e.datetime, i});
    }
    std::stable_sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) { return a.key < b.key; });
    if (order == Order::NewestFirst)
        std::stable_sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) { return a.date > b.date; });
    for (std::size_t k = 0; k < keyed.size(); ++k) rows[k] = keyed[k].index;
    return rows;
}

// One query with a Search that has seen the list before (its first, empty
// search made the packed names and the suffix rules, as the window's first
// search does) but whose last query does not narrow to this one: the whole
// list is filtered.
void BM_Search(benchmark::State& state, const char* text, Order order) {
    const Entries& list = entries();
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

// The first search of a list with a fresh Search: packs the names and works
// out the suffix rules, then filters.
void BM_FirstSearch(benchmark::State& state, const char* text) {
    const Entries& list = entries();
    for (auto _ : state) {
        Search search;
        auto result = search.filter(list, text, kNoSuffixes, Order::FolderAndName);
        benchmark::DoNotOptimize(result.rows.data());
    }
}

void BM_Naive(benchmark::State& state, const char* text, Order order) {
    const Entries& list = entries();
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
void BM_TypeReport2019(benchmark::State& state) {
    const Entries& list = entries();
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

void registerAll() {
    entries();  // built once, outside the timings
    for (const auto& q : kQueries) {
        const std::string label = std::string("[") + q.label + " '" + q.text + "']";
        benchmark::RegisterBenchmark(("Search/name" + label).c_str(), BM_Search, q.text, Order::FolderAndName)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime()
            ->Repetitions(7)
            ->ReportAggregatesOnly(true);
        benchmark::RegisterBenchmark(("Naive/name" + label).c_str(), BM_Naive, q.text, Order::FolderAndName)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime()
            ->Iterations(1)
            ->Repetitions(3)
            ->ReportAggregatesOnly(true);
    }
    for (const char* text : {"report", "report 2019"}) {
        const std::string label = std::string("['") + text + "']";
        benchmark::RegisterBenchmark(("Search/date" + label).c_str(), BM_Search, text, Order::NewestFirst)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime()
            ->Repetitions(7)
            ->ReportAggregatesOnly(true);
        benchmark::RegisterBenchmark(("Naive/date" + label).c_str(), BM_Naive, text, Order::NewestFirst)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime()
            ->Iterations(1)
            ->Repetitions(3)
            ->ReportAggregatesOnly(true);
    }
    benchmark::RegisterBenchmark("Type/report 2019 key by key", BM_TypeReport2019)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime()
        ->Repetitions(7)
        ->ReportAggregatesOnly(true);
    benchmark::RegisterBenchmark("FirstSearch/name['']", BM_FirstSearch, "")
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime()
        ->Iterations(3)
        ->Repetitions(3)
        ->ReportAggregatesOnly(true);
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    registerAll();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
