#pragma once
// The vehicle: the off-road truck the players and the computer drivers race
// and fight with, a wheeled entity registered with the AI manager (so the
// physics step drives it) that runs its per-frame update in a fixed order.
// Driving, the computer driver (VehicleDriver.cpp, VehicleAvoidance.cpp),
// collisions and damage (VehicleDamage.cpp), lights, effects and sounds
// (VehicleEffects.cpp, VehicleMotor.cpp), the wheels' ground, effects and
// skid marks (VehicleWheelEffects.cpp), dirt (VehicleDirt.cpp) and the debug
// view (VehicleDebug.cpp) run in it. Main thread only, except the driving
// hooks of the physics step, which touch only the controls, the step
// velocities and the physics vehicle.
//
// Registration: the constructor appends the vehicle to the AI manager's list
// of 32 when a manager exists; a 33rd vehicle gets "Ai manager: monsters
// overflow!!!" (FATAL), stays unregistered and gets no driving control. The
// destructor takes it out again.
#include <cfloat>
#include <cstdint>

#include "core/Cvar.h"
#include "core/Math.h"
#include "render/ShaderParams.h"
#include "world/ai/NavMesh.h"
#include "world/entity/ActionList.h"
#include "world/entity/EntityId.h"
#include "world/entity/FlareInstance.h"
#include "world/vehicles/MotorSound.h"
#include "world/vehicles/VehicleMath.h"
#include "world/vehicles/Wheeled.h"

namespace kyv {
class GameMaterial;
} // namespace kyv

namespace kyv::ai {

struct DataDescHeader;
struct InputData;

// The vehicle's console variables (the wheeled entity defines
// veh_suspensionOscillation, veh_tireSoundEnable and veh_tireSoundFade).
extern Cvar g_vehAiThink;
extern Cvar g_vehInfiniteBoost;
extern Cvar g_vehDamageDebug;
extern Cvar g_vehDbgData;
extern Cvar g_vehDbgVisual;
extern Cvar g_vehDbgWheelContacts;
extern Cvar g_vehDbgParts;
extern Cvar g_vehBloodSkidmarksTime;
extern Cvar g_vehFollowEffectBlendTime;
extern Cvar g_vehCriticalSpeedMin;
extern Cvar g_vehCriticalSpeedMax;
extern Cvar g_vehWeaknessMult;
extern Cvar g_vehMinDamageSpeed;
extern Cvar g_vehMaxDamageSpeed;
extern Cvar g_vehMinDamageVal;
extern Cvar g_vehMaxDamageVal;
extern Cvar g_vehStaticDamageCoef;
extern Cvar g_vehBrakeSquealSndFade;
extern Cvar g_vehWheelEffectMaxRateSpeed;
extern Cvar g_vehWheelSkiddingSndFade;
extern Cvar g_vehHandbrakeTorque;
extern Cvar g_vehSkiddingFwdLow;
extern Cvar g_vehSkiddingFwdHigh;
extern Cvar g_vehSkiddingSideLow;
extern Cvar g_vehSkiddingSideHigh;
extern Cvar g_vehDustRiseTime;
extern Cvar g_vehMuddyRiseTime;
extern Cvar g_vehDrenchRiseTime;
extern Cvar g_vehMuddyFallTime;
extern Cvar g_vehDrenchFallTime;
extern Cvar g_vehDisableMotorSnd;
extern Cvar g_vehWheelEffect;

// The vehicle emitter's key of the horn.
inline constexpr int32_t kHornSoundKey = 13;

// The vehicle's network events (entity sync notifications from the server).
inline constexpr int32_t kVehicleEventVisualRestore = 0; // no payload
inline constexpr int32_t kVehicleEventDrop = 1;          // compressed position, compressed rotation
inline constexpr int32_t kVehicleEventInvariability = 2; // one bit: on
inline constexpr int32_t kVehicleEventFullyBreak = 3;    // no payload
inline constexpr int32_t kVehicleEventResetMotion = 4;   // the speed (km/h) as a 32-bit float

// The level's rain: the flag of its environment settings entity, read
// through the installed level environment (world/entity/LevelEnvironment.h).
bool IsAreaRaining();

// The computer driver's state (VehicleDriver.cpp, VehicleAvoidance.cpp).
struct VehicleAiState {
    static constexpr int32_t kMaxObstacles = 32;

    // Nearby obstacle entities of the last scan.
    int32_t obstacleCount = 0;
    EntityId obstacles[kMaxObstacles];
    float nextObstacleScan = 0.0f; // game time
    // The stuck detector: counts down while the wheels spin without
    // progress; below 0 the driver backs up (1.5 s), then tries forward.
    float reverseCountdown = 1.0f;
    bool reversing = false;
    bool hasPath = false;
    Vec3 steeringTarget;
    // 0 undecided, 1 reverse turn, 2 straight out, 3 normal driving.
    int32_t driveMode = 0;
    NavPath path;
    float nextPathCheck = 0.0f; // game time of the next replanning check
    float boostHoldOff = 0.0f;  // boost stays off until this game time
    Vec3 goal;                  // wrapped into the level
    EntityId pursued;
    EntityId followOn;
    float lastGoalCheck = 0.0f;
    float lateralOffset = 0.0f; // sideways shift of the aim on a pursued entity
    float forwardSpeed = 0.0f;  // linear velocity along the forward axis
    Vec3 lastDirection;         // the obstacle avoidance's last choice
    float stuckTime = 0.0f;     // seconds without moving while driving
    Vec3 lastMovingPos;
};


class Vehicle : public Wheeled {
    KYV_DECLARE_CLASS(Vehicle)
public:
    static constexpr int32_t kPartSlots = 26;
    static constexpr int32_t kPoseMirrorSlot = 18; // the part that mirrors the pose parameters
    static constexpr int32_t kMaxBonusEffects = 4;
    static constexpr int32_t kLocalViews = 2;
    // The occluder of the flares above the roof, world units.
    static constexpr float kLightFlareOcclusionSize = 2.5f;
    // How far above the top of the box the flares sit.
    static constexpr float kLightFlareHeight = 1.6f;
    // Seconds without a wheel before a racer is reported for respawn.
    static constexpr float kWheelOffTimeout = 5.0f;

    // The wheeled entity's defaults, then the record's; keeps its skin and
    // joins the AI manager's vehicle list (see the header comment).
    Vehicle();
    // Leaves the AI manager's list; the flares, bonus effects, motor sound,
    // driver path and OnDie's actions go.
    ~Vehicle() override;

    // --- Virtual operations -------------------------------------------------------
    const DataDescHeader* GetDataDesc() const override;
    // The wheeled entity's spawn, then the motor sounds, effects, cabin,
    // driver, glass settings and default parts of the definition
    // (VehicleSpawn.cpp).
    void Spawn(const ScriptDict& defTable) override;
    // The wheeled entity's precache; while every definition is precached
    // (the unfiltered flag) also the own definition's parts at grade 0.
    void Precache() override;
    void Update() override;
    // Stops the skidding and scratch sounds and every cue of the entity's
    // emitter, then the wheeled entity's removal.
    void Remove() override;
    // The base transform; the jiggle bones of the vehicle, its driver and its
    // parts reset; the wheels' skid marks stopped.
    void SetTransform(const Matrix4& matrix) override;
    // The colour of the first player slot whose entity is this vehicle;
    // 0xFF000000 when none.
    uint32_t GetMinimapColor(int32_t player) const override;
    bool IsAlwaysVisibleOnMinimap(int32_t player) const override;
    // The wheeled physics; on success the step velocities are cleared.
    bool InitPhysics() override;
    void ReleasePhysics() override;
    // The base behaviour, then the motor sound follows the body.
    void OnPhysicsMoved(PhysicsObject* body) override;
    // The base drawing, then the shadow decal and the lens flares.
    void UpdateModelIfVisible() override;
    // The ground shadow decal when the ground is near (UpdateModelIfVisible).
    void DrawShadowDecal();
    // The base view, the driver's path and inputs, the local player's state
    // block and the veh_dbg* drawings (VehicleDebug.cpp).
    void DrawDebug() override;

    // --- Save image (VehicleSave.cpp) ------------------------------------------------
    // After the animated entity's state: the vehicle's links to the entities
    // it made for itself (parts in their slots, effects, cabin, driver) with
    // the parts' definitions, the wheels' effects and broken-off marks, the
    // dirt, the boost fuel, the wrecked flag and the glass, as one record with
    // its byte count. A restore resolves the links to the restored entities
    // (none for a stale id) and takes the definition's own settings again.
    bool SaveState(BinaryBuffer& image) override;
    bool RestoreState(BinaryBuffer& image) override;

    // --- Network state and events (VehicleNet.cpp) ----------------------------------
    // Pose and velocities (with a pending correction folded in), inputs,
    // flags, timers as seconds left, boost, handicap, the four wheel parts'
    // health as control bytes.
    void WriteNetState(kyvNet::BitStreamDelta& stream) override;
    // Applies a record: the pose through a correction unless the local
    // player predicts it, the inputs unless they are predicted; a record
    // that fails or holds a non-finite value is dropped whole.
    void ReadNetState(kyvNet::BitStreamDelta& stream) override;
    // Subtypes 0 (visual restore), 1 (drop to ground: pose), 2
    // (invariability: one bit), 3 (fully break), 4 (reset motion: speed);
    // others are ignored.
    void OnNetEvent(int32_t type, kyvNet::BitStream& stream) override;
    // Whether this vehicle's events go to the clients: only a server sends
    // them, and only for a vehicle with a network id (a client repeating
    // an event it received sends nothing back).
    bool SendsNetEvents() const;

    // --- Collisions and damage (VehicleDamage.cpp) ---------------------------------
    void OnCollision(const ContactRecord& record, int32_t side) override;
    // The rules' damage factor, then the base unless immune.
    void TakeDamage(const DamageInfo& damage) override;
    // Never dies: health stays at least 1 (the rules decide what a kill means).
    void Killed(const DamageInfo& damage) override;
    // The engine smoke of a badly damaged vehicle.
    void OnDamaged(const DamageInfo& damage) override;
    void FullyBreak();
    void DamageParts(const DamageInfo& damage);
    void ApplyDeformation(const Vec3& point, float radius, float depth, int32_t bone, int32_t mode);
    void BreakGlass();
    // Per frame: the engine part's animation, lost wheels and body parts.
    void UpdatePartLoss();
    void UpdateEngineSmoke();

    // --- Computer driver (VehicleDriver.cpp, VehicleAvoidance.cpp) ------------------
    // Once a frame while no player drives, the driver is on and veh_aiThink.
    void UpdateAi();
    // True when a path was found; the flag changes nothing.
    bool DriveToGoalPoint(const Vec3& goal, bool flag = false);
    // A wander of about `length` units; preferredDir may be null.
    bool DriveWander(float length, const Vec3* preferredDir);
    void PursuitEntity(BaseEntity* target);
    void PursuitEntityThen(BaseEntity* target, BaseEntity* next);
    BaseEntity* GetPursuitTarget() const;
    // Sets the vehicle down on the nearest mesh point; DropToGround's answer.
    bool RespawnOnRoad();
    // Where a point lies along a named PathObject, 0..1.
    float GetPosOnPath(const char* pathName, const Vec3& point);
    bool SetPathWithStartingPoint(int32_t index, const char* pathName);
    // Obstacle avoidance: the nearby obstacle list, and the horizontal unit
    // direction to drive in towards the target.
    void AiScanObstacles();
    Vec3 AiChooseDirection(const Vec3& target, float waypointDistance, bool goalPoint);
    // The driver's steps (public for the tests).
    void AiFollowPath();
    void AiUpdatePath();
    bool AiFindPathToGoal();
    Vec3 AiPredictTargetPos(BaseEntity* target, const Vec3& via);
    void AiSteerToPoint(const Vec3& point, float dt);
    float AiAngleTo(const Vec3& point);
    float AiSteerRatioTo(const Vec3& point);
    void AiUpdateReverse(float dt);
    void AiUpdateStuckTime();
    // Stores the value like the wheeled entity and mirrors it into the entity
    // of part slot 18 when that is an animated entity.
    void SetWheeledPoseParameter(int32_t index, float value) override;
    // Damage, collisions, the network state and the debug view keep the base
    // behaviour until the vehicle's own are built.

    // --- Spawning (VehicleSpawn.cpp) ----------------------------------------------
    // Equips the part definition in the slot (0..25; an empty name: the
    // slot's default part, or none). False with an ERROR for a slot without
    // a bone, an unknown definition or one that is not a vehicle part.
    bool EquipPart(int32_t slot, const char* defName, bool cascade, bool notify);
    void EquipDefaultParts();
    // Upgrade slot 0 body, 1 engine, 2 chassis; grade 0..5.
    bool SetUpgradeGrade(int32_t upgradeSlot, int32_t grade);
    // Team 0..3 becomes the team kit.
    bool CheckTeamId(int32_t team);
    void SpawnDriver(const char* defName);
    void SpawnCabin(const ScriptDict& defTable);
    void TakeVehicleDefinitionSettings(const ScriptDict& defTable);
    // Exhaust and boost effects at the carrier's Smoke_01 and Smoke_02
    // bones; answers how many exhaust effects were alive before.
    int32_t AttachExhaustEffects(BaseEntity* boneCarrier);
    // The alarm effect from the definition's `alarm` table; false (ERROR)
    // for a missing joint.
    bool AttachAlarmEffect(const ScriptDict& alarm);

    // --- Driving (VehicleControl.cpp) ----------------------------------------------
    // Before each physics sub-step, on the stepping thread: the control
    // inputs into the physics vehicle and the chassis.
    void ControlCallback();
    // After each physics sub-step: the wheels' contact and skid values.
    void UpdateWheelContacts();
    bool IsBoostActive() const;
    float GetHandicap() const;
    float GetEngineRpm() const;
    float GetEngineMaxRpm() const;
    // 0 none, 1 understeer, 2 rear end snapping out, 3 spinning out; the
    // front and rear slip ratios when the pointers are not null.
    int32_t GetSlideState(float* front, float* rear) const;

    // --- State operations (VehicleState.cpp) ------------------------------------------
    // Off releases a player's control: inputs zeroed, horn and tyre sound
    // stopped.
    void SetPlayerControl(bool on);
    BaseEntity* GetCabin() const;
    void SetCabinView(bool on);
    void SetVehicleHidden(bool hidden);
    void SetMotorSoundDef(const char* tableName);
    // Ghost mode: half transparent and in the group that misses vehicles.
    void EnableInvariability(bool on);
    void UpdateGhost();
    // Sets the vehicle down on the ground at the position, facing the
    // direction; false when no ground was found (it is placed anyway).
    bool DropToGround(const Vec3& position, const Vec3& direction);
    void ResetMotion(float speedKmh);
    void UpdatePartModels();

    // --- Effects, sounds, lights and skins (VehicleEffects.cpp) ------------------------
    // Lights, signal sounds, exhaust, exhaust pops, bonus and follow effects,
    // light effects, boost effects and paralysis, in this order.
    void UpdateEffects();
    void UpdateLights();
    void SetBrakeLight(bool on);
    void SetReverseLight(bool on);
    void UpdateSignalSounds();
    void UpdateExhaust();
    void UpdateExhaustPops();
    void UpdateBonusEffects();
    void UpdateFollowEffect();
    void UpdateRavockLights();
    void UpdateBoostEffects();
    void UpdateParalysis();
    void UpdateLandingSound();
    void UpdateScratchSound();
    // The ground under the box for the shadow decal (update step 15).
    void UpdateGroundTraces();
    void SetAlarm(bool on);
    // False (with the message) for a skin the model lacks; empty or null:
    // skin 0 on the body and every part.
    bool SetSkin(const char* name);
    void SetPartSkin(const char* name, BaseEntity* part);
    void AttachBonusEffect(const char* name, float seconds);
    void AttachBonusEffectFrom(const char* name, const Vec3& point);
    void ClearBonusEffects();
    void AttachFollowEffect(BaseEntity* effect);
    // Health, dirt, parts, wheels and deformation back as spawned.
    void VisualRestore();

    // --- Motor sound (VehicleMotor.cpp) --------------------------------------------
    // Update step 12: the engine's values into the motor sound.
    void UpdateMotorSound();

    // --- Wheels on the ground (VehicleWheelEffects.cpp) ------------------------------
    // Each wheel's ground and water under it, the splash.
    void UpdateWheelGround();
    // Each wheel's particle effect, the ground report to the player's view,
    // the skidding and scraping sounds.
    void UpdateWheelEffects();
    void UpdateSkidmarks();

    // --- Dirt (VehicleDirt.cpp) ------------------------------------------------------
    void UpdateDirt();
    // One of three looks, chosen by the counter modulo 3: 0 clean and dry, 1
    // dusty and wet, 2 muddy and wet; each with a brown mud colour and not
    // drenched.
    void CycleLookPreset(int32_t counter);

    // --- Operations ---------------------------------------------------------------
    // True when a wheel has come off and more than 5 s of game time passed
    // since all four were last attached; with all wheels on, notes the time
    // and answers false.
    bool CheckWheelFlagTimeout();
    bool IsPlayerDriven() const;
    // False while any wheel touches the ground; otherwise true when the
    // vehicle's up axis points down by 45 degrees or more.
    bool IsUpsideDown();
    // The velocity along the body's forward axis in km/h (negative backward);
    // 0 without a body.
    float GetSpeedKmh() const;
    // The armor points of the kits applied at the last physics creation.
    int32_t GetKitDurability() const { return m_appliedKit[4]; }
    // Marks a wheel as come off (or back on). Outside 0..3 nothing changes.
    void SetWheelBrokenOff(int32_t wheel, bool off);
    bool IsWheelBrokenOff(int32_t wheel) const { return wheel >= 0 && wheel < 4 && m_wheelBrokenOff[wheel]; }

    // Inputs. Every one but HideVehicle and ShowVehicle does nothing on a
    // dead vehicle.
    void ActionDieAndBlow(InputData& data);
    void ActionSetPath(InputData& data);
    void ActionStartAlarm(InputData& data);
    void ActionEnableHeadlight(InputData& data);
    void ActionDisableHeadlight(InputData& data);
    void ActionEnableAI(InputData& data);
    void ActionDisableAI(InputData& data);
    void ActionHideVehicle(InputData& data);
    void ActionShowVehicle(InputData& data);
    void ActionAddToMiniMap(InputData& data);

    // --- The record ---------------------------------------------------------------
    Vec3 m_stepStartVelocity;
    Vec3 m_stepEndVelocity;
    EntityId m_crushEffect;
    EntityId m_scratchEffect;
    EntityId m_engineSmokeEffect;
    float m_lastHitTime = 0.0f;
    float m_scratchSoundUntil = 0.0f;
    const GameMaterial* m_scratchSoundMaterial = nullptr;
    int32_t m_scratchSoundCue = -1;
    int32_t m_scratchSoundOldCue = -1;
    EntityId m_followEffect;
    float m_followEffectBlend = 0.0f;
    float m_dustFactor = 1.0f, m_mudFactor = 1.0f, m_wetFactor = 1.0f;
    Vec3 m_dustColor;
    Vec3 m_mudColor;
    int32_t m_groundMaterialIndex = -1;
    uint32_t m_groundColor = 0;
    float m_dirtTime = 0.0f;
    float m_drenchTime = 0.0f;
    bool m_drenched = false;
    Vec3 m_hitDamage{1.0f, 4.0f, 8.0f};
    float m_hitDamageMultiplier = 1.0f;
    float m_hitDamageMultiplierUntil = 0.0f;
    float m_warpForceFactor = 1.0f;
    bool m_playerControlled = false;
    EntityId m_exhaustEffects[2];
    EntityId m_boostEffects[2];
    EntityId m_ravockLightEffects[4];
    bool m_ravockLights = false;
    bool m_alarmOn = false;
    EntityId m_alarmEffect;
    int32_t m_skidSoundCue = -1;
    int32_t m_skidSoundOldCue = -1;
    const GameMaterial* m_skidSoundMaterial = nullptr;
    ActionList m_diedEvent;
    float m_damageImmuneUntil = 0.0f;
    bool m_aiEnabled = false;
    VehicleAiState m_ai;
    float m_airControlUntil = 0.0f;
    float m_steering = 0.0f;
    float m_throttle = 0.0f;
    bool m_handbrake = false;
    bool m_airControl = false;
    bool m_horn = false;
    bool m_weakened = false;
    float m_weaknessTime = 0.0f;
    bool m_weaknessCmassApplied = false;
    bool m_held = false;
    float m_handicap = 1.0f;
    MotorSound m_motor;
    bool m_boostPressed = false;
    bool m_boostEmpty = true;
    bool m_aiBoostAllowed = true;
    bool m_boostAvailable = true;
    float m_boostFuel = 100.0f;
    EntityId m_driver;
    float m_controlAnalog = 0.0f;
    float m_glassBreakSpeed = FLT_MAX;
    Vec3 m_frameVelocity;
    float m_airTime = 0.0f;
    float m_wheelsAttachedTime = 0.0f;
    bool m_jump = false;
    bool m_inWater = false;
    bool m_splashPlayed = false;
    int32_t m_slideState = 0;
    Quat m_jumpRotation;
    Vec3 m_jumpSpin;
    float m_landingUntil = 0.0f;
    bool m_headlight = false;
    EntityId m_cabin;
    bool m_cabinView = false;
    float m_paralyzedUntil = 0.0f;
    EntityId m_paralyzeEffect;
    int32_t m_bonusEffectCount = 0;
    BonusEntry m_bonusEffects[kMaxBonusEffects];
    bool m_ghost = false;
    float m_ghostStart = 0.0f;
    bool m_motorSoundEnabled = true;
    float m_lastThrottle = 0.0f;
    Vec3 m_groundPoint;
    float m_groundDistance[2] = {100.0f, 100.0f};
    EntityId m_parts[kPartSlots];
    int32_t m_partDefs[kPartSlots];
    bool m_wrecked = false;
    FlareInstance m_lightFlares[kLocalViews];
    // The physics wheel record has no broken-off mark of its own: the
    // vehicle keeps it per wheel, in wheel record order.
    bool m_wheelBrokenOff[4] = {};
    // The values the model instance's material overrides 33, 34 and 35 read
    // at every draw (dirt factors, dust colour, mud colour): the instance
    // keeps their address, so they live in the vehicle. Spawn fills them;
    // the dirt update refreshes them with RefreshDirtOverrides.
    rend::Vector4 m_dirtOverrides[3];
    void RefreshDirtOverrides();

    // The up axis of the ground under the vehicle while air control is on
    // ((0, 1, 0) when none is found), queried once a frame on the main
    // thread for the sub-steps' air control, which may not trace.
    Vec3 m_airControlUp{0.0f, 1.0f, 0.0f};
    // The current rules' game mode (0 without rules), taken once a frame on
    // the main thread for the sub-steps' race assistance.
    int32_t m_rulesMode = 0;

    // Per-frame driving steps (VehicleControl.cpp).
    void UpdateAirControlGround();
    void UpdateBoostFuel();
    void UpdateAirTime();
    // The jump, landing and slide tracking.
    void UpdateJump();

private:
    void UpdateCabinSteering();
};

// The radius of a cubic Bezier curve's horizontal projection at t = 0.66.
float CubicCurveRadius(const Vec3& b0, const Vec3& b1, const Vec3& b2, const Vec3& b3);

// While any vehicle debug cvar (veh_aiDebug, veh_dbgData, veh_dbgVisual,
// veh_dbgWheelContacts, veh_dbgParts) is on, the debug view of every vehicle
// of the AI manager's list; the game world's frame calls it.
void DrawVehicleDebugViews();

// A vehicle spawned from the definition, or null (anything else spawned
// from it is removed again).
Vehicle* SpawnVehicleByDefName(const char* defName);
// Preloads a vehicle definition with the parts of the given upgrade grades
// (a grade above 5: all six) and the skin (empty: all skins).
bool PrecacheVehicleDef(const char* defName, uint32_t bodyGrade, uint32_t engineGrade, uint32_t chassisGrade,
                        const char* skinName);

// The payloads of the events that carry one, as the server writes them
// (VehicleNet.cpp): the placed transform's position and rotation, the ghost
// mode flag, the speed.
void WriteDropEventPayload(kyvNet::BitStream& payload, const Matrix4& placed);
void WriteInvariabilityEventPayload(kyvNet::BitStream& payload, bool on);
void WriteResetMotionEventPayload(kyvNet::BitStream& payload, float speedKmh);

// What a driver entity takes from its vehicle's definition (its idle,
// look-back and gear-shift activities), installed by the driver's class;
// without one a spawned driver keeps its own activities.
using DriverActivitiesReader = void (*)(Vehicle* vehicle, BaseEntity* driver);
void SetDriverActivitiesReader(DriverActivitiesReader reader);

// The pad of the local control record that drives the vehicle; -1 when none
// or for a null vehicle.
int32_t GetLocalPad(const Vehicle* vehicle);

} // namespace kyv::ai
