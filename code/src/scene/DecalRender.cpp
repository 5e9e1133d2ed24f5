// The decal frame: queued placements run, per-frame decals are rebuilt into
// the shared per-frame geometry, old timed decals expire, and the stored
// decals of the leaves drawn this frame are submitted with their leaves'
// point lights (pass 1) and projectors (pass 2), then the per-frame decals
// in every view.
//
// Light and projector data go to the block instances' per-instance slots as
// rows in scene frame memory, one block of rows per light or projector set;
// the submission's tag picks the set's rows. A slot never keeps pointing at
// an earlier frame's memory while its block is drawn: a drawn block whose
// sets carry no data has those slots cleared.
//
// Main thread only, while the frame is recorded (after Scene::Render).
#include <algorithm>
#include <bit>
#include <cstring>

#include "core/Cvar.h"
#include "core/Timer.h"
#include "scene/DecalPlacement.h"
#include "scene/DecalsSystem.h"
#include "scene/Scene.h"
#include "render/Geometry.h"
#include "render/Material.h"
#include "render/MaterialParams.h"
#include "render/RenderQueue.h"
#include "render/ShaderParams.h"

namespace kyv {

using rend::MaterialInstance;
using rend::MaterialParam;
using rend::Vector4;

namespace {

Cvar g_cvarDrawDecals("g_drawDecals", "1", "decals are placed, expired and drawn only while this is non-zero",
                      CVAR_NOSAVE);

constexpr uint32_t kViewBitsPerSet = 6;
// Pins override of pass 1: the light count in bits 9-11.
constexpr uint32_t kLightPinShift = 9;
constexpr uint32_t kLightPinMask = 0xE00u;
constexpr uint32_t kMaxSetLights = 4;
// Pins override of pass 2: the projector count in bits 29-30.
constexpr uint32_t kProjectorPinShift = 29;
constexpr uint32_t kProjectorPinMask = 0x60000000u;
// Rows of one projector matrix.
constexpr uint32_t kMatrixRows = 4;
// The per-frame builder stops while fewer than this many vertices are free.
constexpr uint32_t kFrameBuildReserve = 320;
// The shortest fading span of a light (world units), as the leaves' light
// blocks use it.
constexpr float kMinFadeSpan = 1e-4f;
// Where the two size terms of light k of a set go: row (of the set's rows),
// component of 1 / span and component of -start / span.
constexpr uint32_t kSizeRow[kMaxSetLights] = {0, 0, 1, 1};
constexpr uint32_t kSizeScale[kMaxSetLights] = {0, 1, 1, 0};
constexpr uint32_t kSizeStart[kMaxSetLights] = {3, 2, 2, 3};

// 256 decal bits of one block with the view mask they are drawn with and
// the index of their light or projector set.
struct DrawGroup {
    uint32_t m_bits[kDecalGroups];
    uint32_t m_viewMask;
    uint32_t m_set;
};

// The group of (view mask, set), added when missing; null when it is
// missing and all kDecalMaxDrawGroups exist.
DrawGroup* FindOrAddGroup(DrawGroup* groups, uint32_t& count, uint32_t viewMask, uint32_t set) {
    for (uint32_t g = 0; g < count; ++g)
        if (groups[g].m_viewMask == viewMask && groups[g].m_set == set) return &groups[g];
    if (count >= kDecalMaxDrawGroups) return nullptr;
    DrawGroup& group = groups[count++];
    std::fill(std::begin(group.m_bits), std::end(group.m_bits), 0u);
    group.m_viewMask = viewMask;
    group.m_set = set;
    return &group;
}

void OrBits(DrawGroup& group, const DecalMask& mask) {
    for (uint32_t w = 0; w < kDecalGroups; ++w) group.m_bits[w] |= mask.m_bits[w];
}

float& Component(Vector4& v, uint32_t i) {
    return i == 0 ? v.x : i == 1 ? v.y : i == 2 ? v.z : v.w;
}

Vector4 UnpackColor(uint32_t argb, float intensity) {
    return Vector4{float((argb >> 16) & 0xFFu) / 255.0f * intensity,
                   float((argb >> 8) & 0xFFu) / 255.0f * intensity, float(argb & 0xFFu) / 255.0f * intensity,
                   float((argb >> 24) & 0xFFu) / 255.0f * intensity};
}

// Frame memory for count rows, zeroed (rows a set does not fill are read
// as zero); null when the scene has none to give.
Vector4* FrameRows(uint32_t count) {
    void* memory = GetScene().AllocFrameMemory(count * uint32_t(sizeof(Vector4)));
    if (memory == nullptr) return nullptr;
    std::memset(memory, 0, count * sizeof(Vector4));
    return static_cast<Vector4*>(memory);
}

// Points an instance's per-instance slot at rows (perBlock of them per
// set); nothing when the pattern has no such slot.
void BindRows(MaterialInstance* instance, uint32_t paramId, const Vector4* rows, uint32_t count,
              uint32_t perBlock) {
    MaterialParam* slot = MaterialInstance::FindParam(paramId, instance);
    if (slot == nullptr) return;
    MaterialParam::Clear(slot);
    MaterialParam::SetExternalRows(slot, rows, count);
    slot->SetRowsPerBlock(perBlock);
}

void ClearSlot(MaterialInstance* instance, uint32_t paramId) {
    MaterialParam::Clear(MaterialInstance::FindParam(paramId, instance));
}

// The view sets the frame draws (at most the scene's two).
uint32_t ViewSets() {
    const uint32_t sets = rend::ViewSetsInUse();
    return sets < kSceneViewSets ? sets : kSceneViewSets;
}

} // namespace

// ---------------------------------------------------------------------------
// The frame

void DecalsSystem::Render() {
    if (g_cvarDrawDecals.GetInt() == 0) return;
    // Placement first: the jobs of this frame's requests read the request
    // slots, which go back to the first one once the frame's decals are built.
    RunPlacementJobs();
    BuildFrameDecals();
    m_stats.m_drawn = 0;
    m_stats.m_drawCalls = 0;
    m_requestIndex = 0;

    const float expiry = GetGameTimer().GetGameTime() - kDecalLifetime;
    const uint32_t viewSets = ViewSets();
    for (DecalList& list : m_lists) {
        DecalBlock* previous = nullptr;
        for (DecalBlock* block = list.m_first; block != nullptr;) {
            DecalBlock* next = block->m_next;
            if (ExpireBlock(*block, expiry)) {
                // Out of the list, then back to the free chain.
                if (previous != nullptr)
                    previous->m_next = next;
                else
                    list.m_first = next;
                if (list.m_last == block) list.m_last = previous;
                block->m_next = nullptr;
                FreeBlock(block);
            } else {
                const bool drawn = DrawBlockLights(*block, viewSets);
                DrawBlockProjectors(*block, viewSets, drawn);
                previous = block;
            }
            block = next;
        }
    }
    DrawFrameDecals(viewSets);
    ++m_frame;
}

bool DecalsSystem::ExpireBlock(DecalBlock& block, float expiry) {
    // A stamp nothing has set never fires, whatever the game time reads:
    // blocks of permanent decals stay.
    auto fires = [expiry](float stamp) { return stamp != kDecalNoStamp && expiry >= stamp; };
    // The newest timed decal has lived its time: the whole block goes.
    if (fires(block.m_stamps[kDecalGroups - 1])) return true;
    uint32_t k = kDecalGroups - 1;
    for (; k >= 1; --k)
        if (fires(block.m_stamps[k - 1])) break;
    if (k == 0) return false;

    // Slots 0 to 32k - 1 have expired.
    const uint32_t fullWords = k; // one word of mask bits per group
    for (int32_t c = block.m_firstMaskCell; m_cells.Valid(c);) {
        const int32_t next = m_cells.At(c).m_next;
        DecalMask* mask = m_cells.At(c).m_mask;
        bool empty = true;
        if (mask != nullptr) {
            for (uint32_t w = 0; w < fullWords; ++w) mask->m_bits[w] = 0;
            for (uint32_t w : mask->m_bits) empty = empty && w == 0;
        }
        if (empty) {
            // Out of the block's chain; the record goes, cleared, to the
            // spare chain in the cell that held it (as FreeBlock moves them).
            if (block.m_firstMaskCell == c) block.m_firstMaskCell = next;
            if (mask != nullptr) {
                *mask = DecalMask{};
                m_cells.Link(c, m_spareMasks);
                m_spareMasks = c;
            } else {
                m_cells.Free(c);
            }
        }
        c = next;
    }
    for (uint32_t g = 0; g < k; ++g) block.m_stamps[g] = kDecalNoStamp;
    return false;
}

void DecalsSystem::SubmitGroup(const DecalBlock& block, const uint32_t bits[kDecalGroups], uint32_t viewMask,
                               uint32_t pinValue, uint32_t pinMask, uint32_t tag, uint32_t viewSets,
                               bool countDecals) {
    DecalRun runs[kDecalMaxRuns];
    const uint32_t runCount = MaskToRuns(bits, runs);
    uint32_t calls = 0;
    for (uint32_t r = 0; r < runCount; ++r) {
        // Bits past the block's decals name nothing: the run is cut to them.
        const uint32_t firstSlot = runs[r].m_first;
        if (firstSlot >= block.m_decalCount) break;
        const uint32_t endSlot = std::min<uint32_t>(firstSlot + runs[r].m_count, block.m_decalCount);
        const DecalSpan& last = block.m_decals[endSlot - 1];
        const uint32_t first = block.m_decals[firstSlot].m_first;
        const uint32_t end = uint32_t(last.m_first) + last.m_count;
        // A count of 0 would draw the whole geometry.
        if (end <= first) continue;
        ++calls;
        if (countDecals) m_stats.m_drawn += endSlot - firstSlot;
        for (uint32_t b = 0; b < kViewBitsPerSet * viewSets; ++b)
            if ((viewMask & (1u << b)) != 0)
                rend::SubmitObject(pinMask, block.m_geometry, block.m_instance, first, end - first, 0.0f,
                                   pinValue, tag, b / kViewBitsPerSet, b % kViewBitsPerSet);
    }
    m_stats.m_drawCalls += calls;
}

bool DecalsSystem::DrawBlockLights(DecalBlock& block, uint32_t viewSets) {
    if (block.m_instance == nullptr || block.m_geometry == nullptr) return false;
    struct LightSet {
        uint32_t m_mask;
        uint32_t m_count;
    };
    LightSet sets[kDecalMaxLightSets];
    uint32_t setCount = 0;
    DrawGroup groups[kDecalMaxDrawGroups];
    uint32_t groupCount = 0;
    uint32_t maxLights = 0;

    for (int32_t c = block.m_firstMaskCell; m_cells.Valid(c); c = m_cells.At(c).m_next) {
        const DecalMask* mask = m_cells.At(c).m_mask;
        if (mask == nullptr || mask->m_owner >= m_owners.size()) continue;
        const DecalOwner& owner = m_owners[mask->m_owner];
        if (owner.m_visibleFrame != m_frame) continue;
        const uint32_t lightMask = owner.m_lights != nullptr ? owner.m_lights->ToMask() : 0u;
        const uint32_t lightCount = uint32_t(std::popcount(lightMask));
        uint32_t set = 0;
        while (set < setCount && (sets[set].m_mask != lightMask || sets[set].m_count != lightCount)) ++set;
        if (set == setCount) {
            // Collecting stops: the remaining records wait for a later frame.
            if (setCount >= kDecalMaxLightSets) break;
            sets[setCount++] = LightSet{lightMask, lightCount};
            maxLights = std::max(maxLights, lightCount);
        }
        DrawGroup* group = FindOrAddGroup(groups, groupCount, owner.m_nearMask, set);
        if (group == nullptr) break;
        OrBits(*group, *mask);
    }
    if (groupCount == 0) return false;

    MaterialInstance* instance = block.m_instance;
    const uint32_t perSet = std::min(maxLights, kMaxSetLights);
    const uint32_t sizeRows = perSet == 0 ? 0 : (perSet - 1) / 2 + 1;
    Vector4* positions = nullptr;
    Vector4* colors = nullptr;
    Vector4* sizes = nullptr;
    if (perSet > 0) {
        positions = FrameRows(setCount * perSet);
        colors = FrameRows(setCount * perSet);
        sizes = FrameRows(setCount * sizeRows);
    }
    const bool lit = positions != nullptr && colors != nullptr && sizes != nullptr;
    if (lit) {
        const Scene& scene = GetScene();
        for (uint32_t j = 0; j < setCount; ++j) {
            uint32_t k = 0;
            for (uint32_t l = 0; l < kSceneMaxLights && k < perSet; ++l) {
                if ((sets[j].m_mask & (1u << l)) == 0) continue;
                const LightDesc& light = scene.GetLight(uint8_t(l)).m_desc;
                positions[j * perSet + k] =
                    Vector4{light.m_position.x, light.m_position.y, light.m_position.z, 0.0f};
                colors[j * perSet + k] = UnpackColor(light.m_color, light.m_intensity);
                // A light that ends where it starts to fade (or before) gets
                // the shortest fading span, as in the leaves' light blocks:
                // no size term is infinite.
                const float start = std::min(light.m_falloffStart, light.m_radius);
                const float scale = 1.0f / std::max(light.m_radius - start, kMinFadeSpan);
                Vector4& row = sizes[j * sizeRows + kSizeRow[k]];
                Component(row, kSizeScale[k]) = scale;
                Component(row, kSizeStart[k]) = -start * scale;
                ++k;
            }
        }
        BindRows(instance, rend::PARAM_LightsPos, positions, setCount * perSet, perSet);
        BindRows(instance, rend::PARAM_LightsColors, colors, setCount * perSet, perSet);
        BindRows(instance, rend::PARAM_LightsSize, sizes, setCount * sizeRows, sizeRows);
    } else {
        // No light data this frame (none of the sets has a light, or no frame
        // memory): the groups draw unlit and no slot reads old rows.
        ClearSlot(instance, rend::PARAM_LightsPos);
        ClearSlot(instance, rend::PARAM_LightsColors);
        ClearSlot(instance, rend::PARAM_LightsSize);
    }

    for (uint32_t g = 0; g < groupCount; ++g) {
        const uint32_t lights = lit ? std::min(sets[groups[g].m_set].m_count, kMaxSetLights) : 0u;
        const uint32_t pinMask = lights > 0 ? kLightPinMask : 0u;
        SubmitGroup(block, groups[g].m_bits, groups[g].m_viewMask, lights << kLightPinShift, pinMask,
                    groups[g].m_set, viewSets, true);
    }
    return true;
}

void DecalsSystem::DrawBlockProjectors(DecalBlock& block, uint32_t viewSets, bool drawn) {
    if (block.m_instance == nullptr || block.m_geometry == nullptr) return;
    uint32_t setOwners[kDecalMaxProjectorSets]; // the owner each set refers to
    uint32_t setCount = 0;
    DrawGroup groups[kDecalMaxDrawGroups];
    uint32_t groupCount = 0;

    for (int32_t c = block.m_firstMaskCell; m_cells.Valid(c); c = m_cells.At(c).m_next) {
        const DecalMask* mask = m_cells.At(c).m_mask;
        if (mask == nullptr || mask->m_owner >= m_owners.size()) continue;
        const DecalOwner& owner = m_owners[mask->m_owner];
        if (owner.m_visibleFrame != m_frame || owner.m_projectorFrame != m_frame || owner.m_projectorKey == 0)
            continue;
        uint32_t set = 0;
        while (set < setCount && m_owners[setOwners[set]].m_projectorKey != owner.m_projectorKey) ++set;
        if (set == setCount) {
            if (setCount >= kDecalMaxProjectorSets) break;
            setOwners[setCount++] = mask->m_owner;
        }
        DrawGroup* group = FindOrAddGroup(groups, groupCount, owner.m_nearMask, set);
        if (group == nullptr) break;
        OrBits(*group, *mask);
    }

    MaterialInstance* instance = block.m_instance;
    if (groupCount == 0) {
        // Drawn in pass 1 without projectors: no slot keeps old rows.
        if (drawn) {
            ClearSlot(instance, rend::PARAM_ProjLights);
            ClearSlot(instance, rend::PARAM_ProjColors);
            ClearSlot(instance, rend::PARAM_ProjLightsSamplers);
        }
        return;
    }

    const uint32_t slots = kDecalMaxProjectors * setCount;
    Vector4* matrices = FrameRows(slots * kMatrixRows);
    Vector4* colors = FrameRows(slots);
    if (matrices == nullptr || colors == nullptr) {
        // Without frame memory the projected light is left out this frame.
        ClearSlot(instance, rend::PARAM_ProjLights);
        ClearSlot(instance, rend::PARAM_ProjColors);
        ClearSlot(instance, rend::PARAM_ProjLightsSamplers);
        return;
    }
    rend::Texture* textures[kDecalMaxProjectors * kDecalMaxProjectorSets] = {};
    for (uint32_t p = 0; p < setCount; ++p) {
        const DecalOwner& owner = m_owners[setOwners[p]];
        const uint32_t count = std::min(owner.m_projectorCount, kDecalMaxProjectors);
        for (uint32_t i = 0; i < count; ++i) {
            const uint32_t at = kDecalMaxProjectors * p + i;
            std::memcpy(&matrices[at * kMatrixRows], owner.m_projectorMatrices[i].m,
                        sizeof(Vector4) * kMatrixRows);
            colors[at] = Vector4{owner.m_projectorColors[i][0], owner.m_projectorColors[i][1],
                                 owner.m_projectorColors[i][2], owner.m_projectorColors[i][3]};
            textures[at] = owner.m_projectorTextures[i];
        }
    }
    BindRows(instance, rend::PARAM_ProjLights, matrices, slots * kMatrixRows,
             kDecalMaxProjectors * kMatrixRows);
    BindRows(instance, rend::PARAM_ProjColors, colors, slots, kDecalMaxProjectors);
    if (MaterialParam* samplers = MaterialInstance::FindParam(rend::PARAM_ProjLightsSamplers, instance);
        samplers != nullptr && samplers->type == rend::PARAM_SamplerArray) {
        // SetTextures takes its references before it lets the old ones go.
        MaterialParam::SetTextures(samplers, textures, slots);
        samplers->SetRowsPerBlock(kDecalMaxProjectors);
    }

    for (uint32_t g = 0; g < groupCount; ++g) {
        const uint32_t count =
            std::min(m_owners[setOwners[groups[g].m_set]].m_projectorCount, kDecalMaxProjectors);
        SubmitGroup(block, groups[g].m_bits, groups[g].m_viewMask, (count & 3u) << kProjectorPinShift,
                    kProjectorPinMask, groups[g].m_set, viewSets, false);
    }
}

void DecalsSystem::DrawFrameDecals(uint32_t viewSets) {
    if (m_frameListCount == 0 || m_frameGeometry == nullptr) return;
    // By material index, lists of one index in the order they were first used.
    struct Entry {
        uint8_t m_materialIndex;
        uint8_t m_list;
    };
    Entry order[kDecalMaxFrameLists];
    uint32_t count = 0;
    for (uint32_t i = 0; i < m_frameListCount && i < kDecalMaxFrameLists; ++i) {
        const uint8_t list = m_frameLists[i];
        if (list >= m_keys.size()) continue;
        order[count++] = Entry{m_keys[list].m_materialIndex, list};
    }
    std::stable_sort(order, order + count,
                     [](const Entry& a, const Entry& b) { return a.m_materialIndex < b.m_materialIndex; });

    uint32_t copies = GetScene().m_copiesInUse;
    copies = std::clamp<uint32_t>(copies, 1, kSceneWrapCopies);
    for (uint32_t i = 0; i < count; ++i) {
        const DecalFrameRange* range = GetFrameRange(order[i].m_list);
        if (range == nullptr || range->m_instance == nullptr || range->m_count == 0) continue;
        for (uint32_t b = 0; b < copies * viewSets; ++b)
            rend::SubmitObject(0, m_frameGeometry, range->m_instance, range->m_first, range->m_count, 0.0f, 0,
                               0, b / copies, b % copies);
    }
}

// ---------------------------------------------------------------------------
// Per-frame decals

void DecalsSystem::QueueFrameDecal(uint32_t n, const LeafSurface* surfaces, const DecalRequest& request) {
    if (surfaces == nullptr) return;
    for (uint32_t k = 0; k < n && m_frameRequestCount < kDecalMaxFrameRequests; ++k)
        m_frameRequests[m_frameRequestCount++] = DecalFrameRequest{&request, &surfaces[k]};
}

DecalFrameRange* DecalsSystem::TakeFrameRange(uint32_t list) {
    if (list >= m_lists.size()) return nullptr;
    if (m_frameRanges.size() < m_lists.size()) m_frameRanges.resize(m_lists.size());
    DecalFrameRange& range = m_frameRanges[list];
    if (range.m_instance == nullptr) {
        MaterialInstance* instance = rend::AllocMaterialInstance();
        if (instance == nullptr || MaterialInstance::Init(instance, m_lists[list].m_material) == nullptr) {
            if (instance != nullptr) rend::FreeMaterialInstanceRecord(instance);
            return nullptr;
        }
        rend::AddRefInstance(instance);
        range.m_instance = instance;
    }
    return &range;
}

void DecalsSystem::BuildFrameDecals() {
    m_frameListCount = 0;
    if (m_frameRequestCount == 0) return;
    m_stats.m_maxFrameRequests = std::max(m_stats.m_maxFrameRequests, m_frameRequestCount);

    // (list, request) pairs by list, requests of one list in queue order.
    struct Pair {
        int32_t m_list;
        uint32_t m_request;
    };
    Pair pairs[kDecalMaxFrameRequests];
    uint32_t pairCount = 0;
    for (uint32_t i = 0; i < m_frameRequestCount && i < kDecalMaxFrameRequests; ++i) {
        const DecalFrameRequest& r = m_frameRequests[i];
        if (r.m_request == nullptr || r.m_surface == nullptr) continue;
        const int32_t list = FindOrCreateList(r.m_request->m_description, r.m_surface, false);
        if (list >= 0) pairs[pairCount++] = Pair{list, i};
    }
    m_frameRequestCount = 0;
    if (!m_temp) return;
    std::stable_sort(pairs, pairs + pairCount,
                     [](const Pair& a, const Pair& b) { return a.m_list < b.m_list; });

    // Every list has its range entry before the loop holds a pointer to one.
    if (m_frameRanges.size() < m_lists.size()) m_frameRanges.resize(m_lists.size());
    rend::GeometryWriter writer = m_tempWriter; // over the temporary buffer, no vertex written
    const uint32_t capacity = writer.VerticesLocked();
    DecalFrameRange* range = nullptr;
    int32_t current = -1;
    for (uint32_t p = 0; p < pairCount; ++p) {
        if (writer.VerticesWritten() + kFrameBuildReserve >= capacity) break;
        if (pairs[p].m_list != current) {
            if (m_frameListCount >= kDecalMaxFrameLists) break;
            current = pairs[p].m_list;
            range = TakeFrameRange(uint32_t(current));
            if (range == nullptr) continue; // no instance: the list's decals are left out
            m_frameLists[m_frameListCount++] = uint8_t(current);
            range->m_first = uint16_t(writer.VerticesWritten());
            range->m_count = 0;
        }
        if (range == nullptr) continue;
        const DecalFrameRequest& r = m_frameRequests[pairs[p].m_request];
        if (r.m_surface->m_landscape != 0) {
            if (r.m_surface->m_sector != nullptr)
                DecalGeometry::BuildOnLandscape(
                    writer, *r.m_request, *static_cast<const LandscapeSector*>(r.m_surface->m_sector), 0);
        } else {
            DecalGeometry::BuildOnMesh(writer, *r.m_request, *r.m_surface, 0);
        }
        range->m_count = uint16_t(writer.VerticesWritten() - range->m_first);
    }

    const uint32_t n = writer.VerticesWritten();
    if (n == 0) return;
    rend::GeometryWriter* lock =
        m_frameGeometry != nullptr ? m_frameGeometry->Lock(int32_t(n), 0, 0, 0, 0) : nullptr;
    if (lock == nullptr) {
        // Nothing reaches the geometry: nothing is drawn from it this frame.
        m_frameListCount = 0;
        return;
    }
    lock->WriteVertices(m_temp.get(), n);
    m_frameGeometry->Unlock();
}

void DecalsSystem::ReleaseFrameRanges() {
    for (DecalFrameRange& range : m_frameRanges)
        if (range.m_instance != nullptr) rend::ReleaseInstance(range.m_instance);
    m_frameRanges.clear();
}

// ---------------------------------------------------------------------------
// Runs and owner records

uint32_t DecalsSystem::MaskToRuns(const uint32_t bits[kDecalGroups], DecalRun* out) {
    if (bits == nullptr || out == nullptr) return 0;
    uint32_t count = 0;
    auto add = [&](uint32_t first, uint32_t length) {
        // A run that starts where the previous one ends joins it.
        if (count > 0 && uint32_t(out[count - 1].m_first) + out[count - 1].m_count == first) {
            out[count - 1].m_count = uint16_t(out[count - 1].m_count + length);
            return;
        }
        out[count++] = DecalRun{uint16_t(first), uint16_t(length)};
    };
    for (uint32_t w = 0; w < kDecalGroups; ++w) {
        const uint32_t base = 32 * w;
        uint32_t word = bits[w];
        if (word == ~0u) {
            add(base, 32);
            continue;
        }
        uint32_t position = 0;
        while (word != 0) {
            const uint32_t zeros = uint32_t(std::countr_zero(word));
            word >>= zeros;
            position += zeros;
            const uint32_t ones = uint32_t(std::countr_one(word));
            add(base + position, ones);
            position += ones;
            word = ones < 32 ? word >> ones : 0;
        }
    }
    return count;
}

void DecalsSystem::MarkOwnerDrawn(int32_t owner, uint32_t nearMask) {
    if (owner < 0 || size_t(owner) >= m_owners.size()) return;
    DecalOwner& record = m_owners[size_t(owner)];
    // A second draw in one frame adds its view bits.
    record.m_nearMask = record.m_visibleFrame == m_frame ? (record.m_nearMask | nearMask) : nearMask;
    record.m_visibleFrame = m_frame;
}

void DecalsSystem::SetOwnerProjectors(int32_t owner, const ProjectorSet& set, uint32_t key) {
    if (owner < 0 || size_t(owner) >= m_owners.size()) return;
    DecalOwner& record = m_owners[size_t(owner)];
    const uint32_t count = key != 0 ? std::min(set.m_count, kDecalMaxProjectors) : 0u;
    record.m_projectorCount = count;
    for (uint32_t i = 0; i < kDecalMaxProjectors; ++i) {
        const bool given = i < count;
        record.m_projectorTextures[i] = given && set.m_textures != nullptr ? set.m_textures[i] : nullptr;
        record.m_projectorMatrices[i] = Matrix4::Zero();
        if (given && set.m_matrices != nullptr)
            std::memcpy(record.m_projectorMatrices[i].m, set.m_matrices + kMatrixRows * i,
                        sizeof(float) * 16);
        for (uint32_t c = 0; c < 4; ++c)
            record.m_projectorColors[i][c] = given && set.m_colors != nullptr ? set.m_colors[i][c] : 0.0f;
    }
    record.m_projectorKey = key;
    record.m_projectorFrame = m_frame;
}

} // namespace kyv
