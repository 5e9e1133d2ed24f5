#pragma once
// VehicleDriver: the animated figure in a vehicle's cab. Its vehicle spawns
// it from the definition's driver_def and sets its idle, look-back and
// gear-shift activities (SetActivitiesFromDef). Every frame, while its parent
// is a live vehicle, it plays the gear shift when the gear changes, looks
// back while reversing, idles otherwise, and sets the pose parameters for
// the steering (VehicleSteer), the lean into the slope (MoveRoll), the head
// turn (HeadYaw) and a springy bounce of the seat (Height). Beyond 50 units
// from the first view's camera it stops animating.
//
// DriveFrame holds the frame's steps over the vehicle's readings, so they
// can run without a vehicle (tests, benchmark). Main thread only.
#include <cstdint>

#include "core/Math.h"
#include "world/entity/AnimatedEntity.h"

namespace kyv::ai {
class Vehicle;
}

namespace kyv::game {

// What the driver reads from its vehicle each frame.
struct DriverVehicleReading {
    float speedKmh = 0.0f;
    float driveInput = 0.0f;    // negative: backwards
    int32_t gear = 0;           // the drivetrain's gear (-1 reverse, 0 neutral)
    float steerRatio = 0.0f;    // current over maximum steering, -1..1
    float steerAngleDeg = 0.0f; // the wheels' steering angle
};

class VehicleDriver : public ai::AnimatedEntity {
public:
    enum State : int32_t { kStateIdle = 0, kStateLookingBack = 1, kStateShifting = 2, kStateNone = 3 };

    static constexpr float kReverseSpeedKmh = -10.0f;
    static constexpr float kRollRateDeg = 90.0f;
    static constexpr float kHeadRateDeg = 360.0f;
    static constexpr float kHeadLimitDeg = 60.0f;
    static constexpr float kSteerAngleCutoffDeg = 90.0f;
    static constexpr float kBounceStiffness = 100.0f;
    static constexpr float kBounceDamping = 5.0f;
    static constexpr float kBounceLimit = 0.5f;
    static constexpr float kAnimationDistance = 50.0f;
    // A driver not always drawn is drawn while the cosine between its
    // forward direction and the camera's line to it is below this.
    static constexpr float kFacingCosine = 0.5f;

    static constexpr int32_t kPoseMoveRoll = 2;
    static constexpr int32_t kPoseHeadYaw = 6;
    static constexpr int32_t kPoseHeight = 9;
    static constexpr int32_t kPoseVehicleSteer = 14;

    static ClassInfo& ClassRecord();
    static VehicleDriver* Cast(kyvUnk* object);

    VehicleDriver();

    // The animated entity's spawn (wrap_world_transform). Without a model:
    // "%s: Driver has not model" (ERROR, the definition's name), out of the
    // updating list and removed. Otherwise idle, looped, with its pose, and
    // the "Head" bone (0 without one).
    void Spawn(const ScriptDict& defTable) override;
    // DriveFrame with the parent vehicle's readings and the first view's
    // camera distance; nothing when the parent is not a live vehicle.
    void Update() override;
    // Drawn always while m_alwaysDrawn; otherwise only when it does not face
    // away from the camera.
    void UpdateModelIfVisible() override;

    // One frame over the vehicle's readings; the camera at that distance
    // (a camera farther than 50 units stops the animation).
    void DriveFrame(const DriverVehicleReading& vehicle, float cameraDistance);
    // The vehicle's readings: its drivetrain's gear and steering, or its own
    // steering value without one.
    static DriverVehicleReading ReadVehicle(ai::Vehicle& vehicle);
    // The bounce's spring over one step: x'' = -100 x - 5 x', one
    // fourth-order Runge-Kutta step; position and velocity are updated.
    static void StepBounce(float& position, float& velocity, float dt);

    // The vehicle definition's driver_act_idle, driver_act_look_back and
    // driver_act_gearshift (a missing, empty or unknown name: IDLE) become
    // the driver's activities. Installed as the vehicles' driver reader.
    static void SetActivitiesFromDef(ai::Vehicle* vehicle, ai::BaseEntity* driver);

    int32_t GetState() const { return m_state; }
    int32_t GetHeadBone() const { return m_headBone; }
    float GetBounceVelocity() const { return m_bounceVelocity; }

    int32_t m_activityIdle = ai::kActivityIdle;
    int32_t m_activityLookBack = ai::kActivityIdle;
    int32_t m_activityGearShift = ai::kActivityIdle;
    // Nothing clears it: a driver is drawn whichever way it faces.
    bool m_alwaysDrawn = true;

private:
    void Lean(float t, float dt);
    void TurnHead(float steerAngleDeg, float t, float dt);
    void Bounce(float dt);

    int32_t m_state = kStateNone;
    int32_t m_headBone = 0;
    int32_t m_lastGear = 0;
    Vec3 m_reference;
    bool m_referenceSet = false;
    float m_bounceVelocity = 0.0f;
};

bool InstallVehicleDriverClass();

} // namespace kyv::game
