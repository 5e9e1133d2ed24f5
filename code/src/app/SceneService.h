#pragma once
// What the game application asks of the scene world: loading and unloading
// the scene, the decal system, the render set-up, visibility, the frame's
// scene and decal drawing, the wrap of the world, statistics panels and the
// skid-mark viewer. The game's implementation is GameScene. Main thread only.
#include <cstdint>

#include "core/Math.h"

namespace kyv {

class TextService;

class SceneService {
public:
    virtual ~SceneService() = default;

    // Creates the decal system and runs its Init, then Scene::InitRender
    // (GameApp::Init).
    virtual bool Init() = 0;
    // Scene::Shutdown, then the decal system's shutdown.
    virtual void Shutdown() = 0;
    // Skidmarks_SetViewer.
    virtual void SetSkidmarkViewer(const Vec3& position) = 0;
    // Scene::SetCubemapCentre: asks for the dynamic cube map around the
    // position in this kernel frame (all six faces when whole is set, else
    // the faces' turn).
    virtual void SetCubemapCentre(const Vec3& position, bool whole) = 0;
    // Scene::UpdateVisibility for one view, or two in split screen.
    virtual void UpdateVisibility(int32_t viewCount) = 0;
    // Render cameras 1 and 2 (GetRenderCamera 0 and 1) take the view cameras
    // the visibility used. Main thread, while no render task runs.
    virtual void AssignRenderCameras() = 0;
    // Scene::Render: the frame recorder's call, after the visibility and
    // before the render task is submitted.
    virtual void Render() = 0;

    // Scene::Load (false when the scene cannot be loaded), Scene::Unload and
    // Scene::ResetDynamic.
    virtual bool Load(const char* map) = 0;
    virtual void Unload() = 0;
    virtual void ResetDynamic() = 0;
    // The landscape's folder; null when the level has no landscape.
    virtual const char* GetLandscapeFolder() const = 0;
    // The loaded scene's folder, ending with a separator ("" without one).
    virtual const char* GetFolder() const = 0;
    // The scene's bounding box; false without a scene.
    virtual bool GetBounds(Vec3& min, Vec3& max) const = 0;
    // DecalsSystem::Clear.
    virtual void ClearDecals() = 0;
    // The world's wrap: when the level wraps, the x and z ranges, the widths
    // and the height offsets a crossing adds; false when it does not wrap.
    struct Wrap {
        float minX = 0.0f, maxX = 0.0f, width = 0.0f, heightOffsetX = 0.0f;
        float minZ = 0.0f, maxZ = 0.0f, depth = 0.0f, heightOffsetZ = 0.0f;
    };
    virtual bool GetWrap(Wrap& out) const = 0;
    // Scene::WrapPosition: the position moved into the level.
    virtual Vec3 WrapPosition(const Vec3& position) const = 0;
    // Scene::DrawStats: the "^2Scene Stats" panel through text from the y
    // cursor down, which it moves below the panel (nothing while the panel
    // is off).
    virtual void DrawStats(TextService& text, float& y) = 0;
    // The grass panel's figures: instances staged in the last frame, all
    // instances, kinds and instanced draws so far; false while the level has
    // no grass.
    struct GrassStats {
        uint32_t visible = 0;
        uint32_t instances = 0;
        uint32_t kinds = 0;
        uint32_t draws = 0;
    };
    virtual bool GetGrassStats(GrassStats& out) const = 0;
    // The decal panel's figures (the decal system's counters and the last
    // frame's); false while no decal system exists.
    struct DecalStats {
        uint32_t links = 0;     // decal bits of all owner masks
        uint32_t drawn = 0;     // stored decals drawn last frame
        uint32_t owners = 0;    // owner records
        uint32_t drawCalls = 0; // last frame
        uint32_t lists = 0;
        uint32_t listedBlocks = 0; // blocks in all lists
        uint32_t blocks = 0;       // listed and free
        uint32_t kinds = 0;
        uint32_t maxJobs = 0;          // most placement jobs in one frame
        uint32_t maxFrameRequests = 0; // most per-frame requests in one frame
        float verticesPerDecal = 0.0f;
    };
    virtual bool GetDecalStats(DecalStats& out) const = 0;
    // DecalsSystem::Render: after the scene, the entities and the one-shot
    // effects of the recorded frame.
    virtual void RenderDecals() = 0;
};

} // namespace kyv
