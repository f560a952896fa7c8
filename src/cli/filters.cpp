#include "filters.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdint>

#include "file_index/filespec.h"
#include "findoptions.h"

namespace trovix::cli {
namespace {

bool isDigits(std::string_view s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

int number(std::string_view digits) {
    int n = 0;
    std::from_chars(digits.data(), digits.data() + digits.size(), n);
    return n;
}

// "yyyy-MM-dd" with a month 01-12 and a day 01-31.
bool isDate(std::string_view s) {
    if (s.size() != 10 || s[4] != '-' || s[7] != '-') return false;
    if (!isDigits(s.substr(0, 4)) || !isDigits(s.substr(5, 2)) || !isDigits(s.substr(8, 2))) return false;
    const int month = number(s.substr(5, 2)), day = number(s.substr(8, 2));
    return month >= 1 && month <= 12 && day >= 1 && day <= 31;
}

// Seconds per unit of a duration; 0 for an unknown unit. "m" is minutes and
// "M" months, as in fd.
double unitSeconds(std::string_view unit) {
    struct Unit {
        std::string_view names[5];
        double seconds;
    };
    static constexpr std::array<Unit, 7> kUnits = {{
        {{"s", "sec", "secs", "second", "seconds"}, 1},
        {{"m", "min", "mins", "minute", "minutes"}, 60},
        {{"h", "hr", "hrs", "hour", "hours"}, 3600},
        {{"d", "day", "days", "", ""}, 86400},
        {{"w", "week", "weeks", "", ""}, 7 * 86400},
        {{"M", "month", "months", "", ""}, 30.44 * 86400},
        {{"y", "year", "years", "", ""}, 365.25 * 86400},
    }};
    for (const auto& u : kUnits)
        for (std::string_view name : u.names)
            if (!name.empty() && name == unit) return u.seconds;
    return 0;
}

}  // namespace

std::optional<DateBound> parseDateBound(std::string_view text, std::string& error) {
    if (isDate(text)) return DateBound{std::string(text), 0};
    const std::string shown = quotedWord(text);
    double total = 0;
    std::size_t i = 0;
    bool any = false;
    while (i < text.size()) {
        if (text[i] == ' ') {
            ++i;
            continue;
        }
        std::size_t j = i;
        while (j < text.size() && text[j] >= '0' && text[j] <= '9') ++j;
        std::size_t unit = j;
        while (unit < text.size() && text[unit] == ' ') ++unit;  // "3 days" as well as "3days"
        std::size_t k = unit;
        while (k < text.size() && std::isalpha(static_cast<unsigned char>(text[k]))) ++k;
        const double seconds = unitSeconds(text.substr(unit, k - unit));
        if (j == i || seconds == 0 || j - i > 9) {
            error = "cannot read " + shown + " as a date (yyyy-MM-dd) or a duration (10d, 2weeks, 12h)";
            return std::nullopt;
        }
        total += number(text.substr(i, j - i)) * seconds;
        any = true;
        i = k;
    }
    if (!any) {
        error = "cannot read " + shown + " as a date (yyyy-MM-dd) or a duration (10d, 2weeks, 12h)";
        return std::nullopt;
    }
    return DateBound{std::nullopt, static_cast<std::int64_t>(std::llround(total))};
}

std::string resolveDate(const DateBound& bound, std::time_t now) {
    if (bound.date) return *bound.date;
    return FileSpec::date2date(static_cast<std::int64_t>(now) - bound.seconds);
}

std::optional<SizeBound> parseSizeBound(std::string_view text, std::string& error) {
    const std::string problem = "cannot read " + quotedWord(text) + " as a size (+N or -N, units k m g t, ki mi gi ti)";
    if (text.size() < 2 || (text[0] != '+' && text[0] != '-')) {
        error = problem;
        return std::nullopt;
    }
    SizeBound bound{text[0] == '+', 0};
    std::size_t j = 1;
    while (j < text.size() && text[j] >= '0' && text[j] <= '9') ++j;
    std::int64_t n = 0;
    const auto [end, ec] = std::from_chars(text.data() + 1, text.data() + j, n);
    if (ec != std::errc() || end == text.data() + 1) {
        error = problem;
        return std::nullopt;
    }
    std::string unit;
    for (char c : text.substr(j)) unit += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    struct Unit {
        std::string_view name;
        std::int64_t bytes;
    };
    static constexpr std::array<Unit, 10> kUnits = {{{"", 1},
                                                     {"b", 1},
                                                     {"k", 1000},
                                                     {"m", 1000 * 1000},
                                                     {"g", 1000 * 1000 * 1000},
                                                     {"t", std::int64_t{1000} * 1000 * 1000 * 1000},
                                                     {"ki", 1024},
                                                     {"mi", 1024 * 1024},
                                                     {"gi", 1024 * 1024 * 1024},
                                                     {"ti", std::int64_t{1024} * 1024 * 1024 * 1024}}};
    for (const auto& u : kUnits) {
        if (u.name == unit) {
            if (n > INT64_MAX / u.bytes) break;
            bound.bytes = n * u.bytes;
            return bound;
        }
    }
    error = problem;
    return std::nullopt;
}

bool EntryFilter::passes(const EntryRef& entry) const {
    if (since || before) {
        // Dates "yyyy-MM-dd" order as texts; " " (no date) passes no bound.
        if (entry.datetime.size() != 10) return false;
        if (since && entry.datetime < *since) return false;
        if (before && entry.datetime >= *before) return false;
    }
    if (!sizes.empty()) {
        const auto bytes = FileSpec::bytesOfSizeText(entry.size);
        if (!bytes) return false;
        for (const auto& s : sizes)
            if (s.atLeast ? *bytes < s.bytes : *bytes > s.bytes) return false;
    }
    return true;
}

}  // namespace trovix::cli
