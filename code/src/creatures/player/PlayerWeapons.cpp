// The on-foot player's weapon handling: the def's weapon keys and body-blow
// slots, the weapons in hand and the two modes (melee with the sword, ranged
// with the firearm), showing, fading and lowering the weapons, the fire
// request and reloading, the ammunition pools and grenades, the shield
// block, ending every swing and leaving a turret; and the spawn helpers that
// keep an entity only when it is of the weapon, shield or grenade class
// asked for.
// Main thread only.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>

#include "core/CommandBuffer.h"
#include "core/Cvar.h"
#include "core/Kernel.h"
#include "core/Log.h"
#include "core/Timer.h"
#include "creatures/player/PlayerCharacter.h"
#include "creatures/player/TurretControl.h"
#include "creatures/weapons/Grenade.h"
#include "creatures/weapons/MeleeWeapon.h"
#include "creatures/weapons/Shield.h"
#include "creatures/weapons/SlashTail.h"
#include "creatures/weapons/WeaponBase.h"
#include "script/ScriptDict.h"
#include "world/entity/EffectEntity.h"
#include "world/entity/EntityContainer.h"
#include "world/entity/EntityDefs.h"

#define PLAYER_WEAPONS_LOG_ERROR(...)                                                                        \
    ::kyv::LogPrint("Pelnor/PlayerCharacter", __LINE__, ::kyv::LOG_ERROR, __VA_ARGS__)

namespace kyv::game {

// Seconds a raised firearm stays up after the last shot, reload or aim.
Cvar g_cvarGameTimeToLowerWeapon("game_timeToLowerWeapon", "3", nullptr, CVAR_SAVED, -FLT_MAX, FLT_MAX);
// Seconds a weapon that is shown takes to fade in.
Cvar g_cvarGameWeaponBlendTime("game_weaponBlendTime", "0.1", nullptr, CVAR_SAVED, -FLT_MAX, FLT_MAX);
// Seconds after a kick threw a creature back before kicks throw again.
Cvar g_cvarGameKickTimeout("game_kickTimeout", "1.5", nullptr, CVAR_SAVED, -FLT_MAX, FLT_MAX);

namespace {

constexpr const char* kPlayerWeaponsMeleeBone = "LP_right";
constexpr const char* kPlayerWeaponsFireJoint = "Fire_01";
constexpr int32_t kPlayerWeaponsRifleCapacity = 300;
constexpr int32_t kPlayerWeaponsShotgunCapacity = 60;
constexpr int32_t kPlayerWeaponsMaxGrenades = 10;
constexpr float kPlayerWeaponsRollGrenadeEnergy = 50.0f;
// Hand shots: the interval a fire_rate gives is held within these seconds.
constexpr float kPlayerWeaponsMinShotInterval = 0.1f;
constexpr float kPlayerWeaponsMaxShotInterval = 10.0f;
// The body-blow slots' defaults and the kicks' query flag.
constexpr float kPlayerWeaponsBlowHalfBox = 0.1f;
constexpr uint8_t kPlayerWeaponsKickQueryFlag = 0x20;
constexpr uint32_t kPlayerWeaponsBlowTailColour = 0x70101015u;
// Seconds between mounting or leaving a turret and the next change.
constexpr float kPlayerWeaponsTurretDelay = 0.2f;
constexpr const char* kPlayerWeaponsLeaveTurretCommand = "\nset cam_mode 6\n";
constexpr int32_t kPlayerWeaponsSoundChannel = 3;

// Whether the entity is one of the player's children: a weapon in hand is
// always bound to the player, and removing an entity unbinds it, so this
// tells a live held weapon from one that is gone without touching it.
bool PlayerWeaponsIsChild(const ai::BaseEntity& player, const ai::BaseEntity* entity) {
    if (entity == nullptr) return false;
    // The children list holds a few entities; the bound keeps a broken list
    // from looping.
    int32_t walked = 0;
    for (ai::BaseEntity* child = player.GetFirstChild();
         child != nullptr && walked < ai::EntityList::kCapacity; child = child->GetNextSibling(), ++walked) {
        if (child == entity) return true;
    }
    return false;
}

// The player's def table, null without a def.
const ScriptDict* PlayerWeaponsDefTable(const ai::BaseEntity& player) {
    if (player.m_def == nullptr || !player.m_def->m_table.IsValid()) return nullptr;
    return &player.m_def->m_table;
}

const char* PlayerWeaponsDefString(const ai::BaseEntity& player, const char* key, const char* fallback) {
    const ScriptDict* table = PlayerWeaponsDefTable(player);
    if (table == nullptr) return fallback;
    const char* value = fallback;
    table->GetString(key, value);
    return value != nullptr ? value : fallback;
}

// The index of a weapon type's pool, -1 for a type without one.
int32_t PlayerWeaponsPoolIndex(int32_t type) {
    return type >= 0 && type < PlayerCharacter::kAmmoPools ? type : -1;
}

// Starts the change between the two forms, or turns a running change
// around (its progress mirrored).
void PlayerWeaponsStartFormChange(PlayerCharacter& player) {
    if (player.m_mutantChanging) {
        player.m_mutantChangeTime = 1.0f - player.m_mutantChangeTime;
    } else {
        player.m_mutantChangeTime = -1.0f;
        player.m_mutantChanging = true;
    }
}

// A starting firearm beside a starting sword stays hidden on its bone and
// the player stays in melee mode; without a sword it goes into the hand as
// SetRangedWeapon puts it.
void PlayerWeaponsHoldStartingFirearm(PlayerCharacter& player, WeaponBase* weapon) {
    if (player.GetMeleeWeapon() == nullptr) {
        player.SetRangedWeapon(weapon);
        return;
    }
    player.m_rangedWeapon = weapon;
    weapon->SetOwner(&player);
    ai::BaseEntity::BindChildToBoneName(weapon->GetBindBone(), weapon, &player);
    weapon->SetHidden(true);
}

} // namespace

// --- Spawn helpers ----------------------------------------------------------------------

namespace {

// The entity of the def with no name when it is a T; anything else is
// removed at once.
template <class T> T* PlayerWeaponsSpawnKind(const char* defName) {
    ai::EntityContainer* container = ai::GetEntityContainer();
    if (container == nullptr || defName == nullptr || defName[0] == '\0') return nullptr;
    ai::BaseEntity* entity = container->SpawnEntityByDefName(nullptr, defName);
    T* kind = T::Cast(entity);
    if (kind == nullptr && entity != nullptr) entity->Remove();
    // Made at run time with no name: the level's scene file does not hold it.
    if (kind != nullptr) kind->m_flags = uint8_t(kind->m_flags | ai::kEntityRuntime);
    return kind;
}

} // namespace

MeleeWeaponBase* SpawnMeleeWeapon(const char* defName) {
    return PlayerWeaponsSpawnKind<MeleeWeaponBase>(defName);
}

WeaponBase* SpawnRangedWeapon(const char* defName) {
    return PlayerWeaponsSpawnKind<WeaponBase>(defName);
}

Shield* SpawnShield(const char* defName) {
    return PlayerWeaponsSpawnKind<Shield>(defName);
}

HandGrenade* SpawnHandGrenade() {
    return PlayerWeaponsSpawnKind<HandGrenade>("HandGrenade");
}

RollingGrenade* SpawnRollingGrenade() {
    return PlayerWeaponsSpawnKind<RollingGrenade>("RollingGrenade");
}

// --- The def -----------------------------------------------------------------------------

void PlayerCharacter::ReadMeleeDef(const ScriptDict& def) {
    m_useMeleeWeapon = def.GetBoolDef("use_melee_weapon", true);

    ScriptDict list;
    if (def.GetTable("melee", list)) {
        // More than four entries are ignored.
        const int32_t count = std::min(list.GetSize(), kMeleeSlots);
        for (int32_t i = 0; i < count; ++i) {
            PlayerMeleeSlot& slot = m_meleeSlots[i];
            ScriptDict entry;
            const char* jointName = nullptr;
            if (!list.GetTableAt(i, entry) || !entry.GetString("joint", jointName) || jointName == nullptr) {
                PLAYER_WEAPONS_LOG_ERROR("'%s' Not seted joint in melee[ %d ]", GetName(), i);
                continue;
            }
            const int32_t bone = FindBone(jointName);
            if (bone < 0) {
                PLAYER_WEAPONS_LOG_ERROR("'%s' Wrong joint name '%s' in melee[ %d ]", GetName(), jointName,
                                         i);
                continue;
            }
            Vec3 boxMin{-kPlayerWeaponsBlowHalfBox, -kPlayerWeaponsBlowHalfBox, -kPlayerWeaponsBlowHalfBox};
            Vec3 boxMax{kPlayerWeaponsBlowHalfBox, kPlayerWeaponsBlowHalfBox, kPlayerWeaponsBlowHalfBox};
            float damage = 0.0f;
            bool kick = false;
            entry.GetVec3("box_min", boxMin);
            entry.GetVec3("box_max", boxMax);
            entry.GetFloat("damage", damage);
            entry.GetBool("kick", kick);

            slot.joint = bone;
            slot.kick = kick;
            slot.query.Reset();
            // The reset forgets the owner; the player keeps owning its blows.
            slot.query.SetOwner(m_id);
            slot.query.SetBox(boxMin, boxMax);
            slot.query.SetDamage(damage);
            if (kick) {
                slot.query.SetFlags(uint8_t(slot.query.GetFlags() | kPlayerWeaponsKickQueryFlag));
                continue;
            }
            // The ribbon's far edge: the box corner farther from the joint
            // unless the entry names it.
            slot.tailOffset = boxMin.Length() > boxMax.Length() ? boxMin : boxMax;
            entry.GetVec3("tail_offset", slot.tailOffset);
            if (slot.tail != nullptr) {
                slot.tail->Reset();
                slot.tail->SetColor(kPlayerWeaponsBlowTailColour);
            }
        }
    }

    // The starting sword.
    const char* weaponDef = nullptr;
    if (m_useMeleeWeapon && def.GetString("melee_weapon", weaponDef) && weaponDef != nullptr &&
        weaponDef[0] != '\0') {
        if (MeleeWeaponBase* weapon = SpawnMeleeWeapon(weaponDef)) SetMeleeWeapon(weapon);
    }
}

void PlayerCharacter::ReadRangedWeaponDef(const ScriptDict& def) {
    m_useRangedWeapon = def.GetBoolDef("use_ranged_weapon", true);
    m_ammoCapacity[WeaponBase::kTypeRifle] = kPlayerWeaponsRifleCapacity;
    m_ammoCapacity[WeaponBase::kTypeShotgun] = kPlayerWeaponsShotgunCapacity;
    def.GetInt("ammo_max_akm", m_ammoCapacity[WeaponBase::kTypeRifle]);
    def.GetInt("ammo_max_shotgun", m_ammoCapacity[WeaponBase::kTypeShotgun]);
    m_maxGrenadeCount = kPlayerWeaponsMaxGrenades;
    def.GetInt("max_grenade", m_maxGrenadeCount);
    m_rollGrenadeEnergy = kPlayerWeaponsRollGrenadeEnergy;
    def.GetFloat("roll_grenade_energy", m_rollGrenadeEnergy);

    if (!m_useRangedWeapon) {
        // Hand shots.
        const char* joint = kPlayerWeaponsFireJoint;
        def.GetString("fire_joint", joint);
        m_fireJoint = joint != nullptr ? FindBone(joint) : -1;
        float rate = 0.0f;
        if (def.GetFloat("fire_rate", rate) && rate > 0.0f)
            m_timeBetweenShots =
                std::clamp(60.0f / rate, kPlayerWeaponsMinShotInterval, kPlayerWeaponsMaxShotInterval);
        m_shotDispersion = 0.0f;
        def.GetFloat("fire_dispersion", m_shotDispersion);
        return;
    }

    // The starting firearm.
    const char* weaponDef = nullptr;
    if (def.GetString("ranged_weapon", weaponDef) && weaponDef != nullptr && weaponDef[0] != '\0') {
        if (WeaponBase* weapon = SpawnRangedWeapon(weaponDef))
            PlayerWeaponsHoldStartingFirearm(*this, weapon);
    }
}

// --- Weapons in hand -----------------------------------------------------------------------

MeleeWeaponBase* PlayerCharacter::GetMeleeWeapon() const {
    return PlayerWeaponsIsChild(*this, m_meleeWeapon) ? MeleeWeaponBase::Cast(m_meleeWeapon) : nullptr;
}

WeaponBase* PlayerCharacter::GetRangedWeapon() const {
    return PlayerWeaponsIsChild(*this, m_rangedWeapon) ? WeaponBase::Cast(m_rangedWeapon) : nullptr;
}

Shield* PlayerCharacter::GetShield() const {
    return Shield::Cast(ai::EntityId::Get(m_shield));
}

void PlayerCharacter::SetRangedWeapon(WeaponBase* weapon) {
    WeaponBase* held = GetRangedWeapon();
    if (weapon != nullptr && held == weapon) return;
    if (held != nullptr) {
        RemoveChild(held);
        held->Drop(Vec3{});
    }
    m_rangedWeapon = weapon;
    if (weapon == nullptr) return;
    weapon->SetOwner(this);
    BindChildToBoneName(weapon->GetBindBone(), weapon, this);
    if (rageMode) return;
    ExitMeleeMode();
    if (IsClipEmpty()) TryAutoReload();
    if (m_curWeaponIdx != 1) m_prevWeaponIdx = m_curWeaponIdx;
    m_curWeaponIdx = 1;
}

void PlayerCharacter::SetMeleeWeapon(MeleeWeaponBase* weapon) {
    if (MeleeWeaponBase* held = GetMeleeWeapon()) {
        RemoveChild(held);
        held->Drop(Vec3{});
    }
    m_meleeWeapon = weapon;
    if (weapon == nullptr) return;
    weapon->SetOwner(this);
    if (auto* drops = KyvCast<ai::EffectEntity>(ai::EntityId::Get(weapon->m_bloodDrops))) {
        drops->Restart(false);
        drops->SetRate(std::fmax(weapon->m_bloodDropsRate, 0.0f));
    }
    BindChildToBoneName(PlayerWeaponsDefString(*this, "melee_weapon_lp", kPlayerWeaponsMeleeBone), weapon,
                        this);
    if (!m_meleeMode) weapon->SetHidden(true);
    EnterMeleeMode();
    if (m_curWeaponIdx != 0) m_prevWeaponIdx = m_curWeaponIdx;
    m_curWeaponIdx = 0;
}

bool PlayerCharacter::SelectWeapon(int32_t index, bool notify) {
    if (index == 0) {
        if (m_useMeleeWeapon && GetMeleeWeapon() == nullptr) return false;
        EnterMeleeMode();
    } else if (index == 1 || index == 2) {
        if (m_useRangedWeapon && GetRangedWeapon() == nullptr) return false;
        if (rageMode) return false;
        ExitMeleeMode();
        if (IsClipEmpty()) TryAutoReload();
    } else {
        return false;
    }
    if (index != m_curWeaponIdx) {
        m_prevWeaponIdx = m_curWeaponIdx;
        m_curWeaponIdx = index;
        if (notify) PlayWeaponChangeSound();
    }
    return true;
}

void PlayerCharacter::EnterMeleeMode() {
    if (m_meleeMode) return;
    if (Kernel* kernel = GetKernel()) kernel->Post(KernelEvent{kEventPlayerMeleeMode, 0, 0});
    m_meleeMode = true;
    m_wantReload = false;
    SetWantFire(false);
    StopAiming();
    if (WeaponBase* ranged = GetRangedWeapon()) ranged->SetHidden(true);
    ShowWeapons(false);
    if (!m_isMutant) {
        m_isMutant = true;
        PlayerWeaponsStartFormChange(*this);
    }
}

void PlayerCharacter::ExitMeleeMode() {
    if (!m_meleeMode) return;
    m_meleeMode = false;
    if (MeleeWeaponBase* melee = GetMeleeWeapon()) melee->SetHidden(true);
    ShowWeapons(false);
    if (m_isMutant) {
        PlayerWeaponsStartFormChange(*this);
        m_isMutant = false;
    }
}

void PlayerCharacter::ShowWeapons(bool hide) {
    MeleeWeaponBase* melee = GetMeleeWeapon();
    WeaponBase* ranged = GetRangedWeapon();
    if (hide) {
        if (melee != nullptr) melee->SetHidden(true);
        if (ranged != nullptr) ranged->SetHidden(true);
        return;
    }
    ai::BaseEntity* shown = nullptr;
    if (m_meleeMode && melee != nullptr) {
        melee->SetHidden(false);
        shown = melee;
    } else if (!m_meleeMode && ranged != nullptr) {
        ranged->SetHidden(false);
        shown = ranged;
    }
    // A weapon with a model fades in; one without has nothing to fade.
    if (shown == nullptr || shown->m_modelInstance == nullptr) return;
    if (g_cvarGameWeaponBlendTime.GetFloat() > 0.0f) {
        shown->SetAlpha(0.0f);
        m_weaponTransparencyVal = -1.0f;
    }
}

void PlayerCharacter::UpdateWeaponFade() {
    if (!(m_weaponTransparencyVal < 1.0f)) return;
    const float blendTime = g_cvarGameWeaponBlendTime.GetFloat();
    const float delta = GetGameTimer().GetDelta();
    // -1 marks a fade that has not begun: it starts from transparent.
    float value = std::max(m_weaponTransparencyVal, 0.0f);
    value = blendTime > 0.0f ? value + delta / blendTime : 1.0f;
    // A value that is not a number ends the fade rather than keeping it.
    m_weaponTransparencyVal = value < 1.0f ? value : 1.0f;
    ai::BaseEntity* shown = m_meleeMode ? static_cast<ai::BaseEntity*>(GetMeleeWeapon())
                                        : static_cast<ai::BaseEntity*>(GetRangedWeapon());
    if (shown != nullptr) shown->SetAlpha(m_weaponTransparencyVal);
}

// --- Firing, reloading, lowering ------------------------------------------------------------

void PlayerCharacter::SetWantFire(bool on) {
    if (!on) {
        m_wantFire = false;
        return;
    }
    if (m_meleeMode || m_isHitting || m_isCastedAway || m_isHarvesting) return;
    if (m_aimingToFriendly) {
        PlaySoundFromDef("allies_attack_failed_sound", kPlayerWeaponsSoundChannel, 0u, 1.0f);
        return;
    }
    if (IsClipEmpty()) {
        if (!CanReload()) {
            // Nothing left to fire: over to the sword, when there is one.
            if (m_useMeleeWeapon && GetMeleeWeapon() == nullptr) return;
            EnterMeleeMode();
            if (m_curWeaponIdx != 0) {
                m_prevWeaponIdx = m_curWeaponIdx;
                m_curWeaponIdx = 0;
                PlayWeaponChangeSound();
            }
            return;
        }
        TryAutoReload();
        if (!m_wantReload) return;
    } else {
        m_wantReload = false;
    }
    m_wantFire = true;
    m_usingEntity = ai::EntityId{};
    m_using = false;
}

void PlayerCharacter::TryAutoReload() {
    if (m_meleeMode || GetRangedWeapon() == nullptr || !CanReload()) return;
    if ((m_jumpStage >= 1 && m_jumpStage <= 3) || m_isCastedAway) return;
    if (!HasRunReloadActivity()) {
        QuickReload();
        return;
    }
    m_wantReload = true;
    m_usingEntity = ai::EntityId{};
    m_using = false;
    if (m_doSwarmIsolate) EndSwarmIsolate();
}

bool PlayerCharacter::IsClipEmpty() const {
    const WeaponBase* weapon = GetRangedWeapon();
    return weapon != nullptr && weapon->m_ammoLeft <= 0;
}

bool PlayerCharacter::CanReload() const {
    WeaponBase* weapon = GetRangedWeapon();
    if (weapon == nullptr || weapon->m_ammoLeft >= weapon->m_clipSize) return false;
    const int32_t pool = PlayerWeaponsPoolIndex(weapon->GetWeaponType());
    return pool >= 0 && m_ammo[pool] > 0;
}

void PlayerCharacter::RestartWeaponLowerTimer() {
    m_weaponLowerTimer = g_cvarGameTimeToLowerWeapon.GetFloat();
}

bool PlayerCharacter::IsWeaponLowered() const {
    if (m_aimingToFriendly) return true;
    if (m_weaponBlockedByWall && GetRangedWeapon() != nullptr) return true;
    return !IsAiming() && !m_wantFire && m_weaponLowerTimer <= 0.0f;
}

bool PlayerCharacter::IsAiming() const {
    if (!m_wantAim || m_doSwarmIsolate) return false;
    return !m_meleeMode || ai::EntityId::IsValid(m_turret);
}

void PlayerCharacter::StopAiming() {
    if (!m_wantAim) return;
    m_wantAim = false;
    RestartWeaponLowerTimer();
}

// --- Block, swings, turret -------------------------------------------------------------------

void PlayerCharacter::StartBlock() {
    m_isBlockActive = true;
    if (Shield* shield = GetShield()) shield->Activate();
    ShowWeapons(true);
}

void PlayerCharacter::StopBlock() {
    m_isBlockActive = false;
    if (Shield* shield = GetShield()) shield->Deactivate();
    ShowWeapons(false);
}

void PlayerCharacter::StopAllSwings() {
    if (MeleeWeaponBase* weapon = GetMeleeWeapon()) weapon->StopSwing();
    // Every slot, the first included: a blow left running would go on
    // hitting after the attack was cut off.
    for (PlayerMeleeSlot& slot : m_meleeSlots) {
        slot.query.Stop();
        if (!slot.kick && slot.tail != nullptr && slot.tail->IsActive()) slot.tail->Stop();
    }
}

void PlayerCharacter::LeaveTurret() {
    if (m_turretUsingDelay > 0.0f) return;
    // The trigger is released and the turret freed.
    if (auto* control = dynamic_cast<TurretControl*>(GetTurret())) {
        control->SetTrigger(false);
        control->SetOwner(nullptr);
    }
    m_turretUsingDelay = kPlayerWeaponsTurretDelay;
    GetCommandBuffer().Append(kPlayerWeaponsLeaveTurretCommand);
    m_turret = ai::EntityId{};
    EnableHitBoxes(true);
    SetCollisionEnabled(true);
    // The player alone: the weapon of the other mode and a lowered shield
    // stay hidden.
    SetHiddenFlag(false);
    ShowWeapons(false);
}

// --- Ammunition and grenades -------------------------------------------------------------------

bool PlayerCharacter::AddAmmo(int32_t type, int32_t rounds) {
    const int32_t pool = PlayerWeaponsPoolIndex(type);
    if (pool < 0) return false;
    const int32_t capacity = m_ammoCapacity[pool];
    if (m_ammo[pool] >= capacity) return false;
    const int64_t sum = int64_t(m_ammo[pool]) + rounds;
    m_ammo[pool] = int32_t(std::max<int64_t>(std::min<int64_t>(sum, capacity), 0));
    return true;
}

bool PlayerCharacter::AddGrenades(int32_t count) {
    if (m_grenadeCount == m_maxGrenadeCount) return false;
    const int64_t sum = int64_t(m_grenadeCount) + count;
    m_grenadeCount = int32_t(std::max<int64_t>(std::min<int64_t>(sum, m_maxGrenadeCount), 0));
    if (m_grenadeCount > 0) m_alreadyHadGrenades = true;
    return true;
}

} // namespace kyv::game
