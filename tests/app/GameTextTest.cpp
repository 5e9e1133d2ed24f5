// The game's text service on the recording device: the class records, the
// TrueType faces of the data, the font manager over the laid-out data, and
// the debug text of a recorded frame (the selector's run, balanced, and the
// batch uploaded before the swap).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "RecordingRenderFixture.h"
#include "core/ClassInfo.h"
#include "core/Lexan.h"
#include "core/Log.h"
#include "core/ReadBuffers.h"
#include "text/DebugText.h"
#include "text/Font.h"
#include "text/FontInternal.h"
#include "text/FontManager.h"
#include "text/Locale.h"
#include "text/ScreenQuadBatch.h"
#include "text/WStr.h"
#include "app/GameText.h"
#include "app/Selector.h"
#include "app/Services.h"
#include "platform/glyphs/Glyphs.h"
#include "render/CommandStream.h"
#include "support/GameRun.h"
#include "support/LogCapture.h"
#include "support/TempDataFolder.h"
#include "tools/font/TrueTypeEdit.h"

namespace kyv {
namespace {

namespace fs = std::filesystem;

using test::LaidOutData;

class GameTextTest : public test::RecordingRenderFixture {
protected:
    static void SetUpTestSuite() {
        StartSuite("/tmp/kyv-game-text-XXXXXX");
        ReadBuffers::Create();
        Lexan::InitPools();
        ClassInfo::ResetRegistry();
    }
    void SetUp() override {
        RecordingRenderFixture::SetUp();
        KyvLocale::ResetForTests();
        m_text = GetGameServices().text;
    }
    void TearDown() override {
        m_text->DestroyDebugText();
        m_text->DestroyFonts();
        RecordingRenderFixture::TearDown();
        m_data.Remove();
    }

    // A data folder of the test's own files, with the laid-out data listed
    // after it.
    bool IndexWithLaidOutData() {
        return m_data.Create("kyv-game-text", {LaidOutData().string()}) && m_data.Index();
    }

    TextService* m_text = nullptr;
    test::TempDataFolder m_data;
    test::LogCapture m_log;
};

TEST_F(GameTextTest, TheFourClassesAreRegisteredOnceBasesFirst) {
    ASSERT_TRUE(RegisterTextClasses());
    ASSERT_TRUE(RegisterTextClasses()) << "registered classes are left as they are";
    for (const char* name : {"FontManager", "FontInternal", "Font", "WStr"}) {
        SCOPED_TRACE(name);
        const ClassInfo* info = ClassInfo::Find(name);
        ASSERT_NE(info, nullptr);
        EXPECT_TRUE(ClassInfo::IsKindOf(*info, kyvUnk::s_classInfo));
    }
    EXPECT_TRUE(m_log.Texts(LOG_ERROR | LOG_WARNING).empty());
}

TEST_F(GameTextTest, OnlyTheFacesOfTheTrueTypeFolderAreRegisteredAndBrokenOnesReported) {
    ASSERT_TRUE(m_data.Create("kyv-game-text"));
    fs::create_directories(m_data.DataPath("fonts/ttf"));
    fs::create_directories(m_data.DataPath("fonts/other"));
    const fs::path mono = LaidOutData() / "fonts" / "ttf" / "DejaVuSansMono.ttf";
    ASSERT_TRUE(fs::exists(mono));
    fs::copy_file(mono, m_data.DataPath("fonts/ttf/DejaVuSansMono.ttf"));
    fs::copy_file(mono, m_data.DataPath("fonts/other/Elsewhere.ttf"));
    m_data.Put("fonts/ttf/broken.ttf", "not a font at all");
    m_data.Put("fonts/ttf/empty.ttf", "");
    // A collection claiming more faces than the glyph layer holds.
    std::ifstream in(mono, std::ios::binary);
    const ttfedit::Bytes face{std::istreambuf_iterator<char>(in), {}};
    const ttfedit::Bytes many = ttfedit::MakeCollection({face}, glyphs::kMaxFaces + 1, false);
    ASSERT_FALSE(many.empty());
    m_data.Put("fonts/ttf/many.ttf", many);
    ASSERT_TRUE(m_data.Index());

    EXPECT_EQ(RegisterTrueTypeFaces(kTrueTypeFacePattern), 1);
    EXPECT_EQ(glyphs::FaceCount(), 1);
    EXPECT_TRUE(glyphs::HasFamily("DejaVu Sans Mono"));
    // Each refused file is named by one ERROR.
    for (const char* file : {"broken.ttf", "empty.ttf", "many.ttf"}) {
        SCOPED_TRACE(file);
        int reported = 0;
        for (const std::string& text : m_log.Texts(LOG_ERROR))
            reported += text.find(file) != std::string::npos;
        EXPECT_EQ(reported, 1);
    }
    EXPECT_EQ(RegisterTrueTypeFaces(nullptr), 0);
    glyphs::UnregisterAllFaces();
}

// Over the laid-out data: the manager starts without an error, holds the
// debug font file's atlases, answers the bundled patterns, and goes with its
// faces.
TEST_F(GameTextTest, TheFontsStartOverTheLaidOutDataAndGoWithTheirFaces) {
    ASSERT_TRUE(IndexWithLaidOutData());
    // As at start-up: the manager's draw state takes the materials' "misc\UI".
    ASSERT_TRUE(m_render->InitMaterials());
    ASSERT_TRUE(m_text->CreateFonts());
    FontManager* manager = GetFontManager();
    ASSERT_NE(manager, nullptr);
    EXPECT_EQ(glyphs::FaceCount(), 3);
    EXPECT_GE(manager->GetAtlasCount(), 2u) << "the debug font file's two heights";
    for (const char* pattern : {"default", "text", "title", "mono"}) {
        SCOPED_TRACE(pattern);
        const int32_t handle = manager->ObtainFontHandleForPattern(pattern, -1.0f, false);
        ASSERT_GE(handle, 0);
        FontDesc desc;
        manager->GetFontDesc(desc, handle);
        EXPECT_EQ(desc.codePage, 1252) << "the pattern takes the language's code page";
        EXPECT_GT(manager->GetFontSymbolHeight(handle), 0.0f);
    }
    EXPECT_TRUE(m_log.Texts(LOG_ERROR).empty()) << m_log.Texts(LOG_ERROR).front();

    ASSERT_TRUE(m_text->CreateFonts()) << "a second call keeps the manager";
    EXPECT_EQ(GetFontManager(), manager);
    m_text->DestroyFonts();
    EXPECT_EQ(GetFontManager(), nullptr);
    EXPECT_EQ(glyphs::FaceCount(), 0);
}

// The selector's list drawn in a recorded frame with the real debug text:
// one glyph quad per visible character reaches the batch, the run's blend
// push and pop pair up, and the batch is uploaded (and emptied) by the frame.
TEST_F(GameTextTest, ARecordedFrameUploadsTheDebugTextOfTheSelector) {
    ASSERT_TRUE(IndexWithLaidOutData());
    ASSERT_TRUE(m_render->InitMaterials());
    ASSERT_TRUE(m_text->CreateFonts());
    ASSERT_TRUE(m_text->CreateDebugText());
    // The debug fonts of the data step's file: 8 and 16 loaded, 6 made from 8.
    FontManager* manager = GetFontManager();
    ASSERT_NE(manager, nullptr);
    const FontDesc desc = DebugText_FontDesc();
    for (const float height : {8.0f, 16.0f}) {
        SCOPED_TRACE(height);
        const FontInternal* atlas = manager->FindAtlas(desc, height, true);
        ASSERT_NE(atlas, nullptr);
        EXPECT_EQ(atlas->GetPageCount(), 1u) << "the debug text draws every glyph from one page";
    }
    for (const int32_t handle : {DebugText_Font8, DebugText_Font16, DebugText_Font6}) EXPECT_GE(handle, 0);
    const FontInternal* six = manager->FindAtlas(desc, 6.0f, false);
    ASSERT_NE(six, nullptr);
    EXPECT_EQ(six->GetSource(), manager->FindAtlas(desc, 8.0f, true));
    int cellWidth = 0, cellHeight = 0;
    m_text->GetDebugCellSize(cellWidth, cellHeight);
    EXPECT_GT(cellWidth, 0);
    EXPECT_GT(cellHeight, 0);

    Selector* selector = Selector::Create();
    ASSERT_NE(selector, nullptr);
    selector->Show(nullptr, nullptr, "alpha;be ta");
    ASSERT_TRUE(m_render->RecordFrame());
    Selector::Destroy();

    EXPECT_EQ(ScreenQuadBatch_GetLastFrameCount(), 9u * 4u) << "nine visible characters";
    EXPECT_EQ(ScreenQuadBatch_GetWriteIndex(), 0u);
    EXPECT_EQ(ScreenQuadBatch_GetFlushIndex(), 0u);
    // After the swap the frame's records are the read side.
    const rend::CommandStreamStats s = rend::GetCommandStreamStats();
    int depth = 0, draws = 0;
    for (uint32_t i = 0; i < s.readCount; ++i) {
        const rend::RenderCommand& c = s.readCommands[i];
        if (c.opcode == uint32_t(rend::RenderOp::PushState) && c.p1 == 0) ++depth;
        if (c.opcode == uint32_t(rend::RenderOp::PopState) && c.p1 == 0) {
            --depth;
            EXPECT_GE(depth, 0) << "a pop without its push at record " << i;
        }
        draws += c.opcode == uint32_t(rend::RenderOp::Draw);
    }
    EXPECT_EQ(depth, 0);
    EXPECT_EQ(draws, 1) << "one draw for the run's quads";

    // The next frame without text uploads nothing.
    ASSERT_TRUE(m_render->RecordFrame());
    EXPECT_EQ(ScreenQuadBatch_GetLastFrameCount(), 0u);
}

} // namespace
} // namespace kyv
