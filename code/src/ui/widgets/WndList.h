#pragma once
// WndList: the list whose items are windows (factory name "WndList"). The
// item windows are children of a plain child window "box" that covers the
// list's client area; the list moves each of them along its axis to its
// offset less the scroll position, leaving their sizes (which are what
// the list measures) and their other coordinate alone. Everything else is
// the list base's (ListWnd.h).
//
// The list makes no item windows: scripts add windows by handle. It keeps
// the name of an item prototype ("itemPrototype") only for scripts.
//
// Main thread only.
#include <cstdint>

#include "ui/widgets/ListWnd.h"

namespace kyv {

class WndList : public ListWnd {
    KYV_DECLARE_CLASS(WndList)
public:
    enum PropertyId : int32_t {
        kPropItemPrototype = 56,
    };

    WndList();
    ~WndList() override;

    const ClassInfo* GetClassInfo() const override;
    bool HasSavedProperties() const override;
    // Copies the prototype, then takes the copies of a prototype list's
    // item windows as items (data 0).
    bool InitFromPrototype(Wnd* prototype) override;
    bool PostLoad() override;
    void OnUiEvent(const UiEvent& event) override;

    void RegisterProperties() override;
    bool GetProperty(int32_t id, UiValue& out) const override;
    bool GetDefaultProperty(int32_t id, UiValue& out) const override;
    bool SetProperty(int32_t id, const UiValue& value, float refWidth, float refHeight) override;
    void GetPropertyIds(std::vector<int32_t>& out) const override;
    void GetPropertyNames(std::vector<std::string>& out) const override;
    const UiPropertyDesc* FindPropertyByName(const char* name, bool exact) const override;
    const UiPropertyDesc* FindPropertyById(int32_t id) const override;

    // -1 without a box that is a child of the list, or for a handle of no
    // live window; the window is appended to the box's children.
    int32_t InsertItem(const ListItem& item, int32_t index) override;
    int32_t InsertWnd(int32_t handle, int32_t index);
    int32_t AddWnd(int32_t handle) { return InsertWnd(handle, GetNumItems()); }
    // The window handle of an item, -1 out of range.
    int32_t GetItem(int32_t index) const;
    // The live window of an item, or null.
    Wnd* GetItemWnd(int32_t index) const;
    // The item window's height (vertical) or width; 0 without a window.
    float MeasureItem(int32_t index) override;
    // Removes the item window from the UI.
    void DeleteItem(int32_t index) override;
    void UpdateScrollBar(bool force) override;
    void UpdateItemPositions(int32_t first) override;
    // Item windows draw themselves.
    void DrawItems(const UiRect& client, const UiRect& clipped) override;

    int32_t GetBoxHandle() const { return m_boxHandle; }
    const char* GetItemPrototypeName() const { return m_itemPrototype.c_str(); }

    // Finds or makes the box.
    void GetOrCreateBox();
    // Every live item window to its offset less the scroll position.
    void LayoutItemWindows();

private:
    // The box while it is a child of the list, else null.
    Wnd* GetBox() const;

    static UiPropertyTable s_wndListProperties;

    int32_t m_boxHandle = kUiNoHandle;
    Name m_itemPrototype;
};

} // namespace kyv
