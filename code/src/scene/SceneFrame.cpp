// Frame memory, the lit-array pool and the "^2Scene Stats" overlay.
//
// Frame memory is a chain of 16 KB blocks handed out front to back without
// alignment; the frame recorder resets it at the start of every recorded
// frame, and the chain only grows to the largest need of one frame. Blocks
// of both kinds live until Scene::Shutdown. Main thread only: the render
// worker reads what the previous frame allocated before the next reset,
// since the game frame waits for the render task before it records.
#include <cstdint>
#include <cstdio>
#include <new>

#include "core/Cvar.h"
#include "core/Log.h"
#include "scene/Scene.h"
#include "scene/Skidmarks.h"
#include "text/DebugText.h"

namespace kyv {

namespace {

Cvar g_cvarSceneShowStats("scene_showStats", "0", nullptr, CVAR_NOSAVE);

constexpr uint32_t kStatsHeadingColour = 0xFF00FFFFu;
constexpr uint32_t kStatsLineColour = 0xFFFFFFFFu;
constexpr float kStatsX = 10.0f;
constexpr float kStatsLineStep = 10.0f;
// What FindZone's answer "no zone" shows as.
constexpr int kStatsNoZone = 100000;

constexpr size_t kLitBlockBytes = size_t(kLightBlocksPerAllocation) * sizeof(InstanceLightBlock);

void PrintWithDebugText(void* context, float x, float y, uint32_t colour, const char* text) {
    (void)context;
    DebugText_CurrentColour = colour;
    DebugText_Printf(x, y, "%s", text);
}

// The id of the zone holding view camera 0; kStatsNoZone outside every zone.
int CameraZoneId(const Scene& scene) {
    const Camera* camera = scene.GetViewCamera(0);
    if (!camera)
        return kStatsNoZone;
    const int slot = scene.FindZone(camera->m_position);
    if (slot < 0 || size_t(slot) >= scene.m_zones.size())
        return kStatsNoZone;
    return int(scene.m_zones[size_t(slot)].m_index);
}

void DrawStatsLines(Scene& scene, float& y, Scene::StatsPrinter print, void* context) {
    if (g_cvarSceneShowStats.GetInt() == 0)
        return;

    // Zones whose root was seen by view set 0's own copy this frame.
    uint32_t visZones = 0, visNodes = 0, visLeafs = 0;
    for (const ZoneEntry& entry : scene.m_zones) {
        const SceneNode* root = entry.m_zone ? entry.m_zone->m_root : nullptr;
        if (!root || root->m_viewFrame != scene.GetVisibilityFrame() || (root->m_viewMask & 1u) == 0)
            continue;
        ++visZones;
        visNodes += SceneNode::CountVisibleNodes(root, 1u);
        visLeafs += SceneNode::CountVisibleLeaves(root, 1u);
    }
    // The five reserved items are not counted.
    const int64_t liveItems =
        int64_t(scene.m_items.size()) - int64_t(scene.m_freeHandles.size()) - int64_t(kFirstLiveItem);
    uint32_t lights = 0;
    for (const SceneLight& light : scene.m_lights)
        lights += light.m_inUse != 0 ? 1u : 0u;

    struct Line {
        const char* format;
        int64_t value;
    };
    const Line lines[] = {
        {"camera zone %d", CameraZoneId(scene)},
        {"zones       %d", scene.m_zoneCount},
        {"nodes       %d", scene.m_nodeTotal},
        {"leafs       %d", scene.m_leafCount},
        {"portals     %d", int64_t(scene.m_portals.size())},
        {"visZones    %d", visZones},
        {"visNodes    %d", visNodes},
        {"visLeafs    %d", visLeafs},
        {"items       %d", liveItems > 0 ? liveItems : 0},
        {"visItems    %d", 0},
        {"visRendItems%d", 0},
        {"lights      %d", lights},
        {"useLitArrays%d", 0},
        {"prjTotal    %d", scene.m_prjTotal},
        {"prjVisible  %d", scene.m_prjVisible},
        {"prjLeafs    %d", scene.m_prjLeafs},
        {"prjItems    %d", scene.m_prjItems},
        {"maxCastPts  %d", scene.m_maxCastPts},
        {"skidmarks   %d", int64_t(Skidmarks_SlotsHandedOut()) - int64_t(Skidmarks_SlotsReturned())},
    };

    y += kStatsLineStep;
    print(context, kStatsX, y, kStatsHeadingColour, "^2Scene Stats");
    char text[64];
    for (const Line& line : lines) {
        y += kStatsLineStep;
        const int value = line.value > INT32_MAX ? INT32_MAX : int(line.value);
        std::snprintf(text, sizeof(text), line.format, value);
        print(context, kStatsX, y, kStatsLineColour, text);
    }
    y += kStatsLineStep;
}

} // namespace

void* Scene::AllocFrameMemory(uint32_t bytes) {
    if (bytes > kFrameMemoryBlockBytes) {
        KYV_LOG_ERROR("Scene: frame memory request of %u bytes is larger than a %u-byte block", bytes,
                      kFrameMemoryBlockBytes);
        return nullptr;
    }
    // Start-up makes the first block; a request before it makes it here.
    if (!m_currentFrameBlock) {
        if (!m_firstFrameBlock)
            m_firstFrameBlock = new (std::nothrow) FrameBlock;
        m_currentFrameBlock = m_firstFrameBlock;
        if (!m_currentFrameBlock) {
            KYV_LOG_ERROR("Scene: no memory for a frame memory block (%u bytes requested)", bytes);
            return nullptr;
        }
    }
    // Every request starts on a 16-byte boundary: callers keep float4 rows
    // and pointers in their blocks.
    bytes = (bytes + (kFrameMemoryAlignment - 1)) & ~(kFrameMemoryAlignment - 1);
    FrameBlock* block = m_currentFrameBlock;
    if (block->free < bytes) {
        if (!block->next) {
            block->next = new (std::nothrow) FrameBlock;
            if (!block->next) {
                KYV_LOG_ERROR("Scene: no memory for a frame memory block (%u bytes requested)", bytes);
                return nullptr;
            }
        }
        block = block->next;
        block->free = kFrameMemoryBlockBytes;
        m_currentFrameBlock = block;
    }
    uint8_t* result = block->bytes + (kFrameMemoryBlockBytes - block->free);
    block->free -= bytes;
    return result;
}

void Scene::ResetFrameMemory() {
    m_currentFrameBlock = m_firstFrameBlock;
    if (m_currentFrameBlock)
        m_currentFrameBlock->free = kFrameMemoryBlockBytes;
}

InstanceLightBlock* Scene::AllocBlock() {
    InstanceLightBlock* const previousHead = detail::g_freeLightBlocks;
    void* memory = ::operator new(kLitBlockBytes, std::nothrow);
    if (!memory) {
        KYV_LOG_ERROR("Scene: no memory for a block of %u light records", kLightBlocksPerAllocation);
        return previousHead;
    }
    m_litBlocks.push_back(memory);
    // Records in address order, the last one linking to the previous head.
    AddLightBlocks(memory, kLitBlockBytes);
    return previousHead;
}

void Scene::DrawStats(float& y) {
    const uint32_t colour = DebugText_CurrentColour;
    DrawStatsLines(*this, y, &PrintWithDebugText, nullptr);
    DebugText_CurrentColour = colour;
}

void Scene::DrawStats(float& y, StatsPrinter print, void* context) {
    if (!print)
        return;
    DrawStatsLines(*this, y, print, context);
}

} // namespace kyv
