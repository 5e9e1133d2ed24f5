// RoadTrain: the registry, the start-up activity, the work sound and effect,
// the body's sub-step moves and the network state.
#include "entities/RoadTrain.h"

#include <algorithm>
#include <cmath>

#include "core/Log.h"
#include "net/BitStreamDelta.h"
#include "physics/PhysicsObject.h"
#include "render/Sequence.h"
#include "scene/Scene.h"
#include "sound/SoundSystem.h"
#include "world/entity/DataDesc.h"
#include "world/entity/EffectEntity.h"
#include "world/entity/GameClasses.h"

namespace kyv::game {

using namespace ai;

namespace {

// The animation drives everything here: PostLoad starts a looping activity, Update advances it on
// the main thread, and the resulting world transform is the pose the physics body has to follow.
// The constructor and destructor keep a fixed array of live trains, and PreStepAll walks that
// array before each sub-step so that ApplyForces can move each kinematic body a share of the
// remaining way. Update also keeps the work sound in step with the activity. Over the network go
// the activity index and its time, and ReadNetState restarts or snaps the animation from them.
constexpr int32_t kRoadTrainSoundKey = 6;
constexpr uint32_t kRoadTrainSoundFlags = 3;

// The registered road trains in construction order.
RoadTrain* g_roadTrains[RoadTrain::kMaxRoadTrains] = {};
int32_t g_roadTrainCount = 0;

using RoadTrainDesc = DataDescFor<RoadTrain>;
constexpr DataDescEntry kRoadTrainEntries[] = {
    RoadTrainDesc::Field(&RoadTrain::m_startupActivity, "m_startupActivity", kDescKeyed, "startup_activity"),
};
constinit const DataDescHeader kRoadTrainDataDesc =
    MakeDataDesc(kRoadTrainEntries, "RoadTrain", &g_animatedEntityDataDesc);

kyvUnk* CreateRoadTrain() { return new RoadTrain(); }

} // namespace

ClassInfo& RoadTrain::ClassRecord() {
    // Looked up once and dereferenced at once, so InstallRoadTrainClass has to run before the
    // first construction or Cast.
    static ClassInfo& record = *FindGameClass("RoadTrain");
    return record;
}

RoadTrain* RoadTrain::Cast(kyvUnk* object) {
    return IsKindOf(object, ClassRecord()) ? static_cast<RoadTrain*>(object) : nullptr;
}

RoadTrain::RoadTrain() {
    SetClass(&ClassRecord());
    if (g_roadTrainCount >= kMaxRoadTrains) {
        KYV_LOG_ERROR("Too many RoadTrain on level (maximum allowed '%d')", kMaxRoadTrains);
        return;
    }
    g_roadTrains[g_roadTrainCount++] = this;
}

RoadTrain::~RoadTrain() {
    for (int32_t i = 0; i < g_roadTrainCount; ++i) {
        if (g_roadTrains[i] != this) continue;
        // Closes the gap by shifting: with A, B and C registered, removing B moves C to slot 1,
        // clears slot 2 and leaves a count of 2. A train that found the array full matches no
        // slot, so its destructor changes nothing.
        for (int32_t j = i + 1; j < g_roadTrainCount; ++j) g_roadTrains[j - 1] = g_roadTrains[j];
        g_roadTrains[--g_roadTrainCount] = nullptr;
        break;
    }
}

int32_t RoadTrain::GetRegisteredCount() { return g_roadTrainCount; }

RoadTrain* RoadTrain::GetRegistered(int32_t index) {
    return index >= 0 && index < g_roadTrainCount ? g_roadTrains[index] : nullptr;
}

const DataDescHeader* RoadTrain::GetDataDesc() const { return &kRoadTrainDataDesc; }

void RoadTrain::Spawn(const ScriptDict& defTable) {
    // The animated entity's spawn reads wrap_world_transform.
    AnimatedEntity::Spawn(defTable);
    EffectEntity* effect = SpawnEffectEntityFromDef("work_effect", false);
    if (effect == nullptr) return;
    // Made again by every spawn: never written to the level's scene.
    effect->m_flags = uint8_t(effect->m_flags | kEntityRuntime);
    effect->SetStaticBehavior(true);
    const char* bone = m_def != nullptr ? m_def->GetText("effect_bone") : nullptr;
    if (bone != nullptr && bone[0] != '\0')
        BindChildToBoneName(bone, effect, this);
    else
        BindChildToBone(0, effect, this);
}

void RoadTrain::StartActivity(int32_t activity) { SetActivity(activity, true, true, true); }

bool RoadTrain::PostLoad() {
    if (!AnimatedEntity::PostLoad()) return false;
    int32_t activity = kActivityIdle;
    if (!m_startupActivity.IsEmpty()) {
        const int32_t found = LookupActivity(m_startupActivity.c_str());
        if (found == kActivityNone)
            KYV_LOG_ERROR("Wrong start activity '%s' for '%s'", m_startupActivity.c_str(), GetName());
        else
            activity = found;
    }
    StartActivity(activity);
    return true;
}

void RoadTrain::Update() {
    if (m_currentActivity != kActivityNoneId && !IsActivityFinished()) {
        // Checked on each update, so a cue that ends while the activity still runs is started
        // again on the next one.
        if (!IsSoundPlaying(kRoadTrainSoundKey))
            PlaySoundFromDef("work_sound", kRoadTrainSoundKey, kRoadTrainSoundFlags, 1.0f);
    } else if (m_soundEmitter != nullptr && IsSoundPlaying(kRoadTrainSoundKey)) {
        m_soundEmitter->Stop(kRoadTrainSoundKey);
    }
    UpdateAnimation();
}

void RoadTrain::Remove() {
    if (m_soundEmitter != nullptr) m_soundEmitter->StopAll();
    AnimatedEntity::Remove();
}

void RoadTrain::OnBonesMovedPhysics(const BoneBits& bones) {
    if ((bones[0] & 1u) != 0) (void)GetWorldTransform();
}

Matrix4 RoadTrain::StepTowards(const Matrix4& body, const Matrix4& target, float t) {
    const Scene& scene = GetScene();
    const Vec3 from = body.GetTranslation();
    // The copy nearest to the body keeps a crossing of the world's edge short. In a world 1000
    // wide, a body at 990 with its target at 10 heads for 1010; halfway is 1000, which
    // WrapPosition brings back into the world. Without this the body would sweep 980 units back
    // through the level.
    const Vec3 to = scene.WrapNear(target.GetTranslation(), from);
    const Vec3 position = scene.WrapPosition(from + (to - from) * t);
    const Quat rotation = Quat::Slerp(Quat::FromMatrix(body), Quat::FromMatrix(target), t);
    Matrix4 pose = rotation.ToMatrix();
    pose.SetTranslation(position);
    return pose;
}

void RoadTrain::ApplyForces(int32_t subSteps, int32_t index) {
    PhysicsObject* body = m_physicsObject;
    if (body == nullptr || index < 0 || index >= subSteps) return;
    Matrix4 current;
    body->GetRealTransform(current);
    // The pose is read afresh each time, so the share is of what remains. Four sub-steps take 1/4,
    // 1/3, 1/2 and then all of it, which is an even quarter of the whole way each while the target
    // stands still. The index check above keeps the divisor at 1 or more.
    const float t = 1.0f / float(subSteps - index);
    body->MoveKinematic(StepTowards(current, GetWorldTransform(), t));
}

void RoadTrain::PreStepAll(int32_t subSteps, int32_t index) {
    for (int32_t i = 0; i < g_roadTrainCount; ++i) g_roadTrains[i]->ApplyForces(subSteps, index);
}

void RoadTrain::WriteNetState(kyvNet::BitStreamDelta& stream) {
    stream.WriteU32(uint32_t(m_currentActivity));
    // Both values are written in every case, because ReadNetState takes two fields without knowing
    // whether there was a sequence.
    stream.WriteF32(m_sequence != nullptr ? m_localTime : 0.0f);
}

void RoadTrain::ReadNetState(kyvNet::BitStreamDelta& stream) {
    const uint32_t activity = stream.ReadU32();
    float time = stream.ReadF32();
    if (stream.IsFailed() || !std::isfinite(time)) return;
    time = std::clamp(time, 0.0f, 1.0f);
    const bool startable = activity >= 1 && activity <= uint32_t(kMaxNetActivity);
    // Compared in 64 bits so that a negative current activity cannot pass for a large unsigned
    // one.
    if (startable && int64_t(activity) != int64_t(m_currentActivity)) {
        StartActivity(int32_t(activity));
        if (m_sequence != nullptr) m_localTime = m_prevLocalTime = time;
    }
    if (m_sequence == nullptr) return;
    // The lag in seconds of playback is |dt| x duration / speed; compared
    // without the division so that a stopped sequence cannot divide by 0.
    const float lag = std::fabs(m_localTime - time) * m_sequence->duration;
    // With a 4 second sequence, a difference of 0.1 is 0.4 seconds: at speed 1 the limit is 0.3
    // and the time snaps, at speed 2 it is 0.6 and playback is left alone. At speed 0 the limit is
    // 0, so any difference snaps.
    if (lag > kMaxLagSeconds * std::fabs(m_speedFactor)) m_localTime = m_prevLocalTime = time;
}

bool InstallRoadTrainClass() {
    return InstallGameClass("RoadTrain", sizeof(RoadTrain), &CreateRoadTrain, nullptr, nullptr);
}

} // namespace kyv::game
