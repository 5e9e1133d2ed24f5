#pragma once
// GameplayRules_Pathfinder (Pathfinder): every racer must take every gate of
// the checkpoint list for itself; a taken gate turns red and leaves the
// taker's map only. The game ends when one racer has taken them all; places
// decide the winner. The next gate is chosen as in Gate_Hunt (GateModes.h),
// from the racer's own untaken gates. Main thread only; a network client
// runs none of it.
#include <cstdint>

#include "rules/GateModes.h"

namespace kyv::ai {

class GameplayRules_Pathfinder : public GateChoiceRules {
public:
    GameplayRules_Pathfinder() = default;

    void OnStart() override;
    // The racer's row is cleared: a racer taking over a slot starts afresh.
    void OnAddRacer(int32_t racer) override;
    void OnEnterCheckPoint(BaseEntity* checkpoint, BaseEntity* vehicle) override;
    // The racer's own row (null for a racer outside 0..15).
    const uint8_t* TakenRow(int32_t racer) const override;

    // Gates the racer has taken (0 for a racer outside 0..15).
    int32_t CountTaken(int32_t racer) const;

    uint8_t m_taken[kRacerCount][kMaxCheckpoints] = {};
};

} // namespace kyv::ai
