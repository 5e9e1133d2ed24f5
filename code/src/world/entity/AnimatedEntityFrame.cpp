// The animated entity's frame: advancing the cycle positions, building the
// pose in the shared buffer (blend and gesture mixed in), root motion through
// the mover bone, writing the touched bones back, the jiggle bones and the
// frame commands.
#include <cmath>
#include <utility>
#include <cstdlib>

#include "core/Cvar.h"
#include "core/Log.h"
#include "core/Timer.h"
#include "core/TokenList.h"
#include "particles/ParticlesStorage.h"
#include "physics/JiggleBones.h"
#include "physics/PhysicsObject.h"
#include "render/Animation.h"
#include "render/RenderModel.h"
#include "render/Sequence.h"
#include "scene/Scene.h"
#include "world/entity/AnimatedEntity.h"
#include "world/entity/EffectEntity.h"

namespace kyv::ai {

namespace {

// The wind's yaw in degrees; the environment settings write it.
Cvar g_mpPoseWindYaw("mp_poseWindYaw", "0", "Yaw of the wind pose parameter of animated entities (degrees)",
                     CVAR_NOSAVE, -180.0f, 180.0f);

// The one buffer every animated entity builds its pose in (main thread).
Pose g_animationPose;

// Views that draw models: every view set's wrap copies but bit 19, no cube
// map face.
constexpr uint32_t kAnimatedDrawViewMask = 0x01F7FFFFu;
constexpr float kDegreesPerRadian = 57.29578f;
// Frame command effects: the one-shot effects' view distance.
constexpr float kFrameEffectViewDistance = 100.0f;
// Frame command sounds play under the emitter key no new play stops.
constexpr int32_t kFrameSoundKey = 0;

using EffectTokens = TokenList<3, kSequenceParamTextSize>;

bool AnimHasBit(const BoneBits& bits, int32_t bone) { return ((bits[bone >> 5] >> (bone & 31)) & 1u) != 0; }
void AnimSetBit(BoneBits& bits, int32_t bone) { bits[bone >> 5] |= 1u << (bone & 31); }

// The bit of every bone below count in word w.
uint32_t AnimBoneRangeWord(int32_t count, int32_t w) {
    const int32_t below = count - w * 32;
    if (below <= 0) return 0;
    return below >= 32 ? 0xFFFFFFFFu : (1u << below) - 1u;
}

template <class Fn>
void AnimForEachBit(uint32_t word, int32_t w, Fn&& fn) {
    while (word != 0) {
        const int32_t bone = w * 32 + int32_t(CountTrailingZeros(word));
        word &= word - 1;
        fn(bone);
    }
}

Matrix4 AnimPoseMatrix(const BonePose& pose) {
    Matrix4 m = pose.rotation.ToMatrix();
    m.SetTranslation(pose.position);
    return m;
}

BonePose AnimPoseOf(const Matrix4& m) {
    BonePose pose;
    pose.rotation = Quat::FromMatrix(m);
    pose.position = m.GetTranslation();
    return pose;
}

Quat AnimConjugate(const Quat& q) { return {-q.x, -q.y, -q.z, q.w}; }

// The cycle a step passes: speed over duration; none for a sequence
// without a positive duration.
float AnimCycleStep(float speed, float duration, float step) {
    if (!(duration > 0.0f)) return 0.0f;
    return speed / duration * step;
}

// The bones the sequence poses at these pose parameters (its layers too).
BoneMask AnimPosedBones(const Sequence& sequence, const float* parameters) {
    BoneMask mask;
    auto add = [&](const Sequence& s) {
        const AnimationData* used[4] = {};
        float weights[2] = {};
        const uint32_t n = s.SelectAnimations(used, parameters, weights);
        for (uint32_t i = 0; i < n; ++i) mask |= used[i]->maskA;
    };
    add(sequence);
    for (const Sequence* layer : sequence.layers) add(*layer);
    return mask;
}

BonePose AnimInterpolate(const BonePose& a, const BonePose& b, float w) {
    BonePose r;
    r.position = a.position + (b.position - a.position) * w;
    r.rotation = Quat::Slerp(a.rotation, b.rotation, w);
    return r;
}

} // namespace

// --- Choosing to update -------------------------------------------------------------

void AnimatedEntity::UpdateAnimationIfVisible() {
    const RenderModel* model = GetModel();
    if (model != nullptr && model->moverBone >= 0) {
        UpdateAnimation();
        return;
    }
    // Looping animation nobody sees may as well stand still; IsVisible is
    // false for a removed entity.
    if (m_queuedCycleFlag && !IsVisible(kAnimatedDrawViewMask)) return;
    UpdateAnimation();
}

// --- One frame -------------------------------------------------------------------------

void AnimatedEntity::UpdateAnimation() {
    m_moveVector = Vec3{};
    m_poseRotation = Quat::Identity();
    // A sequence that ended held its last pose for one frame; now it goes.
    if (m_lastFrame) {
        m_lastFrame = false;
        m_sequence = nullptr;
        m_currentActivity = kActivityNoneId;
    }
    const float step = GetGameTimer().GetDelta();
    BoneBits posed = {};
    BoneBits moved = {};
    m_wrappedFrom = nullptr;
    const bool advanced = m_sequence != nullptr;
    const Sequence* gesture = nullptr;
    if (advanced) {
        gesture = AdvanceCycles(step);
        PoseBones(step, true, posed, moved);
    }
    if (m_jiggleCount > 0) {
        SimulateJiggleBones(posed, moved);
    } else if (!advanced) {
        UpdateSoundPosition();
        return;
    }
    OnBonesMoved(moved);
    if (advanced) RunFrameCommands(gesture);
    UpdateSoundPosition();
}

void AnimatedEntity::ApplyCurrentPose() {
    BoneBits posed = {};
    BoneBits moved = {};
    PoseBones(0.0f, false, posed, moved);
    OnBonesMoved(moved);
}

const Sequence* AnimatedEntity::AdvanceCycles(float step) {
    const Sequence* sequence = m_sequence;

    // The wind pose: the wind's yaw relative to the entity's heading.
    const Matrix4& world = GetWorldTransform();
    m_poseParameters[kPoseWindYaw] =
        WrapAngle180(g_mpPoseWindYaw.GetFloat() - std::atan2(-world.m[2][0], world.m[2][2]) * kDegreesPerRadian);

    m_prevLocalTime = m_localTime;
    m_playingLastFrame = false;
    m_localTime += AnimCycleStep(m_speedFactor, sequence->duration, step);
    if (m_localTime >= 1.0f) {
        if (m_cycled) {
            // The same activity again: a new weighted variant, blended from
            // this one, which goes on from its wrapped position. The frame's
            // span keeps its start, so the commands across the wrap run. The
            // playback rate an owner set goes on into the next loop.
            const float kept = m_localTime - std::floor(m_localTime);
            const float previous = m_prevLocalTime;
            const float rate = m_speedFactor;
            m_localTime = kept;
            SetActivity(sequence->activity, true, true, false);
            m_localTime = kept;
            m_prevLocalTime = previous;
            m_speedFactor = rate;
            if (m_sequence != sequence) m_wrappedFrom = sequence;
            if (m_sequence == m_blendSequence) m_blendCycled = false;
        } else {
            m_localTime = kLastCyclePosition;
            m_lastFrame = true;
        }
        m_playingLastFrame = true;
    }

    const Sequence* gesture = m_gestureSequence;
    if (gesture != nullptr) {
        m_prevGestureTime = m_gestureTime;
        m_gestureTime += AnimCycleStep(m_speedFactor, gesture->duration, step);
        if (m_gestureTime > 1.0f) m_gestureSequence = nullptr;
    }

    if (m_playOneFrame) {
        m_lastFrame = true;
        m_playOneFrame = false;
    }

    if (m_blendSequence != nullptr) {
        if (m_blendCycled) {
            m_blendSequenceTime += AnimCycleStep(m_blendSpeedFactor, m_blendSequence->duration, step);
            if (m_blendSequenceTime >= 1.0f) m_blendSequenceTime -= std::floor(m_blendSequenceTime);
        }
        m_blendFactor -= m_blendLength > 0.0f ? step / m_blendLength : 1.0f;
        if (!(m_blendFactor > 0.0f)) {
            m_blendFactor = 0.0f;
            m_blendSequence = nullptr;
        }
    }
    return gesture;
}

void AnimatedEntity::PoseBones(float step, bool rootMotion, BoneBits& posed, BoneBits& moved) {
    const RenderModel* model = GetModel();
    const int32_t boneCount = m_boneCount;
    Pose& pose = g_animationPose;
    for (int32_t b = 0; b < boneCount; ++b) pose.bones[b] = BonePose{};

    BoneMask touched;
    BoneMask maskB;
    if (m_sequence != nullptr) m_sequence->SampleLayers(m_localTime, m_poseParameters, pose, touched, maskB);

    const int32_t mover =
        model != nullptr && model->moverBone >= 0 && model->moverBone < boneCount ? model->moverBone : -1;
    if (rootMotion && mover >= 0 && touched.Test(uint32_t(mover))) {
        if (m_playingLastFrame) {
            m_moveVector = m_moverBoneVel * step;
        } else {
            BonePose now;
            BonePose before;
            m_sequence->SampleBone(now, uint32_t(mover), m_localTime, m_poseParameters);
            m_sequence->SampleBone(before, uint32_t(mover), m_prevLocalTime, m_poseParameters);
            const Quat undo = AnimConjugate(before.rotation);
            m_moveVector = undo.RotateVector(now.position - before.position);
            m_poseRotation = Quat::Multiply(now.rotation, undo);
        }
    }

    if (m_blendSequence != nullptr) {
        // The pose fades from the blended-out sequence's: a bone only one of
        // the two poses stands at its bind pose in the other.
        const float weight = m_blendFactor;
        const BoneMask old = AnimPosedBones(*m_blendSequence, m_poseParameters);
        for (int32_t w = 0; w < 8; ++w) {
            const uint32_t range = AnimBoneRangeWord(boneCount, w);
            AnimForEachBit(touched.words[w] & ~old.words[w] & range, w, [&](int32_t b) {
                pose.bones[b] = AnimInterpolate(pose.bones[b], AnimPoseOf(BindLocalTransform(b)), weight);
            });
            AnimForEachBit(old.words[w] & ~touched.words[w] & range, w,
                       [&](int32_t b) { pose.bones[b] = AnimPoseOf(BindLocalTransform(b)); });
        }
        BoneMask blended;
        m_blendSequence->SampleAndBlend(blended, m_blendSequenceTime, weight, m_poseParameters, pose, maskB);
        touched |= blended;
        if (rootMotion) m_moveVector = m_moveVector + (m_blendMoverSpeed * step - m_moveVector) * weight;
    }
    if (rootMotion && step > 0.0f) m_moverBoneVel = m_moveVector * (1.0f / step);

    if (m_gestureSequence != nullptr) {
        BoneMask gestured;
        m_gestureSequence->SampleAndBlend(gestured, m_gestureTime, 1.0f, m_poseParameters, pose, maskB);
        touched |= gestured;
    }

    if (mover >= 0) {
        if (rootMotion && (!m_moveVector.IsZero() || !(m_poseRotation == Quat::Identity()))) {
            Matrix4 delta = m_poseRotation.ToMatrix();
            delta.SetTranslation(m_moveVector);
            SetBoneWorldTransform(mover, delta * GetBoneWorldTransform(mover));
            AnimSetBit(moved, mover);
        }
        touched.words[mover >> 5] &= ~(1u << (mover & 31));
    }

    // The touched bones take the pose; bones touched last time and not now
    // go back to their bind pose.
    for (int32_t w = 0; w < 8; ++w) {
        const uint32_t range = AnimBoneRangeWord(boneCount, w);
        const uint32_t now = touched.words[w] & range;
        const uint32_t back = m_prevBoneMask[w] & ~now & range;
        m_prevBoneMask[w] = now;
        posed[w] |= now;
        moved[w] |= now | back;
        AnimForEachBit(now, w, [&](int32_t b) { SetBoneLocalTransform(b, AnimPoseMatrix(pose.bones[b])); });
        AnimForEachBit(back, w, [&](int32_t b) { SetBoneLocalTransform(b, BindLocalTransform(b)); });
    }

    // The body tilt: the root's children lean about the root. A child the
    // pose left alone leans from its bind pose, so the lean never adds up
    // from frame to frame; the frame after the tilt went back to 0 puts them
    // upright again.
    const bool tilted = m_bodyPitch != 0.0f || m_bodyRoll != 0.0f;
    if (tilted || m_bodyTiltPosed) {
        m_bodyTiltPosed = tilted;
        const float pitch = -m_bodyPitch / kDegreesPerRadian;
        const float roll = -m_bodyRoll / kDegreesPerRadian;
        const Matrix4 leanAhead = Matrix4::FromAxes(Vec3{1.0f, 0.0f, 0.0f},
                                                    Vec3{0.0f, std::cos(pitch), std::sin(pitch)},
                                                    Vec3{0.0f, -std::sin(pitch), std::cos(pitch)});
        const Matrix4 leanAcross = Matrix4::FromAxes(Vec3{std::cos(roll), -std::sin(roll), 0.0f},
                                                     Vec3{std::sin(roll), std::cos(roll), 0.0f},
                                                     Vec3{0.0f, 0.0f, 1.0f});
        const Matrix4 lean = leanAhead * leanAcross;
        for (int32_t b = 1; b < boneCount; ++b) {
            if (b == mover || GetBoneParent(b) != 0) continue;
            const Matrix4 local = touched.Test(uint32_t(b)) ? AnimPoseMatrix(pose.bones[b]) : BindLocalTransform(b);
            SetBoneLocalTransform(b, local * lean);
            AnimSetBit(posed, b);
            AnimSetBit(moved, b);
            if (const uint32_t* below = GetBoneDescendants(b))
                for (int32_t w = 0; w < 8; ++w) moved[w] |= below[w];
        }
    }

    // An entity placed by its animation (bone 0) in a wrapping level stays
    // inside it: when the centre of its body crosses the seam, the entity
    // moves by the wrap.
    if (rootMotion && mover < 0 && (posed[0] & 1u) != 0 && m_wrapWorldTransform && m_physicsObject != nullptr) {
        Matrix4 world = GetWorldTransform();
        BoundingBox box;
        m_physicsObject->GetAabbAtTransform(box, world);
        const Vec3 centre = (box.min + box.max) * 0.5f;
        const Vec3 wrapped = GetScene().WrapPosition(centre);
        if (!(wrapped == centre)) {
            world.SetTranslation(world.GetTranslation() + (wrapped - centre));
            SetTransform(world);
        }
    }
}

// --- Jiggle bones ----------------------------------------------------------------------

void AnimatedEntity::SimulateJiggleBones(const BoneBits& posed, BoneBits& moved) {
    const RenderModel* model = GetModel();
    if (model == nullptr || m_jiggleStates == nullptr) return;
    const float now = GetGameTimer().GetGameTime();
    const int32_t count = m_jiggleCount < int32_t(model->jiggleBoneCount) ? m_jiggleCount
                                                                            : int32_t(model->jiggleBoneCount);
    auto markMoved = [&](int32_t bone) {
        AnimSetBit(moved, bone);
        if (const uint32_t* below = GetBoneDescendants(bone))
            for (int32_t w = 0; w < 8; ++w) moved[w] |= below[w];
    };
    for (int32_t i = 0; i < count; ++i) {
        const ModelJiggleBone& desc = model->jiggleBones[i];
        if (desc.bone >= uint32_t(m_boneCount)) continue;
        const int32_t bone = int32_t(desc.bone);
        // The spring swings about where the animation puts the bone; a bone
        // the pose leaves alone swings about its bind pose.
        if (!AnimHasBit(posed, bone)) SetBoneLocalTransform(bone, BindLocalTransform(bone));
        const Matrix4 animated = GetBoneWorldTransform(bone);
        Matrix4 swung;
        PhysicsShared_UpdateJiggleBone(now, animated, desc, m_jiggleStates[i], swung);
        SetBoneWorldTransform(bone, swung);
        markMoved(bone);
    }
}

void AnimatedEntity::ResetJiggleBones() {
    const RenderModel* model = GetModel();
    if (model == nullptr || m_jiggleStates == nullptr) return;
    const float now = GetGameTimer().GetGameTime();
    BoneBits moved = {};
    for (int32_t i = 0; i < m_jiggleCount && i < int32_t(model->jiggleBoneCount); ++i) {
        const ModelJiggleBone& desc = model->jiggleBones[i];
        if (desc.bone >= uint32_t(m_boneCount)) continue;
        const int32_t bone = int32_t(desc.bone);
        const Matrix4 world = GetBoneWorldTransform(bone);
        // At rest where the bone stands: the tip along its first axis.
        JiggleBoneState& state = m_jiggleStates[i];
        state.m_lastTime = now;
        state.m_currentLength = desc.length;
        state.m_tip = world.GetTranslation() + world.GetRow(0) * desc.length;
        state.m_tipVelocity = Vec3{};
        SetBoneWorldTransform(bone, world);
        AnimSetBit(moved, bone);
        if (const uint32_t* below = GetBoneDescendants(bone))
            for (int32_t w = 0; w < 8; ++w) moved[w] |= below[w];
    }
    OnBonesMoved(moved);
}

// --- Predictions -------------------------------------------------------------------------

Matrix4 AnimatedEntity::EvaluateSequenceAt(int32_t bone, float seconds) {
    if (bone < 0 || bone >= m_boneCount) return Matrix4::Identity();
    if (m_sequence == nullptr) return GetBoneWorldTransform(bone);
    float t = m_localTime + AnimCycleStep(m_speedFactor, m_sequence->duration, seconds);
    if (!(t > 0.0f)) t = 0.0f;
    if (t > kLastCyclePosition) t = kLastCyclePosition;
    Pose& pose = g_animationPose;
    for (int32_t b = 0; b < m_boneCount; ++b) pose.bones[b] = BonePose{};
    BoneMask touched;
    BoneMask maskB;
    m_sequence->SampleLayers(t, m_poseParameters, pose, touched, maskB);

    // Up the parents to the entity; a bone the sequence leaves alone keeps
    // its present local transform.
    Matrix4 result = Matrix4::Identity();
    for (int32_t b = bone, walked = 0; b >= 0 && walked < m_boneCount; b = GetBoneParent(b), ++walked) {
        if (b == 0) {
            result = result * GetWorldTransform();
            break;
        }
        result = result * (touched.Test(uint32_t(b)) ? AnimPoseMatrix(pose.bones[b]) : GetBoneLocalTransform(b));
    }
    result.SetTranslation(result.GetTranslation() + GetMoveVector() * seconds);
    return result;
}

void AnimatedEntity::UpdateAnimationTrackBones(const int32_t* bones, int32_t count, const Vec3& offset,
                                               Vec3* positionsBefore, Quat* rotationsBefore, Vec3* positionsAfter,
                                               Quat* rotationsAfter) {
    if (bones == nullptr) count = 0;
    auto read = [&](Vec3* positions, Quat* rotations, const Vec3& shift) {
        for (int32_t i = 0; i < count; ++i) {
            const int32_t bone = bones[i];
            const Matrix4 world =
                bone >= 0 && bone < m_boneCount ? GetBoneWorldTransform(bone) : Matrix4::Identity();
            if (positions != nullptr) positions[i] = world.GetTranslation() + shift;
            if (rotations != nullptr) rotations[i] = Quat::FromMatrix(world);
        }
    };
    read(positionsBefore, rotationsBefore, Vec3{});
    UpdateAnimation();
    read(positionsAfter, rotationsAfter, offset);
}

// --- Frame commands ----------------------------------------------------------------------

void AnimatedEntity::RunFrameCommands(const Sequence* gesture) {
    // A command may start a gesture: the one that played keeps its span.
    const float gestureFrom = m_prevGestureTime;
    const float gestureTo = m_gestureTime;
    if (m_wrappedFrom != nullptr) {
        // Another variant took over at the wrap: the old one finishes its
        // cycle, the new one starts its own.
        const Sequence* old = std::exchange(m_wrappedFrom, nullptr);
        RunSequenceCommands(old, m_prevLocalTime, 1.0f, m_localTime);
        RunSequenceCommands(m_sequence, 0.0f, m_localTime);
    } else {
        RunSequenceCommands(m_sequence, m_prevLocalTime, m_localTime);
    }
    // A transition that ended starts the activity it leads to. Its sequence
    // runs its commands from where it starts (none are passed yet).
    if (m_lastFrame && IsTransitionPlaying()) {
        SetActivity(m_currentActivity, m_queuedCycleFlag, true, true);
        RunSequenceCommands(m_sequence, m_prevLocalTime, m_localTime);
    }
    RunSequenceCommands(gesture, gestureFrom, gestureTo);
}

void AnimatedEntity::RunSequenceCommands(const Sequence* sequence, float from, float to, float lateBy) {
    if (sequence == nullptr) return;
    const bool wrapped = from > to;
    const float secondsPerCycle = m_speedFactor != 0.0f ? sequence->duration / m_speedFactor : 0.0f;
    // By index: a handler may reach the sequence's menu, never its list's size.
    for (size_t i = 0; i < sequence->frameCommands.size(); ++i) {
        const SequenceFrameCommand command = sequence->frameCommands[i];
        const float t = command.time;
        bool run = false;
        float passed = 0.0f;
        if (!wrapped) {
            run = from <= t && t < to;
            passed = to - t;
        } else {
            run = t < to || t >= from;
            passed = t < to ? to - t : to + 1.0f - t;
        }
        if (run) HandleFrameCommand(command, (passed + lateBy) * secondsPerCycle);
    }
}

void AnimatedEntity::HandleFrameCommand(const SequenceFrameCommand& command, float seconds) {
    (void)seconds;
    const char* text = command.params != nullptr ? command.params : "";
    switch (command.command) {
    case kFrameSound:
    case kFrameSoundAlt:
        if (text[0] != '\0') PlaySound(kFrameSoundKey, text, 0, 1.0f);
        break;
    case kFrameEffect:
    case kFrameEffectNoRotation:
    case kFrameEffectAfterUpdate:
    case kFrameEffectViolent:
    case kFrameEffectEntity: {
        if (command.command == kFrameEffectViolent && IsLowViolence()) break;
        // A bone name and an effect name; any other count is no effect.
        EffectTokens tokens;
        tokens.Tokenize(text);
        if (tokens.Count() != 2) break;
        int32_t bone = FindBone(tokens[0]);
        if (bone < 0 || bone >= m_boneCount) bone = 0;
        if (command.command == kFrameEffectEntity) {
            EffectEntity* effect = EffectEntity::Create();
            if (effect == nullptr) {
                KYV_LOG_ERROR("AnimatedEntity::HandleFrameCommand: no effect entity for '%s' of '%s'", tokens[1],
                              GetName());
                break;
            }
            effect->m_flags = uint8_t(effect->m_flags | kEntityRuntime);
            effect->SetEffect(tokens[1]);
            effect->Start(true);
            BindChildToBone(bone, effect, this);
            break;
        }
        ParticlesStorage* storage = ParticlesStorage::Get();
        if (storage == nullptr) break;
        if (command.command == kFrameEffectAfterUpdate) FlushBoneTransforms();
        const Matrix4& at = GetBoneWorldTransform(bone);
        if (command.command == kFrameEffect || command.command == kFrameEffectViolent)
            storage->SpawnEffect(at, tokens[1], kFrameEffectViewDistance);
        else
            storage->SpawnEffect(Matrix4::FromTranslation(at.GetTranslation()), tokens[1], kFrameEffectViewDistance);
        break;
    }
    case kFrameSkin:
        SetSkinIndex(int32_t(std::strtol(text, nullptr, 0)));
        break;
    case kFrameGesture: {
        // The first token names the sequence; the entity has one gesture
        // slot, whatever slot a second token names.
        EffectTokens tokens;
        tokens.Tokenize(text);
        const char* name = tokens.Count() > 0 ? tokens[0] : "";
        const RenderModel* model = GetModel();
        const Sequence* gesture = model != nullptr ? model->FindSequence(name) : nullptr;
        if (gesture == nullptr) {
            KYV_LOG_ERROR("Cant find sequence '%s' for gesture frame command in '%s'", name, GetName());
            break;
        }
        m_gestureSequence = gesture;
        m_gestureTime = m_prevGestureTime = 0.0f;
        break;
    }
    default:
        break;
    }
}

} // namespace kyv::ai
