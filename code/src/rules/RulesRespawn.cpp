// Respawn: the player's request, the automatic respawn of stuck vehicles,
// the repair pause and the respawn triggers. Placeholder until respawning
// lands: nothing moves.
#include "rules/GameplayRules.h"

namespace kyv::ai {

bool GameplayRules::RespawnRacer(int32_t racer) { return (void)racer, false; }
void GameplayRules::PlayerWantRespawn(int32_t racer) { RespawnRacer(racer); }
void GameplayRules::OnEnterCheckPoint(BaseEntity* checkpoint, BaseEntity* vehicle) { (void)checkpoint, (void)vehicle; }
void GameplayRules::GetRespawnPoint(int32_t racer, Vehicle& vehicle, Vec3& position, Vec3& direction) {
    (void)racer, (void)vehicle, (void)position, (void)direction;
}
void GameplayRules::RespawnAt(const Vec3& position, int32_t racer) { (void)position, (void)racer; }
bool GameplayRules::IsRespawnPending(int32_t racer) const {
    return racer >= 0 && racer < kRacerCount && m_respawnDelay[racer] > 0.0f;
}
void GameplayRules::UpdateRespawnTimers() {}

} // namespace kyv::ai
