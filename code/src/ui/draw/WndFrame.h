#pragma once
// Window frames: a reusable way of drawing a bordered box around any
// rectangle. A FRAME resource owns one frame, made by class name from the
// class registry (the class must derive from WndFrame); frame layers draw it
// around their rectangles. The base draws nothing and reads nothing.
// Main thread only.
#include <cstdint>

#include "core/ClassInfo.h"
#include "ui/UiHelpers.h"

namespace kyv {

class Lexan;

class WndFrame : public kyvUnk {
    KYV_DECLARE_CLASS(WndFrame)
public:
    WndFrame() { SetClass(&s_classInfo); }
    ~WndFrame() override = default;

    // Draws the frame around rect (virtual screen), cut to clip, in colour
    // (ARGB) through the UI drawer.
    virtual void Draw(const UiRect& rect, const UiRect& clip, uint32_t colour) {
        (void)rect, (void)clip, (void)colour;
    }
    // Reads the rest of the frame's braced section (the tokenizer stands
    // after the class name); stops at the closing brace.
    virtual bool Load(Lexan& lexan) {
        (void)lexan;
        return true;
    }
};

} // namespace kyv
