// ProgressBarWnd: range, position, steps, style, the bar's layout and its
// properties and script methods (see ProgressBarWnd.h).
#include "ui/widgets/ProgressBarWnd.h"

#include <algorithm>
#include <cmath>

#include "script/ScriptCall.h"
#include "ui/widgets/ButtonWnd.h"

namespace kyv {

namespace progressbarwnd {
namespace {

// Measured in units of the bar's value, not in pixels or as a share of the range.
constexpr float kEpsilon = 0.001f;

// Maps the text form of the style property to bits. SetProperty hands this table to
// ButtonWnd::ParseStyleText, and SetProgressBarStyle then normalizes the result.
constexpr ButtonWnd::StyleName kStyleNames[] = {
    {ProgressBarWnd::kStyleLeftToRight, "PBS_LEFT_TO_RIGHT"},
    {ProgressBarWnd::kStyleRightToLeft, "PBS_RIGHT_TO_LEFT"},
    {ProgressBarWnd::kStyleTopToBottom, "PBS_TOP_TO_BOTTOM"},
    {ProgressBarWnd::kStyleBottomToTop, "PBS_BOTTOM_TO_TOP"},
    {ProgressBarWnd::kStyleTextureClamp, "PBS_TEXTURE_CLAMP"},
    {ProgressBarWnd::kStyleTextureRepeat, "PBS_TEXTURE_REPEAT"},
    {ProgressBarWnd::kStyleTextureStretch, "PBS_TEXTURE_STRETCH"},
};
constexpr size_t kNumStyleNames = sizeof(kStyleNames) / sizeof(kStyleNames[0]);

// --- Script methods ----------------------------------------------------------------------------

ProgressBarWnd* Self(IScriptMethodCall& call) {
    // The cast keeps null as null, so each caller tests the result: setters then do nothing and
    // getters push a fallback.
    return static_cast<ProgressBarWnd*>(call.GetObject(0, ProgressBarWnd::s_classInfo));
}

int SetRange(IScriptMethodCall& call) {
    ProgressBarWnd* self = Self(call);
    const float a = call.GetFloat(1);
    const float b = call.GetFloat(2);
    if (self) self->SetRange(a, b);
    return 0;
}

// One body serves each script setter that takes a float; the member function is a template
// argument, so every instantiation is a plain function whose address fits the export table.
template <void (ProgressBarWnd::*Setter)(float)> int SetFloat(IScriptMethodCall& call) {
    ProgressBarWnd* self = Self(call);
    const float x = call.GetFloat(1);
    if (self) (self->*Setter)(x);
    return 0;
}

// Pushes 0 without a bar, so the script still receives the one value that the returned count
// announces.
template <float (ProgressBarWnd::*Getter)() const> int GetFloat(IScriptMethodCall& call) {
    ProgressBarWnd* self = Self(call);
    call.PushFloat(self ? (self->*Getter)() : 0.0f);
    return 1;
}

int SetNumSteps(IScriptMethodCall& call) {
    ProgressBarWnd* self = Self(call);
    const int32_t steps = call.GetInt(1);
    if (self) self->SetNumSteps(steps);
    return 0;
}

int GetNumSteps(IScriptMethodCall& call) {
    ProgressBarWnd* self = Self(call);
    // The fallback -1 is the same value a bar without steps reports.
    call.PushInt(self ? self->GetNumSteps() : -1);
    return 1;
}

int SetProgressBarStyle(IScriptMethodCall& call) {
    ProgressBarWnd* self = Self(call);
    const int32_t style = call.GetInt(1);
    if (self) self->SetProgressBarStyle(uint32_t(style));
    return 0;
}

int GetProgressBarStyle(IScriptMethodCall& call) {
    ProgressBarWnd* self = Self(call);
    call.PushInt(self ? int32_t(self->GetProgressBarStyle()) : 0);
    return 1;
}

// The union passes through NormalizeStyle, so of two directions or two modes the earlier in its
// order stays: adding right-to-left to a left-to-right bar leaves it left-to-right.
// SetProgressBarStyle with the new bit alone changes direction.
int AddProgressBarStyle(IScriptMethodCall& call) {
    ProgressBarWnd* self = Self(call);
    const int32_t bits = call.GetInt(1);
    if (self) self->SetProgressBarStyle(self->GetProgressBarStyle() | uint32_t(bits));
    return 0;
}

// Removing the only direction or mode bit brings back the default of that group, left-to-right or
// stretch, because the setter normalizes what remains.
int RemoveProgressBarStyle(IScriptMethodCall& call) {
    ProgressBarWnd* self = Self(call);
    const int32_t bits = call.GetInt(1);
    if (self) self->SetProgressBarStyle(self->GetProgressBarStyle() & ~uint32_t(bits));
    return 0;
}

int HasProgressBarStyle(IScriptMethodCall& call) {
    ProgressBarWnd* self = Self(call);
    const int32_t bits = call.GetInt(1);
    // One shared bit is enough: a mask of several styles gives true when any of them is set.
    call.PushBool(self && (self->GetProgressBarStyle() & uint32_t(bits)) != 0);
    return 1;
}

int RecalcLayot(IScriptMethodCall& call) {
    if (ProgressBarWnd* self = Self(call)) self->RecalcLayot();
    return 0;
}

} // namespace

// The pair of null pointers closes the table, so new methods go above it.
const ScriptExportEntry kExports[] = {
    {"SetRange", &SetRange},
    {"SetMin", &SetFloat<&ProgressBarWnd::SetMin>},
    {"SetMax", &SetFloat<&ProgressBarWnd::SetMax>},
    {"GetMin", &GetFloat<&ProgressBarWnd::GetMin>},
    {"GetMax", &GetFloat<&ProgressBarWnd::GetMax>},
    {"SetPos", &SetFloat<&ProgressBarWnd::SetPos>},
    {"GetPos", &GetFloat<&ProgressBarWnd::GetPos>},
    {"SetNumSteps", &SetNumSteps},
    {"GetNumSteps", &GetNumSteps},
    {"SetProgressBarStyle", &SetProgressBarStyle},
    {"GetProgressBarStyle", &GetProgressBarStyle},
    {"AddProgressBarStyle", &AddProgressBarStyle},
    {"RemoveProgressBarStyle", &RemoveProgressBarStyle},
    {"HasProgressBarStyle", &HasProgressBarStyle},
    {"RecalcLayot", &RecalcLayot},
    {nullptr, nullptr},
};

} // namespace progressbarwnd

KYV_IMPLEMENT_CLASS(ProgressBarWnd, Wnd, progressbarwnd::kExports)

UiPropertyTable ProgressBarWnd::s_pbProperties;

ProgressBarWnd::ProgressBarWnd() {
    // Runs after Wnd's constructor, so this class info is the one that stands for a finished bar.
    SetClass(&s_classInfo);
}

ProgressBarWnd::~ProgressBarWnd() = default;

const ClassInfo* ProgressBarWnd::GetClassInfo() const {
    return &s_classInfo;
}

bool ProgressBarWnd::HasSavedProperties() const {
    return s_pbProperties.HasSaved() || Wnd::HasSavedProperties();
}

// Leaves exactly one direction bit and one texture mode bit and keeps all unrelated bits.
// RecalcLayot relies on this, as its direction tests are separate ifs. For example, right-to-left,
// top-to-bottom, clamp and repeat together become right-to-left with clamp.
uint32_t ProgressBarWnd::NormalizeStyle(uint32_t style) {
    constexpr uint32_t kDirections[] = {kStyleLeftToRight, kStyleRightToLeft, kStyleTopToBottom,
                                        kStyleBottomToTop};
    // The order is the priority: stretch wins over clamp, and clamp over repeat.
    constexpr uint32_t kModes[] = {kStyleTextureStretch, kStyleTextureClamp, kStyleTextureRepeat};
    uint32_t direction = kStyleLeftToRight;
    for (uint32_t bit : kDirections)
        if (style & bit) {
            direction = bit;
            break;
        }
    uint32_t mode = kStyleTextureStretch;
    for (uint32_t bit : kModes)
        if (style & bit) {
            mode = bit;
            break;
        }
    constexpr uint32_t kAll = kStyleLeftToRight | kStyleRightToLeft | kStyleTopToBottom | kStyleBottomToTop |
                              kStyleTextureClamp | kStyleTextureRepeat | kStyleTextureStretch;
    return (style & ~kAll) | direction | mode;
}

// --- Value, range, steps, style ----------------------------------------------------------------

float ProgressBarWnd::Clamp(float x) const {
    if (x > m_maxValue) return m_maxValue;
    // NaN compares false everywhere: it lands on the minimum.
    return x >= m_minValue ? x : m_minValue;
}

// Keeps the minimum at or below the maximum by lowering the minimum, not by swapping: (10, 5)
// gives the empty range 5 to 5. The position is clamped before the layout reads it.
void ProgressBarWnd::SetRange(float a, float b) {
    m_minValue = std::min(a, b);
    m_maxValue = b;
    m_pos = Clamp(m_pos);
    RecalcLayot();
}

// The minimum cannot pass the current maximum. Moving 0 to 10 up to 20 to 30 therefore needs
// SetMax first: SetMin(20) would stop at 10 and stay there. SetRange sets both at once.
void ProgressBarWnd::SetMin(float x) {
    m_minValue = std::min(x, m_maxValue);
    m_pos = Clamp(m_pos);
    RecalcLayot();
}

void ProgressBarWnd::SetMax(float x) {
    m_maxValue = x;
    // The maximum wins here and drags the minimum down: SetMax(3) on 5 to 10 gives 3 to 3.
    if (m_minValue > x) m_minValue = x;
    m_pos = Clamp(m_pos);
    RecalcLayot();
}

// Clamps to the range as it is now, so the range has to be set first: 30 set while the range is 0
// to 0 is stored as 0, and widening the range later does not bring it back.
void ProgressBarWnd::SetPos(float x) {
    m_pos = Clamp(x);
    RecalcLayot();
}

void ProgressBarWnd::SetNumSteps(int32_t steps) {
    // Counts of 1, 0 or less all become -1, which means a continuous bar. This also keeps a zero
    // count out of the step length division.
    m_numSteps = steps > 1 ? steps : -1;
    RecalcLayot();
}

void ProgressBarWnd::SetProgressBarStyle(uint32_t style) {
    m_pbStyle = NormalizeStyle(style);
    RecalcLayot();
}

void ProgressBarWnd::SetBarLayer(int32_t layer) {
    m_barLayer = layer;
    RecalcLayot();
}

void ProgressBarWnd::SetBarEdges(const Quat& edges) {
    m_barEdges = edges;
    RecalcLayot();
}

// --- Layout ------------------------------------------------------------------------------------

void ProgressBarWnd::RecalcLayot() {
    // With no valid layer index there is nothing to place, so setters may run before the layer
    // exists; they store their value and a later call lays it out.
    if (m_barLayer < 0 || m_barLayer >= GetNumLayers()) return;
    // The edges are insets: x left, y top, z right, w bottom. A width of 210 with left 4 and right
    // 6 leaves a track 200 wide starting at 4.
    const UiRect inner{m_barEdges.x, m_barEdges.y, m_rect.width - m_barEdges.z - m_barEdges.x,
                       m_rect.height - m_barEdges.w - m_barEdges.y};
    const bool vertical = (m_pbStyle & (kStyleTopToBottom | kStyleBottomToTop)) != 0;
    const float extent = vertical ? inner.height : inner.width;

    // An empty range or a track without length shows no bar (and no
    // division by zero).
    float length = 0.0f;
    if (m_maxValue != m_minValue && extent != 0.0f) {
        // The filled part of the track: position 36 in 0 to 100 on a track of 200 gives 72.
        const float f = (m_pos - m_minValue) / (m_maxValue - m_minValue) * extent;
        if (m_numSteps == -1) {
            length = f;
        } else {
            const float stepLength = extent / float(m_numSteps);
            // Rounds to the nearest whole step. With 10 steps on a track of 200 a step is 20 long,
            // so 72 gives 3.6 + 0.5, floored to 4 steps, a length of 80.
            float steps = std::floor(f / stepLength + 0.5f);
            // Progress just above the minimum still shows one step: position 2 of 0 to 100 gives a
            // length of 4, which rounds to 0 steps and is raised to 1.
            if (steps == 0.0f && m_pos - m_minValue > progressbarwnd::kEpsilon) steps = 1.0f;
            length = steps * stepLength;
        }
    }

    UiRect bar = inner;
    if (vertical) {
        bar.height = length;
        // Moves the top down so that the bar stays anchored to the bottom of the track while it
        // grows.
        if (m_pbStyle & kStyleBottomToTop) bar.top = inner.top + inner.height - length;
    } else {
        bar.width = length;
        // Anchors the bar to the right end: a length of 80 on a track of 200 starting at 4 puts
        // its left at 124.
        if (m_pbStyle & kStyleRightToLeft) bar.left = inner.left + inner.width - length;
    }
    SetLayerRect(bar, m_barLayer, kAppearanceNormal);

    // Read back after the store, so the clamp shares below follow the rectangle the layer really
    // holds.
    const UiRect placed = GetLayerRect(m_barLayer, kAppearanceNormal);
    float u0 = 0.0f, v0 = 0.0f, u1 = 1.0f, v1 = 1.0f;
    // Clamp uncovers the texture instead of squeezing it. A bar of 80 on a track of 200 shows 0 to
    // 0.4 when it runs left to right and 0.6 to 1 when it runs right to left.
    if (m_pbStyle & kStyleTextureClamp) {
        const float uShown = inner.width != 0.0f ? placed.width / inner.width : 0.0f;
        const float vShown = inner.height != 0.0f ? placed.height / inner.height : 0.0f;
        if (m_pbStyle & kStyleLeftToRight) u1 = uShown;
        if (m_pbStyle & kStyleRightToLeft) u0 = 1.0f - uShown;
        if (m_pbStyle & kStyleTopToBottom) v1 = vShown;
        if (m_pbStyle & kStyleBottomToTop) v0 = 1.0f - vShown;
    } else if ((m_pbStyle & kStyleTextureRepeat) && m_numSteps != -1) {
        // One texture repeat per step: 10 / 200 * 80 gives 4 repeats for 4 steps. A continuous bar
        // has no step length to repeat by and keeps 0 to 1, as in stretch mode.
        const float shown = extent != 0.0f ? float(m_numSteps) / extent * length : 0.0f;
        (vertical ? v1 : u1) = shown;
    }
    SetTextureCoordinates(u0, v0, u1, v1, m_barLayer, kAppearanceNormal);
}

// --- Screen item and loading -------------------------------------------------------------------

void ProgressBarWnd::SetRect(const UiRect& rect) {
    // The base goes first because the layout measures the track from m_rect.
    Wnd::SetRect(rect);
    RecalcLayot();
}

bool ProgressBarWnd::PostLoad() {
    const bool ok = Wnd::PostLoad();
    // Lays out even when the base reports failure, and makes up for property setters that returned
    // early for want of the layer.
    RecalcLayot();
    return ok;
}

// --- Properties --------------------------------------------------------------------------------

void ProgressBarWnd::RegisterProperties() {
    Wnd::RegisterProperties();
    // The table is static and shared by all bars, so only the first registration fills it.
    if (s_pbProperties.IsFilled()) return;
    s_pbProperties.Add(kPropPbStyle, "pbStyle", 1);
    s_pbProperties.Add(kPropBarLayer, "barLayer", 1);
    s_pbProperties.Add(kPropRange, "range", 1);
    s_pbProperties.Add(kPropPos, "pos", 1);
    s_pbProperties.Add(kPropNumSteps, "numSteps", 1);
    s_pbProperties.Add(kPropBarEdges, "barEdges", 1);
    s_pbProperties.SetFilled();
}

bool ProgressBarWnd::GetProperty(int32_t id, UiValue& out) const {
    if (!s_pbProperties.FindById(id)) return Wnd::GetProperty(id, out);
    switch (id) {
    case kPropPbStyle:
        out.SetInt(int32_t(m_pbStyle));
        return true;
    case kPropBarLayer:
        out.SetInt(m_barLayer);
        return true;
    case kPropRange:
        out.SetPointF(m_minValue, m_maxValue);
        return true;
    case kPropPos:
        out.SetFloat(m_pos);
        return true;
    case kPropNumSteps:
        out.SetInt(m_numSteps);
        return true;
    // Bar edges are what remains here. A property newly added to the table needs its own case, or
    // it would be answered with the edges.
    default:
        out.SetQuat(m_barEdges.x, m_barEdges.y, m_barEdges.z, m_barEdges.w);
        return true;
    }
}

bool ProgressBarWnd::GetDefaultProperty(int32_t id, UiValue& out) const {
    if (!s_pbProperties.FindById(id)) return Wnd::GetDefaultProperty(id, out);
    switch (id) {
    case kPropPbStyle:
        out.SetInt(int32_t(kDefaultStyle));
        return true;
    case kPropBarLayer:
        // -1 names no layer, so RecalcLayot does nothing until a layer is chosen.
        out.SetInt(-1);
        return true;
    case kPropRange:
        out.SetPointF(0.0f, 0.0f);
        return true;
    default:
        out.SetFloat(0.0f);
        return true;
    }
}

bool ProgressBarWnd::SetProperty(int32_t id, const UiValue& value, float refWidth, float refHeight) {
    if (!s_pbProperties.FindById(id)) return Wnd::SetProperty(id, value, refWidth, refHeight);
    switch (id) {
    case kPropPbStyle:
        // Accepts the style as text with the PBS names or as a number; both forms are normalized
        // by the setter.
        SetProgressBarStyle(value.GetKind() == UiValueKind::String
                                ? ButtonWnd::ParseStyleText(value.ToString(), progressbarwnd::kStyleNames,
                                                            progressbarwnd::kNumStyleNames)
                                : uint32_t(value.ToInt()));
        return true;
    case kPropBarLayer:
        SetBarLayer(value.ToInt());
        return true;
    case kPropRange: {
        const Vec2 range = value.ToPointF();
        SetRange(range.x, range.y);
        return true;
    }
    case kPropPos:
        SetPos(value.ToFloat());
        return true;
    case kPropNumSteps:
        SetNumSteps(value.ToInt());
        return true;
    default:
        break;
    }
    // Only the bar edges get this far. The negated tests also turn away a NaN reference size, and
    // they come before the divisions below.
    if (!(refWidth > 0.0f) || !(refHeight > 0.0f)) return false;
    const Quat edges = value.ToVector4();
    // Converts the edges from the reference size to the virtual screen, left and right by width,
    // top and bottom by height. A reference twice as wide as the screen halves the left and right
    // edges.
    const float sx = kUiScreenWidth / refWidth;
    const float sy = kUiScreenHeight / refHeight;
    SetBarEdges(Quat{edges.x * sx, edges.y * sy, edges.z * sx, edges.w * sy});
    return true;
}

void ProgressBarWnd::GetPropertyIds(std::vector<int32_t>& out) const {
    // Appends without clearing, own entries before those of the base; GetPropertyNames uses the
    // same order.
    for (const UiPropertyDesc& entry : s_pbProperties.GetEntries()) out.push_back(entry.id);
    Wnd::GetPropertyIds(out);
}

void ProgressBarWnd::GetPropertyNames(std::vector<std::string>& out) const {
    for (const UiPropertyDesc& entry : s_pbProperties.GetEntries()) out.emplace_back(entry.name);
    Wnd::GetPropertyNames(out);
}

const UiPropertyDesc* ProgressBarWnd::FindPropertyByName(const char* name, bool exact) const {
    // The bar's own table is asked first, so its entry wins over one of the same name in the base.
    if (const UiPropertyDesc* desc = s_pbProperties.FindByName(name, exact)) return desc;
    return Wnd::FindPropertyByName(name, exact);
}

const UiPropertyDesc* ProgressBarWnd::FindPropertyById(int32_t id) const {
    if (const UiPropertyDesc* desc = s_pbProperties.FindById(id)) return desc;
    return Wnd::FindPropertyById(id);
}

} // namespace kyv
