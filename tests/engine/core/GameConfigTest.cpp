/*
 * Saves console settings (cvars, aliases and key bindings) to a config file, runs such files back,
 * and checks that nothing is lost, run by mistake or overwritten. The fixture builds a temporary
 * home and data folder for each test and clears the process-wide command buffer, aliases, bindings
 * and config state. The tests then change that state, call SaveConfig and LoadConfig, and compare
 * the file bytes or the restored values. A load that failed affects later saves to the same path,
 * so the state must be reset between tests.
 */
#include "engine/core/GameConfig.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "engine/core/BuiltinCommands.h"
#include "engine/core/CommandBuffer.h"
#include "engine/core/Cvar.h"
#include "engine/core/FileServer.h"
#include "engine/core/ImpulseManager.h"
#include "engine/core/Log.h"
#include "engine/core/UserFolders.h"

namespace fs = std::filesystem;

namespace kyv {
namespace {

// These cvars are static, so they exist before SetUpTestSuite closes registration and keep their
// values from test to test until SetUp resets them. s_victim stands for damage: it changes just
// when text that should stay a value, or a file that should not run, is executed as a command.
Cvar s_number("gct_number", "10", "", CVAR_SAVED);
Cvar s_text(CVAR_STRING, "gct_text", "start", "", CVAR_SAVED);
Cvar s_unsaved(CVAR_STRING, "gct_unsaved", "u");
Cvar s_victim("gct_victim", "0");

// Listens to the log for as long as the object lives and keeps the text of errors and warnings,
// dropping other levels. As a fixture member it is built before SetUp, so messages logged during
// SetUp are captured too.
class CapturedLog : public LogTarget {
public:
    CapturedLog() {
        if (GetLogDispatcher() != nullptr) GetLogDispatcher()->AddTarget(this, LOG_ALL);
    }
    ~CapturedLog() override {
        if (GetLogDispatcher() != nullptr) GetLogDispatcher()->RemoveTarget(this);
    }
    void Write(uint32_t level, const char*, int, const char* text) override {
        if (level == LOG_ERROR) m_errors.push_back(text);
        if (level == LOG_WARNING) m_warnings.push_back(text);
    }
    std::vector<std::string> m_errors;
    std::vector<std::string> m_warnings;
};

// Reads in binary so that the \r\n line ends can be compared as written. A file that cannot be
// opened gives an empty string, not a failure.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// A fresh home (hence user folder) and an indexed data folder for the test.
class GameConfigTest : public ::testing::Test {
protected:
    // Runs once before the first test of the suite, since the cvar registration and the commands
    // belong to the process and not to one test.
    static void SetUpTestSuite() {
        CloseCvarRegistration();
        RegisterBuiltinCommands();
        ImpulseManager::RegisterCommands();
    }

    void SetUp() override {
        char cwd[4096];
        ASSERT_NE(getcwd(cwd, sizeof(cwd)), nullptr);
        m_savedCwd = cwd;
        // mkdtemp writes the final name into its argument, so this must be a writable array and
        // not a string literal. The canonical path resolves links, so paths built on m_root do not
        // pass through one.
        char pattern[] = "/tmp/kyv_gameconfig_XXXXXX";
        m_root = fs::canonical(mkdtemp(pattern)).string();
        // Both variables are saved before they are changed, and changed before InitUserFolders, so
        // that the user folder lies under m_root and no real configuration is touched.
        SaveEnv("HOME");
        SaveEnv("XDG_DOCUMENTS_DIR");
        setenv("HOME", (m_root + "/home").c_str(), 1);
        unsetenv("XDG_DOCUMENTS_DIR");
        InitUserFolders();
        fs::create_directories(GetUserFolder().c_str());
        fs::create_directories(m_root + "/data");
        fs::create_directories(m_root + "/exe");
        // The temporary stream closes at the end of this statement, which puts the line on disk
        // before Init reads the file.
        std::ofstream(m_root + "/exe/DataSources.txt") << m_root << "/data\n";
        GetFileServer()->SetExecutableFolder((m_root + "/exe").c_str());
        GetFileServer()->Init((m_root + "/exe/DataSources.txt").c_str());

        // Remembers whether the bindings were made here, so that TearDown destroys just what this
        // fixture created.
        if (ImpulseManager::Get() == nullptr) {
            ImpulseManager::Create();
            m_createdBindings = true;
        }
        ImpulseManager::Get()->UnbindAll();
        GetCommandBuffer().Clear();
        ClearAliases();
        ResetConfigState();
        for (Cvar* cvar : {&s_number, &s_text, &s_unsaved, &s_victim})
            cvar->SetFromString(cvar->GetDefault());
        // The seta command adds CVAR_SAVED to this cvar, and resetting the value does not take the
        // flag away.
        s_unsaved.SetFlags(0);
    }

    // The working directory is put back before m_root is deleted, so the process is not left in a
    // removed folder. The environment is restored before InitUserFolders runs again, so that the
    // user folders follow the original home.
    void TearDown() override {
        ResetConfigState();
        ClearAliases();
        GetCommandBuffer().Clear();
        if (m_createdBindings) ImpulseManager::Destroy();
        GetFileServer()->Shutdown();
        EXPECT_EQ(chdir(m_savedCwd.c_str()), 0);
        for (const auto& [name, value] : m_savedEnv) {
            if (value.has_value()) {
                setenv(name.c_str(), value->c_str(), 1);
            } else {
                unsetenv(name.c_str());
            }
        }
        InitUserFolders();
        fs::remove_all(m_root);
    }

    void SaveEnv(const char* name) {
        const char* value = std::getenv(name);
        // An unset variable is kept as nullopt, apart from an empty one, so that TearDown can
        // unset it again and not leave it set to "".
        m_savedEnv.emplace_back(name, value != nullptr ? std::optional<std::string>(value) : std::nullopt);
    }
    std::string UserConfig() const { return GetUserConfigPath().c_str(); }

    std::string m_savedCwd;
    std::string m_root;
    std::vector<std::pair<std::string, std::optional<std::string>>> m_savedEnv;
    bool m_createdBindings = false;
    CapturedLog m_log;
};

// The layout, byte for byte, from sources of the test's own.
TEST_F(GameConfigTest, WritesTheExactLayout) {
    CvarRegistry registry;
    std::vector<std::unique_ptr<Cvar>> cvars;
    {
        // Cvars built inside this scope link to the local registry, so the file lists these and
        // not the static gct_ ones.
        CvarRegistry::LinkScope scope(registry);
        cvars.push_back(std::make_unique<Cvar>("b_speed", "3", "", CVAR_SAVED));
        cvars.push_back(std::make_unique<Cvar>(CVAR_STRING, "a_name", "", "", CVAR_SAVED));
        cvars.push_back(std::make_unique<Cvar>("c_nosave", "1", "", CVAR_SAVED | CVAR_NOSAVE));
        cvars.push_back(std::make_unique<Cvar>("d_plain", "1"));
        cvars.push_back(std::make_unique<Cvar>("e_default", "1", "", CVAR_SAVED));
        registry.Close();
    }
    // e_default stays at its default on purpose: it tells the two save modes apart. c_nosave and
    // d_plain are changed, yet must stay out of the file, the first because CVAR_NOSAVE wins over
    // CVAR_SAVED, the second because it has no CVAR_SAVED.
    cvars[0]->SetInt(7);
    cvars[1]->SetFromString("say \"hi\" // x; y");
    cvars[2]->SetInt(5);
    cvars[3]->SetInt(5);

    AliasTable aliases;
    aliases.Set("jump", "echo up");
    aliases.Set("x", "a\\b");
    aliases.Set("bad;name", "echo never"); // would read back as two commands

    auto bindings = std::make_unique<ImpulseManager>();
    // Bound as x then a, but written as a then x. The number follows the command in the file when
    // it is 2 and is left out when it is 1.
    ASSERT_TRUE(bindings->Bind("echo b", 1, "x"));
    ASSERT_TRUE(bindings->Bind("echo a", 2, "a"));

    const ConfigSources sources{&registry, &aliases, bindings.get()};
    // Inside a value a quote becomes \x22 and the first slash of // becomes \x2f, so that neither
    // ends the string nor starts a comment; a semicolon within quotes stays as it is. In the alias
    // below, one backslash is written as two.
    const std::string head = "// generated by the game, do not modify\r\n"
                             "\r\n"
                             "// bindings\r\n"
                             "unbindall\r\n"
                             "bind a \"echo a\" 2\r\n"
                             "bind x \"echo b\"\r\n"
                             "\r\n"
                             "// cvars\r\n"
                             "seta a_name \"say \\x22hi\\x22 \\x2f/ x; y\"\r\n"
                             "seta b_speed \"7\"\r\n";
    const std::string tail = "\r\n"
                             "// aliases\r\n"
                             "alias jump \"echo up\"\r\n"
                             "alias x \"a\\\\b\"\r\n";

    const std::string path = m_root + "/layout.cfg";
    // With false, saved cvars are written even at their default value; with true, as in the second
    // save, e_default drops out and the rest is unchanged.
    ASSERT_TRUE(SaveConfig(path.c_str(), false, sources));
    EXPECT_EQ(ReadFile(path), head + "seta e_default \"1\"\r\n" + tail);
    EXPECT_FALSE(fs::exists(path + ".tmp"));
    EXPECT_EQ(m_log.m_warnings.size(), 1u); // the alias that cannot be read back

    ASSERT_TRUE(SaveConfig(path.c_str(), true, sources));
    EXPECT_EQ(ReadFile(path), head + tail);
}

// Values that a command line would otherwise cut, split or run.
TEST_F(GameConfigTest, SaveAndLoadRestoreCvarsAliasesAndBindingsExactly) {
    // Four of these values hold a set of gct_victim, each with its own number, so a failed check
    // on s_victim tells which one escaped from its quotes: 2, for example, means that the line
    // break ended the command.
    const std::vector<std::string> values = {
        "plain words",
        "x\"; set gct_victim 1; //",
        "line\nset gct_victim 2",
        "cr\r\nset gct_victim 3",
        "half \" quote",
        "back\\slash\\\" and \\x41 and \\n",
        "comment // inside # too",
        "semi;colon; set gct_victim 4",
        "$(gct_number) stays",
        "'single' quotes",
        "",
        "\t tab \x7f and high \xc3\xa9",
    };
    for (const std::string& value : values) {
        SCOPED_TRACE(value);
        ResetConfigState();
        s_number.SetInt(42);
        s_text.SetFromString(value.c_str());
        // seta both changes the value and marks the cvar as saved, which is what brings
        // gct_unsaved into the file.
        ExecuteCommandLine("seta gct_unsaved changed");
        SetAlias("combo", value.c_str());
        SetAlias("jump", "echo up; echo again");
        ASSERT_TRUE(ImpulseManager::Get()->Bind("jump", 1, "space"));
        ASSERT_TRUE(SaveConfig(UserConfig().c_str(), false));

        // Back to a fresh state, with a binding and an alias that the file replaces.
        for (Cvar* cvar : {&s_number, &s_text, &s_unsaved}) cvar->SetFromString(cvar->GetDefault());
        s_unsaved.SetFlags(0);
        ClearAliases();
        SetAlias("combo", "stale");
        ImpulseManager::Get()->UnbindAll();
        ASSERT_TRUE(ImpulseManager::Get()->Bind("echo stale", 1, "f1"));

        LoadConfig(UserConfig().c_str());
        EXPECT_TRUE(IsConfigLoaded());
        EXPECT_EQ(s_number.GetInt(), 42);
        EXPECT_EQ(std::string(s_text.GetString()), value);
        EXPECT_STREQ(s_unsaved.GetString(), "changed");
        EXPECT_NE(s_unsaved.GetFlags() & CVAR_SAVED, 0u);
        ASSERT_NE(GetAlias("combo"), nullptr);
        EXPECT_EQ(std::string(GetAlias("combo")), value);
        EXPECT_STREQ(GetAlias("jump"), "echo up; echo again");
        EXPECT_EQ(s_victim.GetInt(), 0);
        // One binding is left because the file's unbindall removes the stale f1 before space is
        // bound.
        ASSERT_EQ(ImpulseManager::Get()->GetCount(), 1u);
        EXPECT_STREQ(ImpulseManager::Get()->GetBinding(0)->m_command.c_str(), "jump");
        // The whole file ran within LoadConfig; nothing waits for a later frame.
        EXPECT_EQ(GetCommandBuffer().GetLength(), 0u);
    }
}

// Null and "" are treated alike. Unlike a missing file, an empty name does not set the loaded
// flag.
TEST_F(GameConfigTest, EmptyNamesAreRefused) {
    LoadConfig(nullptr);
    LoadConfig("");
    EXPECT_FALSE(IsConfigLoaded());
    EXPECT_FALSE(SaveConfig(nullptr, false));
    EXPECT_FALSE(SaveConfig("", true));
    EXPECT_EQ(m_log.m_errors, (std::vector<std::string>{"LoadConfig: empty config file name",
                                                        "LoadConfig: empty config file name",
                                                        "SaveConfig: empty config file name",
                                                        "SaveConfig: empty config file name"}));
}

TEST_F(GameConfigTest, LoadingRunsDataFilesAndAMissingFileStillSetsTheFlag) {
    std::ofstream(m_root + "/data/config.cfg") << "set gct_number 5; wait; set gct_number 6\n";
    // The file was written after Init, so the index must be rebuilt before the data folder can
    // offer it.
    GetFileServer()->Rescan();
    LoadConfig("config.cfg");
    EXPECT_TRUE(IsConfigLoaded());
    EXPECT_EQ(s_number.GetInt(), 5); // the rest runs on a later frame
    GetCommandBuffer().Execute();
    EXPECT_EQ(s_number.GetInt(), 6);

    ResetConfigState();
    LoadConfig(UserConfig().c_str()); // the first start: no user configuration yet
    EXPECT_TRUE(IsConfigLoaded());
    // A missing file is not a failed load, so the save that follows may create it.
    EXPECT_FALSE(IsConfigLoadFailed(UserConfig().c_str()));
    EXPECT_TRUE(SaveConfig(UserConfig().c_str(), false));
    EXPECT_TRUE(fs::exists(UserConfig()));
}

TEST_F(GameConfigTest, AConfigurationThatCouldNotRunIsNotOverwritten) {
    // Larger than the command buffer can run: its settings never applied.
    std::string big = "// generated by the game, do not modify\r\n";
    while (big.size() <= kMaxConfigSize) big += "seta gct_number \"77\"\r\n";
    std::ofstream(UserConfig(), std::ios::binary) << big;

    LoadConfig(UserConfig().c_str());
    EXPECT_TRUE(IsConfigLoadFailed(UserConfig().c_str()));
    // Still the default: a value of 77 would mean that part of the file had run.
    EXPECT_EQ(s_number.GetInt(), 10);
    // Drops what the load logged, so that the count below covers the refused save alone.
    m_log.m_errors.clear();
    EXPECT_FALSE(SaveConfig(UserConfig().c_str(), false));
    EXPECT_EQ(ReadFile(UserConfig()), big);
    EXPECT_EQ(m_log.m_errors.size(), 1u);

    // Other files are still written; once the file is gone it may be made anew.
    EXPECT_TRUE(SaveConfig((m_root + "/other.cfg").c_str(), false));
    fs::remove(UserConfig());
    EXPECT_TRUE(SaveConfig(UserConfig().c_str(), false));
}

TEST_F(GameConfigTest, OversizedOutputAndLinesAreNotWritten) {
    // A value too long for one line is left out; the rest is written.
    const std::string longValue(1100, 'v');
    s_text.SetFromString(longValue.c_str());
    ASSERT_TRUE(SaveConfig(UserConfig().c_str(), false));
    const std::string written = ReadFile(UserConfig());
    EXPECT_EQ(written.find("seta gct_text"), std::string::npos);
    EXPECT_NE(written.find("seta gct_number \"10\"\r\n"), std::string::npos);
    EXPECT_EQ(m_log.m_warnings.size(), 1u);

    // A whole configuration the command buffer could not run keeps the old file.
    const std::string aliasValue(900, 'a');
    // Each alias is shorter than the 1100 characters left out above, but a hundred of them come to
    // more than 90,000 bytes, so it is the total that is refused.
    for (int i = 0; i < 100; ++i) SetAlias(("a" + std::to_string(i)).c_str(), aliasValue.c_str());
    EXPECT_FALSE(SaveConfig(UserConfig().c_str(), false));
    EXPECT_EQ(ReadFile(UserConfig()), written);
}

TEST_F(GameConfigTest, UnwritablePathsFail) {
    // A regular file where a folder should be.
    std::ofstream(m_root + "/plainfile") << "x";
    // A path through a regular file fails whatever the user's rights, so the test also holds when
    // run as root, where permission bits would not stop the write.
    EXPECT_FALSE(SaveConfig((m_root + "/plainfile/x.cfg").c_str(), false));
    EXPECT_EQ(ReadFile(m_root + "/plainfile"), "x");
}

TEST_F(GameConfigTest, LongLoadNamesAndNamesACommandLineCannotCarry) {
    // A user folder with a quote would break "exec '<name>'": the file is not run and kept.
    const std::string odd = m_root + "/it's.cfg";
    std::ofstream(odd) << "set gct_victim 9\n";
    LoadConfig(odd.c_str());
    EXPECT_EQ(s_victim.GetInt(), 0);
    EXPECT_TRUE(IsConfigLoadFailed(odd.c_str()));
    // The failed load is remembered for this path too, so the save must refuse it just as it does
    // an oversized configuration.
    EXPECT_FALSE(SaveConfig(odd.c_str(), false));
    EXPECT_EQ(ReadFile(odd), "set gct_victim 9\n");
}

} // namespace
} // namespace kyv
