// A window's drawing: its layers under the children, the children, then the
// overlay layers (firstOverlayLayer and after) over them.
//
// Each layer index draws the current appearance's own layer, or the one it
// borrows along the fallback chain (three appearances). Every layer is cut
// to the window's clip rectangle, and every child's clip is its rectangle
// cut to the parent's clip, so nothing of a window leaves its ancestors.
//
// Script hooks: a layer with the owner-draw style is drawn by the window's
// F_DrawLayer alone; a child whose script table has F_Draw is drawn by that
// function alone (its layers and children are then the script's business).
// Scripts may change the tree or the layers while they draw: indices are
// checked again for every layer, and the walk over the children stops when
// the child it would go on from left the window.
#include "ui/draw/TextLayer.h"
#include "ui/draw/WndLayer.h"
#include "ui/wnd/Wnd.h"

namespace kyv {

namespace {

bool IsZeroSize(const UiRect& rect) { return rect.width == 0.0f && rect.height == 0.0f; }

} // namespace

void Wnd::Draw(const WndDrawContext& context) {
    if (IsZeroSize(context.clip)) return;
    const bool ownLayers = !(m_style & kStyleNoOwnLayers);
    const bool overlays = m_firstOverlayLayer != -1;
    if (ownLayers) DrawLayers(0, overlays ? m_firstOverlayLayer : GetNumLayers(), context);
    DrawChildren(context);
    if (ownLayers && overlays) DrawLayers(m_firstOverlayLayer, GetNumLayers() - m_firstOverlayLayer, context);
}

void Wnd::DrawLayers(int32_t first, int32_t count, const WndDrawContext& context) {
    if (first < 0 || count <= 0) return;
    const int32_t end = first + count;
    // The layer count is read again each step: an owner-drawing script may
    // reload the window.
    for (int32_t index = first; index < end && index < GetNumLayers(); ++index) {
        WndLayer* layer = GetLayer(index, m_appearance);
        if (!layer) layer = FindLayerForAppearance(m_appearance, index, -1);
        if (!layer || !layer->IsVisible()) continue;
        if (layer->HasLayerStyle(WndLayer::kStyleOwnerDraw)) {
            CallScript(kWndCbDrawLayer, nullptr, double(context.rect.left), double(context.rect.top),
                       double(context.rect.width), double(context.rect.height), double(context.clip.left),
                       double(context.clip.top), double(context.clip.width), double(context.clip.height), index);
            continue;
        }
        DrawLayer(context, layer, index);
    }
}

void Wnd::DrawLayer(const WndDrawContext& context, WndLayer* layer, int32_t index) {
    if (!layer) return;
    LayerDrawRects rects;
    rects.rect = layer->GetRect();
    rects.rect.left += context.rect.left;
    rects.rect.top += context.rect.top;
    rects.clip = IntersectRect(rects.rect, context.clip);
    if (IsZeroSize(rects.clip)) return;
    if (layer->GetLayerType() == WndLayer::kTypeText) {
        // The shown text is always appearance 0's; this layer gives the look.
        TextLayer* text = KyvCast<TextLayer>(layer);
        if (!text) return;
        text->DrawText(rects, layer == GetLayer(index, kAppearanceNormal) ? text->GetText() : GetText(index));
        return;
    }
    layer->Draw(rects);
}

void Wnd::DrawChildren(const WndDrawContext& context) {
    // The children's positions add to this window's screen position, taken
    // once.
    const Vec2 origin = GetAbsolutePos();
    for (Wnd* child = m_firstChild; child;) {
        Wnd* next = child->GetNextSibling();
        WndDrawContext childContext;
        childContext.rect = UiRect{origin.x + child->m_rect.left, origin.y + child->m_rect.top, child->m_rect.width,
                                   child->m_rect.height};
        childContext.clip = IntersectRect(childContext.rect, context.clip);
        const UiRect& r = childContext.rect;
        const UiRect& c = childContext.clip;
        // (The table test first spares the arguments' marshalling for the
        // many windows without a script.)
        if (!child->m_scriptTable.IsValid() ||
            !child->CallScript(kWndCbDraw, nullptr, double(r.left), double(r.top), double(r.width),
                               double(r.height), double(c.left), double(c.top), double(c.width), double(c.height)))
            child->Draw(childContext);
        // A script may have moved or removed windows: go on from the child
        // when it stayed, else from the sibling it had, when that stayed.
        if (child->m_parent == this)
            next = child->GetNextSibling();
        else if (next && next->m_parent != this)
            break;
        child = next;
    }
}

void Wnd::DrawLayerByIndex(int32_t index, const WndDrawContext& context) {
    if (index < 0 || index >= GetNumLayers()) return;
    WndLayer* layer = GetLayer(index, m_appearance);
    if (!layer) layer = FindLayerForAppearance(m_appearance, index, -1);
    if (layer && layer->IsVisible()) DrawLayer(context, layer, index);
}

} // namespace kyv
