// Joints: the world-side creators of point-to-point and cone-twist
// constraints, their deletion by owners, and the three queries on a joint.
//
// Frames: a body with our motion state sits at current * offset, where
// current is the owner frame the game sees and offset the local frame; a
// body without one (static bodies, the fixed body) sits at its own world
// transform, which then is the owner frame too.
#include "physics/PhysicsJoints.h"

#include <btBulletDynamicsCommon.h>
#include <new>

#include "core/Log.h"
#include "physics/PhysicsDynamicsWorld.h"
#include "physics/PhysicsObject.h"
#include "physics/PhysicsObjectPrivate.h"
#include "physics/PhysicsPicker.h"
#include "physics/PhysicsShapes.h"
#include "physics/PhysicsWorld.h"

namespace kyv {

namespace {


btVector3 ToBt(const Vec3& v) {
    return btVector3(v.x, v.y, v.z);
}
Vec3 FromBt(const btVector3& v) {
    return Vec3(v.x(), v.y(), v.z());
}

// Our motion state of the body, or null (no motion state, or another kind).
const PhysicsMotionState* MotionStateOf(const btRigidBody& body) {
    return dynamic_cast<const PhysicsMotionState*>(body.getMotionState());
}

// The local frame of the body: its motion state's offset, else the identity.
btTransform LocalFrameOf(const btRigidBody& body) {
    const PhysicsMotionState* state = MotionStateOf(body);
    return state ? state->m_offset : btTransform::getIdentity();
}

// The two library bodies of a joint between objectA and objectB, an absent
// side left null for the fixed body. False with one ERROR line when they
// cannot be joined.
bool JointBodies(const char* kind, PhysicsObject* objectA, PhysicsObject* objectB, btRigidBody*& bodyA,
                 btRigidBody*& bodyB) {
    bodyA = bodyB = nullptr;
    if (!PhysicsWorld::m_world || !PhysicsWorld::m_fixedBody) {
        KYV_LOG_ERROR("PhysicsWorld: no world for a %s joint", kind);
        return false;
    }
    if (!objectA && !objectB) {
        KYV_LOG_ERROR("PhysicsWorld: a %s joint needs at least one object", kind);
        return false;
    }
    if (objectA == objectB) {
        KYV_LOG_ERROR("PhysicsWorld: a %s joint cannot join object %u to itself", kind, objectA->m_id);
        return false;
    }
    for (PhysicsObject* object : {objectA, objectB}) {
        if (!object) continue;
        if (!object->m_body || object->m_removed) {
            KYV_LOG_ERROR("PhysicsWorld: object %u of a %s joint has no body or is deleted", object->m_id,
                          kind);
            return false;
        }
    }
    bodyA = objectA ? objectA->m_body : nullptr;
    bodyB = objectB ? objectB->m_body : nullptr;
    return true;
}

// Registers the constraint; without a record it is destroyed again (AddJoint
// has logged why).
PhysicsJoint* Register(btTypedConstraint* constraint, const char* kind) {
    if (!constraint) {
        KYV_LOG_ERROR("PhysicsWorld: out of physics memory for a %s joint", kind);
        return nullptr;
    }
    PhysicsJoint* joint = PhysicsWorld::AddJoint(constraint, PhysicsWorld::m_world);
    if (!joint) DestroyAligned(constraint);
    return joint;
}

enum class JointSide { First, Second };

// The frame of one side of the constraint in that body's frame: a
// point-to-point joint's pivot with the identity basis, a cone-twist joint's
// frame. False for any other kind of constraint.
bool ConstraintFrame(const btTypedConstraint& constraint, JointSide side, btTransform& out) {
    switch (constraint.getConstraintType()) {
    case POINT2POINT_CONSTRAINT_TYPE: {
        const auto& p2p = static_cast<const btPoint2PointConstraint&>(constraint);
        out.setIdentity();
        out.setOrigin(side == JointSide::First ? p2p.getPivotInA() : p2p.getPivotInB());
        return true;
    }
    case CONETWIST_CONSTRAINT_TYPE: {
        const auto& cone = static_cast<const btConeTwistConstraint&>(constraint);
        out = side == JointSide::First ? cone.getAFrame() : cone.getBFrame();
        return true;
    }
    default:
        return false;
    }
}

Matrix4& FrameInObject(const PhysicsJoint* joint, JointSide side, Matrix4& out) {
    if (!PhysicsWorld::IsCallAllowed()) return out;
    btTypedConstraint* constraint = joint ? joint->m_constraint : nullptr;
    btTransform frame;
    if (!constraint || !ConstraintFrame(*constraint, side, frame)) {
        out = Matrix4::Identity();
        return out;
    }
    const btRigidBody& body =
        side == JointSide::First ? constraint->getRigidBodyA() : constraint->getRigidBodyB();
    out = TransformToMatrix(LocalFrameOf(body) * frame);
    return out;
}

} // namespace

PhysicsJoint* PhysicsWorld::CreatePointToPointJoint(const Vec3& pivotA, const Vec3& pivotB,
                                                    PhysicsObject* objectA, PhysicsObject* objectB) {
    static constexpr const char* kKind = "point-to-point";
    // Another thread must not read the bodies under a running step.
    if (!IsCallAllowed()) return nullptr;
    btRigidBody* bodyA = nullptr;
    btRigidBody* bodyB = nullptr;
    if (!JointBodies(kKind, objectA, objectB, bodyA, bodyB)) return nullptr;

    // Owner frame to body frame: the inverse of the local frame.
    btVector3 inA = ToBt(pivotA);
    btVector3 inB = ToBt(pivotB);
    if (bodyA) inA = LocalFrameOf(*bodyA).invXform(inA);
    if (bodyB) inB = LocalFrameOf(*bodyB).invXform(inB);
    // An absent side holds the other pivot where it lies now.
    if (!bodyA) {
        bodyA = m_fixedBody;
        inA = bodyB->getWorldTransform() * inB;
    } else if (!bodyB) {
        bodyB = m_fixedBody;
        inB = bodyA->getWorldTransform() * inA;
    }
    return Register(NewAligned<btPoint2PointConstraint>(*bodyA, *bodyB, inA, inB), kKind);
}

PhysicsJoint* PhysicsWorld::CreateConeTwistJoint(PhysicsObject* objectA, const Matrix4& frameA,
                                                 PhysicsObject* objectB, const Matrix4& frameB, float twist,
                                                 float swing1, float swing2, float softness, float bias,
                                                 float relaxation) {
    static constexpr const char* kKind = "cone-twist";
    if (!IsCallAllowed()) return nullptr;
    btRigidBody* bodyA = nullptr;
    btRigidBody* bodyB = nullptr;
    if (!JointBodies(kKind, objectA, objectB, bodyA, bodyB)) return nullptr;

    btTransform inA = MatrixToTransform(frameA);
    btTransform inB = MatrixToTransform(frameB);
    if (bodyA) inA = LocalFrameOf(*bodyA).inverse() * inA;
    if (bodyB) inB = LocalFrameOf(*bodyB).inverse() * inB;
    if (!bodyA) {
        bodyA = m_fixedBody;
        inA = bodyB->getWorldTransform() * inB;
    } else if (!bodyB) {
        bodyB = m_fixedBody;
        inB = bodyA->getWorldTransform() * inA;
    }
    auto* constraint = NewAligned<btConeTwistConstraint>(*bodyA, *bodyB, inA, inB);
    // The game's swing1 and swing2 reach the library crosswise.
    if (constraint) constraint->setLimit(swing2, swing1, twist, softness, bias, relaxation);
    return Register(constraint, kKind);
}

void PhysicsWorld::DeleteJoint(PhysicsJoint* joint) {
    // Queuing a record twice would free it twice.
    if (!joint || joint->m_removed) return;
    joint->m_removed = 1;
    if (m_world && joint->m_constraint) m_world->removeConstraint(joint->m_constraint);
    m_deletedJoints.PushBack(joint);
}

void PhysicsWorld::DeleteJointsOf(const PhysicsObject* object) {
    if (!m_world || !object || !object->m_body) return;
    const btRigidBody* body = object->m_body;
    // Backwards: a removal moves the last constraint, already seen, into the
    // place of the one removed.
    for (int i = m_world->getNumConstraints() - 1; i >= 0; --i) {
        btTypedConstraint* constraint = m_world->getConstraint(i);
        if (constraint->getUserConstraintType() != kJointConstraintType) continue;
        if (&constraint->getRigidBodyA() != body && &constraint->getRigidBodyB() != body) continue;
        auto* joint = static_cast<PhysicsJoint*>(constraint->getUserConstraintPtr());
        KYV_LOG_WARNING("PhysicsWorld: object %u deleted while a joint holds it; the joint is deleted with it",
                        object->m_id);
        // The picker is the one owner that would otherwise delete it again
        // after the record went back to the pool.
        PhysicsPicker::OnJointDeleted(joint);
        if (joint && !joint->m_removed) {
            DeleteJoint(joint);
        } else {
            m_world->removeConstraint(constraint);
        }
    }
}

Vec3& PhysicsJoint_GetPivotInWorld(Vec3& out, const PhysicsJoint* joint) {
    if (!PhysicsWorld::IsCallAllowed()) return out;
    out = Vec3();
    const btTypedConstraint* constraint = joint ? joint->m_constraint : nullptr;
    if (!constraint) return out;

    JointSide side = JointSide::First;
    const PhysicsMotionState* state = MotionStateOf(constraint->getRigidBodyA());
    if (!state) {
        side = JointSide::Second;
        state = MotionStateOf(constraint->getRigidBodyB());
    }
    btTransform frame;
    if (!state || !ConstraintFrame(*constraint, side, frame)) return out;
    out = FromBt((state->m_current * state->m_offset) * frame.getOrigin());
    return out;
}

Matrix4& PhysicsJoint_GetFrameInFirstObject(const PhysicsJoint* joint, Matrix4& out) {
    return FrameInObject(joint, JointSide::First, out);
}

Matrix4& PhysicsJoint_GetFrameInSecondObject(const PhysicsJoint* joint, Matrix4& out) {
    return FrameInObject(joint, JointSide::Second, out);
}

} // namespace kyv
