#pragma once
// Three small registries that serve the vehicles: the obstacles computer
// drivers steer around (up to 256 entities with up to four local boxes
// each), the trafficator signs whose lights blink near the camera (up to
// 512), and the road map of path entities (up to 256; the game never makes
// one). Main thread only.
#include <cstdint>

#include "core/Math.h"
#include "world/EntityId.h"

namespace kyv::ai {

class BaseEntity;

// Obstacle box flags.
constexpr uint32_t kObstacleHard = 0x01;        // the drivers' sector fan and hard-only sphere tests
constexpr uint32_t kObstacleVsPursuer = 0x02;   // counts even against a driver pursuing its entity
constexpr uint32_t kObstacleOpenMinX = 0x04;    // passable from one side (IsPassableFrom)
constexpr uint32_t kObstacleOpenMaxX = 0x08;
constexpr uint32_t kObstacleOpenMinZ = 0x10;
constexpr uint32_t kObstacleOpenMaxZ = 0x20;

struct ObstacleBox {
    Vec3 min;
    Vec3 max;
    uint32_t flags = 0;
};

// One registered entity's boxes, in its local space. Records are cut from
// pooled pages and owned by the list.
struct Obstacle {
    static constexpr int32_t kMaxBoxes = 4;

    EntityId entity;
    int32_t boxCount = 0;
    ObstacleBox boxes[kMaxBoxes];

    // False, with an ERROR line, when the record holds four boxes already.
    static bool AddBox(Obstacle* record, const Vec3& min, const Vec3& max, uint32_t flags);
    // The entity's world matrix (the entity must exist).
    static const Matrix4& GetTransform(const Obstacle* record);
    static bool IsPassableFrom(const Obstacle* record, int32_t box, const Vec3& point);
};

class ObstacleList {
public:
    static constexpr int32_t kMaxObstacles = 256;
    static constexpr int32_t kMaxNear = 32;

    // A record for the entity, or null when 256 are registered.
    static Obstacle* Register(BaseEntity* entity);
    static void Unregister(Obstacle* record);
    // Entities within radius of the point (across the level wrap), at most 32.
    static int32_t CollectNear(float radius, const Vec3& point, const BaseEntity* excluded, BaseEntity** out);
    static bool TestSphere(float radius, const Vec3& point, const BaseEntity* excluded, bool hardOnly);
    // Releases every record and page.
    static void Clear();
    static int32_t GetCount();
    static Obstacle* GetAt(int32_t index);
};

class TrafficatorsList {
public:
    static constexpr int32_t kMaxTrafficators = 512;

    static void Add(BaseEntity* entity);
    static void Remove(BaseEntity* entity);
    // Once a frame, from the entity update.
    static void Update();
    static void Clear();
    static int32_t GetCount();
};

// The registry of path entities; the game never creates one, so while none
// exists adding and removing paths does nothing.
class RoadMap {
public:
    static constexpr int32_t kMaxPaths = 256;

    static RoadMap* Get();
    void AddPath(BaseEntity* path);
    void RemovePath(BaseEntity* path);
    void Clear();
};

} // namespace kyv::ai
