#include "file_index/filespec.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <random>
#include <string>

#include "timezone.h"
#include "util/text.h"

namespace trovix {
namespace {

TEST(FileSpecSize, StepsHaveStrictLimitsAndRoundHalvesUp) {
    struct Case {
        std::int64_t bytes;
        std::string text;
    };
    // A unit is left only when its limit is exceeded: 51200 bytes stay a plain number and 51201
    // become 50K, just as 1048576 is still 1024K. K is attached to the number, while Mb and Gb
    // follow a space. No unit lies above Gb, so the number there keeps growing.
    const Case cases[] = {
        {1, "1"},
        {999, "999"},
        {51200, "51200"},
        {51201, "50K"},
        {51712, "51K"},  // 50.5K: the half goes up
        {52735, "51K"},  // 51.499K
        {52736, "52K"},  // 51.5K
        {1048576, "1024K"},
        {1048577, "1 Mb"},
        {1572864, "2 Mb"},  // 1.5 Mb
        {1572863, "1 Mb"},
        {1073741824, "1024 Mb"},
        {1073741825, "1 Gb"},
        {1610612736, "2 Gb"},  // 1.5 Gb
        {std::int64_t{5000} << 30, "5000 Gb"},
        {0, " "},
        {-1, " "},
    };
    for (const auto& c : cases) EXPECT_EQ(FileSpec::sizeText(c.bytes), c.text) << c.bytes;
}

TEST(FileSpecSizeText, ReadsBackAsBytesInItsOwnUnit) {
    struct Case {
        std::string text;
        std::optional<std::int64_t> bytes;
    };
    // Reading back gives the rounded value, not the original count: 51201 bytes are written as
    // 50K, which reads as 50 * 1024 = 51200. The match is strict about case, the space before Mb
    // or Gb, and trailing characters, and a blank text gives nullopt instead of 0.
    const Case cases[] = {
        {"1", 1},
        {"51200", 51200},
        {"50K", 51200},
        {"1024K", 1048576},
        {"3 Mb", 3145728},
        {"2 Gb", std::int64_t{2} << 30},
        {"5000 Gb", std::int64_t{5000} << 30},
        {" ", std::nullopt},  // a folder, or a file of 0 bytes
        {"", std::nullopt},
        {"12k", std::nullopt},
        {"3Mb", std::nullopt},
        {"-5", std::nullopt},
        {"K", std::nullopt},
        {"7 Gb ", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(FileSpec::bytesOfSizeText(c.text), c.bytes) << "[" << c.text << "]";
}

TEST(FileSpecScanner, FoldersAndEmptyFilesHaveNoSizeOrDate) {
    struct Case {
        std::string filename;
        std::int64_t bytes;
        std::string size, datetime;
    };
    // Size and date go blank together, as a single space and not an empty text. An empty filename
    // marks a folder and overrides the byte count, so 4096 is not shown there.
    const Case cases[] = {
        {"a.txt", 51201, "50K", "2021-03-04"},
        {"a.txt", 0, " ", " "},   // the date is known but not shown
        {"a.txt", -1, " ", " "},  // vanished before its status was read
        {"", 4096, " ", " "},     // a folder entry, whatever is passed
        {"", 0, " ", " "},
    };
    for (const auto& c : cases) {
        const FileSpec spec("2021-03-04", c.filename, "c:/data", c.bytes);
        EXPECT_EQ(spec.filename, c.filename);
        EXPECT_EQ(spec.path, "c:/data");
        EXPECT_EQ(spec.size, c.size) << c.filename << " " << c.bytes;
        EXPECT_EQ(spec.datetime, c.datetime) << c.filename << " " << c.bytes;
    }
}

TEST(FileSpecReader, KeepsTextsExactly) {
    // The empty date stays empty here instead of becoming the single space used for folders, and
    // the backslashes, capitals and free-form size survive unchanged.
    const FileSpec spec = FileSpec::s("", "Odd.TXT", "C:\\x\\", "12 MB or so");
    EXPECT_EQ(spec.datetime, "");
    EXPECT_EQ(spec.filename, "Odd.TXT");
    EXPECT_EQ(spec.path, "C:\\x\\");
    EXPECT_EQ(spec.size, "12 MB or so");
}

// The output is compared as one exact string, so member order matters. It differs from the
// constructor's order: the date is passed first but written last.
TEST(FileSpecJson, MembersInOrderWithoutWhitespace) {
    EXPECT_EQ(FileSpec("2021-03-04", "", "C:\\data", 99).toJson(),
              R"({"filename":"","path":"C:\\data","size":" ","datetime":" "})");
    EXPECT_EQ(FileSpec("2021-03-04", "r.pdf", "c:/d", 51201).toJson(),
              R"({"filename":"r.pdf","path":"c:/d","size":"50K","datetime":"2021-03-04"})");
}

TEST(FileSpecJson, EscapesAndReplacesInvalidUtf8) {
    struct Case {
        std::string text, json;
    };
    // Each byte of a malformed sequence becomes its own U+FFFD, so the three-byte surrogate gives
    // three. Texts holding a zero byte need an explicit length, or the string would end there. The
    // literal after \xFF is split because b would otherwise be read as another hex digit.
    const Case cases[] = {
        {"plain name.txt", R"("plain name.txt")"},
        {"say \"hi\"", R"("say \"hi\"")"},
        {"a\\b/c", R"("a\\b/c")"},
        {"\b\f\n\r\t", R"("\b\f\n\r\t")"},
        {std::string("\x01\x1f", 2), R"("\u0001\u001f")"},
        {std::string("nul\0!", 5), R"("nul\u0000!")"},
        {"\x7f", "\"\x7f\""},
        {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", "\"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80\""},
        {"a\xFF"
         "b",
         "\"a\xEF\xBF\xBD"
         "b\""},
        {"end\xC3", "\"end\xEF\xBF\xBD\""},                                            // cut short
        {"\xC0\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\""},                                  // overlong
        {"\xED\xA0\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},                  // surrogate
        {"\xF4\x90\x80\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},  // above U+10FFFF
        {"12345678\"abcdefgh", R"("12345678\"abcdefgh")"},  // the quote right after a whole word
        {"abcdefghijklmnop\\", R"("abcdefghijklmnop\\")"},
    };
    for (const auto& c : cases) {
        std::string out;
        FileSpec::appendJsonString(out, c.text);
        EXPECT_EQ(out, c.json) << c.text;
    }
}

// A name or a path that is not UTF-8 keeps its four members valid (U+FFFD)
// and carries its real bytes in one more member, which reads back exactly.
TEST(FileSpecJson, RealBytesOfTextsThatAreNotUtf8) {
    struct Case {
        FileSpec spec;
        std::string json;
    };
    // The extra member appears only for the text that needs it: a.txt gets none although its path
    // does. Inside it, bad bytes become %XX and a literal percent becomes %25, while valid UTF-8
    // such as \xC3\xA9 stays as it is.
    const Case cases[] = {
        {FileSpec::s(" ", "\xFF.txt", "p", " "),
         "{\"filename\":\"\xEF\xBF\xBD.txt\",\"path\":\"p\",\"size\":\" \",\"datetime\":\" \","
         "\"rawfilename\":\"%FF.txt\"}"},
        {FileSpec::s("d", "a.txt", "/r\xE9sum\xE9 100%", "1"),
         "{\"filename\":\"a.txt\",\"path\":\"/r\xEF\xBF\xBDsum\xEF\xBF\xBD 100%\",\"size\":\"1\",\"datetime\":\"d\","
         "\"rawpath\":\"/r%E9sum%E9 100%25\"}"},
        {FileSpec::s("d", "\"\xC3\xA9\xC3\\\n.txt", "/\xF0\x9F\x98", "1"),
         "{\"filename\":\"\\\"\xC3\xA9\xEF\xBF\xBD\\\\\\n.txt\",\"path\":\"/\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\","
         "\"size\":\"1\",\"datetime\":\"d\",\"rawfilename\":\"\\\"\xC3\xA9%C3\\\\\\n.txt\",\"rawpath\":\"/"
         "%F0%9F%98\"}"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.spec.toJson(), c.json) << c.spec.filename;

    // Back from the texts that a JSON reader hands over.
    struct Raw {
        // The member with the escapes, and the ordinary member it must agree with once decoded and
        // made valid UTF-8.
        std::string raw, shown;
        bool wellFormed;
        std::string bytes;
    };
    const Raw raws[] = {
        {"%FF.txt", "\xEF\xBF\xBD.txt", true, "\xFF.txt"},
        {"/r%E9sum%e9 100%25", "/r\xEF\xBF\xBDsum\xEF\xBF\xBD 100%", true, "/r\xE9sum\xE9 100%"},
        {"caf\xC3\xA9", "caf\xC3\xA9", true, "caf\xC3\xA9"},
        {"%FF.txt", "other.txt", false, ""},        // "filename" was rewritten: it wins
        {"%F.txt", "\xEF\xBF\xBD.txt", false, ""},  // cut short
        {"%GG", "\xEF\xBF\xBD", false, ""},
        {"100%", "100%", false, ""},
        {"%41", "A", true, "A"},  // an escape not needed still reads
    };
    for (const auto& r : raws) {
        // Starts non-empty so that a decoder which appends instead of replacing fails. After a
        // rejected text the content is left unchecked.
        std::string bytes = "left over";
        EXPECT_EQ(FileSpec::bytesFromRaw(r.raw, r.shown, bytes), r.wellFormed) << r.raw;
        if (r.wellFormed) {
            EXPECT_EQ(bytes, r.bytes) << r.raw;
        }
    }
}

// The escaping, written the slow way: valid UTF-8 first, then byte by byte.
std::string slowJsonString(std::string_view text) {
    std::string out = "\"";
    for (const char ch : toValidUtf8(text)) {
        // Where char is signed, bytes from 0x80 up would be negative and wrongly pass the test for
        // control characters below.
        const auto c = static_cast<unsigned char>(ch);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += ch;
        } else if (c < 0x20) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", c);
            const std::string_view named[] = {"\\b", "\\t", "\\n", "", "\\f", "\\r"};
            out += c >= 8 && c <= 13 && !named[c - 8].empty() ? std::string(named[c - 8]) : std::string(buf);
        } else {
            out += ch;
        }
    }
    return out + "\"";
}

TEST(FileSpecJson, FastEscapingAgreesWithTheSlowWayOnRandomBytes) {
    // A fixed seed makes every run test the same texts, so a failure can be repeated.
    std::mt19937 rng(7);
    // Mostly plain bytes, with the ones that need care mixed in at every
    // position of an eight-byte word.
    static constexpr char kSpecial[] = "\"\\\x01\x1f\x7f\x80\xbf\xc2\xc3\xe0\xed\xef\xf0\xf4\xff\0";
    const std::string special(kSpecial, sizeof kSpecial - 1);  // the zero byte included
    for (int round = 0; round < 20000; ++round) {
        // Lengths run from 0 to 39, covering texts shorter than a word, whole words and leftover
        // tails.
        std::string text(rng() % 40, 'a');
        for (auto& c : text)
            if (rng() % 4 == 0) c = special[rng() % special.size()];
        std::string out;
        FileSpec::appendJsonString(out, text);
        ASSERT_EQ(out, slowJsonString(text)) << testing::PrintToString(text);
    }
}

using test::TimeZone;

TEST(FileSpecDate, LocalCalendarDate) {
    // 2023-11-14 22:13:20 UTC
    constexpr std::int64_t t = 1700000000;
    {
        // POSIX zone texts count hours west of UTC as positive, so JST-9 below is nine hours
        // ahead. Each block ends one zone's lifetime before the next begins.
        TimeZone utc("UTC0");
        EXPECT_EQ(FileSpec::date2date(t), "2023-11-14");
        EXPECT_EQ(FileSpec::date2date(0), "1970-01-01");
        EXPECT_EQ(FileSpec::date2date(951782400), "2000-02-29");
    }
    {
        TimeZone tokyo("JST-9");
        // 22:13:20 UTC plus nine hours is 07:13:20 on the following day.
        EXPECT_EQ(FileSpec::date2date(t), "2023-11-15");
    }
    {
        TimeZone newYork("EST5EDT,M3.2.0,M11.1.0");
        EXPECT_EQ(FileSpec::date2date(t), "2023-11-14");
        // This is 00:13:19 UTC on the 14th; five hours earlier, in winter time, it is still
        // 19:13:19 on the 13th.
        EXPECT_EQ(FileSpec::date2date(1699999999 - 22 * 3600), "2023-11-13");
    }
}

// The scan's dates come from a table of local days: the same texts as
// date2date for any time, in zones with and without daylight saving time,
// with changes of the clock at 2:00, at midnight and by half an hour, and
// for the seconds around each change.
TEST(FileSpecDate, LocalDatesGiveWhatDate2dateGives) {
    for (const char* zone : {"UTC0", "JST-9", "EST5EDT,M3.2.0,M11.1.0", "<-03>3<-02>,M10.3.0/0,M2.3.0/0",
                             "<+1030>-10:30<+11>-11,M10.1.0,M4.1.0", "CET-1CEST,M3.5.0,M10.5.0/3"}) {
        TimeZone tz(zone);
        FileSpec::LocalDates dates;
        std::mt19937_64 rng(3);
        auto expectSame = [&](std::int64_t t) {
            ASSERT_EQ(dates.of(t), FileSpec::date2date(t)) << zone << " at " << t;
        };
        for (int k = 0; k < 20000; ++k) expectSame(static_cast<std::int64_t>(rng() % 2208988800) - 315619200);
        // Every quarter of an hour through a year, and the seconds around
        // each: every change of the clock lies on one of them.
        for (std::int64_t t = 1672531200; t < 1672531200 + 366 * 86400; t += 900)
            for (const std::int64_t d : {-1, 0, 1}) expectSame(t + d);
    }
}

TEST(JoinedPath, ASeparatorOfThePathsOwnKindNeverDoubled) {
    struct Case {
        const char* path;
        const char* filename;
        const char* full;
    };
    const Case cases[] = {
        {"/home/me", "a.txt", "/home/me/a.txt"},
        {"/home/me", "", "/home/me"},  // a folder's own entry
        {"/", "a.txt", "/a.txt"},
        {"C:/", "a.txt", "C:/a.txt"},
        {"C:/Data", "a.txt", "C:/Data/a.txt"},
        {"C:\\Data", "a.txt", "C:\\Data\\a.txt"},  // a location's own text, as written
        {"\\\\nas\\p\\a", "b.txt", "\\\\nas\\p\\a\\b.txt"},
        {"\\\\nas\\p/a", "b.txt", "\\\\nas\\p/a/b.txt"},  // mixed: "/" as the scanner writes
        {"", "a.txt", "a.txt"},
    };
    for (const auto& c : cases) EXPECT_EQ(joinedPath(c.path, c.filename), c.full) << c.path;
}

}  // namespace
}  // namespace trovix
