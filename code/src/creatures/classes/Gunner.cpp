// The Gunner: the class record, the data description, construction, spawn,
// the shields, the bolts on frame commands, the aiming, the attack
// readiness, hearing and gibbing.
#include "creatures/classes/Gunner.h"

#include <cmath>

#include "core/Log.h"
#include "core/Timer.h"
#include "creatures/player/PlayerCharacter.h"
#include "creatures/weapons/DisrupterProjectile.h"
#include "creatures/weapons/Shield.h"
#include "render/Sequence.h"
#include "script/ScriptDict.h"
#include "world/entity/DamageInfo.h"
#include "world/entity/DataDesc.h"
#include "world/entity/GameClasses.h"
#include "world/entity/StateNames.h"
#include "world/entity/StateThread.h"

// __LINE__ expands where the macro is used, so a message carries the line of the failing call.
#define GUNNER_LOG_ERROR(...) ::kyv::LogPrint("Pelnor/Gunner", __LINE__, ::kyv::LOG_ERROR, __VA_ARGS__)

namespace kyv::game {

using namespace ai;

namespace {

constexpr int32_t kGunnerFrameShot = 14; // ai_attack2

// asin and atan2 answer in radians, while the pose values and the yaw limits of this class are in
// degrees.
constexpr float kGunnerRadToDeg = 57.29578f;
// Added under the square root when a direction is made a unit one.
constexpr float kGunnerUnitEpsilon = 1.1920929e-7f;
// The stimulus kinds heard: sounds, and sounds with danger.
constexpr int32_t kGunnerHearSounds = 1;
constexpr int32_t kGunnerHearSoundsAndDanger = 5;

using GunnerDesc = DataDescFor<Gunner>;
// The table ties each state's saved name and number to its method. m_findCoverTimeout goes through
// the game time serializer because it holds a point in game time, while the other members are
// plain saved fields.
constexpr DataDescEntry kGunnerEntries[] = {
    GunnerDesc::State<&Gunner::StateApproaching>("StateApproaching", "STATE_APPROACHING", kStateApproaching),
    GunnerDesc::State<&Gunner::StateEstablishLOS>("StateEstablishLOS", "STATE_ESTABLISH_LINE_OF_FIRE",
                                                  kStateEstablishLineOfFire),
    GunnerDesc::State<&Gunner::StateFire>("StateFire", "STATE_RANGE_ATTACK", kStateRangeAttack),
    GunnerDesc::State<&Gunner::StateRetreat>("StateRetreat", "STATE_RETREAT", kStateRetreat),
    GunnerDesc::State<&Gunner::StateTakeCover>("StateTakeCover", "STATE_TAKE_COVER", kStateTakeCover),
    GunnerDesc::State<&Gunner::StateWaitInCover>("StateWaitInCover", "STATE_WAIT_IN_COVER",
                                                 kStateWaitInCover),
    GunnerDesc::State<&Gunner::StateEvade>("StateEvade", "STATE_EVADE", kStateEvade),
    GunnerDesc::State<&Gunner::StateChangeShootPos>("StateChangeShootPos", "STATE_CHANGE_SHOOT_POSITION",
                                                    kStateChangeShootPosition),
    GunnerDesc::State<&Gunner::StateTakeCoverFromBestSound>(
        "StateTakeCoverFromBestSound", "STATE_TAKE_COVER_FROM_BEST_SOUND", kStateTakeCoverFromBestSound),
    GunnerDesc::State<&Gunner::StatePain>("StatePain", "STATE_PAIN", kStatePain),

    GunnerDesc::Field(&Gunner::m_fireBone, "m_fireBone", kDescSaved),
    GunnerDesc::Field(&Gunner::m_leftShield, "m_leftShield", kDescSaved),
    GunnerDesc::Field(&Gunner::m_rightShield, "m_rightShield", kDescSaved),
    GunnerDesc::Field(&Gunner::m_curAimingDir, "m_curAimingDir", kDescSaved),
    GunnerDesc::Custom<&Gunner::m_findCoverTimeout>("m_findCoverTimeout", kDescSaved, &g_gameTimeSerializer),
};

kyvUnk* CreateGunner() {
    return new Gunner();
}

// Folds a failed lookup and an index past the pose array into -1, so callers need only test for >=
// 0 before they write a pose.
int32_t GunnerPoseIndex(const char* name) {
    const int32_t index = LookupPoseParameter(name);
    return index >= 0 && index < kPoseParameterCount ? index : -1;
}

// The text of a definition key, the fallback when it is absent or empty.
const char* GunnerDefText(const ScriptDict* def, const char* key, const char* fallback) {
    // GetStringDef's own fallback does not cover a key that is present but empty, hence the second
    // test: an ammo_def of "" still gives "DisrupterProjectile".
    const char* text = def != nullptr ? def->GetStringDef(key, fallback) : fallback;
    return text != nullptr && text[0] != '\0' ? text : fallback;
}

bool GunnerFinite(const Vec3& v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

} // namespace

const DataDescHeader g_gunnerDataDesc = MakeDataDesc(kGunnerEntries, "Gunner", &g_baseMonsterDataDesc);

// --- Class ---------------------------------------------------------------------------

ClassInfo& Gunner::ClassRecord() {
    // Looked up once, on the first call, and dereferenced untested: the class table must have a
    // "Gunner" row before the first Gunner is constructed or cast.
    static ClassInfo& record = *FindGameClass("Gunner");
    return record;
}

Gunner* Gunner::Cast(kyvUnk* object) {
    return IsKindOf(object, ClassRecord()) ? static_cast<Gunner*>(object) : nullptr;
}

Gunner::Gunner() {
    SetClass(&ClassRecord());
    m_hullType = kHullType;
    m_glowFadeoutOnDeath = true;
}

Gunner::~Gunner() = default;

const DataDescHeader* Gunner::GetDataDesc() const {
    return &g_gunnerDataDesc;
}

void Gunner::Spawn(const ScriptDict& def) {
    BaseMonster::Spawn(def);
    // Unlike ammo_def, an empty fire_bone does not fall back to "Fire_01": it gives -1, and
    // FireBolt then fires nothing.
    const char* name = def.GetStringDef("fire_bone", kDefaultFireBone);
    m_fireBone = name != nullptr && name[0] != '\0' && GetModel() != nullptr ? FindBone(name) : -1;
}

void Gunner::Precache() {
    BaseMonster::Precache();
    // Goes through the same GetAmmoDef as FireBolt, so the definition prepared here is the one
    // fired later.
    PrecacheDef(GetAmmoDef());
}

void Gunner::HandleFrameCommand(const SequenceFrameCommand& command, float seconds) {
    BaseMonster::HandleFrameCommand(command, seconds);
    // Shots are timed by the animation: each command 14 in a sequence gives one bolt, so the
    // sequence sets the number and rhythm of a volley.
    if (command.command == kGunnerFrameShot) FireBolt();
}

int32_t Gunner::GetCharacterKind() const {
    return kCharacterKind;
}

// --- Shields ---------------------------------------------------------------------------

void Gunner::OnSpawned() {
    const ScriptDict* def = GetDefTable();
    const char* left = def != nullptr ? def->GetStringDef("left_shield_bone", kDefaultLeftShieldBone)
                                      : kDefaultLeftShieldBone;
    m_leftShield = MakeShield(left);
    m_rightShield = MakeShield(kRightShieldBone);
}

EntityId Gunner::MakeShield(const char* boneName) {
    // An empty name names no bone.
    if (GetModel() == nullptr || boneName == nullptr || boneName[0] == '\0') return EntityId();
    // The bone is found before anything is spawned, so a model without it leaves no unattached
    // shield entity behind.
    const int32_t bone = FindBone(boneName);
    if (bone == -1) return EntityId();
    Shield* shield = SpawnShield(kShieldDef);
    if (shield == nullptr) {
        const char* defName = GetDefName();
        GUNNER_LOG_ERROR("'%s' Can't spawn shield 'GunnerShield'", defName != nullptr ? defName : "");
        return EntityId();
    }
    // The shield starts switched off; ActivateShields turns it on later through the id returned
    // here.
    BindChildToBone(bone, shield, this);
    shield->Deactivate();
    return shield->m_id;
}

Shield* Gunner::GetShield(EntityId id) {
    return Shield::Cast(EntityId::Get(id));
}

void Gunner::ActivateShields() {
    if (Shield* shield = GetShield(m_leftShield)) shield->Activate();
    if (Shield* shield = GetShield(m_rightShield)) shield->Activate();
}

void Gunner::DeactivateShields() {
    if (Shield* shield = GetShield(m_leftShield)) shield->Deactivate();
    if (Shield* shield = GetShield(m_rightShield)) shield->Deactivate();
}

void Gunner::OnActiveChanged(bool deactivated) {
    // Activation leaves the shields as they are, so this method never switches them back on; that
    // takes ActivateShields.
    if (!deactivated) return;
    if (Shield* shield = GetShield(m_leftShield)) shield->Disable();
    if (Shield* shield = GetShield(m_rightShield)) shield->Disable();
}

void Gunner::OnDeath(BaseEntity* attacker) {
    BaseMonster::OnDeath(attacker);
    if (Shield* shield = GetShield(m_leftShield)) shield->Remove();
    // The id is reset even when it resolved to no Shield, so later shield calls have nothing stale
    // to look up.
    m_leftShield = EntityId();
    if (Shield* shield = GetShield(m_rightShield)) shield->Remove();
    m_rightShield = EntityId();
}

// --- Bolts -----------------------------------------------------------------------------

const char* Gunner::GetAmmoDef() const {
    return GunnerDefText(GetDefTable(), "ammo_def", kDefaultAmmoDef);
}

int32_t Gunner::CheckedBone(int32_t bone) const {
    // With 40 bones, 0 to 39 pass and 40 gives -1.
    return bone >= 0 && bone < m_boneCount ? bone : -1;
}

Matrix4 Gunner::GetFireTransform() {
    const int32_t bone = CheckedBone(m_fireBone);
    // Without the bone the aim runs from the Gunner itself: the bone -1
    // transform is the identity, which would measure from the world origin.
    return bone != -1 ? GetBoneWorldTransform(bone) : GetWorldTransform();
}

void Gunner::FireBolt() {
    const int32_t bone = CheckedBone(m_fireBone);
    if (bone == -1) return;
    DisrupterProjectile* bolt = SpawnDisrupterProjectile(GetAmmoDef());
    if (bolt == nullptr) return;
    bolt->SetOwner(this);
    const Matrix4 transform = GetBoneWorldTransform(bone);
    // A restored direction that is no unit direction flies along the bone.
    const float length = m_curAimingDir.Length();
    // The length test prevents a division by zero, and finite components can still overflow to an
    // infinite length. A direction of (0, 0, -2) has length 2 and flies as (0, 0, -1); a zero one
    // takes the bone's forward, which is minus row 2.
    if (GunnerFinite(m_curAimingDir) && length > 0.0f && std::isfinite(length))
        bolt->SetPosDir(m_curAimingDir * (1.0f / length), transform.GetTranslation());
    else
        bolt->SetPosDir(-transform.GetRow(2), transform.GetTranslation());
}

// --- Aiming ----------------------------------------------------------------------------

void Gunner::ThinkExtras() {
    AlignToGround();

    if (BaseEntity* enemy = GetEnemy()) {
        // Aims at the body's centre, but where the enemy was last known to be. With the enemy at
        // (10, 0, 0), its centre at (10, 1, 0) and the last known position (4, 0, 0), the aim
        // point is (4, 1, 0).
        const Vec3 aimPoint = m_enemyLastKnownPos + (enemy->GetCenterPos() - enemy->GetWorldPosition());
        const Vec3 to = aimPoint - GetFireTransform().GetTranslation();
        // The epsilon keeps the root above zero: a target exactly at the fire bone gives a zero
        // direction instead of NaN. The pose step below then skips it, and FireBolt falls back to
        // the bone.
        const float length = std::sqrt(to.x * to.x + to.y * to.y + to.z * to.z + kGunnerUnitEpsilon);
        const Vec3 dir = to * (1.0f / length);
        if (GunnerFinite(dir)) m_curAimingDir = dir;
    }

    // Into the Gunner's own axes: the transposed rotation.
    const Matrix4& world = GetWorldTransform();
    const Vec3 local{Dot(m_curAimingDir, world.GetRow(0)), Dot(m_curAimingDir, world.GetRow(1)),
                     Dot(m_curAimingDir, world.GetRow(2))};
    const float length = local.Length();
    if (length > 0.0f && std::isfinite(length)) {
        const Vec3 unit = local * (1.0f / length);
        // The index is looked up once and shared by all Gunners, as the lookup depends on the name
        // alone.
        static const int32_t aimPitch = GunnerPoseIndex("AimPitch");
        static const int32_t aimYaw = GunnerPoseIndex("AimYaw");
        // The clamp matters because rounding can push unit.y just past 1, where asin gives NaN.
        // The pitch is set at once, without the yaw's speed limit: a unit.y of 0.5 gives 30
        // degrees.
        if (aimPitch >= 0)
            SetPoseParameter(aimPitch,
                             std::asin(std::fmin(std::fmax(unit.y, -1.0f), 1.0f)) * kGunnerRadToDeg);
        if (aimYaw >= 0) {
            // Forward is -z, so (0, 0, -1) gives 0 degrees and (1, 0, 0) gives 90.
            const float wanted = std::atan2(unit.x, -unit.z) * kGunnerRadToDeg;
            const float dt = GetGameTimer().GetDelta();
            // A frame of 0.02 seconds allows 5.4 degrees of turn; a negative or non-finite delta
            // allows none, which holds the pose.
            const float step = kAimYawSpeed * (std::isfinite(dt) && dt > 0.0f ? dt : 0.0f);
            float current = GetPoseParameter(aimYaw);
            if (!std::isfinite(current)) current = 0.0f;
            // From 10 degrees towards a wanted 90 with a step of 5.4, the yaw moves to 15.4. Later
            // frames go on until the limit stops it at 45, even though the wanted angle lies
            // beyond.
            const float moved = current + std::fmin(std::fmax(wanted - current, -step), step);
            SetPoseParameter(aimYaw, std::fmin(std::fmax(moved, -kAimYawLimit), kAimYawLimit));
        }
    }

    // The direction to the enemy is kept for FireBolt only while UpdateAttackReady's flag says the
    // enemy is ahead. Otherwise the bone's forward replaces it, after the poses were set from the
    // old value, so the body still turns towards a known enemy while bolts follow the barrel.
    if (GetEnemy() != nullptr && (m_perceptionFlags & kPerceptFree) != 0) return;
    const Vec3 forward = -GetFireTransform().GetRow(2);
    if (GunnerFinite(forward)) m_curAimingDir = forward;
}

// --- Readiness, hearing, gibs ------------------------------------------------------------

void Gunner::UpdateAttackReady() {
    // The comparison is strict: 44.9 degrees to either side counts as ahead, 45 does not.
    const bool ahead = (m_perceptionFlags & kPerceptEnemySeen) != 0 && std::fabs(m_yawToEnemy) < kAheadYaw;
    // Both bits are cleared first, so a flag from an earlier update cannot outlive the condition
    // that set it. The other perception bits pass through unchanged.
    uint8_t flags = uint8_t(m_perceptionFlags & ~(kPerceptFree | kPerceptCanAttack));
    if (ahead) flags = uint8_t(flags | kPerceptFree);
    m_perceptionFlags = flags;
}

int32_t Gunner::GetHeardStimulusMask() const {
    // 5 contains the bit of 1, so sounds are heard either way; isolation from the swarm only drops
    // the danger bit.
    return (m_perceptionFlags & kPerceptSwarmIsolated) != 0 ? kGunnerHearSounds : kGunnerHearSoundsAndDanger;
}

bool Gunner::CanGib(const DamageInfo& damage, int32_t flag) const {
    return RollGibOdds(damage, flag);
}

// --- Installation ---------------------------------------------------------------------------

bool InstallGunnerClass() {
    // The name must match the one ClassRecord looks up, and the size must be that of the type
    // CreateGunner makes.
    return InstallGameClass("Gunner", sizeof(Gunner), &CreateGunner, nullptr, nullptr);
}

} // namespace kyv::game
