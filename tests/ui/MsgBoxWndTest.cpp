// The message box: its properties, the buttons a style makes, the layout
// around the measured texts, the results that input gives and how they
// reach scripts (kernel event 116, then UI event 16), also with a full
// kernel queue. A font manager of the test's own measures a text as 10
// units a character and 20 a line, so the layout's sizes are known; the
// button prototypes are plain windows.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>

#include "WndTestSupport.h"
#include "core/ImpulseSystem.h"
#include "core/Kernel.h"
#include "text/FontManager.h"
#include "text/TextLayout.h"
#include "ui/UiResourceManager.h"
#include "ui/draw/TextLayer.h"
#include "ui/draw/WndLayer.h"
#include "ui/res/UiResourceKinds.h"
#include "ui/widgets/MsgBoxWnd.h"

// A namespace of its own: the UI tests are built in unity batches.
namespace kyv::test::msgboxtest {
namespace {

// Measures a text of font kFont as 10 units per character of its longest
// line by 20 per line, and keeps the reference rectangle each text was
// measured in.
class GridFontManager final : public FontManager {
public:
    static constexpr int32_t kFont = 0;

    int32_t MeasureTextInRect(TextRect& out, const char* text, int32_t handle, const TextRect& rect, int32_t,
                              const TextRect*, int32_t, int32_t, int32_t) override {
        if (handle != kFont || !text) return -1;
        size_t longest = 0;
        size_t lines = 1;
        size_t run = 0;
        for (const char* c = text; *c; ++c) {
            if (*c == '\n') {
                ++lines;
                run = 0;
                continue;
            }
            longest = std::max(longest, ++run);
        }
        out = TextRect{rect.x, rect.y, 10.0f * float(longest), 20.0f * float(lines)};
        m_references[text] = rect;
        return handle;
    }

    std::map<std::string, TextRect> m_references;
};

// 20 characters (200 by 20) and two lines of 15 (150 by 40).
constexpr const char* kCaption = "Save your progress??";
constexpr const char* kMessage = "It will be lost\nif you quit now";

constexpr int32_t kBgLayer = 0;
constexpr int32_t kCaptionLayer = 1;
constexpr int32_t kMsgLayer = 2;

UiValue IntValue(int32_t value) {
    UiValue out;
    out.SetInt(value);
    return out;
}
UiValue FloatValue(float value) {
    UiValue out;
    out.SetFloat(value);
    return out;
}
UiValue QuatValue(float x, float y, float z, float w) {
    UiValue out;
    out.SetQuat(x, y, z, w);
    return out;
}
UiValue BoundsValue(float x, float y, float z, float w) {
    UiValue out;
    out.SetBounds(x, y, z, w);
    return out;
}
UiValue StringValue(const char* text) {
    UiValue out;
    out.SetString(text);
    return out;
}

void ExpectRect(const UiRect& rect, float left, float top, float width, float height) {
    EXPECT_FLOAT_EQ(rect.left, left);
    EXPECT_FLOAT_EQ(rect.top, top);
    EXPECT_FLOAT_EQ(rect.width, width);
    EXPECT_FLOAT_EQ(rect.height, height);
}

class MsgBoxWndTest : public WndFixture {
protected:
    void SetUp() override {
        WndFixture::SetUp();
        SetFontManager(&m_fonts);
        // Events other tests left in the process's kernel queue go first.
        GetKernel()->Dispatch();
        ASSERT_NE(Root(), nullptr);
        const char* names[] = {"OkBtn", "YesBtn", "NoBtn", "CancelBtn"};
        for (const char* name : names) AddButtonPrototype(name, 100.0f, 30.0f);
        m_probe = AddProbe("probe");
        ASSERT_NE(m_probe, nullptr);
        ASSERT_TRUE(Manager().SubscribeUiObjOnEvent(m_probe->GetHandle(), kUiEvMsgBoxRet));
        Run("probe.results = {}\n"
            "function probe:F_OnEventMsgBoxRet(sender, result, box)\n"
            "  probe.results[#probe.results + 1] = result .. '@' .. box\n"
            "end");
    }
    void TearDown() override {
        GetKernel()->Dispatch();
        SetFontManager(nullptr);
        WndFixture::TearDown();
    }

    // A plain window of that size entered as the PROTOTYPE resource `name`.
    Wnd* AddButtonPrototype(const char* name, float width, float height) {
        Wnd* window = NewWnd(name);
        if (!window) return nullptr;
        window->SetRect(UiRect{0.0f, 0.0f, width, height});
        auto* resource = new UiResourceObj();
        resource->SetName(name);
        resource->SetResourceType(int32_t(kUiResPrototype));
        resource->SetObjHandle(window->GetHandle());
        EXPECT_TRUE(Manager().GetResources()->RegisterResource(resource, -1));
        return window;
    }

    static void Set(MsgBoxWnd* box, int32_t id, const UiValue& value) {
        EXPECT_TRUE(box->SetProperty(id, value, kUiScreenWidth, kUiScreenHeight)) << id;
    }

    // A box with a background, caption and message layer (font kFont), the
    // worked example's edges and gaps, text room of 600 by 400 and the four
    // button prototypes; its table is UI.<name>.
    MsgBoxWnd* NewBox(const char* name = "Box") {
        const int32_t handle = Manager().CreateUiObj("MsgBoxWnd", kUiNoHandle, true);
        auto* box = KyvCast<MsgBoxWnd>(Manager().GetUiObjByHandle(handle));
        EXPECT_NE(box, nullptr);
        if (!box) return nullptr;
        box->SetName(name);
        Wnd::CreateWndScriptTable(box, name, nullptr);
        std::vector<WndLayer*>& layers = *box->GetLayerList(Wnd::kAppearanceNormal);
        layers.push_back(box->CreateLayer(WndLayer::kTypeBase));
        for (int i = 0; i < 2; ++i) {
            auto* text = static_cast<TextLayer*>(box->CreateLayer(WndLayer::kTypeText));
            text->SetFont(GridFontManager::kFont);
            layers.push_back(text);
        }
        Set(box, MsgBoxWnd::kPropBgLayerIdx, IntValue(kBgLayer));
        Set(box, MsgBoxWnd::kPropCaptionLayerIdx, IntValue(kCaptionLayer));
        Set(box, MsgBoxWnd::kPropMsgLayerIdx, IntValue(kMsgLayer));
        Set(box, MsgBoxWnd::kPropEdges, QuatValue(10.0f, 10.0f, 10.0f, 10.0f));
        Set(box, MsgBoxWnd::kPropSpaceBwCaptionAndMsg, FloatValue(5.0f));
        Set(box, MsgBoxWnd::kPropSpaceBwMsgAndBtns, FloatValue(10.0f));
        Set(box, MsgBoxWnd::kPropSpaceBwBtns, FloatValue(8.0f));
        Set(box, MsgBoxWnd::kPropMaxRect, BoundsValue(0.0f, 0.0f, 600.0f, 400.0f));
        Set(box, MsgBoxWnd::kPropOkBtnPrototype, StringValue("OkBtn"));
        Set(box, MsgBoxWnd::kPropYesBtnPrototype, StringValue("YesBtn"));
        Set(box, MsgBoxWnd::kPropNoBtnPrototype, StringValue("NoBtn"));
        Set(box, MsgBoxWnd::kPropCancelBtnPrototype, StringValue("CancelBtn"));
        return box;
    }

    Wnd* Button(const MsgBoxWnd* box, int32_t button) {
        return Manager().GetWnd(box->GetButtonHandle(button));
    }
    // The results scripts heard, "result@box" each, oldest first.
    std::string Results() { return Eval("table.concat(probe.results, ' ')"); }

    GridFontManager m_fonts;
    ProbeObj* m_probe = nullptr;
};

TEST_F(MsgBoxWndTest, PropertiesStartAtTheirDefaultsAndConvertLengthsFromTheReferenceScreen) {
    MsgBoxWnd* box =
        KyvCast<MsgBoxWnd>(Manager().GetUiObjByHandle(Manager().CreateUiObj("MsgBoxWnd", -1, true)));
    ASSERT_NE(box, nullptr);
    for (int32_t id = MsgBoxWnd::kPropMinRect; id <= MsgBoxWnd::kPropCancelBtnPrototype; ++id) {
        SCOPED_TRACE(id);
        UiValue value;
        UiValue fallback;
        ASSERT_TRUE(box->GetProperty(id, value));
        ASSERT_TRUE(box->GetDefaultProperty(id, fallback));
        EXPECT_EQ(value.GetKind(), fallback.GetKind());
        for (uint32_t word = 0; word < 4 && value.GetKind() != UiValueKind::String; ++word)
            EXPECT_EQ(value.GetWord(word), fallback.GetWord(word));
        EXPECT_STREQ(value.ToString(), fallback.ToString());
        EXPECT_EQ(box->GetPropertyIdByName(box->GetPropertyName(id)), id);
    }
    EXPECT_EQ(box->GetPropertyIdByName("rect"), Wnd::kPropRect);
    EXPECT_FALSE(box->HasSavedProperties());

    // On a 1280 by 960 reference screen lengths shrink by 0.8.
    const struct Case {
        int32_t id;
        UiValue value;
        Quat expected; // read back through ToVector4 (a FLOAT in x)
    } cases[] = {
        {MsgBoxWnd::kPropMinRect, BoundsValue(100.0f, 50.0f, 400.0f, 300.0f), {80.0f, 40.0f, 320.0f, 240.0f}},
        {MsgBoxWnd::kPropMaxRect, BoundsValue(0.0f, 0.0f, 1280.0f, 960.0f), {0.0f, 0.0f, 1024.0f, 768.0f}},
        {MsgBoxWnd::kPropEdges, QuatValue(10.0f, 20.0f, 30.0f, 40.0f), {8.0f, 16.0f, 24.0f, 32.0f}},
        {MsgBoxWnd::kPropSpaceBwCaptionAndMsg, FloatValue(10.0f), {8.0f, 0.0f, 0.0f, 0.0f}},
        {MsgBoxWnd::kPropSpaceBwMsgAndBtns, FloatValue(20.0f), {16.0f, 0.0f, 0.0f, 0.0f}},
        {MsgBoxWnd::kPropSpaceBwBtns, FloatValue(5.0f), {4.0f, 0.0f, 0.0f, 0.0f}},
        // The style is stored as given, without the style rule.
        {MsgBoxWnd::kPropMbStyle, IntValue(0x36), {float(0x36), 0.0f, 0.0f, 0.0f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        ASSERT_TRUE(box->SetProperty(c.id, c.value, 1280.0f, 960.0f));
        UiValue out;
        ASSERT_TRUE(box->GetProperty(c.id, out));
        const Quat got = out.GetKind() == UiValueKind::Float || out.GetKind() == UiValueKind::Int
                             ? Quat{out.ToFloat(), 0.0f, 0.0f, 0.0f}
                             : out.ToVector4();
        EXPECT_FLOAT_EQ(got.x, c.expected.x);
        EXPECT_FLOAT_EQ(got.y, c.expected.y);
        EXPECT_FLOAT_EQ(got.z, c.expected.z);
        EXPECT_FLOAT_EQ(got.w, c.expected.w);
    }

    // Prototype names keep at most 59 characters.
    const std::string longName(70, 'p');
    ASSERT_TRUE(
        box->SetProperty(MsgBoxWnd::kPropNoBtnPrototype, StringValue(longName.c_str()), 1024.0f, 768.0f));
    EXPECT_EQ(std::string(box->GetButtonPrototypeName(MsgBoxWnd::kBtnNo)), std::string(59, 'p'));
}

// OK set, 100 by 30 button, edges 10, caption 200 by 20, message 150 by 40,
// gaps 5, 10 and 8; rows vary the texts and the minimum size.
TEST_F(MsgBoxWndTest, TheLayoutFitsTheMeasuredTextsAndTheButtonRowAndCentresTheBox) {
    const struct Case {
        const char* caption;
        const char* message;
        float minWidth, minHeight;
        float width, height;
        float captionLeft, messageLeft, messageTop;
        float buttonLeft, buttonTop;
    } cases[] = {
        {kCaption, kMessage, 0, 0, 220, 125, 10, 35, 35, 60, 85},
        // An empty caption drops its height and its gap.
        {"", kMessage, 0, 0, 170, 100, 0, 10, 10, 35, 60},
        // Without texts only the button row and the edges remain.
        {"", "", 0, 0, 120, 50, 0, 0, 0, 10, 10},
        // A minimum size wins over the measured one; the content centres in it.
        {kCaption, kMessage, 300, 200, 300, 200, 50, 75, 35, 100, 160},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.caption) + "|" + c.message + "|" + std::to_string(c.minWidth));
        MsgBoxWnd* box = NewBox();
        ASSERT_NE(box, nullptr);
        Set(box, MsgBoxWnd::kPropMinRect, BoundsValue(0.0f, 0.0f, c.minWidth, c.minHeight));
        m_fonts.m_references.clear();
        box->Setup(c.caption, c.message, MsgBoxWnd::kStyleOk);

        ExpectRect(box->GetRect(), (1024.0f - c.width) / 2.0f, (768.0f - c.height) / 2.0f, c.width, c.height);
        ExpectRect(box->GetLayerRect(kBgLayer, 0), 0.0f, 0.0f, c.width, c.height);
        if (c.caption[0])
            ExpectRect(box->GetLayerRect(kCaptionLayer, 0), c.captionLeft, 10.0f, 200.0f, 20.0f);
        if (c.message[0])
            ExpectRect(box->GetLayerRect(kMsgLayer, 0), c.messageLeft, c.messageTop, 150.0f, 40.0f);
        Wnd* ok = Button(box, MsgBoxWnd::kBtnOk);
        ASSERT_NE(ok, nullptr);
        ExpectRect(ok->GetRect(), c.buttonLeft, c.buttonTop, 100.0f, 30.0f);
        Manager().RemoveUiObj(box->GetHandle());
    }

    // The first row's texts were measured in the room maxRect leaves: the
    // message beside the edges and the button row, the caption in what the
    // message leaves of that.
    const TextRect message = m_fonts.m_references[kMessage];
    const TextRect caption = m_fonts.m_references[kCaption];
    EXPECT_FLOAT_EQ(message.width, 580.0f);
    EXPECT_FLOAT_EQ(message.height, 400.0f - 20.0f - 30.0f - 10.0f);
    EXPECT_FLOAT_EQ(caption.width, 580.0f);
    EXPECT_FLOAT_EQ(caption.height, 340.0f - 5.0f - 40.0f);
}

TEST_F(MsgBoxWndTest, TheStyleChoosesTheButtonSetAndTheDefaultButton) {
    const struct Case {
        uint32_t style;
        uint32_t stored;
        const char* buttons; // one letter per existing button: O, Y, N, C
        const char* defaultChild;
    } cases[] = {
        {0x0, 0x9, "O", "MsgBtn_0"},
        {0x1 | 0x20, 0x21, "O", "MsgBtn_0"},
        // 0x20 names the third button, which the Yes-No set does not have.
        {0x2 | 0x20, 0x22, "YN", "MsgBtn_1"},
        {0x2 | 0x10, 0x12, "YN", "MsgBtn_2"},
        {0x4, 0xC, "YNC", "MsgBtn_1"},
        {0x4 | 0x20, 0x24, "YNC", "MsgBtn_3"},
        // The first set bit of each group wins; other bits stay.
        {0x6 | 0x30 | 0x100, 0x112, "YN", "MsgBtn_2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.style);
        MsgBoxWnd* box = NewBox();
        ASSERT_NE(box, nullptr);
        box->Setup(kCaption, kMessage, c.style);
        EXPECT_EQ(box->GetMsgBoxStyle(), c.stored);
        std::string buttons;
        for (int32_t i = 0; i < MsgBoxWnd::kNumButtons; ++i)
            if (Wnd* button = Button(box, i)) {
                buttons += "OYNC"[i];
                EXPECT_EQ(button->GetParent(), box);
                EXPECT_EQ(std::string(button->GetName()), "MsgBtn_" + std::to_string(i));
                EXPECT_STREQ(button->GetPrototypeName(), box->GetButtonPrototypeName(i));
                EXPECT_EQ(std::string(button->GetScriptTableName()), "UI.Box_MsgBtn_" + std::to_string(i));
            }
        EXPECT_EQ(buttons, c.buttons);
        EXPECT_STREQ(box->GetDefaultActivatableChildName(), c.defaultChild);
        Manager().RemoveUiObj(box->GetHandle());
    }
}

TEST_F(MsgBoxWndTest, ASecondSetupMakesTheButtonsOfItsSetAgain) {
    MsgBoxWnd* box = NewBox();
    ASSERT_NE(box, nullptr);
    box->Setup(kCaption, kMessage, MsgBoxWnd::kStyleOk);
    const int32_t firstOk = box->GetButtonHandle(MsgBoxWnd::kBtnOk);
    ASSERT_NE(Manager().GetWnd(firstOk), nullptr);

    box->Setup(kCaption, kMessage, MsgBoxWnd::kStyleYesNoCancel);
    EXPECT_EQ(box->GetButtonHandle(MsgBoxWnd::kBtnOk), kUiNoHandle);
    Manager().Purge();
    EXPECT_EQ(Manager().GetWnd(firstOk), nullptr);
    EXPECT_NE(Button(box, MsgBoxWnd::kBtnCancel), nullptr);

    box->Setup(kCaption, kMessage, MsgBoxWnd::kStyleOk);
    Wnd* ok = Button(box, MsgBoxWnd::kBtnOk);
    ASSERT_NE(ok, nullptr);
    EXPECT_EQ(ok->GetParent(), box);
    for (int32_t i : {MsgBoxWnd::kBtnYes, MsgBoxWnd::kBtnNo, MsgBoxWnd::kBtnCancel})
        EXPECT_EQ(box->GetButtonHandle(i), kUiNoHandle) << i;
    // Laid out as a one-button box again.
    ExpectRect(ok->GetRect(), 60.0f, 85.0f, 100.0f, 30.0f);
}

TEST_F(MsgBoxWndTest, ButtonsWithoutAPrototypeAreLeftOutOfTheBoxAndItsLayout) {
    MsgBoxWnd* box = NewBox();
    ASSERT_NE(box, nullptr);
    Set(box, MsgBoxWnd::kPropCancelBtnPrototype, StringValue("NoSuchButton"));
    box->Setup(kCaption, kMessage, MsgBoxWnd::kStyleYesNoCancel | MsgBoxWnd::kStyleDefaultThird);
    EXPECT_EQ(box->GetButtonHandle(MsgBoxWnd::kBtnCancel), kUiNoHandle);
    EXPECT_STREQ(box->GetDefaultActivatableChildName(), "");
    // Two buttons: a row of 208 centred in a box 228 wide.
    ExpectRect(box->GetRect(), (1024.0f - 228.0f) / 2.0f, (768.0f - 125.0f) / 2.0f, 228.0f, 125.0f);
    ExpectRect(Button(box, MsgBoxWnd::kBtnYes)->GetRect(), 10.0f, 85.0f, 100.0f, 30.0f);
    ExpectRect(Button(box, MsgBoxWnd::kBtnNo)->GetRect(), 118.0f, 85.0f, 100.0f, 30.0f);
}

// Each row makes a box on screen, focuses one of its buttons (or the box)
// and sends one input through the UI manager; the kernel's dispatch then
// brings the result to the probe's F_OnEventMsgBoxRet.
TEST_F(MsgBoxWndTest, InputOnTheBoxClosesItAndTheResultReachesScripts) {
    enum Kind { kKey, kPad, kMouse };
    const struct Case {
        uint32_t style;
        int32_t focus; // a button index, or -1 for the box
        Kind kind;
        int32_t key;
        int32_t result; // -1: the box stays open
    } cases[] = {
        {MsgBoxWnd::kStyleYesNo, MsgBoxWnd::kBtnYes, kKey, 27, 2},
        {MsgBoxWnd::kStyleYesNoCancel, MsgBoxWnd::kBtnYes, kPad, 244, 3},
        {MsgBoxWnd::kStyleOk, MsgBoxWnd::kBtnOk, kPad, 298, 0},
        {MsgBoxWnd::kStyleYesNoCancel, MsgBoxWnd::kBtnNo, kKey, 13, 2},
        {MsgBoxWnd::kStyleOk, MsgBoxWnd::kBtnOk, kKey, 32, 0},
        {MsgBoxWnd::kStyleYesNoCancel, MsgBoxWnd::kBtnCancel, kPad, 276, 3},
        {MsgBoxWnd::kStyleYesNo, MsgBoxWnd::kBtnYes, kMouse, 0, 1},
        // Enter on the box itself, a mouse press beside the buttons and a
        // key that means nothing leave the box open.
        {MsgBoxWnd::kStyleYesNo, -1, kKey, 13, -1},
        {MsgBoxWnd::kStyleYesNo, -1, kMouse, 0, -1},
        {MsgBoxWnd::kStyleYesNo, MsgBoxWnd::kBtnYes, kPad, 245, -1},
    };
    UiManager& ui = Manager();
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.kind) + " " + std::to_string(c.key) + " on " + std::to_string(c.focus));
        Run("probe.results = {}");
        MsgBoxWnd* box = NewBox();
        ASSERT_NE(box, nullptr);
        box->Setup(kCaption, kMessage, c.style);
        const int32_t handle = box->GetHandle();
        ASSERT_TRUE(ui.ShowWindow(handle));
        Wnd* target = c.focus == -1 ? box : Button(box, c.focus);
        ASSERT_NE(target, nullptr);
        ASSERT_TRUE(ui.SetKeyboardFocus(target->GetHandle()));
        if (c.kind == kKey) ui.OnKeyboardKeyDown(c.key);
        if (c.kind == kPad) ui.OnJoystickKeyDown(c.key);
        if (c.kind == kMouse) {
            // The middle of the target, or the box's top-left corner.
            const UiRect rect =
                target->ToScreen(UiRect{0.0f, 0.0f, target->GetRect().width, target->GetRect().height});
            const float x = c.focus == -1 ? rect.left + 1.0f : rect.left + rect.width / 2.0f;
            const float y = c.focus == -1 ? rect.top + 1.0f : rect.top + rect.height / 2.0f;
            ui.HandleKernelEvent({109, FloatToEventParam(x), FloatToEventParam(y)});
            ui.OnMouseButton(0, true);
        }
        GetKernel()->Dispatch();
        if (c.result == -1) {
            EXPECT_NE(ui.GetWnd(handle), nullptr);
            EXPECT_EQ(Results(), "");
            ui.RemoveUiObj(handle);
            continue;
        }
        ui.Purge();
        EXPECT_EQ(ui.GetWnd(handle), nullptr);
        EXPECT_EQ(Results(), std::to_string(c.result) + "@" + std::to_string(handle));
    }
}

TEST_F(MsgBoxWndTest, AFullKernelQueueDoesNotLoseTheResult) {
    Kernel& kernel = *GetKernel();
    // An id no module listens to fills the queue.
    while (kernel.Post(KernelEvent{777, 0, 0})) {
    }
    MsgBoxWnd* box = NewBox();
    ASSERT_NE(box, nullptr);
    box->Setup(kCaption, kMessage, MsgBoxWnd::kStyleYesNo);
    const int32_t handle = box->GetHandle();
    box->Close(MsgBoxWnd::kBtnNo);
    Manager().Purge();
    EXPECT_EQ(Manager().GetWnd(handle), nullptr);
    kernel.Dispatch();

    // The result went out as the UI event itself, at the next delivery.
    UiEventSystem& events = *Manager().GetEventSystem();
    events.BeginFrame();
    events.DeliverQueued();
    EXPECT_EQ(Results(), "2@" + std::to_string(handle));
}

TEST_F(MsgBoxWndTest, APrototypeBoxMustLeaveTheLayersTheLayoutWorksOn) {
    const struct Case {
        const char* what;
        int32_t caption, message, background;
        bool ok;
    } cases[] = {
        {"complete", kCaptionLayer, kMsgLayer, kBgLayer, true},
        {"caption on a plain layer", kBgLayer, kMsgLayer, kBgLayer, false},
        {"message past the layers", kCaptionLayer, 3, kBgLayer, false},
        {"no background", kCaptionLayer, kMsgLayer, -2, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MsgBoxWnd* prototype = NewBox("Proto");
        ASSERT_NE(prototype, nullptr);
        Set(prototype, MsgBoxWnd::kPropCaptionLayerIdx, IntValue(c.caption));
        Set(prototype, MsgBoxWnd::kPropMsgLayerIdx, IntValue(c.message));
        Set(prototype, MsgBoxWnd::kPropBgLayerIdx, IntValue(c.background));
        auto* copy =
            KyvCast<MsgBoxWnd>(Manager().GetUiObjByHandle(Manager().CreateUiObj("MsgBoxWnd", -1, true)));
        ASSERT_NE(copy, nullptr);
        EXPECT_EQ(copy->InitFromPrototype(prototype), c.ok);
        UiValue edges;
        ASSERT_TRUE(copy->GetProperty(MsgBoxWnd::kPropEdges, edges));
        EXPECT_FLOAT_EQ(edges.ToVector4().x, 10.0f);
        Manager().RemoveUiObj(copy->GetHandle());
        Manager().RemoveUiObj(prototype->GetHandle());
    }

    // A plain window may serve as the prototype; a window of an unrelated
    // class may not.
    auto* copy = KyvCast<MsgBoxWnd>(Manager().GetUiObjByHandle(Manager().CreateUiObj("MsgBoxWnd", -1, true)));
    ASSERT_NE(copy, nullptr);
    Wnd* plain = NewWnd("Plain");
    EXPECT_TRUE(copy->InitFromPrototype(plain));
    const ClassInfo* button = ClassInfo::Find("ButtonWnd");
    ASSERT_NE(button, nullptr);
    plain->SetClass(button);
    EXPECT_FALSE(copy->InitFromPrototype(plain));
    EXPECT_FALSE(copy->InitFromPrototype(nullptr));
}

TEST_F(MsgBoxWndTest, ScriptsSetTheBoxUpAndTheirLayoutReplacesTheBuiltInOne) {
    MsgBoxWnd* box = NewBox();
    ASSERT_NE(box, nullptr);
    Run("UI.Box.w:Setup('Quit?', 'Really', 4)");
    EXPECT_EQ(Eval("UI.Box.w:GetCaption() .. '|' .. UI.Box.w:GetMsg()"), "Quit?|Really");
    EXPECT_EQ(Eval("UI.Box.w:GetMsgBoxStyle()"), "12");
    EXPECT_EQ(Eval("tostring(UI.Box.w:HasMsgBoxStyle(0x8)) .. tostring(UI.Box.w:HasMsgBoxStyle(0x3))"),
              "truefalse");
    EXPECT_NE(Button(box, MsgBoxWnd::kBtnCancel), nullptr);

    // The style rule, without new buttons; texts without a new layout.
    const UiRect laidOut = box->GetRect();
    Run("UI.Box.w:SetMsgBoxStyle(0x100)");
    EXPECT_EQ(Eval("UI.Box.w:GetMsgBoxStyle()"), std::to_string(0x109));
    EXPECT_NE(Button(box, MsgBoxWnd::kBtnCancel), nullptr);
    Run("UI.Box.w:SetCaption('A much longer caption') UI.Box.w:SetMsg('')");
    EXPECT_STREQ(box->GetText(kCaptionLayer), "A much longer caption");
    ExpectRect(box->GetRect(), laidOut.left, laidOut.top, laidOut.width, laidOut.height);

    // F_RecalcLayot replaces the built-in layout in Setup and after a device
    // reset on screen; the method "RecalcLayot" is always the built-in one.
    Run("UI.Box.layouts = 0 function UI.Box:F_RecalcLayot() UI.Box.layouts = UI.Box.layouts + 1 end");
    Run("UI.Box.w:Setup('', 'Short', 1)");
    EXPECT_EQ(Eval("UI.Box.layouts"), "1");
    ExpectRect(box->GetRect(), laidOut.left, laidOut.top, laidOut.width, laidOut.height);
    box->OnResetDevice();
    EXPECT_EQ(Eval("UI.Box.layouts"), "1");
    // The reset missed off screen runs when the box comes on screen.
    ASSERT_TRUE(Manager().ShowWindow(box->GetHandle()));
    EXPECT_EQ(Eval("UI.Box.layouts"), "2");
    box->OnResetDevice();
    EXPECT_EQ(Eval("UI.Box.layouts"), "3");
    Run("UI.Box.w:RecalcLayot()");
    EXPECT_EQ(Eval("UI.Box.layouts"), "3");
    // 50 by 20 message over a 100 by 30 button: 120 by 80.
    EXPECT_FLOAT_EQ(box->GetRect().width, 120.0f);
    EXPECT_FLOAT_EQ(box->GetRect().height, 80.0f);
}

} // namespace
} // namespace kyv::test::msgboxtest
