#pragma once
// SDL virtual devices standing in for pads and joysticks in tests: a virtual
// game controller (SDL's standard button and axis order) or a plain stick,
// with setters that take effect at the next device update.
#include <SDL.h>

#include <cstdint>
#include <cstdlib>

namespace kyv::test {

class VirtualDevice {
public:
    static constexpr Uint16 kVendor = 0x1234;

    // A game controller when pad is true, else a flight stick with the given
    // numbers of axes, hats and buttons.
    explicit VirtualDevice(bool pad, int axes = 8, int hats = 1, int buttons = 40, Uint16 product = 0x0001) {
        SDL_VirtualJoystickDesc desc{};
        desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
        desc.vendor_id = kVendor;
        desc.product_id = product;
        desc.userdata = this;
        if (pad) {
            desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
            desc.naxes = SDL_CONTROLLER_AXIS_MAX;
            desc.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
            desc.name = "test pad";
            desc.Rumble = [](void* self, Uint16 low, Uint16 high) {
                static_cast<VirtualDevice*>(self)->m_low = low;
                static_cast<VirtualDevice*>(self)->m_high = high;
                ++static_cast<VirtualDevice*>(self)->m_rumbleCalls;
                return 0;
            };
        } else {
            desc.type = SDL_JOYSTICK_TYPE_FLIGHT_STICK;
            desc.naxes = Uint16(axes);
            desc.nhats = Uint16(hats);
            desc.nbuttons = Uint16(buttons);
            desc.name = "test stick";
        }
        const int index = SDL_JoystickAttachVirtualEx(&desc);
        if (index >= 0) {
            m_instance = SDL_JoystickGetDeviceInstanceID(index);
            // Our own handle, for the setters (SDL shares the device).
            m_handle = SDL_JoystickOpen(index);
        }
    }
    ~VirtualDevice() { Detach(); }
    VirtualDevice(const VirtualDevice&) = delete;
    VirtualDevice& operator=(const VirtualDevice&) = delete;

    bool IsAttached() const { return m_handle != nullptr; }
    SDL_JoystickID Instance() const { return m_instance; }

    void Detach() {
        if (m_handle == nullptr) return;
        SDL_JoystickClose(m_handle);
        m_handle = nullptr;
        const int count = SDL_NumJoysticks();
        for (int i = 0; i < count; ++i) {
            if (SDL_JoystickGetDeviceInstanceID(i) == m_instance) {
                SDL_JoystickDetachVirtual(i);
                break;
            }
        }
    }

    void Button(int button, bool down) {
        if (m_handle != nullptr) SDL_JoystickSetVirtualButton(m_handle, button, down ? 1 : 0);
    }
    void Axis(int axis, Sint16 value) {
        if (m_handle != nullptr) SDL_JoystickSetVirtualAxis(m_handle, axis, value);
    }
    void Hat(int hat, Uint8 value) {
        if (m_handle != nullptr) SDL_JoystickSetVirtualHat(m_handle, hat, value);
    }

    Uint16 m_low = 0;
    Uint16 m_high = 0;
    int m_rumbleCalls = 0;

private:
    SDL_Joystick* m_handle = nullptr;
    SDL_JoystickID m_instance = -1;
};

// A raw trigger axis value of a virtual pad that reads as the trigger byte
// 127 (0) or 128 (1): SDL maps the full axis range onto 0..32767.
constexpr Sint16 kTriggerRaw127 = 0;
constexpr Sint16 kTriggerRaw128 = 1;

inline void UseDummyDrivers() {
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    setenv("SDL_AUDIODRIVER", "dummy", 0);
}

} // namespace kyv::test
