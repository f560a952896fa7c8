#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace trovix {

// One scanned entry, a file or a folder, as four display texts. A folder entry
// has an empty filename and " " as size and date. This is the standalone value
// form of an entry (tests, the command-line tool, one-off use); a tab's
// entries live in the compact EntryList, which hands out EntryRef views with
// the same four texts.
class FileSpec final {
public:
    std::string filename;
    std::string path;
    std::string size;
    std::string datetime;

    // The scanner's form: computes the size text from bytes (" " for a folder,
    // for 0 bytes or less, with " " as date then too).
    FileSpec(std::string_view datetime, std::string_view filename, std::string_view path, std::int64_t bytes);

    // The cache reader's form: all four texts stored as they are.
    [[nodiscard]] static FileSpec s(std::string_view datetime, std::string_view filename, std::string_view path,
                                    std::string_view size);

    // {"filename":..,"path":..,"size":..,"datetime":..} in that order, no
    // whitespace; invalid UTF-8 becomes U+FFFD, so the file stays valid JSON
    // that any reader takes. Only where a name or a path is not valid UTF-8,
    // a member "rawfilename" or "rawpath" follows with its real bytes
    // (appendRawJsonString), so that reading the object back loses nothing.
    //   {"filename":"r�sum�.txt","path":"/cv",...,"rawfilename":"r%E9sum%E9.txt"}
    [[nodiscard]] std::string toJson() const;

    // A path made into JSON once for all entries of its folder: the cache
    // writer streams whole lists and escapes a folder's path once.
    struct JsonPath {
        std::string literal;     // the value of "path" (appendJsonString)
        std::string rawLiteral;  // the value of "rawpath"; empty when the path is valid UTF-8
        void assign(std::string_view path);
    };

    // Appends toJson() of an entry with these texts to out, without making a
    // FileSpec.
    static void appendJsonObject(std::string& out, std::string_view filename, const JsonPath& path,
                                 std::string_view size, std::string_view datetime);

    // Appends text as a JSON string literal, quotes included: '"', '\\' and
    // control characters escaped, other bytes as they are, each byte that is
    // not part of valid UTF-8 replaced by U+FFFD. False when there was such a
    // byte, so that text is not kept exactly.
    static bool appendJsonString(std::string& out, std::string_view text);

    // Appends the lossless form of text as a JSON string literal: text with
    // each "%" written "%25" and each byte that is not part of valid UTF-8
    // written "%" and two upper-case hex digits; valid UTF-8 stays readable.
    //   "r\xE9sum\xE9 100%.txt" -> "r%E9sum%E9 100%25.txt"
    static void appendRawJsonString(std::string& out, std::string_view text);

    // The real bytes of a "rawfilename" or "rawpath" value, into out. False
    // when the value is not well-formed (a "%" without two hex digits after
    // it) or does not fit shown, the member that it stands beside: its bytes
    // with U+FFFD must give shown. A script that rewrote "path" and left
    // "rawpath" as it was thus gets what it wrote.
    [[nodiscard]] static bool bytesFromRaw(std::string_view raw, std::string_view shown, std::string& out);

    // The size and date texts of an entry of this many bytes: " " and " " for
    // 0 bytes or less (an empty file, a folder, an entry without status),
    // else sizeText(bytes) and the text that date() gives, which is asked
    // for only then.
    template <class DateText>
    static void sizeAndDate(std::int64_t bytes, const DateText& date, std::string& size, std::string& datetime) {
        if (bytes <= 0) {
            size = " ";
            datetime = " ";
            return;
        }
        size = sizeText(bytes);
        datetime = date();
    }

    // The size text for a file of this many bytes: "1" .. "51200", then "50K",
    // " Mb" and " Gb" steps with strict limits and halves rounded away from zero.
    [[nodiscard]] static std::string sizeText(std::int64_t bytes);

    // The number of bytes a size text stands for, read back with the units
    // sizeText uses (K = 1024, " Mb" = 1024², " Gb" = 1024³), so as precise as
    // the text: "50K" is 51200. nullopt for " " (a folder) and any other text.
    //   "1234" -> 1234    "3 Mb" -> 3145728    " " -> nullopt
    [[nodiscard]] static std::optional<std::int64_t> bytesOfSizeText(std::string_view text);

    // "yyyy-MM-dd" for a modification time (seconds since the epoch), in the
    // machine's local time zone.
    [[nodiscard]] static std::string date2date(std::int64_t secondsSinceEpoch);

    // date2date for many times in a row, as a scan asks: the span of each
    // local day in seconds since the epoch is worked out once (its ends
    // checked with the system's local time) and kept in a table by day, so
    // that most times cost a lookup instead of a time zone conversion under
    // the C library's lock. Gives date2date's
    // texts, also across changes of daylight saving time. Not thread-safe:
    // one per thread.
    class LocalDates final {
    public:
        [[nodiscard]] std::string_view of(std::int64_t secondsSinceEpoch);

    private:
        struct Day {
            std::int64_t from = 1, to = 0;  // [from, to): the seconds of the day; empty when unused
            char text[10] = {};
        };
        static constexpr std::size_t kDays = 4096;  // eleven years without two days in a place
        std::array<Day, kDays> days_{};
        std::string last_;  // a text that no day of the table holds
    };

    bool operator==(const FileSpec&) const = default;

private:
    FileSpec() = default;
};

// The full path of an entry of folder path: the path itself for a folder
// (an empty filename), else path and filename joined by "/", or by "\" when
// path is written with backslashes alone (a catalog's folder on a Windows
// share, "\\nas\projects\a"); a separator that path ends in is not doubled.
//   ("/home/me", "a.txt") -> "/home/me/a.txt"   ("\\nas\p", "a.txt") -> "\\nas\p\a.txt"
[[nodiscard]] std::string joinedPath(std::string_view path, std::string_view filename);

}  // namespace trovix
