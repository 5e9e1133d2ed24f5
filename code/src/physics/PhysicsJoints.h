#pragma once
// Queries on a joint (the record of kyv::PhysicsWorld::AddJoint): where its
// pivot lies in the world and where its frame lies in the owner frame of
// either object. The creators live beside the world's (PhysicsWorld.h, in
// the frames of each library body) and the game's (PhysicsShared.h, from a
// world-space point or frame); deletion is kyv::PhysicsWorld::DeleteJoint.
//
// Frames of an object: the owner frame is what the game sees
// (kyv::PhysicsObject::GetRealTransform); the local frame places the library
// body inside it (the motion state's offset, the identity without one); the
// body frame is the owner frame composed with the local frame.
//
// Limits: only point-to-point and cone-twist constraints are understood;
// any other kind of constraint, a null joint or a joint without a constraint
// gets the neutral answers given below.
//
// Threads: main thread, or the thread running the step. Called from another
// thread while a step runs, a query leaves its output untouched. No
// allocation, no lock.
#include "core/Math.h"

namespace kyv {

struct PhysicsJoint;

// The joint's pivot placed by the latest simulated transform (the motion
// state's current transform, not the interpolated render one) of the first
// body with a motion state, else of the second. (0, 0, 0) when neither body
// has one, for a constraint of another kind and for a joint without a
// constraint. Returns out.
Vec3& PhysicsJoint_GetPivotInWorld(Vec3& out, const PhysicsJoint* joint);

// The joint frame in the owner frame of the first (second) object: for a
// point-to-point joint the local frame's basis with the pivot in the owner
// frame as translation; for a cone-twist joint the constraint's frame of that
// body taken back through the local frame. Multiply by the object's transform
// to place it in the world. A body without motion state (static, or the
// world's fixed body) answers its frame in its world placement. The identity
// for a constraint of another kind and for a joint without a constraint.
// Returns out.
Matrix4& PhysicsJoint_GetFrameInFirstObject(const PhysicsJoint* joint, Matrix4& out);
Matrix4& PhysicsJoint_GetFrameInSecondObject(const PhysicsJoint* joint, Matrix4& out);

} // namespace kyv
