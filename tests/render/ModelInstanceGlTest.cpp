// Model instances drawn on the real OpenGL layer, headless through SDL's
// offscreen video driver: the bundled demo models (loaded by the model
// manager from a copy of the laid-out data, with the model pattern and its
// shaders built by the shader tool) through the render queue and through the
// immediate path, read back and probed inside and outside their projection.
#include <SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "core/FileServer.h"
#include "render/Animation.h"
#include "render/CommandStream.h"
#include "render/GlTestSupport.h"
#include "render/MaterialTestSupport.h"
#include "render/ModelInstance.h"
#include "render/ModelManager.h"
#include "render/ModelTestSupport.h"
#include "render/RenderModel.h"
#include "render/RenderQueue.h"
#include "render/RenderStates.h"
#include "render/Sequence.h"

#ifdef KYV_LAID_OUT_DATA

namespace kyv::rend::test {
namespace {

constexpr uint32_t kInstanceShotSize = 128;
constexpr uint32_t kClear = 0xFF0000FF; // blue

class ModelInstanceGlTest : public MaterialGlFixture {
protected:
    static void SetUpTestSuite() {
        namespace fs = std::filesystem;
        OpenMaterialFolder();
        const fs::path from(KYV_LAID_OUT_DATA);
        const fs::path to(s_folder->Data());
        std::error_code error;
        fs::copy_file(from / "materials/model.mmp", to / "materials/model.mmp", fs::copy_options::overwrite_existing,
                      error);
        fs::copy(from / "models", to / "models", fs::copy_options::recursive | fs::copy_options::overwrite_existing,
                 error);
        BuildMaterialFolder();
    }

    void SetUp() override {
        OpenMaterialDevice("models", kInstanceShotSize);
        if (!DeviceOpen()) return;
        m_manager = ModelManager::Create();
        ASSERT_NE(m_manager, nullptr);
        SetViewSetCamera(0, Vec3{});
        for (uint32_t c = 0; c < kSceneWrapCopies; ++c) SetWrapCopyOffset(c, Vec3{});
    }

    void TearDown() override {
        m_instance.Release();
        ClearRenderQueue();
        if (m_manager) {
            m_manager->Shutdown();
            ModelManager::Destroy();
            m_manager = nullptr;
        }
        MaterialGlFixture::TearDown();
    }

    // An orthographic view of x, y in -half..half (y up); z kept inside the
    // depth range.
    static void LookAlongZ(float half) {
        Matrix4 m;
        m.m[0][0] = 1.0f / half;
        m.m[1][1] = 1.0f / half;
        m.m[2][2] = 0.05f;
        m.m[3][2] = 0.5f;
        PushViewProjMatrixNow(m);
        s_half = half;
    }

    // The pixel of a world point under LookAlongZ (row 0 at the top).
    static uint32_t PixelX(float x) { return uint32_t((x / s_half + 1.0f) * 0.5f * kInstanceShotSize); }
    static uint32_t PixelY(float y) { return uint32_t((1.0f - y / s_half) * 0.5f * kInstanceShotSize); }

    RenderModel* Load(const char* name) {
        RenderModel* model = m_manager->Get(name);
        EXPECT_NE(model, nullptr);
        EXPECT_FALSE(m_manager->LastWasDefault()) << name;
        return model;
    }

    // Bone transforms of the bind pose moved by offset.
    static std::vector<Matrix4> BindPose(const RenderModel& model, const Vec3& offset) {
        return BindPoseMovedBy(model, offset);
    }

public:
    struct Probe {
        float x, y;
        bool drawn;
    };

protected:
    void ExpectCoverage(const std::vector<uint32_t>& px, const std::vector<Probe>& probes) {
        ASSERT_EQ(px.size(), size_t(kInstanceShotSize) * kInstanceShotSize);
        for (const Probe& p : probes) {
            const uint32_t c = px[size_t(PixelY(p.y)) * kInstanceShotSize + PixelX(p.x)];
            const int r = int((c >> 16) & 255), g = int((c >> 8) & 255), b = int(c & 255);
            const bool clear = r <= 3 && g <= 3 && b >= 252;
            EXPECT_EQ(!clear, p.drawn) << "world (" << p.x << ", " << p.y << ") pixel (" << PixelX(p.x) << ", "
                                       << PixelY(p.y) << ") is " << std::hex << c;
        }
    }

    static inline float s_half = 1.0f;
    ModelManager* m_manager = nullptr;
    ModelInstance m_instance;
};

// The buggy at (1, -1, 0) seen from the front: the body box spans x 0.1..1.9,
// y -0.7..0.1; the wheels x -0.2..0.2 and 1.8..2.2, y -1..-0.2.
const std::vector<ModelInstanceGlTest::Probe> kBuggyProbes = {
    {1.0f, -0.3f, true},  {0.0f, -0.8f, true},  {2.0f, -0.8f, true},  {0.3f, 0.0f, true},
    {1.0f, 0.5f, false},  {-0.6f, -0.5f, false}, {2.6f, -0.5f, false}, {1.0f, -1.4f, false},
    {1.0f, -0.9f, false}, {-2.0f, 2.0f, false},
};

TEST_F(ModelInstanceGlTest, BuggyThroughTheRenderQueueCoversItsProjection) {
    if (!DeviceOpen()) return;
    RenderModel* buggy = Load("models/demo/buggy");
    ASSERT_NE(buggy, nullptr);
    m_instance.SetModel(buggy);
    m_instance.SelectSkin(buggy->FindSkin("red"));
    const Vec3 at{1.0f, -1.0f, 0.0f};
    SetViewSetCamera(0, Vec3{at.x, at.y, at.z - 10.0f}); // 100: the near level
    const SceneItemView item{1u, 1.0e6f};
    LookAlongZ(4.0f);
    // The queue draws the scene passes into the scene targets (clearing them
    // is the scene's part) and leaves the back buffer, untouched, bound.
    RenderGlobals& globals = Globals();
    gfx::Device* device = globals.device;
    ASSERT_NE(globals.sceneColor, nullptr);
    ASSERT_EQ(device->SetRenderTarget(0, globals.sceneColor), gfx::kOk);
    ASSERT_EQ(device->SetDepthStencilSurface(globals.sceneDepth), gfx::kOk);
    ClearNow(kClear, 5);
    ASSERT_EQ(device->SetRenderTarget(0, globals.backBuffer), gfx::kOk);
    ASSERT_EQ(device->SetDepthStencilSurface(globals.backBufferDepth), gfx::kOk);
    ClearNow(0xFF000000u, 5);
    m_instance.Draw(BindPose(*buggy, at).data(), &item, false);
    EXPECT_EQ(GetRenderObjectCount(), 5u); // body and four wheels of level 0
    DrawRenderQueue(0);
    ExpectCoverage(ReadBackSceneColor(), kBuggyProbes);
    const std::vector<uint32_t> back = ReadBackRenderTarget();
    ASSERT_FALSE(back.empty());
    EXPECT_EQ(std::count(back.begin(), back.end(), 0u), std::ptrdiff_t(back.size()));
}

TEST_F(ModelInstanceGlTest, BuggyThroughTheImmediatePathCoversItsProjection) {
    if (!DeviceOpen()) return;
    RenderModel* buggy = Load("models/demo/buggy");
    ASSERT_NE(buggy, nullptr);
    m_instance.SetModel(buggy);
    const int32_t blue = buggy->FindSkin("blue");
    ASSERT_GE(blue, 0);
    // Selected before its materials are read: the draw loads the skin.
    EXPECT_EQ(buggy->skins[blue].materials, nullptr);
    m_instance.SelectSkin(blue);
    const Vec3 at{1.0f, -1.0f, 0.0f};
    LookAlongZ(4.0f);
    ClearNow(kClear, 5);
    m_instance.Draw(BindPose(*buggy, at).data(), nullptr, true);
    EXPECT_NE(buggy->skins[blue].materials, nullptr);
    ASSERT_EQ(m_instance.GetMaterialInstanceCount(), buggy->meshCount);
    for (uint32_t i = 0; i < buggy->meshCount; ++i) EXPECT_NE(m_instance.GetMaterialInstance(i), nullptr) << i;
    SwapCommandBuffers();
    ExecuteCommands();
    EXPECT_EQ(GetRenderObjectCount(), 0u);
    ExpectCoverage(ReadBackRenderTarget(), kBuggyProbes);
}

// The bar stands from (0, -1) to (0, 1) with its joint at the origin; bent
// by 90 degrees at t = 1 its upper half lies along -x.
TEST_F(ModelInstanceGlTest, TwoBoneBarAtTheEndOfItsBendCoversTheBentPlace) {
    if (!DeviceOpen()) return;
    RenderModel* bar = Load("models/demo/twobone");
    ASSERT_NE(bar, nullptr);
    ASSERT_EQ(bar->skeleton.BoneCount(), 2u);
    const Sequence* bend = bar->FindSequence("bend");
    ASSERT_NE(bend, nullptr);
    m_instance.SetModel(bar);
    m_instance.SelectSkin(0);

    const float params[kPoseParameterCount] = {};
    Pose pose;
    ResetPose(pose);
    BoneMask maskA, maskB;
    bend->Sample(1.0f, params, pose, maskA, maskB);
    ASSERT_TRUE(maskA.Test(1));
    const Vec3 at{0.0f, -1.0f, 0.0f};
    const Matrix4 lower = Matrix4::FromTranslation(at);
    const Matrix4 bones[2] = {lower, Matrix4::Multiply(FromPose(pose.bones[1]), lower)};

    LookAlongZ(1.5f);
    ClearNow(kClear, 5);
    m_instance.Draw(bones, nullptr, true);
    SwapCommandBuffers();
    ExecuteCommands();
    ExpectCoverage(ReadBackRenderTarget(), {
                                               {0.0f, -0.6f, true},  // the lower half
                                               {-0.6f, 0.0f, true},  // the bent upper half
                                               {-0.9f, 0.0f, true},
                                               {0.0f, 0.6f, false},  // where it stood straight
                                               {0.0f, 0.9f, false},
                                               {0.6f, 0.0f, false},  // the other side
                                           });
}

} // namespace
} // namespace kyv::rend::test

#endif
