#pragma once
// The input system: every input source as one space of key codes plus three
// analog axes. Keyboard keys and mouse buttons arrive as kernel events from
// the main window; the pads and the plain joystick are polled once per frame.
// Every change of a key's state goes to the binding table (ImpulseManager),
// and pad and joystick keys are also posted as kernel events 112 and 113.
#include <cstdint>
#include <cstring>

#include "core/Cvar.h"
#include "core/Kernel.h"
#include "platform/input/InputDevices.h"

namespace kyv {

// Key codes. 8 to 222 are keyboard keys by virtual-key number.
enum KeyCode : uint32_t {
    KEY_SHIFT = 16,
    KEY_CTRL = 17,
    KEY_ALT = 18,
    KEY_CAPSLOCK = 20,
    KEY_MOUSE1 = 224, // mouse buttons 1 to 5 are 224 to 228
    KEY_MOUSE5 = 228,
    KEY_MWHEELUP = 229,
    KEY_MWHEELDOWN = 230,
    KEY_PAD0_FIRST = 231, // the first player's pad, 16 keys
    KEY_PAD1_FIRST = 247, // the second player's pad, 16 keys
    KEY_RESERVED_FIRST = 263,
    KEY_JOY_FIRST = 295, // buttons 1 to 32 of the plain joystick
    KEY_JOY_LAST = 326,
    KEY_NONE = 350,
    KEY_COUNT = 350,
};

// Offsets of a pad's sixteen keys from its first key.
constexpr uint32_t PADKEY_UP = 0;
constexpr uint32_t PADKEY_DOWN = 1;
constexpr uint32_t PADKEY_LEFT = 2;
constexpr uint32_t PADKEY_RIGHT = 3;
constexpr uint32_t PADKEY_START = 4;
constexpr uint32_t PADKEY_BACK = 5;
constexpr uint32_t PADKEY_LTHUMB = 6;
constexpr uint32_t PADKEY_RTHUMB = 7;
constexpr uint32_t PADKEY_LSHOULDER = 8;
constexpr uint32_t PADKEY_RSHOULDER = 9;
constexpr uint32_t PADKEY_LTRIGGER = 10;
constexpr uint32_t PADKEY_RTRIGGER = 11;
constexpr uint32_t PADKEY_A = 12;
constexpr uint32_t PADKEY_B = 13;
constexpr uint32_t PADKEY_X = 14;
constexpr uint32_t PADKEY_Y = 15;
constexpr uint32_t PADKEY_COUNT = 16;

// Kernel events of the input system.
enum InputEventId : int32_t {
    EV_KEY_DOWN = 105,     // virtual-key code
    EV_KEY_UP = 106,       // virtual-key code
    EV_MOUSE_DOWN = 107,   // button 0 to 4
    EV_MOUSE_UP = 108,     // button 0 to 4
    EV_MOUSE_MOVE = 109,   // x, y as floats (FloatToEventParam)
    EV_MOUSE_WHEEL = 110,  // signed steps
    EV_PAD_KEY_DOWN = 112, // key code, 0
    EV_PAD_KEY_UP = 113,   // key code, 0
};

// Floats travel in event parameters as their bit pattern.
inline intptr_t FloatToEventParam(float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof(bits));
    return intptr_t(bits);
}
inline float EventParamToFloat(intptr_t param) {
    const uint32_t bits = uint32_t(uintptr_t(param));
    float value;
    std::memcpy(&value, &bits, sizeof(value));
    return value;
}

struct ImpulseAxis {
    float m_value = 0.0f;
    float m_value2 = 0.0f;
    float m_range = 1.0f;
    float m_rest = 0.0f;
    float m_delta = 0.0f;
    float m_threshold = 0.001f;
};

class ImpulseSystem : public KernelModule {
public:
    static constexpr uint32_t kAxisCount = 3;
    static constexpr uint32_t kAxisMouseX = 0;
    static constexpr uint32_t kAxisMouseY = 1;
    static constexpr uint32_t kAxisWheel = 2;
    static constexpr int32_t kPadCount = input::kMaxPads;
    static constexpr uint32_t kJoystickKeys = KEY_JOY_LAST - KEY_JOY_FIRST + 1;
    // A trigger counts as a pressed key from this value (of 255).
    static constexpr uint8_t kTriggerPressed = 128;

    // Key bits clear, axes set up, pads 0 and 1. Not yet a kernel module.
    ImpulseSystem();
    ~ImpulseSystem() override;
    ImpulseSystem(const ImpulseSystem&) = delete;
    ImpulseSystem& operator=(const ImpulseSystem&) = delete;

    // Creates the one input system, adds it to the kernel (subscribed to
    // events 105 to 110) and creates the binding table with its console
    // commands. False when the system cannot be created; true when it exists.
    static bool Init();
    // Removes the system from the kernel and frees it; the binding table goes
    // with ImpulseManager::Destroy.
    static void Shutdown();
    static ImpulseSystem* Get();

    bool HandleEvent(const KernelEvent& event) override;

    // Keys of 350 and above are ignored; a changed bit goes to KeyChanged.
    void SetKeyState(uint32_t key, bool down);
    // Posts 112/113 for keys 231 to 326 and hands the change to the bindings.
    void KeyChanged(uint32_t key, bool down);
    // Releases every held key (with its events) and puts the axes at rest.
    void ReleaseAllKeys();
    bool IsKeyDown(uint32_t key) const {
        return key < KEY_COUNT && (m_pressed[key >> 5] & (1u << (key & 31))) != 0;
    }

    // Sets the second player's pad, releasing all keys when it changes.
    void SetSecondaryPad(int32_t index);
    void SetPrimaryPad(int32_t index) { m_firstPad = index; }
    int32_t GetPrimaryPad() const { return m_firstPad; }
    int32_t GetSecondaryPad() const { return m_secondPad; }

    // Sets the binding table's control mode and returns the previous one;
    // bindings that leave the mode are released first.
    uint32_t SetControlMode(uint32_t mode);
    uint32_t GetControlMode() const;

    const ImpulseAxis& GetAxis(uint32_t index) const { return m_axes[index < kAxisCount ? index : 0]; }
    uint32_t GetAxisCount() const { return m_axisCount; }
    // The last polled state of a pad; zero while not connected.
    const input::PadState& GetPadState(int32_t pad) const {
        return m_pads[pad >= 0 && pad < kPadCount ? pad : 0];
    }
    const input::JoystickState& GetJoystickState() const { return m_joystick; }
    bool IsJoystickPolled() const { return m_joystickPolled; }
    // Shift 0x10000, Ctrl 0x20000 and Caps Lock 0x100000, from the held keys.
    uint32_t GetModifiers() const;

    // Pad polling (PollControllers) and joystick polling (PollJoystick).
    void PollPads();
    void PollJoystickState();

    bool IsRegistered() const { return m_registered; }
    int32_t GetModuleIndex() const { return m_moduleIndex; }

private:
    void DerivePadKeys(int32_t pad, uint32_t firstKey);
    void SetAxis(uint32_t index, float value);

    bool m_registered = false;
    int32_t m_moduleIndex = -1;
    uint32_t m_pressed[(KEY_COUNT + 31) / 32] = {}; // 352 bits
    uint32_t m_axisCount = 0;
    ImpulseAxis m_axes[kAxisCount];
    input::PadState m_pads[kPadCount];
    input::JoystickState m_joystick;
    bool m_joystickPolled = false;
    int32_t m_firstPad = 0;
    int32_t m_secondPad = 1;
};

// Opens the pads and the plain joystick (dead zone and saturation from the
// cvars) and stops every motor. False when the device layer cannot start;
// keyboard and mouse work without it.
bool InitControllers();
void ReleaseControllers();
// Per frame: reads pads 0 to 3 and turns the players' pads into keys.
void PollControllers();
// Per frame: reads the plain joystick and sets keys 295 to 326.
void PollJoystick();
int32_t CountXInputPads();
bool IsXInputPadConnected(int32_t index);
// The one character the key gives under the keyboard layout, with Shift and
// Caps Lock taken from the held keys 16 and 20.
bool KeyToChar(uint32_t virtualKey, char& out);
// Window activation and deactivation: releases every key and enables or
// disables the pads. Nothing while the input system does not exist.
void SetInputActive(bool active);

extern Cvar g_joyDeadZone;   // joy_deadZone
extern Cvar g_joySaturation; // joy_saturation

} // namespace kyv
