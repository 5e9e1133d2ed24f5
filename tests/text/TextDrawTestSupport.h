#pragma once
// Fixtures for the tests of the screen quad batch, the text draw state and
// the debug text over the recording device: a data folder of their own with
// the laid-out shaders and the "misc\UI" pattern, a shader cache built from
// it without a GL check, the renderer started at 1024 x 768 with its material
// manager, and the screen quad batch. Helpers read the recorded commands and
// make glyph pages and atlases without FreeType. Main thread only.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/FileServer.h"
#include "core/Lexan.h"
#include "core/ReadBuffers.h"
#include "text/FontDesc.h"
#include "text/Font.h"
#include "text/FontInternal.h"
#include "text/FontManager.h"
#include "text/ScreenQuadBatch.h"
#include "render/CommandStream.h"
#include "render/MaterialManager.h"
#include "render/MaterialTestSupport.h"
#include "render/RenderDevice.h"
#include "render/RenderTestSupport.h"
#include "render/Texture.h"
#include "render/TextureManager.h"

namespace kyv::test {

// The commands recorded since the last swap, in order.
inline std::vector<rend::RenderCommand> RecordedCommands() {
    const rend::CommandStreamStats stats = rend::GetCommandStreamStats();
    return std::vector<rend::RenderCommand>(stats.writeCommands, stats.writeCommands + stats.writeCount);
}

inline std::vector<rend::RenderCommand> RecordedCommands(rend::RenderOp op) {
    std::vector<rend::RenderCommand> out;
    for (const rend::RenderCommand& c : RecordedCommands())
        if (c.opcode == uint32_t(op)) out.push_back(c);
    return out;
}

// The opcodes recorded since the last swap, in order.
inline std::vector<rend::RenderOp> RecordedOps() {
    std::vector<rend::RenderOp> out;
    for (const rend::RenderCommand& c : RecordedCommands()) out.push_back(rend::RenderOp(c.opcode));
    return out;
}

// A font manager that answers from atlases the test owns: Add gives each
// atlas a handle; ObtainFontHandle records its requests and answers the
// handles of the atlases added for them in order (-1 when none is left).
class FakeFontManager final : public FontManager {
public:
    struct Request {
        FontDesc desc;
        float height;
        bool scaled;
    };
    ~FakeFontManager() override {
        for (Font* font : m_fonts) delete font;
    }
    int32_t Add(FontInternal* atlas) {
        Font* font = new Font;
        font->m_handle = int32_t(m_fonts.size());
        font->m_atlas = atlas;
        m_fonts.push_back(font);
        return font->m_handle;
    }
    int32_t ObtainFontHandle(const FontDesc& desc, float height, bool scaled) override {
        m_requests.push_back({desc, height, scaled});
        return m_requests.size() <= m_fonts.size() ? int32_t(m_requests.size() - 1) : -1;
    }
    Font* GetFontByHandle(int32_t handle) const override {
        return handle >= 0 && size_t(handle) < m_fonts.size() ? m_fonts[size_t(handle)] : nullptr;
    }
    float GetFontSymbolHeight(int32_t handle) const override {
        const Font* font = GetFontByHandle(handle);
        return font && font->m_atlas ? font->m_atlas->GetVirtualHeight() : 0.0f;
    }
    float GetFontSymbolAverageWidth(int32_t handle) const override {
        const Font* font = GetFontByHandle(handle);
        const Cvar* width = FindCvar("r_width");
        return font && font->m_atlas && width ? font->m_atlas->GetAverageWidth() / width->GetFloat() * 1024.0f
                                              : 0.0f;
    }
    std::vector<Request> m_requests;

private:
    std::vector<Font*> m_fonts;
};

#ifdef KYV_LAID_OUT_DATA
// Copies the laid-out "misc\UI" pattern into the folder's data/.
inline void CopyUiPattern(const rend::test::MaterialDataFolder& folder) {
    namespace fs = std::filesystem;
    fs::copy_file(fs::path(KYV_LAID_OUT_DATA) / "materials/misc/ui.mmp",
                  fs::path(folder.Data()) / "materials/misc/ui.mmp", fs::copy_options::overwrite_existing);
}

class TextRecordingFixture : public rend::test::RenderFixture {
protected:
    static void SetUpTestSuite() {
        RenderFixture::SetUpTestSuite();
        s_folder = new rend::test::MaterialDataFolder;
        s_folder->CopyBundled();
        CopyUiPattern(*s_folder);
        s_error = s_folder->Index() ? rend::test::BuildFixtureCache(*s_folder, false) : "folder not indexed";
    }
    static void TearDownTestSuite() {
        GetFileServer()->Shutdown();
        ReadBuffers::Create();
        delete s_folder;
        s_folder = nullptr;
        RenderFixture::TearDownTestSuite();
    }

    void SetUp() override {
        RenderFixture::SetUp();
        // Patterns and the cache are read through the file server.
        Lexan::SetFileLoader(nullptr);
        ASSERT_EQ(s_error, "");
        ASSERT_TRUE(s_folder->Index());
        ASSERT_TRUE(rend::CreateDevice(1024, 768, false));
        ASSERT_NE(rend::GetMaterialManager(), nullptr);
        ASSERT_GT(rend::GetMaterialManager()->Init(), 0u);
        rend::InitAfterDevice();
        ASSERT_TRUE(ScreenQuadBatch_Create());
        // What set-up recorded is not the test's.
        rend::SwapCommandBuffers();
    }

    void TearDown() override {
        ScreenQuadBatch_Release();
        for (rend::Texture* page : m_pages) rend::ReleaseTexture(page);
        m_pages.clear();
        RenderFixture::TearDown();
        GetFileServer()->Shutdown();
        ReadBuffers::Create();
    }

    // A new 8 x 8 page kept until the end of the test.
    rend::Texture* NewPage() {
        const std::string name = "$test_page" + std::to_string(m_pages.size());
        rend::Texture* page = nullptr;
        rend::AssignTexture(page, rend::CreateDynamicTexture(name.c_str(), 8, 8, rend::DYNTEX_ManagedA8R8G8B8, false));
        EXPECT_NE(page, nullptr);
        if (page) m_pages.push_back(page);
        return page;
    }

    // An atlas of the given creation type whose glyphs 33..255 have A, B, C
    // and lie on page 0 (pages given: 1 or more); a space advances 4. Glyph
    // height 20 and the default screen make virtual units pixels.
    void FillAtlas(FontInternal& atlas, const std::vector<rend::Texture*>& pages, float a = 1.0f, float b = 8.0f,
                   float c = 1.0f, int32_t creationType = FontDesc::kCreationWindows) {
        FontDesc desc;
        desc.fontName = "Test";
        desc.creationType = creationType;
        atlas.SetMetricsForTesting(desc, 10.0f, 20.0f, a + b + c);
        for (rend::Texture* page : pages) EXPECT_TRUE(atlas.AddPageForTesting(page));
        const float tcs[4] = {0.25f, 0.5f, 0.75f, 1.0f};
        atlas.SetSymbolForTesting(' ', 0.0f, 4.0f, 0.0f, 0, tcs);
        for (uint32_t value = 33; value < 256; ++value) atlas.SetSymbolForTesting(uint8_t(value), a, b, c, 0, tcs);
        atlas.UpdateVirtualMetrics();
    }

    static inline rend::test::MaterialDataFolder* s_folder = nullptr;
    static inline std::string s_error;
    std::vector<rend::Texture*> m_pages;
};
#endif

} // namespace kyv::test
