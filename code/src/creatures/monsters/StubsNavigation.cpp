// Link stand-ins for the creature navigation until its code lands: no goal
// is ever taken.
#include "creatures/monsters/BaseMonster.h"
#include "creatures/monsters/MonsterNavigation.h"

namespace kyv::game {

// Answers navigation requests as if no route could be found: goals and routes are refused, and
// facing and reachability tests fail. The updating and following calls leave the creature as it
// is, so it is not moved or turned from here. The one piece of state read is the creature's own
// m_goal.
bool MonsterNavigation::SetGoal(const MonsterGoal& goal, BaseMonster* creature, int32_t mode) {
    (void)goal, (void)creature, (void)mode;
    return false;
}
void MonsterNavigation::Update(BaseMonster* creature) {
    (void)creature;
}
Vec3 MonsterNavigation::GetGoalPos(const BaseMonster* creature) {
    // Reads m_goal directly, so a position stored there is returned even though SetGoal refuses
    // and GetGoalEntity is null. A null creature gives a default Vec3.
    return creature != nullptr ? creature->m_goal.position : Vec3{};
}
ai::BaseEntity* MonsterNavigation::GetGoalEntity(const BaseMonster* creature) {
    (void)creature;
    return nullptr;
}
bool MonsterNavigation::SetRouteGoal(BaseMonster* creature, float distance, const Vec3& direction) {
    (void)creature, (void)distance, (void)direction;
    return false;
}
bool MonsterNavigation::IsFacingNextPoint(const BaseMonster* creature) {
    (void)creature;
    return false;
}
void MonsterNavigation::FaceMoveDirection(const Vec3& direction, BaseMonster* creature) {
    (void)direction, (void)creature;
}
bool MonsterNavigation::RebuildRoute(BaseMonster* creature) {
    (void)creature;
    return false;
}
void MonsterNavigation::FollowRoute(BaseMonster* creature) {
    (void)creature;
}
void MonsterNavigation::SimplifyRoute(BaseMonster* creature, bool forced) {
    (void)creature, (void)forced;
}
bool MonsterNavigation::CanReachStraight(BaseMonster* creature, const Vec3& point, float distance,
                                         ai::BaseEntity* allowed) {
    (void)creature, (void)point, (void)distance, (void)allowed;
    // Refuses even a distance of 0, so a caller cannot count on a trivial straight move being
    // accepted.
    return false;
}

void BaseMonster::MoveAlongRoute() {}

} // namespace kyv::game
