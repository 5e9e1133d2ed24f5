// The entity console commands: e_setProperty's argument count and quoting,
// e_event's delivery, e_spawn's naming, placing and the render sync sent
// before it, the listings' filters, patterns and layouts, e_jump's camera,
// e_reportSize's table, give's items for a recording on-foot player, and the
// commands' completions.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/Console.h"
#include "core/ConsoleCommand.h"
#include "core/EngineConsoleCommands.h"
#include "core/Kernel.h"
#include "render/Camera.h"
#include "tests/world/EntityTestSupport.h"
#include "world/entity/ActionEvent.h"
#include "world/entity/DataDesc.h"
#include "world/game/OnFootPlayer.h"
#include "world/script/GameCommands.h"

namespace kyv::ai::entitytest {
namespace {

using Lines = std::vector<std::string>;

// An entity whose "Note" input writes down what it was handed, and whose
// "Remove" hides the base class's.
class EventProbeEntity : public BaseEntity {
public:
    const DataDescHeader* GetDataDesc() const override;

    // Keeps a copy of the text, so the checks can read it after the input data is gone. A value
    // with no text is noted as an empty string, and m_kind tells that from a real empty string.
    void ActionNote(InputData& data) {
        ++m_notes;
        m_activator = data.activator;
        m_caller = data.caller;
        m_kind = data.value.GetKind();
        const char* text = data.value.ToString();
        m_text = text != nullptr ? text : "";
    }
    void ActionRemoveProbe(InputData&) { ++m_removes; }

    int32_t m_notes = 0;
    int32_t m_removes = 0;
    BaseEntity* m_activator = nullptr;
    BaseEntity* m_caller = nullptr;
    VariantKind m_kind = VALUE_NONE;
    std::string m_text;
};

using ProbeDesc = DataDescFor<EventProbeEntity>;
// In each entry the second text is the input name that e_event looks up and the completion offers.
constexpr DataDescEntry kEventProbeEntries[] = {
    ProbeDesc::Input<&EventProbeEntity::ActionNote>("ActionNote", "Note"),
    ProbeDesc::Input<&EventProbeEntity::ActionRemoveProbe>("ActionRemove", "Remove"),
};
// Linking to the base entity's description makes the inherited inputs, such as WakeUp, reachable
// from the probe. Its own entries are searched first, so its Remove hides the base's.
constexpr DataDescHeader kEventProbeDesc =
    MakeDataDesc(kEventProbeEntries, "EventProbeEntity", &g_baseEntityDataDesc);
const DataDescHeader* EventProbeEntity::GetDataDesc() const {
    return &kEventProbeDesc;
}

// Hears the render sync and notes how many entities the container held then.
class RenderSyncProbe final : public KernelModule {
public:
    // The slot the kernel gives is needed both to subscribe and to leave again. The destructor
    // leaves, so a probe on the stack stops listening when its case ends.
    RenderSyncProbe() {
        m_slot = GetKernel()->AddModule(this);
        GetKernel()->Subscribe(m_slot, kRenderSyncEvent);
    }
    ~RenderSyncProbe() override { GetKernel()->RemoveModule(m_slot); }
    // Notes the count at the moment of the event, which lets a case prove that the sync came
    // before the new entity and not merely that it came.
    bool HandleEvent(const KernelEvent& event) override {
        if (event.id == kRenderSyncEvent && GetEntityContainer() != nullptr)
            m_entityCounts.push_back(GetEntityContainer()->GetAllEntities().GetCount());
        return true;
    }
    int32_t m_slot = -1;
    std::vector<int32_t> m_entityCounts;
};

// An on-foot player that writes down what the give command hands it, one
// word per call in call order; it holds the rifle and the sword as told.
class GiveRecorder final : public OnFootPlayer {
public:
    BaseEntity* GetEntity() override { return m_entity; }
    Vec3 GetPosition() const override { return Vec3{}; }
    Vec3 GetCentre() const override { return Vec3{}; }
    bool IsDead() const override { return m_dead; }
    float GetAccuracy() const override { return 1.0f; }
    bool HoldsRifle() const override { return m_rifle; }
    bool HoldsSword() const override { return m_sword; }
    bool ReceiveSword() override { return Note("sword"); }
    bool ReceiveRifle() override { return Note("rifle"); }
    bool ReceiveShotgun() override { return Note("shotgun"); }
    void FillAmmunition() override { Note("ammo"); }
    void FillEnergy() override { Note("energy"); }
    bool ReceiveGrenades(int32_t count) override { return Note("grenades" + std::to_string(count)); }
    void AllowAbility(int32_t ability) override { Note("ability" + std::to_string(ability)); }
    // The word that give accepts for the rifle is taken from the player, so the cases expect akm
    // to work and the plain word rifle to do nothing.
    const char* GetRifleKeyword() const override { return "akm"; }

    // Joins the words with single blanks, so one string comparison checks which calls came, how
    // many and in what order. The answer true reports the item as received.
    bool Note(const std::string& word) {
        m_calls += m_calls.empty() ? word : " " + word;
        return true;
    }
    BaseEntity* m_entity = nullptr;
    bool m_dead = false, m_rifle = false, m_sword = false;
    std::string m_calls;
};

class EntityCommandsTest : public ContainerFixture {
protected:
    // Builds two definitions directly, without the script's table. Cases that go through e_spawn
    // or its completion load a table with LoadDefs as well, because those look names up there.
    void SetUp() override {
        ContainerFixture::SetUp();
        RegisterGameConsoleCommands();
        m_def = MakeDef("crate", BaseEntity::s_classInfo);
        m_journalDef = MakeDef("journal", JournalEntity::s_classInfo);
    }
    // Cases set the current camera to a local variable and the player to m_recorder. Both pointers
    // are dropped before the base class tears down, so nothing there or in a later case can follow
    // them.
    void TearDown() override {
        SetCurrentCamera(nullptr);
        ClearOnFootPlayer(&m_recorder);
        ContainerFixture::TearDown();
    }
    // Runs one line through its command's handler; answers the console
    // lines it printed.
    Lines Run(const char* line) {
        m_log->Clear();
        const ArgTokens args(line);
        ConsoleCommand* command = FindCommand(args[0]);
        EXPECT_NE(command, nullptr) << line;
        if (command == nullptr || command->m_handler == nullptr) return {};
        command->m_handler(args);
        return m_log->Texts(LOG_CONSOLE);
    }
    Lines Errors() const { return m_log->Texts(LOG_ERROR); }
    // The candidates a command's completion offers for the typed line, in the
    // order it offered them.
    static Lines Complete(const char* line) {
        const ArgTokens args(line);
        ConsoleCommand* command = FindCommand(args[0]);
        EXPECT_TRUE(command != nullptr && command->m_completion != nullptr) << line;
        if (command == nullptr || command->m_completion == nullptr) return {};
        CompletionList list;
        command->m_completion(args, list);
        Lines offered;
        for (uint32_t i = 0; i < list.Count(); ++i) offered.push_back(list.Get(i));
        return offered;
    }
    // The names of a listing's rows (the text after the last blank of each
    // line between the header and rule and the closing line).
    static Lines ListedNames(const Lines& printed) {
        Lines names;
        for (size_t i = 2; i + 1 < printed.size(); ++i) {
            std::string row = printed[i];
            if (!row.empty() && row.back() == '\n') row.pop_back();
            names.push_back(row.substr(row.rfind(' ') + 1));
        }
        return names;
    }
    // Makes the probe by hand, filling in the name and definition that Spawn would otherwise take
    // care of. AllocateId enters it in the container, which lets the commands find it by name.
    EventProbeEntity* AddProbe(const char* name) {
        auto* probe = new EventProbeEntity();
        probe->m_name = name;
        probe->m_def = m_def.get();
        EXPECT_FALSE(m_container->AllocateId(probe).IsNone());
        return probe;
    }

    // Entities hold plain pointers to these definitions. As members they live until after
    // TearDown, so they outlast the entities of the case.
    std::unique_ptr<EntityDef> m_def, m_journalDef;
    GiveRecorder m_recorder;
};

TEST_F(EntityCommandsTest, SetPropertyTakesExactlyThreeArgumentsAndAQuotedValueWhole) {
    BaseEntity* box = Spawn(*m_def, "box");
    // The command's name does not count as an argument. An unquoted value of several words makes
    // too many arguments, while in quotes it is a single one. With no player set, !player fails
    // like an unknown name.
    const struct {
        const char* line;
        const char* error; // null: none
    } cases[] = {
        {"e_setProperty box pos", "e_setProperty: Bad args"},
        {"e_setProperty box pos 1 2", "e_setProperty: Bad args"},
        {"e_setProperty", "e_setProperty: Bad args"},
        {"e_setProperty nobody pos 1", "e_setProperty: Bad entity name 'nobody'"},
        {"e_setProperty !player pos 1", "e_setProperty: Bad entity name '!player'"},
        {"e_setProperty box pos \"not a vector\"",
         "e_setProperty: Failed to change property 'pos' to 'not a vector' for entity 'box'"},
        {"e_setProperty box pos \"1 2 3\"", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        // The position starts from 9 in each row, so a successful row is seen to change it and a
        // failed row to leave it.
        box->SetPos(Vec3{9.0f, 9.0f, 9.0f});
        Run(c.line);
        const Lines errors = Errors();
        if (c.error == nullptr) {
            EXPECT_TRUE(errors.empty());
            const Vec3 pos = box->GetWorldPosition();
            EXPECT_EQ(pos.x, 1.0f);
            EXPECT_EQ(pos.y, 2.0f);
            EXPECT_EQ(pos.z, 3.0f);
        } else {
            ASSERT_FALSE(errors.empty());
            // The last error is compared, which leaves room for other messages logged before the
            // command's own.
            EXPECT_EQ(errors.back(), c.error);
            EXPECT_EQ(box->GetWorldPosition().x, 9.0f) << "nothing changed";
        }
    }
}

TEST_F(EntityCommandsTest, EventDeliversToTheInputAtOnceWithoutCallerOrActivator) {
    EventProbeEntity* probe = AddProbe("probe");
    // Both start out pointing at the probe, so the null values checked below must have been
    // written by the delivery.
    probe->m_activator = probe->m_caller = probe;
    Run("e_event probe Note \"a b\"");
    EXPECT_TRUE(Errors().empty());
    EXPECT_EQ(probe->m_notes, 1);
    EXPECT_EQ(probe->m_activator, nullptr);
    EXPECT_EQ(probe->m_caller, nullptr);
    EXPECT_EQ(probe->m_kind, VALUE_STRING);
    EXPECT_EQ(probe->m_text, "a b");
    EXPECT_EQ(ActionEvent::GetQueuedCount(), 0) << "delivered, not queued";

    // Without a third argument the input gets a value of no kind, which is different from an empty
    // string.
    Run("e_event probe Note");
    EXPECT_EQ(probe->m_notes, 2);
    EXPECT_EQ(probe->m_kind, VALUE_NONE);
    Run("e_event probe Remove");
    EXPECT_EQ(probe->m_removes, 1) << "the class's own input wins over the base's";
    // Had the base's input run as well, the entity would now be marked as removed.
    EXPECT_FALSE(probe->IsRemoved());

    const struct {
        const char* line;
        const char* error;
    } failures[] = {
        {"e_event probe", "e_event: Bad args"},
        {"e_event", "e_event: Bad args"},
        {"e_event nobody Note", "e_event: Bad entity name 'nobody'"},
        {"e_event !caller Note", "e_event: Bad entity name '!caller'"},
    };
    for (const auto& c : failures) {
        SCOPED_TRACE(c.line);
        Run(c.line);
        ASSERT_FALSE(Errors().empty());
        EXPECT_EQ(Errors().back(), c.error);
    }
    // None of the failed lines reached the probe: the count is still that of the two good
    // deliveries.
    EXPECT_EQ(probe->m_notes, 2);
}

TEST_F(EntityCommandsTest, SpawnSyncsFirstThenPlacesANamedOrUniquelyNamedEntityAtTheCamera) {
    LoadDefs("Def = { crate = { class = 'BaseEntity' }, logbook = { class = 'JournalEntity' } }\n");
    Camera camera;
    camera.m_position = Vec3{3.0f, 4.0f, 5.0f};
    SetCurrentCamera(&camera);
    RenderSyncProbe sync;
    // A name made up by e_spawn is the class name with a number one above the highest in use, and
    // text after the digits is ignored. So 7x leads to 8 and then 9, while JournalEntity has no
    // number yet and starts at 1.
    Spawn(*m_def, "BaseEntity7x"); // a number after the class name counts

    const struct {
        const char* line;
        const char* name;
        const char* def;
    } cases[] = {
        {"e_spawn crate myCrate", "myCrate", "crate"},
        {"e_spawn crate", "BaseEntity8", "crate"},
        {"e_spawn crate", "BaseEntity9", "crate"},
        {"e_spawn logbook", "JournalEntity1", "logbook"},
    };
    // The rows must stay in this order, as the numbers they expect depend on the entities of the
    // rows before.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        const int32_t before = m_container->GetAllEntities().GetCount();
        sync.m_entityCounts.clear();
        Run(c.line);
        EXPECT_TRUE(Errors().empty());
        // A single entry equal to the count before the command shows that the sync was sent once
        // and ahead of the spawn.
        EXPECT_EQ(sync.m_entityCounts, std::vector<int32_t>{before});
        BaseEntity* spawned = m_container->FindEntityByName(c.name);
        ASSERT_NE(spawned, nullptr);
        EXPECT_STREQ(spawned->GetDefName(), c.def);
        const Vec3 pos = spawned->GetWorldPosition();
        EXPECT_EQ(pos.x, 3.0f);
        EXPECT_EQ(pos.y, 4.0f);
        EXPECT_EQ(pos.z, 5.0f);
    }

    const struct {
        const char* line;
        const char* error;
    } failures[] = {
        {"e_spawn", "e_spawn: Bad args"},
        {"e_spawn barrel", "e_spawn: Bad EntityDef: 'barrel'"},
        {"e_spawn Crate", "e_spawn: Bad EntityDef: 'Crate'"},
    };
    const int32_t count = m_container->GetAllEntities().GetCount();
    for (const auto& c : failures) {
        SCOPED_TRACE(c.line);
        sync.m_entityCounts.clear();
        Run(c.line);
        ASSERT_FALSE(Errors().empty());
        EXPECT_EQ(Errors().back(), c.error);
        EXPECT_TRUE(sync.m_entityCounts.empty());
    }
    EXPECT_EQ(m_container->GetAllEntities().GetCount(), count);
}

TEST_F(EntityCommandsTest, ListingsFilterAndMatchATrailingStarPattern) {
    BaseEntity* crate1 = Spawn(*m_def, "crate1");
    BaseEntity* crate2 = Spawn(*m_def, "crate2");
    BaseEntity* cargo = Spawn(*m_def, "cargo");
    Spawn(*m_def, "xcrate1");
    // Both calls are needed for e_listUpdating: the flag marks the entity, and joining puts it in
    // the list that the command walks. The end of the case checks the flag alone.
    crate1->SetUpdating(true);
    crate1->JoinUpdatingList(true);
    cargo->SetUpdating(true);
    cargo->JoinUpdatingList(true);
    // Leaves three of the four entities for e_listRenderable.
    crate2->m_flags |= kEntityNoDrawing;
    ASSERT_TRUE(crate2->AddObstacleShape(Vec3{-1.0f, -1.0f, -1.0f}, Vec3{1.0f, 1.0f, 1.0f}, 0));
    ASSERT_TRUE(cargo->AddObstacleShape(Vec3{-1.0f, -1.0f, -1.0f}, Vec3{1.0f, 1.0f, 1.0f}, 0));

    // Names are expected in spawn order. A pattern is matched from the start of the name, so c*
    // leaves out xcrate1, and without a star it must be the whole name, so crate finds nothing.
    const struct {
        const char* line;
        Lines names;
        const char* closing;
    } cases[] = {
        {"e_list", {"crate1", "crate2", "cargo", "xcrate1"}, "...4 entities total\n"},
        {"e_list crate*", {"crate1", "crate2"}, "...2 entities total\n"},
        {"e_list c*", {"crate1", "crate2", "cargo"}, "...3 entities total\n"},
        {"e_list crate", {}, "...0 entities total\n"},
        {"e_listUpdating", {"crate1", "cargo"}, "...2 entities updating\n"},
        {"e_listUpdating crate*", {"crate1"}, "...1 entities updating\n"},
        {"e_listRenderable", {"crate1", "cargo", "xcrate1"}, "...3 entities renderable\n"},
        {"e_listObstacles", {"crate2", "cargo"}, "...2 entities with obstacle\n"},
        {"e_listObstacles ca*", {"cargo"}, "...1 entities with obstacle\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        const Lines printed = Run(c.line);
        // The header, the rule and the closing line are printed even when no entity matches.
        ASSERT_GE(printed.size(), 3u);
        EXPECT_EQ(printed[0], "^5 Id   EntityDef            Class                Name\n");
        EXPECT_EQ(printed[1], "^5" + std::string(68, '-') + "\n");
        EXPECT_EQ(ListedNames(printed), c.names);
        EXPECT_EQ(printed.back(), c.closing);
    }

    // A flag alone does not put an entity in the updating list.
    crate2->m_flags2 |= kEntityUpdating;
    EXPECT_EQ(ListedNames(Run("e_listUpdating")), (Lines{"crate1", "cargo"}));
}

TEST_F(EntityCommandsTest, ListingByClassTakesKindsOrTheExactClassWithItsOwnLayout) {
    BaseEntity* plain = Spawn(*m_def, "plain");
    BaseEntity* journal = Spawn(*m_journalDef, "journal_a");
    Spawn(*m_journalDef, "journal_b");
    char row[96];

    Lines printed = Run("e_listByClass BaseEntity");
    // The journals count here too, because JournalEntity is a kind of BaseEntity. The exact
    // listing below gives just the plain one.
    EXPECT_EQ(ListedNames(printed), (Lines{"plain", "journal_a", "journal_b"}));
    EXPECT_EQ(printed.back(), "...3 entities\n");
    std::snprintf(row, sizeof row, "%5d journal              JournalEntity        journal_a\n",
                  journal->m_id.value);
    // Index 3 is the second row: the header and the rule come first, then plain.
    EXPECT_EQ(printed[3], row) << "the columns of e_list";
    EXPECT_EQ(ListedNames(Run("e_listByClass JournalEntity *_b")), Lines{"journal_b"});

    printed = Run("e_listByClassExact BaseEntity");
    ASSERT_EQ(printed.size(), 4u);
    EXPECT_EQ(printed[0], "^5 Id   EntityDef            Name\n");
    // This layout drops the class column of 20 characters and the blank after it, so the rule
    // shrinks from 68 dashes to 47.
    EXPECT_EQ(printed[1], "^5" + std::string(47, '-') + "\n");
    std::snprintf(row, sizeof row, "%5d crate                plain\n", plain->m_id.value);
    EXPECT_EQ(printed[2], row);
    EXPECT_EQ(printed[3], "...1 entities\n");
    // The question mark stands for one character, so the pattern finds both journals.
    EXPECT_EQ(ListedNames(Run("e_listByClassExact JournalEntity journal_?")),
              (Lines{"journal_a", "journal_b"}));

    const struct {
        const char* line;
        const char* error;
    } failures[] = {
        {"e_listByClass", "e_listByClass: Bad args"}, {"e_listByClassExact", "e_listByClassExact: Bad args"},
        {"e_listByClass Nothing", "Bad class"},       {"e_listByClassExact baseentity", "Bad class"},
        {"e_listByClass PlainObject", "Bad class"}, // registered, but no entity class
    };
    for (const auto& c : failures) {
        SCOPED_TRACE(c.line);
        EXPECT_TRUE(Run(c.line).empty());
        // Comparing the whole list shows that exactly one error is logged, and the line before
        // shows that no header is printed ahead of it. Class names are matched with their case.
        EXPECT_EQ(Errors(), Lines{c.error});
    }
}

TEST_F(EntityCommandsTest, JumpLooksAtTheCentreAlongTheViewFromTheLargestHalfExtentAndAMargin) {
    BaseEntity* first = Spawn(*m_def, "first");
    // The case relies on this entity having id 0: it shows that zero is a valid id and not a sign
    // of a failed number.
    ASSERT_EQ(first->m_id.value, 0);
    first->SetPos(Vec3{-4.0f, 0.0f, 0.0f}); // default bounds: half extent 1
    BaseEntity* box = Spawn(*m_def, "box");
    // The box runs from -2 to 6 in y, which gives the centre at 2 and the half extent of 4. The
    // camera stands 4 + 1.5 = 5.5 back from the centre, and for the first entity 1 + 1.5 = 2.5.
    box->SetLocalBounds(Vec3{-1.0f, -2.0f, -0.5f}, Vec3{1.0f, 6.0f, 0.5f}); // centre 2 up, half extent 4
    box->SetPos(Vec3{10.0f, 0.0f, 0.0f});
    // A named string, because the table below keeps its c_str pointer and needs it alive through
    // the loop.
    const std::string byId = "e_jump " + std::to_string(box->m_id.value);
    Camera camera;
    SetCurrentCamera(&camera);
    const struct {
        const char* line;
        Vec3 target, position;
    } cases[] = {
        {"e_jump box", {10.0f, 2.0f, 0.0f}, {10.0f, 2.0f, -5.5f}},
        {byId.c_str(), {10.0f, 2.0f, 0.0f}, {10.0f, 2.0f, -5.5f}},
        {"e_jump 0", {-4.0f, 0.0f, 0.0f}, {-4.0f, 0.0f, -2.5f}}, // the first entity's id
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        camera.m_position = Vec3{0.0f, 0.0f, 0.0f};
        // The view direction comes from position and target, so both are set again for each row.
        // Here it is straight along z, and its length of 20 must not affect the distance of the
        // jump.
        camera.m_target = Vec3{0.0f, 0.0f, 20.0f};
        camera.m_changed = 0;
        Run(c.line);
        EXPECT_TRUE(Errors().empty());
        EXPECT_EQ(camera.m_target.x, c.target.x);
        EXPECT_EQ(camera.m_target.y, c.target.y);
        EXPECT_EQ(camera.m_target.z, c.target.z);
        EXPECT_NEAR(camera.m_position.x, c.position.x, 1e-5f);
        EXPECT_NEAR(camera.m_position.y, c.position.y, 1e-5f);
        EXPECT_NEAR(camera.m_position.z, c.position.z, 1e-5f);
        EXPECT_EQ(camera.m_changed, 1);
    }

    const struct {
        const char* line;
        const char* error;
    } failures[] = {
        {"e_jump", "usage: <entity name or id>"},
        {"e_jump nobody", "e_jump: Bad entity name or id 'nobody'"},
        {"e_jump 4095", "e_jump: Bad entity name or id '4095'"},
        {"e_jump 0x", "e_jump: Bad entity name or id '0x'"},
        {"e_jump -1", "e_jump: Bad entity name or id '-1'"},
    };
    for (const auto& c : failures) {
        SCOPED_TRACE(c.line);
        camera.m_position = Vec3{1.0f, 1.0f, 1.0f};
        Run(c.line);
        ASSERT_FALSE(Errors().empty());
        EXPECT_EQ(Errors().back(), c.error);
        EXPECT_EQ(camera.m_position.x, 1.0f) << "the camera stays";
    }
}

TEST_F(EntityCommandsTest, ReportSizeCountsTheLivingInstancesOfEachEntityClass) {
    Spawn(*m_def, "a");
    Spawn(*m_def, "b");
    Spawn(*m_journalDef, "c");
    const Lines printed = Run("e_reportSize");
    // Sizes are taken from the class information, so the expected table follows when a class
    // grows.
    const uint32_t base = BaseEntity::s_classInfo.m_size, journal = JournalEntity::s_classInfo.m_size;
    char line[96];
    std::snprintf(line, sizeof line, "Sizeof( BaseEntity ):              %u\n", base);
    // The line for a class size is looked for anywhere in the output, since the case does not fix
    // how many classes are listed.
    EXPECT_NE(std::find(printed.begin(), printed.end(), line), printed.end());
    ASSERT_GE(printed.size(), 6u);
    // The table is the last six lines: a rule, one row for each of the two classes, another rule
    // and two totals.
    const Lines tail(printed.end() - 6, printed.end());
    char rows[3][96];
    // Two instances and not three: an instance counts under its own class only, so the journal
    // adds nothing to the base class. The columns are size, count and their product, and the last
    // line sums the products.
    std::snprintf(rows[0], sizeof rows[0], "%-20s %-15u %-8u %u\n", "BaseEntity", base, 2u, 2 * base);
    std::snprintf(rows[1], sizeof rows[1], "%-20s %-15u %-8u %u\n", "JournalEntity", journal, 1u, journal);
    std::snprintf(rows[2], sizeof rows[2], "Total memory size:              %u\n", 2 * base + journal);
    EXPECT_EQ(tail,
              (Lines{"^5" + std::string(68, '-') + "\n", rows[0], rows[1], "^5" + std::string(68, '-') + "\n",
                     "Total number of entities:       3\n", rows[2]}));
}

TEST_F(EntityCommandsTest, GiveHandsTheLivingPlayerWhatItsArgumentNames) {
    // The ids 0 to 6 in rising order, in the form GiveRecorder writes them down.
    const char* const kAbilities = "ability0 ability1 ability2 ability3 ability4 ability5 ability6";
    const std::string all = std::string("sword rifle ammo energy grenades50 ") + kAbilities;
    struct Case {
        const char* line;
        bool rifle, sword; // in hand already
        std::string calls;
    };
    const Case cases[] = {
        {"give all", false, false, all},
        // The rifle and the sword in hand are not given again; never the shotgun.
        {"give all", true, true, std::string("ammo energy grenades50 ") + kAbilities},
        {"give ALL", true, false, std::string("sword ammo energy grenades50 ") + kAbilities},
        {"give ammo", false, false, "ammo"},
        {"give energy", false, false, "energy"},
        {"give Grenades", false, false, "grenades50"},
        {"give akm", true, false, "rifle"},
        {"give AKM", false, false, "rifle"},
        {"give sword", false, true, "sword"},
        {"give shotgun", false, false, "shotgun"},
        {"give abilities", false, false, kAbilities},
        {"give rifle", false, false, ""},
        {"give nothing", false, false, ""},
        {"give", false, false, ""},
    };
    m_recorder.m_entity = Spawn(*m_def, "player");
    SetOnFootPlayer(&m_recorder);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.line << (c.rifle ? ", rifle held" : "") << (c.sword ? ", sword held" : ""));
        // The calls and both hands are set anew for each row, so no row depends on the one before.
        m_recorder.m_calls.clear();
        m_recorder.m_rifle = c.rifle;
        m_recorder.m_sword = c.sword;
        Run(c.line);
        EXPECT_EQ(m_recorder.m_calls, c.calls);
    }
    // A dead player and no player get nothing.
    m_recorder.m_calls.clear();
    m_recorder.m_dead = true;
    Run("give all");
    EXPECT_EQ(m_recorder.m_calls, "");
    ClearOnFootPlayer(&m_recorder);
    // Alive again, so that in the second run the missing player is the one reason left for giving
    // nothing.
    m_recorder.m_dead = false;
    Run("give all");
    EXPECT_EQ(m_recorder.m_calls, "");
}

TEST_F(EntityCommandsTest, CompletionsOfferWholeCommandLines) {
    LoadDefs("Def = { crate = { class = 'BaseEntity' } }\n");
    BaseEntity* box = Spawn(*m_def, "box");
    // An entity without a name cannot be typed on the command line, and the completions below
    // leave it out.
    Spawn(*m_def, "");
    AddProbe("probe");

    // Only this command offers !player, and it does so although no player is set.
    EXPECT_EQ(Complete("e_setProperty"),
              (Lines{"e_setProperty !player", "e_setProperty box", "e_setProperty probe"}));
    EXPECT_EQ(Complete("e_event"), (Lines{"e_event box", "e_event probe"}));
    // The half-typed name does not narrow the list: the completion offers the full set here as
    // well.
    EXPECT_EQ(Complete("e_event pro"), (Lines{"e_event box", "e_event probe"}));
    EXPECT_EQ(Complete("e_jump"), (Lines{"e_jump box", "e_jump probe"}));
    EXPECT_EQ(Complete("e_spawn"), Lines{"e_spawn crate"});
    EXPECT_EQ(Complete("e_listByClassExact"),
              (Lines{"e_listByClassExact BaseEntity", "e_listByClassExact JournalEntity",
                     "e_listByClassExact Uncreatable"}));
    EXPECT_EQ(Complete("give"), (Lines{"give ammo", "give shotgun", "give all", "give energy", "give sword",
                                       "give grenades", "give abilities"}));
    // With a player its rifle's keyword comes second.
    m_recorder.m_entity = box;
    SetOnFootPlayer(&m_recorder);
    EXPECT_EQ(Complete("give"), (Lines{"give ammo", "give akm", "give shotgun", "give all", "give energy",
                                       "give sword", "give grenades", "give abilities"}));
    ClearOnFootPlayer(&m_recorder);

    // With the entity given: its inputs, the class's own first, each once.
    const Lines inputs = Complete("e_event probe");
    ASSERT_GE(inputs.size(), 3u);
    EXPECT_EQ(inputs[0], "e_event probe Note");
    EXPECT_EQ(inputs[1], "e_event probe Remove");
    EXPECT_EQ(std::count(inputs.begin(), inputs.end(), "e_event probe Remove"), 1);
    EXPECT_NE(std::find(inputs.begin(), inputs.end(), "e_event probe WakeUp"), inputs.end());
    const Lines boxInputs = Complete("e_event box");
    // The probe adds Note, while its Remove takes the place of the base's, so the two lists differ
    // in length by just one. For the box the base's own Remove comes first.
    EXPECT_EQ(boxInputs.size(), inputs.size() - 1);
    EXPECT_EQ(boxInputs[0], "e_event box Remove");
}

} // namespace
} // namespace kyv::ai::entitytest
