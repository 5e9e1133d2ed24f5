#pragma once
// The debug selector: a developer's pick list drawn over the game. A caller
// shows a text of items separated by ";" or line breaks with a callback; the
// list is laid out in columns at a fixed screen position, the item under the
// mouse is highlighted, and a click (press and release over the same item)
// calls the callback with that item. Shown while it holds items.
//
// Limits: 128 items from at most 2047 characters of list text; the rest is
// dropped. Main thread only (kernel events and the frame's 2-D drawing).
#include <cstdint>

#include "core/Kernel.h"

namespace kyv {

class Cvar;
class TextService;

class Selector : public KernelModule {
public:
    static constexpr int32_t kMaxItems = 128;
    static constexpr uint32_t kBufferSize = 2048;

    // (user data, item index, item text)
    using Callback = void (*)(void* userData, int32_t index, const char* text);

    // Layout of the list in screen pixels, from the cvars, r_height and the
    // debug font's cell size.
    struct Layout {
        float left = 0.0f;
        float top = 0.0f;
        int32_t rowHeight = 0;     // cell height + 2
        int32_t rowsPerColumn = 0; // at least 1
        int32_t columnWidth = 0;   // longest item x cell width + 4
        int32_t columns = 0;       // columns the shown items take
    };

    Selector();
    ~Selector() override;
    Selector(const Selector&) = delete;
    Selector& operator=(const Selector&) = delete;

    // The program's selector: made by start-up (registers selector_hide, adds
    // the kernel module and subscribes it to the mouse events 107, 108, 109);
    // Create answers the one that exists already. Destroy removes it from the
    // kernel. Get answers null outside that span.
    static Selector* Create();
    // Registers selector_hide alone (Create does it too, once): start-up
    // calls it with the other commands, before the command line's commands
    // run. Without a selector the command does nothing.
    static void RegisterCommands();
    static void Destroy();
    static Selector* Get();

    // Replaces whatever is shown (as Hide), splits the list text at ";", line
    // feeds and carriage returns (a token starting with a quote runs to the
    // matching quote) and shows the items. A null text shows nothing.
    void Show(Callback callback, void* userData, const char* listText);
    // No items, no marks, no hovered or pressed item, no callback.
    void Hide();
    // The list with its substrate, marks, hovered cell and texts, through the
    // debug draw and the debug text; nothing while hidden.
    void Draw();
    // Mouse handling (only while shown).
    bool HandleEvent(const KernelEvent& event) override;

    bool IsShown() const { return m_count != 0; }
    int32_t GetItemCount() const { return m_count; }
    // Null outside 0 .. count - 1.
    const char* GetItem(int32_t index) const;
    int32_t GetLongestLength() const { return m_longest; }
    int32_t GetHoveredIndex() const { return m_hovered; }
    int32_t GetPressedIndex() const { return m_pressed; }
    // Marked items are drawn highlighted; indices outside 0..127 are ignored.
    void SetMarked(int32_t index, bool marked);
    bool IsMarked(int32_t index) const;
    int32_t GetKernelSlot() const { return m_slot; }

    // The current layout; the item under a screen point or -1.
    Layout ComputeLayout() const;
    int32_t ItemAt(float x, float y) const;

    // For tests: the text service the selector draws its texts with and takes
    // the cell size from (the program's when null).
    void SetTextService(TextService* text) { m_text = text; }

private:
    TextService& Text() const;

    int32_t m_slot = -1;
    char m_buffer[kBufferSize] = {};
    int32_t m_count = 0;
    const char* m_items[kMaxItems] = {};
    int32_t m_longest = 0;
    uint32_t m_marks[kMaxItems / 32] = {};
    int32_t m_hovered = -1;
    int32_t m_pressed = -1;
    Callback m_callback = nullptr;
    void* m_userData = nullptr;
    TextService* m_text = nullptr;
};

extern Cvar g_cvarSelectorLeftOffset;     // "selector_leftOffset"
extern Cvar g_cvarSelectorTopOffset;      // "selector_topOffset"
extern Cvar g_cvarSelectorSubstrateTrans; // "selector_substrateTrans"
extern Cvar g_cvarSelectorBaseColor;      // "selector_baseColor"

} // namespace kyv
