// The debug shapes in the real program, headless on the bundled demo level:
// shots with the overlays through the same camera, before and after a debug
// view is switched on, differ by the view's lines in their colour.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "StbImageSupport.h"
#include "support/GameRun.h"

namespace kyv {
namespace {

struct Shot {
    int width = 0, height = 0;
    std::vector<uint32_t> rgb; // 0xRRGGBB, row 0 at the top

    bool Load(const std::string& path) {
        int channels = 0;
        stbi_uc* data = stbi_load(path.c_str(), &width, &height, &channels, 4);
        if (!data) return false;
        rgb.resize(size_t(width) * size_t(height));
        for (size_t i = 0; i < rgb.size(); ++i)
            rgb[i] = uint32_t(data[4 * i]) << 16 | uint32_t(data[4 * i + 1]) << 8 | data[4 * i + 2];
        stbi_image_free(data);
        return true;
    }
};

bool Near(uint32_t rgb, uint32_t want, int tolerance) {
    for (int shift : {0, 8, 16})
        if (std::abs(int((rgb >> shift) & 255) - int((want >> shift) & 255)) > tolerance) return false;
    return true;
}

// Pixels of `after` in the colour that `before` does not have there.
int NewPixelsOf(const Shot& before, const Shot& after, uint32_t colour) {
    int count = 0;
    for (size_t i = 0; i < after.rgb.size() && i < before.rgb.size(); ++i)
        if (Near(after.rgb[i], colour, 24) && !Near(before.rgb[i], colour, 24)) ++count;
    return count;
}

using DebugShapesRun = test::GameRun;

TEST_F(DebugShapesRun, TheNavigationAndPhysicsViewsDrawOverTheDemoLevel) {
    // The free camera at the origin looking along +X; the grass and the
    // exposure stay still so that only the overlay changes the picture.
    const std::string script =
        "set r_width 320; set r_height 240; set r_fullscreen 0; set r_forceAniso 0; wait 10; "
        "cam_fly 0 0 0 1 0 0; cl_fadein 0; set g_exposureAuto 0; set g_drawGrass 0; wait 5; "
        "g_debugshot before; wait 10; set nav_draw 1; wait 5; g_debugshot nav; wait 10; set nav_draw 0; "
        "set ph_drawStatic 1; wait 5; g_debugshot physics; wait 10; quit";
    ASSERT_EQ(Run({"-skiplogos", "-logFull", "-s", "levels\\demo\\demo", "-concmd", script}), 0) << Stderr();
    const std::string log = GameLog();
    EXPECT_EQ(test::ProblemLinesWith(log, {"DebugDraw", "debugshape"}), std::vector<std::string>{}) << log;

    Shot before, nav, physics;
    ASSERT_TRUE(before.Load(m_userFolder + "/Screenshots/before.tga")) << stbi_failure_reason() << "\n"
                                                                       << log;
    ASSERT_TRUE(nav.Load(m_userFolder + "/Screenshots/nav.tga")) << stbi_failure_reason();
    ASSERT_TRUE(physics.Load(m_userFolder + "/Screenshots/physics.tga")) << stbi_failure_reason();
    ASSERT_EQ(before.rgb.size(), nav.rgb.size());
    ASSERT_EQ(before.rgb.size(), physics.rgb.size());
    // The mesh's node outlines (0xFF00C0C0) cross the ground in front of
    // the camera and the terrain up to the horizon; the static bodies'
    // wireframe (grey) covers the terrain.
    EXPECT_GT(NewPixelsOf(before, nav, 0x00C0C0u), 300);
    EXPECT_GT(NewPixelsOf(before, physics, 0xA0A0A0u), 300);
}

} // namespace
} // namespace kyv
