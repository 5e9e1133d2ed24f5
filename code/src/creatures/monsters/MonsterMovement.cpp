// BaseMonster's movement helpers: turning at the turn speed, the facing used
// while moving, the wandering anchor and the ground alignment that tilts the
// body to the slope under it.
#include <algorithm>
#include <cmath>

#include "core/Cvar.h"
#include "core/Timer.h"
#include "creatures/monsters/BaseMonster.h"
#include "physics/GameDebugShapes.h"
#include "physics/PhysicsTraces.h"
#include "render/Sequence.h"
#include "script/ScriptDict.h"
#include "world/entity/EntityDefs.h"

namespace kyv::game {

namespace {

constexpr float kMovementDegrees = 0.017453292f; // radians per degree
constexpr float kMovementMaxTilt = 45.0f;
constexpr float kMovementTiltRate = 8.0f;         // the share of the way to the target a second
constexpr uint32_t kMovementGroundKinds = 3u;     // static bodies and every other body
constexpr uint32_t kMovementNotClipBit = 0x40u;   // left out of the clip mask for the probes
constexpr float kMovementProbeLength = 1.5f;
constexpr float kMovementDebugSphere = 0.05f;
constexpr uint32_t kMovementProbeColour = 0xff00ff00u;
constexpr uint32_t kMovementHitColour = 0xff00ffffu;
constexpr uint32_t kMovementNormalColour = 0xffffff00u;

// The difference of two headings in -180..180 degrees, for any finite input.
float MovementWrapDegrees(float degrees) {
    float wrapped = std::remainder(degrees, 360.0f);
    if (wrapped == -180.0f) wrapped = 180.0f;
    return wrapped;
}

// A direction turned about the vertical axis so that its yaw (atan2(x, -z))
// grows by degrees.
Vec3 MovementTurnDirection(const Vec3& direction, float degrees) {
    const float c = std::cos(degrees * kMovementDegrees);
    const float s = std::sin(degrees * kMovementDegrees);
    return Vec3{direction.x * c - direction.z * s, direction.y, direction.z * c + direction.x * s};
}

// The definition's vector, or the fallback without the key.
Vec3 MovementDefVec3(const ScriptDict* def, const char* key, const Vec3& fallback) {
    Vec3 value = fallback;
    if (def == nullptr || !def->GetVec3(key, value) || !IsFinite(value)) return fallback;
    return value;
}

} // namespace

void BaseMonster::RotateTowardsYaw(float yaw) {
    if (!std::isfinite(yaw)) return;
    const float limit = std::fabs(GetTurnSpeed() * GetGameTimer().GetDelta());
    const float turn = std::clamp(MovementWrapDegrees(yaw - GetYaw()), -limit, limit);
    TurnBy(turn); // nothing for a turn of 0
}

Vec3 BaseMonster::GetMoveFacingDir() const {
    const Vec3 forward = const_cast<BaseMonster*>(this)->GetDir();
    const Sequence* sequence = GetCurrentSequence();
    if (sequence == nullptr || !sequence->UsesMoveYaw()) return forward;
    // A two-dimensional move blend keeps the direction of travel off the
    // heading in its move yaw.
    const float moveYaw = GetPoseParameter(kPoseParameterMoveYaw);
    if (moveYaw == 0.0f || !std::isfinite(moveYaw)) return forward;
    return MovementTurnDirection(forward, moveYaw);
}

Vec3 BaseMonster::GetRoamAnchor() const {
    const int32_t count = m_entityMemory.GetCount();
    if (count > 0) return m_entityMemory.GetEntryAt(count - 1).lastKnownPos;
    return const_cast<BaseMonster*>(this)->GetWorldPosition();
}

void BaseMonster::AlignToGround() {
    const ScriptDict* def = m_def != nullptr && m_def->m_table.IsValid() ? &m_def->m_table : nullptr;
    float length = kMovementProbeLength;
    if (def != nullptr) length = def->GetFloatDef("movePP_length", kMovementProbeLength);
    if (!std::isfinite(length)) length = kMovementProbeLength;
    // Back, left front, right front, in the model's axes (forward is -Z).
    const Vec3 local[3] = {
        MovementDefVec3(def, "movePP_back", Vec3{0.0f, 0.6f, 1.05f}),
        MovementDefVec3(def, "movePP_left", Vec3{0.31f, 0.6f, -0.5f}),
        MovementDefVec3(def, "movePP_right", Vec3{-0.31f, 0.6f, -0.5f}),
    };

    const Matrix4 world = GetWorldTransform();
    const TraceFilterIgnoreEntity filter(this);
    const uint32_t mask = uint32_t(m_clipMask) & ~kMovementNotClipBit;
    const bool debug = CvarIntOr("npc_dbgMovePP", 0) != 0;
    Vec3 start[3];
    Vec3 ground[3];
    bool hit[3] = {};
    for (int32_t i = 0; i < 3; ++i) {
        start[i] = world.TransformPoint(local[i]);
        const Vec3 end = start[i] - Vec3{0.0f, length, 0.0f};
        TraceResult result;
        TraceLine(&filter, start[i], end, result, kMovementGroundKinds, mask);
        hit[i] = result.m_hits != 0;
        // Without ground under it the point stands at the creature's sole.
        ground[i] = hit[i] ? result.m_point : world.TransformPoint(Vec3{local[i].x, 0.0f, local[i].z});
        if (debug) DebugDraw_AddLine(start[i], end, 0.0f, GetGameDebugShapes(), kMovementProbeColour);
    }
    // One front probe without ground takes the height of the other.
    if (hit[1] && !hit[2]) ground[2].y = ground[1].y;
    if (hit[2] && !hit[1]) ground[1].y = ground[2].y;

    const Vec3 normal = Cross(ground[1] - ground[0], ground[2] - ground[0]).GetNormalized();
    const float forwardPart = std::clamp(Dot(normal, world.GetRow(2).GetNormalized()), -1.0f, 1.0f);
    const float sidePart = std::clamp(Dot(normal, world.GetRow(0).GetNormalized()), -1.0f, 1.0f);
    const float pitchTarget =
        std::clamp(-std::asin(forwardPart) / kMovementDegrees, -kMovementMaxTilt, kMovementMaxTilt);
    const float rollTarget = std::clamp(-std::asin(sidePart) / kMovementDegrees, -kMovementMaxTilt, kMovementMaxTilt);
    const float share = std::min(1.0f, kMovementTiltRate * GetGameTimer().GetDelta());
    if (std::isfinite(pitchTarget) && std::isfinite(share)) m_bodyPitch += (pitchTarget - m_bodyPitch) * share;
    if (std::isfinite(rollTarget) && std::isfinite(share)) m_bodyRoll += (rollTarget - m_bodyRoll) * share;

    if (!debug) return;
    GameDebugShapes* shapes = GetGameDebugShapes();
    for (int32_t i = 0; i < 3; ++i) {
        DebugDraw_AddSphere(shapes, ground[i], 0.0f, kMovementDebugSphere, kMovementHitColour);
        DebugDraw_AddLine(ground[i], ground[(i + 1) % 3], 0.0f, shapes, kMovementHitColour);
    }
    const Vec3 centre = (ground[0] + ground[1] + ground[2]) * (1.0f / 3.0f);
    DebugDraw_AddLine(centre, centre + normal, 0.0f, shapes, kMovementNormalColour);
}

} // namespace kyv::game
