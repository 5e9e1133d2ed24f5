// The entity's body from its definition in a real physics world: shapes by
// solid type and their sizes, the physics flags, the failures, the body
// following the entity and the entity following the body through the step,
// velocities over the hierarchy, the touch and collision partner lists, the
// collision sound and the obstacle boxes a definition names.
#include <btBulletDynamicsCommon.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "EntityTestSupport.h"
#include "core/Timer.h"
#include "physics/CollisionModel.h"
#include "physics/PhysicsGroups.h"
#include "physics/PhysicsObject.h"
#include "physics/PhysicsShared.h"
#include "physics/PhysicsWorld.h"
#include "script/ScriptServer.h"
#include "tools/mdpgen/MdpGen.h"
#include "world/entity/ContactPairs.h"
#include "world/entity/GameClasses.h"
#include "world/entity/GameMaterial.h"
#include "world/entity/ObstacleList.h"
#include "world/game/GameWorldHooks.h"

namespace kyv::ai::entitytest {
namespace {

// Writes its touches and collisions to the journal as "<what> <self> <other>".
class PhysicsJournalEntity : public BaseEntity {
    KYV_DECLARE_CLASS(PhysicsJournalEntity)
public:
    // The class info is set by hand so that class queries on the entity answer with this test
    // class and not with the base class.
    PhysicsJournalEntity() { SetClass(&s_classInfo); }
    void StartTouch(BaseEntity* other) override { Note("start", other); }
    void EndTouch(BaseEntity* other) override { Note("end", other); }
    // Notes the call before handing it on, so the journal shows the order in which the sides are
    // called. The call to the base has to stay: the collision sound comes from there, and the
    // sound test calls this method directly.
    void OnCollision(const ContactRecord& record, int32_t side) override {
        Journal().push_back("collision " + std::string(GetName()) + " side " + std::to_string(side));
        BaseEntity::OnCollision(record, side);
    }

private:
    // Reads the other entity's name without a null check, so it relies on touches never being
    // announced with a missing partner. The touch test passes a null partner to TouchBegan and
    // expects no entry.
    void Note(const char* what, BaseEntity* other) {
        Journal().push_back(std::string(what) + " " + GetName() + " " + other->GetName());
    }
};

KYV_IMPLEMENT_CLASS(PhysicsJournalEntity, kyv::ai::BaseEntity, kyv::kNoScriptExports)

// The collision sounds asked for, as "<cue> <volume>".
class SoundRecorder : public GameMaterialServices {
public:
    void PlayCollisionSound(const char* sound, const Vec3& point, float volume, int32_t priority) override {
        (void)point, (void)priority;
        // The volume is kept to three decimals, so tests can compare whole strings instead of
        // floats: 10 units of speed change read as "impact 0.300". A cue too long for the buffer
        // is cut off by snprintf and does not overrun it.
        char text[64];
        std::snprintf(text, sizeof(text), "%s %.3f", sound, double(volume));
        m_played.push_back(text);
    }
    // Grows until a test clears it; the sound test does so before each case, so each case sees
    // only its own sounds.
    std::vector<std::string> m_played;
};

// Gives each test a live physics world with the game's hooks in place, and one definition to
// alter. googletest builds a new fixture for every test, so changes to the definition do not leak
// into the next one.
class BaseEntityPhysicsTest : public ContainerFixture {
protected:
    // The order matters: the container comes first, then the class that m_def names, then the
    // world the bodies live in. A failed assertion here skips the test body, but TearDown still
    // runs.
    void SetUp() override {
        ContainerFixture::SetUp();
        ASSERT_TRUE(ClassInfo::Register(PhysicsJournalEntity::s_classInfo));
        ASSERT_TRUE(StartTestPhysicsWorld(200.0f));
        InstallGameWorldHooks();
        // Solid type 2 is a box. Tests that want another shape overwrite this before they spawn.
        m_def->m_solidType = 2;
    }
    void TearDown() override {
        // The entities give their bodies back: before the world goes.
        ContainerFixture::TearDown();
        // The sound test installs a recorder that lives on its own stack. Clearing the pointer
        // keeps a later test from calling into an object that no longer exists.
        SetGameMaterialServices(nullptr);
        RemoveGameWorldHooks();
        StopTestPhysicsWorld();
    }

    // An entity of m_def at the position with the given local bounds.
    BaseEntity* SpawnAt(const char* name, const Vec3& position,
                        const Vec3& boundsMin = Vec3{-0.5f, -0.5f, -0.5f},
                        const Vec3& boundsMax = Vec3{0.5f, 0.5f, 0.5f}) {
        // Only spawns and places the entity; the test calls InitPhysics itself, after any further
        // changes. Bounds have to be set before that call, because the shape is sized from them.
        // The default bounds give a cube with an edge of 1.
        BaseEntity* entity = Spawn(*m_def, name);
        // EXPECT and not ASSERT, since googletest's fatal assertions can only be used in functions
        // that return void. Hence the explicit null return below it.
        EXPECT_NE(entity, nullptr);
        if (entity == nullptr) return nullptr;
        entity->SetLocalBounds(boundsMin, boundsMax);
        entity->SetPos(position);
        return entity;
    }
    // Turns a text description into a collision model by the full route: parse it to a
    // description, encode that to a byte image, load the image. The fixture owns the result, so
    // the reference stays good until the test ends.
    CollisionModel& LoadCollision(const char* text) {
        m_collision.emplace_back(std::make_unique<CollisionModel>());
        mdpgen::ModelDesc desc;
        std::string error;
        EXPECT_TRUE(mdpgen::ParseDescription(text, &desc, &error)) << error;
        const std::vector<uint8_t> image = mdpgen::EncodeCollisionImage(desc);
        EXPECT_TRUE(CollisionModel::Load(m_collision.back().get(), image.data(), uint32_t(image.size())));
        return *m_collision.back();
    }
    // Steps the world frame by frame and hands the moves to the entities, as
    // the game does once a frame.
    static void RunFrames(int32_t frames, float delta) {
        // The sync follows every step and not just the last one, so an entity passes through each
        // intermediate place of its body as it would in the game.
        for (int32_t i = 0; i < frames; ++i) {
            PhysicsWorld::Step(delta);
            PhysicsShared_SyncEntities();
        }
    }
    // Reads Bullet's own transform, whose origin is the centre of the shape. For a dynamic body
    // that can differ from the entity's position by the offset of the bounds' centre.
    static Vec3 BodyOrigin(const PhysicsObject* body) {
        const btVector3& origin = body->m_body->getWorldTransform().getOrigin();
        return Vec3{origin.x(), origin.y(), origin.z()};
    }

    // Held by the fixture and not by the test, so it outlives the entities spawned from it, which
    // go in TearDown.
    std::unique_ptr<EntityDef> m_def = MakeDef("crate", PhysicsJournalEntity::s_classInfo);
    // Holds pointers and not the models themselves: references handed out by LoadCollision stay
    // valid when the vector grows.
    std::vector<std::unique_ptr<CollisionModel>> m_collision;
};

// Compares component by component, so a failure names the axis. A tolerance of 0 demands equality,
// which the tests use where a value is copied and not computed.
void ExpectNear(const Vec3& actual, const Vec3& expected, float tolerance, const char* what) {
    EXPECT_NEAR(actual.x, expected.x, tolerance) << what;
    EXPECT_NEAR(actual.y, expected.y, tolerance) << what;
    EXPECT_NEAR(actual.z, expected.z, tolerance) << what;
}

// --- The body ------------------------------------------------------------------------

// Bounds (0, 0, 0)..(2, 4, 6): half extents (1, 2, 3), centre (1, 2, 3).
// Static shapes sit on the origin, dynamic ones on the bounds' centre.
TEST_F(BaseEntityPhysicsTest, SolidTypesMakeTheirShapesSizedFromTheLocalBounds) {
    struct Case {
        int32_t solid;
        bool isStatic;
        int shapeType; // Bullet's proxy type
        Vec3 size;     // box or cylinder half extents, or (radius, 0, 0)
        int axis;      // cylinders' up axis
    };
    // With edges 2, 4 and 6, a static sphere takes the largest half extent, 3, and a dynamic one
    // the largest edge times 0.333, 1.998. A cylinder keeps the half extent along its axis and
    // takes the larger of the other two as its radius: type 4 lies along x with half length 1 and
    // radius max(2, 3) = 3, type 5 along y with 2 and max(1, 3) = 3, type 6 along z with 3 and
    // max(1, 2) = 2.
    const Case cases[] = {
        {2, true, BOX_SHAPE_PROXYTYPE, {1, 2, 3}, -1},
        {2, false, BOX_SHAPE_PROXYTYPE, {1, 2, 3}, -1},
        {3, true, SPHERE_SHAPE_PROXYTYPE, {3, 0, 0}, -1},
        {3, false, SPHERE_SHAPE_PROXYTYPE, {6 * 0.333f, 0, 0}, -1},
        {4, true, CYLINDER_SHAPE_PROXYTYPE, {1, 3, 3}, 0},
        {5, false, CYLINDER_SHAPE_PROXYTYPE, {3, 2, 3}, 1},
        {6, true, CYLINDER_SHAPE_PROXYTYPE, {2, 2, 3}, 2},
        {6, false, CYLINDER_SHAPE_PROXYTYPE, {2, 2, 3}, 2},
    };
    const Vec3 position{10, 20, 30};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.solid) + (c.isStatic ? " static" : " dynamic"));
        m_def->m_solidType = c.solid;
        m_def->m_physicsFlags = c.isStatic ? kDefPhysicsStatic : 0;
        BaseEntity* entity = SpawnAt("shape", position, Vec3{0, 0, 0}, Vec3{2, 4, 6});
        ASSERT_TRUE(entity->InitPhysics());
        PhysicsObject* body = entity->m_physicsObject;
        ASSERT_NE(body, nullptr);
        EXPECT_EQ(body->m_owner, entity);
        EXPECT_EQ(body->IsStatic(), c.isStatic);
        const btCollisionShape* shape = body->m_body->getCollisionShape();
        // Fatal, because the casts below are unchecked and depend on the shape being of the
        // expected type.
        ASSERT_EQ(shape->getShapeType(), c.shapeType);
        if (c.shapeType == SPHERE_SHAPE_PROXYTYPE) {
            EXPECT_NEAR(static_cast<const btSphereShape*>(shape)->getRadius(), c.size.x, 1e-5f);
        } else {
            const btVector3 half = static_cast<const btBoxShape*>(shape)->getHalfExtentsWithMargin();
            ExpectNear(Vec3{half.x(), half.y(), half.z()}, c.size, 1e-4f, "half extents");
        }
        if (c.axis >= 0) {
            EXPECT_EQ(static_cast<const btCylinderShape*>(shape)->getUpAxis(), c.axis);
        }
        // The entity is not turned, so the centre of the bounds is simply added: a static body
        // sits at (10, 20, 30), a dynamic one at (11, 22, 33).
        const Vec3 centre = c.isStatic ? position : position + Vec3{1, 2, 3};
        ExpectNear(BodyOrigin(body), centre, 1e-4f, "shape centre");
        // Removing the entity drops its pointer at once, while the body is only marked as removed.
        // That is why the local pointer can still be read two lines further down.
        entity->Remove();
        EXPECT_EQ(entity->m_physicsObject, nullptr);
        EXPECT_EQ(body->m_removed, 1);
    }
}

// A turned entity's dynamic sphere sits on the turned centre of its bounds,
// and the first step leaves the entity turned.
TEST_F(BaseEntityPhysicsTest, ADynamicSphereTakesTheEntitysWholeFrame) {
    m_def->m_solidType = 3;
    m_def->m_physicsFlags = 0;
    // These bounds have their centre at (1, 0, 0), away from the entity's origin. With symmetric
    // bounds the centre would not move when the entity turns, and a lost rotation would go
    // unnoticed.
    BaseEntity* ball = SpawnAt("ball", Vec3{}, Vec3{0, -1, -1}, Vec3{2, 1, 1});
    Matrix4 frame = Matrix4::RotationY(1.5707964f);
    frame.SetTranslation(Vec3{0, 50, 0});
    ball->SetTransform(frame);
    ASSERT_TRUE(ball->InitPhysics());
    // The expected place is computed from the frame itself, so the check does not depend on which
    // way a positive turn about y goes.
    ExpectNear(BodyOrigin(ball->m_physicsObject), frame.TransformPoint(Vec3{1, 0, 0}), 1e-4f, "sphere centre");
    // Taken before the step. If the body had been set up without the rotation, the sync after the
    // step would write an unturned frame back to the entity and this axis would change.
    const Vec3 side = ball->GetWorldTransform().GetRow(0);
    RunFrames(1, 1.0f / 60.0f);
    ExpectNear(ball->GetWorldTransform().GetRow(0), side, 1e-3f, "side axis after a step");
}

TEST_F(BaseEntityPhysicsTest, SphereRadiiOfATwoByTwoByFourBox) {
    for (const bool isStatic : {true, false}) {
        m_def->m_solidType = 3;
        m_def->m_physicsFlags = isStatic ? kDefPhysicsStatic : 0;
        BaseEntity* entity = SpawnAt("ball", Vec3{}, Vec3{-1, -1, -2}, Vec3{1, 1, 2});
        ASSERT_TRUE(entity->InitPhysics());
        const auto* sphere =
            static_cast<const btSphereShape*>(entity->m_physicsObject->m_body->getCollisionShape());
        // The largest edge is 4. The static radius is half of it, 2.0, and the dynamic one is 4 *
        // 0.333 = 1.332, so the dynamic ball is clearly smaller than its bounds.
        EXPECT_NEAR(sphere->getRadius(), isStatic ? 2.0f : 1.332f, 1e-5f) << isStatic;
        entity->Remove();
    }
}

TEST_F(BaseEntityPhysicsTest, PhysicsFlagsReachTheBody) {
    struct Case {
        uint32_t flags;
        bool breakable;
        uint32_t bodyFlags; // PHYSOBJ_* bits that must be set
        bool kinematic;
    };
    // Each row sets one property, so a failure points at a single flag. The last row combines
    // static with both kinematic and breakable to show that static wins.
    const Case cases[] = {
        {0x2, false, PHYSOBJ_TRIGGER, false},
        {kEntityCollisionOff, false, PHYSOBJ_NO_COLLISION, false},
        {kDefPhysicsNoStaticCollision, false, PHYSOBJ_NO_STATIC_COLLISION, false},
        {kDefPhysicsKinematic, false, PHYSOBJ_KINEMATIC, true},
        {0, true, PHYSOBJ_IMMOVABLE, false},
        // A static body is never made kinematic or immovable.
        {kDefPhysicsStatic | kDefPhysicsKinematic, true, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flags);
        m_def->m_physicsFlags = c.flags;
        m_def->m_vehicleBreakable = c.breakable;
        BaseEntity* entity = SpawnAt("flagged", Vec3{});
        ASSERT_TRUE(entity->InitPhysics());
        const PhysicsObject* body = entity->m_physicsObject;
        // Only the named bits are required; a body may carry others. IsKinematic below is compared
        // exactly, so a body that is kinematic without being asked also fails.
        EXPECT_EQ(body->m_flags & c.bodyFlags, c.bodyFlags);
        EXPECT_EQ(body->IsKinematic(), c.kinematic);
        if ((c.flags & kDefPhysicsStatic) != 0) {
            EXPECT_EQ(body->m_flags & (PHYSOBJ_KINEMATIC | PHYSOBJ_IMMOVABLE), 0u);
        }
        entity->Remove();
    }
}

TEST_F(BaseEntityPhysicsTest, CollisionModelBodiesAndTheFailuresWithTheirLines) {
    RenderModel withPhysics{};
    withPhysics.Init();
    withPhysics.name = "models/test/ball";
    // The render model only points at the collision model, which the fixture owns.
    withPhysics.physics = &LoadCollision("body ball\nsphere 0.5\n");
    RenderModel withoutPhysics{};
    withoutPhysics.Init();
    withoutPhysics.name = "models/test/plain";

    // Solid type 1 takes its shape from the render model's collision model and not from the
    // bounds, so the model has to be set before InitPhysics.
    m_def->m_solidType = 1;
    BaseEntity* modelled = SpawnAt("modelled", Vec3{0, 3, 0});
    m_log->Clear();
    modelled->SetRenderModel(&withPhysics);
    EXPECT_TRUE(modelled->InitPhysics());
    ASSERT_NE(modelled->m_physicsObject, nullptr);
    // A description with a single sphere gives a plain sphere shape, not a compound with one
    // child.
    EXPECT_EQ(modelled->m_physicsObject->m_body->getCollisionShape()->getShapeType(), SPHERE_SHAPE_PROXYTYPE);
    EXPECT_EQ(m_log->Texts(LOG_ERROR), std::vector<std::string>{});

    struct Case {
        const char* name;
        int32_t solid;
        RenderModel* model;
        std::vector<std::string> errors;
    };
    // For type 1 the missing collision model is logged first and the failed set-up second, whether
    // there is no render model at all or one without physics. An unknown type logs only the second
    // line.
    const std::vector<Case> cases = {
        {"bare",
         1,
         nullptr,
         {"bare: No collision model for entity def 'crate'",
          "bare: Failed to initialize physics for entity def 'crate'"}},
        {"plain",
         1,
         &withoutPhysics,
         {"plain: No collision model for entity def 'crate'",
          "plain: Failed to initialize physics for entity def 'crate'"}},
        // A number no definition gives (a damaged save image).
        {"odd", 7, nullptr, {"odd: Failed to initialize physics for entity def 'crate'"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_log->Clear();
        BaseEntity* entity = SpawnAt(c.name, Vec3{});
        if (c.model != nullptr) entity->SetRenderModel(c.model);
        // Overrides the kind on the entity itself. The definition still says 1, so this is the
        // only way the value 7 gets in.
        entity->m_physicsKind = c.solid;
        EXPECT_FALSE(entity->InitPhysics());
        EXPECT_EQ(entity->m_physicsObject, nullptr);
        EXPECT_EQ(m_log->Texts(LOG_ERROR), c.errors);
        // The render models are locals of this test, while the entities live until TearDown. Each
        // entity lets go of its model before the model goes out of scope.
        entity->SetRenderModel(nullptr);
    }
    modelled->SetRenderModel(nullptr);
    // The collision model belongs to the fixture, not to the model record.
    withPhysics.physics = nullptr;
}

TEST_F(BaseEntityPhysicsTest, SolidTypeZeroMakesNoBodyAndASecondSetUpReplacesTheFirstBody) {
    m_def->m_solidType = 0;
    BaseEntity* none = SpawnAt("none", Vec3{});
    // Success does not mean that there is a body: type 0 returns true and leaves the pointer null,
    // so callers have to check the pointer.
    EXPECT_TRUE(none->InitPhysics());
    EXPECT_EQ(none->m_physicsObject, nullptr);

    m_def->m_solidType = 2;
    BaseEntity* entity = SpawnAt("twice", Vec3{});
    ASSERT_TRUE(entity->InitPhysics());
    PhysicsObject* first = entity->m_physicsObject;
    ASSERT_TRUE(entity->InitPhysics());
    EXPECT_NE(entity->m_physicsObject, first);
    // The first is on its way out and names no owner.
    EXPECT_EQ(first->m_removed, 1);
    EXPECT_EQ(first->m_owner, nullptr);
    // Room for two, though one is expected: if the replaced body were still listed, the count
    // would be 2 and not 1.
    PhysicsObject* out[2] = {};
    EXPECT_EQ(entity->GetPhysicsObjects(out, 2), 1);
    EXPECT_EQ(out[0], entity->m_physicsObject);
    EXPECT_EQ(none->GetPhysicsObjects(out, 2), 0);
}

// The real path: the world steps, the game's hook hands every moved body to
// its owner, and the owner takes the body's transform.
TEST_F(BaseEntityPhysicsTest, ABodyThatFallsMovesItsEntityAndComesToRest) {
    ASSERT_NE(PhysicsWorld::CreateStaticPlane(1.0f, 0.0f), nullptr);
    BaseEntity* box = SpawnAt("box", Vec3{3, 4.5f, -2});
    ASSERT_TRUE(box->InitPhysics());

    // Half a second of game time. The box must have dropped by more than 0.5 from 4.5 and still be
    // above 0.5, the height at which a cube with an edge of 1 rests on the plane.
    RunFrames(15, 1.0f / 30.0f);
    const float midway = box->GetWorldPosition().y;
    EXPECT_LT(midway, 4.0f);
    EXPECT_GT(midway, 0.5f);
    // Four more seconds, enough for the landing to settle.
    RunFrames(120, 1.0f / 30.0f);
    // At rest on the plane (the landing may push it aside a little), where
    // its body is.
    const Vec3 rest = box->GetWorldPosition();
    EXPECT_NEAR(rest.y, 0.5f, 0.01f);
    EXPECT_NEAR(rest.x, 3.0f, 0.5f);
    EXPECT_NEAR(rest.z, -2.0f, 0.5f);
    // Zero tolerance: the entity takes over the body's render transform as it is, so the two
    // places must be equal and not just close.
    ExpectNear(rest, box->m_physicsObject->m_renderTransform.GetTranslation(), 0.0f, "the body's place");
    RunFrames(30, 1.0f / 30.0f);
    ExpectNear(box->GetWorldPosition(), rest, 0.001f, "still at rest");

    // A body that is not the entity's own does not move it.
    BaseEntity* other = SpawnAt("other", Vec3{0, 9, 0});
    ASSERT_TRUE(other->InitPhysics());
    // Calls the hook by hand with another entity's body, which is at a height of 9. Had the box
    // taken that transform, it would have jumped far beyond the tolerance.
    box->OnPhysicsMoved(other->m_physicsObject);
    ExpectNear(box->GetWorldPosition(), rest, 0.001f, "after a foreign body");
}

// The level's physics set-up puts every body to sleep; when the level starts
// a definition that asks for dbg_wakeup has its body woken.
TEST_F(BaseEntityPhysicsTest, OnlyABodyWhoseDefinitionAsksForItWakesAfterTheLevelStart) {
    LoadDefs("Def = { awake = { class = 'BaseEntity', physics = { solid_type = 2, dbg_wakeup = true } },\n"
             "        asleep = { class = 'BaseEntity', physics = { solid_type = 2 } },\n"
             "        off = { class = 'BaseEntity', physics = { solid_type = 2, dbg_wakeup = false } } }\n");
    ASSERT_NE(PhysicsWorld::CreateStaticPlane(1.0f, 0.0f), nullptr);
    BaseEntity* awake = Spawn(*m_defs->Find("awake"), "awake");
    BaseEntity* asleep = Spawn(*m_defs->Find("asleep"), "asleep");
    BaseEntity* off = Spawn(*m_defs->Find("off"), "off");
    // Spread along x, 5 apart, so that these cubes with an edge of 2 cannot touch and wake one
    // another.
    const float x[3] = {-5.0f, 0.0f, 5.0f};
    int32_t i = 0;
    for (BaseEntity* e : {awake, asleep, off}) {
        e->SetPos(Vec3{x[i++], 5.0f, 0.0f});
        ASSERT_TRUE(e->InitPhysics());
    }
    // An explicit false is stored as a flag of its own, so it can be told apart from a definition
    // that does not mention the key.
    EXPECT_EQ(off->m_physicsFlags & kDefPhysicsNoWakeup, kDefPhysicsNoWakeup);
    // Has to come after the bodies exist and before the wake request. The other way round, the
    // woken body would be put to sleep again and none of the three would fall.
    PhysicsWorld::DeactivateAllBodies();
    for (BaseEntity* e : {awake, asleep, off}) e->WakeBodyIfAsked();

    NextFrame(1.0f / 30.0f);
    RunFrames(60, 1.0f / 30.0f);
    EXPECT_NEAR(awake->GetWorldPosition().y, 1.0f, 0.01f); // the default bounds: a cube of 2
    // Exact equality is right here: a sleeping body is not moved, so the height stays the very
    // value that was set.
    EXPECT_EQ(asleep->GetWorldPosition().y, 5.0f);
    EXPECT_EQ(off->GetWorldPosition().y, 5.0f);
    // Nothing thinks for it.
    EXPECT_EQ(awake->GetThink(), nullptr);
}

TEST_F(BaseEntityPhysicsTest, TheEntitysMovesReachItsBody) {
    Matrix4 target = Matrix4::RotationY(0.5f);
    target.SetTranslation(Vec3{5, 6, 7});

    BaseEntity* dynamic = SpawnAt("dynamic", Vec3{});
    ASSERT_TRUE(dynamic->InitPhysics());
    // A plain transform change moves the dynamic body at once; no step lies between this line and
    // the check.
    dynamic->SetTransform(target);
    Matrix4 real;
    dynamic->m_physicsObject->GetRealTransform(real);
    ExpectNear(real.GetTranslation(), Vec3{5, 6, 7}, 1e-4f, "teleported");

    // Changed after the first entity was set up, so only the second one becomes kinematic.
    m_def->m_physicsFlags = kDefPhysicsKinematic;
    BaseEntity* kinematic = SpawnAt("kinematic", Vec3{});
    ASSERT_TRUE(kinematic->InitPhysics());
    kinematic->SetKinematicTransform(target);
    kinematic->m_physicsObject->GetRealTransform(real);
    ExpectNear(real.GetTranslation(), Vec3{5, 6, 7}, 1e-4f, "kinematic target");

    // Bone 0 moved another way (a parent carrying it) moves the target too.
    kinematic->SetBoneWorldTransform(0, Matrix4::Identity());
    // Bit 0 of the first word stands for bone 0. Moving the bone alone is not what tells the body;
    // OnBonesMoved does that for the bones named here.
    const BoneBits bone0 = {1u};
    kinematic->OnBonesMoved(bone0);
    kinematic->m_physicsObject->GetRealTransform(real);
    ExpectNear(real.GetTranslation(), Vec3{}, 1e-4f, "after the bones moved");
}

TEST_F(BaseEntityPhysicsTest, VelocitiesComeFromTheNearestBodyUpTheHierarchyAndGoDownIt) {
    // Only the parent and the grandchild get a body. The child between them has none, which makes
    // both directions cross a gap: velocities going down have to pass it and those being read have
    // to look above it.
    BaseEntity* parent = SpawnAt("parent", Vec3{0, 10, 0});
    BaseEntity* child = SpawnAt("child", Vec3{0, 12, 0});
    BaseEntity* grandchild = SpawnAt("grandchild", Vec3{0, 14, 0});
    ASSERT_TRUE(parent->InitPhysics());
    ASSERT_TRUE(grandchild->InitPhysics());
    parent->AddChild(child);
    child->AddChild(grandchild);

    parent->SetLinearVelocity(Vec3{1, 2, 3});
    ExpectNear(parent->m_physicsObject->GetLinearVelocity(), Vec3{1, 2, 3}, 1e-5f, "parent's body");
    ExpectNear(grandchild->m_physicsObject->GetLinearVelocity(), Vec3{1, 2, 3}, 1e-5f, "grandchild's body");
    // The child has no body: its velocity is the parent's.
    ExpectNear(child->GetLinearVelocity(), Vec3{1, 2, 3}, 1e-5f, "child");

    // Set on the body directly and not through the entity, so that the grandchild's velocity
    // differs from the parent's and the source of a reading can be told.
    grandchild->m_physicsObject->SetLinearVelocity(Vec3{7, 0, 0});
    ExpectNear(grandchild->GetLinearVelocity(), Vec3{7, 0, 0}, 1e-5f, "own body");
    // A body marked to take its parent's velocity is passed over both ways.
    grandchild->m_physicsObject->m_ownerFlags |= kBodyUsesParentVelocity;
    // The body still moves at (7, 0, 0), but the reading skips it, then the child without a body,
    // and ends at the parent with (1, 2, 3).
    ExpectNear(grandchild->GetLinearVelocity(), Vec3{1, 2, 3}, 1e-5f, "deferring body");
    parent->SetLinearVelocity(Vec3{0, 0, 4});
    ExpectNear(grandchild->m_physicsObject->GetLinearVelocity(), Vec3{7, 0, 0}, 1e-5f, "deferring body kept");

    parent->SetAngularVelocity(Vec3{0, 1, 0});
    ExpectNear(child->GetAngularVelocity(), Vec3{0, 1, 0}, 1e-5f, "angular");
    BaseEntity* loose = SpawnAt("loose", Vec3{});
    // With no body of its own and no parent to ask, the answer is zero.
    ExpectNear(loose->GetLinearVelocity(), Vec3{}, 0.0f, "root without a body");
}

// --- Touches and collisions ---------------------------------------------------------------

TEST_F(BaseEntityPhysicsTest, TwoBeginsAndOneEndKeepTheTouchTheSecondEndEndsIt) {
    BaseEntity* a = SpawnAt("a", Vec3{});
    BaseEntity* b = SpawnAt("b", Vec3{0, 5, 0});
    ASSERT_TRUE(a->InitPhysics());
    ASSERT_TRUE(b->InitPhysics());

    // Touches are counted for each pair. Each begin raises the count and tells both sides; an end
    // lowers it and tells them only when it reaches zero. Two begins and one end leave 1, so the
    // journal holds four starts and no end.
    BaseEntity::TouchBegan(a, b);
    BaseEntity::TouchBegan(a, b);
    BaseEntity::TouchEnded(a, b);
    EXPECT_EQ(Journal(), (std::vector<std::string>{"start a b", "start b a", "start a b", "start b a"}));
    EXPECT_TRUE(a->IsTouching(b));
    EXPECT_TRUE(b->IsTouching(a));
    ASSERT_NE(a->m_touching, nullptr);
    EXPECT_EQ(a->m_touching->count, 1);
    EXPECT_EQ(b->m_touching->count, 1);

    Journal().clear();
    // Takes the count from 1 to 0: both sides are told and the nodes leave both lists.
    BaseEntity::TouchEnded(a, b);
    EXPECT_EQ(Journal(), (std::vector<std::string>{"end a b", "end b a"}));
    EXPECT_FALSE(a->IsTouching(b));
    EXPECT_EQ(a->m_touching, nullptr);
    EXPECT_EQ(b->m_touching, nullptr);

    // An end without a touch, and pairs with a removed or missing side, do
    // nothing.
    Journal().clear();
    BaseEntity::TouchEnded(a, b);
    BaseEntity::TouchBegan(a, nullptr);
    BaseEntity::TouchBegan(a, a);
    b->Remove();
    BaseEntity::TouchBegan(a, b);
    EXPECT_EQ(Journal(), std::vector<std::string>{});
    EXPECT_EQ(a->m_touching, nullptr);
}

TEST_F(BaseEntityPhysicsTest, ReleasingTheBodyEndsEveryTouchAndCollisionOnBothSides) {
    BaseEntity* a = SpawnAt("a", Vec3{});
    BaseEntity* b = SpawnAt("b", Vec3{0, 5, 0});
    BaseEntity* c = SpawnAt("c", Vec3{0, 10, 0});
    BaseEntity* gone = SpawnAt("gone", Vec3{0, 15, 0});
    for (BaseEntity* e : {a, b, c, gone}) ASSERT_TRUE(e->InitPhysics());
    // The partners cover different cases: b touches twice, c is the first side of its touch and
    // also collides with a, and gone is marked as removed before the release.
    BaseEntity::TouchBegan(a, b);
    BaseEntity::TouchBegan(a, b);
    BaseEntity::TouchBegan(c, a);
    BaseEntity::TouchBegan(a, gone);
    ContactRecord record;
    record.state = kCollisionBegin;
    record.a = a;
    record.b = c;
    BaseEntity::DispatchCollision(record);
    EXPECT_TRUE(a->IsTouching(c));
    ASSERT_NE(c->m_colliding, nullptr);
    // Sets the flag alone and does not call Remove, so the entity keeps its body and its touch
    // node. This is the state in which a release must clean up its lists without calling it.
    gone->m_flags |= kEntityRemoved; // removed, its physics not yet released

    Journal().clear();
    a->ReleasePhysics();
    std::vector<std::string> ends = Journal();
    // Each partner hears of the end first, then the entity that ended it.
    ASSERT_EQ(ends.size(), 4u);
    // Entries come in pairs, and the partner's name is the fifth character: "end b a" gives b, so
    // the next entry has to be "end a b". This relies on names of one letter. The order among the
    // partners is left open, which is why the list is sorted afterwards.
    for (size_t i = 0; i < ends.size(); i += 2) {
        const std::string partner = ends[i].substr(4, 1);
        EXPECT_EQ(ends[i], "end " + partner + " a");
        EXPECT_EQ(ends[i + 1], "end a " + partner);
    }
    std::sort(ends.begin(), ends.end());
    // One end per live partner, whatever the touch count; none for the
    // removed one.
    EXPECT_EQ(ends, (std::vector<std::string>{"end a b", "end a c", "end b a", "end c a"}));
    // Both lists must be empty on all four, the removed one included: a node left behind would
    // point at a partner that no longer lists it.
    for (BaseEntity* e : {a, b, c, gone}) {
        SCOPED_TRACE(e->GetName());
        EXPECT_EQ(e->m_touching, nullptr);
        EXPECT_EQ(e->m_colliding, nullptr);
    }
    EXPECT_EQ(a->m_physicsObject, nullptr);
    EXPECT_FALSE(b->IsTouching(a));
}

TEST_F(BaseEntityPhysicsTest, CollisionRecordsKeepThePartnerListsAndCallBothSides) {
    BaseEntity* a = SpawnAt("a", Vec3{});
    BaseEntity* b = SpawnAt("b", Vec3{0, 5, 0});
    ASSERT_TRUE(a->InitPhysics());
    ASSERT_TRUE(b->InitPhysics());
    ContactRecord record;
    record.a = a;
    record.b = b;
    struct Step {
        int32_t state;
        bool colliding;
    };
    // The steps build on each other. A begin adds the partner, an ongoing record and a second
    // begin leave it there, an end takes it out, and an ongoing record after the end does not add
    // it again. OnCollision is called on both sides every time, whatever the state.
    for (const Step step :
         {Step{kCollisionBegin, true}, Step{kCollisionOngoing, true}, Step{kCollisionBegin, true},
          Step{kCollisionEnd, false}, Step{kCollisionOngoing, false}}) {
        SCOPED_TRACE(step.state);
        Journal().clear();
        record.state = step.state;
        BaseEntity::DispatchCollision(record);
        EXPECT_EQ(Journal(), (std::vector<std::string>{"collision a side 0", "collision b side 1"}));
        EXPECT_EQ(a->IsTouching(b), step.colliding);
        EXPECT_EQ(b->IsTouching(a), step.colliding);
    }
    // A begin seen twice keeps one node.
    record.state = kCollisionBegin;
    BaseEntity::DispatchCollision(record);
    BaseEntity::DispatchCollision(record);
    ASSERT_NE(a->m_colliding, nullptr);
    EXPECT_EQ(a->m_colliding->next, nullptr);

    // A vehicle on side B hears of it first.
    ASSERT_TRUE(RegisterGameClasses());
    // Only the class info is swapped. The object keeps its C++ type, so its virtual calls still
    // reach the journal while class queries see a vehicle.
    b->SetClass(FindGameClass("Vehicle"));
    ASSERT_TRUE(IsKindOfGameClass(b, "Vehicle"));
    Journal().clear();
    BaseEntity::DispatchCollision(record);
    EXPECT_EQ(Journal(), (std::vector<std::string>{"collision b side 1", "collision a side 0"}));
    // Put back so that the entity is torn down under the class it was made with.
    b->SetClass(&PhysicsJournalEntity::s_classInfo);
}

// The first begin of a pair plays the body's game material's collision
// sound, at most one per 0.1 second of game time, with a volume from the
// change of speed.
TEST_F(BaseEntityPhysicsTest, CollisionSoundsFollowTheBeginsAndTheirSpacing) {
    ScriptServer& scripts = GetScriptServer();
    ASSERT_TRUE(scripts.Init());
    ASSERT_TRUE(scripts.ExecuteString("metal = { collision_sound = 'impact', phys = { friction = 0.4 } }"));
    ScriptDict table;
    ASSERT_TRUE(scripts.GetGlobals().GetTable("metal", table));
    auto material = std::make_unique<GameMaterial>("metal", table);
    ASSERT_TRUE(material->Init());
    SoundRecorder sounds;
    SetGameMaterialServices(&sounds);

    // Set on the definition before spawning, so that both bodies are made with this material.
    m_def->m_bodyParams.m_material = material.get();
    BaseEntity* a = SpawnAt("a", Vec3{});
    BaseEntity* b = SpawnAt("b", Vec3{0, 5, 0});
    ASSERT_TRUE(a->InitPhysics());
    ASSERT_TRUE(b->InitPhysics());
    ContactRecord record;
    record.a = a;
    record.b = b;
    record.objects[0] = a->m_physicsObject;
    record.objects[1] = b->m_physicsObject;

    struct Case {
        float time;
        int32_t state;
        float speedChange;  // |vectors[side][0] - vectors[side][1]|
        const char* played; // null: nothing
    };
    // The volume is the speed change times 0.03, at most 0.99: 10 gives 0.300, and 100 would give
    // 3 but is capped. The rows share one running spacing: 10.05 is 0.05 after the last sound and
    // stays silent, 10.15 is 0.15 after it and plays. The order of the rows therefore matters.
    const Case cases[] = {
        {10.00f, kCollisionBegin, 10.0f, "impact 0.300"},
        {10.05f, kCollisionBegin, 10.0f, nullptr}, // too soon after the first
        {10.15f, kCollisionOngoing, 10.0f, nullptr},
        {10.15f, kCollisionBegin, 100.0f, "impact 0.990"}, // capped
        {10.30f, kCollisionBegin, 0.3f, nullptr},          // 0.009: too quiet
        {10.30f, kCollisionBegin, 1.0f, "impact 0.030"},   // the quiet one did not count
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.time);
        sounds.m_played.clear();
        GetGameTimer().SetGameTime(c.time);
        record.state = c.state;
        // Side 0 is the side passed to OnCollision below. One vector is zero, so the length of the
        // difference is the speed change itself.
        record.vectors[0][0] = Vec3{0, -c.speedChange, 0};
        record.vectors[0][1] = Vec3{};
        a->OnCollision(record, 0);
        EXPECT_EQ(sounds.m_played,
                  c.played ? std::vector<std::string>{c.played} : std::vector<std::string>{});
    }
    // The bodies were made with the material, so they are released and freed before it is
    // destroyed.
    a->ReleasePhysics();
    b->ReleasePhysics();
    PhysicsWorld::FreeDeletedObjects();
    material.reset();
    // The game timer is shared by the whole program; a time left at 10.3 would carry over into
    // later tests.
    GetGameTimer().SetGameTime(0.0f);
}

// --- Obstacle boxes -----------------------------------------------------------------------

TEST_F(BaseEntityPhysicsTest, DefinitionsNameTheirObstacleBoxes) {
    LoadDefs("Def = {\n"
             "  simple = { class = 'BaseEntity', simple_obstacle = true },\n"
             "  single = { class = 'BaseEntity', obstacle = { static = true, ignore_if_goal = false,\n"
             "             open_minx = true, open_maxz = true } },\n"
             "  pair = { class = 'BaseEntity', obstacle = {\n"
             "           { min = Vec3(1, 2, 3), max = Vec3(-1, 0, 5), open_maxx = true },\n"
             "           'not a box',\n"
             "           { max = Vec3(4, 4, 4), open_minz = true } } },\n"
             "  five = { class = 'BaseEntity', obstacle = { {}, {}, {}, {}, { static = true } } },\n"
             "  plain = { class = 'BaseEntity' },\n"
             "}\n");
    // The entity's local bounds, used wherever a box leaves out its min or max.
    const Vec3 lo{-2, 0, -1}, hi{2, 3, 1};
    struct Case {
        const char* def;
        bool staticBody;
        int32_t count;
        std::vector<ObstacleBox> boxes;
    };
    // A simple obstacle is hard only with a static body. An obstacle table goes by its own static
    // key instead: single is hard with a dynamic body, pair is not hard with a static one. The
    // corners of pair's first box are sorted per axis, (1, 2, 3) and (-1, 0, 5) becoming (-1, 0,
    // 3) and (1, 2, 5), and its text entry is skipped. For five the count is 5, but only the first
    // four boxes are compared.
    const std::vector<Case> cases = {
        {"simple", true, 1, {{lo, hi, kObstacleHard}}},
        {"simple", false, 1, {{lo, hi, 0}}},
        {"single",
         false,
         1,
         {{lo, hi, kObstacleHard | kObstacleVsPursuer | kObstacleOpenMinX | kObstacleOpenMaxZ}}},
        {"pair", true, 2, {{{-1, 0, 3}, {1, 2, 5}, kObstacleOpenMaxX}, {lo, {4, 4, 4}, kObstacleOpenMinZ}}},
        {"five", false, 5, {{lo, hi, 0}, {lo, hi, 0}, {lo, hi, 0}, {lo, hi, 0}}},
        {"plain", true, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.def) + (c.staticBody ? " static" : ""));
        const EntityDef* def = m_defs->Find(c.def);
        ASSERT_NE(def, nullptr);
        ObstacleBox boxes[Obstacle::kMaxBoxes];
        ASSERT_EQ(
            BaseEntity::ReadObstacleBoxes(def->m_table, lo, hi, c.staticBody, boxes, Obstacle::kMaxBoxes),
            c.count);
        // Runs over the expected boxes and not over the returned count, which can be larger.
        for (size_t i = 0; i < c.boxes.size(); ++i) {
            SCOPED_TRACE(i);
            ExpectNear(boxes[i].min, c.boxes[i].min, 0.0f, "min");
            ExpectNear(boxes[i].max, c.boxes[i].max, 0.0f, "max");
            EXPECT_EQ(boxes[i].flags, c.boxes[i].flags);
        }
    }
}

// Through the obstacle registry: the body's set-up registers the
// definition's box, and the entity gives its record back when it is
// deleted or when the level marks it as no obstacle.
TEST_F(BaseEntityPhysicsTest, TheBodysSetUpRegistersTheObstacleAndTheEntityGivesItBack) {
    LoadDefs(
        "Def = { crate = { class = 'BaseEntity', simple_obstacle = true, physics = { solid_type = 2 } },\n"
        "        rock = { class = 'BaseEntity', obstacle = { ignore_if_goal = false },\n"
        "                 physics = { solid_type = 2, static = true } },\n"
        "        fence = { class = 'BaseEntity', simple_obstacle = true, vehicle_breakable = true,\n"
        "                  physics = { solid_type = 2 } } }\n");
    BaseEntity* crate = Spawn(*m_defs->Find("crate"), "crate");
    BaseEntity* rock = Spawn(*m_defs->Find("rock"), "rock");
    BaseEntity* fence = Spawn(*m_defs->Find("fence"), "fence");
    ASSERT_TRUE(crate->InitPhysics());
    ASSERT_TRUE(rock->InitPhysics());
    ASSERT_TRUE(fence->InitPhysics());
    ASSERT_NE(crate->m_obstacle, nullptr);
    ASSERT_NE(fence->m_obstacle, nullptr);
    ASSERT_EQ(ObstacleList::GetCount(), 3);
    EXPECT_EQ(crate->m_obstacle->boxCount, 1);
    EXPECT_EQ(crate->m_obstacle->boxes[0].flags, 0u); // a dynamic body
    // Massless until a vehicle breaks it, but no hard box for the drivers.
    EXPECT_EQ(fence->m_obstacle->boxes[0].flags, 0u);
    // The body is static, yet the box is not hard, because the obstacle table has no static key of
    // its own. The one flag comes from ignore_if_goal = false.
    EXPECT_EQ(rock->m_obstacle->boxes[0].flags, kObstacleVsPursuer);
    // The record goes with the entity's deletion, so the deletions are flushed before the registry
    // is counted.
    fence->Remove();
    m_container->FlushDeletions();
    m_container->FlushDeletions();
    ASSERT_EQ(ObstacleList::GetCount(), 2);

    // A second set-up keeps the one record with its one box.
    ASSERT_TRUE(crate->InitPhysics());
    EXPECT_EQ(crate->m_obstacle->boxCount, 1);

    // Stands for the level's own setting. PostLoad then gives the record back while the entity
    // lives on, which takes the count from 2 to 1.
    rock->m_isObstacle = 0;
    EXPECT_TRUE(rock->PostLoad());
    EXPECT_EQ(rock->m_obstacle, nullptr);
    EXPECT_EQ(ObstacleList::GetCount(), 1);
    crate->Remove();
    m_container->FlushDeletions();
    m_container->FlushDeletions();
    EXPECT_EQ(ObstacleList::GetCount(), 0);
}

} // namespace
} // namespace kyv::ai::entitytest
