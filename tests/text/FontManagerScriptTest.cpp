// The script class FontManager through real scripts: argument kinds and
// positions, rect results, unknown handles, pattern handles for the screen,
// the Font object, SetInternalTextAlpha and the object check.
#include <gtest/gtest.h>

#include <string>

#include <lua.hpp>

#include "FontManagerTestSupport.h"
#include "core/ClassInfo.h"
#include "core/Cvar.h"
#include "script/ScriptServer.h"
#include "text/Font.h"
#include "text/FontInternal.h"
#include "text/FontManager.h"
#include "support/ScriptEval.h"

namespace kyv::test {
namespace {

// The single pattern lists height 8 for 1024 x 768 and 16 for 1280 x 1024. The second height
// equals the taller block that SetUp writes, so a scaled request at 1280 x 1024 finds a loaded
// atlas and derives none.
const char kPatterns[] = R"(
FontPattern
{
    names "Body"
    byCodePage
    {
        codePage -1
        fontDesc { fontName "Test Face" creationType "HOMEMADE" }
        fontHeightsForResolution
        {
            resolution { screenSize 1024 768 fontHeight 8 }
            resolution { screenSize 1280 1024 fontHeight 16 }
        }
    }
}
)";

class FontManagerScriptTest : public FontManagerFixture {
protected:
    // Files are stored before Init, which reads the pattern file and the font folder. The script
    // globals fm and h are made last because they need both the manager and a running server. The
    // class registry starts empty for each test, so the three registrations can succeed every
    // time.
    void SetUp() override {
        FontManagerFixture::SetUp();
        ClassInfo::ResetRegistry();
        ASSERT_TRUE(ClassInfo::Register(FontManager::s_classInfo));
        ASSERT_TRUE(ClassInfo::Register(FontInternal::s_classInfo));
        ASSERT_TRUE(ClassInfo::Register(Font::s_classInfo));
        FontBlockFields tall;
        tall.height = 16.0f;
        PutFontFile("fonts/test.fnt", FontBlockText(FontBlockFields{}) + FontBlockText(tall));
        PutData("fonts/patterns.ptr", kPatterns);
        ASSERT_TRUE(m_manager->Init("fonts/patterns.ptr", "fonts"));
        ASSERT_TRUE(m_server.Init());
        L = m_server.GetState();
        // PushObject leaves the object on the Lua stack and lua_setglobal pops it, so the stack
        // ends as it began.
        ScriptServer::PushObject(L, m_manager);
        lua_setglobal(L, "fm");
        ASSERT_TRUE(Run("h = fm:ObtainFontHandleByPatternName('Body', -1, false)"));
        // The tests rely on this numbering: h is 0, so the next new font gets 1.
        ASSERT_EQ(Eval("h"), "0");
    }
    void TearDown() override {
        // Objects that scripts saw go before the server.
        kyvUnk::Destroy(m_manager);
        // Cleared so that the rest of the teardown does not meet a dangling pointer.
        m_manager = nullptr;
        m_server.Shutdown();
        ClassInfo::ResetRegistry();
        FontManagerFixture::TearDown();
    }
    // A script failure is recorded here with the server's message but does not stop the test.
    // Callers whose next lines need the result wrap the call in ASSERT_TRUE.
    bool Run(const std::string& text) {
        const bool ok = m_server.ExecuteString(text.c_str(), "test");
        EXPECT_TRUE(ok) << m_server.GetLastMessage();
        return ok;
    }
    // tostring of an expression.
    std::string Eval(const std::string& expression) { return EvalScript(m_server, expression, "test"); }
    // The four components of a Quat expression, as "x y w h".
    std::string Rect(const std::string& expression) {
        // The expression is passed as an argument to an inline function, so it is evaluated once
        // and all four fields come from the same result. Width and height travel in z and w, and
        // %g prints 16 rather than 16.0.
        return Eval("string.format('%g %g %g %g', (function(q) return q.x, q.y, q.z, q.w end)(" + expression +
                    "))");
    }
    // Runs the statement under pcall, so an expected error does not fail Run. The outcome goes
    // through the global result, because a local would be gone once the chunk ends. A statement
    // that raises nothing yields 'no error', which makes the caller's search for a message fail.
    std::string ErrorOf(const std::string& statement) {
        if (!Run("local ok, e = pcall(function() " + statement + " end)\nresult = ok and 'no error' or e")) {
            return "<error>";
        }
        return ScriptGlobalText(L, "result");
    }

    ScriptServer& m_server = GetScriptServer();
    // Usable only between Init and Shutdown of the server.
    lua_State* L = nullptr;
};

// 0xFF00FF00 is 4278255360, above the largest signed 32-bit value 2147483647, so a conversion
// through a signed integer could lose the alpha byte. The colour is read back from the first run
// of the laid-out text.
TEST_F(FontManagerScriptTest, DrawTextKeepsTheTopBitOfAColourGivenAsANumber) {
    EXPECT_EQ(
        Eval("fm:DrawText('AB', h, Quat(10, 10, 200, 50), 0xFF00FF00, 0, Quat(0, 0, 1024, 768), 0, 0, 0)"),
        "0");
    const TextLayoutBuffer& buffer = m_manager->GetTextRenderer();
    ASSERT_EQ(buffer.lineCount, 1);
    ASSERT_GE(buffer.GetLine(0).runCount, 1);
    EXPECT_EQ(buffer.GetLine(0).GetRun(0).colour, 0xFF00FF00u);
    EXPECT_EQ(
        Eval("fm:DrawText('AB', 99, Quat(10, 10, 200, 50), 0xFF00FF00, 0, Quat(0, 0, 1024, 768), 0, 0, 0)"),
        "-1");
}

TEST_F(FontManagerScriptTest, QueriesTakeTheHandleAtTheirOwnPosition) {
    const std::string rect = "Quat(0, 0, 500, 100)";
    // The common tail of the calls: text rect, flags, clip rect and three spacings. The handle
    // stands right before it, which makes it argument two, three or four depending on how many
    // indices precede it.
    const std::string layout = rect + ", 0, " + rect + ", 0, 0, 0";
    // "AB": two glyphs of 8 units on one line 11 units high.
    EXPECT_EQ(Rect("fm:MeasureText('AB', h, " + layout + ")"), "0 0 16 11");
    EXPECT_EQ(Rect("fm:GetStringRect('AB', 0, h, " + layout + ")"), "0 0 16 11");
    // Only 'B' is covered: it starts at x 8, after the advance of 'A', and is 8 wide.
    EXPECT_EQ(Rect("fm:GetSubstringRect('AB', 1, 1, h, " + layout + ")"), "8 0 8 11");
    EXPECT_EQ(Eval("fm:GetStringsNumber('A|B', h, " + layout + ")"), "2");
    // The bar splits lines but still counts as a character: in 'A|B', A is 0, the bar 1 and B 2.
    // Character 2 is therefore in string 1, and string 1 begins at character 2.
    EXPECT_EQ(Eval("fm:GetStringIdForChar('A|B', 2, h, " + layout + ")"), "1");
    EXPECT_EQ(Eval("fm:GetFirstCharIdForString('A|B', 1, h, " + layout + ")"), "2");
    EXPECT_EQ(Eval("fm:GetLastCharIdForString('AB|B', 0, h, " + layout + ")"), "1");
    // Both glyphs fit into the 500 unit rect, so the visible range is the whole string, 0 to 1.
    EXPECT_EQ(Eval("fm:GetFirstVisibleCharIdForString('AB', 0, h, " + layout + ")"), "0");
    EXPECT_EQ(Eval("fm:GetLastVisibleCharIdForString('AB', 0, h, " + layout + ")"), "1");

    // An unknown handle gives the nothing values.
    EXPECT_EQ(Rect("fm:MeasureText('AB', 42, " + layout + ")"), "0 0 0 0");
    EXPECT_EQ(Rect("fm:GetStringRect('AB', 0, 42, " + layout + ")"), "0 0 0 0");
    EXPECT_EQ(Rect("fm:GetSubstringRect('AB', 0, 1, 42, " + layout + ")"), "0 0 0 0");
    // An index query answers -1 because 0 is a valid index, while a count answers 0.
    EXPECT_EQ(Eval("fm:GetStringIdForChar('AB', 0, 42, " + layout + ")"), "-1");
    EXPECT_EQ(Eval("fm:GetStringsNumber('AB', -1, " + layout + ")"), "0");
}

TEST_F(FontManagerScriptTest, PatternHandlesFollowTheScreenAndFontsReachScripts) {
    // The screen size is set before the scaled request, which picks its height by it.
    FindCvar("r_width")->SetFromString("1280");
    FindCvar("r_height")->SetFromString("1024");
    ASSERT_TRUE(Run("scaled = fm:ObtainFontHandleByPatternName('Body', -1, true)"));
    EXPECT_EQ(Eval("scaled"), "1");
    const Font* font = m_manager->GetFontByHandle(1);
    ASSERT_NE(font, nullptr);
    ASSERT_NE(font->m_atlas, nullptr);
    EXPECT_FLOAT_EQ(font->m_atlas->GetHeight(), 16.0f); // the height listed for 1280 x 1024
    EXPECT_EQ(font->m_atlas->GetSource(), nullptr);

    // The failed lookup uses up no handle: the next new font still gets 2.
    EXPECT_EQ(Eval("fm:ObtainFontHandleByPatternName('Nope', -1, true)"), "-1");
    // By description: a font of its own (no pattern name) over the same atlas.
    EXPECT_EQ(Eval("fm:ObtainFontHandleByFontDesc('Test Face', 0, 1, false, 1252, false, false, 16, false)"),
              "2");
    EXPECT_EQ(m_manager->GetFontByHandle(2)->m_atlas, font->m_atlas);
    EXPECT_EQ(Eval("fm:GetFontByHandle(scaled) ~= nil"), "true");
    EXPECT_EQ(Eval("fm:GetFontByHandle(7)"), "nil");
    EXPECT_EQ(Eval("fm:GetFontSymbolHeight(99)"), "0");
    EXPECT_EQ(Eval("fm:LoadFonts('', false)"), "true");
    Run("fm:SetBlendMode(5) fm:SetPixelAlign(false, nil)");
    EXPECT_EQ(m_manager->GetDrawState().GetBlendMode(), 5);
    EXPECT_FALSE(m_manager->GetDrawState().GetAlignX());
}

TEST_F(FontManagerScriptTest, InternalTextAlphaAndTheObjectCheck) {
    EXPECT_EQ(Eval("fm:SetInternalTextAlpha('plain', 0x80)"), "nil");
    // Only the two digits after the @ change: FF becomes 80, and the colour 112233 and the text x
    // stay. Text without such a prefix gives nil.
    EXPECT_EQ(Eval("fm:SetInternalTextAlpha('@FF112233x', 0x80)"), "@80112233x");
    // A call on something that is not a FontManager is a script error.
    ASSERT_TRUE(Run("other = fm:GetFontByHandle(h)"));
    // The dot call passes other as self. It is a real engine object, a Font, so the check has to
    // look at the class and not merely at whether an object was given.
    EXPECT_NE(ErrorOf("fm.GetFontSymbolHeight(other, 0)").find("FontManager object type expected"),
              std::string::npos);
    EXPECT_NE(
        ErrorOf("fm:MeasureText('AB', h, 5, 0, Quat(0, 0, 9, 9), 0, 0, 0)").find("Quat type is expected"),
        std::string::npos);
}

} // namespace
} // namespace kyv::test
