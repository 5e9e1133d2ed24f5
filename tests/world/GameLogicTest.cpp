// The game logic: start-up and its failures, the level's game side from its
// files, the static collision, the frame update's rhythm and clearing a level.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>

#include "EntityTestSupport.h"
#include "core/ClassInfo.h"
#include "core/CommandBuffer.h"
#include "core/Cvar.h"
#include "core/Log.h"
#include "core/NamedObjectRegistry.h"
#include "core/Timer.h"
#include "physics/PhysicsGroups.h"
#include "physics/PhysicsShared.h"
#include "physics/PhysicsTraces.h"
#include "physics/PhysicsWorld.h"
#include "scene/Scene.h"
#include "script/ScriptServer.h"
#include "support/LogCapture.h"
#include "support/TempDataFolder.h"
#include "tools/navgen/NavGen.h"
#include "world/ai/AIManager.h"
#include "world/ai/NavMesh.h"
#include "world/ai/NavTestSupport.h"
#include "world/ai/WorldGraph.h"
#include "world/entity/BaseEntity.h"
#include "world/entity/EntityContainer.h"
#include "world/entity/EntityDefs.h"
#include "world/entity/GameMaterial.h"
#include "world/entity/RelationshipTable.h"
#include "world/entity/ScenePhysicsEntity.h"
#include "world/game/GameLogic.h"

namespace kyv::ai {
namespace {

// The data files a start-up reads, each script adding its letter to `seq`.
std::map<std::string, std::string> GameLogicDataFiles() {
    // The first script accepts an unset seq, while the later ones append to it directly, so a
    // later script that ran first would raise a Lua error on nil. Two materials and two
    // definitions are listed here, and tests count or look up both.
    return {
        {"scripts/kyvsys.lua", "seq = (seq or '') .. 's'"},
        {"scripts/kyvdebug.lua", "seq = seq .. 'd'"},
        {"scripts/kyvnetwork.lua", "seq = seq .. 'n'"},
        {"scripts/ai/main.lua", "seq = seq .. 'a'; ai = {}"},
        {"gamedata/materials/main.lua", "Materials = { Default = {}, grass = {} }"},
        {"gamedata/def/main.lua",
         "Def = { ScenePhysicsEntity = { class = 'ScenePhysicsEntity' }, marker = { class = 'BaseEntity' } }"},
        {"gamedata/physics/main.lua", ""},
        {"gamedata/VehicleSettings.lua",
         "local function kits(n) local t = {} for i = 1, n do t[i] = { 0, 0, 0, 0, 0 } end return t end "
         "VehDef = {} Upgrade_BodyKit = kits(6) Upgrade_EngineKit = kits(6) Upgrade_SuspensionKit = kits(6) "
         "Upgrade_TeamKit = kits(4) Upgrade_AwardKit = kits(5) Upgrade_MinMax = {}"},
    };
}

// An entity whose think notes the AI manager's last rebalance as it stood
// when the entities were updated.
class GameLogicOrderThinker : public BaseEntity {
    KYV_DECLARE_CLASS(GameLogicOrderThinker)
public:
    GameLogicOrderThinker() { SetClass(&s_classInfo); }
    // Only reads the manager's time. If the rebalance had already run in the same update, the copy
    // would hold the new time and the order test would fail.
    void Think() { m_rebalanceSeen = GetAIManager()->GetLastRebalance(); }
    // Starts at -1, so a think that did not run leaves -1 here and not a time copied from the
    // manager.
    float m_rebalanceSeen = -1.0f;
};
KYV_IMPLEMENT_CLASS(GameLogicOrderThinker, kyv::ai::BaseEntity, kyv::kNoScriptExports)

class GameLogicTest : public ::testing::Test {
protected:
    // googletest runs this once before the first test of the suite, so what it sets up is shared
    // by all the tests, unlike the state SetUp builds anew.
    static void SetUpTestSuite() {
        CloseCvarRegistration();
        CreateLogDispatcher();
    }
    void SetUp() override {
        // The class registry and the named objects are global and outlive a test, so both are
        // emptied before anything registers again.
        ClassInfo::ResetRegistry();
        NamedObjectRegistry::Clear();
        ASSERT_TRUE(m_data.Create("kyv_gamelogic"));
        for (const auto& [name, text] : GameLogicDataFiles()) m_data.Put(name, text);
        // The files are put first and indexed in one go. The script server and the game logic come
        // later and find the whole set.
        ASSERT_TRUE(m_data.Index());
        ASSERT_TRUE(GetScriptServer().Init());
        PhysicsWorld::Init();
        // The scene is global too, hence the reset in TearDown. The box measures 100 by 100 in x
        // and z from -50, the same ground the navigation mesh test lays its grid over.
        GetScene().m_bounds = BoundingBox{Vec3{-50.0f, -10.0f, -50.0f}, Vec3{50.0f, 20.0f, 50.0f}};
        // Only constructed here. Each test calls Init itself, so it can change the data files
        // before start-up reads them.
        m_logic = std::make_unique<GameLogic>();
    }
    void TearDown() override {
        // The logic goes first, while the physics world and the script server it works with are
        // still up. The rest follows roughly in the reverse order of SetUp.
        m_logic.reset();
        GetScene().m_bounds = BoundingBox{};
        PhysicsWorld::Reset();
        PhysicsWorld::Shutdown();
        GetScriptServer().Shutdown();
        ClassInfo::ResetRegistry();
        m_data.Remove();
    }

    // Replaces a data file and indexes the folder again.
    void PutData(const std::string& name, const std::string& text) {
        // A failed ASSERT inside this helper returns from the helper only. The test itself runs
        // on, with the failure recorded.
        m_data.Put(name, text);
        ASSERT_TRUE(m_data.Index());
    }

    test::TempDataFolder m_data;
    // Captures every log level, and keeps its lines until Clear. Tests clear it right before the
    // step they judge, so earlier messages do not count.
    test::LogCapture m_log{LOG_ALL};
    std::unique_ptr<GameLogic> m_logic;
};

// Checks what a full start-up leaves behind, then that a repeated Init succeeds without rebuilding
// anything, then that Shutdown takes the global objects away again.
TEST_F(GameLogicTest, StartsUpInOrderAndASecondInitChangesNothing) {
    ASSERT_TRUE(m_logic->Init());
    EXPECT_TRUE(GameObjectsExist());
    EXPECT_EQ(m_logic->GetState(), GameLogic::kStateIdle);
    const char* seq = nullptr;
    ASSERT_TRUE(GetScriptServer().GetGlobals().GetString("seq", seq));
    // One letter per script in the order they ran: kyvsys, kyvdebug, kyvnetwork, ai/main. Any
    // other order or a skipped script gives another string or a failed start.
    EXPECT_STREQ(seq, "sdna");
    EXPECT_TRUE(m_logic->GetAiTable().IsValid());
    EXPECT_TRUE(m_logic->GetLocalUserInfo().IsValid());
    ASSERT_NE(GetGameMaterialManager(), nullptr);
    // The Materials table has the two entries Default and grass, so the default material is
    // counted like the others.
    EXPECT_EQ(GetGameMaterialManager()->GetCount(), 2u);
    ASSERT_NE(GetEntityDefs(), nullptr);
    EXPECT_NE(GetEntityDefs()->Find("marker"), nullptr);
    EXPECT_NE(GetRelationshipTable(), nullptr);
    EXPECT_NE(GetAIManager(), nullptr);
    // The assert runs inside Lua, where a native that was not registered is nil and makes the
    // script, and with it ExecuteString, fail.
    EXPECT_TRUE(GetScriptServer().ExecuteString("assert(SaveGame_WriteInt and SaveGame_ReadString)", "natives"));

    // The addresses are kept so that the second Init can be seen to leave the same objects in
    // place, not equal new ones.
    EntityContainer* container = GetEntityContainer();
    const EntityDefs* defs = GetEntityDefs();
    const GameMaterialManager* materials = GetGameMaterialManager();
    m_log.Clear();
    ASSERT_TRUE(m_logic->Init());
    EXPECT_EQ(GetEntityContainer(), container);
    EXPECT_EQ(GetEntityDefs(), defs);
    EXPECT_EQ(GetGameMaterialManager(), materials);
    // Read again from the script globals. Had the scripts run twice, the value would be sdnasdna,
    // since the first script keeps a seq that is already set.
    ASSERT_TRUE(GetScriptServer().GetGlobals().GetString("seq", seq));
    EXPECT_STREQ(seq, "sdna"); // no script ran again
    EXPECT_EQ(m_log.Count(LOG_ERROR), 0);

    EXPECT_TRUE(m_logic->Shutdown());
    EXPECT_FALSE(GameObjectsExist());
    EXPECT_EQ(GetEntityContainer(), nullptr);
    EXPECT_EQ(GetGameMaterialManager(), nullptr);
    EXPECT_EQ(GetRelationshipTable(), nullptr);
    EXPECT_EQ(GetAIManager(), nullptr);
    EXPECT_EQ(m_logic->GetState(), GameLogic::kStateNone);
}

TEST_F(GameLogicTest, AFailedStepShutsEverythingDownAgain) {
    // Each row spoils one file, following the order of start-up. Some scripts raise an error or do
    // not parse; others run well but leave a number where a table is needed, which has to be
    // caught after the script has run.
    const struct {
        const char* file;
        const char* text;
        const char* error;
    } cases[] = {
        {"scripts/kyvsys.lua", "error('broken')", "Failed to load kyvsys.lua: '"},
        {"scripts/kyvdebug.lua", "(", "Failed to load kyvdebug.lua: '"},
        {"scripts/kyvnetwork.lua", "error('x')", "Failed to load kyvnetwork.lua: '"},
        {"scripts/ai/main.lua", "error('x')", "Failed to load ai/main.lua: '"},
        {"scripts/ai/main.lua", "ai = 4", "Failed to acquire global script table 'ai'"},
        {"gamedata/materials/main.lua", "Materials = 1", "Failed to load game materials (GameData/materials/main.lua)"},
        {"gamedata/def/main.lua", "error('no defs')", "Failed loading EntityDefs: "},
        {"gamedata/def/main.lua", "Def = 5", "Failed to load EntityDefs (GameData/def/main.lua)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.error);
        for (const auto& [name, text] : GameLogicDataFiles()) m_data.Put(name, text);
        PutData(c.file, c.text);
        m_log.Clear();
        // A logic of its own per row, so each failure hits an object that was not started before.
        // It goes out of scope at the end of the pass, and the next row expects no game objects to
        // be left over from it.
        GameLogic logic;
        EXPECT_FALSE(logic.Init());
        EXPECT_TRUE(m_log.Contains(LOG_ERROR, c.error));
        EXPECT_FALSE(logic.IsInitialised());
        EXPECT_FALSE(GameObjectsExist());
        EXPECT_EQ(GetEntityContainer(), nullptr);
        EXPECT_EQ(GetEntityDefs(), nullptr);
        EXPECT_EQ(GetGameMaterialManager(), nullptr);
        EXPECT_EQ(GetRelationshipTable(), nullptr);
        EXPECT_EQ(GetAIManager(), nullptr);
        EXPECT_EQ(GetPhysicsGameWorld(), nullptr);
        // The table must also leave the name registry. An entry left there would hand out a
        // pointer to a destroyed object.
        EXPECT_EQ(NamedObjectRegistry::FindObject("RelationshipTable"), nullptr);
        // And it starts once the file is mended.
        for (const auto& [name, text] : GameLogicDataFiles()) m_data.Put(name, text);
        ASSERT_TRUE(m_data.Index());
        m_log.Clear();
        // The same object is started again, so a failed Init must leave nothing in it that blocks
        // or upsets a second try.
        EXPECT_TRUE(logic.Init());
        EXPECT_EQ(m_log.Count(LOG_ERROR), 0);
    }
}

// The gameplay file is optional in two ways. The basic file set has none and still starts without
// an error, and one that raises an error is logged while Init returns true.
TEST_F(GameLogicTest, TheGameplayTablesLoadWithTheDefinitionsAndNeverStopTheGame) {
    PutData("gamedata/gameplay.lua", "LevelDef = { demo = { gameplay_type = 3 } }");
    ASSERT_TRUE(m_logic->Init());
    ScriptDict levels;
    EXPECT_TRUE(GetScriptServer().GetGlobals().GetTable("LevelDef", levels));
    EXPECT_EQ(m_log.Count(LOG_ERROR), 0);
    // The first logic must be gone before the second starts, because the entity container, the
    // definitions and the other managers are reached through global getters.
    m_logic.reset();

    PutData("gamedata/gameplay.lua", "error('no tables')");
    m_log.Clear();
    GameLogic logic;
    EXPECT_TRUE(logic.Init());
    EXPECT_TRUE(m_log.Contains(LOG_ERROR, "Failed loading gameplay tables: "));
}

// Follows the same rule as the gameplay tables: a good file sets its global table, a broken one
// costs an error line but not the start.
TEST_F(GameLogicTest, TheNotificationTableLoadsWithTheDefinitionsAndNeverStopsTheGame) {
    PutData("gamedata/notifications.lua", "GameplayNotifications = { Checkpoint = { priority = 2 } }");
    ASSERT_TRUE(m_logic->Init());
    ScriptDict notifications;
    EXPECT_TRUE(GetScriptServer().GetGlobals().GetTable("GameplayNotifications", notifications));
    EXPECT_EQ(m_log.Count(LOG_ERROR), 0);
    m_logic.reset();

    PutData("gamedata/notifications.lua", "error('no table')");
    m_log.Clear();
    GameLogic logic;
    EXPECT_TRUE(logic.Init());
    EXPECT_TRUE(m_log.Contains(LOG_ERROR, "Failed loading gameplay notifications: "));
}

TEST_F(GameLogicTest, LevelsLoadTheirEntityFileAndGoOnAfterItsErrors) {
    // In relation, 1 is the default between different groups. Entry 32 lands on row 1, column 0,
    // as the table is laid out row by row with 32 columns: 1 * 32 + 0. The entity count of 3 is
    // the two markers plus the scene physics entity.
    const struct {
        const char* name;
        const char* scene; // null: no Scene.xml
        bool result;
        const char* error;
        int32_t entities;  // the scene physics entity included
        int32_t relation;  // of row 1, column 0
    } cases[] = {
        {"missing", nullptr, true, nullptr, 1, 1},
        {"unreadable", "<Scene><EntityContainer>", false, "Failed to read 'levels\\t\\Scene.xml'", 1, 1},
        {"no scene", "<Level/>", false, "Could not find 'Scene' node", 1, 1},
        {"no container", "<Scene/>", false, "Could not find 'EntityContainer' node", 1, 1},
        {"entities and relationships",
         "<Scene><EntityContainer><Entity Name='a' Def='marker' Pos='0 0 0'/><Entity Name='b' Def='marker' Pos='0 0 0'/></EntityContainer>"
         "<RelationshipTable><Relationship entryIdx='32' entryVal='2'/></RelationshipTable></Scene>",
         true, nullptr, 3, 2},
        {"bad relationship", "<Scene><EntityContainer/><RelationshipTable><Relationship entryIdx='32' entryVal='7'/>"
                             "</RelationshipTable></Scene>",
         false, "Failed to load relationship table", 1, 0}, // read as far as the bad entry: all friendly
    };
    ASSERT_TRUE(m_logic->Init());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears what the previous row loaded. Without it the entities would add up and a changed
        // relationship would carry over into the next row.
        ASSERT_TRUE(m_logic->ReloadGameData());
        m_data.Put("levels/t/scene.xml", c.scene ? c.scene : "");
        // For the row without a file, Put has just written an empty one, which is deleted again.
        // The index is built after that, so it does not list a file that is gone.
        if (c.scene == nullptr) std::filesystem::remove(m_data.DataPath("levels/t/scene.xml"));
        ASSERT_TRUE(m_data.Index());
        m_log.Clear();
        // The path has backslashes while the file was put with slashes, and the logged name has a
        // capital S where the file has none. The lookup has to treat both spellings as the same
        // file.
        EXPECT_EQ(m_logic->LoadLevel("levels\\t\\", false, false, false, false), c.result);
        if (c.error) EXPECT_TRUE(m_log.Contains(LOG_ERROR, c.error)) << c.error;
        else EXPECT_EQ(m_log.Count(LOG_ERROR), 0);
        // The state is loaded even for the rows that return false. The result reports that
        // something went wrong, not that the level was given up.
        EXPECT_EQ(m_logic->GetState(), GameLogic::kStateLoaded);
        // The level name is the last folder of the path, without the separators.
        EXPECT_STREQ(m_logic->GetLevelName(), "t");
        EXPECT_EQ(GetEntityContainer()->GetAllEntities().GetCount(), c.entities);
        EXPECT_EQ(GetRelationshipTable()->GetRelationship(1, 0), c.relation);
        // Every level but the main menu reports its missing navigation mesh.
        EXPECT_TRUE(m_log.Contains(LOG_FATAL, "Navigation Mesh not loaded"));
    }
}

TEST_F(GameLogicTest, LevelsLoadTheirNavigationMeshOrGoOnWithout) {
    // Spans the ground of the fixture's scene bounds, from -50 over 100 units each way. The object
    // lives to the end of the test, so the grid holds for all the loads below.
    navtest::SceneGrid grid(-50.0f, -50.0f, 100.0f, 100.0f);
    // Two linked cells of the level's grid for the current scene.
    navgen::NavMeshDesc good;
    // Taken from the scene as it stands now, because the loader compares the file's hash with the
    // current scene and turns down a file that differs.
    good.hash = NavMesh::SceneHash();
    good.nodes.resize(2);
    // Node 0 keeps cell 0 and this one is its neighbour in x. Cells are 8 units wide, so the
    // shared edge lies at x = -50 + 8 = -42 and runs in z from -50 to -42.
    good.nodes[1].cellX = 1;
    // A link leads one way only, so the pair needs two, both over the same edge.
    good.links.push_back(navgen::LinkDesc{0, 1, {-42.0f, 0.0f, -50.0f}, {-42.0f, 0.0f, -42.0f}});
    good.links.push_back(navgen::LinkDesc{1, 0, {-42.0f, 0.0f, -50.0f}, {-42.0f, 0.0f, -42.0f}});
    navgen::NavMeshDesc otherScene = good;
    // Flipping one bit gives a value that differs from the scene's hash whatever that hash is.
    otherScene.hash ^= 1;
    navgen::NavMeshDesc cut = good;
    cut.cut = 1;
    // The good mesh has to stay last: the checks after the loop need it loaded.
    const struct {
        const char* name;
        const navgen::NavMeshDesc* file; // null: none
        const char* error;
    } cases[] = {
        {"none", nullptr, nullptr},
        {"other scene", &otherScene, "ERROR: Scene was changed"},
        {"cut short", &cut, "corrupted"},
        {"good", &good, nullptr},
    };
    ASSERT_TRUE(m_logic->Init());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(m_logic->ReloadGameData());
        EXPECT_TRUE(GetNavMesh().m_nodes.empty()); // a cleared level drops its mesh
        if (c.file) m_data.Put("levels/t/navmesh.nmb", navgen::EncodeNavMesh(*c.file));
        else std::filesystem::remove(m_data.DataPath("levels/t/navmesh.nmb"));
        ASSERT_TRUE(m_data.Index());
        m_log.Clear();
        // The load succeeds in all four rows. A mesh that is absent or refused is reported in the
        // log and leaves the level without navigation, but does not fail it.
        ASSERT_TRUE(m_logic->LoadLevel("levels\\t\\", false, false, false, true));
        // Compares addresses, not contents: only the last row points at good, and the row without
        // a file has a null pointer.
        const bool loaded = c.file == &good;
        EXPECT_EQ(m_log.Contains(LOG_FATAL, "Navigation Mesh not loaded"), !loaded);
        EXPECT_EQ(GetNavMesh().IsReady(), loaded);
        if (c.error) {
            EXPECT_TRUE(m_log.Contains(LOG_ERROR, c.error)) << c.error;
        }
    }
    // Nothing to grow from: no generator marker, spawn spot or vehicle.
    EXPECT_FALSE(m_logic->BuildNavMesh(false));
    EXPECT_TRUE(GetNavMesh().IsReady()); // the last, good mesh stays
    // The mesh is reached through a global getter, so it is dropped here and not left for whatever
    // runs next.
    ASSERT_TRUE(m_logic->ReloadGameData());
}

TEST_F(GameLogicTest, LevelsLoadTheirWorldGraphBinaryFirstThenText) {
    // This is the same global graph the levels load into. It is borrowed first to produce the
    // binary file, and the first reload in the loop then drops these hand-made nodes.
    WorldGraph& graph = GetWorldGraph();
    // Two nodes in the binary file, three in the text.
    graph.Create();
    graph.CreateNode(Vec3{1.0f, 0.0f, 1.0f});
    graph.CreateNode(Vec3{5.0f, 0.0f, 1.0f});
    graph.AddLink(0, 1, 1, 0);
    std::vector<uint8_t> binary;
    graph.WriteBinary(binary);
    std::vector<uint8_t> broken = binary;
    // One byte short is enough to make the file invalid. The loader must notice the end of the
    // data and refuse the whole graph.
    broken.pop_back();
    const std::string text = "WorldGraph = { nodes = { {0, 0, 0}, {4, 0, 0}, {8, 0, 0} } }";
    // The node counts tell which file was used: two from the binary, three from the text. In the
    // last row the text is there and good, yet a refused binary does not fall back to it.
    const struct {
        const char* name;
        const std::vector<uint8_t>* wgb; // null: none
        bool wga;
        int32_t nodes; // -1: no graph
    } cases[] = {
        {"neither", nullptr, false, -1},
        {"text", nullptr, true, 3},
        {"binary over text", &binary, true, 2},
        {"a refused binary: no graph", &broken, true, -1},
    };
    ASSERT_TRUE(m_logic->Init());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(m_logic->ReloadGameData());
        EXPECT_FALSE(graph.IsLoaded()) << "a cleared level drops its graph";
        if (c.wgb) m_data.Put("levels/t/worldgraph.wgb", *c.wgb);
        else std::filesystem::remove(m_data.DataPath("levels/t/worldgraph.wgb"));
        if (c.wga) m_data.Put("levels/t/worldgraph.wga", text);
        else std::filesystem::remove(m_data.DataPath("levels/t/worldgraph.wga"));
        ASSERT_TRUE(m_data.Index());
        m_log.Clear();
        ASSERT_TRUE(m_logic->LoadLevel("levels\\t\\", false, false, false, true));
        EXPECT_EQ(graph.IsLoaded(), c.nodes >= 0);
        if (c.nodes >= 0) {
            EXPECT_EQ(graph.GetNodeCount(), c.nodes);
        }
        // Having no graph file is normal and logs nothing. Only the refused binary gives an error,
        // and exactly one, while the level load still returns true.
        EXPECT_EQ(m_log.Count(LOG_ERROR), c.wgb == &broken ? 1 : 0);
    }
    ASSERT_TRUE(m_logic->ReloadGameData());
}

TEST_F(GameLogicTest, TheScenePhysicsEntityMustExistAndBeOfItsClass) {
    // The first row has no definition of that name, so nothing can be spawned. The second spawns
    // an entity, but of a class that is not a ScenePhysicsEntity, and using it as one would be an
    // invalid cast.
    const struct {
        const char* defs;
        const char* error;
    } cases[] = {
        {"Def = { marker = {} }", "Failed to spawn entity 'ScenePhysicsEntity' for level!"},
        {"Def = { ScenePhysicsEntity = { class = 'BaseEntity' } }", "Entity 'ScenePhysicsEntity' for level has invalid type!"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.defs);
        PutData("gamedata/def/main.lua", c.defs);
        GameLogic logic;
        ASSERT_TRUE(logic.Init());
        m_log.Clear();
        EXPECT_FALSE(logic.LoadLevel("levels\\mainmenu\\", false, false, false, true));
        EXPECT_TRUE(m_log.Contains(LOG_ERROR, c.error));
        // Stopped at once: the level was not read, nor its mesh looked for.
        EXPECT_FALSE(m_log.Contains(LOG_FATAL, "Navigation Mesh"));
        // The entity of the wrong class may still be in the list, but it must at least be marked
        // as removed. In the first row the list may be empty and the loop does nothing.
        const EntityList& all = GetEntityContainer()->GetAllEntities();
        for (int32_t i = 0; i < all.GetCount(); ++i) EXPECT_TRUE(all.GetAt(i)->IsRemoved());
        // Building the physics scene depends on that entity, so it has to fail with its own error
        // and not go on without one.
        EXPECT_FALSE(logic.InitPhysicsScene());
        EXPECT_TRUE(m_log.Contains(LOG_ERROR, "Failed to initialize physics scene!"));
    }
}

TEST_F(GameLogicTest, TheLevelPhysicsIsBuiltFromTheScenePhysicsEntity) {
    ASSERT_TRUE(m_logic->Init());
    ASSERT_TRUE(m_logic->LoadLevel("levels\\mainmenu\\", false, false, false, false));
    EXPECT_FALSE(m_log.Contains(LOG_FATAL, "Navigation Mesh not loaded")); // the main menu wants none
    ASSERT_TRUE(m_logic->PrepareLevelPhysics());
    ScenePhysicsEntity* scene = ScenePhysicsEntity::Get();
    ASSERT_NE(scene, nullptr);
    EXPECT_STREQ(scene->GetName(), "AutoGeneratedSceneEntity");
    EXPECT_EQ(scene->GetStaticBodies().size(), 2u); // the two bounding planes, no landscape
    // The group table follows the fixed rule.
    EXPECT_NE(PhysicsWorld::m_groupMasks[kPhysicsGroupVehicle] & (1u << kPhysicsGroupStatic), 0u);
    // The table has one mask per group, with a bit for each group it meets. Zero means this group
    // collides with nothing.
    EXPECT_EQ(PhysicsWorld::m_groupMasks[kPhysicsGroupNoCollision], 0u);
}

TEST_F(GameLogicTest, TheUpdateWaitsForStartAndRebalancesOncePerThreeSeconds) {
    ASSERT_TRUE(m_logic->Init());
    ASSERT_TRUE(m_logic->LoadLevel("levels\\t\\", false, false, false, true));
    GameTimer& timer = GetGameTimer();
    // The game timer is global. Its time is saved here and put back at the end, so the jumps below
    // do not leak into other tests.
    const float startTime = timer.GetGameTime();
    timer.SetDelta(1.0f / 60.0f);
    const float before = GetAIManager()->GetLastRebalance();
    // Far more than the three seconds between rebalances, so an unchanged time after the update
    // can only mean that the update did not run.
    timer.SetGameTime(startTime + 100.0f);
    m_logic->Update(); // not started: nothing runs
    EXPECT_EQ(GetAIManager()->GetLastRebalance(), before);

    // Started, the first frame rebalances at once: the last one is long past.
    m_logic->Start(false);
    EXPECT_TRUE(m_logic->IsActive());
    m_logic->Update();
    EXPECT_EQ(GetAIManager()->GetLastRebalance(), timer.GetGameTime());
    // With the last rebalance at the start of the first pass, 60 frames a second give 600 updates
    // and rebalances at about 3, 6 and 9 seconds. The next one would be due after the tenth
    // second. Later passes carry on from the rebalance of the pass before.
    for (const float fps : {60.0f, 30.0f, 100.0f}) {
        SCOPED_TRACE(fps);
        timer.SetDelta(1.0f / fps);
        int32_t rebalances = 0;
        float last = GetAIManager()->GetLastRebalance();
        const float from = timer.GetGameTime();
        for (int32_t frame = 0; frame < int32_t(fps * 10.0f); ++frame) {
            // The time is worked out from the frame number and not summed up, so rounding does not
            // build up over the frames. The +1 puts the first update one frame after the starting
            // time.
            timer.SetGameTime(from + float(frame + 1) / fps);
            m_logic->Update();
            // A rebalance shows only as a change of the stored time, so the value is compared
            // after every single update.
            if (GetAIManager()->GetLastRebalance() != last) ++rebalances;
            last = GetAIManager()->GetLastRebalance();
        }
        // Ten seconds: a rebalance every three, whatever the frame rate.
        EXPECT_EQ(rebalances, 3);
    }
    timer.SetGameTime(startTime);
}

TEST_F(GameLogicTest, EntitiesUpdateBeforeTheAiRebalance) {
    ASSERT_TRUE(m_logic->Init());
    ASSERT_TRUE(m_logic->LoadLevel("levels\\t\\", false, false, false, true));
    // SetUp emptied the class registry, so the test's own class has to be registered before an
    // entity of it is spawned.
    ASSERT_TRUE(ClassInfo::Register(GameLogicOrderThinker::s_classInfo));
    const std::unique_ptr<EntityDef> def = entitytest::MakeDef("order", GameLogicOrderThinker::s_classInfo);
    auto* thinker = static_cast<GameLogicOrderThinker*>(
        GetEntityContainer()->GetEntity(GetEntityContainer()->SpawnEntity("order", def.get(), "order", kNoEntity, true)));
    ASSERT_NE(thinker, nullptr);
    // Think belongs to the derived class, so its pointer needs this cast to fit the base type. It
    // may only be called on an object that really is a GameLogicOrderThinker, as this one is.
    thinker->SetThink(static_cast<BaseEntity::ThinkFn>(&GameLogicOrderThinker::Think));
    GameTimer& timer = GetGameTimer();
    const float startTime = timer.GetGameTime();
    m_logic->Start(false);
    timer.IncrementFrameCounter();
    // Fifty seconds on, a rebalance is due in the very next update, so the think and the rebalance
    // fall into the same frame and their order can be told.
    timer.SetGameTime(startTime + 50.0f);
    const float before = GetAIManager()->GetLastRebalance();
    m_logic->Update();
    // The think saw the old rebalance; the rebalance came after it.
    EXPECT_EQ(thinker->m_rebalanceSeen, before);
    EXPECT_EQ(GetAIManager()->GetLastRebalance(), startTime + 50.0f);
    timer.SetGameTime(startTime);
}

TEST_F(GameLogicTest, ClearingTheLevelPutsItsStateBack) {
    ASSERT_TRUE(m_logic->Init());
    // Entry 1 is row 0, column 1, and gets 2 in place of the default 1. The table check after the
    // reload would catch it if it stayed.
    PutData("levels/t/scene.xml", "<Scene><EntityContainer><Entity Name='a' Def='marker' Pos='0 0 0'/></EntityContainer>"
                                  "<RelationshipTable><Relationship entryIdx='1' entryVal='2'/></RelationshipTable>"
                                  "</Scene>");
    ASSERT_TRUE(m_logic->LoadLevel("levels\\t\\", false, false, false, false));
    // The reference is held across the reload, so the record is expected to be reset in place and
    // not replaced by another object.
    PlayerControl& record = m_logic->GetPlayers().GetControl(0);
    record.AssignPad(2, kControlPadOnly);
    record.m_digital = 5;
    m_logic->Start(false);

    ASSERT_TRUE(m_logic->ReloadGameData());
    EXPECT_FALSE(m_logic->IsActive());
    EXPECT_EQ(m_logic->GetState(), GameLogic::kStateIdle);
    // Zero, not one: the scene physics entity goes as well and is spawned again by the next level
    // load.
    EXPECT_EQ(GetEntityContainer()->GetAllEntities().GetCount(), 0);
    for (int32_t row = 0; row < RelationshipTable::kGroupCount; ++row)
        for (int32_t column = 0; column < RelationshipTable::kGroupCount; ++column)
            ASSERT_EQ(GetRelationshipTable()->GetRelationship(row, column), row == column ? 0 : 1);
    // The control record keeps its pad and mode, nothing else.
    EXPECT_EQ(record.m_pad, 2);
    EXPECT_EQ(record.m_controlMode, kControlPadOnly);
    EXPECT_EQ(record.m_digital, 0);
    // The game materials were read again.
    EXPECT_EQ(GetGameMaterialManager()->GetCount(), 2u);
}

TEST_F(GameLogicTest, AFailedMaterialReloadLeavesNoDefinitionOnAMaterialGone) {
    // The turf definition points straight at a material object, and that makes the order of
    // clearing and reading matter when materials are reloaded.
    PutData("gamedata/def/main.lua", "Def = { ScenePhysicsEntity = { class = 'ScenePhysicsEntity' }, "
                                     "turf = { physics = { material = 'grass' } } }");
    ASSERT_TRUE(m_logic->Init());
    // Kept across the failed reload and read again at the end, so the definitions themselves must
    // survive it.
    const EntityDef* turf = GetEntityDefs()->Find("turf");
    ASSERT_NE(turf, nullptr);
    EXPECT_EQ(turf->m_bodyParams.m_material, GetGameMaterialManager()->Find("grass"));
    PutData("gamedata/materials/main.lua", "Materials = 1");
    // The old materials are gone by the time the new file turns out to be bad. The definition must
    // then hold null, since its former pointer would lead to a destroyed material.
    EXPECT_FALSE(m_logic->ReloadGameData());
    EXPECT_EQ(turf->m_bodyParams.m_material, nullptr);
}

TEST_F(GameLogicTest, ThePhysicsLayerReachesTheGameWorldThroughItsHooks) {
    ASSERT_TRUE(m_logic->Init());
    ASSERT_TRUE(m_logic->LoadLevel("levels\\t\\", false, false, false, true));
    // The level has no entity file here. The load itself creates this entity, under a fixed name.
    BaseEntity* scene = GetEntityContainer()->FindEntityByName("AutoGeneratedSceneEntity");
    ASSERT_NE(scene, nullptr);
    // Traces test the whole flag word: the second byte above the first.
    EXPECT_EQ(GetTraceGameWorld().GetEntityFlags(scene), uint32_t(scene->m_flags) | uint32_t(scene->m_flags2) << 8);
    // The physics side asks the game through this object. It exists only while the logic is
    // started: null after a failed Init and again after Shutdown.
    PhysicsGameWorld* world = GetPhysicsGameWorld();
    ASSERT_NE(world, nullptr);
    EXPECT_EQ(world->FindGameMaterial("grass"), GetGameMaterialManager()->Find("grass"));
    EXPECT_EQ(world->GetDefaultGameMaterial(), GetGameMaterialManager()->GetDefault());
    EXPECT_EQ(world->GetVehicleCount(), 0u);
    EXPECT_FALSE(world->IsRemoved(scene));
    // Remove marks the entity, and the pointer is still used right after it. Physics can therefore
    // ask about an entity that is on its way out.
    scene->Remove();
    EXPECT_TRUE(world->IsRemoved(scene));
    m_logic->Shutdown();
    EXPECT_EQ(GetPhysicsGameWorld(), nullptr);
}

TEST_F(GameLogicTest, EntityListingNamesEveryEntityAndCountsThem) {
    ASSERT_TRUE(m_logic->Init());
    // Two names share a prefix and one does not, which gives the pattern below something to leave
    // out.
    PutData("levels/t/scene.xml", "<Scene><EntityContainer><Entity Name='crate_a' Def='marker' Pos='0 0 0'/>"
                                  "<Entity Name='crate_b' Def='marker' Pos='0 0 0'/><Entity Name='box' Def='marker' Pos='0 0 0'/>"
                                  "</EntityContainer></Scene>");
    ASSERT_TRUE(m_logic->LoadLevel("levels\\t\\", false, false, false, false));
    m_log.Clear();
    ASSERT_TRUE(GetCommandBuffer().ExecuteLine("e_list"));
    EXPECT_TRUE(m_log.Contains("AutoGeneratedSceneEntity"));
    // The line is matched with its padding: the number is right-aligned to five places, the
    // definition and class names fill twenty each. Changing a column width in the listing breaks
    // this check.
    EXPECT_TRUE(m_log.Contains("    1 marker               BaseEntity           crate_a"));
    // Three entities from the file and the scene physics entity.
    EXPECT_TRUE(m_log.Contains("...4 entities total"));
    // Without this the lines of the full listing would still be there, and the check that box is
    // absent would fail.
    m_log.Clear();
    ASSERT_TRUE(GetCommandBuffer().ExecuteLine("e_list crate*"));
    // The total counts the entities that match the pattern, crate_a and crate_b, not all that
    // exist.
    EXPECT_TRUE(m_log.Contains("...2 entities total"));
    EXPECT_FALSE(m_log.Contains("box"));
}

} // namespace
} // namespace kyv::ai
