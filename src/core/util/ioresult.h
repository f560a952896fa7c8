#pragma once

#include <cassert>
#include <optional>
#include <string>
#include <utility>

namespace trovix {

// The text of a system error number (an errno value), e.g. "Permission
// denied". Thread-safe.
[[nodiscard]] std::string errnoText(int error);

// The outcome of a file operation: success, or a failure that tells what
// failed and why, e.g. what "cannot write Docs.json.7.tmp" and cause "No space
// left on device". A success is one flag, so that an operation called per
// listed entry can answer one cheaply. A plain value, safe to copy anywhere.
class [[nodiscard]] IoStatus final {
public:
    IoStatus() = default;  // success

    // A failure in trovix's own words; cause may stay empty when what says it all.
    [[nodiscard]] static IoStatus failure(std::string what, std::string cause = {});
    // A failure whose cause is a system error number (errno).
    [[nodiscard]] static IoStatus fromErrno(std::string what, int error);

    [[nodiscard]] bool ok() const { return !failure_.has_value(); }
    // What failed and why, as one line: "cannot write x.json: Permission denied".
    // Empty for a success.
    [[nodiscard]] std::string message() const;
    // Why alone ("Permission denied"), for a caller that names the file in
    // words of its own. Empty for a success.
    [[nodiscard]] const std::string& cause() const;

private:
    struct Failure {
        std::string what;
        std::string cause;
    };
    std::optional<Failure> failure_;
};

// A value of a file operation, or the failure that kept it from being made.
//   IoResult<std::string> text = readFileBytes("settings.yaml");
//   if (!text.ok()) console(text.status().message());
template <class T>
class [[nodiscard]] IoResult final {
public:
    IoResult(T value) : value_(std::move(value)) {}
    IoResult(IoStatus failure) : status_(std::move(failure)) { assert(!status_.ok()); }

    [[nodiscard]] bool ok() const { return value_.has_value(); }
    // The failure, or a success when there is a value.
    [[nodiscard]] const IoStatus& status() const { return status_; }

    // The value; only when ok().
    [[nodiscard]] T& value() & {
        assert(ok());
        return *value_;
    }
    [[nodiscard]] const T& value() const& {
        assert(ok());
        return *value_;
    }
    [[nodiscard]] T&& value() && {
        assert(ok());
        return std::move(*value_);
    }

private:
    std::optional<T> value_;
    IoStatus status_;
};

}  // namespace trovix
