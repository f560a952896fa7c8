// Loading and writing a cache file of 1M entries (about 180 MB), measured
// against simdjson's bare parse of the same file in the same process.
#include <benchmark/benchmark.h>
#include <simdjson.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <iostream>

#include "benchenv.h"
#include "genlist.h"
#include "file_index/cache.h"

namespace {

using trovix::Cache;
using trovix::Entries;

constexpr std::size_t kEntries = 1'000'000;
const std::string kTab = "bench-cache-1m";
const std::string kWriteTab = "bench-cache-1m-written";

struct Fixture {
    Entries list;
    simdjson::padded_string text;
};

// Made once per process: the list, its cache file in the bench data folder
// (which becomes the current directory) and the file's text in memory.
Fixture& fixture() {
    static Fixture f = [] {
        Fixture made;
        std::filesystem::current_path(trovix::bench::benchDataFolder());
        made.list = trovix::bench::makeEntryList(kEntries, 42);
        if (!Cache::_save2disk(kTab, *made.list)) std::abort();
        if (simdjson::padded_string::load(Cache::cacheFileName(kTab)).get(made.text)) std::abort();
        return made;
    }();
    return f;
}

void setBytes(benchmark::State& state) {
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * fixture().text.size()));
    state.counters["entries"] = static_cast<double>(fixture().list->size());
}

// The reference: simdjson's DOM parse of the file's text, already in memory,
// with a parser whose buffers are warm.
void BM_SimdjsonParse(benchmark::State& state) {
    auto& f = fixture();
    simdjson::dom::parser parser;
    simdjson::dom::element warm;
    if (parser.parse(f.text).get(warm)) std::abort();  // buffers allocated and touched before timing
    for (auto _ : state) {
        simdjson::dom::element root;
        if (parser.parse(f.text).get(root)) std::abort();
        benchmark::DoNotOptimize(root);
    }
    setBytes(state);
}

// The same with a new parser each time, as a one-off load has it.
void BM_SimdjsonParseNewParser(benchmark::State& state) {
    auto& f = fixture();
    for (auto _ : state) {
        simdjson::dom::parser parser;
        simdjson::dom::element root;
        if (parser.parse(f.text).get(root)) std::abort();
        benchmark::DoNotOptimize(root);
    }
    setBytes(state);
}

// Reading the cache file into a finished entry list: the file read, the parse,
// the list with its lower-cased texts, and both orders.
void BM_CacheLoad(benchmark::State& state) {
    auto& f = fixture();
    for (auto _ : state) {
        Entries loaded = Cache::_readJson(kTab);
        if (!loaded || loaded->size() != f.list->size()) std::abort();
        benchmark::DoNotOptimize(loaded);
    }
    setBytes(state);
}

// Writing the list as a cache file: one streaming pass to a temporary file,
// flushed to disk and renamed into place.
void BM_CacheWrite(benchmark::State& state) {
    auto& f = fixture();
    for (auto _ : state) {
        if (!Cache::_save2disk(kWriteTab, *f.list)) std::abort();
    }
    setBytes(state);
}

// Process CPU time: the machine's other work does not count, page faults do.
std::chrono::nanoseconds cpuNow() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return std::chrono::seconds(t.tv_sec) + std::chrono::nanoseconds(t.tv_nsec);
}

// The three in turn, each round, so that they meet the same machine state;
// the counters hold the best time of each (wall clock and CPU) and the ratios
// to the parse.
void BM_RatiosToParse(benchmark::State& state) {
    auto& f = fixture();
    using Clock = std::chrono::steady_clock;
    auto ms = [](auto d) { return std::chrono::duration<double, std::milli>(d).count(); };
    struct Best {
        double wall = 1e300;
        double cpu = 1e300;
    };
    Best parse, load, write;
    auto timed = [&](Best& best, auto&& work) {
        const auto w0 = Clock::now();
        const auto c0 = cpuNow();
        work();
        best.cpu = std::min(best.cpu, ms(cpuNow() - c0));
        best.wall = std::min(best.wall, ms(Clock::now() - w0));
    };
    simdjson::dom::parser parser;
    for (auto _ : state) {
        timed(parse, [&] {
            simdjson::dom::element root;
            if (parser.parse(f.text).get(root)) std::abort();
            benchmark::DoNotOptimize(root);
        });
        timed(load, [&] {
            Entries loaded = Cache::_readJson(kTab);
            if (!loaded) std::abort();
            benchmark::DoNotOptimize(loaded);
        });
        timed(write, [&] {
            if (!Cache::_save2disk(kWriteTab, *f.list)) std::abort();
        });
    }
    state.counters["parse_ms"] = parse.wall;
    state.counters["load_ms"] = load.wall;
    state.counters["write_ms"] = write.wall;
    state.counters["load_per_parse"] = load.wall / parse.wall;
    state.counters["write_per_parse"] = write.wall / parse.wall;
    state.counters["parse_cpu_ms"] = parse.cpu;
    state.counters["load_cpu_ms"] = load.cpu;
    state.counters["write_cpu_ms"] = write.cpu;
    state.counters["load_per_parse_cpu"] = load.cpu / parse.cpu;
    state.counters["write_per_parse_cpu"] = write.cpu / parse.cpu;
    state.counters["file_MB"] = static_cast<double>(f.text.size()) / 1e6;
}

BENCHMARK(BM_SimdjsonParse)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_SimdjsonParseNewParser)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_CacheLoad)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_CacheWrite)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_RatiosToParse)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
