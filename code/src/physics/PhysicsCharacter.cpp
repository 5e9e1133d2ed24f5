// Character bodies: the kinematic capsule and its collide-and-slide moves.
//
// Every sweep moves a capsule grown by the skin width (m_sweepShape) from the
// body's centre: a move that stops where that capsule touches leaves the
// body's own capsule the skin width away from what it met, measured along
// the surface's normal, whatever the angle of approach. Each stop is backed
// off a further kCharacterTouchGap so that the next sweep starts apart.
#include "physics/PhysicsCharacter.h"

#include <BulletCollision/BroadphaseCollision/btDbvtBroadphase.h>
#include <btBulletDynamicsCommon.h>

#include <cmath>
#include <cstring>
#include <new>

#include "core/Log.h"
#include "physics/PhysicsDynamicsWorld.h"
#include "physics/PhysicsGroups.h"
#include "physics/PhysicsMaterial.h"
#include "physics/PhysicsObject.h"
#include "physics/PhysicsObjectPrivate.h"
#include "physics/PhysicsShapes.h"
#include "physics/PhysicsWorld.h"

namespace kyv {

namespace {

constexpr uint32_t kCharacterGroupBit = 1u << kPhysicsGroupCharacter;
constexpr int32_t kCharacterMaxSlides = 4;
// Each stop is backed off this much along the motion.
constexpr float kCharacterTouchGap = 0.002f;
// Shorter remaining motions end the move.
constexpr float kCharacterMinMove = 1e-5f;
// The ground probe after a move reaches at least this far down.
constexpr float kCharacterMinProbe = 0.02f;
// An edge under the feet: the ray that reads the face beside the contact
// point starts this far above it and ends as far below, this far beyond it.
constexpr float kCharacterFaceRayReach = 0.05f;
constexpr float kCharacterFaceRayNudge = 0.01f;

btVector3 CharacterToBt(const Vec3& v) {
    return btVector3(v.x, v.y, v.z);
}

Vec3 CharacterToVec3(const btVector3& v) {
    return Vec3{v.x(), v.y(), v.z()};
}

PhysicsObject* CharacterObjectOf(const btCollisionObject* body) {
    return body ? static_cast<PhysicsObject*>(body->getUserPointer()) : nullptr;
}

// What a character's sweeps meet: a body with a physics object, not the
// character's own, that takes contact response, is neither a trigger nor
// switched off, and lies in one of the sweep groups.
bool CharacterSweepMeets(const btCollisionObject* body, const btCollisionObject* self) {
    if (!body || body == self) return false;
    const PhysicsObject* object = CharacterObjectOf(body);
    if (!object || object->m_removed) return false;
    if (object->m_flags & (PHYSOBJ_TRIGGER | PHYSOBJ_NO_COLLISION)) return false;
    if (body->getCollisionFlags() & btCollisionObject::CF_NO_CONTACT_RESPONSE) return false;
    return (object->m_collisionGroup & kCharacterSweepMask) != 0;
}

// The closest hit of one sweep among the bodies the character meets.
struct CharacterSweepCallback : public btCollisionWorld::ConvexResultCallback {
    explicit CharacterSweepCallback(const btCollisionObject* self) : m_self(self) {}
    bool needsCollision(btBroadphaseProxy* proxy) const override {
        return proxy &&
               CharacterSweepMeets(static_cast<const btCollisionObject*>(proxy->m_clientObject), m_self);
    }
    btScalar addSingleResult(btCollisionWorld::LocalConvexResult& result, bool normalInWorldSpace) override {
        if (result.m_hitFraction > m_closestHitFraction) return m_closestHitFraction;
        m_closestHitFraction = result.m_hitFraction;
        m_hitObject = result.m_hitCollisionObject;
        m_normal = normalInWorldSpace ? result.m_hitNormalLocal
                                      : m_hitObject->getWorldTransform().getBasis() * result.m_hitNormalLocal;
        m_point = result.m_hitPointLocal; // world space for sweeps
        return result.m_hitFraction;
    }
    const btCollisionObject* m_self;
    const btCollisionObject* m_hitObject = nullptr;
    btVector3 m_normal{0, 0, 0};
    btVector3 m_point{0, 0, 0};
};

// One sweep's hit in world space. The normal is the contact's, of unit
// length and facing against the motion: slides follow it. The face is what
// the hit reports and what decides ground: the contact's normal, or for an
// edge under the feet the walkable face beside it (ResolveEdge).
struct CharacterHit {
    const btCollisionObject* body = nullptr;
    PhysicsObject* object = nullptr;
    btVector3 point{0, 0, 0};
    btVector3 normal{0, 1, 0};
    btVector3 face{0, 1, 0};
    float fraction = 1.0f;

    bool IsGround() const { return face.y() > btScalar(PhysicsCharacter::kWalkableNormalUp); }
};

// Adds one contact and its body to the result's lists; full lists drop it.
// The point stays in world space until the move converts it.
void RecordCharacterContact(CharacterMoveResult& out, const CharacterHit& hit) {
    if (out.contactCount < CharacterMoveResult::kMaxContacts) {
        CharacterContact& contact = out.contacts[out.contactCount++];
        contact.point = CharacterToVec3(hit.point);
        contact.normal = CharacterToVec3(hit.face);
        contact.other = hit.object;
    }
    if (!hit.object) return;
    bool listed = false;
    for (int32_t i = 0; i < out.touchCount && !listed; ++i) listed = out.touches[i] == hit.object;
    if (!listed && out.touchCount < CharacterMoveResult::kMaxTouches)
        out.touches[out.touchCount++] = hit.object;
    if (hit.object->m_collisionGroup != kCharacterGroupBit) return;
    listed = false;
    for (int32_t i = 0; i < out.pushCount && !listed; ++i) listed = out.pushes[i] == hit.object;
    if (!listed && out.pushCount < CharacterMoveResult::kMaxTouches) out.pushes[out.pushCount++] = hit.object;
}

// The remaining motion after a hit. A floor or ramp (a walkable contact
// normal) holds the character: the downward part goes, and what still runs
// into it follows its surface. An edge under the feet (ground by its face
// only) holds it the same way but is not climbed by sliding: the horizontal
// part into it goes. Other faces take the part along the normal away, unless
// that lifts the character up a steep face: then the face counts as upright
// and only the horizontal part into it goes.
btVector3 SlideAlong(const btVector3& remaining, const CharacterHit& hit) {
    const btVector3& normal = hit.normal;
    btVector3 motion = remaining;
    const bool floor = normal.y() > btScalar(PhysicsCharacter::kWalkableNormalUp);
    if (hit.IsGround() && motion.y() < 0) motion.setY(0);
    btVector3 slid = motion;
    if (floor || !hit.IsGround()) {
        const btScalar into = motion.dot(normal);
        if (into >= 0) return motion;
        slid = motion - normal * into;
        if (floor || slid.y() <= btMax(motion.y(), btScalar(0)) + btScalar(kCharacterMinMove)) return slid;
    }
    btVector3 flat(normal.x(), 0, normal.z());
    const btScalar length = flat.length();
    if (length <= btScalar(1e-4)) return slid;
    flat /= length;
    const btScalar flatInto = motion.dot(flat);
    return flatInto < 0 ? motion - flat * flatInto : motion;
}

static_assert(sizeof(btTransform) == 16 * sizeof(float), "the rest record keeps a transform as 16 floats");

// Bit-for-bit equality: a rest repeats a move only for the very same input.
bool CharacterSameBits(const btVector3& v, const float (&bits)[3]) {
    const float values[3] = {float(v.x()), float(v.y()), float(v.z())};
    return std::memcmp(values, bits, sizeof(values)) == 0;
}

void CharacterStoreBits(const btVector3& v, float (&bits)[3]) {
    bits[0] = float(v.x());
    bits[1] = float(v.y());
    bits[2] = float(v.z());
}

// Whether anything a character's sweeps meet, other than its ground,
// overlaps a box: the broadphase bounds every body a sweep can hit.
struct CharacterRestRegionCallback : public btBroadphaseAabbCallback, public btDbvt::ICollide {
    CharacterRestRegionCallback(const btCollisionObject* self, const btCollisionObject* ground)
        : m_self(self), m_ground(ground) {}
    bool process(const btBroadphaseProxy* proxy) override {
        const auto* body = static_cast<const btCollisionObject*>(proxy->m_clientObject);
        if (body != m_ground && CharacterSweepMeets(body, m_self)) m_other = true;
        return !m_other;
    }
    void Process(const btDbvtNode* leaf) override {
        process(static_cast<const btBroadphaseProxy*>(leaf->data));
    }
    const btCollisionObject* m_self;
    const btCollisionObject* m_ground;
    bool m_other = false;
};

// The broadphase query of a rest, over both trees of the world's dbvt
// broadphase with a kept node stack (its own query allocates one per call).
// Main thread only, as every move.
void CharacterRestRegionQuery(const btVector3& low, const btVector3& high,
                              CharacterRestRegionCallback& region) {
    btBroadphaseInterface* broadphase = PhysicsWorld::m_world->getBroadphase();
    if (broadphase != PhysicsWorld::m_broadphase || !PhysicsWorld::m_broadphase) {
        broadphase->aabbTest(low, high, region);
        return;
    }
    static btNodeStack stack;
    const btDbvtVolume bounds = btDbvtVolume::FromMM(low, high);
    for (btDbvt& set : PhysicsWorld::m_broadphase->m_sets) {
        if (region.m_other) return;
        set.collideTVNoStackAlloc(set.m_root, bounds, stack, region);
    }
}

} // namespace

// ---------------------------------------------------------------------------
// The body's internals: sweeps, the step-up, placement. A struct of static
// functions with the character's access, kept out of the public header.

struct PhysicsCharacterMotion {
    static btVector3 Centre(const PhysicsCharacter& c) {
        const auto* motionState =
            static_cast<const PhysicsMotionState*>(c.m_object->m_body->getMotionState());
        return motionState ? motionState->m_current.getOrigin()
                           : c.m_object->m_body->getWorldTransform().getOrigin();
    }
    static btScalar HalfHeight(const PhysicsCharacter& c) { return btScalar(c.m_shape.height * 0.5f); }

    // The closest hit of the grown capsule moved from centre by motion.
    static bool Sweep(const PhysicsCharacter& c, const btVector3& centre, const btVector3& motion,
                      CharacterHit& hit) {
        if (!PhysicsWorld::m_world || motion.length2() <= btScalar(kCharacterMinMove * kCharacterMinMove))
            return false;
        const btTransform from(btQuaternion::getIdentity(), centre);
        const btTransform to(btQuaternion::getIdentity(), centre + motion);
        CharacterSweepCallback callback(c.m_object->m_body);
        PhysicsWorld::m_world->convexSweepTest(c.m_sweepShape, from, to, callback, btScalar(0));
        if (!callback.m_hitObject) return false;
        btVector3 normal = callback.m_normal;
        const btScalar length = normal.length();
        normal = length > btScalar(1e-6) ? normal / length : -motion.normalized();
        if (normal.dot(motion) > 0) normal = -normal;
        hit.body = callback.m_hitObject;
        hit.object = CharacterObjectOf(callback.m_hitObject);
        hit.point = callback.m_point;
        hit.normal = normal;
        hit.face = normal;
        hit.fraction = float(callback.m_closestHitFraction);
        return true;
    }

    // How far to go along a motion of `length` to stop short of a hit.
    static btScalar TravelTo(const CharacterHit& hit, btScalar length) {
        return btMax(btScalar(0), btScalar(hit.fraction) * length - btScalar(kCharacterTouchGap));
    }

    // The lowest point of the swept capsule: the level the character's
    // feet stand on, the skin width below the body.
    static btScalar FootLevel(const PhysicsCharacter& c, const btVector3& centre) {
        return centre.y() - HalfHeight(c) - btScalar(c.m_shape.skinWidth);
    }

    // A steep contact under the feet, at most the step height above their
    // level, is an edge: the face beside it, away from the character's axis,
    // tells whether it carries the character. A walkable face becomes the
    // hit's face; otherwise the face stays the contact's normal.
    static void ResolveEdge(const PhysicsCharacter& c, const btVector3& centre, CharacterHit& hit) {
        if (hit.IsGround() || !hit.body) return;
        const btScalar lowerSphereY = centre.y() - HalfHeight(c) + btScalar(c.m_shape.radius);
        if (hit.point.y() >= lowerSphereY) return;
        if (hit.point.y() - FootLevel(c, centre) > btScalar(c.m_shape.stepHeight)) return;
        btVector3 away(hit.point.x() - centre.x(), 0, hit.point.z() - centre.z());
        const btScalar length = away.length();
        if (length < btScalar(1e-4)) return;
        const btVector3 probe = hit.point + away * (btScalar(kCharacterFaceRayNudge) / length);
        const btVector3 rayFrom = probe + btVector3(0, kCharacterFaceRayReach, 0);
        const btVector3 rayTo = probe - btVector3(0, kCharacterFaceRayReach, 0);
        btCollisionWorld::ClosestRayResultCallback ray(rayFrom, rayTo);
        btCollisionObject* body = const_cast<btCollisionObject*>(hit.body);
        btCollisionWorld::rayTestSingle(btTransform(btQuaternion::getIdentity(), rayFrom),
                                        btTransform(btQuaternion::getIdentity(), rayTo), body,
                                        body->getCollisionShape(), body->getWorldTransform(), ray);
        if (!ray.hasHit()) return;
        btVector3 face = ray.m_hitNormalWorld;
        const btScalar faceLength = face.length();
        if (faceLength < btScalar(1e-6)) return;
        face /= faceLength;
        if (face.y() > btScalar(PhysicsCharacter::kWalkableNormalUp)) hit.face = face;
    }

    // Up by the step height, across by the horizontal motion, down again;
    // taken when it lands on walkable ground at most the step height above
    // the level the character started from. True with the landing centre
    // and the contacts of the step recorded; false leaves `out` as it was.
    static bool StepUp(const PhysicsCharacter& c, const btVector3& centre, const btVector3& across,
                       CharacterMoveResult& out, btVector3& landing) {
        const btScalar stepHeight = btScalar(c.m_shape.stepHeight);
        const btScalar acrossLength = across.length();
        if (stepHeight <= 0 || acrossLength <= btScalar(kCharacterMinMove)) return false;
        const btScalar footLevel = FootLevel(c, centre);

        CharacterHit hit;
        btScalar up = stepHeight;
        if (Sweep(c, centre, btVector3(0, stepHeight, 0), hit)) up = TravelTo(hit, stepHeight);
        if (up <= btScalar(kCharacterMinMove)) return false;
        const btVector3 raised = centre + btVector3(0, up, 0);

        CharacterHit acrossHit;
        btScalar moved = acrossLength;
        const bool blocked = Sweep(c, raised, across, acrossHit);
        if (blocked) moved = TravelTo(acrossHit, acrossLength);
        if (moved <= btScalar(kCharacterMinMove)) return false;
        const btVector3 over = raised + across * (moved / acrossLength);

        const btScalar drop = up + btScalar(2.0f * kCharacterTouchGap);
        CharacterHit ground;
        if (!Sweep(c, over, btVector3(0, -drop, 0), ground)) return false;
        const btScalar fall = TravelTo(ground, drop);
        const btVector3 landed = over - btVector3(0, fall, 0);
        ResolveEdge(c, landed, ground);
        if (!ground.IsGround()) return false;
        if (ground.point.y() - footLevel > stepHeight) return false;

        if (blocked) RecordCharacterContact(out, acrossHit);
        RecordCharacterContact(out, ground);
        landing = landed;
        return true;
    }

    // Puts the body at the centre at once: motion state, body, bounds.
    static void Place(PhysicsCharacter& c, const btVector3& centre) {
        btRigidBody* body = c.m_object->m_body;
        const btTransform transform(btQuaternion::getIdentity(), centre);
        if (auto* motionState = static_cast<PhysicsMotionState*>(body->getMotionState())) {
            motionState->m_current = transform;
            motionState->m_previous = transform;
        }
        body->setWorldTransform(transform);
        body->setInterpolationWorldTransform(transform);
        TransformToMatrix(transform, c.m_object->m_renderTransform);
        c.m_placedFeet = CharacterToVec3(centre - btVector3(0, HalfHeight(c), 0));
        if (PhysicsWorld::m_world && body->getBroadphaseHandle())
            PhysicsWorld::m_world->updateSingleAabb(body);
    }

    // The region every sweep of a move from `centre` by `displacement`
    // stays in: the slides go at most 4 x its length in all, a step-up at
    // most the step height up, its length across and back down, the ground
    // probe the step height up and down to the probe's reach; the grown
    // capsule's extents around that, with some slack.
    static void RestRegion(const PhysicsCharacter& c, const btVector3& centre, const btVector3& displacement,
                           btScalar probe, btVector3& low, btVector3& high) {
        const btScalar travel = btScalar(5) * displacement.length();
        const btScalar slack = btScalar(0.05f);
        const btScalar side = btScalar(c.m_shape.radius + c.m_shape.skinWidth) + travel + slack;
        const btScalar half = HalfHeight(c) + btScalar(c.m_shape.skinWidth) + slack;
        low = centre - btVector3(side, half + travel + probe + btScalar(2.0f * kCharacterTouchGap), side);
        high = centre + btVector3(side, half + travel + btScalar(c.m_shape.stepHeight), side);
    }

    // Whether this move may repeat the recorded one (see the header).
    static bool CanRest(const PhysicsCharacter& c, const btVector3& centre, const btVector3& displacement,
                        btScalar probe) {
        const PhysicsCharacter::RestRecord& rest = c.m_rest;
        if (!rest.valid || rest.world != PhysicsWorld::m_world ||
            rest.removals != PhysicsWorld::m_bodyRemovals)
            return false;
        if (!CharacterSameBits(centre, rest.centre) || !CharacterSameBits(displacement, rest.displacement))
            return false;
        // No body has left a world since the record: the ground is alive.
        const auto* ground = static_cast<const btCollisionObject*>(rest.groundBody);
        const PhysicsObject* object = CharacterObjectOf(ground);
        if (!object || !ground->isStaticObject() || ground->getCollisionShape() != rest.groundShape ||
            ground->getCollisionFlags() != rest.groundCollisionFlags || object->m_flags != rest.groundFlags ||
            object->m_collisionGroup != rest.groundGroup || !CharacterSweepMeets(ground, c.m_object->m_body))
            return false;
        if (std::memcmp(&ground->getWorldTransform(), rest.groundTransform, sizeof(rest.groundTransform)) !=
            0)
            return false;
        btVector3 low, high;
        RestRegion(c, centre, displacement, probe, low, high);
        CharacterRestRegionCallback region(c.m_object->m_body, ground);
        CharacterRestRegionQuery(low, high, region);
        return !region.m_other;
    }

    // What Place(centre) does, for a rest at the recorded centre: when the
    // body's transforms and its broadphase bounds are still the ones the
    // recorded move's Place wrote, only the drawing transform (which the
    // step's interpolation rewrites) and the feet need writing again.
    static void PlaceAtRest(PhysicsCharacter& c, const btVector3& centre) {
        const PhysicsCharacter::RestRecord& rest = c.m_rest;
        btRigidBody* body = c.m_object->m_body;
        const auto* motionState = static_cast<const PhysicsMotionState*>(body->getMotionState());
        const btBroadphaseProxy* proxy = body->getBroadphaseHandle();
        const float bounds[6] = {
            proxy ? float(proxy->m_aabbMin.x()) : 0.0f, proxy ? float(proxy->m_aabbMin.y()) : 0.0f,
            proxy ? float(proxy->m_aabbMin.z()) : 0.0f, proxy ? float(proxy->m_aabbMax.x()) : 0.0f,
            proxy ? float(proxy->m_aabbMax.y()) : 0.0f, proxy ? float(proxy->m_aabbMax.z()) : 0.0f};
        const size_t size = sizeof(rest.placedTransform);
        if (!motionState || !proxy || std::memcmp(bounds, rest.placedBounds, sizeof(bounds)) != 0 ||
            std::memcmp(&motionState->m_current, rest.placedTransform, size) != 0 ||
            std::memcmp(&motionState->m_previous, rest.placedTransform, size) != 0 ||
            std::memcmp(&body->getWorldTransform(), rest.placedTransform, size) != 0 ||
            std::memcmp(&body->getInterpolationWorldTransform(), rest.placedTransform, size) != 0) {
            Place(c, centre);
            return;
        }
        c.m_object->m_renderTransform = rest.placedRender;
        c.m_placedFeet = rest.placedFeet;
    }

    // Keeps a full move's result for a later rest when it qualifies: it
    // ended where it started, standing on a static body that is its only
    // contact and touch.
    static void RecordRest(PhysicsCharacter& c, const btVector3& start, const btVector3& end,
                           const btVector3& displacement, const CharacterMoveResult& out) {
        PhysicsCharacter::RestRecord& rest = c.m_rest;
        rest.valid = false;
        if (!out.standing || !out.ground || !out.ground->m_body || !out.ground->m_body->isStaticObject())
            return;
        if (out.pushCount != 0) return;
        float startBits[3], endBits[3];
        CharacterStoreBits(start, startBits);
        CharacterStoreBits(end, endBits);
        if (std::memcmp(startBits, endBits, sizeof(startBits)) != 0) return;
        for (int32_t i = 0; i < out.contactCount; ++i)
            if (out.contacts[i].other != out.ground) return;
        for (int32_t i = 0; i < out.touchCount; ++i)
            if (out.touches[i] != out.ground) return;
        const btCollisionObject* ground = out.ground->m_body;
        rest.world = PhysicsWorld::m_world;
        rest.removals = PhysicsWorld::m_bodyRemovals;
        CharacterStoreBits(start, rest.centre);
        CharacterStoreBits(displacement, rest.displacement);
        rest.groundBody = ground;
        rest.groundShape = ground->getCollisionShape();
        std::memcpy(rest.groundTransform, &ground->getWorldTransform(), sizeof(rest.groundTransform));
        rest.groundFlags = out.ground->m_flags;
        rest.groundGroup = out.ground->m_collisionGroup;
        rest.groundCollisionFlags = ground->getCollisionFlags();
        const btRigidBody* body = c.m_object->m_body;
        const btBroadphaseProxy* proxy = body->getBroadphaseHandle();
        if (!proxy) return;
        std::memcpy(rest.placedTransform, &body->getWorldTransform(), sizeof(rest.placedTransform));
        const float bounds[6] = {float(proxy->m_aabbMin.x()), float(proxy->m_aabbMin.y()),
                                 float(proxy->m_aabbMin.z()), float(proxy->m_aabbMax.x()),
                                 float(proxy->m_aabbMax.y()), float(proxy->m_aabbMax.z())};
        std::memcpy(rest.placedBounds, bounds, sizeof(bounds));
        rest.placedRender = c.m_object->m_renderTransform;
        rest.placedFeet = c.m_placedFeet;
        rest.result = out;
        rest.valid = true;
    }
};

// ---------------------------------------------------------------------------

void CharacterMoveResult::Clear() {
    contactCount = 0;
    touchCount = 0;
    pushCount = 0;
    for (CharacterContact& contact : contacts) contact = CharacterContact{};
    for (int32_t i = 0; i < kMaxTouches; ++i) {
        touches[i] = nullptr;
        pushes[i] = nullptr;
    }
    standing = false;
    ground = nullptr;
    groundPoint = Vec3{};
    groundNormalUp = 0.0f;
}

PhysicsCharacter* PhysicsCharacter::Create(const CharacterShape& shape, const Vec3& feet, void* owner) {
    if (!PhysicsWorld::m_world) {
        KYV_LOG_ERROR("PhysicsCharacter: no physics world; no character body made");
        return nullptr;
    }
    if (PhysicsWorld::m_simulating.load() || !PhysicsWorld::IsCallAllowed()) {
        KYV_LOG_ERROR("PhysicsCharacter: the physics step is running; no character body made");
        return nullptr;
    }
    if (!IsValidVec3(feet) || !IsValidFloat(shape.radius) || !IsValidFloat(shape.height) ||
        !IsValidFloat(shape.stepHeight) || !IsValidFloat(shape.skinWidth)) {
        KYV_LOG_ERROR("kyv::PhysicsCharacter::Create: NaN or INF!");
        return nullptr;
    }
    if (!(shape.radius > 0.0f) || shape.height < 2.0f * shape.radius || shape.stepHeight < 0.0f ||
        shape.skinWidth < 0.0f) {
        KYV_LOG_ERROR("PhysicsCharacter: shape refused (radius %g, height %g, step %g, skin %g)",
                      double(shape.radius), double(shape.height), double(shape.stepHeight),
                      double(shape.skinWidth));
        return nullptr;
    }

    const float cylinder = shape.height - 2.0f * shape.radius;
    const btTransform start(btQuaternion::getIdentity(),
                            CharacterToBt(feet) + btVector3(0, shape.height * 0.5f, 0));
    auto* capsule = new btCapsuleShape(shape.radius, cylinder);
    auto* motionState = new PhysicsMotionState(start);
    btRigidBody* body = PhysicsWorld::CreateRigidBody(
        motionState, PhysicsWorld::GetMaterialByIndex(kDefaultPhysicsMaterialIndex), capsule, 0.0f);
    if (!body) {
        delete motionState;
        PhysicsWorld::DestroyShape(capsule);
        KYV_LOG_ERROR("PhysicsCharacter: the physics world refused the character body");
        return nullptr;
    }
    // Kinematic: the moves place it, the step never does; it never sleeps.
    body->setCollisionFlags((body->getCollisionFlags() & ~btCollisionObject::CF_STATIC_OBJECT) |
                            btCollisionObject::CF_KINEMATIC_OBJECT);
    body->setActivationState(DISABLE_DEACTIVATION);
    body->setWorldTransform(start);
    body->setInterpolationWorldTransform(start);
    PhysicsObject* object = PhysicsWorld::AddBody(body, PhysicsWorld::m_world, kPhysicsGroupCharacter);
    void* memory = object ? btAlignedAlloc(sizeof(PhysicsCharacter), 16) : nullptr;
    auto* sweepShape = memory ? new btCapsuleShape(shape.radius + shape.skinWidth, cylinder) : nullptr;
    if (!object || !memory || !sweepShape) {
        if (object)
            PhysicsWorld::DeleteObject(object);
        else
            PhysicsWorld::DestroyBody(body);
        if (memory) btAlignedFree(memory);
        KYV_LOG_ERROR("PhysicsCharacter: the physics world refused the character body");
        return nullptr;
    }
    object->m_owner = owner;
    auto* character = new (memory) PhysicsCharacter();
    character->m_shape = shape;
    character->m_object = object;
    character->m_sweepShape = sweepShape;
    character->m_collisionEnabled = true;
    character->m_placedFeet = feet;
    return character;
}

void PhysicsCharacter::Destroy(PhysicsCharacter* character) {
    if (!character) return;
    PhysicsWorld::DeleteObject(character->m_object);
    delete character->m_sweepShape;
    character->~PhysicsCharacter();
    btAlignedFree(character);
}

void PhysicsCharacter::Move(const Vec3& displacement, CharacterMoveResult& out) {
    m_lastMoveRested = false;
    if (!m_object || !m_object->m_body || !PhysicsWorld::m_world || !PhysicsWorld::IsCallAllowed()) {
        out.Clear();
        return;
    }
    using Motion = PhysicsCharacterMotion;
    const btVector3 start = Motion::Centre(*this);
    const btVector3 motion = CharacterToBt(displacement);
    const btScalar probe = btMax(btScalar(2.0f * m_shape.skinWidth), btScalar(kCharacterMinProbe));
    // A saving for characters at rest: the same move over the same
    // surroundings gives the same result; the body is placed again as the
    // sweeps' move would place it. (A recorded displacement is finite.)
    if (Motion::CanRest(*this, start, motion, probe)) {
        out = m_rest.result;
        Motion::PlaceAtRest(*this, start);
        m_lastMoveRested = true;
        return;
    }
    out.Clear();
    if (!IsValidVec3(displacement)) {
        KYV_LOG_ERROR("kyv::PhysicsCharacter::Move: NaN or INF!");
        return;
    }
    btVector3 centre = start;
    btVector3 remaining = motion;
    bool stepTried = false;
    const CharacterHit* walkable = nullptr;
    CharacterHit lastWalkable;

    for (int32_t slide = 0; slide < kCharacterMaxSlides; ++slide) {
        const btScalar length = remaining.length();
        if (length <= btScalar(kCharacterMinMove)) break;
        CharacterHit hit;
        if (!Motion::Sweep(*this, centre, remaining, hit)) {
            centre += remaining;
            remaining.setZero();
            break;
        }
        const btVector3 travelled = remaining * (Motion::TravelTo(hit, length) / length);
        centre += travelled;
        remaining -= travelled;
        Motion::ResolveEdge(*this, centre, hit);
        RecordCharacterContact(out, hit);
        const bool ground = hit.IsGround();
        if (ground) {
            lastWalkable = hit;
            walkable = &lastWalkable;
        }
        if (hit.normal.y() <= btScalar(kWalkableNormalUp) && !stepTried) {
            // A steep face or an edge low enough to be a step: climb it with
            // the horizontal part; the vertical part goes on from the top.
            const btScalar footLevel = Motion::FootLevel(*this, centre);
            const btVector3 across(remaining.x(), 0, remaining.z());
            if (hit.point.y() - footLevel <= btScalar(m_shape.stepHeight) &&
                across.length() > btScalar(kCharacterMinMove)) {
                stepTried = true;
                btVector3 landing;
                if (Motion::StepUp(*this, centre, across, out, landing)) {
                    centre = landing;
                    remaining = btVector3(0, remaining.y(), 0);
                    continue;
                }
            }
        }
        remaining = SlideAlong(remaining, hit);
    }
    // The ground probe: what lies just under the feet now. It starts the
    // step height up, so that a character sunk into ground that rose under
    // it (a platform moving up in the physics step) is lifted back onto it.
    const btScalar lift = btScalar(m_shape.stepHeight);
    const btVector3 probeFrom = centre + btVector3(0, lift, 0);
    CharacterHit below;
    if (Motion::Sweep(*this, probeFrom, btVector3(0, -(lift + probe), 0), below)) {
        const btVector3 rest = probeFrom - btVector3(0, Motion::TravelTo(below, lift + probe), 0);
        Motion::ResolveEdge(*this, rest, below);
        if (below.IsGround()) {
            if (rest.y() > centre.y()) centre = rest;
            lastWalkable = below;
            walkable = &lastWalkable;
        }
    }
    Motion::Place(*this, centre);
    if (walkable) {
        out.standing = true;
        out.ground = walkable->object;
        out.groundPoint = CharacterToVec3(walkable->point);
        out.groundNormalUp = float(walkable->face.y());
    }
    const Vec3 feet = CharacterToVec3(centre) - Vec3{0.0f, m_shape.height * 0.5f, 0.0f};
    for (int32_t i = 0; i < out.contactCount; ++i) out.contacts[i].point = out.contacts[i].point - feet;
    Motion::RecordRest(*this, start, centre, motion, out);
}

bool PhysicsCharacter::LastMoveRested() const {
    return m_lastMoveRested;
}

Vec3 PhysicsCharacter::GetFeetPosition() const {
    if (!m_object || !m_object->m_body) return Vec3{};
    // The step may move the motion state (wrap) while it runs.
    if (!PhysicsWorld::IsCallAllowed()) return m_placedFeet;
    return CharacterToVec3(PhysicsCharacterMotion::Centre(*this)) - Vec3{0.0f, m_shape.height * 0.5f, 0.0f};
}

void PhysicsCharacter::SetFeetPosition(const Vec3& feet) {
    if (!m_object || !m_object->m_body || !PhysicsWorld::IsCallAllowed()) return;
    if (!IsValidVec3(feet)) {
        KYV_LOG_ERROR("kyv::PhysicsCharacter::SetFeetPosition: NaN or INF!");
        return;
    }
    PhysicsCharacterMotion::Place(*this, CharacterToBt(feet) + btVector3(0, m_shape.height * 0.5f, 0));
}

void PhysicsCharacter::EnableCollision(bool on) {
    if (!m_object || !m_object->m_body || !PhysicsWorld::IsCallAllowed()) return;
    m_object->EnableCollision(on);
    m_object->SetCollisionGroup(on ? kPhysicsGroupCharacter : kPhysicsGroupNoCollision);
    m_collisionEnabled = on;
}

bool PhysicsCharacter::IsCollisionEnabled() const {
    return m_collisionEnabled;
}

PhysicsObject* PhysicsCharacter::GetObject() const {
    return m_object;
}

const CharacterShape& PhysicsCharacter::GetShape() const {
    return m_shape;
}

bool PhysicsCharacter::SweepCapsule(const Vec3& feet, const Vec3& motion, CharacterContact& hit,
                                    float& fraction) const {
    fraction = 1.0f;
    if (!m_object || !m_object->m_body) return false;
    if (!IsValidVec3(feet) || !IsValidVec3(motion)) {
        KYV_LOG_ERROR("kyv::PhysicsCharacter::SweepCapsule: NaN or INF!");
        return false;
    }
    const btVector3 centre = CharacterToBt(feet) + btVector3(0, m_shape.height * 0.5f, 0);
    CharacterHit found;
    if (!PhysicsCharacterMotion::Sweep(*this, centre, CharacterToBt(motion), found)) return false;
    fraction = found.fraction;
    hit.point = CharacterToVec3(found.point) - feet;
    hit.normal = CharacterToVec3(found.face);
    hit.other = found.object;
    return true;
}

} // namespace kyv
