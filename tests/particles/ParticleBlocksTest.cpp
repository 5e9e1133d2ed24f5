// The particle block list and the block pool: creation, removal of the dead,
// returning empty blocks, the pool's growth and limits, and the saved form.
#include <gtest/gtest.h>

#include "core/BinaryBuffer.h"
#include "particles/ParticleBlockList.h"
#include "particles/ParticlePool.h"
#include "tests/support/LogCapture.h"

#include <vector>

namespace kyv {
namespace {

// The values differ from zero, so a slot refilled with zeros instead of the list's default does
// not pass SameParticle.
Particle BlocksDefaultParticle() {
    Particle p;
    p.ageRate = 2.0f; // the system's lifetime
    p.color = 0xFF808080u;
    p.scaleX = 1024;
    p.scaleY = 1024;
    return p;
}

// Compares all bytes of the two particles, so a leftover in any field shows. Floats are compared
// by their bits, which makes 0 and -0 different.
bool SameParticle(const Particle& a, const Particle& b) { return std::memcmp(&a, &b, sizeof(Particle)) == 0; }

// A particle whose position names it.
Particle* AddNumberedParticle(ParticleBlockList& list, float n) {
    // AllocParticle gives null when the list can take no more, and the null is passed on to the
    // caller. The numbers used here are small whole ones, which a float holds exactly, so they can
    // be compared with EXPECT_EQ.
    Particle* p = list.AllocParticle();
    if (p) p->position = Vec3{n, 0.0f, 0.0f};
    return p;
}

class ParticleBlocksTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(m_pool.Init()); }
    ParticlePool m_pool;
};

// A new pool holds 1000 blocks numbered 0 to 999 and gives out the highest first. Once all are
// taken the pool grows by one block, numbered 1000, which goes back on the free stack like the
// others and is the next one handed out.
TEST_F(ParticleBlocksTest, PoolHandsOutTheSlabFromItsTopAndGrowsPastIt) {
    EXPECT_EQ(m_pool.GetBlockCount(), 1000u);
    Particle* first = m_pool.AllocBlock();
    EXPECT_EQ(ParticlePool::BlockNumber(first), 999u);

    std::vector<Particle*> taken{first};
    for (int i = 0; i < 999; ++i) taken.push_back(m_pool.AllocBlock());
    EXPECT_EQ(m_pool.GetFreeCount(), 0u);
    Particle* grown = m_pool.AllocBlock();
    ASSERT_NE(grown, nullptr);
    EXPECT_EQ(ParticlePool::BlockNumber(grown), 1000u);
    EXPECT_EQ(m_pool.GetBlockCount(), 1001u);
    m_pool.FreeBlock(grown);
    EXPECT_EQ(ParticlePool::BlockNumber(m_pool.AllocBlock()), 1000u); // back from the free stack
}

TEST_F(ParticleBlocksTest, PoolRefusesTheBlockPastItsTables) {
    // The loop goes past the first 1000 blocks into growth and stops at the limit. The refusal
    // after it must leave the block count unchanged.
    for (uint32_t i = 0; i < ParticlePool::kMaxBlocks; ++i) ASSERT_NE(m_pool.AllocBlock(), nullptr) << i;
    EXPECT_EQ(m_pool.AllocBlock(), nullptr);
    EXPECT_EQ(m_pool.GetBlockCount(), ParticlePool::kMaxBlocks);
}

// Init takes a block at once, so a list never starts without one. All 128 slots hold the default
// although none is counted; the tests for removal and loading hold the list to the same rule for
// slots past the count.
TEST_F(ParticleBlocksTest, NewListHoldsOneEmptyBlockOfDefaults) {
    ParticleBlockList list;
    ASSERT_TRUE(list.Init(&m_pool, BlocksDefaultParticle()));
    EXPECT_EQ(list.GetBlockCount(), 1u);
    EXPECT_EQ(list.GetParticleCount(), 0u);
    EXPECT_EQ(list.GetEntry(0).count, 0);
    for (uint32_t i = 0; i < kParticlesPerBlock; ++i)
        EXPECT_TRUE(SameParticle(list.GetEntry(0).particles[i], BlocksDefaultParticle()));
    list.ReleaseAll();
}

TEST_F(ParticleBlocksTest, The129thParticleTakesASecondBlock) {
    ParticleBlockList list;
    ASSERT_TRUE(list.Init(&m_pool, BlocksDefaultParticle()));
    // Slots 0 to 127 fill the first block completely, and no second block may be taken before it
    // is needed.
    for (int i = 0; i < 128; ++i) ASSERT_NE(AddNumberedParticle(list, float(i)), nullptr);
    EXPECT_EQ(list.GetBlockCount(), 1u);
    Particle* p = AddNumberedParticle(list, 128.0f);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(list.GetBlockCount(), 2u);
    EXPECT_EQ(list.GetEntry(0).count, 128);
    EXPECT_EQ(list.GetEntry(1).count, 1);
    EXPECT_EQ(p, &list.GetEntry(1).particles[0]);
    EXPECT_EQ(list.GetParticleCount(), 129u);
    list.ReleaseAll();
}

// RemoveDead closes the gaps by moving the survivors down without changing their order. For 8
// particles with 0, 1 and 5 dead, particles 2, 3, 4, 6 and 7 end up in slots 0 to 4, and slots 5
// to 7 return to the default.
TEST_F(ParticleBlocksTest, RemovingTheDeadKeepsTheSurvivorsInOrder) {
    struct Case {
        const char* name;
        uint32_t count;
        std::vector<uint8_t> dead;
        std::vector<float> survivors;
    };
    const Case cases[] = {
        {"slots 0, 1 and 5 of 8", 8, {0, 1, 5}, {2, 3, 4, 6, 7}},
        {"the last slot", 4, {3}, {0, 1, 2}},
        {"every slot", 3, {0, 1, 2}, {}},
        {"runs with gaps", 10, {1, 2, 4, 7, 8, 9}, {0, 3, 5, 6}},
        {"none", 2, {}, {0, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ParticleBlockList list;
        ASSERT_TRUE(list.Init(&m_pool, BlocksDefaultParticle()));
        for (uint32_t i = 0; i < c.count; ++i) AddNumberedParticle(list, float(i));
        DeadList dead;
        dead.count = uint32_t(c.dead.size());
        // The dead slots are listed in ascending order in each case, and the second argument of
        // RemoveDead below names the block they belong to.
        for (size_t i = 0; i < c.dead.size(); ++i) dead.slots[i] = c.dead[i];
        list.RemoveDead(dead, 0);

        const ParticleBlockEntry& entry = list.GetEntry(0);
        ASSERT_EQ(entry.count, c.survivors.size());
        EXPECT_EQ(list.GetParticleCount(), c.survivors.size());
        for (size_t i = 0; i < c.survivors.size(); ++i) EXPECT_EQ(entry.particles[i].position.x, c.survivors[i]);
        for (uint32_t i = entry.count; i < kParticlesPerBlock; ++i)
            EXPECT_TRUE(SameParticle(entry.particles[i], BlocksDefaultParticle())) << "slot " << i;
        list.ReleaseAll();
    }
}

TEST_F(ParticleBlocksTest, EmptyBlocksGoBackButTheListKeepsOne) {
    ParticleBlockList list;
    ASSERT_TRUE(list.Init(&m_pool, BlocksDefaultParticle()));
    // The 130 particles fill block 0 with 128 and leave 2 in block 1.
    for (int i = 0; i < 130; ++i) AddNumberedParticle(list, float(i));
    const uint32_t freeBefore = m_pool.GetFreeCount();

    DeadList lastTwo;
    lastTwo.count = 2;
    lastTwo.slots[0] = 0;
    lastTwo.slots[1] = 1;
    // Slot numbers count within the block, so the last two particles are slots 0 and 1 of block 1.
    list.RemoveDead(lastTwo, 1);
    // Block 1 is now empty and goes back to the pool, which raises the free count by one.
    list.ReleaseEmptyBlocks();
    EXPECT_EQ(list.GetBlockCount(), 1u);
    EXPECT_EQ(m_pool.GetFreeCount(), freeBefore + 1);

    DeadList all;
    all.count = 128;
    for (int i = 0; i < 128; ++i) all.slots[i] = uint8_t(i);
    list.RemoveDead(all, 0);
    list.ReleaseEmptyBlocks();
    EXPECT_EQ(list.GetBlockCount(), 1u); // the only block stays, empty
    EXPECT_EQ(list.GetEntry(0).count, 0);
    EXPECT_EQ(list.GetParticleCount(), 0u);
    list.ReleaseAll();
}

TEST_F(ParticleBlocksTest, AFullListRefusesTheParticleAndStaysWhole) {
    ParticleBlockList list;
    ASSERT_TRUE(list.Init(&m_pool, BlocksDefaultParticle()));
    for (uint32_t i = 0; i < kMaxBlocksPerList * kParticlesPerBlock; ++i) ASSERT_NE(list.AllocParticle(), nullptr);
    EXPECT_EQ(list.AllocParticle(), nullptr);
    EXPECT_EQ(list.GetBlockCount(), kMaxBlocksPerList);
    EXPECT_EQ(list.GetParticleCount(), kMaxBlocksPerList * kParticlesPerBlock);
    list.Clear();
    EXPECT_EQ(list.GetBlockCount(), 1u);
    // Clear keeps one block, so 999 of the pool's 1000 are free. The full list fitted into the
    // first 1000, so the pool did not grow.
    EXPECT_EQ(m_pool.GetFreeCount(), 999u);
    list.ReleaseAll();
}

TEST_F(ParticleBlocksTest, SavedListHasTheFixedLayoutAndRoundTrips) {
    ParticleBlockList list;
    ASSERT_TRUE(list.Init(&m_pool, BlocksDefaultParticle()));
    // The age makes the particles differ in a second field. The largest value is 13000, well
    // within 16 bits.
    for (int i = 0; i < 131; ++i) AddNumberedParticle(list, float(i))->age = uint16_t(i * 100);
    BinaryBuffer saved;
    list.Write(saved);
    // The parts are the block count, then for each block its particle count and 48 bytes per live
    // particle (128 * 48 = 6144 and 3 * 48 = 144), then the total count and the default particle:
    // 6352 bytes in all. Free slots are not saved, so Read has to fill them from the saved
    // default.
    EXPECT_EQ(saved.GetSize(), 4u + 4 + 6144 + 4 + 144 + 4 + 48);

    Particle otherDefault = BlocksDefaultParticle();
    otherDefault.color = 0x12345678u; // the save's default wins, free slots included
    ParticleBlockList restored;
    ASSERT_TRUE(restored.Init(&m_pool, otherDefault));
    ASSERT_TRUE(restored.Read(saved));
    // Read must consume the save exactly, or whatever is stored after it would be read from the
    // wrong place.
    EXPECT_EQ(saved.GetRemaining(), 0u);
    ASSERT_EQ(restored.GetBlockCount(), 2u);
    EXPECT_EQ(restored.GetParticleCount(), 131u);
    EXPECT_TRUE(SameParticle(restored.GetDefault(), list.GetDefault()));
    for (uint32_t b = 0; b < 2; ++b) {
        ASSERT_EQ(restored.GetEntry(b).count, list.GetEntry(b).count);
        for (uint32_t i = 0; i < kParticlesPerBlock; ++i)
            EXPECT_TRUE(SameParticle(restored.GetEntry(b).particles[i], list.GetEntry(b).particles[i]))
                << "block " << b << " slot " << i;
    }
    list.ReleaseAll();
    restored.ReleaseAll();
}

TEST_F(ParticleBlocksTest, AShorterSaveGivesTheExtraBlocksBack) {
    ParticleBlockList small;
    ASSERT_TRUE(small.Init(&m_pool, BlocksDefaultParticle()));
    for (int i = 0; i < 5; ++i) AddNumberedParticle(small, float(i));
    BinaryBuffer saved;
    small.Write(saved);

    ParticleBlockList big;
    ASSERT_TRUE(big.Init(&m_pool, BlocksDefaultParticle()));
    // Takes three blocks: 128, 128 and 44 particles. The save needs one, so two go back to the
    // pool.
    for (int i = 0; i < 300; ++i) AddNumberedParticle(big, float(i));
    const uint32_t freeBefore = m_pool.GetFreeCount();
    ASSERT_TRUE(big.Read(saved));
    EXPECT_EQ(big.GetBlockCount(), 1u);
    EXPECT_EQ(m_pool.GetFreeCount(), freeBefore + 2);
    EXPECT_EQ(big.GetEntry(0).count, 5);
    EXPECT_EQ(big.GetParticleCount(), 5u);
    for (uint32_t i = 5; i < kParticlesPerBlock; ++i)
        EXPECT_TRUE(SameParticle(big.GetEntry(0).particles[i], BlocksDefaultParticle())) << i;
    small.ReleaseAll();
    big.ReleaseAll();
}

// A saved list built by hand: block counts, then the particle count.
BinaryBuffer BlocksSavedImage(uint32_t blockCount, const std::vector<uint32_t>& counts, uint32_t particleCount,
                              bool withDefault = true) {
    // Follows the layout that Write produces, but the counts are written as given, so they may
    // contradict each other or exceed the limits.
    BinaryBuffer b;
    b.WriteValue(blockCount);
    const Particle p = BlocksDefaultParticle();
    for (uint32_t c : counts) {
        b.WriteValue(c);
        // The particle data is capped at 200 per block, so a huge count cannot make the image
        // huge.
        for (uint32_t i = 0; i < c && i < 200; ++i) b.Write(&p, sizeof(p));
    }
    b.WriteValue(particleCount);
    if (withDefault) b.Write(&p, sizeof(p));
    return b;
}

TEST_F(ParticleBlocksTest, MalformedSavesLeaveAnEmptyList) {
    struct Case {
        const char* name;
        BinaryBuffer image;
        const char* fault;
    };
    // Each image breaks one rule. In the fourth the blocks hold 128 + 3 = 131 particles while the
    // total says 130; in the fifth the counts agree but the closing default particle is left out.
    Case cases[] = {
        {"33 blocks", BlocksSavedImage(33, std::vector<uint32_t>(33, 1), 33), "block count out of range"},
        {"no blocks", BlocksSavedImage(0, {}, 0), "block count out of range"},
        {"129 in a block", BlocksSavedImage(1, {129}, 129), "block holds over 128 particles"},
        {"counts do not add up", BlocksSavedImage(2, {128, 3}, 130), "block counts do not add up"},
        {"no default particle", BlocksSavedImage(1, {2}, 2, false), "truncated"},
        {"empty image", BinaryBuffer{}, "truncated"},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new capture for each case makes the expected count of one message apply to this case
        // alone.
        test::LogCapture log(LOG_ERROR, test::LogCapture::Dispatcher::Create);
        ParticleBlockList list;
        ASSERT_TRUE(list.Init(&m_pool, BlocksDefaultParticle()));
        // The list starts with two blocks in use, so a refused save must also drop the old
        // particles and give the second block back.
        for (int i = 0; i < 200; ++i) AddNumberedParticle(list, float(i));
        EXPECT_FALSE(list.Read(c.image));
        // After a refusal the read position is back at the start of the image, not at the place
        // where the fault was found.
        EXPECT_EQ(c.image.GetReadPos(), 0u);
        EXPECT_EQ(list.GetBlockCount(), 1u);
        EXPECT_EQ(list.GetParticleCount(), 0u);
        EXPECT_EQ(list.GetEntry(0).count, 0);
        EXPECT_EQ(log.Count(LOG_ERROR, std::string("Particles: saved particle list refused (") + c.fault + ")"), 1);
        list.ReleaseAll();
    }
    // Every block taken during the cases is free again, so no refusal keeps blocks it had taken
    // for loading.
    EXPECT_EQ(m_pool.GetFreeCount(), 1000u);
}

TEST_F(ParticleBlocksTest, ASaveNeedingMoreBlocksThanThePoolHasIsRefused) {
    ParticleBlockList big;
    ASSERT_TRUE(big.Init(&m_pool, BlocksDefaultParticle()));
    for (int i = 0; i < 300; ++i) AddNumberedParticle(big, float(i));
    BinaryBuffer saved;
    big.Write(saved); // three blocks

    ParticleBlockList list;
    ASSERT_TRUE(list.Init(&m_pool, BlocksDefaultParticle()));
    // The pool is drained until it gives null, beyond its first 1000 blocks and up to its limit.
    // The list owns one block and the save needs three, so the other two cannot be had.
    std::vector<Particle*> held;
    while (Particle* block = m_pool.AllocBlock()) held.push_back(block);
    test::LogCapture log(LOG_ERROR, test::LogCapture::Dispatcher::Create);
    EXPECT_FALSE(list.Read(saved));
    // The refused list keeps its own single block, emptied, and can go on being used.
    EXPECT_EQ(list.GetBlockCount(), 1u);
    EXPECT_EQ(list.GetParticleCount(), 0u);
    EXPECT_EQ(log.Count(LOG_ERROR, "Particles: saved particle list refused (no free block)"), 1);
    // The held blocks belong to the test and not to a list, so it returns them itself.
    for (Particle* block : held) m_pool.FreeBlock(block);
    list.ReleaseAll();
    big.ReleaseAll();
}

} // namespace
} // namespace kyv
