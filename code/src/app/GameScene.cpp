/*
 * Forwards the game's scene calls to the single Scene behind GetScene() and manages the life of
 * the decals system. The class has no fields of its own: its state is that Scene and the pointer
 * behind GetDecalsSystem(), which Init fills and Shutdown clears, so the decal calls test it
 * first. In a frame, UpdateVisibility hands the view cameras to the scene, AssignRenderCameras
 * copies the scene's view cameras into the render cameras, and Render submits. The level queries
 * answer false while the zone table is empty.
 */
#include "app/GameScene.h"

#include "app/GameRender.h"
#include "app/TextService.h"
#include "cameras/GameCameras.h"
#include "render/Camera.h"
#include "scene/DecalPlacement.h"
#include "scene/DecalsSystem.h"
#include "scene/GrassSystem.h"
#include "scene/Landscape.h"
#include "scene/Scene.h"
#include "scene/Skidmarks.h"

namespace kyv {

namespace {

// A level is loaded while the zone table holds a zone.
bool HasLevel(const Scene& scene) {
    return scene.m_zoneCount != 0;
}

// The scene prints through a plain function pointer, so the text service travels as the untyped
// context. The cast is right only because DrawStats passes a TextService pointer.
void PrintStatsLine(void* context, float x, float y, uint32_t colour, const char* text) {
    static_cast<TextService*>(context)->DrawDebugText(x, y, colour, text);
}

} // namespace

bool GameScene::Init() {
    // A repeated Init keeps the existing decals system and its painter hook, but still runs
    // InitRender again.
    if (GetDecalsSystem() == nullptr) {
        auto* decals = new DecalsSystem();
        decals->Init();
        SetDecalsSystem(decals);
        // The model instances' painted vertex channels.
        SetVertexPainter(&PaintGeometryPart);
    }
    GetScene().InitRender();
    return true;
}

void GameScene::Shutdown() {
    GetScene().Shutdown();
    // The hook and the global pointer are cleared before the delete, so neither can lead to a
    // freed system. Without a decals system this block is skipped, which lets Shutdown run twice
    // as far as decals go.
    if (DecalsSystem* decals = GetDecalsSystem()) {
        SetVertexPainter(nullptr);
        decals->Shutdown();
        SetDecalsSystem(nullptr);
        delete decals;
    }
}

void GameScene::SetSkidmarkViewer(const Vec3& position) {
    Skidmarks_SetViewer(position);
}

void GameScene::ClearDecals() {
    if (DecalsSystem* decals = GetDecalsSystem()) decals->Clear();
}

void GameScene::RenderDecals() {
    if (DecalsSystem* decals = GetDecalsSystem()) decals->Render();
}

bool GameScene::GetDecalStats(DecalStats& out) const {
    const DecalsSystem* decals = GetDecalsSystem();
    if (decals == nullptr) return false;
    // Cleared first because listedBlocks below is counted up from zero. When there is no decals
    // system, out is left untouched.
    out = DecalStats{};
    out.links = decals->CountDecalLinks();
    out.drawn = decals->GetFrameStats().m_drawn;
    out.owners = uint32_t(decals->GetOwnerCount());
    out.drawCalls = decals->GetFrameStats().m_drawCalls;
    out.lists = uint32_t(decals->GetListCount());
    // Walks each list's chain to its null end: lists of 3, 0 and 2 blocks give listedBlocks 5.
    for (size_t i = 0; i < decals->GetListCount(); ++i)
        for (const DecalBlock* b = decals->GetList(i).m_first; b != nullptr; b = b->m_next) ++out.listedBlocks;
    out.blocks = decals->CountBlocks();
    out.kinds = uint32_t(decals->Descriptions().GetCount());
    out.maxJobs = decals->GetFrameStats().m_maxJobs;
    out.maxFrameRequests = decals->GetFrameStats().m_maxFrameRequests;
    out.verticesPerDecal = decals->AverageVertices();
    return true;
}

void GameScene::UpdateVisibility(int32_t viewCount) {
    Scene& scene = GetScene();
    // The views look through the camera manager's frame cameras (copies
    // taken while no render task runs); without a manager through the
    // scene's fixed camera.
    Camera* cameras[2] = {&scene.GetFixedCamera(), &scene.GetFixedCamera()};
    // A manager that exists but is not initialised counts as none, so both views keep the fixed
    // camera.
    if (GameCameras* manager = GetGameCameras(); manager && manager->IsInitialised()) {
        cameras[0] = &manager->m_frameCameras[0];
        cameras[1] = &manager->m_frameCameras[1];
    }
    // A count of 0 or below still gives one view, and 3 gives two.
    const uint32_t count = viewCount >= 2 ? 2u : 1u;
    scene.UpdateVisibility(cameras, count);
}

void GameScene::AssignRenderCameras() {
    const Scene& scene = GetScene();
    // A view without a camera is skipped, and its render camera keeps what it last held.
    for (uint32_t view = 0; view < 2; ++view)
        if (const Camera* camera = scene.GetViewCamera(view)) GetRenderCamera(view).AssignView(*camera);
}

void GameScene::Render() {
    GetScene().Render();
}

void GameScene::SetCubemapCentre(const Vec3& position, bool whole) {
    GetScene().SetCubemapCentre(position, whole);
}

bool GameScene::Load(const char* map) {
    // A null or empty map name is refused before the scene is touched, so the current level stays
    // as it is.
    if (!map || !map[0])
        return false;
    return GetScene().Load(map);
}

void GameScene::Unload() {
    GetScene().Unload();
}

void GameScene::ResetDynamic() {
    GetScene().ResetDynamic();
}

bool GameScene::GetBounds(Vec3& min, Vec3& max) const {
    const Scene& scene = GetScene();
    // On false, min and max keep the caller's values.
    if (!HasLevel(scene))
        return false;
    min = scene.m_bounds.min;
    max = scene.m_bounds.max;
    return true;
}

bool GameScene::GetWrap(Wrap& out) const {
    const Scene& scene = GetScene();
    if (!HasLevel(scene))
        return false;
    out = Wrap{};
    out.minX = scene.m_wrapMinX;
    out.maxX = scene.m_wrapMaxX;
    out.width = scene.m_worldSize.x;
    out.heightOffsetX = scene.m_wrapHeightStep;
    out.minZ = scene.m_wrapMinZ;
    out.maxZ = scene.m_wrapMaxZ;
    out.depth = scene.m_worldSize.z;
    out.heightOffsetZ = 0.0f;
    return true;
}

Vec3 GameScene::WrapPosition(const Vec3& position) const {
    return GetScene().WrapPosition(position);
}

const char* GameScene::GetLandscapeFolder() const {
    const Landscape* landscape = GetScene().m_landscape;
    // The pointer looks into the landscape's own string, so copy the text if it must outlive the
    // landscape.
    return landscape ? landscape->m_folder.c_str() : nullptr;
}

const char* GameScene::GetFolder() const { return GetScene().m_folder.c_str(); }

void GameScene::DrawStats(TextService& text, float& y) {
    // y goes on by reference, so the scene can move it for whatever the caller prints next.
    GetScene().DrawStats(y, &PrintStatsLine, &text);
}

bool GameScene::GetGrassStats(GrassStats& out) const {
    const GrassSystem* grass = GetScene().m_grass;
    if (!grass) return false;
    out.visible = grass->CountVisibleInstances();
    out.instances = grass->CountInstances();
    out.kinds = grass->GetKindCount();
    out.draws = grass->GetDrawCount();
    return true;
}

GameScene& GetGameScene() {
    static GameScene s_scene;
    return s_scene;
}

} // namespace kyv

