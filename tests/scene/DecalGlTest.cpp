// Decals on the real OpenGL layer, headless through SDL's offscreen video
// driver, over the bundled demo level (its zones and landscape drawn by the
// bundled patterns, the decals by the "Decals" pattern, all built into a
// shader cache by the shader tool), seen from straight above.
//
// Built directly (the clipping builders on the level's own surfaces, the
// decal system's list material, submissions in the decals pass):
//  - each blend of a solid-colour decal covers exactly its projected square
//    (to a margin of two pixels) with the colour the blend gives, on the
//    west hall's floor (zone geometry) and on the yard (the landscape), and
//    changes nothing else; a parallax kind over a flat relief draws as the
//    flat kind;
//  - the texture lies as the builders measure u and v (not mirrored);
//  - a point light bound to the draw lights a mesh-lit decal as it lights
//    the floor; a projector draw gives an alpha decal the light the
//    projectors pass gave the floor it covers;
//  - a timed decal is whole up to 28 s of game time, half faded at 31.5 s
//    and gone at 35 s, also across the 1024 s wrap of the stamp; a permanent
//    one never fades.
// Through the game's path (placed decals, Scene::QueueDecalAt, skid marks,
// DecalsSystem::Render), on the floor and the yard:
//  - a permanent decal fills its projected square and no more;
//  - a timed decal is gone at +35 s of game time;
//  - a skid-mark strip driven along an S-shaped path marks every sample
//    past its fade-in, with no gap at the joins of its segments, and
//    nothing two half widths aside.
// Every test ends with no WARNING or ERROR line logged.
#include <SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "GlTestSupport.h"
#include "MaterialTestSupport.h"
#include "SceneGlSupport.h"
#include "SceneTestSupport.h"
#include "render/Camera.h"
#include "core/Cvar.h"
#include "core/Timer.h"
#include "scene/DecalClip.h"
#include "scene/DecalPlacedFile.h"
#include "scene/DecalsSystem.h"
#include "scene/Landscape.h"
#include "scene/Scene.h"
#include "scene/Skidmarks.h"
#include "render/Geometry.h"
#include "render/Material.h"
#include "render/MaterialParams.h"
#include "render/RenderDevice.h"
#include "render/RenderQueue.h"
#include "render/RenderStates.h"
#include "render/ShaderParams.h"
#include "render/Texture.h"
#include "render/TextureManager.h"
#include "tools/levelgen/LevelGen.h"
#include "tools/levelgen/LevelGenLandscape.h"

#ifdef KYV_SOURCE_DATA

namespace kyv::test {
namespace {

constexpr uint32_t kDecalShotSize = 128;
constexpr uint32_t kDecalClear = 0xFF0000FFu; // blue
constexpr float kDecalCameraFov = 1.5707964f; // 90 degrees
// The decal texture's one colour, and its channels.
constexpr uint32_t kSolid = 0xFF30A050u;
constexpr int kSolidRgb[3] = {0x30, 0xA0, 0x50};
// The decal patterns' default ambient term (UserParam1_Float4).
constexpr float kAmbient = 0.4f;

constexpr const char* kDecalFile =
    "// Solid-colour kinds of every blend.\n"
    "solid_alpha { diffuse { texture textures/decals/solid filter Point } blend alpha }\n"
    "solid_parallax { diffuse { texture textures/decals/solid filter Point } "
    "normal { texture textures/decals/flat_relief filter Point } blend alpha material parallax }\n"
    "solid_modulate { diffuse { texture textures/decals/solid filter Point } blend modulate }\n"
    "solid_modulate2x { diffuse { texture textures/decals/solid filter Point } blend modulate2x }\n"
    "solid_add { diffuse { texture textures/decals/solid filter Point } blend add }\n"
    "solid_alien { diffuse { texture textures/decals/solid filter Point } blend alien }\n"
    "quarter_add { diffuse { texture textures/decals/quarter filter Point addressU Clamp addressV Clamp } "
    "blend add }\n"
    "skid { diffuse { texture textures/decals/solid filter Point addressV Wrap } blend alpha }\n";

// True when every channel of the pixel is within tolerance of the wanted one.
bool Near(uint32_t pixel, const Rgb3& want, int tolerance) {
    const Rgb3 p = Channels(pixel);
    for (int k = 0; k < 3; ++k)
        if (std::abs(p.c[k] - want.c[k]) > tolerance) return false;
    return true;
}

// What a blend makes of the bare picture's pixel under a solid decal of
// full alpha, for the kinds whose result follows from the picture alone
// (the lit alpha kind is checked against the light instead).
Rgb3 Blended(const char* kind, uint32_t bare) {
    const Rgb3 b = Channels(bare);
    Rgb3 out{};
    for (int k = 0; k < 3; ++k) {
        const float d = float(b.c[k]), s = float(kSolidRgb[k]);
        float v = d;
        if (std::string(kind) == "solid_modulate") v = d * s / 255.0f;
        if (std::string(kind) == "solid_modulate2x") v = 2.0f * d * s / 255.0f;
        if (std::string(kind) == "solid_add") v = d + s;
        if (std::string(kind) == "solid_alien") v = s;
        out.c[k] = std::min(int(std::lround(v)), 255);
    }
    return out;
}

// The demo landscape's light map (one texel a cell) as the tests replace
// it: texel (x, y) = (kRampBase + x, kRampBase + y, kRampBlue).
constexpr uint32_t kLightmapCells = 128;
constexpr uint32_t kRampBase = 40;
constexpr uint32_t kRampBlue = 200;

// The solid colour under the ramp light map at world (x, z) of the demo
// landscape (the grid spans -128..128 in cells of 2, the map's first row
// over the last cell row), filtered linearly between texel centres; the
// sun unshadowed.
Rgb3 SolidOnRamps(float x, float z) {
    const float column = std::clamp((x + 128.0f) / 2.0f - 0.5f, 0.0f, float(kLightmapCells - 1));
    const float imageRow =
        std::clamp(float(kLightmapCells) - (z + 128.0f) / 2.0f - 0.5f, 0.0f, float(kLightmapCells - 1));
    const float light[3] = {float(kRampBase) + column, float(kRampBase) + imageRow, float(kRampBlue)};
    Rgb3 out{};
    for (int k = 0; k < 3; ++k) out.c[k] = int(std::lround(float(kSolidRgb[k]) * light[k] / 255.0f));
    return out;
}

// A surface of the test: where the decal lies and the camera above it.
struct DecalSurface {
    const char* what;
    float x, z;
    bool landscape; // the leaf's landscape surface, else its zone geometry
    float cameraHeight;
};

float HeightAt(const DecalSurface& s, float x, float z) {
    return s.landscape ? levelgen::DemoLandscapeHeight(x, z) : levelgen::kDemoHallFloorY;
}

// Whether a pixel shows the solid alpha kind at full cover: on the floor
// the colour under the ambient term; on the light-mapped yard the colour
// times the light map where the point lies.
bool ShowsSolid(const DecalSurface& s, const Vec3& w, uint32_t drawn) {
    if (s.landscape) return Near(drawn, SolidOnRamps(w.x, w.z), 3);
    Rgb3 lit{};
    for (int k = 0; k < 3; ++k) lit.c[k] = int(std::lround(kSolidRgb[k] * kAmbient));
    return Near(drawn, lit, 2);
}

// The west hall (0..16 in x and z): its floor at kDemoHallFloorY, the square within
// the leaf over x and z 0..8. The yard away from the halls, gently waved.
const DecalSurface kDecalHallFloor = {"the west hall's floor (zone geometry)", 4.0f, 4.0f, false, 7.5f};
const DecalSurface kDecalYard = {"the yard's ground (the landscape)", -40.0f, 20.0f, true, 14.0f};

// One decal built straight into a geometry of its own.
struct BuiltDecal {
    rend::Geometry* geometry = nullptr;
    rend::MaterialInstance* instance = nullptr;
    uint32_t count = 0;
};

class DecalGlTest : public SceneGlFixture {
protected:
    static void SetUpTestSuite() {
        OpenSceneFolder({"landscape.mmp", "zone.mmp", "model.mmp", "shadowblur.mmp",
                         "posteffects/overlay.mmp", "misc/rect2d.mmp", "decals.mmp"});
        s_folder->Put("textures/decals/solid.tga", levelgen::EncodeCheckerTexture(8, kSolid, kSolid));
        // A flat relief: the normal straight out of the surface, the height
        // in the middle of its range.
        s_folder->Put("textures/decals/flat_relief.tga",
                      levelgen::EncodeCheckerTexture(8, 0x808080FFu, 0x808080FFu));
        s_folder->Put("textures/decals/white.tga",
                      levelgen::EncodeCheckerTexture(8, 0xFFFFFFFFu, 0xFFFFFFFFu));
        // The solid colour in the top left quarter (rows and columns 0..7),
        // black elsewhere.
        std::vector<uint32_t> quarter(16 * 16, 0xFF000000u);
        for (uint32_t y = 0; y < 8; ++y)
            for (uint32_t x = 0; x < 8; ++x) quarter[y * 16 + x] = kSolid;
        s_folder->Put("textures/decals/quarter.tga", levelgen::EncodeArgbTexture(16, 16, quarter));
        s_folder->Put("gamedata/decals.dat",
                      std::vector<uint8_t>(kDecalFile, kDecalFile + std::strlen(kDecalFile)));
        PutDemoLevelWithoutGrass();
        // The landscape's light map replaced by ramps, so that a decal's
        // light tells where it read the map: red rises along the columns,
        // green along the image's rows (against the cell rows), blue is
        // constant.
        std::vector<uint32_t> ramps(size_t(kLightmapCells) * kLightmapCells);
        for (uint32_t y = 0; y < kLightmapCells; ++y)
            for (uint32_t x = 0; x < kLightmapCells; ++x)
                ramps[size_t(y) * kLightmapCells + x] =
                    0xFF000000u | (kRampBase + x) << 16 | (kRampBase + y) << 8 | kRampBlue;
        s_folder->Put("levels/demo/lightmaps/landscape.tga",
                      levelgen::EncodeArgbTexture(kLightmapCells, kLightmapCells, ramps));
        BuildSceneFolder();
    }

    void SetUp() override {
        OpenDemoScene("decals", kDecalShotSize, &m_open);
        if (IsSkipped() || HasFatalFailure()) return;
        ASSERT_NE(GetScene().m_landscape, nullptr);
        // After the level: the direct tests see no placed decal of its own.
        m_decals.Init(kDecalDescriptionFile);
        SetDecalsSystem(&m_decals);
        ASSERT_GT(m_decals.Descriptions().GetCount(), 0u);
        m_camera.m_aspect = 1.0f;
        m_camera.m_fov = kDecalCameraFov;
        m_camera.m_nearPlane = 0.5f;
        m_camera.m_farPlane = 600.0f;
        GetScene().m_viewCameras[0] = &m_camera;
        SetGameTime(100.0f);
        rend::AssignTexture(m_white, rend::LoadTexture("textures/decals/white", 0));
        ASSERT_NE(m_white, nullptr);
    }

    void TearDown() override {
        if (m_open) {
            EXPECT_EQ(m_log.Lines(), std::vector<std::string>{});
        }
        rend::ClearRenderQueue();
        for (BuiltDecal& d : m_built) {
            if (d.instance) rend::ReleaseInstance(d.instance);
            if (d.geometry) d.geometry->Release();
        }
        m_built.clear();
        if (m_open) {
            Scene& scene = GetScene();
            scene.m_viewCameras[0] = &scene.GetFixedCamera();
            scene.Unload();
            rend::AssignTexture(m_white, nullptr);
            m_decals.Shutdown();
            SetDecalsSystem(nullptr);
            scene.Shutdown();
            ModelManager::Instance()->Shutdown();
            ModelManager::Destroy();
        }
        SetGameTime(0.0f);
        Skidmarks_Reset();
        CloseSceneDevice();
    }

    bool DeviceOpen() const { return m_open && !HasFatalFailure(); }

    // The game time, and the render time the frame recorder hands the
    // shaders along with it.
    static void SetGameTime(float seconds) {
        GetGameTimer().SetGameTime(seconds);
        rend::SetRenderTime(seconds);
    }

    const DecalDescription* Kind(const char* name) const {
        const DecalDescription* d = m_decals.FindDescription(name);
        EXPECT_NE(d, nullptr) << name;
        return d;
    }

    // A decal of `kind` over the square of half size `half` around the
    // surface's (x, z), projected straight down, built with the clipping
    // builders from the surfaces of the leaves under it (the landscape's or
    // the zone geometry's), its material the decal system's list material.
    BuiltDecal Build(const DecalSurface& s, const char* kind, float half, bool permanent) {
        BuiltDecal out;
        const DecalDescription* description = Kind(kind);
        if (!description) return out;
        Scene& scene = GetScene();
        const Vec3 centre{s.x, HeightAt(s, s.x, s.z), s.z};
        DecalRequest request;
        request.Set(description, centre, Vec3{0.0f, 1.0f, 0.0f}, Vec3{1.0f, 0.0f, 0.0f},
                    Vec3{half, half, 2.0f});
        const DecalUvRect uv{description->m_uOffset, description->m_vOffset, description->m_uScale,
                             description->m_vScale};
        const DecalUvLines lines = DecalGeometry::ChooseUvCase(request);

        out.geometry =
            rend::CreateGeometry(kDecalBlockVertices, 0, rend::kPrimTriangleList, kDecalVertexFormat);
        EXPECT_NE(out.geometry, nullptr);
        if (!out.geometry) return out;
        out.geometry->AddRef();
        m_built.push_back(out);
        rend::GeometryWriter* writer = out.geometry->Lock(int32_t(kDecalBlockVertices), 0, 0, 0, 0);
        EXPECT_NE(writer, nullptr);
        if (!writer) return out;
        const BoundingBox box{centre - Vec3{half, 2.0f, half}, centre + Vec3{half, 2.0f, half}};
        std::vector<SceneNode*> leaves(scene.m_leafCount + 1u);
        const uint16_t leafCount = scene.LeavesInBox(box, leaves.data());
        const LeafSurface* used = nullptr;
        for (uint16_t l = 0; l < leafCount; ++l) {
            const SceneNode& leaf = *leaves[l];
            for (uint32_t i = 0; i < leaf.m_surfaceCount; ++i) {
                const LeafSurface& surface = leaf.m_surfaces[i];
                if ((surface.m_landscape != 0) != s.landscape) continue;
                if (s.landscape) {
                    const auto& sector = *static_cast<const LandscapeSector*>(surface.m_sector);
                    uint16_t cells[kLandscapeCellsInBoxRoom];
                    const uint32_t n = scene.m_landscape->CellsInBox(cells, box, sector);
                    DecalGeometry::ClipTriangles(*writer, cells, n, request, *scene.m_landscape, sector, uv,
                                                 permanent ? 1u : 0u, lines);
                } else {
                    const DecalMeshSource source{surface.m_vertices, surface.m_vertexCount,
                                                 surface.m_vertexLayout};
                    DecalGeometry::ClipTriangles(*writer, surface.m_triangles, surface.m_triangleCount * 3,
                                                 request, source, uv, permanent ? 1u : 0u, lines);
                }
                used = &surface;
            }
        }
        out.count = writer->VerticesWritten();
        out.geometry->Unlock();
        EXPECT_GT(out.count, 0u) << s.what;
        const int32_t list = m_decals.FindOrCreateList(description, used, permanent);
        EXPECT_GE(list, 0);
        if (list < 0) return out;
        out.instance = rend::CreateMaterialInstance(m_decals.GetList(size_t(list)).m_material);
        EXPECT_NE(out.instance, nullptr);
        if (out.instance) rend::AddRefInstance(out.instance);
        m_built.back() = out;
        return out;
    }

    // The test's projector: straight down from 6 units above the west hall
    // floor's (4, 4), forward -y, up +z, right +x, its footprint 6 by 6 on
    // the floor, its image white, its colour adding kProjectorRgb.
    static constexpr float kProjectorHeight = 6.0f, kProjectorTan = 0.5f, kProjectorNear = 0.5f,
                           kProjectorFar = 50.0f;
    static constexpr uint32_t kProjectorColour = 0xFF203040u;
    static constexpr int kProjectorRgb[3] = {0x20, 0x30, 0x40};
    void AddProjector() {
        Matrix4 transform = Matrix4::Identity();
        const Vec3 axes[3] = {{1.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 1.0f}, {0.0f, -1.0f, 0.0f}};
        for (int i = 0; i < 3; ++i) {
            transform.m[0][i] = axes[i].x;
            transform.m[1][i] = axes[i].y;
            transform.m[2][i] = axes[i].z;
        }
        EXPECT_GE(GetScene().AddProjector(m_white, transform, ProjectorPosition(),
                                          2.0f * std::atan(kProjectorTan), 1.0f, kProjectorNear,
                                          kProjectorFar, kProjectorColour),
                  0);
    }
    static Vec3 ProjectorPosition() { return Vec3{kDecalHallFloor.x, kProjectorHeight, kDecalHallFloor.z}; }
    // Binds the projector to a decal's instance as the decal system binds a
    // projector set: 4 rows of matrix, the colour, the image.
    void BindProjector(const BuiltDecal& d) {
        const Vec3 p = ProjectorPosition();
        const rend::Vector4 rows[4] = {{1.0f, 0.0f, 0.0f, -p.x},
                                       {0.0f, 0.0f, 1.0f, -p.z},
                                       {0.0f, -1.0f, 0.0f, p.y},
                                       {0.5f / kProjectorTan, 0.5f / kProjectorTan,
                                        1.0f / (kProjectorFar - kProjectorNear),
                                        -kProjectorNear / (kProjectorFar - kProjectorNear)}};
        const rend::Vector4 colour{kProjectorRgb[0] / 255.0f, kProjectorRgb[1] / 255.0f,
                                   kProjectorRgb[2] / 255.0f, 1.0f};
        rend::MaterialParam* matrices = rend::MaterialInstance::FindParam(rend::PARAM_ProjLights, d.instance);
        rend::MaterialParam* colours = rend::MaterialInstance::FindParam(rend::PARAM_ProjColors, d.instance);
        rend::MaterialParam* images =
            rend::MaterialInstance::FindParam(rend::PARAM_ProjLightsSamplers, d.instance);
        ASSERT_NE(matrices, nullptr);
        ASSERT_NE(colours, nullptr);
        ASSERT_NE(images, nullptr);
        rend::MaterialParam::Clear(matrices);
        rend::MaterialParam::SetFloat4Array(4, matrices, rows);
        rend::MaterialParam::Clear(colours);
        rend::MaterialParam::SetFloat4Array(1, colours, &colour);
        rend::MaterialParam::SetTextures(images, &m_white, 1);
    }

    // One frame: visibility, the scene submitted, then `submit`, the queue
    // drawn into the scene targets with the camera's matrices; the picture.
    std::vector<uint32_t> DrawFrame(const std::function<void()>& submit = {}, bool projector = false) {
        Scene& scene = GetScene();
        m_camera.m_changed = 1;
        Camera* cameras[1] = {&m_camera};
        scene.UpdateVisibility(cameras, 1);
        if (projector) AddProjector();
        scene.Render();
        if (submit) submit();

        rend::RenderGlobals& globals = rend::Globals();
        gfx::Device* device = globals.device;
        EXPECT_EQ(device->SetRenderTarget(0, globals.sceneColor), gfx::kOk);
        EXPECT_EQ(device->SetDepthStencilSurface(globals.sceneDepth), gfx::kOk);
        rend::ClearNow(kDecalClear, 5);
        rend::MarkGlobalParamsDirty(rend::kAllGlobalsDirty);
        const Vec3 eye = m_camera.m_position;
        rend::PushWorldMatrixNow(Matrix4::FromTranslation(eye * -1.0f));
        rend::PushViewProjMatrixNow(Matrix4::FromTranslation(eye) * ViewProjOf(m_camera));
        rend::DrawRenderQueue(0);
        rend::ClearRenderQueue();
        EXPECT_TRUE(rend::PopViewProjMatrixNow());
        EXPECT_TRUE(rend::PopWorldMatrixNow());
        std::vector<uint32_t> picture = rend::test::ReadBackSceneColor();
        EXPECT_EQ(picture.size(), size_t(kDecalShotSize) * kDecalShotSize);
        picture.resize(size_t(kDecalShotSize) * kDecalShotSize);
        return picture;
    }

    // Submits a built decal in the decals pass; light count as the decal
    // system's pins override gives it (0: none).
    static void Submit(const BuiltDecal& d, uint32_t lights = 0, uint32_t tag = 0) {
        const uint32_t mask = lights > 0 ? rend::PinFieldMask(rend::PIN_Light) : 0u;
        const uint32_t value = lights << 9;
        rend::SubmitObject(mask, d.geometry, d.instance, 0, d.count, 0.0f, value, tag, 0, 0);
    }
    // The projector draw of a decal: the pins override of ProjLights.
    static void SubmitProjectors(const BuiltDecal& d, uint32_t projectors) {
        const uint32_t mask = rend::PinFieldMask(rend::PIN_ProjLights);
        rend::SubmitObject(mask, d.geometry, d.instance, 0, d.count, 0.0f, projectors << 29, 0, 0, 0);
    }

    void LookDownAt(const DecalSurface& s) {
        const float ground = HeightAt(s, s.x, s.z);
        m_camera.m_position = Vec3{s.x, ground + s.cameraHeight, s.z - 0.05f};
        m_camera.m_target = Vec3{s.x, ground, s.z};
        m_camera.m_changed = 1;
    }

    // Sorts the points of the surface on a fine grid over the square of half
    // size `half` round (cx, cz) and a band round it: inside (a margin of
    // two pixels away from the edges) each pixel must pass `inside`,
    // outside it must equal the bare picture; and every changed pixel lies
    // within a few pixels of the inside points.
    void CheckSquare(const DecalSurface& s, float cx, float cz, float half, const std::vector<uint32_t>& bare,
                     const std::vector<uint32_t>& drawn,
                     const std::function<bool(size_t, const Vec3&)>& inside) {
        const float pixel = 2.0f * s.cameraHeight * std::tan(kDecalCameraFov * 0.5f) / float(kDecalShotSize);
        const float margin = 2.0f * pixel;
        const Matrix4 viewProj = ViewProjOf(m_camera);
        uint32_t in = 0, out = 0;
        uint32_t minX = kDecalShotSize, minY = kDecalShotSize, maxX = 0, maxY = 0;
        const float step = pixel * 0.5f;
        for (float dx = -half - 6.0f * margin; dx <= half + 6.0f * margin; dx += step) {
            for (float dz = -half - 6.0f * margin; dz <= half + 6.0f * margin; dz += step) {
                const Vec3 w{cx + dx, HeightAt(s, cx + dx, cz + dz), cz + dz};
                uint32_t px, py;
                if (!PixelThrough(viewProj, kDecalShotSize, w, px, py)) continue;
                const size_t i = size_t(py) * kDecalShotSize + px;
                const float edge = std::max(std::fabs(dx), std::fabs(dz));
                if (edge <= half - margin) {
                    ++in;
                    minX = std::min(minX, px);
                    maxX = std::max(maxX, px);
                    minY = std::min(minY, py);
                    maxY = std::max(maxY, py);
                    ASSERT_TRUE(inside(i, w))
                        << "pixel " << px << ", " << py << " (" << dx << ", " << dz
                        << " from the middle) reads " << std::hex << drawn[i] << " over " << bare[i];
                } else if (edge >= half + margin) {
                    ++out;
                    ASSERT_EQ(drawn[i], bare[i])
                        << "pixel " << px << ", " << py << " (" << dx << ", " << dz << " from the middle)";
                }
            }
        }
        EXPECT_GT(in, 200u);
        EXPECT_GT(out, 200u);
        for (uint32_t y = 0; y < kDecalShotSize; ++y)
            for (uint32_t x = 0; x < kDecalShotSize; ++x) {
                const size_t i = size_t(y) * kDecalShotSize + x;
                if (drawn[i] == bare[i]) continue;
                EXPECT_TRUE(x + 4 >= minX && x <= maxX + 4 && y + 4 >= minY && y <= maxY + 4)
                    << "pixel " << x << ", " << y << " changed outside the square";
            }
    }

    LogCapture m_log{LOG_WARNING | LOG_ERROR | LOG_FATAL};
    bool m_open = false;
    Camera m_camera;
    DecalsSystem m_decals;
    std::vector<BuiltDecal> m_built;
    rend::Texture* m_white = nullptr;
    CvarOverride m_noWrap{"wrap_enable", "0"};
};

// ---------------------------------------------------------------------------
// The pattern, built directly

TEST_F(DecalGlTest, EachBlendCoversExactlyItsSquareWithItsColour) {
    if (!DeviceOpen()) return;
    struct Case {
        const DecalSurface* surface;
        const char* kind;
    };
    const Case cases[] = {
        {&kDecalHallFloor, "solid_alpha"},
        {&kDecalHallFloor, "solid_modulate"},
        {&kDecalHallFloor, "solid_modulate2x"},
        {&kDecalHallFloor, "solid_add"},
        {&kDecalHallFloor, "solid_alien"},
        {&kDecalYard, "solid_alpha"},
        {&kDecalYard, "solid_modulate"},
        {&kDecalYard, "solid_add"},
        // A parallax kind over a flat relief draws as the flat kind.
        {&kDecalHallFloor, "solid_parallax"},
        {&kDecalYard, "solid_parallax"},
    };
    for (const Case& c : cases) {
        const DecalSurface& s = *c.surface;
        SCOPED_TRACE(std::string(s.what) + ", " + c.kind);
        LookDownAt(s);
        constexpr float kHalf = 2.0f;
        const BuiltDecal decal = Build(s, c.kind, kHalf, true);
        if (HasFatalFailure() || !decal.instance) return;
        const std::vector<uint32_t> bare = DrawFrame();
        const std::vector<uint32_t> drawn = DrawFrame([&] { Submit(decal); });
        const std::string kind = c.kind;
        // The alpha kinds: lit as the surface is (no light, the sun
        // unshadowed in these frames).
        CheckSquare(s, s.x, s.z, kHalf, bare, drawn, [&](size_t i, const Vec3& w) {
            if (kind != "solid_alpha" && kind != "solid_parallax")
                return Near(drawn[i], Blended(c.kind, bare[i]), 3);
            return ShowsSolid(s, w, drawn[i]);
        });
        if (HasFatalFailure()) return;
        // A draw with a light set whose lights give nothing (the instance's
        // defaults) finds a technique of every kind and draws the same.
        const std::vector<uint32_t> withLights = DrawFrame([&] { Submit(decal, 2); });
        EXPECT_EQ(withLights, drawn);
    }
}

// u runs from 0 at +A to 1 at -A, v from 0 at +E to 1 at -E (E = B x A):
// with A = +x and B = +y the texture's top left quarter lies towards +x and
// -z. An added quartered texture shows its lit quarter there only.
TEST_F(DecalGlTest, TheTextureLiesAsTheBuildersMeasureUAndV) {
    if (!DeviceOpen()) return;
    for (const DecalSurface* surface : {&kDecalHallFloor, &kDecalYard}) {
        const DecalSurface& s = *surface;
        SCOPED_TRACE(s.what);
        LookDownAt(s);
        constexpr float kHalf = 2.0f;
        const BuiltDecal decal = Build(s, "quarter_add", kHalf, true);
        if (HasFatalFailure() || !decal.instance) return;
        const std::vector<uint32_t> bare = DrawFrame();
        const std::vector<uint32_t> drawn = DrawFrame([&] { Submit(decal); });
        const float pixel = 2.0f * s.cameraHeight * std::tan(kDecalCameraFov * 0.5f) / float(kDecalShotSize);
        // Two pixels and a texel away from the quarters' borders.
        const float margin = 2.0f * pixel + 2.0f * kHalf / 16.0f;
        uint32_t lit = 0, dark = 0;
        for (float dx = -kHalf + margin; dx <= kHalf - margin; dx += pixel * 0.5f)
            for (float dz = -kHalf + margin; dz <= kHalf - margin; dz += pixel * 0.5f) {
                if (std::fabs(dx) < margin || std::fabs(dz) < margin) continue;
                uint32_t px, py;
                const Vec3 w{s.x + dx, HeightAt(s, s.x + dx, s.z + dz), s.z + dz};
                if (!PixelThrough(ViewProjOf(m_camera), kDecalShotSize, w, px, py)) continue;
                const size_t i = size_t(py) * kDecalShotSize + px;
                if (dx > 0.0f && dz < 0.0f) {
                    ++lit;
                    ASSERT_TRUE(Near(drawn[i], Blended("solid_add", bare[i]), 3))
                        << "pixel " << px << ", " << py << " reads " << std::hex << drawn[i] << " over "
                        << bare[i];
                } else {
                    ++dark;
                    ASSERT_EQ(drawn[i], bare[i]) << "pixel " << px << ", " << py;
                }
            }
        EXPECT_GT(lit, 25u);
        EXPECT_GT(dark, 75u);
    }
}

// The light block of one draw, as the decal system fills it: one light of
// the set straight above the decal's middle.
TEST_F(DecalGlTest, APointLightLightsAMeshLitDecalAsItLightsTheFloor) {
    if (!DeviceOpen()) return;
    const DecalSurface& s = kDecalHallFloor;
    LookDownAt(s);
    const BuiltDecal decal = Build(s, "solid_alpha", 2.0f, true);
    if (HasFatalFailure() || !decal.instance) return;
    // White, 3 units above the middle, full up to 2 units, gone at 8.
    const rend::Vector4 position{s.x, HeightAt(s, s.x, s.z) + 3.0f, s.z, 0.0f};
    const rend::Vector4 colour{1.0f, 1.0f, 1.0f, 1.0f};
    const float k = 1.0f / (8.0f - 2.0f), b = -2.0f * k;
    const rend::Vector4 sizes[2] = {{k, 0.0f, 0.0f, b}, {0.0f, 0.0f, 0.0f, 0.0f}};
    auto bind = [&](uint32_t param, uint32_t n, const rend::Vector4* rows) {
        rend::MaterialParam* slot = rend::MaterialInstance::FindParam(param, decal.instance);
        ASSERT_NE(slot, nullptr) << param;
        rend::MaterialParam::Clear(slot);
        rend::MaterialParam::SetFloat4Array(n, slot, rows);
    };
    bind(rend::PARAM_LightsPos, 1, &position);
    bind(rend::PARAM_LightsColors, 1, &colour);
    bind(rend::PARAM_LightsSize, 2, sizes);
    if (HasFatalFailure()) return;
    const std::vector<uint32_t> bare = DrawFrame();
    const std::vector<uint32_t> unlit = DrawFrame([&] { Submit(decal); });
    const std::vector<uint32_t> lit = DrawFrame([&] { Submit(decal, 1); });
    // Straight under the light, 3 units from it: fade = 1 - (3 k + b) = 5 / 6,
    // n.l = 1.
    uint32_t px, py;
    ASSERT_TRUE(
        PixelThrough(ViewProjOf(m_camera), kDecalShotSize, Vec3{s.x, HeightAt(s, s.x, s.z), s.z}, px, py));
    const size_t i = size_t(py) * kDecalShotSize + px;
    const float fade = 1.0f - (3.0f * k + b);
    Rgb3 want{};
    for (int c = 0; c < 3; ++c) want.c[c] = std::min(int(std::lround(kSolidRgb[c] * (kAmbient + fade))), 255);
    EXPECT_TRUE(Near(lit[i], want, 3)) << std::hex << lit[i];
    // Farther from the light the decal is darker, and never darker than unlit.
    ASSERT_TRUE(PixelThrough(ViewProjOf(m_camera), kDecalShotSize,
                             Vec3{s.x + 1.7f, HeightAt(s, s.x + 1.7f, s.z + 1.7f), s.z + 1.7f}, px, py));
    const size_t j = size_t(py) * kDecalShotSize + px;
    EXPECT_LT(Channels(lit[j]).c[1], Channels(lit[i]).c[1]);
    EXPECT_GT(Channels(lit[j]).c[1], Channels(unlit[j]).c[1]);
    EXPECT_NE(unlit[i], bare[i]);
}

// The projectors pass lights the floor before the decals cover it; an
// alpha kind's projector draw gives the decal the same light back, and only
// that draw does.
TEST_F(DecalGlTest, AProjectorDrawLightsAnAlphaDecalAsTheFloorRoundIt) {
    if (!DeviceOpen()) return;
    const DecalSurface& s = kDecalHallFloor;
    LookDownAt(s);
    const BuiltDecal alpha = Build(s, "solid_alpha", 1.5f, true);
    const BuiltDecal add = Build(s, "solid_add", 1.5f, true);
    if (HasFatalFailure() || !alpha.instance || !add.instance) return;
    BindProjector(alpha);
    BindProjector(add);
    if (HasFatalFailure()) return;
    const std::vector<uint32_t> plain = DrawFrame([&] { Submit(alpha); });
    const std::vector<uint32_t> covered = DrawFrame([&] { Submit(alpha); }, true);
    const std::vector<uint32_t> lit = DrawFrame(
        [&] {
            Submit(alpha);
            SubmitProjectors(alpha, 1);
        },
        true);
    // A kind that is not alpha-blended has no projector draw: the light
    // under it shows through its own blend.
    const std::vector<uint32_t> addLit = DrawFrame(
        [&] {
            Submit(add);
            SubmitProjectors(add, 1);
        },
        true);
    const std::vector<uint32_t> addBase = DrawFrame([&] { Submit(add); }, true);
    uint32_t checked = 0;
    for (float dx = -1.2f; dx <= 1.2f; dx += 0.1f)
        for (float dz = -1.2f; dz <= 1.2f; dz += 0.1f) {
            uint32_t px, py;
            if (!PixelThrough(ViewProjOf(m_camera), kDecalShotSize,
                              Vec3{s.x + dx, HeightAt(s, s.x + dx, s.z + dz), s.z + dz}, px, py))
                continue;
            const size_t i = size_t(py) * kDecalShotSize + px;
            ++checked;
            ASSERT_EQ(covered[i], plain[i]) << "pixel " << px << ", " << py;
            Rgb3 want = Channels(plain[i]);
            for (int k = 0; k < 3; ++k) want.c[k] = std::min(want.c[k] + kProjectorRgb[k], 255);
            ASSERT_TRUE(Near(lit[i], want, 2))
                << "pixel " << px << ", " << py << " reads " << std::hex << lit[i] << " over " << plain[i];
            ASSERT_EQ(addLit[i], addBase[i]) << "pixel " << px << ", " << py;
        }
    EXPECT_GT(checked, 400u);
}

TEST_F(DecalGlTest, ATimedDecalFadesFrom28sToNothingAt35sOfGameTime) {
    if (!DeviceOpen()) return;
    const DecalSurface& s = kDecalHallFloor;
    LookDownAt(s);
    struct Case {
        const char* what;
        float built; // game time of the build (whole 1/16 s)
        bool permanent;
    };
    const Case cases[] = {
        {"timed", 100.0f, false},
        {"timed across the stamp's 1024 s wrap", 1020.0f, false},
        {"permanent", 100.0f, true},
    };
    uint32_t px, py;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetGameTime(c.built);
        const BuiltDecal decal = Build(s, "solid_alpha", 2.0f, c.permanent);
        if (HasFatalFailure() || !decal.instance) return;
        ASSERT_TRUE(PixelThrough(ViewProjOf(m_camera), kDecalShotSize, Vec3{s.x, HeightAt(s, s.x, s.z), s.z},
                                 px, py));
        const size_t i = size_t(py) * kDecalShotSize + px;
        const std::vector<uint32_t> bare = DrawFrame();
        auto at = [&](float age) {
            SetGameTime(c.built + age);
            return DrawFrame([&] { Submit(decal); })[i];
        };
        const uint32_t whole = at(0.0f);
        EXPECT_NE(whole, bare[i]);
        EXPECT_EQ(at(27.9f), whole);
        const uint32_t half = at(31.5f);
        const uint32_t gone = at(35.0f);
        const uint32_t later = at(300.0f);
        if (c.permanent) {
            EXPECT_EQ(half, whole);
            EXPECT_EQ(gone, whole);
            EXPECT_EQ(later, whole);
            continue;
        }
        Rgb3 mid{};
        for (int k = 0; k < 3; ++k) mid.c[k] = (Channels(whole).c[k] + Channels(bare[i]).c[k] + 1) / 2;
        EXPECT_TRUE(Near(half, mid, 2)) << std::hex << half << " between " << whole << " and " << bare[i];
        EXPECT_EQ(gone, bare[i]);
        EXPECT_EQ(later, bare[i]);
        SetGameTime(100.0f);
    }
}

// ---------------------------------------------------------------------------
// Through the game's path: the scene's requests, the decal system's frame

// A permanent decal laid as a level lays its placed decals.
TEST_F(DecalGlTest, APlacedDecalFillsItsProjectedSquareAndNoMore) {
    if (!DeviceOpen()) return;
    for (const DecalSurface* surface : {&kDecalYard, &kDecalHallFloor}) {
        const DecalSurface& s = *surface;
        SCOPED_TRACE(s.what);
        LookDownAt(s);
        SetGameTime(100.0f);
        const std::vector<uint32_t> bare = DrawFrame([&] { m_decals.Render(); });
        PlacedDecalRecord record;
        std::strcpy(record.m_name, "solid_alpha");
        record.m_centre = Vec3{s.x, HeightAt(s, s.x, s.z), s.z};
        record.m_normal = Vec3{0.0f, 1.0f, 0.0f};
        record.m_tangent = Vec3{1.0f, 0.0f, 0.0f};
        record.m_width = record.m_length = 3.0f;
        record.m_depth = 4.0f;
        record.m_alpha = 1.0f;
        uint32_t handles[kDecalMaxRecordHandles] = {};
        ASSERT_GT(GetScene().PlaceDecalRecord(record, handles), 0u);
        // Two frames alike, and one long after: placed decals never fade.
        for (float time : {100.0f, 100.0f, 1100.0f}) {
            SCOPED_TRACE(time);
            SetGameTime(time);
            const std::vector<uint32_t> drawn = DrawFrame([&] { m_decals.Render(); });
            CheckSquare(s, s.x, s.z, 1.5f, bare, drawn,
                        [&](size_t i, const Vec3& w) { return ShowsSolid(s, w, drawn[i]); });
            if (HasFatalFailure()) return;
        }
        m_decals.Clear();
    }
}

// Scene::QueueDecalAt lays a timed decal at the next decal frame; it is
// whole until 28 s of game time and gone at 35 s (its block expires).
TEST_F(DecalGlTest, AQueuedDecalIsGoneAt35sOfGameTime) {
    if (!DeviceOpen()) return;
    for (const DecalSurface* surface : {&kDecalYard, &kDecalHallFloor}) {
        const DecalSurface& s = *surface;
        SCOPED_TRACE(s.what);
        LookDownAt(s);
        SetGameTime(100.0f);
        const std::vector<uint32_t> bare = DrawFrame([&] { m_decals.Render(); });
        GetScene().QueueDecalAt(Vec3{s.x, HeightAt(s, s.x, s.z), s.z}, "solid_alpha", Vec3{0.0f, 1.0f, 0.0f},
                                Vec3{1.0f, 0.0f, 0.0f}, 1.5f);
        for (float age : {0.0f, 10.0f, 27.9f}) {
            SCOPED_TRACE(age);
            SetGameTime(100.0f + age);
            const std::vector<uint32_t> drawn = DrawFrame([&] { m_decals.Render(); });
            CheckSquare(s, s.x, s.z, 1.5f, bare, drawn,
                        [&](size_t i, const Vec3& w) { return ShowsSolid(s, w, drawn[i]); });
            if (HasFatalFailure()) return;
        }
        for (float age : {35.0f, 36.0f}) {
            SCOPED_TRACE(age);
            SetGameTime(100.0f + age);
            const std::vector<uint32_t> drawn = DrawFrame([&] { m_decals.Render(); });
            size_t differing = 0;
            for (size_t i = 0; i < drawn.size(); ++i) differing += drawn[i] != bare[i] ? 1 : 0;
            EXPECT_EQ(differing, 0u);
        }
        EXPECT_EQ(m_decals.CountDecalLinks(), 0u);
    }
}

// A wheel driven along an S, one report and one frame every 0.2 units of
// x, then stopped: the strip, once faded in (its alpha grows by 0.3 a unit
// of length from 0), marks every point of the path, the joins of its
// segments included, and leaves the ground two half widths aside
// untouched.
TEST_F(DecalGlTest, ASkidMarkAlongAnSMarksThePathWithoutGapsAndNothingAside) {
    if (!DeviceOpen()) return;
    // The west hall's floor seen from under its top, its middle; the yard.
    const DecalSurface hall = {kDecalHallFloor.what, 8.0f, 8.0f, false, 7.5f};
    for (const DecalSurface* surface : {&kDecalYard, &hall}) {
        const DecalSurface& s = *surface;
        SCOPED_TRACE(s.what);
        LookDownAt(s);
        SetGameTime(100.0f);
        Skidmarks_Reset();
        const std::vector<uint32_t> bare = DrawFrame([&] { m_decals.Render(); });

        // z = s.z + 3 sin(pi t / 7) for x = s.x - 7 + t, t from 0 to 14,
        // travelling +x on the ground.
        constexpr float kPi = 3.14159265f;
        constexpr float kWidth = 1.6f, kHalfWidth = 0.5f * kWidth;
        auto pointAt = [&](float t) {
            const float x = s.x - 7.0f + t, z = s.z + 3.0f * std::sin(kPi * t / 7.0f);
            return Vec3{x, HeightAt(s, x, z), z};
        };
        auto directionAt = [&](float t) { return (pointAt(t + 0.01f) - pointAt(t - 0.01f)).GetNormalized(); };
        const Vec3 up{0.0f, 1.0f, 0.0f};
        const int32_t slot = Skidmarks_StartWheel(pointAt(0.0f), up, directionAt(0.0f), kWidth, "skid");
        ASSERT_GE(slot, 0);
        std::vector<float> joins; // t of each segment start after the first
        Vec3 segmentStart = pointAt(0.0f);
        for (int step = 1; step <= 70; ++step) {
            const float t = 0.2f * float(step);
            Skidmarks_AddSegment(slot, pointAt(t), up, directionAt(t), false);
            const SkidmarkWheel* wheel = Skidmarks_GetWheel(slot);
            ASSERT_NE(wheel, nullptr);
            if ((wheel->m_startPoint - segmentStart).LengthSquared() > 1e-6f) {
                segmentStart = wheel->m_startPoint;
                joins.push_back(t);
            }
            DrawFrame([&] { m_decals.Render(); });
            if (HasFatalFailure()) return;
        }
        Skidmarks_StopWheel(slot);
        const std::vector<uint32_t> drawn = DrawFrame([&] { m_decals.Render(); });
        EXPECT_GT(joins.size(), 4u);

        const Matrix4 viewProj = ViewProjOf(m_camera);
        auto pixelOf = [&](const Vec3& p, size_t& i) {
            uint32_t px, py;
            if (!PixelThrough(viewProj, kDecalShotSize, p, px, py)) return false;
            i = size_t(py) * kDecalShotSize + px;
            return true;
        };
        auto across = [&](float t) { return Cross(directionAt(t), up).GetNormalized(); };
        auto onGround = [&](Vec3 p) { return Vec3{p.x, HeightAt(s, p.x, p.z), p.z}; };
        const float pixel = 2.0f * s.cameraHeight * std::tan(kDecalCameraFov * 0.5f) / float(kDecalShotSize);
        // Faded in after 1 / 0.3 units of strip, and one step more.
        constexpr float kFadeIn = 1.0f / 0.3f + 0.3f;
        float travelled = 0.0f;
        Vec3 previous = pointAt(0.0f);
        uint32_t marked = 0, aside = 0;
        for (float t = 0.0f; t <= 14.0f; t += 0.02f) {
            const Vec3 p = pointAt(t);
            travelled += (p - previous).Length();
            previous = p;
            size_t i;
            // The end of the strip: two pixels short of the last report.
            if (travelled >= kFadeIn && t <= 14.0f - 2.0f * pixel && pixelOf(p, i)) {
                ++marked;
                ASSERT_TRUE(ShowsSolid(s, p, drawn[i])) << "t " << t << " (" << travelled << " along) reads "
                                                        << std::hex << drawn[i] << " over " << bare[i];
            }
            for (float side : {-2.0f * kHalfWidth, 2.0f * kHalfWidth})
                if (pixelOf(onGround(p + across(t) * side), i)) {
                    ++aside;
                    ASSERT_EQ(drawn[i], bare[i]) << "t " << t << ", " << side << " aside";
                }
        }
        EXPECT_GT(marked, 300u);
        EXPECT_GT(aside, 1000u);
        // At every join past the fade-in: the middle and half a half width
        // to either side (where a turn would open a wedge between segments).
        for (float t : joins) {
            if (t < kFadeIn) continue; // t never exceeds the length along
            for (float side : {-0.5f * kHalfWidth, 0.0f, 0.5f * kHalfWidth}) {
                size_t i;
                if (!pixelOf(onGround(pointAt(t) + across(t) * side), i)) continue;
                EXPECT_TRUE(ShowsSolid(s, onGround(pointAt(t) + across(t) * side), drawn[i]))
                    << "join at t " << t << ", " << side << " across reads " << std::hex << drawn[i];
            }
        }
        Skidmarks_Reset();
        m_decals.Clear();
    }
}

} // namespace
} // namespace kyv::test

#endif
