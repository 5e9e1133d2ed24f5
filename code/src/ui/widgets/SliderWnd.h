#pragma once
// SliderWnd: a scroll bar (factory name "SliderWnd") that is also moved by
// the keyboard and tells every subscriber about its changes: UI event 28
// (SliderChange: reason, (new, old)), delivered next frame, whether or not
// the slider has a parent.
//
// Keys: page up and down move by the page, the arrow keys by the step
// (left and up toward the minimum), each with reason 10; a key that moves
// the focus among the slider's children (Wnd navigation) does only that.
//
// Main thread only.
#include <cstdint>

#include "ui/widgets/ScrollWnd.h"

namespace kyv {

class SliderWnd : public ScrollWnd {
    KYV_DECLARE_CLASS(SliderWnd)
public:
    static constexpr int32_t kKeyPageUp = 33;
    static constexpr int32_t kKeyPageDown = 34;
    static constexpr int32_t kKeyLeft = 37;
    static constexpr int32_t kKeyUp = 38;
    static constexpr int32_t kKeyRight = 39;
    static constexpr int32_t kKeyDown = 40;

    SliderWnd();
    ~SliderWnd() override;

    const ClassInfo* GetClassInfo() const override;
    // True only when the key moved the focus.
    bool OnKeyboardKeyDown(int32_t key, int32_t flags) override;
    void SendScrollEvent(int32_t reason, float oldPos, float newPos) override;
};

} // namespace kyv
