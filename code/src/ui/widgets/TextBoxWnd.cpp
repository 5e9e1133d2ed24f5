// TextBoxWnd: the scroll bar, the layout of the text layer, wheel
// scrolling, clipped drawing, properties and script methods (see
// TextBoxWnd.h).
#include "ui/widgets/TextBoxWnd.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>

#include "script/ScriptCall.h"
#include "text/FontManager.h"
#include "text/TextLayout.h"
#include "ui/UiEvents.h"
#include "ui/UiManager.h"
#include "ui/UiScriptCallbacks.h"
#include "ui/draw/TextLayer.h"
#include "ui/widgets/ButtonWnd.h"
#include "ui/widgets/ScrollWnd.h"

namespace kyv {

namespace textboxwnd {
namespace {

// Slack used when text height is compared with client height, so that rounding does not count as
// overflow: text 100.0005 high in a client area of 100 still fits and gets a range of 0.
constexpr float kEpsilon = 0.001f;

// Read both ways: ParseStyleText turns these names into bits, and TextBoxStyleToNames takes entry
// 0 by index, so the hide style has to stay first.
constexpr ButtonWnd::StyleName kStyleNames[] = {
    {TextBoxWnd::kStyleHideScrollBarWhenNoScroll, "TBS_HIDE_SCROLLBAR_WHEN_NO_SCROLL"},
};
constexpr size_t kNumStyleNames = sizeof(kStyleNames) / sizeof(kStyleNames[0]);

// --- Script methods ----------------------------------------------------------------------------

TextBoxWnd* Self(IScriptMethodCall& call) {
    // Argument 0 is the object the script called the method on; the method's own arguments start
    // at 1. The wrappers below test the result for null, and those that return a value still push
    // a default then, so the count they return matches what was pushed.
    return static_cast<TextBoxWnd*>(call.GetObject(0, TextBoxWnd::s_classInfo));
}

int GetScrollText(IScriptMethodCall& call) {
    TextBoxWnd* self = Self(call);
    call.PushString(self ? self->GetScrollText() : "");
    return 1;
}

int SetScrollText(IScriptMethodCall& call) {
    TextBoxWnd* self = Self(call);
    const char* text = call.GetString(1);
    // A null argument becomes an empty text, so it clears the text layer instead of handing null
    // on.
    if (self) self->SetScrollText(text ? text : "");
    return 0;
}

// The getter is a template argument, so each instantiation is a plain function whose address fits
// the export table. Without an object the script gets kUiNoHandle, also where the getter yields a
// layer index.
template <int32_t (TextBoxWnd::*Getter)() const> int GetInt(IScriptMethodCall& call) {
    TextBoxWnd* self = Self(call);
    call.PushInt(self ? (self->*Getter)() : kUiNoHandle);
    return 1;
}

int GetTextBoxStyle(IScriptMethodCall& call) {
    TextBoxWnd* self = Self(call);
    call.PushInt(self ? int32_t(self->GetTextBoxStyle()) : 0);
    return 1;
}

int SetTextBoxStyle(IScriptMethodCall& call) {
    TextBoxWnd* self = Self(call);
    const int32_t style = call.GetInt(1);
    if (self) self->SetTextBoxStyle(uint32_t(style));
    return 0;
}

int AddTextBoxStyle(IScriptMethodCall& call) {
    TextBoxWnd* self = Self(call);
    const int32_t bits = call.GetInt(1);
    // Goes through SetTextBoxStyle rather than the field, so that turning on the hide bit also
    // triggers a new layout.
    if (self) self->SetTextBoxStyle(self->GetTextBoxStyle() | uint32_t(bits));
    return 0;
}

int RemoveTextBoxStyle(IScriptMethodCall& call) {
    TextBoxWnd* self = Self(call);
    const int32_t bits = call.GetInt(1);
    if (self) self->SetTextBoxStyle(self->GetTextBoxStyle() & ~uint32_t(bits));
    return 0;
}

int HasTextBoxStyle(IScriptMethodCall& call) {
    TextBoxWnd* self = Self(call);
    const int32_t bits = call.GetInt(1);
    // True when at least one of the given bits is set, not only when all are: with style 1, asking
    // for 3 gives true. Asking for 0 gives false.
    call.PushBool(self && (self->GetTextBoxStyle() & uint32_t(bits)) != 0);
    return 1;
}

int GetClientRectQuat(IScriptMethodCall& call) {
    TextBoxWnd* self = Self(call);
    const UiRect rect = self ? self->GetClientRect() : UiRect{};
    // The quaternion only carries four floats here, in the order left, top, width, height; it is
    // no rotation.
    call.PushQuat(Quat{rect.left, rect.top, rect.width, rect.height});
    return 1;
}

template <float UiRect::*Member> int GetClientMember(IScriptMethodCall& call) {
    TextBoxWnd* self = Self(call);
    call.PushFloat(self ? self->GetClientRect().*Member : 0.0f);
    return 1;
}

int RecalcLayot(IScriptMethodCall& call) {
    if (TextBoxWnd* self = Self(call)) self->RecalcLayot();
    return 0;
}

template <float (TextBoxWnd::*Getter)() const> int GetFloat(IScriptMethodCall& call) {
    TextBoxWnd* self = Self(call);
    call.PushFloat(self ? (self->*Getter)() : 0.0f);
    return 1;
}

template <void (TextBoxWnd::*Setter)(float)> int SetFloat(IScriptMethodCall& call) {
    TextBoxWnd* self = Self(call);
    const float value = call.GetFloat(1);
    if (self) (self->*Setter)(value);
    return 0;
}

} // namespace

// The null pair marks the end of the table and has to stay last. Scripts know the methods by these
// strings, so the spelling of "RecalcLayot" is part of the script interface.
const ScriptExportEntry kExports[] = {
    {"GetScrollText", &GetScrollText},
    {"SetScrollText", &SetScrollText},
    {"GetScrollTextLayerIdx", &GetInt<&TextBoxWnd::GetTextLayer>},
    {"GetTextBoxStyle", &GetTextBoxStyle},
    {"SetTextBoxStyle", &SetTextBoxStyle},
    {"AddTextBoxStyle", &AddTextBoxStyle},
    {"RemoveTextBoxStyle", &RemoveTextBoxStyle},
    {"HasTextBoxStyle", &HasTextBoxStyle},
    {"GetScrollHandle", &GetInt<&TextBoxWnd::GetScrollHandle>},
    {"GetClientRectQuat", &GetClientRectQuat},
    {"GetClientLeft", &GetClientMember<&UiRect::left>},
    {"GetClientTop", &GetClientMember<&UiRect::top>},
    {"GetClientWidth", &GetClientMember<&UiRect::width>},
    {"GetClientHeight", &GetClientMember<&UiRect::height>},
    {"RecalcLayot", &RecalcLayot},
    {"GetScrollPos", &GetFloat<&TextBoxWnd::GetScrollPos>},
    {"GetScrollStep", &GetFloat<&TextBoxWnd::GetScrollStep>},
    {"SetScrollStep", &SetFloat<&TextBoxWnd::SetScrollStep>},
    {"GetScrollWheelStep", &GetFloat<&TextBoxWnd::GetScrollWheelStep>},
    {"SetScrollWheelStep", &SetFloat<&TextBoxWnd::SetScrollWheelStep>},
    {nullptr, nullptr},
};

} // namespace textboxwnd

KYV_IMPLEMENT_CLASS(TextBoxWnd, Wnd, textboxwnd::kExports)

UiPropertyTable TextBoxWnd::s_textBoxProperties;

TextBoxWnd::TextBoxWnd() {
    SetClass(&s_classInfo);
}

TextBoxWnd::~TextBoxWnd() {
    // Does nothing after Shutdown, which has already cleared the handle.
    RemoveScrollBar();
}

uint32_t TextBoxWnd::TextBoxStyleFromNames(const char* text) {
    return ButtonWnd::ParseStyleText(text, textboxwnd::kStyleNames, textboxwnd::kNumStyleNames);
}

std::string TextBoxWnd::TextBoxStyleToNames(uint32_t style) {
    // Only the hide bit has a name. Any other bit in the style is left out of the text, and a
    // style without the hide bit gives an empty string.
    return (style & kStyleHideScrollBarWhenNoScroll) ? textboxwnd::kStyleNames[0].name : "";
}

const ClassInfo* TextBoxWnd::GetClassInfo() const {
    return &s_classInfo;
}

void TextBoxWnd::Shutdown() {
    RemoveScrollBar();
    Wnd::Shutdown();
}

bool TextBoxWnd::HasSavedProperties() const {
    return s_textBoxProperties.HasSaved() || Wnd::HasSavedProperties();
}

void TextBoxWnd::RemoveScrollBar() {
    const int32_t bar = m_scrollHandle;
    // The handle is cleared before the object is removed, so code that runs during the removal
    // already finds no bar, and a nested call returns without removing it twice.
    m_scrollHandle = kUiNoHandle;
    UiManager* ui = UiManager::Get();
    // The lookup covers a bar that was already removed by someone else while this window still
    // held its handle.
    if (bar != kUiNoHandle && ui && ui->GetUiObjByHandle(bar)) ui->RemoveUiObj(bar);
}

// --- Text and style ----------------------------------------------------------------------------

const char* TextBoxWnd::GetScrollText() const {
    if (m_textLayer == -1) return "";
    const char* text = GetText(m_textLayer);
    return text ? text : "";
}

void TextBoxWnd::SetScrollText(const char* text) {
    if (m_textLayer == -1) return;
    // The text is set for the normal appearance, the same one whose font and format flags are used
    // for measuring. The new text can change the height, hence the layout after it.
    DoSetText(text, m_textLayer, kAppearanceNormal);
    RecalcLayot();
}

void TextBoxWnd::SetTextBoxStyle(uint32_t style) {
    // The XOR keeps the bits that differ and the mask leaves just the one that affects the layout,
    // so changing other bits, or setting the same style again, costs no new measurement.
    const uint32_t changed = (style ^ m_textBoxStyle) & kStyleHideScrollBarWhenNoScroll;
    m_textBoxStyle = style;
    if (changed) RecalcLayot();
}

void TextBoxWnd::SetScrollStep(float step) {
    m_scrollStep = step;
    if (ScrollWnd* bar = BarChild()) bar->SetStepSize(step);
}

float TextBoxWnd::GetScrollPos() const {
    const ScrollWnd* bar = BarChild();
    // Without an attached bar the position is 0, which is how the text returns to the top of the
    // client area once the bar has been detached.
    return bar ? bar->GetPos() : 0.0f;
}

float TextBoxWnd::FontSymbolHeight() const {
    FontManager* fonts = GetFontManager();
    return fonts ? fonts->GetFontSymbolHeight(GetFont(m_textLayer, kAppearanceNormal)) : 0.0f;
}

// --- The scroll bar ----------------------------------------------------------------------------

ScrollWnd* TextBoxWnd::Bar() const {
    // Finds the bar by its handle whether or not it is attached at the moment. BarChild finds it
    // only while it is a child of this window. Layout widths need the former, as a detached bar
    // may be about to come back; scrolling and placing need the latter.
    UiManager* ui = UiManager::Get();
    return ui && m_scrollHandle != kUiNoHandle ? KyvCast<ScrollWnd>(ui->GetWnd(m_scrollHandle)) : nullptr;
}

ScrollWnd* TextBoxWnd::BarChild() const {
    return KyvCast<ScrollWnd>(GetChildByUiHandle(m_scrollHandle));
}

ScrollWnd* TextBoxWnd::GetOrCreateScrollBar() {
    UiManager* ui = UiManager::Get();
    if (!ui) return nullptr;
    // Once a handle is held, no second bar is made, even if the object behind it is gone; the
    // result is null then.
    if (m_scrollHandle != kUiNoHandle) return Bar();
    Wnd* prototype = ui->GetWnd(ui->GetPrototypeByName(m_scrollPrototype.c_str()));
    // The prototype is checked before anything is created, so a missing name or a prototype that
    // is no ScrollWnd leaves nothing to undo.
    if (!KyvCast<ScrollWnd>(prototype)) return nullptr;
    const int32_t made = ui->CreateUiObj("ScrollWnd", kUiNoHandle, true);
    ScrollWnd* bar = KyvCast<ScrollWnd>(ui->GetWnd(made));
    if (!bar) {
        // An object was made but is not a ScrollWnd: it is removed here, since no field holds its
        // handle yet.
        if (made != kUiNoHandle) ui->RemoveUiObj(made);
        return nullptr;
    }
    // Stored before the bar is initialised: a layout that runs during the steps below then finds
    // this bar instead of making another, and Bar() can look it up again after the script has run.
    m_scrollHandle = made;
    char tableName[128];
    // A window named "chat" gives "chat_scroll". Window names over 120 characters are cut or lose
    // part of the suffix, as the buffer also holds the 7 characters of "_scroll" and the
    // terminator.
    std::snprintf(tableName, sizeof(tableName), "%s_scroll", GetName());
    CreateWndScriptTable(bar, tableName, prototype->GetName());
    if (!bar->InitFromPrototype(prototype)) {
        // Undone in the same order as in RemoveScrollBar: first the handle, then the object.
        m_scrollHandle = kUiNoHandle;
        ui->RemoveUiObj(made);
        return nullptr;
    }
    // The bar's script callback takes the place of the native PostLoad: the latter runs only if
    // there is no valid table or the call returns false.
    ScriptDict* table = bar->GetScriptTable();
    if (!(table && table->IsValid() &&
          CallScriptCallback(*table, FindUiCallback(kUiCallbackPostLoad), nullptr)))
        bar->PostLoad();
    // The bar's post-load script may have removed it.
    bar = Bar();
    // PostLoad looks for a child of this name, so a created bar is named like one that comes with
    // the description.
    if (bar) bar->SetName("scroll");
    return bar;
}

ScrollWnd* TextBoxWnd::AttachScrollBar() {
    // Every null result here makes UpdateScrollRange report that there is no bar, and RecalcLayot
    // then lays the text out without one.
    if (!HasTextLayer()) return nullptr;
    ScrollWnd* bar = GetOrCreateScrollBar();
    if (!bar || !AddChild(bar, false, true)) return nullptr;
    bar->SetStepSize(FontSymbolHeight());
    return bar;
}

void TextBoxWnd::DetachScrollBar() {
    UiManager* ui = UiManager::Get();
    Wnd* bar = ui && m_scrollHandle != kUiNoHandle ? ui->GetWnd(m_scrollHandle) : nullptr;
    // Only takes the bar out of the children. m_scrollHandle stays set, so AttachScrollBar can
    // bring the same bar back when the text grows again.
    if (bar) RemoveChild(bar, false);
}

void TextBoxWnd::PlaceScrollBar() {
    ScrollWnd* bar = BarChild();
    if (!bar) return;
    // The bar keeps its own width and is set against the right edge. In a window of 300 by 200
    // with a bar 16 wide, a right margin of 4 and top and bottom margins of 10, it lands at left
    // 280, top 10, with height 180.
    const float barWidth = bar->GetRect().width;
    bar->SetRect(UiRect{m_rect.width - m_scrollRight - barWidth, m_scrollTop, barWidth,
                        m_rect.height - m_scrollTop - m_scrollBottom});
}

void TextBoxWnd::UpdateScrollPage() {
    // The page is the visible client height, the same value UpdateScrollRange subtracts from the
    // text height to get the range.
    if (ScrollWnd* bar = BarChild()) bar->SetPageSize(m_rect.height - m_clientTop - m_clientBottom);
}

// --- Layout ------------------------------------------------------------------------------------

UiRect TextBoxWnd::ComputeClientRect(bool withBar) {
    // The height is the same with and without the bar; only the width differs. For a window 300
    // wide, left margin 10, right margin 12, gap 5, bar 16 and scroll margin 4, the width is 300 -
    // 10 - 12 = 278 without the bar and 300 - 10 - 5 - 16 - 4 = 265 with it. The right client
    // margin has no part in the second case.
    UiRect rect{m_clientLeft, m_clientTop, 0.0f, m_rect.height - m_clientTop - m_clientBottom};
    if (!withBar) {
        rect.width = m_rect.width - m_clientLeft - m_clientRight;
        return rect;
    }
    // Only a bar that exists: a layout before PostLoad (a rectangle among
    // the description's properties) must not make one beside the
    // description's own "scroll" child.
    const ScrollWnd* bar = Bar();
    if (!bar) return UiRect{};
    rect.width =
        m_rect.width - m_clientLeft - m_spaceBwClientAndScroll - bar->GetRect().width - m_scrollRight;
    return rect;
}

float TextBoxWnd::MeasureTextHeight(const UiRect& rect) const {
    if (!HasTextLayer()) return 0.0f;
    FontManager* fonts = GetFontManager();
    const char* text = GetText(m_textLayer);
    if (!fonts) return 0.0f;
    TextRect measured;
    // The width limits the lines while the height is left open, so the result is the full height
    // of the text and not just the part that would fit.
    const TextRect reference{rect.left, rect.top, rect.width, FLT_MAX};
    // A result of -1 counts as height 0, which the layout treats as text that fits.
    if (fonts->MeasureTextInRect(measured, text ? text : "", GetFont(m_textLayer, kAppearanceNormal),
                                 reference, int32_t(GetTextFormatFlags(m_textLayer, kAppearanceNormal)),
                                 nullptr, TextLayer::kFontSpacing, TextLayer::kFontSpacing,
                                 TextLayer::kFontSpacing) == -1)
        return 0.0f;
    return measured.height;
}

// Decides whether the bar is shown and returns true if the layout has to leave room for it. With a
// client height of 100 and the hide style, text 95 high without the bar and 110 with it needs no
// bar, as the wide layout is tried first. At 130 and 150 the bar is attached with range 150 - 100
// = 50. Without the hide style, text that fits gives range 0 but the bar stays.
bool TextBoxWnd::UpdateScrollRange(float tallWith, float tallWithout) {
    const bool hide = (m_textBoxStyle & kStyleHideScrollBarWhenNoScroll) != 0;
    const float clientHeight = m_rect.height - m_clientTop - m_clientBottom;
    float range = 0.0f;
    if (clientHeight <= 0.0f)
        range = 0.0f;
    else if (hide && clientHeight + textboxwnd::kEpsilon >= tallWithout)
        range = 0.0f;
    else if (clientHeight + textboxwnd::kEpsilon >= tallWith)
        range = 0.0f;
    else
        range = tallWith - clientHeight;
    // Only the hide style takes the bar away. Detaching it also resets GetScrollPos to 0 for the
    // LayoutTextLayer call that follows.
    if (hide && std::fabs(range) <= textboxwnd::kEpsilon) {
        DetachScrollBar();
        return false;
    }
    ScrollWnd* bar = AttachScrollBar();
    if (!bar) return false;
    // Sets the range, sizes the thumb and clamps the position (an event 22
    // comes back here when it moved).
    bar->SetRange(0.0f, range);
    return true;
}

void TextBoxWnd::LayoutTextLayer(float textHeight) {
    if (!HasTextLayer()) return;
    // The layer is moved up by the scroll position and is at least as high as the client area.
    // With client top 10, client height 100, position 30 and text height 250, it gets top -20 and
    // height 250. It can therefore reach beyond the client area, which is why DrawLayer clips it.
    SetLayerRect(UiRect{m_clientRect.left, m_clientRect.top - GetScrollPos(), m_clientRect.width,
                        std::max(m_clientRect.height, textHeight)},
                 m_textLayer, kAppearanceNormal);
}

// The bar narrows the text, narrower text can be taller, and the height decides about the bar. To
// break that circle, both widths are measured up front and one decision is taken from the two
// heights, with no repeated layout. Without the hide style both cases are the same and one
// measurement is enough.
void TextBoxWnd::RecalcLayot() {
    const bool hide = (m_textBoxStyle & kStyleHideScrollBarWhenNoScroll) != 0;
    const UiRect with = ComputeClientRect(true);
    const UiRect without = hide ? ComputeClientRect(false) : with;
    const float tallWith = MeasureTextHeight(with);
    const float tallWithout = hide ? MeasureTextHeight(without) : tallWith;
    float textHeight = tallWithout;
    if (UpdateScrollRange(tallWith, tallWithout)) {
        // These two act on an attached bar only, so they have to come after UpdateScrollRange,
        // which attaches it.
        PlaceScrollBar();
        UpdateScrollPage();
        m_clientRect = with;
        // The height has to belong to the chosen width, otherwise the layer and the scroll range
        // would disagree.
        textHeight = tallWith;
    } else {
        m_clientRect = without;
    }
    // Comes last because it reads the new m_clientRect and the scroll position that SetRange may
    // have clamped. An event sent during SetRange moved the layer by the old client rectangle;
    // this call puts that right.
    LayoutTextLayer(textHeight);
}

void TextBoxWnd::OnScrollChanged() {
    // Scrolling changes neither the text nor its width, so moving the layer's top is enough. A
    // full RecalcLayot here would call SetRange again, which can itself send this event.
    if (HasTextLayer()) SetLayerTop(m_textLayer, m_clientRect.top - GetScrollPos(), kAppearanceNormal);
}

// --- Input, drawing, events --------------------------------------------------------------------

bool TextBoxWnd::OnMouseWheel(int32_t delta, float x, float y, int32_t flags) {
    (void)x;
    (void)y;
    (void)flags;
    // A positive delta scrolls towards the start: from position 50, a delta of 1 with a wheel step
    // of 20 asks for position 30. Without an attached bar the wheel does nothing, and the result
    // is false in either case.
    if (ScrollWnd* bar = BarChild())
        bar->SetPos(bar->GetPos() - float(delta) * m_scrollWheelStep, ScrollWnd::kReasonOther);
    return false;
}

void TextBoxWnd::DrawLayer(const WndDrawContext& context, WndLayer* layer, int32_t index) {
    if (index != m_textLayer) {
        Wnd::DrawLayer(context, layer, index);
        return;
    }
    // A copy, so the narrower clip applies to the text layer alone and the caller's context stays
    // as it was for the other layers.
    WndDrawContext clipped = context;
    // m_clientRect is relative to the window, so the window's place from the context is added
    // before it is cut with the clip rectangle, which is in the context's coordinates.
    const UiRect client{context.rect.left + m_clientRect.left, context.rect.top + m_clientRect.top,
                        m_clientRect.width, m_clientRect.height};
    clipped.clip = IntersectRect(context.clip, client);
    Wnd::DrawLayer(clipped, layer, index);
}

void TextBoxWnd::SubscribeOnEvents() {
    Wnd::SubscribeOnEvents();
    UiManager* ui = UiManager::Get();
    if (!ui || GetHandle() == kUiNoHandle) return;
    // This subscription is what brings the bar's movements to OnUiEvent; without it the thumb
    // would move and the text would stay. It needs the window's handle, so nothing is subscribed
    // before there is one.
    ui->SubscribeUiObjOnEvent(GetHandle(), kUiEvVScrollChange);
}

void TextBoxWnd::OnUiEvent(const UiEvent& event) {
    Wnd::OnUiEvent(event);
    if (event.id == kUiEvVScrollChange) OnScrollChanged();
}

// --- Screen item and loading -------------------------------------------------------------------

void TextBoxWnd::SetRect(const UiRect& rect) {
    // The base call comes first because the layout computes the client area and the bar's place
    // from m_rect.
    Wnd::SetRect(rect);
    RecalcLayot();
}

bool TextBoxWnd::PostLoad() {
    const bool ok = Wnd::PostLoad();
    if (m_textLayer != -1) {
        // A step of 0 means "not set" and becomes the symbol height of the text layer's font. An
        // explicit 0 in the description is treated the same way.
        const float height = FontSymbolHeight();
        if (m_scrollStep == 0.0f) m_scrollStep = height;
        if (m_scrollWheelStep == 0.0f) m_scrollWheelStep = height;
    }
    // A ScrollWnd child named "scroll" from the description takes precedence; only without one is
    // a bar made from the prototype.
    const Wnd* child = GetChildByName("scroll");
    if (child && KyvCast<ScrollWnd>(child)) {
        // A bar made before the description's own one is not kept.
        if (m_scrollHandle != child->GetHandle()) RemoveScrollBar();
        // The comparison above keeps a bar that is already the held one, so running PostLoad again
        // does not remove the child it is about to adopt.
        m_scrollHandle = child->GetHandle();
    } else
        GetOrCreateScrollBar();
    // Runs after the bar is settled, because the width with a bar is computed from an existing
    // one.
    RecalcLayot();
    return ok;
}

// --- Properties --------------------------------------------------------------------------------

void TextBoxWnd::RegisterProperties() {
    Wnd::RegisterProperties();
    // The table is static and shared by all text boxes, so it is filled by the first registration
    // and left alone by later ones.
    if (s_textBoxProperties.IsFilled()) return;
    s_textBoxProperties.Add(kPropTextBoxStyle, "textBoxStyle", 1);
    s_textBoxProperties.Add(kPropTextLayer, "textLayer", 1);
    s_textBoxProperties.Add(kPropClientLeft, "clientLeft", 1);
    s_textBoxProperties.Add(kPropClientTop, "clientTop", 1);
    s_textBoxProperties.Add(kPropClientRight, "clientRight", 1);
    s_textBoxProperties.Add(kPropClientBottom, "clientBottom", 1);
    s_textBoxProperties.Add(kPropSpaceBwClientAndScroll, "spaceBwClientAndScroll", 1);
    s_textBoxProperties.Add(kPropScrollTop, "scrollTop", 1);
    s_textBoxProperties.Add(kPropScrollRight, "scrollRight", 1);
    s_textBoxProperties.Add(kPropScrollBottom, "scrollBottom", 1);
    s_textBoxProperties.Add(kPropScrollPrototype, "scrollPrototype", 1);
    s_textBoxProperties.Add(kPropScrollStep, "scrollStep", 1);
    s_textBoxProperties.Add(kPropScrollWheelStep, "scrollWheelStep", 1);
    s_textBoxProperties.SetFilled();
}

bool TextBoxWnd::GetProperty(int32_t id, UiValue& out) const {
    // Ids that are not in this table belong to the base class. The same split opens
    // GetDefaultProperty and SetProperty.
    if (!s_textBoxProperties.FindById(id)) return Wnd::GetProperty(id, out);
    switch (id) {
    case kPropTextBoxStyle:
        // The style is given out as names; SetProperty takes it back as names or as a number.
        out.SetString(TextBoxStyleToNames(m_textBoxStyle).c_str());
        return true;
    case kPropTextLayer:
        out.SetInt(m_textLayer);
        return true;
    case kPropScrollPrototype:
        out.SetString(m_scrollPrototype.c_str());
        return true;
    case kPropClientLeft:
        out.SetFloat(m_clientLeft);
        return true;
    case kPropClientTop:
        out.SetFloat(m_clientTop);
        return true;
    case kPropClientRight:
        out.SetFloat(m_clientRight);
        return true;
    case kPropClientBottom:
        out.SetFloat(m_clientBottom);
        return true;
    case kPropSpaceBwClientAndScroll:
        out.SetFloat(m_spaceBwClientAndScroll);
        return true;
    case kPropScrollTop:
        out.SetFloat(m_scrollTop);
        return true;
    case kPropScrollRight:
        out.SetFloat(m_scrollRight);
        return true;
    case kPropScrollBottom:
        out.SetFloat(m_scrollBottom);
        return true;
    case kPropScrollStep:
        out.SetFloat(m_scrollStep);
        return true;
    default:
        // Only kPropScrollWheelStep gets here, as every other registered id has its own case. A
        // property added to the table without a case would return the wheel step.
        out.SetFloat(m_scrollWheelStep);
        return true;
    }
}

bool TextBoxWnd::GetDefaultProperty(int32_t id, UiValue& out) const {
    if (!s_textBoxProperties.FindById(id)) return Wnd::GetDefaultProperty(id, out);
    if (id == kPropTextBoxStyle)
        out.SetInt(0);
    else if (id == kPropTextLayer)
        out.SetInt(-1);
    else if (id == kPropScrollPrototype)
        out.SetString("");
    else
        out.SetFloat(0.0f);
    return true;
}

bool TextBoxWnd::SetProperty(int32_t id, const UiValue& value, float refWidth, float refHeight) {
    if (!s_textBoxProperties.FindById(id)) return Wnd::SetProperty(id, value, refWidth, refHeight);
    switch (id) {
    case kPropTextBoxStyle:
        SetTextBoxStyle(value.GetKind() == UiValueKind::String ? TextBoxStyleFromNames(value.ToString())
                                                               : uint32_t(value.ToInt()));
        return true;
    case kPropTextLayer:
        // Only stored; the layer is measured and placed by the next RecalcLayot. The lengths below
        // are handled the same way.
        m_textLayer = value.ToInt();
        return true;
    case kPropScrollPrototype: {
        const char* name = value.ToString();
        // Longer names are cut to the field's 59 characters.
        m_scrollPrototype = name ? name : "";
        return true;
    }
    default:
        break;
    }
    // Lengths across the window scale with the reference width; all others, the two scroll steps
    // included, scale with the reference height.
    const bool horizontal = id == kPropClientLeft || id == kPropClientRight ||
                            id == kPropSpaceBwClientAndScroll || id == kPropScrollRight;
    const float reference = horizontal ? refWidth : refHeight;
    // Written as a negation so that NaN is refused along with 0 and negative sizes. The property
    // then keeps its value and the caller gets false.
    if (!(reference > 0.0f)) return false;
    // Converts from the reference size to the UI's own screen units: a clientLeft of 64 at a
    // reference width of 1280 becomes one twentieth of kUiScreenWidth.
    const float size = value.ToFloat() * (horizontal ? kUiScreenWidth : kUiScreenHeight) / reference;
    switch (id) {
    case kPropClientLeft:
        m_clientLeft = size;
        break;
    case kPropClientTop:
        m_clientTop = size;
        break;
    case kPropClientRight:
        m_clientRight = size;
        break;
    case kPropClientBottom:
        m_clientBottom = size;
        break;
    case kPropSpaceBwClientAndScroll:
        m_spaceBwClientAndScroll = size;
        break;
    case kPropScrollTop:
        m_scrollTop = size;
        break;
    case kPropScrollRight:
        m_scrollRight = size;
        break;
    case kPropScrollBottom:
        m_scrollBottom = size;
        break;
    case kPropScrollStep:
        m_scrollStep = size;
        break;
    default:
        // Again only the wheel step is left for the default case, so a new length property needs a
        // case of its own here too.
        m_scrollWheelStep = size;
        break;
    }
    return true;
}

void TextBoxWnd::GetPropertyIds(std::vector<int32_t>& out) const {
    // Appends to whatever the caller's vector already holds: the text box's own ids first, then
    // the base class's. GetPropertyNames keeps the same order.
    for (const UiPropertyDesc& entry : s_textBoxProperties.GetEntries()) out.push_back(entry.id);
    Wnd::GetPropertyIds(out);
}

void TextBoxWnd::GetPropertyNames(std::vector<std::string>& out) const {
    for (const UiPropertyDesc& entry : s_textBoxProperties.GetEntries()) out.emplace_back(entry.name);
    Wnd::GetPropertyNames(out);
}

const UiPropertyDesc* TextBoxWnd::FindPropertyByName(const char* name, bool exact) const {
    // The own table is searched first, so a name found in both would resolve to the text box's
    // property.
    if (const UiPropertyDesc* desc = s_textBoxProperties.FindByName(name, exact)) return desc;
    return Wnd::FindPropertyByName(name, exact);
}

const UiPropertyDesc* TextBoxWnd::FindPropertyById(int32_t id) const {
    if (const UiPropertyDesc* desc = s_textBoxProperties.FindById(id)) return desc;
    return Wnd::FindPropertyById(id);
}

} // namespace kyv
