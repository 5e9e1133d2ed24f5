#pragma once
// The on-foot player as the world and the entity library see it: where it
// is, its model and whether it is dead, and what the console's give command
// hands it. The player character (a higher library) installs itself here
// while it exists and leaves on destruction; without one nothing is the
// on-foot player. Main thread only.
#include <cstdint>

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

    // --- What the give command hands over -------------------------------------
    // The defaults do nothing and answer false (a stand-in without weapons).
    // Abilities are numbered 0 .. kAbilityCount - 1.
    static constexpr int32_t kAbilityCount = 7;
    // Whether the assault rifle and the sword are in hand.
    virtual bool HoldsRifle() const { return false; }
    virtual bool HoldsSword() const { return false; }
    // Put the weapon into the hand (nothing when that one is held already or
    // the player carries no weapon of the kind); true when one is held then.
    virtual bool ReceiveSword() { return false; }
    virtual bool ReceiveRifle() { return false; }
    virtual bool ReceiveShotgun() { return false; }
    // Every ammunition pool to its capacity; the energy to its maximum.
    virtual void FillAmmunition() {}
    virtual void FillEnergy() {}
    // Adds grenades within the capacity; false when it was full.
    virtual bool ReceiveGrenades(int32_t count) {
        (void)count;
        return false;
    }
    // Allows the ability (0 .. kAbilityCount - 1).
    virtual void AllowAbility(int32_t ability) { (void)ability; }
    // The word that names the assault rifle to the give command; null when
    // there is none.
    virtual const char* GetRifleKeyword() const { return nullptr; }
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
