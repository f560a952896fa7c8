#include "platform.h"

#include <utility>

namespace trovix {
namespace {

// Placeholder until the real forms exist: does nothing.
class NullPlatform final : public Platform {
public:
    void openFile(const std::string&) override {}
    void openFolder(const std::string&) override {}
    void openWebPage(const std::string&) override {}
    bool startSelf() override { return false; }
    void exitProcess(int) override {}
};

std::unique_ptr<Platform>& current() {
    static std::unique_ptr<Platform> p;
    return p;
}

}  // namespace

Platform& platform() {
    if (!current()) current() = std::make_unique<NullPlatform>();
    return *current();
}

std::unique_ptr<Platform> setPlatform(std::unique_ptr<Platform> p) { return std::exchange(current(), std::move(p)); }

}  // namespace trovix
