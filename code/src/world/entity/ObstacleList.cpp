/*
 * Registered obstacles live in a packed pointer array in registration order, while the records
 * themselves sit in pooled storage, so closing a gap in the array moves pointers and leaves the
 * records where callers hold them. Register hands out an empty record, Obstacle::AddBox then fills
 * it, and Unregister or Clear ends its life. The queries walk the array, resolve the entity id of
 * each record they reach and place the boxes with the entity's current world matrix, so nothing
 * has to be updated here when an entity moves.
 */
#include "world/entity/ObstacleList.h"

#include <cstring>
#include <new>

#include "core/Log.h"
#include "render/ModelManager.h"
#include "scene/Scene.h"
#include "world/entity/BaseEntity.h"
#include "world/entity/EntityContainer.h"
#include "world/entity/RulesStatus.h"

namespace kyv::ai {

namespace {

// One cos(45 degrees): the forward and backward cones of IsPassableFrom.
constexpr float kObstacleConeCos = 0.7071f;

// Has static storage because GetTransform returns a reference, which must outlive the call.
const Matrix4 kObstacleIdentity = Matrix4::Identity();

// Slots 0 to count - 1 hold listed records without gaps, and the slots from count on are null.
struct ObstacleRegistry {
    int32_t count = 0;
    Obstacle* records[ObstacleList::kMaxObstacles] = {};
};
ObstacleRegistry g_obstacles;

// Records of their own size, cut in order from pages whose header links the
// previous page and holds the next free place; released ones are reused
// first.
RecordPool& ObstaclePool() {
    static RecordPool pool(uint32_t(sizeof(Obstacle)), ObstacleList::kPageSize, uint32_t(alignof(void*)));
    return pool;
}

// Compares addresses only and never reads through the pointer, so a null or unlisted one just
// gives -1.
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
    if (record == nullptr) return false;
    if (record->boxCount >= kMaxBoxes) {
        KYV_LOG_ERROR("Only %d obstacle bexes allowed per entity", kMaxBoxes);
        return false;
    }
    // The corners are stored as given: min must be the lower one on each axis, or the range test
    // in IsPassableFrom can never match.
    record->boxes[record->boxCount++] = ObstacleBox{min, max, flags};
    return true;
}

const Matrix4& Obstacle::GetTransform(const Obstacle* record) {
    BaseEntity* entity = record != nullptr ? EntityId::Get(record->entity) : nullptr;
    return entity != nullptr ? entity->GetWorldTransform() : kObstacleIdentity;
}

bool Obstacle::IsPassableFrom(const Obstacle* record, int32_t box, const Vec3& point) {
    // boxCount is a public field, so the index is also held against the array's real size.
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
    // Forward is the local -Z axis. With an identity matrix and the box centred on the origin, a
    // point at z = 10 gives toCentre (0, 0, -1), along = 1 and the MaxZ side; a point at x = 10
    // gives along = 0, a cross term of 1 and the MaxX side.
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
    if (entity == nullptr) return nullptr;
    // Tested before the pool is asked, so a refusal takes no storage. An entity's earlier record
    // is not looked for: registering it twice lists it twice, and CollectNear can then report it
    // twice.
    if (g_obstacles.count >= kMaxObstacles) {
        if (RulesWantOverflowMessage()) {
            const char* description = EntityDescription(entity);
            KYV_LOG_ERROR("Too many obstacles (max allowed %d), %s", kMaxObstacles,
                          description != nullptr && description[0] != '\0' ? description : "unknown");
        }
        return nullptr;
    }
    void* storage = ObstaclePool().Alloc();
    if (storage == nullptr) {
        KYV_LOG_ERROR("ObstacleList: no memory for a page of obstacles");
        return nullptr;
    }
    // Constructing anew resets the box count and flags, so reused storage shows nothing of its
    // former owner.
    Obstacle* record = new (storage) Obstacle();
    record->entity = entity->m_id;
    g_obstacles.records[g_obstacles.count++] = record;
    return record;
}

void ObstacleList::Unregister(Obstacle* record) {
    // Only a listed record goes to the free list: a second release of the
    // same record would hand it out twice.
    const int32_t index = FindObstacleRecord(record);
    if (index < 0) return;
    --g_obstacles.count;
    // With five records and index 1, count is now 4 and three pointers move from slots 2..4 to
    // 1..3; slot 4 is then nulled. For the last record the size is zero.
    std::memmove(&g_obstacles.records[index], &g_obstacles.records[index + 1],
                 size_t(g_obstacles.count - index) * sizeof(Obstacle*));
    g_obstacles.records[g_obstacles.count] = nullptr;
    record->~Obstacle();
    record->boxCount = 0;
    ObstaclePool().Free(record);
}

int32_t ObstacleList::CollectNear(float radius, const Vec3& point, const BaseEntity* excluded,
                                  BaseEntity** out) {
    if (out == nullptr) return 0;
    const Scene& scene = GetScene();
    const float radiusSq = radius * radius;
    int32_t found = 0;
    // The walk stops at kMaxNear hits, so a full result holds the first ones listed, not the
    // nearest.
    for (int32_t i = 0; i < g_obstacles.count && found < kMaxNear; ++i) {
        BaseEntity* entity = EntityId::Get(g_obstacles.records[i]->entity);
        if (entity == nullptr || entity == excluded) continue;
        const Vec3 origin = scene.WrapNear(entity->GetWorldTransform().GetTranslation(), point);
        // The sign is tested separately because squaring would turn a radius of -5 into a reach of
        // 5.
        if (radius >= 0.0f && (origin - point).LengthSquared() <= radiusSq) out[found++] = entity;
    }
    return found;
}

bool ObstacleList::TestSphere(float radius, const Vec3& point, const BaseEntity* excluded, bool hardOnly) {
    // Written as a negation so that a NaN radius is turned away too.
    if (!(radius > 0.0f)) return false; // no distance is below it
    const Scene& scene = GetScene();
    const float radiusSq = radius * radius;
    for (int32_t i = 0; i < g_obstacles.count; ++i) {
        const Obstacle* record = g_obstacles.records[i];
        BaseEntity* entity = EntityId::Get(record->entity);
        if (entity == nullptr || entity == excluded) continue;
        const Matrix4& world = entity->GetWorldTransform();
        // Here the point is moved rather than the entity, since the boxes are placed by the
        // entity's own matrix.
        const Vec3 nearPoint = scene.WrapNear(point, world.GetTranslation());
        const int32_t boxes = record->boxCount < Obstacle::kMaxBoxes ? record->boxCount : Obstacle::kMaxBoxes;
        for (int32_t b = 0; b < boxes; ++b) {
            const ObstacleBox& box = record->boxes[b];
            if (hardOnly && (box.flags & kObstacleHard) == 0) continue;
            const Vec3 closest = ClosestPointInOrientedBox(OrientedBox{world, box.min, box.max}, nearPoint);
            // Strictly closer: at radius 2 a box exactly 2 away does not count, while CollectNear
            // accepts an origin at that distance.
            if ((closest - nearPoint).LengthSquared() < radiusSq) return true;
        }
    }
    return false;
}

void ObstacleList::Clear() {
    // Pages and pointers must go together, as any pointer left in the list would lead into storage
    // already given back.
    ObstaclePool().FreeAll();
    g_obstacles = ObstacleRegistry{};
}

int32_t ObstacleList::GetCount() {
    return g_obstacles.count;
}

Obstacle* ObstacleList::GetAt(int32_t index) {
    // Positions shift down after Unregister, so a loop that removes records should run from the
    // end.
    return index >= 0 && index < g_obstacles.count ? g_obstacles.records[index] : nullptr;
}

int32_t ObstacleList::GetPageCount() {
    return int32_t(ObstaclePool().BlockCount());
}

} // namespace kyv::ai
