/*
 * Drives the input system through kernel events, direct calls and virtual SDL devices, and checks
 * the key states, axes, bound command text and pad key events that result. The fixture works on
 * state shared by the whole program, such as the kernel and the two command buffers, so it clears
 * that state before and after each test. Input goes in through Deliver or a device followed by a
 * poll. Results come out through TakeCommands and TakePadEvents, which empty what they read, so
 * each check sees only what happened since the one before it.
 */
#include "core/ImpulseSystem.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/input/VirtualDevices.h"
#include "core/CommandBuffer.h"
#include "core/Cvar.h"
#include "core/ImpulseManager.h"

namespace kyv {
namespace {

// Records the pad key events that reach the kernel's subscribers.
class PadEventRecorder : public KernelModule {
public:
    bool HandleEvent(const KernelEvent& event) override {
        m_events.push_back(event);
        return true;
    }
    std::vector<KernelEvent> m_events;
};

class ImpulseSystemTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { CloseCvarRegistration(); }

    void SetUp() override {
        m_kernel = GetKernel();
        ASSERT_NE(m_kernel, nullptr);
        m_kernel->Dispatch(); // nothing left over from other tests
        ASSERT_TRUE(ImpulseSystem::Init());
        m_system = ImpulseSystem::Get();
        ASSERT_NE(m_system, nullptr);
        m_system->SetControlMode(1);
        // The kernel gets the address of a fixture member here, so TearDown has to take the module
        // out again before the fixture is destroyed.
        m_recorderIndex = m_kernel->AddModule(&m_recorder);
        ASSERT_GE(m_recorderIndex, 0);
        m_kernel->Subscribe(m_recorderIndex, EV_PAD_KEY_DOWN);
        m_kernel->Subscribe(m_recorderIndex, EV_PAD_KEY_UP);
        // Cleared last, so that text left by an earlier test or written during the steps above is
        // not taken for a result of the test.
        GetCommandBuffer().Clear();
        GetBindingCommandBuffer().Clear();
    }
    void TearDown() override {
        // The order matters: the devices go first, then the controllers, and the dispatch then
        // drains what is still queued while the recorder and the input system are there to receive
        // it. Only after that are both taken down.
        m_devices.clear();
        ReleaseControllers();
        m_kernel->Dispatch();
        m_kernel->RemoveModule(m_recorderIndex);
        ImpulseSystem::Shutdown();
        ImpulseManager::Destroy();
        GetCommandBuffer().Clear();
        GetBindingCommandBuffer().Clear();
    }

    // Dispatches right after posting, so the handlers have run when this returns. Events that
    // those handlers post themselves stay queued until the next dispatch.
    void Deliver(int32_t id, intptr_t p1, intptr_t p2 = 0) {
        m_kernel->Post(KernelEvent{id, p1, p2});
        m_kernel->Dispatch();
    }
    // Pad key events delivered since the last call, as "down 241" / "up 241".
    std::vector<std::string> TakePadEvents() {
        // Pad key events are posted, not sent, so they reach the recorder only through this
        // dispatch.
        m_kernel->Dispatch();
        std::vector<std::string> out;
        for (const KernelEvent& e : m_recorder.m_events) {
            EXPECT_EQ(e.param2, 0);
            // Anything that is not a key down is written as "up", which works because the recorder
            // subscribes to just these two ids.
            out.push_back((e.id == EV_PAD_KEY_DOWN ? "down " : "up ") + std::to_string(e.param1));
        }
        m_recorder.m_events.clear();
        return out;
    }
    std::string TakeCommands() {
        CommandBuffer& buffer = GetBindingCommandBuffer();
        // Copies the text by its length before the buffer is cleared.
        std::string text(buffer.GetText(), buffer.GetLength());
        buffer.Clear();
        return text;
    }
    // The returned reference stays valid when further pads are attached: the vector may move its
    // unique_ptrs, but not the devices they own.
    test::VirtualDevice& AttachPad() {
        m_devices.push_back(std::make_unique<test::VirtualDevice>(true));
        EXPECT_TRUE(m_devices.back()->IsAttached()) << SDL_GetError();
        return *m_devices.back();
    }

    Kernel* m_kernel = nullptr;
    ImpulseSystem* m_system = nullptr;
    PadEventRecorder m_recorder;
    int32_t m_recorderIndex = -1;
    // Owns the devices; clearing it is also how a test unplugs them.
    std::vector<std::unique_ptr<test::VirtualDevice>> m_devices;
};

TEST_F(ImpulseSystemTest, StartsWithAxesAndPadsSetUp) {
    EXPECT_TRUE(m_system->IsRegistered());
    EXPECT_EQ(m_system->GetAxisCount(), 3u);
    EXPECT_FLOAT_EQ(m_system->GetAxis(0).m_range, 1024.0f);
    EXPECT_FLOAT_EQ(m_system->GetAxis(1).m_range, 768.0f);
    EXPECT_FLOAT_EQ(m_system->GetAxis(2).m_range, 1.0f);
    EXPECT_FLOAT_EQ(m_system->GetAxis(0).m_threshold, 0.001f);
    EXPECT_FLOAT_EQ(m_system->GetAxis(2).m_threshold, 0.999f);
    EXPECT_EQ(m_system->GetPrimaryPad(), 0);
    EXPECT_EQ(m_system->GetSecondaryPad(), 1);
    // Covers keys 0 to 359, so keyboard, mouse, pad and joystick keys must all start released.
    for (uint32_t key = 0; key < 360; ++key) EXPECT_FALSE(m_system->IsKeyDown(key));
}

// Mouse button n becomes key 224 + n for n from 0 to 4, so button 4 is key 228. Buttons 5 and -1
// would land on the neighbouring keys 229 and 223 and must be ignored.
TEST_F(ImpulseSystemTest, KeyAndMouseButtonEvents) {
    ASSERT_TRUE(ImpulseManager::Get()->Bind("attack", 1, "mouse1"));
    Deliver(EV_MOUSE_DOWN, 0);
    EXPECT_TRUE(m_system->IsKeyDown(224));
    EXPECT_EQ(TakeCommands(), "attack\n");
    Deliver(EV_MOUSE_DOWN, 0); // a second down without an up changes nothing
    EXPECT_EQ(TakeCommands(), "");
    Deliver(EV_MOUSE_UP, 0);
    EXPECT_FALSE(m_system->IsKeyDown(224));
    // A binding without a leading plus has no release command, so letting go adds only the line
    // end.
    EXPECT_EQ(TakeCommands(), "\n");

    Deliver(EV_MOUSE_DOWN, 4);
    EXPECT_TRUE(m_system->IsKeyDown(228));
    Deliver(EV_MOUSE_DOWN, 5);
    Deliver(EV_MOUSE_DOWN, -1);
    EXPECT_FALSE(m_system->IsKeyDown(229));
    EXPECT_FALSE(m_system->IsKeyDown(223));

    Deliver(EV_KEY_DOWN, 'A');
    EXPECT_TRUE(m_system->IsKeyDown('A'));
    Deliver(EV_KEY_DOWN, -65);
    Deliver(EV_KEY_DOWN, 350);
    // The low 32 bits of this value are zero, so a handler that narrowed it before checking its
    // range would take it for key 0.
    Deliver(EV_KEY_DOWN, intptr_t(1) << 40);
    Deliver(EV_KEY_UP, 'A');
    EXPECT_FALSE(m_system->IsKeyDown('A'));
    EXPECT_TRUE(TakePadEvents().empty()); // keyboard and mouse keys are not posted
}

// One wheel event gives a full press and release, so the key is already up when the event has been
// handled. The size of the step does not matter for the keys: -2 still runs zoomOut once, followed
// by the empty line of its release.
TEST_F(ImpulseSystemTest, WheelPressesAndReleasesAtOnce) {
    ASSERT_TRUE(ImpulseManager::Get()->Bind("+zoomIn", 1, "mwheelup"));
    ASSERT_TRUE(ImpulseManager::Get()->Bind("zoomOut", 1, "mwheeldown"));
    Deliver(EV_MOUSE_WHEEL, 1);
    EXPECT_FALSE(m_system->IsKeyDown(229));
    EXPECT_EQ(TakeCommands(), "+zoomIn\n-zoomIn\n");
    EXPECT_FLOAT_EQ(m_system->GetAxis(2).m_value, 1.0f);
    EXPECT_FLOAT_EQ(m_system->GetAxis(2).m_delta, 1.0f);
    Deliver(EV_MOUSE_WHEEL, -2);
    EXPECT_EQ(TakeCommands(), "zoomOut\n\n");
    EXPECT_FLOAT_EQ(m_system->GetAxis(2).m_value, -2.0f);
    // The delta is the new value minus the previous one: -2 - 1 = -3.
    EXPECT_FLOAT_EQ(m_system->GetAxis(2).m_delta, -3.0f);
}

TEST_F(ImpulseSystemTest, MouseMoveSetsAxesAndDeltas) {
    Deliver(EV_MOUSE_MOVE, FloatToEventParam(100.5f), FloatToEventParam(200.0f));
    // The second move gives deltas against the first: 90 - 100.5 = -10.5 and 250.25 - 200 = 50.25.
    Deliver(EV_MOUSE_MOVE, FloatToEventParam(90.0f), FloatToEventParam(250.25f));
    EXPECT_FLOAT_EQ(m_system->GetAxis(0).m_value, 90.0f);
    EXPECT_FLOAT_EQ(m_system->GetAxis(0).m_delta, -10.5f);
    EXPECT_FLOAT_EQ(m_system->GetAxis(1).m_value, 250.25f);
    EXPECT_FLOAT_EQ(m_system->GetAxis(1).m_delta, 50.25f);
}

TEST_F(ImpulseSystemTest, DeactivationReleasesEveryHeldKey) {
    ASSERT_TRUE(ImpulseManager::Get()->Bind("+forward", 1, "w"));
    Deliver(EV_KEY_DOWN, 'W');
    // Keys 241 and 300 are set directly, without a device; both lie in the range whose changes are
    // posted as pad events, while 'W' is not reported that way.
    m_system->SetKeyState(241, true);
    m_system->SetKeyState(300, true);
    Deliver(EV_MOUSE_MOVE, FloatToEventParam(10.0f), FloatToEventParam(20.0f));
    EXPECT_EQ(TakeCommands(), "+forward\n");
    EXPECT_EQ(TakePadEvents(), (std::vector<std::string>{"down 241", "down 300"}));

    SetInputActive(false);
    EXPECT_FALSE(input::ArePadsEnabled());
    EXPECT_FALSE(m_system->IsKeyDown('W'));
    EXPECT_FALSE(m_system->IsKeyDown(241));
    EXPECT_EQ(TakeCommands(), "-forward\n");
    // The releases go through the normal path, with commands and events, and arrive in ascending
    // key order.
    EXPECT_EQ(TakePadEvents(), (std::vector<std::string>{"up 241", "up 300"}));
    EXPECT_FLOAT_EQ(m_system->GetAxis(0).m_value, 0.0f);
    // The axes return to zero as a movement of their own, so the delta is 0 - 10 = -10.
    EXPECT_FLOAT_EQ(m_system->GetAxis(0).m_delta, -10.0f);
    EXPECT_FLOAT_EQ(m_system->GetAxis(1).m_delta, -20.0f);

    SetInputActive(true);
    EXPECT_TRUE(input::ArePadsEnabled());
    // Activation does not press the released keys again; a new key down has to arrive first.
    EXPECT_EQ(TakeCommands(), "");
}

TEST_F(ImpulseSystemTest, ChangingTheSecondPadReleasesKeys) {
    Deliver(EV_KEY_DOWN, 'W');
    // The second pad is already 1, so this call changes nothing and the key stays held. Only a
    // real change releases keys, and then keyboard keys too.
    m_system->SetSecondaryPad(1);
    EXPECT_TRUE(m_system->IsKeyDown('W'));
    m_system->SetSecondaryPad(2);
    EXPECT_FALSE(m_system->IsKeyDown('W'));
    EXPECT_EQ(m_system->GetSecondaryPad(), 2);
}

TEST_F(ImpulseSystemTest, PadsMakeKeysAndPostEvents) {
    test::UseDummyDrivers();
    ASSERT_TRUE(InitControllers());
    test::VirtualDevice& first = AttachPad();
    test::VirtualDevice& second = AttachPad();
    PollControllers();
    EXPECT_EQ(CountXInputPads(), 2);
    EXPECT_TRUE(IsXInputPadConnected(1));
    EXPECT_FALSE(IsXInputPadConnected(2));
    EXPECT_FALSE(IsXInputPadConnected(-1));
    EXPECT_FALSE(IsXInputPadConnected(4));
    // Drops anything posted while the pads were being attached, so the trigger checks start from
    // an empty list.
    TakePadEvents();

    // A trigger is analogue but makes a key: at 127 it still counts as released, at 128 it is
    // pressed.
    first.Axis(SDL_CONTROLLER_AXIS_TRIGGERLEFT, test::kTriggerRaw127);
    PollControllers();
    EXPECT_EQ(m_system->GetPadState(0).leftTrigger, 127);
    EXPECT_FALSE(m_system->IsKeyDown(241));
    EXPECT_TRUE(TakePadEvents().empty());

    first.Axis(SDL_CONTROLLER_AXIS_TRIGGERLEFT, test::kTriggerRaw128);
    PollControllers();
    EXPECT_TRUE(m_system->IsKeyDown(241));
    EXPECT_EQ(TakePadEvents(), std::vector<std::string>{"down 241"});

    // Every button of both players' pads, in key order.
    const SDL_GameControllerButton buttons[] = {
        SDL_CONTROLLER_BUTTON_DPAD_UP, SDL_CONTROLLER_BUTTON_DPAD_DOWN, SDL_CONTROLLER_BUTTON_DPAD_LEFT,
        SDL_CONTROLLER_BUTTON_DPAD_RIGHT, SDL_CONTROLLER_BUTTON_START, SDL_CONTROLLER_BUTTON_BACK,
        SDL_CONTROLLER_BUTTON_LEFTSTICK, SDL_CONTROLLER_BUTTON_RIGHTSTICK, SDL_CONTROLLER_BUTTON_LEFTSHOULDER,
        SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, SDL_CONTROLLER_BUTTON_INVALID, SDL_CONTROLLER_BUTTON_INVALID,
        SDL_CONTROLLER_BUTTON_A, SDL_CONTROLLER_BUTTON_B, SDL_CONTROLLER_BUTTON_X, SDL_CONTROLLER_BUTTON_Y,
    };
    // Lets go of the trigger and discards its release event, which would otherwise show up in the
    // first comparison of the loop.
    first.Axis(SDL_CONTROLLER_AXIS_TRIGGERLEFT, -32768);
    PollControllers();
    TakePadEvents();
    for (uint32_t k = 0; k < PADKEY_COUNT; ++k) {
        // Offsets 10 and 11 have no button to press. Their placeholders keep the later buttons at
        // their own offsets, so A stays at 12.
        if (buttons[k] == SDL_CONTROLLER_BUTTON_INVALID) continue;
        for (int pad = 0; pad < 2; ++pad) {
            test::VirtualDevice& device = pad == 0 ? first : second;
            const uint32_t key = (pad == 0 ? KEY_PAD0_FIRST : KEY_PAD1_FIRST) + k;
            device.Button(buttons[k], true);
            PollControllers();
            EXPECT_TRUE(m_system->IsKeyDown(key)) << key;
            device.Button(buttons[k], false);
            // Press and release are polled separately; with a single poll after both, the press
            // could go unseen.
            PollControllers();
            EXPECT_FALSE(m_system->IsKeyDown(key)) << key;
            EXPECT_EQ(TakePadEvents(),
                      (std::vector<std::string>{"down " + std::to_string(key), "up " + std::to_string(key)}));
        }
    }
    // The trigger stays pulled from here on, so the switch below has a held key to release and a
    // state that can still be read.
    second.Axis(SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 32767);
    PollControllers();
    EXPECT_TRUE(m_system->IsKeyDown(KEY_PAD1_FIRST + PADKEY_RTRIGGER));

    // Without a second player the second pad makes no keys.
    m_system->SetSecondaryPad(-1);
    // Removes what the switch itself posted, so the last check covers only the poll that follows.
    TakePadEvents();
    PollControllers();
    EXPECT_FALSE(m_system->IsKeyDown(KEY_PAD1_FIRST + PADKEY_RTRIGGER));
    EXPECT_EQ(m_system->GetPadState(1).rightTrigger, 255); // the state is still read
    EXPECT_TRUE(TakePadEvents().empty());
}

TEST_F(ImpulseSystemTest, JoystickButtonsMakeKeys) {
    test::UseDummyDrivers();
    ASSERT_TRUE(InitControllers());
    m_devices.push_back(std::make_unique<test::VirtualDevice>(false, 2, 1, 40));
    test::VirtualDevice& stick = *m_devices.back();
    PollControllers();
    PollJoystick();
    EXPECT_TRUE(m_system->IsJoystickPolled());
    TakePadEvents();

    // Joystick button n becomes key 295 + n for the first 32 buttons: 0 gives 295 and 31 gives
    // 326. Button 35 makes no key but still appears in the raw state.
    stick.Button(0, true);
    stick.Button(31, true);
    stick.Button(35, true); // beyond the 32 keys
    PollControllers();
    PollJoystick();
    EXPECT_TRUE(m_system->IsKeyDown(295));
    EXPECT_TRUE(m_system->IsKeyDown(326));
    EXPECT_FALSE(m_system->IsKeyDown(327));
    EXPECT_EQ(m_system->GetJoystickState().buttons[35], 0x80);
    EXPECT_EQ(TakePadEvents(), (std::vector<std::string>{"down 295", "down 326"}));

    m_devices.clear();
    PollControllers();
    PollJoystick();
    EXPECT_FALSE(m_system->IsJoystickPolled());
    EXPECT_TRUE(m_system->IsKeyDown(295)); // a lost device keeps its keys until released
}

TEST_F(ImpulseSystemTest, KeyToCharUsesShiftAndCapsLock) {
    char c = 0;
    ASSERT_TRUE(KeyToChar('Q', c));
    EXPECT_EQ(c, 'q');
    m_system->SetKeyState(KEY_SHIFT, true);
    ASSERT_TRUE(KeyToChar('Q', c));
    EXPECT_EQ(c, 'Q');
    EXPECT_EQ(m_system->GetModifiers(), 0x10000u);
    // Shift is still held here, so the two cancel each other out and the letter is lower case
    // again.
    m_system->SetKeyState(KEY_CAPSLOCK, true);
    ASSERT_TRUE(KeyToChar('Q', c));
    EXPECT_EQ(c, 'q');
    EXPECT_FALSE(KeyToChar(KEY_CTRL, c));
}

TEST(ImpulseSystemCvars, Defaults) {
    // This test does not use the fixture, so it has to close the registration itself before
    // looking up variables.
    CloseCvarRegistration();
    const struct {
        const char* name;
        const char* value;
        int32_t minimum, maximum;
    } cases[] = {{"joy_deadZone", "250", 0, 10000}, {"joy_saturation", "9500", 0, 10000}};
    for (const auto& c : cases) {
        Cvar* cvar = FindCvar(c.name);
        ASSERT_NE(cvar, nullptr) << c.name;
        EXPECT_STREQ(cvar->GetDefault(), c.value);
        EXPECT_EQ(cvar->GetFlags(), uint32_t(CVAR_SAVED));
        EXPECT_EQ(cvar->m_min.i, c.minimum);
        EXPECT_EQ(cvar->m_max.i, c.maximum);
    }
}

} // namespace
} // namespace kyv
