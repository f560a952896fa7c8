#pragma once

#include <optional>
#include <string>

namespace trovix::test {

// Sets the time zone of the C runtime (the TZ variable) while it lives, and
// puts the one before back when it goes. The POSIX form "JST-9" or
// "EST5EDT,M3.2.0,M11.1.0"; the Windows C runtime reads the name, the offset
// and the summer time name, and applies its own summer time rule.
class TimeZone {
public:
    explicit TimeZone(const char* tz);
    ~TimeZone();
    TimeZone(const TimeZone&) = delete;
    TimeZone& operator=(const TimeZone&) = delete;

private:
    std::optional<std::string> previous_;
};

}  // namespace trovix::test
