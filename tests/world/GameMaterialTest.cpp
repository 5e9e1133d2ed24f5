// Game materials read from GameData/materials/main.lua through the file and
// script servers: the keys of the record and their clamps, names and
// lookups, the vehicle keys, damage scales, load failures, the material
// limit, physics materials over the physics pool, and the effects, decals
// and sounds a material plays.
#include "world/entity/GameMaterial.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "core/Cvar.h"
#include "core/FileServer.h"
#include "core/Log.h"
#include "core/Timer.h"
#include "physics/PhysicsMaterial.h"
#include "physics/PhysicsWorld.h"
#include "script/ScriptServer.h"
#include "support/LogCapture.h"
#include "support/TempDataFolder.h"
#include "tools/psysgen/PsysDemo.h"
#include "world/entity/BaseEntity.h"
#include "world/entity/Decal.h"

using namespace kyv;
using namespace kyv::ai;

namespace {

using kyv::test::LogCapture;

// Holds one data folder, one script server run and one material manager per test. The tests feed
// it script text, which the helpers write to the data file and load through the manager, so the
// script is parsed as well as the record read. The physics pool and the services pointer live
// outside the fixture, so both are reset around each test.
class GameMaterialTest : public ::testing::Test {
protected:
    // The order matters: the folder is indexed and the script server started before the manager is
    // made, since loading needs both. A failed ASSERT here skips the test body, but gtest still
    // calls TearDown.
    void SetUp() override {
        CreateLogDispatcher();
        ASSERT_TRUE(m_data.Create("kyv_materials"));
        ASSERT_TRUE(m_data.Index());
        ASSERT_TRUE(GetScriptServer().Init());
        m_manager = CreateGameMaterialManager();
        PhysicsWorld::ResetMaterials();
    }
    void TearDown() override {
        // The materials hold script references: they go before the server.
        DestroyGameMaterialManager();
        // The recorders passed to SetGameMaterialServices are locals of the test bodies and are
        // gone by now, so the pointer is cleared before another test can play an effect through
        // it.
        SetGameMaterialServices(nullptr);
        PhysicsWorld::ResetMaterials();
        GetScriptServer().Shutdown();
        GetFileServer()->Shutdown();
        m_data.Remove();
    }

    // Writes the data file and loads it.
    bool Load(const std::string& script) {
        // The file is written under the path the manager itself reads, and the folder is indexed
        // again before the load, so a test may call this several times with different scripts.
        m_data.Put(GameMaterialManager::kScriptPath, script);
        EXPECT_TRUE(m_data.Index());
        // The result is handed back rather than checked, because LoadFailuresAreReported calls
        // this with scripts that must not load.
        return m_manager->Load();
    }
    // Loads `Materials = { <name> = <body> }` and answers that material.
    GameMaterial* LoadOne(const std::string& body) {
        // ASSERT macros need a function returning void, so a failed load is only noted here.
        // Callers check the returned pointer for null before they use it.
        EXPECT_TRUE(Load("Materials = { m = " + body + " }"));
        return m_manager->Find("m");
    }

    test::TempDataFolder m_data;
    GameMaterialManager* m_manager = nullptr;
};

// Each row reloads the data file with one material and reads all four wheel values, so a row also
// shows that the keys it leaves out keep their defaults: grey, no diving, friction 1 and
// oscillation on.
TEST_F(GameMaterialTest, WheelKeysAreReadAndClamped) {
    struct Case {
        const char* body;
        // The first listed channel lands in bits 16 to 23, the second in 8 to 15 and the third in
        // 0 to 7, under a top byte of 0x7F. For { 300, 20, 10 }, 300 wraps to 44, which is 0x2C,
        // and the result is 0x7F2C140A.
        uint32_t color;
        float diving;
        float friction;
        bool oscillation;
    };
    // In the row with -1, 256.9 and 1e10 the channels become 255, 0 and 0: 256.9 is cut to 256
    // before it wraps, and 1e10 is a multiple of 256. Diving is held to 0..1, friction is raised
    // to 0 at the least, and a value of the wrong type counts as a missing key.
    const Case cases[] = {
        {"{}", 0x7F7F7F7Fu, 0.0f, 1.0f, true},
        {"{ effects_color = { 300, 20, 10 } }", 0x7F2C140Au, 0.0f, 1.0f, true},
        // Truncated, then modulo 256 as a byte wraps; not a number gives 0.
        {"{ effects_color = { -1, 256.9, 1e10 } }", 0x7FFF0000u, 0.0f, 1.0f, true},
        {"{ effects_color = { 0/0, 1/0, 7.9 } }", 0x7F000007u, 0.0f, 1.0f, true},
        // A short list: the missing channels are 0; not a table: absent.
        {"{ effects_color = { 5 } }", 0x7F050000u, 0.0f, 1.0f, true},
        {"{ effects_color = 12 }", 0x7F7F7F7Fu, 0.0f, 1.0f, true},
        {"{ wheel_diving = 2, friction = -1 }", 0x7F7F7F7Fu, 1.0f, 0.0f, true},
        {"{ wheel_diving = -0.5, friction = 0.25, suspension_oscillation = false }", 0x7F7F7F7Fu, 0.0f, 0.25f,
         false},
        // Not a number keeps the default rather than passing NaN on.
        {"{ wheel_diving = 0/0, friction = 0/0 }", 0x7F7F7F7Fu, 0.0f, 1.0f, true},
        {"{ friction = 'x', suspension_oscillation = 1 }", 0x7F7F7F7Fu, 0.0f, 1.0f, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        const GameMaterial* material = LoadOne(c.body);
        // The material belongs to the load of this row. The next pass reloads the manager, so the
        // pointer must not be kept beyond the loop body.
        ASSERT_NE(material, nullptr);
        EXPECT_EQ(material->GetEffectsColor(), c.color);
        // Exact float comparison works here because 0, 0.25 and 1 have exact binary forms.
        EXPECT_EQ(material->GetWheelDiving(), c.diving);
        EXPECT_EQ(material->GetFriction(), c.friction);
        EXPECT_EQ(material->HasSuspensionOscillation(), c.oscillation);
    }
}

// The order of names is part of the contract, because a material's index is its place in the
// sorted list. Upper case letters come before lower case ones by byte value, so Metal and Water
// precede dirt and metal.
TEST_F(GameMaterialTest, NamesSortByteWiseAndMatchExactly) {
    // The table mixes a numeric key, three values that are not tables and a name of 70 characters.
    // Nine entries go in and six materials come out, and the key 12 turns into the name "12".
    ASSERT_TRUE(Load(R"(
        Materials = {
          metal = {}, Metal = {}, dirt = {}, Water = {}, [12] = {},
          number = 5, text = 'x', flag = true,
          )" + std::string(70, 'L') + R"( = {},
        })"));
    // Non-table entries are passed over; names are cut at 59 characters.
    const std::vector<std::string> expected = {"12", std::string(59, 'L'), "Metal", "Water", "dirt", "metal"};
    // This has to be fatal, since the loop below calls GetName on each entry that the expected
    // list promises.
    ASSERT_EQ(m_manager->GetCount(), expected.size());
    for (uint32_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(m_manager->GetAt(i)->GetName(), expected[i]);
        // The index stored in the material must agree with its position, so code holding one can
        // get back to the material through GetAt.
        EXPECT_EQ(m_manager->GetAt(i)->GetIndex(), int32_t(i));
    }
    struct Case {
        const char* name;
        uint32_t entry;
    };
    // FindEntry answers the count, one past the last valid index, when a name is unknown.
    const uint32_t none = m_manager->GetCount();
    // "Wate" and "dirtx" are one character shorter and one longer than real names, so a comparison
    // that stops at the shorter length would be caught. Null and the empty string are ordinary
    // misses.
    const Case cases[] = {{"metal", 5}, {"Metal", 2}, {"METAL", none}, {"12", 0},
                          {"", none},   {"Wate", none}, {"dirtx", none}, {nullptr, none}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name ? c.name : "(null)");
        EXPECT_EQ(m_manager->FindEntry(c.name), c.entry);
        // For a miss this reads GetAt one past the end, which must give the same answer as Find
        // does for an unknown name.
        EXPECT_EQ(m_manager->Find(c.name), m_manager->GetAt(c.entry));
    }
}

TEST_F(GameMaterialTest, DefaultIsTheMaterialNamedExactlyDefault) {
    struct Case {
        const char* script;
        int32_t index;
    };
    // In the first row the sorted order is Asphalt, Default, zinc, hence index 1. Other spellings
    // do not count, and an empty Materials table still loads successfully but leaves no default.
    const Case cases[] = {
        {"Materials = { Default = {}, Asphalt = {}, zinc = {} }", 1},
        {"Materials = { default = {}, DEFAULT = {} }", -1},
        {"Materials = {}", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        ASSERT_TRUE(Load(c.script));
        EXPECT_EQ(m_manager->GetDefaultIndex(), c.index);
        // With an index of -1 GetDefault must give null, so callers have to check it before use.
        if (c.index < 0) {
            EXPECT_EQ(m_manager->GetDefault(), nullptr);
        } else {
            EXPECT_STREQ(m_manager->GetDefault()->GetName(), "Default");
        }
    }
}

// The string getters never give null in these rows: a missing effect name is answered with a
// message text, a missing sound with an empty string and a missing skidmark with a default name.
// HasVehicleKeys is true even for an empty record.
TEST_F(GameMaterialTest, VehicleKeysAndSkidmarks) {
    struct Case {
        const char* body;
        const char* hitEffect;
        const char* skidding;
        const char* skidmark;
        const char* bloodSkidmark;
    };
    // The second row has a vehicle_hit table without a particle_effect, which must read the same
    // as no table. In the last row a sound name of 40 characters comes back with its first 32.
    const Case cases[] = {
        {"{}", "vehicle_hit effect not defined!", "", "skidmark_default", "skidmark_default"},
        {"{ vehicle_hit = {} }", "vehicle_hit effect not defined!", "", "skidmark_default", "skidmark_default"},
        {"{ vehicle_hit = { particle_effect = 'sparks' }, skidding_sound = 'screech', skidmark = 'mud', "
         "blood_skidmark = 'red' }",
         "sparks", "screech", "mud", "red"},
        // Sounds are cut at 32 characters.
        {"{ skidding_sound = string.rep('s', 40) }", "vehicle_hit effect not defined!",
         "ssssssssssssssssssssssssssssssss", "skidmark_default", "skidmark_default"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        const GameMaterial* material = LoadOne(c.body);
        ASSERT_NE(material, nullptr);
        EXPECT_TRUE(material->HasVehicleKeys());
        EXPECT_STREQ(material->GetVehicleHitEffect(), c.hitEffect);
        EXPECT_STREQ(material->GetSkiddingSound(), c.skidding);
        EXPECT_STREQ(material->GetSkidmark(), c.skidmark);
        EXPECT_STREQ(material->GetBloodSkidmark(), c.bloodSkidmark);
    }
}

TEST_F(GameMaterialTest, DamageScaleFollowsTheFirstMatchingKind) {
    // Each key has a value of its own, so the scale that comes back tells which key was chosen.
    // The key for clubs is left out on purpose.
    const GameMaterial* material = LoadOne(
        "{ dmg_explosion = 0.5, dmg_sword = 2, dmg_bullet = 3, dmg_plasma = 4, dmg_heat = 5, dmg_physics = 6 }");
    ASSERT_NE(material, nullptr);
    struct Case {
        uint32_t flags;
        float scale;
    };
    // With several flags set one kind decides and the scales are not multiplied: explosion goes
    // before sword, sword and club before bullet, plasma before heat, heat before physics. A
    // matching kind without a key ends the search at 1, so club with bullet gives 1 and not the 3
    // of bullet. Explosive bullets use the bullet key.
    const Case cases[] = {
        {kDamageExplosion | kDamageSword, 0.5f},
        {kDamageSword | kDamageBullet, 2.0f},
        {kDamageClub, 1.0f}, // no dmg_club key
        {kDamageClub | kDamageBullet, 1.0f},
        {kDamageBullet, 3.0f},
        {kDamageExplosiveBullet, 3.0f},
        {kDamagePlasma | kDamageHeat, 4.0f},
        {kDamageHeat | kDamagePhysics, 5.0f},
        {kDamagePhysics, 6.0f},
        {0x1, 1.0f}, // a kind without a key of its own
        {0, 1.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flags);
        EXPECT_EQ(material->GetDamageScale(c.flags), c.scale);
    }
}

// Covers a missing file, a syntax error, a runtime error, a missing table and a global of the
// wrong type. Each must make Load answer false, log one line of its own and leave the manager
// empty.
TEST_F(GameMaterialTest, LoadFailuresAreReported) {
    struct Case {
        const char* script; // null: no file
        const char* error;
    };
    const Case cases[] = {
        {nullptr, "Failed loading game materials: could not read file 'GameData/materials/main.lua'"},
        {"Materials = = {}", "Failed loading game materials: "},
        {"error('broken data')", "broken data"},
        {"Other = {}", "Game materials: could not find global script table 'Materials'"},
        {"Materials = 'rock'", "Game materials: could not find global script table 'Materials'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script ? c.script : "(no file)");
        // A good load comes first, so there is a material that the failed load has to drop.
        ASSERT_TRUE(Load("Materials = { kept = {} }"));
        ASSERT_TRUE(m_data.ResetData());
        // Globals outlive a load. Without this the row that defines only Other would find the
        // Materials table of the good load and succeed.
        GetScriptServer().ExecuteString("Materials = nil");
        // The capture starts after the preparation, so it holds only what the failing load logs.
        LogCapture log;
        // A row without a script calls the manager directly, because the Load helper would write
        // the file that has to be missing.
        const bool ok = c.script ? Load(c.script) : m_manager->Load();
        EXPECT_FALSE(ok);
        // The script server logs a script's own error as well; the loader's
        // message is one line.
        std::vector<std::string> own;
        for (const std::string& text : log.Texts(LOG_ERROR))
            if (text.rfind("Failed loading game materials: ", 0) == 0 || text.rfind("Game materials: ", 0) == 0)
                own.push_back(text);
        // Fatal, because the next check reads own[0].
        ASSERT_EQ(own.size(), 1u) << ::testing::PrintToString(log.Lines());
        // Only a part of the line is matched. For the syntax error that is just the loader's
        // prefix, so the row does not depend on the wording of the script parser.
        EXPECT_NE(own[0].find(c.error), std::string::npos) << own[0];
        // A failed reload leaves no material of the one before.
        EXPECT_EQ(m_manager->GetCount(), 0u);
        EXPECT_EQ(m_manager->Find("kept"), nullptr);
    }
}

// The manager keeps at most 255 materials and drops the ones that sort last. However many are
// dropped, a single error names the first and counts the others.
TEST_F(GameMaterialTest, MaterialsPastTheByteLimitAreRefusedWithOneError) {
    struct Case {
        int count;
        int errors;
    };
    // The script makes Default and then m002 up to the count, so the number in a row is the total.
    // With 300, the materials m256 to m300 are refused, which is 45: the message names m256 and
    // says 44 more.
    const Case cases[] = {{255, 0}, {256, 1}, {300, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.count);
        LogCapture log;
        // Zero-padded names sort in number order; Default sorts before them.
        ASSERT_TRUE(Load("Materials = { Default = {} } for i = 2, " + std::to_string(c.count) +
                         " do Materials[string.format('m%03d', i)] = {} end"));
        EXPECT_EQ(m_manager->GetCount(), uint32_t(std::min(c.count, 255)));
        EXPECT_EQ(log.Count(LOG_ERROR), c.errors) << ::testing::PrintToString(log.Lines());
        EXPECT_NE(m_manager->GetDefault(), nullptr);
        // m255 is the 255th entry in sorted order and so the last one that fits, and it exists in
        // all three rows.
        EXPECT_NE(m_manager->Find("m255"), nullptr);
        EXPECT_EQ(m_manager->Find("m256"), nullptr);
        if (c.errors) {
            EXPECT_TRUE(log.Contains(LOG_ERROR, "'m256' and " + std::to_string(c.count - 256) + " more refused"));
        }
    }
}

// A material without a phys table is reported and skipped without stopping the others. It gets no
// physics record but stays in the manager.
TEST_F(GameMaterialTest, InitAllMakesPhysicsMaterialsFromPhys) {
    ASSERT_TRUE(Load(R"(
        Materials = {
          Default = { phys = { friction = 0.5 } },
          rock = { phys = { friction = 0.9, restitution = 0.1 } },
          bare = {},
        })"));
    LogCapture log;
    m_manager->InitAll();
    // The whole list is compared, so the two lines must come in this order and the valid materials
    // must log nothing.
    EXPECT_EQ(log.Texts(LOG_ERROR),
              (std::vector<std::string>{
                  "Could not find physics material description ('phys' field) for material 'bare'",
                  "Failed to initialize game material 'bare', skipping it"}));
    EXPECT_EQ(m_manager->GetPhysicsMaterial("bare"), nullptr);
    EXPECT_NE(m_manager->Find("bare"), nullptr); // still findable
    // The material called Default has to take the pool's fixed default slot, which code that knows
    // only the index reads.
    EXPECT_EQ(m_manager->GetPhysicsMaterial("Default"),
              PhysicsWorld::GetMaterialByIndex(kDefaultPhysicsMaterialIndex));
    const PhysicsMaterial* rock = m_manager->GetPhysicsMaterial("rock");
    ASSERT_NE(rock, nullptr);
    // 0.9 and 0.1 have no exact binary form, so these allow for the rounding between script
    // numbers and floats.
    EXPECT_FLOAT_EQ(rock->m_friction, 0.9f);
    EXPECT_FLOAT_EQ(rock->m_restitution, 0.1f);
    // The owner pointer links a record back to its game material, and it is also what decides
    // later whether the material may give the record back.
    EXPECT_EQ(rock->m_owner, m_manager->Find("rock"));
}

// A material may hold a pointer to a pool record that has since gone to another owner. Giving such
// a record back would free it under its new user, so ownership is decided by m_owner and not by
// the remembered pointer.
TEST_F(GameMaterialTest, PhysicsRecordsGoBackOnlyWhileTheyAreStillTheMaterials) {
    ASSERT_TRUE(Load("Materials = { rock = { phys = { friction = 0.9 } } }"));
    m_manager->InitAll();
    PhysicsMaterial* first = m_manager->GetPhysicsMaterial("rock");
    ASSERT_NE(first, nullptr);
    // A second level's world: the pool starts again and InitAll makes a new
    // record; another owner took the first one meanwhile.
    PhysicsWorld::ResetMaterials();
    ScriptDict none;
    int other = 0;
    // The address of a local serves as the foreign owner. It only has to differ from the
    // material's address, and the checks never read through it.
    PhysicsMaterial* stranger = PhysicsWorld::CreateMaterial("stranger", none, &other);
    // The scenario depends on this: if the pool gave out a different record, the material's old
    // pointer would not point at a foreign one and the test would prove nothing.
    ASSERT_EQ(stranger, first); // the pool hands out the same record first
    // The material still remembers the first record here. It must take a new one and leave the
    // stranger's owner alone.
    m_manager->InitAll();
    PhysicsMaterial* second = m_manager->GetPhysicsMaterial("rock");
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second, stranger);
    EXPECT_EQ(stranger->m_owner, &other);

    // Releasing gives back the material's current record only.
    m_manager->ReleaseTables();
    // The pool's records lie in one array, so the distance from record 0 is the index. The pointer
    // to the released record is used only for this subtraction and for no access to its contents.
    const uint32_t strangerIndex = uint32_t(stranger - PhysicsWorld::GetMaterialByIndex(0));
    const uint32_t secondIndex = uint32_t(second - PhysicsWorld::GetMaterialByIndex(0));
    EXPECT_EQ(PhysicsWorld::GetMaterialByIndex(strangerIndex), stranger);
    EXPECT_EQ(stranger->m_owner, &other);
    EXPECT_EQ(PhysicsWorld::GetMaterialByIndex(secondIndex), nullptr); // given back
}

// Records the decals it is asked to place.
class GameMaterialDecalTarget : public BaseEntity {
public:
    // The decal's name is copied into a string, so the checks do not depend on the decal still
    // existing after the call.
    struct Placed {
        std::string name;
        Vec3 position;
        Vec3 normal;
        Vec3 tangent;
        float size;
        int32_t bone;
    };
    void AddDecal(Decal* decal, const Vec3& position, const Vec3& normal, const Vec3& tangent, float size,
                  int32_t bone) override {
        m_placed.push_back({decal->GetName(), position, normal, tangent, size, bone});
    }
    std::vector<Placed> m_placed;
};

// Records collision sounds and bound effects.
class GameMaterialRecorder : public GameMaterialServices {
public:
    // Each call becomes one line of text, so a test can compare order, count and arguments in one
    // go. Of the point only x is kept, and std::to_string prints floats with six decimals.
    void PlayCollisionSound(const char* sound, const Vec3& point, float volume, int32_t priority) override {
        m_calls.push_back("sound " + std::string(sound) + " " + std::to_string(volume) + " " +
                          std::to_string(priority) + " at " + std::to_string(point.x));
    }
    // Answers true, as for an effect that was spawned, and keeps the frame of the latest call for
    // the test of its axes.
    bool SpawnBoundEffect(const char* effect, const Matrix4& frame, BaseEntity* entity, int32_t bone) override {
        (void)entity;
        m_calls.push_back("bound " + std::string(effect) + " bone " + std::to_string(bone));
        m_frame = frame;
        return true;
    }
    std::vector<std::string> m_calls;
    Matrix4 m_frame;
};

TEST_F(GameMaterialTest, DecalsComeFromTheEffectTable) {
    // The four effects differ in their decal key: a name, a list to pick from, an empty list and
    // no key at all.
    ASSERT_TRUE(Load(R"(
        Materials = { m = {
          one = { decal = 'scorch', decal_size = 2 },
          pick = { decal = { 'a', 'b' } },
          empty = { decal = {} },
          none = { sound = 'x' },
        } })"));
    const GameMaterial* material = m_manager->Find("m");
    ASSERT_NE(material, nullptr);
    struct Case {
        const char* effect;
        bool withEntity;
        std::vector<std::string> names;
        int errors;
    };
    // Only an effect name that the material lacks is an error. No entity, an empty list and a
    // missing decal key all place nothing and stay silent. The name a|b means that either of the
    // two is accepted, since the pick is random.
    const Case cases[] = {
        {"one", true, {"scorch"}, 0},
        {"one", false, {}, 0},
        {"pick", true, {"a|b"}, 0},
        {"empty", true, {}, 0}, // an empty list picks nothing
        {"none", true, {}, 0},
        {"ghost", true, {}, 1},
    };
    const Vec3 normal{0.0f, 1.0f, 0.0f};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.effect);
        GameMaterialDecalTarget target;
        LogCapture log;
        material->SpawnDecal(c.effect, Vec3{1, 2, 3}, normal, c.withEntity ? &target : nullptr, 4);
        EXPECT_EQ(log.Count(LOG_ERROR), c.errors);
        // Fatal, because the loop below reads names[0], which exists only when a decal was
        // expected.
        ASSERT_EQ(target.m_placed.size(), c.names.size());
        for (const auto& placed : target.m_placed) {
            if (c.names[0] == "a|b") {
                EXPECT_TRUE(placed.name == "a" || placed.name == "b") << placed.name;
            } else {
                EXPECT_EQ(placed.name, c.names[0]);
            }
            EXPECT_EQ(placed.bone, 4);
            // decal_size (1 when missing) times 0.75..1.
            const float base = std::string(c.effect) == "one" ? 2.0f : 1.0f;
            // The size is random within its range, so only the bounds can be checked: 1.5 to 2 for
            // the effect with decal_size 2, and 0.75 to 1 for the one without the key.
            EXPECT_GE(placed.size, 0.75f * base);
            EXPECT_LE(placed.size, base);
            // Up facing: the tangent runs along X.
            EXPECT_NEAR(placed.tangent.x, 1.0f, 1e-4f);
            EXPECT_NEAR(placed.tangent.y, 0.0f, 1e-4f);
            EXPECT_NEAR(placed.tangent.z, 0.0f, 1e-4f);
        }
    }
    GameMaterialDecalTarget target;
    LogCapture log;
    // PlayEffect with all parts asked for must report the unknown effect once, and not again for
    // each part.
    material->PlayEffect(Vec3{}, normal, "ghost", &target, -1, kEffectAll);
    EXPECT_EQ(log.Texts(LOG_ERROR), std::vector<std::string>{"Material 'Materials.m' has no effect 'ghost'"});
}

// The parts mask chooses between particles and decal. A bound effect goes to the services only
// when a bone is given, and the low violence setting drops the particles of effects marked
// violence while their decals stay.
TEST_F(GameMaterialTest, EffectPartsBindingAndLowViolence) {
    ASSERT_TRUE(Load(R"(
        Materials = { m = {
          hit = { particle_effect = 'sparks', bindEffect = true, decal = 'dent' },
          gore = { particle_effect = 'blood', bindEffect = true, violence = true, decal = 'splat' },
        } })"));
    const GameMaterial* material = m_manager->Find("m");
    ASSERT_NE(material, nullptr);
    GameMaterialRecorder recorder;
    SetGameMaterialServices(&recorder);
    struct Case {
        const char* effect;
        int32_t bone;
        uint32_t parts;
        int lowViolence;
        std::vector<std::string> calls;
        size_t decals;
    };
    // The calls column lists only bound effects, so the row with bone -1 is empty although its
    // decal is placed. The hit effect lacks the violence key and is therefore unchanged under low
    // violence.
    const Case cases[] = {
        {"hit", 3, kEffectAll, 0, {"bound sparks bone 3"}, 1},
        {"hit", 3, kEffectDecal, 0, {}, 1},
        {"hit", 3, kEffectParticles, 0, {"bound sparks bone 3"}, 0},
        {"hit", -1, kEffectAll, 0, {}, 1}, // unbound: a one-shot effect
        {"gore", 2, kEffectAll, 0, {"bound blood bone 2"}, 1},
        {"gore", 2, kEffectAll, 1, {}, 1}, // no particles, the decal stays
        {"hit", 2, kEffectAll, 1, {"bound sparks bone 2"}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.effect) + " parts " + std::to_string(c.parts) + " low " +
                     std::to_string(c.lowViolence));
        // The setting is a global cvar, so each row sets it and it is put back to 0 after the loop
        // for the tests that follow.
        g_lowViolence.SetInt(c.lowViolence);
        recorder.m_calls.clear();
        GameMaterialDecalTarget target;
        material->PlayEffect(Vec3{5, 0, 0}, Vec3{0, 0, 1}, c.effect, &target, c.bone, c.parts);
        EXPECT_EQ(recorder.m_calls, c.calls);
        EXPECT_EQ(target.m_placed.size(), c.decals);
    }
    g_lowViolence.SetInt(0);
    // The frame turns by a random angle about its Y row, the tangent
    // (1, 0, 0) for a normal along Z, and stands at the position.
    for (int i = 0; i < 4; ++i) {
        // The angle is drawn anew on each play, so four rounds check that the axes hold for more
        // than one angle.
        recorder.m_calls.clear();
        GameMaterialDecalTarget target;
        material->PlayEffect(Vec3{5, 6, 7}, Vec3{0, 0, 1}, "hit", &target, 1, kEffectParticles);
        ASSERT_EQ(recorder.m_calls.size(), 1u);
        const Vec3 y = recorder.m_frame.GetRow(1);
        EXPECT_NEAR(y.x, 1.0f, 1e-5f);
        // The turn about Y leaves the direction of the Z row open. What must hold for any angle is
        // that it stays perpendicular to Y and of unit length.
        EXPECT_NEAR(Dot(recorder.m_frame.GetRow(2), y), 0.0f, 1e-5f);
        EXPECT_NEAR(recorder.m_frame.GetRow(2).Length(), 1.0f, 1e-5f);
        EXPECT_NEAR(recorder.m_frame.GetTranslation().z, 7.0f, 1e-5f);
    }
}

// The material called quiet has neither key and must send nothing, which is why two materials give
// only two lines.
TEST_F(GameMaterialTest, CollisionSoundsGoToTheRequestList) {
    ASSERT_TRUE(Load(R"(
        Materials = { loud = { collision_sound = 'clang', vehicle_collision_sound = 'crunch' }, quiet = {} })"));
    GameMaterialRecorder recorder;
    SetGameMaterialServices(&recorder);
    for (const char* name : {"loud", "quiet"}) {
        const GameMaterial* material = m_manager->Find(name);
        ASSERT_NE(material, nullptr);
        // The plain collision sound takes no priority argument and arrives with priority 0, while
        // the vehicle one passes its 3 through.
        material->PlayCollisionSound(Vec3{1, 0, 0}, 0.5f);
        material->PlayVehicleCollisionSound(Vec3{2, 0, 0}, 0.25f, 3);
    }
    EXPECT_EQ(recorder.m_calls, (std::vector<std::string>{"sound clang 0.500000 0 at 1.000000",
                                                           "sound crunch 0.250000 3 at 2.000000"}));
}

TEST_F(GameMaterialTest, FootstepsAndScriptLists) {
    // Footstep keys are a fixed prefix followed by the kind. The key with angle brackets is no Lua
    // identifier, so the script has to write it as a quoted string in square brackets.
    const GameMaterial* material = LoadOne(
        "{ footstep_snd_boot = 'thud', footstep_fx_boot = 'dust', ['footstep_snd_<none>'] = 'pad', "
        "list = { 'first', 7 } }");
    ASSERT_NE(material, nullptr);
    const GameMaterialFootstep boot = material->GetFootstep("boot");
    EXPECT_STREQ(boot.m_sound, "thud");
    EXPECT_STREQ(boot.m_effect, "dust");
    for (const char* kind : {"", static_cast<const char*>(nullptr)}) {
        const GameMaterialFootstep none = material->GetFootstep(kind);
        EXPECT_STREQ(none.m_sound, "pad");
        // A missing footstep effect is null and not an empty string, so callers have to test it.
        EXPECT_EQ(none.m_effect, nullptr);
    }
    ScriptDict list;
    ASSERT_TRUE(material->GetTable().GetTable("list", list));
    // Positions count from 0 here, so 0 reads Lua's element 1. The number 7 comes back as text,
    // and a position past the end or a table that was never set gives the fallback.
    EXPECT_STREQ(GetScriptStringAtOr(list, 0, "fallback"), "first");
    EXPECT_STREQ(GetScriptStringAtOr(list, 1, "fallback"), "7");
    EXPECT_STREQ(GetScriptStringAtOr(list, 2, "fallback"), "fallback");
    EXPECT_STREQ(GetScriptStringAtOr(ScriptDict(), 0, "fallback"), "fallback");
}

TEST_F(GameMaterialTest, BundledDataGivesEveryMaterialAPhysicsMaterial) {
    // The demo data folder as the program's only data source.
    ASSERT_TRUE(m_data.Create("kyv_materials_demo", {KYV_SOURCE_DATA}));
    ASSERT_TRUE(m_data.Index());
    // Starts before the load, so errors from reading the data and from making the physics
    // materials both fail the test.
    LogCapture log;
    ASSERT_TRUE(m_manager->Load());
    m_manager->InitAll();
    EXPECT_EQ(log.Count(LOG_ERROR | LOG_FATAL), 0) << ::testing::PrintToString(log.Lines());
    // The landscape's surfaces, the default, and the bodies' own.
    for (const char* name : {"Default", "grass", "rock", "dirt", "metal", "Water"}) {
        SCOPED_TRACE(name);
        ASSERT_NE(m_manager->Find(name), nullptr);
        EXPECT_NE(m_manager->GetPhysicsMaterial(name), nullptr);
    }
    EXPECT_STREQ(m_manager->GetDefault()->GetName(), "Default");
}

// A hit or a footstep spawns its effect where it happens; the storage lets
// such an effect go only once it has ended, so one that loops would be kept
// and drawn for the rest of the level (a level with gunfire then drew more
// every second). Every effect the bundled materials spawn is a demo effect
// played once.
TEST_F(GameMaterialTest, BundledDataSpawnsOnlyEffectsThatEnd) {
    ASSERT_TRUE(m_data.Create("kyv_materials_demo", {KYV_SOURCE_DATA}));
    ASSERT_TRUE(m_data.Index());
    ASSERT_TRUE(m_manager->Load());
    const std::vector<psysgen::DemoEffect> demos = psysgen::DemoEffects();
    // The path must start with particles/ and the rest must equal the name of a demo effect. An
    // ASSERT inside a lambda leaves only the lambda, so the loops below carry on and report
    // further effects too.
    auto expectPlayedOnce = [&demos](const char* path) {
        SCOPED_TRACE(path);
        const std::string name(path);
        const std::string prefix = "particles/";
        ASSERT_EQ(name.rfind(prefix, 0), 0u);
        const auto demo = std::find_if(demos.begin(), demos.end(), [&](const psysgen::DemoEffect& d) {
            return name.substr(prefix.size()) == d.name;
        });
        ASSERT_NE(demo, demos.end());
        EXPECT_FALSE(demo->effect.looped);
    };
    uint32_t spawned = 0;
    for (const char* material : {"Default", "grass", "rock", "dirt", "metal", "Water"}) {
        SCOPED_TRACE(material);
        const GameMaterial* m = m_manager->Find(material);
        ASSERT_NE(m, nullptr);
        for (const char* kind : {"vehicle_hit", "common_bullet", "plasma"}) {
            ScriptDict table;
            const char* effect = nullptr;
            // A material need not have each of these kinds, so a missing table or particle name is
            // passed over here.
            if (!m->GetTable().GetTable(kind, table) || !table.GetString("particle_effect", effect) ||
                !effect)
                continue;
            expectPlayedOnce(effect);
            ++spawned;
        }
        if (const char* step = m->GetFootstep("stage1").m_effect) {
            expectPlayedOnce(step);
            ++spawned;
        }
    }
    // Without this the test would also pass if no effect had been found at all, for instance after
    // a key was renamed.
    EXPECT_GT(spawned, 0u);
}

} // namespace
