// The UI manager's methods for scripts (see UiManagerScript.h).
//
// Getters that can fail raise a script error (a longjmp), so every method
// reads all its arguments before it makes an object with a destructor.
#include "ui/script/UiManagerScript.h"

#include <string>

#include "core/Math.h"
#include "script/ScriptCall.h"
#include "ui/UiManager.h"
#include "ui/UiResource.h"
#include "ui/UiResourceManager.h"
#include "ui/UiSound.h"
#include "ui/UiValue.h"
#include "ui/draw/WndFrame.h"
#include "ui/res/Cursor.h"
#include "ui/res/UiResourceKinds.h"
#include "ui/wnd/Wnd.h"

namespace kyv {

// A namespace of its own: the UI library is built in unity batches, and these
// functions share names with the manager's operations.
namespace uimanagerscript {
namespace {

// Argument 0 is the object the method was called on; the script's own arguments start at 1.
// Callers test the result for null before they use it.
UiManager* ManagerOf(IScriptMethodCall& call) {
    return static_cast<UiManager*>(call.GetObject(0, UiManager::s_classInfo));
}

// Answers null without a manager, so the methods built on it need just one test.
UiResourceManager* Resources(IScriptMethodCall& call) {
    UiManager* self = ManagerOf(call);
    return self ? self->GetResources() : nullptr;
}

// The resource of a valid handle when it has the type flag, else null.
IUiResource* ResourceOfType(UiResourceManager* resources, int32_t handle, uint32_t typeFlag) {
    // A null resource manager, a handle without a resource and a resource of another kind all come
    // out as null, so the caller can treat them alike.
    IUiResource* resource = resources ? resources->GetResource(handle) : nullptr;
    return resource && uint32_t(resource->GetResourceType()) == typeFlag ? resource : nullptr;
}

// The handle of an existing resource of that type and name with one
// reference more, or -1 (run-time loading is not offered yet).
int32_t ReferenceExisting(UiResourceManager* resources, uint32_t typeFlag, const char* name) {
    // The `true` asks for the extra reference, which the script has to give back through
    // ReleaseResourceHandle or UnloadTexture.
    return resources ? resources->GetResourceHandleByName(int32_t(typeFlag), name, true) : kUiNoResource;
}

// --- Objects and windows ------------------------------------------------------------------------

int CreateUiObj(IScriptMethodCall& call) {
    // The scripts pass the init flag before the handle, while UiManager::CreateUiObj takes the
    // handle first. The arguments are read in script order and swapped in the call.
    UiManager* self = ManagerOf(call);
    const char* className = call.GetString(1);
    const bool callInit = call.GetBool(2);
    const int32_t handle = call.GetInt(3);
    call.PushInt(self ? self->CreateUiObj(className, handle, callInit) : kUiNoHandle);
    // A method answers the number of values it pushed, so this must agree with the Push calls on
    // each path: 1 here, 0 where nothing is handed back.
    return 1;
}

int RemoveUiObj(IScriptMethodCall& call) {
    UiManager* self = ManagerOf(call);
    // The argument is read before the manager is tested, so a wrong argument is noticed whether or
    // not there is a manager. The other methods keep the same order.
    const int32_t handle = call.GetInt(1);
    if (self) self->RemoveUiObj(handle);
    return 0;
}

int GetUiObjByHandle(IScriptMethodCall& call) {
    UiManager* self = ManagerOf(call);
    const int32_t handle = call.GetInt(1);
    // A null pointer is pushed when there is no manager or no object, so a script has to test the
    // result before using it.
    call.PushObject(self ? self->GetUiObjByHandle(handle) : nullptr);
    return 1;
}

int ShowWindow(IScriptMethodCall& call) {
    UiManager* self = ManagerOf(call);
    const int32_t handle = call.GetInt(1);
    // The && keeps the call from being made on a null manager and gives false in that case, the
    // same answer as a refused call.
    call.PushBool(self && self->ShowWindow(handle));
    return 1;
}

int HideWindow(IScriptMethodCall& call) {
    UiManager* self = ManagerOf(call);
    const int32_t handle = call.GetInt(1);
    call.PushBool(self && self->HideWindow(handle));
    return 1;
}

int IsWindowOnScreen(IScriptMethodCall& call) {
    UiManager* self = ManagerOf(call);
    const int32_t handle = call.GetInt(1);
    call.PushBool(self && self->IsWindowOnScreen(handle));
    return 1;
}

int HideAllWindows(IScriptMethodCall& call) {
    if (UiManager* self = ManagerOf(call)) self->HideAllWindows();
    return 0;
}

int MessageBox(IScriptMethodCall& call) {
    UiManager* self = ManagerOf(call);
    const char* caption = call.GetString(1);
    const char* text = call.GetString(2);
    const int32_t style = call.GetInt(3);
    // The result is a handle, so the failure value is kUiNoHandle and not 0.
    call.PushInt(self ? self->MessageBox(caption, text, style) : kUiNoHandle);
    return 1;
}

// The deepest window under a virtual-screen point in the given window's
// tree (nil for none or without a window).
int FindWindowUnderMouse(IScriptMethodCall& call) {
    (void)ManagerOf(call);
    // The getter checks the class and the cast brings the object back to a Wnd pointer. The result
    // may be null, and it is passed on as it is.
    auto* window = KyvCast<Wnd>(call.GetObject(1, Wnd::s_classInfo));
    const float x = call.GetFloat(2);
    const float y = call.GetFloat(3);
    const bool skipTransparent = call.GetBool(4);
    // The search is a static function that works from the given window alone, so the manager
    // argument takes no part in the result.
    call.PushObject(UiManager::FindWindowUnderMouse(window, x, y, skipTransparent));
    return 1;
}

int IsUiHandleDynamic(IScriptMethodCall& call) {
    UiManager* self = ManagerOf(call);
    const int32_t handle = call.GetInt(1);
    // The manager answers with a number; the comparison with 0 makes it the boolean the scripts
    // expect.
    call.PushBool(self && self->IsUiHandleDynamic(handle) != 0);
    return 1;
}

int Purge(IScriptMethodCall& call) {
    if (UiManager* self = ManagerOf(call)) self->Purge();
    return 0;
}

int IsInShutdown(IScriptMethodCall& call) {
    UiManager* self = ManagerOf(call);
    // Without a manager the answer is false, so false alone does not prove that the UI is running.
    call.PushBool(self && self->IsInShutdown());
    return 1;
}

// --- Events ---------------------------------------------------------------------------------------

int SendUiEvent(IScriptMethodCall& call) {
    // All eight arguments are read before the two UiValue objects are made. A script error raised
    // by a getter jumps out with longjmp and would skip their destructors.
    UiManager* self = ManagerOf(call);
    const int32_t id = call.GetInt(1);
    const int32_t sender = call.GetInt(2);
    const int32_t target = call.GetInt(3);
    const int32_t mode = call.GetInt(4);
    const int32_t a = call.GetInt(5);
    const int32_t b = call.GetInt(6);
    const float c = call.GetFloat(7);
    const float d = call.GetFloat(8);
    // Leaves before the values are built, since there is nobody to send them to; the arguments
    // have been checked by then.
    if (!self) return 0;
    UiValue point;
    UiValue pointF;
    // Arguments 5 and 6 form the integer point, 7 and 8 the float point. A call ending in 10, 20,
    // 0.5, 0.25 sends (10, 20) and (0.5, 0.25); both points are sent whichever of them the
    // receiver uses.
    point.SetPointI(a, b);
    pointF.SetPointF(c, d);
    self->SendUiEvent(id, sender, target, mode, point, pointF);
    return 0;
}

int SubscribeUiObjOnEvent(IScriptMethodCall& call) {
    UiManager* self = ManagerOf(call);
    const int32_t handle = call.GetInt(1);
    const int32_t id = call.GetInt(2);
    // The handle goes before the event id here and in UnsubscribeUiObjFromEvent. Both are plain
    // integers, so a swapped pair would not be noticed by the compiler.
    call.PushBool(self && self->SubscribeUiObjOnEvent(handle, id));
    return 1;
}

int UnsubscribeUiObjFromEvent(IScriptMethodCall& call) {
    UiManager* self = ManagerOf(call);
    const int32_t handle = call.GetInt(1);
    const int32_t id = call.GetInt(2);
    if (self) self->UnsubscribeUiObjFromEvent(handle, id);
    return 0;
}

int UnsubscribeUiObjFromAllEvents(IScriptMethodCall& call) {
    UiManager* self = ManagerOf(call);
    const int32_t handle = call.GetInt(1);
    if (self) self->UnsubscribeUiObjFromAllEvents(handle);
    return 0;
}

int SubscribeOnEngineEvent(IScriptMethodCall& call) {
    UiManager* self = ManagerOf(call);
    const int32_t id = call.GetInt(1);
    // Takes just an event id, since the subscription is the manager's and not that of a single UI
    // object. Nothing is pushed, so the script learns no result.
    if (self) self->SubscribeOnEngineEvent(id);
    return 0;
}

int RegisterCallbackInfoForEvent(IScriptMethodCall& call) {
    UiManager* self = ManagerOf(call);
    const int32_t id = call.GetInt(1);
    const char* name = call.GetString(2);
    // A false result covers both a missing manager and a registration the manager refused.
    call.PushBool(self && self->RegisterCallbackInfoForEvent(id, name));
    return 1;
}

int BeginCallbackInfoRegistration(IScriptMethodCall& call) {
    if (UiManager* self = ManagerOf(call)) self->BeginCallbackInfoRegistration();
    return 0;
}

int EndCallbackInfoRegistration(IScriptMethodCall& call) {
    if (UiManager* self = ManagerOf(call)) self->EndCallbackInfoRegistration();
    return 0;
}

int UpdateInternal(IScriptMethodCall& call) {
    UiManager* self = ManagerOf(call);
    const float dt = call.GetFloat(1);
    // Scripts supply just the first time step; the second argument is fixed at zero.
    if (self) self->UpdateInternal(dt, 0.0f);
    return 0;
}

// --- Input, focus and cursor ---------------------------------------------------------------------

int SetKeyboardFocus(IScriptMethodCall& call) {
    UiManager* self = ManagerOf(call);
    const int32_t handle = call.GetInt(1);
    // Answers whether the manager accepted the change. The earlier focus is not handed back, so a
    // script that wants to restore it must call GetKeyboardFocus first.
    call.PushBool(self && self->SetKeyboardFocus(handle));
    return 1;
}

int GetKeyboardFocus(IScriptMethodCall& call) {
    UiManager* self = ManagerOf(call);
    call.PushInt(self ? self->GetKeyboardFocus() : kUiNoHandle);
    return 1;
}

int CaptureMouse(IScriptMethodCall& call) {
    UiManager* self = ManagerOf(call);
    const int32_t handle = call.GetInt(1);
    // Handled apart from the main path because the old capture has to be fetched from the manager
    // before anything is changed.
    if (!self) {
        call.PushInt(kUiNoHandle);
        return 1;
    }
    // Must be read before the capture is changed, or the script would get its own new handle back.
    // With the old handle it can restore the earlier capture later.
    const int32_t previous = self->GetMouseCapture();
    self->CaptureMouse(handle);
    call.PushInt(previous);
    return 1;
}

int GetMouseCapture(IScriptMethodCall& call) {
    UiManager* self = ManagerOf(call);
    call.PushInt(self ? self->GetMouseCapture() : kUiNoHandle);
    return 1;
}

int GetMouseX(IScriptMethodCall& call) {
    UiManager* self = ManagerOf(call);
    // Without a manager the position is reported as 0, which a script cannot tell from a mouse at
    // the left edge.
    call.PushFloat(self ? self->GetMouseX() : 0.0f);
    return 1;
}

int GetMouseY(IScriptMethodCall& call) {
    UiManager* self = ManagerOf(call);
    call.PushFloat(self ? self->GetMouseY() : 0.0f);
    return 1;
}

int SetDefaultCursor(IScriptMethodCall& call) {
    UiManager* self = ManagerOf(call);
    const char* name = call.GetString(1);
    if (self) self->SetDefaultCursor(name);
    return 0;
}

// nil without a cursor.
void PushCursorName(IScriptMethodCall& call, const char* name) {
    // An empty name is turned into null as well, so scripts have one test for "no cursor" instead
    // of two.
    call.PushString(name && name[0] ? name : nullptr);
}

int GetDefaultCursorName(IScriptMethodCall& call) {
    UiManager* self = ManagerOf(call);
    // Goes through PushCursorName so that a missing manager and an unset cursor both reach the
    // script as nil.
    PushCursorName(call, self ? self->GetDefaultCursorName() : nullptr);
    return 1;
}

int GetCurrentCursorName(IScriptMethodCall& call) {
    UiManager* self = ManagerOf(call);
    PushCursorName(call, self ? self->GetCurrentCursorName() : nullptr);
    return 1;
}

int EnableCursor(IScriptMethodCall& call) {
    UiManager* self = ManagerOf(call);
    const bool enabled = call.GetBool(1);
    if (self) self->EnableCursor(enabled);
    return 0;
}

int IsCursorEnabled(IScriptMethodCall& call) {
    UiManager* self = ManagerOf(call);
    // Reports what the manager holds now; without a manager the cursor counts as disabled.
    call.PushBool(self && self->IsCursorEnabled());
    return 1;
}

int EnableDXCursor(IScriptMethodCall& call) {
    UiManager* self = ManagerOf(call);
    const bool enabled = call.GetBool(1);
    if (self) self->EnableDXCursor(enabled);
    return 0;
}

int IsDXCursorEnabled(IScriptMethodCall& call) {
    UiManager* self = ManagerOf(call);
    call.PushBool(self && self->IsDXCursorEnabled());
    return 1;
}

// --- Resources ------------------------------------------------------------------------------------

int LoadResourceList(IScriptMethodCall& call) {
    UiManager* self = ManagerOf(call);
    const char* fileName = call.GetString(1);
    // The load's own success flag is passed on. As false may mean that just a part failed,
    // resources may still have been entered.
    call.PushBool(self && self->LoadResourceList(fileName));
    return 1;
}

int LoadResourcesByGroup(IScriptMethodCall& call) {
    UiManager* self = ManagerOf(call);
    const char* name = call.GetString(1);
    call.PushBool(self && self->LoadResourcesByGroup(name));
    return 1;
}

int UnloadResourcesByGroup(IScriptMethodCall& call) {
    UiManager* self = ManagerOf(call);
    const char* name = call.GetString(1);
    // Nothing is pushed, so unlike the load above the script gets no word on whether the group was
    // known.
    if (self) self->UnloadResourcesByGroup(name);
    return 0;
}

int ReloadResources(IScriptMethodCall& call) {
    UiManager* self = ManagerOf(call);
    // The mask is a set of type flags read as a signed number. The cast keeps the bits, so -1
    // selects all 32 of them.
    const uint32_t typeMask = uint32_t(call.GetInt(1));
    // The group to unload comes before the group to load; both are strings, so the order has to be
    // kept by hand.
    const char* unloadGroup = call.GetString(2);
    const char* loadGroup = call.GetString(3);
    if (self) self->ReloadResources(typeMask, unloadGroup, loadGroup);
    return 0;
}

// The built-in save and restore, not the hooks of the UI table.
int SaveUiStates(IScriptMethodCall& call) {
    if (UiManager* self = ManagerOf(call)) self->SaveUiStates();
    return 0;
}

int RestoreUiStates(IScriptMethodCall& call) {
    if (UiManager* self = ManagerOf(call)) self->RestoreUiStates();
    return 0;
}

// The reference is taken only when the flag asks for one: the scripts look
// names up to compare or pass them on far more often than to hold them.
int GetResourceHandleByName(IScriptMethodCall& call) {
    UiResourceManager* resources = Resources(call);
    // The script order is name, type, reference flag, while the resource manager takes the type
    // first.
    const char* name = call.GetString(1);
    const int32_t typeFlag = call.GetInt(2);
    const bool addRef = call.GetBool(3);
    // A script that passes true owes one ReleaseResourceHandle for a valid handle. With false it
    // owes nothing, but the handle does not keep the resource alive either.
    call.PushInt(resources ? resources->GetResourceHandleByName(typeFlag, name, addRef) : kUiNoResource);
    return 1;
}

int ReferenceResourceHandle(IScriptMethodCall& call) {
    UiManager* self = ManagerOf(call);
    const int32_t handle = call.GetInt(1);
    // The counterpart of ReleaseResourceHandle. This one goes through the UI manager, the release
    // straight to the resource manager, and both mean the same handle.
    if (self) self->ReferenceResourceHandle(handle);
    return 0;
}

int ReleaseResourceHandle(IScriptMethodCall& call) {
    UiResourceManager* resources = Resources(call);
    const int32_t handle = call.GetInt(1);
    // Meant to be called once for each reference the script took; a handle looked up without the
    // reference flag must not be released.
    if (resources) resources->ReleaseResourceHandle(handle);
    return 0;
}

int IsResourceHandleValid(IScriptMethodCall& call) {
    UiResourceManager* resources = Resources(call);
    const int32_t handle = call.GetInt(1);
    // Lets a script test a handle it has kept, since the resource behind it may have been unloaded
    // in the meantime.
    call.PushBool(resources && resources->IsResourceHandleValid(handle));
    return 1;
}

int GetResourceByHandle(IScriptMethodCall& call) {
    UiManager* self = ManagerOf(call);
    const int32_t handle = call.GetInt(1);
    // Pushes the resource object itself, whatever its kind; the two getters below push the frame
    // or the cursor held inside one.
    call.PushObject(self ? self->GetResourceByHandle(handle) : nullptr);
    return 1;
}

int GetWndFrameByHandle(IScriptMethodCall& call) {
    UiManager* self = ManagerOf(call);
    const int32_t handle = call.GetInt(1);
    call.PushObject(self ? self->GetWndFrameByHandle(handle) : nullptr);
    return 1;
}

int GetCursorByHandle(IScriptMethodCall& call) {
    UiManager* self = ManagerOf(call);
    const int32_t handle = call.GetInt(1);
    call.PushObject(self ? self->GetCursorByHandle(handle) : nullptr);
    return 1;
}

int GetStringByName(IScriptMethodCall& call) {
    UiManager* self = ManagerOf(call);
    const char* name = call.GetString(1);
    // Without a manager an empty string is pushed instead of nil, so scripts can join the result
    // to other text without a test.
    call.PushString(self ? self->GetStringByName(name) : "");
    return 1;
}

int GetPrototypeByName(IScriptMethodCall& call) {
    UiManager* self = ManagerOf(call);
    const char* name = call.GetString(1);
    // Hands back an object handle and not a resource handle, which is why the failure value is
    // kUiNoHandle.
    call.PushInt(self ? self->GetPrototypeByName(name) : kUiNoHandle);
    return 1;
}

int GetColorByName(IScriptMethodCall& call) {
    UiManager* self = ManagerOf(call);
    const char* name = call.GetString(1);
    // Pushed as unsigned because a colour with high alpha does not fit a positive int: 0xff000000
    // should reach the script as 4278190080 and not as -16777216.
    call.PushUInt(self ? self->GetColorByName(name) : 0u);
    return 1;
}

// A texture already entered under the name gains a reference; loading a new
// one at run time is not offered yet (-1).
int LoadTexture(IScriptMethodCall& call) {
    UiResourceManager* resources = Resources(call);
    // The name is the one argument that counts here. The five after it are read and dropped, so a
    // call with arguments of the wrong type can still raise its error.
    const char* name = call.GetString(1);
    (void)call.GetString(2);
    (void)call.GetQuat(3);
    (void)call.GetBool(4);
    (void)call.GetBool(5);
    (void)call.GetBool(6);
    // Answers -1 when no texture of that name exists, so scripts have to be ready for a failure
    // even with a good file name.
    call.PushInt(ReferenceExisting(resources, kUiResTexture, name));
    return 1;
}

// One reference less; the texture goes when forced or when nobody else holds it.
int UnloadTexture(IScriptMethodCall& call) {
    UiResourceManager* resources = Resources(call);
    const int32_t handle = call.GetInt(1);
    const bool force = call.GetBool(2);
    // The kind is checked before the release, so a handle of some other resource passed by mistake
    // keeps its reference.
    IUiResource* texture = ResourceOfType(resources, handle, kUiResTexture);
    if (!texture) return 0;
    // The script's own reference has to go before the count is tested. From 2 it falls to 1 and
    // the texture is unloaded; from 3 it falls to 2 and the texture stays, unless the call is
    // forced.
    resources->ReleaseResourceHandle(handle);
    if (force || texture->GetRefCount() <= 1) resources->UnloadTexture(handle, force, true);
    return 0;
}

// An effect already entered under the name gains a reference; else the file
// is loaded as a run-time effect of that name (UiManager::LoadEffect).
int LoadEffect(IScriptMethodCall& call) {
    UiManager* self = ManagerOf(call);
    const char* name = call.GetString(1);
    const char* fileName = call.GetString(2);
    const bool aspectDependent = call.GetBool(3);
    // Here the name goes before the file, as UiManager::LoadEffect takes it, while
    // UiResourceManager::LoadEffect takes the path first. Both are strings, so the order needs
    // care when code moves between them.
    call.PushInt(self ? self->LoadEffect(name, fileName, aspectDependent) : kUiNoResource);
    return 1;
}

int SetLanguage(IScriptMethodCall& call) {
    UiManager* self = ManagerOf(call);
    const char* name = call.GetString(1);
    // The answer tells the script whether the manager accepted the language; a missing manager
    // counts as a refusal.
    call.PushBool(self && self->SetLanguage(name));
    return 1;
}

int GetLanguage(IScriptMethodCall& call) {
    UiManager* self = ManagerOf(call);
    call.PushString(self ? self->GetLanguage() : "");
    return 1;
}

// --- Global sounds ------------------------------------------------------------------------------

int CreateGlobalSound(IScriptMethodCall& call) {
    UiManager* self = ManagerOf(call);
    const char* name = call.GetString(1);
    // Pushes the sound object for the script to work with, or null when there is no manager or the
    // sound could not be made.
    call.PushObject(self ? self->CreateGlobalSound(name) : nullptr);
    return 1;
}

int GetGlobalSound(IScriptMethodCall& call) {
    UiManager* self = ManagerOf(call);
    const char* name = call.GetString(1);
    call.PushObject(self ? self->GetGlobalSound(name) : nullptr);
    return 1;
}

int PlayGlobalSound(IScriptMethodCall& call) {
    UiManager* self = ManagerOf(call);
    const char* name = call.GetString(1);
    const bool looped = call.GetBool(2);
    const bool restart = call.GetBool(3);
    // The play call reports nothing back. A script that has to know whether the sound exists can
    // ask GetGlobalSound first.
    if (self) self->PlayGlobalSound(name, looped, restart);
    return 0;
}

int StopGlobalSound(IScriptMethodCall& call) {
    UiManager* self = ManagerOf(call);
    const char* name = call.GetString(1);
    if (self) self->StopGlobalSound(name);
    return 0;
}

int StopAllGlobalSounds(IScriptMethodCall& call) {
    if (UiManager* self = ManagerOf(call)) self->StopAllGlobalSounds();
    return 0;
}

// --- UI states -------------------------------------------------------------------------------------

void StoreState(IScriptMethodCall& call, int32_t id, const UiValue& value) {
    // The common end of the SetUiState methods, which differ just in the type they read and store.
    // Without a manager the value is dropped silently.
    if (UiManager* self = ManagerOf(call)) self->SetUiState(id, value);
}

// The common start of the GetUiState methods. Null means either that there is no manager or that
// it has no value for the id, and each getter puts its own default in place of it.
const UiValue* ReadState(IScriptMethodCall& call) {
    UiManager* self = ManagerOf(call);
    const int32_t id = call.GetInt(1);
    return self ? self->GetUiState(id) : nullptr;
}

int SetUiStateI(IScriptMethodCall& call) {
    const int32_t id = call.GetInt(1);
    const int32_t number = call.GetInt(2);
    UiValue value;
    value.SetInt(number);
    StoreState(call, id, value);
    return 0;
}

int SetUiStateU(IScriptMethodCall& call) {
    const int32_t id = call.GetInt(1);
    // Read as a signed number and cast, which keeps the bits: -1 is stored as 4294967295.
    const uint32_t number = uint32_t(call.GetInt(2));
    UiValue value;
    value.SetUInt(number);
    StoreState(call, id, value);
    return 0;
}

int SetUiStateF(IScriptMethodCall& call) {
    const int32_t id = call.GetInt(1);
    const float number = call.GetFloat(2);
    UiValue value;
    value.SetFloat(number);
    StoreState(call, id, value);
    return 0;
}

int SetUiStateB(IScriptMethodCall& call) {
    const int32_t id = call.GetInt(1);
    const bool flag = call.GetBool(2);
    UiValue value;
    // SetBool is given a number, so the flag is spelled out as 1 or 0.
    value.SetBool(flag ? 1 : 0);
    StoreState(call, id, value);
    return 0;
}

int SetUiStateS(IScriptMethodCall& call) {
    const int32_t id = call.GetInt(1);
    const char* text = call.GetString(2);
    UiValue value;
    value.SetString(text);
    StoreState(call, id, value);
    return 0;
}

int SetUiStateV(IScriptMethodCall& call) {
    const int32_t id = call.GetInt(1);
    const float* v = call.GetVec3(2);
    UiValue value;
    // The getter answers a pointer to the components, which are passed one by one in the order x,
    // y, z.
    value.SetVector3(v[0], v[1], v[2]);
    StoreState(call, id, value);
    return 0;
}

int SetUiStateQ(IScriptMethodCall& call) {
    const int32_t id = call.GetInt(1);
    const float* q = call.GetQuat(2);
    UiValue value;
    // All four components go in the order the getter delivers them. GetUiStateQ reads them back as
    // a four-part vector, so the order must not be changed on one side alone.
    value.SetQuat(q[0], q[1], q[2], q[3]);
    StoreState(call, id, value);
    return 0;
}

int GetUiStateI(IScriptMethodCall& call) {
    const UiValue* value = ReadState(call);
    // A missing state gives 0, which a script cannot tell from a stored 0. The unsigned, float and
    // boolean getters behave alike with their own zero values.
    call.PushInt(value ? value->ToInt() : 0);
    return 1;
}

int GetUiStateU(IScriptMethodCall& call) {
    const UiValue* value = ReadState(call);
    // The value is fetched as a signed number and cast back, so a ToInt of -1 reaches the script
    // as 4294967295.
    call.PushUInt(value ? uint32_t(value->ToInt()) : 0u);
    return 1;
}

int GetUiStateF(IScriptMethodCall& call) {
    const UiValue* value = ReadState(call);
    call.PushFloat(value ? value->ToFloat() : 0.0f);
    return 1;
}

int GetUiStateB(IScriptMethodCall& call) {
    const UiValue* value = ReadState(call);
    call.PushBool(value && value->ToBool());
    return 1;
}

int GetUiStateS(IScriptMethodCall& call) {
    const UiValue* value = ReadState(call);
    // Unlike the numeric getters, this one pushes null for a missing state, so a script can tell
    // it from a stored empty text.
    call.PushString(value ? value->ToString() : nullptr);
    return 1;
}

int GetUiStateV(IScriptMethodCall& call) {
    const UiValue* value = ReadState(call);
    call.PushVec3(value ? value->ToVector3() : Vec3(0.0f, 0.0f, 0.0f));
    return 1;
}

int GetUiStateQ(IScriptMethodCall& call) {
    const UiValue* value = ReadState(call);
    // The default is four zeros and not the identity rotation, so a script should not use it as a
    // rotation without a test.
    call.PushQuat(value ? value->ToVector4() : Quat(0.0f, 0.0f, 0.0f, 0.0f));
    return 1;
}

// --- Colour and bit helpers (0xAARRGGBB) -------------------------------------------------------------

uint32_t Byte(int32_t value) {
    // Keeps the low eight bits and does not clamp: 300 becomes 44, 256 becomes 0 and -1 becomes
    // 255. Scripts have to limit their values themselves.
    return uint32_t(value) & 0xffu;
}

// Reads the colour (argument 1) and the component (argument 2), then puts
// the component's low byte into the colour at `shift`.
int SetComponent(IScriptMethodCall& call, uint32_t shift) {
    (void)ManagerOf(call);
    const uint32_t color = uint32_t(call.GetInt(1));
    const uint32_t part = Byte(call.GetInt(2));
    // The mask clears the old byte before the new one is put in, as a plain OR would mix the two.
    // Setting green (shift 8) of 0x80102030 to 255 clears it to 0x80100030 and gives 0x8010ff30.
    // The unsigned constant keeps the shift by 24 well defined.
    call.PushUInt((color & ~(0xffu << shift)) | (part << shift));
    return 1;
}

int GetComponent(IScriptMethodCall& call, uint32_t shift) {
    (void)ManagerOf(call);
    const uint32_t color = uint32_t(call.GetInt(1));
    // The shift brings the wanted byte to the bottom and the mask drops those above it: for red of
    // 0x80102030, a shift by 16 gives 0x8010 and the mask leaves 0x10, which is 16.
    call.PushUInt((color >> shift) & 0xffu);
    return 1;
}

int MakeArgb(IScriptMethodCall& call) {
    (void)ManagerOf(call);
    const uint32_t a = Byte(call.GetInt(1));
    const uint32_t r = Byte(call.GetInt(2));
    const uint32_t g = Byte(call.GetInt(3));
    const uint32_t b = Byte(call.GetInt(4));
    // Each part was cut to a byte first, so none can spill into its neighbour. The arguments 255,
    // 16, 32, 48 give 0xff102030.
    call.PushUInt(a << 24 | r << 16 | g << 8 | b);
    return 1;
}

int GetAlpha(IScriptMethodCall& call) {
    // The shifts 24, 16, 8 and 0 in these getters must match those of the setters below and of
    // MakeArgb, or a component would be written to one place and read from another.
    return GetComponent(call, 24);
}
int GetRed(IScriptMethodCall& call) {
    return GetComponent(call, 16);
}
int GetGreen(IScriptMethodCall& call) {
    return GetComponent(call, 8);
}
int GetBlue(IScriptMethodCall& call) {
    return GetComponent(call, 0);
}
int SetAlpha(IScriptMethodCall& call) {
    // The changed colour is the result; the script's own variable stays as it was until the result
    // is assigned to it.
    return SetComponent(call, 24);
}
int SetRed(IScriptMethodCall& call) {
    return SetComponent(call, 16);
}
int SetGreen(IScriptMethodCall& call) {
    return SetComponent(call, 8);
}
int SetBlue(IScriptMethodCall& call) {
    return SetComponent(call, 0);
}

int HasBitFlag(IScriptMethodCall& call) {
    (void)ManagerOf(call);
    const int32_t value = call.GetInt(1);
    const int32_t flag = call.GetInt(2);
    // True as soon as one bit is shared, not when all are: 4 tested against 6 gives true although
    // bit 1 is missing. A flag of 0 gives false for each value.
    call.PushBool((value & flag) != 0);
    return 1;
}

int SetBitFlag(IScriptMethodCall& call) {
    (void)ManagerOf(call);
    const int32_t value = call.GetInt(1);
    const int32_t flag = call.GetInt(2);
    // Setting a bit that is already set changes nothing: 1 with flag 4 gives 5, and 5 with flag 4
    // gives 5 again.
    call.PushInt(value | flag);
    return 1;
}

int ResetBitFlag(IScriptMethodCall& call) {
    (void)ManagerOf(call);
    const int32_t value = call.GetInt(1);
    const int32_t flag = call.GetInt(2);
    // The inverted flag keeps all the other bits, so 5 without flag 4 gives 1. Subtracting instead
    // would spoil a value in which the flag was not set.
    call.PushInt(value & ~flag);
    return 1;
}

} // namespace
} // namespace uimanagerscript

// Ties the name a script calls to the function that serves it; a function above that has no row
// here is not offered through this table. The names are plain strings, so renaming a function does
// not rename it for the scripts, while changing a string breaks the scripts that use it. The pair
// of nulls marks the end, so new rows belong above it.
const ScriptExportEntry kUiManagerScriptExports[] = {
    {"CreateUiObj", &uimanagerscript::CreateUiObj},
    {"RemoveUiObj", &uimanagerscript::RemoveUiObj},
    {"GetUiObjByHandle", &uimanagerscript::GetUiObjByHandle},
    {"ShowWindow", &uimanagerscript::ShowWindow},
    {"HideWindow", &uimanagerscript::HideWindow},
    {"IsWindowOnScreen", &uimanagerscript::IsWindowOnScreen},
    {"SendUiEvent", &uimanagerscript::SendUiEvent},
    {"SubscribeUiObjOnEvent", &uimanagerscript::SubscribeUiObjOnEvent},
    {"UnsubscribeUiObjFromEvent", &uimanagerscript::UnsubscribeUiObjFromEvent},
    {"UnsubscribeUiObjFromAllEvents", &uimanagerscript::UnsubscribeUiObjFromAllEvents},
    {"LoadResourceList", &uimanagerscript::LoadResourceList},
    {"LoadResourcesByGroup", &uimanagerscript::LoadResourcesByGroup},
    {"UnloadResourcesByGroup", &uimanagerscript::UnloadResourcesByGroup},
    {"SetKeyboardFocus", &uimanagerscript::SetKeyboardFocus},
    {"GetKeyboardFocus", &uimanagerscript::GetKeyboardFocus},
    {"CaptureMouse", &uimanagerscript::CaptureMouse},
    {"GetMouseCapture", &uimanagerscript::GetMouseCapture},
    {"FindWindowUnderMouse", &uimanagerscript::FindWindowUnderMouse},
    {"GetDefaultCursorName", &uimanagerscript::GetDefaultCursorName},
    {"SetDefaultCursor", &uimanagerscript::SetDefaultCursor},
    {"GetCurrentCursorName", &uimanagerscript::GetCurrentCursorName},
    {"EnableCursor", &uimanagerscript::EnableCursor},
    {"IsCursorEnabled", &uimanagerscript::IsCursorEnabled},
    {"EnableDXCursor", &uimanagerscript::EnableDXCursor},
    {"IsDXCursorEnabled", &uimanagerscript::IsDXCursorEnabled},
    {"MessageBox", &uimanagerscript::MessageBox},
    {"MakeArgb", &uimanagerscript::MakeArgb},
    {"GetAlpha", &uimanagerscript::GetAlpha},
    {"GetRed", &uimanagerscript::GetRed},
    {"GetGreen", &uimanagerscript::GetGreen},
    {"GetBlue", &uimanagerscript::GetBlue},
    {"SetAlpha", &uimanagerscript::SetAlpha},
    {"SetRed", &uimanagerscript::SetRed},
    {"SetGreen", &uimanagerscript::SetGreen},
    {"SetBlue", &uimanagerscript::SetBlue},
    {"HasBitFlag", &uimanagerscript::HasBitFlag},
    {"SetBitFlag", &uimanagerscript::SetBitFlag},
    {"ResetBitFlag", &uimanagerscript::ResetBitFlag},
    {"GetMouseX", &uimanagerscript::GetMouseX},
    {"GetMouseY", &uimanagerscript::GetMouseY},
    {"ReloadResources", &uimanagerscript::ReloadResources},
    {"SaveUiStates", &uimanagerscript::SaveUiStates},
    {"RestoreUiStates", &uimanagerscript::RestoreUiStates},
    {"SetUiStateI", &uimanagerscript::SetUiStateI},
    {"SetUiStateU", &uimanagerscript::SetUiStateU},
    {"SetUiStateF", &uimanagerscript::SetUiStateF},
    {"SetUiStateB", &uimanagerscript::SetUiStateB},
    {"SetUiStateS", &uimanagerscript::SetUiStateS},
    {"SetUiStateV", &uimanagerscript::SetUiStateV},
    {"SetUiStateQ", &uimanagerscript::SetUiStateQ},
    {"GetUiStateI", &uimanagerscript::GetUiStateI},
    {"GetUiStateU", &uimanagerscript::GetUiStateU},
    {"GetUiStateF", &uimanagerscript::GetUiStateF},
    {"GetUiStateB", &uimanagerscript::GetUiStateB},
    {"GetUiStateS", &uimanagerscript::GetUiStateS},
    {"GetUiStateV", &uimanagerscript::GetUiStateV},
    {"GetUiStateQ", &uimanagerscript::GetUiStateQ},
    {"BeginCallbackInfoRegistration", &uimanagerscript::BeginCallbackInfoRegistration},
    {"EndCallbackInfoRegistration", &uimanagerscript::EndCallbackInfoRegistration},
    {"RegisterCallbackInfoForEvent", &uimanagerscript::RegisterCallbackInfoForEvent},
    {"GetResourceHandleByName", &uimanagerscript::GetResourceHandleByName},
    {"ReferenceResourceHandle", &uimanagerscript::ReferenceResourceHandle},
    {"ReleaseResourceHandle", &uimanagerscript::ReleaseResourceHandle},
    {"IsResourceHandleValid", &uimanagerscript::IsResourceHandleValid},
    {"GetResourceByHandle", &uimanagerscript::GetResourceByHandle},
    {"GetWndFrameByHandle", &uimanagerscript::GetWndFrameByHandle},
    {"GetCursorByHandle", &uimanagerscript::GetCursorByHandle},
    {"GetStringByName", &uimanagerscript::GetStringByName},
    {"GetPrototypeByName", &uimanagerscript::GetPrototypeByName},
    {"GetColorByName", &uimanagerscript::GetColorByName},
    {"UpdateInternal", &uimanagerscript::UpdateInternal},
    {"SubscribeOnEngineEvent", &uimanagerscript::SubscribeOnEngineEvent},
    {"HideAllWindows", &uimanagerscript::HideAllWindows},
    {"IsInShutdown", &uimanagerscript::IsInShutdown},
    {"Purge", &uimanagerscript::Purge},
    {"CreateGlobalSound", &uimanagerscript::CreateGlobalSound},
    {"GetGlobalSound", &uimanagerscript::GetGlobalSound},
    {"PlayGlobalSound", &uimanagerscript::PlayGlobalSound},
    {"StopGlobalSound", &uimanagerscript::StopGlobalSound},
    {"StopAllGlobalSounds", &uimanagerscript::StopAllGlobalSounds},
    {"LoadTexture", &uimanagerscript::LoadTexture},
    {"UnloadTexture", &uimanagerscript::UnloadTexture},
    {"IsUiHandleDynamic", &uimanagerscript::IsUiHandleDynamic},
    {"SetLanguage", &uimanagerscript::SetLanguage},
    {"GetLanguage", &uimanagerscript::GetLanguage},
    {"LoadEffect", &uimanagerscript::LoadEffect},
    {nullptr, nullptr},
};

} // namespace kyv
