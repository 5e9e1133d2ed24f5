// The window's methods for scripts (see WndScript.h): cursor and tool tip,
// user values, keyboard and pad activation, animations, the input handlers
// and sounds.
#include "ui/UiManager.h"
#include "ui/UiSound.h"
#include "ui/script/WndScriptMethods.h"
#include "ui/wnd/Animation.h"

namespace kyv::wndscript {

// --- Cursor and tool tip ---------------------------------------------------------------------------

int GetCursorName(IScriptMethodCall& call) {
    // The int a script method returns is the number of values it pushed. Without a window this one
    // pushes nothing and returns 0, so the script gets no result instead of an empty name.
    Wnd* self = SelfOf(call);
    if (!self) return 0;
    call.PushString(self->GetCursorName());
    return 1;
}

// The setters here share one shape: arguments are read first, then the window is tested, and 0 is
// returned because nothing is pushed. A call without a window is dropped silently.
int SetCursor(IScriptMethodCall& call) {
    Wnd* self = SelfOf(call);
    const char* name = call.GetString(1);
    if (self) self->SetCursor(name);
    return 0;
}

int EnableCursor(IScriptMethodCall& call) {
    Wnd* self = SelfOf(call);
    const bool enabled = call.GetBool(1);
    if (self) self->EnableCursor(enabled);
    return 0;
}

// The script can tell "disabled" from "no window": the first gives one value, false, and the
// second gives no value at all.
int IsCursorEnabled(IScriptMethodCall& call) {
    Wnd* self = SelfOf(call);
    if (!self) return 0;
    call.PushBool(self->IsCursorEnabled());
    return 1;
}

// The text of the tool-tip string resource when the window holds one, else
// the literal text.
int GetTooltipText(IScriptMethodCall& call) {
    Wnd* self = SelfOf(call);
    if (!self) return 0;
    const UiManager* manager = UiManager::Get();
    const int32_t handle = self->GetTooltipTextHandle();
    // The condition groups as (handle set and manager present) ? resource : literal. A window that
    // holds a handle while there is no UiManager therefore falls back to its literal text, and the
    // manager pointer is not used.
    call.PushString(handle != kUiNoResource && manager ? manager->GetStringByHandle(handle)
                                                       : self->GetTooltipText());
    return 1;
}

// GetTooltipText prefers the string resource, so text set here comes back through it only while
// the window holds no resource handle or there is no manager.
int SetTooltipText(IScriptMethodCall& call) {
    Wnd* self = SelfOf(call);
    const char* text = call.GetString(1);
    if (self) self->SetTooltipText(text);
    return 0;
}

// Pushes the raw handle, which may be kUiNoResource. A script has to compare with that value,
// since a window without a resource still gives one result.
int GetTooltipTextHandle(IScriptMethodCall& call) {
    Wnd* self = SelfOf(call);
    if (!self) return 0;
    call.PushInt(self->GetTooltipTextHandle());
    return 1;
}

int SetTooltipTextHandle(IScriptMethodCall& call) {
    Wnd* self = SelfOf(call);
    const int32_t handle = call.GetInt(1);
    if (self) self->SetTooltipTextHandle(handle);
    return 0;
}

// --- User values -----------------------------------------------------------------------------------

int SetI(IScriptMethodCall& call) {
    // Argument 1 is the index and argument 2 the value in all the typed user value setters.
    // Neither is checked here, so what an index out of range does is decided by the window's own
    // SetI.
    Wnd* self = SelfOf(call);
    const int32_t index = call.GetInt(1);
    const int32_t value = call.GetInt(2);
    if (self) self->SetI(index, value);
    return 0;
}

int SetU(IScriptMethodCall& call) {
    Wnd* self = SelfOf(call);
    const int32_t index = call.GetInt(1);
    // Read through UIntArg instead of GetInt, to keep the value unsigned on its way in, as
    // PushUInt does on the way out in GetU.
    const uint32_t value = UIntArg(call, 2);
    if (self) self->SetU(index, value);
    return 0;
}

int SetF(IScriptMethodCall& call) {
    Wnd* self = SelfOf(call);
    const int32_t index = call.GetInt(1);
    const float value = call.GetFloat(2);
    if (self) self->SetF(index, value);
    return 0;
}

int SetB(IScriptMethodCall& call) {
    Wnd* self = SelfOf(call);
    const int32_t index = call.GetInt(1);
    const bool value = call.GetBool(2);
    if (self) self->SetB(index, value);
    return 0;
}

int SetS(IScriptMethodCall& call) {
    Wnd* self = SelfOf(call);
    const int32_t index = call.GetInt(1);
    const char* value = call.GetString(2);
    if (self) self->SetS(index, value);
    return 0;
}

int SetO(IScriptMethodCall& call) {
    Wnd* self = SelfOf(call);
    const int32_t index = call.GetInt(1);
    // The object is requested with the class info of kyvUnk, not that of a window, so the slot is
    // not limited to windows. No reference is taken or released here; ownership is whatever
    // Wnd::SetO makes of the pointer.
    kyvUnk* value = call.GetObject(2, kyvUnk::s_classInfo);
    if (self) self->SetO(index, value);
    return 0;
}

int SetV(IScriptMethodCall& call) {
    Wnd* self = SelfOf(call);
    const int32_t index = call.GetInt(1);
    // The three floats are copied into a Vec3 before the window is tested, so GetVec3 has to give
    // three readable floats on every call, even one that ends up doing nothing.
    const float* v = call.GetVec3(2);
    const Vec3 value(v[0], v[1], v[2]);
    if (self) self->SetV(index, value);
    return 0;
}

int SetQ(IScriptMethodCall& call) {
    Wnd* self = SelfOf(call);
    const int32_t index = call.GetInt(1);
    // The four components go to the Quat constructor in the order the call delivers them. A change
    // of component order on either side has to be matched here.
    const float* q = call.GetQuat(2);
    const Quat value(q[0], q[1], q[2], q[3]);
    if (self) self->SetQ(index, value);
    return 0;
}

// Reads argument 0 and the index; false (nothing to push) without a window.
static bool ReadUserIndex(IScriptMethodCall& call, Wnd*& self, int32_t& index) {
    // Both outputs are written even when the result is false. That is why the getters below may
    // declare self and index without initialising them, as long as they call this first.
    self = SelfOf(call);
    index = call.GetInt(1);
    return self != nullptr;
}

// Pattern of the typed getters: ReadUserIndex supplies the window and index, and one value of the
// matching type is pushed. The index is not checked here, so a bad one is left to the window.
int GetI(IScriptMethodCall& call) {
    Wnd* self;
    int32_t index;
    if (!ReadUserIndex(call, self, index)) return 0;
    call.PushInt(self->GetI(index));
    return 1;
}

int GetU(IScriptMethodCall& call) {
    Wnd* self;
    int32_t index;
    if (!ReadUserIndex(call, self, index)) return 0;
    call.PushUInt(self->GetU(index));
    return 1;
}

int GetF(IScriptMethodCall& call) {
    Wnd* self;
    int32_t index;
    if (!ReadUserIndex(call, self, index)) return 0;
    call.PushFloat(self->GetF(index));
    return 1;
}

int GetB(IScriptMethodCall& call) {
    Wnd* self;
    int32_t index;
    if (!ReadUserIndex(call, self, index)) return 0;
    call.PushBool(self->GetB(index));
    return 1;
}

int GetS(IScriptMethodCall& call) {
    Wnd* self;
    int32_t index;
    if (!ReadUserIndex(call, self, index)) return 0;
    call.PushString(self->GetS(index));
    return 1;
}

// Pushes the stored pointer without a test, so the script gets one result even if the pointer is
// null.
int GetO(IScriptMethodCall& call) {
    Wnd* self;
    int32_t index;
    if (!ReadUserIndex(call, self, index)) return 0;
    call.PushObject(self->GetO(index));
    return 1;
}

int GetV(IScriptMethodCall& call) {
    Wnd* self;
    int32_t index;
    if (!ReadUserIndex(call, self, index)) return 0;
    call.PushVec3(self->GetV(index));
    return 1;
}

int GetQ(IScriptMethodCall& call) {
    Wnd* self;
    int32_t index;
    if (!ReadUserIndex(call, self, index)) return 0;
    call.PushQuat(self->GetQ(index));
    return 1;
}

// The count is passed on as given, negative or zero included. Any limit on it has to come from
// Wnd::SetNumUserData.
int SetNumUserData(IScriptMethodCall& call) {
    Wnd* self = SelfOf(call);
    const int32_t count = call.GetInt(1);
    if (self) self->SetNumUserData(count);
    return 0;
}

int GetNumUserData(IScriptMethodCall& call) {
    Wnd* self = SelfOf(call);
    if (!self) return 0;
    call.PushInt(self->GetNumUserData());
    return 1;
}

// Takes the same index argument as the value setters, but argument 2 is a save type, not a value,
// and goes on without a range check.
int SetUserDataSaveType(IScriptMethodCall& call) {
    Wnd* self = SelfOf(call);
    const int32_t index = call.GetInt(1);
    const int32_t type = call.GetInt(2);
    if (self) self->SetUserDataSaveType(index, type);
    return 0;
}

int GetUserDataSaveType(IScriptMethodCall& call) {
    Wnd* self;
    int32_t index;
    if (!ReadUserIndex(call, self, index)) return 0;
    call.PushInt(self->GetUserDataSaveType(index));
    return 1;
}

// --- Keyboard and pad activation -------------------------------------------------------------------

int SetActivationOrder(IScriptMethodCall& call) {
    // The order set here matters to GetNextActivatableChildEx below, which searches by activation
    // order before it tries the order of the children.
    Wnd* self = SelfOf(call);
    const int32_t order = call.GetInt(1);
    if (self) self->SetActivationOrder(order);
    return 0;
}

int GetActivationOrder(IScriptMethodCall& call) {
    Wnd* self = SelfOf(call);
    if (!self) return 0;
    call.PushInt(self->GetActivationOrder());
    return 1;
}

// The child is pushed as returned. If it is null the method still returns 1, so scripts should
// test the object and not the number of results.
int GetActiveChild(IScriptMethodCall& call) {
    Wnd* self = SelfOf(call);
    if (!self) return 0;
    call.PushObject(self->GetActiveChild());
    return 1;
}

int GetFirstActivatableChild(IScriptMethodCall& call) {
    Wnd* self = SelfOf(call);
    if (!self) return 0;
    call.PushObject(self->GetFirstActivatableChild());
    return 1;
}

// The child to continue from is argument 1, read through WndArg and handed over untested, so a
// null child reaches the window. Unlike the Ex version, there is no direction, no wrap and no
// second search.
int GetNextActivatableChild(IScriptMethodCall& call) {
    Wnd* self = SelfOf(call);
    Wnd* child = WndArg(call, 1);
    if (!self) return 0;
    call.PushObject(self->GetNextActivatableChild(child));
    return 1;
}

// By activation order, else by child order.
int GetNextActivatableChildEx(IScriptMethodCall& call) {
    Wnd* self = SelfOf(call);
    Wnd* child = WndArg(call, 1);
    const bool forward = call.GetBool(2);
    const bool wrap = call.GetBool(3);
    if (!self) return 0;
    // The second search gets the same child, direction and wrap flag, and runs whenever the first
    // gives null, whatever the reason. With wrap false, for example, a null from the activation
    // order is not final: the sibling walk may still find a window.
    Wnd* next = self->GetNextActivatableChildEx(child, forward, wrap);
    call.PushObject(next ? next : self->WalkActivatableSiblings(child, forward, wrap));
    return 1;
}

// The default child is given by name, not as an object. It can be read back as a window through
// GetDefaultActivatableChild or as text through GetDefaultActivatableChildName.
int SetDefaultActivatableChild(IScriptMethodCall& call) {
    Wnd* self = SelfOf(call);
    const char* name = call.GetString(1);
    if (self) self->SetDefaultActivatableChild(name);
    return 0;
}

int GetDefaultActivatableChild(IScriptMethodCall& call) {
    Wnd* self = SelfOf(call);
    if (!self) return 0;
    call.PushObject(self->GetDefaultActivatableChild());
    return 1;
}

int GetDefaultActivatableChildName(IScriptMethodCall& call) {
    Wnd* self = SelfOf(call);
    if (!self) return 0;
    call.PushString(self->GetDefaultActivatableChildName());
    return 1;
}

int IsActivatable(IScriptMethodCall& call) {
    Wnd* self = SelfOf(call);
    if (!self) return 0;
    call.PushBool(self->IsActivatable());
    return 1;
}

// --- Animations ------------------------------------------------------------------------------------

// Only on screen, and only an enabled animation.
int StartAnimation(IScriptMethodCall& call) {
    // The script is not told whether the animation started: the method returns no value either
    // way. IsPlayingAnimation can be asked afterwards.
    Wnd* self = SelfOf(call);
    const char* name = call.GetString(1);
    const float fraction = call.GetFloat(2);
    if (self) self->StartAnimation(name, fraction);
    return 0;
}

int StopAnimation(IScriptMethodCall& call) {
    Wnd* self = SelfOf(call);
    const char* name = call.GetString(1);
    if (!self) return 0;
    // The window stops animations by object, so the name is resolved first. An unknown name gives
    // null and the call does nothing.
    if (Animation* animation = self->GetAnimationByName(name)) self->StopAnimation(animation);
    return 0;
}

int StopAllAnimations(IScriptMethodCall& call) {
    if (Wnd* self = SelfOf(call)) self->StopAllAnimations();
    return 0;
}

// Passes both times on in the order given; they are neither compared nor clamped here.
int UpdateAnimations(IScriptMethodCall& call) {
    Wnd* self = SelfOf(call);
    const float t1 = call.GetFloat(1);
    const float t2 = call.GetFloat(2);
    if (self) self->UpdateAnimations(t1, t2);
    return 0;
}

// Asks about the window as a whole, not about one animation. For a particular one, fetch the
// object with GetAnimationByName or GetAnimationById.
int IsPlayingAnimation(IScriptMethodCall& call) {
    Wnd* self = SelfOf(call);
    if (!self) return 0;
    call.PushBool(self->IsPlayingAnimation());
    return 1;
}

int GetNumPlayingAnimations(IScriptMethodCall& call) {
    Wnd* self = SelfOf(call);
    if (!self) return 0;
    call.PushInt(self->GetNumPlayingAnimations());
    return 1;
}

// The index is not compared with GetNumPlayingAnimations here. A script that loops over the
// playing animations should expect the list to change when it stops one inside the loop.
int GetPlayingAnimation(IScriptMethodCall& call) {
    Wnd* self = SelfOf(call);
    const int32_t i = call.GetInt(1);
    if (!self) return 0;
    call.PushObject(self->GetPlayingAnimation(i));
    return 1;
}

int GetAnimationByName(IScriptMethodCall& call) {
    Wnd* self = SelfOf(call);
    const char* name = call.GetString(1);
    if (!self) return 0;
    call.PushObject(self->GetAnimationByName(name));
    return 1;
}

// Counterpart of GetAnimationByName for a numeric id. In both, the lookup result is pushed
// untested, so a null still counts as one result.
int GetAnimationById(IScriptMethodCall& call) {
    Wnd* self = SelfOf(call);
    const int32_t id = call.GetInt(1);
    if (!self) return 0;
    call.PushObject(self->GetAnimationById(id));
    return 1;
}

// A playing animation stops whichever value was set.
int EnableAnimation(IScriptMethodCall& call) {
    Wnd* self = SelfOf(call);
    const char* name = call.GetString(1);
    const bool enable = call.GetBool(2);
    if (!self) return 0;
    Animation* animation = self->GetAnimationByName(name);
    if (!animation) return 0;
    // The flag is written before the stop, so code reached by StopAnimation already sees the new
    // value. Enabling starts nothing: passing true for a playing animation stops it, and the
    // script has to call StartAnimation to run it again.
    animation->SetEnabled(enable);
    if (animation->IsPlaying()) self->StopAnimation(animation);
    return 0;
}

int IsPlayingHidingAnimation(IScriptMethodCall& call) {
    Wnd* self = SelfOf(call);
    if (!self) return 0;
    call.PushBool(self->IsPlayingHidingAnimation());
    return 1;
}

// Kind 0 the hiding, 1 the showing animation; a longer name than the field
// holds is cut.
int SetDefaultAnimation(IScriptMethodCall& call) {
    // The script passes the kind first and the name second, while the Wnd method takes them the
    // other way round. Keep the swap when editing this call.
    Wnd* self = SelfOf(call);
    const int32_t kind = call.GetInt(1);
    const char* name = call.GetString(2);
    if (self) self->SetDefaultAnimation(name, kind);
    return 0;
}

// Takes the same kind numbers as SetDefaultAnimation. The kind is handed to the window without a
// range check.
int GetDefaultAnimationName(IScriptMethodCall& call) {
    Wnd* self = SelfOf(call);
    const int32_t kind = call.GetInt(1);
    if (!self) return 0;
    call.PushString(self->GetDefaultAnimationName(kind));
    return 1;
}

// --- Input handlers --------------------------------------------------------------------------------

static int KeyHandler(IScriptMethodCall& call, bool (Wnd::*handler)(int32_t, int32_t)) {
    // Shared body for the two keyboard handlers. The caller supplies a pointer to member; if that
    // handler is virtual, the call still reaches the override of the window's real class. The
    // handler's bool goes back to the script, and nothing here passes the key on to a parent.
    Wnd* self = SelfOf(call);
    const int32_t key = call.GetInt(1);
    const int32_t target = call.GetInt(2);
    if (!self) return 0;
    call.PushBool((self->*handler)(key, target));
    return 1;
}

// Serves each handler with the signature (x, y, target): button down, up, click and double click,
// and also OnMouseIn. A handler with other parameters will not compile against this pointer type
// and needs a reader of its own.
static int ButtonHandler(IScriptMethodCall& call, bool (Wnd::*handler)(float, float, int32_t)) {
    Wnd* self = SelfOf(call);
    const float x = call.GetFloat(1);
    const float y = call.GetFloat(2);
    const int32_t target = call.GetInt(3);
    if (!self) return 0;
    call.PushBool((self->*handler)(x, y, target));
    return 1;
}

// Like KeyHandler with the device as a third argument. The script order is key, target, device,
// the same as in the C++ handler.
static int PadKeyHandler(IScriptMethodCall& call, bool (Wnd::*handler)(int32_t, int32_t, int32_t)) {
    Wnd* self = SelfOf(call);
    const int32_t key = call.GetInt(1);
    const int32_t target = call.GetInt(2);
    const int32_t device = call.GetInt(3);
    if (!self) return 0;
    call.PushBool((self->*handler)(key, target, device));
    return 1;
}

static int PadMoveHandler(IScriptMethodCall& call,
                          bool (Wnd::*handler)(float, float, float, float, float, float, float, float,
                                               int32_t, int32_t, int32_t)) {
    Wnd* self = SelfOf(call);
    float v[8];
    // Script arguments count from 1 after the window, so v[0] comes from argument 1 and v[7] from
    // argument 8. The three integers then follow at 9, 10 and 11; adding an axis would shift them
    // all.
    for (int32_t i = 0; i < 8; ++i) v[i] = call.GetFloat(1 + i);
    const int32_t hat = call.GetInt(9);
    const int32_t target = call.GetInt(10);
    const int32_t device = call.GetInt(11);
    if (!self) return 0;
    call.PushBool((self->*handler)(v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], hat, target, device));
    return 1;
}

// These handlers return void, so nothing is pushed and the script gets no result, unlike the key
// and button handlers.
static int FocusHandler(IScriptMethodCall& call, void (Wnd::*handler)()) {
    if (Wnd* self = SelfOf(call)) (self->*handler)();
    return 0;
}

// Scripts call the handler directly on the window they name. No focus or hit test takes place
// here, so the window need not be the one that would get real input.
int OnKeyboardKeyDown(IScriptMethodCall& call) {
    return KeyHandler(call, &Wnd::OnKeyboardKeyDown);
}

int OnKeyboardKeyUp(IScriptMethodCall& call) {
    return KeyHandler(call, &Wnd::OnKeyboardKeyUp);
}

int OnMouseLButtonDown(IScriptMethodCall& call) {
    return ButtonHandler(call, &Wnd::OnMouseLButtonDown);
}

int OnMouseLButtonUp(IScriptMethodCall& call) {
    return ButtonHandler(call, &Wnd::OnMouseLButtonUp);
}

int OnMouseRButtonDown(IScriptMethodCall& call) {
    return ButtonHandler(call, &Wnd::OnMouseRButtonDown);
}

int OnMouseRButtonUp(IScriptMethodCall& call) {
    return ButtonHandler(call, &Wnd::OnMouseRButtonUp);
}

int OnMouseMButtonDown(IScriptMethodCall& call) {
    return ButtonHandler(call, &Wnd::OnMouseMButtonDown);
}

int OnMouseMButtonUp(IScriptMethodCall& call) {
    return ButtonHandler(call, &Wnd::OnMouseMButtonUp);
}

int OnMouseLButtonClick(IScriptMethodCall& call) {
    return ButtonHandler(call, &Wnd::OnMouseLButtonClick);
}

int OnMouseRButtonClick(IScriptMethodCall& call) {
    return ButtonHandler(call, &Wnd::OnMouseRButtonClick);
}

int OnMouseMButtonClick(IScriptMethodCall& call) {
    return ButtonHandler(call, &Wnd::OnMouseMButtonClick);
}

int OnMouseLButtonDblClick(IScriptMethodCall& call) {
    return ButtonHandler(call, &Wnd::OnMouseLButtonDblClick);
}

int OnMouseRButtonDblClick(IScriptMethodCall& call) {
    return ButtonHandler(call, &Wnd::OnMouseRButtonDblClick);
}

int OnMouseMButtonDblClick(IScriptMethodCall& call) {
    return ButtonHandler(call, &Wnd::OnMouseMButtonDblClick);
}

// Has its own body because the movement since the last position, dx and dy, sits between the
// position and the target, which none of the shared readers expects.
int OnMouseMove(IScriptMethodCall& call) {
    Wnd* self = SelfOf(call);
    const float x = call.GetFloat(1);
    const float y = call.GetFloat(2);
    const float dx = call.GetFloat(3);
    const float dy = call.GetFloat(4);
    const int32_t target = call.GetInt(5);
    if (!self) return 0;
    call.PushBool(self->OnMouseMove(x, y, dx, dy, target));
    return 1;
}

// The wheel delta is an integer and comes before the position, so x is argument 2 here, while it
// is argument 1 in the other mouse handlers.
int OnMouseWheel(IScriptMethodCall& call) {
    Wnd* self = SelfOf(call);
    const int32_t delta = call.GetInt(1);
    const float x = call.GetFloat(2);
    const float y = call.GetFloat(3);
    const int32_t target = call.GetInt(4);
    if (!self) return 0;
    call.PushBool(self->OnMouseWheel(delta, x, y, target));
    return 1;
}

int OnJoystickKeyDown(IScriptMethodCall& call) {
    return PadKeyHandler(call, &Wnd::OnJoystickKeyDown);
}

// The handlers with the suffix _1 take the same arguments as the plain ones and differ only in the
// Wnd method they reach.
int OnJoystickKeyDown_1(IScriptMethodCall& call) {
    return PadKeyHandler(call, &Wnd::OnJoystickKeyDown_1);
}

int OnJoystickKeyUp(IScriptMethodCall& call) {
    return PadKeyHandler(call, &Wnd::OnJoystickKeyUp);
}

int OnJoystickKeyUp_1(IScriptMethodCall& call) {
    return PadKeyHandler(call, &Wnd::OnJoystickKeyUp_1);
}

int OnJoystickMove(IScriptMethodCall& call) {
    return PadMoveHandler(call, &Wnd::OnJoystickMove);
}

int OnJoystickMove_1(IScriptMethodCall& call) {
    return PadMoveHandler(call, &Wnd::OnJoystickMove_1);
}

// No button is involved, but the arguments are the same position and target, so the button reader
// fits.
int OnMouseIn(IScriptMethodCall& call) {
    return ButtonHandler(call, &Wnd::OnMouseIn);
}

// Takes a single window number and no position, so it cannot go through ButtonHandler.
int OnMouseOut(IScriptMethodCall& call) {
    Wnd* self = SelfOf(call);
    const int32_t window = call.GetInt(1);
    if (!self) return 0;
    call.PushBool(self->OnMouseOut(window));
    return 1;
}

// The focus and capture methods only run the window's reaction. They do not ask the manager to
// move the focus or the capture.
int OnObtainKeyboardFocus(IScriptMethodCall& call) {
    return FocusHandler(call, &Wnd::OnObtainKeyboardFocus);
}

int OnLostKeyboardFocus(IScriptMethodCall& call) {
    return FocusHandler(call, &Wnd::OnLostKeyboardFocus);
}

int OnCaptureMouse(IScriptMethodCall& call) {
    return FocusHandler(call, &Wnd::OnCaptureMouse);
}

int OnReleaseMouseCapture(IScriptMethodCall& call) {
    return FocusHandler(call, &Wnd::OnReleaseMouseCapture);
}

// --- Sounds ----------------------------------------------------------------------------------------

// Only while the window is on screen.
int PlaySound(IScriptMethodCall& call) {
    Wnd* self = SelfOf(call);
    const char* name = call.GetString(1);
    // The screen test comes before the lookup, so a sound requested for a window off screen is
    // dropped, not kept for later. An unknown name is ignored as well.
    if (!self || !self->IsOnScreen()) return 0;
    if (UiSound* sound = self->GetSound(name)) sound->Play();
    return 0;
}

int StopSound(IScriptMethodCall& call) {
    Wnd* self = SelfOf(call);
    const char* name = call.GetString(1);
    if (!self) return 0;
    UiSound* sound = self->GetSound(name);
    // Stopping has no screen test, so a sound that outlives its window's time on screen can still
    // be stopped. A sound that is not playing is left untouched.
    if (sound && sound->IsPlaying()) sound->Stop();
    return 0;
}

int IsSoundPlaying(IScriptMethodCall& call) {
    Wnd* self = SelfOf(call);
    const char* name = call.GetString(1);
    if (!self) return 0;
    const UiSound* sound = self->GetSound(name);
    // An unknown sound name counts as not playing and pushes false. Only a missing window leaves
    // the script without a value.
    call.PushBool(sound && sound->IsPlaying());
    return 1;
}

int GetSound(IScriptMethodCall& call) {
    Wnd* self = SelfOf(call);
    const char* name = call.GetString(1);
    if (!self) return 0;
    call.PushObject(self->GetSound(name));
    return 1;
}

int StopAllSounds(IScriptMethodCall& call) {
    if (Wnd* self = SelfOf(call)) self->StopAllSounds();
    return 0;
}

// Gives the script the object returned by the window, so it can be set up without a second lookup
// through GetSound. What happens with a name already in use is up to Wnd::AddSound.
int AddSound(IScriptMethodCall& call) {
    Wnd* self = SelfOf(call);
    const char* name = call.GetString(1);
    if (!self) return 0;
    call.PushObject(self->AddSound(name));
    return 1;
}

// The sound is not stopped here before it is removed, and the script is not told whether the name
// was found.
int RemoveSound(IScriptMethodCall& call) {
    Wnd* self = SelfOf(call);
    const char* name = call.GetString(1);
    if (self) self->RemoveSound(name);
    return 0;
}

} // namespace kyv::wndscript
