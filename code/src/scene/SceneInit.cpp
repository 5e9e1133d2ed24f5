// The scene's start-up and shutdown: the reserved items, the first
// frame-memory block, the default face cameras and the bounds, and the
// services the renderer's model instances read (light table, light-block
// allocator, view-set cameras, wrap copies), and the render targets,
// materials and pass handler of SceneRender.cpp. Main thread only; the
// application starts the scene after the renderer and shuts it down before
// the renderer goes. Start-up may run again after a shutdown.
#include <new>

#include "core/Log.h"
#include "scene/Scene.h"

namespace kyv {

namespace {

constexpr size_t kReservedTableRoom = 1024;
// Reserved items 1, 2 and 3 are drawn at any distance.
constexpr float kReservedViewDistSq = 1e16f;
// View masks of reserved items 1, 2 and 3: view set 0, view set 1, both.
constexpr uint32_t kReservedMasks[3] = {0x1u, 0x40u, 0x41u};

// The renderer's pool asks for more records through this.
bool AllocSceneLightBlock() {
    Scene& scene = GetScene();
    const size_t before = scene.m_litBlocks.size();
    scene.AllocBlock();
    return scene.m_litBlocks.size() > before;
}

// Zeroed view data with the default camera on every cube face.
void ResetViewData(SceneViewData& data) {
    data = SceneViewData{};
    for (Camera& camera : data.cubeFaceCameras)
        camera = Camera{};
    for (uint32_t v = 0; v < 2; ++v) {
        data.shadowMatrix[v] = Matrix4::Zero();
        data.shadowTexMatrix[v] = Matrix4::Zero();
    }
}

void WithdrawRendererServices() {
    SetSceneLights(nullptr, 0);
    SetLightBlockAllocator(nullptr);
    for (uint32_t v = 0; v < kSceneViewSets; ++v)
        SetViewSetCamera(v, Vec3{});
    for (uint32_t c = 0; c < kSceneWrapCopies; ++c)
        SetWrapCopyOffset(c, Vec3{});
}

} // namespace

void Scene::InitRender() {
    if (!m_items.empty()) {
        KYV_LOG_WARNING("Scene: start-up called again with %u items live; the scene is already started",
                        unsigned(m_items.size()));
        return;
    }
    // The pass handler, the render targets, the static reflection, the
    // overlay and the shadow blur instances.
    CreateRenderResources();

    m_items.reserve(kReservedTableRoom);
    m_itemOwners.reserve(kReservedTableRoom);
    m_freeHandles.reserve(kReservedTableRoom);
    m_itemLeafLinks.Reserve(kReservedTableRoom);
    m_leafItemLinks.Reserve(kReservedTableRoom);

    // Handles 0 to 4 in order on the empty table; released, so no owner
    // query or release ever touches them.
    for (uint32_t i = 0; i < kFirstLiveItem; ++i) {
        const uint16_t handle = CreateItem(0, 0);
        SceneItem* item = GetItem(handle);
        if (!item) {
            KYV_LOG_ERROR("Scene: reserved item %u could not be created", i);
            continue;
        }
        item->m_released = 1;
        if (handle >= ITEM_VIEW0 && handle <= ITEM_BOTH_VIEWS) {
            item->m_box = BoundingBox{Vec3{}, Vec3{}};
            item->m_maxViewDistSq = kReservedViewDistSq;
            item->m_viewMask = kReservedMasks[handle - ITEM_VIEW0];
            item->m_viewFrame = m_visFrame;
        }
    }

    // Frame memory is asked for from the first recorded frame on.
    if (!m_firstFrameBlock)
        m_firstFrameBlock = new (std::nothrow) FrameBlock;
    if (!m_firstFrameBlock)
        KYV_LOG_ERROR("Scene: no memory for the first frame memory block (%u bytes)", kFrameMemoryBlockBytes);
    m_currentFrameBlock = m_firstFrameBlock;

    ResetViewData(m_viewData);
    ResetViewData(m_renderViewData);
    ComputeBounds();

    SetSceneLights(m_lights, kSceneMaxLights);
    SetLightBlockAllocator(&AllocSceneLightBlock);
    for (uint32_t v = 0; v < kSceneViewSets; ++v)
        SetViewSetCamera(v, Vec3{});
    for (uint32_t c = 0; c < kSceneWrapCopies; ++c)
        SetWrapCopyOffset(c, Vec3{});
}

void Scene::Shutdown() {
    DropLandscape();
    // The handler goes before the resources it draws with.
    ReleaseRenderResources();
    Unload();

    // The pool forgets its records before the memory under them goes; lit
    // objects return theirs before the scene shuts down.
    ClearLightBlocks();
    for (void* block : m_litBlocks)
        ::operator delete(block);
    m_litBlocks.clear();
    m_litBlocks.shrink_to_fit();

    m_occluderStore.clear();
    m_occluderStore.shrink_to_fit();

    FrameBlock* block = m_firstFrameBlock;
    while (block) {
        FrameBlock* next = block->next;
        delete block;
        block = next;
    }
    m_firstFrameBlock = nullptr;
    m_currentFrameBlock = nullptr;

    // The light table points into the zones just freed: a later start-up
    // begins with every slot free.
    for (SceneLight& light : m_lights)
        light = SceneLight{};
    m_lightSlotsUsed = 0;
    m_freeLightCount = 0;
    m_lightStamp = 0;

    // The game's cameras may go before the next start-up; a cube-map request
    // does not outlive the scene.
    m_viewCameras[0] = m_viewCameras[1] = &m_fixedCamera;
    m_cubemapFrame = -1;
    m_cubemapWhole = false;
    m_cubemapDrawnFrame = -1;

    m_items.clear();
    m_itemOwners.clear();
    m_freeHandles.clear();
    m_itemLeafLinks.Clear();
    m_leafItemLinks.Clear();

    WithdrawRendererServices();
}

} // namespace kyv
