// Link placeholders of the harvest and the finishing moves until their code
// lands.
#include "creatures/player/PlayerCharacter.h"

namespace kyv::game {

// PlayerHarvest.cpp defines these same functions, so a program can link only one of the two files.
// False means no harvest began; the target ids stay set.
bool PlayerCharacter::StartHarvest() {
    return false;
}
void PlayerCharacter::ApproachHarvestTarget() {}
void PlayerCharacter::UpdateHarvest() {}
void PlayerCharacter::FinishHarvest() {}
void PlayerCharacter::AbortHarvest() {}
bool PlayerCharacter::IsLivingAllyMonster(ai::BaseEntity*) const {
    return false;
}
// False refuses every target, whatever its state.
bool PlayerCharacter::CanStartFatality(ai::BaseEntity*) {
    return false;
}
bool PlayerCharacter::TryFatality(ai::BaseEntity*) {
    return false;
}
void PlayerCharacter::PlayAlliesAttackFailedSound() {}
void PlayerCharacter::StartFatality() {}
void PlayerCharacter::EndFatality() {}
// Leaves m_harvestTime and m_harvestSoulLeft untouched, so nothing is queued to drain.
void PlayerCharacter::SetSoulCharge(float) {}
void PlayerCharacter::ReleaseFatalityVictim() {}
void PlayerCharacter::UpdateSoulCharge() {}
void PlayerCharacter::PostGenesGained(int32_t) {}
// Zero is also the answer in PlayerHarvest.cpp when the script server is not started.
int32_t CallUiPuzzleGetNumActiveGenes(int32_t, int32_t) {
    return 0;
}

} // namespace kyv::game
