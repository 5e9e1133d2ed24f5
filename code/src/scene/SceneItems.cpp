// Scene items: the item table and its free handles, the two link pools that
// join items and leaves, and the relinking of a moved item into the leaves
// of the zones its box reaches, with its ambient and dynamic light update.
//
// A leaf's item list is a plain list in m_leafItemLinks: m_firstItem is the
// newest link, m_prev leads to older links and ends in kNoLink, m_next leads
// to newer ones (kNoLink at the newest). An item's chain in m_itemLeafLinks
// runs from m_firstLink through m_next in the order the links were made.
//
// Main thread only.
#include <bit>
#include <cassert>

#include "core/Log.h"
#include "core/Timer.h"
#include "scene/Scene.h"
#include "render/ModelInstance.h"
#include "render/RenderTargets.h"

namespace kyv {

// ---------------------------------------------------------------------------
// Link pools

namespace {

// The free chain runs through m_next of item-to-leaf links and through m_prev
// of leaf-to-item links; a free leaf-to-item link points at itself.
uint16_t& FreeChain(ItemLeafLink& link) {
    return link.m_next;
}
uint16_t& FreeChain(LeafItemLink& link) {
    return link.m_prev;
}
void MarkFree(ItemLeafLink& link, uint16_t) {
    link.m_leaf = nullptr;
    link.m_prev = kNoLink;
}
void MarkFree(LeafItemLink& link, uint16_t self) {
    link.m_item = 0;
    link.m_next = self;
}

} // namespace

template <class T> uint16_t LinkPool<T>::Take() {
    uint16_t index;
    if (m_free != kNoLink) {
        index = m_free;
        m_free = FreeChain(m_links[index]);
    } else {
        // Index 0xFFFF means none, so the pool stops at 65535 links.
        if (m_links.size() >= kNoLink) return kNoLink;
        m_links.emplace_back();
        index = static_cast<uint16_t>(m_links.size() - 1);
    }
    m_links[index] = T{};
    ++m_used;
    return index;
}

template <class T> void LinkPool<T>::Free(uint16_t index) {
    if (index >= m_links.size()) return;
    assert(m_used > 0); // only a bug frees more links than it took
    MarkFree(m_links[index], index);
    FreeChain(m_links[index]) = m_free;
    m_free = index;
    if (m_used > 0) --m_used;
}

template <class T> void LinkPool<T>::Reset() {
    if (m_used == 0) return;
    const size_t count = m_links.size();
    for (size_t i = 0; i < count; ++i) {
        MarkFree(m_links[i], static_cast<uint16_t>(i));
        FreeChain(m_links[i]) = i + 1 < count ? static_cast<uint16_t>(i + 1) : kNoLink;
    }
    m_free = count > 0 ? 0 : kNoLink;
    m_used = 0;
}

template class LinkPool<ItemLeafLink>;
template class LinkPool<LeafItemLink>;

// ---------------------------------------------------------------------------
// Linking items into leaves

namespace {

bool BoxInside(const BoundingBox& inner, const BoundingBox& outer) {
    return inner.min.x >= outer.min.x && inner.min.y >= outer.min.y && inner.min.z >= outer.min.z &&
           inner.max.x <= outer.max.x && inner.max.y <= outer.max.y && inner.max.z <= outer.max.z;
}

// Joins the item to each leaf: an item-to-leaf link appended after tail and a
// leaf-to-item link that becomes the leaf's newest. Stops early (the item is
// then in fewer leaves) when a pool is full. Returns the number joined.
uint16_t JoinLeaves(Scene& scene, uint16_t handle, SceneNode* const* leaves, uint16_t count, uint16_t& tail) {
    uint16_t joined = 0;
    for (uint16_t i = 0; i < count; ++i) {
        SceneNode* leaf = leaves[i];
        if (!leaf) continue;
        const uint16_t itemLink = scene.m_itemLeafLinks.Take();
        if (itemLink == kNoLink) break;
        const uint16_t leafLink = scene.m_leafItemLinks.Take();
        if (leafLink == kNoLink) {
            scene.m_itemLeafLinks.Free(itemLink);
            break;
        }
        // Both takes first: a take may grow a pool and move its records.
        LeafItemLink& back = scene.m_leafItemLinks[leafLink];
        back.m_item = handle;
        back.m_prev = leaf->m_firstItem;
        back.m_next = kNoLink;
        if (leaf->m_firstItem != kNoLink) scene.m_leafItemLinks[leaf->m_firstItem].m_next = leafLink;
        leaf->m_firstItem = leafLink;

        ItemLeafLink& link = scene.m_itemLeafLinks[itemLink];
        link.m_leaf = leaf;
        link.m_leafLink = leafLink;
        link.m_prev = tail;
        link.m_next = kNoLink;
        if (tail != kNoLink)
            scene.m_itemLeafLinks[tail].m_next = itemLink;
        else
            scene.m_items[handle].m_firstLink = itemLink;
        tail = itemLink;
        ++joined;
    }
    return joined;
}

// The leaves of start's subtree near the item's box; home gets the walk's
// home node.
uint16_t LinkFromNode(Scene& scene, uint16_t handle, SceneNode* start, uint16_t& tail, SceneNode*& home) {
    home = nullptr;
    if (!start || scene.m_leafScratch.empty()) return 0;
    SceneNode** leaves = scene.m_leafScratch.data();
    const uint16_t count = SceneNode::LeavesNearBox(start, scene.m_items[handle].m_box, leaves, &home);
    assert(count <= scene.m_leafScratch.size());
    return JoinLeaves(scene, handle, leaves, count, tail);
}

// Links the (unlinked) item into the zones of the mask, in slot order. The
// home node is kept only when one zone gave it and every leaf came from
// that zone: a later walk from the home node must find all the leaves.
uint16_t LinkMarkedZones(Scene& scene, uint16_t handle, uint32_t mask) {
    uint16_t total = 0;
    uint16_t tail = kNoLink;
    uint32_t homes = 0;
    SceneNode* home = nullptr;
    bool leavesOutsideHome = false;
    for (uint32_t slot = 0; slot < scene.m_zones.size() && slot < kSceneMaxZones; ++slot) {
        if (!(mask & (1u << slot)) || !scene.m_zones[slot].m_zone) continue;
        SceneNode* zoneHome = nullptr;
        const uint16_t count =
            LinkFromNode(scene, handle, scene.m_zones[slot].m_zone->m_root, tail, zoneHome);
        total = static_cast<uint16_t>(total + count);
        if (zoneHome) {
            ++homes;
            home = zoneHome;
        } else if (count > 0) {
            leavesOutsideHome = true;
        }
    }
    SceneItem& item = scene.m_items[handle];
    item.m_linkCount = total;
    item.m_home = homes == 1 && !leavesOutsideHome ? home : nullptr;
    return total;
}

void Unlink(Scene& scene, uint16_t handle) {
    SceneItem& item = scene.m_items[handle];
    size_t guard = scene.m_itemLeafLinks.Size();
    for (uint16_t k = item.m_firstLink; k != kNoLink && k < scene.m_itemLeafLinks.Size();) {
        if (guard-- == 0) {
            assert(false); // only a bug makes an item chain circular
            break;
        }
        const ItemLeafLink link = scene.m_itemLeafLinks[k];
        if (link.m_leafLink < scene.m_leafItemLinks.Size()) {
            const uint16_t leafLink = static_cast<uint16_t>(link.m_leafLink);
            const LeafItemLink back = scene.m_leafItemLinks[leafLink];
            if (link.m_leaf && link.m_leaf->m_firstItem == leafLink) link.m_leaf->m_firstItem = back.m_prev;
            if (back.m_prev != kNoLink) scene.m_leafItemLinks[back.m_prev].m_next = back.m_next;
            if (back.m_next != kNoLink) scene.m_leafItemLinks[back.m_next].m_prev = back.m_prev;
            scene.m_leafItemLinks.Free(leafLink);
        }
        scene.m_itemLeafLinks.Free(k);
        k = link.m_next;
    }
    item.m_firstLink = kNoLink;
    item.m_linkCount = 0;
    item.m_home = nullptr;
}

// Unlinks, then links into the hull zones the box reaches from the centre's
// zone; when they give no leaf, into the open zones the box overlaps.
void FullRelink(Scene& scene, uint16_t handle, const Vec3& centre) {
    Unlink(scene, handle);
    const BoundingBox box = scene.m_items[handle].m_box;
    uint32_t mask = 0;
    scene.HullZonesNearBox(box, centre, mask);
    if (mask && LinkMarkedZones(scene, handle, mask) > 0) return;
    mask = 0;
    scene.OpenZonesNearBox(box, mask);
    if (mask) LinkMarkedZones(scene, handle, mask);
}

// No zone has an irradiance volume yet, so no sample is ever found: an item
// inside a zone restarts its lit object's blend at the current game time.
void UpdateAmbient(Scene& scene, SceneItem& item) {
    if (!item.m_litObject) return;
    const Vec3 centre = item.m_box.min * 0.5f + item.m_box.max * 0.5f;
    if (scene.FindZone(scene.WrapPosition(centre)) < 0) return;
    item.m_litObject->RestartIrradianceBlend(GetGameTimer().GetGameTime());
}

// The item's light list becomes the lights of its leaves whose spheres meet
// its box: lights gone are removed, new ones appended in slot order while
// the list has room.
void UpdateItemLights(Scene& scene, SceneItem& item) {
    LightList& list = *item.m_lightList;
    uint32_t candidates = 0;
    size_t guard = scene.m_itemLeafLinks.Size();
    for (uint16_t k = item.m_firstLink; k != kNoLink && k < scene.m_itemLeafLinks.Size() && guard-- > 0;
         k = scene.m_itemLeafLinks[k].m_next) {
        if (const SceneNode* leaf = scene.m_itemLeafLinks[k].m_leaf) candidates |= leaf->m_lights.ToMask();
    }
    uint32_t touching = 0;
    for (uint32_t bits = candidates; bits; bits &= bits - 1) {
        const uint32_t slot = static_cast<uint32_t>(std::countr_zero(bits));
        const SceneLight& light = scene.m_lights[slot];
        if (light.m_inUse && item.m_box.IntersectsSphere(light.m_desc.m_position, light.m_desc.m_radius))
            touching |= 1u << slot;
    }
    for (uint32_t gone = list.ToMask() & ~touching; gone; gone &= gone - 1)
        list.Remove(static_cast<uint8_t>(std::countr_zero(gone)));
    for (uint32_t added = touching & ~list.ToMask(); added && list.count < LightList::kMaxLights;
         added &= added - 1)
        list.Append(static_cast<uint8_t>(std::countr_zero(added)));
}

} // namespace

// ---------------------------------------------------------------------------
// Item operations

uint16_t Scene::CreateItem(uint8_t kind, uint8_t hidden) {
    if (hidden) return ITEM_HIDDEN;
    if (kind == 1 || kind == 2 || kind == 3) return kind;
    // No other kind names a fixed handle: such a thing is never visible.
    if (kind != 0) return ITEM_HIDDEN;

    uint16_t handle;
    if (!m_freeHandles.empty()) {
        handle = m_freeHandles.back();
        m_freeHandles.pop_back();
        assert(handle < m_items.size()); // only released live items are pushed
    } else {
        // Handles stay below 0xFFFF, the link pools' "none".
        if (m_items.size() >= kNoLink) {
            KYV_LOG_ERROR("Scene: item table full (%u items), new item never visible",
                          unsigned(m_items.size()));
            return ITEM_HIDDEN;
        }
        m_items.emplace_back();
        handle = static_cast<uint16_t>(m_items.size() - 1);
    }
    if (m_itemOwners.size() < m_items.size()) m_itemOwners.resize(m_items.size(), nullptr);
    // A reused handle starts as a new one: the previous owner's view mask or
    // excluded projector must not reach the new owner.
    m_items[handle] = SceneItem{};
    m_itemOwners[handle] = nullptr;
    return handle;
}

void Scene::ReleaseItem(uint16_t handle) {
    if (handle < kFirstLiveItem || handle >= m_items.size()) return;
    SceneItem& item = m_items[handle];
    // A second release would put the handle on the free stack twice.
    if (item.m_released) return;
    Unlink(*this, handle);
    item.m_released = 1;
    m_freeHandles.push_back(handle);
}

void Scene::SetItemBounds(const BoundingBox& box, uint16_t handle, const Vec3& centre) {
    if (handle < kFirstLiveItem || handle >= m_items.size()) return;
    SceneItem& item = m_items[handle];
    // A released item joins no leaf: its handle may be handed out again.
    if (item.m_released) return;
    item.m_box = box;

    bool updateLights = true;
    SceneNode* const home = item.m_home;
    if (!home || !home->m_zone) {
        FullRelink(*this, handle, centre);
    } else {
        // The zone entry of the home node, for its portals.
        const uint32_t rank = m_zoneIndices.Rank(home->m_zone->m_index);
        bool reachesPortal = rank >= m_zones.size() || m_zones[rank].m_zone != home->m_zone;
        if (!reachesPortal) {
            const ZoneEntry& entry = m_zones[rank];
            for (uint32_t i = 0; i < entry.m_portalCount && entry.m_portals; ++i) {
                if (BoxReachesPortal(box, entry.m_portals[i])) {
                    reachesPortal = true;
                    break;
                }
            }
        }
        const SceneNode* onlyLeaf = item.m_linkCount == 1 && item.m_firstLink < m_itemLeafLinks.Size()
                                        ? m_itemLeafLinks[item.m_firstLink].m_leaf
                                        : nullptr;
        if (reachesPortal) {
            FullRelink(*this, handle, centre);
        } else if (onlyLeaf && BoxInside(box, onlyLeaf->m_cellBox)) {
            // Still inside its one leaf: no relink, and no light can have
            // come or gone unless the leaf has lights.
            updateLights = onlyLeaf->m_lights.count > 0;
        } else {
            SceneNode* node = home;
            while (node && !BoxInside(box, node->m_cellBox)) node = node->m_parent;
            if (!node) {
                FullRelink(*this, handle, centre);
            } else {
                Unlink(*this, handle);
                uint16_t tail = kNoLink;
                SceneNode* walkHome = nullptr;
                const uint16_t count = LinkFromNode(*this, handle, node, tail, walkHome);
                if (count == 0) {
                    FullRelink(*this, handle, centre);
                } else {
                    item.m_linkCount = count;
                    item.m_home = walkHome;
                }
            }
        }
    }

    if (item.m_lightList) {
        UpdateAmbient(*this, item);
        if (updateLights) UpdateItemLights(*this, item);
    }
}

void Scene::DetachDynamic() {
    // The leaves go: nothing may keep pointing at them. Released items keep
    // no links, and their light lists may belong to owners already gone.
    for (SceneItem& item : m_items) {
        item.m_firstLink = kNoLink;
        item.m_linkCount = 0;
        item.m_home = nullptr;
        if (!item.m_released && item.m_lightList && item.m_lightList->count > 0) {
            item.m_lightList->count = 0;
            item.m_lightList->dirty = 1;
        }
    }
    m_itemLeafLinks.Reset();
    m_leafItemLinks.Reset();
    for (SceneLight& light : m_lights) light.m_home = nullptr;
}

bool Scene::IsItemVisible(uint16_t handle, uint32_t mask) const {
    if (handle >= m_items.size()) return false;
    const SceneItem& item = m_items[handle];
    return item.m_viewFrame == m_visFrame && (item.m_viewMask & mask) != 0;
}

const float* Scene::GetItemWrapOffset(uint32_t viewSet, uint16_t handle) const {
    if (viewSet >= kSceneViewSets) return m_viewData.wrapOffsets[0][0];
    uint32_t copies = 0;
    if (handle < m_items.size() && m_items[handle].m_viewFrame == m_visFrame)
        copies = (m_items[handle].m_viewMask >> (kSceneWrapCopies * viewSet)) & 63u;
    const uint32_t copy = copies ? static_cast<uint32_t>(std::countr_zero(copies)) : 0;
    return m_viewData.wrapOffsets[viewSet][copy];
}

bool Scene::IsWithinViewDistance(const Vec3& point, float distance) const {
    const float limitSq = distance * distance;
    auto closeTo = [&](const Camera* camera) {
        if (!camera) return false;
        const Vec3 eye = WrapPosition(camera->m_position);
        return (WrapNear(point, eye) - eye).LengthSquared() < limitSq;
    };
    if (closeTo(m_viewCameras[0])) return true;
    return rend::g_cvarSplitScreenMode.GetInt() != 0 && closeTo(m_viewCameras[1]);
}

SceneItem* Scene::GetItem(uint16_t handle) {
    return handle < m_items.size() ? &m_items[handle] : nullptr;
}

const SceneItem* Scene::GetItem(uint16_t handle) const {
    return handle < m_items.size() ? &m_items[handle] : nullptr;
}

SceneItemView Scene::GetItemView(uint16_t handle) const {
    if (handle >= m_items.size()) return {};
    const SceneItem& item = m_items[handle];
    return {item.m_viewFrame == m_visFrame ? item.m_viewMask : 0u, item.m_maxViewDistSq};
}

} // namespace kyv
