// Command-line splitting and option lookup.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "app/Application.h"

namespace kyv {
namespace {

// The tests give CommandLine its tokens either as one text through Tokenize or as an argv array
// through SetArguments, then read them back by position with Arg and Count or search them with
// FindOption, FindOptionIn and OptionValue. Positions start at 0, and a failed lookup gives -1 or
// null. The later tests cover how arguments are joined into one bounded text and what Problem
// reports when they don't fit.
struct LookupCase {
    const char* text;
    const char* names;
    int index;
};

TEST(CommandLineTest, FindOptionTriesAliasesInTheOrderWritten) {
    // The order of the aliases decides, not the order of the tokens: in "-dev --fileDbg -f" the
    // alias -f is tried first and gives 2, although --fileDbg stands earlier, at 1.
    const LookupCase cases[] = {
        {"-f", "-f;--fileDbg", 0},
        {"--fileDbg", "-f;--fileDbg", 0},
        {"-dev --fileDbg -f", "-f;--fileDbg", 2},   // the first alias that occurs wins
        {"-dev --fileDbg", "-f;--fileDbg", 1},
        {"-DEV", "-dev", -1},                       // case-sensitive
        {"-devx", "-dev", -1},                      // whole tokens only
        {"", "-dev", -1},
        {"-safe -dev", "-dev", 1},
        {"-ds list.txt", "-ds", 0},
        {"-m x", "-m;--model", 0},
    };
    for (const LookupCase& c : cases) {
        CommandLine cl;
        cl.Tokenize(c.text);
        EXPECT_EQ(cl.FindOption(c.names), c.index) << c.text << " / " << c.names;
    }
}

TEST(CommandLineTest, FindOptionInTakesItsOwnSeparators) {
    CommandLine cl;
    cl.Tokenize("-b -a");
    // -a is the first alias, so its position 1 is the answer even though -b stands at 0.
    EXPECT_EQ(cl.FindOptionIn("-a|-b", "|"), 1);
    EXPECT_EQ(cl.FindOptionIn("-a;-b", "|"), -1); // one alias "-a;-b"
    EXPECT_EQ(cl.FindOptionIn(nullptr, ";"), -1);
}

TEST(CommandLineTest, OptionValueNeedsAFollowingToken) {
    CommandLine cl;
    cl.Tokenize("-concmd quit -ds");
    ASSERT_NE(cl.OptionValue("-concmd"), nullptr);
    EXPECT_STREQ(cl.OptionValue("-concmd"), "quit");
    EXPECT_EQ(cl.OptionValue("-ds"), nullptr); // last token: treated as absent
    // Null stands for a missing option as well as for one without a value, so a caller can't tell
    // the two apart by it.
    EXPECT_EQ(cl.OptionValue("-safe"), nullptr);
}

TEST(CommandLineTest, QuotedTokensKeepTheirSeparators) {
    CommandLine cl;
    cl.Tokenize("-concmd \"set a 1\" -x 'b c'");
    ASSERT_EQ(cl.Count(), 4);
    EXPECT_STREQ(cl.Arg(1), "set a 1");
    EXPECT_STREQ(cl.Arg(3), "b c");
    EXPECT_EQ(cl.Arg(4), nullptr);
    EXPECT_EQ(cl.Arg(-1), nullptr);
}

TEST(CommandLineTest, OnlyThirtyTwoTokensAreSeen) {
    char text[512] = {};
    // 32 times "-a " and then "-late" at position 32, one past the last token kept.
    for (int i = 0; i < 33; ++i) std::strcat(text, i == 32 ? "-late" : "-a ");
    CommandLine cl;
    cl.Tokenize(text);
    EXPECT_EQ(cl.Count(), 32);
    EXPECT_EQ(cl.FindOption("-late"), -1);
}

TEST(CommandLineTest, ArgumentsBecomeOneTextWithQuotesWhereNeeded) {
    const char* argv[] = {"ravock2", "-concmd", "set a 1", "", "say \"hi there\"", "-dev"};
    char text[1024];
    EXPECT_EQ(BuildCommandLineText(6, argv, text, sizeof(text)), 5);
    CommandLine cl;
    cl.SetArguments(6, argv);
    ASSERT_EQ(cl.Count(), 5);
    // The blanks survive only if the joined text quotes this argument; the empty one needs quotes
    // too, or the later positions would shift down by one.
    EXPECT_STREQ(cl.Arg(0), "-concmd");
    EXPECT_STREQ(cl.Arg(1), "set a 1");
    EXPECT_STREQ(cl.Arg(2), "");
    EXPECT_STREQ(cl.Arg(3), "say \"hi there\"");
    EXPECT_EQ(cl.FindOption("-dev"), 4);
}

TEST(CommandLineTest, ArgumentsBeyondTheTextLimitAreLeftOut) {
    static char big[900];
    std::memset(big, 'x', sizeof(big) - 1);
    const char* argv[] = {"ravock2", big, big, "-dev"};
    char text[1024];
    // The first 899 characters fit into 1024 bytes, the second 899 don't. The short -dev would
    // still fit, but nothing after the first argument left out is taken.
    EXPECT_EQ(BuildCommandLineText(4, argv, text, sizeof(text)), 1);
    EXPECT_LT(std::strlen(text), sizeof(text));
    // Even without arguments the buffer must be written, as it still holds the previous text.
    EXPECT_EQ(BuildCommandLineText(0, nullptr, text, sizeof(text)), 0);
    EXPECT_STREQ(text, "");
}

TEST(CommandLineTest, ArgumentsThatCannotBeTakenWholeAreNamedAsTheProblem) {
    static char big[900];
    std::memset(big, 'x', sizeof(big) - 1);
    const char* manyTokens[34] = {"ravock2"};
    // 33 tokens after the program name, one too many, yet under 100 characters, so the length
    // limit isn't what stops them.
    for (int i = 1; i < 34; ++i) manyTokens[i] = "-a";
    struct Case {
        std::vector<const char*> argv;
        const char* problem; // null: taken whole
    };
    // The numbers in the messages are argv positions, with the program name as 0.
    const Case cases[] = {
        {{"ravock2", "-concmd", "seta a 'x\"y'; quit"}, "argument 2 holds both kinds of quotes"},
        {{"ravock2", big, "-concmd", big}, "longer than 1023 characters from argument 3 on"},
        {{manyTokens, manyTokens + 34}, "more than 32 tokens"},
        // A quote inside an argument without blanks keeps it one token.
        {{"ravock2", "-concmd", "echo\"hi", "-dev"}, nullptr},
        {{"ravock2", "-concmd", "say 'hi'", ""}, nullptr},
        {{"ravock2"}, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.problem ? c.problem : c.argv.size() > 2 ? c.argv[2] : "no arguments");
        CommandLine cl;
        cl.SetArguments(int(c.argv.size()), c.argv.data());
        if (c.problem == nullptr) {
            EXPECT_EQ(cl.Problem(), nullptr);
            EXPECT_EQ(cl.Count(), int(c.argv.size()) - 1);
            for (int i = 1; i < int(c.argv.size()); ++i) EXPECT_STREQ(cl.Arg(i - 1), c.argv[size_t(i)]);
        } else {
            ASSERT_NE(cl.Problem(), nullptr);
            EXPECT_STREQ(cl.Problem(), c.problem);
        }
    }
}

} // namespace
} // namespace kyv
