#pragma once
// FontDesc: names a font independently of its size (face name, style, how the
// glyphs are made, code page and three flags). It is the key under which the
// font manager finds glyph atlases, the first part of every Font block of a
// .fnt file, a block of a font pattern and a table of window descriptions.
//
// Readers: the text block (Lexan), the script table; writer: the text block
// through a TextFileWriter. A face name longer than kMaxNameLength characters
// is refused (the description stays invalid), never cut.
//
// A plain value: no allocation, copied freely; the readers are stateless and
// may run on any thread that owns its Lexan (the table reader is main-thread
// only, as every script access).
#include <cstdint>

#include "core/FixedString.h"

namespace kyv {

class Lexan;
class ScriptDict;
class TextFileWriter;

struct FontDesc {
    static constexpr uint32_t kMaxNameLength = 35;

    // Styles.
    static constexpr int32_t kStyleNormal = 0;
    static constexpr int32_t kStyleBold = 1;
    static constexpr int32_t kStyleItalic = 2;
    static constexpr int32_t kStyleBoldItalic = 3;
    // Creation types: glyphs rendered from a TrueType face, or glyphs and
    // pages loaded from a font file.
    static constexpr int32_t kCreationWindows = 0;
    static constexpr int32_t kCreationHomemade = 1;

    FixedString<kMaxNameLength> fontName;
    int32_t style = kStyleNormal;
    int32_t creationType = kCreationWindows;
    bool isMonospaced = false;
    int32_t codePage = -1; // -1: not given
    bool isHieroglyphic = false;
    bool isSystem = false; // serves every language: kept across language changes

    // Back to the empty description (empty name, every field its empty value).
    void Clear();
    // Name not empty, style 0..3, creation type 0..1, and not both system and
    // hieroglyphic.
    bool IsValid() const;
    // Every field equal; the name by length and bytes (case-sensitive).
    bool operator==(const FontDesc& other) const;
    bool operator!=(const FontDesc& other) const { return !(*this == other); }

    // Reads the block from lexan: tokens up to and including the first "}"
    // (or the end of the text); keys take the next token as their value, any
    // other token is skipped, so "FontDesc" and "{" before the keys are
    // skipped too. Every field but the name is reset first. With
    // forceHomemade the creation type is HOMEMADE whatever the text says.
    // Returns IsValid(); a name over kMaxNameLength characters leaves the
    // name empty (one ERROR line) and so answers false.
    bool Read(Lexan& lexan, bool forceHomemade);
    // Writes the tab-indented block ("\n\tFontDesc\n\t{" ... "\n\t}"); the
    // creation type is always written as HOMEMADE (a saved font is a file
    // font). False when the writer refused a line.
    bool Write(TextFileWriter& writer) const;
    // Resets every field but the name, then reads the table's fields
    // (fontName string, codePage integer, isHieroglyphic / isMonospaced /
    // isSystem booleans, style / creationType integers); a missing field keeps
    // its reset value. Returns IsValid(); a name over kMaxNameLength
    // characters leaves the name empty and answers false.
    bool ReadFromScriptTable(const ScriptDict& table);
};

// "NORMAL", "BOLD", "ITALIC", "BOLD_ITALIC"; "" for a value outside 0..3.
const char* FontStyleName(int32_t style);
// The style of a name (case-sensitive, whole string); unknown and null: NORMAL.
int32_t FontStyleFromName(const char* name);
// The style of the characters [first, last); unknown: NORMAL.
int32_t FontStyleFromName(const char* first, const char* last);
// "WINDOWS", "HOMEMADE"; "" for a value outside 0..1.
const char* FontCreationTypeName(int32_t creationType);
// The creation type of a name (case-sensitive, whole string); unknown and
// null: HOMEMADE.
int32_t FontCreationTypeFromName(const char* name);
int32_t FontCreationTypeFromName(const char* first, const char* last);

// Skips the rest of a block whose "{" was already read: a depth counter
// starts at 1, each "{" token adds one, each "}" token takes one away;
// reading stops at depth 0 or at the end of the text. The words in between
// are not interpreted.
void SkipFontBlock(Lexan& lexan);

} // namespace kyv
