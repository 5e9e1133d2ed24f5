// WeaponBase: the def keys, the fire cycle, the clip, holding and dropping,
// the aiming helpers, the view shake and the save-image checks.
#include "creatures/weapons/WeaponBase.h"

#include <algorithm>
#include <cmath>

#include "core/Log.h"
#include "core/Rand.h"
#include "core/Timer.h"
#include "creatures/creatures/BaseCharacter.h"
#include "creatures/monsters/BaseMonster.h"
#include "physics/PhysicsGroups.h"
#include "physics/PhysicsObject.h"
#include "render/ModelInstance.h"
#include "script/ScriptCall.h"
#include "script/ScriptDict.h"
#include "world/ai/AiStimulus.h"
#include "world/entity/AutoFadeRemoveList.h"
#include "world/entity/DataDesc.h"
#include "world/entity/EffectEntity.h"
#include "world/entity/EntityDefs.h"
#include "world/entity/GameClasses.h"
#include "world/game/GameViews.h"
#include "world/game/OnFootPlayer.h"

// Takes a weapon from its def table through firing, holding and dropping. Spawn fills the numbers,
// finds the bones and makes the shot effect. SetFire either fires at once in single mode or sets
// the trigger flag that UpdateFiring paces in automatic mode; both ways spend a round, call
// FireShot and then AnnounceShot. m_owner decides the physics: a held weapon has no body of its
// own, and Drop clears the owner before making one. Restored state passes through range checks
// before it is used.
#define WEAPON_BASE_LOG_ERROR(...)                                                                           \
    ::kyv::LogPrint("Pelnor/Weapons/WeaponBase", __LINE__, ::kyv::LOG_ERROR, __VA_ARGS__)

namespace kyv::game {

using namespace ai;

namespace {

constexpr float kWeaponDegreesToRadians = 0.017453292f;
constexpr float kWeaponMinAccuracy = 0.1f;
constexpr float kWeaponFreeSpreadScale = 2.0f;
constexpr const char* kWeaponDefaultBarrelJoint = "Fire_01";
constexpr const char* kWeaponSightJoint = "Sight";
constexpr const char* kWeaponDefaultBindBone = "LP_left";

// The shake table's values when the def leaves them out.
constexpr float kWeaponShakeRadius = 2.0f;
constexpr float kWeaponShakeAmplitude = 0.05f;
constexpr float kWeaponShakeFrequency = 0.05f;
constexpr float kWeaponShakeDuration = 0.2f;
constexpr float kWeaponShakeRate = 0.3f;

// The fire rates a def can give, as intervals (seconds between shots).
constexpr float kWeaponMinInterval = 60.0f / WeaponBase::kMaxFireRate;
// The slowest rate gives the longest interval, so minimum and maximum change places: 600 shots a
// minute would be 0.1 s, 60 would be 1 s.
constexpr float kWeaponMaxInterval = 60.0f / WeaponBase::kMinFireRate;

using WeaponDesc = DataDescFor<WeaponBase>;
// GetDataDesc chains these entries to AnimatedEntity's. m_nextShakeTime is a moment on the game
// clock rather than a plain quantity, so it goes through the game-time serializer.
constexpr DataDescEntry kWeaponBaseEntries[] = {
    WeaponDesc::Field(&WeaponBase::m_owner, "m_owner", kDescSaved),
    WeaponDesc::Field(&WeaponBase::m_timeBetweenShots, "m_timeBetweenShots", kDescSaved),
    WeaponDesc::Field(&WeaponBase::m_shotDispersion, "m_shotDispersion", kDescSaved),
    WeaponDesc::Field(&WeaponBase::m_fireRange, "m_fireRange", kDescSaved),
    WeaponDesc::Field(&WeaponBase::m_shotsFired, "m_shotsFired", kDescSaved),
    WeaponDesc::Field(&WeaponBase::m_timeFromLastShot, "m_timeFromLastShot", kDescSaved),
    WeaponDesc::Field(&WeaponBase::m_clipSize, "m_clipSize", kDescSaved),
    WeaponDesc::Field(&WeaponBase::m_ammoLeft, "m_ammoLeft", kDescSaved),
    WeaponDesc::Field(&WeaponBase::m_barrelJointIdx, "m_barrelJointIdx", kDescSaved),
    WeaponDesc::Field(&WeaponBase::m_sightJoint, "m_sightJoint", kDescSaved),
    WeaponDesc::Field(&WeaponBase::m_bulletSpeed, "m_bulletSpeed", kDescSaved),
    WeaponDesc::Field(&WeaponBase::m_bulletMass, "m_bulletMass", kDescSaved),
    WeaponDesc::Field(&WeaponBase::m_bulletDamage, "m_bulletDamage", kDescSaved),
    WeaponDesc::Field(&WeaponBase::m_fire, "m_fire", kDescSaved),
    WeaponDesc::Field(&WeaponBase::m_fireMode, "m_fireMode", kDescSaved),
    WeaponDesc::Field(&WeaponBase::m_shotEffect, "m_shotEffect", kDescSaved),
    WeaponDesc::Field(&WeaponBase::m_playEndSound, "m_playEndSound", kDescSaved),
    WeaponDesc::Field(&WeaponBase::m_applyShake, "m_applyShake", kDescSaved),
    WeaponDesc::Field(&WeaponBase::m_shakeRadius, "m_shakeRadius", kDescSaved),
    WeaponDesc::Field(&WeaponBase::m_shakeAmplitude, "m_shakeAmplitude", kDescSaved),
    WeaponDesc::Field(&WeaponBase::m_shakeFrequency, "m_shakeFrequency", kDescSaved),
    WeaponDesc::Field(&WeaponBase::m_shakeDuration, "m_shakeDuration", kDescSaved),
    WeaponDesc::Field(&WeaponBase::m_shakeRate, "m_shakeRate", kDescSaved),
    WeaponDesc::Custom<&WeaponBase::m_nextShakeTime>("m_nextShakeTime", kDescSaved, &g_gameTimeSerializer),
    WeaponDesc::Field(&WeaponBase::m_npcAimingPoint, "m_npcAimingPoint", kDescSaved),
};

WeaponBase* WeaponOf(IScriptMethodCall& call) {
    return WeaponBase::Cast(call.GetObject(0, WeaponBase::ClassRecord()));
}

int WeaponMethodGetAmmo(IScriptMethodCall& call) {
    const WeaponBase* self = WeaponOf(call);
    // An object that is not a weapon reads as 0 rounds, the same as an empty clip.
    call.PushInt(self != nullptr ? self->m_ammoLeft : 0);
    return 1;
}

// Both script names reach the same function and give the rounds in the clip; the null pair ends
// the table.
const ScriptExportEntry kWeaponBaseExports[] = {
    {"GetAmmoInClip", &WeaponMethodGetAmmo},
    {"GetAmmo", &WeaponMethodGetAmmo},
    {nullptr, nullptr},
};

kyvUnk* CreateWeaponBase() {
    return new WeaponBase();
}

float WeaponNow() {
    return GetGameTimer().GetGameTime();
}

// A finite value, else the fallback.
float WeaponFiniteOr(float value, float fallback) {
    return IsFiniteFloat(value) ? value : fallback;
}

} // namespace

ClassInfo& WeaponBase::ClassRecord() {
    // Looked up once, on the first call, and dereferenced straight away, so InstallWeaponBaseClass
    // must have run before a weapon is constructed or cast.
    static ClassInfo& record = *FindGameClass("WeaponBase");
    return record;
}

WeaponBase* WeaponBase::Cast(kyvUnk* object) {
    return IsKindOf(object, ClassRecord()) ? static_cast<WeaponBase*>(object) : nullptr;
}

WeaponBase::WeaponBase() {
    SetClass(&ClassRecord());
    // A held weapon is updated by its holder, a free one needs no update.
    SetUpdating(false);
    // Weapons do not stop lines of sight.
    m_flags2 = uint8_t(m_flags2 & ~kEntityBlocksSight);
}

WeaponBase::~WeaponBase() = default;

const DataDescHeader* WeaponBase::GetDataDesc() const {
    static const DataDescHeader desc =
        MakeDataDesc(kWeaponBaseEntries, "WeaponBase", AnimatedEntity::GetDataDesc());
    return &desc;
}

// --- Spawning ---------------------------------------------------------------------------

void WeaponBase::Spawn(const ScriptDict& defTable) {
    // wrap_world_transform is read by AnimatedEntity's spawn.
    AnimatedEntity::Spawn(defTable);
    m_flags = uint8_t(m_flags | kUsableFlag);
    // Without a table the weapon stays usable and keeps the numbers it was constructed with.
    if (!defTable.IsValid()) return;

    float rate = 0.0f;
    if (defTable.GetFloat("fire_rate", rate)) m_timeBetweenShots = ShotIntervalOfRate(rate, m_timeBetweenShots);
    // Starting with a full interval lets the first automatic shot go without a wait.
    m_timeFromLastShot = m_timeBetweenShots;

    // The def gives degrees and the field holds radians: 2 becomes about 0.0349. A value that is
    // not finite becomes 0.
    m_shotDispersion =
        WeaponFiniteOr(defTable.GetFloatDef("shot_dispersion", 0.0f), 0.0f) * kWeaponDegreesToRadians;

    float range = 0.0f;
    // Only NaN needs its own test, since the clamp would let it through; an infinite range is cut
    // to kMaxFireRange.
    if (defTable.GetFloat("fire_range", range) && !std::isnan(range))
        m_fireRange = std::clamp(range, 0.0f, kMaxFireRange);

    // A negative clip would make AddAmmo hand back more rounds than it got.
    int32_t clip = kDefaultClipSize;
    defTable.GetInt("clip_size", clip);
    m_clipSize = std::max(clip, 0);
    // Without default_ammo the weapon starts full. A clip of 30 with default_ammo 50 starts at 30,
    // and a clip of -5 becomes 0 with no rounds.
    int32_t ammo = m_clipSize;
    defTable.GetInt("default_ammo", ammo);
    m_ammoLeft = std::clamp(ammo, 0, m_clipSize);

    const char* barrel = defTable.GetStringDef("barrel_joint", kWeaponDefaultBarrelJoint);
    m_barrelJointIdx = -1;
    if (barrel == nullptr || barrel[0] == '\0') {
        WEAPON_BASE_LOG_ERROR("'%s': 'barrel_joint' not found", GetName());
    } else {
        m_barrelJointIdx = FindBone(barrel);
        if (m_barrelJointIdx < 0)
            WEAPON_BASE_LOG_ERROR("'%s': joint '%s' not found! weapon won't be able to fire!", GetName(),
                                  barrel);
    }
    m_sightJoint = FindBone(kWeaponSightJoint);

    const char* effectName = defTable.GetStringDef("shot_effect", nullptr);
    if (effectName != nullptr && effectName[0] != '\0') {
        if (EffectEntity* effect = EffectEntity::Create()) {
            effect->SetEffect(effectName);
            // Made again with the weapon: the level file does not keep it.
            effect->m_flags = uint8_t(effect->m_flags | kEntityRuntime);
            // Kept stopped until AnnounceShot restarts it for a shot.
            effect->Stop();
            // Without a barrel bone (already reported) the flash sits on the
            // weapon's root.
            BindChildToBone(m_barrelJointIdx >= 0 ? m_barrelJointIdx : 0, effect, this);
            // Held by id, not by pointer, so AnnounceShot looks the effect up for each shot and
            // skips it when the lookup finds none.
            m_shotEffect = effect->m_id;
        }
    }

    m_bulletSpeed = defTable.GetFloatDef("bullet_speed", m_bulletSpeed);
    m_bulletMass = defTable.GetFloatDef("bullet_mass", m_bulletMass);
    m_bulletDamage = defTable.GetFloatDef("bullet_damage", m_bulletDamage);

    m_applyShake = defTable.GetBoolDef("apply_shake", false);
    if (m_applyShake) {
        // The defaults go in first, so a shake table may give just some of the keys, or be absent
        // altogether.
        m_shakeRadius = kWeaponShakeRadius;
        m_shakeAmplitude = kWeaponShakeAmplitude;
        m_shakeFrequency = kWeaponShakeFrequency;
        m_shakeDuration = kWeaponShakeDuration;
        m_shakeRate = kWeaponShakeRate;
        ScriptDict shake;
        if (defTable.GetTable("shake", shake)) {
            shake.GetFloat("radius", m_shakeRadius);
            shake.GetFloat("amplitude", m_shakeAmplitude);
            shake.GetFloat("frequency", m_shakeFrequency);
            shake.GetFloat("duration", m_shakeDuration);
            shake.GetFloat("rate", m_shakeRate);
        }
    }
}

bool WeaponBase::InitPhysics() {
    // A held weapon reports success without making a body, so a caller that wants one must clear
    // m_owner first, as Drop does.
    if (EntityId::Get(m_owner) != nullptr) return true;
    // A free weapon always falls and can be knocked about.
    m_physicsFlags &= ~(kDefPhysicsStatic | kDefPhysicsKinematic);
    if (!BaseEntity::InitPhysics()) return false;
    if (m_physicsObject != nullptr) m_physicsObject->SetCollisionGroup(kPhysicsGroupDebris);
    return true;
}

// --- The save image ---------------------------------------------------------------------

bool WeaponBase::RestoreState(BinaryBuffer& image) {
    const bool whole = AnimatedEntity::RestoreState(image);
    // Runs even when the base restore reports failure, because fields may already have been
    // overwritten by then. The result still tells the caller whether the base restore succeeded.
    SanitizeRestoredWeapon();
    return whole;
}

void WeaponBase::SanitizeRestoredWeapon() {
    // The interval is one a def can give (or the default); the time since
    // the last shot lies within it.
    if (!IsFiniteFloat(m_timeBetweenShots) || m_timeBetweenShots < kWeaponMinInterval ||
        m_timeBetweenShots > kWeaponMaxInterval)
        m_timeBetweenShots = kDefaultTimeBetweenShots;
    // The interval is repaired first because it is the upper bound here. A saved interval of 0 is
    // replaced by the default, and the elapsed time is then clamped to that.
    m_timeFromLastShot = IsFiniteFloat(m_timeFromLastShot)
                             ? std::clamp(m_timeFromLastShot, 0.0f, m_timeBetweenShots)
                             : m_timeBetweenShots;
    m_fireRange = IsFiniteFloat(m_fireRange) ? std::clamp(m_fireRange, 0.0f, kMaxFireRange) : kMaxFireRange;
    m_clipSize = std::max(m_clipSize, 0);
    // Needs the clip size already raised to at least 0; std::clamp is undefined when its low bound
    // exceeds its high one.
    m_ammoLeft = std::clamp(m_ammoLeft, 0, m_clipSize);
    m_shotsFired = std::max(m_shotsFired, 0);
    // Bone indices within the model's skeleton.
    if (m_barrelJointIdx < -1 || m_barrelJointIdx >= m_boneCount) m_barrelJointIdx = -1;
    // -1 stands for no such bone and is allowed. The upper limit is the bone count of the model
    // now loaded, which need not match the saved index.
    if (m_sightJoint < -1 || m_sightJoint >= m_boneCount) m_sightJoint = -1;
    // Numbers that reach the bullets, the shake and the aim.
    m_shotDispersion = WeaponFiniteOr(m_shotDispersion, 0.0f);
    // Only values that are not finite are replaced, here and in the lines below; finite ones pass
    // unchanged.
    m_bulletSpeed = WeaponFiniteOr(m_bulletSpeed, 200.0f);
    m_bulletMass = WeaponFiniteOr(m_bulletMass, 0.03f);
    m_bulletDamage = WeaponFiniteOr(m_bulletDamage, 1.0f);
    m_shakeRadius = WeaponFiniteOr(m_shakeRadius, 0.0f);
    m_shakeAmplitude = WeaponFiniteOr(m_shakeAmplitude, 0.0f);
    m_shakeFrequency = WeaponFiniteOr(m_shakeFrequency, 0.0f);
    m_shakeDuration = WeaponFiniteOr(m_shakeDuration, 0.0f);
    m_shakeRate = WeaponFiniteOr(m_shakeRate, 0.0f);
    // With NaN or positive infinity left in, the test in ApplyShake would fail every time and the
    // view would never shake again.
    m_nextShakeTime = WeaponFiniteOr(m_nextShakeTime, 0.0f);
    if (!IsFinite(m_npcAimingPoint)) m_npcAimingPoint = Vec3{};
}

// --- Firing -----------------------------------------------------------------------------

void WeaponBase::UpdateFiring() {
    UpdateAnimation();
    // The time since the last shot stops growing at the interval: at most
    // one shot a frame.
    if (m_timeFromLastShot < m_timeBetweenShots)
        m_timeFromLastShot = std::min(m_timeFromLastShot + GetGameTimer().GetDelta(), m_timeBetweenShots);
    if (m_fireMode == kFireModeAutomatic) {
        // Running dry ends the burst but leaves m_fire set, so rounds added while the trigger is
        // still held start a new burst on the next update.
        if (m_fire && m_ammoLeft > 0) {
            if (m_timeFromLastShot >= m_timeBetweenShots) {
                --m_ammoLeft;
                // The timer is capped at the interval, so this brings it to 0 and a long frame
                // earns no extra shots: with an interval of 0.1 s, a frame of 0.25 s still fires
                // once.
                m_timeFromLastShot -= m_timeBetweenShots;
                FireShot();
                // Raised after FireShot, so a GetDispersion call made during the shot sees the
                // number of earlier shots in the burst, 0 for the first.
                ++m_shotsFired;
                AnnounceShot();
            }
        } else {
            // A new burst starts at the first shot's accuracy and at once.
            m_shotsFired = 0;
            m_timeFromLastShot = m_timeBetweenShots;
        }
    }
    UpdateSoundPosition();
}

bool WeaponBase::SetFire(bool on) {
    // An empty clip turns a pull into a release, and the result tells the caller so. Releasing
    // returns false as well.
    const bool pulled = on && m_ammoLeft > 0;
    if (m_fireMode == kFireModeSingle) {
        // The caller paces single shots.
        if (pulled) FireSingleShot();
    } else {
        m_fire = pulled;
    }
    return pulled;
}

void WeaponBase::FireSingleShot() {
    if (m_ammoLeft <= 0) return;
    // Neither the shot timer nor m_shotsFired is touched here, so single shots do not build up a
    // burst count.
    --m_ammoLeft;
    FireShot();
    AnnounceShot();
}

void WeaponBase::AnnounceShot() {
    // The stimulus is placed at the weapon's own position, not the muzzle's, and stamped with the
    // current game time.
    AiStimuli::Add(GetOwner(), GetWorldPosition(), kFireStimulusRadius, kFireStimulusCategory,
                   kFireStimulusSeconds, kFireStimulusKey, WeaponNow());
    if (auto* effect = KyvCast<EffectEntity>(EntityId::Get(m_shotEffect))) effect->Restart(false);
}

void WeaponBase::SetUseHighlight(int32_t level) {
    // The changed mark makes the renderer read the bit again.
    if (m_modelInstance != nullptr) m_modelInstance->SetHighlighted(level >= 1);
}

int32_t WeaponBase::AddAmmo(int32_t rounds) {
    // The return value is what did not fit. With a clip of 30 holding 25, adding 10 takes 5 and
    // returns 5. A full clip or a request of zero or less comes back unchanged.
    if (rounds <= 0 || m_ammoLeft >= m_clipSize) return rounds;
    const int32_t taken = std::min(rounds, m_clipSize - m_ammoLeft);
    m_ammoLeft += taken;
    return rounds - taken;
}

void WeaponBase::SetAmmo(int32_t rounds) {
    // The inner max keeps the clamp's bounds in order even if m_clipSize is negative.
    m_ammoLeft = std::clamp(rounds, 0, std::max(m_clipSize, 0));
}

// --- Holding and dropping ---------------------------------------------------------------

void WeaponBase::SetOwner(BaseEntity* owner) {
    m_owner = owner != nullptr ? owner->m_id : EntityId{-1};
    // Damage depends on who holds the weapon, so it is read again at each change of owner. This
    // replaces the value from Spawn or a restored image.
    if (m_def != nullptr && m_def->m_table.IsValid())
        m_def->m_table.GetFloat(ai::IsOnFootPlayer(owner) ? "bullet_damage" : "bullet_damage_npc",
                                m_bulletDamage);
    EndAllTouches();
    AutoFadeRemoveList::RemoveEntity(this);
    // The body is released for a null owner too; Drop is the path that makes a new one.
    ReleasePhysics();
}

BaseEntity* WeaponBase::GetOwner() {
    return EntityId::Get(m_owner);
}

const char* WeaponBase::GetBindBone() const {
    if (m_def == nullptr || !m_def->m_table.IsValid()) return kWeaponDefaultBindBone;
    const char* bone = m_def->m_table.GetStringDef("bind_bone", kWeaponDefaultBindBone);
    // The default bone also covers a null string from the table; an empty one is returned as it
    // is.
    return bone != nullptr ? bone : kWeaponDefaultBindBone;
}

void WeaponBase::Drop(const Vec3& velocity) {
    // Must come before InitPhysics, which makes no body while the owner id still resolves.
    m_owner = EntityId{-1};
    SetHidden(false);
    SetAlpha(1.0f);
    SetRelationshipGroup(0);
    // Clears the trigger in automatic mode and fires nothing in single mode, as a release never
    // counts as a pull.
    SetFire(false);
    InitPhysics();
    if (m_physicsObject == nullptr || !IsFinite(velocity)) return;
    // A zero velocity means a plain drop: the body is left as InitPhysics made it, with no spin
    // added and no Activate call.
    if (velocity.x == 0.0f && velocity.y == 0.0f && velocity.z == 0.0f) return;
    m_physicsObject->SetLinearVelocity(velocity);
    const float spinX = RandUnit();
    const float spinY = RandUnit();
    const float spinZ = RandUnit();
    m_physicsObject->SetAngularVelocity(Vec3{spinX, spinY, spinZ});
    m_physicsObject->Activate();
}

// --- Aiming -----------------------------------------------------------------------------

Matrix4 WeaponBase::GetBarrelMatrix() {
    // Besides the missing barrel, this covers an index beyond the current skeleton; the weapon's
    // own transform then stands in.
    if (m_barrelJointIdx < 0 || m_barrelJointIdx >= m_boneCount) return GetWorldTransform();
    return GetBoneWorldTransform(m_barrelJointIdx);
}

Vec3 WeaponBase::GetAimPoint() {
    const Matrix4 barrel = GetBarrelMatrix();
    const Vec3 muzzle = barrel.GetTranslation();
    // Forward is the negative third row, so an unrotated barrel points along (0, 0, -1). The
    // length test below avoids dividing by zero for a degenerate matrix.
    Vec3 forward = -barrel.GetRow(2);
    const float length = forward.Length();
    if (length > 0.0f) forward = forward * (1.0f / length);
    // A negative dot product means the aim point lies behind the muzzle. With the muzzle at the
    // origin facing (0, 0, -1), a target at (0, 0, 5) gives -5 and is replaced by the point
    // m_fireRange straight ahead. A target exactly to the side gives 0 and is kept.
    if (Dot(m_npcAimingPoint - muzzle, forward) < 0.0f) return muzzle + forward * m_fireRange;
    return m_npcAimingPoint;
}

Vec3 WeaponBase::GetShotOrigin() {
    BaseEntity* holder = GetOwner();
    const bool hasBarrel = m_barrelJointIdx >= 0 && m_barrelJointIdx < m_boneCount;
    // Without a barrel bone a character's shot starts at its eyes. For any other holder, or none,
    // the call below falls back to the weapon's own position.
    if (!hasBarrel) {
        if (const BaseCharacter* character = BaseCharacter::Cast(holder))
            return character->GetEyePosition(holder->GetWorldPosition());
    }
    return GetBarrelMatrix().GetTranslation();
}

float WeaponBase::GetDispersion() {
    BaseEntity* holder = GetOwner();
    if (holder == nullptr) return m_shotDispersion * kWeaponFreeSpreadScale;
    // Accuracy divides the spread: 0.02 at accuracy 0.5 gives 0.04. The floor of 0.1 prevents
    // division by zero and limits the widening to ten times, here 0.2.
    if (ai::IsOnFootPlayer(holder))
        return m_shotDispersion / std::max(ai::GetOnFootPlayerAccuracy(), kWeaponMinAccuracy);
    // A monster's accuracy takes the burst count, so its spread can change from shot to shot.
    if (const BaseMonster* monster = BaseMonster::Cast(holder))
        return m_shotDispersion / std::max(monster->GetAccuracy(m_shotsFired), kWeaponMinAccuracy);
    // A holder that is neither the on-foot player nor a monster gets the same doubled spread as a
    // weapon nobody holds.
    return m_shotDispersion * kWeaponFreeSpreadScale;
}

void WeaponBase::ApplyShake() {
    if (!m_applyShake) return;
    const float now = WeaponNow();
    if (!(now > m_nextShakeTime)) return;
    // m_shakeRate is a pause in seconds, not a frequency: with 0.3, a shake at 10.0 blocks others
    // until the clock is past 10.3. The pause starts even when there is no view to shake.
    m_nextShakeTime = now + m_shakeRate;
    if (IPlayerView* view = GetPlayerView(0))
        view->AddShake(GetWorldPosition(), m_shakeRadius, m_shakeAmplitude, m_shakeFrequency, m_shakeDuration,
                       -1);
}

bool InstallWeaponBaseClass() {
    // Registers the size, factory and script methods under the name that ClassRecord later looks
    // up, so the two strings must stay equal.
    return InstallGameClass("WeaponBase", sizeof(WeaponBase), &CreateWeaponBase, nullptr, kWeaponBaseExports);
}

} // namespace kyv::game
