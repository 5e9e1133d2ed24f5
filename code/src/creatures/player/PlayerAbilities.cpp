// PlayerCharacter: the abilities. Their levels and the def's values by
// level (ApplyAbilityLevels), allowing and forbidding them, spending energy,
// the weapon energy check, the active abilities' starts (the shield block,
// alien view, rage mode, swarm isolate), the frame's drains of rage mode
// and the alien view, and switching the running abilities off (rage mode,
// the alien view, swarm isolate, the ringing after a near blast).
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "core/Cvar.h"
#include "core/Kernel.h"
#include "core/Log.h"
#include "core/Timer.h"
#include "creatures/creatures/PlayerStateEntities.h"
#include "creatures/player/PlayerCharacter.h"
#include "creatures/weapons/Shield.h"
#include "script/ScriptDict.h"
#include "world/entity/EntityDefs.h"
#include "world/entity/StateNames.h"

#define PLAYER_ABILITIES_LOG_ERROR(...)                                                                      \
    ::kyv::LogPrint("Pelnor/PlayerCharacter", __LINE__, ::kyv::LOG_ERROR, __VA_ARGS__)

namespace kyv::game {

// The time-scale factor of the world while swarm isolate runs.
Cvar g_cvarGameSlomoScaleSwarmIsolate("game_slomoScaleSwarmIsolate", "0.5", nullptr, CVAR_SAVED, -FLT_MAX,
                                      FLT_MAX);

namespace {

// The cue key of the abilities' sounds (rage stop, ability failed).
constexpr int32_t kAbilitySoundKey = 0;

void AbilityPost(int32_t id, int32_t param1 = 0, int32_t param2 = 0) {
    if (Kernel* kernel = GetKernel()) kernel->PostChecked(KernelEvent{id, param1, param2});
}

// Takes cost from energy; when it is not covered the energy becomes 0 and
// the answer is false.
bool AbilityDrain(float& energy, float cost) {
    if (cost <= energy) {
        energy -= cost;
        return true;
    }
    energy = 0.0f;
    return false;
}

} // namespace

bool PlayerCharacter::SpendEnergy(float amount) {
    if (energizer) return true;
    if (!(amount <= m_energy)) return false; // NaN included
    m_energy -= amount;
    return true;
}

void PlayerCharacter::UpdateRage() {
    if (!rageMode) return;
    const float delta = GetGameTimer().GetDelta();
    // The slow motion after a deadly blow runs on the player's time.
    if (m_slomoDeadlyStrikeTimeout > 0.0f) {
        m_slomoDeadlyStrikeTimeout -= delta;
        GameTimer& timer = GetGameTimer();
        if (m_slomoDeadlyStrikeTimeout <= 0.0f && timer.GetTimeFactor() != 1.0f)
            timer.SetTimeFactor(m_normalSlomoScale);
    }
    if (energizer) return;
    if (!AbilityDrain(m_energy, m_rageEnergyCost * delta)) StopRageMode();
}

void PlayerCharacter::UpdateAlienView() {
    if (!m_alienView || energizer) return;
    if (!AbilityDrain(m_energy, m_alienViewEnergyCost * GetGameTimer().GetDelta())) EndAlienView();
}

void PlayerCharacter::StopRageMode() {
    rageMode = false;
    SelectWeapon(m_weaponIdxBeforeRage, false);
    PlaySoundFromDef("rage_stop_sound", kAbilitySoundKey, 0u, 1.0f);
    CallPostEffect("StopRageMode");
    AbilityPost(kEventPlayerRageStopped);
    GetGameTimer().SetTimeFactor(1.0f);
}

void PlayerCharacter::StopRageIfOn() {
    if (rageMode) StopRageMode();
}

void PlayerCharacter::EndAlienView() {
    if (!m_alienView) return;
    m_alienView = false;
    CallPostEffect("EndAlienView");
    EnvPlayerState::FireOnDeactivateAlienView(this, this);
}

void PlayerCharacter::EndSwarmIsolate() {
    if (!m_doSwarmIsolate) return;
    m_doSwarmIsolate = false;
    ShowWeapons(false);
    GetGameTimer().SetTimeFactor(1.0f);
}

void PlayerCharacter::SwitchOffAbilities() {
    StopRageIfOn();
    EndAlienView();
    EndSwarmIsolate();
    m_explosionRing = false;
    m_explosionRingStarted = -1.0f;
}

// --- Levels -------------------------------------------------------------------------------------

namespace {

// One value an ability's level selects: the def key (a table of up to six
// floats, element n + 1 for level n), which of the two levels, its default
// and the member it sets.
struct AbilityLevelValue {
    int32_t ability;
    const char* key;
    int32_t level; // 1 or 2
    float fallback;
    float PlayerCharacter::*member;
};

// The values every level change reads again. Evolution's capacity and
// transformation's four values are read only while allowed (below).
constexpr AbilityLevelValue kAbilityLevelValues[] = {
    {kAbilityHarvest, "harvest_soul_scale", 1, 1.0f, &PlayerCharacter::m_harvestSoulScale},
    {kAbilityHarvest, "harvest_gene_prob", 2, 0.1f, &PlayerCharacter::m_harvestGeneProb},
    {kAbilityRageMode, "energy_rage_activate", 1, 10.0f, &PlayerCharacter::m_rageEnergyToActivate},
    {kAbilityRageMode, "energy_rage_cost", 1, 50.0f, &PlayerCharacter::m_rageEnergyCost},
    {kAbilityRageMode, "rage_health_absorb", 2, 1.0f, &PlayerCharacter::m_healthAbsorbInRage},
    {kAbilityRageMode, "rage_obtained_damage_scale", 2, 0.0f, &PlayerCharacter::m_rageObtainedDamageScale},
    {kAbilityAlienView, "energy_alienview_activate", 1, 10.0f, &PlayerCharacter::m_alienViewEnergyToActivate},
    {kAbilityAlienView, "energy_alienview_cost", 1, 5.0f, &PlayerCharacter::m_alienViewEnergyCost},
    {kAbilityShield, "energy_shield_activate", 1, 10.0f, &PlayerCharacter::m_shieldEnergyToActivate},
    {kAbilityShield, "energy_shield_cost", 1, 0.2f, &PlayerCharacter::m_shieldEnergyCost},
    {kAbilitySwarmIsolate, "energy_swarm_isolate_activate", 1, 100.0f,
     &PlayerCharacter::m_swarmIsolateEnergy},
    {kAbilitySwarmIsolate, "swarm_isolate_time", 2, 10.0f, &PlayerCharacter::m_timeToIsolateFromSwarm},
    {kAbilityEvolution, "health_regenerate_rate", 2, 10.0f, &PlayerCharacter::m_healthRegenerateRate},
};

// The element of the def's table for the level; the fallback without the
// table or the element. An element that is no finite number is refused
// with the def's name and the fallback kept.
float AbilityLevelRead(const PlayerCharacter& player, const char* key, int32_t level, float fallback) {
    const ScriptDict* def = player.m_def != nullptr ? &player.m_def->m_table : nullptr;
    ScriptDict table;
    float value = fallback;
    if (def == nullptr || !def->GetTable(key, table) || !table.GetFloatAt(level, value)) return fallback;
    if (!std::isfinite(value)) {
        const char* name = player.GetDefName();
        PLAYER_ABILITIES_LOG_ERROR("'%s': %s[%d] is not a finite number", name != nullptr ? name : "", key,
                                   level + 1);
        return fallback;
    }
    return value;
}

// The gene count the puzzle reports for the ability's level 1 or 2.
int32_t AbilityGenes(int32_t ability, int32_t level) {
    return CallUiPuzzleGetNumActiveGenes(ability, level);
}

} // namespace

void PlayerCharacter::ApplyAbilityLevels(int32_t ability, PlayerCharacter* player, int32_t level1,
                                         int32_t level2, bool force) {
    if (player == nullptr || ability < 0 || ability >= kAbilityCount) return;
    PlayerCharacter& p = *player;
    const bool allowed = p.IsAbilityAllowed(ability);
    level1 = allowed ? std::clamp(level1, 0, kMaxAbilityLevel) : 0;
    level2 = allowed ? std::clamp(level2, 0, kMaxAbilityLevel) : 0;
    const bool changed = p.m_abilityLevel1[ability] != level1 || p.m_abilityLevel2[ability] != level2;
    p.m_abilityLevel1[ability] = level1;
    p.m_abilityLevel2[ability] = level2;
    if (!changed && !force) return;

    for (const AbilityLevelValue& value : kAbilityLevelValues) {
        if (value.ability != ability) continue;
        p.*value.member = AbilityLevelRead(p, value.key, value.level == 1 ? level1 : level2, value.fallback);
    }

    switch (ability) {
    case kAbilityShield:
        // The shield takes level 2 first.
        if (Shield* shield = p.GetShield()) shield->ApplyLevels(level2, level1);
        break;
    case kAbilityEvolution:
        if (allowed) {
            p.m_maxEnergy = AbilityLevelRead(p, "max_energy", level1, 100.0f);
            if (force || p.m_energy > p.m_maxEnergy) p.m_energy = p.m_maxEnergy;
            if (p.m_energy < 0.0f) p.m_energy = 0.0f;
        } else {
            p.m_maxEnergy = 0.0f;
            p.m_energy = 0.0f;
        }
        break;
    case kAbilityTransformation:
        if (allowed) {
            p.m_meleeDamageScale = AbilityLevelRead(p, "melee_damage_scale", level2, 1.0f);
            p.m_rangeDamageScale = AbilityLevelRead(p, "range_damage_scale", level1, 1.0f);
            p.m_weaponMaxEnergy = AbilityLevelRead(p, "max_weapon_energy", level1, 100.0f);
            p.m_weaponEnergyRegenerateRate =
                AbilityLevelRead(p, "weapon_energy_regenerate_rate", level1, 20.0f);
            p.m_weaponEnergy = force
                                   ? p.m_weaponMaxEnergy
                                   : std::clamp(p.m_weaponEnergy, 0.0f, std::max(p.m_weaponMaxEnergy, 0.0f));
        } else {
            // The weapon energy stays.
            p.m_meleeDamageScale = 1.0f;
            p.m_rangeDamageScale = 1.0f;
            p.m_weaponMaxEnergy = 0.0f;
            p.m_weaponEnergyRegenerateRate = 0.0f;
        }
        break;
    default:
        break;
    }
}

void PlayerCharacter::SetAbilityAllowed(int32_t ability, bool allowed) {
    // The allowed set is one 32-bit word: no other bit exists.
    if (ability < 0 || ability >= 32) return;
    const uint32_t bit = 1u << uint32_t(ability);
    const uint32_t bits = uint32_t(m_alowedAbilities);
    if (((bits & bit) != 0) == allowed) return;
    m_alowedAbilities = int32_t(allowed ? bits | bit : bits & ~bit);
    if (ability < kAbilityCount)
        ApplyAbilityLevels(ability, this, AbilityGenes(ability, 1), AbilityGenes(ability, 2), true);
    if (!allowed) {
        if (ability == kAbilityRageMode) StopRageIfOn();
        if (ability == kAbilityAlienView) EndAlienView();
        if (ability == kAbilityShield) m_wantBlocking = false;
    }
    AbilityPost(kEventPlayerAbility, ability, allowed ? 1 : 0);
}

void PlayerCharacter::ReapplyAbilities() {
    PlayerCharacter* player = GetCurrent();
    if (player == nullptr) return;
    for (int32_t ability = 0; ability < kAbilityCount; ++ability)
        ApplyAbilityLevels(ability, player, AbilityGenes(ability, 1), AbilityGenes(ability, 2), true);
}

// --- Energy checks and the active abilities -----------------------------------------------------

bool PlayerCharacter::HasWeaponEnergy() const {
    if (energizer || m_useRangedWeapon) return true;
    return m_weaponEnergy >= (IsAiming() ? m_fireOnceEnergy : m_fireAutoEnergy);
}

void PlayerCharacter::PlayAbilityFailedSound() {
    PlaySoundFromDef("ability_failed_sound", kAbilitySoundKey, 0u, 1.0f);
}

void PlayerCharacter::SetBlockRequest(bool on) {
    if (!on) {
        m_wantBlocking = false;
        return;
    }
    if (!IsAbilityAllowed(kAbilityShield) || IsDead() || m_isHarvesting || m_fatalityMode || IsInAir() ||
        m_isHitting)
        return;
    if (m_energy > 0.0f && SpendEnergy(m_shieldEnergyToActivate)) {
        m_wantBlocking = true;
        m_wantReload = false;
        m_wantFire = false;
        StopAiming();
        StopRageIfOn();
        EndAlienView();
        EndSwarmIsolate();
    } else {
        PlayAbilityFailedSound();
    }
}

void PlayerCharacter::SetAlienView(bool on) {
    if (!on) {
        EndAlienView();
        return;
    }
    if (!IsAbilityAllowed(kAbilityAlienView) || IsDead() || m_isHarvesting || m_fatalityMode) return;
    if (!SpendEnergy(m_alienViewEnergyToActivate)) {
        PlayAbilityFailedSound();
        return;
    }
    m_wantBlocking = false;
    StopRageIfOn();
    EndSwarmIsolate();
    if (!m_alienView) {
        m_alienView = true;
        CallPostEffect("StartAlienView");
        EnvPlayerState::FireOnActivateAlienView(this, this);
    }
    OnStateInterrupt(kStateAlienView);
}

void PlayerCharacter::SetSwarmIsolate(bool on) {
    ShowWeapons(on);
    GetGameTimer().SetTimeFactor(on ? g_cvarGameSlomoScaleSwarmIsolate.GetFloat() : 1.0f);
}

bool PlayerCharacter::StartRageMode() {
    if (!IsAbilityAllowed(kAbilityRageMode) || IsDead() || m_isHarvesting || m_fatalityMode || rageMode)
        return false;
    if (!SpendEnergy(m_rageEnergyToActivate)) {
        PlayAbilityFailedSound();
        return false;
    }
    SetBlockRequest(false);
    EndAlienView();
    EndSwarmIsolate();
    m_weaponIdxBeforeRage = m_curWeaponIdx;
    if (m_curWeaponIdx != 0) SelectWeapon(0, true);
    // A rage kill's slow motion returns to the factor that runs now.
    m_normalSlomoScale = GetGameTimer().GetTimeFactor();
    rageMode = true;
    CallPostEffect("StartRageMode");
    return true;
}

bool PlayerCharacter::StartSwarmIsolate() {
    if (!IsAbilityAllowed(kAbilitySwarmIsolate) || IsDead() || m_isHarvesting || m_fatalityMode ||
        IsInAir() || m_doSwarmIsolate)
        return false;
    const float energyBefore = m_energy;
    if (!SpendEnergy(m_swarmIsolateEnergy)) {
        PlayAbilityFailedSound();
        return false;
    }
    m_wantBlocking = false;
    StopRageIfOn();
    EndAlienView();
    m_doSwarmIsolate = true;
    if (!OnStateInterrupt(kStateDoSwarmIsolate)) {
        // The running state refused: nothing started, nothing paid.
        m_doSwarmIsolate = false;
        m_energy = energyBefore;
        return false;
    }
    return true;
}

} // namespace kyv::game
