/*
 * Drives the pad and joystick layer with virtual SDL devices and checks what its polling functions
 * report. A test attaches devices and sets their controls, then calls UpdateDevices, which brings
 * arrivals, departures and new control values into the layer's shared state, and reads the result
 * through the pad or joystick calls. Enabling and motor requests act at once, without an update.
 * The last two tests need no device and check the axis and hat conversions alone.
 */
#include "platform/input/InputDevices.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "VirtualDevices.h"

namespace kyv::input {
namespace {

using test::VirtualDevice;

class InputDevicesTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The dummy drivers have to be chosen before Init starts the layer.
        test::UseDummyDrivers();
        ASSERT_TRUE(Init());
        EnablePads(true);
    }
    void TearDown() override {
        // The virtual devices go first, while the input layer is still running.
        m_devices.clear();
        Shutdown();
    }
    VirtualDevice& Attach(bool pad) {
        m_devices.push_back(std::make_unique<VirtualDevice>(pad));
        EXPECT_TRUE(m_devices.back()->IsAttached()) << SDL_GetError();
        return *m_devices.back();
    }
    // Held by pointer so that the references handed out by Attach stay valid when the vector
    // grows; the joystick test attaches another pad while it holds one.
    std::vector<std::unique_ptr<VirtualDevice>> m_devices;
};

TEST_F(InputDevicesTest, PadButtonsTriggersAndThumbs) {
    VirtualDevice& pad = Attach(true);
    UpdateDevices();
    ASSERT_EQ(CountPads(), 1);
    ASSERT_TRUE(IsPadConnected(0));
    EXPECT_FALSE(IsPadConnected(1));
    EXPECT_FALSE(HasJoystick()); // a pad is never the plain joystick

    const struct {
        SDL_GameControllerButton button;
        uint16_t bit;
    } buttons[] = {
        {SDL_CONTROLLER_BUTTON_DPAD_UP, PAD_UP},     {SDL_CONTROLLER_BUTTON_DPAD_DOWN, PAD_DOWN},
        {SDL_CONTROLLER_BUTTON_DPAD_LEFT, PAD_LEFT}, {SDL_CONTROLLER_BUTTON_DPAD_RIGHT, PAD_RIGHT},
        {SDL_CONTROLLER_BUTTON_START, PAD_START},    {SDL_CONTROLLER_BUTTON_BACK, PAD_BACK},
        {SDL_CONTROLLER_BUTTON_LEFTSTICK, PAD_LEFT_THUMB}, {SDL_CONTROLLER_BUTTON_RIGHTSTICK, PAD_RIGHT_THUMB},
        {SDL_CONTROLLER_BUTTON_LEFTSHOULDER, PAD_LEFT_SHOULDER},
        {SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, PAD_RIGHT_SHOULDER},
        {SDL_CONTROLLER_BUTTON_A, PAD_A}, {SDL_CONTROLLER_BUTTON_B, PAD_B},
        {SDL_CONTROLLER_BUTTON_X, PAD_X}, {SDL_CONTROLLER_BUTTON_Y, PAD_Y},
    };
    PadState state;
    for (const auto& b : buttons) {
        pad.Button(b.button, true);
        UpdateDevices();
        ASSERT_TRUE(GetPadState(0, state));
        // Comparing the whole mask also shows that the previous button, released without an update
        // of its own, is gone by now.
        EXPECT_EQ(state.buttons, b.bit) << "button " << b.button;
        pad.Button(b.button, false);
    }

    pad.Axis(SDL_CONTROLLER_AXIS_TRIGGERLEFT, test::kTriggerRaw127);
    pad.Axis(SDL_CONTROLLER_AXIS_TRIGGERRIGHT, test::kTriggerRaw128);
    pad.Axis(SDL_CONTROLLER_AXIS_LEFTX, 1000);
    // SDL counts down as positive and the pad state counts up as positive, so the Y axes change
    // sign. Negating -32768 gives 32768, which does not fit in 16 bits, so the result is limited
    // to 32767.
    pad.Axis(SDL_CONTROLLER_AXIS_LEFTY, -32768); // pushed fully up
    pad.Axis(SDL_CONTROLLER_AXIS_RIGHTX, -2000);
    pad.Axis(SDL_CONTROLLER_AXIS_RIGHTY, 3000);
    UpdateDevices();
    ASSERT_TRUE(GetPadState(0, state));
    EXPECT_EQ(state.buttons, 0);
    EXPECT_EQ(state.leftTrigger, 127);
    EXPECT_EQ(state.rightTrigger, 128);
    EXPECT_EQ(state.leftThumbX, 1000);
    EXPECT_EQ(state.leftThumbY, 32767);
    EXPECT_EQ(state.rightThumbX, -2000);
    EXPECT_EQ(state.rightThumbY, -3000);

    pad.Axis(SDL_CONTROLLER_AXIS_TRIGGERLEFT, 32767);
    UpdateDevices();
    ASSERT_TRUE(GetPadState(0, state));
    EXPECT_EQ(state.leftTrigger, 255);
}

TEST_F(InputDevicesTest, DisabledPadsReadNeutral) {
    VirtualDevice& pad = Attach(true);
    pad.Button(SDL_CONTROLLER_BUTTON_A, true);
    UpdateDevices();
    PadState state;
    // No update follows, so disabling acts on the read itself. The pad still counts as connected,
    // and its real state returns on enabling.
    EnablePads(false);
    EXPECT_TRUE(GetPadState(0, state));
    EXPECT_EQ(state.buttons, 0);
    EnablePads(true);
    EXPECT_TRUE(GetPadState(0, state));
    EXPECT_EQ(state.buttons, PAD_A);
}

TEST_F(InputDevicesTest, PadsTakeFreeSlotsAndLeave) {
    for (int i = 0; i < 5; ++i) Attach(true);
    UpdateDevices();
    EXPECT_EQ(CountPads(), 4);
    EXPECT_EQ(CountUnassignedPads(), 1);
    DeviceIds ids;
    ASSERT_TRUE(GetPadIds(1, ids));
    EXPECT_EQ(ids.vendor, VirtualDevice::kVendor);
    // Copied because ids is filled again below. The pad is then found by its instance, not by
    // assuming that slots follow the order of attachment.
    const SDL_JoystickID second = ids.instance;

    // The pad of slot 1 goes: the slot empties, and the fifth pad takes it.
    for (auto& device : m_devices) {
        if (device->Instance() == second) device->Detach();
    }
    UpdateDevices();
    EXPECT_EQ(CountPads(), 4);
    EXPECT_EQ(CountUnassignedPads(), 0);
    ASSERT_TRUE(GetPadIds(1, ids));
    EXPECT_EQ(ids.instance, m_devices[4]->Instance());

    m_devices[4]->Detach();
    UpdateDevices();
    EXPECT_FALSE(IsPadConnected(1));
    PadState state;
    // A nonzero start shows that a failed read clears the state.
    state.buttons = 7;
    EXPECT_FALSE(GetPadState(1, state));
    EXPECT_EQ(state.buttons, 0);
    EXPECT_FALSE(GetPadState(-1, state));
    EXPECT_FALSE(GetPadState(4, state));
}

TEST_F(InputDevicesTest, MotorsFollowRequestsAndEnabling) {
    VirtualDevice& pad = Attach(true);
    UpdateDevices();
    EXPECT_TRUE(SetPadMotors(0, 1000, 2000));
    EXPECT_EQ(pad.m_low, 1000);
    EXPECT_EQ(pad.m_high, 2000);

    EnablePads(false);
    // Disabling stops the motors but keeps the requested speeds, which enabling sends again.
    EXPECT_EQ(pad.m_low, 0);
    EXPECT_EQ(pad.m_high, 0);
    EnablePads(true);
    EXPECT_EQ(pad.m_low, 1000);
    EXPECT_EQ(pad.m_high, 2000);

    // Slots without a pad remember the request and answer false.
    EXPECT_FALSE(SetPadMotors(2, 5, 6));
    uint16_t left = 0, right = 0;
    GetPadMotors(2, left, right);
    EXPECT_EQ(left, 5);
    EXPECT_EQ(right, 6);
    EXPECT_FALSE(SetPadMotors(4, 1, 1));
    // A slot out of range reads as zero and overwrites the 5 and 6 left from the call before.
    GetPadMotors(-1, left, right);
    EXPECT_EQ(left, 0);
    EXPECT_EQ(right, 0);
}

TEST_F(InputDevicesTest, PlainJoystickAfterPadsIsOpenedAndScaled) {
    // Both limits are in hundredths of a percent of full deflection: a dead zone of 2.5 % and
    // saturation at 95 %. Axis 2 at 500 of 32767 is about 1.5 % and so reads as 0.
    SetJoystickRange(250, 9500);
    // Pads on both sides of the stick make sure it is found by kind and not by device index.
    Attach(true);
    VirtualDevice& stick = Attach(false);
    Attach(true);
    UpdateDevices();
    EXPECT_EQ(CountPads(), 2);
    ASSERT_TRUE(HasJoystick());
    DeviceIds ids;
    ASSERT_TRUE(GetJoystickIds(ids));
    EXPECT_EQ(ids.instance, stick.Instance());

    stick.Axis(0, 32767);
    stick.Axis(1, -32768);
    stick.Axis(2, 500); // inside the dead zone
    stick.Axis(6, 16384);
    stick.Hat(0, SDL_HAT_LEFT);
    stick.Button(0, true);
    stick.Button(31, true);
    UpdateDevices();
    JoystickState state;
    ASSERT_TRUE(PollJoystick(state));
    EXPECT_EQ(state.x, 1000);
    EXPECT_EQ(state.y, -1000);
    EXPECT_EQ(state.z, 0);
    EXPECT_EQ(state.sliders[0], ScaleAxis(16384, 250, 9500));
    EXPECT_EQ(state.povs[0], 27000u);
    EXPECT_EQ(state.povs[1], kPovCentred);
    EXPECT_EQ(state.buttons[0], 0x80);
    EXPECT_EQ(state.buttons[1], 0);
    EXPECT_EQ(state.buttons[31], 0x80);

    stick.Detach();
    UpdateDevices();
    EXPECT_FALSE(HasJoystick());
    EXPECT_FALSE(PollJoystick(state));
    // A failed poll also clears the values left from the last good one.
    EXPECT_EQ(state.x, 0);
}

TEST(InputDevicesHelpers, ScaleAxis) {
    const struct {
        int32_t raw, deadZone, saturation, expected;
    } cases[] = {
        {0, 250, 9500, 0},
        {32767, 250, 9500, 1000},
        {-32768, 250, 9500, -1000},
        {819, 250, 9500, 0},       // 2.5 % of the range: at the dead zone
        {31130, 250, 9500, 1000},  // 95 %: saturated
        {16384, 0, 10000, 500},
        {-16384, 0, 10000, -500},
        {16384, 2000, 8000, 500},  // halfway between 20 % and 80 %
        {20000, 5000, 5000, 1000}, // saturation at the dead zone
        {100000, -5, 20000, 1000}, // clamped inputs
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ScaleAxis(c.raw, c.deadZone, c.saturation), c.expected)
            << c.raw << " " << c.deadZone << " " << c.saturation;
    }
}

TEST(InputDevicesHelpers, HatToPov) {
    const struct {
        uint8_t hat;
        uint32_t pov;
    } cases[] = {
        {SDL_HAT_CENTERED, kPovCentred}, {SDL_HAT_UP, 0},         {SDL_HAT_RIGHTUP, 4500},
        {SDL_HAT_RIGHT, 9000},           {SDL_HAT_RIGHTDOWN, 13500}, {SDL_HAT_DOWN, 18000},
        {SDL_HAT_LEFTDOWN, 22500},       {SDL_HAT_LEFT, 27000},    {SDL_HAT_LEFTUP, 31500},
        {0x0F, kPovCentred},
    };
    for (const auto& c : cases) EXPECT_EQ(HatToPov(c.hat), c.pov) << int(c.hat);
}

} // namespace
} // namespace kyv::input
