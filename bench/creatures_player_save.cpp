// The on-foot player's save: its data description's own members (139) and
// the block after the animated entity's state (the four body-blow slots with
// their hit queries and slash tails, the ability levels, the pools and their
// capacities), as the save writes them, against the same fields written
// straight with BinaryBuffer in a plain loop. 32 players with filled slots
// and a queued state, each saved 64 times a pass into one reused buffer.
// Target: the save within 1.3x of the plain writes (BM_PlayerSaveRatio's
// counter "ratio"; "engine_ns" and "bare_ns" per player save).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "BenchStats.h"
#include "core/BinaryBuffer.h"
#include "core/ClassInfo.h"
#include "core/Timer.h"
#include "creatures/CreatureClasses.h"
#include "creatures/player/PlayerCharacter.h"
#include "creatures/weapons/SlashTail.h"
#include "entities/EntityLibraryClasses.h"
#include "world/entity/DataDesc.h"
#include "world/entity/EntityContainer.h"
#include "world/entity/GameClasses.h"

namespace {

using namespace kyv;

// Times two ways of producing the same bytes from a filled player: the engine's description-driven
// save followed by its extra block, and hand-written calls in the same order. The scene builds the
// players once per benchmark call and owns the one buffer and the success flag that both passes
// use. Before timing, one player is saved both ways and compared byte by byte, so a field added,
// dropped or moved on one side stops the run. The two passes then alternate, each returning its
// own seconds, and the success flag is read at the end.
constexpr int kPlayers = 32;
// One pass makes 32 * 64 = 2048 saves; the same product is handed to the runner as the divisor for
// per-save figures, so both passes must loop over both constants.
constexpr int kSavesPerPass = 64;

// Turns an entity pointer into the id written for it, with -1 for a null pointer. The value for
// null has to match the engine's, since the byte comparison before timing covers these fields too.
int32_t BenchEntityId(const ai::BaseEntity* entity) {
    return entity != nullptr ? entity->m_id.value : int32_t(-1);
}

// The player's members, one write each, in the description's order.
bool BareMembers(game::PlayerCharacter& player, BinaryBuffer& image) {
    // Every line below performs its write first and then combines the result with this flag. A
    // failed write is therefore remembered, but the later writes still run. With the operands
    // swapped, one failure would skip the rest and shorten the image.
    bool written = true;
    // Flags take one byte each, forced to 1 or 0, so the image does not depend on how a bool is
    // stored in memory.
    written = image.WriteByte(player.godMode ? 1 : 0) && written;
    written = image.WriteByte(player.energizer ? 1 : 0) && written;
    written = image.WriteByte(player.undying ? 1 : 0) && written;
    written = image.WriteByte(player.rageMode ? 1 : 0) && written;
    written = image.WriteByte(player.m_useMeleeWeapon ? 1 : 0) && written;
    // The weapons are held as plain pointers, which mean nothing in a saved image, so their ids
    // are written instead.
    written = image.WriteValue(BenchEntityId(player.m_meleeWeapon)) && written;
    written = image.WriteValue(BenchEntityId(player.m_newMeleeWeapon)) && written;
    written = image.WriteValue(player.m_meleeDamageScale) && written;
    written = image.WriteValue(player.m_meleeAnimRestTime) && written;
    written = image.WriteValue(player.m_meleeStartExceedTime) && written;
    written = image.WriteValue(player.m_meleeStopExceedTime) && written;
    written = image.WriteByte(player.m_meleeNeedToStart ? 1 : 0) && written;
    written = image.WriteByte(player.m_meleeNeedToStop ? 1 : 0) && written;
    written = image.WriteValue(player.m_rotDir) && written;
    written = image.WriteVec3(player.m_castedAwayDir) && written;
    written = image.WriteVec3(player.m_castedAwayAddDisp) && written;
    written = image.WriteValue(player.m_jumpStage) && written;
    written = image.WriteByte(player.m_moveJump ? 1 : 0) && written;
    written = image.WriteValue(player.m_moveJumpYaw) && written;
    written = image.WriteValue(player.m_fallTime) && written;
    written = image.WriteValue(player.m_slideTime) && written;
    written = image.WriteValue(player.m_fallStartHeight) && written;
    written = image.WriteVec3(player.m_jumpSpeed) && written;
    written = image.WriteValue(player.m_safeFallHeight) && written;
    written = image.WriteValue(player.m_fatalFallHeight) && written;
    written = image.WriteByte(player.m_isHitting ? 1 : 0) && written;
    written = image.WriteByte(player.m_meleeHitKick ? 1 : 0) && written;
    written = image.WriteByte(player.m_isFiring ? 1 : 0) && written;
    written = image.WriteByte(player.m_isBlockActive ? 1 : 0) && written;
    written = image.WriteByte(player.m_isHarvesting ? 1 : 0) && written;
    written = image.WriteByte(player.m_isPickingUpMelee ? 1 : 0) && written;
    written = image.WriteByte(player.m_isPickingUpRanged ? 1 : 0) && written;
    written = image.WriteByte(player.m_isCastedAway ? 1 : 0) && written;
    written = image.WriteByte(player.m_fatalityMode ? 1 : 0) && written;
    written = image.WriteByte(player.m_meleeMode ? 1 : 0) && written;
    written = image.WriteByte(player.m_wantJump ? 1 : 0) && written;
    written = image.WriteByte(player.m_wantFire ? 1 : 0) && written;
    written = image.WriteByte(player.m_wantReload ? 1 : 0) && written;
    written = image.WriteByte(player.m_wantThrowGrenade ? 1 : 0) && written;
    written = image.WriteByte(player.m_wantBlocking ? 1 : 0) && written;
    written = image.WriteByte(player.m_wantAim ? 1 : 0) && written;
    written = image.WriteByte(player.m_wantHarvest ? 1 : 0) && written;
    written = image.WriteByte(player.m_breakCombo ? 1 : 0) && written;
    // This entity is held by id rather than by pointer, so the stored value is written as it is,
    // without the null test that the weapon pointers need.
    written = image.WriteValue(player.m_aimingEntity.value) && written;
    written = image.WriteVec3(player.m_aimingPoint) && written;
    written = image.WriteByte(player.m_aimingToFriendly ? 1 : 0) && written;
    written = image.WriteValue(player.m_hitInCombo) && written;
    written = image.WriteValue(player.m_lastTimeOfFirstAttack) && written;
    written = image.WriteValue(player.m_kickTimeout) && written;
    written = image.WriteValue(player.m_desiredAimYaw) && written;
    written = image.WriteValue(player.m_currentAimYaw) && written;
    written = image.WriteValue(player.m_currentAimPitch) && written;
    written = image.WriteValue(player.m_currentMoveRoll) && written;
    written = image.WriteValue(player.m_desiredMoveRoll) && written;
    written = image.WriteValue(player.m_cameraDeltaYaw) && written;
    written = image.WriteValue(player.m_alowedAbilities) && written;
    written = image.WriteValue(player.m_maxEnergy) && written;
    written = image.WriteValue(player.m_energy) && written;
    written = image.WriteValue(player.m_airControlSpeed) && written;
    written = image.WriteValue(player.m_startRotationAngle) && written;
    written = image.WriteValue(player.m_stopRotationAngle) && written;
    written = image.WriteValue(player.m_stateTimer) && written;
    written = image.WriteValue(player.m_relaxTimer) && written;
    written = image.WriteValue(player.m_lastMeleeHitFleshTime) && written;
    written = image.WriteValue(player.m_reloadDelay) && written;
    written = image.WriteValue(player.m_fireOnceDelay) && written;
    written = image.WriteValue(player.m_grenadeCount) && written;
    written = image.WriteValue(player.m_maxGrenadeCount) && written;
    written = image.WriteByte(player.m_alreadyHadGrenades ? 1 : 0) && written;
    written = image.WriteByte(player.m_rollGrenade ? 1 : 0) && written;
    written = image.WriteValue(player.m_rollGrenadeEnergy) && written;
    written = image.WriteByte(player.m_useRangedWeapon ? 1 : 0) && written;
    written = image.WriteByte(player.m_weaponBlockedByWall ? 1 : 0) && written;
    written = image.WriteValue(player.m_weaponLowerTimer) && written;
    written = image.WriteValue(player.m_fireJoint) && written;
    written = image.WriteValue(player.m_timeFromLastShot) && written;
    written = image.WriteValue(player.m_timeBetweenShots) && written;
    written = image.WriteValue(player.m_shotDispersion) && written;
    // The ranged weapons are pointers again and go through the id helper, while the turret and
    // shield just below are held by id.
    written = image.WriteValue(BenchEntityId(player.m_rangedWeapon)) && written;
    written = image.WriteValue(BenchEntityId(player.m_newRangedWeapon)) && written;
    written = image.WriteValue(player.m_turret.value) && written;
    written = image.WriteValue(player.m_shield.value) && written;
    written = image.WriteValue(player.m_weaponEnergy) && written;
    written = image.WriteValue(player.m_weaponMaxEnergy) && written;
    written = image.WriteValue(player.m_weaponEnergyRegenerateRate) && written;
    written = image.WriteValue(player.m_fireAutoEnergy) && written;
    written = image.WriteValue(player.m_fireOnceEnergy) && written;
    written = image.WriteValue(player.m_weaponTransparencyVal) && written;
    written = image.WriteValue(player.m_rangeDamageScale) && written;
    written = image.WriteValue(player.m_grenade.value) && written;
    written = image.WriteValue(player.m_curWeaponIdx) && written;
    written = image.WriteValue(player.m_prevWeaponIdx) && written;
    written = image.WriteValue(player.m_weaponIdxBeforeRage) && written;
    written = image.WriteVec3(player.m_addDisplacement) && written;
    written = image.WriteVec3(player.m_cameraDir) && written;
    written = image.WriteValue(player.m_harvestCorpse.value) && written;
    written = image.WriteValue(player.m_harvestCocoon.value) && written;
    written = image.WriteValue(player.m_harvestTime) && written;
    written = image.WriteByte(player.m_harvestPuzzleComplete ? 1 : 0) && written;
    written = image.WriteValue(player.m_fatalityTarget.value) && written;
    written = image.WriteByte(player.m_isMutant ? 1 : 0) && written;
    written = image.WriteByte(player.m_mutantChanging ? 1 : 0) && written;
    written = image.WriteValue(player.m_mutantChangeTime) && written;
    // The state thread writes its own bytes here, in the middle of the plain fields. Its place in
    // the sequence matters as much as that of a single value, because everything after it shifts
    // if it moves.
    written = player.m_stateThread.Save(image) && written;
    written = image.WriteByte(player.m_using ? 1 : 0) && written;
    written = image.WriteValue(player.m_usingEntity.value) && written;
    written = image.WriteValue(player.m_turretUsingDelay) && written;
    written = image.WriteValue(player.m_wouldBeUsedEntity.value) && written;
    written = image.WriteValue(player.m_healthAbsorbInRage) && written;
    written = image.WriteValue(player.m_healthRegenerateRate) && written;
    written = image.WriteValue(player.m_rageEnergyToActivate) && written;
    written = image.WriteValue(player.m_rageEnergyCost) && written;
    written = image.WriteValue(player.m_alienViewEnergyToActivate) && written;
    written = image.WriteValue(player.m_alienViewEnergyCost) && written;
    written = image.WriteValue(player.m_shieldEnergyToActivate) && written;
    written = image.WriteValue(player.m_shieldEnergyCost) && written;
    written = image.WriteValue(player.m_swarmIsolateEnergy) && written;
    written = image.WriteValue(player.m_timeToIsolateFromSwarm) && written;
    written = image.WriteValue(player.m_healthRegenerateTimer) && written;
    written = image.WriteValue(player.m_rageDamageScale) && written;
    written = image.WriteValue(player.m_rageObtainedDamageScale) && written;
    written = image.WriteValue(player.m_harvestSoulScale) && written;
    written = image.WriteValue(player.m_harvestGeneProb) && written;
    written = image.WriteValue(player.m_rageGibProbability) && written;
    written = image.WriteValue(player.m_harvestSoulLeft) && written;
    written = image.WriteValue(player.m_harvestHealthLeft) && written;
    written = image.WriteValue(player.m_paralyzeTime) && written;
    written = image.WriteValue(player.m_poisoningTimer) && written;
    written = image.WriteValue(player.m_poisoningRate) && written;
    written = image.WriteValue(player.m_poisoningFullTimer) && written;
    written = image.WriteValue(player.m_normalSlomoScale) && written;
    written = image.WriteValue(player.m_slomoDeadlyStrikeTimeout) && written;
    written = image.WriteByte(player.m_alienView ? 1 : 0) && written;
    written = image.WriteValue(player.m_lastPainSoundTime) && written;
    written = image.WriteValue(player.m_lastPainTime) && written;
    // The second member that saves itself. The scene gives each player one head target, so there
    // is an entry to write here.
    written = player.m_headTargets.SaveState(image) && written;
    written = image.WriteByte(player.m_doSwarmIsolate ? 1 : 0) && written;
    written = image.WriteByte(player.m_explosionRing ? 1 : 0) && written;
    written = image.WriteValue(player.m_explosionRingStarted) && written;
    // True only if every write above succeeded. A member added to the player's description needs a
    // matching line at the same position in this function, or the comparison before timing ends
    // the benchmark.
    return written;
}

// Writes one body-blow slot: the hit query and the tail through their own save methods, then the
// slot's plain fields. The tail is dereferenced without a test, so the slot must already have one.
bool BareSlot(const game::PlayerMeleeSlot& slot, BinaryBuffer& image) {
    bool written = slot.query.SaveState(image);
    written = slot.tail->SaveState(image) && written;
    written = image.WriteValue(slot.joint) && written;
    written = image.WriteByte(slot.kick ? 1 : 0) && written;
    written = image.WriteByte(slot.needToStart ? 1 : 0) && written;
    written = image.WriteByte(slot.needToStop ? 1 : 0) && written;
    written = image.WriteVec3(slot.tailOffset) && written;
    written = image.WriteValue(slot.startExceedTime) && written;
    // The write stands on the left of the result, so the last field is written even when an
    // earlier one failed.
    return image.WriteValue(slot.stopExceedTime) && written;
}

// The hand-written counterpart of the scene's EngineSave. It only appends, so the caller must
// clear the buffer first, or the image of the former player stays in front of the new one.
bool BareSave(game::PlayerCharacter& player, BinaryBuffer& image) {
    bool written = BareMembers(player, image);
    // The slots follow the members directly, and each array below is written whole, with no count
    // in front of it.
    for (const game::PlayerMeleeSlot& slot : player.m_meleeSlots) written = BareSlot(slot, image) && written;
    // The second level array goes before the first. This order is part of the format being
    // matched; swapping the two loops would keep the size equal but change the bytes wherever the
    // levels differ.
    for (int32_t level : player.m_abilityLevel2) written = image.WriteValue(level) && written;
    for (int32_t level : player.m_abilityLevel1) written = image.WriteValue(level) && written;
    for (int32_t rounds : player.m_ammo) written = image.WriteValue(rounds) && written;
    for (int32_t capacity : player.m_ammoCapacity) written = image.WriteValue(capacity) && written;
    return written;
}

// Owns what both passes share: the filled players, the buffer they write into and the running
// success flag. Using the same objects on both sides keeps differences in data or buffer out of
// the ratio.
class PlayerSaveScene {
public:
    PlayerSaveScene() {
        game::InstallEntityLibraryClasses();
        game::InstallCreatureClasses();
        // The benchmark library may call the benchmark function several times, and each call
        // builds a new scene. Emptying the registry before registering keeps the classes of an
        // earlier scene from being there already.
        ClassInfo::ResetRegistry();
        ClassInfo::Register(ai::EntityContainer::s_classInfo);
        ai::RegisterGameClasses();
        // Set before the tails are filled, because the times given to them below start from the
        // same 50 seconds.
        GetGameTimer().SetGameTime(50.0f);
        for (int i = 0; i < kPlayers; ++i) {
            auto player = std::make_unique<game::PlayerCharacter>();
            for (int32_t s = 0; s < game::PlayerCharacter::kMeleeSlots; ++s) {
                game::PlayerMeleeSlot& slot = player->m_meleeSlots[s];
                slot.joint = s;
                // Varies by player: player 0 gets 10 and player 31 gets 41.
                slot.query.SetDamage(float(10 + i));
                slot.tail->Begin(60.0f);
                // Twelve updates per tail, with x running from 0 to 11 and the time from 50.00 to
                // 50.11, so that the tail's save has samples to work on rather than a freshly
                // begun tail.
                for (int32_t k = 0; k < 12; ++k)
                    slot.tail->Update(Vec3{float(k), 1.0f, 0.0f}, Vec3{float(k), 2.0f, 0.0f},
                                      50.0f + 0.01f * k, 0.012f);
            }
            // Levels cycle through 0 to 5: ability 5 gets 5 and ability 6 starts again at 0.
            for (int32_t a = 0; a < game::kAbilityCount; ++a) player->m_abilityLevel1[a] = a % 6;
            // Only entry 1 is changed, from 30 for player 0 to 61 for player 31; the other entries
            // keep what the constructor gave them.
            player->m_ammo[1] = 30 + i;
            player->m_energy = float(i);
            player->m_cameraDir = Vec3{0.0f, 0.0f, -1.0f};
            player->m_headTargets.Add(Vec3{1.0f, 2.0f, 3.0f}, 0.5f, game::kAttentionPoint, nullptr, 2.0f);
            players.push_back(std::move(player));
        }
        // The description is copied so that cutting its base link below changes only this scene's
        // copy and leaves the shared one intact for other users.
        own = game::g_playerCharacterDataDesc;
        own.base = nullptr; // the player's own members, not its bases'
    }
    PlayerSaveScene(const PlayerSaveScene&) = delete;
    PlayerSaveScene& operator=(const PlayerSaveScene&) = delete;

    // The engine side of the comparison: members first, then the extra block, appended to the same
    // buffer. The caller clears the buffer, as for BareSave.
    bool EngineSave(game::PlayerCharacter& player, BinaryBuffer& image) const {
        // The result is kept in a local so that the extra block is still written when the members
        // fail, as the plain version also carries on after a failure.
        const bool members = ai::SaveDataDescState<ai::BaseEntity>(own, player, image);
        return player.SaveExtraBlock(image) && members;
    }

    // Held by pointer, so a player stays at its address when the vector grows.
    std::vector<std::unique_ptr<game::PlayerCharacter>> players;
    ai::DataDescHeader own{};
    BinaryBuffer image;
    // Stays false once any save in either kind of pass has failed. The passes only update it; the
    // benchmark reads it after timing.
    bool ok = true;
};

// Returns the seconds taken by 2048 engine saves. Its loop, clearing and flag handling mirror
// BarePass line for line, so their cost falls on both sides; a change to one has to be made in the
// other.
double EnginePass(PlayerSaveScene& scene) {
    const auto start = std::chrono::steady_clock::now();
    for (int round = 0; round < kSavesPerPass; ++round) {
        for (auto& player : scene.players) {
            // Clearing inside the inner loop makes each save start from an empty image. Otherwise
            // the buffer would grow through the pass and the timing would include that growth.
            scene.image.Clear();
            // The save is the left operand, so it runs even after an earlier failure. The other
            // way round, one failure would turn the remaining saves into no work and make the pass
            // look fast.
            scene.ok = scene.EngineSave(*player, scene.image) && scene.ok;
        }
    }
    // Keeps the compiler from treating the buffer's data pointer as unused. At this point the
    // buffer holds the image of the last player only.
    benchmark::DoNotOptimize(scene.image.GetData());
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double BarePass(PlayerSaveScene& scene) {
    const auto start = std::chrono::steady_clock::now();
    for (int round = 0; round < kSavesPerPass; ++round) {
        for (auto& player : scene.players) {
            scene.image.Clear();
            scene.ok = BareSave(*player, scene.image) && scene.ok;
        }
    }
    benchmark::DoNotOptimize(scene.image.GetData());
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Checks that the two sides agree, then times them in turns. Scene construction and the check
// happen before the runner starts, and the passes read the clock themselves, so neither is
// counted.
void BM_PlayerSaveRatio(benchmark::State& state) {
    PlayerSaveScene scene;
    // Both write the same bytes, or the comparison means nothing.
    BinaryBuffer engine;
    // The check uses two buffers of its own because both images must exist at once, while the
    // scene's single buffer holds one.
    BinaryBuffer bare;
    // The tests run in a needed order: both saves must succeed before their output is looked at,
    // and the sizes must be equal before memcmp, which reads the engine's size from both buffers.
    if (!scene.EngineSave(*scene.players[0], engine) || !BareSave(*scene.players[0], bare) ||
        engine.GetSize() != bare.GetSize() ||
        std::memcmp(engine.GetData(), bare.GetData(), engine.GetSize()) != 0) {
        // Marks the run as failed and returns before any pass is timed, so no ratio is reported
        // for images that do not match.
        state.SkipWithError("the two saves differ");
        return;
    }
    // The first pass given is the engine's and the second the plain one.
    kyv::bench::RunAlternatingPasses(
        state, double(kPlayers) * kSavesPerPass, [&] { return EnginePass(scene); },
        [&] { return BarePass(scene); });
    // Tested once after all passes rather than inside them, which keeps the branch and the error
    // report out of the timed loops.
    if (!scene.ok) state.SkipWithError("a save failed");
}
// Manual time makes the library use the seconds reported to it instead of its own clock around the
// loop. Five repetitions of at least one second are run, and only their aggregates, such as mean
// and median, are printed.
BENCHMARK(BM_PlayerSaveRatio)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->MinTime(1.0)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

} // namespace
