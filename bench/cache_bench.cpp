// Loading and writing a cache file of 1M entries (about 180 MB), measured
// against simdjson's bare parse of the same file in the same process.
#include <benchmark/benchmark.h>
#include <simdjson.h>

#include <algorithm>
#include <cstdio>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <iostream>
#include <vector>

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

// Reading the cache file into a finished entry list: the file read, the parse
// and, beside it on a second thread, the list with its lower-cased texts and
// its folder-and-name order (the newest-first order is made when first asked for).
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
// the counters hold the median of each (wall clock and CPU) and the medians
// of the per-round ratios to the parse, with the load average.
void BM_RatiosToParse(benchmark::State& state) {
    auto& f = fixture();
    using Clock = std::chrono::steady_clock;
    auto ms = [](auto d) { return std::chrono::duration<double, std::milli>(d).count(); };
    struct Times {
        std::vector<double> wall, cpu;
    };
    Times parse, load, write;
    auto timed = [&](Times& times, auto&& work) {
        const auto w0 = Clock::now();
        const auto c0 = cpuNow();
        work();
        times.cpu.push_back(ms(cpuNow() - c0));
        times.wall.push_back(ms(Clock::now() - w0));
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
    auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v.empty() ? 0.0 : (v[(v.size() - 1) / 2] + v[v.size() / 2]) / 2;
    };
    auto ratios = [&](const std::vector<double>& a, const std::vector<double>& b) {
        std::vector<double> r;
        for (std::size_t k = 0; k < a.size(); ++k) r.push_back(a[k] / b[k]);
        return median(r);
    };
    state.counters["parse_ms"] = median(parse.wall);
    state.counters["load_ms"] = median(load.wall);
    state.counters["write_ms"] = median(write.wall);
    state.counters["load_per_parse"] = ratios(load.wall, parse.wall);
    state.counters["write_per_parse"] = ratios(write.wall, parse.wall);
    state.counters["parse_cpu_ms"] = median(parse.cpu);
    state.counters["load_cpu_ms"] = median(load.cpu);
    state.counters["write_cpu_ms"] = median(write.cpu);
    state.counters["load_per_parse_cpu"] = ratios(load.cpu, parse.cpu);
    state.counters["write_per_parse_cpu"] = ratios(write.cpu, parse.cpu);
    double loadavg = 0;
    if (std::FILE* avg = std::fopen("/proc/loadavg", "r")) {
        if (std::fscanf(avg, "%lf", &loadavg) != 1) loadavg = 0;
        std::fclose(avg);
    }
    state.counters["loadavg"] = loadavg;
    state.counters["file_MB"] = static_cast<double>(f.text.size()) / 1e6;
}

BENCHMARK(BM_SimdjsonParse)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_SimdjsonParseNewParser)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_CacheLoad)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_CacheWrite)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_RatiosToParse)->Unit(benchmark::kMillisecond)->Iterations(7);

}  // namespace

BENCHMARK_MAIN();
