// The game's hook-up of the physics world: the program's physics service
// starts the world (its start-up script, the model collision hooks, the step
// hooks of the entities' physics) and stops it, a world exists only once the
// game logic creates one, the frame frees, steps and syncs it, and the real
// program starts headless without a physics error.
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "FrameCallRecorder.h"
#include "QuietServices.h"
#include "app/GameApp.h"
#include "app/GamePhysics.h"
#include "app/Services.h"
#include "core/Cvar.h"
#include "core/FileServer.h"
#include "core/Log.h"
#include "physics/PhysicsHooks.h"
#include "physics/PhysicsObject.h"
#include "physics/PhysicsShared.h"
#include "physics/PhysicsWorld.h"
#include "render/CollisionModelService.h"
#include "script/ScriptServer.h"
#include "support/GameRun.h"
#include "support/GameTestSupport.h"
#include "support/LogCapture.h"
#include "support/TempDataFolder.h"
#include "world/entity/BaseEntity.h"

namespace kyv {
namespace {

using test::CvarScope;

constexpr const char* kStartScript = "gamedata/physics/main.lua";

// Bytes no collision image starts with: the loader refuses them with its
// own ERROR line, which shows that the hook reached it.
const char kNotAnImage[16] = "not a collision";

std::string Joined(const test::LogCapture& log) {
    std::string text;
    for (const std::string& line : log.Lines()) text += line + "\n";
    return text;
}

class PhysicsGameTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { s_documents = test::PrepareGameTestProcess("/tmp/kyv-physics-game-XXXXXX"); }
    static void TearDownTestSuite() { test::RemoveTestDocuments(s_documents); }
    void SetUp() override {
        ResetGameServices();
        ASSERT_TRUE(m_data.Create("kyv-physics-game"));
    }
    void TearDown() override {
        GetGamePhysics().Shutdown();
        ResetGameServices();
        GetScriptServer().Shutdown();
        GetFileServer()->Shutdown();
        m_data.Remove();
    }

    // Indexes the data folder (with the bundled start-up script unless
    // script says otherwise) and starts the script server.
    void StartScripts(const std::string& script, bool withScript = true) {
        if (withScript) m_data.Put(kStartScript, script);
        ASSERT_TRUE(m_data.Index());
        ASSERT_TRUE(GetScriptServer().Init()) << GetScriptServer().GetLastMessage();
    }
    void StartScripts() { StartScripts(test::ReadFile((test::LaidOutData() / kStartScript).string())); }

    static inline std::string s_documents;
    test::TempDataFolder m_data;
};

TEST_F(PhysicsGameTest, TheProgramsPhysicsServiceIsTheWorlds) {
    PhysicsService& service = *GetGameServices().physics;
    EXPECT_EQ(&service, static_cast<PhysicsService*>(&GetGamePhysics()));
    // Nothing started yet: no world, and the frame's calls do nothing.
    EXPECT_FALSE(service.Exists());
    service.FreeDeletedObjects();
    service.DeactivateAllBodies();
    service.Step(1.0f);
    service.Shutdown();
    EXPECT_FALSE(GetGamePhysics().IsStarted());
}

// The start goes on whatever the script does; only a missing or failing
// script is reported.
TEST_F(PhysicsGameTest, StartUpRunsTheStartScriptAndReportsOnlyItsFailure) {
    struct Case {
        const char* name;
        bool withScript;
        const char* script;
        bool reported;
    };
    const std::string bundled = test::ReadFile((test::LaidOutData() / kStartScript).string());
    ASSERT_FALSE(bundled.empty()) << "the bundled start-up script is laid out";
    const Case cases[] = {
        {"the bundled script", true, bundled.c_str(), false},
        {"a script defining a table", true, "PhysicsSettings = { gravity = -9.8 }", false},
        {"no script", false, "", true},
        {"a script that does not compile", true, "this is not lua", true},
        {"a script that raises an error", true, "error('physics start-up')", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_data.ResetData();
        StartScripts(c.script, c.withScript);
        test::LogCapture log(LOG_ERROR | LOG_FATAL);
        EXPECT_TRUE(GetGamePhysics().Init());
        EXPECT_TRUE(GetGamePhysics().IsStarted());
        EXPECT_FALSE(GetGamePhysics().Exists()); // no level, no world
        if (c.reported)
            EXPECT_GT(log.CountContaining(LOG_ERROR, "main.lua"), 0) << Joined(log);
        else
            EXPECT_EQ(log.Count(LOG_ERROR | LOG_FATAL), 0) << Joined(log);
        GetGamePhysics().Shutdown();
        EXPECT_FALSE(GetGamePhysics().IsStarted());
        GetScriptServer().Shutdown();
    }
}

TEST_F(PhysicsGameTest, ModelCollisionImagesReachThePhysicsLoaderOnlyWhileStarted) {
    StartScripts();
    struct Phase {
        const char* name;
        bool started;
    };
    const Phase phases[] = {{"before the start", false}, {"started", true}, {"after the shutdown", false}};
    for (const Phase& p : phases) {
        SCOPED_TRACE(p.name);
        if (p.started) {
            ASSERT_TRUE(GetGamePhysics().Init());
        }
        test::LogCapture log(LOG_ERROR);
        EXPECT_EQ(LoadCollisionModel(kNotAnImage, sizeof kNotAnImage, "models/bad.mdp"), nullptr);
        ReleaseCollisionModel(nullptr);
        // Without the hooks a load fails silently; the loader says why.
        EXPECT_EQ(log.Count(LOG_ERROR), p.started ? 1 : 0) << Joined(log);
        if (p.started) GetGamePhysics().Shutdown();
    }
}

TEST_F(PhysicsGameTest, AWorldExistsFromItsCreationAndShutdownResetsOneLeftBehind) {
    StartScripts();
    ASSERT_TRUE(GetGamePhysics().Init());
    PhysicsService& service = GetGamePhysics();
    EXPECT_FALSE(service.Exists());

    ASSERT_TRUE(PhysicsWorld::CreateWorld(Vec3{-100.0f, -100.0f, -100.0f}, Vec3{100.0f, 100.0f, 100.0f}, 0.0f));
    EXPECT_TRUE(service.Exists());
    PhysicsMassParams params;
    params.m_mass = 1.0f;
    PhysicsObject* ball =
        PhysicsWorld::CreateDynamicSphere(Matrix4::Identity(), Vec3{0.0f, 10.0f, 0.0f}, 0.5f, 0, params);
    ASSERT_NE(ball, nullptr);

    // Half a second of free fall.
    service.Step(0.5f);
    Matrix4 m;
    const float fallen = 10.0f - ball->GetRealTransform(m).GetTranslation().y;
    EXPECT_NEAR(fallen, 0.5f * 9.8f * 0.25f, 0.2f);

    // The level's world is still there: the shutdown resets it first.
    service.Shutdown();
    EXPECT_FALSE(service.Exists());
    EXPECT_EQ(PhysicsWorld::m_world, nullptr);
    service.Shutdown(); // a second time does nothing
}

// The application's ray test is the world's closest-hit test: the body's
// group meets the mask, the flags' two low bits choose static or other
// bodies (neither: both), and the hit names the owning entity.
TEST_F(PhysicsGameTest, RayTestClosestFindsTheNearestBodyTheMaskAndFlagsAllow) {
    StartScripts();
    PhysicsService& service = GetGamePhysics();
    ASSERT_TRUE(service.Init());
    const Vec3 from{0.0f, 10.0f, 0.0f};
    const Vec3 down{0.0f, -10.0f, 0.0f};
    PhysicsService::RayHit hit;
    EXPECT_FALSE(service.RayTestClosest(from, down, ~0u, 0, hit)); // no world yet

    ASSERT_TRUE(PhysicsWorld::CreateWorld(Vec3{-50.0f, -50.0f, -50.0f}, Vec3{50.0f, 50.0f, 50.0f}, 0.0f));
    // A static floor with its top at y 0 (group 0, no owner) under a ball
    // spanning y 4 to 6 (group 3) owned by entity 7.
    Matrix4 floorPlace = Matrix4::Identity();
    floorPlace.SetTranslation(Vec3{0.0f, -1.0f, 0.0f});
    PhysicsObject* floor = PhysicsWorld::CreateStaticBox(nullptr, Vec3{20.0f, 1.0f, 20.0f}, floorPlace, 0);
    ASSERT_NE(floor, nullptr);
    PhysicsMassParams params;
    params.m_mass = 1.0f;
    PhysicsObject* ball =
        PhysicsWorld::CreateDynamicSphere(Matrix4::Identity(), Vec3{0.0f, 5.0f, 0.0f}, 1.0f, 3, params);
    ASSERT_NE(ball, nullptr);
    ASSERT_EQ(floor->m_collisionGroup, 1u);
    ASSERT_EQ(ball->m_collisionGroup, 8u);
    ai::BaseEntity owner;
    owner.m_id = ai::EntityId(7);
    ball->m_owner = &owner;

    struct Case {
        const char* name;
        Vec3 to;
        uint32_t mask, flags;
        bool hits;
        float y, fraction;
        int32_t entity;
    };
    const Case cases[] = {
        {"every group and kind: the ball first", down, ~0u, 0, true, 6.0f, 0.2f, 7},
        {"the ball's group left out: the floor", down, 1u, 0, true, 0.0f, 0.5f, -1},
        {"static bodies only: the floor", down, ~0u, 1, true, 0.0f, 0.5f, -1},
        {"other bodies only: the ball", down, ~0u, 2, true, 6.0f, 0.2f, 7},
        {"the decal flags test both kinds", down, 3u | 8u, 131, true, 6.0f, 0.2f, 7},
        {"flags naming no kind test both", down, ~0u, 8192, true, 6.0f, 0.2f, 7},
        {"a mask no body meets", down, 4u, 0, false, 0.0f, 0.0f, -1},
        {"a ray that ends above the ball", Vec3{0.0f, 7.0f, 0.0f}, ~0u, 0, false, 0.0f, 0.0f, -1},
        {"a ray past everything", Vec3{0.0f, 10.0f, 40.0f}, ~0u, 0, false, 0.0f, 0.0f, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        hit = PhysicsService::RayHit();
        EXPECT_EQ(service.RayTestClosest(from, c.to, c.mask, c.flags, hit), c.hits);
        if (!c.hits) {
            EXPECT_EQ(hit.entity, -1);
            continue;
        }
        EXPECT_NEAR(hit.position.x, 0.0f, 1e-3f);
        EXPECT_NEAR(hit.position.y, c.y, 1e-3f);
        EXPECT_NEAR(hit.normal.y, 1.0f, 1e-3f);
        EXPECT_NEAR(hit.fraction, c.fraction, 1e-4f);
        EXPECT_EQ(hit.entity, c.entity);
    }
    ball->m_owner = nullptr;
}

// The entities' share of the step: the physics layer's step hooks are in
// place while the service runs (the game's contact hooks stay), and the
// frame's sync reaches the game world only while a world exists.
TEST_F(PhysicsGameTest, TheServiceInstallsTheStepHooksAndSyncsEntitiesWhileAWorldExists) {
    struct CountingWorld : PhysicsGameWorld {
        void DispatchContactEvents() override { ++events; }
        int events = 0;
    } world;
    struct Restore {
        ~Restore() {
            SetPhysicsGameWorld(nullptr);
            SetPhysicsHooks({});
        }
    } restore;
    SetPhysicsGameWorld(&world);
    PhysicsHooks contacts;
    contacts.contactPairsUpdate = [](const PhysicsContact*, uint32_t) {};
    SetPhysicsHooks(contacts);
    StartScripts();
    PhysicsService& service = GetGamePhysics();

    ASSERT_TRUE(service.Init());
    EXPECT_EQ(g_physicsHooks.preStep, &PhysicsShared_PreStep);
    EXPECT_EQ(g_physicsHooks.postStep, &PhysicsShared_PostStep);
    EXPECT_EQ(g_physicsHooks.immovableContact, &PhysicsShared_OnImmovableContact);
    EXPECT_EQ(g_physicsHooks.contactPairsUpdate, contacts.contactPairsUpdate);
    service.SyncEntities(); // no world yet
    EXPECT_EQ(world.events, 0);

    ASSERT_TRUE(PhysicsWorld::CreateWorld(Vec3{-50.0f, -50.0f, -50.0f}, Vec3{50.0f, 50.0f, 50.0f}, 0.0f));
    service.SyncEntities();
    EXPECT_EQ(world.events, 1);

    service.Shutdown();
    EXPECT_EQ(g_physicsHooks.preStep, nullptr);
    EXPECT_EQ(g_physicsHooks.postStep, nullptr);
    EXPECT_EQ(g_physicsHooks.immovableContact, nullptr);
    EXPECT_EQ(g_physicsHooks.contactPairsUpdate, contacts.contactPairsUpdate);
    service.SyncEntities();
    EXPECT_EQ(world.events, 1);
}

// The frame's calls with the real service: the deferred frees before the
// worker step, the step only with a world and cl_physicsUpdate on.
class PhysicsFrameTest : public PhysicsGameTest {
protected:
    void SetUp() override {
        PhysicsGameTest::SetUp();
        GameServices s;
        s.physics = &GetGamePhysics();
        s.render = &m_render;
        s.scene = &m_scene;
        SetGameServices(s);
        SetGameApp(&m_app);
    }
    void TearDown() override {
        m_app.WaitTasks();
        SetGameApp(nullptr);
        PhysicsGameTest::TearDown();
    }

    test::QuietRender m_render;
    test::QuietScene m_scene;
    GameApp m_app{nullptr, nullptr};
    // Two sub-steps a frame.
    CvarScope m_fixed{"timer_fixedstep", "1"};
    CvarScope m_value{"timer_fixedvalue", "0.03125"};
};

TEST_F(PhysicsFrameTest, TheFrameStepsTheWorldWhenOneExistsAndTheCvarIsOn) {
    StartScripts();
    ASSERT_TRUE(GetGamePhysics().Init());
    const uint32_t before = PhysicsWorld::m_stepCounter;
    m_app.Frame(); // no world: nothing steps
    EXPECT_EQ(PhysicsWorld::m_stepCounter, before);

    ASSERT_TRUE(PhysicsWorld::CreateWorld(Vec3{-50.0f, -50.0f, -50.0f}, Vec3{50.0f, 50.0f, 50.0f}, 0.0f));
    const uint32_t created = PhysicsWorld::m_stepCounter;
    struct Case {
        const char* update;
        uint32_t subSteps;
    };
    const Case cases[] = {{"1", 2}, {"0", 0}, {"1", 2}};
    uint32_t expected = created;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.update);
        CvarScope update("cl_physicsUpdate", c.update);
        m_app.Frame();
        expected += c.subSteps;
        EXPECT_EQ(PhysicsWorld::m_stepCounter, expected);
        EXPECT_EQ(m_app.GetPhysicsSlot(), -1); // waited for within the frame
    }
}

TEST_F(PhysicsFrameTest, ADeletedBodyIsFreedByTheNextFrameBeforeItsStep) {
    StartScripts();
    ASSERT_TRUE(GetGamePhysics().Init());
    ASSERT_TRUE(PhysicsWorld::CreateWorld(Vec3{-50.0f, -50.0f, -50.0f}, Vec3{50.0f, 50.0f, 50.0f}, 0.0f));
    PhysicsMassParams params;
    params.m_mass = 2.0f;
    PhysicsObject* box = PhysicsWorld::CreateDynamicBox(Matrix4::Identity(), Matrix4::Identity(),
                                                        Vec3{0.5f, 0.5f, 0.5f}, 0, params);
    ASSERT_NE(box, nullptr);
    PhysicsWorld::DeleteObject(box);
    ASSERT_EQ(PhysicsWorld::m_deletedObjects.Count(), 1u);
    m_app.Frame();
    EXPECT_EQ(PhysicsWorld::m_deletedObjects.Count(), 0u);
}

// Recording stand-ins for the order of the frame's physics calls.
using test::Record;
using test::RecPhysics;
using test::TakeCalls;
struct VideoSound : test::QuietSound {
    bool IsVideoPlaying() override { return videoPlaying; }
    bool videoPlaying = false;
};
// Starts a video from the frame's UI update, as a menu choice would.
struct VideoUi : test::QuietUi {
    void Update(float, float) override {
        if (sound) sound->videoPlaying = true;
    }
    VideoSound* sound = nullptr;
};

class PhysicsFrameOrderTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!IsCvarRegistrationClosed()) CloseCvarRegistration();
        m_ui.sound = &m_sound;
        GameServices s;
        s.physics = &m_physics;
        s.render = &m_render;
        s.scene = &m_scene;
        s.sound = &m_sound;
        s.ui = &m_ui;
        SetGameServices(s);
        SetGameApp(&m_app);
        TakeCalls();
    }
    void TearDown() override {
        m_app.WaitTasks();
        SetGameApp(nullptr);
        ResetGameServices();
        TakeCalls();
    }

    RecPhysics m_physics;
    test::QuietRender m_render;
    test::QuietScene m_scene;
    VideoSound m_sound;
    VideoUi m_ui;
    GameApp m_app{nullptr, nullptr};
};

// A frame that ends early for a video leaves its step queued; the next frame
// runs it before freeing anything and before it starts a step of its own.
TEST_F(PhysicsFrameOrderTest, AStepLeftByAFrameThatEndedEarlyEndsBeforeTheNextFrees) {
    m_app.Frame();
    EXPECT_EQ(TakeCalls(), std::vector<std::string>{"physics.free"});
    EXPECT_GE(m_app.GetPhysicsSlot(), 0);

    m_sound.videoPlaying = false;
    m_ui.sound = nullptr;
    m_app.Frame();
    const std::vector<std::string> expected = {"physics.step", "physics.free", "physics.step", "physics.sync"};
    EXPECT_EQ(TakeCalls(), expected);
    EXPECT_EQ(m_app.GetPhysicsSlot(), -1);
}

// The real program, headless: the physics world starts (its script runs)
// and stops without an error.
using PhysicsRun = test::GameRun;

TEST_F(PhysicsRun, TheProgramStartsAndStopsThePhysicsWorldWithoutAnError) {
    ASSERT_EQ(Run({"-skiplogos", "-logFull", "-concmd", "wait 3; quit"}), 0) << Stderr();
    const std::string log = GameLog();
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.find("Can't initialize physics!"), std::string::npos) << log;
    // No ERROR line at all names the physics layer or its script.
    size_t at = 0;
    while ((at = log.find("[  ERROR]", at)) != std::string::npos) {
        const std::string line = log.substr(at, log.find('\n', at) - at);
        EXPECT_EQ(line.find("hysics"), std::string::npos) << line;
        EXPECT_EQ(line.find("main.lua"), std::string::npos) << line;
        ++at;
    }
}

} // namespace
} // namespace kyv
