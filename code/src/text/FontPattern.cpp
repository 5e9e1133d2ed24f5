// Font patterns: the pattern file reader, entry lookups and the manager's
// pattern list.
//
// File syntax (Lexan text, keys case-sensitive):
//     FontPattern {
//         names "Title" "Caption"
//         byCodePage {
//             codePage 1250 1251 -1
//             fontDesc { fontName "DejaVu Sans" style "BOLD" creationType "WINDOWS" }
//             fontHeightsForResolution {
//                 resolution { screenSize 1024 768 fontHeight 14 }
//             }
//             defaultSpacings { charSpacing 0 wordSpacing 10 lineSpacing 0 }
//         }
//     }
// Inside every block, tokens that are not one of its keys are skipped one at
// a time.
#include <cstring>

#include "core/Lexan.h"
#include "core/Log.h"
#include "text/FontManager.h"
#include "text/Locale.h"

namespace kyv {

namespace {

// Bounds of one pattern: far above any real file, low enough that a hostile
// file cannot make one pattern grow without end.
constexpr size_t kMaxNames = 64;
constexpr size_t kMaxEntries = 64;
constexpr size_t kMaxCodePagesPerEntry = 64;
constexpr size_t kMaxResolutionsPerEntry = 64;

// Reads an optional "+"/"-" token and the number token after it into
// number; negative tells the sign. A sign not followed by a number is still
// consumed; any other token is left. False when no number was read.
bool ReadOptionalSignedToken(Lexan& lexan, LexanToken& number, bool& negative) {
    negative = false;
    if (!lexan.PeekToken(number)) return false;
    if (number.IsChar('-') || number.IsChar('+')) {
        LexanToken sign;
        lexan.ReadToken(sign);
        negative = sign.IsChar('-');
        if (!lexan.PeekToken(number) || !number.IsNumber()) return false;
    }
    if (!number.IsNumber()) return false;
    lexan.ReadToken(number);
    return true;
}

bool ReadOptionalNumber(Lexan& lexan, float& out) {
    LexanToken token;
    bool negative = false;
    if (!ReadOptionalSignedToken(lexan, token, negative)) return false;
    const float value = token.IsFloating() ? token.GetFloat() : float(token.GetInt());
    out = negative ? -value : value;
    return true;
}

bool ReadOptionalInt(Lexan& lexan, int32_t& out) {
    LexanToken token;
    bool negative = false;
    if (!ReadOptionalSignedToken(lexan, token, negative)) return false;
    const uint32_t value = uint32_t(token.GetInt());
    out = int32_t(negative ? 0u - value : value);
    return true;
}

// The name a message shows for a pattern that has none yet.
const char* ShownName(const char* name) {
    return name && name[0] ? name : "<unnamed>";
}

} // namespace

// ---------------------------------------------------------------------------
// FontPattern

const char* FontManager::FontPattern::GetFirstName() const {
    return m_names.empty() ? "" : m_names.front().c_str();
}

void FontManager::FontPattern::GetNames(std::vector<Name>& out) const {
    out = m_names;
}

const FontManager::FontPattern::Entry* FontManager::FontPattern::FindEntry(int32_t codePage) const {
    if (codePage == -1) codePage = KyvLocale::GetCodePage();
    for (const Entry& entry : m_entries) {
        for (int32_t listed : entry.codePages) {
            if (listed == codePage) return &entry;
        }
    }
    for (const Entry& entry : m_entries) {
        if (entry.anyCodePage) return &entry;
    }
    return nullptr;
}

bool FontManager::FontPattern::FindPredefinedFontHeightForResolution(float width, float height,
                                                                     float& outHeight,
                                                                     int32_t codePage) const {
    if (codePage == -1) codePage = KyvLocale::GetCodePage();
    const Entry* entry = FindEntry(codePage);
    if (!entry) {
        KYV_LOG_ERROR(
            "FontManager::FontPattern::FindPredefinedFontHeightForResolution(): cannot find info for "
            "code page '%d' in pattern '%s'",
            codePage, GetFirstName());
        return false;
    }
    for (const Resolution& resolution : entry->resolutions) {
        if (resolution.width == width && resolution.height == height) {
            outHeight = resolution.fontHeight;
            return true;
        }
    }
    return false;
}

void FontManager::FontPattern::GetFontDesc(FontDesc& out, int32_t codePage) const {
    const Entry* entry = FindEntry(codePage);
    if (entry) {
        out = entry->desc;
    } else {
        out.Clear();
    }
}

int32_t FontManager::FontPattern::GetDefaultCharSpacing(int32_t codePage) const {
    const Entry* entry = FindEntry(codePage);
    return entry ? entry->charSpacing : 0;
}

int32_t FontManager::FontPattern::GetDefaultWordSpacing(int32_t codePage) const {
    const Entry* entry = FindEntry(codePage);
    return entry ? entry->wordSpacing : 0;
}

int32_t FontManager::FontPattern::GetDefaultLineSpacing(int32_t codePage) const {
    const Entry* entry = FindEntry(codePage);
    return entry ? entry->lineSpacing : 0;
}

// The string tokens on the line of the key; the first token of a later line
// is left for the key loop.
bool FontManager::FontPattern::ReadNames(Lexan& lexan, int32_t /*keyLine*/) {
    LexanToken token;
    while (lexan.ReadTokenOnLine(token)) {
        if (!token.IsString()) continue;
        if (token.Length() > kMaxNameLength) {
            KYV_LOG_ERROR("FontPattern::LoadFromFile: pattern name longer than %u characters (%.64s...)",
                          kMaxNameLength, token.ToString().c_str());
            return false;
        }
        if (m_names.size() >= kMaxNames) {
            KYV_LOG_ERROR("FontPattern::LoadFromFile: more than %zu names in pattern '%s'", kMaxNames,
                          GetFirstName());
            return false;
        }
        char text[kMaxNameLength + 1] = {};
        const size_t length = token.GetString(text, kMaxNameLength);
        m_names.emplace_back(text, text + length);
    }
    return true;
}

// Reads one entry block from after its "{" up to its "}". False (logged)
// when the entry is refused; the caller then skips the rest of the pattern.
// An entry that fails inside a nested block skips to the entry's end first.
bool FontManager::FontPattern::ReadEntry(Lexan& lexan) {
    Entry entry;
    entry.desc.Clear();
    LexanToken token;
    bool closed = false;
    while (!closed && lexan.ReadToken(token)) {
        if (token.IsChar('}')) {
            closed = true;
        } else if (token.Equals("codePage")) {
            LexanToken value;
            bool negative = false;
            while (lexan.ReadTokenOnLine(value)) {
                if (value.IsChar('-') || value.IsChar('+')) {
                    negative = value.IsChar('-');
                    continue;
                }
                if (!value.IsNumber()) {
                    negative = false;
                    continue;
                }
                const uint32_t magnitude = uint32_t(value.GetInt());
                const int32_t codePage = int32_t(negative ? 0u - magnitude : magnitude);
                negative = false;
                if (entry.codePages.size() >= kMaxCodePagesPerEntry) {
                    KYV_LOG_ERROR(
                        "FontPattern::LoadFromFile: more than %zu code pages in an entry of pattern '%s'",
                        kMaxCodePagesPerEntry, ShownName(GetFirstName()));
                    SkipFontBlock(lexan);
                    return false;
                }
                entry.codePages.push_back(codePage);
                if (codePage == -1) entry.anyCodePage = true;
            }
        } else if (token.Equals("fontDesc")) {
            lexan.ReadToken(token); // the opening "{" (or a word)
            if (!entry.desc.Read(lexan, false)) {
                KYV_LOG_ERROR("FontPattern::LoadFromFile: fail to load - invalid FontDesc");
                SkipFontBlock(lexan);
                return false;
            }
        } else if (token.Equals("fontHeightsForResolution")) {
            lexan.ReadToken(token); // the opening "{"
            LexanToken key;
            while (lexan.ReadToken(key) && !key.IsChar('}')) {
                if (!key.Equals("resolution")) continue;
                lexan.ReadToken(key); // the opening "{"
                Resolution resolution;
                while (lexan.ReadToken(key) && !key.IsChar('}')) {
                    if (key.Equals("screenSize")) {
                        ReadOptionalNumber(lexan, resolution.width);
                        ReadOptionalNumber(lexan, resolution.height);
                    } else if (key.Equals("fontHeight")) {
                        ReadOptionalNumber(lexan, resolution.fontHeight);
                    }
                }
                if (entry.resolutions.size() >= kMaxResolutionsPerEntry) {
                    KYV_LOG_ERROR(
                        "FontPattern::LoadFromFile: more than %zu resolutions in an entry of pattern '%s'",
                        kMaxResolutionsPerEntry, ShownName(GetFirstName()));
                    SkipFontBlock(lexan); // the rest of the resolution list
                    SkipFontBlock(lexan); // the rest of the entry
                    return false;
                }
                entry.resolutions.push_back(resolution);
            }
        } else if (token.Equals("defaultSpacings")) {
            lexan.ReadToken(token); // the opening "{"
            LexanToken key;
            while (lexan.ReadToken(key) && !key.IsChar('}')) {
                if (key.Equals("charSpacing")) {
                    ReadOptionalInt(lexan, entry.charSpacing);
                } else if (key.Equals("wordSpacing")) {
                    ReadOptionalInt(lexan, entry.wordSpacing);
                } else if (key.Equals("lineSpacing")) {
                    ReadOptionalInt(lexan, entry.lineSpacing);
                }
            }
        }
    }
    // The end of the source also closes the entry.
    for (const Resolution& resolution : entry.resolutions) {
        if (resolution.width == 1024.0f && resolution.height == 768.0f) {
            entry.height1024 = resolution.fontHeight;
            break;
        }
    }
    if (entry.height1024 == 0.0f) {
        KYV_LOG_ERROR(
            "FontPattern::LoadFromFilr: font height for resolution 1024*768 is not specified for font "
            "pattern %s",
            ShownName(GetFirstName()));
        return false;
    }
    if (m_entries.size() >= kMaxEntries) {
        KYV_LOG_ERROR("FontPattern::LoadFromFile: more than %zu entries in pattern '%s'", kMaxEntries,
                      GetFirstName());
        return false;
    }
    m_entries.push_back(std::move(entry));
    return true;
}

bool FontManager::FontPattern::LoadFromFile(Lexan& lexan) {
    m_names.clear();
    m_entries.clear();
    LexanToken token;
    while (lexan.ReadToken(token)) {
        if (token.IsChar('}')) return true;
        if (token.Equals("names")) {
            if (!ReadNames(lexan, token.m_line)) {
                SkipFontBlock(lexan);
                return false;
            }
            if (m_names.empty()) {
                KYV_LOG_ERROR("FontPattern::LoadFromFile: fail to load - pattern without any name");
                SkipFontBlock(lexan);
                return false;
            }
        } else if (token.Equals("byCodePage")) {
            lexan.ReadToken(token); // the opening "{"
            if (!ReadEntry(lexan)) {
                SkipFontBlock(lexan);
                return false;
            }
        }
    }
    return true;
}

// ---------------------------------------------------------------------------
// The manager's pattern list

bool FontManager::AddPattern(FontPattern* pattern) {
    if (!pattern) return false;
    for (const FontPattern* listed : m_patterns) {
        if (listed == pattern) return false;
    }
    for (const Name& name : pattern->GetNameList()) {
        if (m_patternsByName.count(name) != 0) return false;
    }
    m_patterns.push_back(pattern);
    for (const Name& name : pattern->GetNameList()) m_patternsByName.emplace(name, pattern);
    return true;
}

FontManager::FontPattern* FontManager::FindPattern(const char* name) const {
    if (!name || std::strlen(name) > kMaxNameLength) return nullptr;
    const auto found = m_patternsByName.find(Name(name));
    return found == m_patternsByName.end() ? nullptr : found->second;
}

bool FontManager::LoadFontPatterns(const char* path) {
    if (!path || !path[0]) return true;
    Lexan lexan;
    if (!lexan.LoadFile(path)) {
        KYV_LOG_ERROR("FontManager::LoadFontPatterns: cannot open file %s", path);
        return false;
    }
    m_patterns.reserve(5);
    bool loaded = true;
    LexanToken token;
    while (lexan.ReadToken(token)) {
        if (!token.Equals("FontPattern")) continue;
        lexan.ReadToken(token); // the opening "{"
        FontPattern* pattern = new FontPattern();
        if (!pattern->LoadFromFile(lexan) || !AddPattern(pattern)) {
            delete pattern;
            loaded = false;
        }
    }
    // A text the tokenizer gave up on (it logged why) did not load whole.
    if (lexan.GetErrorCount() > 0) loaded = false;
    if (!loaded) KYV_LOG_ERROR("Errors while loading font patterns");
    return loaded;
}

} // namespace kyv
