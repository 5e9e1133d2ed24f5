// Push buttons: the appearance chosen from mouse state, focus and the grayed
// style, Enter, space and pad OK keys as clicks, the style text, the sound
// names and their properties, the script-first appearance update, the
// script methods, and sounds played only on screen (over OpenAL Soft's
// loopback device).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../sound/SoundTestSupport.h"
#include "WndTestSupport.h"
#include "core/ImpulseSystem.h"
#include "ui/UiSound.h"
#include "ui/widgets/ButtonWnd.h"

namespace kyv::buttonwnd_test {

// Checks how a push button turns mouse, key, focus and style input into one of seven appearances,
// and what it exposes as properties, script methods and sounds. Most tests call the button's
// handlers directly and then read GetMouseState or GetAppearance; the pointer moves through the
// manager's event path, because a key release depends on where the pointer is. NewButton supplies
// a named button already shown under the root, optionally bound to a script table. The sound tests
// add a sound system on top of the same fixture, started after the UI and destroyed after it.
constexpr int32_t kPadA = 243;     // "xinput_a"
constexpr int32_t kPadCross = 276; // "cell_cross"
constexpr int32_t kJoy1 = 295;     // "joy1"

class ButtonWndTest : public test::WndFixture {
protected:
    // A button under the root at (100, 100), 80 x 40.
    ButtonWnd* NewButton(const char* name, const char* table = nullptr) {
        const int32_t handle = Manager().CreateUiObj("ButtonWnd", kUiNoHandle, true);
        ButtonWnd* button = KyvCast<ButtonWnd>(Manager().GetUiObjByHandle(handle));
        // A non-fatal check, since the fatal form cannot be used in a function that returns a
        // value. Callers therefore test the result for null themselves.
        EXPECT_NE(button, nullptr);
        if (!button) return nullptr;
        button->SetName(name);
        button->SetRect(UiRect{100, 100, 80, 40});
        if (table) BindTable(button, table);
        EXPECT_TRUE(Root()->AddChild(button, true, true));
        return button;
    }
    // Sends the move through the manager, so that its idea of the pointer position changes and not
    // just the button's state.
    void MoveMouse(float x, float y) {
        Manager().HandleKernelEvent({EV_MOUSE_MOVE, FloatToEventParam(x), FloatToEventParam(y)});
    }
    static std::string StyleProperty(const ButtonWnd& button) {
        UiValue value;
        EXPECT_TRUE(button.GetProperty(ButtonWnd::kPropBtnStyle, value));
        // A null text becomes a visible marker, because building a std::string from a null pointer
        // is undefined.
        return value.ToString() ? value.ToString() : "<null>";
    }
};

TEST_F(ButtonWndTest, AppearanceTablesAnswerNamesFallbacksAndTheirEnds) {
    ButtonWnd* button = NewButton("b");
    ASSERT_NE(button, nullptr);
    EXPECT_TRUE(button->GetStyle() & Wnd::kStyleThreeAppearances);
    EXPECT_EQ(button->GetNumAppearances(), 7);
    EXPECT_EQ(button->GetNumLayerLists(), 7);
    struct Case {
        int32_t id;
        const char* name;
        int32_t fallback;
    };
    // The fallbacks form chains that end at -1. From 5 the way is 4, 2, 0, and from 3 it is 1, 2,
    // 0.
    const Case cases[] = {
        {0, "BA_NORMAL", -1},   {1, "BA_NORMAL_FOCUSED", 2},
        {2, "BA_OVERROLED", 0}, {3, "BA_OVERROLED_FOCUSED", 1},
        {4, "BA_PRESSED", 2},   {5, "BA_PRESSED_FOCUSED", 4},
        {6, "BA_GRAYED", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_STREQ(button->GetAppearanceName(c.id), c.name);
        EXPECT_EQ(button->GetAppearanceIdByName(c.name), c.id);
        EXPECT_EQ(button->GetFallbackAppearance(c.id), c.fallback);
    }
    EXPECT_EQ(button->GetAppearanceName(7), nullptr);
    EXPECT_EQ(button->GetAppearanceName(-1), nullptr);
    EXPECT_EQ(button->GetFallbackAppearance(7), -1);
    // An unknown name answers 7, the number of appearances, and not -1. Names are case-sensitive,
    // and the WA_ prefix is not accepted for a button.
    EXPECT_EQ(button->GetAppearanceIdByName("ba_normal"), 7);
    EXPECT_EQ(button->GetAppearanceIdByName("WA_NORMAL"), 7);
    EXPECT_EQ(button->GetAppearanceIdByName(nullptr), 7);

    // Without the several-appearances style: one appearance, always 0.
    button->SetStyle(0);
    EXPECT_EQ(button->GetNumAppearances(), 1);
    button->OnMouseIn(110, 110, 0);
    button->OnMouseLButtonDown(110, 110, 0);
    // The mouse state is still tracked with a single appearance; only the choice made from it
    // stays at 0.
    EXPECT_EQ(button->GetMouseState(), ButtonWnd::kMousePressed);
    EXPECT_EQ(button->GetAppearance(), 0);
}

TEST_F(ButtonWndTest, AppearanceFollowsMouseStateFocusAndGrayedStyle) {
    struct Case {
        const char* what;
        int32_t mouseState; // 0 left, 1 entered, 2 pressed
        bool focused;
        bool grayed;
        int32_t appearance;
    };
    // Without graying the appearance is twice the mouse state plus one for focus, so pressed and
    // focused gives 2 * 2 + 1 = 5. Grayed wins over both and gives 6.
    const Case cases[] = {
        {"normal", 0, false, false, 0},
        {"normal focused", 0, true, false, 1},
        {"over", 1, false, false, 2},
        {"over focused", 1, true, false, 3},
        {"pressed", 2, false, false, 4},
        {"pressed focused", 2, true, false, 5},
        {"grayed pressed focused", 2, true, true, 6},
        {"grayed over", 1, false, true, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ButtonWnd* button = NewButton("b");
        ASSERT_NE(button, nullptr);
        if (c.grayed) button->SetStyle(button->GetStyle() | Wnd::kStyleGrayed);
        if (c.focused) {
            ASSERT_TRUE(Manager().SetKeyboardFocus(button->GetHandle()));
        }
        // The steps add up: a case with state 2 enters first and is then pressed, as a real
        // pointer would do it.
        if (c.mouseState >= 1) button->OnMouseIn(110, 110, 0);
        if (c.mouseState >= 2) button->OnMouseLButtonDown(110, 110, 0);
        EXPECT_EQ(button->GetMouseState(), c.mouseState);
        EXPECT_EQ(button->GetAppearance(), c.appearance);
        // Release and leave: over, then normal (the focus variant kept).
        button->OnMouseLButtonUp(110, 110, 0);
        // Holds for the cases that never entered or pressed as well: a button release always leads
        // to the over state.
        EXPECT_EQ(button->GetMouseState(), ButtonWnd::kMouseOver);
        button->OnMouseOut(0);
        EXPECT_EQ(button->GetAppearance(), c.grayed ? 6 : (c.focused ? 1 : 0));
        // Each case needs a new button, since the grayed style and the focus would otherwise carry
        // over into the next one.
        Manager().RemoveUiObj(button->GetHandle());
        Manager().Purge();
    }
}

TEST_F(ButtonWndTest, KeysPressOnlyWithTheirStyleBitAndReleaseByThePointer) {
    struct Case {
        uint32_t btnStyle;
        int32_t key;
        bool pad;
        bool presses;
    };
    // A style bit enables its own keys and no others. Three pad codes count as OK, while 244, next
    // to the first of them, does not.
    const Case cases[] = {
        {ButtonWnd::kEnterAsClick, 13, false, true},
        {ButtonWnd::kSpaceAsClick, 32, false, true},
        {ButtonWnd::kJoyOkAsClick, kPadA, true, true},
        {ButtonWnd::kJoyOkAsClick, kPadCross, true, true},
        {ButtonWnd::kJoyOkAsClick, kJoy1, true, true},
        {0, 13, false, false},
        {0, 32, false, false},
        {0, kPadA, true, false},
        {ButtonWnd::kSpaceAsClick, 13, false, false},
        {ButtonWnd::kEnterAsClick | ButtonWnd::kSpaceAsClick, kPadA, true, false},
        {ButtonWnd::kJoyOkAsClick, 13, false, false},
        {ButtonWnd::kJoyOkAsClick, 244, true, false},
    };
    ButtonWnd* button = NewButton("b");
    ASSERT_NE(button, nullptr);
    for (const Case& c : cases) {
        for (const bool focused : {false, true}) {
            for (const bool pointerInside : {false, true}) {
                SCOPED_TRACE(::testing::Message() << "style " << c.btnStyle << " key " << c.key << " focused "
                                                  << focused << " inside " << pointerInside);
                Manager().SetKeyboardFocus(focused ? button->GetHandle() : kUiNoHandle);
                MoveMouse(pointerInside ? 120.0f : 300.0f, 120.0f);
                button->SetBtnStyle(c.btnStyle);
                // Comes after the pointer move and brings the button back to normal, so that
                // neither the move nor the previous round decides the appearance checked below.
                button->OnMouseOut(0);
                const int32_t f = focused ? 1 : 0;
                // The handlers answer false even when the key presses the button. They are called
                // directly, so a press works without focus too.
                EXPECT_FALSE(c.pad ? button->OnJoystickKeyDown(c.key, 0, 0)
                                   : button->OnKeyboardKeyDown(c.key, 0));
                EXPECT_EQ(button->GetAppearance(), c.presses ? 4 + f : f);
                EXPECT_FALSE(c.pad ? button->OnJoystickKeyUp(c.key, 0, 0)
                                   : button->OnKeyboardKeyUp(c.key, 0));
                // After a key press the release looks at the pointer: inside it leaves the button
                // over, outside normal. Focused with the pointer inside, the appearance goes from
                // 5 to 3. A key that did not press changes nothing on release either.
                EXPECT_EQ(button->GetAppearance(), (c.presses && pointerInside ? 2 : 0) + f);
            }
        }
    }
}

TEST_F(ButtonWndTest, StyleTextReadsWordsAndWritesNamesInBitOrder) {
    struct Case {
        const char* text;
        uint32_t bits;
        const char* readBack;
    };
    // The bits are 1 for Enter, 2 for space and 4 for pad OK, so the first text gives 1 + 4 = 5
    // and is written back in bit order, not in the order read. Spaces, tabs and line ends separate
    // words. Words must match whole and in case; others are skipped without failing the call.
    const Case cases[] = {
        {"BS_JOY_OK_AS_CLICK BS_ENTER_AS_CLICK", 5, "BS_ENTER_AS_CLICK BS_JOY_OK_AS_CLICK"},
        {"BS_ENTER_AS_CLICK\tBS_SPACE_AS_CLICK", 3, "BS_ENTER_AS_CLICK BS_SPACE_AS_CLICK"},
        {"\r\nBS_SPACE_AS_CLICK\n", 2, "BS_SPACE_AS_CLICK"},
        {"bs_enter_as_click BS_ENTER BS_SPACE_AS_CLICKS", 0, ""},
        {"", 0, ""},
    };
    ButtonWnd* button = NewButton("b");
    ASSERT_NE(button, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        UiValue value;
        value.SetString(c.text);
        EXPECT_TRUE(button->SetProperty(ButtonWnd::kPropBtnStyle, value, kUiScreenWidth, kUiScreenHeight));
        EXPECT_EQ(button->GetBtnStyle(), c.bits);
        EXPECT_EQ(StyleProperty(*button), c.readBack);
    }
    // Any other kind is read as an integer.
    UiValue number;
    // 6 is 2 + 4, the space and pad OK bits, and it reads back as their names although it was set
    // as a number.
    number.SetInt(6);
    EXPECT_TRUE(button->SetProperty(ButtonWnd::kPropBtnStyle, number, kUiScreenWidth, kUiScreenHeight));
    EXPECT_EQ(StyleProperty(*button), "BS_SPACE_AS_CLICK BS_JOY_OK_AS_CLICK");
}

TEST_F(ButtonWndTest, SoundNamesAndPropertiesComeBeforeWndsAndAreCut) {
    ButtonWnd* button = NewButton("b");
    ASSERT_NE(button, nullptr);
    std::vector<int32_t> ids;
    button->GetPropertyIds(ids);
    ASSERT_GE(ids.size(), 5u);
    // The button's own ids 26 to 29 stand ahead of the inherited ones, which begin at 0. The name
    // list below keeps the same order.
    EXPECT_EQ(std::vector<int32_t>(ids.begin(), ids.begin() + 5), (std::vector<int32_t>{26, 27, 28, 29, 0}));
    std::vector<std::string> names;
    button->GetPropertyNames(names);
    ASSERT_GE(names.size(), 5u);
    EXPECT_EQ(names[0], "clickSound");
    EXPECT_EQ(names[3], "btnStyle");
    EXPECT_EQ(names[4], "name");
    EXPECT_EQ(button->GetPropertyIdByName("unselectSound"), 28);
    // A name the button does not own is still found among the inherited properties.
    EXPECT_EQ(button->GetPropertyIdByName("rect"), 1);
    EXPECT_STREQ(button->GetPropertyName(27), "selectSound");
    EXPECT_EQ(button->GetPropertyFlags(29), 1);
    EXPECT_FALSE(button->HasSavedProperties());

    UiValue value;
    ASSERT_TRUE(button->GetDefaultProperty(29, value));
    // The default style is an integer, while GetProperty answers the current style as text.
    EXPECT_EQ(value.GetKind(), UiValueKind::Int);
    ASSERT_TRUE(button->GetDefaultProperty(26, value));
    EXPECT_STREQ(value.ToString(), "");
    ASSERT_TRUE(button->GetDefaultProperty(5, value)); // Wnd's
    EXPECT_TRUE(value.ToBool());

    // Each kind lands in its own field; a long name is cut at 59.
    const std::string longName(70, 'x');
    // Property 26 + kind and sound name kind are the same field, so each is written one way and
    // read the other. A null name clears the field, and an integer value is stored as its decimal
    // text.
    for (int32_t kind = 0; kind < 3; ++kind) {
        SCOPED_TRACE(kind);
        value.SetString(longName.c_str());
        EXPECT_TRUE(button->SetProperty(26 + kind, value, kUiScreenWidth, kUiScreenHeight));
        EXPECT_EQ(std::string(button->GetSoundName(kind)), longName.substr(0, 59));
        button->SetSoundName(kind, nullptr);
        EXPECT_STREQ(button->GetSoundName(kind), "");
        value.SetInt(42);
        EXPECT_TRUE(button->SetProperty(26 + kind, value, kUiScreenWidth, kUiScreenHeight));
        ASSERT_TRUE(button->GetProperty(26 + kind, value));
        EXPECT_STREQ(value.ToString(), "42");
    }
    // A kind outside 0 to 2 is ignored on writing and reads as an empty text. The last check shows
    // that kind 0 kept its "42".
    button->SetSoundName(3, "ignored");
    EXPECT_STREQ(button->GetSoundName(3), "");
    EXPECT_STREQ(button->GetSoundName(-1), "");
    EXPECT_STREQ(button->GetSoundName(0), "42");
}

TEST_F(ButtonWndTest, MouseStateResetsOnTransparentStyleAndWhenShown) {
    ButtonWnd* button = NewButton("b");
    ASSERT_NE(button, nullptr);
    button->OnMouseIn(110, 110, 0);
    button->SetStyle(button->GetStyle() | Wnd::kStyleNotActivatable);
    // Not being activatable leaves the mouse state alone; only the mouse-transparent style, added
    // next, resets it.
    EXPECT_EQ(button->GetMouseState(), ButtonWnd::kMouseOver);
    button->SetStyle(button->GetStyle() | Wnd::kStyleMouseTransparent);
    EXPECT_EQ(button->GetMouseState(), ButtonWnd::kMouseNormal);
    EXPECT_EQ(button->GetAppearance(), 0);

    button->OnMouseIn(110, 110, 0);
    button->OnMouseLButtonDown(110, 110, 0);
    ASSERT_TRUE(Root()->RemoveChild(button, true));
    // Taking the button off its parent keeps the pressed look. The reset happens when it is shown
    // again, so a button hidden while pressed does not come back pressed.
    EXPECT_EQ(button->GetAppearance(), 4);
    ASSERT_TRUE(Root()->AddChild(button, true, true));
    EXPECT_EQ(button->GetMouseState(), ButtonWnd::kMouseNormal);
    EXPECT_EQ(button->GetAppearance(), 0);
}

TEST_F(ButtonWndTest, ScriptAppearanceUpdateReplacesTheBuiltInChoice) {
    ButtonWnd* button = NewButton("b", "B");
    ASSERT_NE(button, nullptr);
    // Defined after the button is shown, so the counter sees just the two mouse events below. The
    // function sets no appearance, which is why the button stays at 0 while its mouse state moves
    // on.
    Run("B.updates = 0 function B:F_UpdateAppearance() self.updates = self.updates + 1 end");
    button->OnMouseIn(110, 110, 0);
    button->OnMouseLButtonDown(110, 110, 0);
    EXPECT_EQ(button->GetMouseState(), ButtonWnd::kMousePressed);
    EXPECT_EQ(button->GetAppearance(), 0);
    EXPECT_EQ(Eval("B.updates"), "2");
}

TEST_F(ButtonWndTest, ScriptMethodsReadAndChangeTheButtonStyle) {
    ButtonWnd* button = NewButton("b", "B");
    ASSERT_NE(button, nullptr);
    button->OnMouseIn(110, 110, 0);
    struct Case {
        const char* call;
        const char* expected;
    };
    // The order matters, as the style carries over from row to row: 0, set to 3, plus 4 is 7,
    // minus 1 is 6. HasBtnStyle needs just one common bit: 5 shares bit 4 with 6 and is true, 1
    // shares none.
    const Case cases[] = {
        {"B.w:GetMouseState()", "1"},
        {"B.w:GetBtnStyle()", "0"},
        {"(function() B.w:SetBtnStyle(3) return B.w:GetBtnStyle() end)()", "3"},
        {"(function() B.w:AddBtnStyle(4) return B.w:GetBtnStyle() end)()", "7"},
        {"(function() B.w:RemoveBtnStyle(1) return B.w:GetBtnStyle() end)()", "6"},
        {"B.w:HasBtnStyle(5)", "true"},
        {"B.w:HasBtnStyle(1)", "false"},
    };
    for (const Case& c : cases) EXPECT_EQ(Eval(c.call), c.expected) << c.call;
    EXPECT_EQ(button->GetBtnStyle(), 6u);
}

// The UI and the sound system over the loopback device with the sound
// tests' tone bank.
class ButtonSoundTest : public ButtonWndTest {
protected:
    void SetUp() override {
        ButtonWndTest::SetUp();
        m_folder.Put("sounds/Win/boulderwagon_sounds.xgs",
                     soundgen::WriteGlobalSettings(soundgen::DemoGlobalSettings()));
        m_folder.Put("sounds/tones.xwb", test::ToneBankWaves());
        m_folder.Put("sounds/tones.xsb", test::ToneBankCues());
        m_folder.Put("sounds/audio_settings.lua", test::kSoundTestSettings);
        m_folder.Put("sounds/playlist.lua", test::kSoundTestPlaylists);
        m_folder.Put("sounds/soundscapes.sndscape", test::kSoundTestSoundscapes);
        // The file server has to scan the new files before the sound system starts and looks for
        // them.
        ASSERT_TRUE(GetFileServer()->Rescan());
        SoundSystem* sound = SoundSystem::Create();
        // The opener and the world are set before Startup, so that it opens the loopback device.
        sound->SetDeviceOpener(&test::OpenSoundLoopback);
        sound->SetWorld(&m_world);
        // Skips the test body where no such device exists; TearDown still runs and destroys the
        // sound system.
        if (!sound->Startup()) GTEST_SKIP() << "no loopback sound device";
    }
    void TearDown() override {
        // The UI goes first, so that windows owning sounds are gone before the sound system is.
        ButtonWndTest::TearDown();
        SoundSystem::Destroy();
    }
    test::TestSoundWorld m_world;
};

TEST_F(ButtonSoundTest, SoundsPlayOnlyWhileTheButtonIsOnScreen) {
    struct Case {
        const char* what;
        int32_t kind;
        void (*act)(ButtonWnd&);
    };
    const Case cases[] = {
        {"press", ButtonWnd::kClickSound, [](ButtonWnd& b) { b.OnMouseLButtonDown(110, 110, 0); }},
        {"enter", ButtonWnd::kSelectSound, [](ButtonWnd& b) { b.OnMouseIn(110, 110, 0); }},
        {"leave", ButtonWnd::kUnselectSound, [](ButtonWnd& b) { b.OnMouseOut(0); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ButtonWnd* button = NewButton("b");
        ASSERT_NE(button, nullptr);
        // The window must own a sound of this name: the button's sound name below is looked up
        // among the window's sounds.
        UiSound* sound = button->AddSound("tone_ui");
        ASSERT_NE(sound, nullptr);
        button->SetSoundName(c.kind, "tone_ui");
        // NewButton has already shown the button, so it is taken off the screen for the silent
        // half of the case.
        ASSERT_TRUE(Root()->RemoveChild(button, true));
        button->OnMouseIn(110, 110, 0); // from state 0 to 1 for the leave case
        c.act(*button);
        EXPECT_FALSE(sound->IsPlaying());
        if (c.kind == ButtonWnd::kClickSound) {
            // Being off screen silences the press but does not block it: the appearance still
            // changes to pressed.
            EXPECT_EQ(button->GetAppearance(), 4);
        }

        ASSERT_TRUE(Root()->AddChild(button, true, true));
        button->OnMouseIn(110, 110, 0);
        // In the enter case the line above has just started this very sound. Stopping it makes the
        // next check depend on the act alone, which for that case enters again while already over
        // and still plays.
        sound->Stop();
        c.act(*button);
        EXPECT_TRUE(sound->IsPlaying());
        // A name no sound of the window has plays nothing.
        sound->Stop();
        // "tone" is only the beginning of "tone_ui", so this also shows that a partial name does
        // not match.
        button->SetSoundName(c.kind, "tone");
        c.act(*button);
        EXPECT_FALSE(sound->IsPlaying());
        Manager().RemoveUiObj(button->GetHandle());
        Manager().Purge();
    }
}

} // namespace kyv::buttonwnd_test
