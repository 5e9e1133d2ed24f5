// The UI manager (see UiManager.h).
#include "ui/UiManager.h"

#include <algorithm>
#include <cmath>

#include "core/Cvar.h"
#include "core/ImpulseManager.h"
#include "core/ImpulseSystem.h"
#include "core/Log.h"
#include "core/NamedObjectRegistry.h"
#include "core/StringUtils.h"
#include "script/ScriptServer.h"
#include "text/Locale.h"
#include "ui/UiHelpers.h"
#include "ui/UiResource.h"
#include "ui/UiResourceManager.h"
#include "ui/res/UiResourceKinds.h"
#include "ui/draw/UiDrawer.h"
#include "ui/script/UiManagerScript.h"
#include "ui/script/UiNatives.h"
#include "ui/widgets/ComboBoxWnd.h"
#include "ui/wnd/Wnd.h"

namespace kyv {

namespace {

// ui_enableStatus and ui_joy are the engine core's (core/Cvar.h).
Cvar g_pathToUiBase(CVAR_STRING, "ui_pathToUiBase", "UI\\Scripts\\UiBase.lua", "The UI base script",
                    CVAR_SAVED);
Cvar g_pathToUiResources(CVAR_STRING, "ui_pathToUiResources", "UI\\UiResources.txt", "The main UI resource list",
                         CVAR_SAVED);
Cvar g_pathToSysUiResources(CVAR_STRING, "ui_pathToSysUiResources", "UI\\SysUiResources.txt",
                            "The system UI resource list, loaded first", CVAR_SAVED);
// ui_dblClickTimeOut and the tool-tip cvars belong to the input dispatch
// (input/UiInput.cpp).

constexpr int32_t kUiControlMode = 2;

// Kernel events the manager listens to.
constexpr int32_t kEvDeviceReset = 103;
constexpr int32_t kEvKeyDown = 105;
constexpr int32_t kEvKeyUp = 106;
constexpr int32_t kEvMouseDown = 107;
constexpr int32_t kEvMouseUp = 108;
constexpr int32_t kEvMouseMove = 109;
constexpr int32_t kEvMouseWheel = 110;
constexpr int32_t kEvPadDown = 112;
constexpr int32_t kEvPadUp = 113;
constexpr int32_t kEvReservedInput2 = 114;
constexpr int32_t kEvReservedInput1 = 115;
constexpr int32_t kEvMsgBoxClosed = 116;
// This id lies above kFirstGameEvent, so HandleKernelEvent both sets the language and passes the
// event on to the UI scripts, 49 places after their start id.
constexpr int32_t kEvLanguageChanged = 50049;
// Kernel ids from here up are passed on as UI events, counted from the script's own start id.
constexpr int32_t kFirstGameEvent = 50000;

// The levels build on each other. 0 stops event delivery and updates, 1 delivers events, 2 adds
// the tool tip, the new-frame event and the script's Update, and 3 adds input and drawing. Tests
// against this value use both equality and order, so a new level needs each of them checked.
int32_t Status() { return g_cvarUiEnableStatus.GetInt(); }

} // namespace

// The published manager, set by CreateUiManager and not by the constructor. A manager built on its
// own therefore stays unpublished.
UiManager* UiManager::s_instance = nullptr;

KYV_IMPLEMENT_CLASS(UiManager, kyvUnk, kUiManagerScriptExports)

UiManager::UiManager() { SetClass(&s_classInfo); }

// Shutdown returns at once when Init has not run or the manager is already shut down. The check of
// s_instance lets an unpublished manager die without taking the published one away.
UiManager::~UiManager() {
    Shutdown();
    if (s_instance == this) s_instance = nullptr;
}

// Replaces the current manager. The new one is published before Init, because scripts and objects
// started there may ask for it. False means that some step of Init failed; the manager stays
// published all the same. The two -1 arguments let the base script decide the table sizes.
bool UiManager::CreateUiManager() {
    RegisterUiClasses();
    DestroyUiManager();
    UiManager* manager = new UiManager();
    if (!manager) return false;
    s_instance = manager;
    return manager->Init(-1, -1, nullptr, nullptr);
}

void UiManager::DestroyUiManager() {
    // Published until its destructor has shut it down: the objects released
    // then still find their script callbacks through it.
    delete s_instance;
    s_instance = nullptr;
}

// --- Init and Shutdown ------------------------------------------------------------------

bool UiManager::Init(int32_t numObjIds, int32_t numEvents, UiObjFactory* factory, UiResourceManager* resources) {
    // A second call changes nothing and ignores its arguments; new sizes need a Shutdown first.
    if (m_initialized) return true;
    bool ok = true;

    m_aspect = DisplayAspectRatio();
    // Before the named objects: scripts find the drawer under "UiDrawer".
    m_drawer = new UiDrawer();
    RegisterNamedObjects();

    // The base script defines the table UI: its keys size the tables below.
    ScriptServer& server = GetScriptServer();
    // Without a running script server m_uiTable stays invalid. The sizes below then take their
    // defaults and the script hooks are skipped. A base script that fails to run is logged but
    // does not make Init return false.
    if (server.IsStarted()) {
        if (!server.ExecuteFile(g_pathToUiBase.GetString()))
            KYV_LOG_ERROR("UI manager: can't run the UI base script %s", g_pathToUiBase.GetString());
        ScriptDict globals = server.GetGlobals();
        if (!globals.GetTable("UI", m_uiTable)) m_uiTable.Release();
    }
    RegisterUiNatives(server);

    // Just -1 asks the script; any other number is taken as given. Either way the result is raised
    // to at least kUiMinEventCount, so a NUM_EVENTS of 10 becomes 32 and 200 stays 200. The
    // built-in event ids thereby have a subscriber list.
    if (numEvents == -1 && (!m_uiTable.IsValid() || !m_uiTable.GetInt("NUM_EVENTS", numEvents)))
        numEvents = kUiMinEventCount;
    numEvents = std::max(numEvents, kUiMinEventCount);
    m_eventSystem = new UiEventSystem(this);
    // Here and below the step stands left of "&& ok", so it runs even after an earlier failure.
    // Swapping the operands would skip all later steps once one has failed.
    ok = m_eventSystem->Init(numEvents) && ok;

    if (numObjIds == -1 && (!m_uiTable.IsValid() || !m_uiTable.GetInt("NUM_OBJ_IDS", numObjIds))) numObjIds = 2;
    // Handles below this count are reserved for fixed use, see IsUiHandleDynamic. At least two are
    // kept whatever the caller or the script asks for.
    m_objTable = new UiObjTable(std::max(numObjIds, 2), factory);

    // A resource manager passed in becomes this object's property: Shutdown deletes it just like
    // one made here.
    m_resources = resources ? resources : new UiResourceManager();
    m_resources->Init();
    // Set before any list is loaded, so that a resource unloaded at any later time can take its
    // window along.
    m_resources->SetUnloadHook(&UiManager::OnResourceUnload, this);
    ok = LoadResourceList(g_pathToSysUiResources.GetString()) && ok;
    ok = LoadResourceList(g_pathToUiResources.GetString()) && ok;
    // Groups are loaded after both lists, which name the resources.
    ok = LoadResourcesByGroup("BASE") && ok;

    // After the BASE group: the material is the render system's, which is up
    // by now; a missing one leaves the UI drawing nothing (logged).
    if (m_drawer) m_drawer->Init();
    SubscribeOnUiEvents();
    RegisterScriptCallbacks();
    // Needs the object table made above. It comes before the APP_START group and the script's Init
    // hook, so windows shown from there find a root to be attached to.
    ok = CreateRootWindow() && ok;
    ok = SetLanguage(KyvLocale::GetLanguage()) && ok;
    ok = LoadResourcesByGroup("APP_START") && ok;
    // Runs after the built-in callbacks are registered and before the script's Init hook.
    CallHook("RegisterUserScriptCallbackInfo");
    ok = m_uiStates.Read(m_uiTable) && ok;
    SubscribeOnEngineEvents();
    SetDefaultCursor("default");
    CallHook("Init");
    // Set last and regardless of ok. Until then kernel events and updates are ignored, although
    // the engine subscription already stands. After a partly failed Init the flag still lets
    // Shutdown free what was made.
    m_initialized = true;
    return ok;
}

void UiManager::Shutdown() {
    if (!m_initialized) return;
    m_inShutdown = true;
    // The script goes first, while windows, resources and events all still work.
    CallHook("Shutdown");
    // Effects hold resource references: they go while the resources are here.
    DestroyScriptMadeUiObjects();
    StopAllGlobalSounds();
    for (auto& [name, sound] : m_globalSounds) delete sound;
    m_globalSounds.clear();
    // The remembered handles are dropped before the objects are released, so the hide handling
    // that follows has no focus, capture, hover or combo window left to match.
    m_focusWnd = m_captureWnd = m_hoverWnd = m_openComboWnd = kUiNoHandle;
    m_openedWnds.clear();
    m_pendingMsgBoxes.clear();
    m_tooltipOwner = kUiNoHandle;
    m_tooltipTimer = 0.0f;
    HideWindow(kUiTooltipHandle);
    m_tooltipShown = false;
    // Objects are released while the event system, the resources and the script callbacks still
    // exist, as their clean-up may use them.
    if (m_objTable) m_objTable->ReleaseAll();
    ResetClickTracker();
    for (PadRecord& pad : m_padState) pad = PadRecord{};
    UnsubscribeFromUiEvents();
    UnsubscribeFromEngineEvents();
    if (m_resources) {
        // Both cursor handles are given back before the resource manager is shut down and deleted
        // below.
        m_resources->ReleaseResourceHandle(m_defaultCursor);
        m_resources->ReleaseResourceHandle(m_currentCursor);
    }
    m_defaultCursor = m_currentCursor = m_deviceCursor = kUiNoResource;
    m_deviceCursorFrame = -1;
    // The drawer first: it holds textures of the resources.
    delete m_drawer;
    m_drawer = nullptr;
    if (m_resources) {
        // The unload hook stays set during this call, so unloading an object resource can still
        // remove its window. That path uses the event system and the object table, which is why
        // both are deleted further down.
        m_resources->Shutdown();
        m_resources->SetUnloadHook(nullptr, nullptr);
    }
    delete m_resources;
    m_resources = nullptr;
    delete m_eventSystem;
    m_eventSystem = nullptr;
    delete m_objTable;
    m_objTable = nullptr;
    m_uiStates.Clear();
    UnregisterNamedObjects();
    m_callbacks.Clear();
    m_uiTable.Release();
    // With the flag cleared, the same manager can go through Init again.
    m_initialized = false;
    m_inShutdown = false;
}

void UiManager::RegisterNamedObjects() {
    NamedObjectRegistry::Register("UiManager", this);
    if (m_drawer) NamedObjectRegistry::Register("UiDrawer", static_cast<kyvUnk*>(m_drawer));
}

void UiManager::UnregisterNamedObjects() {
    NamedObjectRegistry::Erase(NamedObjectRegistry::Find("UiManager"));
    NamedObjectRegistry::Erase(NamedObjectRegistry::Find("UiDrawer"));
}

void UiManager::RegisterScriptCallbacks() { m_callbacks.RegisterBuiltIns(); }

bool UiManager::RegisterCallbackInfoForEvent(int32_t eventId, const char* name) {
    return m_callbacks.RegisterForEvent(eventId, name, GetNumEvents());
}

// --- Script hooks -----------------------------------------------------------------------------

bool UiManager::CallHook(const char* name) {
    // A missing hook is normal and gives false without a log entry. The result thus does not tell
    // a missing hook from a failed call.
    if (!m_uiTable.IsValid() || m_uiTable.GetValueType(name) != ScriptValueType::Function) return false;
    // A handle of its own: a hook may run while another hook's call is open.
    ScriptDict call(m_uiTable);
    return call.BeginMethodCall(name) && call.EndCall();
}

bool UiManager::CallHook(const char* name, float a, float b) {
    if (!m_uiTable.IsValid() || m_uiTable.GetValueType(name) != ScriptValueType::Function) return false;
    ScriptDict call(m_uiTable);
    if (!call.BeginMethodCall(name)) return false;
    // The arguments reach the script in the order they are pushed, so Update receives dt first and
    // then time. They must be pushed between BeginMethodCall and EndCall.
    call.PushArgFloat(a);
    call.PushArgFloat(b);
    return call.EndCall();
}

// --- The frame ------------------------------------------------------------------------------

void UiManager::DispatchQueuedEvents() {
    // At status 0 the queues neither swap nor deliver, so queued events wait until the status
    // rises. Otherwise an event queued for the next frame becomes part of the current queue here,
    // and UpdateInternal delivers it.
    if (Status() == 0 || !m_eventSystem) return;
    m_eventSystem->BeginFrame();
}

void UiManager::Update(float dt, float time) {
    // A step of more than one second counts as none: 1.5 becomes 0 while 1.0 stays. After a long
    // stall the click and tool-tip timers therefore do not jump. The time value is passed on
    // unchanged.
    if (dt > 1.0f) dt = 0.0f;
    UpdateInternal(dt, time);
    // The script's Update follows the internal one and so sees the state after this frame's events
    // were delivered.
    if (Status() > 1) CallHook("Update", dt, time);
}

void UiManager::UpdateInternal(float dt, float time) {
    const int32_t status = Status();
    if (status == 0 || !m_initialized) return;
    m_objTable->Purge();
    // Pads and hover are handled before the queue is delivered, so an event they send for this
    // frame still goes out in the same pass.
    if (status == 3) {
        PollPads();
        UpdateHover();
        AdvanceClickTimer(dt);
    }
    if (status >= 2) AdvanceTooltip(dt);
    m_eventSystem->DeliverQueued();
    if (status >= 2 && GetNumEvents() > kUiEvNewFrame) {
        UiValue frameTime;
        UiValue secondTime;
        frameTime.SetFloat(dt);
        secondTime.SetFloat(time);
        // Sent past the queue once the queued events are through, so new-frame handlers run after
        // them. No target is named, which makes it a broadcast to the subscribers.
        m_eventSystem->SendDirect(kUiEvNewFrame, kUiNoHandle, kUiNoHandle, frameTime, secondTime);
    }
}

void UiManager::UpdateUiWhileLoading(float dt) {
    // While loading, the regular start of a frame may not have come. The queue is opened here when
    // it is still closed, and a frame already begun is not begun twice.
    if (m_eventSystem && !m_eventSystem->IsCurrentQueueOpen()) DispatchQueuedEvents();
    // Calls the internal update directly, so the script's Update hook does not run, dt is not
    // capped and the new-frame event carries time 0.
    UpdateInternal(dt, 0.0f);
}

void UiManager::Draw(float dt) {
    if (Status() != 3 || !m_drawer) return;
    UpdateCursor(dt);
    m_drawer->BeginUiDrawing();
    // UI drawing runs under alpha blending; what draws otherwise pushes its
    // own mode through the drawer.
    m_drawer->PushBlend(UiDrawer::kBlendAlpha);
    // The root window draws its tree into its own rectangle, which is also
    // the clip of everything on screen.
    if (Wnd* root = GetRootWnd()) {
        const UiRect rect = root->GetRect();
        root->Draw(WndDrawContext{rect, rect});
    }
    // Drawn after the window tree so that the cursor lies on top of it.
    DrawCursor();
    // EndUiDrawing submits the last quads before the blend state goes.
    m_drawer->EndUiDrawing();
    m_drawer->PopBlend();
}

bool UiManager::NeedInput() const {
    if (Status() != 3) return false;
    // Without a script table, input is wanted as soon as the root has a child. With a table the
    // script decides, and a table that has no NeedInput function means no input.
    if (!m_uiTable.IsValid()) {
        const Wnd* root = GetRootWnd();
        return root && root->GetFirstChild();
    }
    if (m_uiTable.GetValueType("NeedInput") != ScriptValueType::Function) return false;
    ScriptDict call(m_uiTable);
    if (!call.BeginMethodCall("NeedInput")) return false;
    bool need = true;
    // A hook that gives no boolean leaves the answer true.
    if (!call.EndCallBool(need)) return true;
    return need;
}

// --- Resources ---------------------------------------------------------------------------------

bool UiManager::LoadResourceList(const char* fileName) {
    if (StrIsEmpty(fileName)) {
        KYV_LOG_ERROR("UiManager::LoadResourceList(): empty file name");
        return false;
    }
    if (!m_resources || !m_resources->LoadResourceList(fileName)) {
        KYV_LOG_ERROR("UiManager::LoadResourceList(): errors while loading resource list from file \"%s\"", fileName);
        return false;
    }
    return true;
}

bool UiManager::LoadResourcesByGroup(const char* name) {
    if (StrIsEmpty(name) || !m_resources) return false;
    return m_resources->LoadResourcesByGroup(name);
}

void UiManager::UnloadResourcesByGroup(const char* name) {
    if (StrIsEmpty(name) || !m_resources) return;
    m_resources->Unload(name);
    // Unloading can release windows through OnResourceUnload, so the table is purged at once and
    // not just at the next update.
    if (m_objTable) m_objTable->Purge();
}

// --- Objects --------------------------------------------------------------------------------------

int32_t UiManager::CreateUiObj(const char* className, int32_t handle, bool callInit) {
    if (!m_objTable) return kUiNoHandle;
    // The handle made is used from here on, not the one asked for, which may be kUiNoHandle.
    const int32_t made = m_objTable->CreateObj(handle, className);
    if (made == kUiNoHandle) return kUiNoHandle;
    if (callInit)
        if (UiObj* object = m_objTable->Resolve(made)) object->Init();
    return made;
}

void UiManager::RemoveUiObj(int32_t handle) {
    if (handle == kUiNoHandle || !m_objTable) return;
    // Hiding and unsubscribing come before the release because both still need the handle to work.
    // The object is looked up again afterwards, as handlers run by the hiding may have changed the
    // table.
    OnRemoveUiObj(handle);
    m_objTable->Release(m_objTable->Resolve(handle));
}

void UiManager::OnRemoveUiObj(int32_t handle) {
    // Hidden while still subscribed, so that an event sent by the hiding can still reach the
    // window itself.
    if (GetWnd(handle)) HideWindow(handle);
    UnsubscribeUiObjFromAllEvents(handle);
}

int32_t UiManager::CreateUiObjFromDef(const char* name) {
    ScriptDict table;
    ScriptDict def;
    if (!m_objTable || !GetScriptTableByPath(name, table) || !table.GetTable("def", def)) return kUiNoHandle;
    int32_t handle = kUiNoHandle;
    // A missing uiHandle is allowed and leaves the choice to the object table. One that is present
    // but cannot be read as an integer makes the whole call fail, so no object appears under an
    // unexpected handle.
    if (def.GetValueType("uiHandle") != ScriptValueType::Nil && !def.GetInt("uiHandle", handle)) return kUiNoHandle;
    const char* text = nullptr;
    if (!def.GetString("className", text)) return kUiNoHandle;
    const UiObj::Name className(text);
    const int32_t made = CreateUiObj(className.c_str(), handle, true);
    // Looked up again because Init has run in between. If the object did not survive it, the
    // caller gets kUiNoHandle and not a stale handle.
    UiObj* object = GetUiObjByHandle(made);
    if (!object) return kUiNoHandle;
    // Loaded with the name the table was found by, so the window binds it.
    if (IUiLoadable* loadable = QueryUiInterface<IUiLoadable>(object)) loadable->LoadFromDef(table, name, 0);
    return made;
}

int32_t UiManager::GetPrototypeByName(const char* name) const {
    if (!m_resources) return kUiNoHandle;
    // Asked with false and not followed by a release, unlike the look-ups in UiHelpers.cpp that
    // pass true. The pair must stay matched if either is changed.
    const int32_t resource = m_resources->GetResourceHandleByName(int32_t(kUiResPrototype), name, false);
    const auto* prototype = static_cast<const UiResourceObj*>(m_resources->GetResource(resource));
    return prototype ? prototype->GetObjHandle() : kUiNoHandle;
}

void UiManager::OnResourceUnload(void* user, IUiResource* resource) {
    // The windows of OBJ and PROTOTYPE resources go with them, from this
    // manager's table whichever manager is published.
    const int32_t type = resource ? resource->GetResourceType() : IUiResource::kNoType;
    // This test is what makes the static_cast below valid: just these two resource types are
    // treated as UiResourceObj.
    if (type != int32_t(kUiResObj) && type != int32_t(kUiResPrototype)) return;
    auto* object = static_cast<UiResourceObj*>(resource);
    const int32_t handle = object->GetObjHandle();
    // The handle is cleared in the resource before the window is removed. Code run by the removal
    // then no longer finds the window through the resource, and a repeated unload has nothing left
    // to remove.
    object->SetObjHandle(kUiNoHandle);
    if (handle != kUiNoHandle) static_cast<UiManager*>(user)->RemoveUiObj(handle);
}

const char* UiManager::GetStringByHandle(int32_t handle) const {
    static constexpr const char* kBadHandle = "BAD_STRING_HANDLE";
    // The resource type is part of the handle, so a handle of another type is refused before the
    // look-up. A wrong or unloaded handle yields a visible marker text and not null, so callers
    // can print the result directly.
    if (!m_resources || UiResourceTypeIndex(handle) != UiResourceManager::TypeIndexFromFlag(kUiResString))
        return kBadHandle;
    const auto* string = KyvCast<UiResourceString>(m_resources->GetResource(handle));
    return string ? string->GetStr() : kBadHandle;
}

// --- Windows --------------------------------------------------------------------------------------

Wnd* UiManager::GetWnd(int32_t handle) const { return KyvCast<Wnd>(GetUiObjByHandle(handle)); }

bool UiManager::CreateRootWindow() {
    if (!m_objTable) return false;
    // Calling this again is harmless, an existing root is kept.
    if (GetRootWnd()) return true;
    if (m_objTable->CreateObj(kUiRootHandle, "Wnd") == kUiNoHandle) return false;
    Wnd* root = GetRootWnd();
    if (!root) return false;
    root->Init();
    root->SetName("Root");
    // Covers the whole virtual screen. Draw uses this rectangle as the clip too, so making it
    // smaller would cut off the windows outside it.
    root->SetRect(UiRect{0.0f, 0.0f, kUiScreenWidth, kUiScreenHeight});
    // Draws only its children, takes no focus itself and passes it on to its
    // first activatable child.
    root->SetStyle(Wnd::kStyleNoOwnLayers | Wnd::kStyleNotActivatable | Wnd::kStylePassFocus);
    Wnd::CreateWndScriptTable(root, "Root", nullptr);
    return true;
}

bool UiManager::ShowWindow(int32_t handle) {
    Wnd* root = GetRootWnd();
    Wnd* window = GetWnd(handle);
    if (!root || !window) return false;
    // Showing a window means making it a child of the root, and HideWindow undoes this by taking
    // it from its parent.
    return root->AddChild(window, false, true);
}

bool UiManager::HideWindow(int32_t handle) {
    Wnd* window = GetWnd(handle);
    if (!window) return false;
    // A window that is already off screen counts as hidden successfully. One on screen without a
    // parent, such as the root, cannot be hidden and gives false.
    if (!window->IsOnScreen()) return true;
    Wnd* parent = window->GetParent();
    return parent && parent->RemoveChild(window, false);
}

void UiManager::HideAllWindows() {
    if (Wnd* root = GetRootWnd()) root->RemoveAllChildren(false);
}

bool UiManager::IsWindowOnScreen(int32_t handle) const {
    const Wnd* window = GetWnd(handle);
    return window && window->IsOnScreen();
}

int32_t UiManager::IsUiHandleDynamic(int32_t handle) const {
    const int32_t reserved = m_objTable ? m_objTable->GetReservedCount() : 2;
    // With 40 reserved handles, 39 gives 0 and 40 gives 1. Before the table exists the smallest
    // reserved count, 2, is assumed.
    return handle >= reserved ? 1 : 0;
}

// --- Events ---------------------------------------------------------------------------------------

void UiManager::SendUiEvent(int32_t id, int32_t sender, int32_t target, int32_t mode, const UiValue& value1,
                            const UiValue& value2) {
    if (Status() == 0 || !m_eventSystem) return;
    // The preview sees the event first and ends its way here by returning true. It also gets
    // negative ids, which are dropped just after it; ids that are too large are dropped by the
    // event system.
    if (PreviewUiEvent(id, sender, target, mode, value1, value2)) return;
    if (id < 0) return;
    m_eventSystem->SendUiEvent(id, sender, target, mode, value1, value2);
}

bool UiManager::SubscribeUiObjOnEvent(int32_t handle, int32_t id) {
    return m_eventSystem && m_eventSystem->SubscribeUiObjOnEvent(handle, id);
}

void UiManager::UnsubscribeUiObjFromEvent(int32_t handle, int32_t id) {
    if (m_eventSystem) m_eventSystem->UnsubscribeUiObjFromEvent(handle, id);
}

void UiManager::UnsubscribeUiObjFromAllEvents(int32_t handle) {
    if (m_eventSystem) m_eventSystem->UnsubscribeUiObjFromAllEvents(handle);
}

int32_t UiManager::GetEventIdByName(const char* name) const { return StrEqual(name, "EV_NEW_FRAME") ? kUiEvNewFrame : -1; }

int32_t UiManager::GetDeliveryModeByName(const char* name) const {
    if (StrEqual(name, "DELIVER_THIS_FRAME")) return kUiDeliverThisFrame;
    if (StrEqual(name, "DELIVER_IMMEDIATE")) return kUiDeliverImmediate;
    // Any other name, a misspelt one included, means delivery in the next frame.
    return kUiDeliverNextFrame;
}

void UiManager::SubscribeOnUiEvents() {
    if (!m_eventSystem) return;
    // These ids match the cases of OnUiEvent, so a new case there needs its id here or it will not
    // be reached by a broadcast. The IsSubscribed check keeps a repeated call from entering the
    // manager twice.
    for (const int32_t id : {kUiEvWndShown, kUiEvWndHidden, kUiEvClick, kUiEvDoubleClick, kUiEvComboOpen,
                             kUiEvRestoreUiState})
        if (id < GetNumEvents() && !m_eventSystem->IsSubscribed(kUiManagerHandle, id))
            m_eventSystem->SubscribeUiObjOnEvent(kUiManagerHandle, id);
}

void UiManager::UnsubscribeFromUiEvents() { UnsubscribeUiObjFromAllEvents(kUiManagerHandle); }

void UiManager::OnUiEvent(const UiEvent& event) {
    const int32_t status = Status();
    if (status == 0) return;
    switch (event.id) {
    case kUiEvDoubleClick:
    case kUiEvClick:
        if (status == 3) DispatchClick(event.value1.ToInt(), event.value2.ToInt(), event.id == kUiEvDoubleClick);
        break;
    case kUiEvWndShown: OnWndShown(event.value1.ToInt()); break;
    case kUiEvWndHidden: OnWndHidden(event.value1.ToInt()); break;
    case kUiEvRestoreUiState: {
        // Taken first: a box that fails to open is not kept for the next time.
        const std::vector<PendingMsgBox> pending = std::move(m_pendingMsgBoxes);
        // A moved-from vector has no guaranteed content, hence the clear. The loop below walks the
        // local list, so the member may change while the boxes open.
        m_pendingMsgBoxes.clear();
        for (const PendingMsgBox& box : pending) MessageBox(box.caption.c_str(), box.text.c_str(), box.style);
        break;
    }
    case kUiEvComboOpen:
        if (event.value1.ToBool()) {
            // One combo list is open at a time.
            if (m_openComboWnd != event.sender) CloseComboBox(m_openComboWnd);
            // Set after the old box was closed. If the old box's close event arrives at once, it
            // clears the member before this line; if it arrives later, its sender no longer
            // matches and the new box stays recorded.
            m_openComboWnd = event.sender;
        } else if (m_openComboWnd == event.sender) {
            m_openComboWnd = kUiNoHandle;
        }
        break;
    default: break;
    }
}

void UiManager::CloseComboBox(int32_t handle) {
    auto* box = KyvCast<ComboBoxWnd>(GetUiObjByHandle(handle));
    if (box && box->IsAlive()) box->Close();
}

bool UiManager::IsSameOrInside(int32_t handle, int32_t container) const {
    // Tested before the comparison, so an unset handle does not count as inside an unset
    // container. Equal handles match even when the window can no longer be found.
    if (handle == kUiNoHandle) return false;
    if (handle == container) return true;
    const Wnd* inner = GetWnd(handle);
    const Wnd* outer = GetWnd(container);
    return inner && outer && inner->IsChildOf(outer);
}

// The focus goes to the root, which passes it on to its first activatable
// child; without one the root keeps it.
void UiManager::OnWndShown(int32_t) {
    if (!SetKeyboardFocus(kUiRootHandle)) ChangeKeyboardFocus(kUiRootHandle);
}

void UiManager::OnWndHidden(int32_t handle) {
    if (!SetKeyboardFocus(kUiRootHandle)) ChangeKeyboardFocus(kUiRootHandle);
    // Capture, hover, the click tracker and the open combo may refer to the hidden window or to
    // something inside it. Each is therefore tested against the whole subtree, so that no input
    // goes to a window that is off screen.
    if (IsSameOrInside(m_captureWnd, handle)) CaptureMouse(kUiNoHandle);
    if (IsSameOrInside(m_hoverWnd, handle)) UpdateHover();
    if (IsSameOrInside(m_clickWnd, handle)) ResetClickTracker();
    if (IsSameOrInside(m_openComboWnd, handle)) m_openComboWnd = kUiNoHandle;
    // The tip of a window that leaves goes with it (the state is reset
    // first: hiding the tip comes back here).
    const bool ownerHidden = IsSameOrInside(m_tooltipOwner, handle);
    // ownerHidden is worked out beforehand because the reset below clears the owner it depends on.
    if (handle == kUiTooltipHandle || IsSameOrInside(kUiTooltipHandle, handle) || ownerHidden) {
        m_tooltipOwner = kUiNoHandle;
        m_tooltipTimer = 0.0f;
        m_tooltipShown = false;
    }
    // This comes back with the tip's own handle. The owner is unset by then, so ownerHidden is
    // false in the inner call and the recursion ends there.
    if (ownerHidden) HideWindow(kUiTooltipHandle);
    const auto opened = std::find(m_openedWnds.begin(), m_openedWnds.end(), handle);
    if (opened != m_openedWnds.end()) {
        *opened = m_openedWnds.back();
        // The last entry has taken the removed one's place, so the order is not kept: removing 5
        // from 5, 8, 9 leaves 9, 8.
        m_openedWnds.pop_back();
    }
}

// --- UI states -------------------------------------------------------------------------------------

void UiManager::SetUiState(int32_t id, const UiValue& value) {
    // An id the script's state table did not define is ignored; no new state is made.
    if (UiStates::State* state = m_uiStates.Find(id)) state->value.Copy(value);
}

const UiValue* UiManager::GetUiState(int32_t id) {
    UiStates::State* state = m_uiStates.Find(id);
    // The pointer leads into m_uiStates. It must not be kept beyond Shutdown, which clears the
    // states.
    return state ? &state->value : nullptr;
}

// --- Kernel events ----------------------------------------------------------------------------------

void UiManager::SubscribeOnEngineEvents() {
    Kernel* kernel = GetKernel();
    if (!kernel) return;
    // One kernel module serves all subscriptions; -1 means none is registered yet. Whichever of
    // the two subscribing methods runs first adds it.
    if (m_engineModule < 0) m_engineModule = kernel->AddModule(&m_listener);
    if (m_engineModule < 0) return;
    for (const int32_t id : {kEvKeyDown, kEvKeyUp, kEvPadDown, kEvPadUp, kEvMouseDown, kEvMouseUp, kEvMouseMove,
                             kEvMouseWheel, kEvReservedInput2, kEvReservedInput1, kEvMsgBoxClosed, kEvDeviceReset,
                             kEvLanguageChanged})
        kernel->Subscribe(m_engineModule, id);
    // Here the script can ask for further kernel ids. Without a kernel or a module the method has
    // already returned and the hook is not called.
    CallHook("SubscribeOnEngineEvents");
}

void UiManager::SubscribeOnEngineEvent(int32_t id) {
    Kernel* kernel = GetKernel();
    if (!kernel) return;
    if (m_engineModule < 0) m_engineModule = kernel->AddModule(&m_listener);
    if (m_engineModule >= 0) kernel->Subscribe(m_engineModule, id);
}

void UiManager::UnsubscribeFromEngineEvents() {
    if (m_engineModule < 0) return;
    if (Kernel* kernel = GetKernel()) kernel->RemoveModule(m_engineModule);
    // Reset even without a kernel, so that a later subscription registers a new module.
    m_engineModule = -1;
}

bool UiManager::InUiInputMode() const {
    const ImpulseManager* bindings = ImpulseManager::Get();
    // Without an ImpulseManager the answer is false, and HandleKernelEvent then ignores keys, pads
    // and mouse input.
    return bindings && bindings->GetControlMode() == uint32_t(kUiControlMode);
}

void UiManager::HandleKernelEvent(const KernelEvent& event) {
    const int32_t status = Status();
    if (status == 0 || !m_initialized) return;
    const bool input = status == 3 && InUiInputMode();
    switch (event.id) {
    case kEvDeviceReset: OnResetDevice(); break;
    case kEvKeyDown:
        // ui_joy chooses the device: 0 takes the keyboard alone, 1 the pad alone, any other value
        // both. Mouse events do not depend on it.
        if (input && g_cvarUiJoy.GetInt() != 1) OnKeyboardKeyDown(int32_t(event.param1));
        break;
    case kEvKeyUp:
        if (input && g_cvarUiJoy.GetInt() != 1) OnKeyboardKeyUp(int32_t(event.param1));
        break;
    case kEvMouseDown:
    case kEvMouseUp:
        // Buttons other than 0, 1 and 2 are ignored.
        if (input && event.param1 >= 0 && event.param1 <= 2) OnMouseButton(int32_t(event.param1), event.id == kEvMouseDown);
        break;
    case kEvMouseMove: {
        // The event carries the coordinates as floats packed into its integer parameters, so they
        // are unpacked and not cast.
        const float x = EventParamToFloat(event.param1);
        const float y = EventParamToFloat(event.param2);
        const float dx = x - m_mouseX;
        const float dy = y - m_mouseY;
        // Stored even when the UI takes no input, so the first move after input returns gives a
        // small step and not the whole distance travelled meanwhile. The wheel case also relies on
        // this position.
        m_mouseX = x;
        m_mouseY = y;
        if (input && (std::fabs(dx) >= 0.001f || std::fabs(dy) >= 0.001f)) OnMouseMove(x, y, dx, dy);
        break;
    }
    case kEvMouseWheel:
        if (input) OnMouseWheel(int32_t(event.param1), m_mouseX, m_mouseY);
        break;
    case kEvPadDown:
        if (input && g_cvarUiJoy.GetInt() != 0) OnJoystickKeyDown(int32_t(event.param1));
        break;
    case kEvPadUp:
        if (input && g_cvarUiJoy.GetInt() != 0) OnJoystickKeyUp(int32_t(event.param1));
        break;
    case kEvReservedInput2:
        // Depends on the status alone and not on the control mode, unlike the key, pad and mouse
        // cases above.
        if (status == 3) ReservedInput2(event.param1, event.param2 != 0);
        break;
    case kEvReservedInput1:
        if (status == 3) ReservedInput1(event.param1, event.param2);
        break;
    case kEvMsgBoxClosed:
        if (GetNumEvents() > kUiEvMsgBoxRet && m_eventSystem) {
            UiValue result;
            UiValue box;
            result.SetUInt(uint32_t(event.param1));
            box.SetUInt(uint32_t(event.param2));
            // Broadcast with the result as the first value and the box as the second; receivers
            // compare the second to recognise their own box.
            m_eventSystem->SendDirect(kUiEvMsgBoxRet, kUiNoHandle, kUiNoHandle, result, box);
        }
        break;
    case kEvLanguageChanged: SetLanguage(KyvLocale::GetLanguage()); break;
    default: break;
    }
    // Runs after the switch, so an event handled there can be forwarded as well.
    if (event.id >= kFirstGameEvent && m_uiTable.IsValid() && m_eventSystem) {
        int32_t start = 0;
        if (m_uiTable.GetInt("EV_GAME_ENGINE_EVENT_START", start)) {
            // With a start of 100, kernel event 50007 becomes UI event 107 and the language
            // change, 50049, becomes 149. Ids at or above the event count are dropped by the event
            // system, so NUM_EVENTS must be large enough. Without the start value in the script
            // table nothing is forwarded.
            const int32_t id = start + event.id - kFirstGameEvent;
            if (id >= 0) {
                UiValue params;
                UiValue zero;
                params.SetPointI(int32_t(event.param1), int32_t(event.param2));
                zero.SetPointF(0.0f, 0.0f);
                // Goes straight to the event system, past the preview in SendUiEvent, and is
                // delivered before this method returns. Both kernel parameters travel as one
                // integer point.
                m_eventSystem->SendUiEvent(id, kUiNoHandle, kUiNoHandle, kUiDeliverImmediate, params, zero);
            }
        }
    }
}

} // namespace kyv
