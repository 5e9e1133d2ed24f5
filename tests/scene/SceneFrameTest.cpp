// The scene's start-up and shutdown, frame memory, the light-record pool and
// the statistics overlay.
#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <vector>

#include "SceneTestSupport.h"

namespace kyv {
namespace {

using test::SceneMemoryFixture;

class SceneFrameTest : public SceneMemoryFixture {};

TEST_F(SceneFrameTest, StartUpMakesTheReservedItemsAndHandsTheRendererItsServices) {
    Scene& scene = GetScene();
    ASSERT_EQ(scene.m_items.size(), size_t(kFirstLiveItem));
    EXPECT_TRUE(scene.m_freeHandles.empty());
    const uint32_t masks[kFirstLiveItem] = {0, 1, 64, 65, 0};
    for (uint16_t handle = 0; handle < kFirstLiveItem; ++handle) {
        SCOPED_TRACE(handle);
        const SceneItem& item = scene.m_items[handle];
        EXPECT_EQ(item.m_released, 1);
        if (masks[handle] == 0)
            continue;
        EXPECT_EQ(item.m_viewMask, masks[handle]);
        EXPECT_EQ(item.m_viewFrame, scene.GetVisibilityFrame());
        EXPECT_FLOAT_EQ(item.m_maxViewDistSq, 1e16f);
        EXPECT_EQ(item.m_box.min, Vec3{});
        EXPECT_EQ(item.m_box.max, Vec3{});
    }
    EXPECT_EQ(scene.CreateItem(0, 0), kFirstLiveItem);
    ASSERT_NE(scene.m_firstFrameBlock, nullptr);
    EXPECT_EQ(scene.m_currentFrameBlock, scene.m_firstFrameBlock);
    for (const SceneViewData* data : {&scene.m_viewData, &scene.m_renderViewData})
        for (const Camera& face : data->cubeFaceCameras) {
            EXPECT_EQ(face.m_position, Vec3(0, 0, 0));
            EXPECT_EQ(face.m_target, Vec3(1, 0, 0));
            EXPECT_FLOAT_EQ(face.m_farPlane, 2000.0f);
            EXPECT_EQ(face.m_changed, 1);
        }
    EXPECT_EQ(GetSceneLight(0), &scene.m_lights[0]);
    EXPECT_EQ(GetSceneLight(kSceneMaxLights), nullptr);

    // Shutdown takes everything back (the game's cameras too); a second
    // start-up begins afresh.
    {
        Camera game;
        Camera* cameras[2] = {&game, &game};
        scene.UpdateVisibility(cameras, 2);
        ASSERT_EQ(scene.GetViewCamera(1), &game);
    }
    scene.Shutdown();
    EXPECT_EQ(scene.GetViewCamera(0), &scene.GetFixedCamera());
    EXPECT_EQ(scene.GetViewCamera(1), &scene.GetFixedCamera());
    EXPECT_TRUE(scene.m_items.empty());
    EXPECT_EQ(scene.m_firstFrameBlock, nullptr);
    EXPECT_EQ(GetSceneLight(0), nullptr);
    EXPECT_EQ(TakeLightBlock(), nullptr); // no allocator any more
    scene.InitRender();
    EXPECT_EQ(scene.m_items.size(), size_t(kFirstLiveItem));
    EXPECT_EQ(scene.CreateItem(0, 0), kFirstLiveItem);
    EXPECT_TRUE(Problems().empty()) << ::testing::PrintToString(Problems());
}

TEST_F(SceneFrameTest, FrameMemoryFillsABlockThenMovesOnAndIsReusedNextFrame) {
    Scene& scene = GetScene();
    uint8_t* const first = scene.m_firstFrameBlock->bytes;

    // Two requests of 10000 bytes: the second one from a second block.
    uint8_t* a = static_cast<uint8_t*>(scene.AllocFrameMemory(10000));
    uint8_t* b = static_cast<uint8_t*>(scene.AllocFrameMemory(10000));
    EXPECT_EQ(a, first);
    ASSERT_NE(scene.m_firstFrameBlock->next, nullptr);
    EXPECT_EQ(b, scene.m_firstFrameBlock->next->bytes);

    // The next frame reuses both blocks and makes no third.
    scene.ResetFrameMemory();
    EXPECT_EQ(scene.AllocFrameMemory(10000), a);
    EXPECT_EQ(scene.AllocFrameMemory(10000), b);
    EXPECT_EQ(scene.m_firstFrameBlock->next->next, nullptr);

    // Exactly the free count fits; one byte more moves to the next block.
    struct Case {
        uint32_t second;
        bool fits;
    };
    for (const Case c : {Case{kFrameMemoryBlockBytes - 10000, true}, Case{kFrameMemoryBlockBytes - 9999, false}}) {
        SCOPED_TRACE(c.second);
        scene.ResetFrameMemory();
        ASSERT_EQ(scene.AllocFrameMemory(10000), first);
        void* second = scene.AllocFrameMemory(c.second);
        EXPECT_EQ(second, c.fits ? first + 10000 : b);
    }

    // A whole block fits in one fresh block.
    scene.ResetFrameMemory();
    EXPECT_EQ(scene.AllocFrameMemory(kFrameMemoryBlockBytes), first);
    EXPECT_TRUE(Problems().empty()) << ::testing::PrintToString(Problems());
}

TEST_F(SceneFrameTest, AFrameMemoryRequestLargerThanABlockIsRefused) {
    Scene& scene = GetScene();
    EXPECT_EQ(scene.AllocFrameMemory(kFrameMemoryBlockBytes + 1), nullptr);
    EXPECT_EQ(scene.AllocFrameMemory(0xFFFFFFFFu), nullptr);
    const std::vector<std::string> problems = Problems();
    ASSERT_EQ(problems.size(), 2u);
    EXPECT_NE(problems[0].find("16385"), std::string::npos) << problems[0];
    // The refusal changed nothing: the next request starts the first block.
    EXPECT_EQ(scene.AllocFrameMemory(16), scene.m_firstFrameBlock->bytes);
    EXPECT_EQ(scene.m_firstFrameBlock->next, nullptr);
}

TEST_F(SceneFrameTest, LightRecordBlocksChainInAddressOrderInFrontOfTheFreeList) {
    Scene& scene = GetScene();
    // The pool starts empty: the first take makes a block through the
    // allocator start-up installed.
    InstanceLightBlock* const head = TakeLightBlock();
    ASSERT_NE(head, nullptr);
    ASSERT_EQ(scene.m_litBlocks.size(), 1u);
    std::vector<InstanceLightBlock*> taken{head};
    for (uint32_t i = 1; i < 10; ++i) {
        taken.push_back(TakeLightBlock());
        EXPECT_EQ(taken[i], taken[i - 1] + 1) << i;
    }

    // A block made by hand goes in front of what is left and answers it.
    InstanceLightBlock* const rest = taken.back() + 1;
    EXPECT_EQ(scene.AllocBlock(), rest);
    ASSERT_EQ(scene.m_litBlocks.size(), 2u);
    InstanceLightBlock* const fresh = static_cast<InstanceLightBlock*>(scene.m_litBlocks[1]);
    InstanceLightBlock* last = nullptr;
    for (uint32_t i = 0; i < kLightBlocksPerAllocation; ++i) {
        last = TakeLightBlock();
        ASSERT_EQ(last, fresh + i) << i;
    }
    // Then the first block's remaining records, then a third block.
    EXPECT_EQ(TakeLightBlock(), rest);
    for (uint32_t i = 11; i < kLightBlocksPerAllocation; ++i)
        TakeLightBlock();
    EXPECT_EQ(scene.m_litBlocks.size(), 2u);
    EXPECT_NE(TakeLightBlock(), nullptr);
    EXPECT_EQ(scene.m_litBlocks.size(), 3u);
    // Records go back to the front of the pool.
    ReturnLightBlock(head);
    EXPECT_EQ(TakeLightBlock(), head);
}

// The overlay's lines as the printer receives them.
struct PrintedLine {
    float x;
    float y;
    uint32_t colour;
    std::string text;
};

void RecordLine(void* context, float x, float y, uint32_t colour, const char* text) {
    static_cast<std::vector<PrintedLine>*>(context)->push_back({x, y, colour, text});
}

std::vector<PrintedLine> DrawStatsFrom(float& y) {
    std::vector<PrintedLine> lines;
    GetScene().DrawStats(y, &RecordLine, &lines);
    return lines;
}

TEST_F(SceneFrameTest, StatsLinesComeInOrderTenPixelsApartBelowTheCursor) {
    Scene& scene = GetScene();
    ASSERT_TRUE(test::LoadInMemory(test::MakeTwoZoneLevel()));
    Cvar* showStats = FindCvar("scene_showStats");
    ASSERT_NE(showStats, nullptr);

    // Off: nothing drawn, the cursor stays.
    showStats->SetInt(0);
    float y = 100.0f;
    EXPECT_TRUE(DrawStatsFrom(y).empty());
    EXPECT_EQ(y, 100.0f);

    // Inside the west zone looking away from the portal: only the west zone
    // is seen, all four of its leaves.
    Camera& camera = scene.GetFixedCamera();
    camera.m_position = Vec3(9.5f, 5, 5);
    camera.m_target = Vec3(0, 5, 5);
    camera.m_changed = 1;
    Camera* cameras[1] = {&camera};
    scene.UpdateVisibility(cameras, 1);
    // No projectors (earlier tests may have left theirs): their counts read 0.
    scene.ClearProjectors();
    scene.ApplyProjectors();
    const uint16_t kept = scene.CreateItem(0, 0);
    scene.ReleaseItem(scene.CreateItem(0, 0));
    ASSERT_EQ(kept, kFirstLiveItem);
    LightDesc light;
    light.m_position = Vec3(5, 5, 5);
    light.m_radius = 1.0f;
    ASSERT_NE(scene.AddLight(light), kNoLight);

    showStats->SetInt(1);
    y = 100.0f;
    const std::vector<PrintedLine> lines = DrawStatsFrom(y);
    const char* const expected[] = {
        "^2Scene Stats",  "camera zone 10", "zones       2", "nodes       10", "leafs       8",
        "portals     2",  "visZones    1",  "visNodes    1", "visLeafs    4",  "items       1",
        "visItems    0",  "visRendItems0",  "lights      1", "useLitArrays0",  "prjTotal    0",
        "prjVisible  0",  "prjLeafs    0",  "prjItems    0", "maxCastPts  0",  "skidmarks   0",
    };
    ASSERT_EQ(lines.size(), std::size(expected));
    for (size_t i = 0; i < lines.size(); ++i) {
        SCOPED_TRACE(expected[i]);
        EXPECT_EQ(lines[i].text, expected[i]);
        EXPECT_EQ(lines[i].x, 10.0f);
        EXPECT_EQ(lines[i].y, 110.0f + 10.0f * float(i));
        EXPECT_EQ(lines[i].colour, i == 0 ? 0xFF00FFFFu : 0xFFFFFFFFu);
    }
    EXPECT_EQ(y, 110.0f + 10.0f * float(lines.size()));

    // Outside every zone: camera zone 100000, nothing seen.
    camera.m_position = Vec3(500, 500, 500);
    camera.m_target = Vec3(600, 500, 500);
    camera.m_changed = 1;
    scene.UpdateVisibility(cameras, 1);
    y = 0.0f;
    const std::vector<PrintedLine> outside = DrawStatsFrom(y);
    ASSERT_EQ(outside.size(), std::size(expected));
    EXPECT_EQ(outside[1].text, "camera zone 100000");
    EXPECT_EQ(outside[6].text, "visZones    0");
    showStats->SetInt(0);
}

TEST_F(SceneFrameTest, AFreshSceneShowsNoItems) {
    Cvar* showStats = FindCvar("scene_showStats");
    ASSERT_NE(showStats, nullptr);
    showStats->SetInt(1);
    float y = 0.0f;
    const std::vector<PrintedLine> lines = DrawStatsFrom(y);
    showStats->SetInt(0);
    ASSERT_EQ(lines.size(), 20u);
    EXPECT_EQ(lines[1].text, "camera zone 100000");
    EXPECT_EQ(lines[2].text, "zones       0");
    EXPECT_EQ(lines[9].text, "items       0");
}

} // namespace
} // namespace kyv
