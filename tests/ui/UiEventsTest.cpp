// UI events through the UI manager: the three delivery modes, full queues,
// targets, subscriptions changing during a broadcast, and the names scripts
// use.
#include <gtest/gtest.h>

#include "UiTestSupport.h"

namespace kyv::uievents_test {

using test::ProbeObj;

class UiEventsTest : public test::UiFixture {
protected:
    void SetUp() override {
        UiFixture::SetUp();
        ASSERT_TRUE(CreateManager("UI = { NUM_EVENTS = 40 }"));
        m_probe = AddProbe("probe");
        ASSERT_NE(m_probe, nullptr);
        ASSERT_TRUE(Manager().SubscribeUiObjOnEvent(m_probe->GetHandle(), kEvent));
    }
    void Send(int32_t mode, int32_t target = kUiNoHandle, int32_t id = kEvent) {
        UiValue value;
        value.SetInt(m_sent++);
        Manager().SendUiEvent(id, kUiManagerHandle, target, mode, value, UiValue());
    }
    size_t Received() const { return m_probe->m_events.size(); }

    static constexpr int32_t kEvent = 33;
    ProbeObj* m_probe = nullptr;
    int32_t m_sent = 0;
};

TEST_F(UiEventsTest, TheThreeDeliveryModes) {
    UiManager& ui = Manager();
    // Before the frame's queue opens, this-frame means next frame.
    Send(kUiDeliverThisFrame);
    Send(kUiDeliverImmediate);
    EXPECT_EQ(Received(), 1u);
    ui.DispatchQueuedEvents();
    Send(kUiDeliverThisFrame);
    Send(kUiDeliverNextFrame);
    Send(7); // an unknown mode is next frame
    EXPECT_EQ(Received(), 1u);
    ui.Update(0.0f, 0.0f);
    EXPECT_EQ(Received(), 3u); // the early one and this frame's
    // After this frame's delivery a this-frame event waits for the next.
    Send(kUiDeliverThisFrame);
    ui.DispatchQueuedEvents();
    ui.Update(0.0f, 0.0f);
    EXPECT_EQ(Received(), 6u);

    // A this-frame event sent by a handler during the delivery joins the pass.
    m_probe->m_onEvent = [](ProbeObj& self, const UiEvent& event) {
        if (event.value1.ToInt() == 100) {
            UiValue next;
            next.SetInt(101);
            UiManager::Get()->SendUiEvent(kEvent, self.GetHandle(), kUiNoHandle, kUiDeliverThisFrame, next, UiValue());
        }
    };
    m_sent = 100;
    ui.DispatchQueuedEvents();
    Send(kUiDeliverThisFrame);
    ui.Update(0.0f, 0.0f);
    EXPECT_EQ(Received(), 8u);

    EXPECT_EQ(ui.GetEventIdByName("EV_NEW_FRAME"), 5);
    EXPECT_EQ(ui.GetEventIdByName("EV_CLICK"), -1);
    EXPECT_EQ(ui.GetDeliveryModeByName("DELIVER_THIS_FRAME"), 0);
    EXPECT_EQ(ui.GetDeliveryModeByName("DELIVER_NEXT_FRAME"), 1);
    EXPECT_EQ(ui.GetDeliveryModeByName("DELIVER_IMMEDIATE"), 2);
    EXPECT_EQ(ui.GetDeliveryModeByName("deliver_immediate"), 1);
}

TEST_F(UiEventsTest, AFullQueueIsDeliveredFirstSoNoEventIsLost) {
    for (int i = 0; i < 64; ++i) Send(kUiDeliverNextFrame);
    EXPECT_EQ(Received(), 0u);
    Send(kUiDeliverNextFrame);
    // The 64 went out in order; the 65th is the first of the emptied queue.
    ASSERT_EQ(Received(), 64u);
    EXPECT_EQ(Manager().GetEventSystem()->GetQueuedCount(1), 1);
    Manager().DispatchQueuedEvents();
    Manager().Update(0.0f, 0.0f);
    EXPECT_EQ(Received(), 65u);
}

TEST_F(UiEventsTest, TargetsAndSubscriptions) {
    UiManager& ui = Manager();
    ProbeObj* other = AddProbe();
    ASSERT_NE(other, nullptr);
    // A target not subscribed to the id gets nothing, though it exists.
    Send(kUiDeliverImmediate, other->GetHandle());
    EXPECT_TRUE(other->m_events.empty());
    Send(kUiDeliverImmediate, m_probe->GetHandle());
    EXPECT_EQ(Received(), 1u);

    // Subscribing twice leaves one entry; -1, bad ids and objects without
    // the subscriber interface are refused.
    EXPECT_TRUE(ui.SubscribeUiObjOnEvent(m_probe->GetHandle(), kEvent));
    EXPECT_EQ(ui.GetEventSystem()->GetSubscribers(kEvent)->size(), 1u);
    EXPECT_FALSE(ui.SubscribeUiObjOnEvent(kUiNoHandle, kEvent));
    EXPECT_FALSE(ui.SubscribeUiObjOnEvent(m_probe->GetHandle(), 40));
    EXPECT_FALSE(ui.SubscribeUiObjOnEvent(m_probe->GetHandle(), -3));
    const int32_t plain = ui.CreateUiObj("UiObj", kUiNoHandle, true);
    EXPECT_FALSE(ui.SubscribeUiObjOnEvent(plain, kEvent));
    // Ids out of range and negative ones are dropped.
    Send(kUiDeliverImmediate, kUiNoHandle, 40);
    Send(kUiDeliverImmediate, kUiNoHandle, -1);
    EXPECT_EQ(Received(), 1u);
}

TEST_F(UiEventsTest, AReceiverThatLeavesDuringABroadcastStaysUntilItEnds) {
    UiManager& ui = Manager();
    ProbeObj* second = AddProbe();
    ASSERT_NE(second, nullptr);
    ASSERT_TRUE(ui.SubscribeUiObjOnEvent(second->GetHandle(), kEvent));
    // The first receiver unsubscribes both itself and the second one.
    m_probe->m_onEvent = [](ProbeObj& self, const UiEvent&) {
        UiManager* manager = UiManager::Get();
        manager->UnsubscribeUiObjFromEvent(self.GetHandle(), kEvent);
        EXPECT_EQ((*manager->GetEventSystem()->GetSubscribers(kEvent))[0], kUiNoHandle);
        manager->UnsubscribeUiObjFromEvent(self.GetHandle() + 1, kEvent);
    };
    Send(kUiDeliverImmediate);
    EXPECT_EQ(Received(), 1u);
    EXPECT_TRUE(second->m_events.empty());
    EXPECT_TRUE(ui.GetEventSystem()->GetSubscribers(kEvent)->empty());
    Send(kUiDeliverImmediate);
    EXPECT_EQ(Received(), 1u);
}

TEST_F(UiEventsTest, ScriptsSeeTheirEventCallbacksOnly) {
    UiManager& ui = Manager();
    // Event 6's callback is F_OnEventWndShown; events 0 to 4 have none.
    Run(R"(
        function probe:F_OnEventWndShown(sender, a, b) probe.shown = { sender, a, b } end
        function probe:F_OnNewFrame(sender, dt, time) probe.frames = (probe.frames or 0) + 1 end
    )");
    ASSERT_TRUE(ui.SubscribeUiObjOnEvent(m_probe->GetHandle(), kUiEvWndShown));
    ASSERT_TRUE(ui.SubscribeUiObjOnEvent(m_probe->GetHandle(), 2));
    ASSERT_TRUE(ui.SubscribeUiObjOnEvent(m_probe->GetHandle(), kUiEvNewFrame));
    UiValue handle;
    handle.SetInt(77);
    ui.SendUiEvent(kUiEvWndShown, 12, kUiNoHandle, kUiDeliverImmediate, handle, UiValue());
    EXPECT_EQ(Eval("probe.shown[1] .. ',' .. probe.shown[2] .. ',' .. tostring(probe.shown[3])"), "12,77,nil");
    ui.SendUiEvent(2, 12, kUiNoHandle, kUiDeliverImmediate, handle, UiValue());
    EXPECT_EQ(m_probe->m_events.back().first, 2);
    ui.Update(0.0f, 0.0f);
    ui.Update(0.0f, 0.0f);
    EXPECT_EQ(Eval("probe.frames"), "2");
    // A callback removed by the script is not called any more.
    Run("probe.F_OnNewFrame = nil");
    ui.Update(0.0f, 0.0f);
    EXPECT_EQ(Eval("probe.frames"), "2");
}

} // namespace kyv::uievents_test

namespace kyv::uievents_test {

TEST_F(UiEventsTest, ANewObjectInTheSlotOfAStaleSubscriberGetsOnlyItsOwnEvents) {
    UiManager& ui = Manager();
    ProbeObj* old = AddProbe();
    ASSERT_NE(old, nullptr);
    const int32_t oldHandle = old->GetHandle();
    ASSERT_TRUE(ui.SubscribeUiObjOnEvent(oldHandle, kEvent));
    // Released straight through the table: its subscription stays behind.
    ui.GetObjTable()->Release(old);
    ui.Purge();
    ProbeObj* next = AddProbe();
    ASSERT_NE(next, nullptr);
    ASSERT_EQ(next->GetHandle() & kUiObjSlotMask, oldHandle & kUiObjSlotMask);
    EXPECT_FALSE(ui.GetEventSystem()->IsSubscribed(next->GetHandle(), kEvent));
    ASSERT_TRUE(ui.SubscribeUiObjOnEvent(next->GetHandle(), kEvent));
    EXPECT_TRUE(ui.GetEventSystem()->IsSubscribed(next->GetHandle(), kEvent));
    EXPECT_TRUE(ui.GetEventSystem()->IsSubscribed(oldHandle, kEvent));
    Send(kUiDeliverImmediate, next->GetHandle());
    Send(kUiDeliverImmediate, oldHandle);
    EXPECT_EQ(next->m_events.size(), 1u);
    ui.UnsubscribeUiObjFromEvent(next->GetHandle(), kEvent);
    EXPECT_FALSE(ui.GetEventSystem()->IsSubscribed(next->GetHandle(), kEvent));
    EXPECT_TRUE(ui.GetEventSystem()->IsSubscribed(oldHandle, kEvent));
}

} // namespace kyv::uievents_test
