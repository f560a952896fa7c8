#pragma once

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "file_index/entrylist.h"

namespace trovix::cli {

// A point in time for --changed-within and --changed-before: a day as the
// entries write theirs ("2024-01-31"), or a duration back from now.
struct DateBound {
    std::optional<std::string> date;  // "yyyy-MM-dd"
    std::int64_t seconds = 0;         // when no date: how long ago
};

// Reads a date or a duration. A date is "yyyy-MM-dd", or that with a time of
// day "HH:MM" or "HH:MM:SS" after a space, as fd takes them; it must exist
// (no 2026-02-30, no 24:00), and stands for its day, since the entries are
// dated by the day. A duration is one or more numbers, each with a unit,
// spaces allowed between them. Units, as fd takes them: s sec second(s),
// m min minute(s), h hr hour(s), d day(s), w week(s), M month(s) (30.44 days),
// y year(s) (365.25 days).
//   "10d" -> 864000 s   "1w 2d" -> 777600 s   "2024-01-31 14:30" -> 2024-01-31
[[nodiscard]] std::optional<DateBound> parseDateBound(std::string_view text, std::string& error);

// The date a bound stands for, as "yyyy-MM-dd" in local time: the date itself,
// or the date it was `seconds` before now.
[[nodiscard]] std::string resolveDate(const DateBound& bound, std::time_t now);

// A --size limit: at least (+) or at most (-) this many bytes.
struct SizeBound {
    bool atLeast = true;
    std::int64_t bytes = 0;
};

// Reads "+N" or "-N" with an optional unit as fd has them: b, k, m, g, t
// (powers of 1000) and ki, mi, gi, ti (powers of 1024), in any case.
//   "+10k" -> at least 10000 bytes   "-1mi" -> at most 1048576 bytes
[[nodiscard]] std::optional<SizeBound> parseSizeBound(std::string_view text, std::string& error);

// What the filter options keep of the entries. A tab's list keeps the size
// and the day of each file as texts, and no more: the day "yyyy-MM-dd"; the
// size exact up to 51200 bytes, above that rounded to whole K, Mb or Gb (read
// back by FileSpec::bytesOfSizeText: "59K" is 60416 bytes). A file of 0
// bytes has the blank size " " and no day: it counts as 0 bytes, and its
// day is read from the file system when a date filter asks (a file that is
// gone meanwhile passes none). A folder has neither and passes no filter.
struct EntryFilter {
    std::optional<std::string> since;   // dates on or after this day pass
    std::optional<std::string> before;  // dates before this day pass
    std::vector<SizeBound> sizes;       // all must hold

    [[nodiscard]] bool empty() const { return !since && !before && sizes.empty(); }
    [[nodiscard]] bool passes(const EntryRef& entry) const;
};

}  // namespace trovix::cli
