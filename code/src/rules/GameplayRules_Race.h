#pragma once
// GameplayRules_Race: the lap races (Offroad_Race, Reversi, Time_Attack and
// Knockout_Race). Each racer's progress is the number of checkpoint gates it
// passed in order since the start; progress turns into the next gate, laps,
// lap times, places and the finish. The gates are coloured per racer (next
// green, after-next yellow, the rest red). Time_Attack scores seconds by
// rank, Knockout_Race eliminates the last racer at every knockout interval,
// Offroad_Race gives the others a finish timer once a player finished. The
// bots drive from gate to gate (through the gates' middle checkpoints) and
// are respawned onto the level's respawn paths when stuck or off the track.
//
// Players are slots 0..7, bots 8..15. RaceRules.cpp holds the class, the
// checkpoint order, the set-up, passing and places; RaceUpdate.cpp the
// running race (the Active state), the bots and the respawn points. Main
// thread only.
#include <cstdint>

#include "core/Cvar.h"
#include "rules/GameplayRules.h"

namespace kyv::ai {

class CheckpointGate;

// At most 12 laps (Time_Attack and Knockout_Race) of at most 30 gates; the
// finishing pass of the last lap takes one entry more.
inline constexpr int32_t kRaceMaxLaps = 12;
inline constexpr int32_t kRacePassTimes = kRaceMaxLaps * kMaxCheckpoints + 1;
inline constexpr int32_t kRaceListSize = 4;
// The middle index a bot gets at the start and after a respawn: beyond every
// middle list, so its next goal is the gate itself.
inline constexpr int32_t kBotSkipMiddles = 4;

extern Cvar g_dbgUseMiddleCheckpoints;
extern Cvar g_dbgUseNextGoal;

// Up to four entity ids of one gate: its middle checkpoints or its respawn
// paths.
struct RaceEntityList {
    int32_t count = 0;
    int32_t ids[kRaceListSize] = {-1, -1, -1, -1};
    // False (nothing added) when full.
    bool Add(int32_t id);
    void Clear();
};

class GameplayRules_Race : public GameplayRules {
public:
    GameplayRules_Race();
    ~GameplayRules_Race() override;

    // ---- what the base does differently in a race ----
    RulesStateHandler GetStateHandler(int32_t id) const override;
    void OnInit() override;
    bool Postload() override;
    void OnStart() override;
    float GetMaxScore() const override;
    // The base block, then the finish timer (f32) and the 16 racing flags.
    // The reader takes its part whole or drops it whole (a finish timer that
    // is no number).
    void WriteNetState(kyvNet::BitStreamDelta& stream) override;
    void ReadNetState(kyvNet::BitStreamDelta& stream) override;
    void UpdateLocal() override;
    void OnAddRacer(int32_t racer) override;
    void OnRemoveRacer(int32_t racer) override;
    void OnEnterCheckPoint(BaseEntity* checkpoint, BaseEntity* vehicle) override;
    bool RespawnRacer(int32_t racer) override;
    void PlayerWantRespawn(int32_t racer) override;
    bool IsRacerInfected(int32_t racer) const override;
    bool IsRacerFinished(int32_t racer) const override;
    void UpdatePlaces() override;
    void UpdateBotHandicap() override;
    void GetRespawnPoint(int32_t racer, Vehicle& vehicle, Vec3& position, Vec3& direction) override;
    bool IsRacerActive(int32_t racer) const override;
    // The base's part, then the race's: lap count, knockout interval and
    // countdown, finish timer, racing flags, final places, progress, passing
    // times, the bots' middle indices and off-path times, lap leads, the won
    // flag and the critical effects (RulesSave.cpp). The restore sets the
    // course up again from the restored gates.
    bool SaveState(BinaryBuffer& image) const override;
    bool RestoreState(BinaryBuffer& image) override;

    // ---- checkpoint order (n = m_checkpointCount) ----
    // The gate index 0..n-1 of progress p (p = -1: the gate before the
    // first pass).
    int32_t CheckpointIndexOf(int32_t progress) const;
    // Laps completed at progress p.
    int32_t LapOf(int32_t progress) const;
    // The gate entity at an index of the list, null for none.
    BaseEntity* CheckpointAt(int32_t index) const;
    // The entity a bot drives to next (a middle checkpoint or the gate).
    BaseEntity* GetNextTarget(int32_t racer) const;
    // Seconds of the running lap; 0 in Reversi and for a racer not racing.
    float GetLapTime(int32_t racer) const;
    void StartFinishTimer();

    // ---- the running race (RaceUpdate.cpp) ----
    // Stage 0 starts the race (first goals, start time, knockout timer, lap
    // counter), stage 1 runs UpdateActive every update.
    int32_t StateRaceActive(int32_t& stage);
    void UpdateActive();
    void DriveBotToNextGoal(int32_t bot);
    // The point of the respawn paths of the gate the racer passed last
    // nearest to position, and the path's horizontal direction there. False
    // when that gate has no live path.
    bool FindNearestRespawnPathPoint(int32_t racer, Vec3& position, Vec3& direction) const;
    // The racing slot with the greatest place (the lowest slot of equals),
    // -1 when none races.
    int32_t LastRacingSlot() const;

    // ---- the fields ----
    bool m_racing[kRacerCount] = {};
    int32_t m_finalPlace[kRacerCount] = {};
    int32_t m_progress[kRacerCount] = {};
    float m_passTimes[kRacerCount][kRacePassTimes] = {};
    RaceEntityList m_middleCheckpoints[kMaxCheckpoints];
    RaceEntityList m_respawnPaths[kMaxCheckpoints];
    float m_segmentLength[kMaxCheckpoints] = {};
    int32_t m_botMiddleIndex[kMaxBots] = {};
    float m_botOffPathTime[kMaxBots] = {};
    float m_scoreCheckpoint = 10.0f;
    int32_t m_lapCount = 3;
    bool m_closedCheckpoint = true;
    float m_maxScoreTimeAttack = 75.0f;
    float m_scorePerSecond[kMaxBots] = {1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f};
    float m_knockoutTime = 10.0f;
    float m_knockoutTimerDec = 0.0f;
    float m_knockoutCountdown = 0.0f;
    bool m_criticalEffect[2] = {};
    float m_criticalEffectTime = 7.0f;
    float m_finishTimer = -1.0f;
    bool m_lapLead[kHumanRacerCount] = {};
    int32_t m_criticalSound = -1;
    float m_criticalSoundTime = 10.0f;
    // Set when a Time_Attack racer reached the maximum score.
    bool m_wonByScore = false;

private:
    // The course from the checkpoint list: each gate's segment length, the
    // bots' middle checkpoints and the respawn paths. False (one ERROR line)
    // with fewer than two gates.
    bool PrepareCourse();
    // The racer passed the gate it had to pass.
    void PassCheckpoint(int32_t racer);
    void FinishRacer(int32_t racer);
    // Start colours of every gate for one racer (racer 16: everybody).
    void ColourGatesAtStart(int32_t racer);
    // Who is active (kind 4 with a vehicle) and each one's squared distance
    // (across the wrap) to its next gate, measured once per ranking.
    struct TrackSnapshot {
        bool active[kRacerCount];
        float distanceSq[kRacerCount];
    };
    void MeasureTrack(TrackSnapshot& track) const;
    // Whether B is ahead of A on the track: more progress, or equal progress
    // (so the same next gate) and nearer it.
    bool IsAheadOnTrack(const TrackSnapshot& track, int32_t a, int32_t b) const;
    void EliminateLast();
    void EndKnockout();
    void UpdateCriticalSound(int32_t lastRacer);
};

} // namespace kyv::ai
