// The game's frame on the render system. On the recording device: the order
// of a frame's device calls, the split-screen viewports and render cameras,
// what the recording puts in the command stream. On the OpenGL layer (headless, the laid-out
// data): screenshots of a recorded clear and textured rectangle read back
// from their files, and the back-buffer texture shown without post effects.
#include <SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "GlGameFixture.h"
#include "RecordingRenderFixture.h"
#include "StbImageSupport.h"
#include "render/Camera.h"
#include "core/Cvar.h"
#include "core/FileServer.h"
#include "core/Kernel.h"
#include "core/Log.h"
#include "core/UserFolders.h"
#include "app/GameRender.h"
#include "cameras/OrthoCamera.h"
#include "app/Services.h"
#include "platform/gfx/GfxFormat.h"
#include "platform/gfx/GfxImage.h"
#include "platform/gfx/RecordingDevice.h"
#include "render/CommandStream.h"
#include "render/Geometry.h"
#include "render/Material.h"
#include "render/MaterialManager.h"
#include "render/MaterialParams.h"
#include "render/MaterialPattern.h"
#include "render/RenderDevice.h"
#include "render/RenderQueue.h"
#include "render/RenderStates.h"
#include "render/RenderTargets.h"
#include "render/Texture.h"
#include "render/TextureManager.h"
#include "scene/Scene.h"
#include "support/GameTestSupport.h"
#include "support/GameRun.h"

namespace kyv {
namespace {

namespace fs = std::filesystem;
using test::CvarScope;

// The pixel probes in the OpenGL tests depend on this size. The 16 x 16 quadrant texture stretched
// over 320 x 256 gives 20 x 16 pixels for one texel, and the four colours meet at (160, 128). If
// the size changes, the probe points must be worked out again.
constexpr uint32_t kRenderShotWidth = 320;
constexpr uint32_t kRenderShotHeight = 256;
constexpr uint32_t kVertexFormatX = 1; // the vertex format of positions only

// Called from the fixtures' BeforeInit, so the size settings are in place before the render system
// is initialised.
void SetScreen(uint32_t width, uint32_t height) {
    rend::g_cvarWidth.SetInt(int32_t(width));
    rend::g_cvarHeight.SetInt(int32_t(height));
}

// ---------------------------------------------------------------------------

class GameFrameRecordingTest : public test::RecordingRenderFixture {
protected:
    static void SetUpTestSuite() { StartSuite("/tmp/kyv-game-frame-XXXXXX"); }
    // The split-screen viewports and the back-buffer rectangle expected below are worked out from
    // 640 x 480.
    void BeforeInit() override { SetScreen(640, 480); }
    void TearDown() override {
        RecordingRenderFixture::TearDown();
        // The shot machine is reached through a global accessor, so a shot still armed when a test
        // ends would carry over into the next test.
        GetScreenshotMachine().Reset(nullptr);
    }

    // The calls of one render task, from its BeginScene on.
    std::vector<gfx::RecordedCall> RunFrame() {
        EXPECT_TRUE(m_render->RecordFrame());
        // Device calls made while the frame was being recorded are dropped here, so the returned
        // list holds only what the render task itself issued.
        Rec()->ClearCalls();
        m_render->RenderPasses();
        m_render->ClearRenderThread();
        return Rec()->Calls();
    }
};

TEST_F(GameFrameRecordingTest, TheRenderTaskDrawsThePassesThenTheStreamThenPresents) {
    const std::vector<gfx::RecordedCall> calls = RunFrame();
    // The top-level markers (the queue and the stream nest theirs).
    std::vector<std::string> order;
    // Nesting level of the event markers. Begin A, begin B, end, end takes it 0, 1, 2, 1, 0, and
    // only A is listed, because B begins at level 1.
    int depth = 0;
    for (const gfx::RecordedCall& c : calls) {
        if (c.call == gfx::Call::BeginScene) order.push_back("begin");
        // The increment sits behind the &&, so it runs for BeginEvent calls only; the text is
        // pushed when the level before the increment was 0.
        if (c.call == gfx::Call::BeginEvent && depth++ == 0) order.push_back(c.text);
        if (c.call == gfx::Call::EndEvent) --depth;
        if (c.call == gfx::Call::EndScene) order.push_back("end");
        if (c.call == gfx::Call::Present) order.push_back("present");
    }
    const std::vector<std::string> want = {"begin", "Primary render pass", "Secondary render pass", "end",
                                           "present"};
    EXPECT_EQ(order, want);
    // A marker begun without an end, or ended twice, would leave the level off zero.
    EXPECT_EQ(depth, 0);
    // The stream's markers run inside the secondary pass.
    bool userInterface = false;
    // The search covers the whole frame, but the order check above already rules out a top-level
    // marker with this text, so a match must be nested inside one of the passes.
    for (const gfx::RecordedCall& c : calls) userInterface |= c.text == "Draw user interface";
    EXPECT_TRUE(userInterface);
}

TEST_F(GameFrameRecordingTest, SplitScreenDrawsEachViewSetInItsViewport) {
    struct Case {
        // Setting value for r_splitScreenMode, followed by the viewports as x, y, width, height.
        // Mode 1 halves the width (640 / 2 = 320, the second view starting at x 320), mode 2
        // halves the height (480 / 2 = 240). Both end with the full screen, so the split viewport
        // must not stay set after the views.
        const char* mode;
        std::vector<std::vector<uint64_t>> viewports;
    };
    const Case cases[] = {
        {"0", {}},
        {"1", {{0, 0, 320, 480}, {320, 0, 320, 480}, {0, 0, 640, 480}}},
        {"2", {{0, 0, 640, 240}, {0, 240, 640, 240}, {0, 0, 640, 480}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "r_splitScreenMode " << c.mode);
        CvarScope split("r_splitScreenMode", c.mode);
        const std::vector<gfx::RecordedCall> calls = RunFrame();
        // The primary pass's viewports, in order.
        std::vector<std::vector<uint64_t>> seen;
        // Viewports count only between the two top-level pass markers; those set before the
        // primary pass or from the secondary pass on are ignored.
        bool inPrimary = false;
        for (const gfx::RecordedCall& call : calls) {
            if (call.call == gfx::Call::BeginEvent && call.text == "Primary render pass") inPrimary = true;
            if (call.call == gfx::Call::BeginEvent && call.text == "Secondary render pass") break;
            if (inPrimary && call.call == gfx::Call::SetViewport)
                seen.push_back({call.a, call.b, call.c, call.d});
        }
        // The queue's passes may set viewports of their own; ours come in order.
        size_t next = 0;
        for (const auto& viewport : seen)
            if (next < c.viewports.size() && viewport == c.viewports[next]) ++next;
        EXPECT_EQ(next, c.viewports.size());
        // With nothing expected the count above is 0 == 0 and proves nothing, so the unsplit mode
        // is checked the other way round: no viewport may have the half width 320 or the half
        // height 240.
        if (c.viewports.empty()) {
            for (const auto& viewport : seen) EXPECT_FALSE(viewport[2] == 320 || viewport[3] == 240);
        }
    }
}

// What the queue's passes see: the world and view-projection matrices in
// force when pass 7 (which the scene does not handle) begins, per view set.
struct SeenMatrices {
    // Stays false for a view set whose pass never ran, which tells a missing callback from a wrong
    // matrix.
    bool seen[2] = {};
    Matrix4 world[2];
    Matrix4 viewProj[2];
};
// Pass callback. The user pointer must be a SeenMatrices that outlives the registration. Only
// phase 1 is recorded, and the view set is checked against 2 because it indexes the arrays
// directly.
uint8_t RecordPassMatrices(uint32_t, uint32_t, uint32_t viewSet, uint32_t phase, uint32_t, void* user) {
    auto* seen = static_cast<SeenMatrices*>(user);
    if (phase == 1 && viewSet < 2) {
        seen->seen[viewSet] = true;
        seen->world[viewSet] = rend::GetWorldMatrix();
        seen->viewProj[viewSet] = rend::GetViewProjMatrix();
    }
    return 1;
}

// Each view set is drawn through its render camera: the camera's view matrix
// as the world matrix (the shaders' viewer), its projection, narrowed to the
// tile while a shot is taken, as the view-projection; the frame takes both
// off again.
TEST_F(GameFrameRecordingTest, EachViewSetIsDrawnThroughItsRenderCamera) {
    Camera& first = GetRenderCamera(0);
    Camera& second = GetRenderCamera(1);
    // The render cameras outlive the test, so copies are kept and assigned back at the end. The
    // two cameras get different positions and directions: the first looks along +X, the second
    // along (5, 0, 10).
    const Camera keptFirst = first, keptSecond = second;
    first.m_position = Vec3(1, 2, 3);
    first.m_target = Vec3(4, 2, 3);
    second.m_position = Vec3(-5, 0, 0);
    second.m_target = Vec3(0, 0, 10);
    second.m_fov = 1.0f;
    second.m_aspect = 2.0f;
    Matrix4 view[2], projection[2];
    // The expected matrices are taken from the cameras before any frame runs, so a frame that
    // altered a camera would show up as a mismatch.
    for (uint32_t v = 0; v < 2; ++v) {
        GetRenderCamera(v).GetViewMatrix(view[v]);
        GetRenderCamera(v).GetProjectionMatrix(projection[v]);
    }
    // With equal views, a frame that drew both sets through the same camera would go unnoticed.
    ASSERT_FALSE(view[0] == view[1]);

    struct Case {
        const char* split;
        uint32_t tiles; // 0: no shot
        // How many view sets must have been drawn; only that many entries of SeenMatrices are
        // checked. Unsplit frames draw one, split frames two.
        uint32_t views;
    };
    const Case cases[] = {{"0", 0, 1}, {"1", 0, 2}, {"2", 0, 2}, {"0", 2, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "r_splitScreenMode " << c.split << ", tiles " << c.tiles);
        CvarScope split("r_splitScreenMode", c.split);
        if (c.tiles > 0) {
            ASSERT_TRUE(GetScreenshotMachine().MakeScreenshotName(true, "cameras", c.tiles));
        }
        SeenMatrices seen;
        rend::SetPassCallback(rend::PASS_LandDetails, &RecordPassMatrices, &seen);
        ASSERT_TRUE(m_render->RecordFrame());
        // The shot state is read between recording and the render task, because the render task
        // moves the shot on and the rectangle could then belong to a later tile.
        const bool shot = GetScreenshotMachine().IsActive();
        const Matrix4 narrowing = shot ? ComputeShotMatrix(GetScreenshotMachine().GetRect()) : Matrix4::Identity();
        m_render->RenderPasses();
        m_render->ClearRenderThread();
        // The callback holds a pointer to seen, which lives for one turn of the loop, so it is
        // taken off before that turn ends.
        rend::SetPassCallback(rend::PASS_LandDetails, nullptr, nullptr);
        EXPECT_EQ(shot, c.tiles > 0);
        for (uint32_t v = 0; v < c.views; ++v) {
            SCOPED_TRACE(testing::Message() << "view set " << v);
            ASSERT_TRUE(seen.seen[v]);
            EXPECT_TRUE(seen.world[v] == view[v]);
            // Without a shot the narrowing is the identity, so the same comparison serves both
            // cases. With a shot it must be applied after the projection, hence on the right.
            EXPECT_TRUE(seen.viewProj[v] == projection[v] * narrowing);
        }
        EXPECT_TRUE(rend::GetWorldMatrix() == Matrix4::Identity());
        EXPECT_TRUE(rend::GetViewProjMatrix() == Matrix4::Identity());
        // Only one frame is run for each case, so whatever remains of the shot is dropped here and
        // the machine starts idle for the next one.
        GetScreenshotMachine().Reset(nullptr);
    }
    first.Assign(keptFirst);
    second.Assign(keptSecond);
}

TEST_F(GameFrameRecordingTest, WithoutPostEffectsTheBackBufferTextureCoversTheScreen) {
    for (const char* post : {"1", "0"}) {
        SCOPED_TRACE(testing::Message() << "g_drawPostEffects " << post);
        CvarScope scope("g_drawPostEffects", post);
        ASSERT_TRUE(m_render->RecordFrame());
        // Read after RecordFrame and before RenderPasses: at this point the read side holds the
        // frame just recorded. The rect pointer below points into that list, so it too is checked
        // before the render task runs.
        const rend::CommandStreamStats stats = rend::GetCommandStreamStats();
        const rend::RenderCommand* rect = nullptr;
        bool postMarker = false;
        for (uint32_t i = 0; i < stats.readCount; ++i) {
            const rend::RenderCommand& c = stats.readCommands[i];
            if (c.opcode == uint32_t(rend::RenderOp::DrawTexturedRect)) rect = &c;
            // A BeginEvent command carries its text as a pointer in p1.
            if (c.opcode == uint32_t(rend::RenderOp::BeginEvent) &&
                std::string(reinterpret_cast<const char*>(c.p1)) == "Applying post effects")
                postMarker = true;
        }
        if (post[0] == '1') {
            EXPECT_TRUE(postMarker);
            // With post effects on, the stream must hold no textured rectangle at all, so the
            // back-buffer texture is not drawn over their result.
            EXPECT_EQ(rect, nullptr);
        } else {
            EXPECT_FALSE(postMarker);
            ASSERT_NE(rect, nullptr);
            EXPECT_EQ(rect->p1, uintptr_t(rend::GetNamedTarget(rend::TARGET_BackBuffer)));
            // p2 and p3 pack two shorts each, here (0, 0) and (640, 480), which together span the
            // whole screen set in BeforeInit.
            EXPECT_EQ(rect->p2, rend::RenderCommand::FromShorts(0, 0));
            EXPECT_EQ(rect->p3, rend::RenderCommand::FromShorts(640, 480));
        }
        m_render->RenderPasses();
        m_render->ClearRenderThread();
    }
}

TEST_F(GameFrameRecordingTest, EarlierDrawingFollowsThePostEffectsUnlessAShotLeavesOverlaysOut) {
    // The plain frame has to come first: the shot armed in the second turn is not reset inside the
    // loop, only in TearDown.
    for (const bool shot : {false, true}) {
        SCOPED_TRACE(shot ? "no-overlay shot" : "plain frame");
        if (shot) {
            // The first argument asks for a shot without overlays; that is what makes the frame
            // keep the earlier drawing in front of its own.
            ASSERT_TRUE(GetScreenshotMachine().MakeScreenshotName(true, "order", 1));
        }
        rend::RecordNop(); // the game update's drawing
        ASSERT_TRUE(m_render->RecordFrame());
        const rend::CommandStreamStats stats = rend::GetCommandStreamStats();
        ASSERT_GT(stats.readCount, 2u);
        // Both indices start at readCount, which no command can have, to mean not found. For post
        // the sentinel also keeps the first marker, so it marks where the frame's own drawing
        // starts.
        uint32_t nop = stats.readCount;
        uint32_t post = stats.readCount;
        for (uint32_t i = 0; i < stats.readCount; ++i) {
            const rend::RenderCommand& c = stats.readCommands[i];
            if (c.opcode == uint32_t(rend::RenderOp::Nop)) nop = i;
            if (c.opcode == uint32_t(rend::RenderOp::BeginEvent) && post == stats.readCount) post = i;
        }
        // Without this check a missing Nop would leave nop at readCount, which is greater than any
        // marker's index, and the plain-frame comparison would pass wrongly.
        ASSERT_LT(nop, stats.readCount);
        if (shot)
            EXPECT_LT(nop, post);
        else
            EXPECT_GT(nop, post);
        m_render->RenderPasses();
        m_render->ClearRenderThread();
    }
}

TEST_F(GameFrameRecordingTest, TheGameShotCopiesAfterThePostEffectsAndBeforeTheUserInterface) {
    ASSERT_TRUE(GetScreenshotMachine().RequestGameShot("order", 64, 32));
    int copyFrames = 0;
    // A request is not yet an active shot, so frame 0 runs regardless and later frames run only
    // while the shot is active. The limit of 10 keeps a shot that never ends from hanging the
    // test.
    for (int frame = 0; frame < 10 && (frame == 0 || GetScreenshotMachine().IsActive()); ++frame) {
        SCOPED_TRACE(testing::Message() << "frame " << frame);
        ASSERT_TRUE(m_render->RecordFrame());
        const rend::CommandStreamStats stats = rend::GetCommandStreamStats();
        // The not-found value is larger than any index. A missing post-effects marker therefore
        // fails post < copy, but a missing interface marker would pass copy < userInterface, which
        // is why userInterface < none is checked as well.
        const uint32_t none = stats.readCount;
        uint32_t post = none, copy = none, userInterface = none;
        for (uint32_t i = 0; i < stats.readCount; ++i) {
            const rend::RenderCommand& c = stats.readCommands[i];
            if (c.opcode == uint32_t(rend::RenderOp::ResolveToTexture)) {
                EXPECT_EQ(copy, none) << "a second copy";
                EXPECT_NE(c.p1, 0u);
                copy = i;
            }
            if (c.opcode != uint32_t(rend::RenderOp::BeginEvent)) continue;
            const std::string text = reinterpret_cast<const char*>(c.p1);
            if (text == "Applying post effects") post = i;
            if (text == "Draw user interface") userInterface = i;
        }
        if (copy != none) {
            ++copyFrames;
            EXPECT_LT(post, copy);
            EXPECT_LT(copy, userInterface);
            EXPECT_LT(userInterface, none);
        }
        m_render->RenderPasses();
        m_render->ClearRenderThread();
    }
    // Tells a shot that finished by itself from a loop that ran into its limit.
    EXPECT_FALSE(GetScreenshotMachine().IsActive());
    // A shot may take several frames, but just one of them may copy the screen.
    EXPECT_EQ(copyFrames, 1);
}

TEST_F(GameFrameRecordingTest, ALostDeviceRecordsNothingAndKeepsTheShotWaiting) {
    ASSERT_TRUE(GetScreenshotMachine().MakeScreenshotName(true, "lost", 1));
    Rec()->SetCooperativeLevel(gfx::kErrDeviceLost);
    // Leaves a command waiting on the write side, so the unchanged count below shows that the
    // refused frame neither added to the stream nor handed it over.
    rend::RecordNop();
    const uint32_t before = rend::GetCommandStreamStats().writeCount;
    EXPECT_FALSE(m_render->RecordFrame());
    EXPECT_EQ(rend::GetCommandStreamStats().writeCount, before);
    // The shot was armed; only the render task moves it on.
    EXPECT_EQ(GetScreenshotMachine().GetMode(), SHOT_PLAIN);
}

// ---------------------------------------------------------------------------

class GameRenderGlTest : public test::GlGameFixture {
protected:
    static void SetUpTestSuite() { StartSuite("/tmp/kyv-game-gl-XXXXXX"); }

    void BeforeInit() override { SetScreen(kRenderShotWidth, kRenderShotHeight); }
    void SetUp() override {
        OpenDevice("frame", kRenderShotWidth, kRenderShotHeight);
        // Leaves the members null when there is no device; TearDown tests m_window and m_held for
        // that reason.
        if (DeviceMissing()) return;
        // A texture of four quadrants: red, green / blue, white (rows top first).
        m_quadrants = rend::CreateDynamicTexture("quadrants", 16, 16, 4, false);
        ASSERT_NE(m_quadrants, nullptr);
        // m_quadrants is the plain pointer the tests draw with; m_held is the reference that keeps
        // the texture alive until TearDown assigns null to it.
        rend::AssignTexture(m_held, m_quadrants);
        uint32_t pixels[16 * 16];
        // Pixels are 0xAARRGGBB. For example x = 12, y = 3 is in the upper half and the right
        // half, which gives 0xFF00FF00, green.
        for (uint32_t y = 0; y < 16; ++y)
            for (uint32_t x = 0; x < 16; ++x)
                pixels[y * 16 + x] =
                    y < 8 ? (x < 8 ? 0xFFFF0000u : 0xFF00FF00u) : (x < 8 ? 0xFF0000FFu : 0xFFFFFFFFu);
        ASSERT_TRUE(rend::BindDeviceToCurrentThread());
        ASSERT_TRUE(rend::Texture::WritePixels(pixels, 16, m_quadrants, 16));
        // The device is bound for the upload only, and is let go again before the test body
        // starts.
        rend::ReleaseDeviceFromCurrentThread();
    }
    void TearDown() override {
        // Device objects go on the thread that holds the device.
        if (m_window) rend::BindDeviceToCurrentThread();
        GetScreenshotMachine().Reset(&GetDeviceShotBackend());
        // Tests may leave their callbacks registered, as the world shot does with its skydome
        // clear; they are all removed here.
        rend::ClearPassCallbacks();
        // Instances, geometries and the texture are let go before the render system shuts down,
        // while the device they belong to still exists.
        for (rend::MaterialInstance* instance : m_instances) rend::ReleaseInstance(instance);
        m_instances.clear();
        for (rend::Geometry* geometry : m_geometries) rend::DestroyGeometry(geometry);
        m_geometries.clear();
        if (m_held) rend::AssignTexture(m_held, nullptr);
        if (m_window) {
            m_render->Shutdown();
            // The render system forgets the window before SDL destroys it, so it is not left with
            // a dangling pointer.
            rend::SetMainWindow(nullptr);
            SDL_DestroyWindow(m_window);
        }
    }

    // Frames as the game runs them: the update's drawing (a grey clear and
    // the quadrant texture over the screen), the recording, the render task;
    // until the shot machine is idle again (at most limit frames).
    void RunShotFrames(int limit = 40) {
        for (int i = 0; i < limit; ++i) {
            // The rectangle covers the whole clear, so grey in a shot would mean that the texture
            // was not drawn.
            rend::Clear(0, 0xFF808080u);
            rend::DrawTexturedRect(m_quadrants, 0, 0, kRenderShotWidth, kRenderShotHeight, 1.0f);
            ASSERT_TRUE(m_render->RecordFrame());
            m_render->RenderPasses();
            m_render->ClearRenderThread();
            // A requested shot may still be waiting to start, when it is not active yet; both
            // conditions are needed to know that nothing is left to do.
            if (!GetScreenshotMachine().IsActive() && !GetScreenshotMachine().HasPendingRequest()) return;
        }
        FAIL() << "the shot did not end";
    }

    // An instance of the bundled one-colour world pattern.
    rend::MaterialInstance* Solid(const rend::Vector4& colour) {
        rend::MaterialPattern* pattern = rend::GetMaterialManager()->FindPattern("misc\\solid");
        EXPECT_NE(pattern, nullptr);
        if (!pattern) return nullptr;
        rend::MaterialInstance* instance =
            rend::CreateMaterialInstance(rend::MaterialPattern::CreateMaterial(pattern));
        EXPECT_NE(instance, nullptr);
        if (!instance) return nullptr;
        rend::AddRefInstance(instance);
        m_instances.push_back(instance);
        rend::MaterialParam::SetFloat4(
            colour, rend::MaterialInstance::FindParam(rend::PARAM_UserParam0_Float4, instance));
        return instance;
    }
    // A quad in clip space (no camera: the matrices are identities).
    rend::Geometry* Quad(float x0, float y0, float x1, float y1, float z) {
        rend::Geometry* g = rend::CreateGeometry(4, 6, rend::kPrimTriangleList, kVertexFormatX);
        EXPECT_NE(g, nullptr);
        if (!g) return nullptr;
        rend::GeometryWriter* w = g->Lock(-1, 0, 0, -1, 0);
        const float corners[4][2] = {{x0, y0}, {x0, y1}, {x1, y1}, {x1, y0}};
        for (const auto& c : corners) w->WriteElement(rend::kSlotPosition, c[0], c[1], z, 1);
        for (uint16_t i : {0, 1, 2, 2, 3, 0}) w->WriteIndex(i);
        g->Unlock();
        m_geometries.push_back(g);
        return g;
    }
    // The same quad given in the clip space of render camera 1, which the
    // render task makes current: its corners carried back into the world.
    rend::Geometry* QuadSeenByRenderCamera(float x0, float y0, float x1, float y1, float z) {
        Matrix4 view, projection;
        GetRenderCamera(0).GetViewMatrix(view);
        GetRenderCamera(0).GetProjectionMatrix(projection);
        // Vectors are rows here, so the view comes first in the product and the inverse leads from
        // clip space straight back to the world.
        const Matrix4 inverse = Matrix4::Multiply(view, projection).Inverse();
        rend::Geometry* g = rend::CreateGeometry(4, 6, rend::kPrimTriangleList, kVertexFormatX);
        EXPECT_NE(g, nullptr);
        if (!g) return nullptr;
        rend::GeometryWriter* w = g->Lock(-1, 0, 0, -1, 0);
        const float corners[4][2] = {{x0, y0}, {x0, y1}, {x1, y1}, {x1, y0}};
        for (const auto& c : corners) {
            // A clip-space point with w = 1. Multiplied by the inverse it gets some other w, and
            // the division by world[3] below turns it into an ordinary position. Drawn through the
            // same camera it lands on the given corner again, so the camera must not move after
            // this call.
            const float clip[4] = {c[0], c[1], z, 1.0f};
            float world[4] = {};
            for (int j = 0; j < 4; ++j)
                for (int i = 0; i < 4; ++i) world[j] += clip[i] * inverse.m[i][j];
            w->WriteElement(rend::kSlotPosition, world[0] / world[3], world[1] / world[3], world[2] / world[3], 1);
        }
        // Two triangles, 0-1-2 and 2-3-0, sharing the diagonal; with the four corners this fills
        // the 4 vertices and 6 indices asked for above.
        for (uint16_t i : {0, 1, 2, 2, 3, 0}) w->WriteIndex(i);
        g->Unlock();
        m_geometries.push_back(g);
        return g;
    }

    // A decoded shot. A failed load leaves it with width 0 and no pixels, and At does not check
    // its range, so tests assert the size before they read a pixel.
    struct Image {
        int width = 0, height = 0;
        std::vector<uint32_t> rgba;
        uint32_t At(int x, int y) const { return rgba[size_t(y) * size_t(width) + size_t(x)]; }
    };
    static Image Load(const std::string& path) {
        Image image;
        int channels = 0;
        // The last argument forces four channels, so the stride of 4 below holds whatever the file
        // stores; channels only receives the file's own count.
        stbi_uc* data = stbi_load(path.c_str(), &image.width, &image.height, &channels, 4);
        if (!data) return image;
        image.rgba.resize(size_t(image.width) * size_t(image.height));
        // Packs each pixel as 0x00RRGGBB and drops alpha, so bytes FF 00 00 with any alpha become
        // 0xFF0000 and compare equal to kRed.
        for (size_t i = 0; i < image.rgba.size(); ++i)
            image.rgba[i] = uint32_t(data[i * 4]) << 16 | uint32_t(data[i * 4 + 1]) << 8 | data[i * 4 + 2];
        stbi_image_free(data);
        return image;
    }
    static std::string ShotPath(const std::string& file) {
        std::string user = GetUserFolder().c_str();
        // The separator is added only when the user folder does not already end in one. With an
        // empty file name the result is the screenshot folder itself, which the LAN test uses.
        if (!user.empty() && user.back() != '/') user += '/';
        return user + "Screenshots/" + file;
    }

    rend::Texture* m_quadrants = nullptr;
    rend::Texture* m_held = nullptr;
    std::vector<rend::MaterialInstance*> m_instances;
    std::vector<rend::Geometry*> m_geometries;
};

// What the scene's callback does before the skydome pass: the scene target
// cleared to blue.
uint8_t ClearSceneToBlue(uint32_t, uint32_t, uint32_t, uint32_t phase, uint32_t, void*) {
    // Acts in phase 1 only, so the clear comes before the pass draws. The colour is kBlue with
    // full alpha.
    if (phase == 1) rend::ClearNow(0xFF0000FFu, 5);
    return 1;
}

// No alpha, to match what Image::At returns.
constexpr uint32_t kRed = 0xFF0000, kGreen = 0x00FF00, kBlue = 0x0000FF, kWhite = 0xFFFFFF;

TEST_F(GameRenderGlTest, AOneTileShotIsTheWholeScreen) {
    ASSERT_TRUE(GetScreenshotMachine().MakeScreenshotName(true, "whole", 1));
    RunShotFrames();
    const Image image = Load(ShotPath("whole.tga"));
    ASSERT_EQ(image.width, int(kRenderShotWidth)) << ShotPath("whole.tga");
    ASSERT_EQ(image.height, int(kRenderShotHeight));
    struct Probe {
        int x, y;
        uint32_t rgb;
    };
    // One probe for each quadrant, far from the seams at x = 160 and y = 128, where texture
    // filtering could blend two colours.
    for (const Probe& p :
         {Probe{10, 10, kRed}, Probe{300, 10, kGreen}, Probe{10, 240, kBlue}, Probe{300, 240, kWhite}}) {
        SCOPED_TRACE(testing::Message() << p.x << "," << p.y);
        EXPECT_EQ(image.At(p.x, p.y), p.rgb);
    }
}

TEST_F(GameRenderGlTest, TheGameShotLeavesTheOverlaysOut) {
    // The shadow-map preview is an overlay in the top-left corner.
    CvarScope preview("g_previewShadowTex", "1");
    CvarScope size("g_previewTexSize", "100");
    CvarScope alpha("g_previewTexTransp", "1");
    // A debug shot keeps the overlays; the game shot copies before them.
    ASSERT_TRUE(GetScreenshotMachine().MakeScreenshotName(false, "overlays", 1));
    RunShotFrames();
    ASSERT_TRUE(GetScreenshotMachine().RequestGameShot("game", kRenderShotWidth, kRenderShotHeight));
    RunShotFrames();
    const Image overlays = Load(ShotPath("overlays.tga"));
    const Image game = Load(ShotPath("game.tga"));
    ASSERT_EQ(overlays.width, int(kRenderShotWidth));
    ASSERT_EQ(game.width, int(kRenderShotWidth));
    ASSERT_EQ(game.height, int(kRenderShotHeight));
    // The control for the next check: it proves that the overlay really was drawn, without which a
    // red pixel in the game shot would say nothing.
    EXPECT_NE(overlays.At(50, 50), kRed);
    EXPECT_EQ(game.At(50, 50), kRed);
    EXPECT_EQ(game.At(300, 240), kWhite);
}

TEST_F(GameRenderGlTest, ANineTileShotWritesNineCentreCuts) {
    ASSERT_TRUE(GetScreenshotMachine().MakeScreenshotName(true, "tiles", 3));
    RunShotFrames();
    // The screen's drawing is 2-D, which the shot's projection leaves alone:
    // each tile is the screen without its 64-pixel margins.
    for (int k = 1; k <= 9; ++k) {
        char file[32];
        std::snprintf(file, sizeof file, "tiles-%02d.tga", k);
        SCOPED_TRACE(file);
        const Image image = Load(ShotPath(file));
        // Margins of 64 on both sides leave 320 - 128 = 192 by 256 - 128 = 128 pixels.
        ASSERT_EQ(image.width, int(kRenderShotWidth) - 128);
        ASSERT_EQ(image.height, int(kRenderShotHeight) - 128);
        EXPECT_EQ(image.At(10, 10), kRed);     // screen (74, 74)
        EXPECT_EQ(image.At(181, 10), kGreen);  // screen (245, 74)
        EXPECT_EQ(image.At(10, 117), kBlue);   // screen (74, 181)
        EXPECT_EQ(image.At(181, 117), kWhite); // screen (245, 181)
    }
    // Three tiles a side make exactly nine numbered files, with neither a tenth nor one under the
    // plain name.
    EXPECT_FALSE(fs::exists(ShotPath("tiles-10.tga")));
    EXPECT_FALSE(fs::exists(ShotPath("tiles.tga")));
}

TEST_F(GameRenderGlTest, EachTileOfAWorldShotShowsItsShareOfTheScene) {
    // A red world quad over the left third of render camera 1's view, on
    // blue; the queue's copy of the scene is shown as it is (no post
    // effects).
    CvarScope post("g_drawPostEffects", "0");
    rend::SetPassCallback(rend::PASS_Skydome, &ClearSceneToBlue, nullptr);
    ASSERT_TRUE(rend::BindDeviceToCurrentThread());
    rend::MaterialInstance* red = Solid({1, 0, 0, 1});
    // Clip space is 2 wide, so a third is 2/3 and the quad runs from -1 to -1/3. That is just the
    // first of three tile columns.
    rend::Geometry* quad = QuadSeenByRenderCamera(-1.0f, -1.0f, -1.0f / 3.0f, 1.0f, 0.5f);
    ASSERT_TRUE(red && quad);
    ASSERT_TRUE(GetScreenshotMachine().MakeScreenshotName(true, "world", 3));
    // RunShotFrames is not used here because its full-screen rectangle would cover the world. The
    // quad is submitted inside the loop so that the frame of every tile has it.
    for (int i = 0; i < 40; ++i) {
        // The scene submits while the frame is recorded, holding the device.
        ASSERT_TRUE(rend::BindDeviceToCurrentThread());
        rend::SubmitObject(0, quad, red, 0, 0, 10.0f, 0, 0, 0, 0);
        ASSERT_TRUE(m_render->RecordFrame());
        m_render->RenderPasses();
        m_render->ClearRenderThread();
        if (!GetScreenshotMachine().IsActive() && !GetScreenshotMachine().HasPendingRequest()) break;
    }
    const int w = int(kRenderShotWidth) - 128;
    const int h = int(kRenderShotHeight) - 128;
    for (int k = 1; k <= 9; ++k) {
        char file[32];
        std::snprintf(file, sizeof file, "world-%02d.tga", k);
        SCOPED_TRACE(file);
        const Image image = Load(ShotPath(file));
        ASSERT_EQ(image.width, w);
        ASSERT_EQ(image.height, h);
        // Tiles of the first column are the quad's share, edge to edge.
        const uint32_t want = (k - 1) % 3 == 0 ? kRed : kBlue;
        // Probes at x = 2, 96, 189 and y = 2, 64, 125. Those near the border catch a tile whose
        // share is shifted or scaled by more than a few pixels.
        for (const int x : {2, w / 2, w - 3})
            for (const int y : {2, h / 2, h - 3}) EXPECT_EQ(image.At(x, y), want) << x << "," << y;
    }
}

TEST_F(GameRenderGlTest, ALanShotWritesNothing) {
    // Counts the folder's entries, 0 if it does not exist yet. Comparing the counts also catches a
    // file written under some other name.
    const size_t before =
        fs::exists(ShotPath(""))
            ? size_t(std::distance(fs::directory_iterator(ShotPath("")), fs::directory_iterator()))
            : 0;
    ASSERT_TRUE(GetScreenshotMachine().MakeScreenshotName(true, "LAN", 1));
    // The shot still has to run to its end; the name LAN only keeps the file from being written.
    RunShotFrames();
    const size_t after =
        fs::exists(ShotPath(""))
            ? size_t(std::distance(fs::directory_iterator(ShotPath("")), fs::directory_iterator()))
            : 0;
    EXPECT_EQ(after, before);
    EXPECT_FALSE(fs::exists(ShotPath("LAN.tga")));
}

TEST_F(GameRenderGlTest, WithoutPostEffectsTheBackBufferTextureIsShown) {
    CvarScope scope("g_drawPostEffects", "0");
    rend::Texture* backBuffer = rend::GetNamedTarget(rend::TARGET_BackBuffer);
    ASSERT_NE(backBuffer, nullptr);
    // A shot without overlays keeps the recorded order: the target is filled
    // (as the scene would) before the frame draws it over the screen.
    ASSERT_TRUE(GetScreenshotMachine().MakeScreenshotName(true, "post", 1));
    for (int i = 0; i < 40; ++i) {
        rend::BeginRenderToTexture(backBuffer);
        // The three colour channels differ (20, C0, 40), so a swapped channel order would show in
        // the probes.
        rend::Clear(0, 0xFF20C040u);
        rend::FinishRenderToTexture();
        ASSERT_TRUE(m_render->RecordFrame());
        m_render->RenderPasses();
        m_render->ClearRenderThread();
        // MakeScreenshotName arms the shot at once, so there is no pending request to wait for
        // here.
        if (!GetScreenshotMachine().IsActive()) break;
    }
    const Image image = Load(ShotPath("post.tga"));
    ASSERT_EQ(image.width, int(kRenderShotWidth));
    EXPECT_EQ(image.At(5, 5), 0x20C040u);
    // Together with (5, 5) this checks opposite corners, so a texture drawn at the wrong size or
    // offset would be noticed.
    EXPECT_EQ(image.At(int(kRenderShotWidth) - 5, int(kRenderShotHeight) - 5), 0x20C040u);
}

// The scene's dynamic cube map for one test: made as the scene makes it, each
// face filled as the scene's cube pass fills it (a slice target copied into
// the face with its mips), and handed back at the end.
class SceneCubemapScope {
public:
    static constexpr uint32_t kEdge = 32;
    // Taking the array by reference makes the compiler insist on one colour for each face. A
    // constructor cannot report failure, so each one shows in m_filled, and the test must check
    // IsFilled before it goes on.
    explicit SceneCubemapScope(const uint32_t (&colours)[rend::kCubeFaceCount]) {
        // Device objects are made with the device bound to this thread.
        if (!rend::BindDeviceToCurrentThread()) return;
        rend::AssignTexture(
            m_cube, rend::CreateDynamicTexture("DynCubemap", kEdge, kEdge, rend::DYNTEX_CubeTarget, true));
        rend::AssignTexture(m_slice, rend::CreateDynamicTexture("CubemapSlice", kEdge, kEdge,
                                                                rend::DYNTEX_TargetA8R8G8B8, false));
        for (uint32_t face = 0; m_cube && m_slice && face < rend::kCubeFaceCount; ++face) {
            if (!rend::RenderToTexStart(m_slice, false, false)) break;
            rend::ClearNow(0xFF000000u | colours[face], 0);
            // Counts only the copies that succeeded. The target is ended either way, so a failed
            // copy does not leave the slice set.
            m_filled += rend::CopyRenderTargetToMips(m_cube->map, face) ? 1 : 0;
            rend::RenderToTexEnd();
        }
        rend::ReleaseDeviceFromCurrentThread();
        GetScene().m_dynamicCubemap = m_cube;
    }
    ~SceneCubemapScope() {
        // The scene's pointer is cleared before the references are dropped, so the scene does not
        // keep a cube map that is gone.
        GetScene().m_dynamicCubemap = nullptr;
        rend::BindDeviceToCurrentThread();
        rend::AssignTexture(m_cube, nullptr);
        rend::AssignTexture(m_slice, nullptr);
        rend::ReleaseDeviceFromCurrentThread();
    }
    // A copy would drop the same two texture references a second time.
    SceneCubemapScope(const SceneCubemapScope&) = delete;
    SceneCubemapScope& operator=(const SceneCubemapScope&) = delete;
    bool IsFilled() const { return m_filled == rend::kCubeFaceCount; }

private:
    rend::Texture* m_cube = nullptr;
    rend::Texture* m_slice = nullptr;
    uint32_t m_filled = 0;
};

uint32_t ReadLe32(const std::string& bytes, size_t offset) {
    uint32_t value = 0;
    // Puts the value together byte by byte, so the host's byte order does not matter. The uint8_t
    // cast stops bytes from 0x80 up being sign-extended. Bytes 44 58 54 35 give 0x35545844. The
    // caller must make sure that offset + 4 is within the string.
    for (size_t i = 0; i < 4; ++i) value |= uint32_t(uint8_t(bytes[offset + i])) << (8 * i);
    return value;
}

// A cube shot writes the scene's cube map as a DDS cube: the cube-map caps
// with all six faces, DXT5 at the map's size with its whole mip chain, the
// faces in the order +X, -X, +Y, -Y, +Z, -Z, each level the face's colour.
TEST_F(GameRenderGlTest, ACubeShotWritesTheScenesCubeMapAsADdsCube) {
    // Six different colours, so a swapped pair of faces fails. Their channels are all 0 or FF,
    // which the 5- and 6-bit colour endpoints of DXT5 hold exactly, so the comparison below can be
    // exact.
    const uint32_t colours[rend::kCubeFaceCount] = {kRed, kGreen, kBlue, 0xFFFF00u, 0x00FFFFu, 0xFF00FFu};
    SceneCubemapScope cubemap(colours);
    ASSERT_TRUE(cubemap.IsFilled());
    ASSERT_TRUE(GetScreenshotMachine().RequestCubeScreenshot("cube"));
    RunShotFrames();

    const std::string bytes = test::ReadFile(ShotPath("cube.dds"));
    // 128 bytes are the DDS magic and header; this also keeps the reads at offsets 84, 108 and 112
    // inside the string.
    ASSERT_GE(bytes.size(), 128u) << ShotPath("cube.dds");
    EXPECT_EQ(bytes.substr(0, 4), "DDS ");
    EXPECT_EQ(ReadLe32(bytes, 84), 0x35545844u) << "fourCC DXT5";
    EXPECT_NE(ReadLe32(bytes, 108) & 0x8u, 0u) << "DDSCAPS_COMPLEX";
    EXPECT_EQ(ReadLe32(bytes, 112), 0x200u | 0xFC00u) << "DDSCAPS2_CUBEMAP and all six faces";

    gfx::ImageData image;
    ASSERT_EQ(gfx::DecodeImageFile(bytes.data(), bytes.size(), &image), gfx::kOk);
    EXPECT_EQ(image.info.resourceType, gfx::ResourceType::CubeTexture);
    EXPECT_EQ(image.info.format, gfx::Format::Dxt5);
    ASSERT_EQ(image.faces, rend::kCubeFaceCount);
    ASSERT_EQ(image.info.width, SceneCubemapScope::kEdge);
    // For an edge of 32 the full chain is 32, 16, 8, 4, 2, 1, so 6 levels, and 36 images over the
    // six faces.
    ASSERT_EQ(image.info.mipLevels, gfx::FullChainLevels(SceneCubemapScope::kEdge, SceneCubemapScope::kEdge));
    const uint32_t levels = image.info.mipLevels;
    ASSERT_EQ(image.levels.size(), size_t(rend::kCubeFaceCount) * levels);
    for (uint32_t face = 0; face < rend::kCubeFaceCount; ++face)
        for (uint32_t level = 0; level < levels; ++level) {
            SCOPED_TRACE(::testing::Message() << "face " << face << " level " << level);
            const uint32_t edge = std::max(1u, SceneCubemapScope::kEdge >> level);
            std::vector<uint8_t> bgra(size_t(edge) * edge * 4);
            // Levels are stored face by face: face 2, level 3 is entry 2 * 6 + 3 = 15.
            ASSERT_TRUE(gfx::ToBgra8(gfx::Format::Dxt5, image.levels[face * levels + level].data(),
                                     gfx::RowPitch(gfx::Format::Dxt5, edge), edge, edge, bgra.data()));
            // Byte offset of the middle pixel, four bytes each in the order B, G, R, A. An edge of
            // 32 gives (16 * 32 + 16) * 4 = 2112, and an edge of 1 gives 0, its only pixel.
            const size_t centre = (size_t(edge / 2) * edge + edge / 2) * 4;
            const uint32_t rgb =
                uint32_t(bgra[centre + 2]) << 16 | uint32_t(bgra[centre + 1]) << 8 | bgra[centre];
            EXPECT_EQ(rgb, colours[face]);
        }
}

} // namespace
} // namespace kyv
