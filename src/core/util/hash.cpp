#include "util/hash.h"

#include <algorithm>
#include <cstring>

namespace trovix {
namespace {

constexpr std::uint64_t kPrime1 = 0x9E3779B185EBCA87ULL;
constexpr std::uint64_t kPrime2 = 0xC2B2AE3D27D4EB4FULL;
constexpr std::uint64_t kPrime3 = 0x165667B19E3779F9ULL;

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

}  // namespace

Hash64::Hash64(std::uint64_t seed)
    : lane_{seed + kPrime1 + kPrime2, seed + kPrime2, seed, seed - kPrime1}, tail_{}, seed_(seed) {}

void Hash64::stripe(const unsigned char* p) {
    lane_[0] = mix(lane_[0], read64(p));
    lane_[1] = mix(lane_[1], read64(p + 8));
    lane_[2] = mix(lane_[2], read64(p + 16));
    lane_[3] = mix(lane_[3], read64(p + 24));
}

void Hash64::update(const void* data, std::size_t size) {
    auto p = static_cast<const unsigned char*>(data);
    total_ += size;
    if (tailSize_ > 0) {
        const std::size_t take = std::min(size, sizeof tail_ - tailSize_);
        std::memcpy(tail_ + tailSize_, p, take);
        tailSize_ += take;
        p += take;
        size -= take;
        if (tailSize_ < sizeof tail_) return;
        stripe(tail_);
        tailSize_ = 0;
    }
    for (; size >= 32; p += 32, size -= 32) stripe(p);
    if (size > 0) {
        std::memcpy(tail_, p, size);
        tailSize_ = size;
    }
}

std::uint64_t Hash64::digest() const {
    std::uint64_t h = total_ >= 32 ? rotl(lane_[0], 1) + rotl(lane_[1], 7) + rotl(lane_[2], 12) + rotl(lane_[3], 18)
                                   : seed_ + kPrime3;
    if (total_ >= 32)
        for (const std::uint64_t lane : lane_) h = (h ^ mix(0, lane)) * kPrime1 + kPrime3;
    h += total_;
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
