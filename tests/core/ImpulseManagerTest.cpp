/*
 * Checks key bindings from the parsing of key names to the command text a key press produces.
 * Press and Release change key states in the ImpulseSystem, the ImpulseManager chooses the
 * matching binding, and its command lands in the binding command buffer, where TakeCommands reads
 * it without running it. Bindings are made either by direct calls or by console lines given to
 * Run. System, manager and both command buffers belong to the whole process, so the fixture starts
 * and empties them around each case. The KeyNames cases use no fixture, as they need only the name
 * table and the parser.
 */
#include "core/ImpulseManager.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/CommandBuffer.h"
#include "core/ConsoleCommand.h"
#include "core/Cvar.h"
#include "core/ImpulseSystem.h"
#include "core/Log.h"
#include "support/LogCapture.h"

namespace kyv {
namespace {

using kyv::test::LogCapture;

// Lives outside the fixture because the probe command's lambda captures nothing; SetUp sets it
// back to 0.
int g_probeCalls = 0;

class ImpulseManagerTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        CloseCvarRegistration();
        // The command outlives the suite, so the lookup keeps a repeated run in the same process
        // from registering it twice.
        if (FindCommand("impulsetest_probe") == nullptr) {
            RegisterCommand("impulsetest_probe", [](const CommandArgs&) { ++g_probeCalls; });
        }
    }
    void SetUp() override {
        ASSERT_TRUE(ImpulseSystem::Init());
        m_system = ImpulseSystem::Get();
        m_manager = ImpulseManager::Get();
        ASSERT_NE(m_manager, nullptr);
        // Modes are bits of a mask. With mode 1 current, a binding reacts when its mask contains
        // bit 1, which is why most cases bind with 1 or 3.
        m_system->SetControlMode(1);
        // Emptied after the mode is set, so text left by earlier work cannot reach the first
        // TakeCommands.
        GetCommandBuffer().Clear();
        GetBindingCommandBuffer().Clear();
        g_probeCalls = 0;
    }
    void TearDown() override {
        // Goes before Destroy, so the system is shut down while the manager still exists. The
        // buffers are cleared afterwards, which drops anything that either step adds to them.
        ImpulseSystem::Shutdown();
        ImpulseManager::Destroy();
        GetCommandBuffer().Clear();
        GetBindingCommandBuffer().Clear();
        GetKernel()->Dispatch();
    }

    void Press(uint32_t key) { m_system->SetKeyState(key, true); }
    void Release(uint32_t key) { m_system->SetKeyState(key, false); }
    // Copies the pending text and empties the buffer without executing it, so each expectation
    // sees just what was added since the previous call.
    std::string TakeCommands() {
        CommandBuffer& buffer = GetBindingCommandBuffer();
        std::string text(buffer.GetText(), buffer.GetLength());
        buffer.Clear();
        return text;
    }
    void Run(const char* line) { ExecuteCommandLine(line); }
    // SaveBindings hands over one finished line at a time, line end included, so plain appending
    // gives the whole saved text.
    std::string Saved() const {
        std::string text;
        m_manager->SaveBindings([](void* out, const char* line) { *static_cast<std::string*>(out) += line; },
                                &text);
        return text;
    }
    // Compares the three key codes in order and accepts a binding that shares at least one mode
    // bit with mode. Gives the first match, or null when the text does not parse or nothing
    // matches.
    const Binding* Find(const char* keys, uint32_t mode = 1) const {
        uint32_t codes[3];
        if (!ParseKeyString(keys, codes)) return nullptr;
        for (uint32_t i = 0; i < m_manager->GetCount(); ++i) {
            const Binding* b = m_manager->GetBinding(i);
            if (b->m_keys[0] == codes[0] && b->m_keys[1] == codes[1] && b->m_keys[2] == codes[2] &&
                (b->m_modeMask & mode) != 0) {
                return b;
            }
        }
        return nullptr;
    }

    ImpulseSystem* m_system = nullptr;
    ImpulseManager* m_manager = nullptr;
    LogCapture m_output{LOG_CONSOLE | LOG_ERROR};
};

TEST(KeyNames, TableRoundTrip) {
    uint32_t count = 0;
    const KeyName* names = GetKeyNames(count);
    ASSERT_EQ(count, 199u);
    for (uint32_t i = 0; i < count; ++i) {
        EXPECT_EQ(KeyNameToCode(names[i].m_name), names[i].m_code) << names[i].m_name;
        EXPECT_STREQ(KeyCodeToName(names[i].m_code), names[i].m_name);
        // Codes must be unique in the table: with a shared code, KeyCodeToName could give back
        // just one of the two names and the round trip would break.
        for (uint32_t j = 0; j < i; ++j) EXPECT_NE(names[i].m_code, names[j].m_code) << names[i].m_name;
    }
    // Names are matched without regard to case, and 350 is the code for no key. The joystick
    // buttons run on from 295, so joy32 is 295 + 31 = 326, while joy33 is unknown and does not
    // become 327.
    const struct {
        const char* name;
        uint32_t code;
    } spots[] = {
        {"backspace", 8},      {"CTRL", 17},           {"Space", 32},        {"0", 48},
        {"z", 90},             {"num9", 105},          {"div", 111},         {"f12", 123},
        {"scroll", 145},       {",", 188},             {"-", 189},           {"?", 191},
        {"~", 192},            {"reverse_slash", 220}, {"apostrophe", 222},  {"mouse1", 224},
        {"mxbutton2", 228},    {"mwheeldown", 230},    {"xinput_up", 231},   {"XINPUT_LTRIGGER", 241},
        {"xinput_y", 246},     {"xinput1_up", 247},    {"xinput1_y", 262},   {"cell_up", 263},
        {"cell_triangle", 278}, {"cell1_up", 279},     {"cell1_triangle", 294}, {"joy1", 295},
        {"joy32", 326},        {nullptr, 350},         {"", 350},            {"bogus", 350},
        {"joy33", 350},
    };
    for (const auto& s : spots) EXPECT_EQ(KeyNameToCode(s.name), s.code) << (s.name ? s.name : "(null)");
    EXPECT_EQ(KeyCodeToName(350), nullptr);
    // 223 falls in a gap of the table, between apostrophe at 222 and mouse1 at 224.
    EXPECT_EQ(KeyCodeToName(223), nullptr);
}

TEST(KeyNames, ParseAndFormatKeyStrings) {
    // Plus signs and spaces both separate names, the order of the keys is kept, and unused slots
    // hold 350. The reading limit also explains the last row: its first two names with their plus
    // signs take 14 + 1 + 13 + 1 = 29 characters, so the third name vanishes completely and the
    // two left are valid. In the row before, 18 characters are used up and 11 remain, which leaves
    // a broken name.
    const struct {
        const char* text;
        bool ok;
        uint32_t keys[3];
        const char* formatted;
    } cases[] = {
        {"ctrl+a", true, {17, 65, 350}, "ctrl+a"},
        {"CTRL A", true, {17, 65, 350}, "ctrl+a"},
        {" shift + ctrl+a ", true, {16, 17, 65}, "shift+ctrl+a"},
        {"shift+ctrl+a+b", true, {16, 17, 65}, "shift+ctrl+a"}, // three names only
        {"xinput_a", true, {243, 350, 350}, "xinput_a"},
        {"-", true, {189, 350, 350}, "-"},
        {"", false, {350, 350, 350}, ""},
        {"+ +", false, {350, 350, 350}, ""},
        {nullptr, false, {350, 350, 350}, ""},
        {"ctrl+bogus", false, {350, 350, 350}, ""},
        // Only 29 characters are read: the third name is cut to "xinput1_ltr".
        {"xinput_a+xinput_b+xinput1_ltrigger", false, {350, 350, 350}, ""},
        {"xinput1_lthumb+xinput_lthumb+xinput1_ltrigger", true, {253, 237, 350}, "xinput1_lthumb+xinput_lthumb"},
    };
    for (const auto& c : cases) {
        // Filled with other values first, to show that every slot is written. A failure sets all
        // three to 350, even where the first name was good, as in "ctrl+bogus".
        uint32_t keys[3] = {1, 2, 3};
        EXPECT_EQ(ParseKeyString(c.text, keys), c.ok) << (c.text ? c.text : "(null)");
        EXPECT_EQ(keys[0], c.keys[0]);
        EXPECT_EQ(keys[1], c.keys[1]);
        EXPECT_EQ(keys[2], c.keys[2]);
        EXPECT_STREQ(KeysToString(c.keys), c.formatted);
    }
}

TEST_F(ImpulseManagerTest, LongerCombinationWins) {
    ASSERT_TRUE(m_manager->Bind("combo", 1, "ctrl+a"));
    ASSERT_TRUE(m_manager->Bind("single", 1, "a"));
    // Ctrl alone matches neither binding. With A added both match, and the one with two keys wins,
    // so "single" is not sent at all.
    Press(KEY_CTRL);
    Press('A');
    EXPECT_EQ(TakeCommands(), "combo\n");
    // Releasing Ctrl while A is held hands over to the A binding.
    Release(KEY_CTRL);
    // The first, empty line is the release of "combo": a command without a leading plus sends a
    // bare line end when let go. Then "single" starts.
    EXPECT_EQ(TakeCommands(), "\nsingle\n");
    Release('A');
    EXPECT_EQ(TakeCommands(), "\n");

    // A first, then Ctrl: the A binding is released in favour of Ctrl+A.
    Press('A');
    EXPECT_EQ(TakeCommands(), "single\n");
    Press(KEY_CTRL);
    // Here the new binding comes first and the release of the old one second, so the text is
    // "combo" followed by an empty line. When a key is let go the order is the other way round.
    EXPECT_EQ(TakeCommands(), "combo\n\n");
    EXPECT_EQ(m_manager->GetActiveCount(ImpulseManager::kUserBindingId), 1u);
}

TEST_F(ImpulseManagerTest, NoHandOverWhileAnotherBindingIsActive) {
    ASSERT_TRUE(m_manager->Bind("combo", 1, "ctrl+a"));
    ASSERT_TRUE(m_manager->Bind("single", 1, "a"));
    ASSERT_TRUE(m_manager->Bind("+forward", 1, "w"));
    Press('W');
    Press(KEY_CTRL);
    Press('A');
    EXPECT_EQ(TakeCommands(), "+forward\ncombo\n");
    // Two bindings of the shared id are active here, "+forward" and "combo". Letting go of Ctrl
    // brings the count down to 1, and a hand-over needs it to be 0.
    Release(KEY_CTRL);
    EXPECT_EQ(TakeCommands(), "\n"); // every bind shares one id, and W holds it
    // With W up no binding of the id is active any more: A takes over.
    Release('W');
    EXPECT_EQ(TakeCommands(), "-forward\nsingle\n");
}

TEST_F(ImpulseManagerTest, PlusCommandsGetTheirMinusTwin) {
    ASSERT_TRUE(m_manager->Bind("+forward", 1, "w"));
    Press('W');
    EXPECT_EQ(TakeCommands(), "+forward\n");
    Release('W');
    EXPECT_EQ(TakeCommands(), "-forward\n");
    // The stored command keeps its plus; the minus form is made for the release. The std::string
    // on the right makes this a comparison of contents and not of pointers.
    EXPECT_EQ(m_manager->GetBinding(0)->m_command.c_str(), std::string("+forward"));
    EXPECT_EQ(m_manager->GetActiveCount(ImpulseManager::kUserBindingId), 0u);
}

// A script of console commands that waits (the program's buffer) holds back
// neither a key's command nor its release; a wait run by a binding holds back
// the bindings' buffer only.
TEST_F(ImpulseManagerTest, AWaitingScriptDoesNotHoldBackTheKeysCommands) {
    CommandBuffer& script = GetCommandBuffer();
    CommandBuffer& keys = GetBindingCommandBuffer();
    script.Append("wait 100\nimpulsetest_probe\n");
    // Runs up to the wait and stops there, so the script's probe stays in its buffer for the whole
    // case.
    script.Execute();
    const int32_t held = script.GetWaitCount();
    ASSERT_GT(held, 90);
    ASSERT_TRUE(m_manager->Bind("impulsetest_probe", 1, "w"));
    ASSERT_TRUE(m_manager->Bind("wait 3; impulsetest_probe", 1, "h"));

    Press('W');
    // The bindings' buffer runs at once although the script's buffer is still waiting.
    keys.Execute();
    EXPECT_EQ(g_probeCalls, 1);
    Release('W');
    Press('H');
    // Sets the wait of 3 and leaves the probe behind it in the buffer, so the call count stays at
    // 1.
    keys.Execute();
    EXPECT_EQ(g_probeCalls, 1);
    EXPECT_GT(keys.GetWaitCount(), 0);
    // Three more runs use up the wait and reach the probe. H is never released here, so no release
    // line is left and the buffer ends empty.
    for (int i = 0; i < 3; ++i) keys.Execute();
    EXPECT_EQ(g_probeCalls, 2);
    EXPECT_EQ(keys.GetLength(), 0u);
    // Running one buffer does not count down the other's wait.
    EXPECT_EQ(script.GetWaitCount(), held);
    EXPECT_NE(script.GetLength(), 0u); // the script's probe still waits
}

TEST_F(ImpulseManagerTest, BindingsOutsideTheModeStayQuiet) {
    ASSERT_TRUE(m_manager->Bind("ui_accept", 2, "enter"));
    Press(13);
    Release(13);
    EXPECT_EQ(TakeCommands(), "");
}

// The masks decide what a second Bind on the same keys does. An equal mask replaces the command, a
// mask that overlaps without being equal is refused, and one with no common bit adds another
// binding.
TEST_F(ImpulseManagerTest, RebindReplaceCollideRemove) {
    ASSERT_TRUE(m_manager->Bind("first", 1, "f"));
    ASSERT_TRUE(m_manager->Bind("second", 1, "F"));
    ASSERT_EQ(m_manager->GetCount(), 1u);
    EXPECT_STREQ(m_manager->GetBinding(0)->m_command.c_str(), "second");

    // Mask 3 holds bits 1 and 2, and bit 1 is already taken by "second". The call fails and the
    // old binding stays untouched.
    EXPECT_FALSE(m_manager->Bind("third", 3, "f"));
    ASSERT_EQ(m_output.Texts(LOG_ERROR).size(), 1u);
    EXPECT_EQ(m_output.Texts(LOG_ERROR)[0],
              "Failed to bind: new control mode (3) collides with the old one (1)");
    EXPECT_STREQ(m_manager->GetBinding(0)->m_command.c_str(), "second");

    ASSERT_TRUE(m_manager->Bind("other mode", 2, "f")); // no overlap: a second binding
    EXPECT_EQ(m_manager->GetCount(), 2u);
    // An empty command removes the binding with these keys and this mask; the one with mask 2
    // survives and moves to index 0.
    ASSERT_TRUE(m_manager->Bind("", 1, "f"));
    ASSERT_EQ(m_manager->GetCount(), 1u);
    EXPECT_STREQ(m_manager->GetBinding(0)->m_command.c_str(), "other mode");
    EXPECT_TRUE(m_manager->Bind("", 1, "g")); // nothing to remove
    EXPECT_EQ(m_manager->GetCount(), 1u);
}

TEST_F(ImpulseManagerTest, ReplacingOrRemovingAHeldBindingReleasesIt) {
    ASSERT_TRUE(m_manager->Bind("+forward", 1, "w"));
    Press('W');
    EXPECT_EQ(TakeCommands(), "+forward\n");
    ASSERT_TRUE(m_manager->Bind("+back", 1, "w"));
    // The old command's release has to be sent at the moment of replacement: a later release would
    // look at the new binding and "-forward" would never come.
    EXPECT_EQ(TakeCommands(), "-forward\n");
    EXPECT_EQ(m_manager->GetActiveCount(ImpulseManager::kUserBindingId), 0u);
    Release('W');
    // The key was already down when "+back" was bound, so that binding never became active and has
    // nothing to release.
    EXPECT_EQ(TakeCommands(), "");
    Press('W');
    EXPECT_EQ(TakeCommands(), "+back\n");
    Run("unbindall");
    EXPECT_EQ(TakeCommands(), "-back\n");
    EXPECT_EQ(m_manager->GetActiveCount(ImpulseManager::kUserBindingId), 0u);
}

TEST_F(ImpulseManagerTest, RefusesOverlongCommandsAndAFullTable) {
    // 128 characters is the longest command that is accepted; one more is refused without adding a
    // binding.
    const std::string longest(128, 'x');
    EXPECT_TRUE(m_manager->Bind(longest.c_str(), 1, "a"));
    EXPECT_FALSE(m_manager->Bind((longest + "y").c_str(), 1, "b"));
    EXPECT_EQ(m_manager->GetCount(), 1u);

    uint32_t count = 0;
    const KeyName* names = GetKeyNames(count);
    for (uint32_t i = 0; m_manager->GetCount() < ImpulseManager::kMaxBindings; ++i) {
        const std::string keys = std::string("ctrl+") + names[i % count].m_name;
        // Moves to the next mode bit after each full pass over the names, so no pair of keys and
        // mask repeats. With 199 names, i = 0 to 198 use mask 1 and i = 199 starts again at the
        // first name with mask 2. A repeated pair would replace a binding and the count would stop
        // growing.
        const uint32_t mode = 1u << (i / count);
        ASSERT_TRUE(m_manager->Bind("x", mode, keys.c_str())) << keys;
    }
    EXPECT_FALSE(m_manager->Bind("x", 1, "alt+b"));
    EXPECT_EQ(m_manager->GetCount(), ImpulseManager::kMaxBindings);
    // Replacing needs no new slot, so it works in a full table.
    EXPECT_TRUE(m_manager->Bind("y", 1, "a")); // replacing still works

    Binding stray;
    stray.m_id = 0x7FFFFFFF;
    stray.m_keys[0] = 'A';
    stray.m_modeMask = 64;
    stray.m_command = "z";
    // Takes a binding out first, so that the refusal below comes from the id and not from a full
    // table.
    m_manager->Bind("", 1, "ctrl+backspace");
    EXPECT_FALSE(m_manager->AddOrReplace(stray)); // an id that would grow the counts without bound
}

TEST_F(ImpulseManagerTest, BindCommandMessages) {
    const struct {
        const char* line;
        const char* message;
    } cases[] = {
        {"bind", "usage: /bind <key> <command> [<mode>]"},
        {"bind a", "usage: /bind <key> <command> [<mode>]"},
        {"bind a b 1 2", "usage: /bind <key> <command> [<mode>]"},
        {"bind a \"+jump\" 0", "^1failed to bind: bad control mode '0'"},
        {"bind a \"+jump\" fast", "^1failed to bind: bad control mode 'fast'"},
        {"bind bogus \"+jump\"", "^1failed to bind 'bogus' to command '+jump'"},
        {"unbind", "usage: /unbind <key> [<mode>]"},
        {"unbind a 0", "^1failed to unbind: bad control mode '0'"},
        {"unbind bogus", "^1failed to unbind 'bogus'"},
    };
    // Each of these lines must give exactly one message, and the messages quote the argument as it
    // was typed.
    for (const auto& c : cases) {
        m_output.Clear(LOG_CONSOLE);
        Run(c.line);
        ASSERT_EQ(m_output.Texts(LOG_CONSOLE).size(), 1u) << c.line;
        EXPECT_EQ(m_output.Texts(LOG_CONSOLE)[0], c.message);
    }
    EXPECT_EQ(m_manager->GetCount(), 0u);

    m_output.Clear(LOG_CONSOLE);
    Run("bind ctrl+a \"+jump\"");
    // Without quotes the command is the single word "say" and 2 becomes the mode, not part of the
    // command.
    Run("bind b say 2");
    // Mode 6 is a mask of bits 2 and 4, kept as given. The first line names no mode and gets 1.
    Run("bind x \"+use\" 6");
    EXPECT_TRUE(m_output.Texts(LOG_CONSOLE).empty());
    ASSERT_EQ(m_manager->GetCount(), 3u);
    const Binding* b = m_manager->GetBinding(0);
    EXPECT_EQ(b->m_id, ImpulseManager::kUserBindingId);
    EXPECT_EQ(b->m_kind, 0u);
    EXPECT_TRUE(b->m_user);
    EXPECT_EQ(b->m_modeMask, 1u);
    EXPECT_STREQ(m_manager->GetBinding(1)->m_command.c_str(), "say");
    EXPECT_EQ(m_manager->GetBinding(1)->m_modeMask, 2u);
    EXPECT_EQ(m_manager->GetBinding(2)->m_modeMask, 6u);
    Run("unbind x 6");
    EXPECT_EQ(m_manager->GetCount(), 2u);
}

TEST_F(ImpulseManagerTest, BindListFiltersAndCounts) {
    Run("bind a \"+left\"");
    Run("bind ctrl+a \"select all\" 3");
    Run("bind d \"+right\"");
    // Holds the A key as well, so it would turn up under "bindList key a" if the list did not
    // leave out bindings that bind did not make.
    Binding hidden; // not made by bind: never listed
    hidden.m_id = 5;
    hidden.m_keys[0] = 'A';
    hidden.m_keys[1] = 'S';
    hidden.m_modeMask = 1;
    hidden.m_command = "internal";
    ASSERT_TRUE(m_manager->AddOrReplace(hidden));

    // A plain word is searched for in the listed text, so "right" finds the command "+right".
    // After the word key, the argument names a key that may stand anywhere in the combination, so
    // a finds both a and ctrl+a. An unknown key lists nothing and gives no error.
    const struct {
        const char* line;
        std::vector<std::string> lines;
    } cases[] = {
        {"bindList",
         {"bind a ^5\"+left\" 1", "bind ctrl+a ^5\"select all\" 3", "bind d ^5\"+right\" 1", "\n3 bindings\n"}},
        {"bindList right", {"bind d ^5\"+right\" 1", "\n1 bindings\n"}},
        {"bindList key a", {"bind a ^5\"+left\" 1", "bind ctrl+a ^5\"select all\" 3", "\n2 bindings\n"}},
        {"bindList Key CTRL", {"bind ctrl+a ^5\"select all\" 3", "\n1 bindings\n"}},
        {"bindList key bogus", {"\n0 bindings\n"}},
        {"bindList nothing", {"\n0 bindings\n"}},
    };
    for (const auto& c : cases) {
        m_output.Clear(LOG_CONSOLE);
        Run(c.line);
        EXPECT_EQ(m_output.Texts(LOG_CONSOLE), c.lines) << c.line;
    }
}

TEST_F(ImpulseManagerTest, UnbindAllKeepsOtherBindingsInOrder) {
    Binding internal;
    internal.m_id = 7;
    internal.m_keys[0] = 'Q';
    internal.m_modeMask = 1;
    internal.m_command = "first";
    Run("bind a one");
    ASSERT_TRUE(m_manager->AddOrReplace(internal));
    Run("bind b two");
    // The struct can be reused because the manager keeps its own copy: binding 0 still reads
    // "first" at the end.
    internal.m_keys[0] = 'E';
    internal.m_command = "second";
    ASSERT_TRUE(m_manager->AddOrReplace(internal));
    Run("unbindall");
    ASSERT_EQ(m_manager->GetCount(), 2u);
    EXPECT_STREQ(m_manager->GetBinding(0)->m_command.c_str(), "first");
    EXPECT_STREQ(m_manager->GetBinding(1)->m_command.c_str(), "second");
}

TEST_F(ImpulseManagerTest, ControlModeSwitchWhileHolding) {
    ASSERT_TRUE(m_manager->Bind("+forward", 1, "w"));
    ASSERT_TRUE(m_manager->Bind("+forward", 2, "w"));
    ASSERT_TRUE(m_manager->Bind("+look", 3, "mouse2"));
    ASSERT_TRUE(m_manager->Bind("menu", 2, "esc"));
    Press('W');
    // KEY_MOUSE1 is 224, so this is 225, the key named mouse2.
    Press(KEY_MOUSE1 + 1);
    Press(27);
    EXPECT_EQ(TakeCommands(), "+forward\n+look\n");

    // SetControlMode returns the mode it replaces, here 1. The second call returns 2 and, as
    // nothing changes, sends no commands.
    EXPECT_EQ(m_system->SetControlMode(2), 1u);
    EXPECT_EQ(m_system->GetControlMode(), 2u);
    // The mode-1 binding is released, the held "+" binding of mode 2 pressed;
    // the mode-3 binding stays active; "menu" is not a "+" command.
    EXPECT_EQ(TakeCommands(), "-forward\n+forward\n");
    EXPECT_EQ(m_system->SetControlMode(2), 2u);
    EXPECT_EQ(TakeCommands(), "");
    Release(KEY_MOUSE1 + 1);
    EXPECT_EQ(TakeCommands(), "-look\n");
}

TEST_F(ImpulseManagerTest, SavedBindingsAreSortedAndReadBack) {
    Run("bind w \"+forward\"");
    Run("bind ctrl+a \"select all\" 3");
    Run("bind b \"say hi\"");
    // Sorted by key text, not by the order of binding: w was bound first and comes last. Mode 1 is
    // left out because bind assumes it when none is given, while mode 3 has to be written.
    EXPECT_EQ(Saved(),
              "bind b \"say hi\"\r\n"
              "bind ctrl+a \"select all\" 3\r\n"
              "bind w \"+forward\"\r\n");

    const std::string saved = Saved();
    Run("unbindall");
    // Feeds the saved text back as a script of bind lines, the way a stored configuration would
    // run. Saving again must give the same text.
    GetCommandBuffer().Append(saved.c_str());
    GetCommandBuffer().Execute();
    EXPECT_EQ(Saved(), saved);
}

// Backslashes are plain characters: a command is kept, saved and read back as
// typed. A command that would leave its quotes or its line on reading is not
// saved (one WARNING naming its keys), so the next start runs none of it.
TEST_F(ImpulseManagerTest, CommandsKeepBackslashesAndHostileOnesAreNotSaved) {
    // Raw string literals keep each backslash exactly as it would be typed. The f4 line uses
    // single quotes to get double quotes into the command. Written inside double quotes, that
    // command would end its string after "say " and leave the probe standing as a command of its
    // own.
    const struct {
        const char* typed; // the bind line
        const char* keys;
        const char* command;  // what the binding holds
        const char* readBack; // after save and reload; null: left out
    } cases[] = {
        {R"(bind f1 'exec data\new\x41.cfg')", "f1", R"(exec data\new\x41.cfg)", R"(exec data\new\x41.cfg)"},
        {R"(bind f2 "say \")", "f2", R"(say \)", R"(say \)"}, // no escaped quote
        {R"(bind f3 c:\games\n\x22)", "f3", R"(c:\games\n\x22)", R"(c:\games\n\x22)"},
        {R"(bind f4 'say "x"; impulsetest_probe; "')", "f4", R"(say "x"; impulsetest_probe; ")", nullptr},
    };
    for (const auto& c : cases) Run(c.typed);
    // Comment starts and line ends can only come from code, not from a command line.
    ASSERT_TRUE(m_manager->Bind("echo a; b # c", 1, "f5"));
    // A line end inside the command, \n here and \r in f7, would start a new line when the saved
    // text is read.
    ASSERT_TRUE(m_manager->Bind("echo a\nimpulsetest_probe", 1, "f6"));
    ASSERT_TRUE(m_manager->Bind("echo a\rimpulsetest_probe", 1, "f7"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        const Binding* b = Find(c.keys);
        ASSERT_NE(b, nullptr);
        EXPECT_STREQ(b->m_command.c_str(), c.command);
    }

    // A capture of its own, since m_output takes only console and error lines.
    LogCapture warnings(LOG_WARNING);
    const std::string saved = Saved();
    EXPECT_EQ(warnings.Texts(),
              (std::vector<std::string>{
                  "SaveConfig: the command of binding 'f4' holds a double quote or a line end; not saved",
                  "SaveConfig: the command of binding 'f6' holds a double quote or a line end; not saved",
                  "SaveConfig: the command of binding 'f7' holds a double quote or a line end; not saved"}));
    EXPECT_NE(saved.find("bind f1 \"exec data\\new\\x41.cfg\"\r\n"), std::string::npos);
    Run("unbindall");
    GetCommandBuffer().Append(saved.c_str());
    GetCommandBuffer().Execute();
    // Stays 0 only if no part of a saved command ran while the bind lines were read back.
    EXPECT_EQ(g_probeCalls, 0);
    // f1, f2, f3 and f5 come back; f4, f6 and f7 were left out when saving.
    EXPECT_EQ(m_manager->GetCount(), 4u);
    // The comment start cuts the line when it runs, as on any command line.
    ASSERT_NE(Find("f5"), nullptr);
    // The # cuts the line even inside the quotes, and the quote left open simply runs to the end
    // of the line. The semicolon does not split the command, because it stands inside the quotes.
    EXPECT_STREQ(Find("f5")->m_command.c_str(), "echo a; b ");
    EXPECT_EQ(Find("f6"), nullptr);
    EXPECT_EQ(Find("f7"), nullptr);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        const Binding* b = Find(c.keys);
        if (c.readBack == nullptr) {
            EXPECT_EQ(b, nullptr);
        } else {
            ASSERT_NE(b, nullptr);
            EXPECT_STREQ(b->m_command.c_str(), c.readBack);
        }
    }
}

TEST_F(ImpulseManagerTest, LookupsByKeysAndByCommand) {
    Run("bind ctrl+a \"+jump\" 3");
    Run("bind b \"+jump\" 3");
    Run("bind c \"+jump\" 1");
    Run("bind ctrl+a \"menu\" 4");

    std::vector<BoundCommand> commands;
    // The asked modes 1 and 4 each meet one binding: mask 3 shares bit 1 and mask 4 shares bit 4.
    // A result carries the binding's full mask, 3, not just the shared bit.
    m_manager->GetCommandByKeys("ctrl+a", 1 | 4, commands);
    ASSERT_EQ(commands.size(), 2u);
    EXPECT_STREQ(commands[0].m_command.c_str(), "+jump");
    EXPECT_EQ(commands[0].m_modeMask, 3u);
    EXPECT_STREQ(commands[1].m_command.c_str(), "menu");

    m_output.Clear(LOG_ERROR);
    m_manager->GetCommandByKeys("bogus", 1, commands);
    EXPECT_EQ(commands.size(), 2u); // left alone
    ASSERT_EQ(m_output.Texts(LOG_ERROR).size(), 1u);
    EXPECT_EQ(m_output.Texts(LOG_ERROR)[0], "GetCommandByKeys(): cannot parse key string");

    BoundKeys found;
    // Sharing a bit is not enough in this direction: c is bound with mask 1, which does not cover
    // mode 3, so it is left out.
    m_manager->GetKeysByCommand("+jump", 3, found);
    ASSERT_EQ(found.m_count, 2u);
    EXPECT_STREQ(found.m_keys[0].c_str(), "ctrl+a");
    EXPECT_STREQ(found.m_keys[1].c_str(), "b");
    // Commands are compared with regard to case. A search without a match sets the count back to
    // 0, where GetCommandByKeys leaves its list alone on a bad key string.
    m_manager->GetKeysByCommand("+JUMP", 3, found);
    EXPECT_EQ(found.m_count, 0u);
    // Mode 0 and an empty command both find nothing and do not act as wildcards.
    m_manager->GetKeysByCommand("+jump", 0, found);
    EXPECT_EQ(found.m_count, 0u);
    m_manager->GetKeysByCommand("", 3, found);
    EXPECT_EQ(found.m_count, 0u);
}

} // namespace
} // namespace kyv
