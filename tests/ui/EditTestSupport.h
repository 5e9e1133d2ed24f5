#pragma once
// Edit box test doubles: a font manager that measures every character 10
// units wide and 14 high (2 below the reference rectangle's top), and a
// clipboard held in memory (headless SDL has none).
#include <algorithm>
#include <cstring>
#include <string>

#include "text/FontManager.h"
#include "text/TextLayout.h"
#include "ui/widgets/EditWnd.h"

namespace kyv::test {

class FixedWidthFonts final : public FontManager {
public:
    static constexpr float kCharWidth = 10.0f;
    static constexpr float kCharHeight = 14.0f;
    static constexpr float kCharTop = 2.0f;

    int32_t MeasureTextInRect(TextRect& out, const char* text, int32_t handle, const TextRect& rect, int32_t,
                              const TextRect*, int32_t, int32_t, int32_t) override {
        out = TextRect{rect.x, rect.y + kCharTop, kCharWidth * float(std::strlen(text)), kCharHeight};
        return handle;
    }
};

// The clipboard of every edit box while it lives: `has` false reads as no
// text at all.
class MemoryClipboard {
public:
    MemoryClipboard() {
        s_text.clear();
        s_has = false;
        static const EditWnd::Clipboard kFunctions{&Get, &Set};
        EditWnd::SetClipboard(&kFunctions);
    }
    ~MemoryClipboard() { EditWnd::SetClipboard(nullptr); }
    MemoryClipboard(const MemoryClipboard&) = delete;
    MemoryClipboard& operator=(const MemoryClipboard&) = delete;

    void Put(const std::string& text) {
        s_text = text;
        s_has = true;
    }
    void Drop() {
        s_text.clear();
        s_has = false;
    }
    bool Has() const { return s_has; }
    const std::string& Text() const { return s_text; }

private:
    static bool Get(char* buffer, size_t size) {
        if (!s_has || size == 0) return false;
        const size_t n = std::min(s_text.size(), size - 1);
        std::memcpy(buffer, s_text.data(), n);
        buffer[n] = '\0';
        return true;
    }
    static bool Set(const char* text) {
        s_text = text;
        s_has = true;
        return true;
    }
    static inline std::string s_text;
    static inline bool s_has = false;
};

} // namespace kyv::test
