#pragma once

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
    // whitespace; invalid UTF-8 becomes U+FFFD.
    [[nodiscard]] std::string toJson() const;

    // Appends toJson() of an entry with these texts to out, without making a
    // FileSpec. The path comes as a finished JSON string literal (quotes
    // included, see appendJsonString), so that the cache writer, which streams
    // whole lists through this, escapes a folder's path once for all its files.
    static void appendJsonObject(std::string& out, std::string_view filename, std::string_view pathLiteral,
                                 std::string_view size, std::string_view datetime);

    // Appends text as a JSON string literal, quotes included: '"', '\\' and
    // control characters escaped, other bytes as they are, each byte that is
    // not part of valid UTF-8 replaced by U+FFFD.
    static void appendJsonString(std::string& out, std::string_view text);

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

    bool operator==(const FileSpec&) const = default;

private:
    FileSpec() = default;
};

}  // namespace trovix
