#pragma once
// The console commands every configuration file and the console rely on:
// wait, echo, cvarList, cmdList, aliasList, set, seta, alias, unalias,
// toggle, incVar and exec. They act on the command buffer that runs them
// (GetActiveCommandBuffer) and on its command and alias tables; cvars are the
// program's.
//
// set, seta and alias store their value argument exactly as the command line
// split it: a backslash is an ordinary character, so data names such as
// "data\new\x41" are kept as typed.
#include <cstdint>

#include "core/ConsoleCommand.h"
#include "core/FixedString.h"

namespace kyv {

class CommandBuffer;

// Registers, in this order and without completion handlers: wait, echo,
// cvarList, cmdList, aliasList, set, seta, alias, unalias, toggle, incVar,
// exec. A name the table holds already is left as it is, so a second call
// adds nothing.
void RegisterBuiltinCommands();
void RegisterBuiltinCommands(CommandTable& table);

// What became of one exec.
enum class ExecResult : int32_t {
    NotRun,     // no exec of the watched name ran
    Executed,   // the text was put in front of the buffer
    Refused,    // the name climbs out of the game's folders
    NotFound,   // the file could not be opened
    ReadFailed, // the file opened but could not be read whole
    Dropped,    // read, but the command buffer refused the text
};

// The path exec reads for a name: ".cfg" is added when the name has no
// extension.
PathString MakeExecPath(const char* name);

// True when the path has a ".." part (either separator).
bool HasParentFolderPart(const char* path);

// True when the path (after leading blanks) starts at a root: a separator of
// either kind or a drive letter with its colon.
bool IsRootedPath(const char* path);

// exec's rule for names: relative data names are looked up in the data
// sources; absolute paths are read only inside the user folder; a name with a
// ".." part is refused.
bool IsExecPathAllowed(const char* path);

// What exec does with its argument: reads the file through the file server
// and puts its text in front of buffer, printing "executing '%s'" or
// "failed to read file '%s'". A file larger than the command buffer can hold
// is not read at all (logged). A zero byte in the file reads as a blank, so
// the lines after it still run.
ExecResult ExecFile(CommandBuffer& buffer, const char* name);

// While set, the first exec whose argument equals m_name (byte for byte)
// stores its result there. The caller owns the record and clears the watch
// (null) afterwards.
struct ExecWatch {
    const char* m_name = nullptr;
    ExecResult m_result = ExecResult::NotRun;
};
void SetExecWatch(ExecWatch* watch);
ExecWatch* GetExecWatch();

} // namespace kyv
