#pragma once
// What the world asks of the current gameplay rules. The rules live in a
// later library: while they exist they install an implementation here and
// take it away before they go. Without one the world behaves as in a game
// with no rules (a level loading without rules, the tools, the tests).
// Main thread only.
#include <cstdint>

namespace kyv::ai {

class RulesStatus {
public:
    virtual ~RulesStatus() = default;
    // The status word the rules set when the level is created.
    virtual int32_t GetStatusWord() const = 0;
    // A player's one-shot requests from its control record, by player slot:
    // to be respawned, to respawn its racer now, and to move its GPS target
    // one step (backward 0 forward, 1 backward). Rules that offer none of
    // them keep these defaults.
    virtual void PlayerWantRespawn(int32_t slot) { (void)slot; }
    virtual void RespawnRacer(int32_t slot) { (void)slot; }
    virtual void ChangeGpsTarget(int32_t slot, int32_t backward) { (void)slot, (void)backward; }

    // What the game natives read of the rules; the defaults are the base
    // rules' answers.
    virtual int32_t GetGameMode() const { return 0; }
    virtual float GetMaxScore() const { return 0.0f; }
    // The flag holder's player slot and the mode's flag entity, -1 for none.
    virtual int32_t GetFlagHolder() const { return -1; }
    virtual int32_t GetFlagEntityId() const { return -1; }
    virtual bool IsRacerInfected(int32_t slot) const { return (void)slot, false; }
    virtual bool IsRacerFinished(int32_t slot) const { return (void)slot, false; }
    virtual float GetRacerTimer(int32_t slot) const { return (void)slot, 0.0f; }
    // The racer's GPS target entity id, -1 for none; SetGpsTarget stores it
    // (-1 clears it).
    virtual int32_t GetGpsTarget(int32_t slot) const { return (void)slot, -1; }
    virtual void SetGpsTarget(int32_t entityId, int32_t slot) { (void)entityId, (void)slot; }
    // Forgets that the gameplay start window is shown.
    virtual void ClearGameplayStartWindowShown() {}
};

// Null takes the rules away. Not owned: the rules uninstall themselves
// before they are destroyed.
void InstallRulesStatus(RulesStatus* rules);
// The installed rules, or null when there are none.
RulesStatus* GetRulesStatus();

} // namespace kyv::ai
