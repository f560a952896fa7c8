#include "util/text.h"

#include <gtest/gtest.h>

namespace trovix {
namespace {

TEST(LowerUtf8, AsciiUnicodeAndInvalidBytes) {
    struct Case {
        std::string input, expected;
    };
    const Case cases[] = {
        {"", ""},
        {"Report 2021.PDF", "report 2021.pdf"},
        {"\xC3\x89T\xC3\x89.TXT", "\xC3\xA9t\xC3\xA9.txt"},  // ÉTÉ.TXT
        {"\xCE\xA3\xCE\x9F\xCE\xA6\xCE\x99\xCE\x91", "\xCF\x83\xCE\xBF\xCF\x86\xCE\xB9\xCE\xB1"},  // ΣΟΦΙΑ
        {"A\xFF" "B", "a\xFF" "b"},  // a stray byte stays as it is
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
        {"\xC3\x89" "A", "\xC3\xA9" "a", {0, 0, 2, 3}},                  // ÉA
        {"x\xE2\x84\xAA" "y", "xky", {0, 1, 4, 5}},                    // the Kelvin sign shrinks to "k"
        {"\xC4\xB0", "i", {0, 2}},                                      // İ lower-cases to a plain i
        {"A\xFF" "B\xC3", "a\xFF" "b\xC3", {0, 1, 2, 3, 4}},             // stray and cut-off bytes stay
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
    EXPECT_EQ(toValidUtf8("a\xFF" "b"), "a\xEF\xBF\xBD" "b");
    EXPECT_TRUE(isValidUtf8("caf\xC3\xA9"));
    EXPECT_FALSE(isValidUtf8("a\xC3"));
}

TEST(Split, EveryCommaGivesAPart) {
    EXPECT_EQ(split("", ','), std::vector<std::string>{""});
    EXPECT_EQ(split(" doc , ,txt", ','), (std::vector<std::string>{" doc ", " ", "txt"}));
    EXPECT_EQ(trim(" \t doc \n"), "doc");
}

}  // namespace
}  // namespace trovix
