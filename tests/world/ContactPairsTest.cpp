// The contact pairs on bodies stepped by the physics world: what each
// sub-step queues for touches (trigger bodies) and collisions (solid bodies),
// the pair key and its buckets, growth past the first records, and entities
// that are removed or deleted while their pairs exist. Delivery to the
// entities' handlers is tested in ContactPairsDispatchTest.cpp.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <set>
#include <vector>

#include "physics/PhysicsHooks.h"
#include "tests/world/ContactPairsTestSupport.h"

namespace kyv::ai::entitytest {
namespace {

using States = std::vector<int32_t>;

class ContactPairsTest : public ContactWorldFixture {};

TEST_F(ContactPairsTest, OverlapForThreeSubStepsThenApartQueuesBeginTwoOngoingAndEnd) {
    ForEachContactKind([&](const ContactKind& kind) {
        BaseEntity* ground = SpawnProbe("ground");
        BaseEntity* box = SpawnProbe("box");
        AddGround(ground);
        PhysicsObject* body = AddBoxOnGround(box, kind.trigger);
        for (int i = 0; i < 3; ++i) Step();
        EXPECT_EQ(QueuedStates(kind, ground, box), (States{kind.begin, kind.ongoing, kind.ongoing}));
        EXPECT_EQ(PairCount(kind), 1u);
        PutFarAway(body);
        Step();
        EXPECT_EQ(QueuedStates(kind, ground, box), (States{kind.begin, kind.ongoing, kind.ongoing, kind.end}));
        EXPECT_EQ(PairCount(kind), 0u);
        // Nothing more once the pair is gone.
        Step();
        EXPECT_EQ(QueuedCount(kind), 4u);
    });
}

TEST_F(ContactPairsTest, AGapOfOneSubStepEndsThePairAndTheNextReportBeginsANewOne) {
    ForEachContactKind([&](const ContactKind& kind) {
        BaseEntity* ground = SpawnProbe("ground");
        BaseEntity* box = SpawnProbe("box");
        AddGround(ground);
        PhysicsObject* body = AddBoxOnGround(box, kind.trigger);
        Step();
        PutFarAway(body);
        Step();
        PutOnGround(body);
        Step();
        EXPECT_EQ(QueuedStates(kind, ground, box), (States{kind.begin, kind.end, kind.begin}));
        EXPECT_EQ(PairCount(kind), 1u);
    });
}

TEST_F(ContactPairsTest, BodiesOfOneEntityMakeNoPair) {
    ForEachContactKind([&](const ContactKind& kind) {
        BaseEntity* owner = SpawnProbe("both");
        AddGround(owner);
        AddBoxOnGround(owner, kind.trigger);
        Step(2);
        EXPECT_EQ(QueuedCount(kind), 0u);
        EXPECT_EQ(PairCount(kind), 0u);
        EXPECT_EQ(ContactPairs::GetContactBufferCount(), 0u);
    });
}

// A collision record is A's side first, whatever the order of the bodies'
// ids, and its point is the report's nearest.
TEST_F(ContactPairsTest, ACollisionRecordPutsTheLowerIdEntityFirstWithItsBodyAndTheNearestPoint) {
    BaseEntity* boxOwner = SpawnProbe("box");      // the lower entity id ...
    BaseEntity* groundOwner = SpawnProbe("ground");
    PhysicsObject* ground = AddGround(groundOwner); // ... owns the higher body id
    PhysicsObject* box = AddBoxOnGround(boxOwner, false);
    ASSERT_LT(ground->m_id, box->m_id);
    Step();
    ASSERT_EQ(ContactPairs::GetCollisionEventCount(), 1u);
    const ContactRecord& record = ContactPairs::GetCollisionEvents()[0];
    EXPECT_EQ(record.state, kCollisionBegin);
    EXPECT_EQ(record.a, boxOwner);
    EXPECT_EQ(record.b, groundOwner);
    EXPECT_EQ(record.objects[0], box);
    EXPECT_EQ(record.objects[1], ground);
    EXPECT_NEAR(record.transforms[0].GetTranslation().y, 0.45f, 0.05f);
    EXPECT_NEAR(record.transforms[1].GetTranslation().y, -1.0f, 1e-5f);
    // The ground never moves: its side's velocities are zero.
    for (const Vec3& v : record.vectors[1]) EXPECT_EQ(v, (Vec3{0, 0, 0}));
    EXPECT_EQ(record.contact, nullptr); // set only while delivered

    ASSERT_EQ(ContactPairs::GetContactBufferCount(), 1u);
    ASSERT_EQ(record.contactIndex, 0);
    const ContactBufferEntry& entry = ContactPairs::GetContactBuffer()[0];
    ASSERT_GE(entry.pointCount, 1u);
    ASSERT_LE(entry.pointCount, PhysicsContact::kMaxPoints);
    uint32_t nearest = 0;
    for (uint32_t p = 1; p < entry.pointCount; ++p)
        if (entry.points[p].distance < entry.points[nearest].distance) nearest = p;
    EXPECT_EQ(record.point, entry.points[nearest].positionOnB);
    EXPECT_EQ(record.normal, entry.points[nearest].normalOnB);

    // The end of the pair keeps the last report's bodies but names no
    // contact points: its buffer entry belongs to an earlier sub-step.
    PutFarAway(box);
    Step();
    ASSERT_EQ(ContactPairs::GetCollisionEventCount(), 2u);
    const ContactRecord& end = ContactPairs::GetCollisionEvents()[1];
    EXPECT_EQ(end.state, kCollisionEnd);
    EXPECT_EQ(end.contactIndex, -1);
    EXPECT_EQ(end.objects[0], box);
    EXPECT_EQ(ContactPairs::GetContactBufferCount(), 1u);
}

TEST_F(ContactPairsTest, ARemovedEntityStopsItsPairsEvents) {
    ForEachContactKind([&](const ContactKind& kind) {
        BaseEntity* ground = SpawnProbe("ground");
        BaseEntity* box = SpawnProbe("box");
        AddGround(ground);
        AddBoxOnGround(box, kind.trigger);
        Step(2);
        ASSERT_EQ(QueuedStates(kind, ground, box), (States{kind.begin, kind.ongoing}));
        const uint32_t buffered = ContactPairs::GetContactBufferCount();
        // Its body stays in the world and goes on being reported.
        box->Remove();
        Step(2);
        EXPECT_EQ(QueuedStates(kind, ground, box), (States{kind.begin, kind.ongoing}));
        EXPECT_EQ(PairCount(kind), 0u);
        EXPECT_EQ(ContactPairs::GetContactBufferCount(), buffered);
        m_container->FlushDeletions();
        m_container->FlushDeletions();
    });
}

// Two living entities never share the low 12 bits of their ids (the slot),
// so a key shared by two pairs means a deleted entity: its id's slot went to
// an entity whose id agrees in its low 16 bits.
TEST_F(ContactPairsTest, PairsWhoseIdsAgreeInTheLow16BitsStayApart) {
    for (const ContactKind& kind : kContactKinds) {
        SCOPED_TRACE(kind.name);
        ContactPairs::Reset();
        BaseEntity* ground = SpawnProbe("ground", EntityId(3));
        BaseEntity* old = SpawnProbe("old", EntityId(10));
        ASSERT_NE(ground, nullptr);
        ASSERT_NE(old, nullptr);
        AddGround(ground);
        PhysicsObject* oldBody = AddBoxOnGround(old, kind.trigger);
        Step();
        // The old entity goes with its body between two sub-steps and is
        // deleted; the new one takes its slot and its place.
        DeleteBody(oldBody);
        old->Remove();
        m_container->FlushDeletions();
        m_container->FlushDeletions();
        ASSERT_EQ(EntityId::Get(EntityId(10)), nullptr);
        BaseEntity* young = SpawnProbe("young", EntityId(65546));
        ASSERT_NE(young, nullptr);
        ASSERT_EQ(ContactPairs::PairKey(ground->m_id, young->m_id), ContactPairs::PairKey(EntityId(3), EntityId(10)));
        AddBoxOnGround(young, kind.trigger);
        Step();

        // The old pair ends without its deleted entity being read, and the
        // new one begins.
        States oldStates;
        for (const QueuedEvent& event : Queued(kind))
            if (event.b == EntityId(10)) oldStates.push_back(event.state);
        EXPECT_EQ(oldStates, (States{kind.begin, kind.end}));
        EXPECT_EQ(QueuedStates(kind, ground, young), (States{kind.begin}));
        EXPECT_EQ(PairCount(kind), 1u);
        for (PhysicsObject* b : std::vector<PhysicsObject*>(m_bodies)) DeleteBody(b);
        m_container->RemoveAll();
    }
}

TEST_F(ContactPairsTest, ARemovedPairIsDroppedWithoutAnEventAndBeginsAgainWhenStillReported) {
    ForEachContactKind([&](const ContactKind& kind) {
        BaseEntity* ground = SpawnProbe("ground");
        BaseEntity* box = SpawnProbe("box");
        AddGround(ground);
        AddBoxOnGround(box, kind.trigger);
        Step();
        // Either order names the pair; the other kind's table is untouched.
        if (kind.trigger) {
            ContactPairs::RemoveCollisionPair(box, ground);
            ContactPairs::RemoveTouchPair(box, ground);
        } else {
            ContactPairs::RemoveTouchPair(box, ground);
            ContactPairs::RemoveCollisionPair(box, ground);
        }
        ContactPairs::RemoveTouchPair(box, nullptr);
        ContactPairs::RemoveCollisionPair(box, box);
        Step();
        EXPECT_EQ(QueuedStates(kind, ground, box), (States{kind.begin}));
        EXPECT_EQ(PairCount(kind), 0u);
        Step();
        EXPECT_EQ(QueuedStates(kind, ground, box), (States{kind.begin, kind.begin}));
    });
}

TEST_F(ContactPairsTest, TablesGrowPastTheirFirstRecordsWithoutLosingAPair) {
    constexpr int kColumns = 20, kRows = 15; // 300 boxes
    for (const ContactKind& kind : kContactKinds) {
        SCOPED_TRACE(kind.name);
        ContactPairs::Reset();
        BaseEntity* groundOwner = SpawnProbe("ground");
        PhysicsObject* ground = AddBody(groundOwner, Vec3{0, -1, 0}, Vec3{40, 1, 40}, 0.0f, false);
        std::set<int32_t> boxes;
        for (int x = 0; x < kColumns; ++x) {
            for (int z = 0; z < kRows; ++z) {
                BaseEntity* owner = SpawnProbe(nullptr);
                ASSERT_NE(owner, nullptr);
                boxes.insert(owner->m_id.value);
                AddBody(owner, Vec3{float(x * 2 - 20), 0.15f, float(z * 2 - 15)}, Vec3{0.2f, 0.2f, 0.2f}, 1.0f,
                        kind.trigger);
            }
        }
        EXPECT_EQ(PairCount(kind), 0u);
        EXPECT_EQ(kind.trigger ? ContactPairs::GetTouchPairCapacity() : ContactPairs::GetCollisionPairCapacity(),
                  ContactPairs::kInitialCapacity);
        Step(2);
        EXPECT_EQ(PairCount(kind), boxes.size());
        EXPECT_EQ(kind.trigger ? ContactPairs::GetTouchPairCapacity() : ContactPairs::GetCollisionPairCapacity(),
                  4 * ContactPairs::kInitialCapacity);
        if (!kind.trigger) {
            EXPECT_EQ(ContactPairs::GetContactBufferCount(), 2 * boxes.size());
        }
        DeleteBody(ground);
        Step();
        EXPECT_EQ(PairCount(kind), 0u);

        // Every box: one begin, one ongoing, one end, in that order.
        std::map<int32_t, States> perBox;
        for (const QueuedEvent& event : Queued(kind)) {
            ASSERT_EQ(event.a, groundOwner->m_id);
            ASSERT_EQ(boxes.count(event.b.value), 1u);
            perBox[event.b.value].push_back(event.state);
        }
        EXPECT_EQ(perBox.size(), boxes.size());
        for (const auto& [id, states] : perBox)
            EXPECT_EQ(states, (States{kind.begin, kind.ongoing, kind.end})) << "box " << id;
        for (PhysicsObject* b : std::vector<PhysicsObject*>(m_bodies)) DeleteBody(b);
        m_container->RemoveAll();
    }
}

TEST_F(ContactPairsTest, ResetEmptiesTheTablesListsAndBufferAndAPairBeginsAgain) {
    BaseEntity* ground = SpawnProbe("ground");
    BaseEntity* solid = SpawnProbe("solid");
    BaseEntity* trigger = SpawnProbe("trigger");
    AddGround(ground);
    AddBoxOnGround(solid, false);
    AddBody(trigger, Vec3{3, 0.45f, 0}, Vec3{0.5f, 0.5f, 0.5f}, 1.0f, true);
    Step(2);
    ASSERT_EQ(ContactPairs::GetTouchPairCount(), 1u);
    ASSERT_EQ(ContactPairs::GetCollisionPairCount(), 1u);
    ASSERT_EQ(ContactPairs::GetContactBufferCount(), 2u);
    ContactPairs::Reset();
    EXPECT_EQ(ContactPairs::GetTouchPairCount(), 0u);
    EXPECT_EQ(ContactPairs::GetCollisionPairCount(), 0u);
    EXPECT_EQ(ContactPairs::GetTouchEventCount(), 0u);
    EXPECT_EQ(ContactPairs::GetCollisionEventCount(), 0u);
    EXPECT_EQ(ContactPairs::GetContactBufferCount(), 0u);
    // Init on existing tables empties them the same way.
    Step();
    EXPECT_TRUE(ContactPairs::Init());
    EXPECT_EQ(ContactPairs::GetTouchPairCount(), 0u);
    EXPECT_EQ(ContactPairs::GetCollisionEventCount(), 0u);
    Step();
    EXPECT_EQ(QueuedStates(kContactKinds[0], ground, trigger), (States{kTouchBegin}));
    EXPECT_EQ(QueuedStates(kContactKinds[1], ground, solid), (States{kCollisionBegin}));
}

TEST_F(ContactPairsTest, WithoutTablesTheHooksAndCallsDoNothing) {
    BaseEntity* ground = SpawnProbe("ground");
    BaseEntity* box = SpawnProbe("box");
    AddGround(ground);
    AddBoxOnGround(box, false);
    ContactPairs::Free();
    Step(); // the hooks are still installed
    ContactPairs::RemoveTouchPair(ground, box);
    ContactPairs::Dispatch();
    ContactPairs::Reset();
    EXPECT_EQ(ContactPairs::GetCollisionEventCount(), 0u);
    EXPECT_EQ(ContactPairs::GetCollisionEvents(), nullptr);
    EXPECT_EQ(ContactPairs::GetCollisionPairCapacity(), 0u);
    ASSERT_TRUE(ContactPairs::Init());
    Step();
    EXPECT_EQ(QueuedStates(kContactKinds[1], ground, box), (States{kCollisionBegin}));
}

TEST_F(ContactPairsTest, HooksAreInstalledBesideTheOthersAndClearedOnlyWhileTheyAreOurs) {
    const PhysicsContactPairsHook foreign = [](const PhysicsContact*, uint32_t) {};
    const PhysicsStepHook preStep = [](float) {};
    PhysicsHooks hooks;
    hooks.preStep = preStep;
    SetPhysicsHooks(hooks);
    ContactPairs::InstallHooks();
    EXPECT_EQ(g_physicsHooks.preStep, preStep);
    EXPECT_EQ(g_physicsHooks.contactPairsUpdate, &ContactPairs::Update);
    EXPECT_EQ(g_physicsHooks.contactPairsAddManifolds, &ContactPairs::AddManifolds);
    ContactPairs::RemoveHooks();
    EXPECT_EQ(g_physicsHooks.preStep, preStep);
    EXPECT_EQ(g_physicsHooks.contactPairsUpdate, nullptr);
    EXPECT_EQ(g_physicsHooks.contactPairsAddManifolds, nullptr);

    hooks.contactPairsUpdate = foreign;
    SetPhysicsHooks(hooks);
    ContactPairs::RemoveHooks();
    EXPECT_EQ(g_physicsHooks.contactPairsUpdate, foreign);
}

// The buckets as the hash spreads keys with arithmetic right shifts (a
// logical shift gives other buckets for all but the second and last rows).
TEST(ContactPairsHashTest, KeysAndBucketsArePinned) {
    struct Row {
        int32_t a, b;
        uint32_t key;
        uint32_t hash;
        uint32_t bucket;
    };
    const Row rows[] = {
        {0, 0, 0x00000000u, 0x00000000u, 0},
        {0, 1, 0x00000001u, 0x12D60BF6u, 1014},
        {3, 10, 0x0003000Au, 0x382203E1u, 993},
        {3, 65546, 0x0003000Au, 0x382203E1u, 993},
        {100, 200, 0x006400C8u, 0x001ED298u, 664},
        {0x7FFF, 0x10001, 0x7FFF0001u, 0x3882CC9Fu, 1183},
        {-1, -1, 0xFFFFFFFFu, 0x12D6539Bu, 923},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(::testing::Message() << row.a << " " << row.b);
        const uint32_t key = ContactPairs::PairKey(EntityId(row.a), EntityId(row.b));
        EXPECT_EQ(key, row.key);
        EXPECT_EQ(ContactPairs::HashKey(key), row.hash);
        EXPECT_EQ(ContactPairs::HashKey(key) & ContactPairs::kBucketMask, row.bucket);
    }
}

} // namespace
} // namespace kyv::ai::entitytest
