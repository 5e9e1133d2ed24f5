// The cover and line-of-fire searches (CoverSearch.h).
//
// The node searches walk the world graph from the creature's node in order
// of squared distance from the creature (the graph's open list: lowest
// first, of equal ones the first pushed) and stop at the first node that
// lies between near and far and passes the sight test. The side searches
// walk two points left and right of the creature, perpendicular to the line
// to the threat or target.
#include "creatures/monsters/CoverSearch.h"

#include <algorithm>

#include "core/Rand.h"
#include "creatures/creatures/BaseCharacter.h"
#include "creatures/creatures/MoveProbe.h"
#include "creatures/monsters/BaseMonster.h"
#include "creatures/monsters/MonsterNavigation.h"
#include "physics/PhysicsTraces.h"
#include "world/ai/WorldGraph.h"

namespace kyv::game {

using ai::BaseEntity;
using ai::WorldGraph;

namespace {

// The sight traces: the level geometry and the sight blockers.
constexpr uint32_t kCoverTraceKinds = 3u;
constexpr uint32_t kCoverTraceMask = 3u;
// The side searches start this far above the creature's position.
constexpr float kCoverSideLift = 0.1f;
constexpr float kCoverSideStep = 0.9f;
constexpr int32_t kCoverSideTurns = 5;
constexpr float kCoverFiringSideStep = 1.25f;
constexpr int32_t kCoverFiringSideTurns = 4;
// A cover search does not follow a neighbour unless this times its squared
// distance from the threat exceeds its squared distance from the creature.
constexpr float kCoverThreatFactor = 1.5f;

// Written by every successful node search; rotates the link order of the next.
int32_t g_coverLastChosenNode = 0;

// Where a character standing at the point has its eyes; other entities look
// from the point itself.
Vec3 CoverEyeAt(BaseEntity* entity, const Vec3& point) {
    if (entity == nullptr) return point;
    if (BaseCharacter* character = BaseCharacter::Cast(entity)) return character->GetEyePosition(point);
    return point;
}

// Where a target is aimed at when it stands at the point: the point moved
// by the target's centre's offset from its position.
Vec3 CoverAimPoint(BaseEntity* target, const Vec3& point) {
    if (target == nullptr) return point;
    return point + (target->GetCenter() - target->GetWorldPosition());
}

// The index a node's link expansion starts at: the last chosen node modulo
// the link count (never negative).
int32_t CoverFirstLink(int32_t linkCount) {
    const int32_t start = g_coverLastChosenNode % linkCount;
    return start < 0 ? start + linkCount : start;
}

void CoverChooseNode(MonsterGoal& goal, int32_t node, const Vec3& position) {
    goal.Init(kGoalPoint);
    goal.position = position;
    goal.node = node;
    g_coverLastChosenNode = node;
}

// What a node search tests a node for.
enum class CoverNodeTest { Hidden, Firing };

struct CoverNodeQuery {
    CoverNodeTest test = CoverNodeTest::Hidden;
    Vec3 threatPoint; // the cover search's neighbour test
    Vec3 sightPoint;  // the threat's eye point or the target's aim point
    BaseEntity* target = nullptr;
    float nearDistance = 0.0f;
    float farDistance = 0.0f;
};

bool CoverNodeSearch(MonsterGoal& goal, BaseMonster* creature, const CoverNodeQuery& query) {
    goal.Init(kGoalNone);
    if (creature == nullptr) return false;
    WorldGraph& graph = ai::GetWorldGraph();
    if (!graph.IsLoaded()) return false;
    const int32_t hull = creature->m_hullType;
    const Vec3 position = creature->GetWorldPosition();
    const int32_t start = graph.FindNodeAt(position, hull);
    if (start < 0) return false;

    MoveProbe probe; // the blocked links' re-test walks the creature's hull
    probe.Init(creature);
    const float near2 = query.nearDistance * query.nearDistance;
    const float far2 = query.farDistance * query.farDistance;

    graph.ClearVisited();
    graph.MarkVisited(start);
    graph.ClearOpen();
    graph.PushOpen(start, 0.0f);
    int32_t node = -1;
    while (graph.PopOpen(node)) {
        const Vec3 at = graph.GetNodePosition(node, hull);
        const float d2 = (at - position).LengthSquared();
        if (near2 < d2 && d2 < far2) {
            const Vec3 eye = creature->GetEyePosition(at);
            const bool qualifies =
                query.test == CoverNodeTest::Hidden
                    ? CoverSearch::IsHiddenFrom(creature, eye, query.sightPoint)
                    : CoverSearch::CanSeeTarget(creature, eye, query.target, query.sightPoint);
            if (qualifies) {
                CoverChooseNode(goal, node, at);
                return true;
            }
        }
        const int32_t linkCount = graph.GetOutLinkCount(node);
        if (linkCount == 0) continue;
        int32_t index = CoverFirstLink(linkCount);
        for (int32_t i = 0; i < linkCount; ++i, index = index + 1 == linkCount ? 0 : index + 1) {
            const int32_t link = graph.GetOutLink(node, index);
            const int32_t next = graph.GetLink(link).to;
            // A visited node is never pushed again: its link's usability
            // (which may spend the frame's blocked-link re-test) is not asked.
            if (graph.IsVisited(next)) continue;
            if (!graph.LinkAcceptsHull(link, hull) || !graph.IsLinkUsable(link, &probe)) continue;
            const Vec3 nextAt = graph.GetNodePosition(next, hull);
            const float priority = (nextAt - position).LengthSquared();
            if (query.test == CoverNodeTest::Firing ||
                kCoverThreatFactor * (nextAt - query.threatPoint).LengthSquared() > priority)
                graph.PushOpen(next, priority);
            graph.MarkVisited(next);
        }
    }
    return false;
}

// What a side walker tests its point for.
struct CoverSideQuery {
    CoverNodeTest test = CoverNodeTest::Hidden;
    Vec3 towards;    // the step is perpendicular to the line to this point
    Vec3 sightPoint; // the threat's eye point or the target's aim point
    BaseEntity* target = nullptr;
    float step = 0.0f;
    int32_t turns = 0;
};

bool CoverSideQualifies(BaseMonster* creature, const Vec3& eye, const CoverSideQuery& query) {
    return query.test == CoverNodeTest::Hidden
               ? CoverSearch::IsHiddenFrom(creature, eye, query.sightPoint)
               : CoverSearch::CanSeeTarget(creature, eye, query.target, query.sightPoint);
}

bool CoverSideSearch(MonsterGoal& goal, BaseMonster* creature, float distance, const CoverSideQuery& query) {
    const Vec3 position = creature->GetWorldPosition();
    const Vec3 start = position + Vec3{0.0f, kCoverSideLift, 0.0f};
    if (distance == 0.0f && CoverSideQualifies(creature, creature->GetEyePosition(position), query)) {
        goal.InitPoint(start);
        return true;
    }
    const Vec3 toward = query.towards - position;
    Vec3 step = Vec3{toward.z, 0.0f, -toward.x}.GetNormalized() * query.step;
    if (Rand() & 1) step = -step;

    Vec3 walkers[2] = {start, start};
    const Vec3 steps[2] = {step, -step};
    bool walking[2] = {true, true};
    const float distance2 = distance * distance;
    for (int32_t turn = 0; turn < query.turns; ++turn) {
        for (int32_t w = 0; w < 2; ++w) {
            if (!walking[w]) continue;
            walkers[w] += steps[w];
            if (!((walkers[w] - position).LengthSquared() > distance2)) continue;
            if (!CoverSideQualifies(creature, creature->GetEyePosition(walkers[w]), query)) continue;
            if (MonsterNavigation::CanReachStraight(creature, walkers[w], 0.0f, nullptr)) {
                goal.InitPoint(walkers[w]);
                return true;
            }
            walking[w] = false; // a good point it cannot walk to ends this side
        }
    }
    return false;
}

} // namespace

bool CoverSearch::FindCoverFromEntity(BaseEntity* threat, const Vec3& threatPoint, MonsterGoal& goal,
                                      BaseMonster* creature, float nearDistance, float farDistance) {
    return FindCoverNode(goal, creature, threatPoint, CoverEyeAt(threat, threatPoint), nearDistance,
                         farDistance);
}

bool CoverSearch::FindCoverNode(MonsterGoal& goal, BaseMonster* creature, const Vec3& threatPoint,
                                const Vec3& threatEye, float nearDistance, float farDistance) {
    CoverNodeQuery query;
    query.test = CoverNodeTest::Hidden;
    query.threatPoint = threatPoint;
    query.sightPoint = threatEye;
    query.nearDistance = std::min(nearDistance, 0.5f * farDistance);
    query.farDistance = farDistance;
    return CoverNodeSearch(goal, creature, query);
}

bool CoverSearch::FindFiringNode(MonsterGoal& goal, BaseMonster* creature, BaseEntity* target,
                                 const Vec3& targetPoint, float nearDistance, float farDistance) {
    CoverNodeQuery query;
    query.test = CoverNodeTest::Firing;
    query.sightPoint = CoverAimPoint(target, targetPoint);
    query.target = target;
    query.nearDistance = nearDistance;
    query.farDistance = farDistance;
    return CoverNodeSearch(goal, creature, query);
}

bool CoverSearch::FindSideCover(BaseEntity* threat, MonsterGoal& goal, BaseMonster* creature,
                                float distance) {
    goal.Init(kGoalNone);
    if (threat == nullptr || creature == nullptr) return false;
    const Vec3 threatPosition = threat->GetWorldPosition();
    CoverSideQuery query;
    query.test = CoverNodeTest::Hidden;
    query.towards = threatPosition;
    query.sightPoint = CoverEyeAt(threat, threatPosition);
    query.step = kCoverSideStep;
    query.turns = kCoverSideTurns;
    return CoverSideSearch(goal, creature, distance, query);
}

bool CoverSearch::FindSideFiringPosition(MonsterGoal& goal, BaseMonster* creature, BaseEntity* target,
                                         const Vec3& targetPoint, float distance) {
    goal.Init(kGoalNone);
    if (creature == nullptr) return false;
    CoverSideQuery query;
    query.test = CoverNodeTest::Firing;
    query.towards = targetPoint;
    query.sightPoint = CoverAimPoint(target, targetPoint);
    query.target = target;
    query.step = kCoverFiringSideStep;
    query.turns = kCoverFiringSideTurns;
    return CoverSideSearch(goal, creature, distance, query);
}

bool CoverSearch::IsHiddenFrom(BaseMonster* creature, const Vec3& point, const Vec3& eyePoint) {
    TraceFilterIgnoreUnflagged filter(creature);
    TraceResult trace;
    TraceLine(&filter, eyePoint, point, trace, kCoverTraceKinds, kCoverTraceMask);
    return trace.m_hits != 0;
}

bool CoverSearch::CanSeeTarget(BaseMonster* creature, const Vec3& point, BaseEntity* target,
                               const Vec3& aimPoint) {
    TraceFilterIgnoreUnflagged filter(creature);
    TraceResult trace;
    TraceLine(&filter, point, aimPoint, trace, kCoverTraceKinds, kCoverTraceMask);
    return trace.m_hits == 0 || (target != nullptr && trace.m_entity == target);
}

int32_t CoverSearch::GetLastChosenNode() {
    return g_coverLastChosenNode;
}

void CoverSearch::SetLastChosenNode(int32_t node) {
    g_coverLastChosenNode = node;
}

} // namespace kyv::game
