// Projectors: textures thrown into the scene along a perspective frustum.
// Game entities register them every frame (Scene::AddProjector); once per
// recorded frame Scene::ApplyProjectors keeps the first 32 that reach a zone
// view set 0 sees, finds the leaves and items each one lights and hands
// every leaf and item the projector set of its combination of projectors.
//
// Limits: 32 projectors per frame get slots (the rest light nothing); at
// most 256 lit items per zone get a set, the rest get none that frame. The
// sets live in scene frame memory: a set that does not fit is not handed out.
//
// A projector reaches the zones it sees through portals from the hull zone
// of its near-rectangle centre plus the open zones its box overlaps; it
// lights leaves only in those zones. Items are found through those leaves
// and lit by every kept projector that reaches one of the item's zones and
// whose frustum touches the item's box. A landscape sector is lit by every
// projector that lights one of the leaves naming it, in any zone: its
// instances are shared by those leaves, so it gets one set for all of them.
//
// Main thread only: registration during the game frame, application while
// the frame is recorded.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <vector>

#include "core/Cvar.h"
#include "scene/Landscape.h"
#include "scene/Scene.h"
#include "render/ModelInstance.h"

namespace kyv {

Cvar g_cvarDrawProjectors("g_drawProjectors", "1", nullptr, CVAR_NOSAVE);
Cvar g_cvarSceneShowProjectors("scene_showProjectors", "0", nullptr, CVAR_NOSAVE);

namespace {

constexpr uint32_t kMaxSlots = 32;
constexpr uint32_t kMaxLitItemsPerZone = 256;
constexpr uint16_t kNoProjector = 0xFFFF;
constexpr uint32_t kViewSet0Bit = 0x1u;
constexpr uint32_t kViewSet0Copies = 0x3Fu;

// Scratch of one application, reused from frame to frame (main thread only).
struct ApplyScratch {
    std::vector<uint32_t> leafMasks; // per leaf number of the zone
    std::vector<SceneNode*> leaves;  // listed leaves of the zone
    std::vector<SceneItem*> items;   // listed items of the zone
    std::vector<uint32_t> itemMasks; // their masks
    std::vector<uint32_t> masks;     // distinct masks
    std::vector<ProjectorSet> sets;  // one per distinct mask
    std::vector<const LandscapeSector*> sectors; // named by the listed leaves of every zone
};
ApplyScratch g_scratch;

bool IsVisibleInViewSet0(const Scene& scene, const SceneNode* node) {
    return node->m_viewFrame == scene.m_visFrame && (node->m_viewMask & kViewSet0Bit) != 0;
}

// Marks bit `slot` of every leaf below node that the frustum touches and view
// set 0 saw; lists a leaf the first time one of its bits is set.
void WalkZone(const Scene& scene, SceneNode* node, rend::Frustum& frustum, uint32_t slot, uint16_t firstLeaf,
              ApplyScratch& scratch, uint32_t depth) {
    if (!node || depth > 64 || !IsVisibleInViewSet0(scene, node)) return;
    const uint32_t savedMask = frustum.planeMask;
    if (rend::Frustum::ClassifyBoxMasked(frustum, node->m_box) == rend::kFrustumOutside) {
        frustum.planeMask = savedMask;
        return;
    }
    if (node->IsLeaf()) {
        const uint32_t at = uint32_t(node->m_leafNumber) - firstLeaf;
        if (node->m_leafNumber >= firstLeaf && at < scratch.leafMasks.size()) {
            if (scratch.leafMasks[at] == 0) scratch.leaves.push_back(node);
            scratch.leafMasks[at] |= 1u << slot;
        }
    } else {
        const uint32_t count = std::min<uint32_t>(node->m_childCount, 4);
        for (uint32_t c = 0; c < count; ++c)
            WalkZone(scene, node->m_children[c], frustum, slot, firstLeaf, scratch, depth + 1);
    }
    frustum.planeMask = savedMask;
}

// The projector set of mask in frame memory: its projectors in slot order.
// An empty set when frame memory refuses the bytes.
ProjectorSet BuildSet(Scene& scene, uint32_t mask, const uint32_t* slotProjector) {
    const uint32_t count = uint32_t(std::popcount(mask));
    const uint32_t bytes = (count * (16 * 4 + 4 * 4 + uint32_t(sizeof(rend::Texture*))) + 15u) & ~15u;
    uint8_t* memory = static_cast<uint8_t*>(scene.AllocFrameMemory(bytes));
    if (!memory) return ProjectorSet{};
    auto* matrices = reinterpret_cast<float(*)[4]>(memory);
    auto* colours = reinterpret_cast<float(*)[4]>(memory + count * 64);
    auto* textures = reinterpret_cast<rend::Texture**>(memory + count * 80);
    uint32_t n = 0;
    for (uint32_t s = 0; s < kMaxSlots; ++s) {
        if ((mask & (1u << s)) == 0) continue;
        const SceneProjector& p = scene.m_projectors[slotProjector[s]];
        std::memcpy(matrices[4 * n], p.m_projection, sizeof(p.m_projection));
        std::memcpy(matrices[4 * n + 3], p.m_scales, sizeof(p.m_scales));
        colours[n][0] = float((p.m_colour >> 16) & 0xFFu) / 255.0f;
        colours[n][1] = float((p.m_colour >> 8) & 0xFFu) / 255.0f;
        colours[n][2] = float(p.m_colour & 0xFFu) / 255.0f;
        colours[n][3] = float((p.m_colour >> 24) & 0xFFu) / 255.0f;
        textures[n] = p.m_texture;
        ++n;
    }
    return ProjectorSet{count, textures, matrices, colours};
}

// Sorted distinct non-zero masks and one set each in frame memory.
void BuildSets(Scene& scene, ApplyScratch& scratch, const uint32_t* slotProjector) {
    std::sort(scratch.masks.begin(), scratch.masks.end());
    scratch.masks.erase(std::unique(scratch.masks.begin(), scratch.masks.end()), scratch.masks.end());
    if (!scratch.masks.empty() && scratch.masks.front() == 0) scratch.masks.erase(scratch.masks.begin());
    scratch.sets.clear();
    for (uint32_t mask : scratch.masks) scratch.sets.push_back(BuildSet(scene, mask, slotProjector));
}

// The zone slots of the leaves the item lies in.
uint32_t ItemZones(const Scene& scene, const SceneItem& item, uint32_t zoneCount) {
    uint32_t zones = 0;
    size_t guard = scene.m_itemLeafLinks.Size();
    for (uint16_t k = item.m_firstLink; k != kNoLink && k < scene.m_itemLeafLinks.Size() && guard-- > 0;
         k = scene.m_itemLeafLinks[k].m_next) {
        const SceneNode* leaf = scene.m_itemLeafLinks[k].m_leaf;
        if (!leaf) continue;
        for (uint32_t z = 0; z < zoneCount; ++z)
            if (scene.m_zones[z].m_zone == leaf->m_zone) zones |= 1u << z;
    }
    return zones;
}

const ProjectorSet* FindSet(const ApplyScratch& scratch, uint32_t mask) {
    const auto it = std::lower_bound(scratch.masks.begin(), scratch.masks.end(), mask);
    if (it == scratch.masks.end() || *it != mask) return nullptr;
    const ProjectorSet& set = scratch.sets[size_t(it - scratch.masks.begin())];
    return set.m_count != 0 ? &set : nullptr;
}

} // namespace

int Scene::AddProjector(rend::Texture* texture, const Matrix4& transform, const Vec3& position, float fov,
                        float aspect, float nearDist, float farDist, uint32_t colour) {
    SceneProjector p;
    p.m_texture = texture;
    p.m_colour = colour;
    p.m_aspect = aspect;
    p.m_near = nearDist;
    p.m_far = farDist;
    p.m_tanHalfFov = std::tan(fov * 0.5f);
    p.m_usable = std::isfinite(fov) && fov > 0.0f && fov < kPi && std::isfinite(aspect) && aspect > 0.0f &&
                 std::isfinite(nearDist) && std::isfinite(farDist) && nearDist >= 0.0f &&
                 nearDist < farDist && std::isfinite(position.x) && std::isfinite(position.y) &&
                 std::isfinite(position.z);
    for (const auto& row : transform.m)
        for (float value : row) p.m_usable = p.m_usable && std::isfinite(value);

    if (p.m_usable) {
        // The transform's columns are the axes: its transpose has them in rows.
        const Matrix4 axes = transform.Transpose();
        rend::Frustum::SetPerspective(position, axes, p.m_frustum, fov, aspect, nearDist, farDist);
        const Vec3 forward{axes.m[2][0], axes.m[2][1], axes.m[2][2]};
        p.m_nearCentre = position + forward * nearDist;
        p.m_box.min = p.m_box.max = p.m_frustum.nearCorners[0];
        for (int i = 0; i < 4; ++i) {
            p.m_nearCorners[i] = p.m_frustum.nearCorners[i] - p.m_nearCentre;
            for (const Vec3& c : {p.m_frustum.nearCorners[i], p.m_frustum.farCorners[i]}) {
                p.m_box.min = {std::min(p.m_box.min.x, c.x), std::min(p.m_box.min.y, c.y),
                               std::min(p.m_box.min.z, c.z)};
                p.m_box.max = {std::max(p.m_box.max.x, c.x), std::max(p.m_box.max.y, c.y),
                               std::max(p.m_box.max.z, c.z)};
            }
        }
        // Row i maps a world point to the projector's axis i, measured from
        // its position, so the projected image lines up with the frustum.
        for (int i = 0; i < 3; ++i) {
            const Vec3 axis{axes.m[i][0], axes.m[i][1], axes.m[i][2]};
            p.m_projection[i][0] = axis.x;
            p.m_projection[i][1] = axis.y;
            p.m_projection[i][2] = axis.z;
            p.m_projection[i][3] = -(axis.x * position.x + axis.y * position.y + axis.z * position.z);
        }
        p.m_scales[0] = 0.5f / p.m_tanHalfFov / aspect;
        p.m_scales[1] = 0.5f / p.m_tanHalfFov;
        p.m_scales[2] = 1.0f / (farDist - nearDist);
        p.m_scales[3] = -nearDist / (farDist - nearDist);
        // Tiny but positive inputs can still overflow what is computed from
        // them, and an axis of length 0 leaves no image: such a projector
        // takes no slot either.
        for (float value : p.m_scales) p.m_usable = p.m_usable && std::isfinite(value);
        for (const Vec3& corner : {p.m_box.min, p.m_box.max})
            p.m_usable =
                p.m_usable && std::isfinite(corner.x) && std::isfinite(corner.y) && std::isfinite(corner.z);
        for (int i = 0; i < 3; ++i) {
            const float* row = p.m_projection[i];
            p.m_usable = p.m_usable && std::isfinite(row[3]) &&
                         row[0] * row[0] + row[1] * row[1] + row[2] * row[2] > 0.0f;
        }
        p.m_usable = p.m_usable && p.m_tanHalfFov > 0.0f;
    }
    m_projectors.push_back(p);
    return int(m_projectors.size()) - 1;
}

void Scene::ApplyProjectors() {
    if (g_cvarDrawProjectors.GetInt() == 0) return;
    m_prjTotal = uint32_t(m_projectors.size());
    m_prjVisible = m_prjLeafs = m_prjItems = 0;
    if (m_projectors.empty()) return;

    // Zones whose root view set 0 saw in its first copy (bit 0).
    uint32_t visibleZones = 0;
    const uint32_t zoneCount = std::min<uint32_t>(uint32_t(m_zones.size()), kSceneMaxZones);
    for (uint32_t z = 0; z < zoneCount; ++z) {
        const SceneZone* zone = m_zones[z].m_zone;
        if (zone && zone->m_root && IsVisibleInViewSet0(*this, zone->m_root)) visibleZones |= 1u << z;
    }
    if (visibleZones == 0) return;

    Camera* camera = m_viewCameras[0];
    if (!camera) return;
    if (camera->m_changed) {
        camera->m_changed = 0;
        camera->GetFrustum();
    }
    const rend::Frustum& view = camera->m_frustum;

    uint32_t slotProjector[kMaxSlots] = {};
    uint32_t slotZones[kMaxSlots] = {};
    uint32_t kept = 0;
    for (size_t i = 0; i < m_projectors.size() && kept < kMaxSlots; ++i) {
        SceneProjector& p = m_projectors[i];
        if (!p.m_usable || rend::Frustum::ClassifyBox(view, p.m_box) == rend::kFrustumOutside) continue;
        uint32_t reach = 0;
        ZonesSeenThroughPortals(p.m_box, p.m_nearCentre, reach, p.m_nearCorners, 4);
        OpenZonesNearBox(p.m_box, reach);
        if ((reach & visibleZones) == 0) continue;
        slotProjector[kept] = uint32_t(i);
        slotZones[kept] = reach;
        ++kept;
    }
    if (kept == 0) return;
    ++m_lightStamp;
    const uint32_t stamp = m_lightStamp;

    uint32_t allZones = 0;
    for (uint32_t s = 0; s < kept; ++s) allZones |= slotZones[s];

    ApplyScratch& scratch = g_scratch;
    scratch.sectors.clear();
    for (uint32_t z = 0; z < zoneCount; ++z) {
        if ((allZones & (1u << z)) == 0) continue;
        SceneZone* zone = m_zones[z].m_zone;
        if (!zone || !zone->m_root) continue;
        SceneNode* root = zone->m_root;
        const uint16_t firstLeaf = root->IsLeaf() ? root->m_leafNumber : root->m_firstLeaf;
        const uint16_t lastLeaf = root->IsLeaf() ? root->m_leafNumber : root->m_lastLeaf;
        if (lastLeaf < firstLeaf) continue;
        scratch.leafMasks.assign(size_t(lastLeaf - firstLeaf) + 1, 0);
        scratch.leaves.clear();
        scratch.items.clear();
        scratch.itemMasks.clear();

        for (uint32_t s = 0; s < kept; ++s) {
            if ((slotZones[s] & (1u << z)) == 0) continue;
            rend::Frustum& frustum = m_projectors[slotProjector[s]].m_frustum;
            frustum.planeMask = 0xFFFFFFFFu;
            WalkZone(*this, root, frustum, s, firstLeaf, scratch, 0);
        }

        for (SceneNode* leaf : scratch.leaves) {
            size_t guard = m_leafItemLinks.Size();
            for (uint16_t l = leaf->m_firstItem; l != kNoLink && l < m_leafItemLinks.Size();
                 l = m_leafItemLinks[l].m_prev) {
                if (guard-- == 0) break; // a circular list: only a bug makes one
                const uint16_t handle = m_leafItemLinks[l].m_item;
                if (handle >= m_items.size()) continue;
                SceneItem& item = m_items[handle];
                if (!item.m_litObject || item.m_viewFrame != m_visFrame ||
                    (item.m_viewMask & kViewSet0Copies) == 0 || item.m_lightStamp == stamp)
                    continue;
                item.m_lightStamp = stamp;
                const uint32_t itemZones = ItemZones(*this, item, zoneCount);
                uint32_t mask = 0;
                for (uint32_t s = 0; s < kept; ++s)
                    if ((slotZones[s] & itemZones) != 0 &&
                        rend::Frustum::ClassifyBox(m_projectors[slotProjector[s]].m_frustum, item.m_box) !=
                            rend::kFrustumOutside)
                        mask |= 1u << s;
                if (item.m_excludedProjector != kNoProjector) {
                    for (uint32_t s = 0; s < kept; ++s)
                        if (slotProjector[s] == item.m_excludedProjector) mask &= ~(1u << s);
                    item.m_excludedProjector = kNoProjector;
                }
                if (mask != 0 && scratch.items.size() < kMaxLitItemsPerZone) {
                    scratch.items.push_back(&item);
                    scratch.itemMasks.push_back(mask);
                }
            }
        }
        m_prjLeafs += uint32_t(scratch.leaves.size());
        m_prjItems += uint32_t(scratch.items.size());

        scratch.masks.clear();
        for (SceneNode* leaf : scratch.leaves)
            scratch.masks.push_back(scratch.leafMasks[leaf->m_leafNumber - firstLeaf]);
        scratch.masks.insert(scratch.masks.end(), scratch.itemMasks.begin(), scratch.itemMasks.end());
        BuildSets(*this, scratch, slotProjector);

        for (SceneNode* leaf : scratch.leaves) {
            const uint32_t mask = scratch.leafMasks[leaf->m_leafNumber - firstLeaf];
            if (const ProjectorSet* set = FindSet(scratch, mask)) leaf->SetProjectors(*set, mask);
            // The sector gathers the masks of all its lit leaves; its set
            // follows once every zone is done.
            const auto* sector = m_landscape ? static_cast<const LandscapeSector*>(leaf->m_sector) : nullptr;
            if (!sector) continue;
            LandscapeSector::SceneMarks& marks = sector->m_sceneMarks;
            if (marks.m_projectorStamp != stamp) {
                marks.m_projectorStamp = stamp;
                marks.m_projectorMask = 0;
                scratch.sectors.push_back(sector);
            }
            marks.m_projectorMask |= mask;
        }
        for (size_t i = 0; i < scratch.items.size(); ++i) {
            const ProjectorSet* set = FindSet(scratch, scratch.itemMasks[i]);
            if (!set) continue;
            ProjectedLights lights;
            lights.count = set->m_count;
            lights.samplers = set->m_textures;
            lights.lights = reinterpret_cast<const rend::Vector4*>(set->m_matrices);
            lights.colors = reinterpret_cast<const rend::Vector4*>(set->m_colors);
            scratch.items[i]->m_litObject->SetProjectedLights(lights);
        }
    }

    scratch.masks.clear();
    for (const LandscapeSector* sector : scratch.sectors)
        scratch.masks.push_back(sector->m_sceneMarks.m_projectorMask);
    BuildSets(*this, scratch, slotProjector);
    for (const LandscapeSector* sector : scratch.sectors)
        if (const ProjectorSet* set = FindSet(scratch, sector->m_sceneMarks.m_projectorMask))
            SetSectorProjectors(*sector, *set);
    m_prjVisible = kept;
}

} // namespace kyv
