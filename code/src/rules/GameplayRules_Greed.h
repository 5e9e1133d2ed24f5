#pragma once
// GameplayRules_Greed: six falling bonuses (one gold, two silver, three
// bronze) drop from above the level's "BonusSpawnPoint" tag points; racers
// collect them for score and each collected bonus drops again, after a delay,
// at another point. Bots go for the bonus the fewest rivals are clearly
// closer to. The first racer to reach the score limit ends the game.
// Main thread only; a network client runs none of it.
#include <cstdint>

#include "rules/GameplayRules.h"
#include "world/entity/EntityId.h"

namespace kyv::ai {

inline constexpr int32_t kGreedBonusCount = 6;
inline constexpr int32_t kGreedMaxSpawnPoints = 32;
// Slot kinds: 0 gold, 1 silver, 2 bronze.
inline constexpr int32_t kGreedKindOfSlot[kGreedBonusCount] = {0, 1, 1, 2, 2, 2};

class GameplayRules_Greed : public GameplayRules {
public:
    GameplayRules_Greed() = default;
    ~GameplayRules_Greed() override;

    RulesStateHandler GetStateHandler(int32_t id) const override;
    void OnInit() override;
    void OnPrecache() override;
    bool Postload() override;
    void OnStart() override;
    float GetMaxScore() const override { return m_scoreLimit; }
    void OnAddRacer(int32_t racer) override;
    bool OnTouchBonus(BaseEntity* vehicle, BaseEntity* bonus) override;
    void OnTab(int32_t racer, int32_t backwards) override;

    // Drops every bonus that is gone and whose respawn delay has run out;
    // announce sends the drop events. False when the rules had to stop.
    bool SpawnBonuses(bool announce);
    // The live bonus nearest to the vehicle across the world wrap, null when
    // none lives.
    BaseEntity* FindNearestBonus(Vehicle& vehicle) const;
    void RefreshGpsTargets();
    // Chooses the bonus of one bot (8..15), or of every bot for any other
    // value.
    void PlanBots(int32_t racer);
    // The slot (0..5) of a bonus that still lives, -1 otherwise.
    int32_t SlotOfBonus(const BaseEntity* bonus) const;
    // The live bonus of a slot, null when it is gone.
    BaseEntity* BonusOfSlot(int32_t slot) const;
    // The racer 0..7 that earns the gold digger award: the only one of the
    // sixteen with gold; -1 when none or several have gold.
    int32_t GoldDiggerRacer() const;

    // The running handler: stage 0 drops the first bonuses and gives
    // everybody a goal, stage 1 runs UpdateActive every update.
    int32_t StateGreedActive(int32_t& stage);
    void UpdateActive();

    int32_t m_spawnPointCount = 0;
    EntityId m_spawnPoints[kGreedMaxSpawnPoints];
    EntityId m_bonuses[kGreedBonusCount];
    int32_t m_lastSpawnPoint[kGreedBonusCount] = {-1, -1, -1, -1, -1, -1};
    float m_respawnTimer[kGreedBonusCount] = {};
    float m_scoreLimit = 50.0f;
    float m_goldScore = 10.0f;
    float m_silverScore = 6.0f;
    float m_bronzeScore = 4.0f;
    float m_spawnHeight = 150.0f;
    float m_lastFullPlanning = 0.0f;
    float m_bonusRespawnDelay = 5.0f;
    int32_t m_goldCount[kRacerCount] = {};

private:
    // Logs nothing; clears the state and its thread.
    void StopRules();
    const char* DefNameOfKind(int32_t kind) const;
};

} // namespace kyv::ai
