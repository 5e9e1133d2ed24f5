#pragma once
// The UI on the real OpenGL layer (headless, SDL's offscreen driver): a
// hidden 512 x 512 window showing the 1024 x 768 virtual screen (a pixel is
// 2 units across and 1.5 down), the source "misc\UI" pattern and shaders,
// the screen quad batch and a started UI manager. Tests check DeviceOpen()
// first: without a GL device they are skipped.
#include <SDL.h>
#include <gtest/gtest.h>

#include <string>

#include "UiDrawTestSupport.h"
#include "render/GlTestSupport.h"
#include "script/ScriptServer.h"

#ifdef KYV_SOURCE_DATA

namespace kyv::test {

class UiGlFixture : public ::testing::Test, public UiDrawSupport {
protected:
    static constexpr uint32_t kGlSize = 512;

    static void SetUpTestSuite() {
        rend::test::PrepareHeadlessGl();
        ReadBuffers::Create();
        s_folder = new rend::test::MaterialDataFolder;
        PutUiDrawData(*s_folder);
        if (!s_folder->Index())
            s_error = "the fixture folder is not indexed";
        else if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0)
            s_noGl = true;
        else
            s_error = rend::test::BuildFixtureCache(*s_folder, false);
    }
    static void TearDownTestSuite() {
        GetFileServer()->Shutdown();
        ReadBuffers::Create();
        s_folder->RestoreDirectory();
        delete s_folder;
        s_folder = nullptr;
    }

    void SetUp() override {
        rend::test::OpenHiddenGlDevice(s_folder, s_noGl, s_error, "ui", m_size, m_window);
        if (IsSkipped() || HasFatalFailure()) return;
        Lexan::SetFileLoader(nullptr);
        ASSERT_TRUE(ScreenQuadBatch_Create());
        if (m_withScripts) {
            if (!IsCvarRegistrationClosed()) CloseCvarRegistration();
            if (!GetKernel()) CreateKernel();
            if (!GetLogDispatcher()) CreateLogDispatcher();
            ASSERT_TRUE(GetScriptServer().Init()) << GetScriptServer().GetLastMessage();
        }
        StartUi();
    }
    void TearDown() override {
        StopUi();
        if (m_withScripts) GetScriptServer().Shutdown();
        ScreenQuadBatch_Release();
        if (m_window) {
            rend::Shutdown();
            rend::SetMainWindow(nullptr);
            SDL_DestroyWindow(m_window);
            m_window = nullptr;
        }
        if (s_folder) s_folder->RestoreDirectory();
    }
    bool DeviceOpen() const { return !IsSkipped() && !HasFatalFailure(); }

    static inline rend::test::MaterialDataFolder* s_folder = nullptr;
    static inline std::string s_error;
    static inline bool s_noGl = false;
    SDL_Window* m_window = nullptr;
    // Set by fixtures whose windows are described by script tables: the
    // script server runs while the UI does.
    bool m_withScripts = false;
    // The window's side in pixels, set by fixtures before SetUp.
    uint32_t m_size = kGlSize;
};

// The GL fixture with three flat 2 x 2 textures entered as UI texture
// resources "red", "green" and "blue" (for windows whose layers show them).
class UiColourGlFixture : public UiGlFixture {
protected:
    static constexpr uint32_t kRed = 0xFFFF0000u;
    static constexpr uint32_t kGreen = 0xFF00FF00u;
    static constexpr uint32_t kBlue = 0xFF0000FFu;
    static constexpr uint32_t kBlack = 0xFF000000u;

    void SetUp() override {
        UiGlFixture::SetUp();
        if (!DeviceOpen()) return;
        ASSERT_NE(UiManager::Get()->GetRootWnd(), nullptr);
        for (uint32_t colour : {kRed, kGreen, kBlue})
            AddTextureResource(ColourName(colour), NewTexture(2, 2, std::vector<uint32_t>(4, colour)));
    }

    static const char* ColourName(uint32_t colour) {
        return colour == kRed ? "red" : colour == kGreen ? "green" : "blue";
    }
    // The UI manager's frame on a black screen, read back.
    std::vector<uint32_t> DrawUi() {
        rend::Clear(5, kBlack);
        UiManager::Get()->Draw(0.0f);
        ScreenQuadBatch_Upload();
        rend::SwapCommandBuffers();
        rend::ExecuteCommands();
        std::vector<uint32_t> px = rend::test::ReadBackRenderTarget();
        rend::UnbindSamplers();
        EXPECT_EQ(px.size(), size_t(kGlSize) * kGlSize);
        px.resize(size_t(kGlSize) * kGlSize, 0u);
        return px;
    }
    // The same frame's pixel at (x, y), opaque.
    uint32_t DrawAndRead(uint32_t x, uint32_t y) { return DrawUi()[size_t(y) * kGlSize + x] | 0xFF000000u; }
};

} // namespace kyv::test

#endif
