// The on-foot player as the scripts see it: the PlayerCharacter class row
// with its create function and the methods the UI and mission scripts call
// on the player object (energy, weapons and grenades for the HUD, the
// ability levels, and the harvest puzzle's steps reported back). The base
// classes' methods stay available through the class chain.
#include <algorithm>
#include <cstdint>
#include <type_traits>
#include <utility>

#include "creatures/creatures/Cocoon.h"
#include "creatures/player/PlayerCharacter.h"
#include "script/ScriptCall.h"
#include "world/entity/GameClasses.h"

namespace kyv::game {

namespace {

// What one harvested unit of health or energy gives.
constexpr float kPlayerScriptUnitGain = 100.0f;

PlayerCharacter* PlayerScriptSelf(IScriptMethodCall& call) {
    return PlayerCharacter::Cast(call.GetObject(0, PlayerCharacter::ClassRecord()));
}

// The cocoon being harvested while it lives, else null.
Cocoon* PlayerScriptHarvestedCocoon(const PlayerCharacter& player) {
    return Cocoon::Cast(ai::GetPresentEntity(player.m_harvestCocoon));
}

float PlayerScriptAddClamped(float value, float gain, float maximum) {
    return std::max(0.0f, std::min(value + gain, maximum));
}

// A reader of one member: floats as numbers, integers as integers, flags
// as booleans, entities as engine objects; a neutral value (0, false, nil)
// for a call without a player object.
template <auto kMember> int PlayerScriptPushMember(IScriptMethodCall& call) {
    const PlayerCharacter* self = PlayerScriptSelf(call);
    using Value = std::remove_cvref_t<decltype(std::declval<PlayerCharacter&>().*kMember)>;
    if constexpr (std::is_same_v<Value, float>)
        call.PushFloat(self != nullptr ? self->*kMember : 0.0f);
    else if constexpr (std::is_same_v<Value, bool>)
        call.PushBool(self != nullptr && self->*kMember);
    else if constexpr (std::is_same_v<Value, int32_t>)
        call.PushInt(self != nullptr ? self->*kMember : 0);
    else
        call.PushObject(self != nullptr ? self->*kMember : nullptr);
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

int PlayerScriptGetUseableEntity(IScriptMethodCall& call) {
    const PlayerCharacter* self = PlayerScriptSelf(call);
    call.PushInt(self != nullptr ? self->m_wouldBeUsedEntity.value : -1);
    return 1;
}

int PlayerScriptEnoughEnergyForRollingGrenade(IScriptMethodCall& call) {
    const PlayerCharacter* self = PlayerScriptSelf(call);
    call.PushBool(self != nullptr && self->m_weaponEnergy >= self->m_rollGrenadeEnergy);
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

// A harvested unit: the player gains 100 of the value (held within 0..its
// maximum) whatever the count, and the cocoon being harvested gives up the
// count of its units. Gene units give the player nothing here.
template <int32_t Cocoon::*kUnits, auto kValue, auto kMaximum>
int PlayerScriptHarvestUnit(IScriptMethodCall& call) {
    PlayerCharacter* self = PlayerScriptSelf(call);
    (void)call.GetInt(1);
    const int32_t units = call.GetInt(2);
    if (self == nullptr) return 0;
    if constexpr (!std::is_null_pointer_v<decltype(kValue)>)
        self->*kValue = PlayerScriptAddClamped(self->*kValue, kPlayerScriptUnitGain, self->*kMaximum);
    if (Cocoon* cocoon = PlayerScriptHarvestedCocoon(*self)) cocoon->*kUnits -= units;
    return 0;
}

const ScriptExportEntry kPlayerScriptMethods[] = {
    {"GetMaxEnergy", &PlayerScriptPushMember<&PlayerCharacter::m_maxEnergy>},
    {"GetEnergy", &PlayerScriptPushMember<&PlayerCharacter::m_energy>},
    {"GetRangedWeapon", &PlayerScriptPushMember<&PlayerCharacter::m_rangedWeapon>},
    {"GetMeleeWeapon", &PlayerScriptPushMember<&PlayerCharacter::m_meleeWeapon>},
    {"GetCurWeapon", &PlayerScriptPushMember<&PlayerCharacter::m_curWeaponIdx>},
    {"GetPrevWeapon", &PlayerScriptPushMember<&PlayerCharacter::m_prevWeaponIdx>},
    {"UpdateAbility", &PlayerScriptUpdateAbility},
    {"IsAbilityAllowed", &PlayerScriptIsAbilityAllowed},
    {"IsInRageMode", &PlayerScriptPushMember<&PlayerCharacter::rageMode>},
    {"GetUseableEntity", &PlayerScriptGetUseableEntity},
    {"GetWeaponEnergy", &PlayerScriptPushMember<&PlayerCharacter::m_weaponEnergy>},
    {"GetWeaponMaxEnergy", &PlayerScriptPushMember<&PlayerCharacter::m_weaponMaxEnergy>},
    {"GetGrenadeCount", &PlayerScriptPushMember<&PlayerCharacter::m_grenadeCount>},
    {"GetMaxGrenadeCount", &PlayerScriptPushMember<&PlayerCharacter::m_maxGrenadeCount>},
    {"UseRollingGrenades", &PlayerScriptPushMember<&PlayerCharacter::m_rollGrenade>},
    {"EnoughEnergyForRollingGrenade", &PlayerScriptEnoughEnergyForRollingGrenade},
    {"IsAlreadyHadGrenade", &PlayerScriptPushMember<&PlayerCharacter::m_alreadyHadGrenades>},
    {"OnHarvestPuzzleComplete", &PlayerScriptOnHarvestPuzzleComplete},
    {"OnHarvestHealthUnit", &PlayerScriptHarvestUnit<&Cocoon::m_healthUnit, &PlayerCharacter::m_health,
                                                     &PlayerCharacter::m_maxHealth>},
    {"OnHarvestEnergyUnit", &PlayerScriptHarvestUnit<&Cocoon::m_energyUnit, &PlayerCharacter::m_energy,
                                                     &PlayerCharacter::m_maxEnergy>},
    {"OnHarvestGeneUnit", &PlayerScriptHarvestUnit<&Cocoon::m_geneUnit, nullptr, nullptr>},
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
