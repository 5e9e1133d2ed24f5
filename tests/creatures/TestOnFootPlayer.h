#pragma once
// Makes any entity the world's on-foot player in a test, with an accuracy
// function of the test's own; null clears it. Tests clear it in TearDown.
#include "world/entity/BaseEntity.h"
#include "world/game/OnFootPlayer.h"

namespace kyv::test {

using TestPlayerAccuracyFn = float (*)(const ai::BaseEntity& player);

class TestOnFootPlayer final : public ai::OnFootPlayer {
public:
    ai::BaseEntity* GetEntity() override { return m_entity; }
    Vec3 GetPosition() const override { return m_entity->GetWorldTransform().GetTranslation(); }
    Vec3 GetCentre() const override { return m_entity->GetCenter(); }
    bool IsDead() const override { return (m_entity->m_flags & ai::kEntityDead) != 0; }
    float GetAccuracy() const override { return m_accuracy != nullptr ? m_accuracy(*m_entity) : 1.0f; }

    ai::BaseEntity* m_entity = nullptr;
    TestPlayerAccuracyFn m_accuracy = nullptr;
};

inline void SetTestOnFootPlayer(ai::BaseEntity* entity, TestPlayerAccuracyFn accuracy) {
    static TestOnFootPlayer player;
    player.m_entity = entity;
    player.m_accuracy = accuracy;
    ai::SetOnFootPlayer(entity != nullptr ? &player : nullptr);
}

} // namespace kyv::test
