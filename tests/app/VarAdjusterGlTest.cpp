// The variable adjuster's eyedropper on the OpenGL layer (headless, the
// laid-out data): a cleared back buffer's pixel under the mouse goes through
// the 1x1 target into a colour cvar on release.
#include <gtest/gtest.h>

#include <string>

#include "core/Cvar.h"
#include "script/ScriptServer.h"
#include "app/Services.h"
#include "app/VarAdjuster.h"
#include "platform/gfx/GfxDevice.h"
#include "render/RenderDevice.h"
#include "render/Texture.h"
#include "render/TextureManager.h"
#include "support/GameTestSupport.h"

#include "GlGameFixture.h"

namespace kyv {
namespace {

using test::CvarScope;

constexpr int32_t kAdjusterShotWidth = 320;
constexpr int32_t kAdjusterShotHeight = 256;

class VarAdjusterGlTest : public test::GlGameFixture {
protected:
    static void SetUpTestSuite() { StartSuite("/tmp/kyv-adjuster-gl-XXXXXX"); }

    void SetUp() override { OpenDevice("adjuster", kAdjusterShotWidth, kAdjusterShotHeight); }
    void TearDown() override {
        VarAdjuster::Destroy();
        g_cvarAdjusterSettings.SetFromString("");
        CloseDevice();
    }

    CvarScope m_screenWidth{"r_width", "320"};
    CvarScope m_screenHeight{"r_height", "256"};
    CvarScope m_enable{"adjuster_enable", "1"};
    CvarScope m_colour{"adjuster_baseColor", "0 0 0 200"};
};

TEST_F(VarAdjusterGlTest, TheEyedropperPicksTheClearedColourUnderTheMouse) {
    VarAdjuster* adjuster = VarAdjuster::Create();
    ASSERT_NE(adjuster, nullptr);
    ASSERT_TRUE(adjuster->AddEntryText("adjuster_baseColor "));
    // Bars from x 170 to 270: the eyedropper starts 10 to 35 pixels right of them.
    adjuster->Press(290.0f, 15.0f);
    ASSERT_TRUE(adjuster->IsEyedropperActive());
    adjuster->Move(50.0f, 60.0f);

    ASSERT_TRUE(rend::BindDeviceToCurrentThread());
    gfx::Device* device = rend::Globals().device;
    ASSERT_NE(device, nullptr);
    // The whole buffer in one colour, a square around the mouse in another:
    // the pick is the pixel under the mouse, rows counted from the top.
    ASSERT_EQ(device->Clear(0, nullptr, gfx::kClearTarget, 0xFF336699u, 1.0f, 0), gfx::kOk);
    const gfx::Rect square{40, 50, 60, 70};
    ASSERT_EQ(device->Clear(1, &square, gfx::kClearTarget, 0xFF10C020u, 1.0f, 0), gfx::kOk);
    adjuster->UpdateEyedropper();
    EXPECT_EQ(adjuster->GetPickedColour() & 0xFFFFFFu, 0x10C020u);
    adjuster->Move(100.0f, 200.0f);
    adjuster->UpdateEyedropper();
    EXPECT_EQ(adjuster->GetPickedColour() & 0xFFFFFFu, 0x336699u);
    // A mouse off the screen picks the nearest edge pixel.
    adjuster->Move(-30.0f, 9000.0f);
    adjuster->UpdateEyedropper();
    EXPECT_EQ(adjuster->GetPickedColour() & 0xFFFFFFu, 0x336699u);
    adjuster->Move(50.0f, 60.0f);
    adjuster->UpdateEyedropper();
    rend::ReleaseDeviceFromCurrentThread();

    // The release sets the colour; the row keeps its own alpha.
    adjuster->Release();
    EXPECT_FALSE(adjuster->IsEyedropperActive());
    EXPECT_EQ(g_cvarAdjusterBaseColor.m_value.color, 0xC810C020u);
}

} // namespace
} // namespace kyv
