// The animated entity: activities, queries, the data description, spawning,
// loading, the save image, the model and the script methods. The frame's
// animation is in AnimatedEntityFrame.cpp.
#include "world/entity/AnimatedEntity.h"

#include <cmath>
#include <cstring>
#include <iterator>
#include <new>
#include <string>

#include "core/BinaryBuffer.h"
#include "core/Log.h"
#include "core/Rand.h"
#include "physics/JiggleBones.h"
#include "render/RenderModel.h"
#include "render/Sequence.h"
#include "script/ScriptCall.h"
#include "script/ScriptDict.h"
#include "world/entity/DataDesc.h"
#include "world/entity/EntityDefs.h"
#include "world/entity/Variant.h"

namespace kyv::ai {

namespace {

// Script methods. Every method reads all its arguments before it acts: a
// getter's script error leaves the frame by longjmp.
AnimatedEntity* AnimatedSelf(IScriptMethodCall& call) {
    // Argument 0 is the object the method was called on, so a method's own arguments start at 1.
    // The callers handle a null result.
    return static_cast<AnimatedEntity*>(call.GetObject(0, AnimatedEntity::s_classInfo));
}

// SetActivity(name, looped): looped is false when absent.
int AnimatedMethodSetActivity(IScriptMethodCall& call) {
    AnimatedEntity* self = AnimatedSelf(call);
    const char* name = call.GetString(1);
    const bool looped = call.GetBool(2);
    if (self != nullptr) self->SetActivityByName(name, looped);
    return 0;
}

int AnimatedMethodIsActivityFinished(IScriptMethodCall& call) {
    AnimatedEntity* self = AnimatedSelf(call);
    // A missing entity counts as finished, so a script that waits for the end of an activity does
    // not wait forever.
    call.PushBool(self == nullptr || self->IsActivityFinished());
    return 1;
}

int AnimatedMethodIsTransitionPlaying(IScriptMethodCall& call) {
    AnimatedEntity* self = AnimatedSelf(call);
    call.PushBool(self != nullptr && self->IsTransitionPlaying());
    return 1;
}

const ScriptExportEntry kAnimatedEntityExports[] = {
    {"SetActivity", &AnimatedMethodSetActivity},
    {"IsActivityFinished", &AnimatedMethodIsActivityFinished},
    {"IsTransitionPlaying", &AnimatedMethodIsTransitionPlaying},
    {nullptr, nullptr},
};

} // namespace

KYV_IMPLEMENT_CLASS(AnimatedEntity, BaseEntity, kAnimatedEntityExports)

namespace {

using AnimatedDesc = DataDescFor<AnimatedEntity>;

// The sequence pointers are absent because an address means nothing in a later run; SaveState
// writes their names instead. The last two entries are inputs, which lets an action event start an
// activity by name.
constexpr DataDescEntry kAnimatedEntityEntries[] = {
    AnimatedDesc::Field(&AnimatedEntity::m_isPlayed, "m_isPlayed", kDescSaved | kDescKeyed, "isPlayed"),
    AnimatedDesc::Field(&AnimatedEntity::m_currentActivity, "m_currentActivity", kDescSaved),
    AnimatedDesc::Field(&AnimatedEntity::m_localTime, "m_localTime", kDescSaved),
    AnimatedDesc::Field(&AnimatedEntity::m_prevLocalTime, "m_prevLocalTime", kDescSaved),
    AnimatedDesc::Field(&AnimatedEntity::m_speedFactor, "m_speedFactor", kDescSaved),
    AnimatedDesc::Field(&AnimatedEntity::m_moverBoneVel, "m_moverBoneVel", kDescSaved),
    AnimatedDesc::Field(&AnimatedEntity::m_blendSequenceTime, "m_blendSequenceTime", kDescSaved),
    AnimatedDesc::Field(&AnimatedEntity::m_blendMoverSpeed, "m_blendMoverSpeed", kDescSaved),
    AnimatedDesc::Field(&AnimatedEntity::m_blendSpeedFactor, "m_blendSpeedFactor", kDescSaved),
    AnimatedDesc::Field(&AnimatedEntity::m_blendFactor, "m_blendFactor", kDescSaved),
    AnimatedDesc::Field(&AnimatedEntity::m_blendLength, "m_blendLength", kDescSaved),
    AnimatedDesc::Field(&AnimatedEntity::m_blendCycled, "m_blendCycled", kDescSaved),
    AnimatedDesc::Field(&AnimatedEntity::m_lastFrame, "m_lastFrame", kDescSaved),
    AnimatedDesc::Field(&AnimatedEntity::m_playOneFrame, "m_playOneFrame", kDescSaved),
    AnimatedDesc::Field(&AnimatedEntity::m_playingLastFrame, "m_playingLastFrame", kDescSaved),
    AnimatedDesc::Field(&AnimatedEntity::m_cycled, "m_cycled", kDescSaved),
    AnimatedDesc::Field(&AnimatedEntity::m_queuedCycleFlag, "m_queuedCycleFlag", kDescSaved),
    AnimatedDesc::Input<&AnimatedEntity::ActionSetActivity>("ActionSetActivity", "SetActivity"),
    AnimatedDesc::Input<&AnimatedEntity::ActionSetActivityLooped>("ActionSetActivityLooped", "SetActivityLooped"),
};
static_assert(std::size(kAnimatedEntityEntries) == 19, "17 saved members and two inputs");

// Null is allowed and counts as no transition, so callers can pass m_sequence unchecked.
bool IsTransitionSequence(const Sequence* sequence) {
    return sequence != nullptr && sequence->activity == kActivityTransition;
}

// Reads of the entity's part of the save image: each takes its field only
// when the image holds it whole; the first that fails fails every later one.
class AnimatedStateReader {
public:
    explicit AnimatedStateReader(BinaryBuffer& image) : m_image(image) {}
    template <class T> bool Value(T& value) {
        // m_ok is tested first, so after one failure no later field is read from a position that
        // no longer matches the layout.
        m_ok = m_ok && m_image.ReadValue(value);
        return m_ok;
    }
    bool Floats(float* values, uint32_t count) {
        m_ok = m_ok && m_image.Read(values, count * uint32_t(sizeof(float)));
        return m_ok;
    }
    // A presence byte (0 or 1; another value fails the read) and, when 1,
    // the name: an int32 length and the characters. A length below 0 or past
    // the bytes left fails with one ERROR, the position back at the length.
    bool Name(bool& present, std::string& name) {
        // The name "run" takes 8 bytes: one for presence, four for the length 3, and three
        // characters.
        uint8_t flag = 0;
        if (!Value(flag)) return false;
        if (flag > 1) return m_ok = false;
        present = flag != 0;
        name.clear();
        if (!present) return true;
        const uint32_t start = m_image.GetReadPos();
        int32_t length = 0;
        if (!Value(length)) return false;
        // Tested before the resize, so a damaged length cannot ask for a huge string. The sign is
        // checked first because a negative length would turn into a large unsigned number in the
        // second comparison.
        if (length < 0 || uint32_t(length) > m_image.GetRemaining()) {
            KYV_LOG_ERROR("AnimatedEntity::RestoreState: sequence name of %d bytes with %u left in the image",
                          length, m_image.GetRemaining());
            m_image.SetReadPos(start);
            return m_ok = false;
        }
        name.resize(size_t(length));
        m_ok = length == 0 || m_image.Read(name.data(), uint32_t(length));
        return m_ok;
    }
    bool IsWhole() const { return m_ok; }

private:
    BinaryBuffer& m_image;
    bool m_ok = true;
};

} // namespace

constinit const DataDescHeader g_animatedEntityDataDesc =
    MakeDataDesc(kAnimatedEntityEntries, "AnimatedEntity", &g_baseEntityDataDesc);

AnimatedEntity::AnimatedEntity() {
    SetClass(&s_classInfo);
    SetUpdating(true);
}

AnimatedEntity::~AnimatedEntity() {
    delete[] m_jiggleStates;
}

const DataDescHeader* AnimatedEntity::GetDataDesc() const { return &g_animatedEntityDataDesc; }

// The table is tested before it is read, so an entity without a valid definition table gets false.
void AnimatedEntity::Spawn(const ScriptDict& defTable) {
    BaseEntity::Spawn(defTable);
    m_wrapWorldTransform = defTable.IsValid() && defTable.GetBoolDef("wrap_world_transform", false);
}

void AnimatedEntity::Update() { UpdateAnimationIfVisible(); }

// An m_isPlayed of 1 starts the idle activity once and 2 starts it looped; other values start
// nothing. The result is that of the base class alone.
bool AnimatedEntity::PostLoad() {
    const bool loaded = BaseEntity::PostLoad();
    if (m_isPlayed == 1 || m_isPlayed == 2) SetActivity(kActivityIdle, m_isPlayed == 2, true, true);
    if (m_def != nullptr && m_def->m_table.IsValid() && m_def->m_table.GetBoolDef("always_visible", false) &&
        (m_flags2 & kEntityAlwaysVisible) == 0)
        SetAlwaysVisible(true);
    return loaded;
}

// --- Activities --------------------------------------------------------------------

void AnimatedEntity::SetActivity(int32_t activity, bool looped, bool resetTime, bool randomStart) {
    // A transition from the playing sequence's activity to the requested one is preferred; without
    // one, a sequence of the requested activity is selected directly.
    const RenderModel* model = GetModel();
    const Sequence* next = nullptr;
    if (model != nullptr) {
        if (m_sequence != nullptr) next = model->FindTransitionSequence(m_sequence->activity, activity);
        if (next == nullptr) next = model->SelectWeightedSequence(activity);
    }
    // With no model or no matching sequence the entity ends up with no activity, which
    // IsActivityFinished reports as finished, so code waiting for the end still moves on.
    if (next == nullptr) {
        m_sequence = nullptr;
        m_currentActivity = kActivityNoneId;
    } else {
        if (m_sequence != nullptr) {
            // The outgoing sequence keeps playing in the blend slot with its own time, speed,
            // mover velocity and loop flag. These must be copied before the lines below overwrite
            // them for the new sequence. The factor starts at 1, and GetTransitionTimeLeft scales
            // the blend length by it.
            const float blend = m_sequence->GetBlendTimeTo(next->activity);
            if (blend > kMinBlendLength) {
                m_blendSequence = m_sequence;
                m_blendSequenceTime = m_localTime;
                m_blendMoverSpeed = m_moverBoneVel;
                m_blendSpeedFactor = m_speedFactor;
                m_blendCycled = m_cycled;
                m_blendFactor = 1.0f;
                m_blendLength = blend;
            }
        }
        // While a transition plays the requested activity is already the
        // current one: the transition's end starts it.
        m_sequence = next;
        m_currentActivity = activity;
        // Without a reset the new sequence continues at the cycle position the old one had
        // reached. With a random start, a randomStart of 0.5 and a draw of 0.4 begin at 0.2 of the
        // cycle. Both times get the same value, so the jump does not look like elapsed time.
        if (resetTime) {
            float start = 0.0f;
            if (randomStart && next->randomStart > 0.0f) start = next->randomStart * RandUnit();
            m_localTime = m_prevLocalTime = start;
        }
        m_speedFactor = 1.0f;
        // The requested looping is remembered here, while m_cycled stays false during a
        // transition: a looped transition would not give way to the activity it leads to.
        m_queuedCycleFlag = looped;
        m_cycled = looped && !IsTransitionSequence(next);
        // Left set from the previous activity, this would make IsActivityFinished report the new
        // one as finished at once.
        m_lastFrame = false;
    }
    // Sent last, so a handler sees the new state, and sent also when no sequence was found.
    SequenceFrameCommand started;
    started.command = kFrameActivityStarted;
    started.params = "-1";
    HandleFrameCommand(started, 0.0f);
}

// Can be called repeatedly without restarting the animation: when the activity is already current,
// or a transition to it is playing, only the loop flags change. True means SetActivity was called,
// not that the model had a sequence; if it had none, m_currentActivity holds kActivityNoneId and a
// later call for another activity tries again.
bool AnimatedEntity::EnsureActivity(int32_t activity, bool looped, bool resetTime) {
    if (activity != m_currentActivity) {
        SetActivity(activity, looped, resetTime, true);
        return true;
    }
    m_queuedCycleFlag = looped;
    m_cycled = looped && !IsTransitionPlaying();
    return false;
}

void AnimatedEntity::SetActivityByName(const char* name, bool looped) {
    const int32_t activity = LookupActivity(name != nullptr ? name : "");
    // An unknown name is logged and leaves the current activity playing.
    if (activity == kActivityNone) {
        KYV_LOG_ERROR("Can't find activity name '%s' in SetActivity() for entity '%s'", name != nullptr ? name : "",
                      GetName());
        return;
    }
    SetActivity(activity, looped, true, true);
}

bool AnimatedEntity::IsActivityFinished() const { return m_currentActivity == kActivityNoneId || m_lastFrame; }

bool AnimatedEntity::IsActivityPlaying(int32_t activity) const {
    return m_currentActivity == activity && !IsActivityFinished();
}

bool AnimatedEntity::HasSequenceFor(int32_t activity) const {
    // The activity is checked against the table's range before the model is asked.
    if (activity < 0 || activity >= kActivityCount) return false;
    const RenderModel* model = GetModel();
    return model != nullptr && model->FindSequenceByActivity(activity) != nullptr;
}
bool AnimatedEntity::IsTransitionPlaying() const { return IsTransitionSequence(m_sequence); }

float AnimatedEntity::GetCycle() const { return m_sequence != nullptr ? m_localTime : 0.0f; }

// Seconds to the end of the cycle at the present speed: at position 0.25, speed 2 and duration 4
// this is 0.75 / 2 * 4 = 1.5. A speed of 0 returns 0 instead of dividing by it.
float AnimatedEntity::GetTimeLeft() const {
    if (m_sequence == nullptr || m_speedFactor == 0.0f) return 0.0f;
    return (1.0f - m_localTime) / m_speedFactor * m_sequence->duration;
}

// A blend of 0.4 seconds whose factor has come down to 0.5 has 0.2 seconds left.
float AnimatedEntity::GetTransitionTimeLeft() const {
    return m_blendSequence != nullptr ? m_blendLength * m_blendFactor : 0.0f;
}

// m_moverBoneVel is kept in the entity's own space; the result is in world space.
Vec3 AnimatedEntity::GetMoveVector() { return GetWorldTransform().TransformVector(m_moverBoneVel); }

// An index outside the array is ignored here and reads as 0 in GetPoseParameter.
void AnimatedEntity::SetPoseParameter(int32_t index, float value) {
    if (index >= 0 && index < kPoseParameters) m_poseParameters[index] = value;
}

float AnimatedEntity::GetPoseParameter(int32_t index) const {
    return index >= 0 && index < kPoseParameters ? m_poseParameters[index] : 0.0f;
}

void AnimatedEntity::ActionSetActivity(InputData& data) { SetActivityByName(data.value.ToString(), false); }
void AnimatedEntity::ActionSetActivityLooped(InputData& data) { SetActivityByName(data.value.ToString(), true); }

// --- The model -------------------------------------------------------------------------

void AnimatedEntity::SetRenderModel(RenderModel* model) {
    // Taken before the base class replaces the model, as the comparison below needs the previous
    // one. Setting the same model again keeps the playing sequences but still rebuilds the jiggle
    // bones.
    const RenderModel* old = GetModel();
    BaseEntity::SetRenderModel(model);
    // The sequences belong to the model they came from.
    if (GetModel() != old) m_sequence = m_blendSequence = m_gestureSequence = nullptr;

    // The old states go first and the count drops to 0, so each early return below leaves a null
    // array with a matching count.
    delete[] m_jiggleStates;
    m_jiggleStates = nullptr;
    m_jiggleCount = 0;
    const RenderModel* current = GetModel();
    const uint32_t count = current != nullptr ? current->jiggleBoneCount : 0;
    if (count == 0 || count > kMaxModelJiggleBones) return;
    m_jiggleStates = new (std::nothrow) JiggleBoneState[count];
    if (m_jiggleStates == nullptr) {
        KYV_LOG_ERROR("AnimatedEntity::SetRenderModel: no memory for the %u jiggle bones of '%s'", count, GetName());
        return;
    }
    // Set only after the allocation succeeded, so a count above 0 implies an array of that size.
    m_jiggleCount = int32_t(count);
    for (uint32_t i = 0; i < count; ++i) {
        const ModelJiggleBone& desc = current->jiggleBones[i];
        const Matrix4& bone = GetBoneWorldTransform(int32_t(desc.bone));
        JiggleBoneState& state = m_jiggleStates[i];
        state.m_lastTime = -1.0f;
        state.m_currentLength = desc.length;
        // The tip starts at rest, one bone length along the bone's first axis: a bone at (1, 2, 3)
        // with row 0 of (1, 0, 0) and length 10 puts it at (11, 2, 3).
        state.m_tip = bone.GetTranslation() + bone.GetRow(0) * desc.length;
        state.m_tipVelocity = Vec3{};
    }
}

// Carries the playing animation over to another model. SetRenderModel drops the sequence pointers
// when the model changes, so what they stood for is noted beforehand and looked up again in the
// new model. The cycle times, speeds and blend values are untouched, so a sequence that is found
// continues from the same position.
void AnimatedEntity::ChangeModel(RenderModel* model) {
    // A copy taken before the swap, so that SetTransform can put the entity back where it stood.
    const Matrix4 world = GetWorldTransform();
    // What plays now, by activity (a transition by its two ends).
    struct Playing {
        bool present = false;
        int32_t activity = kActivityNone, from = kActivityNone, to = kActivityNone;
    };
    auto remember = [](const Sequence* sequence) {
        Playing p;
        if (sequence == nullptr) return p;
        p.present = true;
        p.activity = sequence->activity;
        p.from = sequence->transitionFrom;
        p.to = sequence->transitionTo;
        return p;
    };
    const Playing current = remember(m_sequence);
    const Playing blend = remember(m_blendSequence);

    SetRenderModel(model);
    SetTransform(world);

    const RenderModel* installed = GetModel();
    auto find = [&](const Playing& p) -> const Sequence* {
        if (!p.present || installed == nullptr) return nullptr;
        // The activity of a transition only says that it is one, so its two end activities are
        // needed to find the counterpart.
        if (p.activity == kActivityTransition) return installed->FindTransitionSequence(p.from, p.to);
        return installed->SelectWeightedSequence(p.activity);
    };
    m_sequence = find(current);
    m_blendSequence = find(blend);
    // Something was playing but the new model has no counterpart. m_sequence is null here, so
    // SetActivity neither looks for a transition nor starts a blend. A lost transition goes
    // straight to its destination, since m_currentActivity already names it.
    if (current.present && m_sequence == nullptr) SetActivity(m_currentActivity, m_queuedCycleFlag, false, true);
}

// Bind matrices are relative to the model, so the parent's must be removed: local * parent = world
// gives local = world * inverse(parent). With translations only, a bone at x = 5 under a parent at
// x = 3 yields 2. InverseRigid fits matrices made of rotation and translation. A root bone returns
// its bind matrix as it is, and an invalid index returns the identity.
Matrix4 AnimatedEntity::BindLocalTransform(int32_t bone) const {
    const RenderModel* model = m_skeletonModel;
    if (model == nullptr || bone < 0 || uint32_t(bone) >= model->skeleton.BoneCount()) return Matrix4::Identity();
    Matrix4 world;
    std::memcpy(world.m, model->skeleton.Bone(uint32_t(bone)).bind, sizeof world.m);
    const int32_t parent = GetBoneParent(bone);
    if (parent < 0) return world;
    Matrix4 parentWorld;
    std::memcpy(parentWorld.m, model->skeleton.Bone(uint32_t(parent)).bind, sizeof parentWorld.m);
    return world * parentWorld.InverseRigid();
}

// --- The save image ----------------------------------------------------------------------

bool AnimatedEntity::SaveState(BinaryBuffer& image) {
    bool written = BaseEntity::SaveState(image);
    for (const Sequence* sequence : {m_sequence, m_blendSequence}) {
        written = image.WriteByte(sequence != nullptr ? 1 : 0) && written;
        if (sequence != nullptr) written = image.WriteString(sequence->name.c_str()) && written;
    }
    written = image.WriteValue(m_moveVector) && written;
    written = image.WriteValue(m_poseRotation) && written;
    written = image.Write(m_poseParameters, sizeof m_poseParameters) && written;
    return image.Write(m_prevBoneMask, sizeof m_prevBoneMask) && written;
}

bool AnimatedEntity::RestoreState(BinaryBuffer& image) {
    const bool base = BaseEntity::RestoreState(image);
    // Not in the image: whatever the slot held belonged to the state before.
    m_gestureSequence = nullptr;
    // Runs before the base result is tested, because a failed read may already have replaced some
    // of the fields.
    SanitizeRestoredState();
    if (!base) return false;

    AnimatedStateReader in(image);
    const RenderModel* model = GetModel();
    bool present = false;
    std::string name;
    // When the name cannot be read the pointer stays as it was; an absent name, or one the current
    // model does not have, clears it. The model must therefore be in place by this point.
    if (in.Name(present, name))
        m_sequence = present && model != nullptr ? model->FindSequence(name.c_str()) : nullptr;
    if (in.Name(present, name))
        m_blendSequence = present && model != nullptr ? model->FindSequence(name.c_str()) : nullptr;
    // Each value is read into a local first, so a failed read leaves the member unchanged.
    Vec3 move;
    if (in.Value(move)) m_moveVector = IsFinite(move) ? move : Vec3{};
    Quat rotation;
    if (in.Value(rotation)) m_poseRotation = IsFinite(rotation) ? rotation : Quat::Identity();
    float parameters[kPoseParameters];
    if (in.Floats(parameters, kPoseParameters)) std::memcpy(m_poseParameters, parameters, sizeof parameters);
    BoneBits mask;
    // BoneBits is copied bytewise, like the pose parameters, into the member that SaveState wrote
    // with the same size.
    if (in.Value(mask)) std::memcpy(m_prevBoneMask, mask, sizeof mask);
    return in.IsWhole();
}

namespace {
constexpr float kMaxRestoredSpeed = 1000.0f;
} // namespace

// Brings restored playback values back into the ranges the animation code counts on. Positions and
// the blend factor are clamped to 0 to 1, so 1.7 becomes 1 and -0.2 becomes 0. A speed outside 0
// to 1000 is replaced by the normal 1 instead of being clamped: 5000 becomes 1. A velocity with
// any component that is not finite is zeroed as a whole.
void AnimatedEntity::SanitizeRestoredState() {
    auto position = [](float& t) {
        if (!(t >= 0.0f)) t = 0.0f; // NaN too
        if (t > 1.0f) t = 1.0f;
    };
    position(m_localTime);
    position(m_prevLocalTime);
    position(m_blendSequenceTime);
    position(m_blendFactor);
    // Playback speeds are never below 0 (a cycle that runs backwards never
    // ends) nor so large that a step overflows the cycle position.
    for (float* speed : {&m_speedFactor, &m_blendSpeedFactor})
        if (!(*speed >= 0.0f && *speed <= kMaxRestoredSpeed)) *speed = 1.0f;
    // Tested for finiteness first: NaN would pass the "below 0" test, as comparisons with it are
    // false.
    if (!std::isfinite(m_blendLength) || m_blendLength < 0.0f) m_blendLength = 0.0f;
    for (Vec3* velocity : {&m_moverBoneVel, &m_blendMoverSpeed})
        if (!IsFinite(*velocity)) *velocity = Vec3{};
}

} // namespace kyv::ai
