// World queries: the one candidate filter across every query, ray hits and
// their records, every-hit rays and sweeps, broadphase against precise sphere
// tests, the vehicles-only oriented-box query, the box-box contact count, and
// the wheel rays across the seams of a wrapping level.
#include "physics/PhysicsQueries.h"

#include <btBulletDynamicsCommon.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "physics/PhysicsDynamicsWorld.h"
#include "physics/PhysicsObject.h"
#include "physics/PhysicsQueriesPrivate.h"
#include "physics/PhysicsWorld.h"
#include "tests/physics/PhysicsTestSupport.h"
#include "tests/support/LogCapture.h"

using namespace kyv;

namespace {

// Builds small scenes, runs the world's queries on them and compares what comes back with values
// worked out by hand. The fixture supplies the world, its helpers add bodies, and Recorder gathers
// what a query reports, so a test can check how many hits came, of which kind and on which body.
// The table tests put one body at the origin per case and delete it at the end of the pass, since
// it would otherwise turn up in the next one. The wheel-ray tests replace the world before they
// place any ground. The oriented-box test at the end uses no world at all.
constexpr uint32_t kAllGroups = 0xFFFFFFFFu;

// Everything a query reported.
class Recorder : public PhysicsQueryCallback {
public:
    // Each overload fills its own list, so a report of the wrong kind shows up as such. Ray and
    // sweep records are copied and can be read after the query returns; the object pointers in
    // them are good only while the body lives.
    void Report(const PhysicsRayHit& hit) override { m_rays.push_back(hit); }
    void Report(const PhysicsSweepHit& hit) override { m_sweeps.push_back(hit); }
    void Report(PhysicsObject* object) override { m_objects.push_back(object); }
    std::vector<PhysicsRayHit> m_rays;
    std::vector<PhysicsSweepHit> m_sweeps;
    std::vector<PhysicsObject*> m_objects;
};

// Used to check that a reported normal has unit length.
float Length(const Vec3& v) {
    return std::sqrt(Dot(v, v));
}

// Compares axis by axis, so the tolerance bounds each component and not the distance between the
// points. A tolerance of 0 asks for equal values.
void ExpectQueryNear(const Vec3& actual, const Vec3& expected, float tolerance) {
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
    EXPECT_NEAR(actual.z, expected.z, tolerance);
}

// The box can turn about Y only; with the default yaw of 0 its axes stay those of the world. Sizes
// are half extents, so a half of 1 gives a side of 2.
PhysicsOrientedBox Box(const Vec3& centre, const Vec3& half, float yawRadians = 0.0f) {
    return PhysicsOrientedBox{centre, half, Quat::FromAxisAngle(Vec3{0, 1, 0}, yawRadians)};
}

// The group given to the body helpers is the number of a bit in the query masks: group 5 is found
// by a mask containing 1u << 5. The helpers may return null, so the tests check the pointer before
// they use it.
class PhysicsQueriesTest : public kyv::test::PhysicsWorldFixture {
protected:
    static PhysicsObject* StaticBox(const Vec3& position, const Vec3& half, uint32_t group = 0) {
        return PhysicsWorld::CreateStaticBox(nullptr, half, Matrix4::FromTranslation(position), group);
    }
    static PhysicsObject* DynamicBox(const Vec3& position, const Vec3& half, uint32_t group = 0) {
        // Mass 1 makes the body dynamic. AddBox takes no group here, so a group other than 0 is
        // set once the body exists, and not at all when creation failed.
        PhysicsObject* object = AddBox(position, half, 1.0f);
        if (object && group != 0) object->SetCollisionGroup(group);
        return object;
    }
    // A new level world with its own box and height step.
    static void RecreateWorld(const Vec3& min, const Vec3& max, float heightStep) {
        // The old world must go first; after Reset there is no world, as NoWorldFindsNothing
        // checks.
        PhysicsWorld::Reset();
        // A failed ASSERT returns from this helper and not from the test that called it.
        ASSERT_TRUE(PhysicsWorld::CreateWorld(min, max, heightStep));
        // Every entry gets all bits, so no group is shut out by the masks in the new world.
        for (uint32_t& mask : PhysicsWorld::m_groupMasks) mask = kAllGroups;
    }
};

// ---------------------------------------------------------------------------
// The candidate filter is the same in every query.

TEST_F(PhysicsQueriesTest, EveryQuerySelectsByKindsMaskAndFlags) {
    // Kinematic is listed apart from Dynamic to pin down that queries file it under the non-static
    // bodies.
    enum class Kind { Static, Dynamic, Kinematic };
    enum class Flag { None, NoCollision, Trigger };
    struct Case {
        const char* name;
        Kind kind;
        uint32_t group;
        Flag flag;
        // A set of two bits: 1 takes static bodies, 2 the non-static ones, 3 both and 0 none.
        uint32_t kinds;
        uint32_t mask;
        bool found;
    };
    // Kinds, mask and flags must each be able to drop the body alone, so the rows mostly vary one
    // of them and leave the others open. A trigger is still reported, unlike a body with collision
    // switched off, but it obeys the mask: mask 2 holds bit 1 only, so a trigger in group 0 is
    // dropped.
    const Case cases[] = {
        {"static, kinds 1", Kind::Static, 0, Flag::None, 1, kAllGroups, true},
        {"static, kinds 2", Kind::Static, 0, Flag::None, 2, kAllGroups, false},
        {"static, kinds 3", Kind::Static, 0, Flag::None, 3, kAllGroups, true},
        {"static, kinds 0", Kind::Static, 0, Flag::None, 0, kAllGroups, false},
        {"dynamic, kinds 1", Kind::Dynamic, 0, Flag::None, 1, kAllGroups, false},
        {"dynamic, kinds 2", Kind::Dynamic, 0, Flag::None, 2, kAllGroups, true},
        {"dynamic, kinds 0", Kind::Dynamic, 0, Flag::None, 0, kAllGroups, false},
        {"kinematic counts as non-static", Kind::Kinematic, 0, Flag::None, 2, kAllGroups, true},
        {"kinematic, kinds 1", Kind::Kinematic, 0, Flag::None, 1, kAllGroups, false},
        {"group in mask", Kind::Dynamic, 5, Flag::None, 3, 1u << 5, true},
        {"group outside mask", Kind::Dynamic, 5, Flag::None, 3, ~(1u << 5), false},
        {"static group outside mask", Kind::Static, 2, Flag::None, 3, 1u << 1, false},
        {"no-collision dynamic", Kind::Dynamic, 0, Flag::NoCollision, 3, kAllGroups, false},
        {"no-collision static", Kind::Static, 0, Flag::NoCollision, 3, kAllGroups, false},
        {"trigger", Kind::Dynamic, 0, Flag::Trigger, 3, kAllGroups, true},
        {"trigger outside mask", Kind::Dynamic, 0, Flag::Trigger, 3, 2, false},
    };
    const Vec3 half{1, 1, 1};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PhysicsObject* body =
            c.kind == Kind::Static ? StaticBox(Vec3{}, half, c.group) : DynamicBox(Vec3{}, half, c.group);
        ASSERT_NE(body, nullptr);
        // Kinematic, no-collision and trigger are all applied to a body already in the world, so
        // the queries have to see the present state and not the one at creation.
        if (c.kind == Kind::Kinematic) body->SetKinematic(true);
        if (c.flag == Flag::NoCollision) body->EnableCollision(false);
        if (c.flag == Flag::Trigger) body->MakeTrigger();

        // The vertical segment runs through the middle of the box, which spans -1 to 1 on each
        // axis.
        const Vec3 above{0, 10, 0};
        const Vec3 below{0, -10, 0};
        PhysicsRayHit hit;
        // The comparison gives a bool that must equal the expected one, so the same line serves
        // the rows that find the body and those that don't.
        EXPECT_EQ(PhysicsWorld::RayTestClosest(above, below, hit, c.kinds, c.mask) == body, c.found)
            << "closest ray";
        // Wraps each query as a call on a Recorder, so one loop can check them all with the same
        // kinds and mask. The lambdas hold references to this pass's locals and must run before
        // the pass ends.
        struct Query {
            const char* name;
            std::function<void(Recorder&)> run;
        };
        // Each volume is placed to touch the box, so that only the filter can keep it from being
        // reported. The sweep takes a displacement, here (0, -20, 0), where the rays take an end
        // point.
        const Query queries[] = {
            {"ray", [&](Recorder& r) { PhysicsWorld::RayTest(above, below, r, c.kinds, c.mask); }},
            {"sweep",
             [&](Recorder& r) { PhysicsWorld::ConvexSweep(above, below - above, 0.5f, r, c.kinds, c.mask); }},
            {"sphere",
             [&](Recorder& r) { PhysicsWorld::QuerySphere(Vec3{}, r, 0.5f, c.kinds, c.mask, false); }},
            {"precise sphere",
             [&](Recorder& r) { PhysicsWorld::QuerySphere(Vec3{}, r, 0.5f, c.kinds, c.mask, true); }},
            {"aabb",
             [&](Recorder& r) {
                 // Reaches from y 0.5 to 1.5 and so straddles the box's top face at y = 1.
                 PhysicsWorld::QueryAabb(Vec3{-0.5f, 0.5f, -0.5f}, Vec3{0.5f, 1.5f, 0.5f}, r, c.kinds,
                                         c.mask);
             }},
            {"box contact",
             [&](Recorder& r) {
                 // Wider than the body on x and z and again across its top face, so the two
                 // overlap without either containing the other.
                 PhysicsWorld::QueryBoxContact(Vec3{-2, 0.5f, -2}, Vec3{2, 1.5f, 2}, r, c.kinds, c.mask);
             }},
        };
        for (const Query& q : queries) {
            SCOPED_TRACE(q.name);
            Recorder recorder;
            q.run(recorder);
            // Adding up the three lists makes a duplicate, or an extra report of another kind,
            // fail the count of one.
            const size_t reports =
                recorder.m_rays.size() + recorder.m_sweeps.size() + recorder.m_objects.size();
            EXPECT_EQ(reports, c.found ? 1u : 0u);
            for (const PhysicsRayHit& h : recorder.m_rays) EXPECT_EQ(h.m_object, body);
            for (const PhysicsSweepHit& h : recorder.m_sweeps) EXPECT_EQ(h.m_object, body);
            for (PhysicsObject* o : recorder.m_objects) EXPECT_EQ(o, body);
        }
        // The next case puts its body in the same place; this one would be reported along with it.
        PhysicsWorld::DeleteObject(body);
    }
}

// With no world each query has to return without calling the recorder, and the closest ray must
// also leave the caller's record alone.
TEST_F(PhysicsQueriesTest, NoWorldFindsNothing) {
    PhysicsWorld::Reset();
    ASSERT_EQ(PhysicsWorld::m_world, nullptr);
    PhysicsRayHit hit;
    // A marker value: it would change if the query wrote to the record despite finding nothing.
    hit.m_distance = 7.0f;
    Recorder recorder;
    EXPECT_EQ(PhysicsWorld::RayTestClosest(Vec3{0, 10, 0}, Vec3{}, hit, 3, kAllGroups), nullptr);
    EXPECT_EQ(hit.m_distance, 7.0f);
    PhysicsWorld::RayTest(Vec3{0, 10, 0}, Vec3{}, recorder, 3, kAllGroups);
    PhysicsWorld::QuerySphere(Vec3{}, recorder, 5.0f, 3, kAllGroups, true);
    PhysicsWorld::QueryOrientedBox(Box(Vec3{}, Vec3{1, 1, 1}), recorder);
    PhysicsWorld::QueryAabb(Vec3{-1, -1, -1}, Vec3{1, 1, 1}, recorder, 3, kAllGroups);
    PhysicsWorld::QueryBoxContact(Vec3{-1, -1, -1}, Vec3{1, 1, 1}, recorder, 3, kAllGroups);
    PhysicsWorld::ConvexSweep(Vec3{}, Vec3{0, -10, 0}, 1.0f, recorder, 3, kAllGroups);
    EXPECT_TRUE(recorder.m_rays.empty() && recorder.m_sweeps.empty() && recorder.m_objects.empty());
    // The caster gets its world through the constructor, so it is handed null here in place of
    // relying on Reset.
    PhysicsVehicleRaycaster caster(nullptr, 1, 3);
    PhysicsWheelRayResult result;
    EXPECT_EQ(
        caster.CastRay(btVector3(0, 10, 0), btVector3(0, -10, 0), PhysicsRaycastWheel{}, nullptr, result),
        nullptr);
    // A fraction of -1 means no hit; a hit on the segment lies between 0 and 1.
    EXPECT_EQ(result.m_fraction, -1);
}

TEST_F(PhysicsQueriesTest, NonFiniteInputsAreReportedAndFindNothing) {
    // The body sits where the bad queries look, so empty results come from rejecting the input and
    // not from an empty world.
    PhysicsObject* body = StaticBox(Vec3{}, Vec3{1, 1, 1});
    ASSERT_NE(body, nullptr);
    const float nan = std::nanf("");
    const float inf = INFINITY;
    kyv::test::LogCapture log;
    Recorder recorder;
    PhysicsRayHit hit;
    // Rays are cast every frame: the first bad one of the run is reported,
    // with a line saying so, and none after it.
    const bool rayReportedBefore = PhysicsWorld::HasReportedBadRay();
    // Six bad rays in three rounds, NaN in the start of one kind and infinity in the end of the
    // other, may add at most one message together. The flag outlives a single test, so an earlier
    // one may have used that message up already.
    for (int frame = 0; frame < 3; ++frame) {
        EXPECT_EQ(PhysicsWorld::RayTestClosest(Vec3{0, nan, 0}, Vec3{0, -10, 0}, hit, 3, kAllGroups), nullptr);
        PhysicsWorld::RayTest(Vec3{0, 10, 0}, Vec3{inf, -10, 0}, recorder, 3, kAllGroups);
    }
    EXPECT_TRUE(PhysicsWorld::HasReportedBadRay());
    // The closing line comes with the first bad ray, so it is expected only if the flag was still
    // clear when this test began.
    EXPECT_EQ(log.CountContaining(LOG_ERROR, "not reported in this run"), rayReportedBefore ? 0 : 1);
    // The volume queries have no such limit: the sphere, the sweep and the box overlap below each
    // add a message of their own.
    PhysicsWorld::QuerySphere(Vec3{}, recorder, nan, 3, kAllGroups, false);
    PhysicsWorld::ConvexSweep(Vec3{0, 10, 0}, Vec3{0, nan, 0}, 0.5f, recorder, 3, kAllGroups);
    EXPECT_EQ(OrientedBoxesOverlap(Box(Vec3{}, Vec3{nan, 1, 1}), Box(Vec3{}, Vec3{1, 1, 1})), 0);
    EXPECT_TRUE(recorder.m_rays.empty() && recorder.m_sweeps.empty() && recorder.m_objects.empty());
    // One message for the rays plus one each for the sphere, the sweep and the box overlap makes
    // 4, or 3 if the ray message was spent before.
    EXPECT_EQ(log.CountContaining(LOG_ERROR, "NaN or INF!"), rayReportedBefore ? 3 : 4);
    EXPECT_TRUE(log.Has(LOG_ERROR, "kyv::PhysicsWorld::QuerySphere: NaN or INF!"));

    // A negative radius is no sphere: nothing, and no message.
    log.Clear();
    // The centre lies inside the body, so a radius taken as 2 or clamped to 0 would find it in
    // either mode.
    PhysicsWorld::QuerySphere(Vec3{}, recorder, -2.0f, 3, kAllGroups, false);
    PhysicsWorld::QuerySphere(Vec3{}, recorder, -2.0f, 3, kAllGroups, true);
    EXPECT_TRUE(recorder.m_objects.empty());
    EXPECT_TRUE(log.Empty());
}

// ---------------------------------------------------------------------------
// Rays

TEST_F(PhysicsQueriesTest, ClosestRayGivesAUnitNormalAndTheDistanceAndLeavesTheRecordOnAMiss) {
    // A terrain of four 10 x 10 cells a side rising 0.5 per unit along x:
    // the library's triangle normal is far from unit length there.
    float heights[5 * 5];
    // Four cells need five samples a side, stored row by row with z as the outer index.
    // Neighbouring samples differ by 5 over a cell 10 wide, which gives the slope of 0.5.
    for (int z = 0; z < 5; ++z)
        for (int x = 0; x < 5; ++x) heights[z * 5 + x] = float(x) * 5.0f;
    PhysicsObject* terrain =
        PhysicsWorld::CreateTerrain(4, 4, 10.0f, 10.0f, heights, 20.0f, Matrix4::Identity());
    ASSERT_NE(terrain, nullptr);

    // Straight down at x = 3, where the surface is (3 + 20) * 0.5 = 11.5 high, so the hit comes
    // after 50 - 11.5 = 38.5 units.
    const Vec3 from{3, 50, 7};
    const Vec3 to{3, -50, 7};
    PhysicsRayHit hit;
    ASSERT_EQ(PhysicsWorld::RayTestClosest(from, to, hit, 1, kAllGroups), terrain);
    EXPECT_EQ(hit.m_object, terrain);
    EXPECT_EQ(hit.m_material, terrain->GetMaterial());
    // Heights run from 0 at x = -20 to 20 at x = 20.
    ExpectQueryNear(hit.m_point, Vec3{3, (3.0f + 20.0f) * 0.5f, 7}, 1e-3f);
    EXPECT_NEAR(Length(hit.m_normal), 1.0f, 1e-5f);
    // A surface rising 0.5 per unit of x has the normal (-0.5, 1, 0), of length sqrt(1.25); scaled
    // to unit length it is about (-0.447, 0.894, 0).
    ExpectQueryNear(hit.m_normal, Vec3{-0.5f, 1.0f, 0.0f} * (1.0f / std::sqrt(1.25f)), 1e-4f);
    // The ray is vertical, so its length up to the hit is just the drop in y. The distance is in
    // world units, not a fraction of the segment.
    EXPECT_NEAR(hit.m_distance, from.y - hit.m_point.y, 1e-3f);

    // A miss: null, and the record keeps what the caller put there.
    PhysicsRayHit untouched;
    // Values that no hit on this terrain would give for normal, point and distance, so a partial
    // write on a miss would show.
    untouched.m_object = terrain;
    untouched.m_normal = Vec3{9, 9, 9};
    untouched.m_point = Vec3{8, 8, 8};
    untouched.m_distance = 123.0f;
    // Misses by range: the segment stops at y 40, well above the surface at 11.5.
    EXPECT_EQ(PhysicsWorld::RayTestClosest(Vec3{3, 50, 7}, Vec3{3, 40, 7}, untouched, 3, kAllGroups),
              nullptr);
    // Misses by kind: the same segment as the hit above, but kinds 2 leaves out the static
    // terrain.
    EXPECT_EQ(PhysicsWorld::RayTestClosest(from, to, untouched, 2, kAllGroups), nullptr);
    EXPECT_EQ(untouched.m_object, terrain);
    ExpectQueryNear(untouched.m_normal, Vec3{9, 9, 9}, 0.0f);
    ExpectQueryNear(untouched.m_point, Vec3{8, 8, 8}, 0.0f);
    EXPECT_EQ(untouched.m_distance, 123.0f);
}

// Both directions: whatever order the library finds the boxes in, a test
// that narrowed its fraction would lose the farther ones in one of them.
struct Direction {
    const char* name;
    float start; // x of the segment's start; it runs 40 units along sign
    float sign;
};
// The same stretch from x 0 to 40, walked from either end.
constexpr Direction kDirections[] = {{"along +x", 0.0f, 1.0f}, {"along -x", 40.0f, -1.0f}};

TEST_F(PhysicsQueriesTest, RayTestReportsEveryBoxAlongTheSegment) {
    // The middle box is dynamic, so the static and non-static kinds have to be reported by the
    // same ray.
    PhysicsObject* boxes[3] = {StaticBox(Vec3{10, 0, 0}, Vec3{1, 1, 1}),
                               DynamicBox(Vec3{20, 0, 0}, Vec3{1, 1, 1}),
                               StaticBox(Vec3{30, 0, 0}, Vec3{1, 1, 1})};
    for (PhysicsObject* b : boxes) ASSERT_NE(b, nullptr);
    for (const Direction& d : kDirections) {
        SCOPED_TRACE(d.name);
        const Vec3 from{d.start, 0, 0};
        const Vec3 to{d.start + 40.0f * d.sign, 0, 0};
        Recorder recorder;
        PhysicsWorld::RayTest(from, to, recorder, 3, kAllGroups);
        // Fatal, because the loop below reads three entries.
        ASSERT_EQ(recorder.m_rays.size(), 3u);
        // Reports may come in any order, so they are put in order along the ray before they are
        // matched with the boxes.
        std::sort(recorder.m_rays.begin(), recorder.m_rays.end(),
                  [](const PhysicsRayHit& a, const PhysicsRayHit& b) { return a.m_distance < b.m_distance; });
        for (int k = 0; k < 3; ++k) {
            SCOPED_TRACE(k);
            const PhysicsRayHit& h = recorder.m_rays[size_t(k)];
            // Going along -x the box at 30 comes first, so the index runs backwards: k = 0 gives
            // boxes[2].
            EXPECT_EQ(h.m_object, boxes[d.sign > 0 ? k : 2 - k]);
            // The near face lies 1 before the box's centre: 10 - 1 = 9 along +x, and 40 - 30 - 1 =
            // 9 along -x. The spacing of 10 adds the rest, so both directions share the formula.
            const float distance = 9.0f + 10.0f * float(k);
            EXPECT_NEAR(h.m_distance, distance, 1e-3f);
            ExpectQueryNear(h.m_point, Vec3{d.start + d.sign * distance, 0, 0}, 1e-3f);
            // The normal points back towards the start of the ray.
            ExpectQueryNear(h.m_normal, Vec3{-d.sign, 0, 0}, 1e-5f);
        }
        // The closest test of the same segment gives only the first.
        PhysicsRayHit hit;
        EXPECT_EQ(PhysicsWorld::RayTestClosest(from, to, hit, 3, kAllGroups), boxes[d.sign > 0 ? 0 : 2]);
    }
}

TEST_F(PhysicsQueriesTest, ConvexSweepReportsEveryHitWithItsFraction) {
    PhysicsObject* boxes[3] = {StaticBox(Vec3{10, 0, 0}, Vec3{1, 1, 1}),
                               StaticBox(Vec3{20, 0, 0}, Vec3{1, 1, 1}),
                               DynamicBox(Vec3{30, 0, 0}, Vec3{1, 1, 1})};
    for (PhysicsObject* b : boxes) ASSERT_NE(b, nullptr);
    for (const Direction& d : kDirections) {
        SCOPED_TRACE(d.name);
        Recorder recorder;
        // Start, displacement and sphere radius: the second vector is how far the sphere travels,
        // so its sign alone turns the sweep round.
        PhysicsWorld::ConvexSweep(Vec3{d.start, 0, 0}, Vec3{40.0f * d.sign, 0, 0}, 0.5f, recorder, 3,
                                  kAllGroups);
        ASSERT_EQ(recorder.m_sweeps.size(), 3u);
        // Sweep hits carry a fraction and no distance, so that is what puts them in order.
        std::sort(
            recorder.m_sweeps.begin(), recorder.m_sweeps.end(),
            [](const PhysicsSweepHit& a, const PhysicsSweepHit& b) { return a.m_fraction < b.m_fraction; });
        for (int k = 0; k < 3; ++k) {
            SCOPED_TRACE(k);
            const PhysicsSweepHit& h = recorder.m_sweeps[size_t(k)];
            EXPECT_EQ(h.m_object, boxes[d.sign > 0 ? k : 2 - k]);
            // The sphere's surface meets the face 9 + 10 k from the start.
            EXPECT_NEAR(h.m_fraction, (8.5f + 10.0f * float(k)) / 40.0f, 2e-3f);
            // The fraction follows the sphere's centre and the point lies on the box. For k = 0
            // the centre stops at 8.5, half a unit short of the face at 9, giving 8.5 / 40 =
            // 0.2125, while the contact point is at 9.
            EXPECT_NEAR(h.m_point.x, d.start + d.sign * (9.0f + 10.0f * float(k)), 0.05f);
            ExpectQueryNear(h.m_normal, Vec3{-d.sign, 0, 0}, 1e-3f);
        }
    }
}

// ---------------------------------------------------------------------------
// Volumes

TEST_F(PhysicsQueriesTest, SphereBroadphaseFindsTheBoxWhilePreciseNeedsTheShape) {
    // A ball of radius 1 at the origin: its box reaches the corner (1, 1, 1),
    // its surface only 0.577 along that diagonal.
    btRigidBody* body = PhysicsWorld::CreateRigidBody(nullptr, PhysicsWorld::GetMaterialByIndex(0),
                                                      new btSphereShape(1.0f), 0.0f);
    ASSERT_NE(body, nullptr);
    // Creating the rigid body doesn't put it in the world; it can be found only after this call.
    // Mass 0 made it static, which kinds 3 includes.
    PhysicsObject* ball = PhysicsWorld::AddBody(body, PhysicsWorld::m_world, 0);
    ASSERT_NE(ball, nullptr);
    struct Case {
        const char* name;
        Vec3 centre;
        float radius;
        bool broadphase;
        bool precise;
    };
    // The centre (1.2, 1.2, 1.2) lies 2.078 from the origin. With radius 0.4 the sphere reaches
    // down to 0.8 on each axis and so into the ball's box, but 1 + 0.4 is less than 2.078 and the
    // surfaces stay apart; with 1.2 the sum is 2.2 and they meet. The ball counts as solid, so a
    // sphere wholly inside it, or a mere point, is found too.
    const Case cases[] = {
        {"box corner only", Vec3{1.2f, 1.2f, 1.2f}, 0.4f, true, false},
        {"touching the ball", Vec3{1.2f, 1.2f, 1.2f}, 1.2f, true, true},
        {"inside the ball", Vec3{0.1f, 0, 0}, 0.1f, true, true},
        {"beyond the box", Vec3{3, 0, 0}, 1.5f, false, false},
        {"zero radius at the centre", Vec3{}, 0.0f, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Recorder loose;
        Recorder precise;
        // The same sphere is run twice, and only the last argument differs: false stops at the
        // bounding boxes, true goes on to the shapes.
        PhysicsWorld::QuerySphere(c.centre, loose, c.radius, 3, kAllGroups, false);
        PhysicsWorld::QuerySphere(c.centre, precise, c.radius, 3, kAllGroups, true);
        // Comparing whole lists checks the body and also that it was reported once.
        EXPECT_EQ(loose.m_objects,
                  c.broadphase ? std::vector<PhysicsObject*>{ball} : std::vector<PhysicsObject*>{});
        EXPECT_EQ(precise.m_objects,
                  c.precise ? std::vector<PhysicsObject*>{ball} : std::vector<PhysicsObject*>{});
    }
}

TEST_F(PhysicsQueriesTest, OrientedBoxFindsOnlyTouchingNonStaticBodiesOfGroup13) {
    // QueryOrientedBox takes neither kinds nor a mask. The group and the demand for a non-static
    // body are built into it, which is why the rows vary the body and not the arguments.
    constexpr uint32_t kVehicleGroup = 13;
    enum class Body { Static, Dynamic, Compound };
    struct Case {
        const char* name;
        Body body;
        uint32_t group;
        PhysicsOrientedBox box;
        bool found;
    };
    const Vec3 half{1, 1, 1};
    // Boxes 1.5 apart with halves of 1 overlap by 0.5. Turned by 45 degrees a box reaches 1.414
    // along x and z, so at (2.2, 0, 2.2) its bounds start at 0.786, inside the body. Its nearest
    // face, though, is 3.111 - 1 = 2.111 from the origin along the diagonal, and the body's corner
    // only 1.414. At (2.2, 0, 0) the turned edge itself reaches 0.786 and touches.
    const Case cases[] = {
        {"dynamic vehicle", Body::Dynamic, kVehicleGroup, Box(Vec3{1.5f, 0, 0}, half), true},
        {"compound like a chassis", Body::Compound, kVehicleGroup, Box(Vec3{1.5f, 0, 0}, half), true},
        {"static in group 13", Body::Static, kVehicleGroup, Box(Vec3{1.5f, 0, 0}, half), false},
        {"dynamic in group 0", Body::Dynamic, 0, Box(Vec3{1.5f, 0, 0}, half), false},
        {"dynamic in group 12", Body::Dynamic, 12, Box(Vec3{1.5f, 0, 0}, half), false},
        // Turned by 45 degrees the box's bounds reach the body, its shape not.
        {"bounds only", Body::Dynamic, kVehicleGroup, Box(Vec3{2.2f, 0, 2.2f}, half, kPi / 4.0f), false},
        {"compound, bounds only", Body::Compound, kVehicleGroup, Box(Vec3{2.2f, 0, 2.2f}, half, kPi / 4.0f),
         false},
        {"turned and touching", Body::Dynamic, kVehicleGroup, Box(Vec3{2.2f, 0, 0}, half, kPi / 4.0f), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PhysicsObject* body = nullptr;
        switch (c.body) {
        case Body::Static:
            body = StaticBox(Vec3{}, half, c.group);
            break;
        case Body::Dynamic:
            body = DynamicBox(Vec3{}, half, c.group);
            break;
        case Body::Compound: {
            // Two stacked boxes making the same unit cube, as a chassis is built.
            auto* compound = new btCompoundShape();
            // Each child is 1 high and moved by half a unit, so the two fill y -1 to 0 and 0 to 1
            // and together match the plain box of the other rows.
            compound->addChildShape(btTransform(btQuaternion::getIdentity(), btVector3(0, -0.5f, 0)),
                                    new btBoxShape(btVector3(1, 0.5f, 1)));
            compound->addChildShape(btTransform(btQuaternion::getIdentity(), btVector3(0, 0.5f, 0)),
                                    new btBoxShape(btVector3(1, 0.5f, 1)));
            // No helper builds a compound, so the body is made and added by hand. Mass 1 keeps it
            // non-static, without which the query would pass it over.
            btRigidBody* rigid =
                PhysicsWorld::CreateRigidBody(new PhysicsMotionState(btTransform::getIdentity()),
                                              PhysicsWorld::GetMaterialByIndex(0), compound, 1.0f);
            ASSERT_NE(rigid, nullptr);
            body = PhysicsWorld::AddBody(rigid, PhysicsWorld::m_world, c.group);
            break;
        }
        }
        ASSERT_NE(body, nullptr);
        Recorder recorder;
        PhysicsWorld::QueryOrientedBox(c.box, recorder);
        EXPECT_EQ(recorder.m_objects,
                  c.found ? std::vector<PhysicsObject*>{body} : std::vector<PhysicsObject*>{});
        PhysicsWorld::DeleteObject(body);
    }
}

TEST_F(PhysicsQueriesTest, OrientedBoxesOverlapCountsContactsOnlyWhenTouching) {
    struct Case {
        const char* name;
        PhysicsOrientedBox b;
        bool touching;
    };
    const Vec3 half{1, 1, 1};
    // Unturned boxes touch up to a distance of 2, so 2.2 leaves a gap of 0.2. Turned by 45 degrees
    // the second one reaches 1.414 towards the first, and 1 + 1.414 is more than 2.2.
    const Case cases[] = {
        {"1.5 apart", Box(Vec3{1.5f, 0, 0}, half), true},
        {"2.5 apart", Box(Vec3{2.5f, 0, 0}, half), false},
        {"2.2 apart, square", Box(Vec3{2.2f, 0, 0}, half), false},
        {"2.2 apart, turned 45 degrees", Box(Vec3{2.2f, 0, 0}, half, kPi / 4.0f), true},
        {"apart along z", Box(Vec3{0, 0, -2.5f}, half), false},
    };
    const PhysicsOrientedBox a = Box(Vec3{}, half);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The number of contacts is left open; the test relies only on zero against more than
        // zero.
        const int32_t count = OrientedBoxesOverlap(a, c.b);
        if (c.touching)
            EXPECT_GT(count, 0);
        else
            EXPECT_EQ(count, 0);
        // Swapping the boxes must not change whether they touch; the two counts themselves are not
        // compared.
        EXPECT_EQ(OrientedBoxesOverlap(c.b, a) > 0, c.touching);
    }
}

// ---------------------------------------------------------------------------
// Wheel rays on a wrapping level: 200 units a side, height step 5.

TEST_F(PhysicsQueriesTest, WheelRayLooksIntoTheNeighbourCopyAndMovesTheHitBack) {
    constexpr float kStep = 5.0f;
    RecreateWorld(Vec3{-100, -100, -100}, Vec3{100, 100, 100}, kStep);
    // Ground near the min-x edge (top at y 0) and near the max-z edge.
    ASSERT_NE(StaticBox(Vec3{-95, -1, 0}, Vec3{5, 1, 5}), nullptr);
    // This ground covers z 90 to 100 and the one before it x -100 to -90, both with their top at y
    // 0. They stay for all the cases; only the extra body changes.
    ASSERT_NE(StaticBox(Vec3{0, -1, 95}, Vec3{5, 1, 5}), nullptr);

    // What a case adds to the two grounds: a box under the ray itself, below or above the height
    // where the copy's ground appears, or a slab lying over the copy's ground that must be
    // ignored.
    enum class Extra { None, NearGroundFar, NearGroundClose, TriggerOverCopy, DynamicOverCopy };
    struct Case {
        const char* name;
        Extra extra;
        btVector3 from;
        btVector3 to;
        bool hit;
        btVector3 point;
        float fraction;
    };
    // Rays fall 10 units from y 8.
    const btVector3 down(0, -10, 0);
    // Half a unit past the edge at x = 100, which the shift takes to x = -99.5, above the first
    // ground.
    const btVector3 pastMaxX(100.5f, 8, 0);
    // The shifted ray starts at y 8 - 5 = 3 and meets the ground at 0 after 3 of its 10 units:
    // fraction 0.3, and y 5 once moved back. Whichever hit has the smaller fraction wins, be it
    // from the ray itself or from a copy. Past min z there is no step in height, so the ray falls
    // the whole way from 8 to 0, which is 0.8.
    const Case cases[] = {
        // Shifted by (-200, -5, 0): the copy's ground at y 0 is y 5 here.
        {"past max x: the copy's ground", Extra::None, pastMaxX, pastMaxX + down, true,
         btVector3(100.5f, 5, 0), 0.3f},
        {"own ground farther than the copy's", Extra::NearGroundFar, pastMaxX, pastMaxX + down, true,
         btVector3(100.5f, 5, 0), 0.3f},
        {"own ground nearer than the copy's", Extra::NearGroundClose, pastMaxX, pastMaxX + down, true,
         btVector3(100.5f, 6, 0), 0.2f},
        {"a trigger never carries the wheel", Extra::TriggerOverCopy, pastMaxX, pastMaxX + down, true,
         btVector3(100.5f, 5, 0), 0.3f},
        {"dynamic bodies are not ground", Extra::DynamicOverCopy, pastMaxX, pastMaxX + down, true,
         btVector3(100.5f, 5, 0), 0.3f},
        // Shifted by (0, 0, +200) without a height change.
        {"past min z: no height step", Extra::None, btVector3(0, 8, -100.5f), btVector3(0, -2, -100.5f), true,
         btVector3(0, 0, -100.5f), 0.8f},
        {"inside the level: no copies", Extra::None, btVector3(50, 8, 0), btVector3(50, -2, 0), false,
         btVector3(0, 0, 0), -1.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PhysicsObject* extra = nullptr;
        switch (c.extra) {
        case Extra::None:
            break;
        case Extra::NearGroundFar:
            // Its top is at y 2, which the ray itself would reach at fraction 0.6, after the
            // copy's 0.3.
            extra = StaticBox(Vec3{100.5f, 1, 0}, Vec3{2, 1, 2});
            break;
        case Extra::NearGroundClose:
            // Its top is at y 6, reached at fraction 0.2, so it beats the copy.
            extra = StaticBox(Vec3{100.5f, 5, 0}, Vec3{2, 1, 2});
            break;
        case Extra::TriggerOverCopy:
            // The slab's top is at y 2.5, so the shifted ray from y 3 would stop at fraction 0.05
            // if triggers counted as ground.
            extra = StaticBox(Vec3{-99.5f, 2, 0}, Vec3{1, 0.5f, 1});
            if (extra) extra->MakeTrigger();
            break;
        case Extra::DynamicOverCopy:
            // The same slab as a dynamic body; it too would give 0.05 if it weren't passed over.
            extra = DynamicBox(Vec3{-99.5f, 2, 0}, Vec3{1, 0.5f, 1});
            break;
        }
        if (c.extra != Extra::None) {
            ASSERT_NE(extra, nullptr);
        }

        PhysicsVehicleRaycaster caster(PhysicsWorld::m_world, 1, 3);
        PhysicsWheelRayResult result;
        // The return value tells which body was hit, or null; the point, normal and fraction go
        // into the result.
        const btRigidBody* ground = caster.CastRay(c.from, c.to, PhysicsRaycastWheel{}, nullptr, result);
        EXPECT_EQ(ground != nullptr, c.hit);
        if (c.hit) {
            EXPECT_NEAR(result.m_fraction, c.fraction, 1e-4f);
            EXPECT_NEAR(result.m_hitPoint.x(), c.point.x(), 1e-3f);
            EXPECT_NEAR(result.m_hitPoint.y(), c.point.y(), 1e-3f);
            EXPECT_NEAR(result.m_hitPoint.z(), c.point.z(), 1e-3f);
            // Moving the hit back shifts the point but must leave the normal as it was, straight
            // up.
            EXPECT_NEAR(result.m_hitNormal.y(), 1.0f, 1e-5f);
            EXPECT_NEAR(result.m_hitNormal.length(), 1.0f, 1e-5f);
        } else {
            EXPECT_EQ(result.m_fraction, -1);
        }
        // Takes away just the case's own body, or it would lie in the path of the later rays.
        if (extra) PhysicsWorld::DeleteObject(extra);
    }
}

TEST_F(PhysicsQueriesTest, WheelRayAtACornerTakesTheNearestOfTheDiagonalCopy) {
    // The same level as in the test above, but empty, so the grounds near the edges can't answer
    // in place of the corner's.
    RecreateWorld(Vec3{-100, -100, -100}, Vec3{100, 100, 100}, 5.0f);
    // Ground only at the diagonal copy of the corner (max x, min z): shifted
    // by (-200, -5, +200) the ray lands near (min x, max z).
    PhysicsObject* ground = StaticBox(Vec3{-99, -1, 99}, Vec3{2, 1, 2});
    // The ground spans x -101 to -97 and z 97 to 101. The full shift brings the ray to (-99.5,
    // 99.5), above it; a shift along x or z alone leaves the other coordinate about 200 units off.
    ASSERT_NE(ground, nullptr);
    PhysicsVehicleRaycaster caster(PhysicsWorld::m_world, 1, 3);
    PhysicsWheelRayResult result;
    const btRigidBody* hit = caster.CastRay(btVector3(100.5f, 8, -100.5f), btVector3(100.5f, -2, -100.5f),
                                            PhysicsRaycastWheel{}, nullptr, result);
    EXPECT_EQ(hit, ground->m_body);
    EXPECT_NEAR(result.m_fraction, 0.3f, 1e-4f);
    EXPECT_NEAR(result.m_hitPoint.x(), 100.5f, 1e-3f);
    // The ground's top at y 0 plus the height step of 5, put back on the way out.
    EXPECT_NEAR(result.m_hitPoint.y(), 5.0f, 1e-3f);
    EXPECT_NEAR(result.m_hitPoint.z(), -100.5f, 1e-3f);
}

} // namespace

TEST(PhysicsOrientedBoxTest, MakeOrientedBoxTakesCentreSizeAndTheMatrixRotation) {
    // A quarter turn about Y, then moved to (5, 0, 0); the same turn scaled
    // by 3 gives the same rotation; an axis of zero length gives the identity.
    const Matrix4 turn = Matrix4::RotationY(1.5707963f);
    // Vectors are rows here, so the left matrix acts first: the box turns about the origin and is
    // then moved. The other order would swing the offset of 5 round as well.
    const Matrix4 placed = Matrix4::Multiply(turn, Matrix4::FromTranslation(Vec3{5, 0, 0}));
    // The centre (1, 2, 3) is off the origin and the three sizes differ, so a centre left unturned
    // or two swapped axes would show.
    const BoundingBox local{Vec3{0, 0, 0}, Vec3{2, 4, 6}};
    const PhysicsOrientedBox box = MakeOrientedBox(local, placed);
    const Vec3 centre = placed.TransformPoint(Vec3{1, 2, 3});
    EXPECT_NEAR(box.m_centre.x, centre.x, 1e-5f);
    EXPECT_NEAR(box.m_centre.z, centre.z, 1e-5f);
    EXPECT_NEAR(box.m_centre.x, 8.0f, 1e-5f); // local z 3 turned onto +-x, then moved by 5
    // Half of the local size (2, 4, 6), left in the box's own axes; the turn is held by the
    // quaternion alone.
    EXPECT_EQ(box.m_halfExtents, Vec3(1, 2, 3));
    // The quaternion turns each local axis onto the matrix's row.
    for (int row = 0; row < 3; ++row) {
        Vec3 axis{};
        (&axis.x)[row] = 1.0f;
        const Vec3 turned = box.m_rotation.RotateVector(axis);
        // Taken from the pure turn; the translation sits in the fourth row and doesn't alter these
        // three.
        const Vec3 expected = turn.GetRow(row);
        EXPECT_NEAR(turned.x, expected.x, 1e-5f) << row;
        EXPECT_NEAR(turned.y, expected.y, 1e-5f) << row;
        EXPECT_NEAR(turned.z, expected.z, 1e-5f) << row;
    }
    Matrix4 scaled = placed;
    // Only the three axis rows are stretched, so the position stays as it was.
    for (int row = 0; row < 3; ++row) scaled.SetRow(row, placed.GetRow(row) * 3.0f);
    const Quat q = MakeOrientedBox(local, scaled).m_rotation;
    // q and -q are the same rotation, so the dot product may come out as 1 or -1; its absolute
    // value is what has to be 1.
    EXPECT_NEAR(std::fabs(q.x * box.m_rotation.x + q.y * box.m_rotation.y + q.z * box.m_rotation.z +
                          q.w * box.m_rotation.w),
                1.0f, 1e-5f);
    Matrix4 flat = placed;
    // A row of zero length can't be scaled to unit length, so no rotation can be read from this
    // matrix.
    flat.SetRow(1, Vec3{0, 0, 0});
    const Quat identity = MakeOrientedBox(local, flat).m_rotation;
    // Checking w is enough: a unit quaternion with w = 1 has nothing left for x, y and z.
    EXPECT_EQ(identity.w, 1.0f);
}
