// The contact pairs' delivery: what the frame's Dispatch hands to the
// entities' touch and collision handlers, through the entity's TouchBegan,
// TouchEnded and DispatchCollision, on bodies stepped by the physics world.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/world/ContactPairsTestSupport.h"

namespace kyv::ai::entitytest {

// An entity that writes every touch and collision call it gets to the
// journal: "start <self> <other>", "end <self> <other>", "collision <self>
// <state> <side> <points>" (points -1 when the record names no contact).
class ContactJournalEntity : public BaseEntity {
    KYV_DECLARE_CLASS(ContactJournalEntity)
public:
    ContactJournalEntity() { SetClass(&s_classInfo); }
    void StartTouch(BaseEntity* other) override {
        Journal().push_back("start " + std::string(GetName()) + " " + other->GetName());
    }
    void EndTouch(BaseEntity* other) override {
        Journal().push_back("end " + std::string(GetName()) + " " + other->GetName());
    }
    void OnCollision(const ContactRecord& record, int32_t side) override {
        const int points = record.contact ? int(record.contact->pointCount) : -1;
        Journal().push_back("collision " + std::string(GetName()) + " " + std::to_string(record.state) + " " +
                            std::to_string(side) + " " + std::to_string(points > 0 ? 1 : points));
    }
};
KYV_IMPLEMENT_CLASS(ContactJournalEntity, kyv::ai::BaseEntity, kyv::kNoScriptExports)

namespace {

using Lines = std::vector<std::string>;

class ContactPairsDispatchTest : public ContactWorldFixture {
protected:
    std::vector<ClassInfo*> EntityClasses() const override { return {&ContactJournalEntity::s_classInfo}; }
    // Delivers the frame's events; answers the journal lines they wrote.
    static Lines Deliver() {
        Journal().clear();
        ContactPairs::Dispatch();
        EXPECT_EQ(ContactPairs::GetTouchEventCount(), 0u);
        EXPECT_EQ(ContactPairs::GetCollisionEventCount(), 0u);
        EXPECT_EQ(ContactPairs::GetContactBufferCount(), 0u);
        return Journal();
    }
};

TEST_F(ContactPairsDispatchTest, TouchesStartAndEndOnBothSidesAndOngoingDeliversNothing) {
    BaseEntity* ground = SpawnProbe("ground");
    BaseEntity* box = SpawnProbe("box");
    AddGround(ground);
    PhysicsObject* body = AddBoxOnGround(box, true);
    Step(3); // one frame of three sub-steps: begin, ongoing, ongoing
    EXPECT_EQ(Deliver(), (Lines{"start ground box", "start box ground"}));
    Step();
    EXPECT_EQ(Deliver(), Lines{});
    PutFarAway(body);
    Step();
    EXPECT_EQ(Deliver(), (Lines{"end ground box", "end box ground"}));
}

TEST_F(ContactPairsDispatchTest, EveryCollisionEventReachesBothSidesWithItsContactPoints) {
    BaseEntity* ground = SpawnProbe("ground");
    BaseEntity* box = SpawnProbe("box");
    AddGround(ground);
    PhysicsObject* body = AddBoxOnGround(box, false);
    Step(2);
    const Lines delivered = Deliver();
    // A first (neither is a vehicle); begin and ongoing carry their points.
    EXPECT_EQ(delivered, (Lines{"collision ground 20 0 1", "collision box 20 1 1", "collision ground 22 0 1",
                                "collision box 22 1 1"}));
    PutFarAway(body);
    Step();
    EXPECT_EQ(Deliver(), (Lines{"collision ground 21 0 -1", "collision box 21 1 -1"}));
}

TEST_F(ContactPairsDispatchTest, ARemovedEntityAndItsPartnerGetNothingMore) {
    for (const ContactKind& kind : kContactKinds) {
        SCOPED_TRACE(kind.name);
        BaseEntity* ground = SpawnProbe("ground");
        BaseEntity* box = SpawnProbe("box");
        AddGround(ground);
        PhysicsObject* body = AddBoxOnGround(box, kind.trigger);
        Step();
        EXPECT_FALSE(Deliver().empty());
        // Removed with its body: the pair's end is queued but not delivered.
        box->Remove();
        DeleteBody(body);
        Step();
        EXPECT_EQ(Deliver(), Lines{});
        // Removed while a sub-step's events wait.
        BaseEntity* other = SpawnProbe("other");
        AddBoxOnGround(other, kind.trigger);
        Step();
        other->Remove();
        EXPECT_EQ(Deliver(), Lines{});
        for (PhysicsObject* b : std::vector<PhysicsObject*>(m_bodies)) DeleteBody(b);
        m_container->RemoveAll();
    }
}

TEST_F(ContactPairsDispatchTest, AnEventOfADeletedEntityIsPassedOverAndItsSuccessorInTheSlotIsServed) {
    BaseEntity* ground = SpawnProbe("ground", EntityId(3));
    BaseEntity* old = SpawnProbe("old", EntityId(10));
    AddGround(ground);
    PhysicsObject* oldBody = AddBoxOnGround(old, true);
    Step();
    // Deleted between the sub-step that queued its begin and the delivery;
    // a new entity takes its slot and its place before the next sub-step.
    DeleteBody(oldBody);
    old->Remove();
    m_container->FlushDeletions();
    m_container->FlushDeletions();
    BaseEntity* young = SpawnProbe("young", EntityId(65546));
    ASSERT_NE(young, nullptr);
    AddBoxOnGround(young, true);
    Step();
    EXPECT_EQ(Deliver(), (Lines{"start ground young", "start young ground"}));
}

} // namespace
} // namespace kyv::ai::entitytest
