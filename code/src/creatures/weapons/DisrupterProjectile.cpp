// DisrupterProjectile: the def keys, the flight sweep and its hits (push,
// impact effect, stimulus, damage, shield and plane reflections), the two
// lights, removal, the save image's checks and the class pool.
#include "creatures/weapons/DisrupterProjectile.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "core/Log.h"
#include "core/Rand.h"
#include "core/TextConversions.h"
#include "core/Timer.h"
#include "creatures/creatures/BaseCharacter.h"
#include "creatures/weapons/Shield.h"
#include "entities/EntityPool.h"
#include "physics/PhysicsObject.h"
#include "physics/PhysicsSweeps.h"
#include "physics/PhysicsTraces.h"
#include "scene/Scene.h"
#include "script/ScriptDict.h"
#include "sound/SoundSystem.h"
#include "world/ai/AiStimulus.h"
#include "world/entity/DamageInfo.h"
#include "world/entity/DataDesc.h"
#include "world/entity/EffectEntity.h"
#include "world/entity/EntityContainer.h"
#include "world/entity/EntityDefs.h"
#include "world/entity/GameClasses.h"
#include "world/entity/GameMaterial.h"
#include "world/game/OnFootPlayer.h"

#define BOLT_LOG_ERROR(...) ::kyv::LogPrint("DisrupterProjectile", __LINE__, ::kyv::LOG_ERROR, __VA_ARGS__)

namespace kyv::game {

using namespace ai;

namespace {

// The flight light: inner and outer radius, intensity at spawn, and the
// flicker's ranges (intensity 0.4..1.0, inner radius 0.5..0.8).
constexpr float kBoltFlyLightFalloff = 0.7f;
constexpr float kBoltFlyLightRadius = 2.5f;
constexpr float kBoltFlyLightIntensity = 0.5f;
constexpr float kBoltFlickerIntensityBase = 0.4f;
constexpr float kBoltFlickerIntensitySpan = 0.6f;
constexpr float kBoltFlickerFalloffBase = 0.5f;
constexpr float kBoltFlickerFalloffSpan = 0.3f;
// The impact light, and how far off the surface it sits.
constexpr float kBoltImpactLightFalloff = 1.7f;
constexpr float kBoltImpactLightRadius = 2.5f;
constexpr float kBoltImpactLightLift = 0.35f;
// A reflected bolt starts this much beyond its own radius off the surface.
constexpr float kBoltReflectClearance = 0.01f;
// The stimulus of an impact: a sound heard within 20 units for 0.3 s, in
// the bullet impacts' slot.
constexpr float kBoltStimulusRadius = 20.0f;
constexpr int32_t kBoltStimulusCategory = 1;
constexpr float kBoltStimulusSeconds = 0.3f;
constexpr int32_t kBoltStimulusKind = 3;
constexpr uint32_t kBoltSoundFlags = 3;
constexpr const char* kBoltDefaultImpactType = "plasma";

using BoltDesc = DataDescFor<DisrupterProjectile>;
// KeepRestoredInBounds checks the plain numbers of this table after a restore, so a number added
// here that feeds the flight needs its check there too. m_noFlightCue is left out because FlyThink
// finds it again from the def.
constexpr DataDescEntry kBoltEntries[] = {
    BoltDesc::Field(&DisrupterProjectile::m_speed, "m_speed", kDescSaved),
    BoltDesc::Field(&DisrupterProjectile::m_mass, "m_mass", kDescSaved),
    BoltDesc::Field(&DisrupterProjectile::m_flyTime, "m_flyTime", kDescSaved),
    BoltDesc::Field(&DisrupterProjectile::m_damageVal, "m_damageVal", kDescSaved),
    BoltDesc::Field(&DisrupterProjectile::m_ttl, "m_ttl", kDescSaved),
    BoltDesc::Field(&DisrupterProjectile::m_lanchedByPlayer, "m_lanchedByPlayer", kDescSaved),
    BoltDesc::Field(&DisrupterProjectile::m_owner, "m_owner", kDescSaved),
    BoltDesc::Field(&DisrupterProjectile::m_effect, "m_effect", kDescSaved),
    BoltDesc::Field(&DisrupterProjectile::m_radius, "m_radius", kDescSaved),
    BoltDesc::Field(&DisrupterProjectile::m_color, "m_color", kDescSaved),
    BoltDesc::Custom<&DisrupterProjectile::m_lightHandle>("m_lightHandle", kDescSaved,
                                                          &g_lightHandleSerializer),
    BoltDesc::Custom<&DisrupterProjectile::m_lightHandleImpact>("m_lightHandleImpact", kDescSaved,
                                                                &g_lightHandleSerializer),
    BoltDesc::Field(&DisrupterProjectile::m_impactTime, "m_impactTime", kDescSaved),
    BoltDesc::Think<&DisrupterProjectile::FlyThink>("FlyThink"),
    BoltDesc::Think<&DisrupterProjectile::ImpactThink>("ImpactThink"),
};
constexpr DataDescHeader kBoltDataDesc =
    MakeDataDesc(kBoltEntries, "DisrupterProjectile", &g_baseEntityDataDesc);

EntityPool<DisrupterProjectile> g_boltPool;

// The bolt is built in place in a pool block, so it must end through DestroyDisrupterProjectile
// and not through delete. With no block to be had the answer is null.
kyvUnk* CreateDisrupterProjectile() {
    void* block = g_boltPool.Allocate();
    return block != nullptr ? new (block) DisrupterProjectile() : nullptr;
}

void DestroyDisrupterProjectile(kyvUnk* object) {
    if (object == nullptr) return;
    DisrupterProjectile* bolt = static_cast<DisrupterProjectile*>(object);
    // The destructor runs by hand because the pool hands out raw blocks. It must come before Free,
    // as it still reads the light slots in the block.
    bolt->~DisrupterProjectile();
    g_boltPool.Free(bolt);
}

float BoltNow() {
    return GetGameTimer().GetGameTime();
}

bool BoltFinite(const Vec3& v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

// A number key of the def, when present and a finite number.
bool BoltReadFinite(const ScriptDict& defTable, const char* key, float& out) {
    // Read into a local first, so that out keeps its earlier value when the key is absent,
    // infinite or not a number. Callers rely on this to keep their defaults.
    float value = 0.0f;
    if (!defTable.GetFloat(key, value) || !std::isfinite(value)) return false;
    out = value;
    return true;
}

LightDesc BoltLightDesc(const Vec3& position, float falloff, float radius, uint32_t color, float intensity) {
    LightDesc desc;
    desc.m_position = position;
    desc.m_falloffStart = falloff;
    desc.m_radius = radius;
    desc.m_color = color;
    desc.m_color2 = color;
    desc.m_intensity = intensity;
    return desc;
}

// Takes the slot by reference and empties it, so a second call does nothing. Impact, Remove and
// the destructor may thus each release the same light without removing one that has since been
// given to somebody else.
void BoltRemoveLight(uint8_t& slot) {
    if (slot == kNoLightHandle) return;
    GetScene().RemoveLight(slot);
    slot = kNoLightHandle;
}

} // namespace

ClassInfo& DisrupterProjectile::ClassRecord() {
    // Looked up once, at the first call, and dereferenced without a test: the class table must
    // have its "DisrupterProjectile" row before the first bolt is constructed or cast.
    static ClassInfo& record = *FindGameClass("DisrupterProjectile");
    return record;
}

DisrupterProjectile* DisrupterProjectile::Cast(kyvUnk* object) {
    return IsKindOf(object, ClassRecord()) ? static_cast<DisrupterProjectile*>(object) : nullptr;
}

DisrupterProjectile::DisrupterProjectile() {
    SetClass(&ClassRecord());
    // Made while shots fly, never part of the level's file.
    m_flags = uint8_t(m_flags | kEntityRuntime);
}

DisrupterProjectile::~DisrupterProjectile() {
    // Catches a bolt destroyed without Remove; after Remove both slots are already empty.
    BoltRemoveLight(m_lightHandle);
    BoltRemoveLight(m_lightHandleImpact);
}

const DataDescHeader* DisrupterProjectile::GetDataDesc() const {
    return &kBoltDataDesc;
}

// --- Spawn and removal ----------------------------------------------------------------------

void DisrupterProjectile::Spawn(const ScriptDict& defTable) {
    BaseEntity::Spawn(defTable);

    // The speed is settled before the range is used, because the lifetime below is divided by the
    // clamped speed and not by the def's number.
    float speed = 0.0f;
    if (BoltReadFinite(defTable, "speed", speed)) m_speed = std::clamp(speed, kMinSpeed, kMaxSpeed);
    float range = kDefaultRange;
    BoltReadFinite(defTable, "range", range);
    // The def gives a distance and the bolt keeps a time: a range of 100 at speed 50 lives 2
    // seconds. A reflection does not restart that time.
    m_ttl = range / m_speed;
    // Damage and mass are taken as they stand when finite, without limits; speed and radius are
    // clamped.
    BoltReadFinite(defTable, "damage", m_damageVal);
    BoltReadFinite(defTable, "mass", m_mass);
    float radius = 0.0f;
    if (BoltReadFinite(defTable, "radius", radius)) m_radius = std::clamp(radius, 0.0f, kMaxRadius);

    const char* effectName = defTable.GetStringDef("effect", nullptr);
    if (effectName != nullptr && effectName[0] != '\0') {
        if (EffectEntity* effect = EffectEntity::Create()) {
            // Kept as an id and not as a pointer: ReleaseEffect looks the entity up again and
            // copes with finding none.
            m_effect = effect->m_id;
            // Made again with each shot: the level file does not keep it.
            effect->m_flags = uint8_t(effect->m_flags | kEntityRuntime);
            effect->SetEffect(effectName);
            effect->Start(true);
            // Bone 0 serves when the bolt has no skeleton, when the def names no joint and when
            // the joint is unknown. Only the last of these is logged.
            int32_t bone = 0;
            const char* joint = defTable.GetStringDef("effect_joint", nullptr);
            if (m_skeletonModel != nullptr && joint != nullptr && joint[0] != '\0') {
                bone = FindBone(joint);
                if (bone < 0) {
                    BOLT_LOG_ERROR("'%s': joint '%s' not found! effect will be in center!", GetDefName(),
                                   joint);
                    bone = 0;
                }
            }
            BindChildToBone(bone, effect, this);
        }
    }

    const char* colorText = nullptr;
    if (defTable.GetString("light_color", colorText) && !ParseColor(colorText, m_color))
        BOLT_LOG_ERROR("'%s': Can't read 'light_color'", GetDefName());

    // The light comes after light_color is read: it takes m_color when it is added, and
    // UpdateFlyLight later sends only position, falloff and intensity.
    SetFlyLight(true);
    SetThink(static_cast<ThinkFn>(&DisrupterProjectile::FlyThink));
}

void DisrupterProjectile::Remove() {
    if (IsRemoved()) return;
    // The effect is let go before the base removal, while it is still attached to the bolt, so
    // that it can play out on its own.
    ReleaseEffect();
    BoltRemoveLight(m_lightHandle);
    BoltRemoveLight(m_lightHandleImpact);
    BaseEntity::Remove();
}

void DisrupterProjectile::SetOwner(BaseEntity* owner) {
    // A null owner clears the id but leaves the relationship group as it was. The group matters
    // because Impact asks IsAlly about the bolt itself, not about its owner.
    m_owner = owner != nullptr ? owner->m_id : EntityId{};
    if (owner != nullptr) SetRelationshipGroup(owner->m_relationshipGroup);
}

BaseEntity* DisrupterProjectile::GetOwner() const {
    return EntityId::Get(m_owner);
}

// --- Flight ----------------------------------------------------------------------------------

void DisrupterProjectile::FlyThink() {
    const float dt = GetGameTimer().GetDelta();
    // A paused frame (or a delta that is no time) neither moves nor ages it.
    if (!(dt > 0.0f)) return;
    // The age is counted before the move, so the frame that passes the limit neither sweeps nor
    // hits. With a lifetime of 2 s, an age of 1.99 and a frame of 0.02 the bolt is removed at
    // 2.01.
    m_flyTime += dt;
    if (m_flyTime > m_ttl) {
        if (!IsRemoved()) Remove();
        return;
    }

    const Matrix4& world = GetWorldTransform();
    // The flight direction is read from the transform each frame and is stored nowhere else, so a
    // reflection only has to turn the bolt. At speed 50 a frame of 0.02 s makes a step of 1 unit.
    const Vec3 velocity = -world.GetRow(2) * m_speed;
    const Vec3 step = velocity * dt;
    const Vec3 start = world.GetTranslation();
    // Only a damaged save image places a bolt nowhere; its light must not
    // follow it there.
    if (!BoltFinite(start) || !BoltFinite(step)) {
        Remove();
        return;
    }
    Vec3 end = start + step;

    // Made anew each frame from the current owner. Once a reflection has changed the owner, the
    // next sweep is filtered by the new one, and the bolt can strike whoever fired it.
    const TraceFilterIgnoreHierarchy filter(GetOwner());
    // A thin bolt, up to and including kRayRadius, is traced as a line and a thicker one as a
    // sphere. Both cover the whole step, so a fast bolt does not jump over thin things between two
    // frames.
    if (m_radius <= kRayRadius) {
        TraceLineAllFilter hits;
        TraceAll(&filter, start, end, hits);
        // False means the bolt has stopped and now runs ImpactThink. Leaving here keeps it from
        // being moved on and from having its flight sound started again.
        if (!HandleHits(hits, velocity, end)) return;
    } else {
        ISweepAllFilter hits;
        SweepSphereAll(hits, start, m_radius, step, &filter);
        if (!HandleHits(hits, velocity, end)) return;
    }

    // After a reflection HandleHits has replaced end with the reflected place. Using the step's
    // own end here would carry the bolt through the surface it has just left.
    SetPos(end);

    // A cue that has run out no longer counts as playing and is started again here, so the sound
    // lasts as long as the flight.
    if (!IsRemoved() && !m_noFlightCue && !IsSoundPlaying(kFlightSoundKey)) {
        const char* cue = m_def != nullptr ? m_def->GetText("sound") : nullptr;
        if (cue != nullptr)
            PlaySound(kFlightSoundKey, cue, kBoltSoundFlags, 1.0f);
        else
            m_noFlightCue = true; // the def names none: not asked again every frame
    }
    UpdateSoundPosition();
    UpdateFlyLight(end);
}

// A template because the line and the sphere query fill different list types with the same entry
// fields. Hits are taken in list order until one stops or reflects the bolt; those it passes
// through are handled and the walk goes on.
template <class Hits>
bool DisrupterProjectile::HandleHits(const Hits& hits, const Vec3& velocity, Vec3& end) {
    // Bounded by the list's capacity, so that a count above it cannot lead past the entries.
    const uint32_t count = std::min<uint32_t>(hits.m_count, Hits::kCapacity);
    for (uint32_t i = 0; i < count; ++i) {
        const auto& hit = hits.m_entries[i];
        const ImpactResult result =
            Impact(velocity, hit.m_entity, hit.m_object, hit.m_material, hit.m_point, hit.m_normal);
        if (result == kImpactStopped) return false;
        if (result == kImpactReflected) {
            // The remaining hits lie on the old path, which the bolt no longer follows, so the
            // walk ends here. The flight itself goes on, hence true.
            end = GetWorldTransform().GetTranslation();
            break;
        }
    }
    return true;
}

// Works in two stages. Every hit first gets the push, the surface effect, the stimulus and, unless
// IsAlly says otherwise, the damage; only then is it decided whether the bolt passes, reflects or
// stops. A thing the bolt passes through has therefore been pushed and damaged as well. The order
// also means that damage is dealt at its full value before a shield scales it for the return
// flight.
DisrupterProjectile::ImpactResult DisrupterProjectile::Impact(const Vec3& velocity, BaseEntity* entity,
                                                              PhysicsObject* body,
                                                              const GameMaterial* material,
                                                              const Vec3& position, const Vec3& normal) {
    // Fetched before any reflection calls SetOwner, so the stimulus and the damage of this hit are
    // credited to the owner the bolt arrived with.
    BaseEntity* owner = GetOwner();
    const float now = BoltNow();

    // The impulse is the bolt's momentum: a mass of 0.1 at speed 50 pushes with 5 along the
    // flight.
    if (body != nullptr) body->AddForceAtPos(velocity * m_mass, position, ForceMode::Impulse);

    if (material != nullptr) {
        const char* effect = m_def != nullptr ? m_def->GetText("impact_type") : nullptr;
        const int32_t bone = entity != nullptr ? entity->GetBoneOfPhysicsObject(body) : 0;
        material->PlayEffect(position, normal, effect != nullptr ? effect : kBoltDefaultImpactType, entity,
                             bone, kEffectAll);
    }

    AiStimuli::Add(owner, position, kBoltStimulusRadius, kBoltStimulusCategory, kBoltStimulusSeconds,
                   kBoltStimulusKind, now);

    const Vec3 forward = velocity.GetNormalized();
    if (entity != nullptr && !IsAlly(this, entity)) {
        DamageInfo damage;
        damage.InitWithDir(forward, position, m_damageVal, this, owner, kDmgPlasma);
        BaseCharacter::SetDamageHitBody(damage, body);
        entity->TakeDamage(damage);
    }

    if (body != nullptr && body->GetCollisionGroup() == kPassGroup) {
        // Only the player's own bolts turn at these planes; the others pass.
        if (!m_lanchedByPlayer) return kImpactPass;
        // Mirrors the flight at the plane, f - 2(f.n)n, which needs n at unit length. With f =
        // (0.6, -0.8, 0) and n = (0, 1, 0) the dot product is -0.8 and the result (0.6, 0.8, 0). A
        // normal facing the other way gives the same result.
        const Vec3 n = normal.GetNormalized();
        PlaceReflected(forward - n * (2.0f * Dot(forward, n)), position);
        BaseEntity* parent = entity != nullptr ? entity->GetParent() : nullptr;
        // The bolt now belongs to the plane's parent, or to the plane's entity when it has none,
        // and takes over that one's relationship group for the ally test of later hits.
        SetOwner(parent != nullptr ? parent : entity);
        return kImpactReflected;
    }

    if (Shield* shield = Shield::Cast(entity)) {
        BaseEntity* holder = shield->GetParent();
        const bool playersShield = holder != nullptr && holder == GetOnFootPlayerEntity();
        // The player's shield turns every bolt, while another holder's shield turns only those
        // launched by the player. Bolts of others pass through it. A reflection leaves
        // m_lanchedByPlayer alone, so a player's bolt still counts as one on its way back.
        if (!playersShield && !m_lanchedByPlayer) return kImpactPass;
        // The squared length must exceed 0.25, a length of 0.5, to count as a direction. The test
        // below is written negated so that a result that is not a number fails it too.
        Vec3 back = shield->GetReturnDirection(position);
        // An aiming point on the hit itself gives no direction: straight back.
        if (!(back.LengthSquared() > 0.25f) || !BoltFinite(back)) back = -forward;
        PlaceReflected(back, position);
        // The holder becomes the owner, or the shield itself when nobody holds it. The scaling
        // below works on the damage left so far: two shields with a share of 0.5 turn 20 into 10
        // and then 5.
        SetOwner(holder != nullptr ? holder : shield);
        // A negative share would heal what the bolt hits next.
        m_damageVal *= std::max(shield->m_returnDamageScale, 0.0f);
        return kImpactReflected;
    }

    // The bolt stops but stays as an entity to carry the flash. The flight's effect, sounds and
    // light end now, and the impact time is set before ImpactThink takes over, since that think
    // measures the flash from it.
    ReleaseEffect();
    BoltRemoveLight(m_lightHandle);
    SetImpactLight(true, position + normal * kBoltImpactLightLift);
    m_impactTime = now;
    SetThink(static_cast<ThinkFn>(&DisrupterProjectile::ImpactThink));
    return kImpactStopped;
}

void DisrupterProjectile::PlaceReflected(const Vec3& direction, const Vec3& hitPosition) {
    const Vec3 unit = direction.GetNormalized();
    Matrix4 placement = Matrix4::FromDirection(unit);
    // The offset runs along the new direction: with a radius of 0.1 the centre lies 0.11 from the
    // hit point, so the next sweep does not begin on the surface just left. Setting the whole
    // transform also turns the bolt, and FlyThink takes its velocity from that.
    placement.SetTranslation(hitPosition + unit * (m_radius + kBoltReflectClearance));
    SetTransform(placement);
}

void DisrupterProjectile::ReleaseEffect() {
    EffectEntity* effect = KyvCast<EffectEntity>(EntityId::Get(m_effect));
    if (effect != nullptr) {
        if (BaseEntity* parent = effect->GetParent()) {
            // Detached first, so the effect no longer depends on the bolt, then marked to go once
            // played, then stopped. The cleared id makes a later call, such as Remove after an
            // impact, skip all this.
            parent->RemoveChild(effect);
            effect->SetKillAfterPlay();
            effect->Stop();
            m_effect = EntityId{};
        }
    }
    // Outside the effect's block on purpose of its result: the sounds stop for a bolt without an
    // effect as well.
    if (m_soundEmitter != nullptr) m_soundEmitter->StopAll();
}

// --- The impact flash ---------------------------------------------------------------------

void DisrupterProjectile::ImpactThink() {
    // An empty slot is the sign that the flash is over. The bolt also goes at once if it came here
    // with no impact light to show.
    if (m_lightHandleImpact == kNoLightHandle) {
        Remove();
        return;
    }
    const float t = BoltNow() - m_impactTime;
    if (t > kImpactEnd) {
        BoltRemoveLight(m_lightHandleImpact); // the next update removes the bolt
        return;
    }
    // The intensity climbs from 0 to 1 over kImpactRise, then falls to 0 at kImpactEnd; both lines
    // give 1 where they meet. If the rise were 0.1 and the end 0.5, then t = 0.05 would give 0.5
    // and t = 0.3 would give 1 - 0.2 / 0.4 = 0.5. The clamp holds a negative t at 0.
    const float rising = t * (1.0f / kImpactRise);
    const float falling = 1.0f - (t - kImpactRise) * (1.0f / (kImpactEnd - kImpactRise));
    LightDesc desc;
    desc.m_intensity = std::clamp(t < kImpactRise ? rising : falling, 0.0f, 1.0f);
    // Only the intensity is filled in, so only its flag is passed; the other fields of desc are
    // not the light's real values.
    GetScene().UpdateLight(m_lightHandleImpact, desc, LIGHT_INTENSITY);
}

// --- Lights ------------------------------------------------------------------------------------

void DisrupterProjectile::SetFlyLight(bool on) {
    if (!on) {
        BoltRemoveLight(m_lightHandle);
        return;
    }
    // A light already held is kept. Adding another would overwrite the handle and leave the first
    // light with nobody to remove it.
    if (m_lightHandle != kNoLightHandle) return;
    m_lightHandle = GetScene().AddLight(BoltLightDesc(GetWorldPosition(), kBoltFlyLightFalloff,
                                                      kBoltFlyLightRadius, m_color, kBoltFlyLightIntensity));
}

void DisrupterProjectile::UpdateFlyLight(const Vec3& position) {
    if (m_lightHandle == kNoLightHandle) return;
    LightDesc desc;
    desc.m_position = position;
    // Intensity and inner radius draw separate random numbers, so they flicker independently. A
    // draw of half kRandMax gives 0.4 + 0.3 = 0.7 for the one and 0.5 + 0.15 = 0.65 for the other.
    // The product is formed in floats before the division, which keeps the fraction.
    desc.m_intensity =
        kBoltFlickerIntensityBase + kBoltFlickerIntensitySpan * float(Rand()) / float(kRandMax);
    desc.m_falloffStart = kBoltFlickerFalloffBase + kBoltFlickerFalloffSpan * float(Rand()) / float(kRandMax);
    GetScene().UpdateLight(m_lightHandle, desc, LIGHT_POSITION | LIGHT_FALLOFF | LIGHT_INTENSITY);
}

void DisrupterProjectile::SetImpactLight(bool on, const Vec3& position) {
    if (!on) {
        BoltRemoveLight(m_lightHandleImpact);
        return;
    }
    // As with the flight light, a second call must not overwrite a held handle.
    if (m_lightHandleImpact != kNoLightHandle) return;
    m_lightHandleImpact = GetScene().AddLight(
        BoltLightDesc(position, kBoltImpactLightFalloff, kBoltImpactLightRadius, m_color, 1.0f));
}

// --- The save image ---------------------------------------------------------------------------

bool DisrupterProjectile::RestorePropertiesState(BinaryBuffer& image) {
    // The serializer neither removes nor tracks a light the member held.
    BoltRemoveLight(m_lightHandle);
    BoltRemoveLight(m_lightHandleImpact);
    // The bounds are applied even when the base reports a failed restore, since some members may
    // have been read by then. The base's answer is passed on unchanged.
    const bool whole = BaseEntity::RestorePropertiesState(image);
    KeepRestoredInBounds();
    return whole;
}

bool DisrupterProjectile::RestoreState(BinaryBuffer& image) {
    const bool whole = BaseEntity::RestoreState(image);
    // The same checks may run twice in one restore; values already in bounds come through them
    // unchanged.
    KeepRestoredInBounds();
    return whole;
}

void DisrupterProjectile::KeepRestoredInBounds() {
    // The finite test must come before the clamp, because std::clamp hands a value that is not a
    // number straight back. An infinite speed becomes the default, not the nearest limit.
    if (!std::isfinite(m_speed)) m_speed = kDefaultSpeed;
    m_speed = std::clamp(m_speed, kMinSpeed, kMaxSpeed);
    if (!std::isfinite(m_radius)) m_radius = kDefaultRadius;
    m_radius = std::clamp(m_radius, 0.0f, kMaxRadius);
    // Needs the speed already repaired above, as it is the divisor here.
    if (!std::isfinite(m_ttl)) m_ttl = kDefaultRange / m_speed;
    if (!std::isfinite(m_flyTime)) m_flyTime = 0.0f;
    if (!std::isfinite(m_damageVal)) m_damageVal = kDefaultDamage;
    if (!std::isfinite(m_mass)) m_mass = 0.0f;
    // Long ago: a flash in progress ends at its next update.
    if (!std::isfinite(m_impactTime)) m_impactTime = 0.0f;
    // Any think other than the impact's, none at all included, is turned into flight below.
    const ThinkFn fly = static_cast<ThinkFn>(&DisrupterProjectile::FlyThink);
    const ThinkFn impact = static_cast<ThinkFn>(&DisrupterProjectile::ImpactThink);
    // Without its think a bolt would stay, with its lights, for good.
    SetThink(m_pfnThink == impact ? impact : fly);
}

// --- Pool, spawning, installation ---------------------------------------------------------

uint32_t DisrupterProjectile::GetPoolLiveCount() {
    return g_boltPool.GetLiveCount();
}

uint32_t DisrupterProjectile::GetPoolPageCount() {
    return g_boltPool.GetPageCount();
}

DisrupterProjectile* SpawnDisrupterProjectile(const char* defName) {
    EntityContainer* container = GetEntityContainer();
    BaseEntity* spawned = container != nullptr ? container->SpawnEntityByDefName(nullptr, defName) : nullptr;
    DisrupterProjectile* bolt = DisrupterProjectile::Cast(spawned);
    // A def of another class does spawn an entity, but the cast refuses it. It is removed here so
    // that a wrong name leaves nothing behind, and the caller gets null, as it does without a
    // container.
    if (bolt == nullptr && spawned != nullptr) spawned->Remove();
    return bolt;
}

void PlaceBoltAtMuzzle(DisrupterProjectile& bolt, const Matrix4& muzzle, const Vec3& aimPoint, float minCos) {
    const Vec3 origin = muzzle.GetTranslation();
    // A zero vector stands for no aim point, and the bolt then flies along the muzzle.
    if (!aimPoint.IsZero()) {
        const Vec3 to = aimPoint - origin;
        const float length = to.Length();
        const Vec3 axis = -muzzle.GetRow(2);
        const float axisLength = axis.Length();
        // Shuts out an aim point on the muzzle itself, one that is not finite and a muzzle without
        // an axis, each of which would spoil the divisions below.
        if (length > 0.0f && std::isfinite(length) && axisLength > 0.0f) {
            const Vec3 direction = to * (1.0f / length);
            // The bolt turns towards the aim point only inside a cone around the muzzle's axis;
            // dividing by axisLength lets a scaled muzzle serve too. With minCos 0.5, a cone of 60
            // degrees, a point 45 degrees off gives 0.71 and is accepted, while one 90 degrees off
            // gives 0 and the muzzle's own direction is used.
            if (Dot(direction, axis) / axisLength >= minCos) {
                bolt.SetPosDir(direction, origin);
                return;
            }
        }
    }
    bolt.SetTransform(muzzle);
}

bool InstallDisrupterProjectileClass() {
    // The two functions belong together: what the first takes from g_boltPool only the second
    // gives back to it.
    return InstallGameClass("DisrupterProjectile", sizeof(DisrupterProjectile), &CreateDisrupterProjectile,
                            &DestroyDisrupterProjectile, nullptr);
}

} // namespace kyv::game
