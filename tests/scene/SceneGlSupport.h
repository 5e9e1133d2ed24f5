#pragma once
// The base of the scene's pixel tests on the headless OpenGL layer. A suite
// lays out its data folder between OpenSceneFolder (the source shaders, the
// named material patterns, the texture manager's fallback and a flat grey
// static reflection) and BuildSceneFolder (index, SDL video, shader cache);
// each test opens a hidden square window with the device, the material
// manager and the render task's binding (OpenSceneDevice) and closes it with
// CloseSceneDevice after its own clean-up. Main thread only.
#include <SDL.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <initializer_list>
#include <string>
#include <vector>

#include "GlTestSupport.h"
#include "MaterialTestSupport.h"
#include "ModelTestSupport.h"
#include "render/Camera.h"
#include "core/FileServer.h"
#include "core/ReadBuffers.h"
#include "scene/Scene.h"
#include "platform/gfx/GfxImage.h"
#include "render/MaterialManager.h"
#include "render/ModelManager.h"
#include "render/RenderDevice.h"
#include "render/RenderModel.h"
#include "render/RenderStates.h"
#include "tools/levelgen/LevelGen.h"
#include "tools/model/ModelGenerators.h"

#ifdef KYV_SOURCE_DATA

namespace kyv::test {

// A cube map of six flat 4 x 4 faces (A8R8G8B8, one colour per face) as a
// DDS file.
inline std::vector<uint8_t> FlatCubeDds(const uint32_t (&faces)[6]) {
    gfx::ImageData image;
    image.info.width = 4;
    image.info.height = 4;
    image.info.format = gfx::Format::A8R8G8B8;
    image.info.resourceType = gfx::ResourceType::CubeTexture;
    image.faces = 6;
    for (uint32_t argb : faces) {
        std::vector<uint8_t> pixels(4 * 4 * 4);
        for (size_t i = 0; i < 16; ++i)
            for (int k = 0; k < 4; ++k) pixels[i * 4 + size_t(k)] = uint8_t(argb >> (8 * k));
        image.levels.push_back(std::move(pixels));
    }
    std::vector<uint8_t> bytes;
    EXPECT_FALSE(gfx::Failed(gfx::EncodeImageFile(image, gfx::ImageFileFormat::Dds, &bytes)));
    return bytes;
}

using rend::test::BindPoseMovedBy;

// The red, green and blue channels of an A8R8G8B8 pixel.
struct Rgb3 {
    int c[3];
};

inline Rgb3 Channels(uint32_t argb) {
    return {{int((argb >> 16) & 255), int((argb >> 8) & 255), int(argb & 255)}};
}

// A solid-colour TGA of 4 x 4 pixels (A8R8G8B8).
inline std::vector<uint8_t> SolidTexture(uint32_t argb) {
    return levelgen::EncodeCheckerTexture(4, argb, argb);
}

inline Matrix4 ViewProjOf(const Camera& camera) {
    Matrix4 view, projection;
    camera.GetViewMatrix(view);
    camera.GetProjectionMatrix(projection);
    return view * projection;
}

// The pixel of a size x size picture drawn through viewProj that a world
// point falls on; false when it is off the picture or behind the eye.
inline bool PixelThrough(const Matrix4& viewProj, uint32_t size, const Vec3& p, uint32_t& x, uint32_t& y) {
    const Matrix4& m = viewProj;
    float c[4];
    for (int k = 0; k < 4; ++k) c[k] = p.x * m.m[0][k] + p.y * m.m[1][k] + p.z * m.m[2][k] + m.m[3][k];
    if (c[3] <= 0.0f) return false;
    const float sx = (c[0] / c[3] + 1.0f) * 0.5f * float(size);
    const float sy = (1.0f - c[1] / c[3]) * 0.5f * float(size);
    if (sx < 0.0f || sy < 0.0f || sx >= float(size) || sy >= float(size)) return false;
    x = uint32_t(sx);
    y = uint32_t(sy);
    return true;
}

class SceneGlFixture : public ::testing::Test {
protected:
    // patterns: paths below materials/ ("landscape.mmp", "misc/rect2d.mmp").
    static void OpenSceneFolder(std::initializer_list<const char*> patterns) {
        namespace fs = std::filesystem;
        rend::test::PrepareHeadlessGl();
        ReadBuffers::Create();
        s_folder = new rend::test::MaterialDataFolder;
        s_buildError.clear();
        s_noGl = false;
        const fs::path from(KYV_SOURCE_DATA);
        const fs::path to(s_folder->Data());
        std::error_code error;
        fs::copy(from / "shaders", to / "shaders", fs::copy_options::recursive | fs::copy_options::overwrite_existing,
                 error);
        for (const char* pattern : patterns) {
            const fs::path target = to / "materials" / pattern;
            fs::create_directories(target.parent_path(), error);
            fs::copy_file(from / "materials" / pattern, target, fs::copy_options::overwrite_existing, error);
        }
        s_folder->Put("textures/misc/no_texture.tga", levelgen::EncodeCheckerTexture(8, 0xFFFF00FFu, 0xFF000000u));
        const uint32_t grey[6] = {0xFF808080u, 0xFF808080u, 0xFF808080u, 0xFF808080u, 0xFF808080u, 0xFF808080u};
        s_folder->Put("textures/cubemaps/reflection_for_dynamics.dds", FlatCubeDds(grey));
    }
    // Writes the demo level without its grass (for tests that do not draw
    // it) and its collision model into the folder; an error in s_buildError when it cannot.
    static void PutDemoLevelWithoutGrass() {
        levelgen::LevelDesc level = levelgen::MakeDemoLevel();
        std::erase_if(level.mapLines,
                      [](const std::string& line) { return line.find("grass") != std::string::npos; });
        level.collisionMaterial.clear(); // no physics layer to read a collision model
        if (!levelgen::WriteLevel(level, s_folder->DataPath("levels/demo")))
            s_buildError = "the demo level is not written";
    }
    // The demo buggy (its description and skins from the source data, its
    // mesh a box vehicle of the model tool) into the folder; an error in
    // s_buildError when it cannot be written.
    static void PutDemoBuggy() {
        namespace fs = std::filesystem;
        const fs::path from(KYV_SOURCE_DATA);
        const fs::path to(s_folder->Data());
        std::error_code error;
        fs::create_directories(to / "models/demo", error);
        for (const char* file : {"buggy.model", "buggy_red.mdf", "buggy_blue.mdf"})
            fs::copy_file(from / "models/demo" / file, to / "models/demo" / file,
                          fs::copy_options::overwrite_existing, error);
        std::string modelError;
        if (!modeltool::WriteBoxVehicle(s_folder->DataPath("models/demo/buggy"), modelError))
            s_buildError = "the buggy: " + modelError;
    }
    // Leaves an earlier error in s_buildError alone.
    static void BuildSceneFolder() {
        if (!s_buildError.empty()) return;
        if (!s_folder->Index())
            s_buildError = "the fixture folder is not indexed";
        else if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0)
            s_noGl = true;
        else
            s_buildError = rend::test::BuildFixtureCache(*s_folder);
    }
    static void TearDownTestSuite() {
        GetFileServer()->Shutdown();
        ReadBuffers::Create();
        s_folder->RestoreDirectory();
        delete s_folder;
        s_folder = nullptr;
    }

    // Skips the test without SDL video or an OpenGL 3.3 core context; the
    // caller returns when the test is skipped or failed.
    void OpenSceneDevice(const char* title, uint32_t size) {
        rend::test::OpenHiddenGlDevice(s_folder, s_noGl, s_buildError, title, size, m_window);
    }
    // Opens the device, the model manager and the scene's render set-up and
    // loads the demo level; *opened is set once the scene has to be shut
    // down. The caller returns when the test is skipped or failed.
    void OpenDemoScene(const char* title, uint32_t size, bool* opened) {
        OpenSceneDevice(title, size);
        if (IsSkipped() || HasFatalFailure()) return;
        ASSERT_NE(ModelManager::Create(), nullptr);
        GetScene().InitRender();
        *opened = true;
        ASSERT_TRUE(GetScene().Load("levels/demo/demo"));
    }
    void CloseSceneDevice() {
        if (m_window) {
            rend::Shutdown();
            rend::SetMainWindow(nullptr);
            SDL_DestroyWindow(m_window);
            m_window = nullptr;
        }
        if (s_folder) s_folder->RestoreDirectory();
    }

    static inline rend::test::MaterialDataFolder* s_folder = nullptr;
    static inline std::string s_buildError;
    static inline bool s_noGl = false;
    SDL_Window* m_window = nullptr;
};

} // namespace kyv::test

#endif
