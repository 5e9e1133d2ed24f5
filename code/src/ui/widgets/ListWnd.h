#pragma once
// ListWnd: the common base of the lists of the UI (windows as items in
// WndList, texts in StringList). It is never made by itself and has no
// class record: each list class keeps its own record, which names Wnd as
// its base, and exports the common script methods through
// KYV_LIST_WND_SCRIPT_METHODS.
//
// Items lie one after another along one axis (vertical by default) inside
// the client area (clientRect, the window less its margins and a shown
// scroll bar). Each has an extent along the axis (as last measured) and an
// offset from the start of the first item; the scroll position is the
// scroll bar's position while the bar ("scroll", a ScrollWnd child made
// from the scrollPrototype resource or found among the children) is a
// child of the list, else 0.
//
// One item may be selected and one hovered ("overroled"). Every change of
// either runs the script's F_OnChangeSelectedItem / F_OnChangeOverroledItem,
// else the built-in reaction, which sends UI event 24 / 23 (reason, (new,
// old)) next frame to every subscriber; activating an item sends event 25
// (reason, index). Reasons: 0 keyboard, 1 mouse, 2 wheel, -1 repaired
// after a removal.
//
// Input: the arrow keys of the list's axis move the selection (no wrap),
// Enter and space activate it; a press selects (and with
// LS_ACTIVATE_ITEM_BY_SINGLE_CLICK activates), a double click activates,
// hovering sets the hovered item (and with LS_SELECT_BY_MOUSE_MOVE
// selects); the wheel scrolls, or with LS_CHANGE_SELECTION_BY_WHEEL moves
// the selection. Every handler answers false, so the input also bubbles on.
//
// Main thread only.
#include <cstdint>
#include <string>
#include <vector>

#include "core/FixedString.h"
#include "script/ScriptCall.h"
#include "ui/wnd/Wnd.h"

namespace kyv {

class ScrollWnd;

// The UI events of lists.
constexpr int32_t kUiEvListItemOverroled = 23;
constexpr int32_t kUiEvListItemSelected = 24;
constexpr int32_t kUiEvListItemActivated = 25;

// One item. A window list uses the handle, a string list the text; the
// other members are the list's.
struct ListItem {
    int32_t handle = kUiNoHandle;
    std::string text;
    int32_t data = 0;
    float extent = 0.0f;
    float offset = 0.0f;
};

class ListWnd : public Wnd {
public:
    static constexpr uint32_t kStyleVertical = 0x1;
    static constexpr uint32_t kStyleHorizontal = 0x2;
    static constexpr uint32_t kStyleHideScrollWhenNoScroll = 0x4;
    static constexpr uint32_t kStyleSelectionByWheel = 0x8;
    static constexpr uint32_t kStyleSorted = 0x10; // kept, not acted on
    static constexpr uint32_t kStyleDeleteItemsOnRemoving = 0x20;
    static constexpr uint32_t kStyleSelectByMouseMove = 0x40;
    static constexpr uint32_t kStyleActivateBySingleClick = 0x80;

    static constexpr int32_t kReasonKeyboard = 0;
    static constexpr int32_t kReasonMouse = 1;
    static constexpr int32_t kReasonWheel = 2;
    static constexpr int32_t kReasonOther = -1;

    static constexpr int32_t kKeyEnter = 13;
    static constexpr int32_t kKeySpace = 32;
    static constexpr int32_t kKeyLeft = 37;
    static constexpr int32_t kKeyUp = 38;
    static constexpr int32_t kKeyRight = 39;
    static constexpr int32_t kKeyDown = 40;

    enum PropertyId : int32_t {
        kPropListStyle = 42,
        kPropSpaceBwItems = 43,
        kPropScrollStep = 44,
        kPropScrollWheelStep = 45,
        kPropClientLeft = 46,
        kPropClientTop = 47,
        kPropClientRight = 48,
        kPropClientBottom = 49,
        kPropSpaceBwClientAndScroll = 50,
        kPropScrollLeft = 51,
        kPropScrollTop = 52,
        kPropScrollRight = 53,
        kPropScrollBottom = 54,
        kPropScrollPrototype = 55,
    };

    ListWnd();
    ~ListWnd() override;

    // The style names: a text split at blanks, tabs, line feeds and
    // carriage returns gives the ORed bits of its names (case-sensitive;
    // other words add nothing); the set bits give their names in table
    // order, one blank between.
    static uint32_t ListStyleFromNames(const char* text);
    static std::string ListStyleToNames(uint32_t style);
    // One axis bit: vertical when 0x1 is set or 0x2 is not.
    static uint32_t NormalizeListStyle(uint32_t style);

    // ---- Wnd ----------------------------------------------------------------
    void Shutdown() override;
    bool HasSavedProperties() const override;
    bool OnKeyboardKeyDown(int32_t key, int32_t flags) override;
    bool OnMouseLButtonDown(float x, float y, int32_t flags) override;
    bool OnMouseLButtonDblClick(float x, float y, int32_t flags) override;
    bool OnMouseMove(float x, float y, float dx, float dy, int32_t flags) override;
    bool OnMouseWheel(int32_t delta, float x, float y, int32_t flags) override;
    bool OnMouseOut(int32_t flags) override;
    void SetRect(const UiRect& rect) override;
    void OnAfterShowOnScreen() override;
    bool PostLoad() override;
    // Events 10, 11, 22 and 21.
    void SubscribeOnEvents() override;
    // Scroll changes (21, 22) update the hovered item.
    void OnUiEvent(const UiEvent& event) override;

    void RegisterProperties() override;
    bool GetProperty(int32_t id, UiValue& out) const override;
    bool GetDefaultProperty(int32_t id, UiValue& out) const override;
    bool SetProperty(int32_t id, const UiValue& value, float refWidth, float refHeight) override;
    void GetPropertyIds(std::vector<int32_t>& out) const override;
    void GetPropertyNames(std::vector<std::string>& out) const override;
    const UiPropertyDesc* FindPropertyByName(const char* name, bool exact) const override;
    const UiPropertyDesc* FindPropertyById(int32_t id) const override;

    // ---- The list's own operations ------------------------------------------
    // InsertItem at the end.
    int32_t AddItem(const ListItem& item) { return InsertItem(item, GetNumItems()); }
    // A new item (its value from `item`, data 0) before index (the count
    // appends): the index, or -1 for an index out of range. The selected
    // number stays, so inserting before it selects the item now there.
    virtual int32_t InsertItem(const ListItem& item, int32_t index);
    // Replaces the value (handle and text) of a valid index.
    virtual void SetItem(int32_t index, const ListItem& item);
    void RemoveItem(int32_t index);
    void RemoveAllItems();
    // -1 or a valid index; a change runs F_OnChangeSelectedItem, else
    // OnChangeSelectedItem.
    virtual void SelectItem(int32_t index, int32_t reason);
    // Sends event 25 for a valid index.
    virtual void ActivateItem(int32_t index, int32_t reason);
    // Normalised and stored; a change of the hide-scroll bit updates the bar.
    virtual void SetListStyle(uint32_t style);
    virtual UiRect GetClientRect() const { return m_clientRect; }
    // The extent of an item; 0 here.
    virtual float MeasureItem(int32_t index);
    // Forwards to DrawItemRects.
    virtual void DrawItem(int32_t index, const UiRect& item, const UiRect& visible);
    // Draws one item (screen space); nothing here.
    virtual void DrawItemRects(int32_t index, const UiRect& item, const UiRect& visible);
    // What an item's removal with LS_DELETE_ITEMS_ON_REMOVING does; nothing here.
    virtual void DeleteItem(int32_t index);
    // The bar, then every item measured and placed again.
    virtual void RecalcLayot();
    // Send events 24 and 23.
    virtual void OnChangeSelectedItem(int32_t newIndex, int32_t oldIndex, int32_t reason);
    virtual void OnChangeOverroledItem(int32_t newIndex, int32_t oldIndex, int32_t reason);
    // Range, presence, place and page of the scroll bar, then clientRect.
    virtual void UpdateScrollBar(bool force);
    // Offsets from `first` on.
    virtual void UpdateItemPositions(int32_t first);
    // Each visible item through F_DrawItem or DrawItemRects; client: the
    // client area on screen, clipped: its part inside the clip.
    virtual void DrawItems(const UiRect& client, const UiRect& clipped);
    virtual void SetOverroledItem(int32_t index);

    int32_t GetNumItems() const { return int32_t(m_items.size()); }
    bool IsValidIndex(int32_t index) const { return index >= 0 && index < GetNumItems(); }
    const ListItem* GetItemRecord(int32_t index) const {
        return IsValidIndex(index) ? &m_items[size_t(index)] : nullptr;
    }
    int32_t GetItemData(int32_t index) const { return IsValidIndex(index) ? m_items[size_t(index)].data : 0; }
    void SetItemData(int32_t index, int32_t data) {
        if (IsValidIndex(index)) m_items[size_t(index)].data = data;
    }
    int32_t GetSelectedItem() const { return m_selectedItem; }
    int32_t GetOverroledItem() const { return m_overroledItem; }
    uint32_t GetListStyle() const { return m_listStyle; }
    bool IsVertical() const { return (m_listStyle & kStyleVertical) != 0; }
    int32_t GetScrollHandle() const { return m_scrollHandle; }
    float GetSpaceBwItems() const { return m_spaceBwItems; }
    // Stored as given, then the offsets, hover and bar follow.
    void SetSpaceBwItems(float space);
    float GetScrollStep() const { return m_scrollStep; }
    // Also the step of a shown bar.
    void SetScrollStep(float step);
    float GetScrollWheelStep() const { return m_scrollWheelStep; }
    void SetScrollWheelStep(float step) { m_scrollWheelStep = step; }
    const char* GetScrollPrototype() const { return m_scrollPrototype.c_str(); }

    // Geometry in the list's own space.
    // The bar's position while it is a ScrollWnd child of the list, else 0.
    float GetScrollPos() const;
    // An item's rectangle (not cut to the client area); zeros out of range.
    UiRect GetItemRect(int32_t index) const;
    // The lowest index whose rectangle holds the point, or -1.
    int32_t GetItemAtPoint(float x, float y) const;
    // Some of the item lies in the client area.
    bool IsItemVisible(int32_t index) const;
    // The first item lying wholly in the client area, or -1.
    int32_t GetTopItem() const;
    // The extents and the gaps between them (-gap for no items).
    float GetItemsSummarySize() const;
    // Scrolls so that a partly hidden item shows: its end at the client
    // area's end with alignEnd, else its start at the start.
    void EnsureItemVisible(int32_t index, bool alignEnd);
    // The hovered item from the pointer's position (none off screen).
    void UpdateOverroledItem();
    // Selection moves by n items (no wrap).
    void SelectFollowingItem(int32_t n, int32_t reason);
    void SelectPrecedingItem(int32_t n, int32_t reason);
    // The bar while it is a ScrollWnd child of the list, else null.
    ScrollWnd* GetShownScrollBar() const;

protected:
    // Extents of count items from first on (-1: to the last), each by
    // F_MeasureItem or MeasureItem.
    void MeasureItems(int32_t count, int32_t first);
    float GetScrollRange() const;
    void UpdateClientRect();
    // The bar of scrollHandle (made from the prototype when there is none).
    ScrollWnd* GetOrCreateScrollBar();
    ScrollWnd* ShowScrollBar();
    void HideScrollBar();
    bool UpdateScrollRange();
    void PlaceScrollBar();
    void UpdateScrollPage();
    // Deletes an item's value by F_DeleteItem or DeleteItem.
    void DeleteItemScriptFirst(int32_t index);
    void ReselectAfterRemoval();
    bool IsShuttingDown() const { return m_shuttingDown != 0; }
    // Runs the shut-down steps of the list (bar, items) once.
    void ReleaseListParts();

    std::vector<ListItem> m_items;

private:
    static UiPropertyTable s_listProperties;

    int32_t m_selectedItem = -1;
    int32_t m_overroledItem = -1;
    uint32_t m_listStyle = kStyleVertical;
    int32_t m_scrollHandle = kUiNoHandle;
    float m_spaceBwItems = 0.0f;
    float m_clientLeft = 0.0f;
    float m_clientTop = 0.0f;
    float m_clientRight = 0.0f;
    float m_clientBottom = 0.0f;
    float m_spaceBwClientAndScroll = 0.0f;
    float m_scrollLeft = 0.0f;
    float m_scrollTop = 0.0f;
    float m_scrollRight = 0.0f;
    float m_scrollBottom = 0.0f;
    Name m_scrollPrototype;
    float m_scrollStep = 0.0f;
    float m_scrollWheelStep = 0.0f;
    uint8_t m_shuttingDown = 0;
    UiRect m_clientRect;
};

// The script methods every list class exports (argument 0 must be of the
// class C). Each list class lists them in its own export table with
// KYV_LIST_WND_SCRIPT_METHODS(C), after its item value methods.
namespace listwnd {
using Method = int (*)(IScriptMethodCall& call, ListWnd* self);
template <class C, Method M> int Bind(IScriptMethodCall& call) {
    C* self = static_cast<C*>(call.GetObject(0, C::s_classInfo));
    return M(call, self);
}
int RemoveItem(IScriptMethodCall& call, ListWnd* self);
int RemoveAllItems(IScriptMethodCall& call, ListWnd* self);
int GetNumItems(IScriptMethodCall& call, ListWnd* self);
int GetItemData(IScriptMethodCall& call, ListWnd* self);
int SetItemData(IScriptMethodCall& call, ListWnd* self);
int GetSelectedItem(IScriptMethodCall& call, ListWnd* self);
int SelectItem(IScriptMethodCall& call, ListWnd* self);
int ActivateItem(IScriptMethodCall& call, ListWnd* self);
int GetItemAtPoint(IScriptMethodCall& call, ListWnd* self);
int GetOverroledItem(IScriptMethodCall& call, ListWnd* self);
int SetListStyle(IScriptMethodCall& call, ListWnd* self);
int GetListStyle(IScriptMethodCall& call, ListWnd* self);
int AddListStyle(IScriptMethodCall& call, ListWnd* self);
int RemoveListStyle(IScriptMethodCall& call, ListWnd* self);
int HasListStyle(IScriptMethodCall& call, ListWnd* self);
int GetItemsSummarySize(IScriptMethodCall& call, ListWnd* self);
int GetItemLeft(IScriptMethodCall& call, ListWnd* self);
int GetItemTop(IScriptMethodCall& call, ListWnd* self);
int GetItemWidth(IScriptMethodCall& call, ListWnd* self);
int GetItemHeight(IScriptMethodCall& call, ListWnd* self);
int GetClientLeft(IScriptMethodCall& call, ListWnd* self);
int GetClientTop(IScriptMethodCall& call, ListWnd* self);
int GetClientWidth(IScriptMethodCall& call, ListWnd* self);
int GetClientHeight(IScriptMethodCall& call, ListWnd* self);
int IsItemVisible(IScriptMethodCall& call, ListWnd* self);
int GetTopItem(IScriptMethodCall& call, ListWnd* self);
int SetTopItem(IScriptMethodCall& call, ListWnd* self);
int GetSpaceBetweenItems(IScriptMethodCall& call, ListWnd* self);
int SetSpaceBetweenItems(IScriptMethodCall& call, ListWnd* self);
int GetScrollPos(IScriptMethodCall& call, ListWnd* self);
int GetScrollStep(IScriptMethodCall& call, ListWnd* self);
int SetScrollStep(IScriptMethodCall& call, ListWnd* self);
int GetScrollWheelStep(IScriptMethodCall& call, ListWnd* self);
int SetScrollWheelStep(IScriptMethodCall& call, ListWnd* self);
int GetScrollHandle(IScriptMethodCall& call, ListWnd* self);
int MeasureItem(IScriptMethodCall& call, ListWnd* self);
int DrawItem(IScriptMethodCall& call, ListWnd* self);
int DeleteItem(IScriptMethodCall& call, ListWnd* self);
int RecalcLayot(IScriptMethodCall& call, ListWnd* self);
int OnChangeSelectedItem(IScriptMethodCall& call, ListWnd* self);
int OnChangeOverroledItem(IScriptMethodCall& call, ListWnd* self);
} // namespace listwnd

#define KYV_LIST_WND_METHOD(C, Name)                                                                         \
    { #Name, &::kyv::listwnd::Bind < C, &::kyv::listwnd::Name> }
#define KYV_LIST_WND_SCRIPT_METHODS(C)                                                                       \
    KYV_LIST_WND_METHOD(C, RemoveItem), KYV_LIST_WND_METHOD(C, RemoveAllItems),                              \
        KYV_LIST_WND_METHOD(C, GetNumItems), KYV_LIST_WND_METHOD(C, GetItemData),                            \
        KYV_LIST_WND_METHOD(C, SetItemData), KYV_LIST_WND_METHOD(C, GetSelectedItem),                        \
        KYV_LIST_WND_METHOD(C, SelectItem), KYV_LIST_WND_METHOD(C, ActivateItem),                            \
        KYV_LIST_WND_METHOD(C, GetItemAtPoint), KYV_LIST_WND_METHOD(C, GetOverroledItem),                    \
        KYV_LIST_WND_METHOD(C, SetListStyle), KYV_LIST_WND_METHOD(C, GetListStyle),                          \
        KYV_LIST_WND_METHOD(C, AddListStyle), KYV_LIST_WND_METHOD(C, RemoveListStyle),                       \
        KYV_LIST_WND_METHOD(C, HasListStyle), KYV_LIST_WND_METHOD(C, GetItemsSummarySize),                   \
        KYV_LIST_WND_METHOD(C, GetItemLeft), KYV_LIST_WND_METHOD(C, GetItemTop),                             \
        KYV_LIST_WND_METHOD(C, GetItemWidth), KYV_LIST_WND_METHOD(C, GetItemHeight),                         \
        KYV_LIST_WND_METHOD(C, GetClientLeft), KYV_LIST_WND_METHOD(C, GetClientTop),                         \
        KYV_LIST_WND_METHOD(C, GetClientWidth), KYV_LIST_WND_METHOD(C, GetClientHeight),                     \
        KYV_LIST_WND_METHOD(C, IsItemVisible), KYV_LIST_WND_METHOD(C, GetTopItem),                           \
        KYV_LIST_WND_METHOD(C, SetTopItem), KYV_LIST_WND_METHOD(C, GetSpaceBetweenItems),                    \
        KYV_LIST_WND_METHOD(C, SetSpaceBetweenItems), KYV_LIST_WND_METHOD(C, GetScrollPos),                  \
        KYV_LIST_WND_METHOD(C, GetScrollStep), KYV_LIST_WND_METHOD(C, SetScrollStep),                        \
        KYV_LIST_WND_METHOD(C, GetScrollWheelStep), KYV_LIST_WND_METHOD(C, SetScrollWheelStep),              \
        KYV_LIST_WND_METHOD(C, GetScrollHandle), KYV_LIST_WND_METHOD(C, MeasureItem),                        \
        KYV_LIST_WND_METHOD(C, DrawItem), KYV_LIST_WND_METHOD(C, DeleteItem),                                \
        KYV_LIST_WND_METHOD(C, RecalcLayot), KYV_LIST_WND_METHOD(C, OnChangeSelectedItem),                   \
        KYV_LIST_WND_METHOD(C, OnChangeOverroledItem)

} // namespace kyv
