// The animated entity: activities, sequences, blending, frame commands,
// root motion, jiggle bones and the save image.
#include "world/AnimatedEntity.h"

#include "physics/JiggleBones.h"
#include "render/Sequence.h"
#include "world/DataDesc.h"

namespace kyv::ai {

KYV_IMPLEMENT_CLASS(AnimatedEntity, BaseEntity, kyv::kNoScriptExports)

namespace {

using AnimatedDesc = DataDescFor<AnimatedEntity>;

// Each entry ties a member to the outside names it is reached by: m_isPlayed is both saved and
// keyed as "isPlayed", and the two inputs answer to "SetActivity" and "SetActivityLooped".
// Renaming one of these strings breaks data that uses it.
constexpr DataDescEntry kAnimatedEntityEntries[] = {
    AnimatedDesc::Field(&AnimatedEntity::m_isPlayed, "m_isPlayed", kDescSaved | kDescKeyed, "isPlayed"),
    AnimatedDesc::Input<&AnimatedEntity::ActionSetActivity>("ActionSetActivity", "SetActivity"),
    AnimatedDesc::Input<&AnimatedEntity::ActionSetActivityLooped>("ActionSetActivityLooped", "SetActivityLooped"),
};

// The link to g_baseEntityDataDesc puts the base entity's entries behind these, so they need no
// repeating here. constinit makes the compiler refuse a header that would have to be built at run
// time.
constinit const DataDescHeader kAnimatedEntityDataDesc =
    MakeDataDesc(kAnimatedEntityEntries, "AnimatedEntity", &g_baseEntityDataDesc);

} // namespace

AnimatedEntity::AnimatedEntity() {
    // Base constructors run first, so the most derived class calls SetClass last and its class
    // info is the one that stays.
    SetClass(&s_classInfo);
    SetUpdating(true);
}

AnimatedEntity::~AnimatedEntity() {
    // The array belongs to this entity and must come from new[]; a null pointer is fine here.
    delete[] m_jiggleStates;
}

const DataDescHeader* AnimatedEntity::GetDataDesc() const { return &kAnimatedEntityDataDesc; }
void AnimatedEntity::Spawn(const ScriptDict& defTable) { BaseEntity::Spawn(defTable); }
void AnimatedEntity::Update() { UpdateAnimationIfVisible(); }
bool AnimatedEntity::PostLoad() { return BaseEntity::PostLoad(); }
bool AnimatedEntity::SaveState(BinaryBuffer& image) { return BaseEntity::SaveState(image); }
bool AnimatedEntity::RestoreState(BinaryBuffer& image) { return BaseEntity::RestoreState(image); }
void AnimatedEntity::SetRenderModel(RenderModel* model) { BaseEntity::SetRenderModel(model); }
void AnimatedEntity::HandleFrameCommand(const SequenceFrameCommand& command, float seconds) {
    (void)command, (void)seconds;
}
void AnimatedEntity::SetActivity(int32_t activity, bool looped, bool resetTime, bool randomStart) {
    (void)activity, (void)looped, (void)resetTime, (void)randomStart;
}
bool AnimatedEntity::EnsureActivity(int32_t activity, bool looped, bool resetTime) {
    (void)activity, (void)looped, (void)resetTime;
    return false;
}
void AnimatedEntity::SetActivityByName(const char* name, bool looped) { (void)name, (void)looped; }
// Activity 0 counts as finished whatever m_lastFrame says, so an entity with no activity set does
// not keep a waiting caller waiting.
bool AnimatedEntity::IsActivityFinished() const { return m_currentActivity == 0 || m_lastFrame; }
bool AnimatedEntity::IsTransitionPlaying() const { return m_transition; }
float AnimatedEntity::GetCycle() const { return 0.0f; }
float AnimatedEntity::GetTimeLeft() const { return 0.0f; }
float AnimatedEntity::GetTransitionTimeLeft() const { return 0.0f; }
Vec3 AnimatedEntity::GetMoveVector() { return {}; }
void AnimatedEntity::UpdateAnimation() {}
void AnimatedEntity::UpdateAnimationIfVisible() {}
void AnimatedEntity::ApplyCurrentPose() {}
Matrix4 AnimatedEntity::EvaluateSequenceAt(int32_t bone, float seconds) {
    (void)seconds;
    // The time has no influence: the result is the bone's present world transform.
    return GetBoneWorldTransform(bone);
}
void AnimatedEntity::UpdateAnimationTrackBones(const int32_t* bones, int32_t count, const Vec3& offset,
                                               Vec3* positionsBefore, Quat* rotationsBefore, Vec3* positionsAfter,
                                               Quat* rotationsAfter) {
    (void)bones, (void)count, (void)offset, (void)positionsBefore, (void)rotationsBefore, (void)positionsAfter,
        (void)rotationsAfter;
}
void AnimatedEntity::ResetJiggleBones() {}
// Goes through SetRenderModel, so both ways of changing the model share one path.
void AnimatedEntity::ChangeModel(RenderModel* model) { SetRenderModel(model); }
void AnimatedEntity::SetPoseParameter(int32_t index, float value) {
    // An index outside 0 to kPoseParameters - 1 is ignored, and reading one gives 0, so callers
    // need no check of their own. The value itself is stored as given, without clamping.
    if (index >= 0 && index < kPoseParameters) m_poseParameters[index] = value;
}
float AnimatedEntity::GetPoseParameter(int32_t index) const {
    return index >= 0 && index < kPoseParameters ? m_poseParameters[index] : 0.0f;
}
void AnimatedEntity::ActionSetActivity(InputData& data) { (void)data; }
void AnimatedEntity::ActionSetActivityLooped(InputData& data) { (void)data; }

} // namespace kyv::ai
