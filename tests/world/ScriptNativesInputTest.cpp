// The display, input and controller natives called from Lua: display modes
// by aspect over a stand-in adapter, antialiasing names from the two
// multisample masks, pad rumble on the primary controller's pad, key names
// and codes, the bindings of a command and the commands of a key text,
// releasing a held key, the controller indices and virtual pads and sticks,
// and the argument checks of the family.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "RenderTestSupport.h"
#include "core/CommandBuffer.h"
#include "core/Cvar.h"
#include "core/ImpulseManager.h"
#include "core/ImpulseSystem.h"
#include "core/Kernel.h"
#include "core/PadRumble.h"
#include "platform/input/VirtualDevices.h"
#include "script/ScriptServer.h"
#include "support/LogCapture.h"
#include "support/ScriptEval.h"
#include "world/script/ScriptNatives.h"

namespace kyv::ai {
namespace {

// Any value as text: arrays as {a,b}, tables with string keys as {k=v}
// (keys sorted), nil as "nil".
constexpr char kDumpFunction[] = R"(
function dump(v)
  if type(v) ~= 'table' then return tostring(v) end
  local out = {}
  for i = 1, #v do out[#out + 1] = dump(v[i]) end
  local keys = {}
  for k in pairs(v) do if type(k) ~= 'number' then keys[#keys + 1] = k end end
  table.sort(keys)
  for _, k in ipairs(keys) do out[#out + 1] = k .. '=' .. dump(v[k]) end
  return '{' .. table.concat(out, ',') .. '}'
end
)";

// One native call and the exact text expected back. The call is a Lua expression pasted into
// Run(), and the result is either the dump() text of its value or the whole error message.
struct CallCase {
    const char* call;
    const char* result;
};

// Two flags record which optional systems a test started through StartRender() and Attach(), so
// that TearDown() shuts down only those. The input system and the binding table have no flag and
// are torn down after each test.
class ScriptNativesInputTest : public ::testing::Test {
protected:
    // Cvar registration can already be closed when this suite starts, so it is closed only if
    // still open. This comes before the kernel is created.
    static void SetUpTestSuite() {
        if (!IsCvarRegistrationClosed()) CloseCvarRegistration();
        CreateKernel();
    }

    // The log capture is made first, so it also sees what script start-up writes. The rumble
    // manager and both command buffers are globals that outlive a test, so they are emptied here
    // as well as in TearDown(). The counts and buffer texts checked below rely on starting from
    // nothing.
    void SetUp() override {
        m_log = std::make_unique<test::LogCapture>(LOG_ALL, test::LogCapture::Dispatcher::Create);
        ScriptServer& scripts = GetScriptServer();
        ASSERT_TRUE(scripts.Init());
        GameScriptNatives::Register();
        ASSERT_TRUE(scripts.ExecuteString(kDumpFunction, "dump")) << scripts.GetLastMessage();
        GetRumbleManager().StopAll();
        GetCommandBuffer().Clear();
        GetBindingCommandBuffer().Clear();
    }

    // Undoes the set-up from the outside in: virtual devices go before the controller layer that
    // was polling them, and the script server goes before the log capture, which still receives
    // its last lines.
    void TearDown() override {
        m_devices.clear();
        if (m_controllers) ReleaseControllers();
        if (m_render) rend::Shutdown();
        ImpulseSystem::Shutdown();
        ImpulseManager::Destroy();
        GetRumbleManager().StopAll();
        GetCommandBuffer().Clear();
        GetBindingCommandBuffer().Clear();
        GetScriptServer().Shutdown();
        m_log.reset();
    }

    // The input system with its binding table, in control mode 1.
    ImpulseSystem& StartInput() {
        // A helper that returns a reference has to use EXPECT here, because the ASSERT macros
        // leave the function with a plain return and compile only in void functions.
        EXPECT_TRUE(ImpulseSystem::Init());
        ImpulseSystem* system = ImpulseSystem::Get();
        system->SetControlMode(1);
        return *system;
    }

    // A renderer over an adapter whose display modes the test sets.
    rend::test::FakeObject& StartRender() {
        auto* object = new rend::test::FakeObject;
        EXPECT_TRUE(rend::InitWithObject(object));
        m_render = true;
        return *object;
    }

    // The first call brings up the controller layer, with the dummy drivers selected before it is
    // initialised; later calls only add a device. The vector holds pointers, so a returned
    // reference stays good when more devices are attached, until TearDown() clears the list.
    test::VirtualDevice& Attach(bool pad) {
        if (!m_controllers) {
            test::UseDummyDrivers();
            EXPECT_TRUE(InitControllers());
            m_controllers = true;
        }
        m_devices.push_back(std::make_unique<test::VirtualDevice>(pad));
        EXPECT_TRUE(m_devices.back()->IsAttached()) << SDL_GetError();
        return *m_devices.back();
    }

    // dump() of the call's first result, or the error it raises.
    static std::string Run(const std::string& call) {
        // pcall gives true and the text, or false and the message; select(2, ...) drops that flag,
        // so both outcomes come back as one string. A native that returns nothing also reads as
        // "nil", since dump() then sees its parameter unset. A second result of the native is
        // ignored.
        return test::EvalScript(GetScriptServer(), "select(2, pcall(function() return dump(" + call + ") end))");
    }

    // Cases run in the order listed and a mismatch does not stop the rest; the call text is added
    // to the failure so the case can be found.
    static void ExpectCases(std::initializer_list<CallCase> cases) {
        for (const CallCase& c : cases) EXPECT_EQ(Run(c.call), c.result) << c.call;
    }

    std::unique_ptr<test::LogCapture> m_log;
    std::vector<std::unique_ptr<test::VirtualDevice>> m_devices;
    bool m_render = false;
    bool m_controllers = false;
};

TEST_F(ScriptNativesInputTest, DisplayModesAreFilteredByAspect) {
    // Without a renderer there are no modes.
    EXPECT_EQ(Run("GetDisplayModes()"), "{}");

    rend::test::FakeObject& adapter = StartRender();
    using gfx::Format;
    // The list is deliberately out of order, holds 1024x768 at two refresh rates and includes the
    // small 600x450. The answers must come sorted by width and then height, with one entry per
    // size. 600x450 is missing from them even for 0.75, although 450 / 600 is exactly that.
    adapter.modes = {{1920, 1080, 60, Format::X8R8G8B8}, {800, 600, 60, Format::X8R8G8B8},
                     {600, 450, 60, Format::X8R8G8B8},   {1280, 720, 60, Format::X8R8G8B8},
                     {1280, 1024, 60, Format::X8R8G8B8}, {1024, 768, 75, Format::X8R8G8B8},
                     {1024, 768, 60, Format::X8R8G8B8},  {640, 480, 60, Format::X8R8G8B8}};
    const char* all = "{{height=480,width=640},{height=600,width=800},{height=768,width=1024},"
                      "{height=720,width=1280},{height=1024,width=1280},{height=1080,width=1920}}";
    // The aspect is height over width: 480 / 640 = 0.75, 720 / 1280 = 0.5625, 1024 / 1280 = 0.8.
    // Zero, a negative number or no argument turns the filter off. The match has a small
    // tolerance: 0.7505 is 0.0005 away and still finds the 0.75 modes, while 0.752 is 0.002 away
    // and finds none.
    ExpectCases({
        {"GetDisplayModes()", all},
        {"GetDisplayModes(0)", all},
        {"GetDisplayModes(-1)", all},
        {"GetDisplayModes(0.75)", "{{height=480,width=640},{height=600,width=800},{height=768,width=1024}}"},
        {"GetDisplayModes(0.7505)", "{{height=480,width=640},{height=600,width=800},{height=768,width=1024}}"},
        {"GetDisplayModes(0.752)", "{}"},
        {"GetDisplayModes(0.5625)", "{{height=720,width=1280},{height=1080,width=1920}}"},
        {"GetDisplayModes(0.8)", "{{height=1024,width=1280}}"},
        {"GetDisplayModes('wide')", "Bad #0 argument type: float expected"},
    });
}

TEST_F(ScriptNativesInputTest, AntialiasingNamesFollowTheMaskOfThePresentation) {
    rend::MsaaState& msaa = rend::Globals().msaa;
    // The masks are global renderer state, changed here without starting a renderer, so the old
    // values are put back by hand. Only EXPECT checks stand in between, and these do not leave the
    // test early.
    const rend::MsaaState saved = msaa;
    msaa.windowedMask = rend::MSAA_2X | rend::MSAA_4X;
    msaa.fullScreenMask = 0x7F;
    const char* every = "{2xMSAA,4xMSAA,6xMSAA,8xCSAA,8xMSAA,16xCSAA,16xMSAA}";
    // True selects the windowed mask; false or no argument selects the full-screen one. The number
    // 1 is refused rather than taken as true.
    ExpectCases({
        {"GetAntialiasingModes(true)", "{2xMSAA,4xMSAA}"},
        {"GetAntialiasingModes()", every},
        {"GetAntialiasingModes(false)", every},
        {"GetAntialiasingModes(1)", "Bad #0 argument type: bool expected"},
    });
    // Coverage modes are listed before the plain mode of the same count.
    msaa.fullScreenMask = rend::MSAA_8X | rend::MSAA_8X_COVERAGE | rend::MSAA_16X | rend::MSAA_16X_COVERAGE;
    msaa.windowedMask = 0;
    ExpectCases({
        {"GetAntialiasingModes()", "{8xCSAA,8xMSAA,16xCSAA,16xMSAA}"},
        {"GetAntialiasingModes(true)", "{}"},
    });
    msaa = saved;

    rend::DeviceFeatures& features = rend::Globals().features;
    const rend::DeviceFeatures savedFeatures = features;
    features.maxAnisotropy = 16;
    features.psVersion = 22;
    ExpectCases({{"GetMaxAnisoLevel()", "16"}, {"GetPSVersion()", "22"}});
    features = savedFeatures;
}

TEST_F(ScriptNativesInputTest, RumbleGoesToThePrimaryPadAndAnIdReplacesItsEntry) {
    // No input system: no primary pad, nothing is added anywhere.
    EXPECT_EQ(Run("AddGamepadRumble(1, 0.5, 0.5)"), "nil");
    // Each pad is checked, since a rumble sent to a wrong default pad would otherwise go
    // unnoticed.
    for (int32_t pad = 0; pad < RumbleManager::kPadCount; ++pad) EXPECT_EQ(GetRumbleManager().GetCount(pad), 0u);

    ImpulseSystem& input = StartInput();
    RumbleManager& rumble = GetRumbleManager();
    // Without a fourth argument the entry gets id -1, and such entries do not replace each other,
    // so two calls leave two entries. Strengths scale to 65535 and drop the fraction: 0.5 gives
    // 32767.5 and is stored as 32767, 0.25 gives 16383.75 and is stored as 16383.
    Run("AddGamepadRumble(1, 0.5, 0.25)");
    Run("AddGamepadRumble(2, 1, 0)");
    ASSERT_EQ(rumble.GetCount(0), 2u);
    EXPECT_EQ(rumble.GetEntry(0, 0)->m_id, -1);
    EXPECT_FLOAT_EQ(rumble.GetEntry(0, 0)->m_remaining, 1.0f);
    EXPECT_EQ(rumble.GetEntry(0, 0)->m_left, 32767);  // truncated
    EXPECT_EQ(rumble.GetEntry(0, 0)->m_right, 16383); // truncated
    EXPECT_EQ(rumble.GetEntry(0, 1)->m_left, 65535);
    EXPECT_EQ(rumble.GetEntry(0, 1)->m_right, 0);

    // Both calls carry id 3, so the second overwrites the first in place: the count is 3 and not
    // 4, and the entry at index 2 holds the later duration of 4 and strength of 0.1.
    Run("AddGamepadRumble(1, 0.5, 0.5, 3)");
    Run("AddGamepadRumble(4, 0.1, 0.2, 3)");
    ASSERT_EQ(rumble.GetCount(0), 3u);
    EXPECT_EQ(rumble.GetEntry(0, 2)->m_id, 3);
    EXPECT_FLOAT_EQ(rumble.GetEntry(0, 2)->m_remaining, 4.0f);
    EXPECT_EQ(rumble.GetEntry(0, 2)->m_left, RumbleManager::StrengthToSpeed(0.1f));

    // The pad follows the primary controller; none defined adds nothing.
    input.SetPrimaryPad(2);
    Run("AddGamepadRumble(1, 0.5, 0.5)");
    EXPECT_EQ(rumble.GetCount(2), 1u);
    input.SetPrimaryPad(-1);
    Run("AddGamepadRumble(1, 0.5, 0.5)");
    EXPECT_EQ(rumble.GetCount(0), 3u);
    EXPECT_EQ(rumble.GetCount(2), 1u);

    // The id is optional but its type is checked once it is given. Error messages count arguments
    // from 0, so #3 is the fourth.
    ExpectCases({
        {"AddGamepadRumble(1, 0.5)", "Not enough arguments: 3 expected, but got just 2"},
        {"AddGamepadRumble(1, 0.5, 'x')", "Bad #2 argument type: float expected"},
        {"AddGamepadRumble(1, 0.5, 0.5, 'id')", "Bad #3 argument type: float expected"},
    });
}

TEST_F(ScriptNativesInputTest, KeyNamesAndCodes) {
    // Names are matched without regard to case, and codes turn back into lower-case names. An
    // unknown or empty name gives 350, a code that itself has no name, so the reverse lookup of it
    // is nil. Types are strict: the number 13 is not accepted as a string, though plain Lua would
    // convert it.
    ExpectCases({
        {"StringToKey('enter')", "13"},
        {"StringToKey('ENTER')", "13"},
        {"StringToKey('Mouse1')", "224"},
        {"StringToKey('xinput_A')", "243"},
        {"StringToKey('nokey')", "350"},
        {"StringToKey('')", "350"},
        {"StringToKey(13)", "Bad #0 argument type: string expected"},
        {"StringToKey()", "Not enough arguments: 1 expected, but got just 0"},
        {"KeyToString(13)", "enter"},
        {"KeyToString(224)", "mouse1"},
        {"KeyToString(350)", "nil"},
        {"KeyToString(-1)", "nil"},
        {"KeyToString(1000)", "nil"},
        {"KeyToString('enter')", "Bad #0 argument type: float expected"},
    });
}

TEST_F(ScriptNativesInputTest, KeysOfACommandOnePerBinding) {
    // No binding table: nothing is bound.
    EXPECT_EQ(Run("GetKeysByCommand('+forward', 1)"), "{}");

    // Only the binding table is created, without the input system, which shows that the lookup
    // does not depend on it. TearDown() destroys the table.
    ImpulseManager* bindings = ImpulseManager::Create();
    ASSERT_NE(bindings, nullptr);
    ASSERT_TRUE(bindings->Bind("+forward", 1, "w"));
    ASSERT_TRUE(bindings->Bind("+forward", 1, "ctrl+uparrow"));
    ASSERT_TRUE(bindings->Bind("+forward", 2, "xinput_up"));
    ASSERT_TRUE(bindings->Bind("+back", 1, "s"));
    // Each binding gives one inner list with the keys of its combination, in the order they were
    // bound. The binding made for mode 2 stays out of the answer for mode 1.
    ExpectCases({
        {"GetKeysByCommand('+forward', 1)", "{{w},{ctrl,uparrow}}"},
        {"GetKeysByCommand('+forward', 2)", "{{xinput_up}}"},
        {"GetKeysByCommand('+forward', 3)", "{}"}, // the mask must be equal
        {"GetKeysByCommand('+Forward', 1)", "{}"}, // case-sensitive
        {"GetKeysByCommand('+forward', 0)", "{}"},
        {"GetKeysByCommand('', 1)", "{}"},
        {"GetKeysByCommand('+forward')", "Not enough arguments: 2 expected, but got just 1"},
        {"GetKeysByCommand('+forward', '1x')", "Bad #1 argument type: float expected"},
    });
}

TEST_F(ScriptNativesInputTest, CommandsOfAKeyTextWhoseModeSharesABit) {
    EXPECT_EQ(Run("GetCommandsByKeys('a', 1)"), "{}");

    ImpulseManager* bindings = ImpulseManager::Create();
    ASSERT_NE(bindings, nullptr);
    ASSERT_TRUE(bindings->Bind("fire", 1, "ctrl+a"));
    ASSERT_TRUE(bindings->Bind("menu", 6, "ctrl+a"));
    ASSERT_TRUE(bindings->Bind("jump", 1, "a"));
    // A binding is listed if its mode mask and the asked one have a common bit. Asking 3 finds
    // both, as 3 & 1 = 1 and 3 & 6 = 2; asking 4 finds only menu, as 4 & 1 = 0. The controlMode
    // returned is the binding's full mask, not the common bits. Case and blanks in the key text do
    // not matter, but the combination must be the same: 'a' does not find ctrl+a.
    ExpectCases({
        {"GetCommandsByKeys('ctrl+a', 3)", "{{cmd=fire,controlMode=1},{cmd=menu,controlMode=6}}"},
        {"GetCommandsByKeys('CTRL + A', 4)", "{{cmd=menu,controlMode=6}}"},
        {"GetCommandsByKeys('a', 1)", "{{cmd=jump,controlMode=1}}"},
        {"GetCommandsByKeys('a', 8)", "{}"},
        {"GetCommandsByKeys('ctrl+a', nil)", "Bad #1 argument type: float expected"},
    });

    // One unknown key makes the whole text unusable. The script gets an empty table and no Lua
    // error; the failure shows only in the log.
    EXPECT_EQ(Run("GetCommandsByKeys('ctrl+nokey', 1)"), "{}");
    EXPECT_EQ(m_log->Count(LOG_ERROR, "GetCommandByKeys(): cannot parse key string"), 1);
}

TEST_F(ScriptNativesInputTest, ResetKeyReleasesAHeldKeyAsAStateChange) {
    // Without an input system there is nothing to release.
    EXPECT_EQ(Run("ResetKey(224)"), "nil");

    ImpulseSystem& input = StartInput();
    ASSERT_TRUE(ImpulseManager::Get()->Bind("+attack", 1, "mouse1"));
    // Pressing the key queues the command text in the binding buffer. It is cleared after the
    // check so that the next comparison sees only what ResetKey adds.
    input.SetKeyState(KEY_MOUSE1, true);
    CommandBuffer& commands = GetBindingCommandBuffer();
    EXPECT_EQ(std::string(commands.GetText(), commands.GetLength()), "+attack\n");
    commands.Clear();

    // 224 is the code of mouse1. The release goes through the bindings like a real one, so the
    // "+attack" command is answered by "-attack" and a held action does not stay on.
    Run("ResetKey(224)");
    EXPECT_FALSE(input.IsKeyDown(KEY_MOUSE1));
    EXPECT_EQ(std::string(commands.GetText(), commands.GetLength()), "-attack\n");
    commands.Clear();

    // Released already, negative and out-of-range codes: no change, no error.
    ExpectCases({{"ResetKey(224)", "nil"}, {"ResetKey(-1)", "nil"}, {"ResetKey(350)", "nil"},
                 {"ResetKey(100000)", "nil"}, {"ResetKey()", "Not enough arguments: 1 expected, but got just 0"}});
    EXPECT_EQ(commands.GetLength(), 0u);
}

TEST_F(ScriptNativesInputTest, ControllerIndicesAndTheirChecks) {
    ExpectCases({
        {"GetPrimaryControllerIdx()", "-1"},
        {"GetSecondaryControllerIdx()", "-1"},
        {"IsXInputConnected()", "false"},
        {"IsJoystickAvailable()", "false"},
    });
    ImpulseSystem& input = StartInput();
    input.SetSecondaryPad(3);
    // These natives want an exact argument count, so one too many is refused as well, and an
    // explicit nil counts as an argument. An index without a pad, such as -1 or 4, simply answers
    // false.
    ExpectCases({
        {"GetPrimaryControllerIdx()", "0"},
        {"GetSecondaryControllerIdx()", "3"},
        {"IsControllerConnected(0)", "false"},
        {"IsControllerConnected(4)", "false"},
        {"IsControllerConnected(-1)", "false"},
        {"IsControllerConnected()", "Wrong arguments count: 1 expected, but got 0"},
        {"IsControllerConnected(0, 1)", "Wrong arguments count: 1 expected, but got 2"},
        {"IsControllerConnected('0')", "Bad #0 argument type: float expected"},
        {"GetPrimaryControllerIdx(1)", "Wrong arguments count: 0 expected, but got 1"},
        {"GetSecondaryControllerIdx(1)", "Wrong arguments count: 0 expected, but got 1"},
        {"StartCatchSecondaryController()", "nil"},
        {"StopCatchSecondaryController()", "nil"},
        {"ResetSecondaryController()", "nil"},
        {"StartCatchSecondaryController(1)", "Wrong arguments count: 0 expected, but got 1"},
        {"StopCatchSecondaryController(1, 2)", "Wrong arguments count: 0 expected, but got 2"},
        {"ResetSecondaryController(nil)", "Wrong arguments count: 0 expected, but got 1"},
    });
    // The catch calls leave the controllers as they were.
    EXPECT_EQ(input.GetPrimaryPad(), 0);
    EXPECT_EQ(input.GetSecondaryPad(), 3);
}

TEST_F(ScriptNativesInputTest, VirtualPadsAndAStickAreSeen) {
    ImpulseSystem& input = StartInput();
    Attach(true);
    Attach(false);
    PollControllers();
    // The pad takes index 0, while the plain stick takes no pad index, so 1 stays unconnected.
    ExpectCases({
        {"IsControllerConnected(0)", "true"},
        {"IsControllerConnected(1)", "false"},
        {"IsXInputConnected()", "true"},
        {"IsJoystickAvailable()", "true"},
    });
    // The answer concerns the primary controller's pad only: pad 0 is still attached, yet with the
    // primary set to 1, or to none, the result is false.
    input.SetPrimaryPad(1);
    EXPECT_EQ(Run("IsXInputConnected()"), "false");
    input.SetPrimaryPad(-1);
    EXPECT_EQ(Run("IsXInputConnected()"), "false");
}

} // namespace
} // namespace kyv::ai
