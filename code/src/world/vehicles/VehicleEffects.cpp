// The vehicle's lights, effects and sounds apart from its wheels and dirt:
// brake and reverse lights, horn, alarm, brake squeal, landing thump,
// exhaust and exhaust pops, boost, light effects, paralysis, scraping, the
// shadow decal, skins, bonus and follow effects and the visual restore.
#include "world/vehicles/Vehicle.h"

namespace kyv::ai {

void Vehicle::UpdateEffects() {}
void Vehicle::UpdateLights() {}
void Vehicle::SetBrakeLight(bool on) { (void)on; }
void Vehicle::SetReverseLight(bool on) { (void)on; }
void Vehicle::UpdateSignalSounds() {}
void Vehicle::UpdateExhaust() {}
void Vehicle::UpdateExhaustPops() {}
void Vehicle::UpdateBonusEffects() {}
void Vehicle::UpdateFollowEffect() {}
void Vehicle::UpdateRavockLights() {}
void Vehicle::UpdateBoostEffects() {}
void Vehicle::UpdateParalysis() {}
void Vehicle::UpdateLandingSound() {}
void Vehicle::UpdateScratchSound() {}
void Vehicle::UpdateGroundTraces() {}
void Vehicle::UpdateModelIfVisible() { Wheeled::UpdateModelIfVisible(); }
void Vehicle::SetAlarm(bool on) { m_alarmOn = on; }
bool Vehicle::SetSkin(const char* name) {
    (void)name;
    return false;
}
void Vehicle::SetPartSkin(const char* name, BaseEntity* part) { (void)name, (void)part; }
void Vehicle::AttachBonusEffect(const char* name, float seconds) { (void)name, (void)seconds; }
void Vehicle::AttachBonusEffectFrom(const char* name, const Vec3& point) { (void)name, (void)point; }
void Vehicle::ClearBonusEffects() {}
void Vehicle::AttachFollowEffect(BaseEntity* effect) { (void)effect; }
void Vehicle::VisualRestore() {}

} // namespace kyv::ai
