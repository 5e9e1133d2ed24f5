// The scene on the renderer over the recording device: the pass set-up of
// every handled pass (answer, device calls, matrices, pass flags), the
// reflection binding across frames, the zones submitted under
// scene_drawOnlyZone and g_drawStatic, and the resources start-up makes and
// shutdown releases.
#include <gtest/gtest.h>

#include <algorithm>

#include <cstring>

#include <cstdio>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "SceneTestSupport.h"
#include "core/Cvar.h"
#include "core/Timer.h"
#include "scene/Scene.h"
#include "render/Material.h"
#include "render/RenderDevice.h"
#include "render/RenderQueue.h"
#include "render/RenderStates.h"
#include "render/RenderTargets.h"
#include "render/Texture.h"
#include "render/TextureManager.h"
#include "tools/levelgen/LevelGen.h"

namespace kyv::test {
namespace {

using gfx::Call;
using gfx::RecordedCall;

constexpr uint32_t kFalloffBit = 0x40u; // set in a leaf's draw mask by every submission
constexpr uint32_t kMsaaSlot = 10;

std::string Format(const char* format, unsigned a, unsigned b = 0, unsigned c = 0, unsigned d = 0) {
    char text[96];
    std::snprintf(text, sizeof text, format, a, b, c, d);
    return text;
}
std::string Clear(unsigned flags, unsigned colour) {
    return Format("clear %u %08x", flags, colour);
}
std::string Viewport(unsigned x, unsigned y, unsigned w, unsigned h) {
    return Format("viewport %u %u %u %u", x, y, w, h);
}

bool SameMatrix(const Matrix4& a, const Matrix4& b) {
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            if (std::fabs(a.m[r][c] - b.m[r][c]) > 1e-5f) return false;
    return true;
}

class SceneRenderTest : public SceneFileFixture {
protected:
    Scene& S() { return GetScene(); }
    gfx::RecordingDevice* Rec() { return gfx::AsRecording(rend::Globals().device); }

    void SetUp() override {
        SceneFileFixture::SetUp();
        // The shadow maps at a real size (the device starts with 4 x 4
        // placeholders), map 2 at half of map 1's so that every target the
        // passes draw into has a size of its own.
        m_shadows = std::make_unique<CvarOverride>("g_drawShadows", "2");
        m_resolution = std::make_unique<CvarOverride>("r_shadowTexResolution", "256");
        rend::CreateNamedTargets(false, true);
        rend::Texture* map2 = rend::GetNamedTarget(rend::TARGET_ShadowMap2);
        ASSERT_TRUE(rend::Texture::CreateDynamic(map2, "shadowMap2", 128 + 64, 128 + 64,
                                                 rend::DYNTEX_TargetA16B16G16R16, false));
        rend::ApplyViewport(Screen());
    }
    void TearDown() override {
        m_resolution.reset();
        m_shadows.reset();
        SceneFileFixture::TearDown();
    }

    // A view inside r_width x r_height, of a size no target has.
    static gfx::Viewport Screen() {
        const uint32_t w = uint32_t(rend::g_cvarWidth.GetInt()), h = uint32_t(rend::g_cvarHeight.GetInt());
        gfx::Viewport viewport;
        viewport.x = w / 8;
        viewport.y = h / 8;
        viewport.width = w / 2 + 3;
        viewport.height = h / 4 + 3;
        return viewport;
    }

    // The render-target, clear, viewport and copy calls since the last
    // ClearCalls. A target is named by its size, read from the viewport that
    // follows every change of target (the screen: the viewport of Screen()).
    std::vector<std::string> DeviceCalls() {
        uint32_t hazeW = 0, hazeH = 0, cube = 0, unused = 0;
        rend::Texture::GetSize(S().m_heatHazeTarget, &hazeW, &hazeH);
        rend::Texture::GetSize(S().m_cubemapSlice, &cube, &unused);
        const gfx::Viewport screen = Screen();
        struct Target {
            uint32_t w, h;
            const char* name;
        };
        const Target targets[] = {{256, 256, "shadowMap1"}, {192, 192, "shadowMap2"}, {cube, cube, "CubemapSlice"},
                                  {hazeW, hazeH, "HeatHaze"}, {screen.width, screen.height, "screen"}};
        std::vector<std::string> out;
        bool targetPending = false;
        for (const RecordedCall& c : Rec()->Calls()) {
            switch (c.call) {
            case Call::SetRenderTarget:
                targetPending = true;
                break;
            case Call::Clear:
                out.push_back(Clear(unsigned(c.b), unsigned(c.c)));
                break;
            case Call::SetViewport:
                if (targetPending) {
                    std::string name = "unknown";
                    for (const Target& t : targets)
                        if (t.w == c.c && t.h == c.d) name = t.name;
                    out.push_back("target " + name);
                    targetPending = false;
                } else {
                    out.push_back(Viewport(unsigned(c.a), unsigned(c.b), unsigned(c.c), unsigned(c.d)));
                }
                break;
            case Call::StretchRect:
                if (out.empty() || out.back() != "copy") out.push_back("copy");
                break;
            default:
                break;
            }
        }
        return out;
    }

    std::unique_ptr<CvarOverride> m_shadows, m_resolution;

    // Every node of every zone seen by view set 0 (copy 0) this frame, with
    // the leaves' draw masks cleared.
    void MarkAllZonesSeen() {
        ++S().m_visFrame;
        for (ZoneEntry& entry : S().m_zones)
            for (SceneNode& node : entry.m_zone->m_nodes) {
                S().Mark(node.m_viewMask, node.m_viewFrame, 1u);
                node.m_drawMask = 0;
            }
    }
    // The zone indices whose leaves were submitted.
    std::vector<uint32_t> SubmittedZones() {
        std::vector<uint32_t> out;
        for (const ZoneEntry& entry : S().m_zones) {
            bool submitted = false;
            for (const SceneNode& node : entry.m_zone->m_nodes)
                submitted = submitted || (node.IsLeaf() && (node.m_drawMask & kFalloffBit) != 0);
            if (submitted) out.push_back(entry.m_index);
        }
        return out;
    }

    // The texture the reflection name shows now.
    const rend::TexMap* ReflectionMap() {
        rend::Texture* handle = nullptr;
        rend::AssignTexture(handle, rend::LoadTexture("textures/default_reflection", 0));
        const rend::TexMap* map = handle ? handle->map : nullptr;
        rend::AssignTexture(handle, nullptr);
        return map;
    }
    void RequestCubemapThisFrame() { S().m_cubemapFrame = int64_t(GetFrameCounter()); }
};

// Start-up makes the targets at their sizes and takes the eight passes;
// shutdown lets all of it go.
TEST_F(SceneRenderTest, StartUpMakesTheTargetsAndShutdownReleasesThem) {
    Scene& scene = S();
    ASSERT_NE(scene.m_heatHazeTarget, nullptr);
    ASSERT_NE(scene.m_cubemapSlice, nullptr);
    ASSERT_NE(scene.m_dynamicCubemap, nullptr);
    uint32_t w = 0, h = 0;
    rend::Texture::GetSize(scene.m_heatHazeTarget, &w, &h);
    EXPECT_EQ(w, uint32_t(rend::g_cvarWidth.GetInt() / 2));
    EXPECT_EQ(h, uint32_t(rend::g_cvarHeight.GetInt() / 2));
    EXPECT_EQ(scene.m_heatHazeTarget->AddressU(), 1u);
    const uint32_t cube = uint32_t(FindCvar("g_cubemapResolution")->GetInt());
    rend::Texture::GetSize(scene.m_cubemapSlice, &w, &h);
    EXPECT_EQ(w, cube);
    EXPECT_TRUE(rend::IsCubeKind(scene.m_dynamicCubemap->map->kind));
    EXPECT_GT(rend::Texture::GetLevelCount(scene.m_dynamicCubemap), 1u);
    // This data folder has no overlay or blur pattern: they stay empty.
    EXPECT_EQ(scene.m_overlay, nullptr);
    EXPECT_EQ(scene.m_shadowBlur[0], nullptr);

    scene.Shutdown();
    EXPECT_EQ(scene.m_heatHazeTarget, nullptr);
    EXPECT_EQ(scene.m_cubemapSlice, nullptr);
    EXPECT_EQ(scene.m_dynamicCubemap, nullptr);
    EXPECT_FALSE(scene.m_passHandlerSet);
    for (uint32_t i = 0; i < rend::GetTextureCount(); ++i) {
        const rend::Texture* t = rend::GetTextureAt(i);
        if (!t || t->refs.load() <= 0 || !t->map) continue;
        const std::string name = t->map->name.c_str();
        for (const char* made : {"dyntexture_HeatHaze", "dyntexture_CubemapSlice", "dyntexture_DynCubemap"})
            EXPECT_NE(name, made);
    }
    scene.InitRender();
    EXPECT_TRUE(scene.m_passHandlerSet);
}

// The renderer calls the handler around the scene's passes and skips a pass
// the handler refuses: the shadow pass with nothing queued is skipped and
// the image-processing pass clears the map it would have drawn.
TEST_F(SceneRenderTest, TheRendererCallsTheHandlerAndASkippedShadowPassLeavesTheMapCleared) {
    CvarOverride shadows("g_drawShadows", "2");
    S().m_renderViewData.shadowActive[0] = 1;
    S().m_shadowPassActive = true; // left over from an earlier frame
    Rec()->ClearCalls();
    rend::DrawRenderQueue(0);
    EXPECT_FALSE(S().m_shadowPassActive);
    const std::vector<std::string> calls = DeviceCalls();
    // The first target the frame draws into is shadow map 1, cleared to 0.
    ASSERT_GE(calls.size(), 2u);
    EXPECT_EQ(calls[0], "target shadowMap1");
    EXPECT_EQ(calls[1], Clear(gfx::kClearTarget, 0));
}

// Every pass, begin and end, under its conditions: the answer, the device
// calls, the matrices and the pass flags.
TEST_F(SceneRenderTest, SetupPassAnswersAndPreparesTheDevicePerPassAndCondition) {
    Scene& scene = S();
    const uint32_t size = uint32_t(rend::g_cvarShadowTexResolution.GetInt());
    ASSERT_GT(size, 2u);
    uint32_t hazeW = 0, hazeH = 0;
    rend::Texture::GetSize(scene.m_heatHazeTarget, &hazeW, &hazeH);
    const Vec3 eye{10, 20, 30};
    CvarOverride back("g_backColor", "1 2 3 4");
    const uint32_t backColour = FindCvar("g_backColor")->m_value.color;
    const uint32_t fog = FindCvar("g_fogColor") ? FindCvar("g_fogColor")->m_value.color : 0x10101010u;
    const uint32_t halfFog = (((fog >> 24) + 1) >> 1) << 24 | (((fog >> 16 & 0xFF) + 1) >> 1) << 16 |
                             (((fog >> 8 & 0xFF) + 1) >> 1) << 8 | (((fog & 0xFF) + 1) >> 1);
    Camera face;
    face.m_position = Vec3{1, 2, 3};
    face.m_target = Vec3{1, 2, 10};
    Matrix4 faceView, faceProjection;
    face.GetViewMatrix(faceView);
    face.GetProjectionMatrix(faceProjection);

    struct Step {
        uint32_t pass, sub, view, count;
        bool begin;
    };
    struct Case {
        const char* name;
        std::vector<std::pair<const char*, const char*>> cvars;
        bool shadowActive;       // in the render copy, both view sets
        bool shadowPass, skyPass; // pass flags before the steps
        std::vector<Step> before; // run first, their calls not checked
        Step step;
        bool answer;
        std::vector<std::string> calls;
        bool shadowPassAfter, skyPassAfter;
        const Matrix4* world; // the world matrix on top afterwards; null: the base one
        const Matrix4* viewProj = nullptr; // the same for the view-projection matrix
    };
    // View set 1 has an eye of its own: the drawn case reads view set 1's.
    const Vec3 eye1{-5, 6, 7};
    const Matrix4 shadowWorld = Matrix4::FromTranslation(Vec3{-eye1.x, -eye1.y, -eye1.z});
    const Matrix4 shadowViewProj = Matrix4::FromTranslation(eye1); // times the identity shadow matrix
    const std::string shadowViewport = Viewport(1, 1, size - 2, size - 2);
    const unsigned targetDepth = gfx::kClearTarget | gfx::kClearZBuffer;
    const gfx::Viewport screen = Screen();
    // The screen's viewport scaled from r_width x r_height to the target.
    const uint32_t rw = uint32_t(rend::g_cvarWidth.GetInt()), rh = uint32_t(rend::g_cvarHeight.GetInt());
    const std::string hazeViewport = Viewport(screen.x * hazeW / rw, screen.y * hazeH / rh,
                                              screen.width * hazeW / rw, screen.height * hazeH / rh);

    const std::vector<Case> cases = {
        {"shadow: drawn",
         {{"g_drawShadows", "2"}}, true, false, false, {}, {0, 0, 1, 3, true}, true,
         {"target shadowMap1", Clear(targetDepth, 0), shadowViewport},
         true, false, &shadowWorld, &shadowViewProj},
        {"shadow: inactive in the view data",
         {{"g_drawShadows", "2"}}, false, true, false, {}, {0, 0, 0, 3, true}, false, {}, false, false, nullptr},
        {"shadow: nothing queued", {{"g_drawShadows", "2"}}, true, true, false, {}, {0, 0, 0, 0, true}, false, {},
         false, false, nullptr},
        {"shadow: g_drawShadows off", {{"g_drawShadows", "0"}}, true, true, false, {}, {0, 0, 0, 3, true}, false,
         {}, false, false, nullptr},
        {"shadow: end",
         {{"g_drawShadows", "2"}}, true, false, false, {{0, 0, 0, 3, true}}, {0, 0, 0, 3, false}, true,
         {"target screen"}, true, false, nullptr},
        {"cube face: drawn",
         {{"g_drawCubemap", "1"}}, false, false, false, {}, {1, 2, 0, 1, true}, true,
         {"target CubemapSlice", Clear(targetDepth, 0)}, false, false, &faceView, &faceProjection},
        {"cube face: g_drawCubemap off", {{"g_drawCubemap", "0"}}, false, false, false, {}, {1, 2, 0, 1, true},
         false, {}, false, false, nullptr},
        {"cube face: nothing queued", {{"g_drawCubemap", "1"}}, false, false, false, {}, {1, 2, 0, 0, true}, false,
         {}, false, false, nullptr},
        {"cube face: end copies the face",
         {{"g_drawCubemap", "1"}}, false, false, false, {{1, 2, 0, 1, true}}, {1, 2, 0, 1, false}, true,
         {"copy", "target screen"}, false, false, nullptr},
        {"image processing: no shadow pass clears map 1",
         {{"g_drawShadows", "2"}}, false, false, false, {}, {2, 0, 0, 0, true}, false,
         {"target shadowMap1", Clear(gfx::kClearTarget, 0), "target screen"},
         false, false, nullptr},
        {"image processing: no shadow pass, shadows off", {{"g_drawShadows", "0"}}, false, false, false, {},
         {2, 0, 0, 0, true}, false, {}, false, false, nullptr},
        {"image processing: blur",
         {{"g_drawShadows", "2"}}, true, true, false, {}, {2, 0, 0, 0, true}, true,
         {"target shadowMap2", "target screen", "target shadowMap1",
          shadowViewport, "target screen"},
         true, false, nullptr},
        {"sky: drawn", {{"r_showOverdraw", "0"}}, false, false, false, {}, {3, 0, 0, 2, true}, true,
         {Clear(targetDepth, halfFog)}, false, true, nullptr},
        {"sky: nothing queued", {{"r_showOverdraw", "0"}}, false, false, true, {}, {3, 0, 0, 0, true}, false, {},
         false, false, nullptr},
        {"sky: overdraw shown", {{"r_showOverdraw", "1"}}, false, false, true, {}, {3, 0, 0, 2, true}, false, {},
         false, false, nullptr},
        {"sky: end with the depth texture copies the view", {{"g_drawDepthTex", "1"}}, false, false, true, {},
         {3, 0, 0, 2, false}, true, {"copy"}, false, true, nullptr},
        {"sky: end without the depth texture", {{"g_drawDepthTex", "0"}}, false, false, true, {},
         {3, 0, 0, 2, false}, true, {}, false, true, nullptr},
        {"depth: depth texture", {{"g_drawDepthTex", "1"}}, false, false, true, {}, {4, 0, 0, 0, true}, true,
         {Clear(targetDepth, 0xFFFFFFFFu)}, false, true, nullptr},
        {"depth: after the sky", {{"g_drawDepthTex", "0"}}, false, false, true, {}, {4, 0, 0, 0, true}, true,
         {Clear(gfx::kClearZBuffer, 0)}, false, true, nullptr},
        {"depth: no sky, the opacity pass clears the colour", {{"g_drawDepthTex", "0"}}, false, false, false, {},
         {4, 0, 0, 0, true}, true, {Clear(gfx::kClearZBuffer, 0)}, false, false, nullptr},
        {"opacity: no sky clears to the opaque back colour", {}, false, false, false, {}, {5, 0, 0, 0, true}, true,
         {Clear(gfx::kClearTarget, backColour | 0xFF000000u)}, false, false, nullptr},
        {"opacity: after the sky without the depth texture", {{"g_drawDepthTex", "0"}}, false, false, true, {},
         {5, 0, 0, 0, true}, true, {}, false, true, nullptr},
        {"occlusion: nothing queued", {}, false, false, false, {}, {6, 0, 0, 0, true}, false, {}, false, false,
         nullptr},
        {"heat haze: drawn", {{"pe_heatHaze", "1"}, {"r_splitScreenMode", "0"}}, false, false, false, {},
         {12, 0, 0, 2, true}, true,
         {"target HeatHaze", hazeViewport, Clear(gfx::kClearTarget, 0xFF7F7F7Fu)},
         false, false, nullptr},
        {"heat haze: nothing queued", {{"pe_heatHaze", "1"}, {"r_splitScreenMode", "0"}}, false, false, false, {},
         {12, 0, 0, 0, true}, false, {}, false, false, nullptr},
        {"heat haze: off", {{"pe_heatHaze", "0"}, {"r_splitScreenMode", "0"}}, false, false, false, {},
         {12, 0, 0, 2, true}, false, {}, false, false, nullptr},
        {"heat haze: split screen runs with nothing queued", {{"pe_heatHaze", "1"}, {"r_splitScreenMode", "1"}},
         false, false, false, {}, {12, 0, 1, 0, true}, true,
         {"target HeatHaze", hazeViewport, Clear(gfx::kClearTarget, 0xFF7F7F7Fu)},
         false, false, nullptr},
        {"heat haze: split screen off", {{"pe_heatHaze", "0"}, {"r_splitScreenMode", "1"}}, false, false, false, {},
         {12, 0, 1, 2, true}, false, {}, false, false, nullptr},
        {"heat haze: end", {{"pe_heatHaze", "1"}, {"r_splitScreenMode", "0"}}, false, false, false,
         {{12, 0, 0, 2, true}}, {12, 0, 0, 2, false}, true, {"target screen"}, false, false,
         nullptr},
    };

    const Matrix4 base = Matrix4::FromTranslation(Vec3{7, 7, 7});
    const Matrix4 baseViewProj = Matrix4::FromTranslation(Vec3{3, 2, 1});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::unique_ptr<CvarOverride>> overrides;
        for (const auto& [name, value] : c.cvars) overrides.push_back(std::make_unique<CvarOverride>(name, value));
        SceneViewData& data = scene.m_renderViewData;
        for (uint32_t v = 0; v < 2; ++v) {
            data.shadowActive[v] = c.shadowActive ? 1 : 0;
            data.shadowEye[v] = v == 0 ? eye : eye1;
            data.shadowMatrix[v] = Matrix4::Identity();
            data.shadowTexMatrix[v] = Matrix4::Identity();
            data.shadowStep[v][0] = 0.25f;
            data.shadowStep[v][1] = 0.5f;
        }
        data.cubeFaceCameras[2].Assign(face);
        data.cubeFacesDue = 1u << 2;
        scene.m_shadowPassActive = c.shadowPass;
        scene.m_skyPassActive = c.skyPass;
        rend::ResetImmediateMatrixStacks();
        rend::PushWorldMatrixNow(base);
        rend::PushViewProjMatrixNow(baseViewProj);
        rend::ApplyViewport(screen);
        for (const Step& s : c.before) scene.SetupPass(s.pass, s.count, s.sub, s.view, s.begin);
        Rec()->ClearCalls();

        const Step& s = c.step;
        EXPECT_EQ(scene.SetupPass(s.pass, s.count, s.sub, s.view, s.begin), c.answer);
        EXPECT_EQ(DeviceCalls(), c.calls);
        EXPECT_EQ(scene.m_shadowPassActive, c.shadowPassAfter);
        EXPECT_EQ(scene.m_skyPassActive, c.skyPassAfter);
        EXPECT_TRUE(SameMatrix(rend::GetWorldMatrix(), c.world ? *c.world : base));
        EXPECT_TRUE(SameMatrix(rend::GetViewProjMatrix(), c.viewProj ? *c.viewProj : baseViewProj));

        // Leave nothing open for the next case.
        if (rend::GetRenderToTexState().active) rend::RenderToTexEnd();
    }
    rend::ResetImmediateMatrixStacks();
}

// Without a sky the depth pass clears the colour only when the queue copies
// it after the pass (to white, the far depth of the depth texture); otherwise
// the opacity pass clears the colour before anything reads it, and the depth
// pass clears the depth alone.
TEST_F(SceneRenderTest, TheDepthPassClearsTheColourOnlyWhenTheDepthCopyReadsIt) {
    const struct {
        const char* name;
        const char* depthTexture;
        rend::ScreenCopyRule rule;
        unsigned depthPassFlags;
        uint32_t depthPassColour;
    } cases[] = {
        {"the copy is made", "1", rend::ScreenCopyRule::Always, gfx::kClearTarget | gfx::kClearZBuffer, 0xFFFFFFFFu},
        {"no copy", "1", rend::ScreenCopyRule::Never, gfx::kClearZBuffer, 0xFFFFFFFFu},
        {"no depth texture", "0", rend::ScreenCopyRule::AsRead, gfx::kClearZBuffer, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CvarOverride depthTex("g_drawDepthTex", c.depthTexture);
        S().m_skyPassActive = false;
        rend::SetScreenCopyRule(c.rule);
        Rec()->ClearCalls();
        rend::DrawRenderQueue(0); // nothing queued: no sky, the depth and opacity set-ups run
        const std::vector<std::string> calls = DeviceCalls();
        const auto depthClear = std::find(calls.begin(), calls.end(), Clear(c.depthPassFlags, c.depthPassColour));
        EXPECT_NE(depthClear, calls.end()) << ::testing::PrintToString(calls);
        // The opacity pass's clear follows it and fills the colour.
        const unsigned opaqueBack = FindCvar("g_backColor")->m_value.color | 0xFF000000u;
        EXPECT_NE(std::find(depthClear, calls.end(), Clear(gfx::kClearTarget, opaqueBack)), calls.end())
            << ::testing::PrintToString(calls);
    }
    rend::SetScreenCopyRule(rend::ScreenCopyRule::AsRead);
}

// The blur turns the maps' filter off while it reads them and back on at the
// end; occlusion turns multisampling off for its pass only.
TEST_F(SceneRenderTest, BlurFilterAndOcclusionMultisamplingAreRestoredAtTheEnd) {
    CvarOverride shadows("g_drawShadows", "2");
    Scene& scene = S();
    rend::Texture* map1 = rend::GetNamedTarget(rend::TARGET_ShadowMap1);
    rend::Texture* map2 = rend::GetNamedTarget(rend::TARGET_ShadowMap2);
    scene.m_shadowPassActive = true;
    ASSERT_TRUE(scene.SetupPass(rend::PASS_ImageProcessing, 0, 0, 0, true));
    EXPECT_EQ(map1->Filter(), 0u);
    EXPECT_EQ(map2->Filter(), 0u);
    EXPECT_TRUE(scene.SetupPass(rend::PASS_ImageProcessing, 0, 0, 0, false));
    EXPECT_EQ(map1->Filter(), 4u);
    EXPECT_EQ(map2->Filter(), 4u);

    rend::SetRenderStateSlotNow(kMsaaSlot, 1);
    ASSERT_TRUE(scene.SetupPass(rend::PASS_Occlusion, 3, 0, 0, true));
    EXPECT_EQ(rend::GetRenderStateSlot(kMsaaSlot), 0u);
    EXPECT_TRUE(scene.SetupPass(rend::PASS_Occlusion, 3, 0, 0, false));
    EXPECT_EQ(rend::GetRenderStateSlot(kMsaaSlot), 1u);
}

// A pass whose target cannot be taken (another render-to-texture is open)
// is skipped: nothing drawn over the current target, no matrix left pushed,
// the shadow pass marked inactive, pe_heatHazeInt 0.
TEST_F(SceneRenderTest, PassesWhoseTargetCannotBeTakenAreSkipped) {
    CvarOverride shadows("g_drawShadows", "2");
    CvarOverride cubemap("g_drawCubemap", "1");
    CvarOverride haze("pe_heatHaze", "1");
    Scene& scene = S();
    scene.m_renderViewData.shadowActive[0] = 1;
    const Matrix4 world = rend::GetWorldMatrix();
    const Matrix4 viewProj = rend::GetViewProjMatrix();
    ASSERT_TRUE(rend::RenderToTexStart(scene.m_cubemapSlice, false, false));
    struct Case {
        const char* name;
        uint32_t pass;
    };
    const Case cases[] = {{"shadow", rend::PASS_Shadow}, {"cube face", rend::PASS_Cubemap},
                          {"heat haze", rend::PASS_HeatHaze}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        scene.m_shadowPassActive = true;
        EXPECT_FALSE(scene.SetupPass(c.pass, 3, 0, 0, true));
        EXPECT_EQ(std::memcmp(&rend::GetWorldMatrix(), &world, sizeof world), 0);
        EXPECT_EQ(std::memcmp(&rend::GetViewProjMatrix(), &viewProj, sizeof viewProj), 0);
        if (c.pass == rend::PASS_Shadow) {
            EXPECT_FALSE(scene.m_shadowPassActive);
        }
    }
    EXPECT_EQ(FindCvar("pe_heatHazeInt")->GetInt(), 0);
    rend::RenderToTexEnd();
}

// A face the cube map does not draw this frame keeps what it shows: its
// sub-pass is skipped even with something queued (the sky submits to every
// face), and nothing is drawn over the current target.
TEST_F(SceneRenderTest, CubeFacesNotDueThisFrameAreSkipped) {
    CvarOverride cubemap("g_drawCubemap", "1");
    Scene& scene = S();
    scene.m_renderViewData.cubeFacesDue = 1u << 3;
    for (uint32_t face = 0; face < 6; ++face) {
        SCOPED_TRACE(face);
        Rec()->ClearCalls();
        const bool drawn = scene.SetupPass(rend::PASS_Cubemap, 2, face, 0, true);
        EXPECT_EQ(drawn, face == 3);
        EXPECT_EQ(DeviceCalls().empty(), face != 3);
        if (drawn) scene.SetupPass(rend::PASS_Cubemap, 2, face, 0, false);
    }
}

// pe_heatHazeInt tells every frame whether the heat-haze pass ran.
TEST_F(SceneRenderTest, HeatHazeIntFollowsWhetherThePassRan) {
    Scene& scene = S();
    Cvar* ran = FindCvar("pe_heatHazeInt");
    ASSERT_NE(ran, nullptr);
    CvarOverride split("r_splitScreenMode", "0");
    CvarOverride haze("pe_heatHaze", "1");
    struct Case {
        const char* name;
        const char* split;
        const char* haze;
        uint32_t count;
        int32_t expected;
    };
    const Case cases[] = {
        {"queued", "0", "1", 2, 1},       {"nothing queued", "0", "1", 0, 0}, {"off", "0", "0", 2, 0},
        {"split, nothing queued", "1", "1", 0, 1}, {"split, off", "1", "0", 2, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FindCvar("r_splitScreenMode")->SetFromString(c.split);
        FindCvar("pe_heatHaze")->SetFromString(c.haze);
        ran->SetInt(c.expected ? 0 : 1);
        EXPECT_EQ(scene.SetupPass(rend::PASS_HeatHaze, c.count, 0, 0, true), c.expected != 0);
        EXPECT_EQ(ran->GetInt(), c.expected);
        scene.SetupPass(rend::PASS_HeatHaze, c.count, 0, 0, false);
    }
    // Without its target the pass never runs, split screen or not.
    rend::Texture* target = scene.m_heatHazeTarget;
    scene.m_heatHazeTarget = nullptr;
    for (const char* mode : {"0", "1"}) {
        SCOPED_TRACE(mode);
        FindCvar("r_splitScreenMode")->SetFromString(mode);
        FindCvar("pe_heatHaze")->SetFromString("1");
        EXPECT_FALSE(scene.SetupPass(rend::PASS_HeatHaze, 2, 0, 0, true));
        EXPECT_EQ(ran->GetInt(), 0);
    }
    scene.m_heatHazeTarget = target;
}

// A cube map requested every frame: the reflection name shows the dynamic
// cube map, switches to the static one once when g_drawCubemap goes off, and
// stays as it is in frames without a request.
TEST_F(SceneRenderTest, ReflectionBindingSwitchesOnceAndOnlyWithARequest) {
    Scene& scene = S();
    CvarOverride cubemap("g_drawCubemap", "1");
    RequestCubemapThisFrame();
    scene.Render();
    ASSERT_NE(scene.m_dynamicCubemap, nullptr);
    EXPECT_EQ(ReflectionMap(), scene.m_dynamicCubemap->map);

    FindCvar("g_drawCubemap")->SetInt(0);
    // No request: no change.
    scene.m_cubemapFrame = int64_t(GetFrameCounter()) - 1;
    scene.Render();
    EXPECT_EQ(ReflectionMap(), scene.m_dynamicCubemap->map);
    EXPECT_TRUE(scene.m_reflectionDynamic);

    RequestCubemapThisFrame();
    scene.Render();
    ASSERT_NE(scene.m_staticReflection, nullptr); // the renderer's fallback when the file is missing
    EXPECT_EQ(ReflectionMap(), scene.m_staticReflection->map);
    EXPECT_FALSE(scene.m_reflectionDynamic);

    // Once: a later frame with a request does not bind again.
    rend::Texture* other = nullptr;
    rend::AssignTexture(other, rend::CreateDynamicTexture("other", 32, 32, rend::DYNTEX_TargetA8R8G8B8, false));
    ASSERT_NE(other, nullptr);
    rend::RedirectTexture("textures/default_reflection", other);
    RequestCubemapThisFrame();
    scene.Render();
    EXPECT_EQ(ReflectionMap(), other->map);

    // Back on: the dynamic one again, once more.
    FindCvar("g_drawCubemap")->SetInt(1);
    scene.Render();
    EXPECT_EQ(ReflectionMap(), scene.m_dynamicCubemap->map);
    rend::RedirectTexture("textures/default_reflection", nullptr);
    scene.m_reflectionBound = false;
    rend::AssignTexture(other, nullptr);
}

// scene_drawOnlyZone picks the zones submitted; g_drawStatic off submits
// none and no projectors, but the frame's projectors are still forgotten.
TEST_F(SceneRenderTest, DrawOnlyZoneAndDrawStaticChooseTheZonesSubmitted) {
    Scene& scene = S();
    ASSERT_TRUE(LoadInMemory(levelgen::MakeGridLevel(8, 1, 100.0f)));
    ASSERT_EQ(scene.m_zones.size(), 8u);
    const std::vector<uint32_t> all = {0, 1, 2, 3, 4, 5, 6, 7};
    struct Case {
        const char* only;
        const char* drawStatic;
        std::vector<uint32_t> zones;
    };
    const std::vector<Case> cases = {
        {"3 7", "1", {3, 7}},
        {"-", "1", all},
        {"-3 7", "1", all},
        {"2000", "1", {}},
        {"-1", "1", all},
        {"5 2000 -1 5", "1", {5}},
        {"\"4\" 1", "1", {1, 4}},
        {"", "1", {}},
        {"\"\" 6", "1", {0, 6}}, // an empty token is zone 0
        {"-", "0", {}},
        {"3 7", "0", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("'") + c.only + "' g_drawStatic " + c.drawStatic);
        CvarOverride only("scene_drawOnlyZone", c.only);
        CvarOverride drawStatic("g_drawStatic", c.drawStatic);
        MarkAllZonesSeen();
        scene.AddProjector(nullptr, Matrix4::Identity(), Vec3{50, 10, 50}, 1.0f, 1.0f, 0.1f, 10.0f, 0xFFFFFFFFu);
        scene.m_prjTotal = 99;
        scene.Render();
        EXPECT_EQ(SubmittedZones(), c.zones);
        // Applied (the figure counts this frame's one) only with the static world.
        EXPECT_EQ(scene.m_prjTotal, c.drawStatic[0] == '1' ? 1u : 99u);
        EXPECT_TRUE(scene.m_projectors.empty());
    }
}

} // namespace
} // namespace kyv::test
