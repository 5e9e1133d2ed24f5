// PlayerCharacter: health, damage and death. Taking a hit under the god
// mode, undying and rage rules; the ringing after a near blast and the
// throw by a blast; pain; what the player's own blows do as the attacker
// (the flesh time, the rage heal and the rage kill's slow motion); fall
// damage on landing; regeneration and poison ticks; the death sequence;
// the hit boxes' bones and the physics state; and the interrupting state
// change through which a blast or the alien view puts the player into a
// state at once.
#include <algorithm>
#include <cstring>

#include "core/BinaryBuffer.h"
#include "core/Cvar.h"
#include "core/ImpulseSystem.h"
#include "core/Kernel.h"
#include "core/PadRumble.h"
#include "core/Rand.h"
#include "core/Timer.h"
#include "creatures/creatures/PlayerStateEntities.h"
#include "creatures/monsters/BaseMonster.h"
#include "creatures/player/PlayerCharacter.h"
#include "creatures/weapons/WeaponBase.h"
#include "physics/PhysicsObject.h"
#include "render/RenderModel.h"
#include "world/entity/DamageInfo.h"
#include "world/entity/GameMaterial.h"
#include "world/entity/StateNames.h"
#include "world/game/GameViews.h"

namespace kyv::game {

using namespace ai;

// Seconds between two regeneration steps; every hit starts the wait again.
Cvar g_cvarGameTimeBeforeRegenerate("game_timeBeforeRegenerate", "1", nullptr, CVAR_SAVED, -FLT_MAX, FLT_MAX);
// Bit value 2: the death advances the animation by one more update.
Cvar g_cvarTestPlayerDeath("test_playerDeath", "3", nullptr, CVAR_NOSAVE);

namespace {

// The kinds whose damage rage mode scales: sword, bullet, club, plasma and
// explosive bullet.
constexpr uint32_t kDamageRageScaledMask =
    kDmgSword | kDmgBullet | kDmgClub | kDmgPlasma | kDmgExplosiveBullet;
// The kinds of the player's blows that heal in rage mode.
constexpr uint32_t kDamageRageHealMask = kDmgSword | kDmgClub;
// An explosion above this share of the maximum health throws the player.
constexpr float kDamageThrowShare = 0.2f;
// A blast within this squared distance may start the ringing, with this
// chance in a hundred (a draw modulo 100 of at most 20).
constexpr float kDamageRingDistanceSq = 100.0f;
constexpr int32_t kDamageRingChanceBelow = 21;
// The pain effect starts at most once in this many seconds.
constexpr float kDamagePainInterval = 3.0f;
// The pain effect's strength: the amount over this, held in the range.
constexpr float kDamagePainDivisor = 30.0f;
constexpr float kDamagePainMin = 0.3f;
constexpr float kDamagePainMax = 2.0f;
// A poison tick comes every this many seconds.
constexpr float kDamagePoisonInterval = 1.0f;
// The landing rumble: both motors at a fifth of full speed for 0.2 s.
constexpr uint16_t kDamageLandingRumbleSpeed = 13107;
constexpr float kDamageLandingRumbleTime = 0.2f;
// The death sound's cue key.
constexpr int32_t kDamageDeathSoundKey = 0;
// test_playerDeath's bit for the extra animation update at death.
constexpr int32_t kDamageDeathExtraUpdateBit = 2;

float PlayerDamageNow() {
    return GetGameTimer().GetGameTime();
}

// The body of the victim that a damage record names: one of a character's
// hit boxes, else the entity's own body.
const PhysicsObject* DamageStruckBody(BaseEntity* victim, const DamageInfo& damage) {
    if (BaseCharacter* character = BaseCharacter::Cast(victim)) {
        for (int32_t i = 0; i < character->GetHitBoxCount(); ++i) {
            const PhysicsObject* body = character->GetHitBox(i).body;
            if (BaseCharacter::DamageNamesBody(damage, body)) return body;
        }
    }
    return victim->m_physicsObject;
}

bool DamageBodyIsFlesh(const PhysicsObject* body) {
    const GameMaterial* material = GetBodyGameMaterial(body);
    return material != nullptr && std::strcmp(material->GetName(), "Flesh") == 0;
}

void DamagePost(int32_t id, intptr_t param) {
    if (Kernel* kernel = GetKernel()) kernel->PostChecked(KernelEvent{id, param, 0});
}

} // namespace

// --- Taking a hit ---------------------------------------------------------------------------

void PlayerCharacter::TakeDamage(const DamageInfo& damage) {
    if (godMode || m_fatalityMode || m_isHarvesting || !Cinematics_IsIdle()) return;
    ResetRelaxTimer();
    ResetRegenerateTimer();

    DamageInfo hit = damage;
    if (rageMode && (hit.m_type & kDamageRageScaledMask) != 0) hit.m_amount *= m_rageObtainedDamageScale;

    if ((hit.m_type & kDmgExplosion) != 0 && !rageMode && !m_fatalityMode && !m_explosionRing &&
        (hit.m_type & kDmgBlastNoStun) == 0) {
        const Vec3 away = hit.m_position - GetWorldPosition();
        if (away.LengthSquared() <= kDamageRingDistanceSq && Rand() % 100 < kDamageRingChanceBelow) {
            m_explosionRing = true;
            m_explosionRingStarted = PlayerDamageNow();
        }
    }

    // A player on a turret stays on it.
    if (EntityId::Get(m_turret) == nullptr && !m_isHarvesting &&
        ((hit.m_type & kDmgCastTargetAway) != 0 ||
         ((hit.m_type & kDmgExplosion) != 0 && hit.m_amount > kDamageThrowShare * m_maxHealth))) {
        m_castedAwayDir = Vec3::MakeHorizontalDir(hit.m_direction.x, hit.m_direction.z);
        if (m_castedAwayDir.IsZero()) {
            const Vec3 facing = GetDir();
            m_castedAwayDir = Vec3::MakeHorizontalDir(facing.x, facing.z);
        }
        if (m_stateThread.GetRunningStateId() == kStateCastedAway)
            m_stateThread.ResetToState(kStateCastedAway, 0.0f);
        else
            OnStateInterrupt(kStateCastedAway);
    }

    if (CvarIntOr("cl_debugDamage", 0) != 0) DamageInfo::Log(this, hit);

    // The player's own grenade or blow: the timers and the throw above, no
    // health.
    if (hit.m_inflictor == this || hit.m_attacker == this || (BaseEntity::m_flags & kEntityDamageable) == 0)
        return;

    float amount = hit.m_amount;
    if (hit.m_attacker != nullptr) hit.m_attacker->ModifyDealtDamage(this, hit, amount);
    if (!(amount > 0.0f)) return; // NaN included
    m_health -= amount;
    if (undying && m_health < 1.0f) m_health = 1.0f;

    if (m_health > 0.0f) {
        OnDamaged(hit);
        return;
    }
    m_health = std::max(m_health, kMinHealth);
    if ((BaseEntity::m_flags & kEntityDead) == 0) Killed(hit);
}

void PlayerCharacter::OnDamaged(const DamageInfo& damage) {
    const float now = PlayerDamageNow();
    m_lastPainTime = now;
    if (now > m_lastPainSoundTime + kDamagePainInterval && (damage.m_type & kDmgPoison) == 0) {
        m_lastPainSoundTime = now;
        CallPostEffect("StartPain",
                       std::clamp(damage.m_amount / kDamagePainDivisor, kDamagePainMin, kDamagePainMax));
    }
    EnvPlayerState::FireOnPain(this, this);
}

void PlayerCharacter::ModifyDealtDamage(BaseEntity* victim, const DamageInfo& damage, float& amount) {
    if (victim == nullptr || BaseMonster::Cast(victim) == nullptr) return;
    if (damage.m_inflictor != nullptr && damage.m_inflictor == m_meleeWeapon &&
        DamageBodyIsFlesh(DamageStruckBody(victim, damage)))
        m_lastMeleeHitFleshTime = PlayerDamageNow();
    if (!rageMode) return;
    if ((damage.m_type & kDamageRageHealMask) != 0)
        m_health = std::clamp(m_health + m_healthAbsorbInRage * amount, 0.0f, m_maxHealth);
    if (m_slomoDeadlyStrikeTimeout <= 0.0f && amount >= victim->m_health) {
        GetGameTimer().SetTimeFactor(CvarFloatOr("game_rageOnKillTimeScale", 0.1f) * m_normalSlomoScale);
        m_slomoDeadlyStrikeTimeout = CvarFloatOr("game_rageOnKillTimeout", 0.2f);
    }
}

// --- Landing, regeneration, poison -------------------------------------------------------------

bool PlayerCharacter::ApplyLandingDamage() {
    const ImpulseSystem* impulses = ImpulseSystem::Get();
    GetRumbleManager().AddToPad(impulses != nullptr ? impulses->GetPrimaryPad() : 0, -1,
                                kDamageLandingRumbleTime, kDamageLandingRumbleSpeed,
                                kDamageLandingRumbleSpeed);
    const float height = m_fallStartHeight - GetWorldPosition().y;
    if (!(height > m_safeFallHeight)) return false;
    float amount = m_maxHealth;
    if (m_safeFallHeight < m_fatalFallHeight)
        amount = (height - m_safeFallHeight) / (m_fatalFallHeight - m_safeFallHeight) * m_maxHealth;
    amount = std::clamp(amount, 0.0f, std::max(m_maxHealth, 0.0f));
    DamageInfo fall;
    fall.Init(nullptr, nullptr, amount, kDmgFall | kDmgIgnoreDamageScale);
    TakeDamage(fall);
    return true;
}

void PlayerCharacter::ResetRegenerateTimer() {
    m_healthRegenerateTimer = g_cvarGameTimeBeforeRegenerate.GetFloat();
}

void PlayerCharacter::UpdateHealth() {
    if ((BaseEntity::m_flags & kEntityDead) != 0 || !Cinematics_IsIdle()) return;
    const float delta = GetGameTimer().GetDelta();

    float amount = 0.0f;
    m_healthRegenerateTimer -= delta;
    if (m_healthRegenerateTimer <= 0.0f) {
        m_healthRegenerateTimer = g_cvarGameTimeBeforeRegenerate.GetFloat();
        amount = m_healthRegenerateRate;
    }

    m_poisoningFullTimer -= delta;
    if (m_poisoningFullTimer > 0.0f) {
        m_poisoningTimer -= delta;
        if (amount > 0.0f) {
            // A regeneration step takes the part of the tick run so far.
            const float before = m_poisoningTimer;
            m_poisoningTimer = kDamagePoisonInterval;
            amount -= m_poisoningRate * std::max(kDamagePoisonInterval - before, 0.0f);
        } else if (m_poisoningTimer <= 0.0f) {
            m_poisoningTimer = kDamagePoisonInterval;
            amount -= m_poisoningRate;
        }
    }

    if (amount > 0.0f) {
        m_health = std::clamp(m_health + amount, 0.0f, std::max(m_maxHealth, 0.0f));
    } else if (amount < 0.0f) {
        // A poison tick starts no pain effect.
        m_lastPainSoundTime = PlayerDamageNow();
        DamageInfo poison;
        poison.Init(nullptr, nullptr, -amount, kDmgPoison);
        TakeDamage(poison);
    }
}

// --- Death ------------------------------------------------------------------------------------

void PlayerCharacter::Killed(const DamageInfo& damage) {
    // The game logic and the UI hear of the death at once.
    if (Kernel* kernel = GetKernel())
        kernel->Send(Kernel::kAllSubscribers, KernelEvent{kEventPlayerDied, 0, 0});
    DamagePost(kEventPlayerUseTarget, -1);

    // The delay after mounting must not keep a dead player on the turret.
    if (EntityId::Get(m_turret) != nullptr) {
        m_turretUsingDelay = 0.0f;
        LeaveTurret();
    }

    // The dead flag and the attacker's credit; level logic hears of it.
    BaseCharacter::Killed(damage);
    EnvPlayerState::FireOnKilled(this, this);

    m_explosionRingStarted = -1.0f;
    if (WeaponBase* gun = GetRangedWeapon()) gun->SetFire(false);
    m_isFiring = false;
    StopAllSwings();
    StopBlock();

    StopAiming();
    m_wantFire = false;
    m_wantBlocking = false;

    EndAlienView();
    m_usingEntity = EntityId{};
    m_using = false;
    StopRageIfOn();
    EndSwarmIsolate();

    CallPostEffect("PlayerDeath");
    PlaySoundFromDef("death_sound", kDamageDeathSoundKey, 0u, 1.0f);

    DestroyHitBoxes();
    ReleasePhysics();
    if ((g_cvarTestPlayerDeath.GetInt() & kDamageDeathExtraUpdateBit) != 0) UpdateAnimation();
    SetActivity(0, false, true, false);
    Remove();
}

// --- Bodies and the physics state ---------------------------------------------------------------

int32_t PlayerCharacter::GetBoneOfPhysicsObject(const PhysicsObject* body) const {
    if (body == nullptr) return -1;
    const RenderModel* model = GetModel();
    for (int32_t i = 0; i < GetHitBoxCount(); ++i) {
        const HitBox& box = GetHitBox(i);
        if (box.body != body) continue;
        if (model == nullptr || box.modelHitBox < 0 || uint32_t(box.modelHitBox) >= model->hitBoxCount)
            return -1;
        return model->hitBoxes[box.modelHitBox].bone;
    }
    return -1;
}

bool PlayerCharacter::SavePhysicsState(BinaryBuffer& image) {
    if (!image.WriteByte(0)) return false;
    return BaseCharacter::SavePhysicsState(image);
}

bool PlayerCharacter::RestorePhysicsState(BinaryBuffer& image) {
    uint8_t reserved = 0;
    if (!image.ReadByte(reserved)) return false;
    return BaseCharacter::RestorePhysicsState(image);
}

// --- The interrupting state change ----------------------------------------------------------------

bool PlayerCharacter::OnStateInterrupt(int32_t stateId) {
    const int32_t running = m_stateThread.GetRunningStateId();
    if (stateId == kStateThreat || stateId == kStateAlienView) {
        // The gestures start only from standing.
        if (running != kStateIdle && running != kStateRelax && running != kStateThreat &&
            running != kStateAlienView)
            return false;
        return m_stateThread.ResetToState(stateId, 0.0f) == kStateResultQueued;
    }
    if (running == kStateMeleeAttack2 || running == kStateCastedAway || running == kStateFall ||
        running == kStateHarvest)
        return false;

    switch (running) {
    case kStateMeleeAttack:
        m_isHitting = false;
        StopAllSwings();
        break;
    case kStateRangeAttack:
        StopFiring();
        break;
    case kStateThrow:
    case kStateRollGrenade:
        if (BaseEntity* grenade = EntityId::Get(m_grenade)) grenade->Remove();
        m_wantThrowGrenade = false;
        ShowWeapons(false);
        break;
    case kStateJump:
        m_gravityEnabled = true;
        m_verticalSpeed = m_jumpSpeed.y;
        m_elevMemory = Vec3{};
        m_jumpStage = 0;
        break;
    case kStateBlock:
        m_wantBlocking = false;
        StopBlock();
        break;
    case kStatePickingUpWeapon:
        m_isPickingUpMelee = false;
        m_isPickingUpRanged = false;
        break;
    case kStateAlienView:
        if (!m_alienView) {
            m_alienView = true;
            CallPostEffect("StartAlienView");
            EnvPlayerState::FireOnActivateAlienView(this, this);
        }
        break;
    default:
        break;
    }
    return m_stateThread.ResetToState(stateId, 0.0f) == kStateResultQueued;
}

} // namespace kyv::game
