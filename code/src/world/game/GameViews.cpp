// The registry of the player views and the cinematics object.
#include "world/game/GameViews.h"

namespace kyv::ai {

namespace {

// Borrowed pointers: nothing here deletes a view, so whoever destroys one must first set its slot
// to null, or ResetPlayerViews would call into a dead object.
IPlayerView* g_views[2] = {};
CinematicsFactory g_cinematicsFactory = nullptr;
// Borrowed too, and set apart from the factory: installing a factory creates nothing here.
IGameCinematics* g_cinematics = nullptr;
ViewCameraSource g_viewCameraSource = nullptr;

} // namespace

IPlayerView* GetPlayerView(int32_t index) { return index == 0 || index == 1 ? g_views[index] : nullptr; }

void SetPlayerView(int32_t index, IPlayerView* view) {
    // Another index, such as 2, is ignored silently, which keeps the write inside the array.
    if (index == 0 || index == 1) g_views[index] = view;
}

void SetViewCameraSource(ViewCameraSource source) { g_viewCameraSource = source; }

const Camera* GetViewRenderCamera(int32_t view) {
    // Checked before the call, so an installed source is only asked for view 0 or 1.
    if (g_viewCameraSource == nullptr || (view != 0 && view != 1)) return nullptr;
    return g_viewCameraSource(view);
}

void ResetPlayerViews() {
    for (IPlayerView* view : g_views)
        if (view) view->Reset();
}

void SetCinematicsFactory(CinematicsFactory factory) { g_cinematicsFactory = factory; }
CinematicsFactory GetCinematicsFactory() { return g_cinematicsFactory; }
IGameCinematics* GetGameCinematics() { return g_cinematics; }
void SetGameCinematics(IGameCinematics* cinematics) { g_cinematics = cinematics; }

bool Cinematics_IsIdle() { return g_cinematics == nullptr || g_cinematics->IsIdle(); }

} // namespace kyv::ai
