#pragma once
// The game's physics service over kyv::PhysicsWorld: start-up and shutdown,
// the frame's deferred frees and worker step, and sending every body to sleep
// after a load. No world exists until the game logic creates one for a level:
// Exists answers false and Step does nothing until then. Entities and world
// queries are not built yet: SyncEntities does nothing and RayTestClosest
// finds nothing. Threads: Step runs on the frame's physics worker task;
// everything else on the main thread while no step runs.
#include "game/ServicesPhysics.h"

namespace kyv {

class GamePhysics : public PhysicsService {
public:
    bool IsBuilt() const override { return true; }
    // kyv::PhysicsWorld::Init (memory, pools, main.lua), then the collision
    // model hooks (the physics loader behind the render models), so that
    // models load their physics chunks. False only when
    // the world's Init fails; nothing is left installed then.
    bool Init() override;
    // Resets a world still alive, removes the hooks, then
    // kyv::PhysicsWorld::Shutdown. Nothing when Init did not succeed; a
    // second call does nothing.
    void Shutdown() override;
    bool Exists() const override;
    // kyv::PhysicsWorld::Step with the frame time; nothing without a world.
    void Step(float delta) override;
    void FreeDeletedObjects() override;
    void DeactivateAllBodies() override;

    bool IsStarted() const { return m_started; }

private:
    bool m_started = false;
};

// The process's physics service (what Services.cpp installs where the
// physics library is built).
GamePhysics& GetGamePhysics();

} // namespace kyv
