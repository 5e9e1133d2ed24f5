// The plasma bolt: its def keys and bounds, its life over its range, a
// paused frame, ray or sphere by radius, passing a plane of the sweep-only
// group and stopping at the wall behind it in one frame, the player's
// shield turning a creature's bolt back at it, an ally's hit, the impact
// flash over time, the save image and the class pool.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "CreatureTestWorld.h"
#include "TestOnFootPlayer.h"
#include "core/BinaryBuffer.h"
#include "core/Rand.h"
#include "creatures/weapons/DisrupterProjectile.h"
#include "creatures/weapons/Shield.h"
#include "physics/PhysicsGroups.h"
#include "physics/PhysicsObject.h"
#include "physics/PhysicsWorld.h"
#include "render/ModelManager.h"
#include "scene/Scene.h"
#include "script/ScriptDict.h"
#include "support/TempDataFolder.h"
#include "tools/model/ModelGenerators.h"
#include "tools/model/ModelWriter.h"
#include "world/ai/AiStimulus.h"
#include "world/entity/DamageInfo.h"
#include "world/entity/EffectEntity.h"
#include "world/entity/GameMaterial.h"

namespace kyv::game {
namespace {

// Keeps the damage it takes.
class BoltTestTarget : public ai::BaseEntity {
public:
    // The class info is static because the constructor hands its address to SetClass and
    // RegisterTestClasses registers the same object, so the script class name and the C++ type
    // meet in one place.
    static ClassInfo s_info;
    BoltTestTarget() { SetClass(&s_info); }
    // Only stores a copy and does not call the base, so a target can take any number of hits and
    // still stand there to be examined. The copies stay in order of arrival, which lets a test
    // look at the first or the last hit.
    void TakeDamage(const ai::DamageInfo& damage) override { m_hits.push_back(damage); }
    std::vector<ai::DamageInfo> m_hits;
};
ClassInfo BoltTestTarget::s_info = test::MakeTestClassInfo<BoltTestTarget>("BoltTestTarget");

// The entities the material's bound impact effects were played on.
class BoltEffectRecorder : public GameMaterialServices {
public:
    // Each call adds one entry to both lists, so index i of m_names and index i of m_entities
    // describe the same effect. The name is copied into a string, while the entity is kept as a
    // bare pointer and must still be alive when a test compares it.
    bool SpawnBoundEffect(const char* effect, const Matrix4& frame, ai::BaseEntity* entity,
                          int32_t bone) override {
        (void)frame, (void)bone;
        m_names.emplace_back(effect);
        m_entities.push_back(entity);
        return true;
    }
    std::vector<std::string> m_names;
    std::vector<ai::BaseEntity*> m_entities;
};

// The defs the bolts and targets are spawned from. In the script 0/0 gives NaN and 1/0 infinity,
// which is how 'nan_speed' brings in numbers that are not finite. 'slow', 'fast' and 'wide' lie
// outside the accepted bounds on purpose, and 'ray' and 'thin' lie on either side of the radius at
// which a ray becomes a sphere.
constexpr const char* kBoltDefs =
    "Def = {"
    " target = { class = 'BoltTestTarget' },"
    " shield = { class = 'Shield' },"
    " EffectEntity = { class = 'EffectEntity' },"
    " bolt = { class = 'DisrupterProjectile' },"
    " slow = { class = 'DisrupterProjectile', speed = 0 },"
    " fast = { class = 'DisrupterProjectile', speed = 500, range = 150 },"
    " ranged = { class = 'DisrupterProjectile', speed = 80, range = 100 },"
    " nan_speed = { class = 'DisrupterProjectile', speed = 0/0, range = 1/0, damage = 0/0 },"
    " ray = { class = 'DisrupterProjectile', radius = 0.01 },"
    " thin = { class = 'DisrupterProjectile', radius = 0.02 },"
    " wide = { class = 'DisrupterProjectile', radius = 2 },"
    " keyed = { class = 'DisrupterProjectile', speed = 40, range = 10, damage = 7, mass = 2,"
    "   light_color = '1 2 3', impact_type = 'splash' },"
    " rgba = { class = 'DisrupterProjectile', light_color = '10 20 30 40' },"
    " bad_color = { class = 'DisrupterProjectile', light_color = '1 2' },"
    " trailed = { class = 'DisrupterProjectile', model = 'models/test/bolt', effect = 'trail',"
    "   effect_joint = 'tip' },"
    " lost_joint = { class = 'DisrupterProjectile', model = 'models/test/bolt', effect = 'trail',"
    "   effect_joint = 'nose' },"
    "}";

constexpr float kBoltNow = 10.0f;
// The step the distances in the tests are laid out for: a bolt at the default 80 units a second
// covers 4 units in it, and 'keyed' at 40 covers 2. Changing it moves the frame in which a bolt
// meets its target.
constexpr float kBoltFrame = 0.05f;

class DisrupterProjectileTest : public test::CreatureWorldTest {
protected:
    const char* DefsScript() const override { return kBoltDefs; }
    void RegisterTestClasses() override { test::RegisterTestClass(BoltTestTarget::s_info, "BaseEntity"); }

    // Brings things up in dependency order: the model files, the index over them, the model
    // manager, the world of the base class, the clock, the wall material and last the creature,
    // whose box is built from that material.
    void SetUp() override {
        // A two-bone model for the trail's joint.
        ASSERT_TRUE(m_data.Create("kyv_bolt"));
        std::filesystem::create_directories(m_data.Data() + "/models/test");
        modeltool::ModelFileDesc model;
        model.header.slotCount = 0;
        // A chain of two bones, so bone 0 is the root and bone 1 the tip. The trail test relies on
        // these indices and on the names given next, and no bone may be called 'nose', since that
        // def has to miss.
        model.skeleton = modeltool::MakeChainSkeleton(2, 0.5f);
        model.skeleton.bones[0].name = "root";
        model.skeleton.bones[1].name = "tip";
        const std::vector<uint8_t> bytes = modeltool::WriteModel(model);
        // Binary mode keeps the bytes from being altered by newline translation. The stream is a
        // temporary, so it is flushed and closed at the end of the statement, before the folder is
        // indexed.
        std::ofstream(m_data.Data() + "/models/test/bolt.mdl", std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        std::ofstream(m_data.Data() + "/models/test/bolt.mdf") << "materials\n{\n}\n";
        ASSERT_TRUE(m_data.Index());
        ASSERT_NE(ModelManager::Create(), nullptr);

        CreatureWorldTest::SetUp();
        // A failed ASSERT in the base SetUp returns only from that function, so without this check
        // the code below would run on a world that was only half set up.
        if (HasFatalFailure()) return;
        // The clock is global, so the start time and step are set here rather than taken over from
        // whichever test ran before.
        GetGameTimer().SetGameTime(kBoltNow);
        GetGameTimer().SetDelta(kBoltFrame);
        // A fixed seed gives the same random numbers in every run, so a failure can be repeated.
        SRand(5);
        // The two subtables of the wall give different effects, 'sparks' under plasma and 'drops'
        // under splash, so the recorded name tells which impact type was looked up. bindEffect
        // sends the effect through SpawnBoundEffect, where the recorder sees it.
        ASSERT_TRUE(
            GetScriptServer().ExecuteString("BoltTestMaterials = { wall = { phys = {}, plasma = { "
                                            "particle_effect = 'sparks', bindEffect = true },"
                                            " splash = { particle_effect = 'drops', bindEffect = true } } }",
                                            "materials"));
        ScriptDict all, wall;
        ASSERT_TRUE(GetScriptServer().GetGlobals().GetTable("BoltTestMaterials", all));
        ASSERT_TRUE(all.GetTable("wall", wall));
        m_wall = std::make_unique<GameMaterial>("wall", wall);
        ASSERT_TRUE(m_wall->Init());
        // The services are a pointer to a member of this fixture, so TearDown has to set them back
        // to null before the fixture is destroyed.
        SetGameMaterialServices(&m_effects);
        // The usual shooter, in relationship group 2. Its box spans z 1.5 to 2.5, behind the
        // default muzzle at z 0: a bolt fired along -Z leaves it behind, and one that has been
        // turned around runs into it.
        m_creature = Target("creature", Vec3{-0.5f, 0.5f, 1.5f}, Vec3{0.5f, 1.5f, 2.5f}, 2);
        ASSERT_NE(m_creature, nullptr);
        // Messages from the setup are dropped, so the counts in a test cover only what the test
        // itself caused.
        m_log->Clear();
    }
    // Runs even if SetUp stopped halfway, so it must cope with parts that were never made. Global
    // pointers are cleared first, because they may refer to entities and fixture members that go
    // away further down.
    void TearDown() override {
        test::SetTestOnFootPlayer(nullptr, nullptr);
        SetGameMaterialServices(nullptr);
        ai::AiStimuli::Clear();
        m_wall.reset();
        CreatureWorldTest::TearDown();
        PhysicsWorld::FreeDeletedObjects();
        // The manager is missing if SetUp failed before creating it, hence the check. Shutdown has
        // to come first, while the instance still exists.
        if (ModelManager::Instance() != nullptr) {
            ModelManager::Instance()->Shutdown();
            ModelManager::Destroy();
        }
        // The timer outlives the test, so the step is put back to zero and no later test starts
        // with a frame time left over from here.
        GetGameTimer().SetDelta(0.0f);
        // The file server lets go of the folder before the files beneath it are deleted.
        GetFileServer()->Shutdown();
        m_data.Remove();
    }

    // A target owning a static box of the wall material in the group, in
    // the relationship group.
    BoltTestTarget* Target(const char* name, const Vec3& min, const Vec3& max, int32_t relationship,
                           uint32_t group = kPhysicsGroupStatic) {
        // The unique name lets one test ask for 'wall' or 'holder' again for its next case without
        // clashing with the earlier entity.
        auto* target = Spawn<BoltTestTarget>("target", m_container->GenerateUniqueName(name));
        if (target == nullptr) return nullptr;
        // The box maker takes half sizes and a centre, so the corners are converted: z from -2.0
        // to -1.9 becomes a half size of 0.05 around -1.95. Each component of min must therefore
        // be below that of max.
        PhysicsObject* body =
            PhysicsWorld::CreateStaticBox(m_wall->GetPhysicsMaterial(), (max - min) * 0.5f,
                                          Matrix4::FromTranslation((max + min) * 0.5f), group);
        EXPECT_NE(body, nullptr);
        // Without a body the failure is already recorded, and the target is returned bare, so
        // callers that only check for null carry on with a target nothing can hit.
        if (body == nullptr) return target;
        // The link is made in both directions: the body's owner leads from a physics hit to the
        // entity that takes the damage, and the entity's pointer leads back to its body, whose id
        // a test compares.
        body->m_owner = target;
        target->m_physicsObject = body;
        target->SetRelationshipGroup(relationship);
        return target;
    }

    // A bolt of the def at (0, 1, 0) flying along the direction, fired by
    // the owner.
    DisrupterProjectile* Fire(const char* def, ai::BaseEntity* owner, const Vec3& direction = Vec3{0, 0, -1},
                              const Vec3& from = Vec3{0.0f, 1.0f, 0.0f}) {
        DisrupterProjectile* bolt = SpawnDisrupterProjectile(def);
        EXPECT_NE(bolt, nullptr) << def;
        if (bolt == nullptr) return nullptr;
        Matrix4 placement = Matrix4::FromDirection(direction);
        // The translation goes in after FromDirection, which builds a complete matrix from the
        // direction alone and would otherwise overwrite it.
        placement.SetTranslation(from);
        bolt->SetTransform(placement);
        // The owner is the shooter a hit is credited to. It is set before the first Frame, so the
        // bolt has not flown a step without one.
        bolt->SetOwner(owner);
        return bolt;
    }

    // Advances the clock before updating, so entities that read the time see the end of this
    // frame. A step of 0 still updates and flushes, which the tests use to get rid of removed
    // entities without letting anything age.
    void Frame(float dt = kBoltFrame) {
        GameTimer& timer = GetGameTimer();
        timer.SetDelta(dt);
        timer.SetGameTime(timer.GetGameTime() + dt);
        timer.IncrementFrameCounter();
        m_container->Update(dt);
        m_container->FlushDeletions();
    }

    // The bolt's state is its think function, so comparing that pointer tells flight from flash.
    // The cast is needed because a pointer to a member of the derived class does not convert to
    // one of the base class by itself.
    static bool Flying(const DisrupterProjectile& bolt) {
        return bolt.GetThink() == static_cast<ai::BaseEntity::ThinkFn>(&DisrupterProjectile::FlyThink);
    }
    static bool Flashing(const DisrupterProjectile& bolt) {
        return bolt.GetThink() == static_cast<ai::BaseEntity::ThinkFn>(&DisrupterProjectile::ImpactThink);
    }
    // Gives null both for the 'no light' handle and for a slot that has been freed, so a test may
    // ask about a handle the bolt still stores after its light is gone. The handle is checked
    // first because it is no slot number to index with.
    static const LightDesc* LightIn(uint8_t slot) {
        if (slot == ai::kNoLightHandle) return nullptr;
        const SceneLight& light = GetScene().GetLight(slot);
        return light.m_inUse != 0 ? &light.m_desc : nullptr;
    }
    // Counts over the whole scene rather than for one bolt, so a light whose handle was lost still
    // shows up.
    static int32_t LightsInUse() {
        int32_t count = 0;
        for (uint32_t i = 0; i < kSceneMaxLights; ++i) count += GetScene().GetLight(uint8_t(i)).m_inUse != 0;
        return count;
    }

    test::TempDataFolder m_data;
    std::unique_ptr<GameMaterial> m_wall;
    BoltEffectRecorder m_effects;
    BoltTestTarget* m_creature = nullptr;
};

// --- The def ---------------------------------------------------------------------------------

TEST_F(DisrupterProjectileTest, SpawnHoldsSpeedAndRadiusInTheirBoundsAndTakesTheRangeAsALifetime) {
    // The lifetime is range over speed, taken after the speed is bounded. 'slow' goes from 0 up to
    // 1 and lives 100 / 1 = 100 s, 'fast' from 500 down to 300 and lives 150 / 300 = 0.5 s.
    struct Case {
        const char* def;
        float speed;
        float ttl;
        float radius;
        float damage;
        uint32_t color;
    };
    // Colours are packed as alpha, red, green, blue. '10 20 30 40' becomes 0x28 0x0A 0x14 0x1E
    // with the fourth number as alpha, and '1 2 3' gets the full alpha 0xFF. Two numbers are too
    // few, so 'bad_color' keeps the default and logs an error.
    const Case cases[] = {
        {"bolt", 80.0f, 100.0f / 80.0f, 0.1f, 10.0f, 0xFF8CE7FFu},
        {"slow", 1.0f, 100.0f, 0.1f, 10.0f, 0xFF8CE7FFu},
        {"fast", 300.0f, 0.5f, 0.1f, 10.0f, 0xFF8CE7FFu},
        {"ranged", 80.0f, 1.25f, 0.1f, 10.0f, 0xFF8CE7FFu},
        // Numbers that are no finite numbers keep their defaults.
        {"nan_speed", 80.0f, 100.0f / 80.0f, 0.1f, 10.0f, 0xFF8CE7FFu},
        {"ray", 80.0f, 100.0f / 80.0f, 0.01f, 10.0f, 0xFF8CE7FFu},
        {"wide", 80.0f, 100.0f / 80.0f, 0.5f, 10.0f, 0xFF8CE7FFu},
        {"keyed", 40.0f, 0.25f, 0.1f, 7.0f, 0xFF010203u},
        {"rgba", 80.0f, 100.0f / 80.0f, 0.1f, 10.0f, 0x280A141Eu},
        {"bad_color", 80.0f, 100.0f / 80.0f, 0.1f, 10.0f, 0xFF8CE7FFu},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.def);
        DisrupterProjectile* bolt = SpawnDisrupterProjectile(c.def);
        ASSERT_NE(bolt, nullptr);
        EXPECT_FLOAT_EQ(bolt->m_speed, c.speed);
        EXPECT_FLOAT_EQ(bolt->m_ttl, c.ttl);
        EXPECT_FLOAT_EQ(bolt->m_radius, c.radius);
        EXPECT_FLOAT_EQ(bolt->m_damageVal, c.damage);
        EXPECT_EQ(bolt->m_color, c.color);
        EXPECT_TRUE(Flying(*bolt));
        EXPECT_TRUE(bolt->IsUpdating());
        const LightDesc* light = LightIn(bolt->m_lightHandle);
        ASSERT_NE(light, nullptr);
        EXPECT_EQ(light->m_color, c.color);
        EXPECT_EQ(light->m_color2, c.color);
        EXPECT_FLOAT_EQ(light->m_falloffStart, 0.7f);
        EXPECT_FLOAT_EQ(light->m_radius, 2.5f);
        EXPECT_FLOAT_EQ(light->m_intensity, 0.5f);
        // Remove gives the light back at once and clears the handle. The bolt can still be read on
        // the next line because its memory is not released before a flush, and none runs in this
        // loop.
        bolt->Remove();
        EXPECT_EQ(bolt->m_lightHandle, ai::kNoLightHandle);
    }
    EXPECT_EQ(LightsInUse(), 0);
    EXPECT_EQ(m_log->CountContaining("'bad_color': Can't read 'light_color'"), 1);
}

TEST_F(DisrupterProjectileTest, TheTrailIsBoundToItsJointOrToTheRootWithAnError) {
    struct Case {
        const char* def;
        int32_t bone;
        bool logged;
    };
    const Case cases[] = {{"trailed", 1, false}, {"lost_joint", 0, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.def);
        // Both defs are checked for the same message, so the log has to be empty at the start of
        // each case for the count to be its own.
        m_log->Clear();
        DisrupterProjectile* bolt = SpawnDisrupterProjectile(c.def);
        ASSERT_NE(bolt, nullptr);
        // The bolt keeps the trail as an entity id and not as a pointer, so it is looked up here
        // while the bolt still holds it. After Remove the id is no longer valid, and the test goes
        // on with this pointer.
        auto* trail = KyvCast<ai::EffectEntity>(ai::EntityId::Get(bolt->m_effect));
        ASSERT_NE(trail, nullptr);
        EXPECT_EQ(trail->GetParent(), bolt);
        EXPECT_EQ(trail->m_parentBone, c.bone);
        EXPECT_EQ(m_log->CountContaining("'lost_joint': joint 'nose' not found! effect will be in center!"),
                  c.logged ? 1 : 0);
        // Removal lets the trail go on its own, to be removed once played.
        bolt->Remove();
        EXPECT_EQ(trail->GetParent(), nullptr);
        EXPECT_FALSE(trail->IsRemoved());
        EXPECT_FALSE(ai::EntityId::IsValid(bolt->m_effect));
    }
}

TEST_F(DisrupterProjectileTest, ADefOfAnotherClassGivesNoBoltAndIsRemovedAgain) {
    EXPECT_EQ(SpawnDisrupterProjectile("target"), nullptr);
    EXPECT_EQ(SpawnDisrupterProjectile("no_such_def"), nullptr);
    int32_t live = 0;
    const ai::EntityList& entities = m_container->GetAllEntities();
    // No frame has run, so a spawned entity of the wrong class may still be in the list although
    // it is removed. Only entities not marked as removed are counted.
    for (int32_t i = 0; i < entities.GetCount(); ++i)
        live += !entities.GetDenseEntities()[i]->IsRemoved() ? 1 : 0;
    EXPECT_EQ(live, 1); // the creature
}

// --- Flight ----------------------------------------------------------------------------------

TEST_F(DisrupterProjectileTest, ABoltLivesItsRangeOverItsSpeedThenRemovesItselfWithItsLight) {
    // Started at a height of 50, far above the creature's box, so nothing is in the way from z 50
    // down to z -50 and only the lifetime can end the flight.
    DisrupterProjectile* bolt = Fire("ranged", m_creature, Vec3{0, 0, -1}, Vec3{0.0f, 50.0f, 50.0f});
    ASSERT_NE(bolt, nullptr);
    // 80 units a second in frames of 0.25 s: 20 units a frame, 1.25 s.
    for (int32_t frame = 1; frame <= 5; ++frame) {
        SCOPED_TRACE(frame);
        // Steps of 0.25 add up to 1.25 without rounding, so after the fifth frame the bolt is
        // exactly as old as its lifetime and must still be there. It goes in the sixth.
        Frame(0.25f);
        ASSERT_FALSE(bolt->IsRemoved());
        EXPECT_NEAR(bolt->GetWorldPosition().z, 50.0f - 20.0f * float(frame), 1e-3f);
        const LightDesc* light = LightIn(bolt->m_lightHandle);
        ASSERT_NE(light, nullptr);
        EXPECT_NEAR(light->m_position.z, bolt->GetWorldPosition().z, 1e-3f);
        // The flight light varies from frame to frame, so bounds are checked and not single
        // values.
        EXPECT_GE(light->m_intensity, 0.4f);
        EXPECT_LE(light->m_intensity, 1.0f);
        EXPECT_GE(light->m_falloffStart, 0.5f);
        EXPECT_LE(light->m_falloffStart, 0.8f);
    }
    const uint32_t live = DisrupterProjectile::GetPoolLiveCount();
    Frame(0.25f);
    EXPECT_EQ(LightsInUse(), 0);
    Frame(0.25f); // the second flush deletes it
    EXPECT_EQ(DisrupterProjectile::GetPoolLiveCount(), live - 1);
}

TEST_F(DisrupterProjectileTest, AFrameWithoutTimeNeitherMovesNorAgesTheBolt) {
    DisrupterProjectile* bolt = Fire("bolt", m_creature);
    ASSERT_NE(bolt, nullptr);
    Frame();
    const Vec3 place = bolt->GetWorldPosition();
    const float flown = bolt->m_flyTime;
    // The comparisons below are exact on purpose: with a step of zero not even a rounding
    // difference may creep into the place or the flight time.
    Frame(0.0f);
    EXPECT_EQ(bolt->GetWorldPosition(), place);
    EXPECT_EQ(bolt->m_flyTime, flown);
    EXPECT_TRUE(Flying(*bolt));
}

TEST_F(DisrupterProjectileTest, ASmallRadiusFliesAsARayAndALargerOneSweepsASphere) {
    struct Case {
        const char* def;
        float wallFrom; // the wall's near side, right of the path
        bool hits;
    };
    // The bolt flies along x = 0 past a box at z -5 to -6, so wallFrom is the sideways gap. A gap
    // of 0.4 is too wide for a radius of 0.02 but not for 2 held down to 0.5. At -0.5 the box lies
    // across the path and the ray meets it too.
    const Case cases[] = {
        {"ray", 0.015f, false},                       // 0.01: a ray passes 0.015 beside the wall
        {"thin", 0.015f, true},                       // 0.02: a sphere touches it
        {"thin", 0.4f, false},  {"wide", 0.4f, true}, // 2 flies as 0.5
        {"ray", -0.5f, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.def << " " << c.wallFrom);
        BoltTestTarget* wall =
            Target("wall", Vec3{c.wallFrom, 0.0f, -6.0f}, Vec3{c.wallFrom + 1.0f, 2.0f, -5.0f}, 1);
        ASSERT_NE(wall, nullptr);
        DisrupterProjectile* bolt = Fire(c.def, m_creature);
        ASSERT_NE(bolt, nullptr);
        for (int32_t i = 0; i < 3; ++i) Frame(); // 12 units along -Z
        EXPECT_EQ(wall->m_hits.size(), c.hits ? 1u : 0u);
        EXPECT_EQ(Flashing(*bolt), c.hits);
        bolt->Remove();
        wall->Remove();
        // Two frames without time flush the removed wall and bolt, so the next case does not find
        // the old box beside the path.
        Frame(0.0f);
        Frame(0.0f);
    }
}

// --- Hits ------------------------------------------------------------------------------------

TEST_F(DisrupterProjectileTest,
       ACreaturesBoltPassesAPlaneOfTheSweepOnlyGroupAndStopsAtTheWallBehindItInOneFrame) {
    // The plane is in the pass group and both obstacles lie within the 4 units of one frame, at z
    // -1.9 and z -3.5. A sweep that ended at its first contact would leave the wall untouched
    // until the next frame.
    BoltTestTarget* plane = Target("plane", Vec3{-2.0f, -1.0f, -2.0f}, Vec3{2.0f, 3.0f, -1.9f}, 1,
                                   DisrupterProjectile::kPassGroup);
    BoltTestTarget* wall = Target("wall", Vec3{-2.0f, -1.0f, -3.6f}, Vec3{2.0f, 3.0f, -3.5f}, 1);
    ASSERT_NE(plane, nullptr);
    ASSERT_NE(wall, nullptr);
    DisrupterProjectile* bolt = Fire("bolt", m_creature);
    ASSERT_NE(bolt, nullptr);
    Frame(); // 4 units: through the plane to the wall

    // The order matters: the plane is recorded before the wall, as the bolt meets them along its
    // path.
    ASSERT_EQ(m_effects.m_entities.size(), 2u);
    EXPECT_EQ(m_effects.m_entities[0], plane);
    EXPECT_EQ(m_effects.m_entities[1], wall);
    EXPECT_EQ(m_effects.m_names[0], "sparks");
    ASSERT_EQ(plane->m_hits.size(), 1u);
    ASSERT_EQ(wall->m_hits.size(), 1u);
    for (const ai::DamageInfo& hit : {plane->m_hits[0], wall->m_hits[0]}) {
        EXPECT_FLOAT_EQ(hit.m_amount, 10.0f);
        EXPECT_EQ(hit.m_type, ai::kDmgPlasma);
        EXPECT_EQ(hit.m_inflictor, bolt);
        EXPECT_EQ(hit.m_attacker, m_creature);
        EXPECT_NEAR(hit.m_direction.z, -1.0f, 1e-5f);
    }
    // The hit carries the id of the body plus one.
    EXPECT_EQ(wall->m_hits[0].m_reserved, wall->m_physicsObject->m_id + 1u); // the hit body
    EXPECT_NEAR(wall->m_hits[0].m_position.z, -3.5f, 1e-3f);

    // Stopped where it was: flight light out, the flash above the wall.
    EXPECT_TRUE(Flashing(*bolt));
    // The bolt itself is not carried to the point of impact: it stays where the frame began, at z
    // 0. Only the flash is placed at the hit, 0.35 off the surface, at z -3.15.
    EXPECT_NEAR(bolt->GetWorldPosition().z, -0.0f, 1e-4f);
    EXPECT_EQ(LightIn(bolt->m_lightHandle), nullptr);
    const LightDesc* flash = LightIn(bolt->m_lightHandleImpact);
    ASSERT_NE(flash, nullptr);
    EXPECT_NEAR(flash->m_position.z, -3.5f + 0.35f, 1e-3f);
    EXPECT_FLOAT_EQ(flash->m_falloffStart, 1.7f);
    EXPECT_FLOAT_EQ(flash->m_radius, 2.5f);
    EXPECT_FLOAT_EQ(flash->m_intensity, 1.0f);
    EXPECT_FLOAT_EQ(bolt->m_impactTime, GetGameTimer().GetGameTime());

    // The impacts are heard: one stimulus of the creature in the impacts' slot.
    const ai::AiStimulus* heard =
        ai::AiStimuli::FindForSource(m_creature->m_id.value, 3, GetGameTimer().GetGameTime());
    ASSERT_NE(heard, nullptr);
    EXPECT_EQ(heard->category, 1);
    EXPECT_FLOAT_EQ(heard->radius, 20.0f);
}

TEST_F(DisrupterProjectileTest, ThePlayersBoltTurnsAtThePlaneAndBelongsToItAfterwards) {
    // The plane is in relationship group 3, unlike the creature's 2 and the player's 1, so the
    // group the bolt has after the turn can only have come from the plane.
    BoltTestTarget* plane = Target("plane", Vec3{-2.0f, -1.0f, -2.0f}, Vec3{2.0f, 3.0f, -1.9f}, 3,
                                   DisrupterProjectile::kPassGroup);
    BoltTestTarget* player = Target("player", Vec3{-0.5f, 0.5f, 3.0f}, Vec3{0.5f, 1.5f, 4.0f}, 1);
    ASSERT_NE(plane, nullptr);
    ASSERT_NE(player, nullptr);
    DisrupterProjectile* bolt = Fire("bolt", player, Vec3{0, 0, -1}, Vec3{0.0f, 1.0f, 0.5f});
    ASSERT_NE(bolt, nullptr);
    // Set by hand, as the bolt is spawned directly here. The creature's bolt in the test before,
    // where the flag is left alone, goes through a plane at the same place.
    bolt->m_lanchedByPlayer = true;
    Frame();
    EXPECT_TRUE(Flying(*bolt));
    EXPECT_EQ(bolt->GetOwner(), plane);
    EXPECT_EQ(bolt->m_relationshipGroup, 3);
    EXPECT_NEAR(bolt->GetDir().z, 1.0f, 1e-4f);
    // The turned bolt is set down clear of the face by its radius of 0.1 and a further 0.01, at z
    // -1.79, and does not fly the rest of the frame. The next 4 units then reach the creature's
    // face at z 1.5.
    EXPECT_NEAR(bolt->GetWorldPosition().z, -1.9f + 0.11f, 1e-3f);
    // Back into the creature's box (group 2), credited to the plane.
    Frame();
    EXPECT_TRUE(Flashing(*bolt));
    ASSERT_EQ(m_creature->m_hits.size(), 1u);
    EXPECT_EQ(m_creature->m_hits[0].m_attacker, plane);
}

TEST_F(DisrupterProjectileTest, ThePlayersShieldSendsACreaturesBoltBackAtItAsThePlayers) {
    struct Case {
        const char* name;
        bool holderIsPlayer;
    };
    // The two cases differ only in whether the holder is registered as the player on foot. Shield,
    // plate and flight are the same, so that alone decides between turning back and passing.
    const Case cases[] = {{"the player's shield", true}, {"another holder's shield", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_creature->m_hits.clear();
        BoltTestTarget* holder = Target("holder", Vec3{-1.0f, 0.0f, -7.0f}, Vec3{1.0f, 2.0f, -6.0f}, 0);
        Shield* shield = Shield::Cast(Spawn("shield", m_container->GenerateUniqueName("shield")));
        ASSERT_NE(holder, nullptr);
        ASSERT_NE(shield, nullptr);
        ai::BaseEntity::BindChildToBone(0, shield, holder);
        holder->SetRelationshipGroup(1);
        // The plate's near face is at z -5.0, its centre -5.1 plus the half size 0.1. The first
        // frame ends at z -4, short of it, and the second reaches it. The holder's face at z -6 is
        // within that second frame too.
        PhysicsObject* plate = PhysicsWorld::CreateStaticBox(
            nullptr, Vec3{1.0f, 1.0f, 0.1f}, Matrix4::FromTranslation(Vec3{0.0f, 1.0f, -5.1f}),
            kPhysicsGroupShield);
        ASSERT_NE(plate, nullptr);
        plate->m_owner = shield;
        shield->m_physicsObject = plate;
        // The aim point is the centre of the creature's box. With no dispersion the returned bolt
        // flies straight at it, and the scale of 0.5 turns the damage of 10 into the 5 expected
        // below.
        shield->m_aimingPoint = Vec3{0.0f, 1.0f, 2.0f}; // the creature
        shield->m_shotDispersion = 0.0f;
        shield->m_returnDamageScale = 0.5f;
        test::SetTestOnFootPlayer(c.holderIsPlayer ? holder : nullptr, nullptr);

        DisrupterProjectile* bolt = Fire("bolt", m_creature);
        ASSERT_NE(bolt, nullptr);
        Frame();
        Frame(); // meets the shield
        if (c.holderIsPlayer) {
            EXPECT_TRUE(Flying(*bolt));
            EXPECT_EQ(bolt->GetOwner(), holder);
            EXPECT_EQ(bolt->m_relationshipGroup, 1);
            EXPECT_FLOAT_EQ(bolt->m_damageVal, 5.0f);
            EXPECT_NEAR(bolt->GetDir().z, 1.0f, 1e-4f);
            Frame();
            Frame(); // back at the creature
            EXPECT_TRUE(Flashing(*bolt));
            ASSERT_EQ(m_creature->m_hits.size(), 1u);
            EXPECT_FLOAT_EQ(m_creature->m_hits[0].m_amount, 5.0f);
            EXPECT_EQ(m_creature->m_hits[0].m_attacker, holder);
            EXPECT_EQ(m_creature->m_hits[0].m_inflictor, bolt);
        } else {
            // Passed: it stops at the holder behind the shield.
            EXPECT_TRUE(Flashing(*bolt));
            EXPECT_EQ(bolt->GetOwner(), m_creature);
            EXPECT_TRUE(m_creature->m_hits.empty());
            // Only the last hit is looked at, so the holder is free to have taken more than one on
            // the way.
            ASSERT_FALSE(holder->m_hits.empty());
            EXPECT_EQ(holder->m_hits.back().m_inflictor, bolt);
        }
        // The player is cleared before the holder is removed, since the frames below delete the
        // holder and the registration would point at freed memory.
        test::SetTestOnFootPlayer(nullptr, nullptr);
        bolt->Remove();
        holder->Remove();
        Frame(0.0f);
        Frame(0.0f);
    }
}

TEST_F(DisrupterProjectileTest, AnAllysHitStopsTheBoltWithItsEffectAndFlashButNoDamage) {
    // In group 2 like the creature that fires, which is what makes it an ally.
    BoltTestTarget* friendly = Target("friend", Vec3{-1.0f, 0.0f, -3.0f}, Vec3{1.0f, 2.0f, -2.0f}, 2);
    ASSERT_NE(friendly, nullptr);
    DisrupterProjectile* bolt = Fire("keyed", m_creature);
    ASSERT_NE(bolt, nullptr);
    // 'keyed' flies 2 units a frame and the face is just 2 units away, so the contact lies at the
    // very end of the first frame. The loop allows a second one and stops as soon as the bolt no
    // longer flies.
    for (int32_t i = 0; i < 2 && Flying(*bolt); ++i) Frame();
    EXPECT_TRUE(Flashing(*bolt));
    EXPECT_TRUE(friendly->m_hits.empty());
    ASSERT_EQ(m_effects.m_names.size(), 1u);
    EXPECT_EQ(m_effects.m_names[0], "drops"); // the def's impact_type
    EXPECT_NE(LightIn(bolt->m_lightHandleImpact), nullptr);
}

TEST_F(DisrupterProjectileTest, AHitPushesTheBodyWithTheBoltsVelocityTimesItsMass) {
    auto* crate = Spawn<BoltTestTarget>("target", "crate");
    ASSERT_NE(crate, nullptr);
    crate->SetRelationshipGroup(1);
    PhysicsMassParams params;
    params.m_mass = 10.0f;
    // A dynamic box, since a static one could not be pushed. Its near face is at z -2.0, which the
    // bolt's 2 units and its radius of 0.1 reach in a single frame.
    PhysicsObject* body =
        PhysicsWorld::CreateDynamicBox(Matrix4::Identity(), Matrix4::FromTranslation(Vec3{0.0f, 1.0f, -2.5f}),
                                       Vec3{0.5f, 0.5f, 0.5f}, kPhysicsGroupDefault, params);
    ASSERT_NE(body, nullptr);
    // Linked by hand in both directions, as Target does for its static boxes.
    body->m_owner = crate;
    crate->m_physicsObject = body;
    DisrupterProjectile* bolt = Fire("keyed", m_creature); // 40 units a second, mass 2
    ASSERT_NE(bolt, nullptr);
    Frame();
    ASSERT_TRUE(Flashing(*bolt));
    ASSERT_EQ(crate->m_hits.size(), 1u);
    // An impulse of 80 along -Z on 10 units of mass.
    EXPECT_NEAR(body->GetLinearVelocity().z, -8.0f, 1e-3f);
    // The hit is on the axis through the crate's centre, so no sideways speed may appear.
    EXPECT_NEAR(body->GetLinearVelocity().x, 0.0f, 1e-3f);
}

TEST_F(DisrupterProjectileTest,
       TheImpactFlashRisesInATenthFallsToHalfAtAThirdAndTheBoltGoesAfterHalfASecond) {
    BoltTestTarget* wall = Target("wall", Vec3{-2.0f, -1.0f, -3.0f}, Vec3{2.0f, 3.0f, -2.0f}, 1);
    ASSERT_NE(wall, nullptr);
    DisrupterProjectile* bolt = Fire("bolt", m_creature);
    ASSERT_NE(bolt, nullptr);
    Frame();
    ASSERT_TRUE(Flashing(*bolt));
    const float impact = bolt->m_impactTime;
    struct Step {
        float at; // seconds after the impact
        float intensity;
    };
    // The flash climbs evenly to 1 over the first 0.1 s, so it is at 0.5 after 0.05 s. The last
    // value fits an even fall from 0.5 at 0.3 s to nothing at 0.5 s: 0.5 * 0.05 / 0.2 = 0.125.
    const Step steps[] = {{0.05f, 0.5f}, {0.1f, 1.0f}, {0.3f, 0.5f}, {0.45f, 0.125f}};
    for (const Step& s : steps) {
        SCOPED_TRACE(s.at);
        // The frame is made just as long as it takes to land on the wanted moment, so rounding
        // does not add up over the steps. The steps must be in rising order, or the time would run
        // backwards.
        Frame(impact + s.at - GetGameTimer().GetGameTime());
        const LightDesc* flash = LightIn(bolt->m_lightHandleImpact);
        ASSERT_NE(flash, nullptr);
        EXPECT_NEAR(flash->m_intensity, s.intensity, 1e-3f);
    }
    // The light and the bolt do not go together: this frame, at 0.55 s, only puts the light out,
    // and the bolt removes itself in the next.
    Frame(0.1f); // past 0.5 s: the light goes
    EXPECT_EQ(LightIn(bolt->m_lightHandleImpact), nullptr);
    EXPECT_FALSE(bolt->IsRemoved());
    const uint32_t live = DisrupterProjectile::GetPoolLiveCount();
    Frame(); // and the bolt with it
    Frame(); // deleted at the second flush
    EXPECT_EQ(DisrupterProjectile::GetPoolLiveCount(), live - 1);
    EXPECT_EQ(LightsInUse(), 0);
}

// --- The save image and the pool -------------------------------------------------------------

TEST_F(DisrupterProjectileTest, ASavedBoltComesBackWithItsThinkAndItsLightInASlotTheSceneGives) {
    BoltTestTarget* wall = Target("wall", Vec3{-2.0f, -1.0f, -3.0f}, Vec3{2.0f, 3.0f, -2.0f}, 1);
    ASSERT_NE(wall, nullptr);
    // The flying bolt is sent along +Z from z -10, towards the far side of the wall, so that after
    // one frame it is still in the air while the other has already hit.
    DisrupterProjectile* flying = Fire("keyed", m_creature, Vec3{0, 0, 1}, Vec3{0.0f, 1.0f, -10.0f});
    DisrupterProjectile* flashing = Fire("bolt", m_creature);
    ASSERT_NE(flying, nullptr);
    ASSERT_NE(flashing, nullptr);
    flying->m_lanchedByPlayer = true;
    Frame();
    ASSERT_TRUE(Flying(*flying));
    ASSERT_TRUE(Flashing(*flashing));

    // Both copies are made before either runs: the flash ends in 0.5 s.
    DisrupterProjectile* copies[2] = {};
    BinaryBuffer images[2];
    DisrupterProjectile* const saves[2] = {flying, flashing};
    for (int32_t k = 0; k < 2; ++k) {
        // Saving leaves the buffer's position at its end, so it is rewound here for the restore in
        // the second loop.
        ASSERT_TRUE(saves[k]->SaveState(images[k]));
        images[k].Rewind();
        copies[k] = DisrupterProjectile::Cast(
            m_container->SpawnEntityForLoad(saves[k]->GetDefName(), nullptr, ai::kNoEntity));
        ASSERT_NE(copies[k], nullptr);
    }
    for (int32_t k = 0; k < 2; ++k) {
        SCOPED_TRACE(k == 0 ? "flying" : "flashing");
        DisrupterProjectile* saved = saves[k];
        DisrupterProjectile* copy = copies[k];
        BinaryBuffer& image = images[k];
        // A light the copy held before the restore is given back.
        uint8_t stray = GetScene().AddLight(LightDesc{});
        copy->m_lightHandle = stray;
        const int32_t lights = LightsInUse();
        ASSERT_TRUE(copy->RestoreState(image));
        // Nothing may be left over, which shows that the restore reads as many bytes as the save
        // wrote.
        EXPECT_EQ(image.GetRemaining(), 0u);
        EXPECT_EQ(LightsInUse(), lights); // the stray out, the saved one in

        EXPECT_EQ(copy->GetThink(), saved->GetThink());
        EXPECT_TRUE(copy->IsUpdating());
        EXPECT_EQ(copy->m_speed, saved->m_speed);
        EXPECT_EQ(copy->m_ttl, saved->m_ttl);
        EXPECT_EQ(copy->m_flyTime, saved->m_flyTime);
        EXPECT_EQ(copy->m_damageVal, saved->m_damageVal);
        EXPECT_EQ(copy->m_color, saved->m_color);
        EXPECT_EQ(copy->m_lanchedByPlayer, saved->m_lanchedByPlayer);
        EXPECT_EQ(copy->GetOwner(), m_creature);
        EXPECT_EQ(copy->m_impactTime, saved->m_impactTime);
        // The flight light and the impact light are compared in turn. Each must be lit in both
        // bolts or in neither, and since the saved bolt still holds its slot, the copy has to be
        // given a different one with the same contents.
        for (const auto& [kept, back] : {std::pair{saved->m_lightHandle, copy->m_lightHandle},
                                         std::pair{saved->m_lightHandleImpact, copy->m_lightHandleImpact}}) {
            const LightDesc* original = LightIn(kept);
            const LightDesc* restored = LightIn(back);
            ASSERT_EQ(original == nullptr, restored == nullptr);
            if (original == nullptr) continue;
            EXPECT_NE(kept, back);
            EXPECT_EQ(std::memcmp(original, restored, sizeof(LightDesc)), 0);
        }
        EXPECT_EQ(copy->GetWorldPosition(), saved->GetWorldPosition());
    }
    // The originals go first, so from here on the only lights left in the scene belong to the
    // copies.
    flying->Remove();
    flashing->Remove();
    // The copies carry on: one flies on, the other flashes out; both go.
    const float from = copies[0]->GetWorldPosition().z;
    Frame();
    EXPECT_GT(copies[0]->GetWorldPosition().z, from);
    for (int32_t i = 0; i < 20 && !(copies[0]->IsRemoved() && copies[1]->IsRemoved()); ++i) Frame();
    EXPECT_TRUE(copies[0]->IsRemoved());
    EXPECT_TRUE(copies[1]->IsRemoved());
    Frame(0.0f);
    EXPECT_EQ(LightsInUse(), 0);
}

TEST_F(DisrupterProjectileTest, ARestoredBoltWithoutItsThinkOrWithNumbersOutOfBoundsFliesWithinThem) {
    DisrupterProjectile* bolt = Fire("bolt", m_creature);
    ASSERT_NE(bolt, nullptr);
    // Each value breaks its bounds in a different way: too large, negative, NaN and infinite. The
    // think function is taken away as well, so the restored bolt has no state to resume.
    bolt->m_speed = 1e9f;
    bolt->m_radius = -3.0f;
    bolt->m_ttl = std::nanf("");
    bolt->m_impactTime = std::numeric_limits<float>::infinity();
    bolt->SetThink(nullptr);
    BinaryBuffer image;
    ASSERT_TRUE(bolt->SavePropertiesState(image));
    image.Rewind();
    // The copy lives on the stack and is not spawned, which is enough because only the properties
    // are saved and restored here, not the whole entity state.
    DisrupterProjectile copy;
    ASSERT_TRUE(copy.RestorePropertiesState(image));
    EXPECT_EQ(copy.m_speed, DisrupterProjectile::kMaxSpeed);
    EXPECT_EQ(copy.m_radius, 0.0f);
    // The lifetime is rebuilt from the default range and the speed as already bounded, 100 / 300
    // or about 0.33 s, so the speed has to be corrected before it.
    EXPECT_FLOAT_EQ(copy.m_ttl, DisrupterProjectile::kDefaultRange / DisrupterProjectile::kMaxSpeed);
    EXPECT_EQ(copy.m_impactTime, 0.0f);
    EXPECT_TRUE(Flying(copy));
}

TEST_F(DisrupterProjectileTest, ThePoolHandsOutTheBlocksOfDeletedBoltsAgain) {
    DisrupterProjectile* first = SpawnDisrupterProjectile("bolt");
    ASSERT_NE(first, nullptr);
    // Kept as a plain address, since the bolt behind it is deleted below. It is only compared and
    // not read through.
    const void* block = first;
    // Taken with the first bolt alive, so the count includes it: one lower once it is deleted, and
    // back to the same number with the second.
    const uint32_t live = DisrupterProjectile::GetPoolLiveCount();
    const uint32_t pages = DisrupterProjectile::GetPoolPageCount();
    EXPECT_GE(pages, 1u);
    first->Remove();
    Frame(0.0f);
    Frame(0.0f);
    EXPECT_EQ(DisrupterProjectile::GetPoolLiveCount(), live - 1);
    DisrupterProjectile* second = SpawnDisrupterProjectile("bolt");
    ASSERT_NE(second, nullptr);
    // The freed block is the next one handed out, so replacing a deleted bolt needs no new page.
    EXPECT_EQ(static_cast<const void*>(second), block);
    EXPECT_EQ(DisrupterProjectile::GetPoolPageCount(), pages);
    EXPECT_EQ(DisrupterProjectile::GetPoolLiveCount(), live);
}

} // namespace
} // namespace kyv::game
