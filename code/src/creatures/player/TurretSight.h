#pragma once
// What the on-foot player's HUD needs of the turret it operates to draw the
// turret's crosshairs: the barrels (where each one is and where it points),
// how far the turret reaches and the colour of its crosshairs. A turret
// class implements it beside its entity; the player finds it on the entity
// of PlayerCharacter::GetTurret. Main thread only.
#include <cstdint>

#include "core/Math.h"

namespace kyv::game {

class TurretSight {
public:
    virtual ~TurretSight() = default;
    // The barrels the turret fires from (0 for none).
    virtual int32_t GetSightBarrelCount() const = 0;
    // Barrel i's world position and unit forward axis; false (outputs
    // unchanged) for an index outside 0..count - 1 or a barrel without a
    // bone.
    virtual bool GetSightBarrel(int32_t barrel, Vec3& position, Vec3& forward) = 0;
    // How far a barrel's aim reaches, in units.
    virtual float GetSightRange() const = 0;
    // The crosshairs' ARGB colour over no creature.
    virtual uint32_t GetSightColour() const = 0;
};

} // namespace kyv::game
