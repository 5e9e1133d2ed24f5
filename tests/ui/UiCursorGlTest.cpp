// The cursor the UI draws itself, on the real OpenGL layer (headless, SDL's
// offscreen driver): the quad of the cursor's size lies at the mouse less
// the hot spot. The 512 x 512 window shows the 1024 x 768 virtual screen: a
// pixel is 2 units across and 1.5 down.
#include <SDL.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "UiCursorTestSupport.h"
#include "UiGlTestSupport.h"
#include "core/ImpulseSystem.h"
#include "render/GlTestSupport.h"

// The GL driver's leak suppressions are defined once for the program, in
// UiDrawerGlTest.cpp.

#ifdef KYV_SOURCE_DATA

namespace kyv::test::uicursor_gl {

class UiCursorGlTest : public UiGlFixture {};

TEST_F(UiCursorGlTest, TheSoftwareCursorLiesAtTheMouseLessItsHotSpot) {
    if (!DeviceOpen()) return;
    UiManager& ui = *UiManager::Get();
    AddTextureResource("red", NewTexture(4, 4, std::vector<uint32_t>(16, 0xFFFF0000u)));
    // 64 x 48 units are 32 x 32 pixels; the hot spot is 8 pixels in and down.
    ASSERT_NE(AddCursorResource(Resources(), "name default texture red size 64 48 spot 16 12"),
              kUiNoResource);
    ui.SetDefaultCursor("default");
    ui.EnableDXCursor(false);
    // The mouse at pixel (200, 200): the cursor covers pixels 192..223.
    ui.HandleKernelEvent({EV_MOUSE_MOVE, FloatToEventParam(400.0f), FloatToEventParam(300.0f)});

    rend::Clear(5, 0xFF000000u);
    ui.Draw(0.0f);
    ScreenQuadBatch_Upload();
    rend::SwapCommandBuffers();
    rend::ExecuteCommands();
    const std::vector<uint32_t> px = rend::test::ReadBackRenderTarget();
    rend::UnbindSamplers();
    ui.EnableDXCursor(true);
    ASSERT_EQ(px.size(), size_t(kGlSize) * kGlSize);

    // A cursor placed at the mouse itself would cover 200..231.
    const struct {
        uint32_t x, y;
        bool red;
    } probes[] = {
        {193, 193, true},  {200, 200, true},  {222, 222, true},  {190, 200, false},
        {200, 190, false}, {226, 210, false}, {210, 226, false}, {228, 228, false},
    };
    for (const auto& p : probes) {
        SCOPED_TRACE(std::to_string(p.x) + ", " + std::to_string(p.y));
        const uint32_t c = px[size_t(p.y) * kGlSize + p.x];
        EXPECT_NEAR(int((c >> 16) & 0xFFu), p.red ? 255 : 0, 3) << std::hex << c;
        EXPECT_EQ(c & 0x0000FFFFu, 0u) << std::hex << c;
    }
}

} // namespace kyv::test::uicursor_gl

#endif
