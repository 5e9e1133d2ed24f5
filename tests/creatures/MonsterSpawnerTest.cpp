// The monster spawner: the prototype check of its property, the load's
// errors, clamps, levelling and copy name, the update's gates (the delay,
// the squad's size, the view near it and its own item drawn), the spawn of
// a copy (place, hull, group, squad, activation, name, goal, counting and
// outputs), the refusals of a spawn, a squad that disappears, the inputs and
// the saved members.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "CreatureClassTestWorld.h"
#include "core/BinaryBuffer.h"
#include "core/Xml.h"
#include "creatures/classes/Hunter.h"
#include "creatures/monsters/MonsterSpawner.h"
#include "creatures/monsters/Squad.h"
#include "scene/Scene.h"
#include "support/LogCapture.h"
#include "world/ai/NavHulls.h"
#include "world/entity/ActionEvent.h"
#include "world/entity/DataDesc.h"
#include "world/entity/StateNames.h"
#include "world/entity/TagPoint.h"

namespace kyv::test {
namespace {

using game::BaseMonster;
using game::Hunter;
using game::MonsterSpawner;
using game::Squad;

// What the spawner's outputs delivered: "<parameter> <activator> <caller>".
std::vector<std::string>& SpawnerJournal() {
    // One journal for all tests of the process. Entries pile up until someone clears it, which
    // SetUp and TearDown do, and one test does between two batches.
    static std::vector<std::string> journal;
    return journal;
}

// Receives both outputs of a spawner. They call the same input with different parameters, so the
// parameter in each journal line tells which output fired.
class SpawnerTestListener : public ai::BaseEntity {
public:
    static inline ClassInfo s_info = MakeTestClassInfo<SpawnerTestListener>("SpawnerTestListener");
    SpawnerTestListener() { SetClass(&s_info); }
    const ai::DataDescHeader* GetDataDesc() const override;
    // Builds one line per delivery, such as "spawn proto_cpy1 sp". Missing text becomes an empty
    // string and a missing entity "null", so a null pointer is never put into a string.
    void ActionNote(ai::InputData& data) {
        const char* text = data.value.ToString();
        SpawnerJournal().push_back(std::string(text != nullptr ? text : "") + " " +
                                   (data.activator != nullptr ? data.activator->GetName() : "null") + " " +
                                   (data.caller != nullptr ? data.caller->GetName() : "null"));
    }
};

using SpawnerListenerDesc = ai::DataDescFor<SpawnerTestListener>;
// The outputs built by LoadOutput name their Action "Note", which has to match the input name
// given here.
constexpr ai::DataDescEntry kSpawnerListenerEntries[] = {
    SpawnerListenerDesc::Input<&SpawnerTestListener::ActionNote>("ActionNote", "Note"),
};
constexpr ai::DataDescHeader kSpawnerListenerDesc =
    ai::MakeDataDesc(kSpawnerListenerEntries, "SpawnerTestListener", &ai::g_baseEntityDataDesc);
// Defined after the description it returns, which in turn needs the complete class for its pointer
// to ActionNote.
const ai::DataDescHeader* SpawnerTestListener::GetDataDesc() const {
    return &kSpawnerListenerDesc;
}

// The key "hunter" matters beyond spawning: it is the definition name that the spawner takes from
// the prototype and uses for its copies. "prop" and "squad" also serve as things that are no
// creature.
constexpr const char* kSpawnerDefs =
    "Def = {"
    " spawner = { class = 'MonsterSpawner' },"
    " hunter = { class = 'Hunter', model = 'models/demo/walker', health = 100, damageable = true },"
    " squad = { class = 'Squad' },"
    " point = { class = 'TagPoint' },"
    " prop = { class = 'BaseEntity' },"
    " listener = { class = 'SpawnerTestListener' },"
    "}";

// Compares each component with a tolerance for rounding, and a failure names the axis that
// differs.
void ExpectSpawnerVec(const Vec3& got, const Vec3& want) {
    EXPECT_FLOAT_EQ(got.x, want.x);
    EXPECT_FLOAT_EQ(got.y, want.y);
    EXPECT_FLOAT_EQ(got.z, want.z);
}

// Where the level's pieces stand: the view at (0, 2, 10) looks on; the
// spawner stands 50 away from it, the prototype elsewhere.
const Vec3 kSpawnerAt{0.0f, 0.0f, -40.0f};
// Away from the spawner, so a copy that appeared at its prototype's place would fail the position
// checks.
const Vec3 kPrototypeAt{20.0f, 0.0f, -20.0f};

// Builds on the creature class world and adds the scene, the event queue and the journal. Most
// tests call Level for a ready spawner, then either step Update, which applies all the gates, or
// call SpawnNpc directly to pass over some of them.
class MonsterSpawnerTest : public CreatureClassWorldTest<MonsterSpawner> {
protected:
    const char* DefsScript() const override { return kSpawnerDefs; }
    void WriteClassData() override {}
    void RegisterTestClasses() override {
        // The base registers its own classes in this function, so it has to be called before the
        // listener is added.
        CreatureClassWorldTest::RegisterTestClasses();
        RegisterTestClass(SpawnerTestListener::s_info, "BaseEntity");
    }
    void SetUp() override {
        CreatureClassWorldTest::SetUp();
        // An ASSERT that failed in the base ends only the base's SetUp, so the failure has to be
        // looked for here.
        if (HasFatalFailure()) return;
        // The scene's items exist: the spawner gets one of its own.
        GetScene().InitRender();
        ASSERT_TRUE(ai::ActionEvent::InitQueue());
        SpawnerJournal().clear();
    }
    void TearDown() override {
        // Events still waiting may concern entities of this world, so they are dropped while it
        // still stands. The scene is shut down last because the spawners own items in it.
        ai::ActionEvent::ClearQueue();
        SpawnerJournal().clear();
        CreatureClassWorldTest::TearDown();
        GetScene().Unload();
        GetScene().Shutdown();
    }

    // The deactivated prototype "proto" (a Hunter, SMALL_HULL, group 3), the
    // squad "sq", and a spawner "sp" naming both, active, loaded or not.
    MonsterSpawner* Level(bool load = true, const char* prototypeName = "proto") {
        // The prototype has to exist before the spawner's properties are set, since prototype_npc
        // is refused when no creature has that name. The squad is looked up by the load.
        Hunter* prototype = Make<Hunter>("hunter", kPrototypeAt, prototypeName);
        if (prototype == nullptr) return nullptr;
        // Group 3 is a value that the tests can recognise later in the spawner and in its copies.
        prototype->SetRelationshipGroup(3);
        prototype->SetActive(false);
        m_prototype = prototype;
        m_squad = Make<Squad>("squad", Vec3{}, "sq");
        MonsterSpawner* spawner = Make<MonsterSpawner>("spawner", kSpawnerAt, "sp");
        if (spawner == nullptr) return nullptr;
        // EXPECT is used because a function that returns a value cannot contain an ASSERT. A null
        // result tells the test that the prototype or the spawner was not made.
        EXPECT_TRUE(spawner->SetProperty("prototype_npc", prototypeName));
        EXPECT_TRUE(spawner->SetProperty("squad_name", "sq"));
        EXPECT_TRUE(spawner->SetProperty("is_active", "1"));
        EXPECT_TRUE(spawner->SetProperty("max_active_npc", "2"));
        // Passing false leaves a spawner with its properties set but not loaded, so a test can
        // change members first and then watch PostLoad deal with them.
        if (load) {
            EXPECT_TRUE(spawner->PostLoad());
        }
        return spawner;
    }
    ai::TagPoint* Point(const char* name, const Vec3& at) { return Make<ai::TagPoint>("point", at, name); }
    // Gives null when no entity has the name, which one test uses to show that no copy was made.
    BaseMonster* Copy(const char* name) { return BaseMonster::Cast(m_container->FindEntityByName(name)); }
    // The spawner's own scene item marked drawn in the first view this frame.
    static void Draw(MonsterSpawner& spawner) {
        // No frame is rendered here, so the item's view mark is set by hand as if the first view
        // had drawn it. The check at the end confirms that the spawner reads the mark as being
        // seen.
        SceneItem* item = GetScene().GetItem(spawner.m_sceneItem);
        ASSERT_NE(item, nullptr);
        GetScene().Mark(item->m_viewMask, item->m_viewFrame, 1u);
        ASSERT_TRUE(spawner.IsVisible(MonsterSpawner::kSeenViewMask));
    }
    void WireOutputs(MonsterSpawner& spawner) {
        // The name "listener" is the Target that LoadOutput writes into each action.
        Make<SpawnerTestListener>("listener", Vec3{}, "listener");
        ASSERT_TRUE(LoadOutput(spawner.m_onNpcSpawn, "spawn"));
        ASSERT_TRUE(LoadOutput(spawner.m_allNpcSpawn, "last"));
    }
    static bool LoadOutput(ai::ActionList& list, const char* parameter) {
        // TimesToFire is -1 so that the action does not wear out, since the same output has to
        // fire for several copies in one test.
        const std::string text =
            std::string(
                "<ActionList><FireAction Target=\"listener\" Action=\"Note\" TimesToFire=\"-1\" Params=\"") +
            parameter + "\"/></ActionList>";
        xml::Document document;
        // A failure is returned and not asserted, and WireOutputs turns it into one.
        if (!document.LoadFromMemory(text.data(), text.size())) return false;
        return list.Load(xml::Node(document.Root().first_child()));
    }
    // Outputs are queued, so the queue is processed before the journal is copied out. The journal
    // keeps its lines, so a second batch needs a clear first.
    static std::vector<std::string> Delivered() {
        ai::ActionEvent::ProcessQueue(0.0f);
        return SpawnerJournal();
    }
    // The spawner's ERROR lines, each checked for its source.
    static std::vector<std::string> SpawnerErrors(const LogCapture& log) {
        std::vector<std::string> lines;
        for (const LogCapture::Entry& entry : log.Entries()) {
            // Other systems may log during the same call. Filtering by source lets the tests
            // compare the spawner's lines as an exact list.
            if (entry.source != "Pelnor/MonsterSpawner") continue;
            EXPECT_EQ(entry.level, uint32_t(LOG_ERROR)) << entry.text;
            lines.push_back(entry.text);
        }
        return lines;
    }

    // Both belong to the container. After RemoveAll they point to nothing valid until Level sets
    // them again.
    Hunter* m_prototype = nullptr;
    Squad* m_squad = nullptr;
};

TEST_F(MonsterSpawnerTest, ThePrototypePropertyMustNameACreatureAndTakesItsHull) {
    Make<Hunter>("hunter", kPrototypeAt, "proto");
    Make<ai::BaseEntity>("prop", Vec3{}, "rock");
    MonsterSpawner* spawner = Make<MonsterSpawner>("spawner", kSpawnerAt, "sp");
    ASSERT_NE(spawner, nullptr);
    EXPECT_EQ(spawner->m_hullType, 0);

    // "rock" exists but is no creature and "nobody" does not exist. Both are refused, and the name
    // and the hull keep their earlier values.
    EXPECT_FALSE(spawner->SetProperty("prototype_npc", "rock"));
    EXPECT_FALSE(spawner->SetProperty("prototype_npc", "nobody"));
    EXPECT_TRUE(spawner->m_prototypeNpcName.IsEmpty());
    EXPECT_EQ(spawner->m_hullType, 0);

    ASSERT_TRUE(spawner->SetProperty("prototype_npc", "proto"));
    EXPECT_STREQ(spawner->m_prototypeNpcName.c_str(), "proto");
    EXPECT_EQ(spawner->m_hullType, Hunter::kHullType);
    const BoundingBox& hull = ai::kNavHulls[Hunter::kHullType].bounds;
    // The spawner's bounds are the hull's, enlarged by a fifth in every direction from its origin.
    ExpectSpawnerVec(spawner->m_localBoundsMin, hull.min * 1.2f);
    ExpectSpawnerVec(spawner->m_localBoundsMax, hull.max * 1.2f);
    // Other keys go to the entity's own handling.
    EXPECT_TRUE(spawner->SetProperty("spawn_delay", "2.5"));
    EXPECT_FLOAT_EQ(spawner->m_spawnDelay, 2.5f);
}

TEST_F(MonsterSpawnerTest, EachMissingSettingIsLoggedAndFailsTheLoad) {
    // Each case starts from a complete spawner and spoils one thing through its function, so the
    // single expected message can have only that cause.
    struct Case {
        const char* what;
        void (*set)(MonsterSpawner&);
        const char* message;
    };
    // The functions write the members directly. SetProperty would refuse 'rock' and 'nobody' as a
    // prototype before the load ever saw them.
    const Case cases[] = {
        {"no prototype", [](MonsterSpawner& s) { s.m_prototypeNpcName.Clear(); },
         "'sp': Not seted prototype NPC name"},
        {"prototype is no creature", [](MonsterSpawner& s) { s.m_prototypeNpcName = "rock"; },
         "'sp': Can't find prototype NPC 'rock'"},
        {"prototype missing", [](MonsterSpawner& s) { s.m_prototypeNpcName = "nobody"; },
         "'sp': Can't find prototype NPC 'nobody'"},
        {"no squad", [](MonsterSpawner& s) { s.m_squadName.clear(); }, "'sp': Not seted squad name"},
        {"squad is no squad", [](MonsterSpawner& s) { s.m_squadName = "rock"; },
         "'sp': Can't find squad 'rock'"},
        {"tag point goal without name", [](MonsterSpawner& s) { s.m_commandType = 1; },
         "'sp': Not seted tagPoint"},
        {"tag point goal too far", [](MonsterSpawner& s) { s.m_commandType = 4, s.m_goalEntity = "far_"; },
         "'sp': Can't find no one tagPoint 'far_'"},
        {"entity goal without name", [](MonsterSpawner& s) { s.m_commandType = 2; },
         "'sp': Not seted goal entity"},
        {"entity goal missing", [](MonsterSpawner& s) { s.m_commandType = 2, s.m_goalEntity = "nobody"; },
         "'sp': Can't find goal entity 'nobody'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The names "proto", "sq" and "sp" are used again in every case, so the entities of the
        // case before have to go first.
        m_container->RemoveAll();
        MonsterSpawner* spawner = Level(false);
        ASSERT_NE(spawner, nullptr);
        Make<ai::BaseEntity>("prop", Vec3{}, "rock");
        // 101 units from the spawner: outside the load's search.
        Point("far_1", kSpawnerAt + Vec3{101.0f, 0.0f, 0.0f});
        c.set(*spawner);
        // The capture starts after the setup, so it holds nothing but what PostLoad logs.
        LogCapture log;
        EXPECT_FALSE(spawner->PostLoad());
        // Exactly one line is expected, so a load that fails must not add further errors.
        EXPECT_EQ(SpawnerErrors(log), std::vector<std::string>{c.message});
        // A failed load is reported through the result. It does not take the spawner out of the
        // world.
        EXPECT_FALSE(spawner->IsRemoved());
    }
}

TEST_F(MonsterSpawnerTest, TheLoadClampsTheDistancesAndTheActiveCount) {
    struct Case {
        float minDistance, maxDistance, wantMin;
        int32_t maxActive, wantMaxActive;
        bool logged;
    };
    // A minimum of 40 above the maximum of 30 comes down to 30, and -5 rises to 0, both silently.
    // A count of 16 is still allowed, while 20 is cut to 16 and logged.
    const Case cases[] = {
        {40.0f, 30.0f, 30.0f, 3, 3, false},
        {-5.0f, 30.0f, 0.0f, 16, 16, false},
        {10.0f, 30.0f, 10.0f, 20, 16, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.minDistance << " " << c.maxActive);
        m_container->RemoveAll();
        MonsterSpawner* spawner = Level(false);
        ASSERT_NE(spawner, nullptr);
        // Written between the setup and the load, because it is PostLoad that puts these values
        // right.
        spawner->m_minDistance = c.minDistance;
        spawner->m_maxDistance = c.maxDistance;
        spawner->m_maxActiveNPC = c.maxActive;
        LogCapture log;
        EXPECT_TRUE(spawner->PostLoad());
        EXPECT_FLOAT_EQ(spawner->m_minDistance, c.wantMin);
        EXPECT_EQ(spawner->m_maxActiveNPC, c.wantMaxActive);
        const std::vector<std::string> expected =
            c.logged ? std::vector<std::string>{"'sp': max active npc can not be greater then 16"}
                     : std::vector<std::string>{};
        EXPECT_EQ(SpawnerErrors(log), expected);
    }
}

TEST_F(MonsterSpawnerTest, TheLoadTakesOverThePrototypeAndNamesTheCopies) {
    struct Case {
        size_t length;
        const char* copyName;  // what follows the prototype's name; null: nothing
        const char* firstCopy; // what follows it in the first copy's name
        const char* secondCopy;
    };
    // The name and "_cpy" fill at most 59 characters; a number that does not
    // fit after them cuts the copy name instead.
    const Case cases[] = {
        {10, "_cpy", "_cpy1", "_cpy2"},
        {55, "_cpy", "_cp1", "_cp2"},
        {56, nullptr, "1", "2"},
        {59, nullptr, nullptr, nullptr},
    };
    // With 10 characters everything fits. With 55 "_cpy" just reaches 59, so the number replaces
    // its last letter: 55 + "_cp1" is 59. With 56 the ending would make 60 and is left out, and
    // the number follows the bare name.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        m_container->RemoveAll();
        std::string name = "proto";
        // Pads "proto" with x up to the wanted length, so 10 gives "protoxxxxx".
        name.resize(c.length, 'x');
        MonsterSpawner* spawner = Level(true, name.c_str());
        ASSERT_NE(spawner, nullptr);
        EXPECT_EQ(std::string(spawner->m_prototypeNpcName.c_str()), name + (c.copyName ? c.copyName : ""));
        // Written back to a level file it names the prototype as the level
        // did, so that file loads the same spawner again.
        xml::Document saved;
        xml::Node node = xml::Node::AppendChild(saved.Root(), "Entity");
        ASSERT_TRUE(spawner->Save(node));
        EXPECT_EQ(std::string(node.attribute("prototype_npc").value()), name);
        // These values come from the prototype during the load, not from the spawner's own
        // properties.
        EXPECT_EQ(spawner->m_prototypeDefName, "hunter");
        EXPECT_EQ(spawner->m_hullType, Hunter::kHullType);
        EXPECT_EQ(spawner->m_relationshipGroup, 3);
        EXPECT_EQ(spawner->m_skinId, 0);
        EXPECT_EQ(spawner->m_squad, m_squad->m_id);
        EXPECT_TRUE(spawner->IsUpdating());

        // Every copy gets a name of its own that fits in an entity name.
        ASSERT_TRUE(spawner->SpawnNpc());
        // Two copies are the least that can show two names to be different. SpawnNpc is called
        // directly, so the delay between spawns plays no part.
        ASSERT_TRUE(spawner->SpawnNpc());
        ASSERT_EQ(m_squad->GetMemberCount(), 2);
        const std::string first = m_squad->GetMember(0)->GetName();
        const std::string second = m_squad->GetMember(1)->GetName();
        EXPECT_NE(first, second);
        for (int32_t i = 0; i < 2; ++i) {
            const std::string copy = m_squad->GetMember(i)->GetName();
            EXPECT_LE(copy.size(), 59u) << copy;
            EXPECT_NE(copy, name);
            // At most the first 50 characters have to survive, which leaves room for the ending
            // and the number. A name of 10 is compared whole.
            const size_t kept = std::min<size_t>(name.size(), 50);
            EXPECT_EQ(copy.compare(0, kept, name, 0, kept), 0) << copy;
            // The lookup by name has to lead back to this very member, which would fail for one of
            // two copies with the same name.
            EXPECT_EQ(m_container->FindEntityByName(copy.c_str()), m_squad->GetMember(i));
        }
        if (c.firstCopy != nullptr) {
            // substr stops at the end of the name, so only a name too long for its ending is cut.
            // For 55 and "_cp1" the limit is 59 - 4 = 55 and nothing is lost.
            EXPECT_EQ(first, name.substr(0, 59 - std::strlen(c.firstCopy)) + c.firstCopy);
            EXPECT_EQ(second, name.substr(0, 59 - std::strlen(c.secondCopy)) + c.secondCopy);
        }
    }
}

TEST_F(MonsterSpawnerTest, ATiltedSpawnerIsLoggedAndLevelled) {
    struct Case {
        Vec3 direction, levelled;
    };
    // Levelling drops the height and makes the rest unit length again: (3, 4, 0) becomes (0.6,
    // 0.8, 0), then (0.6, 0, 0), then (1, 0, 0).
    const Case cases[] = {
        {Vec3{3.0f, 4.0f, 0.0f}, Vec3{1.0f, 0.0f, 0.0f}},
        {Vec3{0.0f, -1.0f, -1.0f}, Vec3{0.0f, 0.0f, -1.0f}},
        // Straight up has no heading of its own: the default one.
        {Vec3{0.0f, 1.0f, 0.0f}, Vec3{0.0f, 0.0f, -1.0f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.direction.x << " " << c.direction.y << " " << c.direction.z);
        m_container->RemoveAll();
        MonsterSpawner* spawner = Level(false);
        ASSERT_NE(spawner, nullptr);
        // The direction is brought to unit length first, so the tilt is the only thing wrong with
        // it.
        spawner->SetPosDir(c.direction.GetNormalized(), kSpawnerAt);
        LogCapture log;
        EXPECT_TRUE(spawner->PostLoad());
        EXPECT_EQ(SpawnerErrors(log),
                  std::vector<std::string>{"MonsterSpawner sp was set w/ improper direction"});
        const Vec3 dir = spawner->GetDir();
        EXPECT_NEAR(dir.x, c.levelled.x, 1e-5f);
        EXPECT_FLOAT_EQ(dir.y, 0.0f);
        EXPECT_NEAR(dir.z, c.levelled.z, 1e-5f);
        // Turning the spawner level must not move it, so its place on the ground is compared as
        // well.
        const Vec3 at = spawner->GetWorldPosition();
        EXPECT_FLOAT_EQ(at.x, kSpawnerAt.x);
        EXPECT_FLOAT_EQ(at.z, kSpawnerAt.z);
    }
    // A level spawner says nothing.
    m_container->RemoveAll();
    MonsterSpawner* level = Level(false);
    ASSERT_NE(level, nullptr);
    LogCapture log;
    EXPECT_TRUE(level->PostLoad());
    EXPECT_TRUE(SpawnerErrors(log).empty());
}

TEST_F(MonsterSpawnerTest, AnUpdateSpawnsAnActiveCopyInTheSquadThenWaitsTheDelay) {
    MonsterSpawner* spawner = Level();
    ASSERT_NE(spawner, nullptr);
    // Facing along +x corresponds to a yaw of 90 degrees, which the copy is expected to take over
    // below.
    spawner->SetPosDir(Vec3{1.0f, 0.0f, 0.0f}, kSpawnerAt);
    // The prototype is asleep, so the active copy further down cannot have got its state by plain
    // copying.
    ASSERT_TRUE(m_prototype->IsDeactivated());

    spawner->Update();
    ASSERT_EQ(m_squad->GetMemberCount(), 1);
    BaseMonster* copy = Copy("proto_cpy1");
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(m_squad->GetMember(0), copy);
    // The copy has the prototype's own class, made from the same definition, and is not just some
    // creature.
    EXPECT_NE(Hunter::Cast(copy), nullptr);
    EXPECT_STREQ(copy->GetDefName(), "hunter");
    EXPECT_FALSE(copy->IsDeactivated());
    EXPECT_EQ(copy->m_hullType, Hunter::kHullType);
    EXPECT_EQ(copy->m_relationshipGroup, 3);
    EXPECT_STREQ(copy->m_squadName.c_str(), "sq");
    const Vec3 at = copy->GetWorldPosition();
    EXPECT_NEAR(at.x, kSpawnerAt.x, 1e-4f);
    EXPECT_NEAR(at.z, kSpawnerAt.z, 1e-4f);
    EXPECT_NEAR(copy->GetYaw(), 90.0f, 0.01f);
    // The stamp is what the next spawn is measured against, with the delay of 5 seconds checked
    // here.
    EXPECT_FLOAT_EQ(spawner->m_lastSpawnTime, Now());
    EXPECT_FLOAT_EQ(spawner->m_thinkDelay, 5.0f);
    EXPECT_EQ(spawner->m_spawnCount, 1);

    // Not before spawn_delay has passed since the last spawn.
    SetNowPlus(4.9f);
    // 4.9 seconds after the spawn is still short of 5. The further 0.2 makes 5.1, and the second
    // copy comes.
    spawner->Update();
    EXPECT_EQ(m_squad->GetMemberCount(), 1);
    SetNowPlus(0.2f);
    spawner->Update();
    EXPECT_EQ(m_squad->GetMemberCount(), 2);
    // max_active_npc 2 reached: no more however long it waits.
    SetNowPlus(60.0f);
    spawner->Update();
    EXPECT_EQ(m_squad->GetMemberCount(), 2);
    // A member gone makes room again.
    Squad::RemoveMember(m_squad, m_squad->GetMember(0), false);
    // The last spawn is already more than 60 seconds back, so the free place is filled at the
    // first update. The copy is number 3 although only two members exist, because the numbers go
    // by spawns made and not by squad size.
    spawner->Update();
    EXPECT_EQ(m_squad->GetMemberCount(), 2);
    EXPECT_NE(Copy("proto_cpy3"), nullptr);
}

TEST_F(MonsterSpawnerTest, TheViewNearItOrOnItBlocksTheSpawn) {
    struct Case {
        const char* what;
        float viewDistance;
        bool drawn, spawns;
    };
    // min_distance 10, max_distance 30.
    const Case cases[] = {
        {"view within min_distance", 5.0f, false, false},
        {"view between, not drawn", 20.0f, false, true},
        {"view between, drawn", 20.0f, true, false},
        {"view beyond max_distance, drawn", 40.0f, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        m_container->RemoveAll();
        MonsterSpawner* spawner = Level();
        ASSERT_NE(spawner, nullptr);
        // The view is set straight in front of the spawner at the wanted distance, so that the
        // case's number is the distance being compared.
        SetView(kSpawnerAt + Vec3{0.0f, 0.0f, c.viewDistance});
        if (c.drawn) Draw(*spawner);
        // Asked before the update, so a failure shows whether the sight test or the spawn itself
        // went wrong.
        EXPECT_EQ(spawner->IsOutOfSight(), c.spawns);
        spawner->Update();
        EXPECT_EQ(m_squad->GetMemberCount(), c.spawns ? 1 : 0);
    }
    // The last case left the view 40 units from the spawner, so the usual place is set again.
    SetView(Vec3{0.0f, 2.0f, 10.0f});
}

TEST_F(MonsterSpawnerTest, SpawnsAreCountedAgainstTheLimitWithTheirOutputs) {
    MonsterSpawner* spawner = Level();
    ASSERT_NE(spawner, nullptr);
    // This limit is for all spawns together, unlike max_active_npc, which looks at how many
    // members the squad has now.
    spawner->m_maxSpawnNPC = 2;
    WireOutputs(*spawner);

    EXPECT_TRUE(spawner->SpawnNpc());
    EXPECT_TRUE(spawner->SpawnNpc());
    // The third call is refused because two spawns have been counted. Neither the squad nor the
    // count changes.
    EXPECT_FALSE(spawner->SpawnNpc());
    EXPECT_EQ(m_squad->GetMemberCount(), 2);
    EXPECT_EQ(spawner->m_spawnCount, 2);
    // The copy is the activator and the spawner the caller. The second spawn reaches the limit and
    // fires both outputs, the common one before the closing one.
    EXPECT_EQ(Delivered(),
              (std::vector<std::string>{"spawn proto_cpy1 sp", "spawn proto_cpy2 sp", "last proto_cpy2 sp"}));

    // Without a limit the spawns go on, each with OnNpcSpawn only.
    SpawnerJournal().clear();
    // -1 switches the limit off. A third copy also goes beyond max_active_npc 2, which shows that
    // this gate is in Update and not in SpawnNpc.
    spawner->m_maxSpawnNPC = -1;
    EXPECT_TRUE(spawner->SpawnNpc());
    EXPECT_EQ(Delivered(), std::vector<std::string>{"spawn proto_cpy3 sp"});
}

TEST_F(MonsterSpawnerTest, AFullSquadTakesNoCopy) {
    MonsterSpawner* spawner = Level();
    ASSERT_NE(spawner, nullptr);
    // Fills the squad by direct calls, since Update would stop at two members.
    for (int32_t i = 0; i < Squad::kMaxMembers; ++i) ASSERT_TRUE(spawner->SpawnNpc()) << i;
    const int32_t entities = m_container->GetAllEntities().GetCount();
    const float lastSpawn = spawner->m_lastSpawnTime;
    // The clock moves on, so a refused spawn that stamped its time all the same would be noticed.
    SetNowPlus(10.0f);
    EXPECT_FALSE(spawner->SpawnNpc());
    EXPECT_EQ(m_squad->GetMemberCount(), Squad::kMaxMembers);
    // The refusal leaves no half-made entity behind in the world.
    EXPECT_EQ(m_container->GetAllEntities().GetCount(), entities);
    EXPECT_EQ(spawner->m_spawnCount, Squad::kMaxMembers);
    EXPECT_FLOAT_EQ(spawner->m_lastSpawnTime, lastSpawn);
}

TEST_F(MonsterSpawnerTest, TheCopyRunsToItsGoalByCommandType) {
    struct Case {
        const char* what;
        int32_t commandType;
        const char* goal;
        bool force;
        const char* expected; // the goal's name; null: no run
    };
    // Types 1 and 4 take the goal as the start of a tag point's name and go to the nearest match.
    // Type 2 takes it as the full name of one entity, and type 0 ignores it.
    const Case cases[] = {
        {"nearest tag point", 1, "goal_entity", false, "goal_entity_b"},
        {"nearest tag point, 4", 4, "goal_entity", true, "goal_entity_b"},
        {"named entity", 2, "post", false, "post"},
        {"named entity, forced", 2, "post", true, "post"},
        {"no goal", 0, "post", false, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        m_container->RemoveAll();
        MonsterSpawner* spawner = Level(false);
        ASSERT_NE(spawner, nullptr);
        Point("goal_entity_a", kSpawnerAt + Vec3{5.0f, 0.0f, 0.0f});
        // 3 units from the spawner against 5 for the first point, so b is the nearest although a
        // comes first by name and by creation.
        Point("goal_entity_b", kSpawnerAt + Vec3{0.0f, 0.0f, 3.0f});
        // Outside the copy's aware distance (30).
        Point("goal_entity_0", kSpawnerAt + Vec3{0.0f, 0.0f, 2.0f} + Vec3{40.0f, 0.0f, 0.0f});
        // An ordinary entity and no tag point, so the named goal does not depend on the class of
        // its target.
        Make<ai::BaseEntity>("prop", kSpawnerAt + Vec3{-8.0f, 0.0f, 0.0f}, "post");
        spawner->m_commandType = c.commandType;
        spawner->m_goalEntity = c.goal;
        spawner->m_forceRunTo = c.force;
        // The load also checks the goal, so the goal's entities have to stand before it runs.
        ASSERT_TRUE(spawner->PostLoad());
        ASSERT_TRUE(spawner->SpawnNpc());
        BaseMonster* copy = Copy("proto_cpy1");
        ASSERT_NE(copy, nullptr);
        if (c.expected == nullptr) {
            EXPECT_NE(copy->GetRunningStateId(), kStateScriptRunTo);
            continue;
        }
        const ai::BaseEntity* goal = m_container->FindEntityByName(c.expected);
        ASSERT_NE(goal, nullptr);
        EXPECT_EQ(copy->GetRunningStateId(), kStateScriptRunTo);
        EXPECT_EQ(copy->m_goal.entity, goal->m_id.value);
        // force_run decides only about the script lock. The state and the goal are the same either
        // way.
        EXPECT_EQ(copy->IsScriptLocked(), c.force);
    }
}

TEST_F(MonsterSpawnerTest, ASpawnerWhoseSquadIsGoneRemovesItself) {
    MonsterSpawner* spawner = Level();
    ASSERT_NE(spawner, nullptr);
    // The squad goes after a successful load, so the spawner still holds an id that no longer
    // leads to a squad.
    m_squad->Remove();
    LogCapture log;
    spawner->Update();
    EXPECT_EQ(SpawnerErrors(log), std::vector<std::string>{"'sp' Can't find squad"});
    // Without a squad it could never spawn again, so the update logs once, makes no copy and takes
    // the spawner out.
    EXPECT_TRUE(spawner->IsRemoved());
    EXPECT_EQ(Copy("proto_cpy1"), nullptr);
}

TEST_F(MonsterSpawnerTest, ACopyNeedsADefinitionOfACreature) {
    struct Case {
        const char* what;
        const char* def;
        const char* message; // null: none of the spawner's own
    };
    const Case cases[] = {
        {"unknown definition", "nothing", "'sp': Can't find EntityDef 'nothing' of the prototype"},
        {"not a creature", "prop", "'sp': EntityDef 'prop' makes no creature"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        m_container->RemoveAll();
        MonsterSpawner* spawner = Level();
        ASSERT_NE(spawner, nullptr);
        // Changed after the load, which had filled in the right name, so the fault is met only
        // when the copy is made.
        spawner->m_prototypeDefName = c.def;
        const int32_t entities = m_container->GetAllEntities().GetCount();
        LogCapture log;
        EXPECT_FALSE(spawner->SpawnNpc());
        // Removed entities leave the container only when deletions are flushed. Without this the
        // count could still include a copy that was made and thrown away.
        m_container->FlushDeletions();
        m_container->FlushDeletions();
        EXPECT_EQ(SpawnerErrors(log), std::vector<std::string>{c.message});
        EXPECT_EQ(m_container->GetAllEntities().GetCount(), entities);
        // A failed attempt does not use up a spawn, so it neither counts towards the limit nor
        // takes a number.
        EXPECT_EQ(spawner->m_spawnCount, 0);
        EXPECT_EQ(m_squad->GetMemberCount(), 0);
    }
    // A hull outside the table leaves the class's own.
    m_container->RemoveAll();
    MonsterSpawner* spawner = Level();
    ASSERT_NE(spawner, nullptr);
    // The number is out of the hull table's range, so the copy must not be given it and keeps the
    // hull of its class.
    spawner->m_hullType = 99;
    ASSERT_TRUE(spawner->SpawnNpc());
    EXPECT_EQ(Copy("proto_cpy1")->m_hullType, Hunter::kHullType);
}

TEST_F(MonsterSpawnerTest, TheInputsSwitchTheSpawnerAndAnInactiveOneStopsUpdating) {
    MonsterSpawner* spawner = Level();
    ASSERT_NE(spawner, nullptr);
    ASSERT_TRUE(Fire(*spawner, "Deactivate"));
    // The inputs change the flag and the place in the updating list together.
    EXPECT_FALSE(spawner->m_active);
    EXPECT_FALSE(spawner->IsUpdating());
    ASSERT_TRUE(Fire(*spawner, "Activate"));
    EXPECT_TRUE(spawner->m_active);
    EXPECT_TRUE(spawner->IsUpdating());

    // Here only the flag is cleared, not the updating. The update has to notice it, stop itself
    // and spawn nothing.
    spawner->m_active = false;
    spawner->Update();
    EXPECT_FALSE(spawner->IsUpdating());
    EXPECT_EQ(m_squad->GetMemberCount(), 0);

    // A spawner loaded inactive stays out of the updating list.
    m_container->RemoveAll();
    MonsterSpawner* idle = Level(false);
    ASSERT_NE(idle, nullptr);
    idle->m_active = false;
    // Switched on beforehand, so that the false checked below must come from the load and is not
    // just the starting value.
    idle->SetUpdating(true);
    ASSERT_TRUE(idle->PostLoad());
    EXPECT_FALSE(idle->IsUpdating());
}

TEST_F(MonsterSpawnerTest, TheSavedMembersComeBack) {
    MonsterSpawner* spawner = Level();
    ASSERT_NE(spawner, nullptr);
    // The members get values that a fresh spawner is not expected to have, so one left out of the
    // saved state would show. "post" does not exist, yet the spawn succeeds: a missing goal costs
    // only the run.
    spawner->m_commandType = 2;
    spawner->m_goalEntity = "post";
    spawner->m_maxSpawnNPC = 7;
    spawner->m_forceRunTo = true;
    ASSERT_TRUE(spawner->SpawnNpc());
    spawner->m_skinId = 2;
    BinaryBuffer image;
    ASSERT_TRUE(spawner->SaveState(image));

    // Made from the definition alone, with no properties and no load, so everything compared below
    // has to come from the image.
    MonsterSpawner* restored = Make<MonsterSpawner>("spawner", Vec3{}, "sp2");
    ASSERT_NE(restored, nullptr);
    ASSERT_TRUE(restored->RestoreState(image));
    // Nothing may be left over: restoring has to read exactly as much as saving wrote.
    EXPECT_EQ(image.GetRemaining(), 0u);
    // The saved state keeps the name with its ending, as it stood after the load. The level file
    // written by Save holds the bare prototype name instead.
    EXPECT_STREQ(restored->m_prototypeNpcName.c_str(), "proto_cpy");
    EXPECT_EQ(restored->m_squadName, "sq");
    EXPECT_EQ(restored->m_goalEntity, "post");
    EXPECT_EQ(restored->m_commandType, 2);
    EXPECT_TRUE(restored->m_active);
    EXPECT_EQ(restored->m_maxActiveNPC, 2);
    EXPECT_EQ(restored->m_maxSpawnNPC, 7);
    EXPECT_TRUE(restored->m_forceRunTo);
    EXPECT_EQ(restored->m_prototypeDefName, "hunter");
    EXPECT_EQ(restored->m_skinId, 2);
    EXPECT_EQ(restored->m_squad, m_squad->m_id);
    EXPECT_FLOAT_EQ(restored->m_lastSpawnTime, spawner->m_lastSpawnTime);
    EXPECT_EQ(restored->m_hullType, Hunter::kHullType);
    EXPECT_EQ(restored->m_spawnCount, 1);
    EXPECT_TRUE(restored->IsUpdating());
    ExpectSpawnerVec(restored->m_localBoundsMin, spawner->m_localBoundsMin);
    ExpectSpawnerVec(restored->m_localBoundsMax, spawner->m_localBoundsMax);
    // The squad is stored as an id, and the id still resolves because the same squad is alive in
    // this world.
    EXPECT_EQ(restored->GetSquad(), m_squad);
}

} // namespace
} // namespace kyv::test
