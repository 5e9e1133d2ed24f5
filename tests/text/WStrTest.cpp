// WStr through a real script: the methods, the shared Substr result, an
// out-of-range start as a script error, and conversions by the locale's rule.
#include <gtest/gtest.h>

#include <string>

#include <lua.hpp>

#include "core/ClassInfo.h"
#include "core/Log.h"
#include "script/ScriptServer.h"
#include "text/Locale.h"
#include "text/WStr.h"
#include "support/LogCapture.h"
#include "support/ScriptEval.h"

using namespace kyv;

namespace {

// Drives WStr from Lua through a script server started again for each test, with three objects
// published as script globals. Run changes state by executing statements, Eval reads it back as
// text, and m_strings reaches the same objects from C++ where UTF-16 text has to be set or
// compared directly. The class is registered before the server's Init, and the objects go before
// its Shutdown. The locale is reset on both sides of a test because the conversion test changes
// the language.
class WStrTest : public ::testing::Test {
protected:
    void SetUp() override {
        KyvLocale::ResetForTests();
        ClassInfo::ResetRegistry();
        ASSERT_TRUE(ClassInfo::Register(WStr::s_classInfo));
        ASSERT_TRUE(m_server.Init());
        L = m_server.GetState();
        for (int i = 0; i < 3; ++i) {
            m_strings[i] = static_cast<WStr*>(WStr::CreateInstance());
            ASSERT_NE(m_strings[i], nullptr);
            ScriptServer::PushObject(L, m_strings[i]);
            lua_setglobal(L, kNames[i]);
        }
    }
    void TearDown() override {
        for (WStr*& string : m_strings) {
            kyvUnk::Destroy(string);
            string = nullptr;
        }
        // The shared result holds a script reference: before the server closes.
        ShutdownWStr();
        m_server.Shutdown();
        KyvLocale::ResetForTests();
    }
    // Runs `result = tostring(<expression>)` and answers the text.
    std::string Eval(const std::string& expression) { return kyv::test::EvalScript(m_server, expression); }
    // A fatal assertion here leaves only this helper: after a failed script the calling test still
    // goes on to its next line.
    void Run(const char* statements) {
        ASSERT_TRUE(m_server.ExecuteString(statements, "run")) << m_server.GetLastMessage();
    }

    // The index ties a global to its object: a is m_strings[0], b is m_strings[1] and c is
    // m_strings[2].
    static constexpr const char* kNames[3] = {"a", "b", "c"};
    ScriptServer& m_server = GetScriptServer();
    lua_State* L = nullptr;
    WStr* m_strings[3] = {};
};

TEST_F(WStrTest, SubstrTakesStartAndCountWithinTheText) {
    Run("a:FromMultiByte('abcde')");
    struct Case {
        const char* args;
        const char* expected;
    };
    // Fractions are dropped toward zero before the range check, so 2.9, 1.9 acts as 2, 1 and -0.5
    // becomes a valid start of 0. A negative count means up to the end, and a count that is too
    // large is cut there.
    const Case cases[] = {
        {"2, -1", "cde"}, {"5, 3", ""},      {"0, 100", "abcde"}, {"1, 2", "bc"},
        {"0, 0", ""},     {"2.9, 1.9", "c"}, {"4, -7", "e"},      {"-0.5, 2", "ab"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        EXPECT_EQ(Eval(std::string("a:Substr(") + c.args + "):ToMultiByte()"), c.expected);
    }
    EXPECT_EQ(Eval("a:ToMultiByte()"), "abcde"); // the source stays as it was
}

TEST_F(WStrTest, SubstrReturnsOneSharedObjectHoldingTheLastResult) {
    Run("a:FromMultiByte('abcde') first = a:Substr(0, 2) second = a:Substr(3, 2)");
    EXPECT_EQ(Eval("rawequal(first, second)"), "true");
    EXPECT_EQ(Eval("first:ToMultiByte()"), "de");
    EXPECT_EQ(Eval("rawequal(first, a) or rawequal(first, b)"), "false");
    // The shared object as its own source.
    EXPECT_EQ(Eval("first:Substr(1, 5):ToMultiByte()"), "e");
    // The call above left "e" in the shared object, so this reads from "e" and no longer from
    // "de".
    EXPECT_EQ(Eval("first:Substr(0, 1):ToMultiByte()"), "e");
}

TEST_F(WStrTest, SubstrPastTheLengthIsAScriptError) {
    Run("a:FromMultiByte('abc')");
    // With three characters the last valid start is 3, so 4 is the first one past it. A whole
    // negative start fails too.
    for (const char* start : {"4", "100", "-1"}) {
        SCOPED_TRACE(start);
        // pcall keeps the error from failing Run, and the globals ok and message carry its outcome
        // to the Eval calls below.
        const std::string text =
            std::string("ok, message = pcall(function() return a:Substr(") + start + ", 1) end)";
        Run(text.c_str());
        EXPECT_EQ(Eval("ok"), "false");
        EXPECT_NE(Eval("message").find("WStr:Substr(): start"), std::string::npos) << Eval("message");
    }
    EXPECT_EQ(Eval("a:Substr(3, 1):IsEmpty()"), "true"); // the end itself is fine
}

TEST_F(WStrTest, AppendCopyAndClearWorkOnTheObjects) {
    Run("a:FromMultiByte('ab') b:FromMultiByte('xyz')");
    // The expression itself changes a, so the later lines build on it: 2 characters become 4, then
    // 7 with b's "xyz".
    EXPECT_EQ(Eval("rawequal(a:Append(a), a)"), "true"); // itself: doubled
    EXPECT_EQ(Eval("a:ToMultiByte()"), "abab");
    EXPECT_EQ(Eval("a:Append(b):ToMultiByte()"), "ababxyz");
    EXPECT_EQ(Eval("a:Append(nil):GetLength()"), "7");
    EXPECT_EQ(Eval("b:GetLength()"), "3");

    Run("b:Copy(b)");
    EXPECT_EQ(Eval("b:ToMultiByte()"), "xyz");
    Run("c:Copy(a)");
    EXPECT_EQ(Eval("c:ToMultiByte()"), "ababxyz");

    test::LogCapture log(LOG_ALL, test::LogCapture::Dispatcher::Create);
    Run("c:Copy(nil)");
    EXPECT_EQ(Eval("c:GetLength()"), "7");
    // Read before the direct null calls below, so the single expected message can come only from
    // the script's c:Copy(nil).
    const std::vector<std::string> errors = log.Texts(LOG_ERROR | LOG_WARNING);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0], "WStr::Copy(): null parameter");

    Run("c:Clear()");
    EXPECT_EQ(Eval("c:IsEmpty()"), "true");
    EXPECT_EQ(Eval("c:GetLength()"), "0");
    // A null on either side must be harmless. The third call shows the argument order, source
    // first: c was cleared and takes b's text.
    WStr::Copy(nullptr, m_strings[2]);
    WStr::Copy(m_strings[1], nullptr);
    WStr::Copy(m_strings[1], m_strings[2]);
    EXPECT_EQ(m_strings[2]->GetText(), u"xyz");
}

TEST_F(WStrTest, EmptyTextsConvertToEmptyTexts) {
    EXPECT_EQ(Eval("a:ToMultiByte() == ''"), "true");
    Run("b:FromMultiByte('x') b:FromMultiByte('')");
    EXPECT_EQ(Eval("b:IsEmpty()"), "true");
    EXPECT_EQ(m_strings[1]->GetText(), u"");
}

TEST_F(WStrTest, ConversionsFollowTheLanguage) {
    Run("locale = { languages = { RUSSIAN = { codePage = 1251 }, JAPANESE = { codePage = 932, isHieroglyphic "
        "= true } } }");
    m_strings[0]->SetText(u"\u0416\u65E5");
    EXPECT_EQ(Eval("a:ToMultiByte()"), "??");
    ASSERT_TRUE(KyvLocale::SetLanguage("RUSSIAN"));
    // Code page 1251 has U+0416 as byte C6 but no U+65E5, which turns into a question mark.
    EXPECT_EQ(Eval("a:ToMultiByte()"), "\xC6?");
    Run("b:FromMultiByte('\\198\\224')");
    EXPECT_EQ(m_strings[1]->GetText(), u"\u0416\u0430");
    ASSERT_TRUE(KyvLocale::SetLanguage("JAPANESE"));
    // For a language marked isHieroglyphic the bytes are UTF-8, whatever its codePage says: D0 96
    // is U+0416 and E6 97 A5 is U+65E5.
    EXPECT_EQ(Eval("a:ToMultiByte()"), "\xD0\x96\xE6\x97\xA5");
    Run("b:FromMultiByte(a:ToMultiByte())");
    EXPECT_EQ(m_strings[1]->GetText(), u"\u0416\u65E5");
}

} // namespace
