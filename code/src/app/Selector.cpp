/*
 * Shows a list of text items in columns on the screen and reports a mouse click on one of them to
 * a callback. Show cuts the list text into a buffer inside the selector, and the item pointers
 * refer to that buffer until the next Show. Drawing and hit testing both start from ComputeLayout,
 * so the cell under the mouse is the cell that was drawn. One shared instance is made by Create,
 * which also subscribes it to the kernel's mouse events; an item count of zero means hidden, and
 * then neither events nor drawing do anything.
 */
#include "app/Selector.h"

#include <cstdio>
#include <cstring>

#include "core/ConsoleCommand.h"
#include "core/Cvar.h"
#include "core/ImpulseSystem.h"
#include "core/Log.h"
#include "core/TokenList.h"
#include "app/Services.h"
#include "render/CommandStream.h"
#include "render/DebugDraw.h"

namespace kyv {

// Saved and no-save at once: listed with the saved cvars, never written.
Cvar g_cvarSelectorLeftOffset("selector_leftOffset", "400", "Left edge of the debug selector, in pixels",
                              CVAR_SAVED | CVAR_NOSAVE, -3.4028235e38f, 3.4028235e38f);
Cvar g_cvarSelectorTopOffset("selector_topOffset", "10", "Top edge of the debug selector, in pixels",
                             CVAR_SAVED | CVAR_NOSAVE, -3.4028235e38f, 3.4028235e38f);
Cvar g_cvarSelectorSubstrateTrans("selector_substrateTrans", "0.3",
                                  "Opacity of the substrate behind the debug selector",
                                  CVAR_SAVED | CVAR_NOSAVE, -3.4028235e38f, 3.4028235e38f);
Cvar g_cvarSelectorBaseColor(CVAR_COLOR, "selector_baseColor", "0 0 0 200",
                             "Colour of the debug selector's items", CVAR_SAVED | CVAR_NOSAVE);

namespace {

constexpr int32_t kEventMouseDown = 107;
constexpr int32_t kEventMouseUp = 108;
constexpr int32_t kEventMouseMove = 109;
// Mouse move events give positions on a 1024x768 screen, which HandleEvent scales to the real
// size; button events are taken as pixels.
constexpr float kVirtualWidth = 1024.0f;
constexpr float kVirtualHeight = 768.0f;
constexpr uint32_t kMarkColour = 0xFF8054;
constexpr uint32_t kHoverColour = 0x305030;
constexpr float kCellOpacity = 0.5f;

Selector* g_selector = nullptr;

void HideCommand(const CommandArgs&) {
    // The command stays registered after Destroy, so it can run with no selector.
    if (g_selector) g_selector->Hide();
}

} // namespace

Selector::Selector() = default;

// Leaves the kernel first, so that it holds no module pointer to a deleted selector; a negative
// slot means it never joined.
Selector::~Selector() {
    if (m_slot >= 0) {
        if (Kernel* kernel = GetKernel()) kernel->RemoveModule(m_slot);
    }
    if (g_selector == this) g_selector = nullptr;
}

Selector* Selector::Create() {
    // Later calls return the same object and do not subscribe it a second time.
    if (g_selector) return g_selector;
    g_selector = new Selector();
    RegisterCommands();
    // The module index is kept so destruction can leave the kernel; the
    // subscriptions go with the slot.
    if (Kernel* kernel = GetKernel()) {
        g_selector->m_slot = kernel->AddModule(g_selector);
        if (g_selector->m_slot >= 0) {
            kernel->Subscribe(g_selector->m_slot, kEventMouseDown);
            kernel->Subscribe(g_selector->m_slot, kEventMouseUp);
            kernel->Subscribe(g_selector->m_slot, kEventMouseMove);
        } else {
            KYV_LOG_ERROR("Selector: no kernel slot free, the list will not see the mouse");
        }
    }
    return g_selector;
}

void Selector::RegisterCommands() {
    if (!FindCommand("selector_hide")) RegisterCommand("selector_hide", HideCommand);
}

void Selector::Destroy() {
    delete g_selector; // the destructor clears g_selector
}

Selector* Selector::Get() {
    return g_selector;
}

// Packs the items one after another, each with its terminator: "ab;c" fills five bytes and sets
// the longest length to 2. An item too long for the remaining room is cut, and items beyond the
// buffer or kMaxItems are dropped. Hiding first clears the old marks, so marks for the new list
// must be set after this call. A null text only hides.
void Selector::Show(Callback callback, void* userData, const char* listText) {
    Hide();
    if (!listText) return;
    TextTokens tokens;
    tokens.SetDelimiters(";\n\r");
    tokens.Split(listText);
    uint32_t used = 0;
    for (int32_t i = 0; i < tokens.Count() && m_count < kMaxItems; ++i) {
        const char* token = tokens.Arg(i);
        if (used + 1 >= kBufferSize) break; // no room for another item
        size_t length = std::strlen(token);
        const size_t room = kBufferSize - used - 1;
        if (length > room) length = room;
        char* item = m_buffer + used;
        std::memcpy(item, token, length);
        item[length] = '\0';
        used += uint32_t(length) + 1;
        m_items[m_count++] = item;
        if (int32_t(length) > m_longest) m_longest = int32_t(length);
    }
    m_callback = callback;
    m_userData = userData;
}

void Selector::Hide() {
    m_count = 0;
    m_longest = 0;
    std::memset(m_marks, 0, sizeof m_marks);
    m_hovered = -1;
    m_pressed = -1; // a press on the old list never clicks the new one
    m_callback = nullptr;
    m_userData = nullptr;
}

const char* Selector::GetItem(int32_t index) const {
    if (index < 0 || index >= m_count) return nullptr;
    return m_items[index];
}

// The bound is the capacity, not the current count. Marks are stored 32 to a word: index 37 is bit
// 5 of word 1.
void Selector::SetMarked(int32_t index, bool marked) {
    if (index < 0 || index >= kMaxItems) return;
    const uint32_t bit = 1u << (index & 31);
    if (marked)
        m_marks[index >> 5] |= bit;
    else
        m_marks[index >> 5] &= ~bit;
}

bool Selector::IsMarked(int32_t index) const {
    if (index < 0 || index >= kMaxItems) return false;
    return (m_marks[index >> 5] >> (index & 31)) & 1u;
}

// With m_text unset, the game services must already hold a text service.
TextService& Selector::Text() const {
    return m_text ? *m_text : *GetGameServices().text;
}

// Items run down a column before the next one starts. With rows 14 pixels high, a top offset of 10
// and a height of 768, 748 / 14 gives 53 rows, so 60 items need (60 + 52) / 53 = 2 columns.
Selector::Layout Selector::ComputeLayout() const {
    int cellWidth = 0;
    int cellHeight = 0;
    Text().GetDebugCellSize(cellWidth, cellHeight);
    Layout layout;
    layout.left = g_cvarSelectorLeftOffset.GetFloat();
    layout.top = g_cvarSelectorTopOffset.GetFloat();
    layout.rowHeight = cellHeight + 2;
    const float screenHeight = float(CvarIntOr("r_height", int32_t(kVirtualHeight)));
    // The upper limit keeps the conversion to int32_t in range when the top offset is hugely
    // negative.
    const float rows = (screenHeight - 2.0f * layout.top) / float(layout.rowHeight);
    // At least one row, so a tall offset still lays the items out.
    layout.rowsPerColumn = rows >= 1.0f && rows < 1e9f ? int32_t(rows) : 1;
    layout.columnWidth = m_longest * cellWidth + 4;
    layout.columns = (m_count + layout.rowsPerColumn - 1) / layout.rowsPerColumn;
    return layout;
}

// The inverse of the cell placement in Draw: with 53 rows, column 1 and row 4 give item 57. The
// empty cells below the last item give -1, as does the right edge itself, where the column comes
// out one too high.
int32_t Selector::ItemAt(float x, float y) const {
    if (m_count == 0) return -1;
    const Layout layout = ComputeLayout();
    const float dx = x - layout.left;
    const float dy = y - layout.top;
    if (dx < 0.0f || dx > float(layout.columnWidth) * float(layout.columns)) return -1;
    if (dy <= 0.0f || dy >= float(layout.rowHeight) * float(layout.rowsPerColumn)) return -1;
    const int32_t column = int32_t(dx / float(layout.columnWidth));
    const int32_t row = int32_t(dy / float(layout.rowHeight));
    const int64_t index = int64_t(layout.rowsPerColumn) * column + row;
    if (index >= m_count) return -1;
    return int32_t(index);
}

bool Selector::HandleEvent(const KernelEvent& event) {
    if (m_count == 0) return false;
    // Cleared before the hit test, so the highlight goes when the mouse leaves the items; a button
    // event also clears it until the next move.
    m_hovered = -1;
    float x = 0.0f;
    float y = 0.0f;
    switch (event.id) {
    case kEventMouseDown:
    case kEventMouseUp: {
        // Both coordinates share one parameter, x in the low 16 bits and y in the high: 0x00200190
        // is x 400, y 32. The signed casts keep positions left of or above the origin negative.
        const uint32_t packed = uint32_t(event.param2);
        x = float(int16_t(packed & 0xFFFFu));
        y = float(int16_t(packed >> 16));
        break;
    }
    case kEventMouseMove:
        x = EventParamToFloat(event.param1) * float(CvarIntOr("r_width", 1024)) / kVirtualWidth;
        y = EventParamToFloat(event.param2) * float(CvarIntOr("r_height", 768)) / kVirtualHeight;
        break;
    default:
        return false;
    }
    const int32_t item = ItemAt(x, y);
    if (item < 0) return false;
    if (event.id == kEventMouseDown) {
        m_pressed = item;
    } else if (event.id == kEventMouseUp) {
        // A click counts only when the release lands on the item that was last pressed.
        if (item == m_pressed && m_callback) {
            m_pressed = -1;
            // The callback may show a new list over the buffer the item lives
            // in, or destroy the selector: it gets a copy, and nothing of the
            // selector is read after it.
            char text[kBufferSize];
            std::snprintf(text, sizeof text, "%s", m_items[item]);
            m_callback(m_userData, item, text);
        }
    } else {
        m_hovered = item;
    }
    return true;
}

void Selector::Draw() {
    if (m_count == 0) return;
    const Layout layout = ComputeLayout();
    const uint32_t textColour = g_cvarSelectorBaseColor.m_value.color;
    // A single short column gets a backdrop just as high as its items; with several columns each
    // backdrop has the full height.
    const int32_t rowsUsed = m_count < layout.rowsPerColumn ? m_count : layout.rowsPerColumn;
    const float listTop = layout.top - 3.0f;
    const float listBottom = layout.top + float(rowsUsed * layout.rowHeight) + 3.0f;

    using rend::DebugRect;
    rend::PushBlendMode(2);
    const float substrate = g_cvarSelectorSubstrateTrans.GetFloat();
    rend::DebugDrawRect2D(DebugRect{layout.left - 6.0f, listTop, layout.left - 2.0f, listBottom}, 0xFFFFFF,
                          substrate);
    for (int32_t c = 0; c < layout.columns; ++c) {
        // Starts two pixels left of the cells, exactly where the narrow strip drawn before the
        // loop ends, so the strips meet without overlapping.
        const float x0 = layout.left + float(c * layout.columnWidth) - 2.0f;
        rend::DebugDrawRect2D(DebugRect{x0, listTop, x0 + float(layout.columnWidth), listBottom}, 0xFFFFFF,
                              substrate);
    }
    auto cell = [&](int32_t i) {
        const float x = layout.left + float((i / layout.rowsPerColumn) * layout.columnWidth);
        const float y = layout.top + float((i % layout.rowsPerColumn) * layout.rowHeight);
        return DebugRect{x, y, x + float(layout.columnWidth), y + float(layout.rowHeight)};
    };
    for (int32_t i = 0; i < m_count; ++i) {
        if (IsMarked(i)) rend::DebugDrawRect2D(cell(i), kMarkColour, kCellOpacity);
    }
    // Drawn after the marks, so a marked item under the mouse shows both colours blended.
    if (m_hovered >= 0 && m_hovered < m_count)
        rend::DebugDrawRect2D(cell(m_hovered), kHoverColour, kCellOpacity);
    rend::PopBlendMode();

    // The texts over the cells, as a debug text run of their own: its flush
    // pops the blend mode its begin pushed.
    TextService& text = Text();
    text.BeginDebugText();
    // Uses the same placement as the cell lambda above; a change to one must be made in the other
    // and in ItemAt, or texts, highlights and clicks drift apart.
    for (int32_t i = 0; i < m_count; ++i) {
        const float x = layout.left + float((i / layout.rowsPerColumn) * layout.columnWidth);
        const float y = layout.top + float((i % layout.rowsPerColumn) * layout.rowHeight);
        text.DrawDebugText(x, y, textColour, m_items[i]);
    }
    text.FlushDebugText();
}

} // namespace kyv
