/*
 * Exercises a process-wide table that maps names to object pointers. Entries sit in one contiguous
 * run, so the tests walk it with plain pointers from GetBegin to GetEnd and measure positions by
 * subtraction. A fixture empties the table around each test, and its objects serve only as
 * distinct addresses. The tests cover registration order, both forms of Find, name ownership with
 * and without an object, erasing by entry and by range, and refused input, where a captured log
 * shows whether a message was written.
 */
#include "core/NamedObjectRegistry.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "core/Log.h"
#include "support/LogCapture.h"

namespace kyv {
namespace {

using kyv::test::LogCapture;

class NamedObjectRegistryTest : public ::testing::Test {
protected:
    // The table is static and outlives a test, so it is cleared on both sides: entries from
    // elsewhere in the process cannot disturb the counts, and addresses inside m_objects do not
    // stay behind once the fixture is gone.
    void SetUp() override { NamedObjectRegistry::Clear(); }
    void TearDown() override { NamedObjectRegistry::Clear(); }

    // Copies the names in table order, so that one comparison checks order, count and spelling
    // together.
    std::vector<std::string> Names() const {
        std::vector<std::string> names;
        for (auto* e = NamedObjectRegistry::GetBegin(); e != NamedObjectRegistry::GetEnd(); ++e) {
            names.emplace_back(e->m_name.c_str());
        }
        return names;
    }

    int m_objects[8] = {};
};

TEST_F(NamedObjectRegistryTest, RegisterAppendsInOrderAndFindsByExactName) {
    EXPECT_TRUE(NamedObjectRegistry::Register("UiManager", &m_objects[0]));
    EXPECT_TRUE(NamedObjectRegistry::Register("UiDrawer", &m_objects[1]));
    EXPECT_TRUE(NamedObjectRegistry::Register("EntityContainer", &m_objects[2]));
    EXPECT_EQ(Names(), (std::vector<std::string>{"UiManager", "UiDrawer", "EntityContainer"}));

    EXPECT_EQ(NamedObjectRegistry::FindObject("UiDrawer"), &m_objects[1]);
    NamedObjectEntry* entry = NamedObjectRegistry::Find("EntityContainer");
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry - NamedObjectRegistry::GetBegin(), 2);

    // Byte-for-byte: case, prefixes and extensions do not match.
    for (const char* miss : std::initializer_list<const char*>{"uimanager", "UiManage", "UiManagerX", "", nullptr}) {
        EXPECT_EQ(NamedObjectRegistry::Find(miss), nullptr) << (miss ? miss : "(null)");
        EXPECT_EQ(NamedObjectRegistry::FindObject(miss), nullptr);
    }
}

// The range form reports a miss with the end of the range it was given, while the form that takes
// only a name returns null.
TEST_F(NamedObjectRegistryTest, FindInRangeAnswersLastWhenAbsent) {
    NamedObjectRegistry::Register("A", &m_objects[0]);
    NamedObjectRegistry::Register("B", &m_objects[1]);
    NamedObjectRegistry::Register("C", &m_objects[2]);
    auto* begin = NamedObjectRegistry::GetBegin();
    auto* end = NamedObjectRegistry::GetEnd();
    EXPECT_EQ(NamedObjectRegistry::Find(begin, end, "B"), begin + 1);
    EXPECT_EQ(NamedObjectRegistry::Find(begin, end, "D"), end);
    // Only the given range is searched.
    EXPECT_EQ(NamedObjectRegistry::Find(begin + 2, end, "B"), end);
    // "C" sits at begin + 2, outside this one-entry range. The answer begin + 1 still points at
    // the live entry "B", so a caller must compare the result with its own end before using it.
    EXPECT_EQ(NamedObjectRegistry::Find(begin, begin + 1, "C"), begin + 1);
    EXPECT_EQ(NamedObjectRegistry::Find(begin, end, nullptr), end);
}

TEST_F(NamedObjectRegistryTest, SecondRegistrationOfATakenNameIsRefused) {
    ASSERT_TRUE(NamedObjectRegistry::Register("FontManager", &m_objects[0]));
    EXPECT_FALSE(NamedObjectRegistry::Register("FontManager", &m_objects[1]));
    EXPECT_EQ(NamedObjectRegistry::GetCount(), 1u);
    EXPECT_EQ(NamedObjectRegistry::FindObject("FontManager"), &m_objects[0]);
}

TEST_F(NamedObjectRegistryTest, ErasedNameCanBeRegisteredAgain) {
    ASSERT_TRUE(NamedObjectRegistry::Register("RelationshipTable", &m_objects[0]));
    NamedObjectRegistry::Erase(NamedObjectRegistry::Find("RelationshipTable"));
    EXPECT_EQ(NamedObjectRegistry::GetCount(), 0u);
    EXPECT_EQ(NamedObjectRegistry::Find("RelationshipTable"), nullptr);
    EXPECT_TRUE(NamedObjectRegistry::Register("RelationshipTable", &m_objects[1]));
    EXPECT_EQ(NamedObjectRegistry::FindObject("RelationshipTable"), &m_objects[1]);
}

TEST_F(NamedObjectRegistryTest, EntryWithoutObjectStaysFirstUntilErased) {
    ASSERT_TRUE(NamedObjectRegistry::Register("X", nullptr));
    // A null entry does not take the name.
    ASSERT_TRUE(NamedObjectRegistry::Register("X", &m_objects[0]));
    EXPECT_EQ(NamedObjectRegistry::GetCount(), 2u);
    // The null entry is found first ...
    EXPECT_EQ(NamedObjectRegistry::Find("X"), NamedObjectRegistry::GetBegin());
    EXPECT_EQ(NamedObjectRegistry::FindObject("X"), nullptr);
    // ... but the later entry holding an object still makes the name taken.
    EXPECT_FALSE(NamedObjectRegistry::Register("X", &m_objects[1]));
    EXPECT_EQ(NamedObjectRegistry::GetCount(), 2u);

    // Find yields the null entry at position 0. Once that is erased, the entry holding
    // m_objects[0] becomes the first "X" and lookups reach it.
    NamedObjectRegistry::Erase(NamedObjectRegistry::Find("X"));
    EXPECT_EQ(NamedObjectRegistry::FindObject("X"), &m_objects[0]);
}

TEST_F(NamedObjectRegistryTest, EraseRangeMovesLaterEntriesUp) {
    for (int i = 0; i < 5; ++i) {
        // The buffer lives for one pass only, so the lookups after the loop work only if the entry
        // keeps its own characters. i = 3 gives "D".
        const char name[2] = {char('A' + i), 0};
        ASSERT_TRUE(NamedObjectRegistry::Register(name, &m_objects[i]));
    }
    auto* begin = NamedObjectRegistry::GetBegin();
    // The range is half-open: B and C go, D and E move to positions 1 and 2. begin is used again
    // below, so erasing must leave the table's storage where it is.
    NamedObjectRegistry::Erase(begin + 1, begin + 3);
    EXPECT_EQ(Names(), (std::vector<std::string>{"A", "D", "E"}));
    EXPECT_EQ(NamedObjectRegistry::FindObject("D"), &m_objects[3]);
    EXPECT_EQ(NamedObjectRegistry::FindObject("E"), &m_objects[4]);

    // An empty range changes nothing.
    NamedObjectRegistry::Erase(begin + 1, begin + 1);
    EXPECT_EQ(NamedObjectRegistry::GetCount(), 3u);
    // The last entry.
    NamedObjectRegistry::Erase(begin + 2, NamedObjectRegistry::GetEnd());
    EXPECT_EQ(Names(), (std::vector<std::string>{"A", "D"}));
}

TEST_F(NamedObjectRegistryTest, EraseOfARangeOutsideTheRegistryIsIgnored) {
    NamedObjectRegistry::Register("A", &m_objects[0]);
    NamedObjectRegistry::Register("B", &m_objects[1]);
    auto* begin = NamedObjectRegistry::GetBegin();
    auto* end = NamedObjectRegistry::GetEnd();
    NamedObjectEntry outside[2] = {};
    struct Case {
        const char* what;
        NamedObjectEntry* first;
        NamedObjectEntry* last;
    };
    // Two entries are registered, so end + 1 lies one past the count. Each bad range must leave
    // both entries in place and log exactly one line.
    const Case cases[] = {
        {"reversed", begin + 1, begin},
        {"past the count", begin + 1, end + 1},
        {"null", nullptr, begin + 1},
        {"foreign array", outside, outside + 1},
    };
    for (const Case& c : cases) {
        LogCapture log;
        NamedObjectRegistry::Erase(c.first, c.last);
        EXPECT_EQ(NamedObjectRegistry::GetCount(), 2u) << c.what;
        EXPECT_EQ(log.Lines().size(), 1u) << c.what;
    }
    // Erasing the entry of a name that is not registered does nothing.
    NamedObjectRegistry::Erase(NamedObjectRegistry::Find("missing"));
    EXPECT_EQ(NamedObjectRegistry::GetCount(), 2u);
}

TEST_F(NamedObjectRegistryTest, BadNamesAreRefusedWithALogLine) {
    // 31 characters is the longest accepted name and 32 the first length refused.
    const std::string longest(31, 'n');
    const std::string tooLong(32, 'n');
    struct Case {
        const char* name;
        bool accepted;
    };
    const Case cases[] = {
        {nullptr, false},
        {"", false},
        {tooLong.c_str(), false},
        {longest.c_str(), true},
    };
    for (const Case& c : cases) {
        LogCapture log;
        EXPECT_EQ(NamedObjectRegistry::Register(c.name, &m_objects[0]), c.accepted);
        // Ties the log to the result: a refusal must have written something, an accepted name
        // nothing.
        EXPECT_EQ(log.Lines().empty(), c.accepted);
    }
    EXPECT_EQ(NamedObjectRegistry::GetCount(), 1u);
    EXPECT_EQ(NamedObjectRegistry::FindObject(longest.c_str()), &m_objects[0]);
}

TEST_F(NamedObjectRegistryTest, FullTableRefusesWithALogLine) {
    char name[16];
    for (uint32_t i = 0; i < NamedObjectRegistry::kCapacity; ++i) {
        // All the names share one object, which is allowed: a registration is refused for a
        // repeated name, not for a repeated pointer.
        std::snprintf(name, sizeof(name), "obj%u", i);
        ASSERT_TRUE(NamedObjectRegistry::Register(name, &m_objects[0])) << i;
    }
    LogCapture log;
    EXPECT_FALSE(NamedObjectRegistry::Register("oneMore", &m_objects[1]));
    EXPECT_EQ(NamedObjectRegistry::GetCount(), NamedObjectRegistry::kCapacity);
    ASSERT_EQ(log.Lines().size(), 1u);
    EXPECT_NE(log.Lines()[0].find("oneMore"), std::string::npos);
    // A taken name is still answered with a plain refusal.
    EXPECT_FALSE(NamedObjectRegistry::Register("obj0", &m_objects[1]));
    // Finding obj127 needs a capacity of at least 128, so a smaller kCapacity breaks this line.
    EXPECT_EQ(NamedObjectRegistry::FindObject("obj127"), &m_objects[0]);
}

} // namespace
} // namespace kyv
