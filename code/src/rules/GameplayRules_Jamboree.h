#pragma once
// GameplayRules_Jamboree (Jamboree): everybody chases one current gate at a
// time; whoever passes it first scores a point and the current gate moves on
// along a random order of the checkpoint list, made at the start and cycled
// through. The current gate is green, the next three of the order yellow,
// passed ones red. The first racer to reach the score limit ends the game.
// With sv_jamboreeUseNextCheckpoint a bot that many rivals beat to the
// current gate heads for the next one instead. Main thread only; a network
// client runs none of it.
#include <cstdint>

#include "core/Cvar.h"
#include "rules/GameplayRules.h"

namespace kyv::ai {

// "sv_jamboreeUseNextCheckpoint" (0..1, not saved).
extern Cvar g_svJamboreeUseNextCheckpoint;

class GameplayRules_Jamboree : public GameplayRules {
public:
    GameplayRules_Jamboree() = default;

    RulesStateHandler GetStateHandler(int32_t id) const override;
    void OnInit() override;
    // The base, then at least three gates.
    bool Postload() override;
    // Shuffles the order and shows the first current gate.
    void OnStart() override;
    float GetMaxScore() const override { return m_scoreLimit; }
    void OnAddRacer(int32_t racer) override;
    // The passage of the current gate.
    void OnEnterCheckPoint(BaseEntity* checkpoint, BaseEntity* vehicle) override;
    // The GPS target becomes the current gate, either way.
    void OnTab(int32_t racer, int32_t backwards) override;
    // The bots ease off as the player nears the limit and by how far they
    // lead or trail the player.
    void UpdateBotHandicap() override;

    // The current gate passes on along the order: it turns red, the next one
    // green and the following (up to three) yellow.
    void Advance();
    // The gate at a position of the order (taken modulo the gate count);
    // null when gone or without gates.
    BaseEntity* GateOfOrder(int32_t position) const;
    BaseEntity* CurrentGate() const { return GateOfOrder(m_current); }
    // Plans one racer 8..15, or every racer 8..15 for any other value.
    void PlanBots(int32_t racer);
    void UpdateActive();
    int32_t StateJamboreeActive(int32_t& stage);

    int32_t m_order[kMaxCheckpoints] = {};
    int32_t m_current = 0;
    float m_scoreLimit = 15.0f;
    float m_lastPlanning = 0.0f;
};

} // namespace kyv::ai
