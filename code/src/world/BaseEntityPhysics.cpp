// The entity's physics body, its touch and collision partners, its obstacle
// and damage.
#include "world/BaseEntity.h"

#include "world/ContactPairs.h"
#include "world/DamageInfo.h"

namespace kyv::ai {

// True does not promise a body: m_physicsObject is not set here, so code that needs the body must
// test the pointer.
bool BaseEntity::InitPhysics() { return true; }
void BaseEntity::ReleasePhysics() {}
void BaseEntity::OnPhysicsMoved(PhysicsObject* body) { (void)body; }
void BaseEntity::SetPhysicsTransform(const Matrix4& matrix) { (void)matrix; }
void BaseEntity::SetKinematicPhysicsTransform(const Matrix4& matrix) { (void)matrix; }
void BaseEntity::OnBonesMovedPhysics(const BoneBits& bones) { (void)bones; }
void BaseEntity::OnCollision(const ContactRecord& record, int32_t side) { (void)record, (void)side; }
void BaseEntity::TakeDamage(const DamageInfo& damage) { (void)damage; }
void BaseEntity::Killed(const DamageInfo& damage) { (void)damage; }
Vec3 BaseEntity::GetLinearVelocity() { return {}; }
Vec3 BaseEntity::GetAngularVelocity() { return {}; }
void BaseEntity::SetLinearVelocity(const Vec3& velocity) { (void)velocity; }
void BaseEntity::SetAngularVelocity(const Vec3& velocity) { (void)velocity; }
void BaseEntity::TouchBegan(BaseEntity* a, BaseEntity* b) { (void)a, (void)b; }
void BaseEntity::TouchEnded(BaseEntity* a, BaseEntity* b) { (void)a, (void)b; }
void BaseEntity::DispatchCollision(ContactRecord& record) { (void)record; }
void BaseEntity::EndAllTouches() {}
void BaseEntity::EndAllCollisions() {}
bool BaseEntity::IsTouching(const BaseEntity* other) const { (void)other; return false; }
bool BaseEntity::AddObstacleShape(const Vec3& min, const Vec3& max, uint32_t flags) {
    (void)min, (void)max, (void)flags;
    // False means no shape was added; the bounds and flags are not kept.
    return false;
}
void BaseEntity::RegisterObstacleFromDef() {}
// Needs no earlier RegisterObstacleFromDef and may be called repeatedly.
void BaseEntity::ReleaseObstacle() {}

bool ContactPairs::ReserveLinkPools() { return true; }
void ContactPairs::ReleaseLinkPools() {}
// Callers must test for null before they link the result into an entity's list, even after
// ReserveLinkPools has answered true.
TouchLink* ContactPairs::AllocTouchLink() { return nullptr; }
// The link is not dereferenced, so the null of a failed AllocTouchLink can be passed in without a
// test.
void ContactPairs::FreeTouchLink(TouchLink* link) { (void)link; }
// The same rule holds as for touch links: a null result must not be put into a list.
TouchLink* ContactPairs::AllocCollisionLink() { return nullptr; }
void ContactPairs::FreeCollisionLink(TouchLink* link) { (void)link; }

} // namespace kyv::ai
