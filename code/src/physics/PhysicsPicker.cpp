/*
 * Turns a cursor position into a world ray and drags what that ray caught: a dynamic body through
 * a joint, or a plain entity by writing its world matrix. Starting a grab fills the shared static
 * state, each update reads it to choose between the two paths, and releasing clears it. The grab
 * body and the held entity are not set together, and the body path is tested first. The two
 * deletion callbacks drop pointers to a joint or grab body that is going away, so later calls do
 * not use them.
 */
#include "physics/PhysicsPicker.h"

#include <cmath>
#include <limits>

#include "render/Camera.h"
#include "core/Cvar.h"
#include "core/Log.h"
#include "core/TextConversions.h"
#include "text/TextDraw.h"
#include "physics/PhysicsGroups.h"
#include "physics/PhysicsObject.h"
#include "physics/PhysicsQueries.h"
#include "physics/PhysicsShared.h"
#include "physics/PhysicsWorld.h"

namespace kyv {

// Read at each pick, and only after the ray found no dynamic body.
Cvar g_cvarDbgPickerOnlyPhys("dbg_pickerOnlyPhys", "0", "Physics picker grabs physics bodies only",
                             CVAR_NOSAVE, 0, 1);

namespace {

PickerGameWorld g_defaultPickerWorld;
// Null selects the default world above, so callers need no null check.
PickerGameWorld* g_pickerWorld = nullptr;

// The cursor ray of the current camera; false without a camera.
struct CursorRay {
    Vec3 origin;
    Vec3 direction;     // unit length
    Vec3 viewDirection; // the camera's forward direction
};

// Leaves out untouched when it returns false.
bool MakeCursorRay(const Vec2& cursor, CursorRay& out) {
    Camera* camera = GetPickerGameWorld().GetCurrentCamera();
    if (!camera) return false;
    Matrix4 view;
    Matrix4 projection;
    camera->GetViewMatrix(view);
    camera->GetProjectionMatrix(projection);
    // The fallbacks are r_width's and r_height's defaults.
    const float width = TextScreenSizeCvar("r_width", 1024.0f);
    const float height = TextScreenSizeCvar("r_height", 768.0f);
    ScreenToWorldDir(view, cursor, out.direction, projection.m[0][0], projection.m[1][1], width, height);
    out.origin = camera->m_position;
    out.viewDirection = camera->GetDirection();
    return true;
}

// The closest body on the cursor ray, or null.
PhysicsObject* CastCursorRay(const CursorRay& ray, PhysicsRayHit& hit) {
    // The direction has unit length, so the ray ends exactly kPickerRayLength from the camera.
    const Vec3 end = ray.origin + ray.direction * kPickerRayLength;
    return PhysicsWorld::RayTestClosest(ray.origin, end, hit, kPickerKinds, kPickerMask);
}

// The cast is unchecked: it relies on the owner pointer having been stored as a BaseEntity.
BaseEntity* OwnerOf(const PhysicsObject* object) {
    return object ? static_cast<BaseEntity*>(object->m_owner) : nullptr;
}

// The body the joint holds besides the grab body; null without one or once
// it was queued for deletion.
PhysicsObject* GrabbedObject(const PhysicsJoint* joint) {
    if (!joint) return nullptr;
    // The grab body is passed first when the joint is made, so the second object is the picked
    // one.
    PhysicsObject* object = joint->GetSecondObject();
    return object && !object->m_removed ? object : nullptr;
}

} // namespace

void SetPickerGameWorld(PickerGameWorld* world) {
    // Only the pointer is kept, so the world must outlive its installation; null brings back the
    // defaults.
    g_pickerWorld = world;
}

PickerGameWorld& GetPickerGameWorld() {
    return g_pickerWorld ? *g_pickerWorld : g_defaultPickerWorld;
}

void PhysicsPicker::Pick(const Vec2& cursor) {
    if (s_active) return;
    s_active = true;
    if (s_grabBody) return;

    CursorRay ray;
    if (!MakeCursorRay(cursor, ray)) return;
    PickerGameWorld& game = GetPickerGameWorld();

    PhysicsRayHit hit;
    PhysicsObject* object = CastCursorRay(ray, hit);
    // A static or kinematic hit does not end the search: the entity list is still tried, and that
    // test ignores the body, so an entity behind it can be picked.
    if (object && !object->IsStaticOrKinematic()) {
        if (GrabBody(object, hit.m_point)) object->Activate();
    } else if (!g_cvarDbgPickerOnlyPhys.GetInt()) {
        PickPlainEntity(ray.origin, ray.direction);
    }

    BaseEntity* scene = game.GetScenePhysicsEntity();
    // Only the body path gets here with a joint; a plain entity was already linked when it was
    // picked.
    if (s_joint && scene) {
        BaseEntity* grabbed = s_heldEntity ? s_heldEntity : OwnerOf(GrabbedObject(s_joint));
        if (grabbed) {
            game.AddLink(grabbed, scene);
            game.AddLink(scene, grabbed);
        }
    }
}

bool PhysicsPicker::GrabBody(PhysicsObject* object, const Vec3& point) {
    if (s_joint) {
        PhysicsWorld::DeleteJoint(s_joint);
        s_joint = nullptr;
    }
    if (!s_grabBody) {
        PhysicsObject* body = PhysicsShared_CreateSphere(
            nullptr, nullptr, kPickerGrabRadius, Matrix4::FromTranslation(point), false, kPhysicsGroupGrab);
        // Without its own body a joint would pin the object to the world.
        if (!body) {
            KYV_LOG_ERROR("PhysicsPicker: no grab body for object %u; nothing grabbed", object->m_id);
            return false;
        }
        body->SetKinematic(true);
        body->EnableCollision(false);
        body->SetCollisionGroup(kPhysicsGroupGrab);
        body->m_owner = GetPickerGameWorld().GetScenePhysicsEntity();
        s_grabBody = body;
    } else {
        // An existing grab body is reused by moving it to the new point, so no second one is made.
        s_grabBody->Teleport(point);
    }
    s_grabPoint = point;
    // The grab body's centre already lies on the point, so the joint starts without stretch.
    s_joint = PhysicsShared_CreatePointToPointJoint(s_grabBody, object, point);
    return true;
}

bool PhysicsPicker::PickPlainEntity(const Vec3& origin, const Vec3& direction) {
    PickerGameWorld& game = GetPickerGameWorld();
    // The first match in list order wins, even if a later entity is nearer to the camera.
    const uint32_t count = game.GetEntityCount();
    for (uint32_t i = 0; i < count; ++i) {
        BaseEntity* entity = game.GetEntity(i);
        if (!entity || game.GetParent(entity) || game.GetPhysicsObject(entity)) continue;
        BoundingBox bounds;
        Matrix4 world;
        if (!game.GetLocalBounds(entity, bounds) || !game.GetWorldTransform(entity, world)) continue;
        // A matrix without an inverse (zero scale) places nothing to hit.
        const Matrix4 toLocal = world.Inverse();
        if (toLocal == Matrix4::Zero()) continue;
        // The direction keeps world length per unit of t, so t stays the
        // world distance 0..100.
        Vec3 local;
        if (!RayBoxIntersect(local, toLocal.TransformPoint(origin), bounds,
                             toLocal.TransformVector(direction)))
            continue;
        // The hit is in the entity's local space and goes back to world space, where the dragging
        // is done.
        s_grabPoint = world.TransformPoint(local);
        s_heldEntity = entity;
        if (BaseEntity* scene = game.GetScenePhysicsEntity()) game.LinkEntities(scene, entity);
        return true;
    }
    return false;
}

void PhysicsPicker::Update(const Vec2& cursor) {
    if (!s_grabBody && !s_heldEntity) return;
    CursorRay ray;
    if (!MakeCursorRay(cursor, ray)) return;
    PickerGameWorld& game = GetPickerGameWorld();

    PhysicsObject* grabbed = GrabbedObject(s_joint);
    if (grabbed && !grabbed->IsStaticOrKinematic()) grabbed->Activate();
    // The stored point is current only for a held entity. Dragging a body never updates it, so the
    // grab body's own position replaces it below.
    Vec3 oldPoint = s_grabPoint;
    if (s_grabBody) {
        Matrix4 transform;
        oldPoint = s_grabBody->GetRealTransform(transform).GetTranslation();
    }

    // Another body on the ray stops the point in front of it.
    PhysicsRayHit hit;
    float allowed = std::numeric_limits<float>::max();
    PhysicsObject* blocker = CastCursorRay(ray, hit);
    // The held body usually lies on the ray itself and must not block its own drag. With a plain
    // entity, or after the joint has gone, grabbed is null and any body hit blocks.
    if (blocker && blocker != grabbed) allowed = hit.m_distance;

    // The distance runs along the ray, not along the view. With the plane 10 units ahead and a ray
    // whose cosine to the view direction is 0.8, it is 12.5; a blocker at 6 is nearer, so its hit
    // point is used.
    const float planeDistance =
        RayPlaneDistance(ray.origin, ray.direction, Plane::FromPointNormal(oldPoint, ray.viewDirection));
    // Parallel to the plane, or the plane behind the camera: no point to go to.
    if (!(planeDistance >= 0.0f) || !std::isfinite(planeDistance)) return;
    const Vec3 newPoint = planeDistance > allowed ? hit.m_point : ray.origin + ray.direction * planeDistance;

    if (s_grabBody) {
        // The held body is not moved here; it follows through the joint when the physics steps.
        s_grabBody->MoveKinematic(Matrix4::FromTranslation(newPoint));
        return;
    }
    Matrix4 world;
    if (!game.GetWorldTransform(s_heldEntity, world)) return;
    s_grabPoint = newPoint;
    // Moving by the difference keeps the entity's offset from the grab point: origin x 5, grabbed
    // at 6 and dragged to 8, ends at 7.
    world.SetTranslation(world.GetTranslation() + (newPoint - oldPoint));
    game.SetKinematicTransform(s_heldEntity, world);
}

void PhysicsPicker::Rotate(float amount) {
    if (!s_heldEntity) return;
    PickerGameWorld& game = GetPickerGameWorld();
    Matrix4 world;
    if (!game.GetWorldTransform(s_heldEntity, world)) return;
    const Matrix4 turn = Matrix4::RotationY(amount * kPickerRotateScale);
    // Only the three axis rows are turned. Row 3, the translation, stays, so the entity spins in
    // place; an amount of 100 gives 1 radian.
    for (int row = 0; row < 3; ++row) world.SetRow(row, turn.TransformVector(world.GetRow(row)));
    game.SetKinematicTransform(s_heldEntity, world);
}

void PhysicsPicker::Unlink(BaseEntity* entity) {
    PickerGameWorld& game = GetPickerGameWorld();
    BaseEntity* scene = game.GetScenePhysicsEntity();
    if (!entity || !scene || game.IsRemoved(entity)) return;
    game.RemoveLink(scene, entity);
    game.RemoveLink(entity, scene);
}

void PhysicsPicker::OnJointDeleted(const PhysicsJoint* joint) {
    if (!joint || joint != s_joint) return;
    Unlink(OwnerOf(GrabbedObject(s_joint)));
    s_joint = nullptr;
}

void PhysicsPicker::OnObjectDeleted(const PhysicsObject* object) {
    // Compares addresses only and never reads the object.
    if (object && object == s_grabBody) s_grabBody = nullptr;
}

void PhysicsPicker::Release() {
    // Unlinking comes first because it finds the entities through the joint and the held pointer,
    // which are cleared below.
    if (s_joint) Unlink(OwnerOf(GrabbedObject(s_joint)));
    Unlink(s_heldEntity);
    s_active = false;
    s_heldEntity = nullptr;
    // The joint first: it must not outlive the grab body it holds.
    if (s_joint) PhysicsWorld::DeleteJoint(s_joint);
    s_joint = nullptr;
    if (s_grabBody) PhysicsWorld::DeleteObject(s_grabBody);
    s_grabBody = nullptr;
}

} // namespace kyv
