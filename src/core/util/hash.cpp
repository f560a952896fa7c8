#include "util/hash.h"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#define TROVIX_HASH_SSE2 1
#endif

namespace trovix {
namespace {

constexpr std::uint64_t kPrime1 = 0x9E3779B185EBCA87ULL;
constexpr std::uint64_t kPrime2 = 0xC2B2AE3D27D4EB4FULL;
constexpr std::uint64_t kPrime3 = 0x165667B19E3779F9ULL;
constexpr std::uint32_t kPrime32 = 0x9E3779B1U;
constexpr std::size_t kStripesPerScramble = 16;

// Fixed keys, one per lane, for the stripes and for the scramble.
alignas(16) constexpr std::uint64_t kKey[8] = {0x8C7A1F3B5D2E4960ULL, 0x3F51E2D7A9C68B04ULL, 0xD24B7E19C6035FA8ULL,
                                               0x6E98A3C1F07D2B55ULL, 0xA1C5B8E3072F6D94ULL, 0x17F3D9624CBA850EULL,
                                               0xE8062A7DB5914FC3ULL, 0x5BD48F30E2A7C619ULL};
alignas(16) constexpr std::uint64_t kScrambleKey[8] = {
    0x4A9D2C7E81F35B06ULL, 0xC3E6015FB8724AD9ULL, 0x7F281B9D4E06C5A3ULL, 0x16B5E3A0D97C428FULL,
    0xE05C49B2713FA86DULL, 0x9B71D8E54C2A063FULL, 0x2DC83F6A07B1E95CULL, 0x85F0A71C3D69B2E4ULL};

inline std::uint64_t rotl(std::uint64_t v, int r) { return (v << r) | (v >> (64 - r)); }

inline std::uint64_t read64(const unsigned char* p) {
    std::uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
}

inline std::uint64_t mix(std::uint64_t lane, std::uint64_t word) { return rotl(lane + word * kPrime2, 31) * kPrime1; }

inline std::uint64_t avalanche(std::uint64_t h) {
    h ^= h >> 33;
    h *= kPrime2;
    h ^= h >> 29;
    h *= kPrime3;
    h ^= h >> 32;
    return h;
}

void scramble(std::uint64_t* lane) {
#ifdef TROVIX_HASH_SSE2
    const __m128i prime = _mm_set1_epi32(static_cast<int>(kPrime32));
    for (int j = 0; j < 8; j += 2) {
        __m128i acc = _mm_load_si128(reinterpret_cast<const __m128i*>(lane + j));
        acc = _mm_xor_si128(acc, _mm_srli_epi64(acc, 47));
        acc = _mm_xor_si128(acc, _mm_load_si128(reinterpret_cast<const __m128i*>(kScrambleKey + j)));
        // acc * kPrime32 in 64 bits: the low half's product plus the high half's, moved up.
        const __m128i low = _mm_mul_epu32(acc, prime);
        const __m128i high = _mm_slli_epi64(_mm_mul_epu32(_mm_srli_epi64(acc, 32), prime), 32);
        _mm_store_si128(reinterpret_cast<__m128i*>(lane + j), _mm_add_epi64(low, high));
    }
#else
    for (int j = 0; j < 8; ++j) {
        std::uint64_t acc = lane[j];
        acc ^= acc >> 47;
        acc ^= kScrambleKey[j];
        lane[j] = acc * kPrime32;
    }
#endif
}

}  // namespace

Hash64::Hash64(std::uint64_t seed) : lane_{}, tail_{}, seed_(seed) {
    for (int j = 0; j < 8; ++j) lane_[j] = seed * kPrime1 + kKey[j];
}

void Hash64::stripes(const unsigned char* p, std::size_t count) {
#ifdef TROVIX_HASH_SSE2
    // The lanes stay in registers over the stripes (lane_ would be reloaded
    // after every store, as the bytes may alias it).
    __m128i acc[4];
    __m128i key[4];
    for (int j = 0; j < 4; ++j) {
        acc[j] = _mm_load_si128(reinterpret_cast<const __m128i*>(lane_ + 2 * j));
        key[j] = _mm_load_si128(reinterpret_cast<const __m128i*>(kKey + 2 * j));
    }
    for (std::size_t s = 0; s < count; ++s, p += kStripe) {
        for (int j = 0; j < 4; ++j) {
            const __m128i word = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * j));
            const __m128i keyed = _mm_xor_si128(word, key[j]);
            // The low 32 bits of each keyed word times its high 32 bits.
            const __m128i product = _mm_mul_epu32(keyed, _mm_shuffle_epi32(keyed, _MM_SHUFFLE(2, 3, 0, 1)));
            // Each lane also takes its neighbour's word.
            const __m128i swapped = _mm_shuffle_epi32(word, _MM_SHUFFLE(1, 0, 3, 2));
            acc[j] = _mm_add_epi64(acc[j], _mm_add_epi64(product, swapped));
        }
        if (++stripesSinceScramble_ == kStripesPerScramble) {
            for (int j = 0; j < 4; ++j) _mm_store_si128(reinterpret_cast<__m128i*>(lane_ + 2 * j), acc[j]);
            scramble(lane_);
            for (int j = 0; j < 4; ++j) acc[j] = _mm_load_si128(reinterpret_cast<const __m128i*>(lane_ + 2 * j));
            stripesSinceScramble_ = 0;
        }
    }
    for (int j = 0; j < 4; ++j) _mm_store_si128(reinterpret_cast<__m128i*>(lane_ + 2 * j), acc[j]);
#else
    for (std::size_t s = 0; s < count; ++s, p += kStripe) {
        for (int j = 0; j < 8; ++j) {
            const std::uint64_t word = read64(p + 8 * j);
            const std::uint64_t keyed = word ^ kKey[j];
            lane_[j] += (keyed & 0xFFFFFFFFULL) * (keyed >> 32) + read64(p + 8 * (j ^ 1));
        }
        if (++stripesSinceScramble_ == kStripesPerScramble) {
            scramble(lane_);
            stripesSinceScramble_ = 0;
        }
    }
#endif
}

void Hash64::update(const void* data, std::size_t size) {
    if (size == 0) return;  // data may be null then
    auto p = static_cast<const unsigned char*>(data);
    total_ += size;
    if (tailSize_ > 0) {
        const std::size_t take = std::min(size, kStripe - tailSize_);
        std::memcpy(tail_ + tailSize_, p, take);
        tailSize_ += take;
        p += take;
        size -= take;
        if (tailSize_ < kStripe) return;
        stripes(tail_, 1);
        tailSize_ = 0;
    }
    stripes(p, size / kStripe);
    p += size / kStripe * kStripe;
    size %= kStripe;
    if (size > 0) {
        std::memcpy(tail_, p, size);
        tailSize_ = size;
    }
}

std::uint64_t Hash64::digest() const {
    std::uint64_t h = (seed_ + total_) * kPrime1 + kPrime3;
    for (const std::uint64_t lane : lane_) h = rotl(h ^ mix(0, lane), 27) * kPrime1 + kPrime3;
    std::size_t i = 0;
    for (; i + 8 <= tailSize_; i += 8) h = rotl(h ^ mix(0, read64(tail_ + i)), 27) * kPrime1 + kPrime3;
    for (; i < tailSize_; ++i) h = rotl(h ^ (tail_[i] * kPrime3), 11) * kPrime1;
    return avalanche(h);
}

std::uint64_t hash64(const void* data, std::size_t size, std::uint64_t seed) {
    Hash64 h(seed);
    h.update(data, size);
    return h.digest();
}

}  // namespace trovix
