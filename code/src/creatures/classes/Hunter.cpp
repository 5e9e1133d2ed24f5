// The Hunter: the class record, the data description, construction, spawn,
// inputs, frame commands, the operations it replaces in BaseMonster, the
// strike choice and update, the corpse search and the head turning.
#include "creatures/classes/Hunter.h"

#include <cmath>
#include <utility>

#include "core/Rand.h"
#include "core/Timer.h"
#include "creatures/monsters/MonsterNavigation.h"
#include "creatures/weapons/MeleeWeapon.h"
#include "render/DebugDraw.h"
#include "render/Sequence.h"
#include "script/ScriptDict.h"
#include "world/ai/AIManager.h"
#include "world/entity/ActionEvent.h"
#include "world/entity/DamageInfo.h"
#include "world/entity/DataDesc.h"
#include "world/entity/GameClasses.h"
#include "world/entity/StateNames.h"
#include "world/entity/StateThread.h"

namespace kyv::game {

using namespace ai;

namespace {

// Activities the class asks for by id.
constexpr int32_t kHunterActWalk = 9;
constexpr int32_t kHunterActRun = 10;
constexpr int32_t kHunterActStandJump = 20;
constexpr int32_t kHunterActFall = 22;
constexpr int32_t kHunterActAttackLeft = 26;   // STAND_ATTACK
constexpr int32_t kHunterActAttackRight = 27;  // STAND_ATTACK2
constexpr int32_t kHunterActAttackTongue = 28; // STAND_ATTACK3
constexpr int32_t kHunterActKnockDownLeft = 45;
constexpr int32_t kHunterActKnockDownRight = 46;
constexpr int32_t kHunterActAggressiveIdle = 145;

// Frame commands.
constexpr int32_t kHunterFrameStartPull = 21;
constexpr int32_t kHunterFrameStopPull = 22;
constexpr int32_t kHunterFrameStrikeStart = 31;
constexpr int32_t kHunterFrameStrikeStop = 32;

constexpr float kHunterStrikeLife = 1.0f;
constexpr float kHunterLeapDamageScale = 4.0f;
// UpdateSwing passes these flags with the scale of 4 for a leap. An ordinary strike goes out with
// kDmgSword alone and a scale of 1.
constexpr uint32_t kHunterLeapDamage = kDmgSword | kDmgNeverGib | kDmgCastTargetAway;
constexpr uint32_t kHunterPushDamage = kDmgPhysics | kDmgCastTargetAway;
// One of these bits in the killing damage is enough for GetDeathActivity to answer 0 instead of a
// knock-down.
constexpr uint32_t kHunterNoDeathPose = kDmgCastTargetAway | kDmgSteam | kDmgHeat | kDmgPhysics | kDmgFall;

// The strike's boxes: the tongue's and a claw's half extents.
constexpr Vec3 kHunterTongueBox{0.35f, 0.15f, 0.25f};
// Half extents, which SetStrikeBox mirrors about the bone: this one becomes a box from (-0.1,
// -0.1, -0.3) to (0.1, 0.1, 0.3).
constexpr Vec3 kHunterClawBox{0.1f, 0.1f, 0.3f};
constexpr float kHunterTongueYaw = 15.0f;

// The harvestable flag of a corpse (the entity's usable flag).
constexpr uint8_t kHunterHarvestable = kEntityUsable;

// The route walk: nearer the goal than this (horizontally, already running /
// not yet) and within kHunterWalkHeight it walks; so too when the way
// kHunterLookAhead units on bends by more than the angle (not running /
// already running).
constexpr float kHunterWalkNearRunning = 3.0f;
// The gap between the two distances keeps the gait from flickering at the border: 3.5 units from
// the goal a running Hunter goes on running, while one that is not running yet walks.
constexpr float kHunterWalkNear = 4.0f;
constexpr float kHunterWalkHeight = 2.0f;
constexpr float kHunterLookAhead = 5.0f;
constexpr float kHunterBendWalking = 20.0f;
// The same gap for bends: one of 30 degrees makes a Hunter that is not running walk, but does not
// slow one that already runs.
constexpr float kHunterBendRunning = 40.0f;

constexpr float kHunterRunTurnSpeed = 90.0f;
constexpr float kHunterTurnSpeed = 270.0f;
constexpr float kHunterRadToDeg = 57.29578f;
constexpr float kHunterCorpseMark = 0.5f; // the debug segment ends this far above the corpse

float HunterNow() {
    return GetGameTimer().GetGameTime();
}

// Brings an angle into the range above -180 up to and including 180, so a difference of headings
// is the short way round: 330 becomes -30. std::remainder can answer either end of the half turn,
// as 540 gives -180, and the extra test settles that on 180. A value that is not finite comes out
// as NaN, which ThinkExtras tests for.
float HunterWrap(float degrees) {
    float wrapped = std::remainder(degrees, 360.0f);
    if (wrapped == -180.0f) wrapped = 180.0f;
    return wrapped;
}

// Missing and empty text both come back as null, so the inputs have a single case to test.
const char* HunterParamName(const InputData& data) {
    const char* text = data.value.ToString();
    return text != nullptr && text[0] != '\0' ? text : nullptr;
}

using HunterDesc = DataDescFor<Hunter>;
// Ties the input names and the state ids to the methods that handle them; ChangeState and LeaveFor
// name a state by its id only. The strike and the corpse search timer go through serializers of
// their own, the other saved members are plain fields.
constexpr DataDescEntry kHunterEntries[] = {
    HunterDesc::Input<&Hunter::ActionConsumeMonster>("ActionConsumeMonster", "ConsumeMonster"),
    HunterDesc::Input<&Hunter::ActionJumpAttack>("ActionJumpAttack", "JumpAndAttack"),
    HunterDesc::Input<&Hunter::ActionWatchEntity>("ActionWatchEntity", "WatchEntity"),

    HunterDesc::State<&Hunter::StateAttack>("StateAttack", "STATE_MELEE_ATTACK", kStateMeleeAttack),
    HunterDesc::State<&Hunter::StateAfterAttack>("StateAfterAttack", "STATE_AFTER_ATTACK", kStateAfterAttack),
    HunterDesc::State<&Hunter::StateJumpAttack>("StateJumpAttack", "STATE_JUMP_ATTACK", kStateJumpAttack),
    HunterDesc::State<&Hunter::StateConsume>("StateConsume", "STATE_CONSUME", kStateConsume),
    HunterDesc::State<&Hunter::StatePlayActivity>("StatePlayActivity", "STATE_PLAY_ACTIVITY",
                                                  kStatePlayActivity),
    HunterDesc::State<&Hunter::StateTakeCover>("StateTakeCover", "STATE_TAKE_COVER", kStateTakeCover),

    HunterDesc::Custom<&Hunter::m_meleeAttack>("m_meleeAttack", kDescSaved, &g_meleeHitQuerySerializer),
    HunterDesc::Field(&Hunter::m_attackBone, "m_attackBone", kDescSaved),
    HunterDesc::Field(&Hunter::m_isPullingCorpse, "m_isPullingCorpse", kDescSaved),
    HunterDesc::Field(&Hunter::m_jumpSpeed, "m_jumpSpeed", kDescSaved),
    HunterDesc::Field(&Hunter::m_addDisplacement, "m_addDisplacement", kDescSaved),
    HunterDesc::Field(&Hunter::m_rightClawBoneIdx, "m_rightClawBoneIdx", kDescSaved),
    HunterDesc::Field(&Hunter::m_leftClawBoneIdx, "m_leftClawBoneIdx", kDescSaved),
    HunterDesc::Field(&Hunter::m_tongueBoneIdx, "m_tongueBoneIdx", kDescSaved),
    HunterDesc::Field(&Hunter::m_corpseToConsume, "m_corpseToConsume", kDescSaved),
    HunterDesc::Field(&Hunter::m_watchEntity, "m_watchEntity", kDescSaved),
    HunterDesc::Field(&Hunter::m_pullStartDist, "m_pullStartDist", kDescSaved),
    HunterDesc::Field(&Hunter::m_pullOrigin, "m_pullOrigin", kDescSaved),
    HunterDesc::Field(&Hunter::m_pullDestination, "m_pullDestination", kDescSaved),
    HunterDesc::Field(&Hunter::m_pullStartTime, "m_pullStartTime", kDescSaved),
    HunterDesc::Custom<&Hunter::m_corpseSearchTimer>("m_corpseSearchTimer", kDescSaved,
                                                     &g_gameTimeSerializer),
};

// The factory handed to InstallGameClass. The caller gets a bare pointer to a new object and with
// it the ownership.
kyvUnk* CreateHunter() {
    return new Hunter();
}

// A bone name of the definition as an index; absent: the default name.
int32_t HunterBoneOf(const Hunter& hunter, const ScriptDict& def, const char* key, const char* fallback) {
    const char* name = def.GetStringDef(key, fallback);
    // An empty name in the definition, or a Hunter without a model, gives -1. CheckedBone passes
    // -1 on, and the users of the bone then skip the strike or fall back to the Hunter's position.
    if (name == nullptr || name[0] == '\0' || hunter.GetModel() == nullptr) return -1;
    return hunter.FindBone(name);
}

int32_t HunterPoseIndex(const char* name) {
    // An index outside the pose parameter table is folded into -1, so ThinkExtras needs only a
    // sign test before it reads or writes by it.
    const int32_t index = LookupPoseParameter(name);
    return index >= 0 && index < kPoseParameterCount ? index : -1;
}

} // namespace

const DataDescHeader g_hunterDataDesc = MakeDataDesc(kHunterEntries, "Hunter", &g_baseMonsterDataDesc);

// --- Class ---------------------------------------------------------------------------

ClassInfo& Hunter::ClassRecord() {
    // The record is looked up once, on the first call, and the result is dereferenced at once, so
    // the name "Hunter" has to be registered before anything asks for the record.
    static ClassInfo& record = *FindGameClass("Hunter");
    return record;
}

Hunter* Hunter::Cast(kyvUnk* object) {
    // The downcast is made only after the class check; an object of another class gives null.
    return IsKindOf(object, ClassRecord()) ? static_cast<Hunter*>(object) : nullptr;
}

Hunter::Hunter() {
    SetClass(&ClassRecord());
    m_hullType = kHullType;
    m_glowFadeoutOnDeath = true;
    m_meleeAttack.Reset();
    // The starting box has a claw's extents. ChooseMeleeAttack sets the box anew for the strike it
    // picks.
    m_meleeAttack.SetBox(Vec3{-0.1f, -0.1f, -0.3f}, Vec3{0.1f, 0.1f, 0.3f});
    m_meleeAttack.SetOwner(m_id);
    m_meleeAttack.SetDamage(kDefaultDamage);
}

Hunter::~Hunter() = default;

const DataDescHeader* Hunter::GetDataDesc() const {
    return &g_hunterDataDesc;
}

void Hunter::Spawn(const ScriptDict& def) {
    BaseMonster::Spawn(def);
    m_rightClawBoneIdx = HunterBoneOf(*this, def, "right_claw", "Rfing");
    m_leftClawBoneIdx = HunterBoneOf(*this, def, "left_claw", "Lfing");
    m_tongueBoneIdx = HunterBoneOf(*this, def, "tongue", "tonque");
    // Replaces the constructor's default once the definition can be read; without a "damage" key
    // the default stays.
    m_meleeAttack.SetDamage(ReadKeyFloat(def, "damage", kDefaultDamage));
    // The id is given after construction: the strike swings for the Hunter.
    m_meleeAttack.SetOwner(m_id);
}

// --- Helpers -----------------------------------------------------------------------------

int32_t Hunter::CheckedBone(int32_t bone) const {
    // The stored index is checked against the present bone count at the time of use: with 10
    // bones, index 12 gives -1 just as a bone that was not found does. Callers must test for -1
    // before asking for a transform.
    return bone >= 0 && bone < m_boneCount ? bone : -1;
}

BaseMonster* Hunter::GetCorpseToConsume() const {
    // Only the id is kept, so the corpse is looked up again at every use and callers must expect
    // null, also when the id belongs to something that is not a monster.
    return BaseMonster::Cast(EntityId::Get(m_corpseToConsume));
}

bool Hunter::IsHarvestableCorpse(const BaseEntity* entity) {
    // Both flags are needed: a living entity that is usable does not count, nor does a dead one
    // whose usable flag is off.
    return entity != nullptr && (entity->m_flags & kEntityDead) != 0 &&
           (entity->m_flags & kHunterHarvestable) != 0;
}

int32_t Hunter::LeaveFor(int32_t state) {
    m_bestSoundLocked = false;
    ReleaseSquadSlot();
    // The thread is cleared before the request, so that what is cleared is the old state's work
    // and not the new request.
    m_stateThread.Clear();
    return m_stateThread.GotoState(state, 0.0f);
}

int32_t Hunter::LeaveForNextUpdate(int32_t state) {
    // The answer of the request is dropped and the yield returned in its place, which puts the
    // start of the new state off to the next update.
    LeaveFor(state);
    return kStateResultYield;
}

void Hunter::StopMoving() {
    MonsterGoal goal;
    goal.Init(kGoalNone);
    MonsterNavigation::SetGoal(goal, this, 0);
}

void Hunter::SetStrikeBox(const Vec3& halfExtents) {
    m_meleeAttack.SetBox(Vec3{-halfExtents.x, -halfExtents.y, -halfExtents.z}, halfExtents);
}

// --- Inputs ------------------------------------------------------------------------------

void Hunter::ActionConsumeMonster(InputData& data) {
    if (IsDead()) return;
    const char* name = HunterParamName(data);
    if (name == nullptr) return;
    BaseMonster* target = BaseMonster::Cast(ActionEvent::FindTarget(name, data.activator, data.caller));
    // The target must be another monster with a character body and a chest bone. FindCorpse asks
    // for the chest bone too, but unlike it this input does not test whether the target is dead or
    // already claimed.
    if (target == nullptr || target == this || target->GetCharacterBody() == nullptr ||
        target->m_corpseChestBone == -1)
        return;
    if (!ChangeState(kStateConsume, true)) return;
    // Set only after ChangeState, which clears m_corpseToConsume on success; the other way round
    // the target would be lost. If the change is refused, the earlier corpse stays.
    m_corpseToConsume = target->m_id;
}

void Hunter::ActionJumpAttack(InputData& data) {
    (void)data;
    if (IsDead()) return;
    // The lock refuses unforced changes until the leap has landed.
    if (ChangeState(kStateJumpAttack, true)) m_flags = uint8_t(m_flags | kFlagScriptLock);
}

void Hunter::ActionWatchEntity(InputData& data) {
    // An enemy takes precedence, so the input is ignored while there is one.
    if (IsDead() || GetEnemy() != nullptr) return;
    const char* name = HunterParamName(data);
    BaseEntity* target =
        name != nullptr ? ActionEvent::FindTarget(name, data.activator, data.caller) : nullptr;
    // A missing name or a target that is not found clears the watch, so the input with no name
    // serves to end it.
    m_watchEntity = target != nullptr ? target->m_id : EntityId();
}

// --- Operations of the bases ---------------------------------------------------------------

void Hunter::HandleFrameCommand(const SequenceFrameCommand& command, float seconds) {
    BaseMonster::HandleFrameCommand(command, seconds);
    switch (command.command) {
    case kHunterFrameStartPull:
        // The pull is not played out: the corpse is only looked up.
        (void)GetCorpseToConsume();
        break;
    case kHunterFrameStopPull:
        m_isPullingCorpse = false;
        break;
    case kHunterFrameStrikeStart: {
        // The bone was stored by ChooseMeleeAttack before it started the animation that carries
        // this command. With no valid bone the strike is not started.
        const int32_t bone = CheckedBone(m_attackBone);
        if (bone != -1) m_meleeAttack.Start(kHunterStrikeLife, GetBoneWorldTransform(bone));
        break;
    }
    case kHunterFrameStrikeStop:
        m_meleeAttack.Stop();
        break;
    default:
        break;
    }
}

int32_t Hunter::GetCharacterKind() const {
    return kCharacterKind;
}

void Hunter::OnPushEntity(BaseEntity* entity, const Vec3& displacement) {
    // Pushing hurts only while the fall activity plays; walking into something does no damage
    // here.
    if (entity == nullptr || m_currentActivity != kHunterActFall) return;
    Vec3 direction{displacement.x, 0.0f, displacement.z};
    // A purely vertical push has no horizontal direction, so the one from the Hunter to the entity
    // is used. The length passed on below is still that of the whole displacement: (0, -0.5, 0)
    // gives 0.5.
    if (direction.x == 0.0f && direction.z == 0.0f) {
        const Vec3 to = entity->GetWorldPosition() - GetWorldPosition();
        direction = Vec3{to.x, 0.0f, to.z};
    }
    direction = direction.GetNormalized();
    DamageInfo damage;
    damage.InitWithDir(direction, Vec3{}, displacement.Length(), this, this, kHunterPushDamage);
    entity->TakeDamage(damage);
}

void Hunter::DrawDebug() {
    BaseMonster::DrawDebug();
    BaseEntity* corpse = EntityId::Get(m_corpseToConsume);
    if (corpse == nullptr) return;
    rend::DebugDrawSegment(GetWorldPosition(),
                           corpse->GetWorldPosition() + Vec3{0.0f, kHunterCorpseMark, 0.0f},
                           kDebugCorpseColour);
}

int32_t Hunter::HasFatality() const {
    return kFatalityActivity;
}

void Hunter::StartFatality(BaseEntity* player) {
    (void)player;
    // The state changes before the activity does, because ChangeState looks at the current
    // activity to tell whether a leap was cut short. Setting the fatality's activity first would
    // hide the leap and leave out the return to gravity.
    ChangeState(kStateConvulsion, true);
    SetActivity(kFatalityActivity, false, true, false);
    // While this flag is set GetDeathActivity answers 0, so no knock-down is chosen for the death.
    m_flags = uint8_t(m_flags | kFlagFatality);
}

void Hunter::FinishFatality(BaseEntity* player) {
    FinishFatalityWithKill(player);
}

void Hunter::Move(const Vec3& displacement, float dt) {
    MoveStep(displacement + m_addDisplacement, dt);
    // The extra displacement counts for one step only; left in place it would be added again on
    // the next move.
    m_addDisplacement = Vec3{};
}

void Hunter::ThinkExtras() {
    // Both indices are looked up once, on the first call, and shared by all Hunters. A failed
    // lookup is kept as well, so the pose parameters must be known by then.
    static const int32_t aimYaw = HunterPoseIndex("AimYaw");
    static const int32_t headYaw = HunterPoseIndex("HeadYaw");
    if (headYaw < 0) return;

    // The order is the priority: the enemy, then the entity given by the watch input, then the
    // corpse. With none of them the head turns back to straight ahead.
    BaseEntity* target = GetEnemy();
    if (target == nullptr) target = EntityId::Get(m_watchEntity);
    if (target == nullptr) target = EntityId::Get(m_corpseToConsume);

    const float heading = GetYaw();
    float rel = 0.0f;
    if (target != nullptr) {
        // Measured from the tongue, except while a strike swings it about.
        const bool striking = m_currentActivity == kHunterActAttackLeft ||
                              m_currentActivity == kHunterActAttackRight ||
                              m_currentActivity == kHunterActAttackTongue;
        const int32_t tongue = CheckedBone(m_tongueBoneIdx);
        const Vec3 from =
            striking || tongue == -1 ? GetWorldPosition() : GetBoneWorldTransform(tongue).GetTranslation();
        const Vec3 to = target->GetWorldPosition() - from;
        // A target exactly above or below has no yaw, and the angle stays 0. Otherwise it is the
        // short way round: heading 170 and target yaw -170 differ by 340, which wraps to -20.
        if (to.x != 0.0f || to.z != 0.0f) rel = HunterWrap(heading - YawOf(to));
    }
    float desired = 0.0f;
    // Up to the ignore angle the wish is held within the head's limits. Beyond it the wish stays
    // 0, so the head returns to the front instead of straining at its limit toward something
    // behind.
    if (std::isfinite(rel) && std::fabs(rel) <= kHeadIgnoreYaw)
        desired = std::fmin(std::fmax(rel, -kHeadMaxYaw), kHeadMaxYaw);

    const float dt = GetGameTimer().GetDelta();
    // A frame time that is negative or not finite gives a step of 0, and the head holds its pose
    // for that frame.
    const float step = kHeadTurnSpeed * (std::isfinite(dt) && dt > 0.0f ? dt : 0.0f);
    float current = GetPoseParameter(headYaw);
    if (!std::isfinite(current)) current = 0.0f;
    const float difference = HunterWrap(desired - current);
    // Moves toward the wish by one step at most and lands on it without overshooting: from 10
    // toward 40 with a step of 4 gives 14, from 38 gives 40.
    const float moved = current + std::fmin(std::fmax(difference, -step), step);
    SetPoseParameter(headYaw, moved);
    if (aimYaw >= 0) SetPoseParameter(aimYaw, moved);
}

void Hunter::OnEnemyChanged() {
    // A change of enemy ends the watch for good; the head does not go back to the watched entity
    // until the input names one again.
    m_watchEntity = EntityId();
}

void Hunter::OnPain() {
    PlaySound(0, "monster_persecutor_pain", 0, 1.0f);
}

bool Hunter::CanGib(const DamageInfo& damage, int32_t flag) const {
    return RollGibOdds(damage, flag);
}

bool Hunter::ChangeState(int32_t state, bool force) {
    // A refused change must leave everything as it is: the running state still needs its corpse,
    // its claim and its strike.
    if (!BaseMonster::ChangeState(state, force)) return false;
    // Only the Hunter's own claim on the corpse is given up.
    if (BaseMonster* corpse = GetCorpseToConsume(); corpse != nullptr && corpse->GetCorpseUser() == this)
        corpse->SetCorpseUser(nullptr);
    m_isPullingCorpse = false;
    // Whoever wants a corpse for the new state has to store it after this call, as
    // ActionConsumeMonster does.
    m_corpseToConsume = EntityId();
    // An animation that is cut off may not reach its stop command, so the strike is ended here, or
    // it could go on hitting in the next state.
    m_meleeAttack.Stop();
    if (m_currentActivity == kHunterActStandJump) {
        // A leap cut short falls from where it was.
        m_gravityEnabled = true;
        // The fall takes over the leap's vertical speed, so a Hunter stopped on its way up still
        // rises a little before it drops.
        m_verticalSpeed = m_jumpSpeed.y;
        m_elevMemory = Vec3{};
    }
    return true;
}

int32_t Hunter::GetIdleState() const {
    // Asking has effects: a first call may find a corpse and answer kStateConsume, while a second
    // one within the search period finds nothing and gets the base's answer. With an enemy no
    // search is made and the timer is untouched.
    if (GetEnemy() == nullptr) {
        // The search stamps its timer and the Hunter keeps its find: the
        // object itself is never const.
        auto* self = const_cast<Hunter*>(this);
        if (BaseMonster* corpse = self->FindCorpse()) {
            self->m_corpseToConsume = corpse->m_id;
            return kStateConsume;
        }
    }
    return BaseMonster::GetIdleState();
}

int32_t Hunter::GetDeathActivity(const DamageInfo& damage) const {
    if ((m_flags & kFlagFatality) != 0 || (damage.m_type & kHunterNoDeathPose) != 0) return 0;
    // A yaw of exactly 0 counts with the negative ones and gives the left knock-down.
    return YawOf(m_lastDamageDir) > 0.0f ? kHunterActKnockDownRight : kHunterActKnockDownLeft;
}

void Hunter::MoveAlongRoute() {
    // Without a route there is nothing to follow. The idle activity is set only when a retry is
    // remembered; otherwise the current one plays on.
    if ((m_frameFlags & kNavRouteNeeded) != 0) {
        if ((m_memory & kMemoryRouteRetry) != 0) EnsureActivity(kHunterActAggressiveIdle, true, true);
        return;
    }
    const Vec3 position = GetWorldPosition();
    // The bounds protect the index below. The next point is the last of the array, so the route is
    // used up from its end.
    if (m_route.m_count > 0 && m_route.m_count <= kNavPathPoints) {
        const Vec3 next = m_route.m_points[m_route.m_count - 1].position;
        int32_t activity = m_goal.activity;
        // Only a run is ever slowed to a walk; another activity asked for by the goal is kept
        // whatever the distance or the bend.
        if (activity == kHunterActRun) {
            const bool running = m_currentActivity == kHunterActRun;
            const Vec3 goal = MonsterNavigation::GetGoalPos(this);
            const float dx = goal.x - position.x, dz = goal.z - position.z;
            const float near = running ? kHunterWalkNearRunning : kHunterWalkNear;
            const bool nearGoal =
                dx * dx + dz * dz < near * near && std::fabs(goal.y - position.y) <= kHunterWalkHeight;
            const Vec3 ahead = m_route.PointAhead(position, kHunterLookAhead) - position;
            bool bend = false;
            // With the point ahead right at the Hunter there is no direction to measure, and the
            // way counts as straight.
            if (ahead.x != 0.0f || ahead.z != 0.0f)
                bend = std::fabs(ComputeTurn(ahead)) > (running ? kHunterBendRunning : kHunterBendWalking);
            if (nearGoal || bend) activity = kHunterActWalk;
        }
        EnsureActivity(activity, true, true);
        const Vec3 toward = next - position;
        if (toward.x != 0.0f || toward.z != 0.0f)
            MonsterNavigation::FaceMoveDirection(Vec3::MakeHorizontalDir(toward.x, toward.z), this);
    } else {
        // No point left to turn to: the goal itself.
        const int32_t turn = GetTurnActivity(GetYawTo(MonsterNavigation::GetGoalPos(this)));
        // The turn is set only when it differs from the one playing, so that it is not started
        // afresh on every update.
        if (m_currentActivity != turn) SetActivity(turn, true, true, false);
    }
    // The creature's update always moves it by the animation's root motion.
}

float Hunter::GetTurnSpeed() const {
    return m_currentActivity == kHunterActRun ? kHunterRunTurnSpeed : kHunterTurnSpeed;
}

// --- Strike --------------------------------------------------------------------------------

void Hunter::ChooseMeleeAttack() {
    // The left claw is the default, so it also covers a yaw of 0 when the draw fails. At -10 the
    // tongue and the right claw each have an even chance; at 30 the left claw is certain.
    int32_t activity = kHunterActAttackLeft;
    Vec3 box = kHunterClawBox;
    int32_t bone = m_leftClawBoneIdx;
    // The draw is made only when the enemy is straight ahead.
    if (std::fabs(m_yawToEnemy) < kHunterTongueYaw && Rand() % 100 < 50) {
        activity = kHunterActAttackTongue;
        bone = m_tongueBoneIdx;
        box = kHunterTongueBox;
    } else if (m_yawToEnemy < 0.0f) {
        activity = kHunterActAttackRight;
        bone = m_rightClawBoneIdx;
    }
    // Bone and box are stored before the animation starts, because its frame command starts the
    // strike from them.
    m_attackBone = bone;
    SetStrikeBox(box);
    SetActivity(activity, false, true, false);
}

void Hunter::UpdateSwing(bool leap) {
    const int32_t bone = CheckedBone(m_attackBone);
    const float dt = GetGameTimer().GetDelta();
    // With no time passed there is no movement to sweep the box along, so the frame is left out.
    if (bone == -1 || dt == 0.0f) return;
    if (leap)
        m_meleeAttack.Update(GetBoneWorldTransform(bone), dt, kHunterLeapDamage, kHunterLeapDamageScale,
                             this);
    else
        m_meleeAttack.Update(GetBoneWorldTransform(bone), dt, kDmgSword, 1.0f, this);
}

// --- Corpse search ----------------------------------------------------------------------------

BaseMonster* Hunter::FindCorpse() {
    // A light frame returns before the timer is stamped, so the search is only put off to the next
    // full frame and does not cost a whole period.
    if (IsLightThinkFrame() || HunterNow() < m_corpseSearchTimer) return nullptr;
    // Stamped before the outcome is known, so a search that finds nothing waits out the period as
    // well.
    m_corpseSearchTimer = HunterNow() + kCorpseSearchPeriod;
    AIManager* manager = GetAIManager();
    if (manager == nullptr) return nullptr;

    const Vec3 position = GetWorldPosition();
    AiCreature* found[AIManager::kMaxNearestActors] = {};
    const int32_t count = manager->FindNearestActor(position, found);
    // The classic shuffle: each place takes one of the places up to it.
    for (int32_t i = 1; i < count; ++i) std::swap(found[i], found[Rand() % (i + 1)]);

    for (int32_t i = 0; i < count; ++i) {
        BaseMonster* corpse = BaseMonster::Cast(&found[i]->GetCreatureEntity());
        // Passes over the Hunter itself, allies, corpses that another creature has claimed, those
        // without a chest bone and those the sound memory places nearby.
        if (corpse == nullptr || corpse == this || !IsHarvestableCorpse(corpse) ||
            corpse->m_corpseChestBone == -1 || corpse->GetCorpseUser() != nullptr || IsAlly(this, corpse) ||
            m_soundMemory.IsNearEntity(corpse))
            continue;
        if (std::fabs(corpse->GetWorldPosition().y - position.y) > kCorpseMaxHeight) continue;
        // The first fit in the shuffled order wins, so the choice among suitable corpses is random
        // and not by distance. The corpse is not claimed here; its user is left unset.
        return corpse;
    }
    return nullptr;
}

// --- Installation ---------------------------------------------------------------------------

bool InstallHunterClass() {
    // The name must be the one ClassRecord looks up, and the size must belong to the type that
    // CreateHunter makes.
    return InstallGameClass("Hunter", sizeof(Hunter), &CreateHunter, nullptr, nullptr);
}

} // namespace kyv::game
