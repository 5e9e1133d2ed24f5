// The UI manager's services over a fixture folder with string files of two
// languages and a FIRST_LEVEL group: the language switch, the level data,
// the typed string look-ups, the resource list errors, device resets,
// reloads and message boxes with the built-in UI states.
#include <gtest/gtest.h>

#include <string>

#include "UiTestSupport.h"
#include "core/Cvar.h"
#include "support/LogCapture.h"
#include "ui/UiResourceManager.h"
#include "ui/UiSound.h"
#include "ui/draw/TextLayer.h"
#include "ui/draw/WndLayer.h"
#include "ui/res/UiResourceKinds.h"
#include "ui/widgets/MsgBoxWnd.h"
#include "ui/wnd/Wnd.h"

// A namespace of its own: the UI tests are built in unity batches.
namespace kyv::test::uiservicestest {
namespace {

// Hooks count their calls into UI.calls and keep the last reload's
// arguments in UI.reload.
constexpr const char* kBaseScript = R"(
UI = { calls = {} }
local function note(name) UI.calls[name] = (UI.calls[name] or 0) + 1 end
function UI:OnBeforeReloadResources(mask, old, new)
  note("BeforeReload")
  UI.reload = string.format("%x %s>%s", mask, old, new)
end
function UI:OnAfterReloadResources() note("AfterReload") end
function UI:SaveUiStates() note("Save") end
function UI:RestoreUiStates() note("Restore") end
function UI:LoadDataForLevel(path) note("Level") end
)";

// Two entries are there to fail: FRENCH names no resource list, and ITALIAN names a file that
// SetUp does not put into the folder. ENGLISH and GERMAN share a code page and differ in their
// lists, so a switch between them shows in the loaded strings.
constexpr const char* kLocale = R"(
locale = { languages = {
  ENGLISH = { codePage = 1252, uiResources = "ui\\english.txt" },
  GERMAN = { codePage = 1252, uiResources = "ui\\german.txt" },
  FRENCH = { codePage = 1252 },
  ITALIAN = { codePage = 1252, uiResources = "ui\\missing.txt" },
} }
)";

// Gives each test a running manager with the ENGLISH strings loaded and helpers that read the hook
// counts and look up texts. The script state is the probe: the hooks of kBaseScript write into UI,
// and the tests read it back through Eval.
class UiManagerServicesTest : public UiFixture {
protected:
    // The order matters: the files and the locale table must be in place before CreateManager,
    // because the manager loads the language's group while it starts.
    void SetUp() override {
        UiFixture::SetUp();
        // A fatal failure in the base SetUp returns from that function alone, so it has to be
        // checked here before going on.
        if (HasFatalFailure()) return;
        // The manager starts in the locale's language.
        ASSERT_TRUE(KyvLocale::SetLanguage("ENGLISH") || std::string(KyvLocale::GetLanguage()) == "ENGLISH");
        // Both languages define the same string name, hello, each in its own loading group. The
        // text found for hello therefore tells which group is loaded.
        m_folder.Put("ui/english.txt",
                     "Item { fileName ui\\en.txt resourceType STRING loadingGroups ENGLISH }\n");
        m_folder.Put("ui/german.txt",
                     "Item { fileName ui\\de.txt resourceType STRING loadingGroups GERMAN }\n");
        m_folder.Put("ui/en.txt", "\"hello\" \"Hello\"\n");
        m_folder.Put("ui/de.txt", "\"hello\" \"Hallo\"\n");
        m_folder.Put("ui/first.txt", "\"track\" \"First track\"\n");
        // The locale table supplies the uiResources path that the manager's language step follows,
        // so it has to run first.
        Run(kLocale);
        ASSERT_TRUE(
            CreateManager(kBaseScript, "",
                          "Item { fileName ui\\first.txt resourceType STRING loadingGroups FIRST_LEVEL }\n"));
    }
    void TearDown() override {
        // The cvar is global and outlives the manager. It goes back to 3 here, so that a test
        // which lowered it cannot switch off the UI for the next one.
        g_cvarUiEnableStatus.SetInt(3);
        UiFixture::TearDown();
    }

    // A hook that has not run has no entry in UI.calls, so "or 0" turns the nil into a number
    // before the text is converted.
    int Calls(const char* hook) { return std::atoi(Eval(std::string("UI.calls.") + hook + " or 0").c_str()); }
    std::string Text(const char* name) { return Manager().GetStringByName(name); }

    // A window with the script table UI.<name>.
    Wnd* NewWindow(const char* name) {
        // Creation answers a handle, and GetWnd turns it into the window. A failed creation ends
        // as nullptr, which the callers assert on.
        Wnd* window = Manager().GetWnd(Manager().CreateUiObj("Wnd", kUiNoHandle, true));
        if (!window) return nullptr;
        window->SetName(name);
        // The table must exist before a test can define functions such as UI.First:F_OnResetDevice
        // on it.
        Wnd::CreateWndScriptTable(window, name, nullptr);
        return window;
    }

    // The message box prototype "MsgBox": a background and two text layers.
    void AddMsgBoxPrototype() {
        // The ASSERT lines below leave this helper only, not the calling test, so the caller has
        // to look at HasFatalFailure afterwards.
        const int32_t handle = Manager().CreateUiObj("MsgBoxWnd", kUiNoHandle, true);
        auto* box = KyvCast<MsgBoxWnd>(Manager().GetUiObjByHandle(handle));
        ASSERT_NE(box, nullptr);
        box->SetName("MsgBox");
        // The push order fixes the layer indices: background 0, caption 1, message 2. The
        // properties set below refer to these positions, so both must change together.
        std::vector<WndLayer*>& layers = *box->GetLayerList(Wnd::kAppearanceNormal);
        layers.push_back(box->CreateLayer(WndLayer::kTypeBase));
        layers.push_back(box->CreateLayer(WndLayer::kTypeText));
        layers.push_back(box->CreateLayer(WndLayer::kTypeText));
        UiValue index;
        // Each property stores the position of one layer. Reading a text back later goes through
        // the same numbers, for example GetCaptionLayerIdx, which leads to layer 1.
        for (const auto& [id, value] : {std::pair{MsgBoxWnd::kPropBgLayerIdx, 0},
                                        {MsgBoxWnd::kPropCaptionLayerIdx, 1},
                                        {MsgBoxWnd::kPropMsgLayerIdx, 2}}) {
            index.SetInt(value);
            ASSERT_TRUE(box->SetProperty(id, index, kUiScreenWidth, kUiScreenHeight));
        }
        auto* resource = new UiResourceObj();
        // The box is found as a prototype resource by its name, so the resource needs the name and
        // the object's handle before it is registered.
        resource->SetName("MsgBox");
        resource->SetResourceType(int32_t(kUiResPrototype));
        resource->SetObjHandle(handle);
        ASSERT_TRUE(Manager().GetResources()->RegisterResource(resource, -1));
    }
};

TEST_F(UiManagerServicesTest, TheLanguageLoadsItsGroupFirstAndIsExchangedByAReloadAfter) {
    // Init's language step loaded ENGLISH as a group, without a reload.
    EXPECT_STREQ(Manager().GetLanguage(), "ENGLISH");
    EXPECT_EQ(Text("hello"), "Hello");
    EXPECT_EQ(Calls("BeforeReload"), 0);

    // The steps run on one manager and build on each other. The reloads column is a running total,
    // so the failed steps keep it at 0, GERMAN makes it 1 and the return to ENGLISH makes it 2.
    const struct {
        const char* name;
        bool ok;
        const char* language;
        int reloads;
        const char* hello;
    } steps[] = {
        {"ENGLISH", true, "ENGLISH", 0, "Hello"}, // current: nothing reloads
        {"", false, "ENGLISH", 0, "Hello"},        {"FRENCH", false, "ENGLISH", 0, "Hello"}, // no list
        {"ITALIAN", false, "ENGLISH", 0, "Hello"}, // the list does not read
        {"KLINGON", false, "ENGLISH", 0, "Hello"}, // no such language
        {"GERMAN", true, "GERMAN", 1, "Hallo"},    {"ENGLISH", true, "ENGLISH", 2, "Hello"},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        // A refused switch must change nothing: the old language, its strings and the reload count
        // are checked after every step, not just the answer.
        EXPECT_EQ(Manager().SetLanguage(step.name), step.ok);
        EXPECT_STREQ(Manager().GetLanguage(), step.language);
        EXPECT_EQ(Calls("BeforeReload"), step.reloads);
        EXPECT_EQ(Text("hello"), step.hello);
    }
    // Every type but DYN_TEXTURE, the old group for the new one.
    EXPECT_EQ(Eval("UI.reload"), "5ff GERMAN>ENGLISH");
    // The script class must report the same language as the C++ call.
    EXPECT_EQ(Eval("SystemGetGlobalObject('UiManager'):GetLanguage()"), "ENGLISH");
}

// Here the tests call the locale and not the manager, so the strings change only if the locale
// passes its language change on.
TEST_F(UiManagerServicesTest, TheLanguageChangeOfTheLocaleReachesTheUi) {
    ASSERT_TRUE(KyvLocale::SetLanguage("GERMAN"));
    EXPECT_STREQ(Manager().GetLanguage(), "GERMAN");
    EXPECT_EQ(Text("hello"), "Hallo");
    ASSERT_TRUE(KyvLocale::SetLanguage("ENGLISH"));
    EXPECT_EQ(Text("hello"), "Hello");
}

TEST_F(UiManagerServicesTest, TheFirstRealLevelLoadsFirstLevelOnce) {
    // The main menu and the garage do not count as real levels, whichever slashes, capitals or
    // trailing separator the path has. The first other path, levels\demo, loads the group and uses
    // up the one chance.
    const struct {
        const char* level;
        bool loaded;
    } steps[] = {
        {"levels\\mainmenu", false},
        {"levels/Garage/", false},
        {"levels\\demo", true},
        // The group went again; a second level does not bring it back.
        {"levels\\other", false},
    };
    int levels = 0;
    for (const auto& step : steps) {
        SCOPED_TRACE(step.level);
        Manager().LoadDataForLevel(step.level);
        // The script hook runs for each call, also for those that load no group, so the count
        // rises by one per step up to 4.
        EXPECT_EQ(Calls("Level"), ++levels);
        EXPECT_EQ(Text("track"), step.loaded ? "First track" : "track_MISSING");
        // Unloading after each step keeps the text loaded for levels\demo from answering the
        // look-up of the next level.
        Manager().UnloadResourcesByGroup("FIRST_LEVEL");
    }
    EXPECT_FALSE(Manager().IsFirstLevelPending());
}

TEST_F(UiManagerServicesTest, StringLookUpsAnswerTheirMarkersForWhatIsNotThere) {
    EXPECT_EQ(Text("X"), "X_MISSING");
    // The marker is the name followed by _MISSING, so an empty name leaves just the suffix.
    EXPECT_EQ(Text(""), "_MISSING");
    EXPECT_EQ(Eval("SystemGetGlobalObject('UiManager'):GetStringByName('X')"), "X_MISSING");

    UiResourceManager& resources = *Manager().GetResources();
    const int32_t hello = resources.GetResourceHandleByName(int32_t(kUiResString), "hello", false);
    ASSERT_NE(hello, kUiNoResource);
    EXPECT_STREQ(Manager().GetStringByHandle(hello), "Hello");
    // Unloading the group turns the handle just used into a stale one. The loop then tries it next
    // to the no-resource value and a number far beyond any loaded string, and all three must give
    // the marker.
    Manager().UnloadResourcesByGroup("ENGLISH");
    for (const int32_t handle : {hello, kUiNoResource, 0x7fffffff})
        EXPECT_STREQ(Manager().GetStringByHandle(handle), "BAD_STRING_HANDLE") << handle;
}

TEST_F(UiManagerServicesTest, AResourceListThatFailsLogsOneErrorLine) {
    const struct {
        const char* file;
        const char* line;
    } cases[] = {
        {"", "UiManager::LoadResourceList(): empty file name"},
        {"ui\\none.txt",
         "UiManager::LoadResourceList(): errors while loading resource list from file \"ui\\none.txt\""},
    };
    for (const auto& c : cases) {
        // A new capture for each case keeps the lines of the previous one out of the count of one
        // below.
        LogCapture log(LOG_ALL);
        EXPECT_FALSE(Manager().LoadResourceList(c.file));
        EXPECT_TRUE(log.Contains(LOG_ERROR, c.line)) << c.file;
        EXPECT_EQ(log.Lines().size(), 1u);
    }
}

TEST_F(UiManagerServicesTest, ADeviceResetTellsTheWindowsOrRebuildsThemForANewAspect) {
    Wnd* first = NewWindow("First");
    ASSERT_NE(first, nullptr);
    ASSERT_NE(NewWindow("Second"), nullptr);
    Run("UI.resets = 0\n"
        "function UI.First:F_OnResetDevice() UI.resets = UI.resets + 1 end\n"
        "function UI.Second:F_OnResetDevice() UI.resets = UI.resets + 1 end");
    // The handle is kept because the rebuild further down destroys the window, after which the
    // pointer must not be used.
    const int32_t firstHandle = first->GetHandle();

    // The same aspect: each window hears of it (the root has no function).
    Manager().HandleKernelEvent(KernelEvent{103, 0, 0});
    EXPECT_EQ(Eval("UI.resets"), "2");
    EXPECT_EQ(Calls("BeforeReload"), 0);

    // 4:3 to 16:9 rebuilds the windows through a reload.
    const float before = Manager().GetAspect();
    Cvar* width = FindCvar("r_width");
    Cvar* height = FindCvar("r_height");
    ASSERT_TRUE(width && height);
    // The size cvars are global, so the old values are kept and put back as soon as the event has
    // been handled.
    const int32_t oldWidth = width->GetInt();
    const int32_t oldHeight = height->GetInt();
    width->SetInt(1280);
    height->SetInt(720);
    Manager().HandleKernelEvent(KernelEvent{103, 0, 0});
    width->SetInt(oldWidth);
    height->SetInt(oldHeight);
    // The count stays at 2: windows that are rebuilt do not get the reset call as well.
    EXPECT_EQ(Eval("UI.resets"), "2");
    // The mask 0x46c has bits 2, 3, 5, 6 and 10 set, and bit 3 is the 8 that a script passes to
    // reload windows. Both group names are empty, which leaves nothing on either side of the ">".
    EXPECT_EQ(Eval("UI.reload"), "46c >");
    EXPECT_EQ(Calls("Save"), 1);
    EXPECT_EQ(Calls("Restore"), 1);
    EXPECT_EQ(Manager().GetWnd(firstHandle), nullptr);
    EXPECT_NE(Manager().GetRootWnd(), nullptr);
    // The aspect is height over width: 720 / 1280 is 0.5625, where a 4:3 screen has 0.75. It keeps
    // the new value although the cvars are already back at the old size.
    EXPECT_NEAR(Manager().GetAspect(), 720.0f / 1280.0f, 1e-6f);
    EXPECT_NE(Manager().GetAspect(), before);
}

TEST_F(UiManagerServicesTest, ReloadsTakeNoGroupsOrTwoDifferentOnes) {
    // Group names must be both empty or both set and different. A single name, or the same name
    // twice, is refused.
    const struct {
        const char* oldGroup;
        const char* newGroup;
        bool ok;
    } cases[] = {
        {"", "", true},         {"ENGLISH", "GERMAN", true}, {"GERMAN", "ENGLISH", true},
        {"ENGLISH", "", false}, {"", "GERMAN", false},       {"ENGLISH", "ENGLISH", false},
    };
    int reloads = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.oldGroup) + ">" + c.newGroup);
        EXPECT_EQ(Manager().ReloadResources(kUiResString, c.oldGroup, c.newGroup), c.ok);
        // Only accepted pairs move the expected count, so a refused pair must run neither the
        // before nor the after hook.
        if (c.ok) ++reloads;
        EXPECT_EQ(Calls("BeforeReload"), reloads);
        EXPECT_EQ(Calls("AfterReload"), reloads);
    }
    // Strings alone rebuild no window.
    EXPECT_EQ(Calls("Save"), 0);
}

TEST_F(UiManagerServicesTest, GlobalSoundsAreKeptByName) {
    EXPECT_EQ(Manager().CreateGlobalSound(""), nullptr);
    EXPECT_EQ(Manager().GetGlobalSound("click"), nullptr);
    UiSound* click = Manager().CreateGlobalSound("click");
    ASSERT_NE(click, nullptr);
    EXPECT_STREQ(click->GetSoundName(), "click");
    // Creating a sound under a name that exists answers the existing object, so earlier pointers
    // to it stay good.
    EXPECT_EQ(Manager().CreateGlobalSound("click"), click);
    EXPECT_EQ(Manager().GetGlobalSound("click"), click);
    EXPECT_NE(Manager().CreateGlobalSound("music"), click);
    // The script class answers the same objects.
    EXPECT_EQ(Eval("SystemGetGlobalObject('UiManager'):GetGlobalSound('click') ~= nil"), "true");
    EXPECT_EQ(Eval("SystemGetGlobalObject('UiManager'):GetGlobalSound('none')"), "nil");
    // Nothing plays without a sound system; the calls leave the sounds be.
    Manager().PlayGlobalSound("click", true, false);
    // The loop flag is stored on the sound even though nothing can be heard.
    EXPECT_TRUE(click->IsLooped());
    Manager().StopAllGlobalSounds();
    EXPECT_FALSE(click->IsPlaying());
}

// Windows removed by a reload that a script asked for stay until the next
// purge: the script may run in a handler of one of them.
TEST_F(UiManagerServicesTest, ARebuildFromAScriptLeavesTheRemovedWindowsToTheNextPurge) {
    // The code pass goes first and its window is gone by the end of it, so the script pass can use
    // the name Rebuilt again.
    for (const bool fromScript : {false, true}) {
        SCOPED_TRACE(fromScript ? "script" : "code");
        Wnd* window = NewWindow("Rebuilt");
        ASSERT_NE(window, nullptr);
        const int32_t handle = window->GetHandle();
        if (fromScript) Run("SystemGetGlobalObject('UiManager'):ReloadResources(8, '', '')");
        else EXPECT_TRUE(Manager().ReloadResources(kUiResObj, "", ""));
        EXPECT_FALSE(Manager().IsInShutdown());
        // After the reload from code the window is gone at once, and after the one from a script
        // its handle still resolves. The update below contains the purge that removes it in the
        // second case.
        EXPECT_EQ(Manager().GetWnd(handle) != nullptr, fromScript);
        Manager().UpdateInternal(0.0f, 0.0f);
        EXPECT_EQ(Manager().GetWnd(handle), nullptr);
    }
}

TEST_F(UiManagerServicesTest, MessageBoxesOpenFromThePrototypeAndComeBackAfterTheUiStates) {
    AddMsgBoxPrototype();
    if (HasFatalFailure()) return;

    g_cvarUiEnableStatus.SetInt(0);
    // The live count is compared to show that a refused message box leaves no half-made object
    // behind in the table.
    const int32_t live = Manager().GetObjTable()->GetLiveCount();
    EXPECT_EQ(Manager().MessageBox("Caption", "Text", 0), kUiNoHandle);
    EXPECT_EQ(Manager().GetObjTable()->GetLiveCount(), live);
    g_cvarUiEnableStatus.SetInt(3);

    const int32_t handle = Manager().MessageBox("Caption", "Text", 0);
    auto* box = KyvCast<MsgBoxWnd>(Manager().GetUiObjByHandle(handle));
    ASSERT_NE(box, nullptr);
    // The box is renamed after its handle, so several boxes from one prototype do not collide.
    // Handle 1030, for example, gives Obj_1030, which is also the name of its table in UI.
    const std::string name = "Obj_" + std::to_string(handle);
    EXPECT_STREQ(box->GetName(), name.c_str());
    EXPECT_TRUE(box->IsOnScreen());
    EXPECT_EQ(Eval("type(UI." + name + ")"), "table");
    EXPECT_STREQ(box->GetText(box->GetCaptionLayerIdx()), "Caption");

    // Saved: the box goes. Restored: a box with the same texts opens.
    Manager().SaveUiStates();
    EXPECT_FALSE(Manager().IsWindowOnScreen(handle));
    // Saving takes the box off the screen, and the purge is what must make its handle stop
    // resolving.
    Manager().Purge();
    EXPECT_EQ(Manager().GetWnd(handle), nullptr);
    Manager().RestoreUiStates();
    MsgBoxWnd* again = nullptr;
    // The restored box is searched for in the object table, since its handle is not known here.
    // The prototype is a MsgBoxWnd too, so the on-screen test is what tells the two apart.
    for (int32_t slot = Manager().GetObjTable()->GetFirstLiveSlot(); slot >= 0;
         slot = Manager().GetObjTable()->GetNextLiveSlot(slot)) {
        auto* found = KyvCast<MsgBoxWnd>(Manager().GetObjTable()->GetSlotObject(slot));
        if (found && found->IsOnScreen()) again = found;
    }
    ASSERT_NE(again, nullptr);
    EXPECT_STREQ(again->GetText(again->GetCaptionLayerIdx()), "Caption");
    EXPECT_STREQ(again->GetText(again->GetMsgLayerIdx()), "Text");

    // A prototype that is missing opens nothing.
    Run("UI.msgBoxProto = 'NoSuchBox'");
    // Scripts get the failure as the number -1.
    EXPECT_EQ(Eval("SystemGetGlobalObject('UiManager'):MessageBox('C', 'T', 0)"), "-1");
}

} // namespace
} // namespace kyv::test::uiservicestest
