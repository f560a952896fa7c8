#pragma once

#include <cstddef>
#include <string_view>

// The one UTF-8 decoder of trovix: every loop over the code points of a text
// (lower-casing, validity tests, the settings file's checks and escapes, the
// JSON escaper) steps with it. Inline, as the JSON escaper runs it per byte
// that is not ASCII.
namespace trovix {

// One step through UTF-8 text: the code point at a place and the number of
// bytes it takes, or a length of 0 where the bytes there are not valid UTF-8
// (a stray continuation byte, a cut sequence, an overlong form, a surrogate,
// anything above U+10FFFF).
struct Utf8Step {
    char32_t codePoint;
    std::size_t length;
};

// Decodes the code point at p, of which avail > 0 bytes are readable.
//   "\xC3\xA9" -> {U+00E9, 2}     "\xC3" -> {0, 0}     "a" -> {U+0061, 1}
[[nodiscard]] inline Utf8Step decodeUtf8(const unsigned char* p, std::size_t avail) {
    const unsigned char c = p[0];
    if (c < 0x80) return {c, 1};
    auto continues = [&](std::size_t k) { return (p[k] & 0xC0) == 0x80; };
    if (c >= 0xC2 && c <= 0xDF) {
        if (avail < 2 || !continues(1)) return {0, 0};
        return {static_cast<char32_t>((c & 0x1F) << 6 | (p[1] & 0x3F)), 2};
    }
    if (c >= 0xE0 && c <= 0xEF) {
        if (avail < 3 || !continues(1) || !continues(2)) return {0, 0};
        if (c == 0xE0 && p[1] < 0xA0) return {0, 0};  // overlong
        if (c == 0xED && p[1] > 0x9F) return {0, 0};  // a surrogate
        return {static_cast<char32_t>((c & 0x0F) << 12 | (p[1] & 0x3F) << 6 | (p[2] & 0x3F)), 3};
    }
    if (c >= 0xF0 && c <= 0xF4) {
        if (avail < 4 || !continues(1) || !continues(2) || !continues(3)) return {0, 0};
        if (c == 0xF0 && p[1] < 0x90) return {0, 0};  // overlong
        if (c == 0xF4 && p[1] > 0x8F) return {0, 0};  // above U+10FFFF
        return {static_cast<char32_t>((c & 0x07) << 18 | (p[1] & 0x3F) << 12 | (p[2] & 0x3F) << 6 | (p[3] & 0x3F)), 4};
    }
    return {0, 0};
}

// The number of bytes of the code point that byte c starts in valid UTF-8:
// 1 for ASCII, and 1 too for a byte that starts none, so that a loop that
// steps with it always moves on.
[[nodiscard]] constexpr std::size_t utf8Length(unsigned char c) {
    return std::size_t{1} + (c >= 0xC0) + (c >= 0xE0) + (c >= 0xF0);
}

// The same for the code point at byte `at` of text.
[[nodiscard]] inline Utf8Step decodeUtf8(std::string_view text, std::size_t at) {
    return decodeUtf8(reinterpret_cast<const unsigned char*>(text.data()) + at, text.size() - at);
}

}  // namespace trovix
