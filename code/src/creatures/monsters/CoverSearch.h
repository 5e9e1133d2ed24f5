#pragma once
// Where a creature can go to hide from a threat or to get a line of fire on
// a target: node searches over the level's world graph (nearest qualifying
// node first, by squared distance from the creature) and short side steps
// to the left and right of the creature. Each search fills a point goal
// (kind 3) for MonsterNavigation::SetGoal, or a kind-0 goal when nothing
// qualifies, and answers whether it found one. The node searches reuse the
// world graph's visited bits and open list: they allocate nothing and must
// not run nested. Main thread only.
#include <cstdint>

#include "core/Math.h"
#include "creatures/monsters/MonsterGoal.h"

namespace kyv::ai {
class BaseEntity;
}

namespace kyv::game {

class BaseMonster;

class CoverSearch {
public:
    // Cover from a threat entity seen at threatPoint (its eye point when it
    // is a character).
    static bool FindCoverFromEntity(ai::BaseEntity* threat, const Vec3& threatPoint, MonsterGoal& goal,
                                    BaseMonster* creature, float nearDistance, float farDistance);
    // A node between near (at most half of far) and far from the creature
    // whose eye point is hidden from threatEye; links toward the threat are
    // not followed.
    static bool FindCoverNode(MonsterGoal& goal, BaseMonster* creature, const Vec3& threatPoint,
                              const Vec3& threatEye, float nearDistance, float farDistance);
    // A node between near and far from which the creature's eyes see the
    // target's aim point.
    static bool FindFiringNode(MonsterGoal& goal, BaseMonster* creature, ai::BaseEntity* target,
                               const Vec3& targetPoint, float nearDistance, float farDistance);
    // Side steps of 0.9 (up to 5 each way) to a reachable hidden point
    // farther than the distance.
    static bool FindSideCover(ai::BaseEntity* threat, MonsterGoal& goal, BaseMonster* creature, float distance);
    // Side steps of 1.25 (up to 4 each way) to a reachable point with a line
    // of fire.
    static bool FindSideFiringPosition(MonsterGoal& goal, BaseMonster* creature, ai::BaseEntity* target,
                                       const Vec3& targetPoint, float distance);
    // A trace from the eye point to the point hits the world or a sight
    // blocker.
    static bool IsHiddenFrom(BaseMonster* creature, const Vec3& point, const Vec3& eyePoint);
    // A trace from the point to the aim point hits nothing or the target.
    static bool CanSeeTarget(BaseMonster* creature, const Vec3& point, ai::BaseEntity* target,
                             const Vec3& aimPoint);

    // The node the last successful node search chose (rotates the order in
    // which the next search expands a node's links).
    static int32_t GetLastChosenNode();
    static void SetLastChosenNode(int32_t node);
};

} // namespace kyv::game
