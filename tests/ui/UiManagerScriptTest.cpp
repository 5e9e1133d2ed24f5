// The UI manager's script class, called from Lua as the UI scripts call it:
// the colour and bit helpers, resource handles and their references, the
// typed look-ups, UI states, objects, events and the argument errors.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>

#include "UiTestSupport.h"
#include "core/FileServer.h"
#include "core/Kernel.h"
#include "ui/UiResourceManager.h"
#include "ui/res/UiResourceKinds.h"

namespace kyv::uimanagerscript_test {

using test::ProbeObj;

// States 3 to 6 and the game events from UI event 40 on; the group BASE
// holds a string, a colour, a frame and a cursor.
constexpr const char* kBase = R"(
UI = { NUM_OBJ_IDS = 2, NUM_EVENTS = 48, EV_GAME_ENGINE_EVENT_START = 40,
       states = { S_A = 3, S_B = 4, S_C = 5, S_D = 6 } }
)";
// All entries share one loading group, so the single group load in SetUp brings in all four files.
constexpr const char* kList = R"(
Item { fileName ui/strings.txt resourceType STRING loadingGroups BASE }
Item { fileName ui/colors.txt resourceType COLOR loadingGroups BASE }
Item { fileName ui/frames.txt resourceType FRAME loadingGroups BASE }
Item { fileName ui/cursors.txt resourceType CURSOR loadingGroups BASE }
)";

// Builds a small set of resource files, creates the manager over them and reaches it from Lua as
// the global ui. Most checks then evaluate one script call and compare its printed result;
// RefCount and Handle look at the same resources from the C++ side, where a script could not see
// the count.
class UiManagerScriptTest : public test::UiFixture {
protected:
    void SetUp() override {
        UiFixture::SetUp();
        m_folder.Put("ui/strings.txt", R"("STR_A" "Alpha" "STR_B" "Beta")");
        m_folder.Put("ui/colors.txt", "tint = 0x80102030\n");
        m_folder.Put("ui/frames.txt", "Frame plain { class WndFrame }\n");
        // The texture named here exists nowhere. The cursor can still be found by its name and
        // handle, which is all the tests ask of it.
        m_folder.Put("ui/cursors.txt", "Cursor { name arrow texture no_such_texture size 32 32 }\n");
        ASSERT_TRUE(CreateManager(kBase, kList));
        Run("ui = SystemGetGlobalObject('UiManager')");
        ASSERT_EQ(Eval("ui:LoadResourcesByGroup('BASE')"), "true");
    }
    // A handle without a resource gives -1, which cannot be mistaken for a real count.
    int32_t RefCount(int32_t handle) {
        const IUiResource* resource = Manager().GetResources()->GetResource(handle);
        return resource ? resource->GetRefCount() : -1;
    }
    // The false asks for no added reference, so looking a handle up does not disturb the counts
    // under test.
    int32_t Handle(uint32_t typeFlag, const char* name) {
        return Manager().GetResources()->GetResourceHandleByName(int32_t(typeFlag), name, false);
    }
};

TEST_F(UiManagerScriptTest, ColourAndBitHelpersWorkOnTheirBytesAndTruncateTheirArguments) {
    struct Case {
        const char* call;
        const char* expected;
    };
    // The first row packs 255, 16, 32, 48 as 0xFF102030, which is 4279246896. Arguments lose their
    // fraction and then all but their low byte: 256 becomes 0, both -1 and 511 become 255, and 1.9
    // becomes 1. Colours print as unsigned numbers, while the flag helpers give signed ones, so
    // 0x7fffffff with the top bit added reads as -1.
    const Case cases[] = {
        {"ui:MakeArgb(255, 16, 32, 48)", "4279246896"},
        {"ui:MakeArgb(256, 0, 0, 0)", "0"},
        {"ui:MakeArgb(-1, 0, 0, 511)", "4278190335"},
        {"ui:MakeArgb(1.9, 0, 0, -0.9)", "16777216"},
        {"ui:GetAlpha(4279246896)", "255"},
        {"ui:GetRed(4279246896)", "16"},
        {"ui:GetGreen(4279246896)", "32"},
        {"ui:GetBlue(4279246896)", "48"},
        {"ui:SetAlpha(4279246896, 1)", "17834032"},
        {"ui:SetAlpha(16, 0x1ff)", "4278190096"},
        {"ui:SetRed(4279246896, 0x1ab)", "4289404976"},
        {"ui:SetGreen(4279246896, 0)", "4279238704"},
        {"ui:SetBlue(4279246896, 255)", "4279247103"},
        {"ui:HasBitFlag(6, 2)", "true"},
        {"ui:HasBitFlag(6, 9)", "false"},
        {"ui:SetBitFlag(0x7fffffff, 0x80000000)", "-1"},
        {"ui:ResetBitFlag(7, 2)", "5"},
        {"ui:ResetBitFlag(-1, 1)", "-2"},
    };
    for (const Case& c : cases) EXPECT_EQ(Eval(c.call), c.expected) << c.call;
}

TEST_F(UiManagerScriptTest, AHandleByNameGainsAReferenceOnlyWhenItsFlagAsks) {
    const int32_t string = Handle(kUiResString, "STR_A");
    ASSERT_NE(string, kUiNoResource);
    // The count is taken as a baseline, since loading the group has already left a reference
    // behind.
    const int32_t start = RefCount(string);
    struct Case {
        std::string call;
        int32_t handle;
        int32_t refsAfter;
    };
    // The rows build on each other, so their order matters. The type must fit exactly: 1 finds the
    // string, but 0x80 and 3 do not, and a failed look-up adds no reference even when asked to.
    // Two references are gained, two releases bring the count back to the start, and a third
    // leaves it there.
    const Case cases[] = {
        {"ui:GetResourceHandleByName('STR_A', 1, false)", string, start},
        {"ui:GetResourceHandleByName('STR_A', 1, nil)", string, start},
        {"ui:GetResourceHandleByName('STR_A', 1, true)", string, start + 1},
        {"ui:GetResourceHandleByName('STR_A', 0x80, true)", kUiNoResource, start + 1},
        {"ui:GetResourceHandleByName('STR_A', 3, true)", kUiNoResource, start + 1},
        {"ui:GetResourceHandleByName('STR_Z', 1, true)", kUiNoResource, start + 1},
        {"ui:ReferenceResourceHandle(" + std::to_string(string) + ")", 0, start + 2},
        {"ui:ReleaseResourceHandle(" + std::to_string(string) + ")", 0, start + 1},
        {"ui:ReleaseResourceHandle(" + std::to_string(string) + ")", 0, start},
        // Releasing never takes the manager's own reference.
        {"ui:ReleaseResourceHandle(" + std::to_string(string) + ")", 0, start},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.call);
        // A handle of 0 in the table marks a call whose result is not compared; only its effect on
        // the count is.
        if (c.handle != 0) {
            EXPECT_EQ(Eval(c.call), std::to_string(c.handle));
        } else {
            Run(c.call);
        }
        EXPECT_EQ(RefCount(string), c.refsAfter);
    }
    EXPECT_EQ(Eval("ui:IsResourceHandleValid(" + std::to_string(string) + ")"), "true");
    EXPECT_EQ(Eval("ui:IsResourceHandleValid(-1)"), "false");
    EXPECT_EQ(Eval("ui:GetResourceByHandle(" + std::to_string(string) + "):GetName()"), "STR_A");
}

TEST_F(UiManagerScriptTest, TypedLookUpsAnswerOnlyForTheirTypeAndTakeNoReference) {
    const int32_t frame = Handle(kUiResFrame, "plain");
    const int32_t cursor = Handle(kUiResCursor, "arrow");
    const int32_t string = Handle(kUiResString, "STR_B");
    ASSERT_NE(frame, kUiNoResource);
    ASSERT_NE(cursor, kUiNoResource);
    // Compared again at the end, to show that the look-ups by handle left the count as it was.
    const int32_t frameRefs = RefCount(frame);
    const std::string f = std::to_string(frame);
    const std::string c = std::to_string(cursor);
    const std::string s = std::to_string(string);
    struct Case {
        std::string call;
        const char* expected;
    };
    // Each look-up has its own answer for a miss: the name with _MISSING after it for strings,
    // even an empty one, 0 for colours, nil for objects and -1 for a prototype. A resource of
    // another type counts as a miss, as with "tint", which exists but is a colour.
    const Case cases[] = {
        {"ui:GetStringByName('STR_B')", "Beta"},
        {"ui:GetStringByName('tint')", "tint_MISSING"},
        {"ui:GetStringByName('')", "_MISSING"},
        {"ui:GetColorByName('tint')", "2148540464"},
        {"ui:GetColorByName('STR_A')", "0"},
        {"ui:GetWndFrameByHandle(" + f + ") ~= nil", "true"},
        {"ui:GetWndFrameByHandle(" + s + ")", "nil"},
        {"ui:GetWndFrameByHandle(-1)", "nil"},
        {"ui:GetCursorByHandle(" + c + ") ~= nil", "true"},
        {"ui:GetCursorByHandle(" + f + ")", "nil"},
        {"ui:GetPrototypeByName('plain')", "-1"},
    };
    for (const Case& cs : cases) EXPECT_EQ(Eval(cs.call), cs.expected) << cs.call;
    EXPECT_EQ(RefCount(frame), frameRefs);
}

TEST_F(UiManagerScriptTest, RunTimeTexturesGoWhenTheirLastHolderUnloadsThemOrWhenForced) {
    UiResourceManager& resources = *Manager().GetResources();
    // Enters a texture by hand, with a name and a type but no file behind it, and returns its
    // handle as text ready for a script call.
    auto enter = [&resources](const char* name) {
        auto* texture = new UiResourceTexture();
        texture->SetName(name);
        texture->SetResourceType(int32_t(kUiResTexture));
        int32_t handle = kUiNoResource;
        EXPECT_TRUE(resources.RegisterResource(texture, -1, &handle));
        return std::to_string(handle);
    };
    const std::string shared = enter("shared");
    const std::string forced = enter("forced");
    const char* load = "ui:LoadTexture('%s', 'ui/x.dds', Quat(0, 0, 64, 64), false, false, false)";
    auto loadCall = [load](const char* name) {
        // The longest name used makes a call of about 80 characters, so it fits; a much longer one
        // would be cut off by snprintf.
        char text[128];
        std::snprintf(text, sizeof text, load, name);
        return std::string(text);
    };
    // The same name gives the same handle again, and each call counts as one more holder.
    EXPECT_EQ(Eval(loadCall("shared")), shared);
    EXPECT_EQ(Eval(loadCall("shared")), shared);
    EXPECT_EQ(Eval(loadCall("forced")), forced);
    // A texture never entered is not loaded at run time yet; a string is no texture.
    EXPECT_EQ(Eval(loadCall("elsewhere")), "-1");
    EXPECT_EQ(Eval(loadCall("STR_A")), "-1");

    Run("ui:UnloadTexture(" + shared + ", false)");
    EXPECT_EQ(Eval("ui:IsResourceHandleValid(" + shared + ")"), "true");
    // Two loads need two unloads: the handle outlived the first one and goes with the second.
    Run("ui:UnloadTexture(" + shared + ", false)");
    EXPECT_EQ(Eval("ui:IsResourceHandleValid(" + shared + ")"), "false");
    // Forced, a single call is enough, whoever else may hold the texture.
    Run("ui:UnloadTexture(" + forced + ", true)");
    EXPECT_EQ(Eval("ui:IsResourceHandleValid(" + forced + ")"), "false");
    // Only textures: a string handle stays.
    const int32_t string = Handle(kUiResString, "STR_A");
    // Even the forced form leaves a resource of another type alone.
    Run("ui:UnloadTexture(" + std::to_string(string) + ", true)");
    EXPECT_EQ(Eval("ui:IsResourceHandleValid(" + std::to_string(string) + ")"), "true");
}

// A script loads an effect file once under a name; asking again by that name
// shares it whatever the file, and a file that does not read answers -1.
TEST_F(UiManagerScriptTest, ScriptsLoadEffectsAtRunTimeAndShareThemByName) {
    m_folder.Put("ui/fx/glow.sanim", "animations 1 { anim a { } }\ntotal_elements 0\n");
    ASSERT_TRUE(GetFileServer()->Rescan());
    // The path is given without the .sanim ending that the file in the folder has.
    const std::string handle = Eval("ui:LoadEffect('glow', 'ui/fx/glow', false)");
    ASSERT_NE(handle, "-1");
    EXPECT_EQ(Eval("ui:LoadEffect('glow', 'ui/fx/elsewhere', false)"), handle);
    EXPECT_EQ(RefCount(std::stoi(handle)), 3); // the manager's and the two callers'
    EXPECT_EQ(Eval("ui:LoadEffect('other', 'ui/fx/none', false)"), "-1");
    // A failed load leaves nothing behind under the name it was given.
    EXPECT_EQ(Handle(kUiResEffect, "other"), kUiNoResource);
}

TEST_F(UiManagerScriptTest, UiStatesStoreByTheirLetterAndReadConverted) {
    Run(R"(
        ui:SetUiStateI(3, -7.9)
        ui:SetUiStateS(4, '12')
        ui:SetUiStateV(5, Vec3(1, 2, 3))
        ui:SetUiStateQ(6, Quat(4, 5, 6, 7))
        ui:SetUiStateI(99, 1)
    )");
    struct Case {
        const char* call;
        const char* expected;
    };
    // State 3 was set to -7.9 and stored as a whole number, cut towards zero to -7. Read as
    // unsigned it is 4294967296 - 7 = 4294967289, and as a truth value it is true. The string '12'
    // converts the other way, to the number 12.
    const Case cases[] = {
        {"ui:GetUiStateI(3)", "-7"},
        {"ui:GetUiStateU(3)", "4294967289"},
        {"ui:GetUiStateF(3)", "-7"},
        {"ui:GetUiStateB(3)", "true"},
        {"ui:GetUiStateS(3)", "-7"},
        {"ui:GetUiStateI(4)", "12"},
        {"ui:GetUiStateS(4)", "12"},
        {"ui:GetUiStateV(5).z", "3"},
        {"ui:GetUiStateQ(6).w", "7"},
        // Unknown ids: the setter was ignored, the getters give their zero.
        {"ui:GetUiStateI(99)", "0"},
        {"ui:GetUiStateU(99)", "0"},
        {"ui:GetUiStateF(99)", "0"},
        {"ui:GetUiStateB(99)", "false"},
        {"ui:GetUiStateS(99)", "nil"},
        {"ui:GetUiStateV(99).x + ui:GetUiStateV(99).y + ui:GetUiStateV(99).z", "0"},
        {"ui:GetUiStateQ(99).w", "0"},
    };
    for (const Case& c : cases) EXPECT_EQ(Eval(c.call), c.expected) << c.call;

    // The same three states now take other types, so a setter replaces the kind of value as well
    // as the value.
    Run("ui:SetUiStateF(3, 2.5) ui:SetUiStateB(4, false) ui:SetUiStateU(5, 4294967295)");
    EXPECT_EQ(Eval("ui:GetUiStateF(3)"), "2.5");
    EXPECT_EQ(Eval("ui:GetUiStateB(4)"), "false");
    EXPECT_EQ(Eval("ui:GetUiStateU(5)"), "4294967295");
    // The same 32 bits read as signed: 4294967295 becomes -1.
    EXPECT_EQ(Eval("ui:GetUiStateI(5)"), "-1");
}

TEST_F(UiManagerScriptTest, ScriptsMakeShowCaptureAndRemoveWindows) {
    // The -1 leaves the choice of handle to the manager. The base script reserves two object ids,
    // 0 and 1, so the first free one is at least 2. A failed creation would print -1 and stop the
    // test here.
    const int32_t handle = std::atoi(Eval("ui:CreateUiObj('Wnd', true, -1)").c_str());
    ASSERT_GE(handle, 2);
    const std::string h = std::to_string(handle);
    EXPECT_EQ(Eval("ui:CreateUiObj('NoSuchClass', true, -1)"), "-1");
    EXPECT_EQ(Eval("ui:IsUiHandleDynamic(0)"), "false");
    EXPECT_EQ(Eval("ui:IsUiHandleDynamic(1)"), "false");
    EXPECT_EQ(Eval("ui:IsUiHandleDynamic(" + h + ")"), "true");

    EXPECT_EQ(Eval("ui:ShowWindow(" + h + ")"), "true");
    EXPECT_EQ(Eval("ui:IsWindowOnScreen(" + h + ")"), "true");
    // The new window has no size yet: the root answers for the point.
    EXPECT_EQ(Eval("ui:FindWindowUnderMouse(ui:GetUiObjByHandle(0), 5, 5, true) == ui:GetUiObjByHandle(0)"), "true");
    // The call answers with the previous holder. The first one finds nobody, and the second,
    // asking for the window that already has the mouse, gives its own handle.
    EXPECT_EQ(Eval("ui:CaptureMouse(" + h + ")"), "-1");
    EXPECT_EQ(Eval("ui:CaptureMouse(" + h + ")"), h);
    EXPECT_EQ(Eval("ui:GetMouseCapture()"), h);
    Run("ui:HideAllWindows()");
    EXPECT_EQ(Eval("ui:IsWindowOnScreen(" + h + ")"), "false");

    Run("ui:RemoveUiObj(" + h + ") ui:Purge()");
    EXPECT_EQ(Eval("ui:GetUiObjByHandle(" + h + ")"), "nil");
    // A handle that no longer leads to a window is answered with false and raises no script error.
    EXPECT_EQ(Eval("ui:ShowWindow(" + h + ")"), "false");
    EXPECT_EQ(Eval("ui:GetUiObjByHandle(0) ~= nil"), "true");
    EXPECT_EQ(Eval("ui:IsInShutdown()"), "false");
}

TEST_F(UiManagerScriptTest, AnImmediateEventArrivesBeforeSendReturnsAndGameEventsFollowTheirSubscription) {
    ProbeObj* probe = AddProbe();
    ASSERT_NE(probe, nullptr);
    // Static, so that the lambda can write to it without a capture.
    static UiEvent s_last;
    probe->m_onEvent = [](ProbeObj&, const UiEvent& event) { s_last = event; };
    const std::string p = std::to_string(probe->GetHandle());
    ASSERT_EQ(Eval("ui:SubscribeUiObjOnEvent(" + p + ", 20)"), "true");

    // No frame runs between this call and the checks, so the event must have been delivered inside
    // it. The numbers 3 and -4 arrive as the whole-number point in value1, 0.5 and 0.25 as the
    // float point in value2.
    Run("ui:SendUiEvent(20, 5, -1, 2, 3, -4, 0.5, 0.25)");
    ASSERT_EQ(probe->m_events.size(), 1u);
    EXPECT_EQ(probe->m_events[0], std::make_pair(20, 5));
    int32_t x = 0;
    int32_t y = 0;
    s_last.value1.ToPointI(x, y);
    EXPECT_EQ(x, 3);
    EXPECT_EQ(y, -4);
    EXPECT_FLOAT_EQ(s_last.value2.ToPointF().x, 0.5f);
    EXPECT_FLOAT_EQ(s_last.value2.ToPointF().y, 0.25f);

    Run("ui:UnsubscribeUiObjFromEvent(" + p + ", 20) ui:SendUiEvent(20, 5, -1, 2, 0, 0, 0, 0)");
    EXPECT_EQ(probe->m_events.size(), 1u);

    // Kernel game event 50003 arrives as UI event 43 once the manager listens to it.
    ASSERT_EQ(Eval("ui:SubscribeUiObjOnEvent(" + p + ", 43)"), "true");
    // Subscribing the object to UI event 43 is not enough: until the manager itself listens to
    // 50003, the kernel event goes no further. The base script starts the game events at 40, and
    // 50003 is the one three places on, hence 43.
    GetKernel()->Send(Kernel::kAllSubscribers, {50003, 1, 2});
    EXPECT_EQ(probe->m_events.size(), 1u);
    Run("ui:SubscribeOnEngineEvent(50003)");
    GetKernel()->Send(Kernel::kAllSubscribers, {50003, 1, 2});
    ASSERT_EQ(probe->m_events.size(), 2u);
    EXPECT_EQ(probe->m_events[1].first, 43);
    Run("ui:UnsubscribeUiObjFromAllEvents(" + p + ")");
    // The manager still listens to the kernel event here; it is the object's own subscription that
    // has gone.
    GetKernel()->Send(Kernel::kAllSubscribers, {50003, 1, 2});
    EXPECT_EQ(probe->m_events.size(), 2u);
}

TEST_F(UiManagerScriptTest, SwitchesAndServicesWithoutTheirResourcesAnswerPlainly) {
    struct Case {
        const char* call;
        const char* expected;
    };
    // Eval takes an expression, so a switch and the question after it are wrapped in a function
    // that is called on the spot. The number 1 is accepted as true by the cursor switch.
    const Case cases[] = {
        {"(function() ui:EnableCursor(false) return ui:IsCursorEnabled() end)()", "false"},
        {"(function() ui:EnableDXCursor(false) return ui:IsDXCursorEnabled() end)()", "false"},
        {"(function() ui:EnableDXCursor(1) return ui:IsDXCursorEnabled() end)()", "true"},
        {"ui:GetKeyboardFocus()", "-1"},
        {"ui:GetMouseX() + ui:GetMouseY()", "0"},
        // The fixture's locale gives the current language an empty list.
        {"ui:GetLanguage()", KyvLocale::GetLanguage()},
        // No message box prototype.
        {"ui:MessageBox('Caption', 'Text', 0)", "-1"},
        {"ui:RegisterCallbackInfoForEvent(44, 'F_OnSomething')", "true"},
        {"ui:LoadResourceList('ui/none.txt')", "false"},
    };
    for (const Case& c : cases) EXPECT_EQ(Eval(c.call), c.expected) << c.call;
}

TEST_F(UiManagerScriptTest, WrongArgumentsAndPlainCallsAreScriptErrors) {
    struct Case {
        const char* call;
        const char* message;
    };
    // A call with a dot passes no manager as its first argument, which gives the message about
    // ':'. The other rows send a wrong type or too few arguments; the last one, for instance, has
    // seven where the earlier SendUiEvent calls pass eight.
    const Case cases[] = {
        {"ui.MakeArgb(255, 16, 32, 48)", "instead of ':'"},
        {"ui.GetMouseX()", "instead of ':'"},
        {"ui:ShowWindow('main')", "number expected"},
        {"ui:GetStringByName()", "argument"},
        {"ui:GetStringByName({})", "string expected"},
        {"ui:SetUiStateV(3, 5)", "Vec3"},
        {"ui:LoadTexture('a', 'b', Vec3(0, 0, 0), false, false, false)", "Quat"},
        {"ui:FindWindowUnderMouse(ui, 0, 0, false)", "Wnd object type expected"},
        {"ui:SendUiEvent(20, 5, -1, 2, 0, 0, 0)", "argument"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.call);
        // pcall catches the error and leaves its text in a global, so the script itself ends
        // normally and the message can be read afterwards.
        Run(std::string("ok, err = pcall(function() return ") + c.call + " end)");
        EXPECT_EQ(Eval("ok"), "false");
        // Only a part of the message is compared, since the full text may hold more than the words
        // given in the table.
        EXPECT_NE(Eval("err").find(c.message), std::string::npos) << Eval("err");
    }
}

} // namespace kyv::uimanagerscript_test
