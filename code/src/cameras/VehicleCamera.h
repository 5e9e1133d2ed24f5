#pragma once
// The chase camera that follows a player's vehicle. Each frame it takes,
// from the vehicle's physics state and the player's view input, a look-at
// point on the vehicle, a smoothed viewing direction, a distance that grows
// with speed, a field of view that widens with speed and boost, a spring
// that lags behind the vehicle's accelerations, a wobble from two looping
// paths, a collision check against the world, a near-plane push and a roll.
// Every tuning value comes from the current row of the settings
// (VehicleCameraSettings.h), which the row cvars mirror.
//
// Smoothing steps are x += (goal - x) * clamp01(rate * dt) with dt the game
// frame time. Speeds are units per second; km/h settings are divided by 3.6.
//
// The wobble paths are looping camera paths read from "cameras\aux_motion.cam"
// through the motion factory (SetVehicleCameraMotionFactory); without a
// factory there is no wobble. Main thread only.
#include <cstdint>
#include <memory>

#include "core/Math.h"
#include "render/Camera.h"
#include "world/entity/EntityId.h"

namespace kyv {

class Cvar;

namespace ai {
class BaseEntity;
class Vehicle;
} // namespace ai

// One looping path the wobble samples: its playback speed, and the position
// after advancing by dt seconds (taken as a local offset).
class VehicleCameraMotion {
public:
    virtual ~VehicleCameraMotion() = default;
    virtual void SetSpeed(float speed) = 0;
    virtual Vec3 Advance(float dt) = 0;
};

// Makes the looping path of a camera file playing at a speed from time 0;
// null when the file gives none.
using VehicleCameraMotionFactory = std::unique_ptr<VehicleCameraMotion> (*)(const char* file, float speed);
void SetVehicleCameraMotionFactory(VehicleCameraMotionFactory factory);

class VehicleCamera : public Camera {
public:
    static constexpr const char* kMotionFile = "cameras\\aux_motion.cam";

    VehicleCamera();
    ~VehicleCamera() override;
    VehicleCamera(const VehicleCamera&) = delete;
    VehicleCamera& operator=(const VehicleCamera&) = delete;

    // The chase camera keeps no state across saves.
    void SaveState(BinaryBuffer& out) const override { (void)out; }
    void LoadState(BinaryBuffer& in) override { (void)in; }

    // Follows the entity: a different one resets the camera, the same one
    // only restarts the collision and the speed smoothing. The row is
    // cam_vehPreset for the first registered camera (written to the cvars),
    // cam_vehPreset1 for the second, the camera's own otherwise; it is
    // applied forced.
    void Attach(ai::BaseEntity* entity);
    void Reset();
    // One frame behind the vehicle; turn is the view turn in radians. No
    // entity (or one that is no vehicle) resets the camera and drops the
    // followed id.
    void Update(ai::BaseEntity* entity, float turn, bool lookBack);
    using Camera::Update;

    // --- Settings (VehicleCameraSettings.cpp) ------------------------------
    // Reads row n of the followed vehicle's set into the camera (the cvar
    // defaults for missing keys, sets or rows); nothing when n is the row in
    // use and force is off. writeCvars mirrors the values into the cvars.
    static void ApplyPreset(int32_t n, VehicleCamera* camera, bool writeCvars, bool force);
    // Change callbacks: a row cvar writes its value into the current row of
    // the first camera's set and applies it; the preset cvars apply their
    // row to the first or second camera. Each accepts the value.
    static bool OnSettingChanged(Cvar* cvar, uintptr_t userData);
    static bool OnPresetChanged(Cvar* cvar, uintptr_t userData);
    static bool OnPreset1Changed(Cvar* cvar, uintptr_t userData);
    // Writes the settings table back to GameData/VehicleCameraSettings.lua;
    // false (ERROR) when the table, sys.tostring, its text or the file is
    // missing.
    static bool SaveSettings();
    // The fixed-position row values from an aim point and eye in the
    // vehicle's frame and a field of view in degrees.
    static void SaveFixedPosition(const Vec3& aim, const Vec3& eye, float fovDegrees);

    ai::EntityId m_followedEntity;
    uint8_t m_lookBack = 0;
    int32_t m_presetIndex = 0;
    uint8_t m_firstFrame = 1;
    uint8_t m_resetPending = 1;
    uint8_t m_reversing = 0;
    uint8_t m_fixedPosition = 0;
    float m_aimOffsetZ = -1.0f, m_aimOffsetY = 2.0f, m_aimOffsetX = 0.0f;
    float m_posOffsetZ = 8.0f, m_posOffsetY = 2.0f, m_posOffsetX = 0.0f;
    float m_roll = 0.0f;
    float m_fovInit = 75.0f, m_fovMinSpeed = 30.0f, m_fovScale = 0.0f, m_fovInert = 6.0f;
    float m_backOffset = 12.0f, m_backOffsMinSpeed = 30.0f, m_backOffsScale = 10.0f, m_backOffsInert = 3.0f;
    float m_topOffset = 1.5f;
    float m_aimBackOffsetFactor = 1.0f;
    float m_boostIntensity = 0.5f;
    float m_dirInertness = 0.35f;
    float m_dirStrength = 20.0f;
    float m_dirWeight = 0.0f;
    float m_suspensionLift = 0.0f;
    float m_fovSmoothed = 0.0f; // degrees
    float m_backSmoothed = 0.0f;
    float m_rollSmoothed = 0.0f; // radians
    Vec3 m_prevVelocity;
    Vec3 m_springVelocity, m_springOffset;
    Quat m_lookRotation = Quat::Identity();
    float m_yawSmoothed = 0.0f; // degrees
    Vec3 m_smoothedDir;
    float m_collisionFraction = 1.0f;
    std::unique_ptr<VehicleCameraMotion> m_auxMotionA, m_auxMotionB;
    float m_boostFactor = 0.0f;
    float m_groundFactor = 0.0f;
    float m_airTime = 0.0f;
    float m_lateralShift = 0.0f;

private:
    void UpdateFixed(ai::Vehicle& vehicle);
    void Collide(ai::Vehicle& vehicle, const Vec3& side, const Vec3& back, Vec3& eye);
};

// The manager's two chase cameras (the first follows the first local
// player); the settings callbacks reach them through here. Null clears.
void RegisterVehicleCameras(VehicleCamera* first, VehicleCamera* second);
VehicleCamera* GetVehicleCamera(int32_t index);

} // namespace kyv
