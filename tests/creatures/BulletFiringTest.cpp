// Hitscan bullets: the perpendicular basis and the dispersion (every
// non-zero direction turned inside its cone), the impact-effect thinning,
// and FireBullet against a small physics world: spread damage and its
// flags, the pellet clamp, the player's alternating traces and sweeps, the
// ally and hierarchy rules with the impulse, the tracer speed, the AI
// stimulus and the debug drawing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "CreatureTestWorld.h"
#include "TestOnFootPlayer.h"
#include "core/Cvar.h"
#include "core/Rand.h"
#include "core/Timer.h"
#include "creatures/weapons/BulletFiring.h"
#include "entities/Tracer.h"
#include "physics/GameDebugShapes.h"
#include "physics/PhysicsGroups.h"
#include "physics/PhysicsObject.h"
#include "physics/PhysicsWorld.h"
#include "script/ScriptDict.h"
#include "script/ScriptServer.h"
#include "world/ai/AiStimulus.h"
#include "world/entity/DamageInfo.h"
#include "world/entity/Decal.h"
#include "world/entity/GameMaterial.h"

namespace kyv::game {
namespace {

// Fires hitscan shots into a world of static and dynamic boxes and reads back what they leave:
// damage and decals on the targets, particle effects caught by a recorder, body velocities,
// tracers, the AI stimulus and debug shapes. The perpendicular basis, the random offsets and the
// effect thinning are tested first, without a world. Fixture shots leave one origin along -Z, so
// the expected hits follow from the box coordinates. Two things carry over from shot to shot
// within a test: the impact history, which the fixture owns, and the game time, which tests set by
// hand.
constexpr float kBulletNow = 10.0f;
// The damage of one pellet. Expected totals are small multiples of it, such as 8 * 5 = 40, which a
// float holds exactly, so they are compared without a tolerance.
constexpr float kBulletDamage = 5.0f;
// Has to match the key of the effect table inside the wall material that SetUp builds in script.
constexpr const char* kBulletEffect = "common_bullet";

// Records the damage it takes and the decals placed on it.
class BulletTestTarget : public ai::BaseEntity {
public:
    static ClassInfo s_info;
    BulletTestTarget() { SetClass(&s_info); }
    // The base handler is not called, so a hit is only recorded and the same target can be shot
    // again and again within a test.
    void TakeDamage(const ai::DamageInfo& damage) override { m_damage.push_back(damage); }
    void AddDecal(ai::Decal* decal, const Vec3& position, const Vec3& normal, const Vec3& tangent, float size,
                  int32_t bone) override {
        (void)decal, (void)normal, (void)tangent, (void)size, (void)bone;
        m_decals.push_back(position);
    }
    std::vector<ai::DamageInfo> m_damage;
    std::vector<Vec3> m_decals;
};
// The name has to match the class given for target in kBulletDefs, and RegisterTestClasses has to
// register this info, or the targets can't be spawned.
ClassInfo BulletTestTarget::s_info = test::MakeTestClassInfo<BulletTestTarget>("BulletTestTarget");

constexpr const char* kBulletDefs = "Def = {"
                                    " target = { class = 'BulletTestTarget' },"
                                    " Tracer = { class = 'Tracer' },"
                                    "}";

// The materials' bound particle effects (bindEffect is on in the test
// material, so each particle effect arrives here).
class BulletEffectRecorder : public GameMaterialServices {
public:
    // Only the number of calls matters here; the tests compare it after each shot to see whether
    // particles were thinned out.
    bool SpawnBoundEffect(const char* effect, const Matrix4& frame, ai::BaseEntity* entity,
                          int32_t bone) override {
        (void)effect, (void)frame, (void)entity, (void)bone;
        ++m_particles;
        return true;
    }
    int m_particles = 0;
};

// A tolerance of 0 is allowed and asks for exact equality, which the thinning test uses for the
// stored position.
void BulletExpectNear(const Vec3& actual, const Vec3& expected, float tolerance) {
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
    EXPECT_NEAR(actual.z, expected.z, tolerance);
}

// Rounding can push the dot product of two unit vectors just past 1, where acos gives NaN; the
// clamp keeps it in range.
float BulletAngleBetween(const Vec3& a, const Vec3& b) {
    return std::acos(std::clamp(Dot(a.GetNormalized(), b.GetNormalized()), -1.0f, 1.0f));
}

// --- The basis and the dispersion ----------------------------------------------------

const Vec3 kBulletDirections[] = {
    {0.0f, 0.0f, -1.0f},   {1.0f, 0.0f, 0.0f},
    {0.0f, 1.0f, 0.0f},    {0.57735f, 0.57735f, 0.57735f},
    {-1.0f, -1.0f, -1.0f}, {0.57735f, 0.57735f, 0.577351f},
    {0.3f, -0.5f, 0.81f},  {0.70710f, 0.70710f, 0.0f},
};

// The directions include both axes and diagonals. Equal components are the hard case: a helper
// vector made by swapping components of (1, 1, 1) is the same vector, and the cross product would
// be zero. One entry differs from equal only in the sixth decimal.
TEST(BulletBasisTest, EveryNonZeroDirectionGetsAnOrthonormalBasis) {
    for (const Vec3& d : kBulletDirections) {
        SCOPED_TRACE(testing::Message() << d.x << " " << d.y << " " << d.z);
        // The list holds vectors that are not of unit length, such as (-1, -1, -1), so each one is
        // normalized before use.
        const Vec3 unit = d.GetNormalized();
        Vec3 a, b;
        MakePerpendicularBasis(unit, a, b);
        EXPECT_NEAR(a.Length(), 1.0f, 1e-3f);
        EXPECT_NEAR(b.Length(), 1.0f, 1e-3f);
        EXPECT_NEAR(Dot(a, unit), 0.0f, 1e-3f);
        EXPECT_NEAR(Dot(b, unit), 0.0f, 1e-3f);
        EXPECT_NEAR(Dot(a, b), 0.0f, 1e-3f);
    }
}

TEST(BulletBasisTest, DispersionStaysInTheConeAndTurnsEveryDirection) {
    // A fixed seed gives the same draws on each run, so a failure can be repeated.
    SRand(7);
    for (const Vec3& d : kBulletDirections) {
        SCOPED_TRACE(testing::Message() << d.x << " " << d.y << " " << d.z);
        const Vec3 unit = d.GetNormalized();
        // No cone: the direction itself, exactly.
        EXPECT_EQ(DisperseDirection(unit, 0.0f), unit.GetNormalized());
        // Collects the widest turn of 64 draws. It has to pass 0.02, a tenth of the cone, which
        // shows that the direction really was turned and not just returned.
        float largest = 0.0f;
        for (int i = 0; i < 64; ++i) {
            const Vec3 turned = DisperseDirection(unit, 0.2f);
            EXPECT_NEAR(turned.Length(), 1.0f, 1e-3f);
            const float angle = BulletAngleBetween(turned, unit);
            // The cone is a half angle in radians. An offset of length 1 scaled by sin(0.2) =
            // 0.1987 turns the direction by atan(0.1987) = 0.196, so even the rim of the disc
            // stays under 0.2.
            EXPECT_LE(angle, 0.2f + 1e-3f);
            largest = std::max(largest, angle);
        }
        // Three equal components are turned too.
        EXPECT_GT(largest, 0.02f);
    }
}

TEST(BulletBasisTest, DiscOffsetsStayInsideTheUnitDisc) {
    SRand(11);
    for (int i = 0; i < 2000; ++i) {
        // Both start outside the disc, so an output that is never written fails the check: 2 * 2 +
        // 2 * 2 = 8.
        float x = 2.0f, y = 2.0f;
        RandomDiscOffset(x, y);
        EXPECT_LE(x * x + y * y, 1.0f);
        // x has a tighter limit of its own, just short of the rim, besides the one for the disc.
        EXPECT_LE(std::fabs(x), 0.99f + 1e-5f);
    }
}

// --- The impact-effect thinning ---------------------------------------------------------

TEST(BulletImpactPartsTest, SoundOncePerMaterialParticlesThinnedDecalsOnRepeats) {
    // Two distinct material addresses; the parts never read through them.
    const GameMaterial* wall = reinterpret_cast<const GameMaterial*>(uintptr_t(0x1000));
    const GameMaterial* metal = reinterpret_cast<const GameMaterial*>(uintptr_t(0x2000));
    struct Case {
        bool newShot; // a new FireBullet call: a fresh material list
        const GameMaterial* material;
        Vec3 position;
        float time;
        uint32_t parts;
    };
    const uint32_t all = kEffectAll, noSound = kEffectParticles | kEffectDecal;
    // The rows run in order and share one history, so each depends on those before it; inserting
    // or moving one changes the results that follow. Sound looks only at the materials of this
    // shot. Particles need distance from the previous hit or enough time. A decal is dropped only
    // when a material repeats within the shot close to the previous hit. The row at +0.25 comes
    // 0.15 s after the previous hit but 0.25 s after the last particles, so the time has to be
    // counted from the particles.
    const Case cases[] = {
        {true, wall, {0, 0, 0}, kBulletNow, all},              // first hit of the shot
        {false, wall, {1, 0, 0}, kBulletNow, noSound},         // the wall again, far: no sound
        {false, wall, {1.1f, 0, 0}, kBulletNow, kEffectDecal}, // 0.1 away: no particles
        {false, wall, {1.11f, 0, 0}, kBulletNow, 0},           // 0.01 away: no decal either
        {false, metal, {1.11f, 0, 0}, kBulletNow, kEffectSound | kEffectDecal}, // a new material on the spot
        {true, wall, {1.11f, 0, 0}, kBulletNow + 0.1f, kEffectSound | kEffectDecal}, // next shot, same spot
        {true, wall, {1.11f, 0, 0}, kBulletNow + 0.25f, all},           // 0.2 s after the last particles
        {false, wall, {1.11f, 0, 0}, kBulletNow + 0.25f, 0},            // a repeat within 0.03
        {false, wall, {1.15f, 0, 0}, kBulletNow + 0.25f, kEffectDecal}, // 0.04 away: a decal
    };
    // The history lives across shots, while the material list beside it is replaced for each new
    // shot; mixing up the two lifetimes would bring sounds back or lose them.
    ImpactHistory history;
    BulletHitMaterials materials;
    int step = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(step++);
        if (c.newShot) materials = BulletHitMaterials{};
        EXPECT_EQ(TakeBulletImpactParts(history, materials, c.material, c.position, c.time), c.parts);
        // The position moves with each hit, even one that gives no parts. The hit at 1.11 gives
        // none, yet the next distance is measured from there.
        BulletExpectNear(history.m_position, c.position, 0.0f);
    }
    // The list keeps eight entries and no more.
    materials = BulletHitMaterials{};
    // The same wall is entered each time, so repeats take up entries too: twelve calls fill the
    // eight places and the last four must not write past the end.
    for (int i = 0; i < 12; ++i) TakeBulletImpactParts(history, materials, wall, Vec3{}, kBulletNow);
    EXPECT_EQ(materials.m_count, kMaxBulletPellets);
}

// --- FireBullet in a physics world ------------------------------------------------------

class BulletFiringTest : public test::CreatureWorldTest {
protected:
    const char* DefsScript() const override { return kBulletDefs; }
    void RegisterTestClasses() override { test::RegisterTestClass(BulletTestTarget::s_info, "BaseEntity"); }

    void SetUp() override {
        test::CreatureWorldTest::SetUp();
        if (HasFatalFailure()) return;
        GetGameTimer().SetGameTime(kBulletNow);
        // bindEffect sends the particles to the recorder and the decal entry leads to AddDecal on
        // the target, so both kinds of effect can be counted.
        ASSERT_TRUE(GetScriptServer().ExecuteString(
            "BulletTestMaterials = { wall = { phys = {}, common_bullet = {"
            " particle_effect = 'sparks', bindEffect = true, decal = 'hole' } } }",
            "materials"));
        ScriptDict all, wall;
        ASSERT_TRUE(GetScriptServer().GetGlobals().GetTable("BulletTestMaterials", all));
        ASSERT_TRUE(all.GetTable("wall", wall));
        m_wall = std::make_unique<GameMaterial>("wall", wall);
        ASSERT_TRUE(m_wall->Init());
        // Registers a raw pointer to a member of this fixture, so TearDown has to clear it before
        // the fixture goes away.
        SetGameMaterialServices(&m_effects);
        // The shooter's box lies at z 1 to 3, behind the origin, so shots along -Z can't hit the
        // shooter.
        m_shooter = Target("shooter", Vec3{-1, 0, 1}, Vec3{1, 2, 3});
        ASSERT_NE(m_shooter, nullptr);
        // Target puts each entity in group 1. Moving the shooter to group 2 keeps the ordinary
        // targets from counting as its allies, which would take no damage.
        m_shooter->SetRelationshipGroup(2);
        m_log->Clear();
    }
    void TearDown() override {
        // The player, the services, the recycled tracers and the stimuli are all held outside the
        // fixture and would leak into the next test if they were not cleared here.
        test::SetTestOnFootPlayer(nullptr, nullptr);
        SetGameMaterialServices(nullptr);
        Tracer::ClearRecycleList();
        ai::AiStimuli::Clear();
        // The material goes before the base takes down the world, since it was built from that
        // world's script tables and lends its physics material to the boxes.
        m_wall.reset();
        test::CreatureWorldTest::TearDown();
    }

    // A target entity owning a static box (group 1, the relationship group
    // 1), with the wall material when asked.
    BulletTestTarget* Target(const char* name, const Vec3& min, const Vec3& max, bool material = false) {
        auto* target = Spawn<BulletTestTarget>("target", name);
        if (target == nullptr) return nullptr;
        // Corners become a half size and a centre: (-2, -1, -21) to (2, 3, -20) gives half sizes
        // (2, 2, 0.5) around (0, 1, -20.5).
        const Vec3 half = (max - min) * 0.5f;
        PhysicsObject* body =
            PhysicsWorld::CreateStaticBox(material ? m_wall->GetPhysicsMaterial() : nullptr, half,
                                          Matrix4::FromTranslation((max + min) * 0.5f), kPhysicsGroupStatic);
        EXPECT_NE(body, nullptr);
        if (body == nullptr) return target;
        // The link is needed in both directions: the body's owner leads from a hit to the entity,
        // and the entity's pointer lets tests read the body's id and velocity.
        body->m_owner = target;
        target->m_physicsObject = body;
        target->SetRelationshipGroup(1);
        return target;
    }
    // A target whose body is a dynamic box of that mass.
    BulletTestTarget* DynamicTarget(const char* name, const Vec3& centre, float mass) {
        auto* target = Spawn<BulletTestTarget>("target", name);
        if (target == nullptr) return nullptr;
        // The entity and its body are placed at the same centre. The box has half sizes of 0.5, so
        // one centred at z = -20 is hit on its face at -19.5.
        target->SetPos(centre);
        PhysicsMassParams params;
        params.m_mass = mass;
        PhysicsObject* body =
            PhysicsWorld::CreateDynamicBox(Matrix4::Identity(), Matrix4::FromTranslation(centre),
                                           Vec3{0.5f, 0.5f, 0.5f}, kPhysicsGroupDefault, params);
        EXPECT_NE(body, nullptr);
        if (body == nullptr) return target;
        body->m_owner = target;
        target->m_physicsObject = body;
        target->SetRelationshipGroup(1);
        return target;
    }

    // Fires from (0, 1, 0) along -Z, 50 units, with the shooter as attacker
    // (the inflictor too).
    void Fire(uint32_t pellets, float dispersion = 0.0f, float speed = 300.0f, float mass = 0.01f,
              bool withAttacker = true) {
        // The same history goes into each shot, so thinning works across calls. The damage is per
        // pellet, and withAttacker only drops the attacker: the shooter stays the inflictor.
        FireBullet(&m_history, m_shooter, withAttacker ? m_shooter : nullptr, kOrigin, Vec3{0, 0, -1}, 50.0f,
                   dispersion, speed, mass, kBulletDamage, kOrigin, pellets, kBulletEffect);
    }

    // Tracers shown now.
    std::vector<Tracer*> Tracers() const {
        std::vector<Tracer*> shown;
        const ai::EntityList& entities = m_container->GetAllEntities();
        for (int32_t i = 0; i < entities.GetCount(); ++i) {
            Tracer* tracer = Tracer::Cast(entities.GetDenseEntities()[i]);
            // Hidden tracers are left out, so a test can hide the old ones and then count only
            // those of its next shot.
            if (tracer != nullptr && !tracer->IsRemoved() && !tracer->IsHidden()) shown.push_back(tracer);
        }
        return shown;
    }

    static constexpr Vec3 kOrigin{0.0f, 1.0f, 0.0f};

    std::unique_ptr<GameMaterial> m_wall;
    BulletEffectRecorder m_effects;
    ImpactHistory m_history;
    BulletTestTarget* m_shooter = nullptr;
};

TEST_F(BulletFiringTest, SpreadDamageIsAddedPerEntityAndThePelletCountIsClamped) {
    BulletTestTarget* target = Target("target", Vec3{-2, -1, -21}, Vec3{2, 3, -20});
    ASSERT_NE(target, nullptr);
    struct Case {
        uint32_t pellets;
        float amount;
        uint32_t type;
    };
    // Both flags are expected when a shot of several pellets lands on one entity in full; a single
    // pellet gives the plain bullet type even though all of it hit.
    const uint32_t wholeSpread = ai::kDmgExplosiveBullet | ai::kDmgCastTargetAway;
    const Case cases[] = {
        {1, kBulletDamage, ai::kDmgBullet},   {0, kBulletDamage, ai::kDmgBullet},
        {2, 2 * kBulletDamage, wholeSpread},  {8, 8 * kBulletDamage, wholeSpread},
        {20, 8 * kBulletDamage, wholeSpread},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pellets);
        target->m_damage.clear();
        Fire(c.pellets);
        // One call for the whole shot, with the pellets' damage added up. A count of 0 fires one
        // pellet and 20 is cut to 8, which gives 5 and 40.
        ASSERT_EQ(target->m_damage.size(), 1u);
        const ai::DamageInfo& damage = target->m_damage[0];
        EXPECT_EQ(damage.m_amount, c.amount);
        EXPECT_EQ(damage.m_type, c.type);
        EXPECT_EQ(damage.m_inflictor, m_shooter);
        EXPECT_EQ(damage.m_attacker, m_shooter);
        // Without dispersion every pellet flies straight.
        BulletExpectNear(damage.m_direction, Vec3{0, 0, -1}, 1e-6f);
        // The box spans z from -21 to -20 and the shot comes from 0, so the near face at -20 is
        // hit.
        BulletExpectNear(damage.m_position, Vec3{0, 1, -20}, 1e-3f);
        // The id is stored plus one, so even a body with id 0 leaves a value other than zero.
        EXPECT_EQ(damage.m_reserved, target->m_physicsObject->m_id + 1u); // the hit body
    }
}

TEST_F(BulletFiringTest, CastTargetAwayOnlyWhenEveryPelletHitTheEntity) {
    // The pellets' offsets are drawn in order, one a pellet: the test draws
    // them first to place the target's edge between the pellet that strays
    // most to +X and the others.
    const Vec3 d{0, 0, -1};
    Vec3 a, b;
    MakePerpendicularBasis(d, a, b);
    const float s = std::sin(0.1f);
    // Zero means that no seed was found, which is why the candidates start at 1.
    uint32_t seed = 0;
    float edge = 0.0f;
    for (uint32_t candidate = 1; candidate < 500 && seed == 0; ++candidate) {
        SRand(candidate);
        float xs[kMaxBulletPellets];
        for (float& hitX : xs) {
            float x = 0.0f, y = 0.0f;
            RandomDiscOffset(x, y);
            // Has to mirror the dispersion of the shot exactly: x goes with the second basis
            // vector, y with the first, and both are scaled by the sine of the cone. If that
            // changes in the shot, the predicted edge no longer fits.
            const Vec3 p = (d + b * (s * x) + a * (s * y)).GetNormalized();
            // Follows the pellet to the plane z = -20, where the target's face will be. With s =
            // 0.0998, an offset of 1 along world X lands about 2 units to the side.
            hitX = kOrigin.x + p.x * (20.0f / -p.z);
        }
        std::sort(std::begin(xs), std::end(xs));
        // The edge goes in the middle of the gap, so the pellets on both sides keep at least 0.05
        // clear and rounding can't carry one across.
        if (xs[7] - xs[6] > 0.1f) {
            seed = candidate;
            edge = (xs[7] + xs[6]) * 0.5f;
        }
    }
    ASSERT_NE(seed, 0u);
    struct Case {
        float maxX;
        float amount;
        uint32_t type;
    };
    // The wide target catches all eight pellets, 40 damage. The narrow one loses the outermost,
    // which leaves 7 * 5 = 35 and takes away the cast-away flag.
    const Case cases[] = {
        {edge + 10.0f, 8 * kBulletDamage, ai::kDmgExplosiveBullet | ai::kDmgCastTargetAway},
        {edge, 7 * kBulletDamage, ai::kDmgExplosiveBullet},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.maxX);
        const std::string name = "narrow" + std::to_string(index++);
        BulletTestTarget* target = Target(name.c_str(), Vec3{-10, -10, -21}, Vec3{c.maxX, 10, -20});
        ASSERT_NE(target, nullptr);
        // Seeded right before the shot, so nothing done while the target is made can use up draws
        // and shift the pellets from their predicted places.
        SRand(seed);
        Fire(8, 0.1f);
        ASSERT_EQ(target->m_damage.size(), 1u);
        EXPECT_EQ(target->m_damage[0].m_amount, c.amount);
        EXPECT_EQ(target->m_damage[0].m_type, c.type);
        // Out of the way of the next case's target.
        target->ReleasePhysics();
        target->Remove();
    }
}

TEST_F(BulletFiringTest, EffectsOfOneSpotAreThinnedWithinAndAcrossShots) {
    BulletTestTarget* wall = Target("wall", Vec3{-2, -1, -21}, Vec3{2, 3, -20}, true);
    ASSERT_NE(wall, nullptr);
    // Two pellets on one spot: particles and decal once.
    Fire(2);
    // The second pellet lands on the same point with a material this shot has already hit, so it
    // adds neither particles nor a decal.
    EXPECT_EQ(m_effects.m_particles, 1);
    EXPECT_EQ(wall->m_decals.size(), 1u);
    // A shot 0.1 s later: a new decal, no particles; 0.3 s later both.
    GetGameTimer().SetGameTime(kBulletNow + 0.1f);
    // A new shot starts with an empty material list, which allows the decal again; particles go by
    // time, and 0.1 s is too soon.
    Fire(1);
    EXPECT_EQ(m_effects.m_particles, 1);
    EXPECT_EQ(wall->m_decals.size(), 2u);
    GetGameTimer().SetGameTime(kBulletNow + 0.3f);
    Fire(1);
    EXPECT_EQ(m_effects.m_particles, 2);
    EXPECT_EQ(wall->m_decals.size(), 3u);
}

TEST_F(BulletFiringTest, ThePlayersOddPelletsSweepAndOnlyEvenPelletsDrawTracers) {
    // A thin target 0.08 beside the line: the line traces pass it, the
    // 0.15 sweeps touch it; a back wall stops the traces.
    BulletTestTarget* thin = Target("thin", Vec3{0.08f, -1, -41}, Vec3{1, 3, -40});
    // Stands behind the thin target and is wide enough to catch each line trace that passes it.
    BulletTestTarget* back = Target("back", Vec3{-5, -5, -46}, Vec3{5, 5, -45});
    ASSERT_TRUE(thin && back);
    Fire(8); // not the player: every pellet traces
    EXPECT_TRUE(thin->m_damage.empty());
    ASSERT_EQ(back->m_damage.size(), 1u);
    EXPECT_EQ(back->m_damage[0].m_amount, 8 * kBulletDamage);
    // Pellets 0, 2, 4 and 6 show a tracer, half of the eight.
    EXPECT_EQ(Tracers().size(), 4u);

    // From here the shooter counts as the player, which turns the odd pellets from line traces
    // into sweeps.
    test::SetTestOnFootPlayer(m_shooter, nullptr);
    for (Tracer* tracer : Tracers()) tracer->SetHidden(true);
    back->m_damage.clear();
    Fire(8);
    ASSERT_EQ(thin->m_damage.size(), 1u);
    ASSERT_EQ(back->m_damage.size(), 1u);
    EXPECT_EQ(thin->m_damage[0].m_amount, 4 * kBulletDamage);
    // Only four of the eight pellets hit this entity, so the cast-away flag is missing although
    // the shot had several pellets.
    EXPECT_EQ(thin->m_damage[0].m_type, ai::kDmgExplosiveBullet);
    EXPECT_EQ(back->m_damage[0].m_amount, 4 * kBulletDamage);
    // A sweep's pellet flies to the point it touched.
    const Vec3 toHit = (thin->m_damage[0].m_position - kOrigin).GetNormalized();
    BulletExpectNear(thin->m_damage[0].m_direction, toHit, 1e-4f);
    // The thin target begins at x = 0.08, so a sweep along the centre line touches it to the
    // right, and the direction has to lean that way instead of staying straight.
    EXPECT_GT(thin->m_damage[0].m_direction.x, 0.0f);
    EXPECT_EQ(Tracers().size(), 4u);

    // The stimulus of the shot: the attacker's, key 3, at the mean hit.
    const ai::AiStimulus* stimulus = ai::AiStimuli::FindForSource(m_shooter->m_id.value, 3, kBulletNow);
    ASSERT_NE(stimulus, nullptr);
    // Four pellets hit each target, so the mean of all eight hits is simply halfway between the
    // two points.
    const Vec3 mean = (thin->m_damage[0].m_position + back->m_damage[0].m_position) * 0.5f;
    BulletExpectNear(stimulus->position, mean, 1e-3f);
    EXPECT_EQ(stimulus->radius, 20.0f);
    EXPECT_EQ(stimulus->category, 1);
    EXPECT_FLOAT_EQ(stimulus->expiry, kBulletNow + 0.3f);
}

TEST_F(BulletFiringTest, AlliesAndTheAttackersHierarchyTakeNoDamageButArePushed) {
    BulletTestTarget* target = DynamicTarget("box", Vec3{0, 1, -20}, 10.0f);
    ASSERT_NE(target, nullptr);
    struct Case {
        const char* what;
        int32_t group; // the target's relationship group
        bool child;    // bound under the shooter
        bool noAttacker;
        bool damaged;
    };
    // The last case keeps the target in the shooter's group but passes no attacker: the ally rule
    // compares with the attacker, not the inflictor, so the damage goes through.
    const Case cases[] = {
        {"neutral", 1, false, false, true},
        {"same group", 2, false, false, false},
        {"child", 1, true, false, false},
        {"no attacker", 2, false, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        target->m_damage.clear();
        target->SetRelationshipGroup(c.group);
        if (c.child) m_shooter->AddChild(target);
        // Set to rest before each shot, or the pushes of earlier cases would add up and the
        // expected speed of 1 would hold only for the first.
        target->m_physicsObject->SetLinearVelocity(Vec3{});
        Fire(1, 0.0f, 1000.0f, 0.01f, !c.noAttacker);
        EXPECT_EQ(!target->m_damage.empty(), c.damaged);
        // p x speed x mass = 10 on a body of mass 10.
        BulletExpectNear(target->m_physicsObject->GetLinearVelocity(), Vec3{0, 0, -1}, 1e-3f);
        // Unbound again, since the next case has to meet a target outside the shooter's hierarchy.
        if (c.child) m_shooter->RemoveChild(target);
    }
}

TEST_F(BulletFiringTest, TracersFlyAtMost400WhileTheImpulseTakesTheFullSpeed) {
    BulletTestTarget* target = DynamicTarget("box", Vec3{0, 1, -40}, 10.0f);
    ASSERT_NE(target, nullptr);
    struct Case {
        float speed;
        float tracer;
    };
    // The second case goes over the tracer limit: the tracer shows 400, while the push still uses
    // 1000, giving 1000 * 0.01 / 10 = 1. For the first it is 0.3.
    const Case cases[] = {{300.0f, 300.0f}, {1000.0f, 400.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.speed);
        // Hides the tracers of the previous case so that exactly one is counted after the shot.
        for (Tracer* tracer : Tracers()) tracer->SetHidden(true);
        target->m_physicsObject->SetLinearVelocity(Vec3{});
        Fire(1, 0.0f, c.speed, 0.01f);
        const std::vector<Tracer*> tracers = Tracers();
        ASSERT_EQ(tracers.size(), 1u);
        EXPECT_EQ(tracers[0]->GetSpeed(), c.tracer);
        BulletExpectNear(target->m_physicsObject->GetLinearVelocity(), Vec3{0, 0, -c.speed * 0.01f / 10.0f},
                         1e-3f);
    }
}

TEST_F(BulletFiringTest, AMissLeavesNoStimulusAndAShotWithoutAttackerHasNoSource) {
    // Nothing stands in the line of fire yet, so there is no hit whose position a stimulus could
    // take.
    Fire(3);
    EXPECT_EQ(ai::AiStimuli::CountActive(kBulletNow), 0);
    BulletTestTarget* target = Target("target", Vec3{-2, -1, -21}, Vec3{2, 3, -20});
    ASSERT_NE(target, nullptr);
    Fire(1, 0.0f, 300.0f, 0.01f, false);
    ASSERT_EQ(ai::AiStimuli::CountActive(kBulletNow), 1);
    const ai::AiStimulus& stimulus = ai::AiStimuli::Get(ai::AiStimuli::Head());
    // Without an attacker the source is -1, even though the shooter was passed as the inflictor.
    EXPECT_EQ(stimulus.sourceId, -1);
    EXPECT_EQ(stimulus.kind, 3);
    BulletExpectNear(stimulus.position, Vec3{0, 1, -20}, 1e-3f);
}

TEST_F(BulletFiringTest, VisualizedShotsDrawTheirQueries) {
    Cvar* visualize = FindCvar("ai_visualizeShots");
    ASSERT_NE(visualize, nullptr);
    EXPECT_EQ(visualize->GetFlags() & CVAR_NOSAVE, uint32_t(CVAR_NOSAVE));
    GameDebugShapes shapes;
    // The list is local to the test while the registered pointer is not, so it has to be cleared
    // before the test returns.
    SetGameDebugShapes(&shapes);
    visualize->SetInt(1);
    Target("thin", Vec3{0.08f, -1, -41}, Vec3{1, 3, -40});
    test::SetTestOnFootPlayer(m_shooter, nullptr);
    // The even pellet passes the thin target and leaves one line. The odd one sweeps and leaves
    // three shapes, two lines and a sphere, which are entries 1 to 3.
    Fire(2); // a trace that misses, a sweep that hits
    // Made only after the first shot: at z = -20 it stands in front of the thin target and would
    // have stopped both pellets.
    BulletTestTarget* wall = Target("wall", Vec3{-2, -1, -21}, Vec3{2, 3, -20});
    ASSERT_NE(wall, nullptr);
    Fire(1); // a trace that hits
    // The variable outlives the test, so it is switched off again to keep later shots from
    // drawing.
    visualize->SetInt(0);
    SetGameDebugShapes(nullptr);
    const uint32_t colours[] = {0xFFFF0000u, 0xFF0000AAu, 0xFFAA0000u, 0xFF0000FFu, 0xFF00FF00u};
    const uint32_t kinds[] = {kDebugShapeLine, kDebugShapeLine, kDebugShapeLine, kDebugShapeSphere,
                              kDebugShapeLine};
    ASSERT_EQ(shapes.GetCount(), 5u);
    for (uint32_t i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(shapes.GetEntry(i)->m_colour, colours[i]);
        EXPECT_EQ(shapes.GetEntry(i)->m_kind, kinds[i]);
        EXPECT_FLOAT_EQ(shapes.GetEntry(i)->m_duration, 0.2f);
    }
    // A miss is drawn over the full range of 50 units, from z = 0 to -50.
    BulletExpectNear(shapes.GetEntry(0)->m_p1, Vec3{0, 1, -50}, 1e-3f);
    // The line for the hit ends 0.1 in front of the wall's face at -20.
    BulletExpectNear(shapes.GetEntry(4)->m_p1, Vec3{0, 1, -19.9f}, 1e-3f);
}

} // namespace
} // namespace kyv::game
