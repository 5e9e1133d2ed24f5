// Projectors over levels loaded from memory, with the visibility marks laid
// by hand: the record's matrix against its frustum, which leaves and items a
// projector lights and with which shared set, the 32 slots, exclusion, view
// set 0 only, zone reach, the per-zone item bound, unusable projectors and
// g_drawProjectors.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "render/ModelInstance.h"
#include "tests/scene/SceneTestSupport.h"

namespace kyv {
namespace {

using test::CvarOverride;

constexpr uint32_t kProjectorBits = 0x60000000u; // a leaf's projector count, bits 29-30

// A projector transform: the axes as columns 0-2.
Matrix4 AxesTransform(const Vec3& right, const Vec3& up, const Vec3& forward) {
    Matrix4 m;
    const Vec3 axes[3] = {right, up, forward};
    for (int i = 0; i < 3; ++i) {
        m.m[0][i] = axes[i].x;
        m.m[1][i] = axes[i].y;
        m.m[2][i] = axes[i].z;
    }
    return m;
}
const Matrix4 kLookDown = AxesTransform({1, 0, 0}, {0, 0, 1}, {0, -1, 0});
const Matrix4 kLookWest = AxesTransform({0, 0, -1}, {0, 1, 0}, {-1, 0, 0});

// Stand-ins for textures: the pass only hands the pointers on.
rend::Texture* FakeTexture(uint32_t n) {
    return reinterpret_cast<rend::Texture*>(uintptr_t(0x1000u + 16u * n));
}

using test::BoxAround;

// A hull zone (index 10, [0,10]^3) beside an open zone (index 20,
// [10,20] x [0,10] x [0,10]), no portals; quad trees of depth 1.
levelgen::LevelDesc MakeHullAndOpenLevel() {
    levelgen::LevelDesc level;
    level.name = "hullopen";
    level.zones.push_back(levelgen::MakeBoxZone(10, {0, 0, 0, 10, 10, 10}, true, 1, "hull"));
    level.zones.push_back(levelgen::MakeBoxZone(20, {10, 0, 0, 20, 10, 10}, false, 1, "open"));
    return level;
}

class SceneProjectorsTest : public test::SceneMemoryFixture {
protected:
    void SetUp() override {
        SceneMemoryFixture::SetUp();
        ASSERT_TRUE(test::LoadInMemory(Level()));
        // View camera 0 sees the whole level from the west.
        m_camera.m_position = {-50, 5, 5};
        m_camera.m_target = {0, 5, 5};
        m_camera.m_changed = 1;
        S().m_viewCameras[0] = &m_camera;
        NewFrame();
    }
    void TearDown() override {
        S().m_viewCameras[0] = &S().m_fixedCamera;
        S().ClearProjectors();
        for (auto& instance : m_instances) instance->Release();
        SceneMemoryFixture::TearDown();
    }
    virtual levelgen::LevelDesc Level() const { return test::MakeTwoZoneLevel(); }

    Scene& S() { return GetScene(); }

    // A new visibility frame with nothing marked and no projectors.
    void NewFrame() {
        ++S().m_visFrame;
        S().ClearProjectors();
    }
    // Marks every node of the zone in slot z.
    void MarkZone(uint32_t z, uint32_t bits) {
        for (SceneNode& node : S().m_zones[z].m_zone->m_nodes)
            S().Mark(node.m_viewMask, node.m_viewFrame, bits);
    }
    void MarkItem(uint16_t handle, uint32_t bits) {
        SceneItem* item = S().GetItem(handle);
        S().Mark(item->m_viewMask, item->m_viewFrame, bits);
    }
    // A live item over the box with a model instance of its own (no model).
    uint16_t PlaceItem(const BoundingBox& box) {
        const uint16_t handle = S().CreateItem(0, 0);
        EXPECT_GE(handle, kFirstLiveItem);
        m_instances.push_back(std::make_unique<ModelInstance>());
        S().GetItem(handle)->m_litObject = m_instances.back().get();
        S().SetItemBounds(box, handle, (box.min + box.max) * 0.5f);
        return handle;
    }
    const ProjectedLights& Lights(uint16_t handle) {
        return S().GetItem(handle)->m_litObject->GetProjectedLights();
    }
    // The leaf of zone slot z whose cell holds the point (x, z).
    SceneNode* LeafAt(uint32_t z, float x, float zz) {
        for (SceneNode& node : S().m_zones[z].m_zone->m_nodes)
            if (node.IsLeaf() && node.m_cellBox.min.x <= x && x < node.m_cellBox.max.x &&
                node.m_cellBox.min.z <= zz && zz < node.m_cellBox.max.z)
                return &node;
        ADD_FAILURE() << "no leaf at " << x << ", " << zz;
        return nullptr;
    }
    // The projector count a leaf was handed this frame (-1: none).
    int LeafCount(const SceneNode* leaf) const {
        if (leaf->m_drawFrame != GetScene().GetVisibilityFrame() || (leaf->m_drawMask & kProjectorBits) == 0)
            return -1;
        return int((leaf->m_drawValue & kProjectorBits) >> 29);
    }
    // A projector looking straight down from above (x, z): footprint half
    // width 2 at the floor.
    int AddDownProjector(float x, float z, uint32_t colour, uint32_t texture) {
        return S().AddProjector(FakeTexture(texture), kLookDown, {x, 9, z}, 2.0f * std::atan(2.0f / 9.0f),
                                1.0f, 0.5f, 9.5f, colour);
    }

    Camera m_camera;
    std::vector<std::unique_ptr<ModelInstance>> m_instances;
};

TEST_F(SceneProjectorsTest, MatrixMapsTheFrustumOntoTheImage) {
    struct Case {
        const char* name;
        Vec3 position;
        float yaw, pitch, fov, aspect, nearDist, farDist;
    };
    const Case cases[] = {
        {"down the axes", {3, 4, 5}, 0.0f, 0.0f, 0.8f, 1.5f, 0.5f, 9.0f},
        {"turned and tilted", {-2, 7, 1}, 0.6f, -0.4f, 1.1f, 0.75f, 1.0f, 20.0f},
        {"zero near", {8, 1, -3}, -2.0f, 0.3f, 0.3f, 2.0f, 0.0f, 5.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Vec3 forward{std::sin(c.yaw) * std::cos(c.pitch), std::sin(c.pitch),
                           std::cos(c.yaw) * std::cos(c.pitch)};
        const Vec3 right{std::cos(c.yaw), 0.0f, -std::sin(c.yaw)};
        const Vec3 up{forward.y * right.z - forward.z * right.y, forward.z * right.x - forward.x * right.z,
                      forward.x * right.y - forward.y * right.x};
        NewFrame();
        const int index = S().AddProjector(FakeTexture(0), AxesTransform(right, up, forward), c.position,
                                           c.fov, c.aspect, c.nearDist, c.farDist, 0xFFFFFFFFu);
        ASSERT_EQ(index, 0);
        const SceneProjector& p = S().m_projectors[0];
        ASSERT_TRUE(p.m_usable);
        EXPECT_NEAR(p.m_tanHalfFov, std::tan(c.fov * 0.5f), 1e-6f);

        // (u, v) = x s0 / z, y s1 / z lands on the image's edge at every
        // frustum corner, on the corner's own side (the frustum lists them
        // (-, +), (+, +), (+, -), (-, -)), so a mirrored or flipped image
        // fails; the depth runs 0 at near to 1 at far.
        const float su[4] = {-0.5f, 0.5f, 0.5f, -0.5f}, sv[4] = {0.5f, 0.5f, -0.5f, -0.5f};
        auto check = [&](const Vec3& point, int k, float depth) {
            float e[3];
            for (int r = 0; r < 3; ++r)
                e[r] = p.m_projection[r][0] * point.x + p.m_projection[r][1] * point.y +
                       p.m_projection[r][2] * point.z + p.m_projection[r][3];
            EXPECT_NEAR(e[0] * p.m_scales[0] / e[2], su[k], 1e-4f);
            EXPECT_NEAR(e[1] * p.m_scales[1] / e[2], sv[k], 1e-4f);
            EXPECT_NEAR(e[2] * p.m_scales[2] + p.m_scales[3], depth, 1e-4f);
        };
        for (int k = 0; k < 4; ++k) {
            if (c.nearDist > 0.0f) check(p.m_frustum.nearCorners[k], k, 0.0f);
            check(p.m_frustum.farCorners[k], k, 1.0f);
            const Vec3 corner = p.m_nearCentre + p.m_nearCorners[k];
            EXPECT_NEAR(corner.x, p.m_frustum.nearCorners[k].x, 1e-4f);
            EXPECT_NEAR(corner.y, p.m_frustum.nearCorners[k].y, 1e-4f);
            EXPECT_NEAR(corner.z, p.m_frustum.nearCorners[k].z, 1e-4f);
            for (const Vec3& q : {p.m_frustum.nearCorners[k], p.m_frustum.farCorners[k]}) {
                EXPECT_TRUE(q.x >= p.m_box.min.x && q.y >= p.m_box.min.y && q.z >= p.m_box.min.z);
                EXPECT_TRUE(q.x <= p.m_box.max.x && q.y <= p.m_box.max.y && q.z <= p.m_box.max.z);
            }
        }
        const Vec3 nearCentre = c.position + forward * c.nearDist;
        EXPECT_NEAR(p.m_nearCentre.x, nearCentre.x, 1e-4f);
        EXPECT_NEAR(p.m_nearCentre.y, nearCentre.y, 1e-4f);
        EXPECT_NEAR(p.m_nearCentre.z, nearCentre.z, 1e-4f);
    }
}

// Two overlapping footprints on the west zone's floor: projector 0 over
// (2.5, 2.5), projector 1 over (3.5, 3.5), reaching into the three other
// leaves. Items: A under 0 only, B and C under both, D in a lit leaf but
// under neither, E in the east zone.
TEST_F(SceneProjectorsTest, LeavesAndItemsGetOneSharedSetPerCombination) {
    MarkZone(0, 1);
    MarkZone(1, 1);
    const uint16_t a = PlaceItem(BoxAround({1.0f, 1, 1.0f}, 0.2f));
    const uint16_t b = PlaceItem(BoxAround({3.0f, 1, 3.0f}, 0.2f));
    const uint16_t c = PlaceItem(BoxAround({3.5f, 1, 3.0f}, 0.2f));
    const uint16_t d = PlaceItem(BoxAround({8.0f, 1, 8.0f}, 0.2f));
    const uint16_t e = PlaceItem(BoxAround({15.0f, 1, 5.0f}, 0.2f));
    for (uint16_t h : {a, b, c, d, e}) MarkItem(h, 1);
    EXPECT_EQ(AddDownProjector(2.5f, 2.5f, 0x80FF0000u, 1), 0);
    EXPECT_EQ(AddDownProjector(3.5f, 3.5f, 0x4000FF33u, 2), 1);

    S().ApplyProjectors();

    EXPECT_EQ(S().m_prjTotal, 2u);
    EXPECT_EQ(S().m_prjVisible, 2u);
    EXPECT_EQ(S().m_prjLeafs, 4u);
    EXPECT_EQ(S().m_prjItems, 3u);

    EXPECT_EQ(LeafCount(LeafAt(0, 2, 2)), 2);
    EXPECT_EQ(LeafCount(LeafAt(0, 7, 2)), 1);
    EXPECT_EQ(LeafCount(LeafAt(0, 2, 7)), 1);
    EXPECT_EQ(LeafCount(LeafAt(0, 7, 7)), 1);
    for (const Vec3& p : {Vec3{12, 0, 2}, Vec3{17, 0, 7}}) EXPECT_EQ(LeafCount(LeafAt(1, p.x, p.z)), -1);

    const ProjectedLights& la = Lights(a);
    const ProjectedLights& lb = Lights(b);
    const ProjectedLights& lc = Lights(c);
    ASSERT_EQ(la.count, 1u);
    ASSERT_EQ(lb.count, 2u);
    EXPECT_EQ(Lights(d).count, 0u);
    EXPECT_EQ(Lights(d).lights, nullptr);
    EXPECT_EQ(Lights(e).lights, nullptr);
    // B and C share one set; A has its own.
    EXPECT_EQ(lb.lights, lc.lights);
    EXPECT_EQ(lb.colors, lc.colors);
    EXPECT_EQ(lb.samplers, lc.samplers);
    EXPECT_NE(la.lights, lb.lights);

    // Slot order; colours as red, green, blue, alpha over 255; the matrix
    // is the record's projection then scales.
    EXPECT_EQ(la.samplers[0], FakeTexture(1));
    EXPECT_EQ(lb.samplers[0], FakeTexture(1));
    EXPECT_EQ(lb.samplers[1], FakeTexture(2));
    EXPECT_FLOAT_EQ(lb.colors[0].x, 1.0f);
    EXPECT_FLOAT_EQ(lb.colors[0].w, 128.0f / 255.0f);
    EXPECT_FLOAT_EQ(lb.colors[1].y, 1.0f);
    EXPECT_FLOAT_EQ(lb.colors[1].z, 0x33 / 255.0f);
    EXPECT_FLOAT_EQ(lb.colors[1].w, 64.0f / 255.0f);
    const SceneProjector& p1 = S().m_projectors[1];
    EXPECT_FLOAT_EQ(lb.lights[4].w, p1.m_projection[0][3]);
    EXPECT_FLOAT_EQ(lb.lights[6].z, p1.m_projection[2][2]);
    EXPECT_FLOAT_EQ(lb.lights[7].x, p1.m_scales[0]);
    EXPECT_FLOAT_EQ(lb.lights[7].w, p1.m_scales[3]);
}

// A projector in the west zone aimed east through the doorway (x = 10, y and
// z 2..8) reaches the east zone: its leaves there are lit, and an item
// standing in the doorway, linked to leaves of both zones, is examined once
// and lit once.
TEST_F(SceneProjectorsTest, LightReachesThroughAPortalAndAnItemInTwoZonesIsLitOnce) {
    MarkZone(0, 1);
    MarkZone(1, 1);
    const uint16_t doorway = PlaceItem(BoxAround({10.0f, 5, 5.0f}, 0.5f));
    MarkItem(doorway, 1);
    const Matrix4 east = AxesTransform({0, 0, -1}, {0, 1, 0}, {1, 0, 0});
    EXPECT_EQ(S().AddProjector(FakeTexture(3), east, {7, 5, 5}, 0.8f, 1.0f, 0.5f, 12.0f, 0xFFFFFFFFu), 0);

    S().ApplyProjectors();

    EXPECT_EQ(S().m_prjVisible, 1u);
    for (const Vec3& p : {Vec3{12, 0, 3}, Vec3{12, 0, 7}, Vec3{17, 0, 3}, Vec3{17, 0, 7}}) {
        SCOPED_TRACE(testing::Message() << p.x << ", " << p.z);
        EXPECT_EQ(LeafCount(LeafAt(1, p.x, p.z)), 1);
    }
    EXPECT_EQ(Lights(doorway).count, 1u);
    EXPECT_EQ(Lights(doorway).samplers[0], FakeTexture(3));
    EXPECT_EQ(S().m_prjItems, 1u);
}

TEST_F(SceneProjectorsTest, OnlyTheFirst32VisibleProjectorsGetSlots) {
    MarkZone(0, 1);
    // Index 0 lies behind the camera: it takes no slot.
    S().AddProjector(FakeTexture(0), kLookDown, {-80, 5, 5}, 0.5f, 1.0f, 0.5f, 4.0f, 0);
    std::vector<uint16_t> items;
    for (uint32_t k = 0; k < 40; ++k) {
        const float x = 1.0f + float(k % 8);
        const float z = 1.0f + 1.5f * float(k / 8);
        items.push_back(PlaceItem(BoxAround({x, 1, z}, 0.1f)));
        MarkItem(items.back(), 1);
        // A narrow beam onto this item only.
        EXPECT_EQ(S().AddProjector(FakeTexture(k + 1), kLookDown, {x, 3, z}, 0.1f, 1.0f, 0.5f, 2.5f,
                                   0xFF000000u | k),
                  int(k + 1));
    }

    S().ApplyProjectors();

    EXPECT_EQ(S().m_prjTotal, 41u);
    EXPECT_EQ(S().m_prjVisible, 32u);
    EXPECT_EQ(S().m_prjItems, 32u);
    for (uint32_t k = 0; k < 40; ++k) {
        SCOPED_TRACE("item " + std::to_string(k));
        const ProjectedLights& lights = Lights(items[k]);
        if (k < 32) {
            ASSERT_EQ(lights.count, 1u);
            EXPECT_EQ(lights.samplers[0], FakeTexture(k + 1));
            EXPECT_FLOAT_EQ(lights.colors[0].z, float(k) / 255.0f);
        } else {
            EXPECT_EQ(lights.lights, nullptr);
        }
    }
}

TEST_F(SceneProjectorsTest, ExcludedProjectorSkipsTheItemForOneApplication) {
    struct Case {
        const char* name;
        uint16_t excluded;
        uint32_t firstCount;
        uint32_t firstTexture; // of slot 0 in the first frame's set
    };
    const Case cases[] = {
        {"its own lamp", 0, 1, 2},
        {"the other", 1, 1, 1},
        {"an index past the kept ones", 7, 2, 1},
    };
    const uint16_t item = PlaceItem(BoxAround({3.0f, 1, 3.0f}, 0.2f));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (int frame = 0; frame < 2; ++frame) {
            NewFrame();
            MarkZone(0, 1);
            MarkItem(item, 1);
            if (frame == 0) S().GetItem(item)->m_excludedProjector = c.excluded;
            AddDownProjector(2.5f, 2.5f, 0xFFFFFFFFu, 1);
            AddDownProjector(3.5f, 3.5f, 0xFFFFFFFFu, 2);
            S().ApplyProjectors();
            EXPECT_EQ(S().GetItem(item)->m_excludedProjector, 0xFFFF);
            const ProjectedLights& lights = Lights(item);
            ASSERT_EQ(lights.count, frame == 0 ? c.firstCount : 2u);
            EXPECT_EQ(lights.samplers[0], frame == 0 ? FakeTexture(c.firstTexture) : FakeTexture(1));
        }
    }
}

TEST_F(SceneProjectorsTest, OnlyViewSet0Counts) {
    struct Case {
        const char* name;
        uint32_t zoneBits, itemBits;
        bool leafLit, itemLit;
    };
    const Case cases[] = {
        {"view set 0, first copy", 0x1u, 0x1u, true, true},
        {"item seen in a wrap copy of view set 0", 0x1u, 0x4u, true, true},
        {"item seen by view set 1 only", 0x1u, 0x40u, true, false},
        {"zone seen in a wrap copy only", 0x2u, 0x1u, false, false},
        {"split screen's second view only", 0x40u, 0x40u, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NewFrame();
        MarkZone(0, c.zoneBits);
        const uint16_t item = PlaceItem(BoxAround({2.5f, 1, 2.5f}, 0.2f));
        MarkItem(item, c.itemBits);
        AddDownProjector(2.5f, 2.5f, 0xFFFFFFFFu, 1);
        S().ApplyProjectors();
        EXPECT_EQ(S().m_prjVisible, c.leafLit ? 1u : 0u);
        EXPECT_EQ(LeafCount(LeafAt(0, 2.5f, 2.5f)), c.leafLit ? 1 : -1);
        EXPECT_EQ(Lights(item).count, c.itemLit ? 1u : 0u);
    }
}

TEST_F(SceneProjectorsTest, LitItemsPerZoneAreBounded) {
    MarkZone(0, 1);
    std::vector<uint16_t> items;
    for (uint32_t k = 0; k < 300; ++k) {
        items.push_back(
            PlaceItem(BoxAround({0.5f + 0.45f * float(k % 20), 1, 0.5f + 0.6f * float(k / 20)}, 0.1f)));
        MarkItem(items.back(), 1);
    }
    S().AddProjector(FakeTexture(1), kLookDown, {5, 9.5f, 5}, 2.0f * std::atan(6.0f / 9.0f), 1.0f, 0.5f, 9.5f,
                     0xFFFFFFFFu);

    S().ApplyProjectors();

    EXPECT_EQ(S().m_prjItems, 256u);
    uint32_t lit = 0;
    for (uint16_t h : items) lit += Lights(h).count == 1 ? 1 : 0;
    EXPECT_EQ(lit, 256u);
}

TEST_F(SceneProjectorsTest, UnusableProjectorsAreKeptButLightNothing) {
    struct Case {
        const char* name;
        Vec3 position;
        float fov, aspect, nearDist, farDist;
        bool flatAxis = false; // the transform's first axis has length 0
    };
    const float nan = std::nanf("");
    const Case cases[] = {
        {"no field of view", {2.5f, 9, 2.5f}, 0.0f, 1.0f, 0.5f, 9.5f},
        {"half a turn", {2.5f, 9, 2.5f}, 3.1416f, 1.0f, 0.5f, 9.5f},
        {"no aspect", {2.5f, 9, 2.5f}, 0.5f, 0.0f, 0.5f, 9.5f},
        {"far at near", {2.5f, 9, 2.5f}, 0.5f, 1.0f, 9.5f, 9.5f},
        {"negative near", {2.5f, 9, 2.5f}, 0.5f, 1.0f, -1.0f, 9.5f},
        {"position not a number", {nan, 9, 2.5f}, 0.5f, 1.0f, 0.5f, 9.5f},
        {"a field of view so narrow its scale overflows", {2.5f, 9, 2.5f}, 1e-39f, 1.0f, 0.5f, 9.5f},
        {"an aspect so small its scale overflows", {2.5f, 9, 2.5f}, 0.5f, 1e-39f, 0.5f, 9.5f},
        {"a range so short its scale overflows", {2.5f, 9, 2.5f}, 0.5f, 1.0f, 0.0f, 1e-39f},
        {"an axis of length 0", {2.5f, 9, 2.5f}, 0.5f, 1.0f, 0.5f, 9.5f, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NewFrame();
        MarkZone(0, 1);
        const uint16_t item = PlaceItem(BoxAround({2.5f, 1, 2.5f}, 0.2f));
        MarkItem(item, 1);
        Matrix4 transform = kLookDown;
        if (c.flatAxis)
            for (auto& row : transform.m) row[0] = 0.0f;
        EXPECT_EQ(S().AddProjector(FakeTexture(1), transform, c.position, c.fov, c.aspect, c.nearDist,
                                   c.farDist, 0),
                  0);
        EXPECT_FALSE(S().m_projectors[0].m_usable);
        S().ApplyProjectors();
        EXPECT_EQ(S().m_prjTotal, 1u);
        EXPECT_EQ(S().m_prjVisible, 0u);
        EXPECT_EQ(Lights(item).lights, nullptr);
    }
}

TEST_F(SceneProjectorsTest, SwitchedOffDoesNothing) {
    CvarOverride off("g_drawProjectors", "0");
    MarkZone(0, 1);
    const uint16_t item = PlaceItem(BoxAround({2.5f, 1, 2.5f}, 0.2f));
    MarkItem(item, 1);
    S().GetItem(item)->m_excludedProjector = 5;
    AddDownProjector(2.5f, 2.5f, 0xFFFFFFFFu, 1);
    S().m_prjTotal = S().m_prjVisible = S().m_prjLeafs = S().m_prjItems = 77;

    S().ApplyProjectors();

    EXPECT_EQ(S().m_prjTotal, 77u);
    EXPECT_EQ(S().m_prjVisible, 77u);
    EXPECT_EQ(S().m_prjItems, 77u);
    EXPECT_EQ(Lights(item).lights, nullptr);
    EXPECT_EQ(S().GetItem(item)->m_excludedProjector, 5);
    EXPECT_EQ(LeafCount(LeafAt(0, 2.5f, 2.5f)), -1);
}

TEST_F(SceneProjectorsTest, ClearingForgetsTheFrame) {
    MarkZone(0, 1);
    AddDownProjector(2.5f, 2.5f, 0xFFFFFFFFu, 1);
    EXPECT_EQ(AddDownProjector(3.5f, 3.5f, 0xFFFFFFFFu, 2), 1);
    S().ClearProjectors();
    EXPECT_EQ(AddDownProjector(3.5f, 3.5f, 0xFFFFFFFFu, 2), 0);
    S().ClearProjectors();
    S().m_prjVisible = 9;
    S().ApplyProjectors();
    EXPECT_EQ(S().m_prjTotal, 0u);
    EXPECT_EQ(S().m_prjVisible, 0u);
}

class SceneProjectorsReachTest : public SceneProjectorsTest {
protected:
    levelgen::LevelDesc Level() const override { return MakeHullAndOpenLevel(); }
};

// A projector whose near-rectangle centre lies in no hull zone reaches the
// open zones its box overlaps and nothing else, even where its frustum
// covers the hull zone's leaves.
TEST_F(SceneProjectorsReachTest, OutsideEveryHullZoneOnlyOpenZonesAreReached) {
    struct Case {
        const char* name;
        Vec3 position;
        const Matrix4* transform;
        float fov, farDist;
        bool kept, openLit;
    };
    const Case cases[] = {
        {"in the open zone looking into the hull zone", {16, 5, 5}, &kLookWest, 1.2f, 14.0f, true, true},
        {"above the level looking down into the hull zone",
         {5, 30, 5},
         &kLookDown,
         0.2f,
         29.0f,
         false,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NewFrame();
        MarkZone(0, 1);
        MarkZone(1, 1);
        const uint16_t hullItem = PlaceItem(BoxAround({5, 5, 5}, 0.5f));
        MarkItem(hullItem, 1);
        S().AddProjector(FakeTexture(1), *c.transform, c.position, c.fov, 1.0f, 0.5f, c.farDist, 0xFFFFFFFFu);
        S().ApplyProjectors();
        EXPECT_EQ(S().m_prjVisible, c.kept ? 1u : 0u);
        EXPECT_EQ(LeafCount(LeafAt(1, 12, 5)) > 0, c.openLit);
        for (const Vec3& p : {Vec3{2, 0, 2}, Vec3{7, 0, 2}, Vec3{2, 0, 7}, Vec3{7, 0, 7}})
            EXPECT_EQ(LeafCount(LeafAt(0, p.x, p.z)), -1);
        EXPECT_EQ(Lights(hullItem).lights, nullptr);
    }
}

// A projector lights leaves and items only in the zones it reaches, even
// where its frustum covers more; one reaching the hull zone lights its
// leaf there.
TEST_F(SceneProjectorsReachTest, NoLightThroughZonesNotReached) {
    MarkZone(0, 1);
    MarkZone(1, 1);
    const uint16_t item = PlaceItem(BoxAround({7.5f, 1, 7.5f}, 0.2f));
    MarkItem(item, 1);
    S().AddProjector(FakeTexture(1), kLookWest, {16, 5, 5}, 1.2f, 1.0f, 0.5f, 14.0f, 0xFFFFFFFFu);
    S().AddProjector(FakeTexture(2), kLookDown, {7.5f, 9, 7.5f}, 0.2f, 1.0f, 0.5f, 9.5f, 0xFFFFFFFFu);

    S().ApplyProjectors();

    EXPECT_EQ(S().m_prjVisible, 2u);
    EXPECT_EQ(LeafCount(LeafAt(1, 12, 5)), 1);
    EXPECT_EQ(LeafCount(LeafAt(0, 7.5f, 7.5f)), 1);
    EXPECT_EQ(LeafCount(LeafAt(0, 2, 2)), -1);
    ASSERT_EQ(Lights(item).count, 1u);
    EXPECT_EQ(Lights(item).samplers[0], FakeTexture(2));
}

} // namespace
} // namespace kyv
