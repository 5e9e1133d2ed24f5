#pragma once
// The animated entity: the base of every entity whose model plays animation
// sequences (doors, props, creatures, vehicles through the wheeled entity).
// It asks for activities (IDLE, WALK ...), picks a sequence of the model for
// each (weighted variants, transitions between activities), blends from the
// previous sequence, loops, runs the sequences' frame commands (sounds,
// effects, skins, gestures), moves the entity by the model's mover bone,
// swings the model's jiggle bones and keeps all of it in the save image.
//
// Looping animation of a model without a mover bone only advances while the
// entity is drawn. The pose is built in one shared buffer of 256 bones and
// only the bones the animation touches are written back.
//
// Main thread only (the entity update and the post-physics synchronisation).
#include <cstdint>

#include "core/Math.h"
#include "world/BaseEntity.h"

namespace kyv {
class Sequence;
struct SequenceFrameCommand;
struct JiggleBoneState;
} // namespace kyv

namespace kyv::ai {

// Activities of the renderer's activity table that the game names.
constexpr int32_t kActivityNoneId = 0;
constexpr int32_t kActivityIdle = 1;
constexpr int32_t kActivityActive = 2;

// Frame commands the animated entity handles (the renderer's frame command
// table gives them their names).
constexpr int32_t kFrameSound = 1;
constexpr int32_t kFrameEffect = 2;
constexpr int32_t kFrameEffectNoRotation = 3;
constexpr int32_t kFrameEffectAfterUpdate = 4;
constexpr int32_t kFrameEffectViolent = 5;
constexpr int32_t kFrameSoundAlt = 8;
constexpr int32_t kFrameEffectEntity = 9;
constexpr int32_t kFrameSkin = 10;
constexpr int32_t kFrameActivityStarted = 20; // sent by SetActivity itself, with the text "-1"
constexpr int32_t kFrameGesture = 41;

// The pose parameter the wind's direction drives.
constexpr int32_t kPoseWindYaw = 23;

class AnimatedEntity : public BaseEntity {
    KYV_DECLARE_CLASS(AnimatedEntity)
public:
    static constexpr int32_t kPoseParameters = 24;

    AnimatedEntity();
    // Frees the jiggle-bone states.
    ~AnimatedEntity() override;

    // --- Operations of the base entity --------------------------------------
    const DataDescHeader* GetDataDesc() const override;
    // The base's spawn, then the key wrap_world_transform.
    void Spawn(const ScriptDict& defTable) override;
    // UpdateAnimationIfVisible.
    void Update() override;
    // isPlayed 1 starts IDLE once, 2 looped; always_visible of the
    // definition makes the entity always visible.
    bool PostLoad() override;
    // After the base's: the current and blend sequences by name, the move
    // vector, the pose rotation, the pose parameters and the previous bone
    // mask. A short image answers false.
    bool SaveState(BinaryBuffer& image) override;
    bool RestoreState(BinaryBuffer& image) override;
    // The base's, then the jiggle-bone states for the new model.
    void SetRenderModel(RenderModel* model) override;

    // --- Operations the animated entity adds --------------------------------
    // Empty here; derived classes give it a body of their own.
    virtual void DrawDebugText() {}
    // Runs one frame command; seconds is the time since the command's moment.
    virtual void HandleFrameCommand(const SequenceFrameCommand& command, float seconds);

    // --- Activities ------------------------------------------------------------
    void SetActivity(int32_t activity, bool looped, bool resetTime, bool randomStart);
    // SetActivity when the activity differs from the current one (true);
    // otherwise only the loop request changes (false).
    bool EnsureActivity(int32_t activity, bool looped, bool resetTime);
    // The activity of that name; a name the table lacks logs and changes
    // nothing.
    void SetActivityByName(const char* name, bool looped);
    bool IsActivityFinished() const;
    bool IsTransitionPlaying() const;
    float GetCycle() const;
    float GetTimeLeft() const;
    float GetTransitionTimeLeft() const;
    // The mover bone's velocity in world space.
    Vec3 GetMoveVector();
    const Sequence* GetCurrentSequence() const { return m_sequence; }
    const Sequence* GetBlendSequence() const { return m_blendSequence; }
    const Sequence* GetGestureSequence() const { return m_gestureSequence; }

    // --- Animation ---------------------------------------------------------------
    // One frame of animation.
    void UpdateAnimation();
    // Advances only when it matters: always with a mover bone; looping
    // animation otherwise only while the entity is drawn.
    void UpdateAnimationIfVisible();
    // The pose at the current cycle position, without advancing.
    void ApplyCurrentPose();
    // A bone's world transform predicted seconds ahead.
    Matrix4 EvaluateSequenceAt(int32_t bone, float seconds);
    // The listed bones' world positions and rotations before and after one
    // frame of animation (after: plus the offset).
    void UpdateAnimationTrackBones(const int32_t* bones, int32_t count, const Vec3& offset, Vec3* positionsBefore,
                                   Quat* rotationsBefore, Vec3* positionsAfter, Quat* rotationsAfter);
    void ResetJiggleBones();
    // Installs another model, keeping the transform and the activities.
    void ChangeModel(RenderModel* model);
    void SetPoseParameter(int32_t index, float value);
    float GetPoseParameter(int32_t index) const;

    // --- Inputs --------------------------------------------------------------------
    void ActionSetActivity(InputData& data);
    void ActionSetActivityLooped(InputData& data);

    // --- The record (the data description names the saved members) ----------
    int32_t m_isPlayed = 0;
    int32_t m_currentActivity = 0;
    const Sequence* m_sequence = nullptr;
    float m_localTime = 0.0f;
    float m_prevLocalTime = 0.0f;
    float m_speedFactor = 1.0f;
    Vec3 m_moverBoneVel;
    const Sequence* m_gestureSequence = nullptr;
    float m_gestureTime = 0.0f;
    float m_prevGestureTime = 0.0f;
    const Sequence* m_blendSequence = nullptr;
    float m_blendSequenceTime = 0.0f;
    Vec3 m_blendMoverSpeed;
    float m_blendSpeedFactor = 1.0f;
    float m_blendFactor = 0.0f;
    float m_blendLength = 0.0f;
    bool m_blendCycled = false;
    bool m_lastFrame = false;
    bool m_playOneFrame = false;
    bool m_playingLastFrame = false;
    bool m_cycled = false;
    bool m_queuedCycleFlag = false;
    bool m_transition = false; // the current sequence is a transition
    Vec3 m_moveVector;
    Quat m_poseRotation = Quat::Identity();
    float m_poseParameters[kPoseParameters] = {};
    BoneBits m_prevBoneMask = {};
    bool m_wrapWorldTransform = false;
    JiggleBoneState* m_jiggleStates = nullptr; // one per jiggle bone of the model
    int32_t m_jiggleCount = 0;
};

} // namespace kyv::ai
