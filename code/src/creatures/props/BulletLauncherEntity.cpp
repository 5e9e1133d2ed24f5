// BulletLauncherEntity: the class record, the data description with its
// inputs, the keys, the fire timer and the shots.
#include "creatures/props/BulletLauncherEntity.h"

#include <algorithm>
#include <cmath>

#include "core/Timer.h"
#include "script/ScriptDict.h"
#include "world/entity/DataDesc.h"
#include "world/entity/EffectEntity.h"
#include "world/entity/EntityDefs.h"
#include "world/entity/GameClasses.h"

namespace kyv::game {

using namespace ai;

namespace {

// Turns level inputs into timed bullets. Spawn copies the firing numbers into saved members and
// makes the effect child; impact and sound names stay in the definition and are read at each use.
// ActionStartFire and ActionStopFire switch updating on and off, and Update counts
// m_timeFromLastShot up to m_timeBetweenShots before it calls FireShot and RestartShotEffect.
// ActionFireOnce makes the same two calls directly, leaving the timer and m_playEndSound alone.
constexpr float kBulletLauncherDegToRad = 0.017453292f;
constexpr uint32_t kBulletLauncherPellets = 1;

using BulletLauncherDesc = DataDescFor<BulletLauncherEntity>;
// m_impactHistory has no entry, so the hit history is not part of the saved fields. The effect is
// saved as an entity id, which GetShotEffect looks up again.
constexpr DataDescEntry kBulletLauncherEntries[] = {
    BulletLauncherDesc::Field(&BulletLauncherEntity::m_timeBetweenShots, "m_timeBetweenShots", kDescSaved),
    BulletLauncherDesc::Field(&BulletLauncherEntity::m_shotDispersion, "m_shotDispersion", kDescSaved),
    BulletLauncherDesc::Field(&BulletLauncherEntity::m_fireRange, "m_fireRange", kDescSaved),
    BulletLauncherDesc::Field(&BulletLauncherEntity::m_bulletSpeed, "m_bulletSpeed", kDescSaved),
    BulletLauncherDesc::Field(&BulletLauncherEntity::m_bulletMass, "m_bulletMass", kDescSaved),
    BulletLauncherDesc::Field(&BulletLauncherEntity::m_bulletDamage, "m_bulletDamage", kDescSaved),
    BulletLauncherDesc::Field(&BulletLauncherEntity::m_timeFromLastShot, "m_timeFromLastShot", kDescSaved),
    BulletLauncherDesc::Field(&BulletLauncherEntity::m_shotEffect, "m_shotEffect", kDescSaved),
    BulletLauncherDesc::Field(&BulletLauncherEntity::m_playEndSound, "m_playEndSound", kDescSaved),
    BulletLauncherDesc::Input<&BulletLauncherEntity::ActionStartFire>("ActionStartFire", "StartFire"),
    BulletLauncherDesc::Input<&BulletLauncherEntity::ActionStopFire>("ActionStopFire", "StopFire"),
    BulletLauncherDesc::Input<&BulletLauncherEntity::ActionFireOnce>("ActionFireOnce", "FireOnce"),
};
constinit const DataDescHeader kBulletLauncherDataDesc =
    MakeDataDesc(kBulletLauncherEntries, "BulletLauncherEntity", &g_baseEntityDataDesc);

kyvUnk* CreateBulletLauncherEntity() {
    return new BulletLauncherEntity();
}

// A non-empty text of the launcher's definition, else null.
const char* BulletLauncherDefText(const BaseEntity& launcher, const char* key) {
    // A missing definition, a missing key and an empty text all give null, so callers need one
    // test before they use a default or skip the sound.
    if (launcher.m_def == nullptr || !launcher.m_def->m_table.IsValid()) return nullptr;
    const char* text = launcher.m_def->m_table.GetStringDef(key, nullptr);
    return text != nullptr && text[0] != '\0' ? text : nullptr;
}

} // namespace

ClassInfo& BulletLauncherEntity::ClassRecord() {
    // The lookup runs once and its result is dereferenced at once, so the class table must hold
    // this row before the first launcher is constructed or cast.
    static ClassInfo& record = *FindGameClass("BulletLauncherEntity");
    return record;
}

BulletLauncherEntity* BulletLauncherEntity::Cast(kyvUnk* object) {
    return IsKindOf(object, ClassRecord()) ? static_cast<BulletLauncherEntity*>(object) : nullptr;
}

BulletLauncherEntity::BulletLauncherEntity() {
    SetClass(&ClassRecord());
}

const DataDescHeader* BulletLauncherEntity::GetDataDesc() const {
    return &kBulletLauncherDataDesc;
}

void BulletLauncherEntity::Spawn(const ScriptDict& defTable) {
    BaseEntity::Spawn(defTable);
    float rate = 0.0f;
    if (defTable.IsValid() && defTable.GetFloat("fire_rate", rate))
        m_timeBetweenShots = ShotIntervalOfRate(rate, m_timeBetweenShots);
    // Has to follow the rate. With an interval of 1 second and the timer left at its default 0.5,
    // the first shot would come half a second late.
    m_timeFromLastShot = m_timeBetweenShots;
    if (!defTable.IsValid()) return;
    float degrees = 0.0f;
    if (defTable.GetFloat("shot_dispersion", degrees)) m_shotDispersion = degrees * kBulletLauncherDegToRad;
    float range = 0.0f;
    // std::clamp would pass NaN through, so NaN is refused here and the default range stays. A
    // range of 500 becomes 300, and -5 becomes 0.
    if (defTable.GetFloat("fire_range", range) && !std::isnan(range))
        m_fireRange = std::clamp(range, 0.0f, kMaxFireRange);
    defTable.GetFloat("bullet_speed", m_bulletSpeed);
    defTable.GetFloat("bullet_mass", m_bulletMass);
    defTable.GetFloat("bullet_damage", m_bulletDamage);

    const char* effectName = defTable.GetStringDef("shot_effect", nullptr);
    if (effectName == nullptr || effectName[0] == '\0') return;
    EffectEntity* effect = EffectEntity::Create();
    if (effect == nullptr) return;
    // Made again with every spawn: not written to the level's scene file.
    effect->m_flags = uint8_t(effect->m_flags | kEntityRuntime);
    effect->SetEffect(effectName);
    effect->Stop();
    AddChild(effect);
    // The id is kept instead of the pointer, so later uses ask for the entity again and can find
    // it gone.
    m_shotEffect = effect->m_id;
}

EffectEntity* BulletLauncherEntity::GetShotEffect() const {
    BaseEntity* entity = GetPresentEntity(m_shotEffect);
    return entity != nullptr ? KyvCast<EffectEntity>(entity) : nullptr;
}

void BulletLauncherEntity::RestartShotEffect() {
    if (EffectEntity* effect = GetShotEffect()) effect->Start(false);
}

void BulletLauncherEntity::FireShot() {
    const char* impact = BulletLauncherDefText(*this, "impact_type");
    if (impact == nullptr) impact = kDefaultImpactEffect;
    const Matrix4& world = GetWorldTransform();
    const Vec3 origin = world.GetTranslation();
    // Row 2 is the Z axis of the world matrix; negating it gives the forward direction.
    const Vec3 forward = world.GetRow(2) * -1.0f;
    FireBullet(&m_impactHistory, this, this, origin, forward, m_fireRange, m_shotDispersion, m_bulletSpeed,
               m_bulletMass, m_bulletDamage, origin, kBulletLauncherPellets, impact);
}

void BulletLauncherEntity::Update() {
    BaseEntity::Update();
    // The timer stops growing once a shot is due. With an interval of 0.5 and frames of 0.2, a
    // shot leaves 0, then 0.2, 0.4 and 0.6 follow; the next shot fires at 0.6 and carries 0.1
    // over.
    if (m_timeFromLastShot < m_timeBetweenShots) m_timeFromLastShot += GetGameTimer().GetDelta();
    if (m_timeFromLastShot >= m_timeBetweenShots) {
        // One interval is taken off per update, so a long frame gives one shot, not a burst. If
        // 1.2 has built up at 0.5 a shot, 0.7 remains; the next update fires without adding its
        // time and leaves 0.2.
        m_timeFromLastShot -= m_timeBetweenShots;
        FireShot();
        RestartShotEffect();
    }
    // Set by every update, so a stop that follows a start with no update between them plays no
    // tail sound.
    m_playEndSound = true;
}

void BulletLauncherEntity::ActionStartFire(InputData& data) {
    (void)data;
    // The timer is not reset here, so quick stops and starts cannot beat the firing interval.
    SetUpdating(true);
}

void BulletLauncherEntity::ActionStopFire(InputData& data) {
    (void)data;
    SetUpdating(false);
    if (!m_playEndSound) return;
    if (const char* cue = BulletLauncherDefText(*this, "shot_tail_sound"))
        PlaySound(kSoundKey, cue, kSoundMode, 1.0f);
    // Cleared even when the definition names no sound, so a second stop in a row does nothing
    // more.
    m_playEndSound = false;
}

void BulletLauncherEntity::ActionFireOnce(InputData& data) {
    (void)data;
    FireShot();
    if (const char* cue = BulletLauncherDefText(*this, "shot_once_sound"))
        PlaySound(kSoundKey, cue, kSoundMode, 1.0f);
    RestartShotEffect();
}

bool InstallBulletLauncherEntityClass() {
    // The name must match the one ClassRecord looks up.
    return InstallGameClass("BulletLauncherEntity", sizeof(BulletLauncherEntity), &CreateBulletLauncherEntity,
                            nullptr, nullptr);
}

} // namespace kyv::game
