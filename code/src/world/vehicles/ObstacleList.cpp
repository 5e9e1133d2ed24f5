/*
 * Keeps a dense array of obstacle records, each holding an entity's id and its boxes in local
 * space, and answers distance and passability questions about them. Register takes storage from a
 * free list or cuts it from a heap page; Unregister closes the gap in the array and puts the
 * storage on the free list, so pages return to the heap only in Clear. A record's address stays
 * fixed while it is registered, but its index drops when an earlier record leaves. The queries
 * resolve the entity id on every call and pass over records whose entity no longer exists.
 */
#include "world/vehicles/ObstacleList.h"

#include <cstring>
#include <new>

#include "core/Log.h"
#include "core/MemoryHeap.h"
#include "scene/Scene.h"
#include "world/BaseEntity.h"
#include "world/EntityContainer.h"
#include "world/RulesStatus.h"

namespace kyv::ai {

namespace {

// A page of records: this header, then records cut in order up to the end
// of the page.
struct ObstaclePage {
    ObstaclePage* previous;
    uint8_t* nextFree;
};

constexpr uint32_t kObstacleRecordSize = uint32_t(sizeof(Obstacle));
// The header size is rounded up to the record's alignment, so the first record after it is
// aligned: at an alignment of 8, a 12-byte header would take 16 bytes.
constexpr uint32_t kObstaclePageHeader =
    uint32_t((sizeof(ObstaclePage) + alignof(Obstacle) - 1) / alignof(Obstacle) * alignof(Obstacle));
static_assert(kObstacleRecordSize >= sizeof(void*), "a released record holds the free-list link");
static_assert(kObstacleRecordSize % alignof(void*) == 0, "the free-list link of every record is aligned");
static_assert(kObstaclePageHeader + kObstacleRecordSize <= ObstacleList::kPageSize, "a record fits a page");

// One cos(45 degrees): the forward and backward cones of IsPassableFrom.
constexpr float kObstacleConeCos = 0.7071f;

const Matrix4 kObstacleIdentity = Matrix4::Identity();

// Slots below `count` hold records in registration order and the rest are null. Pages are chained
// from newest to oldest.
struct ObstacleRegistry {
    int32_t count = 0;
    Obstacle* records[ObstacleList::kMaxObstacles] = {};
    void* freeList = nullptr; // linked through each released record's first word
    ObstaclePage* pages = nullptr;
    int32_t pageCount = 0;
};
ObstacleRegistry g_obstacles;

// Storage for one record: a released one first, else the current page's next
// place, else a new page's first.
void* TakeObstacleStorage() {
    if (g_obstacles.freeList != nullptr) {
        void* storage = g_obstacles.freeList;
        // The link is copied out before the storage is handed over, because constructing the new
        // record overwrites it.
        std::memcpy(&g_obstacles.freeList, storage, sizeof(void*));
        return storage;
    }
    ObstaclePage* page = g_obstacles.pages;
    const uint8_t* pageEnd = reinterpret_cast<const uint8_t*>(page) + ObstacleList::kPageSize;
    // A record must fit whole; one that ends exactly at the page end still fits, and a shorter
    // remainder stays unused.
    if (page == nullptr || page->nextFree + kObstacleRecordSize > pageEnd) {
        MemoryHeap* heap = GetGlobalHeap();
        void* block = heap != nullptr ? KYV_HEAP_ALLOC(heap, ObstacleList::kPageSize) : nullptr;
        if (block == nullptr) {
            KYV_LOG_ERROR("ObstacleList: no memory for a page of obstacles");
            return nullptr;
        }
        page = static_cast<ObstaclePage*>(block);
        // Only the newest page is ever cut, since a new one is added just when the current one has
        // no room left.
        page->previous = g_obstacles.pages;
        page->nextFree = static_cast<uint8_t*>(block) + kObstaclePageHeader;
        g_obstacles.pages = page;
        ++g_obstacles.pageCount;
    }
    void* storage = page->nextFree;
    page->nextFree += kObstacleRecordSize;
    return storage;
}

// Compares addresses without reading the record, so null or an already released pointer gives -1.
int32_t FindObstacleRecord(const Obstacle* record) {
    for (int32_t i = 0; i < g_obstacles.count; ++i)
        if (g_obstacles.records[i] == record) return i;
    return -1;
}

// Rules that exist and whose status word is set want to hear about the 257th
// obstacle; while a level loads without rules the refusal is silent.
bool RulesWantOverflowMessage() {
    const RulesStatus* rules = GetRulesStatus();
    return rules != nullptr && rules->GetStatusWord() != 0;
}

} // namespace

// ---- Obstacle -----------------------------------------------------------------

bool Obstacle::AddBox(Obstacle* record, const Vec3& min, const Vec3& max, uint32_t flags) {
    // Accepting null lets a caller pass on the result of a refused Register unchecked.
    if (record == nullptr) return false;
    if (record->boxCount >= kMaxBoxes) {
        KYV_LOG_ERROR("Only %d obstacle bexes allowed per entity", kMaxBoxes);
        return false;
    }
    record->boxes[record->boxCount++] = ObstacleBox{min, max, flags};
    return true;
}

const Matrix4& Obstacle::GetTransform(const Obstacle* record) {
    BaseEntity* entity = record != nullptr ? EntityId::Get(record->entity) : nullptr;
    return entity != nullptr ? entity->GetWorldTransform() : kObstacleIdentity;
}

// Chooses the side of the box the point lies on, then tests that side's open flag. Take an
// unrotated box centred on the origin: from (0, 0, 10) the direction to the centre equals
// `forward` (0, 0, -1), so `along` is 1 and the max Z side is tested. From (10, 0, 0) `along` is 0
// and the cross term is (-1)(-1) - 0 = 1, which selects max X.
bool Obstacle::IsPassableFrom(const Obstacle* record, int32_t box, const Vec3& point) {
    if (record == nullptr || box < 0 || box >= record->boxCount || box >= kMaxBoxes) return false;
    const ObstacleBox& b = record->boxes[box];
    if ((b.flags & kObstacleOneWayMask) == 0) return false;
    const Matrix4& world = GetTransform(record);

    // A vehicle standing on the box's ground rectangle ignores it, whatever
    // its height.
    const Vec3 local = world.InverseRigid().TransformPoint(point);
    if (local.x >= b.min.x && local.x <= b.max.x && local.z >= b.min.z && local.z <= b.max.z) return true;

    const Vec3 centre = world.TransformPoint((b.min + b.max) * 0.5f);
    const Vec3 toCentre = Vec3::MakeHorizontalDir(centre.x - point.x, centre.z - point.z);
    // Forward is the entity's negative Z axis, so looking along it towards the centre means
    // standing on the max Z side.
    const Vec3 forward = Vec3::MakeHorizontalDir(-world.m[2][0], -world.m[2][2]);
    const float along = Dot(forward, toCentre);
    uint32_t side;
    if (along > kObstacleConeCos)
        side = kObstacleOpenMaxZ;
    else if (along < -kObstacleConeCos)
        side = kObstacleOpenMinZ;
    else
        side = forward.z * toCentre.x - forward.x * toCentre.z > 0.0f ? kObstacleOpenMaxX : kObstacleOpenMinX;
    return (b.flags & side) != 0;
}

// ---- ObstacleList ---------------------------------------------------------------

Obstacle* ObstacleList::Register(BaseEntity* entity) {
    // The entity is not searched for first: a second call for the same entity gives it a second
    // record.
    if (entity == nullptr) return nullptr;
    if (g_obstacles.count >= kMaxObstacles) {
        if (RulesWantOverflowMessage()) {
            const char* description = EntityDescription(entity);
            KYV_LOG_ERROR("Too many obstacles (max allowed %d), %s", kMaxObstacles,
                          description != nullptr && description[0] != '\0' ? description : "unknown");
        }
        return nullptr;
    }
    void* storage = TakeObstacleStorage();
    if (storage == nullptr) return nullptr;
    // Construction resets the box count and boxes, which matters for reused storage that still
    // holds old bytes and the free-list link.
    Obstacle* record = new (storage) Obstacle();
    // The id is stored instead of the pointer, so the queries can tell when the entity is gone.
    record->entity = entity->m_id;
    g_obstacles.records[g_obstacles.count++] = record;
    return record;
}

void ObstacleList::Unregister(Obstacle* record) {
    // Only a listed record goes to the free list: a second release of the
    // same record would hand it out twice.
    const int32_t index = FindObstacleRecord(record);
    if (index < 0) return;
    // Counting down first makes `count - index` the number of records behind the removed one: with
    // 5 records and index 1, 3 pointers move down.
    --g_obstacles.count;
    std::memmove(&g_obstacles.records[index], &g_obstacles.records[index + 1],
                 size_t(g_obstacles.count - index) * sizeof(Obstacle*));
    g_obstacles.records[g_obstacles.count] = nullptr;
    record->~Obstacle();
    record->boxCount = 0;
    // The link overwrites the record's first bytes, so it is written only after the destructor has
    // run.
    std::memcpy(static_cast<void*>(record), &g_obstacles.freeList, sizeof(void*));
    g_obstacles.freeList = record;
}

// Measures to the entity's origin, not to its boxes. The search ends at 32 hits in registration
// order, which need not be the nearest, so `out` needs room for kMaxNear pointers.
int32_t ObstacleList::CollectNear(float radius, const Vec3& point, const BaseEntity* excluded,
                                  BaseEntity** out) {
    if (out == nullptr) return 0;
    const Scene& scene = GetScene();
    const float radiusSq = radius * radius;
    int32_t found = 0;
    for (int32_t i = 0; i < g_obstacles.count && found < kMaxNear; ++i) {
        BaseEntity* entity = EntityId::Get(g_obstacles.records[i]->entity);
        if (entity == nullptr || entity == excluded) continue;
        const Vec3 origin = scene.WrapNear(entity->GetWorldTransform().GetTranslation(), point);
        // The sign is tested separately because squaring would make a radius of -5 act like 5.
        if (radius >= 0.0f && (origin - point).LengthSquared() <= radiusSq) out[found++] = entity;
    }
    return found;
}

bool ObstacleList::TestSphere(float radius, const Vec3& point, const BaseEntity* excluded, bool hardOnly) {
    if (!(radius > 0.0f)) return false; // no distance is below it
    const Scene& scene = GetScene();
    const float radiusSq = radius * radius;
    for (int32_t i = 0; i < g_obstacles.count; ++i) {
        const Obstacle* record = g_obstacles.records[i];
        BaseEntity* entity = EntityId::Get(record->entity);
        if (entity == nullptr || entity == excluded) continue;
        const Matrix4& world = entity->GetWorldTransform();
        // Here the point is moved next to the entity, the reverse of CollectNear, because the
        // boxes are placed by the entity's own matrix.
        const Vec3 nearPoint = scene.WrapNear(point, world.GetTranslation());
        const int32_t boxes = record->boxCount < Obstacle::kMaxBoxes ? record->boxCount : Obstacle::kMaxBoxes;
        for (int32_t b = 0; b < boxes; ++b) {
            const ObstacleBox& box = record->boxes[b];
            if (hardOnly && (box.flags & kObstacleHard) == 0) continue;
            const Vec3 closest = ClosestPointInOrientedBox(OrientedBox{world, box.min, box.max}, nearPoint);
            // A point inside a box is its own closest point, so it hits at distance 0. A box
            // exactly at the radius does not count, whereas CollectNear includes that distance.
            if ((closest - nearPoint).LengthSquared() < radiusSq) return true;
        }
    }
    return false;
}

void ObstacleList::Clear() {
    MemoryHeap* heap = GetGlobalHeap();
    while (g_obstacles.pages != nullptr) {
        // The link lives inside the page, so it is read before the page is freed.
        ObstaclePage* previous = g_obstacles.pages->previous;
        // After the Global heap is destroyed its pages are gone with it.
        if (heap != nullptr) heap->Free(g_obstacles.pages);
        g_obstacles.pages = previous;
    }
    // The free list and the array point into the freed pages and must be dropped with them; every
    // record pointer a caller still holds is invalid from here on.
    g_obstacles = ObstacleRegistry{};
}

int32_t ObstacleList::GetCount() {
    return g_obstacles.count;
}

Obstacle* ObstacleList::GetAt(int32_t index) {
    return index >= 0 && index < g_obstacles.count ? g_obstacles.records[index] : nullptr;
}

int32_t ObstacleList::GetPageCount() {
    return g_obstacles.pageCount;
}

} // namespace kyv::ai
