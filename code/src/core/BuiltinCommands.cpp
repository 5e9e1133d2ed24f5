/*
 * Implements the console's built-in commands as handlers that receive the split command line, plus
 * the path rules and file reading behind exec. Handlers fetch the active command buffer each time
 * they run, so waits, aliases and listings act on the buffer executing the line, while cvars are
 * looked up program-wide. An exec argument goes through MakeExecPath, then IsExecPathAllowed, then
 * the file server, and the text read is handed to the buffer's Prepend. The only state kept here
 * is the exec watch pointer, whose record CmdExec fills in after ExecFile returns.
 */
#include "core/BuiltinCommands.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "core/CommandBuffer.h"
#include "core/Cvar.h"
#include "core/FileServer.h"
#include "core/Log.h"
#include "core/StringUtils.h"
#include "core/UserFolders.h"

namespace kyv {

namespace {

// Texts below this size are read into a stack block, larger ones into a heap block.
constexpr uint32_t kStackReadSize = 3072;
// Longest line the listings build.
constexpr size_t kListLineSize = 2048;

// Borrowed from the caller of SetExecWatch and not freed here, so the record must stay alive until
// the watch is cleared or replaced.
ExecWatch* s_execWatch = nullptr;

Cvar* FindCvarOrReport(const char* name, const char* format) {
    Cvar* cvar = FindCvar(name);
    if (cvar == nullptr) ConsolePrint(format, name);
    return cvar;
}

bool IsNumericCvar(const Cvar* cvar) {
    if (cvar->GetType() == CVAR_INT || cvar->GetType() == CVAR_FLOAT) return true;
    ConsolePrint("^1only int/float cvars are supported");
    return false;
}

// ---- Handlers ----

void CmdWait(const CommandArgs& args) {
    GetActiveCommandBuffer().Wait(args.Count() == 2 ? args[1] : nullptr);
}

void CmdEcho(const CommandArgs& args) {
    for (int i = 1; i < args.Count(); ++i) ConsolePrint("%s ", args[i]);
}

void CmdCvarList(const CommandArgs& args) {
    const char* filter = args.Count() >= 2 ? args[1] : nullptr;
    int printed = 0;
    char line[kListLineSize];
    for (int i = 0; i < GetCvarCount(); ++i) {
        Cvar* cvar = GetCvarAt(i);
        if (cvar == nullptr) continue;
        const char* value = cvar->GetShownString();
        // The filter is tested against this finished line, so it can match the value as well as
        // the name; cmdList tests the name alone.
        StrPrintf(line, sizeof(line), "%s ^5= \"%s\"", cvar->GetName(), value != nullptr ? value : "");
        if (filter != nullptr && StrFind(line, filter) == nullptr) continue;
        // The line goes through %s because a cvar value may contain percent signs that must not be
        // read as a format.
        ConsolePrint("%s", line);
        ++printed;
    }
    ConsolePrint("\n%d cvars", printed);
}

void CmdCmdList(const CommandArgs& args) {
    const char* filter = args.Count() >= 2 ? args[1] : nullptr;
    const CommandTable& commands = GetActiveCommandBuffer().GetCommands();
    int printed = 0;
    for (uint32_t i = 0; i < commands.GetCount(); ++i) {
        const ConsoleCommand* command = commands.GetByIndex(int32_t(i));
        if (command == nullptr || command->m_name == nullptr) continue;
        if (filter != nullptr && StrFind(command->m_name, filter) == nullptr) continue;
        ConsolePrint("%s", command->m_name);
        ++printed;
    }
    ConsolePrint("\n%d commands", printed);
}

void CmdAliasList(const CommandArgs& args) {
    const char* filter = args.Count() >= 2 ? args[1] : nullptr;
    const AliasTable& aliases = GetActiveCommandBuffer().GetAliases();
    int printed = 0;
    char line[kListLineSize];
    for (uint32_t i = 0; i < aliases.GetCount(); ++i) {
        const Alias* alias = aliases.GetByIndex(int32_t(i));
        if (alias == nullptr) continue;
        StrPrintf(line, sizeof(line), "%s ^5: %s", alias->m_name, alias->m_value);
        if (filter != nullptr && StrFind(line, filter) == nullptr) continue;
        ConsolePrint("%s", line);
        ++printed;
    }
    ConsolePrint("%d aliases", printed);
}

// set and seta: 2 arguments restore the default, 3 set the value as typed.
Cvar* SetCvar(const CommandArgs& args, const char* usage) {
    // The count includes the command name: "set x" gives 2 and "set x 5" gives 3. Null covers both
    // a usage error and an unknown cvar, and CmdSeta relies on it to leave the flags alone.
    if (args.Count() != 2 && args.Count() != 3) {
        ConsolePrint("%s", usage);
        return nullptr;
    }
    Cvar* cvar = FindCvarOrReport(args[1], "^1cvar '%s' not found");
    if (cvar == nullptr) return nullptr;
    if (args.Count() == 2) {
        cvar->SetFromString(cvar->GetDefault());
    } else {
        cvar->SetFromString(args[2]);
    }
    return cvar;
}

void CmdSet(const CommandArgs& args) {
    SetCvar(args, "usage: /set <cvar> [value]\n");
}

void CmdSeta(const CommandArgs& args) {
    // Marked saved whether or not the change was accepted.
    if (Cvar* cvar = SetCvar(args, "usage: /seta <cvar> [value]\n"))
        cvar->SetFlags(cvar->GetFlags() | CVAR_SAVED);
}

void CmdAlias(const CommandArgs& args) {
    if (args.Count() < 2) {
        ConsolePrint("usage: /alias <name> [<value>]");
        return;
    }
    AliasTable& aliases = GetActiveCommandBuffer().GetAliases();
    if (args.Count() == 2) {
        const char* value = aliases.Get(args[1]);
        if (!StrIsEmpty(value)) {
            ConsolePrint("%s ^5: %s", args[1], value);
        } else {
            ConsolePrint("alias not found");
        }
        return;
    }
    // Further arguments are ignored; a refusal is logged by the table.
    aliases.Set(args[1], args[2]);
}

void CmdUnalias(const CommandArgs& args) {
    if (args.Count() != 2) {
        ConsolePrint("usage: /unalias <alias>\n");
        return;
    }
    GetActiveCommandBuffer().GetAliases().Remove(args[1]);
}

void CmdToggle(const CommandArgs& args) {
    if (args.Count() < 2) {
        ConsolePrint("usage: /toggle <cvar> <values...>");
        return;
    }
    Cvar* cvar = FindCvarOrReport(args[1], "^1cound not find cvar '%s'");
    if (cvar == nullptr || !IsNumericCvar(cvar)) return;
    const bool isInt = cvar->GetType() == CVAR_INT;
    // Without a list, any non-zero value counts as on, so 5 or 0.5 switches to off and only 0
    // switches to on.
    if (args.Count() == 2) {
        if (isInt) {
            cvar->SetBool(cvar->GetInt() == 0);
        } else {
            cvar->SetFloat(cvar->GetFloat() != 0.0f ? 0.0f : 1.0f);
        }
        return;
    }
    const float current = cvar->GetFloat();
    int next = 2; // the first listed value unless a match is followed by another
    for (int i = 2; i < args.Count(); ++i) {
        // Each listed text is converted the same way as when it is set below, so the comparison
        // uses the value that entry would really give.
        const float listed = isInt ? float(StrToInt(args[i])) : StrToFloat(args[i]);
        if (listed == current) {
            // With "toggle x 1 2 3", a value of 2 matches at index 3 and moves to index 4, giving
            // 3; a value of 3 matches the last entry, so next stays 2 and the list wraps to 1. A
            // value that is not listed also goes to 1.
            if (i + 1 < args.Count()) next = i + 1;
            break;
        }
    }
    if (isInt) {
        cvar->SetInt(StrToInt(args[next]));
    } else {
        cvar->SetFloat(StrToFloat(args[next]));
    }
}

void CmdIncVar(const CommandArgs& args) {
    if (args.Count() != 4 && args.Count() != 5) {
        ConsolePrint("usage: incVar <cvar> <startValue> <endValue> [<step>]");
        return;
    }
    Cvar* cvar = FindCvarOrReport(args[1], "^1cound not find cvar '%s'");
    if (cvar == nullptr || !IsNumericCvar(cvar)) return;
    if (cvar->GetType() == CVAR_INT) {
        const int64_t start = StrToInt(args[2]);
        const int64_t end = StrToInt(args[3]);
        const int64_t step = args.Count() == 5 ? StrToInt(args[4]) : 1;
        // Wide arithmetic: a step near the int range cannot overflow.
        const int64_t value = int64_t(cvar->GetInt()) + step;
        // For "incVar x 0 10 4", 8 becomes 12, which passes the end and gives 0; with a step of
        // -4, 2 becomes -2 and gives 10. The overshoot is dropped, not carried over. The outcome
        // is start, end or a value between them, so the narrowing below keeps it intact.
        const int64_t result = value > end ? start : (value < start ? end : value);
        cvar->SetInt(int32_t(result));
    } else {
        const float start = StrToFloat(args[2]);
        const float end = StrToFloat(args[3]);
        const float step = args.Count() == 5 ? StrToFloat(args[4]) : 1.0f;
        const float value = cvar->GetFloat() + step;
        cvar->SetFloat(value > end ? start : (value < start ? end : value));
    }
}

void CmdExec(const CommandArgs& args) {
    if (args.Count() != 2) {
        ConsolePrint("usage: /exec <filename>");
        return;
    }
    const ExecResult result = ExecFile(GetActiveCommandBuffer(), args[1]);
    // Only a record still at NotRun is filled, so a later exec of the same name cannot overwrite
    // the first result. The comparison uses the argument as typed, before ".cfg" is added: a watch
    // on "a.cfg" does not see "exec a".
    if (s_execWatch != nullptr && s_execWatch->m_result == ExecResult::NotRun &&
        StrEqual(s_execWatch->m_name, args[1])) {
        s_execWatch->m_result = result;
    }
}

bool IsSeparator(char c) {
    return c == '/' || c == '\\';
}

} // namespace

// ---- Names ----

PathString MakeExecPath(const char* name) {
    PathString path(name);
    if (path.GetExtension().Length() == 0) path.Append(".cfg");
    return path;
}

bool HasParentFolderPart(const char* path) {
    if (path == nullptr) return false;
    const char* part = path;
    for (const char* p = path;; ++p) {
        if (*p == '\0' || IsSeparator(*p)) {
            // A part is the text between separators and must be exactly two dots: in "cfg/../x" it
            // starts at 4 and ends at 6, while "a..b" and "..." do not match. This test comes
            // before the end-of-string return so that a trailing ".." is caught too.
            if (p - part == 2 && part[0] == '.' && part[1] == '.') return true;
            if (*p == '\0') return false;
            part = p + 1;
        }
    }
}

bool IsRootedPath(const char* path) {
    if (path == nullptr) return false;
    while (*path == ' ' || *path == '\t') ++path;
    if (IsSeparator(path[0])) return true;
    const char c = path[0];
    return ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) && path[1] == ':';
}

bool IsExecPathAllowed(const char* path) {
    // The ".." test must come before the folder comparison, which only looks at characters:
    // "/home/u/../x" would otherwise match the folder "/home/u".
    if (StrIsEmpty(path) || HasParentFolderPart(path)) return false;
    if (!IsRootedPath(path)) return true;
    // An absolute path: only inside the user folder (the user configuration).
    const PathString& folder = GetUserFolder();
    if (folder.Length() == 0 || folder[0] != '/') return false;
    uint32_t prefix = folder.Length();
    while (prefix > 1 && IsSeparator(folder[prefix - 1])) --prefix;
    // With the folder "/home/u/" the prefix is trimmed to 7, so "/home/u/a.cfg" passes on the
    // separator at index 7 and the 'a' after it. The separator test keeps out a sibling such as
    // "/home/user/a.cfg", and the folder itself is refused. A path with leading blanks counts as
    // rooted and fails the comparison.
    return std::strncmp(path, folder.c_str(), prefix) == 0 && IsSeparator(path[prefix]) &&
           path[prefix + 1] != '\0';
}

ExecResult ExecFile(CommandBuffer& buffer, const char* name) {
    const PathString path = MakeExecPath(name);
    if (!IsExecPathAllowed(path.c_str())) {
        ConsolePrint("^1refused to read file '%s': names must stay inside the data and user folders",
                     path.c_str());
        return ExecResult::Refused;
    }
    TextFileWriter file = GetFileServer()->Open(path.c_str(), STREAM_READ);
    Stream* stream = file.GetStream();
    if (stream == nullptr || stream->HasError()) {
        ConsolePrint("failed to read file '%s'", path.c_str());
        return ExecResult::NotFound;
    }
    const uint32_t size = stream->GetSize();
    // The buffer holds at most this much text put in front of it (with its
    // added line end); a larger file could never run, so it is not read.
    if (size > CommandBuffer::kSize - 1) {
        ConsolePrint("executing '%s'", path.c_str());
        KYV_LOG_WARNING("exec: '%s' holds %u bytes, more than the command buffer's %u; not run", path.c_str(),
                        size, CommandBuffer::kSize - 1);
        return ExecResult::Dropped;
    }
    char stackBlock[kStackReadSize];
    std::unique_ptr<char[]> heapBlock;
    char* text = stackBlock;
    // One extra byte is needed for the terminator: 3071 bytes still fit the stack block, 3072 go
    // to the heap.
    if (size + 1 > kStackReadSize) {
        heapBlock.reset(new (std::nothrow) char[size + 1]);
        if (!heapBlock) {
            ConsolePrint("failed to read file '%s'", path.c_str());
            return ExecResult::ReadFailed;
        }
        text = heapBlock.get();
    }
    const uint32_t read = size > 0 ? stream->Read(text, size) : 0;
    if (read != size) {
        ConsolePrint("failed to read file '%s'", path.c_str());
        return ExecResult::ReadFailed;
    }
    // A zero byte would end the text early and lose every line after it.
    std::replace(text, text + size, '\0', ' ');
    text[size] = '\0';
    file.Close();
    ConsolePrint("executing '%s'", path.c_str());
    // The message above is printed before the buffer decides, so "executing" can be followed by
    // Dropped when Prepend refuses the text.
    return buffer.Prepend(text) ? ExecResult::Executed : ExecResult::Dropped;
}

void SetExecWatch(ExecWatch* watch) {
    s_execWatch = watch;
}

ExecWatch* GetExecWatch() {
    return s_execWatch;
}

// ---- Registration ----

void RegisterBuiltinCommands(CommandTable& table) {
    struct Entry {
        const char* name;
        CommandHandler handler;
    };
    static constexpr Entry kCommands[] = {
        {"wait", CmdWait},       {"echo", CmdEcho},           {"cvarList", CmdCvarList},
        {"cmdList", CmdCmdList}, {"aliasList", CmdAliasList}, {"set", CmdSet},
        {"seta", CmdSeta},       {"alias", CmdAlias},         {"unalias", CmdUnalias},
        {"toggle", CmdToggle},   {"incVar", CmdIncVar},       {"exec", CmdExec},
    };
    for (const Entry& entry : kCommands) {
        if (table.Find(entry.name) == nullptr) table.Register(entry.name, entry.handler, nullptr);
    }
}

// The handlers hold no reference to a table, so the other overload can put the same functions into
// any buffer's table.
void RegisterBuiltinCommands() {
    RegisterBuiltinCommands(GetCommandTable());
}

} // namespace kyv
