#pragma once
// The developer console: a ring of coloured text cells that every log line
// reaches, an input line with a 32-entry history kept in
// console_history.txt, name and argument completion, and the layout of the
// panel that slides down from the top of the screen. Drawing, the background
// material and script running go through a ConsoleBackend that the game layer
// supplies; the core computes every position and colour itself.
//
// Threads: the log target may be called from any thread; printing into the
// ring and the readers of the ring take one lock. Everything else (input,
// drawing, commands) runs on the main thread.
#include <cstdarg>
#include <cstddef>
#include <cstdint>

#include "core/ConsoleCommand.h"
#include "core/FixedString.h"
#include "core/Log.h"
#include "platform/os/Sync.h"

namespace kyv {

class Cvar;
struct KernelEvent;

// Candidates a command's completion handler offers for its arguments. At most
// kMaxEntries entries of kEntryLength characters; further Add calls only set
// the overflow flag.
class CompletionList {
public:
    static constexpr uint32_t kMaxEntries = 100;
    static constexpr uint32_t kEntryLength = 49;
    static constexpr uint32_t kMaxPrefix = 255;

    CompletionList() { Clear(); }

    uint32_t Count() const { return m_count; }
    // Formats at most 49 characters into the next slot and keeps the entry
    // only when it starts with the prefix (case-insensitively over the prefix
    // length). With 100 entries only the overflow flag is set.
    void Add(const char* format, ...) __attribute__((format(printf, 2, 3)));
    // The prefix entries must start with; null counts as empty. Cut to 255
    // characters.
    void SetPrefix(const char* prefix);
    const char* GetPrefix() const { return m_prefix; }
    // Empties the entries, the prefix and the overflow flag.
    void Clear();
    // The entry at sortedIndex in the order Sort made (insertion order before
    // any Sort); "" for an index out of range.
    const char* Get(uint32_t sortedIndex) const;
    // Sorts the index array by case-sensitive comparison of the entries.
    void Sort();
    bool IsOverflowed() const { return m_overflowed; }

private:
    char m_entries[kMaxEntries][kEntryLength + 1];
    uint32_t m_count = 0;
    bool m_overflowed = false;
    char m_prefix[kMaxPrefix + 1];
    uint32_t m_prefixLength = 0;
    uint8_t m_order[kMaxEntries];
};

// What the layers above give the console. Every method has a do-nothing
// default, so tests subclass only what they record.
class ConsoleBackend {
public:
    virtual ~ConsoleBackend() = default;

    // The console's debug font: its cell size in pixels. False when there is
    // no debug text; the console then keeps 8 x 16 cells.
    virtual bool SelectFont(int32_t& cellWidth, int32_t& cellHeight) {
        (void)cellWidth;
        (void)cellHeight;
        return false;
    }
    // The background quad and its material instance.
    virtual bool CreateBackground() { return false; }
    virtual void ReleaseBackground() {}
    virtual void DrawBackground(float width, float height, float shownFraction) {
        (void)width;
        (void)height;
        (void)shownFraction;
    }
    virtual void DrawRect(float x0, float y0, float x1, float y1, uint32_t argb) {
        (void)x0;
        (void)y0;
        (void)x1;
        (void)y1;
        (void)argb;
    }
    // count cells (character in the low byte, colour index 0..7 in the high
    // byte) from (x, y) with the given opacity.
    virtual void PrintCells(const uint16_t* cells, float x, float y, uint32_t count, uint8_t alpha) {
        (void)cells;
        (void)x;
        (void)y;
        (void)count;
        (void)alpha;
    }
    // Plain text without colour codes.
    virtual void PrintText(float x, float y, uint32_t argb, const char* text) {
        (void)x;
        (void)y;
        (void)argb;
        (void)text;
    }
    virtual void Flush() {}
    // DrawStandalone: false when the render device cannot draw now.
    virtual bool BeginStandaloneFrame() { return false; }
    virtual void EndStandaloneFrame() {}
    // Runs text as script code under chunkName; false with the error text in
    // error (terminated, cut to errorSize) when it fails.
    virtual bool RunScript(const char* text, const char* chunkName, char* error, size_t errorSize) {
        (void)text;
        (void)chunkName;
        if (error && errorSize) error[0] = '\0';
        return false;
    }
    // The script side's completion of input into out; false when there is none.
    virtual bool Autocomplete(const char* input, char* out, size_t outSize) {
        (void)input;
        (void)out;
        (void)outSize;
        return false;
    }
};

// Injectable views of the keyboard, the clipboard and the clock (tests give
// fixed answers). A null member means the program's own source.
struct ConsoleHooks {
    bool (*isKeyDown)(uint32_t virtualKey) = nullptr;            // ImpulseSystem
    bool (*keyToChar)(uint32_t virtualKey, char& out) = nullptr; // KeyToChar
    bool (*setClipboard)(const char* text) = nullptr;            // SetClipboardText
    bool (*getClipboard)(char* buffer, size_t size) = nullptr;   // GetClipboardText
    float (*realTime)() = nullptr;                               // GetRealTime, seconds
    float (*frameDelta)() = nullptr;                             // GetFrameDelta, seconds
};

class Console {
public:
    static constexpr uint32_t kRingCells = 32768;
    static constexpr uint32_t kMaxColumns = 256;
    static constexpr uint32_t kHistorySlots = 32;
    static constexpr uint32_t kInputSize = 256;       // 255 characters and terminator
    static constexpr uint32_t kHistoryReadCap = 8191; // bytes read from the history file
    static constexpr uint32_t kHistoryLoadLines = 31;
    static constexpr uint32_t kNotifyRows = 8;
    static constexpr uint32_t kMaxNames = 1024;
    static constexpr uint32_t kPrintfSize = 256;
    static constexpr int32_t kDefaultCellWidth = 8;
    static constexpr int32_t kDefaultCellHeight = 16;
    static constexpr uint32_t kVersionColor = 0xFFFF0000u;
    static constexpr uint32_t kCursorColor = 0xFFE0E0E0u;

    // States: not initialised until Init, then closed or open.
    static constexpr uint32_t kStateNotInitialised = 0;
    static constexpr uint32_t kStateClosed = 3;
    static constexpr uint32_t kStateOpen = 4;

    // The history read from a file's bytes: at most 8,191 bytes are looked at,
    // lines split at CR and LF, empty lines skipped, each cut to 255
    // characters, at most 31 lines. Safe on any bytes.
    struct History {
        char m_lines[kHistoryLoadLines][kInputSize];
        uint32_t m_count = 0;
    };
    static void ParseHistory(const uint8_t* bytes, size_t size, History& out);

    // Creates the one console (registers its commands, adds its log target
    // with every level, loads the history). A second call gives the existing
    // console. The backend must outlive the console; null means a do-nothing
    // backend.
    static Console* Create(ConsoleBackend* backend);
    // Removes the log target, waits for lines other threads are printing and
    // frees the console. Nothing without one. Main thread only.
    static void Destroy();
    // Null before Create and after Destroy.
    static Console* Get();
    // Registers clear, con_dump, help and toggleConsole (Create does it too),
    // so that command text run before the console exists finds them; they
    // act once a console exists. Registering again changes nothing.
    static void RegisterCommands();

    Console(ConsoleBackend* backend, const char* historyPath);
    ~Console();
    Console(const Console&) = delete;
    Console& operator=(const Console&) = delete;

    // Tests replace the keyboard, clipboard and clock sources.
    void SetHooks(const ConsoleHooks& hooks) { m_hooks = hooks; }

    // Resolution-dependent set-up; the console ends closed.
    void Init(int32_t width, int32_t height);
    // 6 (focus lost) closes; 105 (key down) types; 110 (wheel) scrolls.
    void HandleEvent(const KernelEvent& event);
    // Blanks every cell (colour 7) and resets the completion state.
    void Clear();
    // New ring layout for the width, keeping the newest rows.
    void Resize(int32_t width, int32_t height);
    // Formats into 256 bytes (a text of 254 characters or more is cut to 254
    // and a line feed) and prints it. Dropped before Init.
    void Printf(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void VPrintf(const char* format, va_list args);
    // Prints with colour codes ("^n", "^^"), word wrap, tab, LF and CR.
    // Dropped before Init.
    void PrintText(const char* text);
    // Begins a frame on the backend, draws and ends it; nothing when the
    // backend refuses the frame.
    void DrawStandalone();
    void Draw();
    void DrawNotify();
    // Writes the ring's text (colours stripped, 7-bit, trailing blanks cut,
    // CR LF) through the file server. False when the file cannot be opened.
    bool DumpText(const char* path);
    void ScrollUp(int32_t rows);
    void ScrollDown(int32_t rows);
    bool IsEnabled() const { return m_enabled; }
    void SetEnabled(bool enabled) { m_enabled = enabled; }
    bool IsShown() const { return m_state != kStateNotInitialised && m_state != kStateClosed; }
    // False (nothing changes) while disabled or not initialised.
    bool SetOpen(bool open);
    bool Toggle();
    // Kept between 0.1 and 1.
    void SetScreenSize(float fraction);
    // Enter, the text typed key by key, Enter. False for an empty text.
    bool ExecuteText(const char* text);
    // Runs a "/" or "\" line: a cvar shown or set, else the line goes to the
    // command buffer.
    void HandleCommandLine(const char* line);
    void HandleInputKey(uint32_t virtualKey);

    // Reads for the drawing and the tests. The ring's layout and positions
    // change as lines arrive from any thread: they are read under its lock.
    uint32_t GetState() const { return m_state; }
    uint32_t GetColumns() const;
    uint32_t GetRows() const;
    uint32_t GetWriteRow() const;
    uint32_t GetDisplayRow() const;
    uint32_t GetWriteColumn() const;
    // The cell of an absolute row (taken modulo the ring's rows); 0 when the
    // column is out of range or before Init.
    uint16_t GetCell(uint32_t row, uint32_t column) const;
    // The characters of an absolute row without colours, trailing blanks cut.
    FixedString<kMaxColumns + 1> GetRowText(uint32_t row) const;
    const char* GetInput() const { return m_history[m_currentSlot]; }
    uint32_t GetCursor() const { return m_cursor; }
    uint32_t GetCurrentSlot() const { return m_currentSlot; }
    // "" for an index out of range.
    const char* GetHistorySlot(uint32_t slot) const;
    float GetScreenSize() const { return m_screenSize; }
    float GetShownFraction() const { return m_shownFraction; }
    int32_t GetCellWidth() const { return m_cellWidth; }
    int32_t GetCellHeight() const { return m_cellHeight; }
    int32_t GetScreenWidth() const { return m_screenWidth; }
    int32_t GetScreenHeight() const { return m_screenHeight; }
    const char* GetHistoryPath() const { return m_historyPath.c_str(); }

    // The log target of the console (prefix by level, then Printf).
    class Target : public LogTarget {
    public:
        void Write(uint32_t level, const char* file, int line, const char* text) override;
    };

private:
    void PrintLocked(const char* text);
    void NewRow();
    void ResetCompletion();
    void LoadHistory();
    void SaveHistory() const;
    void SubmitInput();
    void CompleteName();
    void CompleteArguments(const char* name);
    void CompleteScript();
    void CutToCompletionPrefix();
    void InsertText(const char* text, uint32_t length);
    void SetInput(const char* text);
    void DrawInputLine(float y, float timeSeconds);
    bool KeyDown(uint32_t key) const;
    float Now() const;

    ConsoleBackend* m_backend;
    ConsoleHooks m_hooks;
    mutable os::CriticalSection m_lock; // the ring and its counters
    bool m_enabled = true;
    uint32_t m_state = kStateNotInitialised;
    uint16_t m_cells[kRingCells];
    uint32_t m_columns = 0;
    uint32_t m_rows = 0;
    int32_t m_visibleHeight = 0;
    int32_t m_screenWidth = 0;
    int32_t m_screenHeight = 0;
    uint32_t m_writeRow = 0;
    uint32_t m_displayRow = 0;
    uint32_t m_writeColumn = 0;
    bool m_carriageReturn = false;
    int32_t m_cellWidth = kDefaultCellWidth;
    int32_t m_cellHeight = kDefaultCellHeight;
    float m_screenSize = 0.5f;
    float m_shownFraction = 0.0f;
    char m_history[kHistorySlots][kInputSize];
    uint32_t m_currentSlot = 0;
    uint32_t m_browseSlot = 0;
    uint32_t m_historyCount = 0;
    uint32_t m_cursor = 0;
    uint32_t m_length = 0;
    uint32_t m_prefixLength = 0; // typed part of a name completion
    uint32_t m_cycle = 0;        // name candidate shown
    uint32_t m_argPrefixLength = 0;
    uint32_t m_argCycle = 0;
    bool m_completing = false;    // a name completion is in progress
    bool m_argCompleting = false; // an argument completion is in progress
    float m_notifyTimes[kNotifyRows] = {};
    CompletionList m_completions;
    bool m_hasBackground = false;
    PathString m_historyPath;
};

} // namespace kyv
