// Debug shapes recorded through the debug draw calls, swapped and executed on
// the real OpenGL layer (headless, SDL's offscreen driver) through a known
// camera, and read back: each shape's colour where the camera projects it,
// the background elsewhere; the depth state in force decides whether a shape
// behind a solid one shows; a frame's points survive the next frame's
// recording.
#include <SDL.h>
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "core/ReadBuffers.h"
#include "render/Camera.h"
#include "render/CommandStream.h"
#include "render/DebugDraw.h"
#include "render/GlTestSupport.h"
#include "render/MaterialTestSupport.h"
#include "render/RenderStates.h"
#include "render/ShaderParams.h"

namespace kyv::rend::test {
namespace {

constexpr uint32_t kShapeView = 128;
constexpr uint32_t kShapeRed = 0xFFFF0000u, kShapeGreen = 0xFF00FF00u, kShapeBlue = 0xFF0000FFu,
                   kShapeWhite = 0xFFFFFFFFu, kShapeYellow = 0xFFFFFF00u;

struct ShapePixel {
    int x, y;
};

class DebugDrawGlTest : public MaterialGlFixture {
protected:
    static void SetUpTestSuite() {
        OpenMaterialFolder();
        BuildMaterialFolder();
    }

    void SetUp() override {
        OpenMaterialDevice("debug shapes", kShapeView);
        if (!DeviceOpen()) return;
        ASSERT_NE(GetDebugShapeInstance(), nullptr);
        // Ten units in front of the origin, looking along +Z.
        m_camera.m_aspect = 1.0f;
        m_camera.m_fov = 0.9f;
        m_camera.m_nearPlane = 1.0f;
        m_camera.m_farPlane = 100.0f;
        m_camera.m_position = {0.0f, 0.0f, -10.0f};
        m_camera.m_target = {0.0f, 0.0f, 0.0f};
        ResetDebugPoints();
    }

    // The frame's records run through the camera, as the game's render task
    // runs them.
    std::vector<uint32_t> DrawFrame() {
        SwapCommandBuffers();
        m_camera.Apply();
        ExecuteCommands();
        PopViewProjMatrixNow();
        PopWorldMatrixNow();
        return ReadBackRenderTarget();
    }

    // Where the camera puts a world point, in pixels from the top left.
    ShapePixel Project(const Vec3& p) const {
        Matrix4 view, projection;
        m_camera.GetViewMatrix(view);
        m_camera.GetProjectionMatrix(projection);
        const Matrix4 m = view * projection;
        const float x = p.x * m.m[0][0] + p.y * m.m[1][0] + p.z * m.m[2][0] + m.m[3][0];
        const float y = p.x * m.m[0][1] + p.y * m.m[1][1] + p.z * m.m[2][1] + m.m[3][1];
        const float w = p.x * m.m[0][3] + p.y * m.m[1][3] + p.z * m.m[2][3] + m.m[3][3];
        return {int(std::floor((x / w + 1.0f) * 0.5f * kShapeView)),
                int(std::floor((1.0f - y / w) * 0.5f * kShapeView))};
    }

    // Whether a pixel within one of (x, y) has the colour: a one-pixel line
    // may fall on either side of the exact place.
    static bool ColourNear(const std::vector<uint32_t>& px, ShapePixel at, uint32_t argb) {
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx) {
                const int x = at.x + dx, y = at.y + dy;
                if (x >= 0 && y >= 0 && x < int(kShapeView) && y < int(kShapeView) &&
                    px[size_t(y) * kShapeView + size_t(x)] == (argb & 0xFFFFFFu))
                    return true;
            }
        return false;
    }

    static uint32_t At(const std::vector<uint32_t>& px, ShapePixel p) {
        return px[size_t(p.y) * kShapeView + size_t(p.x)];
    }

    Camera m_camera;
};

TEST_F(DebugDrawGlTest, EachShapeHasItsColourWhereTheCameraProjectsItAndNowhereElse) {
    if (!DeviceOpen()) return;
    Clear(5, 0xFF000000u);
    DebugDrawLine({-3.0f, 3.0f, 0.0f}, {3.0f, 3.0f, 0.0f}, kShapeRed);
    BoundingBox box;
    box.min = {-4.0f, -1.0f, 0.0f};
    box.max = {-2.0f, 1.0f, 0.0f};
    DebugDrawBox(box, Matrix4::Identity(), kShapeGreen);
    DebugDrawSphere({2.5f, 0.0f, 0.0f}, 1.0f, kShapeBlue);
    DebugDrawSolidSphere({0.0f, -3.0f, 0.0f}, 0.8f, kShapeWhite, 1.0f);
    DebugDrawLine2D({10.0f, 120.0f}, {118.0f, 120.0f}, kShapeYellow);
    const std::vector<uint32_t> px = DrawFrame();
    ASSERT_EQ(px.size(), size_t(kShapeView) * kShapeView);

    struct Probe {
        const char* what;
        ShapePixel at;
        uint32_t colour;
    };
    const Probe probes[] = {
        {"line middle", Project({0.0f, 3.0f, 0.0f}), kShapeRed},
        {"box left edge", Project({-4.0f, 0.0f, 0.0f}), kShapeGreen},
        {"box top edge", Project({-3.0f, 1.0f, 0.0f}), kShapeGreen},
        {"sphere rim (right)", Project({3.5f, 0.0f, 0.0f}), kShapeBlue},
        {"sphere rim (top)", Project({2.5f, 1.0f, 0.0f}), kShapeBlue},
        {"solid sphere centre", Project({0.0f, -3.0f, 0.0f}), kShapeWhite},
        {"screen line", {64, 120}, kShapeYellow},
    };
    for (const Probe& p : probes) {
        SCOPED_TRACE(p.what);
        EXPECT_TRUE(ColourNear(px, p.at, p.colour)) << "at (" << p.at.x << ", " << p.at.y << ")";
    }
    // Inside the wire shapes (off the sphere's three circles), past the
    // line's ends, and the corners: background.
    const ShapePixel empty[] = {Project({-3.0f, 0.0f, 0.0f}),
                                Project({3.0f, 0.5f, 0.0f}),
                                Project({4.5f, 3.0f, 0.0f}),
                                Project({0.0f, 1.5f, 0.0f}),
                                {2, 2},
                                {125, 2},
                                {2, 100}};
    for (const ShapePixel& p : empty) EXPECT_EQ(At(px, p), 0u) << "at (" << p.x << ", " << p.y << ")";
}

TEST_F(DebugDrawGlTest, TheDepthStateInForceDecidesWhetherAShapeBehindASolidOneShows) {
    if (!DeviceOpen()) return;
    Clear(5, 0xFF000000u);
    // An opaque wall in front, two lines across it further back: the first
    // depth-tested, the second with depth testing off.
    BoundingBox wall;
    wall.min = {-2.0f, -2.0f, -1.0f};
    wall.max = {2.0f, 2.0f, -0.5f};
    DebugDrawSolidBox(wall, Matrix4::Identity(), kShapeWhite, 1.0f);
    DebugDrawLine({-4.0f, 1.0f, 2.0f}, {4.0f, 1.0f, 2.0f}, kShapeRed);
    PushDepthState(0);
    DebugDrawLine({-4.0f, -1.0f, 2.0f}, {4.0f, -1.0f, 2.0f}, kShapeGreen);
    PopDepthState();
    const std::vector<uint32_t> px = DrawFrame();
    ASSERT_EQ(px.size(), size_t(kShapeView) * kShapeView);

    EXPECT_FALSE(ColourNear(px, Project({0.0f, 1.0f, 2.0f}), kShapeRed))
        << "the tested line shows through the wall";
    EXPECT_TRUE(ColourNear(px, Project({0.0f, 1.0f, -1.0f}), kShapeWhite));
    EXPECT_TRUE(ColourNear(px, Project({3.5f, 1.0f, 2.0f}), kShapeRed)) << "the tested line beside the wall";
    EXPECT_TRUE(ColourNear(px, Project({0.0f, -1.0f, 2.0f}), kShapeGreen))
        << "the untested line over the wall";
}

TEST_F(DebugDrawGlTest, AFrameDrawsItsOwnPointsWhileTheNextFrameRecords) {
    if (!DeviceOpen()) return;
    Clear(5, 0xFF000000u);
    DebugDrawLine({-3.0f, 2.0f, 0.0f}, {3.0f, 2.0f, 0.0f}, kShapeRed);
    SwapCommandBuffers();
    EXPECT_EQ(GetDebugPointCount(), 0u) << "the swap starts the next frame on an empty array";
    // The next frame records a line into the same point indices before this
    // one is drawn (the render task runs beside the next game update).
    DebugDrawLine({-3.0f, -2.0f, 0.0f}, {3.0f, -2.0f, 0.0f}, kShapeGreen);
    m_camera.Apply();
    ExecuteCommands();
    PopViewProjMatrixNow();
    PopWorldMatrixNow();
    const std::vector<uint32_t> px = ReadBackRenderTarget();
    ASSERT_EQ(px.size(), size_t(kShapeView) * kShapeView);
    EXPECT_TRUE(ColourNear(px, Project({0.0f, 2.0f, 0.0f}), kShapeRed));
    EXPECT_EQ(At(px, Project({0.0f, -2.0f, 0.0f})), 0u);
    // The next frame then draws its own line.
    const std::vector<uint32_t> next = DrawFrame();
    EXPECT_TRUE(ColourNear(next, Project({0.0f, -2.0f, 0.0f}), kShapeGreen));
}

} // namespace
} // namespace kyv::rend::test
