#pragma once
// The game's physics service over kyv::PhysicsWorld: start-up and shutdown,
// the frame's deferred frees and worker step, and sending every body to sleep
// after a load, and the entities' share of the step: the physics layer's
// step hooks (controls, hazards, wheel contacts, immovable contacts) are
// installed while the service is started, and SyncEntities hands the moved
// bodies to their entities. No world exists until the game logic creates one
// for a level: Exists answers false, and Step and SyncEntities do nothing
// until then. Threads: Step runs on the frame's physics worker task; everything
// else on the main thread while no step runs.
#include "app/PhysicsService.h"

namespace kyv {

class GamePhysics : public PhysicsService {
public:
    // kyv::PhysicsWorld::Init (memory, pools, main.lua), then the collision
    // model hooks (the physics loader behind the render models), so that
    // models load their physics chunks, then the step hooks
    // (PhysicsShared_InstallStepHooks). False only when the world's Init
    // fails; nothing is left installed then.
    bool Init() override;
    // Resets a world still alive, removes the step and collision model
    // hooks, then kyv::PhysicsWorld::Shutdown. Nothing when Init did not
    // succeed; a second call does nothing.
    void Shutdown() override;
    bool Exists() const override;
    // kyv::PhysicsWorld::Step with the frame time; nothing without a world.
    void Step(float delta) override;
    void FreeDeletedObjects() override;
    // PhysicsShared_SyncEntities (contact events, then every active body's
    // owner takes its transform); nothing without a world.
    void SyncEntities() override;
    void DeactivateAllBodies() override;
    // PhysicsWorld::RayTestClosest against the current world; nothing is
    // hit without one.
    bool RayTestClosest(const Vec3& from, const Vec3& to, uint32_t mask, uint32_t flags,
                        RayHit& hit) const override;

    bool IsStarted() const { return m_started; }

private:
    bool m_started = false;
};

// The process's physics service (the program's default in Services.cpp).
GamePhysics& GetGamePhysics();

} // namespace kyv
