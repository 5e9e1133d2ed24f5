// The move probe: the push filter's choices, the walk along shaped ground
// (ledges, walls, holes, drops, straight up), the forward test against
// entities and characters, the two-leg test with an allowed blocker, the
// corner search round a pillar, and the hull sweep the world graph calls.
#include <gtest/gtest.h>

#include <cfloat>
#include <functional>
#include <memory>
#include <vector>

#include "CreatureTestWorld.h"
#include "core/Cvar.h"
#include "creatures/creatures/BaseCharacter.h"
#include "creatures/creatures/MoveProbe.h"
#include "physics/GameDebugShapes.h"
#include "physics/PhysicsGroups.h"
#include "physics/PhysicsObject.h"
#include "physics/PhysicsWorld.h"
#include "world/ai/MoveProbeCvars.h"
#include "world/ai/MoveTester.h"
#include "world/entity/ScenePhysicsEntity.h"

namespace kyv::game {
namespace {

// The lift of the walking point above the ground (char_skinWidth).
constexpr float kLift = 0.15f;

// A character of the human hull (radius 0.4, step 0.3, height 1.5).
class ProbeTestWalker : public BaseCharacter {
public:
    static ClassInfo s_info;
    ProbeTestWalker() {
        SetClass(&s_info);
        m_hullType = 0;
    }
};

ClassInfo ProbeTestWalker::s_info = test::MakeTestClassInfo<ProbeTestWalker>("ProbeTestWalker");

constexpr const char* kProbeDefs = "Def = {"
                                   " walker = { class = 'ProbeTestWalker' },"
                                   " prop = { class = 'BaseEntity' },"
                                   " scene = { class = 'ScenePhysicsEntity' },"
                                   "}";

// Sets an integer cvar for the scope of a test.
class ScopedCvarInt {
public:
    ScopedCvarInt(Cvar& cvar, int32_t value) : m_cvar(cvar), m_old(cvar.GetInt()) { m_cvar.SetInt(value); }
    ~ScopedCvarInt() { m_cvar.SetInt(m_old); }

private:
    Cvar& m_cvar;
    int32_t m_old;
};

Cvar& ProbeCvar(const char* name) {
    Cvar* cvar = FindCvar(name);
    EXPECT_NE(cvar, nullptr) << name;
    return *cvar;
}

class MoveProbeTest : public test::CreatureWorldTest {
protected:
    const char* DefsScript() const override { return kProbeDefs; }
    void RegisterTestClasses() override { test::RegisterTestClass(ProbeTestWalker::s_info, "BaseCharacter"); }

    ProbeTestWalker* Walker(const char* name, const Vec3& position) {
        auto* walker = Spawn<ProbeTestWalker>("walker", name);
        if (walker == nullptr) return nullptr;
        walker->SetPos(position);
        m_log->Clear(); // the physics materials' script is not in these tests' data
        return walker;
    }
    // A static box of the level's geometry owned by an entity of the "prop"
    // definition.
    ai::BaseEntity* OwnedBox(const char* name, const Vec3& min, const Vec3& max) {
        ai::BaseEntity* owner = Spawn("prop", name);
        PhysicsObject* body = test::AddStaticBox(min, max);
        EXPECT_NE(body, nullptr);
        if (owner && body) {
            body->m_owner = owner;
            owner->m_physicsObject = body;
        }
        return owner;
    }
    // A "prop" entity whose physics object is a dynamic box of that mass.
    ai::BaseEntity* DynamicBox(const char* name, const Vec3& centre, const Vec3& half, float mass) {
        ai::BaseEntity* entity = Spawn("prop", name);
        if (entity == nullptr) return nullptr;
        entity->SetPos(centre);
        PhysicsMassParams params;
        params.m_mass = mass;
        PhysicsObject* body = PhysicsWorld::CreateDynamicBox(
            Matrix4::Identity(), Matrix4::FromTranslation(centre), half, kPhysicsGroupDefault, params);
        EXPECT_NE(body, nullptr);
        if (body == nullptr) return entity;
        body->m_owner = entity;
        entity->m_physicsObject = body;
        return entity;
    }
    static MoveProbe HullProbe() {
        MoveProbe probe;
        probe.InitForHull(0);
        return probe;
    }
};

void ExpectNear(const Vec3& actual, const Vec3& expected, float tolerance) {
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
    EXPECT_NEAR(actual.z, expected.z, tolerance);
}

TEST_F(MoveProbeTest, PushFilterPassesOnlyTheMoverAndLighterDynamicBodies) {
    ProbeTestWalker* walker = Walker("mover", Vec3{0, 0, 0});
    ASSERT_NE(walker, nullptr);
    ai::BaseEntity* scene = Spawn("scene", "scene");
    ai::BaseEntity* bare = Spawn("prop", "bare");
    ai::BaseEntity* wall = OwnedBox("wall", Vec3{5, 0, 5}, Vec3{6, 1, 6});
    ai::BaseEntity* light = DynamicBox("light", Vec3{-5, 1, 0}, Vec3{0.2f, 0.2f, 0.2f}, 8.0f);
    ai::BaseEntity* limit = DynamicBox("limit", Vec3{-5, 1, 3}, Vec3{0.2f, 0.2f, 0.2f}, 8.5f);
    ai::BaseEntity* heavy = DynamicBox("heavy", Vec3{-5, 1, 6}, Vec3{0.2f, 0.2f, 0.2f}, 9.0f);
    ai::BaseEntity* kinematic = DynamicBox("kinematic", Vec3{-5, 1, 9}, Vec3{0.2f, 0.2f, 0.2f}, 1.0f);
    kinematic->m_physicsObject->SetKinematic(true);
    ai::BaseEntity* trigger = DynamicBox("trigger", Vec3{-5, 1, 12}, Vec3{0.2f, 0.2f, 0.2f}, 1.0f);
    trigger->m_physicsObject->MakeTrigger();
    ASSERT_TRUE(scene && bare && wall && light && limit && heavy && kinematic && trigger);
    // Even with a light body the world is never pushed.
    PhysicsMassParams sceneMass;
    sceneMass.m_mass = 1.0f;
    scene->m_physicsObject =
        PhysicsWorld::CreateDynamicBox(Matrix4::Identity(), Matrix4::FromTranslation(Vec3{-5, 1, 15}),
                                       Vec3{0.2f, 0.2f, 0.2f}, kPhysicsGroupDefault, sceneMass);

    PushableFilter filter;
    filter.Init(10.0f); // limit 8.5
    filter.m_mover = walker;
    EXPECT_FLOAT_EQ(filter.m_massLimit, 8.5f);
    const struct {
        const char* what;
        ai::BaseEntity* entity;
        bool pushed;
    } cases[] = {
        {"mover", walker, true},        {"world", scene, false},         {"no body", bare, false},
        {"static", wall, false},        {"kinematic", kinematic, false}, {"trigger", trigger, false},
        {"at the limit", limit, false}, {"heavier", heavy, false},       {"lighter", light, true},
        {"no entity", nullptr, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(filter.CanPush(c.entity), c.pushed);
        EXPECT_EQ(filter.ShouldSkip(c.entity), c.pushed);
    }

    // A character's kinematic capsule counts as the largest mass.
    PushableFilter characterFilter;
    characterFilter.InitForCharacter(walker);
    EXPECT_EQ(characterFilter.m_mover, walker);
    EXPECT_FLOAT_EQ(characterFilter.m_massLimit, FLT_MAX * 0.85f);
    EXPECT_TRUE(characterFilter.CanPush(heavy));
    Cvar& scale = ProbeCvar("mover_pushableMassScale");
    scale.SetFloat(0.5f);
    PushableFilter halfFilter;
    halfFilter.Init(10.0f);
    scale.SetFloat(0.85f);
    EXPECT_FLOAT_EQ(halfFilter.m_massLimit, 5.0f);
}

TEST_F(MoveProbeTest, ProbeTakesTheCharactersHullClipMaskAndFilters) {
    ProbeTestWalker* walker = Walker("mover", Vec3{0, 0, 0});
    ASSERT_NE(walker, nullptr);
    walker->m_hullType = 3;
    walker->m_clipMask = 57667;
    MoveProbe probe;
    probe.Init(walker);
    EXPECT_EQ(probe.GetHullType(), 3);
    EXPECT_EQ(probe.m_clipMask, 57667);
    EXPECT_EQ(probe.m_traceFilter.m_entity, walker);
    EXPECT_EQ(probe.m_pushFilter.m_mover, walker);

    MoveProbe hull;
    hull.InitForHull(2);
    EXPECT_EQ(hull.GetHullType(), 2);
    EXPECT_EQ(hull.m_clipMask, BaseCharacter::kDefaultClipMask);
    EXPECT_EQ(hull.m_pushFilter.m_mover, nullptr);
    EXPECT_FLOAT_EQ(hull.m_pushFilter.m_massLimit, 0.0f);
}

// A static box of the level's geometry placed relative to a case's origin.
void CaseBox(const Vec3& origin, const Vec3& min, const Vec3& max) {
    test::AddStaticBox(origin + min, origin + max);
}

// Flat ground round a case's origin, its top at height 0.
void CaseGround(const Vec3& origin) {
    CaseBox(origin, Vec3{-5, -1, -5}, Vec3{10, 0, 5});
}

// Terrain round a case's origin (x -2.5 .. 7.5 in cells of 0.05, z -5 .. 5)
// at height 0 that rises to `height` from x 1.9 on: a ledge whose top a ray
// finds however close above it starts.
void CaseTerrainLedge(const Vec3& origin, float height) {
    constexpr int kColumns = 200;
    constexpr int kRows = 20;
    constexpr float kCellX = 0.05f;
    static std::vector<std::unique_ptr<float[]>> s_heights; // read in place by the bodies
    auto heights = std::make_unique<float[]>((kColumns + 1) * (kRows + 1));
    for (int row = 0; row <= kRows; ++row) {
        for (int column = 0; column <= kColumns; ++column) {
            const float x = -2.5f + kCellX * float(column);
            heights[row * (kColumns + 1) + column] = x >= 1.9f - 0.001f ? height : 0.0f;
        }
    }
    PhysicsObject* body = PhysicsWorld::CreateTerrain(kColumns, kRows, kCellX, 0.5f, heights.get(), 2.0f,
                                                      Matrix4::FromTranslation(origin + Vec3{2.5f, 0, 0}));
    ASSERT_NE(body, nullptr);
    body->SetCollisionGroup(kPhysicsGroupStatic);
    s_heights.push_back(std::move(heights));
}

// The walk of the human hull from each case's origin over shaped ground,
// one case a row, each in its own lane. Rises, walls, holes and drops stand
// across the walk along +x.
TEST_F(MoveProbeTest, SweepWalksTheGroundAndStopsWhereItEnds) {
    struct Case {
        const char* what;
        std::function<void(const Vec3&)> build; // the ground round the origin
        Vec3 to;
        int32_t kind;
        float distance;
        Vec3 reached;
    };
    const float h = kLift;
    const std::vector<Case> cases = {
        {"flat", CaseGround, Vec3{5, 0, 0}, ai::kMoveFree, 5.0f, Vec3{5, h, 0}},
        {"flat, diagonal", CaseGround, Vec3{3, 0, -4}, ai::kMoveFree, 5.0f, Vec3{3, h, -4}},
        {"straight up within the hull's height", CaseGround, Vec3{0.005f, 1.4f, 0}, ai::kMoveFree, 0.0f,
         Vec3{0, 0, 0}},
        {"straight up past the hull's height", CaseGround, Vec3{0, 1.6f, 0.005f}, ai::kMoveBlockedByWorld,
         0.0f, Vec3{0, 0, 0}},
        {"straight down past the hull's height", CaseGround, Vec3{0, -2.0f, 0}, ai::kMoveBlockedByWorld, 0.0f,
         Vec3{0, 0, 0}},
        // 2 x lift + 0.002 (0.302) is the most one step climbs.
        {"ledge just under one step's climb", [](const Vec3& o) { CaseTerrainLedge(o, 0.301f); },
         Vec3{5, 0.301f, 0}, ai::kMoveFree, 5.0f, Vec3{5, 0.301f + h, 0}},
        {"ledge just over one step's climb", [](const Vec3& o) { CaseTerrainLedge(o, 0.303f); },
         Vec3{5, 0.303f, 0}, ai::kMoveNoGround, 1.6f, Vec3{1.6f, h, 0}},
        {"stairs of 0.25",
         [](const Vec3& o) {
             CaseGround(o);
             for (int32_t i = 1; i <= 4; ++i)
                 CaseBox(o, Vec3{float(i), 0, -5}, Vec3{10, 0.25f * float(i), 5});
         },
         Vec3{5, 1.0f, 0}, ai::kMoveFree, 5.0f, Vec3{5, 1.0f + h, 0}},
        // Both forward rays start inside the solid wall and find nothing.
        {"wall",
         [](const Vec3& o) {
             CaseBox(o, Vec3{-5, -1, -5}, Vec3{1.9f, 0, 5});
             CaseBox(o, Vec3{1.9f, -1, -5}, Vec3{2.5f, 3.0f, 5});
             CaseBox(o, Vec3{2.5f, -1, -5}, Vec3{10, 0, 5});
         },
         Vec3{5, 0, 0}, ai::kMoveNoGround, 1.6f, Vec3{1.6f, h, 0}},
        // Rays that start inside a block standing on the ground find the
        // ground under it; the end check refuses the block's top.
        {"target on a block the walk passes under",
         [](const Vec3& o) {
             CaseGround(o);
             CaseBox(o, Vec3{1.9f, 0, -5}, Vec3{10, 2.0f, 5});
         },
         Vec3{5, 2.0f, 0}, ai::kMoveBlockedByWorld, 5.0f, Vec3{5, h, 0}},
        // Two rays over a gap on one side of the path stop the walk at the
        // last good walking point.
        {"gap under one side",
         [](const Vec3& o) {
             CaseBox(o, Vec3{-5, -1, -5}, Vec3{2.9f, 0, 5});
             CaseBox(o, Vec3{2.9f, -1, -5}, Vec3{6, 0, 0.1f});
             CaseBox(o, Vec3{6, -1, -5}, Vec3{10, 0, 5});
         },
         Vec3{8, 0, 0}, ai::kMoveNoGround, 2.8f, Vec3{2.8f, h, 0}},
        // A pit under one ray at a time is passed.
        {"pit under one corner",
         [](const Vec3& o) {
             CaseBox(o, Vec3{-5, -1, -5}, Vec3{2.1f, 0, 5});
             CaseBox(o, Vec3{2.1f, -1, -5}, Vec3{2.3f, 0, 0.1f});
             CaseBox(o, Vec3{2.1f, -1, 0.3f}, Vec3{2.3f, 0, 5});
             CaseBox(o, Vec3{2.3f, -1, -5}, Vec3{10, 0, 5});
         },
         Vec3{5, 0, 0}, ai::kMoveFree, 5.0f, Vec3{5, h, 0}},
        // Twice the step height is the deepest drop of one step.
        {"drop of 0.5",
         [](const Vec3& o) {
             CaseBox(o, Vec3{-5, -1, -5}, Vec3{1.9f, 0, 5});
             CaseBox(o, Vec3{1.9f, -2, -5}, Vec3{10, -0.5f, 5});
         },
         Vec3{5, -0.5f, 0}, ai::kMoveFree, 5.0f, Vec3{5, -0.5f + h, 0}},
        {"drop of 0.7",
         [](const Vec3& o) {
             CaseBox(o, Vec3{-5, -1, -5}, Vec3{1.9f, 0, 5});
             CaseBox(o, Vec3{1.9f, -2, -5}, Vec3{10, -0.7f, 5});
         },
         Vec3{5, -0.7f, 0}, ai::kMoveNoGround, 1.6f, Vec3{1.6f, h, 0}},
        // The walk gets there; the end check refuses the target's height.
        {"target far below the ground", CaseGround, Vec3{5, -3.0f, 0}, ai::kMoveBlockedByWorld, 5.0f,
         Vec3{5, h, 0}},
    };
    const MoveProbe probe = HullProbe();
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.what);
        const Vec3 origin{0, 0, -78.0f + 12.0f * float(i)};
        c.build(origin);
        ai::MoveResult result;
        result.kind = -1;
        probe.SweepStep(origin, result, origin + c.to);
        EXPECT_EQ(result.kind, c.kind);
        EXPECT_NEAR(result.distance, c.distance, 0.01f);
        ExpectNear(result.reached, origin + c.reached, 0.01f);
        EXPECT_EQ(result.object, nullptr);
        EXPECT_EQ(result.normal.LengthSquared(), 0.0f);
        if (c.kind == ai::kMoveFree) {
            EXPECT_EQ(result.entity, nullptr);
        }
    }
}

TEST_F(MoveProbeTest, StopsNamingTheWorldEntityWithoutGround) {
    ai::BaseEntity* scene = Spawn("scene", "scene");
    ASSERT_NE(scene, nullptr);
    ASSERT_EQ(ai::ScenePhysicsEntity::Get(), scene);
    test::AddStaticBox(Vec3{-5, -1, -5}, Vec3{1, 0, 5});
    const MoveProbe probe = HullProbe();
    ai::MoveResult result;
    probe.SweepStep(Vec3{0, 0, 0}, result, Vec3{4, 0, 0});
    EXPECT_EQ(result.kind, ai::kMoveNoGround);
    EXPECT_EQ(result.entity, scene);

    // Without the ground rays every walk stops at once.
    test::AddStaticGround(0.0f);
    ScopedCvarInt noRays(ProbeCvar("mover_useRaycasts"), 0);
    probe.SweepStep(Vec3{0, 0, 0}, result, Vec3{0.5f, 0, 0});
    EXPECT_EQ(result.kind, ai::kMoveNoGround);
    EXPECT_EQ(result.distance, 0.0f);
    ExpectNear(result.reached, Vec3{0, kLift, 0}, 1e-5f);
    // A move too short to walk is still free.
    probe.SweepStep(Vec3{0, 0, 0}, result, Vec3{0.005f, 0, 0});
    EXPECT_EQ(result.kind, ai::kMoveFree);

    // A character without a hull walks nowhere.
    MoveProbe noHull;
    noHull.InitForHull(BaseCharacter::kNoHull);
    ScopedCvarInt rays(ProbeCvar("mover_useRaycasts"), 1);
    noHull.SweepStep(Vec3{0, 0, 0}, result, Vec3{2, 0, 0});
    EXPECT_EQ(result.kind, ai::kMoveNoGround);
    EXPECT_EQ(result.distance, 0.0f);
}

// mover_useOverlaps 0: the hull's forward test along each step.
TEST_F(MoveProbeTest, ForwardTestStopsAtEntitiesAndCharactersButNotAtWhatItPushes) {
    ScopedCvarInt overlaps(ai::g_moverUseOverlaps, 0);
    test::AddStaticGround(0.0f);
    ProbeTestWalker* mover = Walker("mover", Vec3{0, 0, 0});
    ASSERT_NE(mover, nullptr);
    MoveProbe walkerProbe;
    walkerProbe.Init(mover);
    const MoveProbe hullProbe = HullProbe();

    // Each obstacle stands across its own lane (z) at x 3.
    ai::BaseEntity* pillar = OwnedBox("pillar", Vec3{3, 0, -0.5f}, Vec3{3.5f, 2, 0.5f});
    ProbeTestWalker* other = Walker("other", Vec3{3.2f, 0, 10});
    // Thin across the lane: the ground rays pass beside it.
    ai::BaseEntity* crate = DynamicBox("crate", Vec3{3.2f, 0.3f, 20}, Vec3{0.3f, 0.3f, 0.1f}, 20.0f);
    OwnedBox("kerb", Vec3{3, 0, 29}, Vec3{4, 0.2f, 31});
    ai::BaseEntity* scene = Spawn("scene", "scene");
    PhysicsObject* rock = test::AddStaticBox(Vec3{3, 0, 39.5f}, Vec3{3.5f, 2, 40.5f});
    ASSERT_TRUE(pillar && other && crate && scene && rock);
    rock->m_owner = scene;
    ASSERT_NE(test::AddStaticBox(Vec3{3, 0, 49.5f}, Vec3{3.5f, 2, 50.5f}), nullptr);

    const struct {
        const char* what;
        const MoveProbe* probe;
        float lane;
        int32_t kind;
        ai::BaseEntity* entity;
    } cases[] = {
        {"an entity's box", &walkerProbe, 0.0f, ai::kMoveBlockedByEntity, pillar},
        {"a character", &walkerProbe, 10.0f, ai::kMoveBlockedByCharacter, other},
        {"a crate the character pushes", &walkerProbe, 20.0f, ai::kMoveFree, nullptr},
        {"a crate the hull does not push", &hullProbe, 20.0f, ai::kMoveBlockedByEntity, crate},
        {"a kerb stepped over", &walkerProbe, 30.0f, ai::kMoveFree, nullptr},
        {"the world", &walkerProbe, 40.0f, ai::kMoveBlockedByWorld, scene},
        {"a body without an owner", &walkerProbe, 50.0f, ai::kMoveBlockedByEntity, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ai::MoveResult result;
        c.probe->SweepStep(Vec3{0, 0, c.lane}, result, Vec3{6, 0, c.lane});
        EXPECT_EQ(result.kind, c.kind);
        EXPECT_EQ(result.entity, c.entity);
        if (c.kind == ai::kMoveFree) {
            EXPECT_NEAR(result.distance, 6.0f, 0.01f);
        } else {
            // Stopped short of the obstacle, where its last step began.
            EXPECT_GT(result.distance, 1.0f);
            EXPECT_LT(result.reached.x, 3.0f - 0.4f);
            EXPECT_NEAR(result.distance, result.reached.x, 1e-4f);
            EXPECT_NEAR(result.reached.y, kLift, 0.01f);
        }
    }
}

TEST_F(MoveProbeTest, TwoLegTestAcceptsTheAllowedBlocker) {
    ScopedCvarInt overlaps(ai::g_moverUseOverlaps, 0);
    test::AddStaticGround(0.0f);
    ai::BaseEntity* goal = OwnedBox("goal", Vec3{4, 0, -1}, Vec3{5, 2, 1});
    ai::BaseEntity* stranger = Spawn("prop", "stranger");
    ASSERT_TRUE(goal && stranger);
    const MoveProbe probe = HullProbe();
    const Vec3 start{0, 0, 0};
    const Vec3 corner{2, 0, 2};
    const Vec3 end{6, 0, 0};

    ai::MoveResult result;
    EXPECT_TRUE(probe.TestViaCorner(result, start, corner, end, goal));
    EXPECT_EQ(result.kind, ai::kMoveBlockedByEntity);
    EXPECT_EQ(result.entity, goal);
    EXPECT_FALSE(probe.TestViaCorner(result, start, corner, end, stranger));
    EXPECT_FALSE(probe.TestViaCorner(result, start, corner, end, nullptr));
    // Both legs free: true, the second leg's result.
    EXPECT_TRUE(probe.TestViaCorner(result, start, Vec3{2, 0, 4}, Vec3{6, 0, 4}, nullptr));
    EXPECT_EQ(result.kind, ai::kMoveFree);
    ExpectNear(result.reached, Vec3{6, kLift, 4}, 0.01f);
    // A first leg without ground ends the test with its result.
    EXPECT_FALSE(probe.TestViaCorner(result, start, Vec3{0, 0, 90}, end, goal));
    EXPECT_EQ(result.kind, ai::kMoveNoGround);
}

TEST_F(MoveProbeTest, FindFreeMoveTakesACornerRoundTheBlocker) {
    ScopedCvarInt overlaps(ai::g_moverUseOverlaps, 0);
    test::AddStaticGround(0.0f);
    OwnedBox("pillar", Vec3{2, 0, -0.3f}, Vec3{2.4f, 2, 0.3f});
    const MoveProbe probe = HullProbe();
    const Vec3 start{0, 0, 0};
    const Vec3 target{6, 0, 0};
    ai::MoveResult straight;
    probe.SweepStep(start, straight, target);
    ASSERT_EQ(straight.kind, ai::kMoveBlockedByEntity);

    // Start and target at one place: the target itself.
    Vec3 out{9, 9, 9};
    EXPECT_TRUE(probe.FindFreeMove(Vec3{0.0005f, 0, 0}, start, straight.distance, out, nullptr));
    ExpectNear(out, Vec3{0.0005f, 0, 0}, 1e-6f);

    // The left side (+z for a move along +x) is tried first.
    ASSERT_TRUE(probe.FindFreeMove(target, start, straight.distance, out, nullptr));
    EXPECT_GE(out.z, 0.4f);
    ai::MoveResult legs;
    EXPECT_TRUE(probe.TestViaCorner(legs, start, out, target, nullptr));

    // With the left side walled off the right side's corners move out too.
    OwnedBox("left wall", Vec3{0.5f, 0, 0.9f}, Vec3{8, 2, 3});
    ASSERT_TRUE(probe.FindFreeMove(target, start, straight.distance, out, nullptr));
    EXPECT_LE(out.z, -0.8f);
    EXPECT_LT(out.x, 3.0f);
    EXPECT_TRUE(probe.TestViaCorner(legs, start, out, target, nullptr));

    // Walled in all round: false, out untouched.
    OwnedBox("right wall", Vec3{0.5f, 0, -3}, Vec3{8, 2, -0.9f});
    OwnedBox("front wall", Vec3{1.5f, 0, -3}, Vec3{1.8f, 2, 3});
    out = Vec3{7, 7, 7};
    EXPECT_FALSE(probe.FindFreeMove(target, start, 0.5f, out, nullptr));
    ExpectNear(out, Vec3{7, 7, 7}, 0.0f);
}

TEST_F(MoveProbeTest, WorldGraphHullSweepIsAMoverlessProbe) {
    test::AddStaticBox(Vec3{-5, -1, -5}, Vec3{1.9f, 0, 5});
    test::AddStaticBox(Vec3{1.9f, -1, -5}, Vec3{2.5f, 3.0f, 5});
    const ai::HullSweepStepFn sweep = ai::GetHullSweepStep();
    ASSERT_NE(sweep, nullptr);
    ai::MoveResult viaGraph;
    ai::MoveResult direct;
    sweep(0, Vec3{0, 0, 0}, viaGraph, Vec3{5, 0, 0});
    HullProbe().SweepStep(Vec3{0, 0, 0}, direct, Vec3{5, 0, 0});
    EXPECT_EQ(viaGraph.kind, ai::kMoveNoGround);
    EXPECT_EQ(viaGraph.kind, direct.kind);
    EXPECT_EQ(viaGraph.distance, direct.distance);
    ExpectNear(viaGraph.reached, direct.reached, 0.0f);
}

TEST_F(MoveProbeTest, DebugDrawingQueuesStepsBlockersAndLegs) {
    ScopedCvarInt overlaps(ai::g_moverUseOverlaps, 0);
    test::AddStaticGround(0.0f);
    OwnedBox("pillar", Vec3{3, 0, -0.5f}, Vec3{3.5f, 2, 0.5f});
    auto owned = std::make_unique<GameDebugShapes>();
    GameDebugShapes& shapes = *owned;
    SetGameDebugShapes(&shapes);
    const MoveProbe probe = HullProbe();
    ai::MoveResult result;
    {
        ScopedCvarInt visualize(ai::g_aiVisualizeMoves, 1);
        probe.SweepStep(Vec3{0, 0, 0}, result, Vec3{6, 0, 0});
    }
    ASSERT_EQ(result.kind, ai::kMoveBlockedByEntity);
    // One green box per step walked, a red one for the blocked step, the
    // blocker's bounds in magenta.
    ASSERT_GE(shapes.GetCount(), 3u);
    const uint32_t steps = shapes.GetCount() - 2;
    for (uint32_t i = 0; i < steps; ++i) EXPECT_EQ(shapes.GetEntry(i)->m_colour, 0xFF00FF00u) << i;
    EXPECT_EQ(shapes.GetEntry(steps)->m_colour, 0xFFFF0000u);
    EXPECT_EQ(shapes.GetEntry(steps + 1)->m_colour, 0xFFFF00FFu);
    EXPECT_EQ(shapes.GetEntry(0)->m_kind, uint32_t(kDebugShapeOrientedBox));
    ExpectNear(shapes.GetEntry(0)->m_box.m_halfExtents, Vec3{0.4f, 0.75f, 0.4f}, 1e-5f);

    shapes.Clear();
    {
        ScopedCvarInt triangulation(ai::g_aiDebugTriangulation, 1);
        probe.TestViaCorner(result, Vec3{0, 0, 0}, Vec3{2, 0, 1}, Vec3{6, 0, 0}, nullptr);
    }
    ASSERT_EQ(shapes.GetCount(), 2u);
    EXPECT_EQ(shapes.GetEntry(0)->m_kind, uint32_t(kDebugShapeLine));
    EXPECT_EQ(shapes.GetEntry(0)->m_colour, 0xFF00FF00u);
    ExpectNear(shapes.GetEntry(1)->m_p0, Vec3{2, 0, 1}, 0.0f);
    EXPECT_EQ(shapes.GetEntry(1)->m_colour, 0xFFFF0000u);
    SetGameDebugShapes(nullptr);
}

} // namespace
} // namespace kyv::game
