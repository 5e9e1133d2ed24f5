#pragma once
// Hitscan bullets: one bullet or a spread of up to eight pellets, each
// turned by a random offset inside a cone, traced through the physics world,
// pushing what it hits, playing the hit surface's impact effects, damaging
// what it hits unless that is the shooter or an ally, drawing a tracer on
// every other pellet, and leaving one AI stimulus at the mean hit point.
// The firearms, the shields' returned fire, sentry guns and bullet launchers
// shoot through FireBullet; projectiles and turrets share DisperseDirection.
// Main thread only.
#include <cstdint>

#include "core/Math.h"

namespace kyv {
class GameMaterial;
}
namespace kyv::ai {
class BaseEntity;
}

namespace kyv::game {

// The most pellets one FireBullet call fires; larger counts are clamped.
constexpr uint32_t kMaxBulletPellets = 8;

// A shooter's last played impact: thins out the impact effects of rapid
// fire on one spot.
struct ImpactHistory {
    float m_time = 0.0f; // game time of the last impact whose particle effect played
    Vec3 m_position;     // position of the last impact
};

// A random point of the unit disc, gathered towards the centre: each
// coordinate is the sum of three values uniform in -0.33..0.33, drawn again
// until x^2 + y^2 <= 1.
void RandomDiscOffset(float& x, float& y);

// Two unit vectors perpendicular to d and to each other (a, then b = d x a).
// A direction whose first auxiliary axis gives no perpendicular (three
// equal components) takes another one, so every non-zero d has a basis.
void MakePerpendicularBasis(const Vec3& d, Vec3& a, Vec3& b);

// d turned by a random offset inside the cone of the half-angle (radians).
Vec3 DisperseDirection(const Vec3& d, float angle);

// The fire rates of shooters' defs (firearms, turrets, bullet launchers) are
// shots a minute, held within these so that nothing fires every frame or
// never.
constexpr float kMinShotsPerMinute = 1.0f;
constexpr float kMaxShotsPerMinute = 1200.0f;

// Seconds between shots for a def's rate: a rate of 0 or less, or one that
// is no finite number, keeps the interval given.
float ShotIntervalOfRate(float shotsPerMinute, float keptInterval);

// The game materials one shot has hit, in hit order (one entry a hit).
struct BulletHitMaterials {
    const GameMaterial* m_entries[kMaxBulletPellets] = {};
    uint32_t m_count = 0;
};

// The parts of a hit's impact effect (kEffectParticles | kEffectSound |
// kEffectDecal of world/entity/GameMaterial.h) and the bookkeeping behind them:
// the sound only at the shot's first hit of the material; the particles only
// when the hit lies more than 0.2 from the history's last impact or comes
// more than 0.2 s after its last particle effect (the history's time then
// becomes now); the decal dropped for a repeat of a material of this shot
// within 0.03 of the last impact. The history's position becomes the hit
// and the material is appended (a full list keeps its entries).
uint32_t TakeBulletImpactParts(ImpactHistory& history, BulletHitMaterials& materials,
                               const GameMaterial* material, const Vec3& position, float now);

// Fires one shot. `pellets` is clamped to 1..kMaxBulletPellets. The attacker
// (may be null) is credited with the damage and decides the ally test;
// `impactEffect` names the game-material effect played at the hits (none
// for null). A null history thins out the effects within this call only.
// The cvar ai_visualizeShots draws every query for 0.2 s.
void FireBullet(ImpactHistory* history, ai::BaseEntity* inflictor, ai::BaseEntity* attacker, const Vec3& origin,
                const Vec3& direction, float range, float dispersion, float speed, float mass, float damage,
                const Vec3& tracerStart, uint32_t pellets, const char* impactEffect);

} // namespace kyv::game
