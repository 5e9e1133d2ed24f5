#pragma once
// GameplayRules_GateHunt (Gate_Hunt): every gate of the checkpoint list can
// be taken once, by whoever drives through it first; it then turns red and
// leaves everybody's map. The game ends when every gate is taken; places
// decide the winner. A racer's next gate is a random one among the untaken
// gates not much farther than the nearest (the choice Pathfinder shares,
// GateModes.h). Main thread only; a network client runs none of it.
#include <cstdint>

#include "rules/GameplayRules.h"

namespace kyv::ai {

class GameplayRules_GateHunt : public GameplayRules {
public:
    GameplayRules_GateHunt() = default;

    RulesStateHandler GetStateHandler(int32_t id) const override;
    void OnInit() override;
    // The base, then at least two gates.
    bool Postload() override;
    void OnStart() override;
    float GetMaxScore() const override { return float(m_checkpointCount); }
    void OnAddRacer(int32_t racer) override;
    // The take.
    void OnEnterCheckPoint(BaseEntity* checkpoint, BaseEntity* vehicle) override;
    // The player's GPS target steps to the next (previous) untaken gate.
    void OnTab(int32_t racer, int32_t backwards) override;

    // The list index the racer should go for next (0 without a vehicle or
    // with every gate taken).
    int32_t ChooseCheckpoint(int32_t racer) const;
    // Untaken gates left.
    int32_t CountUntaken() const;

    // The running handler: stage 0 gives everybody a gate, stage 1 keeps the
    // bots going.
    int32_t StateGateHuntActive(int32_t& stage);

    uint8_t m_taken[kMaxCheckpoints] = {};
    float m_checkpointScore = 1.0f;
    float m_leadScore = 0.0f;
    float m_choiceFactor = 1.3f;
};

} // namespace kyv::ai
