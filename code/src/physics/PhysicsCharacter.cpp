// Character bodies: the kinematic capsule and its collide-and-slide moves.
#include "physics/PhysicsCharacter.h"

namespace kyv {

void CharacterMoveResult::Clear() {
    *this = CharacterMoveResult{};
}

PhysicsCharacter* PhysicsCharacter::Create(const CharacterShape&, const Vec3&, void*) {
    return nullptr;
}

void PhysicsCharacter::Destroy(PhysicsCharacter*) {}

void PhysicsCharacter::Move(const Vec3&, CharacterMoveResult& out) {
    out.Clear();
}

Vec3 PhysicsCharacter::GetFeetPosition() const {
    return Vec3{};
}

void PhysicsCharacter::SetFeetPosition(const Vec3&) {}

void PhysicsCharacter::EnableCollision(bool on) {
    m_collisionEnabled = on;
}

bool PhysicsCharacter::IsCollisionEnabled() const {
    return m_collisionEnabled;
}

PhysicsObject* PhysicsCharacter::GetObject() const {
    return m_object;
}

const CharacterShape& PhysicsCharacter::GetShape() const {
    return m_shape;
}

bool PhysicsCharacter::SweepCapsule(const Vec3&, const Vec3&, CharacterContact&, float& fraction) const {
    fraction = 1.0f;
    return false;
}

} // namespace kyv
