// The armed zombie's fire and range attack; the explosive zombie's detonator,
// explosion and re-arming.
#include "creatures/zombies/ZombieVariants.h"

#include <cmath>

#include "core/Cvar.h"
#include "core/Log.h"
#include "core/Rand.h"
#include "core/Timer.h"
#include "entities/PhysExplosion.h"
#include "physics/GameDebugShapes.h"
#include "script/ScriptDict.h"
#include "world/entity/DamageInfo.h"
#include "world/entity/DataDesc.h"
#include "world/entity/EffectEntity.h"
#include "world/entity/EntityDefs.h"
#include "world/entity/GameClasses.h"
#include "world/entity/StateNames.h"

// Runs two zombie kinds through the state and think functions listed in the data tables below. The
// armed one shares a firing flag, a countdown and an effect id between its attack state, which
// runs the countdown, and SetFiring, which changes flag and effect together. The explosive one
// goes from idle to arming and back; from then on its armed flag decides where idle leads, when
// the think sets off the blast and how a death is handled. Effects are held by id and looked up at
// each use, so one that has gone is skipped. Each class must be installed before its first object
// is built.
#define ZOMBIE_VARIANT_LOG_ERROR(...)                                                                        \
    ::kyv::LogPrint("Vehicle/Zombie", __LINE__, ::kyv::LOG_ERROR, __VA_ARGS__)

namespace kyv::game {

using namespace ai;

namespace {

constexpr uint32_t kFireDebugColour = 0xFFFF8000u;
constexpr float kFireDebugShrink = 0.8f;

using ArmedDesc = DataDescFor<ArmedZombie>;
constexpr DataDescEntry kArmedZombieEntries[] = {
    ArmedDesc::Field(&ArmedZombie::m_firing, "m_firing", kDescSaved),
    ArmedDesc::Field(&ArmedZombie::m_fireEffect, "m_fireEffect", kDescSaved),
    ArmedDesc::Field(&ArmedZombie::m_fireTimer, "m_fireTimer", kDescSaved),
    ArmedDesc::State<&ArmedZombie::StateIdle>("StateIdle", "STATE_IDLE", kStateIdle),
    ArmedDesc::State<&ArmedZombie::StateRangeAttack>("StateRangeAttack", "STATE_RANGE_ATTACK",
                                                     kStateRangeAttack),
};

using ExplosiveDesc = DataDescFor<ExplosiveZombie>;
// m_detonationTime is a point in game time, not a span, so it goes through the game-time
// serializer while the other fields are saved as they stand.
constexpr DataDescEntry kExplosiveZombieEntries[] = {
    ExplosiveDesc::Field(&ExplosiveZombie::m_detonatorArmed, "m_detonatorArmed", kDescSaved),
    ExplosiveDesc::Custom<&ExplosiveZombie::m_detonationTime>("m_detonationTime", kDescSaved,
                                                              &g_gameTimeSerializer),
    ExplosiveDesc::Field(&ExplosiveZombie::m_detonationEffect, "m_detonationEffect", kDescSaved),
    ExplosiveDesc::Think<&ExplosiveZombie::DetonatorThink>("DetonatorThink"),
    ExplosiveDesc::State<&ExplosiveZombie::StateIdle>("StateIdle", "STATE_IDLE", kStateIdle),
    ExplosiveDesc::State<&ExplosiveZombie::StateActivateDetonator>("StateActivateDetonator", "STATE_ACTIVATE",
                                                                   kStateActivate),
};

kyvUnk* CreateArmedZombie() {
    return new ArmedZombie();
}

kyvUnk* CreateExplosiveZombie() {
    return new ExplosiveZombie();
}

} // namespace

// --- ArmedZombie -----------------------------------------------------------------------

ClassInfo& ArmedZombie::ClassRecord() {
    // The lookup runs once, on the first call, and its result is dereferenced at once, so
    // InstallArmedZombieClass must have run by then.
    static ClassInfo& record = *FindGameClass("ArmedZombie");
    return record;
}

// The class record is tested first because static_cast checks nothing itself; an object of another
// class gives null.
ArmedZombie* ArmedZombie::Cast(kyvUnk* object) {
    return IsKindOf(object, ClassRecord()) ? static_cast<ArmedZombie*>(object) : nullptr;
}

ArmedZombie::ArmedZombie() {
    SetClass(&ClassRecord());
}

ArmedZombie::~ArmedZombie() = default;

const DataDescHeader* ArmedZombie::GetDataDesc() const {
    // Built on the first call, as the parent's description is only to be had by calling
    // BaseZombie::GetDataDesc.
    static const DataDescHeader desc =
        MakeDataDesc(kArmedZombieEntries, "ArmedZombie", BaseZombie::GetDataDesc());
    return &desc;
}

// A missing name or a failed effect does not stop the spawn: the zombie attacks as usual, and the
// firing code keeps its flag and timer going with nothing to show.
void ArmedZombie::Spawn(const ScriptDict& defTable) {
    BaseZombie::Spawn(defTable);
    const char* name = defTable.GetStringDef("fire_effect", nullptr);
    if (name == nullptr || name[0] == '\0') {
        ZOMBIE_VARIANT_LOG_ERROR("'%s' not seted fire_effect", GetDefName() != nullptr ? GetDefName() : "");
        return;
    }
    EffectEntity* effect = EffectEntity::Create();
    if (effect == nullptr) return;
    effect->SetEffect(name);
    // Made again with the zombie: the level file does not keep it.
    effect->m_flags = uint8_t(effect->m_flags | kEntityRuntime);
    // m_firing starts false, so the effect has to start out stopped to agree with it.
    effect->Stop();
    BindChildToBoneName(kFireBone, effect, this);
    m_fireEffect = effect->m_id;
}

// The flag is set before the lookup, so firing goes on toggling even when the effect no longer
// exists.
void ArmedZombie::SetFiring(bool on) {
    m_firing = on;
    auto* effect = KyvCast<EffectEntity>(EntityId::Get(m_fireEffect));
    if (effect == nullptr) return;
    if (on)
        effect->Start(false);
    else
        effect->Stop();
}

// Does nothing while not firing, or a think that runs again would start an effect SetFiring had
// stopped. The IsPlayed test keeps a playing effect from being started anew at each think.
void ArmedZombie::OnThinkSkipped(bool skipped) {
    if (!m_firing) return;
    auto* effect = KyvCast<EffectEntity>(EntityId::Get(m_fireEffect));
    if (effect == nullptr) return;
    if (skipped)
        effect->Pause();
    else if (!effect->IsPlayed())
        effect->Start(false);
}

void ArmedZombie::UpdateFire() {
    m_fireTimer -= GetGameTimer().GetDelta();
    // The timer must fall below 0, not just reach it. With 0.05 left and a delta of 0.1 it is
    // -0.05, so a new span such as 4.2 is drawn and firing flips; the overshoot is not carried
    // over.
    if (m_fireTimer < 0.0f) {
        m_fireTimer = RandRange(kFireToggleMin, kFireToggleMax);
        SetFiring(!m_firing);
    }
    if (!m_firing || DebugCvar().GetInt() == 0) return;
    auto* effect = KyvCast<EffectEntity>(EntityId::Get(m_fireEffect));
    if (effect == nullptr) return;
    const Vec3 centre = (effect->m_localBoundsMin + effect->m_localBoundsMax) * 0.5f;
    // The box is shrunk about its centre. Bounds of 0 to 10 on an axis give centre 5 and half 10 *
    // 0.5 * 0.8 = 4, so 1 to 9 is drawn.
    const Vec3 half = (effect->m_localBoundsMax - effect->m_localBoundsMin) * (0.5f * kFireDebugShrink);
    DebugDraw_AddTransformedAabb(centre - half, centre + half, effect->GetEffectTransform(), kFireDebugColour,
                                 0.0f);
}

int32_t ArmedZombie::StateIdle(int32_t& stage) {
    return RunIdle(stage, kStateRangeAttack);
}

// The heading limits differ on purpose of stability: a turn begins above 20 on entry, ends below
// 10, and once attacking begins again only above 30. An error of 25 thus causes a turn at stage 0
// but not in the middle of an attack, and small swings do not flip between the two.
int32_t ArmedZombie::StateRangeAttack(int32_t& stage) {
    BaseEntity* target = EntityId::Get(m_currentTarget);
    // Checked before the stage, as every stage needs the target's centre. Fire is put out first
    // because UpdateFire is called only from this state and would not switch it off later.
    if (target == nullptr || EntityId::IsValid(m_artifact)) {
        SetFiring(false);
        return ChangeState(kStateIdle);
    }
    const Vec3 centre = target->GetCenter();
    const float error = HeadingErrorTo(centre);
    switch (stage) {
    case 0:
        // A zero timer with firing off makes the first UpdateFire with a positive delta switch the
        // fire on, so an attack opens with flames rather than a pause.
        m_fireTimer = 0.0f;
        SetFiring(false);
        if (std::fabs(error) > 20.0f) {
            PlayTurn(error);
            return 5 + 1;
        }
        PlayMoving(kActivityAttack);
        return 5 + 2;
    case 1:
        UpdateFire();
        if (std::fabs(error) < 10.0f) {
            PlayMoving(kActivityAttack);
            return 5 + 2;
        }
        return 4;
    default:
        UpdateFire();
        if (std::fabs(error) > 30.0f) {
            PlayTurn(error);
            return 5 + 1;
        }
        // Errors of up to 30 are worked off by turning while the attack plays on, with no turn
        // animation.
        TurnTowardsAtRate(centre - GetWorldPosition(), 30.0f);
        return 4;
    }
}

// --- ExplosiveZombie ----------------------------------------------------------------------

ClassInfo& ExplosiveZombie::ClassRecord() {
    static ClassInfo& record = *FindGameClass("ExplosiveZombie");
    return record;
}

ExplosiveZombie* ExplosiveZombie::Cast(kyvUnk* object) {
    return IsKindOf(object, ClassRecord()) ? static_cast<ExplosiveZombie*>(object) : nullptr;
}

ExplosiveZombie::ExplosiveZombie() {
    SetClass(&ClassRecord());
    // The think must be this one from the start, since only DetonatorThink looks at the timer.
    SetThink(static_cast<ThinkFn>(&ExplosiveZombie::DetonatorThink));
}

ExplosiveZombie::~ExplosiveZombie() = default;

const DataDescHeader* ExplosiveZombie::GetDataDesc() const {
    static const DataDescHeader desc =
        MakeDataDesc(kExplosiveZombieEntries, "ExplosiveZombie", BaseZombie::GetDataDesc());
    return &desc;
}

// Turns the delay into an absolute game time: armed at 100 with a delay of 3, it goes off at the
// first think at or after 103. The zombie counts as armed even if no effect can be made.
void ExplosiveZombie::ActivateDetonator() {
    m_detonatorArmed = true;
    float seconds = kDefaultDetonationTime;
    if (m_def != nullptr && m_def->m_table.IsValid())
        seconds = m_def->m_table.GetFloatDef("detonation_time", kDefaultDetonationTime);
    // Negative, infinite or not-a-number delays take the default. Zero is kept and goes off at the
    // next DetonatorThink.
    if (!std::isfinite(seconds) || seconds < 0.0f) seconds = kDefaultDetonationTime;
    m_detonationTime = GetGameTimer().GetGameTime() + seconds;

    // An effect left from an earlier arming, as after a respawn, is used again, so a second one is
    // not made and bound.
    if (auto* effect = KyvCast<EffectEntity>(EntityId::Get(m_detonationEffect))) {
        effect->Start(false);
        return;
    }
    EffectEntity* effect = SpawnEffectEntityFromDef("detonation_effect", false);
    if (effect == nullptr) return;
    // Made at run time: a level save does not write it.
    effect->m_flags = uint8_t(effect->m_flags | kEntityRuntime);
    m_detonationEffect = effect->m_id;
    const char* bone = kDefaultDetonationBone;
    if (m_def != nullptr && m_def->m_table.IsValid())
        bone = m_def->m_table.GetStringDef("detonation_effect_bone", kDefaultDetonationBone);
    BindChildToBoneName(bone != nullptr ? bone : kDefaultDetonationBone, effect, this);
}

// Does not kill the zombie; both callers do that afterwards if the blast has not.
void ExplosiveZombie::Explode() {
    if (auto* effect = KyvCast<EffectEntity>(EntityId::Get(m_detonationEffect))) effect->Stop();
    // Cleared before the blast: if the blast kills this zombie, Killed then sees it unarmed and
    // does not explode a second time.
    m_detonatorArmed = false;
    const char* name = m_def != nullptr && m_def->m_table.IsValid()
                           ? m_def->m_table.GetStringDef("explosion", nullptr)
                           : nullptr;
    if (name == nullptr || name[0] == '\0') return;
    if (PhysExplosion* explosion = SpawnPhysExplosion(name, GetCenter())) BlastWave::Explode(this, explosion);
}

// The think in which the timer runs out skips LifeThink, as the zombie is dead by its end.
void ExplosiveZombie::DetonatorThink() {
    if (m_detonatorArmed && GetGameTimer().GetGameTime() >= m_detonationTime) {
        Explode();
        // The blast may already have killed its own zombie; without this test it would die twice.
        if ((m_flags & kEntityDead) == 0) {
            DamageInfo damage;
            // The damage equals the health still left, and Explode has disarmed the zombie, so
            // Killed goes straight to BaseZombie's death.
            damage.Init(this, this, m_health, kDmgExplosion);
            Killed(damage);
        }
        return;
    }
    LifeThink();
}

void ExplosiveZombie::Killed(const DamageInfo& damage) {
    if (!m_detonatorArmed) {
        BaseZombie::Killed(damage);
        return;
    }
    Explode();
    if ((m_flags & kEntityDead) != 0) return;
    DamageInfo explosion;
    explosion.Init(this, this, m_health, kDmgExplosion);
    // Calls itself once only: Explode has cleared the armed flag, so this call takes the branch at
    // the top.
    Killed(explosion);
}

void ExplosiveZombie::Respawn() {
    BaseZombie::Respawn();
    m_detonatorArmed = false;
    // Set after BaseZombie::Respawn so that this think is the one left in place, whatever the base
    // chose.
    SetThink(static_cast<ThinkFn>(&ExplosiveZombie::DetonatorThink));
}

// The flag picks the state that idle leads to: arming first, then, once armed, the approach.
int32_t ExplosiveZombie::StateIdle(int32_t& stage) {
    return RunIdle(stage, m_detonatorArmed ? kStateApproaching : kStateActivate);
}

int32_t ExplosiveZombie::StateActivateDetonator(int32_t& stage) {
    if (stage == 0) {
        SetActivity(kActivitySpecAttack, false, true, false);
        RandomizeSpeed();
        stage = 1;
        return 4;
    }
    // Having no current activity counts as finished, so an animation that was dropped or never
    // began cannot hold the zombie here for ever.
    if (m_currentActivity != kActivityNoneId && !IsActivityFinished()) return 4;
    ActivateDetonator();
    // Back through idle, which now finds the detonator armed and leads to the approach.
    return ChangeState(kStateIdle);
}

// Must run before any ClassRecord call. Objects come from plain new, so no destroy function is
// passed.
bool InstallArmedZombieClass() {
    return InstallGameClass("ArmedZombie", sizeof(ArmedZombie), &CreateArmedZombie, nullptr, nullptr);
}

bool InstallExplosiveZombieClass() {
    return InstallGameClass("ExplosiveZombie", sizeof(ExplosiveZombie), &CreateExplosiveZombie, nullptr,
                            nullptr);
}

} // namespace kyv::game
