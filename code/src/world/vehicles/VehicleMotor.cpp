// The vehicle's engine values handed to its motor sound once a frame.
#include <algorithm>

#include "core/Timer.h"
#include "physics/PhysicsVehicle.h"
#include "world/vehicles/Vehicle.h"

namespace kyv::ai {

namespace {

// Above this engine speed the sound quietens, to half at the maximum.
constexpr float kQuietRpm = 6500.0f;
// What a vehicle without a body in the world sounds like: near idle, all
// wheels down.
constexpr float kNoBodyRpm = 0.13333334f;
constexpr int32_t kNoBodyWheels = 4;

} // namespace

void Vehicle::UpdateMotorSound() {
    const PhysicsVehicle* physics = GetPhysicsVehicle();
    if (GetGameTimer().GetDelta() <= 0.0f || !m_motorSoundEnabled || g_vehDisableMotorSnd.GetInt() != 0 ||
        physics == nullptr || m_wrecked) {
        m_motor.StopAll();
        return;
    }
    // The engine's speed clamped to idle .. its maximum.
    const float rpm = GetEngineRpm();
    const float maxRpm = GetEngineMaxRpm();
    float normalized = kNoBodyRpm;
    int32_t wheels = kNoBodyWheels;
    if (m_physicsObject != nullptr) {
        normalized = maxRpm > 0.0f ? rpm / maxRpm : 0.0f;
        wheels = m_wheelSampleCount;
    }
    float volume = 1.0f;
    if (rpm > kQuietRpm) {
        // A maximum at or below the quiet speed leaves nothing to fade over.
        volume = maxRpm > kQuietRpm ? 1.0f - (rpm - kQuietRpm) / (maxRpm - kQuietRpm) * 0.5f : 0.5f;
        volume = std::clamp(volume, 0.0f, 1.0f);
    }
    const bool boost = IsBoostActive();
    m_motor.Update(physics->m_gear, GetCenterPos(), normalized, wheels, m_throttle != 0.0f || boost, boost, volume);
}

} // namespace kyv::ai
