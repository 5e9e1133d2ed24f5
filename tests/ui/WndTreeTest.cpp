// Window tree changes and screen presence: vetoes, the enable gate, the
// show and hide chains with their UI events, delayed removal by hide
// animations, position notifications and device resets while off screen.
#include <gtest/gtest.h>

#include <string>

#include "WndTestSupport.h"
#include "support/GameTestSupport.h"

namespace kyv::wndtree_test {

using test::JournalWnd;
using test::TestAnimation;

// Builds small window trees, changes them through AddChild, RemoveChild and the move calls, and
// compares the outcome with three records: the tree links, a journal of notifications and the UI
// events a probe received. Windows start off screen, and a test brings a subtree on screen by
// adding it under the root from Root(). The journal is shared by the journal windows of a test and
// the probe keeps what it has seen, so tests clear both before the step they want to measure. Hide
// animations play until the test calls Finish or the tree stops them, which lets a test look at
// the state between asking for a removal and its completion.
class WndTreeTest : public test::WndFixture {
protected:
    // A probe that records the shown (6) and hidden (7) events.
    test::ProbeObj* EventProbe() {
        // The probe records from the moment it subscribes, so the place of this call in a test
        // matters: events sent by earlier adds are not in m_events.
        test::ProbeObj* probe = AddProbe();
        Manager().SubscribeUiObjOnEvent(probe->GetHandle(), kUiEvWndShown);
        Manager().SubscribeUiObjOnEvent(probe->GetHandle(), kUiEvWndHidden);
        return probe;
    }
};

// Each case builds a fresh chain of parent, child and grandchild bound to the script globals P, C
// and G, defines one function and then tries the add twice: unforced, where a veto leaves the
// child without a parent, and forced, where the same veto is still in place and is passed over.
TEST_F(WndTreeTest, AVetoAnywhereOnTheWayStopsAnAddUnlessItIsForced) {
    struct Case {
        const char* script; // defines the veto
        bool onScreen;      // the parent under the root
    };
    const Case cases[] = {
        {"function P:F_OnBeforeAddChild(child, force) return false end", false},
        {"function C:F_OnBeforeAddToParent(parent, force) return parent ~= P end", false},
        {"function C:F_OnBeforeShowOnScreen(force) return false end", true},
        {"function G:F_OnBeforeShowOnScreen(force) return nil end", true},
        // Off screen nobody is asked to show.
        {"function G:F_OnBeforeShowOnScreen(force) error('asked') end", false},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        // Parents of the on-screen cases stay under the root after their round. They need
        // different names (p2, p3), because a child with a sibling's name is refused.
        const std::string suffix = std::to_string(n++);
        Wnd* parent = NewWnd(("p" + suffix).c_str(), "P");
        Wnd* child = NewWnd("c", "C");
        Wnd* grandchild = NewWnd("g", "G");
        ASSERT_TRUE(child->AddChild(grandchild, false, true));
        if (c.onScreen) {
            ASSERT_TRUE(Root()->AddChild(parent, false, true));
        }
        // The function is defined after the grandchild and the parent were linked, so it can only
        // influence the add under test. It also needs the windows made first, since it writes into
        // the tables they are bound to.
        Run(c.script);
        // The expectation is read from the script text: the last script, the one containing
        // 'error', is no veto, so its plain add must succeed and the forced retry is left out.
        const bool vetoed = std::string(c.script).find("error") == std::string::npos;
        EXPECT_EQ(parent->AddChild(child, false, true), !vetoed);
        if (vetoed) {
            EXPECT_EQ(child->GetParent(), nullptr);
            EXPECT_TRUE(parent->AddChild(child, true, true));
        }
        EXPECT_EQ(child->GetParent(), parent);
        EXPECT_EQ(grandchild->IsOnScreen(), c.onScreen);
        // The globals get new empty tables, so the function defined in this round is not found
        // through them in the next one.
        Run("P = {} C = {} G = {}");
    }
}

// The adds here are forced, which shows that force overrides vetoes but not the rules of the tree:
// unique names among siblings, one parent at a time, no cycles and no null child.
TEST_F(WndTreeTest, RefusedAddsLeaveTheTreeAsItWas) {
    Wnd* root = Root();
    Wnd* a = NewWnd("a");
    Wnd* b = NewWnd("b");
    ASSERT_TRUE(root->AddChild(a, false, true));
    ASSERT_TRUE(a->AddChild(b, false, true));
    // A second window may carry the name "a" while it has no parent; the clash arises when both
    // would be children of the root.
    Wnd* twin = NewWnd("a");
    Wnd* other = NewWnd("other");
    struct Case {
        const char* what;
        Wnd* parent;
        Wnd* child;
    };
    const Case cases[] = {
        {"a sibling's name", root, twin}, {"a child of another parent", root, b}, {"its own ancestor", b, a},
        {"itself", other, other},         {"no window", root, nullptr},
    };
    for (const Case& c : cases) EXPECT_FALSE(c.parent->AddChild(c.child, true, true)) << c.what;
    EXPECT_EQ(root->GetFirstChild(), a);
    EXPECT_EQ(root->GetLastChild(), a);
    EXPECT_EQ(b->GetParent(), a);
    EXPECT_EQ(a->GetParent(), root);

    // The same child again: true and nothing changes (no second show).
    test::ProbeObj* probe = EventProbe();
    // The probe was subscribed after the first show, so an empty list means this repeated add sent
    // no shown event.
    EXPECT_TRUE(root->AddChild(a, false, false));
    EXPECT_TRUE(probe->m_events.empty());
    EXPECT_EQ(root->GetFirstChild(), a);
    EXPECT_EQ(a->GetNextSibling(), nullptr);
}

// With ui_enableStatus at 0 even forced changes under the on-screen root are refused, while the
// panel, which has no parent, still takes and gives up a child without force.
TEST_F(WndTreeTest, AtEnableStatusZeroOnlyOffScreenTreesChange) {
    Wnd* root = Root();
    Wnd* shown = NewWnd("shown");
    ASSERT_TRUE(root->AddChild(shown, false, true));
    Wnd* panel = NewWnd("panel");
    Wnd* child = NewWnd("child");
    Wnd* loose = NewWnd("loose");
    test::CvarScope off("ui_enableStatus", "0");
    EXPECT_FALSE(root->AddChild(loose, true, true));
    EXPECT_FALSE(root->RemoveChild(shown, true));
    // This call is not checked by an answer, so the parent of the shown window is looked at
    // afterwards to see that it stayed.
    root->RemoveAllChildren(true);
    EXPECT_EQ(shown->GetParent(), root);
    EXPECT_TRUE(panel->AddChild(child, false, true));
    EXPECT_TRUE(panel->RemoveChild(child, false));
}

// The order in the journal is the rule under test. The before step runs through the whole subtree,
// parent first, ahead of the first after step, so a veto from a descendant can still stop the
// change while no window has been told that it is shown.
TEST_F(WndTreeTest, ShowingAndHidingRunTheChainsAndSendShownAndHidden) {
    Wnd* root = Root();
    test::ProbeObj* probe = EventProbe();
    JournalWnd* panel = NewJournalWnd("panel");
    JournalWnd* child = NewJournalWnd("child");
    ASSERT_TRUE(panel->AddChild(child, false, true));
    EXPECT_EQ(Journal(), "");

    ASSERT_TRUE(root->AddChild(panel, false, true));
    // Both windows are new and still owe a device reset, which is why each afterShow is followed
    // by a reset. The entry reads "reset" and not "resetLater" because the window already counts
    // as on screen by then.
    EXPECT_EQ(Journal(),
              "panel:beforeShow child:beforeShow panel:afterShow panel:reset child:afterShow child:reset");
    // Two windows were shown but one event is sent, for the top of the subtree that was added. The
    // pair holds the event id and the window's handle.
    ASSERT_EQ(probe->m_events.size(), 1u);
    EXPECT_EQ(probe->m_events[0], std::make_pair(int32_t(kUiEvWndShown), panel->GetHandle()));

    m_journal.clear();
    probe->m_events.clear();
    ASSERT_TRUE(root->RemoveChild(panel, false));
    EXPECT_EQ(Journal(), "panel:beforeHide child:beforeHide panel:afterHide child:afterHide");
    ASSERT_EQ(probe->m_events.size(), 1u);
    EXPECT_EQ(probe->m_events[0], std::make_pair(int32_t(kUiEvWndHidden), panel->GetHandle()));
    EXPECT_FALSE(child->IsOnScreen());

    // Off screen nothing is shown or hidden.
    m_journal.clear();
    ASSERT_TRUE(panel->RemoveChild(child, false));
    ASSERT_TRUE(panel->AddChild(child, false, true));
    EXPECT_EQ(Journal(), "");
    // The probe was not cleared after the removal, so the count of one is still the hidden event
    // from above.
    EXPECT_EQ(probe->m_events.size(), 1u);
}

// RemoveChild answers false here although it has begun the removal: the window stays linked in the
// delayed state, and the stop event of its hide animation completes the unlink later.
TEST_F(WndTreeTest, AHideAnimationDelaysTheRemovalUntilItEnds) {
    Wnd* root = Root();
    test::ProbeObj* probe = EventProbe();
    Wnd* panel = NewWnd("panel");
    TestAnimation* in = AddTestAnimation(panel, "in");
    TestAnimation* out = AddTestAnimation(panel, "out");
    panel->SetDefaultAnimation("in", Wnd::kShowAnimation);
    panel->SetDefaultAnimation("out", Wnd::kHideAnimation);
    ASSERT_TRUE(root->AddChild(panel, false, true));
    EXPECT_TRUE(in->IsPlaying());
    // The start time is -1 until Start is called, so 0 shows that the show animation was started,
    // and from its beginning.
    EXPECT_EQ(in->m_startTime, 0.0f);

    // Hidden while the show animation still plays: it stops, the hide
    // animation starts, and the window stays while it plays.
    EXPECT_FALSE(root->RemoveChild(panel, false));
    EXPECT_FALSE(in->IsPlaying());
    EXPECT_TRUE(out->IsPlaying());
    EXPECT_EQ(panel->GetParent(), root);
    EXPECT_TRUE(panel->IsInDelayedUnlinkState());
    EXPECT_TRUE(panel->IsPlayingHidingAnimation());
    EXPECT_FALSE(panel->CanUnlinkNow());

    // Frames advance it; when it ends the window leaves and is hidden.
    UiEvent frame;
    frame.id = kUiEvNewFrame;
    frame.value1.SetFloat(0.25f);
    frame.value2.SetFloat(0.0f);
    // The frame event carries the step in value1, and the window hands it to its playing
    // animation: 0.25 arrives in m_advanced. One animation is counted as playing because the show
    // animation was stopped by the removal.
    panel->OnUiEvent(frame);
    EXPECT_FLOAT_EQ(out->m_advanced, 0.25f);
    EXPECT_EQ(panel->GetNumPlayingAnimations(), 1);
    // Finish clears the playing flag before it sends the stop event, so the window finds nothing
    // left to wait for when it handles the event and can leave the root.
    out->Finish();
    EXPECT_EQ(panel->GetParent(), nullptr);
    EXPECT_FALSE(panel->IsInDelayedUnlinkState());
    ASSERT_FALSE(probe->m_events.empty());
    // The probe also holds the shown event of the first add, so the last entry is the one
    // compared.
    EXPECT_EQ(probe->m_events.back(), std::make_pair(int32_t(kUiEvWndHidden), panel->GetHandle()));

    // A forced removal leaves at once, also while the hide animation plays;
    // the hide chain stops it and nothing is left waiting for it.
    ASSERT_TRUE(root->AddChild(panel, false, true));
    EXPECT_FALSE(root->RemoveChild(panel, false));
    EXPECT_TRUE(out->IsPlaying());
    EXPECT_TRUE(root->RemoveChild(panel, true));
    EXPECT_EQ(panel->GetParent(), nullptr);
    EXPECT_FALSE(out->IsPlaying());
    EXPECT_FALSE(panel->IsPlayingAnimation());
    EXPECT_FALSE(panel->IsPlayingHidingAnimation());
    EXPECT_FALSE(panel->IsInDelayedUnlinkState());
}

// The panel never left the root, yet this add is not the no-op that adding an existing child
// normally is: it ends the delayed state, stops the hide animation and starts the show animation a
// second time, hence two starts.
TEST_F(WndTreeTest, AddingAWindowAgainCancelsItsDelayedRemoval) {
    Wnd* root = Root();
    Wnd* panel = NewWnd("panel");
    TestAnimation* in = AddTestAnimation(panel, "in");
    TestAnimation* out = AddTestAnimation(panel, "out");
    panel->SetDefaultAnimation("in", Wnd::kShowAnimation);
    panel->SetDefaultAnimation("out", Wnd::kHideAnimation);
    ASSERT_TRUE(root->AddChild(panel, false, true));
    EXPECT_FALSE(root->RemoveChild(panel, false));
    ASSERT_TRUE(panel->IsInDelayedUnlinkState());

    EXPECT_TRUE(root->AddChild(panel, false, true));
    EXPECT_FALSE(panel->IsInDelayedUnlinkState());
    EXPECT_FALSE(out->IsPlaying());
    EXPECT_FALSE(panel->IsPlayingHidingAnimation());
    EXPECT_TRUE(in->IsPlaying());
    EXPECT_EQ(in->m_starts, 2);
    EXPECT_EQ(panel->GetParent(), root);
}

// The panel has no animation of its own. It is held back by its direct child, while the hide
// animations of the child and the grandchild both start with the one removal request.
TEST_F(WndTreeTest, AParentWaitsForItsChildrensHideAnimationsButNotItsGrandchildrens) {
    Wnd* root = Root();
    Wnd* panel = NewWnd("panel");
    Wnd* child = NewWnd("child");
    Wnd* grandchild = NewWnd("grandchild");
    ASSERT_TRUE(panel->AddChild(child, false, true));
    ASSERT_TRUE(child->AddChild(grandchild, false, true));
    TestAnimation* childOut = AddTestAnimation(child, "out");
    child->SetDefaultAnimation("out", Wnd::kHideAnimation);
    TestAnimation* grandOut = AddTestAnimation(grandchild, "out");
    grandchild->SetDefaultAnimation("out", Wnd::kHideAnimation);
    ASSERT_TRUE(root->AddChild(panel, false, true));

    // The refusal comes from below: the panel enters delayed removal.
    EXPECT_FALSE(root->RemoveChild(panel, false));
    EXPECT_TRUE(panel->IsInDelayedUnlinkState());
    EXPECT_TRUE(childOut->IsPlaying());
    EXPECT_TRUE(grandOut->IsPlaying());
    EXPECT_FALSE(panel->CanUnlinkNow());

    // The child's end completes the panel's removal; the grandchild's
    // animation is not waited for and the hide chain stops it.
    childOut->Finish();
    EXPECT_EQ(panel->GetParent(), nullptr);
    EXPECT_FALSE(grandOut->IsPlaying());
    EXPECT_FALSE(grandchild->IsPlayingHidingAnimation());
    // Only the link between root and panel is cut. The subtree below the panel stays together and
    // can be shown again as a whole.
    EXPECT_EQ(child->GetParent(), panel);
}

// A delayed removal can also end without a stop event: taking away the child the panel waits for
// has to make the panel check its own removal again, or it would stay under the root with nothing
// left to finish it.
TEST_F(WndTreeTest, RemovingTheHidingChildCompletesTheParentsDelayedRemoval) {
    Wnd* root = Root();
    Wnd* panel = NewWnd("panel");
    Wnd* child = NewWnd("child");
    ASSERT_TRUE(panel->AddChild(child, false, true));
    TestAnimation* out = AddTestAnimation(child, "out");
    child->SetDefaultAnimation("out", Wnd::kHideAnimation);
    ASSERT_TRUE(root->AddChild(panel, false, true));
    EXPECT_FALSE(root->RemoveChild(panel, false));
    ASSERT_TRUE(panel->IsInDelayedUnlinkState());

    // The child leaves by force while the panel waits for it: nothing is
    // left to wait for, so the panel's own removal completes at once.
    EXPECT_TRUE(panel->RemoveChild(child, true));
    EXPECT_FALSE(out->IsPlaying());
    EXPECT_EQ(panel->GetParent(), nullptr);
    EXPECT_FALSE(panel->IsInDelayedUnlinkState());
}

TEST_F(WndTreeTest, MovingAWindowNotifiesItAndItsDescendantsOfTheirOldPositions) {
    Wnd* root = Root();
    JournalWnd* panel = NewJournalWnd("panel");
    JournalWnd* child = NewJournalWnd("child");
    JournalWnd* grandchild = NewJournalWnd("grandchild");
    // Screen positions add up down the tree: the panel at (10,20) puts the child at (15,25) and
    // the grandchild at (16,27). Those are the old positions expected in the journal when the
    // panel moves.
    panel->SetRect(UiRect{10.0f, 20.0f, 100.0f, 100.0f});
    child->SetRect(UiRect{5.0f, 5.0f, 50.0f, 50.0f});
    grandchild->SetRect(UiRect{1.0f, 2.0f, 10.0f, 10.0f});
    ASSERT_TRUE(panel->AddChild(child, false, true));
    ASSERT_TRUE(child->AddChild(grandchild, false, true));
    ASSERT_TRUE(root->AddChild(panel, false, true));
    struct Case {
        float dx;
        const char* journal;
    };
    // The cases build on each other. A move of 0.0005 is too small to be reported, the next one of
    // 1.0 is reported with the old position cut to whole numbers, and a move of 0 reports nothing.
    const Case cases[] = {
        {0.0005f, ""},
        {1.0f, "panel:pos(10,20) child:pos(15,25) grandchild:pos(16,27)"},
        {0.0f, ""},
    };
    for (const Case& c : cases) {
        m_journal.clear();
        const UiRect rect = panel->GetRect();
        panel->SetRect(UiRect{rect.left + c.dx, rect.top, rect.width, rect.height});
        EXPECT_EQ(Journal(), c.journal) << c.dx;
    }
    // The small step was not reported but still counts in the rectangle: 10 + 0.0005 + 1.0 gives
    // 11.0005.
    EXPECT_FLOAT_EQ(panel->GetCachedScreenPos().x, 11.0005f);
    // Off screen the position is not tracked.
    ASSERT_TRUE(root->RemoveChild(panel, true));
    m_journal.clear();
    panel->SetLeft(50.0f);
    EXPECT_EQ(Journal(), "");
}

TEST_F(WndTreeTest, ADeviceResetOffScreenWaitsForTheNextShow) {
    Wnd* root = Root();
    JournalWnd* panel = NewJournalWnd("panel");
    // A new window already owes a reset, so its first show runs one even if no reset was asked
    // for.
    EXPECT_TRUE(panel->IsDeviceResetPending());
    ASSERT_TRUE(root->AddChild(panel, false, true));
    EXPECT_FALSE(panel->IsDeviceResetPending());
    ASSERT_TRUE(root->RemoveChild(panel, false));

    m_journal.clear();
    panel->OnResetDevice();
    EXPECT_TRUE(panel->IsDeviceResetPending());
    ASSERT_TRUE(root->AddChild(panel, false, true));
    EXPECT_EQ(Journal(), "panel:resetLater panel:beforeShow panel:afterShow panel:reset");
    EXPECT_FALSE(panel->IsDeviceResetPending());

    // A script that handles the reset leaves the flag: it runs at every show.
    BindTable(panel, "P");
    // The script function takes the place of the built-in operation that would clear the pending
    // flag. BindTable has to come first, since the function is defined in the global table P.
    Run("resets = 0 function P:F_OnResetDevice() resets = resets + 1 end");
    ASSERT_TRUE(root->RemoveChild(panel, false));
    panel->OnResetDevice();
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(root->AddChild(panel, false, true));
        ASSERT_TRUE(root->RemoveChild(panel, false));
    }
    // Two shows give two calls. The direct OnResetDevice call off screen does not reach the script
    // function, or the count would be 3.
    EXPECT_EQ(Eval("resets"), "2");
    EXPECT_TRUE(panel->IsDeviceResetPending());
}

TEST_F(WndTreeTest, ReleasingAWindowReleasesItsSubtreeThroughTheObjectTable) {
    Wnd* root = Root();
    Wnd* panel = NewWnd("panel");
    Wnd* child = NewWnd("child");
    Wnd* grandchild = NewWnd("grandchild");
    ASSERT_TRUE(panel->AddChild(child, false, true));
    ASSERT_TRUE(child->AddChild(grandchild, false, true));
    ASSERT_TRUE(root->AddChild(panel, false, true));
    // The handles are copied before the release, because the window pointers must not be used once
    // the objects are gone.
    const int32_t handles[] = {panel->GetHandle(), child->GetHandle(), grandchild->GetHandle()};
    test::ProbeObj* probe = EventProbe();

    // The UI manager hides the panel before it releases it: the panel leaves
    // the screen whole (its subtree with it), then releases its children.
    Manager().RemoveUiObj(panel->GetHandle());
    EXPECT_EQ(root->GetFirstChild(), nullptr);
    using Event = std::pair<int32_t, int32_t>;
    EXPECT_EQ(probe->m_events, (std::vector<Event>{{kUiEvWndHidden, handles[0]}}));
    // The panel is out of the tree already before Purge; the lookups by handle are checked after
    // it, when the whole subtree must be gone from the object table.
    Manager().Purge();
    for (int32_t handle : handles) EXPECT_EQ(Manager().GetUiObjByHandle(handle), nullptr) << handle;
    EXPECT_NE(Manager().GetUiObjByHandle(kUiRootHandle), nullptr);
}

} // namespace kyv::wndtree_test

namespace kyv::wndtree_test {
namespace {

// Child order after each move, written as the children's names.
std::string Order(const Wnd& parent) {
    std::string names;
    for (const Wnd* child = parent.GetFirstChild(); child; child = child->GetNextSibling()) names += child->GetName();
    std::string back;
    // Walking from the last child and putting each name in front gives the same text as the
    // forward walk if the prev links mirror the next links. Otherwise the result contains a '|'
    // and matches no expected order.
    for (const Wnd* child = parent.GetLastChild(); child; child = child->GetPrevSibling()) back.insert(0, child->GetName());
    return names == back ? names : names + "|" + back; // both directions must agree
}

// Each case starts from the order the one before it left. From "abcd", d before a gives "dabc", d
// after c gives "abcd" again, and a after d gives "bcda". A move to the place a child already has
// answers true and changes nothing; a move relative to itself or of a window that is not a child
// answers false.
TEST_F(WndTreeTest, MovesRelinkChildrenInBothDirections) {
    Wnd* parent = NewWnd("p");
    Wnd* child[4];
    for (int i = 0; i < 4; ++i) {
        child[i] = NewWnd(std::string(1, char('a' + i)).c_str());
        ASSERT_TRUE(parent->AddChild(child[i], false, true));
    }
    Wnd* outsider = NewWnd("x");
    struct Case {
        int op; // 0 first, 1 last, 2 before, 3 after
        // An index into child, or -2 for the outsider. In the next field -1 means that the
        // operation takes no second window.
        int child;
        int other;
        bool answer;
        const char* order;
    };
    const Case cases[] = {
        {2, 3, 0, true, "dabc"}, {3, 3, 2, true, "abcd"}, {3, 0, 3, true, "bcda"}, {2, 0, 1, true, "abcd"},
        {1, 0, -1, true, "bcda"}, {0, 0, -1, true, "abcd"}, {0, 0, -1, true, "abcd"}, {2, 1, 2, true, "abcd"},
        {3, 2, 1, true, "abcd"}, {2, 1, 1, false, "abcd"}, {3, -2, 1, false, "abcd"},
    };
    for (const Case& c : cases) {
        Wnd* moved = c.child == -2 ? outsider : child[c.child];
        Wnd* other = c.other >= 0 ? child[c.other] : nullptr;
        bool answer = false;
        switch (c.op) {
        case 0: answer = parent->MoveChildToFirstPosition(moved); break;
        case 1: answer = parent->MoveChildToLastPosition(moved); break;
        case 2: answer = parent->MoveChildBefore(moved, other); break;
        default: answer = parent->MoveChildAfter(moved, other); break;
        }
        EXPECT_EQ(answer, c.answer) << c.order;
        EXPECT_EQ(Order(*parent), c.order);
    }
}

} // namespace
} // namespace kyv::wndtree_test
