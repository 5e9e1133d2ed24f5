// The move probe (see MoveProbe.h): the sweep in steps along the ground, its
// ground rays and forward test, the height check, the two-leg test and the
// corner search.
#include "creatures/creatures/MoveProbe.h"

#include <cmath>

#include "core/Cvar.h"
#include "core/Rand.h"
#include "physics/GameDebugShapes.h"
#include "physics/PhysicsCharacter.h"
#include "physics/PhysicsObject.h"
#include "physics/PhysicsSweeps.h"
#include "world/ai/MoveProbeCvars.h"
#include "world/ai/NavHulls.h"
#include "world/entity/ScenePhysicsEntity.h"

namespace kyv::game {

// Registered here, never saved.
Cvar g_cvarMoverUseRaycasts("mover_useRaycasts", "1",
                            "Move probes put every step on the ground with four rays", CVAR_NOSAVE, 0, 1);
Cvar g_cvarMoverPushableMassScale("mover_pushableMassScale", "0.85",
                                  "Part of a walking character's mass that it can push out of its way",
                                  CVAR_NOSAVE, -FLT_MAX, FLT_MAX);

namespace {

// Colours of the drawn steps and legs (ARGB).
constexpr uint32_t kProbeColourFree = 0xFF00FF00u;
constexpr uint32_t kProbeColourNoGround = 0xFFAA0000u;
constexpr uint32_t kProbeColourBlocked = 0xFFFF0000u;
constexpr uint32_t kProbeColourBlocker = 0xFFFF00FFu;
// A move probe result kind no walk produces; drawn in a random red and blue.
constexpr int32_t kProbeKindMixed = 5;
// char_skinWidth without the camera module.
constexpr float kProbeDefaultSkin = 0.15f;
// Moves shorter than this (squared, horizontally) are no moves.
constexpr float kProbeMinMoveSquared = 0.0001f;
// The forward test leaves this much of the hull radius to the contact.
constexpr float kProbeContactAllowance = 0.1f;
// A forward step shorter than this is not tested.
constexpr float kProbeMinForwardStep = 0.0001f;
// The side vector of the corner search comes from this tilted up vector, so
// that it exists for a move straight up or down too.
constexpr Vec3 kProbeTiltedUp{0.001f, 1.0f, 0.001f};

uint32_t ProbeKindColour(int32_t kind) {
    switch (kind) {
    case ai::kMoveFree:
        return kProbeColourFree;
    case ai::kMoveNoGround:
        return kProbeColourNoGround;
    case kProbeKindMixed: {
        const uint32_t red = uint32_t(Rand()) & 0xFFu;
        return 0xFF000000u | (red << 16) | (0xFFu - red);
    }
    default:
        return kProbeColourBlocked;
    }
}

ai::BaseEntity* ProbeWorldEntity() {
    return ai::ScenePhysicsEntity::Get();
}

bool IsProbeWorldEntity(ai::BaseEntity* entity) {
    return entity && IsKindOf(entity, ai::ScenePhysicsEntity::s_classInfo);
}

// Kinds 1 to 3 of what a forward test ran into. A body without an owner
// stops the walk as an entity that is no character.
int32_t ClassifyProbeBlocker(ai::BaseEntity* entity) {
    if (IsProbeWorldEntity(entity)) return ai::kMoveBlockedByWorld;
    if (entity && BaseCharacter::Cast(entity)) return ai::kMoveBlockedByCharacter;
    return ai::kMoveBlockedByEntity;
}

float HorizontalDistance(const Vec3& a, const Vec3& b) {
    const float dx = b.x - a.x;
    const float dz = b.z - a.z;
    return std::sqrt(dx * dx + dz * dz);
}

// What one sweep of a probe works with: the hull's measures and the oriented
// box along the direction.
struct ProbeWalk {
    Vec3 direction; // horizontal, unit
    Vec3 side;      // up x direction
    float radius = 0.0f;
    float stepHeight = 0.0f;
    float lift = 0.0f;
    Vec3 boxCentre;     // local, the hull box's centre
    Vec3 boxHalf;       // local half extents
    Vec3 rayOffsets[4]; // world offsets of the ground rays from the step's end
    bool useRaycasts = true;
    bool useForwardTest = false;
};

// What one step reports.
struct ProbeStep {
    int32_t kind = ai::kMoveFree;
    ai::BaseEntity* entity = nullptr;
    bool blocked = false; // the step names what stopped it (kind != 0)
    float walked = 0.0f;  // horizontally, when not blocked
    Vec3 reached;
};

void DrawProbeBox(const ProbeWalk& walk, const Vec3& walkingPoint, int32_t kind) {
    GameDebugShapes* shapes = GetGameDebugShapes();
    if (!shapes) return;
    PhysicsOrientedBox box;
    // The walking point is the lift above the hull's bottom.
    box.m_centre = Vec3{walkingPoint.x, walkingPoint.y - walk.lift + walk.boxHalf.y, walkingPoint.z};
    box.m_halfExtents = walk.boxHalf;
    box.m_rotation = Quat::FromMatrix(Matrix4::FromAxes(walk.side, Vec3{0.0f, 1.0f, 0.0f}, walk.direction));
    DebugDraw_AddOrientedBox(shapes, box, 0.0f, ProbeKindColour(kind));
}

void DrawProbeBlocker(ai::BaseEntity* entity) {
    DebugDraw_AddTransformedAabb(entity->m_localBoundsMin, entity->m_localBoundsMax,
                                 entity->GetWorldTransform(), kProbeColourBlocker, 0.0f);
}

} // namespace

// ---- PushableFilter ----

void PushableFilter::InitForCharacter(BaseCharacter* character) {
    m_mover = character;
    float mass = kPhysicsInfiniteMass;
    PhysicsCharacter* body = character ? character->GetCharacterBody() : nullptr;
    const PhysicsObject* object = body ? body->GetObject() : nullptr;
    if (object && (object->m_flags & PHYSOBJ_DYNAMIC) != 0) mass = object->GetMass();
    m_massLimit = mass * g_cvarMoverPushableMassScale.m_value.f;
}

void PushableFilter::Init(float mass) {
    m_mover = nullptr;
    m_massLimit = mass * g_cvarMoverPushableMassScale.m_value.f;
}

bool PushableFilter::CanPush(BaseEntity* entity) const {
    if (!entity) return false;
    if (entity == m_mover) return true;
    if (IsProbeWorldEntity(entity)) return false;
    const PhysicsObject* object = entity->m_physicsObject;
    if (!object) return false;
    if ((object->m_ownerFlags & kBodyNeverBlocksCharacters) != 0) return true;
    if ((object->m_flags & PHYSOBJ_DYNAMIC) == 0 || object->IsStaticOrKinematic() || object->IsTrigger()) {
        return false;
    }
    return object->GetMass() < m_massLimit;
}

// ---- MoveProbe ----

void MoveProbe::Init(BaseCharacter* character) {
    m_pushFilter.InitForCharacter(character);
    m_traceFilter.m_entity = character;
    m_hullType = character ? character->m_hullType : BaseCharacter::kNoHull;
    m_clipMask = character ? character->m_clipMask : BaseCharacter::kDefaultClipMask;
}

void MoveProbe::InitForHull(int32_t hull) {
    m_pushFilter.Init(0.0f);
    m_traceFilter.m_entity = nullptr;
    m_hullType = hull;
    m_clipMask = BaseCharacter::kDefaultClipMask;
}

namespace {

// The forward test of one step (mover_useOverlaps 0): a sphere of the hull's
// radius resting on the walking point swept from start to end through the
// push filter. Answers true when the step ends blocked here (kind and entity
// set); otherwise end may have been moved back to where the raised sweep
// stopped.
bool ProbeForwardTest(const MoveProbe& probe, const ProbeWalk& walk, const Vec3& start, Vec3& end,
                      ProbeStep& step) {
    // step.walked holds the step's length; a hit further on shortens it.
    const float length = HorizontalDistance(start, end);
    if (length < kProbeMinForwardStep) return false;
    const uint32_t mask = uint32_t(probe.m_clipMask);
    const Vec3 path = end - start;
    const Vec3 sphereRaise{0.0f, walk.radius, 0.0f};
    SweepResult hit;
    SweepSphere(&probe.m_pushFilter, start + sphereRaise, walk.radius, path, hit, mask,
                MoveProbe::kGroundTraceKinds);
    if (hit.m_hits == 0) return false;
    // Something is in the way low down: try again a step's height higher.
    const Vec3 stepRaise{0.0f, walk.stepHeight, 0.0f};
    SweepResult raised;
    SweepSphere(&probe.m_pushFilter, start + stepRaise + sphereRaise, walk.radius, path, raised, mask,
                MoveProbe::kGroundTraceKinds);
    float fraction = 1.0f;
    if (raised.m_hits != 0) {
        const float distance = std::max(0.0f, raised.m_distance - (walk.radius - kProbeContactAllowance));
        if (distance < MoveProbe::kMinMove) {
            step.kind = ClassifyProbeBlocker(raised.m_entity);
            step.entity = raised.m_entity;
            step.blocked = true;
            step.reached = start;
            return true;
        }
        fraction = std::min(1.0f, distance / length);
        step.walked *= fraction;
    }
    end = Vec3{start.x + path.x * fraction, start.y, start.z + path.z * fraction};
    return false;
}

// One step of the sweep from the walking point p by `length` along the
// walk's direction.
ProbeStep ProbeOneStep(const MoveProbe& probe, const ProbeWalk& walk, const Vec3& p, float length) {
    ProbeStep step;
    step.walked = length;
    const Vec3 raise{0.0f, MoveProbe::kStepRaise, 0.0f};
    Vec3 end = p + walk.direction * length + raise;
    if (walk.useForwardTest && ProbeForwardTest(probe, walk, p + raise, end, step)) {
        step.reached = p;
        return step;
    }

    bool grounded = false;
    float ground = p.y - 2.0f * walk.stepHeight - walk.lift;
    if (walk.useRaycasts) {
        const float rayTop = end.y + walk.lift;
        int32_t misses = 0;
        grounded = true;
        for (const Vec3& offset : walk.rayOffsets) {
            const Vec3 from{end.x + offset.x, rayTop, end.z + offset.z};
            const Vec3 to{from.x, p.y - 2.0f * walk.stepHeight - walk.lift, from.z};
            TraceResult trace;
            TraceLine(&probe.m_traceFilter, from, to, trace, MoveProbe::kGroundTraceKinds,
                      uint32_t(probe.m_clipMask));
            if (trace.m_hits == 0) {
                // One ray without ground is a corner over a gap; two are a
                // step into nothing.
                if (++misses >= 2) {
                    grounded = false;
                    break;
                }
                continue;
            }
            ground = std::max(ground, trace.m_point.y);
        }
    }
    if (!grounded) {
        step.kind = ai::kMoveNoGround;
        step.entity = ProbeWorldEntity();
        step.blocked = true;
        step.reached = p;
        return step;
    }
    step.reached = Vec3{end.x, ground + walk.lift, end.z};
    return step;
}

} // namespace

void MoveProbe::SweepStep(const Vec3& from, ai::MoveResult& result, const Vec3& to) const {
    result = ai::MoveResult{};
    result.reached = from;

    const float dx = to.x - from.x;
    const float dz = to.z - from.z;
    const float lengthSquared = dx * dx + dz * dz;
    const bool inTable = m_hullType >= 0 && m_hullType < ai::kNavHullCount;
    if (lengthSquared >= kProbeMinMoveSquared) {
        if (!inTable) {
            // A character without a hull cannot walk anywhere.
            result.kind = ai::kMoveNoGround;
            result.entity = ProbeWorldEntity();
        } else {
            const ai::NavHull& hull = ai::kNavHulls[m_hullType];
            ProbeWalk walk;
            const float length = std::sqrt(lengthSquared);
            walk.direction = Vec3{dx / length, 0.0f, dz / length};
            walk.side = Cross(Vec3{0.0f, 1.0f, 0.0f}, walk.direction);
            walk.radius = hull.radius;
            walk.stepHeight = hull.stepHeight;
            walk.boxCentre = (hull.bounds.min + hull.bounds.max) * 0.5f;
            walk.boxHalf = (hull.bounds.max - hull.bounds.min) * 0.5f;
            walk.lift =
                (walk.boxCentre.y - walk.boxHalf.y) + CvarFloatOr("char_skinWidth", kProbeDefaultSkin);
            // Half of the half extents, turned by the box's rotation (local x
            // is the side, z the direction), in the order (+,+), (-,+), (+,-),
            // (-,-).
            const float ox = 0.5f * walk.boxHalf.x;
            const float oz = 0.5f * walk.boxHalf.z;
            const float signs[4][2] = {{1.0f, 1.0f}, {-1.0f, 1.0f}, {1.0f, -1.0f}, {-1.0f, -1.0f}};
            for (int32_t i = 0; i < 4; ++i) {
                walk.rayOffsets[i] = walk.side * (signs[i][0] * ox) + walk.direction * (signs[i][1] * oz);
            }
            walk.useRaycasts = g_cvarMoverUseRaycasts.m_value.i != 0;
            walk.useForwardTest = ai::g_moverUseOverlaps.m_value.i == 0;
            const bool visualize = ai::g_aiVisualizeMoves.m_value.i != 0;

            Vec3 walking = from + Vec3{0.0f, walk.lift, 0.0f};
            float travelled = 0.0f;
            ProbeStep step;
            for (;;) {
                const float stepLength = std::min(walk.radius, length - travelled);
                if (stepLength < kMinMove) break;
                step = ProbeOneStep(*this, walk, walking, stepLength);
                if (visualize) DrawProbeBox(walk, step.reached, step.kind);
                if (step.blocked) {
                    travelled += HorizontalDistance(walking, step.reached);
                    walking = step.reached;
                    break;
                }
                // The step's length, less what the forward test took off.
                travelled += step.walked;
                walking = step.reached;
            }
            result.kind = step.kind;
            result.reached = walking;
            result.distance = travelled;
            if (step.blocked) result.entity = step.entity;
            if (visualize && result.entity &&
                (result.kind == ai::kMoveBlockedByEntity || result.kind == ai::kMoveBlockedByCharacter)) {
                DrawProbeBlocker(result.entity);
            }
        }
    }

    // The end must be within the hull's height of the target.
    if (std::fabs(result.reached.y - to.y) > ai::Hull_GetHeight(m_hullType)) {
        result.kind = ai::kMoveBlockedByWorld;
        result.entity = ProbeWorldEntity();
        result.object = nullptr;
        result.normal = Vec3{};
    }
}

bool MoveProbe::TestViaCorner(ai::MoveResult& result, const Vec3& start, const Vec3& corner, const Vec3& end,
                              BaseEntity* allowed) const {
    const bool draw = ai::g_aiDebugTriangulation.m_value.i != 0;
    result = ai::MoveResult{};
    SweepStep(start, result, corner);
    if (draw)
        DebugDraw_AddLine(start, result.reached, 0.0f, GetGameDebugShapes(), ProbeKindColour(result.kind));
    if (result.kind == ai::kMoveFree) {
        const Vec3 legStart = result.reached;
        SweepStep(legStart, result, end);
        if (draw)
            DebugDraw_AddLine(corner, result.reached, 0.0f, GetGameDebugShapes(),
                              ProbeKindColour(result.kind));
        if (result.kind == ai::kMoveFree) return true;
    }
    return allowed && result.IsBlocked() && result.entity == allowed;
}

bool MoveProbe::FindFreeMove(const Vec3& target, const Vec3& start, float margin, Vec3& out,
                             BaseEntity* allowed) const {
    const Vec3 toTarget = target - start;
    const float distance = toTarget.Length();
    if (distance < kMinMove) {
        out = target;
        return true;
    }
    const Vec3 direction = toTarget * (1.0f / distance);
    const Vec3 end = distance > kMaxDetourDistance ? start + direction * kMaxDetourDistance : target;
    Vec3 side = Cross(direction, kProbeTiltedUp);
    side.Normalize();
    const float radius =
        m_hullType >= 0 && m_hullType < ai::kNavHullCount ? ai::kNavHulls[m_hullType].radius : 0.0f;

    Vec3 left = start + direction * (radius + margin) + side * radius;
    Vec3 right = start + direction * (radius + margin) - side * radius;
    ai::MoveResult result;
    for (int32_t round = 0; round < 3; ++round) {
        const float spread = radius * float(round + 2);
        if (TestViaCorner(result, start, left, end, allowed)) {
            out = left;
            return true;
        }
        if (result.IsBlocked()) {
            const float along = Dot(result.reached - start, direction);
            left = start + direction * along + side * spread;
        }
        if (TestViaCorner(result, start, right, end, allowed)) {
            out = right;
            return true;
        }
        if (result.IsBlocked()) {
            const float along = Dot(result.reached - start, direction);
            right = start + direction * along - side * spread;
        }
    }
    return false;
}

// ---- the world graph's hull sweep ----

namespace {

void HullSweepStepOfProbe(int32_t hull, const Vec3& from, ai::MoveResult& result, const Vec3& to) {
    MoveProbe probe;
    probe.InitForHull(hull);
    probe.SweepStep(from, result, to);
}

} // namespace

void InstallMoveProbe() {
    ai::SetHullSweepStep(&HullSweepStepOfProbe);
}

} // namespace kyv::game
