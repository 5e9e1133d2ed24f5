#pragma once
// GameplayRules_FlagModes: what the two flag-carrying modes (Capture_Flag and
// Return_Flag) share. One GameFlag lies in the level; a racer takes it by
// touching it while it lies free, steals it by hitting the holder, and loses
// it by overturning or respawning. Every change of holder makes the flag
// blink for the immunity time, during which it cannot change hands again.
// The modes differ in where the holder drives to (their goal) and in how
// they score. The flag is held by id and resolved every time it is used: a
// flag removed meanwhile counts as gone. The game is decided on the server
// or in a local game; a network client sees the flag through the rules'
// network block. Main thread only.
#include <cstdint>

#include "core/Math.h"
#include "rules/GameplayRules.h"
#include "world/entity/EntityId.h"

namespace kyv::ai {

class GameFlag;

// The tag points a flag is dropped at.
inline constexpr const char* kFlagSpawnPointPrefix = "BonusSpawnPoint";
// The flag the level places, and the definition a missing one is made from.
inline constexpr const char* kLevelFlagName = "GameFlag1";
inline constexpr const char* kDefaultFlagDefName = "Gameplay_GameFlag";

class GameplayRules_FlagModes : public GameplayRules {
public:
    GameplayRules_FlagModes() = default;
    ~GameplayRules_FlagModes() override;

    RulesStateHandler GetStateHandler(int32_t id) const override;
    // Precaches the flag's definition.
    void OnPrecache() override;
    float GetMaxScore() const override { return m_scoreLimit; }
    // Base, then the flag's network id (-1 when gone). The reader keeps the
    // entity only when that id names a GameFlag here.
    void WriteNetState(kyvNet::BitStreamDelta& stream) override;
    void ReadNetState(kyvNet::BitStreamDelta& stream) override;
    void OnAddRacer(int32_t racer) override;
    void OnRemoveRacer(int32_t racer) override;
    // The take: true lets the flag release its trigger.
    bool OnTouchBonus(BaseEntity* vehicle, BaseEntity* bonus) override;
    // Base, then the steal.
    void OnVehiclesCollide(BaseEntity* vehicle, BaseEntity* other) override;
    // Base, then a holder who was respawned loses the flag.
    bool RespawnRacer(int32_t racer) override;
    void PlayerWantRespawn(int32_t racer) override;
    // The holder's goal, else the holder; nothing while the flag lies free.
    void OnTab(int32_t racer, int32_t backwards) override;
    int32_t GetFlagHolderRacer() const override;
    int32_t GetGameFlagEntityId() const override;
    // The base's race against racer 0, with the lead unclamped and a bot
    // holder's factor divided by the holder handicap while the flag is
    // immune, multiplied by it otherwise.
    void UpdateBotHandicap() override;

    // The flag while it exists and is not removed, else null.
    GameFlag* GetFlag() const;
    // Puts the flag back on the ground near where it was (spawning a new one
    // when it is gone); the holder loses it and gets immunity.
    void ResetFlag();
    // Everybody's GPS target: the holder the goal, the others the holder or
    // the free flag.
    void RefreshGpsTargets();
    // racer 0..15: that racer; above 15: all sixteen; now + seconds.
    void SetRacerImmunity(int32_t racer, float seconds);
    bool IsRacerImmune(int32_t racer) const;
    // Whether the vehicle carries the flag and from when its carrier
    // handling applies (the vehicles keep no such state: the rules hold it
    // per racer).
    bool IsCarrier(int32_t racer) const;

    // The running handler: stage 0 gives everybody a goal, stage 1 runs
    // UpdateFlagMode every update.
    int32_t StateFlagActive(int32_t& stage);
    // The frame step of the running game.
    virtual void UpdateFlagMode() = 0;

    EntityId m_flag;
    float m_scoreLimit = 0.0f;
    float m_takeScore = 1.0f;
    float m_immunityTime = 3.0f;
    int32_t m_lastLoser = -1;
    float m_holderHandicap = 0.9f;
    float m_netHolderHandicap = 0.85f;
    Vec3 m_lastFlagPosition;
    float m_immunityEnd[kRacerCount] = {};
    float m_nextDecision[kMaxBots] = {};
    bool m_carrier[kRacerCount] = {};
    float m_carrierTime[kRacerCount] = {};

protected:
    // Where the holder drives: the current checkpoint or the depot; null
    // for none.
    virtual BaseEntity* GetGoalEntity() const = 0;
    // ResetFlag's fallback when no drop point was found near p (p stays
    // when the mode has none), and the place of a flag spawned anew when
    // the last position is unknown.
    virtual void GetFallbackDropPoint(Vec3& p) const = 0;
    // What a take does after the announcement (Capture_Flag chooses the
    // first checkpoints).
    virtual void OnFlagSeized() {}
    // A bot holding the flag at its decision time.
    virtual void DriveHolderBot(int32_t racer, Vehicle& vehicle) = 0;

    // flag_def_name of the mode's table, "Gameplay_GameFlag" without one.
    const char* FlagDefName() const;
    // The level's "GameFlag1" or a flag spawned from the definition, moved to
    // a random spawn point (logged when there is none). False when none can
    // be had.
    bool FindOrSpawnFlag();
    // The score limit from the mode's limit setting.
    void ReadScoreLimit();
    // The vehicle takes the flag: bound at its bone, carrier from now + 2 s,
    // the network holder handicap in network or split-screen games.
    void BindFlagTo(GameFlag& flag, int32_t racer, Vehicle& vehicle);
    // The vehicle no longer carries the flag (the flag is detached by the
    // caller when it still hangs there).
    void ClearCarrier(int32_t racer, Vehicle* vehicle);
    // The flag leaves its carrier: detached, carrier cleared; the carrier's
    // racer (or -1) is answered.
    int32_t DetachFlag(GameFlag& flag);
    // Steps 1 to 3 of the frame: the last position, the bots, the holder's
    // overturn loss. Answers the holder racer still holding (-1: none, or
    // the flag was lost now), -2 when the flag is gone and the frame stops.
    // frameFlag (when given) receives the live flag the frame worked with.
    int32_t UpdateFlagCommon(GameFlag** frameFlag = nullptr);
    bool IsNetOrSplitGame() const;
    void StopRules();
};

} // namespace kyv::ai
