/*
 * Drives the grapher through its own methods and its console commands: choosing active graphs,
 * keeping that choice as text in the grapher_settings cvar, and dumping frame samples to a file.
 * Run passes command text through a private command buffer and returns the console output, while
 * Frame stands in for one rendered frame. A dump starts with a request, takes one row per sampled
 * frame and is written when the requested count is reached or when Grapher::Destroy cuts it short.
 * The grapher and the cvar are shared by the whole process, so the fixture sets both up and puts
 * them back around each case.
 */
#include "core/Grapher.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "core/CommandBuffer.h"
#include "core/Console.h"
#include "core/Cvar.h"
#include "core/Log.h"
#include "core/UserFolders.h"
#include "support/LogCapture.h"
#include "support/TempUserFolder.h"

namespace fs = std::filesystem;

namespace kyv {
namespace {

using kyv::test::LogCapture;
using Lines = std::vector<std::string>;

class GrapherTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { CloseCvarRegistration(); }

    void SetUp() override {
        m_home.emplace("grapher");
        m_root = m_home->Root();
        m_userFolder = m_home->UserFolder();
        // The default "0" would switch FrameTime on: start every case from nothing.
        Settings()->SetFromString("");
        // A failed ASSERT in SetUp makes GoogleTest skip the test body, so no case reaches G()
        // without a grapher.
        ASSERT_NE(Grapher::Create(), nullptr);
        // Registering also loads grapher_settings into the current grapher, so it has to follow
        // both the clearing of the cvar and Create.
        Grapher::RegisterCommands(m_commands);
    }
    void TearDown() override {
        // Destroying a grapher with a part-filled dump writes its file, so this runs while the
        // temporary folder still exists.
        Grapher::Destroy();
        Settings()->SetFromString("0");
        m_home.reset();
    }

    static Cvar* Settings() { return FindCvar("grapher_settings"); }
    // Dereferences the current grapher unchecked: do not call it between Destroy and the next
    // Create.
    static Grapher& G() { return *Grapher::Get(); }

    // Clears the console capture first, so the returned lines come from this text alone and lines
    // logged by an earlier call are gone.
    Lines Run(const std::string& text) {
        m_log.Clear(LOG_CONSOLE);
        EXPECT_TRUE(m_buffer->Append(text.c_str()));
        m_buffer->Execute();
        return m_log.Texts(LOG_CONSOLE);
    }
    // Reads in binary mode so that line ends are compared byte for byte. A file that cannot be
    // opened gives an empty string, not an error.
    static std::string ReadFile(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // The result is true just on the frame that fills a dump and gets it written; a failed write
    // gives false as well.
    static bool Frame(float seconds, uint32_t draws, uint32_t primitives) {
        return G().SampleFrame(seconds, draws, primitives);
    }

    std::string m_root;
    std::string m_userFolder;
    std::optional<test::TempUserFolder> m_home;
    CommandTable m_commands;
    AliasTable m_aliases;
    // Built from the addresses of both tables, so it must stay declared after them: members are
    // destroyed in reverse order and the buffer goes first.
    std::unique_ptr<CommandBuffer> m_buffer = std::make_unique<CommandBuffer>(&m_commands, &m_aliases);
    LogCapture m_log;
};

TEST_F(GrapherTest, GraphTableNamesAndColours) {
    // FindGraph returns a position in the table, 0 to 11, and -1 for a name it does not hold, null
    // included.
    EXPECT_EQ(Grapher::FindGraph("FrameTime"), 0);
    EXPECT_EQ(Grapher::FindGraph("prof04"), 11);
    EXPECT_EQ(Grapher::FindGraph("fps"), -1); // case-sensitive
    EXPECT_EQ(Grapher::FindGraph(nullptr), -1);
    EXPECT_STREQ(Grapher::GetGraphName(4), "WorldSpeed");
    EXPECT_EQ(Grapher::GetGraphColor(1), 0xFFFF0000u);
    EXPECT_EQ(Grapher::GetGraphColor(11), 0xFF12557Fu);
    // An index just past either end gives an empty name, and 12 gives colour 0, instead of a read
    // outside the twelve entries.
    EXPECT_STREQ(Grapher::GetGraphName(12), "");
    EXPECT_STREQ(Grapher::GetGraphName(-1), "");
    EXPECT_EQ(Grapher::GetGraphColor(12), 0u);
    for (const auto* cvar : {"grapher_enable", "grapher_width", "grapher_height", "grapher_scaleLegend",
                             "grapher_align", "grapher_settings"}) {
        SCOPED_TRACE(cvar);
        ASSERT_NE(FindCvar(cvar), nullptr);
    }
    EXPECT_FLOAT_EQ(FindCvar("grapher_scaleLegend")->GetFloat(), 50.0f);
}

// The settings text is a run of "index bar " pairs in rising graph order, with a space after the
// last one. "0 -3 1 2 " means FrameTime on bar -3 and Fps on bar 2, although Fps was activated
// first.
TEST_F(GrapherTest, CommandsKeepTheSelectionInTheSettings) {
    struct Case {
        const char* line;
        Lines output;
        const char* settings;
    };
    // The rows build on each other: each starts from the selection the row before it left, so they
    // cannot be reordered or dropped singly. In the 70000 row the bar wraps, 70000 - 65536 = 4464.
    // Rows with an error or usage message leave the settings as they were.
    const Case cases[] = {
        {"grapher_activateGraph Fps 2", {}, "1 2 "},
        {"grapher_activateGraph prof01 5", {}, "1 2 "}, // profiler graphs are not stored
        {"grapher_activateGraph FrameTime -3", {}, "0 -3 1 2 "},
        {"grapher_activateGraph Fps 70000", {}, "0 -3 1 4464 "}, // kept in 16 bits
        {"grapher_activateGraph fps 1", {"Can't find graph 'fps'\n"}, "0 -3 1 4464 "},
        {"grapher_activateGraph Fps",
         {"Usage: /grapher_activateGraph <graph name> <bar index>\n"},
         "0 -3 1 4464 "},
        {"grapher_deactivateGraph Fps", {}, "0 -3 "},
        {"grapher_deactivateGraph Nothing", {"Can't find graph 'Nothing'\n"}, "0 -3 "},
        {"grapher_deactivateGraph", {"Usage: /grapher_deactivateGraph <graph name>\n"}, "0 -3 "},
        {"grapher_deactivateGraph FrameTime", {}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(Run(c.line), c.output);
        EXPECT_STREQ(Settings()->GetString(), c.settings);
    }
    // The profiler graph was switched on by its command even though it never appeared in the
    // settings text.
    EXPECT_TRUE(G().GetGraph(GRAPH_Prof01).active);
    EXPECT_EQ(G().GetGraph(GRAPH_Prof01).bar, 5);
    Lines completions;
    // The callback gets the address of completions back through its user pointer. By now prof01 is
    // the one graph still active, so it is the one line offered.
    G().ListDeactivateCompletions(
        [](void* user, const char* line) { static_cast<Lines*>(user)->push_back(line); }, &completions);
    EXPECT_EQ(completions, Lines{"grapher_deactivateGraph prof01"});
    // The command offers the same lines as its argument completion.
    CompletionList list;
    list.SetPrefix("grapher_deactivateGraph");
    const ConsoleCommand* command = m_commands.Find("grapher_deactivateGraph");
    ASSERT_NE(command->m_completion, nullptr);
    command->m_completion(CommandArgs("grapher_deactivateGraph"), list);
    ASSERT_EQ(list.Count(), 1u);
    EXPECT_STREQ(list.Get(0), "grapher_deactivateGraph prof01");

    // Without a grapher the commands do nothing (the usage texts still print).
    Grapher::Destroy();
    EXPECT_EQ(Run("grapher_activateGraph Fps 2"), Lines{});
    EXPECT_EQ(Run("grapher_dumpGraphs 5"), Lines{});
}

TEST_F(GrapherTest, LoadingTheSettingsText) {
    struct Expect {
        int32_t graph;
        int16_t bar;
    };
    struct Case {
        const char* text;
        // Must list the graphs in rising index order, because the check below walks the table once
        // with a single cursor.
        std::vector<Expect> active;
    };
    // The text is read two words at a time, and a refused index takes its bar with it. In "15 3 3
    // 7" the pair 15 3 is dropped whole, so 3 7 still means graph 3 on bar 7.
    const Case cases[] = {
        {"1 2 ", {{1, 2}}},
        {"15 3", {}},                        // past the table: the pair is skipped
        {"word 3", {{0, 3}}},                // a word names graph 0
        {"2.9 4.7 9 bar", {{2, 4}, {9, 0}}}, // floating truncated, a word bar is 0
        {"15 3 3 7", {{3, 7}}},
        {"4294967295 1 5 1", {{5, 1}}},         // wraps to -1: refused, not written before the table
        {"6", {{6, 0}}},                        // a lone index gets bar 0
        {"0 -3 1 4464 ", {{0, -3}, {1, 4464}}}, // negative bars as the commands store them
        {"-1 5 2 6", {{2, 6}}},                 // a negative index is skipped with its bar
        {"", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // A grapher of its own for each row keeps one row's graphs from showing up in the next.
        Grapher grapher;
        grapher.LoadSettings(c.text);
        uint32_t expectedIndex = 0;
        for (int32_t i = 0; i < Grapher::kGraphCount; ++i) {
            SCOPED_TRACE(i);
            // The cursor moves on only when its graph is met. For "2.9 4.7 9 bar" it stays at 0
            // until graph 2, then at 1 until graph 9, and ends at 2.
            const bool expected = expectedIndex < c.active.size() && c.active[expectedIndex].graph == i;
            EXPECT_EQ(grapher.GetGraph(i).active, expected);
            if (expected) {
                EXPECT_EQ(grapher.GetGraph(i).bar, c.active[expectedIndex++].bar);
            }
        }
        // Catches an expected graph that was never reached, for example one listed out of order.
        EXPECT_EQ(expectedIndex, c.active.size());
    }

    // Registering the commands loads the program's selection.
    Settings()->SetFromString("3 1 ");
    Grapher::RegisterCommands(m_commands);
    EXPECT_TRUE(G().GetGraph(GRAPH_Polys).active);
    EXPECT_EQ(G().GetGraph(GRAPH_Polys).bar, 1);

    // What the commands store reads back the same.
    EXPECT_EQ(Run("grapher_activateGraph User2 -32768"), Lines{});
    Grapher reloaded;
    reloaded.LoadSettings(Settings()->GetString());
    for (int32_t i = 0; i < Grapher::kGraphCount; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(reloaded.GetGraph(i).active, G().GetGraph(i).active);
        EXPECT_EQ(reloaded.GetGraph(i).bar, G().GetGraph(i).bar);
    }
    EXPECT_EQ(reloaded.GetGraph(GRAPH_User2).bar, -32768);
}

TEST_F(GrapherTest, DumpWithoutActiveGraphsOrWithBadCountsStartsNothing) {
    // With no active graph there would be no columns, so both the command and a direct RequestDump
    // refuse.
    EXPECT_EQ(Run("grapher_dumpGraphs 5"), Lines{"grapher_dumpGraphs: no active graph\n"});
    EXPECT_FALSE(G().IsDumpPending());
    EXPECT_FALSE(G().RequestDump((m_userFolder + "/x.txt").c_str(), 5));
    EXPECT_FALSE(G().IsDumpPending());
    EXPECT_FALSE(Frame(0.02f, 1, 1));

    G().Activate(GRAPH_Fps, 0);
    const std::string badCount = "grapher_dumpGraphs: bad sample count '%s' (1 to 100000)\n";
    // A lone argument is taken as the sample count even when it is a word, so "abc" is a bad count
    // and not a file name. The message quotes the argument as typed, also when it is too large for
    // 32 bits.
    for (const char* count : {"0", "-4", "abc", "100001", "99999999999"}) {
        SCOPED_TRACE(count);
        std::string expected = badCount;
        expected.replace(expected.find("%s"), 2, count);
        EXPECT_EQ(Run(std::string("grapher_dumpGraphs ") + count), Lines{expected});
        EXPECT_FALSE(G().IsDumpPending());
    }
    EXPECT_EQ(Run("grapher_dumpGraphs a.txt 3 more"), Lines{}); // more than two arguments: nothing
    EXPECT_FALSE(G().IsDumpPending());
    // The .txt ending is already added when the path is refused, which is why the message shows
    // '../up.txt'.
    EXPECT_EQ(Run("grapher_dumpGraphs ../up 3"),
              Lines{"^1refused to write '../up.txt': give a file name inside the user folder"});
    EXPECT_FALSE(G().IsDumpPending());
}

TEST_F(GrapherTest, DumpIsWrittenAtTheRequestedCountAndReadsBack) {
    // Activated out of table order on purpose of the header check below: the columns follow the
    // table, not the order of these commands.
    EXPECT_EQ(Run("grapher_activateGraph Dips 1"), Lines{});
    EXPECT_EQ(Run("grapher_activateGraph FrameTime 0"), Lines{});
    EXPECT_EQ(Run("grapher_activateGraph Fps 0"), Lines{});
    EXPECT_EQ(Run("grapher_activateGraph User1 0"), Lines{});
    const std::string path = m_userFolder + "/graphs/run.txt";
    // The given .log ending is replaced by .txt.
    EXPECT_EQ(Run("grapher_dumpGraphs graphs/run.log 3"),
              Lines{"Dumping 3 samples of 4 graphs to '" + path + "'\n"});
    ASSERT_TRUE(G().IsDumpPending());
    EXPECT_EQ(G().GetDumpSamples(), 3u);

    EXPECT_FALSE(Frame(0.025f, 7, 1000));
    // A graph switched off after the request stays in the dump.
    EXPECT_EQ(Run("grapher_deactivateGraph Dips"), Lines{});
    EXPECT_FALSE(Frame(0.5f, 12, 0));
    // Rows are held in memory until the last one arrives; two of three samples leave no file.
    EXPECT_FALSE(fs::exists(path));
    m_log.Clear(LOG_CONSOLE);
    EXPECT_TRUE(Frame(0.0f, 0, 0)); // a zero frame gives Fps 0, not infinity
    EXPECT_EQ(m_log.Texts(LOG_CONSOLE), Lines{"Grapher: 3 samples written to '" + path + "'"});
    EXPECT_FALSE(G().IsDumpPending());
    // FrameTime is in milliseconds and Fps is its inverse: 0.025 s gives 25 and 1 / 0.025 = 40,
    // and 0.5 s gives 500 and 2. Dips takes the draw count. The primitive count has no column
    // because Polys is not active, and User1 gets 0 from SampleFrame.
    EXPECT_EQ(ReadFile(path), "FrameTime\tFps\tDips\tUser1\n"
                              "25\t40\t7\t0\n"
                              "500\t2\t12\t0\n"
                              "0\t0\t0\t0\n");
    // Further frames write nothing more.
    EXPECT_FALSE(Frame(0.025f, 7, 1000));

    // Sample rows keep the graphs' order whatever the values' source.
    ASSERT_TRUE(G().RequestDump((m_userFolder + "/raw.txt").c_str(), 1));
    float values[Grapher::kGraphCount] = {1, 2, 3, 4, 5, 6, 7.5f, 8, 9, 10, 11, 12};
    EXPECT_TRUE(G().Sample(values));
    EXPECT_EQ(ReadFile(m_userFolder + "/raw.txt"), "FrameTime\tFps\tUser1\n1\t2\t7.5\n");
}

// The program ends (the grapher is destroyed) before the dump is full: the
// samples taken are written, and a dump with none writes no file.
TEST_F(GrapherTest, DumpCutShortByTheEndOfTheRunWritesTheSamplesTaken) {
    G().Activate(GRAPH_Fps, 0);
    const std::string empty = m_root + "/empty.txt";
    ASSERT_TRUE(G().RequestDump(empty.c_str(), 10));
    Grapher::Destroy();
    EXPECT_FALSE(fs::exists(empty));

    // The case needs an instance again, but it calls the methods directly, so the commands are not
    // registered anew.
    ASSERT_NE(Grapher::Create(), nullptr);
    G().Activate(GRAPH_Fps, 0);
    const std::string path = m_root + "/short.txt";
    ASSERT_TRUE(G().RequestDump(path.c_str(), 300));
    EXPECT_FALSE(Frame(0.5f, 1, 1));
    EXPECT_FALSE(Frame(0.25f, 1, 1));
    m_log.Clear(LOG_CONSOLE);
    Grapher::Destroy();
    // A dump cut short reports both numbers, taken and requested; a full one reports a single
    // count. The rows are 1 / 0.5 = 2 and 1 / 0.25 = 4.
    EXPECT_EQ(m_log.Texts(LOG_CONSOLE), Lines{"Grapher: 2 of 300 samples written to '" + path + "'"});
    EXPECT_EQ(ReadFile(path), "Fps\n2\n4\n");
    ASSERT_NE(Grapher::Create(), nullptr); // for TearDown
}

TEST_F(GrapherTest, DumpThatCannotBeWrittenSaysSo) {
    G().Activate(GRAPH_Polys, 0);
    // A folder with the dump's name makes opening the file fail, while the request itself still
    // succeeds.
    fs::create_directories(m_userFolder + "/taken.txt");
    EXPECT_EQ(Run("grapher_dumpGraphs taken 1"),
              Lines{"Dumping 1 samples of 1 graphs to '" + m_userFolder + "/taken.txt'\n"});
    m_log.Clear(LOG_CONSOLE);
    EXPECT_FALSE(Frame(0.02f, 1, 2));
    EXPECT_EQ(m_log.Texts(LOG_CONSOLE), Lines{"^1failed to write '" + m_userFolder + "/taken.txt'"});
    // The failed dump is dropped, so later frames do not try the write again.
    EXPECT_FALSE(G().IsDumpPending());
}

TEST_F(GrapherTest, DefaultDumpNameCountsMonthsFromZero) {
    std::tm local = {};
    local.tm_year = 2026 - 1900;
    local.tm_mon = 2; // March
    local.tm_mday = 9;
    local.tm_hour = 14;
    local.tm_min = 5;
    local.tm_sec = 7;
    // Lets mktime work out whether daylight saving time applies. The stamp is made from local time
    // and formatted as local time, so the expected name holds in any time zone.
    local.tm_isdst = -1;
    const int64_t stamp = int64_t(std::mktime(&local));
    EXPECT_STREQ(MakeGrapherDumpName(stamp).c_str(), "graphers-02.09-14.05.07.txt");

    // No file name: the default name in the user folder, 1000 samples.
    G().Activate(GRAPH_FrameTime, 0);
    const Lines output = Run("grapher_dumpGraphs");
    ASSERT_EQ(output.size(), 1u);
    // rfind with position 0 tests for a prefix. The rest of the name comes from the clock and is
    // not compared.
    EXPECT_EQ(output[0].rfind("Dumping 1000 samples of 1 graphs to '" + m_userFolder + "/graphers-", 0), 0u)
        << output[0];
    EXPECT_EQ(G().GetDumpSamples(), 1000u);
    // A new request replaces the one still pending: the count goes from 1000 to 7.
    EXPECT_EQ(Run("grapher_dumpGraphs 7").size(), 1u);
    EXPECT_EQ(G().GetDumpSamples(), 7u);
}

} // namespace
} // namespace kyv
