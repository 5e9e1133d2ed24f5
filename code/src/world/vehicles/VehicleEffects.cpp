// The vehicle's lights, effects and sounds apart from its wheels and dirt:
// brake and reverse lights, horn, alarm, brake squeal, landing thump,
// exhaust and exhaust pops, boost, light effects, paralysis, scraping, the
// shadow decal, skins, bonus and follow effects and the visual restore.
//
// Sounds of the vehicle's own emitter play under fixed keys (a key plays one
// cue at a time); the scraping cue is a free cue of the sound system that
// the vehicle moves and fades itself. A missing definition key, an empty
// name or an effect that went away leaves its sound or effect out without a
// message.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/FixedString.h"
#include "core/Kernel.h"
#include "core/Log.h"
#include "core/StringUtils.h"
#include "core/Timer.h"
#include "particles/ParticleEffect.h"
#include "physics/PhysicsTraces.h"
#include "physics/PhysicsVehicle.h"
#include "render/ModelInstance.h"
#include "scene/Scene.h"
#include "sound/SoundSystem.h"
#include "world/entity/EffectEntity.h"
#include "world/entity/EntityContainer.h"
#include "world/entity/EntityDefs.h"
#include "world/entity/GameMaterial.h"
#include "world/vehicles/Vehicle.h"
#include "world/vehicles/VehicleMath.h"
#include "world/vehicles/VehiclePart.h"

namespace kyv::ai {

namespace {

// Keys of the vehicle's own emitter.
constexpr int32_t kAlarmKey = 8;
constexpr int32_t kParalyzeKey = 9;
constexpr int32_t kLandingKey = 10;
constexpr int32_t kExhaustPopKey = 11;
constexpr int32_t kHornKey = 13;
constexpr int32_t kBrakeSquealKey = 15;
constexpr int32_t kBoostStartKey = 29;
constexpr int32_t kBoostLoopKey = 30;
constexpr int32_t kBoostStopKey = 31;

// The emitter's play options: 0 plain, 2 with distance, 3 panned with
// distance.
constexpr uint32_t kPlayPlain = 0;
constexpr uint32_t kPlayDistance = 2;
constexpr uint32_t kPlay3d = 3;

// The engine at idle reads exactly this: the lights and the squeal wait for
// the engine to run above it.
constexpr float kIdleRpm = 1000.0f;
constexpr float kSquealKmhPerUnit = 3.6f;
constexpr float kSquealMinKmh = 5.0f;
constexpr float kSquealMaxKmh = 50.0f;

// The throttle counts as released below this; a release above this share
// of the maximum revs pops.
constexpr float kPopThrottle = 0.3f;
constexpr float kPopRevShare = 0.4f;

// Two compressed wheels make a landing thump.
constexpr float kLandingSuspension = 0.05f;
constexpr int32_t kLandingWheels = 2;

// Volume per second of the scraping cue: out in 0.3 s, in over 0.4 s.
constexpr float kScratchFadeOut = 3.3333333f;
constexpr float kScratchFadeIn = 2.5f;

// Parts that carry brake and reverse lights.
constexpr int32_t kLightSlots[3] = {9, 13, 14};

constexpr const char* kRavockLightBones[4] = {"Light_01", "Light_02", "Stop_01", "Stop_02"};

// Level geometry and entity bodies, of every kind.
constexpr uint32_t kShadowRayKinds = 3u;
constexpr uint32_t kShadowRayMask = 3u;
// The shadow shows while the ground lies within twice the box's height.
constexpr float kShadowReach = 2.0f;
constexpr float kShadowMaxScale = 1.65f;
constexpr float kShadowScaleDrop = 0.65f;
constexpr float kShadowAlphaBoost = 1.5f;
constexpr float kShadowDefaultSize = 3.0f;
// The ground rays reach this many box heights for a player's vehicle, else
// kShadowReach.
constexpr float kPlayerRayReach = 3.0f;
constexpr float kSideTiltShare = 0.4f;
constexpr float kRayOverlapShare = 0.6666667f;
// The follow effect floats this far above the box's bounding sphere.
constexpr float kFollowLift = 2.0f;

// Sent (without parameters) when a vehicle's parts, skins or upgrades change.
constexpr int32_t kPartsChangedEvent = 121;

// The bonus entry flag of the effect entities the vehicle carries for a
// while (not written to the level's scene file).
constexpr uint8_t kBonusEffectFlags = kEntityRuntime;

float FxFrameStep() {
    return GetGameTimer().GetDelta();
}

float FxNow() {
    return GetGameTimer().GetGameTime();
}

// The effect entity of an id, null when it went away.
EffectEntity* LiveFx(EntityId id) {
    auto* effect = KyvCast<EffectEntity>(EntityId::Get(id));
    return effect != nullptr && !effect->IsRemoved() ? effect : nullptr;
}

BaseEntity* LiveFxOwner(EntityId id) {
    BaseEntity* entity = EntityId::Get(id);
    return entity != nullptr && !entity->IsRemoved() ? entity : nullptr;
}

// Lets an effect play out and go.
void LetFxFinish(EffectEntity& effect) {
    effect.SetKillAfterPlay();
    effect.Stop();
}


} // namespace

// --- The frame ---------------------------------------------------------------------------------

void Vehicle::UpdateEffects() {
    UpdateLights();
    UpdateSignalSounds();
    UpdateExhaust();
    UpdateExhaustPops();
    UpdateBonusEffects();
    UpdateFollowEffect();
    UpdateRavockLights();
    UpdateBoostEffects();
    UpdateParalysis();
}

namespace {

// Boost drives at full throttle whatever the input says.
float FxThrottle(const Vehicle& vehicle) {
    return vehicle.IsBoostActive() ? 1.0f : vehicle.m_throttle;
}

// An effect spawned from a definition key for the vehicle; null for a
// missing or empty key (without the storage's message).
EffectEntity* SpawnFxFromDef(Vehicle& vehicle, const char* key, bool removeWhenDone) {
    const char* name = vehicle.m_def != nullptr ? vehicle.m_def->GetText(key) : nullptr;
    if (StrIsEmpty(name)) return nullptr;
    EffectEntity* effect = vehicle.SpawnEffectEntityFromDef(key, removeWhenDone);
    if (effect != nullptr) effect->m_flags = uint8_t(effect->m_flags | kEntityRuntime);
    return effect;
}

} // namespace

// --- Lights --------------------------------------------------------------------------------------

void Vehicle::UpdateLights() {
    const float t = FxThrottle(*this);
    const bool engineRuns = GetEngineRpm() != kIdleRpm;
    // The throttle works against the rolling direction: braking.
    SetBrakeLight(m_wheelSpinSum * t < 0.0f && engineRuns);
    SetReverseLight(m_wheelSpinSum < 0.0f && t < 0.0f);
}

void Vehicle::SetBrakeLight(bool on) {
    if (m_modelInstance != nullptr) m_modelInstance->SetControllerValue(0, on ? 1.0f : 0.0f);
    for (int32_t slot : kLightSlots)
        if (BaseEntity* part = LiveFxOwner(m_parts[slot])) SetModelController0(part, on);
}

void Vehicle::SetReverseLight(bool on) {
    if (m_modelInstance != nullptr) m_modelInstance->SetControllerValue(1, on ? 1.0f : 0.0f);
    for (int32_t slot : kLightSlots)
        if (BaseEntity* part = LiveFxOwner(m_parts[slot])) SetModelController1(part, on);
}

// --- Horn, alarm, brake squeal -------------------------------------------------------------------

namespace {

void StopFxKey(BaseEntity& entity, int32_t key) {
    if (entity.m_soundEmitter != nullptr) entity.m_soundEmitter->Stop(key);
}

// The `sound` of the definition's `alarm` table under the alarm's key.
void PlayFxAlarm(Vehicle& vehicle) {
    if (vehicle.m_def == nullptr) return;
    ScriptDict alarm;
    const char* sound = nullptr;
    if (!vehicle.m_def->m_table.GetTable("alarm", alarm) || !alarm.GetString("sound", sound) ||
        StrIsEmpty(sound))
        return;
    const PathString cue(sound);
    vehicle.PlaySound(kAlarmKey, cue.c_str(), kPlay3d, 1.0f);
}

} // namespace

void Vehicle::UpdateSignalSounds() {
    const float step = FxFrameStep();
    if (step == 0.0f) {
        // Paused: nothing signals.
        StopFxKey(*this, kAlarmKey);
        StopFxKey(*this, kHornKey);
        StopFxKey(*this, kBrakeSquealKey);
        return;
    }
    if (m_alarmOn && !IsSoundPlaying(kAlarmKey)) PlayFxAlarm(*this);
    // Releasing the horn lets the cue end by itself.
    if (m_horn && !IsSoundPlaying(kHornKey)) PlaySoundFromDef("horn_sound", kHornKey, kPlayDistance, 1.0f);

    if (!IsLocalPlayerVehicle()) {
        StopFxKey(*this, kBrakeSquealKey);
        return;
    }
    const float t = FxThrottle(*this);
    const float spin = m_wheelSpinSum;
    const float kmh = std::fabs(spin * 0.25f) * m_wheelRadius * kSquealKmhPerUnit;
    // Braking while rolling forward.
    const bool squealing = spin > 0.0f && kmh >= kSquealMinKmh && kmh <= kSquealMaxKmh && spin * t <= 0.0f &&
                           GetEngineRpm() != kIdleRpm && t != 0.0f;
    if (squealing && !IsSoundPlaying(kBrakeSquealKey))
        PlaySoundFromDef("brake_squeal", kBrakeSquealKey, kPlayDistance, 0.0f);

    float volume = m_soundEmitter != nullptr ? m_soundEmitter->GetVolume(kBrakeSquealKey) : 0.0f;
    const float fade = g_vehBrakeSquealSndFade.GetFloat() * step;
    volume += squealing ? fade : -fade;
    if (IsSoundPlaying(kBrakeSquealKey)) {
        if (volume < 0.0f)
            StopFxKey(*this, kBrakeSquealKey);
        else
            m_soundEmitter->SetVolume(kBrakeSquealKey, std::clamp(volume, 0.0f, 1.0f));
    }
    UpdateSoundPosition();
}

void Vehicle::SetAlarm(bool on) {
    m_alarmOn = on;
    EffectEntity* effect = LiveFx(m_alarmEffect);
    if (on) {
        if (effect != nullptr && !effect->IsPlayed()) effect->Start(false);
        if (!IsSoundPlaying(kAlarmKey)) PlayFxAlarm(*this);
    } else {
        if (effect != nullptr && effect->IsPlayed()) effect->Stop();
        StopFxKey(*this, kAlarmKey);
    }
}

// --- Exhaust, boost, light effects, paralysis ----------------------------------------------------

void Vehicle::UpdateExhaust() {
    const float share = GetEngineRpm() / GetEngineMaxRpm();
    for (EntityId id : m_exhaustEffects) {
        EffectEntity* effect = LiveFx(id);
        if (effect == nullptr) continue;
        if (!effect->IsPlayed()) effect->Start(false);
        effect->SetRate(share > 0.0f ? share : 0.0f);
    }
}

void Vehicle::UpdateExhaustPops() {
    if (!IsLocalPlayerVehicle() || FxFrameStep() == 0.0f) return;
    const float t = FxThrottle(*this);
    const float revs = GetEngineRpm() / GetEngineMaxRpm();
    // The throttle was just released at high revs.
    if (m_lastThrottle >= kPopThrottle && t < kPopThrottle && !IsSoundPlaying(kExhaustPopKey) &&
        revs > kPopRevShare) {
        PlaySoundFromDef("exhaust_pop_sound", kExhaustPopKey, kPlayPlain, 1.0f);
        for (EntityId id : m_exhaustEffects) {
            EffectEntity* exhaust = LiveFx(id);
            if (exhaust == nullptr) continue;
            if (EffectEntity* pop = SpawnFxFromDef(*this, "exhaust_pop_effect", true))
                BindChildToBone(0, pop, exhaust);
        }
    } else if (t > kPopThrottle) {
        StopFxKey(*this, kExhaustPopKey);
    }
    m_lastThrottle = t;
}

void Vehicle::UpdateBoostEffects() {
    if (FxFrameStep() == 0.0f) return;
    const bool boost = IsBoostActive();
    if (boost) {
        if (!IsSoundPlaying(kBoostLoopKey)) {
            PlaySoundFromDef("boost_start_sound", kBoostStartKey, kPlayDistance, 1.0f);
            PlaySoundFromDef("boost_loop_sound", kBoostLoopKey, kPlayDistance, 1.0f);
            StopFxKey(*this, kBoostStopKey);
        }
    } else if (IsSoundPlaying(kBoostLoopKey)) {
        StopFxKey(*this, kBoostStartKey);
        StopFxKey(*this, kBoostLoopKey);
        PlaySoundFromDef("boost_stop_sound", kBoostStopKey, kPlayDistance, 1.0f);
    }
    for (EntityId id : m_boostEffects) {
        EffectEntity* effect = LiveFx(id);
        if (effect == nullptr) continue;
        if (boost && !effect->IsPlayed())
            effect->Start(false);
        else if (!boost && effect->IsPlayed())
            effect->Stop();
    }
}

void Vehicle::UpdateRavockLights() {
    for (int32_t i = 0; i < 4; ++i) {
        EntityId& id = m_ravockLightEffects[i];
        EffectEntity* effect = LiveFx(id);
        if (!m_ravockLights) {
            if (effect != nullptr) LetFxFinish(*effect);
            id = kNoEntity;
            continue;
        }
        if (effect != nullptr) continue;
        effect = SpawnFxFromDef(*this, "ravock_effect", true);
        if (effect == nullptr) {
            id = kNoEntity;
            continue;
        }
        id = effect->m_id;
        effect->SetStaticBehavior(true);
        BindChildToBoneName(kRavockLightBones[i], effect, this);
    }
}

void Vehicle::UpdateParalysis() {
    EffectEntity* effect = LiveFx(m_paralyzeEffect);
    if (FxNow() >= m_paralyzedUntil) {
        // The effect was made to stay: it is let finish and go, so that
        // every paralysis does not leave one more idle effect behind.
        if (effect != nullptr) LetFxFinish(*effect);
        m_paralyzeEffect = kNoEntity;
        StopFxKey(*this, kParalyzeKey);
        return;
    }
    if (effect == nullptr) {
        m_paralyzeEffect = kNoEntity;
        if (EffectEntity* spawned = SpawnFxFromDef(*this, "paralyze_effect", false)) {
            m_paralyzeEffect = spawned->m_id;
            BindChildToBone(0, spawned, this);
        }
    }
    if (!IsSoundPlaying(kParalyzeKey)) PlaySoundFromDef("paralyze_sound", kParalyzeKey, kPlay3d, 1.0f);
}

// --- Landing and scraping ------------------------------------------------------------------------

void Vehicle::UpdateLandingSound() {
    if (!IsLocalPlayerVehicle() || m_physicsVehicle == nullptr) return;
    if (!(FxNow() < m_landingUntil) || IsSoundPlaying(kLandingKey)) return;
    int32_t compressed = 0;
    for (int32_t i = 0; i < PhysicsVehicle::kWheelCount; ++i)
        if (m_physicsVehicle->GetWheel(i)->m_suspensionExtension < kLandingSuspension) ++compressed;
    if (compressed >= kLandingWheels) PlaySoundFromDef("suspension_hit", kLandingKey, kPlayDistance, 1.0f);
}

namespace {

// Lowers a live cue's volume by `amount`, stopping it at 0 and moving it to
// the point otherwise; a cue that ended is forgotten.
void StopFxCue(SoundSystem* sound, CueHandle& cue) {
    if (sound != nullptr) sound->StopCue(cue);
    cue = kNoCueHandle;
}

} // namespace

void Vehicle::UpdateScratchSound() {
    SoundSystem* sound = SoundSystem::Get();
    const float step = FxFrameStep();
    if (!IsLocalPlayerVehicle() || step == 0.0f || IsRemoved()) {
        // The fading cue goes too: nothing else would ever stop it.
        StopFxCue(sound, m_scratchSoundCue);
        StopFxCue(sound, m_scratchSoundOldCue);
        return;
    }
    const Vec3 centre = GetCenterPos();
    FadeCue(m_scratchSoundOldCue, kScratchFadeOut * step, centre);
    if (FxNow() >= m_scratchSoundUntil) {
        FadeCue(m_scratchSoundCue, kScratchFadeOut * step, centre);
        return;
    }
    const float fadeIn = kScratchFadeIn * step;
    if (sound != nullptr && m_scratchSoundCue != kNoCueHandle && sound->IsCueLive(m_scratchSoundCue)) {
        SetCuePosition(m_scratchSoundCue, centre);
        const float volume = sound->GetCueVolume(m_scratchSoundCue);
        if (volume < 1.0f) SetCueVolume(m_scratchSoundCue, std::min(volume + fadeIn, 1.0f));
        return;
    }
    m_scratchSoundCue = kNoCueHandle;
    const char* name =
        m_scratchSoundMaterial != nullptr ? m_scratchSoundMaterial->GetScratchSound() : nullptr;
    if (sound != nullptr && !StrIsEmpty(name))
        m_scratchSoundCue = sound->PlayCue(name, kPlayPlain, fadeIn, centre);
}

// --- Shadow decal and flares ---------------------------------------------------------------------

void Vehicle::UpdateGroundTraces() {
    const Matrix4 world = GetWorldTransform();
    const Vec3 centre = world.TransformPoint((m_localBoundsMin + m_localBoundsMax) * 0.5f);
    const Vec3 up = world.GetRow(1);
    const float height = m_localBoundsMax.y - m_localBoundsMin.y;
    const float reach = height * (m_playerControlled ? kPlayerRayReach : kShadowReach);

    TraceResult hit;
    TraceLineIgnoreEntity(this, centre, centre - up * reach, hit, kShadowRayKinds, kShadowRayMask);
    if (hit.m_hits == 0) {
        m_groundDistance[0] = m_groundDistance[1] = reach;
        return;
    }
    m_groundPoint = hit.m_point;
    if (!m_playerControlled) {
        // Sloped ground counts as farther.
        const float tilt = std::clamp(1.0f - Dot(up, hit.m_normal), 0.0f, 1.0f);
        m_groundDistance[0] = m_groundDistance[1] = tilt * reach + hit.m_distance;
        return;
    }
    // A player's vehicle measures under its front and its rear; rolling
    // sideways against the ground and a long drop at one end shrink the
    // shadow at both.
    const float roll = std::fabs(Dot(world.GetRow(0), hit.m_normal)) * reach * kSideTiltShare;
    auto distanceFrom = [&](float z) {
        const Vec3 start = centre + world.TransformVector(Vec3{0.0f, 0.0f, z});
        TraceResult end;
        TraceLineIgnoreEntity(this, start, start - up * reach, end, kShadowRayKinds, kShadowRayMask);
        return end.m_hits != 0 ? end.m_distance : reach;
    };
    const float front = distanceFrom(-m_localBoundsMax.z);
    const float rear = distanceFrom(-m_localBoundsMin.z);
    const float overlap = reach * kRayOverlapShare;
    const float frontDistance = front + roll + std::max(rear - overlap, 0.0f);
    const float rearDistance = rear + roll + std::max(frontDistance - overlap, 0.0f);
    m_groundDistance[0] = frontDistance;
    m_groundDistance[1] = rearDistance;
}

void Vehicle::UpdateModelIfVisible() {
    Wheeled::UpdateModelIfVisible();
    if (IsRemoved() || !IsVisible(0x01F7FFFFu)) return;
    DrawShadowDecal();
    // The flares above the roof: their queries measure whether the spot is
    // seen (the nickname tags read it); they draw no sprite.
    const Matrix4 world = GetWorldTransform();
    const Vec3 centre = world.TransformPoint((m_localBoundsMin + m_localBoundsMax) * 0.5f);
    Matrix4 above = Matrix4::Identity();
    above.SetTranslation(Vec3{centre.x, centre.y + (m_localBoundsMax.y - m_localBoundsMin.y) * 0.5f + kLightFlareHeight,
                              centre.z});
    for (FlareInstance& flare : m_lightFlares) flare.Draw(above, m_sceneItem);
}

void Vehicle::DrawShadowDecal() {
    const float height = m_localBoundsMax.y - m_localBoundsMin.y;
    const float reach = height * kShadowReach;
    if (!(reach > m_groundDistance[0] || reach > m_groundDistance[1])) return;
    float front = 1.0f - m_groundDistance[0] / reach;
    float rear = 1.0f - m_groundDistance[1] / reach;
    const float both = std::max(front + rear, 0.0f);
    // Close ground gives a small dark shadow, far ground a large faint one.
    const float scale = kShadowMaxScale - std::min(both, 1.0f) * kShadowScaleDrop;
    if (front > 0.0f) front *= kShadowAlphaBoost;
    if (rear > 0.0f) rear *= kShadowAlphaBoost;
    const char* decal = m_def != nullptr ? m_def->GetText("occlusion_decal") : nullptr;
    if (StrIsEmpty(decal)) return;
    const float width = m_def->m_table.GetFloatDef("occlusion_width", kShadowDefaultSize);
    const float length = m_def->m_table.GetFloatDef("occlusion_length", kShadowDefaultSize);
    const Vec3 up = GetUp();
    const Vec3 side = Cross(GetDir(), up);
    GetScene().QueueDecal(decal, m_groundPoint, up, side, width * scale, length * scale, rear, front);
}

// --- Skins -----------------------------------------------------------------------------------------

bool Vehicle::SetSkin(const char* name) {
    int32_t skin = 0;
    if (!StrIsEmpty(name)) {
        skin = m_modelInstance != nullptr ? FindSkin(name) : -1;
        if (skin < 0) {
            const char* defName = GetDefName();
            KYV_LOG_ERROR("Vehicle '%s' dont have skin '%s'", defName != nullptr ? defName : "", name);
            return false;
        }
    }
    if (m_modelInstance != nullptr) SetSkinIndex(skin);
    for (EntityId id : m_parts)
        if (BaseEntity* part = LiveFxOwner(id)) SetPartSkin(name, part);
    return true;
}

void Vehicle::SetPartSkin(const char* name, BaseEntity* part) {
    if (part == nullptr) return;
    if (!StrIsEmpty(name)) {
        const int32_t own = part->FindSkin(name);
        if (own >= 0) {
            part->SetSkinIndex(own);
            return;
        }
    }
    if (part->m_modelInstance != nullptr) part->SetSkinIndex(0);
}

// --- Bonus and follow effects ----------------------------------------------------------------------

void Vehicle::AttachBonusEffect(const char* name, float seconds) {
    if (StrIsEmpty(name)) return;
    const PathString effectName(name); // kept while the effect spawns
    for (int32_t i = 0; i < m_bonusEffectCount;) {
        BonusEntry& entry = m_bonusEffects[i];
        const EffectEntity* effect = LiveFx(entry.id);
        if (effect == nullptr) {
            EraseBonusEntry(&m_bonusEffects[i], m_bonusEffects, m_bonusEffectCount);
            continue;
        }
        if (effect->PlaysEffect(effectName.c_str())) {
            entry.seconds = std::max(entry.seconds, seconds);
            return;
        }
        ++i;
    }
    if (m_bonusEffectCount >= kMaxBonusEffects) {
        if (BaseEntity* oldest = LiveFxOwner(m_bonusEffects[0].id)) oldest->Remove();
        EraseBonusEntry(&m_bonusEffects[0], m_bonusEffects, m_bonusEffectCount);
    }
    EffectEntity* effect = EffectEntity::Create();
    if (effect == nullptr) return;
    effect->m_flags = uint8_t(effect->m_flags | kBonusEffectFlags);
    BindChildToBone(0, effect, this);
    effect->SetEffect(effectName.c_str());
    effect->Start(false);
    m_bonusEffects[m_bonusEffectCount++] = BonusEntry{effect->m_id, seconds};
}

void Vehicle::AttachBonusEffectFrom(const char* name, const Vec3& point) {
    // The effect plays at the vehicle's root whatever the point.
    (void)point;
    if (StrIsEmpty(name)) return;
    const PathString effectName(name);
    EffectEntity* effect = EffectEntity::Create();
    if (effect == nullptr) return;
    effect->m_flags = uint8_t(effect->m_flags | kBonusEffectFlags);
    BindChildToBone(0, effect, this);
    effect->SetEffect(effectName.c_str());
    effect->Start(true);
}

void Vehicle::UpdateBonusEffects() {
    const float step = FxFrameStep();
    for (int32_t i = 0; i < m_bonusEffectCount;) {
        BonusEntry& entry = m_bonusEffects[i];
        EffectEntity* effect = LiveFx(entry.id);
        if (effect != nullptr) {
            entry.seconds -= step;
            if (!(entry.seconds < 0.0f)) {
                ++i;
                continue;
            }
            RemoveChild(effect);
            LetFxFinish(*effect);
        }
        EraseBonusEntry(&m_bonusEffects[i], m_bonusEffects, m_bonusEffectCount);
    }
}

void Vehicle::ClearBonusEffects() {
    for (int32_t i = 0; i < m_bonusEffectCount; ++i)
        if (EffectEntity* effect = LiveFx(m_bonusEffects[i].id)) {
            RemoveChild(effect);
            LetFxFinish(*effect);
        }
    m_bonusEffectCount = 0;
}

void Vehicle::AttachFollowEffect(BaseEntity* effect) {
    if (effect != nullptr ? effect->m_id == m_followEffect : m_followEffect.IsNone()) return;
    if (BaseEntity* current = LiveFxOwner(m_followEffect)) RemoveChild(current);
    m_followEffect = kNoEntity;
    if (effect == nullptr) return;

    // It stays where it is: its place becomes an offset in the vehicle's
    // frame, which the update then moves above the roof.
    auto* follow = KyvCast<EffectEntity>(effect);
    const Matrix4 place = follow != nullptr ? follow->GetEffectTransform() : effect->GetWorldTransform();
    const Matrix4 vehicleWorld = GetWorldTransform();
    if (BaseEntity* parent = effect->GetParent()) parent->RemoveChild(effect);
    if (follow != nullptr) {
        follow->m_hasLocalTransform = true;
        follow->m_localTransform = place * vehicleWorld.InverseRigid();
    }
    BindChildToBone(0, effect, this);
    if (effect->GetParent() != this) return; // refused (an ancestor of the vehicle)
    m_followEffect = effect->m_id;
    m_followEffectBlend = g_vehFollowEffectBlendTime.GetFloat();
}

void Vehicle::UpdateFollowEffect() {
    if (m_followEffect.IsNone()) return;
    BaseEntity* entity = LiveFxOwner(m_followEffect);
    if (entity == nullptr) return;
    if (entity->GetParent() != this) {
        m_followEffect = kNoEntity;
        return;
    }
    auto* effect = KyvCast<EffectEntity>(entity);
    if (effect == nullptr) return; // only an effect keeps an offset
    // Above the box's bounding sphere in world up, in the vehicle's frame.
    const Matrix4 world = GetWorldTransform();
    const Vec3 boxCentre = (m_localBoundsMin + m_localBoundsMax) * 0.5f;
    const float radius = (m_localBoundsMax - m_localBoundsMin).Length() * 0.5f;
    const Vec3 target =
        boxCentre + world.InverseRigid().TransformVector(Vec3{0.0f, radius + kFollowLift, 0.0f});
    const Vec3 current = effect->m_hasLocalTransform ? effect->m_localTransform.GetTranslation() : Vec3{};
    const float step = FxFrameStep();
    const float blend = m_followEffectBlend;
    Vec3 position = target;
    if (step < blend) {
        position = current + (target - current) * (step / blend);
        m_followEffectBlend = blend - step;
    } else {
        m_followEffectBlend = 0.0f;
    }
    effect->SetLocalPosition(position);
    const Matrix4 place = effect->GetWorldTransform();
    effect->SetKinematicTransform(place);
}

// --- Visual restore --------------------------------------------------------------------------------

namespace {

// A model instance that was painted by deformation clears its paint at the
// next draw.
void ResetFxDeformation(BaseEntity& entity) {
    ModelInstance* instance = entity.m_modelInstance;
    if (instance != nullptr && instance->GetVertexChannel() != nullptr) instance->RequestChannelReset();
}

} // namespace

void Vehicle::VisualRestore() {
    ResetFxDeformation(*this);
    m_health = m_maxHealth;
    m_wrecked = false;

    m_dustFactor = m_mudFactor = m_wetFactor = 1.0f;
    m_dustColor = Vec3{};
    m_mudColor = Vec3{};
    m_groundMaterialIndex = -1;
    m_groundColor = 0xFFFFFFFFu;
    m_dirtTime = 0.0f;
    m_drenchTime = 0.0f;
    RefreshDirtOverrides();

    const EntityDefs* defs = GetEntityDefs();
    bool announced = false;
    for (int32_t slot = 0; slot < kPartSlots; ++slot) {
        if (BaseEntity* part = LiveFxOwner(m_parts[slot])) {
            ResetFxDeformation(*part);
            part->m_health = part->m_maxHealth;
            if (auto* vehiclePart = KyvCast<VehiclePart>(part))
                vehiclePart->SetMaterialParams(Vec3{1.0f, 1.0f, 1.0f}, Vec3{}, Vec3{});
            continue;
        }
        if (m_partDefs[slot] < 0) continue;
        // One announcement however many parts come back.
        if (!announced) {
            if (Kernel* kernel = GetKernel()) kernel->SendChecked(KernelEvent{kPartsChangedEvent, 0, 0});
            announced = true;
        }
        const EntityDef* def = defs != nullptr ? defs->GetAt(uint32_t(m_partDefs[slot])) : nullptr;
        if (def == nullptr) continue;
        const PathString defName(def->GetName());
        EquipPart(slot, defName.c_str(), false, false);
    }

    for (int32_t i = 0; i < 4; ++i) {
        if (!m_wheelBrokenOff[i]) continue;
        if (PhysicsVehicleWheel* wheel = m_wheels[i].physicsWheel) {
            const float saved = wheel->m_unused;
            if (saved > 0.0f) {
                if (m_physicsVehicle != nullptr)
                    for (int32_t index = 0; index < PhysicsVehicle::kWheelCount; ++index)
                        if (m_physicsVehicle->GetWheel(index) == wheel)
                            m_physicsVehicle->SetWheelRadius(index, saved);
                wheel->m_radius = saved;
            }
            wheel->m_unused = -1.0f;
        }
        SetWheelBrokenOff(i, false);
    }

    if (BaseEntity* smoke = LiveFxOwner(m_engineSmokeEffect)) smoke->Remove();
    m_engineSmokeEffect = kNoEntity;
    // On a server the clients restore their copy too.
    if (SendsNetEvents()) SendNetEvent(kVehicleEventVisualRestore);
}

} // namespace kyv::ai
