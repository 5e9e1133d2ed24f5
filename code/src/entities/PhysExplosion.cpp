// Explosions: the blast wave's push, damage, marks, shake and stimulus, the
// armed physics explosion, the travelling wedge and the recent-explosion
// list.
#include "entities/PhysExplosion.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <iterator>
#include <limits>

#include "core/Cvar.h"
#include "core/Log.h"
#include "core/TextConversions.h"
#include "core/Timer.h"
#include "entities/PointLight.h"
#include "physics/GameDebugShapes.h"
#include "physics/PhysicsObject.h"
#include "physics/PhysicsOverlap.h"
#include "physics/PhysicsQueries.h"
#include "physics/PhysicsTraces.h"
#include "physics/PhysicsWorld.h"
#include "render/DebugDraw.h"
#include "world/ai/AiStimulus.h"
#include "world/entity/DamageInfo.h"
#include "world/entity/DataDesc.h"
#include "world/entity/EffectEntity.h"
#include "world/entity/EntityContainer.h"
#include "world/entity/EntityDefs.h"
#include "world/entity/GameClasses.h"
#include "world/entity/GameMaterial.h"
#include "world/game/GameViews.h"

namespace kyv::game {

using namespace ai;

namespace {

// Any non-zero value makes Detonate log the blast and each victim's damage and draw a sphere of
// the blast radius.
Cvar g_debugExplosions("cl_debugExplosions", "0", nullptr, CVAR_NOSAVE, 0, 1);
// Length of the sideways step Reaches takes along a blocking surface before it looks at the target
// again.
Cvar g_explosionEnvelopeDist("ai_explosionEnvelopeDist", "0.5", nullptr, CVAR_NOSAVE,
                             std::numeric_limits<float>::lowest(), std::numeric_limits<float>::max());
// Slope of the falloff between the minimum distance and the radius. At 0 the blast keeps full
// strength right up to the radius, at 1 it fades to nothing there, and at 2 it is already spent
// halfway.
Cvar g_linearExplosions("game_linearExplosions", "1.0", nullptr, CVAR_NOSAVE,
                        std::numeric_limits<float>::lowest(), std::numeric_limits<float>::max());

// Added to every squared length before its square root, so a zero vector
// normalises to zero instead of NaN.
constexpr float kNormaliseEpsilon = 1.1920929e-7f;
// The push acts as if the body stood 30% of the radius further out.
constexpr float kPushDistanceShare = 0.3f;
constexpr float kSpinScale = 353.42917f;
// The blocked trace steps back this far from the surface it hit.
constexpr float kSurfaceBackStep = 0.02f;
constexpr uint32_t kBlastSightMask = 2u;
constexpr uint32_t kDecalKinds = 1u;
constexpr uint32_t kDecalMask = 2u;
constexpr float kDecalBackStep = 0.1f;
constexpr uint32_t kBlastDebugColour = 0xFFFF0000u;
constexpr float kDebugSphereSeconds = 3.0f;
// The stimulus of a detonation: heard within 40 units by sense 1, for a
// second of game time.
constexpr float kStimulusRadius = 40.0f;
constexpr int32_t kStimulusCategory = 1;
constexpr float kStimulusSeconds = 1.0f;
constexpr float kUpTermMin = 0.1f;
constexpr float kUpTermMax = 0.9f;
constexpr float kRecentExplosionLife = 1.0f;
// The flash of light a definition may ask for.
constexpr float kLightMaxRadius = 8.0f;
constexpr uint32_t kLightColour = 0xC8B496FFu; // "200 180 150 255"
constexpr float kLightTime = 0.3f;
constexpr int32_t kWaveSoundKey = 0;
constexpr uint32_t kWaveSoundFlags = 3u;

// The epsilon also shortens very small vectors: one of length 0.001 comes out about 0.945 long. At
// ordinary distances the difference is negligible.
Vec3 Normalised(const Vec3& v) {
    return v * (1.0f / std::sqrt(Dot(v, v) + kNormaliseEpsilon));
}

// Keeps up_term within 0.1 to 0.9, so a push has some lift but the lift stays below the unit
// direction it is added to.
float ClampUpTerm(float value) {
    return value < kUpTermMin ? kUpTermMin : (value > kUpTermMax ? kUpTermMax : value);
}

// Holds no state, so one shared instance can serve any number of blasts.
class AcceptAllBlastFilter final : public BlastFilter {
public:
    bool ExcludeFromDamage(const BaseEntity&) const override { return false; }
    bool ExcludeFromPush(const BaseEntity&) const override { return false; }
};

// The shake values of a definition: on with apply_shake, from twice the
// radius and the fixed amplitude, frequency and duration, then its `shake`
// table.
struct ShakeKeys {
    bool on = false;
    float radius = 0.0f, amplitude = 5.0f, frequency = 50.0f, duration = 1.0f;
};

// The radius passed in is the fallback for the shake table's own. When the shake is off this
// returns early and leaves the other values as they were, so callers copy them only after checking
// `on`.
void ReadShake(const ScriptDict& defTable, float radius, ShakeKeys& shake) {
    defTable.GetBool("apply_shake", shake.on);
    if (!shake.on) return;
    shake.radius = radius;
    shake.amplitude = 5.0f;
    shake.frequency = 50.0f;
    shake.duration = 1.0f;
    ScriptDict table;
    if (!defTable.GetTable("shake", table)) return;
    table.GetFloat("radius", shake.radius);
    table.GetFloat("amplitude", shake.amplitude);
    table.GetFloat("frequency", shake.frequency);
    table.GetFloat("duration", shake.duration);
}

void StartViewShake(const Vec3& origin, float radius, float amplitude, float frequency, float duration) {
    if (IPlayerView* view = GetPlayerView(0))
        view->AddShake(origin, radius, amplitude, frequency, duration, -1);
}

// The entities one blast damages, each once with its shortest offset from
// the centre, in the order first reached. An index by entity (open
// addressing, twice the list's size) keeps the look-up per body constant: a
// blast may reach 128 bodies.
class BlastDamageList {
public:
    // The offset runs from the blast centre to the entity's centre. Its length later sets the
    // damage and its direction the damage direction.
    struct Entry {
        BaseEntity* entity;
        Vec3 offset;
    };

    // -1 marks an empty slot, since 0 is a valid position in m_entries.
    BlastDamageList() { std::fill(std::begin(m_index), std::end(m_index), int16_t(-1)); }
    // Lists the entity, or keeps the shorter offset of one listed; the
    // entities past the list's size are left out.
    void Add(BaseEntity* entity, const Vec3& offset) {
        // Linear probing from the hashed slot. The walk must meet an empty slot, because at most
        // 128 of the 256 slots are ever filled.
        uint32_t slot = Hash(entity);
        while (m_index[slot] >= 0) {
            Entry& listed = m_entries[m_index[slot]];
            if (listed.entity == entity) {
                if (Dot(offset, offset) < Dot(listed.offset, listed.offset)) listed.offset = offset;
                return;
            }
            slot = (slot + 1) & (kSlots - 1);
        }
        // Tested only after the search, so an entity already listed can still get a shorter offset
        // when the list is full.
        if (m_count >= BlastWave::kMaxDamaged) return;
        m_index[slot] = int16_t(m_count);
        m_entries[m_count++] = Entry{entity, offset};
    }
    int32_t GetCount() const { return m_count; }
    const Entry& Get(int32_t i) const { return m_entries[i]; }

private:
    // A power of two, so masking with kSlots - 1 wraps 255 back to 0.
    static constexpr uint32_t kSlots = 2 * BlastWave::kMaxDamaged;
    static_assert((kSlots & (kSlots - 1)) == 0, "the index wraps by a mask");
    static uint32_t Hash(const BaseEntity* entity) {
        // The multiplication spreads the pointer's bits upwards and the shift keeps the top eight,
        // giving 0 to 255, exactly the slot range. If kMaxDamaged grows, the shift has to shrink
        // with it, or the hash will not reach the added slots.
        return uint32_t((uint64_t(reinterpret_cast<uintptr_t>(entity)) * 0x9E3779B97F4A7C15ull) >> 56) &
               (kSlots - 1);
    }

    Entry m_entries[BlastWave::kMaxDamaged];
    int32_t m_count = 0;
    int16_t m_index[kSlots];
};

using BlastWaveDesc = DataDescFor<BlastWave>;
// m_filter and m_nearMaterial have no entry here. The first has to be set again by whoever wants a
// filter other than the default; the second is worked out during the detonation.
constexpr DataDescEntry kBlastWaveEntries[] = {
    BlastWaveDesc::Field(&BlastWave::m_forceIntensity, "m_forceIntensity", kDescSaved),
    BlastWaveDesc::Field(&BlastWave::m_damageIntensity, "m_damageIntensity", kDescSaved),
    BlastWaveDesc::Field(&BlastWave::m_blastMinDistance, "m_blastMinDistance", kDescKeyed,
                         "blast_minDistance"),
    BlastWaveDesc::Field(&BlastWave::m_blastMaxDistance, "m_blastMaxDistance", kDescKeyed, "blast_radius"),
    BlastWaveDesc::Field(&BlastWave::m_upTerm, "m_upTerm", kDescSaved),
    BlastWaveDesc::Field(&BlastWave::m_velocityChange, "m_velocityChange", kDescSaved),
    BlastWaveDesc::Field(&BlastWave::m_damageCoef, "m_damageCoef", kDescSaved),
    BlastWaveDesc::Field(&BlastWave::m_blastFlags, "m_blastFlags", kDescSaved),
    BlastWaveDesc::Field(&BlastWave::m_applyShake, "m_applyShake", kDescSaved),
    BlastWaveDesc::Field(&BlastWave::m_shakeRadius, "m_shakeRadius", kDescSaved),
    BlastWaveDesc::Field(&BlastWave::m_shakeAmplitude, "m_shakeAmplitude", kDescSaved),
    BlastWaveDesc::Field(&BlastWave::m_shakeFrequency, "m_shakeFrequency", kDescSaved),
    BlastWaveDesc::Field(&BlastWave::m_shakeDuration, "m_shakeDuration", kDescSaved),
    BlastWaveDesc::Field(&BlastWave::m_owner, "m_owner", kDescSaved),
    BlastWaveDesc::Field(&BlastWave::m_actionOnOwner, "m_actionOnOwner", kDescSaved),
    BlastWaveDesc::Field(&BlastWave::m_findNearMaterial, "m_findNearMaterial", kDescSaved),
    BlastWaveDesc::Field(&BlastWave::m_checkOcclusion, "m_checkOcclusion", kDescSaved),
    BlastWaveDesc::Field(&BlastWave::m_applyDamage, "m_applyDamage", kDescSaved),
};
constinit const DataDescHeader kBlastWaveDataDesc =
    MakeDataDesc(kBlastWaveEntries, "BlastWave", &g_baseEntityDataDesc);

using PhysExplosionDesc = DataDescFor<PhysExplosion>;
// m_noOcclusionCheck takes effect only through Explode, which turns it into m_checkOcclusion.
constexpr DataDescEntry kPhysExplosionEntries[] = {
    PhysExplosionDesc::Field(&PhysExplosion::m_activator, "m_activator", kDescSaved),
    PhysExplosionDesc::Field(&PhysExplosion::m_noOcclusionCheck, "m_noOcclusionCheck", kDescKeyed,
                             "no_occlusion_check"),
    PhysExplosionDesc::Input<&PhysExplosion::ActionExplode>("ActionExplode", "Explode"),
    PhysExplosionDesc::Output(&PhysExplosion::m_explosionEvent, "m_explosionEvent", "OnExplosion"),
};
constinit const DataDescHeader kPhysExplosionDataDesc =
    MakeDataDesc(kPhysExplosionEntries, "PhysExplosion", &kBlastWaveDataDesc);

kyvUnk* CreateBlastWave() {
    return new BlastWave();
}
kyvUnk* CreatePhysExplosion() {
    return new PhysExplosion();
}
kyvUnk* CreateDirectedBlastWave() {
    return new DirectedBlastWave();
}

// Only the first g_recentCount records are valid; the slots after them hold stale data.
RecentExplosion g_recent[RecentExplosions::kCapacity];
int32_t g_recentCount = 0;

} // namespace

const BlastFilter& BlastFilter::AcceptAll() {
    // Built on first use and kept until the program ends, so the default m_filter pointer of every
    // blast stays valid.
    static const AcceptAllBlastFilter filter;
    return filter;
}

// --- BlastWave ---------------------------------------------------------------------------------

ClassInfo& BlastWave::ClassRecord() {
    // Looked up once and then kept. The class must be installed (InstallExplosionClasses) before
    // the first call, because the result is dereferenced unchecked.
    static ClassInfo& record = *FindGameClass("BlastWave");
    return record;
}

BlastWave* BlastWave::Cast(kyvUnk* object) {
    return IsKindOf(object, ClassRecord()) ? static_cast<BlastWave*>(object) : nullptr;
}

BlastWave::BlastWave() {
    SetClass(&ClassRecord());
    m_flags = uint8_t(m_flags | kEntityNoDrawing);
    m_flags2 = uint8_t(m_flags2 | kEntityAlwaysVisible);
}

const DataDescHeader* BlastWave::GetDataDesc() const {
    return &kBlastWaveDataDesc;
}

// The order of the reads matters: the distance check and the fallback shake radius both need the
// final m_blastMaxDistance.
void BlastWave::Spawn(const ScriptDict& defTable) {
    BaseEntity::Spawn(defTable);
    defTable.GetFloat("intensity", m_forceIntensity);
    defTable.GetFloat("damage_intensity", m_damageIntensity);
    defTable.GetFloat("blast_radius", m_blastMaxDistance);
    defTable.GetFloat("blast_minDistance", m_blastMinDistance);
    defTable.GetBool("apply_damage", m_applyDamage);
    // Falloff relies on the minimum not exceeding the radius. Equal values are allowed: the blast
    // then has full strength up to that distance and none beyond it.
    if (m_blastMinDistance > m_blastMaxDistance) {
        const char* defName = GetDefName();
        KYV_LOG_ERROR("minDistance > maxDistance for BlastWave def '%s'", defName != nullptr ? defName : "");
        m_blastMinDistance = 0.0f;
    }
    // Without the key the lift is 0.1; a value of 2 is cut to 0.9.
    m_upTerm = Vec3{0.0f, ClampUpTerm(defTable.GetFloatDef("up_term", kUpTermMin)), 0.0f};
    defTable.GetBool("direct_velocity_change", m_velocityChange);
    ShakeKeys shake;
    // Seeded from the member, which is true by default, whereas DirectedBlastWave starts from
    // false.
    shake.on = m_applyShake;
    ReadShake(defTable, 2.0f * m_blastMaxDistance, shake);
    m_applyShake = shake.on;
    // With the shake off, ShakeKeys still holds its initial values, radius 0 among them, which
    // must not replace the members.
    if (shake.on) {
        m_shakeRadius = shake.radius;
        m_shakeAmplitude = shake.amplitude;
        m_shakeFrequency = shake.frequency;
        m_shakeDuration = shake.duration;
    }
    if (defTable.IsValid()) {
        // These keys can only add flags; a false value does not clear one already set.
        if (defTable.GetBoolDef("no_posteffect", false)) m_blastFlags |= kNoPostEffect;
        if (defTable.GetBoolDef("no_stun", false)) m_blastFlags |= kNoStun;
        if (defTable.GetBoolDef("never_gib", false)) m_blastFlags |= kNeverGib;
    }
    // PhysExplosion::Spawn switches this off again after calling here.
    SetUpdating(true);
}

// Runs once, since Detonate ends by removing the entity.
void BlastWave::Update() {
    Detonate();
}

float BlastWave::GetFalloff(float distance) const {
    return Falloff(distance, g_linearExplosions.GetFloat());
}

// With minimum 10, radius 50 and slope 1, a distance of 30 gives 1 - 20 / 40 = 0.5. The two early
// returns also keep the division from being reached when minimum and radius are equal.
float BlastWave::Falloff(float distance, float slope) const {
    if (distance <= m_blastMinDistance) return 1.0f;
    if (distance > m_blastMaxDistance) return 0.0f;
    const float factor =
        1.0f - (distance - m_blastMinDistance) / (m_blastMaxDistance - m_blastMinDistance) * slope;
    // A slope above 1 would otherwise go negative before the radius and turn the push into a pull.
    return factor > 0.0f ? factor : 0.0f;
}

// Takes up to three traces: straight to the target, a short step sideways along the blocking
// surface, and from there to the target again. An entity that is not damageable gets only the
// first.
bool BlastWave::Reaches(const BaseEntity& entity, const Vec3& centre, const Vec3& target,
                        float envelope) const {
    TraceResult trace;
    if (TraceVisible(centre, target, trace, kBlastSightMask)) return true;
    if ((entity.m_flags & kEntityDamageable) == 0) return false;
    // Round the edge that blocked it: back off the surface, slide the
    // approach along it by the envelope, then look again.
    const Vec3 n = Normalised(target - centre);
    const Vec3 normal = trace.m_normal;
    // Stepping back along the approach keeps the next trace from starting on the surface it has
    // just hit.
    const Vec3 from = trace.m_point - n * kSurfaceBackStep;
    // The double cross product removes the part of n that points into the surface. For n (0.6,
    // -0.8, 0) and normal (0, 1, 0) it gives (0.6, 0, 0), normalised to (1, 0, 0). In a head-on
    // hit nothing is left, the slide is zero and the last look starts from the same spot in front
    // of the surface.
    const Vec3 slide = Normalised(Cross(normal, Cross(n, normal)));
    TraceResult step;
    // The result is ignored because a blocked step is still usable. The last look relies on
    // step.m_point being filled in whether or not something was hit.
    TraceVisible(from, from + slide * envelope, step, kBlastSightMask);
    TraceResult last;
    return TraceVisible(step.m_point, target, last, kBlastSightMask);
}

// Works in two passes. The first walks the overlapped bodies, pushes them and collects their
// entities; the second damages each collected entity once. An entity with several bodies can
// therefore be pushed through each of them without being damaged several times, and no damage is
// dealt while the bodies are still being walked.
void BlastWave::Detonate() {
    const float envelope = g_explosionEnvelopeDist.GetFloat();
    const Vec3 centre = GetWorldPosition();
    OverlapResultList bodies;
    PhysicsShared_OverlapSphereDynamic(bodies, centre, m_blastMaxDistance);
    BaseEntity* owner = EntityId::Get(m_owner);

    // Read once, so all pushes and damage of this blast use the same slope.
    const float slope = g_linearExplosions.GetFloat();
    BlastDamageList damaged;
    for (uint32_t i = 0; i < bodies.m_count; ++i) {
        PhysicsObject* body = bodies.m_objects[i];
        BaseEntity* entity = static_cast<BaseEntity*>(body->m_owner);
        // Only bodies of entities take part; one without an owner is left
        // out rather than read through a null pointer.
        if (entity == nullptr) continue;
        // The two exclusions are independent: an entity may be pushed without damage or damaged
        // without a push. Only when both apply is it dropped here, before any sight traces are
        // spent on it.
        const bool damage = !m_filter->ExcludeFromDamage(*entity);
        const bool push = !m_filter->ExcludeFromPush(*entity);
        if (!damage && !push) continue;
        // With m_actionOnOwner off, everything in the owner's hierarchy is spared, not just the
        // owner. Without a live owner the flag has no effect.
        if (!m_actionOnOwner && owner != nullptr && IsSameHierarchy(entity, owner)) continue;
        // Distance, direction and sight are all taken to the entity's centre, whichever of its
        // bodies was found.
        const Vec3 target = entity->GetCenterPos();
        const Vec3 offset = target - centre;
        // A blocked entity loses both push and damage.
        if (m_checkOcclusion && !Reaches(*entity, centre, target, envelope)) continue;

        if (push) {
            const float distance = offset.Length();
            if (m_findNearMaterial) m_nearMaterial = GetBodyGameMaterial(body);
            // The offset is made a unit vector before the lift is added, so the lift weighs the
            // same at any distance: (10, 0, 0) with a lift of 0.1 becomes about (0.995, 0.0995,
            // 0). An entity exactly at the centre has a zero offset and is pushed straight up.
            const Vec3 direction = Normalised(Normalised(offset) + m_upTerm);
            // An impulse changes velocity by impulse / mass, so multiplying by the mass gives
            // light and heavy bodies the same change of speed.
            const float mass = m_velocityChange ? body->GetMass() : 1.0f;
            // With the default radius 50, minimum 0 and force 500, a distance of 20 counts as 35,
            // so the falloff is 0.3 and the impulse 150 (mass factor 1, slope 1). Past 70% of the
            // radius, here 35, the shifted distance lies outside the blast and the impulse is
            // zero, though damage still applies.
            const Vec3 impulse =
                direction * (Falloff(distance + kPushDistanceShare * m_blastMaxDistance, slope) *
                             m_forceIntensity * mass);
            // Bodies with this flag get neither impulse nor spin, but their entity can still be
            // damaged below.
            if ((body->m_ownerFlags & kBodyUsesParentVelocity) == 0) {
                // A body at rest sleeps and would let the impulse go.
                body->Activate();
                body->AddForceAtPos(impulse, centre, ForceMode::Impulse);
                // The offset is not normalised, so the spin's axis and size both come from it; the
                // last factor drops from 1 at the centre to 0.5 at the radius. At distance 20 of
                // 50 it is 0.8. Force intensity and mass play no part, so a body too far out for
                // an impulse still spins.
                body->AddTorque(offset * (kSpinScale * (1.0f - 0.5f * distance / m_blastMaxDistance)),
                                ForceMode::Impulse);
            }
        }
        if (m_applyDamage && damage) damaged.Add(entity, offset);
    }

    const float maxDamage = m_damageIntensity * m_damageCoef;
    const bool debug = g_debugExplosions.GetInt() != 0;
    if (debug) {
        KYV_LOG_INFO("^1Explosion: minDist %.3f, maxDist %.3f, maxDamage %.3f, total damageable entities: %d",
                     m_blastMinDistance, m_blastMaxDistance, maxDamage, damaged.GetCount());
        DebugDraw_AddSphere(GetGameDebugShapes(), centre, kDebugSphereSeconds, m_blastMaxDistance,
                            kBlastDebugColour);
    }

    // Exactly one of the two gib types is always set; the stun exemption is added on top.
    uint32_t type = kDmgExplosion | ((m_blastFlags & kNeverGib) != 0 ? kDmgNeverGib : kDmgAlwaysGib);
    if ((m_blastFlags & kNoStun) != 0) type |= kDmgBlastNoStun;
    for (int32_t i = 0; i < damaged.GetCount(); ++i) {
        BaseEntity* victim = damaged.Get(i).entity;
        const float distance = damaged.Get(i).offset.Length();
        float amount = Falloff(distance, slope) * maxDamage;
        // Everyone listed takes at least 1 point. With 120 maximum damage, radius 50 and slope 1,
        // a distance of 49.9 works out at 0.24 and is raised to 1, as is an entity whose body
        // touches the sphere while its centre lies outside it.
        if (amount < 1.0f) amount = 1.0f;
        if (debug)
            KYV_LOG_INFO("Entity '%s', distance %.3f, damage %.3f", victim->GetName(), distance, amount);
        DamageInfo info;
        info.InitWithDir(Normalised(damaged.Get(i).offset), centre, amount, this, EntityId::Get(m_owner),
                         type);
        victim->TakeDamage(info);
    }

    // Without an impact_type in the definition there is neither a decal nor a material effect.
    const char* impactType = m_def != nullptr ? m_def->GetText("impact_type") : nullptr;
    if (impactType != nullptr) {
        SpawnImpactDecal(centre, impactType);
        // Null when nothing was pushed, m_findNearMaterial is off or the last pushed body has no
        // material.
        if (m_nearMaterial != nullptr)
            m_nearMaterial->PlayEffect(centre, Vec3{0.0f, 1.0f, 0.0f}, impactType, nullptr, -1, kEffectAll);
    }
    if (m_applyShake)
        StartViewShake(centre, m_shakeRadius, m_shakeAmplitude, m_shakeFrequency, m_shakeDuration);
    // Posted whether or not the blast touched anything.
    AiStimuli::Add(nullptr, centre, kStimulusRadius, kStimulusCategory, kStimulusSeconds, 0,
                   GetGameTimer().GetGameTime());
    // PhysExplosion::Update goes on using this object after Detonate returns, so the removal must
    // leave it usable until the update is over.
    Remove();
}

// Casts one ray along each axis in both directions and marks only the nearest surface hit. A
// surface that none of the six rays crosses gets no decal.
void BlastWave::SpawnImpactDecal(const Vec3& centre, const char* impactType) const {
    static const Vec3 kDirections[6] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {-1, 0, 0}, {0, -1, 0}, {0, 0, -1}};
    PhysicsRayHit nearest;
    bool found = false;
    for (const Vec3& direction : kDirections) {
        PhysicsRayHit hit;
        // Each ray starts slightly behind the centre, so a surface the centre is touching still
        // lies ahead of the start and can be hit.
        if (PhysicsWorld::RayTestClosest(centre - direction * kDecalBackStep,
                                         centre + direction * m_blastMaxDistance, hit, kDecalKinds,
                                         kDecalMask) == nullptr)
            continue;
        if (!found || hit.m_distance < nearest.m_distance) {
            nearest = hit;
            found = true;
        }
    }
    if (!found || nearest.m_object == nullptr) return;
    const GameMaterial* material = GetBodyGameMaterial(nearest.m_object);
    if (material == nullptr) return;
    BaseEntity* entity = static_cast<BaseEntity*>(nearest.m_object->m_owner);
    // -1 stands for no bone, used when the surface belongs to no entity.
    const int32_t bone = entity != nullptr ? entity->GetBoneOfPhysicsObject(nearest.m_object) : -1;
    material->SpawnDecal(impactType, nearest.m_point, nearest.m_normal, entity, bone);
}

// Only arms the explosion; the blast itself comes from its next Update. Arming again before then
// merely replaces the activator.
void BlastWave::Explode(BaseEntity* activator, PhysExplosion* explosion) {
    if (explosion == nullptr) return;
    explosion->m_activator = activator != nullptr ? activator->m_id : kNoEntity;
    // Overwrites any m_checkOcclusion set earlier, so for a PhysExplosion m_noOcclusionCheck is
    // the switch to use.
    explosion->m_checkOcclusion = !explosion->m_noOcclusionCheck;
    explosion->SetUpdating(true);
    // Clears any think delay left on the entity, which could otherwise hold the blast back.
    explosion->m_thinkDelay = 0.0f;
}

// --- PhysExplosion -----------------------------------------------------------------------------

ClassInfo& PhysExplosion::ClassRecord() {
    static ClassInfo& record = *FindGameClass("PhysExplosion");
    return record;
}

PhysExplosion* PhysExplosion::Cast(kyvUnk* object) {
    return IsKindOf(object, ClassRecord()) ? static_cast<PhysExplosion*>(object) : nullptr;
}

// Runs after BlastWave's constructor, so this class record replaces the one set there.
PhysExplosion::PhysExplosion() {
    SetClass(&ClassRecord());
}

PhysExplosion::~PhysExplosion() {
    m_explosionEvent.Clear();
}

const DataDescHeader* PhysExplosion::GetDataDesc() const {
    return &kPhysExplosionDataDesc;
}

void PhysExplosion::Spawn(const ScriptDict& defTable) {
    // The base must come first: it turns updating on, and the call below has to have the last word
    // or the explosion would go off unarmed.
    BlastWave::Spawn(defTable);
    // Idle until armed.
    SetUpdating(false);
}

void PhysExplosion::Update() {
    Detonate();
    // Uses the entity's position and definition after Detonate has already asked for its removal.
    SpawnEffectFromDefAtPos(GetWorldPosition(), "effect");
    // After the damage and pushes: the output's actions see their results.
    FireOutput(m_explosionEvent, EntityId::Get(m_activator), this);
}

void PhysExplosion::ActionExplode(InputData& data) {
    Explode(data.activator, this);
}

// Draws both limits of the falloff: full strength inside the first sphere, nothing outside the
// second.
void PhysExplosion::DrawDebug() {
    const Vec3 position = GetWorldPosition();
    rend::DebugDrawSphere(position, m_blastMinDistance, kBlastDebugColour);
    rend::DebugDrawSphere(position, m_blastMaxDistance, kBlastDebugColour);
}

// --- DirectedBlastWave -------------------------------------------------------------------------

ClassInfo& DirectedBlastWave::ClassRecord() {
    static ClassInfo& record = *FindGameClass("DirectedBlastWave");
    return record;
}

DirectedBlastWave* DirectedBlastWave::Cast(kyvUnk* object) {
    return IsKindOf(object, ClassRecord()) ? static_cast<DirectedBlastWave*>(object) : nullptr;
}

DirectedBlastWave::DirectedBlastWave() {
    SetClass(&ClassRecord());
}

void DirectedBlastWave::Spawn(const ScriptDict& defTable) {
    BaseEntity::Spawn(defTable);
    defTable.GetFloat("intensity", m_intensity);
    defTable.GetFloat("damage_intensity", m_damageIntensity);
    float degrees = 0.0f;
    // Definitions must spell the key exactly this way. The value is in degrees, so 15 becomes
    // about 0.2618 radians; without the key the member keeps its default.
    if (defTable.GetFloat("dispertion", degrees)) m_dispersion = degrees * (kPi / 180.0f);
    defTable.GetFloat("velocity", m_speed);
    defTable.GetFloat("distance", m_distance);
    m_upTerm = Vec3{0.0f, ClampUpTerm(defTable.GetFloatDef("up_term", kUpTermMin)), 0.0f};
    defTable.GetBool("direct_velocity_change", m_velocityChange);
    ShakeKeys shake;
    // The travel distance is the fallback shake radius, so it has to be read before this.
    ReadShake(defTable, m_distance, shake);
    m_applyShake = shake.on;
    if (shake.on) {
        m_shakeRadius = shake.radius;
        m_shakeAmplitude = shake.amplitude;
        m_shakeFrequency = shake.frequency;
        m_shakeDuration = shake.duration;
    }
    // As a child the effect travels with the wedge. It is kept by id rather than by pointer, so
    // Remove can tell when it has already gone.
    if (EffectEntity* effect = SpawnEffectEntityFromDef("effect", true)) {
        effect->m_flags = uint8_t(effect->m_flags | kEntityRuntime);
        m_effect = effect->m_id;
        AddChild(effect);
    }
    JoinUpdatingList(true);
}

// Advances the wedge by one step and rebuilds its box from that step, so the box covers only the
// stretch crossed in this update, not the whole path.
void DirectedBlastWave::Update() {
    const float step = m_speed * GetGameTimer().GetDelta();
    m_travelled += step;
    const Vec3 from = GetWorldPosition();
    // Forward is the negative of the transform's third row.
    const Vec3 forward = GetWorldTransform().GetRow(2) * -1.0f;
    const Vec3 to = from + forward * step;
    SetPos(to);
    // Looping is done by starting the cue again whenever it is no longer playing; a definition
    // without a sound stays silent.
    if (m_soundEmitter == nullptr || !IsSoundPlaying(kWaveSoundKey)) {
        const char* cue = m_def != nullptr ? m_def->GetText("sound") : nullptr;
        if (cue != nullptr) {
            const FixedString<59> name(cue); // the definition's text, kept while the cue starts
            PlaySound(kWaveSoundKey, name.c_str(), kWaveSoundFlags, 1.0f);
        }
    }
    m_boxCentre = (from + to) * 0.5f;
    // Half-width grows with the whole distance travelled, this step included: at 15 degrees and 10
    // units it is about 2.68.
    m_boxHalfWidth = std::tan(m_dispersion) * m_travelled;
    // Half of this update's step: speed 50 and a delta of 0.02 move 1 unit and give 0.5.
    m_boxHalfLength = (to - from).Length() * 0.5f;
    m_boxRotation = GetWorldRotation();
    // The shake below still runs after this, so a wedge that covers its whole distance in its
    // first update shakes the view all the same.
    if (m_travelled > m_distance) Remove();
    if (m_applyShake) {
        StartViewShake(GetWorldPosition(), m_shakeRadius, m_shakeAmplitude, m_shakeFrequency,
                       m_shakeDuration);
        // Cleared so that later updates do not shake again.
        m_applyShake = false;
    }
}

void DirectedBlastWave::Remove() {
    // Detached before the base removal so the effect is no longer a child when its parent goes.
    if (BaseEntity* effect = EntityId::Get(m_effect)) RemoveChild(effect);
    // With the id cleared, a second call finds no effect to detach.
    m_effect = kNoEntity;
    BaseEntity::Remove();
}

void DirectedBlastWave::DrawDebug() {
    rend::DebugDrawOrientedBox(m_boxCentre, Vec3{m_boxHalfWidth, m_boxHalfWidth, m_boxHalfLength},
                               m_boxRotation.ToMatrix(), kBlastDebugColour);
}

// --- Recent explosions --------------------------------------------------------------------------

bool RecentExplosions::Add(const RecentExplosion& record) {
    // A full list turns the new record away rather than dropping the oldest; Prune is what makes
    // room.
    if (g_recentCount >= kCapacity) return false;
    g_recent[g_recentCount++] = record;
    return true;
}

void RecentExplosions::Prune(float now) {
    for (int32_t i = 0; i < g_recentCount;) {
        // A record exactly one second old is kept: time 5.0 survives at now 6.0 and is dropped at
        // 6.1.
        if (g_recent[i].time + kRecentExplosionLife < now) {
            // Closes the gap by shifting the later records down. The index then stays put, because
            // the next record to test has moved into this slot.
            for (int32_t j = i; j + 1 < g_recentCount; ++j) g_recent[j] = g_recent[j + 1];
            --g_recentCount;
        } else {
            ++i;
        }
    }
}

void RecentExplosions::Clear() {
    // Resetting the count is enough, since Add overwrites the old records.
    g_recentCount = 0;
}

int32_t RecentExplosions::GetCount() {
    return g_recentCount;
}

const RecentExplosion& RecentExplosions::Get(int32_t index) {
    assert(index >= 0 && index < g_recentCount); // callers walk 0..GetCount()-1
    // The reference points into the shared array, where a later Prune or Add may put another
    // record in that slot. Copy the record if it is needed for longer.
    return g_recent[index];
}

// --- Spawning ----------------------------------------------------------------------------------

PhysExplosion* SpawnPhysExplosion(const char* defName, const Vec3& position) {
    EntityContainer* container = GetEntityContainer();
    if (container == nullptr) return nullptr;
    const EntityDefs* defs = GetEntityDefs();
    // A null name or missing definitions give a null def, which is still passed on so that the
    // container reports the failure.
    const EntityDef* def = defs != nullptr && defName != nullptr ? defs->Find(defName) : nullptr;
    // The container names what failed: a missing definition or an object
    // its class cannot make.
    BaseEntity* entity = container->GetEntity(container->SpawnEntity(defName, def, nullptr, kNoEntity, true));
    if (entity == nullptr) return nullptr;
    PhysExplosion* explosion = PhysExplosion::Cast(entity);
    // The definition decides the class, so the entity made may be of another kind; it is removed
    // here rather than left in the world without a user.
    if (explosion == nullptr) {
        KYV_LOG_ERROR("EntityDef '%s' is not PhysExplosion", defName);
        entity->Remove();
        return nullptr;
    }
    explosion->m_flags = uint8_t(explosion->m_flags | kEntityRuntime);
    const ScriptDict* table = def != nullptr ? &def->m_table : nullptr;
    // light_minRadius doubles as the switch for the flash. The light is made here, at spawning,
    // and does not wait for the explosion to be armed.
    if (table != nullptr && table->IsValid() && table->GetFloatDef("light_minRadius", 0.0f) > 0.0f) {
        const float minRadius = table->GetFloatDef("light_minRadius", 0.0f);
        const float maxRadius = table->GetFloatDef("light_maxRadius", kLightMaxRadius);
        uint32_t colour = kLightColour;
        const char* text = nullptr;
        // Restores the default after a failed parse, in case the parse had already written to the
        // colour.
        if (table->GetString("light_color", text) && text != nullptr && !ParseColor(text, colour))
            colour = kLightColour;
        const float time = table->GetFloatDef("light_time", kLightTime);
        PointLight::SpawnExplosionLight(position, minRadius, maxRadius, colour, time);
    }
    // Moving it after the spawn is fine because the explosion stays idle until Explode; the blast
    // reads its position only when it goes off.
    explosion->SetPos(position);
    return explosion;
}

bool InstallExplosionClasses() {
    bool ok = InstallGameClass("BlastWave", sizeof(BlastWave), &CreateBlastWave, nullptr, nullptr);
    // The install call stands before `&& ok`, so short-circuiting cannot skip it: each class is
    // attempted even if an earlier one failed, and the result is true only when all succeed.
    ok = InstallGameClass("PhysExplosion", sizeof(PhysExplosion), &CreatePhysExplosion, nullptr, nullptr) &&
         ok;
    ok = InstallGameClass("DirectedBlastWave", sizeof(DirectedBlastWave), &CreateDirectedBlastWave, nullptr,
                          nullptr) &&
         ok;
    return ok;
}

} // namespace kyv::game
