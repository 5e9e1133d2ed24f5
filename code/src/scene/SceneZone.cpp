// Zones: the zone chunk reader, the quad-tree walks that items, lights,
// decals and grass use, the visibility marking of the portal traversal and
// the statistics counters. Main thread only; the walks share the scene's
// node queue.
#include <algorithm>
#include <cassert>
#include <cstring>

#include "core/ChunkFile.h"
#include "core/LittleEndian.h"
#include "core/Log.h"
#include "scene/Landscape.h"
#include "scene/Scene.h"
#include "render/Material.h"
#include "render/MaterialParams.h"
#include "render/RenderModel.h"
#include "render/Texture.h"
#include "render/TextureManager.h"
#include "render/VertexFormats.h"

namespace kyv {

namespace {

constexpr uint32_t kZoneHeaderSize = 92;
constexpr uint32_t kZoneNameBytes = 32;
constexpr uint32_t kMaxZoneTextures = 130;
constexpr uint32_t kInnerRecordSize = 64;
constexpr uint32_t kLeafRecordSize = 80;
constexpr uint32_t kSurfaceRecordSize = 20;
constexpr uint32_t kPlaneRecordSize = 20;
constexpr uint32_t kPointRecordSize = 12;
constexpr uint32_t kCentreSize = 12;
// The walks that recurse (marking, counters, decal owners) go one call deep
// per level. A quad tree of all 65535 leaf numbers is nine levels deep, so
// a deeper chain of nodes is refused as corrupted before it can exhaust the
// stack.
constexpr uint32_t kMaxTreeDepth = 256;

BoundingBox ReadBox(const uint8_t* p) {
    BoundingBox box;
    box.min = Vec3{ReadLeF32(p), ReadLeF32(p + 4), ReadLeF32(p + 8)};
    box.max = Vec3{ReadLeF32(p + 12), ReadLeF32(p + 16), ReadLeF32(p + 20)};
    return box;
}

// One block of the chunk: its data and size word.
struct Block {
    const uint8_t* data = nullptr;
    uint32_t size = 0;
};

// The chunk's bytes with a read position; every read is checked against the
// chunk's end.
struct ChunkCursor {
    const uint8_t* bytes = nullptr;
    uint64_t size = 0;
    uint64_t pos = 0;

    // Reads the block at pos; expected < 0 accepts any size. padded moves
    // pos to the next multiple of 4 from the block's data start.
    bool ReadBlock(int64_t expected, bool padded, Block& block) {
        if (pos + 4 > size) return false;
        const uint32_t blockSize = ReadLeU32(bytes + pos);
        if (expected >= 0 && uint64_t(expected) != blockSize) return false;
        const uint64_t start = pos + 4;
        if (start + blockSize > size) return false;
        block.data = bytes + start;
        block.size = blockSize;
        pos = start + (padded ? (uint64_t(blockSize) + 3u) & ~uint64_t(3) : blockSize);
        return true;
    }
};

// Block size a count of records needs; -1 when it does not fit a size word.
int64_t BlockBytes(uint32_t count, uint32_t recordSize) {
    const uint64_t bytes = uint64_t(count) * recordSize;
    return bytes > 0xFFFFFFFFu ? -1 : int64_t(bytes);
}

// The parsed header and block views of one zone chunk.
struct ZoneChunk {
    const uint8_t* header = nullptr;
    uint32_t index = 0;
    uint32_t innerCount = 0;
    uint32_t leafCount = 0;
    uint32_t materialRefCount = 0;
    uint32_t textureCount = 0;
    uint32_t planeCount = 0;
    uint32_t pointCount = 0;
    Block offsets, names, planes, points, inner, leaves, materialRefs, surfaces;
    uint32_t surfaceRecordCount = 0;
};

// A corrupted block layout is logged by the caller.
bool ReadBlocks(ChunkCursor& cursor, ZoneChunk& zc) {
    const int64_t offsetBytes = BlockBytes(zc.textureCount, 4);
    const int64_t planeBytes = BlockBytes(zc.planeCount, kPlaneRecordSize);
    const int64_t pointBytes = BlockBytes(zc.pointCount, kPointRecordSize);
    const int64_t innerBytes = BlockBytes(zc.innerCount, kInnerRecordSize);
    const int64_t leafBytes = BlockBytes(zc.leafCount, kLeafRecordSize);
    const int64_t refBytes = BlockBytes(zc.materialRefCount, 4);
    if (offsetBytes < 0 || planeBytes < 0 || pointBytes < 0 || innerBytes < 0 || leafBytes < 0 ||
        refBytes < 0)
        return false;
    if (!cursor.ReadBlock(offsetBytes, true, zc.offsets)) return false;
    if (!cursor.ReadBlock(-1, true, zc.names)) return false;
    if (zc.planeCount > 0 && !cursor.ReadBlock(planeBytes, false, zc.planes)) return false;
    if (zc.pointCount > 0 && !cursor.ReadBlock(pointBytes, false, zc.points)) return false;
    if (!cursor.ReadBlock(innerBytes, false, zc.inner)) return false;
    if (!cursor.ReadBlock(leafBytes, false, zc.leaves)) return false;
    if (!cursor.ReadBlock(refBytes, false, zc.materialRefs)) return false;
    if (!cursor.ReadBlock(-1, false, zc.surfaces)) return false;
    zc.surfaceRecordCount = zc.surfaces.size / kSurfaceRecordSize;
    return true;
}

// Checks every index of the chunk against its table before anything is
// built: texture names, children, leaf runs, surfaces and material
// references. The tree must be one: the root is nobody's child and each
// node has at most one parent, so no walk can loop.
bool ValidateTables(const ZoneChunk& zc, const RenderModel* model, uint32_t leafNumber) {
    if (zc.textureCount > kMaxZoneTextures) return false;
    const uint64_t nodeCount = uint64_t(zc.innerCount) + zc.leafCount;
    if (nodeCount == 0) return false;
    // Leaf numbers are u16 scene-wide; 0xFFFF stays free as "none".
    if (uint64_t(leafNumber) + zc.leafCount > 0xFFFFu) return false;

    for (uint32_t t = 0; t < zc.textureCount; ++t) {
        const uint32_t offset = ReadLeU32(zc.offsets.data + 4u * t);
        if (offset >= zc.names.size) return false;
        if (!std::memchr(zc.names.data + offset, 0, zc.names.size - offset)) return false;
    }

    // Every node has at most one parent and the root (node 0) none, so a
    // walk from the root cannot loop whatever order the records come in.
    std::vector<std::vector<uint32_t>> innerChildren(size_t(zc.innerCount));
    std::vector<uint8_t> leafHasParent(size_t(zc.leafCount), 0);
    std::vector<uint8_t> innerHasParent(size_t(zc.innerCount), 0);
    for (uint32_t i = 0; i < zc.innerCount; ++i) {
        const uint8_t* rec = zc.inner.data + uint64_t(i) * kInnerRecordSize;
        uint32_t children = 0;
        for (uint32_t c = 0; c < 4; ++c) {
            const int32_t value = int32_t(ReadLeU32(rec + 48 + 4 * c));
            if (value == -1) break;
            ++children;
            if (value >= 0) {
                const uint32_t child = uint32_t(value);
                if (child == 0 || child >= zc.innerCount || innerHasParent[child]) return false;
                innerHasParent[child] = 1;
                innerChildren[i].push_back(child);
            } else {
                const int64_t leaf = -int64_t(value) - 2;
                if (leaf >= int64_t(zc.leafCount) || leafHasParent[size_t(leaf)]) return false;
                leafHasParent[size_t(leaf)] = 1;
            }
        }
        // An inner node without children would pass for a leaf.
        if (children == 0) return false;
    }
    // The walks recurse: the tree below the root stays within kMaxTreeDepth
    // levels (measured breadth first).
    if (zc.innerCount > 0) {
        std::vector<uint32_t> depth(size_t(zc.innerCount), 0);
        std::vector<uint32_t> queue{0};
        for (size_t q = 0; q < queue.size(); ++q) {
            const uint32_t node = queue[q];
            for (uint32_t child : innerChildren[node]) {
                depth[child] = depth[node] + 1;
                if (depth[child] > kMaxTreeDepth) return false;
                queue.push_back(child);
            }
        }
    }

    uint64_t refsUsed = 0;
    uint64_t surfacesUsed = 0;
    for (uint32_t l = 0; l < zc.leafCount; ++l) {
        const uint8_t* rec = zc.leaves.data + uint64_t(l) * kLeafRecordSize;
        const uint32_t refCount = ReadLeU16(rec + 72);
        const uint32_t surfaceCount = ReadLeU16(rec + 74);
        if (!model && (refCount > 0 || surfaceCount > 0)) return false;
        if (refsUsed + refCount > zc.materialRefCount) return false;
        if (surfacesUsed + surfaceCount > zc.surfaceRecordCount) return false;
        for (uint32_t r = 0; r < refCount; ++r) {
            const uint32_t ref = ReadLeU32(zc.materialRefs.data + 4u * (refsUsed + r)) & 0xFFFFu;
            if (ref >= model->materialSlotCount) return false;
        }
        for (uint32_t s = 0; s < surfaceCount; ++s) {
            const uint8_t* surf = zc.surfaces.data + (surfacesUsed + s) * kSurfaceRecordSize;
            const uint32_t slot = ReadLeU16(surf);
            const uint32_t geometry = ReadLeU16(surf + 2);
            const uint64_t end = uint64_t(ReadLeU16(surf + 4)) + ReadLeU16(surf + 6);
            if (slot >= zc.textureCount) return false;
            if (geometry >= model->geomPartCount || !model->geomParts) return false;
            const ModelGeomPart& part = model->geomParts[geometry];
            // Triangles the part's index and centre blocks still hold from
            // its own start on.
            uint64_t indexRoom = 0;
            if (part.indices && model->geomIndices && part.indices >= model->geomIndices &&
                part.indices <= model->geomIndices + model->geomIndexCount)
                indexRoom = uint64_t(model->geomIndices + model->geomIndexCount - part.indices) / 3u;
            uint64_t centreRoom = 0;
            const uint8_t* fourthEnd = model->geomFourth + uint64_t(model->geomFourthCount) * kCentreSize;
            if (part.fourth && model->geomFourth && part.fourth >= model->geomFourth &&
                part.fourth <= fourthEnd)
                centreRoom = uint64_t(fourthEnd - part.fourth) / kCentreSize;
            if (end > indexRoom || end > centreRoom) return false;
        }
        refsUsed += refCount;
        surfacesUsed += surfaceCount;
    }
    return true;
}

// With a landscape every leaf names one of its sectors: an index past the
// sector array makes the chunk corrupted.
bool LeafSectorsFit(const ZoneChunk& zc, const Scene& scene) {
    if (scene.m_landscape == nullptr) return true;
    for (uint32_t l = 0; l < zc.leafCount; ++l)
        if (ReadLeU32(zc.leaves.data + uint64_t(l) * kLeafRecordSize + 76) >=
            scene.m_landscape->m_sectorCount)
            return false;
    return true;
}

// Landscape surfaces: each leaf of a scene with a landscape gets one more
// surface over its sector, with the landscape's lightmap.
uint32_t LandscapeSurfacesPerLeaf(const Scene& scene) {
    return scene.m_landscape != nullptr ? 1u : 0u;
}

void TakeTextureRef(rend::Texture* texture);

// The leaf's sector (checked by LeafSectorsFit) and its landscape surface.
void AddLandscapeSurface(Scene& scene, SceneNode& leaf, uint32_t sector, LeafSurface& out) {
    const Landscape& landscape = *scene.m_landscape;
    assert(sector < landscape.m_sectorCount); // LeafSectorsFit checked it
    const LandscapeSector* s = &landscape.m_sectors[sector];
    leaf.m_sector = s;
    out.m_sector = s;
    const rend::MaterialParam* lightmap =
        landscape.m_material ? rend::Material::FindParam(rend::PARAM_LightmapSampler, landscape.m_material)
                             : nullptr;
    out.m_texture = lightmap ? lightmap->GetTexture() : nullptr;
    TakeTextureRef(out.m_texture);
    out.m_shading = 1;
    out.m_landscape = 1;
    // The sector's vertices are not in a vertex array: nothing to paint.
    out.m_paintIndices = nullptr;
    out.m_vertexCount = 0;
}

// The leaf's drawable box grows to the sector's box; the sector's base and
// layer instances follow the leaf's own, each with its own reference.
void AttachSector(SceneNode& leaf) {
    const LandscapeSector& sector = *static_cast<const LandscapeSector*>(leaf.m_sector);
    leaf.m_drawBox.min = Vec3{std::min(leaf.m_drawBox.min.x, sector.m_bounds.min.x),
                              std::min(leaf.m_drawBox.min.y, sector.m_bounds.min.y),
                              std::min(leaf.m_drawBox.min.z, sector.m_bounds.min.z)};
    leaf.m_drawBox.max = Vec3{std::max(leaf.m_drawBox.max.x, sector.m_bounds.max.x),
                              std::max(leaf.m_drawBox.max.y, sector.m_bounds.max.y),
                              std::max(leaf.m_drawBox.max.z, sector.m_bounds.max.z)};
    const uint32_t extra = 1u + sector.m_layerCount;
    const uint32_t total = uint32_t(leaf.m_materialRefCount) + extra;
    if (total > 0xFFFFu) return; // the count is 16 bits: the leaf draws without the sector's instances
    rend::MaterialInstance** materials = new rend::MaterialInstance*[total]();
    for (uint32_t i = 0; i < leaf.m_materialRefCount; ++i) materials[i] = leaf.m_materials[i];
    for (uint32_t i = 0; i < extra; ++i) {
        rend::MaterialInstance* instance = i == 0 ? sector.m_baseInstance : sector.m_layerInstances[i - 1];
        rend::AddRefInstance(instance);
        materials[leaf.m_materialRefCount + i] = instance;
    }
    delete[] leaf.m_materials;
    leaf.m_materials = materials;
    leaf.m_materialCount = uint16_t(total);
}

void TakeTextureRef(rend::Texture* texture) {
    if (texture) texture->refs.fetch_add(1, std::memory_order_acq_rel);
}

// Sets every inner node's leaf range from its children, deepest nodes first
// (the reverse of a breadth-first order from the root; records may come in
// any order). Nodes the root does not reach keep an empty range.
void SetLeafRanges(SceneZone& zone, uint32_t innerCount) {
    if (innerCount == 0 || !zone.m_root) return;
    std::vector<SceneNode*> order{zone.m_root};
    for (size_t q = 0; q < order.size(); ++q)
        for (uint32_t c = 0; c < order[q]->m_childCount; ++c)
            if (!order[q]->m_children[c]->IsLeaf()) order.push_back(order[q]->m_children[c]);
    for (size_t i = order.size(); i-- > 0;) {
        SceneNode& node = *order[i];
        uint16_t first = 0xFFFF, last = 0;
        for (uint32_t c = 0; c < node.m_childCount; ++c) {
            const SceneNode* child = node.m_children[c];
            const uint16_t lo = child->IsLeaf() ? child->m_leafNumber : child->m_firstLeaf;
            const uint16_t hi = child->IsLeaf() ? child->m_leafNumber : child->m_lastLeaf;
            if (lo < first) first = lo;
            if (hi > last) last = hi;
        }
        node.m_firstLeaf = first;
        node.m_lastLeaf = last;
    }
}

bool Overlaps(const BoundingBox& a, const BoundingBox& b) {
    return a.min.x <= b.max.x && a.max.x >= b.min.x && a.min.y <= b.max.y && a.max.y >= b.min.y &&
           a.min.z <= b.max.z && a.max.z >= b.min.z;
}

// The walks' sphere test: squared outside distances scaled by 1/radius sum
// to at most 1. A radius of 0 or less (or NaN) tests the centre alone, so no
// division by zero decides it.
bool SphereMeetsBox(const BoundingBox& box, const Vec3& centre, float radius) {
    if (!(radius > 0.0f))
        return centre.x >= box.min.x && centre.x <= box.max.x && centre.y >= box.min.y &&
               centre.y <= box.max.y && centre.z >= box.min.z && centre.z <= box.max.z;
    const float k = 1.0f / radius;
    const float mins[3] = {box.min.x, box.min.y, box.min.z};
    const float maxs[3] = {box.max.x, box.max.y, box.max.z};
    const float c[3] = {centre.x, centre.y, centre.z};
    float sum = 0.0f;
    for (int axis = 0; axis < 3; ++axis) {
        const float a = (mins[axis] - c[axis]) * k;
        if (a > 0.0f) {
            sum += a * a;
        } else {
            const float b = (maxs[axis] - c[axis]) * k;
            if (b < 0.0f) sum += b * b;
        }
    }
    return sum <= 1.0f;
}

// The breadth-first walk shared by the leaf queries. passes(node) is the
// walk's test (for a leaf all of its tests).
template <class Test> uint16_t WalkLeaves(SceneNode* start, SceneNode** out, SceneNode** home, Test passes) {
    if (home) *home = nullptr;
    if (!start || !start->m_zone) return 0;
    std::vector<SceneNode*>& queue = GetScene().m_nodeQueue;
    const size_t need = start->m_zone->m_nodes.size() + 1;
    if (queue.size() < need) queue.resize(need, nullptr);

    SceneNode* candidate = nullptr;
    uint32_t candidateCount = 0;
    uint32_t count = 0;
    size_t head = 0, tail = 0;
    queue[tail++] = start;
    while (head < tail) {
        SceneNode* node = queue[head++];
        if (!passes(*node)) continue;
        if (node->m_parent == candidate) {
            ++candidateCount;
        } else if (candidateCount <= 1) {
            candidate = node->m_parent;
            candidateCount = 1;
        }
        if (node->IsLeaf()) {
            out[count++] = node;
            continue;
        }
        for (uint32_t c = 0; c < node->m_childCount; ++c) {
            assert(tail < queue.size()); // a tree visits each node once
            queue[tail++] = node->m_children[c];
        }
    }
    if (home) *home = candidate;
    return uint16_t(count);
}

bool IsSeen(const SceneNode* node, uint32_t mask) {
    return node->m_viewFrame == GetScene().GetVisibilityFrame() && (node->m_viewMask & mask) != 0;
}

// Already marked with every bit of mask in this visibility frame.
bool IsMarked(const Scene& scene, const SceneItem& item, uint32_t mask) {
    return item.m_viewFrame == scene.GetVisibilityFrame() && (item.m_viewMask & mask) == mask;
}

bool WithinViewDistance(const SceneItem& item, const Vec3& eye) {
    const Vec3 centre{(item.m_box.min.x + item.m_box.max.x) * 0.5f,
                      (item.m_box.min.y + item.m_box.max.y) * 0.5f,
                      (item.m_box.min.z + item.m_box.max.z) * 0.5f};
    const float dx = centre.x - eye.x, dy = centre.y - eye.y, dz = centre.z - eye.z;
    return dx * dx + dy * dy + dz * dz < item.m_maxViewDistSq;
}

void MarkLeaf(Scene& scene, SceneNode& leaf, const rend::Frustum& frustum, uint32_t mask) {
    if (rend::Frustum::ClassifyBox(frustum, leaf.m_drawBox) != rend::kFrustumOutside)
        scene.Mark(leaf.m_viewMask, leaf.m_viewFrame, mask);
}

// Marks the items of the leaves handed to it, a few leaves at a time: every
// link of a leaf's item chain and every item record is a cache miss of its
// own (a leaf's items lie anywhere in the item table), so the chains of
// several leaves are walked side by side and the records fetched a batch at
// a time, and the misses overlap instead of following each other. The marks
// do not depend on the order in which items are reached.
class LeafItemMarker {
public:
    LeafItemMarker(Scene& scene, rend::Frustum& frustum, uint32_t mask, const Vec3& eye)
        : m_scene(scene), m_frustum(frustum), m_mask(mask), m_eye(eye) {}
    LeafItemMarker(const LeafItemMarker&) = delete;
    LeafItemMarker& operator=(const LeafItemMarker&) = delete;

    // The leaf's live items within their view distance: every one of a leaf
    // wholly in view, else those whose boxes the frustum, its crossing tests
    // narrowed to planeMask, does not reject.
    void Add(const SceneNode& leaf, bool inView, uint32_t planeMask) {
        m_jobs[m_count++] = {&leaf, inView, planeMask};
        if (m_count == kLeaves) Flush();
    }

    void Flush() {
        const size_t links = m_scene.m_leafItemLinks.Size();
        const size_t items = m_scene.m_items.size();
        uint16_t next[kLeaves];
        for (uint32_t j = 0; j < m_count; ++j) next[j] = m_jobs[j].leaf->m_firstItem;
        for (bool walking = true; walking;) {
            walking = false;
            SceneItem* found[kLeaves][kSteps];
            uint32_t counts[kLeaves] = {};
            for (uint32_t step = 0; step < kSteps; ++step) {
                bool stepped = false;
                for (uint32_t j = 0; j < m_count; ++j) {
                    uint16_t& link = next[j];
                    if (link == kNoLink || link >= links) continue;
                    const LeafItemLink& record = m_scene.m_leafItemLinks[link];
                    if (record.m_item < items) {
                        SceneItem* item = &m_scene.m_items[record.m_item];
                        __builtin_prefetch(item);
                        __builtin_prefetch(&item->m_released);
                        found[j][counts[j]++] = item;
                    }
                    link = record.m_prev;
                    stepped = true;
                }
                if (!stepped) break;
                walking = true;
            }
            for (uint32_t j = 0; j < m_count; ++j)
                for (uint32_t i = 0; i < counts[j]; ++i) MarkItem(m_jobs[j], *found[j][i]);
        }
        m_count = 0;
    }

private:
    static constexpr uint32_t kLeaves = 4;
    static constexpr uint32_t kSteps = 16;

    struct Job {
        const SceneNode* leaf;
        bool inView;
        uint32_t planeMask;
    };

    void MarkItem(const Job& job, SceneItem& item) {
        if (item.m_released) return;
        // Cheapest first: an item in several leaves is already marked by the
        // first, and the box test costs most.
        if (IsMarked(m_scene, item, m_mask) || !WithinViewDistance(item, m_eye)) return;
        if (!job.inView) {
            const uint32_t savedPlanes = m_frustum.planeMask;
            m_frustum.planeMask = job.planeMask;
            const int result = rend::Frustum::ClassifyBoxMaskedEdges(m_frustum, item.m_box);
            m_frustum.planeMask = savedPlanes;
            if (result == rend::kFrustumOutside) return;
        }
        m_scene.Mark(item.m_viewMask, item.m_viewFrame, m_mask);
    }

    Scene& m_scene;
    rend::Frustum& m_frustum;
    const uint32_t m_mask;
    const Vec3 m_eye;
    Job m_jobs[kLeaves];
    uint32_t m_count = 0;
};

// A node wholly in view: its nodes and leaves marked, every leaf's items
// handed to the marker.
void MarkSubtree(Scene& scene, SceneNode& node, const rend::Frustum& frustum, uint32_t mask,
                 LeafItemMarker& marker) {
    if (node.IsLeaf()) {
        MarkLeaf(scene, node, frustum, mask);
        marker.Add(node, true, 0);
        return;
    }
    scene.Mark(node.m_viewMask, node.m_viewFrame, mask);
    for (uint32_t c = 0; c < node.m_childCount; ++c) MarkSubtree(scene, *node.m_children[c], frustum, mask, marker);
}

void MarkVisibleWith(Scene& scene, SceneNode* node, rend::Frustum& frustum, uint32_t mask,
                     LeafItemMarker& marker) {
    if (!node) return;
    const uint32_t savedPlanes = frustum.planeMask;
    const int result = rend::Frustum::ClassifyBoxMasked(frustum, node->m_box);
    if (result == rend::kFrustumInside) {
        MarkSubtree(scene, *node, frustum, mask, marker);
    } else if (result == rend::kFrustumCrossing) {
        if (node->IsLeaf()) {
            MarkLeaf(scene, *node, frustum, mask);
            marker.Add(*node, false, frustum.planeMask);
        } else {
            scene.Mark(node->m_viewMask, node->m_viewFrame, mask);
            for (uint32_t c = 0; c < node->m_childCount; ++c)
                MarkVisibleWith(scene, node->m_children[c], frustum, mask, marker);
        }
    }
    frustum.planeMask = savedPlanes;
}

} // namespace

// ---------------------------------------------------------------------------
// Loading and destroying.

bool SceneZone::Load(const ChunkFile& file, uint32_t chunk, const char* fileName, RenderModel* model,
                     uint16_t& leafNumber) {
    const char* name = fileName ? fileName : "";
    Destroy();
    ZoneChunk zc;
    ChunkCursor cursor;
    cursor.bytes = file.GetChunkData(chunk);
    cursor.size = file.GetChunkSize(chunk);
    bool corrupted = !cursor.bytes || cursor.size < 4 + uint64_t(kZoneHeaderSize);
    if (!corrupted) {
        const uint32_t headerSize = ReadLeU32(cursor.bytes);
        // The header is read at the start whatever its stated size; the
        // blocks begin after the stated size, which must lie in the chunk.
        if (4 + uint64_t(headerSize) > cursor.size) {
            corrupted = true;
        } else {
            if (headerSize != kZoneHeaderSize)
                KYV_LOG_ERROR("Wrong quad-tree header (may scene file '%s' format out of date?)", name);
            zc.header = cursor.bytes + 4;
            zc.index = ReadLeU32(zc.header + 32);
            zc.innerCount = ReadLeU32(zc.header + 36);
            zc.leafCount = ReadLeU32(zc.header + 40);
            zc.materialRefCount = ReadLeU32(zc.header + 44);
            zc.textureCount = ReadLeU32(zc.header + 48);
            zc.planeCount = ReadLeU32(zc.header + 52);
            zc.pointCount = ReadLeU32(zc.header + 56);
            cursor.pos = 4 + uint64_t(headerSize);
            corrupted = !ReadBlocks(cursor, zc) || !ValidateTables(zc, model, leafNumber) ||
                        !LeafSectorsFit(zc, GetScene());
        }
    }
    if (corrupted) {
        KYV_LOG_ERROR("Quad tree chunk data of '%s' corrupted", name);
        return false;
    }
    Scene& scene = GetScene();

    // Name (cut at 32 bytes when it has no terminator), index, header words.
    const char* nameBytes = reinterpret_cast<const char*>(zc.header);
    m_name.Assign(nameBytes, nameBytes + ::strnlen(nameBytes, kZoneNameBytes));
    m_index = zc.index;
    for (uint32_t w = 0; w < 4; ++w) m_headerWords[w] = ReadLeU32(zc.header + 60 + 4 * w);

    const uint32_t nodeCount = zc.innerCount + zc.leafCount;
    m_nodes.assign(nodeCount, SceneNode{});
    for (SceneNode& node : m_nodes) node.m_zone = this;

    // The load holds one reference on each texture until the surfaces have
    // taken theirs.
    rend::Texture* textures[kMaxZoneTextures] = {};
    for (uint32_t t = 0; t < zc.textureCount; ++t) {
        const char* textureName =
            reinterpret_cast<const char*>(zc.names.data + ReadLeU32(zc.offsets.data + 4u * t));
        textures[t] = rend::LoadTexture(textureName, 0);
        TakeTextureRef(textures[t]);
    }

    m_planes.resize(zc.planeCount);
    for (uint32_t p = 0; p < zc.planeCount; ++p) {
        const uint8_t* rec = zc.planes.data + uint64_t(p) * kPlaneRecordSize;
        m_planes[p] =
            Plane::Make(Vec3{ReadLeF32(rec), ReadLeF32(rec + 4), ReadLeF32(rec + 8)}, ReadLeF32(rec + 12));
    }
    m_hullPoints.resize(zc.pointCount);
    for (uint32_t p = 0; p < zc.pointCount; ++p) {
        const uint8_t* rec = zc.points.data + uint64_t(p) * kPointRecordSize;
        m_hullPoints[p] = Vec3{ReadLeF32(rec), ReadLeF32(rec + 4), ReadLeF32(rec + 8)};
    }

    SceneNode* leaves = m_nodes.data() + zc.innerCount;
    for (uint32_t i = 0; i < zc.innerCount; ++i) {
        const uint8_t* rec = zc.inner.data + uint64_t(i) * kInnerRecordSize;
        SceneNode& node = m_nodes[i];
        node.m_box = ReadBox(rec);
        node.m_cellBox = ReadBox(rec + 24);
        for (uint32_t c = 0; c < 4; ++c) {
            const int32_t value = int32_t(ReadLeU32(rec + 48 + 4 * c));
            if (value == -1) break;
            SceneNode* child =
                value >= 0 ? &m_nodes[uint32_t(value)] : &leaves[uint32_t(-int64_t(value) - 2)];
            child->m_parent = &node;
            node.m_children[node.m_childCount++] = child;
        }
    }

    const uint32_t extraPerLeaf = LandscapeSurfacesPerLeaf(scene);
    uint64_t surfaceTotal = 0;
    for (uint32_t l = 0; l < zc.leafCount; ++l)
        surfaceTotal += ReadLeU16(zc.leaves.data + uint64_t(l) * kLeafRecordSize + 74) + extraPerLeaf;
    m_surfaces.assign(size_t(surfaceTotal), LeafSurface{});

    rend::Material** skinRow = model && model->skinCount > 0 ? model->materials : nullptr; // skin 0
    uint32_t nextRef = 0, nextRecord = 0, nextSurface = 0;
    for (uint32_t l = 0; l < zc.leafCount; ++l) {
        const uint8_t* rec = zc.leaves.data + uint64_t(l) * kLeafRecordSize;
        SceneNode& leaf = leaves[l];
        const uint16_t refCount = ReadLeU16(rec + 72);
        const uint16_t surfaceCount = ReadLeU16(rec + 74);
        const uint32_t sector = ReadLeU32(rec + 76);
        leaf.m_leafNumber = uint16_t(leafNumber + l);
        const uint32_t runStart = nextSurface;
        for (uint32_t s = 0; s < surfaceCount; ++s, ++nextRecord) {
            const uint8_t* surf = zc.surfaces.data + uint64_t(nextRecord) * kSurfaceRecordSize;
            const ModelGeomPart& part = model->geomParts[ReadLeU16(surf + 2)];
            const uint32_t first = ReadLeU16(surf + 4);
            LeafSurface& out = m_surfaces[nextSurface++];
            out.m_vertexLayout = part.vertexFormat;
            out.m_vertices = part.vertices;
            out.m_triangles = part.indices + 3u * first;
            out.m_centres = reinterpret_cast<const Vec3*>(part.fourth + uint64_t(first) * kCentreSize);
            out.m_triangleCount = ReadLeU16(surf + 6);
            // The vertices the part's block holds from its offset on (the
            // indices are checked against them), and the painted channel
            // indices only when the third block covers every corner of the
            // surface's triangles.
            const uint32_t stride = rend::VertexFormatStride(part.vertexFormat);
            const uint8_t* vertexEnd = model->geomVertices + model->geomVertexBytes;
            if (stride > 0 && part.vertices && model->geomVertices && part.vertices >= model->geomVertices &&
                part.vertices <= vertexEnd)
                out.m_vertexCount = uint32_t(uint64_t(vertexEnd - part.vertices) / stride);
            const uint16_t* thirdEnd = model->geomThird + model->geomThirdCount;
            const uint64_t corners = 3 * (uint64_t(first) + out.m_triangleCount);
            if (part.third && model->geomThird && part.third >= model->geomThird && part.third <= thirdEnd &&
                uint64_t(thirdEnd - part.third) >= corners)
                out.m_paintIndices = part.third + 3u * first;
            out.m_radius = ReadLeF32(surf + 8);
            out.m_shading = surf[12];
            out.m_texture = textures[ReadLeU16(surf)];
            TakeTextureRef(out.m_texture);
        }
        if (extraPerLeaf > 0) AddLandscapeSurface(scene, leaf, sector, m_surfaces[nextSurface++]);
        leaf.m_surfaceCount = nextSurface - runStart;
        leaf.m_surfaces = leaf.m_surfaceCount > 0 ? m_surfaces.data() + runStart : nullptr;
        leaf.m_box = ReadBox(rec);
        leaf.m_cellBox = ReadBox(rec + 24);
        leaf.m_drawBox = ReadBox(rec + 48);
        if (refCount > 0) {
            leaf.m_materialIndices = new uint16_t[refCount];
            leaf.m_materials = new rend::MaterialInstance*[refCount]();
            for (uint32_t r = 0; r < refCount; ++r, ++nextRef) {
                const uint16_t ref = uint16_t(ReadLeU32(zc.materialRefs.data + 4ull * nextRef) & 0xFFFFu);
                leaf.m_materialIndices[r] = ref;
                rend::MaterialInstance* instance =
                    rend::CreateMaterialInstance(skinRow ? skinRow[ref] : nullptr);
                rend::AddRefInstance(instance);
                leaf.m_materials[r] = instance;
            }
            leaf.m_materialRefCount = refCount;
            leaf.m_materialCount = refCount;
        }
        if (leaf.m_sector != nullptr) AttachSector(leaf);
        leaf.m_childCount = 0;
        leaf.m_decalOwner = -1;
        leaf.m_firstItem = kNoLink;
    }

    m_root = &m_nodes[0];
    SetLeafRanges(*this, zc.innerCount);
    for (uint32_t t = 0; t < zc.textureCount; ++t)
        if (textures[t]) rend::ReleaseTexture(textures[t]);
    leafNumber = uint16_t(leafNumber + zc.leafCount);
    m_bounds = m_root->m_cellBox;
    if (model) {
        m_model = model;
        ++m_model->refs;
    }
    // Walks may start before the scene sizes its node queue for the level.
    if (scene.m_nodeQueue.size() < m_nodes.size() + 1) scene.m_nodeQueue.resize(m_nodes.size() + 1, nullptr);
    return true;
}

void SceneZone::Destroy() {
    for (SceneNode& node : m_nodes) node.Release();
    m_nodes.clear();
    m_root = nullptr;
    m_planes.clear();
    m_hullPoints.clear();
    for (LeafSurface& surface : m_surfaces)
        if (surface.m_texture) rend::ReleaseTexture(surface.m_texture);
    m_surfaces.clear();
    if (m_model) {
        --m_model->refs;
        m_model = nullptr;
    }
    m_irradiance = IrradianceHeader{};
    std::vector<IrradianceSample>().swap(m_samples);
    std::vector<IrradianceCell>().swap(m_cells);
    m_name.Clear();
    m_bounds = BoundingBox{};
    m_index = 0;
    for (uint32_t& word : m_headerWords) word = 0;
}

void SceneNode::Release() {
    if (m_materials) {
        for (uint32_t i = 0; i < m_materialCount; ++i) rend::ReleaseInstance(m_materials[i]);
        delete[] m_materials;
        m_materials = nullptr;
    }
    delete[] m_materialIndices;
    m_materialIndices = nullptr;
    m_materialRefCount = 0;
    m_materialCount = 0;
    // A leaf destroyed while drawn with lights gives its block back.
    ReturnLightBlock(m_lightBlock);
    m_lightBlock = nullptr;
}

bool SceneZone::TouchesBox(const BoundingBox& box) const {
    if (!Overlaps(box, m_bounds)) return false;
    if (m_planes.empty()) return true;
    for (int k = 0; k < 8; ++k) {
        const Vec3 corner = box.GetCorner(k);
        bool inside = true;
        for (const Plane& plane : m_planes)
            if (!(plane.Distance(corner) >= 0.0f)) {
                inside = false;
                break;
            }
        if (inside) return true;
    }
    return false;
}

// ---------------------------------------------------------------------------
// Visibility marking and counters.

void SceneZone::MarkVisible(SceneNode* node, rend::Frustum& frustum, uint32_t mask, const Vec3& eye) {
    Scene& scene = GetScene();
    LeafItemMarker marker(scene, frustum, mask, eye);
    MarkVisibleWith(scene, node, frustum, mask, marker);
    marker.Flush();
}

uint32_t SceneNode::CountVisibleNodes(const SceneNode* node, uint32_t mask) {
    if (!node || !IsSeen(node, mask)) return 1;
    if (node->IsLeaf()) return 0;
    uint32_t count = 1;
    for (uint32_t c = 0; c < node->m_childCount; ++c) count += CountVisibleNodes(node->m_children[c], mask);
    return count;
}

uint32_t SceneNode::CountVisibleLeaves(const SceneNode* node, uint32_t mask) {
    if (!node || !IsSeen(node, mask)) return 0;
    if (node->IsLeaf()) return 1;
    uint32_t count = 0;
    for (uint32_t c = 0; c < node->m_childCount; ++c) count += CountVisibleLeaves(node->m_children[c], mask);
    return count;
}

void SceneNode::ResetDecalOwners(SceneNode* node) {
    if (!node) return;
    node->m_decalOwner = -1;
    for (uint32_t c = 0; c < node->m_childCount; ++c) ResetDecalOwners(node->m_children[c]);
}

// ---------------------------------------------------------------------------
// Leaf queries.

uint16_t SceneNode::LeavesNearBox(SceneNode* start, const BoundingBox& box, SceneNode** out,
                                  SceneNode** home) {
    return WalkLeaves(start, out, home, [&](const SceneNode& node) { return Overlaps(box, node.m_cellBox); });
}

uint16_t SceneNode::LeavesInBox(SceneNode* start, const BoundingBox& box, SceneNode** out, SceneNode** home) {
    return WalkLeaves(start, out, home, [&](const SceneNode& node) {
        return Overlaps(box, node.m_box) && (!node.IsLeaf() || Overlaps(box, node.m_drawBox));
    });
}

uint16_t SceneNode::LeavesInSphere(SceneNode* start, const Vec3& centre, float radius, SceneNode** out,
                                   SceneNode** home) {
    return WalkLeaves(start, out, home, [&](const SceneNode& node) {
        return SphereMeetsBox(node.m_box, centre, radius) &&
               (!node.IsLeaf() || node.m_drawBox.IntersectsSphere(centre, radius));
    });
}

uint16_t Scene::LeavesNearBox(const BoundingBox& box, SceneNode** out) {
    uint32_t count = 0;
    const size_t zones = m_zoneCount < m_zones.size() ? m_zoneCount : m_zones.size();
    for (size_t slot = 0; slot < zones; ++slot) {
        SceneZone* zone = m_zones[slot].m_zone;
        if (zone && zone->m_root) count += SceneNode::LeavesNearBox(zone->m_root, box, out + count, nullptr);
    }
    return uint16_t(count);
}

uint16_t Scene::LeavesInBox(const BoundingBox& box, SceneNode** out) {
    uint32_t count = 0;
    const size_t zones = m_zoneCount < m_zones.size() ? m_zoneCount : m_zones.size();
    for (size_t slot = 0; slot < zones; ++slot) {
        SceneZone* zone = m_zones[slot].m_zone;
        if (zone && zone->m_root) count += SceneNode::LeavesInBox(zone->m_root, box, out + count, nullptr);
    }
    return uint16_t(count);
}

} // namespace kyv
