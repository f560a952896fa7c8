#include "util/text.h"

#include <gtest/gtest.h>
#include <utf8proc.h>

#include <random>

#include "util/utf8.h"

namespace trovix {
namespace {

TEST(LowerUtf8, AsciiUnicodeAndInvalidBytes) {
    struct Case {
        std::string input, expected;
    };
    const Case cases[] = {
        {"", ""},
        {"Report 2021.PDF", "report 2021.pdf"},
        {"\xC3\x89T\xC3\x89.TXT", "\xC3\xA9t\xC3\xA9.txt"},                                        // ÉTÉ.TXT
        {"\xCE\xA3\xCE\x9F\xCE\xA6\xCE\x99\xCE\x91", "\xCF\x83\xCE\xBF\xCF\x86\xCE\xB9\xCE\xB1"},  // ΣΟΦΙΑ
        {"A\xFF"
         "B",
         "a\xEF\xBF\xBD"
         "b"},  // a stray byte becomes U+FFFD
        {"\xC3"
         "A",
         "\xEF\xBF\xBD"
         "a"},                             // so does a cut sequence
        {"\xEF\xBF\xBD", "\xEF\xBF\xBD"},  // U+FFFD itself stays
    };
    for (const auto& c : cases) EXPECT_EQ(lowerUtf8(c.input), c.expected) << c.input;
}

TEST(LowerUtf8WithOrigin, EachLoweredByteKnowsItsCodePoint) {
    struct Case {
        std::string input, lowered;
        std::vector<std::size_t> origin;
    };
    const Case cases[] = {
        {"", "", {0}},
        {"Ab", "ab", {0, 1, 2}},
        {"\xC3\x89"
         "A",
         "\xC3\xA9"
         "a",
         {0, 0, 2, 3}},  // ÉA
        {"x\xE2\x84\xAA"
         "y",
         "xky",
         {0, 1, 4, 5}},             // the Kelvin sign shrinks to "k"
        {"\xC4\xB0", "i", {0, 2}},  // İ lower-cases to a plain i
        {"A\xFF"
         "B\xC3",
         "a\xEF\xBF\xBD"
         "b\xEF\xBF\xBD",
         {0, 1, 1, 1, 2, 3, 3, 3, 4}},  // stray and cut-off bytes: U+FFFD
    };
    for (const auto& c : cases) {
        std::vector<std::size_t> origin;
        EXPECT_EQ(lowerUtf8WithOrigin(c.input, origin), c.lowered) << c.input;
        EXPECT_EQ(lowerUtf8WithOrigin(c.input, origin), lowerUtf8(c.input)) << c.input;
        EXPECT_EQ(origin, c.origin) << c.input;
    }
}

TEST(ToValidUtf8, ReplacesOnlyBadSequences) {
    EXPECT_EQ(toValidUtf8("caf\xC3\xA9"), "caf\xC3\xA9");
    EXPECT_EQ(toValidUtf8("a\xFF"
                          "b"),
              "a\xEF\xBF\xBD"
              "b");
    EXPECT_TRUE(isValidUtf8("caf\xC3\xA9"));
    EXPECT_FALSE(isValidUtf8("a\xC3"));
}

TEST(DecodeUtf8, CodePointsLengthsAndInvalidSequences) {
    struct Case {
        std::string bytes;
        char32_t codePoint;  // 0 where the bytes are not valid
        std::size_t length;  // 0: not valid UTF-8
    };
    const Case cases[] = {
        {"a", U'a', 1},
        {"\xC3\xA9x", U'\u00E9', 2},
        {"\xE2\x82\xAC", U'\u20AC', 3},
        {"\xF0\x9F\x98\x80", U'\U0001F600', 4},
        {"\xEF\xBF\xBF", U'\uFFFF', 3},          // a noncharacter is still UTF-8
        {"\xF4\x8F\xBF\xBF", U'\U0010FFFF', 4},  // the last code point
        {"\xC3", 0, 0},                          // cut short
        {"\xE2\x82", 0, 0},
        {"\x80", 0, 0},      // a continuation byte on its own
        {"\xC0\xAF", 0, 0},  // overlong
        {"\xE0\x9F\xBF", 0, 0},
        {"\xF0\x8F\xBF\xBF", 0, 0},
        {"\xED\xA0\x80", 0, 0},      // a surrogate
        {"\xF4\x90\x80\x80", 0, 0},  // above U+10FFFF
        {"\xF5\x80\x80\x80", 0, 0},
        {"\xC3(", 0, 0},  // no continuation
    };
    for (const auto& c : cases) {
        const Utf8Step step = decodeUtf8(c.bytes, 0);
        EXPECT_EQ(step.length, c.length) << c.bytes;
        EXPECT_EQ(step.codePoint, c.codePoint) << c.bytes;
    }
}

// The decoder must accept and reject exactly what utf8proc, which maps the
// code points it hands on, accepts and rejects.
TEST(DecodeUtf8, AgreesWithUtf8procOnRandomBytes) {
    std::mt19937 random(7);
    std::uniform_int_distribution<int> byte(0, 255), length(1, 6);
    // Lead bytes of multi-byte sequences and continuation bytes are drawn
    // more often than at random, so that most texts hold sequences worth testing.
    const unsigned char interesting[] = {0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF, 0xC0, 0xC1, 0xC2, 0xDF,
                                         0xE0, 0xED, 0xEE, 0xEF, 0xF0, 0xF4, 0xF5, 0xFF, 'a'};
    std::uniform_int_distribution<std::size_t> pick(0, std::size(interesting) - 1);
    for (int round = 0; round < 200000; ++round) {
        std::string text;
        const int n = length(random);
        for (int i = 0; i < n; ++i)
            text.push_back(static_cast<char>(random() % 2 ? interesting[pick(random)] : byte(random)));
        utf8proc_int32_t cp = 0;
        const utf8proc_ssize_t expected = utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(text.data()),
                                                           static_cast<utf8proc_ssize_t>(text.size()), &cp);
        const Utf8Step step = decodeUtf8(text, 0);
        ASSERT_EQ(static_cast<utf8proc_ssize_t>(step.length), expected < 0 ? 0 : expected) << round;
        if (expected > 0) {
            ASSERT_EQ(static_cast<utf8proc_int32_t>(step.codePoint), cp) << round;
        }
    }
}

TEST(Split, EveryCommaGivesAPart) {
    EXPECT_EQ(split("", ','), std::vector<std::string>{""});
    EXPECT_EQ(split(" doc , ,txt", ','), (std::vector<std::string>{" doc ", " ", "txt"}));
    EXPECT_EQ(trim(" \t doc \n"), "doc");
}

TEST(IsHexDigit, DigitsAndLettersOfEitherCase) {
    for (const char c : std::string_view("0123456789abcdefABCDEF")) EXPECT_TRUE(isHexDigit(c)) << c;
    for (const char c : std::string_view("gG/:@`%x \xC3")) EXPECT_FALSE(isHexDigit(c)) << c;
}

}  // namespace
}  // namespace trovix
