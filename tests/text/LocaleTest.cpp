// The locale: languages from the locale scripts, switching with its event,
// the system language from the environment, and the narrow/wide conversions
// that follow the current language.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "core/Kernel.h"
#include "core/Log.h"
#include "script/ScriptServer.h"
#include "text/Locale.h"
#include "support/LogCapture.h"
#include "support/TempDataFolder.h"

using namespace kyv;

namespace {

// ENGLISH deliberately differs from the built-in 1252 and non-hieroglyphic state, so a test can
// see whether its entry was applied. The entries from BROKEN on each lack a usable codePage: no
// table, no value, a string, or a number that is not whole.
constexpr const char* kLanguages = R"(
locale = { languages = {
    ENGLISH = { codePage = 1250, isHieroglyphic = true },
    RUSSIAN = { codePage = 1251 },
    JAPANESE = { codePage = 932, isHieroglyphic = true },
    POLISH = { codePage = 1250, isHieroglyphic = "yes" },
    BROKEN = "not a table",
    NOPAGE = { isHieroglyphic = true },
    TEXTPAGE = { codePage = "1251" },
    FRACTION = { codePage = 1251.5 },
} }
)";

// Listens in the kernel for the language event and records how often it came, whether its
// parameters were zero and which language was current at that moment.
class CountingModule : public KernelModule {
public:
    bool HandleEvent(const KernelEvent& event) override {
        if (event.id == KyvLocale::kLanguageChangedEvent) {
            ++m_count;
            // The flag is only ever narrowed, so one event with a nonzero parameter keeps it false
            // for the rest of the test.
            m_paramsZero &= event.param1 == 0 && event.param2 == 0;
            m_languageSeen = KyvLocale::GetLanguage(); // already switched when told
        }
        return true;
    }
    int m_count = 0;
    bool m_paramsZero = true;
    std::string m_languageSeen;
};

class LocaleTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The locale is static state shared by all tests, so it is put back both before and after
        // each one.
        KyvLocale::ResetForTests();
        ASSERT_TRUE(m_folder.Create("kyv-locale"));
        m_folder.Put("gamedata/locale_default.lua", kLanguages);
        ASSERT_TRUE(m_folder.Index());
        ASSERT_TRUE(GetScriptServer().Init());
        ASSERT_NE(GetKernel(), nullptr);
        // The kernel receives a pointer to a member of the fixture, so TearDown must remove it
        // before the fixture goes away. The slot returned here is the key for both subscribing and
        // removing.
        m_slot = GetKernel()->AddModule(&m_module);
        ASSERT_GE(m_slot, 0);
        ASSERT_TRUE(GetKernel()->Subscribe(m_slot, KyvLocale::kLanguageChangedEvent));
    }
    void TearDown() override {
        // The slot is still -1 when SetUp stopped before adding the module; then there is nothing
        // to remove.
        if (m_slot >= 0) GetKernel()->RemoveModule(m_slot);
        GetScriptServer().Shutdown();
        m_folder.Remove();
        KyvLocale::ResetForTests();
    }
    // The locale's own failure lines (the script server adds its own).
    std::vector<std::string> ScriptErrors() const {
        std::vector<std::string> lines;
        // rfind with position 0 can match only at the start, so this is a prefix test.
        for (const std::string& text : m_log.Texts(LOG_ERROR))
            if (text.rfind("Script error: ", 0) == 0) lines.push_back(text);
        return lines;
    }
    void ExpectState(const char* language, int32_t codePage, bool hieroglyphic) {
        EXPECT_STREQ(KyvLocale::GetLanguage(), language);
        EXPECT_EQ(KyvLocale::GetCodePage(), codePage);
        EXPECT_EQ(KyvLocale::IsHieroglyphic(), hieroglyphic);
    }

    // Members are built in this order and destroyed in reverse, so the capture is there before the
    // folder and the module and outlasts both.
    test::LogCapture m_log{LOG_ALL, test::LogCapture::Dispatcher::Create};
    test::TempDataFolder m_folder;
    CountingModule m_module;
    int32_t m_slot = -1;
};

TEST_F(LocaleTest, SelectingTheCurrentLanguageAgainChangesNothing) {
    KyvLocale::LoadScripts();
    // The ENGLISH entry says 1250 and hieroglyphic, but ENGLISH is current.
    EXPECT_TRUE(KyvLocale::SetLanguage("ENGLISH"));
    ExpectState("ENGLISH", 1252, false);
    // Selecting the current language succeeds early: the entry is not read and no event is sent.
    EXPECT_EQ(m_module.m_count, 0);

    ASSERT_TRUE(KyvLocale::SetLanguage("RUSSIAN"));
    EXPECT_EQ(m_module.m_count, 1);
    EXPECT_TRUE(KyvLocale::SetLanguage("RUSSIAN"));
    EXPECT_EQ(m_module.m_count, 1);
}

TEST_F(LocaleTest, SwitchingTakesTheEntryOrRefusesWithoutChange) {
    KyvLocale::LoadScripts();
    // One character over the limit, which must be refused like an unknown name.
    const std::string longName(KyvLocale::kMaxLanguageNameLength + 1, 'A');
    struct Case {
        const char* name;
        bool result;
        const char* language; // state afterwards
        int32_t codePage;
        bool hieroglyphic;
        int events; // total so far
    };
    // The rows depend on their order, as each starts from the state the one before it left. Every
    // refused name after POLISH must leave POLISH, 1250 and the count of 3 in place. ENGLISH at
    // the end is no longer current, so this time its entry is applied and gives 1250 and
    // hieroglyphic instead of the built-in values.
    const Case cases[] = {
        {"JAPANESE", true, "JAPANESE", 932, true, 1},
        {"RUSSIAN", true, "RUSSIAN", 1251, false, 2}, // no isHieroglyphic: false again
        {"POLISH", true, "POLISH", 1250, false, 3},   // not a boolean: false
        {"BROKEN", false, "POLISH", 1250, false, 3},
        {"NOPAGE", false, "POLISH", 1250, false, 3},
        {"TEXTPAGE", false, "POLISH", 1250, false, 3},
        {"FRACTION", false, "POLISH", 1250, false, 3},
        {"UNKNOWN", false, "POLISH", 1250, false, 3},
        {"russian", false, "POLISH", 1250, false, 3},
        {"", false, "POLISH", 1250, false, 3},
        {nullptr, false, "POLISH", 1250, false, 3},
        {longName.c_str(), false, "POLISH", 1250, false, 3},
        {"ENGLISH", true, "ENGLISH", 1250, true, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name ? c.name : "(null)");
        EXPECT_EQ(KyvLocale::SetLanguage(c.name), c.result);
        ExpectState(c.language, c.codePage, c.hieroglyphic);
        EXPECT_EQ(m_module.m_count, c.events);
    }
    EXPECT_TRUE(m_module.m_paramsZero);
    // The module keeps the language of the latest event, which belongs to the last row.
    EXPECT_EQ(m_module.m_languageSeen, "ENGLISH");
    const std::vector<std::string> infos = m_log.Texts(LOG_INFO);
    EXPECT_NE(std::find(infos.begin(), infos.end(), "Locale: language RUSSIAN, code page 1251"), infos.end());
}

TEST_F(LocaleTest, LanguageTablesNeedTablesAllTheWay) {
    struct Case {
        const char* script;
        bool found;
    };
    // The last row reaches "languages" through a metatable, so the lookup honours __index. Its
    // GREEK table is empty and still counts as found: the codePage is checked when switching, not
    // here.
    const Case cases[] = {
        {"locale = nil", false},
        {"locale = 5", false},
        {"locale = {}", false},
        {"locale = { languages = 'x' }", false},
        {"locale = { languages = { GREEK = 1253 } }", false},
        {"locale = { languages = { GREEK = { codePage = 1253 } } }", true},
        {"locale = setmetatable({}, { __index = { languages = { GREEK = {} } } })", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        // Each script replaces the global "locale" completely, so no row sees the table of the one
        // before.
        ASSERT_TRUE(GetScriptServer().ExecuteString(c.script));
        EXPECT_EQ(KyvLocale::GetLanguageTable("GREEK").IsValid(), c.found);
        EXPECT_FALSE(KyvLocale::GetLanguageTable("").IsValid());
        EXPECT_FALSE(KyvLocale::GetLanguageTable(nullptr).IsValid());
    }
}

TEST_F(LocaleTest, LoadScriptsRunsTheOverrideAfterTheDefaultAndLogsFailures) {
    // Only the default file: no message at all.
    KyvLocale::LoadScripts();
    // There is no override file yet, and its absence is not reported.
    EXPECT_TRUE(m_log.Texts(LOG_ERROR).empty());
    EXPECT_TRUE(KyvLocale::GetLanguageTable("RUSSIAN").IsValid());

    // A failing default is logged; the override still runs and extends.
    m_folder.Put("gamedata/locale_default.lua", "locale = { languages = { RUSSIAN = { codePage = 1251 } } }\n"
                                                "error('broken defaults')");
    // The override adds to a table it does not create. That works because the default script
    // assigned "locale" before it raised its error, and the assignment stays in the Lua state.
    m_folder.Put("gamedata/locale.lua", "locale.languages.GREEK = { codePage = 1253 }");
    ASSERT_TRUE(m_folder.Index());
    // Clears what the first load left, so the languages found below can only come from the second
    // one.
    ASSERT_TRUE(GetScriptServer().ExecuteString("locale = nil"));
    KyvLocale::LoadScripts();
    std::vector<std::string> errors = ScriptErrors();
    ASSERT_EQ(errors.size(), 1u) << testing::PrintToString(m_log.Texts(LOG_ERROR));
    EXPECT_NE(errors[0].find("broken defaults"), std::string::npos);
    // GREEK exists only in the override and RUSSIAN only in the default, so the two switches prove
    // that both scripts had their effect.
    EXPECT_TRUE(KyvLocale::SetLanguage("GREEK"));
    EXPECT_EQ(KyvLocale::GetCodePage(), 1253);
    EXPECT_TRUE(KyvLocale::SetLanguage("RUSSIAN"));

    // A missing default file is a script error too.
    ASSERT_TRUE(m_folder.ResetData());
    KyvLocale::LoadScripts();
    // The log is not cleared in between: 2 is the earlier line plus one for this load.
    EXPECT_EQ(ScriptErrors().size(), 2u);
}

TEST(LocaleNamesTest, LocaleStringsMapOntoLanguageNames) {
    struct Case {
        const char* locale;
        const char* name;
    };
    // The language part is compared without regard to case, and an encoding after the dot or a
    // modifier after the @ is ignored. Chinese is the exception that needs its territory: TW and
    // HK give traditional, CN and SG simplified, and "zh" alone or with MO gives nothing. An
    // overlong territory spoils the whole string, although "en" by itself would be known.
    const Case cases[] = {
        {"C", ""},
        {"POSIX", ""},
        {"C.UTF-8", ""},
        {"", ""},
        {nullptr, ""},
        {"ru_RU.UTF-8", "RUSSIAN"},
        {"en_US", "ENGLISH"},
        {"de", "GERMAN"},
        {"PL_pl.ISO-8859-2", "POLISH"},
        {"zh_TW", "CHINESE_TRADITIONAL"},
        {"zh_HK.UTF-8", "CHINESE_TRADITIONAL"},
        {"zh_CN.GB2312", "CHINESE_SIMPLIFIED"},
        {"zh_SG", "CHINESE_SIMPLIFIED"},
        {"zh", ""},
        {"zh_MO", ""},
        {"sr_RS", "SERBIAN"},
        {"sr_RS@latin", "SERBIAN"},
        {"hr_HR", "CROATIAN"},
        {"bs_BA", ""},
        {"nb_NO.UTF-8", "NORWEGIAN"},
        {"nn_NO", "NORWEGIAN"},
        {"uk_UA", "UKRAINIAN"},
        {"ja_JP.eucJP", "JAPANESE"},
        {"xx_YY", ""},
        {"averyveryverylonglanguagename_XX", ""},
        {"en_AVERYVERYVERYLONGTERRITORY", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.locale ? c.locale : "(null)");
        EXPECT_STREQ(KyvLocale::LanguageNameFromLocaleString(c.locale), c.name);
    }
}

// Sets the three variables for one case and puts the old values back.
class ScopedLocaleEnvironment {
public:
    // The values are copied into strings because the pointer from getenv may no longer hold after
    // setenv. A variable that was not set stays an empty optional.
    ScopedLocaleEnvironment() {
        for (int i = 0; i < 3; ++i)
            if (const char* value = getenv(kNames[i])) m_saved[i] = value;
    }
    ~ScopedLocaleEnvironment() {
        // A null value makes Set remove the variable, so one that did not exist before is gone
        // again afterwards rather than left as an empty string.
        for (int i = 0; i < 3; ++i) Set(kNames[i], m_saved[i] ? m_saved[i]->c_str() : nullptr);
    }
    static void Set(const char* name, const char* value) {
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    static constexpr const char* kNames[3] = {"LC_ALL", "LC_MESSAGES", "LANG"};

private:
    std::optional<std::string> m_saved[3];
};

TEST(LocaleNamesTest, SystemLanguageComesFromTheFirstSetVariable) {
    ScopedLocaleEnvironment environment;
    struct Case {
        const char* all;
        const char* messages;
        const char* lang;
        const char* name;
    };
    // An empty variable is skipped like an unset one, so the second row falls through to LANG. "C"
    // is a real value and ends the search: with LC_ALL at "C" the answer is empty even though LANG
    // says ru_RU.
    const Case cases[] = {
        {nullptr, nullptr, "ru_RU.UTF-8", "RUSSIAN"},
        {"", "", "ru_RU.UTF-8", "RUSSIAN"},
        {"de_DE", "fr_FR", "ru_RU", "GERMAN"},
        {nullptr, "fr_FR", "ru_RU", "FRENCH"},
        {nullptr, nullptr, "C", ""},
        {"C", nullptr, "ru_RU", ""},
        {nullptr, nullptr, nullptr, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.all ? c.all : "-") << " " << (c.messages ? c.messages : "-")
                                        << " " << (c.lang ? c.lang : "-"));
        // All three are written for each row, null ones included, so nothing carries over from the
        // row before or from the machine running the test.
        ScopedLocaleEnvironment::Set("LC_ALL", c.all);
        ScopedLocaleEnvironment::Set("LC_MESSAGES", c.messages);
        ScopedLocaleEnvironment::Set("LANG", c.lang);
        EXPECT_STREQ(KyvLocale::GetSystemLanguageName(), c.name);
    }
}

TEST_F(LocaleTest, MultiByteCharsetsFollowTheirPageOrTheCurrentOne) {
    KyvLocale::LoadScripts();
    // Character sets 128, 136 and 204 are judged by their own pages, whatever language is current.
    EXPECT_TRUE(KyvLocale::IsMultiByteCharset(128));
    EXPECT_TRUE(KyvLocale::IsMultiByteCharset(136));
    EXPECT_FALSE(KyvLocale::IsMultiByteCharset(204));
    EXPECT_FALSE(KyvLocale::IsMultiByteCharset(1)); // no page of its own: ENGLISH's 1252
    ASSERT_TRUE(KyvLocale::SetLanguage("JAPANESE"));
    // The same character set 1 that was false under ENGLISH is now judged by page 932. Character
    // set 0 below stays false, as it does not follow the current language.
    EXPECT_TRUE(KyvLocale::IsMultiByteCharset(1));
    EXPECT_TRUE(KyvLocale::IsMultiByteCharset(77));
    EXPECT_FALSE(KyvLocale::IsMultiByteCharset(0));
}

// Narrow text is UTF-8 for a hieroglyphic language and the current language's
// page otherwise (there is no system page to fall back on).
TEST_F(LocaleTest, ConversionsFollowTheCurrentLanguage) {
    KyvLocale::LoadScripts();
    // Six Cyrillic letters, a space and one kanji: page 1252 can hold only the space, page 1251
    // all but the kanji, and UTF-8 everything.
    const char16_t* wide = u"\u041F\u0440\u0438\u0432\u0435\u0442 \u65E5";
    struct Case {
        const char* language;
        const char* narrow;
        const char16_t* back;
    };
    // A character the page lacks becomes one question mark, and the way back cannot restore it, so
    // "back" differs from the input. Null in "back" means the text returns whole. JAPANESE has
    // page 932 but is hieroglyphic, so its bytes are UTF-8: two for each Cyrillic letter and three
    // for the kanji.
    const Case cases[] = {
        {"ENGLISH", "?????? ?", u"?????? ?"},
        {"RUSSIAN", "\xCF\xF0\xE8\xE2\xE5\xF2 ?", u"\u041F\u0440\u0438\u0432\u0435\u0442 ?"},
        {"JAPANESE", "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82 \xE6\x97\xA5", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.language);
        // The reset makes ENGLISH current with its built-in 1252, so that row skips the switch;
        // the others take their entries from the scripts loaded above.
        KyvLocale::ResetForTests();
        ASSERT_TRUE(c.language == std::string("ENGLISH") || KyvLocale::SetLanguage(c.language));
        EXPECT_STREQ(WideToMultiByteTemp(wide), c.narrow);
        // Both sides are wrapped in strings because comparing the char16_t pointers would compare
        // addresses instead of text.
        EXPECT_EQ(std::u16string(MultiByteToWideTemp(c.narrow)), std::u16string(c.back ? c.back : wide));
    }
    // Null input gives an empty string, never a null pointer, in both directions.
    EXPECT_STREQ(WideToMultiByteTemp(nullptr), "");
    EXPECT_EQ(MultiByteToWideTemp(nullptr)[0], 0);
    EXPECT_STREQ(WideToMultiByteTemp(u""), "");
}

TEST_F(LocaleTest, ConversionsStopAtTheBufferSize) {
    KyvLocale::LoadScripts();
    const std::u16string longWide(7000, u'a');
    // The last place of the buffer is kept for the terminating zero, so 7000 characters are cut to
    // one less than its size.
    EXPECT_EQ(std::strlen(WideToMultiByteTemp(longWide.c_str())), size_t(kTempBufferSize - 1));
    const std::string longNarrow(7000, 'a');
    EXPECT_EQ(std::u16string(MultiByteToWideTemp(longNarrow.c_str())).size(), size_t(kTempBufferSize - 1));

    // UTF-8 keeps whole characters: 2047 three-byte characters fit in 6143 bytes.
    ASSERT_TRUE(KyvLocale::SetLanguage("JAPANESE"));
    const std::u16string kanji(3000, u'\u65E5');
    const char* narrow = WideToMultiByteTemp(kanji.c_str());
    // 2047 characters take 6141 bytes. The 2 bytes left cannot hold another character of three, so
    // it is dropped whole instead of being cut in the middle.
    EXPECT_EQ(std::strlen(narrow), 2047u * 3u);
    // Decoding gives exactly 2047 characters back, which would fail if a partial sequence stood at
    // the end.
    EXPECT_EQ(std::u16string(MultiByteToWideTemp(narrow)), std::u16string(2047, u'\u65E5'));
}

} // namespace
