// The camera manager's modes, presets, bindings and the mouse wheel.
#include "cameras/GameCameras.h"

#include "core/Cvar.h"

namespace kyv {

Cvar g_cvarCamMode("cam_mode", "0", "The camera mode (0 free camera, 1 free fly, 2 chase, 3 track, 4 angle, "
                   "5 orthographic, 6 character, 7 cabin, 8 still, 9+ animated)", CVAR_NOSAVE);
Cvar g_cvarCamPresets(CVAR_STRING, "cam_presets", "", "The camera presets text", CVAR_SAVED | CVAR_NOSAVE);
Cvar g_cvarCamOrbitFollowEntity("cam_orbitFollowEntity", "-1", "Entity id the free camera orbits with",
                                CVAR_NOSAVE);

bool GameCameras::ValidateMode(Cvar* cvar, uintptr_t userData) {
    (void)cvar, (void)userData;
    return true;
}
void GameCameras::SetMode() { m_modeChangePending = 0; }
void GameCameras::UpdateCabinView(int32_t kind) { (void)kind; }
bool GameCameras::SelectAnimatedCamera(const char* name) {
    (void)name;
    return false;
}
bool GameCameras::SetCameraEntity(const char* name) {
    (void)name;
    return false;
}
bool GameCameras::SetCameraEntityById(int32_t id) {
    (void)id;
    return false;
}
bool GameCameras::SetTarget(const char* name) {
    (void)name;
    return false;
}
void GameCameras::SetTargetEntityId(int32_t id) { (void)id; }
bool GameCameras::SetRelativeCamera(const char* name) {
    (void)name;
    return false;
}
bool GameCameras::SavePreset(int32_t index) {
    (void)index;
    return false;
}
bool GameCameras::RestorePreset(int32_t index) {
    (void)index;
    return false;
}
void GameCameras::ParsePresets() {}
void GameCameras::StartBlend() {}
void GameCameras::OnMouseWheel(int32_t clicks) { (void)clicks; }

} // namespace kyv
