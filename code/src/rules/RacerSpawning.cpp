// Placeholder until the racers' vehicles land.
#include "rules/GameplayRules.h"

namespace kyv::ai {

void GameplayRules::OnPrecache() {}
void GameplayRules::SpawnRacerVehicles() {}

} // namespace kyv::ai
