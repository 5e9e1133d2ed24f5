/*
 * Drives the console as the program would, through key codes, printed text, log messages, command
 * lines and frames, and checks the rows, input line, files and draw calls that result. The fixture
 * gives each test a temporary user folder and a console joined to fake input hooks and a recording
 * backend. Hooks must be set before Init, and a history file must exist before the console starts.
 * Printed rows are read as differences from a mark, so a test sees only its own output.
 */
#include "core/Console.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/CommandBuffer.h"
#include "core/Cvar.h"
#include "core/ImpulseSystem.h"
#include "core/Kernel.h"
#include "core/Log.h"
#include "core/UserFolders.h"
#include "platform/crash/CrashReporter.h"
#include "support/LogCapture.h"
#include "support/TempUserFolder.h"

namespace fs = std::filesystem;

namespace kyv {
namespace {

using kyv::test::LogCapture;
using Lines = std::vector<std::string>;

// The limits 320 and 8192 apply to values set from the console. Tests change these variables, and
// SetUp puts them back to their defaults.
Cvar s_consoleWidth("ct_width", "1280", "screen width of the console test", 0, 320, 8192);
Cvar s_consoleTitle(CVAR_STRING, "ct_title", "untitled");
Cvar s_consoleSecret(CVAR_STRING, "ct_secret", "", nullptr, CVAR_NOSAVE | CVAR_SECRET);

// A key code outside the virtual-key range that the test keyboard maps to the
// character c.
constexpr uint32_t CharKey(char c) {
    // The cast keeps characters above 127 from extending their sign into the offset. 'a' becomes
    // 0x10061, well clear of real key codes such as 9 for Tab.
    return 0x10000u + static_cast<unsigned char>(c);
}

struct FakeInput {
    std::set<uint32_t> held;
    std::string clipboard;
    float time = 1.0f;
    float delta = 0.0f;
};
// Global because the hook functions take no context argument. SetUp replaces it, so no held key,
// clipboard text or time passes from one test to the next.
FakeInput s_input;

bool FakeKeyDown(uint32_t key) {
    return s_input.held.count(key) != 0;
}
// Returns false for keys without a character, such as the arrows, so the console has to treat them
// as editing keys. Letters come out in lower case whatever is held: 'B' gives 'b'. The backquote
// does have a character here, so ignoring it is left to the console.
bool FakeKeyToChar(uint32_t key, char& out) {
    if (key >= 0x10000u) {
        out = char(key - 0x10000u);
        return true;
    }
    if (key >= 'A' && key <= 'Z') {
        out = char(key - 'A' + 'a');
        return true;
    }
    if (key == 192) {
        out = '`';
        return true;
    }
    if (key == 32) {
        out = ' ';
        return true;
    }
    return false;
}
bool FakeSetClipboard(const char* text) {
    s_input.clipboard = text;
    return true;
}
// An empty clipboard counts as a failure. Longer text is cut to the console's buffer and stays
// terminated.
bool FakeGetClipboard(char* buffer, size_t size) {
    if (s_input.clipboard.empty()) return false;
    std::snprintf(buffer, size, "%s", s_input.clipboard.c_str());
    return true;
}
float FakeTime() {
    return s_input.time;
}
float FakeDelta() {
    return s_input.delta;
}

// Records what the console draws and answers scripts.
class RecordingBackend : public ConsoleBackend {
public:
    struct Cells {
        float x, y;
        uint8_t alpha;
        std::string text;
    };
    struct Text {
        float x, y;
        uint32_t argb;
        std::string text;
    };

    bool SelectFont(int32_t& cellWidth, int32_t& cellHeight) override {
        cellWidth = m_cellWidth;
        cellHeight = 16;
        return true;
    }
    // Tests change this between resizes to act as a different debug font.
    int32_t m_cellWidth = 8;
    bool CreateBackground() override { return true; }
    void DrawBackground(float width, float height, float shown) override {
        m_backgrounds.push_back({width, height, shown});
    }
    // The colour shares a float vector with the corners and is rounded to 24 significant bits, so
    // tests read only coordinates from it.
    void DrawRect(float x0, float y0, float x1, float y1, uint32_t argb) override {
        m_rects.push_back({x0, y0, x1, y1, float(argb)});
    }
    // A cell holds its colour in the high byte and its character in the low byte. The colour and
    // the trailing blanks are dropped, so a row padded to 78 columns compares equal to "hello",
    // and a blank row to "".
    void PrintCells(const uint16_t* cells, float x, float y, uint32_t count, uint8_t alpha) override {
        std::string text;
        for (uint32_t i = 0; i < count; ++i) text += char(cells[i] & 0xFF);
        while (!text.empty() && text.back() == ' ') text.pop_back();
        m_cells.push_back({x, y, alpha, text});
    }
    void PrintText(float x, float y, uint32_t argb, const char* text) override {
        m_texts.push_back({x, y, argb, text});
    }
    // Any script containing "fail" reports an error, and every other one succeeds. Both are
    // recorded with their chunk name in front.
    bool RunScript(const char* text, const char* chunkName, char* error, size_t errorSize) override {
        m_scripts.push_back(std::string(chunkName) + ": " + text);
        if (std::strstr(text, "fail") != nullptr) {
            std::snprintf(error, errorSize, "%s", "attempt to call a nil value");
            return false;
        }
        return true;
    }
    bool Autocomplete(const char* input, char* out, size_t outSize) override {
        m_autocompleted.push_back(input);
        std::snprintf(out, outSize, "%s", m_completion.c_str());
        return true;
    }
    // Forgets only what was drawn, so the next Draw can be checked alone. Recorded scripts and
    // completion requests stay.
    void Reset() {
        m_backgrounds.clear();
        m_rects.clear();
        m_cells.clear();
        m_texts.clear();
    }

    std::vector<std::vector<float>> m_backgrounds;
    std::vector<std::vector<float>> m_rects;
    std::vector<Cells> m_cells;
    std::vector<Text> m_texts;
    Lines m_scripts;
    Lines m_autocompleted;
    std::string m_completion;
};

// Offers three choices for its argument, and one that the prefix filters out.
void CompletePick(const CommandArgs&, CompletionList& list) {
    // Added out of order, so a listing of alpha, beta, gamma shows that the console sorts the
    // entries itself.
    list.Add("ct_pick %s", "gamma");
    list.Add("ct_pick %s", "alpha");
    list.Add("other %s", "beta");
    list.Add("ct_pick %s", "beta");
}
void CompleteOne(const CommandArgs& args, CompletionList& list) {
    // The first argument is the command's own name, so the entry reads "ct_one only" and passes
    // the prefix filter.
    list.Add("%s only", args[0]);
}
void CmdNothing(const CommandArgs&) {}

class ConsoleTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        CloseCvarRegistration();
        // The program's command table outlives this suite and accepts duplicates, so a command is
        // registered only when it is not there yet.
        if (FindCommand("ct_pick") == nullptr) RegisterCommand("ct_pick", CmdNothing, CompletePick);
        if (FindCommand("ct_one") == nullptr) RegisterCommand("ct_one", CmdNothing, CompleteOne);
    }

    void SetUp() override {
        m_home.emplace("console");
        m_root = m_home->Root();
        m_userFolder = m_home->UserFolder();
        // The folder has to exist before a test writes its own history file, which happens ahead
        // of Start.
        fs::create_directories(m_userFolder);
        s_input = FakeInput{};
        GetCommandBuffer().Clear();
        for (Cvar* cvar : {&s_consoleWidth, &s_consoleTitle, &s_consoleSecret})
            cvar->SetFromString(cvar->GetDefault());
    }

    void TearDown() override {
        // The console goes first: it holds a pointer to the backend, a member of this fixture, and
        // works with files in the folder that is removed below.
        Console::Destroy();
        GetCommandBuffer().Clear();
        for (const char* name : {"con_screenSize", "con_drawNotify", "con_notifyTime"}) {
            Cvar* cvar = FindCvar(name);
            cvar->SetFromString(cvar->GetDefault());
        }
        m_home.reset();
    }

    // A console of 78 columns (640 pixels of 8-pixel cells, less two).
    Console* Start() {
        Console* console = Console::Create(&m_backend);
        ConsoleHooks hooks;
        hooks.isKeyDown = FakeKeyDown;
        hooks.keyToChar = FakeKeyToChar;
        hooks.setClipboard = FakeSetClipboard;
        hooks.getClipboard = FakeGetClipboard;
        hooks.realTime = FakeTime;
        hooks.frameDelta = FakeDelta;
        console->SetHooks(hooks);
        console->Init(640, 480);
        // Taken after Init, so rows that exist before the test prints anything are not counted as
        // its output.
        m_mark = console->GetWriteRow();
        return console;
    }

    // The rows printed since Start or the last call, without colours.
    Lines NewRows() {
        Console* console = Console::Get();
        Lines rows;
        // Row numbers keep growing while the text moves through the ring. A line feed leaves the
        // write row on the line it ended, and the next character opens a new one. After "hello\n"
        // the write row is therefore the row of "hello", and reading starts one past the old mark.
        // Text added later to a row already returned would not be reported again.
        for (uint32_t row = m_mark + 1; row <= console->GetWriteRow(); ++row)
            rows.push_back(console->GetRowText(row).c_str());
        m_mark = console->GetWriteRow();
        return rows;
    }

    void Type(const char* text) {
        for (const char* p = text; *p; ++p) Console::Get()->HandleInputKey(CharKey(*p));
    }
    void Key(uint32_t key, std::set<uint32_t> held = {}) {
        // The modifiers are held for this one key only and released at once, so the following Type
        // or Key starts without any.
        s_input.held = held;
        Console::Get()->HandleInputKey(key);
        s_input.held.clear();
    }
    std::string HistoryPath() const { return m_userFolder + "/console_history.txt"; }
    // Read in binary, so the CR LF line ends can be compared exactly. A file that cannot be opened
    // gives an empty string.
    static std::string ReadFile(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    static void WriteFile(const std::string& path, const std::string& text) {
        std::ofstream out(path, std::ios::binary);
        out << text;
    }

    std::string m_root;
    std::string m_userFolder;
    // Optional so that the temporary folder can be made in SetUp and removed in TearDown, after
    // the console has been destroyed.
    std::optional<test::TempUserFolder> m_home;
    LogCapture m_log{LOG_ALL, LogCapture::Dispatcher::Create};
    RecordingBackend m_backend;
    uint32_t m_mark = 0;
};

// ---------------------------------------------------------------- printing

TEST_F(ConsoleTest, ColourCodesSelectColoursAndDoubleCaretsPrintOne) {
    Console* console = Start();
    // A caret before any other character (a line feed too) selects a colour.
    console->PrintText("a^1b^^2c^^");
    // The line feed is printed by a separate call because in the same text it would follow the
    // last caret and be taken as a colour code.
    console->PrintText("\n");
    const uint32_t row = console->GetWriteRow();
    EXPECT_EQ(NewRows(), Lines{"ab^c^^"});
    // The text starts in colour 7. "^1" colours the b; of "^^2" the first caret is printed, still
    // in colour 1, and the second joins the 2 to select colour 2. Of the closing pair the first is
    // printed because a caret follows it, and the second because nothing does.
    const uint8_t colours[] = {7, 1, 1, 2, 2, 2};
    for (uint32_t column = 0; column < 6; ++column) {
        SCOPED_TRACE(column);
        EXPECT_EQ(console->GetCell(row, column) >> 8, colours[column]);
    }
}

TEST_F(ConsoleTest, WordsWrapAtRowEnds) {
    const std::string longWord(100, 'x');
    const std::string filler(70, 'a');
    struct Case {
        std::string text;
        Lines rows;
    };
    // With 78 columns, "ab " leaves 75 cells for the long word and 25 letters for the next row.
    // The filler and its blank take 71, so ten more letters would reach 81 and move down, while
    // six end at 77 and stay. A tab moves on four cells from where it stands, from 3 to 7, not to
    // a fixed stop.
    const Case cases[] = {
        // A word longer than the row is broken at the row end.
        {"ab " + longWord + "\n", {"ab " + std::string(75, 'x'), std::string(25, 'x')}},
        // A shorter word that does not fit moves to the next row.
        {filler + " abcdefghij\n", {filler, "abcdefghij"}},
        // Colour codes take no room.
        {filler + " ^1abcdef\n", {filler + " abcdef"}},
        {"tab\tstop\nnext\n", {"tab    stop", "next"}},
    };
    Console* console = Start();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        console->PrintText(c.text.c_str());
        EXPECT_EQ(NewRows(), c.rows);
    }
}

// The printing rules written plainly, one character at a time, to check the
// console's faster printing against.
class ReferencePrinter {
public:
    explicit ReferencePrinter(uint32_t columns) : m_columns(columns) {}

    // The colour starts at 7 in each call, while the column, the row and a pending carriage return
    // carry over from the last one.
    void Print(const std::string& text) {
        uint16_t color = 7;
        bool inWord = false;
        for (size_t i = 0; i < text.size(); ++i) {
            const char c = text[i];
            const char next = i + 1 < text.size() ? text[i + 1] : '\0';
            if (c == '^' && next != '\0' && next != '^') {
                // Only the low three bits of the character count: '1' is 0x31 and gives 1, a line
                // feed is 10 and gives 2.
                color = uint16_t(next & 7);
                // inWord is left as it was, so a colour change inside a word does not count as the
                // start of a new word and cannot make it wrap there.
                ++i;
                continue;
            }
            // A carriage return straight before a line feed is skipped, so the pair acts as a
            // single line end and does not reopen the row.
            if (c == '\r' && next == '\n') continue;
            // Compared unsigned, so 0xE9 belongs to a word. A control character such as 0x01 ends
            // the word but still takes a cell.
            const bool wordChar = static_cast<unsigned char>(c) > ' ';
            // A word is measured once, at its first character, and only when the row already holds
            // something; at column 0 moving down would gain nothing.
            if (wordChar && !inWord && m_column != 0) {
                uint32_t length = 0;
                for (size_t j = i; j < text.size() && static_cast<unsigned char>(text[j]) > ' '; ++j) {
                    if (text[j] == '^' && j + 1 < text.size() && text[j + 1] != '^') {
                        ++j;
                        continue;
                    }
                    ++length;
                }
                // The word moves down only if a whole row can hold it. A longer one starts where
                // it stands and is broken at the row end.
                if (length <= m_columns && m_column + length > m_columns) m_column = 0;
            }
            inWord = wordChar;
            // A carriage return takes effect with the next character. Stepping back here is undone
            // by the step forward below, which gives the same row number fresh blank cells. That
            // is why "second" leaves nothing of a longer first text behind.
            if (m_carriageReturn) {
                --m_row;
                m_carriageReturn = false;
            }
            // Rows open when a character arrives at column 0, not when the previous row ends. A
            // line feed at column 0 opens one too, so "\n\n" makes two rows, and a row filled
            // exactly to its end and then followed by a line feed is followed by an empty one.
            if (m_column == 0) m_rows[++m_row] = std::vector<uint16_t>(m_columns, uint16_t((7 << 8) | ' '));
            if (c == '\t') {
                m_column += 4;
                if (m_column >= m_columns) m_column = 0;
            } else if (c == '\n') {
                m_column = 0;
            } else if (c == '\r') {
                m_column = 0;
                m_carriageReturn = true;
            } else {
                m_rows[m_row][m_column] = uint16_t((color << 8) | static_cast<unsigned char>(c));
                if (++m_column >= m_columns) m_column = 0;
            }
        }
    }

    uint32_t m_columns;
    uint32_t m_column = 0;
    // Starts before the first row: the first character raises it to 1, which matches the row after
    // the console's base row.
    int32_t m_row = 0;
    bool m_carriageReturn = false;
    std::map<int32_t, std::vector<uint16_t>> m_rows;
};

TEST_F(ConsoleTest, PrintingMatchesTheCharacterByCharacterRules) {
    const char* fragments[] = {"a",  "word", "^2",   "^^",   "^",    " ",   "  ",   "\t",
                            "\n", "\r",   "\r\n", "x^3y", "end.", "^^7", "\x01", "\xe9t\xe9"};
    uint32_t seed = 12345;
    auto next = [&seed](uint32_t range) {
        // The seed is fixed, so a failing round comes back on every run. The upper bits are used
        // because the low bits of such a generator repeat after a few steps.
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) % range;
    };
    Console* console = Start();
    for (int round = 0; round < 400; ++round) {
        std::string text;
        const uint32_t count = 1 + next(40);
        for (uint32_t i = 0; i < count; ++i) {
            // About one fragment in four is a run of 1 to 90 equal letters, so both words that fit
            // into a row of 78 and words that do not turn up often.
            if (next(4) == 0)
                text += std::string(1 + next(90), char('a' + next(26)));
            else
                text += fragments[next(sizeof(fragments) / sizeof(fragments[0]))];
        }
        SCOPED_TRACE(text);
        // Each round starts from a fresh layout, and the base row is read only afterwards. At most
        // 40 fragments are printed, so the ring does not run round and overwrite rows before they
        // are compared.
        console->Init(640, 480);
        const uint32_t base = console->GetWriteRow();
        ReferencePrinter reference(console->GetColumns());
        console->PrintText(text.c_str());
        reference.Print(text);
        // The write position is compared before the cells, since it also shows a row that was
        // opened or missed without leaving any text.
        ASSERT_EQ(console->GetWriteRow(), base + uint32_t(reference.m_row));
        ASSERT_EQ(console->GetWriteColumn(), reference.m_column);
        for (const auto& [row, cells] : reference.m_rows) {
            if (row > reference.m_row) continue; // overwritten after a carriage return
            for (uint32_t column = 0; column < cells.size(); ++column)
                ASSERT_EQ(console->GetCell(base + uint32_t(row), column), cells[column])
                    << row << ":" << column;
        }
    }
}

TEST_F(ConsoleTest, CarriageReturnOverwritesTheRowButCrLfEndsIt) {
    Console* console = Start();
    // Two separate calls, so the pending carriage return has to survive from one to the next. The
    // row is cleared, not just written over: "second" is shorter than the first text.
    console->Printf("first long text\r");
    console->Printf("second\n");
    EXPECT_EQ(NewRows(), Lines{"second"});
    console->Printf("kept\r\nnext\n");
    EXPECT_EQ(NewRows(), (Lines{"kept", "next"}));
}

TEST_F(ConsoleTest, PrintfCutsLongTextsAndEndsTheirRow) {
    Console* console = Start();
    const std::string text(300, 'y');
    console->Printf("%s", text.c_str());
    console->Printf("after");
    const Lines rows = NewRows();
    // 254 characters are three full rows of 78 and one of 20. That last row has plenty of room for
    // "after", so the fifth row shows that cut text gets a line end of its own.
    ASSERT_EQ(rows.size(), 5u); // 254 characters over 78-column rows, then "after"
    std::string joined;
    for (size_t i = 0; i + 1 < rows.size(); ++i) joined += rows[i];
    EXPECT_EQ(joined, std::string(254, 'y'));
    EXPECT_EQ(rows.back(), "after");
}

TEST_F(ConsoleTest, OutputBeforeInitIsDropped) {
    Console* console = Console::Create(&m_backend);
    const uint32_t row = console->GetWriteRow();
    console->Printf("early\n");
    KYV_LOG_WARNING("early warning");
    EXPECT_EQ(console->GetWriteRow(), row);
    // An untouched cell is 0. A cleared one would hold a blank in colour 7, so this tells a
    // dropped text from one that was laid out.
    EXPECT_EQ(console->GetCell(row, 0), 0);
}

TEST_F(ConsoleTest, LogLinesCarryTheirLevelColour) {
    Console* console = Start();
    const uint32_t first = console->GetWriteRow() + 1;
    KYV_LOG_WARNING("careful");
    KYV_LOG_ERROR("broken ^5blue");
    KYV_LOG_INFO("plain");
    ConsolePrint("ends itself\n");
    ConsolePrint("after");
    // Log messages carry no line feed and still get a row each, while a text that ends itself gets
    // no second, empty row.
    EXPECT_EQ(NewRows(), (Lines{"careful", "broken blue", "plain", "ends itself", "after"}));
    EXPECT_EQ(console->GetCell(first, 0) >> 8, 3);
    EXPECT_EQ(console->GetCell(first + 1, 0) >> 8, 1);
    // "broken " takes columns 0 to 6. The code takes no cell, so "blue" fills 7 to 10 in colour 5,
    // in place of the error colour the line began with.
    EXPECT_EQ(console->GetCell(first + 1, 7) >> 8, 5);
    EXPECT_EQ(console->GetCell(first + 1, 10) >> 8, 5);
    EXPECT_EQ(console->GetCell(first + 2, 0) >> 8, 7);
}

TEST_F(ConsoleTest, LinesLoggedFromWorkerThreadsArriveWhole) {
    Console* console = Start();
    // A closed console would leave Draw little to do; opened, the reader goes through the rows
    // while the workers add to them.
    console->SetOpen(true);
    constexpr int kThreads = 4;
    constexpr int kLines = 100; // 400 rows: within the ring's 420
    std::atomic<bool> stop{false};
    std::thread reader([&] {
        while (!stop.load()) {
            console->Draw();
            (void)console->GetRowText(console->GetWriteRow());
        }
    });
    std::vector<std::thread> workers;
    for (int t = 0; t < kThreads; ++t) {
        workers.emplace_back([t] {
            for (int i = 0; i < kLines; ++i) KYV_LOG_INFO("worker %d line %03d of the test", t, i);
        });
    }
    for (std::thread& worker : workers) worker.join();
    stop = true;
    reader.join();
    // Read after all threads are joined, so nothing moves the write row. Each message is shorter
    // than 78 columns and takes one row: exactly 400 distinct rows mean that none was lost, split
    // or mixed with another.
    const Lines rows = NewRows();
    ASSERT_EQ(rows.size(), size_t(kThreads * kLines));
    std::set<std::string> unique(rows.begin(), rows.end());
    EXPECT_EQ(unique.size(), rows.size());
    for (const std::string& row : rows) EXPECT_EQ(row.rfind("worker ", 0), 0u) << row;
}

TEST_F(ConsoleTest, DestroyWaitsForLinesBeingPrinted) {
    std::atomic<bool> stop{false};
    std::vector<std::thread> workers;
    for (int t = 0; t < 3; ++t) {
        // The workers never pause, so some messages are likely to be under way when Destroy runs.
        // It must not free the console while one of them is still printing into it.
        workers.emplace_back([&stop, t] {
            while (!stop.load())
                KYV_LOG_WARNING("worker %d keeps logging while the console comes and goes", t);
        });
    }
    for (int i = 0; i < 20; ++i) {
        Console* console = Console::Create(&m_backend);
        console->Init(640, 480);
        Console::Destroy();
    }
    stop = true;
    for (std::thread& worker : workers) worker.join();
    EXPECT_EQ(Console::Get(), nullptr);
}

TEST_F(ConsoleTest, ResizeKeepsTheNewestRows) {
    Console* console = Start();
    for (int i = 0; i < 500; ++i) console->Printf("row %d\n", i);
    console->Resize(1000, 480); // 123 columns, 266 rows
    EXPECT_EQ(console->GetColumns(), 123u);
    // 1000 / 8 - 2 gives 123 columns, and the 32768 cells then make 266 rows.
    EXPECT_EQ(console->GetRows(), 32768u / 123u);
    const uint32_t last = console->GetWriteRow();
    EXPECT_STREQ(console->GetRowText(last).c_str(), "row 499");
    // The 78-column ring held 420 rows, 80 to 499. The new one holds 266, so row 234, which is 499
    // - 265, is the oldest that survives.
    EXPECT_STREQ(console->GetRowText(last - 265).c_str(), "row 234");
    // The cell follows the debug font at each resize.
    m_backend.m_cellWidth = 16;
    console->Resize(1000, 480);
    EXPECT_EQ(console->GetCellWidth(), 16);
    EXPECT_EQ(console->GetColumns(), 1000u / 16u - 2u);
    m_backend.m_cellWidth = 8;
    console->Resize(8, 480); // less than one column: the fixed layout
    // 8 / 8 - 2 is below one, so the console falls back to 38 columns, and 32768 / 38 gives 862
    // rows.
    EXPECT_EQ(console->GetColumns(), 38u);
    EXPECT_EQ(console->GetRows(), 862u);
    EXPECT_STREQ(console->GetRowText(console->GetWriteRow()).c_str(), "row 499");
}

// ---------------------------------------------------------------- command lines

TEST_F(ConsoleTest, CommandLinesShowAndSetCvarsOrQueueCommands) {
    struct Case {
        const char* line;
        Lines messages;
        const char* queued;
    };
    // The cases run in order and build on each other: "wide" is refused while the value is still
    // 1920, and the title shown is the one set before it. Arguments are joined with single blanks,
    // whatever separated them. Names that are not cvars go to the command buffer without their
    // slash and with a line feed; a line without a slash or backslash does nothing here.
    const Case cases[] = {
        {"/ct_width",
         {"ct_width = \"1280\", default: \"1280\"\n", "^5screen width of the console test\n"},
         ""},
        {"\\CT_WIDTH 1920", {"ct_width changed to \"1920\"\n"}, ""},
        {"/ct_width wide", {"^1Cannot change 'ct_width'. Return previous value \"1920\"\n"}, ""},
        {"/ct_title two  words\there", {"ct_title changed to \"two words here\"\n"}, ""},
        {"/ct_title", {"ct_title = \"two words here\", default: \"untitled\"\n"}, ""},
        // A secret is set, never shown.
        {"/ct_secret hunter2", {"ct_secret changed to \"(hidden)\"\n"}, ""},
        {"/ct_secret", {"ct_secret = \"(hidden)\", default: \"\"\n"}, ""},
        {"/nosuchname 1 2", {}, "nosuchname 1 2\n"},
        {"ct_width 5", {}, ""},
        {"/", {}, ""},
    };
    Console* console = Start();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        GetCommandBuffer().Clear();
        m_log.Clear(LOG_CONSOLE);
        console->HandleCommandLine(c.line);
        EXPECT_EQ(m_log.Texts(LOG_CONSOLE), c.messages);
        EXPECT_EQ(std::string(GetCommandBuffer().GetText(), GetCommandBuffer().GetLength()), c.queued);
    }
    // Only the messages hide the secret; the cvar holds the text that was typed.
    EXPECT_STREQ(s_consoleSecret.GetString(), "hunter2");
    // A line longer than the buffer runs is refused, not cut.
    GetCommandBuffer().Clear();
    console->HandleCommandLine(("/echo " + std::string(1100, 'x')).c_str());
    EXPECT_EQ(GetCommandBuffer().GetLength(), 0u);
}

TEST_F(ConsoleTest, EnterRunsSlashLinesAsCommandsAndOthersAsScript) {
    Console* console = Start();
    console->ExecuteText("/ct_width 2048");
    EXPECT_EQ(s_consoleWidth.GetInt(), 2048);
    console->ExecuteText("print(1)");
    console->ExecuteText("fail()");
    EXPECT_EQ(m_backend.m_scripts, (Lines{"console_string: print(1)", "console_string: fail()"}));
    const Lines rows = NewRows();
    // Searched for instead of compared by position, because the other lines put rows of their own
    // into the output.
    EXPECT_NE(std::find(rows.begin(), rows.end(), "Script error: attempt to call a nil value"), rows.end());
    EXPECT_FALSE(console->ExecuteText(""));
}

// ---------------------------------------------------------------- history

TEST_F(ConsoleTest, HistoryParsingSplitsLinesWithinItsCaps) {
    struct Case {
        const char* name;
        std::string bytes;
        Lines lines;
    };
    std::string many;
    for (int i = 0; i < 40; ++i) many += "/l" + std::to_string(i) + "\n";
    Lines first31;
    for (int i = 0; i < 31; ++i) first31.push_back("/l" + std::to_string(i));
    // 8185 letters and their CR LF make 8187 bytes. Only "abcd" of the second line is left in when
    // reading stops at 8191.
    const std::string capped = std::string(8185, 'a') + "\r\nabcdefghij\r\n";
    // CR, LF and the pair each end a line, and so does the end of the data. Empty lines make no
    // entry. The rest of an overlong line is dropped, not carried into another entry, and beyond
    // 31 lines the first ones are kept.
    const Case cases[] = {
        {"line ends", "one\r\ntwo\nthree\rfour", {"one", "two", "three", "four"}},
        {"empty lines", "\r\n\r\n\nx\n\n", {"x"}},
        {"long line", std::string(300, 'z') + "\n", {std::string(255, 'z')}},
        {"31 lines", many, first31},
        {"read cap", capped, {std::string(255, 'a'), "abcd"}},
        {"nothing", "", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Console::History history;
        Console::ParseHistory(reinterpret_cast<const uint8_t*>(c.bytes.data()), c.bytes.size(), history);
        Lines lines;
        for (uint32_t i = 0; i < history.m_count; ++i) lines.push_back(history.m_lines[i]);
        EXPECT_EQ(lines, c.lines);
    }
}

TEST_F(ConsoleTest, HistoryLoadsMovesDuplicatesAndSavesWithCrLf) {
    WriteFile(HistoryPath(), "/a\r\n/b\r\n/c\r\n");
    Console* console = Start();
    // The current slot is the free one after the three loaded lines, where the next entry goes.
    EXPECT_EQ(console->GetCurrentSlot(), 3u);
    EXPECT_STREQ(console->GetHistorySlot(1), "/b");
    console->ExecuteText("/b");
    // Running a line that is already in the history moves it to the newest end instead of storing
    // it twice. The file is written after each executed line.
    EXPECT_EQ(ReadFile(HistoryPath()), "/a\r\n/c\r\n/b\r\n");
    console->ExecuteText("/d");
    EXPECT_EQ(ReadFile(HistoryPath()), "/a\r\n/c\r\n/b\r\n/d\r\n");

    // Up walks back through the entries, then stays at the oldest end.
    const char* expected[] = {"/d", "/b", "/c", "/a", "", ""};
    for (const char* text : expected) {
        Key(38);
        EXPECT_STREQ(console->GetInput(), text);
    }
    // The second Up at the oldest end did not move, so a single Down is enough to reach "/a"
    // again.
    Key(40);
    EXPECT_STREQ(console->GetInput(), "/a");
    // Three steps pass "/c", "/b" and "/d"; the fourth reaches the empty current slot.
    for (int i = 0; i < 4; ++i) Key(40);
    EXPECT_STREQ(console->GetInput(), "");
    EXPECT_EQ(console->GetCursor(), 0u);
}

TEST_F(ConsoleTest, HistoryKeepsTheNewest31LinesOf32Slots) {
    Console* console = Start();
    for (int i = 0; i < 40; ++i) console->ExecuteText(("/line" + std::to_string(i)).c_str());
    std::string expected;
    // One of the 32 slots stays free as the current one. Of 40 lines the last 31 remain, numbers 9
    // to 39.
    for (int i = 9; i < 40; ++i) expected += "/line" + std::to_string(i) + "\r\n";
    EXPECT_EQ(ReadFile(HistoryPath()), expected);
    Console::Destroy();
    console = Start();
    // Loading 31 lines fills slots 0 to 30 and leaves the last one as the current slot.
    EXPECT_EQ(console->GetCurrentSlot(), 31u);
    EXPECT_STREQ(console->GetHistorySlot(30), "/line39");
}

TEST_F(ConsoleTest, HistoryFileErrorsAreSilent) {
    // A folder of that name makes both the read at start and the write after a command fail. The
    // command itself must still take effect.
    fs::create_directories(HistoryPath()); // a folder where the file should be
    Console* console = Start();
    EXPECT_EQ(console->GetCurrentSlot(), 0u);
    m_log.Clear();
    console->ExecuteText("/ct_width 640");
    EXPECT_EQ(m_log.Texts(LOG_WARNING | LOG_ERROR), Lines{});
    EXPECT_EQ(s_consoleWidth.GetInt(), 640);
}

// ---------------------------------------------------------------- completion

TEST_F(ConsoleTest, TabListsConsoleNamesWithValuesAndCycles) {
    Console* console = Start();
    FindCvar("con_drawNotify")->SetInt(1);
    Type("/con");
    Key(9);
    // The first Tab extends the input to the longest beginning that the matches share and lists
    // them; further Tabs step through the list and start over at its end.
    EXPECT_STREQ(console->GetInput(), "/con_");
    EXPECT_EQ(NewRows(), (Lines{"con", "  con_drawNotify = \"1\"", "  con_dump", "  con_notifyTime = \"3\"",
                                "  con_screenSize = \".4\""}));
    const char* cycle[] = {"/con_drawNotify", "/con_dump", "/con_notifyTime", "/con_screenSize",
                           "/con_drawNotify"};
    for (const char* text : cycle) {
        Key(9);
        EXPECT_STREQ(console->GetInput(), text);
    }
    // Stepping through the matches changes only the input line and prints nothing more.
    EXPECT_EQ(NewRows(), Lines{});
    // Typing cuts the completion back to the typed prefix.
    Type("d");
    EXPECT_STREQ(console->GetInput(), "/con_d");
    Key(9);
    // con_drawNotify and con_dump both begin with "con_d", so there is nothing to add. After "u"
    // only con_dump is left, and it is completed with a blank, ready for arguments.
    EXPECT_STREQ(console->GetInput(), "/con_d");
    Type("u");
    Key(9);
    EXPECT_STREQ(console->GetInput(), "/con_dump ");
}

TEST_F(ConsoleTest, TabCompletesArgumentsThroughTheCommandsHandler) {
    Console* console = Start();
    Type("/ct_pi");
    Key(9);
    EXPECT_STREQ(console->GetInput(), "/ct_pick ");
    // Moves the mark past whatever the first completion printed, so the next check sees the
    // listing alone.
    NewRows();
    Key(9); // the line was complete: the handler's entries are listed
    EXPECT_STREQ(console->GetInput(), "/ct_pick ");
    // "other beta" is missing because it does not begin with the text being completed.
    EXPECT_EQ(NewRows(), (Lines{"  ct_pick alpha", "  ct_pick beta", "  ct_pick gamma"}));
    const char* cycle[] = {"/ct_pick alpha", "/ct_pick beta", "/ct_pick gamma", "/ct_pick alpha"};
    for (const char* text : cycle) {
        Key(9);
        EXPECT_STREQ(console->GetInput(), text);
    }
    // Blanks typed twice: the listed line is the text matched, so typing on
    // after the list keeps every typed character.
    Key(27);
    Type("/ct_pick  ");
    Key(9);
    EXPECT_STREQ(console->GetInput(), "/ct_pick ");
    Type("b");
    EXPECT_STREQ(console->GetInput(), "/ct_pick b");
    Key(27);
    Type("/ct_one ");
    Key(9);
    // With a single entry there is nothing to list or step through, so it goes straight into the
    // line.
    EXPECT_STREQ(console->GetInput(), "/ct_one only");
    // A complete cvar name shows its value.
    Key(27);
    Type("/ct_width ");
    m_log.Clear();
    Key(9);
    EXPECT_EQ(m_log.Texts(LOG_CONSOLE)[0], "ct_width = \"1280\", default: \"1280\"\n");
}

TEST_F(ConsoleTest, CtrlTabAsksTheScriptSide) {
    Console* console = Start();
    m_backend.m_completion = "string.format";
    Key(9, {17});
    // Ctrl+Tab on an empty line must not reach the backend at all.
    EXPECT_TRUE(m_backend.m_autocompleted.empty());
    Type("string.fo");
    Key(9, {17});
    EXPECT_EQ(m_backend.m_autocompleted, Lines{"string.fo"});
    EXPECT_STREQ(console->GetInput(), "string.format");
}

TEST_F(ConsoleTest, CompletionListKeepsPrefixedEntriesUpToItsLimits) {
    CompletionList list;
    list.SetPrefix("Map ");
    list.Add("map %s", "b_level");
    list.Add("other %s", "x");
    list.Add("MAP %s", "A_level");
    list.Add("map %s", std::string(80, 'q').c_str());
    // Three of the four entries match the prefix, in either case. The last one is cut to
    // kEntryLength instead of being refused.
    ASSERT_EQ(list.Count(), 3u);
    EXPECT_EQ(std::strlen(list.Get(2)), CompletionList::kEntryLength);
    list.Sort();
    EXPECT_STREQ(list.Get(0), "MAP A_level");
    EXPECT_STREQ(list.Get(1), "map b_level");
    // An index past the last entry gives an empty string, not null.
    EXPECT_STREQ(list.Get(3), "");
    // Three entries are already there, so 120 more go past the limit. The surplus is dropped and
    // only the overflow flag tells of it, until Clear resets both.
    for (int i = 0; i < 120; ++i) list.Add("map %d", i);
    EXPECT_EQ(list.Count(), CompletionList::kMaxEntries);
    EXPECT_TRUE(list.IsOverflowed());
    list.Clear();
    EXPECT_EQ(list.Count(), 0u);
    EXPECT_FALSE(list.IsOverflowed());
}

// ---------------------------------------------------------------- keys

TEST_F(ConsoleTest, KeysEditTheInputLine) {
    struct Case {
        const char* name;
        const char* input;
        uint32_t cursor;
        uint32_t key;
        std::set<uint32_t> held;
        const char* after;
        uint32_t cursorAfter;
    };
    // In "/abc def" the d is at 5 and the a at 1. Word steps therefore go from 8 to 5 and then to
    // 1, stopping after the slash, which is not part of the word. Ctrl+Space adds its blank at the
    // end, wherever the cursor was. Ctrl+L leaves the input alone although the key has a
    // character.
    const Case cases[] = {
        {"backspace", "/abc def", 8, 8, {}, "/abc de", 7},
        {"ctrl backspace", "/abc def", 8, 8, {17}, "/abc ", 5},
        {"delete", "/abc", 1, 46, {}, "/bc", 1},
        {"delete at end", "/abc", 4, 46, {}, "/abc", 4},
        {"left", "/abc", 4, 37, {}, "/abc", 3},
        {"ctrl left", "/abc def", 8, 37, {17}, "/abc def", 5},
        {"ctrl left twice over blanks", "/abc def", 5, 37, {17}, "/abc def", 1},
        {"right", "/abc", 1, 39, {}, "/abc", 2},
        {"ctrl right", "/abc def", 1, 39, {17}, "/abc def", 5},
        {"home", "/abc", 3, 36, {}, "/abc", 0},
        {"end", "/abc", 0, 35, {}, "/abc", 4},
        {"escape", "/abc", 2, 27, {}, "", 0},
        {"ctrl space", "/abc", 1, 32, {17}, "/abc ", 5},
        {"letter", "/ac", 2, 'B', {}, "/abc", 3},
        {"ctrl l types nothing", "/ac", 3, 'L', {17}, "/ac", 3},
        {"l types", "/a", 2, 'L', {}, "/al", 3},
        {"backquote", "/a", 2, 192, {}, "/a", 2},
        {"unmapped key", "/a", 2, 200, {}, "/a", 2},
    };
    Console* console = Start();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Escape empties the line left by the previous case, so each case starts from its own
        // input.
        Key(27);
        Type(c.input);
        // Typing leaves the cursor at the end, and Left is pressed once for each position down to
        // the wanted one.
        for (uint32_t i = std::strlen(c.input); i > c.cursor; --i) Key(37);
        ASSERT_EQ(console->GetCursor(), c.cursor);
        Key(c.key, c.held);
        EXPECT_STREQ(console->GetInput(), c.after);
        EXPECT_EQ(console->GetCursor(), c.cursorAfter);
    }
}

TEST_F(ConsoleTest, ClipboardScrollHelpAndClearKeys) {
    Console* console = Start();
    Type("/echo one");
    Key('C', {17});
    EXPECT_EQ(s_input.clipboard, "/echo one");
    s_input.clipboard = " two\nthree";
    // Shift+Insert pastes like Ctrl+V. Pasting stops at the line feed, so "three" neither enters
    // the line nor runs anything.
    Key(45, {16});
    EXPECT_STREQ(console->GetInput(), "/echo one two");
    s_input.clipboard = std::string(400, 'p');
    Key('V', {17});
    // A paste that is too long fills the line and leaves the last byte for the terminator.
    EXPECT_EQ(std::strlen(console->GetInput()), Console::kInputSize - 1);

    Key(27);
    Type("/x ct_width+1");
    // The line has 13 characters, so the cursor ends at 9, within the name at 3 to 10. The word
    // under it is bounded by the blank and the plus sign, and F1 queues help for that word alone.
    for (int i = 0; i < 4; ++i) Key(37); // cursor inside "ct_width"
    Key(112);
    EXPECT_EQ(std::string(GetCommandBuffer().GetText(), GetCommandBuffer().GetLength()), "help ct_width\n");

    for (int i = 0; i < 10; ++i) console->Printf("row %d\n", i);
    const uint32_t newest = console->GetWriteRow();
    Key(33);
    // Page Up moves by two rows. The second Page Down below has nowhere to go and stays at the
    // newest row.
    EXPECT_EQ(console->GetDisplayRow(), newest - 2);
    Key(34);
    Key(34);
    EXPECT_EQ(console->GetDisplayRow(), newest);
    console->HandleEvent({EV_MOUSE_WHEEL, 3, 0});
    EXPECT_EQ(console->GetDisplayRow(), newest - 3);
    s_input.held = {17};
    console->HandleEvent({EV_MOUSE_WHEEL, -1, 0});
    s_input.held.clear();
    // Without Ctrl, three wheel steps moved three rows. With Ctrl held, a single step down moves
    // two, from newest - 3 to newest - 1.
    EXPECT_EQ(console->GetDisplayRow(), newest - 1);
    Key(35, {17});
    EXPECT_EQ(console->GetDisplayRow(), newest);

    Key('L', {17});
    EXPECT_STREQ(console->GetRowText(newest).c_str(), "");
}

// ---------------------------------------------------------------- commands

TEST_F(ConsoleTest, ConDumpWritesPlainRowsWithCrLf) {
    Console* console = Start();
    console->Printf("^1red  text   \n");
    console->Printf("\tplain\n");
    console->Printf("caf\xe9\n"); // 7-bit: 0xE9 is written as 'i'
    m_log.Clear();
    ExecuteCommandLine("con_dump logs/c.txt");
    const std::string text = ReadFile(m_userFolder + "/logs/c.txt");
    // Colour codes and trailing blanks are gone, inner blanks stay, and the tab appears as the
    // four cells it skipped.
    const std::string tail = "red  text\r\n    plain\r\ncafi\r\n";
    ASSERT_GE(text.size(), tail.size());
    EXPECT_EQ(text.substr(0, tail.size()), tail); // the leading empty rows are skipped
    EXPECT_EQ(m_log.Texts(LOG_CONSOLE)[0], "dumped console text to file logs/c.txt");

    struct Case {
        const char* line;
        const char* last;
    };
    // Names that climb out of the user folder or start at the root are refused, and exactly one
    // argument is required. The check after the loop makes sure that the refused name left no file
    // one level up.
    const Case cases[] = {
        {"con_dump ../c.txt", "^1failed write file ../c.txt"},
        {"con_dump /tmp/c.txt", "^1failed write file /tmp/c.txt"},
        {"con_dump", "usage: /conDump <file_name>"},
        {"con_dump a b", "usage: /conDump <file_name>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        m_log.Clear();
        ExecuteCommandLine(c.line);
        EXPECT_EQ(m_log.Texts(LOG_CONSOLE).back(), c.last);
    }
    EXPECT_FALSE(fs::exists(fs::path(m_userFolder).parent_path() / "c.txt"));
}

TEST_F(ConsoleTest, HelpDescribesCommandsCvarsAndAliases) {
    Start();
    SetAlias("ct_alias", "echo hi");
    // An alias may share its name with a cvar; help then reports both, the cvar first.
    SetAlias("ct_width", "echo twice");
    struct Case {
        const char* line;
        Lines messages;
    };
    const Case cases[] = {
        {"help con_dump",
         {"type:        console command\nDescription: writes the console text to a file in the user "
          "folder\nparams:      <file_name>\n"}},
        {"help ct_title", {"type:        cvar\ndescription: \n"}},
        {"help ct_alias", {"type:               alias\nsubstituted string: echo hi\n"}},
        {"help ct_width",
         {"type:        cvar\ndescription: screen width of the console test\n",
          "type:               alias\nsubstituted string: echo twice\n"}},
        {"help nothing_here", {"^1identifier not found\n"}},
        {"help", {"usage: /conHelp <command/cvar/alias>"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        m_log.Clear();
        ExecuteCommandLine(c.line);
        EXPECT_EQ(m_log.Texts(LOG_CONSOLE), c.messages);
    }
    // Aliases are not among the things TearDown resets, so the test removes its own.
    RemoveAlias("ct_alias");
    RemoveAlias("ct_width");
}

TEST_F(ConsoleTest, ADisabledConsoleNeverOpens) {
    Console* console = Console::Create(&m_backend);
    EXPECT_FALSE(console->SetOpen(true)); // not initialised
    console->Init(640, 480);
    console->SetEnabled(false);
    // Neither the command nor a direct call may open a disabled console, so each way in is tried
    // on its own.
    ExecuteCommandLine("toggleConsole");
    EXPECT_FALSE(console->IsShown());
    EXPECT_FALSE(console->SetOpen(true));
    EXPECT_FALSE(console->Toggle());
    console->SetEnabled(true);
    ExecuteCommandLine("toggleConsole");
    EXPECT_TRUE(console->IsShown());
    console->HandleEvent({EV_FOCUS_LOST, 0, 0});
    EXPECT_FALSE(console->IsShown());
}

// ---------------------------------------------------------------- drawing

TEST_F(ConsoleTest, TheOpenConsoleCoversItsScreenSize) {
    Console* console = Start();
    FindCvar("con_screenSize")->SetFloat(0.6f);
    console->Printf("hello\n");
    console->SetOpen(true);
    s_input.delta = 0.05f;
    // Ten frames of 0.05 seconds give the console time to slide down to its full size. Resetting
    // before each Draw leaves only the last frame recorded.
    for (int i = 0; i < 10; ++i) {
        m_backend.Reset();
        console->Draw();
    }
    EXPECT_FLOAT_EQ(console->GetShownFraction(), 0.6f);
    ASSERT_EQ(m_backend.m_backgrounds.size(), 1u);
    const float height = 480.0f * 0.6f;
    // 480 * 0.6 is 288 pixels. The single rectangle below is the two-pixel line from 286 to 288 at
    // the bottom edge.
    EXPECT_EQ(m_backend.m_backgrounds[0], (std::vector<float>{640.0f, height, 0.6f}));
    ASSERT_EQ(m_backend.m_rects.size(), 1u);
    EXPECT_FLOAT_EQ(m_backend.m_rects[0][1], height - 2.0f);
    EXPECT_FLOAT_EQ(m_backend.m_rects[0][3], height);

    // The version line ends at the right edge, in red.
    const std::string version = std::string(" ") + crash::GetBuildText();
    ASSERT_FALSE(m_backend.m_texts.empty());
    EXPECT_EQ(m_backend.m_texts[0].text, version);
    EXPECT_EQ(m_backend.m_texts[0].argb, 0xFFFF0000u);
    EXPECT_FLOAT_EQ(m_backend.m_texts[0].x + 8.0f * float(version.size()), 640.0f);
    EXPECT_FLOAT_EQ(m_backend.m_texts[0].y, height - 16.0f - 3.0f);

    // Rows go upwards from three cells above the bottom; the newest first.
    ASSERT_GE(m_backend.m_cells.size(), 2u);
    EXPECT_EQ(m_backend.m_cells[0].text, "hello");
    EXPECT_FLOAT_EQ(m_backend.m_cells[0].y, height - 48.0f);
    EXPECT_FLOAT_EQ(m_backend.m_cells[0].x, 8.0f);
    EXPECT_FLOAT_EQ(m_backend.m_cells[1].y, height - 64.0f);
    const size_t rowsDrawn = m_backend.m_cells.size();
    // Rows stand at 240, 224 and so on up to 0, which is 240 / 16 + 1 = 16 rows.
    EXPECT_EQ(rowsDrawn, size_t(height - 48.0f) / 16 + 1);

    // Scrolled back: a row of marks comes first.
    console->ScrollUp(1);
    m_backend.Reset();
    console->Draw();
    EXPECT_EQ(m_backend.m_cells[0].text.substr(0, 5), "^   ^");
    // "hello" was the newest row and has scrolled out of sight; the row before it is empty.
    EXPECT_EQ(m_backend.m_cells[1].text, "");

    // The input line and its blinking cursor two cells above the bottom.
    Type("/ab");
    s_input.time = 0.3f; // bit 8 of 300 ms is set
    m_backend.Reset();
    console->Draw();
    EXPECT_EQ(m_backend.m_cells.back().text, "/ab");
    EXPECT_FLOAT_EQ(m_backend.m_cells.back().y, height - 32.0f);
    EXPECT_EQ(m_backend.m_texts.back().text, "_");
    EXPECT_EQ(m_backend.m_texts.back().argb, 0xFFE0E0E0u);
    // The margin of 8 pixels and three typed characters of 8 pixels put the cursor at 32.
    EXPECT_FLOAT_EQ(m_backend.m_texts.back().x, 8.0f + 3.0f * 8.0f);
    s_input.time = 0.6f; // and clear in 600 ms
    m_backend.Reset();
    console->Draw();
    EXPECT_NE(m_backend.m_texts.back().text, "_");

    // Closing slides back up and stops drawing.
    console->SetOpen(false);
    // Twenty frames of 0.05 seconds are enough to slide shut. The console still draws while it
    // moves, so the check is made on a frame after that.
    for (int i = 0; i < 20; ++i) console->Draw();
    m_backend.Reset();
    console->Draw();
    EXPECT_TRUE(m_backend.m_backgrounds.empty());
}

TEST_F(ConsoleTest, NotificationsFadeAndStayHiddenWithoutATime) {
    Console* console = Start();
    FindCvar("con_drawNotify")->SetInt(1);
    s_input.time = 8.5f;
    console->Printf("old\n");
    s_input.time = 11.5f;
    console->Printf("new\n");
    s_input.time = 12.0f;
    m_backend.Reset();
    console->Draw();
    ASSERT_EQ(m_backend.m_cells.size(), 1u); // "old" is 3.5 seconds old
    EXPECT_EQ(m_backend.m_cells[0].text, "new");
    EXPECT_FLOAT_EQ(m_backend.m_cells[0].x, 10.0f);
    EXPECT_FLOAT_EQ(m_backend.m_cells[0].y, 20.0f);
    // "new" is half a second old and has used a sixth of its three seconds: 5/6 of 255 is 212.5,
    // cut to 212.
    EXPECT_EQ(m_backend.m_cells[0].alpha, uint8_t((1.0f - 0.5f / 3.0f) * 255.0f));

    // A time of zero must hide the notifications and not be divided by when the fade is worked
    // out.
    FindCvar("con_notifyTime")->SetFloat(0.0f);
    m_backend.Reset();
    console->Draw();
    EXPECT_TRUE(m_backend.m_cells.empty());
    // Set back to three seconds, so that in the last check con_drawNotify alone is what hides
    // them.
    FindCvar("con_notifyTime")->SetFloat(3.0f);
    FindCvar("con_drawNotify")->SetInt(0);
    m_backend.Reset();
    console->Draw();
    EXPECT_TRUE(m_backend.m_cells.empty());
}

} // namespace
} // namespace kyv
