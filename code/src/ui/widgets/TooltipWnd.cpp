// TooltipWnd: sizing and placing the tool tip for a text and its
// properties (see TooltipWnd.h).
#include "ui/widgets/TooltipWnd.h"

#include "text/FontManager.h"
#include "text/TextLayout.h"
#include "ui/UiManager.h"
#include "ui/UiResourceManager.h"
#include "ui/draw/TextLayer.h"
#include "ui/res/Cursor.h"
#include "ui/res/UiResourceKinds.h"

namespace kyv {

namespace tooltipwnd {
namespace {

// The height of the UI manager's current cursor, 0 without one.
float CurrentCursorHeight() {
    // The manager, its current cursor and its resource manager can each be absent. Any gap ends in
    // height 0, which puts the tip directly at the pointer.
    UiManager* ui = UiManager::Get();
    if (!ui || ui->GetCurrentCursor() == kUiNoResource || !ui->GetResources()) return 0.0f;
    const IUiResource* resource = ui->GetResources()->GetResource(ui->GetCurrentCursor());
    // The resource kind is tested before the cast to the cursor holder, so a handle of another
    // kind also counts as no cursor.
    if (!resource || uint32_t(resource->GetResourceType()) != kUiResCursor) return 0.0f;
    const auto* holder = KyvCast<UiResourceCursor>(resource);
    const Cursor* cursor = holder ? holder->GetCursor() : nullptr;
    return cursor ? cursor->GetHeight() : 0.0f;
}

// Above the maximum gives the maximum, else below the minimum the minimum.
float Limit(float value, float minimum, float maximum) {
    // The maximum is tested first. With the size fields still at 0, a positive size comes out as
    // 0, so a tip needs maxSize set to be seen.
    if (value > maximum) return maximum;
    return value < minimum ? minimum : value;
}

} // namespace
} // namespace tooltipwnd

KYV_IMPLEMENT_CLASS(TooltipWnd, Wnd, kNoScriptExports)

UiPropertyTable TooltipWnd::s_tipProperties;

TooltipWnd::TooltipWnd() {
    // Wnd's constructor has already set its own class, and this later call replaces it with the
    // derived one.
    SetClass(&s_classInfo);
}

TooltipWnd::~TooltipWnd() = default;

const ClassInfo* TooltipWnd::GetClassInfo() const {
    return &s_classInfo;
}

bool TooltipWnd::HasSavedProperties() const {
    // A table reports saved properties once an entry is added with flag bit 2. The four here are
    // added with flag 1, so the answer comes down to Wnd's.
    return s_tipProperties.HasSaved() || Wnd::HasSavedProperties();
}

void TooltipWnd::SetupForText(const char* text, const Vec2& point) {
    // Wnd's text calls read layer -1 as "the first text layer", so without this test an unset
    // property would still change some layer's text.
    if (m_textLayer == -1) return;
    // The text goes in first, because the measuring below reads it back from the layer.
    SetText(text, m_textLayer, kAppearanceNormal);
    const float left = m_textEdges.x;
    const float top = m_textEdges.y;
    const float right = m_textEdges.z;
    const float bottom = m_textEdges.w;

    float w = 0.0f;
    float h = 0.0f;
    if (FontManager* fonts = GetFontManager()) {
        TextRect measured;
        // The room for the text is the maximum size less the edges: a maximum of 300 by 200 with
        // edges 10, 5, 10, 5 leaves 280 by 190.
        const TextRect reference{0.0f, 0.0f, m_maxSize.x - left - right, m_maxSize.y - top - bottom};
        // GetText answers null when the index names no text layer; an empty text is measured then.
        const char* shown = GetText(m_textLayer);
        if (fonts->MeasureTextInRect(measured, shown ? shown : "", GetFont(m_textLayer, kAppearanceNormal),
                                     reference, int32_t(GetTextFormatFlags(m_textLayer, kAppearanceNormal)),
                                     nullptr, TextLayer::kFontSpacing, TextLayer::kFontSpacing,
                                     TextLayer::kFontSpacing) != -1) {
            // A failed measurement (-1), like a missing font manager, leaves w and h at 0, so the
            // tip shrinks to its edges or to the minimum size.
            w = measured.width;
            h = measured.height;
        }
    }
    // The edges count toward the limits: 10 + 120 + 10 gives 140, which a minimum width of 160
    // raises to 160.
    const float width = tooltipwnd::Limit(left + w + right, m_minSize.x, m_maxSize.x);
    const float height = tooltipwnd::Limit(top + h + bottom, m_minSize.y, m_maxSize.y);

    float x = point.x;
    float y = point.y + tooltipwnd::CurrentCursorHeight();
    // The window is shifted, not shrunk, to fit: a tip 200 wide for a pointer at x 950 moves to
    // 824 on the 1024 wide screen.
    if (x > kUiScreenWidth - width)
        x = kUiScreenWidth - width;
    else if (x < 0.0f)
        x = 0.0f;
    if (y > kUiScreenHeight - height)
        y = kUiScreenHeight - height;
    else if (y < 0.0f)
        y = 0.0f;

    // The window rectangle must be set before the layer's, since a size change in SetRect may
    // resize the layers and would overwrite the text rectangle set below.
    SetRect(UiRect{x, y, width, height});
    // This rectangle is relative to the window and follows the limited size, not the measured one:
    // a tip raised to 160 with edges of 10 gives the text 140, even if it measured 120.
    SetLayerRect(UiRect{left, top, width - left - right, height - top - bottom}, m_textLayer,
                 kAppearanceNormal);
}

// --- Properties --------------------------------------------------------------------------------

void TooltipWnd::RegisterProperties() {
    Wnd::RegisterProperties();
    // The table is static and shared by all tips, so it is filled by the first one. Wnd's
    // registration runs before this test and has its own.
    if (s_tipProperties.IsFilled()) return;
    s_tipProperties.Add(kPropTextLayer, "textLayer", 1);
    s_tipProperties.Add(kPropTextEdges, "textEdges", 1);
    s_tipProperties.Add(kPropMinSize, "minSize", 1);
    s_tipProperties.Add(kPropMaxSize, "maxSize", 1);
    s_tipProperties.SetFilled();
}

bool TooltipWnd::GetProperty(int32_t id, UiValue& out) const {
    if (!s_tipProperties.FindById(id)) return Wnd::GetProperty(id, out);
    switch (id) {
    case kPropTextLayer:
        out.SetInt(m_textLayer);
        return true;
    case kPropTextEdges:
        out.SetQuat(m_textEdges.x, m_textEdges.y, m_textEdges.z, m_textEdges.w);
        return true;
    case kPropMinSize:
        out.SetPointF(m_minSize.x, m_minSize.y);
        return true;
    // FindById has let through just the four ids of the table, so what remains here is
    // kPropMaxSize.
    default:
        out.SetPointF(m_maxSize.x, m_maxSize.y);
        return true;
    }
}

bool TooltipWnd::GetDefaultProperty(int32_t id, UiValue& out) const {
    if (!s_tipProperties.FindById(id)) return Wnd::GetDefaultProperty(id, out);
    if (id == kPropTextLayer)
        out.SetInt(-1);
    else if (id == kPropTextEdges)
        out.SetQuat(0.0f, 0.0f, 0.0f, 0.0f);
    else
        out.SetPointF(0.0f, 0.0f);
    return true;
}

bool TooltipWnd::SetProperty(int32_t id, const UiValue& value, float refWidth, float refHeight) {
    if (!s_tipProperties.FindById(id)) return Wnd::SetProperty(id, value, refWidth, refHeight);
    if (id == kPropTextLayer) {
        // A layer index has no scale, so it is taken before the reference size is checked.
        m_textLayer = value.ToInt();
        return true;
    }
    // Written as a negated comparison so that NaN is refused along with zero and negative sizes;
    // the division below needs a positive reference.
    if (!(refWidth > 0.0f) || !(refHeight > 0.0f)) return false;
    // Values given for another screen size are brought to the virtual screen: with a reference
    // width of 2048 the factor is 0.5, and a left edge of 20 becomes 10.
    const float sx = kUiScreenWidth / refWidth;
    const float sy = kUiScreenHeight / refHeight;
    if (id == kPropTextEdges) {
        // Left and right edges (x, z) scale with the width, top and bottom (y, w) with the height.
        const Quat edges = value.ToVector4();
        m_textEdges = Quat{edges.x * sx, edges.y * sy, edges.z * sx, edges.w * sy};
        return true;
    }
    const Vec2 size = value.ToPointF();
    (id == kPropMinSize ? m_minSize : m_maxSize) = Vec2{size.x * sx, size.y * sy};
    return true;
}

void TooltipWnd::GetPropertyIds(std::vector<int32_t>& out) const {
    // The ids are appended to what the caller holds, this class's before those of its base.
    for (const UiPropertyDesc& entry : s_tipProperties.GetEntries()) out.push_back(entry.id);
    Wnd::GetPropertyIds(out);
}

void TooltipWnd::GetPropertyNames(std::vector<std::string>& out) const {
    for (const UiPropertyDesc& entry : s_tipProperties.GetEntries()) out.emplace_back(entry.name);
    Wnd::GetPropertyNames(out);
}

const UiPropertyDesc* TooltipWnd::FindPropertyByName(const char* name, bool exact) const {
    if (const UiPropertyDesc* desc = s_tipProperties.FindByName(name, exact)) return desc;
    return Wnd::FindPropertyByName(name, exact);
}

const UiPropertyDesc* TooltipWnd::FindPropertyById(int32_t id) const {
    if (const UiPropertyDesc* desc = s_tipProperties.FindById(id)) return desc;
    return Wnd::FindPropertyById(id);
}

} // namespace kyv
