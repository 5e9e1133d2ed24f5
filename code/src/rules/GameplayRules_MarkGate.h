#pragma once
// GameplayRules_MarkGate (Mark_Gate): racers mark the gates of the checkpoint
// list by driving through them. A marked gate shows its owner's racer colour
// and pays its owner score every second until another racer marks it;
// marking a free gate pays more than taking one over. The first racer to
// reach the score limit ends the game (a limit of 0 or below never ends it).
// A racer who leaves frees its gates. Main thread only; a network client
// runs none of it.
#include <cstdint>

#include "rules/GameplayRules.h"

namespace kyv::ai {

class GameplayRules_MarkGate : public GameplayRules {
public:
    GameplayRules_MarkGate();

    RulesStateHandler GetStateHandler(int32_t id) const override;
    void OnInit() override;
    bool Postload() override;
    void OnStart() override;
    float GetMaxScore() const override { return m_scoreLimit; }
    void OnAddRacer(int32_t racer) override;
    // Frees the racer's gates.
    void OnRemoveRacer(int32_t racer) override;
    // Marking.
    void OnEnterCheckPoint(BaseEntity* checkpoint, BaseEntity* vehicle) override;
    // The GPS target steps to the next (previous) gate the racer does not
    // own.
    void OnTab(int32_t racer, int32_t backwards) override;

    // A random gate the racer does not own among those within 1.5 x the
    // nearest distance; 0 without a vehicle or when it owns them all.
    int32_t ChooseCheckpoint(int32_t racer) const;
    // Gates the racer owns.
    int32_t CountOwned(int32_t racer) const;
    // One running update after the first: the bots, the income, places and
    // the score limit.
    void UpdateActive();
    int32_t StateMarkGateActive(int32_t& stage);

    int32_t m_owner[kMaxCheckpoints];
    float m_scorePerSecond = 1.0f;
    float m_takeOverScore = 2.0f;
    float m_freeScore = 10.0f;
    float m_scoreLimit = 500.0f;
};

} // namespace kyv::ai
