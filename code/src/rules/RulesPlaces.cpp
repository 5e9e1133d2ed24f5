// Places, the bots' handicap and the checkpoint list. Placeholder until
// they land.
#include "rules/GameplayRules.h"

namespace kyv::ai {

void GameplayRules::UpdatePlaces() {}
void GameplayRules::UpdateBotHandicap() {}
bool GameplayRules::CollectCheckpoints() { return true; }
int32_t GameplayRules::NthActiveRacer(int32_t n) const { return n; }
void GameplayRules::SlotsByPlace(int32_t (&order)[kRacerCount]) const {
    for (int32_t i = 0; i < kRacerCount; ++i) order[i] = i;
}

} // namespace kyv::ai
