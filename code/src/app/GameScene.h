#pragma once
// The game's scene service over the scene world (GetScene()): start-up and
// shutdown, level load and unload, bounds, wrap, the frame's visibility and
// its submission, and the render cameras.
// It owns the decal system (made by Init, gone after Shutdown). Main thread
// only, as the scene.
#include "app/SceneService.h"

namespace kyv {

class GameScene : public SceneService {
public:
    // Creates the decal system and runs its Init (the kinds of
    // gamedata\decals.dat), then Scene::InitRender; true once the scene is
    // started.
    bool Init() override;
    // Scene::Shutdown, then the decal system's Shutdown (it goes).
    void Shutdown() override;
    void SetSkidmarkViewer(const Vec3& position) override;
    void ClearDecals() override;
    void RenderDecals() override;
    bool GetDecalStats(DecalStats& out) const override;
    // Scene::UpdateVisibility with one camera per view (viewCount clamped to
    // 1..2).
    void UpdateVisibility(int32_t viewCount) override;
    // Render cameras 1 and 2 take view cameras 0 and 1 of the scene (the
    // camera manager's frame cameras, or the fixed camera without one).
    void AssignRenderCameras() override;
    // Scene::Render.
    void Render() override;
    void SetCubemapCentre(const Vec3& position, bool whole) override;

    bool Load(const char* map) override;
    void Unload() override;
    void ResetDynamic() override;
    // The bounds of the loaded level; false while no level is loaded.
    bool GetBounds(Vec3& min, Vec3& max) const override;
    // The level's wrap (X seam height step in heightOffsetX, none along Z);
    // false while no level is loaded.
    bool GetWrap(Wrap& out) const override;
    Vec3 WrapPosition(const Vec3& position) const override;
    // The loaded landscape's folder (its cameras subfolder holds more camera
    // files); null without a landscape.
    const char* GetLandscapeFolder() const override;
    const char* GetFolder() const override;
    // Scene::DrawStats through the overlay's text service.
    void DrawStats(TextService& text, float& y) override;
    // The loaded grass system's counters.
    bool GetGrassStats(GrassStats& out) const override;
};

// The process's game scene service (what Services.cpp installs).
GameScene& GetGameScene();

} // namespace kyv
