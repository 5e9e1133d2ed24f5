// Hitscan bullets: the random cone offset, the perpendicular basis, the
// impact-effect thinning and FireBullet's pellet loop with its damage,
// shield reaction, tracers and AI stimulus.
#include "creatures/weapons/BulletFiring.h"

#include <algorithm>
#include <cmath>

#include "core/Cvar.h"
#include "core/Rand.h"
#include "core/Timer.h"
#include "creatures/creatures/BaseCharacter.h"
#include "creatures/weapons/Shield.h"
#include "entities/Tracer.h"
#include "physics/GameDebugShapes.h"
#include "physics/PhysicsObject.h"
#include "physics/PhysicsSweeps.h"
#include "physics/PhysicsTraces.h"
#include "world/ai/AiStimulus.h"
#include "world/entity/BaseEntity.h"
#include "world/entity/DamageInfo.h"
#include "world/entity/GameMaterial.h"
#include "world/game/OnFootPlayer.h"

namespace kyv::game {

using ai::BaseEntity;

// Registered here, never saved: draws every bullet query for 0.2 s.
Cvar g_cvarAiVisualizeShots("ai_visualizeShots", "0", "Draw every bullet's trace or sweep", CVAR_NOSAVE, 0,
                            1);

namespace {

// Each disc coordinate sums three uniform values of -0.33..0.33.
constexpr float kBulletDiscHalfSpan = 0.33f;
// Below this squared length (relative to |d|^4) the first auxiliary axis
// gives no usable perpendicular: d has (nearly) three equal components.
constexpr float kBulletBasisMinCrossSq = 1e-4f;

// Every body in the query group of the traces, selected as the traces'
// whole-world queries are (kinds 3, mask 0x10B3).
constexpr uint32_t kBulletQueryKinds = kTraceAllKinds;
constexpr uint32_t kBulletQueryMask = kTraceAllMask;
// The player's odd pellets sweep a sphere of this radius.
constexpr float kBulletPlayerSweepRadius = 0.15f;
constexpr float kBulletTracerMaxSpeed = 400.0f;

// Impact-effect thinning: one particle effect per 0.2 s on one spot (0.2
// units), no second decal within 0.03 of the last impact.
constexpr float kBulletParticleSpacingSq = 0.04f;
constexpr float kBulletParticleInterval = 0.2f;
constexpr float kBulletDecalSpacingSq = 0.0009f;

// The AI stimulus of a shot's impacts: slot key 3, heard as a sound within
// 20 units for 0.3 s.
constexpr int32_t kBulletStimulusKind = 3;
constexpr float kBulletStimulusRadius = 20.0f;
constexpr int32_t kBulletStimulusCategory = 1;
constexpr float kBulletStimulusSeconds = 0.3f;

// Debug drawing of ai_visualizeShots (ARGB).
constexpr float kBulletDebugSeconds = 0.2f;
constexpr uint32_t kBulletDebugSweepHit = 0xFF0000AAu;
constexpr uint32_t kBulletDebugSweepMiss = 0xFF0000FFu;
constexpr uint32_t kBulletDebugTraceHit = 0xFFAA0000u;
constexpr uint32_t kBulletDebugHitPoint = 0xFF0000FFu;
constexpr uint32_t kBulletDebugNormal = 0xFF00FF00u;
constexpr uint32_t kBulletDebugTraceMiss = 0xFFFF0000u;
constexpr float kBulletDebugPointRadius = 0.05f;
constexpr float kBulletDebugNormalLength = 0.1f;

float BulletDiscValue() {
    return float(Rand()) * (2.0f * kBulletDiscHalfSpan / float(kRandMax)) - kBulletDiscHalfSpan;
}

// The world axis least aligned with d.
Vec3 BulletLeastAlignedAxis(const Vec3& d) {
    const float ax = std::fabs(d.x), ay = std::fabs(d.y), az = std::fabs(d.z);
    if (ax <= ay && ax <= az) return Vec3{1.0f, 0.0f, 0.0f};
    if (ay <= az) return Vec3{0.0f, 1.0f, 0.0f};
    return Vec3{0.0f, 0.0f, 1.0f};
}

// What one pellet's query met.
struct BulletHit {
    bool m_hit = false;
    BaseEntity* m_entity = nullptr;
    PhysicsObject* m_body = nullptr;
    const GameMaterial* m_material = nullptr;
    Vec3 m_point;
    Vec3 m_normal;
};

// A spread's damage to one entity: its pellets and the pellet nearest the
// cone's centre.
struct BulletEntityHits {
    BaseEntity* m_entity = nullptr;
    uint32_t m_pellets = 0;
    float m_bestOffsetSq = 0.0f;
    PhysicsObject* m_body = nullptr;
    Vec3 m_direction;
    Vec3 m_position;
};

BulletHit BulletQuery(bool sweep, const Vec3& origin, Vec3& p, float range, bool visualize) {
    BulletHit hit;
    const Vec3 end = origin + p * range;
    GameDebugShapes* shapes = visualize ? GetGameDebugShapes() : nullptr;
    if (sweep) {
        SweepResult result;
        SweepSphere(nullptr, origin, kBulletPlayerSweepRadius, p * range, result, kBulletQueryMask,
                    kBulletQueryKinds);
        if (result.m_hits != 0) {
            hit = BulletHit{true,           result.m_entity, result.m_object, result.m_material,
                            result.m_point, result.m_normal};
            // The pellet flies to what the sphere touched.
            const Vec3 toHit = result.m_point - origin;
            if (!toHit.IsZero()) p = toHit.GetNormalized();
        }
        if (shapes != nullptr)
            DebugDraw_AddLine(origin, hit.m_hit ? hit.m_point : end, kBulletDebugSeconds, shapes,
                              hit.m_hit ? kBulletDebugSweepHit : kBulletDebugSweepMiss);
        return hit;
    }
    TraceResult result;
    TraceLine(nullptr, origin, end, result, kBulletQueryKinds, kBulletQueryMask);
    if (result.m_hits != 0)
        hit = BulletHit{true,           result.m_entity, result.m_object, result.m_material,
                        result.m_point, result.m_normal};
    if (shapes != nullptr) {
        if (hit.m_hit) {
            DebugDraw_AddLine(origin, hit.m_point, kBulletDebugSeconds, shapes, kBulletDebugTraceHit);
            DebugDraw_AddSphere(shapes, hit.m_point, kBulletDebugSeconds, kBulletDebugPointRadius,
                                kBulletDebugHitPoint);
            DebugDraw_AddLine(hit.m_point, hit.m_point + hit.m_normal * kBulletDebugNormalLength,
                              kBulletDebugSeconds, shapes, kBulletDebugNormal);
        } else {
            DebugDraw_AddLine(origin, end, kBulletDebugSeconds, shapes, kBulletDebugTraceMiss);
        }
    }
    return hit;
}

// One pellet's share of a spread's damage to the entity it hit.
void BulletCountEntityHit(BulletEntityHits* records, uint32_t& count, const BulletHit& hit, const Vec3& p,
                          float offsetSq) {
    for (uint32_t i = 0; i < count; ++i) {
        BulletEntityHits& record = records[i];
        if (record.m_entity != hit.m_entity) continue;
        ++record.m_pellets;
        if (offsetSq < record.m_bestOffsetSq) {
            record.m_bestOffsetSq = offsetSq;
            record.m_body = hit.m_body;
            record.m_direction = p;
            record.m_position = hit.m_point;
        }
        return;
    }
    // One record per pellet at most: the list never overflows.
    records[count++] = BulletEntityHits{hit.m_entity, 1, offsetSq, hit.m_body, p, hit.m_point};
}

} // namespace

void RandomDiscOffset(float& x, float& y) {
    do {
        x = BulletDiscValue() + BulletDiscValue() + BulletDiscValue();
        y = BulletDiscValue() + BulletDiscValue() + BulletDiscValue();
    } while (x * x + y * y > 1.0f);
}

void MakePerpendicularBasis(const Vec3& d, Vec3& a, Vec3& b) {
    // t is perpendicular to d by construction; it vanishes when the three
    // components are equal, and then the least aligned world axis serves.
    const Vec3 t{d.y - d.z, d.z - d.x, d.x - d.y};
    Vec3 cross = Cross(d, t);
    const float lengthSq = d.LengthSquared();
    if (cross.LengthSquared() <= kBulletBasisMinCrossSq * lengthSq * lengthSq)
        cross = Cross(d, BulletLeastAlignedAxis(d));
    a = cross.GetNormalized();
    b = Cross(d, a);
}

float ShotIntervalOfRate(float shotsPerMinute, float keptInterval) {
    if (!IsFiniteFloat(shotsPerMinute) || !(shotsPerMinute > 0.0f)) return keptInterval;
    return 60.0f / std::clamp(shotsPerMinute, kMinShotsPerMinute, kMaxShotsPerMinute);
}

Vec3 DisperseDirection(const Vec3& d, float angle) {
    float x = 0.0f, y = 0.0f;
    RandomDiscOffset(x, y);
    Vec3 a, b;
    MakePerpendicularBasis(d, a, b);
    const float s = std::sin(angle);
    return (d + b * (s * x) + a * (s * y)).GetNormalized();
}

uint32_t TakeBulletImpactParts(ImpactHistory& history, BulletHitMaterials& materials,
                               const GameMaterial* material, const Vec3& position, float now) {
    bool seen = false;
    for (uint32_t i = 0; i < materials.m_count && !seen; ++i) seen = materials.m_entries[i] == material;
    uint32_t parts = seen ? (kEffectParticles | kEffectDecal) : kEffectAll;
    if (materials.m_count < kMaxBulletPellets) materials.m_entries[materials.m_count++] = material;

    const float distanceSq = (position - history.m_position).LengthSquared();
    history.m_position = position;
    if (distanceSq > kBulletParticleSpacingSq || now > history.m_time + kBulletParticleInterval)
        history.m_time = now;
    else
        parts &= ~kEffectParticles;
    if (seen && distanceSq < kBulletDecalSpacingSq) parts &= ~kEffectDecal;
    return parts;
}

void FireBullet(ImpactHistory* history, BaseEntity* inflictor, BaseEntity* attacker, const Vec3& origin,
                const Vec3& direction, float range, float dispersion, float speed, float mass, float damage,
                const Vec3& tracerStart, uint32_t pellets, const char* impactEffect) {
    // The working lists hold kMaxBulletPellets entries: the count is bounded
    // here, whatever the caller asks.
    const uint32_t count = std::clamp(pellets, 1u, kMaxBulletPellets);
    ImpactHistory callHistory;
    ImpactHistory& impacts = history != nullptr ? *history : callHistory;
    Vec3 a, b;
    MakePerpendicularBasis(direction, a, b);
    const float s = std::sin(dispersion);
    const bool player = attacker != nullptr && ai::IsOnFootPlayer(attacker);
    const bool visualize = g_cvarAiVisualizeShots.GetInt() != 0;
    const float now = GetGameTimer().GetGameTime();
    const float tracerSpeed = std::clamp(speed, 0.0f, kBulletTracerMaxSpeed);

    BulletHitMaterials materials;
    BulletEntityHits records[kMaxBulletPellets];
    uint32_t recordCount = 0;
    Vec3 hitSum;
    uint32_t hitCount = 0;

    for (uint32_t i = 0; i < count; ++i) {
        float x = 0.0f, y = 0.0f;
        RandomDiscOffset(x, y);
        Vec3 p = (direction + b * (s * x) + a * (s * y)).GetNormalized();
        Vec3 end = origin + p * range;
        const BulletHit hit = BulletQuery(player && (i & 1u) != 0, origin, p, range, visualize);

        if (hit.m_hit) {
            ++hitCount;
            hitSum += hit.m_point;
            end = hit.m_point;
            if (hit.m_body != nullptr)
                hit.m_body->AddForceAtPos(p * (speed * mass), hit.m_point, ForceMode::Impulse);

            if (hit.m_material != nullptr && impactEffect != nullptr) {
                const uint32_t parts =
                    TakeBulletImpactParts(impacts, materials, hit.m_material, hit.m_point, now);
                const int32_t bone =
                    hit.m_entity != nullptr ? hit.m_entity->GetBoneOfPhysicsObject(hit.m_body) : -1;
                if (parts != 0)
                    hit.m_material->PlayEffect(hit.m_point, hit.m_normal, impactEffect, hit.m_entity, bone,
                                               parts);
            }

            // The attacker, its hierarchy and its allies take none; without
            // an attacker everything hit does.
            if (hit.m_entity != nullptr && !BaseEntity::IsAlly(attacker, hit.m_entity)) {
                if (count == 1) {
                    ai::DamageInfo info;
                    info.InitWithDir(p, hit.m_point, damage, inflictor, attacker, ai::kDmgBullet);
                    BaseCharacter::SetDamageHitBody(info, hit.m_body);
                    hit.m_entity->TakeDamage(info);
                } else {
                    BulletCountEntityHit(records, recordCount, hit, p, x * x + y * y);
                }
            }

            // Whether or not it took damage, a shield answers the bullet.
            if (hit.m_entity != nullptr) {
                Shield* shield = Shield::Cast(hit.m_entity);
                if (shield != nullptr && !shield->IsRemoved())
                    shield->OnBulletHit(hit.m_point, (hit.m_point - origin).Length(), damage, speed, mass,
                                        range);
            }
        }

        if ((i & 1u) == 0 && tracerSpeed > 0.0f) {
            Matrix4 shot = Matrix4::FromDirection(p);
            shot.SetTranslation(tracerStart);
            Tracer::Spawn(nullptr, shot, tracerSpeed, (end - tracerStart).Length() / tracerSpeed);
        }
    }

    for (uint32_t i = 0; i < recordCount; ++i) {
        const BulletEntityHits& record = records[i];
        uint32_t type = record.m_pellets >= 2 ? ai::kDmgExplosiveBullet : ai::kDmgBullet;
        if (record.m_pellets == count) type |= ai::kDmgCastTargetAway;
        ai::DamageInfo info;
        info.InitWithDir(record.m_direction, record.m_position, damage * float(record.m_pellets), inflictor,
                         attacker, type);
        BaseCharacter::SetDamageHitBody(info, record.m_body);
        record.m_entity->TakeDamage(info);
    }

    if (hitCount > 0)
        ai::AiStimuli::Add(attacker, hitSum * (1.0f / float(hitCount)), kBulletStimulusRadius,
                           kBulletStimulusCategory, kBulletStimulusSeconds, kBulletStimulusKind, now);
}

} // namespace kyv::game
