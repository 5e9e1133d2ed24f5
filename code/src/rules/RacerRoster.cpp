// Placeholder until the roster lands.
#include "rules/RacerRoster.h"

namespace kyv::ai {

void LoadBotNickNames() {}
void LoadRacerColors() {}
void LoadVehicleClassification() {}
const char* GetProfilePlayerName(int32_t profileIndex) { return (void)profileIndex, "player"; }
uint32_t PickFreeRacerColor(int32_t excludedSlot) { return (void)excludedSlot, 0xFF000000u; }
void PrepareLocalRacer(int32_t slot, int32_t profileIndex) { (void)slot, (void)profileIndex; }
void PrepareBots(bool reload, int32_t botCount) { (void)reload, (void)botCount; }

} // namespace kyv::ai
