// The game's classes in the registry: order, bases and kind-of rows, the
// once-only registration and a full registry, and the network policies of a
// definition's class.
#include "world/entity/GameClasses.h"
#include "world/entity/BaseEntity.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "core/Log.h"
#include "script/ScriptServer.h"
#include "support/LogCapture.h"
#include "world/entity/EntityDefs.h"

using namespace kyv;
using namespace kyv::ai;

namespace {

using kyv::test::LogCapture;

// The registration order, written out here independently of the code's table.
const char* const kGameClassesOrder[] = {
    "EntityContainer", "RelationshipTable", "BaseEntity", "EnvironmentSettings", "EnvFog", "EnvFogscape",
    "TagPoint", "PointTeleport", "EnvShake", "EnvFade", "EnvBeam", "Tracer", "BloodSplatDecal", "BaseClip",
    "PhysPusher", "EnvSoundscape", "LogicBase", "LogicCounter", "LogicTimer", "LogicMapLoad", "LogicRelay",
    "LogicBranch", "LogicHudMessage", "LogicConsoleCommand", "LogicEvalScript", "LogicChangeRelationship",
    "LogicChangeLevel", "LogicAutoSave", "LogicCorpseManager", "LogicLevelRules", "BlastWave", "PhysExplosion",
    "DirectedBlastWave", "CameraEntity", "EffectEntity", "PointLight", "Touchable", "TriggerBase", "Location",
    "TriggerHurt", "TriggerRemove", "PathObject", "SkyDome", "Projector", "AmbientSound", "EnvSoundGroupVolume",
    "BaseFilter", "FilterClass", "FilterName", "FilterPlayer", "AnimatedEntity", "RagdollEntity",
    "MeleeWeaponBase", "WeaponBase", "WeaponAKM", "WeaponShotgun", "WeaponPM", "WeaponChainGun", "AnimSequencer",
    "Turret", "SimpleDoor", "SwitchLever", "Valve", "MonsterButton", "Elevator", "Generator", "PlayerInHud",
    "VehicleInHud", "ItemBase", "ItemHealthkit", "ItemAmmoBox", "ItemAmmoBoxDynamic", "ItemGrenadeBox",
    "BaseCharacter", "PlayerCharacter", "BaseMonster", "Kamikadze", "Marauder", "Soldier", "Hunter", "Terminator",
    "Explorer", "Sparg", "Gunner", "SentryGun", "Disrupter", "Colossus", "Annihilator", "Surgeon", "Parasite",
    "BreakableEntity", "SimpleGib", "MonsterSpawner", "Squad", "ScenePhysicsEntity", "DisrupterProjectile",
    "BulletLauncherEntity", "Flare", "BeamEntity", "Shield", "StaticShield", "Cocoon", "GuardCocoon",
    "BaseGrenade", "HandGrenade", "RollingGrenade", "PhysJointEntity_Base", "PhysSphericalJointEntity", "Tornado",
    "Snowstorm", "Lightning", "PathTrackedEntity", "SpawnSpot", "FilterPlayerVehicle", "Bonus", "PhysBonus",
    "GameFlag", "WhiteRabbit", "VehicleDriver", "Cabin", "Wheeled", "Vehicle", "PhantomEntity", "HudPortrait",
    "CheckPoint", "VehiclePart", "CheckpointGate", "RoadTrain", "Artifact", "BaseZombie", "ArmedZombie",
    "ExplosiveZombie", "Vegetation", "Animal", "NavigationHelper", "EnvPlayerState", "LogicChangePlayer",
};
// Ties this list to the code's class count, so a class added or dropped there stops compilation
// here until the list follows. The loops that index the list up to kGameClassCount also rely on it
// to stay in bounds.
static_assert(sizeof(kGameClassesOrder) / sizeof(kGameClassesOrder[0]) == kGameClassCount);

// The bases as the design lists them: a base and the classes derived from it.
// Every class not listed derives from BaseEntity; the three roots from kyvUnk.
const std::map<std::string, std::vector<std::string>>& GameClassesBaseTable() {
    // Built once, on the first call, and shared from then on. The key is the base, so finding the
    // base of a class means searching the value lists, as GameClassesExpectedBase does.
    static const std::map<std::string, std::vector<std::string>> table = {
        {"kyvUnk", {"EntityContainer", "RelationshipTable", "BaseEntity"}},
        {"LogicBase",
         {"LogicCounter", "LogicTimer", "LogicMapLoad", "LogicRelay", "LogicBranch", "LogicHudMessage",
          "LogicConsoleCommand", "LogicEvalScript", "LogicChangeRelationship", "LogicChangeLevel", "LogicAutoSave",
          "LogicCorpseManager", "LogicLevelRules", "EnvPlayerState", "LogicChangePlayer"}},
        {"BlastWave", {"PhysExplosion"}},
        {"Touchable", {"TriggerBase", "CheckPoint"}},
        {"TriggerBase", {"Location", "TriggerHurt", "TriggerRemove"}},
        {"BaseFilter", {"FilterClass", "FilterName", "FilterPlayer", "FilterPlayerVehicle"}},
        {"AnimatedEntity",
         {"RagdollEntity", "WeaponBase", "AnimSequencer", "Turret", "SimpleDoor", "SwitchLever", "Valve",
          "MonsterButton", "Elevator", "Generator", "PlayerInHud", "BaseCharacter", "BreakableEntity", "Cocoon",
          "BaseGrenade", "Tornado", "GameFlag", "WhiteRabbit", "VehicleDriver", "Cabin", "Wheeled", "PhantomEntity",
          "VehiclePart", "RoadTrain", "Artifact", "Vegetation", "Animal"}},
        {"WeaponBase", {"WeaponAKM", "WeaponShotgun", "WeaponPM", "WeaponChainGun"}},
        {"ItemBase", {"ItemHealthkit", "ItemAmmoBox", "ItemAmmoBoxDynamic", "ItemGrenadeBox"}},
        {"BaseCharacter", {"PlayerCharacter", "BaseMonster", "BaseZombie"}},
        {"BaseMonster",
         {"Kamikadze", "Marauder", "Soldier", "Hunter", "Terminator", "Explorer", "Sparg", "Gunner", "SentryGun",
          "Disrupter", "Colossus", "Annihilator", "Surgeon", "Parasite"}},
        {"Cocoon", {"GuardCocoon"}},
        {"BaseGrenade", {"HandGrenade", "RollingGrenade"}},
        {"PhysJointEntity_Base", {"PhysSphericalJointEntity"}},
        {"Wheeled", {"Vehicle"}},
        {"PhantomEntity", {"HudPortrait"}},
        {"BaseZombie", {"ArmedZombie", "ExplosiveZombie"}},
    };
    return table;
}

// Answers the direct base only, not the whole chain: "Vehicle" gives "Wheeled", and "Wheeled" must
// be asked again to reach "AnimatedEntity".
std::string GameClassesExpectedBase(const std::string& name) {
    // The map is walked in key order and the first hit wins, so a class may stand under one base
    // only. A second entry under a later key would never be seen.
    for (const auto& [base, derived] : GameClassesBaseTable())
        for (const std::string& d : derived)
            if (d == name) return base;
    // A name missing from the table ends here, as "Tracer" does. A misspelt entry in the table
    // also falls through to this answer and then shows up as a base mismatch for the real class.
    return "BaseEntity";
}

// Fills what is left of the registry: records that derive from the root.
ClassInfo g_gameClassesFillers[ClassInfo::kMaxClasses];

// The registry is static state shared by the whole test program, so it is emptied both before and
// after each test. No test can then see classes or fillers that another one registered.
class GameClassesTest : public ::testing::Test {
protected:
    void SetUp() override {
        CreateLogDispatcher();
        ClassInfo::ResetRegistry();
    }
    void TearDown() override { ClassInfo::ResetRegistry(); }
};

TEST_F(GameClassesTest, TheClassesRegisterInTheirOrderWithTheirBases) {
    // The count is read instead of being taken as 0, so the checks below hold even when records
    // are already present. Game class i is then expected at index first + i.
    const int32_t first = ClassInfo::GetCount();
    ASSERT_TRUE(RegisterGameClasses());
    ASSERT_EQ(ClassInfo::GetCount(), first + kGameClassCount);
    for (int32_t i = 0; i < kGameClassCount; ++i) {
        const std::string name = kGameClassesOrder[i];
        SCOPED_TRACE(name);
        // The right-hand side is a std::string, so this compares the text. With two plain C
        // strings EXPECT_EQ would compare their addresses.
        EXPECT_EQ(GetGameClassName(i), name);
        EXPECT_EQ(GetGameClassBaseName(i), GameClassesExpectedBase(name));
        // Registration has to be gapless and in list order for this index to hit the right record:
        // class 2, "BaseEntity", must sit at first + 2.
        const ClassInfo* record = ClassInfo::GetByIndex(first + i);
        ASSERT_NE(record, nullptr);
        // These two checks compare addresses, so both lookups must return the very record stored
        // at the index and not another one with the same name.
        EXPECT_EQ(record, FindGameClass(name.c_str()));
        EXPECT_EQ(record, ClassInfo::Find(name.c_str()));
        EXPECT_STREQ(record->m_name, name.c_str());
        // Even the three roots need a base here: for "EntityContainer" the expected name is
        // "kyvUnk", so a null base is wrong for every game class. The assertion also guards the
        // dereference that follows.
        ASSERT_NE(record->m_base, nullptr);
        EXPECT_STREQ(record->m_base->m_name, GameClassesExpectedBase(name).c_str());
        // Only the classes with code can make objects so far.
        const bool hasCode = name == "EntityContainer" || name == "RelationshipTable" || name == "BaseEntity" ||
                             name == "ScenePhysicsEntity" || name == "EffectEntity" || name == "AnimatedEntity" ||
                             name == "RagdollEntity" || name == "BreakableEntity" || name == "Wheeled" ||
                             name == "Vehicle" || name == "Cabin" || name == "VehiclePart" ||
                             name == "NavigationHelper" || name == "PathObject" || name == "AnimSequencer" ||
                             name == "Touchable" || name == "SpawnSpot" || name == "TagPoint" ||
                             name == "Flare";
        // Checked in both directions: a listed class without a create function fails, and so does
        // an unlisted class that has one. Giving a class code therefore means adding its name to
        // hasCode.
        EXPECT_EQ(record->m_create != nullptr, hasCode);
    }
    // One past the end and one before the start answer null. "Vehicles" is a real name plus one
    // letter, so a lookup that compared only the length of the stored name would wrongly accept
    // it.
    EXPECT_EQ(GetGameClassName(kGameClassCount), nullptr);
    EXPECT_EQ(GetGameClassName(-1), nullptr);
    EXPECT_EQ(FindGameClass("Vehicles"), nullptr);
    EXPECT_EQ(FindGameClass(nullptr), nullptr);
}

TEST_F(GameClassesTest, KindOfRowsFollowTheWholeBaseChain) {
    ASSERT_TRUE(RegisterGameClasses());
    struct Case {
        const char* cls;
        const char* kind;
        bool expected;
    };
    // The Vehicle rows climb one chain: Vehicle, Wheeled, AnimatedEntity, BaseEntity, kyvUnk. A
    // class is a kind of itself, but the relation does not run downwards, so Wheeled is no
    // Vehicle. Kamikadze and ExplosiveZombie reach BaseCharacter through different bases,
    // BaseMonster and BaseZombie.
    const Case cases[] = {
        {"Vehicle", "Wheeled", true},
        {"Vehicle", "AnimatedEntity", true},
        {"Vehicle", "BaseEntity", true},
        {"Vehicle", "kyvUnk", true},
        {"Vehicle", "Vehicle", true},
        {"Wheeled", "Vehicle", false},
        {"Vehicle", "Cabin", false},
        {"Vehicle", "EntityContainer", false},
        {"Kamikadze", "BaseCharacter", true},
        {"ExplosiveZombie", "BaseCharacter", true},
        {"Location", "Touchable", true},
        {"Location", "BaseClip", false},
        {"HudPortrait", "PhantomEntity", true},
        {"EntityContainer", "BaseEntity", false},
        {"RelationshipTable", "BaseEntity", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.cls) + " / " + c.kind);
        const ClassInfo* cls = ClassInfo::Find(c.cls);
        const ClassInfo* kind = ClassInfo::Find(c.kind);
        // Both records are dereferenced in the IsKindOf call, so a name that is not registered has
        // to stop the test here.
        ASSERT_NE(cls, nullptr);
        ASSERT_NE(kind, nullptr);
        EXPECT_EQ(ClassInfo::IsKindOf(*cls, *kind), c.expected);
    }
    // The same question of an object by class name.
    BaseEntity entity;
    // The name is resolved on each call. An unknown class name and a null object are ordinary
    // questions with the answer false, so callers need no check of their own.
    EXPECT_TRUE(IsKindOfGameClass(&entity, "BaseEntity"));
    EXPECT_FALSE(IsKindOfGameClass(&entity, "Vehicle"));
    EXPECT_FALSE(IsKindOfGameClass(&entity, "NoSuchClass"));
    EXPECT_FALSE(IsKindOfGameClass(nullptr, "BaseEntity"));
}

TEST_F(GameClassesTest, ASecondCallDoesNothingUntilTheRegistryIsReset) {
    ASSERT_TRUE(RegisterGameClasses());
    const int32_t count = ClassInfo::GetCount();
    const int32_t vehicleIndex = FindGameClass("Vehicle")->m_registryIndex;
    // Created after the first registration, so the count below covers the second call alone.
    LogCapture log;
    EXPECT_TRUE(RegisterGameClasses());
    EXPECT_EQ(ClassInfo::GetCount(), count);
    EXPECT_EQ(FindGameClass("Vehicle")->m_registryIndex, vehicleIndex);
    // The levels are bit flags, so one call counts warnings and errors together.
    EXPECT_EQ(log.Count(LOG_WARNING | LOG_ERROR), 0);

    // A reset registry (tests) takes the classes again, at the same indices.
    ClassInfo::ResetRegistry();
    // FindGameClass still returns the record after a reset, which makes this dereference possible.
    // Being found and being registered are separate things, and IsRegistered tells them apart.
    EXPECT_FALSE(FindGameClass("Vehicle")->IsRegistered());
    EXPECT_TRUE(RegisterGameClasses());
    EXPECT_EQ(ClassInfo::GetCount(), count);
    EXPECT_EQ(FindGameClass("Vehicle")->m_registryIndex, vehicleIndex);
}

TEST_F(GameClassesTest, AFullRegistryAnswersFalseWithAnErrorNamingTheClass) {
    // Leave room for the first 100 game classes only.
    const int32_t fill = ClassInfo::kMaxClasses - ClassInfo::GetCount() - 100;
    // The fill count leaves exactly 100 free places whatever the registry held before. It is also
    // below kMaxClasses, the length of the filler array, so the index stays in range.
    for (int32_t i = 0; i < fill; ++i) {
        // The records live at namespace scope because the registry hands out the addresses of the
        // records it was given. Locals of this test would be gone before TearDown resets the
        // registry. They all share one name, which Register accepts.
        g_gameClassesFillers[i] = ClassInfo{"Filler", 0,  nullptr, &kyvUnk::Destroy, &kyvUnk::s_classInfo, -1, -1, -1,
                                           kNoScriptExports, 0, 0};
        ASSERT_TRUE(ClassInfo::Register(g_gameClassesFillers[i]));
    }
    LogCapture log;
    // Classes 0 to 99 take the free places, the last of them "Shield". Number 100, "StaticShield",
    // is the first to be refused and the one the error must name. "Vehicle" comes later in the
    // order and is not reached.
    EXPECT_FALSE(RegisterGameClasses());
    EXPECT_TRUE(log.Contains(LOG_ERROR, "RegisterGameClasses: the class registry refused class '" +
                                            std::string(kGameClassesOrder[100]) + "'"));
    EXPECT_TRUE(FindGameClass(kGameClassesOrder[99])->IsRegistered());
    EXPECT_FALSE(FindGameClass("Vehicle")->IsRegistered());
    // The second call keeps the answer and registers nothing more.
    log.Clear();
    // The failure is remembered like a success: the second call neither tries again nor logs the
    // error a second time.
    EXPECT_FALSE(RegisterGameClasses());
    EXPECT_EQ(ClassInfo::GetCount(), ClassInfo::kMaxClasses);
    EXPECT_TRUE(log.Empty());
}

// --- Network policies ---------------------------------------------------------

class GameClassesPolicyTest : public GameClassesTest {
protected:
    // The base set-up has to run first because it resets the registry; done after the
    // registration, it would throw the classes away again.
    void SetUp() override {
        GameClassesTest::SetUp();
        ASSERT_TRUE(RegisterGameClasses());
        ASSERT_TRUE(m_server.Init());
    }
    // Undoes SetUp in reverse: the script server goes down while the classes are still registered,
    // and then the registry is reset.
    void TearDown() override {
        m_server.Shutdown();
        GameClassesTest::TearDown();
    }

    // A reference to the one shared script server, not a server of this fixture. Each Init
    // therefore needs the Shutdown in TearDown before the next test starts.
    ScriptServer& m_server = GetScriptServer();
};

TEST_F(GameClassesPolicyTest, ExclusionSynchronisationAndClientCreationFollowClassAndKeys) {
    struct Case {
        const char* title;
        const char* cls;
        const char* keys; // the def's script table
        int32_t solidType;
        uint32_t physicsFlags;
        bool vehicleBreakable;
        bool excluded, synced, onClients;
    };
    // The rows separate three answers. A def can be unsynchronised and still be made on clients,
    // as BaseEntity with solid type 0 is, while CheckPoint is neither and yet not excluded. In
    // each excluded row the other two are false, whatever network_sync says.
    const Case cases[] = {
        {"a solid BaseEntity is synchronised", "BaseEntity", "{}", 1, 0, false, false, true, true},
        {"a BaseEntity with solid type 0 is not", "BaseEntity", "{}", 0, 0, false, false, false, true},
        {"a static solid BaseEntity is not", "BaseEntity", "{}", 1, kDefPhysicsStatic, false, false, false, true},
        {"a solid AnimatedEntity is synchronised", "AnimatedEntity", "{}", 2, 0, false, false, true, true},
        {"other classes need no solid type", "Vehicle", "{}", 0, 0, false, false, true, true},
        {"network_sync = false turns it off", "Vehicle", "{ network_sync = false }", 0, 0, false, false, false,
         true},
        {"network_sync = true on a non-synchronised class", "LogicRelay", "{ network_sync = true }", 0, 0, false,
         false, true, true},
        {"network_sync = true cannot bring back an excluded def", "BreakableEntity", "{ network_sync = true }", 1,
         0, false, true, false, false},
        {"a Location is never synchronised", "Location", "{}", 1, 0, false, false, false, true},
        {"a sibling of Location is", "TriggerHurt", "{}", 1, 0, false, false, true, true},
        {"a BaseClip is not", "BaseClip", "{}", 1, 0, false, false, false, true},
        {"kinds of PhantomEntity are not", "HudPortrait", "{}", 1, 0, false, false, false, true},
        {"a CheckPoint is made by the server only", "CheckPoint", "{}", 1, 0, false, false, false, false},
        {"a SpawnSpot is made by the server only", "SpawnSpot", "{}", 1, 0, false, false, false, false},
        {"zombies are excluded", "ArmedZombie", "{}", 1, 0, false, true, false, false},
        {"monsters are characters and excluded", "Kamikadze", "{}", 1, 0, false, true, false, false},
        {"a ragdoll is excluded", "RagdollEntity", "{}", 1, 0, false, true, false, false},
        {"a joint is excluded", "PhysSphericalJointEntity", "{}", 1, 0, false, true, false, false},
        {"breakable by vehicles is excluded", "BaseEntity", "{}", 1, 0, true, true, false, false},
        {"never_in_multiplayer excludes", "Vehicle", "{ never_in_multiplayer = true }", 0, 0, false, true, false,
         false},
        {"never_in_multiplayer = false keeps it", "Vehicle", "{ never_in_multiplayer = false }", 0, 0, false,
         false, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        // Runs a line such as "policy = { network_sync = false }", which replaces the global table
        // left by the row before. A script error ends the test with the server's own message.
        ASSERT_TRUE(m_server.ExecuteString((std::string("policy = ") + c.keys).c_str(), "policy"))
            << m_server.GetLastMessage();
        // A fresh definition for each row, so no flag or key of an earlier row carries over. It is
        // filled by hand and never passes through the definition loader; the policies see just
        // these five fields set.
        EntityDef def;
        ASSERT_TRUE(m_server.GetGlobals().GetTable("policy", def.m_table));
        def.m_class = FindGameClass(c.cls);
        def.m_solidType = c.solidType;
        def.m_physicsFlags = c.physicsFlags;
        def.m_vehicleBreakable = c.vehicleBreakable;
        EXPECT_EQ(EntityDef::IsExcludedFromMultiplayer(def), c.excluded);
        EXPECT_EQ(EntityDef::IsNetworkSynced(def), c.synced);
        EXPECT_EQ(EntityDef::IsCreatedOnClients(def), c.onClients);
    }
}

} // namespace
