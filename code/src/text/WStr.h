#pragma once
// WStr: the engine's wide (UTF-16) string object seen by scripts as "WStr".
// Scripts keep texts for layout, drawing and the UI in it, build it from
// narrow script strings and convert it back (Locale.h's conversion rule).
//
// Limits: conversions go through the locale's static buffers, so ToMultiByte
// and FromMultiByte handle at most kTempBufferSize - 1 units. Substr fills
// one shared result object, overwritten by the next call.
//
// Thread rule: main thread only.
#include <string>

#include "core/ClassInfo.h"

namespace kyv {

class WStr : public kyvUnk {
    KYV_DECLARE_CLASS(WStr)
public:
    WStr() { SetClass(&s_classInfo); }

    // Target takes the source's text. Null source: logs
    // "WStr::Copy(): null parameter", nothing changes; the same object or a
    // null target: nothing.
    static void Copy(WStr* source, WStr* target);

    // The shared object Substr fills; made on first use, null when the heap
    // refuses.
    static WStr* GetSubstrResult();

    const std::u16string& GetText() const { return m_text; }
    std::u16string& GetText() { return m_text; }
    void SetText(const char16_t* text) { m_text = text ? text : u""; }

private:
    std::u16string m_text;
};

// Destroys the shared Substr result. The shell calls it at shutdown, before
// the script server closes (the object may hold a script reference); safe to
// call again.
void ShutdownWStr();

} // namespace kyv
