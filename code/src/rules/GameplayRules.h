#pragma once
// GameplayRules: the base of every game mode. One rules object exists while a
// level is loaded; the factory (RulesFactory.h) makes it at the level load
// and hands it to the world, which owns it as its current rules
// (world/entity/RulesStatus.h) until the next level's rules replace it. The base
// holds what every mode shares: the level's and the mode's settings tables,
// the racers' counters and timers, the checkpoint list, the GPS targets and
// the HUD timers. A mode overrides the operations it needs.
//
// A racer is a player slot of the game logic (0..7 players, 8..15 bots),
// active while the slot's kind is 4; the rules reach its vehicle through the
// slot's entity id. A racer without a vehicle is skipped by every per-racer
// step. Main thread only.
//
// The code is spread over: GameplayRules.cpp (life, frame, racers),
// RulesFactory.cpp (the mode table and the factory), RulesNetState.cpp (the
// network block, GPS targets and rules message 9), GameplayEvents.cpp (events
// and notifications), RacerRoster.cpp and RacerSpawning.cpp (the racers'
// records and vehicles), RulesStatistics.cpp (statistic events, contacts,
// crashes and the local player's driving statistics).
#include <cstdint>

#include "core/FixedString.h"
#include "core/Timer.h"
#include "script/ScriptDict.h"
#include "world/entity/RulesStatus.h"
#include "world/entity/StateThreadBase.h"
#include "world/vehicles/PlayerDriving.h" // FindPlayerSlotByEntity

namespace kyv::ai {

class BaseEntity;
class GameLogic;
class Vehicle;
struct PlayerSlot;

// Racers and the parts of the game the rules address.
inline constexpr int32_t kRacerCount = 16;
inline constexpr int32_t kHumanRacerCount = 8;
inline constexpr int32_t kMaxBots = 8;
inline constexpr int32_t kMaxCheckpoints = 30;
// Gameplay events address everybody as racer 16.
inline constexpr int32_t kAllRacers = 16;

// Rules states (the state thread's ids).
inline constexpr int32_t kRulesStateNone = 0;
inline constexpr int32_t kRulesStateActive = 13;
inline constexpr int32_t kRulesStateReadyCheck = 89;
inline constexpr int32_t kRulesStateCountDown = 90;
inline constexpr int32_t kRulesStateFinish = 91;
inline constexpr int32_t kRulesStateAutotestWait = 92;
// The game time now.
inline float GameTimeNow() {
    return GetGameTimer().GetGameTime();
}

// Whether an id is one of the five above (or 0, before any).
bool IsKnownRulesState(uint32_t id);

// Gameplay types (modes).
enum GameplayType : int32_t {
    kGameplayNone = 0,
    kGameplayOffroadRace = 1,
    kGameplayReversi = 2,
    kGameplayDestructionZone = 3,
    kGameplayRavock = 4,
    kGameplayPathfinder = 5,
    kGameplayGateHunt = 6,
    kGameplayMarkGate = 7,
    kGameplayJamboree = 8,
    kGameplayCaptureFlag = 9,
    kGameplayReturnFlag = 10,
    kGameplayChaseFlag = 11,
    kGameplayGreed = 12,
    kGameplayTimeAttack = 13,
    kGameplayKnockoutRace = 14,
    kGameplayMissionScript = 15,
};
// Modes 1, 2, 13 and 14: the race modes (HUD timers, timers in the net block).
bool IsRaceGameplay(int32_t type);

// HUD timer modes of a racer.
inline constexpr int32_t kTimerOff = 0;
inline constexpr int32_t kTimerUp = 1;
inline constexpr int32_t kTimerDown = 2;

class GameplayRules;
// A rules state's handler: a member of the rules taking the state's stage;
// it answers the state thread's result codes (StateContinueAt(n) goes on at
// stage n at the next update).
using RulesStateHandler = int32_t (GameplayRules::*)(int32_t& stage);

class GameplayRules : public RulesStatus {
public:
    GameplayRules();
    ~GameplayRules() override;
    GameplayRules(const GameplayRules&) = delete;
    GameplayRules& operator=(const GameplayRules&) = delete;

    // ---- RulesStatus: what the world asks ----
    int32_t GetStatusWord() const override { return m_statusWord; }
    int32_t GetGameMode() const override { return m_gameplayType; }
    void OnPrecache() override;
    bool Postload() override;
    void OnStart() override;
    void StartSequence() override;
    void OnUpdate() override;
    void UpdateLocal() override;
    // The gameplay overlay (cl_drawGameplayInfo).
    void DrawDebug() override;
    // The local player's driving statistics, every frame before the rules'
    // update.
    void UpdatePlayerStats() override;
    // The end of a level load: the per-level statistics restart on a fresh
    // load (neither a reload nor a save).
    void OnLevelLoaded(bool reload, bool fromSave) override;
    bool HasRaceStarted() const override;
    // The base's state (RulesSave.cpp): the clocks, the state thread's state
    // and stage, the racers' counters and timers, the GPS targets and the
    // checkpoint list. Modes with state of their own (3..12) cannot go on
    // from a save: their RestoreState refuses with one ERROR line.
    bool SaveState(BinaryBuffer& image) const override;
    bool RestoreState(BinaryBuffer& image) override;
    void OnAddRacer(int32_t racer) override;
    void OnRemoveRacer(int32_t racer) override;
    // The respawn triggers (a checkpoint whose name starts "Aut").
    void OnEnterCheckPoint(BaseEntity* checkpoint, BaseEntity* vehicle) override;
    // Contact counts and the split-screen frontal crash; crash counts.
    void OnVehiclesCollide(BaseEntity* vehicle, BaseEntity* other) override;
    void OnVehicleFullyBroken(BaseEntity* vehicle) override;
    float GetVehicleDamageCoef() const override { return m_vehicleDamageCoef; }
    // Shows the racer's broken wheel (event 31) here, without a message.
    void OnBrokenWheel(BaseEntity* vehicle) override;
    bool RespawnRacer(int32_t racer) override;
    void PlayerWantRespawn(int32_t racer) override;
    float GetMaxScore() const override { return 0.0f; }
    int32_t GetGpsTargetId(int32_t racer) const override;
    void SetGpsTargetId(int32_t entityId, int32_t racer) override;
    void ClearGameplayStartWindowShown() override { m_startScreenShown = false; }
    void WriteNetState(kyvNet::BitStreamDelta& stream) override;
    void ReadNetState(kyvNet::BitStreamDelta& stream) override;
    // Messages 9, 10 and 11 with the rules messages' readers; the racer
    // roster's names, colours and vehicle class; the late joiner's start.
    bool OnRulesMessage(uint8_t id, kyvNet::BitStream& stream) override;
    FixedString<32> MakeUniquePlayerName(const char* name, int32_t slot) const override;
    uint32_t PickFreePlayerColor(int32_t slot) const override;
    bool IsVehicleAllowed(const char* defName) const override;
    const char* GetDefaultVehicle() const override;
    bool FindPlayerStartPlace(Matrix4& out) const override;

    // ---- the modes' own operations ----
    // The handler of a rules state; null for an id without one. The base
    // answers its own five.
    virtual RulesStateHandler GetStateHandler(int32_t id) const;
    // Reads the mode's settings; the factory calls it once the fields are set.
    virtual void OnInit();
    // Logs the results at the finish: the game line and one line per active
    // racer in place order.
    virtual void LogGameplayStatistic();
    virtual void UpdatePlaces();
    virtual void UpdateBotHandicap();
    // Where a respawned racer's vehicle goes: position in and out, the
    // direction it faces out.
    virtual void GetRespawnPoint(int32_t racer, Vehicle& vehicle, Vec3& position, Vec3& direction);
    virtual bool IsRacerActive(int32_t racer) const;

    // ---- saved games (RulesSave.cpp) ----
    // The base's part of SaveState.
    bool SaveBaseState(BinaryBuffer& image) const;
    // Reads the base's part, checks it and only then applies it; false (one
    // ERROR line, nothing changed) when it is not whole or not sound.
    bool RestoreBaseState(BinaryBuffer& image);

    // ---- states (RulesStates.cpp) ----
    // Sets m_stateId, clears the thread and queues the state; false (with
    // the thread's message) for an id without a handler.
    bool EnterState(int32_t id);
    // The gameplay test run's part of the frame: at the time limit the next
    // queued level plays (true: the frame stops here); with no state queued
    // AutotestWait is entered.
    bool UpdateTestRun();
    // The base handlers of the five states.
    int32_t StateReadyCheck(int32_t& stage);
    int32_t StateCountDown(int32_t& stage);
    int32_t StateActive(int32_t& stage);
    int32_t StateFinish(int32_t& stage);
    int32_t StateAutotestWait(int32_t& stage);
    // Holds the vehicle until it is released: no player control, no computer
    // driver, held, pedals and boost off. Release clears the held mark only.
    static void HoldVehicle(Vehicle& vehicle);
    static void ReleaseVehicle(Vehicle& vehicle);
    // The boost lock is over: every racer's vehicle may boost, on a full tank.
    void UnlockBoost();

    // ---- places, handicap, checkpoints (RulesPlaces.cpp) ----
    // Fills the checkpoint list from the level's gates; false fails the load.
    bool CollectCheckpoints();
    // The slot of active racer number n (0 = the first active slot).
    int32_t NthActiveRacer(int32_t n) const;
    // The 16 slots by place: occupied slots in increasing place, then the
    // empty ones.
    void SlotsByPlace(int32_t (&order)[kRacerCount]) const;

    // ---- respawn (RulesRespawn.cpp) ----
    // Repairs the racer's vehicle and drops it at position (zero: where it
    // is), facing its goal.
    void RespawnAt(const Vec3& position, int32_t racer);
    bool IsRespawnPending(int32_t racer) const;
    // The per-frame stuck test and repair pause of every racer.
    void UpdateRespawnTimers();

    // ---- helpers of the base ----
    // The first queued state of the thread is Active (on a network client,
    // which runs no states: the server's state id is Active).
    bool IsActiveState() const;
    // The id of the thread's first queued state, 0 when it holds none.
    int32_t CurrentStateId() const;
    // racer above 15: all 16 racers.
    void SetRacerTimer(int32_t racer, int32_t mode, float value);
    // Index in the checkpoint list, -1 for -1 or not found.
    int32_t CheckpointIndex(int32_t entityId) const;
    // The racer the HUD shows: the view override slot while it is active,
    // else the local player slot (0 when negative).
    int32_t GetHudRacer() const;
    // Slot 0 becomes the racing local player: kind 4, not ready, placed
    // after the racers there are, no score, no bot; then OnAddRacer(0).
    void SeatLocalPlayer();
    // The racer's vehicle, null for none (or a racer outside 0..15).
    Vehicle* GetRacerVehicle(int32_t racer) const;

    // ---- GPS targets (RulesNetState.cpp) ----
    // Racers 0..7; null when -1 or no longer existing.
    BaseEntity* GetGpsTarget(int32_t racer) const;
    void SetGpsTarget(BaseEntity* target, int32_t racer);
    void SetLocalGpsTarget(BaseEntity* target);
    // A client's answer to rules message 9: the entity of that network id
    // (none for -1 or an unknown id) becomes the local target.
    void OnGpsTargetMessage(int32_t netId);

    // ---- racers' vehicles (RacerSpawning.cpp) ----
    // Places the local players and the bots at the sorted start points.
    void SpawnRacerVehicles();

    // ---- the fields, in the order of the rules object ----
    FixedString<59> m_levelName;
    FixedString<59> m_careerLevel; // empty outside the career
    ScriptDict m_gameplayDef;
    ScriptDict m_levelDef;
    int32_t m_gameplayType = 0;
    int32_t m_botCount = 5;
    int32_t m_reloadCount = 0;
    float m_startTime = 0.0f;
    float m_finishTime = -1.0f;
    float m_boostLockTime = -1.0f;
    bool m_started = false;
    bool m_disableGpsArrow = false;
    float m_handicapCoef = 1.0f;
    float m_respawnDelay[kRacerCount] = {};
    float m_stuckTime[kRacerCount] = {};
    int32_t m_respawnCount[kRacerCount] = {};
    int32_t m_autoRespawnCount[kRacerCount] = {};
    int32_t m_vehicleContactCount[kRacerCount] = {};
    int32_t m_crashCount[kRacerCount] = {};
    float m_flagHoldTime = 0.0f;
    bool m_alwaysLeading[kHumanRacerCount] = {};
    float m_lastLeadTime[kHumanRacerCount] = {};
    float m_eventTimes[kHumanRacerCount][20] = {};
    int32_t m_checkpointCount = 0;
    int32_t m_checkpoints[kMaxCheckpoints] = {};
    StateThread<GameplayRules> m_stateThread;
    uint32_t m_stateId = kRulesStateNone;
    int32_t m_localGpsTarget = -1;
    int32_t m_notifySound = -1;
    int32_t m_notifyPriority = 0;
    float m_lastCheckpointMessageTime = 0.0f;
    float m_vehicleDamageCoef = 1.0f;
    int32_t m_gpsTargets[kHumanRacerCount] = {-1, -1, -1, -1, -1, -1, -1, -1};
    float m_countdownStart = 0.0f;
    float m_readyDeadline = 0.0f;
    float m_autotestWaitUntil = 0.0f; // real time at which AutotestWait plays the next level
    int32_t m_timerMode[kRacerCount] = {};
    float m_timerValue[kRacerCount] = {};
    bool m_timerShown[2] = {};
    bool m_startScreenShown = false;
    // Non-zero once the factory made the rules for a level.
    int32_t m_statusWord = 0;
    // The stage the first state run after a restore goes on at; -1: none.
    int32_t m_resumeStage = -1;

private:
    // The thread's records: each runs the handler GetStateHandler answers
    // for its id, so a mode's handler replaces the base one.
    template <int32_t Id> int32_t RunStateOf(int32_t& stage);
    void InitStateThread();
};

// A settings number: the table's value when present and finite, else value
// stays (false).
bool ReadFiniteFloat(const ScriptDict& table, const char* key, float& value);

// The current rules when they are gameplay rules, else null.
GameplayRules* GetGameplayRules();

} // namespace kyv::ai
