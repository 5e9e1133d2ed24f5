#pragma once
// Three small registries that serve the vehicles: the obstacles computer
// drivers steer around (up to 256 entities with up to four local boxes
// each), the trafficator signs whose lights blink near the camera (up to
// 512), and the road map of path entities (up to 256; the game never makes
// one). Entities are held by id and resolved at every use, so an entity that
// is gone is skipped. Main thread only.
//
// ObstacleList.cpp holds the obstacles, TrafficatorsList.cpp the signs and
// RoadMap.cpp the road map.
#include <cstdint>

#include "core/Math.h"
#include "world/entity/EntityId.h"

namespace kyv::ai {

class BaseEntity;

// Obstacle box flags.
constexpr uint32_t kObstacleHard = 0x01;      // the drivers' sector fan and hard-only sphere tests
constexpr uint32_t kObstacleVsPursuer = 0x02; // counts even against a driver pursuing its entity
constexpr uint32_t kObstacleOpenMinX = 0x04;  // passable from one side (IsPassableFrom)
constexpr uint32_t kObstacleOpenMaxX = 0x08;
constexpr uint32_t kObstacleOpenMinZ = 0x10;
constexpr uint32_t kObstacleOpenMaxZ = 0x20;
constexpr uint32_t kObstacleOneWayMask = 0x3C;

struct ObstacleBox {
    Vec3 min;
    Vec3 max;
    uint32_t flags = 0;
};

// One registered entity's boxes, in its local space. Records are cut from
// pooled pages and owned by the list: a record is valid from Register until
// Unregister or Clear.
struct Obstacle {
    static constexpr int32_t kMaxBoxes = 4;

    EntityId entity;
    int32_t boxCount = 0;
    ObstacleBox boxes[kMaxBoxes];

    // Appends a box. False, with an ERROR line and the record unchanged,
    // when it holds four boxes already; false for a null record.
    static bool AddBox(Obstacle* record, const Vec3& min, const Vec3& max, uint32_t flags);
    // The entity's world matrix; the identity for a null record or an entity
    // that no longer resolves.
    static const Matrix4& GetTransform(const Obstacle* record);
    // Whether a driver at the point may ignore box `box`: never for a box
    // without one of the one-way flags (0x3C); always from inside the box's
    // ground rectangle (its local X and Z ranges, any height); otherwise when
    // the box opens to the side the point lies on, judged by the direction
    // from the point to the box's centre against the entity's horizontal
    // forward axis. False for a null record or a box index out of range.
    static bool IsPassableFrom(const Obstacle* record, int32_t box, const Vec3& point);
};

class ObstacleList {
public:
    static constexpr int32_t kMaxObstacles = 256;
    static constexpr int32_t kMaxNear = 32;
    // Records are cut in order from pages of this size taken from the
    // Global heap; a page starts with {previous page, next free position}.
    static constexpr uint32_t kPageSize = 34816;

    // A fresh record (entity set, no boxes) appended to the list: a released
    // record first, else the current page, else a new page. Null for a null
    // entity, when the heap refuses a page (ERROR line), or when 256 records
    // are registered; in that last case the ERROR "Too many obstacles (max
    // allowed 256), <entity description>" is logged only while gameplay
    // rules are installed whose status word is non-zero (world/entity/RulesStatus.h).
    static Obstacle* Register(BaseEntity* entity);
    // Takes the record out of the list (later ones keep their order), clears
    // its boxes and puts it on the free list. Null, or a record that is not
    // listed (already released, or from before a Clear), is ignored.
    static void Unregister(Obstacle* record);
    // The resolving entities other than the excluded one whose origin (its
    // copy nearest to the point across the level wrap) lies within radius of
    // the point, in list order; at most kMaxNear are written to out (room
    // for kMaxNear). Returns the number written; 0 for a null out.
    static int32_t CollectNear(float radius, const Vec3& point, const BaseEntity* excluded, BaseEntity** out);
    // True at the first box (only hard boxes when hardOnly) of a resolving
    // entity other than the excluded one whose oriented box comes closer than
    // radius to the point, the point taken to its copy nearest to the
    // entity's origin across the level wrap.
    static bool TestSphere(float radius, const Vec3& point, const BaseEntity* excluded, bool hardOnly);
    // Empties the list and the free list and gives every page back (at
    // container teardown and program exit): records held elsewhere are void.
    static void Clear();
    static int32_t GetCount();
    // The record at a list position; null outside 0..count-1.
    static Obstacle* GetAt(int32_t index);
    static int32_t GetPageCount();
};

class TrafficatorsList {
public:
    static constexpr int32_t kMaxTrafficators = 512;
    // The blink tick and the dark part at its start, in seconds of game time.
    static constexpr float kTickLength = 0.5f;
    static constexpr float kDarkTime = 0.2f;

    // Appends the entity, not lit. Nothing for null or an entity already
    // listed; with 512 entries the ERROR "Too many trafficator entities in
    // the TrafficatorSigns" and nothing added.
    static void Add(BaseEntity* entity);
    // Takes the entity's entry out (later ones keep their order), switching
    // its light off first when lit. Nothing for an entity not listed.
    static void Remove(BaseEntity* entity);
    // Once a frame, from the entity update: every listed sign whose scene
    // item was seen this frame and that stands within game_trafficatorGlowDist
    // of the camera (horizontally) is dark for the first 0.2 s of each 0.5 s
    // tick and lit for the rest, all in one phase; any other is dark. Lights
    // are switched only when they change: the model instance's light state
    // (pin User0, bits 16..19 of its pins) to 1 or 0.
    static void Update();
    // Forgets every entry (lights untouched) and restarts the ticks.
    static void Clear();
    static int32_t GetCount();
    // Whether the entity is listed and its light is on.
    static bool IsLit(const BaseEntity* entity);
};

// The registry of path entities. The game never creates one, so while none
// exists Get answers null and there is nothing to add paths to.
class RoadMap {
public:
    static constexpr int32_t kMaxPaths = 256;

    // The one road map, or null.
    static RoadMap* Get();
    // Makes the road map when there is none and answers it.
    static RoadMap* Create();
    // Deletes the road map (Get answers null again).
    static void Destroy();

    // Appends a path. Nothing for null or a path already listed; with 256
    // paths the FATAL "RoadMap: path overflow!!!" (logged only) and nothing
    // added.
    void AddPath(BaseEntity* path);
    // Takes the path out (later ones keep their order); nothing when it is
    // not listed.
    void RemovePath(BaseEntity* path);
    // Forgets every path.
    void Clear();
    int32_t GetPathCount() const { return m_count; }
    // The path at a position; null outside 0..count-1.
    BaseEntity* GetPath(int32_t index) const;

private:
    RoadMap() = default;

    int32_t m_count = 0;
    BaseEntity* m_paths[kMaxPaths] = {};
};

} // namespace kyv::ai
