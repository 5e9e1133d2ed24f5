// Zones inside a loaded scene: the marking of the items that stand in a
// zone's leaves (frustum, view distance from the traversal's eye) and the
// scene-wide leaf queries over every zone in slot order.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "SceneTestSupport.h"

namespace kyv {
namespace {

using test::SceneMemoryFixture;

using test::MakeBox;

Vec3 Centre(const BoundingBox& box) {
    return Vec3{(box.min.x + box.max.x) * 0.5f, (box.min.y + box.max.y) * 0.5f, (box.min.z + box.max.z) * 0.5f};
}

class SceneZoneItemsTest : public SceneMemoryFixture {
protected:
    void SetUp() override {
        SceneMemoryFixture::SetUp();
        ASSERT_TRUE(test::LoadInMemory(test::MakeTwoZoneLevel()));
        ASSERT_EQ(GetScene().m_zoneCount, 2);
    }

    // A live item standing in the box.
    uint16_t PlaceItem(const BoundingBox& box) {
        const uint16_t handle = GetScene().CreateItem(0, 0);
        GetScene().SetItemBounds(box, handle, Centre(box));
        return handle;
    }

    // A box frustum looking along +Z from z = -10, w wide around (cx, cy).
    static rend::Frustum BoxFrustum(float cx, float cy, float w) {
        rend::Frustum frustum;
        rend::Frustum::SetOrthographic(Vec3{cx, cy, -10.0f}, Matrix4::Identity(), w, w, frustum, 0.1f, 100.0f);
        return frustum;
    }

    static SceneNode* WestRoot() { return GetScene().m_zones[0].m_zone->m_root; }
};

TEST_F(SceneZoneItemsTest, ItemsAreMarkedByFrustumAndViewDistanceFromTheGivenEye) {
    Scene& scene = GetScene();
    const BoundingBox nearBox = MakeBox(1, 1, 1, 2, 2, 2);
    const uint16_t seen = PlaceItem(nearBox);
    const uint16_t far = PlaceItem(nearBox);
    scene.GetItem(far)->m_maxViewDistSq = 100.0f; // 11.5 from the eye below
    const uint16_t aside = PlaceItem(MakeBox(7, 1, 7, 8, 2, 8));
    const uint16_t released = PlaceItem(nearBox);
    scene.ReleaseItem(released);

    struct Case {
        const char* what;
        rend::Frustum frustum;
        Vec3 eye;
        bool seen, far, aside;
    };
    const Vec3 eye{1.5f, 1.5f, -10.0f};
    const Case cases[] = {
        {"crossing the zone: the item's own box is tested", BoxFrustum(1.5f, 1.5f, 2), eye, true, false, false},
        {"the zone inside: every item within its distance", BoxFrustum(5, 5, 400), eye, true, false, true},
        {"distance measured from the eye argument", BoxFrustum(1.5f, 1.5f, 2), Centre(nearBox), true, true, false},
        {"the zone outside", BoxFrustum(50, 5, 4), eye, false, false, false},
    };
    uint32_t frame = 100;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        scene.m_visFrame = ++frame;
        rend::Frustum frustum = c.frustum;
        SceneZone::MarkVisible(WestRoot(), frustum, 0x2, c.eye);
        EXPECT_EQ(scene.IsItemVisible(seen, 0x2), c.seen);
        EXPECT_EQ(scene.IsItemVisible(far, 0x2), c.far);
        EXPECT_EQ(scene.IsItemVisible(aside, 0x2), c.aside);
        EXPECT_FALSE(scene.IsItemVisible(released, 0x2));
    }
}

TEST_F(SceneZoneItemsTest, ItemsOfALeafAreMarkedEvenWhenItsDrawableBoxIsOutOfView) {
    // Every west leaf draws nothing within the zone: its drawable box lies
    // high above it, out of both frusta below.
    Scene& scene = GetScene();
    scene.Unload();
    levelgen::LevelDesc level = test::MakeTwoZoneLevel();
    for (levelgen::LeafDesc& leaf : level.zones[0].leaves) leaf.drawBox = {0, 50, 0, 10, 60, 10};
    ASSERT_TRUE(test::LoadInMemory(level));
    const uint16_t item = PlaceItem(MakeBox(1, 1, 1, 2, 2, 2));
    struct Case {
        const char* what;
        rend::Frustum frustum;
    };
    const Case cases[] = {
        {"zone inside", BoxFrustum(5, 5, 30)},
        {"zone crossing", BoxFrustum(1.5f, 1.5f, 2)},
    };
    uint32_t frame = 200;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        scene.m_visFrame = ++frame;
        rend::Frustum frustum = c.frustum;
        SceneZone::MarkVisible(WestRoot(), frustum, 0x8, frustum.eye);
        EXPECT_TRUE(scene.IsItemVisible(item, 0x8));
        EXPECT_EQ(SceneNode::CountVisibleLeaves(WestRoot(), 0x8), 0u);
    }
}

// Hundreds of items over the sixteen leaves of a deeper west zone, each
// wholly inside its leaf's cell, dozens to a leaf: whichever leaves the
// frustum holds or crosses, an item is marked exactly when its own box is in
// view.
TEST_F(SceneZoneItemsTest, ManyItemsOfManyLeavesAreMarkedAsTheirOwnBoxesAreSeen) {
    Scene& scene = GetScene();
    scene.Unload();
    levelgen::LevelDesc level = test::MakeTwoZoneLevel();
    level.zones[0] = levelgen::MakeBoxZone(test::kTwoZoneWestIndex, test::kTwoZoneWestBox, true, 2, "west");
    ASSERT_TRUE(test::LoadInMemory(level));
    ASSERT_EQ(SceneNode::CountVisibleLeaves(WestRoot(), 0), 0u);
    // 20 x 20 items of 0.2 units, 0.5 apart: 25 to each 2.5-unit cell, none
    // touching a cell's side.
    std::vector<uint16_t> items;
    for (int i = 0; i < 20; ++i)
        for (int k = 0; k < 20; ++k) {
            const float x = 0.15f + 0.5f * float(i), z = 0.15f + 0.5f * float(k);
            items.push_back(PlaceItem(MakeBox(x, 4.0f, z, x + 0.2f, 4.2f, z + 0.2f)));
        }
    // Perspective frusta from behind the zone, looking along +Z.
    const auto view = [](float x, float fov) {
        rend::Frustum frustum;
        rend::Frustum::SetPerspective(Vec3{x, 4.1f, -10.0f}, Matrix4::Identity(), frustum, fov, 1.0f, 0.1f, 100.0f);
        return frustum;
    };
    const struct {
        const char* what;
        rend::Frustum frustum;
    } cases[] = {
        {"the whole zone", view(5.0f, 1.5f)},
        {"across leaves", view(3.3f, 0.3f)},
        {"a corner", view(0.9f, 0.08f)},
    };
    uint32_t frame = 300;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        scene.m_visFrame = ++frame;
        rend::Frustum frustum = c.frustum;
        SceneZone::MarkVisible(WestRoot(), frustum, 0x4, frustum.eye);
        uint32_t marked = 0;
        for (uint16_t handle : items) {
            const bool inView =
                rend::Frustum::ClassifyBox(c.frustum, scene.GetItem(handle)->m_box) != rend::kFrustumOutside;
            EXPECT_EQ(scene.IsItemVisible(handle, 0x4), inView) << "item " << handle;
            marked += inView ? 1 : 0;
        }
        EXPECT_GT(marked, 0u);
        if (std::string(c.what) != "the whole zone") {
            EXPECT_LT(marked, items.size());
        }
    }
}

TEST_F(SceneZoneItemsTest, SceneLeafQueriesAppendTheZonesInSlotOrder) {
    Scene& scene = GetScene();
    std::vector<SceneNode*> out(scene.m_nodeTotal + 1, nullptr);
    struct Case {
        const char* what;
        BoundingBox box;
        uint16_t west, east; // leaves expected from each zone
    };
    const Case cases[] = {
        {"across the shared face", MakeBox(9, 1, 1, 11, 2, 2), 1, 1},
        {"only touching the shared face", MakeBox(10, 1, 1, 10, 2, 2), 1, 1},
        {"everything", MakeBox(-1, -1, -1, 21, 11, 11), 4, 4},
        {"east only", MakeBox(16, 1, 6, 17, 2, 7), 0, 1},
        {"outside every zone", MakeBox(30, 1, 1, 31, 2, 2), 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (auto query : {&Scene::LeavesNearBox, &Scene::LeavesInBox}) {
            const uint16_t n = (scene.*query)(c.box, out.data());
            ASSERT_EQ(n, c.west + c.east);
            for (uint16_t i = 0; i < n; ++i)
                EXPECT_EQ(out[i]->m_zone, scene.m_zones[i < c.west ? 0 : 1].m_zone) << "leaf " << i;
        }
    }
}

} // namespace
} // namespace kyv
