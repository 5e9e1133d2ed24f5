// Wnd: the built-in input handlers and the choice of the window that takes
// the keyboard focus (activation order, default child, navigation keys).
// The UI manager offers input to the focus window and its parents and
// keeps the focus; widgets override the handlers and usually call these.
#include "core/ImpulseSystem.h"
#include "ui/UiManager.h"
#include "ui/wnd/Wnd.h"

namespace kyv {

namespace {

constexpr int32_t kNavKeyTab = 9;

// The keys that move the focus among a window's children while its style
// has the bit, and their direction.
struct NavigationKey {
    uint32_t key;
    uint32_t style;
    bool forward;
};

constexpr uint32_t kNavHorzStyle = Wnd::kStyleNavigateHorz;
constexpr uint32_t kNavVertStyle = Wnd::kStyleNavigateVert;

constexpr NavigationKey kNavigationKeys[] = {
    // The arrow keys: left, up, right, down.
    {37, kNavHorzStyle, false},
    {38, kNavVertStyle, false},
    {39, kNavHorzStyle, true},
    {40, kNavVertStyle, true},
    // The first pad's directions: up, down, left, right.
    {KEY_PAD0_FIRST + PADKEY_UP, kNavVertStyle, false},
    {KEY_PAD0_FIRST + PADKEY_DOWN, kNavVertStyle, true},
    {KEY_PAD0_FIRST + PADKEY_LEFT, kNavHorzStyle, false},
    {KEY_PAD0_FIRST + PADKEY_RIGHT, kNavHorzStyle, true},
    // The cell keys: up, down, left, right.
    {263, kNavVertStyle, false},
    {264, kNavVertStyle, true},
    {265, kNavHorzStyle, false},
    {266, kNavHorzStyle, true},
    // The joystick hat: up, down, left, right.
    {327, kNavVertStyle, false},
    {328, kNavVertStyle, true},
    {329, kNavHorzStyle, false},
    {330, kNavHorzStyle, true},
};

bool IsShiftHeld() {
    const ImpulseSystem* input = ImpulseSystem::Get();
    return input && input->IsKeyDown(KEY_SHIFT);
}

// False when the key does not navigate for a window of that style.
bool NavigationDirection(int32_t key, uint32_t style, bool& forward) {
    if (key == kNavKeyTab) {
        forward = !IsShiftHeld();
        return true;
    }
    for (const NavigationKey& entry : kNavigationKeys) {
        if (int32_t(entry.key) != key) continue;
        if (!(style & entry.style)) return false;
        forward = entry.forward;
        return true;
    }
    return false;
}

// A window outside the object table has no handle to give the focus to
// (the manager reads -1 as "the root").
void GiveFocus(const Wnd* window) {
    UiManager* manager = UiManager::Get();
    if (!manager || !window || window->GetHandle() == kUiNoHandle) return;
    manager->SetKeyboardFocus(window->GetHandle());
}

} // namespace

// --- Handlers ----------------------------------------------------------------------------------

bool Wnd::OnKeyboardKeyDown(int32_t key, int32_t) {
    return MoveFocusByKey(key);
}
bool Wnd::OnKeyboardKeyUp(int32_t, int32_t) {
    return false;
}

// The mouse presses only move the focus; the press still climbs to the
// parents.
bool Wnd::OnMouseLButtonDown(float, float, int32_t) {
    if (m_style & kStyleFocusOnLButton) FocusSelfOrAncestor();
    return false;
}
bool Wnd::OnMouseRButtonDown(float, float, int32_t) {
    if (m_style & kStyleFocusOnRButton) FocusSelfOrAncestor();
    return false;
}
bool Wnd::OnMouseMButtonDown(float, float, int32_t) {
    if (m_style & kStyleFocusOnMButton) FocusSelfOrAncestor();
    return false;
}
bool Wnd::OnMouseLButtonUp(float, float, int32_t) {
    return false;
}
bool Wnd::OnMouseRButtonUp(float, float, int32_t) {
    return false;
}
bool Wnd::OnMouseMButtonUp(float, float, int32_t) {
    return false;
}
bool Wnd::OnMouseLButtonClick(float, float, int32_t) {
    return false;
}
bool Wnd::OnMouseRButtonClick(float, float, int32_t) {
    return false;
}
bool Wnd::OnMouseMButtonClick(float, float, int32_t) {
    return false;
}
bool Wnd::OnMouseLButtonDblClick(float, float, int32_t) {
    return false;
}
bool Wnd::OnMouseRButtonDblClick(float, float, int32_t) {
    return false;
}
bool Wnd::OnMouseMButtonDblClick(float, float, int32_t) {
    return false;
}
bool Wnd::OnMouseMove(float, float, float, float, int32_t) {
    return false;
}
bool Wnd::OnMouseWheel(int32_t, float, float, int32_t) {
    return false;
}

// A pad key that moved the focus is still offered to the parents.
bool Wnd::OnJoystickKeyDown(int32_t key, int32_t, int32_t) {
    MoveFocusByKey(key);
    return false;
}
bool Wnd::OnJoystickKeyDown_1(int32_t, int32_t, int32_t) {
    return false;
}
bool Wnd::OnJoystickKeyUp(int32_t, int32_t, int32_t) {
    return false;
}
bool Wnd::OnJoystickKeyUp_1(int32_t, int32_t, int32_t) {
    return false;
}
bool Wnd::OnJoystickMove(float, float, float, float, float, float, float, float, int32_t, int32_t, int32_t) {
    return false;
}
bool Wnd::OnJoystickMove_1(float, float, float, float, float, float, float, float, int32_t, int32_t,
                           int32_t) {
    return false;
}

// With three appearances the window shows the focused one while it holds
// the focus.
void Wnd::OnObtainKeyboardFocus() {
    ScriptUpdateAppearance(this);
}
void Wnd::OnLostKeyboardFocus() {
    ScriptUpdateAppearance(this);
}
void Wnd::OnCaptureMouse() {}
void Wnd::OnReleaseMouseCapture() {}
bool Wnd::OnMouseIn(float, float, int32_t) {
    return false;
}
bool Wnd::OnMouseOut(int32_t) {
    return false;
}

// --- Focus choice ------------------------------------------------------------------------------

bool Wnd::IsActivatable() const {
    if (!(m_style & kStyleNotActivatable)) return true;
    return (m_style & kStylePassFocus) && GetFirstActivatableChild();
}

Wnd* Wnd::GetActiveChild() const {
    const UiManager* manager = UiManager::Get();
    if (!manager) return nullptr;
    Wnd* focus = manager->GetWnd(manager->GetKeyboardFocus());
    if (!focus) return nullptr;
    if (focus->GetParent() == this) return focus;
    Wnd* parent = focus->GetParent();
    return parent && parent->GetParent() == this ? parent : nullptr;
}

Wnd* Wnd::GetDefaultActivatableChild() const {
    if (m_defaultChild.IsEmpty()) return nullptr;
    Wnd* child = GetChildByName(m_defaultChild.c_str());
    return child && child->IsActivatable() ? child : nullptr;
}

void Wnd::SetDefaultActivatableChild(const char* name) {
    const Name stored(name ? name : "");
    if (m_defaultChild == stored) return;
    m_defaultChild = stored;
    if (m_defaultChild.IsEmpty() || !(m_style & kStylePassFocus)) return;
    const UiManager* manager = UiManager::Get();
    if (!manager || GetHandle() == kUiNoHandle || manager->GetKeyboardFocus() != GetHandle()) return;
    GiveFocus(GetChildByName(m_defaultChild.c_str()));
}

Wnd* Wnd::GetFirstActivatableChild() const {
    if (Wnd* preferred = GetDefaultActivatableChild()) return preferred;
    Wnd* lastOfOrderZero = nullptr;
    for (Wnd* child = m_firstChild; child; child = child->m_nextSibling)
        if (child->m_activationOrder == 0 && child->IsActivatable()) lastOfOrderZero = child;
    if (lastOfOrderZero) return lastOfOrderZero;
    for (Wnd* child = m_lastChild; child; child = child->m_prevSibling)
        if (child->m_activationOrder >= 0 && child->IsActivatable()) return child;
    return nullptr;
}

Wnd* Wnd::GetNextActivatableChildEx(const Wnd* current, bool forward, bool wrap) const {
    if (!current || current->m_activationOrder < 0) return nullptr;
    const int32_t order = current->m_activationOrder;
    Wnd* next = nullptr; // nearest order on the way; the last in child order among equals
    Wnd* end = nullptr;  // far end for wrapping; the first in child order among equals
    for (Wnd* child = m_firstChild; child; child = child->m_nextSibling) {
        const int32_t h = child->m_activationOrder;
        if (child == current || h < 0 || !child->IsActivatable()) continue;
        if (forward) {
            if (h >= order && (!next || h <= next->m_activationOrder)) next = child;
            if (!end || h < end->m_activationOrder) end = child;
        } else {
            if (h <= order && (!next || h >= next->m_activationOrder)) next = child;
            if (!end || h > end->m_activationOrder) end = child;
        }
    }
    if (next) return next;
    return wrap ? end : nullptr;
}

namespace {

// The next activatable sibling of current in child order, continuing from
// the other end of the list with wrap; null when the walk comes back to
// current. current must be a direct child of parent.
Wnd* WalkSiblings(const Wnd* parent, const Wnd* current, bool forward, bool wrap) {
    if (!current || current->GetParent() != parent) return nullptr;
    bool wrapped = false;
    Wnd* sibling = forward ? current->GetNextSibling() : current->GetPrevSibling();
    for (;;) {
        if (!sibling) {
            // Once around is enough: current ends the second pass at the latest.
            if (!wrap || wrapped) return nullptr;
            wrapped = true;
            sibling = forward ? parent->GetFirstChild() : parent->GetLastChild();
            continue;
        }
        if (sibling == current) return nullptr;
        if (sibling->IsActivatable()) return sibling;
        sibling = forward ? sibling->GetNextSibling() : sibling->GetPrevSibling();
    }
}

} // namespace

Wnd* Wnd::WalkActivatableSiblings(const Wnd* current, bool forward, bool wrap) const {
    return WalkSiblings(this, current, forward, wrap);
}

Wnd* Wnd::GetNextActivatableChild(const Wnd* current) const {
    const bool wrap = (m_style & kStyleNavigateWrap) != 0;
    if (Wnd* next = GetNextActivatableChildEx(current, true, wrap)) return next;
    if (Wnd* next = WalkSiblings(this, current, true, wrap)) return next;
    if (Wnd* previous = GetNextActivatableChildEx(current, false, wrap)) return previous;
    return WalkSiblings(this, current, false, wrap);
}

bool Wnd::MoveFocusByKey(int32_t key) {
    bool forward = true;
    if (!NavigationDirection(key, m_style, forward)) return false;
    const bool wrap = (m_style & kStyleNavigateWrap) != 0;
    Wnd* active = GetActiveChild();
    if (!active) {
        Wnd* first = GetFirstActivatableChild();
        if (!first) return false;
        GiveFocus(first);
        return true;
    }
    Wnd* next = GetNextActivatableChildEx(active, forward, wrap);
    if (!next) next = WalkSiblings(this, active, forward, wrap);
    if (next) GiveFocus(next);
    // The key is used up even when the focus could not move.
    return true;
}

void Wnd::FocusSelfOrAncestor() {
    for (Wnd* window = this; window; window = window->GetParent()) {
        if (!window->IsActivatable()) continue;
        GiveFocus(window);
        return;
    }
}

} // namespace kyv
