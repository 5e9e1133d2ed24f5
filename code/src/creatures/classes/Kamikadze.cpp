// The Kamikadze: the class record, the data description, construction,
// spawn, the input, the operations it replaces in BaseMonster and in the
// entity's physics, the kick and the burst.
#include "creatures/classes/Kamikadze.h"

#include <cmath>

#include "core/Cvar.h"
#include "core/Rand.h"
#include "core/Timer.h"
#include "creatures/monsters/MonsterNavigation.h"
#include "physics/PhysicsObject.h"
#include "script/ScriptDict.h"
#include "world/entity/ContactPairs.h"
#include "world/entity/DamageInfo.h"
#include "world/entity/DataDesc.h"
#include "world/entity/GameClasses.h"
#include "world/entity/StateNames.h"
#include "world/entity/StateThread.h"

namespace kyv::game {

using namespace ai;

// OnPushedBy reads this at each push, so a change takes effect at once; 0 turns the bursting on
// contact off.
Cvar g_gameStepOnKamikadze("game_stepOnKamikadze", "1", "Characters that move into a Kamikadze set it off",
                           CVAR_SAVED);

namespace {

// ChangeState recognises an interrupted leap by this activity.
constexpr int32_t kKamikadzeActRunJump = 55;
constexpr int32_t kKamikadzeActPain = 135;

// One of these bits is enough, but TakeDamage also asks for kDmgCastTargetAway before it treats a
// blow as a kick.
constexpr uint32_t kKamikadzeKickBlow = kDmgSword | kDmgClub;

// The kick: the horizontal direction's guard under the square root, the
// lift (0.5 + 0.3 x a draw) and the speed (8 + 4 x a draw).
constexpr float kKamikadzeKickEpsilon = 1.1920929e-7f;
// The lift is a share of the speed, not an angle: speed 10 with lift 0.65 rises at 6.5.
constexpr float kKamikadzeKickLiftMin = 0.5f;
constexpr float kKamikadzeKickLiftRange = 0.3f;
constexpr float kKamikadzeKickSpeedMin = 8.0f;
constexpr float kKamikadzeKickSpeedRange = 4.0f;
constexpr float kKamikadzeTwoPi = 6.2831855f;
constexpr float kKamikadzePi = 3.1415927f;

// The burst: the death effect's value, the blood decal's height above the
// Kamikadze and its size.
constexpr float kKamikadzeEffectValue = 100.0f;
constexpr float kKamikadzeBloodHeight = 1.0f;
constexpr float kKamikadzeBloodSize = 2.0f;
// Sounds of the definition play under this cue key.
constexpr int32_t kKamikadzeSoundKey = 0;

// A value from 0 to 1, both ends included. The casts come before the division, which in integers
// would give 0 for nearly every draw.
float KamikadzeDraw() {
    return float(Rand()) / float(kRandMax);
}

using KamikadzeDesc = DataDescFor<Kamikadze>;
// Ties the handlers to their state numbers and lists the fields to save. Only m_hang is keyed
// here; Spawn reads the damage and the blast distance itself. The kick's flag and both timeouts
// are saved so that a Kamikadze in flight can go on after a load.
constexpr DataDescEntry kKamikadzeEntries[] = {
    KamikadzeDesc::Output(&Kamikadze::m_onLandingEvent, "m_onLandingEvent", "OnLanding"),

    KamikadzeDesc::Input<&Kamikadze::ActionJumpDown>("ActionJumpDown", "JumpDown"),

    KamikadzeDesc::State<&Kamikadze::StateAttack>("StateAttack", "STATE_MELEE_ATTACK", kStateMeleeAttack),
    KamikadzeDesc::State<&Kamikadze::StateApproaching>("StateApproaching", "STATE_APPROACHING",
                                                       kStateApproaching),
    KamikadzeDesc::State<&Kamikadze::StateHang>("StateHang", "STATE_HANG", kStateHang),
    KamikadzeDesc::State<&Kamikadze::StateFall>("StateFall", "STATE_FALL", kStateFall),
    KamikadzeDesc::State<&Kamikadze::StateThreat>("StateThreat", "STATE_THREAT", kStateThreat),

    KamikadzeDesc::Field(&Kamikadze::m_hang, "m_hang", kDescKeyed | kDescSaved, "hang"),
    KamikadzeDesc::Field(&Kamikadze::m_damage, "m_damage", kDescSaved),
    KamikadzeDesc::Field(&Kamikadze::m_blastDistance, "m_blastDistance", kDescSaved),
    KamikadzeDesc::Field(&Kamikadze::m_addDisplacement, "m_addDisplacement", kDescSaved),
    KamikadzeDesc::Field(&Kamikadze::m_fallVel, "m_fallVel", kDescSaved),
    KamikadzeDesc::Field(&Kamikadze::m_kicked, "m_kicked", kDescSaved),
    KamikadzeDesc::Field(&Kamikadze::m_blowTimeout, "m_blowTimeout", kDescSaved),
    KamikadzeDesc::Field(&Kamikadze::m_minBlowTimeout, "m_minBlowTimeout", kDescSaved),
};

kyvUnk* CreateKamikadze() {
    return new Kamikadze();
}

} // namespace

const DataDescHeader g_kamikadzeDataDesc =
    MakeDataDesc(kKamikadzeEntries, "Kamikadze", &g_baseMonsterDataDesc);

// --- Class ---------------------------------------------------------------------------

ClassInfo& Kamikadze::ClassRecord() {
    // Looked up on the first call and kept. The result is dereferenced, so the class table must
    // hold the "Kamikadze" row by then.
    static ClassInfo& record = *FindGameClass("Kamikadze");
    return record;
}

Kamikadze* Kamikadze::Cast(kyvUnk* object) {
    return IsKindOf(object, ClassRecord()) ? static_cast<Kamikadze*>(object) : nullptr;
}

Cvar& Kamikadze::StepOnCvar() {
    return g_gameStepOnKamikadze;
}

Kamikadze::Kamikadze() {
    SetClass(&ClassRecord());
    m_hullType = kHullType;
}

Kamikadze::~Kamikadze() {
    m_onLandingEvent.Clear();
}

const DataDescHeader* Kamikadze::GetDataDesc() const {
    return &g_kamikadzeDataDesc;
}

void Kamikadze::Spawn(const ScriptDict& def) {
    // Each member passes its current value as the fallback. Both are read before the base's spawn
    // runs, so they are already set during it.
    m_blastDistance = ReadKeyFloat(def, "blast_distance", m_blastDistance);
    m_damage = ReadKeyFloat(def, "damage", m_damage);
    BaseMonster::Spawn(def);
}

// --- Helpers -----------------------------------------------------------------------------

int32_t Kamikadze::LeaveFor(int32_t state) {
    m_bestSoundLocked = false;
    ReleaseSquadSlot();
    // Cleared before the new request, as clearing afterwards would throw that request away too.
    // The delay of 0 asks for the state at once.
    m_stateThread.Clear();
    return m_stateThread.GotoState(state, 0.0f);
}

void Kamikadze::StopMoving() {
    MonsterGoal goal;
    goal.Init(kGoalNone);
    MonsterNavigation::SetGoal(goal, this, 0);
}

void Kamikadze::ChaseEnemy() {
    MonsterGoal goal;
    goal.Init(kGoalEnemy);
    goal.arriveDistance = 1.0f;
    MonsterNavigation::SetGoal(goal, this, 0);
}

// The counterpart of HoldInAir: one switches gravity on with a given start speed, the other
// switches it off and stops the vertical motion. Setting the flag alone would let an old speed
// carry over.
void Kamikadze::FallWithSpeed(float verticalSpeed) {
    m_gravityEnabled = true;
    m_verticalSpeed = verticalSpeed;
    m_elevMemory = Vec3{};
}

void Kamikadze::HoldInAir() {
    m_gravityEnabled = false;
    m_verticalSpeed = 0.0f;
    UpdatePlatformVelocity();
}

// --- Input -------------------------------------------------------------------------------

void Kamikadze::ActionJumpDown(InputData& data) {
    (void)data;
    // Calls the base's change directly, so the gravity handling of this class's ChangeState is
    // passed by. Neither gravity nor m_hang changes here.
    if (IsDead() || !m_hang) return;
    BaseMonster::ChangeState(kStateFall, true);
}

// --- Operations of the bases ---------------------------------------------------------------

void Kamikadze::Update() {
    // Once kicked, the creature's whole update is left out: physics carries the body, and just the
    // timeouts and the animation go on.
    if (!m_kicked) {
        BaseMonster::Update();
        return;
    }
    const float dt = GetGameTimer().GetDelta();
    // Both run down together: m_blowTimeout forces the burst at zero, while m_minBlowTimeout must
    // fall below zero before a collision may cause it.
    m_blowTimeout -= dt;
    m_minBlowTimeout -= dt;
    // A timeout that is no number (a damaged save) bursts as well.
    if (!(m_blowTimeout > 0.0f)) {
        Burst(false);
        // Burst removes the entity, so its animation must not be stepped afterwards.
        if (IsRemoved()) return;
    }
    UpdateAnimation();
}

bool Kamikadze::PostLoad() {
    if (!BaseMonster::PostLoad()) return false;
    // The hold in the air is set up again after the base has loaded, since the hanging state needs
    // gravity off and no vertical speed.
    if (m_hang) {
        HoldInAir();
        // The base's change: the hanging one's own would give it gravity.
        BaseMonster::ChangeState(kStateHang, true);
    }
    return true;
}

void Kamikadze::TakeDamage(const DamageInfo& damage) {
    // In flight all damage is ignored, so it can be neither kicked a second time nor killed by a
    // blow; a timeout, a collision or a push ends it.
    if (m_kicked) return;
    // Both tests must hold: a sword blow without the cast-away bit, or a cast-away hit that is
    // neither sword nor club, does ordinary damage.
    if ((damage.m_type & kKamikadzeKickBlow) != 0 && (damage.m_type & kDmgCastTargetAway) != 0) {
        Kick(damage);
        return;
    }
    BaseMonster::TakeDamage(damage);
}

// Here and in the physics operations below, m_kicked tells which body exists: the creature's own,
// or the single body of a plain entity made by CreateKickedBody. Each call must go to the side
// that made the body, so the flag may change only while there is none.
void Kamikadze::ReleasePhysics() {
    if (m_kicked)
        BaseEntity::ReleasePhysics();
    else
        BaseMonster::ReleasePhysics();
}

int32_t Kamikadze::GetPhysicsObjects(PhysicsObject** out, int32_t max) {
    return m_kicked ? BaseEntity::GetPhysicsObjects(out, max) : BaseMonster::GetPhysicsObjects(out, max);
}

int32_t Kamikadze::GetBoneOfPhysicsObject(const PhysicsObject* body) const {
    // The kicked body stands for the whole Kamikadze, so whatever body is asked about, the answer
    // is bone 0.
    return m_kicked ? 0 : BaseMonster::GetBoneOfPhysicsObject(body);
}

void Kamikadze::OnPhysicsMoved(PhysicsObject* body) {
    if (m_kicked)
        BaseEntity::OnPhysicsMoved(body);
    else
        BaseMonster::OnPhysicsMoved(body);
}

void Kamikadze::SetPhysicsTransform(const Matrix4& matrix) {
    if (m_kicked)
        BaseEntity::SetPhysicsTransform(matrix);
    else
        BaseMonster::SetPhysicsTransform(matrix);
}

void Kamikadze::SetKinematicPhysicsTransform(const Matrix4& matrix) {
    if (m_kicked)
        BaseEntity::SetKinematicPhysicsTransform(matrix);
    else
        BaseMonster::SetKinematicPhysicsTransform(matrix);
}

void Kamikadze::OnBonesMovedPhysics(const BoneBits& bones) {
    if (m_kicked)
        BaseEntity::OnBonesMovedPhysics(bones);
    else
        BaseMonster::OnBonesMovedPhysics(bones);
}

// Saving and restoring choose by the same flag, so m_kicked must already be restored when
// RestorePhysicsState runs; otherwise the image would be read in the wrong layout.
bool Kamikadze::SavePhysicsState(BinaryBuffer& image) {
    return m_kicked ? BaseEntity::SavePhysicsState(image) : BaseMonster::SavePhysicsState(image);
}

bool Kamikadze::RestorePhysicsState(BinaryBuffer& image) {
    if (!m_kicked) return BaseMonster::RestorePhysicsState(image);
    if (!BaseEntity::RestorePhysicsState(image)) return false;
    // The body comes back here, not from the load's InitPhysics pass: that
    // would make the character body of the class.
    const bool hadBody = m_savedWithBody;
    m_savedWithBody = false;
    // Made only when the save had a body and none exists yet. A failure here does not fail the
    // load, and the timeout in Update still runs down.
    if (hadBody && m_physicsObject == nullptr) CreateKickedBody();
    return true;
}

void Kamikadze::OnCollision(const ContactRecord& record, int32_t side) {
    BaseMonster::OnCollision(record, side);
    // The minimum time keeps a kicked Kamikadze from bursting on what it touches at the moment of
    // the kick. Exactly zero still waits.
    if (m_minBlowTimeout < 0.0f) Burst(false);
}

int32_t Kamikadze::GetCharacterKind() const {
    return kCharacterKind;
}

void Kamikadze::OnPushedBy(BaseCharacter* character) {
    // Null is tested first because IsAlly gets the character; allies can push past without setting
    // it off.
    if (character == nullptr || StepOnCvar().GetInt() == 0 || IsAlly(character, this)) return;
    Burst(false);
}

void Kamikadze::Move(const Vec3& displacement, float dt) {
    if (m_hang) {
        // A hanging Kamikadze is placed directly, without the move step, and m_addDisplacement is
        // left as it is.
        SetPos(GetWorldPosition() + displacement);
        return;
    }
    MoveStep(displacement + m_addDisplacement, dt);
    // Used up by this step; left in place, it would be added again on every following move.
    m_addDisplacement = Vec3{};
}

void Kamikadze::Die(const DamageInfo& damage) {
    (void)damage;
    // Replaces the base's death: the Kamikadze bursts and is removed, so no corpse stays behind.
    Burst(true);
}

bool Kamikadze::ChangeState(int32_t state, bool force) {
    // While it hangs only forced changes pass, so the usual choice of states cannot pull it off
    // its place.
    if (m_hang && !force) return false;
    // A refused change returns before gravity is touched, so a hanging Kamikadze stays up.
    if (!BaseMonster::ChangeState(state, force)) return false;
    // Any forced state but the fall itself lets it drop from rest.
    if (m_hang && state != kStateFall) FallWithSpeed(0.0f);
    // A leap cut short falls on from where it was, with its speed.
    if (m_currentActivity == kKamikadzeActRunJump) FallWithSpeed(m_fallVel.y);
    return true;
}

int32_t Kamikadze::GetIdleState() const {
    return m_hang ? kStateHang : BaseMonster::GetIdleState();
}

// --- Kick and burst ---------------------------------------------------------------------------

bool Kamikadze::CreateKickedBody() {
    // Set before InitPhysics, which builds the body from the entity's physics settings.
    m_physicsKind = kKickedSolidType;
    m_physicsFlags = 0;
    // The sphere is sized and placed from the bounds and the transform: a
    // restored image may hold values that are no numbers, which the physics
    // world must never get.
    if (!IsValidVec3(m_localBoundsMin) || !IsValidVec3(m_localBoundsMax) ||
        !IsValidMatrix(GetWorldTransform()))
        return false;
    // Both are needed, since the callers go on to use the body itself.
    return BaseEntity::InitPhysics() && m_physicsObject != nullptr;
}

void Kamikadze::Kick(const DamageInfo& damage) {
    // Still the creature's release: the character body goes.
    ReleasePhysics();
    // Set between the two steps: the release above still needs the creature's side, while all that
    // touches the new body needs the plain entity's.
    m_kicked = true;
    if (!CreateKickedBody()) {
        // Without a body nothing could carry it through the air, so it bursts on the spot.
        Burst(false);
        return;
    }

    const Vec3 blow = damage.m_direction;
    // The small term keeps the division defined. A blow straight down has x and z of 0, giving a
    // length of about 0.00035 and a direction of 0, so the body flies straight up.
    const float length = std::sqrt(blow.x * blow.x + blow.z * blow.z + kKamikadzeKickEpsilon);
    const float dx = blow.x / length;
    const float dz = blow.z / length;
    const float lift = kKamikadzeKickLiftMin + kKamikadzeKickLiftRange * KamikadzeDraw();
    const float speed = kKamikadzeKickSpeedMin + kKamikadzeKickSpeedRange * KamikadzeDraw();
    // The blow's strength and its height do not count, only its horizontal direction. A blow of
    // (3, 0, 4) gives 0.6 and 0.8; with both draws at 0.5 the speed is 10 and the lift 0.65, so
    // the result is (6, 6.5, 8).
    const Vec3 linear{speed * dx, speed * lift, speed * dz};
    const float r1 = KamikadzeDraw();
    const float r2 = KamikadzeDraw();
    const float r3 = KamikadzeDraw();
    // The draws are used in reverse order: the third turns it about x, the first about z. The spin
    // about y reaches half that of the others, and no part is negative.
    const Vec3 angular{kKamikadzeTwoPi * r3, kKamikadzePi * r2, kKamikadzeTwoPi * r1};
    // A blow whose direction is no number leaves the body at rest.
    if (IsValidVec3(linear)) m_physicsObject->SetLinearVelocity(linear);
    m_physicsObject->SetAngularVelocity(angular);

    SetActivity(kKamikadzeActPain, true, true, false);
    PlaySoundFromDef("kicked_sound", kKamikadzeSoundKey, 0, 1.0f);
}

// The common end for a failed kick, a timeout, a collision, a push and a death.
void Kamikadze::Burst(bool fromDie) {
    // Several causes can meet in one update, such as a collision and the timeout; the second call
    // must not repeat the effect, the sound and OnDeath.
    if (IsRemoved()) return;
    const Matrix4 world = GetWorldTransform();
    SpawnEffectFromDef("death_effect", world, kKamikadzeEffectValue);
    PlaySoundFromDef("death_sound", kKamikadzeSoundKey, 0, 1.0f);
    if (!IsLowViolence()) {
        ScriptDict blood;
        const ScriptDict* table = GetDefTable();
        // Blood needs a valid "blood_splat" table in the definition; without one the burst goes on
        // with no decals.
        if (table != nullptr && table->GetTable("blood_splat", blood) && blood.IsValid())
            SpawnBloodDecals(blood, world.GetTranslation() + Vec3{0.0f, kKamikadzeBloodHeight, 0.0f},
                             Vec3{0.0f, -1.0f, 0.0f}, kKamikadzeBloodSize);
    }
    // A death has run OnDeath already (BaseMonster::Killed).
    if (!fromDie) OnDeath(this);
    // Comes last, because the effect, the sound and the decals above still use the entity's
    // definition and place.
    Remove();
}

// --- Installation ---------------------------------------------------------------------------

bool InstallKamikadzeClass() {
    // Gives the class table the object's size and the function that creates it.
    return InstallGameClass("Kamikadze", sizeof(Kamikadze), &CreateKamikadze, nullptr, nullptr);
}

} // namespace kyv::game
