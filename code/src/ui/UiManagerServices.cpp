// The UI manager's services beside the frame (see UiManager.h): typed
// resource look-ups, message boxes, the UI states around a rebuild of the
// windows, resource reloads, device resets, level data, the language and
// the global UI sounds.
#include <cmath>
#include <utility>

#include "core/Cvar.h"
#include "core/Log.h"
#include "core/StringUtils.h"
#include "script/ScriptDict.h"
#include "script/ScriptServer.h"
#include "text/Locale.h"
#include "ui/UiHelpers.h"
#include "ui/UiManager.h"
#include "ui/UiResource.h"
#include "ui/UiResourceManager.h"
#include "ui/UiSound.h"
#include "ui/draw/UiDrawer.h"
#include "ui/res/UiResourceKinds.h"
#include "ui/widgets/MsgBoxWnd.h"
#include "ui/wnd/Wnd.h"

namespace kyv {

// A namespace of its own: the UI library is built in unity batches.
namespace uiservices {
namespace {

// A reload that touches one of these types also removes the windows and makes them again; a mask
// of textures or sounds alone leaves them standing and is announced by events.
constexpr uint32_t kRebuildTypes = kUiResObj | kUiResScript | kUiResPrototype | kUiResEffect;
// What a new aspect ratio makes again: frames, windows and effects.
constexpr uint32_t kAspectTypes = kUiResFrame | kUiResObj | kUiResScript | kUiResPrototype | kUiResEffect;
// Every type but DYN_TEXTURE: what a language switch exchanges.
constexpr uint32_t kLanguageTypes = 0x5ff;
// Ratios closer than this count as equal: 1366x768 (1.77865) and 1920x1080 (1.77778) differ by
// about 0.0009 and need no rebuild, while 1.6 against 1.77778 does.
constexpr float kAspectTolerance = 0.001f;

// The resource of a valid handle when it has one of the type flags.
IUiResource* OfType(UiResourceManager* resources, int32_t handle, uint32_t typeFlags) {
    IUiResource* resource = resources ? resources->GetResource(handle) : nullptr;
    // The flag test is what makes the static_casts in the callers valid: a resource of another
    // type comes back as null.
    return resource && (uint32_t(resource->GetResourceType()) & typeFlags) != 0 ? resource : nullptr;
}

// The last part of a level path ("levels\\mainmenu\\" -> "mainmenu").
std::string LevelBaseName(const char* path) {
    // A null path becomes an empty name, as does a path made of separators alone.
    std::string name(path ? path : "");
    while (!name.empty() && (name.back() == '/' || name.back() == '\\')) name.pop_back();
    // Either separator ends a part, so "levels/day\\garage" is cut at the backslash and gives
    // "garage".
    const size_t slash = name.find_last_of("/\\");
    return slash == std::string::npos ? name : name.substr(slash + 1);
}

// Calls UI:<hook>(mask, old, new) when the table has it.
void CallReloadHook(const ScriptDict& uiTable, const char* hook, uint32_t typeMask, const char* oldGroup,
                    const char* newGroup) {
    // Hooks are optional, so the type is tested before the call. The result of EndCall is ignored:
    // a failing hook does not stop the reload.
    if (!uiTable.IsValid() || uiTable.GetValueType(hook) != ScriptValueType::Function) return;
    ScriptDict call(uiTable);
    if (!call.BeginMethodCall(hook)) return;
    call.PushArgInt(int32_t(typeMask));
    call.PushArgString(oldGroup ? oldGroup : "");
    call.PushArgString(newGroup ? newGroup : "");
    call.EndCall();
}

} // namespace
} // namespace uiservices

using namespace uiservices;

// --- Typed look-ups ------------------------------------------------------------------------------

const char* UiManager::GetStringByName(const char* name) const {
    // One buffer serves every miss, so the returned pointer holds its text only until the next
    // miss; copy it to keep it.
    static std::string s_missing;
    const char* safe = name ? name : "";
    if (m_resources && safe[0]) {
        const int32_t handle = m_resources->GetResourceHandleByName(int32_t(kUiResString), safe, false);
        if (const auto* text = static_cast<const UiResourceString*>(OfType(m_resources, handle, kUiResString)))
            return text->GetStr();
    }
    // A miss gives a marker that names the missing string: "ok" becomes "ok_MISSING", and a null
    // or empty name gives just "_MISSING".
    s_missing.assign(safe).append("_MISSING");
    return s_missing.c_str();
}

rend::Texture* UiManager::GetTextureByHandle(int32_t handle) const {
    // Both texture types are read through UiResourceTexture, so a dynamic texture resource has to
    // be one for this cast to hold.
    auto* texture = static_cast<UiResourceTexture*>(OfType(m_resources, handle, kUiResTexture | kUiResDynTexture));
    return texture ? texture->GetTexture() : nullptr;
}

WndFrame* UiManager::GetWndFrameByHandle(int32_t handle) const {
    auto* frame = static_cast<UiResourceWndFrame*>(OfType(m_resources, handle, kUiResFrame));
    return frame ? frame->GetFrame() : nullptr;
}

Cursor* UiManager::GetCursorByHandle(int32_t handle) const {
    auto* cursor = static_cast<UiResourceCursor*>(OfType(m_resources, handle, kUiResCursor));
    return cursor ? cursor->GetCursor() : nullptr;
}

uint32_t UiManager::GetColorByName(const char* name) const {
    if (!m_resources || StrIsEmpty(name)) return 0;
    const int32_t handle = m_resources->GetResourceHandleByName(int32_t(kUiResColor), name, false);
    const auto* color = static_cast<const UiResourceColor*>(OfType(m_resources, handle, kUiResColor));
    // A missing colour reads as 0, which a caller cannot tell from a resource whose colour is 0.
    return color ? color->GetColor() : 0u;
}

IUiResource* UiManager::GetResourceByHandle(int32_t handle) const {
    return m_resources ? m_resources->GetResource(handle) : nullptr;
}

bool UiManager::ReferenceResourceHandle(int32_t handle) {
    return m_resources && m_resources->IsResourceHandleValid(handle) && m_resources->ReferenceResourceHandle(handle);
}

// --- Message boxes and the built-in UI states -------------------------------------------------------

int32_t UiManager::MessageBox(const char* caption, const char* text, int32_t style) {
    // No box is made while the status cvar is 0 or the object table is absent, so callers must be
    // ready for kUiNoHandle.
    if (g_cvarUiEnableStatus.GetInt() == 0 || !m_objTable) return kUiNoHandle;
    std::string prototypeName = "MsgBox";
    const char* scriptName = nullptr;
    // The UI table can name another prototype, but a value that is not a string leaves "MsgBox" in
    // place.
    if (m_uiTable.IsValid() && m_uiTable.GetValueType("msgBoxProto") == ScriptValueType::String &&
        m_uiTable.GetString("msgBoxProto", scriptName) && scriptName)
        prototypeName = scriptName;
    // Looked up before anything is created, so a missing prototype leaves nothing to clean up.
    Wnd* prototype = GetWnd(GetPrototypeByName(prototypeName.c_str()));
    if (!prototype) return kUiNoHandle;

    const int32_t handle = m_objTable->CreateObj(kUiNoHandle, "MsgBoxWnd");
    UiObj* object = GetUiObjByHandle(handle);
    if (!object) return kUiNoHandle;
    object->Init();
    auto* box = KyvCast<MsgBoxWnd>(object);
    // The object already sits in the table here, so a failure has to remove it by its handle.
    if (!box || !box->InitFromPrototype(prototype)) {
        RemoveUiObj(handle);
        return kUiNoHandle;
    }
    // The name is built from the handle, so boxes open at the same time get different ones: handle
    // 37 gives "Obj_37".
    const std::string name = "Obj_" + std::to_string(handle);
    box->SetName(name.c_str());
    Wnd::CreateWndScriptTable(box, name.c_str(), nullptr);
    box->Setup(caption ? caption : "", text ? text : "", uint32_t(style));
    ShowWindow(handle);
    // Recorded so that SaveUiStates can find the box and keep its caption, text and style when the
    // windows are rebuilt.
    m_openedWnds.push_back(handle);
    return handle;
}

void UiManager::SaveUiStates() {
    // Taken first: removing a window takes it out of the opened ones.
    const std::vector<int32_t> opened = std::move(m_openedWnds);
    // A moved-from vector has no promised content, so it is emptied explicitly before new handles
    // can join it.
    m_openedWnds.clear();
    for (const int32_t handle : opened) {
        // An opened window that is gone or is no message box has nothing to save here, but its
        // handle still goes to RemoveUiObj below.
        const auto* box = KyvCast<MsgBoxWnd>(GetUiObjByHandle(handle));
        if (!box) continue;
        const char* caption = box->GetText(box->GetCaptionLayerIdx());
        const char* message = box->GetText(box->GetMsgLayerIdx());
        // The texts have to be read before the next loop removes the boxes they come from.
        m_pendingMsgBoxes.push_back(
            PendingMsgBox{caption ? caption : "", message ? message : "", int32_t(box->GetMsgBoxStyle())});
    }
    for (const int32_t handle : opened) RemoveUiObj(handle);
    // Event ids count from zero, so the id is sent only when the number of events exceeds it.
    if (m_eventSystem && GetNumEvents() > kUiEvSaveUiState)
        m_eventSystem->SendDirect(kUiEvSaveUiState, kUiManagerHandle, kUiNoHandle, UiValue(), UiValue());
}

void UiManager::RestoreUiStates() {
    if (m_eventSystem && GetNumEvents() > kUiEvRestoreUiState)
        m_eventSystem->SendDirect(kUiEvRestoreUiState, kUiManagerHandle, kUiNoHandle, UiValue(), UiValue());
}

// --- Reloads and device resets --------------------------------------------------------------------

bool UiManager::ReloadResources(uint32_t typeMask, const char* oldGroup, const char* newGroup) {
    const bool oldEmpty = StrIsEmpty(oldGroup);
    // Both groups must be empty (a plain reload) or both given and different (an exchange). ("",
    // "") passes; ("a", "") and ("a", "a") are refused before anything is touched.
    if (oldEmpty != StrIsEmpty(newGroup) || (!oldEmpty && StrEqual(oldGroup, newGroup))) return false;
    if (!m_resources) return false;
    // Copies: the names may live in a script string or a table the reload
    // replaces.
    const std::string oldName(oldEmpty ? "" : oldGroup);
    const std::string newName(oldEmpty ? "" : newGroup);

    std::string cursorName;
    // The cursor is kept by name, since its handles are released here and mean nothing after the
    // reload. The name sets it again at the end.
    if (typeMask & kUiResCursor) {
        cursorName = GetDefaultCursorName();
        m_resources->ReleaseResourceHandle(m_defaultCursor);
        m_resources->ReleaseResourceHandle(m_currentCursor);
        m_defaultCursor = m_currentCursor = m_deviceCursor = kUiNoResource;
        m_deviceCursorFrame = -1;
    }
    // This hook gets the mask as the caller gave it. For kUiResEffect alone it sees that one flag,
    // while OnAfterReloadResources also sees the object, script and prototype flags added below.
    CallReloadHook(m_uiTable, "OnBeforeReloadResources", typeMask, oldName.c_str(), newName.c_str());

    const bool rebuild = (typeMask & kRebuildTypes) != 0;
    if (rebuild) {
        // Even an effect reload widens to these three types, because the windows removed below
        // have to be made again from their descriptions.
        typeMask |= kUiResObj | kUiResScript | kUiResPrototype;
        // With a valid UI table the saving goes through its hook; the built-in version is called
        // directly only without one.
        if (m_uiTable.IsValid()) CallHook("SaveUiStates");
        else SaveUiStates();
        // Every window but the root goes; the reload makes the windows of
        // its descriptions again under the root that stays.
        m_inShutdown = true;
        std::vector<int32_t> windows;
        // Handles are gathered first and removed afterwards, so no removal can change the live
        // list during the walk.
        for (int32_t slot = m_objTable->GetFirstLiveSlot(); slot >= 0; slot = m_objTable->GetNextLiveSlot(slot)) {
            const Wnd* window = KyvCast<Wnd>(m_objTable->GetSlotObject(slot));
            if (window && window->GetHandle() != kUiRootHandle) windows.push_back(window->GetHandle());
        }
        for (const int32_t handle : windows) RemoveUiObj(handle);
        // A script may have asked for the reload from a window's handler,
        // whose window must outlive the call: then the removed windows are
        // freed by the next frame's purge.
        if (GetScriptServer().GetRunDepth() == 0) m_objTable->Purge();
        // The flag is up only while windows are being removed, and down again before the reload
        // makes new ones.
        m_inShutdown = false;
    } else if (m_eventSystem && GetNumEvents() > kUiEvBeforeReloadResource) {
        UiValue mask;
        mask.SetInt(int32_t(typeMask));
        // Without a rebuild the existing windows live on, so subscribers are told of the change,
        // with the type mask as the argument.
        m_eventSystem->SendDirect(kUiEvBeforeReloadResource, kUiManagerHandle, kUiNoHandle, mask, UiValue());
    }

    const bool textures = (typeMask & (kUiResTexture | kUiResDynTexture)) != 0;
    // No draw may hold a texture that the reload replaces.
    if (textures && m_drawer) m_drawer->ReleaseMaterial();
    // Sounds stop before their resources are exchanged. They get their cues back at the end but
    // are not started again.
    if (typeMask & kUiResSound) StopAllGlobalSounds();

    // The result is only kept for the return: after a failure the hook, the saved states, the
    // material and the cursor are still seen to.
    const bool ok = m_resources->ReloadResources(typeMask, oldName.c_str(), newName.c_str());

    CallReloadHook(m_uiTable, "OnAfterReloadResources", typeMask, oldName.c_str(), newName.c_str());
    if (rebuild) {
        if (m_uiTable.IsValid()) CallHook("RestoreUiStates");
        else RestoreUiStates();
    } else if (m_eventSystem) {
        UiValue mask;
        mask.SetInt(int32_t(typeMask));
        // Unlike the event before the reload, this one is queued for the next frame, when the
        // reload has finished.
        m_eventSystem->SendUiEvent(kUiEvAfterReloadResource, kUiManagerHandle, kUiNoHandle, kUiDeliverNextFrame, mask,
                                   UiValue());
    }

    if (textures && m_drawer) m_drawer->RecreateMaterial();
    // The name is empty when cursors were not in the mask or there was no default cursor name to
    // go back to.
    if (!cursorName.empty()) SetDefaultCursor(cursorName.c_str());
    if (typeMask & kUiResSound) {
        for (auto& [name, sound] : m_globalSounds) {
            // The cue is copied first, because SetSound changes the very object that GetSoundName
            // read it from.
            const std::string cue(sound->GetSoundName());
            sound->SetSound(cue.c_str());
        }
    }
    return ok;
}

void UiManager::OnResetDevice() {
    // The screen size may have changed: the drawer's projection follows it.
    if (m_drawer) m_drawer->SetupProjection();
    const float aspect = DisplayAspectRatio();
    // A new ratio rebuilds the windows, with empty group names for a plain reload; with the old
    // ratio the existing screen items are told one by one.
    if (std::fabs(aspect - m_aspect) > kAspectTolerance) {
        ReloadResources(kAspectTypes, "", "");
        m_aspect = aspect;
    } else if (m_objTable) {
        // Handles first: a script may remove windows while it answers.
        std::vector<int32_t> items;
        for (int32_t slot = m_objTable->GetFirstLiveSlot(); slot >= 0; slot = m_objTable->GetNextLiveSlot(slot)) {
            UiObj* object = m_objTable->GetSlotObject(slot);
            if (object && QueryUiInterface<IUiScreenItem>(object)) items.push_back(object->GetHandle());
        }
        const UiCallbackInfo* info = FindUiCallback(kUiCallbackOnResetDevice);
        for (const int32_t handle : items) {
            // Looked up again by handle, since the callback of an earlier item may have removed
            // this object.
            UiObj* object = GetUiObjByHandle(handle);
            IUiScreenItem* item = object ? QueryUiInterface<IUiScreenItem>(object) : nullptr;
            if (!item) continue;
            IUiUserData* data = QueryUiInterface<IUiUserData>(object);
            ScriptDict* table = data ? data->GetScriptTable() : nullptr;
            // A script callback that succeeds replaces the built-in reset of this item; with no
            // callback, or a failed one, OnResetDevice runs.
            if (info && table && table->IsValid() && CallScriptCallback(*table, info, nullptr)) continue;
            item->OnResetDevice();
        }
    }
    // The device forgot its cursor image.
    if (m_dxCursorEnabled && m_currentCursor != kUiNoResource) SetDeviceCursorImage();
}

// --- Level data and language ----------------------------------------------------------------------

void UiManager::LoadDataForLevel(const char* levelPath) {
    // The FIRST_LEVEL group waits for the first level other than the main menu and the garage. The
    // flag drops only when the load succeeds, so a failed load is tried again at the next level.
    if (m_firstLevel) {
        const std::string base = LevelBaseName(levelPath);
        if (!StrIEqual(base.c_str(), "mainmenu") && !StrIEqual(base.c_str(), "garage") &&
            LoadResourcesByGroup("FIRST_LEVEL"))
            m_firstLevel = false;
    }
    // The script's part is optional and runs for each level, the main menu and garage included.
    if (!m_uiTable.IsValid() || m_uiTable.GetValueType("LoadDataForLevel") != ScriptValueType::Function) return;
    ScriptDict call(m_uiTable);
    if (!call.BeginMethodCall("LoadDataForLevel")) return;
    call.PushArgString(levelPath ? levelPath : "");
    if (!call.EndCall()) KYV_LOG_ERROR("UI: LoadDataForLevel('%s') failed", levelPath ? levelPath : "");
}

bool UiManager::SetLanguage(const char* name) {
    if (StrIsEmpty(name)) return false;
    if (m_language == name) return true;
    const std::string language(name);
    std::string list;
    {
        ScriptDict entry = KyvLocale::GetLanguageTable(language.c_str());
        const char* text = nullptr;
        if (!entry.IsValid() || entry.GetValueType("uiResources") != ScriptValueType::String ||
            !entry.GetString("uiResources", text) || !text)
            return false;
        // Copied out while the dictionary that the string was read from is still in scope.
        list = text;
    }
    // m_language is untouched up to here, so a list that fails to load leaves the old language in
    // force.
    if (!LoadResourceList(list.c_str())) return false;
    const std::string previous = std::move(m_language);
    // Set before the reload, so that hooks run by it already find the new language.
    m_language = language;
    // The first language has no group to exchange, and ReloadResources refuses an empty old name
    // beside a given new one, so its group is simply loaded.
    if (!previous.empty()) ReloadResources(kLanguageTypes, previous.c_str(), language.c_str());
    else LoadResourcesByGroup(language.c_str());
    return true;
}

// --- Global sounds ------------------------------------------------------------------------------------

UiSound* UiManager::CreateGlobalSound(const char* name) {
    if (StrIsEmpty(name)) return nullptr;
    const FixedString<32> key(name);
    const auto found = m_globalSounds.find(key);
    // A known name gives back the same sound, so its callers share one object and its settings.
    if (found != m_globalSounds.end()) return found->second;
    auto* sound = new UiSound();
    sound->SetSound(name);
    m_globalSounds.emplace(key, sound);
    return sound;
}

UiSound* UiManager::GetGlobalSound(const char* name) const {
    if (StrIsEmpty(name)) return nullptr;
    const auto found = m_globalSounds.find(FixedString<32>(name));
    return found != m_globalSounds.end() ? found->second : nullptr;
}

void UiManager::PlayGlobalSound(const char* name, bool looped, bool restart) {
    UiSound* sound = CreateGlobalSound(name);
    if (!sound) return;
    sound->SetLooped(looped);
    sound->AllowInterruptPrevious(restart);
    if (sound->IsPlaying()) {
        // Without restart a playing sound runs on, though its loop setting has already been
        // changed above.
        if (!restart) return;
        sound->Stop();
    }
    sound->Play();
}

void UiManager::StopGlobalSound(const char* name) {
    // Uses the look-up that does not create, so stopping an unknown name adds no sound to the map.
    if (UiSound* sound = GetGlobalSound(name)) sound->Stop();
}

void UiManager::StopAllGlobalSounds() {
    // The sounds stay in the map, where ReloadResources finds them again to renew their cues.
    for (auto& [name, sound] : m_globalSounds) sound->Stop();
}

} // namespace kyv
