#pragma once
// What the game application asks of the camera manager and the player
// views. The game's implementation is GameCameraService; the tests of the
// frame, the tool modes and the commands put recording fakes in its place.
// Main thread only.
#include <cstdint>

#include "core/Math.h"

namespace kyv {

class CameraService {
public:
    virtual ~CameraService() = default;

    // GameCameras::Init / GameCameras::Shutdown.
    virtual void Init() = 0;
    virtual void Shutdown() = 0;
    // GameCameras::Update with the previous frame's game delta.
    virtual void Update(float gameDelta) = 0;
    // GameApp::UpdatePlayerViews (only while rendering is enabled).
    virtual void UpdatePlayerViews(float gameDelta) = 0;
    // The manager's current camera mode.
    virtual int32_t GetMode() const = 0;
    // Render camera 1 := the game camera, render camera 2 := the second
    // vehicle camera (Camera::Assign).
    virtual void AssignRenderCameras() = 0;

    // --- Levels -------------------------------------------------------------
    // GameCameras::LoadCameraFiles: the "*.cam" files of the folder's
    // "cameras" sub-folder; false when one fails.
    virtual bool LoadCameraFiles(const char* folder) = 0;
    // GameCameras::UnloadAnimatedCameras; ResetCamera puts the manager's
    // default camera back.
    virtual void UnloadAnimatedCameras() = 0;
    virtual void ResetCamera() = 0;
    // The current camera writes its state into / reads it from the game
    // world's save image (AppendSaveData / ReadSaveData).
    virtual void WriteSaveState() = 0;
    virtual void ReadSaveState() = 0;
    // The saved point and field of view that travel with a save.
    virtual void GetSavedPoint(Vec3& point, float& fov) const = 0;
    virtual void SetSavedPoint(const Vec3& point, float fov) = 0;
    // The first player view's screen fade to the colour (ARGB) over seconds.
    virtual void StartScreenFade(uint32_t argb, float seconds) = 0;
    // The orbit target of the tool previews.
    virtual void SetOrbitTarget(const Vec3& target) = 0;

    // --- The game camera ----------------------------------------------------
    // Position, target and up vector; false without a game camera.
    virtual bool GetGameCamera(Vec3& position, Vec3& target, Vec3& up) const = 0;
    // Moves the game camera and points it along direction.
    virtual void SetGameCamera(const Vec3& position, const Vec3& direction, const Vec3& up) = 0;
    // The view's axes in the world and the projection's scale factors
    // [0][0] and [1][1]; false without a game camera.
    virtual bool GetViewBasis(Vec3& right, Vec3& up, Vec3& forward, float& p00, float& p11) const = 0;
    // The free-fly input (forward and strafe) the free camera moves by.
    virtual void SetFreeFly(float forward, float strafe) = 0;

    // --- Developer commands -------------------------------------------------
    virtual bool SavePreset(int32_t index) = 0;
    virtual bool RestorePreset(int32_t index) = 0;
    virtual bool SetCameraEntity(const char* name) = 0;
    virtual bool SetCameraEntityById(int32_t id) = 0;
    virtual bool SelectAnimatedCamera(const char* name) = 0;
    virtual bool SetTarget(const char* name) = 0;
    // The entity of that id (-1: none) becomes the target of the two target
    // cameras (and the followed entity in camera mode 9).
    virtual void SetTargetEntityId(int32_t id) = 0;
    virtual bool SetRelativeCamera(const char* name) = 0;
    virtual bool PlayAnimation(const char* name, bool loop) = 0;
    virtual bool StopAnimation(const char* name) = 0;
    // Records the current camera's path into a ".cam" file: an absolute path
    // in the user folder or a data name in the level's folder.
    virtual bool StartRecording(const char* path) = 0;
    virtual void StopRecording() = 0;
    // cam_startBlend: weight 1 and the game camera's position, target, up.
    virtual void SetBlendStart() = 0;
    // VehicleCamera::SaveSettings / VehicleCamera::SaveFixedPosition; the
    // latter false without a player vehicle.
    virtual void SaveVehicleSettings() = 0;
    virtual bool SaveVehicleFixedPosition() = 0;
    // Calls visit with each camera name (camera entities, then animated
    // cameras).
    virtual void ListCameraNames(void (*visit)(const char* name, void* user), void* user) const = 0;
};

} // namespace kyv
