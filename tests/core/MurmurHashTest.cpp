#include "core/MurmurHash.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

using namespace kyv;

namespace {

// The published algorithm written plainly: bytes assembled into little-endian
// words one by one.
uint32_t ReferenceMurmur2(const uint8_t* data, uint32_t length, uint32_t seed) {
    const uint32_t m = 0x5bd1e995u;
    uint32_t h = seed ^ length;
    while (length >= 4) {
        uint32_t k =
            uint32_t(data[0]) | uint32_t(data[1]) << 8 | uint32_t(data[2]) << 16 | uint32_t(data[3]) << 24;
        k *= m;
        k ^= k >> 24;
        k *= m;
        h *= m;
        h ^= k;
        data += 4;
        length -= 4;
    }
    if (length == 3) h ^= uint32_t(data[2]) << 16;
    if (length >= 2) h ^= uint32_t(data[1]) << 8;
    if (length >= 1) {
        h ^= uint32_t(data[0]);
        h *= m;
    }
    h ^= h >> 13;
    h *= m;
    h ^= h >> 15;
    return h;
}

std::vector<uint8_t> PatternBytes(size_t size) {
    std::vector<uint8_t> bytes(size);
    uint32_t x = 0x12345678u;
    for (auto& b : bytes) {
        x = x * 1664525u + 1013904223u;
        b = uint8_t(x >> 24);
    }
    return bytes;
}

constexpr uint32_t kSeeds[] = {0u, 1u, 93u, 0x9747b28cu, 0xF1F2F3F4u, 0xFFFFFFFFu};

} // namespace

TEST(MurmurHash2, MatchesReferenceForEveryLengthSeedAndAlignment) {
    // Extra room so that every length can also start at offsets 1 to 3.
    const std::vector<uint8_t> bytes = PatternBytes(64 + 3);
    for (uint32_t seed : kSeeds) {
        for (uint32_t length = 0; length <= 64; ++length) {
            for (uint32_t offset = 0; offset < 4; ++offset) {
                const uint8_t* data = bytes.data() + offset;
                ASSERT_EQ(MurmurHash2(data, length, seed), ReferenceMurmur2(data, length, seed))
                    << "seed " << seed << " length " << length << " offset " << offset;
            }
        }
    }
}

TEST(MurmurHash2, MatchesReferenceOnLongRanges) {
    // Long ranges take the wide block loop; lengths around its edges and
    // unaligned starts.
    const std::vector<uint8_t> bytes = PatternBytes(5000 + 3);
    const size_t lengths[] = {1023, 1024, 1087, 1088, 1089, 1151, 1152, 1155, 2048, 4097, 5000};
    for (size_t length : lengths) {
        for (uint32_t offset = 0; offset < 4; ++offset) {
            if (offset + length > bytes.size()) continue;
            const uint8_t* data = bytes.data() + offset;
            EXPECT_EQ(MurmurHash2(data, length, 0xF1F2F3F4u),
                      ReferenceMurmur2(data, uint32_t(length), 0xF1F2F3F4u))
                << "length " << length << " offset " << offset;
        }
    }
}

TEST(MurmurHash2, KnownVectors) {
    struct Case {
        const char* text;
        uint32_t seed;
        uint32_t hash;
    };
    const Case cases[] = {
        {"", 0x00000000u, 0x00000000u},
        {"a", 0x00000000u, 0x92685F5Eu},
        {"abc", 0x00000000u, 0x13577C9Bu},
        {"abcd", 0x00000000u, 0x26873021u},
        {"hello", 0x00000000u, 0xE56129CBu},
        {"The quick brown fox jumps over the lazy dog", 0x00000000u, 0x212729D0u},
        {"", 0x00000001u, 0x5BD15E36u},
        {"ab", 0x9747B28Cu, 0x12D8262Au},
        {"The quick brown fox jumps over the lazy dog", 0x9747B28Cu, 0x1D84D036u},
        {"", 0xF1F2F3F4u, 0xFFEB7F4Au},
        {"hello", 0xF1F2F3F4u, 0x2602242Cu},
        {"abcd", 93u, 0x313C6046u},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(MurmurHash2(c.text, std::strlen(c.text), c.seed), c.hash)
            << '"' << c.text << "\" seed " << c.seed;
        EXPECT_EQ(
            ReferenceMurmur2(reinterpret_cast<const uint8_t*>(c.text), uint32_t(std::strlen(c.text)), c.seed),
            c.hash);
    }
}

TEST(MurmurHash2, EmptyInputIsTheFinalMixOfTheSeed) {
    for (uint32_t seed : kSeeds) {
        EXPECT_EQ(MurmurHash2(nullptr, 0, seed), MurmurHash2_Final(seed));
        EXPECT_EQ(MurmurHash2("x", 0, seed), MurmurHash2_Final(seed));
    }
}

TEST(MurmurHash2, OneShotEqualsUpdateOnNewStateThenFinalMix) {
    const std::vector<uint8_t> bytes = PatternBytes(64);
    for (uint32_t seed : kSeeds) {
        for (uint32_t length = 0; length <= 64; ++length) {
            MurmurHash2State state{seed, 0};
            MurmurHash2_Update(bytes.data(), state, length);
            EXPECT_EQ(state.seed, seed);
            // A seed equal to the length leaves the running hash 0 for an
            // empty range; the one-shot form still finalises it.
            ASSERT_EQ(MurmurHash2_Final(state.hash), MurmurHash2(bytes.data(), length, seed))
                << "seed " << seed << " length " << length;
        }
    }
}

TEST(MurmurHash2, UpdateSplitsOnlyAgreeOnWholeBlocks) {
    const std::vector<uint8_t> bytes = PatternBytes(8);
    const uint32_t seed = 0xF1F2F3F4u;

    // The seed meets the first call's length, so a split run starts from
    // seed ^ 4 where one call starts from seed ^ 8. Whole blocks then mix the
    // same way: 4 + 4 equals one call of 8 made from the seed that gives the
    // same start.
    MurmurHash2State split{seed, 0};
    MurmurHash2_Update(bytes.data(), split, 4);
    MurmurHash2_Update(bytes.data() + 4, split, 4);
    MurmurHash2State sameStart{seed ^ 4u ^ 8u, 0};
    MurmurHash2_Update(bytes.data(), sameStart, 8);
    EXPECT_EQ(split.hash, sameStart.hash);

    // 3 + 5 mixes the first call's three tail bytes on their own: no seed
    // makes one call of 8 agree with it.
    MurmurHash2State odd{seed, 0};
    MurmurHash2_Update(bytes.data(), odd, 3);
    MurmurHash2_Update(bytes.data() + 3, odd, 5);
    MurmurHash2State oddSameStart{seed ^ 3u ^ 8u, 0};
    MurmurHash2_Update(bytes.data(), oddSameStart, 8);
    EXPECT_NE(odd.hash, oddSameStart.hash);
}

TEST(MurmurHash2, UpdateReseedsAZeroRunningHash) {
    // An empty first call with seed == 0 leaves the running hash 0, so the
    // next call combines the seed with its own length, as a first call would.
    const std::vector<uint8_t> bytes = PatternBytes(16);
    MurmurHash2State a{0, 0};
    MurmurHash2_Update(bytes.data(), a, 0);
    EXPECT_EQ(a.hash, 0u);
    MurmurHash2_Update(bytes.data(), a, 16);
    MurmurHash2State b{0, 0};
    MurmurHash2_Update(bytes.data(), b, 16);
    EXPECT_EQ(a.hash, b.hash);

    // A state carried over with a running hash keeps it instead.
    MurmurHash2State c{7, 0x1234u};
    MurmurHash2_Update(nullptr, c, 0);
    EXPECT_EQ(c.hash, 0x1234u);
}
