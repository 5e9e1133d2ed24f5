// PlayerCharacter: the class record, the current and replaced player, the
// data description, construction and destruction, spawning with its def
// keys, the shield and the mutant model, precaching, the save block,
// replacing the player, the drawing input, the answers the world's on-foot
// player and the cameras' character ask for, and the accuracy factor.
#include "creatures/player/PlayerCharacter.h"

#include <algorithm>
#include <cassert>
#include <cfloat>
#include <cmath>
#include <new>

#include "core/BinaryBuffer.h"
#include "core/Cvar.h"
#include "core/Kernel.h"
#include "core/Log.h"
#include "core/Timer.h"
#include "creatures/weapons/MeleeWeapon.h"
#include "creatures/weapons/Shield.h"
#include "creatures/weapons/SlashTail.h"
#include "creatures/weapons/WeaponBase.h"
#include "physics/PhysicsCharacter.h"
#include "physics/PhysicsObject.h"
#include "render/ModelInstance.h"
#include "render/ModelManager.h"
#include "render/RenderDevice.h"
#include "script/ScriptDict.h"
#include "world/entity/EntityContainer.h"
#include "world/entity/EntityDefs.h"
#include "world/entity/GameClasses.h"
#include "world/entity/StateNames.h"

// The leading :: makes the macro expand the same way inside any namespace, and __LINE__ gives the
// line of the call, not of this definition. The channel name is fixed, so a message needs to say
// by itself what failed.
#define PLAYER_CORE_LOG_ERROR(...)                                                                           \
    ::kyv::LogPrint("Pelnor/PlayerCharacter", __LINE__, ::kyv::LOG_ERROR, __VA_ARGS__)

namespace kyv::game {

using namespace ai;

namespace {

// The current player and the player being replaced (plain pointers: each
// object clears the one that names it when it is destroyed).
PlayerCharacter* g_playerCoreCurrent = nullptr;
// ReplacePlayer sets this one. After a successful replacement it stays set until the old player's
// destructor runs, and while it is set a further ReplacePlayer returns false.
PlayerCharacter* g_playerCoreReplaced = nullptr;

// Registered for the settings files and the console; nothing reads them.
Cvar g_playerCoreHarvestRadius("game_playerHarvestRadius", "1.5", nullptr, CVAR_SAVED, -FLT_MAX, FLT_MAX);
Cvar g_playerCoreThrowScale("game_throwPlayerScale", "40.0", nullptr, CVAR_SAVED, -FLT_MAX, FLT_MAX);
Cvar g_playerCoreThrowAnimScale("game_throwPlayerAnimScale", "1.0", nullptr, CVAR_SAVED, -FLT_MAX, FLT_MAX);
Cvar g_playerCoreSlomoScaleDeath("game_slomoScaleDeath", "0.25", nullptr, CVAR_SAVED, -FLT_MAX, FLT_MAX);
Cvar g_playerCoreDeathScreenDelay("game_deathScreenDelay", "10.0", nullptr, CVAR_SAVED, -FLT_MAX, FLT_MAX);
Cvar g_playerCoreDebugHitTarget("cl_debugHitTarget", "0", nullptr, CVAR_NOSAVE);

// Def limits of the turning on the spot (degrees) and of the fall heights.
constexpr float kPlayerCoreMaxStartRotation = 70.0f;
constexpr float kPlayerCoreMinStopRotation = 5.0f;
constexpr float kPlayerCoreMaxStopRotation = 20.0f;

// The accuracy factors' def keys and defaults, and how long after a hit the
// pain factor holds (seconds).
constexpr float kPlayerCorePainAccuracy = 0.6f;
constexpr float kPlayerCoreWalkAccuracy = 0.6f;
constexpr float kPlayerCoreWalkAimAccuracy = 1.3f;
constexpr float kPlayerCoreAimAccuracy = 2.0f;
constexpr float kPlayerCorePainAccuracyTime = 1.0f;

using PlayerCoreDesc = DataDescFor<PlayerCharacter>;
// The melee slots, the two ability level arrays, the ammo pools and their capacities have no entry
// here: SaveExtraBlock and RestoreExtraBlock carry them. A new member that must survive a save
// needs an entry in this table or a place in both of those methods. The state thread and the head
// targets go through serializers of their own instead of a plain field entry.
constexpr DataDescEntry kPlayerCoreEntries[] = {
    PlayerCoreDesc::Field(&PlayerCharacter::godMode, "godMode", kDescSaved),
    PlayerCoreDesc::Field(&PlayerCharacter::energizer, "energizer", kDescSaved),
    PlayerCoreDesc::Field(&PlayerCharacter::undying, "undying", kDescSaved),
    PlayerCoreDesc::Field(&PlayerCharacter::rageMode, "rageMode", kDescSaved),
    PlayerCoreDesc::Field(&PlayerCharacter::m_useMeleeWeapon, "m_useMeleeWeapon", kDescSaved),
    PlayerCoreDesc::Field(&PlayerCharacter::m_meleeWeapon, "m_meleeWeapon", kDescSaved),
    PlayerCoreDesc::Field(&PlayerCharacter::m_newMeleeWeapon, "m_newMeleeWeapon", kDescSaved),
    PlayerCoreDesc::Field(&PlayerCharacter::m_meleeDamageScale, "m_meleeDamageScale", kDescSaved),
    PlayerCoreDesc::Field(&PlayerCharacter::m_meleeAnimRestTime, "m_meleeAnimRestTime", kDescSaved),
    PlayerCoreDesc::Field(&PlayerCharacter::m_meleeStartExceedTime, "m_meleeStartExceedTime", kDescSaved),
    PlayerCoreDesc::Field(&PlayerCharacter::m_meleeStopExceedTime, "m_meleeStopExceedTime", kDescSaved),
    PlayerCoreDesc::Field(&PlayerCharacter::m_meleeNeedToStart, "m_meleeNeedToStart", kDescSaved),
    PlayerCoreDesc::Field(&PlayerCharacter::m_meleeNeedToStop, "m_meleeNeedToStop", kDescSaved),
    PlayerCoreDesc::Field(&PlayerCharacter::m_rotDir, "m_rotDir", kDescSaved),
    PlayerCoreDesc::Field(&PlayerCharacter::m_castedAwayDir, "m_castedAwayDir", kDescSaved),
    PlayerCoreDesc::Field(&PlayerCharacter::m_castedAwayAddDisp, "m_castedAwayAddDisp", kDescSaved),
    PlayerCoreDesc::Field(&PlayerCharacter::m_jumpStage, "m_jumpStage", kDescSaved),
    PlayerCoreDesc::Field(&PlayerCharacter::m_moveJump, "m_moveJump", kDescSaved),
    PlayerCoreDesc::Field(&PlayerCharacter::m_moveJumpYaw, "m_moveJumpYaw", kDescSaved),
    PlayerCoreDesc::Field(&PlayerCharacter::m_fallTime, "m_fallTime", kDescSaved),
    PlayerCoreDesc::Field(&PlayerCharacter::m_slideTime, "m_slideTime", kDescSaved),
    PlayerCoreDesc::Field(&PlayerCharacter::m_fallStartHeight, "m_fallStartHeight", kDescSaved),
    PlayerCoreDesc::Field(&PlayerCharacter::m_jumpSpeed, "m_jumpSpeed", kDescSaved),
    PlayerCoreDesc::Field(&PlayerCharacter::m_safeFallHeight, "m_safeFallHeight", kDescSaved),
    PlayerCoreDesc::Field(&PlayerCharacter::m_fatalFallHeight, "m_fatalFallHeight", kDescSaved),
    PlayerCoreDesc::Field(&PlayerCharacter::m_isHitting, "m_isHitting", kDescSaved),
    PlayerCoreDesc::Field(&PlayerCharacter::m_meleeHitKick, "m_meleeHitKick", kDescSaved),
    PlayerCoreDesc::Field(&PlayerCharacter::m_isFiring, "m_isFiring", kDescSaved),
    PlayerCoreDesc::Field(&PlayerCharacter::m_isBlockActive, "m_isBlockActive", kDescSaved),
    PlayerCoreDesc::Field(&PlayerCharacter::m_isHarvesting, "m_isHarvesting", kDescSaved),
    PlayerCoreDesc::Field(&PlayerCharacter::m_isPickingUpMelee, "m_isPickingUpMelee", kDescSaved),
    PlayerCoreDesc::Field(&PlayerCharacter::m_isPickingUpRanged, "m_isPickingUpRanged", kDescSaved),
    PlayerCoreDesc::Field(&PlayerCharacter::m_isCastedAway, "m_isCastedAway", kDescSaved),
    PlayerCoreDesc::Field(&PlayerCharacter::m_fatalityMode, "m_fatalityMode", kDescSaved),
    PlayerCoreDesc::Field(&PlayerCharacter::m_meleeMode, "m_meleeMode", kDescSaved),
    PlayerCoreDesc::Field(&PlayerCharacter::m_wantJump, "m_wantJump", kDescSaved),
    PlayerCoreDesc::Field(&PlayerCharacter::m_wantFire, "m_wantFire", kDescSaved),
    PlayerCoreDesc::Field(&PlayerCharacter::m_wantReload, "m_wantReload", kDescSaved),
    PlayerCoreDesc::Field(&PlayerCharacter::m_wantThrowGrenade, "m_wantThrowGrenade", kDescSaved),
    PlayerCoreDesc::Field(&PlayerCharacter::m_wantBlocking, "m_wantBlocking", kDescSaved),
    PlayerCoreDesc::Field(&PlayerCharacter::m_wantAim, "m_wantAim", kDescSaved),
    PlayerCoreDesc::Field(&PlayerCharacter::m_wantHarvest, "m_wantHarvest", kDescSaved),
    PlayerCoreDesc::Field(&PlayerCharacter::m_breakCombo, "m_breakCombo", kDescSaved),
    PlayerCoreDesc::Field(&PlayerCharacter::m_aimingEntity, "m_aimingEntity", kDescSaved),
    PlayerCoreDesc::Field(&PlayerCharacter::m_aimingPoint, "m_aimingPoint", kDescSaved),
    PlayerCoreDesc::Field(&PlayerCharacter::m_aimingToFriendly, "m_aimingToFriendly", kDescSaved),
    PlayerCoreDesc::Field(&PlayerCharacter::m_hitInCombo, "m_hitInCombo", kDescSaved),
    PlayerCoreDesc::Field(&PlayerCharacter::m_lastTimeOfFirstAttack, "m_lastTimeOfFirstAttack", kDescSaved),
    PlayerCoreDesc::Field(&PlayerCharacter::m_kickTimeout, "m_kickTimeout", kDescSaved),
    PlayerCoreDesc::Field(&PlayerCharacter::m_desiredAimYaw, "m_desiredAimYaw", kDescSaved),
    PlayerCoreDesc::Field(&PlayerCharacter::m_currentAimYaw, "m_currentAimYaw", kDescSaved),
    PlayerCoreDesc::Field(&PlayerCharacter::m_currentAimPitch, "m_currentAimPitch", kDescSaved),
    PlayerCoreDesc::Field(&PlayerCharacter::m_currentMoveRoll, "m_currentMoveRoll", kDescSaved),
    PlayerCoreDesc::Field(&PlayerCharacter::m_desiredMoveRoll, "m_desiredMoveRoll", kDescSaved),
    PlayerCoreDesc::Field(&PlayerCharacter::m_cameraDeltaYaw, "m_cameraDeltaYaw", kDescSaved),
    PlayerCoreDesc::Field(&PlayerCharacter::m_alowedAbilities, "m_alowedAbilities", kDescSaved),
    PlayerCoreDesc::Field(&PlayerCharacter::m_maxEnergy, "m_maxEnergy", kDescSaved),
    PlayerCoreDesc::Field(&PlayerCharacter::m_energy, "m_energy", kDescSaved),
    PlayerCoreDesc::Field(&PlayerCharacter::m_airControlSpeed, "m_airControlSpeed", kDescSaved),
    PlayerCoreDesc::Field(&PlayerCharacter::m_startRotationAngle, "m_startRotationAngle", kDescSaved),
    PlayerCoreDesc::Field(&PlayerCharacter::m_stopRotationAngle, "m_stopRotationAngle", kDescSaved),
    PlayerCoreDesc::Field(&PlayerCharacter::m_stateTimer, "m_stateTimer", kDescSaved),
    PlayerCoreDesc::Field(&PlayerCharacter::m_relaxTimer, "m_relaxTimer", kDescSaved),
    PlayerCoreDesc::Field(&PlayerCharacter::m_lastMeleeHitFleshTime, "m_lastMeleeHitFleshTime", kDescSaved),
    PlayerCoreDesc::Field(&PlayerCharacter::m_reloadDelay, "m_reloadDelay", kDescSaved),
    PlayerCoreDesc::Field(&PlayerCharacter::m_fireOnceDelay, "m_fireOnceDelay", kDescSaved),
    PlayerCoreDesc::Field(&PlayerCharacter::m_grenadeCount, "m_grenadeCount", kDescSaved),
    PlayerCoreDesc::Field(&PlayerCharacter::m_maxGrenadeCount, "m_maxGrenadeCount", kDescSaved),
    PlayerCoreDesc::Field(&PlayerCharacter::m_alreadyHadGrenades, "m_alreadyHadGrenades", kDescSaved),
    PlayerCoreDesc::Field(&PlayerCharacter::m_rollGrenade, "m_rollGrenade", kDescSaved),
    PlayerCoreDesc::Field(&PlayerCharacter::m_rollGrenadeEnergy, "m_rollGrenadeEnergy", kDescSaved),
    PlayerCoreDesc::Field(&PlayerCharacter::m_useRangedWeapon, "m_useRangedWeapon", kDescSaved),
    PlayerCoreDesc::Field(&PlayerCharacter::m_weaponBlockedByWall, "m_weaponBlockedByWall", kDescSaved),
    PlayerCoreDesc::Field(&PlayerCharacter::m_weaponLowerTimer, "m_weaponLowerTimer", kDescSaved),
    PlayerCoreDesc::Field(&PlayerCharacter::m_fireJoint, "m_fireJoint", kDescSaved),
    PlayerCoreDesc::Field(&PlayerCharacter::m_timeFromLastShot, "m_timeFromLastShot", kDescSaved),
    PlayerCoreDesc::Field(&PlayerCharacter::m_timeBetweenShots, "m_timeBetweenShots", kDescSaved),
    PlayerCoreDesc::Field(&PlayerCharacter::m_shotDispersion, "m_shotDispersion", kDescSaved),
    PlayerCoreDesc::Field(&PlayerCharacter::m_rangedWeapon, "m_rangedWeapon", kDescSaved),
    PlayerCoreDesc::Field(&PlayerCharacter::m_newRangedWeapon, "m_newRangedWeapon", kDescSaved),
    PlayerCoreDesc::Field(&PlayerCharacter::m_turret, "m_turret", kDescSaved),
    PlayerCoreDesc::Field(&PlayerCharacter::m_shield, "m_shield", kDescSaved),
    PlayerCoreDesc::Field(&PlayerCharacter::m_weaponEnergy, "m_weaponEnergy", kDescSaved),
    PlayerCoreDesc::Field(&PlayerCharacter::m_weaponMaxEnergy, "m_weaponMaxEnergy", kDescSaved),
    PlayerCoreDesc::Field(&PlayerCharacter::m_weaponEnergyRegenerateRate, "m_weaponEnergyRegenerateRate",
                          kDescSaved),
    PlayerCoreDesc::Field(&PlayerCharacter::m_fireAutoEnergy, "m_fireAutoEnergy", kDescSaved),
    PlayerCoreDesc::Field(&PlayerCharacter::m_fireOnceEnergy, "m_fireOnceEnergy", kDescSaved),
    PlayerCoreDesc::Field(&PlayerCharacter::m_weaponTransparencyVal, "m_weaponTransparencyVal", kDescSaved),
    PlayerCoreDesc::Field(&PlayerCharacter::m_rangeDamageScale, "m_rangeDamageScale", kDescSaved),
    PlayerCoreDesc::Field(&PlayerCharacter::m_grenade, "m_grenade", kDescSaved),
    PlayerCoreDesc::Field(&PlayerCharacter::m_curWeaponIdx, "m_curWeaponIdx", kDescSaved),
    PlayerCoreDesc::Field(&PlayerCharacter::m_prevWeaponIdx, "m_prevWeaponIdx", kDescSaved),
    PlayerCoreDesc::Field(&PlayerCharacter::m_weaponIdxBeforeRage, "m_weaponIdxBeforeRage", kDescSaved),
    PlayerCoreDesc::Field(&PlayerCharacter::m_addDisplacement, "m_addDisplacement", kDescSaved),
    PlayerCoreDesc::Field(&PlayerCharacter::m_cameraDir, "m_cameraDir", kDescSaved),
    PlayerCoreDesc::Field(&PlayerCharacter::m_harvestCorpse, "m_harvestCorpse", kDescSaved),
    PlayerCoreDesc::Field(&PlayerCharacter::m_harvestCocoon, "m_harvestCocoon", kDescSaved),
    PlayerCoreDesc::Field(&PlayerCharacter::m_harvestTime, "m_harvestTime", kDescSaved),
    PlayerCoreDesc::Field(&PlayerCharacter::m_harvestPuzzleComplete, "m_harvestPuzzleComplete", kDescSaved),
    PlayerCoreDesc::Field(&PlayerCharacter::m_fatalityTarget, "m_fatalityTarget", kDescSaved),
    PlayerCoreDesc::Field(&PlayerCharacter::m_isMutant, "m_isMutant", kDescSaved),
    PlayerCoreDesc::Field(&PlayerCharacter::m_mutantChanging, "m_mutantChanging", kDescSaved),
    PlayerCoreDesc::Field(&PlayerCharacter::m_mutantChangeTime, "m_mutantChangeTime", kDescSaved),
    PlayerCoreDesc::Custom<&PlayerCharacter::m_stateThread>("m_stateThread", kDescSaved,
                                                            &g_stateThreadSerializer),
    PlayerCoreDesc::Field(&PlayerCharacter::m_using, "m_using", kDescSaved),
    PlayerCoreDesc::Field(&PlayerCharacter::m_usingEntity, "m_usingEntity", kDescSaved),
    PlayerCoreDesc::Field(&PlayerCharacter::m_turretUsingDelay, "m_turretUsingDelay", kDescSaved),
    PlayerCoreDesc::Field(&PlayerCharacter::m_wouldBeUsedEntity, "m_wouldBeUsedEntity", kDescSaved),
    PlayerCoreDesc::Field(&PlayerCharacter::m_healthAbsorbInRage, "m_healthAbsorbInRage", kDescSaved),
    PlayerCoreDesc::Field(&PlayerCharacter::m_healthRegenerateRate, "m_healthRegenerateRate", kDescSaved),
    PlayerCoreDesc::Field(&PlayerCharacter::m_rageEnergyToActivate, "m_rageEnergyToActivate", kDescSaved),
    PlayerCoreDesc::Field(&PlayerCharacter::m_rageEnergyCost, "m_rageEnergyCost", kDescSaved),
    PlayerCoreDesc::Field(&PlayerCharacter::m_alienViewEnergyToActivate, "m_alienViewEnergyToActivate",
                          kDescSaved),
    PlayerCoreDesc::Field(&PlayerCharacter::m_alienViewEnergyCost, "m_alienViewEnergyCost", kDescSaved),
    PlayerCoreDesc::Field(&PlayerCharacter::m_shieldEnergyToActivate, "m_shieldEnergyToActivate", kDescSaved),
    PlayerCoreDesc::Field(&PlayerCharacter::m_shieldEnergyCost, "m_shieldEnergyCost", kDescSaved),
    PlayerCoreDesc::Field(&PlayerCharacter::m_swarmIsolateEnergy, "m_swarmIsolateEnergy", kDescSaved),
    PlayerCoreDesc::Field(&PlayerCharacter::m_timeToIsolateFromSwarm, "m_timeToIsolateFromSwarm", kDescSaved),
    PlayerCoreDesc::Field(&PlayerCharacter::m_healthRegenerateTimer, "m_healthRegenerateTimer", kDescSaved),
    PlayerCoreDesc::Field(&PlayerCharacter::m_rageDamageScale, "m_rageDamageScale", kDescSaved),
    PlayerCoreDesc::Field(&PlayerCharacter::m_rageObtainedDamageScale, "m_rageObtainedDamageScale",
                          kDescSaved),
    PlayerCoreDesc::Field(&PlayerCharacter::m_harvestSoulScale, "m_harvestSoulScale", kDescSaved),
    PlayerCoreDesc::Field(&PlayerCharacter::m_harvestGeneProb, "m_harvestGeneProb", kDescSaved),
    PlayerCoreDesc::Field(&PlayerCharacter::m_rageGibProbability, "m_rageGibProbability", kDescSaved),
    PlayerCoreDesc::Field(&PlayerCharacter::m_harvestSoulLeft, "m_harvestSoulLeft", kDescSaved),
    PlayerCoreDesc::Field(&PlayerCharacter::m_harvestHealthLeft, "m_harvestHealthLeft", kDescSaved),
    PlayerCoreDesc::Field(&PlayerCharacter::m_paralyzeTime, "m_paralyzeTime", kDescSaved),
    PlayerCoreDesc::Field(&PlayerCharacter::m_poisoningTimer, "m_poisoningTimer", kDescSaved),
    PlayerCoreDesc::Field(&PlayerCharacter::m_poisoningRate, "m_poisoningRate", kDescSaved),
    PlayerCoreDesc::Field(&PlayerCharacter::m_poisoningFullTimer, "m_poisoningFullTimer", kDescSaved),
    PlayerCoreDesc::Field(&PlayerCharacter::m_normalSlomoScale, "m_normalSlomoScale", kDescSaved),
    PlayerCoreDesc::Field(&PlayerCharacter::m_slomoDeadlyStrikeTimeout, "m_slomoDeadlyStrikeTimeout",
                          kDescSaved),
    PlayerCoreDesc::Field(&PlayerCharacter::m_alienView, "m_alienView", kDescSaved),
    PlayerCoreDesc::Field(&PlayerCharacter::m_lastPainSoundTime, "m_lastPainSoundTime", kDescSaved),
    PlayerCoreDesc::Field(&PlayerCharacter::m_lastPainTime, "m_lastPainTime", kDescSaved),
    PlayerCoreDesc::Custom<&PlayerCharacter::m_headTargets>("m_headTargets", kDescSaved,
                                                            &g_attentionListSerializer),
    PlayerCoreDesc::Field(&PlayerCharacter::m_doSwarmIsolate, "m_doSwarmIsolate", kDescSaved),
    PlayerCoreDesc::Field(&PlayerCharacter::m_explosionRing, "m_explosionRing", kDescSaved),
    PlayerCoreDesc::Field(&PlayerCharacter::m_explosionRingStarted, "m_explosionRingStarted", kDescSaved),

    PlayerCoreDesc::Input<&PlayerCharacter::ActionEnableDrawing>("ActionEnableDrawing", "EnableDrawing"),

    // The player's states (PlayerStates.cpp).
    PlayerCoreDesc::State<&PlayerCharacter::StateIdle>("StateIdle", "STATE_IDLE", kStateIdle),
    PlayerCoreDesc::State<&PlayerCharacter::StateRelax>("StateRelax", "STATE_RELAX", kStateRelax),
    PlayerCoreDesc::State<&PlayerCharacter::StateMove>("StateMove", "STATE_MOVE", kStateMove),
    PlayerCoreDesc::State<&PlayerCharacter::StateJump>("StateJump", "STATE_JUMP", kStateJump),
    PlayerCoreDesc::State<&PlayerCharacter::StateFall>("StateFall", "STATE_FALL", kStateFall),
    PlayerCoreDesc::State<&PlayerCharacter::StateFire>("StateFire", "STATE_RANGE_ATTACK", kStateRangeAttack),
    PlayerCoreDesc::State<&PlayerCharacter::StateHit>("StateHit", "STATE_MELEE_ATTACK", kStateMeleeAttack),
    PlayerCoreDesc::State<&PlayerCharacter::StateFatality>("StateFatality", "STATE_MELEE_ATTACK2",
                                                           kStateMeleeAttack2),
    PlayerCoreDesc::State<&PlayerCharacter::StateThrow>("StateThrow", "STATE_THROW", kStateThrow),
    PlayerCoreDesc::State<&PlayerCharacter::StateRoll>("StateRoll", "STATE_ROLL_GRENADE", kStateRollGrenade),
    PlayerCoreDesc::State<&PlayerCharacter::StateBlock>("StateBlock", "STATE_BLOCK", kStateBlock),
    PlayerCoreDesc::State<&PlayerCharacter::StateHarvest>("StateHarvest", "STATE_HARVEST", kStateHarvest),
    PlayerCoreDesc::State<&PlayerCharacter::StateCastedAway>("StateCastedAway", "STATE_CASTED_AWAY",
                                                             kStateCastedAway),
    PlayerCoreDesc::State<&PlayerCharacter::StateThreat>("StateThreat", "STATE_THREAT", kStateThreat),
    PlayerCoreDesc::State<&PlayerCharacter::StateInfravision>("StateInfravision", "STATE_ALIEN_VIEW",
                                                              kStateAlienView),
    PlayerCoreDesc::State<&PlayerCharacter::StateSwarmIsolate>("StateSwarmIsolate", "STATE_DO_SWARM_ISOLATE",
                                                               kStateDoSwarmIsolate),
    PlayerCoreDesc::State<&PlayerCharacter::StatePickingUpWeapon>(
        "StatePickingUpWeapon", "STATE_PICKING_UP_WEAPON", kStatePickingUpWeapon),
    PlayerCoreDesc::State<&PlayerCharacter::StateReload>("StateReload", "STATE_RELOAD", kStateReload),
};

// The current player, and the world's on-foot player and the cameras' local
// character with it (null leaves the installations to their owners).
void PlayerCoreMakeCurrent(PlayerCharacter* player) {
    // Called by the constructor for the newest player, and by ReplacePlayer to put the old one
    // back when the replacement fails.
    g_playerCoreCurrent = player;
    if (player == nullptr) return;
    SetOnFootPlayer(player);
    SetLocalCharacter(player);
}

// A finite float of the table under key; false (out unchanged) when the key
// is missing, not a number or not finite.
bool PlayerCoreReadFloat(const ScriptDict& table, const char* key, float& out) {
    // The value is read into a local and copied out after the last check, so a caller can preset
    // its default in out and ignore the result. The finite test matters to the limits in Spawn: a
    // NaN compares false with both bounds and would pass through them unchanged.
    float value = 0.0f;
    if (!table.IsValid() || !table.GetFloat(key, value) || !std::isfinite(value)) return false;
    out = value;
    return true;
}

// A non-empty text of the table under key, else null.
const char* PlayerCoreReadText(const ScriptDict& table, const char* key) {
    // A missing key and an empty text give the same null, so callers need one test to know whether
    // there is a name to look up.
    const char* text = table.IsValid() ? table.GetStringDef(key, nullptr) : nullptr;
    return text != nullptr && text[0] != '\0' ? text : nullptr;
}

// Writes and reads the extra block's per-slot fields.
bool PlayerCoreSaveSlot(const PlayerMeleeSlot& slot, BinaryBuffer& image) {
    // The order of the items is the format: query, tail, joint, three flag bytes, tail offset,
    // start time, stop time. PlayerCoreRestoreSlot reads them in the same order, and a change here
    // needs the same change there.
    bool written = slot.query.SaveState(image);
    assert(slot.tail != nullptr); // made by the constructor, freed by the destructor only
    // The write stands before "&& written", so it still runs when an earlier item failed, and the
    // failure is carried along to the result. Turned round, the short circuit would skip the
    // write.
    written = slot.tail->SaveState(image) && written;
    written = image.WriteValue(slot.joint) && written;
    written = image.WriteByte(slot.kick ? 1 : 0) && image.WriteByte(slot.needToStart ? 1 : 0) &&
              image.WriteByte(slot.needToStop ? 1 : 0) && written;
    written = image.WriteVec3(slot.tailOffset) && written;
    return image.WriteValue(slot.startExceedTime) && image.WriteValue(slot.stopExceedTime) && written;
}

// Reads one slot item by item while the image holds it; false at the first
// item it does not hold whole (or a query or tail record it refuses).
bool PlayerCoreRestoreSlot(PlayerMeleeSlot& slot, int32_t boneCount, BinaryBuffer& image) {
    // A false return can leave the slot half restored: the items read before the failing one are
    // already in place, and the later ones keep the values they had.
    if (!slot.query.RestoreState(image)) return false;
    if (slot.tail == nullptr || !slot.tail->RestoreState(image)) return false;
    // Read into a local first, because the number from the image is an index and has to be checked
    // before the slot may hold it. With 60 bones, 59 is kept, while 60 and -7 both become -1,
    // which stands for no bone.
    int32_t joint = -1;
    if (!image.ReadValue(joint)) return false;
    // An index the skeleton does not hold would address a missing bone.
    slot.joint = joint >= 0 && joint < boneCount ? joint : -1;
    // One read of three bytes matches the three single bytes written by PlayerCoreSaveSlot. Since
    // they come together, a short image changes none of the three flags. A byte other than 0
    // counts as true.
    uint8_t flags[3] = {};
    if (!image.Read(flags, 3)) return false;
    slot.kick = flags[0] != 0;
    slot.needToStart = flags[1] != 0;
    slot.needToStop = flags[2] != 0;
    if (!image.ReadVec3(slot.tailOffset)) return false;
    if (!image.ReadValue(slot.startExceedTime)) return false;
    return image.ReadValue(slot.stopExceedTime);
}

// Seven (or three) int32 values, whole or not at all.
template <size_t N> bool PlayerCoreReadInts(BinaryBuffer& image, int32_t (&values)[N]) {
    // The local array keeps the destination as it was when the read fails. N comes from the array
    // passed in, so the byte count follows the member's declaration: seven values take 28 bytes,
    // three take 12.
    int32_t read[N];
    if (!image.Read(read, uint32_t(sizeof read))) return false;
    std::copy(read, read + N, values);
    return true;
}

} // namespace

const DataDescHeader g_playerCharacterDataDesc =
    MakeDataDesc(kPlayerCoreEntries, "PlayerCharacter", &g_baseCharacterDataDesc);

// --- Class and references ---------------------------------------------------------------

ClassInfo& PlayerCharacter::ClassRecord() {
    // The lookup runs once, at the first call, and the reference serves from then on. The class
    // has to be registered under this name before that first call, which the constructor also
    // makes.
    static ClassInfo& record = *FindGameClass("PlayerCharacter");
    return record;
}

// The class record decides, not the C++ type: the static_cast does no check of its own and is
// valid because IsKindOf has answered first. An object of another class gives null.
PlayerCharacter* PlayerCharacter::Cast(kyvUnk* object) {
    return IsKindOf(object, ClassRecord()) ? static_cast<PlayerCharacter*>(object) : nullptr;
}

PlayerCharacter* PlayerCharacter::GetCurrent() {
    // Null before the first player is constructed, after the current one is destroyed, and for a
    // moment inside ReplacePlayer, between setting the old player aside and the constructor of the
    // new one. Callers have to test it.
    return g_playerCoreCurrent;
}

PlayerCharacter* PlayerCharacter::GetReplaced() {
    // Set while ReplacePlayer works and afterwards until the old player is destroyed; null
    // otherwise.
    return g_playerCoreReplaced;
}

bool IsPlayerCharacter(const BaseEntity* e) {
    // Without the first test a null entity would count as the player whenever there is no current
    // one, since null equals null. The cast brings both pointers to the same base, so their
    // addresses can be compared.
    return g_playerCoreCurrent != nullptr && e == static_cast<const BaseEntity*>(g_playerCoreCurrent);
}

// --- Construction and destruction ------------------------------------------------------

PlayerCharacter::PlayerCharacter() {
    // Construction alone makes this object the current player, the on-foot player, the local
    // character and the HUD's source; Spawn has not run by then. ReplacePlayer depends on it, as
    // it compares the current player with the entity it has just spawned.
    SetClass(&ClassRecord());
    // The standing human's navigation hull, as the creatures walk with.
    m_hullType = 0;
    // The player never hides anything from a line-of-sight test.
    m_flags2 = uint8_t(m_flags2 & ~kEntityBlocksSight);
    // Each slot owns its tail from here until the destructor deletes it, so the saving and drawing
    // code can count on one being there.
    for (PlayerMeleeSlot& slot : m_meleeSlots) {
        slot.tail = new SlashTail();
        // The container gives the id after construction: Spawn and the
        // restore set the owner again.
        slot.query.SetOwner(m_id);
    }
    m_stateThread.SetOwner(this);
    // Last: the newest player is the current one from here on.
    PlayerCoreMakeCurrent(this);
    SetHudPlayerSource(this);
}

PlayerCharacter::~PlayerCharacter() {
    // One branch is enough: ReplacePlayer empties the current pointer as it fills the replaced
    // one, so a player being destroyed is named by one of them at most.
    if (g_playerCoreCurrent == this)
        g_playerCoreCurrent = nullptr;
    else if (g_playerCoreReplaced == this)
        g_playerCoreReplaced = nullptr;
    ClearOnFootPlayer(this);
    // Each installation is taken back only while it still names this object. After a replacement
    // the old player is destroyed when the new one is already installed, and clearing without the
    // test would leave the game without its local character or HUD source. The casts give the base
    // pointer that was installed, whose address may differ from this.
    if (GetLocalCharacter() == static_cast<OnFootCharacter*>(this)) SetLocalCharacter(nullptr);
    if (GetHudPlayerSource() == static_cast<HudPlayerSource*>(this)) SetHudPlayerSource(nullptr);
    m_headTargets = AttentionList{};
    m_stateThread.Destroy();
    // The tail's destructor gives its material instance and geometry back.
    for (int32_t i = kMeleeSlots - 1; i >= 0; --i) {
        delete m_meleeSlots[i].tail;
        // Null is what UpdateModelIfVisible and PlayerCoreRestoreSlot test for before they touch a
        // tail.
        m_meleeSlots[i].tail = nullptr;
    }
}

const DataDescHeader* PlayerCharacter::GetDataDesc() const {
    return &g_playerCharacterDataDesc;
}

int32_t PlayerCharacter::GetCharacterKind() const {
    return 2;
}

// --- Spawn -----------------------------------------------------------------------------------

void PlayerCharacter::Spawn(const ScriptDict& def) {
    // The sequence matters: the base first, then the owners, the def's numbers, the weapons, the
    // shield, the state thread, and the model swap with its render flag last. The later steps use
    // what the earlier ones set, such as m_meleeMode and the model instance.
    BaseCharacter::Spawn(def);
    m_stateThread.SetOwner(this);
    for (PlayerMeleeSlot& slot : m_meleeSlots) slot.query.SetOwner(m_id);

    // A key that is missing or unusable leaves the member's present value, and the limits that
    // follow apply to that value just the same.
    PlayerCoreReadFloat(def, "start_rotation_angle", m_startRotationAngle);
    // There is an upper limit only: 90 in the def becomes 70, and 45 stays 45.
    if (m_startRotationAngle >= kPlayerCoreMaxStartRotation)
        m_startRotationAngle = kPlayerCoreMaxStartRotation;
    PlayerCoreReadFloat(def, "stop_rotation_angle", m_stopRotationAngle);
    // The stop angle is held between 5 and 20 degrees: 2 becomes 5, 35 becomes 20, and 12 stays.
    if (m_stopRotationAngle < kPlayerCoreMinStopRotation) m_stopRotationAngle = kPlayerCoreMinStopRotation;
    if (m_stopRotationAngle >= kPlayerCoreMaxStopRotation) m_stopRotationAngle = kPlayerCoreMaxStopRotation;
    PlayerCoreReadFloat(def, "aircontrol_speed", m_airControlSpeed);
    PlayerCoreReadFloat(def, "safe_fall_height", m_safeFallHeight);
    // The safe height is settled before the fatal one, because it is the lower bound for it.
    if (m_safeFallHeight < 0.0f) m_safeFallHeight = 0.0f;
    PlayerCoreReadFloat(def, "fatal_fall_height", m_fatalFallHeight);
    // The fatal height never ends up below the safe one. With a safe height of 8 and a fatal
    // height of 5 in the def, both become 8, so the span between them may be zero but not
    // negative. Code that divides by that span has to allow for zero.
    if (m_fatalFallHeight < m_safeFallHeight) m_fatalFallHeight = m_safeFallHeight;
    PlayerCoreReadFloat(def, "fire_auto_energy", m_fireAutoEnergy);
    PlayerCoreReadFloat(def, "fire_once_energy", m_fireOnceEnergy);
    PlayerCoreReadFloat(def, "rage_damage_scale", m_rageDamageScale);
    PlayerCoreReadFloat(def, "rage_gib_probability", m_rageGibProbability);

    // The body blows and the melee weapon, then the firearm: each may spawn
    // the starting weapon.
    ReadMeleeDef(def);
    ReadRangedWeaponDef(def);

    // Comes after the base spawn, since the shield is bound to one of this player's bones and
    // FindBone has to know them.
    SpawnPlayerShield(def);

    if (Kernel* kernel = GetKernel()) kernel->Post(KernelEvent{kEventPlayerMeleeMode, 0, 0});
    BaseEntity::m_flags = uint8_t(BaseEntity::m_flags | kEntityDamageable);
    m_stateThread.Clear();
    m_stateThread.GotoState(kStateIdle, 0.0f);

    // A player that starts in melee mode is a mutant at once: the changing flag is off, so no
    // change is under way. Without a mutantModel key the model from the base spawn stays, but the
    // mutant flag is set all the same.
    if (m_meleeMode) {
        m_isMutant = true;
        m_mutantChanging = false;
        m_mutantChangeTime = -1.0f;
        if (const char* mutant = PlayerCoreReadText(def, "mutantModel")) SwapPlayerModel(mutant);
    }
    // Has to follow the swap: SwapPlayerModel gives up the old model instance, and a flag set
    // earlier would have gone with it.
    if (m_modelInstance != nullptr) m_modelInstance->SetEffectFlags(kPlayerRenderFlag, kPlayerRenderFlag);
}

void PlayerCharacter::SpawnPlayerShield(const ScriptDict& def) {
    int32_t bone = 0;
    // Bone 0 takes the shield when the key is missing and also when the skeleton has no bone of
    // that name: the negative index from FindBone is raised to 0.
    if (const char* boneName = PlayerCoreReadText(def, "shield_bone")) bone = std::max(FindBone(boneName), 0);
    Shield* shield = SpawnShield("PlayerShield");
    // A missing shield does not stop the spawn. The error is logged, m_shield names no entity, and
    // the player goes on without one.
    if (shield == nullptr) {
        PLAYER_CORE_LOG_ERROR("Can't spawn player shield");
        m_shield = kNoEntity;
        return;
    }
    BindChildToBone(bone, shield, this);
    // The shield is created with the player and waits inactive on its bone. It is kept by its id
    // and not by pointer, so whoever uses it looks it up first.
    shield->Deactivate();
    m_shield = shield->m_id;
}

// Replaces the model while the player stays where he is. It is done in two steps, dropping the old
// model and then setting the new one, with the world transform saved before the first and put back
// after the second.
void PlayerCharacter::SwapPlayerModel(const char* name) {
    ModelManager* models = ModelManager::Instance();
    RenderModel* model = models != nullptr ? models->Get(name) : nullptr;
    // A name without a model keeps the one shown, so the player is never left without a model by a
    // bad name. When the wanted model is already in use, the wait for the render task and the
    // rebuilding of the hit boxes are saved.
    if (model == nullptr || model == GetModel()) return;
    // Taken by value before the old model goes, so nothing that happens to the transform during
    // the change can affect it.
    const Matrix4 world = GetWorldTransform();
    if (m_modelInstance != nullptr) {
        // The render task may still read the old instance: it finishes
        // before the instance goes.
        if (Kernel* kernel = GetKernel())
            kernel->Send(Kernel::kAllSubscribers, KernelEvent{rend::kEventRenderSync, 0, 0});
        SetRenderModel(nullptr);
    }
    SetRenderModel(model);
    SetTransform(world);
    // The hit boxes follow the bones of the model shown.
    if (GetHitBoxCount() > 0) CreateHitBoxes(nullptr);
}

// --- Precache and load ----------------------------------------------------------------------

void PlayerCharacter::Precache() {
    // The work is done from the def name alone, so another def can be prepared through
    // PrecachePlayerDef in the same way.
    PrecachePlayerDef(GetDefName());
}

// False means there was no def to work from: no def table, a null name, or no entry found. Models
// or attack defs that are absent do not change the result, because those keys are optional.
bool PlayerCharacter::PrecachePlayerDef(const char* defName) {
    EntityDefs* defs = GetEntityDefs();
    if (defs == nullptr || defName == nullptr) return false;
    const uint32_t index = defs->FindEntry(defName);
    const EntityDef* def = defs->GetAt(index);
    if (def == nullptr) return false;
    // The answer of Exists is dropped, as the call is made for its effect on the model manager.
    // Precaching the mutant and transition models along with the first one covers a later change
    // of shape.
    if (ModelManager* models = ModelManager::Instance()) {
        for (const char* key : {"model", "mutantModel", "transitionModel"})
            if (const char* name = PlayerCoreReadText(def->m_table, key)) models->Exists(name);
    }
    for (const char* key : {"fire_once_def", "fire_auto_def"})
        if (const char* name = PlayerCoreReadText(def->m_table, key)) PrecacheDef(name);
    return true;
}

bool PlayerCharacter::PostLoad() {
    return BaseCharacter::PostLoad();
}

// --- The save block ---------------------------------------------------------------------------

bool PlayerCharacter::SaveState(BinaryBuffer& image) {
    // The base's block comes first and the extra block directly behind it. The extra block is
    // written even when the base reports a failure, and the result is true only when both
    // succeeded.
    const bool written = BaseCharacter::SaveState(image);
    return SaveExtraBlock(image) && written;
}

// The block carries no lengths or tags, so its layout is the order of these writes and the sizes
// of the arrays. A change to the number of slots or to an array's length shifts what follows, and
// images saved before would be read wrongly.
bool PlayerCharacter::SaveExtraBlock(BinaryBuffer& image) const {
    bool written = true;
    for (const PlayerMeleeSlot& slot : m_meleeSlots) written = PlayerCoreSaveSlot(slot, image) && written;
    // Level 2 goes out before level 1, and RestoreExtraBlock reads them in that order. Both are
    // arrays of int32 values, so swapping the lines on one side would exchange the levels without
    // any read failing.
    written = image.Write(m_abilityLevel2, uint32_t(sizeof m_abilityLevel2)) && written;
    written = image.Write(m_abilityLevel1, uint32_t(sizeof m_abilityLevel1)) && written;
    written = image.Write(m_ammo, uint32_t(sizeof m_ammo)) && written;
    return image.Write(m_ammoCapacity, uint32_t(sizeof m_ammoCapacity)) && written;
}

bool PlayerCharacter::RestoreState(BinaryBuffer& image) {
    // When the base fails, the position in the image is no longer known to be the start of the
    // extra block, so that block is not read. The owners are set and the requests cleared in
    // either case, which leaves a partly restored player consistent in those points.
    bool whole = BaseCharacter::RestoreState(image);
    // Set after the base's restore and not before it, so that the queries take the id the player
    // has from now on.
    m_stateThread.SetOwner(this);
    for (PlayerMeleeSlot& slot : m_meleeSlots) slot.query.SetOwner(m_id);
    if (whole) whole = RestoreExtraBlock(image);
    ClearRestoredRequests();
    return whole;
}

bool PlayerCharacter::RestoreExtraBlock(BinaryBuffer& image) {
    // Each field is taken only while the image holds it whole; the first
    // one missing ends the block and the rest keep their values.
    for (PlayerMeleeSlot& slot : m_meleeSlots)
        if (!PlayerCoreRestoreSlot(slot, m_boneCount, image)) return false;
    // The array is replaced whole or not at all, but a false return does not undo the slots and
    // arrays read before it.
    if (!PlayerCoreReadInts(image, m_abilityLevel2)) return false;
    // Levels from the image are brought into 0 to kMaxAbilityLevel, so code that uses a level as
    // an index or a step never sees one outside: -3 becomes 0.
    for (int32_t& level : m_abilityLevel2) level = std::clamp(level, 0, kMaxAbilityLevel);
    if (!PlayerCoreReadInts(image, m_abilityLevel1)) return false;
    for (int32_t& level : m_abilityLevel1) level = std::clamp(level, 0, kMaxAbilityLevel);
    if (!PlayerCoreReadInts(image, m_ammo)) return false;
    // A negative count becomes 0. QuickReload and the other users of the pools can then treat a
    // pool as a plain number of rounds.
    for (int32_t& rounds : m_ammo) rounds = std::max(rounds, 0);
    if (!PlayerCoreReadInts(image, m_ammoCapacity)) return false;
    for (int32_t& capacity : m_ammoCapacity) capacity = std::max(capacity, 0);
    return true;
}

void PlayerCharacter::ClearRestoredRequests() {
    // What the user held when the game was saved is not held now.
    StopAiming();
    // The fields cleared here are saved ones in the data description, so they come back from the
    // image with the values of the moment of saving. That is why this runs after the restore:
    // cleared earlier, they would be overwritten again.
    m_wantFire = false;
    m_wantBlocking = false;
    m_usingEntity = kNoEntity;
    m_using = false;
}

// --- Replacing the player ---------------------------------------------------------------------

bool PlayerCharacter::ReplacePlayer(const char* defName) {
    // Works in three stages: set the old player aside and spawn the new one, copy over what the
    // player keeps, then remove the old one. Until the new player has been confirmed nothing of
    // the old one is changed, so a failure can simply put him back.
    PlayerCharacter* old = g_playerCoreCurrent;
    // There has to be a player to replace, and one replacement at a time: the replaced pointer has
    // room for a single player, who keeps it until he is destroyed.
    if (old == nullptr || g_playerCoreReplaced != nullptr) return false;
    g_playerCoreReplaced = old;
    // Emptied so that the constructor of the new player fills it. What it holds after the spawn
    // tells whether a player was made at all.
    g_playerCoreCurrent = nullptr;

    EntityContainer* container = GetEntityContainer();
    BaseEntity* spawned = container != nullptr && defName != nullptr
                              ? container->SpawnEntityByDefName("Player", defName)
                              : nullptr;
    PlayerCharacter* player = g_playerCoreCurrent;
    // Three cases fail here: nothing was spawned, the spawned entity is not a player, or the
    // current player is a different object from the one spawned.
    if (spawned == nullptr || player == nullptr || static_cast<BaseEntity*>(player) != spawned) {
        if (spawned != nullptr) spawned->Remove();
        // A spawned player that is not the new one may have taken the
        // installations: the old player takes them back.
        PlayerCoreMakeCurrent(old);
        // Cleared after the old player is current again, which also allows a later call to try
        // another def.
        g_playerCoreReplaced = nullptr;
        return false;
    }

    // The place and direction are set before the physics is initialised, so the body starts where
    // the old player stood and not at the spawn position.
    player->SetPosDir(old->GetDir(), old->GetWorldPosition());
    player->InitPhysics();

    // Done before the copying below, so the values taken over are those left once the old player's
    // abilities are off.
    old->SwitchOffAbilities();

    player->godMode = old->godMode;
    player->energizer = old->energizer;
    player->undying = old->undying;

    // Health is carried as a share, since the two defs may have different maxima: 60 of 120
    // becomes 100 of 200. The test avoids a division by zero, and the new player then keeps the
    // health from his spawn.
    if (old->m_maxHealth > 0.0f) {
        const float health = old->m_health / old->m_maxHealth * player->m_maxHealth;
        player->m_health = health;
        // A share above one is kept by raising the maximum: 150 of 100 with a new maximum of 200
        // gives 300, and the maximum becomes 300 as well. Energy has no such step.
        if (health > player->m_maxHealth) player->m_maxHealth = health;
    }
    if (old->m_maxEnergy > 0.0f) player->m_energy = old->m_energy / old->m_maxEnergy * player->m_maxEnergy;

    // The weapons come before SelectWeapon further down, so the index chosen there finds them in
    // the player's hands.
    player->CarryMeleeWeapon(*old);
    player->CarryRangedWeapon(*old);

    // Ammo and grenades are copied as plain counts, unlike health and energy, which are scaled to
    // the new maxima.
    for (int32_t type = 0; type < kAmmoPools; ++type) player->m_ammo[type] = old->m_ammo[type];
    player->m_grenadeCount = old->m_grenadeCount;
    player->m_alreadyHadGrenades = old->m_alreadyHadGrenades;
    player->SelectWeapon(old->m_curWeaponIdx, false);

    player->m_alowedAbilities = old->m_alowedAbilities;
    ReapplyAbilities();

    // Whatever slow motion was running ends here; the new player starts at normal speed.
    GetGameTimer().SetTimeFactor(1.0f);
    // The old player goes last, because the steps above still read from him. The event follows, so
    // whoever handles it finds the replacement done.
    old->Remove();
    if (Kernel* kernel = GetKernel()) kernel->PostChecked(KernelEvent{kEventPlayerReplaced, 0, 0});
    return true;
}

// Gives this player a fresh weapon of the same def; the old player's own weapon stays with him.
// Nothing happens when the old player has none, when this player's def does not use melee weapons,
// or when Spawn has already provided a starting weapon, which takes precedence.
void PlayerCharacter::CarryMeleeWeapon(PlayerCharacter& old) {
    const MeleeWeaponBase* carried = old.GetMeleeWeapon();
    if (carried == nullptr || !m_useMeleeWeapon || m_meleeWeapon != nullptr) return;
    MeleeWeaponBase* weapon = SpawnMeleeWeapon(carried->GetDefName());
    if (weapon == nullptr) return;
    m_meleeWeapon = weapon;
    // The bone is taken from the new player's def, as his skeleton may name it differently.
    // LP_right serves both when there is no def and when the def lacks the key.
    const ScriptDict* def = m_def != nullptr ? &m_def->m_table : nullptr;
    const char* bone = def != nullptr ? def->GetStringDef("melee_weapon_lp", "LP_right") : "LP_right";
    BindChildToBoneName(bone, weapon, this);
    weapon->SetOwner(this);
    // The weapon that does not belong to the old player's mode is hidden. CarryRangedWeapon has
    // the opposite condition, so of two carried weapons exactly one is hidden.
    if (!old.m_meleeMode) weapon->SetHidden(true);
}

// Follows the same rules as CarryMeleeWeapon, except that the bone is named by the weapon and not
// by the player's def.
void PlayerCharacter::CarryRangedWeapon(PlayerCharacter& old) {
    WeaponBase* carried = old.GetRangedWeapon();
    if (carried == nullptr || !m_useRangedWeapon || m_rangedWeapon != nullptr) return;
    WeaponBase* weapon = SpawnRangedWeapon(carried->GetDefName());
    if (weapon == nullptr) return;
    m_rangedWeapon = weapon;
    BindChildToBoneName(weapon->GetBindBone(), weapon, this);
    weapon->SetOwner(this);
    // The rounds in the clip are carried separately from the pools: a firearm with 7 rounds left
    // arrives with 7 and not with the load it was spawned with.
    weapon->SetAmmo(carried->m_ammoLeft);
    if (old.m_meleeMode) weapon->SetHidden(true);
}

// --- The drawing input --------------------------------------------------------------------------

void PlayerCharacter::ActionEnableDrawing(InputData& data) {
    (void)data;
    // The player is shown first and the children one by one, which allows the weapon that is put
    // away to be left out.
    SetHiddenFlag(false);
    // The weapon of the other mode stays put away.
    const BaseEntity* away = m_meleeMode ? m_rangedWeapon : m_meleeWeapon;
    // When the other mode has no weapon, away is null; no child matches it and each one is shown.
    for (BaseEntity* child = GetFirstChild(); child != nullptr; child = child->GetNextSibling())
        if (child != away) child->SetHidden(false);
}

// --- The world's on-foot player and the cameras' character ---------------------------------

Vec3 PlayerCharacter::GetPosition() const {
    return const_cast<PlayerCharacter*>(this)->GetWorldPosition();
}

Vec3 PlayerCharacter::GetCentre() const {
    Vec3 min;
    Vec3 max;
    const_cast<PlayerCharacter*>(this)->GetWorldBounds(min, max);
    // The middle of the world bounds, which is generally not the point GetPosition returns: bounds
    // from 0 to 1.8 in height give 0.9.
    return (min + max) * 0.5f;
}

Vec3 PlayerCharacter::GetBoxCentre() const {
    return GetCentre();
}

Vec3 PlayerCharacter::GetForward() const {
    const Vec3 forward = const_cast<PlayerCharacter*>(this)->GetDir();
    const float length = forward.Length();
    // Callers can rely on a unit vector. A direction of zero length cannot be normalised, so -Z
    // stands in for it, the forward of an unrotated transform.
    return length > 0.0f ? forward * (1.0f / length) : Vec3{0.0f, 0.0f, -1.0f};
}

Vec3 PlayerCharacter::GetVelocity() const {
    const PhysicsCharacter* body = GetCharacterBody();
    const PhysicsObject* object = body != nullptr ? body->GetObject() : nullptr;
    // Without a character body or its physics object the player counts as standing still, so
    // callers need not ask whether physics is running.
    return object != nullptr ? object->GetLinearVelocity() : Vec3{};
}

bool PlayerCharacter::GetCameraBone(Vec3& out) const {
    // False means the model or its lp_camera bone is missing, and out is then untouched, so a
    // caller's preset position survives.
    if (GetModel() == nullptr) return false;
    const int32_t bone = FindBone("lp_camera");
    if (bone < 0) return false;
    out = const_cast<PlayerCharacter*>(this)->GetBoneWorldTransform(bone).GetTranslation();
    return true;
}

bool PlayerCharacter::IsDead() const {
    // Either flag is enough: a player marked as removed counts as dead even when he was not
    // killed, as the old one may be after a replacement.
    return (BaseEntity::m_flags & (kEntityDead | kEntityRemoved)) != 0;
}

bool PlayerCharacter::IsMoving() const {
    // Judged by the controls and not by speed: pushing against a wall counts as moving, while
    // being pushed along the ground without input does not. In the air the player is moving even
    // with no input.
    return m_moveInput.HasInput() || IsInAir();
}

float PlayerCharacter::GetAccuracy() const {
    const ScriptDict empty;
    // The empty table stands in when there is no def, so each factor falls back to its default. It
    // is a named local because def may refer to it until the method returns.
    const ScriptDict& def = m_def != nullptr ? m_def->m_table : empty;
    auto factor = [&def](const char* key, float fallback) {
        float value = fallback;
        PlayerCoreReadFloat(def, key, value);
        return value;
    };
    const bool moving = IsMoving();
    // A recent hit is tested first and outweighs aiming. A hit at 20.0 holds until just before
    // 21.0 on the game clock. An active block lifts the penalty, and the code below then treats
    // the player as aiming.
    if (GetGameTimer().GetGameTime() < m_lastPainTime + kPlayerCorePainAccuracyTime && !m_isBlockActive) {
        const float pain = factor("pain_accuracy", kPlayerCorePainAccuracy);
        // The two penalties are not multiplied; the smaller one counts. With the default 0.6 for
        // both the result is 0.6, and a def with a walk_accuracy of 0.4 gives 0.4 while moving.
        return moving ? std::min(pain, factor("walk_accuracy", kPlayerCoreWalkAccuracy)) : pain;
    }
    const bool aiming = IsAiming() || m_isBlockActive;
    // The combined case has to come before the single ones, or a player who aims while walking
    // would get the plain walking factor. With the defaults the results are 1.3 for both, 0.6 for
    // moving, 2.0 for aiming and 1.0 for neither.
    if (moving && aiming) return factor("walk_aim_accuracy", kPlayerCoreWalkAimAccuracy);
    if (moving) return factor("walk_accuracy", kPlayerCoreWalkAccuracy);
    if (aiming) return factor("aim_accuracy", kPlayerCoreAimAccuracy);
    return 1.0f;
}

} // namespace kyv::game
