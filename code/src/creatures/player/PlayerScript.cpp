// The on-foot player as the scripts see it: the PlayerCharacter class row
// with its create function and the methods the UI and mission scripts call
// on the player object (energy, weapons and grenades for the HUD, the
// ability levels, and the harvest puzzle's steps reported back). The base
// classes' methods stay available through the class chain.
#include <algorithm>
#include <cstdint>

#include "creatures/creatures/Cocoon.h"
#include "creatures/player/PlayerCharacter.h"
#include "script/ScriptCall.h"
#include "world/GameClasses.h"

namespace kyv::game {

namespace {

// What one harvested unit of health or energy gives.
constexpr float kPlayerScriptUnitGain = 100.0f;

PlayerCharacter* PlayerScriptSelf(IScriptMethodCall& call) {
    return PlayerCharacter::Cast(call.GetObject(0, PlayerCharacter::ClassRecord()));
}

// The cocoon being harvested while it lives, else null.
Cocoon* PlayerScriptHarvestedCocoon(const PlayerCharacter& player) {
    Cocoon* cocoon = Cocoon::Cast(ai::EntityId::Get(player.m_harvestCocoon));
    return cocoon != nullptr && !cocoon->IsRemoved() ? cocoon : nullptr;
}

float PlayerScriptAddClamped(float value, float gain, float maximum) {
    return std::max(0.0f, std::min(value + gain, maximum));
}

// Each reader answers a neutral value for a call without a player object.
int PlayerScriptGetMaxEnergy(IScriptMethodCall& call) {
    const PlayerCharacter* self = PlayerScriptSelf(call);
    call.PushFloat(self != nullptr ? self->m_maxEnergy : 0.0f);
    return 1;
}

int PlayerScriptGetEnergy(IScriptMethodCall& call) {
    const PlayerCharacter* self = PlayerScriptSelf(call);
    call.PushFloat(self != nullptr ? self->m_energy : 0.0f);
    return 1;
}

int PlayerScriptGetRangedWeapon(IScriptMethodCall& call) {
    const PlayerCharacter* self = PlayerScriptSelf(call);
    call.PushObject(self != nullptr ? self->m_rangedWeapon : nullptr);
    return 1;
}

int PlayerScriptGetMeleeWeapon(IScriptMethodCall& call) {
    const PlayerCharacter* self = PlayerScriptSelf(call);
    call.PushObject(self != nullptr ? self->m_meleeWeapon : nullptr);
    return 1;
}

int PlayerScriptGetCurWeapon(IScriptMethodCall& call) {
    const PlayerCharacter* self = PlayerScriptSelf(call);
    call.PushInt(self != nullptr ? self->m_curWeaponIdx : 0);
    return 1;
}

int PlayerScriptGetPrevWeapon(IScriptMethodCall& call) {
    const PlayerCharacter* self = PlayerScriptSelf(call);
    call.PushInt(self != nullptr ? self->m_prevWeaponIdx : 0);
    return 1;
}

// Abilities outside 0..6 do nothing.
int PlayerScriptUpdateAbility(IScriptMethodCall& call) {
    PlayerCharacter* self = PlayerScriptSelf(call);
    const int32_t ability = call.GetInt(1);
    if (self == nullptr || ability < 0 || ability >= kAbilityCount) return 0;
    PlayerCharacter::ApplyAbilityLevels(ability, self, CallUiPuzzleGetNumActiveGenes(ability, 1),
                                        CallUiPuzzleGetNumActiveGenes(ability, 2), false);
    return 0;
}

// The bit number is taken modulo 32, as the allowed set is one word.
int PlayerScriptIsAbilityAllowed(IScriptMethodCall& call) {
    const PlayerCharacter* self = PlayerScriptSelf(call);
    const uint32_t bit = uint32_t(call.GetInt(1)) & 31u;
    call.PushBool(self != nullptr && (uint32_t(self->m_alowedAbilities) & (1u << bit)) != 0);
    return 1;
}

int PlayerScriptIsInRageMode(IScriptMethodCall& call) {
    const PlayerCharacter* self = PlayerScriptSelf(call);
    call.PushBool(self != nullptr && self->rageMode);
    return 1;
}

int PlayerScriptGetUseableEntity(IScriptMethodCall& call) {
    const PlayerCharacter* self = PlayerScriptSelf(call);
    call.PushInt(self != nullptr ? self->m_wouldBeUsedEntity.value : -1);
    return 1;
}

int PlayerScriptGetWeaponEnergy(IScriptMethodCall& call) {
    const PlayerCharacter* self = PlayerScriptSelf(call);
    call.PushFloat(self != nullptr ? self->m_weaponEnergy : 0.0f);
    return 1;
}

int PlayerScriptGetWeaponMaxEnergy(IScriptMethodCall& call) {
    const PlayerCharacter* self = PlayerScriptSelf(call);
    call.PushFloat(self != nullptr ? self->m_weaponMaxEnergy : 0.0f);
    return 1;
}

int PlayerScriptGetGrenadeCount(IScriptMethodCall& call) {
    const PlayerCharacter* self = PlayerScriptSelf(call);
    call.PushInt(self != nullptr ? self->m_grenadeCount : 0);
    return 1;
}

int PlayerScriptGetMaxGrenadeCount(IScriptMethodCall& call) {
    const PlayerCharacter* self = PlayerScriptSelf(call);
    call.PushInt(self != nullptr ? self->m_maxGrenadeCount : 0);
    return 1;
}

int PlayerScriptUseRollingGrenades(IScriptMethodCall& call) {
    const PlayerCharacter* self = PlayerScriptSelf(call);
    call.PushBool(self != nullptr && self->m_rollGrenade);
    return 1;
}

int PlayerScriptEnoughEnergyForRollingGrenade(IScriptMethodCall& call) {
    const PlayerCharacter* self = PlayerScriptSelf(call);
    call.PushBool(self != nullptr && self->m_weaponEnergy >= self->m_rollGrenadeEnergy);
    return 1;
}

int PlayerScriptIsAlreadyHadGrenade(IScriptMethodCall& call) {
    const PlayerCharacter* self = PlayerScriptSelf(call);
    call.PushBool(self != nullptr && self->m_alreadyHadGrenades);
    return 1;
}

// The puzzle's reports: argument 1 (the puzzle's own number) is read and
// not used; argument 2 is the value.
int PlayerScriptOnHarvestPuzzleComplete(IScriptMethodCall& call) {
    PlayerCharacter* self = PlayerScriptSelf(call);
    (void)call.GetInt(1);
    const bool complete = call.GetBool(2);
    if (self != nullptr) self->m_harvestPuzzleComplete = complete;
    return 0;
}

// One unit gives 100 whatever the count; the cocoon gives up the count.
int PlayerScriptOnHarvestHealthUnit(IScriptMethodCall& call) {
    PlayerCharacter* self = PlayerScriptSelf(call);
    (void)call.GetInt(1);
    const int32_t units = call.GetInt(2);
    if (self == nullptr) return 0;
    self->m_health = PlayerScriptAddClamped(self->m_health, kPlayerScriptUnitGain, self->m_maxHealth);
    if (Cocoon* cocoon = PlayerScriptHarvestedCocoon(*self)) cocoon->m_healthUnit -= units;
    return 0;
}

int PlayerScriptOnHarvestEnergyUnit(IScriptMethodCall& call) {
    PlayerCharacter* self = PlayerScriptSelf(call);
    (void)call.GetInt(1);
    const int32_t units = call.GetInt(2);
    if (self == nullptr) return 0;
    self->m_energy = PlayerScriptAddClamped(self->m_energy, kPlayerScriptUnitGain, self->m_maxEnergy);
    if (Cocoon* cocoon = PlayerScriptHarvestedCocoon(*self)) cocoon->m_energyUnit -= units;
    return 0;
}

int PlayerScriptOnHarvestGeneUnit(IScriptMethodCall& call) {
    PlayerCharacter* self = PlayerScriptSelf(call);
    (void)call.GetInt(1);
    const int32_t units = call.GetInt(2);
    if (self == nullptr) return 0;
    if (Cocoon* cocoon = PlayerScriptHarvestedCocoon(*self)) cocoon->m_geneUnit -= units;
    return 0;
}

const ScriptExportEntry kPlayerScriptMethods[] = {
    {"GetMaxEnergy", &PlayerScriptGetMaxEnergy},
    {"GetEnergy", &PlayerScriptGetEnergy},
    {"GetRangedWeapon", &PlayerScriptGetRangedWeapon},
    {"GetMeleeWeapon", &PlayerScriptGetMeleeWeapon},
    {"GetCurWeapon", &PlayerScriptGetCurWeapon},
    {"GetPrevWeapon", &PlayerScriptGetPrevWeapon},
    {"UpdateAbility", &PlayerScriptUpdateAbility},
    {"IsAbilityAllowed", &PlayerScriptIsAbilityAllowed},
    {"IsInRageMode", &PlayerScriptIsInRageMode},
    {"GetUseableEntity", &PlayerScriptGetUseableEntity},
    {"GetWeaponEnergy", &PlayerScriptGetWeaponEnergy},
    {"GetWeaponMaxEnergy", &PlayerScriptGetWeaponMaxEnergy},
    {"GetGrenadeCount", &PlayerScriptGetGrenadeCount},
    {"GetMaxGrenadeCount", &PlayerScriptGetMaxGrenadeCount},
    {"UseRollingGrenades", &PlayerScriptUseRollingGrenades},
    {"EnoughEnergyForRollingGrenade", &PlayerScriptEnoughEnergyForRollingGrenade},
    {"IsAlreadyHadGrenade", &PlayerScriptIsAlreadyHadGrenade},
    {"OnHarvestPuzzleComplete", &PlayerScriptOnHarvestPuzzleComplete},
    {"OnHarvestHealthUnit", &PlayerScriptOnHarvestHealthUnit},
    {"OnHarvestEnergyUnit", &PlayerScriptOnHarvestEnergyUnit},
    {"OnHarvestGeneUnit", &PlayerScriptOnHarvestGeneUnit},
    {nullptr, nullptr},
};

// The constructor gives the object its class record (the script class);
// null when the allocation fails (the class-level new answers null then).
kyvUnk* PlayerScriptCreate() {
    return new PlayerCharacter();
}

} // namespace

bool InstallPlayerCharacterClass() {
    return ai::InstallGameClass("PlayerCharacter", sizeof(PlayerCharacter), &PlayerScriptCreate, nullptr,
                            kPlayerScriptMethods);
}

} // namespace kyv::game
