// Explosions in a small physics world: the falloff of damage and push, one
// damage per entity however many of its bodies are reached, a blocked line
// of sight with the sideways retry, arming, the spawn keys and the flash,
// the saved state, the recent-explosion list, and a breakable whose hard
// hit explodes through its definition.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "EntityLibraryTestWorld.h"
#include "core/BinaryBuffer.h"
#include "core/Cvar.h"
#include "core/Timer.h"
#include "entities/EntityGameServices.h"
#include "entities/PhysExplosion.h"
#include "entities/PointLight.h"
#include "physics/PhysicsGroups.h"
#include "physics/PhysicsObject.h"
#include "physics/PhysicsShared.h"
#include "physics/PhysicsWorld.h"
#include "script/ScriptServer.h"
#include "support/LogCapture.h"
#include "world/ai/AiStimulus.h"
#include "world/entity/ActionEvent.h"
#include "world/entity/BreakableEntity.h"
#include "world/entity/ContactPairs.h"
#include "world/entity/GameEntityServices.h"
#include "world/entity/Variant.h"

namespace kyv::game {
namespace {

// These tests run blasts inside a real entity container and physics world and check the health,
// velocity and removal that follow. A blast has three stages: spawning reads the definition,
// Explode arms it, and the next Update applies damage and push and removes it. Most tests spawn
// and arm, sometimes overwrite a field, place a victim with a sphere, then call Update by hand.
// The fixture builds the global services in SetUp and undoes them in TearDown, because the log,
// cvars, timer, stimuli and physics world are shared state. The Lua table below supplies the
// definitions, some with out-of-range values on purpose.
constexpr const char* kExplosionDefs =
    "Def = {"
    " marker = { class = 'BaseEntity' },"
    " blast = { class = 'BlastWave', blast_radius = 10, apply_shake = false },"
    " boom = { class = 'PhysExplosion', blast_radius = 10, apply_shake = false },"
    " flash = { class = 'PhysExplosion', blast_radius = 10, light_minRadius = 2, light_color = '255 0' },"
    " steep = { class = 'PhysExplosion', up_term = 2, blast_radius = 4, blast_minDistance = 6 },"
    " flat = { class = 'PhysExplosion', up_term = 0, never_gib = true, no_stun = true,"
    "          apply_shake = true, shake = { amplitude = 2 } },"
    " Lights_PointLight = { class = 'PointLight', ext_rad = 8 },"
    " wedge = { class = 'DirectedBlastWave', velocity = 10, distance = 3, dispertion = 45, up_term = 5,"
    "           apply_shake = true },"
    " crate = { class = 'BreakableEntity', hard_impulse_off = false, explosion = 'boom', drop_chance = 0 },"
    "}";

// Fixture that owns the world around each test. Its helpers keep an entity's position apart from
// the positions of its bodies, so a test can tell which of the two a result was measured from.
class ExplosionTest : public ::testing::Test {
protected:
    // The order matters: a log dispatcher must exist before the capture, and definitions are
    // loaded before anything is spawned from them. A fatal assertion inside a called helper
    // returns only from that helper, so HasFatalFailure is checked after each of the two to stop
    // here as well. Game time starts at 10, the base for the stimulus times used below.
    void SetUp() override {
        if (!IsCvarRegistrationClosed()) CloseCvarRegistration();
        if (!GetLogDispatcher()) CreateLogDispatcher();
        m_log = std::make_unique<test::LogCapture>();
        test::StartEntityLibraryWorld(kExplosionDefs, m_defs);
        if (::testing::Test::HasFatalFailure()) return;
        m_container = ai::CreateEntityContainer();
        ASSERT_NE(m_container, nullptr);
        ASSERT_TRUE(ai::ActionEvent::InitQueue());
        test::StartEntityLibraryPhysics();
        if (::testing::Test::HasFatalFailure()) return;
        ai::AiStimuli::Clear();
        GetGameTimer().SetGameTime(10.0f);
    }
    // Bodies go first, while the world and their owners still exist. DeleteObject leaves the
    // release to FreeDeletedObjects, which therefore runs before the world is reset and shut down.
    // The slope cvar is put back because it outlives the fixture and the falloff test changes it.
    // The capture is dropped last, so it still covers the teardown.
    void TearDown() override {
        for (PhysicsObject* body : m_bodies) {
            body->m_owner = nullptr;
            PhysicsWorld::DeleteObject(body);
        }
        PhysicsWorld::FreeDeletedObjects();
        PhysicsWorld::Reset();
        PhysicsWorld::Shutdown();
        ai::DestroyEntityContainer();
        ai::ActionEvent::DestroyQueue();
        ai::SetGameEntityServices(nullptr);
        ai::SetEntityDefs(nullptr);
        m_defs.Clear();
        GetScriptServer().Shutdown();
        GetGameTimer().SetGameTime(0.0f);
        SetCvar("game_linearExplosions", "1.0");
        m_log.reset();
    }

    // ASSERT needs a void function and returns only from here; the caller carries on after a
    // failure, with the cvar unchanged.
    static void SetCvar(const char* name, const char* value) {
        Cvar* cvar = FindCvar(name);
        ASSERT_NE(cvar, nullptr) << name;
        cvar->SetFromString(value);
    }
    // A damageable marker with 1000 health at the position.
    BaseEntity* Victim(const Vec3& position, bool damageable = true) {
        BaseEntity* victim =
            m_container->SpawnEntityByDefName(m_container->GenerateUniqueName("victim"), "marker");
        EXPECT_NE(victim, nullptr);
        // The flag is added with OR so that the flags set by spawning stay.
        if (damageable) victim->m_flags = uint8_t(victim->m_flags | ai::kEntityDamageable);
        victim->m_health = victim->m_maxHealth = 1000.0f;
        victim->SetPos(position);
        return victim;
    }
    // A dynamic sphere of mass 10 owned by the entity.
    PhysicsObject* Body(BaseEntity* owner, const Vec3& position, float radius = 0.5f) {
        // The body does not follow from the owner's position: the caller gives both. The pointer
        // is kept in m_bodies, which is what gets it deleted at the end.
        PhysicsObject* body = PhysicsShared_CreateSphere(nullptr, nullptr, radius,
                                                         Matrix4::FromTranslation(position), false, 0);
        EXPECT_NE(body, nullptr);
        if (body == nullptr) return nullptr;
        body->m_owner = owner;
        m_bodies.push_back(body);
        return body;
    }
    // A static wall (group 1, which blocks sight) of the half extents.
    void Wall(const Vec3& centre, const Vec3& halfExtents) {
        // The wall has no owner, so it can stop a sight line but stands for no entity that could
        // be damaged.
        PhysicsObject* wall =
            PhysicsShared_CreateBox(nullptr, nullptr, halfExtents, Matrix4::FromTranslation(centre), true, 1);
        ASSERT_NE(wall, nullptr);
        m_bodies.push_back(wall);
    }
    // Arms the blast without an activator and does not fire it; the caller's Update does that.
    // Fields read by Update can still be changed in between. The occlusion setting cannot, since
    // Explode turns m_noOcclusionCheck into m_checkOcclusion.
    PhysExplosion* Armed(const char* def, const Vec3& position) {
        PhysExplosion* explosion = SpawnPhysExplosion(def, position);
        EXPECT_NE(explosion, nullptr) << def;
        if (explosion != nullptr) BlastWave::Explode(nullptr, explosion);
        return explosion;
    }
    // Holds only for entities made by Victim, which start at 1000 health. That is far above the
    // 120 of a full hit, so the loss is not cut short by death.
    static float Damage(const BaseEntity* victim) { return 1000.0f - victim->m_health; }

    ai::EntityDefs m_defs;
    ai::EntityContainer* m_container = nullptr;
    // Every body and wall still to be deleted. A test that deletes them early must also clear this
    // list, or TearDown would delete them again.
    std::vector<PhysicsObject*> m_bodies;
    std::unique_ptr<test::LogCapture> m_log;
};

TEST_F(ExplosionTest, DamageFallsOffFromTheMinimumToTheRadiusWithAFloorOfOne) {
    struct Case {
        const char* name;
        float minDistance, radius, slope, distance;
        float damage;
    };
    // Full damage is 120. With slope 1, radius 10 and distance 5 the factor is 1 - 5/10, giving
    // 60; with slope 0.5 at distance 10 it is 1 - 0.5, again 60. In the first row a minimum of 0
    // would give 96 instead of 120. In the last row the sphere of radius 1 reaches in to 9.8 and
    // is found, but the centre at 10.8 would give a negative factor, so the floor of 1 applies.
    const Case cases[] = {
        {"at the minimum: full", 2.0f, 10.0f, 1.0f, 2.0f, 120.0f},
        {"half way", 0.0f, 10.0f, 1.0f, 5.0f, 60.0f},
        {"slope 0.5 at the radius: half", 0.0f, 10.0f, 0.5f, 10.0f, 60.0f},
        {"centre past the radius, body inside: the floor", 0.0f, 10.0f, 1.0f, 10.8f, 1.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetCvar("game_linearExplosions", std::to_string(c.slope).c_str());
        PhysExplosion* explosion = Armed("boom", Vec3{0, 0, 0});
        ASSERT_NE(explosion, nullptr);
        // The distances are overwritten after arming and before Update, so one definition serves
        // all rows.
        explosion->m_blastMinDistance = c.minDistance;
        explosion->m_blastMaxDistance = c.radius;
        BaseEntity* victim = Victim(Vec3{c.distance, 0, 0});
        Body(victim, Vec3{c.distance, 0, 0}, 1.0f);
        explosion->Update();
        EXPECT_NEAR(Damage(victim), c.damage, 1e-3f);
        EXPECT_TRUE(explosion->IsRemoved());
        victim->Remove();
    }
}

TEST_F(ExplosionTest, APushUsesTheDistancePlusThirtyPercentOfTheRadius) {
    struct Case {
        const char* name;
        bool velocityChange;
        float speed; // upwards, of a 10 kg body at the centre
    };
    // At the centre the distance is 0, and 30 percent of the radius 50 adds 15, so the factor is 1
    // - 15/50 = 0.7 and the push is 350. As an impulse on 10 kg that gives a speed of 35. As a
    // velocity change it is first multiplied by the mass, which cancels the division and leaves
    // 350.
    const Case cases[] = {
        {"impulse: 0.7 of 500 over 10 kg", false, 35.0f},
        {"velocity change: scaled by the mass", true, 350.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PhysExplosion* explosion = Armed("boom", Vec3{0, 0, 0});
        ASSERT_NE(explosion, nullptr);
        explosion->m_blastMaxDistance = 50.0f;
        explosion->m_velocityChange = c.velocityChange;
        BaseEntity* victim = Victim(Vec3{0, 0, 0});
        PhysicsObject* body = Body(victim, Vec3{0, 0, 0});
        explosion->Update();
        const Vec3 v = body->GetLinearVelocity();
        EXPECT_NEAR(v.y, c.speed, c.speed * 1e-3f);
        // A body exactly at the centre has no direction away from the blast, so the push must come
        // out straight up with no sideways part.
        EXPECT_NEAR(v.x, 0.0f, 1e-3f);
        victim->Remove();
    }
}

TEST_F(ExplosionTest, AnEntityWithSeveralBodiesIsDamagedOnceAndEachBodyIsPushed) {
    PhysExplosion* explosion = Armed("boom", Vec3{0, 0, 0});
    ASSERT_NE(explosion, nullptr);
    BaseEntity* victim = Victim(Vec3{5, 0, 0});
    // The body centres lie at distances of about 4, 5.4 and 6.3, which would give about 72, 55 and
    // 44 damage. The expected 60 fits only the entity's own position at 5, counted once.
    PhysicsObject* bodies[] = {Body(victim, Vec3{4, 0, 0}), Body(victim, Vec3{5, 0, 2}),
                               Body(victim, Vec3{6, 0, -2})};
    explosion->Update();
    EXPECT_NEAR(Damage(victim), 60.0f, 1e-3f);
    for (PhysicsObject* body : bodies) EXPECT_GT(body->GetLinearVelocity().x, 1.0f);
    // The detonation was heard: one stimulus of a second.
    EXPECT_EQ(ai::AiStimuli::CountActive(10.5f), 1);
    EXPECT_EQ(ai::AiStimuli::CountActive(11.5f), 0);
}

TEST_F(ExplosionTest, ABlockedSightSkipsAnEntityUnlessAStepRoundTheEdgeReachesADamageableOne) {
    struct Case {
        const char* name;
        float wallHalfZ; // 0: no wall
        bool damageable;
        bool noOcclusionCheck;
        bool reached;
    };
    // The straight line from the origin to (4, 0, 1) crosses the wall's plane x = 2 at z = 0.5, so
    // a half width of 0.8 blocks it and one of 3 does too. Only the narrow wall leaves an edge
    // close enough for the sideways step. The first row shows that an entity which cannot be
    // damaged is still pushed when the sight is clear.
    const Case cases[] = {
        {"clear", 0.0f, false, false, true},
        {"behind a narrow wall, not damageable", 0.8f, false, false, false},
        {"behind a narrow wall, damageable: round the edge", 0.8f, true, false, true},
        {"behind a wide wall", 3.0f, true, false, false},
        {"no occlusion check", 3.0f, true, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.wallHalfZ > 0.0f) Wall(Vec3{2, 0, 0}, Vec3{0.1f, 3.0f, c.wallHalfZ});
        PhysExplosion* explosion = SpawnPhysExplosion("boom", Vec3{0, 0, 0});
        ASSERT_NE(explosion, nullptr);
        // Must be set before Explode, which derives m_checkOcclusion from it; set later it would
        // not reach the check.
        explosion->m_noOcclusionCheck = c.noOcclusionCheck;
        BlastWave::Explode(nullptr, explosion);
        EXPECT_EQ(explosion->m_checkOcclusion, !c.noOcclusionCheck);
        BaseEntity* victim = Victim(Vec3{4, 0, 1}, c.damageable);
        PhysicsObject* body = Body(victim, Vec3{4, 0, 1});
        explosion->Update();
        EXPECT_EQ(body->GetLinearVelocity().x > 1.0f, c.reached);
        if (c.damageable) {
            EXPECT_EQ(Damage(victim) > 0.0f, c.reached);
        }
        victim->Remove();
        // The wall has to be gone before the next row, or it would block that row's line too. The
        // owners are cleared first because the victim has just been removed, and the list is
        // emptied so that TearDown does not delete the same bodies twice.
        for (PhysicsObject* each : m_bodies) {
            each->m_owner = nullptr;
            PhysicsWorld::DeleteObject(each);
        }
        m_bodies.clear();
        PhysicsWorld::FreeDeletedObjects();
    }
}

TEST_F(ExplosionTest, AnExplosionGoesOffOnlyOnceArmed) {
    PhysExplosion* explosion = SpawnPhysExplosion("boom", Vec3{0, 0, 0});
    ASSERT_NE(explosion, nullptr);
    BaseEntity* victim = Victim(Vec3{3, 0, 0});
    Body(victim, Vec3{3, 0, 0});
    EXPECT_FALSE(explosion->IsUpdating());
    // Here the container drives the updates, unlike the direct Update calls elsewhere, because the
    // point is that it leaves an unarmed explosion alone.
    for (int32_t frame = 0; frame < 3; ++frame) m_container->Update(0.1f);
    EXPECT_FALSE(explosion->IsRemoved());
    EXPECT_EQ(Damage(victim), 0.0f);
    // The input arms it with the event's activator; the next update fires.
    EXPECT_TRUE(explosion->AcceptEvent("Explode", victim, nullptr, ai::Variant()));
    EXPECT_TRUE(explosion->IsUpdating());
    EXPECT_EQ(explosion->m_activator, victim->m_id);
    m_container->Update(0.1f);
    EXPECT_TRUE(explosion->IsRemoved());
    EXPECT_GT(Damage(victim), 1.0f);
}

TEST_F(ExplosionTest, SpawnReadsTheDefinitionsKeysAndRefusesOtherClasses) {
    struct Case {
        const char* def;
        float upTerm, minDistance, shakeAmplitude;
        int32_t flags;
        bool applyShake;
        const char* error;
    };
    // The up term is held between 0.1 and 0.9: 2 becomes 0.9 and 0 becomes 0.1, the same value as
    // when the key is absent. A minimum distance of 6 beyond the radius of 4 is logged and
    // replaced by 0, yet the explosion still spawns. Shaking is on unless the definition turns it
    // off, with an amplitude of 5 unless the shake table gives one.
    const Case cases[] = {
        {"boom", 0.1f, 0.0f, 5.0f, 0, false, nullptr},
        {"steep", 0.9f, 0.0f, 5.0f, 0, true, "minDistance > maxDistance for BlastWave def 'steep'"},
        {"flat", 0.1f, 0.0f, 2.0f, BlastWave::kNoStun | BlastWave::kNeverGib, true, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.def);
        // Cleared for each row so that a message from an earlier one cannot satisfy the check.
        m_log->Clear();
        PhysExplosion* explosion = SpawnPhysExplosion(c.def, Vec3{1, 2, 3});
        ASSERT_NE(explosion, nullptr);
        EXPECT_EQ(explosion->m_upTerm.y, c.upTerm);
        EXPECT_EQ(explosion->m_blastMinDistance, c.minDistance);
        EXPECT_EQ(explosion->m_blastFlags, c.flags);
        EXPECT_EQ(explosion->m_applyShake, c.applyShake);
        EXPECT_EQ(explosion->m_shakeAmplitude, c.shakeAmplitude);
        EXPECT_EQ(explosion->GetWorldPosition(), (Vec3{1, 2, 3}));
        EXPECT_FALSE(explosion->IsUpdating());
        if (c.error != nullptr) {
            EXPECT_TRUE(m_log->Has(LOG_ERROR, c.error));
        }
    }
    m_log->Clear();
    // BlastWave is the base class, and a definition of it is not enough: the result is null and
    // the reason is logged.
    EXPECT_EQ(SpawnPhysExplosion("blast", Vec3{}), nullptr);
    EXPECT_TRUE(m_log->Has(LOG_ERROR, "EntityDef 'blast' is not PhysExplosion"));
    // A flash: an explosion light with the default colour for a bad text.
    const int32_t before = m_container->GetAllEntities().GetCount();
    ASSERT_NE(SpawnPhysExplosion("flash", Vec3{}), nullptr);
    // Two more entities: the explosion and its light. The unusable colour text does not prevent
    // the light.
    EXPECT_EQ(m_container->GetAllEntities().GetCount(), before + 2);
}

TEST_F(ExplosionTest, TheSavedStateComesBackWhole) {
    // This definition is used because its flags and shake amplitude differ from the defaults, so a
    // field left out of the image would show up in the copy.
    PhysExplosion* explosion = Armed("flat", Vec3{4, 5, 6});
    ASSERT_NE(explosion, nullptr);
    BaseEntity* owner = Victim(Vec3{});
    explosion->m_owner = owner->m_id;
    explosion->m_damageCoef = 2.5f;
    BinaryBuffer image;
    ASSERT_TRUE(explosion->SaveState(image));
    PhysExplosion copy;
    ASSERT_TRUE(copy.RestoreState(image));
    // Nothing may be left over: reading has to consume exactly what saving wrote.
    EXPECT_EQ(image.GetRemaining(), 0u);
    EXPECT_EQ(copy.m_owner, owner->m_id);
    EXPECT_EQ(copy.m_damageCoef, 2.5f);
    EXPECT_EQ(copy.m_shakeAmplitude, 2.0f);
    EXPECT_EQ(copy.m_blastFlags, explosion->m_blastFlags);
    EXPECT_EQ(copy.m_checkOcclusion, explosion->m_checkOcclusion);
    BinaryBuffer again;
    ASSERT_TRUE(copy.SaveState(again));
    ASSERT_EQ(again.GetSize(), image.GetSize());
    // A cut image is refused.
    BinaryBuffer cut;
    // Three bytes short, so the image ends early and the restore has to report failure.
    ASSERT_TRUE(cut.Write(image.GetData(), image.GetSize() - 3));
    PhysExplosion short_;
    EXPECT_FALSE(short_.RestoreState(cut));
}

TEST_F(ExplosionTest, RecentExplosionsASecondOldArePrunedKeepingTheOrder) {
    // The list is static and may hold entries from earlier blasts, which would upset the counts
    // below.
    RecentExplosions::Clear();
    for (float time : {1.0f, 5.0f, 2.0f, 6.0f})
        EXPECT_TRUE(RecentExplosions::Add(RecentExplosion{time, Vec3{}}));
    // At 5.5 the entries of 1 and 2 are 4.5 and 3.5 seconds old and go. The one of 5 is half a
    // second old and stays, as does the one of 6, which lies ahead of the given time. The
    // survivors keep the order they were added in, not an order by time.
    RecentExplosions::Prune(5.5f);
    ASSERT_EQ(RecentExplosions::GetCount(), 2);
    EXPECT_EQ(RecentExplosions::Get(0).time, 5.0f);
    EXPECT_EQ(RecentExplosions::Get(1).time, 6.0f);
    // Two entries are left, so counting from 2 fills the list exactly; the next Add has to be
    // refused instead of pushing out an old entry.
    for (int32_t i = 2; i < RecentExplosions::kCapacity; ++i)
        EXPECT_TRUE(RecentExplosions::Add(RecentExplosion{}));
    EXPECT_FALSE(RecentExplosions::Add(RecentExplosion{}));
    GetEntityGameServices().ClearRecentExplosions();
    EXPECT_EQ(RecentExplosions::GetCount(), 0);
}

TEST_F(ExplosionTest, AWedgeTravelsForwardWideningUntilItsDistanceAndPushesNothing) {
    auto* wedge = DirectedBlastWave::Cast(m_container->SpawnEntityByDefName("wedge", "wedge"));
    ASSERT_NE(wedge, nullptr);
    EXPECT_EQ(wedge->m_upTerm.y, 0.9f);
    EXPECT_NEAR(wedge->m_dispersion, kPi / 4.0f, 1e-6f);
    EXPECT_TRUE(wedge->m_applyShake);
    // The shake radius comes from the wedge's travel distance of 3.
    EXPECT_EQ(wedge->m_shakeRadius, 3.0f);
    // The victim stands in the wedge's path, so its unchanged health and velocity at the end mean
    // that passing through has no effect on it.
    BaseEntity* victim = Victim(Vec3{0, 0, -1});
    PhysicsObject* body = Body(victim, Vec3{0, 0, -1});
    // The step comes from the game timer: velocity 10 times 0.1 seconds is one unit per Update.
    GetGameTimer().SetDelta(0.1f);
    struct Frame {
        float z, halfWidth;
        bool removed;
    };
    // One unit a frame along -Z; the box's half width is the distance
    // travelled (tan 45 degrees); gone once past 3 units.
    const Frame frames[] = {{-1, 1, false}, {-2, 2, false}, {-3, 3, false}, {-4, 4, true}};
    for (const Frame& f : frames) {
        SCOPED_TRACE(f.z);
        wedge->Update();
        EXPECT_NEAR(wedge->GetWorldPosition().z, f.z, 1e-4f);
        EXPECT_NEAR(wedge->m_boxHalfWidth, f.halfWidth, 1e-4f);
        EXPECT_NEAR(wedge->m_boxHalfLength, 0.5f, 1e-4f);
        // The box covers the stretch just travelled: after the first frame it is centred at -0.5
        // with a half length of 0.5, reaching from 0 to -1.
        EXPECT_NEAR(wedge->m_boxCentre.z, f.z + 0.5f, 1e-4f);
        EXPECT_FALSE(wedge->m_applyShake); // shaken once, at the first frame
        EXPECT_EQ(wedge->IsRemoved(), f.removed);
    }
    GetGameTimer().SetDelta(0.0f);
    EXPECT_EQ(Damage(victim), 0.0f);
    EXPECT_EQ(body->GetLinearVelocity(), (Vec3{}));
}

TEST_F(ExplosionTest, StimuliTakeAFreeSlotReuseTheirSourcesAndKindsAndAFullListRecordsNothing) {
    BaseEntity* source = Victim(Vec3{});
    struct Step {
        const BaseEntity* source;
        int32_t kind;
        float radius;
        bool recorded;
        int32_t active;
    };
    // A slot is reused only when both source and kind match. The second row therefore leaves the
    // count at 1, while a new kind raises it to 2 and a missing source to 3.
    const Step steps[] = {
        {source, 1, 10.0f, true, 1},  {source, 1, 20.0f, true, 1}, // the same slot, new values
        {source, 2, 30.0f, true, 2},  {nullptr, 1, 40.0f, true, 3},
        {nullptr, 1, 40.0f, true, 4}, // no source: always a free slot
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.radius);
        EXPECT_EQ(ai::AiStimuli::Add(step.source, Vec3{}, step.radius, 1, 1.0f, step.kind, 10.0f),
                  step.recorded);
        EXPECT_EQ(ai::AiStimuli::CountActive(10.0f), step.active);
    }
    // Entries without a source never share a slot, so each call adds exactly one and the loop ends
    // with a full list.
    while (ai::AiStimuli::CountActive(10.0f) < ai::AiStimuli::kSlots)
        ASSERT_TRUE(ai::AiStimuli::Add(nullptr, Vec3{}, 1.0f, 1, 1.0f, 0, 10.0f));
    EXPECT_FALSE(ai::AiStimuli::Add(nullptr, Vec3{}, 1.0f, 1, 1.0f, 0, 10.0f));
    // A second later every slot has expired and is free again.
    EXPECT_TRUE(ai::AiStimuli::Add(nullptr, Vec3{}, 1.0f, 1, 1.0f, 0, 11.0f));
    // Only the new entry counts: those added at 10 for one second are already over at exactly 11.
    EXPECT_EQ(ai::AiStimuli::CountActive(11.0f), 1);
}

TEST_F(ExplosionTest, ABreakableHitHardEnoughExplodesThroughItsDefinition) {
    // The crate reaches the explosion code through these services, so they have to be set before
    // the hit; TearDown clears them.
    ai::SetGameEntityServices(&GetEntityGameServices());
    auto* crate = static_cast<ai::BreakableEntity*>(m_container->SpawnEntityByDefName("crate", "crate"));
    ASSERT_NE(crate, nullptr);
    crate->SetPos(Vec3{0, 0, 0});
    BaseEntity* rock = Victim(Vec3{0, 5, 0});
    BaseEntity* victim = Victim(Vec3{3, 0, 0});
    PhysicsObject* body = Body(victim, Vec3{3, 0, 0});
    ai::ContactRecord record;
    record.a = crate;
    record.b = rock;
    // A downward vector of 50 is hard enough to break the crate in one hit.
    record.vectors[0][0] = Vec3{0, -50.0f, 0};
    crate->OnCollision(record, 0);
    ASSERT_TRUE(crate->IsRemoved());
    // Spawned armed at the crate with the crate as its activator.
    PhysExplosion* explosion = nullptr;
    const ai::EntityList& all = m_container->GetAllEntities();
    // The crate keeps no pointer to hand over, so the explosion is looked up by class among all
    // entities.
    for (int32_t i = 0; i < all.GetCount(); ++i)
        if (PhysExplosion* found = PhysExplosion::Cast(all.GetAt(i))) explosion = found;
    ASSERT_NE(explosion, nullptr);
    EXPECT_TRUE(explosion->IsUpdating());
    EXPECT_EQ(explosion->m_activator, crate->m_id);
    explosion->Update();
    EXPECT_GT(Damage(victim), 1.0f);
    EXPECT_GT(body->GetLinearVelocity().x, 1.0f);
}

} // namespace
} // namespace kyv::game
