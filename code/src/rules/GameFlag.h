#pragma once
// The flag of the flag modes and the white rabbit the chase mode hunts.
//
// - GameFlag: lies in the level (or is spawned by the rules) with a trigger
//   box the rules make (CreateTrigger). A vehicle touching it takes it when
//   the rules agree (OnTouchBonus); the trigger is then released and the
//   rules bind the flag to the vehicle's bone "Flag_01". While carried, a
//   separate onboard model is shown in its place. The flag flutters with the
//   wind its carrier's speed makes, can blink for a while, and has a minimap
//   marker (kind 3).
// - WhiteRabbit: flies at a fixed height over a looping path, as fast as the
//   fastest racer minus 5 m/s up to its own limit, never slowing; banks into
//   turns, marks the ground below it, and shows another ground effect to the
//   local players within its radius. Minimap marker kind 7.
//
// Who holds the flag, what the rabbit's radius counts for, are the modes'
// business. Player slots are 0..15. Main thread only.
#include <cstdint>

#include "core/Math.h"
#include "world/entity/AnimatedEntity.h"

namespace kyv::ai {

class PathObject;

inline constexpr float kFlagDegreesPerRadian = 57.29578f;
inline constexpr float kFlagRadiansPerDegree = 3.14159265f / 180.0f;
inline constexpr int32_t kMarkerKindFlag = 3;
inline constexpr int32_t kMarkerKindRabbit = 7;
// The carrier's bone the flag is bound to.
inline constexpr const char* kFlagBoneName = "Flag_01";
// The sound emitter key of the flag's wind and the rabbit's loop.
inline constexpr int32_t kFlagSoundKey = 6;
// Path positions at or beyond this are refused from the network (a float
// stops counting whole segments there).
inline constexpr float kRabbitMaxPathPosition = 16777216.0f;

class GameFlag : public AnimatedEntity {
public:
    GameFlag();
    ~GameFlag() override;

    static ClassInfo& ClassRecord();
    static GameFlag* Cast(kyvUnk* object);

    // The base's spawn, wrap_world_transform, gps_name, activity 1; then,
    // unless the level loads unfiltered, the onboard model child when the
    // definition's onboard_model differs from its model.
    void Spawn(const ScriptDict& defTable) override;
    // Loads the onboard model (when it differs from the model) with all its
    // skins ahead of its first use.
    void Precache() override;
    // "Flag" without a GPS name.
    const char* GetName() const override;
    // Visual, blink alpha, wind pose and activity, wind sound, waiting
    // touches (see docs/rules.md).
    void Update() override;
    // The onboard model takes the flag's skin.
    bool PostLoad() override;
    uint32_t GetMinimapColor(int32_t view) const override;
    bool IsAlwaysVisibleOnMinimap(int32_t view) const override;
    int32_t GetMinimapPriority(int32_t view) const override;
    // Makes nothing: the rules make the trigger (CreateTrigger).
    bool InitPhysics() override;
    // A vehicle takes the flag when there are no rules or they agree: the
    // trigger is released, the rules bind the flag.
    void StartTouch(BaseEntity* other) override;
    // Pose, carrier's network id (-1: none), marker state. A record that
    // failed to read, holds a pose that is not finite or names a carrier
    // that is no entity here changes nothing.
    void WriteNetState(kyvNet::BitStreamDelta& stream) override;
    void ReadNetState(kyvNet::BitStreamDelta& stream) override;
    // A blink sent by the server: a 32-bit float of seconds.
    void OnNetEvent(int32_t type, kyvNet::BitStream& stream) override;

    // The static trigger box (collision group 3) at the flag, its centre
    // moved by the box's centre in world axes; false and
    // "Can't create GameFlag trigger physics" when it cannot be made.
    bool CreateTrigger();
    // Blinks for seconds from now; a running blink keeps its start. Sent to
    // the clients on a server. A time that is not finite changes nothing.
    void Blink(float seconds);
    bool IsBlinking() const { return m_blinkTimeLeft > 0.0f; }
    // As the checkpoint's, with marker kind 3.
    void SetMarkerState(uint8_t state);
    uint8_t GetMarkerState() const { return m_markerState; }

    // The flag's alpha x seconds into a blink.
    static float BlinkAlpha(float x);
    // The wind pose angle in degrees for a flag heading along forward and
    // moving at velocity, with the wind's yaw in degrees.
    static float WindPoseAngle(const Vec3& velocity, const Vec3& forward, float windYaw);
    // The activity the squared speed asks for (1, 9 or 10).
    static int32_t WindActivity(float speedSquared);
    // The wind sound's volume at the speed.
    static float WindVolume(float speed);

    float m_blinkTimeLeft = 0.0f;
    float m_blinkStartTime = 0.0f;
    FixedString<59> m_gpsName;
    uint8_t m_markerState = 0;
    EntityId m_onboardModel;
    // What the last update computed (the visual's wind pose angle, its
    // activity, the sound volume, the alpha).
    float m_windAngle = 0.0f;
    int32_t m_windActivity = 0;
    float m_windVolume = 0.0f;
    float m_alpha = 1.0f;
};

class WhiteRabbit : public AnimatedEntity {
public:
    WhiteRabbit();
    ~WhiteRabbit() override;

    static ClassInfo& ClassRecord();
    static WhiteRabbit* Cast(kyvUnk* object);

    void Spawn(const ScriptDict& defTable) override;
    // "White Rabbit" without a GPS name.
    const char* GetName() const override;
    void Update() override;
    // Stops every sound first.
    void Remove() override;
    // The ground point from the position.
    bool PostLoad() override;
    uint32_t GetMinimapColor(int32_t view) const override;
    bool IsAlwaysVisibleOnMinimap(int32_t view) const override;
    int32_t GetMinimapPriority(int32_t view) const override;
    // Pose, marker, radius, path position, speed, the path's name. Refused
    // whole: a failed read, a pose that is not finite, a radius or speed
    // that is not finite or negative, a path position that is not finite,
    // negative or at least 2^24.
    void WriteNetState(kyvNet::BitStreamDelta& stream) override;
    void ReadNetState(kyvNet::BitStreamDelta& stream) override;
    // The client's catch-up of the path position.
    void StepNetCorrection(float dt) override;

    // Null forgets the path; otherwise the rabbit starts at point 0.
    void SetPath(PathObject* path);
    PathObject* GetPath() const;
    // Below 1: the entity is inside the radius; 0 at or near the centre.
    float GetRadiusFactor(BaseEntity& entity);
    void SetMarkerState(uint8_t state);
    uint8_t GetMarkerState() const { return m_markerState; }
    // One frame of movement over step seconds (the update's first step).
    void Move(float step);

    FixedString<59> m_gpsName;
    uint8_t m_markerState = 0;
    EntityId m_path;
    EntityId m_effect;
    EntityId m_activeEffect;
    float m_pathPosition = 0.0f; // segment index plus the fraction travelled
    float m_speed = 0.0f;
    float m_maxSpeed = 120.0f / 3.6f;
    Vec3 m_velocity;
    Vec3 m_groundPoint;
    float m_altitude = 40.0f;
    float m_radius = 10.0f;
    float m_catchUp = 0.0f;
    float m_correctionTime = 0.0f;
    float m_roll = 0.0f; // degrees
    float m_yaw = 0.0f;  // degrees
    float m_pitch = 0.0f;
    Vec3 m_direction{0.0f, 0.0f, -1.0f};

private:
    void PlaceAtGround();
};

// One frame of the entity's animation posed with the wind pose angle
// (degrees) in place of the still wind's.
void ApplyWindPose(AnimatedEntity& entity, float angle);

// Gives the game's "GameFlag" and "WhiteRabbit" records their create
// functions and sizes and installs the computer drivers' rabbit readers.
// False when the game has no such records.
bool InstallFlagClasses();

} // namespace kyv::ai
