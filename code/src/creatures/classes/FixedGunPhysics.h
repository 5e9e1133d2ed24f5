#pragma once
// The physics handling common to the fixed guns (SentryGun, Disrupter). A fixed
// gun is a creature that never walks: it stands on the plain body of its
// definition (BaseEntity's own body, moved, saved and restored by
// BaseEntity's operations), never on a character capsule. Main thread only.
#include <cstdint>

namespace kyv::ai {
class BaseEntity;
}

namespace kyv::game {

class BaseMonster;

// BaseCharacter's spawn makes a capsule body when the physics world exists
// already (a gun spawned during play): that body is given up and the gun's
// own InitPhysics makes the definition's body in its place. Nothing when
// no capsule was made (a level's entities get their bodies when the world
// makes them).
void FixedGunReplaceCharacterBody(BaseMonster& gun);

// The definition's body (BaseEntity::InitPhysics) and, when the gun has none
// yet, its hit boxes. When the body was made and the gun starts inactive
// ("start_inactive") or is deactivated, it is deactivated at once as
// BaseMonster's deactivation does: hidden, OnActiveChanged(true), no
// activity, collision and hit boxes off, inactive for the AI manager.
// BaseEntity::InitPhysics's answer.
bool FixedGunInitPhysics(BaseMonster& gun);

// Stores the flag; with a body, its collision on or off and its collision
// group 0 (on) or 2 (off).
void FixedGunSetCollisionEnabled(BaseMonster& gun, bool on);

// The bone of that name within the gun's skeleton, -1 when the model lacks
// it (or names a bone past the skeleton the entity holds).
int32_t FixedGunBone(const ai::BaseEntity& gun, const char* name);

} // namespace kyv::game
