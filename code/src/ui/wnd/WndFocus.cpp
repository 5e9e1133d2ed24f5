// UiManager: the keyboard focus. Which window a request lands on follows
// the windows' own choice (WndInput.cpp); the focus callbacks go to the two
// windows concerned only, script first, and do not bubble.
#include "ui/UiManager.h"
#include "ui/UiScriptCallbacks.h"
#include "ui/wnd/Wnd.h"

namespace kyv {

namespace {

constexpr int32_t kCbObtainKeyboardFocus = 25;
constexpr int32_t kCbLostKeyboardFocus = 26;

void NotifyFocusChange(Wnd* window, bool obtained) {
    ScriptDict* table = window->GetScriptTable();
    const UiCallbackInfo* info = FindUiCallback(obtained ? kCbObtainKeyboardFocus : kCbLostKeyboardFocus);
    if (table && table->IsValid() && info && CallScriptCallback(*table, info, nullptr)) return;
    if (obtained)
        window->OnObtainKeyboardFocus();
    else
        window->OnLostKeyboardFocus();
}

} // namespace

bool UiManager::SetKeyboardFocus(int32_t handle) {
    if (handle == kUiNoHandle) {
        ChangeKeyboardFocus(kUiRootHandle);
        return true;
    }
    Wnd* window = GetWnd(handle);
    if (!window || !window->IsOnScreen()) return false;
    // Each step goes one level down, so the walk ends at the tree's depth.
    while (window->GetStyle() & Wnd::kStylePassFocus) {
        Wnd* child = window->GetFirstActivatableChild();
        if (!child) break;
        window = child;
    }
    if (window->GetStyle() & Wnd::kStyleNotActivatable) return false;
    ChangeKeyboardFocus(window->GetHandle());
    return true;
}

void UiManager::ChangeKeyboardFocus(int32_t handle) {
    if (m_focusWnd == handle) return;
    const int32_t old = m_focusWnd;
    m_focusWnd = handle;
    if (Wnd* lost = GetWnd(old)) NotifyFocusChange(lost, false);
    // The old window's script may have moved the focus on meanwhile: the
    // newer request stands and this window is not told it has the focus.
    if (m_focusWnd != handle) return;
    if (Wnd* obtained = GetWnd(handle))
        NotifyFocusChange(obtained, true);
    else
        m_focusWnd = kUiNoHandle;
}

} // namespace kyv
