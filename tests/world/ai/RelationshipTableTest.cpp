// The relationship table: values and their refusals, the level file's
// element, the global table that entities and scripts consult.
#include <gtest/gtest.h>

#include <lua.hpp>
#include <string>
#include <vector>

#include "core/NamedObjectRegistry.h"
#include "core/Xml.h"
#include "script/ScriptServer.h"
#include "tests/support/ScriptEval.h"
#include "tests/world/EntityTestSupport.h"
#include "world/entity/RelationshipTable.h"

namespace kyv::ai {
namespace {

using entitytest::ContainerFixture;

// Fixture for tables made locally by a test and for the single global one. The global table
// outlives a test unless it is released, and entities would then go on consulting it.
class RelationshipTableTest : public ContainerFixture {
protected:
    void SetUp() override {
        ContainerFixture::SetUp();
        ASSERT_TRUE(ClassInfo::Register(RelationshipTable::s_classInfo));
    }
    void TearDown() override {
        // Runs after every test, including those that never created a global table and the one
        // that has already released it.
        RelationshipTable::Release();
        ContainerFixture::TearDown();
    }

    // Loads the text's root element into a fresh table.
    bool LoadText(RelationshipTable& table, const char* text) {
        // The document dies when this returns, so the callers' checks read the table after its XML
        // is gone.
        pugi::xml_document document;
        // An ASSERT cannot be used in a function that returns a value, so a text that does not
        // parse is reported and the load is still tried.
        EXPECT_TRUE(document.load_string(text)) << text;
        return table.Load(xml::Node(document.document_element()));
    }

    std::vector<std::string> Errors() const { return m_log->Texts(LOG_ERROR); }
};

TEST_F(RelationshipTableTest, SetAndGetRefuseGroupsAndValuesOutOfRange) {
    struct Case {
        int32_t row, column, value;
        bool stored;
        const char* error;
    };
    // Groups run from 0 to 31 and values from 0 to 2. The rows try both ends of the group range,
    // then one step outside each limit.
    const Case cases[] = {
        {31, 0, 2, true, nullptr},
        {0, 31, 0, true, nullptr},
        {32, 0, 2, false, "Cannot set relationship 2 between groups 32, 0!"},
        {0, 32, 1, false, "Cannot set relationship 1 between groups 0, 32!"},
        {0, 0, 3, false, "Cannot set relationship 3 between groups 0, 0!"},
        {-1, 0, 1, false, "Cannot set relationship 1 between groups -1, 0!"},
        {0, 1, -1, false, "Cannot set relationship -1 between groups 0, 1!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.row) + "," + std::to_string(c.column) + "=" + std::to_string(c.value));
        RelationshipTable table;
        // Drops the messages of earlier cases, because the error list is compared whole.
        m_log->Clear();
        EXPECT_EQ(table.SetRelationship(c.row, c.column, c.value), c.stored);
        if (c.stored) {
            EXPECT_EQ(table.GetRelationship(c.row, c.column), c.value);
            EXPECT_TRUE(Errors().empty());
        } else {
            EXPECT_EQ(Errors(), std::vector<std::string>{c.error});
            RelationshipTable fresh;
            // All 32 * 32 = 1024 entries are compared, because a refused pair could otherwise
            // write to another pair's entry. With entries at row * 32 + column, the pair 0, 32
            // would fall on entry 32, which belongs to 1, 0.
            EXPECT_EQ(std::vector<int32_t>(table.GetValues(), table.GetValues() + 1024),
                      std::vector<int32_t>(fresh.GetValues(), fresh.GetValues() + 1024));
        }
    }

    RelationshipTable table;
    // A new table is friendly within a group and neutral between groups, unlike a loaded one,
    // where omitted pairs are friendly.
    EXPECT_EQ(table.GetRelationship(3, 3), RelationshipTable::kFriendly);
    EXPECT_EQ(table.GetRelationship(3, 4), RelationshipTable::kNeutral);
    ASSERT_TRUE(table.SetRelationship(3, 4, RelationshipTable::kHostile));
    EXPECT_EQ(table.GetRelationship(4, 3), RelationshipTable::kNeutral) << "only the one direction is set";
    m_log->Clear();
    // The answer for a bad group is -1, which is none of the three relationship values, and the
    // refusal is logged as well.
    EXPECT_EQ(table.GetRelationship(0, 32), -1);
    EXPECT_EQ(table.GetRelationship(-5, 0), -1);
    EXPECT_EQ(Errors(), (std::vector<std::string>{"Cannot get relationship between groups 0, 32!",
                                                  "Cannot get relationship between groups -5, 0!"}));
}

TEST_F(RelationshipTableTest, LoadMakesOmittedPairsFriendlyAndStopsAtTheFirstBadEntry) {
    struct Probe {
        int32_t row, column, value;
    };
    struct Case {
        const char* name;
        const char* xml;
        bool loaded;
        std::vector<Probe> probes;
    };
    // An entry's index is row * 32 + column, so 33 is the pair 1, 1 and 1023 is 31, 31. Loading
    // stops at a bad entry but keeps those before it: with indices 1, 1024 and 2, the first is
    // stored and the last never read. 4294967296 is 2 to the 32nd and would become 0 if cut to 32
    // bits, so the pair 0, 0 is probed. A missing attribute is refused, whereas a text without
    // digits counts as 0.
    const Case cases[] = {
        {"empty element", "<RelationshipTable/>", true, {{3, 3, 0}, {3, 4, 0}, {4, 3, 0}}},
        {"last index", "<RelationshipTable><Relationship entryIdx='1023' entryVal='2'/></RelationshipTable>", true,
         {{31, 31, 2}, {31, 30, 0}}},
        {"row times 32 plus column",
         "<RelationshipTable><Relationship entryIdx='33' entryVal='2'/><Relationship entryIdx='64' entryVal='1'/>"
         "</RelationshipTable>",
         true, {{1, 1, 2}, {2, 0, 1}, {0, 2, 0}}},
        {"index past the table",
         "<RelationshipTable><Relationship entryIdx='1' entryVal='2'/><Relationship entryIdx='1024' entryVal='2'/>"
         "<Relationship entryIdx='2' entryVal='2'/></RelationshipTable>",
         false, {{0, 1, 2}, {0, 2, 0}, {0, 3, 0}}},
        {"negative index", "<RelationshipTable><Relationship entryIdx='-1' entryVal='1'/></RelationshipTable>", false,
         {{31, 31, 0}}},
        {"huge index", "<RelationshipTable><Relationship entryIdx='4294967296' entryVal='1'/></RelationshipTable>",
         false, {{0, 0, 0}}},
        {"value past hostile", "<RelationshipTable><Relationship entryIdx='5' entryVal='3'/></RelationshipTable>",
         false, {{0, 5, 0}}},
        {"negative value", "<RelationshipTable><Relationship entryIdx='5' entryVal='-1'/></RelationshipTable>", false,
         {{0, 5, 0}}},
        {"missing value", "<RelationshipTable><Relationship entryIdx='5'/></RelationshipTable>", false, {{0, 5, 0}}},
        {"missing index", "<RelationshipTable><Relationship entryVal='2'/></RelationshipTable>", false, {{0, 0, 0}}},
        {"texts without digits read as 0",
         "<RelationshipTable><Relationship entryIdx='abc' entryVal='2'/><Relationship entryIdx='7' entryVal='x'/>"
         "<Relationship entryIdx='9z' entryVal='1'/></RelationshipTable>",
         true, {{0, 0, 2}, {0, 7, 0}, {0, 9, 1}}},
        {"other children ignored",
         "<RelationshipTable><Other entryIdx='1' entryVal='2'/><!-- c --><Relationship entryIdx='2' entryVal='1'/>"
         "</RelationshipTable>",
         true, {{0, 1, 0}, {0, 2, 1}}},
        {"another element", "<Relations><Relationship entryIdx='1' entryVal='2'/></Relations>", false,
         {{0, 1, 0}, {3, 4, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RelationshipTable table;
        // A hostile pair is set beforehand, so that reading 0 there proves that the load cleared
        // old contents. The default between different groups is 1, so 0 also tells a loaded table
        // from a new one.
        ASSERT_TRUE(table.SetRelationship(3, 4, 2));
        EXPECT_EQ(LoadText(table, c.xml), c.loaded);
        for (const Probe& p : c.probes)
            EXPECT_EQ(table.GetRelationship(p.row, p.column), p.value) << p.row << "," << p.column;
    }

    RelationshipTable table;
    EXPECT_FALSE(table.Load(xml::Node()));
    // A new table would answer 1 for this pair, so the 0 comes from the load, although it had no
    // element to read.
    EXPECT_EQ(table.GetRelationship(5, 6), 0) << "even a refused load starts all friendly";
}

TEST_F(RelationshipTableTest, EntitiesAskTheGlobalTableOnceItExists) {
    auto def = entitytest::MakeDef("thing", entitytest::JournalEntity::s_classInfo);
    BaseEntity* a = Spawn(*def, "a");
    BaseEntity* b = Spawn(*def, "b");
    ASSERT_TRUE(a != nullptr && b != nullptr);
    // Only b is moved. a stays in group 0, so the two entities use the entries 1, 0 and 0, 1.
    ASSERT_TRUE(b->SetRelationshipGroup(1));

    // No table: friendly to one's own group, neutral to the others.
    EXPECT_EQ(GetEntityRelationship(a, b), RelationshipTable::kNeutral);
    // Neutral counts as neither enemy nor ally, so both questions are answered with no.
    EXPECT_FALSE(BaseEntity::IsEnemy(a, b));
    EXPECT_FALSE(BaseEntity::IsAlly(a, b));

    RelationshipTable* table = RelationshipTable::Create();
    ASSERT_NE(table, nullptr);
    // Creating the table also registers it by name, and the registry holds the same object, not a
    // copy.
    EXPECT_EQ(NamedObjectRegistry::FindObject("RelationshipTable"), table);
    EXPECT_EQ(RelationshipTable::Create(), nullptr) << "one table at a time";
    ASSERT_TRUE(table->SetRelationship(1, 0, RelationshipTable::kHostile)); // b regards a's group as hostile
    // The second entity's group picks the row and the first one's the column: a, b reads entry 1,
    // 0, how b regards a. Swapping the arguments reads entry 0, 1, which is still neutral.
    EXPECT_EQ(GetEntityRelationship(a, b), RelationshipTable::kHostile);
    EXPECT_EQ(GetEntityRelationship(b, a), RelationshipTable::kNeutral);
    EXPECT_TRUE(BaseEntity::IsEnemy(a, b));
    EXPECT_FALSE(BaseEntity::IsEnemy(b, a));
    // This is the entry that b, a reads, so b becomes an ally of a while a stays an enemy of b.
    ASSERT_TRUE(table->SetRelationship(0, 1, RelationshipTable::kFriendly));
    EXPECT_TRUE(BaseEntity::IsAlly(b, a));
    // A missing entity on either side gives neutral, even while the table holds other answers for
    // these groups.
    EXPECT_EQ(GetEntityRelationship(nullptr, b), RelationshipTable::kNeutral);
    EXPECT_EQ(GetEntityRelationship(a, nullptr), RelationshipTable::kNeutral);

    // Releasing has to remove the name from the registry too, or a lookup would return a table
    // that no longer exists.
    RelationshipTable::Release();
    EXPECT_EQ(GetRelationshipTable(), nullptr);
    EXPECT_EQ(NamedObjectRegistry::FindObject("RelationshipTable"), nullptr);
    // The same question was answered with yes while the table existed, so no stale answer is kept.
    EXPECT_FALSE(BaseEntity::IsEnemy(a, b)) << "back to the default answer";
}

TEST_F(RelationshipTableTest, ScriptsSetAndGetThroughTheObject) {
    RelationshipTable* table = RelationshipTable::Create();
    ASSERT_NE(table, nullptr);
    ScriptServer& scripts = GetScriptServer();
    // The script state has to exist before an object can be pushed onto its stack.
    ASSERT_TRUE(scripts.Init());
    ScriptServer::PushObject(scripts.GetState(), table);
    // Takes the pushed object off the stack and makes it a global, the name used by the
    // expressions below.
    lua_setglobal(scripts.GetState(), "RelationshipTable");

    struct Case {
        const char* expression;
        const char* result;
    };
    // The rows share one table and depend on their order. The first stores 2, the refused 7 and
    // the refused group 40 must leave it alone, and the repeated read shows that it is still 2.
    // The reverse pair 5, 2 keeps the default 1.
    const Case cases[] = {
        {"RelationshipTable:SetRelationship(2, 5, 2)", "true"},
        {"RelationshipTable:GetRelationship(2, 5)", "2"},
        {"RelationshipTable:GetRelationship(5, 2)", "1"},
        {"RelationshipTable:SetRelationship(2, 5, 7)", "false"},
        {"RelationshipTable:SetRelationship(40, 5, 1)", "false"},
        {"RelationshipTable:GetRelationship(2, 5)", "2"},
        {"RelationshipTable:GetRelationship(2, 32)", "-1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expression);
        EXPECT_EQ(test::EvalScript(scripts, c.expression), c.result);
    }
    // Read from C++ to show that the scripts changed this very table.
    EXPECT_EQ(table->GetRelationship(2, 5), 2);
}

TEST_F(RelationshipTableTest, RestoredValuesMustAllBeRelationships) {
    RelationshipTable table;
    std::vector<int32_t> values(1024, RelationshipTable::kHostile);
    EXPECT_TRUE(table.RestoreValues(values.data(), 1024));
    // A group is friendly to itself by default, so hostile here can only come from the restored
    // values.
    EXPECT_EQ(table.GetRelationship(7, 7), RelationshipTable::kHostile);
    // Entry 1000 is the pair 31, 8, as 31 * 32 + 8 = 1000. The last check reads that pair, which
    // must still hold the hostile value of the first restore, not the 3.
    values[1000] = 3;
    EXPECT_FALSE(table.RestoreValues(values.data(), 1024));
    EXPECT_FALSE(table.RestoreValues(values.data(), 1023));
    EXPECT_EQ(table.GetRelationship(31, 8), RelationshipTable::kHostile) << "a refused restore changes nothing";
}

} // namespace
} // namespace kyv::ai
