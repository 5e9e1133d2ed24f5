// Body creators: the shape, kind, group and placement each one gives, the
// terrain's bounce and rest height, and refusal inside a step's hooks.
#include <BulletCollision/CollisionShapes/btHeightfieldTerrainShape.h>
#include <btBulletDynamicsCommon.h>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "script/ScriptServer.h"
#include "physics/CollisionModel.h"
#include "physics/PhysicsDynamicsWorld.h"
#include "physics/PhysicsGroups.h"
#include "physics/PhysicsHooks.h"
#include "physics/PhysicsObject.h"
#include "physics/PhysicsWorld.h"
#include "support/LogCapture.h"
#include "tools/mdpgen/MdpGen.h"

using namespace kyv;
using kyv::test::LogCapture;

namespace {

// Pi / 2 rounded to float, so turning by it is not exact and the results are compared within 1e-5.
constexpr float kQuarterTurn = 1.5707964f;

// Every test gets its own world, so bodies, hooks and the loaded model must not outlive it.
// TearDown undoes SetUp in reverse, with the model released between the world's reset and the
// shutdown.
class PhysicsBodiesTest : public ::testing::Test {
protected:
    // A failed ASSERT leaves SetUp at once, so each step here may rely on the ones before it.
    void SetUp() override {
        ASSERT_TRUE(m_scripts.Init());
        ASSERT_TRUE(PhysicsWorld::Init());
        ASSERT_TRUE(PhysicsWorld::CreateWorld(Vec3{-200, -100, -200}, Vec3{200, 100, 200}, 0.0f));
        // The creator test compares body masks with this table, so it is filled before any body is
        // made.
        PhysicsShared_FillGroupMasks(PhysicsWorld::m_groupMasks);
        m_log.Clear(); // start-up's line about the physics script the tests have no folder for
    }
    void TearDown() override {
        // Empty hooks replace whatever a test set, so its hook cannot run during the clean-up or
        // in the next test.
        SetPhysicsHooks(PhysicsHooks{});
        // The world's bodies go before the model their shapes point into; a
        // level deletes its bodies before the reset.
        btCollisionObjectArray& objects = PhysicsWorld::m_world->getCollisionObjectArray();
        // The objects are gathered first and deleted afterwards, so the loop never walks the
        // world's array while bodies are being taken out of it.
        std::vector<PhysicsObject*> left;
        // The world's own fixed body and bodies without a user pointer are passed over; the cast
        // is valid because the remaining user pointers hold the PhysicsObject.
        for (int i = 0; i < objects.size(); ++i)
            if (objects[i] != PhysicsWorld::m_fixedBody && objects[i]->getUserPointer())
                left.push_back(static_cast<PhysicsObject*>(objects[i]->getUserPointer()));
        for (PhysicsObject* object : left) PhysicsWorld::DeleteObject(object);
        PhysicsWorld::Reset();
        CollisionModel::Release(&m_model);
        PhysicsWorld::Shutdown();
        m_scripts.Shutdown();
    }

    // Steps the world for the given time in whole frames of 1/64 s.
    static void Run(float seconds) {
        // 1/64 is exact in binary, so the sum does not drift: 4 s gives exactly 256 steps. A time
        // that is no multiple of 1/64 is rounded up to the next whole step.
        for (float t = 0; t < seconds; t += PhysicsWorld::kSubStep)
            PhysicsWorld::Step(PhysicsWorld::kSubStep);
    }

    // Takes the text through the description and the encoded image, so the tests use the same
    // loader as a stored model. The ASSERTs leave only this helper: after a failure the calling
    // test goes on, already marked as failed.
    void LoadModel(const char* text) {
        mdpgen::ModelDesc desc;
        std::string error;
        ASSERT_TRUE(mdpgen::ParseDescription(text, &desc, &error)) << error;
        const std::vector<uint8_t> image = mdpgen::EncodeCollisionImage(desc);
        ASSERT_TRUE(CollisionModel::Load(&m_model, image.data(), uint32_t(image.size())));
    }

    // Being the first member, the capture is built before the others and destroyed after them.
    LogCapture m_log{LOG_ALL, LogCapture::Dispatcher::Create};
    ScriptServer& m_scripts = GetScriptServer();
    CollisionModel m_model;
    // The mass of 2 shows up as an inverse mass of 0.5; the last two numbers are the linear and
    // angular damping the creator test expects.
    PhysicsMassParams m_params{nullptr, 2.0f, 0.25f, 0.5f};
    // A 16 x 16 grid of 1 m cells: a 3 m plateau in the middle, hills around.
    std::vector<float> m_heights = MakeHeights();

    static std::vector<float> MakeHeights() {
        // Sixteen cells need seventeen samples a side, 289 in all, stored row by row with x
        // running fastest.
        std::vector<float> h(17 * 17);
        for (int z = 0; z <= 16; ++z)
            for (int x = 0; x <= 16; ++x) {
                // True for samples 5 to 11 in both directions, which makes a flat square of 6 m a
                // side around the centre sample (8, 8).
                const bool plateau = std::abs(x - 8) <= 3 && std::abs(z - 8) <= 3;
                // The hills rise 0 to 2 m above the plateau in half-metre steps: x = 0, z = 1
                // gives 3 % 5 = 3 and so 4.5 m. No sample exceeds 5 m, which stays under the limit
                // of 6 that Terrain() passes.
                h[size_t(z * 17 + x)] = plateau ? 3.0f : 3.0f + 0.5f * float((x * 7 + z * 3) % 5);
            }
        return h;
    }
    PhysicsObject* Terrain() {
        return PhysicsWorld::CreateTerrain(16, 16, 1.0f, 1.0f, m_heights.data(), 6.0f, Matrix4::Identity());
    }
};

// Reads the body's own transform and not its motion state, which static bodies here do not have.
btVector3 Origin(const PhysicsObject* object) {
    return object->m_body->getWorldTransform().getOrigin();
}

// Each creator runs against one table row and its object is deleted before the next is made. The
// plane, the static cylinder, the terrain and the dynamic model shape are given no group, so their
// rows state the one they choose themselves: 1 for the terrain, 0 for the others.
TEST_F(PhysicsBodiesTest, EveryCreatorGivesItsShapeKindAndGroup) {
    LoadModel("body crate pos 1 2 3\nbox 0.5 0.5 0.5 pos 0 1 0\n");
    const Matrix4 at = Matrix4::FromTranslation(Vec3{5, 10, 5});
    const Vec3 half{1, 2, 3};
    struct Case {
        const char* name;
        // The lambdas capture locals by reference, so they may run only while this test's scope is
        // alive.
        std::function<PhysicsObject*()> make;
        int shapeType;
        bool isStatic;
        uint32_t group;
    };
    const Case cases[] = {
        {"static plane", [] { return PhysicsWorld::CreateStaticPlane(1.0f, -50.0f); }, STATIC_PLANE_PROXYTYPE,
         true, 0},
        {"static model shape",
         [&] { return PhysicsWorld::CreateStaticFromModelShape(nullptr, m_model.GetBodies(), at, 8); },
         BOX_SHAPE_PROXYTYPE, true, 8},
        {"static box", [&] { return PhysicsWorld::CreateStaticBox(nullptr, half, at, 1); },
         BOX_SHAPE_PROXYTYPE, true, 1},
        {"static sphere",
         [] {
             return PhysicsWorld::CreateStaticSphere(nullptr, 1.0f, Vec3{0, 0, 0}, 5);
         },
         SPHERE_SHAPE_PROXYTYPE, true, 5},
        {"static capsule", [&] { return PhysicsWorld::CreateStaticCapsule(nullptr, 0.5f, 2.0f, at, 6); },
         CAPSULE_SHAPE_PROXYTYPE, true, 6},
        {"static cylinder", [&] { return PhysicsWorld::CreateStaticCylinder(nullptr, 1.0f, 2.0f, at, 1); },
         CYLINDER_SHAPE_PROXYTYPE, true, 0},
        {"terrain", [&] { return Terrain(); }, TERRAIN_SHAPE_PROXYTYPE, true, 1},
        {"dynamic sphere",
         [&] { return PhysicsWorld::CreateDynamicSphere(Matrix4::Identity(), Vec3{}, 1.0f, 4, m_params); },
         SPHERE_SHAPE_PROXYTYPE, false, 4},
        {"dynamic box",
         [&] { return PhysicsWorld::CreateDynamicBox(Matrix4::Identity(), at, half, 13, m_params); },
         BOX_SHAPE_PROXYTYPE, false, 13},
        {"dynamic cylinder",
         [&] {
             return PhysicsWorld::CreateDynamicCylinder(Matrix4::Identity(), at, 1.0f, 2.0f, m_params, 0);
         },
         CYLINDER_SHAPE_PROXYTYPE, false, 0},
        {"dynamic model shape",
         [&] { return PhysicsWorld::CreateDynamicFromModelShape(m_model.GetBodies(), at, m_params); },
         BOX_SHAPE_PROXYTYPE, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PhysicsObject* object = c.make();
        ASSERT_NE(object, nullptr);
        ASSERT_NE(object->m_body, nullptr);
        EXPECT_EQ(object->m_body->getCollisionShape()->getShapeType(), c.shapeType);
        EXPECT_EQ(object->m_body->isStaticObject(), c.isStatic);
        // Holds both ways: a static body must have no motion state and a dynamic one must have it.
        EXPECT_EQ(object->m_body->getMotionState() == nullptr, c.isStatic);
        // Creators take a group number while the object stores a bit: group 13 becomes 1 << 13, or
        // 8192. The mask is looked up by the number, not the bit.
        EXPECT_EQ(object->m_collisionGroup, 1u << c.group);
        EXPECT_EQ(object->m_collisionMask, PhysicsWorld::m_groupMasks[c.group]);
        EXPECT_TRUE(object->m_body->isInWorld());
        if (!c.isStatic) {
            EXPECT_FLOAT_EQ(object->m_body->getInvMass(), 0.5f);
            EXPECT_FLOAT_EQ(object->m_body->getLinearDamping(), 0.25f);
            EXPECT_FLOAT_EQ(object->m_body->getAngularDamping(), 0.5f);
        }
        PhysicsWorld::DeleteObject(object);
    }
    // Done before the log is read, so a line written while freeing the objects fails the test too.
    PhysicsWorld::FreeDeletedObjects();
    for (const std::string& line : m_log.Lines()) ADD_FAILURE() << line;
}

// The expected half extents show that the 2.0 passed is half the length: axis 0 gives (2, 1, 1), a
// cylinder 4 m long. Axes 5 and -1 are out of range and must give the same as 1.
TEST_F(PhysicsBodiesTest, CylindersLieAlongTheirAxisAndAnyOtherAxisIsY) {
    const struct {
        int axis;
        int upAxis;
        btVector3 halfExtents;
    } cases[] = {
        {0, 0, {2, 1, 1}}, {1, 1, {1, 2, 1}}, {2, 2, {1, 1, 2}}, {5, 1, {1, 2, 1}}, {-1, 1, {1, 2, 1}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.axis);
        PhysicsObject* object =
            PhysicsWorld::CreateStaticCylinder(nullptr, 1.0f, 2.0f, Matrix4::Identity(), c.axis);
        ASSERT_NE(object, nullptr);
        // Bullet's X and Z cylinders derive from btCylinderShape, so one cast serves all the rows.
        auto* cylinder = static_cast<btCylinderShape*>(object->m_body->getCollisionShape());
        EXPECT_EQ(cylinder->getUpAxis(), c.upAxis);
        const btVector3 half = cylinder->getHalfExtentsWithMargin();
        EXPECT_NEAR(half.distance(c.halfExtents), 0.0f, 1e-5f);
        PhysicsWorld::DeleteObject(object);
    }
}

TEST_F(PhysicsBodiesTest, ModelShapesArePlacedRecordFirstThenPlacement) {
    // The body record turns x into y and sits at (1, 2, 3); its shape sits
    // 1 m up in the body.
    LoadModel("body crate pos 1 2 3 rot 0 -1 0 1 0 0 0 0 1\nbox 0.5 0.5 0.5 pos 0 1 0\n");
    Matrix4 placement = Matrix4::RotationY(kQuarterTurn);
    // Set after the rotation is built, so the 10 m offset itself is not turned.
    placement.SetTranslation(Vec3{10, 0, 0});
    PhysicsObject* fixed =
        PhysicsWorld::CreateStaticFromModelShape(nullptr, m_model.GetBodies(), placement, 0);
    ASSERT_NE(fixed, nullptr);
    // Only the record's position goes into the static body's expected origin; the shape's 1 m
    // offset does not.
    const Vec3 expected = placement.TransformPoint(Vec3{1, 2, 3});
    EXPECT_NEAR(Origin(fixed).distance(btVector3(expected.x, expected.y, expected.z)), 0.0f, 1e-5f);
    // Record rotation (x -> y) then placement rotation.
    const btVector3 x = fixed->m_body->getWorldTransform().getBasis() * btVector3(1, 0, 0);
    // The turn about y leaves this vector as it is, so the body's x axis must end up pointing
    // along y. With the two rotations swapped, x would first turn onto the z axis and stay there.
    const Vec3 y = placement.TransformVector(Vec3{0, 1, 0});
    EXPECT_NEAR(x.distance(btVector3(y.x, y.y, y.z)), 0.0f, 1e-5f);

    // A dynamic body starts at start x the shape's place in its body.
    PhysicsObject* moving = PhysicsWorld::CreateDynamicFromModelShape(
        m_model.GetBodies(), Matrix4::FromTranslation(Vec3{5, 5, 5}), m_params);
    ASSERT_NE(moving, nullptr);
    // The start (5, 5, 5) plus the shape's offset (0, 1, 0); the record's own position (1, 2, 3)
    // plays no part for a dynamic body.
    EXPECT_NEAR(Origin(moving).distance(btVector3(5, 6, 5)), 0.0f, 1e-5f);
}

// Bodies are indexed in the order of the description: a wheel, a body without shapes, and a hull.
// The hull has just three points in one plane and must still give a body.
TEST_F(PhysicsBodiesTest, ModelBodiesWithoutABuildableShapeGiveNoBody) {
    LoadModel("body wheel\nwheel 0.4\nbody empty\nbody rock\nhull 0 0 0 1 0 0 0 1 0\n");
    const CollisionModelBody* bodies = m_model.GetBodies();
    EXPECT_EQ(PhysicsWorld::CreateStaticFromModelShape(nullptr, &bodies[0], Matrix4::Identity(), 0), nullptr);
    EXPECT_EQ(PhysicsWorld::CreateDynamicFromModelShape(&bodies[0], Matrix4::Identity(), m_params), nullptr);
    EXPECT_EQ(PhysicsWorld::CreateStaticFromModelShape(nullptr, &bodies[1], Matrix4::Identity(), 0), nullptr);
    EXPECT_EQ(m_log.CountContaining(LOG_ERROR, "model body 'empty' has no shape"), 1);
    EXPECT_EQ(PhysicsWorld::CreateStaticFromModelShape(nullptr, nullptr, Matrix4::Identity(), 0), nullptr);
    PhysicsObject* rock =
        PhysicsWorld::CreateDynamicFromModelShape(&bodies[2], Matrix4::Identity(), m_params);
    ASSERT_NE(rock, nullptr);
    EXPECT_EQ(rock->m_body->getCollisionShape()->getShapeType(), CONVEX_HULL_SHAPE_PROXYTYPE);
}

TEST_F(PhysicsBodiesTest, TerrainBouncesAtOneTenthWhateverTheDefaultMaterialSays) {
    PhysicsMaterial* fallback = PhysicsWorld::GetMaterialByIndex(0);
    ASSERT_NE(fallback, nullptr);
    // Changed before the bodies are made, because the box is expected to take its bounce from this
    // material at creation.
    fallback->m_restitution = 0.7f;
    PhysicsObject* terrain = Terrain();
    PhysicsObject* box = PhysicsWorld::CreateStaticBox(nullptr, Vec3{1, 1, 1}, Matrix4::Identity(), 1);
    ASSERT_NE(terrain, nullptr);
    ASSERT_NE(box, nullptr);
    EXPECT_FLOAT_EQ(terrain->m_body->getRestitution(), 0.1f);
    EXPECT_FLOAT_EQ(box->m_body->getRestitution(), 0.7f);
    // The terrain overrides the bounce alone: its shape still refers to the default material.
    EXPECT_EQ(terrain->m_body->getCollisionShape()->getUserPointer(), fallback);
}

// The ball comes down on the 3 m plateau, so its centre rests at 3 + 0.5 = 3.5. Being flat, the
// plateau gives it no reason to roll, hence the checks on x and z.
TEST_F(PhysicsBodiesTest, ASphereDroppedOnTerrainRestsAtTheGridHeightPlusItsRadius) {
    ASSERT_NE(Terrain(), nullptr);
    PhysicsObject* ball =
        PhysicsWorld::CreateDynamicSphere(Matrix4::Identity(), Vec3{0.3f, 8.0f, -0.2f}, 0.5f, 0, m_params);
    ASSERT_NE(ball, nullptr);
    Run(4.0f);
    const btVector3 at = Origin(ball);
    EXPECT_NEAR(at.y(), 3.5f, 0.02f);
    EXPECT_NEAR(at.x(), 0.3f, 0.05f);
    EXPECT_NEAR(at.z(), -0.2f, 0.05f);
}

TEST_F(PhysicsBodiesTest, BadTerrainGridsAndLimitsAreRefused) {
    const float* h = m_heights.data();
    // Every ordered comparison with NaN is false, so a plain "less than zero" test would let this
    // limit through.
    const float nan = std::nanf("");
    const struct {
        // 0x10000 x 0x10000 is 2^32, which wraps to 0 in 32 bits, so that row catches a size check
        // done in too narrow a type.
        int width, length;
        const float* heights;
        float limit;
        const char* message;
    } cases[] = {
        {0, 16, h, 6, "terrain grid 0 x 16"},       {16, -1, h, 6, "terrain grid 16 x -1"},
        {16, 16, nullptr, 6, "heights missing"},    {0x10000, 0x10000, h, 6, "terrain grid 65536 x 65536"},
        {16, 16, h, -1, "terrain height limit -1"}, {16, 16, h, nan, "terrain height limit nan"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        // A new capture for each row keeps the count of exactly one error free of earlier rows.
        LogCapture log;
        EXPECT_EQ(
            PhysicsWorld::CreateTerrain(c.width, c.length, 1, 1, c.heights, c.limit, Matrix4::Identity()),
            nullptr);
        EXPECT_EQ(log.Count(LOG_ERROR), 1);
        EXPECT_EQ(log.CountContaining(LOG_ERROR, c.message), 1);
    }
}

// Calls every creator from inside the step and counts what came back.
int g_created = 0;
// Tells a hook that ran and was refused from one that never ran; both would leave g_created at 0.
int g_calls = 0;
// The hook receives nothing but a float, so the test passes it the model body and the heights
// through these globals.
const CollisionModelBody* g_body = nullptr;
const float* g_heights = nullptr;

void CreateEverything(float) {
    const Matrix4 id = Matrix4::Identity();
    const PhysicsMassParams params{nullptr, 1.0f, 0.0f, 0.0f};
    PhysicsObject* made[] = {
        PhysicsWorld::CreateStaticPlane(1.0f, 0.0f),
        PhysicsWorld::CreateStaticFromModelShape(nullptr, g_body, id, 0),
        PhysicsWorld::CreateStaticBox(nullptr, Vec3{1, 1, 1}, id, 0),
        PhysicsWorld::CreateStaticSphere(nullptr, 1.0f, Vec3{}, 0),
        PhysicsWorld::CreateStaticCapsule(nullptr, 1.0f, 1.0f, id, 0),
        PhysicsWorld::CreateStaticCylinder(nullptr, 1.0f, 1.0f, id, 1),
        PhysicsWorld::CreateTerrain(16, 16, 1.0f, 1.0f, g_heights, 6.0f, id),
        PhysicsWorld::CreateDynamicSphere(id, Vec3{}, 1.0f, 0, params),
        PhysicsWorld::CreateDynamicBox(id, id, Vec3{1, 1, 1}, 0, params),
        PhysicsWorld::CreateDynamicCylinder(id, id, 1.0f, 1.0f, params, 1),
        PhysicsWorld::CreateDynamicFromModelShape(g_body, id, params),
    };
    ++g_calls;
    // Adds one for each non-null result, so a complete success adds 11, one per entry above.
    for (PhysicsObject* object : made) g_created += object != nullptr;
}

TEST_F(PhysicsBodiesTest, CreatorsReturnNullFromTheStepHooks) {
    LoadModel("body crate\nsphere 1\n");
    g_body = m_model.GetBodies();
    g_heights = m_heights.data();
    for (bool pre : {true, false}) {
        SCOPED_TRACE(pre ? "pre-step" : "post-step");
        // Fresh hooks on each pass leave the other hook empty, so the calls counted come from one
        // hook alone.
        PhysicsHooks hooks;
        (pre ? hooks.preStep : hooks.postStep) = CreateEverything;
        SetPhysicsHooks(hooks);
        g_created = g_calls = 0;
        // Two substeps in one Step call must run the hook twice.
        PhysicsWorld::Step(2 * PhysicsWorld::kSubStep);
        EXPECT_EQ(g_calls, 2);
        EXPECT_EQ(g_created, 0);
    }
    // Outside the step the same calls succeed.
    SetPhysicsHooks(PhysicsHooks{});
    g_created = g_calls = 0;
    // The bodies made here stay in the world; TearDown deletes them before it releases the model.
    CreateEverything(0.0f);
    EXPECT_EQ(g_created, 11);
}

} // namespace
