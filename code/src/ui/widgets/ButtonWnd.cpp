// ButtonWnd: mouse state, appearances, sounds, key presses, properties and
// the script methods (see ButtonWnd.h).
#include "ui/widgets/ButtonWnd.h"

#include "core/StringUtils.h"
#include "core/TokenList.h"
#include "script/ScriptCall.h"
#include "ui/UiHelpers.h"
#include "ui/UiManager.h"
#include "ui/UiSound.h"

namespace kyv {

// A namespace of its own: the UI library is built in unity batches.
namespace buttonwnd {
namespace {

// Indexed by appearance id, so the order must follow the enum. Each focused name stands directly
// after its plain one, which ButtonAppearance relies on when it adds 1 for the focus.
const char* const kAppearanceNames[ButtonWnd::kNumButtonAppearances] = {
    "BA_NORMAL",  "BA_NORMAL_FOCUSED",  "BA_OVERROLED", "BA_OVERROLED_FOCUSED",
    "BA_PRESSED", "BA_PRESSED_FOCUSED", "BA_GRAYED",
};

// Whose layers an appearance borrows when it has none of its own.
constexpr int32_t kFallbacks[ButtonWnd::kNumButtonAppearances] = {-1, 2, 0, 1, 2, 4, 0};

// Used in both directions: ParseStyleText turns the names into bits and StyleText writes them back
// in the order of this table. A new style bit needs an entry here or it is lost in the text form.
constexpr ButtonWnd::StyleName kBtnStyleNames[] = {
    {ButtonWnd::kEnterAsClick, "BS_ENTER_AS_CLICK"},
    {ButtonWnd::kSpaceAsClick, "BS_SPACE_AS_CLICK"},
    {ButtonWnd::kJoyOkAsClick, "BS_JOY_OK_AS_CLICK"},
};
constexpr size_t kNumBtnStyleNames = sizeof(kBtnStyleNames) / sizeof(kBtnStyleNames[0]);

// The kUiNoHandle test keeps a window without a handle from passing as focused when the manager's
// focus is also kUiNoHandle.
bool IsFocusOf(const Wnd& window) {
    const UiManager* manager = UiManager::Get();
    return manager && window.GetHandle() != kUiNoHandle && manager->GetKeyboardFocus() == window.GetHandle();
}

// --- Script methods ----------------------------------------------------------------------------

ButtonWnd* Self(IScriptMethodCall& call) {
    // The static_cast relies on GetObject to hand out only objects that match the class info. A
    // null result stays null, and the callers test for it.
    return static_cast<ButtonWnd*>(call.GetObject(0, ButtonWnd::s_classInfo));
}

// Unlike the getters in the window's own script methods, the button getters push a result even
// without a window: 0 here and in GetBtnStyle, false in HasBtnStyle.
int GetMouseState(IScriptMethodCall& call) {
    ButtonWnd* self = Self(call);
    call.PushInt(self ? self->GetMouseState() : 0);
    return 1;
}

// Replaces the whole style, so bits not passed are cleared; AddBtnStyle and RemoveBtnStyle change
// single bits. The cast keeps the bit pattern, so -1 sets all 32 bits.
int SetBtnStyle(IScriptMethodCall& call) {
    ButtonWnd* self = Self(call);
    const int32_t style = call.GetInt(1);
    if (self) self->SetBtnStyle(uint32_t(style));
    return 0;
}

int GetBtnStyle(IScriptMethodCall& call) {
    ButtonWnd* self = Self(call);
    call.PushInt(self ? int32_t(self->GetBtnStyle()) : 0);
    return 1;
}

int AddBtnStyle(IScriptMethodCall& call) {
    ButtonWnd* self = Self(call);
    const int32_t bits = call.GetInt(1);
    if (self) self->SetBtnStyle(self->GetBtnStyle() | uint32_t(bits));
    return 0;
}

// Clears only the bits passed: with style 5, removing 1 leaves 4. Bits that were not set make no
// difference.
int RemoveBtnStyle(IScriptMethodCall& call) {
    ButtonWnd* self = Self(call);
    const int32_t bits = call.GetInt(1);
    if (self) self->SetBtnStyle(self->GetBtnStyle() & ~uint32_t(bits));
    return 0;
}

// True when at least one of the bits is set, not only when all are: style 1 tested with 3 gives
// true.
int HasBtnStyle(IScriptMethodCall& call) {
    ButtonWnd* self = Self(call);
    const int32_t bits = call.GetInt(1);
    call.PushBool(self && (self->GetBtnStyle() & uint32_t(bits)) != 0);
    return 1;
}

} // namespace

// The table is handed over without a count, so the pair of null pointers has to stay last.
const ScriptExportEntry kExports[] = {
    {"GetMouseState", &GetMouseState},
    {"SetBtnStyle", &SetBtnStyle},
    {"GetBtnStyle", &GetBtnStyle},
    {"AddBtnStyle", &AddBtnStyle},
    {"RemoveBtnStyle", &RemoveBtnStyle},
    {"HasBtnStyle", &HasBtnStyle},
    {nullptr, nullptr},
};

} // namespace buttonwnd

KYV_IMPLEMENT_CLASS(ButtonWnd, Wnd, buttonwnd::kExports)

UiPropertyTable ButtonWnd::s_buttonProperties;

// The style bit is set directly, without going through SetStyle, and makes GetNumAppearances
// report all seven appearances. SetNumLayerLists then provides a layer list for each of them, so
// the two have to change together.
ButtonWnd::ButtonWnd() {
    SetClass(&s_classInfo);
    m_style |= kStyleThreeAppearances;
    SetNumLayerLists(kNumButtonAppearances);
    m_appearance = kNormal;
}

ButtonWnd::~ButtonWnd() = default;

const ClassInfo* ButtonWnd::GetClassInfo() const {
    return &s_classInfo;
}

bool ButtonWnd::HasSavedProperties() const {
    return s_buttonProperties.HasSaved() || Wnd::HasSavedProperties();
}

// --- Style texts -------------------------------------------------------------------------------

uint32_t ButtonWnd::ParseStyleText(const char* text, const StyleName* names, size_t count) {
    // Words found in no entry are skipped without an error, and a repeated word only sets the same
    // bit again. "BS_ENTER_AS_CLICK BS_JOY_OK_AS_CLICK" gives kEnterAsClick | kJoyOkAsClick; a
    // text without known words gives 0.
    TextTokens words;
    words.Split(text);
    uint32_t bits = 0;
    for (int i = 0; i < words.Count(); ++i)
        for (size_t n = 0; n < count; ++n)
            if (StrCmp(words[i], names[n].name) == 0) bits |= names[n].bit;
    return bits;
}

// The reverse of ParseStyleText, with single spaces between the names. Bits without a name are
// left out, so they do not survive a trip through text.
std::string ButtonWnd::StyleText(uint32_t bits, const StyleName* names, size_t count) {
    std::string text;
    for (size_t n = 0; n < count; ++n) {
        if (!(bits & names[n].bit)) continue;
        if (!text.empty()) text += ' ';
        text += names[n].name;
    }
    return text;
}

// --- Appearances -------------------------------------------------------------------------------

void ButtonWnd::SetStyle(uint32_t style) {
    // A button made transparent to the mouse while hovered or pressed would otherwise keep that
    // look. The state is reset before the base call, so anything Wnd::SetStyle derives from it is
    // already right.
    if (style & kStyleMouseTransparent) m_mouseState = kMouseNormal;
    Wnd::SetStyle(style);
}

// Despite its name, the style bit selects all seven button appearances; without it there is only
// one.
int32_t ButtonWnd::GetNumAppearances() const {
    return (m_style & kStyleThreeAppearances) ? kNumButtonAppearances : 1;
}

int32_t ButtonWnd::ButtonAppearance() const {
    if (!(m_style & kStyleThreeAppearances)) return kNormal;
    // Grayed wins over focus and mouse state, so a disabled button shows neither. Otherwise the
    // focus adds 1 to the base id: hovered with focus gives kOverroled + 1, which is
    // BA_OVERROLED_FOCUSED.
    if (m_style & kStyleGrayed) return kGrayed;
    const int32_t focused = buttonwnd::IsFocusOf(*this) ? 1 : 0;
    switch (m_mouseState) {
    case kMouseNormal:
        return kNormal + focused;
    case kMouseOver:
        return kOverroled + focused;
    case kMousePressed:
        return kPressed + focused;
    default:
        return kNormal;
    }
}

void ButtonWnd::UpdateAppearance() {
    m_appearance = ButtonAppearance();
}

const char* ButtonWnd::GetAppearanceName(int32_t id) const {
    return id >= 0 && id < kNumButtonAppearances ? buttonwnd::kAppearanceNames[id] : nullptr;
}

// A null or unknown name gives kNumButtonAppearances, not -1. GetAppearanceName answers that value
// with null, so it cannot pass for a real id.
int32_t ButtonWnd::GetAppearanceIdByName(const char* name) const {
    for (int32_t id = 0; name && id < kNumButtonAppearances; ++id)
        if (StrCmp(buttonwnd::kAppearanceNames[id], name) == 0) return id;
    return kNumButtonAppearances;
}

// The result can be fed back in until it is -1: 5 leads to 4, then 2, then 0, and 3 leads to 1,
// then 2, then 0. Every chain ends at the normal appearance; an edit to the table must not create
// a loop.
int32_t ButtonWnd::GetFallbackAppearance(int32_t appearance) const {
    return appearance >= 0 && appearance < kNumButtonAppearances ? buttonwnd::kFallbacks[appearance] : -1;
}

// --- Sounds ------------------------------------------------------------------------------------

const char* ButtonWnd::GetSoundName(int32_t kind) const {
    // The pointer belongs to the member string and is good only until that sound name changes.
    switch (kind) {
    case kClickSound:
        return m_clickSound.c_str();
    case kSelectSound:
        return m_selectSound.c_str();
    case kUnselectSound:
        return m_unselectSound.c_str();
    default:
        return "";
    }
}

void ButtonWnd::SetSoundName(int32_t kind, const char* name) {
    switch (kind) {
    case kClickSound:
        m_clickSound = name;
        break;
    case kSelectSound:
        m_selectSound = name;
        break;
    case kUnselectSound:
        m_unselectSound = name;
        break;
    default:
        break;
    }
}

// The same rule as the script method PlaySound: silent off screen, and silent when the window has
// no sound of that name.
void ButtonWnd::PlayWndSound(const char* name) {
    if (!IsOnScreen()) return;
    if (UiSound* sound = GetSound(name)) sound->Play();
}

// --- Input -------------------------------------------------------------------------------------

void ButtonWnd::Press() {
    // Shared by mouse, keyboard and pad, so all presses look and sound alike. The state has to be
    // set before the refresh, because ButtonAppearance reads it.
    m_mouseState = kMousePressed;
    RefreshAppearance();
    PlayWndSound(m_clickSound.c_str());
}

void ButtonWnd::ReleaseByPointer() {
    const UiManager* manager = UiManager::Get();
    // Releasing a key or pad button brings no position, so the cursor decides whether the button
    // returns to the hovered or the normal look. Without a manager it counts as outside.
    const bool inside = manager && IsPtInBounds(*this, Vec2{manager->GetMouseX(), manager->GetMouseY()});
    m_mouseState = inside ? kMouseOver : kMouseNormal;
    RefreshAppearance();
}

bool ButtonWnd::OnMouseIn(float, float, int32_t) {
    m_mouseState = kMouseOver;
    RefreshAppearance();
    PlayWndSound(m_selectSound.c_str());
    return false;
}

// Also ends a press: a button held down while the cursor leaves goes straight to normal.
bool ButtonWnd::OnMouseOut(int32_t) {
    m_mouseState = kMouseNormal;
    RefreshAppearance();
    PlayWndSound(m_unselectSound.c_str());
    return false;
}

bool ButtonWnd::OnMouseLButtonDown(float, float, int32_t) {
    // The focus moves before the press, so the refresh in Press can already pick the focused
    // variant of the pressed look.
    if (m_style & kStyleFocusOnLButton) FocusSelfOrAncestor();
    Press();
    return false;
}

// Goes to the hovered state without testing the cursor position, unlike ReleaseByPointer.
bool ButtonWnd::OnMouseLButtonUp(float, float, int32_t) {
    m_mouseState = kMouseOver;
    RefreshAppearance();
    return false;
}

// The navigation runs first, and the key still climbs to the parents when
// it moved the focus.
bool ButtonWnd::OnKeyboardKeyDown(int32_t key, int32_t) {
    MoveFocusByKey(key);
    if ((key == kKeyEnter && (m_btnStyle & kEnterAsClick)) ||
        (key == kKeySpace && (m_btnStyle & kSpaceAsClick)))
        Press();
    return false;
}

bool ButtonWnd::OnKeyboardKeyUp(int32_t key, int32_t) {
    // Has to match the test in OnKeyboardKeyDown. A key that presses but is not recognised here
    // would leave the button looking pressed.
    if ((key == kKeyEnter && (m_btnStyle & kEnterAsClick)) ||
        (key == kKeySpace && (m_btnStyle & kSpaceAsClick)))
        ReleaseByPointer();
    return false;
}

bool ButtonWnd::OnJoystickKeyDown(int32_t key, int32_t, int32_t) {
    MoveFocusByKey(key);
    // The pad counterpart of the Enter and Space styles: the key must pass IsJoyOkKey and the
    // style bit must be set. As with the keyboard, the navigation has already run.
    if ((m_btnStyle & kJoyOkAsClick) && IsJoyOkKey(key)) Press();
    return false;
}

bool ButtonWnd::OnJoystickKeyUp(int32_t key, int32_t, int32_t) {
    if ((m_btnStyle & kJoyOkAsClick) && IsJoyOkKey(key)) ReleaseByPointer();
    return false;
}

void ButtonWnd::OnObtainKeyboardFocus() {
    Wnd::OnObtainKeyboardFocus();
    PlayWndSound(m_selectSound.c_str());
}

// A button hidden while hovered or pressed would come back with that old state, so each showing
// starts from normal.
void ButtonWnd::OnAfterShowOnScreen() {
    Wnd::OnAfterShowOnScreen();
    m_mouseState = kMouseNormal;
    RefreshAppearance();
}

// --- Properties --------------------------------------------------------------------------------

void ButtonWnd::RegisterProperties() {
    Wnd::RegisterProperties();
    // The table is static and shared by all buttons, so it is filled once. Wnd's registration runs
    // on each call, before this test.
    if (s_buttonProperties.IsFilled()) return;
    s_buttonProperties.Add(kPropClickSound, "clickSound", 1);
    s_buttonProperties.Add(kPropSelectSound, "selectSound", 1);
    s_buttonProperties.Add(kPropUnselectSound, "unselectSound", 1);
    s_buttonProperties.Add(kPropBtnStyle, "btnStyle", 1);
    s_buttonProperties.SetFilled();
}

bool ButtonWnd::GetProperty(int32_t id, UiValue& out) const {
    if (!s_buttonProperties.FindById(id)) return Wnd::GetProperty(id, out);
    switch (id) {
    case kPropClickSound:
        out.SetString(m_clickSound.c_str());
        return true;
    case kPropSelectSound:
        out.SetString(m_selectSound.c_str());
        return true;
    case kPropUnselectSound:
        out.SetString(m_unselectSound.c_str());
        return true;
    case kPropBtnStyle:
        out.SetString(StyleText(m_btnStyle, buttonwnd::kBtnStyleNames, buttonwnd::kNumBtnStyleNames).c_str());
        return true;
    default:
        return false;
    }
}

// The default style is the number 0, while GetProperty gives the style as text. SetProperty
// accepts both kinds.
bool ButtonWnd::GetDefaultProperty(int32_t id, UiValue& out) const {
    if (!s_buttonProperties.FindById(id)) return Wnd::GetDefaultProperty(id, out);
    if (id == kPropBtnStyle)
        out.SetInt(0);
    else
        out.SetString("");
    return true;
}

bool ButtonWnd::SetProperty(int32_t id, const UiValue& value, float refWidth, float refHeight) {
    if (!s_buttonProperties.FindById(id)) return Wnd::SetProperty(id, value, refWidth, refHeight);
    switch (id) {
    case kPropClickSound:
    case kPropSelectSound:
    case kPropUnselectSound:
        // Turns the property id into a sound kind by subtraction. This holds only while the three
        // ids are consecutive and in the same order as the kinds, with kClickSound equal to 0.
        SetSoundName(id - kPropClickSound, value.ToString());
        return true;
    case kPropBtnStyle:
        // Text is read as style names, and any other kind as a number holding the bits. Both
        // replace the old style completely.
        m_btnStyle =
            value.GetKind() == UiValueKind::String
                ? ParseStyleText(value.ToString(), buttonwnd::kBtnStyleNames, buttonwnd::kNumBtnStyleNames)
                : uint32_t(value.ToInt());
        return true;
    default:
        return false;
    }
}

// Appends to the list without clearing it, the button's own ids first and then those of Wnd.
// GetPropertyNames uses the same order.
void ButtonWnd::GetPropertyIds(std::vector<int32_t>& out) const {
    for (const UiPropertyDesc& entry : s_buttonProperties.GetEntries()) out.push_back(entry.id);
    Wnd::GetPropertyIds(out);
}

void ButtonWnd::GetPropertyNames(std::vector<std::string>& out) const {
    for (const UiPropertyDesc& entry : s_buttonProperties.GetEntries()) out.emplace_back(entry.name);
    Wnd::GetPropertyNames(out);
}

// The button's table is searched first, so with exact false a loose match here wins over an exact
// one in Wnd.
const UiPropertyDesc* ButtonWnd::FindPropertyByName(const char* name, bool exact) const {
    if (const UiPropertyDesc* desc = s_buttonProperties.FindByName(name, exact)) return desc;
    return Wnd::FindPropertyByName(name, exact);
}

const UiPropertyDesc* ButtonWnd::FindPropertyById(int32_t id) const {
    if (const UiPropertyDesc* desc = s_buttonProperties.FindById(id)) return desc;
    return Wnd::FindPropertyById(id);
}

} // namespace kyv
