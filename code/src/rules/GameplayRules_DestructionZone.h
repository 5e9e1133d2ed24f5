#pragma once
// GameplayRules_DestructionZone: racers score by damaging each other's
// vehicles. One falling bonus at a time drops over a random
// "BonusSpawnPoint" tag point; its taker scores and deals more damage for a
// while. A wrecked vehicle is respawned at once and held for
// sv_respawnTimeDestruction. Bots attack a random rival, back off, or go for
// the bonus. The first racer to reach the score limit ends the game.
// Main thread only; a network client runs none of the scoring.
//
// The damage multiplier of a racer is kept here (the vehicle has no field
// of its own for it).
#include <cstdint>

#include "core/Cvar.h"
#include "rules/CombatRulesShared.h"
#include "rules/GameplayRules.h"
#include "world/entity/EntityId.h"

namespace kyv::ai {

extern Cvar g_svRespawnTimeDestruction;

// Bot states.
inline constexpr int32_t kDestructionBotChoose = 0;
inline constexpr int32_t kDestructionBotAttack = 1;
inline constexpr int32_t kDestructionBotBackOff = 2;
inline constexpr int32_t kDestructionBotBonus = 3;

class GameplayRules_DestructionZone : public GameplayRules {
public:
    GameplayRules_DestructionZone() = default;
    ~GameplayRules_DestructionZone() override;

    RulesStateHandler GetStateHandler(int32_t id) const override;
    void OnInit() override;
    void OnPrecache() override;
    bool Postload() override;
    void OnStart() override;
    float GetMaxScore() const override { return m_scoreLimit; }
    void OnAddRacer(int32_t racer) override;
    bool OnTouchBonus(BaseEntity* vehicle, BaseEntity* bonus) override;
    void OnVehicleDamage(BaseEntity* vehicle, const DamageInfo& damage) override;
    void OnKillVehicle(BaseEntity* vehicle, const DamageInfo& damage) override;
    // True while the racer's damage multiplier (other than 1) runs.
    bool IsRacerInfected(int32_t racer) const override;
    float GetRacerTimerValue(int32_t racer) const override;
    // The base block, then u16 mask of the racers whose multiplier runs and
    // f32 seconds it has left (refused when negative or no number).
    void WriteNetState(kyvNet::BitStreamDelta& stream) override;
    void ReadNetState(kyvNet::BitStreamDelta& stream) override;

    // The live falling bonus, null when none.
    BaseEntity* LiveBonus() const { return CombatLiveEntity(m_bonus); }
    // The running handler: stage 0 starts the clock, stage 1 runs
    // UpdateActive every update.
    int32_t StateDestructionActive(int32_t& stage);
    void UpdateActive();
    void DropBonus();
    void UpdateHudTimers();
    void UpdateBot(int32_t racer, Vehicle& vehicle);
    // Scores a hit for the racer whose vehicle dealt it.
    void ScoreDamage(BaseEntity* vehicle, const DamageInfo& damage);
    // Adds to the racer's score; true when it reached the limit.
    bool AddScore(int32_t racer, float amount);

    int32_t m_spawnPointCount = 0;
    EntityId m_spawnPoints[kCombatMaxSpawnPoints];
    EntityId m_bonus;
    float m_nextBonusTime = 0.0f;
    float m_spawnHeight = 150.0f;
    float m_pickUpScore = 10.0f;
    float m_damageScoreFactor = 1.0f;
    float m_damageScaleEnd = 0.0f;
    float m_scoreLimit = 150.0f;
    int32_t m_lastSpawnPoint = -1;
    int32_t m_botState[kRacerCount] = {};
    float m_botDecisionTime[kRacerCount] = {};
    // Per racer: the damage multiplier and the game time it ends.
    float m_damageScale[kRacerCount] = {1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f,
                                        1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f};
    float m_damageScaleUntil[kRacerCount] = {};
};

} // namespace kyv::ai
