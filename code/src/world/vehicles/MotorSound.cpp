// The engine sound (see MotorSound.h).
#include "world/vehicles/MotorSound.h"

#include <cfloat>

namespace kyv::ai {

Cvar g_vehMotorSndSmooth("veh_motorSndSmooth", "0.8f", "", CVAR_NOSAVE, 0.00001f, 100.0f);
Cvar g_vehMotorSndEnable("veh_motorSndEnable", "1", "", CVAR_NOSAVE);
Cvar g_vehMotorSndLoadSmooth("veh_motorSndLoadSmooth", "5.0f", "", CVAR_NOSAVE, 0.00001f, 100.0f);
Cvar g_vehMotorSndMaxSame("veh_motorSndMaxSame", "3", "", CVAR_NOSAVE);

MotorSound::MotorSound() { Reset(); }
MotorSound::~MotorSound() { delete[] m_queue.storage; }
void MotorSound::Reset() {}
bool MotorSound::Load(const ScriptDict& table, const char* name) {
    (void)table;
    (void)name;
    return false;
}
void MotorSound::Update(int32_t gear, const Vec3& position, float normalizedRpm, int32_t wheelsOnGround, bool onLoad,
                        bool boost, float volumeFactor) {
    (void)gear, (void)position, (void)normalizedRpm, (void)wheelsOnGround, (void)onLoad, (void)boost,
        (void)volumeFactor;
}
void MotorSound::SetPosition(const Vec3& position) { m_worldPosition = position; }
void MotorSound::StopAll() {}
int32_t MotorSound::GetQueuedAims(float* out, int32_t capacity) const {
    (void)out;
    (void)capacity;
    return 0;
}
int32_t MotorSound::RegisterName(const char* name) {
    (void)name;
    return -1;
}
int32_t MotorSound::GetListedCount() { return 0; }
void MotorSound::PushAim(float value) { (void)value; }
bool MotorSound::PopAim() { return false; }
bool MotorSound::IsLimitedBySame() const { return false; }

} // namespace kyv::ai
