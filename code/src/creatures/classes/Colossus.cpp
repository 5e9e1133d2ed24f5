// The Colossus: the class record, the data description, construction,
// spawn, the inputs, the save block of attacked enemies, the damage rule
// (pain scale, "FatalHealth", heavy damage), frame commands, the hit zones,
// the aim and the feet, the enemy preference, perception, the route
// movement, the attack readiness and the state choice.
#include "creatures/classes/Colossus.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/BinaryBuffer.h"
#include "core/ClassInfo.h"
#include "core/Rand.h"
#include "core/Timer.h"
#include "creatures/classes/Kamikadze.h"
#include "creatures/monsters/MonsterNavigation.h"
#include "creatures/monsters/Squad.h"
#include "creatures/player/PlayerCharacter.h"
#include "creatures/weapons/DisrupterProjectile.h"
#include "creatures/weapons/MeleeWeapon.h"
#include "physics/PhysicsTraces.h"
#include "render/RenderModel.h"
#include "render/Sequence.h"
#include "script/ScriptDict.h"
#include "world/entity/BreakableEntity.h"
#include "world/entity/DamageInfo.h"
#include "world/entity/DataDesc.h"
#include "world/entity/GameClasses.h"
#include "world/entity/ScenePhysicsEntity.h"
#include "world/entity/StateNames.h"
#include "world/entity/StateThread.h"
#include "world/game/GameViews.h"
#include "world/game/OnFootPlayer.h"

namespace kyv::game {

using namespace ai;

namespace {

constexpr const char* kColossusBoltDef = "ColossusProjectile";

// Default boxes of the hand attacks and the body.
constexpr Vec3 kColossusHit1Min{-1.0f, -1.0f, -7.0f};
constexpr Vec3 kColossusHit1Max{1.0f, 1.0f, 1.0f};
constexpr Vec3 kColossusHit2Min{-1.0f, -3.0f, -2.0f};
constexpr Vec3 kColossusHit2Max{1.0f, 4.0f, 1.0f};
constexpr Vec3 kColossusFootMin{-1.0f, -1.0f, -1.0f};
constexpr Vec3 kColossusFootMax{1.0f, 1.0f, 1.0f};
constexpr Vec3 kColossusRootMin{-10.0f, -3.0f, -2.0f};
constexpr Vec3 kColossusRootMax{10.0f, 15.0f, 2.0f};
// Stands in twice: the constructor sets it on both hand zones, and Spawn falls back to it when the
// definition has no damage1 or damage2.
constexpr float kColossusDefaultHandDamage = 10.0f;

// Damage kinds of the zones.
constexpr uint32_t kColossusHandCrush =
    kDmgSword | kDmgAlwaysGib | kDmgIgnoreDamageScale | kDmgCastTargetAway;
constexpr uint32_t kColossusLowSwing = kDmgClub | kDmgCastTargetAway;
constexpr uint32_t kColossusStamp = kDmgClub | kDmgCastTargetAway;
// Carries kDmgIgnoreDamageScale because OnPushEntity deals exactly the victim's remaining health;
// a scale below 1 applied by the victim would leave it alive.
constexpr uint32_t kColossusPushCrush = kDmgPhysics | kDmgIgnoreDamageScale | kDmgCastTargetAway;

// Attack readiness: heights and yaws.
constexpr float kColossusHighAttackMin = 5.5f;
// In the final battle this band splits the two hand attacks by the enemy's height. An enemy 6
// above the Colossus gets the second attack, one 5 above gets the first, and one 8 above gets
// neither. The comparisons are strict, so exactly 5.5 gets neither as well.
constexpr float kColossusHighAttackMax = 7.5f;
constexpr float kColossusLowAttackFloor = -0.6f;
constexpr float kColossusReadyYaw = 40.0f;
constexpr float kColossusLowReadyYaw = 70.0f;
constexpr float kColossusSidestepOffset = 9.0f;

// The state choice.
constexpr float kColossusThreatYaw = 10.0f;
constexpr float kColossusPausedThreatYaw = 15.0f;
constexpr float kColossusFaceYaw = 25.0f;
constexpr float kColossusFinalFireYaw = 35.0f;
// One unit below kColossusSidestepOffset. With the enemy 8.5 to the side, SelectState already
// answers the strafe state while IsSidestepDue still answers false; past 9 both agree.
constexpr float kColossusStrafeOffset = 8.0f;

// The aim is held while these attacks play past these parts of their cycle.
constexpr float kColossusAttackAimCycle = 0.15f;
// The high attacks freeze the aim a little earlier in their cycle than STAND_ATTACK does.
// ThinkExtras compares with GetCycle, so 0.10 means a tenth of the animation has played.
constexpr float kColossusHighAttackAimCycle = 0.10f;

constexpr float kColossusRadToDeg = 57.29578f;
constexpr float kColossusDegToRad = 0.017453292f;

// The feet's ground traces: every kind, the static level geometry.
constexpr uint32_t kColossusFootTraceKinds = 3u;
constexpr uint32_t kColossusFootTraceMask = 2u;

float ColossusNow() {
    return GetGameTimer().GetGameTime();
}

// A zero, negative or non-finite frame time becomes 0. UpdateAim multiplies it into the step that
// ColossusApproachAngle uses as both bounds of a clamp, and a negative step would put the lower
// bound above the upper one, which std::clamp does not allow.
float ColossusDelta() {
    const float dt = GetGameTimer().GetDelta();
    return std::isfinite(dt) && dt > 0.0f ? dt : 0.0f;
}

// Folds an index past the parameter table into the same -1 as an unknown name, so callers need one
// test before they touch the pose. They keep the result in function statics, which means the
// lookup happens once, on the first call, for all instances.
int32_t ColossusPoseIndex(const char* name) {
    const int32_t index = LookupPoseParameter(name);
    return index >= 0 && index < kPoseParameterCount ? index : -1;
}

// One non-finite component rejects the whole vector. A corner is taken complete from the
// definition or complete from the fallback, not mixed.
Vec3 ColossusVectorOf(const ScriptDict& def, const char* key, const Vec3& fallback) {
    Vec3 value;
    if (!def.GetVec3(key, value) || !IsFinite(value)) return fallback;
    return value;
}

// Needs the model to be in place: without one the answer is -1 whatever the name, and the zone or
// muzzle that uses the bone then stays idle. An empty name in the definition switches a bone off
// in the same way.
int32_t ColossusBoneOf(const Colossus& colossus, const ScriptDict& def, const char* key,
                       const char* fallback) {
    const char* name = def.GetStringDef(key, fallback);
    if (name == nullptr || name[0] == '\0' || colossus.GetModel() == nullptr) return -1;
    return colossus.FindBone(name);
}

// A command without parameters, or with anything but exactly "2", means the first hand.
bool ColossusSecondParam(const SequenceFrameCommand& command) {
    return command.params != nullptr && std::strcmp(command.params, "2") == 0;
}

// From current toward target (degrees) by at most step, the difference taken
// the short way round, then held within the limit.
float ColossusApproachAngle(float current, float target, float step, float limit) {
    // A non-finite pose value would pass through the clamps unchanged and feed itself back on the
    // next update, so the approach starts again from 0.
    if (!std::isfinite(current)) current = 0.0f;
    // For example, from 40 toward -10 with a step of 3, the difference of -50 is held to -3 and
    // the result is 37. When the remaining difference is smaller than the step it is taken whole,
    // so the angle lands on the target without swinging past it.
    const float delta = std::clamp(BaseCharacter::WrapYaw(target - current), -step, step);
    return std::clamp(current + delta, -limit, limit);
}

// Each call draws anew, so chained draws multiply. A 30 percent draw reached after a failed 50
// percent draw passes 15 times in 100 overall. Keep this in mind when reordering the tests in
// SelectState.
bool ColossusDraw(int32_t percent) {
    return Rand() % 100 < percent;
}

PlayerCharacter* ColossusPlayer() {
    return PlayerCharacter::Cast(GetOnFootPlayerEntity());
}

using ColossusDesc = DataDescFor<Colossus>;
// Ties the names used by scripts, saves and the state machine to the members. The hit zones and
// the damage timeout go through serializers of their own, the other fields as plain values. The
// list of attacked enemies is absent here because SaveState and RestoreState write it by hand
// after the described data.
constexpr DataDescEntry kColossusEntries[] = {
    ColossusDesc::Output(&Colossus::m_fatalHealthEvent, "m_fatalHealthEvent", "FatalHealth"),

    ColossusDesc::Input<&Colossus::ActionSetPursuitBehavior>("ActionSetPursuitBehavior",
                                                             "SetPursuitBehavior"),
    ColossusDesc::Input<&Colossus::ActionSetPausePursuitBehavior>("ActionSetPausePursuitBehavior",
                                                                  "SetPausePursuitBehavior"),
    ColossusDesc::Input<&Colossus::ActionSetStandBehavior>("ActionSetStandBehavior", "SetStandBehavior"),
    ColossusDesc::Input<&Colossus::ActionSetFinalBattleBehavior>("ActionSetFinalBattleBehavior",
                                                                 "SetFinalBattleBehavior"),

    ColossusDesc::State<&Colossus::StateAttack>("StateAttack", "STATE_MELEE_ATTACK", kStateMeleeAttack),
    ColossusDesc::State<&Colossus::StateLowAttack>("StateLowAttack", "STATE_MELEE_ATTACK2",
                                                   kStateMeleeAttack2),
    ColossusDesc::State<&Colossus::StateFire>("StateFire", "STATE_RANGE_ATTACK", kStateRangeAttack),
    ColossusDesc::State<&Colossus::StateThrowAway>("StateThrowAway", "STATE_THROW", kStateThrow),
    ColossusDesc::State<&Colossus::StateApproaching>("StateApproaching", "STATE_APPROACHING",
                                                     kStateApproaching),
    ColossusDesc::State<&Colossus::StateThreat>("StateThreat", "STATE_THREAT", kStateThreat),
    ColossusDesc::State<&Colossus::StatePain>("StatePain", "STATE_PAIN", kStatePain),
    ColossusDesc::State<&Colossus::StateIdleWait>("StateIdleWait", "STATE_COMBAT_WAIT", kStateIdleWait),
    ColossusDesc::State<&Colossus::StateRotateToEnemy>("StateRotateToEnemy", "STATE_FACE_ENEMY",
                                                       kStateFaceEnemy),
    ColossusDesc::State<&Colossus::StateStrafe>("StateStrafe", "STATE_STRAFE", kStateStrafe),

    ColossusDesc::Custom<&Colossus::m_meleeAttack1>("m_meleeAttack1", kDescSaved, &g_meleeHitQuerySerializer),
    ColossusDesc::Field(&Colossus::m_hitBone1, "m_hitBone1", kDescSaved),
    ColossusDesc::Custom<&Colossus::m_meleeAttack2>("m_meleeAttack2", kDescSaved, &g_meleeHitQuerySerializer),
    ColossusDesc::Field(&Colossus::m_hitBone2, "m_hitBone2", kDescSaved),
    ColossusDesc::Custom<&Colossus::m_footMelee1>("m_footMelee1", kDescSaved, &g_meleeHitQuerySerializer),
    ColossusDesc::Custom<&Colossus::m_footMelee2>("m_footMelee2", kDescSaved, &g_meleeHitQuerySerializer),
    ColossusDesc::Field(&Colossus::m_footBone1, "m_footBone1", kDescSaved),
    ColossusDesc::Field(&Colossus::m_footBone2, "m_footBone2", kDescSaved),
    ColossusDesc::Custom<&Colossus::m_rootMelee>("m_rootMelee", kDescSaved, &g_meleeHitQuerySerializer),
    ColossusDesc::Field(&Colossus::m_fireBone, "m_fireBone", kDescSaved),
    ColossusDesc::Field(&Colossus::m_attackHeight, "m_attackHeight", kDescSaved),
    ColossusDesc::Field(&Colossus::m_distToAttackNear, "m_distToAttackNear", kDescSaved),
    ColossusDesc::Field(&Colossus::m_tooCloseDist, "m_tooCloseDist", kDescSaved),
    ColossusDesc::Field(&Colossus::m_shakeRadius, "m_shakeRadius", kDescSaved),
    ColossusDesc::Field(&Colossus::m_shakeAmplitude, "m_shakeAmplitude", kDescSaved),
    ColossusDesc::Field(&Colossus::m_shakeFrequency, "m_shakeFrequency", kDescSaved),
    ColossusDesc::Field(&Colossus::m_shakeTime, "m_shakeTime", kDescSaved),
    ColossusDesc::Field(&Colossus::m_behavior, "m_behavior", kDescSaved),
    ColossusDesc::Field(&Colossus::m_curAimingPoint, "m_curAimingPoint", kDescSaved),
    ColossusDesc::Field(&Colossus::m_offsetToEnemy, "m_offsetToEnemy", kDescSaved),
    ColossusDesc::Field(&Colossus::m_fatalHealth, "m_fatalHealth", kDescSaved),
    ColossusDesc::Field(&Colossus::m_needPain, "m_needPain", kDescSaved),
    ColossusDesc::Field(&Colossus::m_painDamageScale, "m_painDamageScale", kDescSaved),
    ColossusDesc::Field(&Colossus::m_damageBeforePain, "m_damageBeforePain", kDescSaved),
    ColossusDesc::Field(&Colossus::m_timeToResetDamage, "m_timeToResetDamage", kDescSaved),
    ColossusDesc::Custom<&Colossus::m_damageTimeout>("m_damageTimeout", kDescSaved, &g_gameTimeSerializer),
    ColossusDesc::Field(&Colossus::m_commulativeDamage, "m_commulativeDamage", kDescSaved),
    ColossusDesc::Field(&Colossus::m_numHitsToEnemy, "m_numHitsToEnemy", kDescSaved),
};

// Factory handed to InstallGameClass; the caller receives a bare pointer to a new object and has
// to take charge of it.
kyvUnk* CreateColossus() {
    return new Colossus();
}

} // namespace

const DataDescHeader g_colossusDataDesc = MakeDataDesc(kColossusEntries, "Colossus", &g_baseMonsterDataDesc);

// --- Class ---------------------------------------------------------------------------

ClassInfo& Colossus::ClassRecord() {
    // Looked up once, on the first call, and dereferenced at once. The class must therefore be
    // installed under "Colossus" before the first construction or cast, since the constructor and
    // Cast both come through here.
    static ClassInfo& record = *FindGameClass("Colossus");
    return record;
}

Colossus* Colossus::Cast(kyvUnk* object) {
    return IsKindOf(object, ClassRecord()) ? static_cast<Colossus*>(object) : nullptr;
}

Colossus::Colossus() {
    SetClass(&ClassRecord());
    // The zones start from a clean state before boxes, damage and flags go on; a Reset placed
    // later could undo those settings. The owner set here is provisional, because Spawn sets it
    // again once the id is known.
    for (MeleeHitQuery* query :
         {&m_meleeAttack1, &m_meleeAttack2, &m_footMelee1, &m_footMelee2, &m_rootMelee}) {
        query->Reset();
        query->SetOwner(m_id);
    }
    m_meleeAttack1.SetBox(kColossusHit1Min, kColossusHit1Max);
    m_meleeAttack1.SetDamage(kColossusDefaultHandDamage);
    // The hand flags are added to what Reset left, while the feet and the body further down have
    // flags taken away. Both keep the remaining bits, so a change to the defaults of MeleeHitQuery
    // shows through here.
    m_meleeAttack1.SetFlags(uint8_t(m_meleeAttack1.GetFlags() | kHandQueryFlags));
    m_meleeAttack2.SetBox(kColossusHit2Min, kColossusHit2Max);
    m_meleeAttack2.SetDamage(kColossusDefaultHandDamage);
    m_meleeAttack2.SetFlags(uint8_t(m_meleeAttack2.GetFlags() | kHandQueryFlags));
    for (MeleeHitQuery* foot : {&m_footMelee1, &m_footMelee2}) {
        foot->SetBox(kColossusFootMin, kColossusFootMax);
        foot->SetFlags(uint8_t(foot->GetFlags() & ~kFootQueryCleared));
    }
    m_rootMelee.SetFlags(uint8_t(m_rootMelee.GetFlags() & ~kRootQueryCleared));
    m_hullType = kHullType;
    m_glowFadeoutOnDeath = true;
    m_ignoreDormant = true;
}

Colossus::~Colossus() {
    m_fatalHealthEvent.Clear();
}

const DataDescHeader* Colossus::GetDataDesc() const {
    return &g_colossusDataDesc;
}

void Colossus::Spawn(const ScriptDict& def) {
    // The base goes first because the bone lookups below ask this object for its model, and
    // because values read here must have the last word over what the base sets up.
    BaseMonster::Spawn(def);
    m_meleeAttack1.SetDamage(ReadKeyFloat(def, "damage1", kColossusDefaultHandDamage));
    m_hitBone1 = ColossusBoneOf(*this, def, "hit_bone1", "RWeaponEnd");
    m_meleeAttack1.SetBox(ColossusVectorOf(def, "hit_box1_min", kColossusHit1Min),
                          ColossusVectorOf(def, "hit_box1_max", kColossusHit1Max));
    m_meleeAttack2.SetDamage(ReadKeyFloat(def, "damage2", kColossusDefaultHandDamage));
    m_hitBone2 = ColossusBoneOf(*this, def, "hit_bone2", "fing22");
    m_meleeAttack2.SetBox(ColossusVectorOf(def, "hit_box2_min", kColossusHit2Min),
                          ColossusVectorOf(def, "hit_box2_max", kColossusHit2Max));
    m_fireBone = ColossusBoneOf(*this, def, "fire_bone", "Fire_01");
    m_rootMelee.SetBox(ColossusVectorOf(def, "root_hit_box_min", kColossusRootMin),
                       ColossusVectorOf(def, "root_hit_box_max", kColossusRootMax));
    m_footBone1 = ColossusBoneOf(*this, def, "foot_bone1", "LFfoot");
    m_footBone2 = ColossusBoneOf(*this, def, "foot_bone2", "RFfoot");
    // From here on the fallback is the member's present value, so a key missing from the
    // definition leaves the default from the class declaration in force.
    m_attackHeight = ReadKeyFloat(def, "attack_height", m_attackHeight);
    m_distToAttackNear = ReadKeyFloat(def, "attack_dist_near", m_distToAttackNear);
    m_tooCloseDist = ReadKeyFloat(def, "too_close_dist", m_tooCloseDist);
    m_shakeRadius = ReadKeyFloat(def, "shake_radius", m_shakeRadius);
    m_shakeAmplitude = ReadKeyFloat(def, "shake_amplitude", m_shakeAmplitude);
    m_shakeFrequency = ReadKeyFloat(def, "shake_frequency", m_shakeFrequency);
    m_shakeTime = ReadKeyFloat(def, "shake_time", m_shakeTime);
    m_painDamageScale = ReadKeyFloat(def, "pain_damage_scale", m_painDamageScale);
    m_fatalHealth = ReadKeyFloat(def, "fatal_health", m_fatalHealth);
    m_damageBeforePain = ReadKeyFloat(def, "damage_before_pain", m_damageBeforePain);
    m_timeToResetDamage = ReadKeyFloat(def, "time_reset_pain_damage", m_timeToResetDamage);
    // The id is given after construction: every zone strikes for the Colossus.
    for (MeleeHitQuery* query :
         {&m_meleeAttack1, &m_meleeAttack2, &m_footMelee1, &m_footMelee2, &m_rootMelee})
        query->SetOwner(m_id);
}

void Colossus::Precache() {
    BaseMonster::Precache();
    // Loads the bolt's definition ahead of time, under the same name FireBolt spawns it by.
    PrecacheDef(kColossusBoltDef);
}

bool Colossus::PostLoad() {
    if (!BaseMonster::PostLoad()) return false;
    // Set again after loading, so the flag is true whatever the restored data put there, just as
    // after construction.
    m_ignoreDormant = true;
    return true;
}

// --- Save image ------------------------------------------------------------------------

bool Colossus::SaveState(BinaryBuffer& image) {
    // The order is the format: base data, the count, then that many ids. RestoreState reads in the
    // same order, and a change to one of them needs the same change in the other.
    if (!BaseMonster::SaveState(image)) return false;
    if (!image.WriteValue(m_attackedEnemyCount)) return false;
    for (int32_t i = 0; i < m_attackedEnemyCount; ++i)
        if (!image.WriteValue(m_attackedEnemies[i].value)) return false;
    return true;
}

bool Colossus::RestoreState(BinaryBuffer& image) {
    // Emptied before anything can fail, so that a refused image leaves an empty list and not the
    // ids from before the load.
    m_attackedEnemyCount = 0;
    if (!BaseMonster::RestoreState(image)) return false;
    int32_t count = 0;
    if (!image.ReadValue(count)) return false;
    // More than the list holds, or more ids than the image has left: the
    // block is not this list's.
    if (count < 0 || count > kMaxAttackedEnemies || uint64_t(count) * 4u > image.GetRemaining()) return false;
    for (int32_t i = 0; i < count; ++i) {
        int32_t id = -1;
        image.ReadValue(id);
        // Every entity of a load exists before any state is read: an id that
        // names nothing is dropped.
        const EntityId entityId(id);
        // The member count grows with the ids kept, not with the loop, so the list stays without
        // gaps and in its old order. Three saved ids whose second names nothing give a count of 2,
        // with the third id moved into the second place. RememberAttackedEnemy relies on the
        // oldest id being first.
        if (EntityId::Get(entityId) != nullptr) m_attackedEnemies[m_attackedEnemyCount++] = entityId;
    }
    return true;
}

// --- Common steps -----------------------------------------------------------------------------

int32_t Colossus::CheckedBone(int32_t bone) const {
    return bone >= 0 && bone < m_boneCount ? bone : -1;
}

void Colossus::EndHandAttacks() {
    m_meleeAttack1.Stop();
    m_meleeAttack2.Stop();
}

// The sound lock, the squad slot and the thread's contents are given up before the jump, so the
// next state does not inherit them. The result of GotoState is the handler's answer and has to be
// returned by the calling state.
int32_t Colossus::LeaveFor(int32_t state) {
    m_bestSoundLocked = false;
    ReleaseSquadSlot();
    m_stateThread.Clear();
    return m_stateThread.GotoState(state, 0.0f);
}

void Colossus::StopMoving() {
    // A goal of kind none replaces the current one. It is handed over in deferred mode, like the
    // chase goal in ChaseEnemy, so both go through the same path in navigation.
    MonsterGoal goal;
    goal.Init(kGoalNone);
    MonsterNavigation::SetGoal(goal, this, MonsterNavigation::kModeDeferred);
}

void Colossus::ChaseEnemy() {
    MonsterGoal goal;
    goal.Init(kGoalEnemy);
    MonsterNavigation::SetGoal(goal, this, MonsterNavigation::kModeDeferred);
}

void Colossus::KeepTurning(float yaw) {
    EnsureActivity(GetTurnActivity(yaw), true, true);
}

// Works on the flat distance, so an enemy high above but close in the plane counts. While standing
// the answer is false at every distance, which keeps the throw out of that behavior.
bool Colossus::IsTooClose() const {
    return GetEnemy() != nullptr && m_tooCloseDist > m_distToEnemy2d && m_behavior != kBehaviorStand;
}

// Limited to the final battle, the one behavior in which SelectState answers the strafe state. The
// offset is signed, hence the absolute value: both sides count alike.
bool Colossus::IsSidestepDue() const {
    return GetEnemy() != nullptr && std::fabs(m_offsetToEnemy) > kColossusSidestepOffset &&
           m_behavior == kBehaviorFinalBattle;
}

// True for a turret itself and for the player while he has one. UpdateAim then adds a bonus to the
// distance pose, and the standing behavior attacks such a target without a draw. The const_cast is
// there because Cast takes a mutable pointer; the player is read and not changed.
bool Colossus::IsTurretTarget(const BaseEntity* entity) {
    if (entity == nullptr) return false;
    if (IsKindOfGameClass(entity, "Turret")) return true;
    if (!IsOnFootPlayer(entity)) return false;
    const PlayerCharacter* player = PlayerCharacter::Cast(const_cast<BaseEntity*>(entity));
    return player != nullptr && player->GetTurret() != nullptr;
}

void Colossus::ShakeView(const Vec3& at) const {
    // Does nothing when there is no view. The Colossus's own id goes along with the shake as its
    // source.
    if (IPlayerView* view = GetPlayerView(0))
        view->AddShake(at, m_shakeRadius, m_shakeAmplitude, m_shakeFrequency, m_shakeTime, m_id.value);
}

// --- Inputs ------------------------------------------------------------------------------

void Colossus::SetBehavior(int32_t behavior) {
    m_behavior = behavior;
    // The change is forced so that a state chosen under the old behavior does not run on under the
    // new one. It goes through the override of ChangeState, which also stops a hand zone that was
    // still striking. Repeating the current behavior restarts the combat state too.
    ChangeState(kStateCombat, true);
}

void Colossus::ActionSetPursuitBehavior(InputData& data) {
    (void)data;
    SetBehavior(kBehaviorPursuit);
}

void Colossus::ActionSetPausePursuitBehavior(InputData& data) {
    (void)data;
    SetBehavior(kBehaviorPausePursuit);
}

void Colossus::ActionSetStandBehavior(InputData& data) {
    (void)data;
    SetBehavior(kBehaviorStand);
}

void Colossus::ActionSetFinalBattleBehavior(InputData& data) {
    (void)data;
    SetBehavior(kBehaviorFinalBattle);
}

// --- Damage ------------------------------------------------------------------------------

void Colossus::TakeDamage(const DamageInfo& damage) {
    // Works on a copy because the caller's record is constant. While the pain state runs, damage
    // is multiplied by the pain scale, except for kinds flagged to ignore scaling; outside that
    // state the amount passes unchanged.
    DamageInfo scaled = damage;
    if ((damage.m_type & kDmgIgnoreDamageScale) == 0 && GetRunningStateId() == kStatePain)
        scaled.m_amount *= m_painDamageScale;
    // The health is read before the base applies the blow, so that the output fires on the
    // crossing and not on each blow below the mark. With a mark of 500, a fall from 520 to 480
    // fires it and the next fall from 480 to 450 does not.
    const float before = m_health;
    BaseMonster::TakeDamage(scaled);
    if (before >= m_fatalHealth && m_health < m_fatalHealth)
        FireOutput(m_fatalHealthEvent, damage.m_attacker, this);

    // From here on the blow counts toward pain. Once the stun runs nothing is added, so the stun
    // cannot prolong itself, and past the next test just explosions and blows from a Kamikadze are
    // summed.
    if ((BaseEntity::m_flags & kEntityDamageable) == 0 || IsStunned()) return;
    if ((damage.m_type & kDmgExplosion) == 0 && Kamikadze::Cast(damage.m_attacker) == nullptr) return;
    const float now = ColossusNow();
    // The window slides: each counted blow restarts it. With a limit of 100 and a reset time of 5
    // seconds, blows of 60 at seconds 0 and 4 add up to 120 and bring pain, while at seconds 0 and
    // 5 the first one is forgotten and the sum is 60. The expiry test must come before the new
    // deadline is set, or the sum would not be cleared.
    if (now >= m_damageTimeout) m_commulativeDamage = 0.0f;
    m_damageTimeout = now + m_timeToResetDamage;
    m_commulativeDamage += scaled.m_amount;
    // Reaching the limit exactly is enough. The sum starts over at once, so damage beyond the
    // limit is not carried into the next round. The flag is a request that SelectState reads and
    // Think clears.
    if (m_commulativeDamage >= m_damageBeforePain) {
        m_commulativeDamage = 0.0f;
        m_needPain = true;
    }
}

bool Colossus::IsStunned() const {
    return GetRunningStateId() == kStatePain;
}

// Deliberately does nothing and does not call the base, so a blow that casts its target away has
// no such effect through this handler.
void Colossus::OnCastAway(const DamageInfo& damage) {
    (void)damage;
}

// --- Frame commands -------------------------------------------------------------------------

void Colossus::HandleFrameCommand(const SequenceFrameCommand& command, float seconds) {
    // The command ids are looked up on the first frame command and then shared by all instances;
    // the comparisons below are on numbers, not on names.
    static const int32_t fireBolt = LookupFrameCommand("ai_attack2");
    static const int32_t stepLeft = LookupFrameCommand("footstep_left");
    static const int32_t stepRight = LookupFrameCommand("footstep_right");
    static const int32_t handStart = LookupFrameCommand("ai_attack1_start");
    static const int32_t handStop = LookupFrameCommand("ai_attack1_stop");
    BaseMonster::HandleFrameCommand(command, seconds);
    const int32_t kind = command.command;
    if (kind == fireBolt) {
        FireBolt();
    } else if (kind == stepLeft || kind == stepRight) {
        ShakeView(GetWorldPosition());
    } else if (kind == handStart) {
        // The parameter picks zone and bone together, so a start command with "2" opens the second
        // hand on its own bone. Without a valid bone the zone is not started. The life given here
        // bounds the strike even when the stop command does not arrive, for instance because the
        // animation was cut short.
        const bool second = ColossusSecondParam(command);
        const int32_t bone = CheckedBone(second ? m_hitBone2 : m_hitBone1);
        if (bone != -1)
            (second ? m_meleeAttack2 : m_meleeAttack1).Start(kZoneLife, GetBoneWorldTransform(bone));
    } else if (kind == handStop) {
        (ColossusSecondParam(command) ? m_meleeAttack2 : m_meleeAttack1).Stop();
    }
}

void Colossus::FireBolt() {
    // The bone is tested before the spawn, so a missing muzzle does not leave a bolt behind that
    // was created but not placed.
    const int32_t bone = CheckedBone(m_fireBone);
    if (bone == -1) return;
    DisrupterProjectile* bolt = SpawnDisrupterProjectile(kColossusBoltDef);
    if (bolt == nullptr) return;
    bolt->SetOwner(this);
    // The aim point is the one UpdateAim stored last. ThinkExtras may have held it for a while, so
    // the bolt goes where the Colossus was aiming and not necessarily where the enemy is now. The
    // angle is passed as a cosine, hence the change from degrees to radians.
    PlaceBoltAtMuzzle(*bolt, GetBoneWorldTransform(bone), m_curAimingPoint,
                      std::cos(kBoltAimAngle * kColossusDegToRad));
}

// --- Operations of the character ------------------------------------------------------------

int32_t Colossus::GetCharacterKind() const {
    return kCharacterKind;
}

float Colossus::GetVisibilityScale() const {
    return kVisibilityScale;
}

void Colossus::OnTouchEntity(BaseEntity* entity) {
    if (BreakableEntity* breakable = KyvCast<BreakableEntity>(entity)) breakable->Break();
}

void Colossus::OnPushEntity(BaseEntity* entity, const Vec3& displacement) {
    if (entity == nullptr) return;
    // Compares the heights of the two origins: things that stand well above the feet of the
    // Colossus are spared. The test is written negated so that a height that is not a number also
    // ends here, where a plain >= would let it through.
    if (!(entity->GetWorldPosition().y - GetWorldPosition().y < kPushCrushHeight)) return;
    DamageInfo damage;
    damage.InitWithDir(displacement.GetNormalized(), Vec3{}, entity->m_health, this, this,
                       kColossusPushCrush);
    entity->TakeDamage(damage);
}

// --- Think ----------------------------------------------------------------------------------

void Colossus::Think() {
    BaseMonster::Think();
    // Cleared after the base think, so a pain request can be answered during one think and does
    // not wait for a later one. A request that SelectState passed over, because another answer
    // came first, is dropped here.
    m_needPain = false;
}

bool Colossus::ChangeState(int32_t state, bool force) {
    // The hands are stopped only after the base accepted the change. A refused change leaves the
    // running attack and its zones as they were.
    if (!BaseMonster::ChangeState(state, force)) return false;
    EndHandAttacks();
    return true;
}

void Colossus::OnEnemyChanged() {
    // The count belongs to one enemy. Without this reset the hits on the previous enemy would put
    // the new one on the attacked list too early.
    m_numHitsToEnemy = 0;
    m_offsetToEnemy = 0.0f;
}

// An empty mask: no kind of stimulus is selected for hearing.
int32_t Colossus::GetHeardStimulusMask() const {
    return 0;
}

float Colossus::GetTurnSpeed() const {
    return kTurnSpeed;
}

// --- Hit zones ------------------------------------------------------------------------------

void Colossus::UpdateHand(MeleeHitQuery& query, int32_t bone, bool first) {
    const Matrix4 transform = GetBoneWorldTransform(bone);
    const float dt = ColossusDelta();
    // The first hand kills and the second one swings. For the first, the damage kind is drawn anew
    // at each update, so about half the time the blow also casts its target away.
    if (first) {
        const uint32_t type = (Rand() & 1) != 0 ? kDmgSword : kDmgSword | kDmgCastTargetAway;
        const int32_t hits = query.Update(transform, dt, type, 1.0f, this);
        BaseEntity* scene = ScenePhysicsEntity::Get();
        for (int32_t i = 0; i < hits; ++i) {
            BaseEntity* entity = query.GetHitEntity(i);
            if (entity == nullptr) continue;
            if (entity == scene) {
                // The fist hit the ground.
                ShakeView(transform.GetTranslation());
                continue;
            }
            // Living creatures are hit a second time here, for exactly the health they have left,
            // whatever the zone's own damage did to them. Those already dead after the query's
            // blow are skipped, so they are not struck again.
            BaseMonster* creature = BaseMonster::Cast(entity);
            if (creature == nullptr || creature->IsDead()) continue;
            DamageInfo crush;
            crush.InitWithDir(query.GetDirection(), transform.GetTranslation(), creature->m_health, this,
                              this, kColossusHandCrush);
            creature->TakeDamage(crush);
        }
        return;
    }
    // The low swing gets its damage through the query alone. What follows adds effects: a shake
    // when the player is met, and breakable things broken outright.
    const int32_t hits = query.Update(transform, dt, kColossusLowSwing, 1.0f, this);
    for (int32_t i = 0; i < hits; ++i) {
        BaseEntity* entity = query.GetHitEntity(i);
        if (entity == nullptr) continue;
        if (IsOnFootPlayer(entity))
            ShakeView(transform.GetTranslation());
        else if (BreakableEntity* breakable = KyvCast<BreakableEntity>(entity))
            breakable->Break();
    }
}

void Colossus::UpdateFoot(MeleeHitQuery& query, int32_t bone) {
    const Matrix4 transform = GetBoneWorldTransform(bone);
    // Touch answers 0 without life left.
    const int32_t hits = query.Touch(transform, ColossusDelta());
    const Vec3 position = GetWorldPosition();
    for (int32_t i = 0; i < hits; ++i) {
        BaseEntity* entity = query.GetHitEntity(i);
        if (entity == nullptr) continue;
        if (BreakableEntity* breakable = KyvCast<BreakableEntity>(entity)) {
            breakable->Break();
        } else if (BaseMonster* creature = BaseMonster::Cast(entity)) {
            if (creature->IsDead()) continue;
            DamageInfo stamp;
            stamp.InitWithDir(query.GetDirection(), transform.GetTranslation(), creature->m_health, this,
                              this, kColossusStamp);
            // Calls Killed directly and not TakeDamage, so the stamp does not pass through the
            // creature's damage rule. The amount is its remaining health, and the dead were
            // skipped above.
            creature->Killed(stamp);
        } else if (IsOnFootPlayer(entity)) {
            // Thrown aside, not hurt.
            const Vec3 away = entity->GetWorldPosition() - position;
            DamageInfo kick;
            kick.InitWithDir(Vec3::MakeHorizontalDir(away.x, away.z), transform.GetTranslation(), 0.0f, this,
                             this, kColossusStamp);
            entity->TakeDamage(kick);
        }
    }
    // The zone renews itself: each creature is met once a second.
    if (!(query.GetLife() > 0.0f)) query.Start(kZoneLife, transform);
}

void Colossus::UpdateBody() {
    const Matrix4& world = GetWorldTransform();
    // Characters face -z: the forward axis is the third row negated.
    const Vec3 forward = -world.GetRow(2);
    Matrix4 transform = world;
    // The box is centered one unit behind the origin. Facing -z from z = 10, forward is (0, 0, -1)
    // and the center lands at z = 11.
    transform.SetTranslation(world.GetTranslation() - forward);
    // The zone is started, touched once without elapsed time and stopped within the same call. It
    // keeps no memory of whom it met, so whoever still stands in the box at the next update is
    // struck again.
    m_rootMelee.Start(kZoneLife, transform);
    const int32_t hits = m_rootMelee.Touch(transform, 0.0f);
    for (int32_t i = 0; i < hits; ++i) {
        BaseEntity* entity = m_rootMelee.GetHitEntity(i);
        if (entity == nullptr) continue;
        DamageInfo crush;
        if (BaseMonster* creature = BaseMonster::Cast(entity)) {
            if (creature->IsDead()) continue;
            crush.InitWithDir(forward, transform.GetTranslation(), creature->m_health, this, this,
                              kColossusStamp);
            creature->Killed(crush);
        } else if (IsOnFootPlayer(entity)) {
            crush.InitWithDir(forward, transform.GetTranslation(), entity->m_health, this, this,
                              kColossusStamp);
            entity->TakeDamage(crush);
        }
    }
    m_rootMelee.Stop();
}

void Colossus::PostThink() {
    // The hands are updated under every behavior. The feet follow unless the Colossus stands, in
    // which case their zones are stopped so that none stays open, and the body strikes during
    // pursuit alone.
    if (const int32_t bone = CheckedBone(m_hitBone1); bone != -1) UpdateHand(m_meleeAttack1, bone, true);
    if (const int32_t bone = CheckedBone(m_hitBone2); bone != -1) UpdateHand(m_meleeAttack2, bone, false);
    if (m_behavior != kBehaviorStand) {
        if (const int32_t bone = CheckedBone(m_footBone1); bone != -1) UpdateFoot(m_footMelee1, bone);
        if (const int32_t bone = CheckedBone(m_footBone2); bone != -1) UpdateFoot(m_footMelee2, bone);
    } else {
        m_footMelee1.Stop();
        m_footMelee2.Stop();
    }
    if (m_behavior == kBehaviorPursuit) UpdateBody();
}

// --- Aim and feet ---------------------------------------------------------------------------

void Colossus::UpdateAim() {
    static const int32_t aimYaw = ColossusPoseIndex("AimYaw");
    static const int32_t aimPitch = ColossusPoseIndex("AimPitch");
    static const int32_t distance = ColossusPoseIndex("Distance");
    BaseEntity* enemy = GetEnemy();
    const float wantedYaw = enemy != nullptr ? m_yawToEnemy : 0.0f;
    if (std::isfinite(m_yawToEnemy)) m_yawToEnemy = std::clamp(m_yawToEnemy, -kAimLimit, kAimLimit);
    const float step = kAimSpeed * ColossusDelta();
    if (aimYaw >= 0)
        SetPoseParameter(aimYaw, ColossusApproachAngle(GetPoseParameter(aimYaw), wantedYaw, step, kAimLimit));

    float wantedPitch = 0.0f;
    // Reset first, so that without an enemy no old point remains. With one, the center of its body
    // is the target both for the pitch below and for the bolts.
    m_curAimingPoint = Vec3{};
    if (enemy != nullptr) {
        m_curAimingPoint = enemy->GetCenter();
        const Vec3 way = m_curAimingPoint - GetWorldPosition();
        const float length = way.Length();
        if (length > 0.0f && std::isfinite(length)) {
            // The part of the unit direction along the Colossus's own up axis is the sine of the
            // pitch. An enemy 3 higher and 4 away has length 5 and a sine of 0.6, so about 36.9
            // degrees before the limit. The inner clamp is needed because rounding can push the
            // sine just past 1, where asin gives no number.
            const float up = Dot(way * (1.0f / length), GetWorldTransform().GetRow(1).GetNormalized());
            wantedPitch =
                std::clamp(std::asin(std::clamp(up, -1.0f, 1.0f)) * kColossusRadToDeg, -kAimLimit, kAimLimit);
            if (!std::isfinite(wantedPitch)) wantedPitch = 0.0f;
        }
    }
    if (aimPitch >= 0)
        SetPoseParameter(aimPitch,
                         ColossusApproachAngle(GetPoseParameter(aimPitch), wantedPitch, step, kAimLimit));

    // A pose parameter for the animation, not an aim angle: it jumps to its value with no step
    // limit. Without an enemy a fixed distance stands in.
    if (distance >= 0) {
        float value = kNoEnemyDistance;
        if (enemy != nullptr) value = m_distToEnemy2d + (IsTurretTarget(enemy) ? kTurretDistanceBonus : 0.0f);
        SetPoseParameter(distance, value);
    }
}

void Colossus::UpdateFeet() {
    static const int32_t users[kMaxFootLegs] = {ColossusPoseIndex("User1"), ColossusPoseIndex("User2"),
                                                ColossusPoseIndex("User3"), ColossusPoseIndex("User4")};
    // While standing the four leg parameters are set to 0 and no ground is traced, so offsets from
    // an earlier behavior do not stay in the pose.
    if (m_behavior == kBehaviorStand) {
        for (const int32_t user : users)
            if (user >= 0) SetPoseParameter(user, 0.0f);
        return;
    }
    const RenderModel* model = GetModel();
    if (model == nullptr) return;
    // Leg i of the model drives parameter i of the list above, so the order of legs in the model
    // matters. Legs beyond kMaxFootLegs have no parameter and are left alone.
    const int32_t legs = int32_t(std::min<uint32_t>(model->legCount, uint32_t(kMaxFootLegs)));
    const Vec3 position = GetWorldPosition();
    const TraceFilterIgnoreEntity filter(this);
    for (int32_t i = 0; i < legs; ++i) {
        // The foot is where the leg meets the ground; a leg without one in
        // the skeleton keeps its pose.
        const int32_t bone = CheckedBone(model->legs[i].foot);
        if (bone == -1 || users[i] < 0) continue;
        const Vec3 at = GetBoneWorldTransform(bone).GetTranslation();
        const Vec3 top{at.x, position.y + kFootTraceReach, at.z};
        const Vec3 bottom{at.x, position.y - kFootTraceReach, at.z};
        TraceResult ground;
        TraceLine(&filter, top, bottom, ground, kColossusFootTraceKinds, kColossusFootTraceMask);
        // The pose gets the ground's height relative to the origin. With the origin at y = 10,
        // ground at 10.5 gives 0.5. Where the trace meets nothing, the lower end of the line is
        // used and the leg reaches down by the full kFootTraceReach.
        const float height = ground.m_hits != 0 ? ground.m_point.y : bottom.y;
        SetPoseParameter(users[i], height - position.y);
    }
}

void Colossus::ThinkExtras() {
    static const int32_t heightPose = ColossusPoseIndex("Height");
    static const int32_t attack = LookupActivity("STAND_ATTACK");
    static const int32_t attack3 = LookupActivity("STAND_ATTACK3");
    static const int32_t attack4 = LookupActivity("STAND_ATTACK4");
    const float cycle = GetCycle();
    // Early in an attack the aim still follows the enemy. Past the given part of the cycle
    // UpdateAim is not called, which freezes the yaw, the pitch, the distance pose and the aim
    // point together, and a target that steps aside can escape the blow. The feet keep adapting.
    const bool held = (m_currentActivity == attack && cycle > kColossusAttackAimCycle) ||
                      ((m_currentActivity == attack3 || m_currentActivity == attack4) &&
                       cycle > kColossusHighAttackAimCycle);
    if (!held) UpdateAim();
    UpdateFeet();
    if (m_currentActivity == attack && heightPose >= 0) {
        BaseEntity* enemy = GetEnemy();
        const float rise = enemy != nullptr ? enemy->GetCenter().y - GetWorldPosition().y : 0.0f;
        // A ramp up to the enemy's height at mid-cycle and back down to 0 at the end. With the
        // enemy 4 above, the value is 2 at a cycle of 0.25, 4 at 0.5, 2 at 0.75 and 0 at 1. Both
        // halves give the same value at 0.5, so the arm does not jump.
        const float value = cycle <= 0.5f ? 2.0f * cycle * rise : rise - 2.0f * (cycle - 0.5f) * rise;
        SetPoseParameter(heightPose, value);
    }
}

// --- Enemies ---------------------------------------------------------------------------------

bool Colossus::IsAttackedEnemy(const BaseEntity* entity) const {
    if (entity == nullptr) return false;
    for (int32_t i = 0; i < m_attackedEnemyCount; ++i)
        if (m_attackedEnemies[i] == entity->m_id) return true;
    return false;
}

void Colossus::RememberAttackedEnemy() {
    // An enemy is remembered from the third counted hit on. The player is kept off the list, so
    // ChooseBetterEnemy does not turn away from him on its account, and an enemy already listed is
    // not entered twice.
    if (m_numHitsToEnemy <= 2) return;
    BaseEntity* enemy = GetEnemy();
    if (enemy == nullptr || IsOnFootPlayer(enemy) || IsAttackedEnemy(enemy)) return;
    // A full list gives up its oldest entry: the rest move down one place and the new id goes
    // last. Copying forward is correct for these overlapping ranges because the destination lies
    // before the source.
    if (m_attackedEnemyCount == kMaxAttackedEnemies) {
        std::copy(m_attackedEnemies + 1, m_attackedEnemies + kMaxAttackedEnemies, m_attackedEnemies);
        --m_attackedEnemyCount;
    }
    m_attackedEnemies[m_attackedEnemyCount++] = enemy->m_id;
}

BaseEntity* Colossus::ChooseBetterEnemy(BaseEntity* best, BaseEntity* candidate) {
    // While standing, both proposals are ignored. The turret the player uses comes first, then the
    // player himself.
    if (m_behavior == kBehaviorStand) {
        if (PlayerCharacter* player = ColossusPlayer())
            if (BaseEntity* turret = player->GetTurret()) return turret;
        return GetOnFootPlayerEntity();
    }
    if (m_behavior == kBehaviorFinalBattle) {
        const auto isolated = [](BaseEntity* entity) {
            const BaseMonster* creature = BaseMonster::Cast(entity);
            return creature != nullptr && (creature->m_perceptionFlags & kPerceptSwarmIsolated) != 0;
        };
        // In the final battle a creature marked as isolated from its swarm is preferred, the
        // present best before the candidate. If neither carries the mark the answer is the player,
        // even when he was neither of the two.
        if (isolated(best)) return best;
        if (isolated(candidate)) return candidate;
        return GetOnFootPlayerEntity();
    }
    // In the pursuit behaviors enemies that have had their hits are passed over. The best is
    // tested first, so when both are on the list the candidate wins. If neither is, the answer is
    // null, which states no preference.
    if (IsAttackedEnemy(best)) return candidate;
    if (IsAttackedEnemy(candidate)) return best;
    return nullptr;
}

void Colossus::UpdatePerception() {
    BaseEntity* player = GetOnFootPlayerEntity();
    // Once met, the player is never lost: a delayed report, shared with the
    // squad.
    if (player != nullptr && m_entityMemory.Find(player) >= 0)
        SeeEntity(player, player->GetWorldPosition(), nullptr, true, true);
    BaseMonster::UpdatePerception();
}

void Colossus::UpdateAttackReady() {
    const float d = m_distToEnemy2d;
    const float h = m_enemyLastKnownPos.y - GetWorldPosition().y;
    const float yaw = std::fabs(m_yawToEnemy);
    // The first and second attack are judged separately and may both be ready outside the final
    // battle, where SelectState then flips a coin. In the final battle the height bands exclude
    // each other. All tests are strict comparisons that must hold, so a distance or yaw that is
    // not a number makes no attack ready.
    bool second = false;
    bool first = false;
    if (m_behavior == kBehaviorFinalBattle) {
        second = d < m_distToAttack && h > kColossusHighAttackMin && h < kColossusHighAttackMax &&
                 yaw < kColossusReadyYaw;
        first = d < m_distToAttack && h < kColossusHighAttackMin && yaw < kColossusReadyYaw;
    } else {
        second = d < m_distToAttackNear && h > kColossusLowAttackFloor && h < m_attackHeight &&
                 yaw < kColossusLowReadyYaw;
        // Pursuit has to come close before the first attack, while the paused and standing
        // behaviors strike from the longer m_distToAttack. Height plays no part in this test,
        // unlike in the final battle.
        const float reach = m_behavior == kBehaviorPursuit ? m_distToAttackNear : m_distToAttack;
        first = d < reach && yaw < kColossusReadyYaw;
    }
    // Both bits are cleared before they are set again, so readiness from an earlier update cannot
    // linger. kPerceptFree carries the second attack here, whatever its name suggests.
    uint8_t flags = uint8_t(m_perceptionFlags & ~(kPerceptCanAttack | kPerceptFree));
    if (first) flags = uint8_t(flags | kPerceptCanAttack);
    if (second) flags = uint8_t(flags | kPerceptFree);
    m_perceptionFlags = flags;
    // The sideways axis in the ground plane: (-m22, 0, m20).
    const Matrix4& world = GetWorldTransform();
    const Vec3 side{-world.m[2][2], 0.0f, world.m[2][0]};
    // The sign tells the side. Facing -z, the axis is (-1, 0, 0), so an enemy at x = 9 relative to
    // the Colossus gives -9. SelectState and IsSidestepDue compare the absolute value.
    m_offsetToEnemy = Dot(m_enemyLastKnownPos - GetWorldPosition(), side);
    if (!std::isfinite(m_offsetToEnemy)) m_offsetToEnemy = 0.0f;
}

// --- Movement ----------------------------------------------------------------------------------

void Colossus::MoveAlongRoute() {
    if ((m_frameFlags & kNavRouteNeeded) != 0) {
        // No route yet: the idle animation is forced only when an earlier search is to be retried.
        // Otherwise the current activity simply goes on while the route is awaited.
        if ((m_memory & kMemoryRouteRetry) != 0)
            EnsureActivity(LookupActivity("AGGRESSIVE_IDLE"), true, true);
        return;
    }
    // Guards the index below. The next point to reach is the last one in the array, so an empty
    // route would read before its start.
    if (m_route.m_count <= 0 || m_route.m_count > kNavPathPoints) return;
    const Vec3 position = GetWorldPosition();
    const Vec3 next = m_route.m_points[m_route.m_count - 1].position;
    if (MonsterNavigation::IsFacingNextPoint(this)) {
        EnsureActivity(m_goal.activity, true, true);
        const Vec3 toward = next - position;
        // Standing exactly over the point leaves no horizontal direction to face, so the heading
        // is kept.
        if (toward.x != 0.0f || toward.z != 0.0f)
            MonsterNavigation::FaceMoveDirection(Vec3::MakeHorizontalDir(toward.x, toward.z), this);
        return;
    }
    // Movement waits until the Colossus faces the next point. Until then it plays a turn toward it
    // and does not start the goal's activity.
    KeepTurning(GetYawTo(next));
}

// --- State choice ------------------------------------------------------------------------------

int32_t Colossus::SelectState() {
    const bool alert = (m_perceptionFlags & kPerceptEnemyInFatality) != 0;
    BaseEntity* enemy = GetEnemy();
    const float yaw = std::fabs(m_yawToEnemy);
    const bool first = IsFirstAttackReady();
    const bool second = IsSecondAttackReady();
    // The answer when there is no enemy: combat while the memory still holds some entity,
    // otherwise idle. The final battle does not use it and waits instead.
    const int32_t noEnemy = m_entityMemory.GetCount() > 0 ? kStateCombat : kStateIdle;

    switch (m_behavior) {
    case kBehaviorPursuit:
    case kBehaviorPausePursuit: {
        const bool tooClose = IsTooClose();
        // An enemy that is too close takes precedence over pain: the stun is passed over, so that
        // the throw below can answer. In the standing and final behaviors pain comes first without
        // this condition.
        if (m_needPain && !tooClose) return kStatePain;
        if (alert) return kStateCombat;
        if (enemy == nullptr) return noEnemy;
        if (tooClose) return kStateThrow;
        if (second && first) return (Rand() & 1) != 0 ? kStateMeleeAttack2 : kStateMeleeAttack;
        if (second) return kStateMeleeAttack2;
        if (first) return kStateMeleeAttack;
        if (m_behavior == kBehaviorPursuit) {
            if (m_distToEnemy2d < m_distToAttackNear && yaw < kColossusThreatYaw) return kStateThreat;
            if (!m_soundMemory.IsNear(enemy, m_enemyLastKnownPos)) return kStateApproaching;
            if (yaw > kColossusFaceYaw) return kStateFaceEnemy;
        } else {
            if (m_distToEnemy2d < m_distToAttackNear && yaw < kColossusPausedThreatYaw) return kStateThreat;
            if (yaw > kColossusPausedThreatYaw) return kStateFaceEnemy;
        }
        // The draws are separate. At a yaw of 5 this gives 50 percent fire, 15 percent threat and
        // 35 percent waiting. Between 10 degrees and the facing limit the shot is out, and it is
        // 30 percent threat and 70 percent waiting.
        if (yaw < kColossusThreatYaw && ColossusDraw(50)) return kStateRangeAttack;
        if (ColossusDraw(30)) return kStateThreat;
        return kStateIdleWait;
    }
    case kBehaviorStand:
        if (m_needPain) return kStatePain;
        if (alert) return kStateCombat;
        if (enemy == nullptr) return noEnemy;
        if (second) return kStateMeleeAttack2;
        // A failed draw does not end the choice: the tests below still run, so a ready attack may
        // turn into a shot or a threat. Against a turret or a player using one the draw is not
        // needed.
        if (first && (ColossusDraw(40) || IsTurretTarget(enemy))) return kStateMeleeAttack;
        if (yaw > kColossusFaceYaw) return kStateFaceEnemy;
        if (ColossusDraw(40)) return kStateRangeAttack;
        if (yaw < kColossusThreatYaw && ColossusDraw(33)) return kStateThreat;
        return kStateIdleWait;
    case kBehaviorFinalBattle:
        if (m_needPain) return kStatePain;
        if (alert) return ColossusDraw(20) ? kStateThreat : kStateIdleWait;
        if (enemy == nullptr) return kStateIdleWait;
        // Lining up with the enemy comes before throwing, striking and shooting, so none of these
        // is chosen while the offset stays above 8.
        if (std::fabs(m_offsetToEnemy) > kColossusStrafeOffset) return kStateStrafe;
        if (IsTooClose()) return kStateThrow;
        if (second && ColossusDraw(30)) return kStateMeleeAttack2;
        if (first && !second && ColossusDraw(30)) return kStateMeleeAttack;
        // Shooting also needs the enemy in sight. With no hand attack ready, a yaw under 35 and
        // the enemy seen, the outcome is 30 percent fire, 21 percent threat and 49 percent
        // waiting.
        if (yaw < kColossusFinalFireYaw && (m_perceptionFlags & kPerceptEnemySeen) != 0 && ColossusDraw(30))
            return kStateRangeAttack;
        if (ColossusDraw(30)) return kStateThreat;
        return kStateIdleWait;
    default:
        // Reached with a behavior value outside the four known ones, for example from restored
        // data.
        return kStateCombat;
    }
}

// --- Installation ---------------------------------------------------------------------------

bool InstallColossusClass() {
    // Registers the name, the object size and the factory. The name must stay equal to the one
    // ClassRecord looks up.
    return InstallGameClass("Colossus", sizeof(Colossus), &CreateColossus, nullptr, nullptr);
}

} // namespace kyv::game
