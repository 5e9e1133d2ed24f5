#pragma once
// The UI manager: the one object through which the game reaches the
// script-driven user interface. It owns the UI object table, the resource
// manager, the event system, the script callback registry, the UI base
// script's table `UI`, the UI states and the manager's input state; it
// listens to kernel events (keys, mouse, pads, device reset, language, game
// events) and is driven each frame by the application: DispatchQueuedEvents,
// then Update, then Draw (UpdateUiWhileLoading while a level loads).
//
// `ui_enableStatus` gates everything: 0 nothing, 1 queued event delivery,
// 2 also the script update, the new-frame event and tool tips, 3 also input,
// cursor, pad polling and drawing.
//
// A script hook is a function of the `UI` table named by the text that
// follows it; it is called with the table as its first argument, and a
// missing one is skipped silently.
//
// UI geometry is in units of a 1024 by 768 virtual screen.
//
// Main thread only.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "core/ClassInfo.h"
#include "core/FixedString.h"
#include "core/Kernel.h"
#include "script/ScriptDict.h"
#include "ui/UiEvents.h"
#include "ui/UiObjTable.h"
#include "ui/UiScriptCallbacks.h"

namespace kyv {

class Cursor;
class IUiResource;
class UiDrawer;
class UiPadSource;
class UiResourceManager;
class UiSound;
class Wnd;
class WndFrame;
namespace rend {
class Texture;
}

class UiManager : public kyvUnk {
    KYV_DECLARE_CLASS(UiManager)
public:
    UiManager();
    ~UiManager() override;

    // The process's UI manager, or null.
    static UiManager* Get() { return s_instance; }

    // Registers the UI's class records, makes the manager, publishes it and
    // runs Init(-1, -1, null, null); answers Init's result. A manager made
    // before is destroyed first.
    static bool CreateUiManager();
    // Deletes the published manager (its destructor shuts it down).
    static void DestroyUiManager();
    // The UI's class records, registered once in their fixed order.
    static void RegisterUiClasses();

    virtual void OnUiEvent(const UiEvent& event);
    // numObjIds / numEvents of -1 come from the `UI` table; a null factory or
    // resource manager means the built-in one. Either way both are owned
    // from here on: Shutdown deletes them. True when every step succeeded; a
    // failed step does not stop the later ones.
    virtual bool Init(int32_t numObjIds, int32_t numEvents, UiObjFactory* factory, UiResourceManager* resources);
    // Safe to call twice.
    virtual void Shutdown();
    virtual void DispatchQueuedEvents();
    virtual void Update(float dt, float time);
    virtual void UpdateInternal(float dt, float time);
    virtual void Draw(float dt);
    virtual bool LoadResourcesByGroup(const char* name);
    virtual void UnloadResourcesByGroup(const char* name);
    virtual bool ReservedOperation1() { return false; }
    virtual bool ReservedOperation2() { return false; }
    virtual bool ReservedInput1(intptr_t, intptr_t) { return false; }
    virtual bool ReservedInput2(intptr_t, bool) { return false; }
    // The input operations (ui/input/UiInput.cpp). Each offers the input to
    // its target window and, while unhandled, to each parent up to the root
    // (the window's script function first, its built-in handler otherwise);
    // true when a window handled it. Keys and pad keys go to the focus
    // window, mouse input to the mouse target (GetMouseTarget); without a
    // target the answer is false. Coordinates are virtual-screen units.
    virtual bool OnKeyboardKeyDown(int32_t key);
    virtual bool OnKeyboardKeyUp(int32_t key);
    // Button 0 left, 1 right, 2 middle (others false), at the stored mouse
    // position; a press also feeds the click tracker.
    virtual bool OnMouseButton(int32_t button, bool pressed);
    virtual bool OnMouseMove(float x, float y, float dx, float dy);
    virtual bool OnMouseWheel(int32_t delta, float x, float y);
    virtual bool OnJoystickKeyDown(int32_t key);
    virtual bool OnJoystickKeyUp(int32_t key);
    // vectors: left stick, its change, right stick, its change (x, y each).
    // Variant 0 is the active pad, 1 the second one.
    virtual bool OnJoystickMove(const float vectors[8], int32_t hat, int32_t variant, int32_t deviceKind);
    // Sets the mouse capture (-1 releases it) and answers the previous
    // capture handle. A handle that is not a live, on-screen window open to
    // the mouse changes nothing.
    virtual int32_t CaptureMouse(int32_t handle);
    virtual void RegisterScriptCallbacks();
    // "EV_NEW_FRAME" -> 5; -1 for any other name.
    virtual int32_t GetEventIdByName(const char* name) const;
    // "DELIVER_THIS_FRAME" 0, "DELIVER_NEXT_FRAME" 1, "DELIVER_IMMEDIATE" 2;
    // any other name 1.
    virtual int32_t GetDeliveryModeByName(const char* name) const;
    // The device was reset (kernel event 103): the drawer's projection
    // follows the screen; an aspect ratio (r_height / r_width) that moved by
    // more than 0.001 rebuilds the windows and effects through
    // ReloadResources (FRAME | OBJ | SCRIPT | PROTOTYPE | EFFECT); otherwise
    // every live window gets F_OnResetDevice (its built-in OnResetDevice
    // without one). Last the device cursor takes its image again.
    virtual void OnResetDevice();
    // The built-in UI states around a rebuild of the windows, used when
    // there is no `UI` table. Save: the caption, text and style of every
    // opened message box go to the pending list, every opened window is
    // removed, then UI event 8 goes out at once. Restore: UI event 9 at once;
    // the manager reopens the pending boxes on it.
    virtual void SaveUiStates();
    virtual void RestoreUiStates();
    // Offered every event of SendUiEvent; true swallows it.
    virtual bool PreviewUiEvent(int32_t, int32_t, int32_t, int32_t, const UiValue&, const UiValue&) { return false; }
    // Before an object is removed: a window is hidden, and the handle is
    // unsubscribed from every UI event.
    virtual void OnRemoveUiObj(int32_t handle);
    virtual void SubscribeOnEngineEvents();
    virtual void UnsubscribeFromEngineEvents();
    // Subscribes the manager's kernel module on one more kernel event (the
    // module is added when missing); game events (50000 on) then reach the
    // scripts as UI events.
    void SubscribeOnEngineEvent(int32_t id);
    virtual void SubscribeOnUiEvents();
    virtual void UnsubscribeFromUiEvents();
    virtual void OnWndHidden(int32_t handle);
    virtual void OnWndShown(int32_t handle);
    virtual void RegisterNamedObjects();
    virtual void UnregisterNamedObjects();

    // Loading screen step: the frame start when the queue is not open, then
    // UpdateInternal(dt, 0); no script update and no drawing.
    void UpdateUiWhileLoading(float dt);

    // Objects.
    int32_t CreateUiObj(const char* className, int32_t handle, bool callInit);
    void RemoveUiObj(int32_t handle);
    UiObj* GetUiObjByHandle(int32_t handle) const { return m_objTable ? m_objTable->Resolve(handle) : nullptr; }
    // 1 for a handle above the reserved ones, else 0.
    int32_t IsUiHandleDynamic(int32_t handle) const;
    // Builds a window from the description table at a dotted path (the
    // table's "def" must be a table): an object of def.className under
    // def.uiHandle (-1 or absent: any free handle; a live slot is refused),
    // initialised, then loaded from the table. The handle, also when the
    // load failed; -1 when nothing was made.
    int32_t CreateUiObjFromDef(const char* name);
    // The object handle of the window of a PROTOTYPE resource, or -1.
    int32_t GetPrototypeByName(const char* name) const;
    // The text of a live STRING resource; "BAD_STRING_HANDLE" for any other
    // handle (dead, -1, another type) or without a resource manager.
    const char* GetStringByHandle(int32_t handle) const;

    // Typed resource look-ups (UiManagerServices.cpp): null, 0 or -1 for a
    // handle that is not live or of another type and for an unknown name.
    // The text of a STRING resource; for an empty or unknown name
    // "<name>_MISSING" in a buffer shared by every call (valid until the
    // next one).
    const char* GetStringByName(const char* name) const;
    // TEXTURE or DYN_TEXTURE.
    rend::Texture* GetTextureByHandle(int32_t handle) const;
    WndFrame* GetWndFrameByHandle(int32_t handle) const;
    Cursor* GetCursorByHandle(int32_t handle) const;
    uint32_t GetColorByName(const char* name) const;
    IUiResource* GetResourceByHandle(int32_t handle) const;
    // One reference more; false for a handle that is not valid.
    bool ReferenceResourceHandle(int32_t handle);

    // A message box from the PROTOTYPE resource named by `UI.msgBoxProto`
    // ("MsgBox" without it): a MsgBoxWnd "Obj_<handle>" with a script table
    // of that name, set up, shown and entered in the opened windows. The
    // handle; -1 at `ui_enableStatus` 0 or when the prototype or the box
    // fails (a made box is removed again).
    int32_t MessageBox(const char* caption, const char* text, int32_t style);

    // A level is about to be played: the first level that is neither
    // "mainmenu" nor "garage" loads the group FIRST_LEVEL (once per run,
    // counted done when the load succeeds); then the hook
    // LoadDataForLevel(levelPath).
    void LoadDataForLevel(const char* levelPath);
    // Switches the UI texts to a language of `locale.languages`: its
    // `uiResources` list is loaded, then the old language's group is
    // exchanged for the new one by ReloadResources (0x5ff), or on the first
    // call the new group is loaded. The current language answers true at
    // once; an empty name, a language without a list or a list that fails
    // answer false and change nothing.
    bool SetLanguage(const char* name);

    // Global UI sounds by name (at most 32 characters). Create answers the
    // existing one or enters a new one for that cue (null for an empty
    // name); Get the entered one or null.
    UiSound* CreateGlobalSound(const char* name);
    UiSound* GetGlobalSound(const char* name) const;
    // Creates when missing; a sound still playing is left alone unless
    // `restart`, which stops it first; then it plays anew.
    void PlayGlobalSound(const char* name, bool looped, bool restart);
    void StopGlobalSound(const char* name);
    void StopAllGlobalSounds();

    // Windows. A window is on screen while it is linked, directly or through
    // its ancestors, under the root window (handle 0).
    // Links the window under the root; false unless both are live windows
    // or when the root refuses it.
    bool ShowWindow(int32_t handle);
    // Unlinks the window from its parent (its hide chain may keep it while
    // its hide animation plays); true at once for a window off screen, false
    // for a handle that is no live window.
    bool HideWindow(int32_t handle);
    // Unlinks every child of the root.
    void HideAllWindows();
    bool IsWindowOnScreen(int32_t handle) const;
    // The live window of a handle, or null.
    Wnd* GetWnd(int32_t handle) const;
    Wnd* GetRootWnd() const { return GetWnd(kUiRootHandle); }
    void Purge() {
        if (m_objTable) m_objTable->Purge();
    }

    // Events: nothing at `ui_enableStatus` 0 and for a negative id.
    void SendUiEvent(int32_t id, int32_t sender, int32_t target, int32_t mode, const UiValue& value1,
                     const UiValue& value2);
    bool SubscribeUiObjOnEvent(int32_t handle, int32_t id);
    void UnsubscribeUiObjFromEvent(int32_t handle, int32_t id);
    void UnsubscribeUiObjFromAllEvents(int32_t handle);

    // Script callbacks.
    const UiCallbackInfo* GetScriptCallbackInfo(int32_t index) const { return m_callbacks.Find(index); }
    bool RegisterCallbackInfoForEvent(int32_t eventId, const char* name);
    void BeginCallbackInfoRegistration() { m_callbacks.BeginBulk(); }
    void EndCallbackInfoRegistration() { m_callbacks.EndBulk(); }

    // Resources.
    bool LoadResourceList(const char* fileName);
    UiResourceManager* GetResources() const { return m_resources; }
    // Reloads the resources of the types of the mask (UiManagerServices.cpp).
    // The groups must both be empty (everything of the types reloads) or
    // both given and different (the old group's resources are exchanged for
    // the new group's); otherwise false and nothing happens. OBJ, SCRIPT,
    // PROTOTYPE or EFFECT rebuild the windows: the UI states are saved (hook
    // SaveUiStates, built-in without a `UI` table), every window is removed,
    // and after the reload they are restored (RestoreUiStates). Otherwise UI
    // event 10 goes out before (at once) and 11 after (next frame), value 1
    // the mask. The hooks OnBeforeReloadResources / OnAfterReloadResources
    // (mask, old, new) bracket it. With TEXTURE or DYN_TEXTURE the drawer's
    // material is let go before and made again after; CURSOR takes the
    // default cursor again by name; SOUND stops the global sounds and looks
    // their cues up again.
    bool ReloadResources(uint32_t typeMask, const char* oldGroup, const char* newGroup);

    // An EFFECT resource by name: an entered one gains a reference, else the
    // resource manager loads the file as a run-time effect of that name.
    // The handle (with the caller's reference), or -1 (no resource manager,
    // or the file does not read).
    int32_t LoadEffect(const char* name, const char* fileName, bool aspectDependent);

    // The UI's drawer (null before Init and after Shutdown).
    UiDrawer* GetDrawer() const { return m_drawer; }

    // UI states.
    void SetUiState(int32_t id, const UiValue& value);
    // The stored value, or null for an unknown id.
    const UiValue* GetUiState(int32_t id);
    const UiStates& GetUiStates() const { return m_uiStates; }

    // Calls the hook UI:<name>(...) when the `UI` table has it; false when
    // it is missing or fails.
    bool CallHook(const char* name);
    bool CallHook(const char* name, float a, float b);

    bool IsInitialized() const { return m_initialized; }
    bool IsInShutdown() const { return m_inShutdown; }
    const ScriptDict& GetUiTable() const { return m_uiTable; }
    UiEventSystem* GetEventSystem() const { return m_eventSystem; }
    UiObjTable* GetObjTable() const { return m_objTable; }
    int32_t GetNumEvents() const { return m_eventSystem ? m_eventSystem->GetEventCount() : 0; }
    float GetAspect() const { return m_aspect; }
    float GetMouseX() const { return m_mouseX; }
    float GetMouseY() const { return m_mouseY; }
    int32_t GetKeyboardFocus() const { return m_focusWnd; }
    // (wnd/WndFocus.cpp) -1 gives the focus to the root window. Otherwise
    // the handle must name a live window on screen; a window with style
    // 0x20 hands the request to its first activatable child (itself when it
    // has none), and a window with 0x4 refuses: false, focus unchanged.
    bool SetKeyboardFocus(int32_t handle);
    // Moves the focus without checks: the old window loses it, then the new
    // one obtains it (each script first); a handle that is no live window
    // leaves no focus.
    void ChangeKeyboardFocus(int32_t handle);
    int32_t GetMouseCapture() const { return m_captureWnd; }
    int32_t GetHoverWnd() const { return m_hoverWnd; }
    int32_t GetTooltipOwner() const { return m_tooltipOwner; }
    bool IsTooltipShown() const { return m_tooltipShown; }
    // The deepest window under a point (virtual screen) in the tree of
    // `window`: children are tried topmost first, and a window whose
    // children miss answers itself, or null with skipTransparent when it is
    // mouse-transparent (style 0x2). Null for a null window.
    static Wnd* FindWindowUnderMouse(Wnd* window, float x, float y, bool skipTransparent);
    // The capture window while it is live, else the window under the stored
    // mouse position with mouse-transparent windows skipped; -1 none.
    int32_t GetMouseTarget() const;
    // The click (doubleClick false) or double click of a button, bubbled
    // from the window of a handle at the stored mouse position; false for a
    // window that went away.
    bool DispatchClick(int32_t handle, int32_t button, bool doubleClick);
    // 0 while the active pad answers as a game pad, 2 otherwise.
    int32_t GetDeviceKind() const;
    // The pad poll's source; null puts the input system back.
    void SetPadSource(UiPadSource* source) { m_padSource = source; }
    // The application's cursor switch (shown with the main window's cursor).
    void EnableCursor(bool enabled) { m_cursorEnabled = enabled; }
    bool IsCursorEnabled() const { return m_cursorEnabled; }
    // The current language name; empty before the first language is set.
    const char* GetLanguage() const { return m_language.c_str(); }

    // Cursors (UiCursor.cpp). The default cursor is the CURSOR resource
    // "default" from Init on; the current one is the mouse target's own
    // cursor (while the target's cursorEnabled is set) or the default, and
    // none while the cursor switch is off. Both are CURSOR handles holding a
    // reference, -1 for none.
    // Drops the old default's reference and takes the named CURSOR resource
    // with one; an empty or unknown name leaves none.
    void SetDefaultCursor(const char* name);
    int32_t GetDefaultCursor() const { return m_defaultCursor; }
    int32_t GetCurrentCursor() const { return m_currentCursor; }
    // The cursors' names; "" for none.
    const char* GetDefaultCursorName() const;
    const char* GetCurrentCursorName() const;
    // With the device cursor switch set the current cursor shows as the
    // render device's cursor; without it the UI draws it as a quad.
    void EnableDXCursor(bool enabled) { m_dxCursorEnabled = enabled; }
    bool IsDXCursorEnabled() const { return m_dxCursorEnabled; }
    // Draw's first step: picks the current cursor, advances its animation by
    // dt and hands a changed image to the device cursor (or hides it).
    void UpdateCursor(float dt);
    // Draw's last step before the drawing ends: the current cursor as a quad
    // of its size at the mouse less its hot spot, when the device does not
    // show it.
    void DrawCursor();
    // The mouse-move step: the device cursor goes to the stored mouse
    // position when it shows the current cursor and needs placing.
    void MoveDeviceCursor();
    // Whether the UI wants the input (the application then selects the UI
    // control mode): false below `ui_enableStatus` 3; without a `UI` table
    // while the root window has a child; else the hook NeedInput decides
    // (true when it gives no boolean, false when it is missing).
    bool NeedInput() const;

    // Whether FIRST_LEVEL is still to be loaded.
    bool IsFirstLevelPending() const { return m_firstLevel; }

    // The kernel events the manager listens to (public for tests).
    void HandleKernelEvent(const KernelEvent& event);

private:
    // The resource manager's unload hook: removes the window of an OBJ or
    // PROTOTYPE resource about to go.
    static void OnResourceUnload(void* user, IUiResource* resource);

    class EngineListener final : public KernelModule {
    public:
        explicit EngineListener(UiManager& owner) : m_owner(owner) {}
        bool HandleEvent(const KernelEvent& event) override {
            m_owner.HandleKernelEvent(event);
            return true;
        }

    private:
        UiManager& m_owner;
    };

    bool InUiInputMode() const;
    // The input steps of UpdateInternal (ui/input/UiInput.cpp).
    void PollPads();
    void PollJoystick(const UiPadSource& source);
    // Looks the window under the stored mouse position up again; a change
    // restarts the tool tip and moves mouse-out and mouse-in.
    void UpdateHover();
    void AdvanceClickTimer(float dt);
    void NoteClickPress(int32_t button, int32_t handle);
    void ResetClickTracker();
    void AdvanceTooltip(float dt);
    void RestartTooltip(int32_t owner);
    void ShowTooltip();
    void ResetTooltip();
    // Key and pad-key event to the subscribers, then the bubbling from the
    // focus window.
    bool DispatchKey(int32_t eventId, int32_t key, bool pad, bool pressed);
    // The focus window when it is live and on screen, else -1.
    int32_t GetKeyTarget() const;
    bool IsMouseTransparent(int32_t handle) const;
    // The root window "Root" under handle 0, unless a live window is there.
    bool CreateRootWindow();
    // The live Cursor of a CURSOR handle, or null.
    Cursor* FindCursor(int32_t handle) const;
    // The current frame's texture becomes the device cursor with the hot spot.
    void SetDeviceCursorImage();
    // The window of `handle` is the window of `container` or lies inside it.
    bool IsSameOrInside(int32_t handle, int32_t container) const;
    // Closes the combo box of a handle when it is a live one.
    void CloseComboBox(int32_t handle);

    static UiManager* s_instance;

    bool m_initialized = false;
    int32_t m_engineModule = -1;
    UiObjTable* m_objTable = nullptr;
    int32_t m_focusWnd = kUiNoHandle;
    int32_t m_captureWnd = kUiNoHandle;
    int32_t m_hoverWnd = kUiNoHandle;
    int32_t m_openComboWnd = kUiNoHandle;
    UiEventSystem* m_eventSystem = nullptr;
    UiResourceManager* m_resources = nullptr;
    UiDrawer* m_drawer = nullptr;
    float m_clickTimer = 0.0f;
    int32_t m_clickButton = 0;
    int32_t m_clickWnd = kUiNoHandle;
    bool m_clickArmed = false;
    float m_mouseX = 0.0f;
    float m_mouseY = 0.0f;
    int32_t m_defaultCursor = kUiNoResource;
    int32_t m_currentCursor = kUiNoResource;
    bool m_cursorEnabled = true;
    bool m_dxCursorEnabled = true;
    // The cursor and frame whose image the device cursor has; -1 none.
    int32_t m_deviceCursor = kUiNoResource;
    int32_t m_deviceCursorFrame = -1;
    UiCallbackRegistry m_callbacks;
    UiStates m_uiStates;
    float m_aspect = 0.75f;
    int32_t m_tooltipOwner = kUiNoHandle;
    float m_tooltipTimer = 0.0f;
    bool m_tooltipShown = false;
    ScriptDict m_uiTable;
    bool m_inShutdown = false;
    std::vector<int32_t> m_openedWnds;
    struct PendingMsgBox {
        std::string caption;
        std::string text;
        int32_t style = 0;
    };
    std::vector<PendingMsgBox> m_pendingMsgBoxes;
    std::map<FixedString<32>, UiSound*> m_globalSounds;
    std::string m_language;
    bool m_firstLevel = true;
    // Per pad variant: the sticks of the last poll; for the joystick the
    // first record holds its axes and the pressed state of the hat's four
    // directions.
    struct PadRecord {
        int32_t lx = 0;
        int32_t ly = 0;
        int32_t rx = 0;
        int32_t ry = 0;
        uint8_t hat[4] = {};
    };
    PadRecord m_padState[2];
    UiPadSource* m_padSource = nullptr;
    EngineListener m_listener{*this};
};

} // namespace kyv
