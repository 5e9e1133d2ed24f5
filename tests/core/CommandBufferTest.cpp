/*
 * Checks how console text becomes command calls: the buffer cuts its text into lines, replaces
 * $(name) with cvar values, splits a line into tokens, then calls a command handler or puts an
 * alias's text in front of what is left. The handlers here note what they received in shared
 * globals, which the fixture clears before a test and Run clears before appending. Unrun text and
 * wait counts carry over from one Execute call to the next, and several tests rely on that. Other
 * tests check cvar expansion and the alias table on their own, and the free functions that work on
 * the program's shared tables.
 */
#include "core/CommandBuffer.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/Cvar.h"
#include "core/Log.h"
#include "support/LogCapture.h"

namespace kyv {
namespace {

Cvar s_width("cbtest_width", "1024");
Cvar s_words(CVAR_STRING, "cbtest_words", "two words");
// The value is itself a reference, which shows whether expansion scans its own output again.
Cvar s_reference(CVAR_STRING, "cbtest_reference", "$(cbtest_width)");

using kyv::test::LogCapture;

// What the handlers saw: each call's tokens joined with "|".
std::vector<std::string> s_records;
CommandBuffer* s_seenBuffer = nullptr;

// Joining with "|" keeps token borders visible: rec 'a b' c becomes "rec|a b|c", while the
// unquoted form would give "rec|a|b|c". The active buffer has to be read here, during the call,
// because it changes back once Execute returns.
void Record(const CommandArgs& args) {
    std::string line;
    for (int i = 0; i < args.Count(); ++i) {
        if (i > 0) line += '|';
        line += args[i];
    }
    s_records.push_back(line);
    s_seenBuffer = &GetActiveCommandBuffer();
}

// The wait command's argument rule.
void WaitCommand(const CommandArgs& args) {
    // The count is passed on only when there is exactly one argument. Otherwise Wait gets null,
    // which it treats as 1.
    GetActiveCommandBuffer().Wait(args.Count() == 2 ? args[1] : nullptr);
}

// Puts its own name in front of the buffer again, as a file that runs itself would.
void PrependSelf(const CommandArgs& args) {
    s_records.push_back(args[0]);
    // The record is written before the Prepend, so a run is counted even when the buffer refuses
    // the new text.
    GetActiveCommandBuffer().Prepend(args[0]);
}

class CommandBufferTest : public ::testing::Test {
protected:
    // Needed before the tests expand $(...) references. The ExpandCvarReferences tests do not use
    // this fixture and make the call themselves, so they also work when run alone.
    static void SetUpTestSuite() { CloseCvarRegistration(); }

    void SetUp() override {
        s_records.clear();
        s_seenBuffer = nullptr;
        m_commands.Register("rec", Record, nullptr);
        m_commands.Register("wait", WaitCommand, nullptr);
        m_commands.Register("self", PrependSelf, nullptr);
        // A name that is registered without a handler: it counts as not found, and an alias of the
        // same name can take its place.
        m_commands.Register("nohandler", nullptr, nullptr);
    }

    // Appends text and runs one Execute call.
    std::vector<std::string> Run(const std::string& text) {
        // The records are cleared but the buffer is not, so text or a wait count left by an
        // earlier call still affects this run.
        s_records.clear();
        EXPECT_TRUE(m_buffer->Append(text.c_str()));
        m_buffer->Execute();
        return s_records;
    }

    CommandTable m_commands;
    AliasTable m_aliases;
    // Declared after the two tables whose addresses it receives, so it is built after them and
    // destroyed before them.
    std::unique_ptr<CommandBuffer> m_buffer = std::make_unique<CommandBuffer>(&m_commands, &m_aliases);
};

using Lines = std::vector<std::string>;

TEST_F(CommandBufferTest, SplitsLinesAtSemicolonsAndLineEndsRespectingQuotesAndComments) {
    struct Case {
        const char* text;
        Lines expected;
    };
    // Unknown names are skipped without stopping the lines after them. Commands match regardless
    // of case, yet the handler sees the name as typed, so "REC b" is recorded as "REC|b". A single
    // '/' is ordinary text; only "//" and "#" start a comment.
    const Case cases[] = {
        {"rec a;rec b", {"rec|a", "rec|b"}},
        {"rec \"x;y\"", {"rec|x;y"}},
        {"rec a // b; c", {"rec|a"}},
        {"rec a # b; rec c", {"rec|a"}},
        {"rec a/b;rec c", {"rec|a/b", "rec|c"}},
        {"rec a\nrec b\r\nrec c", {"rec|a", "rec|b", "rec|c"}},
        // A line end ends the line inside quotes as well.
        {"rec \"a\nrec b", {"rec|a", "rec|b"}},
        // A quote toggles inside a comment: the ';' between the quotes and the
        // one after them stay inside the comment.
        {"rec a // \"x;\" ; rec b\nrec c", {"rec|a", "rec|c"}},
        // "#" in quotes survives the split but cuts the line when expanded.
        {"rec \"a#b\";rec c", {"rec|a", "rec|c"}},
        {"rec 'a b' c", {"rec|a b|c"}},
        {"rec a;;  ;rec b", {"rec|a", "rec|b"}},
        {"unknown a;REC b", {"REC|b"}},
        {"nohandler;rec b", {"rec|b"}},
        {"  rec\t a  ", {"rec|a"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Run(c.text), c.expected) << c.text;
        EXPECT_EQ(m_buffer->GetLength(), 0u) << c.text;
    }
}

TEST_F(CommandBufferTest, OverlongLineIsCutAt1023AndTheNextCharacterDropped) {
    // "rec " is 4 characters, and 4 + 1019 = 1023, the longest line that is kept whole. The
    // character after it is consumed, whether it is a separator or not.
    const std::string exact = "rec " + std::string(1019, 'x'); // 1023 characters
    EXPECT_EQ(Run(exact + ";rec b"), (Lines{"rec|" + std::string(1019, 'x'), "rec|b"}));
    // One character more: it is dropped and the rest starts the next line.
    EXPECT_EQ(Run(exact + "!rec b"), (Lines{"rec|" + std::string(1019, 'x'), "rec|b"}));
    // A much longer line: the rest after the cut runs as lines of its own.
    EXPECT_EQ(Run(exact + "!" + exact + "!rec c"),
              (Lines{"rec|" + std::string(1019, 'x'), "rec|" + std::string(1019, 'x'), "rec|c"}));
}

TEST(ExpandCvarReferences, ReplacesKnownCvarsOutsideQuotesAndCutsComments) {
    CloseCvarRegistration();
    struct Case {
        const char* line;
        const char* expected;
    };
    // Text that is not a complete reference to a known cvar stays as written: an unknown name,
    // empty parentheses, a missing ')' or a space after '$'. Quotes protect a reference from being
    // replaced, but they do not protect "#" or "//" from cutting the line.
    const Case cases[] = {
        {"echo $(cbtest_width)", "echo 1024"},
        {"echo $(CBTEST_WIDTH)x", "echo 1024x"},
        {"$(cbtest_width)$(cbtest_width)", "10241024"},
        {"echo $(cbtest_words)", "echo two words"},
        {"echo $(no_such_cvar)", "echo $(no_such_cvar)"},
        {"echo $()", "echo $()"},
        {"echo $(cbtest_width", "echo $(cbtest_width"},
        {"echo $ (cbtest_width)", "echo $ (cbtest_width)"},
        {"echo \"$(cbtest_width)\" $(cbtest_width)", "echo \"$(cbtest_width)\" 1024"},
        // The replacement is not scanned again.
        {"echo $(cbtest_reference)", "echo $(cbtest_width)"},
        {"echo a#b", "echo a"},
        {"echo \"a#b\"", "echo \"a"},
        {"echo \"a//b\" c", "echo \"a"},
        {"echo a/b", "echo a/b"},
        {"// all comment", ""},
        {"", ""},
    };
    for (const Case& c : cases) {
        // Starts with text in it so that a call which leaves the output untouched fails, most of
        // all for the cases that expect an empty result.
        FixedString<1024> out("garbage");
        ExpandCvarReferences(c.line, out);
        EXPECT_STREQ(out.c_str(), c.expected) << c.line;
    }
    FixedString<1024> out("garbage");
    // A null line also empties the output.
    ExpandCvarReferences(nullptr, out);
    EXPECT_TRUE(out.IsEmpty());
}

TEST(ExpandCvarReferences, OutputIsCutAt1024Characters) {
    CloseCvarRegistration();
    // 1020 characters plus the first "1024" fill the output exactly, so nothing of the second
    // replacement fits.
    const std::string line = std::string(1020, 'a') + "$(cbtest_width)$(cbtest_width)";
    FixedString<1024> out;
    ExpandCvarReferences(line.c_str(), out);
    EXPECT_EQ(out.Length(), 1024u);
    EXPECT_EQ(std::string(out.c_str()), std::string(1020, 'a') + "1024");
}

TEST_F(CommandBufferTest, CvarReferencesAreExpandedBeforeSplitting) {
    // The value "two words" is put in before the line is split into tokens, so it arrives as two
    // arguments.
    EXPECT_EQ(Run("rec $(cbtest_width) $(cbtest_words)"), (Lines{"rec|1024|two|words"}));
    EXPECT_EQ(Run("rec \"$(cbtest_width)\""), (Lines{"rec|$(cbtest_width)"}));
}

TEST_F(CommandBufferTest, ExecuteLineReportsWhetherACommandOrAliasWasFound) {
    ASSERT_TRUE(m_aliases.Set("greet", "rec hi"));
    // A handler runs at once, but an alias only has its text placed in the buffer and still
    // returns true. An empty line, a comment, null, an unknown name and a command without a
    // handler all return false.
    EXPECT_TRUE(m_buffer->ExecuteLine("rec a"));
    EXPECT_TRUE(m_buffer->ExecuteLine("greet"));
    EXPECT_FALSE(m_buffer->ExecuteLine("unknown"));
    EXPECT_FALSE(m_buffer->ExecuteLine(""));
    EXPECT_FALSE(m_buffer->ExecuteLine("   // only a comment"));
    EXPECT_FALSE(m_buffer->ExecuteLine("nohandler"));
    EXPECT_FALSE(m_buffer->ExecuteLine(nullptr));
    // The alias's text waits in front of the buffer.
    EXPECT_EQ(std::string(m_buffer->GetText(), m_buffer->GetLength()), "rec hi\n");
}

TEST_F(CommandBufferTest, HandlersSeeTheBufferThatRunsThem) {
    Run("rec a");
    EXPECT_EQ(s_seenBuffer, m_buffer.get());
    // Once Execute has returned, the active buffer is the program's own again.
    EXPECT_EQ(&GetActiveCommandBuffer(), &GetCommandBuffer());
}

TEST_F(CommandBufferTest, AliasTextRunsBeforeTheRestOfTheBuffer) {
    ASSERT_TRUE(m_aliases.Set("both", "rec x;rec y"));
    // Words after the alias name are dropped, and the alias's lines run before "rec z", which was
    // already waiting.
    EXPECT_EQ(Run("both ignored words;rec z"), (Lines{"rec|x", "rec|y", "rec|z"}));
    EXPECT_EQ(Run("BOTH"), (Lines{"rec|x", "rec|y"}));
    // A command of the same name wins over the alias; one without a handler does not.
    ASSERT_TRUE(m_aliases.Set("rec", "rec never"));
    ASSERT_TRUE(m_aliases.Set("nohandler", "rec fallback"));
    EXPECT_EQ(Run("rec a;nohandler"), (Lines{"rec|a", "rec|fallback"}));
    // Finite nesting through several aliases works.
    ASSERT_TRUE(m_aliases.Set("outer", "rec o1;inner;rec o2"));
    ASSERT_TRUE(m_aliases.Set("inner", "rec i1;both;rec i2"));
    // Each expansion goes in front of what is left. "outer" runs o1, then inner puts i1, both and
    // i2 ahead of o2, and both puts x and y ahead of i2; "rec end" comes last.
    EXPECT_EQ(Run("outer;rec end"), (Lines{"rec|o1", "rec|i1", "rec|x", "rec|y", "rec|i2", "rec|o2", "rec|end"}));
}

TEST_F(CommandBufferTest, WaitHoldsTheRestForThatManyCalls) {
    // The call that runs "wait 3" uses up one count itself, because text is still waiting: 3
    // becomes 2. The two calls in the loop bring it to 1 and 0, and the next one runs "rec b".
    EXPECT_EQ(Run("rec a;wait 3;rec b"), (Lines{"rec|a"}));
    for (int call = 1; call <= 2; ++call) {
        m_buffer->Execute();
        EXPECT_TRUE(s_records.size() == 1) << "call " << call;
    }
    m_buffer->Execute();
    EXPECT_EQ(s_records, (Lines{"rec|a", "rec|b"}));
    EXPECT_EQ(m_buffer->GetWaitCount(), 0);
}

TEST_F(CommandBufferTest, FinalWaitDelaysTextAppendedLater) {
    EXPECT_EQ(Run("rec a;wait"), (Lines{"rec|a"}));
    // Nothing follows the wait, so this call does not use up the count.
    EXPECT_EQ(m_buffer->GetWaitCount(), 1);
    // Calls on an empty buffer keep the counter.
    m_buffer->Execute();
    EXPECT_EQ(m_buffer->GetWaitCount(), 1);
    // There is text to hold back now, so this call spends the count, 1 to 0, and runs nothing. The
    // next Execute runs "rec b".
    EXPECT_EQ(Run("rec b"), Lines{});
    EXPECT_EQ(m_buffer->GetWaitCount(), 0);
    m_buffer->Execute();
    EXPECT_EQ(s_records, (Lines{"rec|b"}));
}

TEST_F(CommandBufferTest, WaitCountRule) {
    struct Case {
        const char* text;
        int32_t expected;
    };
    // A missing, zero or non-numeric count becomes 1. Above 100 or below zero it becomes 100.
    // Leading spaces and trailing letters are ignored, so " 7x" gives 7.
    const Case cases[] = {
        {nullptr, 1}, {"0", 1}, {"abc", 1}, {"1", 1}, {"3", 3},
        {"100", 100}, {"101", 100}, {"250", 100}, {"-5", 100}, {" 7x", 7},
    };
    for (const Case& c : cases) {
        m_buffer->SetWaitCount(0);
        m_buffer->Wait(c.text);
        EXPECT_EQ(m_buffer->GetWaitCount(), c.expected) << (c.text ? c.text : "(none)");
    }
    // Setting the counter directly follows a different rule: a negative value becomes 0, not 100.
    m_buffer->SetWaitCount(-4);
    EXPECT_EQ(m_buffer->GetWaitCount(), 0);
}

TEST_F(CommandBufferTest, AliasWithWaitRepeatsEveryNCalls) {
    // The wait takes one count in the call that runs it and one in the next, so the alias runs in
    // every second call: 150 times in 300.
    ASSERT_TRUE(m_aliases.Set("loop", "rec t;wait 2;loop"));
    Run("loop");
    for (int call = 2; call <= 300; ++call) m_buffer->Execute();
    // Runs on calls 1, 3, 5, ...: the nesting bound applies within one call only.
    EXPECT_EQ(s_records.size(), 150u);
}

TEST_F(CommandBufferTest, SelfReferencingAliasesStopAtTheNestingBound) {
    struct Case {
        const char* name;
        const char* value;
        size_t records;
    };
    const Case cases[] = {
        {"direct", "direct", 0},
        // Each expansion at depths 0 .. 63 runs one rec.
        {"counted", "rec hit;counted", CommandBuffer::kMaxNestingDepth},
        {"ping", "pong", 0},
        // Two copies of itself: bounded by the per-call budget.
        {"twice", "twice;twice", 0},
    };
    // Set before the loop so that "ping" and "pong" already form a cycle when the "ping" case
    // runs.
    ASSERT_TRUE(m_aliases.Set("pong", "ping"));
    for (const Case& c : cases) {
        ASSERT_TRUE(m_aliases.Set(c.name, c.value));
        // Created anew for each case, so the check for exactly one message does not count those of
        // earlier cases.
        LogCapture log;
        EXPECT_EQ(Run(c.name).size(), c.records) << c.name;
        // The text that was refused is dropped, not kept for the next call.
        EXPECT_EQ(m_buffer->GetLength(), 0u) << c.name;
        ASSERT_EQ(log.Texts().size(), 1u) << c.name;
        EXPECT_NE(log.Texts()[0].find("not run"), std::string::npos) << log.Texts()[0];
        // The next call starts with a fresh bound.
        EXPECT_EQ(Run("rec ok"), (Lines{"rec|ok"})) << c.name;
    }
}

TEST_F(CommandBufferTest, CommandsThatPrependThemselvesAreBoundedToo) {
    LogCapture log;
    // With a bound of 64 the total is 66: the typed "self", 64 prepended copies and "rec after".
    // The last copy still records itself before its own Prepend is refused.
    EXPECT_EQ(Run("self;rec after").size(), CommandBuffer::kMaxNestingDepth + 2);
    EXPECT_EQ(s_records.back(), "rec|after");
    EXPECT_EQ(log.Texts().size(), 1u);
}

TEST_F(CommandBufferTest, AppendRefusesWhatDoesNotFitWhole) {
    LogCapture log;
    const std::string big(CommandBuffer::kSize - 1, 'a');
    EXPECT_TRUE(m_buffer->Append(big.c_str()));
    // Append must leave one byte free: 65,535 characters fit, one more is refused whole, and an
    // empty string is still accepted.
    EXPECT_EQ(m_buffer->GetLength(), CommandBuffer::kSize - 1);
    EXPECT_TRUE(log.Texts().empty());
    EXPECT_FALSE(m_buffer->Append("b"));
    EXPECT_EQ(m_buffer->GetLength(), CommandBuffer::kSize - 1);
    EXPECT_EQ(log.Texts().size(), 1u);
    EXPECT_TRUE(m_buffer->Append(""));
    EXPECT_FALSE(m_buffer->Append(nullptr));
    m_buffer->Clear();
    EXPECT_EQ(m_buffer->GetLength(), 0u);
    // Appending adds no separator.
    EXPECT_TRUE(m_buffer->Append("rec a"));
    EXPECT_TRUE(m_buffer->Append("b"));
    EXPECT_EQ(std::string(m_buffer->GetText(), m_buffer->GetLength()), "rec ab");
}

TEST_F(CommandBufferTest, PrependPutsTextAndNewlineInFrontWhenItFits) {
    EXPECT_TRUE(m_buffer->Append("rec b"));
    EXPECT_TRUE(m_buffer->Prepend("rec a"));
    EXPECT_EQ(std::string(m_buffer->GetText(), m_buffer->GetLength()), "rec a\nrec b");
    m_buffer->Clear();

    LogCapture log;
    const std::string big(CommandBuffer::kSize - 2, 'a');
    EXPECT_TRUE(m_buffer->Append(big.c_str()));
    // 65,534 characters plus "x" and its newline make 65,536. Unlike Append, Prepend may use the
    // last byte.
    EXPECT_TRUE(m_buffer->Prepend("x")); // fills all 65,536 bytes
    EXPECT_EQ(m_buffer->GetLength(), CommandBuffer::kSize);
    // Even empty text needs room for its newline, so a full buffer refuses it.
    EXPECT_FALSE(m_buffer->Prepend(""));
    EXPECT_FALSE(m_buffer->Append(""));
    EXPECT_EQ(m_buffer->GetLength(), CommandBuffer::kSize);
    EXPECT_EQ(m_buffer->GetText()[0], 'x');
    EXPECT_EQ(m_buffer->GetText()[1], '\n');
    EXPECT_FALSE(m_buffer->Prepend(nullptr));
}

TEST_F(CommandBufferTest, AnAliasThatDoesNotFitIsDropped) {
    // The alias text needs 65,533 characters and a newline, 65,534 bytes in all. With the 5
    // characters of "rec c" still waiting that passes 65,536, so the alias is skipped and "rec c"
    // runs.
    const std::string big(CommandBuffer::kSize - 3, 'a');
    ASSERT_TRUE(m_aliases.Set("big", big.c_str()));
    LogCapture log;
    EXPECT_EQ(Run("rec " + std::string(20, 'b') + ";big;rec c").size(), 2u);
    EXPECT_EQ(s_records.back(), "rec|c");
    EXPECT_EQ(log.Texts().size(), 1u);
}

TEST(AliasTable, SetReplacesIgnoringCaseAndRefusesEmptyNames) {
    AliasTable aliases;
    EXPECT_FALSE(aliases.Set(nullptr, "x"));
    EXPECT_FALSE(aliases.Set("", "x"));
    EXPECT_TRUE(aliases.Set("Go", "rec a"));
    EXPECT_TRUE(aliases.Set("gO", "rec b"));
    EXPECT_EQ(aliases.GetCount(), 1u);
    EXPECT_STREQ(aliases.Get("GO"), "rec b");
    // Setting "gO" changed the value but kept the name as first written.
    EXPECT_STREQ(aliases.GetByIndex(0)->m_name, "Go");
    EXPECT_TRUE(aliases.Set("empty", nullptr));
    // A null value is stored as empty text, so Get can tell it from a missing alias, which gives
    // null.
    EXPECT_STREQ(aliases.Get("empty"), "");
    EXPECT_EQ(aliases.Get("missing"), nullptr);
    EXPECT_EQ(aliases.Get(nullptr), nullptr);
    EXPECT_EQ(aliases.GetByIndex(2), nullptr);
    EXPECT_EQ(aliases.GetByIndex(-1), nullptr);
}

TEST(AliasTable, RemoveMovesTheLastAliasIntoTheFreedSlot) {
    AliasTable aliases;
    for (const char* name : {"a", "b", "c", "d"}) ASSERT_TRUE(aliases.Set(name, name));
    // Slot 1 becomes free and "d" moves into it, giving a, d, c. An index therefore does not stay
    // with its alias across a Remove.
    aliases.Remove("B");
    ASSERT_EQ(aliases.GetCount(), 3u);
    EXPECT_STREQ(aliases.GetByIndex(0)->m_name, "a");
    EXPECT_STREQ(aliases.GetByIndex(1)->m_name, "d");
    EXPECT_STREQ(aliases.GetByIndex(2)->m_name, "c");
    aliases.Remove("unknown");
    aliases.Remove(nullptr);
    EXPECT_EQ(aliases.GetCount(), 3u);
    aliases.Remove("c");
    EXPECT_EQ(aliases.GetCount(), 2u);
    aliases.Clear();
    EXPECT_EQ(aliases.GetCount(), 0u);
    EXPECT_EQ(aliases.Get("a"), nullptr);
}

TEST(AliasTable, The129thAliasIsRefusedWithAMessage) {
    AliasTable aliases;
    for (uint32_t i = 0; i < AliasTable::kMaxAliases; ++i) {
        ASSERT_TRUE(aliases.Set(("a" + std::to_string(i)).c_str(), "v")) << i;
    }
    LogCapture log;
    EXPECT_FALSE(aliases.Set("extra", "v"));
    EXPECT_EQ(aliases.GetCount(), AliasTable::kMaxAliases);
    EXPECT_EQ(aliases.Get("extra"), nullptr);
    EXPECT_EQ(log.Texts().size(), 1u);
    // Replacing an existing alias still works when the table is full.
    EXPECT_TRUE(aliases.Set("A7", "w"));
    EXPECT_STREQ(aliases.Get("a7"), "w");
}

TEST(CommandBufferProgram, FreeFunctionsUseTheProgramTables) {
    // This command goes into the program's own table, which outlives the test, so it has a name of
    // its own.
    ASSERT_NE(RegisterCommand("cbtest_programRecord", Record), nullptr);
    s_records.clear();
    EXPECT_TRUE(ExecuteCommandLine("cbtest_programRecord 1"));
    EXPECT_EQ(s_records, (Lines{"cbtest_programRecord|1"}));
    EXPECT_EQ(s_seenBuffer, &GetCommandBuffer());

    const uint32_t before = GetAliasCount();
    EXPECT_TRUE(SetAlias("cbtest_alias", "cbtest_programRecord 2"));
    EXPECT_EQ(GetAliasCount(), before + 1);
    EXPECT_STREQ(GetAlias("CBTEST_ALIAS"), "cbtest_programRecord 2");
    // A new alias goes at the end, so its index equals the count before it was added.
    EXPECT_STREQ(GetAliasByIndex(int32_t(before))->m_name, "cbtest_alias");
    EXPECT_TRUE(GetCommandBuffer().Append("cbtest_alias"));
    GetCommandBuffer().Execute();
    EXPECT_EQ(s_records.back(), "cbtest_programRecord|2");
    // The table is shared by the whole program, so the alias is taken out again and the count
    // returns to what it was.
    RemoveAlias("cbtest_alias");
    EXPECT_EQ(GetAlias("cbtest_alias"), nullptr);
    EXPECT_EQ(GetAliasCount(), before);
}

} // namespace
} // namespace kyv
