// The engine's motion state, plane shape and compound shape.
#include "physics/PhysicsShapes.h"

#include <gtest/gtest.h>

namespace kyv {
namespace {

// Compares each axis on its own with an absolute tolerance, so a failure names the axis that
// differs.
void ExpectShapeNear(const btVector3& actual, const btVector3& expected, float tolerance = 1e-5f) {
    EXPECT_NEAR(actual.x(), expected.x(), tolerance);
    EXPECT_NEAR(actual.y(), expected.y(), tolerance);
    EXPECT_NEAR(actual.z(), expected.z(), tolerance);
}

// Compares the three basis rows and then the origin through the vector overload, so its default
// tolerance applies to all twelve numbers.
void ExpectShapeNear(const btTransform& actual, const btTransform& expected) {
    for (int row = 0; row < 3; ++row) ExpectShapeNear(actual.getBasis()[row], expected.getBasis()[row]);
    ExpectShapeNear(actual.getOrigin(), expected.getOrigin());
}

TEST(PhysicsMotionStateTest, TheBodyTransformIsCurrentTimesOffsetAndNewTransformsShiftHistory) {
    const btTransform start(btQuaternion(btVector3(0, 0, 1), 0.3f), btVector3(10, 0, 0));
    // The offset both turns and shifts, about a different axis from the start, so swapping the
    // factors of a product gives a different result.
    const btTransform offset(btQuaternion(btVector3(0, 1, 0), SIMD_HALF_PI), btVector3(1, 2, 0));
    PhysicsMotionState state(start, offset);
    EXPECT_EQ(state.m_sideLeafCount, 0);
    EXPECT_EQ(state.m_sideLeaves[0], nullptr);
    ExpectShapeNear(state.m_previous, start);

    btTransform world;
    state.getWorldTransform(world);
    ExpectShapeNear(world, start * offset);

    const btTransform stepped(btQuaternion(btVector3(1, 0, 0), 0.5f), btVector3(0, 5, 3));
    // Setting the body transform moves current into previous, then takes the offset back out:
    // current = world * inverse(offset).
    state.setWorldTransform(stepped);
    ExpectShapeNear(state.m_previous, start);
    ExpectShapeNear(state.m_current, stepped * offset.inverse());
    // The other order would put the object elsewhere: the test tells them apart.
    EXPECT_GT((state.m_current.getOrigin() - (offset.inverse() * stepped).getOrigin()).length(), 0.1f);
    // Reading back cancels the offset: stepped * inverse(offset) * offset is stepped again.
    state.getWorldTransform(world);
    ExpectShapeNear(world, stepped);

    // The check after the first set would also pass if previous never changed from its initial
    // value. A second set shows that it follows the last current transform.
    state.setWorldTransform(btTransform::getIdentity());
    ExpectShapeNear(state.m_previous, stepped * offset.inverse());
}

TEST(PhysicsPlaneShapeTest, OnlyAHorizontalPlaneBoundsItsBoxAtThePlane) {
    // Floats near 1e18 lie billions apart, so with the 1e-5 tolerance these bounds must match
    // exactly.
    constexpr float kBig = 1e18f;
    struct Case {
        const char* name;
        btVector3 normal;
        float constant;
        btVector3 min;
        btVector3 max;
    };
    // The solid side is where dot(normal, p) <= constant. For the ceiling, -y <= 5 gives y >= -5,
    // so the minimum is -5. The normal (0, 3, 0) still gives a top of 2, not 2/3: its length does
    // not scale the constant. A tilted or vertical plane leaves every axis unbounded.
    const Case cases[] = {
        {"ground", btVector3(0, 1, 0), 2.0f, btVector3(-kBig, -kBig, -kBig), btVector3(kBig, 2, kBig)},
        {"ground below zero", btVector3(0, 1, 0), -4.0f, btVector3(-kBig, -kBig, -kBig),
         btVector3(kBig, -4, kBig)},
        {"unnormalised ground", btVector3(0, 3, 0), 2.0f, btVector3(-kBig, -kBig, -kBig),
         btVector3(kBig, 2, kBig)},
        {"ceiling", btVector3(0, -1, 0), 5.0f, btVector3(-kBig, -5, -kBig), btVector3(kBig, kBig, kBig)},
        {"wall", btVector3(1, 0, 0), 5.0f, btVector3(-kBig, -kBig, -kBig), btVector3(kBig, kBig, kBig)},
        {"slope", btVector3(0.6f, 0.8f, 0), 1.0f, btVector3(-kBig, -kBig, -kBig),
         btVector3(kBig, kBig, kBig)},
        {"overhang", btVector3(0, -0.8f, 0.6f), 1.0f, btVector3(-kBig, -kBig, -kBig),
         btVector3(kBig, kBig, kBig)},
    };
    // The box is fixed: every transform gets the same answer.
    const btTransform moved(btQuaternion(btVector3(0, 0, 1), 1.0f), btVector3(100, 200, 300));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PhysicsPlaneShape plane(c.normal, c.constant);
        for (const btTransform& t : {btTransform::getIdentity(), moved}) {
            btVector3 min, max;
            plane.getAabb(t, min, max);
            ExpectShapeNear(min, c.min);
            ExpectShapeNear(max, c.max);
        }
    }
}

TEST(PhysicsCompoundShapeTest, TheLocalBoxIsWidenedToHoldTheExtraBox) {
    btBoxShape child(btVector3(1, 1, 1));
    PhysicsCompoundShape compound;
    EXPECT_EQ(compound.m_vehicle, nullptr);
    ExpectShapeNear(compound.GetExtraBoxMin(), btVector3(0, 0, 0));
    // The unit box centred at x = 5 spans 4 to 6 in x, which leaves the origin outside the child's
    // own bounds.
    compound.addChildShape(btTransform(btQuaternion::getIdentity(), btVector3(5, 0, 0)), &child);
    compound.recalculateLocalAabb();

    btVector3 min, max;
    compound.getAabb(btTransform::getIdentity(), min, max);
    // The zero extra box of a new compound still counts: the origin is inside.
    ExpectShapeNear(min, btVector3(0, -1, -1));
    ExpectShapeNear(max, btVector3(6, 1, 1));

    // No recalculation is asked for here, so setting the extra box must itself refresh the local
    // bounds. Each side takes the farther value: x runs from the extra box's -3 to the child's 6.
    compound.SetExtraBox(btVector3(-3, -2, -0.5f), btVector3(3, 0.5f, 0.5f));
    compound.getAabb(btTransform::getIdentity(), min, max);
    ExpectShapeNear(min, btVector3(-3, -2, -1));
    ExpectShapeNear(max, btVector3(6, 1, 1));

    // Removing a child recomputes the box: the extra box stays in.
    btSphereShape small(0.25f);
    // The sphere reaches only 0.25 from the origin and fits inside the extra box, so once the box
    // child is gone the extra box alone sets the bounds.
    compound.addChildShape(btTransform::getIdentity(), &small);
    compound.removeChildShape(&child);
    // Moving up by 10 shifts the y range from -2..0.5 to 8..10.5.
    compound.getAabb(btTransform(btQuaternion::getIdentity(), btVector3(0, 10, 0)), min, max);
    ExpectShapeNear(min, btVector3(-3, 8, -0.5f));
    ExpectShapeNear(max, btVector3(3, 10.5f, 0.5f));
}

} // namespace
} // namespace kyv
