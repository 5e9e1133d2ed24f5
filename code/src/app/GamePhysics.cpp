#include "app/GamePhysics.h"


#include "physics/CollisionModel.h"
#include "physics/PhysicsShared.h"
#include "physics/PhysicsWorld.h"
#include "render/CollisionModelService.h"

namespace kyv {

bool GamePhysics::Init() {
    if (m_started) return true;
    if (!PhysicsWorld::Init()) return false;
    // After the world's memory exists: a model's collision records and
    // shapes live on the physics heap.
    CollisionModelHooks hooks;
    hooks.load = LoadCollisionModelImage;
    hooks.release = ReleaseCollisionModelImage;
    SetCollisionModelHooks(&hooks);
    // The step work reaches entities through the game world the game
    // installs; until then the hooks find nothing to do.
    PhysicsShared_InstallStepHooks();
    m_started = true;
    return true;
}

void GamePhysics::Shutdown() {
    if (!m_started) return;
    // The world of a level the game logic left behind goes first: Shutdown
    // frees the memory its bodies live in.
    if (Exists()) PhysicsWorld::Reset();
    PhysicsShared_RemoveStepHooks();
    SetCollisionModelHooks(nullptr);
    PhysicsWorld::Shutdown();
    m_started = false;
}

bool GamePhysics::Exists() const { return m_started && PhysicsWorld::m_world != nullptr; }

void GamePhysics::Step(float delta) {
    if (!Exists()) return;
    PhysicsWorld::Step(delta);
}

void GamePhysics::FreeDeletedObjects() {
    if (m_started) PhysicsWorld::FreeDeletedObjects();
}

void GamePhysics::SyncEntities() {
    if (!Exists()) return;
    PhysicsShared_SyncEntities();
    // The step has ended: the debug view reads the world for the next
    // recorded frame.
    PhysicsWorld::DrawDebugView();
}

void GamePhysics::DeactivateAllBodies() {
    if (Exists()) PhysicsWorld::DeactivateAllBodies();
}

GamePhysics& GetGamePhysics() {
    static GamePhysics physics;
    return physics;
}

} // namespace kyv

