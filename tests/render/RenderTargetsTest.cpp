// Named render targets and render-to-texture over the recording device: the
// placeholders, split-screen sizes, shadow-map kinds and their fall-back, the
// depth-surface classes, the refused second start, and resets.
#include <algorithm>
#include <string>
#include <vector>

#include "RenderTestSupport.h"
#include "render/RenderStates.h"
#include "render/RenderTargets.h"
#include "render/Texture.h"
#include "render/TextureManager.h"

namespace kyv::rend::test {
namespace {

// Starts each test with default cvars and a 1024 x 768 recording device, the size the expected
// target sizes derive from. Globals().ready stays false until a test sets it, so cvar changes do
// not recreate targets on their own.
class RenderTargetsTest : public RenderFixture {
protected:
    void SetUp() override {
        // The cvars decide what the targets look like, so they go back to their defaults before
        // the device is created.
        RestoreTargetCvars();
        RenderFixture::SetUp();
        ASSERT_TRUE(CreateDevice(1024, 768, false));
        // Lets the spy see the split-screen notice, which the callback test looks for.
        GetKernel()->Subscribe(m_spyIndex, kNoticeSplitScreenChanged);
    }
    void TearDown() override {
        RenderFixture::TearDown();
        // Done again after the test, so that changed cvars do not reach tests outside this
        // fixture.
        RestoreTargetCvars();
    }
    static void RestoreTargetCvars() {
        Globals().ready = false; // defaults go back without recreating anything
        for (Cvar* c : {&g_cvarDrawDepthTex, &g_cvarDrawShadows, &g_cvarShadowTexResolution, &g_cvarSplitScreenMode,
                        &g_cvarDebugShading})
            c->SetFromString(c->GetDefault());
    }
    static TexMap* Map(uint32_t target) {
        Texture* t = GetNamedTarget(target);
        return t ? t->map : nullptr;
    }

    // A 2-D colour target of its own, held by the test.
    Texture* Target(uint32_t w, uint32_t h) {
        // The handle starts as null and AssignTexture fills it. It is kept in m_held, and TearDown
        // does not empty that list, so a test using Target calls ReleaseHeld at its end.
        Texture* held = nullptr;
        AssignTexture(held, CreateDynamicTexture("rtt", w, h, DYNTEX_TargetA8R8G8B8, false));
        m_held.push_back(held);
        return held;
    }
    void ReleaseHeld() {
        for (Texture*& t : m_held)
            AssignTexture(t, nullptr);
        m_held.clear();
    }
    std::vector<Texture*> m_held;
};

// Right after device creation each named target is a small placeholder that already has its final
// format, filter and clamped addressing, so it can be bound before the real size is known.
TEST_F(RenderTargetsTest, DeviceCreationMakesFourPlaceholdersWithTheirSamplerCodes) {
    struct Case {
        uint32_t target;
        const char* name;
        FormatIndex format;
        uint32_t filter;
    };
    const Case cases[] = {
        {TARGET_Depth, "dyntexture_depth", FMT_RT_KIND8, TFILTER_Point},
        {TARGET_BackBuffer, "dyntexture_backbuffer", FMT_RT_KIND0_7, TFILTER_Linear},
        {TARGET_ShadowMap1, "dyntexture_shadowmap1", FMT_RT_KIND3, TFILTER_Anisotropic},
        {TARGET_ShadowMap2, "dyntexture_shadowmap2", FMT_RT_KIND3, TFILTER_Anisotropic},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Texture* t = GetNamedTarget(c.target);
        ASSERT_NE(t, nullptr);
        ASSERT_NE(t->map, nullptr);
        EXPECT_EQ(t->map->GetWidth(), kPlaceholderSize);
        EXPECT_EQ(t->map->GetHeight(), kPlaceholderSize);
        EXPECT_EQ(t->map->desc.format, Globals().formats[c.format]);
        EXPECT_TRUE(IsTargetKind(t->map->kind));
        EXPECT_EQ(t->Filter(), c.filter);
        EXPECT_EQ(t->AddressU(), TADDR_Clamp);
        EXPECT_EQ(t->AddressV(), TADDR_Clamp);
        // Both names are normalised, so only their normal forms have to agree.
        EXPECT_EQ(NormalizeTextureName(t->map->name.c_str()), NormalizeTextureName(c.name));
    }
    // TARGET_Count is one past the last target and gives null instead of reading beyond the table.
    EXPECT_EQ(GetNamedTarget(TARGET_Count), nullptr);
    // The back buffer answers to its texture name.
    Texture* byName = LoadTexture("textures/backbuffer", 0);
    ASSERT_NE(byName, nullptr);
    EXPECT_EQ(byName->map, Map(TARGET_BackBuffer));
    // The first flag remakes the screen targets, the second the shadow maps. The back buffer grows
    // from the placeholder to 1024 wide inside the same map, so a handle loaded by name earlier
    // sees the new size.
    CreateNamedTargets(true, true);
    EXPECT_EQ(byName->map, Map(TARGET_BackBuffer)) << "recreation keeps the map";
    EXPECT_EQ(byName->map->GetWidth(), 1024u);
    Texture* drop = byName;
    AssignTexture(drop, byName);
    AssignTexture(drop, nullptr);
}

TEST_F(RenderTargetsTest, SplitScreenHalvesOnlyTheDepthTarget) {
    struct Case {
        int32_t split;
        int32_t depthTex;
        uint32_t depthW, depthH;
    };
    // Mode 1 halves the width, 1024 / 2 = 512, and mode 2 halves the height, 768 / 2 = 384. With
    // the depth texture off, the target is a placeholder whatever the split mode is.
    const Case cases[] = {
        {0, 1, 1024, 768}, {1, 1, 512, 768}, {2, 1, 1024, 384},
        {0, 0, kPlaceholderSize, kPlaceholderSize}, {2, 0, kPlaceholderSize, kPlaceholderSize},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "split " << c.split << " depthTex " << c.depthTex);
        g_cvarSplitScreenMode.SetInt(c.split);
        g_cvarDrawDepthTex.SetInt(c.depthTex);
        Texture* depth = GetNamedTarget(TARGET_Depth);
        // The renderer is not ready, so setting the cvars above made nothing; this call applies
        // them. The shadow maps are left out and must keep their placeholder size.
        CreateNamedTargets(true, false);
        EXPECT_EQ(GetNamedTarget(TARGET_Depth), depth) << "the handle stays";
        EXPECT_EQ(Map(TARGET_Depth)->GetWidth(), c.depthW);
        EXPECT_EQ(Map(TARGET_Depth)->GetHeight(), c.depthH);
        EXPECT_EQ(Map(TARGET_BackBuffer)->GetWidth(), 1024u);
        EXPECT_EQ(Map(TARGET_BackBuffer)->GetHeight(), 768u);
        EXPECT_EQ(GetNamedTarget(TARGET_Depth)->Filter(), TFILTER_Point);
        EXPECT_EQ(Map(TARGET_ShadowMap1)->GetWidth(), kPlaceholderSize) << "screen targets only";
    }
    // Out of the cvar's range: refused, the mode stays.
    g_cvarSplitScreenMode.SetInt(1);
    g_cvarSplitScreenMode.SetInt(3);
    EXPECT_LE(g_cvarSplitScreenMode.GetInt(), 2);
}

TEST_F(RenderTargetsTest, CvarCallbacksWaitForTheRendererAndThenRecreate) {
    // Forgets what the spy has seen so far, so the checks below concern only the cvar changes.
    m_spy.ids.clear();
    g_cvarDrawShadows.SetInt(0);
    g_cvarSplitScreenMode.SetInt(1);
    EXPECT_EQ(Map(TARGET_Depth)->GetWidth(), kPlaceholderSize) << "not ready: nothing is made";
    EXPECT_TRUE(m_spy.ids.empty());

    // From here on, a changed cvar recreates its targets at once.
    Globals().ready = true;
    g_cvarSplitScreenMode.SetInt(2);
    EXPECT_EQ(Map(TARGET_Depth)->GetWidth(), 1024u);
    EXPECT_EQ(Map(TARGET_Depth)->GetHeight(), 384u);
    // The sync event is already there before Dispatch and is the first one seen, while the
    // split-screen notice is looked for only after Dispatch has run.
    EXPECT_EQ(m_spy.ids.front(), kEventRenderSync);
    GetKernel()->Dispatch();
    EXPECT_NE(std::find(m_spy.ids.begin(), m_spy.ids.end(), kNoticeSplitScreenChanged), m_spy.ids.end());

    // The shadow resolution alone resizes nothing until the shadow maps are made again.
    g_cvarShadowTexResolution.SetInt(256);
    EXPECT_EQ(Map(TARGET_ShadowMap1)->GetWidth(), kPlaceholderSize);
    // Shadows were set to 0 above, so this is a real change. Its callback makes both maps again
    // and so picks up the resolution of 256.
    g_cvarDrawShadows.SetInt(1);
    EXPECT_EQ(Map(TARGET_ShadowMap1)->GetWidth(), 256u);
    EXPECT_EQ(Map(TARGET_ShadowMap2)->GetHeight(), 256u);
}

TEST_F(RenderTargetsTest, ShadowMapKindsAndTheFallBackWhenCreationFails) {
    struct Case {
        int32_t shadows;
        bool fail;
        int32_t shadowsAfter;
        uint32_t size;
        FormatIndex format;
    };
    // Mode 1 keeps the placeholder's format, and modes 2 and 3 use another. If creation fails, the
    // cvar drops to 0 and both maps become placeholders in the format of mode 0, so they can still
    // be bound.
    const Case cases[] = {
        {0, false, 0, kPlaceholderSize, FMT_RT_KIND3},
        {1, false, 1, 512, FMT_RT_KIND3},
        {2, false, 2, 512, FMT_RT_KIND2},
        {3, false, 3, 512, FMT_RT_KIND2},
        {2, true, 0, kPlaceholderSize, FMT_RT_KIND3},
        {1, true, 0, kPlaceholderSize, FMT_RT_KIND3},
    };
    g_cvarShadowTexResolution.SetInt(512);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "shadows " << c.shadows << " fail " << c.fail);
        // Set again in each row, because the fall-back of an earlier row may have changed it to 0.
        g_cvarDrawShadows.SetInt(c.shadows);
        if (c.fail)
            Rec()->FailNextCreate(kErrOutOfVideoMemory);
        CreateNamedTargets(false, true);
        EXPECT_EQ(g_cvarDrawShadows.GetInt(), c.shadowsAfter);
        // Only one creation is made to fail, yet both maps must end up alike: a real map is never
        // left beside a placeholder.
        for (uint32_t target : {TARGET_ShadowMap1, TARGET_ShadowMap2}) {
            ASSERT_NE(Map(target), nullptr);
            EXPECT_EQ(Map(target)->GetWidth(), c.size);
            EXPECT_EQ(Map(target)->GetHeight(), c.size);
            EXPECT_EQ(Map(target)->desc.format, Globals().formats[c.format]);
            EXPECT_EQ(GetNamedTarget(target)->Filter(), TFILTER_Anisotropic);
        }
        if (c.shadowsAfter == 0 && c.shadows != 0) {
            EXPECT_TRUE(m_log.Contains("shadows switched off"));
        }
    }
}

TEST_F(RenderTargetsTest, DepthClassesOfWidths) {
    // The class is the position of the width's highest set bit minus 5: 32 gives 5 - 5 = 0, 255
    // gives 7 - 5 = 2, 1024 gives 10 - 5 = 5. Widths below 32 or from 2048 up have no class and
    // give -1. The rows test both sides of the limits.
    const struct {
        uint32_t width;
        int32_t depthClass;
    } cases[] = {{0, -1}, {31, -1}, {32, 0}, {63, 0}, {64, 1}, {255, 2}, {256, 3}, {512, 4},
                 {1023, 4}, {1024, 5}, {2047, 5}, {2048, -1}, {0xFFFFFFFFu, -1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.width);
        EXPECT_EQ(DepthClassOfWidth(c.width), c.depthClass);
    }
}

// Each row starts and ends one render-to-texture call and compares the device before and after.
// Accepted and refused calls alike must leave the old colour and depth surfaces bound.
TEST_F(RenderTargetsTest, PrivateDepthSurfacesAreCachedPerClassAndGrown) {
    struct Case {
        uint32_t w, h;
        bool useDepth, keepDepth;
        bool started;
        size_t surfacesMade; // new D16 surfaces for this start
    };
    // The rows share one cache, so their order matters. 1000 and 600 both fall in class 4; the
    // surface made for 1000 x 1000 replaces the 512 x 512 one and is then large enough for 600 x
    // 600. A start with no depth, or one that keeps the current depth, does not touch the cache.
    const Case cases[] = {
        {512, 512, true, false, true, 1},   // class 4 made
        {512, 512, true, false, true, 0},   // reused
        {512, 256, true, false, true, 0},   // smaller: reused
        {1000, 1000, true, false, true, 1}, // class 4 but larger: made again at the larger size
        {600, 600, true, false, true, 0},
        {64, 64, true, false, true, 1},     // class 1
        {512, 512, false, false, true, 0},  // no depth
        {512, 512, true, true, true, 0},    // keeps the current depth surface
        {16, 16, true, false, false, 0},    // no class: refused
        {4096, 64, true, false, false, 0},
        {16, 16, true, true, true, 0},      // keeping depth needs no class
        {16, 16, false, false, true, 0},
    };
    Viewport before;
    before.width = 1024;
    before.height = 768;
    // Sets a known viewport that differs from the tested sizes, so a missing restore would be
    // noticed.
    ApplyViewport(before);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " use " << c.useDepth << " keep " << c.keepDepth);
        // The texture is created before the recorded calls are cleared, so only the surfaces made
        // by the start itself are counted.
        Texture* t = Target(c.w, c.h);
        Rec()->ClearCalls();
        Surface* colorBefore = nullptr;
        Surface* depthBefore = nullptr;
        // These getters hand out references, which is why the surfaces are released at the end of
        // each row.
        Dev()->GetRenderTarget(0, &colorBefore);
        Dev()->GetDepthStencilSurface(&depthBefore);
        // A start without depth pushes one value on this slot and RenderToTexEnd pops it, so the
        // stack must be back at this depth afterwards.
        const uint32_t depthSlot = GetRenderStateSlotDepth(2);
        ASSERT_EQ(RenderToTexStart(t, c.useDepth, c.keepDepth), c.started);
        EXPECT_EQ(Rec()->CountCalls(Call::CreateDepthStencilSurface), c.surfacesMade);
        if (!c.started) {
            // A width below the smallest class is refused with the same message as one above the
            // largest.
            EXPECT_TRUE(m_log.Contains("RenderToTexStart:: Rt is too large for " + std::to_string(c.w) + " x " +
                                       std::to_string(c.h)));
            // A refused start leaves nothing running, so this branch must not call RenderToTexEnd.
            EXPECT_FALSE(GetRenderToTexState().active);
        } else {
            EXPECT_EQ(Globals().viewport.width, c.w);
            EXPECT_EQ(Globals().viewport.height, c.h);
            EXPECT_EQ(GetRenderStateSlotDepth(2), depthSlot + (c.useDepth ? 0 : 1));
            Surface* depthNow = nullptr;
            Dev()->GetDepthStencilSurface(&depthNow);
            // Checked first, because keeping the depth surface overrides useDepth: the 16 x 16 row
            // asks for both and gets the surface that was bound already.
            if (c.keepDepth) {
                EXPECT_EQ(depthNow, depthBefore);
            } else if (!c.useDepth) {
                EXPECT_EQ(depthNow, nullptr);
            } else {
                ASSERT_NE(depthNow, nullptr);
                SurfaceDesc desc;
                depthNow->GetDesc(&desc);
                EXPECT_EQ(desc.format, Format::D16);
                // The surface may be larger than the target: the 512 x 256 row reuses the one made
                // for 512 x 512.
                EXPECT_GE(desc.width, c.w);
                EXPECT_GE(desc.height, c.h);
                EXPECT_EQ(depthNow, GetRenderToTexState().depthCache[DepthClassOfWidth(c.w)]);
            }
            SafeRelease(depthNow);
            RenderToTexEnd();
            EXPECT_FALSE(GetRenderToTexState().active);
            EXPECT_EQ(GetRenderStateSlotDepth(2), depthSlot);
            EXPECT_EQ(Globals().viewport.width, 1024u);
            EXPECT_EQ(Globals().viewport.height, 768u);
        }
        Surface* colorAfter = nullptr;
        Surface* depthAfter = nullptr;
        Dev()->GetRenderTarget(0, &colorAfter);
        Dev()->GetDepthStencilSurface(&depthAfter);
        EXPECT_EQ(colorAfter, colorBefore);
        EXPECT_EQ(depthAfter, depthBefore);
        SafeRelease(colorBefore);
        SafeRelease(depthBefore);
        SafeRelease(colorAfter);
        SafeRelease(depthAfter);
    }
    // The textures of all rows are held until here, so none is destroyed while its row is still
    // comparing surfaces.
    ReleaseHeld();
}

// Only one call can run at a time. The refusal has to come before any device work, or the first
// target would lose its surfaces or viewport.
TEST_F(RenderTargetsTest, ASecondStartIsRefusedAndLeavesTheFirstIntact) {
    Texture* first = Target(256, 256);
    Texture* second = Target(128, 128);
    ASSERT_TRUE(RenderToTexStart(first, true, false));
    Surface* target = nullptr;
    Dev()->GetRenderTarget(0, &target);
    // A copy, not a reference, so it keeps the values from before the second start.
    const RenderToTexState before = GetRenderToTexState();
    Rec()->ClearCalls();

    EXPECT_FALSE(RenderToTexStart(second, true, false));
    EXPECT_TRUE(m_log.Has(LOG_ERROR, "RenderToTexStart:: Cannot setup multiple RT"));
    EXPECT_TRUE(Rec()->Calls().empty()) << "the device is not touched";
    Surface* still = nullptr;
    Dev()->GetRenderTarget(0, &still);
    EXPECT_EQ(still, target);
    EXPECT_TRUE(GetRenderToTexState().active);
    EXPECT_EQ(GetRenderToTexState().depthInUse, before.depthInUse);
    // Still the width of the first target, not the 128 of the refused one.
    EXPECT_EQ(Globals().viewport.width, 256u);
    SafeRelease(target);
    SafeRelease(still);

    RenderToTexEnd();
    EXPECT_TRUE(RenderToTexStart(second, true, false)) << "free again after the end";
    RenderToTexEnd();
    ReleaseHeld();
}

TEST_F(RenderTargetsTest, FailedDepthSurfaceIsLoggedAndTheCallGoesOn) {
    // Created before the failure is armed, so the failure hits the depth surface and not this
    // texture.
    Texture* t = Target(128, 128);
    Rec()->FailNextCreate(kErrOutOfVideoMemory);
    EXPECT_TRUE(RenderToTexStart(t, true, false));
    EXPECT_TRUE(m_log.Contains(LOG_ERROR, "RenderToTexStart:: Cannot create zsurface :"));
    // Width 128 is class 2. The slot must stay null after the failure, since that is what makes
    // the next start try again.
    EXPECT_EQ(GetRenderToTexState().depthCache[DepthClassOfWidth(128)], nullptr);
    RenderToTexEnd();
    // The next start makes it.
    EXPECT_TRUE(RenderToTexStart(t, true, false));
    EXPECT_NE(GetRenderToTexState().depthCache[DepthClassOfWidth(128)], nullptr);
    RenderToTexEnd();
    ReleaseHeld();
}

TEST_F(RenderTargetsTest, ResetEndsTheRunningCallAndEmptiesTheDepthCache) {
    Texture* t = Target(512, 512);
    ASSERT_TRUE(RenderToTexStart(t, true, false));
    // Called while a target is bound and without RenderToTexEnd: the reset has to end the running
    // call itself.
    ASSERT_TRUE(ResetDevice());
    EXPECT_FALSE(GetRenderToTexState().active);
    // Each slot is checked, not just class 4, the one that 512 used.
    for (Surface* s : GetRenderToTexState().depthCache)
        EXPECT_EQ(s, nullptr);
    // Named targets survive the reset with a device texture again.
    for (uint32_t target = 0; target < TARGET_Count; ++target) {
        SCOPED_TRACE(target);
        ASSERT_NE(Map(target), nullptr);
        EXPECT_NE(Map(target)->texture, nullptr);
    }
    Rec()->ClearCalls();
    ASSERT_TRUE(RenderToTexStart(t, true, false));
    // Without the reset, the class 4 surface would have been reused and the count would be 0.
    EXPECT_EQ(Rec()->CountCalls(Call::CreateDepthStencilSurface), 1u) << "refilled on demand";
    RenderToTexEnd();
    ReleaseHeld();
}

TEST_F(RenderTargetsTest, DebugShadingSetsExposureAndPostEffects) {
    Cvar* exposure = FindCvar("g_exposure");
    Cvar* exposureAuto = FindCvar("g_exposureAuto");
    ASSERT_NE(exposure, nullptr);
    ASSERT_NE(exposureAuto, nullptr);
    // Set before the cvar changes, since the split-screen and shadow callbacks do nothing while it
    // is false.
    Globals().ready = true;
    exposure->SetFloat(2.5f);
    // Switching on fixes the exposure at 1.0 in place of the 2.5 set above and turns automatic
    // exposure off. Switching off turns it on again.
    g_cvarDebugShading.SetInt(1);
    EXPECT_EQ(exposure->GetFloat(), 1.0f);
    EXPECT_EQ(exposureAuto->GetInt(), 0);
    g_cvarDebugShading.SetInt(0);
    EXPECT_EQ(exposureAuto->GetInt(), 1);
    // g_exposure is not among the cvars RestoreTargetCvars resets, so the test puts it back
    // itself.
    exposure->SetFromString(exposure->GetDefault());
}

} // namespace
} // namespace kyv::rend::test
