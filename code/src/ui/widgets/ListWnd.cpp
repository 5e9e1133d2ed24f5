// ListWnd: items, geometry, the scroll bar, selection, hover, activation,
// input, properties and the common script methods of the lists (see
// ListWnd.h).
#include "ui/widgets/ListWnd.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "core/StringUtils.h"
#include "ui/UiEvents.h"
#include "ui/UiManager.h"
#include "ui/UiScriptCallbacks.h"
#include "ui/widgets/ButtonWnd.h"
#include "ui/widgets/ScrollWnd.h"

namespace kyv {

namespace listwnd {
namespace {

// Keeps a row or column of items of varying extent in a window, with a selected item, a hovered
// item and a scroll bar made on demand. Changes to the list run in a fixed order: measure extents,
// add up offsets, find the item under the mouse again, then refresh the bar. Item offsets do not
// depend on scrolling; the bar's position is subtracted when a rect is asked for, so hit tests,
// drawing and visibility share one calculation. Measuring, drawing, deleting and change notices go
// to the window's script first and fall back to native methods. Script code may change the list
// meanwhile, so indexes are checked again after such calls.
constexpr float kEpsilon = 0.001f;

// The script's own steps of a list.
constexpr int32_t kCbMeasureItem = 48;
// Called by DrawItems with the item index and eight numbers: the item's rect, then its visible
// part.
constexpr int32_t kCbDrawItem = 49;
constexpr int32_t kCbDeleteItem = 50;
constexpr int32_t kCbOnChangeSelectedItem = 51;
constexpr int32_t kCbOnChangeOverroledItem = 52;

// Pairs each style bit with its text name. Both directions of conversion read this table, so a
// style missing here can be neither read from text nor written to it.
constexpr ButtonWnd::StyleName kStyleNames[] = {
    {ListWnd::kStyleVertical, "LS_VERTICAL"},
    {ListWnd::kStyleHorizontal, "LS_HORIZONTAL"},
    {ListWnd::kStyleHideScrollWhenNoScroll, "LS_HIDE_SCROLLBARS_WHEN_NO_SCROLL"},
    {ListWnd::kStyleSelectionByWheel, "LS_CHANGE_SELECTION_BY_WHEEL"},
    {ListWnd::kStyleSorted, "LS_SORTED"},
    {ListWnd::kStyleDeleteItemsOnRemoving, "LS_DELETE_ITEMS_ON_REMOVING"},
    {ListWnd::kStyleSelectByMouseMove, "LS_SELECT_BY_MOUSE_MOVE"},
    {ListWnd::kStyleActivateBySingleClick, "LS_ACTIVATE_ITEM_BY_SINGLE_CLICK"},
};
constexpr size_t kNumStyleNames = sizeof(kStyleNames) / sizeof(kStyleNames[0]);

// Empty: no extent along either axis.
bool IsEmpty(const UiRect& rect) {
    // An area that is flat along one axis only, such as 100 by 0, does not count as empty. Adding
    // before subtracting also makes a width too small to change left count as none.
    return (rect.left + rect.width) - rect.left == 0.0f && rect.top - (rect.top + rect.height) == 0.0f;
}

// Used to tell whether a rect survived clipping whole. The tolerance absorbs the rounding that
// clipping arithmetic can leave in otherwise equal edges.
bool NearlyEqual(const UiRect& a, const UiRect& b) {
    return std::fabs(a.left - b.left) <= kEpsilon && std::fabs(a.top - b.top) <= kEpsilon &&
           std::fabs(a.width - b.width) <= kEpsilon && std::fabs(a.height - b.height) <= kEpsilon;
}

// Without a UI manager the event is dropped, so the list can be used before one exists or after it
// is gone.
void SendListEvent(int32_t id, int32_t sender, const UiValue& value1, const UiValue& value2) {
    if (UiManager* ui = UiManager::Get())
        ui->SendUiEvent(id, sender, kUiNoHandle, kUiDeliverNextFrame, value1, value2);
}

} // namespace
} // namespace listwnd

// One table shared by all lists. An id found here is handled by this class, and one that is not
// goes on to Wnd.
UiPropertyTable ListWnd::s_listProperties;

ListWnd::ListWnd() = default;

ListWnd::~ListWnd() {
    ReleaseListParts();
}

// Reuses the button's style parser with the list's own table, so both kinds of window share one
// text format.
uint32_t ListWnd::ListStyleFromNames(const char* text) {
    return ButtonWnd::ParseStyleText(text, listwnd::kStyleNames, listwnd::kNumStyleNames);
}

std::string ListWnd::ListStyleToNames(uint32_t style) {
    return ButtonWnd::StyleText(style, listwnd::kStyleNames, listwnd::kNumStyleNames);
}

// Leaves exactly one orientation bit set, with vertical winning. Both bits or neither give
// vertical; horizontal alone stays horizontal. IsVertical and the layout code can then treat
// orientation as a plain two-way choice.
uint32_t ListWnd::NormalizeListStyle(uint32_t style) {
    if ((style & kStyleVertical) || !(style & kStyleHorizontal))
        return (style & ~kStyleHorizontal) | kStyleVertical;
    return style & ~kStyleVertical;
}

bool ListWnd::HasSavedProperties() const {
    return s_listProperties.HasSaved() || Wnd::HasSavedProperties();
}

// --- Lifecycle ---------------------------------------------------------------------------------

void ListWnd::ReleaseListParts() {
    // Blocks a nested release, which removing the bar or deleting items through script could
    // start.
    if (m_shuttingDown) return;
    m_shuttingDown = 1;
    const int32_t bar = m_scrollHandle;
    // The handle is cleared before the bar is removed, so code that runs during the removal no
    // longer finds a bar through this list.
    m_scrollHandle = kUiNoHandle;
    UiManager* ui = UiManager::Get();
    if (bar != kUiNoHandle && ui) ui->RemoveUiObj(bar);
    // With the shutdown flag up this deletes and clears the items but skips reselecting, hover and
    // the scroll bar. Refreshing the bar here could create a new one straight after the old one
    // was removed.
    RemoveAllItems();
    m_shuttingDown = 0;
}

void ListWnd::Shutdown() {
    ReleaseListParts();
    // ReleaseListParts lowers the flag when it ends, so it is raised again to cover the base
    // shutdown. A further release reached from there returns at once.
    m_shuttingDown = 1;
    Wnd::Shutdown();
    m_shuttingDown = 0;
}

bool ListWnd::PostLoad() {
    const bool ok = Wnd::PostLoad();
    // A child named "scroll" that really is a ScrollWnd is adopted as the list's bar. Otherwise
    // one is built from the prototype, which names its bar the same way.
    const Wnd* child = GetChildByName("scroll");
    if (child && KyvCast<ScrollWnd>(child))
        m_scrollHandle = child->GetHandle();
    else
        GetOrCreateScrollBar();
    // Forced, because a bar that was loaded as a child already counts as shown and would otherwise
    // keep its loaded place and page size.
    UpdateScrollBar(true);
    return ok;
}

// The bar's place and page size derive from the window's size, so the update is forced even though
// the bar may already be showing.
void ListWnd::SetRect(const UiRect& rect) {
    Wnd::SetRect(rect);
    UpdateScrollBar(true);
}

void ListWnd::OnAfterShowOnScreen() {
    Wnd::OnAfterShowOnScreen();
    // Drops a hover left from before the window was shown; the next mouse move or layout change
    // finds the current one.
    SetOverroledItem(-1);
}

void ListWnd::SubscribeOnEvents() {
    Wnd::SubscribeOnEvents();
    UiManager* ui = UiManager::Get();
    // Subscriptions are keyed by handle, so a window that has none yet cannot be subscribed.
    if (!ui || GetHandle() == kUiNoHandle) return;
    ui->SubscribeUiObjOnEvent(GetHandle(), kUiEvVScrollChange);
    ui->SubscribeUiObjOnEvent(GetHandle(), kUiEvHScrollChange);
}

void ListWnd::OnUiEvent(const UiEvent& event) {
    if (event.id == kUiEvVScrollChange || event.id == kUiEvHScrollChange) {
        // Scrolling moves items under a mouse that may be standing still, so hover is worked out
        // again. The result comes from the current bar position and mouse, not from the event's
        // values.
        UpdateOverroledItem();
        return;
    }
    Wnd::OnUiEvent(event);
}

// --- Items -------------------------------------------------------------------------------------

int32_t ListWnd::InsertItem(const ListItem& item, int32_t index) {
    // An index equal to the count is allowed and appends; a lower one pushes later items back.
    // Anything else returns -1 and leaves the list alone.
    if (index < 0 || index > GetNumItems()) return -1;
    // Only the handle and text are taken from the caller. Extent and offset belong to the layout
    // and are worked out below.
    ListItem record;
    record.handle = item.handle;
    record.text = item.text;
    m_items.insert(m_items.begin() + index, std::move(record));
    // Measuring has to come before positioning, since the offsets of later items are sums of the
    // extents before them.
    MeasureItems(1, index);
    UpdateItemPositions(index);
    UpdateOverroledItem();
    UpdateScrollBar(false);
    return index;
}

// Replaces the content in place. The old content gets its deletion step first if the style asks
// for it, and the selection is left as it is.
void ListWnd::SetItem(int32_t index, const ListItem& item) {
    if (!IsValidIndex(index)) return;
    if (m_listStyle & kStyleDeleteItemsOnRemoving) DeleteItemScriptFirst(index);
    // The deletion's script may have changed the list.
    if (!IsValidIndex(index)) return;
    m_items[size_t(index)].handle = item.handle;
    m_items[size_t(index)].text = item.text;
    MeasureItems(1, index);
    // The replaced item keeps its own offset, because that depends only on the items before it.
    // For the last item the start is past the end and the call does nothing.
    UpdateItemPositions(index + 1);
    UpdateOverroledItem();
    UpdateScrollBar(false);
}

void ListWnd::RemoveItem(int32_t index) {
    if (!IsValidIndex(index)) return;
    // The deletion step runs while the item is still in the list, so a script can read its data by
    // index. The index is tested again afterwards because that script may have removed items.
    if (m_listStyle & kStyleDeleteItemsOnRemoving) DeleteItemScriptFirst(index);
    if (!IsValidIndex(index)) return;
    m_items.erase(m_items.begin() + index);
    // The item that moved into the gap and those after it get new offsets. Removing the last item
    // leaves nothing to move.
    UpdateItemPositions(index);
    ReselectAfterRemoval();
    UpdateOverroledItem();
    UpdateScrollBar(false);
}

void ListWnd::RemoveAllItems() {
    // The count is read on each pass because a deletion script may shorten the list.
    if (m_listStyle & kStyleDeleteItemsOnRemoving)
        for (int32_t index = 0; index < GetNumItems(); ++index) DeleteItemScriptFirst(index);
    m_items.clear();
    if (m_shuttingDown) return;
    ReselectAfterRemoval();
    UpdateOverroledItem();
    UpdateScrollBar(false);
}

// Gives the script the first chance; the native DeleteItem runs only if the script did not take
// the call.
void ListWnd::DeleteItemScriptFirst(int32_t index) {
    if (!CallScript(listwnd::kCbDeleteItem, nullptr, index)) DeleteItem(index);
}

// Keeps the selected index while it is still in range and otherwise falls back to the last item,
// or to -1 for an empty list. With three items and index 2 selected, removing one leaves two, so
// index 1 becomes selected. A list with no selection also ends up on its last item.
void ListWnd::ReselectAfterRemoval() {
    int32_t index = -1;
    if (!m_items.empty()) index = IsValidIndex(m_selectedItem) ? m_selectedItem : GetNumItems() - 1;
    SelectItem(index, kReasonOther);
}

// Fallback extent along the scrolling axis, used when no script measures the item.
float ListWnd::MeasureItem(int32_t index) {
    (void)index;
    return 0.0f;
}

// Draws without asking the script, so a script's own draw step can call this for the native
// drawing without calling itself again.
void ListWnd::DrawItem(int32_t index, const UiRect& item, const UiRect& visible) {
    DrawItemRects(index, item, visible);
}

void ListWnd::DrawItemRects(int32_t index, const UiRect& item, const UiRect& visible) {
    (void)index;
    (void)item;
    (void)visible;
}

// Does nothing at this level: erasing the record is left to the caller, after this hook.
void ListWnd::DeleteItem(int32_t index) {
    (void)index;
}

// Stores the extent of count items starting at first; a negative count means to the end of the
// list. Offsets are not touched, so UpdateItemPositions must follow.
void ListWnd::MeasureItems(int32_t count, int32_t first) {
    if (first < 0) return;
    const UiCallbackInfo* info = FindUiCallback(listwnd::kCbMeasureItem);
    for (int32_t index = first; index < GetNumItems() && (count < 0 || index < first + count); ++index) {
        float extent = 0.0f;
        UiValue answer;
        // The script's answer is used only if the script table is valid, the callback is known and
        // the call succeeds. Otherwise the native MeasureItem supplies the extent.
        if (m_scriptTable.IsValid() && info && CallScriptCallback(m_scriptTable, info, &answer, index))
            extent = answer.ToFloat();
        else
            extent = MeasureItem(index);
        // The script may have removed items meanwhile.
        if (IsValidIndex(index)) m_items[size_t(index)].extent = extent;
    }
}

// Rebuilds offsets from first onwards, trusting the offset and extent of the item before it. With
// extents 20, 30 and 10 and a gap of 5, the offsets become 0, 25 and 60.
void ListWnd::UpdateItemPositions(int32_t first) {
    if (first < 0 || first >= GetNumItems()) return;
    // The first item has no predecessor to add to, so it is fixed at 0 and the loop starts at the
    // second.
    if (first == 0) {
        m_items[0].offset = 0.0f;
        first = 1;
    }
    for (size_t i = size_t(first); i < m_items.size(); ++i)
        m_items[i].offset = m_items[i - 1].offset + m_items[i - 1].extent + m_spaceBwItems;
}

void ListWnd::RecalcLayot() {
    UpdateScrollBar(true);
    MeasureItems(-1, 0);
    UpdateItemPositions(0);
}

void ListWnd::SetSpaceBwItems(float space) {
    m_spaceBwItems = space;
    // Starts at 1 because no gap stands before the first item, whose offset stays 0.
    UpdateItemPositions(1);
    UpdateOverroledItem();
    UpdateScrollBar(false);
}

void ListWnd::SetListStyle(uint32_t style) {
    const uint32_t old = m_listStyle;
    m_listStyle = NormalizeListStyle(style);
    // The exclusive or leaves only the bits that changed, so the bar is refreshed just when its
    // hiding rule was switched.
    if ((old ^ m_listStyle) & kStyleHideScrollWhenNoScroll) UpdateScrollBar(false);
}

// --- Geometry ----------------------------------------------------------------------------------

ScrollWnd* ListWnd::GetShownScrollBar() const {
    UiManager* ui = UiManager::Get();
    if (!ui || m_scrollHandle == kUiNoHandle) return nullptr;
    // Looked up by handle each time rather than kept as a pointer, so a bar removed elsewhere is
    // not reached through a stale address.
    ScrollWnd* bar = KyvCast<ScrollWnd>(ui->GetWnd(m_scrollHandle));
    // Shown means being a child of this list. A hidden bar still exists and keeps its handle, but
    // has been detached.
    return bar && bar->GetParent() == this ? bar : nullptr;
}

float ListWnd::GetScrollPos() const {
    const ScrollWnd* bar = GetShownScrollBar();
    // With no bar showing, items lie at their unscrolled places.
    return bar ? bar->GetPos() : 0.0f;
}

// The rect is relative to this window, not to the screen, and is not clipped. In a vertical list
// an item at offset 40, with a client top of 5 and a scroll position of 30, has its top at 15.
// Across the scrolling axis it fills the client area. An invalid index gives a default rect.
UiRect ListWnd::GetItemRect(int32_t index) const {
    if (!IsValidIndex(index)) return UiRect{};
    const ListItem& item = m_items[size_t(index)];
    const float scroll = GetScrollPos();
    if (IsVertical())
        return UiRect{m_clientRect.left, item.offset + m_clientRect.top - scroll, m_clientRect.width,
                      item.extent};
    return UiRect{item.offset + m_clientRect.left - scroll, m_clientRect.top, item.extent,
                  m_clientRect.height};
}

// Takes a point relative to this window. A point in the gap between two items gives -1.
int32_t ListWnd::GetItemAtPoint(float x, float y) const {
    for (int32_t index = 0; index < GetNumItems(); ++index) {
        const UiRect rect = GetItemRect(index);
        // The near edges belong to the item and the far edges do not, so where two items touch,
        // the shared edge belongs to the later one.
        if (x >= rect.left && x < rect.left + rect.width && y >= rect.top && y < rect.top + rect.height)
            return index;
    }
    return -1;
}

// A partly visible item counts here, while GetTopItem wants a whole one.
bool ListWnd::IsItemVisible(int32_t index) const {
    return IsValidIndex(index) && !listwnd::IsEmpty(IntersectRect(GetItemRect(index), m_clientRect));
}

// Finds the first item that clipping to the client area leaves unchanged. An item longer than the
// client area never qualifies, so a list can have items in view and still return -1.
int32_t ListWnd::GetTopItem() const {
    for (int32_t index = 0; index < GetNumItems(); ++index) {
        const UiRect rect = GetItemRect(index);
        if (listwnd::NearlyEqual(IntersectRect(rect, m_clientRect), rect)) return index;
    }
    return -1;
}

// The gaps lie only between items: three items of 20 with a gap of 5 make 60 + 10 = 70.
float ListWnd::GetItemsSummarySize() const {
    float sum = 0.0f;
    for (const ListItem& item : m_items) sum += item.extent;
    return sum + float(GetNumItems() - 1) * m_spaceBwItems;
}

void ListWnd::EnsureItemVisible(int32_t index, bool alignEnd) {
    ScrollWnd* bar = GetShownScrollBar();
    if (!bar || !IsValidIndex(index)) return;
    const UiRect rect = GetItemRect(index);
    // An item already wholly in view causes no scrolling, whichever end was asked for.
    if (listwnd::NearlyEqual(IntersectRect(rect, m_clientRect), rect)) return;
    const ListItem& item = m_items[size_t(index)];
    const float clientExtent = IsVertical() ? m_clientRect.height : m_clientRect.width;
    // Brings the item's end to the end of the client area, or its start to the start. For offset
    // 100, extent 20 and a client extent of 80, aligning the end scrolls to 40 and aligning the
    // start to 100.
    bar->SetPos(alignEnd ? item.offset + item.extent - clientExtent : item.offset, ScrollWnd::kReasonOther);
}

// --- Client area and scroll bar ----------------------------------------------------------------

float ListWnd::GetScrollRange() const {
    // The sum counts one gap fewer than there are items, so an empty list is answered before it is
    // taken.
    if (m_items.empty()) return 0.0f;
    const float total = GetItemsSummarySize();
    // Taken from the window and its margins along the scrolling axis, which the bar's presence
    // does not change. Showing or hiding the bar therefore cannot alter the range that decided it.
    const float client = IsVertical() ? m_rect.height - m_clientTop - m_clientBottom
                                      : m_rect.width - m_clientLeft - m_clientRight;
    // Never negative. A height of 100 with margins of 5 and 5 leaves 90, so items totalling 150
    // give a range of 60, and items totalling 80 give 0.
    return client > 0.0f && total > client ? total - client : 0.0f;
}

// Works out the item area relative to the window. A shown bar replaces the margin on its side with
// its own margin, the gap and its thickness. For a vertical list 200 wide with a left margin of 5,
// a bar 16 wide, a bar margin of 2 and a gap of 3, the client width is 200 - 5 - 21 = 174.
void ListWnd::UpdateClientRect() {
    const ScrollWnd* bar = GetShownScrollBar();
    m_clientRect.left = m_clientLeft;
    m_clientRect.top = m_clientTop;
    m_clientRect.width =
        m_rect.width - m_clientLeft -
        (IsVertical() && bar ? m_scrollRight + m_spaceBwClientAndScroll + bar->GetRect().width
                             : m_clientRight);
    m_clientRect.height =
        m_rect.height - m_clientTop -
        (!IsVertical() && bar ? m_scrollBottom + m_spaceBwClientAndScroll + bar->GetRect().height
                              : m_clientBottom);
}

// Returns the existing bar, attached or not, or builds one from the prototype. Returns null
// without a UI manager, without a prototype that is a ScrollWnd, or when building fails. The new
// bar is not yet a child; ShowScrollBar attaches it.
ScrollWnd* ListWnd::GetOrCreateScrollBar() {
    UiManager* ui = UiManager::Get();
    if (!ui) return nullptr;
    if (m_scrollHandle != kUiNoHandle) return KyvCast<ScrollWnd>(ui->GetWnd(m_scrollHandle));
    Wnd* prototype = ui->GetWnd(ui->GetPrototypeByName(m_scrollPrototype.c_str()));
    if (!KyvCast<ScrollWnd>(prototype)) return nullptr;
    const int32_t made = ui->CreateUiObj("ScrollWnd", kUiNoHandle, true);
    ScrollWnd* bar = KyvCast<ScrollWnd>(ui->GetWnd(made));
    if (!bar) {
        // An object was made but is not a ScrollWnd, so it is removed rather than left behind
        // without an owner.
        if (made != kUiNoHandle) ui->RemoveUiObj(made);
        return nullptr;
    }
    // Stored before the setup and the post-load script, so code run during them that asks for the
    // bar gets this one instead of building a second.
    m_scrollHandle = made;
    bar->SetName("scroll");
    char tableName[128];
    // The script table's name comes from the list's name; snprintf cuts it to 127 characters and a
    // terminator.
    std::snprintf(tableName, sizeof(tableName), "%s_scroll", GetName());
    CreateWndScriptTable(bar, tableName, prototype->GetName());
    if (!bar->InitFromPrototype(prototype)) {
        // The handle is taken back first, so the list never refers to the half-built bar being
        // removed and a later call can try again.
        m_scrollHandle = kUiNoHandle;
        ui->RemoveUiObj(made);
        return nullptr;
    }
    // The bar's own script gets the post-load step first; the native one runs only if there is no
    // valid table or the call was not taken.
    ScriptDict* table = bar->GetScriptTable();
    if (!(table && table->IsValid() &&
          CallScriptCallback(*table, FindUiCallback(kUiCallbackPostLoad), nullptr)))
        bar->PostLoad();
    // The bar's post-load script may have removed it.
    return KyvCast<ScrollWnd>(ui->GetWnd(m_scrollHandle));
}

ScrollWnd* ListWnd::ShowScrollBar() {
    ScrollWnd* bar = GetOrCreateScrollBar();
    // Called on each range update, so the bar is often a child already. The null result tells
    // UpdateScrollRange that there is nothing to set a range on.
    if (!bar || !AddChild(bar, false, true)) return nullptr;
    bar->SetStepSize(m_scrollStep);
    // Attaching the bar changes the client area, and the page size set afterwards is read from it.
    UpdateClientRect();
    return bar;
}

// Only detaches the bar. The object and its handle stay, so the next ShowScrollBar reuses them.
void ListWnd::HideScrollBar() {
    UiManager* ui = UiManager::Get();
    Wnd* bar = ui && m_scrollHandle != kUiNoHandle ? ui->GetWnd(m_scrollHandle) : nullptr;
    if (bar && bar->GetParent() == this) RemoveChild(bar, false);
    UpdateClientRect();
}

// Decides whether the bar is shown and gives it its range. Returns true only if a bar is showing;
// without the hiding style it stays up even when there is nothing to scroll.
bool ListWnd::UpdateScrollRange() {
    const float range = GetScrollRange();
    if ((m_listStyle & kStyleHideScrollWhenNoScroll) && std::fabs(range) <= listwnd::kEpsilon) {
        HideScrollBar();
        return false;
    }
    ScrollWnd* bar = ShowScrollBar();
    if (!bar) return false;
    // SetRange keeps the larger end as given and clamps the position.
    bar->SetRange(std::min(range, 0.0f), range);
    return true;
}

// The common end of layout changes. The range is refreshed each time, but place and page size only
// when the bar has just appeared or force is set, as they depend on the window's size and not on
// the items.
void ListWnd::UpdateScrollBar(bool force) {
    const bool wasShown = GetShownScrollBar() != nullptr;
    if (UpdateScrollRange() && (!wasShown || force)) {
        PlaceScrollBar();
        UpdateScrollPage();
    }
    // Runs last because placing the bar can change its rect, and runs even without a bar so that
    // the client area takes its plain margin back.
    UpdateClientRect();
}

// Keeps the bar's own thickness and stretches its length between the scroll margins. In a vertical
// list 200 by 100, a bar 16 wide with a right margin of 2 and end margins of 1 goes to left 182
// with height 98.
void ListWnd::PlaceScrollBar() {
    ScrollWnd* bar = GetShownScrollBar();
    if (!bar) return;
    const UiRect own = bar->GetRect();
    if (IsVertical())
        bar->SetRect(UiRect{m_rect.width - m_scrollRight - own.width, m_scrollTop, own.width,
                            m_rect.height - m_scrollTop - m_scrollBottom});
    else
        bar->SetRect(UiRect{m_scrollLeft, m_rect.height - m_scrollBottom - own.height,
                            m_rect.width - m_scrollLeft - m_scrollRight, own.height});
}

void ListWnd::UpdateScrollPage() {
    // One page is the visible length of the list along its scrolling axis.
    if (ScrollWnd* bar = GetShownScrollBar())
        bar->SetPageSize(IsVertical() ? m_clientRect.height : m_clientRect.width);
}

void ListWnd::SetScrollStep(float step) {
    m_scrollStep = step;
    // A hidden or missing bar needs nothing now, since ShowScrollBar hands it the stored step when
    // it appears.
    if (ScrollWnd* bar = GetShownScrollBar()) bar->SetStepSize(step);
}

// --- Selection, hover, activation --------------------------------------------------------------

void ListWnd::SelectItem(int32_t index, int32_t reason) {
    if (index != -1 && !IsValidIndex(index)) return;
    const int32_t old = m_selectedItem;
    // Stored before anyone is told, so a handler that asks for the selection sees the new one, and
    // selecting the same item again from the handler ends at the comparison below.
    m_selectedItem = index;
    if (old == index) return;
    // A script that takes the call replaces the native notice, including its event. It can still
    // send that event by calling the native OnChangeSelectedItem.
    if (!CallScript(listwnd::kCbOnChangeSelectedItem, nullptr, index, old, reason))
        OnChangeSelectedItem(index, old, reason);
}

// Works like SelectItem for the hovered item, with the reason fixed to the mouse even when a
// layout change moved the items.
void ListWnd::SetOverroledItem(int32_t index) {
    if (index != -1 && !IsValidIndex(index)) return;
    const int32_t old = m_overroledItem;
    m_overroledItem = index;
    if (old == index) return;
    if (!CallScript(listwnd::kCbOnChangeOverroledItem, nullptr, index, old, kReasonMouse))
        OnChangeOverroledItem(index, old, kReasonMouse);
}

void ListWnd::OnChangeSelectedItem(int32_t newIndex, int32_t oldIndex, int32_t reason) {
    UiValue value1;
    UiValue value2;
    value1.SetInt(reason);
    // The new index comes first and the old one second; either may be -1 for no item.
    value2.SetPointI(newIndex, oldIndex);
    listwnd::SendListEvent(kUiEvListItemSelected, GetHandle(), value1, value2);
}

void ListWnd::OnChangeOverroledItem(int32_t newIndex, int32_t oldIndex, int32_t reason) {
    UiValue value1;
    UiValue value2;
    value1.SetInt(reason);
    value2.SetPointI(newIndex, oldIndex);
    listwnd::SendListEvent(kUiEvListItemOverroled, GetHandle(), value1, value2);
}

// Changes no state and has no same-item test, so each call with a valid index sends an event. The
// second value is a plain index here, not a pair.
void ListWnd::ActivateItem(int32_t index, int32_t reason) {
    if (!IsValidIndex(index)) return;
    UiValue value1;
    UiValue value2;
    value1.SetInt(reason);
    value2.SetInt(index);
    listwnd::SendListEvent(kUiEvListItemActivated, GetHandle(), value1, value2);
}

void ListWnd::UpdateOverroledItem() {
    UiManager* ui = UiManager::Get();
    if (!ui || !IsOnScreen()) {
        // A list that is not on screen has no hovered item, so layout changes made while it is
        // hidden clear the hover.
        SetOverroledItem(-1);
        return;
    }
    const Vec2 origin = GetAbsolutePos();
    // The mouse position is in screen terms and GetItemAtPoint wants it relative to the window, so
    // the origin is subtracted. Over no item the result is -1, which clears the hover.
    SetOverroledItem(GetItemAtPoint(ui->GetMouseX() - origin.x, ui->GetMouseY() - origin.y));
}

void ListWnd::SelectFollowingItem(int32_t n, int32_t reason) {
    // Kept in a local because the selection script may change m_selectedItem before the item is
    // scrolled into view.
    const int32_t selected = m_selectedItem;
    // The number of items after the selected one caps the move. With ten items, 7 selected and n
    // at 5, the step is 2 and item 9 is chosen. With nothing selected, -1 counts as the place
    // before the first item, so n of 1 chooses item 0.
    int32_t step = GetNumItems() - selected - 1;
    if (step >= n) {
        if (n < 0) return;
        step = n;
    }
    if (step == 0) return;
    SelectItem(selected + step, reason);
    // Moving forwards brings the item in at the far end, so the list scrolls no further than
    // needed.
    EnsureItemVisible(selected + step, true);
}

void ListWnd::SelectPrecedingItem(int32_t n, int32_t reason) {
    const int32_t selected = m_selectedItem;
    int32_t step = n;
    // Too few items lie before the selected one, so the move stops at item 0. With 2 selected and
    // n at 5 the step is 2. With nothing selected and n at 1 the step is -1, and -1 minus -1 again
    // gives item 0.
    if (selected < n)
        step = selected;
    else if (n < 0)
        return;
    if (step == 0) return;
    SelectItem(selected - step, reason);
    EnsureItemVisible(selected - step, false);
}

// --- Drawing -----------------------------------------------------------------------------------

void ListWnd::DrawItems(const UiRect& client, const UiRect& clipped) {
    (void)client;
    // Neither the count nor the window's origin is kept across passes, since a script's draw step
    // may change the list or move the window.
    for (int32_t index = 0; index < GetNumItems(); ++index) {
        UiRect rect = GetItemRect(index);
        if (listwnd::IsEmpty(rect)) continue;
        const Vec2 origin = GetAbsolutePos();
        // Moved to absolute coordinates before clipping, because the clip rect is compared with it
        // in those terms.
        rect.left += origin.x;
        rect.top += origin.y;
        const UiRect part = IntersectRect(rect, clipped);
        if (listwnd::IsEmpty(part)) continue;
        // The script gets the full rect as well as the visible part, so it can lay content out by
        // the whole item while drawing only what shows.
        if (!CallScript(listwnd::kCbDrawItem, nullptr, index, double(rect.left), double(rect.top),
                        double(rect.width), double(rect.height), double(part.left), double(part.top),
                        double(part.width), double(part.height)))
            DrawItemRects(index, rect, part);
    }
}

// --- Input -------------------------------------------------------------------------------------

bool ListWnd::OnKeyboardKeyDown(int32_t key, int32_t flags) {
    (void)flags;
    // The result is false on every path, so it does not tell the caller whether a key was used.
    if (m_items.empty()) return false;
    switch (key) {
    case kKeyEnter:
    case kKeySpace:
        if (m_selectedItem != -1) ActivateItem(m_selectedItem, kReasonKeyboard);
        break;
    case kKeyLeft:
        // The arrows across the list's axis do nothing: left and right serve horizontal lists, up
        // and down vertical ones.
        if (!IsVertical()) SelectPrecedingItem(1, kReasonKeyboard);
        break;
    case kKeyUp:
        if (IsVertical()) SelectPrecedingItem(1, kReasonKeyboard);
        break;
    case kKeyRight:
        if (!IsVertical()) SelectFollowingItem(1, kReasonKeyboard);
        break;
    case kKeyDown:
        if (IsVertical()) SelectFollowingItem(1, kReasonKeyboard);
        break;
    default:
        break;
    }
    return false;
}

bool ListWnd::OnMouseLButtonDown(float x, float y, int32_t flags) {
    (void)flags;
    if (m_style & kStyleFocusOnLButton) FocusSelfOrAncestor();
    const int32_t index = GetItemAtPoint(x, y);
    if (index == -1) return false;
    // Selection comes first, so an activation handler finds the item already selected. If the
    // selection script shortened the list, ActivateItem checks the index again.
    SelectItem(index, kReasonMouse);
    if (m_listStyle & kStyleActivateBySingleClick) ActivateItem(index, kReasonMouse);
    return false;
}

bool ListWnd::OnMouseLButtonDblClick(float x, float y, int32_t flags) {
    (void)flags;
    const int32_t index = GetItemAtPoint(x, y);
    if (index != -1) ActivateItem(index, kReasonMouse);
    return false;
}

bool ListWnd::OnMouseMove(float x, float y, float dx, float dy, int32_t flags) {
    (void)dx;
    (void)dy;
    (void)flags;
    const int32_t index = GetItemAtPoint(x, y);
    SetOverroledItem(index);
    // With this style the selection follows the mouse, but leaving the items keeps the last one
    // selected, unlike the hover, which is cleared.
    if ((m_listStyle & kStyleSelectByMouseMove) && index != -1) SelectItem(index, kReasonMouse);
    return false;
}

bool ListWnd::OnMouseWheel(int32_t delta, float x, float y, int32_t flags) {
    (void)x;
    (void)y;
    (void)flags;
    if (m_items.empty()) return false;
    if (!(m_listStyle & kStyleSelectionByWheel)) {
        // A positive delta moves towards the start: from position 100, a delta of 2 with a wheel
        // step of 15 asks for 70.
        if (ScrollWnd* bar = GetShownScrollBar())
            bar->SetPos(bar->GetPos() - float(delta) * m_scrollWheelStep, ScrollWnd::kReasonOther);
    } else if (delta < 1) {
        // The sign is turned round because the step count must be positive: a delta of -3 selects
        // three items further on. A delta of 0 becomes a step of 0 and changes nothing.
        SelectFollowingItem(-delta, kReasonWheel);
    } else {
        SelectPrecedingItem(delta, kReasonWheel);
    }
    return false;
}

bool ListWnd::OnMouseOut(int32_t flags) {
    if (flags == GetHandle()) SetOverroledItem(-1);
    return false;
}

// --- Properties --------------------------------------------------------------------------------

void ListWnd::RegisterProperties() {
    Wnd::RegisterProperties();
    // The table is static, so the first list to get here fills it and later ones must not add the
    // entries again.
    if (s_listProperties.IsFilled()) return;
    s_listProperties.Add(kPropListStyle, "listStyle", 1);
    s_listProperties.Add(kPropSpaceBwItems, "spaceBwItems", 1);
    s_listProperties.Add(kPropScrollStep, "scrollStep", 1);
    s_listProperties.Add(kPropScrollWheelStep, "scrollWheelStep", 1);
    s_listProperties.Add(kPropClientLeft, "clientLeft", 1);
    s_listProperties.Add(kPropClientTop, "clientTop", 1);
    s_listProperties.Add(kPropClientRight, "clientRight", 1);
    s_listProperties.Add(kPropClientBottom, "clientBottom", 1);
    s_listProperties.Add(kPropSpaceBwClientAndScroll, "spaceBwClientAndScroll", 1);
    s_listProperties.Add(kPropScrollLeft, "scrollLeft", 1);
    s_listProperties.Add(kPropScrollTop, "scrollTop", 1);
    s_listProperties.Add(kPropScrollRight, "scrollRight", 1);
    s_listProperties.Add(kPropScrollBottom, "scrollBottom", 1);
    s_listProperties.Add(kPropScrollPrototype, "scrollPrototype", 1);
    s_listProperties.SetFilled();
}

bool ListWnd::GetProperty(int32_t id, UiValue& out) const {
    if (!s_listProperties.FindById(id)) return Wnd::GetProperty(id, out);
    // Indexed below by distance from kPropSpaceBwItems, so the order here must match the ids and
    // those ids must be consecutive. A new length property has to be added at the same place in
    // both.
    const float values[] = {m_spaceBwItems, m_scrollStep,  m_scrollWheelStep, m_clientLeft,
                            m_clientTop,    m_clientRight, m_clientBottom,    m_spaceBwClientAndScroll,
                            m_scrollLeft,   m_scrollTop,   m_scrollRight,     m_scrollBottom};
    if (id == kPropListStyle)
        out.SetString(ListStyleToNames(m_listStyle).c_str());
    else if (id == kPropScrollPrototype)
        out.SetString(m_scrollPrototype.c_str());
    else
        out.SetFloat(values[id - kPropSpaceBwItems]);
    return true;
}

// The default style is given as a number while GetProperty gives names; SetProperty accepts either
// form.
bool ListWnd::GetDefaultProperty(int32_t id, UiValue& out) const {
    if (!s_listProperties.FindById(id)) return Wnd::GetDefaultProperty(id, out);
    if (id == kPropListStyle)
        out.SetInt(int32_t(kStyleVertical));
    else if (id == kPropScrollPrototype)
        out.SetString("");
    else
        out.SetFloat(0.0f);
    return true;
}

// Stores a value without redoing the layout, except that the style goes through SetListStyle.
// Offsets already computed keep the old spacing until UpdateItemPositions runs. Lengths need both
// reference sizes above zero, and the negated tests also turn away NaN.
bool ListWnd::SetProperty(int32_t id, const UiValue& value, float refWidth, float refHeight) {
    if (!s_listProperties.FindById(id)) return Wnd::SetProperty(id, value, refWidth, refHeight);
    if (id == kPropListStyle) {
        SetListStyle(value.GetKind() == UiValueKind::String ? ListStyleFromNames(value.ToString())
                                                            : uint32_t(value.ToInt()));
        return true;
    }
    if (id == kPropScrollPrototype) {
        // Cut to the field's capacity.
        m_scrollPrototype = value.ToString() ? value.ToString() : "";
        return true;
    }
    // Lengths come in the reference screen's units: x lengths scale by the
    // width, y lengths by the height.
    if (!(refWidth > 0.0f) || !(refHeight > 0.0f)) return false;
    // If the reference width is twice kUiScreenWidth, a value of 10 is stored as 5.
    const float x = value.ToFloat() * kUiScreenWidth / refWidth;
    const float y = value.ToFloat() * kUiScreenHeight / refHeight;
    // Spacing and steps run along the list, so orientation picks their scale. It is read at the
    // time of the call, and a later style change does not rescale the stored numbers.
    const bool vertical = IsVertical();
    switch (id) {
    case kPropSpaceBwItems:
        m_spaceBwItems = vertical ? y : x;
        break;
    case kPropScrollStep:
        m_scrollStep = vertical ? y : x;
        break;
    case kPropScrollWheelStep:
        m_scrollWheelStep = vertical ? y : x;
        break;
    case kPropClientLeft:
        m_clientLeft = x;
        break;
    case kPropClientTop:
        m_clientTop = y;
        break;
    case kPropClientRight:
        m_clientRight = x;
        break;
    case kPropClientBottom:
        m_clientBottom = y;
        break;
    case kPropSpaceBwClientAndScroll:
        // This gap lies across the scrolling axis, between items and bar, so it takes the opposite
        // scale from the spacing and steps.
        m_spaceBwClientAndScroll = vertical ? x : y;
        break;
    case kPropScrollLeft:
        m_scrollLeft = x;
        break;
    case kPropScrollTop:
        m_scrollTop = y;
        break;
    case kPropScrollRight:
        m_scrollRight = x;
        break;
    // Only kPropScrollBottom is left here, since ids outside the table were passed to Wnd at the
    // top.
    default:
        m_scrollBottom = y;
        break;
    }
    return true;
}

// The list's own entries come before the base ones, the same order of precedence as in the lookups
// by name and id.
void ListWnd::GetPropertyIds(std::vector<int32_t>& out) const {
    for (const UiPropertyDesc& entry : s_listProperties.GetEntries()) out.push_back(entry.id);
    Wnd::GetPropertyIds(out);
}

void ListWnd::GetPropertyNames(std::vector<std::string>& out) const {
    for (const UiPropertyDesc& entry : s_listProperties.GetEntries()) out.emplace_back(entry.name);
    Wnd::GetPropertyNames(out);
}

const UiPropertyDesc* ListWnd::FindPropertyByName(const char* name, bool exact) const {
    if (const UiPropertyDesc* desc = s_listProperties.FindByName(name, exact)) return desc;
    return Wnd::FindPropertyByName(name, exact);
}

const UiPropertyDesc* ListWnd::FindPropertyById(int32_t id) const {
    if (const UiPropertyDesc* desc = s_listProperties.FindById(id)) return desc;
    return Wnd::FindPropertyById(id);
}

// --- Script methods ----------------------------------------------------------------------------
// Arguments are read before the receiver is tested, so a call on a wrong
// object still consumes them the same way.

namespace listwnd {

// Arguments count from 1, and the returned number is how many results were pushed. A null self
// means the receiver was not a list: setters then do nothing and getters push a neutral value.
int RemoveItem(IScriptMethodCall& call, ListWnd* self) {
    const int32_t index = call.GetInt(1);
    if (self) self->RemoveItem(index);
    return 0;
}

int RemoveAllItems(IScriptMethodCall& call, ListWnd* self) {
    (void)call;
    if (self) self->RemoveAllItems();
    return 0;
}

int GetNumItems(IScriptMethodCall& call, ListWnd* self) {
    call.PushInt(self ? self->GetNumItems() : 0);
    return 1;
}

int GetItemData(IScriptMethodCall& call, ListWnd* self) {
    const int32_t index = call.GetInt(1);
    call.PushInt(self ? self->GetItemData(index) : 0);
    return 1;
}

int SetItemData(IScriptMethodCall& call, ListWnd* self) {
    const int32_t index = call.GetInt(1);
    const int32_t data = call.GetInt(2);
    if (self) self->SetItemData(index, data);
    return 0;
}

int GetSelectedItem(IScriptMethodCall& call, ListWnd* self) {
    call.PushInt(self ? self->GetSelectedItem() : -1);
    return 1;
}

// The script chooses the reason, which is passed on unchanged to the change notice.
int SelectItem(IScriptMethodCall& call, ListWnd* self) {
    const int32_t index = call.GetInt(1);
    const int32_t reason = call.GetInt(2);
    if (self) self->SelectItem(index, reason);
    return 0;
}

int ActivateItem(IScriptMethodCall& call, ListWnd* self) {
    const int32_t index = call.GetInt(1);
    const int32_t reason = call.GetInt(2);
    if (self) self->ActivateItem(index, reason);
    return 0;
}

int GetItemAtPoint(IScriptMethodCall& call, ListWnd* self) {
    const float x = call.GetFloat(1);
    const float y = call.GetFloat(2);
    call.PushInt(self ? self->GetItemAtPoint(x, y) : -1);
    return 1;
}

int GetOverroledItem(IScriptMethodCall& call, ListWnd* self) {
    call.PushInt(self ? self->GetOverroledItem() : -1);
    return 1;
}

int SetListStyle(IScriptMethodCall& call, ListWnd* self) {
    const int32_t style = call.GetInt(1);
    if (self) self->SetListStyle(uint32_t(style));
    return 0;
}

int GetListStyle(IScriptMethodCall& call, ListWnd* self) {
    call.PushInt(self ? int32_t(self->GetListStyle()) : 0);
    return 1;
}

// Goes through NormalizeListStyle, so adding the horizontal bit to a vertical list leaves it
// vertical. To turn it, SetListStyle must be given horizontal without vertical.
int AddListStyle(IScriptMethodCall& call, ListWnd* self) {
    const int32_t bits = call.GetInt(1);
    if (self) self->SetListStyle(self->GetListStyle() | uint32_t(bits));
    return 0;
}

// Removing the only orientation bit gives a vertical list, since normalizing puts vertical back
// when neither is set.
int RemoveListStyle(IScriptMethodCall& call, ListWnd* self) {
    const int32_t bits = call.GetInt(1);
    if (self) self->SetListStyle(self->GetListStyle() & ~uint32_t(bits));
    return 0;
}

// True if at least one of the given bits is set, not only when all of them are.
int HasListStyle(IScriptMethodCall& call, ListWnd* self) {
    const int32_t bits = call.GetInt(1);
    call.PushBool(self && (self->GetListStyle() & uint32_t(bits)) != 0);
    return 1;
}

int GetItemsSummarySize(IScriptMethodCall& call, ListWnd* self) {
    call.PushFloat(self ? self->GetItemsSummarySize() : 0.0f);
    return 1;
}

namespace {
// Shared body of the four item getters; the member pointer picks the field. Each call works out
// the rect afresh, so it follows the current scroll position.
int PushItemRectMember(IScriptMethodCall& call, ListWnd* self, float UiRect::*member) {
    const int32_t index = call.GetInt(1);
    call.PushFloat(self ? self->GetItemRect(index).*member : 0.0f);
    return 1;
}
// Reads the client rect as last computed by UpdateClientRect, relative to the window.
int PushClientRectMember(IScriptMethodCall& call, ListWnd* self, float UiRect::*member) {
    call.PushFloat(self ? self->GetClientRect().*member : 0.0f);
    return 1;
}
} // namespace

int GetItemLeft(IScriptMethodCall& call, ListWnd* self) {
    return PushItemRectMember(call, self, &UiRect::left);
}
int GetItemTop(IScriptMethodCall& call, ListWnd* self) {
    return PushItemRectMember(call, self, &UiRect::top);
}
int GetItemWidth(IScriptMethodCall& call, ListWnd* self) {
    return PushItemRectMember(call, self, &UiRect::width);
}
int GetItemHeight(IScriptMethodCall& call, ListWnd* self) {
    return PushItemRectMember(call, self, &UiRect::height);
}
int GetClientLeft(IScriptMethodCall& call, ListWnd* self) {
    return PushClientRectMember(call, self, &UiRect::left);
}
int GetClientTop(IScriptMethodCall& call, ListWnd* self) {
    return PushClientRectMember(call, self, &UiRect::top);
}
int GetClientWidth(IScriptMethodCall& call, ListWnd* self) {
    return PushClientRectMember(call, self, &UiRect::width);
}
int GetClientHeight(IScriptMethodCall& call, ListWnd* self) {
    return PushClientRectMember(call, self, &UiRect::height);
}

int IsItemVisible(IScriptMethodCall& call, ListWnd* self) {
    const int32_t index = call.GetInt(1);
    call.PushBool(self && self->IsItemVisible(index));
    return 1;
}

int GetTopItem(IScriptMethodCall& call, ListWnd* self) {
    call.PushInt(self ? self->GetTopItem() : -1);
    return 1;
}

// Scrolls the item to the start of the client area only if it is not already wholly in view, so a
// visible item stays where it is.
int SetTopItem(IScriptMethodCall& call, ListWnd* self) {
    const int32_t index = call.GetInt(1);
    if (self) self->EnsureItemVisible(index, false);
    return 0;
}

int GetSpaceBetweenItems(IScriptMethodCall& call, ListWnd* self) {
    call.PushFloat(self ? self->GetSpaceBwItems() : 0.0f);
    return 1;
}

int SetSpaceBetweenItems(IScriptMethodCall& call, ListWnd* self) {
    const float space = call.GetFloat(1);
    if (self) self->SetSpaceBwItems(space);
    return 0;
}

int GetScrollPos(IScriptMethodCall& call, ListWnd* self) {
    call.PushFloat(self ? self->GetScrollPos() : 0.0f);
    return 1;
}

int GetScrollStep(IScriptMethodCall& call, ListWnd* self) {
    call.PushFloat(self ? self->GetScrollStep() : 0.0f);
    return 1;
}

int SetScrollStep(IScriptMethodCall& call, ListWnd* self) {
    const float step = call.GetFloat(1);
    if (self) self->SetScrollStep(step);
    return 0;
}

int GetScrollWheelStep(IScriptMethodCall& call, ListWnd* self) {
    call.PushFloat(self ? self->GetScrollWheelStep() : 0.0f);
    return 1;
}

int SetScrollWheelStep(IScriptMethodCall& call, ListWnd* self) {
    const float step = call.GetFloat(1);
    if (self) self->SetScrollWheelStep(step);
    return 0;
}

// The handle may belong to a bar that exists but is hidden at the moment.
int GetScrollHandle(IScriptMethodCall& call, ListWnd* self) {
    call.PushInt(self ? self->GetScrollHandle() : kUiNoHandle);
    return 1;
}

// Calls the native method directly instead of the script's measure step, so that step can use it
// for the default extent.
int MeasureItem(IScriptMethodCall& call, ListWnd* self) {
    const int32_t index = call.GetInt(1);
    call.PushFloat(self ? self->MeasureItem(index) : 0.0f);
    return 1;
}

int DrawItem(IScriptMethodCall& call, ListWnd* self) {
    const int32_t index = call.GetInt(1);
    float v[8];
    // Arguments 2 to 5 are the item's rect and 6 to 9 its visible part, in the order DrawItems
    // passes them to the script, so a script can hand its own arguments straight on.
    for (int32_t i = 0; i < 8; ++i) v[i] = call.GetFloat(2 + i);
    if (self) self->DrawItem(index, UiRect{v[0], v[1], v[2], v[3]}, UiRect{v[4], v[5], v[6], v[7]});
    return 0;
}

// Runs only the native deletion hook; the item stays in the list until RemoveItem or
// RemoveAllItems erases it.
int DeleteItem(IScriptMethodCall& call, ListWnd* self) {
    const int32_t index = call.GetInt(1);
    if (self) self->DeleteItem(index);
    return 0;
}

int RecalcLayot(IScriptMethodCall& call, ListWnd* self) {
    (void)call;
    if (self) self->RecalcLayot();
    return 0;
}

// Lets a script that took over the selection notice still send the native event. It does not
// change the selection itself.
int OnChangeSelectedItem(IScriptMethodCall& call, ListWnd* self) {
    const int32_t newIndex = call.GetInt(1);
    const int32_t oldIndex = call.GetInt(2);
    const int32_t reason = call.GetInt(3);
    if (self) self->OnChangeSelectedItem(newIndex, oldIndex, reason);
    return 0;
}

int OnChangeOverroledItem(IScriptMethodCall& call, ListWnd* self) {
    const int32_t newIndex = call.GetInt(1);
    const int32_t oldIndex = call.GetInt(2);
    const int32_t reason = call.GetInt(3);
    if (self) self->OnChangeOverroledItem(newIndex, oldIndex, reason);
    return 0;
}

} // namespace listwnd

} // namespace kyv
