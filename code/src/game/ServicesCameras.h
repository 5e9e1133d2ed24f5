#pragma once
// What the application shell asks of the camera manager and the player
// views. Until they are built there are no cameras: the camera mode reads
// as mode 0 and the calls do nothing.
#include <cstdint>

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
};

} // namespace kyv
