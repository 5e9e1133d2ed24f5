// The joint entities over a physics world with gravity (building, failures,
// breaking, the list's order, the save image's joint list) and the
// environment beam's ends, inputs and touch test against dynamic crates.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include <pugixml.hpp>

#include "EntityLibraryTestWorld.h"
#include "core/BinaryBuffer.h"
#include "core/Cvar.h"
#include "core/Xml.h"
#include "entities/EntityFilters.h"
#include "entities/EnvBeam.h"
#include "entities/PhysJoints.h"
#include "physics/PhysicsObject.h"
#include "physics/PhysicsShared.h"
#include "physics/PhysicsWorld.h"
#include "support/LogCapture.h"
#include "world/entity/ActionEvent.h"
#include "world/entity/EntityContainer.h"
#include "world/entity/EntityDefs.h"

namespace kyv::game {
namespace {

// 'crate' is the one definition with physics and thus the one that can be given a body; 'marker'
// serves as a named point without one. 'plain_joint' makes the joint base class itself.
constexpr const char* kJointDefs =
    "Def = {"
    " joint = { class = 'PhysSphericalJointEntity' },"
    " plain_joint = { class = 'PhysJointEntity_Base' },"
    " beam = { class = 'EnvBeam' },"
    " filter_name = { class = 'FilterName' },"
    " crate = { class = 'BaseEntity', physics = { solid_type = 2, mass = 2 } },"
    " marker = { class = 'BaseEntity' },"
    "}";

class JointsAndBeamTest : public ::testing::Test {
protected:
    // The physics world starts before the container, and the action queue comes last. TearDown
    // takes them down in the reverse order.
    void SetUp() override {
        if (!IsCvarRegistrationClosed()) CloseCvarRegistration();
        if (!GetLogDispatcher()) CreateLogDispatcher();
        m_log = std::make_unique<test::LogCapture>();
        test::StartEntityLibraryWorld(kJointDefs, m_defs);
        // An ASSERT inside a helper returns from that helper alone, so SetUp has to ask for a
        // fatal failure itself before it goes on to use the world.
        if (::testing::Test::HasFatalFailure()) return;
        test::StartEntityLibraryPhysics();
        if (::testing::Test::HasFatalFailure()) return;
        m_container = ai::CreateEntityContainer();
        ASSERT_NE(m_container, nullptr);
        ASSERT_TRUE(ai::ActionEvent::InitQueue());
    }
    void TearDown() override {
        // The queue goes before the entities its actions may concern, and the entities before the
        // physics world, since their bodies and joints live in it.
        ai::ActionEvent::DestroyQueue();
        ai::DestroyEntityContainer();
        PhysicsWorld::Reset();
        PhysicsWorld::Shutdown();
        ai::SetEntityDefs(nullptr);
        m_defs.Clear();
        GetScriptServer().Shutdown();
        m_log.reset();
    }

    // The arguments are the definition and then the name, the reverse of SpawnEntityByDefName. The
    // cast is unchecked, so T must match the class in the definition. A failed spawn is reported
    // but still returned as null.
    template <class T = ai::BaseEntity> T* Spawn(const char* def, const char* name) {
        ai::BaseEntity* entity = m_container->SpawnEntityByDefName(name, def);
        EXPECT_NE(entity, nullptr) << def;
        return static_cast<T*>(entity);
    }
    // A dynamic crate (local box -1..1) with its body, at the position.
    ai::BaseEntity* Crate(const char* name, const Vec3& position) {
        ai::BaseEntity* crate = Spawn("crate", name);
        // The position is set before InitPhysics so that the body is created there. Tests measure
        // movement from this same point.
        crate->SetPos(position);
        EXPECT_TRUE(crate->InitPhysics());
        EXPECT_NE(crate->m_physicsObject, nullptr);
        return crate;
    }
    // Spawning the entity already puts it on the PhysJointManager list, but the physics joint is
    // built later, by CreateJoints or Load. An empty name leaves that side without an entity; with
    // one side named, the joint ties it to the world.
    PhysSphericalJointEntity* Joint(const char* name, const Vec3& at, const char* entity0,
                                    const char* entity1) {
        auto* joint = Spawn<PhysSphericalJointEntity>("joint", name);
        joint->SetPos(at);
        joint->m_entity0 = entity0;
        joint->m_entity1 = entity1;
        return joint;
    }
    // The output queues an action at every firing.
    static void Wire(ai::ActionList& output) {
        pugi::xml_document doc;
        ASSERT_TRUE(doc.load_string("<ActionList><FireAction Target='nobody' Action='Use' TimesToFire='-1'/>"
                                    "</ActionList>"));
        ASSERT_TRUE(output.Load(xml::Node(doc.first_child())));
    }
    // Sends the input by its name with null entities and an empty value, and expects the entity to
    // know it.
    static void Input(ai::BaseEntity* entity, const char* name) {
        EXPECT_TRUE(entity->AcceptEvent(name, nullptr, nullptr, ai::Variant())) << name;
    }
    // Removed entities are deleted two flushes later.
    void Flush() {
        // Three passes, one more than the two that deletion needs.
        for (int32_t i = 0; i < 3; ++i) m_container->FlushDeletions();
    }
    // Fixed steps of 1/60 s: Step(60) is one simulated second, Step(30) half of one. The physics
    // world alone advances; entities do not update.
    static void Step(int32_t steps) {
        for (int32_t i = 0; i < steps; ++i) PhysicsWorld::Step(1.0f / 60.0f);
    }
    // Reads the body's transform rather than the entity's, because Step moves bodies without
    // running the entities. The entity must have a body. The local matrix is the storage the call
    // asks for.
    static float DistanceMoved(ai::BaseEntity* entity, const Vec3& from) {
        Matrix4 m;
        const Vec3 d = entity->m_physicsObject->GetRealTransform(m).GetTranslation() - from;
        return std::sqrt(Dot(d, d));
    }

    ai::EntityDefs m_defs;
    ai::EntityContainer* m_container = nullptr;
    std::unique_ptr<test::LogCapture> m_log;
};

// --- Joints ----------------------------------------------------------------------------

TEST_F(JointsAndBeamTest, AJointWithOnlyTheSecondEntityHoldsItToTheWorld) {
    const Vec3 hungAt{0.0f, 10.0f, 0.0f};
    const Vec3 freeAt{10.0f, 10.0f, 0.0f};
    ai::BaseEntity* hung = Crate("hung", hungAt);
    ai::BaseEntity* free = Crate("free", freeAt);
    // The anchor is at height 11 above a crate centred at 10 with a half size of 1, so it sits on
    // the crate's top face. The second crate has no joint and shows that gravity is acting.
    PhysSphericalJointEntity* joint = Joint("hook", hungAt + Vec3{0.0f, 1.0f, 0.0f}, "", "hung");
    m_log->Clear();
    ASSERT_TRUE(PhysJointManager::CreateJoints());
    ASSERT_NE(joint->GetPhysicsJoint(), nullptr);
    // The crate was named as m_entity1, so it has to appear as the joint's second object; the
    // first side is the world.
    EXPECT_EQ(joint->GetPhysicsJoint()->GetSecondObject(), hung->m_physicsObject);
    EXPECT_TRUE(joint->IsLinkedTo(hung));
    // On a mismatch the last captured line is printed, with a guard for an empty log.
    EXPECT_EQ(m_log->Count(LOG_ERROR), 0) << (m_log->Empty() ? "" : m_log->Texts().back());
    Step(60);
    // One second of simulation separates the two clearly: the held crate stays within 0.1 while
    // the free one falls more than 2.
    EXPECT_LT(DistanceMoved(hung, hungAt), 0.1f);
    EXPECT_GT(DistanceMoved(free, freeAt), 2.0f);
}

// Builds one list of good and bad joints in a single CreateJoints call. The first entry fails on
// purpose, so a loop that stopped at an error would leave 'j_built' and 'j_edge' without their
// joints.
TEST_F(JointsAndBeamTest, EachFailingJointIsLoggedAndTheOthersAreStillBuilt) {
    Crate("box", Vec3{0.0f, 0.0f, 0.0f});
    Crate("other", Vec3{2.0f, 0.0f, 0.0f});
    Spawn("marker", "bodiless");
    struct Case {
        const char* name;
        const char* entity0;
        const char* entity1;
        int32_t body0;
        int32_t body1;
        Vec3 at;
        bool plain;        // PhysJointEntity_Base, which builds nothing
        const char* error; // null: built
    };
    // A crate has one body, so body index 0 is valid while 1 and -1 are refused. The top face is
    // at 1: an anchor at 1.04 is still accepted and one at 1.06 is outside. 'j_built' at x = 1
    // lies on the face shared by 'box' (-1 to 1) and 'other' (1 to 3), so it passes for both.
    const Case cases[] = {
        {"j_first_fails",
         "box",
         "",
         1,
         0,
         {0, 1, 0},
         false,
         "PhysJointManager: Failed create joint 'j_first_fails'! Invalid index 'body0'!"},
        {"j_built", "box", "other", 0, 0, {1, 0, 0}, false, nullptr},
        {"j_negative",
         "box",
         "",
         -1,
         0,
         {0, 1, 0},
         false,
         "PhysJointManager: Failed create joint 'j_negative'! Invalid index 'body0'!"},
        {"j_body1",
         "",
         "box",
         0,
         1,
         {0, 1, 0},
         false,
         "PhysJointManager: Failed create joint 'j_body1'! Invalid index 'body1'!"},
        {"j_missing",
         "nobody",
         "box",
         0,
         0,
         {0, 1, 0},
         false,
         "PhysJointManager: Failed create joint 'j_missing'! Entity 'nobody' not found!"},
        {"j_missing1",
         "box",
         "gone",
         0,
         0,
         {0, 1, 0},
         false,
         "PhysJointManager: Failed create joint 'j_missing1'! Entity 'gone' not found!"},
        {"j_none",
         "",
         "",
         0,
         0,
         {0, 1, 0},
         false,
         "PhysJointManager: Failed create joint 'j_none'! No entities attached!"},
        {"j_bodiless",
         "bodiless",
         "",
         0,
         0,
         {0, 0, 0},
         false,
         "PhysJointManager: Failed create joint 'j_bodiless'! Entity 'bodiless' without physics!"},
        {"j_outside",
         "box",
         "",
         0,
         0,
         {0, 1.06f, 0},
         false,
         "PhysSphericalJointEntity: Failed create joint 'j_outside'! Anchor outside entity 'box' volume!"},
        {"j_edge", "box", "", 0, 0, {0, 1.04f, 0}, false, nullptr},
        {"j_plain", "box", "", 0, 0, {0, 1, 0}, true, "PhysJointManager: Failed create joint 'j_plain'!"},
    };
    std::vector<PhysJointEntity_Base*> joints;
    for (const Case& c : cases) {
        // Spawned through the base class, since the list mixes both joint classes and the fields
        // set here belong to the base.
        auto* joint = Spawn<PhysJointEntity_Base>(c.plain ? "plain_joint" : "joint", c.name);
        joint->SetPos(c.at);
        joint->m_entity0 = c.entity0;
        joint->m_entity1 = c.entity1;
        joint->m_body0 = c.body0;
        joint->m_body1 = c.body1;
        joints.push_back(joint);
    }
    m_log->Clear();
    // One failing joint makes the whole call answer false, even though the valid ones are built.
    EXPECT_FALSE(PhysJointManager::CreateJoints());
    int32_t expectedErrors = 0;
    // The joints were pushed in the order of the cases, so one index serves both.
    for (size_t i = 0; i < joints.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        EXPECT_EQ(joints[i]->GetPhysicsJoint() != nullptr, c.error == nullptr);
        if (c.error != nullptr) {
            EXPECT_EQ(m_log->Count(LOG_ERROR, c.error), 1);
            ++expectedErrors;
        }
    }
    // The anchor test adds the manager's own line to its message.
    EXPECT_EQ(m_log->Count(LOG_ERROR, "PhysJointManager: Failed create joint 'j_outside'!"), 1);
    // Nine of the eleven cases fail, and 'j_outside' logs two lines instead of one, which makes
    // ten errors. The total also catches an error logged for a joint that was built.
    EXPECT_EQ(m_log->Count(LOG_ERROR), expectedErrors + 1);
}

// The list [first, second, third] becomes [third, second]: the last entry fills the gap and the
// rest keep their places. Code that walks the list by index while deleting joints must expect
// this.
TEST_F(JointsAndBeamTest, RemovingAJointMovesTheLastIntoItsPlace) {
    // Positions are counted from the list's length at the start, so the test does not need an
    // empty list.
    const int32_t before = PhysJointManager::GetCount();
    PhysSphericalJointEntity* first = Joint("first", Vec3{}, "", "");
    PhysSphericalJointEntity* second = Joint("second", Vec3{}, "", "");
    PhysSphericalJointEntity* third = Joint("third", Vec3{}, "", "");
    ASSERT_EQ(PhysJointManager::GetCount(), before + 3);
    // The entity leaves the list when it is deleted, which is why the flush comes before the
    // count.
    first->Remove();
    Flush();
    ASSERT_EQ(PhysJointManager::GetCount(), before + 2);
    EXPECT_EQ(PhysJointManager::GetAt(before), third);
    EXPECT_EQ(PhysJointManager::GetAt(before + 1), second);
    // An index right after the last entry answers null.
    EXPECT_EQ(PhysJointManager::GetAt(before + 2), nullptr);
}

TEST_F(JointsAndBeamTest, BreakingAndRemovalFireOnBreakOnlyForABuiltJointOrALostEntity) {
    struct Case {
        const char* what;
        bool built;
        bool byInput; // else the joined crate is removed
        int32_t fired;
    };
    // A built joint fires both when told to break and when its crate is removed. Without a physics
    // joint, Break still removes the entity but fires nothing.
    const Case cases[] = {
        {"Break on a built joint", true, true, 1},
        {"Break on a joint that was never built", false, true, 0},
        {"the joined entity removed", true, false, 1},
    };
    int32_t index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string name = "crate" + std::to_string(index);
        // The index rises after the name has used it, so crate0 is at x = 0, crate1 at 5 and
        // crate2 at 10. Crates are 2 wide, which keeps those left from earlier passes clear of the
        // new one.
        const Vec3 at{float(index++) * 5.0f, 10.0f, 0.0f};
        ai::BaseEntity* crate = Crate(name.c_str(), at);
        PhysSphericalJointEntity* joint =
            Joint(("joint" + name).c_str(), at + Vec3{0, 1, 0}, "", name.c_str());
        Wire(joint->m_breakEvent);
        if (c.built) {
            ASSERT_TRUE(PhysJointManager::CreateJoints());
        }
        // Emptied right before the trigger, so the count below comes from this one event.
        ai::ActionEvent::ClearQueue();
        if (c.byInput) {
            Input(joint, "Break");
        } else {
            // No flush follows before the checks: the joint has to react to the removal itself,
            // not to the later deletion of the crate.
            crate->Remove();
        }
        EXPECT_EQ(ai::ActionEvent::GetQueuedCount(), c.fired);
        EXPECT_TRUE(joint->IsRemoved());
        EXPECT_EQ(joint->GetPhysicsJoint(), nullptr);
        if (c.byInput) {
            // The crate falls free once its joint went.
            Step(30);
            EXPECT_GT(DistanceMoved(crate, at), 0.5f);
        }
        // Deletes this pass's joint, which also takes it off the list before the next pass calls
        // CreateJoints.
        Flush();
    }
}

// A joined crate that makes a new body takes its joint with the old one
// (the physics layer deletes it, WARNING); the joint entity then holds
// none, and its Break leaves alone a later joint that took the freed record.
TEST_F(JointsAndBeamTest, AJointDeletedWithItsBodyIsForgotten) {
    ai::BaseEntity* crate = Crate("crate", Vec3{0, 10, 0});
    PhysSphericalJointEntity* first = Joint("first", Vec3{0, 11, 0}, "", "crate");
    ASSERT_TRUE(PhysJointManager::CreateJoints());
    ASSERT_NE(first->GetPhysicsJoint(), nullptr);
    // The second InitPhysics replaces the body, and the joint attached to the old one goes with
    // it. Freeing the deleted objects then makes their records available for reuse.
    EXPECT_TRUE(crate->InitPhysics());
    PhysicsWorld::FreeDeletedObjects();
    EXPECT_EQ(first->GetPhysicsJoint(), nullptr);
    // With both names empty the first joint cannot be built again, so it stays without a physics
    // joint while the second one is created.
    first->m_entity1 = "";
    ai::BaseEntity* other = Crate("other", Vec3{5, 10, 0});
    PhysSphericalJointEntity* second = Joint("second", Vec3{5, 11, 0}, "", "other");
    m_log->Clear();
    EXPECT_FALSE(PhysJointManager::CreateJoints()); // the first has no entity now
    // Kept so that the checks after Break can show that this joint is still the second entity's
    // and was not marked removed.
    PhysicsJoint* kept = second->GetPhysicsJoint();
    ASSERT_NE(kept, nullptr);
    Wire(first->m_breakEvent);
    ai::ActionEvent::ClearQueue();
    // The first entity no longer holds a joint, so Break has nothing to fire for. If it had kept
    // the old pointer, it could break the second joint through a reused record.
    Input(first, "Break");
    EXPECT_EQ(ai::ActionEvent::GetQueuedCount(), 0);
    EXPECT_EQ(kept->m_removed, 0);
    EXPECT_EQ(second->GetPhysicsJoint(), kept);
    // The crate still hanging after half a second shows that the second joint works, beyond its
    // fields being intact.
    Step(30);
    EXPECT_LT(DistanceMoved(other, Vec3{5, 10, 0}), 0.1f);
}

// Two joints, the first one's crate asleep: 2, then 1 and the first id, then
// 0 and the second id.
TEST_F(JointsAndBeamTest, SaveWritesTheCountThenAFlagAndAnIdPerJoint) {
    // The image covers the whole list, so a joint left from elsewhere would shift the offsets
    // checked below.
    ASSERT_EQ(PhysJointManager::GetCount(), 0);
    ai::BaseEntity* a = Crate("a", Vec3{0, 10, 0});
    Crate("b", Vec3{5, 10, 0});
    PhysSphericalJointEntity* first = Joint("ja", Vec3{0, 11, 0}, "a", "");
    PhysSphericalJointEntity* second = Joint("jb", Vec3{5, 11, 0}, "", "b");
    ASSERT_TRUE(PhysJointManager::CreateJoints());
    a->m_physicsObject->PutToSleep();
    BinaryBuffer image;
    ASSERT_TRUE(PhysJointManager::Save(image));
    // The count takes 4 bytes and an entry 5, a flag byte and a 4 byte id. For two joints that is
    // 4 + 10 = 14: flags at offsets 4 and 9, ids at 5 and 10.
    ASSERT_EQ(image.GetSize(), 4u + 2u * 5u);
    const uint8_t* bytes = image.GetData();
    uint32_t count = 0;
    int32_t id0 = 0;
    int32_t id1 = 0;
    // Copied with memcpy because offsets 5 and 10 are not aligned for a 32 bit read.
    std::memcpy(&count, bytes, 4);
    std::memcpy(&id0, bytes + 5, 4);
    std::memcpy(&id1, bytes + 10, 4);
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(bytes[4], 1);
    EXPECT_EQ(id0, first->m_id.value);
    EXPECT_EQ(bytes[9], 0);
    EXPECT_EQ(id1, second->m_id.value);

    // A joint without its physics joint is saved awake.
    first->ReleasePhysics();
    BinaryBuffer unbuilt;
    ASSERT_TRUE(PhysJointManager::Save(unbuilt));
    ASSERT_EQ(unbuilt.GetSize(), 14u);
    EXPECT_EQ(unbuilt.GetData()[4], 0);
}

TEST_F(JointsAndBeamTest, LoadRestoresTheSavedOrderLinksSleepAndTheJoints) {
    ai::BaseEntity* a = Crate("a", Vec3{0, 10, 0});
    ai::BaseEntity* b = Crate("b", Vec3{5, 10, 0});
    PhysSphericalJointEntity* ja = Joint("ja", Vec3{0, 11, 0}, "a", "");
    PhysSphericalJointEntity* jb = Joint("jb", Vec3{5, 11, 0}, "", "b");
    ai::BaseEntity* marker = Spawn("marker", "marker");
    // The saved list: jb asleep, an id of no joint, ja, ja again.
    BinaryBuffer image;
    // The order is the reverse of the spawning order, so a Load that kept the current list would
    // show. The marker's id belongs to a living entity that is no joint, and the repeated id must
    // not list ja twice.
    const int32_t ids[4] = {jb->m_id.value, marker->m_id.value, ja->m_id.value, ja->m_id.value};
    const uint8_t flags[4] = {1, 0, 0, 0};
    ASSERT_TRUE(image.WriteValue(uint32_t(4)));
    for (int32_t i = 0; i < 4; ++i) {
        ASSERT_TRUE(image.WriteByte(flags[i]));
        ASSERT_TRUE(image.WriteValue(ids[i]));
    }
    ASSERT_TRUE(image.WriteValue(uint32_t(0xABCDu))); // what follows the list
    // Reading starts at the count again. Load has to consume all four entries, including the two
    // it skips, or the value read afterwards would not be 0xABCD.
    image.SetReadPos(0);
    m_log->Clear();
    // CreateJoints is not called in this test: Load itself links the entities, builds the joints
    // and puts the bodies to sleep.
    ASSERT_TRUE(PhysJointManager::Load(image));
    ASSERT_EQ(PhysJointManager::GetCount(), 2);
    EXPECT_EQ(PhysJointManager::GetAt(0), jb);
    EXPECT_EQ(PhysJointManager::GetAt(1), ja);
    // One warning for the marker's id and one for the second mention of ja. Neither makes Load
    // fail.
    EXPECT_EQ(m_log->Count(LOG_WARNING), 2);
    EXPECT_EQ(m_log->Count(LOG_ERROR), 0) << (m_log->Empty() ? "" : m_log->Texts().back());
    uint32_t after = 0;
    ASSERT_TRUE(image.ReadValue(after));
    EXPECT_EQ(after, 0xABCDu);
    // The link is held on both sides, by the joint and by the crate.
    EXPECT_TRUE(ja->IsLinkedTo(a) && a->IsLinkedTo(ja));
    EXPECT_TRUE(jb->IsLinkedTo(b) && b->IsLinkedTo(jb));
    // The flag 1 stood with jb, whose crate is b; ja had 0, so a stays awake.
    EXPECT_TRUE(b->m_physicsObject->IsSleeping());
    EXPECT_FALSE(a->m_physicsObject->IsSleeping());
    EXPECT_NE(ja->GetPhysicsJoint(), nullptr);
    EXPECT_NE(jb->GetPhysicsJoint(), nullptr);

    // A second save writes the restored order back.
    BinaryBuffer again;
    ASSERT_TRUE(PhysJointManager::Save(again));
    ASSERT_EQ(again.GetSize(), 14u);
    int32_t firstId = 0;
    // Offset 5 skips the 4 byte count and the first flag byte.
    std::memcpy(&firstId, again.GetData() + 5, 4);
    EXPECT_EQ(firstId, jb->m_id.value);
    // The restored joints still break and leave the list when deleted.
    ja->Remove();
    Flush();
    ASSERT_EQ(PhysJointManager::GetCount(), 1);
    EXPECT_EQ(PhysJointManager::GetAt(0), jb);
}

TEST_F(JointsAndBeamTest, CountsPastTheBytesLeftAreRefused) {
    Crate("c", Vec3{0, 10, 0});
    PhysSphericalJointEntity* joint = Joint("j", Vec3{0, 11, 0}, "c", "");
    // Entries naming the joint: flag 0, then its id.
    std::vector<uint8_t> entries;
    // Two entries naming the same joint, 10 bytes in all. A case writes as many of these bytes as
    // it needs, which allows entries to be cut in the middle.
    for (int32_t i = 0; i < 2; ++i) {
        entries.push_back(0);
        const int32_t id = joint->m_id.value;
        const auto* idBytes = reinterpret_cast<const uint8_t*>(&id);
        entries.insert(entries.end(), idBytes, idBytes + 4);
    }
    struct Case {
        const char* what;
        uint32_t count;
        uint32_t entryBytes;
        bool ok;
    };
    // An entry needs 5 bytes: one fits in 5 but not in 4, and two need 10, so 9 are too few. The
    // huge count comes with room for two entries. The empty list is last because accepting it
    // takes the joint off the list.
    const Case cases[] = {
        {"exact fit", 1, 5, true},
        {"one byte short", 1, 4, false},
        {"two entries in nine bytes", 2, 9, false},
        {"a huge count", 0xFFFFFFFFu, 10, false},
        {"an empty list", 0, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BinaryBuffer image;
        ASSERT_TRUE(image.WriteValue(c.count));
        if (c.entryBytes > 0) {
            ASSERT_TRUE(image.Write(entries.data(), c.entryBytes));
        }
        image.SetReadPos(0);
        // Listed again before each load: an empty list leaves it out.
        if (PhysJointManager::GetCount() == 0) {
            BinaryBuffer relist;
            ASSERT_TRUE(relist.WriteValue(uint32_t(1)));
            ASSERT_TRUE(relist.Write(entries.data(), 5));
            relist.SetReadPos(0);
            ASSERT_TRUE(PhysJointManager::Load(relist));
        }
        m_log->Clear();
        EXPECT_EQ(PhysJointManager::Load(image), c.ok);
        // A refusal logs a single error, and an accepted image none.
        EXPECT_EQ(m_log->Count(LOG_ERROR), c.ok ? 0 : 1) << (m_log->Empty() ? "" : m_log->Texts().back());
        // A refused list leaves the joint listed.
        if (!c.ok) {
            EXPECT_EQ(PhysJointManager::GetCount(), 1);
            EXPECT_EQ(PhysJointManager::GetAt(0), joint);
        }
    }
    EXPECT_EQ(PhysJointManager::GetCount(), 0); // the last case
    // A cut count is refused too.
    BinaryBuffer cut;
    // One byte cannot hold the 4 byte count, so Load must fail before it looks at any entry.
    ASSERT_TRUE(cut.WriteByte(1));
    cut.SetReadPos(0);
    EXPECT_FALSE(PhysJointManager::Load(cut));
}

// --- Environment beam ------------------------------------------------------------------

TEST_F(JointsAndBeamTest, BeamEndsFromItsEntitiesWithinOneHundredUnits) {
    // The start marker keeps its spawn position at the origin, so moving the end marker alone sets
    // the length of the beam.
    ai::BaseEntity* start = Spawn("marker", "start");
    ai::BaseEntity* end = Spawn("marker", "end");
    struct Case {
        const char* what;
        const char* startName;
        const char* endName;
        Vec3 beamAt;
        Vec3 endAt;
        Vec3 expectStart;
        Vec3 expectEnd;
        bool refused;
    };
    // Written into both ends before PostLoad. A refused update has to leave it there, and an
    // accepted one has to overwrite it.
    const Vec3 old{1.0f, 2.0f, 3.0f};
    // A length of exactly 100 is accepted and 100.01 is refused. Without an end entity the end
    // lies 10 along -Z from the start, at (0, 0, -10). An infinite end gives no finite length and
    // is refused like one that is too long.
    const Case cases[] = {
        {"100 apart", "start", "end", {}, {100, 0, 0}, {0, 0, 0}, {100, 0, 0}, false},
        {"100.01 apart", "start", "end", {}, {100.01f, 0, 0}, old, old, true},
        {"no end entity: 10 along -Z", "start", "", {}, {}, {0, 0, 0}, {0, 0, -10}, false},
        {"!caller starts at the beam", "!caller", "end", {5, 0, 0}, {5, 0, 20}, {5, 0, 0}, {5, 0, 20}, false},
        {"an end that is not finite",
         "start",
         "end",
         {},
         {std::numeric_limits<float>::infinity(), 0, 0},
         old,
         old,
         true},
    };
    int32_t index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto* beam = Spawn<EnvBeam>("beam", ("beam" + std::to_string(index++)).c_str());
        beam->SetPos(c.beamAt);
        end->SetPos(c.endAt);
        beam->m_beamStartName = c.startName;
        beam->m_beamEndName = c.endName;
        beam->m_beamStartVec = old;
        beam->m_beamEndVec = old;
        m_log->Clear();
        // PostLoad works out the ends and answers true even when it refuses them; the refusal
        // shows in the log and in the unchanged ends.
        EXPECT_TRUE(beam->PostLoad());
        EXPECT_EQ(
            m_log->CountContaining(LOG_ERROR, "EnvBeam::UpdateBeamPoints: incorrect start or end point"),
            c.refused ? 1 : 0);
        EXPECT_NEAR(beam->m_beamStartVec.x, c.expectStart.x, 1e-4f);
        EXPECT_NEAR(beam->m_beamStartVec.z, c.expectStart.z, 1e-4f);
        EXPECT_NEAR(beam->m_beamEndVec.x, c.expectEnd.x, 1e-4f);
        EXPECT_NEAR(beam->m_beamEndVec.z, c.expectEnd.z, 1e-4f);
        beam->Remove();
    }
    (void)start;
}

// The beam runs along X from 0 to 20, and the crate at 10 covers 9 to 11, so it is blocked in each
// case. What differs is whether the filter lets the crate count.
TEST_F(JointsAndBeamTest, BeamFiresWhileBlockedAsItsFilterDecides) {
    Spawn("marker", "start");
    ai::BaseEntity* end = Spawn("marker", "end");
    end->SetPos(Vec3{20, 0, 0});
    auto* filter = Spawn<FilterName>("filter_name", "trucks");
    // The trailing star matches any name that begins with 'truck', so 'truck_1' passes.
    filter->m_entityName = "truck*";
    Crate("truck_1", Vec3{10, 0, 0});
    struct Case {
        const char* what;
        const char* filter;
        bool negate;
        int32_t fired;
    };
    // 'start' names a marker, which is no filter: the beam logs an error and then behaves as if it
    // had none. Negating the filter turns the crate's pass into a refusal, so nothing fires.
    const Case cases[] = {
        {"no filter", "", false, 1},
        {"a filter the crate passes", "trucks", false, 1},
        {"the same filter negated", "trucks", true, 0},
        {"a name of no filter", "start", false, 1},
    };
    int32_t index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto* beam = Spawn<EnvBeam>("beam", ("beam" + std::to_string(index++)).c_str());
        beam->m_beamStartName = "start";
        beam->m_beamEndName = "end";
        beam->m_filterName = c.filter;
        // One filter entity serves all cases, so its negation is set anew in every pass.
        filter->m_negate = c.negate;
        Wire(beam->m_touchedEvent);
        m_log->Clear();
        // Finds the ends and the filter by name, so the names must be set before it, and it must
        // run before the first think.
        EXPECT_TRUE(beam->PostLoad());
        EXPECT_EQ(m_log->Count(LOG_ERROR,
                               "Bad filter name 'start' for EnvBeam '" + std::string(beam->GetName()) + "'"),
                  std::strcmp(c.filter, "start") == 0 ? 1 : 0);
        ai::ActionEvent::ClearQueue();
        // Called directly, so exactly one touch test runs and the container's other entities stay
        // still.
        beam->ActiveThink();
        EXPECT_EQ(ai::ActionEvent::GetQueuedCount(), c.fired);
        EXPECT_EQ(beam->m_hitSomeone, c.fired > 0);
        // Fired again in the next update while still blocked.
        beam->ActiveThink();
        EXPECT_EQ(ai::ActionEvent::GetQueuedCount(), 2 * c.fired);
        beam->Remove();
    }
}

TEST_F(JointsAndBeamTest, BeamInputsSwitchItsThinkAndTurnOffStopsTheTouches) {
    auto* beam = Spawn<EnvBeam>("beam", "fence");
    ASSERT_TRUE(beam->IsUpdating()); // active from construction
    // A fresh beam is active, so the first Toggle switches it off and the second on again. The
    // active flag and the updating state must change together.
    Input(beam, "Toggle");
    EXPECT_FALSE(beam->m_active);
    EXPECT_FALSE(beam->IsUpdating());
    Input(beam, "Toggle");
    EXPECT_TRUE(beam->m_active);
    EXPECT_TRUE(beam->IsUpdating());
    Input(beam, "TurnOff");
    EXPECT_FALSE(beam->IsUpdating());
    // Switching off also clears the think function, so no touch test is left to run.
    EXPECT_EQ(beam->GetThink(), nullptr);
    Input(beam, "TurnOn");
    EXPECT_TRUE(beam->IsUpdating());

    // Blocked by a crate: the updates fire OnTouched until TurnOff.
    Spawn("marker", "start");
    ai::BaseEntity* end = Spawn("marker", "end");
    end->SetPos(Vec3{20, 0, 0});
    Crate("crate", Vec3{10, 0, 0});
    beam->m_beamStartName = "start";
    beam->m_beamEndName = "end";
    // The end names were set after spawning, so PostLoad has to run before the beam can reach the
    // crate.
    EXPECT_TRUE(beam->PostLoad());
    Wire(beam->m_touchedEvent);
    ai::ActionEvent::ClearQueue();
    // Goes through the container instead of calling the think, to show that the beam's updating
    // state decides whether the touch test runs.
    m_container->Update(1.0f / 60.0f);
    EXPECT_EQ(ai::ActionEvent::GetQueuedCount(), 1);
    Input(beam, "TurnOff");
    // Cleared after TurnOff, so whatever is queued at the check came from the update that follows.
    ai::ActionEvent::ClearQueue();
    m_container->Update(1.0f / 60.0f);
    EXPECT_EQ(ai::ActionEvent::GetQueuedCount(), 0);

    // start_disabled: inactive after PostLoad, and the saved state keeps it.
    auto* idle = Spawn<EnvBeam>("beam", "idle");
    // Set before PostLoad, which is where the flag takes effect; the beam is active until then.
    idle->m_startDisabled = true;
    EXPECT_TRUE(idle->PostLoad());
    EXPECT_FALSE(idle->m_active);
    EXPECT_FALSE(idle->IsUpdating());
    BinaryBuffer image;
    ASSERT_TRUE(idle->SaveState(image));
    // The second beam starts active and does not have m_startDisabled set, so its inactive state
    // can come only from the saved image. RestoreState must also stop its updates, since no
    // PostLoad runs here.
    auto* restored = Spawn<EnvBeam>("beam", "restored");
    image.SetReadPos(0);
    ASSERT_TRUE(restored->RestoreState(image));
    EXPECT_FALSE(restored->m_active);
    EXPECT_FALSE(restored->IsUpdating());
}

} // namespace
} // namespace kyv::game
