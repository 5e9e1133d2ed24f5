// The computer driver: goals, path following, steering, speed limits in
// curves, boost, the stuck detector and putting a vehicle back on the road.
#include "world/vehicles/VehicleDriver.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "core/Log.h"
#include "core/Rand.h"
#include "core/Timer.h"
#include "physics/GameDebugShapes.h"
#include "physics/PhysicsVehicle.h"
#include "physics/PhysicsWorld.h"
#include "render/DebugDraw.h"
#include "scene/Scene.h"
#include "world/entity/EntityContainer.h"
#include "world/entity/PathObject.h"
#include "world/vehicles/RaceTargets.h"
#include "world/vehicles/Vehicle.h"

namespace kyv::ai {

Cvar g_vehAiDebug("veh_aiDebug", "0", "", CVAR_NOSAVE);
Cvar g_vehAiFriction("veh_aiFriction", "0.2", "", CVAR_NOSAVE, -FLT_MAX, FLT_MAX);
Cvar g_vehAiPreferredDirMult("veh_aiPreferredDirMult", "50.0", "", CVAR_NOSAVE, -FLT_MAX, FLT_MAX);
Cvar g_gameVehSpeedUpTimeout("game_vehSpeedUpTimeout", "2", "", CVAR_SAVED, -FLT_MAX, FLT_MAX);
Cvar g_gameRespawnOnTrackPenalty("game_respawnOnTrackPenalty", "30", "", CVAR_SAVED, -FLT_MAX, FLT_MAX);

namespace {

// The look-ahead point lies this far along the curve to the next waypoint.
constexpr float kLookAheadLength = 10.0f;
constexpr int32_t kCurveSteps = 16;
// 40 km/h: the slowest a curve may ask for.
constexpr float kMinCurveSpeed = 11.111112f;
constexpr float kMaxApproach = 20.0f;
constexpr float kMaxLeadOut = 10.0f;
constexpr float kApproachFraction = 0.33f;
// The preferred start direction of a search follows the speed up to 50 km/h.
constexpr float kPreferredDirSpeed = 13.888889f;
constexpr int32_t kSmoothWindow = 8;
constexpr float kNearGoalCheck = 0.5f;
constexpr float kFarGoalCheck = 2.0f;
constexpr float kNearGoalDistance = 100.0f;
constexpr float kPathCheckDelay = 1.0f;
constexpr float kJumpPathCheckDelay = 4.0f;
constexpr float kSkipAheadDistance = 100.0f;
// Straight tests stop this short of their point, on the vehicle's side.
constexpr float kTestPullBack = 0.1f;
// Drive modes.
constexpr int32_t kModeReverseTurn = 1;
constexpr int32_t kModeStraightOut = 2;
constexpr int32_t kModeNormal = 3;
constexpr float kKeepNormalAngle = 1.8849558f; // 108 degrees
constexpr float kKeepNormalSpeed = 16.666668f; // 60 km/h
constexpr float kStraightOutAngle = 1.0995574f; // 63 degrees
constexpr float kRightAngle = 1.5707964f;
// The stuck detector.
constexpr float kForwardPhase = 1.0f;
constexpr float kReversePhase = 1.5f;
constexpr uint32_t kDebugColourBits = 0xFF00FF00u; // opaque green
constexpr int32_t kDebugCurvePoints = 32;
constexpr float kCurveRadiusT = 0.66f;
constexpr float kRespawnHeight = 6.5f;

float DriverGameTime() {
    return GetGameTimer().GetGameTime();
}

float DriverFlatDistance(const Vec3& a, const Vec3& b) {
    const float dx = a.x - b.x;
    const float dz = a.z - b.z;
    return std::sqrt(dx * dx + dz * dz);
}

// `point` moved `distance` towards `towards` (unchanged when they coincide).
Vec3 DriverPullBack(const Vec3& point, const Vec3& towards, float distance) {
    const Vec3 d = towards - point;
    const float length = d.Length();
    return length > 0.0f ? point + d * (distance / length) : point;
}

Vec3 DriverCurvePoint(const Vec3 (&b)[4], float t) {
    const float s = 1.0f - t;
    return b[0] * (s * s * s) + b[1] * (3.0f * t * s * s) + b[2] * (3.0f * t * t * s) + b[3] * (t * t * t);
}

// The signed curvature of the curve's horizontal projection at t; false when
// the derivative vanishes there (no direction, no curvature).
bool DriverCurvature(const Vec3& b0, const Vec3& b1, const Vec3& b2, const Vec3& b3, float t, float& k) {
    const float s = 1.0f - t;
    // First derivative: 3[(1-t)^2 (B1-B0) + 2t(1-t)(B2-B1) + t^2 (B3-B2)].
    const Vec3 d1 = ((b1 - b0) * (s * s) + (b2 - b1) * (2.0f * t * s) + (b3 - b2) * (t * t)) * 3.0f;
    // Second derivative: 6[(1-t)(B2 - 2B1 + B0) + t(B3 - 2B2 + B1)].
    const Vec3 d2 = ((b2 - b1 * 2.0f + b0) * s + (b3 - b2 * 2.0f + b1) * t) * 6.0f;
    const float speedSquared = d1.x * d1.x + d1.z * d1.z;
    if (!(speedSquared > 0.0f) || !std::isfinite(speedSquared)) return false;
    k = (d1.x * d2.z - d1.z * d2.x) / (speedSquared * std::sqrt(speedSquared));
    return std::isfinite(k);
}

PathObject* DriverFindPath(const char* name) {
    if (name == nullptr || *name == '\0') return nullptr;
    const EntityContainer* container = GetEntityContainer();
    if (container == nullptr) return nullptr;
    BaseEntity* entity = container->FindEntityByName(name);
    // The class itself, not a kind of it.
    if (entity == nullptr || entity->GetClass() != &PathObject::s_classInfo) return nullptr;
    return static_cast<PathObject*>(entity);
}

float DriverFiniteOr(float value, float fallback) {
    return std::isfinite(value) ? value : fallback;
}

} // namespace

// --- Per frame --------------------------------------------------------------------------------------

void Vehicle::UpdateAi() {
    const GameTimer& timer = GetGameTimer();
    const float dt = timer.GetDelta();
    const float now = timer.GetGameTime();
    if (dt == 0.0f || now < m_paralyzedUntil) return;
    m_held = false;
    m_ai.forwardSpeed = DriverFiniteOr(Dot(GetLinearVelocity(), GetDir()), 0.0f);

    if (m_ai.hasPath) {
        AiScanObstacles();
        AiFollowPath();
    } else {
        m_steering = 0.0f;
        m_throttle = 0.0f;
    }
    // The inputs leave here finite and in -1..1 whatever the geometry gave.
    m_steering = std::clamp(DriverFiniteOr(m_steering, 0.0f), -1.0f, 1.0f);
    m_throttle = std::clamp(DriverFiniteOr(m_throttle, 0.0f), -1.0f, 1.0f);

    // Boost only after a random stretch of straight, hard driving on the
    // wheels; the fuller the tank, the sooner.
    const bool boostable =
        std::fabs(m_steering) <= 0.5f && m_throttle >= 0.7f && m_wheelSampleCount >= 3 && m_boostAvailable;
    if (!boostable) {
        const float r = float(Rand()) / float(kRandMax);
        const float f = std::clamp(m_boostFuel * 0.01f, 0.0f, 1.0f);
        m_ai.boostHoldOff = now + 0.2f + r * (1.1f - f);
    }
    m_boostPressed = now >= m_ai.boostHoldOff && m_aiBoostAllowed;
    AiUpdateStuckTime();
}

void Vehicle::AiUpdateStuckTime() {
    const Vec3 position = GetWorldPosition();
    if (m_aiEnabled && m_ai.hasPath && Vec3::IsNear(position, m_ai.lastMovingPos, 0.1f)) {
        m_ai.stuckTime += GetGameTimer().GetDelta();
    } else {
        m_ai.lastMovingPos = position;
        m_ai.stuckTime = 0.0f;
    }
}

// --- Following the path ------------------------------------------------------------------------------

void Vehicle::AiFollowPath() {
    AiUpdatePath();
    NavPath& path = m_ai.path;
    // A replan that found nothing leaves no path to follow.
    if (!m_ai.hasPath || path.m_count <= 0) {
        m_steering = 0.0f;
        m_throttle = 0.0f;
        return;
    }
    const Scene& scene = GetScene();
    const float dt = GetGameTimer().GetDelta();
    const NavPathPoint next = path.m_points[path.m_count - 1];
    const Vec3 after = path.m_count >= 2 ? path.m_points[path.m_count - 2].position : next.position;
    const Vec3 pos = scene.WrapPosition(GetWorldPosition());
    const Vec3 nextNear = scene.WrapNear(next.position, pos);
    const float e = (nextNear - pos).Length();
    float limit = FLT_MAX;
    Vec3 aim = nextNear;

    if (path.m_count >= 2) {
        NavMesh& mesh = GetNavMesh();
        const Vec3 u = (scene.WrapNear(after, next.position) - next.position).GetNormalized();
        // How far the curve comes in along the next leg's line: as far as the
        // mesh runs straight back from the waypoint. A landing point is
        // reached straight; a take-off needs a longer run-up. Answers below
        // 0 (a node without links) count as no room.
        float c = 0.0f;
        if ((next.flags & kNavPointLanding) == 0) {
            const float maximum = (next.flags & kNavPointTakeOff) != 0 ? kApproachFraction * e * 1.5f
                                                                        : std::min(kApproachFraction * e, kMaxApproach);
            c = std::max(0.0f, mesh.StraightDistance(-u, next.position, maximum));
        }
        const Vec3 forward = GetDir();
        const float leadOut = std::min(std::max(e - c, 0.0f), kMaxLeadOut);
        const float g = std::max(0.0f, mesh.StraightDistance(forward, pos, leadOut));
        const Vec3 b[4] = {pos, pos + forward * g, scene.WrapNear(next.position - u * c, pos), nextNear};

        // The look-ahead point: 10 units along the curve, or its t = 15/16.
        aim = DriverCurvePoint(b, float(kCurveSteps - 1) / float(kCurveSteps));
        float length = 0.0f;
        Vec3 previous = b[0];
        for (int32_t i = 1; i < kCurveSteps; ++i) {
            const Vec3 point = DriverCurvePoint(b, float(i) / float(kCurveSteps));
            const float step = (point - previous).Length();
            if (length + step >= kLookAheadLength) {
                aim = previous + (point - previous) * ((kLookAheadLength - length) / step);
                break;
            }
            length += step;
            previous = point;
        }

        // A curve that keeps the wheels on the ground: v = g mu r, used
        // without the square root. A straight or degenerate curve (no
        // radius) sets no limit.
        const float r = CubicCurveRadius(b[0], b[1], b[2], b[3]);
        if (r < FLT_MAX) {
            const float grip = std::fabs(PhysicsWorld::m_gravity.y) * g_vehAiFriction.GetFloat() * r;
            limit = std::max(kMinCurveSpeed, DriverFiniteOr(grip, FLT_MAX));
        }
        if (g_vehAiDebug.GetInt() != 0) {
            Vec3 points[kDebugCurvePoints];
            for (int32_t k = 0; k < kDebugCurvePoints; ++k)
                points[k] = DriverCurvePoint(b, float(k) / float(kDebugCurvePoints - 1));
            rend::DebugDrawPolyline(points, uint32_t(kDebugCurvePoints), false, kDebugColourBits);
            float k = 0.0f;
            if (!DriverCurvature(b[0], b[1], b[2], b[3], kCurveRadiusT, k)) k = 0.0f;
            DrawWorldText(DriverCurvePoint(b, kCurveRadiusT), kDebugColourBits, 0.0f, "k = %0.2f, r = %0.2f", k, r);
            const Vec3 above = pos + Vec3{0.0f, 2.0f, 0.0f};
            DrawWorldText(above, kDebugColourBits, 5.0f, "max allowed speed %0.2f", limit);
            DrawWorldText(above, kDebugColourBits, 6.0f, "radius %0.2f", r);
        }
    }

    const Vec3 dir = AiChooseDirection(aim, e, (next.flags & kNavPointFarEnd) != 0);
    m_ai.steeringTarget = pos + dir;
    AiSteerToPoint(m_ai.steeringTarget, dt);

    const BoundingBox box{m_localBoundsMin, m_localBoundsMax};
    const float radius = box.Radius();
    BaseEntity* pursued = EntityId::Get(m_ai.pursued);
    if (m_ai.driveMode == kModeNormal) {
        float lim = limit;
        // Behind a carried rabbit, keep to the carrier's pace.
        if (pursued != nullptr && IsWhiteRabbit(pursued) && GetWhiteRabbitCarrier(*pursued) != nullptr) {
            const Vec3 rabbit = scene.WrapNear(pursued->GetWorldPosition(), pos);
            if ((rabbit - pos).Length() < 2.0f * radius)
                lim = std::min(lim, GetWhiteRabbitVelocity(*pursued).Length());
        }
        if (m_ai.forwardSpeed > lim) m_throttle = -std::min(m_ai.forwardSpeed - lim, 1.0f);
    }

    if (pursued != nullptr) return;
    if ((scene.WrapNear(m_ai.goal, pos) - pos).Length() < radius) {
        m_held = true;
        m_ai.hasPath = false;
        m_steering = 0.0f;
        m_throttle = 0.0f;
    }
}

void Vehicle::AiUpdatePath() {
    const Scene& scene = GetScene();
    NavMesh& mesh = GetNavMesh();
    NavPath& path = m_ai.path;
    const float now = DriverGameTime();
    const Vec3 pos = scene.WrapPosition(GetWorldPosition());
    const float radius = BoundingBox{m_localBoundsMin, m_localBoundsMax}.Radius();
    BaseEntity* target = EntityId::Get(m_ai.pursued);
    BaseEntity* followOn = EntityId::Get(m_ai.followOn);
    const Vec3 via = followOn != nullptr ? AiPredictTargetPos(followOn, Vec3{}) : Vec3{};

    bool replan = false;
    if (target != nullptr) {
        m_ai.goal = AiPredictTargetPos(target, via);
        Vec3 reference = m_ai.goal;
        if (path.m_count > 0) {
            reference = path.m_points[0].position;
            if (followOn != nullptr && path.m_count >= 2 && (path.m_points[1].flags & kNavPointFarEnd) != 0)
                reference = path.m_points[1].position;
        }
        const float interval =
            DriverFlatDistance(scene.WrapNear(m_ai.goal, pos), pos) <= kNearGoalDistance ? kNearGoalCheck : kFarGoalCheck;
        if (now - m_ai.lastGoalCheck > interval) {
            m_ai.lastGoalCheck = now;
            replan = DriverFlatDistance(scene.WrapNear(reference, m_ai.goal), m_ai.goal) > radius;
        }
    }

    auto findPath = [&] {
        m_ai.hasPath = AiFindPathToGoal();
        if (m_ai.hasPath && followOn != nullptr) path.PushFront(via);
    };
    if (path.m_count <= 0 || replan) {
        findPath();
        return;
    }

    mesh.SmoothPath(path, pos, kSmoothWindow);
    while (path.m_count > 0) {
        const NavPathPoint point = path.m_points[path.m_count - 1];
        const Vec3 pointNear = scene.WrapNear(point.position, pos);
        if ((pointNear - pos).Length() >= radius) {
            // Still ahead: skip it when the point after it can be seen
            // straight from here.
            if ((point.flags & kNavPointLanding) == 0 || m_jump) {
                if (mesh.TestStraightPath(pos, DriverPullBack(pointNear, pos, kTestPullBack), nullptr)) {
                    m_ai.nextPathCheck = now + kPathCheckDelay;
                    bool skip = false;
                    if (path.m_count > 1 && (point.flags & kNavPointFarEnd) == 0) {
                        const Vec3 afterNear = scene.WrapNear(path.m_points[path.m_count - 2].position, pos);
                        if ((afterNear - pos).Length() < kSkipAheadDistance)
                            skip = mesh.TestStraightPath(pos, DriverPullBack(afterNear, pos, kTestPullBack), nullptr);
                    }
                    if (skip) {
                        if ((point.flags & kNavPointTakeOff) != 0) m_ai.nextPathCheck = now + kJumpPathCheckDelay;
                        path.PopBack();
                        continue;
                    }
                }
            }
            // Out of sight for a while: look for a new way.
            if (now >= m_ai.nextPathCheck && !m_jump) {
                m_ai.nextPathCheck = now + kPathCheckDelay;
                findPath();
            }
            break;
        }
        // Reached. The goal itself stays.
        m_ai.nextPathCheck = now + kPathCheckDelay;
        if (path.m_count == 1) break;
        if ((point.flags & kNavPointTakeOff) != 0) m_ai.nextPathCheck = now + kJumpPathCheckDelay;
        path.PopBack();
    }

    // A pursued goal that moved: head straight for where it is now.
    if (path.m_count > 0) {
        const NavPathPoint& last = path.m_points[path.m_count - 1];
        if ((last.flags & kNavPointFarEnd) != 0 && !Vec3::IsNear(last.position, m_ai.goal, 0.001f)) {
            path.m_count = 0;
            if (followOn != nullptr) path.PushBack(via, -1, 0.0f, kNavPointStraight);
            path.PushBack(m_ai.goal, -1, 0.0f, kNavPointFarEnd);
        }
    }
}

bool Vehicle::AiFindPathToGoal() {
    const Vec3 forward = GetDir();
    // No lower bound: a vehicle rolling backwards prefers to start backwards.
    const float speed = DriverFiniteOr(Dot(GetLinearVelocity(), forward), 0.0f);
    const Vec3 preferred = forward * std::min(speed, kPreferredDirSpeed);
    const Vec3 start = GetScene().WrapPosition(GetWorldPosition());
    if (!GetNavMesh().FindPath(start, m_ai.goal, m_ai.path, preferred)) return false;
    // The start point is where the vehicle stands.
    m_ai.path.PopBack();
    return true;
}

Vec3 Vehicle::AiPredictTargetPos(BaseEntity* target, const Vec3& via) {
    if (target == nullptr) return Vec3{};
    const Scene& scene = GetScene();
    const Vec3 centre = scene.WrapPosition(target->GetCenterPos());
    const Vec3 own = GetWorldPosition();
    const bool gate = IsCheckpointGate(target);
    if (gate || IsCheckPoint(target)) {
        Vec3 min = target->m_localBoundsMin;
        Vec3 max = target->m_localBoundsMax;
        if (gate) GetCheckpointGateBox(*target, min, max);
        // Aim well inside the opening: the vehicle's own width and more
        // when a next target waits beyond.
        float margin = (m_localBoundsMax.x + 1.0f) * 2.0f;
        if (!via.IsZero())
            margin += std::min(1.0f, DriverFlatDistance(scene.WrapNear(centre, own), own) * 0.02f) * 5.0f + 2.0f;
        max.x = std::max(max.x - margin, 0.0f);
        max.z = std::max(max.z - margin, 0.0f);
        min.x = std::min(min.x + margin, 0.0f);
        min.z = std::min(min.z + margin, 0.0f);
        min.y = std::min(min.y + 1.0f, max.y);
        const OrientedBox box{target->GetWorldTransform(), min, max};
        const Vec3 near = scene.WrapNear(own, box.transform.GetTranslation());
        return scene.WrapPosition(ClosestPointInOrientedBox(box, near));
    }
    if (IsWhiteRabbit(target)) {
        if (GetWhiteRabbitCarrier(*target) == nullptr) return centre;
        return scene.WrapPosition(target->GetWorldPosition() + Vec3{0.0f, 1.0f, 0.0f} +
                                  GetWhiteRabbitVelocity(*target) * 0.5f);
    }
    if (m_ai.lateralOffset == 0.0f) return centre;
    const Vec3 toward = scene.WrapNear(centre, own) - own;
    const Vec3 d = Vec3::MakeHorizontalDir(toward.x, toward.z);
    return scene.WrapPosition(centre + Vec3{d.z, 0.0f, -d.x} * m_ai.lateralOffset);
}

// --- Steering ----------------------------------------------------------------------------------------

void Vehicle::AiSteerToPoint(const Vec3& point, float dt) {
    const Vec3 own = GetWorldPosition();
    const Vec3 near = GetScene().WrapNear(point, own);
    const float dx = near.x - own.x;
    const float dz = near.z - own.z;
    if (dx * dx + dz * dz < 0.0001f) {
        m_steering = 0.0f;
        m_throttle = 0.0f;
        return;
    }
    AiUpdateReverse(dt);
    const float a = AiAngleTo(point);
    const bool rolling = m_wheelSpinSum > 0.0f;
    const float forwardSpeed = m_ai.forwardSpeed;
    const float absA = std::fabs(a);

    int32_t& mode = m_ai.driveMode;
    if (absA < kKeepNormalAngle && rolling && forwardSpeed > kKeepNormalSpeed) {
        mode = kModeNormal;
    } else if (mode == kModeReverseTurn) {
        if (absA < kStraightOutAngle) mode = kModeStraightOut;
    } else if (mode == kModeStraightOut) {
        if (forwardSpeed > -1.0f) mode = kModeNormal;
    } else if (mode == kModeNormal) {
        if (absA > kRightAngle) mode = kModeReverseTurn;
    } else {
        mode = absA < kRightAngle ? kModeNormal : kModeReverseTurn;
    }

    const float s = m_ai.reversing ? -1.0f : 1.0f;
    if (mode == kModeNormal) {
        const float st = AiSteerRatioTo(point);
        float t = std::clamp(1.3f - std::fabs(st), 0.3f, 1.0f);
        // Wheels rolling against the wanted way get full power.
        if ((s > 0.0f && !rolling) || (s < 0.0f && rolling)) t = 1.0f;
        m_throttle = t * s;
        float w = s;
        if (std::fabs(m_wheelSpinSum) >= 0.001f) w = m_wheelSpinSum > 0.0f ? 1.0f : -1.0f;
        m_steering = st * w;
    } else if (mode == kModeReverseTurn) {
        m_throttle = -s;
        // Mirrored while the vehicle still moves against s.
        const float m = forwardSpeed * -s > 0.0f ? -s : s;
        m_steering = (a > 0.0f ? 1.0f : (a < 0.0f ? -1.0f : 0.0f)) * m;
    } else {
        m_throttle = 1.0f;
        m_steering = 0.0f;
    }
}

float Vehicle::AiAngleTo(const Vec3& point) {
    const Vec3 own = GetWorldPosition();
    const Vec3 d = GetScene().WrapNear(point, own) - own;
    if (d.LengthSquared() < 0.01f) return 0.0f;
    const Matrix4& world = GetWorldTransform();
    // In the vehicle's frame: h along its negative X axis, b along its
    // forward axis (the negative Z).
    const float h = -Dot(d, world.GetRow(0).GetNormalized());
    const float b = -Dot(d, world.GetRow(2).GetNormalized());
    const float length = std::sqrt(h * h + b * b);
    // Straight above or below: no direction to turn to.
    if (!(length > 0.0f)) return 0.0f;
    const float angle = std::acos(std::clamp(b / length, -0.999999f, 0.999999f));
    if (h > 0.0f) return angle;
    if (h < 0.0f) return -angle;
    // Dead ahead is 0; dead behind is a half turn (to the positive side).
    return b < 0.0f ? angle : 0.0f;
}

float Vehicle::AiSteerRatioTo(const Vec3& point) {
    Vec3 level = point;
    level.y = GetWorldPosition().y;
    const float a = AiAngleTo(level);
    // The angle a full input reaches now; a vehicle that cannot steer gets
    // no steering.
    const float maximum = m_physicsVehicle != nullptr ? m_physicsVehicle->m_steerLock : 0.0f;
    if (!(maximum > 0.0f) || !std::isfinite(maximum)) return 0.0f;
    return std::clamp(a / maximum, -1.0f, 1.0f);
}

void Vehicle::AiUpdateReverse(float dt) {
    if (m_airTime > 0.5f || m_jump) {
        m_ai.reverseCountdown = kForwardPhase;
        m_ai.reversing = false;
        return;
    }
    const float thr = m_throttle; // the previous frame's
    const float v = m_ai.forwardSpeed;
    const bool progress = thr * v > 0.0f && std::fabs(v) > std::fabs(3.0f * thr);
    const bool driving = std::fabs(thr) >= 0.3f && m_wheelSpinSum * thr > 0.0f;
    if (!m_ai.reversing && driving && progress) m_ai.reverseCountdown = kForwardPhase;
    // Braking (the wheels turning against the throttle, or the vehicle still
    // rolling against it) is no sign of being stuck: counting it would send
    // a vehicle that brakes out of its reverse straight back into reverse.
    const bool braking = std::fabs(v) >= 0.1f && (m_wheelSpinSum * thr < 0.0f || v * thr < 0.0f);
    if (!braking) m_ai.reverseCountdown -= dt;
    if (m_ai.reverseCountdown < 0.0f) {
        m_ai.reversing = !m_ai.reversing;
        m_ai.reverseCountdown = m_ai.reversing ? kReversePhase : kForwardPhase;
    }
}

// --- Goals -------------------------------------------------------------------------------------------

bool Vehicle::DriveToGoalPoint(const Vec3& goal, bool flag) {
    (void)flag; // the scripts pass it; it changes nothing of the driving
    m_ai.goal = GetScene().WrapPosition(goal);
    m_held = false;
    m_ai.path.Clear();
    m_aiEnabled = true;
    m_ai.nextPathCheck = DriverGameTime() + kPathCheckDelay;
    m_ai.hasPath = AiFindPathToGoal();
    m_ai.pursued = kNoEntity;
    return m_ai.hasPath;
}

bool Vehicle::DriveWander(float length, const Vec3* preferredDir) {
    m_held = false;
    m_ai.path.Clear();
    m_aiEnabled = true;
    m_ai.nextPathCheck = DriverGameTime() + kPathCheckDelay;
    const Vec3 start = GetScene().WrapPosition(GetWorldPosition());
    const Vec3 preferred = preferredDir != nullptr ? *preferredDir : Vec3{};
    m_ai.hasPath = GetNavMesh().BuildWanderPath(start, length, m_ai.path, preferred, nullptr);
    m_ai.pursued = kNoEntity;
    if (m_ai.hasPath && m_ai.path.m_count > 0) m_ai.goal = m_ai.path.m_points[0].position;
    return m_ai.hasPath;
}

void Vehicle::PursuitEntity(BaseEntity* target) {
    PursuitEntityThen(target, nullptr);
}

void Vehicle::PursuitEntityThen(BaseEntity* target, BaseEntity* next) {
    if (target == nullptr) return;
    // A bonus is taken from a fixed random side, chosen now.
    m_ai.lateralOffset = IsPhysBonus(target) ? float(Rand()) * 10.0f / float(kRandMax) - 5.0f : 0.0f;
    const Vec3 via = next != nullptr ? AiPredictTargetPos(next, Vec3{}) : Vec3{};
    DriveToGoalPoint(AiPredictTargetPos(target, via));
    m_ai.pursued = target->m_id;
    m_ai.followOn = next != nullptr ? next->m_id : kNoEntity;
    if (m_ai.hasPath && next != nullptr) m_ai.path.PushFront(via);
}

BaseEntity* Vehicle::GetPursuitTarget() const {
    return EntityId::Get(m_ai.pursued);
}

bool Vehicle::RespawnOnRoad() {
    const Vec3 onMesh = GetNavMesh().GetNearestPointOnMesh(GetScene().WrapPosition(GetWorldPosition()), nullptr);
    const Vec3 forward = GetDir();
    const Vec3 heading = Vec3::MakeHorizontalDir(forward.x, forward.z);
    ResetMotion(0.0f);
    return DropToGround(onMesh + Vec3{0.0f, kRespawnHeight, 0.0f}, heading);
}

// --- Named paths -------------------------------------------------------------------------------------

float Vehicle::GetPosOnPath(const char* pathName, const Vec3& point) {
    if (pathName == nullptr || *pathName == '\0') return 0.0f;
    const PathObject* path = DriverFindPath(pathName);
    if (path == nullptr) {
        KYV_LOG_ERROR("Wrong Path '%s'", pathName);
        return 0.0f;
    }
    const int32_t count = path->GetPointCount();
    float total = 0.0f;
    float bestDistance = FLT_MAX;
    float bestAlong = 0.0f;
    for (int32_t i = 0; i + 1 < count; ++i) {
        const Vec3 a = path->GetPointPos(i);
        const Vec3 b = path->GetPointDir(i);
        const Vec3 segment = b - a;
        const float length = segment.Length();
        const float t = length > 0.0f ? std::clamp(Dot(point - a, segment) / (length * length), 0.0f, 1.0f) : 0.0f;
        const float distance = (point - (a + segment * t)).Length();
        if (distance < bestDistance) {
            bestDistance = distance;
            bestAlong = total + length * t;
        }
        total += length;
    }
    // Fewer than two points or no length: nowhere along it.
    if (!(total > 0.0f)) return 0.0f;
    return bestAlong / total;
}

bool Vehicle::SetPathWithStartingPoint(int32_t index, const char* pathName) {
    const PathObject* path = DriverFindPath(pathName);
    if (path == nullptr) {
        KYV_LOG_ERROR("Wrong path name for SetPathWithStartingPoint()");
        return false;
    }
    const int32_t count = path->GetPointCount();
    if (index < 0 || count <= index) {
        KYV_LOG_ERROR("paht '%s' have only %d points, and requested %d", pathName, int(count), int(index));
        return false;
    }
    return true;
}

// --- Curves ------------------------------------------------------------------------------------------

float CubicCurveRadius(const Vec3& b0, const Vec3& b1, const Vec3& b2, const Vec3& b3) {
    float k = 0.0f;
    // No curvature (straight) or no direction: no radius to keep to.
    if (!DriverCurvature(b0, b1, b2, b3, kCurveRadiusT, k) || k == 0.0f) return FLT_MAX;
    return std::min(1.0f / std::fabs(k), FLT_MAX);
}

} // namespace kyv::ai
