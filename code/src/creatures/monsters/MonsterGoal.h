#pragma once
// A creature's movement goal, kept in the world's 36-byte goal record (so a
// save keeps it field by field), and the navigation marks beside it.
#include <cstdint>

#include "core/Math.h"
#include "world/entity/StateThread.h"

namespace kyv::game {

// Goal kinds.
inline constexpr int32_t kGoalNone = 0;
inline constexpr int32_t kGoalEntity = 1;
inline constexpr int32_t kGoalEnemy = 2;
inline constexpr int32_t kGoalPoint = 3;

// Navigation marks: bits 0..2 of a creature's frame flags.
inline constexpr uint8_t kNavFailed = 0x01;      // no route could be found; navigation waits for a new goal
inline constexpr uint8_t kNavRouteNeeded = 0x02; // the route is to be searched
inline constexpr uint8_t kNavArrived = 0x04;     // the goal was reached
inline constexpr uint8_t kNavMarks = 0x07;

// kind, position (the point; an entity's centre; the enemy's last known
// position), node (the goal's world-graph node, -1 none), activity (the
// movement activity, 0: the class's run), arriveDistance (not above 0: twice
// the hull radius), cornerDistance (negative: the hull radius), entity (the
// goal entity's or the enemy's id, -1 none).
struct MonsterGoal : ai::CreatureGoal {
    // The kind with a zero position, node -1, activity 0, both distances -1
    // and no entity.
    void Init(int32_t goalKind) {
        kind = goalKind;
        position = Vec3{};
        node = -1;
        activity = 0;
        arriveDistance = -1.0f;
        cornerDistance = -1.0f;
        entity = -1;
    }
    // A point goal with the defaults of Init.
    void InitPoint(const Vec3& point) {
        Init(kGoalPoint);
        position = point;
    }
};
static_assert(sizeof(MonsterGoal) == sizeof(ai::CreatureGoal));

} // namespace kyv::game
