/*
 * Keeps the pressed state of keyboard, mouse, pad and joystick keys in one bit set and passes on
 * its changes. Keyboard and mouse arrive as kernel events in HandleEvent, pads and the joystick by
 * polling; both end in SetKeyState, which drops reports that change nothing. A real change updates
 * the bit set, is posted to the kernel if it is a pad or joystick key, and then reaches the
 * binding table through OnKey. Init needs a running kernel and creates that table; the polling
 * functions do nothing until it has succeeded.
 */
#include "core/ImpulseSystem.h"

#include <new>

#include "core/ImpulseManager.h"
#include "core/Log.h"
#include "platform/input/KeyCodes.h"

namespace kyv {

Cvar g_joyDeadZone("joy_deadZone", "250", "Dead zone of the joystick axes, in 1/10000 of the range", CVAR_SAVED, 0,
                   10000);
Cvar g_joySaturation("joy_saturation", "9500", "Saturation of the joystick axes, in 1/10000 of the range",
                     CVAR_SAVED, 0, 10000);

namespace {

ImpulseSystem* g_impulseSystem = nullptr;

// Pad state bits of the sixteen pad keys, in key order; the triggers (keys
// 10 and 11) come from the trigger values.
constexpr uint16_t kPadKeyBits[PADKEY_COUNT] = {
    input::PAD_UP,    input::PAD_DOWN,          input::PAD_LEFT,           input::PAD_RIGHT,
    input::PAD_START, input::PAD_BACK,          input::PAD_LEFT_THUMB,     input::PAD_RIGHT_THUMB,
    input::PAD_LEFT_SHOULDER, input::PAD_RIGHT_SHOULDER, 0, 0,
    input::PAD_A,     input::PAD_B,             input::PAD_X,              input::PAD_Y,
};

// Keyboard and mouse keys come from kernel events already, so the range covers just the polled pad
// and joystick keys.
bool IsPostedKey(uint32_t key) { return key >= KEY_PAD0_FIRST && key <= KEY_JOY_LAST; }

void PostKey(uint32_t key, bool down) {
    Kernel* kernel = GetKernel();
    if (kernel == nullptr) return;
    KernelEvent event;
    event.id = down ? EV_PAD_KEY_DOWN : EV_PAD_KEY_UP;
    event.param1 = intptr_t(key);
    event.param2 = 0;
    // A full queue loses the event alone: the pressed bit and the bindings do not depend on the
    // queue.
    if (!kernel->Post(event)) KYV_LOG_WARNING("ImpulseSystem: event queue full, key %u event dropped", key);
}

// The count of the last poll. A warning needs a rise above it, so a constant 1 is logged once,
// while 1, 0, 1 is logged twice.
int32_t g_loggedUnassignedPads = 0;

} // namespace

ImpulseSystem::ImpulseSystem() {
    m_axisCount = kAxisCount;
    for (ImpulseAxis& axis : m_axes) axis = ImpulseAxis();
    m_axes[kAxisMouseX].m_range = 1024.0f;
    m_axes[kAxisMouseY].m_range = 768.0f;
    m_axes[kAxisWheel].m_threshold = 0.999f;
}

ImpulseSystem::~ImpulseSystem() {
    // Init also deletes a system that could not join the kernel; that one has no module to remove
    // and must leave the pads alone.
    if (m_registered) {
        input::EnablePads(false);
        if (Kernel* kernel = GetKernel()) kernel->RemoveModule(m_moduleIndex);
        m_registered = false;
        m_moduleIndex = -1;
    }
    if (g_impulseSystem == this) g_impulseSystem = nullptr;
}

bool ImpulseSystem::Init() {
    if (g_impulseSystem != nullptr) return true;
    ImpulseSystem* system = new (std::nothrow) ImpulseSystem();
    if (system == nullptr) return false;
    Kernel* kernel = GetKernel();
    if (kernel != nullptr) {
        system->m_moduleIndex = kernel->AddModule(system);
        if (system->m_moduleIndex >= 0) {
            system->m_registered = true;
            // Relies on the keyboard and mouse event ids being consecutive.
            for (int32_t id = EV_KEY_DOWN; id <= EV_MOUSE_WHEEL; ++id) kernel->Subscribe(system->m_moduleIndex, id);
        }
    }
    if (!system->m_registered) {
        KYV_LOG_ERROR("ImpulseSystem: cannot join the kernel");
        delete system;
        return false;
    }
    if (ImpulseManager::Create() == nullptr) {
        KYV_LOG_ERROR("ImpulseSystem: cannot create the binding table");
        // The destructor takes the module out of the kernel again, so a failed start leaves no
        // dangling module behind.
        delete system;
        return false;
    }
    ImpulseManager::RegisterCommands();
    // The pads may have been disabled by an earlier system's shutdown.
    input::EnablePads(true);
    // Published last, so Get returns null until the start is complete.
    g_impulseSystem = system;
    return true;
}

void ImpulseSystem::Shutdown() {
    delete g_impulseSystem;
    g_impulseSystem = nullptr;
}

ImpulseSystem* ImpulseSystem::Get() { return g_impulseSystem; }

bool ImpulseSystem::HandleEvent(const KernelEvent& event) {
    switch (event.id) {
    case EV_KEY_DOWN:
    case EV_KEY_UP:
        // Negative codes are ignored; codes from 350 up are ignored by SetKeyState.
        if (event.param1 >= 0) {
            // Clamped before the cast: on a 64-bit build 0x100000041 would otherwise shrink to
            // 0x41 and pass for key 65.
            const uint32_t key = event.param1 < intptr_t(KEY_COUNT) ? uint32_t(event.param1) : uint32_t(KEY_COUNT);
            SetKeyState(key, event.id == EV_KEY_DOWN);
        }
        break;
    case EV_MOUSE_DOWN:
    case EV_MOUSE_UP:
        // Buttons 0 to 4 map to the consecutive codes from mouse1 to mxbutton2.
        if (event.param1 >= 0 && event.param1 <= 4) SetKeyState(KEY_MOUSE1 + uint32_t(event.param1),
                                                                event.id == EV_MOUSE_DOWN);
        break;
    case EV_MOUSE_MOVE:
        SetAxis(kAxisMouseX, EventParamToFloat(event.param1));
        SetAxis(kAxisMouseY, EventParamToFloat(event.param2));
        break;
    case EV_MOUSE_WHEEL: {
        const intptr_t steps = event.param1;
        const uint32_t key = steps >= 1 ? KEY_MWHEELUP : KEY_MWHEELDOWN;
        // The wheel has no held state, so a press and a release follow each other at once. One
        // event gives one press however many steps it has; the axis takes the step count.
        SetKeyState(key, true);
        SetKeyState(key, false);
        SetAxis(kAxisWheel, float(steps));
        break;
    }
    default:
        break;
    }
    return true;
}

void ImpulseSystem::SetAxis(uint32_t index, float value) {
    ImpulseAxis& axis = m_axes[index];
    // The difference needs the old value, so it comes before the store: from 100 to 130 gives 30.
    // The index is not checked and must be below kAxisCount.
    axis.m_delta = value - axis.m_value;
    axis.m_value = value;
}

// Key 65 is bit 1 of word 2 (65 >> 5 is 2, 65 & 31 is 1). An unchanged state returns early, which
// lets the pollers report all their keys each time and keeps a repeated key-down from firing
// again. The bit is stored before KeyChanged because the binding table reads it back.
void ImpulseSystem::SetKeyState(uint32_t key, bool down) {
    if (key >= KEY_COUNT) return;
    uint32_t& word = m_pressed[key >> 5];
    const uint32_t bit = 1u << (key & 31);
    const bool was = (word & bit) != 0;
    if (was == down) return;
    word = down ? (word | bit) : (word & ~bit);
    KeyChanged(key, down);
}

void ImpulseSystem::KeyChanged(uint32_t key, bool down) {
    if (IsPostedKey(key)) PostKey(key, down);
    if (ImpulseManager* manager = ImpulseManager::Get()) manager->OnKey(key, down);
}

void ImpulseSystem::ReleaseAllKeys() {
    for (uint32_t key = 0; key < KEY_COUNT; ++key) {
        if (!IsKeyDown(key)) continue;
        // Cleared before OnKey, which would otherwise still find the key down and press its
        // bindings again.
        m_pressed[key >> 5] &= ~(1u << (key & 31));
        if (IsPostedKey(key)) PostKey(key, false);
        if (ImpulseManager* manager = ImpulseManager::Get()) manager->OnKey(key, false);
    }
    for (uint32_t i = 0; i < m_axisCount && i < kAxisCount; ++i) SetAxis(i, m_axes[i].m_rest);
}

void ImpulseSystem::SetSecondaryPad(int32_t index) {
    // Keys of the old pad are no longer polled after the switch, so they would stay down if they
    // were not released first.
    if (index != m_secondPad) ReleaseAllKeys();
    m_secondPad = index;
}

uint32_t ImpulseSystem::SetControlMode(uint32_t mode) {
    ImpulseManager* manager = ImpulseManager::Get();
    if (manager == nullptr) return 0;
    const uint32_t previous = manager->GetControlMode();
    if (previous != mode) {
        // Gets both masks as arguments and runs before the new mode is stored, so held commands of
        // the old mode are released first.
        manager->ReleaseModeKeys(previous, mode);
        manager->SetControlModeValue(mode);
    }
    return previous;
}

uint32_t ImpulseSystem::GetControlMode() const {
    const ImpulseManager* manager = ImpulseManager::Get();
    return manager != nullptr ? manager->GetControlMode() : 0;
}

// The bits add up: Shift and Caps Lock together give 0x110000.
uint32_t ImpulseSystem::GetModifiers() const {
    uint32_t modifiers = 0;
    if (IsKeyDown(KEY_SHIFT)) modifiers |= 0x10000;
    if (IsKeyDown(KEY_CTRL)) modifiers |= 0x20000;
    if (IsKeyDown(KEY_CAPSLOCK)) modifiers |= 0x100000;
    return modifiers;
}

// Expects sixteen consecutive codes from firstKey, in the order of kPadKeyBits. From 231, k = 12
// gives 243, the code named xinput_a. A pad index out of range changes nothing.
void ImpulseSystem::DerivePadKeys(int32_t pad, uint32_t firstKey) {
    if (pad < 0 || pad >= kPadCount) return;
    const input::PadState& state = m_pads[pad];
    for (uint32_t k = 0; k < PADKEY_COUNT; ++k) {
        bool down;
        if (k == PADKEY_LTRIGGER) {
            down = state.leftTrigger >= kTriggerPressed;
        } else if (k == PADKEY_RTRIGGER) {
            down = state.rightTrigger >= kTriggerPressed;
        } else {
            down = (state.buttons & kPadKeyBits[k]) != 0;
        }
        SetKeyState(firstKey + k, down);
    }
}

void ImpulseSystem::PollPads() {
    input::UpdateDevices();
    const int32_t unassigned = input::CountUnassignedPads();
    if (unassigned > g_loggedUnassignedPads) {
        KYV_LOG_WARNING("ImpulseSystem: %d pads beyond the first %d are not used", unassigned, kPadCount);
    }
    g_loggedUnassignedPads = unassigned;
    // The states are read before keys are derived, since DerivePadKeys works on the stored copy.
    for (int32_t pad = 0; pad < kPadCount; ++pad) input::GetPadState(pad, m_pads[pad]);
    if (m_firstPad != -1) DerivePadKeys(m_firstPad, KEY_PAD0_FIRST);
    if (m_secondPad != -1) DerivePadKeys(m_secondPad, KEY_PAD1_FIRST);
}

void ImpulseSystem::PollJoystickState() {
    m_joystickPolled = false;
    // On failure the joystick keys keep their last state and m_joystickPolled stays false.
    if (!input::PollJoystick(m_joystick)) return;
    for (uint32_t button = 0; button < kJoystickKeys; ++button) {
        SetKeyState(KEY_JOY_FIRST + button, (m_joystick.buttons[button] & 0x80) != 0);
    }
    m_joystickPolled = true;
}

bool InitControllers() {
    // The range is handed over before the layer starts. Both values are read here, so a later
    // change of the cvars takes effect when this runs again.
    input::SetJoystickRange(g_joyDeadZone.GetInt(), g_joySaturation.GetInt());
    if (!input::Init()) {
        KYV_LOG_ERROR("ImpulseSystem: the game controller layer cannot start");
        return false;
    }
    for (int32_t pad = 0; pad < input::kMaxPads; ++pad) input::SetPadMotors(pad, 0, 0);
    return true;
}

void ReleaseControllers() { input::Shutdown(); }

void PollControllers() {
    if (ImpulseSystem* system = ImpulseSystem::Get()) system->PollPads();
}

void PollJoystick() {
    if (ImpulseSystem* system = ImpulseSystem::Get()) system->PollJoystickState();
}

int32_t CountXInputPads() { return input::CountPads(); }

bool IsXInputPadConnected(int32_t index) {
    // XInput knows four pads, 0 to 3.
    if (index < 0 || index > 3) return false;
    return input::IsPadConnected(index);
}

// Without a system the character is formed as if neither Shift nor Caps Lock were down.
bool KeyToChar(uint32_t virtualKey, char& out) {
    const ImpulseSystem* system = ImpulseSystem::Get();
    const bool shift = system != nullptr && system->IsKeyDown(KEY_SHIFT);
    const bool caps = system != nullptr && system->IsKeyDown(KEY_CAPSLOCK);
    return input::VirtualKeyToChar(virtualKey, shift, caps, out);
}

void SetInputActive(bool active) {
    ImpulseSystem* system = ImpulseSystem::Get();
    if (system == nullptr) return;
    // Done for both directions, so a key held across the switch does not stay down, and held "+"
    // commands get their "-" twins.
    system->ReleaseAllKeys();
    input::EnablePads(active);
}

} // namespace kyv
