#include "util/console.h"

#include <cstdio>
#include <mutex>
#include <utility>

namespace trovix {
namespace {

std::mutex& sinkMutex() {
    static std::mutex m;
    return m;
}

ConsoleSink& sink() {
    static ConsoleSink s;
    return s;
}

}  // namespace

void console(ConsoleLevel level, std::string_view line) {
    std::lock_guard lock(sinkMutex());
    if (sink()) {
        sink()(level, line);
        return;
    }
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

void console(std::string_view line) { console(ConsoleLevel::Note, line); }

void consoleWarning(std::string_view line) { console(ConsoleLevel::Warning, line); }

ConsoleSink setConsoleSink(ConsoleSink s) {
    std::lock_guard lock(sinkMutex());
    return std::exchange(sink(), std::move(s));
}

}  // namespace trovix
