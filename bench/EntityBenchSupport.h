#pragma once
// What the entity library's benchmarks set up before they make their
// container: the game's classes with the library's installed and
// registered, and for the scenes whose entities make bodies a physics
// world 400 units a side round the origin with the game's collision groups.
#include "core/ClassInfo.h"
#include "entities/EntityLibraryClasses.h"
#include "physics/PhysicsGroups.h"
#include "physics/PhysicsWorld.h"
#include "world/entity/EntityContainer.h"
#include "world/entity/GameClasses.h"

namespace kyv::bench {

inline void RegisterEntityBenchClasses() {
    game::InstallEntityLibraryClasses();
    ClassInfo::ResetRegistry();
    ClassInfo::Register(ai::EntityContainer::s_classInfo);
    ai::RegisterGameClasses();
}

inline void StartEntityBenchPhysics() {
    PhysicsWorld::Init();
    PhysicsWorld::CreateWorld(Vec3{-200, -200, -200}, Vec3{200, 200, 200}, 0.0f);
    PhysicsShared_FillGroupMasks(PhysicsWorld::m_groupMasks);
}

inline void StopEntityBenchPhysics() {
    PhysicsWorld::Reset();
    PhysicsWorld::Shutdown();
}

} // namespace kyv::bench
