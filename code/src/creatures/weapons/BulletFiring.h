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

// Fires one shot. `pellets` is clamped to 1..kMaxBulletPellets. The attacker
// (may be null) is credited with the damage and decides the ally test;
// `impactEffect` names the game-material effect played at the hits.
void FireBullet(ImpactHistory* history, ai::BaseEntity* inflictor, ai::BaseEntity* attacker, const Vec3& origin,
                const Vec3& direction, float range, float dispersion, float speed, float mass, float damage,
                const Vec3& tracerStart, uint32_t pellets, const char* impactEffect);

} // namespace kyv::game
