#pragma once
// The on-foot player as the world and the entity library see it: where it
// is, its model and whether it is dead. The player character (a higher
// library) installs itself here while it exists and leaves on destruction;
// without one nothing is the on-foot player. Main thread only.
#include "core/Math.h"

namespace kyv {
class RenderModel;
}

namespace kyv::ai {

class BaseEntity;

class OnFootPlayer {
public:
    virtual ~OnFootPlayer() = default;
    // The player's entity; never null.
    virtual BaseEntity* GetEntity() = 0;
    // World position (the feet).
    virtual Vec3 GetPosition() const = 0;
    // Centre of its bounds in the world (its position without a model).
    virtual Vec3 GetCentre() const = 0;
    // Dead (or removed).
    virtual bool IsDead() const = 0;
    // The aiming accuracy factor: 1 shoots with a weapon's own spread, less
    // widens it, more narrows it.
    virtual float GetAccuracy() const = 0;
};

// The installed player, or null.
OnFootPlayer* GetOnFootPlayer();
// Installs the player (null clears).
void SetOnFootPlayer(OnFootPlayer* player);
// Clears the installation only when it is this player.
void ClearOnFootPlayer(const OnFootPlayer* player);
// The installed player's entity, or null.
BaseEntity* GetOnFootPlayerEntity();
// True only for the installed player's own entity.
bool IsOnFootPlayer(const BaseEntity* entity);
// The installed player, only while it lives.
OnFootPlayer* GetLivingOnFootPlayer();
// The installed player's accuracy factor; 1 without a player.
float GetOnFootPlayerAccuracy();

} // namespace kyv::ai
