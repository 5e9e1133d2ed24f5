#pragma once
// GameplayRules_Pathfinder (Pathfinder): every racer must take every gate of
// the checkpoint list for itself; a taken gate turns red and leaves the
// taker's map only. The game ends when one racer has taken them all; places
// decide the winner. The next gate is chosen as in Gate_Hunt (GateModes.h),
// from the racer's own untaken gates. Main thread only; a network client
// runs none of it.
#include <cstdint>

#include "rules/GameplayRules.h"

namespace kyv::ai {

class GameplayRules_Pathfinder : public GameplayRules {
public:
    GameplayRules_Pathfinder() = default;

    RulesStateHandler GetStateHandler(int32_t id) const override;
    void OnInit() override;
    bool Postload() override;
    void OnStart() override;
    float GetMaxScore() const override { return float(m_checkpointCount); }
    // The racer's row is cleared: a racer taking over a slot starts afresh.
    void OnAddRacer(int32_t racer) override;
    void OnEnterCheckPoint(BaseEntity* checkpoint, BaseEntity* vehicle) override;
    void OnTab(int32_t racer, int32_t backwards) override;

    int32_t ChooseCheckpoint(int32_t racer) const;
    // Gates the racer has taken (0 for a racer outside 0..15).
    int32_t CountTaken(int32_t racer) const;

    int32_t StatePathfinderActive(int32_t& stage);

    uint8_t m_taken[kRacerCount][kMaxCheckpoints] = {};
    float m_checkpointScore = 1.0f;
    float m_leadScore = 0.0f;
    float m_choiceFactor = 1.3f;
};

} // namespace kyv::ai
