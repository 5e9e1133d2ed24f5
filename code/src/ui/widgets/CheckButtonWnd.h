#pragma once
// CheckButtonWnd: a check box (factory name "CheckButtonWnd"), a button
// with a checked flag, fourteen appearances (each button appearance
// unchecked and checked: 2 x button appearance + checked) and a check style
// that says which press or release of the mouse, space bar, Enter or a pad
// OK key toggles it.
//
// SetCheck is the one way the flag changes. A change runs the script's
// F_OnCheckStateChanged, else OnCheckStateChanged: the appearance update
// (script first) and SendCheckEvent, which sends UI event 19 (BtnCheck:
// reason, checked) to every subscriber, delivered later in this frame.
//
// Check styles are normalised when stored through a script method or the
// "checkStyle" property: each of the four pairs keeps exactly one bit (the
// DOWN bit when it is set, else the UP bit), so 0 becomes 0xAA.
//
// Main thread only.
#include <cstdint>

#include "ui/widgets/ButtonWnd.h"

namespace kyv {

// The UI events of check and radio buttons.
constexpr int32_t kUiEvBtnCheck = 19;
constexpr int32_t kUiEvBtnRadioCheck = 20;

class CheckButtonWnd : public ButtonWnd {
    KYV_DECLARE_CLASS(CheckButtonWnd)
public:
    // Check style bits: pairs of DOWN and UP bits.
    static constexpr uint32_t kCheckOnMouseDown = 0x1;
    static constexpr uint32_t kCheckOnMouseUp = 0x2;
    static constexpr uint32_t kCheckOnSpaceDown = 0x4;
    static constexpr uint32_t kCheckOnSpaceUp = 0x8;
    static constexpr uint32_t kCheckOnEnterDown = 0x10;
    static constexpr uint32_t kCheckOnEnterUp = 0x20;
    static constexpr uint32_t kCheckOnJoyOkDown = 0x40;
    static constexpr uint32_t kCheckOnJoyOkUp = 0x80;

    static constexpr int32_t kNumCheckAppearances = 14;

    // Reasons that travel with the events.
    static constexpr int32_t kReasonKeyboard = 0;
    static constexpr int32_t kReasonMouse = 1;
    static constexpr int32_t kReasonPad = 3;
    static constexpr int32_t kReasonOther = -1;

    enum PropertyId : int32_t {
        kPropCheck = 30,
        kPropCheckStyle = 31,
    };

    CheckButtonWnd();
    ~CheckButtonWnd() override;

    // In each pair: the DOWN bit clears the UP bit, else the UP bit is set.
    static uint32_t NormalizeCheckStyle(uint32_t style);

    const ClassInfo* GetClassInfo() const override;
    bool HasSavedProperties() const override;
    // 14 with style 0x2000, else 2.
    int32_t GetNumAppearances() const override;
    void UpdateAppearance() override;
    const char* GetAppearanceName(int32_t id) const override;
    // 14 for an unknown name.
    int32_t GetAppearanceIdByName(const char* name) const override;
    int32_t GetFallbackAppearance(int32_t appearance) const override;

    // Each runs the button's handler, then the check rule.
    bool OnKeyboardKeyDown(int32_t key, int32_t flags) override;
    bool OnKeyboardKeyUp(int32_t key, int32_t flags) override;
    bool OnMouseLButtonDown(float x, float y, int32_t flags) override;
    bool OnMouseLButtonUp(float x, float y, int32_t flags) override;
    bool OnJoystickKeyDown(int32_t key, int32_t a, int32_t b) override;
    bool OnJoystickKeyUp(int32_t key, int32_t a, int32_t b) override;

    void RegisterProperties() override;
    bool GetProperty(int32_t id, UiValue& out) const override;
    bool GetDefaultProperty(int32_t id, UiValue& out) const override;
    bool SetProperty(int32_t id, const UiValue& value, float refWidth, float refHeight) override;
    void GetPropertyIds(std::vector<int32_t>& out) const override;
    void GetPropertyNames(std::vector<std::string>& out) const override;
    const UiPropertyDesc* FindPropertyByName(const char* name, bool exact) const override;
    const UiPropertyDesc* FindPropertyById(int32_t id) const override;

    bool IsChecked() const { return m_checked; }
    // Nothing when the flag already has the value; otherwise stores it and
    // runs F_OnCheckStateChanged(reason), or OnCheckStateChanged without it.
    void SetCheck(bool checked, int32_t reason);
    // The built-in reaction: appearance update, then SendCheckEvent.
    void OnCheckStateChanged(int32_t reason);
    virtual void SendCheckEvent(bool checked, int32_t reason);

    uint32_t GetCheckStyle() const { return m_checkStyle; }
    // Stores the normalised style.
    void SetCheckStyle(uint32_t style) { m_checkStyle = NormalizeCheckStyle(style); }

protected:
    // The check rule of an input: SetCheck (not checked, reason). Radio
    // buttons only ever check themselves.
    virtual void ToggleByInput(int32_t reason);
    // Whether the mouse release checks (the radio's rule differs).
    virtual bool ChecksOnMouseUp() const { return (m_checkStyle & kCheckOnMouseUp) != 0; }

private:
    static UiPropertyTable s_checkProperties;

    bool m_checked = false;
    uint32_t m_checkStyle = 0;
};

} // namespace kyv
