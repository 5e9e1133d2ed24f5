#pragma once
// The one current on-foot player, as the weapons, the shields and the
// creatures' senses ask for it. The player character registers itself while
// it exists (kept by id, so a removed player is never answered) together
// with the function that reads its current aiming accuracy. Without a
// registered player nothing is the player. Main thread only.

namespace kyv::ai {
class BaseEntity;
}

namespace kyv::game {

// The player's accuracy factor: 1 shoots with a weapon's own spread, less
// widens it, more narrows it.
using OnFootPlayerAccuracyFn = float (*)(const ai::BaseEntity& player);

// Registers the current player (null clears it). A null accuracy function
// answers 1.
void SetOnFootPlayer(ai::BaseEntity* player, OnFootPlayerAccuracyFn accuracy);
// The registered player while its entity still exists, else null.
ai::BaseEntity* GetOnFootPlayer();
// True only for the registered player's own entity.
bool IsOnFootPlayer(const ai::BaseEntity* entity);
// The registered player's accuracy factor; 1 without a player.
float GetOnFootPlayerAccuracy();

} // namespace kyv::game
