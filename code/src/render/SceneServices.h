#pragma once
// What the renderer's model instances ask of the scene world: the visibility
// and draw distance of a scene item, the cameras of the view sets, the
// offsets of the six wrap copies, the scene's lights, the pool of instance
// light blocks and the per-vertex painter.
//
// Until a scene exists: no camera moves from the origin, every wrap offset is
// zero, the light table is empty, the light-block pool hands out nothing (a
// model with lights then draws unlit) and the painter paints nothing.
//
// Main thread only (the frame's recording step).
#include <cstddef>
#include <cstdint>
#include <new>

#include "core/Math.h"

namespace kyv {

constexpr uint32_t kSceneViewSets = 2;
constexpr uint32_t kSceneWrapCopies = 6;

// What an owner hands a model instance when it draws: the view bits its
// scene item holds for this visibility frame (0 when the item was not seen)
// and the item's squared view distance.
struct SceneItemView {
    // Bit (view set * 6 + wrap copy) is set when that copy is seen in that
    // view set.
    uint32_t visibility = 0;
    // The squared distance beyond which the object is not drawn; the object
    // fades out from 0.64 of it on.
    float drawDistanceSq = 0.0f;
};

class SceneNode;

// A dynamic point light as callers describe it (32 bytes, stored as is in
// save images).
struct LightDesc {
    Vec3 m_position;
    float m_falloffStart = 0.0f; // where the light starts to fade
    float m_radius = 0.0f;       // where it ends: its sphere for every scene test
    uint32_t m_color = 0;        // 0xAARRGGBB
    uint32_t m_color2 = 0;       // 0xAARRGGBB
    float m_intensity = 0.0f;    // factor on both colours
};
static_assert(sizeof(LightDesc) == 32);

// One slot of the scene's light table.
struct SceneLight {
    LightDesc m_desc;
    SceneNode* m_home = nullptr; // home node of its leaf walk when it lies in one zone
    uint8_t m_inUse = 0;
};

// The lights touching a leaf or an item: up to four slots of the light
// table, in the order they were added. dirty is set by every change and
// cleared by whoever rebuilds its light constants from the list.
struct LightList {
    static constexpr uint32_t kMaxLights = 4;
    uint8_t count = 0;
    uint8_t dirty = 0;
    uint8_t slots[kMaxLights] = {};

    // Bit s set for every slot s of the list.
    uint32_t ToMask() const {
        uint32_t mask = 0;
        for (uint32_t i = 0; i < count && i < kMaxLights; ++i)
            mask |= 1u << (slots[i] & 31u);
        return mask;
    }
    bool Contains(uint8_t slot) const {
        for (uint32_t i = 0; i < count && i < kMaxLights; ++i)
            if (slots[i] == slot)
                return true;
        return false;
    }
    // Appends a slot; false (nothing changed) when the list is full.
    bool Append(uint8_t slot) {
        if (count >= kMaxLights)
            return false;
        slots[count++] = slot;
        dirty = 1;
        return true;
    }
    // Removes a slot, moving the later entries up; false when absent.
    bool Remove(uint8_t slot) {
        for (uint32_t i = 0; i < count && i < kMaxLights; ++i) {
            if (slots[i] != slot)
                continue;
            for (uint32_t j = i + 1; j < count && j < kMaxLights; ++j)
                slots[j - 1] = slots[j];
            --count;
            dirty = 1;
            return true;
        }
        return false;
    }
};
static_assert(sizeof(LightList) == 6);

// The light parameters of one lit model instance, as the shaders read them:
// positions (x, y, z, outer radius squared), the two size registers, the
// first colours of the four lights, then their second colours. While the
// record is free, next links the pool's free list.
struct InstanceLightBlock {
    float positions[4][4];
    float sizes[2][4];
    float colors[8][4];
    InstanceLightBlock* next;
};

// Records per allocation the scene cuts into the pool.
constexpr uint32_t kLightBlocksPerAllocation = 512;

// The scene's block allocator: called when the pool's free list is empty; it
// allocates memory for kLightBlocksPerAllocation records, keeps it until the
// scene frees its block list, and hands it to AddLightBlocks. False when it
// gave nothing.
using LightBlockAllocator = bool (*)();

// The vertex painter: adds intensity within radius of point into the channel
// byte of each channel vertex of one geometry part, reading source and
// writing dest (4 bytes per channel vertex, channelVertexCount of them).
using VertexPainter = void (*)(const void* geometryPart, const Vec3& point, float radius, float intensity,
                               uint32_t channelByte, uint8_t* dest, const uint8_t* source,
                               uint32_t channelVertexCount);

namespace detail {
inline Vec3 g_viewSetCameras[kSceneViewSets] = {};
inline Vec3 g_wrapCopyOffsets[kSceneWrapCopies] = {};
inline const SceneLight* g_sceneLights = nullptr;
inline uint32_t g_sceneLightCount = 0;
inline InstanceLightBlock* g_freeLightBlocks = nullptr;
inline LightBlockAllocator g_lightBlockAllocator = nullptr;
inline VertexPainter g_vertexPainter = nullptr;
} // namespace detail

// View-set cameras (the scene sets them each frame); a view set past 1 is
// ignored and reads the origin.
inline void SetViewSetCamera(uint32_t viewSet, const Vec3& position) {
    if (viewSet < kSceneViewSets)
        detail::g_viewSetCameras[viewSet] = position;
}
inline Vec3 GetViewSetCamera(uint32_t viewSet) {
    return viewSet < kSceneViewSets ? detail::g_viewSetCameras[viewSet] : Vec3{};
}

// Wrap copies: copy 0 is the object itself, the others its repeats across
// the level's wrap range. A copy past 5 is ignored and reads zero.
inline void SetWrapCopyOffset(uint32_t copy, const Vec3& offset) {
    if (copy < kSceneWrapCopies)
        detail::g_wrapCopyOffsets[copy] = offset;
}
inline Vec3 GetWrapCopyOffset(uint32_t copy) {
    return copy < kSceneWrapCopies ? detail::g_wrapCopyOffsets[copy] : Vec3{};
}

// The scene's light table (the scene owns the records); null and 0 clear it.
inline void SetSceneLights(const SceneLight* lights, uint32_t count) {
    detail::g_sceneLights = lights;
    detail::g_sceneLightCount = lights ? count : 0;
}
// A light of the table, or null past its end.
inline const SceneLight* GetSceneLight(uint32_t index) {
    return index < detail::g_sceneLightCount ? &detail::g_sceneLights[index] : nullptr;
}

// The light-block pool.
inline void SetLightBlockAllocator(LightBlockAllocator allocator) {
    detail::g_lightBlockAllocator = allocator;
}
// Cuts memory into as many whole records as fit (aligned for the record) and
// puts them on the free list; returns the count. The memory must outlive
// every record taken from it.
inline uint32_t AddLightBlocks(void* memory, size_t bytes) {
    if (!memory)
        return 0;
    const uintptr_t start = reinterpret_cast<uintptr_t>(memory);
    const uintptr_t align = alignof(InstanceLightBlock);
    const uintptr_t first = (start + align - 1) / align * align;
    if (first - start >= bytes)
        return 0;
    const size_t count = (bytes - (first - start)) / sizeof(InstanceLightBlock);
    InstanceLightBlock* records = reinterpret_cast<InstanceLightBlock*>(first);
    for (size_t i = count; i-- > 0;) {
        InstanceLightBlock* record = new (&records[i]) InstanceLightBlock{};
        record->next = detail::g_freeLightBlocks;
        detail::g_freeLightBlocks = record;
    }
    return static_cast<uint32_t>(count);
}
// A record off the free list (asking the scene's allocator when it is
// empty); null when there is none.
inline InstanceLightBlock* TakeLightBlock() {
    if (!detail::g_freeLightBlocks && detail::g_lightBlockAllocator)
        detail::g_lightBlockAllocator();
    InstanceLightBlock* record = detail::g_freeLightBlocks;
    if (record) {
        detail::g_freeLightBlocks = record->next;
        record->next = nullptr;
    }
    return record;
}
inline void ReturnLightBlock(InstanceLightBlock* record) {
    if (!record)
        return;
    record->next = detail::g_freeLightBlocks;
    detail::g_freeLightBlocks = record;
}
// The scene forgets every record when it frees its blocks.
inline void ClearLightBlocks() {
    detail::g_freeLightBlocks = nullptr;
}

// The vertex painter (null: painting changes nothing).
inline void SetVertexPainter(VertexPainter painter) {
    detail::g_vertexPainter = painter;
}
inline VertexPainter GetVertexPainter() {
    return detail::g_vertexPainter;
}

} // namespace kyv
