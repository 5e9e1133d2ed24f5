// Monster navigation: goals, route searches with their retry window, route
// following with detours, route shortening, and the activity and heading of
// a moving creature.
#include "creatures/monsters/MonsterNavigation.h"

#include <algorithm>
#include <cmath>

#include "core/Cvar.h"
#include "core/Log.h"
#include "core/Timer.h"
#include "creatures/creatures/MoveProbe.h"
#include "creatures/monsters/BaseMonster.h"
#include "physics/PhysicsTraces.h"
#include "render/RenderModel.h"
#include "render/Sequence.h"
#include "world/ai/NavHulls.h"
#include "world/ai/NavMesh.h"
#include "world/ai/WorldGraph.h"

// The navigation's log lines name their own source.
#define NAV_LOG_ERROR(...)                                                                                   \
    ::kyv::LogPrint("Pelnor/MonsterNavigation", __LINE__, ::kyv::LOG_ERROR, __VA_ARGS__)

namespace kyv::game {

using namespace ai;

namespace {

// At 0 SimplifyRoute returns at once, so creatures walk to every point of the route in turn; any
// other value turns all three shortening passes on.
Cvar g_aiUsePathSimplify("ai_usePathSimplify", "1",
                         "Creatures shorten their routes where points ahead are reachable", CVAR_NOSAVE, 0,
                         1);
Cvar g_aiDebugNav("ai_debugNav", "0", "Creature navigation debug switch", CVAR_NOSAVE, 0, 1);

constexpr int32_t kNavActivityWalk = 9;
// SetGoal tries the run first when a goal brings no usable activity and falls back to the walk
// when the creature has no sequence for the translated run.
constexpr int32_t kNavActivityRun = 10;
// The search bits of the creature's m_memory.
constexpr int32_t kNavSearchBits = BaseMonster::kMemoryUseGraph | BaseMonster::kMemoryRouteRetry;
// Route points shortening never passes.
constexpr int32_t kNavKeepPoint = kNavPointFarEnd | kNavPointStraight;
constexpr int32_t kNavPointDetour = 0x02;
// cos 40 degrees: the close pass only tests candidates the creature faces.
constexpr float kNavFacingCos = 0.766f;
// Heading of a direction, degrees, at the factor the headings are kept in.
constexpr float kNavDegreesPerRadian = 57.2957763671875f;
// Drawn creatures are shortened twice as often.
constexpr float kNavSimplifyPeriodVisible = 0.5f;
constexpr float kNavSimplifyPeriodHidden = 1.0f;
constexpr uint32_t kNavDrawViewMask = 0x01F7FFFFu;
// The reach test's line trace: every kind of body, the walking characters' mask.
constexpr uint32_t kNavReachTraceKinds = 3u;
constexpr uint32_t kNavReachTraceMask = 2371u;
// A hit this close to the traced point's end is the surface the point lies on.
constexpr float kNavReachEndTolerance = 0.01f;

float NavNow() {
    return GetGameTimer().GetGameTime();
}

// Height is left out on purpose: near, corner and arrival tests all compare ground distances, and
// callers that care about height check y themselves.
float NavFlatDist(const Vec3& a, const Vec3& b) {
    const float dx = a.x - b.x, dz = a.z - b.z;
    return std::sqrt(dx * dx + dz * dz);
}

float NavDist(const Vec3& a, const Vec3& b) {
    return (a - b).Length();
}

// The range check matters because m_hullType indexes kNavHulls directly; a creature with a type
// outside the table gets null here and a radius of 0 from NavHullRadius.
const NavHull* NavHullOf(const BaseMonster* creature) {
    const int32_t hull = creature->m_hullType;
    return hull >= 0 && hull < kNavHullCount ? &kNavHulls[hull] : nullptr;
}

float NavHullRadius(const BaseMonster* creature) {
    const NavHull* hull = NavHullOf(creature);
    return hull != nullptr ? hull->radius : 0.0f;
}


int32_t NavAggressiveIdle() {
    // The name is looked up once, on the first call, and the number is kept for every creature
    // after that. Callers still pass it through TranslateActivity, which is asked per creature.
    static const int32_t activity = LookupActivity("AGGRESSIVE_IDLE");
    return activity;
}

void NavSetMarks(BaseMonster* creature, uint8_t marks) {
    creature->m_frameFlags |= marks;
}
void NavClearMarks(BaseMonster* creature, uint8_t marks) {
    creature->m_frameFlags &= uint8_t(~marks);
}
bool NavHasMark(const BaseMonster* creature, uint8_t mark) {
    return (creature->m_frameFlags & mark) != 0;
}

// The creature's heading as a horizontal unit vector.
Vec3 NavFacing(BaseMonster* creature) {
    const Vec3 dir = creature->GetDir();
    return Vec3::MakeHorizontalDir(dir.x, dir.z);
}

// Both builders start from an empty route (no last node).
bool NavBuildDirect(BaseMonster* creature, const MoveProbe& probe) {
    // The old route is gone before the search starts, so a failed build does not leave it in
    // place. A caller that wants to fall back on it must copy it first, as NavRefreshMovingGoal
    // does.
    creature->m_route.Clear();
    const MonsterGoal& goal = creature->m_goal;
    return GetWorldGraph().BuildDirectRoute(goal.position, probe, creature->GetWorldPosition(),
                                            creature->m_route, goal.arriveDistance, goal.node,
                                            MonsterNavigation::GetGoalEntity(creature));
}

bool NavBuildGraph(BaseMonster* creature, const MoveProbe& probe) {
    creature->m_route.Clear();
    const MonsterGoal& goal = creature->m_goal;
    return GetWorldGraph().BuildGraphRoute(probe, creature->GetWorldPosition(), goal.position,
                                           creature->m_route, goal.arriveDistance, goal.node,
                                           MonsterNavigation::GetGoalEntity(creature));
}

// This picks the kind of search: under 12 units on the ground a direct route is tried first, from
// 12 units on the graph is used. It reads the stored goal position, so a moving goal must be
// refreshed before the call.
bool NavIsNear(BaseMonster* creature) {
    return NavFlatDist(creature->GetWorldPosition(), creature->m_goal.position) <
           MonsterNavigation::kNearDistance;
}

// Replaces the route's next point by a point on the segment toward the one
// beyond it: the next point goes (its node becoming the last node) and the
// point comes in with no node, the length of the point beyond plus its
// distance to it, and no flags.
void NavReplaceNextPoint(NavPath& route, const Vec3& point) {
    if (route.m_count < 2) return;
    // Routes are stored back to front: m_points[0] is the end and m_points[m_count - 1] the point
    // walked to next, so the one beyond it sits at m_count - 2. As an example of the new length, a
    // point 3 units before one whose length is 4 gets 7.
    const NavPathPoint beyond = route.m_points[route.m_count - 2];
    route.PopBack();
    route.PushBack(point, -1, beyond.length + NavDist(beyond.position, point), 0);
}

// The shortening walk's parameters.
struct NavWalkParams {
    // budget is how far along the route candidates may lie, measured from the creature; radius is
    // how far away on the ground a candidate may be and still be tested; tries caps the reach
    // tests of one walk, which are its costly part.
    float budget;
    float radius;
    float step;
    int32_t tries;
};

NavWalkParams NavLookAheadParams(bool visible, bool smallHull) {
    // A drawn creature looks farther in finer steps and may test four candidates, while a hidden
    // one gets a single test. The values are budget, radius, step and tries, in that order.
    if (smallHull) return visible ? NavWalkParams{8.0f, 4.0f, 1.0f, 4} : NavWalkParams{6.0f, 3.0f, 1.5f, 1};
    return visible ? NavWalkParams{12.0f, 6.0f, 1.5f, 4} : NavWalkParams{8.0f, 5.0f, 2.0f, 1};
}

NavWalkParams NavCloseParams(bool visible, bool smallHull) {
    // Budget and radius are equal here and only one test is allowed, because this walk runs on
    // every SimplifyRoute call that reaches it, not on a timer.
    if (smallHull) return visible ? NavWalkParams{3.2f, 3.2f, 0.8f, 1} : NavWalkParams{1.8f, 1.8f, 0.6f, 1};
    return visible ? NavWalkParams{5.0f, 5.0f, 1.0f, 1} : NavWalkParams{2.5f, 2.5f, 0.8f, 1};
}

// The hull whose shortening walks are kept short.
constexpr int32_t kNavSmallHull = 2;

// The recursive shortening walk. index counts back from the next point; the
// candidate moves from that point toward the one beyond it (step by step, or
// onto it when closer than 1.1 steps) while budget lasts and the point may be
// passed; candidates are tested on the way back, the farthest first, and the
// first reachable one shortens the route.
bool NavSimplifyFrom(BaseMonster* creature, int32_t index, const Vec3& candidate, float budget, bool skipTest,
                     const NavWalkParams& params, bool facingTest, int32_t& tries) {
    NavPath& route = creature->m_route;
    // Index 0 is the point walked to next, and a growing index moves toward m_points[0], the
    // route's end.
    const int32_t current = route.m_count - 1 - index;
    if (current < 0) return false;
    const Vec3 position = creature->GetWorldPosition();
    // Going on needs a point beyond, some budget left and a current point without a keep flag.
    // Otherwise the recursion turns round here and the tests begin with this candidate.
    if (current >= 1 && budget > 0.0f && (route.m_points[current].flags & kNavKeepPoint) == 0) {
        const Vec3 beyond = route.m_points[current - 1].position;
        const float distance = NavDist(candidate, beyond);
        int32_t childIndex = index;
        Vec3 child = beyond;
        float childBudget = budget;
        // The margin avoids a tiny last step: with a step of 1.5, a remainder of 1.6 is below 1.65
        // and goes straight onto the point. It also catches a distance of zero, so the division in
        // the other branch cannot divide by zero.
        if (distance < 1.1f * params.step) {
            childIndex = index + 1;
            childBudget = budget - distance;
        } else {
            child = candidate + (beyond - candidate) * (params.step / distance);
            childBudget = budget - params.step;
        }
        // A candidate that is too far is skipped but still walked through, since a bending route
        // may come back into range. With radius 6 and the next point 5 away at a right-angled
        // bend, steps of 1.5 give 5.2 and 5.8, which are tested, and 6.7, which is not.
        const bool childSkip = NavFlatDist(position, child) > params.radius + 0.1f;
        if (NavSimplifyFrom(creature, childIndex, child, childBudget, childSkip, params, facingTest, tries))
            return true;
    }
    // tries is shared by the whole recursion through the reference, so once the farthest
    // candidates have used it up, the nearer ones are given up untested.
    if (skipTest || tries <= 0) return false;
    if (facingTest) {
        const Vec3 toward = candidate - position;
        const Vec3 dir = Vec3::MakeHorizontalDir(toward.x, toward.z);
        // A candidate outside the facing cone is dropped before the counter goes down, so it does
        // not cost one of the allowed tests.
        if (Dot(NavFacing(creature), dir) <= kNavFacingCos) return false;
    }
    --tries;
    if (!MonsterNavigation::CanReachStraight(creature, candidate, creature->m_goal.cornerDistance,
                                             MonsterNavigation::GetGoalEntity(creature)))
        return false;
    // Removing index points makes the point the candidate was stepped from the next one. If the
    // candidate lies on that point the route is finished; otherwise the point is swapped for the
    // candidate. The 0.01 tolerance keeps a point, with its node and flags, from being replaced by
    // a copy of itself.
    for (int32_t i = 0; i < index; ++i) route.PopBack();
    if (route.m_count > 0 && NavFlatDist(candidate, route.m_points[route.m_count - 1].position) > 0.01f)
        NavReplaceNextPoint(route, candidate);
    return true;
}

// A moving goal (an entity or the enemy) moves the route's end: at most every
// 0.5 s near the goal, 1 s far from it.
void NavRefreshMovingGoal(BaseMonster* creature) {
    // Point goals leave at once, since their end does not move.
    MonsterGoal& goal = creature->m_goal;
    if (goal.kind != kGoalEntity && goal.kind != kGoalEnemy) return;
    const Vec3 position = creature->GetWorldPosition();
    const float now = NavNow();
    const float period = NavFlatDist(position, goal.position) < MonsterNavigation::kNearDistance
                             ? MonsterNavigation::kNearRefreshPeriod
                             : MonsterNavigation::kFarRefreshPeriod;
    // The time is stored before the entity is looked up, so a goal whose entity is gone also waits
    // a full period before the next attempt.
    if (now - creature->m_lastRouteUpdateTime < period) return;
    creature->m_lastRouteUpdateTime = now;
    BaseEntity* entity = MonsterNavigation::GetGoalEntity(creature);
    if (entity == nullptr) return;
    // An enemy is followed to where the creature last knew it to be, not to where it really is; an
    // entity goal uses the true centre.
    goal.position = goal.kind == kGoalEnemy ? creature->m_enemyLastKnownPos : entity->GetCenter();
    NavPath& route = creature->m_route;
    if (route.m_count > 0) {
        const Vec3& end = route.m_points[0].position;
        // The route is kept while its end still lies within the arrive distance of the goal and
        // the creature has not come that close to the end. With an arrive distance of 2, a goal
        // that drifts 1.5 from the end causes no new search until the creature is within 2 of that
        // end.
        if (NavFlatDist(goal.position, end) <= goal.arriveDistance &&
            NavFlatDist(position, end) > goal.arriveDistance)
            return;
    }
    // The builders clear the route, so the old one is copied first and put back when the search
    // fails; the creature then keeps walking its older way instead of stopping.
    NavPath saved;
    saved.Assign(route);
    MoveProbe probe;
    probe.Init(creature);
    const bool built = NavIsNear(creature) ? NavBuildDirect(creature, probe) : NavBuildGraph(creature, probe);
    if (!built) route.Assign(saved);
}

} // namespace

bool MonsterNavigation::SetGoal(const MonsterGoal& goal, BaseMonster* creature, int32_t mode) {
    if (creature == nullptr) return false;
    MonsterGoal& own = creature->m_goal;
    // The goal is copied before any check, so a goal of kind kGoalNone replaces the old one too,
    // and Update then does nothing for this creature.
    own = goal;
    if (own.kind == kGoalNone) return false;

    const float radius = NavHullRadius(creature);
    // Zero counts as unset for the arrive distance but not for the corner distance, where only a
    // negative value asks for the default. With a hull radius of 0.5 the defaults are 1.0 and 0.5.
    if (own.arriveDistance <= 0.0f) own.arriveDistance = 2.0f * radius;
    if (own.cornerDistance < 0.0f) own.cornerDistance = radius;

    if (own.activity != 0 && !creature->HasSequenceFor(own.activity)) {
        NAV_LOG_ERROR("'%s' has not activity '%s'", creature->GetName(), GetActivityName(own.activity));
        // Resetting to 0 sends the unusable activity into the same default choice as a goal that
        // named none.
        own.activity = 0;
    }
    if (own.activity == 0) {
        const int32_t run = creature->TranslateActivity(kNavActivityRun);
        own.activity = creature->HasSequenceFor(run) ? run : creature->TranslateActivity(kNavActivityWalk);
    }

    if (own.kind == kGoalEnemy) {
        // A position given with an enemy goal is overwritten, whereas an entity goal keeps a
        // position the caller filled in and takes the entity's centre only when it is zero.
        own.position = creature->m_enemyLastKnownPos;
        BaseEntity* enemy = creature->GetEnemy();
        own.entity = enemy != nullptr ? enemy->m_id.value : -1;
    } else if (own.kind == kGoalEntity && own.position.IsZero()) {
        if (BaseEntity* entity = EntityId::Get(EntityId(own.entity))) own.position = entity->GetCenter();
    }

    // Retry state belongs to the old goal: without this reset, an expired retry window would make
    // RebuildRoute give up on the new goal before its first search.
    creature->m_memory &= ~kNavSearchBits;
    NavClearMarks(creature, kNavFailed | kNavArrived);
    NavSetMarks(creature, kNavRouteNeeded);

    // This mode is tested first, so it wins when both mode bits are set. It searches once, with no
    // retries: a failure sets kNavFailed, and Update stays idle until the next SetGoal.
    if ((mode & kModeFullRoute) != 0) {
        BaseEntity* entity = GetGoalEntity(creature);
        bool built = false;
        if (own.kind != kGoalEntity || entity != nullptr) {
            const Vec3 target = own.kind == kGoalEntity  ? entity->GetWorldPosition()
                                : own.kind == kGoalEnemy ? creature->m_enemyLastKnownPos
                                                         : own.position;
            MoveProbe probe;
            probe.Init(creature);
            creature->m_route.Clear();
            built = GetWorldGraph().BuildRoute(probe, creature->GetWorldPosition(), target, creature->m_route,
                                               own.arriveDistance, own.node, entity);
        }
        if (built) {
            NavClearMarks(creature, kNavRouteNeeded);
        } else {
            NavSetMarks(creature, kNavFailed);
        }
        return built;
    }
    // kNavRouteNeeded is already set, so the next Update does the search.
    if ((mode & kModeDeferred) != 0) return true;
    if (!RebuildRoute(creature)) {
        NavSetMarks(creature, kNavFailed);
        return false;
    }
    // False here is not yet a failure. When a near goal's direct route fails, RebuildRoute asks
    // for a graph search next time and returns true; the mark is still set, so the caller gets
    // false while Update goes on searching.
    return !NavHasMark(creature, kNavRouteNeeded);
}

bool MonsterNavigation::RebuildRoute(BaseMonster* creature) {
    if (creature == nullptr) return false;
    const bool near = NavIsNear(creature);
    // Without a world graph only direct routes exist: a far goal fails at once.
    if (!GetWorldGraph().IsLoaded() && !near) return false;

    MoveProbe probe;
    probe.Init(creature);
    const float now = NavNow();
    int32_t& memory = creature->m_memory;
    // Each call makes at most one search. Far goals use the graph every time; near goals try the
    // direct route and switch to the graph for one call after it fails, through kMemoryUseGraph.
    const bool useGraph = !near || (memory & BaseMonster::kMemoryUseGraph) != 0;

    if ((memory & BaseMonster::kMemoryRouteRetry) != 0) {
        // Take a near goal whose graph search fails at 10.1: the next search is due at 10.5 and
        // the window closes at 11.6. Calls before 10.5 return true without searching, and calls
        // after 11.6 return false. Later failures move only the first time, so the window is never
        // extended.
        if (now > creature->m_timePathRebuildFail) return false;
        if (now < creature->m_timePathRebuildNext) return true;
        if (useGraph) {
            if (NavBuildGraph(creature, probe)) {
                memory &= ~kNavSearchBits;
                NavClearMarks(creature, kNavRouteNeeded);
            } else {
                // Clearing the bit sends a near goal back to the direct route on the next attempt.
                // A far goal searches the graph again, because useGraph does not depend on the bit
                // there.
                memory &= ~BaseMonster::kMemoryUseGraph;
                creature->m_timePathRebuildNext = now + kRetryPeriod;
            }
        } else if (NavBuildDirect(creature, probe)) {
            memory &= ~BaseMonster::kMemoryRouteRetry;
            NavClearMarks(creature, kNavRouteNeeded);
        } else {
            // No delay is set here, so the graph gets its turn on the very next call; the 0.4 s
            // pause comes only after the graph has failed as well.
            memory |= BaseMonster::kMemoryUseGraph;
        }
        return true;
    }

    if (useGraph) {
        if (NavBuildGraph(creature, probe)) {
            memory &= ~BaseMonster::kMemoryUseGraph;
            NavClearMarks(creature, kNavRouteNeeded);
        } else {
            memory &= ~BaseMonster::kMemoryUseGraph;
            // From here on the retry branch above handles the calls until a search succeeds or the
            // window passes.
            memory |= BaseMonster::kMemoryRouteRetry;
            creature->m_timePathRebuildNext = now + kRetryPeriod;
            creature->m_timePathRebuildFail = now + kRetryWindow;
        }
    } else if (NavBuildDirect(creature, probe)) {
        NavClearMarks(creature, kNavRouteNeeded);
    } else {
        memory |= BaseMonster::kMemoryUseGraph;
    }
    return true;
}

void MonsterNavigation::Update(BaseMonster* creature) {
    if (creature == nullptr) return;
    if (creature->m_goal.kind == kGoalNone || NavHasMark(creature, kNavFailed)) return;
    // A creature with a route has only its moving goal refreshed, one without gets a search. Both
    // then follow the route in the same think, so a route found now is used at once.
    if (!NavHasMark(creature, kNavRouteNeeded)) {
        NavRefreshMovingGoal(creature);
    } else if (!RebuildRoute(creature)) {
        NavSetMarks(creature, kNavFailed);
        return;
    }
    // RebuildRoute also returns true while a retry is pending, and then there is no route to
    // follow.
    if (NavHasMark(creature, kNavRouteNeeded)) return;
    FollowRoute(creature);
}

void MonsterNavigation::FollowRoute(BaseMonster* creature) {
    if (creature == nullptr) return;
    // Shortening comes first, so that the corner test and the probe below work on the point the
    // creature will really walk to.
    SimplifyRoute(creature, false);

    NavPath& route = creature->m_route;
    const MonsterGoal& goal = creature->m_goal;
    const Vec3 position = creature->GetWorldPosition();
    while (route.m_count > 0) {
        const NavPathPoint& next = route.m_points[route.m_count - 1];
        // Several points may go in one call when they lie close together. The loop stops at the
        // first point at least cornerDistance away.
        if (NavFlatDist(position, next.position) >= goal.cornerDistance) break;
        // The flagged end is kept in the route, so this is reached again on later thinks while the
        // creature stands there, and the arrival mark is set anew.
        if ((next.flags & kNavPointFarEnd) != 0) {
            NavSetMarks(creature, kNavArrived);
            return;
        }
        route.PopBack();
        // Running out of points without meeting a flagged end means that the route stopped short
        // of the goal, so another search is asked for instead of reporting arrival.
        if (route.m_count == 0) {
            NavClearMarks(creature, kNavArrived);
            NavSetMarks(creature, kNavRouteNeeded);
        }
    }
    if (route.m_count == 0 || NavHasMark(creature, kNavRouteNeeded)) return;

    // The probe looks as far ahead as the animation carries the creature in
    // half a second, at most one unit.
    const Vec3 move = creature->GetMoveVector();
    const float lookAhead = std::min(0.5f * std::sqrt(move.x * move.x + move.z * move.z), 1.0f);
    const Vec3 next = route.m_points[route.m_count - 1].position;
    const float toNext = NavFlatDist(position, next);
    // With the next point 4 units away and a look-ahead of 0.8, the target lies a fifth of the way
    // along. The comparison also guards the division: a distance of zero is never greater than the
    // look-ahead.
    const Vec3 target = toNext > lookAhead ? position + (next - position) * (lookAhead / toNext) : next;

    MoveProbe probe;
    probe.Init(creature);
    MoveResult result;
    probe.SweepStep(position, result, target);
    if (result.kind == kMoveFree) return;

    BaseEntity* goalEntity = GetGoalEntity(creature);
    // Bumping into the goal entity itself counts as arrival, even when its centre is still farther
    // away than the arrive distance.
    if (result.IsBlocked() && goalEntity != nullptr && result.entity == goalEntity) {
        NavSetMarks(creature, kNavArrived);
        return;
    }

    Vec3 detour;
    if (probe.FindFreeMove(next, position, result.distance, detour, goalEntity)) {
        const NavPathPoint& old = route.m_points[route.m_count - 1];
        // The detour goes in front of the old next point, which stays in the route and is walked
        // to afterwards. Its length is the way to that point plus that point's own length.
        route.PushBack(detour, -1, NavDist(detour, old.position) + old.length, kNavPointDetour);
        return;
    }

    const Vec3 end = route.m_points[0].position;
    // An obstacle close to the route's end does not cause a new search: if the sweep got within
    // the arrive distance and one hull height of the end, the creature either has arrived or
    // simply walks on.
    if (result.IsBlocked() && NavFlatDist(result.reached, end) <= goal.arriveDistance &&
        std::fabs(result.reached.y - end.y) <= Hull_GetHeight(creature->m_hullType)) {
        if (NavFlatDist(position, end) <= goal.arriveDistance) NavSetMarks(creature, kNavArrived);
        return;
    }

    // Re-planning is route work: full thinks only.
    if (creature->IsLightThinkFrame()) return;
    int32_t lastNode = -1, nextNode = -1;
    // The link ids must be read before RebuildRoute, because the builders clear the route they
    // come from. Blocking the link first lets the new search take it into account.
    if (route.GetLinkIds(lastNode, nextNode)) GetWorldGraph().BlockLink(lastNode, nextNode);
    NavSetMarks(creature, kNavRouteNeeded);
    // If RebuildRoute gives up here, kNavRouteNeeded stays set, and the next Update repeats the
    // call and sets kNavFailed.
    if (RebuildRoute(creature) && !NavHasMark(creature, kNavRouteNeeded)) SimplifyRoute(creature, true);
}

void MonsterNavigation::SimplifyRoute(BaseMonster* creature, bool forced) {
    if (creature == nullptr || g_aiUsePathSimplify.GetInt() == 0) return;
    NavPath& route = creature->m_route;
    // Shortening needs a point to cut to, and the next point must be one that may be dropped.
    if (route.m_count < 2 || (route.m_points[route.m_count - 1].flags & kNavKeepPoint) != 0) return;

    const float now = NavNow();
    const bool visible = creature->IsVisible(kNavDrawViewMask);
    const bool smallHull = creature->m_hullType == kNavSmallHull;
    const Vec3 position = creature->GetWorldPosition();

    // forced skips the timer but not the light-think check, so the wide look-ahead never runs on a
    // light think.
    if ((forced || now >= creature->m_nextSimplifyTime) && !creature->IsLightThinkFrame()) {
        creature->m_nextSimplifyTime = now + (visible ? kNavSimplifyPeriodVisible : kNavSimplifyPeriodHidden);
        const NavWalkParams params = NavLookAheadParams(visible, smallHull);
        const Vec3 next = route.m_points[route.m_count - 1].position;
        int32_t tries = params.tries;
        // The way to the next point is taken off the budget: with 12 allowed and the point 5 away,
        // 7 remain for the route behind it. The next point itself is not tested, as the creature
        // is already walking to it.
        if (NavSimplifyFrom(creature, 0, next, params.budget - NavFlatDist(position, next), true, params,
                            false, tries))
            return;
    }

    // The corner pass: cut toward the segment between two graph points.
    if (route.m_count >= 2) {
        const NavPathPoint next = route.m_points[route.m_count - 1];
        const NavPathPoint after = route.m_points[route.m_count - 2];
        // Only two real graph nodes qualify. The point put in by this pass has no node, so the
        // pass does not cut the same corner again on the next call.
        if (next.id != -1 && after.id != -1) {
            const Vec3 e = position - next.position;
            Vec3 u = after.position - next.position;
            u.Normalize();
            const float along = Dot(e, u);
            // The creature must already be well along the segment, less than 60 degrees off its
            // direction seen from the next point. With next at (0,0), after at (10,0) and the
            // creature at (3,2), along is 3 against half of 3.6, and the candidate becomes (3,0).
            if (!u.IsZero() && along > 0.5f * e.Length()) {
                const Vec3 candidate = next.position + u * along;
                if (CanReachStraight(creature, candidate, 0.0f, nullptr)) {
                    MoveProbe probe;
                    probe.Init(creature);
                    MoveResult result;
                    // Reaching the segment is not enough: the hull must also get from there to the
                    // point after, since the new point replaces the node that led to it.
                    probe.SweepStep(candidate, result, after.position);
                    if (result.kind == kMoveFree) {
                        NavReplaceNextPoint(route, candidate);
                        return;
                    }
                }
            }
        }
    }

    // The close pass, every call.
    if (route.m_count < 2 || (route.m_points[route.m_count - 1].flags & kNavKeepPoint) != 0) return;
    const NavWalkParams params = NavCloseParams(visible, smallHull);
    const Vec3 next = route.m_points[route.m_count - 1].position;
    int32_t tries = params.tries;
    NavSimplifyFrom(creature, 0, next, params.budget - NavFlatDist(position, next), true, params, true,
                    tries);
}

bool MonsterNavigation::CanReachStraight(BaseMonster* creature, const Vec3& point, float distance,
                                         BaseEntity* allowed) {
    if (creature == nullptr) return false;
    MoveProbe probe;
    probe.Init(creature);
    const Vec3 position = creature->GetWorldPosition();
    const Vec3 eye = creature->GetEyePosition(position);
    TraceResult trace;
    // The single ray from the eye is tried before the walk test and rejects points hidden behind
    // something. A hit on the allowed entity does not count, so a goal entity does not block the
    // way to itself.
    TraceLine(&probe.m_pushFilter, eye, point, trace, kNavReachTraceKinds, kNavReachTraceMask);
    // A hit at the point itself is the ground (or wall) the point lies on.
    const bool atPoint = trace.m_distance >= NavDist(eye, point) - kNavReachEndTolerance;
    if (trace.m_hits != 0 && !atPoint && (allowed == nullptr || trace.m_entity != allowed)) return false;
    return GetWorldGraph().TestDirectWalk(probe, point, position, distance, allowed);
}

Vec3 MonsterNavigation::GetGoalPos(const BaseMonster* creature) {
    if (creature == nullptr) return Vec3{};
    const MonsterGoal& goal = creature->m_goal;
    // An entity that no longer exists falls through to the stored position, so callers still get
    // the last place the goal had.
    if (goal.kind == kGoalEntity) {
        if (BaseEntity* entity = EntityId::Get(EntityId(goal.entity))) return entity->GetCenter();
    } else if (goal.kind == kGoalEnemy) {
        return creature->m_enemyLastKnownPos;
    }
    return goal.position;
}

BaseEntity* MonsterNavigation::GetGoalEntity(const BaseMonster* creature) {
    if (creature == nullptr) return nullptr;
    // An enemy goal follows the creature's current enemy, even if that changed after SetGoal; the
    // id stored in the goal is not used for it.
    if (creature->m_goal.kind == kGoalEnemy) return creature->GetEnemy();
    return EntityId::Get(EntityId(creature->m_goal.entity));
}

bool MonsterNavigation::SetRouteGoal(BaseMonster* creature, float distance, const Vec3& direction) {
    if (creature == nullptr) return false;
    MoveProbe probe;
    probe.Init(creature);
    // The search fills a local route, so when it fails the present goal and route are untouched.
    NavPath route;
    if (!GetWorldGraph().FindRoute(probe, creature->GetWorldPosition(), distance, route, direction))
        return false;
    if (route.m_count <= 0) return false;
    MonsterGoal goal;
    goal.InitPoint(route.m_points[0].position);
    goal.node = route.m_points[0].id;
    // The order matters: SetGoal marks a route as needed, so the found route is assigned and the
    // mark cleared afterwards. Otherwise the next Update would search again and replace this
    // route.
    SetGoal(goal, creature, kModeDeferred);
    creature->m_route.Assign(route);
    NavClearMarks(creature, kNavRouteNeeded);
    return true;
}

bool MonsterNavigation::IsFacingNextPoint(const BaseMonster* creature) {
    if (creature == nullptr) return false;
    const NavPath& route = creature->m_route;
    // With no point to turn to, the creature counts as facing, so a caller waiting for the turn is
    // not held up.
    if (route.m_count <= 0) return true;
    auto* self = const_cast<BaseMonster*>(creature);
    const Vec3 toward = route.m_points[route.m_count - 1].position - self->GetWorldPosition();
    // A point straight above or below is faced whatever the heading.
    if (toward.x == 0.0f && toward.z == 0.0f) return true;
    const Vec3 dir = Vec3::MakeHorizontalDir(toward.x, toward.z);
    return Dot(NavFacing(self), dir) > creature->m_minDotProductToFace;
}

void MonsterNavigation::FaceMoveDirection(const Vec3& direction, BaseMonster* creature) {
    if (creature == nullptr) return;
    // Yaw 0 points along -z and +x is 90 degrees: (0, -1) gives 0 and (1, 0) gives 90.
    const float wanted = std::atan2(direction.x, -direction.z) * kNavDegreesPerRadian;
    // A move blend steered by its move yaw: the body faces the blend of the
    // way and the points of interest, the blend walks the rest of the angle.
    const Sequence* sequence = creature->GetCurrentSequence();
    if (sequence != nullptr && sequence->UsesMoveYaw()) {
        Vec3 blend;
        float total = 0.0f;
        creature->m_facingTargets.BlendDirection(creature->GetWorldPosition(), blend, total);
        // A total of 0.25 weighs the way at 75 percent. When the two parts cancel out there is no
        // direction left, and the turn is skipped while the move yaw is still set.
        Vec3 facing = direction * (1.0f - total) + blend * total;
        facing.Normalize();
        if (!facing.IsZero()) creature->RotateTowardsYaw(BaseCharacter::YawOf(facing));
        creature->SetPoseParameter(kPoseParameterMoveYaw,
                                   BaseCharacter::WrapYaw(wanted - creature->GetYaw()));
        return;
    }
    // A walk whose animation carries the creature sideways turns the body so
    // that the walk itself goes the wanted way.
    float yaw = wanted;
    const Vec3& own = creature->m_moverBoneVel;
    // If the animation itself moves toward yaw 30 and the wanted way is 90, the body is turned to
    // 60. An animation without sideways or forward movement leaves the wanted yaw as it is.
    if (own.x != 0.0f || own.z != 0.0f) yaw = wanted - BaseCharacter::YawOf(own);
    creature->RotateTowardsYaw(BaseCharacter::WrapYaw(yaw));
}

void BaseMonster::MoveAlongRoute() {
    if (m_route.m_count > 0) {
        const Vec3 position = GetWorldPosition();
        const Vec3 next = m_route.m_points[m_route.m_count - 1].position;
        const NavHull* hull = NavHullOf(this);
        const float extraHeight = hull != nullptr ? hull->height : 0.0f;
        // Points this close are normally popped by FollowRoute, so this mostly catches the kept
        // end of the route: the creature idles there instead of turning about a point under its
        // feet. The height check keeps a point on another floor from counting; without a valid
        // hull the height is 0 and this never applies.
        if (NavFlatDist(position, next) < 0.5f * m_goal.cornerDistance &&
            std::fabs(next.y - position.y) < extraHeight) {
            EnsureActivity(TranslateActivity(NavAggressiveIdle()), true, true);
            return;
        }
        EnsureActivity(m_goal.activity, true, true);
        const Vec3 toward = next - position;
        if (toward.x != 0.0f || toward.z != 0.0f)
            MonsterNavigation::FaceMoveDirection(Vec3::MakeHorizontalDir(toward.x, toward.z), this);
        return;
    }
    // With an empty route the creature idles only while a failed search is being retried; in other
    // cases its present activity is left alone.
    if ((m_memory & kMemoryRouteRetry) != 0)
        EnsureActivity(TranslateActivity(NavAggressiveIdle()), true, true);
}

} // namespace kyv::game
