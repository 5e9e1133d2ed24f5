#pragma once
// Animal: a creature of the scenery. An animated model on a dynamic physics
// box that idles for 3 to 5 seconds, then wanders a random path of the
// navigation mesh (over flat ground, AnimalNavFilter), steering round the
// obstacle boxes of the entities near it, and idles again. A vehicle that
// bumps into it becomes its target: when its idle ends it turns on the
// vehicle, charges while the mesh gives a straight walk to it and butts it
// once in reach, and forgets it after 3 to 5 seconds without a way there.
// The animal registers its local box as an AI obstacle so that others avoid
// it, and a righting torque keeps it on its feet.
//
// Its state thread, path, neighbours, timers, heading and target are not
// saved: after a load the animal starts idling again. Main thread only.
#include <cstdint>

#include "core/Math.h"
#include "world/ai/NavMesh.h"
#include "world/entity/AnimatedEntity.h"
#include "world/entity/EntityId.h"
#include "world/entity/StateThreadBase.h"

namespace kyv::game {

class Animal : public ai::AnimatedEntity {
public:
    static constexpr int32_t kMaxNearby = 32;
    static constexpr int32_t kSectorCount = 32;
    static constexpr float kSectorAngle = 0.19634955f;    // 11.25 degrees
    static constexpr float kSectorsPerRadian = 5.092958f; // 1 / kSectorAngle
    static constexpr float kScanRadius = 30.0f;
    static constexpr float kWanderLength = 20.0f;
    static constexpr float kTurnRate = 45.0f;      // degrees a second while walking
    static constexpr float kTurnLimitIdle = 25.0f; // degrees off before turning on the spot
    static constexpr float kTurnLimitSpin = 15.0f; // ... while already turning on the spot
    static constexpr float kAnimateDistance = 50.0f;

    // Activities of the model (the engine's activity table).
    static constexpr int32_t kActivityWalk = 9;
    static constexpr int32_t kActivityRun = 10;
    static constexpr int32_t kActivityRotLeft = 12;
    static constexpr int32_t kActivityRotRight = 13;
    static constexpr int32_t kActivityStandAttack = 26;
    static constexpr int32_t kActivityAggressiveIdle = 145;

    // States (the shared state numbering).
    static constexpr int32_t kStateIdle = 1;
    static constexpr int32_t kStatePatrol = 40;
    static constexpr int32_t kStateRamAttack = 71;

    using StateRecord = kyv::StateRecord<Animal>;

    static ClassInfo& ClassRecord();
    static Animal* Cast(kyvUnk* object);

    Animal();
    ~Animal() override;

    // The animated entity's spawn; the physics box corners (phys_box_min and
    // phys_box_max, else the local bounds); STATE_IDLE queued; the local
    // bounds registered as an obstacle box.
    void Spawn(const ScriptDict& defTable) override;
    // The state thread, the animation (only while seen, near a view or while
    // physics steps) and the righting torque. No think function runs.
    void Update() override;
    // With a path: the line to its current point, the heading and the path.
    void DrawDebug() override;
    // A dynamic box of the definition's body parameters. Always true.
    bool InitPhysics() override;
    // When bone 0 moved: the body follows the entity at once.
    void OnBonesMovedPhysics(const ai::BoneBits& bones) override;
    // A vehicle that collides with an animal without a live target becomes
    // its target.
    void OnCollision(const ai::ContactRecord& record, int32_t side) override;

    // The record of a state id (1, 40, 71); null for any other.
    virtual const StateRecord* GetStateHandler(int32_t stateId) const;

    int32_t StateIdle(int32_t& stage);
    int32_t StatePatrol(int32_t& stage);
    int32_t StateRamAttack(int32_t& stage);

    // --- Steering and movement ------------------------------------------------
    // The heading towards a point (it becomes the previous heading): straight
    // at it, or the nearest sector that the neighbours' obstacle boxes leave
    // free up to the point's distance.
    Vec3 SteerToward(const Vec3& point);
    // Refreshes the neighbour list: a new overlap scan once its time has
    // come, else only the ids that no longer resolve leave.
    void ScanNearby();
    // Drops the path points reached (or skipped by a straight walk), and the
    // whole path when the new current point lies in another's obstacle.
    void FollowPath();
    // Degrees from the animal's forward direction to the heading, both
    // flattened, in -180..180 (positive turns towards +X from -Z).
    float TurnAngle(const Vec3& heading);
    // Turns the root bone about its up axis towards a heading angle by at
    // most 45 degrees a second of the frame's time.
    void TurnRootBone(float angleDegrees);
    // What a move at that angle does while `activity` plays: the activity to
    // play (ROT_LEFT for a positive angle, ROT_RIGHT for a negative one past
    // the limit, 15 degrees while turning on the spot and 25 otherwise, else
    // `moving`) and whether the root bone turns (only when it moves).
    struct TurnStep {
        int32_t activity = 0;
        bool turnsRoot = false;
    };
    static TurnStep ChooseTurn(float angleDegrees, int32_t activity, int32_t moving);

    // The world Y of the local up axis: 1 upright, -1 on its back, wherever
    // the animal stands.
    float GetUprightValue();
    // The torque that rights the body: on its back (the up axis's world Y u
    // below -0.5) (s, 0, 0) x 0.04 g with s = 4 when the local X axis points
    // below the horizontal, else -4; otherwise (0, -4, 0) x 0.02 g; g is the
    // gravity in the body's frame (its simulation transform's rows).
    static Vec3 RightingTorque(const Matrix4& world, const Matrix4& simulation, const Vec3& gravity);

    bool HasLiveTarget() const;
    int32_t GetNearbyCount() const { return m_nearbyCount; }
    ai::EntityId GetNearby(int32_t index) const { return m_nearby[index]; }
    ai::EntityId GetTarget() const { return m_target; }
    const ai::NavPath& GetPath() const { return m_path; }
    ai::NavPath& GetPath() { return m_path; }
    const Vec3& GetPreviousHeading() const { return m_previousHeading; }
    void SetPreviousHeading(const Vec3& heading) { m_previousHeading = heading; }
    StateThread<Animal>& GetStateThread() { return m_stateThread; }
    float GetTimer() const { return m_timer; }

private:
    Vec3 GetWrappedPosition();
    // Clears the thread and queues the state; the handler then answers done.
    int32_t SwitchTo(int32_t stateId);
    void StartIdleTimer();

    StateThread<Animal> m_stateThread;
    float m_timer = 0.0f;
    ai::NavPath m_path;
    int32_t m_nearbyCount = 0;
    ai::EntityId m_nearby[kMaxNearby];
    float m_nextScanTime = 0.0f;
    Vec3 m_previousHeading{0.0f, 0.0f, -1.0f};
    ai::EntityId m_target;
    // The physics box's corners in the entity's frame (from Spawn).
    Vec3 m_physBoxMin{-1.0f, -1.0f, -1.0f};
    Vec3 m_physBoxMax{1.0f, 1.0f, 1.0f};
};

bool InstallAnimalClass();

} // namespace kyv::game
