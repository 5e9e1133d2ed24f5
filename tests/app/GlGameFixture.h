#pragma once
// A test suite over the program's render service on the real OpenGL layer,
// headless through SDL's offscreen video driver and Mesa's software driver:
// the suite's own documents folder, the laid-out data beside the program
// indexed when asked (its shader cache included), and a hidden window with
// the device made in it before each test. Derived suites call StartSuite in
// SetUpTestSuite and OpenDevice in SetUp (then return when the test was
// skipped or failed), and may set up more before Init in BeforeInit.
// Main thread only.
#include <SDL.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "app/Services.h"
#include "core/FileServer.h"
#include "platform/gfx/GfxDevice.h"
#include "render/RenderDevice.h"
#include "support/GameTestSupport.h"
#include "support/GlLibraries.h"

namespace kyv::test {

class GlGameFixture : public ::testing::Test {
protected:
    // The process readied with a documents folder from documentsPattern, SDL
    // video on the offscreen driver, Mesa pinned (it stays loaded to the end,
    // so its allocations stay reachable), and with withData the file server
    // on the laid-out data.
    static void StartSuite(const char* documentsPattern, bool withData = true) {
        s_documents = PrepareGameTestProcess(documentsPattern);
        setenv("SDL_VIDEODRIVER", "offscreen", 1);
        PinGlLibraries();
        s_withData = withData;
        if (withData) {
            char cwd[4096];
            if (getcwd(cwd, sizeof cwd)) s_cwd = cwd;
            const std::string folder = std::filesystem::path(KYV_RAVOCK2_PATH).parent_path().string();
            GetFileServer()->SetExecutableFolder(folder.c_str());
            s_indexed = GetFileServer()->Init((folder + "/DataSources.txt").c_str());
        }
        s_noGl = SDL_InitSubSystem(SDL_INIT_VIDEO) != 0;
    }
    static void TearDownTestSuite() {
        if (s_withData) {
            GetFileServer()->Shutdown();
            if (!s_cwd.empty() && chdir(s_cwd.c_str()) != 0) std::perror("chdir");
            s_cwd.clear();
        }
        RemoveTestDocuments(s_documents);
    }

    // The game services reset and the OpenGL device made width x height in a
    // hidden window called title; with withMaterials the materials loaded and
    // the after-device set-up run too. Skips the test where there is no video
    // or no OpenGL 3.3 core context.
    void OpenDevice(const char* title, int32_t width, int32_t height, bool withMaterials = true) {
        if (s_noGl) GTEST_SKIP() << "no SDL video here";
        if (s_withData) {
            ASSERT_TRUE(s_indexed) << "the laid-out data is not indexed";
        }
        ResetGameServices();
        m_render = GetGameServices().render;
        rend::SetDeviceKind(gfx::DeviceKind::OpenGL);
        BeforeInit();
        if (!m_render->Init()) GTEST_SKIP() << "no OpenGL 3.3 core context here";
        m_window = SDL_CreateWindow(title, 0, 0, width, height, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
        ASSERT_NE(m_window, nullptr) << SDL_GetError();
        rend::SetMainWindow(m_window);
        ASSERT_TRUE(m_render->CreateDevice(width, height, false)) << m_render->LastErrorText();
        if (!withMaterials) return;
        ASSERT_TRUE(m_render->InitMaterials());
        m_render->InitAfterDevice();
    }
    // True when OpenDevice left the test skipped or failed.
    static bool DeviceMissing() { return IsSkipped() || HasFatalFailure(); }

    // The device shut down on this thread and the window gone, when made.
    void CloseDevice() {
        if (!m_window) return;
        rend::BindDeviceToCurrentThread();
        m_render->Shutdown();
        rend::SetMainWindow(nullptr);
        SDL_DestroyWindow(m_window);
        m_window = nullptr;
    }

    virtual void BeforeInit() {}

    static inline std::string s_documents;
    static inline std::string s_cwd;
    static inline bool s_withData = true;
    static inline bool s_indexed = false;
    static inline bool s_noGl = false;
    RenderService* m_render = nullptr;
    SDL_Window* m_window = nullptr;
};

} // namespace kyv::test
