/*
 * Checks how text is split into tokens that live in fixed-size lists. The first template number
 * caps the tokens and the second the buffer bytes, so two limits can end a read. A typical test
 * tokenizes a text, flattens the list with Tokens and compares whole word vectors; others look at
 * the returned stop pointer or at single entries. The later tests cover TextTokens, FindOption,
 * the shared global lists and the TokenRange helpers.
 */
#include "core/TokenList.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace kyv;

namespace {

// Copies each entry into a std::string, so the result can be compared by content and does not
// change when the list is tokenized again.
template <int T, int B>
std::vector<std::string> Tokens(const TokenList<T, B>& list) {
    std::vector<std::string> out;
    for (int i = 0; i < list.Count(); ++i) out.emplace_back(list.Arg(i));
    return out;
}

using Words = std::vector<std::string>;

} // namespace

TEST(TokenList, SplitsWithQuoteRules) {
    struct Case {
        const char* text;
        Words tokens;
        size_t stop; // where reading stopped, as an offset into text
    };
    // In the fourth text the quote at offset 2 ends "it" and opens "s ", which the quote at offset
    // 5 closes. The quote at offset 9 ends "b" and opens "c", which runs to the terminator because
    // no quote closes it.
    const Case cases[] = {
        {"bind  \"ctrl+a\"  say hi", {"bind", "ctrl+a", "say", "hi"}, 22},
        {"say \"hello world", {"say", "hello world"}, 16},
        {"abc\"def\"", {"abc", "def"}, 8},
        {"it's 'a b'c", {"it", "s ", "a", "b", "c"}, 11}, // quotes pair up left to right
        {"'x y' \"\" z", {"x y", "", "z"}, 10},
        {"   ", {}, 3},
        {"", {}, 0},
        {"\ta\r\nb\n", {"a", "b"}, 6},
        {"caf\xE9 na\xEFve", {"caf\xE9", "na\xEFve"}, 10}, // bytes above 127 are ordinary characters
    };
    for (const Case& c : cases) {
        TokenList<32, 1024> list;
        const char* stop = list.Tokenize(c.text);
        EXPECT_EQ(Tokens(list), c.tokens) << c.text;
        // None of these texts reaches a limit, so each stop is the offset of the terminator, which
        // equals the text length.
        EXPECT_EQ(size_t(stop - c.text), c.stop) << c.text;
    }
}

TEST(TokenList, ConstructingFromTextUsesDefaultSeparators) {
    ArgTokens args("exec  autoexec.cfg\n");
    EXPECT_EQ(Tokens(args), (Words{"exec", "autoexec.cfg"}));
    EXPECT_EQ(args.Arg(2), nullptr);
    EXPECT_EQ(args[-1], nullptr);
    EXPECT_STREQ(args.Tokens()[1], "autoexec.cfg");
}

TEST(TokenList, NullTextGivesNullAndAnEmptyList) {
    // The list is filled first, so the count of 0 below shows that a null text also drops the
    // earlier tokens.
    ArgTokens args("a b");
    EXPECT_EQ(args.Tokenize(nullptr), nullptr);
    EXPECT_EQ(args.Count(), 0);
}

TEST(TokenList, StopsAfterTheMaximumTokenCount) {
    std::string text;
    for (int i = 0; i < 40; ++i) text += "w" + std::to_string(i) + " ";
    ArgTokens args;
    // The stop pointer is left on the blank after w31, not on the start of w32, so a caller can go
    // on reading from it.
    const char* stop = args.Tokenize(text.c_str());
    ASSERT_EQ(args.Count(), 32);
    EXPECT_STREQ(args.Arg(31), "w31");
    EXPECT_EQ(std::string(stop), " w32" + text.substr(text.find(" w32") + 4)); // the rest is unread
}

TEST(TokenList, ReadsAtMostBufferMinusOneCharacters) {
    // The 4/20 list: at most 4 tokens, and at most 19 characters are read.
    TokenList<4, 20> small;
    // The token limit ends this read: 666666 would be the fifth token.
    small.Tokenize("1 22 333 55555 666666");
    EXPECT_EQ(Tokens(small), (Words{"1", "22", "333", "55555"}));
    // Here the read limit cuts the last token: "1 22 333 " takes 9 of the 19 characters, which
    // leaves 10 for "4444567890".
    small.Tokenize("1 22 333 4444567890123");
    EXPECT_EQ(Tokens(small), (Words{"1", "22", "333", "4444567890"}));

    // Worst case for the buffer: one long token filling all B - 1 characters.
    TokenList<2, 8> tiny;
    tiny.Tokenize("abcdefghijk");
    EXPECT_EQ(Tokens(tiny), (Words{"abcdefg"}));

    // Tokens that end at quotes take no separator: 11 characters fill all 12 bytes.
    TokenList<8, 12> packed;
    // The 11 characters read end at g. The tokens need 2 + 2 + 2 + 2 + 4 bytes with their
    // terminators, exactly 12, so h no longer fits.
    packed.Tokenize("a\"b\"c'd'efgh");
    EXPECT_EQ(Tokens(packed), (Words{"a", "b", "c", "d", "efg"}));
}

TEST(TokenList, CustomSeparators) {
    TokenList<3, 30> keys;
    keys.SetSeparators(" +");
    // The run " + " counts as one gap and yields no empty token; b is dropped because the list
    // holds three.
    keys.Tokenize("ctrl+shift + a+b");
    EXPECT_EQ(Tokens(keys), (Words{"ctrl", "shift", "a"}));

    // A blank is no separator unless it is in the set.
    keys.SetSeparators(",");
    keys.Tokenize("a b,c");
    EXPECT_EQ(Tokens(keys), (Words{"a b", "c"}));

    // An empty set still ends tokens at the terminator.
    keys.SetSeparators("");
    keys.Tokenize("one two");
    EXPECT_EQ(Tokens(keys), (Words{"one two"}));
}

TEST(TokenList, SeparatorSetUsesUnsignedBytes) {
    SeparatorSet set("\xE9;");
    EXPECT_TRUE(set.Contains('\xE9'));
    EXPECT_TRUE(set.Contains(';'));
    EXPECT_TRUE(set.Contains('\0'));
    EXPECT_FALSE(set.Contains('i')); // 0x69: the same low bits as 0xE9

    TokenList<4, 32> list;
    list.SetSeparators("\xE9");
    // The literal is split because "\xE9b" would be read as one longer hex escape.
    list.Tokenize("a\xE9" "b\xE9\xE9" "c");
    EXPECT_EQ(Tokens(list), (Words{"a", "b", "c"}));
}

TEST(TokenList, CopiesPointIntoTheirOwnBuffer) {
    ArgTokens original("alpha beta");
    ArgTokens copy(original);
    // Refilling the original overwrites its buffer. A copy whose pointers still led there would
    // now show "gamma", which is why the range checks below also require the pointers to lie
    // inside the copy itself.
    original.Tokenize("gamma");
    EXPECT_EQ(Tokens(copy), (Words{"alpha", "beta"}));
    const char* buffer = reinterpret_cast<const char*>(&copy);
    EXPECT_GE(copy.Arg(0), buffer);
    EXPECT_LT(copy.Arg(1), buffer + sizeof(copy));
    copy = original;
    EXPECT_EQ(Tokens(copy), (Words{"gamma"}));
}

TEST(TextTokens, SplitsUpTo128Tokens) {
    std::string text;
    for (int i = 0; i < 150; ++i) text += "t ";
    TextTokens tokens;
    tokens.Split(text.c_str());
    EXPECT_EQ(tokens.Count(), 128);

    tokens.SetDelimiters(";");
    // Quotes still protect a delimiter after the set is changed, so d;e stays one token.
    tokens.Split("a;b c;'d;e'");
    EXPECT_EQ(Tokens(tokens), (Words{"a", "b c", "d;e"}));

    // At most 2047 characters are read.
    const std::string longWord(3000, 'x');
    tokens.Split(longWord.c_str());
    ASSERT_EQ(tokens.Count(), 1);
    EXPECT_EQ(std::strlen(tokens.Arg(0)), 2047u);
}

TEST(FindOption, AliasesInOrder) {
    // The indexes count from the program name at 0, which puts --fileDbg at 1, -dev at 3 and -f at
    // 4.
    const ArgTokens args("game.exe --fileDbg log.txt -dev -f");
    struct Case {
        const char* option;
        int index;
    };
    const Case cases[] = {
        {"-f;--fileDbg", 4},  // the first alias that occurs wins
        {"--fileDbg;-f", 1},
        {"-dev", 3},
        {"-DEV", -1},         // case-sensitive
        {"-x;-y", -1},
        {"", -1},
        {nullptr, -1},
        {"-d", -1},           // whole tokens only
    };
    for (const Case& c : cases) EXPECT_EQ(FindOption(";", args, c.option), c.index) << (c.option ? c.option : "(null)");

    const ArgTokens noShort("game.exe --fileDbg x");
    EXPECT_EQ(FindOption(";", noShort, "-f;--fileDbg"), 1);
}

TEST(FindOption, TheThirtyThirdTokenIsNotSeen) {
    std::string line;
    // The 32 fillers use up the list, so -late would have had index 32.
    for (int i = 0; i < 32; ++i) line += "x ";
    line += "-late";
    const ArgTokens args(line.c_str());
    EXPECT_EQ(FindOption(";", args, "-late"), -1);
}

TEST(TokenList, SharedListsSeparateAtWhiteSpace) {
    g_colorTokens.Tokenize("255\t0\n0 128");
    EXPECT_EQ(Tokens(g_colorTokens), (Words{"255", "0", "0", "128"}));
    g_valueTokens.Tokenize(" 1 2\r3 ");
    EXPECT_EQ(Tokens(g_valueTokens), (Words{"1", "2", "3"}));
}

TEST(TokenRange, ToStringAndIsNotChar) {
    const char text[] = "{name}";
    // Ranges are half open: brace covers "{" alone, name the four letters. Token_IsNotChar is
    // false only for a range of exactly that one character, so "name" against 'n' and an empty
    // range both give true.
    const TokenRange brace{text, text + 1};
    const TokenRange name{text + 1, text + 5};
    EXPECT_FALSE(Token_IsNotChar(brace, '{'));
    EXPECT_TRUE(Token_IsNotChar(brace, '}'));
    EXPECT_TRUE(Token_IsNotChar(name, 'n'));
    EXPECT_TRUE(Token_IsNotChar(TokenRange{text, text}, '{'));
    EXPECT_STREQ(Token_ToString(name).c_str(), "name");
    EXPECT_TRUE(Token_ToString(TokenRange{nullptr, nullptr}).IsEmpty());

    const std::string longText(300, 'k');
    // A range longer than the path string is cut to 251 characters instead of being refused.
    const PathString cut = Token_ToString(TokenRange{longText.data(), longText.data() + longText.size()});
    EXPECT_EQ(cut.Length(), 251u);
}
