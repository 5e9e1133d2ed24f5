#pragma once
// GameplayRules_ReturnFlag (mode 10): whoever takes the flag earns score, and
// earns more by bringing it to the depot (the CheckPoint "Depot1"), after
// which the flag goes back to a random "BonusSpawnPoint" tag point. See
// GameplayRules_FlagModes.h.
#include <cstdint>

#include "rules/GameplayRules_FlagModes.h"

namespace kyv::ai {

inline constexpr const char* kReturnFlagDepotName = "Depot1";

class GameplayRules_ReturnFlag : public GameplayRules_FlagModes {
public:
    GameplayRules_ReturnFlag();
    ~GameplayRules_ReturnFlag() override;

    void OnInit() override;
    bool Postload() override;
    void OnStart() override;
    // Base (respawn triggers), then the delivery at the depot.
    void OnEnterCheckPoint(BaseEntity* checkpoint, BaseEntity* vehicle) override;
    void UpdateFlagMode() override;

    // The depot while it exists, else null.
    BaseEntity* GetDepot() const;

    EntityId m_depot;
    float m_deliveryScore = 1.0f;

protected:
    BaseEntity* GetGoalEntity() const override { return GetDepot(); }
    void GetFallbackDropPoint(Vec3& p) const override;
    void DriveHolderBot(int32_t racer, Vehicle& vehicle) override;
};

} // namespace kyv::ai
