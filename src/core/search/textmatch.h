#pragma once

#include <bit>
#include <cstddef>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "util/utf8.h"

// The substring search under the query matcher, on texts that are lower-cased
// already (and so valid UTF-8). The filter's matching rests on it; it stands
// apart so that it can be tested on its own.
namespace trovix::textmatch {

// How many bytes behind a text inOrderPadded may read.
inline constexpr std::size_t kPadding = 16;

// Whether the bytes at `at` between needle's first and last byte, which a
// screen has already checked, are needle's. Typed words are short: a plain
// loop beats a call to memcmp for them.
[[nodiscard]] inline bool middleFits(const char* at, std::string_view needle) {
    const std::size_t n = needle.size();
    if (n <= 2) return true;
    if (n > 16) return std::memcmp(at + 1, needle.data() + 1, n - 2) == 0;
    for (std::size_t k = 1; k + 1 < n; ++k)
        if (at[k] != needle[k]) return false;
    return true;
}

// Where the matcher looks for the next token after a match at `at`: one
// character on, so that an empty token moves on by a character, not by a
// byte of one; one past the end after an empty token at the very end.
//   stepPast("éx", 0) == 2      stepPast("ab", 2) == 3
[[nodiscard]] inline std::size_t stepPast(std::string_view text, std::size_t at) {
    return at < text.size() ? at + utf8Length(static_cast<unsigned char>(text[at])) : at + 1;
}

// Where needle first occurs in text at or after from; npos when it does not,
// or when from lies beyond the end of text. An empty needle is found at from
// itself while from <= text.size(). The same answers as string_view::find.
[[nodiscard]] std::size_t find(std::string_view text, std::string_view needle, std::size_t from);

// True when the tokens occur in text in their order: each is looked for from
// one character past the start of the previous one's match (stepPast: so
// matches may overlap and an empty token moves on by one character); a token
// looked for from beyond the end of text is not found. No tokens: true.
//   ⟦ab⟧,⟦b⟧ in ⟦xab⟧: true (⟦ab⟧ at 1, ⟦b⟧ from 2 at 2)
//   ⟦a⟧,⟦⟧,⟦b⟧ in ⟦ab⟧: false (⟦⟧ at 1, ⟦b⟧ from 2)
//   ⟦é⟧,⟦⟧,⟦x⟧ in ⟦éx⟧: false (⟦⟧ at 2, the byte after the two of ⟦é⟧)
[[nodiscard]] bool inOrder(const std::vector<std::string>& tokens, std::string_view text);

// inOrder for a text followed in memory by at least kPadding readable bytes
// (whatever they hold), which it reads in place instead of copying.
[[nodiscard]] bool inOrderPadded(const std::vector<std::string>& tokens, std::string_view text);

// inOrderPadded for the tokens from `first` on, the first of them looked for
// from `from` (the matcher's state after the tokens before `first`).
[[nodiscard]] bool restInOrderPadded(const std::vector<std::string>& tokens, std::size_t first, std::string_view text,
                                     std::size_t from);

// A byte range [begin, end) of a text.
struct Span {
    std::size_t begin = 0;
    std::size_t end = 0;
    bool operator==(const Span&) const = default;
};

// Where inOrder finds lower-cased tokens in a text as it is shown, not yet
// lower-cased: the matcher runs on lowerUtf8(text), and each non-empty token's
// match is mapped back to the whole code points of text that it covers.
// Overlapping or touching ranges are merged; they come in increasing order.
// nullopt when the tokens are not in order in text; no tokens or only empty
// ones: no ranges.
//   ⟦rep⟧,⟦20⟧ in ⟦Report 2021⟧: {0,3} {7,9}
//   ⟦ab⟧,⟦b⟧ in ⟦xAB⟧: {1,3}          ⟦té⟧ in ⟦ÉTÉ⟧: {2,5}
[[nodiscard]] std::optional<std::vector<Span>> matchSpans(const std::vector<std::string>& tokens,
                                                          std::string_view text);

// Calls found(p) for every position p in [begin, end - needle.size()] of
// bytes where needle occurs, in increasing order, so that one sweep finds a
// word in many texts laid end to end. A found that returns bool ends the
// sweep by returning true. Needs kPadding readable bytes behind end; needle
// is not empty.
namespace detail {
// found(p), and whether it asks to stop.
template <class Found>
bool report(const Found& found, std::size_t p) {
    if constexpr (std::is_same_v<std::invoke_result_t<const Found&, std::size_t>, bool>) {
        return found(p);
    } else {
        found(p);
        return false;
    }
}
}  // namespace detail

template <class Found>
void forEachOccurrence(const char* bytes, std::size_t begin, std::size_t end, std::string_view needle,
                       const Found& found) {
    const std::size_t n = needle.size();
    if (end < begin + n) return;
    const std::size_t lastStart = end - n;
#if defined(__SSE2__)
    const __m128i wantFirst = _mm_set1_epi8(needle.front()), wantLast = _mm_set1_epi8(needle.back());
    for (std::size_t i = begin; i <= lastStart; i += 16) {  // the loads end before end + kPadding
        const __m128i atFirst = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i));
        const __m128i atLast = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i + n - 1));
        auto candidates = static_cast<unsigned>(
            _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(atFirst, wantFirst), _mm_cmpeq_epi8(atLast, wantLast))));
        if (lastStart - i < 15) candidates &= (1u << (lastStart - i + 1)) - 1;
        for (; candidates != 0; candidates &= candidates - 1) {
            const std::size_t p = i + static_cast<std::size_t>(std::countr_zero(candidates));
            if (middleFits(bytes + p, needle) && detail::report(found, p)) return;
        }
    }
#else
    for (std::size_t p = begin; p <= lastStart; ++p)
        if (bytes[p] == needle.front() && bytes[p + n - 1] == needle.back() && middleFits(bytes + p, needle) &&
            detail::report(found, p))
            return;
#endif
}

}  // namespace trovix::textmatch
