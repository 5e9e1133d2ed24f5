#pragma once
// ComboBoxWnd: a drop-down selection (factory name "ComboBoxWnd"). Its parts
// are children found by name after loading: "demo" (any window; its first
// text layer shows the chosen text), "dropBtn" (a CheckButtonWnd whose
// checked flag is the open state) and "list" (a StringList that is a child
// only while the box is open; closed, the box keeps it in the object table
// by handle).
//
// The box sizes the list to its items between minListHeight and
// maxListHeight, and its own height to the list's bottom (open) or the
// demo's (closed). Every change of the open state sends UI event 26
// (ComboOpen: open); an activation in the list shows the item's text in the
// demo, closes the box and sends UI event 27 (ComboItemActivated: reason,
// item). Both are delivered next frame.
//
// Main thread only.
#include <cstdint>

#include "ui/wnd/Wnd.h"

namespace kyv {

class StringList;
class CheckButtonWnd;
class TextLayer;

constexpr int32_t kUiEvComboItemActivated = 27;

class ComboBoxWnd : public Wnd {
    KYV_DECLARE_CLASS(ComboBoxWnd)
public:
    enum PropertyId : int32_t {
        kPropMinListHeight = 59,
        kPropMaxListHeight = 60,
        kPropSpaceBwListAndBottom = 61,
        kPropSpaceBwDemoAndBottom = 62,
    };

    ComboBoxWnd();
    ~ComboBoxWnd() override;

    const ClassInfo* GetClassInfo() const override;
    void Shutdown() override;
    bool HasSavedProperties() const override;
    bool InitFromPrototype(Wnd* prototype) override;
    // flags: the window the press or release reached first.
    bool OnMouseLButtonDown(float x, float y, int32_t flags) override;
    bool OnMouseLButtonUp(float x, float y, int32_t flags) override;
    void OnAfterHideFromScreen() override;
    bool PostLoad() override;
    void SubscribeOnEvents() override;
    void OnUiEvent(const UiEvent& event) override;

    void RegisterProperties() override;
    bool GetProperty(int32_t id, UiValue& out) const override;
    bool GetDefaultProperty(int32_t id, UiValue& out) const override;
    bool SetProperty(int32_t id, const UiValue& value, float refWidth, float refHeight) override;
    void GetPropertyIds(std::vector<int32_t>& out) const override;
    void GetPropertyNames(std::vector<std::string>& out) const override;
    const UiPropertyDesc* FindPropertyByName(const char* name, bool exact) const override;
    const UiPropertyDesc* FindPropertyById(int32_t id) const override;

    void Open() { SetOpen(true, true, false); }
    void Close() { SetOpen(false, true, false); }
    // Changes the open state; nothing without a list, or when the state is
    // already s unless forced. updateDropButton false leaves the button's
    // flag alone (the change came from it).
    void SetOpen(bool open, bool updateDropButton, bool force);
    bool IsOpen() const { return m_isOpen; }
    // Selects the item in the list, shows its text in the demo ("" for -1),
    // closes the box and sends ComboItemActivated.
    void ActivateItem(int32_t item, int32_t reason);
    // The list's height from its items, clamped to the minimum and maximum.
    void RecalcLayot();
    // The box's height to the attached list's bottom, else the demo's.
    void RecalcHeight();
    // Selects the item whose text the demo shows and scrolls to it (to the
    // first item when none matches).
    void SyncListToDemo();

    StringList* GetList() const;
    Wnd* GetDemo() const;
    CheckButtonWnd* GetDropButton() const;
    int32_t GetListHandle() const { return m_listHandle; }
    int32_t GetDemoHandle() const { return m_demoHandle; }
    int32_t GetDropButtonHandle() const { return m_dropBtnHandle; }
    // The demo's first text layer in its current appearance, or null.
    TextLayer* GetDemoTextLayer() const;
    // Nothing without a demo text layer.
    void SetDemoText(const char* text);
    // Null without a demo text layer.
    const char* GetDemoText() const;

    float GetMinListHeight() const { return m_minListHeight; }
    float GetMaxListHeight() const { return m_maxListHeight; }
    // Stored as given, then RecalcLayot.
    void SetMinListHeight(float value);
    void SetMaxListHeight(float value);

private:
    // The list object is removed and the three handles forgotten.
    void ReleaseParts();

    static UiPropertyTable s_comboProperties;

    int32_t m_listHandle = kUiNoHandle;
    int32_t m_demoHandle = kUiNoHandle;
    int32_t m_dropBtnHandle = kUiNoHandle;
    float m_minListHeight = 0.0f;
    float m_maxListHeight = 0.0f;
    float m_spaceBwListAndBottom = 0.0f;
    float m_spaceBwDemoAndBottom = 0.0f;
    bool m_isOpen = false;
};

} // namespace kyv
