#pragma once
// The outermost layer of the process: the command line through which every
// part of the game asks for its options, and the application run, which
// makes the checks and the one-shot maintenance options that come before any
// system starts and then hands over to the start-up, main loop and shutdown
// (StartupSequence.h).
#include <cstdint>

#include "core/Kernel.h"
#include "core/TokenList.h"
#include "platform/os/FileSystem.h"

namespace kyv {

// The split command line: at most 32 tokens from at most 1023 characters,
// separated by blank, newline, carriage return and tab; a token that starts
// with a double or single quote runs to the matching quote.
class CommandLine {
public:
    static constexpr const char* kSeparators = " \n\r\t";

    CommandLine();
    CommandLine(const CommandLine&) = delete;
    CommandLine& operator=(const CommandLine&) = delete;

    void Tokenize(const char* text);
    // The process's arguments (the program name excluded) as one command-line
    // text: an argument holding a separator, or an empty one, is put in
    // quotes so that it stays one token. What cannot be taken whole (an
    // argument with both kinds of quotes, text beyond 1023 characters,
    // tokens beyond 32) is logged as a WARNING and noted in Problem.
    void SetArguments(int argc, const char* const* argv);
    // Why the arguments could not be taken as given ("argument 2 holds both
    // kinds of quotes"); null when they could.
    const char* Problem() const { return m_problem[0] != '\0' ? m_problem : nullptr; }

    // The kernel's main loop with the given event source.
    int Run(KernelEventSource* source) const;

    // The index of the first token equal (case-sensitive) to the first alias
    // of names that occurs at all; aliases are tried in the order written and
    // separated by any of the separators. -1 when none occurs.
    int FindOptionIn(const char* names, const char* separators) const;
    // FindOptionIn with ";" (so "-f;--fileDbg" finds either spelling).
    int FindOption(const char* names) const;
    bool HasOption(const char* names) const { return FindOption(names) >= 0; }
    // The token after the option; null when the option is absent or is the
    // last token.
    const char* OptionValue(const char* names) const;

    int Count() const { return m_tokens.Count(); }
    // Null outside 0 .. Count() - 1.
    const char* Arg(int index) const { return m_tokens.Arg(index); }

private:
    ArgTokens m_tokens;
    char m_problem[96] = {};
};

// Builds the command-line text of the arguments into out (at most capacity - 1
// characters, cut at a whole argument). Returns the arguments written. An
// argument holding both kinds of quotes is written without quotes (so it
// splits) and one left out for length ends the text; both log a WARNING and,
// with problem, are described there (the first one only; "" when none).
int BuildCommandLineText(int argc, const char* const* argv, char* out, uint32_t capacity,
                         char* problem = nullptr, uint32_t problemCapacity = 0);

// The start-up files log: "initing.flog" in the current folder, emptied at
// creation; a line per data file opened during the start (only when
// something reports openings to it).
class FilesLog {
public:
    static constexpr const char* kFileName = "initing.flog";

    FilesLog();
    ~FilesLog();
    FilesLog(const FilesLog&) = delete;
    FilesLog& operator=(const FilesLog&) = delete;

    bool IsOpen() const { return m_file != os::kInvalidFileHandle; }
    // Ignored for a non-zero flag, an absolute path and the extensions
    // ".xwb" and ".xsb"; otherwise writes the name and a newline at once.
    void OnFileOpened(const char* name, int flag);

private:
    os::FileHandle m_file = os::kInvalidFileHandle;
};

// The program's run: the worker pool, the class registry, the tokenizer pools
// and the cvar registry around AppRun. 0 for success, 1 for failure.
int AppMain(CommandLine& commandLine);
// main's work: the arguments become the command line of AppMain.
int AppMain(int argc, const char* const* argv);
// The checks and maintenance options, then the start-up, main loop and
// shutdown. 0 or 1.
int AppRun(const CommandLine& commandLine);

// The command line of the running application; null outside AppMain.
const CommandLine* GetCommandLine();

} // namespace kyv
