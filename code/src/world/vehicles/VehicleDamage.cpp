// What a hit does to a vehicle and to what it hits: sounds, scratches,
// dents, glass, crush effects, hit and ram damage, full breaks, engine
// smoke and parts that fall off.
#include "world/vehicles/Vehicle.h"

#include "world/DamageInfo.h"

namespace kyv::ai {

void Vehicle::OnCollision(const ContactRecord& record, int32_t side) {
    Wheeled::OnCollision(record, side);
}

void Vehicle::TakeDamage(const DamageInfo& damage) {
    Wheeled::TakeDamage(damage);
}

void Vehicle::Killed(const DamageInfo& damage) {
    Wheeled::Killed(damage);
}

void Vehicle::OnDamaged(const DamageInfo& damage) {
    (void)damage;
}

void Vehicle::FullyBreak() {}

void Vehicle::DamageParts(const DamageInfo& damage) {
    (void)damage;
}

void Vehicle::ApplyDeformation(const Vec3& point, float radius, float depth, int32_t bone, int32_t mode) {
    (void)point;
    (void)radius;
    (void)depth;
    (void)bone;
    (void)mode;
}

void Vehicle::BreakGlass() {}

void Vehicle::UpdatePartLoss() {}

void Vehicle::UpdateEngineSmoke() {}

} // namespace kyv::ai
