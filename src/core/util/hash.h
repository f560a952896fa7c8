#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace trovix {

// A fast 64-bit hash of bytes, for telling a damaged file from a sound one
// (not for security): four lanes of multiply-and-rotate over 32-byte stripes,
// several bytes per cycle, so that ~100 MB is hashed in a few tens of
// milliseconds. Incremental: feeding the bytes in any pieces gives the same
// digest as hash64 of all of them at once. Not thread-safe; one per stream.
class Hash64 final {
public:
    explicit Hash64(std::uint64_t seed = 0);

    void update(const void* data, std::size_t size);
    void update(std::string_view bytes) { update(bytes.data(), bytes.size()); }
    // The digest of everything fed so far; the hasher may go on afterwards.
    [[nodiscard]] std::uint64_t digest() const;

private:
    void stripe(const unsigned char* p);

    std::uint64_t lane_[4];
    unsigned char tail_[32];
    std::size_t tailSize_ = 0;
    std::uint64_t total_ = 0;
    std::uint64_t seed_;
};

[[nodiscard]] std::uint64_t hash64(const void* data, std::size_t size, std::uint64_t seed = 0);
[[nodiscard]] inline std::uint64_t hash64(std::string_view bytes, std::uint64_t seed = 0) {
    return hash64(bytes.data(), bytes.size(), seed);
}

}  // namespace trovix
