// RadioButtonWnd: the group rules, the radio's event, its property and its
// script methods (see RadioButtonWnd.h).
#include "ui/widgets/RadioButtonWnd.h"

#include "script/ScriptCall.h"
#include "ui/UiEvents.h"
#include "ui/UiManager.h"

namespace kyv {

namespace radiobuttonwnd {
namespace {

// The result can be null when argument 0 yields no radio, so each script method below tests it
// before use.
RadioButtonWnd* Self(IScriptMethodCall& call) {
    return static_cast<RadioButtonWnd*>(call.GetObject(0, RadioButtonWnd::s_classInfo));
}

int GetGroupId(IScriptMethodCall& call) {
    RadioButtonWnd* self = Self(call);
    // Without an object the script gets -1, the same answer as for a radio that belongs to no
    // group.
    call.PushInt(self ? self->GetGroupId() : RadioButtonWnd::kNoGroup);
    return 1;
}

int SetGroupId(IScriptMethodCall& call) {
    RadioButtonWnd* self = Self(call);
    const int32_t group = call.GetInt(1);
    if (self) self->SetGroupId(group);
    return 0;
}

} // namespace

// The table carries no count: the null pair closes it, so new methods go above that entry.
const ScriptExportEntry kExports[] = {
    {"GetGroupId", &GetGroupId},
    {"SetGroupId", &SetGroupId},
    {nullptr, nullptr},
};

} // namespace radiobuttonwnd

KYV_IMPLEMENT_CLASS(RadioButtonWnd, CheckButtonWnd, radiobuttonwnd::kExports)

UiPropertyTable RadioButtonWnd::s_radioProperties;

RadioButtonWnd::RadioButtonWnd() {
    SetClass(&s_classInfo);
}

RadioButtonWnd::~RadioButtonWnd() = default;

const ClassInfo* RadioButtonWnd::GetClassInfo() const {
    return &s_classInfo;
}

bool RadioButtonWnd::HasSavedProperties() const {
    return s_radioProperties.HasSaved() || CheckButtonWnd::HasSavedProperties();
}

// A press on a checked radio ends here without a SetCheck, so a user can't leave a group with
// nothing checked by clicking its checked member again.
void RadioButtonWnd::ToggleByInput(int32_t reason) {
    if (!IsChecked()) SetCheck(true, reason);
}

// --- Group -------------------------------------------------------------------------------------

void RadioButtonWnd::SetGroupId(int32_t group) {
    // The id must be stored before JoinGroup runs, because siblings are compared with m_groupId.
    m_groupId = group;
    JoinGroup();
}

// Only direct children of the same parent are searched, and the newcomer is the one that yields.
// If A is checked in group 3 and a checked B gets SetGroupId(3), B finds A and unchecks itself
// while A stays as it was.
void RadioButtonWnd::JoinGroup() {
    if (!IsChecked() || !m_parent || m_groupId == kNoGroup) return;
    for (Wnd* child = m_parent->GetFirstChild(); child; child = child->GetNextSibling()) {
        // Without this skip the radio would find itself checked in its own group and drop its
        // check.
        if (child == this) continue;
        const RadioButtonWnd* other = KyvCast<RadioButtonWnd>(child);
        if (other && other->m_groupId == m_groupId && other->IsChecked()) {
            SetCheck(false, kReasonOther);
            return;
        }
    }
}

void RadioButtonWnd::OnAfterAddToParent() {
    CheckButtonWnd::OnAfterAddToParent();
    // A group id set before the radio had a parent was only stored, since JoinGroup returns
    // without one; the rule is applied here instead.
    JoinGroup();
}

void RadioButtonWnd::SubscribeOnEvents() {
    CheckButtonWnd::SubscribeOnEvents();
    UiManager* manager = UiManager::Get();
    if (manager && GetHandle() != kUiNoHandle)
        manager->SubscribeUiObjOnEvent(GetHandle(), kUiEvBtnRadioCheck);
}

void RadioButtonWnd::OnUiEvent(const UiEvent& event) {
    CheckButtonWnd::OnUiEvent(event);
    // The radio is subscribed to the event it sends itself. Without the sender test it would undo
    // its own check on delivery.
    if (event.id != kUiEvBtnRadioCheck || event.sender == GetHandle()) return;
    if (m_groupId == kNoGroup || !m_parent) return;
    int32_t reason = 0;
    int32_t checked = 0;
    int32_t parent = 0;
    int32_t group = 0;
    // The unpacking order must match SendCheckEvent: reason and checked in value1, parent handle
    // and group in value2.
    event.value1.ToPointI(reason, checked);
    event.value2.ToPointI(parent, group);
    // Reports with checked 0 are ignored, so the unchecks made here don't set off changes in other
    // radios.
    if (parent == m_parent->GetHandle() && group == m_groupId && checked != 0) SetCheck(false, reason);
}

void RadioButtonWnd::SendCheckEvent(bool checked, int32_t reason) {
    UiManager* manager = UiManager::Get();
    if (!manager) return;
    UiValue value1;
    UiValue value2;
    value1.SetPointI(reason, checked ? 1 : 0);
    value2.SetPointI(m_parent ? m_parent->GetHandle() : kUiNoHandle, m_groupId);
    manager->SendUiEvent(kUiEvBtnRadioCheck, GetHandle(), kUiNoHandle, kUiDeliverThisFrame, value1, value2);
}

// --- Properties --------------------------------------------------------------------------------

void RadioButtonWnd::RegisterProperties() {
    CheckButtonWnd::RegisterProperties();
    // The table is static and shared by all radios, so only the first registration fills it; a
    // second pass would add the entry twice.
    if (s_radioProperties.IsFilled()) return;
    s_radioProperties.Add(kPropGroup, "group", 1);
    s_radioProperties.SetFilled();
}

bool RadioButtonWnd::GetProperty(int32_t id, UiValue& out) const {
    // Any id found in the table is taken to be the group, here and in the two methods below. A
    // second property would need a choice by id in all three.
    if (!s_radioProperties.FindById(id)) return CheckButtonWnd::GetProperty(id, out);
    out.SetInt(m_groupId);
    return true;
}

bool RadioButtonWnd::GetDefaultProperty(int32_t id, UiValue& out) const {
    if (!s_radioProperties.FindById(id)) return CheckButtonWnd::GetDefaultProperty(id, out);
    out.SetInt(kNoGroup);
    return true;
}

bool RadioButtonWnd::SetProperty(int32_t id, const UiValue& value, float refWidth, float refHeight) {
    if (!s_radioProperties.FindById(id)) return CheckButtonWnd::SetProperty(id, value, refWidth, refHeight);
    // Going through the setter makes a loaded or edited group id obey the joining rule as well.
    SetGroupId(value.ToInt());
    return true;
}

void RadioButtonWnd::GetPropertyIds(std::vector<int32_t>& out) const {
    for (const UiPropertyDesc& entry : s_radioProperties.GetEntries()) out.push_back(entry.id);
    CheckButtonWnd::GetPropertyIds(out);
}

void RadioButtonWnd::GetPropertyNames(std::vector<std::string>& out) const {
    for (const UiPropertyDesc& entry : s_radioProperties.GetEntries()) out.emplace_back(entry.name);
    CheckButtonWnd::GetPropertyNames(out);
}

const UiPropertyDesc* RadioButtonWnd::FindPropertyByName(const char* name, bool exact) const {
    if (const UiPropertyDesc* desc = s_radioProperties.FindByName(name, exact)) return desc;
    return CheckButtonWnd::FindPropertyByName(name, exact);
}

const UiPropertyDesc* RadioButtonWnd::FindPropertyById(int32_t id) const {
    if (const UiPropertyDesc* desc = s_radioProperties.FindById(id)) return desc;
    return CheckButtonWnd::FindPropertyById(id);
}

} // namespace kyv
