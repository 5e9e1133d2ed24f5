// BaseMonster: how a creature takes a hit (memory of the attacker,
// OnAttacked, cast away, the hit box scale, pain, blood), how it dies (the
// isolated creature's blast, OnDie, out of the squad, gibs or a corpse), the
// dead creature's upkeep and glow fade, the frame commands of grabbing and
// gravity, and the cast-away state.
#include <algorithm>
#include <cmath>

#include "core/Log.h"
#include "core/Rand.h"
#include "core/Timer.h"
#include "creatures/monsters/BaseMonster.h"
#include "creatures/monsters/MonsterCvars.h"
#include "creatures/monsters/Squad.h"
#include "entities/PhysExplosion.h"
#include "entities/SimpleGib.h"
#include "render/ModelInstance.h"
#include "render/RenderModel.h"
#include "render/Sequence.h"
#include "script/ScriptDict.h"
#include "world/entity/EntityDefs.h"
#include "world/entity/GameClasses.h"
#include "world/entity/StateNames.h"

namespace kyv::game {

using namespace ai;

namespace {

// Damage kinds by what they do to a creature.
constexpr uint32_t kDamageGibMask = kDmgSword | kDmgClub | kDmgExplosion | kDmgPlasma | kDmgExplosiveBullet;
// Differs from the gib mask in both directions: plasma can gib but leaves no blood, while bullets
// and falls bleed without being a reason to gib.
constexpr uint32_t kDamageBloodMask =
    kDmgSword | kDmgBullet | kDmgClub | kDmgExplosion | kDmgFall | kDmgExplosiveBullet;
constexpr uint32_t kDamageMeleeMask = kDmgSword | kDmgClub;
// Explosions are in neither the melee nor the ranged group, so a pure explosion raises
// kFrameDamaged alone.
constexpr uint32_t kDamageRangedMask = kDmgBullet | kDmgPlasma | kDmgExplosiveBullet;

// An explosion above this part of the maximum health casts the creature away.
constexpr float kDamageCastAwayShare = 0.2f;
// A living creature bleeds at most once in this many seconds.
constexpr float kDamageBleedInterval = 0.7f;
// A corpse takes at most this many splats from hits.
constexpr int32_t kDamageMaxCorpseSplats = 6;
// Each component of the splat's direction moves by up to this much.
constexpr float kDamageSplatJitter = 0.2f;
// Used when the definition has no time_between_pain.
constexpr float kDamageDefaultPainInterval = 3.0f;
// The most gib pieces one death makes.
constexpr int32_t kDamageMaxGibs = 32;
// The death sound plays under this cue key and play mode.
constexpr int32_t kDamageSoundKey = 0;
constexpr uint32_t kDamageSoundMode = 3;
// Effect bits of the glow.
constexpr uint32_t kDamageGlowBits = 0xF0000u;

// Frame commands a creature's sequences give.
constexpr int32_t kDamageFrameGrabOver = 23;
constexpr int32_t kDamageFrameGrabbed = 24;
constexpr int32_t kDamageFrameGravityOff = 33;
constexpr int32_t kDamageFrameGravityOn = 34;

// The cast-away activities.
constexpr int32_t kDamageActivityCastedAwayFront = 128;
constexpr int32_t kDamageActivityCastedAwayBack = 129;
constexpr int32_t kDamageActivityCastedAwayLeft = 130;
constexpr int32_t kDamageActivityCastedAwayRight = 131;

// 180 divided by pi.
constexpr float kDamageRadToDeg = 57.29578f;

const char* const kDamageIsolationBlast = "Explosions_IsolateFromSwarm";

float DamageNow() {
    return GetGameTimer().GetGameTime();
}

// The definition's blood table, when it has one.
bool DamageBloodTable(const BaseMonster& creature, ScriptDict& out) {
    const ScriptDict* table = creature.GetDefTable();
    return table != nullptr && table->GetTable("blood_splat", out) && out.IsValid();
}

} // namespace

// --- Taking a hit ---------------------------------------------------------------------------

Vec3 BaseMonster::GetHitDirection(const DamageInfo& damage) {
    // A melee hit pushes straight away from the attacker. The result is not a unit vector, here
    // its length is the distance between the two, so callers that need a unit direction normalize
    // it.
    if ((damage.m_type & kDamageMeleeMask) != 0 && damage.m_attacker != nullptr)
        return GetWorldPosition() - damage.m_attacker->GetWorldPosition();
    return damage.m_direction;
}

// A living creature first records the hit and reacts to it, then loses health; a dead one goes
// straight to the gib test. Grabbed creatures and those in a fatality ignore the hit entirely, so
// it leaves no flags, memory or blood.
void BaseMonster::TakeDamage(const DamageInfo& damage) {
    if ((m_flags & (kFlagGrabbed | kFlagFatality)) != 0) return;
    if (!IsDead()) {
        uint8_t frame = uint8_t(m_frameFlags | kFrameDamaged);
        if ((damage.m_type & kDamageMeleeMask) != 0) frame = uint8_t(frame | kFrameDamagedMelee);
        if ((damage.m_type & kDamageRangedMask) != 0) frame = uint8_t(frame | kFrameDamagedRanged);
        m_frameFlags = frame;
        m_ambush = false;

        BaseEntity* attacker = damage.m_attacker;
        // Hits from itself or from an ally still raise the damage flags above, but they neither
        // enter the enemy memory nor fire the attacked event.
        if (attacker != nullptr && attacker != this && !IsAlly(this, attacker)) {
            SeeEntity(attacker, attacker->GetWorldPosition(), attacker, false, true);
            FireOutput(m_attackedEvent, attacker, this);
        }
        BaseEntity* inflictor = damage.m_inflictor;
        // A turret is remembered in its own right, next to the attacker credited with the hit, so
        // one hit can add two entities to the memory.
        if (inflictor != nullptr && inflictor != this && IsKindOfGameClass(inflictor, "Turret") &&
            !IsAlly(this, inflictor))
            SeeEntity(inflictor, inflictor->GetWorldPosition(), inflictor, false, true);

        const Vec3 hit = GetHitDirection(damage);
        const Matrix4& world = GetWorldTransform();
        // Points back to where the hit came from, in the creature's own axes. With unit rows, a
        // hit of length 2 travelling along row 2 is stored as (0, 0, -2).
        m_lastDamageDir = Vec3{-Dot(hit, world.GetRow(0)), -Dot(hit, world.GetRow(1)),
                               -Dot(hit, world.GetRow(2))};

        // Uses the amount before hit box scaling. With a maximum health of 100, an explosion of 20
        // does not throw the creature and one of 21 does; kDmgCastTargetAway throws at any amount.
        if ((damage.m_type & kDmgCastTargetAway) != 0 ||
            ((damage.m_type & kDmgExplosion) != 0 && damage.m_amount > kDamageCastAwayShare * m_maxHealth))
            OnCastAway(damage);
        // A true result means the hit has been dealt with: health loss, blood and the
        // m_lastDamageTime stamp are all skipped.
        if (OnSpecialDamage(damage)) return;
    } else if (!IsLowViolence() && HasRagdoll() && !m_notNeedDissolve && (damage.m_type & kDamageGibMask) != 0 &&
               CanGib(damage, 1)) {
        Gib(damage);
        Remove();
    }

    // Scaling works on a copy, so Bleed still gets the hit as it was dealt. The time stamp has to
    // come last, because Bleed measures the gap since the previous hit; stamped earlier, the gap
    // would be zero and a living creature would never bleed.
    DamageInfo scaled = damage;
    ApplyHitBoxDamageScale(scaled);
    BaseCharacter::TakeDamage(scaled);
    Bleed(damage);
    m_lastDamageTime = DamageNow();
}

void BaseMonster::Bleed(const DamageInfo& damage) {
    if (IsLowViolence()) return;
    if ((damage.m_type & kDamageBloodMask) == 0 || m_deadBloodSplats >= kDamageMaxCorpseSplats) return;
    const bool dead = IsDead();
    // Every hit that reaches the end of TakeDamage renews the stamp, whether it bled or not. Hits
    // at 0, 0.5 and 1.0 seconds leave one splat, since no gap exceeds 0.7.
    if (!dead && !(DamageNow() - m_lastDamageTime > kDamageBleedInterval)) return;
    ScriptDict table;
    if (!DamageBloodTable(*this, table)) return;
    Vec3 direction = GetHitDirection(damage);
    // Maps a random value of 0, 0.5 or 1 to -0.2, 0 or +0.2. The offset is added before
    // normalizing, so a short hit direction scatters more than a long one.
    direction.x += RandUnit() * 2.0f * kDamageSplatJitter - kDamageSplatJitter;
    direction.y += RandUnit() * 2.0f * kDamageSplatJitter - kDamageSplatJitter;
    direction.z += RandUnit() * 2.0f * kDamageSplatJitter - kDamageSplatJitter;
    SpawnBloodDecals(table, damage.m_position, direction.GetNormalized(), 1.0f);
    // Counted for corpses alone, so the limit tested above never stops a living creature from
    // bleeding.
    if (dead) ++m_deadBloodSplats;
}

void BaseMonster::SpawnBloodDecals(const ScriptDict& table, const Vec3& position, const Vec3& direction,
                                   float scale) {
    // The gibs' decal projection is the same one: a random entry, a ray of 5
    // times the direction, the decal turned at random about the normal and
    // sized (1 + r) x size x scale / 2 on what the ray hit.
    ProjectRandomDecal(table, position, direction, scale);
}

void BaseMonster::OnDamaged(const DamageInfo& damage) {
    (void)damage;
    const float now = DamageNow();
    // Hits inside the interval cause no pain and do not extend it. With the default of 3, pain at
    // 10 seconds allows the next from 13 on.
    if (IsDead() || now < m_nextPainTime) return;
    m_nextPainTime = now + GetDefFloat("time_between_pain", kDamageDefaultPainInterval);
    OnPain();
}

void BaseMonster::OnCastAway(const DamageInfo& damage) {
    const RenderModel* model = GetModel();
    // The front sequence stands for the whole set: a model without it is never thrown, whichever
    // direction would have been needed.
    if (model == nullptr || model->FindSequenceByActivity(kDamageActivityCastedAwayFront) == nullptr) return;
    const Vec3 hit = GetHitDirection(damage);
    // A nearly vertical hit gives no horizontal direction to throw along. The negated comparisons
    // also reject NaN.
    if (!(std::fabs(hit.x) > 0.001f) && !(std::fabs(hit.z) > 0.001f)) return;
    // The direction is kept only if the state change is accepted; StateCastedAway reads it in
    // stage 0 to choose the animation and facing.
    if (ChangeState(kStateCastedAway, true)) m_castedAwayDir = Vec3{hit.x, 0.0f, hit.z};
}

// --- Death ----------------------------------------------------------------------------------

void BaseMonster::Killed(const DamageInfo& damage) {
    // The extra damage bits go into a copy that only Die sees; the base class gets the hit
    // unchanged. An isolated creature killed by a bullet therefore still passes Die's gib type
    // test, through kDmgExplosion.
    DamageInfo death = damage;
    if ((m_perceptionFlags & kPerceptSwarmIsolated) != 0) {
        if (PhysExplosion* explosion = SpawnPhysExplosion(kDamageIsolationBlast, GetWorldPosition()))
            BlastWave::Explode(this, explosion);
        death.m_type |= kDmgExplosion | kDmgAlwaysGib;
    }
    // The dead flag and the attacker's credit.
    BaseCharacter::Killed(damage);
    // Runs before Die, which may remove the creature, so the event and the squad's bookkeeping are
    // done first.
    OnDeath(damage.m_attacker);
    Die(death);
}

void BaseMonster::OnDeath(BaseEntity* attacker) {
    FireOutput(m_diedEvent, attacker, this);
    // The slot is given back while m_squad still names the squad; the id is cleared last.
    ReleaseSquadSlot();
    if (Squad* squad = GetSquad()) {
        Squad::RemoveMember(squad, this, true);
        m_squad = EntityId();
    }
    if (AIManager* manager = GetAIManager()) manager->ForgetVisibility(m_id);
}

void BaseMonster::Die(const DamageInfo& damage) {
    bool gibs = false;
    // Low violence wins over everything, including dbg_alwaysGib. Otherwise the cvar skips the
    // remaining tests, and without it m_notNeedDissolve rules gibs out even for an isolated
    // creature.
    if (IsLowViolence())
        gibs = false;
    else if (DbgAlwaysGibCvar().GetInt() != 0)
        gibs = true;
    else
        gibs = !m_notNeedDissolve && (damage.m_type & kDamageGibMask) != 0 && CanGib(damage, 0);

    if (gibs) {
        Gib(damage);
        // A gibbed creature leaves no body, so it returns before the death sound and the death
        // pose.
        m_stateThread.Clear();
        Remove();
        return;
    }

    if (const ScriptDict* table = GetDefTable()) {
        const char* sound = table->GetStringDef("death_sound", nullptr);
        if (sound != nullptr && sound[0] != '\0') PlaySound(kDamageSoundKey, sound, kDamageSoundMode, 1.0f);
    }
    const int32_t activity = GetDeathActivity(damage);
    m_stateThread.Clear();
    // No death activity means there is nothing to show, so the creature is removed at once.
    if (activity == 0) {
        Remove();
        return;
    }
    m_lastDamage = damage;
    // The stored copy outlives this call, so the entity pointers are dropped rather than left to
    // dangle once those entities are gone.
    m_lastDamage.m_inflictor = nullptr;
    m_lastDamage.m_attacker = nullptr;
    SetActivity(activity, false, true, false);
    m_bDeathPose = true;
}

// Throws the pieces along the hit, then projects a double-scale splat downward from 1 unit above
// the creature's position. Without a blood table the pieces still appear. Removing the creature is
// left to the caller.
bool BaseMonster::Gib(const DamageInfo& damage) {
    SpawnGibs(this, GetHitDirection(damage).GetNormalized(), kDamageMaxGibs, nullptr);
    ScriptDict table;
    if (DamageBloodTable(*this, table))
        SpawnBloodDecals(table, GetWorldPosition() + Vec3{0.0f, 1.0f, 0.0f}, Vec3{0.0f, -1.0f, 0.0f}, 2.0f);
    return true;
}

// While this is false, UpdateCorpse removes the corpse and TakeDamage does not gib a dead
// creature.
bool BaseMonster::HasRagdoll() const {
    return false;
}

// --- The dead creature ----------------------------------------------------------------------

int32_t BaseMonster::GetRunningStateId() const {
    // The first running entry with a nonzero id wins, then the first such pending entry, and 0
    // means neither exists. An entry without a state counts as 0 and does not end the search.
    int32_t running = 0;
    int32_t pending = 0;
    m_stateThread.ForEachEntry([&](const EntityStateThread::Entry& entry, bool isPending) {
        const int32_t id = entry.state != nullptr ? entry.state->stateId : 0;
        if (!isPending && running == 0) running = id;
        if (isPending && pending == 0) pending = id;
    });
    return running != 0 ? running : pending;
}

// A corpse goes on updating only while it has a ragdoll and is in kStateDissolve; in any other
// case it is removed.
void BaseMonster::UpdateCorpse() {
    const int32_t state = GetRunningStateId();
    if (state != kStateDissolve) KYV_LOG_FATAL("Monster Corpse in inaceptable state '%d'", state);
    if (!HasRagdoll() || state != kStateDissolve) {
        // A removed corpse runs nothing more.
        Remove();
        return;
    }
    UpdateAnimationIfVisible();
    m_stateThread.Update();
}

void BaseMonster::UpdateGlowFade() {
    // The value is set before the timer is reduced: 2 seconds left gives a glow of 1, 1 second
    // gives 0.5. Once the timer drops below zero the glow's effect bits are cleared.
    if (m_modelInstance != nullptr) m_modelInstance->SetGlowValue(m_glowFadeoutTimer * 0.5f);
    m_glowFadeoutTimer -= GetGameTimer().GetDelta();
    if (m_glowFadeoutTimer < 0.0f && m_modelInstance != nullptr)
        m_modelInstance->SetEffectFlags(0u, kDamageGlowBits);
}

// --- Frame commands -------------------------------------------------------------------------

void BaseMonster::HandleFrameCommand(const SequenceFrameCommand& command, float seconds) {
    BaseCharacter::HandleFrameCommand(command, seconds);
    switch (command.command) {
    case kDamageFrameGrabOver:
        // Two separate flag fields change together: the creature's own m_flags, which TakeDamage
        // tests, and the BaseEntity field of the same name, which holds the damageable bit.
        // Changing one alone would leave the creature half grabbed.
        m_flags = uint8_t(m_flags & ~kFlagGrabbed);
        BaseEntity::m_flags = uint8_t(BaseEntity::m_flags | kEntityDamageable);
        break;
    case kDamageFrameGrabbed:
        m_flags = uint8_t(m_flags | kFlagGrabbed);
        BaseEntity::m_flags = uint8_t(BaseEntity::m_flags & ~kEntityDamageable);
        break;
    case kDamageFrameGravityOff:
        // The vertical speed is zeroed on both switches, so an earlier fall neither carries on
        // without gravity nor resumes when gravity returns.
        m_gravityEnabled = false;
        m_verticalSpeed = 0.0f;
        UpdatePlatformVelocity();
        break;
    case kDamageFrameGravityOn:
        m_gravityEnabled = true;
        m_verticalSpeed = 0.0f;
        m_elevMemory = Vec3{};
        break;
    default:
        break;
    }
}

// --- STATE_CASTED_AWAY ----------------------------------------------------------------------

int32_t BaseMonster::StateCastedAway(int32_t& stage) {
    if (stage == 0) {
        // Drops the current goal, so the creature does not keep heading for it while being thrown.
        m_goal.Init(kGoalNone);
        const Matrix4& world = GetWorldTransform();
        const Vec3 push = m_castedAwayDir;
        // The angle of the push in the creature's own axes: 0 along row 2, 90 along row 0, 180
        // against row 2.
        const float yaw = std::atan2(Dot(push, world.GetRow(0)), Dot(push, world.GetRow(2))) * kDamageRadToDeg;
        const Vec3 u = Vec3{push.x, 0.0f, push.z}.GetNormalized();
        int32_t activity = kDamageActivityCastedAwayFront;
        Vec3 facing = u;
        // Exactly 45 or 135 degrees belongs to the side cases, where the sign of the angle chooses
        // between left and right.
        if (std::fabs(yaw) < 45.0f) {
            activity = kDamageActivityCastedAwayFront;
        } else if (std::fabs(yaw) > 135.0f) {
            activity = kDamageActivityCastedAwayBack;
            // Thrown backward, it faces against the push, so a push at 170 degrees asks for a
            // facing 10 degrees from the present one.
            facing = Vec3{-u.x, 0.0f, -u.z};
        } else if (yaw > 0.0f) {
            activity = kDamageActivityCastedAwayLeft;
            facing = Vec3{u.z, 0.0f, -u.x};
        } else {
            activity = kDamageActivityCastedAwayRight;
            facing = Vec3{-u.z, 0.0f, u.x};
        }
        // A zero vector has no direction to face, so the current facing is kept.
        if (!(facing == Vec3{})) FaceDirection(facing);
        SetActivity(activity, false, true, false);
        return StateContinueAt(1);
    }
    if (stage != 1) return kStateResultFailed;
    // Tested before the animation check, so losing the ground kills the creature even in
    // mid-animation.
    if ((m_frameFlags & kFrameStanding) == 0) {
        // Thrown off into the void: the fall kills it.
        DamageInfo fall;
        fall.Init(nullptr, nullptr, m_health, kDmgFall | kDmgNeverGib);
        // Calls Killed directly, so hit box scaling and the grabbed test in TakeDamage play no
        // part. The null attacker means nobody is credited. Die clears the state thread, so no
        // further state is requested here.
        Killed(fall);
        return kStateResultQueued;
    }
    if (!IsActivityFinished()) return kStateResultWait;
    return GoToState(kStateCombat);
}

} // namespace kyv::game
