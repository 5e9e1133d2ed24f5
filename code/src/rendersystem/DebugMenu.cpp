/*
 * Passes menu requests to one installed hook and keeps the latest callback with its user data,
 * which Current hands out for Run to call.
 */
#include "rendersystem/DebugMenu.h"

namespace kyv::debugmenu {

namespace {
Hook g_hook;
Action g_current;
} // namespace

void SetHook(const Hook* hook) {
    g_hook = hook != nullptr ? *hook : Hook{};
    if (hook == nullptr) g_current = Action{};
}

bool IsAvailable() { return g_hook.show != nullptr; }

bool Show(Callback callback, void* userData, const char* listText) {
    if (g_hook.show == nullptr) return false;
    // Stored before the hook runs, so Current already returns this action inside it.
    g_current.callback = callback;
    g_current.userData = userData;
    g_hook.show(g_hook.context, callback, userData, listText);
    return true;
}

void Action::Run() const {
    if (callback != nullptr) callback(userData, -1, nullptr);
}

Action Current() { return g_current; }

} // namespace kyv::debugmenu
