// The Annihilator: the class record, the data description, construction,
// spawn, frame commands, the ram and hip zones, the bolt, aiming, movement,
// perception and the state choice.
#include "creatures/classes/Annihilator.h"

#include <algorithm>
#include <cmath>

#include "core/Rand.h"
#include "core/Timer.h"
#include "creatures/monsters/MonsterNavigation.h"
#include "creatures/weapons/DisrupterProjectile.h"
#include "creatures/weapons/MeleeWeapon.h"
#include "physics/PhysicsObject.h"
#include "render/ModelInstance.h"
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

// Activities the class asks for by id.
constexpr int32_t kAnnihilatorActWalk = 9;
constexpr int32_t kAnnihilatorActRun = 10;
constexpr int32_t kAnnihilatorActGallop = 11;
constexpr int32_t kAnnihilatorActRotLeft = 12;
constexpr int32_t kAnnihilatorActRotRight = 13;
constexpr int32_t kAnnihilatorActAggressiveIdle = 145;
constexpr int32_t kAnnihilatorActStun = 177;

// Frame commands.
constexpr int32_t kAnnihilatorFrameAttack1 = 13; // ai_attack1: nothing
constexpr int32_t kAnnihilatorFrameAttack2 = 14; // ai_attack2: a bolt
constexpr int32_t kAnnihilatorFrameShake = 38;   // screen_shake

// The ram and the kill differ by kDmgIgnoreDamageScale: the kill deals exactly the victim's
// health, and a scale below 1 would let the victim live.
constexpr uint32_t kAnnihilatorRamType = kDmgClub | kDmgCastTargetAway;
constexpr uint32_t kAnnihilatorKillType = kDmgClub | kDmgIgnoreDamageScale | kDmgCastTargetAway;
constexpr uint32_t kAnnihilatorThrowType = kDmgClub | kDmgCastTargetAway;

// The ram zone also meets static and kinematic bodies (kinds 1 and 2) of
// the level geometry's groups 1 and 8 besides the melee groups.
constexpr uint32_t kAnnihilatorRamKinds = 3u;
constexpr uint32_t kAnnihilatorRamMask = MeleeHitQuery::kBodyMask | (1u << 1) | (1u << 8);

// The route walk: nearer the goal than this (horizontally, walking / not)
// and within the height it walks; so too when the way 9 units on bends more
// than the angle (walking / not).
constexpr float kAnnihilatorWalkNearWalking = 7.0f;
// The two distances keep the gait from flickering at the border. With the goal 6 units off, a
// walking Annihilator goes on walking (6 < 7) while a running one goes on running (6 is not below
// 5).
constexpr float kAnnihilatorWalkNear = 5.0f;
constexpr float kAnnihilatorWalkHeight = 2.0f;
constexpr float kAnnihilatorLookAhead = 9.0f;
// The same margin for bends: at 30 degrees a walker keeps walking (30 > 20) and a runner keeps
// running (30 is not above 40).
constexpr float kAnnihilatorBendWalking = 20.0f;
constexpr float kAnnihilatorBendRunning = 40.0f;

// State choice.
constexpr float kAnnihilatorFleeDistance = 8.0f;
constexpr float kAnnihilatorFaceEnemyYaw = 25.0f;

constexpr float kAnnihilatorRadToDeg = 57.29578f;
constexpr float kAnnihilatorDegToRad = 0.017453292f;
constexpr const char* kAnnihilatorBoltDef = "AnnihilatorProjectile";

// A delta that is negative or not finite becomes 0, so the aim, the decay and the zones stand
// still for that step instead of taking in a bad value. AnnihilatorApproach also relies on this,
// since its clamp needs a step of at least 0.
float AnnihilatorDelta() {
    const float dt = GetGameTimer().GetDelta();
    return std::isfinite(dt) && dt > 0.0f ? dt : 0.0f;
}

// An index outside the pose parameter table becomes -1, so callers need only test for >= 0 before
// they read or write the parameter.
int32_t AnnihilatorPoseIndex(const char* name) {
    const int32_t index = LookupPoseParameter(name);
    return index >= 0 && index < kPoseParameterCount ? index : -1;
}

// Moves the value toward the target by at most step.
float AnnihilatorApproach(float value, float target, float step) {
    // A value that is not finite would stay so through the sum, so it restarts from 0. With value
    // 10, target 45 and step 3 the result is 13; with target 11 it is 11, without overshoot.
    if (!std::isfinite(value)) value = 0.0f;
    return value + std::clamp(target - value, -step, step);
}

// The direction turned about the vertical axis by that many degrees of yaw
// (yaw = atan2(x, -z)).
Vec3 AnnihilatorTurned(const Vec3& direction, float degrees) {
    // Worked through for (0, 0, -1), which is yaw 0, and 45 degrees: x becomes 0.707 and z -0.707,
    // and atan2(0.707, 0.707) gives 45 again. The height component passes unchanged.
    const float c = std::cos(degrees * kAnnihilatorDegToRad);
    const float s = std::sin(degrees * kAnnihilatorDegToRad);
    return Vec3{direction.x * c - direction.z * s, direction.y, direction.z * c + direction.x * s};
}

using AnnihilatorDesc = DataDescFor<Annihilator>;
// The State rows tie a state id, such as those SelectState returns, to the member function that
// runs it. The other rows are what a save keeps of this class; the two zones are whole objects and
// so need the melee query's own serializer.
constexpr DataDescEntry kAnnihilatorEntries[] = {
    AnnihilatorDesc::State<&Annihilator::StateRangeAttack>("StateRangeAttack", "STATE_RANGE_ATTACK",
                                                           kStateRangeAttack),
    AnnihilatorDesc::State<&Annihilator::StateStampAttack>("StateStampAttack", "STATE_MELEE_ATTACK",
                                                           kStateMeleeAttack),
    AnnihilatorDesc::State<&Annihilator::StateRamAttack>("StateRamAttack", "STATE_RAM_ATTACK",
                                                         kStateRamAttack),
    AnnihilatorDesc::State<&Annihilator::StateFlee>("StateFlee", "STATE_FLEE", kStateFlee),
    AnnihilatorDesc::State<&Annihilator::StatePain>("StatePain", "STATE_PAIN", kStatePain),
    AnnihilatorDesc::State<&Annihilator::StateThreat>("StateThreat", "STATE_THREAT", kStateThreat),
    AnnihilatorDesc::State<&Annihilator::StateEstablishLOS>(
        "StateEstablishLOS", "STATE_ESTABLISH_LINE_OF_FIRE", kStateEstablishLineOfFire),

    AnnihilatorDesc::Custom<&Annihilator::m_ramAttack>("m_ramAttack", kDescSaved, &g_meleeHitQuerySerializer),
    AnnihilatorDesc::Custom<&Annihilator::m_hipAttack>("m_hipAttack", kDescSaved, &g_meleeHitQuerySerializer),
    AnnihilatorDesc::Field(&Annihilator::m_ramBone, "m_ramBone", kDescSaved),
    AnnihilatorDesc::Field(&Annihilator::m_hipBone, "m_hipBone", kDescSaved),
    AnnihilatorDesc::Field(&Annihilator::m_fireBone, "m_fireBone", kDescSaved),
    AnnihilatorDesc::Field(&Annihilator::m_fireProbability, "m_fireProbability", kDescSaved),
    AnnihilatorDesc::Field(&Annihilator::m_curAimingPoint, "m_curAimingPoint", kDescSaved),
    AnnihilatorDesc::Field(&Annihilator::m_shakeRadius, "m_shakeRadius", kDescSaved),
    AnnihilatorDesc::Field(&Annihilator::m_shakeAmplitude, "m_shakeAmplitude", kDescSaved),
    AnnihilatorDesc::Field(&Annihilator::m_shakeFrequency, "m_shakeFrequency", kDescSaved),
    AnnihilatorDesc::Field(&Annihilator::m_shakeTime, "m_shakeTime", kDescSaved),
    AnnihilatorDesc::Field(&Annihilator::m_stampDamage, "m_stampDamage", kDescSaved),
    AnnihilatorDesc::Field(&Annihilator::m_stampRadius, "m_stampRadius", kDescSaved),
    AnnihilatorDesc::Field(&Annihilator::m_staticHited, "m_staticHited", kDescSaved),
};

kyvUnk* CreateAnnihilator() {
    return new Annihilator();
}

// A bone name of the definition as an index; absent: the default name.
int32_t AnnihilatorBoneOf(const Annihilator& annihilator, const ScriptDict& def, const char* key,
                          const char* fallback) {
    // A key that is present but empty gives -1 and so switches off whatever hangs on that bone;
    // the default name steps in only when the key is absent.
    const char* name = def.GetStringDef(key, fallback);
    if (name == nullptr || name[0] == '\0' || annihilator.GetModel() == nullptr) return -1;
    return annihilator.FindBone(name);
}

} // namespace

const DataDescHeader g_annihilatorDataDesc =
    MakeDataDesc(kAnnihilatorEntries, "Annihilator", &g_baseMonsterDataDesc);

// --- Class ---------------------------------------------------------------------------

ClassInfo& Annihilator::ClassRecord() {
    // The lookup runs once, at the first call, and its result is dereferenced at once, so the
    // "Annihilator" row must be in the class table before anything constructs or casts one.
    static ClassInfo& record = *FindGameClass("Annihilator");
    return record;
}

Annihilator* Annihilator::Cast(kyvUnk* object) {
    return IsKindOf(object, ClassRecord()) ? static_cast<Annihilator*>(object) : nullptr;
}

Annihilator::Annihilator() {
    SetClass(&ClassRecord());
    m_hullType = kHullType;
    m_glowFadeoutOnDeath = true;
    m_ignoreDormant = true;
    m_distToFeel = kDistToFeel;
    m_yawToFace = kYawToFace;
    // Derived from m_yawToFace, about 0.94 for 20 degrees. The two describe one angle and must
    // change together.
    m_minDotProductToFace = std::cos(kYawToFace * kAnnihilatorDegToRad);

    m_ramAttack.Reset();
    m_ramAttack.SetFlags(kRamFlags);
    // Forward is -z, so the box reaches from 1.2 to 3.6 units ahead of the ram bone.
    m_ramAttack.SetBox(Vec3{-0.9f, 0.8f, -3.6f}, Vec3{0.9f, 2.4f, -1.2f});
    m_ramAttack.SetDamage(kDefaultRamDamage);
    m_ramAttack.SetOwner(m_id);
    // The charge must notice walls: the static world is met too.
    m_ramAttack.SetBodyFilter(kAnnihilatorRamKinds, kAnnihilatorRamMask);
    // UpdateRamZone works from the records, not from the damage dealt, so a wall that takes no
    // damage must still leave one.
    m_ramAttack.SetRecordsWithoutDamage(true);

    m_hipAttack.Reset();
    m_hipAttack.SetFlags(kHipFlags);
    m_hipAttack.SetBox(Vec3{-1.2f, -1.2f, -0.9f}, Vec3{1.2f, 1.2f, 1.5f});
    m_hipAttack.SetDamage(0.0f);
    m_hipAttack.SetOwner(m_id);
    // The hip deals nothing itself: it only finds the player to throw.
    m_hipAttack.SetRecordsWithoutDamage(true);
}

Annihilator::~Annihilator() = default;

const DataDescHeader* Annihilator::GetDataDesc() const {
    return &g_annihilatorDataDesc;
}

void Annihilator::Spawn(const ScriptDict& def) {
    // The base's spawn comes first: the bone lookups below give -1 while there is no model.
    BaseMonster::Spawn(def);
    m_fireBone = AnnihilatorBoneOf(*this, def, "fire_bone", "Fire_01");
    m_ramBone = AnnihilatorBoneOf(*this, def, "hit_bone", "Root");
    m_hipBone = AnnihilatorBoneOf(*this, def, "hip_bone", "Hip");
    m_ramAttack.SetDamage(ReadKeyFloat(def, "ram_damage", kDefaultRamDamage));
    // The member itself is passed as the default, so a definition without the key leaves the
    // initial value in place. The lines below work the same way.
    m_stampDamage = ReadKeyFloat(def, "stamp_damage", m_stampDamage);
    m_stampRadius = ReadKeyFloat(def, "stamp_radius", m_stampRadius);
    m_fireProbability = ReadKeyFloat(def, "fire_probability", m_fireProbability);
    m_shakeRadius = ReadKeyFloat(def, "shake_radius", m_shakeRadius);
    m_shakeAmplitude = ReadKeyFloat(def, "shake_amplitude", m_shakeAmplitude);
    m_shakeFrequency = ReadKeyFloat(def, "shake_frequency", m_shakeFrequency);
    m_shakeTime = ReadKeyFloat(def, "shake_time", m_shakeTime);
    // The id is given after construction: the zones swing for the
    // Annihilator.
    m_ramAttack.SetOwner(m_id);
    m_hipAttack.SetOwner(m_id);
    if (m_modelInstance != nullptr) m_modelInstance->SetDamageValue(0.0f);
}

void Annihilator::Precache() {
    BaseMonster::Precache();
    // FireBolt spawns from the same constant, so what is precached and what is fired cannot drift
    // apart.
    PrecacheDef(kAnnihilatorBoltDef);
}

bool Annihilator::PostLoad() {
    if (!BaseMonster::PostLoad()) return false;
    // Set again here because a load may go over what the constructor set.
    m_ignoreDormant = true;
    return true;
}

// --- Common steps -----------------------------------------------------------------------

int32_t Annihilator::CheckedBone(int32_t bone) const {
    // Valid indices run from 0 to m_boneCount - 1: in a skeleton of 40 bones, 39 passes and 40
    // gives -1. Callers compare with -1 only, so all bad indices must end up as that one value.
    return bone >= 0 && bone < m_boneCount ? bone : -1;
}

// --- Operations of the bases ---------------------------------------------------------------

void Annihilator::OnDamaged(const DamageInfo& damage) {
    BaseMonster::OnDamaged(damage);
    // The test is on the activity, not on IsStunned, so the flinch is added only while the stun
    // animation is the current one.
    if (m_currentActivity == kAnnihilatorActStun) {
        static const int32_t height = AnnihilatorPoseIndex("Height");
        if (height >= 0) {
            float value = GetPoseParameter(height);
            if (!std::isfinite(value)) value = 0.0f;
            // Hits in quick succession add up, 0.33, 0.66, 0.99, and the next is capped at 1.
            // ThinkExtras lowers the value again over time.
            SetPoseParameter(height, std::fmin(value + kStunFlinch, 1.0f));
        }
    }
    // Without a maximum the fraction of health lost has no meaning.
    if (m_modelInstance != nullptr && m_maxHealth > 0.0f) {
        // With 25 of 100 health left this gives (1 - 0.25) x 4 = 3. Health below 0 would give more
        // than 4, which the clamp cuts off.
        const float value = (1.0f - m_health / m_maxHealth) * kDamageSteps;
        if (std::isfinite(value)) m_modelInstance->SetDamageValue(std::clamp(value, 0.0f, kDamageSteps));
    }
}

void Annihilator::HandleFrameCommand(const SequenceFrameCommand& command, float seconds) {
    BaseMonster::HandleFrameCommand(command, seconds);
    switch (command.command) {
    case kAnnihilatorFrameAttack1:
        // The stamp's frame: the stamp deals no damage of its own.
        break;
    // The bolt leaves on the animation frame that carries this command, so the moment of the shot
    // is set by the sequence and not by a timer here.
    case kAnnihilatorFrameAttack2:
        FireBolt();
        break;
    case kAnnihilatorFrameShake:
        // Without a view for player 0 the command does nothing.
        if (IPlayerView* view = GetPlayerView(0))
            view->AddShake(GetWorldPosition(), m_shakeRadius, m_shakeAmplitude, m_shakeFrequency, m_shakeTime,
                           int32_t(m_id.value));
        break;
    default:
        break;
    }
}

int32_t Annihilator::GetCharacterKind() const {
    return kCharacterKind;
}

// Goes by the running state, so it holds for the whole of STATE_PAIN, whichever activity plays at
// the time.
bool Annihilator::IsStunned() const {
    return GetRunningStateId() == kStatePain;
}

void Annihilator::Think() {
    BaseMonster::Think();
}

void Annihilator::PostThink() {
    BaseMonster::PostThink();
    UpdateZones();
}

void Annihilator::ThinkExtras() {
    AlignToGround();

    // The three lookups run once and are shared by all Annihilators; a parameter not found then
    // stays -1 and its step below is skipped from then on.
    static const int32_t aimYaw = AnnihilatorPoseIndex("AimYaw");
    static const int32_t aimPitch = AnnihilatorPoseIndex("AimPitch");
    static const int32_t height = AnnihilatorPoseIndex("Height");

    BaseEntity* enemy = GetEnemy();
    // FireBolt aims at this same point, so the bolt and the pose follow one target.
    m_curAimingPoint = enemy != nullptr ? enemy->GetCenter() : Vec3{};
    float wantedYaw = 0.0f;
    float wantedPitch = 0.0f;
    if (enemy != nullptr) {
        const float yaw = GetYawTo(m_curAimingPoint);
        // An enemy at 60 degrees is aimed at with the limit of 45. One at 100 degrees is ignored:
        // both wanted angles stay 0 and the pose swings back to the middle.
        if (std::isfinite(yaw) && std::fabs(yaw) <= kAimIgnoreYaw) {
            wantedYaw = std::clamp(yaw, -kAimLimit, kAimLimit);
            const Vec3 to = m_curAimingPoint - GetWorldPosition();
            const float length = to.Length();
            if (length > 0.0f && std::isfinite(length)) {
                // The height component in the Annihilator's own axes.
                const Vec3 up = GetWorldTransform().GetRow(1);
                const float upLength = up.Length();
                // Dividing by the length of the up axis takes out any scale in the transform. On
                // level ground, a target 3 units up and 4 away gives 3 / 5 = 0.6, a pitch of about
                // 37 degrees.
                const float rise = upLength > 0.0f ? Dot(to * (1.0f / length), up) / upLength : 0.0f;
                // Rounding can push the ratio slightly past 1, where asin has no result, so it is
                // clamped first.
                const float pitch = std::asin(std::clamp(rise, -1.0f, 1.0f)) * kAnnihilatorRadToDeg;
                if (std::isfinite(pitch)) wantedPitch = std::clamp(pitch, -kAimLimit, kAimLimit);
            }
        }
    }
    const float dt = AnnihilatorDelta();
    // At a delta of 0.05 seconds the pose turns by at most 3 degrees; from the middle to the limit
    // of 45 takes 0.75 seconds.
    const float step = kAimSpeed * dt;
    if (aimYaw >= 0) SetPoseParameter(aimYaw, AnnihilatorApproach(GetPoseParameter(aimYaw), wantedYaw, step));
    if (aimPitch >= 0)
        SetPoseParameter(aimPitch, AnnihilatorApproach(GetPoseParameter(aimPitch), wantedPitch, step));
    if (height >= 0) {
        float value = GetPoseParameter(height);
        if (!std::isfinite(value)) value = 0.0f;
        // "Height" falls by 1 a second, so the 0.33 of a single flinch is gone after a third of a
        // second.
        SetPoseParameter(height, std::clamp(value - dt, 0.0f, 1.0f));
    }
}

void Annihilator::OnCastAway(const DamageInfo& damage) {
    (void)damage;
}

bool Annihilator::CanGib(const DamageInfo& damage, int32_t flag) const {
    (void)damage;
    (void)flag;
    return true;
}

bool Annihilator::ChangeState(int32_t state, bool force) {
    // A refused change leaves the rate alone, because the old state goes on with it. An accepted
    // one resets it, so a rate set by one state does not carry over into the next.
    if (!BaseMonster::ChangeState(state, force)) return false;
    SetPlaybackRate(1.0f);
    return true;
}

int32_t Annihilator::SelectState() {
    // The tests run from the most to the least pressing and the first match decides, so moving one
    // changes the behaviour of all those below it.
    if ((m_perceptionFlags & kPerceptEnemyInFatality) != 0) return kStateCombat;
    if (GetEnemy() == nullptr) {
        if ((m_perceptionFlags & kPerceptHeardKind1) != 0) return kStateFaceBestSound;
        return m_entityMemory.GetCount() != 0 ? kStateCombat : kStateIdle;
    }
    // Must stand before the flee test, since the default stamp reach of 4 lies inside the flee
    // distance of 8. A visible enemy 3 units away is stamped at; one at 6 units, or one at 3 that
    // is not seen, makes it back off.
    if ((m_perceptionFlags & kPerceptInStampReach) != 0) return kStateMeleeAttack;
    if (m_distToEnemy < kAnnihilatorFleeDistance) return kStateFlee;
    if (std::fabs(m_yawToEnemy) > kAnnihilatorFaceEnemyYaw) return kStateFaceEnemy;
    // Near enough in yaw but not marked as faced by UpdateAttackReady: the lowest bit of the draw
    // picks between the two states, about half the time each.
    if ((m_perceptionFlags & kPerceptFacedCopy) == 0)
        return (Rand() & 1) != 0 ? kStateEstablishLineOfFire : kStateThreat;
    // The draw lies in 0..1, so the default 0.8 shoots about four times in five and charges
    // otherwise. With a probability of 0 it always charges here, as no draw lies below 0.
    if (m_fireProbability > float(Rand()) / float(kRandMax)) return kStateRangeAttack;
    return kStateRamAttack;
}

void Annihilator::UpdatePerception() {
    BaseEntity* player = GetOnFootPlayerEntity();
    // Only a player already in the memory is refreshed, so the first notice of him must come from
    // elsewhere. This runs before the base's update, which then works with the fresh position.
    if (player != nullptr && m_entityMemory.Find(player) >= 0)
        SeeEntity(player, player->GetWorldPosition(), nullptr, true, true);
    BaseMonster::UpdatePerception();
}

BaseEntity* Annihilator::ChooseBetterEnemy(BaseEntity* best, BaseEntity* candidate) {
    (void)best;
    (void)candidate;
    // Both arguments are ignored, so the answer can be an entity that is neither of the two.
    return GetOnFootPlayerEntity();
}

void Annihilator::UpdateAttackReady() {
    BaseEntity* enemy = GetEnemy();
    bool inReach = false;
    // Reach needs sight as well as distance: an enemy behind a wall does not set the bit, however
    // near he is.
    if (enemy != nullptr && (m_perceptionFlags & kPerceptEnemySeen) != 0) {
        const Vec3 to = enemy->GetWorldPosition() - GetWorldPosition();
        // The full distance, height included: an enemy 3 units away and 3 above is 4.24 off and so
        // outside the default radius of 4.
        inReach = to.Length() <= m_stampRadius;
    }
    const bool faced = (m_perceptionFlags & kPerceptEnemyFaced) != 0;
    // Both bits are cleared first, so a result from an earlier update cannot linger; the other
    // perception bits pass through untouched.
    uint8_t flags = uint8_t(m_perceptionFlags & ~(kPerceptInStampReach | kPerceptFacedCopy));
    if (inReach) flags = uint8_t(flags | kPerceptInStampReach);
    if (faced) flags = uint8_t(flags | kPerceptFacedCopy);
    m_perceptionFlags = flags;
}

void Annihilator::MoveAlongRoute() {
    // Without a route there is nothing to follow. The idle is forced only once a search is being
    // retried; until then the current activity goes on.
    if ((m_frameFlags & kNavRouteNeeded) != 0) {
        if ((m_memory & kMemoryRouteRetry) != 0) EnsureActivity(kAnnihilatorActAggressiveIdle, true, true);
        return;
    }
    // No point left to walk to: the navigation marks the arrival.
    if (m_route.m_count <= 0 || m_route.m_count > kNavPathPoints) return;
    const Vec3 position = GetWorldPosition();
    // The next point is the last entry of the array. The count check above keeps this index inside
    // it.
    const Vec3 next = m_route.m_points[m_route.m_count - 1].position;
    if (!MonsterNavigation::IsFacingNextPoint(this)) {
        const int32_t turn = GetTurnActivity(GetYawTo(next));
        // Set only when it differs, so that a turn already playing is not started afresh on each
        // call.
        if (m_currentActivity != turn) SetActivity(turn, true, true, false);
        return;
    }
    int32_t activity = m_goal.activity;
    // Only a goal that asks for RUN is slowed to WALK by distance or bend; any other activity is
    // taken as the goal gives it.
    if (activity == kAnnihilatorActRun) {
        const bool walking = m_currentActivity == kAnnihilatorActWalk;
        const Vec3 to = MonsterNavigation::GetGoalPos(this) - position;
        const float near = walking ? kAnnihilatorWalkNearWalking : kAnnihilatorWalkNear;
        // The horizontal distance is compared squared, which saves a root. Height is tested apart,
        // so a goal straight above by 3 units does not count as near and the bend decides.
        if (to.x * to.x + to.z * to.z < near * near && std::fabs(to.y) < kAnnihilatorWalkHeight) {
            activity = kAnnihilatorActWalk;
        } else {
            const Vec3 ahead = m_route.PointAhead(position, kAnnihilatorLookAhead);
            const float bend = std::fabs(GetYawTo(ahead));
            activity = bend > (walking ? kAnnihilatorBendWalking : kAnnihilatorBendRunning)
                           ? kAnnihilatorActWalk
                           : kAnnihilatorActRun;
        }
    }
    EnsureActivity(activity, true, true);
    const Vec3 toward = next - position;
    // Straight above or below the point there is no horizontal direction to face, so the heading
    // stays as it is.
    if (toward.x != 0.0f || toward.z != 0.0f)
        MonsterNavigation::FaceMoveDirection(Vec3::MakeHorizontalDir(toward.x, toward.z), this);
}

float Annihilator::GetTurnSpeed() const {
    // At the gallop's 10 degrees a second a quarter turn takes nine seconds, against one second at
    // the default 90, which also covers the turn activities. A charge is therefore hard to steer.
    switch (m_currentActivity) {
    case kAnnihilatorActWalk:
        return kWalkTurnSpeed;
    case kAnnihilatorActRun:
        return kRunTurnSpeed;
    case kAnnihilatorActGallop:
        return kGallopTurnSpeed;
    default:
        return kTurnSpeed;
    }
}

// --- Zones ----------------------------------------------------------------------------------

void Annihilator::UpdateZones() {
    const int32_t activity = m_currentActivity;
    // The starting values are the case for standing and all activities not named below: hip on,
    // ram off.
    bool ram = false;
    bool hip = true;
    if (activity == kAnnihilatorActWalk || activity == kAnnihilatorActRun ||
        activity == kAnnihilatorActGallop) {
        ram = true;
        hip = false;
    } else if (activity == kAnnihilatorActRotLeft || activity == kAnnihilatorActRotRight) {
        ram = true;
    }
    // Stopping sets the life to 0, so a zone switched on later begins with Start on the bone's
    // present place and does not go on from where it was left.
    if (!ram) m_ramAttack.Stop();
    if (!hip) m_hipAttack.Stop();
    if (ram) UpdateRamZone();
    if (hip) UpdateHipZone();
}

void Annihilator::UpdateRamZone() {
    const int32_t bone = CheckedBone(m_ramBone);
    if (bone == -1) return;
    const Matrix4 transform = GetBoneWorldTransform(bone);
    // A zone without life skips the hits and is only started at the end, so the first call after a
    // stop meets nothing.
    if (m_ramAttack.GetLife() > 0.0f) {
        const int32_t added =
            m_ramAttack.Update(transform, AnnihilatorDelta(), kAnnihilatorRamType, 1.0f, this);
        const Vec3 direction = m_ramAttack.GetDirection();
        for (int32_t i = 0; i < added; ++i) {
            BaseEntity* entity = m_ramAttack.GetHitEntity(i);
            // Breaking or killing one entity may remove another that was recorded in the same
            // step, so each is checked just before use.
            if (entity == nullptr || entity->IsRemoved()) continue;
            if (BreakableEntity* breakable = KyvCast<BreakableEntity>(entity)) {
                breakable->Break();
            } else if (BaseMonster::Cast(entity) != nullptr) {
                uint32_t type = kAnnihilatorKillType;
                // At 1 every creature is gibbed, even on the draw's highest
                // value.
                const float odds = GetDefFloat("monster_gib_probability", kDefaultGibProbability);
                // At the default 0.3 about three kills in ten are gibbed; at 0 none are, because
                // no draw is below 0.
                if (odds >= 1.0f || float(Rand()) / float(kRandMax) < odds) type |= kDmgAlwaysGib;
                DamageInfo damage;
                // The damage is the victim's own health, so the kill does not depend on
                // ram_damage, which is 1 by default.
                damage.InitWithDir(direction, Vec3{}, entity->m_health, this, this, type);
                entity->TakeDamage(damage);
            } else if (IsOnFootPlayer(entity)) {
                // In the other activities that use the ram zone, the player is met but not thrown.
                if (m_currentActivity != kAnnihilatorActGallop) continue;
                // Thrown sideways: the charge's way turned toward the side
                // the player stands on.
                const float side = GetYawTo(entity->GetWorldPosition()) >= 0.0f ? -kThrowAngle : kThrowAngle;
                DamageInfo damage;
                damage.InitWithDir(AnnihilatorTurned(direction, side), Vec3{}, 0.0f, this, this,
                                   kAnnihilatorThrowType);
                entity->TakeDamage(damage);
            } else if (!m_staticHited) {
                // Reached only by what is no breakable, creature or player, and only until the
                // flag is set; nothing in this method clears it again.
                const bool fixed =
                    entity->m_physicsObject != nullptr && entity->m_physicsObject->IsStaticOrKinematic();
                // Either sign is enough: a body that is static or kinematic, or the scene's own
                // physics entity, which is recognised by identity.
                if (fixed || entity == ScenePhysicsEntity::Get()) m_staticHited = true;
            }
        }
    }
    // Covers both a zone that had no life on entry and one that ran out in the update above, so
    // there is no call in between without a live zone. The negated test also restarts on a life
    // that is not a number.
    if (!(m_ramAttack.GetLife() > 0.0f)) m_ramAttack.Start(kZoneLife, transform);
}

void Annihilator::UpdateHipZone() {
    const int32_t bone = CheckedBone(m_hipBone);
    if (bone == -1) return;
    const Matrix4 transform = GetBoneWorldTransform(bone);
    if (!(m_hipAttack.GetLife() > 0.0f)) {
        m_hipAttack.Start(kZoneLife, transform);
        // A fresh zone has no movement to test yet, so hits begin with the next call.
        return;
    }
    const int32_t added = m_hipAttack.Update(transform, AnnihilatorDelta(), kDmgSword, 1.0f, this);
    for (int32_t i = 0; i < added; ++i) {
        BaseEntity* entity = m_hipAttack.GetHitEntity(i);
        // Everything but the player is passed over: other creatures under the hip are neither hurt
        // nor pushed.
        if (entity == nullptr || entity->IsRemoved() || !IsOnFootPlayer(entity)) continue;
        // From the hip bone and not from the Annihilator's origin. With the bone at (0, 2, 0) and
        // the player at (3, 0, 0) the push goes along +x; the height is dropped.
        const Vec3 away = entity->GetWorldPosition() - transform.GetTranslation();
        DamageInfo damage;
        damage.InitWithDir(Vec3::MakeHorizontalDir(away.x, away.z), Vec3{}, 0.0f, this, this,
                           kAnnihilatorThrowType);
        // The amount is 0, so the player loses no health by the amount itself; the throw comes
        // from the damage type and the direction.
        entity->TakeDamage(damage);
    }
    if (!(m_hipAttack.GetLife() > 0.0f)) m_hipAttack.Start(kZoneLife, transform);
}

// --- Bolt ------------------------------------------------------------------------------------

void Annihilator::FireBolt() {
    const int32_t bone = CheckedBone(m_fireBone);
    // Checked before the spawn, so that no bolt is created without a place to put it.
    if (bone == -1) return;
    DisrupterProjectile* bolt = SpawnDisrupterProjectile(kAnnihilatorBoltDef);
    if (bolt == nullptr) return;
    bolt->SetOwner(this);
    // The cone is passed as a cosine, about 0.985 for 10 degrees; a wider cone means a smaller
    // number.
    PlaceBoltAtMuzzle(*bolt, GetBoneWorldTransform(bone), m_curAimingPoint,
                      std::cos(kBoltAimCone * kAnnihilatorDegToRad));
}

// --- Installation ---------------------------------------------------------------------------

bool InstallAnnihilatorClass() {
    // ClassRecord looks the row up by this same name, so the two strings must match. The size and
    // the create function must both belong to Annihilator.
    return InstallGameClass("Annihilator", sizeof(Annihilator), &CreateAnnihilator, nullptr, nullptr);
}

} // namespace kyv::game
