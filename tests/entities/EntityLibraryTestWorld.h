#pragma once
// The game's classes with the entity library's installed and registered,
// the given definitions loaded (their script run in the script server) and
// made the global ones: what each entity library test starts from before
// it makes its container. Fatal failures end the caller's SetUp.
#include <gtest/gtest.h>

#include "core/ClassInfo.h"
#include "core/NamedObjectRegistry.h"
#include "entities/EntityLibraryClasses.h"
#include "physics/PhysicsGroups.h"
#include "physics/PhysicsWorld.h"
#include "script/ScriptServer.h"
#include "world/entity/EntityContainer.h"
#include "world/entity/EntityDefs.h"
#include "world/entity/GameClasses.h"

namespace kyv::test {

inline void StartEntityLibraryWorld(const char* defsScript, ai::EntityDefs& defs) {
    ASSERT_TRUE(game::InstallEntityLibraryClasses());
    ClassInfo::ResetRegistry();
    ASSERT_TRUE(ClassInfo::Register(ai::EntityContainer::s_classInfo));
    ASSERT_TRUE(ai::RegisterGameClasses());
    NamedObjectRegistry::Clear();
    ScriptServer& scripts = GetScriptServer();
    if (!scripts.IsStarted()) {
        ASSERT_TRUE(scripts.Init());
    }
    ASSERT_TRUE(scripts.ExecuteString(defsScript, "defs"));
    ASSERT_TRUE(defs.Load());
    ai::SetEntityDefs(&defs);
}

// The physics world of the tests whose entities make bodies: 200 units a
// side round the origin, the game's collision groups. The caller's TearDown
// resets and shuts it down.
inline void StartEntityLibraryPhysics() {
    PhysicsWorld::Init();
    ASSERT_TRUE(PhysicsWorld::CreateWorld(Vec3{-100, -100, -100}, Vec3{100, 100, 100}, 0.0f));
    PhysicsShared_FillGroupMasks(PhysicsWorld::m_groupMasks);
}

} // namespace kyv::test
