#pragma once
// The application's camera service over the camera manager block the game
// application holds (cameras/GameCameras.h, published with GetGameCameras),
// its two player views and the current camera. Before the game application
// makes its block, and after it goes, every call answers as without
// cameras. Main thread only, as the cameras.
#include "app/CameraService.h"
#include "script/ScriptServices.h"

namespace kyv {

class GameCameras;

class GameCameraService : public CameraService, public IScriptCameraService {
public:
    void Init() override;
    void Shutdown() override;
    void Update(float gameDelta) override;
    void UpdatePlayerViews(float gameDelta) override;
    int32_t GetMode() const override;
    void AssignRenderCameras() override;

    bool LoadCameraFiles(const char* folder) override;
    void UnloadAnimatedCameras() override;
    void ResetCamera() override;
    void WriteSaveState() override;
    void ReadSaveState() override;
    void GetSavedPoint(Vec3& point, float& fov) const override;
    void SetSavedPoint(const Vec3& point, float fov) override;
    void StartScreenFade(uint32_t argb, float seconds) override;
    void SetOrbitTarget(const Vec3& target) override;

    bool GetGameCamera(Vec3& position, Vec3& target, Vec3& up) const override;
    void SetGameCamera(const Vec3& position, const Vec3& direction, const Vec3& up) override;
    bool GetViewBasis(Vec3& right, Vec3& up, Vec3& forward, float& p00, float& p11) const override;
    void SetFreeFly(float forward, float strafe) override;

    bool SavePreset(int32_t index) override;
    bool RestorePreset(int32_t index) override;
    bool SetCameraEntity(const char* name) override;
    bool SetCameraEntityById(int32_t id) override;
    bool SelectAnimatedCamera(const char* name) override;
    bool SetTarget(const char* name) override;
    void SetTargetEntityId(int32_t id) override;
    bool SetRelativeCamera(const char* name) override;
    bool PlayAnimation(const char* name, bool loop) override;
    bool StopAnimation(const char* name) override;
    bool StartRecording(const char* path) override;
    void StopRecording() override;
    void SetBlendStart() override;
    void SaveVehicleSettings() override;
    bool SaveVehicleFixedPosition() override;
    void ListCameraNames(void (*visit)(const char* name, void* user), void* user) const override;

    // IScriptCameraService.
    bool GetCurrentCameraPosition(Vec3& out) const override;
    Vec3 GetDefaultCameraPosition() const override;
    int32_t GetLocalViewCount() const override;
    bool GetViewCameraPosition(int32_t view, Vec3& out) const override;

private:
    Vec3 m_savedPoint;
    float m_savedFov = 0.0f;
};

// The process's camera service (what Services.cpp installs).
GameCameraService& GetGameCameraService();

} // namespace kyv
