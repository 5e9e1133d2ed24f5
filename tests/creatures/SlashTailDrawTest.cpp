// The slash tail drawn on the real OpenGL layer, headless through SDL's
// offscreen video driver: the laid-out "SlashTail" pattern, its shader and
// the two tail maps, built into a shader cache by the shader tool, drawn
// through the render queue over a plain light grey target with an
// orthographic camera looking at the plane z = 0 (x and y in -4..4).
//
// A blade swung through the picture along an arc, fed as a melee weapon
// feeds its ribbon (a sample every 12 ms of game time), leaves a tail in the
// sword's dark colour that differs from the background right after the
// swing, fades as it ages and is gone within the tail's 0.3 s lifetime.
#include <SDL.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "core/Timer.h"
#include "creatures/weapons/SlashTail.h"
#include "render/GlTestSupport.h"
#include "render/MaterialTestSupport.h"
#include "render/RenderDevice.h"
#include "render/RenderQueue.h"
#include "render/RenderStates.h"

// The GL driver's LLVM back end leaks a table from its own static
// initialisers; only the driver libraries are named here. One definition for
// the whole kyv_creatures_tests program.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libLLVM\nleak:swrast_dri\nleak:libgallium\n";
}

#ifdef KYV_LAID_OUT_DATA

namespace kyv::game {
namespace {

constexpr uint32_t kTailShot = 128;
constexpr uint32_t kTailBackground = 0xFFC8C8C8u; // plain light grey
constexpr int kTailBackgroundLevel = 0xC8;
constexpr float kTailHalf = 4.0f;
const Vec3 kTailEye{0.0f, 0.0f, -10.0f};
// The melee step at which weapons feed their ribbons, and the swing.
constexpr float kTailStep = 0.012f;
constexpr float kSwingStart = 10.0f;
constexpr float kSwingDuration = 0.2f;
// The colour a sword's spawn gives its ribbon.
constexpr uint32_t kSwordTailColor = 0x70101015u;

// The blade's two edges in world space: the near edge where a sword's hit
// bone is, the far edge at its tail bone (the blade's tip).
struct BladeEdges {
    Vec3 nearEdge;
    Vec3 farEdge;
};

// The blade `t` seconds into the swing: turning about (0, -1.5, 0) in the
// picture's plane from 150 to 30 degrees over the swing, the near edge 1
// unit out, the tip 3.5. This is the one stand-in for a real sword: a test
// over a sword entity answers the world positions of its hit and tail bones
// here instead.
BladeEdges ArcBladeAt(float t) {
    const float share = std::fmin(std::fmax(t / kSwingDuration, 0.0f), 1.0f);
    const float angle = (150.0f - 120.0f * share) * 3.14159265f / 180.0f;
    const Vec3 pivot{0.0f, -1.5f, 0.0f};
    const Vec3 out{std::cos(angle), std::sin(angle), 0.0f};
    return BladeEdges{pivot + out * 1.0f, pivot + out * 3.5f};
}

// Feeds a swing into the tail as a melee weapon does: begun with its end
// time one second on, one sample per step at the step's game time, stopped
// after the last. Returns the game time of the last sample.
template <class Blade> float SwingThrough(SlashTail& tail, float start, float duration, Blade blade) {
    tail.Begin(start + 1.0f);
    float time = start;
    for (float t = 0.0f; t < duration; t += kTailStep) {
        time = start + t;
        GetGameTimer().SetGameTime(time);
        const BladeEdges edges = blade(t);
        tail.Update(edges.nearEdge, edges.farEdge, time, kTailStep);
    }
    tail.Stop();
    return time;
}

class SlashTailDrawTest : public rend::test::MaterialGlFixture {
protected:
    static void SetUpTestSuite() {
        OpenMaterialFolder();
        namespace fs = std::filesystem;
        for (const char* file :
             {"materials/slashtail.mmp", "textures/tailMap1.dds", "textures/tailMap2.dds"}) {
            const fs::path to = fs::path(s_folder->Data()) / file;
            std::error_code error;
            fs::create_directories(to.parent_path(), error);
            fs::copy_file(fs::path(KYV_LAID_OUT_DATA) / file, to, fs::copy_options::overwrite_existing,
                          error);
        }
        BuildMaterialFolder();
    }

    void SetUp() override {
        m_savedTime = GetGameTimer().GetGameTime();
        OpenMaterialDevice("slash tail", kTailShot);
        if (!DeviceOpen()) return;
        rend::ClearPassCallbacks();
    }

    void TearDown() override {
        rend::ClearRenderQueue();
        GetGameTimer().SetGameTime(m_savedTime);
        MaterialGlFixture::TearDown();
    }

    // The queue drawn into the cleared scene target; the camera looks along
    // +z at the plane z = 0.
    std::vector<uint32_t> DrawQueue() {
        rend::RenderGlobals& globals = rend::Globals();
        EXPECT_EQ(globals.device->SetRenderTarget(0, globals.sceneColor), gfx::kOk);
        EXPECT_EQ(globals.device->SetDepthStencilSurface(globals.sceneDepth), gfx::kOk);
        rend::ClearNow(kTailBackground, 5);
        Matrix4 ortho;
        ortho.m[0][0] = 1.0f / kTailHalf;
        ortho.m[1][1] = 1.0f / kTailHalf;
        ortho.m[2][2] = 0.05f;
        ortho.m[3][2] = 0.5f;
        rend::PushWorldMatrixNow(Matrix4::FromTranslation(kTailEye * -1.0f));
        rend::PushViewProjMatrixNow(Matrix4::FromTranslation(kTailEye) * ortho);
        rend::DrawRenderQueue(0);
        rend::ClearRenderQueue();
        EXPECT_TRUE(rend::PopViewProjMatrixNow());
        EXPECT_TRUE(rend::PopWorldMatrixNow());
        return rend::test::ReadBackSceneColor();
    }

    // The tail drawn at game time now, as the owner's model update draws it.
    std::vector<uint32_t> DrawAt(SlashTail& tail, float now) {
        GetGameTimer().SetGameTime(now);
        tail.Draw();
        return DrawQueue();
    }

    // How far a pixel lies from the background: the largest channel
    // difference.
    static int Difference(uint32_t pixel) {
        int most = 0;
        for (int shift = 0; shift < 24; shift += 8)
            most = std::max(most, std::abs(int((pixel >> shift) & 255u) - kTailBackgroundLevel));
        return most;
    }
    static rend::test::Rgb At(const std::vector<uint32_t>& px, const Vec3& p) {
        const uint32_t col = uint32_t((p.x / kTailHalf + 1.0f) * 0.5f * kTailShot);
        const uint32_t row = uint32_t((1.0f - p.y / kTailHalf) * 0.5f * kTailShot);
        const uint32_t c = px.at(size_t(row) * kTailShot + col);
        return {int((c >> 16) & 255), int((c >> 8) & 255), int(c & 255)};
    }

    float m_savedTime = 0.0f;
};

TEST_F(SlashTailDrawTest, ASwungSwordLeavesATailThatFadesToTheBackgroundWithinItsLifetime) {
    if (!DeviceOpen()) return;
    SlashTail tail;
    ASSERT_TRUE(tail.HasRenderResources());
    tail.SetColor(kSwordTailColor);
    const float end = SwingThrough(tail, kSwingStart, kSwingDuration, ArcBladeAt);

    // Right after the swing: the band's fresh end (the blade's last place,
    // half-way along it) is clearly darker than the background, the start
    // of the swing fainter, and nothing shows outside the arc.
    std::vector<uint32_t> px = DrawAt(tail, end);
    ASSERT_EQ(px.size(), size_t(kTailShot) * kTailShot);
    const BladeEdges last = ArcBladeAt(kSwingDuration - kTailStep);
    const BladeEdges first = ArcBladeAt(0.0f);
    const rend::test::Rgb fresh = At(px, (last.nearEdge + last.farEdge) * 0.5f);
    const rend::test::Rgb old = At(px, (first.nearEdge + first.farEdge) * 0.5f);
    EXPECT_LT(fresh.r, kTailBackgroundLevel - 25);
    EXPECT_LT(fresh.r, old.r);
    const rend::test::Rgb below = At(px, Vec3{0.0f, -3.5f, 0.0f});
    EXPECT_EQ(below.r, kTailBackgroundLevel);
    EXPECT_EQ(below.b, kTailBackgroundLevel);

    // Then the whole picture against the background as the tail ages: the
    // pixels that differ, and by how much at most.
    struct Age {
        float seconds;    // after the last sample
        int minDiffering; // pixels off the background by more than 2
        int maxDiffering;
        int maxDifference;
    };
    const Age ages[] = {
        {0.0f, 600, 128 * 128, 255},
        {0.15f, 100, 128 * 128, 40},
        {0.29f, 0, 0, 2}, // at its lifetime's end the band is all but clear
        {0.31f, 0, 0, 0}, // past it nothing is drawn
    };
    int previousDiffering = 128 * 128 + 1;
    for (const Age& age : ages) {
        SCOPED_TRACE(age.seconds);
        px = DrawAt(tail, end + age.seconds);
        ASSERT_EQ(px.size(), size_t(kTailShot) * kTailShot);
        int differing = 0, most = 0;
        for (const uint32_t pixel : px) {
            const int d = Difference(pixel);
            most = std::max(most, d);
            if (d > 2) ++differing;
        }
        EXPECT_GE(differing, age.minDiffering);
        EXPECT_LE(differing, age.maxDiffering);
        EXPECT_LE(most, age.maxDifference);
        EXPECT_LT(differing, previousDiffering);
        previousDiffering = std::max(differing, 1);
    }
}

TEST_F(SlashTailDrawTest, TwoTailsShareTheMaterialAndKeepTheirOwnColours) {
    if (!DeviceOpen()) return;
    SlashTail dark, light;
    dark.SetColor(kSwordTailColor);
    light.SetColor(0xFFFFFFFFu);
    const float end = SwingThrough(dark, kSwingStart, kSwingDuration, ArcBladeAt);
    // The light blade swings the mirrored arc, below the dark one.
    SwingThrough(light, kSwingStart, kSwingDuration, [](float t) {
        BladeEdges edges = ArcBladeAt(t);
        edges.nearEdge.y = -edges.nearEdge.y - 3.0f;
        edges.farEdge.y = -edges.farEdge.y - 3.0f;
        return edges;
    });
    GetGameTimer().SetGameTime(end);
    dark.Draw();
    light.Draw();
    const std::vector<uint32_t> px = DrawQueue();
    ASSERT_EQ(px.size(), size_t(kTailShot) * kTailShot);
    const BladeEdges last = ArcBladeAt(kSwingDuration - kTailStep);
    Vec3 middle = (last.nearEdge + last.farEdge) * 0.5f;
    EXPECT_LT(At(px, middle).r, kTailBackgroundLevel - 25);
    middle.y = -middle.y - 3.0f;
    EXPECT_GT(At(px, middle).r, kTailBackgroundLevel + 10);
}

} // namespace
} // namespace kyv::game

#endif
