#pragma once
// Font: the record the font manager keeps for every font handle it hands out,
// and the script class (script name "Font") through which scripts read a
// font's properties. It ties the handle to its glyph atlas (owned by the font
// manager), a copy of the atlas's description, the pattern it came from and
// the height that was asked for. Scripts receive Font objects from the font
// manager and never create them.
//
// Script methods (each returns one value): GetFontHandle, GetName, GetStyle,
// GetCreationType, IsMonospaced, GetCharset, GetCodePage, GetFontSize,
// GetFontSize1024x768, IsScaledForResolution (the number 1 or 0),
// IsSecondary, GetPatternName, GetDefaultCharSpacing, GetDefaultWordSpacing,
// GetDefaultLineSpacing.
//
// The class is registered by the program's start-up (tests register it
// themselves). Main thread only.
#include <cstdint>

#include "core/ClassInfo.h"
#include "core/FixedString.h"
#include "text/FontDesc.h"

namespace kyv {

class FontInternal;

class Font : public kyvUnk {
    KYV_DECLARE_CLASS(Font)
public:
    Font() { SetClass(&s_classInfo); }

    // The character-set id (CodePages.h) of the description's code page; 0
    // when the code page has none (1251 gives 204, -1 gives 0).
    int32_t GetCharset() const;
    // The atlas's height in points; 0 without an atlas.
    float GetFontSize() const;
    // The atlas is a scaled copy of another atlas; false without an atlas.
    bool IsSecondary() const;

    // Set by the font manager when it makes the handle.
    int32_t m_handle = -1;                        // index in the font manager's list
    FontInternal* m_atlas = nullptr;              // owned by the font manager
    FontDesc m_desc;                              // copy of the atlas's description
    FixedString<35> m_patternName;                // empty when obtained by description
    float m_requestedHeight = 0.0f;               // in units of a 1024 x 768 screen
    uint8_t m_scaledForResolution = 0;            // the height follows the resolution
    int32_t m_defaultCharSpacing = 0;             // from the pattern; 0 without one
    int32_t m_defaultWordSpacing = 0;
    int32_t m_defaultLineSpacing = 0;
};

} // namespace kyv
