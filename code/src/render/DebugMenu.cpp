/*
 * Passes pick lists to one installed hook and keeps the callback and user data of the last list
 * shown. Show overwrites that pair, SetMarked needs its callback, and Forget clears it together
 * with the registered slots holding the same user data.
 */
#include "render/DebugMenu.h"

namespace kyv::debugmenu {

namespace {
Hook g_hook;
Action g_current;
constexpr uint32_t kMaxRemembered = 8;
Action* g_remembered[kMaxRemembered] = {};
} // namespace

void SetHook(const Hook* hook) {
    g_hook = hook != nullptr ? *hook : Hook{};
    if (hook == nullptr) g_current = Action{};
}

bool IsAvailable() { return g_hook.show != nullptr; }

bool Show(Callback callback, void* userData, const char* listText) {
    if (g_hook.show == nullptr) return false;
    // The pair is stored before the hook runs, so Current() called from inside show already
    // answers with the new list.
    g_current.callback = callback;
    g_current.userData = userData;
    g_hook.show(g_hook.context, callback, userData, listText);
    return true;
}

void SetMarked(int32_t index, bool marked) {
    if (g_hook.mark == nullptr || g_current.callback == nullptr) return;
    g_hook.mark(g_hook.context, index, marked);
}

void Action::Run() const {
    if (callback != nullptr) callback(userData, -1, nullptr);
}

Action Current() { return g_current; }

void RegisterRemembered(Action* slot) {
    for (Action*& entry : g_remembered) {
        if (entry == slot) return;
        if (entry == nullptr) {
            entry = slot;
            return;
        }
    }
}

void Forget(const void* userData) {
    if (userData == nullptr) return;
    for (Action* slot : g_remembered)
        if (slot != nullptr && slot->userData == userData) *slot = Action{};
    // A list shown with other user data stays on screen; only the matching slots were cleared.
    if (g_current.userData != userData) return;
    g_current = Action{};
    // An empty list hides what the selector shows.
    if (g_hook.show != nullptr) g_hook.show(g_hook.context, nullptr, nullptr, "");
}

} // namespace kyv::debugmenu
