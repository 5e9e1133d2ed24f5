/*
 * Checks the command table: registration, lookup by name and by index, the capacity limit, and the
 * refusals with their log messages. Most tests fill a table of their own; the last goes through
 * the free functions to the table the whole program shares, where commands registered elsewhere
 * may already stand.
 */
#include "core/ConsoleCommand.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/Log.h"
#include "support/LogCapture.h"

namespace kyv {
namespace {

using kyv::test::LogCapture;

int s_calls = 0;
void CountCall(const CommandArgs&) {
    ++s_calls;
}
// A second handler with another address, so that two commands of the same name can differ in more
// than their position.
void OtherCall(const CommandArgs&) {}
void NoCompletion(const CommandArgs&, CompletionList&) {}

TEST(ConsoleCommandTable, RegisterSetsFieldsAndAppendsInOrder) {
    CommandTable table;
    ConsoleCommand* first = table.Register("first", CountCall, NoCompletion);
    ConsoleCommand* second = table.Register("second", nullptr, nullptr);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_STREQ(first->m_name, "first");
    EXPECT_STREQ(first->m_description, "");
    EXPECT_STREQ(first->m_parameters, "");
    EXPECT_EQ(first->m_handler, &CountCall);
    EXPECT_EQ(first->m_completion, &NoCompletion);
    EXPECT_EQ(second->m_handler, nullptr);
    EXPECT_EQ(second->m_completion, nullptr);
    EXPECT_EQ(table.GetCount(), 2u);
    EXPECT_EQ(table.GetByIndex(0), first);
    EXPECT_EQ(table.GetByIndex(1), second);
    // Indexes are signed. One past the end and a negative one both give null instead of reading
    // outside the table.
    EXPECT_EQ(table.GetByIndex(2), nullptr);
    EXPECT_EQ(table.GetByIndex(-1), nullptr);
}

TEST(ConsoleCommandTable, FindIgnoresCaseAndTakesTheFirstRegistered) {
    CommandTable table;
    ConsoleCommand* lower = table.Register("r_reload", CountCall, nullptr);
    // A duplicate name is accepted and gets its own entry, but lookup stops at the first match, so
    // the later command is reachable only by index.
    ConsoleCommand* duplicate = table.Register("R_RELOAD", OtherCall, nullptr);
    ASSERT_NE(duplicate, nullptr);
    EXPECT_EQ(table.Find("r_reload"), lower);
    EXPECT_EQ(table.Find("R_Reload"), lower);
    // The whole name has to match: neither a shorter nor a longer text that shares its beginning
    // finds the command.
    EXPECT_EQ(table.Find("r_reloa"), nullptr);
    EXPECT_EQ(table.Find("r_reload2"), nullptr);
    EXPECT_EQ(table.Find(""), nullptr);
    EXPECT_EQ(table.Find(nullptr), nullptr);
}

TEST(ConsoleCommandTable, RefusesNamelessCommandsWithAMessage) {
    CommandTable table;
    LogCapture log;
    EXPECT_EQ(table.Register(nullptr, CountCall, nullptr), nullptr);
    EXPECT_EQ(table.Register("", CountCall, nullptr), nullptr);
    EXPECT_EQ(table.GetCount(), 0u);
    EXPECT_EQ(log.Lines().size(), 2u);
}

TEST(ConsoleCommandTable, The257thCommandIsRefusedWithAMessage) {
    CommandTable table;
    // Static storage keeps every name valid for as long as any table could refer to it. Eight
    // bytes hold the longest names used, "c255" and "extra", with their terminators.
    static char names[CommandTable::kMaxCommands + 1][8];
    for (uint32_t i = 0; i < CommandTable::kMaxCommands; ++i) {
        snprintf(names[i], sizeof(names[i]), "c%u", i);
        ASSERT_NE(table.Register(names[i], CountCall, nullptr), nullptr) << i;
    }
    snprintf(names[CommandTable::kMaxCommands], 8, "extra");
    // Capture starts after the table is full, so the one line expected below can only come from
    // the refused command.
    LogCapture log;
    EXPECT_EQ(table.Register(names[CommandTable::kMaxCommands], CountCall, nullptr), nullptr);
    EXPECT_EQ(table.GetCount(), CommandTable::kMaxCommands);
    ASSERT_EQ(log.Lines().size(), 1u);
    EXPECT_NE(log.Lines()[0].find("extra"), std::string::npos);
    EXPECT_EQ(table.Find("extra"), nullptr);
    EXPECT_EQ(table.Find("c255"), table.GetByIndex(255));
}

TEST(ConsoleCommandTable, FreeEmptiesTheTable) {
    CommandTable table;
    table.Register("a", CountCall, nullptr);
    table.Register("b", CountCall, nullptr);
    table.Free();
    EXPECT_EQ(table.GetCount(), 0u);
    EXPECT_EQ(table.Find("a"), nullptr);
    EXPECT_EQ(table.GetByIndex(0), nullptr);
    // The table can be filled again afterwards.
    EXPECT_NE(table.Register("a", CountCall, nullptr), nullptr);
    EXPECT_EQ(table.GetCount(), 1u);
}

TEST(ConsoleCommandTable, ProgramTableThroughTheFreeFunctions) {
    // The shared table may hold any number of commands by now, so the test works from the count it
    // finds. New commands are appended, which makes the old count the index of the new one.
    const uint32_t before = GetCommandCount();
    ConsoleCommand* command = RegisterCommand("cctest_programCommand", CountCall);
    ASSERT_NE(command, nullptr);
    EXPECT_EQ(GetCommandCount(), before + 1);
    EXPECT_EQ(FindCommand("CCTEST_PROGRAMCOMMAND"), command);
    EXPECT_EQ(GetCommandByIndex(int32_t(before)), command);
    EXPECT_EQ(&GetCommandTable(), &GetCommandTable());
}

} // namespace
} // namespace kyv
