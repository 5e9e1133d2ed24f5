// The Terminator: the class record, the data description, construction,
// spawn, the chain gun (spawn, binding, fire control and aim), the frame
// commands, the damage rule that leaves it kneeling, the fatality, its death
// and the operations it replaces in BaseMonster.
#include "creatures/classes/Terminator.h"

#include <algorithm>
#include <cmath>

#include "core/Log.h"
#include "core/Rand.h"
#include "core/Timer.h"
#include "creatures/monsters/CoverSearch.h"
#include "creatures/monsters/MonsterNavigation.h"
#include "creatures/weapons/Firearms.h"
#include "creatures/weapons/MeleeWeapon.h"
#include "render/ModelInstance.h"
#include "render/Sequence.h"
#include "script/ScriptDict.h"
#include "world/entity/DamageInfo.h"
#include "world/entity/DataDesc.h"
#include "world/entity/EntityContainer.h"
#include "world/entity/GameClasses.h"
#include "world/entity/StateNames.h"
#include "world/entity/StateThread.h"

// A macro rather than a function, so that __LINE__ is the line of the call.
#define TERMINATOR_LOG_ERROR(...)                                                                            \
    ::kyv::LogPrint("Pelnor/Terminator", __LINE__, ::kyv::LOG_ERROR, __VA_ARGS__)

namespace kyv::game {

using namespace ai;

namespace {

// Frame commands.
constexpr int32_t kTerminatorFrameBlowStart = 31; // ai_attack1_start
constexpr int32_t kTerminatorFrameBlowStop = 32;  // ai_attack1_stop

constexpr float kTerminatorBlowLife = 1.0f;
constexpr uint32_t kTerminatorBlowDamage = kDmgClub | kDmgCastTargetAway;
constexpr uint32_t kTerminatorFatalityDamage = kDmgGeneric | kDmgNeverGib;

// The hits that still kill a kneeling Terminator: an explosion, or an
// explosive bullet that always gibs.
constexpr uint32_t kTerminatorAlwaysGibBullet = kDmgExplosiveBullet | kDmgAlwaysGib;

// The death sound's cue key and play mode (the creatures' death sounds).
constexpr int32_t kTerminatorSoundKey = 0;
constexpr uint32_t kTerminatorSoundMode = 3;

// The blow turn activities.
constexpr int32_t kTerminatorActRotLeft = 30;      // ATTACK_ROT_LEFT
constexpr int32_t kTerminatorActRotRight = 31;     // ATTACK_ROT_RIGHT
constexpr int32_t kTerminatorActRotBackLeft = 32;  // ATTACK_ROT_BACK_LEFT
constexpr int32_t kTerminatorActRotBackRight = 33; // ATTACK_ROT_BACK_RIGHT
// Strictly beyond this yaw, to either side, the blow uses a back turn; at exactly 90 degrees it is
// still a plain left or right turn.
constexpr float kTerminatorBackTurnYaw = 90.0f;

// The firing node search: its near distance (the far one is m_distToAware).
constexpr float kTerminatorFiringNodeNear = 4.0f;

// Engaged: already aimed at the enemy within this yaw.
constexpr float kTerminatorAimedYaw = 10.0f;

// 180 / pi: std::asin and std::atan2 answer in radians, while the aim poses and their limits are
// in degrees.
constexpr float kTerminatorRadToDeg = 57.29578f;

using TerminatorDesc = DataDescFor<Terminator>;
// Each state row ties a method to a state id. Kneeling runs under kStatePain, the id that
// GetIdleState and IsStunned use, so the three must change together. The spin-up timer and the
// firing flag are both saved, because Think needs the pair to carry on a countdown after a load.
constexpr DataDescEntry kTerminatorEntries[] = {
    TerminatorDesc::State<&Terminator::StateApproaching>("StateApproaching", "STATE_APPROACHING",
                                                         kStateApproaching),
    TerminatorDesc::State<&Terminator::StateEstablishLOS>("StateEstablishLOS", "STATE_ESTABLISH_LINE_OF_FIRE",
                                                          kStateEstablishLineOfFire),
    TerminatorDesc::State<&Terminator::StateRangeAttack>("StateRangeAttack", "STATE_RANGE_ATTACK",
                                                         kStateRangeAttack),
    TerminatorDesc::State<&Terminator::StateMeleeAttack>("StateMeleeAttack", "STATE_MELEE_ATTACK",
                                                         kStateMeleeAttack),
    TerminatorDesc::State<&Terminator::StateKneelDown>("StateKneelDown", "STATE_PAIN", kStatePain),
    TerminatorDesc::State<&Terminator::StateDissolve>("StateDissolve", "STATE_DISSOLVE", kStateDissolve),

    TerminatorDesc::Field(&Terminator::m_rangedWeapon, "m_rangedWeapon", kDescSaved),
    TerminatorDesc::Custom<&Terminator::m_meleeAttack>("m_meleeAttack", kDescSaved,
                                                       &g_meleeHitQuerySerializer),
    TerminatorDesc::Field(&Terminator::m_isFiring, "m_isFiring", kDescSaved),
    TerminatorDesc::Field(&Terminator::m_pain, "m_pain", kDescSaved),
    TerminatorDesc::Field(&Terminator::m_painTime, "m_painTime", kDescSaved),
    TerminatorDesc::Field(&Terminator::m_prepareFireTimeout, "m_prepareFireTimeout", kDescSaved),
};

// The factory that InstallTerminatorClass puts in the class table; the caller receives the new
// object.
kyvUnk* CreateTerminator() {
    return new Terminator();
}

// The entity of the definition when it is a chain gun; anything else it
// spawned is removed at once. Null for a missing or empty name.
WeaponChainGun* TerminatorSpawnChainGun(const char* defName) {
    EntityContainer* container = GetEntityContainer();
    if (container == nullptr || defName == nullptr || defName[0] == '\0') return nullptr;
    BaseEntity* entity = container->SpawnEntityByDefName(nullptr, defName);
    WeaponChainGun* gun = WeaponChainGun::Cast(entity);
    if (gun == nullptr) {
        if (entity != nullptr) entity->Remove();
        return nullptr;
    }
    // Made at run time with no name: the level's scene file does not hold it.
    gun->m_flags = uint8_t(gun->m_flags | kEntityRuntime);
    return gun;
}

// An index outside the pose parameter range becomes -1 as well, so callers need only test for a
// negative value before they use it.
int32_t TerminatorPoseIndex(const char* name) {
    const int32_t index = LookupPoseParameter(name);
    return index >= 0 && index < kPoseParameterCount ? index : -1;
}

// From current toward target (degrees) by at most step, the difference taken
// the short way round, then held within the limit.
float TerminatorApproachAngle(float current, float target, float step, float limit) {
    // A pose value that is not finite restarts from the centre; otherwise it would spoil each
    // later step. The step and the limit must not be negative, since std::clamp needs its bounds
    // in order. Example: from 10 toward 40 with step 6 gives 16, and with a limit of 12 it stops
    // at 12.
    if (!std::isfinite(current)) current = 0.0f;
    const float delta = std::clamp(BaseCharacter::WrapYaw(target - current), -step, step);
    return std::clamp(current + delta, -limit, limit);
}

} // namespace

const DataDescHeader g_terminatorDataDesc =
    MakeDataDesc(kTerminatorEntries, "Terminator", &g_baseMonsterDataDesc);

// --- Class ---------------------------------------------------------------------------

ClassInfo& Terminator::ClassRecord() {
    // Looked up on the first call and kept from then on. The "Terminator" row must already be in
    // the class table by then, because the result is dereferenced at once.
    static ClassInfo& record = *FindGameClass("Terminator");
    return record;
}

Terminator* Terminator::Cast(kyvUnk* object) {
    return IsKindOf(object, ClassRecord()) ? static_cast<Terminator*>(object) : nullptr;
}

// The blow gets the default damage here, so it has a value even before Spawn reads the definition.
// Its box is not known yet: it comes from the gun's bounds in OnSpawned.
Terminator::Terminator() {
    SetClass(&ClassRecord());
    m_hullType = kHullType;
    m_glowFadeoutOnDeath = true;
    m_meleeAttack.Reset();
    m_meleeAttack.SetOwner(m_id);
    m_meleeAttack.SetDamage(kDefaultDamage);
}

Terminator::~Terminator() = default;

const DataDescHeader* Terminator::GetDataDesc() const {
    return &g_terminatorDataDesc;
}

void Terminator::Spawn(const ScriptDict& def) {
    BaseMonster::Spawn(def);
    m_meleeAttack.SetDamage(ReadKeyFloat(def, "damage", kDefaultDamage));
    m_painTime = ReadKeyFloat(def, "pain_time", kDefaultPainTime);
    // The id is given after construction: the blow strikes for the Terminator.
    m_meleeAttack.SetOwner(m_id);
}

// --- Common steps -----------------------------------------------------------------------------

WeaponChainGun* Terminator::GetChainGun() const {
    // Only the gun's id is kept, and it is resolved again on every call, so no pointer is held
    // from frame to frame. Callers test for null, which is also the case when OnSpawned could not
    // make a gun.
    return WeaponChainGun::Cast(EntityId::Get(m_rangedWeapon));
}

// The sound lock and the squad slot belong to the state being left, so they are given up before
// the thread is cleared and the next state requested. This goes straight to the state thread and
// does not call ChangeState, whose override is what stops the gun and the blow.
int32_t Terminator::LeaveFor(int32_t state) {
    m_bestSoundLocked = false;
    ReleaseSquadSlot();
    m_stateThread.Clear();
    return m_stateThread.GotoState(state, 0.0f);
}

// The new state is requested just as in LeaveFor; only the answer differs. The request's own
// result is dropped and the running state yields instead.
int32_t Terminator::LeaveForNextUpdate(int32_t state) {
    LeaveFor(state);
    return kStateResultYield;
}

void Terminator::StopMoving() {
    MonsterGoal goal;
    goal.Init(kGoalNone);
    MonsterNavigation::SetGoal(goal, this, 0);
}

void Terminator::TurnTowardEnemy() {
    EnsureActivity(GetTurnActivity(m_yawToEnemy), true, true);
}

// True while there is still something to do before attacking: a known, unchanged enemy that is out
// of striking reach and not yet lined up for the gun. With kPerceptFree set, a yaw of 6 degrees
// gives false and 15 gives true; without that flag the yaw does not matter. A kneeling Terminator
// is never engaged.
bool Terminator::IsEngaged() const {
    if (GetEnemy() == nullptr || (m_frameFlags & kFrameEnemyChanged) != 0 || m_pain) return false;
    if ((m_perceptionFlags & kPerceptCanAttack) != 0) return false;
    return !((m_perceptionFlags & kPerceptFree) != 0 && std::fabs(m_yawToEnemy) < kTerminatorAimedYaw);
}

// --- The gun -----------------------------------------------------------------------------

void Terminator::OnSpawned() {
    // The gun's definition name comes from the Terminator's own definition. When no gun results,
    // the error is logged and the creature lives on unarmed: the aim, the fire control and the
    // blow all do nothing without one.
    const ScriptDict* table = GetDefTable();
    const char* gunDef = table != nullptr ? table->GetStringDef("ranged_weapon", nullptr) : nullptr;
    WeaponChainGun* gun = TerminatorSpawnChainGun(gunDef);
    if (gun == nullptr) {
        TERMINATOR_LOG_ERROR("'%s': Can't spawn weapon", GetName());
        return;
    }
    m_rangedWeapon = gun->m_id;
    // Held by a creature, the gun deals its bullet_damage_npc.
    gun->SetOwner(this);
    BindChildToBoneName(gun->GetBindBone(), gun, this);
    const Vec3& min = gun->m_localBoundsMin;
    // The box is in the gun's space, because the blow is started and moved with the gun's world
    // transform. Lowering the minimum z stretches it by kBlowBoxReach along the gun's -z side and
    // leaves the other faces on the gun's bounds.
    m_meleeAttack.SetBox(Vec3{min.x, min.y, min.z - kBlowBoxReach}, gun->m_localBoundsMax);
}

// The gun is an entity of its own, so it has to be silenced and hidden along with its holder.
// Becoming active again only shows it; firing is not resumed here.
void Terminator::OnActiveChanged(bool deactivated) {
    WeaponChainGun* gun = GetChainGun();
    if (gun == nullptr) return;
    if (deactivated) gun->StopFireNpc();
    gun->SetHidden(deactivated);
}

void Terminator::StartWarmUp() {
    WeaponChainGun* gun = GetChainGun();
    if (gun == nullptr) return;
    gun->StartWarmUpNpc();
    m_isFiring = false;
    // A countdown already running is kept, so repeated calls cannot put off its end. A new one
    // lasts from kSpinUpMinTime to that plus kSpinUpRandomTime; a Rand() of half kRandMax adds
    // half the random part.
    if (m_prepareFireTimeout <= 0.0f)
        m_prepareFireTimeout = kSpinUpMinTime + kSpinUpRandomTime * float(Rand()) / float(kRandMax);
}

// Clearing the countdown matters: it marks the spin-up as used, so Think will not stop the gun for
// having waited too long.
void Terminator::StartFire() {
    WeaponChainGun* gun = GetChainGun();
    if (gun == nullptr) return;
    gun->m_fire = true;
    m_isFiring = true;
    m_prepareFireTimeout = 0.0f;
}

void Terminator::StopFire() {
    WeaponChainGun* gun = GetChainGun();
    if (gun == nullptr) return;
    gun->StopFireNpc();
    m_isFiring = true;
    m_prepareFireTimeout = 0.0f;
}

void Terminator::ThinkExtras() {
    // Both indices are looked up once, on the first call, and shared by all Terminators.
    static const int32_t aimPitch = TerminatorPoseIndex("AimPitch");
    static const int32_t aimYaw = TerminatorPoseIndex("AimYaw");
    WeaponChainGun* gun = GetChainGun();
    if (gun == nullptr) return;

    BaseEntity* enemy = GetEnemy();
    float pitch = 0.0f;
    float yaw = 0.0f;
    Vec3 target;
    if (enemy != nullptr) {
        // The enemy's centre, where it was last known to be.
        target = m_enemyLastKnownPos + (enemy->GetCenter() - enemy->GetWorldPosition());
        const Vec3 way = target - gun->GetWorldPosition();
        const float length = way.Length();
        if (length > 0.0f && std::isfinite(length)) {
            // The direction is measured along the Terminator's own axes: row 0 to the side, row 1
            // up, and row 2 pointing backward, hence the minus before local.z. An enemy straight
            // ahead gives local (0, 0, -1) and yaw 0; one along row 0 gives yaw 90. The clamp
            // keeps rounding from pushing asin's argument past 1, which would yield NaN.
            const Vec3 direction = way * (1.0f / length);
            const Matrix4& world = GetWorldTransform();
            const Vec3 local{Dot(direction, world.GetRow(0)), Dot(direction, world.GetRow(1)),
                             Dot(direction, world.GetRow(2))};
            pitch = std::asin(std::clamp(local.y, -1.0f, 1.0f)) * kTerminatorRadToDeg;
            yaw = std::atan2(local.x, -local.z) * kTerminatorRadToDeg;
            if (!std::isfinite(pitch) || !std::isfinite(yaw)) pitch = yaw = 0.0f;
        }
    }

    const float dt = GetGameTimer().GetDelta();
    // A zero, negative or non-finite frame time gives a step of 0, so the pose holds still.
    // Without an enemy, pitch and yaw are 0 and the aim swings back to the centre at the same
    // speed.
    const float step = kAimSpeed * (std::isfinite(dt) && dt > 0.0f ? dt : 0.0f);
    if (aimPitch >= 0)
        SetPoseParameter(aimPitch,
                         TerminatorApproachAngle(GetPoseParameter(aimPitch), pitch, step, kAimLimit));
    if (aimYaw >= 0)
        SetPoseParameter(aimYaw, TerminatorApproachAngle(GetPoseParameter(aimYaw), yaw, step, kAimLimit));

    // This tests the pitch that is wanted, not the pose's present one, so the gun may be given the
    // target while the arm is still swinging toward it. Yaw is not tested.
    if (enemy != nullptr && m_isFiring && std::fabs(pitch) < kAimFirePitch) {
        gun->m_npcAimingPoint = target;
        return;
    }
    // Out of the gun's reach (or nothing to aim at): straight ahead.
    const Matrix4 barrel = gun->GetBarrelMatrix();
    // The barrel's row 2 points backward as well, so subtracting it moves the point ahead of the
    // muzzle.
    gun->m_npcAimingPoint = barrel.GetTranslation() - barrel.GetRow(2) * kAimAheadDistance;
}

// --- Operations of the bases ---------------------------------------------------------------

void Terminator::Update() {
    // Once dead, BaseMonster's update is skipped, but the animation and the state thread must
    // still run: they carry forward the dissolve state that Die requests.
    if (!IsDead()) {
        BaseMonster::Update();
        return;
    }
    UpdateAnimation();
    m_stateThread.Update();
}

void Terminator::HandleFrameCommand(const SequenceFrameCommand& command, float seconds) {
    BaseMonster::HandleFrameCommand(command, seconds);
    switch (command.command) {
    case kTerminatorFrameBlowStart:
        // Starting needs the gun, whose transform is where the blow begins. Stopping does not, so
        // command 32 ends the blow even if the gun is gone.
        if (WeaponChainGun* gun = GetChainGun())
            m_meleeAttack.Start(kTerminatorBlowLife, gun->GetWorldTransform());
        break;
    case kTerminatorFrameBlowStop:
        m_meleeAttack.Stop();
        break;
    default:
        break;
    }
}

int32_t Terminator::GetCharacterKind() const {
    return kCharacterKind;
}

void Terminator::ApplyHitBoxDamageScale(DamageInfo& damage) {
    BaseMonster::ApplyHitBoxDamageScale(damage);
    // Runs after the base has scaled the amount, so the test sees the final damage. With health
    // 50, a blow of 60 exceeds 49 and is cut to 49, leaving 1. From then on any positive damage is
    // cut to 0, unless m_pain is already set and the hit is one of the killing kinds. The bullet
    // must carry both of its bits; an explosion needs only its own.
    if (!(damage.m_amount > m_health - 1.0f)) return;
    const bool kills = (damage.m_type & kDmgExplosion) != 0 ||
                       (damage.m_type & kTerminatorAlwaysGibBullet) == kTerminatorAlwaysGibBullet;
    if (m_pain && kills) return;
    // The first lethal blow of any kind leaves it on one knee.
    damage.m_amount = m_health - 1.0f;
    m_pain = true;
}

bool Terminator::CanDoFatality(BaseEntity* player) const {
    if (player == nullptr || IsDead() || !m_pain) return false;
    const Vec3 at = player->GetWorldPosition();
    // Written as a negated "within" test so that a yaw that is not a number is refused too; the
    // height comparison below fails the same way. The height limit applies both above and below.
    if (!(std::fabs(GetYawTo(at)) <= kFatalityMaxYaw)) return false;
    const float height = at.y - const_cast<Terminator*>(this)->GetWorldPosition().y;
    return std::fabs(height) <= kFatalityMaxHeight;
}

// The answer is the activity to play, not a plain yes; StartFatality plays the same one.
int32_t Terminator::HasFatality() const {
    return kFatalityActivity;
}

void Terminator::StartFatality(BaseEntity* player) {
    (void)player;
    // The forced change comes first because ChangeState also stops the gun and the blow; the
    // fatality's activity is then set on top of the new state.
    ChangeState(kStateConvulsion, true);
    SetActivity(kFatalityActivity, false, true, false);
    m_flags = uint8_t(m_flags | kFlagFatality);
}

void Terminator::FinishFatality(BaseEntity* player) {
    // The damage equals the whole remaining health, with the player given as its source, and bears
    // the never-gib bit.
    DamageInfo damage;
    damage.Init(player, player, m_health, kTerminatorFatalityDamage);
    // Still held: the death dissolves the Terminator.
    Killed(damage);
    FireOutput(m_harvestedEvent, player, this);
    // The qualified name reaches BaseEntity's own flags, which hold the usable bit; the fatality
    // bit on the next line is in the flags that the plain name finds here. It is cleared last,
    // since Die reads it during Killed.
    BaseEntity::m_flags = uint8_t(BaseEntity::m_flags & ~kEntityUsable);
    m_flags = uint8_t(m_flags & ~kFlagFatality);
}

bool Terminator::IsStunned() const {
    // Both are needed: m_pain is set as soon as a lethal blow is cut down, which can be before the
    // kneeling state has begun to run.
    return m_pain && GetRunningStateId() == kStatePain;
}

void Terminator::Think() {
    BaseMonster::Think();
    // BaseMonster's think may have removed the Terminator, in which case neither the gun nor the
    // countdown may be touched.
    if (IsRemoved()) return;
    if (WeaponChainGun* gun = GetChainGun()) gun->UpdateFiring();
    if (!m_isFiring && m_prepareFireTimeout > 0.0f) {
        m_prepareFireTimeout -= GetGameTimer().GetDelta();
        // A spin-up that never turned into firing.
        if (m_prepareFireTimeout <= 0.0f) StopFire();
    }
}

void Terminator::PostThink() {
    const float dt = GetGameTimer().GetDelta();
    WeaponChainGun* gun = GetChainGun();
    // The blow is moved to where the gun is now, over the length of this frame. A frame of no
    // length, or a missing gun, leaves it as it was.
    if (dt == 0.0f || gun == nullptr) return;
    m_meleeAttack.Update(gun->GetWorldTransform(), dt, kTerminatorBlowDamage, 1.0f, this);
}

void Terminator::Die(const DamageInfo& damage) {
    // Outside a fatality, and unless low violence is on, the body bursts and is removed at once;
    // the thread is cleared first so that no state is left on it. Otherwise it stays, plays its
    // death sound and is forced into the dissolve state.
    if ((m_flags & kFlagFatality) == 0 && !IsLowViolence()) {
        Gib(damage);
        m_stateThread.Clear();
        Remove();
        return;
    }
    PlaySoundFromDef("death_sound", kTerminatorSoundKey, kTerminatorSoundMode, 1.0f);
    ChangeState(kStateDissolve, true);
}

bool Terminator::CanGib(const DamageInfo& damage, int32_t flag) const {
    (void)damage, (void)flag;
    // Yes to any damage, even the fatality's with its never-gib bit; what keeps that death whole
    // is the fatality flag tested in Die.
    return true;
}

bool Terminator::ChangeState(int32_t state, bool force) {
    // A refused change has no side effects, so the gun and the blow go on. An accepted one ends
    // both, which also covers an attack cut short before its stop command arrives. Code that wants
    // the gun running in the new state must start it after this call.
    if (!BaseMonster::ChangeState(state, force)) return false;
    StopFire();
    m_meleeAttack.Stop();
    return true;
}

int32_t Terminator::GetIdleState() const {
    // A kneeling Terminator has kneeling as its idle state, so falling back to idle does not stand
    // it up.
    if (m_pain) return kStatePain;
    return BaseMonster::GetIdleState();
}

void Terminator::UpdateAttackReady() {
    const uint8_t flags = m_perceptionFlags;
    // Both bits are worked out afresh and cleared first, so none lingers from an earlier update.
    // Shooting needs an enemy both seen and faced. Striking needs awareness and a flat distance
    // below m_distToAttack: with 3, a distance of 2.5 counts and exactly 3 does not. Facing is not
    // needed to strike, as the blow has turning activities for that.
    const bool ready = (flags & kPerceptEnemySeen) != 0 && (flags & kPerceptEnemyFaced) != 0;
    const bool reach = m_distToAttack > m_distToEnemy2d && (flags & kPerceptEnemyAware) != 0;
    uint8_t next = uint8_t(flags & ~(kPerceptFree | kPerceptCanAttack));
    if (ready) next = uint8_t(next | kPerceptFree);
    if (reach) next = uint8_t(next | kPerceptCanAttack);
    m_perceptionFlags = next;
}

// --- Choices the states make -----------------------------------------------------------------

int32_t Terminator::GetAttackTurnActivity() const {
    // Negative yaw is to the left: -120 gives the back left turn, -45 the left, 45 the right. A
    // yaw of exactly 0 counts as right.
    const float yaw = m_yawToEnemy;
    if (std::fabs(yaw) > kTerminatorBackTurnYaw)
        return yaw < 0.0f ? kTerminatorActRotBackLeft : kTerminatorActRotBackRight;
    return yaw < 0.0f ? kTerminatorActRotLeft : kTerminatorActRotRight;
}

bool Terminator::FindFiringPosition() {
    BaseEntity* enemy = GetEnemy();
    if (enemy == nullptr) return false;
    MonsterGoal goal;
    // A position to the side is tried first, and firing nodes only when that fails. The goal is
    // handed to navigation only after a success, so a failed search leaves the present movement
    // alone.
    if (!CoverSearch::FindSideFiringPosition(goal, this, enemy, m_enemyLastKnownPos, 0.0f) &&
        !CoverSearch::FindFiringNode(goal, this, enemy, m_enemyLastKnownPos, kTerminatorFiringNodeNear,
                                     m_distToAware))
        return false;
    MonsterNavigation::SetGoal(goal, this, 0);
    return true;
}

// --- Installation ---------------------------------------------------------------------------

bool InstallTerminatorClass() {
    // Must have run before the first Terminator is made, since the constructor asks for the class
    // record.
    return InstallGameClass("Terminator", sizeof(Terminator), &CreateTerminator, nullptr, nullptr);
}

} // namespace kyv::game
