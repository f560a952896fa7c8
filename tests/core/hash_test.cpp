#include "util/hash.h"

#include <gtest/gtest.h>

#include <string>

namespace trovix {
namespace {

std::string pattern(std::size_t n) {
    std::string s;
    for (std::size_t i = 0; i < n; ++i) s += static_cast<char>(i * 7 + i / 13);
    return s;
}

TEST(Hash64, FixedDigestsOnEveryMachine) {
    // Snapshots written on one build are read by another: the vector and the
    // plain forms of the hash must agree, and these values pin both.
    EXPECT_EQ(hash64(""), 0x22705c48dc25895bULL);
    EXPECT_EQ(hash64("abc"), 0x14c61f07660bfa01ULL);
    EXPECT_EQ(hash64(pattern(5000)), 0x8bf9a11fe855e6c3ULL);
    EXPECT_EQ(hash64(pattern(5000), 3), 0x24dbd515bfb7a426ULL);
}

TEST(Hash64, PiecesGiveTheDigestOfTheWhole) {
    const std::string text = pattern(3000);
    for (const std::size_t piece : {1u, 7u, 63u, 64u, 65u, 1000u, 2999u}) {
        Hash64 h(5);
        for (std::size_t at = 0; at < text.size(); at += piece) h.update(std::string_view(text).substr(at, piece));
        EXPECT_EQ(h.digest(), hash64(text, 5)) << piece;
    }
    // An empty piece, even one given by a null pointer (an empty array's
    // data()), changes nothing, however much is held back for the next stripe.
    Hash64 h(5);
    h.update(std::string_view(text).substr(0, 10));
    h.update(nullptr, 0);
    h.update(std::string_view(text).substr(10));
    EXPECT_EQ(h.digest(), hash64(text, 5));
}

TEST(Hash64, EveryChangeShows) {
    const std::string text = pattern(4096);
    const std::uint64_t whole = hash64(text);
    for (std::size_t at : {0u, 1u, 63u, 64u, 1023u, 1024u, 2000u, 4095u}) {
        for (const char flip : {'\x01', '\x80'}) {
            std::string changed = text;
            changed[at] ^= flip;
            EXPECT_NE(hash64(changed), whole) << at;
        }
    }
    EXPECT_NE(hash64(text.substr(0, 4095)), whole);  // one byte shorter
    EXPECT_NE(hash64(text + '\0'), whole);           // one zero byte more
    EXPECT_NE(hash64(text, 1), whole);               // another seed
    std::string swapped = text;
    std::swap(swapped[0], swapped[8]);  // two words of one stripe
    EXPECT_NE(hash64(swapped), whole);
}

}  // namespace
}  // namespace trovix
