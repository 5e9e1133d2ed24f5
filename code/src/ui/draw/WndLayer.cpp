// The base window layer: description reading shared by every layer class,
// the resize rule, the common copy, and the layer factory.
#include "ui/draw/WndLayer.h"

#include "core/Cvar.h"
#include "script/ScriptCall.h"
#include "ui/UiManager.h"
#include "ui/UiTypes.h"
#include "ui/draw/PacketDrawing.h"
#include "ui/draw/VertexStream.h"
#include "ui/wnd/Wnd.h"

namespace kyv {

// The owner is kept as a handle and looked up again on each call, so the layer stores no window
// pointer that could outlive its window. Callers must allow for null, for example when there is no
// UI manager.
Wnd* WndLayer::GetOwnerWnd() const {
    UiManager* ui = UiManager::Get();
    return ui ? KyvCast<Wnd>(ui->GetUiObjByHandle(m_ownerHandle)) : nullptr;
}

// The display size comes from the r_width and r_height variables, with the virtual screen size
// standing in for one that is not set. On failure out is released, so a caller may ignore the
// answer and use out as an empty table.
bool WndLayer::GetAspectTable(const ScriptDict& desc, ScriptDict& out) {
    const float width = CvarFloatOr("r_width", kUiScreenWidth);
    const float height = CvarFloatOr("r_height", kUiScreenHeight);
    FixedString<32> key("asp_");
    key.Append(AspectSuffixForWindows(width, height));
    if (desc.GetTable(key.c_str(), out)) return true;
    out.Release();
    return false;
}

bool WndLayer::ReadRect(const ScriptDict& desc, const ScriptDict& aspect, const char* key, const char* absKey,
                        bool stretch, UiRect& out) {
    Quat value;
    bool pixels = true;
    // The aspect table wins in either form: its absKey is taken even when the description has the
    // pixel key. Only the two absKey branches clear the pixel flag and so skip the scaling below.
    if (aspect.GetQuat(key, value)) {
    } else if (aspect.GetQuat(absKey, value)) {
        pixels = false;
    } else if (desc.GetQuat(key, value)) {
    } else if (desc.GetQuat(absKey, value)) {
        pixels = false;
    } else {
        return false;
    }
    const UiRect rect{value.x, value.y, value.z, value.w};
    if (!pixels) {
        out = rect;
        return true;
    }
    // Laid out for 4:3 and stretched, unless the description has a variant
    // for this screen shape.
    const float ratio = !aspect.IsValid() && stretch ? 0.75f : DisplayAspectRatio();
    // The ratio depends on whether an aspect table exists, not on which table held the rectangle.
    // With a table present, stretch has no effect even on a rectangle read from desc.
    float refWidth = 0.0f;
    float refHeight = 0.0f;
    NearestReferenceScreen(ratio, refWidth, refHeight);
    out.left = rect.left * kUiScreenWidth / refWidth;
    out.top = rect.top * kUiScreenHeight / refHeight;
    // The far edge is scaled first and the scaled left edge taken off, so out.left must already be
    // set. On a 1280-wide reference, left 320 and width 640 put the edges at a quarter and three
    // quarters of kUiScreenWidth, which leaves half of it as the width.
    out.width = (rect.left + rect.width) * kUiScreenWidth / refWidth - out.left;
    out.height = (rect.top + rect.height) * kUiScreenHeight / refHeight - out.top;
    return true;
}

bool WndLayer::Load(const ScriptDict& desc, bool stretch) {
    int32_t type = 0;
    // Tested before anything is written, so a refused description leaves the layer as it was. A
    // description without "layerType" is accepted.
    if (desc.GetInt("layerType", type) && type != m_layerType) return false;
    ScriptDict aspect;
    GetAspectTable(desc, aspect);

    UiRect rect;
    // Goes through the virtual SetRect so that a derived class sees the change. Without a
    // rectangle in the description the present one stays.
    if (ReadRect(desc, aspect, "rect", "rectAbs", stretch, rect)) SetRect(rect);

    // The colour, visibility, style and blend mode have no per-aspect form.
    switch (desc.GetValueType("color")) {
    case ScriptValueType::Number: {
        double number = 0.0;
        // The step through int64_t keeps the low 32 bits for negative numbers too: both 4294967295
        // and -1 give 0xffffffff, while a direct cast of a negative double to uint32_t is
        // undefined.
        if (desc.GetNumber("color", number)) SetColor(uint32_t(int64_t(number)));
        break;
    }
    case ScriptValueType::String: {
        const char* text = nullptr;
        if (desc.GetString("color", text)) SetColor(ParseUiColor(text));
        break;
    }
    default:
        break;
    }
    bool visible = m_visible;
    if (desc.GetBool("visible", visible)) m_visible = visible;
    double style = 0.0;
    if (desc.GetNumber("layerStyle", style)) m_layerStyle = uint32_t(int64_t(style));
    int32_t blend = 0;
    if (desc.GetInt("blendMode", blend)) m_blendMode = blend;
    return true;
}

// The fields are assigned directly, so overrides of SetRect and SetColor do not run here. The type
// check compares numbers only, not classes, so a derived class must check the class itself before
// it reads its own fields from other.
bool WndLayer::CopyFrom(const WndLayer* other) {
    if (!other || other->m_layerType != m_layerType) return false;
    m_rect = other->m_rect;
    m_color = other->m_color;
    m_visible = other->m_visible;
    m_layerStyle = other->m_layerStyle;
    m_blendMode = other->m_blendMode;
    return true;
}

// The style bits rank in this order: resizable, then centred, then the fixed edges, where each
// axis is handled alone. FixLeft or FixTop without its opposite changes nothing, since positions
// already count from the window's top-left corner.
void WndLayer::OnParentResize(float newWidth, float newHeight, float oldWidth, float oldHeight) {
    if (m_layerStyle & kStyleResizable) {
        SetRect(UiRect{0.0f, 0.0f, newWidth, newHeight});
        return;
    }
    UiRect rect = m_rect;
    if (m_layerStyle & kStyleCentered) {
        rect.left = (newWidth - rect.width) * 0.5f;
        rect.top = (newHeight - rect.height) * 0.5f;
        SetRect(rect);
        return;
    }
    if (m_layerStyle & kStyleFixRight) {
        // With old width 200, left 10 and width 50 the gap is 140. At new width 300, both bits
        // give width 300 - 10 - 140 = 150, while FixRight alone gives left 300 - 50 - 140 = 110.
        const float gap = oldWidth - (rect.left + rect.width);
        if (m_layerStyle & kStyleFixLeft) {
            rect.width = newWidth - rect.left - gap;
            // In the same example a new width of 100 would give -50, which is cut to 0. The gap is
            // not stored, so the next resize measures it from this cut width.
            if (rect.width < 0.0f) rect.width = 0.0f;
        } else {
            rect.left = newWidth - rect.width - gap;
        }
    }
    if (m_layerStyle & kStyleFixBottom) {
        // The same rule downwards: old height 100, top 20 and height 30 leave a gap of 50, so at
        // new height 160 FixBottom alone moves top to 80.
        const float gap = oldHeight - (rect.top + rect.height);
        if (m_layerStyle & kStyleFixTop) {
            rect.height = newHeight - rect.top - gap;
            if (rect.height < 0.0f) rect.height = 0.0f;
        } else {
            rect.top = newHeight - rect.height - gap;
        }
    }
    SetRect(rect);
}

// The caller owns the new layer and still has to set its owner handle, which starts at -1. The
// numbers are powers of two but are matched whole, so a combination such as 3 gives null.
WndLayer* CreateWndLayer(int32_t type) {
    switch (type) {
    case WndLayer::kTypeBase:
        return new WndLayer();
    case WndLayer::kTypeTexture:
        return new TextureLayer();
    case WndLayer::kTypeMask:
        return new MaskLayer();
    case WndLayer::kTypeFrame:
        return new FrameLayer();
    case WndLayer::kTypeText:
        return CreateTextLayer();
    case WndLayer::kTypeVertexStream:
        return new VertexStreamLayer();
    case WndLayer::kTypePacket:
        return new PacketLayer();
    case WndLayer::kTypeEffect:
        return new EffectLayer();
    default:
        return nullptr;
    }
}

// --- Script methods -----------------------------------------------------------------

namespace {

// Argument 0 is the layer itself, so a method's own arguments start at 1. The result can be null,
// and each method below tests it before use.
WndLayer* SelfLayer(IScriptMethodCall& call) {
    return static_cast<WndLayer*>(call.GetObject(0, WndLayer::s_classInfo));
}

// One component of the rectangle: 0 left, 1 top, 2 width, 3 height.
float& RectPart(UiRect& rect, int32_t part) {
    return part == 0 ? rect.left : part == 1 ? rect.top : part == 2 ? rect.width : rect.height;
}

// One value is pushed even without a layer, to match the returned count of 1. RectPart needs a
// changeable rectangle, hence the local copy.
template <int32_t Part> int LayerGetRectPart(IScriptMethodCall& call) {
    WndLayer* self = SelfLayer(call);
    UiRect rect = self ? self->GetRect() : UiRect{};
    call.PushFloat(RectPart(rect, Part));
    return 1;
}

// Changes one part of a copy and hands the whole rectangle to the virtual SetRect, so an override
// is not bypassed.
template <int32_t Part> int LayerSetRectPart(IScriptMethodCall& call) {
    if (WndLayer* self = SelfLayer(call)) {
        UiRect rect = self->GetRect();
        RectPart(rect, Part) = call.GetFloat(1);
        self->SetRect(rect);
    }
    return 0;
}

int LayerSetRect(IScriptMethodCall& call) {
    if (WndLayer* self = SelfLayer(call))
        self->SetRect(UiRect{call.GetFloat(1), call.GetFloat(2), call.GetFloat(3), call.GetFloat(4)});
    return 0;
}

int LayerGetColor(IScriptMethodCall& call) {
    WndLayer* self = SelfLayer(call);
    call.PushUInt(self ? self->GetColor() : WndLayer::kDefaultColor);
    return 1;
}

int LayerSetColor(IScriptMethodCall& call) {
    // Read as a double because an opaque colour such as 0xff0000ff (4278190335) lies above the
    // int32_t range.
    if (WndLayer* self = SelfLayer(call)) self->SetColor(uint32_t(int64_t(call.GetDouble(1))));
    return 0;
}

// Both rectangles come from the script in screen space. Neither the layer's stored rectangle nor
// its visible flag is consulted here.
int LayerDraw(IScriptMethodCall& call) {
    if (WndLayer* self = SelfLayer(call)) {
        LayerDrawRects rects;
        rects.rect = UiRect{call.GetFloat(1), call.GetFloat(2), call.GetFloat(3), call.GetFloat(4)};
        rects.clip = UiRect{call.GetFloat(5), call.GetFloat(6), call.GetFloat(7), call.GetFloat(8)};
        self->Draw(rects);
    }
    return 0;
}

int LayerGetLayerType(IScriptMethodCall& call) {
    WndLayer* self = SelfLayer(call);
    call.PushInt(self ? self->GetLayerType() : WndLayer::kTypeBase);
    return 1;
}

int LayerIsVisible(IScriptMethodCall& call) {
    WndLayer* self = SelfLayer(call);
    call.PushBool(self && self->IsVisible());
    return 1;
}

int LayerSetVisible(IScriptMethodCall& call) {
    if (WndLayer* self = SelfLayer(call)) self->SetVisible(call.GetBool(1));
    return 0;
}

int LayerGetLayerStyle(IScriptMethodCall& call) {
    WndLayer* self = SelfLayer(call);
    call.PushInt(self ? int32_t(self->GetLayerStyle()) : 0);
    return 1;
}

int LayerSetLayerStyle(IScriptMethodCall& call) {
    if (WndLayer* self = SelfLayer(call)) self->SetLayerStyle(uint32_t(call.GetInt(1)));
    return 0;
}

int LayerAddLayerStyle(IScriptMethodCall& call) {
    // Only the bits change; the rectangle follows at the next OnParentResize. Adding 0x10 to 0x4
    // gives 0x14, which makes the width follow the window.
    if (WndLayer* self = SelfLayer(call)) self->SetLayerStyle(self->GetLayerStyle() | uint32_t(call.GetInt(1)));
    return 0;
}

int LayerRemoveLayerStyle(IScriptMethodCall& call) {
    // Clears just the given bits: removing 0x4 from 0x14 leaves 0x10, so the layer then keeps its
    // width and moves with the right edge.
    if (WndLayer* self = SelfLayer(call)) self->SetLayerStyle(self->GetLayerStyle() & ~uint32_t(call.GetInt(1)));
    return 0;
}

int LayerHasLayerStyle(IScriptMethodCall& call) {
    WndLayer* self = SelfLayer(call);
    call.PushBool(self && self->HasLayerStyle(uint32_t(call.GetInt(1))));
    return 1;
}

int LayerGetBlendMode(IScriptMethodCall& call) {
    WndLayer* self = SelfLayer(call);
    call.PushInt(self ? self->GetBlendMode() : WndLayer::kBlendAlpha);
    return 1;
}

int LayerSetBlendMode(IScriptMethodCall& call) {
    if (WndLayer* self = SelfLayer(call)) self->SetBlendMode(call.GetInt(1));
    return 0;
}

// The template numbers must follow RectPart's order, or a script name would reach the wrong part
// of the rectangle.
const ScriptExportEntry s_wndLayerExports[] = {
    {"GetLeft", &LayerGetRectPart<0>},
    {"GetTop", &LayerGetRectPart<1>},
    {"GetWidth", &LayerGetRectPart<2>},
    {"GetHeight", &LayerGetRectPart<3>},
    {"SetLeft", &LayerSetRectPart<0>},
    {"SetTop", &LayerSetRectPart<1>},
    {"SetWidth", &LayerSetRectPart<2>},
    {"SetHeight", &LayerSetRectPart<3>},
    {"SetRect", &LayerSetRect},
    {"GetColor", &LayerGetColor},
    {"SetColor", &LayerSetColor},
    {"Draw", &LayerDraw},
    {"GetLayerType", &LayerGetLayerType},
    {"IsVisible", &LayerIsVisible},
    {"SetVisible", &LayerSetVisible},
    {"GetLayerStyle", &LayerGetLayerStyle},
    {"SetLayerStyle", &LayerSetLayerStyle},
    {"AddLayerStyle", &LayerAddLayerStyle},
    {"RemoveLayerStyle", &LayerRemoveLayerStyle},
    {"HasLayerStyle", &LayerHasLayerStyle},
    {"GetBlendMode", &LayerGetBlendMode},
    {"SetBlendMode", &LayerSetBlendMode},
    {nullptr, nullptr},
};

} // namespace

KYV_IMPLEMENT_CLASS(WndLayer, kyvUnk, s_wndLayerExports)

} // namespace kyv
