#pragma once
// The animated entity: the base of every entity whose model plays animation
// sequences (doors, props, creatures, vehicles through the wheeled entity).
// It asks for activities (IDLE, WALK ...), picks a sequence of the model for
// each (weighted variants, transitions between activities), blends from the
// previous sequence, loops, runs the sequences' frame commands (sounds,
// effects, skins, gestures), moves the entity by the model's mover bone,
// swings the model's jiggle bones and keeps all of it in the save image.
//
// Cycle positions run from 0 to 1 over a sequence's duration; sequences are
// sampled at their cycle position. A sampled bone's local transform is its
// sample (animation files hold each animated bone's whole local transform);
// a bone the animation stops touching goes back to its bind pose.
//
// Looping animation of a model without a mover bone only advances while the
// entity is drawn. The pose is built in one shared buffer of 256 bones and
// only the bones the animation touches are written back.
//
// The code is split by topic: AnimatedEntity.cpp (activities, queries, the
// data description, spawning, loading, the save image, the model, the script
// methods) and AnimatedEntityFrame.cpp (the frame's animation, the jiggle
// bones, the frame commands).
//
// Main thread only (the entity update and the post-physics synchronisation).
#include <cstdint>

#include "core/Math.h"
#include "world/entity/BaseEntity.h"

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
constexpr int32_t kActivityFire = 15;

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

// The animated entity's table (its saved members and two inputs), chained to
// the base entity's; classes derived from it chain theirs to this one.
struct DataDescHeader;
extern const DataDescHeader g_animatedEntityDataDesc;

class AnimatedEntity : public BaseEntity {
    KYV_DECLARE_CLASS(AnimatedEntity)
public:
    static constexpr int32_t kPoseParameters = 24;
    // The last cycle position of a sequence that does not loop.
    static constexpr float kLastCyclePosition = 0.999999f;
    // Blends this short or shorter are not started.
    static constexpr float kMinBlendLength = 0.001f;

    AnimatedEntity();
    // Frees the jiggle-bone states.
    ~AnimatedEntity() override;

    // --- Operations of the base entity --------------------------------------
    const DataDescHeader* GetDataDesc() const override;
    // The base's spawn, then the key wrap_world_transform.
    void Spawn(const ScriptDict& defTable) override;
    // UpdateAnimationIfVisible.
    void Update() override;
    // The base's post-load; then isPlayed 1 starts IDLE once, 2 looped; the
    // definition's always_visible makes the entity always visible.
    bool PostLoad() override;
    // After the base's: the current and blend sequences by name (a byte, then
    // the name when the byte is 1), the move vector, the pose rotation, the
    // pose parameters and the previous bone mask. A short or damaged image
    // answers false and leaves the fields from the one that failed on as
    // they were; a sequence name longer than the bytes left ends the read
    // with one ERROR. A name the model lacks restores no sequence. The
    // gesture slot is not in the image: a restore empties it.
    bool SaveState(BinaryBuffer& image) override;
    bool RestoreState(BinaryBuffer& image) override;
    // The base's, then the jiggle-bone states for the new model. Another
    // model (or none) drops the sequences of the old one.
    void SetRenderModel(RenderModel* model) override;

    // --- Operations the animated entity adds --------------------------------
    // Empty here; derived classes give it a body of their own.
    virtual void DrawDebugText() {}
    // Runs one frame command; seconds is the time since the command's moment.
    virtual void HandleFrameCommand(const SequenceFrameCommand& command, float seconds);

    // --- Activities ------------------------------------------------------------
    // A transition from the playing sequence's activity, else a weighted pick
    // of the activity's sequences; none found leaves no sequence and activity
    // 0. Blends from the previous sequence when its blend time towards the new
    // one is above kMinBlendLength. Ends with frame command 20 ("-1").
    void SetActivity(int32_t activity, bool looped, bool resetTime, bool randomStart);
    // SetActivity when the activity differs from the current one (true);
    // otherwise only the loop request changes (false).
    bool EnsureActivity(int32_t activity, bool looped, bool resetTime);
    // The activity of that name; a name the table lacks logs "Can't find
    // activity name '%s' in SetActivity() for entity '%s'" and changes
    // nothing.
    void SetActivityByName(const char* name, bool looped);
    // The current activity is 0 or the sequence reached its end.
    bool IsActivityFinished() const;
    // The activity is the current one and its sequence has not reached its
    // end.
    bool IsActivityPlaying(int32_t activity) const;
    // The model has a sequence for the activity (false without a model and
    // for an activity outside the table).
    bool HasSequenceFor(int32_t activity) const;
    // The current sequence is a TRANSITION sequence.
    bool IsTransitionPlaying() const;
    // The cycle position; 0 without a sequence.
    float GetCycle() const;
    // Seconds to the sequence's end at the present speed; 0 without a
    // sequence (and while the speed is 0).
    float GetTimeLeft() const;
    // Seconds left of the blend; 0 without one.
    float GetTransitionTimeLeft() const;
    // The mover bone's velocity in world space.
    Vec3 GetMoveVector();
    const Sequence* GetCurrentSequence() const { return m_sequence; }
    const Sequence* GetBlendSequence() const { return m_blendSequence; }
    const Sequence* GetGestureSequence() const { return m_gestureSequence; }

    // --- Animation ---------------------------------------------------------------
    // One frame of animation over the game timer's step.
    void UpdateAnimation();
    // Advances only when it matters: always with a mover bone; looping
    // animation otherwise only while the entity is drawn.
    void UpdateAnimationIfVisible();
    // The pose at the current cycle position, without advancing.
    void ApplyCurrentPose();
    // A bone's world transform predicted seconds ahead; the present one
    // without a sequence, the identity for a bone the entity lacks.
    Matrix4 EvaluateSequenceAt(int32_t bone, float seconds);
    // The listed bones' world positions and rotations before and after one
    // frame of animation (after: plus the offset). A bone the entity lacks
    // reads as the identity; null output arrays are passed over.
    void UpdateAnimationTrackBones(const int32_t* bones, int32_t count, const Vec3& offset, Vec3* positionsBefore,
                                   Quat* rotationsBefore, Vec3* positionsAfter, Quat* rotationsAfter);
    // Puts every jiggle bone at rest where its bone stands now, then reports
    // the moved bones.
    void ResetJiggleBones();
    // Installs another model, keeping the transform and the activities.
    void ChangeModel(RenderModel* model);
    // Pose parameters 0 to 23 (23 is the wind yaw, set by every advance);
    // other indices are ignored (0 read).
    void SetPoseParameter(int32_t index, float value);
    float GetPoseParameter(int32_t index) const;

    // --- Inputs --------------------------------------------------------------------
    // SetActivityByName with the parameter's text, not looped and looped.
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
    Vec3 m_moveVector;
    Quat m_poseRotation = Quat::Identity();
    // The body tilts in degrees (-45..45) that a walking creature's ground
    // alignment sets every frame: about the side axis (the slope ahead) and
    // about the forward axis (the slope across). The pose leans the root
    // bone's children by them, about the root (the feet), so that the body
    // follows the ground while the entity and its body stay upright. A
    // negative pitch leans the body's up axis backward (toward +Z, the
    // ground rising ahead), a positive roll toward -X. Not saved: the
    // alignment brings them back within a few frames.
    float m_bodyPitch = 0.0f;
    float m_bodyRoll = 0.0f;
    bool m_bodyTiltPosed = false; // the last pose leaned the body
    float m_poseParameters[kPoseParameters] = {};
    BoneBits m_prevBoneMask = {};
    bool m_wrapWorldTransform = false;
    JiggleBoneState* m_jiggleStates = nullptr; // one per jiggle bone of the model
    int32_t m_jiggleCount = 0;

private:
    // The variant a looping wrap of this frame left (null: none, or the
    // same sequence again); only the frame's commands read it.
    const Sequence* m_wrappedFrom = nullptr;

    // AnimatedEntityFrame.cpp: the steps of one frame.
    // Advances the cycle positions of the sequence, the gesture and the
    // blend by the step; answers the gesture that played in it (null: none).
    const Sequence* AdvanceCycles(float step);
    // Samples the pose at the current positions (the blend and the gesture
    // mixed in) and writes it into the bones; with root motion the mover
    // bone moves by the frame's displacement and the wrap step runs. posed
    // receives the bones set from the pose, moved collects every bone set.
    void PoseBones(float step, bool rootMotion, BoneBits& posed, BoneBits& moved);
    // Jiggle bones the pose did not set start from their bind pose.
    void SimulateJiggleBones(const BoneBits& posed, BoneBits& moved);
    // The current sequence's commands for the span passed (when the wrap
    // picked another variant: the old one's up to its end, then the new
    // one's from its start), the next activity's after a transition that
    // ended, then the gesture's.
    void RunFrameCommands(const Sequence* gesture);
    // The commands between the cycle positions (across the wrap when from
    // is later than to); lateBy cycles are added to each command's age.
    void RunSequenceCommands(const Sequence* sequence, float from, float to, float lateBy = 0.0f);
    // The bone's local transform in the model's bind pose (relative to its
    // parent bone); the identity without a skeleton.
    Matrix4 BindLocalTransform(int32_t bone) const;
    // A damaged image may hold any float: cycle positions outside 0..1 and
    // values that are not numbers are brought back to sound ones.
    void SanitizeRestoredState();
};

} // namespace kyv::ai
