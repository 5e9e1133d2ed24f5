#pragma once
// The DummyMenu: a plain developer menu drawn over the game. Its entries come
// from the global table `DummyMenu` of "scripts/DummyMenu.lua"; each shows a
// label and optionally a cvar's value (an integer cvar may name its values
// through an "enum" array). The selection moves with MoveUp / MoveDown and
// Confirm queues the entry's "cmd" on the console command buffer.
//
// Limits: labels keep 31 characters; at most kMaxItems entries are read (the
// rest of a longer table is left out with one WARNING).
// Threads: main thread only (console commands, game start, the 2-D drawing).
#include <cstdint>

namespace kyv {

class Cvar;
class TextService;

// "dummyMenu": the menu is shown and takes the menu keys while it is on.
extern Cvar g_cvarDummyMenu;

class DummyMenu {
public:
    static constexpr uint32_t kLabelSize = 32;
    static constexpr uint32_t kMaxItems = 4096;
    static constexpr const char* kScriptFile = "scripts/DummyMenu.lua";
    static constexpr const char* kTableName = "DummyMenu";

    // The rows drawn for a screen height and the debug font's line height.
    struct Layout {
        uint32_t first = 0;    // first row shown
        uint32_t last = 0;     // one past the last row shown
        uint32_t rows = 0;     // rows that fit, at least 1
        int32_t rowHeight = 0; // line height + 2
    };

    // `dummyMenu` as a truth value.
    static bool IsEnabled();
    // Forgets the items, runs the script and reads the table; without the
    // table the menu has no items. A script that cannot run logs a WARNING
    // (a table an earlier run left is still read).
    static void Load();
    // Frees the items and the script table handle (at shutdown, before the
    // script server closes; Load may run again afterwards).
    static void Free();
    // The list over the game (rectangles through the debug draw, texts
    // through the text service's debug text); nothing while off or empty.
    static void Draw();
    // Runs the selected entry: its "cmd" goes to the command buffer, and the
    // menu closes unless the entry says "hide" = false. Nothing while off.
    static void Confirm();
    // Selection moves, wrapping; nothing while there are no items.
    static void MoveUp();
    static void MoveDown();

    static uint32_t GetItemCount();
    static uint32_t GetSelection();
    // Null outside 0 .. count - 1.
    static const char* GetLabel(uint32_t index);
    static bool HasCvar(uint32_t index);
    // The text a row prints ("label value", the enum name, or the label),
    // cut to `size`; "" for an index outside the list.
    static void FormatRow(uint32_t index, char* out, uint32_t size);

    // The rows shown for the current selection.
    static Layout ComputeLayout(int32_t screenHeight, int32_t lineHeight);

    // For tests: the text service the menu draws with and takes the cell
    // size from (the program's when null).
    static void SetTextService(TextService* text);
};

} // namespace kyv
