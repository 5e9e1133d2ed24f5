// Visibility over small generated levels loaded from memory: the portal walk,
// occluders, the cycle bound, the paths without portals, the reserved items,
// the wrap copies and the cube-map faces.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "core/Timer.h"
#include "platform/os/StopSignals.h"
#include "tests/scene/SceneTestSupport.h"

namespace kyv {
namespace {

using test::CvarOverride;
using test::kTwoZoneEastIndex;
using test::kTwoZoneWestIndex;

constexpr uint32_t kWestSlot = 0;
constexpr uint32_t kEastSlot = 1;
constexpr uint32_t kCubeFaceBits = 0x3Fu << kCubeFaceBit;

// Moves the kernel frame on and puts the clock back when it goes.
class NextKernelFrame {
public:
    NextKernelFrame() : m_saved(Timer::SaveClock()) { Timer::BeginPass(); }
    ~NextKernelFrame() { Timer::RestoreClock(m_saved); }

private:
    Timer::ClockState m_saved;
};

Camera MakeVisibilityCamera(const Vec3& position, const Vec3& target, float farPlane = 2000.0f) {
    Camera camera;
    camera.m_position = position;
    camera.m_target = target;
    camera.m_farPlane = farPlane;
    camera.m_changed = 1;
    return camera;
}

// An occluder (kind 1) of the west zone in the plane x = 5 over y 0..10 and
// z lo..hi, its front facing the west wall.
levelgen::PortalDesc WestOccluder(float zLo, float zHi, float ownerSide = -1.0f) {
    return levelgen::MakeAxisPortal(kTwoZoneWestIndex, kTwoZoneWestIndex, 0, 5.0f, 0.0f, 10.0f, zLo, zHi,
                                    ownerSide, 1);
}

class SceneVisibilityTest : public test::SceneMemoryFixture {
protected:
    void SetUp() override {
        SceneMemoryFixture::SetUp();
        // No cube-map request left from an earlier test of this kernel frame.
        S().m_cubemapFrame = -1;
    }

    // Wrap copies only where a test asks for them.
    CvarOverride m_noWrap{"wrap_enable", "0"};

    Scene& S() { return GetScene(); }

    // The view bits a node holds for the current visibility frame.
    uint32_t Bits(const SceneNode* node) {
        return node && node->m_viewFrame == S().GetVisibilityFrame() ? node->m_viewMask : 0u;
    }
    SceneNode* Root(uint32_t slot) { return S().m_zones.at(slot).m_zone->m_root; }
    uint32_t RootBits(uint32_t slot) { return Bits(Root(slot)); }
    // Leaves of a zone seen with bit 0.
    uint32_t SeenLeaves(uint32_t slot) { return SceneNode::CountVisibleLeaves(Root(slot), 1u); }

    void See(Camera& camera) {
        Camera* cameras[1] = {&camera};
        S().UpdateVisibility(cameras, 1);
    }
    void See(Camera& first, Camera& second) {
        Camera* cameras[2] = {&first, &second};
        S().UpdateVisibility(cameras, 2);
    }

    // A live item over the box; ASSERT-style failures come back as 0.
    uint16_t PlaceItem(const BoundingBox& box) {
        const uint16_t handle = S().CreateItem(0, 0);
        EXPECT_GE(handle, kFirstLiveItem);
        S().SetItemBounds(box, handle, (box.min + box.max) * 0.5f);
        return handle;
    }
};

TEST_F(SceneVisibilityTest, ThePortalShowsTheZoneBehindItOnlyWhenSeen) {
    ASSERT_TRUE(test::LoadInMemory(test::MakeTwoZoneLevel()));
    struct Case {
        const char* name;
        Vec3 position;
        Vec3 target;
        bool westSeen;
        bool eastSeen;
    };
    const Case cases[] = {
        {"west, facing the doorway", {1, 5, 5}, {9, 5, 5}, true, true},
        {"west, back to the doorway", {9, 5, 5}, {1, 5, 5}, true, false},
        {"west, doorway beside the view", {5, 5, 1}, {5, 5, 9}, true, false},
        {"west, looking through the wall beside the doorway", {9, 5, 1}, {15, 5, -3}, true, false},
        // The west zone lies wholly before the near plane here.
        {"west, doorway closer than the near plane", {9.5f, 5, 5}, {15, 5, 5}, false, true},
        {"east, facing the doorway", {19, 5, 5}, {11, 5, 5}, true, true},
        {"east, back to the doorway", {11, 5, 5}, {19, 5, 5}, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Camera camera = MakeVisibilityCamera(c.position, c.target);
        See(camera);
        EXPECT_EQ(RootBits(kWestSlot) == 1u, c.westSeen);
        EXPECT_EQ(RootBits(kEastSlot) == 1u, c.eastSeen);
    }
    // A doorway right in front of the eye opens the whole screen: every
    // leaf of the east zone is seen.
    Camera close = MakeVisibilityCamera({9.5f, 5, 5}, {15, 5, 5});
    See(close);
    EXPECT_EQ(SeenLeaves(kEastSlot), 4u);
    // The way back through the doorway is never taken: no endless walk.
    EXPECT_TRUE(Problems().empty());
}

TEST_F(SceneVisibilityTest, OccludersHideOrNarrowThePortal) {
    struct Case {
        const char* name;
        std::vector<levelgen::PortalDesc> occluders;
        uint32_t eastLeaves; // east leaves seen from the west wall
    };
    const Case cases[] = {
        {"no occluder", {}, 4},
        {"covering the doorway", {WestOccluder(0, 10)}, 0},
        {"covering it in two halves", {WestOccluder(0, 5.5f), WestOccluder(4.5f, 10)}, 0},
        {"covering its near half", {WestOccluder(0, 6)}, 2},
        {"seen from its back", {WestOccluder(0, 10, +1.0f)}, 4},
        {"beside the doorway", {WestOccluder(-20, -15)}, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        levelgen::LevelDesc level = test::MakeTwoZoneLevel();
        for (const levelgen::PortalDesc& occluder : c.occluders) level.portals.push_back(occluder);
        ASSERT_TRUE(test::LoadInMemory(level));
        Camera camera = MakeVisibilityCamera({1, 5, 5}, {9, 5, 5});
        See(camera);
        EXPECT_EQ(RootBits(kWestSlot), 1u);
        EXPECT_EQ(SeenLeaves(kEastSlot), c.eastLeaves);
        if (c.eastLeaves == 2) {
            // What is left of the doorway lies beyond z = 6 seen from z = 5:
            // only the leaves over z 5..10 are seen.
            for (uint32_t i = 0; i < 4; ++i) {
                const SceneNode* leaf = Root(kEastSlot)->m_children[i];
                EXPECT_EQ(Bits(leaf) == 1u, leaf->m_box.min.z >= 5.0f) << "leaf " << i;
            }
        }
        S().Unload();
    }
    EXPECT_TRUE(Problems().empty());
}

TEST_F(SceneVisibilityTest, PortalCyclePastTheDepthLimitLogsOnceAndStops) {
    // One zone whose doorway at x = 8 leads back into itself.
    levelgen::LevelDesc level;
    level.name = "loop";
    level.zones.push_back(levelgen::MakeBoxZone(kTwoZoneWestIndex, test::kTwoZoneWestBox, true, 1, "loop"));
    level.portals.push_back(levelgen::MakeAxisPortal(kTwoZoneWestIndex, kTwoZoneWestIndex, 0, 8.0f, 2, 8, 2, 8, -1));
    ASSERT_TRUE(test::LoadInMemory(level));
    Camera camera = MakeVisibilityCamera({1, 5, 5}, {9, 5, 5});
    See(camera);
    const std::vector<std::string> expected = {
        "FATAL: Visibility determination of portals of zone 10 cause infinity recursion. Coords: 1.00 5.00 5.00 - "
        "1.00 0.00 0.00"};
    EXPECT_EQ(Problems(), expected);
    EXPECT_EQ(RootBits(0), 1u); // what was marked stays marked

    // A small occluder in the middle of the doorway is kept again at every
    // level of the cycle: the store (1.5 x 1 + 5 records) fills and keeps no
    // more.
    S().Unload();
    m_log.Clear();
    level.portals.push_back(levelgen::MakeAxisPortal(kTwoZoneWestIndex, kTwoZoneWestIndex, 0, 5.0f, 4, 6, 4, 6, -1, 1));
    ASSERT_TRUE(test::LoadInMemory(level));
    ASSERT_EQ(S().m_occluderStore.size(), 6u);
    See(camera);
    EXPECT_EQ(Problems(), expected);
    level.portals.pop_back();

    // Two doorways into itself double the branches at every level: the walk
    // stops on its step bound.
    S().Unload();
    level.portals.push_back(levelgen::MakeAxisPortal(kTwoZoneWestIndex, kTwoZoneWestIndex, 0, 8.0f, 2, 8, 2, 8, -1));
    ASSERT_TRUE(test::LoadInMemory(level));
    const auto start = std::chrono::steady_clock::now();
    See(camera);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_LT(seconds, 30.0); // only a hang fails this
    const std::vector<std::string> errors = test::CapturedLines(m_log, LOG_ERROR);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].rfind("ERROR: Scene: portal traversal stopped after", 0), 0u) << errors[0];
    EXPECT_EQ(RootBits(0), 1u);
}

// Three zones side by side along Z (indices 10, 20, 30); in the first, in
// view of the camera, nine portals in one doorway at x = 8 lead from each
// zone to each (itself included): a cycle that branches three ways at every
// level, so every path runs into the depth limit and the walk into its step
// budget.
levelgen::LevelDesc MakeBranchingCycleLevel() {
    levelgen::LevelDesc level;
    level.name = "cycle";
    for (uint32_t i = 0; i < 3; ++i) {
        const float z0 = 10.0f * float(i);
        level.zones.push_back(
            levelgen::MakeBoxZone(10 * (i + 1), {0, 0, z0, 10, 10, z0 + 10}, true, 1, "cycle" + std::to_string(i)));
    }
    level.portals = levelgen::MakePortalCycle({10, 20, 30}, 0, 8.0f, 2, 8, 2, 8, -1);
    return level;
}

TEST_F(SceneVisibilityTest, ABranchingCycleCostsOneBoundedWalkAFrameAndOneLineOfEachKindALevel) {
    ASSERT_TRUE(test::LoadInMemory(MakeBranchingCycleLevel()));
    Camera camera = MakeVisibilityCamera({1, 5, 5}, {9, 5, 5});
    constexpr uint32_t kFrames = 30;
    for (uint32_t frame = 0; frame < kFrames; ++frame) {
        See(camera); // one walk: no wrap copies, no cube map
        ASSERT_EQ(S().m_travSteps, kMaxPortalSteps) << "frame " << frame;
        EXPECT_EQ(RootBits(0), 1u);
    }
    const std::vector<std::string> fatal = test::CapturedLines(m_log, LOG_FATAL);
    const std::vector<std::string> errors = test::CapturedLines(m_log, LOG_ERROR);
    ASSERT_EQ(fatal.size(), 1u);
    EXPECT_EQ(fatal[0].rfind("FATAL: Visibility determination of portals of zone ", 0), 0u) << fatal[0];
    EXPECT_NE(fatal[0].find(" cause infinity recursion. Coords: 1.00 5.00 5.00 - 1.00 0.00 0.00"), std::string::npos)
        << fatal[0];
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].rfind("ERROR: Scene: portal traversal stopped after 16384 steps in zone ", 0), 0u)
        << errors[0];

    // The next level logs its own cycle again, once.
    S().Unload();
    m_log.Clear();
    ASSERT_TRUE(test::LoadInMemory(MakeBranchingCycleLevel()));
    for (uint32_t frame = 0; frame < 3; ++frame) See(camera);
    EXPECT_EQ(test::CapturedLines(m_log, LOG_FATAL).size(), 1u);
    EXPECT_EQ(test::CapturedLines(m_log, LOG_ERROR).size(), 1u);
}

TEST_F(SceneVisibilityTest, AStopRequestEndsTheWalk) {
    ASSERT_TRUE(test::LoadInMemory(MakeBranchingCycleLevel()));
    Camera camera = MakeVisibilityCamera({1, 5, 5}, {9, 5, 5});
    os::RequestStop();
    See(camera);
    os::ClearStopRequest();
    EXPECT_EQ(S().m_travSteps, 1u);
    EXPECT_EQ(RootBits(0), 0u); // the frame it served is the last: nothing is marked
    EXPECT_TRUE(Problems().empty());
    See(camera);
    EXPECT_EQ(RootBits(0), 1u);
}

TEST_F(SceneVisibilityTest, WithoutThePortalWalkEveryZoneIsCulledAgainstTheWholeView) {
    // The doorway is covered: only culling without portals sees the east.
    levelgen::LevelDesc level = test::MakeTwoZoneLevel();
    level.portals.push_back(WestOccluder(0, 10));
    ASSERT_TRUE(test::LoadInMemory(level));
    Camera inside = MakeVisibilityCamera({1, 5, 5}, {9, 5, 5});
    See(inside);
    ASSERT_EQ(RootBits(kEastSlot), 0u);

    struct Case {
        const char* name;
        Vec3 position;
        uint8_t orthographic;
        const char* useZones;
    };
    const Case cases[] = {
        {"outside every zone", {-5, 5, 5}, 0, "1"},
        {"orthographic", {1, 5, 5}, 1, "1"},
        {"scene_useZones 0", {1, 5, 5}, 0, "0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CvarOverride useZones("scene_useZones", c.useZones);
        Camera camera = MakeVisibilityCamera(c.position, c.position + Vec3{1, 0, 0});
        camera.m_orthographic = c.orthographic;
        See(camera);
        EXPECT_EQ(RootBits(kWestSlot), 1u);
        EXPECT_EQ(RootBits(kEastSlot), 1u);
        EXPECT_EQ(S().m_copiesInUse, 1u); // no wrap copy
        EXPECT_EQ(SeenLeaves(kEastSlot), 4u);
    }
    // Behind such a camera nothing is marked.
    CvarOverride useZones("scene_useZones", "0");
    Camera away = MakeVisibilityCamera({5, 5, 5}, {1, 5, 5});
    See(away);
    EXPECT_EQ(RootBits(kEastSlot), 0u);
}

TEST_F(SceneVisibilityTest, ItemsAreMarkedWhereTheirLeavesAreSeen) {
    levelgen::LevelDesc level = test::MakeTwoZoneLevel();
    level.portals.push_back(WestOccluder(0, 10));
    ASSERT_TRUE(test::LoadInMemory(level));
    const uint16_t ahead = PlaceItem({{7, 4, 4}, {8, 6, 6}});
    const uint16_t behind = PlaceItem({{0.2f, 4, 4}, {0.5f, 6, 6}});
    const uint16_t hidden = PlaceItem({{14, 4, 4}, {16, 6, 6}}); // behind the occluder
    const uint16_t released = PlaceItem({{7, 4, 6}, {8, 6, 8}});
    S().ReleaseItem(released);
    Camera camera = MakeVisibilityCamera({1, 5, 5}, {9, 5, 5});

    See(camera);
    EXPECT_TRUE(S().IsItemVisible(ahead, 1u));
    EXPECT_FALSE(S().IsItemVisible(behind, 1u));
    EXPECT_FALSE(S().IsItemVisible(hidden, 1u));
    EXPECT_FALSE(S().IsItemVisible(released, 1u));

    // scene_drawAll: every live item, even behind the camera; the zones are
    // still culled against the view.
    {
        CvarOverride drawAll("scene_drawAll", "1");
        Camera away = MakeVisibilityCamera({9, 5, 5}, {1, 5, 5});
        See(away);
        EXPECT_TRUE(S().IsItemVisible(ahead, 1u));
        EXPECT_TRUE(S().IsItemVisible(behind, 1u));
        EXPECT_TRUE(S().IsItemVisible(hidden, 1u));
        EXPECT_FALSE(S().IsItemVisible(released, 1u));
        EXPECT_EQ(RootBits(kWestSlot), 1u);
        EXPECT_EQ(RootBits(kEastSlot), 0u);
    }
    // The next frame forgets them.
    See(camera);
    EXPECT_FALSE(S().IsItemVisible(behind, 1u));
    EXPECT_FALSE(S().IsItemVisible(hidden, 1u));
}

TEST_F(SceneVisibilityTest, ReservedItemsGetTheirViewBitsEveryFrame) {
    struct Case {
        const char* name;
        bool loaded;
        uint32_t viewSets;
        uint32_t bits[3]; // items 1, 2, 3
    };
    const Case cases[] = {
        {"one view, no level", false, 1, {0x1u, 0x0u, 0x1u}},
        {"two views, no level", false, 2, {0x1u, 0x40u, 0x41u}},
        {"one view", true, 1, {0x1u, 0x0u, 0x1u}},
        {"two views", true, 2, {0x1u, 0x40u, 0x41u}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.loaded) {
            ASSERT_TRUE(test::LoadInMemory(test::MakeTwoZoneLevel()));
        }
        Camera first = MakeVisibilityCamera({1, 5, 5}, {9, 5, 5});
        Camera second = MakeVisibilityCamera({19, 5, 5}, {11, 5, 5});
        for (int frame = 0; frame < 2; ++frame) {
            S().m_items[ITEM_VIEW1].m_maxViewDistSq = 1.0f;
            c.viewSets == 1 ? See(first) : See(first, second);
            for (uint16_t handle = ITEM_VIEW0; handle <= ITEM_BOTH_VIEWS; ++handle) {
                const SceneItem& item = S().m_items[handle];
                EXPECT_EQ(item.m_viewFrame, S().GetVisibilityFrame()) << "item " << handle;
                EXPECT_EQ(item.m_viewMask, c.bits[handle - 1]) << "item " << handle;
                EXPECT_EQ(item.m_maxViewDistSq, 1e16f) << "item " << handle;
            }
        }
        EXPECT_EQ(S().GetItemView(ITEM_BOTH_VIEWS).visibility, c.bits[2]);
        EXPECT_EQ(GetViewSetCamera(0), first.m_position);
        if (c.viewSets == 2) {
            EXPECT_EQ(GetViewSetCamera(1), second.m_position);
        }
        S().Unload();
    }
}

TEST_F(SceneVisibilityTest, SplitScreenMarksEachViewWithItsOwnBit) {
    ASSERT_TRUE(test::LoadInMemory(test::MakeTwoZoneLevel()));
    Camera west = MakeVisibilityCamera({9, 5, 5}, {1, 5, 5});   // sees only the west
    Camera east = MakeVisibilityCamera({11, 5, 5}, {19, 5, 5}); // sees only the east
    See(west, east);
    EXPECT_EQ(RootBits(kWestSlot), 0x1u);
    EXPECT_EQ(RootBits(kEastSlot), 0x40u);
    EXPECT_EQ(S().GetViewCamera(1), &east);
    // Back to one view: view set 1 no longer points at the second camera,
    // which may be gone by now.
    See(west);
    EXPECT_EQ(S().GetViewCamera(1), &S().GetFixedCamera());
    EXPECT_EQ(RootBits(kEastSlot), 0u);
}

TEST_F(SceneVisibilityTest, WrapCopiesFollowTheListAndUnusedCopiesGoFarAway) {
    ASSERT_TRUE(test::LoadInMemory(test::MakeTwoZoneLevel()));
    Scene& scene = S();
    scene.SetWrapFromBounds(2.0f);
    const Vec3 size = scene.m_worldSize;
    ASSERT_EQ(size.x, 20.0f);
    ASSERT_EQ(size.z, 10.0f);
    const auto offset = [&](float kx, float kz) { return Vec3{kx * size.x, kx * 2.0f, kz * size.z}; };
    struct Case {
        const char* name;
        bool onlyX;
        std::vector<Vec3> offsets; // copies 1.. of view set 0
    };
    // The view looks along +X from the west wall: copies behind it (kx < 0)
    // are left out and the first five seen in list order win.
    const Case cases[] = {
        {"both axes", false, {offset(1, 0), offset(0, 1), offset(0, -1), offset(1, 1), offset(1, -1)}},
        {"only along X", true, {offset(1, 0), offset(2, 0)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CvarOverride wrap("wrap_enable", "1");
        scene.m_wrapOnlyX = c.onlyX;
        Camera wide = MakeVisibilityCamera({1, 5, 5}, {9, 5, 5});
        Camera narrow = MakeVisibilityCamera({1, 5, 5}, {9, 5, 5}, 3.0f); // sees no copy
        See(wide, narrow);
        const uint32_t used = uint32_t(c.offsets.size()) + 1;
        ASSERT_EQ(scene.m_copiesInUse, used);
        for (uint32_t copy = 0; copy < used; ++copy) {
            SCOPED_TRACE(testing::Message() << "copy " << copy);
            const float* first = scene.m_viewData.wrapOffsets[0][copy];
            const Vec3 expected = copy == 0 ? Vec3{} : c.offsets[copy - 1];
            EXPECT_EQ(Vec3(first[0], first[1], first[2]), expected);
            EXPECT_EQ(first[3], 0.0f);
            EXPECT_EQ(GetWrapCopyOffset(copy), expected);
            const float* second = scene.m_viewData.wrapOffsets[1][copy];
            const Vec3 far = copy == 0 ? Vec3{} : Vec3{-1000, -1000, -1000};
            EXPECT_EQ(Vec3(second[0], second[1], second[2]), far);
            EXPECT_EQ(second[3], 0.0f);
        }
        // The first copy's camera, moved back one world along X, sees the
        // west zone; no bit of a copy not in use is set, and the second view
        // marks with its copy 0 only.
        const uint32_t west = RootBits(kWestSlot);
        EXPECT_EQ(west & 0x3u, 0x3u);
        EXPECT_EQ(west & 0x3Fu & ~((1u << used) - 1u), 0u);
        EXPECT_EQ(west & ~0x3Fu, 0x40u);
    }

    // wrap_enable 0 (the fixture's setting): no copies.
    Camera camera = MakeVisibilityCamera({1, 5, 5}, {9, 5, 5});
    See(camera);
    EXPECT_EQ(scene.m_copiesInUse, 1u);
    EXPECT_EQ(RootBits(kWestSlot), 1u);
    EXPECT_EQ(GetWrapCopyOffset(1), Vec3{});
}

TEST_F(SceneVisibilityTest, CubeFacesAreSeenOnlyWhenRequestedThisKernelFrame) {
    ASSERT_TRUE(test::LoadInMemory(test::MakeTwoZoneLevel()));
    const Vec3 inside{5, 5, 5};
    struct Case {
        const char* name;
        Vec3 centre;
        const char* drawCubemap;
        bool requestEarlier; // the request was made in an earlier kernel frame
        bool seen;
    };
    const Case cases[] = {
        {"requested now", inside, "1", false, true},
        {"requested a frame ago", inside, "1", true, false},
        {"g_drawCubemap 0", inside, "0", false, false},
        {"centre outside every zone", {-50, 5, 5}, "1", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CvarOverride draw("g_drawCubemap", c.drawCubemap);
        S().SetCubemapCentre(c.centre);
        {
            std::optional<NextKernelFrame> later;
            if (c.requestEarlier)
                later.emplace();
            Camera camera = MakeVisibilityCamera({9, 5, 5}, {1, 5, 5});
            See(camera);
        }
        EXPECT_EQ(RootBits(kWestSlot) & kCubeFaceBits, c.seen ? kCubeFaceBits : 0u);
        EXPECT_EQ(RootBits(kEastSlot) & kCubeFaceBits, c.seen ? 1u << (kCubeFaceBit + 0) : 0u);
    }
    // The face cameras look along +X, -X, +Y, -Y, +Z, -Z from the centre.
    S().SetCubemapCentre(inside);
    Camera camera = MakeVisibilityCamera({9, 5, 5}, {1, 5, 5});
    See(camera);
    const Vec3 axes[6] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
    for (int f = 0; f < 6; ++f) {
        SCOPED_TRACE(testing::Message() << "face " << f);
        const Camera& face = S().m_viewData.cubeFaceCameras[f];
        EXPECT_EQ(face.m_position, inside);
        EXPECT_EQ(face.m_target, inside + axes[f]);
        EXPECT_EQ(face.m_fov, 1.5707964f);
        EXPECT_EQ(face.m_aspect, 1.0f);
        EXPECT_EQ(face.m_nearPlane, 0.3f);
        EXPECT_EQ(face.m_farPlane, 100.0f);
        EXPECT_NEAR(Dot(face.m_up, axes[f]), 0.0f, 1e-6f);
    }
}

// The player's cube map draws one face a frame in turn, all six in its first
// frame; each face is seen only in its own frame, around that frame's centre.
// What starts the round again with all six at once: a frame without a
// request, a jump of the centre, g_drawCubemap back on, a whole request, a
// new level.
TEST_F(SceneVisibilityTest, CubeFacesAreDrawnOneAFrameInTurnAfterAWholeFirstFrame) {
    ASSERT_TRUE(test::LoadInMemory(test::MakeTwoZoneLevel()));
    NextKernelFrame restore; // the frames below move on from here
    Camera camera = MakeVisibilityCamera({9, 5, 5}, {1, 5, 5});
    // One kernel frame with a request (or none) around centre; the faces due.
    auto frame = [&](const Vec3* centre, bool whole = false) {
        Timer::BeginPass();
        if (centre) S().SetCubemapCentre(*centre, whole);
        See(camera);
        EXPECT_EQ((RootBits(kWestSlot) | RootBits(kEastSlot)) & kCubeFaceBits,
                  S().GetCubemapFacesDue() << kCubeFaceBit);
        return S().GetCubemapFacesDue();
    };
    const Vec3 a{1, 5, 5};
    const Vec3 b{1.5f, 5, 5};
    EXPECT_EQ(frame(&a), kAllCubeFaces);
    uint32_t drawn = 0;
    for (uint32_t f = 0; f < 6; ++f) {
        const Vec3& centre = f % 2 ? a : b;
        const uint32_t due = frame(&centre);
        EXPECT_EQ(due, 1u << f);
        EXPECT_EQ(S().m_viewData.cubeFaceCameras[f].m_position, centre) << "face " << f;
        drawn |= due;
    }
    EXPECT_EQ(drawn, kAllCubeFaces);
    EXPECT_EQ(frame(&a), 1u) << "the round starts over";

    struct Case {
        const char* name;
        Vec3 centre;
        bool whole;
        bool skipFrame;     // a frame without a request before it
        bool drawingWasOff; // g_drawCubemap 0 in the frame before it
        bool newLevel;      // the level loaded again between two frames
    };
    const Case cases[] = {
        {"after a frame without a request", a, false, true, false, false},
        {"after a jump of the centre", {18, 5, 5}, false, false, false, false},
        {"a whole cube asked for", a, true, false, false, false},
        {"g_drawCubemap back on", a, false, false, true, false},
        {"in a new level", a, false, false, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        frame(&a);
        frame(&a);
        ASSERT_EQ(__builtin_popcount(frame(&a)), 1);
        if (c.skipFrame) EXPECT_EQ(frame(nullptr), 0u);
        if (c.drawingWasOff) {
            CvarOverride off("g_drawCubemap", "0");
            EXPECT_EQ(frame(&a), 0u);
        }
        if (c.newLevel) {
            S().Unload();
            S().Shutdown();
            S().InitRender();
            ASSERT_TRUE(test::LoadInMemory(test::MakeTwoZoneLevel()));
        }
        EXPECT_EQ(frame(&c.centre, c.whole), kAllCubeFaces);
        EXPECT_EQ(frame(&c.centre), 1u) << "then one face a frame from the first";
    }
}

TEST_F(SceneVisibilityTest, FixedCameraStaysWhereTheGameCameraWas) {
    ASSERT_TRUE(test::LoadInMemory(test::MakeTwoZoneLevel()));
    Camera west = MakeVisibilityCamera({1, 5, 5}, {9, 5, 5});
    See(west);
    EXPECT_EQ(RootBits(kEastSlot), 1u);

    CvarOverride fix("scene_fixCamera", "1");
    Camera turned = MakeVisibilityCamera({19, 5, 5}, {11, 5, 5}); // the game camera moves on
    See(turned);
    EXPECT_EQ(S().GetViewCamera(0), &S().GetFixedCamera());
    EXPECT_EQ(S().GetFixedCamera().m_position, west.m_position);
    EXPECT_EQ(GetViewSetCamera(0), west.m_position);
    EXPECT_EQ(RootBits(kEastSlot), 1u);

    // scene_camMoveFrwd moves the fixed camera on by its speed times the
    // kernel's frame step (half a second here).
    const Timer::ClockState saved = Timer::SaveClock();
    Timer::StartClock(0, 1000);
    Timer::UpdateFromCounter(500);
    Timer::BeginPass();
    {
        CvarOverride move("scene_camMoveFrwd", "10");
        See(turned);
    }
    Timer::RestoreClock(saved);
    EXPECT_TRUE(Vec3::IsNear(S().GetFixedCamera().m_position, {6, 5, 5}, 1e-4f));
    EXPECT_TRUE(Vec3::IsNear(S().GetFixedCamera().m_target, {14, 5, 5}, 1e-4f));
}

} // namespace
} // namespace kyv
