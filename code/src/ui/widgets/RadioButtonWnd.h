#pragma once
// RadioButtonWnd: a check button of a radio group (factory name
// "RadioButtonWnd"). Input only ever checks it; it sends UI event 20
// (BtnRadioCheck: reason and checked as one point, the parent's handle and
// the group as another) instead of BtnCheck.
//
// A group is the parent window and a group id (-1: no group). A radio
// listens to BtnRadioCheck and unchecks itself when another radio of its
// group reports being checked, so the others drop their check when the
// frame's events are delivered, not inside SetCheck. A radio that joins a
// group (added to a parent, its group id set) checked while another member
// is checked gives way. A script that defines F_SubscribeOnEvents must
// subscribe the radio to event 20 itself for the group to work.
//
// Main thread only.
#include <cstdint>

#include "ui/widgets/CheckButtonWnd.h"

namespace kyv {

class RadioButtonWnd : public CheckButtonWnd {
    KYV_DECLARE_CLASS(RadioButtonWnd)
public:
    static constexpr int32_t kNoGroup = -1;

    enum PropertyId : int32_t {
        kPropGroup = 32,
    };

    RadioButtonWnd();
    ~RadioButtonWnd() override;

    const ClassInfo* GetClassInfo() const override;
    bool HasSavedProperties() const override;

    void OnAfterAddToParent() override;
    // Wnd's events and BtnRadioCheck.
    void SubscribeOnEvents() override;
    void OnUiEvent(const UiEvent& event) override;
    void SendCheckEvent(bool checked, int32_t reason) override;

    void RegisterProperties() override;
    bool GetProperty(int32_t id, UiValue& out) const override;
    bool GetDefaultProperty(int32_t id, UiValue& out) const override;
    bool SetProperty(int32_t id, const UiValue& value, float refWidth, float refHeight) override;
    void GetPropertyIds(std::vector<int32_t>& out) const override;
    void GetPropertyNames(std::vector<std::string>& out) const override;
    const UiPropertyDesc* FindPropertyByName(const char* name, bool exact) const override;
    const UiPropertyDesc* FindPropertyById(int32_t id) const override;

    int32_t GetGroupId() const { return m_groupId; }
    // Stores the group, then applies the joining rule.
    void SetGroupId(int32_t group);

protected:
    // Checks an unchecked radio; never unchecks.
    void ToggleByInput(int32_t reason) override;
    // A radio whose style never asked for the press checks on release.
    bool ChecksOnMouseUp() const override { return !(GetCheckStyle() & kCheckOnMouseDown); }

private:
    // A checked radio in a group gives way to a checked sibling of the
    // same group.
    void JoinGroup();

    static UiPropertyTable s_radioProperties;

    int32_t m_groupId = kNoGroup;
};

} // namespace kyv
