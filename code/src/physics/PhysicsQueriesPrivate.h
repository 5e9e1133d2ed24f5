#pragma once
// The world's wheel-ray caster for physics vehicles: a closest-hit ray test
// against the static ground (kinds 1, groups 0 and 1) that also looks across
// the wrap seams of the level. Near an edge it repeats the ray on the copies
// shifted by the level size (an X shift carries the wrap height step), keeps
// the nearest counted hit and moves its point back to the unshifted side.
// Counted hits: rigid bodies that take contact response (never triggers).
//
// Private to the physics library and its tests (includes Bullet). Allocated
// with the library's aligned allocator by the vehicle's creator. Threads:
// runs inside the step on the stepping thread, or on the caller's thread
// against the current world; no lock, nothing allocated.
#include <cstdint>

#include "physics/PhysicsRaycastVehicle.h"

namespace kyv {

class PhysicsDynamicsWorld;

class PhysicsVehicleRaycaster : public PhysicsWheelRaycaster {
public:
    BT_DECLARE_ALIGNED_ALLOCATOR();

    // The world is not owned and must outlive the caster.
    PhysicsVehicleRaycaster(PhysicsDynamicsWorld* world, uint32_t kinds, uint32_t mask)
        : m_world(world), m_kinds(kinds), m_mask(mask) {}
    ~PhysicsVehicleRaycaster() override = default;

    // The nearest counted hit from -> to over the level and its wrap copies;
    // the wheel and the drawer are not read. Null (result untouched) when
    // nothing is hit or there is no world.
    const btRigidBody* CastRay(const btVector3& from, const btVector3& to, const PhysicsRaycastWheel& wheel,
                               btIDebugDraw* drawer, PhysicsWheelRayResult& result) override;

    PhysicsDynamicsWorld* GetWorld() const { return m_world; }
    uint32_t GetKinds() const { return m_kinds; }
    uint32_t GetMask() const { return m_mask; }

private:
    PhysicsDynamicsWorld* m_world = nullptr;
    uint32_t m_kinds = 1;
    uint32_t m_mask = 3;
};

} // namespace kyv
