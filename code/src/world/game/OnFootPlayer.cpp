// The installed on-foot player.
#include "world/game/OnFootPlayer.h"

namespace kyv::ai {

namespace {
// One pointer, not owned here, records who the on-foot player is; the queries below test it for
// null first, so they also answer when nobody is installed.
OnFootPlayer* g_onFootPlayer = nullptr;
}

OnFootPlayer* GetOnFootPlayer() {
    return g_onFootPlayer;
}

void SetOnFootPlayer(OnFootPlayer* player) {
    g_onFootPlayer = player;
}

// The comparison lets a player leave late: if another was installed meanwhile, that one stays.
void ClearOnFootPlayer(const OnFootPlayer* player) {
    if (g_onFootPlayer == player) g_onFootPlayer = nullptr;
}

BaseEntity* GetOnFootPlayerEntity() {
    return g_onFootPlayer != nullptr ? g_onFootPlayer->GetEntity() : nullptr;
}

bool IsOnFootPlayer(const BaseEntity* entity) {
    return entity != nullptr && g_onFootPlayer != nullptr && g_onFootPlayer->GetEntity() == entity;
}

OnFootPlayer* GetLivingOnFootPlayer() {
    return g_onFootPlayer != nullptr && !g_onFootPlayer->IsDead() ? g_onFootPlayer : nullptr;
}

float GetOnFootPlayerAccuracy() {
    return g_onFootPlayer != nullptr ? g_onFootPlayer->GetAccuracy() : 1.0f;
}

} // namespace kyv::ai
