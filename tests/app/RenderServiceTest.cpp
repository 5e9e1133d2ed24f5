// The program's render service over the recording device: the display modes
// it offers the resolution chooser and the frame's question whether the
// device is usable.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "core/Cvar.h"
#include "core/Kernel.h"
#include "core/Log.h"
#include "core/UserFolders.h"
#include "app/Services.h"
#include "platform/gfx/RecordingDevice.h"
#include "render/RenderDevice.h"
#include "RecordingRenderFixture.h"
#include "support/GameTestSupport.h"

namespace kyv {
namespace {

class RenderServiceTest : public test::RecordingRenderFixture {
protected:
    static void SetUpTestSuite() { StartSuite("/tmp/kyv-render-service-XXXXXX"); }
};

TEST_F(RenderServiceTest, TheChooserIsOfferedModesAtLeast1024Wide) {
    // The recording adapter has 800x600, 1024x768, 1280x720 and 1920x1080.
    DisplayMode modes[RenderService::kMaxDisplayModes];
    const uint32_t count = m_render->EnumDisplayModes(modes, RenderService::kMaxDisplayModes);
    ASSERT_EQ(count, 3u);
    EXPECT_EQ(modes[0].width, 1024);
    EXPECT_EQ(modes[0].height, 768);
    EXPECT_EQ(modes[2].width, 1920);
}

TEST_F(RenderServiceTest, TheFrameDrawsOnlyWhileTheDeviceIsUsable) {
    EXPECT_TRUE(m_render->RecordFrame());

    // Lost: the device exists, yet the frame is not drawn.
    Rec()->SetCooperativeLevel(gfx::kErrDeviceLost);
    EXPECT_FALSE(m_render->RecordFrame());

    // A reset whose scene targets cannot be made leaves the device unusable
    // until a later frame's reset succeeds.
    Rec()->SetCooperativeLevel(gfx::kErrDeviceNotReset);
    Rec()->FailRenderTargets(1, gfx::kErrOutOfVideoMemory);
    EXPECT_FALSE(m_render->RecordFrame());
    EXPECT_TRUE(rend::Globals().releasedForReset);
    EXPECT_TRUE(m_render->RecordFrame());
    EXPECT_FALSE(rend::Globals().releasedForReset);
    m_render->RenderPasses();
    EXPECT_EQ(rend::Globals().lastResult, gfx::kOk);
}

} // namespace
} // namespace kyv
