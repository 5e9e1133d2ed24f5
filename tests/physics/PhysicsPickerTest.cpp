// The physics picker in a real world with a fake game: what a click grabs
// (dynamic bodies, else the first plain entity of the list, nothing with
// dbg_pickerOnlyPhys), the grab body that touches nothing, dragging on the
// plane facing the camera and stopping at bodies in between, turning a
// carried entity, and what Release queues and unlinks. The camera sits at
// (0, 0, -20) and looks along +Z.
#include "physics/PhysicsPicker.h"

#include <gtest/gtest.h>

#include <btBulletDynamicsCommon.h>

#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "render/Camera.h"
#include "core/Cvar.h"
#include "text/TextDraw.h"
#include "physics/PhysicsGroups.h"
#include "physics/PhysicsJoints.h"
#include "physics/PhysicsQueries.h"
#include "platform/os/Thread.h"
#include "support/LogCapture.h"
#include "tests/physics/PhysicsTestSupport.h"

using namespace kyv;
using kyv::test::LogCapture;

namespace {

constexpr float kPickTolerance = 1e-3f;

void ExpectPickNear(const Vec3& a, const Vec3& b, float tolerance = kPickTolerance) {
    EXPECT_NEAR(a.x, b.x, tolerance);
    EXPECT_NEAR(a.y, b.y, tolerance);
    EXPECT_NEAR(a.z, b.z, tolerance);
}

// Handles that are never dereferenced.
BaseEntity* Entity(uint32_t i) {
    static char s_entities[16];
    return reinterpret_cast<BaseEntity*>(&s_entities[i % 16]);
}

using Link = std::tuple<std::string, BaseEntity*, BaseEntity*>;

class FakePickerWorld : public PickerGameWorld {
public:
    Camera* GetCurrentCamera() override { return m_camera; }
    uint32_t GetEntityCount() override { return uint32_t(m_list.size()); }
    BaseEntity* GetEntity(uint32_t index) override {
        EXPECT_LT(index, m_list.size());
        return index < m_list.size() ? m_list[index] : nullptr;
    }
    BaseEntity* GetParent(BaseEntity* entity) override {
        auto it = m_parents.find(entity);
        return it == m_parents.end() ? nullptr : it->second;
    }
    PhysicsObject* GetPhysicsObject(BaseEntity* entity) override {
        auto it = m_objects.find(entity);
        return it == m_objects.end() ? nullptr : it->second;
    }
    bool GetLocalBounds(BaseEntity* entity, BoundingBox& out) override {
        auto it = m_bounds.find(entity);
        if (it == m_bounds.end()) return false;
        out = it->second;
        return true;
    }
    bool GetWorldTransform(BaseEntity* entity, Matrix4& out) override {
        auto it = m_transforms.find(entity);
        if (it == m_transforms.end()) return false;
        out = it->second;
        return true;
    }
    void SetKinematicTransform(BaseEntity* entity, const Matrix4& transform) override {
        m_transforms[entity] = transform;
    }
    bool IsRemoved(BaseEntity* entity) override { return m_removed.count(entity) != 0; }
    BaseEntity* GetScenePhysicsEntity() override { return m_scene; }
    void LinkEntities(BaseEntity* a, BaseEntity* b) override { m_links.emplace_back("link", a, b); }
    void AddLink(BaseEntity* entity, BaseEntity* linked) override {
        m_links.emplace_back("add", entity, linked);
    }
    void RemoveLink(BaseEntity* entity, BaseEntity* linked) override {
        m_links.emplace_back("remove", entity, linked);
    }

    // A plain entity at the end of the list.
    void AddPlain(BaseEntity* entity, const BoundingBox& bounds, const Matrix4& transform) {
        m_list.push_back(entity);
        m_bounds[entity] = bounds;
        m_transforms[entity] = transform;
    }

    Camera* m_camera = nullptr;
    BaseEntity* m_scene = Entity(15);
    std::vector<BaseEntity*> m_list;
    std::map<BaseEntity*, BaseEntity*> m_parents;
    std::map<BaseEntity*, PhysicsObject*> m_objects;
    std::map<BaseEntity*, BoundingBox> m_bounds;
    std::map<BaseEntity*, Matrix4> m_transforms;
    std::set<BaseEntity*> m_removed;
    std::vector<Link> m_links;
};

BoundingBox Cube(float half) {
    return BoundingBox{Vec3(-half, -half, -half), Vec3(half, half, half)};
}

class PhysicsPickerTest : public test::PhysicsWorldFixture {
protected:
    void SetUp() override {
        test::PhysicsWorldFixture::SetUp();
        // The game's rule, with entry 31 (the grab body's group) at 0.
        PhysicsShared_FillGroupMasks(PhysicsWorld::m_groupMasks);
        m_camera.m_position = Vec3(0.0f, 0.0f, -20.0f);
        m_camera.m_target = Vec3(0.0f, 0.0f, 0.0f);
        m_game.m_camera = &m_camera;
        SetPickerGameWorld(&m_game);
    }
    void TearDown() override {
        // The joint goes before the objects it links.
        PhysicsPicker::Release();
        PhysicsWorld::FreeDeletedObjects();
        g_cvarDbgPickerOnlyPhys.SetInt(0);
        SetPickerGameWorld(nullptr);
        test::PhysicsWorldFixture::TearDown();
    }

    // The pixel that shows the world point.
    Vec2 PixelOf(const Vec3& point) const {
        Matrix4 view;
        Matrix4 projection;
        m_camera.GetViewMatrix(view);
        m_camera.GetProjectionMatrix(projection);
        Vec2 pixel;
        EXPECT_TRUE(ProjectToScreen(view, point, pixel, projection.m[0][0], projection.m[1][1],
                                    TextScreenSizeCvar("r_width", 1024.0f),
                                    TextScreenSizeCvar("r_height", 768.0f)));
        return pixel;
    }

    static Vec3 GrabBodyPosition() {
        Matrix4 m;
        return PhysicsPicker::GetGrabBody()->GetRealTransform(m).GetTranslation();
    }

    FakePickerWorld m_game;
    Camera m_camera;
};

// ---------------------------------------------------------------------------
// What a click grabs

TEST_F(PhysicsPickerTest, StaticClickTakesAPlainEntityUnlessOnlyPhysicsIsSet) {
    struct Case {
        int onlyPhys;
        BaseEntity* held;
    };
    const Case cases[] = {{1, nullptr}, {0, Entity(0)}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.onlyPhys);
        PhysicsObject* level = AddBox(Vec3(0.0f, 0.0f, 0.0f), Vec3(1.0f, 1.0f, 1.0f), 0.0f);
        ASSERT_NE(level, nullptr);
        m_game.m_list.clear();
        m_game.AddPlain(Entity(0), Cube(0.5f), Matrix4::FromTranslation(Vec3(0.0f, 0.0f, 5.0f)));
        g_cvarDbgPickerOnlyPhys.SetInt(c.onlyPhys);

        PhysicsPicker::Pick(PixelOf(Vec3(0.0f, 0.0f, 0.0f)));
        EXPECT_TRUE(PhysicsPicker::IsActive());
        EXPECT_EQ(PhysicsPicker::GetHeldEntity(), c.held);
        EXPECT_EQ(PhysicsPicker::GetGrabBody(), nullptr);
        EXPECT_EQ(PhysicsPicker::GetJoint(), nullptr);
        EXPECT_EQ(PhysicsWorld::m_world->getNumConstraints(), 0);

        // A second click while active changes nothing; the grab lasts until
        // Release.
        PhysicsPicker::Pick(PixelOf(Vec3(0.0f, 0.0f, 0.0f)));
        PhysicsPicker::Update(PixelOf(Vec3(0.3f, 0.0f, 0.0f)));
        EXPECT_TRUE(PhysicsPicker::IsActive());
        EXPECT_EQ(PhysicsPicker::GetHeldEntity(), c.held);
        PhysicsPicker::Release();
        EXPECT_FALSE(PhysicsPicker::IsActive());
        EXPECT_EQ(PhysicsPicker::GetHeldEntity(), nullptr);
        PhysicsWorld::DeleteObject(level);
        PhysicsWorld::FreeDeletedObjects();
    }
}

TEST_F(PhysicsPickerTest, TheEarlierPlainEntityInTheListIsCarriedNotTheNearer) {
    // Passed over though nearer and earlier: a child, an entity with a body,
    // one without a box.
    const Matrix4 near = Matrix4::FromTranslation(Vec3(0.0f, 0.0f, -10.0f));
    m_game.AddPlain(Entity(4), Cube(1.0f), near);
    m_game.m_parents[Entity(4)] = Entity(9);
    m_game.AddPlain(Entity(5), Cube(1.0f), near);
    m_game.m_objects[Entity(5)] = reinterpret_cast<PhysicsObject*>(Entity(10));
    m_game.AddPlain(Entity(6), Cube(1.0f), near);
    m_game.m_bounds.erase(Entity(6));
    // The far one, turned a quarter about Y: its local X (half 2) faces the
    // camera, so the hit lies at z = 5 - 2.
    Matrix4 far = Matrix4::RotationY(1.5707964f);
    far.SetTranslation(Vec3(0.0f, 0.0f, 5.0f));
    m_game.AddPlain(Entity(1), BoundingBox{Vec3(-2.0f, -1.0f, -1.0f), Vec3(2.0f, 1.0f, 1.0f)}, far);
    m_game.AddPlain(Entity(2), Cube(1.0f), Matrix4::FromTranslation(Vec3(0.0f, 0.0f, -5.0f)));

    PhysicsPicker::Pick(PixelOf(Vec3(0.0f, 0.0f, 0.0f)));
    EXPECT_EQ(PhysicsPicker::GetHeldEntity(), Entity(1));
    ExpectPickNear(PhysicsPicker::GetGrabPoint(), Vec3(0.0f, 0.0f, 3.0f));
    EXPECT_EQ(m_game.m_links, (std::vector<Link>{{"link", m_game.m_scene, Entity(1)}}));

    // Turning keeps the position and turns the basis about world Y.
    PhysicsPicker::Rotate(157.07964f); // a quarter turn
    const Matrix4& turned = m_game.m_transforms[Entity(1)];
    ExpectPickNear(turned.GetTranslation(), Vec3(0.0f, 0.0f, 5.0f));
    ExpectPickNear(turned.GetRow(0), Vec3(-1.0f, 0.0f, 0.0f));
    ExpectPickNear(turned.GetRow(1), Vec3(0.0f, 1.0f, 0.0f));
    ExpectPickNear(turned.GetRow(2), Vec3(0.0f, 0.0f, -1.0f));

    m_game.m_links.clear();
    PhysicsPicker::Release();
    EXPECT_EQ(m_game.m_links, (std::vector<Link>{{"remove", m_game.m_scene, Entity(1)},
                                                 {"remove", Entity(1), m_game.m_scene}}));
}

// ---------------------------------------------------------------------------
// Dragging

TEST_F(PhysicsPickerTest, DragFollowsThePlaneAndStopsAtABodyInBetween) {
    struct Case {
        const char* name;
        bool blocker;
        Vec3 expected;   // where the grab point goes
        float tolerance; // the library's ray test on a box is a convex cast
    };
    // The cursor aims at (1, 0, 4) on the plane z = 4; the blocker's face
    // z = -0.5 meets that ray 19.5 units along z from the camera.
    const Vec3 aim(1.0f, 0.0f, 4.0f);
    const Vec3 dir = (aim - Vec3(0.0f, 0.0f, -20.0f)).GetNormalized();
    const Vec3 blockerHit = Vec3(0.0f, 0.0f, -20.0f) + dir * (19.5f / dir.z);
    const Case cases[] = {
        {"clear", false, aim, kPickTolerance},
        {"blocked", true, blockerHit, 0.02f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_game.m_list.clear();
        m_game.AddPlain(Entity(0), Cube(1.0f), Matrix4::FromTranslation(Vec3(0.0f, 0.0f, 5.0f)));
        PhysicsObject* blocker = nullptr;
        if (c.blocker) {
            // A static box across the ray between the camera and the plane.
            blocker = AddBox(Vec3(aim.x * 19.5f / 24.0f, 0.0f, 0.0f), Vec3(1.0f, 1.0f, 0.5f), 0.0f);
            ASSERT_NE(blocker, nullptr);
        }
        PhysicsPicker::Pick(PixelOf(Vec3(0.0f, 0.0f, 5.0f)));
        ASSERT_EQ(PhysicsPicker::GetHeldEntity(), Entity(0));
        ExpectPickNear(PhysicsPicker::GetGrabPoint(), Vec3(0.0f, 0.0f, 4.0f));

        PhysicsPicker::Update(PixelOf(aim));
        ExpectPickNear(PhysicsPicker::GetGrabPoint(), c.expected, c.tolerance);
        // The entity moved by as much as the grab point.
        ExpectPickNear(m_game.m_transforms[Entity(0)].GetTranslation(),
                       Vec3(0.0f, 0.0f, 5.0f) + (PhysicsPicker::GetGrabPoint() - Vec3(0.0f, 0.0f, 4.0f)));

        PhysicsPicker::Release();
        if (blocker) PhysicsWorld::DeleteObject(blocker);
        PhysicsWorld::FreeDeletedObjects();
    }
}

TEST_F(PhysicsPickerTest, GrabbedBodyIsDraggedByItsGrabBodyAndDoesNotBlockItself) {
    PhysicsObject* box = AddBox(Vec3(0.0f, 0.0f, 0.0f), Vec3(1.0f, 1.0f, 1.0f), 1.0f);
    ASSERT_NE(box, nullptr);
    box->m_owner = Entity(3);
    PhysicsPicker::Pick(PixelOf(Vec3(0.0f, 0.0f, 0.0f)));
    ASSERT_NE(PhysicsPicker::GetGrabBody(), nullptr);
    ExpectPickNear(GrabBodyPosition(), Vec3(0.0f, 0.0f, -1.0f));

    // The grabbed box moved in front of the plane z = -1 does not stop its
    // own drag: the point stays on the plane.
    Matrix4 ahead = Matrix4::FromTranslation(Vec3(0.0f, 0.0f, -2.0f));
    box->Teleport(ahead);
    PhysicsPicker::Update(PixelOf(Vec3(0.5f, 0.0f, -1.0f)));
    ExpectPickNear(GrabBodyPosition(), Vec3(0.5f, 0.0f, -1.0f));

    // A static box in front of the plane stops it.
    PhysicsObject* wall = AddBox(Vec3(0.0f, 0.0f, -5.0f), Vec3(5.0f, 5.0f, 0.5f), 0.0f);
    ASSERT_NE(wall, nullptr);
    PhysicsPicker::Update(PixelOf(Vec3(0.0f, 0.0f, -1.0f)));
    ExpectPickNear(GrabBodyPosition(), Vec3(0.0f, 0.0f, -5.5f));
}

// ---------------------------------------------------------------------------
// The grab body and its joint

TEST_F(PhysicsPickerTest, GrabBodyInGroup31CollidesWithNothing) {
    PhysicsObject* box = AddBox(Vec3(0.0f, 0.0f, 0.0f), Vec3(1.0f, 1.0f, 1.0f), 1.0f);
    ASSERT_NE(box, nullptr);
    box->m_owner = Entity(3);
    PhysicsPicker::Pick(PixelOf(Vec3(0.0f, 0.0f, 0.0f)));
    PhysicsObject* grab = PhysicsPicker::GetGrabBody();
    ASSERT_NE(grab, nullptr);
    ASSERT_NE(PhysicsPicker::GetJoint(), nullptr);
    EXPECT_EQ(PhysicsPicker::GetJoint()->GetSecondObject(), box);
    EXPECT_EQ(grab->GetCollisionGroup(), kPhysicsGroupGrab);
    EXPECT_EQ(grab->m_collisionMask, 0u);
    EXPECT_TRUE(grab->m_flags & PHYSOBJ_NO_COLLISION);
    EXPECT_TRUE(grab->IsKinematic());
    EXPECT_EQ(grab->m_owner, m_game.m_scene);
    EXPECT_EQ(m_game.m_links,
              (std::vector<Link>{{"add", Entity(3), m_game.m_scene}, {"add", m_game.m_scene, Entity(3)}}));

    // A body dropped right onto it, and one resting across it, never touch it.
    PhysicsObject* other = AddBox(Vec3(0.0f, 0.0f, -1.0f), Vec3(0.3f, 0.3f, 0.3f), 1.0f);
    PhysicsObject* floor = AddBox(Vec3(0.0f, -0.2f, -1.0f), Vec3(3.0f, 0.1f, 3.0f), 0.0f);
    ASSERT_TRUE(other && floor);
    for (int i = 0; i < 16; ++i) PhysicsWorld::Step(PhysicsWorld::kSubStep);
    btDispatcher* dispatcher = PhysicsWorld::m_world->getDispatcher();
    for (int i = 0; i < dispatcher->getNumManifolds(); ++i) {
        const btPersistentManifold* manifold = dispatcher->getManifoldByIndexInternal(i);
        EXPECT_NE(manifold->getBody0(), grab->m_body);
        EXPECT_NE(manifold->getBody1(), grab->m_body);
    }
    PhysicsRayHit hit;
    const PhysicsObject* found = PhysicsWorld::RayTestClosest(Vec3(0.0f, 0.05f, -1.2f),
                                                              Vec3(0.0f, 0.05f, -0.8f), hit, 3u, 0xFFFFFFFFu);
    EXPECT_NE(found, grab);
}

TEST_F(PhysicsPickerTest, ReleaseQueuesJointAndGrabBodyAndUnlinksALivingOwner) {
    PhysicsObject* box = AddBox(Vec3(0.0f, 0.0f, 0.0f), Vec3(1.0f, 1.0f, 1.0f), 1.0f);
    ASSERT_NE(box, nullptr);
    box->m_owner = Entity(3);
    for (bool ownerRemoved : {false, true}) {
        SCOPED_TRACE(ownerRemoved);
        PhysicsPicker::Pick(PixelOf(Vec3(0.0f, 0.0f, 0.0f)));
        PhysicsObject* grab = PhysicsPicker::GetGrabBody();
        PhysicsJoint* joint = PhysicsPicker::GetJoint();
        ASSERT_TRUE(grab && joint);
        ASSERT_EQ(PhysicsWorld::m_world->getNumConstraints(), 1);
        if (ownerRemoved) m_game.m_removed.insert(Entity(3));
        m_game.m_links.clear();

        PhysicsPicker::Release();
        EXPECT_FALSE(PhysicsPicker::IsActive());
        EXPECT_EQ(PhysicsPicker::GetGrabBody(), nullptr);
        EXPECT_EQ(PhysicsPicker::GetJoint(), nullptr);
        EXPECT_EQ(joint->m_removed, 1);
        EXPECT_EQ(grab->m_removed, 1);
        EXPECT_EQ(PhysicsWorld::m_world->getNumConstraints(), 0);
        ASSERT_EQ(PhysicsWorld::m_deletedJoints.Count(), 1u);
        EXPECT_EQ(PhysicsWorld::m_deletedJoints[0], joint);
        ASSERT_EQ(PhysicsWorld::m_deletedObjects.Count(), 1u);
        EXPECT_EQ(PhysicsWorld::m_deletedObjects[0], grab);
        const std::vector<Link> unlinks{{"remove", m_game.m_scene, Entity(3)},
                                        {"remove", Entity(3), m_game.m_scene}};
        EXPECT_EQ(m_game.m_links, ownerRemoved ? std::vector<Link>{} : unlinks);
        PhysicsWorld::FreeDeletedObjects();
    }
}

// Another owner deletes the grabbed body, or the grab body, while the grab
// runs: the world deletes the picker's joint with it and the picker lets go
// of what was deleted (unlinking the grabbed entity as Release would), so
// nothing is deleted twice and no constraint holds a freed body.
TEST_F(PhysicsPickerTest, ThePickerLetsGoOfAJointOrGrabBodyDeletedUnderIt) {
    for (bool grabBodyDeleted : {false, true}) {
        SCOPED_TRACE(grabBodyDeleted ? "grab body deleted" : "grabbed body deleted");
        PhysicsObject* box = AddBox(Vec3(0.0f, 0.0f, 0.0f), Vec3(1.0f, 1.0f, 1.0f), 1.0f);
        ASSERT_NE(box, nullptr);
        box->m_owner = Entity(3);
        PhysicsPicker::Pick(PixelOf(Vec3(0.0f, 0.0f, 0.0f)));
        PhysicsObject* grab = PhysicsPicker::GetGrabBody();
        PhysicsJoint* joint = PhysicsPicker::GetJoint();
        ASSERT_TRUE(grab && joint);
        m_game.m_links.clear();

        PhysicsWorld::DeleteObject(grabBodyDeleted ? grab : box);
        EXPECT_EQ(PhysicsPicker::GetJoint(), nullptr);
        EXPECT_EQ(joint->m_removed, 1);
        EXPECT_EQ(PhysicsPicker::GetGrabBody(), grabBodyDeleted ? nullptr : grab);
        EXPECT_TRUE(PhysicsPicker::IsActive());
        EXPECT_EQ(PhysicsWorld::m_world->getNumConstraints(), 0);
        EXPECT_EQ(m_game.m_links, (std::vector<Link>{{"remove", m_game.m_scene, Entity(3)},
                                                     {"remove", Entity(3), m_game.m_scene}}));
        PhysicsWorld::FreeDeletedObjects();

        PhysicsPicker::Update(PixelOf(Vec3(1.0f, 0.0f, 0.0f)));
        for (int i = 0; i < 4; ++i) PhysicsWorld::Step(PhysicsWorld::kSubStep);
        PhysicsPicker::Release();
        EXPECT_TRUE(PhysicsWorld::m_deletedJoints.Empty());
        EXPECT_EQ(PhysicsWorld::m_deletedObjects.Count(), grabBodyDeleted ? 0u : 1u);
        if (grabBodyDeleted) PhysicsWorld::DeleteObject(box);
        PhysicsWorld::FreeDeletedObjects();
    }
}

TEST_F(PhysicsPickerTest, RefusedGrabBodyMakesNoJointAndGrabsNothing) {
    PhysicsObject* box = AddBox(Vec3(0.0f, 0.0f, 0.0f), Vec3(1.0f, 1.0f, 1.0f), 1.0f);
    ASSERT_NE(box, nullptr);
    box->m_owner = Entity(3);
    // A step marked running on this very thread: body creation refuses while
    // joints could still be made, so a joint to a missing grab body would
    // show.
    PhysicsWorld::m_stepThread.store(os::KernelThreadId());
    PhysicsWorld::m_simulating.store(true);
    LogCapture log(LOG_ALL, LogCapture::Dispatcher::Create);
    PhysicsPicker::Pick(PixelOf(Vec3(0.0f, 0.0f, 0.0f)));
    PhysicsWorld::m_simulating.store(false);
    PhysicsWorld::m_stepThread.store(0);

    EXPECT_TRUE(PhysicsPicker::IsActive());
    EXPECT_EQ(PhysicsPicker::GetGrabBody(), nullptr);
    EXPECT_EQ(PhysicsPicker::GetJoint(), nullptr);
    EXPECT_EQ(PhysicsWorld::m_world->getNumConstraints(), 0);
    EXPECT_TRUE(m_game.m_links.empty());
    const std::vector<std::string> errors = log.Texts(LOG_ERROR);
    ASSERT_EQ(errors.size(), size_t(1));
    EXPECT_NE(errors[0].find("no grab body"), std::string::npos) << errors[0];

    // Dragging holds nothing; Release ends the grab, and the next click works.
    PhysicsPicker::Update(PixelOf(Vec3(1.0f, 0.0f, 0.0f)));
    PhysicsPicker::Release();
    EXPECT_FALSE(PhysicsPicker::IsActive());
    EXPECT_TRUE(PhysicsWorld::m_deletedJoints.Empty());
    PhysicsPicker::Pick(PixelOf(Vec3(0.0f, 0.0f, 0.0f)));
    EXPECT_NE(PhysicsPicker::GetJoint(), nullptr);
}

TEST_F(PhysicsPickerTest, WithoutCameraOrGameWorldAClickGrabsNothing) {
    AddBox(Vec3(0.0f, 0.0f, 0.0f), Vec3(1.0f, 1.0f, 1.0f), 1.0f);
    SetPickerGameWorld(nullptr);
    PhysicsPicker::Pick(Vec2(512.0f, 384.0f));
    EXPECT_TRUE(PhysicsPicker::IsActive());
    EXPECT_EQ(PhysicsPicker::GetGrabBody(), nullptr);
    PhysicsPicker::Update(Vec2(0.0f, 0.0f));
    PhysicsPicker::Rotate(1.0f);
    PhysicsPicker::Release();
    EXPECT_FALSE(PhysicsPicker::IsActive());
}

} // namespace
