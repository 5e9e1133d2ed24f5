/*
 * Keeps the current game language as a name, a code page and a hieroglyphic flag, and converts
 * text between UTF-16 and the narrow encoding these imply. Language data lives in the script table
 * locale.languages, so the locale scripts must have run before SetLanguage can switch to another
 * language. A switch checks the table entry, stores the three values together and then notifies
 * the kernel's subscribers. Separately, the environment's locale string can be mapped to a
 * language name, which is returned but not applied.
 */
#include "text/Locale.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "core/FileServer.h"
#include "core/Kernel.h"
#include "core/Log.h"
#include "script/ScriptServer.h"
#include "platform/glyphs/CodePages.h"

namespace kyv {

namespace {

// These three values describe one language and change together. Their initial values make the
// getters and converters usable before any script has run.
char g_language[KyvLocale::kMaxLanguageNameLength + 1] = "ENGLISH";
int32_t g_codePage = KyvLocale::kDefaultCodePage;
bool g_isHieroglyphic = false;

// One buffer per direction: a converted text lasts until the next conversion the same way, so
// callers must copy what they want to keep.
char g_narrowBuffer[kTempBufferSize];
char16_t g_wideBuffer[kTempBufferSize];

constexpr const char* kDefaultScript = "gamedata/locale_default.lua";
constexpr const char* kOverrideScript = "gamedata/locale.lua";

// A failure is logged but not returned, so LoadScripts goes on to the second file even when the
// first one fails.
void RunLocaleScript(const char* fileName) {
    ScriptServer& server = GetScriptServer();
    if (!server.ExecuteFile(fileName)) KYV_LOG_ERROR("Script error: %s", server.GetLastMessage());
}

struct LanguageRow {
    const char* code;      // language part of a locale name, lower case
    const char* territory; // upper case, null for any
    const char* name;
};

// One row per language the game knows by name; Chinese, Serbian and
// Croatian depend on the territory or code as their scripts differ.
constexpr LanguageRow kLanguageRows[] = {
    {"bg", nullptr, "BULGARIAN"},
    {"zh", "TW", "CHINESE_TRADITIONAL"},
    {"zh", "HK", "CHINESE_TRADITIONAL"},
    {"zh", "CN", "CHINESE_SIMPLIFIED"},
    {"zh", "SG", "CHINESE_SIMPLIFIED"},
    {"cs", nullptr, "CZECH"},
    {"da", nullptr, "DANISH"},
    {"de", nullptr, "GERMAN"},
    {"el", nullptr, "GREEK"},
    {"en", nullptr, "ENGLISH"},
    {"es", nullptr, "SPANISH"},
    {"fi", nullptr, "FINNISH"},
    {"fr", nullptr, "FRENCH"},
    {"hu", nullptr, "HUNGARIAN"},
    {"is", nullptr, "ICELANDIC"},
    {"it", nullptr, "ITALIAN"},
    {"ja", nullptr, "JAPANESE"},
    {"ko", nullptr, "KOREAN"},
    {"nl", nullptr, "DUTCH"},
    {"nb", nullptr, "NORWEGIAN"},
    {"nn", nullptr, "NORWEGIAN"},
    {"no", nullptr, "NORWEGIAN"},
    {"pl", nullptr, "POLISH"},
    {"pt", nullptr, "PORTUGUESE"},
    {"ro", nullptr, "ROMANIAN"},
    {"ru", nullptr, "RUSSIAN"},
    {"hr", nullptr, "CROATIAN"},
    {"sr", nullptr, "SERBIAN"},
    {"sk", nullptr, "SLOVAK"},
    {"sv", nullptr, "SWEDISH"},
    {"th", nullptr, "THAI"},
    {"uk", nullptr, "UKRAINIAN"},
    {"be", nullptr, "BELARUSIAN"},
    {"sl", nullptr, "SLOVENIAN"},
    {"et", nullptr, "ESTONIAN"},
    {"lv", nullptr, "LATVIAN"},
    {"lt", nullptr, "LITHUANIAN"},
    {"mk", nullptr, "MACEDONIAN"},
    {"af", nullptr, "AFRIKAANS"},
    {"fo", nullptr, "FAEROESE"},
    {"ga", nullptr, "IRISH"},
};

// The page conversions use; an unknown page (odd data) reads as 1252.
int32_t ConversionCodePage() {
    // SetLanguage checks only that the script's code page is a whole number, so a page the
    // converter does not know can get this far.
    int32_t codePage = KyvLocale::GetNarrowTextCodePage();
    return glyphs::IsKnownCodePage(codePage) ? codePage : KyvLocale::kDefaultCodePage;
}

} // namespace

namespace KyvLocale {

void LoadScripts() {
    RunLocaleScript(kDefaultScript);
    // The second file is optional: a game adds or replaces languages with it.
    FileServer* files = GetFileServer();
    if (files && files->Exists(kOverrideScript)) RunLocaleScript(kOverrideScript);
}

// Looks up locale.languages[name]. A null or empty name, a server that is not started or a missing
// table gives an empty dict, which callers test as false.
ScriptDict GetLanguageTable(const char* name) {
    ScriptDict entry;
    if (!name || !*name) return entry;
    ScriptServer& server = GetScriptServer();
    if (!server.IsStarted()) return entry;
    ScriptDict globals = server.GetGlobals();
    ScriptDict locale;
    ScriptDict languages;
    if (!globals.GetTable("locale", locale) || !locale.GetTable("languages", languages)) return entry;
    if (!languages.GetTable(name, entry)) entry.Release();
    return entry;
}

// Everything is read into locals and checked first, so a refused language leaves the current one
// untouched. Naming the current language succeeds at once, without reading its table or sending an
// event.
bool SetLanguage(const char* name) {
    if (!name) return false;
    if (std::strcmp(name, g_language) == 0) return true;
    // This bound is what lets the strcpy below fit into g_language.
    if (std::strlen(name) > size_t(kMaxLanguageNameLength)) {
        KYV_LOG_WARNING("Locale: language name too long (%.32s...)", name);
        return false;
    }
    int32_t codePage = 0;
    bool isHieroglyphic = false;
    {
        ScriptDict entry = GetLanguageTable(name);
        if (!entry) return false;
        float number = 0.0f;
        // Only a whole number passes: 1250 is accepted, while 1250.5 differs from its rounded
        // value and is refused, as is a string.
        if (entry.GetValueType("codePage") != ScriptValueType::Number ||
            !entry.GetFloat("codePage", number) || number != std::nearbyint(number) ||
            !entry.GetInt("codePage", codePage))
            return false;
        if (entry.GetValueType("isHieroglyphic") == ScriptValueType::Boolean)
            entry.GetBool("isHieroglyphic", isHieroglyphic);
    }
    g_codePage = codePage;
    std::strcpy(g_language, name);
    g_isHieroglyphic = isHieroglyphic;
    KYV_LOG_INFO("Locale: language %s, code page %d", g_language, g_codePage);
    // Every subscriber (UI texts, fonts) has reacted when this returns.
    if (Kernel* kernel = GetKernel()) {
        // Sent after the globals are set, so subscribers that ask for the language see the new
        // one.
        KernelEvent event;
        event.id = kLanguageChangedEvent;
        kernel->Send(Kernel::kAllSubscribers, event);
    }
    return true;
}

// For example, "de_AT.UTF-8" splits into "de" and "AT" and gives GERMAN, while plain "zh" matches
// no row, as each Chinese row needs a territory. The result is a string literal and must not be
// freed.
const char* LanguageNameFromLocaleString(const char* localeName) {
    if (!localeName || !*localeName) return "";
    // language[_TERRITORY][.codeset][@modifier]
    char language[16] = {};
    char territory[16] = {};
    size_t i = 0;
    size_t length = 0;
    while (localeName[i] && localeName[i] != '_' && localeName[i] != '.' && localeName[i] != '@') {
        // Stops at 15 characters, so the zero-filled array keeps its terminator.
        if (length + 1 >= sizeof(language)) return "";
        char ch = localeName[i++];
        language[length++] = (ch >= 'A' && ch <= 'Z') ? char(ch - 'A' + 'a') : ch;
    }
    if (localeName[i] == '_') {
        ++i;
        length = 0;
        while (localeName[i] && localeName[i] != '.' && localeName[i] != '@') {
            if (length + 1 >= sizeof(territory)) return "";
            char ch = localeName[i++];
            territory[length++] = (ch >= 'a' && ch <= 'z') ? char(ch - 'a' + 'A') : ch;
        }
    }
    for (const LanguageRow& row : kLanguageRows) {
        if (std::strcmp(row.code, language) != 0) continue;
        if (row.territory && std::strcmp(row.territory, territory) != 0) continue;
        return row.name;
    }
    return ""; // C, POSIX and languages the game does not name
}

const char* GetSystemLanguageName() {
    static const char* const kVariables[] = {"LC_ALL", "LC_MESSAGES", "LANG"};
    for (const char* variable : kVariables) {
        const char* value = std::getenv(variable);
        // The first non-empty variable decides, even if it names no known language: LC_ALL=C gives
        // "" whatever LANG holds.
        if (value && *value) return LanguageNameFromLocaleString(value);
    }
    return "";
}

bool IsMultiByteCharset(int32_t charset) {
    int32_t codePage = glyphs::CodePageFromCharset(charset);
    if (codePage < 0) codePage = g_codePage;
    return glyphs::IsMultiByteCodePage(codePage);
}

const char* GetLanguage() {
    return g_language;
}
int32_t GetCodePage() {
    return g_codePage;
}
bool IsHieroglyphic() {
    return g_isHieroglyphic;
}
// Hieroglyphic languages use UTF-8 for narrow text, whatever their own code page is.
int32_t GetNarrowTextCodePage() {
    return g_isHieroglyphic ? glyphs::kCodePageUtf8 : g_codePage;
}

// Sends no event, unlike SetLanguage.
void ResetForTests() {
    std::strcpy(g_language, kDefaultLanguage);
    g_codePage = kDefaultCodePage;
    g_isHieroglyphic = false;
}

} // namespace KyvLocale

const char* WideToMultiByteTemp(const char16_t* text) {
    g_narrowBuffer[0] = 0;
    if (!text) return g_narrowBuffer;
    size_t length = 0;
    while (text[length]) ++length;
    glyphs::Utf16ToCodePage(ConversionCodePage(), text, length, g_narrowBuffer, kTempBufferSize);
    // Guarantees a terminator even when the converted text fills the buffer.
    g_narrowBuffer[kTempBufferSize - 1] = 0;
    return g_narrowBuffer;
}

const char16_t* MultiByteToWideTemp(const char* text) {
    g_wideBuffer[0] = 0;
    if (!text) return g_wideBuffer;
    glyphs::CodePageToUtf16(ConversionCodePage(), text, std::strlen(text), g_wideBuffer, kTempBufferSize);
    g_wideBuffer[kTempBufferSize - 1] = 0;
    return g_wideBuffer;
}

} // namespace kyv
