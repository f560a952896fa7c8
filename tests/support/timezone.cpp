#include "timezone.h"

#include <cstdlib>
#include <ctime>

namespace trovix::test {
namespace {

void setZone(const char* tz) {
#ifdef _WIN32
    _putenv_s("TZ", tz != nullptr ? tz : "");  // an empty value removes the variable
    _tzset();
#else
    if (tz != nullptr)
        ::setenv("TZ", tz, 1);
    else
        ::unsetenv("TZ");
    ::tzset();
#endif
}

}  // namespace

TimeZone::TimeZone(const char* tz) {
    if (const char* old = std::getenv("TZ")) previous_ = old;
    setZone(tz);
}

TimeZone::~TimeZone() { setZone(previous_ ? previous_->c_str() : nullptr); }

}  // namespace trovix::test
