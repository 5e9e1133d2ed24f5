#pragma once
// The game's current language: its upper-case name, the Windows code page of
// its fonts and whether its script is hieroglyphic. Languages are described
// by the script table locale.languages (gamedata/locale_default.lua, then
// gamedata/locale.lua when present); switching the language sends kernel
// event kLanguageChangedEvent to every subscriber. Also the two conversions
// between wide (UTF-16) and narrow text: UTF-8 when the language is
// hieroglyphic, else the current code page.
//
// Limits: language names up to 67 characters; conversion results up to
// kTempBufferSize - 1 units, longer text is cut at a whole character.
//
// Thread rule: main thread only (the state and the conversion buffers are
// not protected).
#include <cstdint>

#include "script/ScriptDict.h"

namespace kyv {

namespace KyvLocale {

inline constexpr int32_t kLanguageChangedEvent = 50049;
inline constexpr int32_t kMaxLanguageNameLength = 67;
inline constexpr int32_t kDefaultCodePage = 1252;
inline constexpr const char* kDefaultLanguage = "ENGLISH";

// Runs gamedata/locale_default.lua, then gamedata/locale.lua when the file
// server finds it, through the script server; a failing run logs
// "Script error: %s" with the server's last error and the next one still runs.
void LoadScripts();

// locale.languages[name]; an empty handle when the name is null or empty,
// locale or locale.languages is no table, or the entry is no table.
ScriptDict GetLanguageTable(const char* name);

// Selects a language. The current name again: true at once, no event.
// False (nothing changed, no event) when the entry is missing, is no table,
// has no integer codePage, or the name is too long. Otherwise takes codePage
// and isHieroglyphic (false unless a boolean true), logs one INFO line
// ("Locale: language %s, code page %d"), sends kLanguageChangedEvent with
// both parameters 0 to every subscriber and returns true.
bool SetLanguage(const char* name);

// The user's language from LC_ALL, then LC_MESSAGES, then LANG (the first
// set and non-empty) as an upper-case language name ("RUSSIAN"); "" for
// C/POSIX and languages not in the table.
const char* GetSystemLanguageName();
// The same mapping applied to one locale string ("ru_RU.UTF-8", "zh_TW").
const char* LanguageNameFromLocaleString(const char* localeName);

// True when the character set's code page has more than one byte per
// character; a character set without a code page is judged by the current
// language's code page.
bool IsMultiByteCharset(int32_t charset);

const char* GetLanguage();
int32_t GetCodePage();
bool IsHieroglyphic();
// The code page the narrow-text conversions use: UTF-8 (65001) when
// hieroglyphic, else the current code page.
int32_t GetNarrowTextCodePage();

// Back to ENGLISH, 1252, not hieroglyphic (no event). For tests.
void ResetForTests();

} // namespace KyvLocale

inline constexpr int32_t kTempBufferSize = 6144;

// Converts terminated wide text into a static narrow buffer (code page rule
// above); null gives "". The result holds at most kTempBufferSize - 1 bytes
// and stays valid until the next call of this function.
const char* WideToMultiByteTemp(const char16_t* text);
// The reverse, into a static wide buffer of kTempBufferSize units.
const char16_t* MultiByteToWideTemp(const char* text);

} // namespace kyv
