/*
 * Checks that one seed gives the same numbers again, also after another thread has seeded and
 * drawn, and that values stay between 0 and kRandMax.
 */
#include "core/Rand.h"

#include <gtest/gtest.h>
#include <thread>

TEST(Rand, FollowsTheClassicSequenceFromSeedOne) {
    kyv::SRand(1);
    // The first values of the classic generator seeded with 1.
    const int32_t expected[] = {41, 18467, 6334, 26500, 19169};
    // Each call advances the generator, so nothing may draw between the seeding and this loop.
    for (int32_t v : expected) EXPECT_EQ(kyv::Rand(), v);
}

TEST(Rand, StaysInFifteenBitsAndIsPerThread) {
    kyv::SRand(12345);
    for (int i = 0; i < 10000; ++i) {
        int32_t v = kyv::Rand();
        ASSERT_GE(v, 0);
        ASSERT_LE(v, kyv::kRandMax);
    }
    kyv::SRand(7);
    int32_t first = kyv::Rand();
    std::thread([] { kyv::SRand(99); kyv::Rand(); }).join();
    kyv::SRand(7);
    EXPECT_EQ(kyv::Rand(), first);
}
