/*
 * Runs the engine's console commands as typed text and checks what they leave behind. The fixture
 * registers the commands in its own table, and Run pushes one line through a command buffer and
 * hands back the console output it caused. The remaining effects are read from wherever they land:
 * the file debug flag, the kernel's event queue, a fake landscape, or files in a temporary user
 * folder. The flag, the kernel and the landscape pointer outlive a single test, so the fixture or
 * the test itself has to put them back.
 */
#include "core/EngineConsoleCommands.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "core/CommandBuffer.h"
#include "core/Cvar.h"
#include "core/GameConfig.h"
#include "core/Kernel.h"
#include "core/Log.h"
#include "core/UserFolders.h"
#include "core/LandscapeSurfaceReloader.h"
#include "support/LogCapture.h"
#include "support/TempUserFolder.h"

namespace fs = std::filesystem;

namespace kyv {
namespace {

// Both cvars carry CVAR_SAVED and start at "1". The save test moves s_changed to 2 and leaves
// s_saved alone, so a save limited to non-default values must hold the first and omit the second.
Cvar s_saved("ecct_saved", "1", "", CVAR_SAVED);
Cvar s_changed("ecct_changed", "1", "", CVAR_SAVED);

using kyv::test::LogCapture;

class EventProbe : public KernelModule {
public:
    bool HandleEvent(const KernelEvent& event) override {
        m_events.push_back(event.id);
        if (m_landscapeCallsAtEvent != nullptr) m_callsSeen = *m_landscapeCallsAtEvent;
        return true;
    }
    std::vector<int32_t> m_events;
    const int* m_landscapeCallsAtEvent = nullptr;
    int m_callsSeen = -1;
};

// Stands in for a loaded landscape. An empty m_file plays a landscape without a surface file, and
// m_loaded keeps each path passed to LoadSurfaces in call order.
class FakeLandscape : public LandscapeSurfaceReloader {
public:
    const char* GetSurfaceFile() const override { return m_file.c_str(); }
    bool LoadSurfaces(const char* path) override {
        m_loaded.push_back(path);
        return true;
    }
    std::string m_file;
    std::vector<std::string> m_loaded;
};

using Lines = std::vector<std::string>;

class EngineConsoleCommandsTest : public ::testing::Test {
protected:
    // Runs once, before the first test. The two cvars above are namespace-scope objects, so they
    // are constructed before registration closes.
    static void SetUpTestSuite() { CloseCvarRegistration(); }

    void SetUp() override {
        m_home.emplace("enginecmd");
        m_root = m_home->Root();
        m_userFolder = m_home->UserFolder();
        RegisterEngineCommands(m_commands);
        ResetConfigState();
        SetFileDebug(false);
    }
    void TearDown() override {
        SetFileDebug(false);
        // The landscape a test installs is a local of its body and is already destroyed here, so
        // the pointer must be dropped before another command could use it.
        SetLandscapeSurfaceReloader(nullptr);
        m_home.reset();
    }

    Lines Run(const std::string& text) {
        // Clearing first means the returned lines belong to this command alone. Other log channels
        // are not cleared, so a test that reads LOG_ERROR has to clear it itself.
        m_log.Clear(LOG_CONSOLE);
        EXPECT_TRUE(m_buffer->Append(text.c_str()));
        m_buffer->Execute();
        return m_log.Texts(LOG_CONSOLE);
    }
    static std::string ReadFile(const std::string& path) {
        // Binary mode keeps the "\r\n" line ends that the save test compares.
        std::ifstream in(path, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    std::string m_root;
    std::string m_userFolder;
    std::optional<test::TempUserFolder> m_home;
    CommandTable m_commands;
    AliasTable m_aliases;
    std::unique_ptr<CommandBuffer> m_buffer = std::make_unique<CommandBuffer>(&m_commands, &m_aliases);
    LogCapture m_log;
};

TEST_F(EngineConsoleCommandsTest, RegistersTheCommandsInOrderOnce) {
    const Lines expected = {"cfg_forceSave", "cfg_forceSaveNonDefaults", "fileDebug",
                            "testCrash",     "r_reloadLandSurfaces",     "quit"};
    // SetUp has already registered the commands, so this is the second call on the same table. The
    // count must stay at six.
    RegisterEngineCommands(m_commands);
    ASSERT_EQ(m_commands.GetCount(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_STREQ(m_commands.GetByIndex(int32_t(i))->m_name, expected[i].c_str());
    EXPECT_EQ(Run("testCrash"), Lines{});
}

TEST_F(EngineConsoleCommandsTest, FileDebugFollowsItsArgument) {
    struct Case {
        const char* line;
        bool before;
        bool after;
        bool usage;
    };
    // Rows that set the flag start from the opposite value, so a command that does nothing would
    // fail. The two usage rows have a wrong number of arguments and must leave the flag as it was.
    // A "2" switches it off, so not every non-zero number counts as true.
    const Case cases[] = {
        {"fileDebug YES", false, true, false},  {"fileDebug 1", false, true, false},
        {"fileDebug True", false, true, false}, {"fileDebug 0", true, false, false},
        {"fileDebug no", true, false, false},   {"fileDebug 2", true, false, false},
        {"fileDebug", true, true, true},        {"fileDebug 1 2", false, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        SetFileDebug(c.before);
        EXPECT_EQ(Run(c.line), c.usage ? Lines{"Usage: /fileDebug <bEnable>\n"} : Lines{});
        EXPECT_EQ(IsFileDebugEnabled(), c.after);
    }
}

TEST_F(EngineConsoleCommandsTest, QuitPostsTheQuitEvent) {
    Kernel* kernel = GetKernel();
    ASSERT_NE(kernel, nullptr);
    kernel->Dispatch(); // nothing left from earlier tests
    EXPECT_EQ(Run("quit"), Lines{});
    // The command only queues its event. The Dispatch that follows delivers it and leaves nothing
    // queued for a later test.
    EXPECT_EQ(kernel->GetQueuedCount(), 1u);
    EXPECT_TRUE(kernel->Dispatch());
}

TEST_F(EngineConsoleCommandsTest, ReloadLandSurfacesSynchronisesThenReloadsTheCurrentLandscape) {
    Kernel* kernel = GetKernel();
    ASSERT_NE(kernel, nullptr);
    EventProbe probe;
    const int32_t slot = kernel->AddModule(&probe);
    ASSERT_GE(slot, 0);
    ASSERT_TRUE(kernel->Subscribe(slot, kRenderSyncEvent));

    // No landscape loaded: only the synchronisation.
    Run("r_reloadLandSurfaces");
    EXPECT_EQ(probe.m_events, std::vector<int32_t>{kRenderSyncEvent});

    FakeLandscape landscape;
    SetLandscapeSurfaceReloader(&landscape);
    Run("r_reloadLandSurfaces"); // a landscape without a surface file
    // GetSurfaceFile returns an empty string here, so the command must not call LoadSurfaces at
    // all.
    EXPECT_TRUE(landscape.m_loaded.empty());

    landscape.m_file = "levels/l1/surfaces.xml";
    int calls = 0;
    probe.m_landscapeCallsAtEvent = &calls;
    calls = int(landscape.m_loaded.size());
    Run("r_reloadLandSurfaces");
    EXPECT_EQ(probe.m_callsSeen, 0); // the event came before the reload
    EXPECT_EQ(landscape.m_loaded, Lines{"levels/l1/surfaces.xml"});
    // One synchronisation for each of the three runs: without a landscape, without a surface file,
    // and with one.
    EXPECT_EQ(probe.m_events.size(), 3u);
    // The probe is a local while the kernel lives on, so its slot must be released before the test
    // returns.
    kernel->RemoveModule(slot);
}

TEST_F(EngineConsoleCommandsTest, ForcedSavesWriteInsideTheUserFolder) {
    s_changed.SetInt(2);
    struct Case {
        const char* line;
        const char* file; // relative to the user folder
        bool nonDefaultOnly;
    };
    // The fourth row writes the same file as the first. The full save left ecct_saved in it, so
    // the row passes only if the old content is replaced. The third row needs folders that do not
    // exist yet.
    const Case cases[] = {
        {"cfg_forceSave", "user_config.cfg", false},
        {"cfg_forceSave my.cfg", "my.cfg", false},
        {"cfg_forceSave sub/dir/x.cfg", "sub/dir/x.cfg", false},
        {"cfg_forceSaveNonDefaults", "user_config.cfg", true},
        {"cfg_forceSaveNonDefaults nd.cfg", "nd.cfg", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        const std::string path = m_userFolder + "/" + c.file;
        EXPECT_EQ(Run(c.line), Lines{"User config is saved to '" + path + "'"});
        const std::string text = ReadFile(path);
        // Searching backwards from position 0 can match only at the very start, so this is a
        // prefix test.
        EXPECT_EQ(text.rfind("// generated by the game, do not modify\r\n", 0), 0u);
        EXPECT_NE(text.find("seta ecct_changed \"2\"\r\n"), std::string::npos);
        // Both sides are booleans: a full save must contain the unchanged cvar (false == false), a
        // non-default save must lack it (true == true).
        EXPECT_EQ(text.find("seta ecct_saved \"1\"\r\n") == std::string::npos, c.nonDefaultOnly);
    }
}

TEST_F(EngineConsoleCommandsTest, ForcedSavesRefuseNamesOutsideTheUserFolderAndReportFailures) {
    // An absolute path, a direct climb, and a climb hidden behind a folder: "a/../../b.cfg" enters
    // a, leaves it, then goes one level above the user folder.
    for (const std::string& name :
         {m_root + "/abs.cfg", std::string("../up.cfg"), std::string("a/../../b.cfg")}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(Run("cfg_forceSave '" + name + "'"),
                  Lines{"^1refused to write '" + name + "': give a file name inside the user folder"});
    }
    EXPECT_FALSE(fs::exists(m_root + "/abs.cfg"));
    EXPECT_FALSE(fs::exists(m_root + "/Documents/My Games/up.cfg"));

    // A folder in the way: the save fails and says so.
    fs::create_directories(m_userFolder + "/taken.cfg/inner");
    m_log.Clear(LOG_ERROR);
    // The console stays empty because the failure is reported on the error channel instead of the
    // usual "saved" line.
    EXPECT_EQ(Run("cfg_forceSave taken.cfg"), Lines{});
    EXPECT_EQ(m_log.Texts(LOG_ERROR),
              Lines{"Failed to save config to file '" + m_userFolder + "/taken.cfg'"});
}

} // namespace
} // namespace kyv
