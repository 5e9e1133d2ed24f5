// The game natives of the display, input and controller family (see
// ScriptNatives.h): the display and antialiasing modes the video options
// offer, two render capabilities, the key bindings of a command and the
// commands of a key combination, key names and codes, releasing a held key,
// pad rumble, and the primary and secondary controllers.
//
// They read the render device's state block (display modes, multisample
// masks, features), the input system and its binding table, and the pad
// layer. Without the input system or the binding table a native answers its
// neutral value: an empty array, false, -1 or nothing. Main thread.
#include <lua.hpp>

#include <cmath>
#include <cstdint>
#include <vector>

#include "core/ImpulseManager.h"
#include "core/ImpulseSystem.h"
#include "core/PadRumble.h"
#include "platform/input/InputDevices.h"
#include "render/DeviceFeatures.h"
#include "render/RenderDevice.h"
#include "script/ScriptCall.h"
#include "world/script/ScriptNatives.h"

namespace kyv::ai {

namespace {

// The narrowest display mode the options list.
constexpr uint32_t kOptionsMinModeWidth = 640;
// How close a mode's height/width must come to the asked aspect.
constexpr float kAspectTolerance = 0.001f;

// The antialiasing names in the order they are listed, with the bit of the
// multisample support mask that admits each (coverage modes before the
// plain mode of the same count).
struct AntialiasingName {
    const char* m_name;
    uint32_t m_bit;
};
constexpr AntialiasingName kAntialiasingNames[] = {
    {"2xMSAA", rend::MSAA_2X},           {"4xMSAA", rend::MSAA_4X},   {"6xMSAA", rend::MSAA_6X},
    {"8xCSAA", rend::MSAA_8X_COVERAGE},  {"8xMSAA", rend::MSAA_8X},   {"16xCSAA", rend::MSAA_16X_COVERAGE},
    {"16xMSAA", rend::MSAA_16X},
};

// The input system's primary pad, -1 without an input system.
int32_t PrimaryControllerIndex() {
    const ImpulseSystem* system = ImpulseSystem::Get();
    return system != nullptr ? system->GetPrimaryPad() : -1;
}

// Pushes the array of the key names of one binding's key text ("a+ctrl"):
// the names are split at '+', which no key name holds.
void PushBindingKeyNames(lua_State* L, const char* keys) {
    lua_newtable(L);
    int n = 0;
    const char* start = keys;
    for (const char* p = keys;; ++p) {
        if (*p != '+' && *p != '\0') continue;
        if (p > start) {
            lua_pushlstring(L, start, size_t(p - start));
            lua_rawseti(L, -2, ++n);
        }
        if (*p == '\0') break;
        start = p + 1;
    }
}

// --- Display and render capabilities ------------------------------------------

int32_t GetDisplayModes(ScriptCall* call) {
    if (CheckNativeArgs(call, {}, {kArgFloat}) != 0) return -1;
    const float aspect = call->GetCount() > 0 ? call->GetFloat(0) : -1.0f;
    rend::DisplayModeInfo modes[rend::kMaxDisplayModes];
    const uint32_t count = rend::EnumDisplayModes(modes, kOptionsMinModeWidth);

    lua_State* L = call->GetState();
    lua_createtable(L, int(count), 0);
    int n = 0;
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t width = modes[i].width;
        const uint32_t height = modes[i].height;
        if (aspect > 0.0f && !(width != 0 && std::fabs(float(height) / float(width) - aspect) < kAspectTolerance))
            continue;
        lua_createtable(L, 0, 2);
        lua_pushnumber(L, lua_Number(width));
        lua_setfield(L, -2, "width");
        lua_pushnumber(L, lua_Number(height));
        lua_setfield(L, -2, "height");
        lua_rawseti(L, -2, ++n);
    }
    return 0;
}

int32_t GetAntialiasingModes(ScriptCall* call) {
    if (CheckNativeArgs(call, {}, {kArgBool}) != 0) return -1;
    const bool windowed = call->GetCount() > 0 && call->GetBool(0);
    const rend::MsaaState& msaa = rend::Globals().msaa;
    const uint32_t mask = windowed ? msaa.windowedMask : msaa.fullScreenMask;

    lua_State* L = call->GetState();
    lua_newtable(L);
    int n = 0;
    for (const AntialiasingName& entry : kAntialiasingNames) {
        if ((mask & entry.m_bit) == 0) continue;
        lua_pushstring(L, entry.m_name);
        lua_rawseti(L, -2, ++n);
    }
    return 0;
}

int32_t GetMaxAnisoLevel(ScriptCall* call) {
    call->PushInt(rend::Globals().features.maxAnisotropy);
    return 0;
}

int32_t GetPSVersion(ScriptCall* call) {
    call->PushInt(rend::Globals().features.psVersion);
    return 0;
}

// --- Key bindings and key names ---------------------------------------------------

int32_t GetKeysByCommand(ScriptCall* call) {
    if (CheckNativeArgs(call, {kArgString, kArgFloat}) != 0) return -1;
    const char* command = call->GetString(0);
    const uint32_t mode = uint32_t(call->GetInt(1));
    BoundKeys found;
    if (const ImpulseManager* manager = ImpulseManager::Get()) manager->GetKeysByCommand(command, mode, found);

    lua_State* L = call->GetState();
    lua_createtable(L, int(found.m_count), 0);
    for (uint32_t i = 0; i < found.m_count; ++i) {
        PushBindingKeyNames(L, found.m_keys[i].c_str());
        lua_rawseti(L, -2, int(i + 1));
    }
    return 0;
}

int32_t GetCommandsByKeys(ScriptCall* call) {
    if (CheckNativeArgs(call, {kArgString, kArgFloat}) != 0) return -1;
    const char* keys = call->GetString(0);
    const uint32_t mode = uint32_t(call->GetInt(1));
    // Kept between calls: the answer is built without an allocation once it
    // has grown, and nothing with a destructor is alive while the results
    // are pushed (a script error there unwinds past this frame).
    static std::vector<BoundCommand> s_found;
    s_found.clear();
    if (const ImpulseManager* manager = ImpulseManager::Get()) manager->GetCommandByKeys(keys, mode, s_found);

    lua_State* L = call->GetState();
    lua_createtable(L, int(s_found.size()), 0);
    int n = 0;
    for (const BoundCommand& entry : s_found) {
        lua_createtable(L, 0, 2);
        lua_pushlstring(L, entry.m_command.c_str(), entry.m_command.Length());
        lua_setfield(L, -2, "cmd");
        lua_pushnumber(L, lua_Number(entry.m_modeMask));
        lua_setfield(L, -2, "controlMode");
        lua_rawseti(L, -2, ++n);
    }
    return 0;
}

int32_t StringToKey(ScriptCall* call) {
    if (CheckNativeArgs(call, {kArgString}) != 0) return -1;
    call->PushInt(int32_t(KeyNameToCode(call->GetString(0))));
    return 0;
}

int32_t KeyToString(ScriptCall* call) {
    if (CheckNativeArgs(call, {kArgFloat}) != 0) return -1;
    const int32_t key = call->GetInt(0);
    call->PushString(key >= 0 ? KeyCodeToName(uint32_t(key)) : nullptr);
    return 0;
}

int32_t ResetKey(ScriptCall* call) {
    if (CheckNativeArgs(call, {kArgFloat}) != 0) return -1;
    const int32_t key = call->GetInt(0);
    // Codes from 350 up are ignored by the input system itself.
    if (ImpulseSystem* system = ImpulseSystem::Get(); system != nullptr && key >= 0)
        system->SetKeyState(uint32_t(key), false);
    return 0;
}

// --- Pads and controllers -----------------------------------------------------------

int32_t AddGamepadRumble(ScriptCall* call) {
    if (CheckNativeArgs(call, {kArgFloat, kArgFloat, kArgFloat}, {kArgFloat}) != 0) return -1;
    const float duration = call->GetFloat(0);
    const float left = call->GetFloat(1);
    const float right = call->GetFloat(2);
    const int32_t id = call->GetCount() > 3 ? call->GetInt(3) : -1;
    // A rumble goes to the primary controller's pad; with none defined there
    // is no pad to shake.
    const int32_t pad = PrimaryControllerIndex();
    if (pad < 0) return 0;
    GetRumbleManager().AddToPad(pad, id, duration, RumbleManager::StrengthToSpeed(left),
                                RumbleManager::StrengthToSpeed(right));
    return 0;
}

int32_t IsXInputConnected(ScriptCall* call) {
    call->PushBool(IsXInputPadConnected(PrimaryControllerIndex()));
    return 0;
}

int32_t IsJoystickAvailable(ScriptCall* call) {
    call->PushBool(input::HasJoystick());
    return 0;
}

// StartCatchSecondaryController, StopCatchSecondaryController and
// ResetSecondaryController: the secondary controller is chosen by the input
// system itself; the scripts' calls only have their count checked.
int32_t SecondaryControllerCatch(ScriptCall* call) {
    if (call->GetCount() != 0) return call->ErrorWrongCount(0);
    return 0;
}

int32_t GetPrimaryControllerIdx(ScriptCall* call) {
    if (call->GetCount() != 0) return call->ErrorWrongCount(0);
    call->PushInt(PrimaryControllerIndex());
    return 0;
}

int32_t GetSecondaryControllerIdx(ScriptCall* call) {
    if (call->GetCount() != 0) return call->ErrorWrongCount(0);
    const ImpulseSystem* system = ImpulseSystem::Get();
    call->PushInt(system != nullptr ? system->GetSecondaryPad() : -1);
    return 0;
}

int32_t IsControllerConnected(ScriptCall* call) {
    if (call->GetCount() != 1) return call->ErrorWrongCount(1);
    if (call->GetType(0) != ScriptValueType::Number) return call->ErrorBadType(0, "float");
    call->PushBool(IsXInputPadConnected(call->GetInt(0)));
    return 0;
}

constexpr GameNativeRow kInputRows[] = {
    {"AddGamepadRumble", "void AddGamepudRumble( time, left, right, id = 1 )",
     "Add rumble to gamepad (only Xbox360 gamepad supported)", &AddGamepadRumble},
    {"GetDisplayModes", "void GetDisplayModes( float aspect [optional] )",
     "Return display modes for specified aspect (height/width)", &GetDisplayModes},
    {"GetAntialiasingModes", "void GetAntialiasingModes( bool bWindowMode )", "Return antialiasing modes",
     &GetAntialiasingModes},
    {"GetMaxAnisoLevel", "int GetMaxAnisoLevel()", "Return maximal level of anisotropic filtration",
     &GetMaxAnisoLevel},
    {"GetPSVersion", "int GetPSVersion()", "", &GetPSVersion},
    {"IsXInputConnected", "bool IsXInputConnected()", "Return true when if an xinput gamepad is connected",
     &IsXInputConnected},
    {"IsJoystickAvailable", "bool IsJoystickAvailable()", "Return true when a non xinput gamepad is connected",
     &IsJoystickAvailable},
    {"GetKeysByCommand", "bool GetKeysByCommand( const char* command, int controlMode )",
     "Return keys that binded with specified command", &GetKeysByCommand},
    {"GetCommandsByKeys", "table GetCommandsByKeys( string keys, int controlMode )",
     "Return array of commands (in format {cmd = <>, controlMode = <>} ) for specified keyset and with control "
     "mode intersected with the specified one",
     &GetCommandsByKeys},
    {"StringToKey", "int StringToKey( const char* str )", "Return key integer value by its name ", &StringToKey},
    {"KeyToString", "const char* KeyToString( int key )", "Return key name by its integer value", &KeyToString},
    {"ResetKey", "void ResetKey( int key )", "Force sets the specified key state as unpressed", &ResetKey},
    {"StartCatchSecondaryController", "void StartCatchSecondaryController()", "Start catch secondary controller",
     &SecondaryControllerCatch},
    {"StopCatchSecondaryController", "void StopCatchSecondaryController()", "Stop catch secondary controller",
     &SecondaryControllerCatch},
    {"ResetSecondaryController", "void ResetSecondaryController()", "Invalidate secondary controller",
     &SecondaryControllerCatch},
    {"GetPrimaryControllerIdx", "int GetPrimaryControllerIdx()",
     "return primary controller index (or -1 if no primary controller defined)", &GetPrimaryControllerIdx},
    {"GetSecondaryControllerIdx", "int GetSecondaryControllerIdx()",
     "return secondary controller index (or -1 if no secondary controller defined)", &GetSecondaryControllerIdx},
    {"IsControllerConnected", "bool IsControllerConnected( int controllerIdx )",
     "return true if specified controller physicaly connected", &IsControllerConnected},
};

} // namespace

GameNativeFamily GetInputNatives() {
    return {kInputRows, sizeof(kInputRows) / sizeof(kInputRows[0])};
}

} // namespace kyv::ai
