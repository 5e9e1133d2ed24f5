// The Disrupter: the class record, the data description (its guard state),
// spawn, the body, the sights, the barrel's turning, the bolts and death.
#include "creatures/classes/Disrupter.h"

#include <algorithm>
#include <cmath>

#include "core/Timer.h"
#include "creatures/classes/FixedGunPhysics.h"
#include "creatures/weapons/BulletFiring.h"
#include "creatures/weapons/DisrupterProjectile.h"
#include "render/Sequence.h"
#include "script/ScriptDict.h"
#include "world/entity/AutoFadeRemoveList.h"
#include "world/entity/DataDesc.h"
#include "world/entity/GameClasses.h"
#include "world/entity/StateNames.h"
#include "world/entity/StateThread.h"

namespace kyv::game {

using namespace ai;

namespace {

// Activities the gun plays.
constexpr int32_t kDisrupterActIdle = 1;
constexpr int32_t kDisrupterActFire = 15;
// Frame command ai_attack2.
constexpr int32_t kDisrupterFrameFire = 14;

// Factors between degrees and radians: the definition's dispersion is converted once at spawn,
// while the sight angles are turned into degrees to be compared with the class's windows and fed
// to the pose parameters.
constexpr float kDisrupterDegToRad = 0.017453292f;
constexpr float kDisrupterRadToDeg = 57.29578f;

float DisrupterNow() {
    return GetGameTimer().GetGameTime();
}

// An index outside the pose array is folded into -1 along with an unknown name, so callers need a
// single test before they read or write a pose.
int32_t DisrupterPoseIndex(const char* name) {
    const int32_t index = LookupPoseParameter(name);
    return index >= 0 && index < kPoseParameterCount ? index : -1;
}

// Keeps the activity looping: played from its start unless it is the
// current one, whose loop flags are then refreshed.
void DisrupterKeep(Disrupter& gun, int32_t activity) {
    if (gun.m_currentActivity != activity)
        gun.SetActivity(activity, true, true, false);
    else
        gun.EnsureActivity(activity, true, true);
}

// The horizontal components of v as a unit vector; false when they are zero.
bool DisrupterFlatUnit(const Vec3& v, Vec3& out) {
    const float length = std::sqrt(v.x * v.x + v.z * v.z);
    // The negated comparison also catches a NaN length. On false, out is left untouched; a vector
    // pointing straight up or down ends here, since it has no heading.
    if (!(length > 0.0f) || !std::isfinite(length)) return false;
    out = Vec3{v.x / length, 0.0f, v.z / length};
    return true;
}

using DisrupterDesc = DataDescFor<Disrupter>;
// The ideal angles are saved because UpdateAttackReady sets them only while an enemy is seen and
// in range; at other times the last aim could not be worked out again after a load.
constexpr DataDescEntry kDisrupterEntries[] = {
    DisrupterDesc::State<&Disrupter::StateGuard>("StateGuard", "STATE_IDLE", kStateIdle),

    DisrupterDesc::Field(&Disrupter::m_idealYaw, "m_idealYaw", kDescSaved),
    DisrupterDesc::Field(&Disrupter::m_idealPitch, "m_idealPitch", kDescSaved),
    DisrupterDesc::Field(&Disrupter::m_turningSpeed, "m_turningSpeed", kDescSaved),
    DisrupterDesc::Field(&Disrupter::m_shotDispersion, "m_shotDispersion", kDescSaved),
    DisrupterDesc::Field(&Disrupter::m_timeoutFoundEnemy, "m_timeoutFoundEnemy", kDescSaved),
    DisrupterDesc::Field(&Disrupter::m_timeoutLostEnemy, "m_timeoutLostEnemy", kDescSaved),
};

kyvUnk* CreateDisrupter() {
    return new Disrupter();
}

} // namespace

const DataDescHeader g_disrupterDataDesc =
    MakeDataDesc(kDisrupterEntries, "Disrupter", &g_baseMonsterDataDesc);

// --- Class ---------------------------------------------------------------------------

ClassInfo& Disrupter::ClassRecord() {
    // Bound once, at the first call, and dereferenced without a test: the "Disrupter" row must
    // exist in the class table before the first gun is constructed or cast.
    static ClassInfo& record = *FindGameClass("Disrupter");
    return record;
}

Disrupter* Disrupter::Cast(kyvUnk* object) {
    return IsKindOf(object, ClassRecord()) ? static_cast<Disrupter*>(object) : nullptr;
}

Disrupter::Disrupter() {
    SetClass(&ClassRecord());
}

Disrupter::~Disrupter() = default;

const DataDescHeader* Disrupter::GetDataDesc() const {
    return &g_disrupterDataDesc;
}

void Disrupter::Spawn(const ScriptDict& def) {
    BaseMonster::Spawn(def);
    m_turningSpeed = ReadKeyFloat(def, "turning_speed", kDefaultTurningSpeed);
    // The value is kept and saved in radians, so 2 degrees in the definition becomes about 0.035,
    // and Fire passes it on unconverted.
    m_shotDispersion = ReadKeyFloat(def, "shot_dispersion", kDefaultShotDispersion) * kDisrupterDegToRad;
    m_timeoutFoundEnemy = ReadKeyFloat(def, "found_enemy_timeout", kDefaultFoundEnemyTimeout);
    m_timeoutLostEnemy = ReadKeyFloat(def, "lost_enemy_timeout", kDefaultLostEnemyTimeout);
    FixedGunReplaceCharacterBody(*this);
}

void Disrupter::Precache() {
    BaseMonster::Precache();
    PrecacheDef(kBoltDef);
}

// --- The body ----------------------------------------------------------------------------

bool Disrupter::InitPhysics() {
    return FixedGunInitPhysics(*this);
}

// This and the next four overrides name BaseEntity explicitly, which passes over BaseMonster's
// versions: the gun has a plain body, not a character's.
void Disrupter::ReleasePhysics() {
    BaseEntity::ReleasePhysics();
}

void Disrupter::OnPhysicsMoved(PhysicsObject* body) {
    BaseEntity::OnPhysicsMoved(body);
}

void Disrupter::SetPhysicsTransform(const Matrix4& matrix) {
    BaseEntity::SetPhysicsTransform(matrix);
}

bool Disrupter::SavePhysicsState(BinaryBuffer& image) {
    return BaseEntity::SavePhysicsState(image);
}

bool Disrupter::RestorePhysicsState(BinaryBuffer& image) {
    return BaseEntity::RestorePhysicsState(image);
}

int32_t Disrupter::GetCharacterKind() const {
    return kCharacterKind;
}

void Disrupter::SetCollisionEnabled(bool on) {
    FixedGunSetCollisionEnabled(*this, on);
}

// --- The creature's operations ----------------------------------------------------------------

void Disrupter::HandleFrameCommand(const SequenceFrameCommand& command, float seconds) {
    // Shots are paced by the animation, not by a timer: StateGuard only keeps the fire activity
    // looping, and each pass over this command launches one bolt. The command is used up here and
    // does not reach BaseMonster.
    if (command.command == kDisrupterFrameFire) {
        Fire();
        return;
    }
    BaseMonster::HandleFrameCommand(command, seconds);
}

void Disrupter::UpdateCorpse() {}

void Disrupter::Move(const Vec3& displacement, float dt) {
    (void)displacement, (void)dt;
    // The displacement is dropped, but the barrel's pose still moves bones, so the hit boxes have
    // to be brought along.
    UpdateHitBoxes();
}

void Disrupter::ThinkExtras() {
    static const int32_t aimYaw = DisrupterPoseIndex("AimYaw");
    static const int32_t aimPitch = DisrupterPoseIndex("AimPitch");
    if (aimYaw >= 0) {
        // The largest turn for this update, in degrees: at a speed of 50 and a 0.02 s update it is
        // 1, so a barrel at 10 with an ideal yaw of 30 goes to 11. Once the rest is smaller than
        // the step, the clamp lands exactly on the ideal.
        const float step = m_turningSpeed * GetGameTimer().GetDelta();
        const float current = GetPoseParameter(aimYaw);
        const float delta = m_idealYaw - current;
        // A step that is no number (a damaged save) leaves the barrel where
        // it is rather than make the pose a NaN.
        if (std::isfinite(step) && std::isfinite(delta))
            SetPoseParameter(aimYaw, current + std::clamp(delta, -step, step));
    }
    if (aimPitch >= 0) SetPoseParameter(aimPitch, m_idealPitch);
}

void Disrupter::OnCastAway(const DamageInfo& damage) {
    (void)damage;
}

void Disrupter::Die(const DamageInfo& damage) {
    if (!IsLowViolence()) {
        Gib(damage);
        Remove();
        return;
    }
    // The fading gun stays in the world for about a second (delay plus fade), so its collision,
    // hit boxes and thinking flags are dealt with before it is handed to the list.
    SetCollisionEnabled(false);
    EnableHitBoxes(false);
    m_aiFlags |= AiCreature::kAiInactive;
    m_flags = uint8_t(m_flags | kFlagDeactivated);
    AutoFadeRemoveList::Add(this, kFadeDelay, kFadeTime);
}

bool Disrupter::ChangeState(int32_t state, bool force) {
    (void)state, (void)force;
    // Refusing without calling the base keeps outside requests from taking the gun out of
    // StateGuard, the one state its own table describes.
    return false;
}

void Disrupter::UpdateAttackReady() {
    // Cleared first, so every early return below means "not in sights". Those returns leave the
    // ideal angles alone, and the barrel goes on to its last aim.
    m_perceptionFlags = uint8_t(m_perceptionFlags & ~kPerceptTargetInSights);
    BaseEntity* enemy = GetEnemy();
    if (enemy == nullptr || (m_perceptionFlags & kPerceptEnemySeen) == 0) return;
    const Vec3 d = enemy->GetCenter() - GetWorldPosition();
    const float squared = d.LengthSquared();
    // Squares are compared to spare a root, and the negated tests also turn away a NaN distance.
    if (!(squared >= kMinDistance * kMinDistance) || !(squared <= m_distToAttack * m_distToAttack)) return;
    const Matrix4& world = GetWorldTransform();
    // Projecting onto the rows of the gun's own transform makes both angles relative to how it is
    // mounted. Forward is minus the third row, hence -local.z below: an enemy straight ahead has
    // yaw 0.
    Vec3 local{Dot(d, world.GetRow(0)), Dot(d, world.GetRow(1)), Dot(d, world.GetRow(2))};
    const float length = local.Length();
    if (!(length > 0.0f)) return;
    local = local * (1.0f / length);
    bool inSights = true;
    const float yaw = std::atan2(local.x, -local.z) * kDisrupterRadToDeg;
    m_idealYaw = yaw;
    // The barrel may follow farther than the gun may shoot: at yaw 60 the enemy is out of the
    // sights yet still tracked at 60, and at yaw 80 the barrel is held at 65.
    if (yaw < -kSightsYaw || yaw > kSightsYaw) {
        inSights = false;
        m_idealYaw = std::clamp(yaw, -kBarrelYaw, kBarrelYaw);
    }
    // local has unit length, so its height is the sine of the pitch; the clamp keeps rounding just
    // past 1 from giving a NaN.
    const float pitch = std::asin(std::clamp(local.y, -1.0f, 1.0f)) * kDisrupterRadToDeg;
    m_idealPitch = pitch;
    if (pitch < -kSightsPitch || pitch > kSightsPitch) {
        inSights = false;
        m_idealPitch = std::clamp(pitch, -kSightsPitch, kSightsPitch);
    }
    if (inSights) m_perceptionFlags = uint8_t(m_perceptionFlags | kPerceptTargetInSights);
}

int32_t Disrupter::GetHeardStimulusMask() const {
    return 0;
}

// --- The bolt -----------------------------------------------------------------------------------

void Disrupter::Fire() {
    DisrupterProjectile* bolt = SpawnDisrupterProjectile(kBoltDef);
    if (bolt == nullptr) return;
    const Matrix4 barrel = GetBoneWorldTransform(FixedGunBone(*this, kFireBone));
    const Vec3 muzzle = barrel.GetTranslation();
    Vec3 direction = -barrel.GetRow(2);
    if (BaseEntity* enemy = GetEnemy()) {
        const Vec3 d = enemy->GetCenter() - muzzle;
        Vec3 shotFlat;
        Vec3 enemyFlat;
        const float length = d.Length();
        // Only headings are compared, so height does not count: 10 degrees off (cosine 0.985)
        // sends the bolt straight at the enemy, 30 degrees off (0.866) sends it along the barrel.
        if (DisrupterFlatUnit(direction, shotFlat) && DisrupterFlatUnit(d, enemyFlat) &&
            Dot(shotFlat, enemyFlat) > kAimAtEnemyCos && length > 0.0f)
            direction = d * (1.0f / length);
    }
    // Applied after the choice of direction, so aimed and unaimed bolts scatter alike.
    direction = DisperseDirection(direction, m_shotDispersion);
    bolt->SetOwner(this);
    bolt->SetRelationshipGroup(m_relationshipGroup);
    Matrix4 placement = Matrix4::FromDirection(direction);
    placement.SetTranslation(muzzle);
    bolt->SetTransform(placement);
}

// --- States ------------------------------------------------------------------------------

int32_t Disrupter::StateGuard(int32_t& stage) {
    // m_stateTimer holds an absolute game time and serves both waits. With the default timeouts,
    // an enemy entering the sights at 10 is fired on from 11; if it leaves at 15 the gun cools
    // until 16, but a return at 15.5 starts a new aim that ends at 16.5.
    const float now = DisrupterNow();
    switch (stage) {
    case 0:
        DisrupterKeep(*this, kDisrupterActIdle);
        return StateContinueAt(1);
    case 1: // waiting
        if (IsTargetInSights()) {
            m_stateTimer = now + m_timeoutFoundEnemy;
            return StateContinueAt(2);
        }
        DisrupterKeep(*this, kDisrupterActIdle);
        return kStateResultWait;
    case 2: // aiming
        // Losing the target while aiming discards the time already waited; the next sighting
        // starts the full timeout again.
        if (!IsTargetInSights()) return StateContinueAt(1);
        if (now >= m_stateTimer) {
            DisrupterKeep(*this, kDisrupterActFire);
            return StateContinueAt(3);
        }
        return kStateResultWait;
    case 3: // firing
        if (IsTargetInSights()) return kStateResultWait;
        m_stateTimer = now + m_timeoutLostEnemy;
        // The idle activity replaces the fire loop in the same update in which the target is lost,
        // so the timeout covers the cooling stage and not further shooting.
        DisrupterKeep(*this, kDisrupterActIdle);
        return StateContinueAt(4);
    case 4: // cooling
        if (IsTargetInSights()) {
            m_stateTimer = now + m_timeoutFoundEnemy;
            return StateContinueAt(2);
        }
        if (now >= m_stateTimer) return StateContinueAt(1);
        return kStateResultWait;
    default:
        return kStateResultFailed;
    }
}

// --- Installation ---------------------------------------------------------------------------

bool InstallDisrupterClass() {
    // The name has to match the one ClassRecord looks up, and the size and factory must belong to
    // the same class.
    return InstallGameClass("Disrupter", sizeof(Disrupter), &CreateDisrupter, nullptr, nullptr);
}

} // namespace kyv::game
