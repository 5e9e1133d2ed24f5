// Statistics: the end-of-game statistic events (rules message 11), the
// career statistics of the Profile table and the local player's driving
// statistics. Placeholder until they land.
#include "rules/RulesStatistics.h"

#include "rules/GameplayRules.h"

namespace kyv::ai {

void GameplayRules::UpdatePlayerStats() {}
void GameplayRules::OnLevelLoaded(bool reload, bool fromSave) { (void)reload, (void)fromSave; }
void GameplayRules::OnVehiclesCollide(BaseEntity* vehicle, BaseEntity* other) { (void)vehicle, (void)other; }
void GameplayRules::OnVehicleFullyBroken(BaseEntity* vehicle) { (void)vehicle; }
void SendStatEvent(GameplayRules& rules, int32_t racer, int32_t event, float value) {
    (void)rules, (void)racer, (void)event, (void)value;
}
void ApplyStatEvent(int32_t event, GameplayRules& rules, int32_t racer, float value) {
    (void)event, (void)rules, (void)racer, (void)value;
}
void CountRecentEvents(int32_t racer, GameplayRules& rules, bool gate) { (void)racer, (void)rules, (void)gate; }
void Profile_StatAdd(const char* vehicleDef, const char* key, float value) { (void)vehicleDef, (void)key, (void)value; }
void Profile_StatSetIfMax(const char* vehicleDef, const char* key, float value) {
    (void)vehicleDef;
    ProfileStatSetIfMax(key, value);
}
void Profile_StatSetIfMin(const char* key, float value) { (void)key, (void)value; }
void Profile_StatSet() {}
float Profile_StatGet(const char* vehicleDef, const char* key) { return (void)vehicleDef, (void)key, -1.0f; }
void Profile_StatCurLevelResetAll(bool reload, bool fromSave) { (void)reload, (void)fromSave; }

} // namespace kyv::ai
