#include "util/ioresult.h"

#include <cstring>

namespace trovix {
namespace {

// strerror_r comes in a GNU form (answers the text) and an XSI form (answers
// 0 and fills buf); both are thread-safe, unlike strerror.
[[maybe_unused]] const char* errorText(int result, const char* buf) { return result == 0 ? buf : "unknown error"; }
[[maybe_unused]] const char* errorText(const char* result, const char*) { return result; }

}  // namespace

std::string errnoText(int error) {
#ifdef _WIN32
    char buf[256] = {};
    return strerror_s(buf, sizeof buf, error) == 0 ? buf : "unknown error";
#else
    char buf[256] = {};
    return errorText(strerror_r(error, buf, sizeof buf), buf);
#endif
}

IoStatus IoStatus::failure(std::string what, std::string cause) {
    IoStatus status;
    status.failure_.emplace(Failure{std::move(what), std::move(cause)});
    return status;
}

IoStatus IoStatus::fromErrno(std::string what, int error) { return failure(std::move(what), errnoText(error)); }

std::string IoStatus::message() const {
    if (!failure_) return {};
    if (failure_->cause.empty()) return failure_->what;
    return failure_->what + ": " + failure_->cause;
}

const std::string& IoStatus::cause() const {
    static const std::string kNone;
    return failure_ ? failure_->cause : kNone;
}

}  // namespace trovix
