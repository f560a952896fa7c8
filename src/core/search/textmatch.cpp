#include "search/textmatch.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

#include "util/text.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// Both searches run per entry and per keystroke. They screen start positions
// 16 at a time by the needle's first and last byte and compare in full only
// where both fit, which for words typed into a search field is rare.
namespace trovix::textmatch {
namespace {

constexpr std::size_t npos = std::string_view::npos;

#if defined(__SSE2__)
// A text of at most 64 bytes whose 16-byte blocks may all be loaded whole:
// the bytes behind its end up to the next multiple of 16 are readable.
class Window final {
public:
    static constexpr std::size_t kMaxSize = 64;

    Window(const char* bytes, std::size_t size) : bytes_(bytes), size_(size), blocks_((size + 15) / 16) {}

    [[nodiscard]] std::size_t find(std::string_view needle, std::size_t from) const {
        const std::size_t n = needle.size();
        if (from > size_) return npos;
        if (n == 0) return from;
        if (n > size_ - from) return npos;
        const std::size_t starts = size_ - n + 1;  // 1 to 64 start positions; from < starts
        std::uint64_t candidates = positionsOf(needle.front()) & (positionsOf(needle.back()) >> (n - 1));
        if (starts < 64) candidates &= (std::uint64_t{1} << starts) - 1;
        candidates &= ~std::uint64_t{0} << from;
        for (; candidates != 0; candidates &= candidates - 1) {
            const auto at = static_cast<std::size_t>(std::countr_zero(candidates));
            if (middleFits(bytes_ + at, needle)) return at;
        }
        return npos;
    }

    [[nodiscard]] bool inOrder(const std::vector<std::string>& tokens, std::size_t first = 0,
                               std::size_t from = 0) const {
        for (std::size_t t = first; t < tokens.size(); ++t) {
            const std::size_t at = find(tokens[t], from);
            if (at == npos) return false;
            from = stepPast({bytes_, size_}, at);
        }
        return true;
    }

private:
    // Bit p set: byte p is c, for p below 16 * blocks_. Bits past the text's
    // end may be set; find cuts them off.
    [[nodiscard]] std::uint64_t positionsOf(char c) const {
        const __m128i want = _mm_set1_epi8(c);
        std::uint64_t mask = 0;
        for (std::size_t k = 0; k < blocks_; ++k) {
            const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes_ + 16 * k));
            const auto bits = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(block, want)));
            mask |= static_cast<std::uint64_t>(bits) << (16 * k);
        }
        return mask;
    }

    const char* bytes_;
    std::size_t size_;
    std::size_t blocks_;
};
#endif

// find for a text followed by kPadding readable bytes: the sweep over whole
// 16-byte blocks, stopped at the first occurrence.
std::size_t findPadded(std::string_view text, std::string_view needle, std::size_t from) {
    if (from > text.size()) return npos;
    if (needle.empty()) return from;
    std::size_t at = npos;
    forEachOccurrence(text.data(), from, text.size(), needle, [&at](std::size_t p) {
        at = p;
        return true;
    });
    return at;
}

template <std::size_t (*kFind)(std::string_view, std::string_view, std::size_t)>
bool inOrderWith(const std::vector<std::string>& tokens, std::string_view text, std::size_t first = 0,
                 std::size_t from = 0) {
    for (std::size_t t = first; t < tokens.size(); ++t) {
        const std::size_t at = kFind(text, tokens[t], from);
        if (at == npos) return false;
        from = stepPast(text, at);
    }
    return true;
}

}  // namespace

std::size_t find(std::string_view text, std::string_view needle, std::size_t from) {
    const std::size_t size = text.size(), n = needle.size();
    if (from > size) return npos;
    if (n == 0) return from;
    if (n > size - from) return npos;
    const std::size_t lastStart = size - n;
    const char* const hay = text.data();
    std::size_t i = from;
#if defined(__SSE2__)
    const __m128i wantFirst = _mm_set1_epi8(needle.front()), wantLast = _mm_set1_epi8(needle.back());
    for (; i + 15 <= lastStart; i += 16) {  // both loads end inside text
        const __m128i atFirst = _mm_loadu_si128(reinterpret_cast<const __m128i*>(hay + i));
        const __m128i atLast = _mm_loadu_si128(reinterpret_cast<const __m128i*>(hay + i + n - 1));
        auto candidates = static_cast<unsigned>(
            _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(atFirst, wantFirst), _mm_cmpeq_epi8(atLast, wantLast))));
        for (; candidates != 0; candidates &= candidates - 1) {
            const std::size_t at = i + static_cast<std::size_t>(std::countr_zero(candidates));
            if (middleFits(hay + at, needle)) return at;
        }
    }
#endif
    for (; i <= lastStart; ++i)
        if (hay[i] == needle.front() && hay[i + n - 1] == needle.back() && middleFits(hay + i, needle)) return i;
    return npos;
}

bool inOrder(const std::vector<std::string>& tokens, std::string_view text) {
#if defined(__SSE2__)
    if (text.size() <= Window::kMaxSize) {
        alignas(16) char copy[Window::kMaxSize] = {};  // most names fit; one copy serves every token
        if (!text.empty()) std::memcpy(copy, text.data(), text.size());
        return Window(copy, text.size()).inOrder(tokens);
    }
#endif
    return inOrderWith<find>(tokens, text);
}

bool inOrderPadded(const std::vector<std::string>& tokens, std::string_view text) {
    return restInOrderPadded(tokens, 0, text, 0);
}

bool restInOrderPadded(const std::vector<std::string>& tokens, std::size_t first, std::string_view text,
                       std::size_t from) {
#if defined(__SSE2__)
    if (text.size() <= Window::kMaxSize) return Window(text.data(), text.size()).inOrder(tokens, first, from);
#endif
    return inOrderWith<findPadded>(tokens, text, first, from);
}

std::optional<std::vector<Span>> matchSpans(const std::vector<std::string>& tokens, std::string_view text) {
    std::vector<std::size_t> origin;
    const std::string lower = lowerUtf8WithOrigin(text, origin);
    std::vector<Span> spans;
    std::size_t from = 0;
    for (const auto& token : tokens) {
        const std::size_t at = textmatch::find(lower, token, from);
        if (at == npos) return std::nullopt;
        from = stepPast(lower, at);
        if (token.empty()) continue;
        // The code points that hold the match's first and last byte.
        const std::size_t last = at + token.size() - 1;
        std::size_t end = last + 1;
        while (end < lower.size() && origin[end] == origin[last]) ++end;
        const Span span{origin[at], origin[end]};
        if (!spans.empty() && span.begin <= spans.back().end) {
            spans.back().end = std::max(spans.back().end, span.end);
        } else {
            spans.push_back(span);
        }
    }
    return spans;
}

}  // namespace trovix::textmatch
