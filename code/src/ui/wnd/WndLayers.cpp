// A window's layers: index resolution and the appearance fallback, the
// layer setters with their copy-on-write rule, the resize pass, and the
// effect layers' post-load, per-frame and position steps. The text setters
// live with the text layers' window code.
//
// Layer setter (value, layer index, appearance): the appearance's own layer
// at the resolved index takes the value when it matches the setter's type
// mask; otherwise, with three appearances, the layer the appearance borrows
// along its fallback chain is looked at: when it already has the value
// nothing happens (false), else the appearance gets its own blank layer of
// the borrowed layer's type holding just that value (true).
#include <cassert>
#include <cmath>
#include <cstring>

#include "ui/draw/WndLayer.h"
#include "ui/wnd/Wnd.h"

namespace kyv {

namespace {

// Type masks of the setters.
constexpr int32_t kMaskAny = -1;
// 1 | 2 = 3: a texture setter also takes a mask layer.
constexpr int32_t kMaskTextured = WndLayer::kTypeTexture | WndLayer::kTypeMask;
constexpr int32_t kMaskMask = WndLayer::kTypeMask;
constexpr int32_t kMaskFrame = WndLayer::kTypeFrame;

// An empty slot fails even for kMaskAny. A type of -1 passes only kMaskAny, since its set bits
// would otherwise fit every mask. Mask 3 accepts types 1 and 2 but not 8.
bool Matches(const WndLayer* layer, int32_t mask) {
    if (!layer) return false;
    if (mask == kMaskAny) return true;
    const int32_t type = layer->GetLayerType();
    return type > 0 && (type & mask) != 0;
}

// Each value may differ by up to 0.001, so rounding noise in a rectangle does not give an
// appearance a layer of its own.
bool NearRect(const UiRect& a, const UiRect& b) {
    return std::fabs(a.left - b.left) <= 0.001f && std::fabs(a.top - b.top) <= 0.001f &&
           std::fabs(a.width - b.width) <= 0.001f && std::fabs(a.height - b.height) <= 0.001f;
}

// Null and the empty string count as the same name; otherwise the comparison is case sensitive.
bool SameName(const char* a, const char* b) {
    return std::strcmp(a ? a : "", b ? b : "") == 0;
}

} // namespace

// The owner is filled in only where CreateWndLayer left it unset. The result may be null, and the
// caller must store it in a layer list or delete it.
WndLayer* Wnd::CreateLayer(int32_t type) {
    WndLayer* layer = CreateWndLayer(type);
    if (layer && layer->GetOwnerHandle() == kUiNoHandle) layer->SetOwnerHandle(GetHandle());
    return layer;
}

// Only -1 asks for a search, and it looks at appearance 0 whichever appearance the caller works
// on. An explicit index is checked for range but not against the mask, so callers must test the
// layer's type themselves.
int32_t Wnd::ResolveLayerIndex(int32_t index, int32_t mask) const {
    const int32_t count = GetNumLayers();
    if (index == -1) {
        for (int32_t i = 0; i < count; ++i)
            if (Matches(m_layers[0][size_t(i)], mask)) return i;
        return -1;
    }
    return index >= 0 && index < count ? index : -1;
}

// Looks at the appearance's own list only; borrowing is left to FindLayerForAppearance.
WndLayer* Wnd::GetLayer(int32_t index, int32_t appearance, int32_t mask) const {
    if (appearance < 0 || appearance >= GetNumAppearances()) return nullptr;
    index = ResolveLayerIndex(index, mask);
    WndLayer* layer = index < 0 ? nullptr : GetLayer(index, appearance);
    return Matches(layer, mask) ? layer : nullptr;
}

// The search starts at the given appearance itself, so its own layer wins over a borrowed one.
// Without the three-appearance style nothing is found, not even an own layer.
WndLayer* Wnd::FindLayerForAppearance(int32_t appearance, int32_t index, int32_t mask) const {
    if (!(m_style & kStyleThreeAppearances)) return nullptr;
    // A fallback chain visits each appearance at most once.
    for (int32_t step = 0; step < kMaxAppearances && appearance >= 0; ++step) {
        // The first filled slot ends the search even when its type does not fit. With the textured
        // mask 3, a text layer (8) met on the way gives null, although a texture layer may sit
        // further along the chain.
        if (WndLayer* layer = GetLayer(index, appearance)) return Matches(layer, mask) ? layer : nullptr;
        appearance = GetFallbackAppearance(appearance);
    }
    return nullptr;
}

// Layers of all appearances are resized, not just the current one's, so a later change of
// appearance finds them up to date.
void Wnd::ResizeLayers(float newWidth, float newHeight, float oldWidth, float oldHeight) {
    for (int32_t i = 0; i < m_numLayerLists; ++i)
        for (size_t j = 0; j < m_layers[i].size(); ++j)
            if (WndLayer* layer = m_layers[i][j]) layer->OnParentResize(newWidth, newHeight, oldWidth, oldHeight);
}

// Text layers are left out here and in RestoreLayerResources. The two passes must skip the same
// types, or a layer would be released without being restored.
void Wnd::ReleaseLayerResources() {
    for (int32_t i = 0; i < m_numLayerLists; ++i)
        for (WndLayer* layer : m_layers[i])
            if (layer && layer->GetLayerType() != WndLayer::kTypeText) layer->ReleaseResources();
}

void Wnd::RestoreLayerResources() {
    for (int32_t i = 0; i < m_numLayerLists; ++i)
        for (WndLayer* layer : m_layers[i])
            if (layer && layer->GetLayerType() != WndLayer::kTypeText) layer->RestoreResources();
}

// --- Effect layers ----------------------------------------------------------------

bool Wnd::PostLoadEffectLayers() {
    bool ok = true;
    // By index, checked each time: making effects links windows, which may
    // change layer lists.
    for (int32_t a = 0; a < m_numLayerLists; ++a)
        for (int32_t i = int32_t(m_layers[a].size()) - 1; i >= 0; --i) {
            // After a shrink the walk counts down until it is inside the list again: if a list of
            // 5 drops to 2 while index 4 is handled, 3 and 2 are skipped and it goes on at 1.
            if (size_t(i) >= m_layers[a].size()) continue;
            // PostLoad stands before ok in the condition, so the remaining layers are still loaded
            // after one has failed.
            if (EffectLayer* layer = KyvCast<EffectLayer>(m_layers[a][size_t(i)])) ok = layer->PostLoad() && ok;
        }
    return ok;
}

// Runs for appearance 0 only. A hidden effect layer gets no time, so this pass does not advance it
// until it is shown again.
void Wnd::UpdateEffectLayers(float frameTime) {
    for (size_t i = 0; i < m_layers[0].size(); ++i) {
        EffectLayer* layer = KyvCast<EffectLayer>(m_layers[0][i]);
        if (layer && layer->IsVisible() && layer->IsUpdatable()) layer->Update(frameTime);
    }
}

// The position handed on is the window's place in its parent, not on the screen, and only layers
// marked as main receive it.
void Wnd::ValidateMainEffectPos() {
    for (size_t i = 0; i < m_layers[0].size(); ++i) {
        EffectLayer* layer = KyvCast<EffectLayer>(m_layers[0][i]);
        if (layer && layer->IsMain()) layer->SetEffectsPos(m_rect.left, m_rect.top);
    }
}

// --- Layer setters ----------------------------------------------------------------

namespace {

// Runs the setter rule: apply(layer) writes the value, has(layer) tells
// whether a borrowed layer already holds it. Layer is T (a kind of the mask's
// classes).
template <class T, class Apply, class Has>
bool ApplyLayerSetter(Wnd& window, int32_t index, int32_t appearance, int32_t mask, Apply apply, Has has) {
    if (appearance < 0 || appearance >= window.GetNumAppearances()) return false;
    // A pointer to the list itself, because a new layer may have to be put into it below.
    std::vector<WndLayer*>* list = window.GetLayerList(appearance);
    if (!list) return false;
    index = window.ResolveLayerIndex(index, mask);
    if (index < 0) return false;

    WndLayer* own = window.GetLayer(index, appearance);
    // An own layer is written without asking has, so the result is true even when the value was
    // already there.
    if (Matches(own, mask)) {
        T* layer = KyvCast<T>(own);
        if (!layer) return false;
        apply(*layer);
        return true;
    }
    // With an own layer of the wrong type this gives null, because the search stops at that layer.
    // The setter then changes nothing.
    T* borrowed = KyvCast<T>(window.FindLayerForAppearance(appearance, index, mask));
    // False covers both cases: there is no layer to start from, or the borrowed one already shows
    // the value. Callers cannot take it as an error.
    if (!borrowed || has(*borrowed)) return false;

    // The type comes from the borrowed layer, since a mask such as 3 allows more than one.
    WndLayer* made = window.CreateLayer(borrowed->GetLayerType());
    T* layer = KyvCast<T>(made);
    if (!layer) {
        // No list holds the new layer yet, so it must be freed here; deleting null does nothing.
        delete made;
        return false;
    }
    // The unused slots stay null, which keeps them borrowing: with 4 layers and index 2 the list
    // becomes null, null, new layer, null.
    if (list->empty()) list->resize(size_t(window.GetNumLayers()), nullptr);
    if (size_t(index) >= list->size()) list->resize(size_t(index) + 1, nullptr);
    // An own layer of another kind ended the fallback search above.
    assert((*list)[size_t(index)] == nullptr);
    (*list)[size_t(index)] = layer;
    // Nothing else is copied from the borrowed layer. After a SetColor that makes a layer, this
    // appearance's rectangle and texture are read from the new layer too, no longer from the
    // chain.
    apply(*layer);
    return true;
}

} // namespace

bool Wnd::SetColor(uint32_t color, int32_t layer, int32_t appearance) {
    return ApplyLayerSetter<WndLayer>(
        *this, layer, appearance, kMaskAny, [&](WndLayer& l) { l.SetColor(color); },
        [&](const WndLayer& l) { return l.GetColor() == color; });
}

bool Wnd::SetLayerRect(const UiRect& rect, int32_t layer, int32_t appearance) {
    const float width = m_rect.width;
    const float height = m_rect.height;
    return ApplyLayerSetter<WndLayer>(
        *this, layer, appearance, kMaskAny,
        [&](WndLayer& l) {
            // The rectangle is set first, then the resize step runs with equal old and new sizes,
            // so the layer meets the current window size without a change in it.
            l.SetRect(rect);
            l.OnParentResize(width, height, width, height);
        },
        [&](const WndLayer& l) { return NearRect(l.GetRect(), rect); });
}

// Hiding a borrowed layer puts a hidden own layer in the slot. DrawLayers finds that one first and
// does not go on to the fallback, so only appearances that resolve to this slot are affected.
bool Wnd::SetLayerVisible(bool visible, int32_t layer, int32_t appearance) {
    return ApplyLayerSetter<WndLayer>(
        *this, layer, appearance, kMaskAny, [&](WndLayer& l) { l.SetVisible(visible); },
        [&](const WndLayer& l) { return l.IsVisible() == visible; });
}

bool Wnd::SetBlendMode(int32_t mode, int32_t layer, int32_t appearance) {
    return ApplyLayerSetter<WndLayer>(
        *this, layer, appearance, kMaskAny, [&](WndLayer& l) { l.SetBlendMode(mode); },
        [&](const WndLayer& l) { return l.GetBlendMode() == mode; });
}

// A null name matches a borrowed layer without a frame name, so no own layer is made for it.
bool Wnd::SetFrame(const char* name, int32_t layer, int32_t appearance) {
    return ApplyLayerSetter<FrameLayer>(
        *this, layer, appearance, kMaskFrame, [&](FrameLayer& l) { l.SetFrame(name); },
        [&](const FrameLayer& l) { return SameName(l.GetFrameName(), name); });
}

bool Wnd::SetTexture(const char* name, int32_t layer, int32_t appearance) {
    return ApplyLayerSetter<TextureLayer>(
        *this, layer, appearance, kMaskTextured, [&](TextureLayer& l) { l.SetTexture(name); },
        [&](const TextureLayer& l) { return SameName(l.GetTextureName(), name); });
}

// Compares handles, where SetTexture compares names.
bool Wnd::SetTextureHandle(int32_t handle, int32_t layer, int32_t appearance) {
    return ApplyLayerSetter<TextureLayer>(
        *this, layer, appearance, kMaskTextured, [&](TextureLayer& l) { l.SetTextureHandle(handle); },
        [&](const TextureLayer& l) { return l.GetTextureHandle() == handle; });
}

// The coordinate setters compare exactly, without the tolerance used for rectangles: 0.5 against a
// borrowed 0.5001 makes an own layer.
bool Wnd::SetTextureU0(float value, int32_t layer, int32_t appearance) {
    return ApplyLayerSetter<TextureLayer>(
        *this, layer, appearance, kMaskTextured, [&](TextureLayer& l) { l.SetU0(value); },
        [&](const TextureLayer& l) { return l.GetU0() == value; });
}

bool Wnd::SetTextureV0(float value, int32_t layer, int32_t appearance) {
    return ApplyLayerSetter<TextureLayer>(
        *this, layer, appearance, kMaskTextured, [&](TextureLayer& l) { l.SetV0(value); },
        [&](const TextureLayer& l) { return l.GetV0() == value; });
}

bool Wnd::SetTextureU1(float value, int32_t layer, int32_t appearance) {
    return ApplyLayerSetter<TextureLayer>(
        *this, layer, appearance, kMaskTextured, [&](TextureLayer& l) { l.SetU1(value); },
        [&](const TextureLayer& l) { return l.GetU1() == value; });
}

bool Wnd::SetTextureV1(float value, int32_t layer, int32_t appearance) {
    return ApplyLayerSetter<TextureLayer>(
        *this, layer, appearance, kMaskTextured, [&](TextureLayer& l) { l.SetV1(value); },
        [&](const TextureLayer& l) { return l.GetV1() == value; });
}

// A newly made layer receives all four values at once, whereas a single-coordinate setter would
// write just its own. One differing value is enough to make the layer.
bool Wnd::SetTextureCoordinates(float u0, float v0, float u1, float v1, int32_t layer, int32_t appearance) {
    return ApplyLayerSetter<TextureLayer>(
        *this, layer, appearance, kMaskTextured,
        [&](TextureLayer& l) { l.SetTextureCoordinates(u0, v0, u1, v1); },
        [&](const TextureLayer& l) {
            return l.GetU0() == u0 && l.GetV0() == v0 && l.GetU1() == u1 && l.GetV1() == v1;
        });
}

bool Wnd::SetDefaultTextureCoordinates(int32_t layer, int32_t appearance) {
    return ApplyLayerSetter<TextureLayer>(
        *this, layer, appearance, kMaskTextured, [&](TextureLayer& l) { l.SetDefaultTextureCoordinates(); },
        [&](const TextureLayer& l) {
            // Filled in the order u0, v0, u1, v1. The defaults are asked of the borrowed layer, so
            // the test is whether that layer already uses its own defaults.
            float d[4];
            l.GetDefaultTextureCoordinates(d);
            return l.GetU0() == d[0] && l.GetV0() == d[1] && l.GetU1() == d[2] && l.GetV1() == d[3];
        });
}

// The mask setters accept type 2 only. With layers of types 1 and 2 and index -1, SetTexture
// changes layer 0 while this changes layer 1.
bool Wnd::SetMaskRect(const UiRect& rect, int32_t layer, int32_t appearance) {
    return ApplyLayerSetter<MaskLayer>(
        *this, layer, appearance, kMaskMask, [&](MaskLayer& l) { l.SetMaskRect(rect); },
        [&](const MaskLayer& l) { return NearRect(l.GetMaskRect(), rect); });
}

// Sets the mask's texture; the same layer's main texture is reached through SetTexture.
bool Wnd::SetMaskTexture(const char* name, int32_t layer, int32_t appearance) {
    return ApplyLayerSetter<MaskLayer>(
        *this, layer, appearance, kMaskMask, [&](MaskLayer& l) { l.SetMaskTexture(name); },
        [&](const MaskLayer& l) { return SameName(l.GetMaskTextureName(), name); });
}

bool Wnd::SetMaskTextureHandle(int32_t handle, int32_t layer, int32_t appearance) {
    return ApplyLayerSetter<MaskLayer>(
        *this, layer, appearance, kMaskMask, [&](MaskLayer& l) { l.SetMaskTextureHandle(handle); },
        [&](const MaskLayer& l) { return l.GetMaskTextureHandle() == handle; });
}

} // namespace kyv
