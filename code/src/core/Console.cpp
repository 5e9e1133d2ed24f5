/*
 * Keeps a scrolling ring of coloured text cells and a one-line editor that runs commands, cvar
 * changes and scripts. Text from Printf or the log target is wrapped into the ring under m_lock,
 * and Draw shows the ring bottom up through the backend. Keys edit the current history slot; Enter
 * submits it, a leading slash choosing the command path and other text going to the script
 * backend. Tab moves between listing, cycling and argument completion by the m_completing and
 * m_argCompleting state. Create must come before use, and Init before text is accepted.
 */
#include "core/Console.h"

#include <algorithm>
#include <atomic>
#include <cassert>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <thread>

#include "core/CommandBuffer.h"
#include "core/Cvar.h"
#include "core/EngineConsoleCommands.h"
#include "core/FileServer.h"
#include "core/ImpulseSystem.h"
#include "core/Kernel.h"
#include "core/StringUtils.h"
#include "core/Timer.h"
#include "core/UserFolders.h"
#include "platform/crash/CrashReporter.h"

namespace kyv {

Cvar g_cvarConScreenSize("con_screenSize", "0.4", "fraction of the screen height the open console covers",
                         CVAR_SAVED, 0.1f, 1.0f);
Cvar g_cvarConDrawNotify("con_drawNotify", "0", "show the newest console lines while the console is closed");
Cvar g_cvarConNotifyTime("con_notifyTime", "3.0", "seconds a console notification line stays", 0, 0.0f,
                         1000.0f);

namespace {

// A cell holds the colour index in its high byte and the character in its low byte, so this blank
// in colour 7 is 0x0720.
constexpr uint16_t kBlankCell = uint16_t((7u << 8) | ' ');
// Layout used when the screen is too narrow for one column. 38 x 862 is 32,756 cells, which must
// not exceed kRingCells.
constexpr uint32_t kFallbackColumns = 38;
constexpr uint32_t kFallbackRows = 862;
// Marks a notification slot without a print time; DrawNotify skips negative times, so the mark has
// to stay below zero.
constexpr float kNoTime = -1.0f;
constexpr uint32_t kRuleColor = 0xFFFF0000u;
constexpr uint8_t kTypedColor = 7;
constexpr uint8_t kCompletedColor = 2;
constexpr uint8_t kScrollMarkColor = 1;
constexpr const char* kHistoryFileName = "console_history.txt";
// Bounds words for F1 and the Ctrl forms of Left, Right and Backspace. The slash is in the set, so
// F1 on "/con_dump" looks up "con_dump"; the underscore is not, so that name counts as one word.
constexpr const char* kWordDelimiters = " ,.()\t|+-=/*$";

enum : uint32_t {
    kKeyBackspace = 8,
    kKeyTab = 9,
    kKeyEnter = 13,
    kKeyShift = 16,
    kKeyCtrl = 17,
    kKeyEscape = 27,
    kKeySpace = 32,
    kKeyPageUp = 33,
    kKeyPageDown = 34,
    kKeyEnd = 35,
    kKeyHome = 36,
    kKeyLeft = 37,
    kKeyUp = 38,
    kKeyRight = 39,
    kKeyDown = 40,
    kKeyInsert = 45,
    kKeyDelete = 46,
    kKeyC = 67,
    kKeyL = 76,
    kKeyV = 86,
    kKeyF1 = 112,
};

// Decides what Tab does on a name that is already complete: a cvar line is handled as if entered,
// a command completes its arguments, an alias does nothing more.
enum class NameKind : uint8_t { Command, Alias, Cvar };

// The name candidates of one Tab press (main thread only).
struct NameList {
    char m_names[Console::kMaxNames][CompletionList::kEntryLength + 1];
    NameKind m_kinds[Console::kMaxNames];
    // Sorting permutes these indices and leaves the names and kinds in place, so m_names and
    // m_kinds must be read through the same index.
    uint16_t m_order[Console::kMaxNames];
    uint32_t m_count = 0;

    const char* Get(uint32_t sorted) const { return m_names[m_order[sorted]]; }
    NameKind KindOf(uint32_t sorted) const { return m_kinds[m_order[sorted]]; }
};

NameList s_names;
Console* s_console = nullptr;
// Stands in for a null backend, so m_backend can be called without a null test.
ConsoleBackend s_nullBackend;
// Log lines may arrive from any thread: the log target takes the console
// under this lock and counts itself in, and Destroy waits for the count to
// drop before it frees the console.
std::atomic<int32_t> s_logWriters{0};

// The console's log target lives as long as the program: the dispatcher may
// still be calling it on another thread after Destroy removed it, and Write
// finds the console (or none) under the life lock.
Console::Target s_logTarget;

os::CriticalSection& ConsoleLifeLock() {
    // Built on first use, so a log line written during static initialisation still finds a
    // constructed lock.
    static os::CriticalSection s_lock;
    return s_lock;
}

bool IsDelimiter(char c) {
    // strchr also finds the terminating zero, so without the first test the end of a string would
    // count as a delimiter.
    return c != '\0' && std::strchr(kWordDelimiters, c) != nullptr;
}
bool IsSlash(char c) {
    return c == '/' || c == '\\';
}

bool DefaultKeyDown(uint32_t key) {
    const ImpulseSystem* system = ImpulseSystem::Get();
    return system != nullptr && system->IsKeyDown(key);
}

void CmdClear(const CommandArgs&) {
    if (Console* console = Console::Get()) console->Clear();
}

void CmdToggle(const CommandArgs&) {
    if (Console* console = Console::Get()) console->Toggle();
}

void CmdDump(const CommandArgs& args) {
    // The command name is token 0, so one argument makes a count of 2.
    if (args.Count() != 2) {
        ConsolePrint("usage: /conDump <file_name>");
        return;
    }
    const char* name = args[1];
    PathString path;
    Console* console = Console::Get();
    // Only names inside the user folder are written; MakeUserFilePath says why
    // a name is refused.
    if (console == nullptr || !MakeUserFilePath(name, path) || !console->DumpText(path.c_str())) {
        ConsolePrint("^1failed write file %s", name);
        return;
    }
    ConsolePrint("dumped console text to file %s", name);
}

void CmdHelp(const CommandArgs& args) {
    if (args.Count() != 2) {
        ConsolePrint("usage: /conHelp <command/cvar/alias>");
        return;
    }
    const char* name = args[1];
    // All three tables are searched, so a name that is both a command and an alias is described
    // twice. An alias with empty text counts as not found.
    bool found = false;
    if (const ConsoleCommand* command = FindCommand(name)) {
        ConsolePrint("type:        console command\nDescription: %s\nparams:      %s\n",
                     command->m_description ? command->m_description : "",
                     command->m_parameters ? command->m_parameters : "");
        found = true;
    }
    if (const Cvar* cvar = FindCvar(name)) {
        ConsolePrint("type:        cvar\ndescription: %s\n",
                     cvar->GetDescription() ? cvar->GetDescription() : "");
        found = true;
    }
    const char* alias = GetAlias(name);
    if (!StrIsEmpty(alias)) {
        ConsolePrint("type:               alias\nsubstituted string: %s\n", alias);
        found = true;
    }
    if (!found) ConsolePrint("^1identifier not found\n");
}

// Sets the help texts of a command just registered (null: refused).
void Describe(ConsoleCommand* command, const char* description, const char* parameters) {
    if (command == nullptr) return;
    command->m_description = description;
    command->m_parameters = parameters;
}

void RegisterConsoleCommands() {
    // A console created again (after Destroy) finds its commands in place.
    if (FindCommand("clear") == nullptr)
        Describe(RegisterCommand("clear", CmdClear), "clears the console text", "");
    if (FindCommand("con_dump") == nullptr)
        Describe(RegisterCommand("con_dump", CmdDump), "writes the console text to a file in the user folder",
                 "<file_name>");
    if (FindCommand("help") == nullptr)
        Describe(RegisterCommand("help", CmdHelp), "describes a command, cvar or alias",
                 "<command/cvar/alias>");
    if (FindCommand("toggleConsole") == nullptr)
        Describe(RegisterCommand("toggleConsole", CmdToggle), "opens or closes the console", "");
}

// Length of the word starting at text (characters from '!' upward, colour
// codes not counted), counted up to limit + 1; plain tells whether the word
// holds no caret at all.
uint32_t WordLength(const char* text, uint32_t limit, bool& plain) {
    uint32_t length = 0;
    plain = true;
    // Counting stops one past the limit: a result of limit + 1 means "longer than a row", whatever
    // the true length is.
    for (const char* p = text; static_cast<unsigned char>(*p) > ' ' && length <= limit; ++p) {
        if (p[0] != '^') {
            ++length;
            continue;
        }
        plain = false;
        // A caret followed by another character is a colour code and takes no cell: "^1ab" has
        // length 2. In "^^" the first caret is an ordinary character, as is a caret at the end of
        // the text.
        if (p[1] != '\0' && p[1] != '^') {
            ++p;
            continue;
        }
        ++length;
    }
    return length;
}

// Cells of count characters in one colour (the colour index already in the
// high byte). The pointers never overlap, which lets the loop run wide.
void FillCells(uint16_t* __restrict cells, const char* __restrict text, uint32_t count, uint16_t color) {
    // Read as unsigned: a signed char above 0x7F would be sign-extended and its high bits would
    // overwrite the colour byte.
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(text);
    for (uint32_t i = 0; i < count; ++i) cells[i] = uint16_t(color | bytes[i]);
}

// Characters from text on that are blank or printable and no caret, counted
// up to limit + 1.
uint32_t PlainSpan(const char* text, uint32_t limit) {
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(text);
    uint32_t span = 0;
    while (span <= limit && bytes[span] >= ' ' && bytes[span] != '^') ++span;
    return span;
}

} // namespace

// ---------------------------------------------------------------- CompletionList

void CompletionList::Clear() {
    m_count = 0;
    m_overflowed = false;
    m_prefix[0] = '\0';
    m_prefixLength = 0;
    // Each index is stored in one byte, so kMaxEntries must not exceed 256.
    for (uint32_t i = 0; i < kMaxEntries; ++i) {
        m_entries[i][0] = '\0';
        m_order[i] = uint8_t(i);
    }
}

// Has to be called after Clear, which empties the prefix, and before the first Add, which filters
// by it. The length is taken from the stored copy, so a prefix that was cut still matches its own
// length.
void CompletionList::SetPrefix(const char* prefix) {
    StrCopy(m_prefix, sizeof(m_prefix), prefix != nullptr ? prefix : "");
    m_prefixLength = uint32_t(StrLen(m_prefix));
}

// Formats straight into the next free slot and counts the slot only when the text begins with the
// prefix, ignoring case. A rejected text stays in the slot until the next Add writes over it. The
// full check comes first, so m_overflowed can be set by a text that would not have matched.
void CompletionList::Add(const char* format, ...) {
    if (format == nullptr) return;
    if (m_count >= kMaxEntries) {
        m_overflowed = true;
        return;
    }
    char* slot = m_entries[m_count];
    va_list args;
    va_start(args, format);
    StrPrintfV(slot, kEntryLength + 1, format, args);
    va_end(args);
    if (StrNICmp(slot, m_prefixLength, m_prefix) != 0) return;
    m_order[m_count] = uint8_t(m_count);
    ++m_count;
}

const char* CompletionList::Get(uint32_t sortedIndex) const {
    if (sortedIndex >= m_count) return "";
    return m_entries[m_order[sortedIndex]];
}

// Reorders m_order only. The comparison is by byte, so upper case comes before lower case: "Zed"
// sorts ahead of "apple".
void CompletionList::Sort() {
    std::stable_sort(m_order, m_order + m_count,
                     [this](uint8_t a, uint8_t b) { return std::strcmp(m_entries[a], m_entries[b]) < 0; });
}

// ---------------------------------------------------------------- lifecycle

Console* Console::Create(ConsoleBackend* backend) {
    // A second call returns the existing console and ignores the backend it was given.
    if (s_console != nullptr) return s_console;
    // Without a user folder the history is neither read nor kept.
    PathString path = GetUserFolder();
    // An empty path stays empty and makes LoadHistory and SaveHistory return at once; appending
    // the file name to it would give a path relative to the working directory.
    if (path.Length() > 0) path.AppendPath(kHistoryFileName);
    Console* console = new Console(backend, path.c_str());
    RegisterConsoleCommands();
    // Published only once built, under the lock the log target reads it
    // with: a line from another thread finds no console or a whole one.
    {
        os::ScopedLock lock(ConsoleLifeLock());
        s_console = console;
    }
    if (LogDispatcher* dispatcher = GetLogDispatcher()) dispatcher->AddTarget(&s_logTarget, LOG_ALL);
    return console;
}

void Console::Destroy() {
    if (s_console == nullptr) return;
    Console* console = s_console;
    // The target goes first so that no line reaches a console being freed.
    if (LogDispatcher* dispatcher = GetLogDispatcher()) dispatcher->RemoveTarget(&s_logTarget);
    {
        os::ScopedLock lock(ConsoleLifeLock());
        // From here on Write finds no console. A Write that already took the pointer raised
        // s_logWriters under this same lock, so the wait below is certain to see it.
        s_console = nullptr;
    }
    while (s_logWriters.load() != 0) std::this_thread::yield();
    delete console;
}

Console* Console::Get() {
    return s_console;
}

void Console::RegisterCommands() { RegisterConsoleCommands(); }

Console::Console(ConsoleBackend* backend, const char* historyPath)
    : m_backend(backend != nullptr ? backend : &s_nullBackend), m_historyPath(historyPath) {
    for (uint16_t& cell : m_cells) cell = kBlankCell;
    for (auto& slot : m_history) slot[0] = '\0';
    for (float& time : m_notifyTimes) time = kNoTime;
    LoadHistory();
}

// The backend is borrowed and still used here, so it must outlive the console. The background is
// released only if CreateBackground succeeded.
Console::~Console() {
    if (m_hasBackground) m_backend->ReleaseBackground();
}

// ---------------------------------------------------------------- helpers

bool Console::KeyDown(uint32_t key) const {
    return m_hooks.isKeyDown != nullptr ? m_hooks.isKeyDown(key) : DefaultKeyDown(key);
}

float Console::Now() const {
    return m_hooks.realTime != nullptr ? m_hooks.realTime() : GetRealTime();
}

// Ends both cycles, the one over names and the one over arguments. The text in the input line
// stays, so a suggestion shown at that moment becomes ordinary typed text.
void Console::ResetCompletion() {
    m_prefixLength = 0;
    m_cycle = 0;
    m_argPrefixLength = 0;
    m_argCycle = 0;
    m_completing = false;
    m_argCompleting = false;
}

// ---------------------------------------------------------------- ring

void Console::Init(int32_t width, int32_t height) {
    {
        os::ScopedLock lock(m_lock);
        m_screenWidth = width;
        m_screenHeight = height;
        // Zero columns make the Resize below see a changed layout and start with nothing to carry
        // over, even when Init runs again at the same size.
        m_columns = 0;
        m_writeColumn = 0;
        m_carriageReturn = false;
    }
    Clear();
    // A starting value only: Draw takes over con_screenSize whenever the two differ.
    SetScreenSize(0.5f);
    Resize(width, height);
    {
        os::ScopedLock lock(m_lock);
        // Set after Resize has laid out the ring. On the first Init, printing, scrolling and
        // opening are refused until this point.
        m_state = kStateClosed;
    }
    if (!m_hasBackground) m_hasBackground = m_backend->CreateBackground();
}

// Blanks the cells but leaves the row numbers and the write column alone, so the next text
// continues at the current position.
void Console::Clear() {
    os::ScopedLock lock(m_lock);
    for (uint16_t& cell : m_cells) cell = kBlankCell;
    ResetCompletion();
}

// Recomputes the column count from the font cell and, if it changed, moves the newest rows into a
// ring of the new shape. The backend is asked for its font before m_lock is taken.
void Console::Resize(int32_t width, int32_t height) {
    // The debug font's cell follows the screen size: take it anew.
    int32_t cellWidth = kDefaultCellWidth;
    int32_t cellHeight = kDefaultCellHeight;
    if (!m_backend->SelectFont(cellWidth, cellHeight) || cellWidth <= 0 || cellHeight <= 0) {
        cellWidth = kDefaultCellWidth;
        cellHeight = kDefaultCellHeight;
    }
    os::ScopedLock lock(m_lock);
    m_cellWidth = cellWidth;
    m_cellHeight = cellHeight;
    m_screenWidth = width;
    m_screenHeight = height;
    // Two columns are left out as a margin, since rows are drawn one cell in from the left: width
    // 1280 with 8-pixel cells gives 160 - 2 = 158 columns. In 64 bits a negative width gives a
    // negative count, which is caught below.
    int64_t columns = int64_t(width) / cellWidth - 2;
    if (columns > int64_t(kMaxColumns)) columns = kMaxColumns;
    uint32_t newColumns = uint32_t(columns);
    uint32_t newRows = 0;
    if (columns < 1) {
        newColumns = kFallbackColumns;
        newRows = kFallbackRows;
    } else {
        newRows = kRingCells / newColumns;
    }
    // With the same width in columns the ring still fits, so its text, scroll position and
    // notification times stay; only the cell and screen sizes were updated.
    if (newColumns == m_columns) return;

    // The newest rows of the old layout, each cut or padded to the new width.
    std::unique_ptr<uint16_t[]> old(new uint16_t[kRingCells]);
    std::memcpy(old.get(), m_cells, sizeof(m_cells));
    const uint32_t oldColumns = m_columns;
    const uint32_t oldRows = m_rows;
    // Before the first layout there is nothing to keep, and a keep of 0 also skips the loop that
    // divides by oldRows.
    const uint32_t keep = oldColumns == 0 ? 0 : std::min(oldRows, newRows);
    for (uint16_t& cell : m_cells) cell = kBlankCell;
    for (uint32_t i = 0; i < keep; ++i) {
        // Walks from the oldest kept row to the newest: with write row 10 and keep 3 the sources
        // are rows 8, 9 and 10. Numbers below zero are rows that were not written yet.
        const int64_t oldRow = int64_t(m_writeRow) - int64_t(keep - 1 - i);
        if (oldRow < 0) continue;
        const uint16_t* source = old.get() + (uint64_t(oldRow) % oldRows) * oldColumns;
        // The kept rows fill the end of the new ring, so the newest lands on row newRows - 1,
        // which becomes the write row below.
        uint16_t* target = m_cells + (newRows - keep + i) * newColumns;
        const uint32_t count = std::min(oldColumns, newColumns);
        std::memcpy(target, source, count * sizeof(uint16_t));
    }
    m_columns = newColumns;
    m_rows = newRows;
    // Rows are numbered by a running count, and a row's place in the ring is its number modulo
    // m_rows. The count starts again here at the last row of the new ring.
    m_writeRow = newRows - 1;
    m_displayRow = newRows - 1;
    if (m_writeColumn >= m_columns) m_writeColumn = 0;
    // The times are indexed by row number, and the rows have just been renumbered, so old times
    // would belong to other rows.
    for (float& time : m_notifyTimes) time = kNoTime;
}

uint32_t Console::GetColumns() const {
    os::ScopedLock lock(m_lock);
    return m_columns;
}

uint32_t Console::GetRows() const {
    os::ScopedLock lock(m_lock);
    return m_rows;
}

uint32_t Console::GetWriteRow() const {
    os::ScopedLock lock(m_lock);
    return m_writeRow;
}

uint32_t Console::GetDisplayRow() const {
    os::ScopedLock lock(m_lock);
    return m_displayRow;
}

uint32_t Console::GetWriteColumn() const {
    os::ScopedLock lock(m_lock);
    return m_writeColumn;
}

uint16_t Console::GetCell(uint32_t row, uint32_t column) const {
    os::ScopedLock lock(m_lock);
    // Any row number is accepted because it is wrapped into the ring; only the column is checked,
    // and one outside the layout gives 0.
    if (m_rows == 0 || column >= m_columns) return 0;
    return m_cells[(row % m_rows) * m_columns + column];
}

// Gives the row without colours and trailing blanks. DumpText calls this while it holds m_lock, so
// the lock must let the same thread enter twice.
FixedString<Console::kMaxColumns + 1> Console::GetRowText(uint32_t row) const {
    os::ScopedLock lock(m_lock);
    FixedString<kMaxColumns + 1> text;
    if (m_rows == 0) return text;
    char line[kMaxColumns + 1];
    const uint16_t* cells = m_cells + (row % m_rows) * m_columns;
    uint32_t length = 0;
    for (uint32_t c = 0; c < m_columns; ++c) {
        // Keeps the low seven bits, which drops the colour byte and also the top bit of the
        // character: 0xE9 comes out as 0x69, "i".
        const char ch = char(cells[c] & 0x7F);
        line[c] = ch == '\0' ? ' ' : ch;
        if (line[c] != ' ') length = c + 1;
    }
    line[length] = '\0';
    text = line;
    return text;
}

void Console::Printf(const char* format, ...) {
    va_list args;
    va_start(args, format);
    VPrintf(format, args);
    va_end(args);
}

void Console::VPrintf(const char* format, va_list args) {
    if (format == nullptr) return;
    char text[kPrintfSize];
    const int length = StrPrintfV(text, sizeof(text), format, args);
    // A text that fills the buffer is cut and still ends its row.
    if (length >= int(kPrintfSize) - 2) {
        text[kPrintfSize - 2] = '\n';
        text[kPrintfSize - 1] = '\0';
    }
    PrintText(text);
}

void Console::PrintText(const char* text) {
    if (text == nullptr) return;
    os::ScopedLock lock(m_lock);
    if (m_state == kStateNotInitialised || m_rows == 0) return;
    PrintLocked(text);
}

// Needs m_lock held. A view that stood on the newest row moves along, while a view scrolled back
// stays where it is. The new row reuses the ring cells of the oldest one, so they have to be
// blanked.
void Console::NewRow() {
    if (m_displayRow == m_writeRow) ++m_displayRow;
    ++m_writeRow;
    uint16_t* row = m_cells + (m_writeRow % m_rows) * m_columns;
    for (uint32_t c = 0; c < m_columns; ++c) row[c] = kBlankCell;
    m_notifyTimes[m_writeRow % kNotifyRows] = Now();
}

// Needs m_lock held and a ring with rows. A row is started when something is handled at column 0,
// not when the previous row ends. So "a\n" leaves no empty row behind it, while the second line
// feed of "a\n\n" does make one. m_writeColumn carries over between calls, which lets several
// Printf calls build one row.
void Console::PrintLocked(const char* text) {
    // The column and the row's cells stay in locals: the row moves only when
    // a new row starts.
    const uint32_t columns = m_columns;
    uint32_t column = m_writeColumn;
    uint16_t* row = m_cells + (m_writeRow % m_rows) * columns;
    // Each call starts in colour 7; a colour code does not carry over to the next text.
    uint16_t color = 7u << 8;
    bool inWord = false;
    // Before cells are written: after a lone CR they go over that row again,
    // and at column 0 a new row starts.
    auto readyRow = [&] {
        if (m_carriageReturn) {
            // Steps back so that NewRow, which follows because the column is 0, lands on the same
            // row and blanks it. With "50%\r60%" on row 12 the write row goes to 11 and back to
            // 12. A view on row 12 is not equal to 11, so NewRow does not push it to 13.
            if (m_writeRow > 0) --m_writeRow;
            if (m_displayRow > m_writeRow + 1) m_displayRow = m_writeRow + 1;
            m_carriageReturn = false;
        }
        if (column == 0) {
            NewRow();
            row = m_cells + (m_writeRow % m_rows) * columns;
        }
    };
    for (const char* p = text; *p != '\0'; ++p) {
        const char c = *p;
        if (c == '^' && p[1] != '\0' && p[1] != '^') {
            // Only the low three bits of the code character count: "1" (0x31) gives colour 1, and
            // so does "9" (0x39).
            color = uint16_t((p[1] & 7) << 8);
            ++p;
            continue;
        }
        // CR LF ends the row as LF alone does; only a lone CR overwrites it.
        if (c == '\r' && p[1] == '\n') continue;
        // A run of blanks and printable characters without carets that fits
        // the rest of the row needs no wrapping: it goes in at once. A word
        // that a colour code cuts is left to the steps below.
        uint32_t span = PlainSpan(p, columns);
        // Gives back the part of a word in front of the caret. In "see abc^1def" the span shrinks
        // from 7 to the 4 characters of "see ", so that "abcdef" is later measured as one word of
        // 6.
        if (p[span] == '^') {
            while (span > 0 && static_cast<unsigned char>(p[span - 1]) > ' ') --span;
        }
        if (span > 1 && column + span <= columns) {
            readyRow();
            FillCells(row + column, p, span, color);
            column += span;
            if (column >= columns) column = 0;
            inWord = static_cast<unsigned char>(p[span - 1]) > ' ';
            // The loop's own increment steps over the last character of the span.
            p += span - 1;
            continue;
        }
        // A word that does not fit the rest of the row but fits a whole row
        // moves to the next one; a longer word is broken at the row end.
        const bool wordChar = static_cast<unsigned char>(c) > ' ';
        uint32_t run = 1;
        if (wordChar && !inWord) {
            bool plain = false;
            const uint32_t length = WordLength(p, columns, plain);
            // With 80 columns and the column at 75, a word of 10 moves to the next row, a word of
            // 5 fills the row exactly, and a word of 90 starts here and breaks at the edge.
            if (column != 0 && length <= columns && column + length > columns) column = 0;
            if (plain && length <= columns) run = length;
        }
        inWord = wordChar;
        // Must follow the wrap decision above, since the column of 0 set there is what makes this
        // start the new row.
        readyRow();
        if (run > 1 && column + run <= columns) {
            // A word without colour codes that fits goes in at once.
            FillCells(row + column, p, run, color);
            column += run;
            if (column >= columns) column = 0;
            p += run - 1;
            continue;
        }
        switch (c) {
        case '\t':
            // Moves on by four cells, not to a tab stop. The cells passed over show as blanks
            // because NewRow cleared them.
            column += 4;
            if (column >= columns) column = 0;
            break;
        case '\n':
            column = 0;
            break;
        case '\r':
            column = 0;
            m_carriageReturn = true;
            break;
        default:
            row[column] = uint16_t(color | static_cast<unsigned char>(c));
            if (++column >= columns) column = 0;
            break;
        }
    }
    m_writeColumn = column;
}

void Console::ScrollUp(int32_t rows) {
    os::ScopedLock lock(m_lock);
    if (m_state == kStateNotInitialised) return;
    // Computed in 64 bits so that scrolling past row 0 gives a negative number to clamp instead of
    // wrapping to a huge row.
    const int64_t row = int64_t(m_displayRow) - rows;
    m_displayRow = uint32_t(std::clamp<int64_t>(row, 0, m_writeRow));
}

void Console::ScrollDown(int32_t rows) {
    os::ScopedLock lock(m_lock);
    if (m_state == kStateNotInitialised) return;
    const int64_t row = int64_t(m_displayRow) + rows;
    m_displayRow = uint32_t(std::clamp<int64_t>(row, 0, m_writeRow));
}

// Only changes the state; Draw then slides the console in or out over several frames. While
// m_enabled is false, neither opening nor closing is accepted.
bool Console::SetOpen(bool open) {
    os::ScopedLock lock(m_lock);
    if (!m_enabled || m_state == kStateNotInitialised) return false;
    m_state = open ? kStateOpen : kStateClosed;
    return true;
}

bool Console::Toggle() {
    os::ScopedLock lock(m_lock);
    if (!m_enabled || m_state == kStateNotInitialised) return false;
    m_state = m_state == kStateOpen ? kStateClosed : kStateOpen;
    return true;
}

void Console::SetScreenSize(float fraction) {
    if (!(fraction >= 0.1f)) fraction = 0.1f; // NaN too
    if (fraction > 1.0f) fraction = 1.0f;
    m_screenSize = fraction;
}

// ---------------------------------------------------------------- drawing

void Console::DrawStandalone() {
    // A refused frame is neither drawn nor ended.
    if (!m_backend->BeginStandaloneFrame()) return;
    Draw();
    m_backend->Flush();
    m_backend->EndStandaloneFrame();
}

void Console::Draw() {
    if (m_state == kStateNotInitialised) return;
    if (g_cvarConScreenSize.GetFloat() != m_screenSize) SetScreenSize(g_cvarConScreenSize.GetFloat());

    const float delta = m_hooks.frameDelta != nullptr ? m_hooks.frameDelta() : GetFrameDelta();
    // The covered part changes by 3 screen heights a second: a frame of 1/60 s moves it by 0.05,
    // so a console at 0.4 opens in 8 frames. A negative frame time counts as 0. The min and max
    // below stop it at the target.
    const float step = 3.0f * (delta > 0.0f ? delta : 0.0f);
    const float target = IsShown() ? m_screenSize : 0.0f;
    if (m_shownFraction < target)
        m_shownFraction = std::min(target, m_shownFraction + step);
    else if (m_shownFraction > target)
        m_shownFraction = std::max(target, m_shownFraction - step);

    // A closed console goes on being drawn until the slide has reached 0; only then may the
    // notification lines appear.
    if (m_shownFraction <= 0.0f && m_state == kStateClosed) {
        if (g_cvarConDrawNotify.GetInt() != 0) DrawNotify();
        return;
    }

    const float width = float(m_screenWidth);
    const float height = float(m_screenHeight) * m_shownFraction;
    if (height <= 0.0f) return;
    const float cellWidth = float(m_cellWidth);
    const float cellHeight = float(m_cellHeight);

    m_backend->DrawBackground(width, height, m_shownFraction);
    m_backend->DrawRect(0.0f, height - 2.0f, width, height, kRuleColor);

    FixedString<160> version(" ");
    version.Append(crash::GetBuildText());
    m_backend->PrintText(width - float(version.Length()) * cellWidth, height - cellHeight - 3.0f,
                         kVersionColor, version.c_str());

    {
        // Other threads can print while a frame is drawn; the lock keeps the cells and the row
        // numbers in step for the whole loop.
        os::ScopedLock lock(m_lock);
        // Rows are drawn upward from the third cell row above the lower edge, because the second
        // one belongs to the input line.
        float y = height - 3.0f * cellHeight;
        uint16_t marks[kMaxColumns];
        // A view scrolled back shows a line of carets, one in every fourth column, which costs one
        // row of text. The marks array relies on Resize keeping m_columns at or below kMaxColumns.
        if (m_displayRow != m_writeRow && y >= 0.0f) {
            for (uint32_t c = 0; c < m_columns; ++c)
                marks[c] = (c % 4 == 0) ? uint16_t((kScrollMarkColor << 8) | '^') : kBlankCell;
            m_backend->PrintCells(marks, cellWidth, y, m_columns, 255);
            y -= cellHeight;
        }
        // Older rows have been overwritten in the ring: with write row 250 and 200 rows the oldest
        // one left is 51.
        const int64_t oldest = int64_t(m_writeRow) - int64_t(m_rows) + 1;
        for (int64_t row = m_displayRow; row >= 0 && row >= oldest && y >= 0.0f; --row, y -= cellHeight) {
            m_backend->PrintCells(m_cells + (uint64_t(row) % m_rows) * m_columns, cellWidth, y, m_columns,
                                  255);
        }
    }
    DrawInputLine(height - 2.0f * cellHeight, Now());
}

void Console::DrawInputLine(float y, float timeSeconds) {
    const char* input = GetInput();
    const uint32_t length = uint32_t(StrLen(input));
    // Scrolls the line sideways once the cursor passes the width: with 80 columns and the cursor
    // at 90, drawing starts at character 10.
    const uint32_t start = m_cursor > m_columns ? m_cursor - m_columns : 0;
    uint32_t typed = length;
    // The prefix lengths do not count the leading slash, hence the + 1. Characters past that point
    // were suggested by Tab and get the other colour.
    if (m_completing) typed = std::min(length, m_prefixLength + 1);
    if (m_argCompleting) typed = std::min(length, m_argPrefixLength + 1);
    uint16_t cells[kInputSize];
    uint32_t count = 0;
    for (uint32_t i = start; i < length && count < m_columns; ++i, ++count) {
        const uint16_t color = i < typed ? kTypedColor : kCompletedColor;
        cells[count] = uint16_t((color << 8) | static_cast<unsigned char>(input[i]));
    }
    const float x = float(m_cellWidth);
    if (count > 0) m_backend->PrintCells(cells, x, y, count, 255);
    const uint32_t milliseconds = uint32_t(std::max(0.0f, timeSeconds) * 1000.0f);
    // Bit 8 of the millisecond count flips every 256 ms, which makes the cursor blink.
    if ((milliseconds & 256u) != 0)
        m_backend->PrintText(x + float(m_cursor - start) * float(m_cellWidth), y, kCursorColor, "_");
}

void Console::DrawNotify() {
    const float lifetime = g_cvarConNotifyTime.GetFloat();
    // A lifetime of 0 turns the notifications off and would otherwise end up as the divisor below.
    if (std::fabs(lifetime) < 0.001f) return;
    const float now = Now();
    os::ScopedLock lock(m_lock);
    if (m_rows == 0) return;
    float y = 20.0f;
    const int64_t oldest = int64_t(m_writeRow) - int64_t(m_rows) + 1;
    for (int64_t row = int64_t(m_writeRow) - int64_t(kNotifyRows) + 1; row <= int64_t(m_writeRow); ++row) {
        if (row < 0 || row < oldest) continue;
        // The newest kNotifyRows rows have consecutive numbers, so each has a slot of its own,
        // with the same index that NewRow used.
        const float time = m_notifyTimes[uint64_t(row) % kNotifyRows];
        if (time < 0.0f) continue;
        const float age = now - time;
        if (age >= lifetime) continue;
        // Fades evenly with age: at 1.5 of 3 seconds the opacity is 0.5, passed on as 127. Expired
        // rows take up no space, since y moves only after a row is drawn.
        const float opacity = std::clamp(1.0f - age / lifetime, 0.0f, 1.0f);
        m_backend->PrintCells(m_cells + (uint64_t(row) % m_rows) * m_columns, 10.0f, y, m_columns,
                              uint8_t(opacity * 255.0f));
        y += float(m_cellHeight);
    }
}

// Writes the rows still in the ring, oldest first. Empty rows before the first text are skipped,
// later ones are kept. Before the ring has a layout the file is created empty, and that counts as
// success.
bool Console::DumpText(const char* path) {
    if (StrIsEmpty(path)) return false;
    TextFileWriter file = GetFileServer()->Open(path, STREAM_WRITE);
    if (!file.IsOpen()) return false;
    os::ScopedLock lock(m_lock);
    if (m_rows == 0) {
        file.Close();
        return true;
    }
    int64_t row = std::max<int64_t>(0, int64_t(m_writeRow) - int64_t(m_rows) + 1);
    for (; row <= int64_t(m_writeRow); ++row) {
        if (GetRowText(uint32_t(row)).Length() != 0) break;
    }
    bool written = true;
    for (; row <= int64_t(m_writeRow); ++row) {
        FixedString<kMaxColumns + 1> line = GetRowText(uint32_t(row));
        line.Append("\r\n");
        // The write stands before the && so that the remaining rows are still tried after a
        // failure, which the result remembers.
        written = file.Write(line.c_str(), line.Length()) == line.Length() && written;
    }
    file.Close();
    return written;
}

// ---------------------------------------------------------------- events

void Console::HandleEvent(const KernelEvent& event) {
    switch (event.id) {
    case EV_FOCUS_LOST:
        SetOpen(false);
        break;
    case EV_KEY_DOWN:
        // The range is checked while the value is still signed; a negative number would turn into
        // a large key code.
        if (event.param1 >= 0 && event.param1 <= 0xFFFF) HandleInputKey(uint32_t(event.param1));
        break;
    case EV_MOUSE_WHEEL: {
        int64_t delta = event.param1;
        if (KeyDown(kKeyCtrl)) delta *= 2;
        // Doubling happens in 64 bits and the clamp comes after it, so that the negation and the
        // casts to int32_t below cannot overflow.
        delta = std::clamp<int64_t>(delta, -1000000, 1000000);
        if (delta > 0)
            ScrollUp(int32_t(delta));
        else if (delta < 0)
            ScrollDown(int32_t(-delta));
        break;
    }
    default:
        break;
    }
}

// Acts as if the text were typed and entered, so a leading slash makes it a command and anything
// else goes to the script backend.
bool Console::ExecuteText(const char* text) {
    if (StrIsEmpty(text)) return false;
    // Submits whatever is already in the input line, which leaves an empty line for the text.
    // Pending input is therefore executed, not thrown away.
    HandleInputKey(kKeyEnter);
    for (const char* p = text; *p != '\0'; ++p) {
        // Characters beyond the room of the input line are dropped, and the shortened line is
        // still submitted.
        if (m_cursor >= kInputSize - 1) break;
        if (m_completing || m_argCompleting) CutToCompletionPrefix();
        InsertText(p, 1);
    }
    HandleInputKey(kKeyEnter);
    return true;
}

// ---------------------------------------------------------------- command lines

void Console::HandleCommandLine(const char* line) {
    if (line == nullptr || StrLen(line) < 2 || !IsSlash(line[0])) return;
    ArgTokens tokens(line + 1);
    if (tokens.Count() == 0) return;
    // Cvars are looked up first, so a cvar hides a command or alias of the same name here.
    Cvar* cvar = FindCvar(tokens[0]);
    if (cvar == nullptr) {
        // One line each, so that text queued behind a wait does not run into
        // this one. A line the buffer could not run whole is not cut.
        const size_t length = StrLen(line + 1);
        if (length > CommandBuffer::kMaxLine) {
            KYV_LOG_WARNING("Console: command line of %zu characters refused (at most %u)", length,
                            CommandBuffer::kMaxLine);
            return;
        }
        FixedString<CommandBuffer::kMaxLine + 2> command(line + 1);
        command.Append("\n");
        // Only queues the line; SubmitInput runs the buffer afterwards. A name that is unknown
        // there too is ignored without a message.
        GetCommandBuffer().Append(command.c_str());
        return;
    }
    if (tokens.Count() > 1) {
        FixedString<256> value(tokens[1]);
        // Text and colour values take all remaining tokens, joined by single blanks, so "a   b" is
        // stored as "a b". Other types use the first token and ignore the rest.
        if (cvar->GetType() == CVAR_STRING || cvar->GetType() == CVAR_COLOR) {
            for (int i = 2; i < tokens.Count(); ++i) {
                value.Append(" ");
                value.Append(tokens[i]);
            }
        }
        if (cvar->SetFromString(value.c_str()))
            ConsolePrint("%s changed to \"%s\"\n", cvar->GetName(), cvar->GetShownString());
        else
            ConsolePrint("^1Cannot change '%s'. Return previous value \"%s\"\n", cvar->GetName(),
                         cvar->GetShownString());
        return;
    }
    ConsolePrint("%s = \"%s\", default: \"%s\"\n", cvar->GetName(), cvar->GetShownString(),
                 cvar->GetDefault() ? cvar->GetDefault() : "");
    if (!StrIsEmpty(cvar->GetDescription())) ConsolePrint("^5%s\n", cvar->GetDescription());
}

// ---------------------------------------------------------------- history

void Console::ParseHistory(const uint8_t* bytes, size_t size, History& out) {
    out.m_count = 0;
    if (bytes == nullptr) return;
    if (size > kHistoryReadCap) size = kHistoryReadCap;
    size_t start = 0;
    while (start < size && out.m_count < kHistoryLoadLines) {
        size_t end = start;
        while (end < size && bytes[end] != '\r' && bytes[end] != '\n') ++end;
        size_t length = end - start;
        // With CR LF line ends the CR closes the line and the LF yields an empty one, which is
        // passed over here.
        if (length > 0) {
            if (length > kInputSize - 1) length = kInputSize - 1;
            char* line = out.m_lines[out.m_count];
            std::memcpy(line, bytes + start, length);
            line[length] = '\0';
            // A zero byte inside a line ends it; an emptied line is skipped.
            if (line[0] != '\0') ++out.m_count;
        }
        start = end + 1;
    }
}

void Console::LoadHistory() {
    for (auto& slot : m_history) slot[0] = '\0';
    m_currentSlot = 0;
    m_browseSlot = 0;
    m_historyCount = 0;
    if (m_historyPath.Length() == 0) return;
    TextFileWriter file = GetFileServer()->Open(m_historyPath.c_str(), STREAM_READ);
    Stream* stream = file.GetStream();
    if (stream == nullptr || stream->HasError()) return;
    std::unique_ptr<uint8_t[]> bytes(new uint8_t[kHistoryReadCap]);
    const uint32_t read = stream->Read(bytes.get(), kHistoryReadCap);
    file.Close();
    std::unique_ptr<History> history(new History);
    ParseHistory(bytes.get(), std::min<uint32_t>(read, kHistoryReadCap), *history);
    // Lines go into the slots from 0 on, oldest first, so kHistoryLoadLines must not be larger
    // than kHistorySlots.
    for (uint32_t i = 0; i < history->m_count; ++i) StrCopy(m_history[i], kInputSize, history->m_lines[i]);
    m_historyCount = history->m_count;
    // The slot after the newest entry becomes the line being edited.
    m_currentSlot = history->m_count % kHistorySlots;
    m_browseSlot = m_currentSlot;
}

void Console::SaveHistory() const {
    if (m_historyPath.Length() == 0) return;
    // A file that cannot be written is not reported: the history is a comfort.
    TextFileWriter file = GetFileServer()->Open(m_historyPath.c_str(), STREAM_WRITE);
    if (!file.IsOpen()) return;
    for (uint32_t i = 0; i < kHistorySlots; ++i) {
        // Starts at the current slot, which SubmitInput has just emptied, and goes on from the
        // oldest entry to the newest, the order in which LoadHistory reads them back.
        const char* line = m_history[(m_currentSlot + i) % kHistorySlots];
        if (line[0] != '\0') file.Printf("%s\r\n", line);
    }
    file.Close();
}

const char* Console::GetHistorySlot(uint32_t slot) const {
    return slot < kHistorySlots ? m_history[slot] : "";
}

// ---------------------------------------------------------------- input line

void Console::SetInput(const char* text) {
    // The line being edited lives in the history ring itself, in the current slot.
    char* input = m_history[m_currentSlot];
    StrCopy(input, kInputSize, text != nullptr ? text : "");
    m_length = uint32_t(StrLen(input));
    m_cursor = m_length;
}

void Console::InsertText(const char* text, uint32_t count) {
    char* input = m_history[m_currentSlot];
    m_length = uint32_t(StrLen(input));
    if (m_cursor > m_length) m_cursor = m_length;
    // A text that does not fit is cut to the free room, with one byte kept for the terminator.
    count = std::min(count, kInputSize - 1 - m_length);
    if (count == 0) return;
    // Moves the tail together with its terminator: inserting at 1 in "abc" moves 3 bytes, "bc" and
    // the zero.
    std::memmove(input + m_cursor + count, input + m_cursor, m_length - m_cursor + 1);
    std::memcpy(input + m_cursor, text, count);
    m_cursor += count;
    m_length += count;
}

void Console::CutToCompletionPrefix() {
    // Counts the leading slash in. With the common prefix "con_" and "/con_dump" shown, 5
    // characters stay: "/con_".
    const uint32_t keep = m_argCompleting ? m_argPrefixLength + 1 : m_prefixLength + 1;
    char* input = m_history[m_currentSlot];
    if (keep < StrLen(input)) input[keep] = '\0';
    m_length = uint32_t(StrLen(input));
    m_cursor = m_length;
    ResetCompletion();
}

void Console::SubmitInput() {
    // A copy is needed because GetInput refers to the current slot, and the ring is rearranged
    // before the line runs.
    char line[kInputSize];
    StrCopy(line, sizeof(line), GetInput());
    Printf("%s\n", line);
    if (line[0] == '\0') {
        // An empty line takes no history slot: each would push out an entry.
        m_browseSlot = m_currentSlot;
        m_cursor = m_length = 0;
        ResetCompletion();
        return;
    }
    // The same text once only: the older copy goes and the entries older than
    // it move up into its place.
    const uint32_t oldest = (m_currentSlot + 1) % kHistorySlots;
    // Searches from the newest entry back. With a, b, c, d stored and "b" submitted, a moves into
    // b's slot and the oldest slot is emptied, which leaves a, c, d, b.
    for (uint32_t k = 1; k < kHistorySlots; ++k) {
        uint32_t slot = (m_currentSlot + kHistorySlots - k) % kHistorySlots;
        if (std::strcmp(m_history[slot], line) != 0) continue;
        while (slot != oldest) {
            const uint32_t older = (slot + kHistorySlots - 1) % kHistorySlots;
            StrCopy(m_history[slot], kInputSize, m_history[older]);
            slot = older;
        }
        m_history[oldest][0] = '\0';
        break;
    }
    // The submitted text stays where it was typed and becomes the newest entry. The next slot, the
    // oldest in the ring, is emptied for new input, so at most kHistorySlots - 1 entries are kept.
    m_currentSlot = (m_currentSlot + 1) % kHistorySlots;
    m_history[m_currentSlot][0] = '\0';
    m_browseSlot = m_currentSlot;
    m_cursor = m_length = 0;
    ResetCompletion();

    if (IsSlash(line[0])) {
        HandleCommandLine(line);
        // Runs the whole buffer, including text queued earlier, up to a wait.
        GetCommandBuffer().Execute();
    } else {
        char error[kPrintfSize];
        if (!m_backend->RunScript(line, "console_string", error, sizeof(error))) {
            // Ends the message even when the backend filled the buffer to its last byte.
            error[sizeof(error) - 1] = '\0';
            Printf("^1Script error: %s\n", error);
        }
    }
    SaveHistory();
    os::ScopedLock lock(m_lock);
    // Output that left its row open gets it closed, so that later text starts on a new row.
    if (m_writeColumn != 0 && m_rows != 0) PrintLocked("\n");
}

// Works in three steps: the switch takes the editing keys and returns, then come the Ctrl and
// Shift combinations, and what is left is mapped to a character. The combinations have to come
// before the mapping, or Ctrl+V could also insert a letter.
void Console::HandleInputKey(uint32_t virtualKey) {
    const bool ctrl = KeyDown(kKeyCtrl);
    const bool shift = KeyDown(kKeyShift);
    char* input = m_history[m_currentSlot];
    m_length = uint32_t(StrLen(input));
    if (m_cursor > m_length) m_cursor = m_length;

    switch (virtualKey) {
    case kKeyF1: {
        // The word may extend to both sides of the cursor. The help command is only queued here
        // and runs when the buffer is next executed.
        uint32_t first = m_cursor;
        while (first > 0 && !IsDelimiter(input[first - 1])) --first;
        uint32_t last = m_cursor;
        while (last < m_length && !IsDelimiter(input[last])) ++last;
        if (last > first) {
            FixedString<kInputSize + 8> command("help ");
            command.Append(input + first, input + last);
            command.Append("\n");
            GetCommandBuffer().Append(command.c_str());
        }
        return;
    }
    case kKeyUp: {
        uint32_t found = (m_currentSlot + 1) % kHistorySlots;
        for (uint32_t k = 1; k < kHistorySlots; ++k) {
            const uint32_t slot = (m_browseSlot + kHistorySlots - k) % kHistorySlots;
            // Reaching the line being edited means that there is no older entry; stopping here
            // keeps Up from wrapping round to the newest one.
            if (slot == m_currentSlot) break;
            if (m_history[slot][0] != '\0') {
                found = slot;
                break;
            }
        }
        m_browseSlot = found;
        char text[kInputSize];
        StrCopy(text, sizeof(text), m_history[found]);
        SetInput(text);
        ResetCompletion();
        return;
    }
    case kKeyDown: {
        // Nothing is being browsed, so the typed text stays as it is.
        if (m_browseSlot == m_currentSlot) return;
        uint32_t slot = m_browseSlot;
        do {
            slot = (slot + 1) % kHistorySlots;
        } while (slot != m_currentSlot && m_history[slot][0] == '\0');
        m_browseSlot = slot;
        // Going past the newest entry returns to an empty line; text typed before browsing was
        // overwritten in the current slot.
        if (slot == m_currentSlot) {
            SetInput("");
        } else {
            char text[kInputSize];
            StrCopy(text, sizeof(text), m_history[slot]);
            SetInput(text);
        }
        ResetCompletion();
        return;
    }
    case kKeyTab:
        if (ctrl) {
            if (m_length == 0) return;
            // Ctrl+Tab asks the script backend only for a line without a slash. A command line
            // goes to name completion, as with plain Tab.
            if (!IsSlash(input[0])) {
                CompleteScript();
                return;
            }
        }
        CompleteName();
        return;
    case kKeyEscape:
        SetInput("");
        ResetCompletion();
        return;
    case kKeyEnter:
        SubmitInput();
        return;
    case kKeyBackspace:
    case kKeyDelete:
        // While a suggestion is shown, the first press removes the suggested part and no typed
        // character.
        if (m_completing || m_argCompleting) {
            CutToCompletionPrefix();
            return;
        }
        if (virtualKey == kKeyDelete) {
            if (m_cursor < m_length) {
                // The count takes the terminator along: deleting at 1 in "abc" moves 2 bytes, "c"
                // and the zero.
                std::memmove(input + m_cursor, input + m_cursor + 1, m_length - m_cursor);
                --m_length;
            }
            return;
        }
        if (m_cursor > 0) {
            uint32_t first = m_cursor - 1;
            if (ctrl) {
                // Removes the delimiters before the cursor and then the word before them: "/set
                // abc " becomes "/set ".
                first = m_cursor;
                while (first > 0 && IsDelimiter(input[first - 1])) --first;
                while (first > 0 && !IsDelimiter(input[first - 1])) --first;
            }
            std::memmove(input + first, input + m_cursor, m_length - m_cursor + 1);
            m_length -= m_cursor - first;
            m_cursor = first;
        }
        return;
    case kKeyLeft:
        if (ctrl) {
            while (m_cursor > 0 && IsDelimiter(input[m_cursor - 1])) --m_cursor;
            while (m_cursor > 0 && !IsDelimiter(input[m_cursor - 1])) --m_cursor;
        } else if (m_cursor > 0) {
            --m_cursor;
        }
        return;
    case kKeyRight:
        if (ctrl) {
            while (m_cursor < m_length && !IsDelimiter(input[m_cursor])) ++m_cursor;
            // Steps over a single delimiter, so several in a row take several presses.
            if (m_cursor < m_length) ++m_cursor;
        } else if (m_cursor < m_length) {
            ++m_cursor;
        }
        return;
    case kKeyHome:
        m_cursor = 0;
        return;
    case kKeyEnd:
        m_cursor = m_length;
        if (ctrl) {
            os::ScopedLock lock(m_lock);
            m_displayRow = m_writeRow;
        }
        return;
    case kKeyPageUp:
        ScrollUp(2);
        return;
    case kKeyPageDown:
        ScrollDown(2);
        return;
    default:
        break;
    }

    if (ctrl && virtualKey == kKeyL) {
        Clear();
        return;
    }
    if (ctrl && (virtualKey == kKeyC || virtualKey == kKeyInsert)) {
        if (m_hooks.setClipboard != nullptr)
            m_hooks.setClipboard(input);
        else
            SetClipboardText(input);
        return;
    }
    if ((ctrl && virtualKey == kKeyV) || (shift && virtualKey == kKeyInsert)) {
        char pasted[1024];
        const bool got = m_hooks.getClipboard != nullptr ? m_hooks.getClipboard(pasted, sizeof(pasted))
                                                         : GetClipboardText(pasted, sizeof(pasted));
        if (!got) return;
        pasted[sizeof(pasted) - 1] = '\0';
        // Takes the text up to the first line break or backspace, so pasting several lines inserts
        // the first and submits nothing.
        const uint32_t count = uint32_t(std::strcspn(pasted, "\n\r\b"));
        // Keeps the suggestion and adds the pasted text to it, unlike a typed character, which
        // cuts the line back to the prefix first.
        ResetCompletion();
        InsertText(pasted, count);
        return;
    }
    if (ctrl && virtualKey == kKeySpace) {
        // Accepts the suggestion shown: the cursor goes to its end and a blank follows, ready for
        // an argument.
        m_cursor = m_length;
        ResetCompletion();
        InsertText(" ", 1);
        return;
    }
    if (virtualKey == kKeyInsert) return;

    if (m_cursor >= kInputSize - 1) return;
    char c = '\0';
    const bool mapped =
        m_hooks.keyToChar != nullptr ? m_hooks.keyToChar(virtualKey, c) : KeyToChar(virtualKey, c);
    // Compared as unsigned so that characters above 0x7F pass; control characters, DEL and the
    // backquote are not typed in.
    if (!mapped || c == '`' || static_cast<unsigned char>(c) < ' ' || c == 127) return;
    if (m_completing || m_argCompleting) CutToCompletionPrefix();
    InsertText(&c, 1);
}

// ---------------------------------------------------------------- completion

void Console::CompleteScript() {
    char completed[kInputSize];
    completed[0] = '\0';
    if (!m_backend->Autocomplete(GetInput(), completed, sizeof(completed))) return;
    completed[sizeof(completed) - 1] = '\0';
    if (std::strcmp(completed, GetInput()) != 0) SetInput(completed);
}

// Completes the first word against commands, aliases and cvars. One match is filled in with a
// blank. Several are listed and the line grows to their common prefix, after which each further
// Tab shows the next one. Pressing Tab on a line that is already complete goes on to the cvar or
// to the command's arguments. The result starts with a slash even if the input had none.
void Console::CompleteName() {
    char line[kInputSize];
    StrCopy(line, sizeof(line), GetInput());
    const char* body = IsSlash(line[0]) ? line + 1 : line;
    ArgTokens tokens(body);
    const uint32_t bodyLength = uint32_t(StrLen(body));
    const bool endsWithBlank =
        bodyLength > 0 && (body[bodyLength - 1] == ' ' || body[bodyLength - 1] == '\t');
    // A blank or a second word means the name is finished, so it has to match exactly, case
    // included, and longer names no longer count.
    const bool exact = tokens.Count() > 1 || endsWithBlank;

    char word[CompletionList::kEntryLength + 1] = "";
    if (tokens.Count() > 0) StrCopy(word, sizeof(word), tokens[0]);
    // During a cycle the line holds a whole candidate. Cutting it back to the prefix, such as
    // "con_drawNotify" to "con_", finds the same list again.
    if (m_completing && m_prefixLength < StrLen(word)) word[m_prefixLength] = '\0';
    const uint32_t wordLength = uint32_t(StrLen(word));

    // The rest of the line after the first token, as typed.
    const char* rest = body;
    while (*rest == ' ' || *rest == '\t') ++rest;
    while (*rest != '\0' && *rest != ' ' && *rest != '\t' && *rest != '\r' && *rest != '\n') ++rest;

    NameList& names = s_names;
    names.m_count = 0;
    auto offer = [&](const char* name, NameKind kind) {
        // Names beyond kMaxNames are left out without a message.
        if (name == nullptr || names.m_count >= kMaxNames) return;
        const bool match = exact ? std::strcmp(name, word) == 0 : StrNICmp(name, wordLength, word) == 0;
        if (!match) return;
        StrCopy(names.m_names[names.m_count], CompletionList::kEntryLength + 1, name);
        names.m_kinds[names.m_count] = kind;
        names.m_order[names.m_count] = uint16_t(names.m_count);
        ++names.m_count;
    };
    for (uint32_t i = 0; i < GetCommandCount(); ++i) {
        if (const ConsoleCommand* command = GetCommandByIndex(int32_t(i)))
            offer(command->m_name, NameKind::Command);
    }
    for (uint32_t i = 0; i < GetAliasCount(); ++i) {
        if (const Alias* alias = GetAliasByIndex(int32_t(i))) offer(alias->m_name, NameKind::Alias);
    }
    for (int i = 0; i < GetCvarCount(); ++i) {
        if (const Cvar* cvar = GetCvarAt(i)) offer(cvar->GetName(), NameKind::Cvar);
    }
    if (names.m_count == 0) {
        ResetCompletion();
        return;
    }
    std::stable_sort(names.m_order, names.m_order + names.m_count, [&names](uint16_t a, uint16_t b) {
        return std::strcmp(names.m_names[a], names.m_names[b]) < 0;
    });

    if (m_completing && names.m_count > 1) {
        // A further Tab of a cycle: the next candidate.
        FixedString<kInputSize> next("/");
        // The cycle starts at the first name in sorted order and wraps round after the last.
        next.Append(names.Get(m_cycle % names.m_count));
        if (tokens.Count() > 1) next.Append(rest);
        ++m_cycle;
        SetInput(next.c_str());
        return;
    }

    FixedString<kInputSize> completed("/");
    if (names.m_count == 1) {
        completed.Append(names.Get(0));
        if (tokens.Count() <= 1)
            completed.Append(" ");
        else
            completed.Append(rest);
    } else {
        // The names are sorted, so what the first and last share is shared by all:
        // "con_drawNotify" and "con_notifyTime" give "con_" for every name between them.
        const char* first = names.Get(0);
        const char* last = names.Get(names.m_count - 1);
        uint32_t common = 0;
        while (first[common] != '\0' && first[common] == last[common]) ++common;
        completed.Append(first, first + common);
        if (tokens.Count() > 1) completed.Append(rest);
        m_prefixLength = common;
    }

    if (names.m_count == 1) {
        const bool unchanged = std::strcmp(completed.c_str(), line) == 0;
        m_completing = false;
        m_prefixLength = 0;
        m_cycle = 0;
        SetInput(completed.c_str());
        // The first Tab turns "/con_du" into "/con_dump "; the second finds nothing to change and
        // moves on below. m_argCompleting is left set in that case, because CompleteArguments
        // needs it to continue its cycle.
        if (!unchanged) {
            m_argCompleting = false;
            return;
        }
        if (names.KindOf(0) == NameKind::Cvar) {
            // Handled as if entered: a bare name prints the value, a name followed by a value sets
            // it.
            HandleCommandLine(completed.c_str());
            return;
        }
        if (names.KindOf(0) == NameKind::Command) CompleteArguments(names.Get(0));
        return;
    }

    SetInput(completed.c_str());
    m_completing = true;
    m_argCompleting = false;
    m_cycle = 0;
    Printf("%s\n", word);
    for (uint32_t i = 0; i < names.m_count; ++i) {
        Printf("  %s", names.Get(i));
        if (names.KindOf(i) == NameKind::Cvar) {
            if (Cvar* cvar = FindCvar(names.Get(i))) Printf("^5 = \"%s\"", cvar->GetShownString());
        }
        Printf("\n");
    }
}

// The candidates are whole command lines without the slash, since Add compares them with the typed
// text from the command name on. The first Tab lists them, and later ones put them in the line in
// turn.
void Console::CompleteArguments(const char* name) {
    const ConsoleCommand* command = FindCommand(name);
    if (command == nullptr || command->m_completion == nullptr) return;
    const char* line = GetInput();
    ArgTokens tokens(IsSlash(line[0]) ? line + 1 : line);
    FixedString<kInputSize> typed;
    for (int i = 0; i < tokens.Count(); ++i) {
        if (i > 0) typed.Append(" ");
        typed.Append(tokens[i]);
    }
    const bool continuing = m_argCompleting;
    // During a cycle the line holds a candidate, so it is cut back to the text first typed; the
    // callback then receives the same arguments and offers the same candidates.
    if (continuing && m_argPrefixLength < typed.Length()) typed.SetLength(m_argPrefixLength);

    ArgTokens args(typed.c_str());
    // The order matters: Clear drops the old prefix, and the new one has to be in place before the
    // callback adds its entries.
    m_completions.Clear();
    m_completions.SetPrefix(typed.c_str());
    command->m_completion(args, m_completions);
    m_completions.Sort();
    const uint32_t count = m_completions.Count();
    if (count == 0) {
        ResetCompletion();
        return;
    }
    if (count == 1) {
        FixedString<kInputSize> completed("/");
        completed.Append(m_completions.Get(0));
        ResetCompletion();
        SetInput(completed.c_str());
        return;
    }
    if (!continuing) {
        // The line becomes the text the candidates were matched against, so
        // that cutting back to it keeps everything typed.
        const size_t typedLength = StrLen(line);
        const bool endsWithBlank = typedLength > 0 && (line[typedLength - 1] == ' ' || line[typedLength - 1] == '\t');
        FixedString<kInputSize> joined("/");
        joined.Append(typed.c_str());
        if (endsWithBlank) joined.Append(" ");
        SetInput(joined.c_str());
        m_argCompleting = true;
        // Leaves out the slash, as CutToCompletionPrefix expects: "/cmd ab" gives 6.
        m_argPrefixLength = joined.Length() - 1;
        m_argCycle = 0;
        for (uint32_t i = 0; i < count; ++i) Printf("  %s\n", m_completions.Get(i));
        return;
    }
    FixedString<kInputSize> next("/");
    next.Append(m_completions.Get(m_argCycle % count));
    ++m_argCycle;
    SetInput(next.c_str());
}

// ---------------------------------------------------------------- log target

void Console::Target::Write(uint32_t level, const char* file, int line, const char* text) {
    (void)file;
    (void)line;
    if (text == nullptr) return;
    Console* console = nullptr;
    {
        os::ScopedLock lock(ConsoleLifeLock());
        console = s_console;
        if (console == nullptr) return;
        // Counted under the same lock that yielded the pointer, so Destroy cannot free the console
        // between the two steps. The lock is released before printing, and the count alone keeps
        // the console alive from then on.
        ++s_logWriters;
    }
    const char* prefix = "";
    switch (level) {
    case LOG_DEBUG:
    case LOG_INFO:
        prefix = "^7";
        break;
    case LOG_WARNING:
        prefix = "^3";
        break;
    case LOG_ERROR:
    case LOG_FATAL:
        prefix = "^1";
        break;
    // Other levels, LOG_CONSOLE among them, get no colour code and so start in the default colour
    // 7.
    default:
        break;
    }
    // Console texts that end their own line get no second line feed.
    const size_t length = StrLen(text);
    const bool ended = level == LOG_CONSOLE && length > 0 && text[length - 1] == '\n';
    console->Printf(ended ? "%s%s" : "%s%s\n", prefix, text);
    // Has to come last: once the count drops, Destroy may delete the console.
    --s_logWriters;
}

} // namespace kyv
