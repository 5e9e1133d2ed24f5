// The command line and the application run.
#include "app/Application.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "core/ClassInfo.h"
#include "core/Cvar.h"
#include "core/FileServer.h"
#include "core/FixedString.h"
#include "core/GameConfig.h"
#include "core/Lexan.h"
#include "core/Log.h"
#include "core/StringUtils.h"
#include "core/UserFolders.h"
#include "core/WorkerPool.h"
#include "app/StartupSequence.h"

namespace kyv {

namespace {

// Borrowed, not owned: AppMain points it at the caller's object just before AppRun and clears it
// right after, so GetCommandLine returns null outside that span.
const CommandLine* g_commandLine = nullptr;

// The loop stops at the terminator and never hands it to strchr, which would match the separator
// string's own terminator. Empty text therefore gives false, and BuildCommandLineText has to test
// for it separately.
bool HasSeparator(const char* text) {
    for (; *text != '\0'; ++text) {
        if (std::strchr(CommandLine::kSeparators, *text) != nullptr) return true;
    }
    return false;
}

} // namespace

// --- CommandLine ------------------------------------------------------------

CommandLine::CommandLine() { m_tokens.SetSeparators(kSeparators); }

void CommandLine::Tokenize(const char* text) { m_tokens.Tokenize(text); }

// Joins argv into one text and tokenizes that, so arguments from main and a ready-made text follow
// the same token rules.
void CommandLine::SetArguments(int argc, const char* const* argv) {
    char text[ArgTokens::kBufferSize];
    BuildCommandLineText(argc, argv, text, sizeof(text), m_problem, sizeof(m_problem));
    const char* rest = m_tokens.Tokenize(text);
    // Only separators may be left unread: anything else is a 33rd token.
    if (rest != nullptr) {
        while (*rest != '\0' && std::strchr(kSeparators, *rest) != nullptr) ++rest;
        if (*rest != '\0') {
            KYV_LOG_WARNING("Command line: more than %d tokens, the rest is not seen (from \"%.32s\")",
                            ArgTokens::kMaxTokens, rest);
            // The first problem wins: one already noted by BuildCommandLineText is kept.
            if (m_problem[0] == '\0')
                std::snprintf(m_problem, sizeof(m_problem), "more than %d tokens", ArgTokens::kMaxTokens);
        }
    }
}

// Without a kernel the result is 1, the same code AppRun gives for a refused start.
int CommandLine::Run(KernelEventSource* source) const {
    Kernel* kernel = GetKernel();
    return kernel ? kernel->Run(source) : 1;
}

int CommandLine::FindOptionIn(const char* names, const char* separators) const {
    if (names == nullptr || separators == nullptr) return -1;
    // The kyv:: is needed: inside the class the plain name finds the member FindOption, which
    // hides the free function.
    return kyv::FindOption(separators, m_tokens, names);
}

int CommandLine::FindOption(const char* names) const { return FindOptionIn(names, ";"); }

// Returns whatever token follows the option, even if it is another option. An option in the last
// place has no value: index 2 of 3 tokens gives null.
const char* CommandLine::OptionValue(const char* names) const {
    const int index = FindOption(names);
    if (index < 0 || index + 1 >= Count()) return nullptr;
    return Arg(index + 1);
}

// Starts at argv[1], leaving out the program name, and returns how many arguments were written.
// Once out has room for a byte it is terminated at every exit and holds whole arguments only.
int BuildCommandLineText(int argc, const char* const* argv, char* out, uint32_t capacity, char* problem,
                         uint32_t problemCapacity) {
    if (problemCapacity == 0) problem = nullptr;
    if (problem != nullptr) problem[0] = '\0';
    if (out == nullptr || capacity == 0) return 0;
    out[0] = '\0';
    if (argv == nullptr) return 0;
    uint32_t length = 0;
    int written = 0;
    for (int i = 1; i < argc; ++i) {
        // A null entry is treated as an empty argument and written as a pair of quotes, so the
        // arguments after it keep their positions.
        const char* arg = argv[i] ? argv[i] : "";
        char quote = 0;
        // A quote anywhere would end or start a token inside the argument.
        if (arg[0] == '\0' || HasSeparator(arg) || std::strpbrk(arg, "\"'") != nullptr) {
            // The quote chosen must not occur in the argument: say "hi" goes out between single
            // quotes. With both kinds inside, it is written bare.
            if (std::strchr(arg, '"') == nullptr) {
                quote = '"';
            } else if (std::strchr(arg, '\'') == nullptr) {
                quote = '\'';
            } else {
                KYV_LOG_WARNING("Command line: argument %d holds both kinds of quotes and is split", i);
                if (problem != nullptr && problem[0] == '\0')
                    std::snprintf(problem, problemCapacity, "argument %d holds both kinds of quotes", i);
            }
        }
        const uint32_t argLength = uint32_t(std::strlen(arg));
        // Counts the joining space and both quotes. With 2 characters written, a quoted
        // 3-character argument needs 1 + 3 + 2 = 6 and brings the length to 8.
        const uint32_t need = (length > 0 ? 1 : 0) + argLength + (quote ? 2 : 0);
        // Reaching capacity is already too long, because the terminator needs a byte: a length of
        // 8 takes a capacity of 9.
        if (length + need >= capacity) {
            KYV_LOG_WARNING("Command line: longer than %u characters, arguments from %d on are left out",
                            capacity - 1, i);
            if (problem != nullptr && problem[0] == '\0')
                std::snprintf(problem, problemCapacity, "longer than %u characters from argument %d on",
                              capacity - 1, i);
            // Stops instead of skipping, so a shorter later argument can't slide in behind an
            // option whose own value was left out.
            break;
        }
        if (length > 0) out[length++] = ' ';
        if (quote) out[length++] = quote;
        std::memcpy(out + length, arg, argLength);
        length += argLength;
        if (quote) out[length++] = quote;
        out[length] = '\0';
        ++written;
    }
    return written;
}

// --- FilesLog ---------------------------------------------------------------

FilesLog::FilesLog() { m_file = os::OpenFileHandle(kFileName, os::FileOpenMode::Write); }

FilesLog::~FilesLog() {
    if (m_file != os::kInvalidFileHandle) os::CloseFileHandle(m_file);
}

// Lists names opened with flag 0, one per line. Absolute paths, drive-letter paths and the two
// extensions below are passed over.
void FilesLog::OnFileOpened(const char* name, int flag) {
    if (flag != 0 || name == nullptr || !IsOpen()) return;
    // The test for an empty name guards the read of name[1].
    if (name[0] == '/' || name[0] == '\\' || (name[0] != '\0' && name[1] == ':')) return;
    const char* dot = std::strrchr(name, '.');
    if (dot && (StrICmp(dot, ".xwb") == 0 || StrICmp(dot, ".xsb") == 0)) return;
    os::WriteFileHandle(m_file, name, std::strlen(name));
    os::WriteFileHandle(m_file, "\n", 1);
    os::FlushFileHandle(m_file);
}

// --- The run ----------------------------------------------------------------

const CommandLine* GetCommandLine() { return g_commandLine; }

// Teardown runs on each way out of AppRun, early returns included, which is why the result is held
// until the end. The worker pool starts first and stops last, around everything else.
int AppMain(CommandLine& commandLine) {
    WorkerPool::Start();
    ClassInfo::ResetRegistry();
    Lexan::InitPools();
    CloseCvarRegistration();

    g_commandLine = &commandLine;
    const int result = AppRun(commandLine);
    g_commandLine = nullptr;

    FreeCvarTexts();
    Lexan::FreePools();
    WorkerPool::Stop();
    return result;
}

// The CommandLine lives in this frame, so the pointer given out by GetCommandLine stays valid for
// the whole run.
int AppMain(int argc, const char* const* argv) {
    CommandLine commandLine;
    commandLine.SetArguments(argc, argv);
    return AppMain(commandLine);
}

namespace {

// "-resetprlf": the player profiles go. There is no online client here, so
// only the local profile files are deleted.
void ResetProfiles() {
    PathString folder = GetUserFolder();
    folder.AppendPath("profiles/");
    int deleted = 0;
    for (const char* file = FindProfilesFirst(folder.c_str()); file; file = FindProfilesNext()) {
        // A file that can't be deleted is just not counted, and the loop goes on.
        if (os::DeleteFile(file)) ++deleted;
    }
    KYV_LOG_INFO("Profiles reset: %d profile files deleted", deleted);
}

} // namespace

// The reset options do their one job and end the run with 0 before the instance check. If both are
// given, only -resetcfg acts.
int AppRun(const CommandLine& commandLine) {
    SetGameName();
    InitUserFolders();

    if (commandLine.HasOption("-resetcfg")) {
        const PathString path = GetUserConfigPath();
        // A missing config counts as done. A failed delete is logged, but the exit code is still
        // 0.
        if (os::FileExists(path.c_str()) && !os::DeleteFile(path.c_str()))
            KYV_LOG_ERROR("Can't delete %s", path.c_str());
        return 0;
    }
    if (commandLine.HasOption("-resetprlf")) {
        ResetProfiles();
        return 0;
    }

    // Every supported Linux passes the platform-version check.
    if (IsRemoteSession()) {
        ShowFatalStartError("Sorry, this application does not support remote session!");
        return 1;
    }
    // With -multiCopies the check is short-circuited and never called.
    if (!commandLine.HasOption("-multiCopies") && !CheckSingleInstance(GetGameName())) {
        ShowFatalStartError(FormatTemp("Can not run another copy of %s!", GetGameName()));
        return 1;
    }

    FilesLog* filesLog = nullptr;
    // If the allocation fails the pointer stays null and the run goes on without the list;
    // deleting null below does nothing.
    if (commandLine.HasOption("-filesLog")) filesLog = new (std::nothrow) FilesLog();

    const int result = AppInitRunShutdown(commandLine);

    delete filesLog;
    // Also reached when -multiCopies skipped the check, so it has to cope with nothing having been
    // claimed.
    ReleaseSingleInstance();

    if (commandLine.HasOption("-relaunchmce")) RelaunchMediaCenter();
    return result;
}

} // namespace kyv
