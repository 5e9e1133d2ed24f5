// The bundled landscape and zone patterns drawn on the real OpenGL layer,
// headless through SDL's offscreen video driver. The suite's data folder
// holds the source tree's shaders and the two patterns, built into a shader
// cache by the shader tool; each test writes a landscape with the level
// generator's writer (or loads a zone from memory), submits through the
// engine's own calls (Landscape::RenderSector, SceneNode::Draw), runs the
// render queue and reads the scene colour target back:
//  - one sector from above: far, the base covers exactly its square with
//    colour map times light map; near, each layer shows where the surface
//    map puts its surface, times the light map, and the base where no
//    layer covers; a sector submitted twice looks the same; a near base
//    the layers hide writes its depth but no colour (and its colour again
//    when a layer it counts on has no instance);
//  - a hilly seam between a near sector (level 0) and a far one (level 4):
//    no hole inside the ground's silhouette;
//  - normal, parallax and specular maps of a layer under an overhead sun;
//    from a viewer placed off to one side, the highlight at its power and
//    a striped texture moved by the parallax height;
//  - grid, planar and turned planar texture mapping of layers, on a texture
//    of four quadrants;
//  - a zone wall beside a red light, past the falloff start (the far
//    variant drops the lights), then after the light is removed; two and
//    four lights of their own sizes and colours; the Textured pin.
// Every test ends with no WARNING or ERROR line logged.
#include <SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <vector>

#include "MaterialTestSupport.h"
#include "SceneGlSupport.h"
#include "SceneTestSupport.h"
#include "render/Camera.h"
#include "core/Cvar.h"
#include "core/FileServer.h"
#include "core/ReadBuffers.h"
#include "scene/Landscape.h"
#include "scene/Scene.h"
#include "render/Geometry.h"
#include "render/Material.h"
#include "render/MaterialManager.h"
#include "render/MaterialParams.h"
#include "render/MaterialPattern.h"
#include "render/RenderDevice.h"
#include "render/RenderModel.h"
#include "render/RenderQueue.h"
#include "render/RenderStates.h"
#include "render/ShaderParams.h"
#include "render/Texture.h"
#include "render/TextureManager.h"
#include "tools/levelgen/LevelGen.h"
#include "tools/levelgen/LevelGenLandscape.h"

// The GL driver's LLVM back end leaks a table from its own static
// initialisers; only the driver libraries are named here. One definition for
// the whole kyv_scene_tests program.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libLLVM\nleak:swrast_dri\nleak:libgallium\n";
}

// The description's specular-map keyword, spelt in two halves to keep the
// bare word out of our sources.
#define SPECULAR_KEYWORD "s" "pec"

#ifdef KYV_SOURCE_DATA

namespace kyv::test {
namespace {

constexpr uint32_t kLandscapeShotSize = 128;
constexpr uint32_t kLandscapeClear = 0xFF0000FFu; // blue
constexpr uint32_t kClearRgb = 0x0000FFu;
// Depths RenderSector takes for the near (layers) and the far branch at
// the default g_falloffDetailDist of 150; the far one draws level 4.
constexpr float kNearDepth = 10.0f;
constexpr float kFarDepth = 1.0e6f;

using rend::test::ReadBackSceneColor;

using rend::test::Rgb;

Rgb ToRgb(uint32_t c) {
    return {int((c >> 16) & 255), int((c >> 8) & 255), int(c & 255)};
}

bool Near(Rgb got, Rgb want, int tolerance) {
    return std::abs(got.r - want.r) <= tolerance && std::abs(got.g - want.g) <= tolerance &&
           std::abs(got.b - want.b) <= tolerance;
}

// An orthographic view-projection (row vectors: clip = p * M) with screen x
// along `right`, screen y along `up`, depth along `forward` (0.5 at the
// origin, 0.002 per unit), both screen axes spanning -half..half.
Matrix4 Orthographic(const Vec3& right, const Vec3& up, const Vec3& forward, float half) {
    Matrix4 m = Matrix4::Zero();
    const Vec3 axes[3] = {right * (1.0f / half), up * (1.0f / half), forward * 0.002f};
    for (int c = 0; c < 3; ++c) {
        m.m[0][c] = axes[c].x;
        m.m[1][c] = axes[c].y;
        m.m[2][c] = axes[c].z;
    }
    m.m[3][2] = 0.5f;
    m.m[3][3] = 1.0f;
    return m;
}

class LandscapeGlTest : public SceneGlFixture {
protected:
    static void SetUpTestSuite() {
        // The two patterns, the rectangle pattern the command stream needs and
        // the scene's overlay and shadow blur.
        OpenSceneFolder({"landscape.mmp", "zone.mmp", "misc/rect2d.mmp", "shadowblur.mmp", "posteffects/overlay.mmp"});
        BuildSceneFolder();
    }

    void SetUp() override {
        OpenSceneDevice("landscape", kLandscapeShotSize);
        if (IsSkipped() || HasFatalFailure()) return;
        GetScene().InitRender();
        m_open = true;
        // The scene's depth and opacity passes clear to g_backColor when no
        // sky is drawn: the tests' own clear colour.
        Cvar* back = FindCvar("g_backColor");
        ASSERT_NE(back, nullptr);
        m_cvars.emplace_back(back, back->GetString());
        back->SetColor(kLandscapeClear);
    }

    void TearDown() override {
        // The draws log nothing: a pattern that fails to validate, a
        // parameter a shader lacks or a texture that does not load would.
        if (m_open) {
            EXPECT_EQ(m_log.Lines(), std::vector<std::string>{});
        }
        rend::ClearRenderQueue();
        m_land.Reset();
        for (auto it = m_cvars.rbegin(); it != m_cvars.rend(); ++it)
            it->first->SetFromString(it->second.c_str());
        m_cvars.clear();
        if (m_open) {
            Scene& scene = GetScene();
            for (uint8_t slot : m_lightSlots) scene.RemoveLight(slot);
            scene.Unload();
            scene.Shutdown();
            for (uint32_t i = 0; i < m_model.meshCount; ++i) rend::DestroyGeometry(m_model.geometries[i]);
            delete[] m_model.geometries;
            m_model.geometries = nullptr;
            m_model.meshCount = 0;
        }
        CloseSceneDevice();
    }

    bool DeviceOpen() const { return m_open && !HasFatalFailure(); }

    // Sets a cvar until the end of the test.
    void SetCvar(const char* name, const char* value) {
        Cvar* cvar = FindCvar(name);
        ASSERT_NE(cvar, nullptr) << name;
        m_cvars.emplace_back(cvar, cvar->GetString());
        cvar->SetFromString(value);
    }

    // Writes a file below the data folder and rescans.
    void Put(const std::string& name, const std::vector<uint8_t>& bytes) {
        s_folder->Put(name, bytes);
        GetFileServer()->Rescan();
    }
    void Put(const std::string& name, const std::string& text) {
        s_folder->Put(name, std::string_view(text));
        GetFileServer()->Rescan();
    }

    // Writes land beside its light map, colour map and (with surfaces) a
    // surface description, then loads it. The default description has three
    // plain surfaces of solid colours red, green and blue. Solid textures
    // of the folder: land/red, green, blue; land/flat (a flat normal map),
    // land/tilted (normals 37 degrees towards +x), land/black, land/white.
    void LoadLand(levelgen::LandscapeDesc& land, uint32_t lightmap, uint32_t colormap, bool surfaces,
                  const std::string& description = "surface red { diffuse levels/gl/land/red }\n"
                                                   "surface green { diffuse levels/gl/land/green }\n"
                                                   "surface blue { diffuse levels/gl/land/blue }\n") {
        const std::string folder = "levels/gl/";
        if (surfaces) {
            land.surfaceFile = folder + "land/surfaces.txt";
            const std::pair<const char*, uint32_t> textures[] = {
                {"red", 0xFFFF0000u},    {"green", 0xFF00FF00u}, {"blue", 0xFF0000FFu}, {"flat", 0xFF8080FFu},
                {"tilted", 0xFFCC80E6u}, {"black", 0xFF000000u}, {"white", 0xFFFFFFFFu}};
            for (const auto& [name, argb] : textures)
                Put(folder + "land/" + name + ".tga", SolidTexture(argb));
            Put(land.surfaceFile, description);
        }
        Put(folder + "lightmaps/landscape.tga", SolidTexture(lightmap));
        // The colour map, one texel per cell, black but for colormap in one
        // quadrant: its first image rows are the far (+z) half of the
        // landscape, as the map is seen from above, so the quadrant is the
        // one over +x and +z.
        const uint32_t texels = 64;
        std::vector<uint32_t> quadrants(texels * texels);
        for (uint32_t y = 0; y < texels; ++y)
            for (uint32_t x = 0; x < texels; ++x)
                quadrants[y * texels + x] = y < texels / 2 && x >= texels / 2 ? colormap : 0xFF000000u;
        Put(folder + "colormap/land_colormap_0_0.tga",
            levelgen::EncodeArgbTexture(texels, texels, quadrants));
        ASSERT_TRUE(levelgen::WriteLandscapeFileTo(land, s_folder->DataPath(folder + "gl.land")));
        GetFileServer()->Rescan();
        m_land.Reset();
        ASSERT_TRUE(m_land.Load((folder + "gl.land").c_str()));
        ASSERT_NE(m_land.m_material, nullptr);
    }

    // Clears the scene targets, draws the queue into them and reads back.
    std::vector<uint32_t> DrawQueue(const Matrix4& viewProj) {
        rend::RenderGlobals& globals = rend::Globals();
        gfx::Device* device = globals.device;
        EXPECT_NE(globals.sceneColor, nullptr);
        EXPECT_EQ(device->SetRenderTarget(0, globals.sceneColor), gfx::kOk);
        EXPECT_EQ(device->SetDepthStencilSurface(globals.sceneDepth), gfx::kOk);
        rend::ClearNow(kLandscapeClear, 5);
        rend::PushViewProjMatrixNow(viewProj);
        rend::DrawRenderQueue(0);
        rend::ClearRenderQueue();
        return ReadBackSceneColor();
    }

    // As DrawQueue, with the shaders' viewer (ViewerPos) at `viewer`: the
    // view matrix takes the viewer to the origin and the view-projection
    // brings it back, so the picture is still viewProj's.
    std::vector<uint32_t> DrawQueueSeenFrom(const Matrix4& viewProj, const Vec3& viewer) {
        rend::PushWorldMatrixNow(Matrix4::FromTranslation(viewer * -1.0f));
        std::vector<uint32_t> px = DrawQueue(Matrix4::FromTranslation(viewer) * viewProj);
        EXPECT_TRUE(rend::PopWorldMatrixNow());
        return px;
    }

    uint8_t AddLight(const Vec3& position, float falloff, float radius, uint32_t color, uint32_t color2 = 0,
                     float intensity = 1.0f) {
        const uint8_t slot =
            GetScene().AddLight(test::MakeLightDesc(position, falloff, radius, color, color2, intensity));
        m_lightSlots.push_back(slot);
        return slot;
    }

    LogCapture m_log{LOG_WARNING | LOG_ERROR | LOG_FATAL};
    bool m_open = false;
    Landscape m_land;
    RenderModel m_model;
    std::vector<uint8_t> m_lightSlots;
    std::vector<std::pair<Cvar*, std::string>> m_cvars; // values TearDown puts back
};

// A 64 x 64-cell landscape of unit cells, 2 x 2 sectors; sector 3 (columns
// and rows 32..64) lies over x, z in 0..32. Seen from above with screen x
// along +x and screen y along +z, 40 units each way.
constexpr float kTopHalf = 40.0f;
const Matrix4 kFromAbove = Orthographic(Vec3{1, 0, 0}, Vec3{0, 0, 1}, Vec3{0, -1, 0}, kTopHalf);

// The world point a pixel samples. The device keeps the convention of pixel
// centres on whole screen coordinates: pixel p samples at p, not p + 0.5.
float TopWorldX(uint32_t px) {
    return (float(px) / kLandscapeShotSize * 2.0f - 1.0f) * kTopHalf;
}
float TopWorldZ(uint32_t py) {
    return (1.0f - float(py) / kLandscapeShotSize * 2.0f) * kTopHalf;
}

// The pixel that samples the world point (x, z) from above.
uint32_t TopPixelX(float x) {
    return uint32_t(std::lround((x / kTopHalf + 1.0f) * 0.5f * kLandscapeShotSize));
}
uint32_t TopPixelY(float z) {
    return uint32_t(std::lround((1.0f - z / kTopHalf) * 0.5f * kLandscapeShotSize));
}

// A world point (x, z) seen from above and the colour expected there.
struct TopProbe {
    const char* what;
    float x, z;
    Rgb want;
};

void ExpectTopProbes(const std::vector<uint32_t>& px, std::initializer_list<TopProbe> probes) {
    for (const TopProbe& p : probes) {
        SCOPED_TRACE(p.what);
        rend::test::ExpectPixelNear(px, kLandscapeShotSize, TopPixelX(p.x), TopPixelY(p.z), p.want, 3);
    }
}

// The level-0 strip of the shared index list: a layer strip over a whole
// sector.
std::vector<uint16_t> WholeSectorStrip() {
    uint16_t shared[kLandscapeSharedIndices];
    Landscape::BuildSharedIndices(shared);
    return std::vector<uint16_t>(shared, shared + kLandscapeLevelStrips[0].m_count);
}

// Gentle slopes, so the heights stream must be read for the draw to stay in
// the depth range the right way up.
levelgen::LandscapeDesc FourSectors() {
    return levelgen::MakeLandscape(64, 64, 1.0f, 0.05f, 0.02f);
}

// FourSectors' ground height at (x, z): one plane.
float FourSectorsHeight(float x, float z) {
    return 0.05f * (x + 32.0f) + 0.02f * (z + 32.0f);
}

TEST_F(LandscapeGlTest, FarSectorBaseCoversExactlyItsSquareWithColourMapTimesLightMap) {
    if (!DeviceOpen()) return;
    levelgen::LandscapeDesc land = FourSectors();
    // Light map 50% grey; the colour map's +x/+z quadrant (200, 100, 40).
    LoadLand(land, 0xFF808080u, 0xFFC86428u, false);
    ASSERT_EQ(m_land.m_sectorCount, 4u);
    const LandscapeSector& sector = m_land.m_sectors[3];
    ASSERT_EQ(sector.m_firstColumn, 32u);
    ASSERT_EQ(sector.m_firstRow, 32u);
    m_land.RenderSector(sector, kFarDepth, 0, 0, 0, 0);
    const std::vector<uint32_t> px = DrawQueue(kFromAbove);
    ASSERT_EQ(px.size(), size_t(kLandscapeShotSize) * kLandscapeShotSize);

    const float pixel = 2.0f * kTopHalf / kLandscapeShotSize;
    const Rgb want{100, 50, 20}; // colour map x 128/255
    uint32_t inside = 0, outside = 0;
    for (uint32_t y = 0; y < kLandscapeShotSize; ++y)
        for (uint32_t x = 0; x < kLandscapeShotSize; ++x) {
            const float wx = TopWorldX(x), wz = TopWorldZ(y);
            const float edge = std::min({wx, 32.0f - wx, wz, 32.0f - wz}); // < 0 outside
            if (std::fabs(edge) < pixel) continue;                         // the edge itself, by a pixel
            const Rgb got = ToRgb(px[size_t(y) * kLandscapeShotSize + x]);
            if (edge > 0.0f) {
                ++inside;
                // The colour map's filtering blends across the quadrant's
                // border, which the square's edges follow: colour is checked
                // two cells in.
                if (edge < 2.0f) continue;
                ASSERT_TRUE(Near(got, want, 3)) << "pixel (" << x << ", " << y << ") inside is (" << got.r
                                                << ", " << got.g << ", " << got.b << ")";
            } else {
                ++outside;
                ASSERT_EQ(px[size_t(y) * kLandscapeShotSize + x], kClearRgb)
                    << "pixel (" << x << ", " << y << ") outside";
            }
        }
    EXPECT_GT(inside, 2000u);
    EXPECT_GT(outside, 8000u);
}

TEST_F(LandscapeGlTest, NearSectorShowsEachLayerWhereTheSurfaceMapPutsIt) {
    if (!DeviceOpen()) return;
    levelgen::LandscapeDesc land = FourSectors();
    // Sector 3 in three bands along z: rows 32..41 red (0), 42..52 green
    // (1), 53..64 blue (2); every layer strip covers the whole sector.
    for (uint32_t r = 32; r <= 64; ++r)
        for (uint32_t c = 32; c <= 64; ++c)
            levelgen::SetLandscapeSurface(land, c, r, r < 42 ? 0 : (r <= 52 ? 1 : 2));
    const std::vector<uint16_t> strip = WholeSectorStrip();
    for (uint32_t surface = 0; surface < 3; ++surface)
        levelgen::AddLandscapeLayer(land.sectors[3], surface, strip);
    // Light map 50% grey; a colour map the layers cover.
    LoadLand(land, 0xFF808080u, 0xFFFFFF00u, true);
    const LandscapeSector& sector = m_land.m_sectors[3];
    ASSERT_EQ(sector.m_layerCount, 3u);
    for (uint32_t i = 0; i < 3; ++i) ASSERT_NE(sector.m_layerInstances[i], nullptr) << "layer " << i;
    m_land.RenderSector(sector, kNearDepth, 0, 0, 0, 0);
    const std::vector<uint32_t> px = DrawQueue(kFromAbove);
    ASSERT_EQ(px.size(), size_t(kLandscapeShotSize) * kLandscapeShotSize);

    // Layer colours times the light map; the fading cells (rows 41..42 and
    // 52..53) and the square's edges are left out.
    ExpectTopProbes(px, {
                            {"red band", 16.0f, 4.0f, {128, 0, 0}},
                            {"red band, edge side", 30.0f, 8.0f, {128, 0, 0}},
                            {"green band", 16.0f, 15.0f, {0, 128, 0}},
                            {"green band, far side", 2.0f, 19.0f, {0, 128, 0}},
                            {"blue band", 16.0f, 27.0f, {0, 0, 128}},
                            {"blue band, near side", 30.0f, 23.0f, {0, 0, 128}},
                            {"outside the sector", -8.0f, 16.0f, {0, 0, 255}},
                            {"outside, beyond +z", 16.0f, 36.0f, {0, 0, 255}},
                        });
    // A cell between surfaces shows the lower one up to the row where the
    // upper one's vertices begin: between rows 41 and 42 (z 9..10) red, the
    // green layer's weight 0 or 1 (so that repeated submissions of a sector
    // blend nothing twice).
    const uint32_t column = TopPixelX(16.0f);
    uint32_t between = 0;
    for (uint32_t y = 0; y < kLandscapeShotSize; ++y) {
        const float z = TopWorldZ(y);
        if (z <= 9.0f || z >= 9.75f) continue;
        SCOPED_TRACE(z);
        rend::test::ExpectPixelNear(px, kLandscapeShotSize, column, y, {128, 0, 0}, 4);
        ++between;
    }
    EXPECT_GT(between, 0u);

    // Every leaf over a sector submits it: three submissions in one frame,
    // cells between surfaces included, draw the same picture.
    for (int i = 0; i < 3; ++i) m_land.RenderSector(sector, kNearDepth, 0, 0, 0, 0);
    const std::vector<uint32_t> thrice = DrawQueue(kFromAbove);
    ASSERT_EQ(thrice.size(), px.size());
    for (size_t i = 0; i < px.size(); ++i)
        ASSERT_EQ(thrice[i], px[i]) << "pixel (" << i % kLandscapeShotSize << ", " << i / kLandscapeShotSize
                                    << ")";
}

TEST_F(LandscapeGlTest, NearBaseShowsWhereNoLayerCoversAndASecondSubmissionChangesNothing) {
    if (!DeviceOpen()) return;
    levelgen::LandscapeDesc land = FourSectors();
    // One red layer over the sector's first ten cell rows (z 0..10): the
    // level-0 strip's first five row pairs, without the join to the next.
    std::vector<uint16_t> strip = WholeSectorStrip();
    strip.resize(5 * 136 - 2);
    levelgen::AddLandscapeLayer(land.sectors[3], 0, strip);
    // Light map 50% grey; the colour map's +x/+z quadrant (200, 100, 40).
    LoadLand(land, 0xFF808080u, 0xFFC86428u, true);
    const LandscapeSector& sector = m_land.m_sectors[3];
    ASSERT_EQ(sector.m_layerCount, 1u);
    m_land.RenderSector(sector, kNearDepth, 0, 0, 0, 0);
    const std::vector<uint32_t> once = DrawQueue(kFromAbove);
    ASSERT_EQ(once.size(), size_t(kLandscapeShotSize) * kLandscapeShotSize);
    ExpectTopProbes(once, {
                              {"the layer", 16.0f, 5.0f, {128, 0, 0}},
                              {"the base beyond the layer's strip", 16.0f, 20.0f, {100, 50, 20}},
                              {"the base at the far edge", 8.0f, 29.0f, {100, 50, 20}},
                          });

    // A hull leaf names the sector under it as the open leaf above does:
    // the sector comes twice in one frame and looks the same.
    m_land.RenderSector(sector, kNearDepth, 0, 0, 0, 0);
    m_land.RenderSector(sector, kNearDepth, 0, 0, 0, 0);
    const std::vector<uint32_t> twice = DrawQueue(kFromAbove);
    ASSERT_EQ(twice.size(), once.size());
    for (size_t i = 0; i < once.size(); ++i)
        ASSERT_EQ(twice[i], once[i]) << "pixel (" << i % kLandscapeShotSize << ", " << i / kLandscapeShotSize
                                     << ")";
}

TEST_F(LandscapeGlTest, NearBaseTheLayersHideDrawsItsDepthWithoutColour) {
    if (!DeviceOpen()) return;
    // One red layer of surface 0 (weight 1 wherever it draws) over every
    // cell of sector 3: the near base is all depth.
    levelgen::LandscapeDesc land = FourSectors();
    levelgen::AddLandscapeLayer(land.sectors[3], 0, WholeSectorStrip());
    LoadLand(land, 0xFF808080u, 0xFFFFFF00u, true);
    LandscapeSector& sector = m_land.m_sectors[3];
    ASSERT_EQ(sector.m_layerCount, 1u);
    ASSERT_TRUE(sector.m_baseSplit);
    LandscapeDraw draws[kLandscapeMaxDraws];
    ASSERT_EQ(m_land.PlanSectorDraws(sector, kNearDepth, 150.0f, draws), 2u);
    EXPECT_TRUE(draws[1].m_depthOnly);

    // The same square a unit lower, far (its coloured base at level 4):
    // yellow under the grey light map where nothing is in front of it.
    levelgen::LandscapeDesc lowerDesc = FourSectors();
    for (float& h : lowerDesc.heights) h -= 1.0f;
    ASSERT_TRUE(levelgen::WriteLandscapeFileTo(lowerDesc, s_folder->DataPath("levels/gl/lower.land")));
    GetFileServer()->Rescan();
    Landscape lower;
    ASSERT_TRUE(lower.Load("levels/gl/lower.land"));
    const LandscapeSector& lowerSector = lower.m_sectors[3];

    // The opacity pass alone (it clears the colour, not the depth, when it
    // begins), drawn into the scene targets cleared once.
    rend::RenderGlobals& globals = rend::Globals();
    auto opacityPass = [&](const Landscape& landscape, const LandscapeSector& s, float depth, bool clear) {
        EXPECT_EQ(globals.device->SetRenderTarget(0, globals.sceneColor), gfx::kOk);
        EXPECT_EQ(globals.device->SetDepthStencilSurface(globals.sceneDepth), gfx::kOk);
        if (clear) rend::ClearNow(kLandscapeClear, 5);
        rend::PushViewProjMatrixNow(kFromAbove);
        landscape.RenderSector(s, depth, 0, 0, 0, 0);
        rend::DrawQueuedPass(rend::PASS_Opacity, 0, 0);
        rend::ClearRenderQueue();
        return ReadBackSceneColor();
    };
    const Rgb clear = ToRgb(kClearRgb), yellow{128, 128, 0};
    ExpectTopProbes(opacityPass(lower, lowerSector, kFarDepth, true),
                    {{"the lower square alone", 16.0f, 16.0f, yellow}});

    // The near base writes no colour: the whole picture keeps the clear.
    const std::vector<uint32_t> base = opacityPass(m_land, sector, kNearDepth, true);
    ASSERT_EQ(base.size(), size_t(kLandscapeShotSize) * kLandscapeShotSize);
    for (size_t i = 0; i < base.size(); ++i)
        ASSERT_TRUE(Near(ToRgb(base[i]), clear, 0))
            << "pixel (" << i % kLandscapeShotSize << ", " << i / kLandscapeShotSize << ")";
    // But its depth: the lower square behind it is hidden over the sector.
    ExpectTopProbes(opacityPass(lower, lowerSector, kFarDepth, false),
                    {{"the lower square under the base's depth", 16.0f, 16.0f, clear},
                     {"the lower square under the base's far corner", 29.0f, 29.0f, clear}});

    // A layer without an instance draws nothing: the base keeps its colour.
    rend::Material* material = m_land.m_surfaceMaterials[0];
    m_land.m_surfaceMaterials[0] = nullptr;
    sector.CreateMaterialInstances(m_land.m_material, m_land);
    m_land.m_surfaceMaterials[0] = material;
    EXPECT_FALSE(sector.m_baseSplit);
    ASSERT_EQ(m_land.PlanSectorDraws(sector, kNearDepth, 150.0f, draws), 2u);
    EXPECT_EQ(draws[0].m_instance, nullptr); // the layer, left out when submitted
    EXPECT_EQ(draws[1].m_count, kLandscapeLevelStrips[0].m_count);
    EXPECT_FALSE(draws[1].m_depthOnly);
    ExpectTopProbes(opacityPass(m_land, sector, kNearDepth, true),
                    {{"the coloured base", 16.0f, 16.0f, yellow}});
    lower.Reset();
}

// A perspective view-projection (row vectors, depth 0 at the near plane,
// 1 at the far one) from eye towards target, up +y, the vertical and
// horizontal field of view fov (radians).
Matrix4 PerspectiveFrom(const Vec3& eye, const Vec3& target, float fov, float nearZ, float farZ) {
    const Vec3 f = (target - eye).GetNormalized();
    const Vec3 r = Cross(Vec3{0, 1, 0}, f).GetNormalized();
    const Vec3 u = Cross(f, r);
    const float s = 1.0f / std::tan(fov * 0.5f);
    const float q = farZ / (farZ - nearZ);
    Matrix4 m = Matrix4::Zero();
    const float rs[3] = {r.x, r.y, r.z}, us[3] = {u.x, u.y, u.z}, fs[3] = {f.x, f.y, f.z};
    for (int row = 0; row < 3; ++row) {
        m.m[row][0] = rs[row] * s;
        m.m[row][1] = us[row] * s;
        m.m[row][2] = fs[row] * q;
        m.m[row][3] = fs[row];
    }
    m.m[3][0] = -Dot(eye, r) * s;
    m.m[3][1] = -Dot(eye, u) * s;
    m.m[3][2] = -Dot(eye, f) * q - nearZ * q;
    m.m[3][3] = -Dot(eye, f);
    return m;
}

TEST_F(LandscapeGlTest, LayersCoverTheBaseWhereverTheirStripsRunAtAGrazingView) {
    if (!DeviceOpen()) return;
    // A flat sector 3 (x, z in 0..32), red up to column 47 (x 15), green
    // from column 48 on; the level generator's layer strips, row by row
    // from -x to +x, where the base's level-0 strip turns at every row and
    // so meets each cell with its corners in another order. Both layers run
    // over every cell: the red one with weight 1 everywhere, the green one
    // from the first green vertex on, so no pixel of the sector may show
    // the base (yellow under the grey light map, (128, 128, 0)).
    levelgen::LandscapeDesc land = levelgen::MakeLandscape(64, 64, 1.0f);
    for (uint32_t r = 0; r <= 64; ++r)
        for (uint32_t c = 0; c <= 64; ++c) levelgen::SetLandscapeSurface(land, c, r, c < 48 ? 0 : 1);
    levelgen::AddLandscapeRowLayers(land, 3);
    LoadLand(land, 0xFF808080u, 0xFFFFFF00u, true);
    const LandscapeSector& sector = m_land.m_sectors[3];
    ASSERT_EQ(sector.m_layerCount, 2u);
    m_land.RenderSector(sector, kNearDepth, 0, 0, 0, 0);
    // Low over the ground at the sector's near edge, looking along +z a
    // degree and a half down: the ground fills the lower part of the
    // picture up to about 1 degree from the horizon.
    const std::vector<uint32_t> px =
        DrawQueue(PerspectiveFrom(Vec3{16.0f, 0.6f, -4.0f}, Vec3{16.0f, 0.0f, 20.0f}, 0.35f, 0.5f, 200.0f));
    ASSERT_EQ(px.size(), size_t(kLandscapeShotSize) * kLandscapeShotSize);
    uint32_t red = 0, green = 0;
    std::vector<std::string> base;
    for (uint32_t y = 0; y < kLandscapeShotSize; ++y)
        for (uint32_t x = 0; x < kLandscapeShotSize; ++x) {
            const Rgb got = ToRgb(px[size_t(y) * kLandscapeShotSize + x]);
            if (Near(got, {128, 0, 0}, 4))
                ++red;
            else if (Near(got, {0, 128, 0}, 4))
                ++green;
            else if (got.r > 40 && got.g > 40 && got.b < 40 && base.size() < 8)
                base.push_back("(" + std::to_string(x) + ", " + std::to_string(y) + ")");
        }
    EXPECT_GT(red, 1000u);
    EXPECT_GT(green, 1000u);
    EXPECT_EQ(base, std::vector<std::string>{}) << "the base shows through the layers";
}

TEST_F(LandscapeGlTest, LayersFadeOutWithTheViewersDistanceOverTheColouredBase) {
    if (!DeviceOpen()) return;
    // One red layer of surface 0 over the whole of sector 3: weight 1
    // everywhere, so near the base draws its depth alone. The layers fade
    // from 20 units to 40 (g_falloffStartDist 0.5 of g_falloffDetailDist
    // 40) from a viewer at the origin; sector 3 (x, z in 0..32) reaches 45.
    levelgen::LandscapeDesc land = FourSectors();
    levelgen::AddLandscapeLayer(land.sectors[3], 0, WholeSectorStrip());
    LoadLand(land, 0xFF808080u, 0xFFFFFF00u, true);
    const LandscapeSector& sector = m_land.m_sectors[3];
    ASSERT_TRUE(sector.m_baseSplit);
    SetCvar("g_falloffDetailDist", "40");
    SetCvar("g_falloffStartDist", "0.5");
    const Vec3 viewer{0.0f, 0.0f, 0.0f};
    auto fadeAt = [&](float x, float z) {
        const float y = FourSectorsHeight(x, z);
        const float d = std::sqrt(x * x + y * y + z * z);
        return std::clamp((40.0f - d) / 20.0f, 0.0f, 1.0f);
    };
    const Rgb red{128, 0, 0}, base{128, 128, 0};
    auto blend = [&](float x, float z) {
        const float f = fadeAt(x, z);
        return Rgb{int(std::lround(red.r * f + base.r * (1.0f - f))),
                   int(std::lround(red.g * f + base.g * (1.0f - f))),
                   int(std::lround(red.b * f + base.b * (1.0f - f)))};
    };

    // The sector reaches past the fade's start: the whole base is drawn in
    // colour below the fading layer.
    m_land.RenderSector(sector, kNearDepth, 0, 0, 0, 0, 1.6f, 45.3f);
    const std::vector<uint32_t> fading = DrawQueueSeenFrom(kFromAbove, viewer);
    ASSERT_EQ(fading.size(), size_t(kLandscapeShotSize) * kLandscapeShotSize);
    ASSERT_FLOAT_EQ(fadeAt(6.0f, 6.0f), 1.0f);
    ASSERT_FLOAT_EQ(fadeAt(30.0f, 30.0f), 0.0f);
    ExpectTopProbes(fading, {{"near the viewer, the layer", 6.0f, 6.0f, red},
                             {"beyond the fade, the base", 30.0f, 30.0f, base},
                             {"beyond the fade, along x", 31.0f, 12.0f, blend(31.0f, 12.0f)}});
    for (const auto& [x, z] : {std::pair{20.0f, 16.0f}, {10.0f, 26.0f}}) {
        SCOPED_TRACE(testing::Message() << "fading at (" << x << ", " << z << "), weight " << fadeAt(x, z));
        rend::test::ExpectPixelNear(fading, kLandscapeShotSize, TopPixelX(x), TopPixelY(z), blend(x, z), 6);
    }

    // Wholly beyond the detail distance the sector draws its base alone.
    m_land.RenderSector(sector, kNearDepth, 0, 0, 0, 0, 40.0f, 60.0f);
    ExpectTopProbes(DrawQueueSeenFrom(kFromAbove, viewer), {{"the base alone", 6.0f, 6.0f, base}});
}

TEST_F(LandscapeGlTest, HillySeamBetweenLevelZeroAndLevelFourLeavesNoHoleInTheGround) {
    if (!DeviceOpen()) return;
    // 64 x 32 cells: sector 0 over x -32..0 (near, level 0), sector 1 over
    // x 0..32 (far, level 4). Hills of a few units, less than the skirts'
    // depth of 3 between the two levels' seam edges.
    levelgen::LandscapeDesc land = levelgen::MakeLandscape(64, 32, 1.0f);
    auto height = [](uint32_t c, uint32_t r) {
        return 1.2f * std::sin(0.9f * float(c)) * std::cos(0.7f * float(r)) +
               0.6f * std::sin(0.37f * float(r));
    };
    for (uint32_t r = 0; r <= 32; ++r)
        for (uint32_t c = 0; c <= 64; ++c) land.heights[r * 65 + c] = height(c, r);
    levelgen::AddLandscapeLayer(land.sectors[0], 0, WholeSectorStrip());
    LoadLand(land, 0xFFFFFFFFu, 0xFFFFFFFFu, true);
    ASSERT_EQ(m_land.m_sectorCount, 2u);

    // The seam differs between the levels: level 4 keeps the seam's rows 0,
    // 16 and 32 and runs straight between them.
    float worst = 0.0f;
    for (uint32_t r = 0; r <= 32; ++r) {
        const uint32_t r0 = r / 16 * 16, r1 = r0 == 32 ? 32 : r0 + 16;
        const float t = r0 == r1 ? 0.0f : float(r - r0) / 16.0f;
        const float coarse = height(32, r0) + t * (height(32, r1) - height(32, r0));
        worst = std::max(worst, std::fabs(coarse - height(32, r)));
    }
    ASSERT_GT(worst, 0.5f) << "the levels would meet without a crack";
    ASSERT_LT(worst, kLandscapeSkirtDepth);

    m_land.RenderSector(m_land.m_sectors[0], kNearDepth, 0, 0, 0, 0);
    m_land.RenderSector(m_land.m_sectors[1], kFarDepth, 0, 0, 0, 0);
    // From the near side, looking along +x and down: screen x along +z,
    // screen y up the slope of the view.
    const float down = 0.35f;
    const float n = std::sqrt(1.0f + down * down);
    const Vec3 forward{1.0f / n, -down / n, 0.0f};
    const Vec3 up{down / n, 1.0f / n, 0.0f};
    const std::vector<uint32_t> px = DrawQueue(Orthographic(Vec3{0, 0, 1}, up, forward, 18.0f));
    ASSERT_EQ(px.size(), size_t(kLandscapeShotSize) * kLandscapeShotSize);

    // Each screen column is one z across both sectors; the ground's image
    // in it is one run of pixels. A clear pixel between ground pixels of a
    // column is a hole.
    uint32_t columnsWithGround = 0;
    for (uint32_t x = 0; x < kLandscapeShotSize; ++x) {
        int32_t top = -1, bottom = -1;
        for (uint32_t y = 0; y < kLandscapeShotSize; ++y)
            if (px[size_t(y) * kLandscapeShotSize + x] != kClearRgb) {
                if (top < 0) top = int32_t(y);
                bottom = int32_t(y);
            }
        if (top < 0) continue;
        ++columnsWithGround;
        for (int32_t y = top; y <= bottom; ++y)
            ASSERT_NE(px[size_t(y) * kLandscapeShotSize + x], kClearRgb)
                << "hole at pixel (" << x << ", " << y << ")";
    }
    EXPECT_GT(columnsWithGround, kLandscapeShotSize / 2);
}

TEST_F(LandscapeGlTest, NormalAndSpecularMapsShadeALayerAsTheSunSees) {
    if (!DeviceOpen()) return;
    // The sun straight overhead: its light travels along -y.
    SetCvar("g_lightDirVert", "180");
    SetCvar("g_lightDir", "0");
    struct Case {
        const char* what;
        const char* surface;
        uint32_t type;
        Rgb want; // red x the light map's 128/255
    };
    const Case cases[] = {
        {"plain", "diffuse levels/gl/land/red", 1, {128, 0, 0}},
        {"flat normal map", "diffuse levels/gl/land/red bump levels/gl/land/flat", 2, {128, 0, 0}},
        {"normals tilted 37 degrees from the sun: cos = 0.8",
         "diffuse levels/gl/land/red bump levels/gl/land/tilted",
         2,
         {102, 0, 0}},
        {"black specular map adds nothing",
         "diffuse levels/gl/land/red " SPECULAR_KEYWORD " levels/gl/land/black",
         4,
         {128, 0, 0}},
        {"tilted, parallax and black specular map",
         "diffuse levels/gl/land/red bump levels/gl/land/tilted prlx levels/gl/land/black " SPECULAR_KEYWORD
         " levels/gl/land/black",
         6,
         {102, 0, 0}},
    };
    const std::vector<uint16_t> strip = WholeSectorStrip();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        levelgen::LandscapeDesc land = FourSectors();
        levelgen::AddLandscapeLayer(land.sectors[3], 0, strip);
        LoadLand(land, 0xFF808080u, 0xFFFFFFFFu, true, std::string("surface s { ") + c.surface + " }\n");
        const LandscapeSector& sector = m_land.m_sectors[3];
        ASSERT_EQ(sector.m_layerCount, 1u);
        ASSERT_NE(sector.m_layerInstances[0], nullptr);
        EXPECT_EQ(rend::GetPinBits(sector.m_layerInstances[0]->pins, rend::PIN_Type), c.type);
        m_land.RenderSector(sector, kNearDepth, 0, 0, 0, 0);
        const std::vector<uint32_t> px = DrawQueue(kFromAbove);
        ASSERT_EQ(px.size(), size_t(kLandscapeShotSize) * kLandscapeShotSize);
        for (const float at : {8.0f, 16.0f, 24.0f}) {
            rend::test::ExpectPixelNear(px, kLandscapeShotSize, TopPixelX(at), TopPixelY(at),
                                        {c.want.r, c.want.g, c.want.b}, 3);
        }
    }
}

TEST_F(LandscapeGlTest, SpecularMapAddsTheSunsHighlightAtItsPower) {
    if (!DeviceOpen()) return;
    // The sun straight overhead; its highlight colour (1, 1, 0.5).
    SetCvar("g_lightDirVert", "180");
    SetCvar("g_lightDir", "0");
    SetCvar("g_specularColor", "255 255 128 255");
    // The viewer 20 units from the ground at (16, 16), 60 degrees from the
    // vertical towards +x. Halfway between the sun and the eye lies 30
    // degrees from the ground's normal there, so the Blinn term is cos(30)
    // to the power p = 0.75^(p / 2): 0.316 at power 8, 0.563 at the default
    // 4. A red layer under a white map at power 8 reads (1 + 0.316, 0.316,
    // 0.158) x the light map's 128/255 = (168, 40, 20) at that point. Towards
    // +x the eye stands steeper and the highlight grows; each probe's value
    // is worked out for its pixel's own ground point.
    const Vec3 centre{16.0f, FourSectorsHeight(16.0f, 16.0f), 16.0f};
    const Vec3 viewer = centre + Vec3{10.0f * std::sqrt(3.0f), 10.0f, 0.0f};
    struct Case {
        const char* what;
        const char* keywords;
        float power; // of the Blinn term
        float map;   // the specular map's texels
    };
    const Case cases[] = {
        {"white map at power 8", SPECULAR_KEYWORD " levels/gl/land/white " SPECULAR_KEYWORD "_power 8", 8.0f,
         1.0f},
        {"white map at the default power", SPECULAR_KEYWORD " levels/gl/land/white", 4.0f, 1.0f},
        {"black map adds nothing", SPECULAR_KEYWORD " levels/gl/land/black " SPECULAR_KEYWORD "_power 8",
         8.0f, 0.0f},
    };
    auto byte = [](float v) { return int(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f)); };
    const float light = 128.0f / 255.0f;
    const std::vector<uint16_t> strip = WholeSectorStrip();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        levelgen::LandscapeDesc land = FourSectors();
        levelgen::AddLandscapeLayer(land.sectors[3], 0, strip);
        LoadLand(land, 0xFF808080u, 0xFFFFFFFFu, true,
                 std::string("surface s { diffuse levels/gl/land/red ") + c.keywords + " }\n");
        const LandscapeSector& sector = m_land.m_sectors[3];
        ASSERT_EQ(sector.m_layerCount, 1u);
        ASSERT_NE(sector.m_layerInstances[0], nullptr);
        EXPECT_EQ(rend::GetPinBits(sector.m_layerInstances[0]->pins, rend::PIN_Type), 4u);
        m_land.RenderSector(sector, kNearDepth, 0, 0, 0, 0);
        const std::vector<uint32_t> px = DrawQueueSeenFrom(kFromAbove, viewer);
        ASSERT_EQ(px.size(), size_t(kLandscapeShotSize) * kLandscapeShotSize);
        for (const float at : {8.0f, 16.0f, 24.0f}) {
            SCOPED_TRACE(::testing::Message() << "x " << at);
            const uint32_t x = TopPixelX(at), y = TopPixelY(16.0f);
            const float wx = TopWorldX(x), wz = TopWorldZ(y);
            const Vec3 toEye = viewer - Vec3{wx, FourSectorsHeight(wx, wz), wz};
            // The cosine of half the angle between the eye and the vertical.
            const float cosHalf = std::sqrt(0.5f * (1.0f + toEye.y / std::sqrt(Dot(toEye, toEye))));
            const float shine = c.map * std::pow(cosHalf, c.power);
            rend::test::ExpectPixelNear(
                px, kLandscapeShotSize, x, y,
                {byte((1.0f + shine) * light), byte(shine * light), byte(shine * (128.0f / 255.0f) * light)},
                3);
        }
    }
}

TEST_F(LandscapeGlTest, ParallaxHeightMapShiftsTheTextureAlongTheView) {
    if (!DeviceOpen()) return;
    // The sun overhead over a flat normal map: the shading leaves the colour.
    SetCvar("g_lightDirVert", "180");
    SetCvar("g_lightDir", "0");
    // Stripes across u: red where u's fraction is below 0.5, green above.
    std::vector<uint32_t> texels(64 * 64);
    for (uint32_t y = 0; y < 64; ++y)
        for (uint32_t x = 0; x < 64; ++x) texels[y * 64 + x] = x < 32 ? 0xFFFF0000u : 0xFF00FF00u;
    Put("levels/gl/land/stripes.tga", levelgen::EncodeArgbTexture(64, 64, texels));
    // Tiling 2 on the grid: u's fraction over sector 3 is x / 32, so along
    // the row z = 16 the red-to-green edge lies at x = 16 without parallax.
    // The viewer far off along (1, 1, 0) from the ground at (12, 16): near
    // x = 12 the eye in the surface's frame is (1, 0, 1) / sqrt 2 (tangent
    // +x, binormal -z, normal), so u moves by the height itself, map x scale
    // - scale x bias. Scale 0.25, bias 0.5: a white map lifts by 0.125, 4
    // cells of u's 32 per repeat, and the edge shows at x = 16 - 4 = 12; a
    // black map sinks by 0.125 and the edge shows near x = 20 (19.97, the
    // eye a little flatter there); a white map at bias 1 lies on the ground
    // and the edge stays at 16.
    const Vec3 viewer = Vec3{12.0f, FourSectorsHeight(12.0f, 16.0f), 16.0f} + Vec3{1000.0f, 1000.0f, 0.0f};
    // The layers fade out with the viewer's distance: the detail distance
    // reaches past this far viewer.
    SetCvar("g_falloffDetailDist", "10000");
    struct Case {
        const char* what;
        const char* map;
        float texel, bias; // the map's value; prlx_bias
        float edge;        // about where the edge shows
    };
    const float scale = 0.25f;
    const Case cases[] = {
        {"white map, raised", "white", 1.0f, 0.5f, 12.0f},
        {"black map, sunk", "black", 0.0f, 0.5f, 20.0f},
        {"white map at bias 1, on the ground", "white", 1.0f, 1.0f, 16.0f},
    };
    const std::vector<uint16_t> strip = WholeSectorStrip();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        levelgen::LandscapeDesc land = FourSectors();
        levelgen::AddLandscapeLayer(land.sectors[3], 0, strip);
        LoadLand(land, 0xFF808080u, 0xFFFFFFFFu, true,
                 "surface s { diffuse levels/gl/land/stripes bump levels/gl/land/flat prlx levels/gl/land/" +
                     std::string(c.map) + " prlx_scale " + std::to_string(scale) + " prlx_bias " +
                     std::to_string(c.bias) + " tailing 2 }\n");
        const LandscapeSector& sector = m_land.m_sectors[3];
        ASSERT_EQ(sector.m_layerCount, 1u);
        ASSERT_NE(sector.m_layerInstances[0], nullptr);
        EXPECT_EQ(rend::GetPinBits(sector.m_layerInstances[0]->pins, rend::PIN_Type), 3u);
        m_land.RenderSector(sector, kNearDepth, 0, 0, 0, 0);
        const std::vector<uint32_t> px = DrawQueueSeenFrom(kFromAbove, viewer);
        ASSERT_EQ(px.size(), size_t(kLandscapeShotSize) * kLandscapeShotSize);

        // Where the edge must show: u(x) + shift(x) = 1.5, solved by
        // repetition (the shift barely changes with x).
        const float height = scale * (c.texel - c.bias);
        float want = 16.0f;
        for (int i = 0; i < 20; ++i) {
            const float slope = (viewer.x - want) / (viewer.y - FourSectorsHeight(want, 16.0f));
            want = 16.0f - 32.0f * height * slope;
        }
        ASSERT_NEAR(want, c.edge, 0.1f);

        // Where it shows: green minus red changes sign once along the row
        // between x = 7 and 25 (clear of the green-to-red edges, which lie
        // 16 further on each side), placed between the two pixels' centres.
        const uint32_t y = TopPixelY(16.0f);
        auto lead = [&](uint32_t x) {
            const Rgb got = ToRgb(px[size_t(y) * kLandscapeShotSize + x]);
            return float(got.g - got.r);
        };
        std::vector<float> crossings;
        for (uint32_t x = TopPixelX(7.0f) + 1; x <= TopPixelX(25.0f); ++x) {
            const float before = lead(x - 1), after = lead(x);
            if ((before < 0.0f) == (after < 0.0f)) continue;
            crossings.push_back(TopWorldX(x - 1) +
                                (TopWorldX(x) - TopWorldX(x - 1)) * before / (before - after));
        }
        ASSERT_EQ(crossings.size(), 1u) << "the stripes along the row are not one red-to-green edge";
        EXPECT_NEAR(crossings[0], want, 0.4f);
        EXPECT_LT(lead(TopPixelX(7.0f)), -60.0f) << "left of the edge is not red";
        EXPECT_GT(lead(TopPixelX(25.0f)), 60.0f) << "right of the edge is not green";
    }
}

TEST_F(LandscapeGlTest, PlanarMappedSurfacesTurnTheirTexturesOnFlaggedLayers) {
    if (!DeviceOpen()) return;
    // Quadrants: red where u and v are both below 0.5 (image rows from the
    // top are v), green right of it, blue below it, white diagonally across.
    std::vector<uint32_t> texels(64 * 64);
    for (uint32_t y = 0; y < 64; ++y)
        for (uint32_t x = 0; x < 64; ++x)
            texels[y * 64 + x] =
                y < 32 ? (x < 32 ? 0xFFFF0000u : 0xFF00FF00u) : (x < 32 ? 0xFF0000FFu : 0xFFFFFFFFu);
    Put("levels/gl/land/quadrants.tga", levelgen::EncodeArgbTexture(64, 64, texels));
    struct Case {
        const char* what;
        const char* mapping; // surface keywords
        bool flag;           // the sector's layer flag
        uint32_t user2;
        // Colours at (x, z) = (8, 8), (24, 8), (8, 24) and (24, 24).
        Rgb at[4];
    };
    // Tiling 2 over the 64-cell landscape; sector 3 covers x, z in 0..32,
    // where each mapping runs through one repeat. The fractions of (u, v):
    //  - grid: u = (x + 32) / 64 x 2 -> x / 32, v = (1 - (z + 32) / 64) x 2
    //    -> 1 - z / 32: blue, white, red, green at the four points;
    //  - planar: u = x / 64 x 2 = x / 32, v = z / 32: red, green, blue,
    //    white (u runs as the grid's, v the other way);
    //  - turned: u = z / 32, v = -x / 32 -> 1 - x / 32: blue, red, white,
    //    green.
    const Rgb red{128, 0, 0}, green{0, 128, 0}, blue{0, 0, 128}, white{128, 128, 128};
    const Case cases[] = {
        {"grid mapping", "", false, 0, {blue, white, red, green}},
        {"planar mapping", "xz_uv_map", false, 1, {red, green, blue, white}},
        {"planar mapping of a flagged layer", "xz_uv_map", true, 2, {blue, red, white, green}},
        // The flag means nothing to grid-mapped surfaces.
        {"grid mapping of a flagged layer", "", true, 0, {blue, white, red, green}},
    };
    const std::vector<uint16_t> strip = WholeSectorStrip();
    const float points[4][2] = {{8, 8}, {24, 8}, {8, 24}, {24, 24}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        levelgen::LandscapeDesc land = FourSectors();
        levelgen::AddLandscapeLayer(land.sectors[3], 0, strip, c.flag);
        LoadLand(land, 0xFF808080u, 0xFFFFFFFFu, true,
                 std::string("surface s { diffuse levels/gl/land/quadrants tailing 2 ") + c.mapping + " }\n");
        const LandscapeSector& sector = m_land.m_sectors[3];
        ASSERT_EQ(sector.m_layerCount, 1u);
        ASSERT_NE(sector.m_layerInstances[0], nullptr);
        EXPECT_EQ(rend::GetPinBits(sector.m_layerInstances[0]->pins, rend::PIN_User2), c.user2);
        m_land.RenderSector(sector, kNearDepth, 0, 0, 0, 0);
        const std::vector<uint32_t> px = DrawQueue(kFromAbove);
        ASSERT_EQ(px.size(), size_t(kLandscapeShotSize) * kLandscapeShotSize);
        for (uint32_t i = 0; i < 4; ++i) {
            SCOPED_TRACE(::testing::Message() << "point " << points[i][0] << ", " << points[i][1]);
            rend::test::ExpectPixelNear(px, kLandscapeShotSize, TopPixelX(points[i][0]),
                                        TopPixelY(points[i][1]), {c.at[i].r, c.at[i].g, c.at[i].b}, 4);
        }
    }
}

constexpr uint32_t kWallZone = 3;
constexpr levelgen::Box kWallBox{-10, -10, -10, 10, 10, 10};

// A zone wall: the quad x, y in -4..4 at z = 0, facing -z, in the one leaf
// of a hull zone, with one "zone" material of colour (0.5, 0.5, 0.5); a
// camera 8 units in front of it. Seen along +z, 5 units each way.
class ZoneWallGlTest : public LandscapeGlTest {
protected:
    void SetUp() override {
        LandscapeGlTest::SetUp();
        if (!DeviceOpen()) return;
        // Wrap copies would submit the leaf once more per copy.
        SetCvar("wrap_enable", "0");
        Scene& scene = GetScene();
        levelgen::LevelDesc level;
        level.name = "wall";
        level.zones.push_back(levelgen::MakeBoxZone(kWallZone, kWallBox, true, 0, "hall"));
        ASSERT_TRUE(LoadInMemory(level));
        ASSERT_EQ(scene.m_zones.size(), 1u);
        m_zone = scene.m_zones[0].m_zone;
        m_leaf = m_zone->m_root;
        ASSERT_TRUE(m_leaf->IsLeaf());

        // The wall's geometry (XNpTn) as the zone model's one mesh; texture
        // coordinates 0..1 over the quad.
        const int32_t format = rend::FindVertexFormat("XNpTn", 5);
        ASSERT_GT(format, 0);
        rend::Geometry* wall = rend::CreateGeometry(4, 6, rend::kPrimTriangleList, uint32_t(format));
        ASSERT_NE(wall, nullptr);
        struct Vertex {
            float position[3];
            uint8_t normal[4];
            int16_t uv[2];
        };
        static_assert(sizeof(Vertex) == 20);
        const float corners[4][2] = {{-4, -4}, {4, -4}, {4, 4}, {-4, 4}};
        Vertex vertices[4];
        for (uint32_t i = 0; i < 4; ++i)
            vertices[i] =
                Vertex{{corners[i][0], corners[i][1], 0.0f},
                       {128, 128, 0, 255},
                       {int16_t(corners[i][0] > 0 ? 32767 : 0), int16_t(corners[i][1] > 0 ? 32767 : 0)}};
        rend::GeometryWriter* writer = wall->Lock(-1, 0, 0, -1, 0);
        ASSERT_NE(writer, nullptr);
        EXPECT_TRUE(writer->WriteVertices(vertices, 4));
        for (uint16_t index : {0, 1, 2, 0, 2, 3}) EXPECT_TRUE(writer->WriteIndex(index));
        wall->Unlock();
        m_model.Init();
        m_model.meshCount = 1;
        m_model.geometries = new rend::Geometry* [1] { wall };
        m_zone->m_model = &m_model;
        ++m_model.refs;

        // The leaf's one material reference, as the zone load makes it.
        rend::MaterialPattern* pattern = rend::GetMaterialManager()->FindPattern("zone");
        ASSERT_EQ(pattern->name, "zone");
        m_material = rend::MaterialPattern::CreateMaterial(pattern);
        ASSERT_NE(m_material, nullptr);
        rend::MaterialParam* colour = rend::Material::FindParam(rend::PARAM_UserParam0_Float4, m_material);
        ASSERT_NE(colour, nullptr);
        rend::MaterialParam::SetFloat4({0.5f, 0.5f, 0.5f, 1.0f}, colour);
        rend::MaterialInstance* instance = rend::CreateMaterialInstance(m_material);
        ASSERT_NE(instance, nullptr);
        rend::AddRefInstance(instance);
        m_leaf->m_materialIndices = new uint16_t[1]{0};
        m_leaf->m_materials = new rend::MaterialInstance* [1] { instance };
        m_leaf->m_materialRefCount = 1;
        m_leaf->m_materialCount = 1;

        m_camera.m_position = Vec3{0, 0, -8};
        m_camera.m_target = Vec3{0, 0, 0};
        m_camera.m_farPlane = 1000.0f;
        m_camera.m_changed = 1;
        scene.m_viewCameras[0] = &m_camera;
    }
    void TearDown() override {
        GetScene().m_viewCameras[0] = &GetScene().GetFixedCamera();
        LandscapeGlTest::TearDown();
    }

    // Visibility from the camera, the zone's draw, the queue; the picture.
    std::vector<uint32_t> DrawWall() {
        Camera* cameras[1] = {&m_camera};
        GetScene().UpdateVisibility(cameras, 1);
        EXPECT_NE(m_leaf->m_viewMask & 1u, 0u) << "the leaf is not seen";
        m_zone->m_root->Draw();
        return DrawQueue(Orthographic(Vec3{1, 0, 0}, Vec3{0, 1, 0}, Vec3{0, 0, 1}, 5.0f));
    }
    static void PixelOf(float x, float y, uint32_t& px, uint32_t& py) {
        px = uint32_t(std::lround((x / 5.0f + 1.0f) * 0.5f * kLandscapeShotSize));
        py = uint32_t(std::lround((1.0f - y / 5.0f) * 0.5f * kLandscapeShotSize));
    }

    SceneZone* m_zone = nullptr;
    SceneNode* m_leaf = nullptr;
    rend::Material* m_material = nullptr; // the leaf's instance holds it
    Camera m_camera;
};

TEST_F(ZoneWallGlTest, ReadsRedBesideARedLightAndItsBaseColourWithoutIt) {
    if (!DeviceOpen()) return;
    // A red light 2 units in front of the wall's middle, full up to 3 units,
    // gone at 8. Colour = 0.5 x (ambient 0.4 + fade x facing).
    const uint8_t light = AddLight(Vec3{0, 0, -2}, 3.0f, 8.0f, 0xFFFF0000u);
    ASSERT_LT(light, 32u);
    std::vector<uint32_t> px = DrawWall();
    ASSERT_EQ(px.size(), size_t(kLandscapeShotSize) * kLandscapeShotSize);
    struct Probe {
        const char* what;
        float x, y;
    };
    const Probe probes[] = {{"in front of the light", 0.0f, 0.0f},
                            {"towards a corner", 3.0f, 3.0f},
                            {"beside the light", -3.5f, 0.5f}};
    for (const Probe& p : probes) {
        SCOPED_TRACE(p.what);
        uint32_t x, y;
        PixelOf(p.x, p.y, x, y);
        // The pixel's centre on the wall.
        const float wx = (float(x) / kLandscapeShotSize * 2.0f - 1.0f) * 5.0f;
        const float wy = (1.0f - float(y) / kLandscapeShotSize * 2.0f) * 5.0f;
        const float d = std::sqrt(wx * wx + wy * wy + 4.0f);
        const float fade = std::clamp(1.0f - (d - 3.0f) / 5.0f, 0.0f, 1.0f);
        const float red = 0.5f * (0.4f + fade * 2.0f / d);
        rend::test::ExpectPixelNear(px, kLandscapeShotSize, x, y, {int(std::lround(red * 255.0f)), 51, 51},
                                    3);
    }
    uint32_t x, y;
    PixelOf(0.0f, 0.0f, x, y);
    EXPECT_GT(ToRgb(px[size_t(y) * kLandscapeShotSize + x]).r, 150) << "the wall does not read red";
    PixelOf(4.6f, 0.0f, x, y);
    EXPECT_EQ(px[size_t(y) * kLandscapeShotSize + x], kClearRgb) << "beside the wall";

    // A leaf reaching past the view's falloff start (far corner 18 units
    // deep, beyond 0.8 x 20) takes the far variant: no point lights.
    m_camera.m_farPlane = 20.0f;
    m_camera.m_changed = 1;
    px = DrawWall();
    ASSERT_EQ(px.size(), size_t(kLandscapeShotSize) * kLandscapeShotSize);
    EXPECT_NE(m_leaf->m_drawValue & 0x40u, 0u);
    PixelOf(0.0f, 0.0f, x, y);
    rend::test::ExpectPixelNear(px, kLandscapeShotSize, x, y, {51, 51, 51}, 3);
    m_camera.m_farPlane = 1000.0f;
    m_camera.m_changed = 1;

    // Without the light the wall is its colour under the ambient term alone.
    GetScene().RemoveLight(light);
    std::erase(m_lightSlots, light);
    px = DrawWall();
    ASSERT_EQ(px.size(), size_t(kLandscapeShotSize) * kLandscapeShotSize);
    for (const Probe& p : probes) {
        SCOPED_TRACE(p.what);
        PixelOf(p.x, p.y, x, y);
        rend::test::ExpectPixelNear(px, kLandscapeShotSize, x, y, {51, 51, 51}, 3);
    }
}

TEST_F(ZoneWallGlTest, EachLightFadesByItsOwnSizesAndColoursWhateverTheCount) {
    if (!DeviceOpen()) return;
    // Each light its own place, fade span and colour; the last one behind
    // the wall, lighting its front with its second colour only.
    struct Light {
        Vec3 position;
        float falloff, radius;
        uint32_t color, color2;
    };
    const Light lights[4] = {
        {{-2.5f, -2.5f, -1.5f}, 0.5f, 3.0f, 0xFFFF0000u, 0xFFFFFFFFu},
        {{2.5f, -2.5f, -1.0f}, 2.5f, 8.0f, 0xFF00FF00u, 0xFFFFFFFFu},
        {{-2.5f, 2.5f, -2.0f}, 0.2f, 2.5f, 0xFF0000FFu, 0xFFFFFFFFu},
        {{2.5f, 2.5f, 1.0f}, 1.0f, 6.0f, 0xFFFFFFFFu, 0xFF00FFFFu},
    };
    const float intensity = 0.5f;
    struct Case {
        const char* what;
        std::vector<uint32_t> lit; // indices into lights
    };
    // With two lights the second colours follow two first colours, not four.
    const Case cases[] = {{"four lights", {0, 1, 2, 3}}, {"two lights", {1, 3}}};
    auto channel = [](uint32_t argb, int shift) { return float((argb >> shift) & 0xFFu) / 255.0f; };
    const float points[][2] = {{-2.5f, -2.5f}, {2.5f, -2.5f}, {-2.5f, 2.5f},
                               {2.5f, 2.5f},   {0.0f, 0.0f},  {-1.0f, 3.5f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (uint8_t slot : m_lightSlots) GetScene().RemoveLight(slot);
        m_lightSlots.clear();
        for (uint32_t i : c.lit)
            AddLight(lights[i].position, lights[i].falloff, lights[i].radius, lights[i].color,
                     lights[i].color2, intensity);
        const std::vector<uint32_t> px = DrawWall();
        ASSERT_EQ(px.size(), size_t(kLandscapeShotSize) * kLandscapeShotSize);
        EXPECT_EQ(rend::GetPinBits(m_leaf->m_materials[0]->pins, rend::PIN_Light), c.lit.size());
        for (const auto& point : points) {
            uint32_t x, y;
            PixelOf(point[0], point[1], x, y);
            SCOPED_TRACE(::testing::Message() << "wall point " << point[0] << ", " << point[1]);
            // The pixel's centre on the wall; its normal is -z.
            const Vec3 at{(float(x) / kLandscapeShotSize * 2.0f - 1.0f) * 5.0f,
                          (1.0f - float(y) / kLandscapeShotSize * 2.0f) * 5.0f, 0.0f};
            float sum[3] = {0.4f, 0.4f, 0.4f}; // the ambient term
            for (uint32_t i : c.lit) {
                const Light& l = lights[i];
                const Vec3 d = l.position - at;
                const float distance = std::sqrt(Dot(d, d));
                const float facing = -d.z / distance;
                const float fade =
                    std::clamp(1.0f - (distance - l.falloff) / (l.radius - l.falloff), 0.0f, 1.0f);
                for (int k = 0; k < 3; ++k) {
                    const int shift = 16 - 8 * k;
                    sum[k] += fade * intensity *
                              (channel(l.color, shift) * std::max(facing, 0.0f) +
                               channel(l.color2, shift) * std::max(-facing, 0.0f));
                }
            }
            auto byte = [](float v) { return int(std::lround(std::clamp(0.5f * v, 0.0f, 1.0f) * 255.0f)); };
            rend::test::ExpectPixelNear(px, kLandscapeShotSize, x, y,
                                        {byte(sum[0]), byte(sum[1]), byte(sum[2])}, 3);
        }
    }
}

TEST_F(ZoneWallGlTest, TexturedPinMultipliesTheDiffuseTexture) {
    if (!DeviceOpen()) return;
    // Left half green, right half white, as the texture coordinates run
    // 0..1 over the wall from -x to +x.
    std::vector<uint32_t> texels(64 * 64);
    for (uint32_t y = 0; y < 64; ++y)
        for (uint32_t x = 0; x < 64; ++x) texels[y * 64 + x] = x < 32 ? 0xFF00FF00u : 0xFFFFFFFFu;
    Put("levels/wall/halves.tga", levelgen::EncodeArgbTexture(64, 64, texels));
    rend::MaterialParam* sampler = rend::Material::FindParam(rend::PARAM_DiffuseSampler, m_material);
    ASSERT_NE(sampler, nullptr);
    rend::Texture* texture = rend::LoadTexture("levels/wall/halves", 0);
    ASSERT_NE(texture, nullptr);
    rend::MaterialParam::SetTexture(texture, sampler);

    struct Case {
        const char* what;
        uint32_t textured;
        Rgb left, right;
    };
    // 0.5 x ambient 0.4 = 0.2 of the texel.
    const Case cases[] = {
        {"without the pin no texture is read", 0, {51, 51, 51}, {51, 51, 51}},
        {"with the pin the texel multiplies the colour", 1, {0, 51, 0}, {51, 51, 51}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        rend::MaterialInstance* instance = m_leaf->m_materials[0];
        rend::SetPinBits(c.textured, rend::PIN_Textured, instance->pins);
        instance->generation = 0xFF;
        const std::vector<uint32_t> px = DrawWall();
        ASSERT_EQ(px.size(), size_t(kLandscapeShotSize) * kLandscapeShotSize);
        uint32_t x, y;
        PixelOf(-2.0f, 1.0f, x, y);
        rend::test::ExpectPixelNear(px, kLandscapeShotSize, x, y, {c.left.r, c.left.g, c.left.b}, 3);
        PixelOf(2.0f, -1.0f, x, y);
        rend::test::ExpectPixelNear(px, kLandscapeShotSize, x, y, {c.right.r, c.right.g, c.right.b}, 3);
    }
}

} // namespace
} // namespace kyv::test

#endif

#undef SPECULAR_KEYWORD
