#pragma once
// GameplayRules_GateHunt (Gate_Hunt): every gate of the checkpoint list can
// be taken once, by whoever drives through it first; it then turns red and
// leaves everybody's map. The game ends when every gate is taken; places
// decide the winner. A racer's next gate is a random one among the untaken
// gates not much farther than the nearest (the choice Pathfinder shares,
// GateModes.h). Main thread only; a network client runs none of it.
#include <cstdint>

#include "rules/GateModes.h"

namespace kyv::ai {

class GameplayRules_GateHunt : public GateChoiceRules {
public:
    GameplayRules_GateHunt() = default;

    void OnStart() override;
    void OnAddRacer(int32_t racer) override;
    // The take.
    void OnEnterCheckPoint(BaseEntity* checkpoint, BaseEntity* vehicle) override;
    // Everybody shares the one row.
    const uint8_t* TakenRow(int32_t racer) const override;

    // Untaken gates left.
    int32_t CountUntaken() const;

    uint8_t m_taken[kMaxCheckpoints] = {};
};

} // namespace kyv::ai
