// What the four wheels leave and stir up: the ground and water probe under
// each wheel, the wheel particle effects of the ground, the skidding and
// scraping sounds, the ground report to the player's view and the skid mark
// strips.
//
// Physics values taken from the physics wheel: the suspension value is its
// extension (travel minus compression), the rest value its travel. A strip
// follows the chassis velocity at the contact point (the way the tyre really
// moves over the ground, sideways slides included) and, while that is too
// small to give a direction, the wheel's forward axis on the ground.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/StringUtils.h"
#include "core/Timer.h"
#include "particles/ParticleEffect.h"
#include "particles/ParticlesStorage.h"
#include "physics/PhysicsGroups.h"
#include "physics/PhysicsObject.h"
#include "physics/PhysicsQueries.h"
#include "physics/PhysicsVehicle.h"
#include "physics/PhysicsWorld.h"
#include "scene/Landscape.h"
#include "scene/Scene.h"
#include "scene/Skidmarks.h"
#include "sound/SoundSystem.h"
#include "world/entity/EffectEntity.h"
#include "world/entity/GameMaterial.h"
#include "world/entity/ScenePhysicsEntity.h"
#include "world/game/GameLogic.h"
#include "world/game/GameViews.h"
#include "world/game/PlayerSlots.h"
#include "world/vehicles/Vehicle.h"
#include "world/vehicles/VehicleSettings.h"

namespace kyv::ai {

// Read once per UpdateWheelEffects. At 0 no wheel gets a material or an effect kind, so running
// effects are stopped and the local views are told ground -1 with the default colour. The skidding
// and scraping sounds look up their grounds separately and are not touched.
Cvar g_vehWheelEffect("veh_wheelEffect", "1", "The wheels throw the ground's particles", CVAR_NOSAVE);

namespace {

// The probe's ray: static bodies of the default, static and water groups.
constexpr uint32_t kProbeKinds = 1;
constexpr uint32_t kProbeMask = 0x200003u;
// The ray starts this far above the top of the wheel; a ground hit nearer
// than that to the start lies above the wheel and is passed over.
constexpr float kProbeHeadroom = 1.5f;
constexpr float kProbeRadiusScale = 1.2f;

// Wheel effects: none at or below this tyre speed (units per second); the
// rate starts at kEffectBaseRate just above it.
constexpr float kEffectMinSpeed = 10.0f;
constexpr float kEffectBaseRate = 0.33f;
constexpr int32_t kEffectNone = 0;
constexpr int32_t kEffectRolling = 2;

constexpr size_t kMaxEffectName = 256;

constexpr int32_t kSplashKey = 0;
constexpr const char* kSplashCue = "water_splash";
constexpr float kScratchHold = 0.1f;

// Skid modes.
constexpr int32_t kSkidNone = 0;
constexpr int32_t kSkidNormal = 1;
constexpr int32_t kSkidBlood = 2;

// A contact speed along the ground at or below this gives no usable direction; UpdateSkidmarks
// then lays the strip along the wheel's forward axis.
constexpr float kMinSkidDirection = 0.01f;
// Added under the root of a normalisation so a zero vector stays finite.
constexpr float kNormaliseBias = 1.1920929e-7f; // 2^-23

// The landscape mark of a terrain body's owner flags.
constexpr uint32_t kWheelLandscapeMark = kSceneTerrainFlags & ~kSceneBodyFlag;

// All bits of the mark must be set, not just one of them. The general body flag is masked out of
// the mark, so it plays no part in the test.
bool IsLandscapeBody(const PhysicsObject* body) {
    return body != nullptr && (body->m_ownerFlags & kWheelLandscapeMark) == kWheelLandscapeMark;
}

// The game material of a body under a wheel: the body's own, or for the
// landscape the surface's at the contact point.
const GameMaterial* WheelBodyMaterial(const PhysicsObject* body, const Vec3& contact) {
    if (body == nullptr) return nullptr;
    return IsLandscapeBody(body) ? GetLandscapeGameMaterialAt(contact) : GetBodyGameMaterial(body);
}

// The point is wrapped into the scene's range before the lookup, and only x and z are used.
// Without a landscape the default colour is returned, so callers need no test of their own.
uint32_t LandscapeEffectsColor(const Vec3& point) {
    const Scene& scene = GetScene();
    if (scene.m_landscape == nullptr) return GameMaterial::kDefaultEffectsColor;
    const Vec3 p = scene.WrapPosition(point);
    return scene.m_landscape->GetEffectsColorAt(p.x, p.z);
}

// A zero vector comes out as zero instead of NaN. At ordinary lengths the bias is lost in
// rounding: a unit vector is divided by the root of 1 + 2^-23, which is 1 for any practical use.
Vec3 BiasedNormalise(const Vec3& v) {
    return v * (1.0f / std::sqrt(v.LengthSquared() + kNormaliseBias));
}

// The result of the ground probe: the nearest water hit and the nearest hit
// of anything else.
class WheelGroundRayCallback final : public PhysicsQueryCallback {
public:
    // Hits may arrive in any order, since each one is compared with the nearest of its own class.
    // On equal distances the first one reported stays. A hit without an object is dropped, as its
    // group could not be asked.
    void Report(const PhysicsRayHit& hit) override {
        if (hit.m_object == nullptr) return;
        if (hit.m_object->GetCollisionGroup() == kPhysicsGroupWater) {
            if (!water || hit.m_distance < waterHit.m_distance) waterHit = hit;
            water = true;
        } else {
            if (!ground || hit.m_distance < groundHit.m_distance) groundHit = hit;
            ground = true;
        }
    }

    // Each flag says whether its hit record below holds anything. They start false, so a new
    // callback is needed for every wheel; a reused one would keep the nearest hit of the wheel
    // before.
    bool water = false;
    bool ground = false;
    PhysicsRayHit waterHit;
    PhysicsRayHit groundHit;
};

// The strip kind's decal name of a skid mode.
const char* SkidmarkName(const GameMaterial* ground, int32_t mode) {
    // Without a material both modes get the default mark, blood included. The callers ask only for
    // a mode that lays marks; kSkidNone would return the ordinary one.
    if (ground == nullptr) return GameMaterial::kDefaultSkidmark;
    return mode == kSkidBlood ? ground->GetBloodSkidmark() : ground->GetSkidmark();
}

// Compares the text and not the pointers, so two materials that name the same decal count as
// equal. Null is read as empty, because strcmp must not be given null.
bool SameText(const char* a, const char* b) {
    return std::strcmp(a != nullptr ? a : "", b != nullptr ? b : "") == 0;
}

// Adds a segment and forgets the strip once the skid system dropped it.
void ContinueStrip(int32_t& strip, const Vec3& point, const Vec3& normal, const Vec3& direction) {
    // The record is looked up after the segment is added, because adding it may be what ends the
    // strip. With the handle back at -1, a wheel that still skids starts a new strip at the next
    // update. The callers pass only handles of 0 or more.
    Skidmarks_AddSegment(strip, point, normal, direction, false);
    const SkidmarkWheel* record = Skidmarks_GetWheel(strip);
    if (record == nullptr || record->m_active == 0) {
        Skidmarks_StopWheel(strip);
        strip = -1;
    }
}

void StopStrip(int32_t& strip) {
    Skidmarks_StopWheel(strip);
    strip = -1;
}

} // namespace

// Fills the contact and water fields of the wheel records. UpdateWheelEffects and UpdateSkidmarks
// read them, so this has to run first if they are to work with the current contact and not the one
// of the last update.
void Vehicle::UpdateWheelGround() {
    if (m_physicsObject == nullptr || m_physicsVehicle == nullptr) return;
    const Vec3 up = GetUp();
    const float waterResistance = m_settings != nullptr && m_settings->handling != nullptr
                                      ? m_settings->handling->m_waterResistance
                                      : 0.0f;
    int32_t inWater = 0;
    for (int32_t i = 0; i < 4; ++i) {
        WheelRecord& wheel = m_wheels[i];
        PhysicsVehicleWheel* physics = wheel.physicsWheel;
        if (physics == nullptr) continue;
        // The records and the physics vehicle number their wheels independently, so a record index
        // must go through this table before it is handed to the physics vehicle.
        const int32_t physicsIndex = kPhysicsWheelOfRecord[i];

        if (physics->m_groundObject == nullptr) {
            wheel.contactPoint = Vec3{};
            wheel.contactNormal = Vec3{0.0f, 1.0f, 0.0f};
            // The water body is not kept for a wheel in the air: its owner may
            // go before the wheel lands, and the pointer would be left behind.
            wheel.waterBody = nullptr;
            wheel.waterPoint = Vec3{};
            wheel.waterNormal = Vec3{};
            // The plain value has to be set again here, because a wheel that leaves the water by
            // jumping would otherwise keep the raised or lowered resistance of the water.
            m_physicsVehicle->SetWheelRollingResistance(physicsIndex, wheel.rollingResistance);
            continue;
        }

        const BaseEntity* part = EntityId::Get(m_parts[i]);
        const Vec3 base =
            part != nullptr ? part->GetCenter() : GetBoneWorldTransform(wheel.spinBone).GetTranslation();
        const float r = physics->m_radius;
        const float s = physics->m_suspensionExtension;
        const float q = physics->m_travel;
        // With r = 0.4, s = 0.1 and q = 0.2 the ray starts 0.1 + 0.48 + 1.5 = 2.08 above the base
        // and ends 0.48 + 0.2 - 0.1 = 0.58 below it. The extension moves both ends together, so
        // the length stays 2.4r + q + 1.5, here 2.66.
        const Vec3 from = base + up * (s + kProbeRadiusScale * r + kProbeHeadroom);
        const Vec3 to = base - up * (kProbeRadiusScale * r + q - s);
        WheelGroundRayCallback probe;
        PhysicsWorld::RayTest(from, to, probe, kProbeKinds, kProbeMask);

        // In the same example a hit at distance 1.5 lies 0.58 above the base, so only what is
        // lower counts as ground. If nothing fits, the physics wheel's own contact is used and the
        // water hit is ignored: water counts only together with ground found under it.
        if (probe.ground && probe.groundHit.m_distance > kProbeHeadroom) {
            wheel.contactPoint = probe.groundHit.m_point;
            wheel.contactNormal = probe.groundHit.m_normal;
            // The ray runs downwards, so a water hit that is no farther than the ground means a
            // surface at or above the ground. Contact point and normal still describe the bottom;
            // the water surface is kept beside them.
            if (probe.water && probe.waterHit.m_distance <= probe.groundHit.m_distance) {
                wheel.waterBody = probe.waterHit.m_object;
                wheel.waterPoint = probe.waterHit.m_point;
                wheel.waterNormal = probe.waterHit.m_normal;
                // Scales the stored base value and not the one last set, so repeated updates in
                // water do not pile up. With r = 0.4 and a water resistance of 10 the factor is
                // 0.16 * 10 * pi, about 5.03.
                m_physicsVehicle->SetWheelRollingResistance(physicsIndex, r * r * waterResistance * kPi *
                                                                              wheel.rollingResistance);
                ++inWater;
                continue;
            }
        } else {
            wheel.contactPoint = physics->m_contactPoint;
            wheel.contactNormal = physics->m_contactNormal;
        }
        wheel.waterBody = nullptr;
        wheel.waterPoint = Vec3{};
        wheel.waterNormal = Vec3{};
        m_physicsVehicle->SetWheelRollingResistance(physicsIndex, wheel.rollingResistance);
    }

    // One wheel in a puddle is not enough. The splash plays once when the second wheel gets wet
    // and is armed again as soon as fewer than two are, which includes a jump out of the water,
    // since airborne wheels are not counted.
    m_inWater = inWater >= 2;
    if (m_inWater) {
        if (!m_splashPlayed) {
            PlaySound(kSplashKey, kSplashCue, SOUND_CUE_3D, 1.0f);
            m_splashPlayed = true;
        }
    } else {
        m_splashPlayed = false;
    }
}

// Works in two parts. The first runs for every vehicle and keeps one particle entity per wheel in
// step with its ground. The second, after the local player test, reports the ground to the views
// and drives the skid cues from the skidding flags and intensities already in the wheel records.
void Vehicle::UpdateWheelEffects() {
    const bool effectsOn = g_vehWheelEffect.GetInt() != 0;
    // Holding the maximum at the minimum speed or above keeps the span below from going negative.
    // When both are equal the span is 0 and the rate is 1 at once, without a division.
    const float maxRateSpeed = std::max(g_vehWheelEffectMaxRateSpeed.GetFloat(), kEffectMinSpeed);
    const Matrix4& world = GetWorldTransform();
    const Matrix4 inverseWorld = world.InverseRigid();
    const Vec3 up = GetUp();

    int32_t groundIndex = -1;
    uint32_t groundColor = GameMaterial::kDefaultEffectsColor;
    bool groundFound = false;

    for (int32_t i = 0; i < 4; ++i) {
        WheelRecord& wheel = m_wheels[i];
        const PhysicsVehicleWheel* physics = wheel.physicsWheel;
        if (physics == nullptr) continue;

        int32_t effectKind = kEffectNone;
        float rate = 1.0f;
        const GameMaterial* material = nullptr;
        uint32_t color = GameMaterial::kDefaultEffectsColor;
        const bool right = i == 1 || i == 3;
        const bool backwards = physics->m_spinRate < 0.0f;

        const PhysicsObject* body = wheel.waterBody != nullptr ? wheel.waterBody : physics->m_groundObject;
        if (body != nullptr && effectsOn) {
            if (IsLandscapeBody(body)) {
                material = GetLandscapeGameMaterialAt(wheel.contactPoint);
                color = LandscapeEffectsColor(wheel.contactPoint);
            } else {
                material = GetBodyGameMaterial(body);
                if (material != nullptr) color = material->GetEffectsColor();
            }
            // This is the speed of the tread and not of the car: 50 rad/s at a radius of 0.4 gives
            // 20. A wheel spinning on the spot therefore throws particles, while a locked one
            // sliding along throws none.
            const float speed = std::fabs(physics->m_spinRate) * physics->m_radius;
            if (speed > kEffectMinSpeed) {
                effectKind = kEffectRolling;
                const float span = maxRateSpeed - kEffectMinSpeed;
                // With a maximum rate speed of 50 the span is 40, so a tyre speed of 30 gives 20 /
                // 40 + 0.33 = 0.83. Because of the base rate, the cap of 1 is already reached at
                // 36.8.
                rate =
                    span > 0.0f ? std::min(1.0f, (speed - kEffectMinSpeed) / span + kEffectBaseRate) : 1.0f;
            }
        }

        // A ground without a second wheels_effect entry throws nothing.
        const char* name = nullptr;
        if (effectKind == kEffectRolling) {
            name = material != nullptr ? material->GetWheelRollingEffect() : nullptr;
            if (StrIsEmpty(name)) effectKind = kEffectNone;
        }

        auto* effect = KyvCast<EffectEntity>(EntityId::Get(wheel.effectEntity));
        if (effectKind == kEffectNone) {
            if (effect != nullptr) effect->Stop();
            wheel.effectEntity = kNoEntity;
            effect = nullptr;
        } else {
            // material is set here: a null one left the name null, and the empty test above turned
            // the kind into kEffectNone. That test must therefore go on counting a null name as
            // empty.
            const int32_t materialIndex = material->GetIndex();
            // The record still holds the kind and material of the last update; they are written at
            // the end of the loop. A change of ground alone does not restart anything: an effect
            // that already plays this name goes on without a break.
            if (effect == nullptr || wheel.effectKind != effectKind ||
                wheel.effectMaterial != materialIndex) {
                if (effect == nullptr || !effect->PlaysEffect(name)) {
                    if (effect != nullptr) effect->Stop();
                    wheel.effectEntity = kNoEntity;
                    effect = EffectEntity::Create();
                    if (effect != nullptr) {
                        effect->m_flags = uint8_t(effect->m_flags | kEntityRuntime);
                        // Thrown to the other side: a right wheel rolling
                        // forwards, a left one backwards.
                        char mirrored[kMaxEffectName];
                        std::snprintf(mirrored, sizeof mirrored, "%s_r", name);
                        const ParticlesStorage* storage = ParticlesStorage::Get();
                        // The mirrored effect is optional. If the storage does not know the name
                        // with "_r", or there is no storage, the plain effect is used for both
                        // sides.
                        const bool useMirrored = right != backwards && storage != nullptr &&
                                                 storage->FindEffect(mirrored) != nullptr;
                        effect->SetEffect(useMirrored ? mirrored : name);
                        effect->m_effect.SetTint(color);
                        effect->Start(true);
                        BindChildToBone(0, effect, this);
                        wheel.effectEntity = effect->m_id;
                    }
                }
            }
        }

        if (effect != nullptr) {
            Vec3 point;
            Vec3 normal;
            if (wheel.waterBody != nullptr) {
                point = wheel.waterPoint;
                normal = wheel.waterNormal;
            } else if (physics->m_groundObject != nullptr) {
                point = wheel.contactPoint;
                normal = wheel.contactNormal;
            } else {
                point = GetBoneWorldTransform(wheel.spinBone).GetTranslation() - up * physics->m_radius;
                normal = physics->m_contactNormal;
            }
            // In the air the physics wheel has no normal: the body's up
            // keeps the frame a rotation.
            if (normal.LengthSquared() < 1e-6f) normal = up;
            Vec3 back = world.GetRow(2);
            if (backwards) back = -back;
            // Two cross products lay the vehicle's axis onto the surface. With normal Y and back
            // Z, side is Y x Z = X, and X x Y gives Z again. On a slope, back loses its part along
            // the normal, so the three axes stay at right angles.
            const Vec3 side = BiasedNormalise(Cross(normal, back));
            back = BiasedNormalise(Cross(side, normal));
            Matrix4 frame = Matrix4::FromAxes(side, normal, back);
            frame.SetTranslation(point);
            const float steering = m_physicsVehicle != nullptr
                                       ? m_physicsVehicle->m_wheelSteering[kPhysicsWheelOfRecord[i]]
                                       : 0.0f;
            // Read from left to right: steer about the wheel's own normal, go to the world by the
            // contact frame, then into the vehicle's space, which the bound effect's local
            // transform needs. The effect transform set just below is worked out from this value,
            // so the order must stay.
            effect->m_localTransform = Matrix4::RotationY(steering) * frame * inverseWorld;
            effect->m_hasLocalTransform = true;
            effect->m_effect.SetTransform(effect->GetEffectTransform());
            effect->SetRate(rate);
        }

        // The first wheel in record order that has a material speaks for the whole vehicle, with
        // water taken before the ground below it.
        if (material != nullptr && !groundFound) {
            groundFound = true;
            groundIndex = material->GetIndex();
            groundColor = color;
        }
        wheel.effectKind = effectKind;
        if (material != nullptr) wheel.effectMaterial = material->GetIndex();
    }

    SoundSystem* sound = SoundSystem::Get();
    // Other vehicles end here. Their cues are stopped and the handles forgotten, so when a local
    // player takes over such a vehicle, the sound starts anew and not with a stale handle.
    if (!IsLocalPlayerVehicle()) {
        if (sound != nullptr) {
            sound->StopCue(m_skidSoundCue);
            sound->StopCue(m_skidSoundOldCue);
        }
        m_skidSoundCue = -1;
        m_skidSoundOldCue = -1;
        return;
    }

    // The ground report to each local view this vehicle is seen from.
    if (const GameLogic* logic = GetGameLogic()) {
        const PlayerSlots& players = logic->GetPlayers();
        for (int32_t view = 0; view < kLocalViews; ++view) {
            if (players.GetLocalPlayerEntity(view, logic->GetLocalSlot(), logic->IsSplitScreen()) != this)
                continue;
            if (IPlayerView* playerView = GetPlayerView(view))
                playerView->SetWheelSurface(groundFound ? groundIndex : -1, groundColor);
        }
    }

    // The skidding wheels' grounds; a tyreless wheel scrapes instead.
    int32_t skiddingCount = 0;
    const GameMaterial* firstSkidding = nullptr;
    bool scraping = false;
    const GameMaterial* scrapeGround = nullptr;
    float intensity = 0.0f;
    for (int32_t i = 0; i < 4; ++i) {
        const WheelRecord& wheel = m_wheels[i];
        intensity = std::max(intensity, wheel.skidIntensity);
        const PhysicsVehicleWheel* physics = wheel.physicsWheel;
        if (!wheel.skidding || physics == nullptr) continue;
        const PhysicsObject* body = wheel.waterBody != nullptr ? wheel.waterBody : physics->m_groundObject;
        const GameMaterial* ground = WheelBodyMaterial(body, wheel.contactPoint);
        // A broken off wheel is kept out of the skidding count, so it can neither start the skid
        // cue nor hold it up. Only the first such ground is remembered for the scraping sound.
        if (m_wheelBrokenOff[i]) {
            scraping = true;
            if (scrapeGround == nullptr) scrapeGround = ground;
            continue;
        }
        if (ground == nullptr) continue;
        if (firstSkidding == nullptr) firstSkidding = ground;
        ++skiddingCount;
    }
    // When no tyre skids, the last material stays current. Otherwise the end of a skid would look
    // like a change of ground and push the cue into the old slot.
    const GameMaterial* skidGround = firstSkidding != nullptr ? firstSkidding : m_skidSoundMaterial;

    const float delta = GetGameTimer().GetDelta();
    // No time passes while the game is paused, so live cues are paused and keep their handles. The
    // first update with a delta other than 0 lets them go on, before any volume is worked out.
    if (delta == 0.0f || IsRemoved()) {
        if (sound != nullptr) {
            for (const CueHandle cue : {m_skidSoundCue, m_skidSoundOldCue})
                if (sound->IsCueLive(cue) && !sound->IsCuePaused(cue)) sound->PauseCue(cue, true);
        }
        return;
    }
    if (sound != nullptr) {
        for (const CueHandle cue : {m_skidSoundCue, m_skidSoundOldCue})
            if (sound->IsCuePaused(cue)) sound->PauseCue(cue, false);
    }

    // There is room for one fading cue. On a change of ground the one still fading is cut off, the
    // current one takes its place, and the empty current slot lets the new ground's sound start
    // below.
    if (sound != nullptr && sound->IsCueLive(m_skidSoundCue) && skidGround != m_skidSoundMaterial) {
        sound->StopCue(m_skidSoundOldCue);
        m_skidSoundOldCue = m_skidSoundCue;
        m_skidSoundCue = -1;
    }
    m_skidSoundMaterial = skidGround;

    if (scraping) {
        // The scraping wheel's own ground when no tyre skids anywhere.
        const GameMaterial* scratchGround = firstSkidding != nullptr  ? firstSkidding
                                            : scrapeGround != nullptr ? scrapeGround
                                                                      : skidGround;
        // Only the handles and the material change hands here; this method starts no scraping cue.
        // The cue in the old slot is stopped before it is overwritten, since its handle would be
        // lost.
        if (scratchGround != m_scratchSoundMaterial) {
            if (sound != nullptr && sound->IsCuePlaying(m_scratchSoundOldCue))
                sound->StopCue(m_scratchSoundOldCue);
            m_scratchSoundOldCue = m_scratchSoundCue;
            m_scratchSoundMaterial = scratchGround;
            m_scratchSoundCue = -1;
        }
        // Every update with a scraping wheel moves the end to 0.1 s ahead, so a gap shorter than
        // that between two scrapes does not let the time run out.
        m_scratchSoundUntil = GetGameTimer().GetGameTime() + kScratchHold;
    }

    if (sound == nullptr) return;
    const float fade = g_vehWheelSkiddingSndFade.GetFloat();
    // The most a volume may change in this update; the fade setting is the time from 0 to 1. With
    // a fade of 0.5 s and a delta of 0.02 s that is 0.04. A setting of 0 allows the full change at
    // once.
    const float w = fade > 0.0f ? delta / fade : 1.0f;
    const Vec3 position = GetWorldPosition();

    if (sound->IsCuePlaying(m_skidSoundCue)) {
        const float h = sound->GetCueVolume(m_skidSoundCue);
        float volume = h;
        // A single skidding tyre is not enough to hold the sound. With two or more the volume
        // follows the intensity by steps: at 0.5 with a step of 0.04 and an intensity of 0.6 it
        // becomes 0.54, and from 0.58 it stops at 0.6.
        const bool fadingOut = skiddingCount <= 1;
        if (fadingOut)
            volume = h - w;
        else
            volume = h < intensity ? std::min(h + w, intensity) : std::max(h - w, intensity);
        volume = std::min(volume, 1.0f);
        // Only a fading cue ends at silence; one that follows the tyres stays.
        if (fadingOut && volume <= 0.0f) {
            sound->StopCue(m_skidSoundCue);
        } else {
            if (volume != h) sound->SetCueVolume(m_skidSoundCue, volume);
            sound->SetCuePosition(m_skidSoundCue, position);
        }
    }
    // The cue starts silent and is raised by the block above in later updates. One that was just
    // faded out is not started again here, because fading needs at most one skidding tyre and
    // starting needs two.
    if (!sound->IsCueLive(m_skidSoundCue) && skiddingCount > 1) {
        m_skidSoundCue = -1;
        if (m_skidSoundMaterial != nullptr && !StrIsEmpty(m_skidSoundMaterial->GetSkiddingSound()))
            m_skidSoundCue =
                sound->PlayCue(m_skidSoundMaterial->GetSkiddingSound(), SOUND_CUE_2D, 0.0f, position);
    }
    FadeCue(m_skidSoundOldCue, w, position);
}

void Vehicle::UpdateSkidmarks() {
    if (m_physicsObject == nullptr) return;
    const float now = GetGameTimer().GetGameTime();
    for (int32_t i = 0; i < 4; ++i) {
        WheelRecord& wheel = m_wheels[i];
        const PhysicsVehicleWheel* physics = wheel.physicsWheel;
        if (physics == nullptr) continue;
        // The negated comparison also refuses a width that is not a number. A wheel in the air
        // keeps its last ground material; one on the ground has it refreshed below.
        if (physics->m_groundObject == nullptr || EntityId::Get(m_parts[i]) == nullptr ||
            !(wheel.skidMarkWidth > 0.0f)) {
            StopStrip(wheel.skidMark);
            StopStrip(wheel.previousSkidMark);
            // The driving callback grips with the ground's friction whether
            // or not this wheel lays marks.
            if (physics->m_groundObject != nullptr)
                wheel.groundMaterial = WheelBodyMaterial(physics->m_groundObject, wheel.contactPoint);
            continue;
        }

        const GameMaterial* ground = WheelBodyMaterial(physics->m_groundObject, wheel.contactPoint);
        int32_t mode = kSkidNone;
        // Blood outranks ordinary skidding and needs no skid at all, only a rolling wheel whose
        // blood time has not run out.
        if (wheel.bloodTime > now)
            mode = kSkidBlood;
        else if (wheel.skidding || (ground != nullptr && ground->GetWheelDiving() != 0.0f))
            mode = kSkidNormal; // soft ground always takes tracks

        // The strip is changed only if the decal really differs, so two grounds that share a mark
        // continue one strip. The old strip is paused and still gets this wheel's points below
        // until the skid system drops it, which is why a strip in the previous slot must be
        // stopped first.
        if (wheel.skidMark >= 0 && mode != kSkidNone && wheel.skidMode != kSkidNone &&
            (ground != wheel.groundMaterial || mode != wheel.skidMode) &&
            !SameText(SkidmarkName(wheel.groundMaterial, wheel.skidMode), SkidmarkName(ground, mode))) {
            StopStrip(wheel.previousSkidMark);
            wheel.previousSkidMark = wheel.skidMark;
            Skidmarks_PauseWheel(wheel.previousSkidMark);
            wheel.skidMark = -1;
        }

        const Vec3& point = wheel.contactPoint;
        const Vec3& normal = wheel.contactNormal;
        Vec3 travel = physics->m_contactVelocity;
        // Takes out the part along the normal, which must have unit length. A velocity of (3, -1,
        // 0) on flat ground has a dot product of -1 and becomes (3, 0, 0), so a bouncing wheel
        // does not tilt its strip.
        travel = travel - normal * Dot(travel, normal);
        const Vec3 direction =
            travel.Length() > kMinSkidDirection ? travel.GetNormalized() : physics->m_forwardWorld;

        if (mode != kSkidNone && wheel.skidMark < 0)
            wheel.skidMark = Skidmarks_StartWheel(point, normal, direction, wheel.skidMarkWidth,
                                                  SkidmarkName(ground, mode));
        else if (wheel.skidMark >= 0 && mode != wheel.skidMode) {
            // A strip is paused and not stopped when the skid ends. The handle stays, so a skid
            // that returns soon goes on in the same strip, unless ContinueStrip has let it go by
            // then.
            if (mode == kSkidNone)
                Skidmarks_PauseWheel(wheel.skidMark);
            else if (mode == kSkidNormal)
                Skidmarks_ResumeWheel(wheel.skidMark);
        }
        if (wheel.skidMark >= 0) ContinueStrip(wheel.skidMark, point, normal, direction);
        if (wheel.previousSkidMark >= 0) ContinueStrip(wheel.previousSkidMark, point, normal, direction);

        // Stored last, because the comparisons above need the values of the previous update. The
        // ground material is also read when the wheel's pose is set, where it gives the depth the
        // wheel sinks into the ground.
        wheel.skidMode = mode;
        wheel.groundMaterial = ground;
    }
}

} // namespace kyv::ai
