// The physics material pool: record 0 as the default, last-in first-out
// reuse, the full pool, and removal of records that are free or still used.
#include "physics/PhysicsMaterial.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include <btBulletDynamicsCommon.h>

#include "script/ScriptDict.h"
#include "script/ScriptServer.h"
#include "physics/PhysicsObject.h"
#include "physics/PhysicsWorld.h"
#include "support/LogCapture.h"

using namespace kyv;
using kyv::test::LogCapture;

namespace {

// Compared as a whole line, so any change to the logged text breaks the test.
constexpr const char* kPoolFullMessage =
    "Failed to create material! Too many materials! Used default material!";

class PhysicsMaterialTest : public ::testing::Test {
protected:
    // The pool is static and shared by all tests, so it is reset both before and after each one.
    // The script server must be up first, because the tables are built on its state.
    void SetUp() override {
        ASSERT_TRUE(m_server.Init());
        PhysicsWorld::ResetMaterials();
    }
    void TearDown() override {
        PhysicsWorld::ResetMaterials();
        m_server.Shutdown();
    }
    // A table {friction = f, restitution = r}.
    ScriptDict Phys(float friction, float restitution) {
        // The table belongs to the server's script state, so it has to be gone before TearDown
        // shuts the server down. Tables local to a test body are.
        ScriptDict table(m_server.GetState());
        table.SetFloat("friction", friction);
        table.SetFloat("restitution", restitution);
        return table;
    }
    // Reaches into the pool directly and so also names records that are free, for which
    // GetMaterialByIndex answers null.
    static PhysicsMaterial* Record(uint32_t index) { return &PhysicsWorld::m_materialPool.m_records[index]; }

    ScriptServer& m_server = GetScriptServer();
    // Only the addresses matter: each element serves as a distinct owner pointer to compare with.
    int m_owners[kMaxPhysicsMaterials] = {};
};

TEST_F(PhysicsMaterialTest, ResetLeavesOnlyTheDefaultRecordInUse) {
    PhysicsMaterial* zero = PhysicsWorld::GetMaterialByIndex(0);
    ASSERT_EQ(zero, Record(0));
    EXPECT_EQ(zero->m_friction, 0.5f);
    EXPECT_EQ(zero->m_restitution, 0.0f);
    EXPECT_EQ(zero->m_owner, nullptr);
    // Free records and indices past the pool get the same null. Index 63 is the last record; 64
    // and above lie outside.
    const uint32_t unused[] = {1, 2, 31, 32, 63, 64, 65, 0xFFFFFFFFu};
    for (uint32_t index : unused) {
        SCOPED_TRACE(index);
        EXPECT_EQ(PhysicsWorld::GetMaterialByIndex(index), nullptr);
    }
}

TEST_F(PhysicsMaterialTest, CreatedRecordsTakeTheTableValuesAndAscendingIndices) {
    struct Case {
        const char* name;
        ScriptDict table;
        float friction, restitution;
    };
    ScriptDict frictionOnly(m_server.GetState());
    frictionOnly.SetFloat("friction", 0.25f);
    ScriptDict wrongType(m_server.GetState());
    wrongType.SetString("friction", "slippery");
    const Case cases[] = {
        {"Asphalt", Phys(0.9f, 0.1f), 0.9f, 0.1f},
        {"Ice", frictionOnly, 0.25f, 0.0f},        // a missing key gives 0
        {"Mud", ScriptDict(), 0.0f, 0.0f},         // no table at all
        {"Foam", wrongType, 0.0f, 0.0f},           // a key that is not a number
        {"default", Phys(0.7f, 0.3f), 0.7f, 0.3f}, // not the default: names compare case-sensitively
    };
    // Record 0 is taken by the default, so the first new material gets record 1 and the five cases
    // fill records 1 to 5.
    uint32_t index = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        void* owner = &m_owners[index];
        PhysicsMaterial* m = PhysicsWorld::CreateMaterial(c.name, c.table, owner);
        ASSERT_EQ(m, Record(index));
        // Exact comparison is right here, as the value is stored without any arithmetic.
        EXPECT_EQ(m->m_friction, c.friction);
        EXPECT_EQ(m->m_restitution, c.restitution);
        EXPECT_EQ(m->m_owner, owner);
        EXPECT_EQ(PhysicsWorld::GetMaterialByIndex(index), m);
        ++index;
    }
}

TEST_F(PhysicsMaterialTest, DefaultNameRewritesRecordZeroAndRemovalRestoresIt) {
    // The name "Default" selects record 0 and overwrites it in place, owner included, instead of
    // taking a free record.
    PhysicsMaterial* def = PhysicsWorld::CreateMaterial("Default", Phys(0.8f, 0.2f), &m_owners[0]);
    ASSERT_EQ(def, Record(0));
    EXPECT_EQ(def->m_friction, 0.8f);
    EXPECT_EQ(def->m_restitution, 0.2f);
    EXPECT_EQ(def->m_owner, &m_owners[0]);
    // No record consumed: the next material still gets record 1.
    EXPECT_EQ(PhysicsWorld::CreateMaterial("Grass", Phys(0.6f, 0.0f), nullptr), Record(1));

    // Removing record 0 does not free it. It goes back to friction 0.5, restitution 0 and no
    // owner, so index 0 stays valid for bodies that fall back on it.
    PhysicsWorld::RemoveMaterial(def);
    EXPECT_EQ(Record(0)->m_friction, 0.5f);
    EXPECT_EQ(Record(0)->m_restitution, 0.0f);
    EXPECT_EQ(Record(0)->m_owner, nullptr);
    EXPECT_EQ(PhysicsWorld::GetMaterialByIndex(0), Record(0)); // still in use
}

TEST_F(PhysicsMaterialTest, RemovedRecordsAreHandedOutLastInFirstOut) {
    PhysicsMaterial* a = PhysicsWorld::CreateMaterial("A", Phys(0.1f, 0.0f), nullptr);
    PhysicsMaterial* b = PhysicsWorld::CreateMaterial("B", Phys(0.2f, 0.0f), nullptr);
    PhysicsMaterial* c = PhysicsWorld::CreateMaterial("C", Phys(0.3f, 0.0f), nullptr);
    ASSERT_EQ(c, Record(3));
    // Record 1 is freed first and record 3 second, so the next two requests get 3 and then 1. Only
    // when both are used up does the untouched record 4 follow.
    PhysicsWorld::RemoveMaterial(a);
    PhysicsWorld::RemoveMaterial(c);
    EXPECT_EQ(PhysicsWorld::GetMaterialByIndex(1), nullptr);
    EXPECT_EQ(PhysicsWorld::GetMaterialByIndex(3), nullptr);
    EXPECT_EQ(PhysicsWorld::GetMaterialByIndex(2), b);
    EXPECT_EQ(PhysicsWorld::CreateMaterial("D", Phys(0.4f, 0.0f), nullptr), c);
    EXPECT_EQ(PhysicsWorld::CreateMaterial("E", Phys(0.5f, 0.0f), nullptr), a);
    EXPECT_EQ(PhysicsWorld::CreateMaterial("F", Phys(0.6f, 0.0f), nullptr), Record(4));
}

TEST_F(PhysicsMaterialTest, SixtyFourthRequestFailsWithTheMessage) {
    LogCapture log(LOG_ALL, LogCapture::Dispatcher::Create);
    std::set<PhysicsMaterial*> handed;
    // Starts at 1 because the default already holds record 0, which leaves 63 of the 64 records to
    // hand out.
    for (uint32_t i = 1; i < kMaxPhysicsMaterials; ++i) {
        const std::string name = "M" + std::to_string(i);
        PhysicsMaterial* m = PhysicsWorld::CreateMaterial(name.c_str(), Phys(0.5f, 0.0f), nullptr);
        ASSERT_EQ(m, Record(i)) << name;
        handed.insert(m);
    }
    EXPECT_EQ(handed.size(), size_t(63));
    EXPECT_TRUE(log.Texts(LOG_ERROR).empty());

    // A full pool gives null. The message speaks of the default material, but the caller receives
    // no record and has to fall back by itself.
    EXPECT_EQ(PhysicsWorld::CreateMaterial("M64", Phys(0.9f, 0.9f), nullptr), nullptr);
    EXPECT_EQ(log.Texts(LOG_ERROR), std::vector<std::string>{kPoolFullMessage});
    // The default name still works on a full pool.
    EXPECT_EQ(PhysicsWorld::CreateMaterial("Default", Phys(0.3f, 0.0f), nullptr), Record(0));
    // One removal makes exactly one record available again.
    PhysicsWorld::RemoveMaterial(Record(40));
    // Record 40 is the only free one, so it must be the one returned; the request after it fails
    // again.
    EXPECT_EQ(PhysicsWorld::CreateMaterial("M65", Phys(0.5f, 0.0f), nullptr), Record(40));
    EXPECT_EQ(PhysicsWorld::CreateMaterial("M66", Phys(0.5f, 0.0f), nullptr), nullptr);
}

TEST_F(PhysicsMaterialTest, RemovingARecordNotInUseChangesNothing) {
    PhysicsMaterial* def = PhysicsWorld::CreateMaterial("Default", Phys(0.8f, 0.0f), nullptr);
    PhysicsMaterial* a = PhysicsWorld::CreateMaterial("A", Phys(0.1f, 0.0f), nullptr);
    PhysicsWorld::RemoveMaterial(a);
    PhysicsWorld::RemoveMaterial(a);         // twice: must not enter the free list twice
    PhysicsWorld::RemoveMaterial(Record(9)); // never handed out
    EXPECT_EQ(def->m_friction, 0.8f);        // the default keeps its values
    // Every record is still handed out once only.
    std::set<PhysicsMaterial*> handed;
    // Empties the pool to check the free list as a whole. Had the second removal entered record 1
    // twice, it would come out twice and the set would refuse the second insert.
    for (uint32_t i = 1; i < kMaxPhysicsMaterials; ++i) {
        PhysicsMaterial* m = PhysicsWorld::CreateMaterial("X", Phys(0.5f, 0.0f), nullptr);
        ASSERT_NE(m, nullptr) << i;
        EXPECT_TRUE(handed.insert(m).second) << "record " << (m - Record(0)) << " handed out twice";
    }
    // The list must also end where it should: after 63 records there is nothing left to give.
    EXPECT_EQ(PhysicsWorld::CreateMaterial("X", Phys(0.5f, 0.0f), nullptr), nullptr);
}

TEST_F(PhysicsMaterialTest, RemovingAPointerOutsideThePoolIsRefused) {
    LogCapture log(LOG_ALL, LogCapture::Dispatcher::Create);
    PhysicsMaterial stray;
    // Four bytes into record 2, so the address lies inside the pool but not at the start of a
    // record. A plain range check would accept it.
    auto* misaligned = reinterpret_cast<PhysicsMaterial*>(reinterpret_cast<char*>(Record(2)) + 4);
    // The last entry is one past the final record, the first address that no longer belongs to the
    // pool.
    PhysicsMaterial* outside[] = {&stray, misaligned, Record(0) + kMaxPhysicsMaterials};
    for (PhysicsMaterial* m : outside) {
        SCOPED_TRACE(static_cast<void*>(m));
        PhysicsWorld::RemoveMaterial(m);
    }
    EXPECT_EQ(log.Texts(LOG_ERROR).size(), size_t(3));
    PhysicsWorld::RemoveMaterial(nullptr); // silently nothing
    EXPECT_EQ(log.Texts(LOG_ERROR).size(), size_t(3));
    // The refused pointers have not reached the free list, so the next material gets record 1 as
    // after a reset.
    EXPECT_EQ(PhysicsWorld::CreateMaterial("A", Phys(0.1f, 0.0f), nullptr), Record(1));
}

TEST_F(PhysicsMaterialTest, RecordABodyStillUsesIsKeptUntilTheBodyIsGone) {
    // This fixture makes no world of its own, so the test creates one here and has to reset it at
    // the end.
    ASSERT_TRUE(PhysicsWorld::CreateWorld(Vec3(-100, -100, -100), Vec3(100, 100, 100), 0.0f));
    PhysicsMaterial* rock = PhysicsWorld::CreateMaterial("Rock", Phys(0.9f, 0.1f), nullptr);
    PhysicsMaterial* sand = PhysicsWorld::CreateMaterial("Sand", Phys(0.7f, 0.0f), nullptr);
    btRigidBody* body =
        PhysicsWorld::CreateRigidBody(nullptr, rock, new btBoxShape(btVector3(1, 1, 1)), 0.0f);
    ASSERT_NE(body, nullptr);
    // The body takes over the friction when it is created, while the record must stay as long as
    // the body uses it.
    EXPECT_FLOAT_EQ(body->getFriction(), 0.9f);
    PhysicsObject* object = PhysicsWorld::AddBody(body, PhysicsWorld::m_world, 1);
    ASSERT_NE(object, nullptr);

    LogCapture log(LOG_ALL, LogCapture::Dispatcher::Create);
    // Refused with an error line because the body still uses the record. The record keeps its
    // index and its values.
    PhysicsWorld::RemoveMaterial(rock);
    EXPECT_EQ(log.Texts(LOG_ERROR), std::vector<std::string>{"Shape is referenced on removing material!"});
    EXPECT_EQ(PhysicsWorld::GetMaterialByIndex(1), rock);
    EXPECT_EQ(rock->m_friction, 0.9f);
    // A material nobody uses goes as usual, and is the next one handed out.
    PhysicsWorld::RemoveMaterial(sand);
    EXPECT_EQ(PhysicsWorld::CreateMaterial("Clay", Phys(0.4f, 0.0f), nullptr), sand);

    // Once the body is gone from the world, the record can go too.
    PhysicsWorld::DeleteObject(object);
    PhysicsWorld::RemoveMaterial(rock);
    EXPECT_EQ(PhysicsWorld::GetMaterialByIndex(1), nullptr);
    // Still the one line from the refused removal, so the later removals were silent.
    EXPECT_EQ(log.Texts(LOG_ERROR).size(), size_t(1));
    // The queued object is freed while its world still exists, and only then is the world reset.
    PhysicsWorld::FreeDeletedObjects();
    PhysicsWorld::Reset();
}

} // namespace
