#pragma once
// The engine's subclasses of Bullet shapes and motion state: the motion state
// of every dynamic body (render interpolation and the side leaves of the
// wrapping world), the static plane with a fixed half-space bounding box, and
// the compound shape with an extra box (vehicle chassis). Private to the
// physics library (includes Bullet).
//
// Threads: used by the thread that steps the world, or by the main thread
// while no step runs.
#include <btBulletDynamicsCommon.h>

#include <cstdint>

struct btDbvtNode;

namespace kyv {

class PhysicsRaycastVehicle;

// The body's world transform is current * offset. When Bullet reports a new
// body transform T after a step, previous takes current and current becomes
// T * offset^-1. The offset is identity for plain shapes, otherwise the local
// frame of the shape or of the centre of mass in the object.
ATTRIBUTE_ALIGNED16(class) PhysicsMotionState : public btMotionState {
public:
    BT_DECLARE_ALIGNED_ALLOCATOR();

    static constexpr int kMaxSideLeaves = 3;

    // previous = current = start.
    explicit PhysicsMotionState(const btTransform& start,
                                const btTransform& offset = btTransform::getIdentity());
    ~PhysicsMotionState() override = default;

    void getWorldTransform(btTransform & worldTransform) const override;
    void setWorldTransform(const btTransform& worldTransform) override;

    btTransform m_offset;
    btTransform m_previous;
    btTransform m_current;
    // Leaves of the wrapping world's side tree owned by this body (managed by
    // the dynamics world; zero at creation).
    btDbvtNode* m_sideLeaves[kMaxSideLeaves] = {};
    int32_t m_sideLeafCount = 0;
    // Set by FetchResult once it reported a non-finite transform of this
    // body; cleared when both transforms are finite again. While set, a body
    // whose simulation is disabled is not reported again.
    bool m_invalidReported = false;
};

// A static plane whose bounding box is fixed at creation and answered for
// every transform: everything, except that a horizontal plane (normal
// (0, +-1, 0)) bounds y at the plane, so the box covers the solid half space
// below (above, for a downward normal) it. A tilted or vertical plane keeps the
// full y range: its solid side reaches every height.
ATTRIBUTE_ALIGNED16(class) PhysicsPlaneShape : public btStaticPlaneShape {
public:
    BT_DECLARE_ALIGNED_ALLOCATOR();

    static constexpr btScalar kExtent = btScalar(1e18);

    PhysicsPlaneShape(const btVector3& normal, btScalar constant);
    ~PhysicsPlaneShape() override = default;

    void getAabb(const btTransform& transform, btVector3& aabbMin, btVector3& aabbMax) const override;

private:
    btVector3 m_fixedMin;
    btVector3 m_fixedMax;
};

// A compound shape whose local bounding box also contains an extra box (the
// chassis' wheels); the extra box is zero at creation.
ATTRIBUTE_ALIGNED16(class) PhysicsCompoundShape : public btCompoundShape {
public:
    BT_DECLARE_ALIGNED_ALLOCATOR();

    explicit PhysicsCompoundShape(bool enableDynamicAabbTree = true, int initialChildCapacity = 0);
    ~PhysicsCompoundShape() override = default;

    // Stores the box and recomputes the local bounding box.
    void SetExtraBox(const btVector3& min, const btVector3& max);
    const btVector3& GetExtraBoxMin() const {
        return m_extraMin;
    }
    const btVector3& GetExtraBoxMax() const {
        return m_extraMax;
    }

    // Bullet's computation, then widened to contain the extra box.
    void recalculateLocalAabb() override;

    // The raycast vehicle owning this chassis (set by CreateVehicle); null for
    // every other compound. The compound algorithm reads its wheels.
    PhysicsRaycastVehicle* m_vehicle = nullptr;
    // The compound algorithm gathers the children's manifolds here instead of
    // into a temporary array.
    btManifoldArray m_childManifolds;

private:
    btVector3 m_extraMin;
    btVector3 m_extraMax;
};

} // namespace kyv
