// SliderWnd: keyboard control and the slider event (see SliderWnd.h).
#include "ui/widgets/SliderWnd.h"

#include "ui/UiManager.h"

namespace kyv {

KYV_IMPLEMENT_CLASS(SliderWnd, ScrollWnd, kNoScriptExports)

SliderWnd::SliderWnd() {
    SetClass(&s_classInfo);
}

SliderWnd::~SliderWnd() = default;

const ClassInfo* SliderWnd::GetClassInfo() const {
    return &s_classInfo;
}

// The focus move is tried first, so a key that moved the focus leaves the position alone. SetPos
// clamps the target: with a range of 0 to 10, a position of 9.5 and a step of 1, the right arrow
// asks for 10.5 and lands on 10.
bool SliderWnd::OnKeyboardKeyDown(int32_t key, int32_t flags) {
    (void)flags;
    if (MoveFocusByKey(key)) return true;
    switch (key) {
    case kKeyPageUp:
        SetPos(GetPos() - GetPageSize(), kReasonSliderKey);
        break;
    case kKeyPageDown:
        SetPos(GetPos() + GetPageSize(), kReasonSliderKey);
        break;
    case kKeyLeft:
    case kKeyUp:
        SetPos(GetPos() - GetStepSize(), kReasonSliderKey);
        break;
    case kKeyRight:
    case kKeyDown:
        SetPos(GetPos() + GetStepSize(), kReasonSliderKey);
        break;
    default:
        break;
    }
    return false;
}

// Replaces the scroll bar's notice to its parent. The point carries the new position first, then
// the old one.
void SliderWnd::SendScrollEvent(int32_t reason, float oldPos, float newPos) {
    UiManager* ui = UiManager::Get();
    if (!ui) return;
    UiValue value1;
    UiValue value2;
    value1.SetInt(reason);
    value2.SetPointF(newPos, oldPos);
    ui->SendUiEvent(kUiEvSliderChange, GetHandle(), kUiNoHandle, kUiDeliverNextFrame, value1, value2);
}

} // namespace kyv
