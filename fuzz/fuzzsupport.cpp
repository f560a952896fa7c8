#include "fuzzsupport.h"

#include <fstream>
#include <iterator>
#include <random>
#include <system_error>

#include "util/console.h"

namespace fs = std::filesystem;

namespace trovix::fuzz {

const fs::path& scratchFolder() {
    static const fs::path folder = [] {
        std::error_code ec;
        // Memory-backed where there is one: a target writes a file per input.
        fs::path base = fs::is_directory("/dev/shm", ec) ? fs::path("/dev/shm") : fs::temp_directory_path();
        std::random_device random;
        for (;;) {
            fs::path made = base / ("trovix-fuzz-" + std::to_string(random()));
            if (fs::create_directory(made, ec)) {
                static const fs::path kept = made;
                std::atexit([] {
                    std::error_code ignored;
                    fs::remove_all(kept, ignored);
                });
                return made;
            }
            if (ec) std::abort();
        }
    }();
    return folder;
}

void writeFile(const fs::path& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) std::abort();
}

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void quietConsole() {
    static const bool done = [] {
        (void)setConsoleSink([](ConsoleLevel, std::string_view) {});
        return true;
    }();
    (void)done;
}

}  // namespace trovix::fuzz
