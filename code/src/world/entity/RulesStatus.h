#pragma once
// The world's view of the current gameplay rules. The rules live in a later
// library; their base class implements this interface. Exactly one rules
// object exists while a level is loaded: the factory the game installs makes
// it at the level load (CreateRulesForLevel) and the world owns it until the
// next level's rules replace it or the game logic shuts down. Without a
// factory, or while the game logic's no-rules switch is set, there are no
// rules and the world behaves as in a game without them (every entity of a
// level loads, nothing is placed, the tools and most tests). Main thread only.
#include <cstdint>
#include <memory>

#include "core/FixedString.h"
#include "core/Math.h"

namespace kyv {
class BinaryBuffer;
}

namespace kyvNet {
class BitStream;
class BitStreamDelta;
} // namespace kyvNet

namespace kyv::ai {

class BaseEntity;
struct DamageInfo;

class RulesStatus {
public:
    virtual ~RulesStatus() = default;
    // Non-zero once the rules were made for a level: the obstacle registry
    // then reports its overflow.
    virtual int32_t GetStatusWord() const = 0;
    // True only for the rules of the network lobby level.
    virtual bool IsLobby() const { return false; }
    // The gameplay type 0..15 of the rules.
    virtual int32_t GetGameMode() const { return 0; }

    // ---- level load and frame (the game logic calls these) ----
    // Right after the rules are made: preloads what the racers will need.
    virtual void OnPrecache() {}
    // Once the level's entities are in, on a server or in a local game:
    // places the racers; false fails the level load.
    virtual bool Postload() { return true; }
    // The game starts (not when it resumes from a save).
    virtual void OnStart() {}
    // A network client starts its view of the game.
    virtual void StartSequence() {}
    // Every frame on a server or in a local game.
    virtual void OnUpdate() {}
    // Every frame on a network client.
    virtual void UpdateLocal() {}
    // The 2-D debug pass.
    virtual void DrawDebug() {}
    // Every frame before OnUpdate or UpdateLocal (the player statistics).
    virtual void UpdatePlayerStats() {}
    // The end of a level load, with the load's reload and save flags.
    virtual void OnLevelLoaded(bool reload, bool fromSave) { (void)reload, (void)fromSave; }
    // True once the race runs (a late joiner's vehicle is placed at once).
    virtual bool HasRaceStarted() const { return true; }

    // ---- saved games (the game logic's save image) ----
    // The rules' own state, written after the entities and the player slots.
    virtual bool SaveState(BinaryBuffer& image) const { return (void)image, true; }
    // Reads what SaveState wrote once the saved entities and player slots
    // are back, and sets the level up as Postload does without placing
    // anybody. False (with one ERROR line) when the part is not whole or not
    // sound, or the mode cannot go on from a save: the load then fails.
    virtual bool RestoreState(BinaryBuffer& image) { return (void)image, true; }

    // ---- racers (the player slots call these) ----
    virtual void OnAddRacer(int32_t slot) { (void)slot; }
    virtual void OnRemoveRacer(int32_t slot) { (void)slot; }

    // ---- race objects and vehicles ----
    // Whether the vehicle may take the bonus.
    virtual bool OnTouchBonus(BaseEntity* vehicle, BaseEntity* bonus) { return (void)vehicle, (void)bonus, true; }
    virtual void OnEnterCheckPoint(BaseEntity* checkpoint, BaseEntity* vehicle) { (void)checkpoint, (void)vehicle; }
    virtual void OnLeaveCheckPoint(BaseEntity* checkpoint, BaseEntity* vehicle) { (void)checkpoint, (void)vehicle; }
    // A vehicle took damage and lives; its health ran out; two vehicles met.
    virtual void OnVehicleDamage(BaseEntity* vehicle, const DamageInfo& damage) { (void)vehicle, (void)damage; }
    virtual void OnKillVehicle(BaseEntity* vehicle, const DamageInfo& damage) { (void)vehicle, (void)damage; }
    virtual void OnVehiclesCollide(BaseEntity* vehicle, BaseEntity* other) { (void)vehicle, (void)other; }
    // A vehicle broke fully; a vehicle lost a wheel.
    virtual void OnVehicleFullyBroken(BaseEntity* vehicle) { (void)vehicle; }
    virtual void OnBrokenWheel(BaseEntity* vehicle) { (void)vehicle; }
    // The vehicles multiply their collision damage by it.
    virtual float GetVehicleDamageCoef() const { return 1.0f; }

    // ---- a player's one-shot requests from its control record ----
    // Respawns the racer now; true when it was moved.
    virtual bool RespawnRacer(int32_t slot) { return (void)slot, false; }
    // The player asks to be respawned (a repair first).
    virtual void PlayerWantRespawn(int32_t slot) { (void)slot; }
    // Moves the player's GPS target one step (backward 0 forward, 1 back).
    virtual void OnTab(int32_t slot, int32_t backward) { (void)slot, (void)backward; }

    // ---- what the game natives read; the defaults are the base rules' ----
    virtual float GetMaxScore() const { return 0.0f; }
    // The flag holder's player slot and the mode's flag entity, -1 for none.
    virtual int32_t GetFlagHolderRacer() const { return -1; }
    virtual int32_t GetGameFlagEntityId() const { return -1; }
    virtual bool IsRacerInfected(int32_t slot) const { return (void)slot, false; }
    virtual bool IsRacerFinished(int32_t slot) const { return (void)slot, false; }
    virtual float GetRacerTimerValue(int32_t slot) const { return (void)slot, 0.0f; }
    // The racer's GPS target entity id, -1 for none; SetGpsTargetId stores
    // it (-1 clears it). Racers 0..7.
    virtual int32_t GetGpsTargetId(int32_t slot) const { return (void)slot, -1; }
    virtual void SetGpsTargetId(int32_t entityId, int32_t slot) { (void)entityId, (void)slot; }
    // Forgets that the gameplay start window is shown.
    virtual void ClearGameplayStartWindowShown() {}

    // ---- network state: the last block of every snapshot ----
    virtual void WriteNetState(kyvNet::BitStreamDelta& stream) { (void)stream; }
    virtual void ReadNetState(kyvNet::BitStreamDelta& stream) { (void)stream; }

    // ---- network players ----
    // A client's rules message 9, 10 or 11 (the stream past the id byte);
    // false when it was refused (the rest of its connection message is
    // dropped).
    virtual bool OnRulesMessage(uint8_t id, kyvNet::BitStream& stream) { return (void)id, (void)stream, false; }
    // A joining player's name that no other slot bears.
    virtual FixedString<32> MakeUniquePlayerName(const char* name, int32_t slot) const {
        (void)slot;
        return FixedString<32>(name);
    }
    // The first racer colour no other slot has.
    virtual uint32_t PickFreePlayerColor(int32_t slot) const { return (void)slot, 0xFFFFFFFFu; }
    // Whether the current vehicle class allows the definition, and the
    // class's default vehicle.
    virtual bool IsVehicleAllowed(const char* defName) const { return (void)defName, true; }
    virtual const char* GetDefaultVehicle() const { return "Vehicle_TEST1"; }
    // The start place of a late joiner; false when there is none.
    virtual bool FindPlayerStartPlace(Matrix4& out) const { return (void)out, false; }
};

// The current rules, or null when there are none.
RulesStatus* GetRulesStatus();
// Makes rules current without handing them over (tests): rules made by the
// factory are destroyed first. Null takes them away.
void InstallRulesStatus(RulesStatus* rules);
// Hands the rules over: the previous current rules are destroyed first.
void SetCurrentRules(std::unique_ptr<RulesStatus> rules);
// Destroys the current rules (when the world owns them); none afterwards.
void DestroyCurrentRules();

// The game's rules factory: makes the current rules for a level (the level's
// base name; reload is set when the same level starts again). False only
// when it made none on purpose.
using RulesFactory = bool (*)(const char* levelName, bool reload);
// Null takes the factory away.
void SetRulesFactory(RulesFactory factory);
// The factory's answer; without a factory the current rules are destroyed
// and the answer is false.
bool CreateRulesForLevel(const char* levelName, bool reload);

// The game-mode bits of the running game: 1 << (type - 1) for the current
// rules' type 1..14, every bit for type 0 and 15 and without rules. A level's
// entity loads only when its "GameplaysMask" meets them.
uint32_t GetCurrentGameplayMask();

} // namespace kyv::ai
