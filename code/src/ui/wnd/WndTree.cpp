// Window tree changes and screen presence: the plain tree node, adding and
// removing children with their vetoes and notifications, the show and hide
// chains, delayed removal, the playing animations, absolute position
// tracking and device resets (see Wnd.h).
#include <algorithm>
#include <cmath>

#include "core/Cvar.h"
#include "core/StringUtils.h"
#include "ui/UiEvents.h"
#include "ui/UiManager.h"
#include "ui/wnd/Animation.h"
#include "ui/wnd/Wnd.h"
#include "ui/draw/VertexStream.h"
#include "ui/draw/WndLayer.h"

namespace kyv {

namespace {

// While ui_enableStatus is 0 the tree under the root does not change.
bool WndTreeGateRefuses(const Wnd* window) {
    // Only a window that is on screen is frozen, so a subtree that is not on screen can still be
    // built or taken apart while the variable is 0.
    return g_cvarUiEnableStatus.GetInt() == 0 && window->IsOnScreen();
}

// Without a manager, or for a window that has no handle yet, nothing happens and the caller is not
// told.
void WndSubscribe(const Wnd* window, int32_t id) {
    UiManager* manager = UiManager::Get();
    if (manager && window->GetHandle() != kUiNoHandle)
        manager->SubscribeUiObjOnEvent(window->GetHandle(), id);
}

void WndUnsubscribe(const Wnd* window, int32_t id) {
    UiManager* manager = UiManager::Get();
    if (manager && window->GetHandle() != kUiNoHandle)
        manager->UnsubscribeUiObjFromEvent(window->GetHandle(), id);
}

// The hide (0) or show (1) animation when its name is set.
Animation* WndDefaultAnimation(const Wnd* window, int32_t index) {
    // Null comes back both for an empty name and for a name no animation carries, so callers test
    // the pointer before they ask IsEnabled.
    const char* name = window->GetDefaultAnimationName(index);
    return StrIsEmpty(name) ? nullptr : window->GetAnimationByName(name);
}

} // namespace

// --- The plain tree node -----------------------------------------------------------------------

Wnd* UiHierarchyNode::SelfWnd() {
    // The cast holds only because the node is the base part of a Wnd; a node that is not one must
    // not reach the methods that use it.
    return static_cast<Wnd*>(this);
}
const Wnd* UiHierarchyNode::SelfWnd() const {
    return static_cast<const Wnd*>(this);
}

// A null next appends, since the old last child then becomes prev. With children A and C, linking
// B before C takes A as prev, then sets A's next and C's previous link to B. Nothing is checked
// here: the child must be unlinked and next must be a child of this node.
void UiHierarchyNode::LinkChildBefore(Wnd* child, Wnd* next) {
    UiHierarchyNode* node = child;
    Wnd* prev = next ? next->GetPrevSibling() : m_lastChild;
    node->m_parent = SelfWnd();
    node->m_prevSibling = prev;
    node->m_nextSibling = next;
    if (prev)
        static_cast<UiHierarchyNode*>(prev)->m_nextSibling = child;
    else
        m_firstChild = child;
    if (next)
        static_cast<UiHierarchyNode*>(next)->m_prevSibling = child;
    else
        m_lastChild = child;
}

// The child must belong to this node, because the ends being corrected are this node's
// m_firstChild and m_lastChild. Callers test that first.
void UiHierarchyNode::UnlinkChild(Wnd* child) {
    UiHierarchyNode* node = child;
    if (node->m_prevSibling)
        static_cast<UiHierarchyNode*>(node->m_prevSibling)->m_nextSibling = node->m_nextSibling;
    else
        m_firstChild = node->m_nextSibling;
    if (node->m_nextSibling)
        static_cast<UiHierarchyNode*>(node->m_nextSibling)->m_prevSibling = node->m_prevSibling;
    else
        m_lastChild = node->m_prevSibling;
    // Cleared last, because the neighbours above are patched from these links. A null parent is
    // also what lets AddChild accept the window again.
    node->m_parent = nullptr;
    node->m_nextSibling = nullptr;
    node->m_prevSibling = nullptr;
}

// A release callback, when set, replaces the delete, so the window must not be touched after this
// call either way.
void UiHierarchyNode::ReleaseChild(Wnd* child) {
    if (m_releaseChild)
        m_releaseChild(child);
    else
        delete child;
}

bool UiHierarchyNode::AddChild(Wnd* child, bool, bool append) {
    // Refusing an ancestor keeps the tree free of cycles, on which upward walks such as IsChildOf
    // would not end.
    if (m_locked || !child || child->GetParent() || child == SelfWnd() || IsChildOf(child)) return false;
    LinkChild(child, append);
    return true;
}

// m_locked is not tested here, unlike in AddChild and the moves.
bool UiHierarchyNode::RemoveChild(Wnd* child, bool) {
    if (!IsDirectChild(child)) return false;
    UnlinkChild(child);
    return true;
}

void UiHierarchyNode::RemoveAllChildren(bool release) {
    if (m_locked) return;
    // While the lock is on, AddChild and the moves refuse, so code run by a release cannot refill
    // the list this loop is emptying.
    m_locked = true;
    while (Wnd* child = m_firstChild) {
        UnlinkChild(child);
        if (release) ReleaseChild(child);
    }
    m_locked = false;
}

bool UiHierarchyNode::IsDirectChild(const Wnd* window) const {
    return window && window->GetParent() == SelfWnd();
}

// The walk starts at the parent, so a window does not count as its own child, while an ancestor at
// any depth does.
bool UiHierarchyNode::IsChildOf(const Wnd* window) const {
    if (!window) return false;
    for (const Wnd* at = m_parent; at; at = at->GetParent())
        if (at == window) return true;
    return false;
}

// The moves relink under the same parent, so they ask for no veto and send no notification: the
// window neither enters nor leaves the tree.
bool UiHierarchyNode::MoveChildToFirstPosition(Wnd* child) {
    if (m_locked || !IsDirectChild(child)) return false;
    if (m_firstChild == child) return true;
    UnlinkChild(child);
    LinkChild(child, false);
    return true;
}

bool UiHierarchyNode::MoveChildToLastPosition(Wnd* child) {
    if (m_locked || !IsDirectChild(child)) return false;
    if (m_lastChild == child) return true;
    UnlinkChild(child);
    LinkChild(child, true);
    return true;
}

bool UiHierarchyNode::MoveChildBefore(Wnd* child, Wnd* other) {
    if (m_locked || !IsDirectChild(child) || !IsDirectChild(other) || child == other) return false;
    // Already in place counts as success and leaves the links alone.
    if (child->GetNextSibling() == other) return true;
    UnlinkChild(child);
    LinkChildBefore(child, other);
    return true;
}

bool UiHierarchyNode::MoveChildAfter(Wnd* child, Wnd* other) {
    if (m_locked || !IsDirectChild(child) || !IsDirectChild(other) || child == other) return false;
    if (child->GetPrevSibling() == other) return true;
    UnlinkChild(child);
    // When other is the last child its next sibling is null, which LinkChildBefore takes as an
    // append. With A, B, C, moving A after C first leaves B, C and then gives B, C, A.
    LinkChildBefore(child, other->GetNextSibling());
    return true;
}

// The plain node's AddChild and RemoveChild do not call these hooks; the Wnd forms do, and there
// the answers can stop a change.
bool UiHierarchyNode::OnBeforeAddChild(Wnd*, bool) {
    return true;
}
void UiHierarchyNode::OnAfterAddChild(Wnd*) {}
bool UiHierarchyNode::OnBeforeRemoveChild(Wnd*, bool) {
    return true;
}
void UiHierarchyNode::OnAfterRemoveChild(Wnd*) {}
bool UiHierarchyNode::OnBeforeAddToParent(Wnd*, bool) {
    return true;
}
void UiHierarchyNode::OnAfterAddToParent() {}
bool UiHierarchyNode::OnBeforeRemoveFromParent(bool) {
    return true;
}
void UiHierarchyNode::OnAfterRemoveFromParent(Wnd*) {}

// --- Look-ups ----------------------------------------------------------------------------------

Wnd* Wnd::GetChildByName(const char* name) const {
    // Only direct children are searched. AddChild relies on this to refuse a second child with a
    // name already in use.
    for (Wnd* child = m_firstChild; child; child = child->m_nextSibling)
        if (StrCmp(child->GetName(), name) == 0) return child;
    return nullptr;
}

Wnd* Wnd::GetChildByUiHandle(int32_t handle) const {
    UiManager* manager = UiManager::Get();
    Wnd* window = manager ? KyvCast<Wnd>(manager->GetUiObjByHandle(handle)) : nullptr;
    // The manager finds windows anywhere, so the parent is compared to turn away a handle that
    // belongs to another part of the tree.
    return window && window->m_parent == this ? window : nullptr;
}

// --- Script-first forms ------------------------------------------------------------------------

bool Wnd::ScriptOnBeforeShowOnScreen(Wnd* window, bool force) {
    // The native method runs only when CallScript reports that no script took the call. Since
    // allow starts as false, a script that takes the call without giving a result counts as a
    // refusal. The other forms here follow the same pattern.
    bool allow = false;
    if (!window->CallScript(kWndCbOnBeforeShowOnScreen, &allow, int(force)))
        allow = window->OnBeforeShowOnScreen(force);
    return allow;
}

void Wnd::ScriptOnAfterShowOnScreen(Wnd* window) {
    if (!window->CallScript(kWndCbOnAfterShowOnScreen, nullptr)) window->OnAfterShowOnScreen();
}

bool Wnd::ScriptOnBeforeHideFromScreen(Wnd* window, bool force) {
    bool allow = false;
    if (!window->CallScript(kWndCbOnBeforeHideFromScreen, &allow, int(force)))
        allow = window->OnBeforeHideFromScreen(force);
    return allow;
}

void Wnd::ScriptOnAfterHideFromScreen(Wnd* window) {
    if (!window->CallScript(kWndCbOnAfterHideFromScreen, nullptr)) window->OnAfterHideFromScreen();
}

void Wnd::ScriptOnScreenPosChanged(Wnd* window, float oldX, float oldY) {
    if (!window->CallScript(kWndCbOnScreenPosChanged, nullptr, double(oldX), double(oldY)))
        window->OnScreenPosChanged(oldX, oldY);
}

void Wnd::ScriptUpdateAppearance(Wnd* window) {
    if (!window->CallScript(kWndCbUpdateAppearance, nullptr)) window->UpdateAppearance();
}

// --- Adding and removing -----------------------------------------------------------------------

bool Wnd::AddChild(Wnd* child, bool force, bool append) {
    // The lock and the gate hold even for a forced addition; force only overrules the veto asked
    // for below.
    if (m_locked || !child || WndTreeGateRefuses(this)) return false;
    if (Wnd* holder = GetChildByName(child->GetName())) {
        // Another child with the same name blocks the addition, also when it is forced.
        if (holder != child) return false;
        // Added again while leaving: the removal is called off.
        if (child->m_delayedUnlink) {
            // The flag has to go first, because CancelDelayedUnlink returns at once for a window
            // whose flag is still set.
            child->m_delayedUnlink = false;
            child->CancelDelayedUnlink();
        }
        return true;
    }
    // A window cannot hold itself or one of its ancestors.
    if (child->m_parent || child == this || IsChildOf(child)) return false;
    bool allow = false;
    if (!CallScript(kWndCbOnBeforeAddChild, &allow, &child->m_scriptTable, int(force)))
        allow = OnBeforeAddChild(child, force);
    // The question is asked even when forced, so the hooks run either way and only their answer is
    // ignored.
    if (!allow && !force) return false;
    // A script may have linked the child meanwhile.
    if (child->m_parent || m_locked) return false;
    // Linked before the notification, because OnAfterAddToParent asks IsOnScreen, which should
    // already reflect the new parent.
    LinkChild(child, append);
    if (!CallScript(kWndCbOnAfterAddChild, nullptr, &child->m_scriptTable)) OnAfterAddChild(child);
    return true;
}

bool Wnd::OnBeforeAddChild(Wnd* child, bool force) {
    bool allow = false;
    if (!child->CallScript(kWndCbOnBeforeAddToParent, &allow, &m_scriptTable, int(force)))
        allow = child->OnBeforeAddToParent(this, force);
    return allow;
}

bool Wnd::OnBeforeAddToParent(Wnd* parent, bool force) {
    // The parent is asked, not this window, because the window is not linked yet. Under a parent
    // that is off screen nothing is about to be shown, so the show chain is not asked.
    if (!parent || !parent->IsOnScreen()) return true;
    return ScriptOnBeforeShowOnScreen(this, force);
}

void Wnd::OnAfterAddChild(Wnd* child) {
    if (!child->CallScript(kWndCbOnAfterAddToParent, nullptr)) child->OnAfterAddToParent();
}

void Wnd::OnAfterAddToParent() {
    if (!IsOnScreen()) return;
    // The whole subtree runs its show chain before the shown event goes out. Leaving works the
    // other way round: the hidden event comes first.
    ScriptOnAfterShowOnScreen(this);
    SendShownHidden(kUiEvWndShown);
}

// A false result can mean that the window stays only until its hiding animation ends, see
// OnBeforeRemoveFromParent. m_locked is not tested, because RemoveAllChildren calls this with the
// lock set.
bool Wnd::RemoveChild(Wnd* child, bool force) {
    if (WndTreeGateRefuses(this) || !IsDirectChild(child)) return false;
    bool allow = false;
    if (!CallScript(kWndCbOnBeforeRemoveChild, &allow, &child->m_scriptTable, int(force)))
        allow = OnBeforeRemoveChild(child, force);
    if (!allow && !force) return false;
    // A script may have moved the child meanwhile.
    if (child->m_parent != this) return false;
    UnlinkChild(child);
    if (!CallScript(kWndCbOnAfterRemoveChild, nullptr, &child->m_scriptTable)) OnAfterRemoveChild(child);
    // The child that left may have been the one whose hiding animation held up this window's own
    // removal, so that is tried again. It can unlink this window from its parent before the call
    // returns.
    if (m_delayedUnlink) TryCompleteDelayedUnlink();
    return true;
}

bool Wnd::OnBeforeRemoveChild(Wnd* child, bool force) {
    bool allow = false;
    if (!child->CallScript(kWndCbOnBeforeRemoveFromParent, &allow, int(force)))
        allow = child->OnBeforeRemoveFromParent(force);
    return allow;
}

bool Wnd::OnBeforeRemoveFromParent(bool force) {
    if (!IsOnScreen()) return true;
    const bool allow = ScriptOnBeforeHideFromScreen(this, force);
    // An unforced refusal is remembered, so the removal can be finished by
    // TryCompleteDelayedUnlink once the hiding animations are over. A forced one goes ahead
    // regardless and needs no flag.
    if (!allow && !force) m_delayedUnlink = true;
    return allow;
}

void Wnd::OnAfterRemoveChild(Wnd* child) {
    if (!child->CallScript(kWndCbOnAfterRemoveFromParent, nullptr, &m_scriptTable))
        child->OnAfterRemoveFromParent(this);
}

void Wnd::OnAfterRemoveFromParent(Wnd* parent) {
    // Whatever way the window left, no removal may stay pending, or a later hiding animation would
    // take it out of its next parent.
    m_delayedUnlink = false;
    // The former parent is passed in because the link is already cleared; its state tells whether
    // the window was visible until now.
    if (!parent || !parent->IsOnScreen()) return;
    SendShownHidden(kUiEvWndHidden);
    ScriptOnAfterHideFromScreen(this);
}

void Wnd::RemoveAllChildren(bool release) {
    if (WndTreeGateRefuses(this) || m_locked) return;
    // RemoveChild runs scripts, and the lock keeps them from adding children while the list is
    // being emptied.
    m_locked = true;
    while (Wnd* child = m_firstChild) {
        // Only the gate refuses a forced removal (a script may have closed
        // it meanwhile): the children then stay linked.
        if (!RemoveChild(child, true)) break;
        if (release) ReleaseChild(child);
    }
    m_locked = false;
}

void Wnd::SendShownHidden(int32_t eventId) {
    UiManager* manager = UiManager::Get();
    // Shown and hidden events are not sent while ui_enableStatus is 0, even if the tree changed
    // off screen.
    if (!manager || g_cvarUiEnableStatus.GetInt() == 0) return;
    UiValue handle;
    handle.SetInt(GetHandle());
    manager->SendUiEvent(eventId, GetHandle(), kUiNoHandle, kUiDeliverImmediate, handle, UiValue());
}

// --- Show and hide chains ----------------------------------------------------------------------

bool Wnd::OnBeforeShowOnScreen(bool force) {
    bool allow = true;
    for (Wnd* child = m_firstChild; child;) {
        // Read before the call, because a hook may unlink the child, which clears its sibling
        // links. The other chains do the same.
        Wnd* next = child->m_nextSibling;
        // The loop goes on after a refusal, so each child gets its question and one refusal is
        // enough for a false result.
        if (!ScriptOnBeforeShowOnScreen(child, force)) allow = false;
        child = next;
    }
    return allow;
}

void Wnd::OnAfterShowOnScreen() {
    if (m_style & kStyleNewFrame) WndSubscribe(this, kUiEvNewFrame);
    // A device reset that came while the window was off screen is made up for here, before its
    // position is checked and its show animation starts.
    if (m_deviceResetPending && !CallScript(kWndCbOnResetDevice, nullptr)) OnResetDevice();
    CheckScreenPos();
    Animation* show = WndDefaultAnimation(this, kShowAnimation);
    if (show && show->IsEnabled()) StartAnimationAt(show, 0.0f);
    for (Wnd* child = m_firstChild; child;) {
        Wnd* next = child->m_nextSibling;
        ScriptOnAfterShowOnScreen(child);
        child = next;
    }
}

bool Wnd::OnBeforeHideFromScreen(bool force) {
    bool allow = true;
    // A forced hide starts no animation and so cannot be held up by one.
    if (!force) {
        Animation* hide = WndDefaultAnimation(this, kHideAnimation);
        if (hide && hide->IsEnabled()) {
            Animation* show = WndDefaultAnimation(this, kShowAnimation);
            if (show && show->IsPlaying()) StopAnimation(show);
            // When the hiding animation is already in the playing list this changes nothing, so
            // asking again does not restart it.
            StartAnimationAt(hide, 0.0f);
            // If Start did not leave the animation playing there is no end to wait for, and the
            // window may go at once.
            if (hide->IsPlaying()) {
                // Kept so that StopAnimation can recognise the end of the hiding. From there
                // OnHidingAnimationEnded finds the window whose removal is waiting, and that one
                // leaves with a forced RemoveChild.
                m_hidingAnimation = hide->GetId();
                allow = false;
            }
        }
    }
    // Every child is asked, also after a refusal: each starts its own hiding.
    for (Wnd* child = m_firstChild; child;) {
        Wnd* next = child->m_nextSibling;
        if (!ScriptOnBeforeHideFromScreen(child, force)) allow = false;
        child = next;
    }
    return allow;
}

void Wnd::OnAfterHideFromScreen() {
    StopAllAnimations();
    StopAllSounds();
    // StopAllAnimations drops the frame event only for windows that want it just while animating;
    // this covers those that want it all the time.
    if (m_style & kStyleNewFrame) WndUnsubscribe(this, kUiEvNewFrame);
    for (Wnd* child = m_firstChild; child;) {
        Wnd* next = child->m_nextSibling;
        ScriptOnAfterHideFromScreen(child);
        child = next;
    }
}

// --- Delayed removal ---------------------------------------------------------------------------

bool Wnd::CanUnlinkNow() {
    // An id of -1 means no hiding animation. Only this window and its direct children are looked
    // at, so one deeper down does not hold up the removal.
    if (m_hidingAnimation != -1) return false;
    for (Wnd* child = m_firstChild; child; child = child->m_nextSibling)
        if (child->m_hidingAnimation != -1) return false;
    return true;
}

void Wnd::TryCompleteDelayedUnlink() {
    if (!m_delayedUnlink) return;
    bool can = false;
    if (!CallScript(kWndCbCanUnlinkNow, &can)) can = CanUnlinkNow();
    if (!can) return;
    // Cleared before RemoveChild runs its hooks, so none of them finds the removal still pending
    // and starts it a second time.
    m_delayedUnlink = false;
    // Forced, since the hide chain was already asked when the removal was first tried; an unforced
    // call would start the hiding animation again. A window that is off screen by now only loses
    // the flag and stays linked.
    if (IsOnScreen() && m_parent) m_parent->RemoveChild(this, true);
}

void Wnd::CancelDelayedUnlink() {
    // While the calls go down the tree, a window with a delayed removal of its own keeps it, and
    // its children are left alone too.
    if (m_delayedUnlink) return;
    if (m_hidingAnimation != -1) {
        // Forgotten first: stopping it must not finish anybody's removal.
        Animation* hiding = GetAnimationById(m_hidingAnimation);
        m_hidingAnimation = -1;
        StopAnimation(hiding);
    }
    // The hiding may have left the window partly faded or moved, so its show animation is played
    // from the start.
    if (IsOnScreen()) {
        Animation* show = WndDefaultAnimation(this, kShowAnimation);
        if (show && show->IsEnabled()) StartAnimationAt(show, 0.0f);
    }
    for (Wnd* child = m_firstChild; child;) {
        Wnd* next = child->m_nextSibling;
        child->CancelDelayedUnlink();
        child = next;
    }
}

// The nearest window upwards with a pending removal, this one included, gets its chance. If a
// child inside a closing window ends its animation last, the walk reaches that closing window and
// removes it.
void Wnd::OnHidingAnimationEnded() {
    m_hidingAnimation = -1;
    for (Wnd* at = this; at; at = at->m_parent) {
        if (at->m_delayedUnlink) {
            at->TryCompleteDelayedUnlink();
            // The walk stops at the first one found, and the window is not used again, since the
            // removal may have unlinked it.
            return;
        }
    }
}

// --- Animations --------------------------------------------------------------------------------

void Wnd::AddAnimation(Animation* animation) {
    // The list owns its animations and stays sorted by name, which the binary search in
    // GetAnimationByName needs. Adding "blink" to "hide" (0) and "show" (1) makes the ids 0, 1 and
    // 2, with "hide" moving from 0 to 1.
    if (!animation) return;
    // Ids follow the indices, which may shift: nothing may play meanwhile.
    if (!m_playingIds.empty()) StopAllAnimations();
    // StopAllAnimations leaves -1 entries behind when it is called during an update, so the list
    // is emptied here in any case.
    m_playingIds.clear();
    const auto place = std::lower_bound(
        m_animations.begin(), m_animations.end(), animation,
        [](const Animation* a, const Animation* b) { return StrCmp(a->GetName(), b->GetName()) < 0; });
    if (place != m_animations.end() && *place != animation &&
        StrCmp((*place)->GetName(), animation->GetName()) == 0) {
        // An animation with the same name is replaced and deleted, so pointers to the old one end
        // here. Adding the same object twice keeps it.
        delete *place;
        *place = animation;
    } else if (place == m_animations.end() || *place != animation) {
        m_animations.insert(place, animation);
    }
    for (size_t i = 0; i < m_animations.size(); ++i) m_animations[i]->SetId(int32_t(i));
    WndSubscribe(this, kWndEvAnimationStop);
}

void Wnd::DeleteAllAnimations() {
    for (Animation* animation : m_animations) delete animation;
    m_animations.clear();
    m_playingIds.clear();
    m_hidingAnimation = -1;
}

Animation* Wnd::GetAnimationByName(const char* name) const {
    if (!name) return nullptr;
    // The comparison must match the order AddAnimation sorts by, or names would be missed.
    const auto place = std::lower_bound(
        m_animations.begin(), m_animations.end(), name,
        [](const Animation* a, const char* wanted) { return StrCmp(a->GetName(), wanted) < 0; });
    return place != m_animations.end() && StrCmp((*place)->GetName(), name) == 0 ? *place : nullptr;
}

Animation* Wnd::GetAnimationById(int32_t id) const {
    // The range check also turns the -1 of a stopped entry into null.
    return id >= 0 && id < int32_t(m_animations.size()) ? m_animations[size_t(id)] : nullptr;
}

void Wnd::StartAnimation(const char* name, float startFraction) {
    if (!IsOnScreen()) return;
    Animation* animation = GetAnimationByName(name);
    if (animation && animation->IsEnabled())
        StartAnimationAt(animation, startFraction);
}

void Wnd::StartAnimationAt(Animation* animation, float fraction) {
    if (!animation) return;
    // An animation that is still listed is not restarted, and the fraction is ignored in that
    // case.
    if (std::find(m_playingIds.begin(), m_playingIds.end(), animation->GetId()) != m_playingIds.end()) return;
    animation->Start(fraction);
    // Start may leave the animation not playing; it is then not listed, so no later stop is
    // expected for it.
    if (!animation->IsPlaying()) return;
    m_playingIds.push_back(animation->GetId());
    if (m_style & kStyleNewFrameWhileAnimating) WndSubscribe(this, kUiEvNewFrame);
}

void Wnd::StopAnimation(Animation* animation) {
    if (!animation) return;
    animation->Stop();
    // The entry is blanked, not erased, because UpdateAnimations may be walking the list by index
    // at this moment.
    for (int32_t& id : m_playingIds)
        if (id == animation->GetId()) id = -1;
    // The test against -1 keeps an animation without an id from matching an m_hidingAnimation of
    // -1, which means none.
    if (animation->GetId() != -1 && animation->GetId() == m_hidingAnimation) OnHidingAnimationEnded();
    // The frame event is dropped only when nothing else plays and kStyleNewFrame does not ask for
    // it on its own account.
    if ((m_style & kStyleNewFrameWhileAnimating) && !(m_style & kStyleNewFrame) && !IsPlayingAnimation())
        WndUnsubscribe(this, kUiEvNewFrame);
}

void Wnd::StopAllAnimations() {
    for (int32_t& id : m_playingIds) {
        if (id == -1) continue;
        // The window is leaving or resetting: a hiding animation it loses
        // stops counting, so no removal keeps waiting for it.
        if (id == m_hidingAnimation) m_hidingAnimation = -1;
        if (Animation* animation = GetAnimationById(id)) animation->Stop();
        id = -1;
    }
    // During an update the blank entries stay, so the running index keeps its place;
    // UpdateAnimations removes them at its end.
    if (!m_updatingAnimations) m_playingIds.clear();
    if ((m_style & kStyleNewFrameWhileAnimating) && !(m_style & kStyleNewFrame))
        WndUnsubscribe(this, kUiEvNewFrame);
}

void Wnd::UpdateAnimations(float t1, float t2) {
    m_updatingAnimations = true;
    // Indices, not iterators: an animation's update may start another one.
    for (size_t i = 0; i < m_playingIds.size(); ++i) {
        Animation* animation = m_playingIds[i] == -1 ? nullptr : GetAnimationById(m_playingIds[i]);
        if (animation && animation->IsPlaying()) animation->Update(animation->IsGameTimeRelated() ? t2 : t1);
    }
    const size_t before = m_playingIds.size();
    m_playingIds.erase(std::remove(m_playingIds.begin(), m_playingIds.end(), -1), m_playingIds.end());
    if (m_playingIds.size() < before) m_playingIds.shrink_to_fit();
    m_updatingAnimations = false;
}

bool Wnd::IsPlayingAnimation() const {
    // A list that is not empty proves nothing, since stopped entries remain as -1 until the next
    // clean-up.
    return std::any_of(m_playingIds.begin(), m_playingIds.end(), [](int32_t id) { return id != -1; });
}

// The argument is a place in the playing list, not an animation id, and a place whose animation
// has stopped gives null.
Animation* Wnd::GetPlayingAnimation(int32_t i) const {
    if (i < 0 || i >= int32_t(m_playingIds.size())) return nullptr;
    return GetAnimationById(m_playingIds[size_t(i)]);
}

void Wnd::SetDefaultAnimation(const char* name, int32_t index) {
    // Only the name is stored and it is looked up at each use, so it may be set before the
    // animation is added. Other indices are ignored.
    if (index == kHideAnimation || index == kShowAnimation) m_defaultAnimations[index] = name;
}

const char* Wnd::GetDefaultAnimationName(int32_t index) const {
    return index == kHideAnimation || index == kShowAnimation ? m_defaultAnimations[index].c_str() : nullptr;
}

// --- Position and device -----------------------------------------------------------------------

void Wnd::CheckScreenPos() {
    const Vec2 pos = GetAbsolutePos();
    // A shift within 0.001 is not reported, and the stored position stays as well, so slow drift
    // adds up: from 10.0, a move to 10.0005 is passed over, while 10.0015 is reported with 10.0 as
    // the old value.
    if (std::fabs(pos.x - m_screenX) <= 0.001f && std::fabs(pos.y - m_screenY) <= 0.001f) return;
    const float oldX = m_screenX;
    const float oldY = m_screenY;
    // Stored before the call, so a hook that checks the position again compares with the new one
    // and does not report the same move twice.
    m_screenX = pos.x;
    m_screenY = pos.y;
    ScriptOnScreenPosChanged(this, oldX, oldY);
}

void Wnd::OnScreenPosChanged(float oldX, float oldY) {
    for (int32_t a = 0; a < m_numLayerLists; ++a)
        for (WndLayer* layer : m_layers[a])
            if (VertexStreamLayer* stream = KyvCast<VertexStreamLayer>(layer)) stream->FollowOwner();
    ValidateMainEffectPos();
    for (Wnd* child = m_firstChild; child;) {
        Wnd* next = child->m_nextSibling;
        // A child's old position is its offset in the parent plus the parent's old position: with
        // the parent formerly at (100, 50) and a child at (5, 8), the child is told (105, 58).
        ScriptOnScreenPosChanged(child, child->m_rect.left + oldX, child->m_rect.top + oldY);
        child = next;
    }
}

void Wnd::OnResetDevice() {
    if (!IsOnScreen()) {
        // Off screen the reset is only noted; OnAfterShowOnScreen carries it out when the window
        // appears.
        m_deviceResetPending = true;
        return;
    }
    for (int32_t i = 0; i < m_numLayerLists; ++i)
        for (WndLayer* layer : m_layers[i])
            if (layer) layer->OnResetDevice();
    m_deviceResetPending = false;
}

} // namespace kyv
