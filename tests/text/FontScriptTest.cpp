// The script class Font: every method through a real script, with and
// without an atlas, pattern and code page.
#include <gtest/gtest.h>

#include <string>

#include <lua.hpp>

#include "TextTestSupport.h"
#include "core/ClassInfo.h"
#include "script/ScriptServer.h"
#include "text/Font.h"
#include "text/FontInternal.h"
#include "render/Texture.h"
#include "render/TextureManager.h"
#include "support/ScriptEval.h"

using namespace kyv;

namespace {

// Fills the fields of a Font directly, without a font manager, and compares what scripts read
// back. The font and the two atlases belong to the fixture; m_atlas of the font only points at one
// of them.
class FontScriptTest : public kyv::test::TextFixture<> {
protected:
    void SetUp() override {
        kyv::test::TextFixture<>::SetUp();
        // Both classes enter an empty registry before the script server starts. TearDown goes the
        // other way: objects first, then the server, then the registry.
        ClassInfo::ResetRegistry();
        ASSERT_TRUE(ClassInfo::Register(FontInternal::s_classInfo));
        ASSERT_TRUE(ClassInfo::Register(Font::s_classInfo));
        ASSERT_TRUE(m_server.Init());
        m_font = static_cast<Font*>(Font::CreateInstance());
        m_source = static_cast<FontInternal*>(FontInternal::CreateInstance());
        m_secondary = static_cast<FontInternal*>(FontInternal::CreateInstance());
        ASSERT_TRUE(m_font && m_source && m_secondary);
    }
    void TearDown() override {
        // The font may point at either atlas and the secondary atlas was made from the source, so
        // each object is destroyed before the one it refers to.
        kyvUnk::Destroy(m_font);
        kyvUnk::Destroy(m_secondary);
        kyvUnk::Destroy(m_source);
        m_server.Shutdown();
        ClassInfo::ResetRegistry();
        kyv::test::TextFixture<>::TearDown();
    }

    // Runs `result = tostring(<expression>)` with the font as global `font`.
    std::string Eval(const std::string& expression) {
        lua_State* L = m_server.GetState();
        // The push leaves one value on the Lua stack and lua_setglobal takes it off again, so
        // repeated calls do not let the stack grow.
        ScriptServer::PushObject(L, m_font);
        lua_setglobal(L, "font");
        return kyv::test::EvalScript(m_server, expression);
    }

    // A HOMEMADE source atlas at 12 points with one page, and its secondary
    // copy at 24 points.
    void MakeAtlases() {
        FontDesc desc;
        desc.fontName = "DejaVu Sans";
        desc.creationType = FontDesc::kCreationHomemade;
        desc.codePage = 1251;
        desc.style = FontDesc::kStyleItalic;
        desc.isMonospaced = true;
        // The first number, 12, is the height that GetFontSize reports while the font uses this
        // atlas.
        m_source->SetMetricsForTesting(desc, 12.0f, 14.0f, 7.0f);
        const float tcs[4] = {0.0f, 0.0f, 0.5f, 0.5f};
        m_source->SetSymbolForTesting('A', 1.0f, 6.0f, 1.0f, 0, tcs);
        rend::Texture* page = rend::CreateDynamicTexture("$FontScriptPage", 8, 8, rend::DYNTEX_ManagedA8R8G8B8, false);
        ASSERT_NE(page, nullptr);
        ASSERT_TRUE(m_source->AddPageForTesting(page));
        // The copy takes its glyphs from the source but has its own height of 24, so the two
        // atlases can be told apart by size. An ASSERT that fails in this helper leaves only the
        // helper, and the calling test goes on.
        ASSERT_TRUE(m_secondary->CreateSecondary(desc, m_source, 24.0f));
    }

    ScriptServer& m_server = GetScriptServer();
    Font* m_font = nullptr;
    FontInternal* m_source = nullptr;
    FontInternal* m_secondary = nullptr;
};

TEST_F(FontScriptTest, MethodsAnswerTheRecordOfAPatternFont) {
    MakeAtlases();
    m_font->m_handle = 3;
    m_font->m_atlas = m_source;
    m_font->m_desc = m_source->GetDesc();
    m_font->m_patternName = "UI";
    // The requested height differs from the atlas height of 12, so a mix-up of GetFontSize and
    // GetFontSize1024x768 would show.
    m_font->m_requestedHeight = 14.5f;
    m_font->m_scaledForResolution = 1;
    m_font->m_defaultCharSpacing = 5;
    m_font->m_defaultWordSpacing = -7;
    m_font->m_defaultLineSpacing = 110;
    struct Case {
        const char* expression;
        const char* expected;
    };
    // Scripts see enumerations as plain numbers: italic is 2 and HOMEMADE is 1. The character set
    // is not stored but follows from the code page, 1251 giving 204. The scaled flag arrives as a
    // number, not a boolean, which the type() line pins down.
    const Case cases[] = {
        {"font:GetFontHandle()", "3"},
        {"font:GetName()", "DejaVu Sans"},
        {"font:GetStyle()", "2"},
        {"font:GetCreationType()", "1"},
        {"font:IsMonospaced()", "true"},
        {"font:GetCharset()", "204"},
        {"font:GetCodePage()", "1251"},
        {"font:GetFontSize()", "12"},
        {"font:GetFontSize1024x768()", "14.5"},
        {"font:IsScaledForResolution()", "1"},
        {"type(font:IsScaledForResolution())", "number"},
        {"font:IsSecondary()", "false"},
        {"font:GetPatternName()", "UI"},
        {"font:GetDefaultCharSpacing()", "5"},
        {"font:GetDefaultWordSpacing()", "-7"},
        {"font:GetDefaultLineSpacing()", "110"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expression);
        EXPECT_EQ(Eval(c.expression), c.expected);
    }
    // The same record over the secondary atlas.
    m_font->m_atlas = m_secondary;
    // These two answers come from the atlas on each call, so exchanging the pointer is enough to
    // change them: the size goes from 12 to 24 while the record stays as it was.
    EXPECT_EQ(Eval("font:IsSecondary()"), "true");
    EXPECT_EQ(Eval("font:GetFontSize()"), "24");
}

TEST_F(FontScriptTest, AFontByDescriptionWithoutAtlasAnswersEmptyValues) {
    // Only the name is set, so the other answers show the defaults of a new Font: handle and code
    // page -1, and sizes and spacings 0 without an atlas to ask.
    m_font->m_desc.fontName = "Face";
    struct Case {
        const char* expression;
        const char* expected;
    };
    // Eval passes the result through tostring, so the empty pattern name must be a real empty
    // string; nil would come back as "nil".
    const Case cases[] = {
        {"font:GetFontHandle()", "-1"},
        {"font:GetCodePage()", "-1"},
        {"font:GetCharset()", "0"}, // code page -1 has no character set
        {"font:GetFontSize()", "0"},
        {"font:IsSecondary()", "false"},
        {"font:GetPatternName()", ""},
        {"font:GetDefaultCharSpacing()", "0"},
        {"font:GetDefaultWordSpacing()", "0"},
        {"font:GetDefaultLineSpacing()", "0"},
        {"font:IsScaledForResolution()", "0"},
        // The number 0 still counts as true in a condition.
        {"font:IsScaledForResolution() and 'yes' or 'no'", "yes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expression);
        EXPECT_EQ(Eval(c.expression), c.expected);
    }
}

TEST_F(FontScriptTest, CharsetFollowsTheCodePageTable) {
    struct Case {
        int32_t codePage;
        int32_t charset;
    };
    // Page 1252 maps to 0, and so do -1 and the unknown 12345. A result of 0 therefore does not
    // tell a caller whether the code page was known.
    const Case cases[] = {{1251, 204}, {1252, 0}, {1250, 238}, {932, 128}, {-1, 0}, {12345, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.codePage);
        m_font->m_desc.codePage = c.codePage;
        // The C++ method and its script counterpart must agree for each page.
        EXPECT_EQ(m_font->GetCharset(), c.charset);
        EXPECT_EQ(Eval("font:GetCharset()"), std::to_string(c.charset));
    }
}

} // namespace
