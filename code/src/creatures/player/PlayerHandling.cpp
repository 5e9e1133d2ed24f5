// The on-foot player's weapon handling beyond what the frame needs: the end
// of a weapon pick-up, letting a grenade in hand go, mounting a turret,
// the console's give helpers and what the world's give command hands the
// player (ai::OnFootPlayer).
// Main thread only.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "core/CommandBuffer.h"
#include "core/Kernel.h"
#include "creatures/player/PlayerCharacter.h"
#include "creatures/player/TurretControl.h"
#include "creatures/weapons/Grenade.h"
#include "creatures/weapons/MeleeWeapon.h"
#include "creatures/weapons/WeaponBase.h"
#include "render/ModelInstance.h"
#include "script/ScriptDict.h"
#include "world/entity/EntityContainer.h"
#include "world/entity/EntityDefs.h"

namespace kyv::game {

static_assert(ai::OnFootPlayer::kAbilityCount == kAbilityCount,
              "the give command allows the player's abilities by the world's count");

namespace {

constexpr const char* kHandlingSwordDef = "Weapons_Sword";
constexpr const char* kHandlingRifleDef = "Weapons_AKM";
constexpr const char* kHandlingShotgunDef = "Weapons_Shotgun";
// The give command's word for the rifle: the short name of its def
// ("Weapons_AKM" without its prefix), lower-cased.
constexpr const char* kHandlingRifleKeyword = "akm";
constexpr const char* kHandlingThrowBone = "LP_right";
constexpr const char* kHandlingTakeTurretCommand = "\nset cam_mode 8\n";
// Seconds between mounting a turret and the first chance to leave it.
constexpr float kHandlingTurretDelay = 0.2f;
// The rolled grenade's model controller 0 while it rolls, and its speed.
constexpr float kHandlingRollController = 2.0f;
constexpr float kHandlingRollSpeed = 10.0f;
// A thrown hand grenade leaves this far above the aim's pitch, this fast.
constexpr float kHandlingThrowExtraPitch = 15.0f;
constexpr float kHandlingThrowSpeed = 15.0f;
constexpr float kHandlingDegrees = 3.14159265358979f / 180.0f;

bool HandlingIsFromDef(const ai::BaseEntity* entity, const char* defName) {
    const char* name = entity != nullptr ? entity->GetDefName() : nullptr;
    return name != nullptr && std::strcmp(name, defName) == 0;
}

// Whether the pointer names an entity the container still holds and that
// is not removed; a weapon lying free may fade out and go while the player
// bends down for it, and a pointer to it must not be followed then.
bool HandlingIsLiveEntity(const ai::BaseEntity* entity) {
    const ai::EntityContainer* container = ai::GetEntityContainer();
    if (entity == nullptr || container == nullptr) return false;
    const ai::EntityList& all = container->GetAllEntities();
    for (int32_t i = 0; i < all.GetCount(); ++i)
        if (all.GetAt(i) == entity) return !entity->IsRemoved();
    return false;
}

// The horizontal facing turned upwards by the angle (degrees).
Vec3 HandlingPitchUp(const Vec3& facing, float degrees) {
    Vec3 flat{facing.x, 0.0f, facing.z};
    const float length = flat.Length();
    flat = length > 0.0f ? flat * (1.0f / length) : Vec3{0.0f, 0.0f, -1.0f};
    const float angle = degrees * kHandlingDegrees;
    return flat * std::cos(angle) + Vec3{0.0f, std::sin(angle), 0.0f};
}

void HandlingPost(int32_t id, int32_t param1, int32_t param2) {
    if (Kernel* kernel = GetKernel()) kernel->PostChecked(KernelEvent{id, param1, param2});
}

// The firearm of the def in hand: the one held when it came from the def,
// else a new one with a full clip.
WeaponBase* HandlingGiveFirearm(PlayerCharacter& player, const char* defName) {
    if (!player.m_useRangedWeapon) return nullptr;
    WeaponBase* held = player.GetRangedWeapon();
    if (held != nullptr && HandlingIsFromDef(held, defName)) return held;
    WeaponBase* weapon = SpawnRangedWeapon(defName);
    if (weapon == nullptr) return nullptr;
    // Filled before it goes into the hand: an empty clip there would start a
    // reload that takes rounds from the pool for a clip filled anyway.
    weapon->SetAmmo(std::max(weapon->m_clipSize, 0));
    player.SetRangedWeapon(weapon);
    return weapon;
}

} // namespace

// --- Picking up, grenades, turrets ------------------------------------------------------------

void PlayerCharacter::FinishWeaponPickUp() {
    if (m_isPickingUpRanged) {
        ai::BaseEntity* picked = m_newRangedWeapon;
        m_newRangedWeapon = nullptr;
        if (!HandlingIsLiveEntity(picked)) return;
        if (WeaponBase* weapon = WeaponBase::Cast(picked)) SetRangedWeapon(weapon);
    } else if (m_isPickingUpMelee) {
        ai::BaseEntity* picked = m_newMeleeWeapon;
        m_newMeleeWeapon = nullptr;
        if (!HandlingIsLiveEntity(picked)) return;
        if (MeleeWeaponBase* weapon = MeleeWeaponBase::Cast(picked)) SetMeleeWeapon(weapon);
    }
}

int32_t PlayerCharacter::GetThrowBone() const {
    const char* name = kHandlingThrowBone;
    if (m_def != nullptr && m_def->m_table.IsValid()) m_def->m_table.GetString("throw_bone", name);
    return FindBone(name != nullptr ? name : kHandlingThrowBone);
}

void PlayerCharacter::ReleaseGrenade() {
    BaseGrenade* grenade = BaseGrenade::Cast(ai::EntityId::Get(m_grenade));
    if (grenade == nullptr || grenade->IsRemoved()) return;
    const Vec3 facing = GetForward();
    // Out of the hand where it is: a grenade left bound would follow the
    // hand's bone after the throw.
    const Vec3 place = grenade->GetWorldPosition();
    RemoveChild(grenade);
    if (RollingGrenade* rolling = RollingGrenade::Cast(grenade)) {
        rolling->SetPosDir(facing, place);
        if (rolling->m_modelInstance != nullptr)
            rolling->m_modelInstance->SetControllerValue(0, kHandlingRollController);
        rolling->Throw(facing * kHandlingRollSpeed, this);
    } else {
        // A pitch that is no number throws along the level facing.
        const float pitch = std::isfinite(m_currentAimPitch) ? m_currentAimPitch : 0.0f;
        const Vec3 direction = HandlingPitchUp(facing, pitch + kHandlingThrowExtraPitch);
        grenade->Throw(direction * kHandlingThrowSpeed, this);
        if (m_grenadeCount > 0) --m_grenadeCount;
    }
    m_grenade = ai::kNoEntity;
}

void PlayerCharacter::TakeTurret(ai::BaseEntity* turret) {
    if (turret == nullptr || turret->IsRemoved()) return;
    if (m_isFiring || m_isHitting || GetTurret() != nullptr) return;
    SwitchOffAbilities();
    m_turret = turret->m_id;
    GetCommandBuffer().Append(kHandlingTakeTurretCommand);
    EnableHitBoxes(false);
    SetCollisionEnabled(false);
    SetHiddenFlag(true);
    ShowWeapons(true);
    m_wouldBeUsedEntity = ai::kNoEntity;
    HandlingPost(kEventPlayerUseTarget, -1, 0);
    // The turret takes the player as its user.
    if (auto* control = dynamic_cast<TurretControl*>(turret)) control->SetOwner(this);
    m_turretUsingDelay = kHandlingTurretDelay;
}

ai::BaseEntity* PlayerCharacter::GetTurret() const {
    return ai::GetPresentEntity(m_turret);
}

// --- The give helpers ------------------------------------------------------------------------------

MeleeWeaponBase* GiveSword(PlayerCharacter& player) {
    if (!player.m_useMeleeWeapon) return nullptr;
    MeleeWeaponBase* held = player.GetMeleeWeapon();
    if (held != nullptr && HandlingIsFromDef(held, kHandlingSwordDef)) return held;
    MeleeWeaponBase* sword = SpawnMeleeWeapon(kHandlingSwordDef);
    if (sword == nullptr) return nullptr;
    player.SetMeleeWeapon(sword);
    return sword;
}

WeaponBase* GiveAKM(PlayerCharacter& player) {
    return HandlingGiveFirearm(player, kHandlingRifleDef);
}

WeaponBase* GiveShotgun(PlayerCharacter& player) {
    return HandlingGiveFirearm(player, kHandlingShotgunDef);
}

// --- What the give command hands over ---------------------------------------------------------------

bool PlayerCharacter::HoldsRifle() const {
    return HandlingIsFromDef(GetRangedWeapon(), kHandlingRifleDef);
}

bool PlayerCharacter::HoldsSword() const {
    return HandlingIsFromDef(GetMeleeWeapon(), kHandlingSwordDef);
}

bool PlayerCharacter::ReceiveSword() {
    return GiveSword(*this) != nullptr;
}

bool PlayerCharacter::ReceiveRifle() {
    return GiveAKM(*this) != nullptr;
}

bool PlayerCharacter::ReceiveShotgun() {
    return GiveShotgun(*this) != nullptr;
}

void PlayerCharacter::FillAmmunition() {
    for (int32_t type = 0; type < kAmmoPools; ++type) m_ammo[type] = std::max(m_ammoCapacity[type], 0);
}

void PlayerCharacter::FillEnergy() {
    m_energy = m_maxEnergy;
}

bool PlayerCharacter::ReceiveGrenades(int32_t count) {
    return AddGrenades(count);
}

void PlayerCharacter::AllowAbility(int32_t ability) {
    SetAbilityAllowed(ability, true);
}

const char* PlayerCharacter::GetRifleKeyword() const {
    return kHandlingRifleKeyword;
}

} // namespace kyv::game
