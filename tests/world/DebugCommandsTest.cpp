// The debug console commands over a small level of the game logic: the
// debug copy of the level's entity file goes into the user folder with the
// places of the physical entities and never touches the level's files; its
// refusals and read failures write nothing; the environment settings save
// leaves the level's file alone when it cannot make its entity; entities
// standing in one another are reported with their skips; every movable
// body wakes; and the pad, achievement and timing commands with their
// arguments.
#include <btBulletDynamicsCommon.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "EntityTestSupport.h"
#include "StandInOnFootPlayer.h"
#include "core/ClassInfo.h"
#include "core/CommandBuffer.h"
#include "core/Log.h"
#include "core/NamedObjectRegistry.h"
#include "core/PadRumble.h"
#include "core/TextConversions.h"
#include "core/Xml.h"
#include "net/Achievements.h"
#include "physics/PhysicsGroups.h"
#include "physics/PhysicsObject.h"
#include "physics/PhysicsTraces.h"
#include "physics/PhysicsWorld.h"
#include "platform/online/OnlineService.h"
#include "render/Camera.h"
#include "scene/Scene.h"
#include "script/ScriptServer.h"
#include "support/LogCapture.h"
#include "support/TempDataFolder.h"
#include "support/TempUserFolder.h"
#include "world/entity/BaseEntity.h"
#include "world/entity/EntityContainer.h"
#include "world/entity/EntityDefs.h"
#include "world/entity/GameClasses.h"
#include "world/game/GameLogic.h"
#include "world/vehicles/Vehicle.h"

namespace kyv::ai {
namespace {

// An entity that reports its one body twice, as an entity of several bodies
// does.
class DebugTwinBodyEntity : public BaseEntity {
    KYV_DECLARE_CLASS(DebugTwinBodyEntity)
public:
    // Sets the entity's class to its own record, so code that asks for its kind finds the twin
    // class and not the base it inherits the rest from.
    DebugTwinBodyEntity() { SetClass(&s_classInfo); }
    // Both slots receive the same pointer, so one body stands in for two. Without a body, without
    // a buffer, or with room for fewer than two, nothing is written and the count is 0; the list
    // is never handed out half filled.
    int32_t GetPhysicsObjects(PhysicsObject** out, int32_t max) override {
        if (m_physicsObject == nullptr || out == nullptr || max < 2) return 0;
        out[0] = out[1] = m_physicsObject;
        return 2;
    }
};
KYV_IMPLEMENT_CLASS(DebugTwinBodyEntity, kyv::ai::BaseEntity, kyv::kNoScriptExports)

// A class of the spawn spot's kind (the spawn spot itself has no code): its
// base is set to the spawn spot's record before it is registered.
kyvUnk* CreateDebugSpot();
// The record needs the address of the create function and the class below needs the record, which
// is why the function is declared ahead of both. The size is that of BaseEntity because
// DebugSpotEntity adds no fields; a field added there must change the size here too.
ClassInfo g_debugSpotClass = {"DebugSpawnSpot", uint32_t(sizeof(BaseEntity)), &CreateDebugSpot, &kyvUnk::Destroy,
                              nullptr, -1, -1, -1, kNoScriptExports, 0, 0};
class DebugSpotEntity : public BaseEntity {
public:
    DebugSpotEntity() { SetClass(&g_debugSpotClass); }
};
kyvUnk* CreateDebugSpot() { return new DebugSpotEntity(); }

// Classes of the lift's and the character's kind, made as the spawn spot's
// above; dbg_saveMap leaves their places to the level.
template <ClassInfo& Info> class DebugKindEntity : public BaseEntity {
public:
    // The record is a template parameter, so every record gets a type of its own and its Create
    // needs no argument to know which kind to make.
    DebugKindEntity() { SetClass(&Info); }
    static kyvUnk* Create() { return new DebugKindEntity(); }
};
// Fills in what the two kinds share. The size holds as long as DebugKindEntity adds no fields to
// BaseEntity. As with the spawn spot, the base is left to SetUp.
ClassInfo DebugKindClass(const char* name, kyvUnk* (*create)()) {
    return {name, uint32_t(sizeof(BaseEntity)), create, &kyvUnk::Destroy, nullptr, -1, -1, -1,
            kNoScriptExports, 0, 0};
}
extern ClassInfo g_debugLiftClass;
extern ClassInfo g_debugWalkerClass;
// The record names itself as template argument in its own initializer. That works because only its
// identity is used there: the address of Create is taken, and the record's contents are not read
// until an entity is made.
ClassInfo g_debugLiftClass = DebugKindClass("DebugLift", &DebugKindEntity<g_debugLiftClass>::Create);
ClassInfo g_debugWalkerClass = DebugKindClass("DebugWalker", &DebugKindEntity<g_debugWalkerClass>::Create);

// Written with backslashes and a closing one, which is how the commands' messages show it:
// 'levels\t\Scene.xml'. The tests put the same file as levels/t/scene.xml, so they also depend on
// the data lookup accepting either slash and either case.
constexpr const char* kDebugLevel = "levels\\t\\";

// The data the fixture puts down before scripts, physics and game logic start. A 'crate' has a
// physics table and so gets a body, while a 'marker' has none and is just a place; the tests use
// the two to tell bodied entities from the rest. In the vehicle settings, kits(6) yields six rows
// of five zeros.
std::map<std::string, std::string> DebugLevelFiles() {
    return {
        {"scripts/kyvsys.lua", ""},
        {"scripts/kyvdebug.lua", ""},
        {"scripts/kyvnetwork.lua", ""},
        {"scripts/ai/main.lua", "ai = {}"},
        {"gamedata/materials/main.lua", "Materials = { Default = { phys = { friction = 0.5 } } }"},
        {"gamedata/def/main.lua",
         "Def = { ScenePhysicsEntity = { class = 'ScenePhysicsEntity' }, marker = { class = 'BaseEntity' },"
         " crate = { class = 'BaseEntity', physics = { solid_type = 2 } },"
         " EnvironmentSettings = { class = 'EnvironmentSettings' } }"},
        {"gamedata/physics/main.lua", ""},
        {"gamedata/VehicleSettings.lua",
         "local function kits(n) local t = {} for i = 1, n do t[i] = { 0, 0, 0, 0, 0 } end return t end "
         "VehDef = {} Upgrade_BodyKit = kits(6) Upgrade_EngineKit = kits(6) Upgrade_SuspensionKit = kits(6) "
         "Upgrade_TeamKit = kits(4) Upgrade_AwardKit = kits(5) Upgrade_MinMax = {}"},
    };
}

// Every place here differs from the one the save test gives the live entity, so a saved Pos tells
// whether it came from the level or from the entity. The twin has an old bone numbered 7 and an
// output list, to show what is replaced and what is kept. No test spawns the ghost.
constexpr const char* kLevelScene =
    "<Scene><EntityContainer>"
    "<Entity Name='crate_a' Def='crate' Pos='1 2 3'/>"
    "<Entity Name='lamp' Def='marker' Pos='9 9 9'/>"
    "<Entity Name='twin' Def='twin' Pos='0 0 0'><ActionList Name='OnTrigger'/>"
    "<Bone idx='7' pos='0 0 0' rot='0 0 0 1'/></Entity>"
    "<Entity Name='ghost' Def='crate' Pos='7 7 7'/>"
    "<Entity Name='lift' Def='lift' Pos='6 6 6'/>"
    "<Entity Name='walker' Def='walker' Pos='5 5 5'/>"
    "</EntityContainer><RelationshipTable/></Scene>";

// Every file under a folder with its bytes.
std::map<std::string, std::string> FilesUnder(const std::string& folder) {
    // Keyed by full path, so comparing two of these maps with == shows a file added, removed or
    // changed in any byte. Empty folders and file times go unnoticed.
    std::map<std::string, std::string> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        if (!entry.is_regular_file()) continue;
        // Binary mode keeps line ends as they are on disk. An empty file puts no characters into
        // the stream, and its entry is an empty string.
        std::ifstream in(entry.path(), std::ios::binary);
        std::ostringstream bytes;
        bytes << in.rdbuf();
        files[entry.path().string()] = bytes.str();
    }
    return files;
}

// Every test gets a freshly loaded level in a temporary data folder, a separate user folder for
// what the commands write, and a log capture to read their answers from. Much of what the commands
// work on is global, so SetUp and TearDown have to put it in place and take it away around each
// test.
class DebugCommandsTest : public ::testing::Test {
protected:
    // Runs once, ahead of the first SetUp, for the steps that are not repeated per test.
    static void SetUpTestSuite() {
        CloseCvarRegistration();
        CreateLogDispatcher();
    }
    // The order matters: the files are put down and indexed before the script server starts, and
    // scripts and physics are up before the game logic that loads a level with them. A failed
    // ASSERT here skips the test body, but TearDown still runs and has to cope with whatever was
    // not made yet.
    void SetUp() override {
        ClassInfo::ResetRegistry();
        NamedObjectRegistry::Clear();
        ASSERT_TRUE(m_data.Create("kyv_dbgcommands"));
        for (const auto& [name, text] : DebugLevelFiles()) m_data.Put(name, text);
        m_data.Put("levels/t/scene.xml", kLevelScene);
        ASSERT_TRUE(m_data.Index());
        m_user.emplace("dbgcommands");
        ASSERT_TRUE(GetScriptServer().Init());
        PhysicsWorld::Init();
        // Wide enough for the bodies the tests place; the farthest is a wall at z 30.
        GetScene().m_bounds = BoundingBox{Vec3{-50.0f, -10.0f, -50.0f}, Vec3{50.0f, 20.0f, 50.0f}};
        m_logic = std::make_unique<GameLogic>();
        ASSERT_TRUE(m_logic->Init());
        // The entities are spawned by each test; the file is only read back.
        ASSERT_TRUE(m_logic->LoadLevel(kDebugLevel, false, false, false, true));
        ASSERT_TRUE(m_logic->PrepareLevelPhysics());
        // The commands find the level through this global; with null in its place dbg_saveMap
        // answers that no level is loaded.
        SetGameLogic(m_logic.get());
        ASSERT_TRUE(ClassInfo::Register(DebugTwinBodyEntity::s_classInfo));
        // The three records are globals that outlive a test, while the registry is emptied around
        // each one. So the base is looked up and the record registered anew every time, and the
        // base goes in first.
        g_debugSpotClass.m_base = FindGameClass("SpawnSpot");
        ASSERT_TRUE(ClassInfo::Register(g_debugSpotClass));
        g_debugLiftClass.m_base = FindGameClass("Elevator");
        ASSERT_TRUE(ClassInfo::Register(g_debugLiftClass));
        g_debugWalkerClass.m_base = FindGameClass("BaseCharacter");
        ASSERT_TRUE(ClassInfo::Register(g_debugWalkerClass));
        GetRumbleManager().StopAll();
        // Drops what loading had to say, so that tests counting messages start from zero.
        m_log.Clear();
    }
    // Goes roughly backwards through SetUp. The global pointers to player, camera and game logic
    // are cleared before the objects behind them are used again or destroyed; the trace test's
    // camera is a local that is already gone by now. The level goes before the physics world its
    // bodies live in. Resetting m_logic and m_user does no harm if SetUp stopped before making
    // them.
    void TearDown() override {
        test::ClearStandInOnFootPlayer();
        SetCurrentCamera(nullptr);
        GetRumbleManager().StopAll();
        SetGameLogic(nullptr);
        m_logic.reset();
        GetScene().m_bounds = BoundingBox{};
        PhysicsWorld::Reset();
        PhysicsWorld::Shutdown();
        GetScriptServer().Shutdown();
        ClassInfo::ResetRegistry();
        m_user.reset();
        m_data.Remove();
    }

    // True from ExecuteLine means that the line was run, not that the command did its work:
    // refused saves pass here as well, so tests read the outcome from the log. A failed ASSERT
    // leaves this helper but not the test that called it.
    void Run(const std::string& line) { ASSERT_TRUE(GetCommandBuffer().ExecuteLine(line.c_str())) << line; }

    // spawn: the definition's table is applied (the body kind among it).
    BaseEntity* SpawnDef(const char* name, const EntityDef& def, bool spawn) {
        EntityContainer& container = *GetEntityContainer();
        // Spawning gives an id, which is turned into the entity here; callers check the result for
        // null.
        return container.GetEntity(container.SpawnEntity(def.GetName(), &def, name, kNoEntity, spawn));
    }
    // A crate with its body, at the place.
    BaseEntity* SpawnCrate(const char* name, const Vec3& position, const Quat& rotation = Quat::Identity()) {
        // The body is made first and then moved along with the entity, the other way round from
        // PlacedBody. A failed InitPhysics is recorded but the entity is still returned, so a test
        // that reads the body checks m_physicsObject itself.
        BaseEntity* entity = GetEntityContainer()->SpawnEntityByDefName(name, "crate");
        EXPECT_NE(entity, nullptr);
        if (entity == nullptr) return nullptr;
        EXPECT_TRUE(entity->InitPhysics());
        entity->SetPosRot(rotation, position);
        return entity;
    }
    BaseEntity* SpawnMarker(const char* name, const Vec3& position, const Quat& rotation = Quat::Identity()) {
        BaseEntity* entity = GetEntityContainer()->SpawnEntityByDefName(name, "marker");
        EXPECT_NE(entity, nullptr);
        if (entity != nullptr) entity->SetPosRot(rotation, position);
        return entity;
    }
    // Counts from the root of the temporary folder and not from UserFolder(), so a file written
    // beside the user folder but under that root counts too.
    int32_t UserFileCount() const { return int32_t(FilesUnder(m_user->Root()).size()); }

    test::TempDataFolder m_data;
    // Optional because it is made in SetUp and taken away in TearDown, while the fixture object
    // lives longer than both.
    std::optional<test::TempUserFolder> m_user;
    // Captures every level, so a check for an empty log covers errors and console lines alike.
    test::LogCapture m_log{LOG_ALL};
    std::unique_ptr<GameLogic> m_logic;
};

// Compares with a tolerance because the numbers have been through text. A missing attribute gives
// an empty string in pugixml, not null, so the parse is what has to turn it down. As in Run, the
// ASSERT ends this helper alone.
void ExpectVec3(const char* text, const Vec3& expected, const char* what) {
    Vec3 value;
    ASSERT_TRUE(text != nullptr && Vec3FromString(text, value)) << what;
    EXPECT_NEAR(value.x, expected.x, 0.001f) << what;
    EXPECT_NEAR(value.y, expected.y, 0.001f) << what;
    EXPECT_NEAR(value.z, expected.z, 0.001f) << what;
}

TEST_F(DebugCommandsTest, SaveMapWritesThePlacesOfBodiedEntitiesIntoTheUserFolderOnly) {
    const Quat turned = Quat::FromAxisAngle(Vec3{0.0f, 1.0f, 0.0f}, 0.5f);
    SpawnCrate("crate_a", Vec3{4.0f, 5.0f, 6.0f}, turned);
    SpawnMarker("lamp", Vec3{1.0f, 1.0f, 1.0f});
    std::unique_ptr<EntityDef> twinDef = entitytest::MakeDef("twin", DebugTwinBodyEntity::s_classInfo);
    // Set before the spawn, which applies the definition. It is the value the 'crate' definition
    // has in its script table, and it gives the twin a body.
    twinDef->m_solidType = 2;
    BaseEntity* twin = SpawnDef("twin", *twinDef, true);
    ASSERT_NE(twin, nullptr);
    ASSERT_TRUE(twin->InitPhysics());
    ASSERT_NE(twin->m_physicsObject, nullptr);
    twin->SetPos(Vec3{-3.0f, 2.0f, 8.0f});
    // Bodied, but lifts and characters keep the level's places.
    const struct {
        const char* name;
        const ClassInfo& kind;
    } keptKinds[] = {{"lift", g_debugLiftClass}, {"walker", g_debugWalkerClass}};
    // Holds the definitions through the command. Growing the vector moves the pointers but not the
    // definitions, so the addresses given to the spawned entities stay good.
    std::vector<std::unique_ptr<EntityDef>> keptDefs;
    for (const auto& k : keptKinds) {
        keptDefs.push_back(entitytest::MakeDef(k.name, k.kind));
        keptDefs.back()->m_solidType = 2;
        BaseEntity* kept = SpawnDef(k.name, *keptDefs.back(), true);
        ASSERT_NE(kept, nullptr) << k.name;
        ASSERT_TRUE(kept->InitPhysics()) << k.name;
        ASSERT_NE(kept->m_physicsObject, nullptr) << k.name;
        kept->SetPos(Vec3{-1.0f, 0.0f, -1.0f});
    }
    // Taken after the spawns and right before the command, so any difference later is the
    // command's doing.
    const auto levelBefore = FilesUnder(m_data.Root());

    Run("dbg_saveMap dbg.xml");
    const std::string path = (std::filesystem::path(m_user->UserFolder()) / "dbg.xml").string();
    EXPECT_TRUE(m_log.Contains(LOG_CONSOLE, "Saved ok to '" + path + "'"));
    EXPECT_EQ(m_log.Count(LOG_ERROR), 0);
    EXPECT_EQ(FilesUnder(m_data.Root()), levelBefore);
    EXPECT_EQ(UserFileCount(), 1);

    xml::Document saved;
    ASSERT_TRUE(saved.Load(path.c_str()));
    const xml::Node scene = saved.Root().child("Scene");
    // The table stands beside the entity container, not in it: the copy has to carry the whole
    // scene, not just the entities.
    EXPECT_FALSE(scene.child("RelationshipTable").empty());
    const xml::Node entities = scene.child("EntityContainer");
    // A name that is not found gives an empty node whose attributes read as empty strings, so a
    // lost element fails the checks below and does not crash them.
    auto element = [&](const char* name) { return entities.find_child_by_attribute("Entity", "Name", name); };

    const xml::Node crate = element("crate_a");
    ExpectVec3(crate.attribute("Pos").value(), Vec3{4.0f, 5.0f, 6.0f}, "crate Pos");
    Quat rotation;
    ASSERT_TRUE(Vec4FromString(crate.attribute("Rot").value(), rotation));
    // The turn is about the y axis, so x and z of the quaternion are zero and y and w hold all of
    // it.
    EXPECT_NEAR(rotation.y, turned.y, 0.001f);
    EXPECT_NEAR(rotation.w, turned.w, 0.001f);
    // No body, or no entity: the element stays as the level has it.
    EXPECT_STREQ(element("lamp").attribute("Pos").value(), "9 9 9");
    // The level gives the lamp no Rot, and the save must not add one.
    EXPECT_TRUE(element("lamp").attribute("Rot").empty());
    EXPECT_STREQ(element("ghost").attribute("Pos").value(), "7 7 7");
    EXPECT_STREQ(element("lift").attribute("Pos").value(), "6 6 6");
    EXPECT_STREQ(element("walker").attribute("Pos").value(), "5 5 5");

    // Several bodies: its bones replace the old ones; its outputs stay.
    const xml::Node twinElement = element("twin");
    ExpectVec3(twinElement.attribute("Pos").value(), Vec3{-3.0f, 2.0f, 8.0f}, "twin Pos");
    EXPECT_FALSE(twinElement.child("ActionList").empty());
    std::vector<std::string> bones;
    // The bone's pos is a place in the world: it equals the twin's own (-3, 2, 8), where an offset
    // from the entity would read 0 0 0.
    for (pugi::xml_node bone = twinElement.child("Bone"); bone; bone = bone.next_sibling("Bone")) {
        bones.push_back(bone.attribute("idx").value());
        ExpectVec3(bone.attribute("pos").value(), Vec3{-3.0f, 2.0f, 8.0f}, "bone pos");
        EXPECT_FALSE(bone.attribute("rot").empty());
    }
    // Bone 7 of the level is gone, and the two reported bodies have given a single bone, numbered
    // 0.
    EXPECT_EQ(bones, std::vector<std::string>{"0"});
}

// Each case rewrites the level's file, runs one line and then checks the log and both folders. The
// crate has a body and a place of its own, so a save that wrongly went through would have
// something to write.
TEST_F(DebugCommandsTest, RefusalsAndBadLevelFilesWriteNothing) {
    SpawnCrate("crate_a", Vec3{4.0f, 5.0f, 6.0f});
    SpawnMarker("lamp", Vec3{0.0f, 0.0f, 0.0f});
    const struct {
        const char* scene; // null: no Scene.xml; "": the level's own
        const char* line;
        const char* message; // null: nothing at all
        uint32_t level;
    } cases[] = {
        {"", "dbg_saveMap", nullptr, LOG_ALL},
        {"", "dbg_saveMap \"../x.xml\"", "dbg_saveMap: refused '../x.xml'", LOG_CONSOLE},
        {"", "dbg_saveMap \"a/b.xml\"", "dbg_saveMap: refused 'a/b.xml'", LOG_CONSOLE},
        {"", "dbg_saveMap \"a\\b.xml\"", "dbg_saveMap: refused 'a\\b.xml'", LOG_CONSOLE},
        {"", "dbg_saveMap \"c:x.xml\"", "dbg_saveMap: refused 'c:x.xml'", LOG_CONSOLE},
        {"", "dbg_saveMap \"/tmp/x.xml\"", "dbg_saveMap: refused '/tmp/x.xml'", LOG_CONSOLE},
        {nullptr, "dbg_saveMap out.xml", "Failed to read original map file 'levels\\t\\Scene.xml'", LOG_ERROR},
        {"<Scene><EntityContainer>", "dbg_saveMap out.xml", "Failed to read original map file", LOG_ERROR},
        {"<Level><EntityContainer/></Level>", "dbg_saveMap out.xml", "Bad map file 'levels\\t\\Scene.xml'",
         LOG_ERROR},
        {"<Scene/>", "dbg_saveMap out.xml", "Bad map file", LOG_ERROR},
        {"<Scene><EntityContainer><Entity Name='crate_a' Pos='0 0 0'/><Light Name='x'/></EntityContainer></Scene>",
         "dbg_saveMap out.xml", "Unknown tag: '<Light>'", LOG_ERROR},
        {"<Scene><EntityContainer><Group/></EntityContainer></Scene>", "dbg_saveEnvSets", "Unknown tag: '<Group>'",
         LOG_ERROR},
        {nullptr, "dbg_saveEnvSets", "Failed to read original map file", LOG_ERROR},
        // The environment settings class has no code: no entity of it can
        // be made, and the level's file stays as it was.
        {"", "dbg_saveEnvSets",
         "dbg_saveEnvSets: cannot make the environment settings entity 'map_env_settings'; "
         "'levels\\t\\Scene.xml' is left as it was",
         LOG_ERROR},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        // Null and "" differ: "" puts the level's own scene back, any other text replaces it. For
        // null an empty file is put and then removed, so there is a file to remove whatever the
        // case before left. Indexing follows both steps, so the lookup knows the file as it now
        // stands.
        m_data.Put("levels/t/scene.xml", c.scene == nullptr ? "" : c.scene[0] != '\0' ? c.scene : kLevelScene);
        if (c.scene == nullptr) std::filesystem::remove(m_data.DataPath("levels/t/scene.xml"));
        ASSERT_TRUE(m_data.Index());
        // Taken again in each case, since the test itself has just changed the file.
        const auto levelBefore = FilesUnder(m_data.Root());
        m_log.Clear();
        Run(c.line);
        if (c.message == nullptr)
            EXPECT_EQ(m_log.Texts(LOG_ALL), std::vector<std::string>{});
        else
            EXPECT_TRUE(m_log.Contains(c.level, c.message)) << c.message;
        EXPECT_FALSE(m_log.Contains("Saved ok"));
        EXPECT_EQ(FilesUnder(m_data.Root()), levelBefore);
        EXPECT_EQ(UserFileCount(), 0);
        // A failed settings save must not leave its entity behind either: a later case would find
        // it by name and take another path.
        EXPECT_EQ(GetEntityContainer()->FindEntityByName("map_env_settings"), nullptr);
    }

    // Without a level there is no file to copy.
    SetGameLogic(nullptr);
    m_log.Clear();
    Run("dbg_saveMap out.xml");
    // Reached even if the command failed, because Run's ASSERT does not leave this test. The part
    // below needs the level again.
    SetGameLogic(m_logic.get());
    EXPECT_TRUE(m_log.Contains(LOG_ERROR, "dbg_saveMap: no level is loaded"));
    EXPECT_EQ(UserFileCount(), 0);

    // An entity of that name that is no environment settings entity: nothing
    // to capture, so nothing is written either.
    m_data.Put("levels/t/scene.xml", kLevelScene);
    ASSERT_TRUE(m_data.Index());
    // With the name taken, the command has no entity to make and gets as far as looking at its
    // kind, hence a different message from the one in the table.
    SpawnMarker("map_env_settings", Vec3{0.0f, 0.0f, 0.0f});
    const auto levelBefore = FilesUnder(m_data.Root());
    m_log.Clear();
    Run("dbg_saveEnvSets");
    EXPECT_TRUE(m_log.Contains(LOG_ERROR, "dbg_saveEnvSets: no environment settings entity in"));
    EXPECT_EQ(FilesUnder(m_data.Root()), levelBefore);
}

// Entities stand together in two groups, one around the scene entity's place and one at (5, 0, 5).
// The expected list holds the pairs that count; the others are each there for one reason to be
// skipped.
TEST_F(DebugCommandsTest, StickedEntitiesAreReportedPairByPairWithTheirSkips) {
    const Quat turned = Quat::FromAxisAngle(Vec3{0.0f, 1.0f, 0.0f}, 1.0f);
    BaseEntity* scene = GetEntityContainer()->FindEntityByName("AutoGeneratedSceneEntity");
    ASSERT_NE(scene, nullptr);
    // The scene physics entity stands where "a" does: skipped all the same.
    SpawnMarker("a", scene->GetWorldPosition(), scene->GetWorldRotation());
    // At 0.005 from "a" this one counts as the same place, while "c" at 0.02 does not. "turned" is
    // exactly where "a" is, and its rotation alone keeps it out.
    SpawnMarker("b", scene->GetWorldPosition() + Vec3{0.005f, 0.0f, 0.0f});
    SpawnMarker("c", scene->GetWorldPosition() + Vec3{0.0f, 0.02f, 0.0f});
    SpawnMarker("turned", scene->GetWorldPosition(), turned);
    // A vehicle on a spawn spot is where it belongs; anything else there is not.
    std::unique_ptr<EntityDef> truckDef = entitytest::MakeDef("truck", Vehicle::s_classInfo);
    std::unique_ptr<EntityDef> spotDef = entitytest::MakeDef("spot", g_debugSpotClass);
    // Spawned with false: the vehicle is made and placed without its definition's table being
    // applied, since its class and place are what count here.
    BaseEntity* truck = SpawnDef("truck", *truckDef, false);
    ASSERT_NE(truck, nullptr);
    truck->SetPos(Vec3{5.0f, 0.0f, 5.0f});
    BaseEntity* spot = SpawnDef("spot", *spotDef, true);
    ASSERT_NE(spot, nullptr);
    spot->SetPos(Vec3{5.0f, 0.0f, 5.0f});
    SpawnMarker("f", Vec3{5.0f, 0.0f, 5.0f});
    // Made while the game runs (a spawner's copy where the spawner stands):
    // not the level's placement, so not reported.
    BaseEntity* copy = SpawnMarker("f_copy", Vec3{5.0f, 0.0f, 5.0f});
    ASSERT_NE(copy, nullptr);
    // Added to the flags already set. The cast is there because the | of two small integers gives
    // an int.
    copy->m_flags = uint8_t(copy->m_flags | kEntityRuntime);

    Run("dbg_checkStickedObj");
    // The whole error log is compared, order included, so an extra pair fails as well as a missing
    // one. Truck, spot, "f" and its copy make six pairs at one place: truck with spot is skipped,
    // the copy's three are skipped, and two remain.
    EXPECT_EQ(m_log.Texts(LOG_ERROR), (std::vector<std::string>{
                                          "Entities \"a\" and \"b\" are sticked together!",
                                          "Entities \"truck\" and \"f\" are sticked together!",
                                          "Entities \"spot\" and \"f\" are sticked together!",
                                      }));
}

// Each row gives a body a Bullet activation state and says what the command must leave. Sleeping
// and tired bodies become active; the two states that switch off deactivation or simulation stay,
// and so does a sleeping kinematic body.
TEST_F(DebugCommandsTest, ForceWakeUpWakesMovableBodiesButNotThoseKeptAsTheyAre) {
    struct Body {
        const char* name;
        int before; // activation state set before the command
        bool kinematic;
        int after;
    };
    const Body bodies[] = {
        {"sleeper", ISLAND_SLEEPING, false, ACTIVE_TAG},
        {"tired", WANTS_DEACTIVATION, false, ACTIVE_TAG},
        {"awake_always", DISABLE_DEACTIVATION, false, DISABLE_DEACTIVATION},
        {"out_of_simulation", DISABLE_SIMULATION, false, DISABLE_SIMULATION},
        {"moved_by_code", ISLAND_SLEEPING, true, ISLAND_SLEEPING},
    };
    std::vector<BaseEntity*> entities;
    for (const Body& b : bodies) {
        // The count of entities so far sets x to 0, 3, 6, 9 and 12, which keeps the bodies apart.
        BaseEntity* entity = SpawnCrate(b.name, Vec3{float(entities.size()) * 3.0f, 1.0f, 0.0f});
        ASSERT_NE(entity, nullptr);
        ASSERT_NE(entity->m_physicsObject, nullptr);
        if (b.kinematic) entity->m_physicsObject->SetKinematic(true);
        // Forced because Bullet's plain setter does not replace the two DISABLE states. It comes
        // after SetKinematic, so the command meets exactly the state in the table.
        entity->m_physicsObject->m_body->forceActivationState(b.before);
        entities.push_back(entity);
    }
    Run("dbg_forceWakeUp");
    // The two lists run in step: a crate that could not be made ends the test above and is not
    // passed over.
    for (size_t i = 0; i < entities.size(); ++i)
        EXPECT_EQ(entities[i]->m_physicsObject->m_body->getActivationState(), bodies[i].after) << bodies[i].name;
    EXPECT_EQ(m_log.Count(LOG_ERROR), 0);
}

TEST_F(DebugCommandsTest, PadAchievementAndTimingCommandsWithTheirArguments) {
    // Usage answers missing arguments and a time that is no use; the range message answers speeds
    // outside 0 to 65535. So 70000 and -1 get the range, and so does a speed too long for 64 bits,
    // which must not wrap into the range. A time of 1e99 is beyond a float and gets usage. Speeds
    // of 0 and 0 are accepted without a word and start no rumble.
    const char* usage = "usage: /xinput_vibration <time> <left motor speed> <right motor speed>";
    const char* range = "XInput device motor speed range = [0, 65535]";
    const struct {
        const char* line;
        const char* message; // null: nothing
        uint32_t level;
        bool rumbles;
    } cases[] = {
        {"xinput_vibration 1 0 0", nullptr, LOG_ALL, false},
        {"xinput_vibration 1 70000 0", range, LOG_ERROR, false},
        {"xinput_vibration 1 0 -1", range, LOG_ERROR, false},
        {"xinput_vibration 1 99999999999999999999 0", range, LOG_ERROR, false},
        {"xinput_vibration 1 5", usage, LOG_ERROR, false},
        {"xinput_vibration", usage, LOG_ERROR, false},
        {"xinput_vibration 1e99 5 5", usage, LOG_ERROR, false}, // would never run down
        {"xinput_vibration 2.5 100 65535", nullptr, LOG_ALL, true},
        {"unlockAchievement", "Specify achievement name", LOG_CONSOLE, false},
        {"unlockAchievement FIRST_WIN", nullptr, LOG_ALL, false},
        {"testTraceLines 5", nullptr, LOG_ALL, false},
        {"testEntityVisible", nullptr, LOG_ALL, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        // Clears the entry of the case before, so the count below belongs to this line alone.
        GetRumbleManager().StopAll();
        m_log.Clear();
        Run(c.line);
        if (c.message == nullptr)
            EXPECT_EQ(m_log.Texts(LOG_ALL), std::vector<std::string>{});
        else
            EXPECT_TRUE(m_log.Contains(c.level, c.message)) << c.message;
        if (c.message != nullptr) {
            // Contains would be content with a repeated message; this asks for exactly one.
            EXPECT_EQ(m_log.Count(c.level), 1);
        }
        // No input system: the first player's pad.
        ASSERT_EQ(GetRumbleManager().GetCount(0), c.rumbles ? 1u : 0u);
        if (c.rumbles) {
            const RumbleEntry& entry = *GetRumbleManager().GetEntry(0, 0);
            // Compared exactly, since 2.5 has an exact binary form. The right motor's 65535 is the
            // top of the range and has to arrive uncut.
            EXPECT_EQ(entry.m_remaining, 2.5f);
            EXPECT_EQ(entry.m_left, 100);
            EXPECT_EQ(entry.m_right, 65535);
        }
    }
}

// The timing line of the trace tests: the count, then seconds with five
// decimals.
bool IsTimingLine(const std::string& text, int count) {
    // The whole text has to match: "Total time for 7 trace lines: 0.00123" passes, a sixth decimal
    // or anything after it does not. The sight test reports its time in the same words.
    const std::regex line("Total time for " + std::to_string(count) + " trace lines: [0-9]+\\.[0-9]{5}");
    return std::regex_match(text, line);
}

// A crate whose body is made where it stands, kept there (kinematic), in
// the collision group.
BaseEntity* PlacedBody(const char* name, const Vec3& position, uint32_t group) {
    BaseEntity* entity = GetEntityContainer()->SpawnEntityByDefName(name, "crate");
    if (entity == nullptr) return nullptr;
    // Placed before the body is made, so the body starts where the entity stands and needs no move
    // afterwards.
    entity->SetPos(position);
    if (!entity->InitPhysics() || entity->m_physicsObject == nullptr) return nullptr;
    entity->m_physicsObject->SetKinematic(true);
    entity->m_physicsObject->SetCollisionGroup(group);
    return entity;
}

// The console lines of one command.
std::vector<std::string> Said(test::LogCapture& log, CommandBuffer& commands, const char* line) {
    log.Clear();
    EXPECT_TRUE(commands.ExecuteLine(line)) << line;
    std::vector<std::string> said = log.Texts(LOG_CONSOLE);
    // Keeps each message up to its first line break; without one, find gives npos and the text
    // stays whole.
    for (std::string& text : said) text = text.substr(0, text.find('\n'));
    // Any message of another level fails the command, so callers need to look at the console lines
    // alone.
    EXPECT_EQ(log.Count(LOG_ALL & ~LOG_CONSOLE), 0) << line;
    return said;
}

TEST_F(DebugCommandsTest, TraceTimingTestsTraceFromTheOnFootPlayer) {
    // The player stands at (0, 1, 10) with a body of its own; the camera
    // looks at it from (0, 1, -10).
    BaseEntity* player = PlacedBody("player", Vec3{0.0f, 1.0f, 10.0f}, kPhysicsGroupCharacter);
    ASSERT_NE(player, nullptr);
    // A local whose address goes into a global: it has to stay in scope for the whole test, and
    // TearDown clears the pointer.
    Camera camera;
    camera.m_position = Vec3{0.0f, 1.0f, -10.0f};
    SetCurrentCamera(&camera);
    CommandBuffer& commands = GetCommandBuffer();

    // Without a player neither test traces or says anything.
    ClearTraceStats();
    EXPECT_EQ(Said(m_log, commands, "testTraceLines 5"), std::vector<std::string>{});
    EXPECT_EQ(Said(m_log, commands, "testEntityVisible 5"), std::vector<std::string>{});
    // The counters show that the silence comes from not tracing at all, and not merely from saying
    // nothing.
    EXPECT_EQ(GetTraceStats().m_traceLine, 0u);
    EXPECT_EQ(GetTraceStats().m_traceVisible, 0u);

    test::SetStandInOnFootPlayer(player);
    const struct {
        const char* line;
        // Trace calls expected of each kind. Without an argument a test runs 1000, and neither
        // test may use the other's kind of trace.
        uint32_t traceLines, sightTests;
    } counts[] = {
        {"testTraceLines", 1000, 0},
        {"testTraceLines 7", 7, 0},
        {"testEntityVisible", 0, 1000},
        {"testEntityVisible 3", 0, 3},
    };
    for (const auto& c : counts) {
        SCOPED_TRACE(c.line);
        ClearTraceStats();
        const std::vector<std::string> said = Said(m_log, commands, c.line);
        EXPECT_EQ(GetTraceStats().m_traceLine, c.traceLines);
        EXPECT_EQ(GetTraceStats().m_traceVisible, c.sightTests);
        // The sight test says two lines, its time and its verdict; the line test gives its time
        // alone.
        ASSERT_EQ(said.size(), c.sightTests != 0 ? 2u : 1u);
        // One of the two counts is zero in each row, so the larger one is the number run: 7 and 0
        // give 7.
        EXPECT_TRUE(IsTimingLine(said[0], int(std::max(c.traceLines, c.sightTests)))) << said[0];
    }

    // The sight test's verdict: only the level's static geometry hides the
    // player, never its own body, a prop or another character. Each wall
    // stands across the line from the camera; the last one only across the
    // line from the origin, where the test looks from without a camera.
    const struct {
        const char* name;
        // The camera's line to the player runs level at y 1. From the origin it climbs 1 over 10,
        // so at z 3 it is at 0.3. A wall centred at y -0.2 there is 0.5 below the origin's line
        // and 1.2 below the camera's, and so blocks just the first. The wall at z 30 is behind the
        // player.
        Vec3 at;
        uint32_t group;
        bool camera;
        const char* result;
    } sights[] = {
        {"nothing between", {0.0f, 1.0f, 30.0f}, kPhysicsGroupStatic, true, "Result: visible"},
        {"a prop between", {0.0f, 1.0f, 0.0f}, kPhysicsGroupDefault, true, "Result: visible"},
        {"a character between", {0.0f, 1.0f, 0.0f}, kPhysicsGroupCharacter, true, "Result: visible"},
        {"level geometry between", {0.0f, 1.0f, 0.0f}, kPhysicsGroupStatic, true, "Result: not visible"},
        {"below the camera's line", {0.0f, -0.2f, 3.0f}, kPhysicsGroupStatic, true, "Result: visible"},
        {"no camera: from the origin",
         {0.0f, -0.2f, 3.0f},
         kPhysicsGroupStatic,
         false,
         "Result: not visible"},
    };
    for (const auto& c : sights) {
        SCOPED_TRACE(c.name);
        BaseEntity* wall = PlacedBody("wall", c.at, c.group);
        ASSERT_NE(wall, nullptr);
        SetCurrentCamera(c.camera ? &camera : nullptr);
        const std::vector<std::string> said = Said(m_log, commands, "testEntityVisible 2");
        ASSERT_EQ(said.size(), 2u);
        EXPECT_TRUE(IsTimingLine(said[0], 2)) << said[0];
        EXPECT_EQ(said[1], c.result);
        // The body is let go before the entity is removed, so that walls do not pile up: one left
        // standing would hide the player in the cases after it.
        wall->ReleasePhysics();
        wall->Remove();
    }
}

TEST_F(DebugCommandsTest, UnlockAchievementQueuesAKnownNameForASignedInUser) {
    ASSERT_TRUE(GetScriptServer().ExecuteString("Achievement = { First_Win = { xlastId = 4 } }"));
    // Reads the script table just made, so it has to follow it. The key is First_Win, yet the
    // cases find it as first_win and FIRST_WIN: case does not matter, and the answer repeats the
    // name as it was typed.
    game::Achievements_ReadTable();
    // Kept under the data folder, so it goes when TearDown removes that.
    const std::string storage = m_data.Root() + "/online";
    const struct {
        bool signedIn;
        const char* line;
        const char* said; // null: nothing
        // The count after the line, carried from case to case: 0, 1, 1, 1. The third row needs the
        // second to have run, for it shows that asking again does not queue the achievement twice.
        uint32_t pending;
    } cases[] = {
        {false, "unlockAchievement first_win", "Achievement 'first_win' (4) not queued", 0},
        {true, "unlockAchievement first_win", "Achievement 'first_win' (4) queued", 1},
        {true, "unlockAchievement FIRST_WIN", "Achievement 'FIRST_WIN' (4) queued", 1}, // pending already
        {true, "unlockAchievement second_win", nullptr, 1},                             // unknown: nothing
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        // The service is started again for each signed-in case, and what is pending has to outlast
        // that.
        if (c.signedIn)
            ASSERT_TRUE(online::GetOnlineService().StartupAs(storage.c_str(), "tester", online::LocalUserId(3)));
        else
            online::GetOnlineService().Shutdown();
        m_log.Clear();
        Run(c.line);
        if (c.said == nullptr) {
            EXPECT_EQ(m_log.Texts(LOG_ALL), std::vector<std::string>{});
        }
        else {
            EXPECT_TRUE(m_log.Contains(LOG_CONSOLE, c.said)) << c.said;
            // One message over all levels, so no error may come along with the answer.
            EXPECT_EQ(m_log.Count(LOG_ALL), 1);
        }
        EXPECT_EQ(game::Achievements_GetPendingCount(), c.pending);
    }
    // The pending list and the service are global and not part of what TearDown clears, so the
    // test cleans up after itself. The callback accepts whatever it is handed, so that nothing is
    // carried into another test.
    game::Achievements_HandPending([](const char*, void*) { return true; }, nullptr);
    game::Achievements_Shutdown();
    online::GetOnlineService().Shutdown();
}

} // namespace
} // namespace kyv::ai
