#include "benchenv.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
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

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n == 0 ? 0 : n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

std::string loadAverage() {
    std::ifstream in("/proc/loadavg");
    std::string a, b, c;
    in >> a >> b >> c;
    return a + " " + b + " " + c;
}

}  // namespace trovix::bench
