#pragma once
// The renderer's door to the game's debug selector: the game installs a hook
// at start-up; renderer menus (models, sequences) show their pick lists
// through it. Without a hook nothing is shown and nothing is called.
//
// A sub-menu takes Current() before it shows its own list (Show makes the new
// list the current one), so its "back" entry can run the menu it came from.
// Threads: main thread only.
#include <cstdint>

namespace kyv {

namespace debugmenu {

// (user data, item index, item text)
using Callback = void (*)(void* userData, int32_t index, const char* text);

struct Hook {
    // Replaces what the selector shows by the items of listText (";"
    // separated) and calls callback with the picked one.
    void (*show)(void* context, Callback callback, void* userData, const char* listText) = nullptr;
    void* context = nullptr;
    // Sets or clears the check mark of an item of the list shown last (a
    // show clears every mark). May be null: marks are then not shown.
    void (*mark)(void* context, int32_t index, bool marked) = nullptr;
};

// Installs (or, with null, removes) the hook; the hook is copied.
void SetHook(const Hook* hook);
bool IsAvailable();

// Shows a list through the hook and records callback and user data as the
// current ones. False (nothing shown) without a hook.
bool Show(Callback callback, void* userData, const char* listText);

// Marks (or unmarks) an item of the list shown last; nothing without a hook
// or a mark function, or before anything was shown.
void SetMarked(int32_t index, bool marked);

// The callback and user data of the list shown last.
struct Action {
    Callback callback = nullptr;
    void* userData = nullptr;
    // Calls the callback with index -1 and a null text; every menu takes an
    // index outside its list as "show yourself again". Nothing without a
    // callback.
    void Run() const;
};
Action Current();

// A menu that keeps an action to go back to registers where it keeps it, so
// that Forget can clear it (at most 8 places; registering twice is harmless).
void RegisterRemembered(Action* slot);
// The object a menu shows is going away: a list shown with that user data is
// hidden, and every registered action holding it is cleared, so no later
// pick or "back" reaches the freed object.
void Forget(const void* userData);

} // namespace debugmenu

} // namespace kyv
