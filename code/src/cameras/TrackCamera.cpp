// The track and angle cameras.
#include "cameras/TrackCamera.h"

#include <cstring>

#include "cameras/CameraEntity.h"
#include "core/Cvar.h"
#include "core/FixedString.h"
#include "core/Log.h"
#include "world/entity/BaseEntity.h"
#include "world/entity/EntityContainer.h"

namespace kyv {

namespace {

// Places two kinds of camera from entities held by id, which each Update resolves afresh.
// SetCameraEntity or TrackObject stores the ids and a bone index, and Update turns them into
// m_position, m_target and the up vector, raising m_changed when it has moved the camera. Both
// kinds read the bone through BoneWorldPosition and share the cam_fixedUp switch. An AngleCamera
// stands still until it has been given both a target and a relative entry.
Cvar g_camFixedUp("cam_fixedUp", "1", "The track and angle cameras keep the world up", CVAR_SAVED);
// The angle camera's entry unless one was chosen; scripts and the
// configuration choose the turret's view by it.
Cvar g_camRelativeTurretCamera(CVAR_STRING, "cam_relativeTurretCamera", "turret1",
                               "Relative camera entry of the turret view", CVAR_SAVED);

constexpr Vec3 kTrackWorldUp{0.0f, 1.0f, 0.0f};

// The world position of the entity's bone; an index the skeleton no longer
// has (its model changed) falls back to the entity itself.
Vec3 BoneWorldPosition(ai::BaseEntity& entity, int32_t bone) {
    // With 8 bones the last valid index is 7, so a stored 12 becomes 0, as does a negative index.
    if (bone < 0 || bone >= entity.m_boneCount) bone = 0;
    return entity.GetBoneWorldTransform(bone).GetTranslation();
}

// A bone index is only known for an entity with a skeleton.
void CheckTrackedBones(const ai::BaseEntity& entity, const char* who) {
    // This logs and nothing more: the caller has already stored the target with bone 0, which is
    // the index the message reports.
    if (entity.m_skeletonModel == nullptr)
        KYV_LOG_ERROR("%s::TrackObject: bad bone index (%d) for entity '%s'", who, 0, entity.GetName());
}

} // namespace

bool IsCameraUpFixed() { return g_camFixedUp.GetInt() != 0; }

const char* GetTurretRelativeCameraName() { return g_camRelativeTurretCamera.GetString(); }

// --- TrackCamera ---------------------------------------------------------------

void TrackCamera::SetCameraEntity(CameraEntity* cameraEntity) {
    if (cameraEntity == nullptr) {
        m_cameraEntity = ai::kNoEntity;
        m_targetEntity = ai::kNoEntity;
        m_targetBone = 0;
        return;
    }
    m_cameraEntity = cameraEntity->m_id;

    // "name" or "name:joint"; the aim text is at most 59 characters, so both
    // parts fit.
    const char* aim = cameraEntity->m_aimObjName.c_str();
    // "car:wheel" splits at the first colon into "car" and "wheel". The joint name points into the
    // entity's own aim text, so it is used within this call and not stored.
    const char* colon = std::strchr(aim, ':');
    const FixedString<59> targetName = colon != nullptr ? FixedString<59>(aim, colon) : FixedString<59>(aim);
    const char* jointName = colon != nullptr ? colon + 1 : nullptr;

    ai::EntityContainer* container = ai::GetEntityContainer();
    m_targetEntity = container != nullptr ? container->FindIdByName(targetName.c_str()) : ai::kNoEntity;
    m_targetBone = 0;
    ai::BaseEntity* target = ai::EntityId::Get(m_targetEntity);
    // A joint that is not found leaves m_targetBone at the 0 set above, so the target is still
    // followed.
    if (jointName != nullptr && target != nullptr) {
        const int32_t bone = target->FindBone(jointName);
        if (bone >= 0) {
            m_targetBone = bone;
        } else {
            KYV_LOG_ERROR("TrackCamera::SetCameraEntity: invalid joint name '%s' for entity '%s'", jointName,
                          targetName.c_str());
        }
    }

    const Matrix4& world = cameraEntity->GetWorldTransform();
    // With cam_fixedUp at 0, Update does not touch the up vector, so the one taken here stays in
    // force.
    SetUp(world.GetRow(1));
    // m_position is still the eye from before this call; the next Update replaces both points if
    // the camera entity resolves.
    m_target = m_position + world.GetRow(2);
    m_changed = 1;
}

void TrackCamera::TrackObject(ai::BaseEntity* entity) {
    m_targetEntity = entity != nullptr ? entity->m_id : ai::kNoEntity;
    // The old index belonged to the previous target's skeleton, so it is dropped with that target.
    // m_cameraEntity is untouched and still places the eye.
    m_targetBone = 0;
    if (entity != nullptr) CheckTrackedBones(*entity, "TrackCamera");
}

CameraEntity* TrackCamera::GetCameraEntity() const {
    return CameraEntity::Cast(ai::EntityId::Get(m_cameraEntity));
}

void TrackCamera::Update() {
    if (ai::BaseEntity* camera = ai::EntityId::Get(m_cameraEntity)) {
        const Matrix4& world = camera->GetWorldTransform();
        m_position = world.GetTranslation();
        if (ai::BaseEntity* target = ai::EntityId::Get(m_targetEntity))
            m_target = BoneWorldPosition(*target, m_targetBone);
        else
            m_target = m_position + camera->GetWorldTransform().GetRow(2);
        m_changed = 1;
    }
    // This stands outside the block above so that switching the cvar on takes effect even while
    // the camera entity is gone.
    if (IsCameraUpFixed()) SetUp(kTrackWorldUp);
}

// --- AngleCamera ---------------------------------------------------------------

void AngleCamera::TrackObject(ai::BaseEntity* entity) {
    m_targetEntity = entity != nullptr ? entity->m_id : ai::kNoEntity;
    m_targetBone = 0;
    if (entity != nullptr) CheckTrackedBones(*entity, "AngleCamera");
}

ai::BaseEntity* AngleCamera::GetTarget() const { return ai::EntityId::Get(m_targetEntity); }

void AngleCamera::SetRelativeEntry(const RelativeCameraEntry* entry) {
    m_hasEntry = entry != nullptr;
    // Clearing also zeroes the offsets, but m_hasEntry is what Update tests, since zero offsets
    // are a valid entry.
    m_entry = entry != nullptr ? *entry : RelativeCameraEntry{};
}

void AngleCamera::Update() {
    ai::BaseEntity* target = GetTarget();
    if (!m_hasEntry || target == nullptr) return;
    const Vec3 bone = BoneWorldPosition(*target, m_targetBone);
    const Quat rotation = target->GetWorldRotation();
    // With no rotation and the bone at (0, 1, 0), a focus of (0, 0, -10) looks at (0, 1, 10), and
    // a dist of (0, -0.4, 0.3) puts the eye at (0, 1.4, -0.3).
    m_target = bone - rotation.RotateVector(m_entry.focus);
    m_position = bone - rotation.RotateVector(m_entry.dist);
    m_changed = 1;
    SetUp(IsCameraUpFixed() ? kTrackWorldUp : rotation.RotateVector(kTrackWorldUp));
}

} // namespace kyv
