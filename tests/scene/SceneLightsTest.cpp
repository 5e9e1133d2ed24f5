// Dynamic lights: the slot table and the light lists of leaves and items, on
// the two zone level (west x 0..10, east x 10..20, each four leaves split at
// x 5 or 15 and z 5, portal pair at x = 10 over y 2..8, z 2..8).
#include <gtest/gtest.h>

#include <cmath>
#include <deque>
#include <limits>
#include <vector>

#include "scene/Scene.h"
#include "tests/scene/SceneTestSupport.h"

namespace kyv::test {
namespace {

// Checks the life of a dynamic light: AddLight gives it a slot and enters that slot in the lists
// of the leaves its sphere reaches and of the items it touches there, UpdateLight edits or moves
// it, and RemoveLight takes it out and frees the slot. The fixture empties the light table and
// loads the two zone level before each test, so the first light gets slot 0. The helpers search
// the lists of all leaves rather than trust the light's own record, so a link left behind shows
// up. Dirty marks are cleared just before the step under test and read after it.
LightDesc Light(float x, float y, float z, float radius) {
    LightDesc desc;
    desc.m_position = Vec3{x, y, z};
    desc.m_radius = radius;
    desc.m_falloffStart = radius * 0.5f;
    desc.m_color = 0xFF102030u;
    desc.m_color2 = 0xFF405060u;
    desc.m_intensity = 1.0f;
    return desc;
}

class SceneLightsTest : public SceneMemoryFixture {
protected:
    void SetUp() override {
        SceneMemoryFixture::SetUp();
        // Unloading a level does not remove its lights. Without this reset an earlier test's
        // lights would keep their slots, and the slot numbers expected below would shift.
        for (SceneLight& light : S().m_lights) light = SceneLight{};
        S().m_lightSlotsUsed = 0;
        S().m_freeLightCount = 0;
        if (!LoadInMemory(MakeTwoZoneLevel())) ADD_FAILURE() << "the two zone level did not load";
    }

    static Scene& S() { return GetScene(); }

    // The leaf of a zone slot whose cell box holds the point (x, z).
    static SceneNode* LeafAt(uint32_t slot, float x, float z) {
        for (SceneNode& node : S().m_zones[slot].m_zone->m_nodes) {
            const BoundingBox& c = node.m_cellBox;
            // Points on a split plane match no leaf, since the comparisons are strict; the tests
            // use 2.5 and 7.5, the middles of the cells.
            if (node.IsLeaf() && x > c.min.x && x < c.max.x && z > c.min.z && z < c.max.z) return &node;
        }
        return nullptr;
    }

    static std::vector<SceneNode*> AllLeaves() {
        std::vector<SceneNode*> leaves;
        // Leaves come out zone by zone in table order. The two zone test relies on this when it
        // takes the first and the last leaf found to be in different zones.
        for (ZoneEntry& entry : S().m_zones)
            for (SceneNode& node : entry.m_zone->m_nodes)
                if (node.IsLeaf()) leaves.push_back(&node);
        return leaves;
    }

    // The leaves whose list holds the slot.
    static std::vector<SceneNode*> LeavesWith(uint8_t slot) {
        std::vector<SceneNode*> out;
        for (SceneNode* leaf : AllLeaves())
            if (leaf->m_lights.Contains(slot)) out.push_back(leaf);
        return out;
    }

    static void ClearDirty(std::vector<LightList*> extra = {}) {
        for (SceneNode* leaf : AllLeaves()) leaf->m_lights.dirty = 0;
        // Item lists are not reachable through the leaves, so a test hands in the ones it wants
        // cleared.
        for (LightList* list : extra) list->dirty = 0;
    }

    // An item over the box and its light list. The list belongs to the
    // fixture, as a lit object's list outlives its item: the item stays live
    // to the end, and the unload in TearDown still empties its list.
    LightList& LitItem(const BoundingBox& box) {
        LightList& list = m_itemLists.emplace_back();
        const uint16_t handle = S().CreateItem(0, 0);
        // The list is attached before the bounds are set, so that lights already in the item's
        // leaves are collected into it.
        S().m_items[handle].m_lightList = &list;
        S().SetItemBounds(box, handle, (box.min + box.max) * 0.5f);
        return list;
    }

    // A deque, because emplace_back leaves the existing elements where they are. The items hold
    // pointers to these lists and the tests hold references, which a growing vector would break.
    std::deque<LightList> m_itemLists;
};

TEST_F(SceneLightsTest, FifthLightOfALeafLinksNowhereAndItsRemovalChangesNoList) {
    // The first and second leaf the walk visits, both with z below 5.
    SceneNode* first = LeafAt(0, 2.5f, 2.5f);
    SceneNode* second = LeafAt(0, 7.5f, 2.5f);
    const SceneNode* root = S().m_zones[0].m_zone->m_root;
    // The test needs the leaf with room to be visited before the full one. In the other order the
    // refusal would come first and there would be no link to take back.
    ASSERT_TRUE(root->m_children[0] == first && root->m_children[1] == second);
    LightList& itemLights = LitItem(BoundingBox{Vec3{7, 1, 1}, Vec3{8, 9, 2}});

    // The lights stand at y 1.5, 3.5, 5.5 and 7.5, all within the second leaf, and the item's box
    // runs from y 1 to 9. Both the leaf's list and the item's list are then full with four.
    for (uint8_t i = 0; i < 4; ++i) ASSERT_EQ(S().AddLight(Light(7.5f, 1.5f + 2.0f * i, 1.5f, 1.0f)), i);
    ASSERT_EQ(second->m_lights.count, 4);
    ASSERT_EQ(itemLights.ToMask(), 0xFu);
    ClearDirty({&itemLights});

    // Reaches the first leaf (linked, then taken out again) and the full one.
    const uint8_t fifth = S().AddLight(Light(5.0f, 5.0f, 2.5f, 1.0f));
    // The sphere covers x 4..6 and so needs both leaves, one of which is full. A light goes into
    // all the leaves it reaches or into none, but it still gets its slot and stays in use.
    EXPECT_EQ(fifth, 4);
    EXPECT_TRUE(S().GetLight(fifth).m_inUse);
    EXPECT_TRUE(LeavesWith(fifth).empty());
    EXPECT_EQ(first->m_lights.count, 0);
    EXPECT_EQ(itemLights.ToMask(), 0xFu);

    // Linking and taking back may have marked lists dirty, so the marks are cleared again; what is
    // read below then comes from the removal alone.
    ClearDirty({&itemLights});
    S().RemoveLight(fifth);
    EXPECT_FALSE(S().GetLight(fifth).m_inUse);
    EXPECT_EQ(second->m_lights.ToMask(), 0xFu);
    EXPECT_EQ(itemLights.ToMask(), 0xFu);
    for (SceneNode* leaf : AllLeaves()) EXPECT_EQ(leaf->m_lights.dirty, 0);
    EXPECT_EQ(itemLights.dirty, 0);
    EXPECT_EQ(S().AddLight(Light(12, 5, 5, 1)), fifth); // the slot is free again
}

TEST_F(SceneLightsTest, RemovedSlotsAreReusedLastFreedFirst) {
    for (uint8_t i = 0; i < 3; ++i) ASSERT_EQ(S().AddLight(Light(2.5f, 5, 2.5f, 1)), i);
    // Slot 0 is freed last and so comes back first, then 1. With no freed slot left, the next
    // light takes 3, the first slot not used so far.
    S().RemoveLight(1);
    S().RemoveLight(0);
    EXPECT_TRUE(LeavesWith(0).empty());
    EXPECT_TRUE(LeavesWith(1).empty());
    EXPECT_EQ(LeavesWith(2).size(), 1u);
    EXPECT_EQ(S().AddLight(Light(2.5f, 5, 2.5f, 1)), 0);
    EXPECT_EQ(S().AddLight(Light(2.5f, 5, 2.5f, 1)), 1);
    EXPECT_EQ(S().AddLight(Light(2.5f, 5, 2.5f, 1)), 3);

    // Slots not in use, and the callers' "no light", are ignored.
    const LightList before = LeafAt(0, 2.5f, 2.5f)->m_lights;
    // Slots 9 and 31 are inside the table but hold no light, and kNoLight is no slot at all.
    // Callers may pass on what AddLight gave them without checking it.
    for (uint8_t slot : {uint8_t(9), uint8_t(31), kNoLight}) {
        SCOPED_TRACE(int(slot));
        S().RemoveLight(slot);
        S().UpdateLight(slot, Light(7.5f, 5, 7.5f, 1), LIGHT_POSITION | LIGHT_COLOR);
    }
    EXPECT_EQ(LeafAt(0, 2.5f, 2.5f)->m_lights.ToMask(), before.ToMask());
    EXPECT_FALSE(S().GetLight(9).m_inUse);
}

TEST_F(SceneLightsTest, ThirtyThirdLightIsRefusedWithOneError) {
    for (uint32_t i = 0; i < kSceneMaxLights; ++i)
        ASSERT_EQ(S().AddLight(Light(50, 5, 50, 0)), i); // reaches no leaf
    // This light would reach a leaf, so the refusal can only come from the full table of 32. A
    // single error names that limit.
    EXPECT_EQ(S().AddLight(Light(2.5f, 5, 2.5f, 1)), kNoLight);
    const std::vector<std::string> problems = Problems();
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_NE(problems[0].find("32"), std::string::npos) << problems[0];
    EXPECT_TRUE(LeavesWith(kNoLight).empty());

    // One removal is enough to make room again, and the new light takes exactly the freed slot.
    S().RemoveLight(7);
    EXPECT_EQ(S().AddLight(Light(2.5f, 5, 2.5f, 1)), 7);
    EXPECT_EQ(LeavesWith(7).size(), 1u);
}

TEST_F(SceneLightsTest, TinyOrBrokenRadiusReachesNoLeaf) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // 0.0009 lies just below the smallest radius that counts, 0.001, which is accepted at the end.
    // Every comparison with NaN is false, so the check must be written in a way that sends NaN to
    // the refusing side.
    for (float radius : {0.0f, 0.0009f, -5.0f, nan}) {
        SCOPED_TRACE(radius);
        SceneNode marker;
        // The home starts as a marker that is not null, so reading null afterwards proves the call
        // wrote it even though it found no leaf.
        SceneNode* home = &marker;
        EXPECT_EQ(S().LeavesInSphere(Vec3{2.5f, 5, 2.5f}, radius, S().m_leafScratch.data(), &home), 0);
        EXPECT_EQ(home, nullptr);
        // Such a light still gets a slot; it just shines nowhere, and its removal has to cope with
        // having no leaf.
        const uint8_t slot = S().AddLight(Light(2.5f, 5, 2.5f, radius));
        EXPECT_TRUE(LeavesWith(slot).empty());
        S().RemoveLight(slot);
    }
    // Callers that do not need the home may pass null for it.
    EXPECT_EQ(S().LeavesInSphere(Vec3{2.5f, 5, 2.5f}, 0.001f, S().m_leafScratch.data(), nullptr), 1);
}

TEST_F(SceneLightsTest, LightSpanningTwoZonesHasNoHomeAndIsFoundAgainOnRemoval) {
    const uint8_t inside = S().AddLight(Light(2.5f, 5, 2.5f, 1));
    EXPECT_EQ(S().GetLight(inside).m_home, S().m_zones[0].m_zone->m_root);

    LightList& eastItem = LitItem(BoundingBox{Vec3{10.5f, 4, 4}, Vec3{11, 6, 6}});
    // The sphere covers x 7.5..11.5 and z 3..7, so it takes the two leaves next to the portal on
    // each side. Two zones share it, hence no home.
    const uint8_t across = S().AddLight(Light(9.5f, 5, 5, 2));
    EXPECT_EQ(S().GetLight(across).m_home, nullptr);
    const std::vector<SceneNode*> leaves = LeavesWith(across);
    ASSERT_EQ(leaves.size(), 4u); // both z halves on each side of the portal
    EXPECT_NE(leaves.front()->m_zone, leaves.back()->m_zone);
    EXPECT_TRUE(eastItem.Contains(across));

    // Without a home, no single zone leads to all of its leaves; the removal has to find them on
    // both sides of the portal, and the east item has to lose the light as well.
    S().RemoveLight(across);
    EXPECT_TRUE(LeavesWith(across).empty());
    EXPECT_FALSE(eastItem.Contains(across));
    S().RemoveLight(inside);
    EXPECT_TRUE(LeavesWith(inside).empty());
}

TEST_F(SceneLightsTest, UpdateWithoutPositionOrRadiusCopiesItsFieldsAndMarksListsDirty) {
    LightList& itemLights = LitItem(BoundingBox{Vec3{2, 4, 2}, Vec3{3, 6, 3}});
    LightList& farItem = LitItem(BoundingBox{Vec3{12, 4, 2}, Vec3{13, 6, 3}});
    const LightDesc original = Light(2.5f, 5, 2.5f, 1);
    const uint8_t slot = S().AddLight(original);
    SceneNode* leaf = LeafAt(0, 2.5f, 2.5f);
    ASSERT_TRUE(itemLights.Contains(slot));

    // Every field differs from the original, position and radius included, so a field copied
    // without its flag shows up in the comparison.
    LightDesc changed = Light(7.5f, 7, 7.5f, 3);
    changed.m_falloffStart = 0.25f;
    changed.m_color = 0xFFFF0000u;
    changed.m_color2 = 0xFF00FF00u;
    changed.m_intensity = 2.0f;
    struct Case {
        uint32_t flag;
        LightDesc expected;
    };
    LightDesc falloff = original, color = original, color2 = original, intensity = original;
    falloff.m_falloffStart = 0.25f;
    color.m_color = 0xFFFF0000u;
    color2.m_color2 = 0xFF00FF00u;
    intensity.m_intensity = 2.0f;
    const Case cases[] = {
        {LIGHT_FALLOFF, falloff}, {LIGHT_COLOR, color}, {LIGHT_COLOR2, color2}, {LIGHT_INTENSITY, intensity}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "flag " << c.flag);
        // All four fields go back to the original before each case, so a case does not see the
        // change of the one before. The marks are cleared only after that, because this update
        // sets them too.
        S().UpdateLight(slot, original, LIGHT_FALLOFF | LIGHT_COLOR | LIGHT_COLOR2 | LIGHT_INTENSITY);
        ClearDirty({&itemLights, &farItem});
        S().UpdateLight(slot, changed, c.flag);
        const LightDesc& stored = S().GetLight(slot).m_desc;
        EXPECT_EQ(stored.m_position, c.expected.m_position);
        EXPECT_EQ(stored.m_radius, c.expected.m_radius);
        EXPECT_EQ(stored.m_falloffStart, c.expected.m_falloffStart);
        EXPECT_EQ(stored.m_color, c.expected.m_color);
        EXPECT_EQ(stored.m_color2, c.expected.m_color2);
        EXPECT_EQ(stored.m_intensity, c.expected.m_intensity);
        EXPECT_EQ(LeavesWith(slot), std::vector<SceneNode*>{leaf});
        EXPECT_EQ(leaf->m_lights.dirty, 1);
        EXPECT_EQ(itemLights.dirty, 1);
        // Only lists that hold the light are marked. The far item and the leaf at 7.5, where the
        // changed but uncopied position lies, must stay untouched.
        EXPECT_EQ(farItem.dirty, 0);
        EXPECT_EQ(LeafAt(0, 7.5f, 7.5f)->m_lights.dirty, 0);
    }
}

TEST_F(SceneLightsTest, UpdateOfPositionOrRadiusMovesTheLightBetweenLeavesAndItems) {
    LightList& nearItem = LitItem(BoundingBox{Vec3{2, 4, 2}, Vec3{3, 6, 3}});
    LightList& farItem = LitItem(BoundingBox{Vec3{7, 4, 7}, Vec3{8, 6, 8}});
    SceneNode* from = LeafAt(0, 2.5f, 2.5f);
    SceneNode* to = LeafAt(0, 7.5f, 7.5f);
    const uint8_t slot = S().AddLight(Light(2.5f, 5, 2.5f, 1));
    ASSERT_TRUE(nearItem.Contains(slot));

    S().UpdateLight(slot, Light(7.5f, 5, 7.5f, 99), LIGHT_POSITION);
    EXPECT_EQ(LeavesWith(slot), std::vector<SceneNode*>{to});
    // The description asked for 99, but only the position flag was given. With 99 copied, the
    // light would have reached many more leaves than the one checked above.
    EXPECT_EQ(S().GetLight(slot).m_desc.m_radius, 1.0f); // radius not copied
    EXPECT_FALSE(nearItem.Contains(slot));
    EXPECT_TRUE(farItem.Contains(slot));
    EXPECT_FALSE(from->m_lights.Contains(slot));

    // A radius over the whole west zone (and through the portal); then back
    // down to one leaf.
    S().UpdateLight(slot, Light(0, 0, 0, 7), LIGHT_RADIUS);
    // The light still stands at (7.5, 5, 7.5), since the position in this description is not
    // flagged. Radius 7 reaches from x 0.5 to 14.5, and the near item is about 6.4 away, so it is
    // touched again.
    EXPECT_GE(LeavesWith(slot).size(), 4u);
    EXPECT_TRUE(nearItem.Contains(slot));
    S().UpdateLight(slot, Light(0, 0, 0, 1), LIGHT_RADIUS);
    // Shrinking must also drop leaves and items the smaller sphere no longer reaches, not just
    // keep what is still in range.
    EXPECT_EQ(LeavesWith(slot), std::vector<SceneNode*>{to});
    EXPECT_FALSE(nearItem.Contains(slot));
    EXPECT_TRUE(farItem.Contains(slot));
}

} // namespace
} // namespace kyv::test
