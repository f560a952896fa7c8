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
