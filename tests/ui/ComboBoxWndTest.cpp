// Combo boxes: the list sized to its items between the minimum and maximum
// height, the box's height open and closed, the open state and its events,
// activation from the list, the demo text, and a box without a list.
#include <gtest/gtest.h>

#include <string>

#include "WndTestSupport.h"
#include "core/ImpulseSystem.h"
#include "ui/draw/TextLayer.h"
#include "ui/draw/WndLayer.h"
#include "ui/widgets/CheckButtonWnd.h"
#include "ui/widgets/ComboBoxWnd.h"
#include "ui/widgets/StringList.h"

namespace kyv::comboboxwnd_test {

// Items 20 high whatever the font.
class RowList : public StringList {
public:
    float MeasureItem(int32_t) override { return 20.0f; }
};

void SetFloat(Wnd* window, int32_t id, float value) {
    UiValue v;
    v.SetFloat(value);
    EXPECT_TRUE(window->SetProperty(id, v, kUiScreenWidth, kUiScreenHeight));
}

class ComboBoxWndTest : public test::WndFixture {
protected:
    // A loaded box "C" under the root: the demo (0, 0, 200 x 24) with a text
    // layer, the drop button, and a list at top 24 with items 20 high, 2
    // apart, client margins 4 above and below; lists 30 to 200 high, 5 below
    // the open list, 0 below the demo.
    ComboBoxWnd* NewBox(bool withList = true, const char* table = "C", float left = 100.0f) {
        auto* box = KyvCast<ComboBoxWnd>(
            Manager().GetUiObjByHandle(Manager().CreateUiObj("ComboBoxWnd", kUiNoHandle, true)));
        EXPECT_NE(box, nullptr);
        if (!box) return nullptr;
        box->SetName(table);
        box->SetRect(UiRect{left, 100, 200, 24});
        BindTable(box, table);
        EXPECT_TRUE(Root()->AddChild(box, true, true));

        Wnd* demo = NewWnd("demo");
        demo->SetRect(UiRect{0, 0, 200, 24});
        demo->GetLayerList(0)->push_back(demo->CreateLayer(WndLayer::kTypeText));
        EXPECT_TRUE(box->AddChild(demo, true, true));

        auto* button = KyvCast<CheckButtonWnd>(
            Manager().GetUiObjByHandle(Manager().CreateUiObj("CheckButtonWnd", kUiNoHandle, true)));
        button->SetName("dropBtn");
        button->SetRect(UiRect{176, 0, 24, 24});
        EXPECT_TRUE(box->AddChild(button, true, true));

        if (withList) {
            m_list = new RowList();
            EXPECT_NE(Manager().GetObjTable()->AllocSlot(m_list), kUiNoHandle);
            m_list->Init();
            m_list->SetName("list");
            m_list->SetRect(UiRect{0, 24, 200, 50});
            SetFloat(m_list, 43, 2.0f); // spaceBwItems
            SetFloat(m_list, 47, 4.0f); // clientTop
            SetFloat(m_list, 49, 4.0f); // clientBottom
            EXPECT_TRUE(box->AddChild(m_list, true, true));
        }
        SetFloat(box, ComboBoxWnd::kPropMinListHeight, 30.0f);
        SetFloat(box, ComboBoxWnd::kPropMaxListHeight, 200.0f);
        SetFloat(box, ComboBoxWnd::kPropSpaceBwListAndBottom, 5.0f);
        SetFloat(box, ComboBoxWnd::kPropSpaceBwDemoAndBottom, 0.0f);
        box->PostLoad();
        return box;
    }
    // A window "P" that writes the combo events it receives into P.log.
    void Probe() {
        Wnd* probe = NewWnd("probe", "P");
        Run("P.log = ''\n"
            "function P:F_OnEventComboOpen(s, open) self.log = self.log .. 'open ' .. tostring(open) .. ';' "
            "end\n"
            "function P:F_OnEventComboItemActivated(s, r, i) self.log = self.log .. 'item ' .. r .. ' ' .. i "
            ".. ';' "
            "end");
        ASSERT_TRUE(Manager().SubscribeUiObjOnEvent(probe->GetHandle(), kUiEvComboOpen));
        ASSERT_TRUE(Manager().SubscribeUiObjOnEvent(probe->GetHandle(), kUiEvComboItemActivated));
    }
    // Two frames of the UI: what the last sent for the next frame arrives.
    void Frames() {
        for (int i = 0; i < 2; ++i) {
            Manager().DispatchQueuedEvents();
            Manager().UpdateInternal(0.0f, 0.0f);
        }
    }
    std::string TakeLog() {
        const std::string log = Eval("P.log");
        Run("P.log = ''");
        return log;
    }
    void AddItems(int n) {
        for (int i = 0; i < n; ++i) Run("C.w:AddItem('item " + std::to_string(i) + "')");
    }

    RowList* m_list = nullptr;
};

TEST_F(ComboBoxWndTest, TheListIsSizedToItsItemsBetweenTheLimits) {
    struct Case {
        int items;
        float height;
    };
    // 3 x 20 + 2 x 2 + 8 = 72; ten give 226, cut to 200; none give -2 + 8,
    // raised to 30.
    const Case cases[] = {{3, 72.0f}, {10, 200.0f}, {0, 30.0f}};
    ComboBoxWnd* box = NewBox();
    ASSERT_NE(box, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.items);
        Run("C.w:RemoveAllItems()");
        AddItems(c.items);
        EXPECT_FLOAT_EQ(m_list->GetRect().height, c.height);
        EXPECT_EQ(Eval("C.w:GetNumItems()"), std::to_string(c.items));
    }
}

TEST_F(ComboBoxWndTest, TheBoxCoversTheOpenListOrTheClosedDemo) {
    ComboBoxWnd* box = NewBox();
    ASSERT_NE(box, nullptr);
    EXPECT_FALSE(box->IsOpen());
    EXPECT_EQ(m_list->GetParent(), nullptr);
    EXPECT_FLOAT_EQ(box->GetRect().height, 24.0f);
    AddItems(3);
    Run("C.w:Open()");
    EXPECT_TRUE(box->IsOpen());
    EXPECT_EQ(m_list->GetParent(), box);
    EXPECT_TRUE(box->GetDropButton()->IsChecked());
    EXPECT_FLOAT_EQ(box->GetRect().height, 101.0f); // 24 + 72 + 5
    Run("C.w:Close()");
    EXPECT_EQ(m_list->GetParent(), nullptr);
    EXPECT_FALSE(box->GetDropButton()->IsChecked());
    EXPECT_FLOAT_EQ(box->GetRect().height, 24.0f);
    // The list survives closing and is removed with the box.
    const int32_t listHandle = box->GetListHandle();
    EXPECT_NE(Manager().GetWnd(listHandle), nullptr);
    Manager().RemoveUiObj(box->GetHandle());
    Manager().Purge();
    EXPECT_EQ(Manager().GetWnd(listHandle), nullptr);
}

TEST_F(ComboBoxWndTest, OpeningTwiceOrTheButtonsOwnEchoSendsNothingMore) {
    ComboBoxWnd* box = NewBox();
    ASSERT_NE(box, nullptr);
    Probe();
    Frames();
    TakeLog();
    Run("C.w:Open()");
    Run("C.w:Open()");
    // The drop button's BtnCheck for the script's Open arrives this frame.
    Frames();
    EXPECT_TRUE(box->IsOpen());
    EXPECT_EQ(TakeLog(), "open true;");
    // The button itself closes the box, and its flag stays as it set it.
    box->GetDropButton()->SetCheck(false, CheckButtonWnd::kReasonMouse);
    Frames();
    EXPECT_FALSE(box->IsOpen());
    EXPECT_FALSE(box->GetDropButton()->IsChecked());
    EXPECT_EQ(TakeLog(), "open false;");
}

TEST_F(ComboBoxWndTest, AnItemActivatedInTheListIsShownAndClosesTheBox) {
    ComboBoxWnd* box = NewBox();
    ASSERT_NE(box, nullptr);
    AddItems(5);
    Probe();
    Run("C.w:Open()");
    Frames();
    TakeLog();
    UiValue reason;
    UiValue item;
    reason.SetInt(1);
    item.SetInt(3);
    Manager().SendUiEvent(kUiEvListItemActivated, box->GetListHandle(), kUiNoHandle, kUiDeliverImmediate,
                          reason, item);
    EXPECT_STREQ(box->GetDemoText(), "item 3");
    EXPECT_FALSE(box->IsOpen());
    EXPECT_EQ(m_list->GetSelectedItem(), 3);
    Frames();
    EXPECT_EQ(TakeLog(), "open false;item 1 3;");
    // Opening again selects the item the demo shows.
    Run("C.w:SelectItem(0, 0)");
    Run("C.w:Open()");
    EXPECT_EQ(m_list->GetSelectedItem(), 3);
    // -1 empties the demo.
    Run("C.w:ActivateItem(-1, 0)");
    EXPECT_EQ(Eval("C.w:GetDemoText()"), "");
    EXPECT_EQ(m_list->GetSelectedItem(), -1);
}

TEST_F(ComboBoxWndTest, ADemoTextOfNoItemLeavesTheListWithoutSelection) {
    ComboBoxWnd* box = NewBox();
    ASSERT_NE(box, nullptr);
    AddItems(3);
    Run("C.w:SelectItem(1, 0) C.w:SetDemoText('item')");
    Run("C.w:Open()");
    EXPECT_EQ(m_list->GetSelectedItem(), -1);
    EXPECT_EQ(Eval("C.w:GetDemoText()"), "item");
}

TEST_F(ComboBoxWndTest, TheDemoTogglesOnThePressOrReleaseTheButtonUses) {
    struct Case {
        uint32_t checkStyle;
        bool down;
        bool opens;
    };
    const Case cases[] = {{0xA9, true, true}, {0xA9, false, false}, {0xAA, true, false}, {0xAA, false, true}};
    ComboBoxWnd* box = NewBox();
    ASSERT_NE(box, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.checkStyle << (c.down ? " down" : " up"));
        box->Close();
        box->GetDropButton()->SetCheckStyle(c.checkStyle);
        if (c.down)
            EXPECT_FALSE(box->OnMouseLButtonDown(5, 5, box->GetDemoHandle()));
        else
            EXPECT_FALSE(box->OnMouseLButtonUp(5, 5, box->GetDemoHandle()));
        EXPECT_EQ(box->IsOpen(), c.opens);
        // A press that reached the box through another window opens nothing.
        box->Close();
        box->OnMouseLButtonDown(5, 5, box->GetHandle());
        box->OnMouseLButtonUp(5, 5, box->GetHandle());
        EXPECT_FALSE(box->IsOpen());
    }
}

TEST_F(ComboBoxWndTest, HidingTheBoxClosesIt) {
    ComboBoxWnd* box = NewBox();
    ASSERT_NE(box, nullptr);
    box->Open();
    ASSERT_TRUE(box->IsOpen());
    ASSERT_TRUE(Root()->RemoveChild(box, true));
    EXPECT_FALSE(box->IsOpen());
}

TEST_F(ComboBoxWndTest, ABoxWithoutListCannotOpenAndAnswersNeutrally) {
    ComboBoxWnd* box = NewBox(false);
    ASSERT_NE(box, nullptr);
    Run("C.w:Open()");
    EXPECT_FALSE(box->IsOpen());
    EXPECT_EQ(Eval("C.w:AddItem('a')"), "-1");
    EXPECT_EQ(Eval("C.w:GetNumItems()"), "0");
    EXPECT_EQ(Eval("C.w:GetSelectedItem()"), "-1");
    EXPECT_EQ(Eval("C.w:GetTopItem()"), "-1");
    EXPECT_EQ(Eval("select('#', C.w:GetItem(0))"), "0");
    EXPECT_EQ(Eval("C.w:GetListHandle()"), "-1");
}

TEST_F(ComboBoxWndTest, HeightPropertiesAreReadInTheReferenceScreen) {
    ComboBoxWnd* box = NewBox();
    ASSERT_NE(box, nullptr);
    UiValue value;
    value.SetFloat(100.0f);
    ASSERT_TRUE(box->SetProperty(ComboBoxWnd::kPropMaxListHeight, value, 800.0f, 600.0f));
    EXPECT_FLOAT_EQ(box->GetMaxListHeight(), 128.0f);
    ASSERT_TRUE(box->GetProperty(ComboBoxWnd::kPropMaxListHeight, value));
    EXPECT_FLOAT_EQ(value.ToFloat(), 128.0f);
    // The script setter stores as given and lays the list out again.
    AddItems(10);
    Run("C.w:SetMaxListHeight(50)");
    EXPECT_FLOAT_EQ(m_list->GetRect().height, 50.0f);
}

TEST_F(ComboBoxWndTest, OneListIsOpenAtATimeAndAPressElsewhereClosesIt) {
    ComboBoxWnd* first = NewBox(true, "C", 100.0f);
    ComboBoxWnd* second = NewBox(true, "D", 400.0f);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    first->Open();
    Frames();
    second->Open();
    Frames();
    EXPECT_FALSE(first->IsOpen());
    EXPECT_TRUE(second->IsOpen());
    // A press inside the open box's list leaves it open; one beside it closes it.
    Manager().HandleKernelEvent({109, FloatToEventParam(450.0f), FloatToEventParam(130.0f)});
    Manager().OnMouseButton(0, true);
    Manager().OnMouseButton(0, false);
    EXPECT_TRUE(second->IsOpen());
    Manager().HandleKernelEvent({109, FloatToEventParam(20.0f), FloatToEventParam(20.0f)});
    Manager().OnMouseButton(1, true);
    EXPECT_FALSE(second->IsOpen());
}

} // namespace kyv::comboboxwnd_test
