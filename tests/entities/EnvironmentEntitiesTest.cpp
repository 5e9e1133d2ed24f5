// The shake and fade entities against a recording player view, the blood
// splat decal's ray and decal against static boxes of a physics world, and
// the pusher's modes and targets against dynamic bodies of that world.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "EntityLibraryTestWorld.h"
#include "core/ClassInfo.h"
#include "core/Cvar.h"
#include "core/NamedObjectRegistry.h"
#include "core/Rand.h"
#include "core/Timer.h"
#include "entities/BloodSplatDecal.h"
#include "entities/EntityLibraryClasses.h"
#include "entities/PhysPusher.h"
#include "entities/ScreenEffects.h"
#include "physics/PhysicsGroups.h"
#include "physics/PhysicsObject.h"
#include "physics/PhysicsWorld.h"
#include "script/ScriptServer.h"
#include "support/LogCapture.h"
#include "tests/world/StandInOnFootPlayer.h"
#include "world/entity/Decal.h"
#include "world/entity/EntityContainer.h"
#include "world/entity/EntityDefs.h"
#include "world/entity/GameClasses.h"
#include "world/entity/Variant.h"
#include "world/game/GameViews.h"

namespace kyv::game {
namespace {

// Sends inputs to spawned entities and checks what comes out the other end: requests recorded by
// the view, decals kept by a surface, velocities of physics bodies. Each test spawns from the
// script definitions below, sets fields or sends inputs through the fixture's helpers, then reads
// the recorder, the body or the captured log. The bare definitions show the classes' own defaults
// and the fuller ones show that script keys override them. The view, container, definitions and
// physics world are reached through globals, so the fixture installs them before a test and takes
// them out after it.
constexpr const char* kEnvironmentDefs = "Def = {"
                              " shake = { class = 'EnvShake' },"
                              " strong_shake = { class = 'EnvShake', amplitude = 3, frequency = 40, radius = 12,"
                              "                  duration = 2, player_oriented = true },"
                              " fade = { class = 'EnvFade' },"
                              " red_fade = { class = 'EnvFade', fade_color = Vec3(1, 0.5, 0), fade_alpha = 0.5 },"
                              " splat = { class = 'BloodSplatDecal' },"
                              " pusher = { class = 'PhysPusher' },"
                              " crate = { class = 'BaseEntity', physics = { solid_type = 2, mass = 2 } },"
                              " marker = { class = 'BaseEntity' },"
                              "}";

// What the entities asked of the view.
class RecordingView : public ai::IPlayerView {
public:
    // One recorded request. AddShake fills it by position from its own arguments, so the field
    // order has to follow that call: four of the fields are plain floats, and a swap would compile
    // and only show as wrong numbers.
    struct Shake {
        Vec3 origin;
        float radius, amplitude, frequency, duration;
        int32_t id;
    };
    struct Fade {
        ai::ViewColour colour;
        float time;
    };

    // Writes nothing, and LoadState reads nothing and answers true, so the two agree on an empty
    // record.
    void SaveState(BinaryBuffer& out) const override { (void)out; }
    bool LoadState(BinaryBuffer& in) override {
        (void)in;
        return true;
    }
    // Only fades are kept. Flash records nothing, so an entity that flashed instead of fading
    // would leave the list empty and fail the count.
    void FadeTo(const ai::ViewColour& colour, float time) override { fades.push_back({colour, time}); }
    void Flash(const ai::ViewColour& colour, float time) override { (void)colour, (void)time; }
    void AddShake(const Vec3& origin, float radius, float amplitude, float frequency, float duration,
                  int32_t id) override {
        shakes.push_back({origin, radius, amplitude, frequency, duration, id});
    }
    void AddShakeOnce(const Vec3& origin, float radius, float amplitude, float frequency, float duration,
                      int32_t id) override {
        // Lands in the same list as AddShake, so the count alone does not tell the two requests
        // apart; the id recorded with each shake is what the tests look at.
        AddShake(origin, radius, amplitude, frequency, duration, id);
    }
    void Reset() override {}
    void GetShake(Vec3& offset, float& roll) const override {
        // Both outputs are written even though there is no shake, so a caller never reads them
        // uninitialised.
        offset = Vec3{};
        roll = 0.0f;
    }
    void Update(const Vec3& viewPosition, float dt, const Matrix4& cameraTransform) override {
        (void)viewPosition, (void)dt, (void)cameraTransform;
    }
    void DrawFade() override {}
    void SetScreenEffectEntity(int32_t slot, ai::BaseEntity* entity) override { (void)slot, (void)entity; }
    void ClearScreenEffects() override {}
    void SetWheelSurface(int32_t surface, uint32_t colour) override { (void)surface, (void)colour; }
    ai::BaseEntity* StartScreenEffect(int32_t slot, const char* name) override {
        (void)slot, (void)name;
        return nullptr;
    }

    std::vector<Shake> shakes;
    std::vector<Fade> fades;
};

// A level body that keeps the decals it is asked to place.
class DecalSurface : public ai::BaseEntity {
public:
    struct Placed {
        std::string name;
        Vec3 position, normal, tangent;
        float size;
        int32_t bone;
    };
    void AddDecal(ai::Decal* decal, const Vec3& position, const Vec3& normal, const Vec3& tangent, float size,
                  int32_t bone) override {
        // The name goes into the record's own string, so the record stays readable whatever
        // becomes of the decal object afterwards.
        placed.push_back({decal->GetName(), position, normal, tangent, size, bone});
    }
    // Answers 3 for a body and 0 for null. A decal that arrives with bone 3 therefore shows that
    // the entity asked with the body its ray hit and passed the answer on.
    int32_t GetBoneOfPhysicsObject(const PhysicsObject* body) const override { return body != nullptr ? 3 : 0; }
    std::vector<Placed> placed;
};

// A rotation whose local Z axis (the splat's ray) points along world Y
// times sign.
Matrix4 Facing(float sign) {
    // Rows are the local axes. Row 1 turns along with row 2 so that the matrix stays a proper
    // rotation: for sign -1 they are (0, 0, 1) and (0, -1, 0), and X cross Y still gives Z.
    // Changing row 2 alone would leave the axes skewed or mirrored.
    Matrix4 m = Matrix4::Identity();
    m.SetRow(1, Vec3{0.0f, 0.0f, -sign});
    m.SetRow(2, Vec3{0.0f, sign, 0.0f});
    return m;
}

// Builds a whole world for each test and hands out entities already checked for null. GoogleTest
// makes a new fixture object per test, so the recorded shakes and fades start empty, while the
// globals it installs must be undone in TearDown.
class EnvironmentEntitiesTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Closed registration and the log dispatcher outlast a single test, as TearDown undoes
        // neither; the guards keep the second and later tests from setting them up again.
        if (!IsCvarRegistrationClosed()) CloseCvarRegistration();
        if (!GetLogDispatcher()) CreateLogDispatcher();
        m_log = std::make_unique<test::LogCapture>();
        test::StartEntityLibraryWorld(kEnvironmentDefs, m_defs);
        // A failed ASSERT inside a helper returns from that helper only, so SetUp has to look for
        // the failure itself or it would carry on with half a world.
        if (::testing::Test::HasFatalFailure()) return;
        test::StartEntityLibraryPhysics();
        if (::testing::Test::HasFatalFailure()) return;
        m_container = ai::CreateEntityContainer();
        ASSERT_NE(m_container, nullptr);
        ai::SetPlayerView(0, &m_view);
    }
    void TearDown() override {
        // Runs even after a fatal failure in SetUp, so some of these may not have been set up. The
        // view goes first because the global points into this fixture, the container goes before
        // the physics world because its entities hold bodies there, and the definitions stop being
        // the global ones before they are cleared.
        test::ClearStandInOnFootPlayer();
        ai::SetPlayerView(0, nullptr);
        ai::DestroyEntityContainer();
        PhysicsWorld::Reset();
        PhysicsWorld::Shutdown();
        ai::SetEntityDefs(nullptr);
        m_defs.Clear();
        GetScriptServer().Shutdown();
        m_log.reset();
    }

    // The cast is unchecked: T has to be the class the definition names, or a base of it. A failed
    // spawn is reported but does not stop the test, and null is passed on to the caller.
    template <class T = ai::BaseEntity>
    T* Spawn(const char* def, const char* name) {
        ai::BaseEntity* entity = m_container->SpawnEntityByDefName(name, def);
        EXPECT_NE(entity, nullptr) << def;
        return static_cast<T*>(entity);
    }
    // Values travel as text, as in "7.5" or "1 0.5 0", so the entity's own conversion is tested
    // along with the input. Without text the variant stays as constructed. A refused input fails
    // the test by name.
    static void Input(ai::BaseEntity* entity, const char* name, const char* text = nullptr,
                      ai::BaseEntity* activator = nullptr) {
        ai::Variant value;
        if (text != nullptr) value.SetString(text);
        EXPECT_TRUE(entity->AcceptEvent(name, activator, nullptr, value)) << name;
    }
    // A dynamic crate with its body, at the position.
    ai::BaseEntity* Crate(const char* name, const Vec3& position) {
        ai::BaseEntity* crate = Spawn("crate", name);
        // The position is set before the body is made, so that InitPhysics already finds the crate
        // where it should stand.
        crate->SetPos(position);
        EXPECT_TRUE(crate->InitPhysics());
        EXPECT_NE(crate->m_physicsObject, nullptr);
        return crate;
    }

    ai::EntityDefs m_defs;
    ai::EntityContainer* m_container = nullptr;
    RecordingView m_view;
    std::unique_ptr<test::LogCapture> m_log;
};

// Too large a number is stored as the upper bound (20, 200, 1000 or 360) and a negative one as 0,
// while values inside the range, such as 7.5 and 199, pass unchanged. The nan case matters because
// nan fails every ordered comparison, so a plain pair of bound checks could let it through; it has
// to be stored as 0.
TEST_F(EnvironmentEntitiesTest, ShakeValuesAreHeldInTheirBounds) {
    auto* shake = Spawn<EnvShake>("shake", "shake");
    struct Case {
        const char* input;
        const char* text;
        // A pointer to member lets one table cover four fields; the loop reads the chosen one with
        // ->* from the same entity, which every case overwrites.
        float EnvShake::*member;
        float stored;
    };
    const Case cases[] = {
        {"SetAmplitude", "-3", &EnvShake::m_amplitude, 0.0f},
        {"SetAmplitude", "25", &EnvShake::m_amplitude, 20.0f},
        {"SetAmplitude", "7.5", &EnvShake::m_amplitude, 7.5f},
        {"SetAmplitude", "nan", &EnvShake::m_amplitude, 0.0f},
        {"SetFrequency", "250", &EnvShake::m_frequency, 200.0f},
        {"SetFrequency", "199", &EnvShake::m_frequency, 199.0f},
        {"SetRadius", "1000", &EnvShake::m_radius, 1000.0f},
        {"SetRadius", "1e30", &EnvShake::m_radius, 1000.0f},
        {"SetDuration", "400", &EnvShake::m_duration, 360.0f},
        {"SetDuration", "-0.5", &EnvShake::m_duration, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.input) + " " + c.text);
        Input(shake, c.input, c.text);
        EXPECT_EQ(shake->*c.member, c.stored);
    }
}

TEST_F(EnvironmentEntitiesTest, StartShakeCentresOnTheEntity) {
    auto* plain = Spawn<EnvShake>("shake", "plain");
    EXPECT_EQ(plain->m_amplitude, 0.8f); // the defaults of a bare definition
    EXPECT_EQ(plain->m_frequency, 80.0f);
    EXPECT_EQ(plain->m_radius, 30.0f);
    EXPECT_EQ(plain->m_duration, 5.0f);
    EXPECT_FALSE(plain->m_playerOriented);
    // Centred on the on-foot player when there is one; there is none.
    auto* strong = Spawn<EnvShake>("strong_shake", "strong");
    EXPECT_TRUE(strong->m_playerOriented);
    strong->SetPos(Vec3{4.0f, 5.0f, 6.0f});
    // Sent twice to show that a second request is not merged with the first: two records are
    // expected, alike in every value.
    Input(strong, "StartShake");
    Input(strong, "StartShake");
    ASSERT_EQ(m_view.shakes.size(), 2u);
    for (const RecordingView::Shake& s : m_view.shakes) {
        EXPECT_EQ(s.origin.x, 4.0f);
        EXPECT_EQ(s.origin.y, 5.0f);
        EXPECT_EQ(s.origin.z, 6.0f);
        EXPECT_EQ(s.radius, 12.0f);
        EXPECT_EQ(s.amplitude, 3.0f);
        EXPECT_EQ(s.frequency, 40.0f);
        EXPECT_EQ(s.duration, 2.0f);
        EXPECT_EQ(s.id, -1); // a new shake each time
    }
    // Without a view the request goes nowhere.
    ai::SetPlayerView(0, nullptr);
    Input(strong, "StartShake");
    EXPECT_EQ(m_view.shakes.size(), 2u);
}

TEST_F(EnvironmentEntitiesTest, PlayerOrientedShakeCentresOnTheOnFootPlayer) {
    auto* plain = Spawn<EnvShake>("shake", "plain");
    auto* oriented = Spawn<EnvShake>("strong_shake", "oriented");
    plain->SetPos(Vec3{1.0f, 2.0f, 3.0f});
    oriented->SetPos(Vec3{4.0f, 5.0f, 6.0f});
    ai::BaseEntity* player = Spawn("marker", "player");
    player->SetPos(Vec3{-7.0f, 0.5f, 9.0f});
    struct Case {
        const char* name;
        EnvShake* shake;
        bool player; // installed
        bool dead;
        Vec3 centre;
    };
    // The dead player gives the same centre as the living one, so only the presence of a player
    // counts. The last case has a player installed but the plain definition, which must keep to
    // its own position.
    const Case cases[] = {
        {"oriented, with a player", oriented, true, false, {-7.0f, 0.5f, 9.0f}},
        {"oriented, with a dead player", oriented, true, true, {-7.0f, 0.5f, 9.0f}},
        {"oriented, no player", oriented, false, false, {4.0f, 5.0f, 6.0f}},
        {"not oriented, with a player", plain, true, false, {1.0f, 2.0f, 3.0f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::SetStandInOnFootPlayer(c.player ? player : nullptr);
        // Set or cleared in every case, so the dead flag of one case does not leak into the next.
        // The bit operations yield int, hence the cast back to the width of the flags.
        player->m_flags =
            uint8_t(c.dead ? player->m_flags | ai::kEntityDead : player->m_flags & ~ai::kEntityDead);
        m_view.shakes.clear();
        Input(c.shake, "StartShake");
        ASSERT_EQ(m_view.shakes.size(), 1u);
        EXPECT_EQ(m_view.shakes[0].origin, c.centre);
    }
}

TEST_F(EnvironmentEntitiesTest, FadeColourAndRequest) {
    auto* fade = Spawn<EnvFade>("fade", "fade");
    EXPECT_EQ(fade->m_color, 0xFF000000u);
    EXPECT_EQ(fade->m_alpha, 1.0f);
    EXPECT_EQ(fade->m_fadeTime, 2.0f);
    struct Case {
        const char* text;
        uint32_t colour;
    };
    // Each channel is multiplied by 255, cut to a whole number and kept as one byte, in the order
    // alpha, red, green, blue. So 0.5 gives 127.5, then 127, which is 7F; 2 gives 510, which wraps
    // to 254 or FE; -0.5 gives -127, which wraps to 129 or 81. Nan becomes 0, and the top byte
    // stays FF throughout.
    const Case cases[] = {
        {"1 0.5 0", 0xFFFF7F00u},
        {"0 0 1", 0xFF0000FFu},
        {"2 0 0", 0xFFFE0000u},   // 510 modulo 256
        {"-0.5 0 0", 0xFF810000u}, // -127 modulo 256
        {"nan 1 0", 0xFF00FF00u},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Input(fade, "SetFadeColor", c.text);
        EXPECT_EQ(fade->m_color, c.colour);
    }
    Input(fade, "SetFadeColor", "1 0.5 0");
    // The alpha sent to the view comes from this value and not from the colour's top byte, which
    // is still FF: the request below must carry 0.
    Input(fade, "SetFadeAlpha", "0");
    Input(fade, "SetFadeTime", "1.5");
    Input(fade, "StartFade");
    ASSERT_EQ(m_view.fades.size(), 1u);
    EXPECT_EQ(m_view.fades[0].colour.r, 1.0f);
    // Green has been through a byte, so the view gets 127/255, about 0.498, rather than the 0.5
    // that was typed.
    EXPECT_NEAR(m_view.fades[0].colour.g, 127.0f / 255.0f, 1e-6f);
    EXPECT_EQ(m_view.fades[0].colour.b, 0.0f);
    EXPECT_EQ(m_view.fades[0].colour.a, 0.0f);
    EXPECT_EQ(m_view.fades[0].time, 1.5f);

    // Colour and alpha come from the definition's keys, the colour packed just as the input packs
    // it. The definition gives no time, so the default of 2 stands.
    auto* red = Spawn<EnvFade>("red_fade", "red");
    EXPECT_EQ(red->m_color, 0xFFFF7F00u);
    EXPECT_EQ(red->m_alpha, 0.5f);
    EXPECT_EQ(red->m_fadeTime, 2.0f);
}

// Mode 0 treats the value as a force: 5 on mass 2 for 1/60 of a second gives about 0.042. Mode 1
// is an impulse, 5 / 2 = 2.5 at once. Mode 2 sets the velocity to 5 whatever the mass. Mode 7
// gives no linear push, yet still wakes the body and spins it.
TEST_F(EnvironmentEntitiesTest, PusherModes) {
    struct Case {
        const char* what;
        int32_t mode;
        bool atPos;
        bool step; // forces act over the next step
        Vec3 velocity;
        bool exact;
    };
    // Mass 2, value 5, along +Z (identity rotation).
    const Case cases[] = {
        {"force", 0, false, true, Vec3{0.0f, 0.0f, 5.0f / 2.0f / 60.0f}, false},
        {"force at the pusher", 0, true, true, Vec3{0.0f, 0.0f, 5.0f / 2.0f / 60.0f}, false},
        {"impulse", 1, false, false, Vec3{0.0f, 0.0f, 2.5f}, false},
        {"impulse at the pusher", 1, true, false, Vec3{0.0f, 0.0f, 2.5f}, false},
        {"set velocity", 2, true, false, Vec3{0.0f, 0.0f, 5.0f}, true},
        {"no linear push", 7, true, false, Vec3{0.0f, 0.0f, 0.0f}, true},
    };
    int32_t index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The index moves on here, so crate0 stands at x = 5, crate1 at x = 10 and so on. Crates
        // of earlier cases stay in the world, hence the spacing.
        const std::string name = "crate" + std::to_string(index++);
        ai::BaseEntity* crate = Crate(name.c_str(), Vec3{float(index) * 5.0f, 0.0f, 0.0f});
        auto* pusher = Spawn<PhysPusher>("pusher", ("pusher" + name).c_str());
        // Half a unit behind the crate on the push axis. The push line runs through the crate's
        // position, so pushing at the pusher's point adds no turning of its own and the spin can
        // be compared exactly.
        pusher->SetPos(Vec3{float(index) * 5.0f, 0.0f, -0.5f});
        pusher->m_impactMode = c.mode;
        pusher->m_atPos = c.atPos;
        pusher->m_value = 5.0f;
        pusher->m_target1 = name.c_str();
        m_log->Clear(); // the physics materials' script is not in these tests' data
        // A crate at rest sleeps; the push wakes it.
        crate->m_physicsObject->PutToSleep();
        ASSERT_TRUE(crate->m_physicsObject->IsSleeping());
        Input(pusher, "Trigger");
        PhysicsObject* body = crate->m_physicsObject;
        EXPECT_FALSE(body->IsSleeping());
        // A force turns into velocity only when the world steps; impulses and set velocities are
        // read at once, before a step can alter them.
        if (c.step) PhysicsWorld::Step(1.0f / 60.0f);
        const Vec3 v = body->GetLinearVelocity();
        // For the force cases this allows about 0.0084 around 0.042, room for what the step does
        // besides the push, yet still well short of zero. The exact cases allow no difference at
        // all along Z.
        const float tolerance = c.exact ? 0.0f : 0.2f * std::fabs(c.velocity.z) + 1e-4f;
        EXPECT_NEAR(v.x, c.velocity.x, tolerance + 1e-4f);
        EXPECT_NEAR(v.z, c.velocity.z, tolerance);
        if (c.step) {
            EXPECT_GT(v.z, 0.0f);
        }
        // Every mode sets the spin about the push axis.
        const Vec3 w = body->GetAngularVelocity();
        // Compared exactly, so only where no step has run since the spin was set.
        if (!c.step) {
            EXPECT_EQ(w.x, 0.0f);
            EXPECT_EQ(w.y, 0.0f);
            EXPECT_EQ(w.z, PhysPusher::kSpinRate);
        }
        EXPECT_EQ(m_log->Count(LOG_ERROR), 0) << (m_log->Empty() ? "" : m_log->Texts().back());
    }
}

TEST_F(EnvironmentEntitiesTest, PusherTargets) {
    ai::BaseEntity* crates[4] = {Crate("c1", Vec3{0, 0, 0}), Crate("c2", Vec3{5, 0, 0}), Crate("c3", Vec3{10, 0, 0}),
                                 Crate("c4", Vec3{15, 0, 0})};
    ai::BaseEntity* marker = Spawn("marker", "bodiless");
    auto* pusher = Spawn<PhysPusher>("pusher", "pusher");
    // Turned so that its local Z axis lies along world X.
    Matrix4 turned = Matrix4::RotationY(1.5707964f);
    pusher->SetTransform(turned);
    // Row 2 is the local Z axis in world space. The expected velocities are built from it, so they
    // hold for either sign of X and for the rounding of the angle.
    const Vec3 axis = pusher->GetWorldTransform().GetRow(2);
    // Setting the velocity gives exact results without a step, which lets the same four crates
    // serve every case.
    pusher->m_impactMode = 2;
    pusher->m_value = 8.0f;
    struct Case {
        const char* what;
        const char* targets[4];
        ai::BaseEntity* activator;
        bool pushed[4];
        int32_t errors;
    };
    const Case cases[] = {
        {"only target3", {"", "", "c3", ""}, nullptr, {false, false, true, false}, 0},
        {"all four", {"c1", "c2", "c3", "c4"}, nullptr, {true, true, true, true}, 0},
        {"the activator", {"!activator", "", "", ""}, crates[1], {false, true, false, false}, 0},
        {"a missing name and a bodiless target are skipped",
         {"nobody", "bodiless", "c4", ""},
         nullptr,
         {false, false, false, true},
         2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (ai::BaseEntity* crate : crates) {
            // Clears what the previous case left behind; otherwise a crate pushed earlier would
            // still count as pushed.
            crate->m_physicsObject->SetLinearVelocity(Vec3{});
            crate->m_physicsObject->SetAngularVelocity(Vec3{});
        }
        pusher->m_target1 = c.targets[0];
        pusher->m_target2 = c.targets[1];
        pusher->m_target3 = c.targets[2];
        pusher->m_target4 = c.targets[3];
        m_log->Clear();
        Input(pusher, "Trigger", nullptr, c.activator);
        for (int32_t i = 0; i < 4; ++i) {
            SCOPED_TRACE(i);
            const Vec3 v = crates[i]->m_physicsObject->GetLinearVelocity();
            const Vec3 w = crates[i]->m_physicsObject->GetAngularVelocity();
            const float speed = c.pushed[i] ? 8.0f : 0.0f;
            const float spin = c.pushed[i] ? PhysPusher::kSpinRate : 0.0f;
            EXPECT_NEAR(v.x, axis.x * speed, 1e-4f);
            EXPECT_NEAR(v.z, axis.z * speed, 1e-4f);
            EXPECT_NEAR(w.x, axis.x * spin, 1e-4f);
        }
        // An empty target name logs nothing. In the last case the unknown name and the target
        // without a body log one error each, and c4, listed after them, is still pushed.
        EXPECT_EQ(m_log->Count(LOG_ERROR), c.errors);
    }
    EXPECT_NEAR(std::fabs(axis.x), 1.0f, 1e-5f); // the cases push along X
    // The log is cleared at the start of each case, so these two lines look at the last case only.
    // A case added after it would make them fail.
    EXPECT_EQ(m_log->Count(LOG_ERROR, "Could not find target 'nobody' for PhysPusher 'pusher'"), 1);
    EXPECT_EQ(m_log->Count(LOG_ERROR, "Target 'bodiless' for PhysPusher 'pusher' has no physics"), 1);
    (void)marker;
}

TEST_F(EnvironmentEntitiesTest, SurfaceTangentIsAUnitVectorAcrossTheNormal) {
    // All are unit length, for instance 0.48, 0.6, 0.64. The ones along the axes matter most: a
    // cross product with a fixed axis vanishes when the normal lies along that axis, so a tangent
    // built that way needs another choice there.
    const Vec3 normals[] = {{0, 1, 0}, {0, -1, 0}, {1, 0, 0}, {0, 0, 1}, {0.6f, 0.8f, 0}, {0.48f, 0.6f, 0.64f}};
    for (const Vec3& n : normals) {
        SCOPED_TRACE(std::to_string(n.x) + " " + std::to_string(n.y) + " " + std::to_string(n.z));
        const Vec3 t = BloodSplatDecal::SurfaceTangent(n);
        EXPECT_NEAR(Dot(t, t), 1.0f, 1e-3f);
        EXPECT_NEAR(Dot(t, n), 0.0f, 1e-3f);
    }
}

TEST_F(EnvironmentEntitiesTest, BloodSplatPlacement) {
    // A floor box of group 1 whose top lies at y = 0, owned by a surface
    // that keeps its decals, and a wall of another group the ray ignores.
    DecalSurface floor;
    Matrix4 below = Matrix4::Identity();
    below.SetTranslation(Vec3{0.0f, -1.0f, 0.0f});
    PhysicsObject* floorBody = PhysicsWorld::CreateStaticBox(nullptr, Vec3{20.0f, 1.0f, 20.0f}, below, 1);
    ASSERT_NE(floorBody, nullptr);
    // The ray hits a body, and the owner set here is how the splat gets from that body to the
    // entity that takes the decal.
    floorBody->m_owner = &floor;

    struct Case {
        const char* what;
        Vec3 position;
        bool down; // local Z turned to point down
        bool placed;
        float maxSize;
    };
    // The two heights bracket the ray's reach: 9.5 above the floor still hits and 10.5 misses. The
    // larger maximum size in the last case shows that the size follows the field and not a
    // constant.
    const Case cases[] = {
        {"above the floor, facing down", {1.0f, 2.0f, 3.0f}, true, true, 2.0f},
        {"facing up, away from the floor", {1.0f, 2.0f, 3.0f}, false, false, 2.0f},
        {"too high above the floor", {0.0f, 10.5f, 0.0f}, true, false, 2.0f},
        {"just within reach", {0.0f, 9.5f, 0.0f}, true, true, 4.0f},
    };
    // A fixed seed keeps the random sizes and decal names the same from run to run.
    SRand(7);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        floor.placed.clear();
        auto* splat = Spawn<BloodSplatDecal>("splat", m_container->GenerateUniqueName("splat"));
        ASSERT_NE(splat, nullptr);
        Matrix4 placed = Facing(c.down ? -1.0f : 1.0f);
        placed.SetTranslation(c.position);
        splat->SetTransform(placed);
        splat->m_maxSize = c.maxSize;
        EXPECT_TRUE(splat->PostLoad());
        EXPECT_TRUE(splat->IsUpdating()); // project_on_start
        // One update is the splat's whole life: it casts the ray, places a decal if something was
        // hit, and removes itself either way.
        splat->Update();
        EXPECT_TRUE(splat->IsRemoved()); // placed or not
        ASSERT_EQ(floor.placed.size(), c.placed ? 1u : 0u);
        if (!c.placed) continue;
        const DecalSurface::Placed& p = floor.placed[0];
        EXPECT_NEAR(p.position.x, c.position.x, 1e-3f);
        EXPECT_NEAR(p.position.y, 0.0f, 1e-3f);
        EXPECT_NEAR(p.position.z, c.position.z, 1e-3f);
        EXPECT_NEAR(p.normal.y, 1.0f, 1e-4f);
        EXPECT_NEAR(p.tangent.y, 0.0f, 1e-3f); // lies in the floor
        EXPECT_NEAR(Dot(p.tangent, p.tangent), 1.0f, 1e-3f);
        // The size is drawn between half the maximum and the maximum: 1 to 2 in the first case, 2
        // to 4 in the last.
        EXPECT_GE(p.size, c.maxSize * 0.5f);
        EXPECT_LE(p.size, c.maxSize);
        EXPECT_TRUE(p.name == "man_blood_01" || p.name == "man_blood_02" || p.name == "man_blood_03") << p.name;
        EXPECT_EQ(p.bone, 3);
    }

    // Off at the start, it waits for ProjectDecal.
    auto* later = Spawn<BloodSplatDecal>("splat", m_container->GenerateUniqueName("splat"));
    later->m_projectOnStart = false;
    EXPECT_TRUE(later->PostLoad());
    EXPECT_FALSE(later->IsUpdating());
    // The input has only to switch updating on; no update follows here, so no decal is looked for.
    Input(later, "ProjectDecal");
    EXPECT_TRUE(later->IsUpdating());
    // The body lives on until TearDown resets the world, while the surface ends with this
    // function, so the link is cut first.
    floorBody->m_owner = nullptr;
}

TEST_F(EnvironmentEntitiesTest, BloodSplatsUseEveryKindAndSize) {
    DecalSurface floor;
    Matrix4 below = Matrix4::Identity();
    // Centre at -1 with a half height of 1 puts the top at y = 0, one unit under the splats.
    below.SetTranslation(Vec3{0.0f, -1.0f, 0.0f});
    PhysicsObject* floorBody = PhysicsWorld::CreateStaticBox(nullptr, Vec3{20.0f, 1.0f, 20.0f}, below, 1);
    ASSERT_NE(floorBody, nullptr);
    floorBody->m_owner = &floor;
    SRand(11);
    // Both start outside the possible range on the wrong side, so the first splat replaces them.
    float smallest = 10.0f, largest = 0.0f;
    for (int32_t i = 0; i < 60; ++i) {
        auto* splat = Spawn<BloodSplatDecal>("splat", m_container->GenerateUniqueName("splat"));
        Matrix4 placed = Facing(-1.0f);
        placed.SetTranslation(Vec3{0.0f, 1.0f, 0.0f});
        splat->SetTransform(placed);
        // Called directly, without PostLoad or Update, so the splat does not remove itself and the
        // loop has to do it.
        ASSERT_TRUE(splat->Project());
        splat->Remove();
    }
    ASSERT_EQ(floor.placed.size(), 60u);
    int32_t kinds[3] = {};
    for (const DecalSurface::Placed& p : floor.placed) {
        // Adds 1 for a match and 0 otherwise, comparing the text of the names.
        for (int32_t k = 0; k < 3; ++k) kinds[k] += p.name == BloodSplatDecal::kDecalNames[k];
        smallest = std::fmin(smallest, p.size);
        largest = std::fmax(largest, p.size);
    }
    for (int32_t k = 0; k < 3; ++k) EXPECT_GT(kinds[k], 0) << BloodSplatDecal::kDecalNames[k];
    // max_size 2: from 1 to 2, spread over that range.
    EXPECT_GE(smallest, 1.0f);
    EXPECT_LE(largest, 2.0f);
    // The range check alone would pass if every splat had the same size; these two require sizes
    // near both ends.
    EXPECT_LT(smallest, 1.3f);
    EXPECT_GT(largest, 1.7f);
    floorBody->m_owner = nullptr;
}

} // namespace
} // namespace kyv::game
