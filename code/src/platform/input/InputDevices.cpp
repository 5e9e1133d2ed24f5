/*
 * Keeps SDL game controllers in a fixed set of slots, plus at most one plain joystick, and turns
 * their raw readings into pad and joystick states. Init starts SDL's subsystems and runs the first
 * UpdateDevices; each later UpdateDevices call drops detached devices, then opens newly found
 * ones. The query functions read whatever is open in the shared g_devices, so callers must go on
 * calling UpdateDevices to notice devices plugged in. Motor requests are remembered per slot,
 * which lets pads be disabled and enabled again without losing them.
 */
#include "platform/input/InputDevices.h"

#include <SDL.h>

#include <cstring>

namespace kyv::input {

namespace {

// One controller position. A null controller marks the slot as free, and the instance id tells
// whether a device SDL lists is already open here.
struct PadSlot {
    SDL_GameController* controller = nullptr;
    SDL_JoystickID instance = -1;
    uint16_t left = 0;  // motor speeds last asked for
    uint16_t right = 0;
};

// All state of the module. The range last asked for is kept apart from the range of the open
// joystick, so a new setting waits until a joystick is next opened.
struct Devices {
    bool initialized = false;
    bool padsEnabled = true;
    PadSlot pads[kMaxPads];
    int32_t unassignedPads = 0;
    SDL_Joystick* joystick = nullptr;
    SDL_JoystickID joystickInstance = -1;
    int32_t joystickDeadZone = 0;
    int32_t joystickSaturation = kAxisUnits;
    // Range used for the joystick that is open now.
    int32_t openDeadZone = 0;
    int32_t openSaturation = kAxisUnits;
};

Devices g_devices;

constexpr uint32_t kSubsystems = SDL_INIT_JOYSTICK | SDL_INIT_GAMECONTROLLER;

bool ValidPad(int32_t pad) { return pad >= 0 && pad < kMaxPads; }

int32_t ClampUnits(int32_t value) {
    if (value < 0) return 0;
    if (value > kAxisUnits) return kAxisUnits;
    return value;
}

// Sends the remembered speeds, or silence while pads are disabled. The slot's own values stay
// untouched, so enabling pads again resumes them. An empty slot is skipped, which lets EnablePads
// call this for every slot.
void ApplyMotors(PadSlot& slot) {
    if (slot.controller == nullptr) return;
    const uint16_t left = g_devices.padsEnabled ? slot.left : 0;
    const uint16_t right = g_devices.padsEnabled ? slot.right : 0;
    // A duration of 0 keeps the speeds until the next call.
    SDL_GameControllerRumble(slot.controller, left, right, 0);
}

void ClosePad(PadSlot& slot) {
    if (slot.controller != nullptr) {
        // The motors must be stopped while the handle is still open.
        SDL_GameControllerRumble(slot.controller, 0, 0, 0);
        SDL_GameControllerClose(slot.controller);
    }
    slot = PadSlot();
}

void CloseJoystick() {
    if (g_devices.joystick != nullptr) SDL_JoystickClose(g_devices.joystick);
    g_devices.joystick = nullptr;
    g_devices.joystickInstance = -1;
}

// Keeps UpdateDevices from opening a device twice. A negative id counts as open so that the scan
// skips it; this test must come first, because joystickInstance is also -1 when no joystick is
// open.
bool IsOpen(SDL_JoystickID instance) {
    if (instance < 0) return true; // nothing to open
    if (instance == g_devices.joystickInstance) return true;
    for (const PadSlot& slot : g_devices.pads) {
        if (slot.controller != nullptr && slot.instance == instance) return true;
    }
    return false;
}

// Needed after negating an axis: -32768 becomes 32768, which does not fit in 16 bits and is held
// at 32767.
int16_t ClampThumb(int32_t value) {
    if (value > 32767) return 32767;
    if (value < -32768) return -32768;
    return int16_t(value);
}

// SDL's trigger axes run from 0 to 32767.
uint8_t TriggerByte(int16_t value) { return value <= 0 ? 0 : uint8_t(value >> 7); }

} // namespace

bool Init() {
    // A repeated call starts no second subsystem reference, so a single Shutdown balances any
    // number of Init calls.
    if (g_devices.initialized) return true;
    if (SDL_InitSubSystem(kSubsystems) != 0) return false;
    g_devices.initialized = true;
    g_devices.padsEnabled = true;
    UpdateDevices();
    return true;
}

void Shutdown() {
    if (!g_devices.initialized) return;
    // Devices are closed before their subsystems quit, while the handles are still valid.
    for (PadSlot& slot : g_devices.pads) ClosePad(slot);
    CloseJoystick();
    SDL_QuitSubSystem(kSubsystems);
    // The joystick range is a setting, not device state, so it outlives the reset and applies
    // after the next Init.
    const int32_t deadZone = g_devices.joystickDeadZone;
    const int32_t saturation = g_devices.joystickSaturation;
    g_devices = Devices();
    g_devices.joystickDeadZone = deadZone;
    g_devices.joystickSaturation = saturation;
}

bool IsInitialized() { return g_devices.initialized; }

void UpdateDevices() {
    if (!g_devices.initialized) return;
    // Refreshes SDL's view first, so the attachment checks and the device scan below work on
    // current data.
    SDL_JoystickUpdate();

    // Detached devices go before the scan, so a slot freed here can take a new pad in the same
    // call. The other pads keep their slot numbers.
    for (PadSlot& slot : g_devices.pads) {
        if (slot.controller != nullptr && !SDL_GameControllerGetAttached(slot.controller)) ClosePad(slot);
    }
    if (g_devices.joystick != nullptr && !SDL_JoystickGetAttached(g_devices.joystick)) CloseJoystick();

    int32_t unassigned = 0;
    const int count = SDL_NumJoysticks();
    for (int index = 0; index < count; ++index) {
        // A device index can shift when devices come or go; the instance id stays the same while a
        // device is connected, so matching uses the id.
        const SDL_JoystickID instance = SDL_JoystickGetDeviceInstanceID(index);
        if (IsOpen(instance)) continue;
        if (SDL_IsGameController(index)) {
            // A pad is never taken as the plain joystick.
            PadSlot* free = nullptr;
            for (PadSlot& slot : g_devices.pads) {
                if (slot.controller == nullptr) {
                    free = &slot;
                    break;
                }
            }
            // Counted afresh on each update: only pads that found every slot taken, not those that
            // failed to open.
            if (free == nullptr) {
                ++unassigned;
                continue;
            }
            SDL_GameController* controller = SDL_GameControllerOpen(index);
            if (controller == nullptr) continue;
            free->controller = controller;
            free->instance = instance;
            // SetPadMotors may have stored speeds while the slot was empty. They are dropped here,
            // so the record matches a pad that is still silent and the next nonzero request counts
            // as a change.
            free->left = 0;
            free->right = 0;
            SDL_GameControllerSetPlayerIndex(controller, int(free - g_devices.pads));
        } else if (g_devices.joystick == nullptr) {
            SDL_Joystick* joystick = SDL_JoystickOpen(index);
            if (joystick == nullptr) continue;
            g_devices.joystick = joystick;
            g_devices.joystickInstance = instance;
            g_devices.openDeadZone = g_devices.joystickDeadZone;
            g_devices.openSaturation = g_devices.joystickSaturation;
        }
    }
    g_devices.unassignedPads = unassigned;
}

int32_t CountUnassignedPads() { return g_devices.unassignedPads; }

// Takes effect when a joystick is next opened; one already open keeps its range. May be called
// before Init.
void SetJoystickRange(int32_t deadZone, int32_t saturation) {
    g_devices.joystickDeadZone = ClampUnits(deadZone);
    g_devices.joystickSaturation = ClampUnits(saturation);
}

int32_t CountPads() {
    int32_t count = 0;
    for (const PadSlot& slot : g_devices.pads) {
        if (slot.controller != nullptr) ++count;
    }
    return count;
}

bool IsPadConnected(int32_t pad) { return ValidPad(pad) && g_devices.pads[pad].controller != nullptr; }

bool GetPadState(int32_t pad, PadState& out) {
    out = PadState();
    if (!IsPadConnected(pad)) return false;
    // A disabled pad still counts as connected: the call succeeds with the default state.
    if (!g_devices.padsEnabled) return true;
    SDL_GameController* c = g_devices.pads[pad].controller;
    struct {
        SDL_GameControllerButton button;
        uint16_t bit;
    } static constexpr kButtons[] = {
        {SDL_CONTROLLER_BUTTON_DPAD_UP, PAD_UP},
        {SDL_CONTROLLER_BUTTON_DPAD_DOWN, PAD_DOWN},
        {SDL_CONTROLLER_BUTTON_DPAD_LEFT, PAD_LEFT},
        {SDL_CONTROLLER_BUTTON_DPAD_RIGHT, PAD_RIGHT},
        {SDL_CONTROLLER_BUTTON_START, PAD_START},
        {SDL_CONTROLLER_BUTTON_BACK, PAD_BACK},
        {SDL_CONTROLLER_BUTTON_LEFTSTICK, PAD_LEFT_THUMB},
        {SDL_CONTROLLER_BUTTON_RIGHTSTICK, PAD_RIGHT_THUMB},
        {SDL_CONTROLLER_BUTTON_LEFTSHOULDER, PAD_LEFT_SHOULDER},
        {SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, PAD_RIGHT_SHOULDER},
        {SDL_CONTROLLER_BUTTON_A, PAD_A},
        {SDL_CONTROLLER_BUTTON_B, PAD_B},
        {SDL_CONTROLLER_BUTTON_X, PAD_X},
        {SDL_CONTROLLER_BUTTON_Y, PAD_Y},
    };
    for (const auto& b : kButtons) {
        if (SDL_GameControllerGetButton(c, b.button)) out.buttons = uint16_t(out.buttons | b.bit);
    }
    out.leftTrigger = TriggerByte(SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_TRIGGERLEFT));
    out.rightTrigger = TriggerByte(SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_TRIGGERRIGHT));
    // SDL's y axes point down; the pad state's point up.
    out.leftThumbX = SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_LEFTX);
    out.leftThumbY = ClampThumb(-int32_t(SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_LEFTY)));
    out.rightThumbX = SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_RIGHTX);
    out.rightThumbY = ClampThumb(-int32_t(SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_RIGHTY)));
    return true;
}

// Stores the speeds even for an empty slot, though it then returns false. The controller is called
// only when a speed changes, since the last speeds keep running. While pads are disabled, the new
// speeds wait for EnablePads.
bool SetPadMotors(int32_t pad, uint16_t left, uint16_t right) {
    if (!ValidPad(pad)) return false;
    PadSlot& slot = g_devices.pads[pad];
    const bool changed = slot.left != left || slot.right != right;
    slot.left = left;
    slot.right = right;
    if (slot.controller == nullptr) return false;
    if (changed) ApplyMotors(slot);
    return true;
}

// Gives the speeds last asked for, not what the motors are doing: they read the same while pads
// are disabled.
void GetPadMotors(int32_t pad, uint16_t& left, uint16_t& right) {
    left = ValidPad(pad) ? g_devices.pads[pad].left : 0;
    right = ValidPad(pad) ? g_devices.pads[pad].right : 0;
}

void EnablePads(bool enabled) {
    if (g_devices.padsEnabled == enabled) return;
    g_devices.padsEnabled = enabled;
    for (PadSlot& slot : g_devices.pads) ApplyMotors(slot);
}

bool ArePadsEnabled() { return g_devices.padsEnabled; }

bool GetPadIds(int32_t pad, DeviceIds& out) {
    out = DeviceIds();
    if (!IsPadConnected(pad)) return false;
    SDL_GameController* c = g_devices.pads[pad].controller;
    out.vendor = SDL_GameControllerGetVendor(c);
    out.product = SDL_GameControllerGetProduct(c);
    out.instance = g_devices.pads[pad].instance;
    return true;
}

bool GetJoystickIds(DeviceIds& out) {
    out = DeviceIds();
    if (g_devices.joystick == nullptr) return false;
    out.vendor = SDL_JoystickGetVendor(g_devices.joystick);
    out.product = SDL_JoystickGetProduct(g_devices.joystick);
    out.instance = g_devices.joystickInstance;
    return true;
}

bool HasJoystick() { return g_devices.joystick != nullptr; }

// Reads the values SDL last refreshed, without updating them itself. A joystick found detached is
// closed at once, and a later UpdateDevices can open another.
bool PollJoystick(JoystickState& out) {
    out = JoystickState();
    SDL_Joystick* j = g_devices.joystick;
    if (j == nullptr) return false;
    if (!SDL_JoystickGetAttached(j)) {
        CloseJoystick();
        return false;
    }
    const int32_t deadZone = g_devices.openDeadZone;
    const int32_t saturation = g_devices.openSaturation;
    // SDL axis numbers map to fields in this order, so axis 6 is the first slider. Axes past the
    // eighth are ignored, and fields without an axis keep their defaults.
    int32_t* const axes[] = {&out.x, &out.y, &out.z, &out.rx, &out.ry, &out.rz, &out.sliders[0], &out.sliders[1]};
    const int axisCount = SDL_JoystickNumAxes(j);
    for (int i = 0; i < int(sizeof(axes) / sizeof(axes[0])) && i < axisCount; ++i) {
        *axes[i] = ScaleAxis(SDL_JoystickGetAxis(j, i), deadZone, saturation);
    }
    const int hatCount = SDL_JoystickNumHats(j);
    for (int i = 0; i < int(kJoystickPovs) && i < hatCount; ++i) out.povs[i] = HatToPov(SDL_JoystickGetHat(j, i));
    const int buttonCount = SDL_JoystickNumButtons(j);
    for (int i = 0; i < int(kJoystickButtons) && i < buttonCount; ++i) {
        out.buttons[i] = SDL_JoystickGetButton(j, i) ? 0x80 : 0;
    }
    return true;
}

// Maps the stretch between dead zone and saturation linearly onto 0 to kAxisRange, working on the
// magnitude so both directions round alike. With a dead zone of 1000 and a saturation of 9000, raw
// 16384 gives 5000 units, and (5000 - 1000) / 8000 is half of kAxisRange.
int32_t ScaleAxis(int32_t raw, int32_t deadZone, int32_t saturation) {
    deadZone = ClampUnits(deadZone);
    saturation = ClampUnits(saturation);
    if (raw > 32767) raw = 32767;
    if (raw < -32767) raw = -32767; // symmetric: -32768 reads as full left
    const int64_t magnitude = raw < 0 ? -int64_t(raw) : int64_t(raw);
    // Position in 1/10000 of the half range.
    const int64_t units = magnitude * kAxisUnits / 32767;
    int64_t scaled;
    // Tested first, so the dead zone wins where the limits overlap. When saturation is not above
    // the dead zone, the next branch jumps straight to full deflection, and the division never
    // sees a zero or negative divisor.
    if (units <= deadZone) {
        scaled = 0;
    } else if (units >= saturation || saturation <= deadZone) {
        scaled = kAxisRange;
    } else {
        scaled = (units - deadZone) * kAxisRange / (saturation - deadZone);
    }
    return int32_t(raw < 0 ? -scaled : scaled);
}

// Angles are hundredths of a degree, clockwise from up, so right is 9000. The centred hat and
// combinations such as up with down fall to the default.
uint32_t HatToPov(uint8_t hat) {
    switch (hat) {
    case SDL_HAT_UP: return 0;
    case SDL_HAT_RIGHTUP: return 4500;
    case SDL_HAT_RIGHT: return 9000;
    case SDL_HAT_RIGHTDOWN: return 13500;
    case SDL_HAT_DOWN: return 18000;
    case SDL_HAT_LEFTDOWN: return 22500;
    case SDL_HAT_LEFT: return 27000;
    case SDL_HAT_LEFTUP: return 31500;
    default: return kPovCentred;
    }
}

} // namespace kyv::input
