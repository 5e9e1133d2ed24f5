// The transport's kernel random numbers: draws differ, every bit gets both
// values, and a fill writes exactly the bytes asked for.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <set>

#include "net/NetRandom.h"

namespace {

TEST(NetRandom, DrawsDifferAndCoverEveryBit) {
    std::set<uint32_t> seen;
    uint32_t anyOne = 0;
    uint32_t anyZero = 0;
    for (int i = 0; i < 256; ++i) {
        const uint32_t value = kyvNet::Random32();
        seen.insert(value);
        anyOne |= value;
        anyZero |= ~value;
    }
    // 256 draws of 32 bits repeat with a chance of about 1 in 130,000.
    EXPECT_GE(seen.size(), 255u);
    EXPECT_EQ(anyOne, 0xFFFFFFFFu);
    EXPECT_EQ(anyZero, 0xFFFFFFFFu);
}

TEST(NetRandom, FillsExactlyTheBytesAskedFor) {
    for (size_t size : {1u, 3u, 16u, 37u, 300u}) {
        SCOPED_TRACE(size);
        uint8_t buffer[310];
        std::memset(buffer, 0xA5, sizeof buffer);
        kyvNet::RandomBytes(buffer + 2, size);
        EXPECT_EQ(buffer[0], 0xA5);
        EXPECT_EQ(buffer[1], 0xA5);
        for (size_t i = size + 2; i < sizeof buffer; ++i) ASSERT_EQ(buffer[i], 0xA5) << i;
        // 16 or more random bytes all 0xA5 would be a fill that never happened.
        if (size >= 16) {
            size_t untouched = 0;
            for (size_t i = 2; i < size + 2; ++i) untouched += buffer[i] == 0xA5;
            EXPECT_LT(untouched, size);
        }
    }
    kyvNet::RandomBytes(nullptr, 8); // nothing to fill: no crash
}

} // namespace
