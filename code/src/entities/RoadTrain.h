#pragma once
// RoadTrain: an animated moving hazard. Its animation carries the entity
// (and its kinematic body) through the level while its start-up activity
// plays, with a working particle effect bound to a bone and a working sound
// that plays while the activity runs. Before every physics sub-step the body
// moves a share of the way towards the animated pose, so that it reaches
// that pose in the step's last sub-step and vehicles meet a smoothly moving
// body. The activity and its time travel in the network state.
//
// Up to kMaxRoadTrains road trains are registered from construction to
// destruction; one past that is logged and never moved by the pre-step.
// The registry is read by the physics pre-step on the stepping thread while
// the game logic does not run; everything else is main thread only.
#include <cstdint>

#include "core/FixedString.h"
#include "world/entity/AnimatedEntity.h"

namespace kyv::game {

class RoadTrain : public ai::AnimatedEntity {
public:
    static constexpr int32_t kMaxRoadTrains = 32;
    // The highest activity index a network record may start.
    static constexpr int32_t kMaxNetActivity = 364;
    // A client lagging more than this many seconds of playback jumps to the
    // server's time.
    static constexpr float kMaxLagSeconds = 0.3f;

    static ClassInfo& ClassRecord();
    static RoadTrain* Cast(kyvUnk* object);
    // Joins the registry (ERROR "Too many RoadTrain on level ..." when full).
    RoadTrain();
    // Leaves the registry, keeping the order of the rest.
    ~RoadTrain() override;

    const ai::DataDescHeader* GetDataDesc() const override;
    // The animated entity's spawn, then the definition's work_effect as an
    // effect entity bound to effect_bone (bone 0 without one).
    void Spawn(const ScriptDict& defTable) override;
    // The work sound (cue key 6) while the activity runs, stopped once it
    // has finished; then one frame of animation.
    void Update() override;
    // Stops every cue of the emitter, then the base's.
    void Remove() override;
    // The animated entity's; then startup_activity (IDLE when empty, or with
    // ERROR "Wrong start activity ..." when the table lacks it), looped.
    bool PostLoad() override;
    // Only refreshes the world matrix when bone 0 moved: the pre-step moves
    // the body.
    void OnBonesMovedPhysics(const ai::BoneBits& bones) override;
    // The activity index and the cycle position (0 without a sequence).
    void WriteNetState(kyvNet::BitStreamDelta& stream) override;
    // A failed record or a time that is not a number changes nothing; the
    // time is clamped to 0..1. A different activity in 1..364 starts with
    // that time; then a lag of more than kMaxLagSeconds of playback snaps the
    // local time to the received one.
    void ReadNetState(kyvNet::BitStreamDelta& stream) override;

    // Moves the body a share 1 / (subSteps - index) of the way to the
    // animated pose (nothing without a body or with index outside
    // 0..subSteps-1).
    void ApplyForces(int32_t subSteps, int32_t index);
    // ApplyForces of every registered road train, in registration order:
    // the physics pre-step calls it before each sub-step.
    static void PreStepAll(int32_t subSteps, int32_t index);
    // The pose t of the way from `body` to `target`: the position towards
    // the target's copy nearest across the world wrap, then wrapped into the
    // world; the rotation by the shorter arc.
    static Matrix4 StepTowards(const Matrix4& body, const Matrix4& target, float t);

    static int32_t GetRegisteredCount();
    static RoadTrain* GetRegistered(int32_t index);

    FixedString<59> m_startupActivity;

private:
    void StartActivity(int32_t activity);
};

bool InstallRoadTrainClass();

} // namespace kyv::game
