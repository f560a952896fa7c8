// Loading and writing a cache file of generated entries (1M: about 150 MB)
// at each size asked for (--entries=1m,10m; 1M by default), measured against
// simdjson's bare parse of the same file in the same process; and the peak
// memory of a load (in a child process, so that nothing of the fixture's
// hides in it).
#include <benchmark/benchmark.h>
#include <simdjson.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <iostream>
#include <memory>
#include <thread>
#include <vector>

#include "benchenv.h"
#include "file_index/cache.h"
#include "genlist.h"

namespace {

using trovix::Cache;
using trovix::Entries;

struct Fixture {
    std::string tab, writeTab;
    Entries list;
    simdjson::padded_string text;
};

// Made once per size: the list, its cache file in the bench data folder
// (which becomes the current directory) and the file's text in memory. Only
// one size is held at a time.
Fixture& fixture(std::size_t n) {
    static std::unique_ptr<Fixture> f;
    const std::string tab = "bench-cache-" + trovix::bench::sizeLabel(n);
    if (f && f->tab == tab) return *f;
    f.reset();
    f = std::make_unique<Fixture>();
    f->tab = tab;
    f->writeTab = tab + "-written";
    std::filesystem::current_path(trovix::bench::benchDataFolder());
    f->list = trovix::bench::makeEntryList(n, 42);
    if (!Cache::_save2disk(f->tab, *f->list)) std::abort();
    if (simdjson::padded_string::load(Cache::cacheFileName(f->tab)).get(f->text)) std::abort();
    return *f;
}

void setBytes(benchmark::State& state, Fixture& f) {
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * f.text.size()));
    state.counters["entries"] = static_cast<double>(f.list->size());
}

// The reference: simdjson's DOM parse of the file's text, already in memory,
// with a parser whose buffers are warm.
void BM_SimdjsonParse(benchmark::State& state) {
    auto& f = fixture(static_cast<std::size_t>(state.range(0)));
    simdjson::dom::parser parser;
    simdjson::dom::element warm;
    if (parser.parse(f.text).get(warm)) std::abort();  // buffers allocated and touched before timing
    for (auto _ : state) {
        simdjson::dom::element root;
        if (parser.parse(f.text).get(root)) std::abort();
        benchmark::DoNotOptimize(root);
    }
    setBytes(state, f);
}

// The same with a new parser each time, as a one-off load has it.
void BM_SimdjsonParseNewParser(benchmark::State& state) {
    auto& f = fixture(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        simdjson::dom::parser parser;
        simdjson::dom::element root;
        if (parser.parse(f.text).get(root)) std::abort();
        benchmark::DoNotOptimize(root);
    }
    setBytes(state, f);
}

// Reading the cache file into a finished entry list: the file read, the parse
// and, beside it on a second thread, the list with its lower-cased texts and
// its folder-and-name order (the newest-first order is made when first asked for).
void BM_CacheLoad(benchmark::State& state) {
    auto& f = fixture(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        Entries loaded = Cache::_readJson(f.tab);
        if (!loaded || loaded->size() != f.list->size()) std::abort();
        benchmark::DoNotOptimize(loaded);
    }
    setBytes(state, f);
}

// Writing the list as a cache file: one streaming pass to a temporary file,
// flushed to disk and renamed into place.
void BM_CacheWrite(benchmark::State& state) {
    auto& f = fixture(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        if (!Cache::_save2disk(f.writeTab, *f.list)) std::abort();
    }
    setBytes(state, f);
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
    auto& f = fixture(static_cast<std::size_t>(state.range(0)));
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
            Entries loaded = Cache::_readJson(f.tab);
            if (!loaded) std::abort();
            benchmark::DoNotOptimize(loaded);
        });
        timed(write, [&] {
            if (!Cache::_save2disk(f.writeTab, *f.list)) std::abort();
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

// The anonymous memory (heap, stacks) of this process in KiB, from /proc/self/status.
long rssAnonKib() {
    std::FILE* in = std::fopen("/proc/self/status", "r");
    if (in == nullptr) return 0;
    char line[256];
    long kib = 0;
    while (std::fgets(line, sizeof line, in) != nullptr)
        if (std::sscanf(line, "RssAnon: %ld", &kib) == 1) break;
    std::fclose(in);
    return kib;
}

// One load in a child process: its time, and the peak growth of the
// child's anonymous memory while it runs (sampled every millisecond) and
// what is left once the list is made, per entry. Private memory beyond this
// (the program's code, mapped files) does not grow with the list.
void BM_CacheLoadPeakMemory(benchmark::State& state) {
    auto& f = fixture(static_cast<std::size_t>(state.range(0)));
    struct Report {
        double ms, peakKib, afterKib;
    };
    std::vector<Report> reports;
    for (auto _ : state) {
        int fds[2];
        if (pipe(fds) != 0) std::abort();
        const pid_t child = fork();
        if (child == 0) {
            close(fds[0]);
            const long before = rssAnonKib();
            std::atomic<bool> done = false;
            std::atomic<long> peak = before;
            std::thread sampler([&] {
                while (!done) {
                    peak = std::max(peak.load(), rssAnonKib());
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                }
            });
            const auto t = std::chrono::steady_clock::now();
            Entries loaded = Cache::_readJson(f.tab);
            const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t).count();
            const long after = rssAnonKib();
            done = true;
            sampler.join();
            const Report r{ms, static_cast<double>(std::max(peak.load(), after) - before),
                           static_cast<double>(after - before)};
            if (!loaded || write(fds[1], &r, sizeof r) != sizeof r) _exit(1);
            _exit(0);
        }
        close(fds[1]);
        Report r{};
        if (read(fds[0], &r, sizeof r) != sizeof r) std::abort();
        close(fds[0]);
        int status = 0;
        waitpid(child, &status, 0);
        reports.push_back(r);
        state.SetIterationTime(r.ms / 1e3);
    }
    auto median = [&](double Report::*field) {
        std::vector<double> v;
        for (const auto& r : reports) v.push_back(r.*field);
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    };
    const double n = static_cast<double>(f.list->size());
    state.counters["load_ms"] = median(&Report::ms);
    state.counters["peak_anon_bytes_per_entry"] = median(&Report::peakKib) * 1024 / n;
    state.counters["kept_anon_bytes_per_entry"] = median(&Report::afterKib) * 1024 / n;
}

void registerAll(const std::vector<std::size_t>& sizes) {
    for (const std::size_t n : sizes) {
        const auto arg = static_cast<std::int64_t>(n);
        benchmark::RegisterBenchmark("BM_SimdjsonParse", BM_SimdjsonParse)
            ->Arg(arg)
            ->Unit(benchmark::kMillisecond)
            ->Iterations(5);
        benchmark::RegisterBenchmark("BM_SimdjsonParseNewParser", BM_SimdjsonParseNewParser)
            ->Arg(arg)
            ->Unit(benchmark::kMillisecond)
            ->Iterations(5);
        benchmark::RegisterBenchmark("BM_CacheLoad", BM_CacheLoad)
            ->Arg(arg)
            ->Unit(benchmark::kMillisecond)
            ->Iterations(5);
        benchmark::RegisterBenchmark("BM_CacheLoadPeakMemory", BM_CacheLoadPeakMemory)
            ->Arg(arg)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond)
            ->Iterations(5);
        benchmark::RegisterBenchmark("BM_CacheWrite", BM_CacheWrite)
            ->Arg(arg)
            ->Unit(benchmark::kMillisecond)
            ->Iterations(5);
        benchmark::RegisterBenchmark("BM_RatiosToParse", BM_RatiosToParse)
            ->Arg(arg)
            ->Unit(benchmark::kMillisecond)
            ->Iterations(7);
    }
}

}  // namespace

int main(int argc, char** argv) { return trovix::bench::benchmarkMain(argc, argv, {1'000'000}, registerAll); }
