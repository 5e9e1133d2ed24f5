// The SentryGun: the class record, the data description (its inputs and
// four states), construction, spawn, load, use, the body, death, aim, turret
// turning, fire, the shooting effects, the mood light and the ping.
#include "creatures/classes/SentryGun.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/BinaryBuffer.h"
#include "core/Rand.h"
#include "core/Timer.h"
#include "creatures/classes/FixedGunPhysics.h"
#include "render/Sequence.h"
#include "script/ScriptDict.h"
#include "sound/SoundSystem.h"
#include "world/entity/DataDesc.h"
#include "world/entity/EffectEntity.h"
#include "world/entity/GameClasses.h"
#include "world/entity/StateNames.h"
#include "world/entity/StateThread.h"

namespace kyv::game {

using namespace ai;

namespace {

// Activities the gun plays.
constexpr int32_t kSentryActIdle = 1;
constexpr int32_t kSentryActOpen = 7;
// Played by StateDeactivate; Load also uses its last frame as the resting pose of a gun that
// starts switched off.
constexpr int32_t kSentryActClose = 8;
constexpr int32_t kSentryActFire = 15;

// Turns the definition's shot_dispersion from degrees into the radians kept in m_shotDispersion: 2
// degrees become about 0.035.
constexpr float kSentryDegToRad = 0.017453292f;
// The aim angles, their limits and the turning speed are all in degrees, while atan2 and asin
// answer in radians.
constexpr float kSentryRadToDeg = 57.29578f;
// rand() x this is 0..0.2 s, added to the ping period.
constexpr float kSentryPingJitter = 6.1037035e-6f;
constexpr uint32_t kSentryPellets = 1;
constexpr const char* kSentryImpactEffect = "common_bullet";

// A sighting this long before now counts as none (a saved value that is no
// number).
constexpr float kSentryLongAgo = -std::numeric_limits<float>::max();

float SentryNow() {
    return GetGameTimer().GetGameTime();
}

// Any index outside the pose parameter range becomes -1, which SentryTurnAxis takes as "no pose to
// set": the angle still advances, only the model is not posed.
int32_t SentryPoseIndex(const char* name) {
    const int32_t index = LookupPoseParameter(name);
    return index >= 0 && index < kPoseParameterCount ? index : -1;
}

// A missing table, a missing key and an empty text all come back as null, so callers need a single
// test.
const char* SentryDefText(const BaseMonster& gun, const char* key) {
    const ScriptDict* table = gun.GetDefTable();
    if (table == nullptr) return nullptr;
    const char* text = table->GetStringDef(key, nullptr);
    return text != nullptr && text[0] != '\0' ? text : nullptr;
}

// An effect entity bound to the gun's bone, made again with every spawn
// (not written to the level's scene file); null when none could be made.
EffectEntity* SentryMakeEffect(SentryGun& gun, const char* bone) {
    EffectEntity* effect = EffectEntity::Create();
    if (effect == nullptr) return nullptr;
    effect->m_flags = uint8_t(effect->m_flags | kEntityRuntime);
    BaseEntity::BindChildToBoneName(bone, effect, &gun);
    return effect;
}

// Plays the activity once from its start, or, when it is the current one,
// only stops it looping.
void SentryPlayOnce(SentryGun& gun, int32_t activity) {
    // StateGuard gets here on every update. Calling SetActivity each time would put the animation
    // back to its start and it would never get past its first moments.
    if (gun.m_currentActivity != activity)
        gun.SetActivity(activity, false, true, false);
    else
        gun.EnsureActivity(activity, false, true);
}

// Moves current toward ideal by at most step; false when it had to move
// (then the pose parameter takes the new value).
bool SentryTurnAxis(SentryGun& gun, float ideal, float& current, float step, int32_t pose) {
    // Within one step the axis counts as on target and is not moved the rest of the way. With step
    // 2 and ideal 5, current goes 0, 2, 4 and stays at 4, since the 1 left is not more than 2. The
    // negated test also makes a NaN difference count as on target, so StateDeactivate cannot wait
    // on it forever.
    if (!(std::fabs(ideal - current) > step)) return true;
    current += ideal > current ? step : -step;
    if (pose >= 0) gun.SetPoseParameter(pose, current);
    return false;
}

// The last sighting, saved as its signed time from now (negative: in the
// past) and read back as now plus that. The game-time kind keeps only time
// still ahead (a past time reads back as now), which would put every loaded
// gun into its alarm and fire for lost_enemy_timeout. A value that is no
// number reads back as long ago.
class SentrySightingSerializer final : public DataDescSerializerT<BaseEntity> {
public:
    // A constexpr constructor lets the serializer be a compile-time constant whose address can
    // stand in the constexpr table below.
    constexpr SentrySightingSerializer() = default;
    bool Save(const DataDescContext<BaseEntity>& context, BinaryBuffer& image) const override {
        // Example: last seen at 97 with the clock at 100 is written as -3; read back when the
        // clock shows 10, it becomes 7, again 3 seconds ago.
        float fromNow = *static_cast<const float*>(context.member) - SentryNow();
        if (!std::isfinite(fromNow)) fromNow = kSentryLongAgo;
        return image.WriteValue(fromNow);
    }
    bool Restore(const DataDescContext<BaseEntity>& context, BinaryBuffer& image) const override {
        float& stored = *static_cast<float*>(context.member);
        float fromNow = 0.0f;
        // An image cut short fails the restore before the member is touched.
        if (!image.ReadValue(fromNow)) return false;
        if (!std::isfinite(fromNow)) fromNow = kSentryLongAgo;
        stored = SentryNow() + fromNow;
        return true;
    }
};
constexpr SentrySightingSerializer kSentrySightingSerializer;

using SentryDesc = DataDescFor<SentryGun>;
// Only m_startTurnedOff has a key here; Spawn reads the other settings itself, which lets it apply
// defaults, limits and unit changes. The shot and ping times use the game-time serializer because
// they lie ahead, the last sighting uses the one above because it lies behind.
constexpr DataDescEntry kSentryEntries[] = {
    SentryDesc::Input<&SentryGun::ActionActivateGun>("ActionActivateGun", "ActivateGun"),
    SentryDesc::Input<&SentryGun::ActionDeactivateGun>("ActionDeactivateGun", "DeactivateGun"),
    SentryDesc::Input<&SentryGun::ActionToggleGun>("ActionToggleGun", "ToggleGun"),

    SentryDesc::State<&SentryGun::StateInactive>("StateInactive", "STATE_INACTIVE", kStateInactive),
    SentryDesc::State<&SentryGun::StateGuard>("StateGuard", "STATE_ACTIVE", kStateActive),
    SentryDesc::State<&SentryGun::StateDeactivate>("StateDeactivate", "STATE_DEACTIVATE", kStateDeactivate),
    SentryDesc::State<&SentryGun::StateActivate>("StateActivate", "STATE_ACTIVATE", kStateActivate),

    SentryDesc::Field(&SentryGun::m_shootEffect, "m_shootEffect", kDescSaved),
    SentryDesc::Field(&SentryGun::m_activityEffect, "m_activityEffect", kDescSaved),
    SentryDesc::Field(&SentryGun::m_curActivityEffect, "m_curActivityEffect", kDescSaved),
    SentryDesc::Field(&SentryGun::m_startTurnedOff, "m_startTurnedOff", kDescKeyed | kDescSaved,
                      "start_turned_off"),
    SentryDesc::Field(&SentryGun::m_gunActive, "m_gunActive", kDescSaved),
    SentryDesc::Field(&SentryGun::m_shooting, "m_shooting", kDescSaved),
    SentryDesc::Field(&SentryGun::m_playTailSound, "m_playTailSound", kDescSaved),
    SentryDesc::Field(&SentryGun::m_targetVisible, "m_targetVisible", kDescSaved),
    SentryDesc::Field(&SentryGun::m_idealYaw, "m_idealYaw", kDescSaved),
    SentryDesc::Field(&SentryGun::m_idealPitch, "m_idealPitch", kDescSaved),
    SentryDesc::Field(&SentryGun::m_curYaw, "m_curYaw", kDescSaved),
    SentryDesc::Field(&SentryGun::m_curPitch, "m_curPitch", kDescSaved),
    SentryDesc::Field(&SentryGun::m_curDir, "m_curDir", kDescSaved),
    SentryDesc::Field(&SentryGun::m_turningSpeed, "m_turningSpeed", kDescSaved),
    SentryDesc::Field(&SentryGun::m_fireRate, "m_fireRate", kDescSaved),
    SentryDesc::Field(&SentryGun::m_shotDispersion, "m_shotDispersion", kDescSaved),
    SentryDesc::Field(&SentryGun::m_fireRange, "m_fireRange", kDescSaved),
    SentryDesc::Field(&SentryGun::m_timeoutFoundEnemy, "m_timeoutFoundEnemy", kDescSaved),
    SentryDesc::Field(&SentryGun::m_timeoutLostEnemy, "m_timeoutLostEnemy", kDescSaved),
    SentryDesc::Field(&SentryGun::m_timeoutBeforeShoot, "m_timeoutBeforeShoot", kDescSaved),
    SentryDesc::Custom<&SentryGun::m_nextTimeToShoot>("m_nextTimeToShoot", kDescSaved, &g_gameTimeSerializer),
    SentryDesc::Custom<&SentryGun::m_lastTimeSeenEnemy>("m_lastTimeSeenEnemy", kDescSaved,
                                                        &kSentrySightingSerializer),
    SentryDesc::Custom<&SentryGun::m_nextPingTime>("m_nextPingTime", kDescSaved, &g_gameTimeSerializer),
    SentryDesc::Field(&SentryGun::m_shellSpeed, "m_shellSpeed", kDescSaved),
    SentryDesc::Field(&SentryGun::m_shellMass, "m_shellMass", kDescSaved),
    SentryDesc::Field(&SentryGun::m_shellDamage, "m_shellDamage", kDescSaved),
};

kyvUnk* CreateSentryGun() {
    return new SentryGun();
}

} // namespace

const DataDescHeader g_sentryGunDataDesc = MakeDataDesc(kSentryEntries, "SentryGun", &g_baseMonsterDataDesc);

// --- Class ---------------------------------------------------------------------------

ClassInfo& SentryGun::ClassRecord() {
    // The constructor calls this too, so the "SentryGun" row has to be in the class table before
    // the first gun is made.
    static ClassInfo& record = *FindGameClass("SentryGun");
    return record;
}

SentryGun* SentryGun::Cast(kyvUnk* object) {
    return IsKindOf(object, ClassRecord()) ? static_cast<SentryGun*>(object) : nullptr;
}

SentryGun::SentryGun() {
    SetClass(&ClassRecord());
    // The gun can be used from the start. StateActivate and StateDeactivate take this flag away
    // while the gun is opening or folding up.
    BaseEntity::m_flags = uint8_t(BaseEntity::m_flags | kEntityUsable);
    m_distToFeel = 0.0f;
    m_muzzleLight.m_innerRadiusLow = 2.5f;
    m_muzzleLight.m_innerRadiusHigh = 3.5f;
    m_muzzleLight.m_outerRadius = 6.0f;
    m_muzzleLight.m_nextFlashTime = 0.0f;
    // Starts without a light slot. The light may be switched off before the gun has ever fired, by
    // StateDeactivate, OnDeath or the destructor.
    m_muzzleLight.m_lightSlot = MuzzleFlashLight::kNoLight;
}

SentryGun::~SentryGun() {
    // Covers a gun that goes without dying, where OnDeath has not switched the light off.
    MuzzleFlashLight::SetOn(m_muzzleLight, false);
}

const DataDescHeader* SentryGun::GetDataDesc() const {
    return &g_sentryGunDataDesc;
}

void SentryGun::Spawn(const ScriptDict& def) {
    // BaseMonster's spawn runs first, so the settings, state and activity set below replace what
    // it chose.
    BaseMonster::Spawn(def);
    m_turningSpeed = ReadKeyFloat(def, "turning_speed", kDefaultTurningSpeed);
    // Limited here and once more in GetShotInterval, because a restored game writes m_fireRate
    // without passing through Spawn.
    m_fireRate = std::clamp(ReadKeyFloat(def, "fire_rate", kDefaultFireRate), kMinFireRate, kMaxFireRate);
    m_fireRange = ReadKeyFloat(def, "fire_range", kDefaultFireRange);
    m_timeoutFoundEnemy = ReadKeyFloat(def, "found_enemy_timeout", kDefaultFoundEnemyTimeout);
    m_timeoutLostEnemy = ReadKeyFloat(def, "lost_enemy_timeout", kDefaultLostEnemyTimeout);
    m_shotDispersion = ReadKeyFloat(def, "shot_dispersion", kDefaultShotDispersion) * kSentryDegToRad;
    m_shellSpeed = ReadKeyFloat(def, "shell_speed", kDefaultShellSpeed);
    m_shellMass = ReadKeyFloat(def, "shell_mass", kDefaultShellMass);
    m_shellDamage = ReadKeyFloat(def, "shell_damage", kDefaultShellDamage);

    const char* shootEffect = def.GetStringDef("shoot_effect", nullptr);
    // Without a "shoot_effect" no entity is made and m_shootEffect stays as it was; GetShootEffect
    // then has nothing to resolve and its callers skip the flash. A new effect is stopped at once,
    // since UpdateShootEffects starts it with the loop sound.
    if (shootEffect != nullptr && shootEffect[0] != '\0') {
        if (EffectEntity* effect = SentryMakeEffect(*this, kMuzzleBone)) {
            effect->SetEffect(shootEffect);
            effect->Stop();
            m_shootEffect = effect->m_id;
        }
    }
    // Made without an effect name: SetActivityEffect gives it the ping or alarm effect when the
    // guard state first runs.
    if (EffectEntity* light = SentryMakeEffect(*this, kMoodBone)) m_activityEffect = light->m_id;

    // The gun goes straight to guarding, with no opening animation or sound. Load replaces this
    // state for a gun that starts turned off.
    m_stateThread.Clear();
    m_stateThread.GotoState(kStateActive, 0.0f);
    SetActivity(kSentryActIdle, false, true, false);
    // Last: a gun that starts inactive hides its effects with it.
    FixedGunReplaceCharacterBody(*this);
}

bool SentryGun::Load(const xml::Node& node) {
    if (!BaseMonster::Load(node)) return false;
    if (!m_startTurnedOff) return true;
    m_gunActive = false;
    // The closed pose: the last frame of the CLOSE sequence, held (no
    // advance) until the gun opens.
    SetActivity(kSentryActClose, false, true, false);
    if (m_sequence != nullptr) {
        // Previous and current time are set to the same point, so no stretch of the sequence
        // counts as just played. With the speed at 0 the pose has to be applied by hand.
        m_localTime = m_prevLocalTime = kLastCyclePosition;
        m_speedFactor = 0.0f;
        ApplyCurrentPose();
    }
    // Clears whatever state was requested before, so the guard does not start on a closed gun.
    m_stateThread.Clear();
    m_stateThread.GotoState(kStateInactive, 0.0f);
    return true;
}

// --- Switching -------------------------------------------------------------------------

void SentryGun::SwitchGun(bool on) {
    // The flag changes at once, before any animation, and with it the use type and whether
    // perception runs. Clearing the thread drops an opposite switch still under way: a gun told to
    // close while opening goes directly to StateDeactivate.
    m_gunActive = on;
    m_stateThread.Clear();
    m_stateThread.GotoState(on ? kStateActivate : kStateDeactivate, 0.0f);
}

bool SentryGun::Use(BaseEntity* activator, BaseEntity* caller, int32_t value) {
    (void)activator, (void)caller, (void)value;
    // The activator, caller and value make no difference; each use flips the gun.
    SwitchGun(!m_gunActive);
    return false;
}

void SentryGun::ActionToggleGun(InputData& data) {
    (void)data;
    SwitchGun(!m_gunActive);
}

void SentryGun::ActionActivateGun(InputData& data) {
    (void)data;
    // A repeated ActivateGun is ignored, as it would otherwise restart the opening animation and
    // its sound. ActionDeactivateGun does the same for closing.
    if (!m_gunActive) SwitchGun(true);
}

void SentryGun::ActionDeactivateGun(InputData& data) {
    (void)data;
    if (m_gunActive) SwitchGun(false);
}

int32_t SentryGun::GetUseableType() const {
    return m_gunActive ? kUseableOn : kUseableOff;
}

// --- The body ----------------------------------------------------------------------------

bool SentryGun::InitPhysics() {
    return FixedGunInitPhysics(*this);
}

// This and the four methods after it call BaseEntity's version directly and pass over
// BaseMonster's. The gun has the fixed body of FixedGunInitPhysics in place of the character body,
// which Spawn swaps out.
void SentryGun::ReleasePhysics() {
    BaseEntity::ReleasePhysics();
}

void SentryGun::OnPhysicsMoved(PhysicsObject* body) {
    BaseEntity::OnPhysicsMoved(body);
}

void SentryGun::SetPhysicsTransform(const Matrix4& matrix) {
    BaseEntity::SetPhysicsTransform(matrix);
}

bool SentryGun::SavePhysicsState(BinaryBuffer& image) {
    return BaseEntity::SavePhysicsState(image);
}

bool SentryGun::RestorePhysicsState(BinaryBuffer& image) {
    return BaseEntity::RestorePhysicsState(image);
}

int32_t SentryGun::GetCharacterKind() const {
    return kCharacterKind;
}

void SentryGun::SetCollisionEnabled(bool on) {
    FixedGunSetCollisionEnabled(*this, on);
}

// --- Activation, perception, death ---------------------------------------------------------

void SentryGun::OnActiveChanged(bool deactivated) {
    // Both effects are entities of their own and do not follow the gun's hiding by themselves.
    // Either may be missing, for instance when no "shoot_effect" was given.
    if (EffectEntity* effect = GetShootEffect()) effect->SetHidden(deactivated);
    if (EffectEntity* light = GetActivityEffect()) light->SetHidden(deactivated);
}

// Does nothing, and BaseMonster's reaction does not run either: the gun stays where it is mounted.
void SentryGun::OnCastAway(const DamageInfo& damage) {
    (void)damage;
}

void SentryGun::Die(const DamageInfo& damage) {
    // Played by the sound system at the spot: the gun and its emitter go.
    if (const char* sound = SentryDefText(*this, "death_sound")) {
        if (SoundSystem* system = SoundSystem::Get()) system->PlayCue(sound, 0, 1.0f, GetWorldPosition());
    }
    // Gibs get the real damage record, and the removal comes last because the sound and the gibs
    // still need the gun.
    Gib(damage);
    Remove();
}

void SentryGun::OnDeath(BaseEntity* attacker) {
    BaseMonster::OnDeath(attacker);
    // The guard state will not get to switch the flash off any more, so it is done here.
    MuzzleFlashLight::SetOn(m_muzzleLight, false);
}

// Refuses every request made through this operation, forced or not. The gun's states change only
// where this class calls its state thread directly: Spawn, Load, SwitchGun and the states
// themselves.
bool SentryGun::ChangeState(int32_t state, bool force) {
    (void)state, (void)force;
    return false;
}

void SentryGun::UpdatePerception() {
    // While the gun is off its perception flags keep their last values. Neither StateInactive nor
    // StateDeactivate reads them, and perception runs again from the moment SwitchGun(true) sets
    // the flag.
    if (m_gunActive) BaseMonster::UpdatePerception();
}

int32_t SentryGun::GetHeardStimulusMask() const {
    // An empty mask: no kind of stimulus is heard, so the gun finds enemies without the help of
    // sounds.
    return 0;
}

// --- The gun ------------------------------------------------------------------------------

EffectEntity* SentryGun::GetShootEffect() const {
    // The id is resolved on each call and the cast gives null when it no longer names an
    // EffectEntity, so callers test the result instead of keeping a pointer.
    return KyvCast<EffectEntity>(EntityId::Get(m_shootEffect));
}

EffectEntity* SentryGun::GetActivityEffect() const {
    return KyvCast<EffectEntity>(EntityId::Get(m_activityEffect));
}

float SentryGun::GetShotInterval() const {
    // NaN is tested first because std::clamp would let it through: its comparisons are all false.
    // The rate is in shots per minute, so 600 gives 0.1 s between shots.
    const float rate =
        std::isnan(m_fireRate) ? kDefaultFireRate : std::clamp(m_fireRate, kMinFireRate, kMaxFireRate);
    return 60.0f / rate;
}

void SentryGun::UpdateAim() {
    BaseEntity* enemy = GetEnemy();
    // Only the visibility is dropped. The ideal angles stay, so the turret keeps pointing where
    // the enemy was last aimed at, and StateGuard may go on firing there until the lost-enemy
    // timeout has passed.
    if (enemy == nullptr || (m_perceptionFlags & kPerceptEnemySeen) == 0) {
        m_targetVisible = false;
        return;
    }
    const Vec3 d = enemy->GetCenter() - GetWorldPosition();
    const float length = d.Length();
    if (length > m_distToAttack) {
        m_targetVisible = false;
        return;
    }
    // The way to the enemy in the gun's own axes: yaw about its up axis from
    // its forward (-z), pitch up from its horizontal plane.
    const Matrix4& world = GetWorldTransform();
    // The rows of the world transform are the gun's axes, so the three dot products give the
    // enemy's direction as the gun sees it, however it is mounted.
    Vec3 local{Dot(d, world.GetRow(0)), Dot(d, world.GetRow(1)), Dot(d, world.GetRow(2))};
    // Measured again in the gun's space, so a scaled transform still gives a unit vector for asin.
    const float localLength = local.Length();
    float yaw = 0.0f;
    float pitch = 0.0f;
    // An enemy centre exactly at the gun's position has no direction; yaw and pitch stay 0,
    // straight ahead.
    if (localLength > 0.0f) {
        local = local * (1.0f / localLength);
        // With the forward axis at -z, (0, 0, -1) gives atan2(0, 1) = 0 degrees and (1, 0, 0)
        // gives atan2(1, 0) = 90 degrees.
        yaw = std::atan2(local.x, -local.z) * kSentryRadToDeg;
        // The clamp holds back rounding: 1.0000001 would make asin answer NaN.
        pitch = std::asin(std::clamp(local.y, -1.0f, 1.0f)) * kSentryRadToDeg;
    }
    // Judged on the raw angles, before they are clamped below. An enemy outside the arc therefore
    // does not count as visible, yet the turret still turns to the limit nearest to it.
    const bool within = yaw >= -kMaxYaw && yaw <= kMaxYaw && pitch >= kMinPitch && pitch <= kMaxPitch;
    m_idealYaw = std::clamp(yaw, -kMaxYaw, kMaxYaw);
    m_idealPitch = std::clamp(pitch, kMinPitch, kMaxPitch);
    if (within) {
        m_lastTimeSeenEnemy = SentryNow();
        // The delay before the first shot starts anew each time the enemy comes into the arc, not
        // while it stays there. This must read m_targetVisible before the line below overwrites
        // it.
        if (!m_targetVisible) m_timeoutBeforeShoot = m_timeoutFoundEnemy;
    }
    m_targetVisible = within;
}

bool SentryGun::TurnTurret() {
    // Looked up once, on the first call, and shared by all guns.
    static const int32_t aimYaw = SentryPoseIndex("AimYaw");
    static const int32_t aimPitch = SentryPoseIndex("AimPitch");
    // Degrees for this update: at 90 degrees per second and a 0.02 s frame, at most 1.8 on each
    // axis.
    const float step = m_turningSpeed * GetGameTimer().GetDelta();
    // Both axes are turned before the answers are combined. Joining the calls with && would hold
    // the pitch still until the yaw had arrived.
    const bool yawOn = SentryTurnAxis(*this, m_idealYaw, m_curYaw, step, aimYaw);
    const bool pitchOn = SentryTurnAxis(*this, m_idealPitch, m_curPitch, step, aimPitch);
    // Taken from the muzzle bone and not from the angles, so Fire shoots where the barrel points.
    // The bone's forward is its -z axis, hence the minus.
    m_curDir = -GetBoneWorldTransform(FixedGunBone(*this, kMuzzleBone)).GetRow(2);
    return yawOn && pitchOn;
}

void SentryGun::Fire() {
    // Comes before the time check, so the firing animation is kept up between shots as well.
    SentryPlayOnce(*this, kSentryActFire);
    const float now = SentryNow();
    if (now < m_nextTimeToShoot) return;
    // Counted from this shot and not from the time it was due, so a long frame is not made up for:
    // at most one shot leaves per update.
    m_nextTimeToShoot = now + GetShotInterval();
    const Vec3 muzzle = GetBoneWorldTransform(FixedGunBone(*this, kMuzzleBone)).GetTranslation();
    // The bullet follows m_curDir, the present heading, not the ideal one. StateGuard does not
    // wait for TurnTurret's answer, so a gun still swinging round fires along its way.
    FireBullet(&m_impactHistory, this, this, muzzle, m_curDir, m_fireRange, m_shotDispersion, m_shellSpeed,
               m_shellMass, m_shellDamage, muzzle, kSentryPellets, kSentryImpactEffect);
}

void SentryGun::UpdateShootEffects() {
    if (m_shooting) {
        // Started again whenever it has run out while the gun is shooting. The tail flag is set
        // along with it, so the tail is due once shooting ends.
        if (!IsSoundPlaying(kLoopSoundKey)) PlaySoundFromDef("shoot_loop_sound", kLoopSoundKey, 0, 1.0f);
        m_playTailSound = true;
    }
    // After shooting ends the loop is left to run out; the tail follows it and clears the flag, so
    // it is not repeated on later updates.
    if (m_playTailSound && !IsSoundPlaying(kLoopSoundKey)) {
        PlaySoundFromDef("shoot_tail_sound", kTailSoundKey, 0, 1.0f);
        m_playTailSound = false;
    }
    EffectEntity* flash = GetShootEffect();
    // The flash and light follow the loop sound and not m_shooting, so they last until the loop
    // has really ended. The light is moved on each update because the muzzle turns with the
    // turret.
    if (IsSoundPlaying(kLoopSoundKey)) {
        if (flash != nullptr && !flash->IsPlayed()) flash->Start(false);
        Vec3 light = GetBoneWorldTransform(FixedGunBone(*this, kMuzzleBone)).GetTranslation();
        light.y += kMuzzleLightRise;
        WeaponBase::UpdateMuzzleFlash(m_muzzleLight, light);
        return;
    }
    if (flash != nullptr) flash->Stop();
    MuzzleFlashLight::SetOn(m_muzzleLight, false);
}

void SentryGun::SetActivityEffect(int32_t effect) {
    // StateGuard asks for the same effect on every update; starting it only on a change keeps it
    // from beginning again each time.
    if (m_curActivityEffect != effect) {
        const char* name =
            SentryDefText(*this, effect == kEffectAlarm ? "shoot_alarm_effect" : "ping_effect");
        EffectEntity* light = GetActivityEffect();
        if (name != nullptr && light != nullptr) {
            light->SetEffect(name);
            light->Start(false);
        }
    }
    // Recorded even when there is no effect name or no light entity, so a gun without them does
    // not try again on each update.
    m_curActivityEffect = effect;
}

void SentryGun::UpdatePing() {
    const float now = SentryNow();
    if (now < m_nextPingTime) return;
    // The random part makes guns that started together drift out of step. StateGuard also pushes
    // this time ahead during an alarm, which keeps the gun from pinging as soon as the alarm is
    // over.
    m_nextPingTime = now + kPingPeriod + float(Rand()) * kSentryPingJitter;
    PlaySoundFromDef("ping_sound", kSwitchSoundKey, 0, 1.0f);
}

// --- States ------------------------------------------------------------------------------

int32_t SentryGun::StateInactive(int32_t& stage) {
    (void)stage;
    // Waits with no end of its own: only a new request on the state thread, such as SwitchGun's,
    // leads out of here.
    return kStateResultWait;
}

int32_t SentryGun::StateActivate(int32_t& stage) {
    m_shooting = false;
    switch (stage) {
    case 0:
        PlaySoundFromDef("activate_sound", kSwitchSoundKey, 0, 1.0f);
        SetActivity(kSentryActOpen, false, true, false);
        // Use is closed to the player until the opening has finished. The inputs do not look at
        // this flag and can still turn the gun round midway.
        BaseEntity::m_flags = uint8_t(BaseEntity::m_flags & ~kEntityUsable);
        return StateContinueAt(1);
    case 1:
        // Activity 0 means that no opening animation could be set, so there is nothing to wait
        // for.
        if (m_currentActivity != 0 && !IsActivityFinished()) return kStateResultWait;
        BaseEntity::m_flags = uint8_t(BaseEntity::m_flags | kEntityUsable);
        m_stateThread.Clear();
        m_stateThread.GotoState(kStateActive, 0.0f);
        // The guard starts with the next update.
        return kStateResultYield;
    default:
        return kStateResultQueued;
    }
}

int32_t SentryGun::StateGuard(int32_t& stage) {
    switch (stage) {
    case 0:
        SetActivityEffect(kEffectPing);
        return StateContinueAt(1);
    case 1: {
        // Order matters: UpdateAim sets the ideal angles, TurnTurret moves toward them and
        // refreshes m_curDir, and Fire below shoots along it.
        UpdateAim();
        TurnTurret();
        const float now = SentryNow();
        // The alarm outlives the sight of the enemy: with a timeout of 3 and a last sighting at
        // 10, the gun stays in alarm until 13. UpdateAim refreshes the sighting while the enemy is
        // within the arc.
        if (now - m_lastTimeSeenEnemy < m_timeoutLostEnemy) {
            SetActivityEffect(kEffectAlarm);
            // Counts down frame by frame, with the alarm effect already on as a warning. The gun
            // aims during this time but does not fire.
            if (m_timeoutBeforeShoot > 0.0f) {
                m_timeoutBeforeShoot -= GetGameTimer().GetDelta();
            } else {
                m_shooting = true;
                Fire();
            }
            m_nextPingTime = now + kPingAfterAlarm;
        } else {
            m_shooting = false;
            SetActivityEffect(kEffectPing);
            UpdatePing();
            SentryPlayOnce(*this, kSentryActIdle);
        }
        // Runs after both branches, so the sound, flash and light follow this update's m_shooting,
        // and the tail still plays once the alarm is over.
        UpdateShootEffects();
        return kStateResultWait;
    }
    default:
        return kStateResultQueued;
    }
}

int32_t SentryGun::StateDeactivate(int32_t& stage) {
    switch (stage) {
    case 0:
        m_shooting = false;
        // Both ideals go to 0, straight ahead, so the gun folds up from its rest position.
        // UpdateAim is not called in this state, so they stay there.
        m_idealYaw = 0.0f;
        m_idealPitch = 0.0f;
        MuzzleFlashLight::SetOn(m_muzzleLight, false);
        SetActivity(kSentryActIdle, false, true, false);
        BaseEntity::m_flags = uint8_t(BaseEntity::m_flags & ~kEntityUsable);
        return StateContinueAt(1);
    case 1: {
        // Still needed after shooting has stopped: it lets the loop run out, plays the tail and
        // puts out the flash.
        UpdateShootEffects();
        const bool onTarget = TurnTurret();
        // Closing waits for both the turret and the loop sound. The turn is stored first so that
        // the turret moves on each update, whatever the sound does.
        if (!onTarget || IsSoundPlaying(kLoopSoundKey)) return kStateResultWait;
        if (m_curActivityEffect != kEffectNone) {
            if (EffectEntity* light = GetActivityEffect()) light->Restart(false);
            // Forgetting the effect makes the next guard's request for the ping count as a change,
            // so the light is started again when the gun is switched on.
            m_curActivityEffect = kEffectNone;
        }
        SetActivity(kSentryActClose, false, true, false);
        PlaySoundFromDef("deactivate_sound", kSwitchSoundKey, 0, 1.0f);
        m_stateThread.Clear();
        // The answer is kept so that the gun can be made usable again before returning it. The
        // closing animation goes on playing in StateInactive, which does not touch it, and the gun
        // may already be used during that time.
        const int32_t answer = m_stateThread.GotoState(kStateInactive, 0.0f);
        BaseEntity::m_flags = uint8_t(BaseEntity::m_flags | kEntityUsable);
        return answer;
    }
    default:
        return kStateResultQueued;
    }
}

// --- Installation ---------------------------------------------------------------------------

bool InstallSentryGunClass() {
    // Registers the class under the name that ClassRecord looks up; the size and the creating
    // function must both belong to SentryGun.
    return InstallGameClass("SentryGun", sizeof(SentryGun), &CreateSentryGun, nullptr, nullptr);
}

} // namespace kyv::game
