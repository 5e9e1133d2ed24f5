#pragma once
// What the application shell asks of the camera manager and the player
// views. Until they are built there are no cameras: the camera mode reads
// as mode 0, there is no game camera, nothing is found by name and the
// calls do nothing.
#include <cstdint>

#include "core/Math.h"

namespace kyv {

class CameraService {
public:
    virtual ~CameraService() = default;
    virtual bool IsBuilt() const { return false; }

    // GameCameras::Init / GameCameras::Shutdown.
    virtual void Init() {}
    virtual void Shutdown() {}
    // GameCameras::Update with the previous frame's game delta.
    virtual void Update(float gameDelta) { (void)gameDelta; }
    // GameApp::UpdatePlayerViews (only while rendering is enabled).
    virtual void UpdatePlayerViews(float gameDelta) { (void)gameDelta; }
    // The manager's current camera mode.
    virtual int32_t GetMode() const { return 0; }
    // Render camera 1 := the game camera, render camera 2 := the second
    // vehicle camera (Camera::Assign).
    virtual void AssignRenderCameras() {}

    // --- Levels -------------------------------------------------------------
    // GameCameras::LoadCameraFiles: the "*.cam" files of the folder's
    // "cameras" sub-folder; false when one fails.
    virtual bool LoadCameraFiles(const char* folder) {
        (void)folder;
        return false;
    }
    // GameCameras::UnloadAnimatedCameras; ResetCamera puts the manager's
    // default camera back.
    virtual void UnloadAnimatedCameras() {}
    virtual void ResetCamera() {}
    // The current camera writes its state into / reads it from the game
    // world's save image (AppendSaveData / ReadSaveData).
    virtual void WriteSaveState() {}
    virtual void ReadSaveState() {}
    // The saved point and field of view that travel with a save.
    virtual void GetSavedPoint(Vec3& point, float& fov) const {
        point = Vec3();
        fov = 0.0f;
    }
    virtual void SetSavedPoint(const Vec3& point, float fov) {
        (void)point;
        (void)fov;
    }
    // The first player view's screen fade to the colour (ARGB) over seconds.
    virtual void StartScreenFade(uint32_t argb, float seconds) {
        (void)argb;
        (void)seconds;
    }
    // The orbit target of the tool previews.
    virtual void SetOrbitTarget(const Vec3& target) { (void)target; }

    // --- The game camera ----------------------------------------------------
    // Position, target and up vector; false without a game camera.
    virtual bool GetGameCamera(Vec3& position, Vec3& target, Vec3& up) const {
        (void)position;
        (void)target;
        (void)up;
        return false;
    }
    // Moves the game camera and points it along direction.
    virtual void SetGameCamera(const Vec3& position, const Vec3& direction, const Vec3& up) {
        (void)position;
        (void)direction;
        (void)up;
    }
    // The view's axes in the world and the projection's scale factors
    // [0][0] and [1][1]; false without a game camera.
    virtual bool GetViewBasis(Vec3& right, Vec3& up, Vec3& forward, float& p00, float& p11) const {
        (void)right;
        (void)up;
        (void)forward;
        (void)p00;
        (void)p11;
        return false;
    }
    // The free-fly input (forward and strafe) the free camera moves by.
    virtual void SetFreeFly(float forward, float strafe) {
        (void)forward;
        (void)strafe;
    }

    // --- Developer commands -------------------------------------------------
    virtual bool SavePreset(int32_t index) {
        (void)index;
        return false;
    }
    virtual bool RestorePreset(int32_t index) {
        (void)index;
        return false;
    }
    virtual bool SetCameraEntity(const char* name) {
        (void)name;
        return false;
    }
    virtual bool SetCameraEntityById(int32_t id) {
        (void)id;
        return false;
    }
    virtual bool SelectAnimatedCamera(const char* name) {
        (void)name;
        return false;
    }
    virtual bool SetTarget(const char* name) {
        (void)name;
        return false;
    }
    // The entity of that id (-1: none) becomes the target of the two target
    // cameras (and the followed entity in camera mode 9).
    virtual void SetTargetEntityId(int32_t id) { (void)id; }
    virtual bool SetRelativeCamera(const char* name) {
        (void)name;
        return false;
    }
    virtual bool PlayAnimation(const char* name, bool loop) {
        (void)name;
        (void)loop;
        return false;
    }
    virtual bool StopAnimation(const char* name) {
        (void)name;
        return false;
    }
    // Records the current camera's path into a ".cam" file: an absolute path
    // in the user folder or a data name in the level's folder.
    virtual bool StartRecording(const char* path) {
        (void)path;
        return false;
    }
    virtual void StopRecording() {}
    // cam_startBlend: weight 1 and the game camera's position, target, up.
    virtual void SetBlendStart() {}
    // VehicleCamera::SaveSettings / VehicleCamera::SaveFixedPosition; the
    // latter false without a player vehicle.
    virtual void SaveVehicleSettings() {}
    virtual bool SaveVehicleFixedPosition() { return false; }
    // Calls visit with each camera name (camera entities, then animated
    // cameras).
    virtual void ListCameraNames(void (*visit)(const char* name, void* user), void* user) const {
        (void)visit;
        (void)user;
    }
};

} // namespace kyv
