// CheckButtonWnd: the checked flag, its appearances, input rules, event,
// properties and script methods (see CheckButtonWnd.h).
#include "ui/widgets/CheckButtonWnd.h"

#include "core/StringUtils.h"
#include "script/ScriptCall.h"
#include "ui/UiManager.h"

namespace kyv {

namespace checkbuttonwnd {
namespace {

// The script's own reaction to a change of the flag.
constexpr int32_t kCbOnCheckStateChanged = 58;

// The index is 2 x button appearance + checked, the number UpdateAppearance computes, so the order
// must not change. Over with focus is button appearance 3; checked, it gives 2 x 3 + 1 = 7,
// CBA_OVERROLED_FOCUSED_CHECKED.
const char* const kAppearanceNames[CheckButtonWnd::kNumCheckAppearances] = {
    "CBA_NORMAL_UNCHECKED",
    "CBA_NORMAL_CHECKED",
    "CBA_NORMAL_FOCUSED_UNCHECKED",
    "CBA_NORMAL_FOCUSED_CHECKED",
    "CBA_OVERROLED_UNCHECKED",
    "CBA_OVERROLED_CHECKED",
    "CBA_OVERROLED_FOCUSED_UNCHECKED",
    "CBA_OVERROLED_FOCUSED_CHECKED",
    "CBA_PRESSED_UNCHECKED",
    "CBA_PRESSED_CHECKED",
    "CBA_PRESSED_FOCUSED_UNCHECKED",
    "CBA_PRESSED_FOCUSED_CHECKED",
    "CBA_GRAYED_UNCHECKED",
    "CBA_GRAYED_CHECKED",
};

// The entry at an appearance's index is the appearance to try instead, and -1 ends the chain.
// Pressed, focused and checked goes 11, 3, 5, 1, 0: focused looks fall back to the over looks, and
// the checked half is left only at the last step, from 1 to 0. Unchecked appearances never fall
// back to a checked one.
constexpr int32_t kFallbacks[CheckButtonWnd::kNumCheckAppearances] = {-1, 0, 4, 5, 0, 1, 2,
                                                                      3,  4, 5, 2, 3, 0, 1};

constexpr ButtonWnd::StyleName kCheckStyleNames[] = {
    {CheckButtonWnd::kCheckOnMouseDown, "CHS_CHECK_ON_MOUSE_DOWN"},
    {CheckButtonWnd::kCheckOnMouseUp, "CHS_CHECK_ON_MOUSE_UP"},
    {CheckButtonWnd::kCheckOnSpaceDown, "CHS_CHECK_ON_SPACE_DOWN"},
    {CheckButtonWnd::kCheckOnSpaceUp, "CHS_CHECK_ON_SPACE_UP"},
    {CheckButtonWnd::kCheckOnEnterDown, "CHS_CHECK_ON_ENTER_DOWN"},
    {CheckButtonWnd::kCheckOnEnterUp, "CHS_CHECK_ON_ENTER_UP"},
    {CheckButtonWnd::kCheckOnJoyOkDown, "CHS_CHECK_ON_JOY_OK_DOWN"},
    {CheckButtonWnd::kCheckOnJoyOkUp, "CHS_CHECK_ON_JOY_OK_UP"},
};
constexpr size_t kNumCheckStyleNames = sizeof(kCheckStyleNames) / sizeof(kCheckStyleNames[0]);

// The check style bit a key press (down) or release answers to; 0 for a
// key that checks nothing.
uint32_t KeyboardCheckBit(int32_t key, bool down) {
    // The result is used as a mask on m_checkStyle, so the 0 for other keys makes the test in the
    // callers fail without a separate check.
    if (key == ButtonWnd::kKeySpace)
        return down ? CheckButtonWnd::kCheckOnSpaceDown : CheckButtonWnd::kCheckOnSpaceUp;
    if (key == ButtonWnd::kKeyEnter)
        return down ? CheckButtonWnd::kCheckOnEnterDown : CheckButtonWnd::kCheckOnEnterUp;
    return 0;
}

// --- Script methods ----------------------------------------------------------------------------

CheckButtonWnd* Self(IScriptMethodCall& call) {
    // Argument 0 is the object and the method's own arguments start at 1. The result can be null,
    // so the methods below test it before use.
    return static_cast<CheckButtonWnd*>(call.GetObject(0, CheckButtonWnd::s_classInfo));
}

int IsChecked(IScriptMethodCall& call) {
    CheckButtonWnd* self = Self(call);
    call.PushBool(self && self->IsChecked());
    return 1;
}

// The script chooses the reason, and it travels unchanged into the callback and the event. Passing
// the value the flag already has does nothing, because SetCheck returns early.
int Check(IScriptMethodCall& call) {
    CheckButtonWnd* self = Self(call);
    const bool checked = call.GetBool(1);
    const int32_t reason = call.GetInt(2);
    if (self) self->SetCheck(checked, reason);
    return 0;
}

int SetCheckStyle(IScriptMethodCall& call) {
    CheckButtonWnd* self = Self(call);
    const int32_t style = call.GetInt(1);
    if (self) self->SetCheckStyle(uint32_t(style));
    return 0;
}

int GetCheckStyle(IScriptMethodCall& call) {
    CheckButtonWnd* self = Self(call);
    call.PushInt(self ? int32_t(self->GetCheckStyle()) : 0);
    return 1;
}

// The sum is normalised again, so adding an UP bit has no effect while its DOWN bit is set: 0xA9
// with 0x2 added is 0xAB and is stored as 0xA9. To move a pair to UP, remove its DOWN bit.
int AddCheckStyle(IScriptMethodCall& call) {
    CheckButtonWnd* self = Self(call);
    const int32_t bits = call.GetInt(1);
    if (self) self->SetCheckStyle(self->GetCheckStyle() | uint32_t(bits));
    return 0;
}

// A pair cannot be emptied this way: taking 0x1 from 0xA9 leaves 0xA8, and normalising sets the UP
// bit, giving 0xAA. Removing an UP bit brings the same bit back.
int RemoveCheckStyle(IScriptMethodCall& call) {
    CheckButtonWnd* self = Self(call);
    const int32_t bits = call.GetInt(1);
    if (self) self->SetCheckStyle(self->GetCheckStyle() & ~uint32_t(bits));
    return 0;
}

// True when at least one of the given bits is set, not only when all are; 0 bits give false.
int HasCheckStyle(IScriptMethodCall& call) {
    CheckButtonWnd* self = Self(call);
    const int32_t bits = call.GetInt(1);
    call.PushBool(self && (self->GetCheckStyle() & uint32_t(bits)) != 0);
    return 1;
}

// Lets a script that defines F_OnCheckStateChanged still run the built-in reaction. It does not
// touch the flag, so calling it sends the event with the present state.
int OnCheckStateChanged(IScriptMethodCall& call) {
    CheckButtonWnd* self = Self(call);
    const int32_t reason = call.GetInt(1);
    if (self) self->OnCheckStateChanged(reason);
    return 0;
}

} // namespace

// The entry of null pointers marks the end of the table and must stay last.
const ScriptExportEntry kExports[] = {
    {"IsChecked", &IsChecked},
    {"Check", &Check},
    {"SetCheckStyle", &SetCheckStyle},
    {"GetCheckStyle", &GetCheckStyle},
    {"AddCheckStyle", &AddCheckStyle},
    {"RemoveCheckStyle", &RemoveCheckStyle},
    {"HasCheckStyle", &HasCheckStyle},
    {"OnCheckStateChanged", &OnCheckStateChanged},
    {nullptr, nullptr},
};

} // namespace checkbuttonwnd

KYV_IMPLEMENT_CLASS(CheckButtonWnd, ButtonWnd, checkbuttonwnd::kExports)

UiPropertyTable CheckButtonWnd::s_checkProperties;

// Layer lists are made for all fourteen appearances whatever the style is, so switching style
// 0x2000 later needs no new lists. The check style starts at 0, which no input matches, until a
// style is stored.
CheckButtonWnd::CheckButtonWnd() {
    SetClass(&s_classInfo);
    SetNumLayerLists(kNumCheckAppearances);
    m_appearance = 0;
}

CheckButtonWnd::~CheckButtonWnd() = default;

uint32_t CheckButtonWnd::NormalizeCheckStyle(uint32_t style) {
    // Runs over the DOWN bits 0x1, 0x4, 0x10 and 0x40; the UP partner is the next higher bit. For
    // example 0x07 becomes 0xA5: mouse and space keep DOWN, Enter and pad get UP. Bits above 0xFF
    // pass through unchanged, and normalising twice changes nothing more.
    for (uint32_t down = kCheckOnMouseDown; down <= kCheckOnJoyOkDown; down <<= 2) {
        const uint32_t up = down << 1;
        style = (style & down) ? (style & ~up) : (style | up);
    }
    return style;
}

const ClassInfo* CheckButtonWnd::GetClassInfo() const {
    return &s_classInfo;
}

bool CheckButtonWnd::HasSavedProperties() const {
    return s_checkProperties.HasSaved() || ButtonWnd::HasSavedProperties();
}

// --- Checked flag ------------------------------------------------------------------------------

void CheckButtonWnd::SetCheck(bool checked, int32_t reason) {
    // Besides saving work, this ends loops: a handler that sets the same value again causes no
    // second callback or event.
    if (m_checked == checked) return;
    // Stored before the callback, so that the script, IsChecked and UpdateAppearance already see
    // the new value.
    m_checked = checked;
    // The script's handler replaces the built-in reaction: when it runs, there is no appearance
    // update and no event unless it calls OnCheckStateChanged itself.
    if (!CallScript(checkbuttonwnd::kCbOnCheckStateChanged, nullptr, reason)) OnCheckStateChanged(reason);
}

void CheckButtonWnd::OnCheckStateChanged(int32_t reason) {
    RefreshAppearance();
    SendCheckEvent(m_checked, reason);
}

void CheckButtonWnd::SendCheckEvent(bool checked, int32_t reason) {
    UiManager* manager = UiManager::Get();
    // Without a manager the event is dropped, while the flag keeps its new value.
    if (!manager) return;
    UiValue value1;
    UiValue value2;
    // Receivers depend on this order: ComboBoxWnd::OnUiEvent reads the checked state from the
    // second value.
    value1.SetInt(reason);
    value2.SetBool(checked);
    manager->SendUiEvent(kUiEvBtnCheck, GetHandle(), kUiNoHandle, kUiDeliverThisFrame, value1, value2);
}

void CheckButtonWnd::ToggleByInput(int32_t reason) {
    SetCheck(!m_checked, reason);
}

// --- Appearances -------------------------------------------------------------------------------

int32_t CheckButtonWnd::GetNumAppearances() const {
    return (m_style & kStyleThreeAppearances) ? kNumCheckAppearances : 2;
}

void CheckButtonWnd::UpdateAppearance() {
    // Pressed with focus is 5, so 10 unchecked and 11 checked; grayed gives 12 or 13. Without
    // style 0x2000 ButtonAppearance is 0, which leaves 0 and 1, the two that GetNumAppearances
    // then reports.
    m_appearance = 2 * ButtonAppearance() + (m_checked ? 1 : 0);
}

const char* CheckButtonWnd::GetAppearanceName(int32_t id) const {
    return id >= 0 && id < kNumCheckAppearances ? checkbuttonwnd::kAppearanceNames[id] : nullptr;
}

int32_t CheckButtonWnd::GetAppearanceIdByName(const char* name) const {
    // A null name skips the loop and gets the same answer as an unknown one.
    for (int32_t id = 0; name && id < kNumCheckAppearances; ++id)
        if (StrCmp(checkbuttonwnd::kAppearanceNames[id], name) == 0) return id;
    return kNumCheckAppearances;
}

int32_t CheckButtonWnd::GetFallbackAppearance(int32_t appearance) const {
    return appearance >= 0 && appearance < kNumCheckAppearances ? checkbuttonwnd::kFallbacks[appearance] : -1;
}

// --- Input -------------------------------------------------------------------------------------
// The check bits act whatever the button style says: without
// BS_SPACE_AS_CLICK the space bar toggles without a pressed look.

bool CheckButtonWnd::OnMouseLButtonDown(float x, float y, int32_t flags) {
    // The button's handler comes first so that the mouse state is already up to date when a toggle
    // computes the appearance. The same order holds in the handlers below.
    ButtonWnd::OnMouseLButtonDown(x, y, flags);
    if (m_checkStyle & kCheckOnMouseDown) ToggleByInput(kReasonMouse);
    return false;
}

bool CheckButtonWnd::OnMouseLButtonUp(float x, float y, int32_t flags) {
    ButtonWnd::OnMouseLButtonUp(x, y, flags);
    // Asked through the virtual ChecksOnMouseUp and not by the bit itself, so that a derived class
    // can change the rule for the release alone.
    if (ChecksOnMouseUp()) ToggleByInput(kReasonMouse);
    return false;
}

bool CheckButtonWnd::OnKeyboardKeyDown(int32_t key, int32_t flags) {
    ButtonWnd::OnKeyboardKeyDown(key, flags);
    // A normalised style holds either the DOWN or the UP bit of a key, so one press and its
    // release toggle once between them.
    if (m_checkStyle & checkbuttonwnd::KeyboardCheckBit(key, true)) ToggleByInput(kReasonKeyboard);
    return false;
}

bool CheckButtonWnd::OnKeyboardKeyUp(int32_t key, int32_t flags) {
    ButtonWnd::OnKeyboardKeyUp(key, flags);
    if (m_checkStyle & checkbuttonwnd::KeyboardCheckBit(key, false)) ToggleByInput(kReasonKeyboard);
    return false;
}

bool CheckButtonWnd::OnJoystickKeyDown(int32_t key, int32_t a, int32_t b) {
    ButtonWnd::OnJoystickKeyDown(key, a, b);
    if ((m_checkStyle & kCheckOnJoyOkDown) && IsJoyOkKey(key)) ToggleByInput(kReasonPad);
    return false;
}

bool CheckButtonWnd::OnJoystickKeyUp(int32_t key, int32_t a, int32_t b) {
    ButtonWnd::OnJoystickKeyUp(key, a, b);
    if ((m_checkStyle & kCheckOnJoyOkUp) && IsJoyOkKey(key)) ToggleByInput(kReasonPad);
    return false;
}

// --- Properties --------------------------------------------------------------------------------

void CheckButtonWnd::RegisterProperties() {
    ButtonWnd::RegisterProperties();
    // The table is static and shared by all check buttons; without this test each further call
    // would add the two entries again.
    if (s_checkProperties.IsFilled()) return;
    s_checkProperties.Add(kPropCheck, "check", 1);
    s_checkProperties.Add(kPropCheckStyle, "checkStyle", 1);
    s_checkProperties.SetFilled();
}

bool CheckButtonWnd::GetProperty(int32_t id, UiValue& out) const {
    // Ids outside this class's table go to the button. The table holds only two ids, so whatever
    // is not kPropCheck below is the check style, given as text: 0xA5 lists the names for mouse
    // down, space down, Enter up and pad OK up.
    if (!s_checkProperties.FindById(id)) return ButtonWnd::GetProperty(id, out);
    if (id == kPropCheck)
        out.SetBool(m_checked);
    else
        out.SetString(
            StyleText(m_checkStyle, checkbuttonwnd::kCheckStyleNames, checkbuttonwnd::kNumCheckStyleNames)
                .c_str());
    return true;
}

bool CheckButtonWnd::GetDefaultProperty(int32_t id, UiValue& out) const {
    if (!s_checkProperties.FindById(id)) return ButtonWnd::GetDefaultProperty(id, out);
    // The style's default is the number 0, not text; SetProperty accepts it as a number and stores
    // it as 0xAA.
    if (id == kPropCheck)
        out.SetBool(0);
    else
        out.SetInt(0);
    return true;
}

bool CheckButtonWnd::SetProperty(int32_t id, const UiValue& value, float refWidth, float refHeight) {
    if (!s_checkProperties.FindById(id)) return ButtonWnd::SetProperty(id, value, refWidth, refHeight);
    if (id == kPropCheck) {
        // Goes through SetCheck, so a property that changes the flag also runs the script callback
        // or the built-in reaction, with reason -1.
        SetCheck(value.ToBool(), kReasonOther);
        return true;
    }
    // Text is read as style names and any other kind as a number. Text without a known name gives
    // 0, which is stored as 0xAA.
    SetCheckStyle(value.GetKind() == UiValueKind::String
                      ? ParseStyleText(value.ToString(), checkbuttonwnd::kCheckStyleNames,
                                       checkbuttonwnd::kNumCheckStyleNames)
                      : uint32_t(value.ToInt()));
    return true;
}

void CheckButtonWnd::GetPropertyIds(std::vector<int32_t>& out) const {
    // Appends without clearing, so the caller's list keeps what it had; own entries come before
    // those of the base classes.
    for (const UiPropertyDesc& entry : s_checkProperties.GetEntries()) out.push_back(entry.id);
    ButtonWnd::GetPropertyIds(out);
}

void CheckButtonWnd::GetPropertyNames(std::vector<std::string>& out) const {
    for (const UiPropertyDesc& entry : s_checkProperties.GetEntries()) out.emplace_back(entry.name);
    ButtonWnd::GetPropertyNames(out);
}

const UiPropertyDesc* CheckButtonWnd::FindPropertyByName(const char* name, bool exact) const {
    // The own table is asked first, so its entry wins over one the base would find for the same
    // name.
    if (const UiPropertyDesc* desc = s_checkProperties.FindByName(name, exact)) return desc;
    return ButtonWnd::FindPropertyByName(name, exact);
}

const UiPropertyDesc* CheckButtonWnd::FindPropertyById(int32_t id) const {
    if (const UiPropertyDesc* desc = s_checkProperties.FindById(id)) return desc;
    return ButtonWnd::FindPropertyById(id);
}

} // namespace kyv
