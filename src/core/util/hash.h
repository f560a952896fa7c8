#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace trovix {

// A fast 64-bit hash of bytes, for telling a damaged file from a sound one
// (not for security). Eight 64-bit lanes take a 64-byte stripe at a time:
// each lane adds the product of the two halves of its word (mixed with a
// key) and its neighbour's word, and every 1 KiB the lanes are scrambled by
// a shift, a key and a multiply, so that a changed byte reaches the digest
// whatever follows. With SSE2 a stripe costs a handful of instructions, so
// ~100 MB take a few milliseconds; elsewhere the same arithmetic runs in
// plain C++ and gives the same digests. Incremental: feeding the bytes in
// any pieces gives the digest of all of them at once. Not thread-safe; one
// per stream.
class Hash64 final {
public:
    explicit Hash64(std::uint64_t seed = 0);

    void update(const void* data, std::size_t size);
    void update(std::string_view bytes) { update(bytes.data(), bytes.size()); }
    // The digest of everything fed so far; the hasher may go on afterwards.
    [[nodiscard]] std::uint64_t digest() const;

private:
    static constexpr std::size_t kStripe = 64;

    // Takes whole stripes at p.
    void stripes(const unsigned char* p, std::size_t count);

    alignas(16) std::uint64_t lane_[8];
    unsigned char tail_[kStripe];
    std::size_t tailSize_ = 0;
    std::size_t stripesSinceScramble_ = 0;
    std::uint64_t total_ = 0;
    std::uint64_t seed_;
};

[[nodiscard]] std::uint64_t hash64(const void* data, std::size_t size, std::uint64_t seed = 0);
[[nodiscard]] inline std::uint64_t hash64(std::string_view bytes, std::uint64_t seed = 0) {
    return hash64(bytes.data(), bytes.size(), seed);
}

}  // namespace trovix
