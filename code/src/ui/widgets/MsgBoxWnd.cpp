// The message box (see MsgBoxWnd.h): properties, buttons, layout, closing,
// input and the script methods.
#include "ui/widgets/MsgBoxWnd.h"

#include <algorithm>
#include <cstdio>

#include "core/Kernel.h"
#include "core/StringUtils.h"
#include "script/ScriptCall.h"
#include "text/FontManager.h"
#include "text/TextLayout.h"
#include "ui/UiEvents.h"
#include "ui/UiManager.h"
#include "ui/draw/TextLayer.h"
#include "ui/draw/WndLayer.h"

namespace kyv {

namespace msgboxwnd {
namespace {

// Keys (the engine's key-name table).
constexpr int32_t kKeyEnter = 13;
constexpr int32_t kKeyEscape = 27;
constexpr int32_t kKeySpace = 32;
constexpr int32_t kPadOkKeys[] = {243, 276, 295};        // xinput_a, cell_cross, joy1
constexpr int32_t kPadBackKeys[] = {244, 277, 297, 298}; // xinput_b, cell_circle, joy3, joy4

// The array is taken by reference, so its length N comes from the type: the pad key lists can hold
// different numbers of keys, and a key added to one needs no count changed elsewhere.
template <size_t N> bool IsOneOf(const int32_t (&keys)[N], int32_t key) {
    return std::find(std::begin(keys), std::end(keys), key) != std::end(keys);
}

// The layer type is checked before the static_cast, because a WndLayer of another kind must not be
// used as a TextLayer. A null layer gives null, so a GetLayer result can be passed straight in.
TextLayer* AsTextLayer(WndLayer* layer) {
    return layer && layer->GetLayerType() == WndLayer::kTypeText ? static_cast<TextLayer*>(layer) : nullptr;
}

// The range is tested before GetLayer is asked, so an unset negative index simply answers false.
// Only appearance 0 is looked at.
bool IsTextLayerAt(const Wnd& window, int32_t index) {
    return index >= 0 && index < window.GetNumLayers() && AsTextLayer(window.GetLayer(index, 0));
}

} // namespace
} // namespace msgboxwnd

// One table serves every box, so it holds ids and names only; the values live in the members of
// each box.
UiPropertyTable MsgBoxWnd::s_msgBoxProperties;

MsgBoxWnd::MsgBoxWnd() {
    SetClass(&s_classInfo);
}

MsgBoxWnd::~MsgBoxWnd() = default;

const ClassInfo* MsgBoxWnd::GetClassInfo() const {
    return &s_classInfo;
}

// Reduces a style to exactly one button set and one default button, leaving all other bits as they
// are. With no bit of a group set, the OK set and the first default are taken, so a style of 0
// means an OK box. CreateButtons and GetCancelResult rely on this to decide by simple bit tests.
uint32_t MsgBoxWnd::NormalizeStyle(uint32_t style) {
    const uint32_t sets = style & (kStyleOk | kStyleYesNo | kStyleYesNoCancel);
    const uint32_t defaults = style & (kStyleDefaultFirst | kStyleDefaultSecond | kStyleDefaultThird);
    // The lowest set bit of each group wins.
    const uint32_t set = sets ? (sets & (0u - sets)) : kStyleOk;
    // Masking a value with its own negation keeps the lowest set bit: binary 110 has the negation
    // ...010, and the two together give 010.
    const uint32_t def = defaults ? (defaults & (0u - defaults)) : kStyleDefaultFirst;
    return (style & ~(kStyleOk | kStyleYesNo | kStyleYesNoCancel | kStyleDefaultFirst | kStyleDefaultSecond |
                      kStyleDefaultThird)) |
           set | def;
}

// --- Properties --------------------------------------------------------------------------------

void MsgBoxWnd::RegisterProperties() {
    Wnd::RegisterProperties();
    // The table is static, so it is filled by the first box that registers; without this test each
    // further box would add the same entries again.
    if (s_msgBoxProperties.IsFilled()) return;
    s_msgBoxProperties.Add(kPropMinRect, "minRect", 1);
    s_msgBoxProperties.Add(kPropMaxRect, "maxRect", 1);
    s_msgBoxProperties.Add(kPropMbStyle, "mbStyle", 1);
    s_msgBoxProperties.Add(kPropCaptionLayerIdx, "captionLayerIdx", 1);
    s_msgBoxProperties.Add(kPropMsgLayerIdx, "msgLayerIdx", 1);
    s_msgBoxProperties.Add(kPropBgLayerIdx, "bgLayerIdx", 1);
    s_msgBoxProperties.Add(kPropEdges, "edges", 1);
    s_msgBoxProperties.Add(kPropSpaceBwCaptionAndMsg, "spaceBwCaptionAndMsg", 1);
    s_msgBoxProperties.Add(kPropSpaceBwMsgAndBtns, "spaceBwMsgAndBtns", 1);
    s_msgBoxProperties.Add(kPropSpaceBwBtns, "spaceBwBtns", 1);
    s_msgBoxProperties.Add(kPropOkBtnPrototype, "okBtnPrototype", 1);
    s_msgBoxProperties.Add(kPropYesBtnPrototype, "yesBtnPrototype", 1);
    s_msgBoxProperties.Add(kPropNoBtnPrototype, "noBtnPrototype", 1);
    s_msgBoxProperties.Add(kPropCancelBtnPrototype, "cancelBtnPrototype", 1);
    s_msgBoxProperties.SetFilled();
}

bool MsgBoxWnd::HasSavedProperties() const {
    return s_msgBoxProperties.HasSaved() || Wnd::HasSavedProperties();
}

bool MsgBoxWnd::GetProperty(int32_t id, UiValue& out) const {
    // Ids of the box's own table are answered here and the others go to Wnd. An own id therefore
    // never reaches the base, even when the switch does not know it.
    if (!s_msgBoxProperties.FindById(id)) return Wnd::GetProperty(id, out);
    switch (id) {
    case kPropMinRect:
        out.SetBounds(m_minRect.left, m_minRect.top, m_minRect.width, m_minRect.height);
        return true;
    case kPropMaxRect:
        out.SetBounds(m_maxRect.left, m_maxRect.top, m_maxRect.width, m_maxRect.height);
        return true;
    case kPropMbStyle:
        out.SetInt(int32_t(m_mbStyle));
        return true;
    case kPropCaptionLayerIdx:
        out.SetInt(m_captionLayerIdx);
        return true;
    case kPropMsgLayerIdx:
        out.SetInt(m_msgLayerIdx);
        return true;
    case kPropBgLayerIdx:
        out.SetInt(m_bgLayerIdx);
        return true;
    case kPropEdges:
        out.SetQuat(m_edges[0], m_edges[1], m_edges[2], m_edges[3]);
        return true;
    case kPropSpaceBwCaptionAndMsg:
        out.SetFloat(m_spaceBwCaptionAndMsg);
        return true;
    case kPropSpaceBwMsgAndBtns:
        out.SetFloat(m_spaceBwMsgAndBtns);
        return true;
    case kPropSpaceBwBtns:
        out.SetFloat(m_spaceBwBtns);
        return true;
    case kPropOkBtnPrototype:
    case kPropYesBtnPrototype:
    case kPropNoBtnPrototype:
    case kPropCancelBtnPrototype:
        // The subtraction turns the id into a button index. It needs the four prototype ids to be
        // consecutive and in the same order as the kBtn indexes, since CreateButton reads the
        // array by button.
        out.SetString(m_buttonPrototypes[id - kPropOkBtnPrototype].c_str());
        return true;
    default:
        return false;
    }
}

bool MsgBoxWnd::GetDefaultProperty(int32_t id, UiValue& out) const {
    if (!s_msgBoxProperties.FindById(id)) return Wnd::GetDefaultProperty(id, out);
    switch (id) {
    case kPropMinRect:
    case kPropMaxRect:
        out.SetBounds(0.0f, 0.0f, 0.0f, 0.0f);
        return true;
    case kPropMbStyle:
        // Zero names no button set; NormalizeStyle later turns it into an OK box with the first
        // button as default.
        out.SetInt(0);
        return true;
    case kPropCaptionLayerIdx:
    case kPropMsgLayerIdx:
    case kPropBgLayerIdx:
        // A negative index fits no layer, so a box copied from a box that still has it fails the
        // layer checks of InitFromPrototype.
        out.SetInt(-2);
        return true;
    case kPropEdges:
        out.SetQuat(0.0f, 0.0f, 0.0f, 0.0f);
        return true;
    case kPropSpaceBwCaptionAndMsg:
    case kPropSpaceBwMsgAndBtns:
    case kPropSpaceBwBtns:
        out.SetFloat(0.0f);
        return true;
    default:
        // Only the four button prototype names get here, as ids outside the table went to Wnd at
        // the top.
        out.SetString("");
        return true;
    }
}

bool MsgBoxWnd::SetProperty(int32_t id, const UiValue& value, float refWidth, float refHeight) {
    if (!s_msgBoxProperties.FindById(id)) return Wnd::SetProperty(id, value, refWidth, refHeight);
    // Lengths are converted from the reference screen to the virtual one.
    const bool hasReference = refWidth > 0.0f && refHeight > 0.0f;
    switch (id) {
    case kPropMinRect:
    case kPropMaxRect: {
        // Without a positive reference size the lengths cannot be scaled, so the value is refused
        // and the old rectangle stays. The edges and the three gaps below follow the same rule;
        // styles, indexes and names need no reference.
        if (!hasReference) return false;
        const Quat bounds = value.ToVector4();
        const UiRect rect =
            RectToVirtualScreen(refWidth, refHeight, UiRect{bounds.x, bounds.y, bounds.z, bounds.w});
        (id == kPropMinRect ? m_minRect : m_maxRect) = rect;
        return true;
    }
    case kPropMbStyle:
        // Stored as given: the readers normalise it each time. The buttons do not change here;
        // Setup makes them through CreateButtons.
        m_mbStyle = uint32_t(value.ToInt());
        return true;
    case kPropCaptionLayerIdx:
        m_captionLayerIdx = value.ToInt();
        return true;
    case kPropMsgLayerIdx:
        m_msgLayerIdx = value.ToInt();
        return true;
    case kPropBgLayerIdx:
        m_bgLayerIdx = value.ToInt();
        return true;
    case kPropEdges: {
        if (!hasReference) return false;
        const Quat edges = value.ToVector4();
        // The order is left, top, right, bottom, as RecalcLayot reads it. Horizontal edges scale
        // with the width and vertical ones with the height: with a reference half as wide as the
        // virtual screen, a left edge of 10 becomes 20.
        m_edges[0] = edges.x * kUiScreenWidth / refWidth;
        m_edges[1] = edges.y * kUiScreenHeight / refHeight;
        m_edges[2] = edges.z * kUiScreenWidth / refWidth;
        m_edges[3] = edges.w * kUiScreenHeight / refHeight;
        return true;
    }
    case kPropSpaceBwCaptionAndMsg:
    case kPropSpaceBwMsgAndBtns:
        if (!hasReference) return false;
        (id == kPropSpaceBwCaptionAndMsg ? m_spaceBwCaptionAndMsg : m_spaceBwMsgAndBtns) =
            value.ToFloat() * kUiScreenHeight / refHeight;
        return true;
    case kPropSpaceBwBtns:
        if (!hasReference) return false;
        // The gap between buttons runs along the row, so it scales with the width, while the two
        // gaps above lie between stacked parts and scale with the height.
        m_spaceBwBtns = value.ToFloat() * kUiScreenWidth / refWidth;
        return true;
    case kPropOkBtnPrototype:
    case kPropYesBtnPrototype:
    case kPropNoBtnPrototype:
    case kPropCancelBtnPrototype:
        // Longer names are cut to the field's 59 characters.
        m_buttonPrototypes[id - kPropOkBtnPrototype] = value.ToString();
        return true;
    default:
        return false;
    }
}

void MsgBoxWnd::GetPropertyIds(std::vector<int32_t>& out) const {
    for (const UiPropertyDesc& entry : s_msgBoxProperties.GetEntries()) out.push_back(entry.id);
    Wnd::GetPropertyIds(out);
}

void MsgBoxWnd::GetPropertyNames(std::vector<std::string>& out) const {
    for (const UiPropertyDesc& entry : s_msgBoxProperties.GetEntries()) out.emplace_back(entry.name);
    Wnd::GetPropertyNames(out);
}

const UiPropertyDesc* MsgBoxWnd::FindPropertyByName(const char* name, bool exact) const {
    // The box's own table is searched first, so a match there wins over a property of Wnd that
    // would match as well.
    if (const UiPropertyDesc* own = s_msgBoxProperties.FindByName(name, exact)) return own;
    return Wnd::FindPropertyByName(name, exact);
}

const UiPropertyDesc* MsgBoxWnd::FindPropertyById(int32_t id) const {
    if (const UiPropertyDesc* own = s_msgBoxProperties.FindById(id)) return own;
    return Wnd::FindPropertyById(id);
}

// --- Prototype and device reset ----------------------------------------------------------------

bool MsgBoxWnd::InitFromPrototype(Wnd* prototype) {
    if (!prototype) return false;
    const ClassInfo* theirs = prototype->GetClass();
    // The classes may be related in either direction: the prototype may be of a class derived from
    // the box's or of one of its bases. Unrelated classes are refused before anything is copied.
    const bool related =
        theirs && (ClassInfo::IsKindOf(*theirs, s_classInfo) || ClassInfo::IsKindOf(s_classInfo, *theirs));
    if (!related) return false;
    // The base copy has to come first, as the checks below look at the layers and indexes this box
    // has after it. When one of those checks fails, the copied parts are not undone; the caller
    // just gets false.
    if (!Wnd::InitFromPrototype(prototype)) return false;
    // The layer checks apply only when the prototype is exactly a MsgBoxWnd. One of a base or
    // derived class is accepted after the base copy alone.
    if (theirs != &s_classInfo) return true;
    // A box copied from a box must have the layers its layout works on.
    if (!msgboxwnd::IsTextLayerAt(*this, m_captionLayerIdx) ||
        !msgboxwnd::IsTextLayerAt(*this, m_msgLayerIdx))
        return false;
    // The background may be a layer of any type, but it must exist in the normal appearance, as
    // RecalcLayot stretches it over the whole box.
    return m_bgLayerIdx >= 0 && m_bgLayerIdx < GetNumLayers() && GetNumAppearances() >= 1 &&
           GetLayer(m_bgLayerIdx, kAppearanceNormal) != nullptr;
}

void MsgBoxWnd::OnResetDevice() {
    Wnd::OnResetDevice();
    // Only a box on screen is laid out again; for one off screen the existing rectangles stay
    // until the next layout.
    if (IsOnScreen()) RecalcLayotScriptFirst();
}

// --- Setup and buttons -------------------------------------------------------------------------

void MsgBoxWnd::Setup(const char* caption, const char* message, uint32_t style) {
    // The order matters: the layout at the end measures the texts and adds up the button sizes, so
    // texts, style and buttons must all be in place before it runs.
    SetText(caption, m_captionLayerIdx, kAppearanceNormal);
    SetText(message, m_msgLayerIdx, kAppearanceNormal);
    m_mbStyle = NormalizeStyle(style);
    CreateButtons();
    RecalcLayotScriptFirst();
}

void MsgBoxWnd::RecalcLayotScriptFirst() {
    // A script callback that handles the layout replaces the built-in one completely. The exported
    // RecalcLayot method calls the built-in layout directly, so such a callback can use it without
    // calling itself again.
    if (!CallScript(kCbRecalcLayot, nullptr)) RecalcLayot();
}

int32_t MsgBoxWnd::GetButtonHandle(int32_t button) const {
    return button >= 0 && button < kNumButtons ? m_buttons[button] : kUiNoHandle;
}

const char* MsgBoxWnd::GetButtonPrototypeName(int32_t button) const {
    return button >= 0 && button < kNumButtons ? m_buttonPrototypes[button].c_str() : "";
}

Wnd* MsgBoxWnd::GetButtonWnd(int32_t button) const {
    // Only the handle is kept, and the window is looked up at each use, so no pointer to a button
    // is held between calls. Null covers a button that is not made, an unknown index and an absent
    // manager.
    const int32_t handle = GetButtonHandle(button);
    UiManager* ui = UiManager::Get();
    return handle != kUiNoHandle && ui ? ui->GetWnd(handle) : nullptr;
}

int32_t MsgBoxWnd::FindButton(int32_t handle) const {
    // Slots of buttons that are not made hold kUiNoHandle too, so without this test an input
    // without a target would match the first empty slot.
    if (handle == kUiNoHandle) return -1;
    for (int32_t i = 0; i < kNumButtons; ++i)
        if (m_buttons[i] == handle) return i;
    return -1;
}

void MsgBoxWnd::CreateButtons() {
    // Each branch brings all four slots to the state its set needs. Both helpers do nothing when
    // the slot is already right, so going from Yes/No to Yes/No/Cancel keeps the first two windows
    // and makes only the third.
    const uint32_t style = NormalizeStyle(m_mbStyle);
    int32_t defaultButton = kBtnOk;
    if (style & kStyleOk) {
        CreateButton(kBtnOk);
        RemoveButton(kBtnYes);
        RemoveButton(kBtnNo);
        RemoveButton(kBtnCancel);
    } else if (style & kStyleYesNo) {
        RemoveButton(kBtnOk);
        CreateButton(kBtnYes);
        CreateButton(kBtnNo);
        RemoveButton(kBtnCancel);
        // Only the first two of the set exist: the third default bit names none.
        defaultButton = (style & kStyleDefaultSecond) ? kBtnNo : kBtnYes;
    } else {
        RemoveButton(kBtnOk);
        CreateButton(kBtnYes);
        CreateButton(kBtnNo);
        CreateButton(kBtnCancel);
        defaultButton = (style & kStyleDefaultSecond)  ? kBtnNo
                        : (style & kStyleDefaultThird) ? kBtnCancel
                                                       : kBtnYes;
    }
    // The default is set by the window's name, so the button must have been made and named by now.
    // If it could not be made, the default child is left as it was.
    if (const Wnd* button = GetButtonWnd(defaultButton)) SetDefaultActivatableChild(button->GetName());
}

void MsgBoxWnd::CreateButton(int32_t button) {
    // An existing button is kept as it is, even when the prototype name has changed since;
    // RemoveButton has to clear the slot before a new one is made.
    if (m_buttons[button] != kUiNoHandle) return;
    UiManager* ui = UiManager::Get();
    if (!ui) return;
    // A name that leads to no prototype window leaves the slot empty. The box still works without
    // that button, because the layout skips empty slots.
    Wnd* prototype = ui->GetWnd(ui->GetPrototypeByName(m_buttonPrototypes[button].c_str()));
    const ClassInfo* info = prototype ? prototype->GetClassInfo() : nullptr;
    if (!info) return;
    // The new object is made from the class record of the prototype, so the button has the same
    // class as its prototype, whatever kind of window that is.
    const int32_t made = ui->CreateUiObj(info->m_name, kUiNoHandle, true);
    Wnd* window = ui->GetWnd(made);
    if (!window) {
        // A handle without a window is of no use here, so the object is removed again and the slot
        // stays empty.
        if (made != kUiNoHandle) ui->RemoveUiObj(made);
        return;
    }
    m_buttons[button] = made;
    char name[16];
    // The index makes the name unique among the buttons of one box: button 2 becomes MsgBtn_2.
    // CreateButtons uses this name to choose the default child.
    std::snprintf(name, sizeof(name), "MsgBtn_%d", int(button));
    window->SetName(name);
    // The name of the box goes in front, as the button names repeat from box to box: in a box
    // called Quit, button 2 gets the table name Quit_MsgBtn_2.
    FixedString<123> tableName(GetName());
    tableName.Append("_");
    tableName.Append(name);
    CreateWndScriptTable(window, tableName.c_str(), m_buttonPrototypes[button].c_str());
    window->InitFromPrototype(prototype);
    // A button the box refuses would only sit in the object table.
    if (!AddChild(window, false, true)) {
        // The slot was filled before AddChild, so it has to be emptied before the object goes;
        // otherwise the box would keep the handle of a removed window and never try to make the
        // button again.
        m_buttons[button] = kUiNoHandle;
        ui->RemoveUiObj(made);
    }
}

void MsgBoxWnd::RemoveButton(int32_t button) {
    const int32_t handle = m_buttons[button];
    if (handle == kUiNoHandle) return;
    // Forgotten, so a later Setup with a set that has it makes it again.
    m_buttons[button] = kUiNoHandle;
    if (UiManager* ui = UiManager::Get()) ui->RemoveUiObj(handle);
}

// --- Layout ------------------------------------------------------------------------------------

TextLayer* MsgBoxWnd::TakeTextLayerForLayout(int32_t index) {
    // Gives the text layer of the current appearance at this index. If the appearance has none of
    // its own and uses one found by FindLayerForAppearance, it first gets a copy, because
    // MeasureText changes the layer's rectangle and must not move the text of another appearance.
    const int32_t appearance = GetAppearance();
    if (TextLayer* own = msgboxwnd::AsTextLayer(GetLayer(index, appearance))) return own;
    WndLayer* borrowed = FindLayerForAppearance(appearance, index, WndLayer::kTypeText);
    std::vector<WndLayer*>* list = GetLayerList(appearance);
    // An own text layer has already been returned above, so a layer found here is of another type;
    // it is left alone instead of being overwritten. The index is checked here because it is used
    // below to address the list directly.
    if (!borrowed || !list || GetLayer(index, appearance) || index < 0 || index >= GetNumLayers())
        return nullptr;
    TextLayer* layer = msgboxwnd::AsTextLayer(CreateLayer(WndLayer::kTypeText));
    if (!layer) return nullptr;
    if (!layer->CopyFrom(borrowed, false)) {
        // The new layer is not in the list yet, so it has to be deleted here.
        delete layer;
        return nullptr;
    }
    // The list of an appearance may be shorter than the number of layers. It is filled up with
    // null entries, which stand for layers this appearance does not have, before the slot is
    // written.
    if (list->size() < size_t(GetNumLayers())) list->resize(size_t(GetNumLayers()), nullptr);
    (*list)[size_t(index)] = layer;
    return layer;
}

Vec2 MsgBoxWnd::MeasureText(int32_t index, float width, float height) {
    TextLayer* layer = TakeTextLayerForLayout(index);
    FontManager* fonts = GetFontManager();
    // A missing layer or font manager, like a failed measurement below, gives a zero size: the
    // text then takes no room but the rest of the box is still laid out.
    if (!layer || !fonts) return {0.0f, 0.0f};
    TextRect measured;
    // Width and height are the room the text may use. Only the size of the result is returned;
    // RecalcLayot works out the position.
    const TextRect reference{0.0f, 0.0f, width, height};
    if (fonts->MeasureTextInRect(measured, GetText(index), layer->GetFontHandle(), reference,
                                 int32_t(layer->GetFormatFlags()), nullptr, TextLayer::kFontSpacing,
                                 TextLayer::kFontSpacing, TextLayer::kFontSpacing) == -1)
        return {0.0f, 0.0f};
    layer->SetRect(UiRect{measured.x, measured.y, measured.width, measured.height});
    return {measured.width, measured.height};
}

void MsgBoxWnd::RecalcLayot() {
    // The layout runs in two passes: sizes first (buttons, message, caption, box), then positions.
    // Example used below: edges of 10, a caption of 100 x 20, a message of 200 x 40, a caption gap
    // of 5, a button gap of 8, and two buttons of 60 x 30 set 10 apart.
    const float left = m_edges[0];
    const float top = m_edges[1];
    const float right = m_edges[2];
    const float bottom = m_edges[3];

    // The button row.
    int32_t count = 0;
    float sumWidth = 0.0f;
    float buttonHeight = 0.0f;
    for (int32_t i = 0; i < kNumButtons; ++i)
        if (const Wnd* button = GetButtonWnd(i)) {
            const UiRect rect = button->GetRect();
            ++count;
            sumWidth += rect.width;
            buttonHeight = std::max(buttonHeight, rect.height);
        }
    // There is one gap fewer than buttons: 60 + 60 + 1 * 10 = 130. Without buttons the formula
    // would give minus one gap, hence the separate zero.
    const float rowWidth = count > 0 ? sumWidth + float(count - 1) * m_spaceBwBtns : 0.0f;

    // The texts, message first: the caption gets the height it leaves.
    const char* caption = GetText(m_captionLayerIdx);
    const char* message = GetText(m_msgLayerIdx);
    const bool hasCaption = caption && caption[0] != '\0';
    const bool hasMessage = message && message[0] != '\0';
    // Of maxRect only the width and height count, and they limit the room for the texts, not the
    // finished box: a button row wider than maxRect still widens the window.
    const float textWidth = m_maxRect.width - left - right;
    float textHeight = m_maxRect.height - top - bottom - buttonHeight - m_spaceBwMsgAndBtns;
    Vec2 messageSize{0.0f, 0.0f};
    Vec2 captionSize{0.0f, 0.0f};
    if (hasMessage) {
        messageSize = MeasureText(m_msgLayerIdx, textWidth, textHeight);
        // What remains is for the caption. With a maximum height of 200 the message gets 200 - 20
        // - 30 - 8 = 142, and the caption 142 - 5 - 40 = 97.
        textHeight -= m_spaceBwCaptionAndMsg + messageSize.y;
    }
    if (hasCaption) captionSize = MeasureText(m_captionLayerIdx, textWidth, textHeight);

    // The widest of caption, message and button row decides: 10 + 10 + 200 = 220. An absent text
    // has size zero and does not count.
    float width = left + right + std::max({captionSize.x, messageSize.x, rowWidth});
    float height = top + bottom + captionSize.y + messageSize.y + buttonHeight;
    // The gaps are added only where there are texts to set apart. In the example the height is 20
    // + 20 + 40 + 30, plus 8 and 5, which makes 123.
    if (hasCaption || hasMessage) height += m_spaceBwMsgAndBtns;
    if (hasCaption && hasMessage) height += m_spaceBwCaptionAndMsg;
    // The minimum size is applied after the sum, and all positions below use the final size, so
    // the texts and buttons stay centred in a box that was enlarged.
    width = std::max(width, m_minRect.width);
    height = std::max(height, m_minRect.height);

    // Layer rectangles are in the box's own space and start at 0, 0; only the window rectangle set
    // next is in screen coordinates.
    SetLayerRect(UiRect{0.0f, 0.0f, width, height}, m_bgLayerIdx, GetAppearance());
    SetRect(UiRect{(kUiScreenWidth - width) / 2.0f, (kUiScreenHeight - height) / 2.0f, width, height});

    if (hasCaption)
        SetLayerRect(UiRect{(width - captionSize.x) / 2.0f, top, captionSize.x, captionSize.y},
                     m_captionLayerIdx, kAppearanceNormal);
    if (hasMessage) {
        // In the example the message starts at 10 + 20 + 5 = 35 and ends at 75. Without a caption
        // it moves up to the top edge.
        const float messageTop = hasCaption ? top + captionSize.y + m_spaceBwCaptionAndMsg : top;
        SetLayerRect(UiRect{(width - messageSize.x) / 2.0f, messageTop, messageSize.x, messageSize.y},
                     m_msgLayerIdx, kAppearanceNormal);
    }

    // The centre line of the button row, measured from the bottom: 123 - 10 - 15 = 98. Buttons of
    // different heights are centred on it, so one 30 high starts at 83, which is 8 below the
    // message, and one 20 high would start at 88.
    const float lineY = height - bottom - buttonHeight / 2.0f;
    // The row is centred as a whole: (220 - 130) / 2 = 45 for the first button, and 45 + 60 + 10 =
    // 115 for the second. Any extra height from minRect ends up between the texts and the row.
    float x = (width - rowWidth) / 2.0f;
    for (int32_t i = 0; i < kNumButtons; ++i)
        if (Wnd* button = GetButtonWnd(i)) {
            const UiRect rect = button->GetRect();
            button->SetRect(UiRect{x, lineY - rect.height / 2.0f, rect.width, rect.height});
            x += rect.width + m_spaceBwBtns;
        }
}

// --- Closing and input -------------------------------------------------------------------------

int32_t MsgBoxWnd::GetCancelResult() const {
    // The answer of Escape and the pad's back keys: the least committing button of the set, which
    // is OK when there is no other, No for Yes/No and Cancel for the set of three.
    const uint32_t style = NormalizeStyle(m_mbStyle);
    if (style & kStyleOk) return kBtnOk;
    return (style & kStyleYesNo) ? kBtnNo : kBtnCancel;
}

void MsgBoxWnd::Close(int32_t result) {
    // The handle is copied first because it is needed after the box has been removed.
    const int32_t handle = GetHandle();
    KernelEvent event;
    event.id = kEvMsgBoxClosed;
    // The cast through uint32_t keeps a negative value from being sign-extended where intptr_t has
    // 64 bits: -1 is stored as 0xFFFFFFFF.
    event.param1 = intptr_t(uint32_t(result));
    event.param2 = intptr_t(uint32_t(handle));
    Kernel* kernel = GetKernel();
    const bool posted = kernel && kernel->Post(event);
    UiManager* ui = UiManager::Get();
    if (!ui) return;
    // From here on only locals are used, since the removal may end the life of this object. Code
    // added after this call must not touch members, and neither must the callers once Close
    // returns.
    ui->RemoveUiObj(handle);
    if (posted) return;
    // The kernel queue is full: the answer the manager would give to the
    // kernel event goes out now, so no closed box loses its result.
    UiValue value1;
    UiValue value2;
    value1.SetUInt(uint32_t(result));
    value2.SetUInt(uint32_t(handle));
    // The event carries the same pair as the kernel event, result first and then the handle, so a
    // receiver can tell which box was answered.
    ui->SendUiEvent(kUiEvMsgBoxRet, kUiNoHandle, kUiNoHandle, kUiDeliverThisFrame, value1, value2);
}

bool MsgBoxWnd::OnMouseLButtonDown(float, float, int32_t target) {
    if (GetStyle() & kStyleFocusOnLButton) FocusSelfOrAncestor();
    // The third argument is the handle of the window that was hit. A press on the box itself or on
    // a child that is not one of its buttons is passed on with false.
    const int32_t button = FindButton(target);
    if (button == -1) return false;
    // The button index is itself the result that Close reports.
    Close(button);
    return true;
}

bool MsgBoxWnd::OnKeyboardKeyDown(int32_t key, int32_t target) {
    // A key that moved the focus is used up here and can neither press a button nor close the box.
    if (MoveFocusByKey(key)) return true;
    const int32_t button = FindButton(target);
    // Enter and space need one of the box's buttons as the target, whereas Escape closes the box
    // whatever the target is.
    if ((key == msgboxwnd::kKeyEnter || key == msgboxwnd::kKeySpace) && button != -1)
        Close(button);
    else if (key == msgboxwnd::kKeyEscape)
        Close(GetCancelResult());
    return false;
}

bool MsgBoxWnd::OnJoystickKeyDown(int32_t key, int32_t target, int32_t) {
    // Unlike with the keyboard, a key that moved the focus is still checked below, because the
    // result is ignored here.
    MoveFocusByKey(key);
    const int32_t button = FindButton(target);
    // The OK keys press the targeted button and do nothing elsewhere; the back keys give the
    // cancel result with any target.
    if (msgboxwnd::IsOneOf(msgboxwnd::kPadOkKeys, key) && button != -1)
        Close(button);
    else if (msgboxwnd::IsOneOf(msgboxwnd::kPadBackKeys, key))
        Close(GetCancelResult());
    return false;
}

// --- Script methods ----------------------------------------------------------------------------

namespace msgboxwnd {
namespace {

MsgBoxWnd* BoxOf(IScriptMethodCall& call) {
    // Argument 0 is the box the script calls the method on. The methods below test the result for
    // null, and the getters then still push a value.
    return static_cast<MsgBoxWnd*>(call.GetObject(0, MsgBoxWnd::s_classInfo));
}

int Setup(IScriptMethodCall& call) {
    MsgBoxWnd* self = BoxOf(call);
    const char* caption = call.GetString(1);
    const char* message = call.GetString(2);
    const int32_t style = call.GetInt(3);
    // The arguments are caption, message and style, in that order. This one call also makes the
    // buttons and lays out the box.
    if (self) self->Setup(caption, message, uint32_t(style));
    return 0;
}

int RecalcLayot(IScriptMethodCall& call) {
    // Runs the built-in layout, not the script-first one, so that a script's own layout callback
    // can call it.
    if (MsgBoxWnd* self = BoxOf(call)) self->RecalcLayot();
    return 0;
}

int SetCaption(IScriptMethodCall& call) {
    MsgBoxWnd* self = BoxOf(call);
    const char* text = call.GetString(1);
    // Only the text changes. The box keeps its size until a layout runs, so a script that sets a
    // longer caption or message calls RecalcLayot afterwards.
    if (self) self->SetText(text, self->GetCaptionLayerIdx(), Wnd::kAppearanceNormal);
    return 0;
}

int GetCaption(IScriptMethodCall& call) {
    MsgBoxWnd* self = BoxOf(call);
    const char* text = self ? self->GetText(self->GetCaptionLayerIdx()) : nullptr;
    // A value is pushed in every case, as the method announces one result; a missing box or text
    // gives an empty string.
    call.PushString(text ? text : "");
    return 1;
}

int SetMsg(IScriptMethodCall& call) {
    MsgBoxWnd* self = BoxOf(call);
    const char* text = call.GetString(1);
    if (self) self->SetText(text, self->GetMsgLayerIdx(), Wnd::kAppearanceNormal);
    return 0;
}

int GetMsg(IScriptMethodCall& call) {
    MsgBoxWnd* self = BoxOf(call);
    const char* text = self ? self->GetText(self->GetMsgLayerIdx()) : nullptr;
    call.PushString(text ? text : "");
    return 1;
}

int SetMsgBoxStyle(IScriptMethodCall& call) {
    MsgBoxWnd* self = BoxOf(call);
    const int32_t style = call.GetInt(1);
    if (self) self->SetMsgBoxStyle(uint32_t(style));
    return 0;
}

int GetMsgBoxStyle(IScriptMethodCall& call) {
    MsgBoxWnd* self = BoxOf(call);
    call.PushInt(self ? int32_t(self->GetMsgBoxStyle()) : 0);
    return 1;
}

int HasMsgBoxStyle(IScriptMethodCall& call) {
    MsgBoxWnd* self = BoxOf(call);
    const int32_t bits = call.GetInt(1);
    // True as soon as one of the given bits is set; a mask of several bits does not ask for all of
    // them.
    call.PushBool(self && (self->GetMsgBoxStyle() & uint32_t(bits)) != 0);
    return 1;
}

} // namespace
} // namespace msgboxwnd

// The names are the ones scripts call, and the pair of nulls marks the end, so new methods go
// before it.
const ScriptExportEntry kMsgBoxWndScriptExports[] = {
    {"Setup", &msgboxwnd::Setup},
    {"RecalcLayot", &msgboxwnd::RecalcLayot},
    {"SetCaption", &msgboxwnd::SetCaption},
    {"GetCaption", &msgboxwnd::GetCaption},
    {"SetMsg", &msgboxwnd::SetMsg},
    {"GetMsg", &msgboxwnd::GetMsg},
    {"SetMsgBoxStyle", &msgboxwnd::SetMsgBoxStyle},
    {"GetMsgBoxStyle", &msgboxwnd::GetMsgBoxStyle},
    {"HasMsgBoxStyle", &msgboxwnd::HasMsgBoxStyle},
    {nullptr, nullptr},
};

KYV_IMPLEMENT_CLASS(MsgBoxWnd, Wnd, kMsgBoxWndScriptExports)

} // namespace kyv
