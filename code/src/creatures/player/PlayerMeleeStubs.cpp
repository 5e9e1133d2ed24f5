// Link placeholder for the player's melee swings until their file lands;
// its owner deletes it.
#include "creatures/player/PlayerCharacter.h"

namespace kyv::game {

void PlayerCharacter::UpdateMelee() {}

} // namespace kyv::game
