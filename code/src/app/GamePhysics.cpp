#include "app/GamePhysics.h"


#include "physics/CollisionModel.h"
#include "physics/PhysicsObject.h"
#include "physics/PhysicsQueries.h"
#include "physics/PhysicsShared.h"
#include "physics/PhysicsWorld.h"
#include "render/CollisionModelService.h"
#include "world/entity/BaseEntity.h"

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

bool GamePhysics::RayTestClosest(const Vec3& from, const Vec3& to, uint32_t mask, uint32_t flags,
                                 RayHit& hit) const {
    if (!Exists()) return false;
    // The kind bits: 1 static bodies, 2 every other body; flags naming
    // neither test both.
    constexpr uint32_t kBothKinds = 3u;
    const uint32_t kinds = (flags & kBothKinds) != 0 ? (flags & kBothKinds) : kBothKinds;
    PhysicsRayHit found;
    const PhysicsObject* object = PhysicsWorld::RayTestClosest(from, to, found, kinds, mask);
    if (object == nullptr) return false;
    const float length = (to - from).Length();
    hit.position = found.m_point;
    hit.normal = found.m_normal;
    hit.fraction = length > 0.0f ? found.m_distance / length : 0.0f;
    // Bodies are owned by entities (or by nothing, as the level's own).
    const auto* owner = static_cast<const ai::BaseEntity*>(object->m_owner);
    hit.entity = owner != nullptr ? owner->m_id.value : -1;
    return true;
}

GamePhysics& GetGamePhysics() {
    static GamePhysics physics;
    return physics;
}

} // namespace kyv

