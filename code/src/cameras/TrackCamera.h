#pragma once
// Cameras placed relative to entities of the level.
//
// TrackCamera stands where a placed CameraEntity stands and looks at a
// target entity (or one of its bones); without a target it looks along the
// camera entity's Z axis. AngleCamera keeps a relative camera entry's fixed
// offsets (RelativeCameras.h) from a bone of its target, turned with the
// target.
//
// Both keep the world up (0, 1, 0) while the cvar cam_fixedUp is not 0;
// with it 0 the track camera keeps whatever up it has and the angle camera
// rolls with its target (the target's Y axis).
//
// Entities are held by id and resolved each update: a removed entity stops
// moving the camera and leaves it where it was. Main thread only.
#include <cstdint>

#include "cameras/RelativeCameras.h"
#include "render/Camera.h"
#include "world/entity/EntityId.h"

namespace kyv {

class CameraEntity;

namespace ai {
class BaseEntity;
} // namespace ai

// cam_fixedUp's value: the track and angle cameras keep the world up.
bool IsCameraUpFixed();
// cam_relativeTurretCamera's value: the relative camera entry the angle
// camera keeps when none was chosen for it.
const char* GetTurretRelativeCameraName();

class TrackCamera : public Camera {
public:
    // Follows the camera entity (see Update). Its aim text "name" or
    // "name:joint" chooses the target: the entity of that name (none when
    // there is none) and, with a joint name the target's skeleton has, that
    // bone; a joint it lacks logs "TrackCamera::SetCameraEntity: invalid
    // joint name '%s' for entity '%s'" and the target's origin is used. The
    // up vector becomes the camera entity's Y axis and the look-at point the
    // camera's current position plus its Z axis. Null lets go of both.
    void SetCameraEntity(CameraEntity* cameraEntity);
    // Looks at the entity's origin (null: no target). An entity without a
    // skeleton logs "TrackCamera::TrackObject: bad bone index (0) for entity
    // '%s'" and is tracked all the same.
    void TrackObject(ai::BaseEntity* entity);
    // The live camera entity, or null.
    CameraEntity* GetCameraEntity() const;

    // Eye at the camera entity, looking at the target's bone (or along the
    // camera entity's Z axis without a target); nothing moves while the
    // camera entity is gone. Then, in every case, the world up while
    // cam_fixedUp is set.
    void Update() override;

    ai::EntityId m_cameraEntity;
    ai::EntityId m_targetEntity;
    int32_t m_targetBone = 0;
};

class AngleCamera : public Camera {
public:
    // As TrackCamera::TrackObject, with "AngleCamera::TrackObject: bad bone
    // index (%d) for entity '%s'".
    void TrackObject(ai::BaseEntity* entity);
    // The live target, or null.
    ai::BaseEntity* GetTarget() const;
    // The offsets to keep (copied; null: none, and the camera stands still).
    void SetRelativeEntry(const RelativeCameraEntry* entry);
    bool HasRelativeEntry() const { return m_hasEntry; }

    // With an entry and a live target: P = the world position of the target's
    // bone, R = the target's world rotation; look-at P - Focus R, eye
    // P - Dist R, up the world's while cam_fixedUp is set, else the target's
    // Y axis.
    void Update() override;

    ai::EntityId m_targetEntity;
    int32_t m_targetBone = 0;

private:
    RelativeCameraEntry m_entry;
    bool m_hasEntry = false;
};

} // namespace kyv
