// ScrollWnd: position, range, parts, layout, dragging, properties and
// script methods of the scroll bar (see ScrollWnd.h).
#include "ui/widgets/ScrollWnd.h"

#include <algorithm>
#include <cmath>

#include "core/StringUtils.h"
#include "script/ScriptCall.h"
#include "ui/UiManager.h"
#include "ui/UiScriptCallbacks.h"
#include "ui/widgets/ButtonWnd.h"

namespace kyv {

namespace scrollwnd {
namespace {

// Tolerance for positions, ranges and window sizes. SetPos drops a move of 0.001 or less, and a
// range narrower than this counts as no range at all.
constexpr float kEpsilon = 0.001f;
// The Wnd style bits of a disabled part: mouse-transparent, not
// activatable, grayed.
constexpr uint32_t kDisabledPartStyle =
    Wnd::kStyleMouseTransparent | Wnd::kStyleNotActivatable | Wnd::kStyleGrayed;

// Lets the scrollStyle property be given as text; SetProperty hands this table to
// ButtonWnd::ParseStyleText.
constexpr ButtonWnd::StyleName kStyleNames[] = {
    {ScrollWnd::kStyleVertical, "SWS_VERTICAL"},
    {ScrollWnd::kStyleHorizontal, "SWS_HORIZONTAL"},
    {ScrollWnd::kStyleThumbResizable, "SWS_THUMB_RESIZABLE"},
    {ScrollWnd::kStyleDisablePrev, "SWS_DISABLE_SCROLL_PREV"},
    {ScrollWnd::kStyleDisableNext, "SWS_DISABLE_SCROLL_NEXT"},
    {ScrollWnd::kStyleStepwiseThumb, "SWS_STEPWISE_THUMB_MOVEMENT"},
};
constexpr size_t kNumStyleNames = sizeof(kStyleNames) / sizeof(kStyleNames[0]);

// The leading coordinate and the extent of a rectangle along an axis.
float Lead(const UiRect& rect, bool vertical) {
    return vertical ? rect.top : rect.left;
}
float Extent(const UiRect& rect, bool vertical) {
    return vertical ? rect.height : rect.width;
}
// Moves a window along the axis (its size and cross coordinate kept).
void SetLead(Wnd* window, bool vertical, float lead) {
    UiRect rect = window->GetRect();
    (vertical ? rect.top : rect.left) = lead;
    window->SetRect(rect);
}
void SetLeadAndExtent(Wnd* window, bool vertical, float lead, float extent) {
    UiRect rect = window->GetRect();
    (vertical ? rect.top : rect.left) = lead;
    (vertical ? rect.height : rect.width) = extent;
    window->SetRect(rect);
}

// --- Script methods ----------------------------------------------------------------------------

ScrollWnd* Self(IScriptMethodCall& call) {
    // May be null, so every wrapper below tests it; getters then push a neutral value and setters
    // do nothing.
    return static_cast<ScrollWnd*>(call.GetObject(0, ScrollWnd::s_classInfo));
}

int SetRange(IScriptMethodCall& call) {
    ScrollWnd* self = Self(call);
    const float a = call.GetFloat(1);
    const float b = call.GetFloat(2);
    if (self) self->SetRange(a, b);
    return 0;
}

int GetMin(IScriptMethodCall& call) {
    ScrollWnd* self = Self(call);
    call.PushFloat(self ? self->GetMin() : 0.0f);
    return 1;
}

int GetMax(IScriptMethodCall& call) {
    ScrollWnd* self = Self(call);
    call.PushFloat(self ? self->GetMax() : 0.0f);
    return 1;
}

int SetPos(IScriptMethodCall& call) {
    ScrollWnd* self = Self(call);
    const float pos = call.GetFloat(1);
    const int32_t reason = call.GetInt(2);
    // The result says whether the requested position lay inside the range, not whether the bar
    // moved. It is also false without an object.
    call.PushBool(self && self->SetPos(pos, reason));
    return 1;
}

int GetPos(IScriptMethodCall& call) {
    ScrollWnd* self = Self(call);
    call.PushFloat(self ? self->GetPos() : 0.0f);
    return 1;
}

int SetPageSize(IScriptMethodCall& call) {
    ScrollWnd* self = Self(call);
    const float size = call.GetFloat(1);
    if (self) self->SetPageSize(size);
    return 0;
}

int GetPageSize(IScriptMethodCall& call) {
    ScrollWnd* self = Self(call);
    call.PushFloat(self ? self->GetPageSize() : 0.0f);
    return 1;
}

int SetStepSize(IScriptMethodCall& call) {
    ScrollWnd* self = Self(call);
    const float size = call.GetFloat(1);
    if (self) self->SetStepSize(size);
    return 0;
}

int GetStepSize(IScriptMethodCall& call) {
    ScrollWnd* self = Self(call);
    call.PushFloat(self ? self->GetStepSize() : 0.0f);
    return 1;
}

int SetScrollWndStyle(IScriptMethodCall& call) {
    ScrollWnd* self = Self(call);
    const int32_t style = call.GetInt(1);
    if (self) self->SetScrollStyle(uint32_t(style));
    return 0;
}

int GetScrollWndStyle(IScriptMethodCall& call) {
    ScrollWnd* self = Self(call);
    call.PushInt(self ? int32_t(self->GetScrollStyle()) : 0);
    return 1;
}

int AddScrollWndStyle(IScriptMethodCall& call) {
    ScrollWnd* self = Self(call);
    const int32_t bits = call.GetInt(1);
    // The combined word is normalized again, and vertical wins. Adding the horizontal bit to a
    // vertical bar therefore leaves it vertical; a script turns it with SetScrollWndStyle.
    if (self) self->SetScrollStyle(self->GetScrollStyle() | uint32_t(bits));
    return 0;
}

int RemoveScrollWndStyle(IScriptMethodCall& call) {
    ScrollWnd* self = Self(call);
    const int32_t bits = call.GetInt(1);
    if (self) self->SetScrollStyle(self->GetScrollStyle() & ~uint32_t(bits));
    return 0;
}

int HasScrollWndStyle(IScriptMethodCall& call) {
    ScrollWnd* self = Self(call);
    const int32_t bits = call.GetInt(1);
    // True when at least one of the given bits is set, not only when all of them are.
    call.PushBool(self && (self->GetScrollStyle() & uint32_t(bits)) != 0);
    return 1;
}

// The getter is a template argument, so each instance is a plain function whose address fits
// kExports while the null handling is written once.
template <int32_t (ScrollWnd::*Getter)() const> int GetHandle(IScriptMethodCall& call) {
    ScrollWnd* self = Self(call);
    call.PushInt(self ? (self->*Getter)() : kUiNoHandle);
    return 1;
}

// Same scheme as GetHandle above, for the setters that take one float and lay the bar out again.
template <void (ScrollWnd::*Setter)(float)> int SetSize(IScriptMethodCall& call) {
    ScrollWnd* self = Self(call);
    const float size = call.GetFloat(1);
    if (self) (self->*Setter)(size);
    return 0;
}

int RecalcLayout(IScriptMethodCall& call) {
    if (ScrollWnd* self = Self(call)) self->RecalcLayout();
    return 0;
}

} // namespace

// The null pair ends the table and must stay last.
const ScriptExportEntry kExports[] = {
    {"SetRange", &SetRange},
    {"GetMin", &GetMin},
    {"GetMax", &GetMax},
    {"SetPos", &SetPos},
    {"GetPos", &GetPos},
    {"SetPageSize", &SetPageSize},
    {"GetPageSize", &GetPageSize},
    {"SetStepSize", &SetStepSize},
    {"GetStepSize", &GetStepSize},
    {"SetScrollWndStyle", &SetScrollWndStyle},
    {"GetScrollWndStyle", &GetScrollWndStyle},
    {"AddScrollWndStyle", &AddScrollWndStyle},
    {"RemoveScrollWndStyle", &RemoveScrollWndStyle},
    {"HasScrollWndStyle", &HasScrollWndStyle},
    {"GetPrevBtnHandle", &GetHandle<&ScrollWnd::GetPrevBtnHandle>},
    {"GetNextBtnHandle", &GetHandle<&ScrollWnd::GetNextBtnHandle>},
    {"GetPrevPageHandle", &GetHandle<&ScrollWnd::GetPrevPageHandle>},
    {"GetNextPageHandle", &GetHandle<&ScrollWnd::GetNextPageHandle>},
    {"GetThumbHandle", &GetHandle<&ScrollWnd::GetThumbHandle>},
    {"SetFixedThumbSize", &SetSize<&ScrollWnd::SetFixedThumbSize>},
    {"SetMinThumbSize", &SetSize<&ScrollWnd::SetMinThumbSize>},
    {"SetSpaceBtnBar", &SetSize<&ScrollWnd::SetSpaceBtnBar>},
    {"SetSpaceEdgeBtn", &SetSize<&ScrollWnd::SetSpaceEdgeBtn>},
    {"RecalcLayout", &RecalcLayout},
    {nullptr, nullptr},
};

} // namespace scrollwnd

KYV_IMPLEMENT_CLASS(ScrollWnd, Wnd, scrollwnd::kExports)

UiPropertyTable ScrollWnd::s_scrollProperties;

ScrollWnd::ScrollWnd() {
    SetClass(&s_classInfo);
}

ScrollWnd::~ScrollWnd() {
    // The drag ends with the bar; the thumb object is the table's.
    if (m_dragging) StopDrag();
}

// Keeps exactly one orientation bit and leaves the other bits alone. Both bits set, or neither,
// gives vertical; horizontal survives only when it stands alone.
uint32_t ScrollWnd::NormalizeStyle(uint32_t style) {
    if ((style & kStyleVertical) || !(style & kStyleHorizontal))
        return (style & ~kStyleHorizontal) | kStyleVertical;
    return style & ~kStyleVertical;
}

const ClassInfo* ScrollWnd::GetClassInfo() const {
    return &s_classInfo;
}

bool ScrollWnd::HasSavedProperties() const {
    return s_scrollProperties.HasSaved() || Wnd::HasSavedProperties();
}

// The bar removes its thumb itself because a hidden thumb is detached and so is not among the
// children. StopDrag has to come first: it compares the mouse capture with m_thumb, which is
// cleared next. Clearing the handle before the removal means code reached from RemoveUiObj no
// longer finds a thumb through this bar.
void ScrollWnd::Shutdown() {
    StopDrag();
    const int32_t thumb = m_thumb;
    m_thumb = kUiNoHandle;
    if (thumb != kUiNoHandle)
        if (UiManager* ui = UiManager::Get()) ui->RemoveUiObj(thumb);
    Wnd::Shutdown();
}

// --- Parts -------------------------------------------------------------------------------------

Wnd* ScrollWnd::PartWnd(int32_t handle) const {
    // Parts are kept as handles and looked up on every use, so a part that has been removed shows
    // up as null instead of a stale pointer. Callers must test the result.
    UiManager* ui = UiManager::Get();
    return handle != kUiNoHandle && ui ? ui->GetWnd(handle) : nullptr;
}

// m_thumb keeps its handle while the thumb is hidden, so a valid handle doesn't mean a visible
// thumb. Sizing, placing and dragging use this test on the parent instead.
Wnd* ScrollWnd::AttachedThumb() const {
    Wnd* thumb = PartWnd(m_thumb);
    return thumb && thumb->GetParent() == this ? thumb : nullptr;
}

// Climbs from the window that was hit to the direct child of the bar that contains it, so a hit on
// a label inside the next button counts as the button. The bar itself, a window outside it or a
// detached thumb gives kUiNoHandle.
int32_t ScrollWnd::PartHit(int32_t handle) const {
    for (const Wnd* window = PartWnd(handle); window; window = window->GetParent())
        if (window->GetParent() == this) return window->GetHandle();
    return kUiNoHandle;
}

// The length left between the two insets. A bar of length 200 with an inset of 22 has a track of
// 156; one of length 40 gets 0 rather than -4.
float ScrollWnd::Track() const {
    return std::max(0.0f, Length() - 2.0f * m_barInset);
}

// Needs a track that holds the smallest thumb, a range with width and at least one enabled side.
// The last condition reads m_enabledParts, which UpdateEnabledParts rewrites, so the answer can
// differ before and after that assignment.
bool ScrollWnd::CanScroll() const {
    return m_minThumbSize <= Track() && std::fabs(m_maxValue - m_minValue) >= scrollwnd::kEpsilon &&
           m_enabledParts != 0;
}

// --- Position and range ------------------------------------------------------------------------

void ScrollWnd::SetRange(float a, float b) {
    // Keeps the minimum at or below the maximum, which the clamping in SetPos relies on. A call
    // with (0, 100) gives 0 to 100; (100, 0) gives the empty range 0 to 0.
    m_minValue = std::min(a, b);
    m_maxValue = b;
    // The thumb is resized and placed here because SetPos returns early when the position is still
    // valid. If the old position falls outside the new range, SetPos clamps it, places the thumb
    // again and sends the event.
    RecalcThumbSize();
    SetPos(m_pos, kReasonOther);
}

bool ScrollWnd::SetPos(float x, int32_t reason) {
    // Judged on the value asked for, before clamping. With a range of 0 to 100 and the position at
    // 100, a request for 130 clamps to 100, changes nothing, sends no event and returns false.
    const bool inside = x >= m_minValue && x <= m_maxValue;
    // NaN compares false everywhere: it lands on the minimum.
    const float clamped = x >= m_minValue ? std::min(x, m_maxValue) : m_minValue;
    if (std::fabs(clamped - m_pos) <= scrollwnd::kEpsilon) return inside;
    const float old = m_pos;
    // Position, thumb and enabled parts are all brought up to date before the event goes out. It
    // is delivered immediately, so a handler may read the bar or call SetPos again from inside
    // this call.
    m_pos = clamped;
    PlaceThumb();
    UpdateEnabledParts();
    SendScrollEvent(reason, old, m_pos);
    return inside;
}

void ScrollWnd::SendScrollEvent(int32_t reason, float oldPos, float newPos) {
    UiManager* ui = UiManager::Get();
    const Wnd* parent = GetParent();
    // The event is addressed to the parent, so a bar without one changes position silently.
    if (!ui || !parent) return;
    UiValue value1;
    UiValue value2;
    value1.SetInt(reason);
    // New position first, old one second; handlers depend on this order.
    value2.SetPointF(newPos, oldPos);
    ui->SendUiEvent(IsVertical() ? kUiEvVScrollChange : kUiEvHScrollChange, GetHandle(), parent->GetHandle(),
                    kUiDeliverImmediate, value1, value2);
}

void ScrollWnd::SetPageSize(float size) {
    m_pageSize = size;
    // The page size enters the thumb length, so the thumb is recomputed; the position stays and no
    // scroll event is sent.
    RecalcThumbSize();
}

void ScrollWnd::SetScrollStyle(uint32_t style) {
    m_scrollStyle = NormalizeStyle(style);
    RecalcThumbSize();
    UpdateEnabledParts();
}

void ScrollWnd::SetFixedThumbSize(float size) {
    m_fixedThumbSize = size;
    RecalcLayout();
}

void ScrollWnd::SetMinThumbSize(float size) {
    m_minThumbSize = size;
    RecalcLayout();
}

void ScrollWnd::SetSpaceBtnBar(float size) {
    m_spaceBtnBar = size;
    RecalcLayout();
}

void ScrollWnd::SetSpaceEdgeBtn(float size) {
    m_spaceEdgeBtn = size;
    RecalcLayout();
}

// --- Layout ------------------------------------------------------------------------------------

void ScrollWnd::RecalcLayout() {
    Wnd* prevBtn = PartWnd(m_prevBtn);
    Wnd* nextBtn = PartWnd(m_nextBtn);
    Wnd* prevPage = PartWnd(m_prevPage);
    Wnd* nextPage = PartWnd(m_nextPage);
    // With any of the four parts missing or attached elsewhere nothing is laid out, and m_barInset
    // keeps its last value.
    if (!prevBtn || !nextBtn || !prevPage || !nextPage) return;
    if (prevBtn->GetParent() != this || nextBtn->GetParent() != this || prevPage->GetParent() != this ||
        nextPage->GetParent() != this)
        return;
    const bool vertical = IsVertical();
    // Where the track begins: an edge space of 2, a button of 16 and a gap of 4 give 22. Track
    // takes the same inset off the far end, so the extent of the next button affects only its own
    // place. It must be set before RecalcThumbSize, which works from Track.
    m_barInset = m_spaceEdgeBtn + scrollwnd::Extent(prevBtn->GetRect(), vertical) + m_spaceBtnBar;
    scrollwnd::SetLead(prevBtn, vertical, m_spaceEdgeBtn);
    // Sets the next button against the far end: length 200, edge space 2 and extent 16 put it at
    // 182. Both buttons have to be in place before the pages, whose outer edges are taken from
    // them.
    scrollwnd::SetLead(nextBtn, vertical,
                       Length() - m_spaceEdgeBtn - scrollwnd::Extent(nextBtn->GetRect(), vertical));
    RecalcThumbSize();
    LayoutPages();
    UpdateEnabledParts();
}

void ScrollWnd::RecalcThumbSize() {
    // This comes first because it attaches or detaches the thumb. If none is attached afterwards,
    // there is nothing to size.
    UpdateEnabledParts();
    Wnd* thumb = AttachedThumb();
    if (!thumb) return;
    const float track = Track();
    float size = m_fixedThumbSize;
    // A resizable thumb shows the share of the content that one page covers. Range 0 to 300, page
    // 100 and track 200 give 100 * 200 / 400 = 50. An empty range or a zero span would make the
    // ratio meaningless or divide by zero, so the size becomes 0 and is raised to the minimum
    // below.
    if (m_scrollStyle & kStyleThumbResizable) {
        const float span = m_maxValue - m_minValue + m_pageSize;
        size = m_maxValue == m_minValue || span == 0.0f ? 0.0f : m_pageSize * track / span;
    }
    // The thumb is attached only while CanScroll holds, which includes m_minThumbSize <= Track(),
    // so raising the size to the minimum doesn't push it past the track.
    if (size > track)
        size = track;
    else if (size < m_minThumbSize)
        size = m_minThumbSize;
    AddChild(thumb, false, true);
    UiRect rect = thumb->GetRect();
    (IsVertical() ? rect.height : rect.width) = size;
    thumb->SetRect(rect);
    // The room to move depends on the new size, so the thumb has to be placed again even though
    // the position is unchanged.
    PlaceThumb();
}

void ScrollWnd::PlaceThumb() {
    if (Wnd* thumb = AttachedThumb()) {
        const bool vertical = IsVertical();
        const float extent = scrollwnd::Extent(thumb->GetRect(), vertical);
        const float room = Track() - extent;
        const float range = m_maxValue - m_minValue;
        // Without a range or room to move, the thumb stays at the start.
        float lead = m_barInset;
        // Maps the position onto the room the thumb has left. Inset 22, track 156 and thumb 50
        // leave a room of 106; position 25 in 0 to 100 gives 22 + 0.25 * 106 = 48.5. OnMouseMove
        // inverts this formula, so the two must change together.
        if (std::fabs(range) >= scrollwnd::kEpsilon && room > 0.0f)
            lead = m_barInset + (m_pos - m_minValue) / range * room;
        scrollwnd::SetLead(thumb, vertical, lead);
    }
    // Runs without a thumb too, since the pages then have to share the track between them.
    LayoutPages();
}

void ScrollWnd::LayoutPages() {
    Wnd* prevBtn = PartWnd(m_prevBtn);
    Wnd* nextBtn = PartWnd(m_nextBtn);
    Wnd* prevPage = PartWnd(m_prevPage);
    Wnd* nextPage = PartWnd(m_nextPage);
    if (!prevBtn || !nextBtn || !prevPage || !nextPage) return;
    const bool vertical = IsVertical();
    // Without an attached thumb the two pages meet in the middle of the track: inset 22 and track
    // 156 give 100.
    float thumbStart = m_barInset + Track() / 2.0f;
    float thumbEnd = thumbStart;
    if (const Wnd* thumb = AttachedThumb()) {
        thumbStart = scrollwnd::Lead(thumb->GetRect(), vertical);
        thumbEnd = thumbStart + scrollwnd::Extent(thumb->GetRect(), vertical);
    }
    const UiRect prev = prevBtn->GetRect();
    // The previous page reaches from the gap after its button to the start of the thumb; the next
    // page mirrors it from the end of the thumb. Clicks beside the thumb thus land on one of the
    // pages.
    const float prevLead =
        scrollwnd::Lead(prev, vertical) + scrollwnd::Extent(prev, vertical) + m_spaceBtnBar;
    // A page squeezed out by the thumb is empty rather than negative.
    scrollwnd::SetLeadAndExtent(prevPage, vertical, prevLead, std::max(0.0f, thumbStart - prevLead));
    const float nextEnd = scrollwnd::Lead(nextBtn->GetRect(), vertical) - m_spaceBtnBar;
    scrollwnd::SetLeadAndExtent(nextPage, vertical, thumbEnd, std::max(0.0f, nextEnd - thumbEnd));
}

void ScrollWnd::UpdateEnabledParts() {
    // Taken with the old m_enabledParts, so this method depends on its last result. While the bar
    // could scroll, both sides stay enabled even at an end of the range. From the empty range 0 to
    // 0, a change to 0 to 100 at position 0 enables only the next side in the first pass; that
    // makes CanScroll true, and the following pass enables the previous side as well.
    const bool could = CanScroll();
    uint32_t parts = 0;
    if (!(m_scrollStyle & kStyleDisablePrev) &&
        (std::fabs(m_pos - m_minValue) > scrollwnd::kEpsilon || could))
        parts |= kPartPrev;
    if (!(m_scrollStyle & kStyleDisableNext) &&
        (std::fabs(m_pos - m_maxValue) > scrollwnd::kEpsilon || could))
        parts |= kPartNext;
    const auto setEnabled = [this](int32_t handle, bool enabled) {
        if (Wnd* part = PartWnd(handle)) {
            // Enabling clears all three bits, including ones that were set on the part by other
            // code.
            const uint32_t style = part->GetStyle();
            part->SetStyle(enabled ? style & ~scrollwnd::kDisabledPartStyle
                                   : style | scrollwnd::kDisabledPartStyle);
        }
    };
    // Button and page of a side share one bit, and their styles are touched only when that bit
    // changes, so repeated calls cost little and leave other style edits alone.
    if ((parts ^ m_enabledParts) & kPartPrev) {
        setEnabled(m_prevBtn, (parts & kPartPrev) != 0);
        setEnabled(m_prevPage, (parts & kPartPrev) != 0);
    }
    if ((parts ^ m_enabledParts) & kPartNext) {
        setEnabled(m_nextBtn, (parts & kPartNext) != 0);
        setEnabled(m_nextPage, (parts & kPartNext) != 0);
    }
    // Must be stored before the next line, because CanScroll reads it to decide whether the thumb
    // is shown.
    m_enabledParts = parts;
    ShowThumb(CanScroll());
}

// Hiding means detaching: the thumb object lives on and m_thumb still names it, so it can be
// attached again later.
void ScrollWnd::ShowThumb(bool show) {
    if (Wnd* thumb = PartWnd(m_thumb)) {
        if (show) {
            if (thumb->GetParent() != this) AddChild(thumb, false, true);
        } else if (thumb->GetParent() == this) {
            // Ended before the removal, because PartHit no longer resolves to a detached thumb and
            // the button release could then not end the drag.
            StopDrag();
            RemoveChild(thumb, false);
        }
    }
    LayoutPages();
}

// Gives the capture back only when the thumb holds it, so a capture taken by another window
// survives. Without a drag in progress the flag is simply cleared again.
void ScrollWnd::StopDrag() {
    m_dragging = false;
    UiManager* ui = UiManager::Get();
    if (ui && m_thumb != kUiNoHandle && ui->GetMouseCapture() == m_thumb) ui->CaptureMouse(kUiNoHandle);
}

// --- Mouse -------------------------------------------------------------------------------------

bool ScrollWnd::OnMouseLButtonDown(float x, float y, int32_t flags) {
    if (m_style & kStyleFocusOnLButton) FocusSelfOrAncestor();
    // The flags argument is used as the handle of the window that was hit, here and in the other
    // mouse handlers.
    const int32_t part = PartHit(flags);
    if (part == kUiNoHandle) return false;
    const bool vertical = IsVertical();
    // At an end of the range the matching button and page do nothing, even though
    // UpdateEnabledParts may leave them enabled. Elsewhere SetPos shortens the last step: position
    // 95 with step 10 and maximum 100 stops at 100.
    const bool atMin = std::fabs(m_pos - m_minValue) <= scrollwnd::kEpsilon;
    const bool atMax = std::fabs(m_pos - m_maxValue) <= scrollwnd::kEpsilon;
    if (part == m_prevBtn) {
        if (!atMin) SetPos(m_pos - m_stepSize, vertical ? kReasonVPrevBtn : kReasonHPrevBtn);
    } else if (part == m_nextBtn) {
        if (!atMax) SetPos(m_pos + m_stepSize, vertical ? kReasonVNextBtn : kReasonHNextBtn);
    } else if (part == m_prevPage) {
        if (!atMin) SetPos(m_pos - m_pageSize, vertical ? kReasonVPrevPage : kReasonHPrevPage);
    } else if (part == m_nextPage) {
        if (!atMax) SetPos(m_pos + m_pageSize, vertical ? kReasonVNextPage : kReasonHNextPage);
    } else if (part == m_thumb && !m_dragging) {
        const Wnd* thumb = PartWnd(m_thumb);
        m_dragging = true;
        // Remembers where on the thumb the press landed, so the thumb doesn't jump to the pointer.
        // A press at 60 on a thumb that starts at 48.5 stores 11.5.
        m_dragOffset = vertical ? y - thumb->GetRect().top : x - thumb->GetRect().left;
        if (UiManager* ui = UiManager::Get()) ui->CaptureMouse(m_thumb);
    }
    return false;
}

bool ScrollWnd::OnMouseMove(float x, float y, float dx, float dy, int32_t flags) {
    (void)dx;
    (void)dy;
    if (!m_dragging || m_thumb == kUiNoHandle || PartHit(flags) != m_thumb) return false;
    const Wnd* thumb = AttachedThumb();
    if (!thumb) return false;
    const bool vertical = IsVertical();
    const float room = Track() - scrollwnd::Extent(thumb->GetRect(), vertical);
    const float range = m_maxValue - m_minValue;
    // A thumb that fills its track (or a range without width) maps every
    // pointer position to the minimum.
    float v = m_minValue;
    // The inverse of PlaceThumb. With offset 11.5, inset 22, room 106 and range 0 to 100, a
    // pointer at 86.5 gives (86.5 - 11.5 - 22) / 106 * 100 = 50. A pointer beyond the track gives
    // a value outside the range, which SetPos clamps.
    if (room > 0.0f && std::fabs(range) >= scrollwnd::kEpsilon)
        v = ((vertical ? y : x) - m_dragOffset - m_barInset) / room * range + m_minValue;
    // Snaps to the nearer multiple of the step, counted from zero and not from the minimum; a tie
    // goes up. With step 10, 34 becomes 30 and 35 becomes 40. A multiple beyond the maximum is
    // clamped by SetPos.
    if ((m_scrollStyle & kStyleStepwiseThumb) && m_stepSize > 0.0f) {
        const float lower = std::floor(v / m_stepSize) * m_stepSize;
        const float upper = lower + m_stepSize;
        v = std::fabs(upper - v) <= std::fabs(lower - v) ? upper : lower;
    }
    SetPos(v, kReasonThumb);
    return false;
}

bool ScrollWnd::OnMouseLButtonUp(float x, float y, int32_t flags) {
    (void)x;
    (void)y;
    if (m_dragging && m_thumb != kUiNoHandle && PartHit(flags) == m_thumb) StopDrag();
    return false;
}

// --- Screen item and loading -------------------------------------------------------------------

void ScrollWnd::SetRect(const UiRect& rect) {
    // Copied before the base class stores the new rectangle. The parts are placed relative to the
    // bar, so a pure move needs no new layout.
    const UiRect old = m_rect;
    Wnd::SetRect(rect);
    if (std::fabs(rect.width - old.width) > scrollwnd::kEpsilon ||
        std::fabs(rect.height - old.height) > scrollwnd::kEpsilon)
        RecalcLayout();
}

void ScrollWnd::OnAfterHideFromScreen() {
    // A bar that leaves the screen in mid-drag must not keep the mouse captured or resume the drag
    // when it is shown again.
    StopDrag();
    Wnd::OnAfterHideFromScreen();
}

bool ScrollWnd::PostLoad() {
    const bool ok = Wnd::PostLoad();
    // Parts are found by fixed child names, so a layout has to use exactly these. A missing child
    // gives kUiNoHandle, and the layout then skips its work.
    const auto handleOf = [this](const char* name) {
        const Wnd* child = GetChildByName(name);
        return child ? child->GetHandle() : kUiNoHandle;
    };
    m_prevBtn = handleOf("btnPrev");
    m_nextBtn = handleOf("btnNext");
    m_prevPage = handleOf("pagePrev");
    m_nextPage = handleOf("pageNext");
    // A thumb that still resolves is kept, since a hidden one is no child and a search by name
    // would lose it. This also preserves the thumb made by InitFromPrototype.
    if (m_thumb == kUiNoHandle || !PartWnd(m_thumb)) m_thumb = handleOf("thumb");
    RecalcThumbSize();
    UpdateEnabledParts();
    return ok;
}

bool ScrollWnd::InitFromPrototype(Wnd* prototype) {
    if (!prototype) return false;
    const ClassInfo* theirs = prototype->GetClass();
    const ClassInfo* mine = GetClassInfo();
    if (!theirs || !mine || !ClassInfo::IsKindOf(*mine, *theirs)) return false;
    if (!Wnd::InitFromPrototype(prototype)) return false;
    // The cast below relies on the prototype being exactly a ScrollWnd; for other classes the
    // thumb isn't copied. A bar that already has a thumb keeps it.
    if (theirs != &s_classInfo || PartWnd(m_thumb)) return true;
    // A hidden thumb is not among the prototype's children: it is copied
    // here.
    const auto* source = static_cast<const ScrollWnd*>(prototype);
    Wnd* sourceThumb = source->PartWnd(source->m_thumb);
    UiManager* ui = UiManager::Get();
    if (!sourceThumb || !ui || !sourceThumb->GetClassInfo()) return true;
    const int32_t made = ui->CreateUiObj(sourceThumb->GetClassInfo()->m_name, kUiNoHandle, true);
    Wnd* thumb = ui->GetWnd(made);
    if (!thumb) {
        // An object was created but is not a window, so it is removed here before giving up;
        // otherwise nothing would hold its handle.
        if (made != kUiNoHandle) ui->RemoveUiObj(made);
        return false;
    }
    thumb->SetName("thumb");
    // The script table name is built from the bar's name: a bar named "list" gets "list_thumb".
    FixedString<123> tableName(GetName());
    tableName.Append("_thumb");
    CreateWndScriptTable(thumb, tableName.c_str(), sourceThumb->GetName());
    if (!thumb->InitFromPrototype(sourceThumb)) {
        ui->RemoveUiObj(made);
        return false;
    }
    // Stored only once the copy has succeeded, so the failure paths above leave m_thumb without a
    // removed object. The thumb is not attached here; ShowThumb does that when the bar can scroll.
    m_thumb = made;
    ScriptDict* table = thumb->GetScriptTable();
    // A PostLoad callback in the thumb's script table takes the place of the built-in one, which
    // runs only when there is no valid table or the call reports false.
    if (!(table && table->IsValid() &&
          CallScriptCallback(*table, FindUiCallback(kUiCallbackPostLoad), nullptr)))
        thumb->PostLoad();
    return true;
}

// --- Properties --------------------------------------------------------------------------------

void ScrollWnd::RegisterProperties() {
    Wnd::RegisterProperties();
    // One static table serves all scroll bars, so only the first registration adds the entries.
    if (s_scrollProperties.IsFilled()) return;
    s_scrollProperties.Add(kPropRange, "range", 1);
    s_scrollProperties.Add(kPropPos, "pos", 1);
    s_scrollProperties.Add(kPropStep, "step", 1);
    s_scrollProperties.Add(kPropPage, "page", 1);
    s_scrollProperties.Add(kPropScrollStyle, "scrollStyle", 1);
    s_scrollProperties.Add(kPropFixedThumbSize, "fixedThumbSize", 1);
    s_scrollProperties.Add(kPropMinThumbSize, "minThumbSize", 1);
    s_scrollProperties.Add(kPropSpaceBtnBar, "spaceBtnBar", 1);
    s_scrollProperties.Add(kPropSpaceEdgeBtn, "spaceEdgeBtn", 1);
    s_scrollProperties.SetFilled();
}

bool ScrollWnd::GetProperty(int32_t id, UiValue& out) const {
    if (!s_scrollProperties.FindById(id)) return Wnd::GetProperty(id, out);
    switch (id) {
    case kPropRange:
        // The range travels as a vector with the minimum in x and the maximum in y; z is unused,
        // and SetProperty reads the same layout.
        out.SetVector3(m_minValue, m_maxValue, 0.0f);
        return true;
    case kPropPos:
        out.SetFloat(m_pos);
        return true;
    case kPropStep:
        out.SetFloat(m_stepSize);
        return true;
    case kPropPage:
        out.SetFloat(m_pageSize);
        return true;
    case kPropScrollStyle:
        out.SetInt(int32_t(m_scrollStyle));
        return true;
    case kPropFixedThumbSize:
        out.SetFloat(m_fixedThumbSize);
        return true;
    case kPropMinThumbSize:
        out.SetFloat(m_minThumbSize);
        return true;
    case kPropSpaceBtnBar:
        out.SetFloat(m_spaceBtnBar);
        return true;
    // The table lookup above leaves only spaceEdgeBtn for this branch. A newly registered property
    // needs its own case, or it would return this value.
    default:
        out.SetFloat(m_spaceEdgeBtn);
        return true;
    }
}

bool ScrollWnd::GetDefaultProperty(int32_t id, UiValue& out) const {
    if (!s_scrollProperties.FindById(id)) return Wnd::GetDefaultProperty(id, out);
    if (id == kPropRange)
        out.SetVector3(0.0f, 0.0f, 0.0f);
    else if (id == kPropScrollStyle)
        out.SetInt(int32_t(kStyleVertical));
    else
        out.SetFloat(0.0f);
    return true;
}

bool ScrollWnd::SetProperty(int32_t id, const UiValue& value, float refWidth, float refHeight) {
    if (!s_scrollProperties.FindById(id)) return Wnd::SetProperty(id, value, refWidth, refHeight);
    switch (id) {
    case kPropRange: {
        const Vec3 range = value.ToVector3();
        SetRange(range.x, range.y);
        return true;
    }
    case kPropPos:
        // The position is clamped to the range in force now, so range has to be set before pos.
        // With the range still 0 to 0, a pos of 50 ends up as 0.
        SetPos(value.ToFloat(), kReasonOther);
        return true;
    case kPropStep:
        // The step is read only on a press or a drag, so no new layout is needed.
        m_stepSize = value.ToFloat();
        return true;
    case kPropPage:
        SetPageSize(value.ToFloat());
        return true;
    case kPropScrollStyle:
        // Text is parsed by style names and any other kind is read as an integer; both results are
        // normalized by SetScrollStyle.
        SetScrollStyle(value.GetKind() == UiValueKind::String
                           ? ButtonWnd::ParseStyleText(value.ToString(), scrollwnd::kStyleNames,
                                                       scrollwnd::kNumStyleNames)
                           : uint32_t(value.ToInt()));
        return true;
    default:
        break;
    }
    // The sizes come in the reference screen's units along the bar's axis.
    const float reference = IsVertical() ? refHeight : refWidth;
    // Written as a negated comparison so that NaN is refused along with zero and negative sizes,
    // before the division below.
    if (!(reference > 0.0f)) return false;
    // Scales from the reference screen to the virtual one: with a reference twice the virtual
    // size, 20 is stored as 10. The axis comes from the current style, so scrollStyle should be
    // set before the sizes. GetProperty returns the scaled value.
    const float size = value.ToFloat() * (IsVertical() ? kUiScreenHeight : kUiScreenWidth) / reference;
    if (id == kPropFixedThumbSize)
        SetFixedThumbSize(size);
    else if (id == kPropMinThumbSize)
        SetMinThumbSize(size);
    else if (id == kPropSpaceBtnBar)
        SetSpaceBtnBar(size);
    else
        SetSpaceEdgeBtn(size);
    return true;
}

void ScrollWnd::GetPropertyIds(std::vector<int32_t>& out) const {
    // The bar's own ids come before the inherited ones, the same order GetPropertyNames uses.
    for (const UiPropertyDesc& entry : s_scrollProperties.GetEntries()) out.push_back(entry.id);
    Wnd::GetPropertyIds(out);
}

void ScrollWnd::GetPropertyNames(std::vector<std::string>& out) const {
    for (const UiPropertyDesc& entry : s_scrollProperties.GetEntries()) out.emplace_back(entry.name);
    Wnd::GetPropertyNames(out);
}

const UiPropertyDesc* ScrollWnd::FindPropertyByName(const char* name, bool exact) const {
    // The bar's own table is searched first, so its entry wins over an inherited property that
    // matches the same name.
    if (const UiPropertyDesc* desc = s_scrollProperties.FindByName(name, exact)) return desc;
    return Wnd::FindPropertyByName(name, exact);
}

const UiPropertyDesc* ScrollWnd::FindPropertyById(int32_t id) const {
    if (const UiPropertyDesc* desc = s_scrollProperties.FindById(id)) return desc;
    return Wnd::FindPropertyById(id);
}

} // namespace kyv
