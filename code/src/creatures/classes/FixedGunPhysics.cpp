// The fixed guns' physics: the definition's body in place of a character
// capsule, deactivation right after the body is made, collision groups.
#include "creatures/classes/FixedGunPhysics.h"

#include "creatures/monsters/BaseMonster.h"
#include "physics/PhysicsGroups.h"
#include "physics/PhysicsObject.h"
#include "world/entity/BaseEntity.h"

namespace kyv::game {

void FixedGunReplaceCharacterBody(BaseMonster& gun) {
    if (gun.GetCharacterBody() == nullptr) return;
    // BaseCharacter's release forgets the capsule (and ends the touches the
    // entity may have begun, there being no body of its own yet).
    gun.BaseCharacter::ReleasePhysics();
    gun.InitPhysics();
}

bool FixedGunInitPhysics(BaseMonster& gun) {
    if (!gun.ai::BaseEntity::InitPhysics()) return false;
    // The hit boxes come with the bodies: a level's gun spawned before the
    // physics world existed has none yet.
    if (gun.GetHitBoxCount() == 0) gun.CreateHitBoxes(nullptr);
    if (gun.m_startInactive || gun.IsDeactivated()) gun.SetActive(false);
    return true;
}

void FixedGunSetCollisionEnabled(BaseMonster& gun, bool on) {
    gun.m_collisionEnabled = on;
    PhysicsObject* body = gun.m_physicsObject;
    if (body == nullptr) return;
    body->EnableCollision(on);
    body->SetCollisionGroup(on ? kPhysicsGroupDefault : kPhysicsGroupNoCollision);
}

int32_t FixedGunBone(const ai::BaseEntity& gun, const char* name) {
    if (gun.GetModel() == nullptr) return -1;
    const int32_t bone = gun.FindBone(name);
    return bone >= 0 && bone < gun.m_boneCount ? bone : -1;
}

} // namespace kyv::game
