/*
 * Keeps straight beams in a fixed table of slots and turns those meant for the current frame into
 * batched draws. Ids come from a stack of freed slots or, when that is empty, from a rising
 * high-water mark. Users write a slot's fields and stamp it with the frame counter; FireBeam does
 * both itself. Draw packs the stamped, visible slots by kind into scratch blocks, hands each block
 * to a material instance and submits it, then frees the fired slots and steps the counter. Init
 * must come before the other calls, since they work on the one manager it makes.
 */
#include "particles/BeamManager.h"

#include "core/Cvar.h"
#include "core/Log.h"
#include "particles/HeldMaterial.h"
#include "particles/ParticleRenderShared.h"
#include "render/Geometry.h"
#include "render/Material.h"
#include "render/MaterialParams.h"
#include "render/RenderQueue.h"
#include "render/ShaderParams.h"
#include "scene/Scene.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <new>

namespace kyv {

Cvar g_cvarDrawBeams("g_drawBeams", "1", nullptr, CVAR_NOSAVE);

namespace {

BeamManager* g_beamManager = nullptr;

constexpr const char* kLaserPattern = "LaserBeam";
constexpr const char* kFlatPattern = "FlatBeam";
constexpr uint32_t kTubeSegments = 6;
constexpr uint32_t kTubeSides = 6;
// Vertex pairs of a segment: one per side, and the first again to close it.
constexpr uint32_t kTubeRing = kTubeSides + 1;
// The first view set's wrap copies.
constexpr uint32_t kFirstViewSetMask = 0x3Fu;

// g_drawBeams by its type: a number is on when it is not zero; any other
// type counts as off.
bool BeamsEnabled() {
    const Cvar& cvar = g_cvarDrawBeams;
    switch (cvar.GetType()) {
    case CVAR_INT:
        return cvar.m_value.i != 0;
    case CVAR_COLOR:
        return cvar.m_value.color != 0;
    case CVAR_FLOAT:
        return cvar.m_value.f != 0.0f;
    default:
        return false;
    }
}

// Turns an infinite bound into the largest finite float of the same sign; finite values pass
// unchanged.
float ClampToFloat(float v) {
    return std::clamp(v, -FLT_MAX, FLT_MAX);
}

} // namespace

// ---------------------------------------------------------------------------
// The laser geometry

rend::Geometry* CreateLaserBeamGeometry() {
    // 70 copies make 5880 vertices and 15120 indices, so every vertex number fits the 16-bit
    // indices written below.
    rend::Geometry* geometry =
        rend::CreateGeometry(kLaserTubeVertices * kLaserTubeCopies, kLaserTubeIndices * kLaserTubeCopies,
                             rend::kPrimTriangleList, kLaserGeometryFormat);
    if (!geometry) return nullptr;
    // This is the reference the caller receives, and the one given back if the lock fails.
    geometry->AddRef();
    rend::GeometryWriter* writer = geometry->Lock(-1, 0, 0, -1, 0);
    if (!writer) {
        geometry->Release();
        return nullptr;
    }
    constexpr float kSideAngle = 6.2831853f / float(kTubeSides);
    for (uint32_t c = 0; c < kLaserTubeCopies; ++c) {
        for (uint32_t s = 0; s < kTubeSegments; ++s) {
            for (uint32_t j = 0; j < kTubeRing; ++j) {
                // The last pair repeats the first exactly.
                const float a = kSideAngle * float(j % kTubeSides);
                const float sn = std::sin(a), cs = std::cos(a);
                // Near vertex first, then far: the index loop relies on even numbers being the
                // near end and odd ones the far end.
                for (uint32_t end = 0; end < 2; ++end) {
                    const float v = float(s + end) / float(kTubeSegments);
                    writer->WriteElement(rend::kSlotPosition, 0.5f * sn, v, 0.5f * cs, 1.0f);
                    writer->WriteElement(rend::kSlotNormal, sn, 0.0f, cs, 1.0f);
                    writer->WriteElement(rend::kSlotBlendIndices, float(kBeamConstants * c), 0.0f, 0.0f,
                                         0.0f);
                }
            }
        }
    }
    for (uint32_t c = 0; c < kLaserTubeCopies; ++c) {
        for (uint32_t s = 0; s < kTubeSegments; ++s) {
            // Each segment has its own 14 vertices, so segment 2 of tube 1 starts at 84 + 28 =
            // 112. Its last side, j = 5, has k = 122 and reaches up to vertex 125, the closing
            // pair 124 and 125, so no index has to wrap round.
            const uint32_t segment = c * kLaserTubeVertices + s * kTubeRing * 2;
            for (uint32_t j = 0; j < kTubeSides; ++j) {
                const uint16_t k = uint16_t(segment + 2 * j);
                // Two triangles per side that share the edge from k + 1 to k + 2: 6 indices a
                // side, 36 a segment, 216 a tube.
                for (uint16_t i :
                     {uint16_t(k + 1), uint16_t(k + 2), k, uint16_t(k + 1), uint16_t(k + 3), uint16_t(k + 2)})
                    writer->WriteIndex(i);
            }
        }
    }
    geometry->Unlock();
    return geometry;
}

// ---------------------------------------------------------------------------
// The manager

bool BeamManager::Init(ParticleRenderShared& shared) {
    if (g_beamManager) {
        KYV_LOG_ERROR("Beams: the beam manager exists already");
        return false;
    }
    g_beamManager = new (std::nothrow) BeamManager(shared);
    if (!g_beamManager) {
        KYV_LOG_ERROR("Beams: no memory for the beam manager (%u bytes)", unsigned(sizeof(BeamManager)));
        return false;
    }
    g_beamManager->Build();
    return true;
}

void BeamManager::Shutdown() {
    if (!g_beamManager) return;
    g_beamManager->Release();
    // The destructor runs Release again, which then finds the fired count, the instance counts and
    // the geometry pointer already cleared.
    delete g_beamManager;
    g_beamManager = nullptr;
}

BeamManager* BeamManager::Get() {
    return g_beamManager;
}

BeamManager::BeamManager(ParticleRenderShared& shared) : m_shared(&shared) {}

BeamManager::~BeamManager() {
    Release();
}

void BeamManager::Build() {
    m_materials[kBeamLaser] = NewHeldMaterial(kLaserPattern);
    m_materials[kBeamFlat] = NewHeldMaterial(kFlatPattern);
    m_materials[kBeamFlatFired] = NewHeldMaterial(kFlatPattern);
    // The pin goes on before any instance of this material exists, because instances are first
    // made in Draw.
    if (rend::Material* fired = m_materials[kBeamFlatFired])
        rend::SetPinBits(1, rend::PIN_User0, fired->pins);
    m_laserGeometry = CreateLaserBeamGeometry();
}

void BeamManager::Release() {
    Scene& scene = GetScene();
    // This has to run before the owner table is cleared below, as the owner mark tells which
    // listed slots still hold a scene item.
    for (uint32_t i = 0; i < m_firedCount; ++i) {
        const uint16_t id = m_fired[i];
        if (id >= m_highWater || m_owners[id] == kSlotFree) continue;
        scene.ReleaseItem(m_slots[id].sceneItem);
        m_slots[id].sceneItem = 0;
    }
    m_firedCount = 0;
    m_freeCount = 0;
    m_highWater = 0;
    std::fill(std::begin(m_owners), std::end(m_owners), uint8_t(kSlotFree));
    if (m_laserGeometry) m_laserGeometry->Release();
    m_laserGeometry = nullptr;
    for (uint32_t kind = 0; kind < kBeamKinds; ++kind) {
        // Instances go before the material they were made from.
        for (uint32_t i = 0; i < m_instanceCounts[kind]; ++i) DropHeldInstance(m_instances[kind][i]);
        m_instanceCounts[kind] = 0;
        DropHeldMaterial(m_materials[kind]);
    }
}

int32_t BeamManager::AllocSlot() {
    uint32_t id;
    if (m_freeCount > 0) {
        // The id freed last is handed out first. The create methods reset only kind, scene item,
        // stamp and intensity, so ends, width and colour stay as they were until the new user
        // writes them.
        id = m_freeStack[--m_freeCount];
    } else {
        if (m_highWater >= kMaxBeams) return -1;
        id = m_highWater++;
        m_slots[id] = BeamSlot{};
    }
    m_owners[id] = kSlotUser;
    return int32_t(id);
}

int32_t BeamManager::CreateBeam() {
    const int32_t id = AllocSlot();
    if (id < 0) return -1;
    BeamSlot& slot = m_slots[id];
    slot.kind = kBeamLaser;
    slot.sceneItem = GetScene().CreateItem(0, 0);
    // Stamp 0 keeps the beam out of the draw until its user writes the current counter, except
    // while the counter itself is still 0.
    slot.frameStamp = 0;
    slot.intensity = 1.0f;
    return id;
}

int32_t BeamManager::CreateBeamOfKind(bool alt, uint8_t sceneKind) {
    const int32_t id = AllocSlot();
    if (id < 0) return -1;
    BeamSlot& slot = m_slots[id];
    slot.kind = alt ? kBeamFlatFired : kBeamFlat;
    slot.sceneItem = GetScene().CreateItem(sceneKind, 0);
    slot.frameStamp = 0;
    slot.intensity = 1.0f;
    return id;
}

// Does not check the id: callers make sure the slot is in use. As each id is pushed only once per
// use, the stack never needs more than 1024 entries.
void BeamManager::FreeSlot(uint32_t id) {
    GetScene().ReleaseItem(m_slots[id].sceneItem);
    m_slots[id].sceneItem = 0;
    m_owners[id] = kSlotFree;
    m_freeStack[m_freeCount++] = uint16_t(id);
}

void BeamManager::ReleaseBeam(int32_t id) {
    // A second release would put the id on the free stack twice; a fired
    // beam is freed by the draw of its frame.
    if (!InUse(id) || m_owners[id] != kSlotUser) return;
    FreeSlot(uint32_t(id));
}

// Leaves the frame stamp alone, so moving a beam does not by itself get it drawn.
void BeamManager::UpdateBeam(const Vec3& start, const Vec3& end, float width, int32_t id) {
    if (!InUse(id)) return;
    BeamSlot& slot = m_slots[id];
    slot.start = start;
    slot.end = end;
    slot.width = width;
    BoundingBox box;
    // Ends (0, 0, 0) and (10, 0, 0) with width 2 give a box from (-2, -2, -2) to (12, 2, 2).
    box.min =
        Vec3{ClampToFloat(std::min(start.x, end.x) - width), ClampToFloat(std::min(start.y, end.y) - width),
             ClampToFloat(std::min(start.z, end.z) - width)};
    box.max =
        Vec3{ClampToFloat(std::max(start.x, end.x) + width), ClampToFloat(std::max(start.y, end.y) + width),
             ClampToFloat(std::max(start.z, end.z) + width)};
    GetScene().SetItemBounds(box, slot.sceneItem, start);
}

int32_t BeamManager::FireBeam(const Vec3& start, const Vec3& end) {
    // The fired list is checked before a slot is taken, so a refused shot leaves no slot behind.
    if (!BeamsEnabled() || m_firedCount >= kMaxFiredBeams) return -1;
    const int32_t id = CreateBeamOfKind(true, ITEM_VIEW0);
    if (id < 0) return -1;
    BeamSlot& slot = m_slots[id];
    slot.start = start;
    slot.end = end;
    slot.width = 1.0f;
    slot.color = kFiredBeamColor;
    slot.frameStamp = m_frameCounter;
    // AllocSlot marked the slot as a user's; from here ReleaseBeam ignores it and the end of Draw
    // frees it.
    m_owners[id] = kSlotFired;
    m_fired[m_firedCount++] = uint16_t(id);
    return id;
}

BeamSlot* BeamManager::GetBeam(int32_t id) {
    // The pointer goes into the slot table itself; once the beam is released, the same slot may
    // serve another user.
    return InUse(id) ? &m_slots[id] : nullptr;
}

// Instances are made on demand and kept for later frames. After a failure those already made stay
// counted, and Draw uses just these.
bool BeamManager::EnsureInstances(uint32_t kind, uint32_t count) {
    count = std::min(count, kMaxBeamBatches);
    while (m_instanceCounts[kind] < count) {
        rend::MaterialInstance* instance = NewHeldInstance(m_materials[kind]);
        if (!instance) return false;
        m_instances[kind][m_instanceCounts[kind]++] = instance;
    }
    return true;
}

void BeamManager::Draw() {
    // No slot is in use when every id ever handed out is on the free stack. Leaving here also
    // skips the clean-up at the end: beams already fired stay listed and the counter stands still,
    // so their stamps remain current.
    if (!BeamsEnabled() || m_highWater == m_freeCount) return;
    struct Batch {
        float* block = nullptr;
        uint32_t count = 0;
        float distanceSum = 0.0f;
    };
    Batch batches[kBeamKinds][kMaxBeamBatches];
    uint32_t batchCounts[kBeamKinds] = {};

    // Collect the beams of this frame that the first view set sees.
    Scene& scene = GetScene();
    const Camera* camera = scene.GetViewCamera(0);
    const Vec3 eye = camera ? camera->m_position : Vec3{};
    for (uint32_t id = 0; id < m_highWater; ++id) {
        const BeamSlot& slot = m_slots[id];
        if (m_owners[id] == kSlotFree || slot.sceneItem == 0 || slot.frameStamp != m_frameCounter) continue;
        // Users can write the kind through GetBeam, so it is checked before it indexes the batch
        // tables.
        if (slot.kind >= kBeamKinds || !scene.IsItemVisible(slot.sceneItem, kFirstViewSetMask)) continue;
        uint32_t& used = batchCounts[slot.kind];
        // The 71st beam of a kind opens its second batch. All 1024 slots in one kind would need 15
        // batches, as 14 hold only 980.
        if (used == 0 || batches[slot.kind][used - 1].count == kBeamsPerBatch) {
            if (used == kMaxBeamBatches) continue;
            float* block = m_shared->scratch.Alloc();
            // Without a block this beam is skipped, and the next one of its kind asks again. A
            // batch is counted only once it has a block, and the beam that opened it goes in at
            // once, so its count is at least 1.
            if (!block) continue;
            batches[slot.kind][used++].block = block;
        }
        Batch& batch = batches[slot.kind][used - 1];
        // The third beam (count 2) starts at float 24, which is row 6, the same number tube 2
        // carries in its blend indices. A full batch writes 840 floats.
        float* c = batch.block + batch.count * kBeamConstants * 4;
        c[0] = slot.start.x;
        c[1] = slot.start.y;
        c[2] = slot.start.z;
        c[3] = slot.width;
        c[4] = slot.end.x;
        c[5] = slot.end.y;
        c[6] = slot.end.z;
        c[7] = slot.intensity;
        // The colour is packed as ARGB but written as red, green, blue, alpha; a byte of 0x50
        // becomes 80 / 255, about 0.31.
        c[8] = float((slot.color >> 16) & 0xFFu) / 255.0f;
        c[9] = float((slot.color >> 8) & 0xFFu) / 255.0f;
        c[10] = float(slot.color & 0xFFu) / 255.0f;
        c[11] = float(slot.color >> 24) / 255.0f;
        const Vec3 d = eye - (slot.start + slot.end) * 0.5f;
        // Squared distance from the eye to the beam's middle. The batch is submitted with the
        // mean: middles 3 and 5 units away give (9 + 25) / 2 = 17.
        batch.distanceSum += d.x * d.x + d.y * d.y + d.z * d.z;
        ++batch.count;
    }

    // One draw per batch, into the first view set and its own copy.
    for (uint32_t kind = 0; kind < kBeamKinds; ++kind) {
        if (batchCounts[kind] == 0) continue;
        rend::Geometry* geometry = kind == kBeamLaser ? m_laserGeometry : m_shared->spriteGeometry;
        const uint32_t indicesPerBeam = kind == kBeamLaser ? kLaserTubeIndices : 6u;
        if (!geometry) continue;
        // The result can be ignored because the loop below also stops at the number of instances
        // that exist; batches beyond it are not drawn.
        EnsureInstances(kind, batchCounts[kind]);
        for (uint32_t j = 0; j < batchCounts[kind] && j < m_instanceCounts[kind]; ++j) {
            const Batch& batch = batches[kind][j];
            rend::MaterialInstance* instance = m_instances[kind][j];
            if (rend::MaterialParam* slot =
                    rend::MaterialInstance::FindParam(rend::PARAM_InstanceData, instance))
                rend::MaterialParam::SetExternalRows(
                    slot, reinterpret_cast<const rend::Vector4*>(batch.block), batch.count * kBeamConstants);
            // Only the first copies of the geometry are used: two laser beams draw 432 indices,
            // which are tubes 0 and 1.
            rend::SubmitObject(0, geometry, instance, 0, batch.count * indicesPerBeam,
                               batch.distanceSum / float(batch.count), 0, 0, 0, 0);
        }
    }

    // The fired beams were for this frame only.
    for (uint32_t i = 0; i < m_firedCount; ++i)
        if (m_fired[i] < m_highWater && m_owners[m_fired[i]] == kSlotFired) FreeSlot(m_fired[i]);
    m_firedCount = 0;
    // Stepping the counter makes this frame's stamps stale, so a user's beam vanishes unless it is
    // stamped anew.
    ++m_frameCounter;
}

} // namespace kyv
