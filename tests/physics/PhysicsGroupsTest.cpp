// Collision groups: the pair rule and the mask table built from it.
#include "physics/PhysicsGroups.h"

#include <gtest/gtest.h>

#include <initializer_list>

using namespace kyv;

namespace {

// Checks the mask table against rows written by hand, then the pair rule against chosen pairs, and
// last that the rule does not depend on the order of its arguments. Bits turns a list of group
// numbers into a mask with one bit per group, which keeps the expected rows readable. The table
// test covers what the filler writes, while the other two call the rule directly, including with
// numbers that are no valid group.
uint32_t Bits(std::initializer_list<uint32_t> groups) {
    uint32_t mask = 0;
    // Group numbers must be below 32 for the shift to be defined. Bits({0, 3}) gives 1 | 8 = 9,
    // and a repeated group changes nothing.
    for (uint32_t g : groups) mask |= 1u << g;
    return mask;
}

} // namespace

TEST(PhysicsGroupsTest, FilledTableHoldsTheRowsOfEveryGroup) {
    // Written out by hand from the rule's rows, not computed from the rule.
    const uint32_t expected[kPhysicsGroupMaskCount] = {
        Bits({0, 1, 3, 4, 5, 6, 8, 9, 13, 14, 15, 17}), // 0
        Bits({0, 4, 5, 13, 14, 15, 16, 17, 18, 19}),    // 1
        0,                                              // 2
        Bits({0, 4, 5, 6, 13, 14, 17}),                 // 3
        Bits({0, 1, 3, 8, 9, 17}),                      // 4
        Bits({0, 1, 3, 5, 8, 9, 17}),                   // 5
        Bits({0, 3}),                                   // 6
        0,                                              // 7
        Bits({0, 4, 5, 13, 14, 15, 16, 17, 18, 19}),    // 8
        Bits({0, 4, 5}),                                // 9
        0,                                              // 10
        0,                                              // 11
        0,                                              // 12
        Bits({0, 1, 3, 8, 13, 15, 18}),                 // 13
        Bits({0, 1, 3, 8, 15, 18}),                     // 14
        Bits({0, 1, 8, 13, 14, 18}),                    // 15
        Bits({1, 8}),                                   // 16
        Bits({0, 1, 3, 4, 5, 8, 17}),                   // 17
        Bits({1, 8, 13, 14, 15}),                       // 18
        Bits({1, 8}),                                   // 19
        0,                                              // 20
        0,                                              // 21
        // 22 to 31 stay empty
    };
    uint32_t masks[kPhysicsGroupMaskCount];
    for (uint32_t& m : masks) m = 0xDEADBEEFu; // stale values must be overwritten
    PhysicsShared_FillGroupMasks(masks);
    // Rows not listed above are zero by C++ initialisation, so the loop also proves that the
    // unused groups were cleared.
    for (uint32_t g = 0; g < kPhysicsGroupMaskCount; ++g) {
        SCOPED_TRACE(g);
        EXPECT_EQ(masks[g], expected[g]) << std::hex << masks[g] << " vs " << expected[g];
    }
}

TEST(PhysicsGroupsTest, NamedPairsCollideAsTheGameExpects) {
    struct Case {
        uint32_t a, b;
        bool collide;
    };
    // Sharing a group does not imply colliding: 13 meets itself, but 14 does not. The last entry
    // is far outside the table and must be refused, not used as an index or shift.
    const Case cases[] = {
        {8, 8, false},           {1, 8, false},   {1, 1, false},   {8, 13, true},  {1, 13, true},
        {13, 13, true},          {13, 14, false}, {14, 14, false}, {14, 1, true},  {14, 3, true},
        {14, 0, true},           {6, 1, false},   {6, 0, true},    {6, 3, true},   {21, 0, false},
        {2, 2, false},           {18, 13, true},  {18, 0, false},  {0, 22, false}, {31, 0, false},
        {0xFFFFFFFFu, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.a << ", " << c.b);
        EXPECT_EQ(PhysicsShared_GroupsCollide(c.a, c.b), c.collide);
    }
}

// Bodies can reach the rule in either order, so a one-sided entry would make a collision depend on
// that order. The assertion stops at the first mismatch and prints the pair.
TEST(PhysicsGroupsTest, RuleIsSymmetricForEveryPair) {
    for (uint32_t a = 0; a < kPhysicsGroupMaskCount; ++a)
        for (uint32_t b = 0; b < kPhysicsGroupMaskCount; ++b)
            ASSERT_EQ(PhysicsShared_GroupsCollide(a, b), PhysicsShared_GroupsCollide(b, a)) << a << ", " << b;
}
