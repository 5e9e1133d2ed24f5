// The computer driver's obstacle avoidance: the nearby obstacle list and the
// 48-sector fan that picks the direction to drive in.
//
// The fan is laid out around the horizontal direction to the target: sector
// k covers the signed angles (k - 24) x 7.5 to (k - 23) x 7.5 degrees, positive
// turning +Z towards +X (a right-handed turn about +Y, to the left of a
// vehicle looking along -Z), so sector 24 starts at the target direction. Each
// obstacle box near enough in height marks the sectors its corners span with
// its distance; the driver then turns by the fewest sectors that are free
// beyond the next waypoint.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdlib>

#include "core/Cvar.h"
#include "core/Rand.h"
#include "core/Timer.h"
#include "physics/PhysicsQueries.h"
#include "physics/PhysicsWorld.h"
#include "render/DebugDraw.h"
#include "scene/Scene.h"
#include "world/entity/BaseEntity.h"
#include "world/entity/ObstacleList.h"
#include "world/vehicles/Vehicle.h"
#include "world/vehicles/VehicleDriver.h"
#include "world/vehicles/VehicleMath.h"

namespace kyv::ai {

namespace {

constexpr int32_t kAvoidSectors = 48;
constexpr int32_t kAvoidAhead = 24; // the sector that starts at the target direction
constexpr float kAvoidSectorDegrees = 7.5f;
// Soft obstacles straight ahead are driven through rather than turning this
// many sectors (52.5 degrees) or more on both sides.
constexpr int32_t kAvoidSoftThroughSectors = 7;
// Clearings on the two sides this close count as equal.
constexpr int32_t kAvoidEqualSectors = 4;
constexpr float kAvoidBoxGrowth = 0.25f;
// Boxes entirely above or below the vehicle by more than this are ignored.
constexpr float kAvoidHeightBand = 12.0f;
constexpr float kAvoidPushAway = 0.2f;
constexpr float kAvoidMinScanRadius = 40.0f;
constexpr float kAvoidScanInterval = 0.4f;
constexpr float kAvoidScanJitter = 0.1f;

constexpr uint32_t kAvoidScanColour = 0x55AAAAAAu;
constexpr uint32_t kAvoidBlockedColour = 0xFFFF0000u;
constexpr uint32_t kAvoidHardFreeColour = 0xFF00FF00u;
constexpr uint32_t kAvoidSoftFreeColour = 0xFF007F00u;
constexpr uint32_t kAvoidTargetColour = 0xFFFF0000u;
constexpr uint32_t kAvoidChoiceColour = 0xFFFFFF00u;
constexpr uint32_t kAvoidTouchColour = 0xFFFF7F00u;
constexpr float kAvoidChoiceLength = 8.0f;
constexpr float kAvoidFanLength = 20.0f; // drawn length of a sector free farther than that

int32_t AvoidDebugLevel() {
    // Registered by the driver; 0 while it is not.
    return g_vehAiDebug.GetInt();
}

// The signed horizontal angle that turns `from` onto `to` about +Y (positive
// turns +Z towards +X), in -pi..pi; 0 when either has no horizontal length.
float AvoidSignedAngle(const Vec3& from, const Vec3& to) {
    return std::atan2(from.z * to.x - from.x * to.z, from.x * to.x + from.z * to.z);
}

// A value that orders horizontal directions as AvoidSignedAngle does
// (-2..2 for -pi..pi) without the arc tangent: the corners' extreme angles
// are found with it, and only those two are measured.
float AvoidPseudoAngle(const Vec3& from, const Vec3& to) {
    const float y = from.z * to.x - from.x * to.z;
    const float x = from.x * to.x + from.z * to.z;
    const float sum = std::fabs(x) + std::fabs(y);
    if (!(sum > 0.0f)) return 0.0f;
    const float p = x / sum;
    return y < 0.0f ? p - 1.0f : 1.0f - p;
}

float AvoidHorizontalDot(const Vec3& a, const Vec3& b) {
    return a.x * b.x + a.z * b.z;
}

// The fan around the vehicle: each sector a triangle whose length shows its
// free distance (up to kAvoidFanLength), red where blocked before the
// waypoint, green where free (darker for a sector whose nearest box is soft).
void DrawAvoidFan(const Vec3& pos, const Vec3& t, const float* freeDistance, const bool* hard, float dist) {
    for (int32_t k = 0; k < kAvoidSectors; ++k) {
        const float from = float(k - kAvoidAhead) * kAvoidSectorDegrees;
        const float length = std::min(freeDistance[k], kAvoidFanLength);
        Vec3 a, b;
        RotateAroundUpAxis(a, t, from);
        RotateAroundUpAxis(b, t, from + kAvoidSectorDegrees);
        const Vec3 corners[3] = {pos, pos + a * length, pos + b * length};
        const uint32_t colour = freeDistance[k] <= dist ? kAvoidBlockedColour
                                : hard[k]               ? kAvoidHardFreeColour
                                                        : kAvoidSoftFreeColour;
        rend::DebugDrawPolyline(corners, 3, true, colour);
    }
}

} // namespace

void Vehicle::AiScanObstacles() {
    VehicleAiState& ai = m_ai;
    ai.obstacleCount = std::clamp(ai.obstacleCount, 0, VehicleAiState::kMaxObstacles);
    const float now = GetGameTimer().GetGameTime();
    if (!(now >= ai.nextObstacleScan)) {
        // Between scans only the entities that are gone leave the list.
        int32_t kept = 0;
        for (int32_t i = 0; i < ai.obstacleCount; ++i)
            if (EntityId::Get(ai.obstacles[i]) != nullptr) ai.obstacles[kept++] = ai.obstacles[i];
        ai.obstacleCount = kept;
        return;
    }

    ai.obstacleCount = 0;
    ai.nextObstacleScan = now + kAvoidScanInterval + float(Rand()) * kAvoidScanJitter / float(kRandMax);
    // Far enough to brake to a stop in, and never less than 40.
    const float gravity = PhysicsWorld::m_gravity.Length();
    const float v = ai.forwardSpeed;
    const float braking = gravity > 0.0f ? v * v / (2.0f * gravity) : 0.0f;
    const float radius =
        std::max(kAvoidMinScanRadius, braking) + BoundingBox{m_localBoundsMin, m_localBoundsMax}.Radius();
    const Vec3 pos = GetScene().WrapPosition(GetWorldPosition());
    if (AvoidDebugLevel() == 2) rend::DebugDrawPoint(pos, radius, kAvoidScanColour);

    BaseEntity* found[ObstacleList::kMaxNear] = {};
    const int32_t count = ObstacleList::CollectNear(radius, pos, this, found);
    const int32_t kept =
        std::clamp(count, 0, std::min(ObstacleList::kMaxNear, VehicleAiState::kMaxObstacles));
    for (int32_t i = 0; i < kept; ++i)
        if (found[i] != nullptr) ai.obstacles[ai.obstacleCount++] = found[i]->m_id;
}

Vec3 Vehicle::AiChooseDirection(const Vec3& target, float waypointDistance, bool goalPoint) {
    VehicleAiState& ai = m_ai;
    const Scene& scene = GetScene();
    const int32_t debug = AvoidDebugLevel();
    const float dist = waypointDistance;

    const Matrix4& world = GetWorldTransform();
    const Vec3 pos = scene.WrapPosition(world.GetTranslation());
    const Vec3 targetNear = scene.WrapNear(target, pos);
    const Vec3 t = Vec3::MakeHorizontalDir(targetNear.x - pos.x, targetNear.z - pos.z);
    PhysicsOrientedBox ownBox = MakeOrientedBox(BoundingBox{m_localBoundsMin, m_localBoundsMax}, world);
    ownBox.m_centre += pos - world.GetTranslation();

    // Boxes between the vehicle and the landing point of its jump are jumped
    // over.
    bool landingNext = false;
    Vec3 toLanding;
    float landingDistSq = 0.0f;
    const int32_t pathCount = ai.path.m_count;
    if (pathCount > 0 && pathCount <= kNavPathPoints) {
        const NavPathPoint& next = ai.path.m_points[pathCount - 1];
        if ((next.flags & kNavPointLanding) != 0) {
            const Vec3 delta = scene.WrapNear(next.position, pos) - pos;
            landingNext = true;
            toLanding = Vec3::MakeHorizontalDir(delta.x, delta.z);
            landingDistSq = delta.x * delta.x + delta.z * delta.z;
        }
    }

    float freeDistance[kAvoidSectors];
    bool hard[kAvoidSectors];
    std::fill(std::begin(freeDistance), std::end(freeDistance), FLT_MAX);
    std::fill(std::begin(hard), std::end(hard), true);
    Vec3 pushSum;
    const BaseEntity* pursued = EntityId::Get(ai.pursued);
    const float sectorsPerRadian = float(kAvoidSectors) / (2.0f * kPi);

    const int32_t obstacleCount = std::clamp(ai.obstacleCount, 0, VehicleAiState::kMaxObstacles);
    for (int32_t i = 0; i < obstacleCount; ++i) {
        BaseEntity* entity = EntityId::Get(ai.obstacles[i]);
        const Obstacle* record = entity != nullptr ? entity->m_obstacle : nullptr;
        if (record == nullptr) continue;
        const Matrix4& transform = Obstacle::GetTransform(record);
        const int32_t boxCount = std::clamp(record->boxCount, 0, Obstacle::kMaxBoxes);
        for (int32_t b = 0; b < boxCount; ++b) {
            const ObstacleBox& box = record->boxes[b];
            if (entity == pursued && (box.flags & kObstacleVsPursuer) == 0) continue;

            const Vec3 growth{kAvoidBoxGrowth, kAvoidBoxGrowth, kAvoidBoxGrowth};
            const BoundingBox grown{box.min - growth, box.max + growth};
            const Vec3 centre = transform.TransformPoint((grown.min + grown.max) * 0.5f);
            const Vec3 centreNear = scene.WrapNear(scene.WrapPosition(centre), pos);
            // Everything below is measured against this copy of the box.
            const Vec3 shift = centreNear - centre;
            // The one-way test works in the entity's own frame, so the
            // vehicle is taken to its copy nearest the entity.
            if (Obstacle::IsPassableFrom(record, b, pos - shift)) continue;

            const Vec3 toBox = centreNear - pos;
            const Vec3 d = Vec3::MakeHorizontalDir(toBox.x, toBox.z);
            const float boxDistSq = toBox.x * toBox.x + toBox.z * toBox.z;
            if (landingNext && AvoidHorizontalDot(d, toLanding) > 0.5f && boxDistSq < landingDistSq) continue;

            PhysicsOrientedBox worldBox = MakeOrientedBox(grown, transform);
            worldBox.m_centre += shift;
            if (OrientedBoxesOverlap(worldBox, ownBox) > 0) {
                pushSum += d;
                if (debug != 0)
                    rend::DebugDrawOrientedBox(worldBox.m_centre, worldBox.m_halfExtents,
                                               worldBox.m_rotation.ToMatrix(), kAvoidTouchColour);
            }

            // A box farther than the waypoint leaves every sector it marks
            // free beyond the waypoint, which is all the choice asks: only
            // the fan's drawing shows it.
            const float range = toBox.Length();
            if (range > dist && debug == 0) continue;

            float minHeight = FLT_MAX, maxHeight = -FLT_MAX;
            float minOrder = FLT_MAX, maxOrder = -FLT_MAX;
            Vec3 minCorner, maxCorner;
            // The corners relative to the vehicle: the first corner, then
            // each edge vector added by the corner index's bits.
            const Vec3 base = transform.TransformPoint(grown.min) + shift - pos;
            const Vec3 edges[3] = {transform.GetRow(0) * (grown.max.x - grown.min.x),
                                   transform.GetRow(1) * (grown.max.y - grown.min.y),
                                   transform.GetRow(2) * (grown.max.z - grown.min.z)};
            for (int32_t c = 0; c < 8; ++c) {
                Vec3 corner = base;
                if ((c & 1) != 0) corner += edges[0];
                if ((c & 2) != 0) corner += edges[1];
                if ((c & 4) != 0) corner += edges[2];
                minHeight = std::min(minHeight, corner.y);
                maxHeight = std::max(maxHeight, corner.y);
                const float order = AvoidPseudoAngle(d, corner);
                if (order < minOrder) {
                    minOrder = order;
                    minCorner = corner;
                }
                if (order > maxOrder) {
                    maxOrder = order;
                    maxCorner = corner;
                }
            }
            if (!(minHeight <= kAvoidHeightBand && maxHeight >= -kAvoidHeightBand)) continue;
            const float minAngle = AvoidSignedAngle(d, minCorner);
            const float maxAngle = AvoidSignedAngle(d, maxCorner);

            const float bearing = AvoidSignedAngle(t, d);
            const float loF = std::floor((bearing + minAngle + kPi) * sectorsPerRadian);
            const float hiF = std::ceil((bearing + maxAngle + kPi) * sectorsPerRadian);
            // An extent that starts past -180 degrees marks nothing (and a
            // transform that is not finite gives no sectors either).
            if (!(loF >= 0.0f) || !(hiF <= float(3 * kAvoidSectors))) continue;
            const int32_t lo = int32_t(loF);
            const int32_t hi = int32_t(hiF);
            const bool boxHard = (box.flags & kObstacleHard) != 0;
            for (int32_t k = lo; k < hi; ++k) {
                const int32_t sector = k % kAvoidSectors;
                if (freeDistance[sector] > range) {
                    freeDistance[sector] = range;
                    hard[sector] = boxHard;
                }
            }
        }
    }

    if (debug != 0) DrawAvoidFan(pos, t, freeDistance, hard, dist);

    // Selection: straight on when the target sector is free beyond the
    // waypoint, else the nearest free sector on either side.
    Vec3 dir = t;
    const Vec3 lastDir = ai.lastDirection;
    if (!(freeDistance[kAvoidAhead] > dist)) {
        int32_t li = 0, ri = 0;
        Vec3 left = t, right = t;
        for (int32_t s = 1; s < kAvoidAhead; ++s) {
            if (freeDistance[kAvoidAhead + s] > dist) {
                li = s;
                RotateAroundUpAxis(left, t, float(s) * kAvoidSectorDegrees);
                break;
            }
        }
        for (int32_t s = 1; s < kAvoidAhead; ++s) {
            if (freeDistance[kAvoidAhead - s] > dist) {
                ri = s;
                RotateAroundUpAxis(right, t, -float(s) * kAvoidSectorDegrees);
                break;
            }
        }
        if (li >= kAvoidSoftThroughSectors && ri >= kAvoidSoftThroughSectors && !hard[kAvoidAhead]) {
            dir = t;
        } else if (li == 0) {
            dir = ri != 0 ? right : t;
        } else if (ri == 0) {
            dir = left;
        } else if (std::abs(li - ri) < kAvoidEqualSectors && !goalPoint) {
            dir = AvoidHorizontalDot(left, lastDir) > AvoidHorizontalDot(right, lastDir) ? left : right;
        } else {
            dir = li < ri ? left : right;
        }
    }

    // Boxes touching the vehicle push the direction away from them.
    if (!pushSum.IsZero()) dir = (dir - pushSum.GetNormalized() * kAvoidPushAway).GetNormalized();

    if (debug != 0) {
        rend::DebugDrawLine(pos, targetNear, kAvoidTargetColour);
        rend::DebugDrawLine(pos, pos + dir * kAvoidChoiceLength, kAvoidChoiceColour);
    }

    // A choice that turns back restarts the stuck detector's count.
    ai.lastDirection = dir;
    if (!ai.reversing && Dot(dir, lastDir) < 0.0f) ai.reverseCountdown = 1.0f;
    return dir;
}

} // namespace kyv::ai
