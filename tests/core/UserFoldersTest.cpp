/*
 * Checks where user data goes and how the process deals with its surroundings on Linux: folders,
 * the single-instance lock, launched programs, system keys and calls that do nothing here. The
 * folder functions read environment variables, so ScopedEnvironment changes those first,
 * InitUserFolders is called after, and the old values return at the end of the scope. The lock
 * tests use a private temporary folder and a forked child that plays the first instance. Game
 * name, folders, lock and keyboard flags are state of the process, so tests put back what later
 * ones could notice.
 */
#include "core/UserFolders.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "platform/crash/CrashReporter.h"

namespace kyv {
namespace {

namespace fs = std::filesystem;

// Sets or unsets environment variables for one scope and restores them.
class ScopedEnvironment {
public:
    // Restores in reverse order, so if a name was set twice the value saved first, the true
    // original, is written last.
    ~ScopedEnvironment() {
        for (auto it = m_saved.rbegin(); it != m_saved.rend(); ++it) {
            if (it->second)
                setenv(it->first.c_str(), it->second->c_str(), 1);
            else
                unsetenv(it->first.c_str());
        }
    }
    // A null value unsets the variable. The old value is copied into a string before the change,
    // because the pointer from getenv may not survive setenv.
    void Set(const char* name, const char* value) {
        const char* old = getenv(name);
        m_saved.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }

private:
    // An empty optional means the variable did not exist, which differs from one that was set to
    // an empty string.
    std::vector<std::pair<std::string, std::optional<std::string>>> m_saved;
};

TEST(UserFoldersTest, SetsGameName) {
    SetGameName();
    EXPECT_STREQ(GetGameName(), "Ravock2");
}

TEST(UserFoldersTest, UserFolderFollowsDocumentsAndDataFolders) {
    SetGameName();
    // At 301 characters this is too long to be taken. The last case still sets HOME but expects a
    // relative user folder and an empty data folder, so an overlong value does not fall back to
    // the HOME default the way a relative one does.
    const std::string longFolder = "/" + std::string(300, 'd');
    struct Case {
        const char* home;
        const char* documents; // XDG_DOCUMENTS_DIR
        const char* data;      // XDG_DATA_HOME
        const char* userFolder;
        const char* localData;
    };
    const Case cases[] = {
        {"/tmp/h", nullptr, nullptr, "/tmp/h/Documents/My Games/Ravock2", "/tmp/h/.local/share/Ravock2"},
        {"/tmp/h/", nullptr, nullptr, "/tmp/h/Documents/My Games/Ravock2", "/tmp/h/.local/share/Ravock2"},
        {"/tmp/h", "/srv/docs", "/srv/data", "/srv/docs/My Games/Ravock2", "/srv/data/Ravock2"},
        {"/tmp/h", "/srv/docs/", "/srv/data/", "/srv/docs/My Games/Ravock2", "/srv/data/Ravock2"},
        // relative XDG values are not used
        {"/tmp/h", "docs", "data", "/tmp/h/Documents/My Games/Ravock2", "/tmp/h/.local/share/Ravock2"},
        // no documents folder at all: under the current folder
        {nullptr, nullptr, nullptr, "My Games/Ravock2", ""},
        {"/tmp/h", longFolder.c_str(), longFolder.c_str(), "My Games/Ravock2", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "HOME=" << (c.home ? c.home : "(unset)")
                                        << " XDG_DOCUMENTS_DIR=" << (c.documents ? c.documents : "(unset)"));
        // Lives for one pass of the loop, so each case starts from the real environment and not
        // from the values of the case before.
        ScopedEnvironment environment;
        environment.Set("HOME", c.home);
        environment.Set("XDG_DOCUMENTS_DIR", c.documents);
        environment.Set("XDG_DATA_HOME", c.data);
        // The folders are worked out by this call, so it must follow the three changes above.
        InitUserFolders();
        EXPECT_STREQ(GetUserFolder().c_str(), c.userFolder);
        EXPECT_STREQ(GetLocalAppDataFolder().c_str(), c.localData);
        EXPECT_STREQ(crash::GetUserFolder(), c.userFolder); // crash reports follow the user folder
    }
    // The variables are restored by now, but the stored folders still belong to the last case
    // until they are computed again.
    InitUserFolders(); // back to the test's own environment
}

TEST(UserFoldersTest, KnowsExecutableUserAndPlatform) {
    InitUserFolders();
    const std::string executable = GetExecutablePath().c_str();
    ASSERT_FALSE(executable.empty());
    EXPECT_EQ(executable[0], '/');
    // The kernel's link names the running binary, which gives a reference that does not depend on
    // argv or the current folder.
    EXPECT_EQ(fs::path(executable), fs::read_symlink("/proc/self/exe"));
    EXPECT_GT(strlen(GetUserName()), 0u);
    EXPECT_STREQ(GetPlatformVersion().m_systemName, "Linux");
    EXPECT_GT(GetPlatformVersion().m_major, 0u);
}

// Points the lock folder at a fresh directory for each test, so runs side by side and a real game
// on the same machine cannot hold the locks used here.
class SingleInstanceTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Must be a writable array, since mkdtemp replaces the X characters in place.
        char pattern[] = "/tmp/kyv_instance_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_folder = pattern;
        m_environment.Set("XDG_RUNTIME_DIR", m_folder.c_str());
    }
    void TearDown() override {
        // The lock is given up before its folder is deleted, and a test that failed halfway leaves
        // nothing held for the next one.
        ReleaseSingleInstance();
        fs::remove_all(m_folder);
    }

    std::string m_folder;
    ScopedEnvironment m_environment;
};

TEST_F(SingleInstanceTest, LockFileIsNamedAfterGameAndUser) {
    char user[257];
    ASSERT_TRUE(os::GetUserName(user, sizeof(user)));
    EXPECT_EQ(std::string(GetSingleInstancePath("Ravock2").c_str()), m_folder + "/Ravock2_" + user + ".lock");
    // A name cannot reach outside the folder.
    EXPECT_EQ(std::string(GetSingleInstancePath("../x/y").c_str()), m_folder + "/.._x_y_" + user + ".lock");

    // Without XDG_RUNTIME_DIR the folder comes from TMPDIR. This object is destroyed before the
    // fixture's own, so the two sets of changes unwind in the right order.
    ScopedEnvironment other;
    other.Set("XDG_RUNTIME_DIR", nullptr);
    other.Set("TMPDIR", m_folder.c_str());
    EXPECT_EQ(std::string(GetSingleInstancePath("Ravock2").c_str()), m_folder + "/Ravock2_" + user + ".lock");
}

TEST_F(SingleInstanceTest, SecondInstanceIsRefusedUntilTheFirstEnds) {
    EXPECT_FALSE(CheckSingleInstance(""));
    // Two pipes order the processes: the child reports on toParent once it has tried the lock, and
    // it ends when the parent closes toChild.
    int toParent[2], toChild[2];
    ASSERT_EQ(pipe(toParent), 0);
    ASSERT_EQ(pipe(toChild), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The first instance: takes the lock, reports, waits to be told to end.
        close(toParent[0]);
        // The child must drop its own copy of this write end. Otherwise its read below would wait
        // forever, since end of file comes only when every writer has closed.
        close(toChild[1]);
        const char held = CheckSingleInstance("KyvInstanceTest") ? '1' : '0';
        if (write(toParent[1], &held, 1) != 1) _exit(2);
        char end;
        if (read(toChild[0], &end, 1) < 0) _exit(3);
        // _exit leaves without running the test framework's shutdown a second time in the child.
        _exit(0); // the lock goes with the process
    }
    // With this end closed, a child that dies early makes the read below return 0 and fail the
    // test instead of hanging it.
    close(toParent[1]);
    close(toChild[0]);
    char held = 0;
    ASSERT_EQ(read(toParent[0], &held, 1), 1);
    EXPECT_EQ(held, '1');
    EXPECT_FALSE(CheckSingleInstance("KyvInstanceTest")); // the second instance
    EXPECT_TRUE(CheckSingleInstance("KyvOtherGame"));     // another name is another guard
    ReleaseSingleInstance();

    // Closing the pipe gives the child's read end of file, a result of 0 and not an error, so it
    // exits with 0. Only after waitpid is the lock known to be free.
    close(toChild[1]);
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    close(toParent[0]);

    EXPECT_TRUE(CheckSingleInstance("KyvInstanceTest"));
    EXPECT_TRUE(CheckSingleInstance("KyvInstanceTest")); // still ours
    ReleaseSingleInstance();
    // A separate lock object on the same path succeeds only if ReleaseSingleInstance really let
    // go.
    os::InstanceLock lock; // free again after the release
    EXPECT_TRUE(lock.Acquire(GetSingleInstancePath("KyvInstanceTest").c_str()));
}

TEST(UserFoldersTest, LaunchesProgramsWithoutShell) {
    struct Case {
        std::vector<const char*> arguments;
        int exitCode;
    };
    // The argument with spaces and ';' reaches the program as one argument.
    const Case cases[] = {
        {{"sh", "-c", "exit 7", nullptr}, 7},
        {{"sh", "-c", "test \"$0\" = 'a b;c' && test $# = 0", "a b;c", nullptr}, 0},
    };
    for (const Case& c : cases) {
        int pid = 0;
        ASSERT_TRUE(os::LaunchProgram("/bin/sh", c.arguments.data(), &pid));
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), c.exitCode);
    }
    const char* const arguments[] = {"missing", nullptr};
    // A program that cannot be started is reported by the return value, so the caller needs no pid
    // or exit status to find out.
    EXPECT_FALSE(os::LaunchProgram("/nonexistent/program", arguments));
    EXPECT_FALSE(os::LaunchProgram("", arguments));
}

TEST(UserFoldersTest, SystemKeysAreSwallowedOnlyInActiveFullScreen) {
    struct Case {
        bool fullScreen, active;
        int code;
        uint32_t message, key;
        bool swallowed;
    };
    const Case cases[] = {
        {true, true, 0, kKeyDownMessage, kLeftSystemKey, true},
        {true, true, 0, kKeyUpMessage, kRightSystemKey, true},
        {false, true, 0, kKeyDownMessage, kLeftSystemKey, false}, // in a window
        {true, false, 0, kKeyDownMessage, kLeftSystemKey, false}, // inactive
        {true, true, 1, kKeyDownMessage, kLeftSystemKey, false},  // not an action to handle
        {true, true, 0, 0x104, kLeftSystemKey, false},            // another message
        {true, true, 0, kKeyDownMessage, 'A', false},
    };
    for (const Case& c : cases) {
        SetKeyboardHookFlags(c.fullScreen, c.active);
        EXPECT_EQ(ShouldSwallowSystemKey(c.code, c.message, c.key), c.swallowed)
            << c.fullScreen << c.active << " " << c.code << " " << c.message << " " << c.key;
    }
    // The flags outlast this test, so they are cleared for the ones that follow.
    SetKeyboardHookFlags(false, false);
    EXPECT_FALSE(InstallKeyboardHook());
    RemoveKeyboardHook();
}

TEST(UserFoldersTest, MediaCentreAndAccessibilityKeysDoNothing) {
    EXPECT_FALSE(IsRemoteSession());
    EXPECT_FALSE(IsMediaCenter());
    EXPECT_FALSE(RelaunchMediaCenter());
    SaveAccessibilityKeys();
    DisableAccessibilityShortcuts();
    EXPECT_FALSE(AreAccessibilityKeysChanged());
    RestoreAccessibilityKeys();
    EXPECT_FALSE(AreAccessibilityKeysChanged());
}

} // namespace
} // namespace kyv
