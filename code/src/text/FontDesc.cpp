// Font descriptions: validity, equality, name tables, the text block reader
// and writer and the script-table reader.
#include "text/FontDesc.h"

#include <cstring>

#include "core/Lexan.h"
#include "core/Log.h"
#include "core/Stream.h"
#include "script/ScriptDict.h"

namespace kyv {

namespace {

// Converts font descriptions to and from text and fills them from script tables. Both readers
// start from ResetSettings, which leaves the name alone, take what the source gives and end in
// IsValid, so their result tells whether the whole description is usable, not whether each key was
// present. Read consumes tokens through the first closing brace, and SkipFontBlock passes over
// what is left of a block whose opening brace is already read. The two name tables are indexed by
// the style and creation constants of FontDesc, so their order must match those constants.
const char* const kStyleNames[] = {"NORMAL", "BOLD", "ITALIC", "BOLD_ITALIC"};
const char* const kCreationTypeNames[] = {"WINDOWS", "HOMEMADE"};

// The range need not be null-terminated. Comparing lengths first keeps "BOLD" from matching
// "BOLD_ITALIC" and memcmp from running past either text; a null or reversed range matches
// nothing.
bool RangeEquals(const char* first, const char* last, const char* name) {
    const size_t length = std::strlen(name);
    return first && last >= first && size_t(last - first) == length && std::memcmp(first, name, length) == 0;
}

// The value of a number key: an optional sign token, then a number token
// (fractions truncated toward zero). A value token that is no number reads
// as 0 and is taken all the same (it was the key's value); a sign that no
// number follows reads as 0 and leaves the next token for the key loop.
int32_t ReadNumberValue(Lexan& lexan) {
    LexanToken token;
    if (!lexan.ReadToken(token)) return 0;
    bool negative = false;
    if (token.IsPunctuation() && (token.IsChar('-') || token.IsChar('+'))) {
        negative = token.IsChar('-');
        LexanToken number;
        // Peeking keeps the block structure intact: in "codePage - }" the brace stays unread and
        // still ends the loop in Read.
        if (!lexan.PeekToken(number) || !number.IsNumber()) return 0;
        lexan.ReadToken(token);
    }
    if (!token.IsNumber()) return 0;
    const int32_t value = token.GetInt();
    // Negation in unsigned arithmetic wraps, where negating the smallest int32_t directly would be
    // signed overflow.
    return negative ? int32_t(0u - uint32_t(value)) : value;
}

// Sets the name from a string or word token; a name that does not fit is
// refused (name left empty). False when refused.
bool TakeName(FontDesc& desc, const LexanToken& token) {
    char text[FontDesc::kMaxNameLength + 2] = {};
    size_t length = 0;
    if (token.IsString()) {
        length = token.GetString(text, FontDesc::kMaxNameLength + 1);
    } else {
        length = token.Length();
        // An oversized word is not copied, but its length is kept, so the check below refuses it.
        if (length <= FontDesc::kMaxNameLength) std::memcpy(text, token.m_begin, length);
    }
    if (length > FontDesc::kMaxNameLength) {
        desc.fontName.Clear();
        KYV_LOG_ERROR("FontDesc: font name '%.*s...' is longer than %u characters", int(FontDesc::kMaxNameLength),
                      token.m_begin ? token.m_begin : "", FontDesc::kMaxNameLength);
        return false;
    }
    desc.fontName.Assign(text, text + length);
    return true;
}

// Leaves fontName as it was: a text block without a fontName key keeps the name the description
// had before.
void ResetSettings(FontDesc& desc) {
    desc.style = FontDesc::kStyleNormal;
    desc.creationType = FontDesc::kCreationWindows;
    desc.isMonospaced = false;
    desc.codePage = -1;
    desc.isHieroglyphic = false;
    desc.isSystem = false;
}

} // namespace

void FontDesc::Clear() {
    fontName.Clear();
    ResetSettings(*this);
}

bool FontDesc::IsValid() const {
    if (fontName.Length() == 0) return false;
    // ReadFromScriptTable stores style and creationType as raw integers, so these range checks are
    // what turns down a script value such as 7.
    if (style < kStyleNormal || style > kStyleBoldItalic) return false;
    if (creationType != kCreationWindows && creationType != kCreationHomemade) return false;
    return !(isSystem && isHieroglyphic);
}

bool FontDesc::operator==(const FontDesc& other) const {
    return fontName.Length() == other.fontName.Length() &&
           std::memcmp(fontName.c_str(), other.fontName.c_str(), fontName.Length()) == 0 && style == other.style &&
           creationType == other.creationType && isMonospaced == other.isMonospaced && codePage == other.codePage &&
           isHieroglyphic == other.isHieroglyphic && isSystem == other.isSystem;
}

bool FontDesc::Read(Lexan& lexan, bool forceHomemade) {
    ResetSettings(*this);
    bool nameRefused = false;
    LexanToken token;
    while (lexan.ReadToken(token)) {
        // Only a bare brace ends the block; a quoted "}" is text. No depth is counted here, so
        // keys after a nested block would not be reached.
        if (token.IsChar('}') && !token.IsString()) break;
        if (token.Equals("fontName")) {
            LexanToken value;
            if (!lexan.ReadToken(value)) break;
            if (!TakeName(*this, value)) nameRefused = true;
        } else if (token.Equals("codePage")) {
            codePage = ReadNumberValue(lexan);
        } else if (token.Equals("isHieroglyphic")) {
            isHieroglyphic = ReadNumberValue(lexan) != 0;
        } else if (token.Equals("isMonospaced")) {
            isMonospaced = ReadNumberValue(lexan) != 0;
        } else if (token.Equals("isSystem")) {
            isSystem = ReadNumberValue(lexan) != 0;
        } else if (token.Equals("style")) {
            LexanToken value;
            if (!lexan.ReadToken(value)) break;
            style = FontStyleFromName(value.m_begin, value.m_end);
        } else if (token.Equals("creationType")) {
            LexanToken value;
            if (!lexan.ReadToken(value)) break;
            creationType = FontCreationTypeFromName(value.m_begin, value.m_end);
        }
    }
    // Done after the loop so that a creationType key cannot undo it, wherever it stands in the
    // block.
    if (forceHomemade) creationType = kCreationHomemade;
    // One refused name fails the whole block, even if a later fontName key supplied one that fits.
    if (nameRefused) fontName.Clear();
    return IsValid();
}

bool FontDesc::Write(TextFileWriter& writer) const {
    // Quotes and backslashes in the name are escaped so that the reader gets
    // the same name back.
    char name[kMaxNameLength * 2 + 1] = {};
    // If all 35 characters need escaping the name takes 70 bytes, and the zeroed 71st ends the
    // string. The three characters a"b become the four a\"b.
    size_t n = 0;
    for (uint32_t i = 0; i < fontName.Length(); ++i) {
        const char c = fontName.c_str()[i];
        if (c == '"' || c == '\\') name[n++] = '\\';
        name[n++] = c;
    }
    const char* styleName = FontStyleName(style);
    bool ok = writer.Printf("\n\tFontDesc\n\t{");
    // The call stands left of && so that every line is still attempted after a failure, while ok
    // remembers the first one.
    ok = writer.Printf("\n\t\tfontName \"%s\"", name) && ok;
    ok = writer.Printf("\n\t\tcodePage %d", codePage) && ok;
    ok = writer.Printf("\n\t\tisHieroglyphic %d", isHieroglyphic ? 1 : 0) && ok;
    ok = writer.Printf("\n\t\tisMonospaced %d", isMonospaced ? 1 : 0) && ok;
    // FontStyleName answers "" for a style outside 0..3; NORMAL is written then, so the reader
    // meets a known name.
    ok = writer.Printf("\n\t\tstyle \"%s\"", styleName[0] ? styleName : kStyleNames[0]) && ok;
    ok = writer.Printf("\n\t\tcreationType \"%s\"", kCreationTypeNames[kCreationHomemade]) && ok;
    ok = writer.Printf("\n\t\tisSystem %d", isSystem ? 1 : 0) && ok;
    ok = writer.Printf("\n\t}") && ok;
    return ok;
}

bool FontDesc::ReadFromScriptTable(const ScriptDict& table) {
    ResetSettings(*this);
    const char* name = nullptr;
    if (table.GetString("fontName", name) && name) {
        // The bounded scan stops at 36 characters, which is enough to tell that a name is too
        // long.
        const size_t length = ::strnlen(name, kMaxNameLength + 1);
        if (length > kMaxNameLength) {
            KYV_LOG_ERROR("FontDesc: font name '%.*s...' is longer than %u characters", int(kMaxNameLength), name,
                          kMaxNameLength);
            fontName.Clear();
        } else {
            fontName.Assign(name, name + length);
        }
    } else if (table.GetValueType("fontName") == ScriptValueType::Nil) {
        // Only a nil name empties the field. A value of another type leaves the earlier name
        // standing, so the description may still be valid.
        fontName.Clear();
    }
    int32_t value = 0;
    // The locals are shared between fields, so each is used only when its getter answers true;
    // without a codePage the field stays -1.
    if (table.GetInt("codePage", value)) codePage = value;
    bool flag = false;
    if (table.GetBool("isHieroglyphic", flag)) isHieroglyphic = flag;
    if (table.GetBool("isMonospaced", flag)) isMonospaced = flag;
    if (table.GetInt("style", value)) style = value;
    if (table.GetInt("creationType", value)) creationType = value;
    if (table.GetBool("isSystem", flag)) isSystem = flag;
    return IsValid();
}

const char* FontStyleName(int32_t style) {
    return style >= 0 && style < 4 ? kStyleNames[style] : "";
}

int32_t FontStyleFromName(const char* name) {
    return name ? FontStyleFromName(name, name + std::strlen(name)) : FontDesc::kStyleNormal;
}

int32_t FontStyleFromName(const char* first, const char* last) {
    for (int32_t i = 0; i < 4; ++i) {
        if (RangeEquals(first, last, kStyleNames[i])) return i;
    }
    // A misspelt style is not reported: it reads as NORMAL and the description can still be valid.
    return FontDesc::kStyleNormal;
}

const char* FontCreationTypeName(int32_t creationType) {
    return creationType >= 0 && creationType < 2 ? kCreationTypeNames[creationType] : "";
}

int32_t FontCreationTypeFromName(const char* name) {
    return name ? FontCreationTypeFromName(name, name + std::strlen(name)) : FontDesc::kCreationHomemade;
}

int32_t FontCreationTypeFromName(const char* first, const char* last) {
    if (RangeEquals(first, last, kCreationTypeNames[0])) return FontDesc::kCreationWindows;
    // A misspelt type gives HOMEMADE, while a block with no creationType key keeps the WINDOWS set
    // by ResetSettings.
    return FontDesc::kCreationHomemade;
}

void SkipFontBlock(Lexan& lexan) {
    int32_t depth = 1;
    LexanToken token;
    // Depth is tested before reading, so the token after the closing brace is left for the caller.
    // From "a { b } }" the depth goes 1, 2, 1, 0.
    while (depth > 0 && lexan.ReadToken(token)) {
        // Strings are passed over first, so a quoted brace, for example in a font name, does not
        // change the depth.
        if (token.IsString()) {
            continue;
        } else if (token.IsChar('{')) {
            ++depth;
        } else if (token.IsChar('}')) {
            --depth;
        }
    }
}

} // namespace kyv
