#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace trovix {

// Unicode-aware lower-casing of UTF-8 text (simple case mapping, one code
// point to one code point). ASCII takes a fast path. Each byte that is not
// part of valid UTF-8 becomes U+FFFD, so the result is always valid UTF-8.
// This is the one form in which names, paths and queries are matched and
// ordered: a name listed with its real bytes and the same name read back from
// a file that shows U+FFFD in their place have the same lower-cased form.
//   lowerUtf8("ÉTÉ.TXT") == "été.txt"      lowerUtf8("A\xFF") == "a\uFFFD"
std::string lowerUtf8(std::string_view text);

// Appends the lower-cased form of text to out (no allocation when out has room).
void appendLowerUtf8(std::string& out, std::string_view text);

// lowerUtf8(text), and for each of its bytes the offset in text of the code
// point (or the invalid byte) that it came from; origin gets one more element,
// text.size(), for the end. Lower-casing can change a code point's length
// (U+212A KELVIN SIGN, 3 bytes, becomes "k"), so offsets in the lowered text
// are mapped back through origin.
//   "ÉA": lowered "éa", origin {0, 0, 2, 3}
std::string lowerUtf8WithOrigin(std::string_view text, std::vector<std::size_t>& origin);

// U+FFFD, which stands in for bytes that are not valid UTF-8.
inline constexpr std::string_view kReplacementCharacter = "\xEF\xBF\xBD";

// True when text is valid UTF-8.
bool isValidUtf8(std::string_view text);

// text with each invalid UTF-8 sequence replaced by U+FFFD.
std::string toValidUtf8(std::string_view text);

// text without leading and trailing white space (space, tab, CR, LF, FF, VT).
std::string_view trim(std::string_view text);

// Splits at every separator: "a,,b" gives "a", "", "b"; "" gives one "".
std::vector<std::string> split(std::string_view text, char separator);

// Whether c is one of 0-9, a-f, A-F.
[[nodiscard]] bool isHexDigit(char c);

// text with every occurrence of from replaced by to.
std::string replaceAll(std::string_view text, char from, char to);

}  // namespace trovix
