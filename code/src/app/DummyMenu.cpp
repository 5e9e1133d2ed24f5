/*
 * Shows a list of script-defined entries over the screen and runs the command of the selected one.
 * Load executes the script, keeps a handle to its table and builds one item per entry; Draw, the
 * selection moves and Confirm then work on that shared state. Labels are copied at load time,
 * while cvar values, enum names and commands are read from the live table whenever they are
 * needed. The menu's own cvar decides whether Draw and Confirm do anything, and Confirm normally
 * clears it.
 */
#include "app/DummyMenu.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/CommandBuffer.h"
#include "core/Cvar.h"
#include "core/Log.h"
#include "script/ScriptDict.h"
#include "script/ScriptServer.h"
#include "app/Services.h"
#include "render/CommandStream.h"
#include "render/DebugDraw.h"

namespace kyv {

// Not saved: the menu starts closed in every run.
Cvar g_cvarDummyMenu("dummyMenu", "0", "Shows the DummyMenu and hands it the menu keys", 0, 0, 1);

namespace {

constexpr float kLeft = 100.0f;
constexpr float kTop = 100.0f;
constexpr uint32_t kTextColour = 0xFF000000u;
constexpr uint32_t kPanelColour = 0xFFFFFF;
constexpr uint32_t kSelectionColour = 0xFF0000;
constexpr float kPanelAlpha = 0.4f;
constexpr int32_t kDefaultScreenHeight = 768;
// Rows that fit beyond which the hidden ends are marked.
constexpr uint32_t kMarkRowsAbove = 4;
constexpr const char* kHiddenMark = "^0...";

// The part of an entry that is fixed at load time. hasCvar records whether the named cvar was
// registered then, and FormatRow shows a value only for such items.
struct Item {
    char label[DummyMenu::kLabelSize] = {};
    bool hasCvar = false;
};

// Item i always belongs to entry i of table, so one index serves both. selection stays below the
// item count, or is 0 when the list is empty.
struct MenuState {
    std::vector<Item> items; // Global heap through operator new
    uint32_t selection = 0;
    ScriptDict table;        // the script's `DummyMenu` table
    TextService* text = nullptr;
};

// Never destroyed: the table handle must not outlive the script state, so
// Free (at shutdown, before the script server closes) empties it instead.
MenuState& State() {
    static MenuState* state = new MenuState();
    return *state;
}

// A service set through SetTextService takes precedence; otherwise the game's own is fetched on
// each call.
TextService& Text() {
    MenuState& s = State();
    return s.text ? *s.text : *GetGameServices().text;
}

// A label that is too long is cut to fit and still ends in a zero; a null text gives an empty
// label.
void CopyLabel(char (&out)[DummyMenu::kLabelSize], const char* text) {
    std::snprintf(out, sizeof out, "%s", text ? text : "");
}

// The entry table of item i, or false when the entry is no table.
bool EntryAt(uint32_t index, ScriptDict& entry) {
    const MenuState& s = State();
    if (index >= s.items.size() || !s.table) return false;
    return s.table.GetTableAt(int32_t(index), entry);
}

} // namespace

bool DummyMenu::IsEnabled() {
    return g_cvarDummyMenu.GetBool();
}

// Swapping with an empty vector gives the memory back, which clear would not do. The text service
// set by the caller is kept, so a reload still draws through it.
void DummyMenu::Free() {
    MenuState& s = State();
    std::vector<Item>().swap(s.items);
    s.selection = 0;
    s.table.Release();
}

// Starts from an empty menu, so each early return leaves no items. A failed script run is logged
// but does not end the load.
void DummyMenu::Load() {
    Free();
    MenuState& s = State();
    ScriptServer& server = GetScriptServer();
    if (!server.IsStarted()) return;
    // A table an earlier run left is still read, as the global holds it.
    if (!server.ExecuteFile(kScriptFile)) KYV_LOG_WARNING("DummyMenu: %s", server.GetLastMessage());
    ScriptDict globals = server.GetGlobals();
    if (!globals.GetTable(kTableName, s.table)) return;

    const int32_t length = s.table.GetSize();
    if (length <= 0) return;
    uint32_t count = uint32_t(length);
    if (count > kMaxItems) {
        KYV_LOG_WARNING("DummyMenu: %u entries, the first %u are shown", count, kMaxItems);
        count = kMaxItems;
    }
    // Exactly the table's length: the list never grows while it is read.
    s.items.reserve(count);
    // An entry that is no table still gets an item, labelled "unknown", because skipping it would
    // shift later items away from their table index.
    for (uint32_t i = 0; i < count; ++i) {
        Item item;
        ScriptDict entry;
        const char* cvarName = nullptr;
        const char* label = nullptr;
        if (s.table.GetTableAt(int32_t(i), entry)) {
            // The type is tested first, so a number or a missing key leaves the pointer null and
            // the label falls back to the cvar name, then to "unknown".
            if (entry.GetValueType("cvar") == ScriptValueType::String) entry.GetString("cvar", cvarName);
            if (entry.GetValueType("label") == ScriptValueType::String) entry.GetString("label", label);
        }
        item.hasCvar = cvarName && FindCvar(cvarName) != nullptr;
        CopyLabel(item.label, label ? label : cvarName ? cvarName : "unknown");
        s.items.push_back(item);
    }
}

uint32_t DummyMenu::GetItemCount() {
    return uint32_t(State().items.size());
}

uint32_t DummyMenu::GetSelection() {
    return State().selection;
}

const char* DummyMenu::GetLabel(uint32_t index) {
    const MenuState& s = State();
    return index < s.items.size() ? s.items[index].label : nullptr;
}

bool DummyMenu::HasCvar(uint32_t index) {
    const MenuState& s = State();
    return index < s.items.size() && s.items[index].hasCvar;
}

// Writes the label, followed by the cvar's enum name or its plain value when there is one. Output
// is cut at size, and an index past the end gives an empty string.
void DummyMenu::FormatRow(uint32_t index, char* out, uint32_t size) {
    if (!out || size == 0) return;
    out[0] = '\0';
    const MenuState& s = State();
    if (index >= s.items.size()) return;
    const Item& item = s.items[index];
    ScriptDict entry;
    const char* cvarName = nullptr;
    Cvar* cvar = nullptr;
    // The cvar is looked up again: the script may have changed the entry.
    if (item.hasCvar && EntryAt(index, entry) && entry.GetValueType("cvar") == ScriptValueType::String &&
        entry.GetString("cvar", cvarName))
        cvar = FindCvar(cvarName);
    if (!cvar) {
        std::snprintf(out, size, "%s", item.label);
        return;
    }
    if (cvar->GetType() == CVAR_INT && cvar->GetInt() >= 0) {
        ScriptDict names;
        const char* name = nullptr;
        const int32_t value = cvar->GetInt();
        // The value serves as an index into the enum list, so value 2 needs at least three names.
        // A value without a name falls through to the plain text below.
        if (entry.GetTable("enum", names) && names.GetSize() > value && names.GetStringAt(value, name) && name) {
            std::snprintf(out, size, "%s %s", item.label, name);
            return;
        }
    }
    std::snprintf(out, size, "%s %s", item.label, cvar->GetString());
}

// Picks the rows that fit and keeps the selection near the middle. With height 768 and line height
// 14, a row takes 16 and 568 / 16 gives 35 rows. Of 50 items, selection 20 shows 3 to 37, and
// selection 45 is held back to 15 to 49.
DummyMenu::Layout DummyMenu::ComputeLayout(int32_t screenHeight, int32_t lineHeight) {
    Layout layout;
    const uint32_t count = GetItemCount();
    // The added 2 also keeps the divisor below above zero when the line height is zero or
    // negative.
    layout.rowHeight = (lineHeight > 0 ? lineHeight : 0) + 2;
    const int32_t fit = (screenHeight - 200) / layout.rowHeight;
    layout.rows = fit >= 1 ? uint32_t(fit) : 1u;
    // Signed 64-bit arithmetic lets the start go negative near the top or with a short list. The
    // end clamp comes first and the zero clamp last, so 10 items in 35 rows go from -25 to 0.
    int64_t first = int64_t(State().selection) - int64_t(layout.rows / 2);
    if (first > int64_t(count) - int64_t(layout.rows)) first = int64_t(count) - int64_t(layout.rows);
    if (first < 0) first = 0;
    layout.first = uint32_t(first);
    const uint64_t last = uint64_t(layout.first) + layout.rows;
    layout.last = last < count ? uint32_t(last) : count;
    return layout;
}

void DummyMenu::Draw() {
    if (!IsEnabled() || GetItemCount() == 0) return;
    int cellWidth = 0;
    int cellHeight = 0;
    TextService& text = Text();
    text.GetDebugCellSize(cellWidth, cellHeight);
    const Cvar* heightCvar = FindCvar("r_height");
    const Layout layout = ComputeLayout(heightCvar ? heightCvar->GetInt() : kDefaultScreenHeight, cellHeight);
    const float rowHeight = float(layout.rowHeight);
    const float right = float(cellWidth) * float(kLabelSize);
    // The selection's position within the visible window, not within the whole list.
    const float selected = float(int64_t(State().selection) - int64_t(layout.first));

    // Must be matched by the PopBlendMode after the two rectangles, so that the text and later
    // drawing do not inherit this mode.
    rend::PushBlendMode(2);
    rend::DebugDrawRect2D(rend::DebugRect{kLeft - 2.0f, kTop - 2.0f, right + 122.0f,
                                          float(layout.last - layout.first) * rowHeight + 102.0f},
                          kPanelColour, kPanelAlpha);
    // The bar reaches one unit beyond its row on both sides. With row height 16 and the fourth
    // visible row selected, it spans 147 to 165 around text drawn at 148.
    rend::DebugDrawRect2D(rend::DebugRect{kLeft - 1.0f, selected * rowHeight + 99.0f, right + 121.0f,
                                          (selected + 1.0f) * rowHeight + 101.0f},
                          kSelectionColour, kPanelAlpha);
    rend::PopBlendMode();

    const uint32_t count = GetItemCount();
    // A mark replaces the row it stands on. With five rows or more the selection sits at least two
    // rows from a cut-off end, so its own text is never hidden.
    const bool marks = layout.rows > kMarkRowsAbove;
    char row[DummyMenu::kLabelSize + 256];
    text.BeginDebugText();
    for (uint32_t i = layout.first; i < layout.last; ++i) {
        const float y = kTop + float(i - layout.first) * rowHeight;
        const bool hiddenAbove = i == layout.first && layout.first > 0;
        const bool hiddenBelow = i + 1 == layout.last && layout.last < count;
        if (marks && (hiddenAbove || hiddenBelow)) {
            text.DrawDebugText(kLeft, y, kTextColour, kHiddenMark);
            continue;
        }
        FormatRow(i, row, sizeof row);
        text.DrawDebugText(kLeft, y, kTextColour, row);
    }
    text.FlushDebugText();
}

// Queues the selected entry's command and closes the menu unless the entry sets hide to false. An
// entry that is no longer a table just closes it.
void DummyMenu::Confirm() {
    if (!IsEnabled()) return;
    MenuState& s = State();
    if (s.items.empty()) return;
    ScriptDict entry;
    if (!EntryAt(s.selection, entry)) {
        g_cvarDummyMenu.SetInt(0);
        return;
    }
    const char* command = nullptr;
    if (entry.GetValueType("cmd") == ScriptValueType::String && entry.GetString("cmd", command) && command &&
        command[0]) {
        // Its own line: the text runs with the next execution of the buffer
        // and never joins whatever was queued before it.
        std::string line(command);
        line += '\n';
        GetCommandBuffer().Append(line.c_str());
    }
    // A missing hide key counts as true. The command is only queued at this point, so the menu is
    // already closed when it runs.
    if (entry.GetBoolDef("hide", true)) g_cvarDummyMenu.SetInt(0);
}

void DummyMenu::MoveUp() {
    MenuState& s = State();
    const uint32_t count = GetItemCount();
    if (count == 0) return;
    // Adding count before subtracting keeps the unsigned value from going below zero. With 5
    // items, selection 0 gives (0 + 5 - 1) % 5 = 4, the last entry.
    s.selection = uint32_t((uint64_t(s.selection) + count - 1) % count);
}

void DummyMenu::MoveDown() {
    MenuState& s = State();
    const uint32_t count = GetItemCount();
    if (count == 0) return;
    s.selection = uint32_t((uint64_t(s.selection) + 1) % count);
}

// Passing null goes back to the game's text service. The pointer is only stored, so the object
// must outlive its use by Draw.
void DummyMenu::SetTextService(TextService* text) {
    State().text = text;
}

} // namespace kyv
