// Dynamic lights: the 32-slot light table and the light lists of the leaves
// and items a light's sphere reaches. A leaf or item list holds at most four
// lights; a light that would be the fifth of a leaf links nowhere but keeps
// its slot.
//
// Main thread only.
#include <cassert>

#include "core/Log.h"
#include "scene/Scene.h"

namespace kyv {

namespace {

// Calls visit(item) once per item with a light list in the leaves, under a
// fresh light stamp (an item in several leaves is visited once).
template <class Visit>
void ForEachLitItem(Scene& scene, SceneNode* const* leaves, uint16_t count, Visit visit) {
    ++scene.m_lightStamp;
    for (uint16_t i = 0; i < count; ++i) {
        size_t guard = scene.m_leafItemLinks.Size();
        for (uint16_t l = leaves[i]->m_firstItem; l != kNoLink && l < scene.m_leafItemLinks.Size();
             l = scene.m_leafItemLinks[l].m_prev) {
            if (guard-- == 0) {
                assert(false); // only a bug makes a leaf's item list circular
                break;
            }
            const uint16_t handle = scene.m_leafItemLinks[l].m_item;
            if (handle >= scene.m_items.size()) continue;
            SceneItem& item = scene.m_items[handle];
            if (!item.m_lightList || item.m_lightStamp == scene.m_lightStamp) continue;
            item.m_lightStamp = scene.m_lightStamp;
            visit(item);
        }
    }
}

// The leaves the slot's stored sphere reaches: from its home node when it
// lies in one zone, else through the whole scene.
uint16_t CurrentLeaves(Scene& scene, uint8_t slot) {
    if (scene.m_leafScratch.empty()) return 0;
    const SceneLight& light = scene.m_lights[slot];
    SceneNode* home = nullptr;
    if (light.m_home)
        return SceneNode::LeavesInSphere(light.m_home, light.m_desc.m_position, light.m_desc.m_radius,
                                         scene.m_leafScratch.data(), &home);
    return scene.LeavesInSphere(light.m_desc.m_position, light.m_desc.m_radius, scene.m_leafScratch.data(),
                                &home);
}

// Links the slot into the leaves and items its sphere reaches and stores the
// home node. When some leaf already holds four lights, the slot comes out of
// the leaves of this pass again and links to nothing.
void LinkLight(Scene& scene, uint8_t slot) {
    SceneLight& light = scene.m_lights[slot];
    light.m_home = nullptr;
    if (scene.m_leafScratch.empty()) return;
    SceneNode** leaves = scene.m_leafScratch.data();
    const uint16_t count =
        scene.LeavesInSphere(light.m_desc.m_position, light.m_desc.m_radius, leaves, &light.m_home);
    for (uint16_t i = 0; i < count; ++i) {
        if (leaves[i]->m_lights.count >= LightList::kMaxLights) {
            for (uint16_t j = i; j-- > 0;) leaves[j]->m_lights.Remove(slot);
            return;
        }
        leaves[i]->m_lights.Append(slot);
    }
    const Vec3 centre = light.m_desc.m_position;
    const float radius = light.m_desc.m_radius;
    ForEachLitItem(scene, leaves, count, [&](SceneItem& item) {
        if (item.m_lightList->count < LightList::kMaxLights && !item.m_lightList->Contains(slot) &&
            item.m_box.IntersectsSphere(centre, radius))
            item.m_lightList->Append(slot);
    });
}

void UnlinkLight(Scene& scene, uint8_t slot) {
    SceneNode** leaves = scene.m_leafScratch.data();
    const uint16_t count = CurrentLeaves(scene, slot);
    for (uint16_t i = 0; i < count; ++i) leaves[i]->m_lights.Remove(slot);
    ForEachLitItem(scene, leaves, count, [&](SceneItem& item) { item.m_lightList->Remove(slot); });
}

} // namespace

uint8_t Scene::AddLight(const LightDesc& desc) {
    uint8_t slot;
    if (m_freeLightCount > 0 && m_freeLightCount <= kSceneMaxLights) {
        slot = m_freeLightSlots[--m_freeLightCount];
    } else if (m_lightSlotsUsed < kSceneMaxLights) {
        slot = static_cast<uint8_t>(m_lightSlotsUsed++);
    } else {
        KYV_LOG_ERROR("Scene: all %u dynamic light slots in use, light not added", kSceneMaxLights);
        return kNoLight;
    }
    assert(slot < kSceneMaxLights && !m_lights[slot].m_inUse); // the free stack holds free slots only
    SceneLight& light = m_lights[slot];
    light.m_desc = desc;
    light.m_home = nullptr;
    light.m_inUse = 1;
    LinkLight(*this, slot);
    return slot;
}

void Scene::RemoveLight(uint8_t slot) {
    if (slot >= kSceneMaxLights || !m_lights[slot].m_inUse) return;
    UnlinkLight(*this, slot);
    m_lights[slot].m_inUse = 0;
    m_lights[slot].m_home = nullptr;
    if (m_freeLightCount < kSceneMaxLights) m_freeLightSlots[m_freeLightCount++] = slot;
}

void Scene::UpdateLight(uint8_t slot, const LightDesc& desc, uint32_t flags) {
    if (slot >= kSceneMaxLights || !m_lights[slot].m_inUse) return;
    const bool relink = (flags & (LIGHT_POSITION | LIGHT_RADIUS)) != 0;
    // Out of the old leaves before the sphere changes: the walk needs it.
    if (relink) UnlinkLight(*this, slot);
    LightDesc& stored = m_lights[slot].m_desc;
    if (flags & LIGHT_POSITION) stored.m_position = desc.m_position;
    if (flags & LIGHT_FALLOFF) stored.m_falloffStart = desc.m_falloffStart;
    if (flags & LIGHT_RADIUS) stored.m_radius = desc.m_radius;
    if (flags & LIGHT_COLOR) stored.m_color = desc.m_color;
    if (flags & LIGHT_COLOR2) stored.m_color2 = desc.m_color2;
    if (flags & LIGHT_INTENSITY) stored.m_intensity = desc.m_intensity;
    if (relink) {
        LinkLight(*this, slot);
        return;
    }
    SceneNode** leaves = m_leafScratch.data();
    const uint16_t count = CurrentLeaves(*this, slot);
    for (uint16_t i = 0; i < count; ++i) leaves[i]->m_lights.dirty = 1;
    ForEachLitItem(*this, leaves, count, [](SceneItem& item) { item.m_lightList->dirty = 1; });
}

uint16_t Scene::LeavesInSphere(const Vec3& centre, float radius, SceneNode** out, SceneNode** home) {
    if (home) *home = nullptr;
    // Also refuses a NaN radius.
    if (!out || !(radius >= 0.001f)) return 0;
    uint32_t mask = 0;
    ZonesNearSphere(centre, radius, mask);
    OpenZonesNearSphere(centre, radius, mask);
    if (!mask) return 0;
    uint16_t count = 0;
    uint32_t homes = 0;
    SceneNode* found = nullptr;
    bool leavesOutsideHome = false;
    for (uint32_t slot = 0; slot < m_zones.size() && slot < kSceneMaxZones; ++slot) {
        if (!(mask & (1u << slot)) || !m_zones[slot].m_zone || !m_zones[slot].m_zone->m_root) continue;
        SceneNode* zoneHome = nullptr;
        const uint16_t n =
            SceneNode::LeavesInSphere(m_zones[slot].m_zone->m_root, centre, radius, out + count, &zoneHome);
        count = static_cast<uint16_t>(count + n);
        if (zoneHome) {
            ++homes;
            found = zoneHome;
        } else if (n > 0) {
            leavesOutsideHome = true;
        }
    }
    assert(count <= m_leafCount); // each leaf is found at most once
    // The home node is kept only when a walk from it finds every leaf again:
    // one zone gave it and no other zone gave leaves.
    if (home && homes == 1 && !leavesOutsideHome) *home = found;
    return count;
}

} // namespace kyv
