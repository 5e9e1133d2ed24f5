// Link placeholders until bullet firing is written.
#include "creatures/weapons/BulletFiring.h"

namespace kyv::game {

// The centre of the disc is given without a random draw, which keeps the declared rule x^2 + y^2
// <= 1.
void RandomDiscOffset(float& x, float& y) {
    x = 0.0f;
    y = 0.0f;
}

void MakePerpendicularBasis(const Vec3& d, Vec3& a, Vec3& b) {
    (void)d;
    a = Vec3();
    b = Vec3();
}

// No offset is applied and d is not normalized: a unit direction stays unit, and one of another
// length keeps that length.
Vec3 DisperseDirection(const Vec3& d, float angle) {
    (void)angle;
    return d;
}

void FireBullet(ImpactHistory* history, ai::BaseEntity* inflictor, ai::BaseEntity* attacker, const Vec3& origin,
                const Vec3& direction, float range, float dispersion, float speed, float mass, float damage,
                const Vec3& tracerStart, uint32_t pellets, const char* impactEffect) {
    (void)history, (void)inflictor, (void)attacker, (void)origin, (void)direction, (void)range, (void)dispersion;
    (void)speed, (void)mass, (void)damage, (void)tracerStart, (void)pellets, (void)impactEffect;
}

} // namespace kyv::game
