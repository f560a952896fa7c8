#include "filters.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <filesystem>

#include "file_index/filespec.h"
#include "findoptions.h"
#include "util/fileio.h"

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

int daysIn(int year, int month) {
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : kDays[month - 1];
}

// Whether text begins as a date does: four digits and a dash. Such a text is
// read as a date or refused as one, never as a duration.
bool looksLikeDate(std::string_view s) { return s.size() >= 5 && isDigits(s.substr(0, 4)) && s[4] == '-'; }

// "yyyy-MM-dd", optionally followed by " HH:MM" or " HH:MM:SS", naming a day
// of the calendar and a time of day that exist: the day, or an error.
std::optional<std::string> readDate(std::string_view s, std::string& error) {
    const std::string shown = quotedWord(s);
    const bool shaped = (s.size() == 10 || s.size() == 16 || s.size() == 19) && s[4] == '-' && s[7] == '-' &&
                        isDigits(s.substr(0, 4)) && isDigits(s.substr(5, 2)) && isDigits(s.substr(8, 2));
    const std::string_view time = s.size() > 10 ? s.substr(11) : std::string_view();
    // Only a text of a date's length reaches the time's characters.
    const bool timeShaped =
        shaped && (s.size() == 10 ||
                   (s[10] == ' ' && time[2] == ':' && isDigits(time.substr(0, 2)) && isDigits(time.substr(3, 2)) &&
                    (time.size() == 5 || (time[5] == ':' && isDigits(time.substr(6, 2))))));
    if (!shaped || !timeShaped) {
        error = "cannot read " + shown + " as a date: yyyy-MM-dd, \"yyyy-MM-dd HH:MM\" or \"yyyy-MM-dd HH:MM:SS\"";
        return std::nullopt;
    }
    const int year = number(s.substr(0, 4)), month = number(s.substr(5, 2)), day = number(s.substr(8, 2));
    if (month < 1 || month > 12) {
        error = shown + " is no date: a month is 01 to 12";
        return std::nullopt;
    }
    if (day < 1 || day > daysIn(year, month)) {
        error = shown + " is no date: " + std::string(s.substr(0, 7)) + " has " + std::to_string(daysIn(year, month)) +
                " days";
        return std::nullopt;
    }
    if (!time.empty() && (number(time.substr(0, 2)) > 23 || number(time.substr(3, 2)) > 59 ||
                          (time.size() == 8 && number(time.substr(6, 2)) > 59))) {
        error = shown + " is no time of day: hours 00 to 23, minutes and seconds 00 to 59";
        return std::nullopt;
    }
    return std::string(s.substr(0, 10));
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
    if (looksLikeDate(text)) {
        auto day = readDate(text, error);
        if (!day) return std::nullopt;
        return DateBound{std::move(day), 0};
    }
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

namespace {

// The day of the file's last change, read from the file system now.
std::optional<std::string> dayOfFile(const EntryRef& entry) {
    const std::string path = joinedPath(entry.path, entry.filename);
    std::error_code ec;
    const auto written = std::filesystem::last_write_time(pathFromText(path), ec);
    if (ec) return std::nullopt;
    const auto seconds =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::file_clock::to_sys(written).time_since_epoch());
    return FileSpec::date2date(seconds.count());
}

}  // namespace

bool EntryFilter::passes(const EntryRef& entry) const {
    // A folder has no size and no date: it passes no filter.
    if (entry.isFolder()) return false;
    if (since || before) {
        // Days "yyyy-MM-dd" order as texts. A file without one (empty, or
        // without status when it was listed) is dated by its file now.
        std::optional<std::string> found;
        std::string_view day = entry.datetime;
        if (day.size() != 10) {
            found = dayOfFile(entry);
            if (!found) return false;
            day = *found;
        }
        if (since && day < *since) return false;
        if (before && day >= *before) return false;
    }
    if (!sizes.empty()) {
        // A blank size text is what a file of 0 bytes gets.
        const auto bytes = entry.size == " " ? std::optional<std::int64_t>(0) : FileSpec::bytesOfSizeText(entry.size);
        if (!bytes) return false;
        for (const auto& s : sizes)
            if (s.atLeast ? *bytes < s.bytes : *bytes > s.bytes) return false;
    }
    return true;
}

}  // namespace trovix::cli
