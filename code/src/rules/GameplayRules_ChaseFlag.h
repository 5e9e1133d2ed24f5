#pragma once
// GameplayRules_ChaseFlag (mode 11): a WhiteRabbit flies along the level's
// path "ChaseFlagPath"; every racer whose vehicle stays within the rabbit's
// radius earns the same score for each second there, wherever inside. The
// first racer to reach the score limit ends the game. The rabbit is held by
// id: one removed meanwhile scores nobody. Main thread only; a network
// client runs none of it.
#include <cstdint>

#include "rules/GameplayRules.h"
#include "world/entity/EntityId.h"

namespace kyv::ai {

class WhiteRabbit;

inline constexpr const char* kChaseFlagPathName = "ChaseFlagPath";
inline constexpr const char* kLevelRabbitName = "WhiteRabbit1";
inline constexpr const char* kDefaultRabbitDefName = "Gameplay_WhiteRabbit";

class GameplayRules_ChaseFlag : public GameplayRules {
public:
    GameplayRules_ChaseFlag() = default;
    ~GameplayRules_ChaseFlag() override;

    RulesStateHandler GetStateHandler(int32_t id) const override;
    void OnInit() override;
    void OnPrecache() override;
    bool Postload() override;
    void OnStart() override;
    float GetMaxScore() const override { return m_scoreLimit; }
    void OnAddRacer(int32_t racer) override;
    // The arrow goes back to the rabbit, whatever the direction.
    void OnTab(int32_t racer, int32_t backwards) override;

    // The rabbit while it exists and is not removed, else null.
    WhiteRabbit* GetRabbit() const;
    // The running handler: stage 0 gives everybody the rabbit as goal,
    // stage 1 runs UpdateChase every update.
    int32_t StateChaseActive(int32_t& stage);
    void UpdateChase();

    EntityId m_rabbit;
    float m_scoreLimit = 100.0f;
    float m_radius = 30.0f;
    float m_scorePerSecond = 2.0f;

private:
    const char* RabbitDefName() const;
};

} // namespace kyv::ai
