/*
 * Checks the Lexan reader below its preprocessor: how it splits text into tokens, what numbers are
 * worth, how lines are counted, which errors it logs, and the calls that read whole values such as
 * matrices or braced sections. Most tests use the LexanTest fixture, which loads a text and then
 * reads it token by token or as a list of Tok values. An error stays with the reader: reads fail
 * until a new text is loaded. LexanFileTest adds a file loader and checks that buffers are given
 * back, and the remaining tests work on bare sources, lines of text and the record pools.
 */
#include "core/Lexan.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "core/Log.h"
#include "core/ReadBuffers.h"
#include "support/LogCapture.h"

#include "LexanTestSupport.h"

namespace kyv {
namespace {

using kyv::test::g_lexanAsked;
using kyv::test::g_lexanFiles;
using kyv::test::LexanTestLoader;
using kyv::test::LogCapture;

// A copy of a token's kind and text that owns its characters, so it stays valid after the reader
// has loaded something else. The defaulted comparison lets tests compare whole vectors.
struct Tok {
    uint32_t kind; // full kind word (with the number form)
    std::string text;
    bool operator==(const Tok&) const = default;
};

// GoogleTest finds this operator through the namespace of Tok and uses it to print a list that
// differs. The kind is shown in hex because it is a word of joined flags, and the stream is set
// back to decimal since the caller goes on using it.
std::ostream& operator<<(std::ostream& os, const Tok& t) {
    return os << "{0x" << std::hex << t.kind << std::dec << ", '" << t.text << "'}";
}

// Copies by address and length, so it does not depend on a terminator behind the token.
std::string Text(const LexanToken& t) {
    return std::string(t.m_begin, t.Length());
}

// Holds one reader and the text it reads. No file loader is set here, so its tests load from
// memory only; LexanFileTest adds the loader.
class LexanTest : public ::testing::Test {
protected:
    // A failed ASSERT leaves only this function and not the test that called it, which then goes
    // on with whatever state the reader has.
    void Load(const std::string& text, uint32_t flags = 0) {
        m_text = text;
        ASSERT_TRUE(m_lexan.LoadMemory(m_text.data(), m_text.size(), "test", flags));
    }
    // Stops at the first failed read and so cannot tell the end of the text from an error; tests
    // for which that matters ask IsFailed afterwards.
    std::vector<Tok> ReadAll() {
        std::vector<Tok> out;
        LexanToken t;
        while (m_lexan.ReadToken(t)) out.push_back(Tok{t.m_kind, Text(t)});
        return out;
    }
    // Reads every token of text and answers the error lines it produced.
    std::vector<std::string> ErrorsOf(const std::string& text, uint32_t flags = 0) {
        // Set up before the load so that its messages are caught too, and gone when the function
        // returns, so a loop over cases starts with an empty log each time.
        LogCapture log(LOG_ALL, LogCapture::Dispatcher::Create);
        Load(text, flags);
        ReadAll();
        return log.Texts(LOG_ERROR);
    }

    // Keeps the characters alive while the reader may use them. It is declared before m_lexan and
    // so is destroyed after it.
    std::string m_text;
    Lexan m_lexan;
};

// The expected m_kind of the four number forms: the number kind joined with one form flag.
// Comparing against these checks both at once.
constexpr uint32_t kDec = uint32_t(LEXAN_NUMBER) | LEXAN_DECIMAL;
constexpr uint32_t kHex = uint32_t(LEXAN_NUMBER) | LEXAN_HEXADECIMAL;
constexpr uint32_t kOct = uint32_t(LEXAN_NUMBER) | LEXAN_OCTAL;
constexpr uint32_t kFlt = uint32_t(LEXAN_NUMBER) | LEXAN_FLOATING;

// ---------------------------------------------------------------------------
// Token kinds

TEST_F(LexanTest, ClassifiesEveryKind) {
    // The flag is needed for the last token only; without it 1.2.3 is an error. The expected texts
    // show that quotes are not part of a string or character token.
    Load("name _x9 \"str\" 'c' 42 ; 1.2.3", LEXAN_DOTTED_NUMBERS);
    const std::vector<Tok> expected = {
        {LEXAN_NAME, "name"},   {LEXAN_NAME, "_x9"}, {LEXAN_STRING, "str"},      {LEXAN_CHARACTER, "c"},
        {kDec, "42"},           {LEXAN_PUNCTUATION, ";"}, {LEXAN_DOTTED, "1.2.3"},
    };
    EXPECT_EQ(ReadAll(), expected);
}

TEST_F(LexanTest, PunctuationIsMatchedLongestFirst) {
    // At each place the longest entry that matches wins. The run ">>>=" gives ">>" and ">=",
    // because ">>=" does not match where the third character is ">". In the same way "a+++b" gives
    // "++" and then "+". The "$" at the end has no name behind it and stays punctuation.
    Load(">>=<<=>>>=<=a+++b!=!&&&||| ~%=^=[]{}():,$");
    std::vector<std::string> texts;
    for (const Tok& t : ReadAll()) {
        EXPECT_TRUE(t.kind == LEXAN_PUNCTUATION || t.kind == LEXAN_NAME) << t;
        texts.push_back(t.text);
    }
    const std::vector<std::string> expected = {">>=", "<<=", ">>", ">=", "<=", "a", "++", "+", "b", "!=", "!",
                                               "&&", "&",   "||",  "|",  "~",  "%=", "^=", "[", "]", "{", "}",
                                               "(",  ")",   ":",   ",",  "$"};
    EXPECT_EQ(texts, expected);
}

TEST_F(LexanTest, EveryPunctuationOfTheTableIsOneToken) {
    const char* all[] = {">>=", "<<=", "+=", "-=", "*=", "/=", "%=", "++", "--", "&=", "|=", "^=", ">>",
                         "<<",  ">=",  "<=", "==", "!=", "&&", "||", "=",  "+",  "-",  "*",  "/",  "%",
                         "&",   "|",   "^",  "~",  "!",  ">",  "<",  "{",  "}",  "(",  ")",  "[",  "]",
                         ";",   ":",   "#",  ",",  "$"};
    // A new reader for each entry, so an error in one cannot make the next one fail.
    for (const char* p : all) {
        SCOPED_TRACE(p);
        Lexan lexan;
        const std::string text = std::string(" ") + p + " ";
        ASSERT_TRUE(lexan.LoadMemory(text.data(), text.size(), "p", 0));
        LexanToken t;
        // A lone "#" would be a directive without a name, which is an error, so it is left out
        // here.
        if (std::strcmp(p, "#") == 0 || std::strcmp(p, "$") == 0) {
            // "#" starts a directive; "$" alone stays punctuation.
            if (p[0] == '$') {
                ASSERT_TRUE(lexan.ReadToken(t));
                EXPECT_TRUE(t.Equals("$"));
            }
            continue;
        }
        ASSERT_TRUE(lexan.ReadToken(t));
        EXPECT_EQ(t.Kind(), LEXAN_PUNCTUATION);
        EXPECT_TRUE(t.Equals(p));
        // Nothing may be left over: an entry cut into two shorter ones would show up as a second
        // token.
        EXPECT_FALSE(lexan.ReadToken(t));
    }
}

// ---------------------------------------------------------------------------
// Numbers

TEST_F(LexanTest, NumberFormsAndValues) {
    struct Case {
        const char* text;
        uint32_t kind;
        int32_t intValue;
        float floatValue;
    };
    // A leading 0 makes a number octal, so 017 is 15 and a plain 0 is octal as well. A dot, an
    // exponent or a suffix makes it floating, even in 2f and 3L. GetInt then drops the fraction,
    // so 3.9 gives 3 and 1E-2 gives 0. For whole numbers 4294967295 has all 32 bits set, which
    // reads as -1 when signed.
    const Case cases[] = {
        {"42", kDec, 42, 42.0f},
        {"0x1F", kHex, 31, 31.0f},
        {"0XfF", kHex, 255, 255.0f},
        {"017", kOct, 15, 15.0f},
        {"0", kOct, 0, 0.0f},
        {"0.5", kFlt, 0, 0.5f},
        {"1e3", kFlt, 1000, 1000.0f},
        {"1E-2", kFlt, 0, 0.01f},
        {"2.5e+1", kFlt, 25, 25.0f},
        {"2f", kFlt, 2, 2.0f},
        {"3L", kFlt, 3, 3.0f},
        {".5", kFlt, 0, 0.5f},
        {"3.9", kFlt, 3, 3.9f},
        {"1.", kFlt, 1, 1.0f},
        {"0.25F", kFlt, 0, 0.25f},
        {"4294967295", kDec, -1, 4294967295.0f}, // wraps to 32 bits; unsigned as float
        {"4294967296", kDec, 0, 0.0f},
        {"0xFFFFFFFF", kHex, -1, 4294967295.0f},
        {"1e10", kFlt, INT32_MAX, 1e10f}, // truncation saturates
        {"09.5", kFlt, 9, 9.5f},          // floating, so the octal check does not apply
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        LogCapture log(LOG_ALL, LogCapture::Dispatcher::Create);
        Load(c.text);
        LexanToken t;
        ASSERT_TRUE(m_lexan.ReadToken(t));
        EXPECT_EQ(t.m_kind, c.kind);
        EXPECT_EQ(Text(t), c.text);
        EXPECT_EQ(t.GetInt(), c.intValue);
        EXPECT_FLOAT_EQ(t.GetFloat(), c.floatValue);
        // The whole text has to be one token; a suffix or exponent split off would be read here.
        EXPECT_FALSE(m_lexan.ReadToken(t));
        EXPECT_TRUE(log.Texts(LOG_ERROR).empty());
    }
}

TEST_F(LexanTest, ParseIntAndParseFloatAnswerForTheirFormsOnly) {
    Load("12 0x10 010 1.5 name 1.2.3", LEXAN_DOTTED_NUMBERS);
    LexanToken t;
    // The odd starting value makes it visible if a failed parse writes to its target.
    int32_t i = -7;
    float f = -7.0f;
    ASSERT_TRUE(m_lexan.ReadToken(t));
    EXPECT_TRUE(t.ParseInt(i));
    EXPECT_EQ(i, 12);
    // ParseFloat refuses a whole number, while GetFloat converts one, as NumberFormsAndValues
    // shows. ParseInt is just as strict and refuses 1.5.
    EXPECT_FALSE(t.ParseFloat(f));
    ASSERT_TRUE(m_lexan.ReadToken(t));
    EXPECT_TRUE(t.ParseInt(i));
    EXPECT_EQ(i, 16);
    ASSERT_TRUE(m_lexan.ReadToken(t));
    EXPECT_TRUE(t.ParseInt(i));
    EXPECT_EQ(i, 8);
    ASSERT_TRUE(m_lexan.ReadToken(t));
    EXPECT_FALSE(t.ParseInt(i));
    EXPECT_TRUE(t.ParseFloat(f));
    EXPECT_FLOAT_EQ(f, 1.5f);
    // The two tokens left are the name and the dotted number, neither of which has a single value.
    // The Parse calls fail and leave i alone, and the Get calls give 0.
    for (int k = 0; k < 2; ++k) {
        ASSERT_TRUE(m_lexan.ReadToken(t));
        i = -7;
        EXPECT_FALSE(t.ParseInt(i));
        EXPECT_FALSE(t.ParseFloat(f));
        EXPECT_EQ(i, -7);
        EXPECT_EQ(t.GetInt(), 0);
        EXPECT_EQ(t.GetFloat(), 0.0f);
    }
}

TEST_F(LexanTest, DottedNumbers) {
    Load("1.2.3 10.0.20.3", LEXAN_DOTTED_NUMBERS);
    LexanToken t;
    ASSERT_TRUE(m_lexan.ReadToken(t));
    EXPECT_EQ(t.Kind(), LEXAN_DOTTED);
    EXPECT_EQ(t.GetDottedCount(), 3);
    EXPECT_EQ(t.GetDottedPart(0), 1u);
    EXPECT_EQ(t.GetDottedPart(1), 2u);
    EXPECT_EQ(t.GetDottedPart(2), 3u);
    // The token has parts 0 to 2. An index past the last part or below zero gives 0 and no
    // failure, so a caller that must tell a missing part from a zero one has to ask
    // GetDottedCount.
    EXPECT_EQ(t.GetDottedPart(3), 0u);
    EXPECT_EQ(t.GetDottedPart(-1), 0u);
    ASSERT_TRUE(m_lexan.ReadToken(t));
    EXPECT_EQ(t.GetDottedCount(), 4);
    EXPECT_EQ(t.GetDottedPart(2), 20u);
    EXPECT_EQ(t.GetDottedPart(3), 3u);
    // Other kinds have no parts.
    Load("7");
    ASSERT_TRUE(m_lexan.ReadToken(t));
    EXPECT_EQ(t.GetDottedCount(), 0);
    EXPECT_EQ(t.GetDottedPart(0), 0u);
}

// ---------------------------------------------------------------------------
// Scanner errors: exact messages, the failed flag, no further tokens

TEST_F(LexanTest, ScannerErrorsNameSourceAndLine) {
    struct Case {
        const char* text;
        uint32_t flags;
        const char* error;
    };
    const Case cases[] = {
        {"a\n018", 0, "test(2)Parser: illegal digit for octal"},
        {"0x", 0, "test(1)Parser: incomplete hex number or invalid char"},
        {"0xg", 0, "test(1)Parser: incomplete hex number or invalid char"},
        {"1e", 0, "test(1)Parser: expected exponent value"},
        {"1e+", 0, "test(1)Parser: expected exponent value"},
        {"1ex", 0, "test(1)Parser: expected exponent value, not x"},
        {"1.2.3", 0, "test(1)Parser: invalid number"},
        {"1.2.3", LEXAN_PATH_NAMES, "test(1)Parser: invalid number"},
        {".1.2", LEXAN_DOTTED_NUMBERS, "test(1)Parser: invalid doted integer token"},
        {"'ab'", 0, "test(1)Parser: literal is not one character long"},
        {"''", 0, "test(1)Parser: literal is not one character long"},
        {"x\n\"abc\ndef\"", 0, "test(2)Parser: new line in string"},
        {"\"abc", 0, "test(1)Parser: missing closing quote"},
        {"a @", 0, "test(1)Parser: invalid punctuation '@'"},
        {"GameData\\decals", 0, "test(1)Parser: invalid punctuation '\\'"},
        {"x.y", 0, "test(1)Parser: invalid punctuation '.'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(ErrorsOf(c.text, c.flags), std::vector<std::string>{c.error});
        // The state is still there after ErrorsOf has returned, because it belongs to the reader
        // and not to the captured log.
        EXPECT_TRUE(m_lexan.IsFailed());
        LexanToken t;
        EXPECT_FALSE(m_lexan.ReadToken(t));
    }
}

TEST_F(LexanTest, AfterAnErrorEveryReadFails) {
    LogCapture log(LOG_ALL, LogCapture::Dispatcher::Create);
    Load("a 018 b c");
    LexanToken t;
    ASSERT_TRUE(m_lexan.ReadToken(t));
    EXPECT_FALSE(m_lexan.ReadToken(t));
    EXPECT_FALSE(m_lexan.ReadToken(t));
    EXPECT_FALSE(m_lexan.PeekToken(t));
    EXPECT_FALSE(m_lexan.SkipRestOfLine());
    int32_t i = 0;
    EXPECT_FALSE(m_lexan.ReadInt(i));
    // The one line comes from 018. The reads that follow fail without a message, so a caller may
    // keep trying without filling the log.
    EXPECT_EQ(log.Texts(LOG_ERROR).size(), 1u);
}

TEST_F(LexanTest, ErrorAndWarning) {
    LogCapture log(LOG_ALL, LogCapture::Dispatcher::Create);
    // The message would need a source name and a line, and there is no source yet.
    m_lexan.Error("no source %d", 1); // nothing open: nothing happens
    EXPECT_TRUE(log.Texts(LOG_ERROR).empty());

    Load("a\nb");
    LexanToken t;
    ASSERT_TRUE(m_lexan.ReadToken(t));
    ASSERT_TRUE(m_lexan.ReadToken(t));
    // A warning does not reach the error level and does not make the reader fail, so reading could
    // go on.
    m_lexan.Warning("only a warning %s", "here");
    EXPECT_TRUE(log.Texts(LOG_ERROR).empty());
    EXPECT_FALSE(m_lexan.IsFailed());
    // The message is logged as it is, never used as a format again.
    m_lexan.Error("%s", "100% sure %d");
    ASSERT_EQ(log.Texts(LOG_ERROR).size(), 1u);
    EXPECT_EQ(log.Texts(LOG_ERROR)[0], "test(2)Parser: 100% sure %d");
    EXPECT_TRUE(m_lexan.IsFailed());
    // Messages are cut at 511 characters.
    Load("x");
    m_lexan.Error("%s", std::string(600, 'm').c_str());
    ASSERT_EQ(log.Texts(LOG_ERROR).size(), 2u);
    // The limit applies to the message alone; the source and line in front of it come on top.
    // Loading "x" has also cleared the failure from the error before.
    EXPECT_EQ(log.Texts(LOG_ERROR)[1], "test(1)Parser: " + std::string(511, 'm'));
}

// ---------------------------------------------------------------------------
// Names, literals and flags

TEST_F(LexanTest, PathNamesFlag) {
    // With the flag, backslash, slash, dot, "!" and "-" are part of a name and may also begin or
    // continue it, as the five names show. Blanks still end it.
    Load("GameData\\decals.dat !skip-me ./rel/x.y a-b \\root", LEXAN_PATH_NAMES);
    const std::vector<Tok> expected = {{LEXAN_NAME, "GameData\\decals.dat"},
                                       {LEXAN_NAME, "!skip-me"},
                                       {LEXAN_NAME, "./rel/x.y"},
                                       {LEXAN_NAME, "a-b"},
                                       {LEXAN_NAME, "\\root"}};
    EXPECT_EQ(ReadAll(), expected);
    // Without the flag a minus ends a name.
    Load("a-b");
    const std::vector<Tok> plain = {{LEXAN_NAME, "a"}, {LEXAN_PUNCTUATION, "-"}, {LEXAN_NAME, "b"}};
    EXPECT_EQ(ReadAll(), plain);
}

TEST_F(LexanTest, StringsKeepEscapesUnlessRaw) {
    // The tokens keep the backslash and what follows it as written. A character literal may be a
    // whole escape such as \x41 or \101, although that is more than one character of text.
    Load("\"a\\\"b\" 'x' '\\n' '\\'' '\\x41' '\\101'");
    const std::vector<Tok> expected = {{LEXAN_STRING, "a\\\"b"},    {LEXAN_CHARACTER, "x"},
                                       {LEXAN_CHARACTER, "\\n"},     {LEXAN_CHARACTER, "\\'"},
                                       {LEXAN_CHARACTER, "\\x41"},   {LEXAN_CHARACTER, "\\101"}};
    EXPECT_EQ(ReadAll(), expected);
    // Raw strings: the backslash is an ordinary character.
    Load("\"c:\\dir\\\" next", LEXAN_RAW_STRINGS);
    // The last backslash does not protect the quote behind it, so the string ends there and "next"
    // is a token of its own. Read without the flag, the same quote would belong to the string.
    const std::vector<Tok> raw = {{LEXAN_STRING, "c:\\dir\\"}, {LEXAN_NAME, "next"}};
    EXPECT_EQ(ReadAll(), raw);
}

TEST_F(LexanTest, GetStringResolvesEscapes) {
    struct Case {
        const char* literal;
        size_t size;
        std::string expected;
    };
    // A hex escape takes two digits, so \x62z is "b" and "z", and \x4 with one digit ends the copy
    // with nothing written. An octal escape takes three: in \0610 the first three give "1" and the
    // last 0 is an ordinary character.
    const Case cases[] = {
        {"\"plain\"", 64, "plain"},
        {"\"a\\nb\\tc\"", 64, "a\nb\tc"},
        {"\"\\\"\\'\\?\\\\\"", 64, "\"'?\\"},
        {"\"\\a\\b\\f\\r\\v\"", 64, "\a\b\f\r\v"},
        {"\"\\x41\\x62z\"", 64, "Abz"},
        {"\"\\101\\0610\"", 64, "A10"},
        {"\"ab\\qcd\"", 64, "ab"}, // an unknown escape ends the copy
        {"\"abcdef\"", 3, "abc"},  // cut at size
        {"\"\\x4\"", 64, ""},      // too short to be an escape
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.literal);
        Load(c.literal);
        LexanToken t;
        ASSERT_TRUE(m_lexan.ReadToken(t));
        char out[64];
        // The filler makes a terminator visible: had GetString written a zero behind the text,
        // out[n] would no longer be "#".
        std::memset(out, '#', sizeof(out));
        const size_t n = t.GetString(out, c.size);
        EXPECT_EQ(std::string(out, n), c.expected);
        if (n < sizeof(out)) {
            EXPECT_EQ(out[n], '#'); // not terminated
        }
    }
}

TEST_F(LexanTest, TokenHelpers) {
    // Equals wants the same length and the same case, so neither a shorter nor a longer text
    // matches and a null pointer matches nothing. IsChar is true only for a token of exactly one
    // character, which is why "abc" is not 'a'.
    Load("abc ; abcd \"{\"");
    LexanToken t;
    ASSERT_TRUE(m_lexan.ReadToken(t));
    EXPECT_TRUE(t.Equals("abc"));
    EXPECT_FALSE(t.Equals("ab"));
    EXPECT_FALSE(t.Equals("abcd"));
    EXPECT_FALSE(t.Equals("ABC"));
    EXPECT_FALSE(t.Equals(nullptr));
    EXPECT_FALSE(t.IsChar('a'));
    EXPECT_EQ(Token_ToString(t), "abc");
    EXPECT_TRUE(Token_IsNotChar(t, ';'));
    ASSERT_TRUE(m_lexan.ReadToken(t));
    EXPECT_TRUE(t.IsChar(';'));
    EXPECT_FALSE(Token_IsNotChar(t, ';'));
    EXPECT_EQ(t.ToString(), ";");
    ASSERT_TRUE(m_lexan.ReadToken(t));
    // The read before this one takes "abcd", which no check needs; this one takes the string.
    ASSERT_TRUE(m_lexan.ReadToken(t));
    EXPECT_TRUE(t.IsChar('{')); // the characters, whatever the kind
    EXPECT_EQ(t.Kind(), LEXAN_STRING);
}

// ---------------------------------------------------------------------------
// Blanks, comments, lines

TEST_F(LexanTest, LinesAndNewlines) {
    Load("a\n\nb c\r\n\td\n");
    struct Expect {
        const char* text;
        int line;
        int newlines;
    };
    const Expect expected[] = {{"a", 1, 0}, {"b", 3, 2}, {"c", 3, 0}, {"d", 4, 1}};
    LexanToken t;
    for (const Expect& e : expected) {
        ASSERT_TRUE(m_lexan.ReadToken(t));
        EXPECT_EQ(Text(t), e.text);
        EXPECT_EQ(t.m_line, e.line) << e.text;
        EXPECT_EQ(t.m_newlines, e.newlines) << e.text;
    }
    EXPECT_FALSE(m_lexan.ReadToken(t));
    // The line end behind d is counted although no token follows it.
    EXPECT_EQ(m_lexan.GetLine(), 5);
}

TEST_F(LexanTest, CommentsAndContinuations) {
    Load("a // line comment\n/* block\n\n\n*/ b /**/c \\\nd \\\r\ne //end");
    struct Expect {
        const char* text;
        int line;
        int newlines;
    };
    // The block comment spans three line ends; continuations are not counted.
    const Expect expected[] = {{"a", 1, 0}, {"b", 5, 4}, {"c", 5, 0}, {"d", 5, 0}, {"e", 5, 0}};
    LexanToken t;
    for (const Expect& e : expected) {
        ASSERT_TRUE(m_lexan.ReadToken(t));
        EXPECT_EQ(Text(t), e.text);
        EXPECT_EQ(t.m_line, e.line) << e.text;
        EXPECT_EQ(t.m_newlines, e.newlines) << e.text;
    }
    EXPECT_FALSE(m_lexan.ReadToken(t));
    EXPECT_FALSE(m_lexan.IsFailed());
}

TEST_F(LexanTest, UnterminatedBlockCommentEndsTheTextQuietly) {
    LogCapture log(LOG_ALL, LogCapture::Dispatcher::Create);
    Load("a /* never closed\n b");
    // Everything from the opening of the comment on is swallowed, so b is not delivered.
    EXPECT_EQ(ReadAll(), (std::vector<Tok>{{LEXAN_NAME, "a"}}));
    EXPECT_TRUE(log.Texts(LOG_ERROR).empty());
    EXPECT_FALSE(m_lexan.IsFailed());
}

TEST_F(LexanTest, ZeroByteEndsTheText) {
    const char text[] = "a b\0c d";
    // The size includes the literal's own terminator and the characters behind the inner zero, so
    // the reader is given "c d" as well but stops before it. This is a normal end and not an
    // error.
    ASSERT_TRUE(m_lexan.LoadMemory(text, sizeof(text), "zero", 0));
    EXPECT_EQ(ReadAll(), (std::vector<Tok>{{LEXAN_NAME, "a"}, {LEXAN_NAME, "b"}}));
    EXPECT_FALSE(m_lexan.IsFailed());
}

TEST_F(LexanTest, TokensAtTheVeryEndOfTheText) {
    // The scanner never reads past the end: every token kind ends the text.
    const char* texts[] = {"abc", "12", "0x1", "1.5", "'a'", "\"s\"", "+=", "1e5", "a\\"};
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        // The vector holds exactly the characters of the text, so a read beyond them would leave
        // its memory and a tool such as AddressSanitizer could report it.
        std::vector<char> exact(text, text + std::strlen(text)); // no terminator behind it
        Lexan lexan;
        ASSERT_TRUE(lexan.LoadMemory(exact.data(), exact.size(), "end", 0));
        LexanToken t;
        // Takes in the error of the last text, where a lone backslash follows the name. The tokens
        // themselves are not compared; the loop only drives the scanner to the end.
        LogCapture log(LOG_ALL, LogCapture::Dispatcher::Create);
        while (lexan.ReadToken(t)) {
        }
    }
}

// ---------------------------------------------------------------------------
// Pushed-back tokens and the reading operations

TEST_F(LexanTest, UnreadPeekAndLineCounter) {
    Load("a\n\nb c");
    LexanToken a, b, t;
    ASSERT_TRUE(m_lexan.ReadToken(a));
    ASSERT_TRUE(m_lexan.ReadToken(b));
    EXPECT_EQ(m_lexan.GetLine(), 3);
    // Reading b moved the line from 1 to 3. Pushing it back takes off its two newlines, so the
    // counter again fits what has been read.
    m_lexan.UnreadToken(b);
    EXPECT_EQ(m_lexan.GetLine(), 1); // its newlines are taken back
    // A peek leaves both the token and the line counter as they were; the next read gives the same
    // b.
    ASSERT_TRUE(m_lexan.PeekToken(t));
    EXPECT_EQ(Text(t), "b");
    EXPECT_EQ(m_lexan.GetLine(), 1);
    ASSERT_TRUE(m_lexan.ReadToken(t));
    EXPECT_EQ(Text(t), "b");
    EXPECT_EQ(t.m_newlines, 2);
    EXPECT_EQ(m_lexan.GetLine(), 3);
    // One slot: a second push overwrites the first.
    m_lexan.UnreadToken(a);
    m_lexan.UnreadToken(b);
    ASSERT_TRUE(m_lexan.ReadToken(t));
    EXPECT_EQ(Text(t), "b");
    ASSERT_TRUE(m_lexan.ReadToken(t));
    EXPECT_EQ(Text(t), "c");
    // A read that fails at the end leaves t untouched, so it still holds c and can be pushed back
    // below.
    EXPECT_FALSE(m_lexan.ReadToken(t));
    // A token pushed back at the end is read again.
    m_lexan.UnreadToken(t);
    ASSERT_TRUE(m_lexan.ReadToken(t));
    EXPECT_EQ(Text(t), "c");
    // Without a source nothing happens.
    Lexan empty;
    // A reader without a source has nowhere to keep the token, so the next read still finds
    // nothing.
    empty.UnreadToken(t);
    EXPECT_FALSE(empty.ReadToken(t));
}

TEST_F(LexanTest, ReadTokenOnLineAndSkips) {
    Load("a b\nc d e\nf");
    LexanToken t;
    ASSERT_TRUE(m_lexan.ReadTokenOnLine(t)); // the first token starts no new line
    EXPECT_EQ(Text(t), "a");
    ASSERT_TRUE(m_lexan.ReadTokenOnLine(t));
    EXPECT_EQ(Text(t), "b");
    // The next token, c, has a line end before it. The call fails, and because it pushes c back,
    // trying again does not move on.
    EXPECT_FALSE(m_lexan.ReadTokenOnLine(t));
    EXPECT_FALSE(m_lexan.ReadTokenOnLine(t)); // c stays pushed back
    ASSERT_TRUE(m_lexan.ReadToken(t));
    EXPECT_EQ(Text(t), "c");
    // Skips d. The call after it drops e and stops before f, which begins a new line.
    EXPECT_TRUE(m_lexan.SkipToken());
    EXPECT_TRUE(m_lexan.SkipRestOfLine());
    ASSERT_TRUE(m_lexan.ReadToken(t));
    EXPECT_EQ(Text(t), "f");
    EXPECT_FALSE(m_lexan.SkipRestOfLine());
    EXPECT_FALSE(m_lexan.SkipToken());
}

TEST_F(LexanTest, ReadIntAndReadFloat) {
    LogCapture log(LOG_ALL, LogCapture::Dispatcher::Create);
    // Signs are tokens of their own, so each Read call may use up two tokens. The calls below
    // follow the text exactly, and a failed one also uses up what it read, so their order cannot
    // be changed.
    Load("-5 +3 7 0x10 - 2.5 -1.5 x - y 2147483648 -2147483648");
    int32_t i = 0;
    float f = 0;
    ASSERT_TRUE(m_lexan.ReadInt(i));
    EXPECT_EQ(i, -5);
    ASSERT_TRUE(m_lexan.ReadInt(i));
    EXPECT_EQ(i, 3);
    ASSERT_TRUE(m_lexan.ReadInt(i));
    EXPECT_EQ(i, 7);
    ASSERT_TRUE(m_lexan.ReadInt(i));
    EXPECT_EQ(i, 16);
    ASSERT_TRUE(m_lexan.ReadInt(i)); // sign and number are separate tokens
    // The sign is applied to the integer value: 2.5 is cut to 2 and then negated.
    EXPECT_EQ(i, -2);
    ASSERT_TRUE(m_lexan.ReadFloat(f));
    EXPECT_FLOAT_EQ(f, -1.5f);
    i = 99;
    EXPECT_FALSE(m_lexan.ReadInt(i)); // x
    EXPECT_FALSE(m_lexan.ReadFloat(f)); // - y: both consumed
    // The failed ReadInt has left its target alone.
    EXPECT_EQ(i, 99);
    ASSERT_TRUE(m_lexan.ReadInt(i));
    // 2147483648 is 2^31, one more than the largest int32_t, and wraps to the smallest. With a
    // minus in front the result is the same, since negating that value wraps back to it.
    EXPECT_EQ(i, INT32_MIN); // wraps
    ASSERT_TRUE(m_lexan.ReadInt(i));
    EXPECT_EQ(i, INT32_MIN);
    EXPECT_FALSE(m_lexan.ReadInt(i)); // end
    // Not even the end of the text is logged here. The array and string readers are different and
    // report it.
    EXPECT_TRUE(log.Texts(LOG_ERROR).empty());
}

TEST_F(LexanTest, ReadFloatArrayAndMatrix) {
    struct Case {
        const char* text;
        bool ok;
        const char* error; // null: no message
    };
    // The list must stand in round brackets and hold exactly the number of values asked for. A
    // token of the wrong sort only makes the call return false, so a caller can try something
    // else; running out of tokens is logged as an error.
    const Case cases[] = {
        {"(1 -2 3.5)", true, nullptr},
        {"[1 2 3]", false, nullptr},
        {"(1 2 x)", false, nullptr},
        {"(1 2 3 4)", false, nullptr},
        {"", false, "test(1)Parser: failed read expected token"},
        {"(1 2 3", false, "test(1)Parser: failed read expected token"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        LogCapture log(LOG_ALL, LogCapture::Dispatcher::Create);
        Lexan lexan;
        // The blank is for the case with the empty text: LoadMemory refuses a size of zero, and
        // the test needs a text that loads but has no token.
        const std::string text = std::string(c.text) + " ";
        ASSERT_TRUE(lexan.LoadMemory(text.data(), text.size(), "test", 0));
        float v[3] = {};
        EXPECT_EQ(lexan.ReadFloatArray(3, v), c.ok);
        if (c.ok) {
            EXPECT_FLOAT_EQ(v[0], 1.0f);
            EXPECT_FLOAT_EQ(v[1], -2.0f);
            EXPECT_FLOAT_EQ(v[2], 3.5f);
        }
        if (c.error) {
            EXPECT_EQ(log.Texts(LOG_ERROR), std::vector<std::string>{c.error});
        } else {
            EXPECT_TRUE(log.Texts(LOG_ERROR).empty());
        }
    }

    Load("((1 0 0 0) (0 1 0 0) (0 0 1 0) (5 6 7 1))");
    float m[16] = {};
    ASSERT_TRUE(m_lexan.ReadMatrix(4, m));
    // Values are stored row by row, so an element is found at 4 * row + column. The last row
    // begins at 12 with 5, and its third value, 7, is at 14.
    EXPECT_EQ(m[0], 1.0f);
    EXPECT_EQ(m[5], 1.0f);
    EXPECT_EQ(m[12], 5.0f);
    EXPECT_EQ(m[14], 7.0f);
    Load("((1 0 0 0) (0 1 0))");
    EXPECT_FALSE(m_lexan.ReadMatrix(2, m));
}

TEST_F(LexanTest, ReadStringAndFourStrings) {
    LogCapture log(LOG_ALL, LogCapture::Dispatcher::Create);
    const std::string longText(100, 'x');
    // The text is used up from left to right by the calls below, and a failed call also takes its
    // token.
    Load("\"hello\" name \"" + longText + "\" (\"a\" \"b\\n\" \"c\" \"d\") (\"a\" b)");
    char out[64];
    ASSERT_TRUE(m_lexan.ReadString(out));
    EXPECT_STREQ(out, "hello");
    // The name is gone after this call; otherwise the next one would meet it again and could not
    // give the long string.
    EXPECT_FALSE(m_lexan.ReadString(out)); // a name
    ASSERT_TRUE(m_lexan.ReadString(out));
    // The 64 bytes of out hold 63 characters and the terminator. The rest of the string is dropped
    // without a failure.
    EXPECT_EQ(std::string(out), std::string(63, 'x')); // cut at 63
    char four[4][64];
    ASSERT_TRUE(m_lexan.ReadFourStrings(four));
    EXPECT_STREQ(four[0], "a");
    EXPECT_STREQ(four[1], "b\\n"); // escapes not resolved
    EXPECT_STREQ(four[3], "d");
    // The second element is a name and not a string, which fails without a message.
    EXPECT_FALSE(m_lexan.ReadFourStrings(four));
    EXPECT_TRUE(log.Texts(LOG_ERROR).empty());
    Load("x");
    EXPECT_FALSE(m_lexan.ReadString(out));
    // The call before has used up x, so only this one finds no token and logs the error.
    EXPECT_FALSE(m_lexan.ReadString(out));
    EXPECT_EQ(log.Texts(LOG_ERROR), std::vector<std::string>{"test(1)Parser: failed read expected token"});
}

TEST_F(LexanTest, ReadRestOfLine) {
    Load("a \"b c\" 3 ;\nnext line");
    std::string out = "old";
    ASSERT_TRUE(m_lexan.ReadRestOfLine(out));
    // Tokens are joined with one blank each, whatever stood between them, and a string loses its
    // quotes, so the result cannot be split into the same tokens again. The old content of out is
    // replaced.
    EXPECT_EQ(out, "a b c 3 ;");
    LexanToken t;
    ASSERT_TRUE(m_lexan.ReadToken(t));
    EXPECT_EQ(Text(t), "next");
    // The token that ended the line was put back with its newline count, so line checks on it
    // still work.
    EXPECT_EQ(t.m_newlines, 1);
    ASSERT_TRUE(m_lexan.ReadRestOfLine(out));
    EXPECT_EQ(out, "line");
    EXPECT_FALSE(m_lexan.ReadRestOfLine(out));
    // Even when it fails the call empties out, so old text cannot be taken for a result.
    EXPECT_EQ(out, "");
}

TEST_F(LexanTest, ReadBracedSectionModes) {
    std::string out = "junk";
    Load("{ a b\n { c \"s\" 'q' }\n} after");
    ASSERT_TRUE(m_lexan.ReadBracedSection(0, out));
    // Each token is followed by a blank, and a line end in the source becomes "\r\n" with one tab
    // for each open level. The inner section gets one tab and the last brace none. Strings and
    // characters get their quotes back.
    EXPECT_EQ(out, "{a b \r\n\t{ c \"s\" 'q' } \r\n} ");
    LexanToken t;
    ASSERT_TRUE(m_lexan.ReadToken(t));
    EXPECT_EQ(Text(t), "after");

    Load("x }");
    // In mode 2 the text has no opening brace of its own: the caller has already read it. The
    // result still begins with one, followed by a line break and a tab.
    ASSERT_TRUE(m_lexan.ReadBracedSection(2, out));
    EXPECT_EQ(out, "{\r\n\tx } ");

    out = "pre ";
    Load("{ y } z");
    // Mode 1 appends to what out already holds, where mode 0 has replaced "junk".
    ASSERT_TRUE(m_lexan.ReadBracedSection(1, out));
    EXPECT_EQ(out, "pre { y } ");

    Load("a {");
    // The caller can treat this as "no section here", because the reader has not failed and can go
    // on.
    EXPECT_FALSE(m_lexan.ReadBracedSection(0, out)); // not a brace: no message
    EXPECT_FALSE(m_lexan.IsFailed());

    LogCapture log(LOG_ALL, LogCapture::Dispatcher::Create);
    Load("{ a { b }\n");
    EXPECT_FALSE(m_lexan.ReadBracedSection(0, out));
    // One blank, because a text of no bytes would already be refused by LoadMemory.
    Load(" ");
    EXPECT_FALSE(m_lexan.ReadBracedSection(0, out));
    EXPECT_EQ(log.Texts(LOG_ERROR), (std::vector<std::string>{"test(2)Parser: missing closing brace",
                                                              "test(1)Parser: failed read expected token"}));
}

// ---------------------------------------------------------------------------
// Sources, loading, pools

TEST(LexanSourceTest, InitFromMemoryRefusesBadArguments) {
    LexanSource source;
    const char text[] = "x";
    EXPECT_FALSE(source.InitFromMemory(nullptr, 1, "n", 0));
    EXPECT_FALSE(source.InitFromMemory(text, 0, "n", 0));
    EXPECT_FALSE(source.InitFromMemory(text, 1, nullptr, 0));
    // A refused call leaves the source as it was built, and a source without text counts as being
    // at its end.
    EXPECT_TRUE(source.IsAtEnd()); // unchanged: nothing to read
    // The flags are stored as given, so the source can be tested with a plain number.
    ASSERT_TRUE(source.InitFromMemory(text, 1, "name", 4));
    EXPECT_STREQ(source.GetName(), "name");
    EXPECT_EQ(source.GetLine(), 1);
    EXPECT_EQ(source.GetFlags(), 4u);
    EXPECT_FALSE(source.IsFailed());
    EXPECT_FALSE(source.IsAtEnd());
}

TEST(LexanSourceTest, ReadLineBlanksControlAndHighCharacters) {
    // The blank behind \xff is needed in this literal: a hex escape runs on over all hex digits,
    // and the "e" of "end" is one.
    const std::string text = "data\r\n\tpack.pak \x80\xff end\n\nlast";
    LexanSource source;
    ASSERT_TRUE(source.InitFromMemory(text.data(), text.size(), "DataSources.txt", 0));
    PathString line;
    std::vector<std::string> lines;
    while (!source.IsAtEnd()) lines.emplace_back(source.ReadLine(line));
    // Tabs, carriage returns and bytes from 0x80 on each become one blank and are not dropped. The
    // two high bytes between two real blanks therefore give four. The empty line is kept as an
    // empty entry.
    EXPECT_EQ(lines, (std::vector<std::string>{"data ", " pack.pak    end", "", "last"}));
    EXPECT_EQ(source.GetLine(), 4);
    EXPECT_STREQ(source.ReadLine(line), ""); // at the end the line is empty
    // A line longer than a path string is cut, and the rest of it consumed.
    const std::string longLine = std::string(300, 'a') + "\nb";
    ASSERT_TRUE(source.InitFromMemory(longLine.data(), longLine.size(), "long", 0));
    // A path string takes 251 characters here. The other 49 are thrown away with the line end, so
    // the next call begins at b and not in the middle of the long line.
    EXPECT_EQ(std::string(source.ReadLine(line)), std::string(251, 'a'));
    EXPECT_STREQ(source.ReadLine(line), "b");
}

TEST_F(LexanTest, LoadMemoryRefusesBadArgumentsAndDropsTheOldText) {
    Load("a b");
    LexanToken t;
    ASSERT_TRUE(m_lexan.ReadToken(t));
    EXPECT_FALSE(m_lexan.LoadMemory(nullptr, 3, "n", 0));
    // The old text is dropped before the new arguments are accepted, so after a refused load there
    // is nothing to go on reading.
    EXPECT_FALSE(m_lexan.HasSource());
    EXPECT_FALSE(m_lexan.ReadToken(t));
    EXPECT_FALSE(m_lexan.LoadMemory("x", 0, "n", 0));
    EXPECT_FALSE(m_lexan.LoadMemory("x", 1, nullptr, 0));
    ASSERT_TRUE(m_lexan.LoadMemory("x", 1, "n", LEXAN_PATH_NAMES));
    EXPECT_EQ(m_lexan.GetFlags(), uint32_t(LEXAN_PATH_NAMES));
    EXPECT_STREQ(m_lexan.GetSourceName(), "n");
    m_lexan.Clear();
    EXPECT_FALSE(m_lexan.HasSource());
    EXPECT_FALSE(m_lexan.ReadToken(t));
    m_lexan.Clear(); // twice is harmless
}

// Adds the test file loader and the buffer count to LexanTest. They are kept apart because most
// tests load from memory and need neither.
class LexanFileTest : public LexanTest {
protected:
    // The read buffers must exist before they are counted, and the shared maps may still hold
    // files of an earlier test.
    void SetUp() override {
        ReadBuffers::Create();
        Lexan::SetFileLoader(&LexanTestLoader);
        g_lexanFiles.clear();
        g_lexanAsked.clear();
        m_buffersInUse = ReadBuffers::GetStaticBuffersInUse();
    }
    // The reader is cleared first, since a loaded file keeps its buffer until then and the count
    // would be too high.
    void TearDown() override {
        m_lexan.Clear();
        Lexan::SetFileLoader(nullptr);
        EXPECT_EQ(ReadBuffers::GetStaticBuffersInUse(), m_buffersInUse);
    }
    // The number of static buffers in use before the test, which need not be zero.
    uint32_t m_buffersInUse = 0;
};

TEST_F(LexanFileTest, LoadFileReadsThroughTheLoaderAndClearGivesTheBufferBack) {
    g_lexanFiles["GameData\\decals.dat"] = "decal { uv (0 0 1 1) }";
    ASSERT_TRUE(m_lexan.LoadFile("GameData\\decals.dat", LEXAN_PATH_NAMES));
    // A loaded file holds exactly one static buffer for as long as its text may be read.
    EXPECT_EQ(ReadBuffers::GetStaticBuffersInUse(), m_buffersInUse + 1);
    EXPECT_STREQ(m_lexan.GetSourceName(), "GameData\\decals.dat");
    LexanToken t;
    ASSERT_TRUE(m_lexan.ReadToken(t));
    EXPECT_TRUE(t.Equals("decal"));
    m_lexan.Clear();
    EXPECT_EQ(ReadBuffers::GetStaticBuffersInUse(), m_buffersInUse);

    EXPECT_FALSE(m_lexan.LoadFile("missing.txt"));
    EXPECT_FALSE(m_lexan.LoadFile(nullptr));
    EXPECT_FALSE(m_lexan.HasSource());
    // A new load gives the previous file's buffer back.
    ASSERT_TRUE(m_lexan.LoadFile("GameData\\decals.dat"));
    ASSERT_TRUE(m_lexan.LoadFile("GameData\\decals.dat"));
    // Still one and not two: the second load has given back the buffer of the first before the
    // count is taken.
    EXPECT_EQ(ReadBuffers::GetStaticBuffersInUse(), m_buffersInUse + 1);
}

TEST_F(LexanFileTest, EmptyFileLoadsWithoutTokens) {
    g_lexanFiles["empty.txt"] = "";
    // A file with no bytes is accepted, unlike a memory text of size zero, and simply has no
    // tokens.
    ASSERT_TRUE(m_lexan.LoadFile("empty.txt"));
    LexanToken t;
    EXPECT_FALSE(m_lexan.ReadToken(t));
    EXPECT_FALSE(m_lexan.IsFailed());
}

TEST_F(LexanFileTest, DestructorGivesEverythingBack) {
    g_lexanFiles["a.txt"] = "#define X 1\nX";
    {
        // The inner block ends the reader's life before the last count. Clear is not called, so
        // only the destructor can have given the buffer back.
        Lexan lexan;
        ASSERT_TRUE(lexan.LoadFile("a.txt"));
        LexanToken t;
        ASSERT_TRUE(lexan.ReadToken(t));
        EXPECT_EQ(ReadBuffers::GetStaticBuffersInUse(), m_buffersInUse + 1);
    }
    EXPECT_EQ(ReadBuffers::GetStaticBuffersInUse(), m_buffersInUse);
}

TEST(LexanPoolTest, InitFreeAndReuse) {
    EXPECT_TRUE(Lexan::InitPools());
    EXPECT_TRUE(Lexan::InitPools()); // a second call adds nothing
    // No reader exists in this test yet, so none of its records can still be in use when the pools
    // are freed.
    Lexan::FreePools();
    // The pools fill again on demand.
    Lexan lexan;
    const char text[] = "#define A 1\nA";
    // The size leaves out the terminator of the literal.
    ASSERT_TRUE(lexan.LoadMemory(text, sizeof(text) - 1, "pool", 0));
    LexanToken t;
    ASSERT_TRUE(lexan.ReadToken(t));
    EXPECT_EQ(t.GetInt(), 1);
    // Puts the macro and source records back before the pools are set up once more.
    lexan.Clear();
    EXPECT_TRUE(Lexan::InitPools());
}

TEST(LexanPoolTest, ManyReadersReuseRecords) {
    // Records go back to the free lists: repeated loads do not grow the pools.
    for (int round = 0; round < 3; ++round) {
        // Each round makes 200 readers, 600 in all, and each defines a macro and expands it, so
        // records are taken and given back again and again.
        for (int i = 0; i < 200; ++i) {
            Lexan lexan;
            const char text[] = "#define A(x) x x\nA(1)";
            ASSERT_TRUE(lexan.LoadMemory(text, sizeof(text) - 1, "r", 0));
            LexanToken t;
            int count = 0;
            while (lexan.ReadToken(t)) ++count;
            // A(1) gives its argument twice, which shows that a reused record carries nothing over
            // from the reader before it.
            EXPECT_EQ(count, 2);
        }
    }
}

} // namespace
} // namespace kyv
