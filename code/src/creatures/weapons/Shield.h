#pragma once
// The personal energy shield a holder carries as a child entity (the
// on-foot player while blocking, the Gunner creatures). While active it is
// a visible, solid, glowing body in front of the holder: melee, bullet and
// plasma damage that reaches the holder is scaled down, melee attackers get
// part of their blow back, and bullets that strike it are fired back after
// their travel time. Its strength comes in levels, each with its own model.
// Main thread only.
#include <cstdint>

#include "core/Math.h"
#include "world/BaseEntity.h"

namespace kyv::game {

class Shield : public ai::BaseEntity {
public:
    static constexpr int32_t kMaxPendingReturns = 8;

    static ClassInfo& ClassRecord();
    static Shield* Cast(kyvUnk* object);

    Shield();
    ~Shield() override;

    // A bullet of FireBullet struck the shield `distance` from the shooter:
    // queues its return (ignored when the shield is dead or 8 are pending).
    void OnBulletHit(const Vec3& position, float distance, float damage, float speed, float mass, float range);
    // The direction a returned shot from `position` leaves in, dispersed.
    Vec3 GetReturnDirection(const Vec3& position);
};

// Fills the class table's Shield row; false when it could not.
bool InstallShieldClass();

} // namespace kyv::game
