#pragma once
// GameplayRules_Ravock: an infection game. When the game starts every racer
// is infected; infected racers pass the infection on by colliding with
// healthy ones, and a falling cure bonus heals its taker. Healthy racers earn
// score every second, more the more racers are infected; infecting and
// curing earn fixed amounts. The game ends at the score limit, or when a cure
// leaves nobody infected. Main thread only; a network client runs none of
// the scoring and learns who is infected from the network block.
#include <cstdint>

#include "rules/CombatRulesShared.h"
#include "rules/GameplayRules.h"
#include "world/entity/EntityId.h"

namespace kyv::ai {

// Kernel event telling the HUD of an infection change {racer, 1 or 0}.
inline constexpr int32_t kEventRavockInfection = 50033;

// Bot states.
inline constexpr int32_t kRavockBotChoose = 0;
inline constexpr int32_t kRavockBotChase = 1;
inline constexpr int32_t kRavockBotFlee = 2;
inline constexpr int32_t kRavockBotCure = 3;

class GameplayRules_Ravock : public GameplayRules {
public:
    GameplayRules_Ravock() = default;
    ~GameplayRules_Ravock() override;

    RulesStateHandler GetStateHandler(int32_t id) const override;
    void OnInit() override;
    void OnPrecache() override;
    bool Postload() override;
    void OnStart() override;
    float GetMaxScore() const override { return m_scoreLimit; }
    void OnAddRacer(int32_t racer) override;
    void OnRemoveRacer(int32_t racer) override;
    bool OnTouchBonus(BaseEntity* vehicle, BaseEntity* bonus) override;
    void OnVehiclesCollide(BaseEntity* vehicle, BaseEntity* other) override;
    void OnTab(int32_t racer, int32_t backwards) override;
    bool IsRacerInfected(int32_t racer) const override;
    // The base block, then u16 mask of the infected racers.
    void WriteNetState(kyvNet::BitStreamDelta& stream) override;
    void ReadNetState(kyvNet::BitStreamDelta& stream) override;

    void Infect(int32_t racer);
    void Disinfect(int32_t racer);
    // Active racers that are infected.
    int32_t CountInfected() const;
    // Drops a cure; false when the rules had to stop.
    bool SpawnCure();
    void RefreshGpsTargets();
    // The nearest vehicle (across the world wrap) of another racer whose
    // infection differs from this racer's; null when none.
    Vehicle* FindNearestOpposite(int32_t racer) const;
    void UpdateBots();
    // The live cure, null when none.
    BaseEntity* LiveCure() const { return CombatLiveEntity(m_bonus); }
    // The racer 0..15 whose vehicle the entity is, -1 for none.
    int32_t RacerOfVehicle(const BaseEntity* entity) const;

    // The running handler: stage 0 infects everybody and drops the first
    // cure, stage 1 runs UpdateActive every update.
    int32_t StateRavockActive(int32_t& stage);
    void UpdateActive();

    int32_t m_spawnPointCount = 0;
    EntityId m_spawnPoints[kCombatMaxSpawnPoints];
    EntityId m_bonus;
    float m_spawnHeight = 150.0f;
    int32_t m_lastSpawnPoint = -1;
    uint8_t m_infected[kRacerCount] = {};
    int32_t m_botState[kRacerCount] = {};
    float m_botDecisionTime[kRacerCount] = {};
    float m_healthyScorePerSecond = 0.0f;
    float m_infectionScore = 0.0f;
    float m_cureScore = 0.0f;
    float m_scoreLimit = 500.0f;

private:
    // cure: the live cure, looked up once for the frame's bots; looked up
    // again after a respawn.
    void UpdateBot(int32_t racer, Vehicle& vehicle, BaseEntity*& cure);
    // Pursues the racer's target and sets its next decision 5..10 s on.
    void ChaseTarget(int32_t racer, Vehicle& vehicle, Vehicle* target);
    void StopRules();
};

} // namespace kyv::ai
