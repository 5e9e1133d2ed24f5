#pragma once
// What the on-foot player needs of the turret it holds to drive it: taking
// and letting go (the turret's user), the trigger, the turn of the aim
// within the turret's own limits, and where the barrel view looks from. A
// turret class implements it beside its entity; the player finds it on the
// entity it takes or on PlayerCharacter::GetTurret. Main thread only.
#include "core/Math.h"

namespace kyv::ai {
class BaseEntity;
} // namespace kyv::ai

namespace kyv::game {

class TurretControl {
public:
    virtual ~TurretControl() = default;
    // A user takes the turret (null: the turret is let go).
    virtual void SetOwner(ai::BaseEntity* user) = 0;
    // The trigger held or released.
    virtual void SetTrigger(bool on) = 0;
    // Turns the aim by yaw (radians, positive to the right) and pitch
    // (radians, positive up), held within the turret's limits; a value that
    // is no number turns nothing.
    virtual void TurnAim(float yaw, float pitch) = 0;
    // The view along the barrels: the aim bone's world position and unit
    // forward axis; false (outputs unchanged) when the turret has no aim
    // bone.
    virtual bool GetAimView(Vec3& position, Vec3& forward) = 0;
};

} // namespace kyv::game
