// Decal requests: the decal system's request slots and the scene's front
// door for decals (timed and per-frame requests, placed decals of a level).
//
// Leaf boxes: every request asks for the leaves under the whole volume its
// planes enclose (the box's corners c +- sx A +- sy E +- sz B), so a decal
// that reaches into a leaf is handed to that leaf whatever the box's
// orientation and depth.
#include <cmath>
#include <cstring>
#include <vector>

#include "scene/DecalPlacedFile.h"
#include "scene/DecalsSystem.h"
#include "scene/Scene.h"

namespace kyv {

namespace {

// The axis-aligned bounds of the request's oriented box.
BoundingBox RequestBounds(const DecalRequest& request) {
    const Vec3 a = request.m_tangentAxis;
    const Vec3 b = request.m_normalAxis;
    const Vec3 e = Cross(b, a);
    const Vec3& h = request.m_halfSizes;
    const Vec3 reach{std::fabs(a.x) * h.x + std::fabs(e.x) * h.y + std::fabs(b.x) * h.z,
                     std::fabs(a.y) * h.x + std::fabs(e.y) * h.y + std::fabs(b.y) * h.z,
                     std::fabs(a.z) * h.x + std::fabs(e.z) * h.y + std::fabs(b.z) * h.z};
    BoundingBox box;
    box.min = request.m_centre - reach;
    box.max = request.m_centre + reach;
    return box;
}

} // namespace

DecalRequest* DecalsSystem::TakeRequestSlot() {
    // Past the 64th request of a frame nothing is handed out: overwriting a
    // slot would change requests that jobs of this frame already point at.
    if (m_requestIndex >= kDecalRequestSlots) return nullptr;
    return &m_requests[m_requestIndex++];
}

void Scene::QueueDecalAt(const Vec3& centre, const char* name, const Vec3& normalAxis,
                         const Vec3& tangentAxis, float size) {
    DecalsSystem* decals = GetDecalsSystem();
    if (decals == nullptr) return;
    // The slot goes first: an unknown kind still uses one up.
    DecalRequest* request = decals->TakeRequestSlot();
    if (request == nullptr) return;
    const DecalDescription* description = name != nullptr ? decals->FindDescription(name) : nullptr;
    if (description == nullptr) return;
    request->Set(description, centre, normalAxis, tangentAxis, Vec3{size, size, 2.0f * size});
    if (m_leafScratch.empty()) return;
    SceneNode** leaves = m_leafScratch.data();
    const uint16_t count = LeavesInBox(RequestBounds(*request), leaves);
    for (uint16_t i = 0; i < count; ++i) leaves[i]->QueueDecalPlacement(*request);
}

void Scene::QueueDecal(const char* name, const Vec3& centre, const Vec3& normalAxis, const Vec3& tangentAxis,
                       float halfA, float halfB, float alphaFar, float alphaNear) {
    DecalsSystem* decals = GetDecalsSystem();
    if (decals == nullptr) return;
    DecalRequest* request = decals->TakeRequestSlot();
    if (request == nullptr) return;
    const DecalDescription* description = name != nullptr ? decals->FindDescription(name) : nullptr;
    if (description == nullptr) return;
    request->Set(description, centre, normalAxis, tangentAxis, Vec3{halfA, halfB, halfA});
    request->m_alphaFar = alphaFar;
    request->m_alphaNear = alphaNear;
    if (m_leafScratch.empty()) return;
    SceneNode** leaves = m_leafScratch.data();
    const uint16_t count = LeavesInBox(RequestBounds(*request), leaves);
    for (uint16_t i = 0; i < count; ++i)
        decals->QueueFrameDecal(leaves[i]->m_surfaceCount, leaves[i]->m_surfaces, *request);
}

uint32_t Scene::PlaceDecalRecord(const PlacedDecalRecord& record, uint32_t* out) {
    DecalsSystem* decals = GetDecalsSystem();
    if (decals == nullptr) return 0;
    // The name field may come from anywhere: look up at most 31 characters.
    char name[kPlacedDecalNameBytes] = {};
    std::memcpy(name, record.m_name, kPlacedDecalNameBytes - 1);
    const DecalDescription* description = decals->FindDescription(name);
    if (description == nullptr) return 0;
    uint32_t scratch[kDecalMaxRecordHandles];
    if (out == nullptr) out = scratch;

    // Lives on the stack: placement is immediate and keeps nothing of it.
    DecalRequest request;
    request.Set(description, record.m_centre, record.m_normal, record.m_tangent,
                Vec3{0.5f * record.m_length, 0.5f * record.m_width, 0.5f * record.m_depth});
    request.m_alphaFar = record.m_alpha;
    request.m_alphaNear = record.m_alpha;
    if (m_leafScratch.empty()) return 0;
    SceneNode** leaves = m_leafScratch.data();
    const uint16_t count = LeavesInBox(RequestBounds(request), leaves);
    const bool inBox = (record.m_flags & kPlacedDecalRectangle) != 0;
    const bool landscapeOnly = (record.m_flags & kPlacedDecalLandscapeOnly) != 0;
    uint32_t placed = 0;
    for (uint16_t i = 0; i < count; ++i) {
        // Leaves past the ninth handle still get the call, with no room.
        const uint32_t room = kDecalMaxRecordHandles - placed;
        const uint32_t laid = leaves[i]->PlaceDecal(request, inBox, landscapeOnly, out + placed, room);
        placed += laid < room ? laid : room;
    }
    return placed;
}

void Scene::LoadPlacedDecals() {
    if (GetDecalsSystem() == nullptr) return;
    std::vector<PlacedDecalRecord> records;
    uint32_t handles[kDecalMaxRecordHandles];
    for (const FixedString<251>& folder : m_decalFolders) {
        const PlacedDecalRead read = ReadPlacedDecalFile(folder.c_str(), records);
        // The reader has logged the wrong signature; later folders are not
        // read.
        if (read == PlacedDecalRead::WrongSignature) break;
        if (read != PlacedDecalRead::Read) continue;
        for (const PlacedDecalRecord& record : records) PlaceDecalRecord(record, handles);
    }
}

} // namespace kyv
