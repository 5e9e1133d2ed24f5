// Setting the physics truck down on the ground: refusals (no body, no
// ground, a cliff edge, a slope over 45 degrees), the tilt onto slopes with
// the suspensions just at rest, and the flatter of the two triangles that
// four hits on twisted ground give.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "physics/PhysicsGroups.h"
#include "tests/world/vehicles/DrivingTestSupport.h"
#include "world/vehicles/VehicleGround.h"

namespace kyv::ai::drivetest {
namespace {

class GroundTest : public DrivingTruckFixture {
protected:
    // A static box of level geometry.
    void AddBox(const Vec3& halfExtents, const Matrix4& at) {
        PhysicsObject* box = PhysicsWorld::CreateStaticBox(nullptr, halfExtents, at, kPhysicsGroupStatic);
        ASSERT_NE(box, nullptr);
        m_boxes.push_back(box);
    }
    void ClearBoxes() {
        for (PhysicsObject* box : m_boxes) PhysicsWorld::DeleteObject(box);
        m_boxes.clear();
        PhysicsWorld::FreeDeletedObjects();
    }
    // A wide slab whose top face passes through the origin, tilted about
    // the z axis by `angle`.
    void AddSlope(float angle) {
        AddBox(Vec3{50.0f, 1.0f, 50.0f}, Matrix4::FromTranslation(Vec3{0.0f, -1.0f, 0.0f}) * Matrix4::RotationZ(angle));
    }

    // Each wheel's connection point and suspension direction in the world
    // with the truck placed at `at`, in wheel record order.
    static void WheelRays(Vehicle& truck, const Matrix4& at, Vec3 (&points)[4], Vec3 (&directions)[4]) {
        Matrix4 frame;
        truck.m_physicsObject->GetLocalFrame(frame);
        const Matrix4 chassis = frame * at;
        for (int32_t i = 0; i < 4; ++i) {
            points[i] = chassis.TransformPoint(truck.m_wheels[i].physicsWheel->m_connectionPoint);
            directions[i] = chassis.TransformVector(truck.m_wheels[i].physicsWheel->m_direction);
        }
    }

    static float RestLength(const Vehicle& truck) {
        const PhysicsVehicleWheel& wheel = *truck.m_wheels[0].physicsWheel;
        return wheel.m_travel + wheel.m_radius;
    }

    std::vector<PhysicsObject*> m_boxes;
};

void ExpectNearVec(const Vec3& a, const Vec3& b, float tolerance, const char* what) {
    EXPECT_NEAR(a.x, b.x, tolerance) << what;
    EXPECT_NEAR(a.y, b.y, tolerance) << what;
    EXPECT_NEAR(a.z, b.z, tolerance) << what;
}

TEST_F(GroundTest, NoBodyNoGroundACliffEdgeOrASteepSlopeGiveNoPlacement) {
    // Without a body: the definition is named.
    const EntityDef* def = m_defs->Find("drive_truck");
    ASSERT_NE(def, nullptr);
    auto* bare = KyvCast<Vehicle>(
        m_container->GetEntity(m_container->SpawnEntity("drive_truck", def, "bare", kNoEntity, false)));
    ASSERT_NE(bare, nullptr);
    Matrix4 out;
    EXPECT_FALSE(ComputeGroundTransform(out, test::CarStart(0, 5, 0), *bare));
    EXPECT_EQ(m_log->Texts(LOG_ERROR), std::vector<std::string>{"Vehicle 'drive_truck' without physics!"});

    Vehicle* truck = MakeTruck(test::CarStart(0, 5, 0));
    ASSERT_NE(truck, nullptr);
    const Matrix4 candidate = test::CarStart(0.0f, 5.0f, 0.0f);
    EXPECT_FALSE(ComputeGroundTransform(out, candidate, *truck)) << "no ground";

    // Ground only under the left wheels (x < 0): the right pair hangs over
    // the edge.
    AddBox(Vec3{20.0f, 1.0f, 20.0f}, Matrix4::FromTranslation(Vec3{-20.0f, -1.0f, 0.0f}));
    EXPECT_FALSE(ComputeGroundTransform(out, candidate, *truck)) << "cliff edge";
    // Three wheels over ground are enough.
    AddBox(Vec3{0.5f, 1.0f, 0.5f}, Matrix4::FromTranslation(Vec3{test::kCarHalfTrack, -1.0f, test::kCarAxleZ}));
    EXPECT_TRUE(ComputeGroundTransform(out, candidate, *truck));
    const std::vector<std::string> errors = m_log->Texts(LOG_ERROR);
    EXPECT_EQ(std::count(errors.begin(), errors.end(), "Vehicle 'drive_truck' without physics!"), 1);
}

TEST_F(GroundTest, SlopesSteeperThan45DegreesAreRefused) {
    Vehicle* truck = MakeTruck(test::CarStart(0, 30, 0));
    ASSERT_NE(truck, nullptr);
    AddSlope(0.8f); // 45.8 degrees
    Matrix4 out;
    EXPECT_FALSE(ComputeGroundTransform(out, test::CarStart(0.0f, 5.0f, 0.0f), *truck));
}

TEST_F(GroundTest, TheTruckIsTiltedOntoTheSlopeAndLoweredUntilItsNearestWheelIsAtRest) {
    struct Case {
        float slope; // radians about z
        float yaw;   // of the candidate
    };
    const Case cases[] = {{0.0f, 0.0f}, {0.0f, 2.0f}, {0.5f, 0.0f}, {0.5f, 1.0f}, {0.76f, -0.6f}};
    Vehicle* truck = MakeTruck(test::CarStart(0, 60, 0));
    ASSERT_NE(truck, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "slope " << c.slope << " yaw " << c.yaw);
        AddSlope(c.slope);
        const Vec3 normal = Matrix4::RotationZ(c.slope).GetRow(1);
        const Matrix4 candidate = Matrix4::RotationY(c.yaw) * Matrix4::FromTranslation(Vec3{1.0f, 6.0f, -2.0f});
        Matrix4 out;
        ASSERT_TRUE(ComputeGroundTransform(out, candidate, *truck));
        ExpectNearVec(out.GetRow(1), normal, 1e-3f, "up on the normal");
        EXPECT_NEAR(out.GetRow(3).x, 1.0f, 1e-4f) << "moved only along gravity";
        EXPECT_NEAR(out.GetRow(3).z, -2.0f, 1e-4f);
        // The nearest wheel's suspension top lies its rest length from the
        // slope along its ray.
        Vec3 points[4], directions[4];
        WheelRays(*truck, out, points, directions);
        float nearest = 1e9f;
        for (int32_t i = 0; i < 4; ++i)
            nearest = std::min(nearest, Dot(points[i], normal) / -Dot(directions[i], normal));
        EXPECT_NEAR(nearest, RestLength(*truck), 2e-3f);

        // Already at rest: its own transform back.
        Matrix4 again;
        ASSERT_TRUE(ComputeGroundTransform(again, out, *truck));
        // (The library's ray test against a box is good to about 1e-3.)
        for (int32_t r = 0; r < 3; ++r) ExpectNearVec(again.GetRow(r), out.GetRow(r), 1e-3f, "the same tilt");
        ExpectNearVec(again.GetRow(3), out.GetRow(3), 2e-3f, "d = 0");
        ClearBoxes();
    }
}

TEST_F(GroundTest, OnTwistedGroundTheFlatterOfTheTwoTrianglesSetsTheTilt) {
    // One pad under each wheel; one rear pad stands higher.
    struct Case {
        const char* raised;
        float x;
    };
    const Case cases[] = {{"rear right", test::kCarHalfTrack}, {"rear left", -test::kCarHalfTrack}};
    Vehicle* truck = MakeTruck(test::CarStart(0, 60, 0));
    ASSERT_NE(truck, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.raised);
        const float xs[2] = {-test::kCarHalfTrack, test::kCarHalfTrack}, zs[2] = {-test::kCarAxleZ, test::kCarAxleZ};
        for (float x : xs)
            for (float z : zs) {
                const float top = (z > 0.0f && x == c.x) ? 0.6f : 0.0f;
                AddBox(Vec3{0.4f, 0.5f, 0.5f}, Matrix4::FromTranslation(Vec3{x, top - 0.5f, z}));
            }
        Matrix4 out;
        ASSERT_TRUE(ComputeGroundTransform(out, test::CarStart(0.0f, 5.0f, 0.0f), *truck));
        ExpectNearVec(out.GetRow(1), Vec3{0.0f, 1.0f, 0.0f}, 1e-4f, "flat");
        // Set down on the three low pads: the raised pad's wheel is not the
        // one that decides the height.
        Vec3 points[4], directions[4];
        WheelRays(*truck, out, points, directions);
        float lowest = 1e9f;
        for (const Vec3& p : points) lowest = std::min(lowest, p.y);
        EXPECT_NEAR(lowest, RestLength(*truck), 1e-4f);
        ClearBoxes();
    }
}

} // namespace
} // namespace kyv::ai::drivetest
