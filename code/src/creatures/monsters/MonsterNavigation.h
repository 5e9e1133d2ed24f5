#pragma once
// How a creature walks to its goal: a point, an entity or its enemy. Keeps
// the creature's goal record and route, asks the world graph for routes (a
// direct one for near goals, over the graph for far ones), follows the route
// point by point, steps around what blocks it with the move probe's detour
// search, shortens the route where points ahead can be reached straight,
// refreshes it while a moving goal moves and retries failed searches for a
// while. The creature's think calls Update once per think; states set goals
// with SetGoal and read the arrival mark (kNavArrived). Everything works in
// the creature's own fixed buffers. Main thread only.
#include <cstdint>

#include "core/Math.h"
#include "creatures/monsters/MonsterGoal.h"

namespace kyv::ai {
class BaseEntity;
}

namespace kyv::game {

class BaseMonster;

struct MonsterNavigation {
    static constexpr float kNearDistance = 12.0f;
    static constexpr float kRetryPeriod = 0.4f;
    static constexpr float kRetryWindow = 1.5f;
    static constexpr float kNearRefreshPeriod = 0.5f;
    static constexpr float kFarRefreshPeriod = 1.0f;

    // SetGoal's modes.
    static constexpr int32_t kModeDeferred = 0x1;  // search at the next update
    static constexpr int32_t kModeFullRoute = 0x2; // build the whole route now

    // Sets the goal and starts its route; whether a route is in place (or the
    // deferral was accepted). An activity the model lacks is logged once
    // (ERROR) and replaced by the class's run (else walk); a kind-0 goal
    // stops the creature and answers false.
    static bool SetGoal(const MonsterGoal& goal, BaseMonster* creature, int32_t mode);
    // Once per think: refresh, search or follow. A failed search sets
    // kNavFailed, which stops navigation until the next SetGoal.
    static void Update(BaseMonster* creature);
    static Vec3 GetGoalPos(const BaseMonster* creature);
    static ai::BaseEntity* GetGoalEntity(const BaseMonster* creature);
    // A wandering route of about the distance, preferring the direction; on
    // success a deferred point goal at its end.
    static bool SetRouteGoal(BaseMonster* creature, float distance, const Vec3& direction);
    static bool IsFacingNextPoint(const BaseMonster* creature);
    // Turns toward a movement direction blended with the attention list.
    static void FaceMoveDirection(const Vec3& direction, BaseMonster* creature);

    // The steps of Update, open for the states and the tests.
    // The route search: false gives up (a far goal without a world graph,
    // or the retry window has passed); true keeps going, with the route in
    // place or a retry due.
    static bool RebuildRoute(BaseMonster* creature);
    static void FollowRoute(BaseMonster* creature);
    static void SimplifyRoute(BaseMonster* creature, bool forced);
    static bool CanReachStraight(BaseMonster* creature, const Vec3& point, float distance,
                                 ai::BaseEntity* allowed);
};

// BaseMonster::MoveAlongRoute is defined with the navigation.

} // namespace kyv::game
