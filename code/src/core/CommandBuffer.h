#pragma once
// The command buffer: 64 KB of command text that configuration files, the
// console, scripts and menus append to (the key bindings fill a buffer of
// their own, ImpulseManager.h), executed line by line at fixed points of the
// frame. A line names a console command, whose handler
// gets the line's argument vector, or an alias, whose text is put in front of
// the rest of the buffer. "$(name)" references to cvars are replaced by the
// cvar's text before the line is split; `wait` holds the rest of the buffer
// back for a number of Execute calls.
#include <cstdint>

#include "core/ConsoleCommand.h"
#include "core/FixedString.h"

namespace kyv {

// One alias: a name and the command text it stands for (both heap copies).
struct Alias {
    char* m_name = nullptr;
    char* m_value = nullptr;
};

// Aliases in insertion order, except that removing one moves the last alias
// into its slot. Names are compared ignoring case.
class AliasTable {
public:
    static constexpr uint32_t kMaxAliases = 128;

    AliasTable() = default;
    ~AliasTable();
    AliasTable(const AliasTable&) = delete;
    AliasTable& operator=(const AliasTable&) = delete;

    // False for a null or empty name, when the 128 slots are taken (logged) or
    // when the copies cannot be allocated. An existing alias gets the new
    // value. A null value is taken as the empty text.
    bool Set(const char* name, const char* value);
    // Unknown names do nothing.
    void Remove(const char* name);
    // The value text or null.
    const char* Get(const char* name) const;
    // Frees every alias, the last first.
    void Clear();
    uint32_t GetCount() const { return m_count; }
    // Null for an index outside 0 .. count - 1.
    const Alias* GetByIndex(int32_t index) const;

private:
    int32_t IndexOf(const char* name) const;

    Alias* m_aliases[kMaxAliases] = {};
    uint32_t m_count = 0;
};

class CommandBuffer {
public:
    static constexpr uint32_t kSize = 65536;
    // Longest line that Execute hands to ExecuteLine.
    static constexpr uint32_t kMaxLine = 1023;
    // Highest wait count the wait command sets.
    static constexpr int32_t kMaxWait = 100;
    // Text put in front of the buffer while Execute runs (an alias's value, a
    // file run by exec) nests one level deeper than the line that put it
    // there. An alias whose text names itself again, directly or through other
    // aliases or files, would run forever; text nested deeper than this is
    // refused instead (logged once per Execute call).
    static constexpr uint32_t kMaxNestingDepth = 64;
    // Texts put in front of the buffer within one Execute call; bounds aliases
    // that expand into several copies of themselves.
    static constexpr uint32_t kMaxPrependsPerExecute = 4096;

    // Null tables mean the program's command table and alias table.
    explicit CommandBuffer(CommandTable* commands = nullptr, AliasTable* aliases = nullptr);
    CommandBuffer(const CommandBuffer&) = delete;
    CommandBuffer& operator=(const CommandBuffer&) = delete;

    // Copies the text to the end when the buffer then holds at most 65,535
    // characters; a text that does not fit is refused whole (logged) and false
    // returned. No separator is added.
    bool Append(const char* text);
    // Puts the text and a newline in front of the content when it fits in the
    // 65,536 bytes; otherwise refuses it whole (logged) and returns false.
    // While Execute runs, text nested too deep or beyond the per-call budget
    // is refused as well (see kMaxNestingDepth).
    bool Prepend(const char* text);
    // Runs lines from the front until the buffer is empty or a wait stops it.
    void Execute();
    // Runs one line: expands cvar references, splits it and runs the command
    // or expands the alias that token 0 names. True when a command or alias was
    // found. An unknown name is ignored without a message.
    bool ExecuteLine(const char* line);

    // The wait command's rule: a count text gives its decimal value, 1 when
    // that is 0 or not a number, 100 when it is above 100 or negative; no text
    // (null) sets 1.
    void Wait(const char* countText);
    // Sets the counter directly (negative values count as 0).
    void SetWaitCount(int32_t count) { m_wait = count < 0 ? 0 : count; }
    int32_t GetWaitCount() const { return m_wait; }

    uint32_t GetLength() const { return m_length; }
    // The content; not zero-terminated, GetLength characters long.
    const char* GetText() const { return m_text; }
    // Empties the buffer and the wait counter.
    void Clear();

    CommandTable& GetCommands() const { return *m_commands; }
    AliasTable& GetAliases() const { return *m_aliases; }

private:
    // A text put in front of the buffer during Execute: it ends where the
    // consumed count reaches m_end; lines taken from it have the depth m_depth.
    // Later texts go in front of earlier ones, so the innermost span is last.
    struct NestedSpan {
        uint64_t m_end;
        uint32_t m_depth;
    };

    void DropFinishedSpans();
    void Consume(uint32_t count);
    void LogRefusedPrepend(const char* text, const char* reason);

    CommandTable* m_commands;
    AliasTable* m_aliases;
    uint32_t m_length = 0;
    int32_t m_wait = 0;
    // Characters taken from the front since the outermost Execute began.
    uint64_t m_consumed = 0;
    NestedSpan m_spans[kMaxNestingDepth] = {};
    uint32_t m_spanCount = 0;
    // Nesting depth of the line being run (0 for lines not put in front).
    uint32_t m_lineDepth = 0;
    uint32_t m_prepends = 0;          // texts put in front in this Execute call
    bool m_refusalLogged = false;     // one refusal message per Execute call
    uint32_t m_executeNesting = 0;    // Execute calls running on this buffer
    char m_text[kSize];
};

// Copies line into out with "$(name)" references outside double quotes
// replaced by the text of the cvar of that name (only the first 50 characters
// of a name count); unknown or empty names and references without ")" stay as
// written. "#" or "//" ends the copy, inside quotes as well. Output beyond
// 1024 characters is cut.
void ExpandCvarReferences(const char* line, FixedString<1024>& out);

// True when text, written between double quotes on one line of command text,
// stays inside its quotes and on its line: it holds no double quote, carriage
// return or line feed. Such a value reads back as one token and can start no
// command of its own ("#" and "//" inside it still cut the line when it runs).
// A null text counts as the empty one.
bool CanQuoteOnCommandLine(const char* text);

// The program's command buffer and alias table.
CommandBuffer& GetCommandBuffer();
AliasTable& GetAliasTable();
// The buffer whose line is running now (so that commands such as wait act on
// the buffer that ran them); the program's buffer outside execution.
CommandBuffer& GetActiveCommandBuffer();

// The program-wide forms.
bool ExecuteCommandLine(const char* line);
bool SetAlias(const char* name, const char* value);
void RemoveAlias(const char* name);
const char* GetAlias(const char* name);
void ClearAliases();
uint32_t GetAliasCount();
const Alias* GetAliasByIndex(int32_t index);

} // namespace kyv
