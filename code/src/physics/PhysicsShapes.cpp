// The engine's motion state, plane shape and compound shape.
#include "physics/PhysicsShapes.h"

namespace kyv {

PhysicsMotionState::PhysicsMotionState(const btTransform& start, const btTransform& offset)
    : m_offset(offset), m_previous(start), m_current(start) {}

void PhysicsMotionState::getWorldTransform(btTransform& worldTransform) const {
    worldTransform = m_current * m_offset;
}

void PhysicsMotionState::setWorldTransform(const btTransform& worldTransform) {
    m_previous = m_current;
    m_current = worldTransform * m_offset.inverse();
}

PhysicsPlaneShape::PhysicsPlaneShape(const btVector3& normal, btScalar constant)
    : btStaticPlaneShape(normal, constant), m_fixedMin(-kExtent, -kExtent, -kExtent),
      m_fixedMax(kExtent, kExtent, kExtent) {
    // The base normalises the normal. Only a horizontal plane bounds y: the
    // solid side of any other plane rises without limit somewhere, and a
    // bounded y there would let bodies above the bound pass through it.
    const btVector3& n = getPlaneNormal();
    if (n.x() == btScalar(0) && n.z() == btScalar(0) && n.y() != btScalar(0)) {
        btScalar height = getPlaneConstant() * n.y();
        if (n.y() >= btScalar(0)) {
            m_fixedMax.setY(height);
        } else {
            m_fixedMin.setY(height);
        }
    }
}

void PhysicsPlaneShape::getAabb(const btTransform& /*transform*/, btVector3& aabbMin,
                                btVector3& aabbMax) const {
    aabbMin = m_fixedMin;
    aabbMax = m_fixedMax;
}

PhysicsCompoundShape::PhysicsCompoundShape(bool enableDynamicAabbTree, int initialChildCapacity)
    : btCompoundShape(enableDynamicAabbTree, initialChildCapacity), m_extraMin(0, 0, 0), m_extraMax(0, 0, 0) {
}

void PhysicsCompoundShape::SetExtraBox(const btVector3& min, const btVector3& max) {
    m_extraMin = min;
    m_extraMax = max;
    recalculateLocalAabb();
}

void PhysicsCompoundShape::recalculateLocalAabb() {
    btCompoundShape::recalculateLocalAabb();
    m_localAabbMin.setMin(m_extraMin);
    m_localAabbMax.setMax(m_extraMax);
}

} // namespace kyv
