#pragma once
// Makes any entity the world's on-foot player in a test of the world or the
// entity library (which cannot reach the player character): its position is
// the entity's, its centre the entity's bounds centre, dead with the entity's
// dead flag. Tests clear it with ClearStandInOnFootPlayer in TearDown.
#include "world/entity/BaseEntity.h"
#include "world/game/OnFootPlayer.h"

namespace kyv::test {

class StandInOnFootPlayer final : public ai::OnFootPlayer {
public:
    ai::BaseEntity* GetEntity() override { return m_entity; }
    Vec3 GetPosition() const override { return m_entity->GetWorldTransform().GetTranslation(); }
    Vec3 GetCentre() const override { return m_entity->GetCenter(); }
    bool IsDead() const override { return (m_entity->m_flags & ai::kEntityDead) != 0; }
    float GetAccuracy() const override { return 1.0f; }

    ai::BaseEntity* m_entity = nullptr;
};

inline StandInOnFootPlayer& StandInPlayer() {
    static StandInOnFootPlayer player;
    return player;
}

// The entity becomes the installed player; null clears the installation.
inline void SetStandInOnFootPlayer(ai::BaseEntity* entity) {
    StandInPlayer().m_entity = entity;
    ai::SetOnFootPlayer(entity != nullptr ? &StandInPlayer() : nullptr);
}

inline void ClearStandInOnFootPlayer() {
    SetStandInOnFootPlayer(nullptr);
}

} // namespace kyv::test
