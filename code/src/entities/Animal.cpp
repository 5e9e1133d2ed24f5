// Animal: the state thread's three states, the neighbour scan, the polar
// histogram steering, path following, turning, the physics box and the
// righting torque.
#include "entities/Animal.h"

#include <algorithm>
#include <cmath>

#include "core/Rand.h"
#include "core/Timer.h"
#include "entities/AnimalNavFilter.h"
#include "physics/PhysicsGroups.h"
#include "physics/PhysicsObject.h"
#include "physics/PhysicsOverlap.h"
#include "physics/PhysicsShared.h"
#include "physics/PhysicsWorld.h"
#include "render/DebugDraw.h"
#include "scene/Scene.h"
#include "script/ScriptDict.h"
#include "world/entity/ContactPairs.h"
#include "world/entity/EntityDefs.h"
#include "world/entity/GameClasses.h"
#include "world/entity/ObstacleList.h"

namespace kyv::game {

using namespace ai;

namespace {

constexpr float kAnimalPi = 3.1415927f;
// Start value of the steering sectors: it exceeds a real distance to the target, so a sector that
// no box covers counts as free.
constexpr float kAnimalFloatMax = 3.4028235e38f;
constexpr float kAnimalDegreesPerRadian = 57.29578f;
constexpr float kAnimalRadiansPerDegree = 0.017453292f;

// The neighbour scan: every 2 to 3 s, the movable and static bodies of the
// groups that carry entities with obstacles (props, parts, characters,
// vehicles).
constexpr float kAnimalScanInterval = 2.0f;
constexpr uint32_t kAnimalScanKinds = 3;
constexpr uint32_t kAnimalScanMask = (1u << kPhysicsGroupDefault) | (1u << kPhysicsGroupParts) |
                                     (1u << kPhysicsGroupCharacter) | (1u << kPhysicsGroupVehicle);

// Idle and the ram attack's wait: 3 to 5 s (6.103702e-05 = 2 / 32767).
constexpr float kAnimalIdleTime = 3.0f;
constexpr float kAnimalIdleRandomScale = 6.103702e-05f;

// Compared with the height of the up axis, which is the cosine of the tilt: 0.5 is 60 degrees, and
// an animal tilted further neither patrols nor attacks.
constexpr float kAnimalUprightLimit = 0.5f;
// A tilt of more than 120 degrees, past which RightingTorque rolls the animal instead of tipping
// it upright.
constexpr float kAnimalOnBackLimit = -0.5f;
constexpr float kAnimalBackTorque = 4.0f;
constexpr float kAnimalBackGravityShare = 0.04f;
constexpr float kAnimalUprightGravityShare = 0.02f;
// Applied as a velocity change, so the mass does not matter: at a spin of 4 rad/s one update asks
// for a change of -2.
constexpr float kAnimalSpinDamping = -0.5f;

// Path following: a point whose successor lies within 30 units and in a
// straight walk is skipped; a point within 4 units of another's obstacle
// (tested 2 units up) ends the path.
constexpr float kAnimalSkipDistanceSquared = 900.0f;
constexpr float kAnimalBlockedRadius = 4.0f;
constexpr float kAnimalBlockedLift = 2.0f;

// The ram attack: reach and facing limits.
constexpr float kAnimalReachScale = 1.1f;
// A quarter of the X and Z extents added together is half their mean: a target 2 by 4 adds 0.25 x
// 6 = 1.5 to the reach.
constexpr float kAnimalTargetExtentShare = 0.25f;
// The two facing limits, in degrees, differ to stop flicker between turning and standing: at an
// error of 10 degrees a still animal counts as facing, while a running turn goes on until the
// error is under 7.
constexpr float kAnimalFacingTurning = 7.0f;
constexpr float kAnimalFacingStill = 13.0f;

constexpr uint32_t kAnimalPathColour = 0xFFFFFF00u;
constexpr uint32_t kAnimalHeadingColour = 0xFF00FF00u;
constexpr float kAnimalHeadingDrawLength = 5.0f;

// The views' draw bits (every view set, every wrap copy).
constexpr uint32_t kAnimalAnyViewMask = 0x01F7FFFFu;

// The state thread receives this table in the constructor and finds handlers by id, so a new state
// needs a row here before SwitchTo can reach it.
const Animal::StateRecord kAnimalStates[] = {
    {Animal::kStateIdle, &Animal::StateIdle},
    {Animal::kStatePatrol, &Animal::StatePatrol},
    {Animal::kStateRamAttack, &Animal::StateRamAttack},
};

kyvUnk* CreateAnimal() {
    return new Animal();
}

// The signed angle from r to d (horizontal unit vectors): positive when d
// lies towards r turned by a positive angle (r.z d.x - r.x d.z > 0).
float AnimalSignedAngle(const Vec3& r, const Vec3& d) {
    const float cross = r.z * d.x - r.x * d.z;
    const float dot = r.x * d.x + r.z * d.z;
    return std::atan2(cross, dot);
}

// Turns in the sense that AnimalSignedAngle measures: +Z turned by 90 degrees gives +X, and the
// signed angle from +Z to +X is +90. SteerToward relies on the two agreeing. The height is
// dropped.
Vec3 AnimalTurnBy(const Vec3& dir, float angle) {
    const float c = std::cos(angle), s = std::sin(angle);
    return {dir.x * c + dir.z * s, 0.0f, dir.z * c - dir.x * s};
}

Vec3 AnimalFlat(const Vec3& v) {
    return Vec3::MakeHorizontalDir(v.x, v.z);
}

// The point in a rigid (possibly uniformly scaled) frame's own space.
Vec3 AnimalToLocal(const Matrix4& frame, const Vec3& point) {
    const Vec3 d = point - frame.GetTranslation();
    Vec3 out;
    for (int32_t axis = 0; axis < 3; ++axis) {
        const Vec3 row = frame.GetRow(axis);
        // Dividing by the squared length undoes the scale along with the rotation: for an axis row
        // (2, 0, 0) and an offset of 6 along X, 12 / 4 gives 3. An axis of zero length yields 0
        // instead of a division by zero.
        const float lengthSquared = Dot(row, row);
        (&out.x)[axis] = lengthSquared > 0.0f ? Dot(d, row) / lengthSquared : 0.0f;
    }
    return out;
}

// Half the larger of a box's X and Z extents.
float AnimalHalfFootprint(const Vec3& min, const Vec3& max) {
    // The larger extent is taken, so the value covers the long side: a box 2 by 6 gives 3.
    return 0.5f * std::max(max.x - min.x, max.z - min.z);
}

bool AnimalIsFinite(const Vec3& v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

bool AnimalIsTurningActivity(int32_t activity) {
    return activity == Animal::kActivityRotLeft || activity == Animal::kActivityRotRight;
}

} // namespace

// The record is looked up on the first call and kept from then on. The result is dereferenced at
// once, so InstallAnimalClass must have run before the first Animal is constructed or cast.
ClassInfo& Animal::ClassRecord() {
    static ClassInfo& record = *FindGameClass("Animal");
    return record;
}

Animal* Animal::Cast(kyvUnk* object) {
    return IsKindOf(object, ClassRecord()) ? static_cast<Animal*>(object) : nullptr;
}

Animal::Animal() {
    SetClass(&ClassRecord());
    SetUpdating(true);
    // The thread needs its owner and table before Spawn asks it for a state.
    m_stateThread.SetOwner(this, kAnimalStates, int32_t(std::size(kAnimalStates)), m_name.c_str());
}

Animal::~Animal() {
    m_path.Clear();
    m_nearbyCount = 0;
    m_stateThread.Destroy();
}

const Animal::StateRecord* Animal::GetStateHandler(int32_t stateId) const {
    return m_stateThread.FindState(stateId);
}

// Picks the physics box that InitPhysics later builds from, puts the state thread in idle and
// makes the animal an obstacle. The box is stored here and not applied to an existing body, so
// changing it takes another InitPhysics.
void Animal::Spawn(const ScriptDict& defTable) {
    // The animated entity's spawn reads wrap_world_transform.
    AnimatedEntity::Spawn(defTable);
    Vec3 boxMin, boxMax;
    if (defTable.IsValid() && defTable.GetVec3("phys_box_min", boxMin) &&
        defTable.GetVec3("phys_box_max", boxMax) && AnimalIsFinite(boxMin) && AnimalIsFinite(boxMax)) {
        // Corners given the wrong way round still make a box.
        m_physBoxMin =
            Vec3{std::min(boxMin.x, boxMax.x), std::min(boxMin.y, boxMax.y), std::min(boxMin.z, boxMax.z)};
        m_physBoxMax =
            Vec3{std::max(boxMin.x, boxMax.x), std::max(boxMin.y, boxMax.y), std::max(boxMin.z, boxMax.z)};
    } else {
        // Taken when either corner is missing or not finite; one valid corner alone is not used.
        m_physBoxMin = m_localBoundsMin;
        m_physBoxMax = m_localBoundsMax;
    }
    m_stateThread.Clear();
    m_stateThread.GotoState(kStateIdle, 0.0f);
    // An obstacle from an earlier spawn is kept instead of registering a second one. It is what
    // other animals read in SteerToward.
    if (m_obstacle == nullptr) m_obstacle = ObstacleList::Register(this);
    Obstacle::AddBox(m_obstacle, m_localBoundsMin, m_localBoundsMax, 0);
}

// Builds a box body from the corners chosen in Spawn, replacing an existing body. Corners (-1, 0,
// -2) and (1, 2, 2) give a centre of (0, 1, 0) and half extents of (1, 1, 2).
bool Animal::InitPhysics() {
    if (m_physicsObject != nullptr) ReleasePhysics();
    Matrix4 local = Matrix4::Identity();
    local.SetTranslation((m_physBoxMin + m_physBoxMax) * 0.5f);
    const Vec3 half = (m_physBoxMax - m_physBoxMin) * 0.5f;
    const PhysicsBodyParams* params = m_def != nullptr ? &m_def->m_bodyParams : nullptr;
    PhysicsObject* body =
        PhysicsShared_CreateBox(&local, params, half, GetWorldTransform(), false, kPhysicsGroupDefault);
    if (body != nullptr) {
        m_physicsObject = body;
        // ScanNearby gets from a body to its entity through this pointer, and skips the animal's
        // own body by comparing it with this.
        body->m_owner = this;
    }
    // True even when no body was created; Update and OnBonesMovedPhysics both return early on a
    // null body.
    return true;
}

// The body follows bone 0 alone, the bone that TurnRootBone turns; moves of other bones leave it
// where it is.
void Animal::OnBonesMovedPhysics(const BoneBits& bones) {
    if ((bones[0] & 1u) == 0) return;
    const Matrix4& world = GetWorldTransform();
    PhysicsObject* body = m_physicsObject;
    if (body == nullptr) return;
    if ((body->m_flags & PHYSOBJ_DYNAMIC) != 0 && PhysicsWorld::IsCallAllowed()) body->Activate();
    body->Teleport(world);
}

// The side says which half of the record is this animal, so the other entity is b for side 0 and a
// for side 1. While a live target is held, further collisions do not replace it.
void Animal::OnCollision(const ContactRecord& record, int32_t side) {
    AnimatedEntity::OnCollision(record, side);
    if (side != 0 && side != 1) return;
    BaseEntity* other = side == 0 ? record.b : record.a;
    if (other == nullptr || other == this || HasLiveTarget()) return;
    // Stored as an id, not a pointer, so a vehicle that goes away is noticed by HasLiveTarget. The
    // states act on it later: idle tests it, patrol does not.
    if (IsKindOfGameClass(other, "Vehicle")) m_target = other->m_id;
}

// An entity that is marked removed but can still be found by its id already counts as gone.
bool Animal::HasLiveTarget() const {
    const BaseEntity* target = EntityId::Get(m_target);
    return target != nullptr && !target->IsRemoved();
}

// The wrapped position alone is not enough for measuring distances: the nearest copy of another
// point may lie across the world's edge, so callers pair this with Scene::WrapNear.
Vec3 Animal::GetWrappedPosition() {
    return GetScene().WrapPosition(GetWorldPosition());
}

// The Y component of the up axis: 1 upright, 0 on the side, -1 on the back.
float Animal::GetUprightValue() {
    return GetWorldTransform().GetRow(1).y;
}

// --- Frame ---------------------------------------------------------------------------------

void Animal::Update() {
    // The states run first, so the animation update below works with the activity they chose in
    // this frame.
    m_stateThread.Update();
    const bool animate = PhysicsWorld::m_simulating.load() || IsVisible(kAnimalAnyViewMask) ||
                         GetScene().IsWithinViewDistance(GetWrappedPosition(), kAnimateDistance);
    if (animate) UpdateAnimation();

    PhysicsObject* body = m_physicsObject;
    if (body == nullptr) return;
    Matrix4 simulation;
    body->GetRealTransform(simulation);
    // The torque is applied on frames without animation too, so an overturned animal out of sight
    // still rights itself.
    body->AddLocalTorque(RightingTorque(GetWorldTransform(), simulation, PhysicsWorld::m_gravity));
    body->AddTorque(body->GetAngularVelocity() * kAnimalSpinDamping, ForceMode::VelocityChange);
}

// Returns a torque in the body's own axes, so gravity is first expressed in them by dotting it
// with the simulation transform's rows. Both cases are the cross product of a lever of length 4
// with a share of gravity.
Vec3 Animal::RightingTorque(const Matrix4& world, const Matrix4& simulation, const Vec3& gravity) {
    const Vec3 g{Dot(gravity, simulation.GetRow(0)), Dot(gravity, simulation.GetRow(1)),
                 Dot(gravity, simulation.GetRow(2))};
    // Axes only: where the animal stands must not decide whether it lies on
    // its back.
    const float u = world.GetRow(1).y;
    if (u < kAnimalOnBackLimit) {
        // The height of the X axis picks the shorter way round. Rolled 170 degrees about Z, side
        // is positive and s is -4, so the torque about Z is negative and turns the animal back
        // towards 0.
        const float side = world.GetRow(0).y;
        const float s = side < 0.0f ? kAnimalBackTorque : -kAnimalBackTorque;
        // The lever lies along X because one along the up axis would be parallel to gravity here
        // and give nothing. Flat on its back under a gravity of 9.81, the torque is 4 x 9.81 x
        // 0.04 = 1.57.
        return Cross(Vec3{s, 0.0f, 0.0f}, g * kAnimalBackGravityShare);
    }
    // Zero when the animal stands straight, since lever and gravity are then parallel, and growing
    // with the tilt up to 90 degrees.
    return Cross(Vec3{0.0f, -kAnimalBackTorque, 0.0f}, g * kAnimalUprightGravityShare);
}

void Animal::DrawDebug() {
    AnimatedEntity::DrawDebug();
    if (m_path.m_count <= 0) return;
    const Vec3 position = GetWrappedPosition();
    // The path is stored back to front: the last element is the point walked to now, and reached
    // points are popped off the end.
    rend::DebugDrawLine(position, m_path.m_points[m_path.m_count - 1].position, kAnimalPathColour);
    rend::DebugDrawSegment(position, position + m_previousHeading * kAnimalHeadingDrawLength,
                           kAnimalHeadingColour);
    m_path.DebugDraw(kAnimalPathColour);
}

// --- Neighbours and steering -------------------------------------------------------------

void Animal::ScanNearby() {
    // Refreshes the neighbour list when its time has come; on other calls it just drops ids that
    // are no longer valid. Between scans a newcomer is therefore unknown for up to 3 s.
    const float now = GetGameTimer().GetGameTime();
    if (now >= m_nextScanTime) {
        m_nearbyCount = 0;
        // The random part spreads the scans of several animals over different frames.
        m_nextScanTime = now + kAnimalScanInterval + float(Rand()) / float(kRandMax);
        OverlapResultList bodies;
        PhysicsShared_OverlapSphere(bodies, GetWrappedPosition(), kScanRadius, kAnimalScanKinds,
                                    kAnimalScanMask);
        for (uint32_t i = 0; i < bodies.m_count && m_nearbyCount < kMaxNearby; ++i) {
            const auto* owner = static_cast<BaseEntity*>(bodies.m_objects[i]->m_owner);
            // Bodies without an entity and parts of the animal's own hierarchy must not block its
            // way. An owner with several bodies may be listed twice, which does not change the
            // steering, as sectors keep a minimum.
            if (owner == nullptr || owner == this || IsSameHierarchy(owner, this)) continue;
            m_nearby[m_nearbyCount++] = owner->m_id;
        }
        return;
    }
    // Compacts in place: kept does not run ahead of i, so no unread id is overwritten.
    int32_t kept = 0;
    for (int32_t i = 0; i < m_nearbyCount; ++i)
        if (EntityId::IsValid(m_nearby[i])) m_nearby[kept++] = m_nearby[i];
    m_nearbyCount = kept;
}

// Returns a horizontal direction towards the point that avoids the neighbours' boxes. The circle
// around the animal is divided into sectors holding the distance of the nearest box centre there;
// the free sector closest to the straight line wins. With all tried sectors blocked, the straight
// direction is returned.
Vec3 Animal::SteerToward(const Vec3& point) {
    ScanNearby();
    const Scene& scene = GetScene();
    const Vec3 p = GetWrappedPosition();
    const Vec3 target = scene.WrapNear(point, p);
    const float distance = (target - p).Length();
    const Vec3 dir = Vec3::MakeHorizontalDir(target.x - p.x, target.z - p.z);
    if (m_nearbyCount == 0) {
        m_previousHeading = dir;
        return dir;
    }

    float sectors[kSectorCount];
    std::fill(std::begin(sectors), std::end(sectors), kAnimalFloatMax);
    for (int32_t n = 0; n < m_nearbyCount; ++n) {
        const BaseEntity* entity = EntityId::Get(m_nearby[n]);
        if (entity == nullptr || entity->m_obstacle == nullptr) continue;
        const Obstacle* obstacle = entity->m_obstacle;
        const Matrix4& frame = Obstacle::GetTransform(obstacle);
        // The animal's copy nearest the obstacle, in the obstacle's frame.
        const Vec3 local = AnimalToLocal(frame, scene.WrapNear(p, frame.GetTranslation()));
        const int32_t boxCount = std::clamp(obstacle->boxCount, 0, Obstacle::kMaxBoxes);
        for (int32_t b = 0; b < boxCount; ++b) {
            const ObstacleBox& box = obstacle->boxes[b];
            if (local.x >= box.min.x && local.x <= box.max.x && local.z >= box.min.z && local.z <= box.max.z)
                continue; // standing in it: it blocks no direction
            const Vec3 centreRaw = frame.TransformPoint((box.min + box.max) * 0.5f);
            const Vec3 centre = scene.WrapNear(centreRaw, p);
            // The corners get the same shift as the centre, so a box near the world's edge stays
            // in one piece instead of being torn between two copies.
            const Vec3 shift = centre - centreRaw;
            const Vec3 cd = AnimalFlat(centre - p);
            // Corner angles are measured from the direction of the box's centre, not from dir, so
            // a box behind the animal is not split where angles jump from pi to -pi.
            float lowest = kAnimalPi, highest = -kAnimalPi;
            for (int32_t corner = 0; corner < 8; ++corner) {
                const Vec3 c{(corner & 1) ? box.max.x : box.min.x, (corner & 2) ? box.max.y : box.min.y,
                             (corner & 4) ? box.max.z : box.min.z};
                const float angle = AnimalSignedAngle(cd, AnimalFlat(frame.TransformPoint(c) + shift - p));
                lowest = std::min(lowest, angle);
                highest = std::max(highest, angle);
            }
            const float ac = AnimalSignedAngle(dir, cd);
            const float distanceToBox = (centre - p).Length();
            // Adding pi puts the straight direction at the middle sector. Rounding down here and
            // up below blocks sectors that are covered in part.
            const float first = std::floor((ac + lowest + kAnimalPi) * kSectorsPerRadian);
            const float last = std::ceil((ac + highest + kAnimalPi) * kSectorsPerRadian);
            // Converting a NaN or infinity to an integer is undefined, so such a box is skipped.
            if (!std::isfinite(first) || !std::isfinite(last)) continue;
            // A span of 32 sectors or more covers every one of them.
            const int32_t k0 = int32_t(first);
            const int32_t k1 = std::min(int32_t(last), k0 + kSectorCount);
            for (int32_t k = k0; k < k1; ++k) {
                // Indices may run past either end, and % keeps the sign in C++: for 32 sectors, -3
                // becomes -3, then 29.
                float& sector = sectors[((k % kSectorCount) + kSectorCount) % kSectorCount];
                sector = std::min(sector, distanceToBox);
            }
        }
    }

    Vec3 heading = dir;
    const int32_t middle = kSectorCount / 2;
    // Searches outwards from straight ahead, one sector to both sides at a time. A sector is free
    // when its nearest box lies beyond the target: with the target at 10, a box at 12 does not
    // block but one at 8 does.
    for (int32_t i = 0; i < middle; ++i) {
        const bool positiveFree = sectors[middle + i] > distance;
        const bool negativeFree = i > 0 && sectors[middle - i] > distance;
        if (positiveFree) {
            if (i == 0) break;
            const Vec3 plus = AnimalTurnBy(dir, float(i) * kSectorAngle);
            if (negativeFree) {
                const Vec3 minus = AnimalTurnBy(dir, -float(i) * kSectorAngle);
                // With both sides free, the one closer in line with the last heading wins, by the
                // smaller sine of the angle between them. This keeps the animal from swinging left
                // and right in front of an obstacle.
                const float crossPlus = std::fabs(Cross(plus, m_previousHeading).y);
                const float crossMinus = std::fabs(Cross(minus, m_previousHeading).y);
                heading = crossPlus < crossMinus ? plus : minus;
            } else {
                heading = plus;
            }
            break;
        }
        if (negativeFree) {
            heading = AnimalTurnBy(dir, -float(i) * kSectorAngle);
            break;
        }
    }
    m_previousHeading = heading;
    return heading;
}

// --- Path and turning ------------------------------------------------------------------

void Animal::FollowPath() {
    // Drops points that are reached or can be cut short, repeating until one has to be walked to.
    // The path may be empty afterwards, so callers must test m_count before reading its last
    // point.
    const Scene& scene = GetScene();
    const Vec3 p = GetWrappedPosition();
    const float reach = AnimalHalfFootprint(m_localBoundsMin, m_localBoundsMax);
    NavMesh& mesh = GetNavMesh();
    while (m_path.m_count > 0) {
        const Vec3& current = m_path.m_points[m_path.m_count - 1].position;
        bool drop = (scene.WrapNear(p, current) - current).Length() < reach;
        if (!drop && m_path.m_count >= 2) {
            // Being two from the end, this is the point after the current one. The final point has
            // no successor and has to be reached itself.
            const Vec3& next = m_path.m_points[m_path.m_count - 2].position;
            drop = (scene.WrapNear(p, next) - next).LengthSquared() < kAnimalSkipDistanceSquared &&
                   mesh.TestStraightPath(p, next, &GetAnimalNavFilter());
        }
        if (!drop) break;
        m_path.PopBack();
        if (m_path.m_count == 0) break;
        const Vec3 probe =
            m_path.m_points[m_path.m_count - 1].position + Vec3{0.0f, kAnimalBlockedLift, 0.0f};
        // Tested just after a drop, on the new current point. Clearing the path makes patrol
        // return to idle, and a new path is built after that wait.
        if (ObstacleList::TestSphere(kAnimalBlockedRadius, probe, this, false)) m_path.Clear();
    }
}

// Degrees from the animal's facing to the heading. The sign runs opposite to AnimalSignedAngle:
// from +Z to +X is -90 here.
float Animal::TurnAngle(const Vec3& heading) {
    const Vec3 h = AnimalFlat(heading);
    const Vec3 f = AnimalFlat(GetDir());
    float a = (std::atan2(h.x, -h.z) - std::atan2(f.x, -f.z)) * kAnimalDegreesPerRadian;
    // The difference of two angles can reach almost a full turn: 170 - (-170) = 340 becomes -20,
    // the short way round.
    if (a > 180.0f)
        a -= 360.0f;
    else if (a < -180.0f)
        a += 360.0f;
    return a;
}

// Turns by at most kTurnRate times the frame's time, so a large angle is worked off over several
// frames. A zero step, as with a zero frame time, leaves the bone untouched.
void Animal::TurnRootBone(float angleDegrees) {
    const float step = kTurnRate * GetGameTimer().GetDelta();
    const float angle = std::clamp(angleDegrees, -step, step);
    if (angle == 0.0f) return;
    // The minus belongs to TurnAngle's sign; changing one without the other would turn the animal
    // away from its heading.
    SetBoneWorldTransform(0, Matrix4::RotationY(-angle * kAnimalRadiansPerDegree) * GetBoneWorldTransform(0));
}

// Decides between turning on the spot and moving on. The limit depends on whether a turn is
// already playing, so starting and ending a turn have separate thresholds. While a turn activity
// is chosen, turnsRoot is false and the caller leaves the root bone alone.
Animal::TurnStep Animal::ChooseTurn(float angleDegrees, int32_t activity, int32_t moving) {
    const float limit = AnimalIsTurningActivity(activity) ? kTurnLimitSpin : kTurnLimitIdle;
    if (std::fabs(angleDegrees) > limit)
        return {angleDegrees > 0.0f ? kActivityRotLeft : kActivityRotRight, false};
    return {moving, true};
}

// --- States ---------------------------------------------------------------------------------

int32_t Animal::SwitchTo(int32_t stateId) {
    m_stateThread.ResetToState(stateId, 0.0f);
    return kStateResultDone;
}

// Idle and stage 4 of the ram attack share m_timer; both set it before waiting, so a value left by
// the other does no harm.
void Animal::StartIdleTimer() {
    m_timer = GetGameTimer().GetGameTime() + kAnimalIdleTime + float(Rand()) * kAnimalIdleRandomScale;
}

// Stage 0 starts the wait and stage 1 sits it out. The target is tested before the timer, so a
// collision during idle cuts the wait short.
int32_t Animal::StateIdle(int32_t& stage) {
    switch (stage) {
    case 0:
        StartIdleTimer();
        EnsureActivity(kActivityIdle, true, true);
        return StateContinueAt(1);
    case 1:
        // An idle that ends with a live target turns on it.
        if (HasLiveTarget()) return SwitchTo(kStateRamAttack);
        if (GetGameTimer().GetGameTime() >= m_timer) return SwitchTo(kStatePatrol);
        return kStateResultWait;
    default:
        return kStateResultFailed;
    }
}

int32_t Animal::StatePatrol(int32_t& stage) {
    // An overturned animal waits in idle while RightingTorque works, and tries again when that
    // wait ends.
    if (GetUprightValue() < kAnimalUprightLimit) return SwitchTo(kStateIdle);
    switch (stage) {
    case 0: {
        NavMesh& mesh = GetNavMesh();
        // If the mesh is not ready the path stays as it was; when that is empty, stage 1 goes back
        // to idle and the next attempt follows the idle wait.
        if (mesh.IsReady()) {
            m_path.Clear();
            mesh.BuildWanderPath(GetWrappedPosition(), kWanderLength, m_path, Vec3{}, &GetAnimalNavFilter());
        }
        return StateContinueAt(1);
    }
    case 1: {
        FollowPath();
        // FollowPath may have used up or cleared the path, and the next line reads its last point,
        // so this test must stay between them.
        if (m_path.m_count <= 0) return SwitchTo(kStateIdle);
        const Vec3 heading = SteerToward(m_path.m_points[m_path.m_count - 1].position);
        const float angle = TurnAngle(heading);
        const TurnStep step = ChooseTurn(angle, m_currentActivity, kActivityWalk);
        EnsureActivity(step.activity, true, true);
        if (step.turnsRoot) TurnRootBone(angle);
        return kStateResultWait;
    }
    default:
        return kStateResultFailed;
    }
}

// Stage 0 chooses, 1 turns on the spot, 2 plays the attack, 3 runs at the target and 4 waits when
// it cannot be reached. Posture and target are tested before the stage, so falling over or losing
// the target ends even a running attack.
int32_t Animal::StateRamAttack(int32_t& stage) {
    if (GetUprightValue() < kAnimalUprightLimit) return SwitchTo(kStateIdle);
    if (!HasLiveTarget()) return SwitchTo(kStateIdle);
    BaseEntity* target = EntityId::Get(m_target);
    const Vec3 p = GetWrappedPosition();
    const Vec3 goal = GetScene().WrapNear(target->GetWorldPosition(), p);
    const float angle = TurnAngle(goal - p);
    const bool turning = AnimalIsTurningActivity(m_currentActivity);
    // An animal 2 by 6 and a target 2 by 4 give 1.1 x 3 + 1.5 = 4.8, measured between the two
    // positions.
    const float reach =
        kAnimalReachScale * AnimalHalfFootprint(m_localBoundsMin, m_localBoundsMax) +
        kAnimalTargetExtentShare * ((target->m_localBoundsMax.x - target->m_localBoundsMin.x) +
                                    (target->m_localBoundsMax.z - target->m_localBoundsMin.z));
    const bool inReach = (goal - p).LengthSquared() <= reach * reach;
    const bool facing = std::fabs(angle) < (turning ? kAnimalFacingTurning : kAnimalFacingStill);
    const bool hit = inReach && facing;
    // The path test comes last, so the mesh is queried just for a target that is out of reach and
    // ahead.
    const bool charge = !inReach && facing && GetNavMesh().TestStraightPath(p, goal, &GetAnimalNavFilter());

    const auto startHit = [this] {
        SetActivity(kActivityStandAttack, false, true, false);
        return StateContinueAt(2);
    };
    const auto startCharge = [this] {
        EnsureActivity(kActivityRun, true, true);
        return StateContinueAt(3);
    };
    switch (stage) {
    case 0:
        if (hit) return startHit();
        if (charge) return startCharge();
        if (!facing) return StateContinueAt(1);
        StartIdleTimer();
        EnsureActivity(kActivityAggressiveIdle, true, true);
        return StateContinueAt(4);
    case 1:
        // Once the turn plays, the narrower facing limit applies, so the turn does not stop right
        // at the edge that started it.
        if (facing) {
            if (hit) return startHit();
            if (charge) return startCharge();
            return StateContinueAt(0);
        }
        EnsureActivity(angle > 0.0f ? kActivityRotLeft : kActivityRotRight, true, true);
        return kStateResultWait;
    case 2:
        return IsActivityFinished() ? StateContinueAt(0) : kStateResultWait;
    case 3:
        // Coming within reach also ends the charge; stage 0 then starts the hit if the animal
        // still faces the target.
        if (!charge) return StateContinueAt(0);
        EnsureActivity(kActivityRun, true, true);
        TurnRootBone(angle);
        return kStateResultWait;
    case 4:
        if (GetGameTimer().GetGameTime() >= m_timer) {
            // Without this, idle would find the target still alive and go straight back to the
            // attack.
            m_target = EntityId{};
            return SwitchTo(kStateIdle);
        }
        EnsureActivity(kActivityAggressiveIdle, true, true);
        return kStateResultWait;
    default:
        return kStateResultFailed;
    }
}

// The name must match the one ClassRecord looks up.
bool InstallAnimalClass() {
    return InstallGameClass("Animal", sizeof(Animal), &CreateAnimal, nullptr, nullptr);
}

} // namespace kyv::game
