#pragma once
// Material tests over real data folders: a temporary data folder holding the
// bundled shaders and the rectangle pattern beside a test's own patterns,
// shaders and value tables; the shader tool building its cache; the draw of
// an instance's selected techniques; and a fixture base for suites that draw
// materials on the headless OpenGL layer. Main thread only.
#include <SDL.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/FileServer.h"
#include "core/ReadBuffers.h"
#include "render/CommandStream.h"
#include "render/Geometry.h"
#include "render/Material.h"
#include "render/MaterialManager.h"
#include "render/MaterialParams.h"
#include "render/RenderDevice.h"
#include "render/RenderStates.h"
#include "render/ShaderParams.h"
#include "render/GlTestSupport.h"
#include "support/LogCapture.h"
#include "support/TempDataFolder.h"
#include "tools/shaders/ShaderTool.h"

namespace kyv::rend::test {

// A data folder of its own under /tmp (removed with the object), indexed
// alone by the program's file server once Index runs. The working directory
// moves to the folder's exe; RestoreDirectory brings it back.
class MaterialDataFolder : public kyv::test::TempDataFolder {
public:
    MaterialDataFolder() { Create("kyv-materials"); }

#ifdef KYV_LAID_OUT_DATA
    // The laid-out game's shaders, its rectangle and debug shape patterns
    // and the default texture (which the texture manager loads with the
    // device).
    void CopyBundled() const {
        namespace fs = std::filesystem;
        if (Root().empty()) return;
        const fs::path from(KYV_LAID_OUT_DATA);
        fs::create_directories(fs::path(Data()) / "materials/misc");
        fs::create_directories(fs::path(Data()) / "textures/misc");
        fs::copy_file(from / "textures/misc/no_texture.tga",
                      fs::path(Data()) / "textures/misc/no_texture.tga",
                      fs::copy_options::overwrite_existing);
        fs::copy(from / "shaders", fs::path(Data()) / "shaders",
                 fs::copy_options::recursive | fs::copy_options::overwrite_existing);
        for (const char* name : {"rect2d.mmp", "debugshape.mmp"})
            fs::copy_file(from / "materials/misc" / name, fs::path(Data()) / "materials/misc" / name,
                          fs::copy_options::overwrite_existing);
    }
#endif
};

// Runs the shader tool over an indexed folder; the error text when it fails.
inline std::string BuildFixtureCache(const MaterialDataFolder& folder, bool linkCheck = true,
                                     shadertool::BuildReport* report = nullptr) {
    shadertool::BuildOptions options;
    options.dataFolder = folder.Data();
    options.linkCheck = linkCheck;
    shadertool::BuildReport own;
    if (!report) report = &own;
    return shadertool::BuildShaderCache(options, report) ? std::string() : report->error;
}

// Draws geometry with the instance's selected techniques (pins overridden by
// pinValues where pinMask is set) through the command stream's immediate
// draw. A test that writes the device's shaders or states by hand between
// draws calls ForgetCurrentPass first. Returns the number of passes drawn.
inline uint32_t DrawInstanceNow(Geometry* geometry, MaterialInstance* instance, uint32_t pinValues = 0,
                                uint32_t pinMask = 0) {
    return DrawObjectNow(geometry, instance, 0, 0, kPrimOwn, pinValues, pinMask);
}

// Opens the OpenGL device on a hidden square window over a suite's data
// folder (its shader cache built, buildError empty): the device, the
// material manager and the render task's binding. Skips the test without SDL
// video or an OpenGL 3.3 core context; the caller returns when the test is
// skipped or failed.
inline void OpenHiddenGlDevice(MaterialDataFolder* folder, bool noGl, const std::string& buildError,
                               const char* title, uint32_t size, SDL_Window*& window) {
    if (noGl) GTEST_SKIP() << "no SDL video here";
    ASSERT_EQ(buildError, "");
    // Another suite may have pointed the file server elsewhere.
    ASSERT_TRUE(folder->Index());
    SetDeviceKind(gfx::DeviceKind::OpenGL);
    if (!Init()) GTEST_SKIP() << "no OpenGL 3.3 core context here";
    window = SDL_CreateWindow(title, 0, 0, int(size), int(size), SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    ASSERT_NE(window, nullptr) << SDL_GetError();
    SetMainWindow(window);
    ASSERT_TRUE(CreateDevice(int32_t(size), int32_t(size), false)) << LastErrorText();
    ASSERT_NE(GetMaterialManager(), nullptr);
    // The start-up order: the manager's files, then what needs the device.
    ASSERT_GT(GetMaterialManager()->Init(), 0u);
    InitAfterDevice();
    ASSERT_TRUE(BindDeviceToCurrentThread());
    ResetImmediateMatrixStacks();
}

#ifdef KYV_LAID_OUT_DATA
// A suite drawing materials on the headless OpenGL layer. The suite's data
// folder holds the bundled files and what the suite's SetUpTestSuite puts
// there between OpenMaterialFolder and BuildMaterialFolder; each test opens
// a hidden window of its own size with the device, the material manager and
// the render task's binding (OpenMaterialDevice), and the base's TearDown
// releases the instances made by NewInstance and closes the device.
class MaterialGlFixture : public ::testing::Test {
protected:
    static void OpenMaterialFolder() {
        PrepareHeadlessGl();
        ReadBuffers::Create();
        s_folder = new MaterialDataFolder;
        s_folder->CopyBundled();
        s_buildError.clear();
        s_noGl = false;
    }
    static void BuildMaterialFolder() {
        if (!s_folder->Index())
            s_buildError = "the fixture folder is not indexed";
        else if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0)
            s_noGl = true;
        else
            s_buildError = BuildFixtureCache(*s_folder);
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
    void OpenMaterialDevice(const char* title, uint32_t size) {
        m_size = size;
        OpenHiddenGlDevice(s_folder, s_noGl, s_buildError, title, size, m_window);
    }
    bool DeviceOpen() const { return !IsSkipped() && !HasFatalFailure(); }

    void TearDown() override {
        // What the renderer complained about, to explain a wrong picture.
        if (HasFailure())
            for (const std::string& line : m_log.Lines()) std::printf("%s\n", line.c_str());
        for (MaterialInstance* instance : m_instances) ReleaseInstance(instance);
        m_instances.clear();
        if (m_window) {
            Shutdown();
            SetMainWindow(nullptr);
            SDL_DestroyWindow(m_window);
            m_window = nullptr;
        }
        if (s_folder) s_folder->RestoreDirectory();
    }

    // An instance of a new material, released by TearDown.
    MaterialInstance* NewInstance(Material* material) {
        MaterialInstance* instance = CreateMaterialInstance(material);
        EXPECT_NE(instance, nullptr);
        AddRefInstance(instance);
        m_instances.push_back(instance);
        return instance;
    }
    MaterialInstance* NewInstance(const char* pattern) {
        MaterialPattern* found = GetMaterialManager()->FindPattern(pattern);
        EXPECT_EQ(found->name, pattern);
        return NewInstance(MaterialPattern::CreateMaterial(found));
    }

    void ExpectPixel(const std::vector<uint32_t>& px, uint32_t x, uint32_t y, Rgb want, int tolerance = 1) const {
        ExpectPixelNear(px, m_size, x, y, want, tolerance);
    }

    static inline MaterialDataFolder* s_folder = nullptr;
    static inline std::string s_buildError;
    static inline bool s_noGl = false;
    kyv::test::LogCapture m_log{LOG_WARNING | LOG_ERROR | LOG_FATAL};
    SDL_Window* m_window = nullptr;
    uint32_t m_size = 0;
    std::vector<MaterialInstance*> m_instances;
};
#endif

} // namespace kyv::rend::test
