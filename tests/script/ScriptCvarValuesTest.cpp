// Values that reach saved cvars from scripts, the net-sync hook and the
// command line: kept exactly as given (backslashes included) across a save and
// the next start, and a value that would break out of its saved line is left
// out with a WARNING, so the next start runs none of it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "core/BuiltinCommands.h"
#include "core/CommandBuffer.h"
#include "core/ConsoleCommand.h"
#include "core/Cvar.h"
#include "core/FileServer.h"
#include "core/GameConfig.h"
#include "core/Log.h"
#include "core/UserFolders.h"
#include "script/ScriptServer.h"
#include "support/LogCapture.h"

namespace fs = std::filesystem;

namespace kyv {
namespace {

Cvar s_saved(CVAR_STRING, "sct_saved", "safe", "", CVAR_SAVED);
Cvar s_synced(CVAR_STRING, "sct_synced", "safe", "", CVAR_SAVED | CVAR_NETSYNC);
Cvar s_path(CVAR_STRING, "sct_path", "", "", CVAR_SAVED);

int s_probeRuns = 0;

// The network layer as a server would drive it: every offered change of a
// synchronised cvar is replaced by the server's value.
const char* s_serverValue = nullptr;
bool ServerOverrides(Cvar* cvar, uintptr_t) {
    static bool applying = false;
    if (applying || s_serverValue == nullptr) return true;
    applying = true;
    const bool accepted = cvar->SetFromString(s_serverValue);
    applying = false;
    return accepted;
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// A Lua string literal that reads as text.
std::string LuaString(const std::string& text) {
    std::string out = "\"";
    for (const char c : text) {
        if (c == '\\' || c == '"') {
            out += '\\';
            out += c;
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else {
            out += c;
        }
    }
    return out + "\"";
}

using kyv::test::LogCapture;

// A started script server, a fresh user folder and the built-in commands.
class ScriptCvarValuesTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        CloseCvarRegistration();
        RegisterBuiltinCommands();
        if (FindCommand("sct_probe") == nullptr)
            RegisterCommand("sct_probe", [](const CommandArgs&) { ++s_probeRuns; });
    }

    void SetUp() override {
        char cwd[4096];
        ASSERT_NE(getcwd(cwd, sizeof(cwd)), nullptr);
        m_savedCwd = cwd;
        char pattern[] = "/tmp/kyv_scriptcvars_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_root = fs::canonical(pattern).string();
        const char* home = std::getenv("HOME");
        if (home != nullptr) m_savedHome = home;
        setenv("HOME", (m_root + "/home").c_str(), 1);
        InitUserFolders();
        fs::create_directories(GetUserFolder().c_str());
        fs::create_directories(m_root + "/data");
        fs::create_directories(m_root + "/exe");
        std::ofstream(m_root + "/exe/DataSources.txt") << m_root << "/data\n";
        GetFileServer()->SetExecutableFolder((m_root + "/exe").c_str());
        ASSERT_TRUE(GetFileServer()->Init((m_root + "/exe/DataSources.txt").c_str()));
        ASSERT_TRUE(m_server.Init());

        GetCommandBuffer().Clear();
        ResetConfigState();
        for (Cvar* cvar : {&s_saved, &s_synced, &s_path}) cvar->SetFromString(cvar->GetDefault());
        s_probeRuns = 0;
    }

    void TearDown() override {
        SetCvarNetSyncHook(nullptr);
        s_serverValue = nullptr;
        m_server.Shutdown();
        ResetConfigState();
        GetCommandBuffer().Clear();
        GetFileServer()->Shutdown();
        EXPECT_EQ(chdir(m_savedCwd.c_str()), 0);
        if (m_savedHome.has_value()) {
            setenv("HOME", m_savedHome->c_str(), 1);
        } else {
            unsetenv("HOME");
        }
        InitUserFolders();
        fs::remove_all(m_root);
    }

    void RunScript(const std::string& text) {
        EXPECT_TRUE(m_server.ExecuteString(text.c_str(), "test")) << m_server.GetLastMessage();
    }

    // Saves, puts the cvars back to their defaults and runs the saved file as
    // the next start does.
    void SaveAndRestart() {
        ASSERT_TRUE(SaveConfig(GetUserConfigPath().c_str(), false));
        SetCvarNetSyncHook(nullptr);
        for (Cvar* cvar : {&s_saved, &s_synced, &s_path}) cvar->SetFromString(cvar->GetDefault());
        LoadConfig(GetUserConfigPath().c_str());
    }

    ScriptServer& m_server = GetScriptServer();
    std::string m_savedCwd;
    std::optional<std::string> m_savedHome;
    std::string m_root;
    LogCapture m_log;
};

TEST_F(ScriptCvarValuesTest, BackslashValuesFromAScriptComeBackUnchanged) {
    RunScript(R"(SetCvarValue('sct_path', [[data\new\x41]]))");
    EXPECT_STREQ(s_path.GetString(), R"(data\new\x41)");
    SaveAndRestart();
    EXPECT_NE(ReadFile(GetUserConfigPath().c_str()).find("seta sct_path \"data\\new\\x41\"\r\n"),
              std::string::npos);
    EXPECT_STREQ(s_path.GetString(), R"(data\new\x41)");
}

// One hostile value through each way in; each ends as a left-out line and a
// WARNING naming the cvar, and the next start runs nothing of it.
TEST_F(ScriptCvarValuesTest, HostileValuesRunNothingAtTheNextStart) {
    enum class Way { Seta, Script, NetSync };
    struct Case {
        Way way;
        Cvar* cvar;
        const char* value;
    };
    const Case cases[] = {
        {Way::Seta, &s_saved, "a\"; sct_probe; echo \""},
        {Way::Script, &s_saved, "a\"; sct_probe; echo \""},
        {Way::Script, &s_saved, "a\nsct_probe"},
        {Way::Script, &s_saved, "a\rsct_probe"},
        {Way::NetSync, &s_synced, "a\"; sct_probe; echo \""},
        {Way::NetSync, &s_synced, "x\r\nsct_probe\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.cvar->GetName()) + " <- " + c.value);
        ResetConfigState();
        s_path.SetFromString(R"(kept\as\typed)");
        switch (c.way) {
        case Way::Seta:
            ExecuteCommandLine((std::string("seta sct_saved '") + c.value + "'").c_str());
            break;
        case Way::Script:
            RunScript("SetCvarValue('sct_saved', " + LuaString(c.value) + ")");
            break;
        case Way::NetSync:
            s_serverValue = c.value;
            SetCvarNetSyncHook(&ServerOverrides);
            ExecuteCommandLine("set sct_synced local");
            break;
        }
        ASSERT_STREQ(c.cvar->GetString(), c.value);

        m_log.Clear(LOG_WARNING);
        SaveAndRestart();
        EXPECT_EQ(m_log.Texts(LOG_WARNING),
                  std::vector<std::string>{"SaveConfig: the value of cvar '" +
                                           std::string(c.cvar->GetName()) +
                                           "' holds a double quote or a line end; not saved"});
        GetCommandBuffer().Execute();
        EXPECT_EQ(s_probeRuns, 0);
        EXPECT_STREQ(c.cvar->GetString(), "safe");
        EXPECT_STREQ(s_path.GetString(), R"(kept\as\typed)"); // the rest of the file still ran
        EXPECT_EQ(GetCommandBuffer().GetLength(), 0u);
    }
}

} // namespace
} // namespace kyv
