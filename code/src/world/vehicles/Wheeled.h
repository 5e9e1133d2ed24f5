#pragma once
// The wheeled entity: everything that drives on four wheels. An animated
// entity that owns a physics vehicle built from its vehicle settings record
// (with the selected upgrade kits applied), turns its model's wheel bones
// (FL, FR, RL, RR) by the wheels' spin, moves the suspension and axle pose
// parameters and plays the tyres' rolling sound on the ground under them.
// The vehicle derives from it. Main thread only.
#include <cstdint>

#include "world/AnimatedEntity.h"

namespace kyv {
struct PhysicsVehicleWheel;
class PhysicsVehicle;
class GameMaterial;
} // namespace kyv

namespace kyv::ai {

struct VehicleSettingsRecord;

// Pose parameters the wheeled entity drives.
constexpr int32_t kPoseSteering = 14;
constexpr int32_t kPoseWheelFirst = 15; // 15..18: FL, FR, RL, RR suspension
constexpr int32_t kPoseFrontAxleHeight = 19, kPoseFrontAxleTilt = 20;
constexpr int32_t kPoseRearAxleHeight = 21, kPoseRearAxleTilt = 22;

// The per-wheel state the wheeled entity and the vehicle share.
struct WheelRecord {
    PhysicsVehicleWheel* physicsWheel = nullptr;
    int32_t spinBone = -1;
    int32_t poseParameter = 0;
    int32_t effectMaterial = 0;
    int32_t effectKind = 0;
    EntityId effectEntity;
    float bendFactor = 1.0f;
    Vec3 contactPoint;
    Vec3 contactNormal;
    int32_t skidMark = -1;
    const GameMaterial* groundMaterial = nullptr;
    int32_t previousSkidMark = -1;
    bool skidding = false;
    float skidIntensity = 0.0f;
    float skidMarkWidth = 0.0f;
    int32_t skidMode = 0;
    float bloodTime = 0.0f;
    PhysicsObject* waterBody = nullptr;
    Vec3 waterPoint;
    Vec3 waterNormal;
    float rollingResistance = 0.0f;
};

struct AxleRecord {
    int32_t type = 0; // 0 independent wheels, 1 rigid axle
    WheelRecord* left = nullptr;
    WheelRecord* right = nullptr;
    int32_t heightPose = 0;
    int32_t tiltPose = 0;
};

class Wheeled : public AnimatedEntity {
    KYV_DECLARE_CLASS(Wheeled)
public:
    Wheeled();
    ~Wheeled() override;

    void Spawn(const ScriptDict& defTable) override;
    void Precache() override;
    void Update() override;
    void Remove() override;
    // Creates nothing: the vehicle creates its physics through CreatePhysics.
    bool InitPhysics() override;
    void ReleasePhysics() override;

    // --- The operation the wheeled entity adds ------------------------------
    virtual void SetWheeledPoseParameter(int32_t index, float value);

    bool CreatePhysics();
    void UpdateWheels();
    void UpdateTireSound();
    bool IsLocalPlayerVehicle() const;
    PhysicsVehicle* GetPhysicsVehicle() const { return m_physicsVehicle; }

    // --- The record ---------------------------------------------------------------
    WheelRecord m_wheels[4];
    AxleRecord m_axles[2];
    int32_t m_wheelSampleCount = 0;
    float m_wheelSpinSum = 0.0f;
    float m_wheelRadius = 1.0f;
    const GameMaterial* m_tireMaterial = nullptr;
    PhysicsVehicle* m_physicsVehicle = nullptr;
    const VehicleSettingsRecord* m_settings = nullptr;
    int32_t m_appliedKit[5] = {};
    int32_t m_bodyKit = 0, m_engineKit = 0, m_suspensionKit = 0, m_teamKit = 0, m_awardKits = 0;
    float m_armorFactor = 1.0f;
    float m_boostConsumption = 10.0f;
    float m_boostAccumulate = 10.0f;
    float m_boostEmpty = 15.0f;
};

// Preloads a wheeled definition's model and skin (all skins for a null or
// empty skin name) and its broken pieces; false (ERROR) when it is missing.
bool PrecacheWheeledDef(const char* defName, const char* skinName);

} // namespace kyv::ai
