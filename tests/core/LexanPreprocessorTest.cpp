/*
 * Feeds short texts to a Lexan reader and checks what its preprocessor makes of them: macros,
 * conditional blocks, dollar-sign cvar substitution and includes. Most tests go through Tokens,
 * which loads a text from memory, reads it to the end and folds the tokens and the final state
 * into one string. Error cases put a LogCapture around the read and compare the logged lines, with
 * source name and line number. Included files come from the shared map g_lexanFiles through
 * LexanTestLoader, and the names the reader asked for are checked in g_lexanAsked. The fixture
 * installs that loader before each test and afterwards checks that the static read buffers in use
 * are back at their earlier count.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "core/Cvar.h"
#include "core/Lexan.h"
#include "core/Log.h"
#include "core/ReadBuffers.h"
#include "support/LogCapture.h"

#include "LexanTestSupport.h"

namespace kyv {
namespace {

// Cvars that the dollar-sign substitution reads (program-wide registry).
Cvar s_lexanWidth("lexan_test_width", "1024");
// The value holds double quotes itself. When it is substituted, the string token ends at the first
// inner quote, so DollarReadsACvar gets "Ravock " with the trailing blank and without the rest.
Cvar s_lexanTitle(CVAR_STRING, "lexan_test_title", "Ravock \"two\"");
// Reached only through its registered name, which DollarReadsACvar writes as $lexan_test_scale; no
// test uses the C++ variable.
Cvar s_scale("lexan_test_scale", "0.5", nullptr, 0, 0.0f, 10.0f);

using kyv::test::g_lexanAsked;
using kyv::test::g_lexanFiles;
using kyv::test::LexanTestLoader;
using kyv::test::LogCapture;

// One reader per test, with the file loader and the buffer count set up around it. The loader and
// the two maps are shared by the whole program, so a test must not rely on what another one left
// in them.
class LexanPreprocessorTest : public ::testing::Test {
protected:
    // Runs once before the first test of the suite. The cvars above are namespace-scope objects
    // and have been constructed by then, so they are registered before registration closes.
    static void SetUpTestSuite() { CloseCvarRegistration(); }

    // The buffers are created before they are counted. The count is a starting value and not
    // assumed to be zero, so buffers held elsewhere do not disturb the check in TearDown.
    void SetUp() override {
        ReadBuffers::Create();
        Lexan::SetFileLoader(&LexanTestLoader);
        g_lexanFiles.clear();
        g_lexanAsked.clear();
        m_buffersInUse = ReadBuffers::GetStaticBuffersInUse();
    }
    // Clear has to come before the count: a loaded file keeps its static buffer until then, and
    // m_lexan itself is destroyed only after TearDown has run.
    void TearDown() override {
        m_lexan.Clear();
        Lexan::SetFileLoader(nullptr);
        EXPECT_EQ(ReadBuffers::GetStaticBuffersInUse(), m_buffersInUse);
    }
    // Static buffers in use when the test began; TearDown expects the same number again.
    uint32_t m_buffersInUse = 0;

    // The texts of every token of text, with "|" for the end and "!" after an
    // error (the read that failed).
    std::string Tokens(const std::string& text, uint32_t flags = 0, const char* name = "test") {
        // Kept in the member because LoadMemory gets a bare pointer and a length, while the
        // argument is mostly a temporary that dies with the calling statement. Tests go on using
        // m_lexan after that.
        m_text = text;
        // The ASSERT macros return without a value and cannot be used in a function that returns a
        // string, so a refused load is only recorded here.
        EXPECT_TRUE(m_lexan.LoadMemory(m_text.data(), m_text.size(), name, flags));
        return ReadRest();
    }
    // Reads from wherever the reader stands, so tests can also call it after LoadFile or after
    // reading some tokens by hand. The end mark always has a blank before it: two names give "x y
    // |", no token at all gives " |" or " !". Strings get their quotes back, since the token text
    // excludes them; character literals do not, so 'c' shows as a plain c.
    std::string ReadRest() {
        std::string out;
        LexanToken t;
        while (m_lexan.ReadToken(t)) {
            if (!out.empty()) out += ' ';
            if (t.Kind() == LEXAN_STRING) out += '"';
            out.append(t.m_begin, t.Length());
            if (t.Kind() == LEXAN_STRING) out += '"';
        }
        return out + (m_lexan.IsFailed() ? " !" : " |");
    }

    // Declared before m_lexan and therefore destroyed after it, so the text outlives the reader
    // that was given its address.
    std::string m_text;
    Lexan m_lexan;
};

// ---------------------------------------------------------------------------
// Macros

TEST_F(LexanPreprocessorTest, DefineAndRedefine) {
    // A new definition replaces the old one without an error and holds from its own line on: the
    // MAX between the two definitions still gives 10.
    EXPECT_EQ(Tokens("#define MAX 10\nMAX\n#define MAX 20\nMAX MAX"), "10 20 20 |");
    LexanToken t;
    const std::string text = "#define MAX 10\nx = MAX;";
    ASSERT_TRUE(m_lexan.LoadMemory(text.data(), text.size(), "t", 0));
    ASSERT_TRUE(m_lexan.ReadToken(t));
    ASSERT_TRUE(m_lexan.ReadToken(t));
    ASSERT_TRUE(m_lexan.ReadToken(t));
    // The third token, after "x" and "=", is the expansion. The whole kind word is compared,
    // because m_kind carries the number form beside the kind.
    EXPECT_EQ(t.m_kind, uint32_t(LEXAN_NUMBER) | LEXAN_DECIMAL);
    EXPECT_EQ(t.GetInt(), 10);
    EXPECT_EQ(t.m_line, 2); // an expansion carries the line of the name it replaces
    EXPECT_EQ(t.m_newlines, 0);
    // The token after an expansion in the middle of a line stays on the line.
    ASSERT_TRUE(m_lexan.ReadTokenOnLine(t));
    EXPECT_TRUE(t.Equals(";"));
}

TEST_F(LexanPreprocessorTest, MacrosWithArguments) {
    const char* add = "#define ADD(a, b) a + b\n";
    // The comma inside the inner parentheses does not separate arguments. ADD therefore gets two,
    // "1" and "(2, 3)", and not three.
    EXPECT_EQ(Tokens(std::string(add) + "ADD(1, (2, 3))"), "1 + ( 2 , 3 ) |");
    // A blank may stand between the name and "(" in a call, an argument may have several tokens,
    // and a comment inside it vanishes.
    EXPECT_EQ(Tokens(std::string(add) + "ADD (x /* c */ y, \"s\")"), "x y + \"s\" |");
    // The two arguments become a single token; had they stayed apart, the result would read "x y
    // |".
    EXPECT_EQ(Tokens("#define CAT(a, b) a ## b\nCAT(x, y)"), "xy |");
    // In standard C the blank would make ID a macro without parameters whose body is "(x) x". Here
    // it still takes an argument.
    EXPECT_EQ(Tokens("#define ID (x) x\nID(5)"), "5 |"); // a blank before "(" does not matter
    // With no parameters the call still needs its parentheses, and blanks before and inside them
    // are allowed.
    EXPECT_EQ(Tokens("#define NONE() done\nNONE() NONE ( )"), "done done |");
    // Empty parentheses are accepted for one parameter: the argument is then empty and only the
    // brackets remain.
    EXPECT_EQ(Tokens("#define ONE(a) [a]\nONE() ONE('c')"), "[ ] [ c ] |");
    EXPECT_EQ(Tokens("#define Q(a) a\nQ(\"str\")"), "\"str\" |");
    // Argument names inside strings are not replaced; strings never expand.
    EXPECT_EQ(Tokens("#define S(a) \"a\" a\n#define N 1\nS(2) \"N\""), "\"a\" 2 \"N\" |");
    // Multi-line body with a continuation.
    EXPECT_EQ(Tokens("#define LONG(a) a \\\n  + a\nLONG(4) end"), "4 + 4 end |");
    // A macro that expands to the name of a macro with arguments.
    EXPECT_EQ(Tokens("#define ADD(a, b) a + b\n#define CALL ADD\nCALL(1, 2)"), "1 + 2 |");
}

TEST_F(LexanPreprocessorTest, SixteenArgumentsAreTheLimit) {
    std::string params, args, body;
    for (int i = 0; i < 16; ++i) {
        params += (i ? "," : "") + std::string("p") + std::to_string(i);
        args += (i ? "," : "") + std::to_string(i);
        // Each name goes in front of the earlier ones, so the body runs from p15 down to p0. The
        // reversed output then proves that arguments are matched by position and not just copied
        // through.
        body = "p" + std::to_string(i) + " " + body;
    }
    std::string expected;
    for (int i = 15; i >= 0; --i) expected += std::to_string(i) + " ";
    // The expected text already ends in a blank after the last 0, so only the end mark is added.
    EXPECT_EQ(Tokens("#define F(" + params + ") " + body + "\nF(" + args + ")"), expected + "|");

    LogCapture log(LOG_ALL, LogCapture::Dispatcher::Create);
    // The seventeenth parameter is refused while the definition is read; the macro need not be
    // called.
    EXPECT_EQ(Tokens("#define F(" + params + ",extra) x\n"), " !");
    EXPECT_EQ(
        log.Texts(LOG_ERROR),
        std::vector<std::string>{"test(1)Parser: #define - too many arguments in macro 'F' (at most 16)"});
}

TEST_F(LexanPreprocessorTest, MacroErrors) {
    struct Case {
        const char* text;
        const char* tokens;
        const char* error;
    };
    // A wrong definition is reported on its own line, a wrong call on the line of the call. The
    // end of the text counts as a line end, so "#define" alone gives the same message as "#define"
    // with a line behind it. In the last two cases the expansions never come to an end and the
    // nesting limit stops them. A and B take turns there, so 'B' in the message means that an
    // even-numbered expansion was refused.
    const Case cases[] = {
        {"#define ADD(a, b) a + b\nADD(1)", " !",
         "test(2)Parser: Number of arguments in macro 'ADD' not equal definition, expected 2, but has 1"},
        {"#define ADD(a, b) a + b\nADD(1,2,3)", " !",
         "test(2)Parser: Number of arguments in macro 'ADD' not equal definition, expected 2, but has 3"},
        {"#define ADD(a, b) a + b\nx ADD y", "x !", "test(2)Parser: Expected '(' while macro expansion"},
        {"#define ADD(a, b) a + b\nADD(1, 2", " !", "test(2)Parser: missing ')' in arguments of macro 'ADD'"},
        {"#define\nx", " !", "test(1)Parser: #define - expected a define name, found 'newline'"},
        {"#define", " !", "test(1)Parser: #define - expected a define name, found 'newline'"},
        {"#define F(\nx", " !", "test(1)Parser: #define - expected argument name, found 'newline'"},
        {"#define F(a\nx", " !",
         "test(1)Parser: #define - expected ',' or ')' while arguments enumerating, found 'newline'"},
        {"#define A A\nA", " !", "test(2)Parser: macro 'A' nested too deeply (256 sources)"},
        {"#define A B\n#define B A\nA", " !", "test(3)Parser: macro 'B' nested too deeply (256 sources)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Made anew for each case, so it holds only the lines of that case. Comparing the whole
        // list also proves that one mistake gives one error and no follow-up messages.
        LogCapture log(LOG_ALL, LogCapture::Dispatcher::Create);
        EXPECT_EQ(Tokens(c.text), c.tokens);
        EXPECT_EQ(log.Texts(LOG_ERROR), std::vector<std::string>{c.error});
    }
}

TEST_F(LexanPreprocessorTest, BodyAndExpansionLimits) {
    // One capture serves the whole test, so errors add up: the three failing texts give entries 0,
    // 1 and 2, and the accepted texts between them must add none.
    LogCapture log(LOG_ALL, LogCapture::Dispatcher::Create);
    // The loop stops at 1640 copies of "word ", which is 8200 bytes and so 12 more than a body may
    // have.
    std::string body;
    while (body.size() < 8200) body += "word ";
    EXPECT_EQ(Tokens("#define BIG " + body + "\nBIG"), " !");
    ASSERT_EQ(log.Texts(LOG_ERROR).size(), 1u);
    EXPECT_EQ(log.Texts(LOG_ERROR)[0],
              "test(1)Parser: #define - body of macro 'BIG' is too long (at most 8188 bytes)");

    // An expansion that does not fit the expansion buffer.
    const std::string argument(4000, 'x');
    // Nine copies of 4000 characters with eight blanks between them need 36008 bytes, more than
    // the 32764 of the buffer. Eight copies with seven blanks need 32007 and fit.
    EXPECT_EQ(Tokens("#define R(a) a a a a a a a a a\nR(" + argument + ")"), " !");
    ASSERT_EQ(log.Texts(LOG_ERROR).size(), 2u);
    EXPECT_EQ(log.Texts(LOG_ERROR)[1],
              "test(2)Parser: expansion of macro 'R' does not fit the expansion buffer (32764 bytes)");

    // Eight copies fit.
    std::string text = Tokens("#define R(a) a a a a a a a a\nR(" + argument + ")");
    // Eight tokens with a blank after each make 8 * 4001 characters. The last blank belongs to the
    // end mark, whose "|" is the one character more.
    EXPECT_EQ(text.size(), 8 * 4001 + 1u);

    // Macro names have at most 63 characters.
    const std::string name(64, 'n');
    EXPECT_EQ(Tokens("#define " + name + " 1\n"), " !");
    ASSERT_EQ(log.Texts(LOG_ERROR).size(), 3u);
    EXPECT_EQ(log.Texts(LOG_ERROR)[2], "test(1)Parser: #define - macro name '" + name + "' is too long");
    // Dropping one character leaves 63, the longest name that is accepted, and the macro works as
    // usual.
    EXPECT_EQ(Tokens("#define " + name.substr(1) + " 1\n" + name.substr(1)), "1 |");
}

// Each call writes about 19 bytes, so 5000 calls write about 95000, almost three times the
// expansion buffer. The text reads through only if the space of a finished expansion is used
// again.
TEST_F(LexanPreprocessorTest, ManyExpansionsInARowReuseTheBuffer) {
    std::string text = "#define V(a) (a a)\n";
    for (int i = 0; i < 5000; ++i) text += "V(12345678) ";
    const std::string tokens = Tokens(text);
    EXPECT_EQ(tokens.size(), 5000 * std::string("( 12345678 12345678 ) ").size() + 1);
    EXPECT_FALSE(m_lexan.IsFailed());
}

// A call nested n deep in a macro that repeats its argument four times
// unfolds into 4^n tokens: 61 bytes make 67 million.
const char kRepeatFour[] = "#define f(x) x x x x\n";
// Builds only the call, for example "f(f(a))" for depth 2, so that a test can put the definition
// of f somewhere else, as the skipped block case does.
std::string NestedCall(int depth) {
    std::string text;
    for (int i = 0; i < depth; ++i) text += "f(";
    text += "a";
    for (int i = 0; i < depth; ++i) text += ")";
    return text;
}
std::string NestedCallBomb(int depth) {
    return kRepeatFour + NestedCall(depth);
}

TEST_F(LexanPreprocessorTest, ExpansionBombsStopWithOneError) {
    // Names of 8000 characters: the byte bound comes before the token bound.
    const std::string longName(8000, 'n');
    // One D gives 10 C and so 100 B, each of which writes 8000 bytes: 800000 bytes for 100 names.
    // A hundred D would write 80000000 bytes, above the bound of 67108864, while their 10000 names
    // stay far below 262144 tokens. The body of B must itself stay within the 8188 bytes allowed
    // for a body.
    std::string byteBomb = "#define B " + longName + "\n#define C B B B B B B B B B B\n#define D C C C C C C C C C C\n";
    for (int i = 0; i < 100; ++i) byteBomb += "D ";
    struct Case {
        const char* name;
        std::string text;
        const char* error;
    };
    // The second case shows that macros are expanded in skipped blocks too, so the bound has to
    // hold there although no token reaches the caller.
    const Case cases[] = {
        {"nested calls", NestedCallBomb(13), "macro expansions give more than 262144 tokens"},
        {"in a skipped block", kRepeatFour + ("#if 0\n" + NestedCall(13) + "\n#endif\nafter"),
         "macro expansions give more than 262144 tokens"},
        {"long expansions", byteBomb, "macro expansions write more than 67108864 bytes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture log(LOG_ALL, LogCapture::Dispatcher::Create);
        // The load itself succeeds in each case; expansion happens while tokens are read, and the
        // loop below ends because the reader fails.
        m_text = c.text;
        ASSERT_TRUE(m_lexan.LoadMemory(m_text.data(), m_text.size(), "test"));
        uint32_t tokens = 0;
        LexanToken t;
        while (m_lexan.ReadToken(t)) ++tokens;
        EXPECT_TRUE(m_lexan.IsFailed());
        EXPECT_LE(tokens, Lexan::kMaxExpandedTokens);
        const std::vector<std::string> errors = log.Texts(LOG_ERROR);
        ASSERT_EQ(errors.size(), 1u);
        // Only a part of the message is looked for, since the source line in front of it differs
        // between the cases.
        EXPECT_NE(errors[0].find(c.error), std::string::npos) << errors[0];
    }
    // Heavy but bounded use still reads whole.
    EXPECT_EQ(Tokens(NestedCallBomb(7)).size(), std::string("a ").size() * 16384 - 1 + 2);
}

TEST_F(LexanPreprocessorTest, ReadersThatGoOnAfterErrorsStopAfterABoundedNumber) {
    LogCapture log(LOG_ALL, LogCapture::Dispatcher::Create);
    m_text = NestedCallBomb(13);
    ASSERT_TRUE(m_lexan.LoadMemory(m_text.data(), m_text.size(), "test"));
    // A reader that reports every token it cannot use and reads on.
    LexanToken t;
    // RecoverableError logs a line but lets reading go on, so without a bound this loop would run
    // for as long as the expansion gives tokens.
    int reported = 0;
    while (m_lexan.ReadToken(t)) {
        m_lexan.RecoverableError("can't analyze '%s' token", t.ToString().c_str());
        ++reported;
    }
    // The first 32 calls log their own message. The 33rd logs the stop message in its place and
    // makes the reader fail, so the loop ends with 33 reports and 33 lines.
    EXPECT_EQ(reported, Lexan::kMaxErrors + 1);
    EXPECT_TRUE(m_lexan.IsFailed());
    // A reader that keeps raising errors after the stop adds no lines.
    for (int i = 0; i < 100; ++i) m_lexan.Error("still failing");
    const std::vector<std::string> lines = log.Texts(LOG_ALL);
    ASSERT_EQ(lines.size(), size_t(Lexan::kMaxErrors) + 1);
    EXPECT_EQ(lines[0], "test(2)Parser: can't analyze 'a' token");
    EXPECT_EQ(lines.back(), "test(2)Parser: more than 32 errors, reading stopped");
    // Calls after the stop are still counted, though not logged: 33 from the loop and 100 from the
    // Error calls make 133.
    EXPECT_EQ(m_lexan.GetErrorCount(), Lexan::kMaxErrors + 101);

    // A new text starts counting again.
    log.Clear();
    EXPECT_EQ(Tokens("x y"), "x y |");
    EXPECT_EQ(m_lexan.GetErrorCount(), 0);
    m_lexan.RecoverableError("one");
    // A single recoverable error leaves the reader usable; it takes more than kMaxErrors of them
    // to stop it.
    EXPECT_FALSE(m_lexan.IsFailed());
    EXPECT_EQ(log.Size(), 1u);
}

// ---------------------------------------------------------------------------
// Conditionals

TEST_F(LexanPreprocessorTest, IfExpressions) {
    struct Case {
        const char* expression;
        bool value;
    };
    // A value standing alone is cut to an integer, so 0.5 is false, but comparisons use the
    // fraction: 0.5 > 0 holds. Comparisons bind tighter than the logical operators: "MAX == 10 ||
    // 0" is (10 == 10) || 0. Names that are no macros compare by their text with == and !=, and
    // one standing alone is false.
    const Case cases[] = {
        {"1", true},
        {"0", false},
        {"0.5", false}, // integer value
        {"0.5 > 0", true},
        {"2 >= 2", true},
        {"1 <= 0.5", false},
        {"3 < 0x4", true},
        {"1 || 0 && 0", true},
        {"0 && 1 || 1", false}, // groups to the right: 0 && (1 || 1)
        {"(0 && 1) || 1", true},
        {"((1))", true},
        {"FOO == FOO", true},
        {"FOO != BAR", true},
        {"FOO == BAR", false},
        {"name", false},
        {"MAX > 5", true},
        {"MAX == 10", true},
        {"MAX == 10 || 0", true},
        {"MAX == 9 && 1", false},
        {"$lexan_test_width == 1024", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expression);
        LogCapture log(LOG_ALL, LogCapture::Dispatcher::Create);
        // The "end" behind #endif proves that reading goes on normally after either branch.
        const std::string text = "#define MAX 10\n#if " + std::string(c.expression) + "\nyes\n#else\nno\n#endif\nend";
        EXPECT_EQ(Tokens(text), std::string(c.value ? "yes" : "no") + " end |");
        EXPECT_TRUE(log.Texts(LOG_ERROR).empty());
    }
}

TEST_F(LexanPreprocessorTest, IfExpressionErrors) {
    struct Case {
        const char* text;
        const char* error;
    };
    // Names can be compared for equality but not by size, so "abc > 1" is an error. A value that
    // is needed and not there gives one message, whether the line or the whole text ends.
    const Case cases[] = {
        {"#if abc > 1\n#endif", "test(1)Parser: Expect numeral operands in #if directive"},
        {"#if 1)\n#endif", "test(1)Parser: Redundant ')' in #if directive"},
        {"#if", "test(1)Parser: expected value in #if directive"},
        {"#if 1 ==", "test(1)Parser: expected value in #if directive"},
        {"#if\n#endif", "test(1)Parser: expected value in #if directive"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        LogCapture log(LOG_ALL, LogCapture::Dispatcher::Create);
        EXPECT_EQ(Tokens(c.text), " !");
        EXPECT_EQ(log.Texts(LOG_ERROR), std::vector<std::string>{c.error});
    }
}

TEST_F(LexanPreprocessorTest, LongExpressionsAreBounded) {
    std::string chain = "1";
    for (int i = 0; i < 200; ++i) chain += " && 1";
    EXPECT_EQ(Tokens("#if " + chain + "\nyes\n#endif"), "yes |");
    LogCapture log(LOG_ALL, LogCapture::Dispatcher::Create);
    // The parentheses are never closed, yet the only error is the one about complexity: the bound
    // is reached first.
    std::string parens(300, '(');
    EXPECT_EQ(Tokens("#if " + parens + "1\n"), " !");
    EXPECT_EQ(log.Texts(LOG_ERROR), std::vector<std::string>{"test(1)Parser: #if expression is too complex"});
}

TEST_F(LexanPreprocessorTest, ConditionalBlocks) {
    struct Case {
        const char* text;
        const char* tokens;
    };
    // Of several true branches only the first is read, so the #elif 1 chain gives "b". An inner
    // #endif in a skipped block closes the inner level and not the outer one. After #ifdef a
    // number may stand for a name: 0 counts as undefined and 2 as defined. Directives need not
    // begin a line, and what follows #endif on its line is read. For an unknown directive only its
    // name is dropped, so "once" comes out as a token.
    const Case cases[] = {
        {"#if 1\na\n#else\nb\n#endif\nc", "a c |"},
        {"#if 0\na\n#else\nb\n#endif\nc", "b c |"},
        // An else after a taken if skips; a second else opens the level again.
        {"#if 1\na\n#else\nb\n#else\nc\n#endif\nd", "a c d |"},
        {"#if 0\na\n#elif 1\nb\n#elif 1\nc\n#else\nd\n#endif", "b |"},
        {"#if 0\na\n#elif 0\nb\n#else\nd\n#endif", "d |"},
        {"#if 0\n#if 1\nx\n#endif\ny\n#else\nz\n#endif\nw", "z w |"},
        {"#if 1\n#if 0\nx\n#else\ny\n#endif\n#endif", "y |"},
        // Directives in a skipped block do not define.
        {"#if 0\n#define X 1\n#endif\n#ifdef X\nyes\n#else\nno\n#endif", "no |"},
        {"#define X\n#ifdef X\nyes\n#endif\n#ifndef X\nno\n#endif", "yes |"},
        {"#ifdef 0\na\n#endif\n#ifdef 2\nb\n#endif\n#ifndef Y\nc\n#endif", "b c |"},
        // A directive right after an #if line runs in the new level.
        {"#if 0\n#define Z 5\n#endif\n#if 1\n#define Z 6\n#endif\nZ", "6 |"},
        {"a #if 0\nb\n#endif c", "a c |"},
        {"#if 1\nx", "x |"},    // an open active level at the end is no error
        {"# # x", "x |"},       // "#" after "#" does nothing
        {"#pragma once\ny", "once y |"}, // unknown directives are ignored
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        LogCapture log(LOG_ALL, LogCapture::Dispatcher::Create);
        EXPECT_EQ(Tokens(c.text), c.tokens);
        EXPECT_TRUE(log.Texts(LOG_ERROR).empty());
    }
}

TEST_F(LexanPreprocessorTest, ThirtyTwoNestedLevels) {
    std::string text;
    for (int i = 0; i < 32; ++i) text += "#if 1\n";
    text += "deep\n";
    for (int i = 0; i < 32; ++i) text += "#endif\n";
    EXPECT_EQ(Tokens(text + "after"), "deep after |");
    // Each #endif gives back one level, so 32 of them bring the depth to zero.
    EXPECT_EQ(m_lexan.GetConditionalDepth(), 0);

    LogCapture log(LOG_ALL, LogCapture::Dispatcher::Create);
    EXPECT_EQ(Tokens("#if 1\n" + text), " !");
    EXPECT_EQ(log.Texts(LOG_ERROR),
              std::vector<std::string>{"test(33)Parser: Achieve maximum depth of #if-endif directives(32)"});

    // Deep skipped levels are counted the same way.
    std::string skipped = "#if 0\n";
    // The outer #if 0 and 31 inner ones make exactly the 32 allowed levels.
    for (int i = 0; i < 31; ++i) skipped += "#if 1\n";
    skipped += "hidden\n";
    for (int i = 0; i < 32; ++i) skipped += "#endif\n";
    EXPECT_EQ(Tokens(skipped + "shown"), "shown |");
}

TEST_F(LexanPreprocessorTest, DirectiveErrors) {
    struct Case {
        const char* text;
        const char* tokens;
        const char* error;
    };
    // Tokens before the faulty directive are still delivered, hence "a !". A text that ends inside
    // a skipped block is an error, while ConditionalBlocks shows that one ending inside a block
    // being read is not.
    const Case cases[] = {
        {"#endif", " !", "test(1)Parser: invalid directive #endif"},
        {"#else", " !", "test(1)Parser: invalid directive #else"},
        {"#elif 1", " !", "test(1)Parser: invalid directive #elif"},
        {"a #\nb", "a !", "test(1)Parser: found '#' without name"},
        {"a #", "a !", "test(1)Parser: found '#' without name"},
        {"# 5", " !", "test(1)Parser: invalid token '5'"},
        {"# \"x\"", " !", "test(1)Parser: invalid token 'x'"},
        {"#if 0\na", " !", "test(2)Parser: unexpected end of file while #ifdef-#endif expansion"},
        {"#ifdef", " !", "test(1)Parser: #ifdef - expected a name, found end of file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        LogCapture log(LOG_ALL, LogCapture::Dispatcher::Create);
        EXPECT_EQ(Tokens(c.text), c.tokens);
        EXPECT_EQ(log.Texts(LOG_ERROR), std::vector<std::string>{c.error});
    }
}

TEST_F(LexanPreprocessorTest, LoadingDropsMacrosAndConditionalState) {
    // The #if stays open on purpose of the next checks: the depth is still 1 at the end of this
    // text and must be 0 after the next load, where K is a plain name again.
    EXPECT_EQ(Tokens("#define K 1\n#if 1\nK"), "1 |");
    EXPECT_EQ(m_lexan.GetConditionalDepth(), 1);
    EXPECT_EQ(Tokens("K"), "K |");
    EXPECT_EQ(m_lexan.GetConditionalDepth(), 0);
}

// ---------------------------------------------------------------------------
// Cvar substitution

TEST_F(LexanPreprocessorTest, DollarReadsACvar) {
    // Once $ has fetched the value, the bare name gives it too, as if it had been defined as a
    // macro.
    EXPECT_EQ(Tokens("$lexan_test_width lexan_test_width"), "1024 1024 |");
    LexanToken t;
    const std::string text = "size = $lexan_test_scale";
    ASSERT_TRUE(m_lexan.LoadMemory(text.data(), text.size(), "t", 0));
    ASSERT_TRUE(m_lexan.ReadToken(t));
    ASSERT_TRUE(m_lexan.ReadToken(t));
    float f = 0;
    ASSERT_TRUE(m_lexan.ReadFloat(f));
    EXPECT_FLOAT_EQ(f, 0.5f);

    // A string cvar reads as a string token.
    ASSERT_TRUE(m_lexan.LoadMemory("$lexan_test_title", 17, "t", 0));
    ASSERT_TRUE(m_lexan.ReadToken(t));
    EXPECT_EQ(t.Kind(), LEXAN_STRING);
    char out[64] = {};
    // GetString writes no terminator and returns the length. With one byte held back in the size,
    // the index is 63 at most and stays inside out.
    out[t.GetString(out, sizeof(out) - 1)] = 0;
    EXPECT_STREQ(out, "Ravock ");

    // The text is taken at the first substitution and kept until the next load.
    EXPECT_EQ(Tokens("$LEXAN_TEST_WIDTH"), "1024 |"); // the cvar lookup ignores case
    ASSERT_TRUE(s_lexanWidth.SetInt(800));
    EXPECT_EQ(Tokens("$lexan_test_width $lexan_test_width"), "800 800 |");
    // The cvar lives as long as the program, and other tests such as IfExpressions count on 1024.
    ASSERT_TRUE(s_lexanWidth.SetInt(1024));
}

TEST_F(LexanPreprocessorTest, DollarEdgeCases) {
    // A dollar sign without a name on its line stays punctuation.
    EXPECT_EQ(Tokens("a $\nb"), "a $ b |");
    EXPECT_EQ(Tokens("a $"), "a $ |");
    // A macro of the same name wins over the cvar.
    EXPECT_EQ(Tokens("#define lexan_test_width 7\n$lexan_test_width"), "7 |");

    struct Case {
        const char* text;
        const char* error;
    };
    // The name is looked up before the skipping takes effect, so an unknown one fails even under
    // #if 0. It may stand behind a blank and may be a number, as in "$ 5".
    const Case cases[] = {
        {"$nope", "test(1)Parser: Cant find CVar 'nope' in $..."},
        {"#if 0\n$nope\n#endif", "test(2)Parser: Cant find CVar 'nope' in $..."}, // also when skipped
        {"$ 5", "test(1)Parser: Cant find CVar '5' in $..."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        LogCapture log(LOG_ALL, LogCapture::Dispatcher::Create);
        EXPECT_EQ(Tokens(c.text), " !");
        EXPECT_EQ(log.Texts(LOG_ERROR), std::vector<std::string>{c.error});
    }
}

// ---------------------------------------------------------------------------
// Includes

TEST_F(LexanPreprocessorTest, IncludeRelativeToTheSource) {
    // The keys use backslashes because that is the form in which the reader asks for files,
    // whatever the text wrote.
    g_lexanFiles["data\\sub\\inc.txt"] = "#define FROM_INC 3\ninside";
    g_lexanFiles["data\\top.txt"] = "top";
    // Names are taken relative to the folder of the including source, here data. "sub/inc.txt"
    // becomes data\sub\inc.txt, and "sub\..\top.txt" folds to data\top.txt.
    const std::string text = "before\n#include \"sub/inc.txt\"\nFROM_INC\n#include \"sub\\..\\top.txt\"\nend";
    EXPECT_EQ(Tokens(text, 0, "data\\main.txt"), "before inside 3 top end |");
    EXPECT_EQ(g_lexanAsked, (std::vector<std::string>{"data\\sub\\inc.txt", "data\\top.txt"}));
}

TEST_F(LexanPreprocessorTest, TokensAfterAnIncludeStartANewLine) {
    g_lexanFiles["a.txt"] = "x";
    const std::string text = "#include \"a.txt\"\ny z";
    ASSERT_TRUE(m_lexan.LoadMemory(text.data(), text.size(), "m", 0));
    LexanToken t;
    ASSERT_TRUE(m_lexan.ReadToken(t));
    EXPECT_TRUE(t.Equals("x"));
    // The name is that of the source being read at the moment: the included file here, and "m"
    // again once y has been read.
    EXPECT_STREQ(m_lexan.GetSourceName(), "a.txt");
    ASSERT_TRUE(m_lexan.ReadToken(t));
    EXPECT_TRUE(t.Equals("y"));
    EXPECT_EQ(t.m_newlines, 1);
    EXPECT_EQ(t.m_line, 2);
    EXPECT_STREQ(m_lexan.GetSourceName(), "m");
    EXPECT_EQ(ReadRest(), "z |");
}

TEST_F(LexanPreprocessorTest, IncludeWithAngleBrackets) {
    g_lexanFiles["shaders\\common.h"] = "common";
    m_lexan.SetIncludePath("shaders");
    // A path without a separator at its end gets a backslash; one that ends in "/" is kept as
    // written.
    EXPECT_STREQ(m_lexan.GetIncludePath().c_str(), "shaders\\");
    // With angle brackets the file is taken from the include path and not from the folder of the
    // source. The flag lets common.h scan as one name.
    EXPECT_EQ(Tokens("#include <common.h>\nnext", LEXAN_PATH_NAMES), "common next |");
    m_lexan.SetIncludePath("shaders/");
    EXPECT_STREQ(m_lexan.GetIncludePath().c_str(), "shaders/");
    m_lexan.SetIncludePath(nullptr);
    EXPECT_TRUE(m_lexan.GetIncludePath().IsEmpty());
}

TEST_F(LexanPreprocessorTest, IncludeInASkippedBlockDoesNothing) {
    EXPECT_EQ(Tokens("#if 0\n#include \"missing.txt\"\n#endif\nok"), "ok |");
    // The loader was never asked, so the directive was passed over and not merely forgiven for a
    // file that does not exist.
    EXPECT_TRUE(g_lexanAsked.empty());
}

TEST_F(LexanPreprocessorTest, IncludeErrors) {
    g_lexanFiles["dir\\ok.txt"] = "ok";
    struct Case {
        const char* text;
        const char* error;
    };
    // A file that is not found is reported under its resolved name, dir\nope.txt, while a refused
    // name is shown as written. Refused are names that climb above the top folder, names that
    // start at the root and names with a drive. From dir, "../../" climbs one folder too far,
    // while the single "../" checked after the loop ends at the top and is accepted.
    const Case cases[] = {
        {"#include\nx", "dir\\main.txt(1)Parser: #include - expected a filename, found 'newline'"},
        {"#include \"ok.txt\" x", "dir\\main.txt(1)Parser: #include - unexpected token - expect new line"},
        {"#include 5", "dir\\main.txt(1)Parser: '#include' - invalid token "},
        {"#include <ok\n>", "dir\\main.txt(1)Parser: '#include' - missing '>'"},
        {"#include <>", "dir\\main.txt(1)Parser: '#include' - no name between '<>'"},
        {"#include \"nope.txt\"", "dir\\main.txt(1)Parser: '#include' - file 'dir\\nope.txt' not found"},
        {"#include \"../../etc/passwd\"", "dir\\main.txt(1)Parser: '#include' - file name '../../etc/passwd' is not allowed"},
        {"#include \"/etc/passwd\"", "dir\\main.txt(1)Parser: '#include' - file name '/etc/passwd' is not allowed"},
        {"#include \"c:\\\\x.txt\"", "dir\\main.txt(1)Parser: '#include' - file name 'c:\\\\x.txt' is not allowed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        LogCapture log(LOG_ALL, LogCapture::Dispatcher::Create);
        // The tokens read before the failure differ between the cases, so the result is ignored
        // and only the state and the message count.
        Tokens(c.text, 0, "dir\\main.txt");
        EXPECT_TRUE(m_lexan.IsFailed());
        EXPECT_EQ(log.Texts(LOG_ERROR), std::vector<std::string>{c.error});
    }
    // Climbing out of the source's folder stays allowed within the tree.
    g_lexanFiles["ok.txt"] = "up";
    EXPECT_EQ(Tokens("#include \"../ok.txt\"", 0, "dir\\main.txt"), "up |");
}

TEST_F(LexanPreprocessorTest, RecursiveIncludeIsBounded) {
    LogCapture log(LOG_ALL, LogCapture::Dispatcher::Create);
    g_lexanFiles["self.txt"] = "a\n#include \"self.txt\"\n";
    m_lexan.LoadFile("self.txt");
    std::string expected; // the file itself and 32 nested copies
    for (int i = 0; i < 33; ++i) expected += i ? " a" : "a";
    EXPECT_EQ(ReadRest(), expected + " !");
    EXPECT_EQ(log.Texts(LOG_ERROR),
              std::vector<std::string>{"self.txt(2)Parser: '#include' - too many nested includes (32)"});
    m_lexan.Clear();
    EXPECT_EQ(ReadBuffers::GetStaticBuffersInUse(), m_buffersInUse);
}

TEST_F(LexanPreprocessorTest, IncludedFilesPerTextAreBounded) {
    LogCapture log(LOG_ALL, LogCapture::Dispatcher::Create);
    g_lexanFiles["x.txt"] = "x";
    std::string text;
    for (int i = 0; i < Lexan::kMaxIncludes + 1; ++i) text += "#include \"x.txt\"\n";
    const std::string tokens = Tokens(text);
    // 1024 tokens with 1023 blanks between them and " !" make 2049 characters. The includes stand
    // one after another, so it is their total number that is bounded here, not their nesting.
    EXPECT_EQ(tokens.size(), size_t(Lexan::kMaxIncludes) * 2 + 1);
    EXPECT_EQ(log.Texts(LOG_ERROR),
              std::vector<std::string>{"test(1025)Parser: '#include' - too many included files (1024)"});
}

TEST_F(LexanPreprocessorTest, ErrorsInsideAnIncludeNameTheIncludedFile) {
    LogCapture log(LOG_ALL, LogCapture::Dispatcher::Create);
    g_lexanFiles["bad.txt"] = "fine\n\n018";
    // An error inside the included file stops the outer text as well: "never" is not delivered.
    EXPECT_EQ(Tokens("#include \"bad.txt\"\nnever"), "fine !");
    EXPECT_EQ(log.Texts(LOG_ERROR), std::vector<std::string>{"bad.txt(3)Parser: illegal digit for octal"});
}

TEST_F(LexanPreprocessorTest, TokensOfIncludedFilesStayValidUntilClear) {
    g_lexanFiles["one.txt"] = "alpha";
    const std::string text = "#include \"one.txt\"\nbeta";
    ASSERT_TRUE(m_lexan.LoadMemory(text.data(), text.size(), "m", 0));
    LexanToken first, second;
    ASSERT_TRUE(m_lexan.ReadToken(first));
    ASSERT_TRUE(m_lexan.ReadToken(second)); // the include has ended
    // The first token points at text of one.txt, whose source is finished by now. The file's
    // buffer must therefore be kept until Clear and not given back at the end of the include.
    EXPECT_TRUE(first.Equals("alpha"));
    EXPECT_TRUE(second.Equals("beta"));
}

} // namespace
} // namespace kyv
