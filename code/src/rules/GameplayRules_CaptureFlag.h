#pragma once
// GameplayRules_CaptureFlag (mode 9): whoever holds the flag earns score for
// every second of holding (not while the flag blinks) and a bonus each time
// they drive it through the current checkpoint, which is chosen at random
// from the level's checkpoint list and moves on after every bonus; the next
// one is shown yellow ahead of time. See GameplayRules_FlagModes.h.
#include <cstdint>

#include "rules/GameplayRules_FlagModes.h"

namespace kyv::ai {

class GameplayRules_CaptureFlag : public GameplayRules_FlagModes {
public:
    GameplayRules_CaptureFlag();
    ~GameplayRules_CaptureFlag() override;

    void OnInit() override;
    bool Postload() override;
    void OnStart() override;
    // Base (respawn triggers), then the bonus of the current checkpoint.
    void OnEnterCheckPoint(BaseEntity* checkpoint, BaseEntity* vehicle) override;
    void UpdateFlagMode() override;

    // The current one turns red; the next becomes current (green) and a
    // random other one next (yellow).
    void ChooseNextCheckpoints();
    // The vehicle of another racer nearest to the racer's across the world
    // wrap; null when none.
    Vehicle* FindNearestRacer(int32_t racer) const;
    // The gate of a list index; null for -1, an index outside the list or a
    // gate gone.
    BaseEntity* CheckpointAt(int32_t index) const;

    int32_t m_currentCheckpoint = -1;
    int32_t m_nextCheckpoint = -1;
    float m_keepScore = 1.0f;
    float m_checkpointScore = 20.0f;

protected:
    BaseEntity* GetGoalEntity() const override { return CheckpointAt(m_currentCheckpoint); }
    void GetFallbackDropPoint(Vec3& p) const override;
    void OnFlagSeized() override;
    void DriveHolderBot(int32_t racer, Vehicle& vehicle) override;
};

} // namespace kyv::ai
