// Every cvar and console command that the sources of ravock2's libraries
// declare is registered in the real program: the program, run headless, lists
// them with cvarList and cmdList, and the lists are compared with the
// declarations found in those sources at build time (the build's
// ravock2-registrations.txt, written by cmake/ScanRegistrations.cmake). Also
// checks that scan on sources written for the purpose.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/GameRun.h"

namespace {

using kyv::test::ReadFile;
using kyv::test::RunProgram;

#if !defined(KYV_RAVOCK2_PATH) || !defined(KYV_RAVOCK2_REGISTRATIONS) || !defined(KYV_CMAKE_COMMAND) || \
    !defined(KYV_SCAN_REGISTRATIONS_SCRIPT)
#error "the build names the program, its registration list, cmake and the scan script"
#endif

// The declarations, as the scan writes them: "cvar <name>" or "command <name>".
struct Declarations {
    std::vector<std::string> cvars;
    std::vector<std::string> commands;
};

Declarations ParseDeclarations(const std::string& text) {
    Declarations result;
    std::istringstream lines(text);
    std::string kind, name;
    while (lines >> kind >> name) (kind == "cvar" ? result.cvars : result.commands).push_back(name);
    return result;
}

std::string Lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return text;
}

// Names present more than once, compared as the registries compare them.
std::vector<std::string> Repeated(const std::vector<std::string>& names) {
    std::map<std::string, int> counts;
    for (const std::string& name : names) ++counts[Lower(name)];
    std::vector<std::string> repeated;
    for (const auto& [name, count] : counts)
        if (count > 1) repeated.push_back(name);
    return repeated;
}

std::string Join(const std::vector<std::string>& names) {
    std::string text;
    for (const std::string& name : names) text += (text.empty() ? "" : ", ") + name;
    return text.empty() ? "(none)" : text;
}

// Names in `a` that `b` lacks.
std::vector<std::string> Missing(const std::set<std::string>& a, const std::set<std::string>& b) {
    std::vector<std::string> missing;
    std::set_difference(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(missing));
    return missing;
}

// The program, run headless; the scan test below runs cmake on its own.
class RegistrationsTest : public kyv::test::GameRun {};

// The program's listing, taken from the console lines of game.log.
struct Listing {
    std::vector<std::string> cvars;
    std::vector<std::string> commands;
    int cvarCount = -1;    // the count cvarList printed
    int commandCount = -1; // the count cmdList printed
};

// cvarList prints `name ^5= "value"` lines and then "<n> cvars"; cmdList
// prints one name a line and then "<n> commands". A count may follow a line
// break inside its console line, so it is matched on any line.
Listing ParseListing(const std::string& log) {
    static const std::regex kConsole(R"(^\d{4}-\d{2}-\d{2} [\d:.]+ \[CONSOLE\] ?(.*?)\r?$)");
    static const std::regex kCvar(R"(^(\S+) \^5= ".*$)");
    static const std::regex kCount(R"(^(\d+) (cvars|commands)\r?$)");
    enum class Section { Before, Cvars, Commands, After } section = Section::Before;
    Listing listing;
    std::istringstream lines(log);
    std::string line;
    std::smatch match;
    while (std::getline(lines, line)) {
        if (std::regex_match(line, match, kCount)) {
            if (match[2] == "cvars" && section == Section::Cvars) {
                listing.cvarCount = std::stoi(match[1]);
                section = Section::Commands;
            } else if (match[2] == "commands" && section == Section::Commands) {
                listing.commandCount = std::stoi(match[1]);
                section = Section::After;
            }
            continue;
        }
        if (!std::regex_match(line, match, kConsole)) continue;
        const std::string text = match[1];
        if (text.empty()) continue;
        if (section == Section::Before || section == Section::Cvars) {
            std::smatch cvar;
            if (std::regex_match(text, cvar, kCvar)) {
                listing.cvars.push_back(cvar[1]);
                section = Section::Cvars;
            }
        } else if (section == Section::Commands && text.find(' ') == std::string::npos) {
            listing.commands.push_back(text);
        }
    }
    return listing;
}

TEST_F(RegistrationsTest, TheProgramRegistersEveryCvarAndCommandItsSourcesDeclare) {
    const Declarations declared = ParseDeclarations(ReadFile(KYV_RAVOCK2_REGISTRATIONS));
    // A handful of core declarations prove the scan read the sources at all.
    ASSERT_GT(declared.cvars.size(), 10u);
    ASSERT_GT(declared.commands.size(), 10u);
    // A second declaration of a name is a registration that the registries drop or shadow.
    EXPECT_TRUE(Repeated(declared.cvars).empty()) << "cvars declared twice: " << Join(Repeated(declared.cvars));
    EXPECT_TRUE(Repeated(declared.commands).empty())
        << "commands declared twice: " << Join(Repeated(declared.commands));

    // One frame first: the game start (the game logic registers its commands
    // there) comes after the command line's first commands.
    ASSERT_EQ(Run({"-logFull", "-concmd", "wait 1; cvarList; cmdList; quit"}), 0) << Stderr();

    const Listing listing = ParseListing(GameLog());
    ASSERT_EQ(listing.cvarCount, int(listing.cvars.size())) << "cvarList's lines were not all read";
    ASSERT_EQ(listing.commandCount, int(listing.commands.size())) << "cmdList's lines were not all read";

    const std::set<std::string> declaredCvars(declared.cvars.begin(), declared.cvars.end());
    const std::set<std::string> listedCvars(listing.cvars.begin(), listing.cvars.end());
    const std::set<std::string> declaredCommands(declared.commands.begin(), declared.commands.end());
    const std::set<std::string> listedCommands(listing.commands.begin(), listing.commands.end());
    EXPECT_TRUE(Missing(declaredCvars, listedCvars).empty())
        << "declared but not registered: " << Join(Missing(declaredCvars, listedCvars));
    EXPECT_TRUE(Missing(declaredCommands, listedCommands).empty())
        << "declared but not registered: " << Join(Missing(declaredCommands, listedCommands));
    // A name the scan did not find is declared in a form the scan does not know.
    EXPECT_TRUE(Missing(listedCvars, declaredCvars).empty())
        << "registered but not found in the sources: " << Join(Missing(listedCvars, declaredCvars));
    EXPECT_TRUE(Missing(listedCommands, declaredCommands).empty())
        << "registered but not found in the sources: " << Join(Missing(listedCommands, declaredCommands));
    EXPECT_TRUE(Repeated(listing.commands).empty()) << "commands registered twice: " << Join(Repeated(listing.commands));
}

TEST_F(RegistrationsTest, TheScanFindsEachDeclarationFormAndNothingElse) {
    struct Case {
        const char* source;
        const char* expected; // the scan's output
    };
    const Case cases[] = {
        {"Cvar g_a(\"a_int\", \"1\");\n", "cvar a_int\n"},
        {"static Cvar s_b(\n    \"b_split\",\n    \"0\", \"over lines\", CVAR_SAVED);\n", "cvar b_split\n"},
        {"Cvar g_c(CVAR_STRING, \"c_string\", \"\");\nCvar g_d{CVAR_COLOR, \"d_colour\", \"1 2 3 4\"};\n",
         "cvar c_string\ncvar d_colour\n"},
        {"RegisterCommand(\"zCmd\", &CmdZ);\nRegisterCommand( \"aCmd\" , CmdA, nullptr);\n",
         "command aCmd\ncommand zCmd\n"},
        {"static constexpr Entry kCommands[] = {\n    {\"wait\", CmdWait}, {\"echo\", &CmdEcho},\n};\n",
         "command echo\ncommand wait\n"},
        // Comments, pointers, the constructor's own definition and other
        // string pairs are no declarations.
        {"// Cvar g_old(\"old_name\", \"1\");\nCvar* p(\"not_a_record\");\nCvar::Cvar(const char* name) {}\n"
         "const Pair kPairs[] = {{\"key\", Value}};\nFindCvar(\"looked_up\");\n",
         "\n"},
        // A name declared twice stays twice, for the test to report.
        {"Cvar g_x(\"twice\", \"1\");\nCvar g_y(\"twice\", \"2\");\n", "cvar twice\ncvar twice\n"},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source);
        const std::string source = m_root + "/source" + std::to_string(index) + ".cpp";
        const std::string list = m_root + "/sources" + std::to_string(index) + ".txt";
        const std::string output = m_root + "/registrations" + std::to_string(index) + ".txt";
        ++index;
        std::ofstream(source) << c.source;
        std::ofstream(list) << source << "\n";
        const int rc = RunProgram({KYV_CMAKE_COMMAND, "-DSOURCES_FILE=" + list, "-DOUTPUT=" + output, "-P",
                            KYV_SCAN_REGISTRATIONS_SCRIPT},
                           {"PATH=/usr/bin:/bin"}, m_root + "/scan-stderr.txt");
        ASSERT_EQ(rc, 0) << ReadFile(m_root + "/scan-stderr.txt");
        EXPECT_EQ(ReadFile(output), c.expected);
    }
}

} // namespace
