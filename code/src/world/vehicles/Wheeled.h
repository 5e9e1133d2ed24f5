#pragma once
// The wheeled entity: everything that drives on four wheels. An animated
// entity that owns a physics vehicle built from its vehicle settings record
// (with the selected upgrade kits applied), turns its model's wheel bones
// (FL, FR, RL, RR) by the wheels' spin, moves the suspension and axle pose
// parameters and plays the tyres' rolling sound on the ground under them.
// The vehicle derives from it. Main thread only.
//
// Wheel records are in the order front left, front right, rear left, rear
// right. The physics vehicle numbers its wheels front right, front left,
// rear right, rear left (x > 0 is the right side of the chassis), so each
// record takes the physics wheel of its own side (kPhysicsWheelOfRecord).
#include <cstdint>

#include "core/Cvar.h"
#include "world/entity/AnimatedEntity.h"

namespace kyv {
struct PhysicsVehicleWheel;
struct PhysicsVehicleDesc;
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

// The emitter key of the tyres' rolling sound.
constexpr int32_t kTireSoundKey = 14;

// Axle types of the handling's faxle_type and raxle_type.
constexpr int32_t kAxleIndependent = 0;
constexpr int32_t kAxleRigid = 1;

// The physics wheel each wheel record (FL, FR, RL, RR) takes.
inline constexpr int32_t kPhysicsWheelOfRecord[4] = {1, 0, 3, 2};

// The cvars the wheeled entity reads (the vehicle owns the others).
extern Cvar g_vehSuspensionOscillation;
extern Cvar g_vehTireSoundEnable;
extern Cvar g_vehTireSoundFade;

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
    int32_t type = kAxleIndependent;
    WheelRecord* left = nullptr;
    WheelRecord* right = nullptr;
    int32_t heightPose = 0;
    int32_t tiltPose = 0;
};

class Wheeled : public AnimatedEntity {
    KYV_DECLARE_CLASS(Wheeled)
public:
    // Boost fuel limits of the definition's keys.
    static constexpr float kMinBoostAccumulate = 0.01f, kMaxBoostAccumulate = 100.0f;
    static constexpr float kMinBoostEmpty = 1.0f, kMaxBoostEmpty = 99.0f;
    // A rigid axle tilts at most this far (degrees).
    static constexpr float kMaxAxleTilt = 30.0f;
    // Suspension values (with the ground's diving) stay within 0..this.
    static constexpr float kMaxSuspension = 0.4f;
    // Below this mean wheel spin (rad/s, 1.5 pi) the tyres are silent.
    static constexpr float kTireSoundMinSpin = 4.712389f;

    Wheeled();
    // Stops the wheels' skid marks.
    ~Wheeled() override;

    // The animated entity's spawn, the IDLE activity, the spin bones, the
    // settings record and the boost keys. Creates no physics.
    void Spawn(const ScriptDict& defTable) override;
    // A load makes the entity without Spawn: what Spawn takes from the
    // definition (spin bones, the settings record, the boost limits) is
    // taken again once the state is read.
    bool RestoreState(BinaryBuffer& image) override;
    // The settings record and boost limits the definition table names.
    void TakeDefinitionSettings(const ScriptDict& defTable);
    // The broken pieces of the definition's `broken_defs`.
    void Precache() override;
    // The wheels while there is a physics object; the animation while drawn
    // within half the view distance.
    void Update() override;
    // The wheel effects and the tyre sound go, then the base's removal.
    void Remove() override;
    // Creates nothing: the vehicle creates its physics through CreatePhysics.
    bool InitPhysics() override;
    // The physics vehicle (and with it the chassis) goes; the wheel effects
    // are removed (their ids stay), the physics wheels and the wheel samples
    // are cleared; touches and collisions end.
    void ReleasePhysics() override;

    // --- The operation the wheeled entity adds ------------------------------
    // Stores the value at the pose parameter index (as AnimatedEntity's
    // SetPoseParameter does: other indices are ignored).
    virtual void SetWheeledPoseParameter(int32_t index, float value);

    // The physics vehicle from the settings record with the kits applied.
    // False (ERROR) without a collision model, a settings record, a valid
    // vehicle model or when the physics layer refuses; axle asymmetry only
    // logs.
    bool CreatePhysics();
    // Kit totals (base kit plus the selected kits) into m_appliedKit, then
    // the upgrade ranges into the description, the armor factor and the
    // boost consumption. A range that gives no speed keeps the description's
    // gear ratios (one ERROR naming the record).
    void ApplyUpgrades(PhysicsVehicleDesc& desc);
    // The ERROR lines of axles with a missing wheel, wheels of different
    // radius or wheels placed out of symmetry; answers the number of lines.
    int32_t CheckAxles() const;
    // Spin bones, suspension and axle pose parameters and the steering pose.
    void UpdateWheels();
    void UpdateWheelBone(WheelRecord& wheel);
    // The suspension value with the ground's oscillation added (while the
    // cvar is on, the wheel touches a body whose material oscillates).
    float SuspensionOscillation(const PhysicsObject* body, float value, bool phase, float amplitude);
    // Key 14: the rolling sound of the ground under the wheels, its volume
    // following the wheels' mean spin.
    void UpdateTireSound();
    void FadeTireSound();
    // The tyre sound's volume at a mean wheel spin (rad/s, its magnitude):
    // 0 (silent, the sound fades out) below kTireSoundMinSpin, then rising
    // from 0.1 to full near 106 rad/s.
    static float GetTireSoundVolume(float meanSpin);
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
    int32_t m_appliedKit[5] = {}; // speed, engine, boost, handling, armor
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
