#pragma once
// Game pads and the plain joystick, through SDL. Game controllers are the
// pads: they fill up to four slots (the lowest free slot when one appears)
// and are read as a pad state with two rumble motors. The first attached
// joystick that is not a game controller is the one plain joystick, read as
// axes scaled to -1000..1000 with a dead zone and a saturation, four hats and
// 128 buttons. Devices are opened and closed as they come and go; every call
// belongs to the main thread.
#include <cstdint>

namespace kyv::input {

constexpr int32_t kMaxPads = 4;

// Bits of PadState::buttons.
enum PadButton : uint16_t {
    PAD_UP = 0x0001,
    PAD_DOWN = 0x0002,
    PAD_LEFT = 0x0004,
    PAD_RIGHT = 0x0008,
    PAD_START = 0x0010,
    PAD_BACK = 0x0020,
    PAD_LEFT_THUMB = 0x0040,
    PAD_RIGHT_THUMB = 0x0080,
    PAD_LEFT_SHOULDER = 0x0100,
    PAD_RIGHT_SHOULDER = 0x0200,
    PAD_A = 0x1000,
    PAD_B = 0x2000,
    PAD_X = 0x4000,
    PAD_Y = 0x8000,
};

// One pad's state: triggers 0..255, thumbs -32768..32767 with y up.
struct PadState {
    uint16_t buttons = 0;
    uint8_t leftTrigger = 0;
    uint8_t rightTrigger = 0;
    int16_t leftThumbX = 0;
    int16_t leftThumbY = 0;
    int16_t rightThumbX = 0;
    int16_t rightThumbY = 0;
};

constexpr uint32_t kJoystickSliders = 2;
constexpr uint32_t kJoystickPovs = 4;
constexpr uint32_t kJoystickButtons = 128;
// A hat at rest; otherwise hats read in hundredths of a degree clockwise from up.
constexpr uint32_t kPovCentred = 0xFFFFFFFFu;
// Scaled axes lie in -kAxisRange..kAxisRange.
constexpr int32_t kAxisRange = 1000;
// Dead zone and saturation are given in 1/10000 of the axis range.
constexpr int32_t kAxisUnits = 10000;

// The plain joystick's state. Axes 0 to 5 of the device are x, y, z, rx, ry,
// rz, axes 6 and 7 the sliders; a pressed button reads 0x80.
struct JoystickState {
    int32_t x = 0;
    int32_t y = 0;
    int32_t z = 0;
    int32_t rx = 0;
    int32_t ry = 0;
    int32_t rz = 0;
    int32_t sliders[kJoystickSliders] = {};
    uint32_t povs[kJoystickPovs] = {kPovCentred, kPovCentred, kPovCentred, kPovCentred};
    uint8_t buttons[kJoystickButtons] = {};
};

// Brings up SDL's joystick and game-controller subsystems and opens the
// devices present. False when SDL cannot start them. Calling it again while
// up does nothing and answers true.
bool Init();
// Stops every motor, closes every device and shuts the subsystems down.
void Shutdown();
bool IsInitialized();

// Lets SDL read the devices, closes the ones that went away and opens new
// ones. Cheap enough to run every frame.
void UpdateDevices();

// Dead zone and saturation (0..10000 each) for the plain joystick; applied
// when a joystick is opened from now on. Values are clamped to 0..10000.
void SetJoystickRange(int32_t deadZone, int32_t saturation);

// The number of pads connected now.
int32_t CountPads();
bool IsPadConnected(int32_t pad);
// Game controllers present beyond the four slots at the last update.
int32_t CountUnassignedPads();
// Reads a pad; false (and a zero state) for a pad that is not connected or an
// index outside 0..3. While the pads are disabled a connected pad reads as
// neutral.
bool GetPadState(int32_t pad, PadState& out);
// Sets both motors of a pad until the next call (0..65535 each). The speeds
// are remembered for the slot even while no pad is connected; false when the
// index is out of range or no pad is connected there.
bool SetPadMotors(int32_t pad, uint16_t left, uint16_t right);
// The speeds last asked for the slot (0 for an index out of range).
void GetPadMotors(int32_t pad, uint16_t& left, uint16_t& right);
// Disabled pads read as neutral and their motors stand still; enabling again
// restores the motor speeds last asked for.
void EnablePads(bool enabled);
bool ArePadsEnabled();

// Identity of an open pad; false when the slot is empty.
struct DeviceIds {
    uint16_t vendor = 0;
    uint16_t product = 0;
    int32_t instance = -1;
};
bool GetPadIds(int32_t pad, DeviceIds& out);
bool GetJoystickIds(DeviceIds& out);

bool HasJoystick();
// Reads the plain joystick; false when none is open (the state is reset then).
bool PollJoystick(JoystickState& out);

// Helpers shared with the tests.
// A raw axis value (-32768..32767) as -1000..1000 after the dead zone and the
// saturation (units of 1/10000 of the half range).
int32_t ScaleAxis(int32_t raw, int32_t deadZone, int32_t saturation);
// An SDL hat mask as hundredths of a degree, or kPovCentred.
uint32_t HatToPov(uint8_t hat);

} // namespace kyv::input
