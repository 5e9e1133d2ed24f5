#pragma once
// What the creature tests start from: the game's classes with the entity
// library's and the creatures' installed and registered, the given
// definitions loaded and made the global ones, a physics world of 200 units
// a side with the game's collision groups, an entity container and a game
// logic. CreatureWorldTest is the fixture that does all of it; its helpers
// add static ground and boxes and spawn entities by definition. Main thread
// only.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "core/BinaryBuffer.h"
#include "core/ClassInfo.h"
#include "core/Cvar.h"
#include "core/Log.h"
#include "core/NamedObjectRegistry.h"
#include "core/Timer.h"
#include "creatures/CreatureClasses.h"
#include "entities/EntityLibraryClasses.h"
#include "physics/PhysicsGroups.h"
#include "physics/PhysicsObject.h"
#include "physics/PhysicsWorld.h"
#include "script/ScriptServer.h"
#include "support/LogCapture.h"
#include "world/ai/AiStimulus.h"
#include "world/entity/EntityContainer.h"
#include "world/entity/EntityDefs.h"
#include "world/entity/GameClasses.h"
#include "world/entity/StateThread.h"
#include "world/game/GameLogic.h"

namespace kyv::test {

// The classes (entity library, then creatures) in a fresh registry. Fatal
// failures end the caller's SetUp.
inline void StartCreatureClasses() {
    ASSERT_TRUE(game::InstallEntityLibraryClasses());
    ASSERT_TRUE(game::InstallCreatureClasses());
    ClassInfo::ResetRegistry();
    ASSERT_TRUE(ClassInfo::Register(ai::EntityContainer::s_classInfo));
    ASSERT_TRUE(ai::RegisterGameClasses());
}

// The definitions of defsScript, made the global ones (their classes must
// be registered by then).
inline void LoadCreatureDefs(const char* defsScript, ai::EntityDefs& defs) {
    NamedObjectRegistry::Clear();
    ScriptServer& scripts = GetScriptServer();
    if (!scripts.IsStarted()) {
        ASSERT_TRUE(scripts.Init());
    }
    ASSERT_TRUE(scripts.ExecuteString(defsScript, "defs"));
    ASSERT_TRUE(defs.Load());
    ai::SetEntityDefs(&defs);
}

// Registers a test's class record under a game class (its base, found by
// name); the record's other fields come from the test.
inline void RegisterTestClass(ClassInfo& info, const char* baseGameClass) {
    info.m_base = ai::FindGameClass(baseGameClass);
    ASSERT_NE(info.m_base, nullptr) << baseGameClass;
    ASSERT_TRUE(ClassInfo::Register(info)) << info.m_name;
}

// A test class's record: its name, size and a factory making a new
// Entity; no script exports, no base until RegisterTestClass gives one.
template <class Entity>
kyvUnk* CreateTestEntity() {
    return new Entity();
}
template <class Entity>
ClassInfo MakeTestClassInfo(const char* name) {
    return ClassInfo{name, uint32_t(sizeof(Entity)), &CreateTestEntity<Entity>, &kyvUnk::Destroy, nullptr, -1, -1,
                     -1,   kNoScriptExports,         0,                         0};
}

// The physics world: 200 units a side round the origin, the game's groups.
inline void StartCreaturePhysics() {
    PhysicsWorld::Init();
    ASSERT_TRUE(PhysicsWorld::CreateWorld(Vec3{-100, -100, -100}, Vec3{100, 100, 100}, 0.0f));
    PhysicsShared_FillGroupMasks(PhysicsWorld::m_groupMasks);
}

// A static box of the level's geometry (group 1) from its two corners.
// The first running entry of a state thread, read from its save image: the
// state's id (0 when nothing runs) and its stage (-1 then).
struct RunningEntry {
    int32_t id = 0;
    int32_t stage = -1;
};
inline RunningEntry ReadRunningEntry(const ai::EntityStateThread& thread) {
    RunningEntry entry;
    BinaryBuffer image;
    EXPECT_TRUE(thread.Save(image));
    image.Rewind();
    uint8_t flags = 0;
    int32_t count = 0;
    EXPECT_TRUE(image.ReadByte(flags) && image.ReadValue(count));
    if (count > 0) {
        EXPECT_TRUE(image.ReadValue(entry.id) && image.ReadValue(entry.stage));
    }
    return entry;
}

inline PhysicsObject* AddStaticBox(const Vec3& min, const Vec3& max) {
    const Vec3 half{(max.x - min.x) * 0.5f, (max.y - min.y) * 0.5f, (max.z - min.z) * 0.5f};
    Matrix4 placement = Matrix4::Identity();
    placement.SetTranslation(Vec3{(max.x + min.x) * 0.5f, (max.y + min.y) * 0.5f, (max.z + min.z) * 0.5f});
    return PhysicsWorld::CreateStaticBox(nullptr, half, placement, kPhysicsGroupStatic);
}

// A dynamic box body of mass 10 and that half size at the point (group 0),
// owned by the entity and made its physics object; a failure is reported
// here and leaves the entity without one.
inline void AttachBoxBody(ai::BaseEntity& entity, const Vec3& at, float half) {
    PhysicsMassParams params;
    params.m_mass = 10.0f;
    PhysicsObject* body = PhysicsWorld::CreateDynamicBox(Matrix4::Identity(), Matrix4::FromTranslation(at),
                                                         Vec3{half, half, half}, 0, params);
    EXPECT_NE(body, nullptr);
    if (body != nullptr) {
        body->m_owner = &entity;
        entity.m_physicsObject = body;
    }
}

// Flat ground whose top is at height y: 160 units a side, 1 unit thick.
inline PhysicsObject* AddStaticGround(float y = 0.0f) {
    return AddStaticBox(Vec3{-80.0f, y - 1.0f, -80.0f}, Vec3{80.0f, y, 80.0f});
}

// The fixture: classes, definitions (the script DefsScript answers), physics,
// container and game logic; a log capture; game time 0 and a delta of 0.05 s.
class CreatureWorldTest : public ::testing::Test {
protected:
    // The definitions script ("Def = { ... }").
    virtual const char* DefsScript() const = 0;
    // The test's own classes, registered after the game's (ClassInfo::
    // Register) so that the definitions can name them.
    virtual void RegisterTestClasses() {}

    void SetUp() override {
        if (!IsCvarRegistrationClosed()) CloseCvarRegistration();
        if (!GetLogDispatcher()) CreateLogDispatcher();
        m_log = std::make_unique<LogCapture>();
        StartCreatureClasses();
        if (::testing::Test::HasFatalFailure()) return;
        RegisterTestClasses();
        if (::testing::Test::HasFatalFailure()) return;
        LoadCreatureDefs(DefsScript(), m_defs);
        if (::testing::Test::HasFatalFailure()) return;
        StartCreaturePhysics();
        if (::testing::Test::HasFatalFailure()) return;
        m_container = ai::CreateEntityContainer();
        ASSERT_NE(m_container, nullptr);
        ai::SetGameLogic(&m_logic);
        // The level's stimuli outlive an entity container as they outlive a
        // level until its cleanup: a blast of an earlier test, timed on its
        // clock, would still sound on this test's reset clock.
        ai::AiStimuli::Clear();
        GetGameTimer().SetGameTime(0.0f);
        GetGameTimer().SetDelta(0.05f);
    }
    void TearDown() override {
        ai::SetGameLogic(nullptr);
        ai::DestroyEntityContainer();
        m_container = nullptr;
        PhysicsWorld::Reset();
        PhysicsWorld::Shutdown();
        ai::SetEntityDefs(nullptr);
        m_defs.Clear();
        GetScriptServer().Shutdown();
        GetGameTimer().SetGameTime(0.0f);
        m_log.reset();
    }

    // The entity of that definition under that name (a failure is reported
    // here and answers null).
    template <class T = ai::BaseEntity> T* Spawn(const char* def, const char* name) {
        ai::BaseEntity* entity = m_container->SpawnEntityByDefName(name, def);
        EXPECT_NE(entity, nullptr) << def;
        return static_cast<T*>(entity);
    }

    ai::EntityDefs m_defs;
    ai::EntityContainer* m_container = nullptr;
    ai::GameLogic m_logic;
    std::unique_ptr<LogCapture> m_log;
};

} // namespace kyv::test
