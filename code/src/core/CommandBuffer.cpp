/*
 * Queues console text and runs it line by line, expanding aliases by placing their text back at
 * the front of the queue. Execute cuts off the first line, removes it and passes it to
 * ExecuteLine, which replaces cvar references, splits the result into arguments and then calls a
 * command handler or prepends an alias value. Spans record where prepended text ends, which gives
 * a line its nesting depth and brings self-running aliases to a stop. Handlers reach the buffer
 * that runs them through GetActiveCommandBuffer. Alias tables own copies of their names and
 * values.
 */
#include "core/CommandBuffer.h"

#include <cstring>
#include <new>

#include "core/Cvar.h"
#include "core/Log.h"
#include "core/StringUtils.h"

namespace kyv {

namespace {

// Only this many characters of a "$(name)" reference's name are looked up.
constexpr uint32_t kMaxReferenceName = 50;

char* CopyText(const char* text) {
    const size_t length = std::strlen(text);
    char* copy = new (std::nothrow) char[length + 1];
    if (copy != nullptr) std::memcpy(copy, text, length + 1);
    return copy;
}

void FreeAlias(Alias* alias) {
    if (alias == nullptr) return;
    delete[] alias->m_name;
    delete[] alias->m_value;
    delete alias;
}

// The buffer whose line is running, restored when the line ends.
CommandBuffer* s_activeBuffer = nullptr;

class ActiveBufferScope {
public:
    explicit ActiveBufferScope(CommandBuffer* buffer) : m_previous(s_activeBuffer) { s_activeBuffer = buffer; }
    ~ActiveBufferScope() { s_activeBuffer = m_previous; }
    ActiveBufferScope(const ActiveBufferScope&) = delete;
    ActiveBufferScope& operator=(const ActiveBufferScope&) = delete;

private:
    CommandBuffer* m_previous;
};

} // namespace

// ---- AliasTable ----

AliasTable::~AliasTable() {
    Clear();
}

int32_t AliasTable::IndexOf(const char* name) const {
    for (uint32_t i = 0; i < m_count; ++i) {
        if (StrICmp(m_aliases[i]->m_name, name) == 0) return int32_t(i);
    }
    return -1;
}

bool AliasTable::Set(const char* name, const char* value) {
    if (StrIsEmpty(name)) return false;
    if (value == nullptr) value = "";
    const int32_t index = IndexOf(name);
    if (index >= 0) {
        // Copy first, free afterwards: a failed allocation keeps the old value, and value may even
        // point into the text being replaced.
        char* copy = CopyText(value);
        if (copy == nullptr) {
            KYV_LOG_ERROR("alias '%s' not changed: out of memory", name);
            return false;
        }
        delete[] m_aliases[index]->m_value;
        m_aliases[index]->m_value = copy;
        return true;
    }
    if (m_count >= kMaxAliases) {
        KYV_LOG_WARNING("alias '%s' refused: %u aliases exist already", name, kMaxAliases);
        return false;
    }
    Alias* alias = new (std::nothrow) Alias;
    if (alias != nullptr) {
        alias->m_name = CopyText(name);
        alias->m_value = CopyText(value);
    }
    if (alias == nullptr || alias->m_name == nullptr || alias->m_value == nullptr) {
        FreeAlias(alias);
        KYV_LOG_ERROR("alias '%s' refused: out of memory", name);
        return false;
    }
    m_aliases[m_count++] = alias;
    return true;
}

void AliasTable::Remove(const char* name) {
    if (name == nullptr) return;
    const int32_t index = IndexOf(name);
    if (index < 0) return;
    FreeAlias(m_aliases[index]);
    --m_count;
    // The last alias fills the gap, so removal changes the order and indices held by callers go
    // stale.
    m_aliases[index] = m_aliases[m_count];
    m_aliases[m_count] = nullptr;
}

const char* AliasTable::Get(const char* name) const {
    if (name == nullptr) return nullptr;
    const int32_t index = IndexOf(name);
    return index >= 0 ? m_aliases[index]->m_value : nullptr;
}

void AliasTable::Clear() {
    while (m_count > 0) {
        --m_count;
        FreeAlias(m_aliases[m_count]);
        m_aliases[m_count] = nullptr;
    }
}

const Alias* AliasTable::GetByIndex(int32_t index) const {
    if (index < 0 || uint32_t(index) >= m_count) return nullptr;
    return m_aliases[index];
}

// ---- CommandBuffer ----

CommandBuffer::CommandBuffer(CommandTable* commands, AliasTable* aliases)
    : m_commands(commands != nullptr ? commands : &GetCommandTable()),
      m_aliases(aliases != nullptr ? aliases : &GetAliasTable()) {}

// Takes the text whole or not at all and adds no line end: appending "a" and then "b" yields the
// single line "ab".
bool CommandBuffer::Append(const char* text) {
    if (text == nullptr) return false;
    const size_t length = std::strlen(text);
    // The content stays below the buffer's size by one character.
    if (size_t(m_length) + length > size_t(kSize - 1)) {
        KYV_LOG_WARNING("command buffer full: %zu characters refused (%u of %u used)", length, m_length,
                        kSize);
        return false;
    }
    std::memcpy(m_text + m_length, text, length);
    m_length += uint32_t(length);
    return true;
}

void CommandBuffer::LogRefusedPrepend(const char* text, const char* reason) {
    if (m_refusalLogged) return;
    m_refusalLogged = true;
    KYV_LOG_WARNING("command buffer: '%.40s' not run: %s; further refusals in this pass are not logged", text,
                    reason);
}

// Puts text plus a line end in front of the queue. During Execute it also records a span, whose
// end is counted in characters consumed since the pass began; outside Execute no depth applies.
bool CommandBuffer::Prepend(const char* text) {
    if (text == nullptr) return false;
    const size_t length = std::strlen(text);
    if (size_t(m_length) + length + 1 > size_t(kSize)) {
        KYV_LOG_WARNING("command buffer full: %zu characters refused (%u of %u used)", length + 1, m_length,
                        kSize);
        return false;
    }
    const uint32_t total = uint32_t(length + 1);
    if (m_executeNesting > 0) {
        DropFinishedSpans();
        // Both limits are needed. An alias that ends by running itself has its span dropped every
        // time, so only the line depth grows; a handler that prepends repeatedly adds spans
        // without raising the depth.
        if (m_lineDepth >= kMaxNestingDepth || m_spanCount >= kMaxNestingDepth) {
            LogRefusedPrepend(text, "nested more than 64 levels deep (an alias or exec that runs itself?)");
            return false;
        }
        // Depth alone would still allow an alias that runs itself twice to double the work at each
        // level.
        if (m_prepends >= kMaxPrependsPerExecute) {
            LogRefusedPrepend(text, "more than 4096 aliases or files expanded in one pass");
            return false;
        }
        ++m_prepends;
        // Existing nested text moves back by total, so its ends move too. With 10 consumed and 3
        // characters added, an end at 20 becomes 23 and the new span ends at 13.
        for (uint32_t i = 0; i < m_spanCount; ++i) m_spans[i].m_end += total;
        m_spans[m_spanCount++] = NestedSpan{m_consumed + total, m_lineDepth + 1};
    }
    std::memmove(m_text + total, m_text, m_length);
    std::memcpy(m_text, text, length);
    m_text[length] = '\n';
    m_length += total;
    return true;
}

void CommandBuffer::DropFinishedSpans() {
    while (m_spanCount > 0 && m_spans[m_spanCount - 1].m_end <= m_consumed) --m_spanCount;
}

void CommandBuffer::Consume(uint32_t count) {
    if (count > m_length) count = m_length;
    std::memmove(m_text, m_text + count, m_length - count);
    m_length -= count;
    m_consumed += count;
}

// Handlers may call this again, so the pass counters are reset only at the outermost level.
void CommandBuffer::Execute() {
    if (m_length == 0) return;
    if (m_executeNesting == 0) {
        m_consumed = 0;
        m_spanCount = 0;
        m_prepends = 0;
        m_refusalLogged = false;
    }
    ++m_executeNesting;
    const uint32_t outerLineDepth = m_lineDepth;
    char line[kMaxLine + 1];
    while (m_length > 0) {
        // A pass that stops here uses up one wait. After a wait of 3 this pass and the next two
        // stop, and the rest runs in the one after.
        if (m_wait > 0) {
            --m_wait;
            break;
        }
        // Find the end of the first line. Line ends end it even inside quotes;
        // ';' ends it only outside quotes and comments. Quotes toggle inside
        // comments too.
        bool inQuote = false;
        bool inComment = false;
        // One character beyond the limit is scanned to tell a full line from an overlong one: 1023
        // characters followed by a line end give end = 1023 and run whole, while without one end
        // reaches 1024.
        const uint32_t scanLimit = m_length < kMaxLine + 1 ? m_length : kMaxLine + 1;
        uint32_t end = 0;
        for (; end < scanLimit; ++end) {
            const char c = m_text[end];
            if (c == '\n' || c == '\r') break;
            if (c == '"') {
                inQuote = !inQuote;
                continue;
            }
            if (inQuote || inComment) continue;
            if (c == '#' || (c == '/' && end + 1 < m_length && m_text[end + 1] == '/')) {
                inComment = true;
                continue;
            }
            if (c == ';') break;
        }
        uint32_t lineLength = end;
        uint32_t removed;
        if (end > kMaxLine) {
            // Overlong: the first 1023 characters run, the next one is dropped
            // and the rest starts the next line.
            lineLength = kMaxLine;
            removed = kMaxLine + 1;
        } else {
            // The terminator goes too, if there is one; a last line without it still runs. For
            // "\r\n" the '\n' is left as an empty line, which ExecuteLine ignores.
            removed = end < m_length ? end + 1 : m_length;
        }
        std::memcpy(line, m_text, lineLength);
        line[lineLength] = '\0';

        // The depth has to be read before Consume, which may move past the end of the span holding
        // this line. Consume in turn comes before ExecuteLine, so that prepended text lands ahead
        // of the remaining lines.
        DropFinishedSpans();
        const uint32_t depth = m_spanCount > 0 ? m_spans[m_spanCount - 1].m_depth : 0;
        Consume(removed);
        m_lineDepth = depth;
        ExecuteLine(line);
        m_lineDepth = outerLineDepth;
    }
    --m_executeNesting;
}

bool CommandBuffer::ExecuteLine(const char* line) {
    if (line == nullptr) return false;
    FixedString<1024> expanded;
    // Expansion follows the split into lines, so a ';' inside a cvar's value does not start
    // another command.
    ExpandCvarReferences(line, expanded);
    CommandArgs args;
    args.SetSeparators(" \n\r\t");
    args.Tokenize(expanded.c_str());
    if (args.Count() <= 0) return false;

    const char* name = args[0];
    ConsoleCommand* command = m_commands->Find(name);
    if (command != nullptr && command->m_handler != nullptr) {
        ActiveBufferScope scope(this);
        command->m_handler(args);
        return true;
    }
    // The alias's text runs next, before everything behind this line; further
    // tokens are ignored.
    const char* value = m_aliases->Get(name);
    if (value != nullptr) return Prepend(value);
    return false;
}

// Null and "0" both wait one pass, "3" waits three, and a negative or too large count gives
// kMaxWait.
void CommandBuffer::Wait(const char* countText) {
    if (countText == nullptr) {
        m_wait = 1;
        return;
    }
    const int32_t count = StrToInt(countText);
    if (count == 0) {
        m_wait = 1;
    } else if (count < 0 || count > kMaxWait) {
        m_wait = kMaxWait;
    } else {
        m_wait = count;
    }
}

void CommandBuffer::Clear() {
    m_length = 0;
    m_wait = 0;
    m_spanCount = 0;
}

bool CanQuoteOnCommandLine(const char* text) {
    if (text == nullptr) return true;
    // A line end closes the line even within quotes, and a quote would end the quoting early, so
    // neither can be carried.
    return std::strpbrk(text, "\"\r\n") == nullptr;
}

// ---- Cvar references ----

void ExpandCvarReferences(const char* line, FixedString<1024>& out) {
    out.Clear();
    if (line == nullptr) return;
    bool inQuote = false;
    const char* p = line;
    while (*p != '\0' && out.Length() < out.Capacity()) {
        const char c = *p;
        if (c == '#' || (c == '/' && p[1] == '/')) break;
        if (c == '"') {
            inQuote = !inQuote;
        } else if (!inQuote && c == '$' && p[1] == '(') {
            const char* nameStart = p + 2;
            const char* close = std::strchr(nameStart, ')');
            // An empty "$()", a missing ')' or an unknown cvar leaves the '$' to be copied like
            // ordinary text.
            if (close != nullptr && close > nameStart) {
                size_t nameLength = size_t(close - nameStart);
                if (nameLength > kMaxReferenceName) nameLength = kMaxReferenceName;
                char name[kMaxReferenceName + 1];
                std::memcpy(name, nameStart, nameLength);
                name[nameLength] = '\0';
                Cvar* cvar = FindCvar(name);
                if (cvar != nullptr) {
                    // The value is not scanned again, so a reference inside it stays as written.
                    // The jump passes the whole name, even one cut to 50 characters for the
                    // lookup.
                    out.Append(cvar->GetString());
                    p = close + 1;
                    continue;
                }
            }
        }
        out.Append(p, p + 1);
        ++p;
    }
}

// ---- The program's buffer and aliases ----

AliasTable& GetAliasTable() {
    static AliasTable table;
    return table;
}

CommandBuffer& GetCommandBuffer() {
    static CommandBuffer buffer(&GetCommandTable(), &GetAliasTable());
    return buffer;
}

CommandBuffer& GetActiveCommandBuffer() {
    return s_activeBuffer != nullptr ? *s_activeBuffer : GetCommandBuffer();
}

// Runs a command at once, bypassing the queue; an alias is only prepended and runs when Execute
// reaches it. The text counts as one line, so ';' does not split it.
bool ExecuteCommandLine(const char* line) {
    return GetCommandBuffer().ExecuteLine(line);
}

bool SetAlias(const char* name, const char* value) {
    return GetAliasTable().Set(name, value);
}

void RemoveAlias(const char* name) {
    GetAliasTable().Remove(name);
}

const char* GetAlias(const char* name) {
    return GetAliasTable().Get(name);
}

void ClearAliases() {
    GetAliasTable().Clear();
}

uint32_t GetAliasCount() {
    return GetAliasTable().GetCount();
}

const Alias* GetAliasByIndex(int32_t index) {
    return GetAliasTable().GetByIndex(index);
}

} // namespace kyv
