#include "benchenv.h"

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace trovix::bench {

std::string benchDataFolder() {
    const char* env = std::getenv("TROVIX_BENCH_DATA");
    std::string folder;
    if (env != nullptr && *env != '\0') {
        folder = env;
    } else {
        const char* tmp = std::getenv("TMPDIR");
        folder = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/trovix-bench-data";
    }
    std::filesystem::create_directories(folder);
    return folder;
}

std::size_t residentBytes() {
    std::FILE* f = std::fopen("/proc/self/statm", "r");
    if (f == nullptr) return 0;
    unsigned long total = 0;
    unsigned long resident = 0;
    const int got = std::fscanf(f, "%lu %lu", &total, &resident);
    std::fclose(f);
    return got == 2 ? resident * static_cast<std::size_t>(sysconf(_SC_PAGESIZE)) : 0;
}

std::optional<std::size_t> parseCount(std::string_view text) {
    std::size_t n = 0;
    std::size_t i = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        if (n > (std::size_t{1} << 40)) return std::nullopt;
        n = n * 10 + static_cast<std::size_t>(text[i] - '0');
    }
    if (i == 0) return std::nullopt;
    const std::string_view unit = text.substr(i);
    if (unit.empty()) return n;
    if (unit == "k" || unit == "K") return n * 1000;
    if (unit == "m" || unit == "M") return n * 1000000;
    return std::nullopt;
}

std::vector<std::size_t> takeSizes(int& argc, char** argv, std::vector<std::size_t> fallback) {
    constexpr std::string_view kFlag = "--entries=";
    std::vector<std::size_t> sizes;
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (!arg.starts_with(kFlag)) {
            argv[kept++] = argv[i];
            continue;
        }
        std::string_view list = arg.substr(kFlag.size());
        while (!list.empty()) {
            const std::size_t comma = list.find(',');
            const std::string_view one = list.substr(0, comma);
            const auto n = parseCount(one);
            if (!n || *n == 0) {
                std::fprintf(stderr, "%s: not a size: %.*s (say 1m, 10m, 200k or a number)\n", argv[0],
                             static_cast<int>(one.size()), one.data());
                std::exit(2);
            }
            sizes.push_back(*n);
            list = comma == std::string_view::npos ? std::string_view() : list.substr(comma + 1);
        }
    }
    argc = kept;
    argv[argc] = nullptr;
    return sizes.empty() ? fallback : sizes;
}

std::string sizeLabel(std::size_t n) {
    if (n % 1000000 == 0) return std::to_string(n / 1000000) + "m";
    if (n % 1000 == 0) return std::to_string(n / 1000) + "k";
    return std::to_string(n);
}

int benchmarkMain(int argc, char** argv, std::vector<std::size_t> fallback,
                  const std::function<void(const std::vector<std::size_t>&)>& registerAll) {
    const std::vector<std::size_t> sizes = takeSizes(argc, argv, std::move(fallback));
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    registerAll(sizes);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n == 0 ? 0 : n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

double msSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

std::string loadAverage() {
    std::ifstream in("/proc/loadavg");
    std::string a, b, c;
    in >> a >> b >> c;
    return a + " " + b + " " + c;
}

}  // namespace trovix::bench
