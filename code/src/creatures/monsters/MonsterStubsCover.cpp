// Link placeholders until the cover search lands.
#include "creatures/monsters/BaseMonster.h"
#include "creatures/monsters/CoverSearch.h"

namespace kyv::game {
using namespace ai;
// The goal handed in is re-initialised with kGoalNone before false is returned, as in the four
// searches below. A caller that reuses one MonsterGoal for several searches must therefore read
// nothing from it after a failed one.
bool CoverSearch::FindCoverFromEntity(BaseEntity*, const Vec3&, MonsterGoal& goal, BaseMonster*, float, float) {
    goal.Init(kGoalNone);
    return false;
}
bool CoverSearch::FindCoverNode(MonsterGoal& goal, BaseMonster*, const Vec3&, const Vec3&, float, float) {
    goal.Init(kGoalNone);
    return false;
}
bool CoverSearch::FindFiringNode(MonsterGoal& goal, BaseMonster*, BaseEntity*, const Vec3&, float, float) {
    goal.Init(kGoalNone);
    return false;
}
bool CoverSearch::FindSideCover(BaseEntity*, MonsterGoal& goal, BaseMonster*, float) {
    goal.Init(kGoalNone);
    return false;
}
bool CoverSearch::FindSideFiringPosition(MonsterGoal& goal, BaseMonster*, BaseEntity*, const Vec3&, float) {
    goal.Init(kGoalNone);
    return false;
}
// Both visibility tests answer false for any position, so neither result can tell two positions
// apart.
bool CoverSearch::IsHiddenFrom(BaseMonster*, const Vec3&, const Vec3&) { return false; }
bool CoverSearch::CanSeeTarget(BaseMonster*, const Vec3&, BaseEntity*, const Vec3&) { return false; }
int32_t CoverSearch::GetLastChosenNode() { return 0; }
void CoverSearch::SetLastChosenNode(int32_t) {}
// Neither cover state touches its stage argument or names a next state; each call just answers
// kStateResultWait.
int32_t BaseMonster::StateCoverFromBestSound(int32_t&) { return kStateResultWait; }
int32_t BaseMonster::StateCoverFromDamage(int32_t&) { return kStateResultWait; }
} // namespace kyv::game
