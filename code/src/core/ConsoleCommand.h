#pragma once
// Console commands: named handlers that the command buffer runs. Commands live
// in one table of 512 in registration order and are found case-insensitively;
// the table is never sorted and a command is never unregistered.
#include <cstdint>

#include "core/TokenList.h"

namespace kyv {

// The argument vector a handler receives: token 0 is the command's name.
using CommandArgs = ArgTokens;

// The console's list of argument completions (owned by the console).
class CompletionList;

// Runs a command; the argument vector is the expanded line split at blanks,
// tabs and line ends, quotes grouping a token.
using CommandHandler = void (*)(const CommandArgs& args);
// Offers completions of a command's arguments: receives the typed argument
// vector and the list that collects the candidates.
using CompletionHandler = void (*)(const CommandArgs& args, CompletionList& list);

struct ConsoleCommand {
    const char* m_name = nullptr;        // static text, the lookup key
    const char* m_description = "";     // shown by help
    const char* m_parameters = "";      // shown by help
    CommandHandler m_handler = nullptr;  // may be null
    CompletionHandler m_completion = nullptr; // may be null
};

// A table of commands in registration order. The program uses one instance
// (through the free functions below); tests may build their own.
class CommandTable {
public:
    static constexpr uint32_t kMaxCommands = 512;

    CommandTable() = default;
    ~CommandTable();
    CommandTable(const CommandTable&) = delete;
    CommandTable& operator=(const CommandTable&) = delete;

    // Creates the record on the heap with empty description and parameters and
    // appends it. The name must stay valid while the record exists. A null or
    // empty name, a full table or a failed allocation is logged and gives null;
    // the table is left unchanged then.
    ConsoleCommand* Register(const char* name, CommandHandler handler, CompletionHandler completion);
    // The first record in registration order whose name equals name, ignoring
    // case; null when there is none or name is null.
    ConsoleCommand* Find(const char* name) const;
    // Null for an index outside 0 .. count - 1.
    ConsoleCommand* GetByIndex(int32_t index) const;
    uint32_t GetCount() const { return m_count; }
    // Frees every record, the last registered first, and empties the table.
    void Free();

private:
    ConsoleCommand* m_commands[kMaxCommands] = {};
    uint32_t m_count = 0;
};

// The program's command table.
CommandTable& GetCommandTable();

ConsoleCommand* RegisterCommand(const char* name, CommandHandler handler,
                                CompletionHandler completion = nullptr);
ConsoleCommand* FindCommand(const char* name);
ConsoleCommand* GetCommandByIndex(int32_t index);
uint32_t GetCommandCount();
// At exit: frees every command record, empties the table and clears the
// program's aliases.
void FreeCommands();

} // namespace kyv
