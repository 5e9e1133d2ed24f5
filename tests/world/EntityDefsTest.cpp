// Entity definitions from the script table `Def`: refusals and their
// messages, the keys of the record, byte-order numbering and lookups, the
// size limit, the material relink and precaching through children.
#include "world/entity/EntityDefs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "core/ClassInfo.h"
#include "core/FileServer.h"
#include "core/Log.h"
#include "script/ScriptServer.h"
#include "support/LogCapture.h"
#include "support/TempDataFolder.h"
#include "world/entity/GameClasses.h"
#include "world/entity/GameMaterial.h"

using namespace kyv;
using namespace kyv::ai;

namespace {

using kyv::test::LogCapture;

// Each test starts with a fresh class registry, a running script server and an empty m_defs
// installed as the current definitions. Tests pass script text to LoadDefs and then look at the
// records in m_defs. The server, registry and installed pointer are all reached through free
// functions and outlive the fixture object, so TearDown has to undo whatever SetUp or a test has
// set.
class EntityDefsTest : public ::testing::Test {
protected:
    void SetUp() override {
        CreateLogDispatcher();
        ClassInfo::ResetRegistry();
        // The classes must be registered before any load, because a def's `class` text is resolved
        // to a registered class by name.
        ASSERT_TRUE(RegisterGameClasses());
        ASSERT_TRUE(m_server.Init());
        // Installs the fixture's object as the current one. EntityDef::Precache, for one, is
        // handed a single def and no EntityDefs to look its children up in.
        SetEntityDefs(&m_defs);
    }
    void TearDown() override {
        // The defs hold script references: they go before the server.
        SetEntityDefs(nullptr);
        // One test installs a hook that counts loading steps. It is dropped here so that loads in
        // later tests do not call it.
        SetEntityDefsLoadingHook(nullptr);
        m_defs.Clear();
        m_server.Shutdown();
        ClassInfo::ResetRegistry();
    }

    // Runs the script, then loads the defs afresh.
    bool LoadDefs(const std::string& script) {
        // Records of an earlier load must go first: several tests load more than once, and
        // leftovers would show up as extra or duplicate defs. The return value is that of Load
        // alone; a script that does not run is reported as a test failure of its own.
        m_defs.Clear();
        EXPECT_TRUE(m_server.ExecuteString(script.c_str(), "defs")) << m_server.GetLastMessage();
        return m_defs.Load();
    }

    ScriptServer& m_server = GetScriptServer();
    EntityDefs m_defs;
};

// The two names sit on either side of the length limit: 50 characters is the longest name
// accepted, 51 the shortest refused.
const std::string kEntityDefsName50(50, 'n');
const std::string kEntityDefsName51(51, 'n');

TEST_F(EntityDefsTest, EdgeCasesOfTheDefTable) {
    struct Case {
        const char* title;
        std::string script;
        bool result;
        std::vector<std::string> errors; // in order
        // Runs after the load whatever its result, so a case that expects false can still check
        // which records were kept.
        std::function<void(const EntityDefs&)> check;
    };
    const Case cases[] = {
        {"50 characters load, 51 are refused and the rest still loads",
         "Def = { ['" + kEntityDefsName50 + "'] = {}, ['" + kEntityDefsName51 + "'] = {}, crate = {} }",
         false,
         {"Name of entityDef '" + kEntityDefsName51 + "' is too long! (Max 50 chars!)"},
         [](const EntityDefs& defs) {
             // A false result means that some entry was refused, not that nothing loaded: the
             // 50-character name and `crate` are both there.
             EXPECT_EQ(defs.GetCount(), 2u);
             EXPECT_NE(defs.Find(kEntityDefsName50.c_str()), nullptr);
             EXPECT_EQ(defs.Find(kEntityDefsName51.c_str()), nullptr);
             EXPECT_NE(defs.Find("crate"), nullptr);
         }},
        {"a numeric key names the def by its text",
         "Def = { [12] = { model = 'models/box' } }",
         true,
         {},
         [](const EntityDefs& defs) {
             // The script key is the number 12, yet the lookup takes the text "12".
             const EntityDef* def = defs.Find("12");
             ASSERT_NE(def, nullptr);
             EXPECT_STREQ(def->m_model.c_str(), "models/box");
         }},
        {"defs are numbered in byte order",
         "Def = { apple = {}, Zed = {}, banana = {}, ['Zed2'] = {} }",
         true,
         {},
         [](const EntityDefs& defs) {
             // Upper-case letters have lower byte values than lower-case ones ('Z' is 0x5A, 'a' is
             // 0x61), so both Zed names precede apple. "Zed" is a prefix of "Zed2" and therefore
             // comes first.
             const char* const order[] = {"Zed", "Zed2", "apple", "banana"};
             ASSERT_EQ(defs.GetCount(), 4u);
             for (uint32_t i = 0; i < 4; ++i) {
                 EXPECT_STREQ(defs.GetAt(i)->GetName(), order[i]);
                 // The stored index must equal the position in the sorted order, not the order in
                 // which the script wrote the entries.
                 EXPECT_EQ(defs.GetAt(i)->m_index, int32_t(i));
             }
         }},
        {"a duplicate name is logged and both records exist",
         "Def = { [12] = { model = 'a' }, ['12'] = { model = 'b' } }",
         true,
         {"Duplicate entity def name found: 12"},
         [](const EntityDefs& defs) {
             // In the script table the number 12 and the string '12' are two different keys, so
             // both entries reach the loader and end up with the same name. The clash is logged,
             // but the load still succeeds.
             ASSERT_EQ(defs.GetCount(), 2u);
             EXPECT_STREQ(defs.GetAt(0)->GetName(), "12");
             EXPECT_STREQ(defs.GetAt(1)->GetName(), "12");
             // Which of the two comes first depends on the table walk, so the check only asks that
             // they differ and does not say which holds 'a'.
             EXPECT_NE(defs.GetAt(0)->m_model, defs.GetAt(1)->m_model);
         }},
        {"a def without class is a BaseEntity def",
         "Def = { crate = { health = 5 } }",
         true,
         {},
         [](const EntityDefs& defs) {
             const EntityDef* def = defs.Find("crate");
             ASSERT_NE(def, nullptr);
             EXPECT_EQ(def->m_class, FindGameClass("BaseEntity"));
         }},
        {"unknown classes and classes that are no entity are refused",
         "Def = { ghost = { class = 'NoSuchClass' }, box = { class = 'Vehicle' }, "
         "holder = { class = 'EntityContainer' } }",
         false,
         {"Class 'NoSuchClass' for entityDef 'ghost' does not exist!",
          "Object of class 'EntityContainer' for entityDef 'holder' is not Entity"},
         [](const EntityDefs& defs) {
             // Two different refusals leave one record: NoSuchClass is not registered at all,
             // while EntityContainer is found but is not an entity class. Vehicle passes both
             // checks.
             ASSERT_EQ(defs.GetCount(), 1u);
             EXPECT_EQ(defs.Find("box")->m_class, FindGameClass("Vehicle"));
         }},
        {"solid_type 7 becomes 0, 6 stays",
         "Def = { rock = { physics = { solid_type = 7 } }, pebble = { physics = { solid_type = 6 } } }",
         true,
         {"Invalid solid type 'Def.rock.physics.solid_type=7'"},
         [](const EntityDefs& defs) {
             // An out-of-range solid type is corrected rather than refused: 7 is logged and stored
             // as 0, the def is kept and the load returns true. 6 is the neighbouring value that
             // still passes unchanged.
             EXPECT_EQ(defs.Find("rock")->m_solidType, 0);
             EXPECT_EQ(defs.Find("pebble")->m_solidType, 6);
         }},
        {"a static def marked kinematic keeps both flags",
         "Def = { door = { physics = { static = true, kinematic = true } } }",
         true,
         {"Static object 'Def.door' marked as kinematic!"},
         [](const EntityDefs& defs) {
             // The contradiction is only reported. Neither flag wins over the other, so code that
             // reads the flags can meet both bits at once.
             EXPECT_EQ(defs.Find("door")->m_physicsFlags, kDefPhysicsStatic | kDefPhysicsKinematic);
         }},
        {"entries that are no def are passed over",
         "Def = { a = 5, b = 'text', [true] = {}, c = {} }",
         true,
         {},
         [](const EntityDefs& defs) {
             // `a` and `b` have values that are not tables, and `true` is a key that cannot serve
             // as a name although its value is a table. All three are skipped without an error and
             // without making the load fail.
             ASSERT_EQ(defs.GetCount(), 1u);
             EXPECT_STREQ(defs.GetAt(0)->GetName(), "c");
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        // Declared inside the loop so that each case sees only the errors of its own load.
        LogCapture log;
        EXPECT_EQ(LoadDefs(c.script), c.result);
        std::vector<std::string> errors = log.Texts(LOG_ERROR);
        // The order of a table walk is the script's; compare as sets.
        std::sort(errors.begin(), errors.end());
        // A copy, since the case is const and sorting changes the list. Comparing sorted vectors
        // still counts repeats, so a message logged twice fails the case.
        std::vector<std::string> expected = c.errors;
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(errors, expected);
        c.check(m_defs);
    }
}

TEST_F(EntityDefsTest, MessagesCarryThePrototypeManagerSource) {
    // A log target that keeps only the source name given with each line and ignores level, line
    // number and text.
    struct SourceCapture : LogTarget {
        void Write(uint32_t, const char* file, int, const char*) override { files.push_back(file); }
        std::vector<std::string> files;
    } capture;
    GetLogDispatcher()->AddTarget(&capture, LOG_ERROR);
    LoadDefs("Def = { ghost = { class = 'NoSuchClass' } }");
    // The dispatcher was given a pointer to a local object, so the target must be taken out before
    // the test returns.
    GetLogDispatcher()->RemoveTarget(&capture);
    // Comparing the whole vector also checks that the refused class produces exactly one error
    // line.
    EXPECT_EQ(capture.files, std::vector<std::string>{"PrototypeManager"});
}

TEST_F(EntityDefsTest, KeysFillTheRecord) {
    ASSERT_TRUE(LoadDefs(R"(
        Def = {
          full = { class = 'AnimatedEntity', model = 'models/crate', skin = 'rusty', health = -40,
                   maxViewDist = 250, shadowCaster = false, damageable = true, random_skin = true,
                   vehicle_breakable = true, vehicle_durability = 3, vehicle_break_speed = 35.5,
                   physics = { mass = 25, damping = 0.5, rot_damping = 0.25, solid_type = 2,
                               dbg_wakeup = false, disable_static_collision = true } },
          -- physics keys outside the physics table mean nothing
          bare = { solid_type = 3, static = true, mass = 99 },
        })"));
    const EntityDef* full = m_defs.Find("full");
    ASSERT_NE(full, nullptr);
    EXPECT_EQ(full->m_class, FindGameClass("AnimatedEntity"));
    EXPECT_STREQ(full->m_model.c_str(), "models/crate");
    EXPECT_STREQ(full->m_skin.c_str(), "rusty");
    // The script gives health as -40 and the record holds 40: the sign is dropped on loading.
    EXPECT_FLOAT_EQ(full->m_health, 40.0f);
    EXPECT_FLOAT_EQ(full->m_maxViewDist, 250.0f);
    EXPECT_FALSE(full->m_shadowCaster);
    EXPECT_TRUE(full->m_damageable);
    EXPECT_TRUE(full->m_randomSkin);
    EXPECT_TRUE(full->m_vehicleBreakable);
    EXPECT_EQ(full->m_vehicleDurability, 3);
    EXPECT_FLOAT_EQ(full->m_vehicleBreakSpeed, 35.5f);
    EXPECT_FLOAT_EQ(full->m_bodyParams.m_mass, 25.0f);
    EXPECT_FLOAT_EQ(full->m_bodyParams.m_damping, 0.5f);
    EXPECT_FLOAT_EQ(full->m_bodyParams.m_rotDamping, 0.25f);
    EXPECT_EQ(full->m_solidType, 2);
    // The flag has the opposite sense of its key: `dbg_wakeup = false` sets the no-wakeup bit.
    // `disable_static_collision = true` sets its bit directly, and no other bit may be set.
    EXPECT_EQ(full->m_physicsFlags, kDefPhysicsNoWakeup | kDefPhysicsNoStaticCollision);
    EXPECT_TRUE(full->m_table.IsValid());
    // The record keeps a reference to its script table, so keys can still be read from it after
    // the load. This reference is why the defs must be cleared before the server shuts down.
    EXPECT_EQ(full->m_table.GetStringDef("skin", ""), std::string("rusty"));

    const EntityDef* bare = m_defs.Find("bare");
    ASSERT_NE(bare, nullptr);
    // A default-built parameter block supplies the expected mass, so the test keeps holding if the
    // default changes. The script's 99 stands outside a `physics` table and must not get through.
    const PhysicsBodyParams defaults;
    EXPECT_EQ(bare->m_solidType, 0);
    EXPECT_EQ(bare->m_physicsFlags, 0u);
    EXPECT_FLOAT_EQ(bare->m_bodyParams.m_mass, defaults.m_mass);
    EXPECT_TRUE(bare->m_shadowCaster);
    EXPECT_FLOAT_EQ(bare->m_health, 0.0f);
    EXPECT_TRUE(bare->m_model.IsEmpty());
}

TEST_F(EntityDefsTest, LookupsAreByExactNameInByteOrder) {
    ASSERT_TRUE(LoadDefs("Def = { b = {}, d = {}, ['b2'] = {}, B = {} }")); // B b b2 d
    struct Case {
        const char* name;
        // Index of the first name that is not less than the one asked for, or the count 4 when
        // there is none. "b1" falls between b (1) and b2 (2) and gives 2; "e" is past d and gives
        // 4.
        uint32_t lowerBound;
        uint32_t entry; // 4: none
    };
    const Case cases[] = {
        {"B", 0, 0}, {"b", 1, 1}, {"b2", 2, 2}, {"d", 3, 3}, {"c", 3, 4},
        {"A", 0, 4}, {"e", 4, 4}, {"b1", 2, 4}, {"", 0, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(m_defs.LowerBound(c.name), c.lowerBound);
        EXPECT_EQ(m_defs.FindEntry(c.name), c.entry);
        EntityDef* def = m_defs.Find(c.name);
        // The guard keeps GetAt from being called with 4, one past the last record, for names that
        // are not found.
        EXPECT_EQ(def, c.entry < 4 ? m_defs.GetAt(c.entry) : nullptr);
    }
    // A null name counts as not found: FindEntry answers with the count, as for any unknown name,
    // and Find with null.
    EXPECT_EQ(m_defs.FindEntry(nullptr), 4u);
    EXPECT_EQ(m_defs.Find(nullptr), nullptr);
}

TEST_F(EntityDefsTest, AMissingDefTableFailsTheLoad) {
    LogCapture log;
    // The script itself runs without error; the load fails because `Def` is a number and not a
    // table.
    EXPECT_FALSE(LoadDefs("Def = 7"));
    EXPECT_TRUE(log.Has(LOG_ERROR, "EntityDefs::Load: Failed to find entity defs table"));
    EXPECT_EQ(m_defs.GetCount(), 0u);
}

TEST_F(EntityDefsTest, ClearReleasesEverythingAndALoadAfterItStartsAfresh) {
    ASSERT_TRUE(LoadDefs("Def = { a = {}, b = {} }"));
    const EntityDef* before = m_defs.Find("a");
    ASSERT_NE(before, nullptr);
    m_defs.Clear();
    EXPECT_EQ(m_defs.GetCount(), 0u);
    EXPECT_EQ(m_defs.Find("a"), nullptr);
    LogCapture log;
    ASSERT_TRUE(LoadDefs("Def = { a = { model = 'second' } }"));
    // A record left over from the first load would collide with the new `a` and log a duplicate
    // name, so an empty log shows that Clear removed it.
    EXPECT_TRUE(log.Empty());
    ASSERT_EQ(m_defs.GetCount(), 1u);
    EXPECT_STREQ(m_defs.Find("a")->m_model.c_str(), "second");
    EXPECT_EQ(m_defs.Find("a")->m_index, 0);
}

TEST_F(EntityDefsTest, TheLoadingStepComesOncePerEntryButNotForARefusedOne) {
    // Static so that the hook's lambda can reach it without a capture. It is set to 0 again below
    // because a static keeps its value if the test is repeated in one process.
    static int s_steps = 0;
    s_steps = 0;
    // Any code other than 2 adds 1000, so a wrong code cannot add up to the expected small total.
    SetEntityDefsLoadingHook([](int32_t code) { s_steps += code == 2 ? 1 : 1000; });
    LoadDefs("Def = { a = {}, b = { class = 'Nope' }, c = 5, d = {} }");
    // The steps come from `a`, `c` and `d`. `c` is a number and yields no def but still counts as
    // an entry gone through; `b` is refused for its class and gives no step.
    EXPECT_EQ(s_steps, 3);
}

TEST_F(EntityDefsTest, MoreThanTheLimitOfDefsIsRefusedWithOneError) {
    LogCapture log;
    // Two entries over the limit: of 65537, 65535 are kept, one meets the full list and is
    // refused, and 1 is left after it, which is the number in the message.
    const bool ok = LoadDefs("Def = {} for i = 1, 65537 do Def['d' .. i] = {} end");
    EXPECT_FALSE(ok);
    EXPECT_EQ(m_defs.GetCount(), EntityDefs::kMaxDefs);
    ASSERT_EQ(log.Count(LOG_ERROR), 1) << ::testing::PrintToString(log.Lines());
    EXPECT_TRUE(log.Contains(LOG_ERROR, "EntityDefs::Load: more than 65535 entity defs"));
    EXPECT_TRUE(log.Contains(LOG_ERROR, "and the 1 entries after it are left out"));
    // The defs that were kept are still numbered through to the end, although the load returned
    // false.
    EXPECT_EQ(m_defs.GetAt(EntityDefs::kMaxDefs - 1)->m_index, int32_t(EntityDefs::kMaxDefs - 1));
}

TEST_F(EntityDefsTest, RelinkSetsTheNamedMaterialOrTheDefault) {
    ASSERT_TRUE(
        LoadDefs("Def = { iron = { physics = { material = 'metal' } }, wrong = { physics = { material = "
                 "'cheese' } }, plain = { physics = {} }, loose = {}, cased = { physics = { material = 'Metal' } } }"));
    // The game's materials, read from their data file.
    test::TempDataFolder data;
    // The manager reads its materials through the file server, so the folder has to be created,
    // filled and indexed before Load is called.
    ASSERT_TRUE(data.Create("kyv_defs_materials"));
    data.Put(GameMaterialManager::kScriptPath, "Materials = { Default = {}, metal = {} }");
    ASSERT_TRUE(data.Index());
    GameMaterialManager* materials = CreateGameMaterialManager();
    ASSERT_TRUE(materials->Load());
    GameMaterial* fallback = materials->GetDefault();
    GameMaterial* metal = materials->Find("metal");
    ASSERT_NE(fallback, nullptr);
    ASSERT_NE(metal, nullptr);

    LogCapture log;
    // The defs were loaded before the material manager existed; this separate step looks the names
    // up again and fills in the pointers.
    m_defs.RelinkMaterials();
    EXPECT_EQ(m_defs.Find("iron")->m_bodyParams.m_material, metal);
    EXPECT_EQ(m_defs.Find("wrong")->m_bodyParams.m_material, fallback);
    EXPECT_EQ(m_defs.Find("cased")->m_bodyParams.m_material, fallback); // names match case exactly
    // A physics table that names no material gets the default silently, whereas a wrong name gets
    // it together with an error.
    EXPECT_EQ(m_defs.Find("plain")->m_bodyParams.m_material, fallback);
    // Without a physics table the body parameters are not the def's to change.
    EXPECT_EQ(m_defs.Find("loose")->m_bodyParams.m_material, nullptr);
    // No sorting is needed here: the relink goes through the defs in their byte order, so `cased`
    // reports 'Metal' before `wrong` reports 'cheese'.
    EXPECT_EQ(log.Texts(LOG_ERROR),
              (std::vector<std::string>{"Specified invalid material name 'material = Metal'!",
                                        "Specified invalid material name 'material = cheese'!"}));

    // Without a manager every name is unknown and the default is none.
    DestroyGameMaterialManager();
    GetFileServer()->Shutdown();
    data.Remove();
    LogCapture noManager;
    // The materials of the first relink are gone with their manager, so this second one must
    // replace the pointers the records still hold.
    m_defs.RelinkMaterials();
    EXPECT_EQ(m_defs.Find("iron")->m_bodyParams.m_material, nullptr);
    // One error for each def that names a material: iron, wrong and cased. Even 'metal' is unknown
    // now.
    EXPECT_EQ(noManager.Count(LOG_ERROR), 3);
}

TEST_F(EntityDefsTest, PrecacheFollowsChildrenAndEndsCycles) {
    ASSERT_TRUE(LoadDefs(R"(
        Def = {
          car   = { children = { { def = 'wheel' }, { def = 'ghost' }, { name = 'no def' }, 7 } },
          wheel = { children = { { def = 'nut' } } },
          nut   = { children = { { def = 'car' } } },
        })"));
    LogCapture log;
    // The walk goes car, wheel, nut and back to car, where it must stop with one error instead of
    // recursing without end. The child without a `def` key and the plain 7 are passed over in
    // silence; 'ghost' is reported as not found.
    EntityDef::Precache(*m_defs.Find("car"));
    std::vector<std::string> errors = log.Texts(LOG_ERROR);
    std::sort(errors.begin(), errors.end());
    EXPECT_EQ(errors, (std::vector<std::string>{"EntityDef::Precache: def 'car' is among its own children",
                                                "PrecacheDef: Failed to find EntityDef 'ghost'"}));
}

TEST_F(EntityDefsTest, IntFieldsWithADefault) {
    ASSERT_TRUE(m_server.ExecuteString("t = { n = 7, s = 'x' }", "t"));
    ScriptDict table;
    ASSERT_TRUE(m_server.GetGlobals().GetTable("t", table));
    struct Case {
        const ScriptDict* table;
        const char* key;
        int32_t expected;
    };
    const ScriptDict empty;
    // The default -5 differs from the stored values, so a fallback cannot be mistaken for a read.
    // A text that is no number, a missing key and a ScriptDict that was never given a table all
    // yield it.
    const Case cases[] = {{&table, "n", 7}, {&table, "s", -5}, {&table, "missing", -5}, {&empty, "n", -5}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(ScriptDict_GetIntDef(*c.table, c.key, -5), c.expected);
    }
}

} // namespace
