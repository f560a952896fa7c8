// Memory and build time of a tab's entry list at each size asked for
// (--entries=1m,10m; 1M by default; about one folder per 20 entries),
// lower-cased texts and the folder-and-name order included.
#include <benchmark/benchmark.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "benchenv.h"
#include "file_index/entrylist.h"
#include "file_index/filespec.h"
#include "genlist.h"
#include "util/text.h"

namespace {

using trovix::Entries;
using trovix::EntryList;
using trovix::EntryListBuilder;

// The size of the benchmarks now running (set before each).
std::size_t entriesNow = 1'000'000;

// The generated entries as one flat text (four texts per entry, each ended
// by a zero byte), so that building from it allocates nothing but the list.
struct Flat {
    std::string text;
    std::size_t count = 0;
};

// The entries of the size now running, made once per size (one held at a time).
const Flat& flat() {
    static Flat f;
    static std::size_t madeFor = 0;
    if (madeFor != entriesNow) {
        f = Flat{};
        madeFor = entriesNow;
        Flat& made = f;
        trovix::bench::generateEntries(
            entriesNow, 42, [&](std::string_view n, std::string_view p, std::string_view s, std::string_view d) {
                for (auto t : {n, p, s, d}) {
                    made.text += t;
                    made.text += '\0';
                }
                ++made.count;
            });
    }
    return f;
}

template <class F>
void forEachFlat(F&& f) {
    const char* p = flat().text.data();
    for (std::size_t i = 0; i < flat().count; ++i) {
        std::string_view t[4];
        for (auto& v : t) {
            v = std::string_view(p);
            p += v.size() + 1;
        }
        f(t[0], t[1], t[2], t[3]);
    }
}

Entries buildList() {
    EntryListBuilder builder;
    forEachFlat([&](auto n, auto p, auto s, auto d) { builder.add(n, p, s, d); });
    return builder.finish();
}

// Runs build() in a child process and answers the growth of its resident
// memory across the call (the result kept alive), so that memory freed and
// kept by the allocator in earlier benchmarks cannot hide any of it.
double residentGrowthInChild(const std::function<std::shared_ptr<void>()>& build) {
    int fds[2];
    if (pipe(fds) != 0) std::abort();
    const pid_t child = fork();
    if (child == 0) {
        close(fds[0]);
        const std::size_t before = trovix::bench::residentBytes();
        auto kept = build();
        const std::size_t after = trovix::bench::residentBytes();
        const double growth = static_cast<double>(after) - static_cast<double>(before);
        if (write(fds[1], &growth, sizeof growth) != sizeof growth) _exit(1);
        _exit(0);
    }
    close(fds[1]);
    double growth = -1;
    if (read(fds[0], &growth, sizeof growth) != sizeof growth) growth = -1;
    close(fds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    return growth;
}

void BM_EntryListResidentBytes(benchmark::State& state) {
    flat();
    // What the list holds, for reading the figure: name and path bytes per entry.
    double nameBytes = 0;
    double pathBytes = 0;
    forEachFlat([&](auto n, auto p, auto, auto) {
        nameBytes += static_cast<double>(n.size());
        pathBytes += static_cast<double>(p.size());
    });
    state.counters["avg_name_bytes"] = nameBytes / static_cast<double>(flat().count);
    state.counters["avg_path_bytes"] = pathBytes / static_cast<double>(flat().count);
    double growth = 0;
    for (auto _ : state)
        growth = residentGrowthInChild(
            [] { return std::static_pointer_cast<void>(std::const_pointer_cast<EntryList>(buildList())); });
    state.counters["bytes_per_entry"] = growth / static_cast<double>(flat().count);
    state.counters["entries"] = static_cast<double>(flat().count);
}

// For comparison: the plain layout, one FileSpec (four strings) per entry
// behind a shared pointer, a lower-cased name string each and the two orders.
void BM_PlainLayoutResidentBytes(benchmark::State& state) {
    flat();
    struct Plain {
        std::vector<std::shared_ptr<const trovix::FileSpec>> specs;
        std::vector<std::string> lower;
        std::vector<std::uint32_t> byName, byDate;
    };
    double growth = 0;
    for (auto _ : state) {
        growth = residentGrowthInChild([] {
            auto plain = std::make_shared<Plain>();
            forEachFlat([&](auto n, auto p, auto s, auto d) {
                plain->specs.push_back(std::make_shared<const trovix::FileSpec>(trovix::FileSpec::s(d, n, p, s)));
                plain->lower.push_back(trovix::lowerUtf8(n));
            });
            plain->byName.resize(plain->specs.size());
            plain->byDate.resize(plain->specs.size());
            return std::static_pointer_cast<void>(plain);
        });
    }
    state.counters["bytes_per_entry"] = growth / static_cast<double>(flat().count);
}

// Building the list from the entries' texts, finish() included.
void BM_BuildAndFinish(benchmark::State& state) {
    flat();
    for (auto _ : state) {
        Entries list = buildList();
        benchmark::DoNotOptimize(list);
    }
    state.counters["entries"] = static_cast<double>(flat().count);
}

// finish() alone: the lower-cased texts are made while adding, so this is the
// two orders.
void BM_Finish(benchmark::State& state) {
    flat();
    for (auto _ : state) {
        state.PauseTiming();
        auto builder = std::make_unique<EntryListBuilder>();
        forEachFlat([&](auto n, auto p, auto s, auto d) { builder->add(n, p, s, d); });
        state.ResumeTiming();
        Entries list = builder->finish();
        benchmark::DoNotOptimize(list);
        state.PauseTiming();
        list.reset();
        builder.reset();
        state.ResumeTiming();
    }
    state.counters["entries"] = static_cast<double>(flat().count);
}

// The cost of memory that the process touches for the first time, which
// building any large list pays: 64 MiB written once, page by page.
void BM_TouchFreshMemory64MiB(benchmark::State& state) {
    constexpr std::size_t kBytes = std::size_t{64} << 20;
    for (auto _ : state) {
        char* p = static_cast<char*>(std::malloc(kBytes));
        for (std::size_t i = 0; i < kBytes; i += 4096) p[i] = 1;
        benchmark::DoNotOptimize(p);
        std::free(p);
    }
}

// Sets the size for the benchmarks registered after it, when they start.
template <class F>
auto atSize(std::size_t n, F f) {
    return [n, f](benchmark::State& state) {
        entriesNow = n;
        f(state);
    };
}

// The benchmarks of each size.
void registerAll(const std::vector<std::size_t>& sizes) {
    benchmark::RegisterBenchmark("BM_TouchFreshMemory64MiB", BM_TouchFreshMemory64MiB)
        ->Iterations(3)
        ->Unit(benchmark::kMillisecond);
    for (const std::size_t n : sizes) {
        const std::string at = "/" + trovix::bench::sizeLabel(n);
        benchmark::RegisterBenchmark(("BM_EntryListResidentBytes" + at).c_str(), atSize(n, BM_EntryListResidentBytes))
            ->Iterations(1)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("BM_PlainLayoutResidentBytes" + at).c_str(),
                                     atSize(n, BM_PlainLayoutResidentBytes))
            ->Iterations(1)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("BM_BuildAndFinish" + at).c_str(), atSize(n, BM_BuildAndFinish))
            ->Iterations(5)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("BM_Finish" + at).c_str(), atSize(n, BM_Finish))
            ->Iterations(5)
            ->Unit(benchmark::kMillisecond);
    }
}

}  // namespace

int main(int argc, char** argv) { return trovix::bench::benchmarkMain(argc, argv, {1'000'000}, registerAll); }
