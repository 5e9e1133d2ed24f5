#pragma once
// What the cameras read of the local on-foot character. The character
// itself belongs to the on-foot player library, which installs it here while
// one exists; without one camera mode 6 falls back to mode 1 and the
// character states count as off. Main thread only.
#include "core/Math.h"

namespace kyv {

namespace ai {
class BaseEntity;
} // namespace ai

class OnFootCharacter {
public:
    virtual ~OnFootCharacter() = default;
    // The character's entity (the sweeps ignore it); never null.
    virtual ai::BaseEntity* GetEntity() = 0;
    virtual Vec3 GetPosition() const = 0;
    // Unit forward direction.
    virtual Vec3 GetForward() const = 0;
    // Centre of its bounding box in the world.
    virtual Vec3 GetBoxCentre() const = 0;
    virtual Vec3 GetVelocity() const = 0;
    // World position of the bone "lp_camera"; false when the model has none.
    virtual bool GetCameraBone(Vec3& out) const = 0;
    virtual bool IsDead() const = 0;
    virtual bool IsMoving() const = 0;
    virtual bool IsAiming() const = 0;
    virtual bool IsSwarmIsolate() const = 0;
    virtual bool IsHarvesting() const = 0;
};

// The local on-foot character, or null.
OnFootCharacter* GetLocalCharacter();
void SetLocalCharacter(OnFootCharacter* character);

} // namespace kyv
