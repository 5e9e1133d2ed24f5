// The window's layer getters (see Wnd.h): the appearance's own layer at the
// index, else with three appearances the one borrowed along the fallback
// chain, else the getter's default.
#include "ui/draw/PacketDrawing.h"
#include "ui/draw/TextLayer.h"
#include "ui/draw/VertexStream.h"
#include "ui/draw/WndLayer.h"
#include "ui/wnd/Wnd.h"

namespace kyv {

namespace {

// Tested by equality in ReadLayerOf rather than as bits, so it also lets in a layer whose type is
// kTypeBase.
constexpr int32_t kGetAny = -1;
// 1 | 2 = 3, so the texture getters read mask layers as well as plain texture layers.
constexpr int32_t kGetTextured = WndLayer::kTypeTexture | WndLayer::kTypeMask;
constexpr int32_t kGetMask = WndLayer::kTypeMask;
constexpr int32_t kGetFrame = WndLayer::kTypeFrame;
constexpr int32_t kGetText = WndLayer::kTypeText;
// Given back by the three spacing getters when no text layer can be read.
constexpr int32_t kGetDefaultSpacing = -666;

// The layer a getter reads, as T, or null.
template <class T> const T* ReadLayerOf(const Wnd& window, int32_t index, int32_t appearance, int32_t mask) {
    if (appearance < 0 || appearance >= window.GetNumAppearances()) return nullptr;
    // An index of -1 becomes the first layer of appearance 0 that fits the mask: with layer types
    // 1, 8, 4 and the text mask it becomes 1. That index is then used in the requested appearance.
    // An explicit index is only range checked here, so the type is tested below.
    index = window.ResolveLayerIndex(index, mask);
    if (index < 0) return nullptr;
    const WndLayer* layer = window.GetLayer(index, appearance);
    // The type must be positive because kTypeBase is -1, which has all bits set and would pass the
    // bit test for every mask.
    const bool matches =
        layer && (mask == kGetAny || (layer->GetLayerType() > 0 && (layer->GetLayerType() & mask) != 0));
    // Only an empty slot borrows. An own layer of another type hides whatever the chain holds at
    // this index, and the caller then returns its default.
    if (!matches) layer = layer ? nullptr : window.FindLayerForAppearance(appearance, index, mask);
    // The const_cast only serves KyvCast; the result goes back to being const through the return
    // type.
    return KyvCast<T>(const_cast<WndLayer*>(layer));
}

} // namespace

// The default is also a possible layer color, so the result alone does not tell whether a layer
// was found.
uint32_t Wnd::GetColor(int32_t layer, int32_t appearance) const {
    const WndLayer* l = ReadLayerOf<WndLayer>(*this, layer, appearance, kGetAny);
    return l ? l->GetColor() : 0xffffffffu;
}

// The layer's rectangle is relative to the window; DrawLayer adds the screen position. The
// single-edge setters below start from this value.
UiRect Wnd::GetLayerRect(int32_t layer, int32_t appearance) const {
    const WndLayer* l = ReadLayerOf<WndLayer>(*this, layer, appearance, kGetAny);
    return l ? l->GetRect() : UiRect{};
}

// False stands both for a hidden layer and for no layer at all.
bool Wnd::IsLayerVisible(int32_t layer, int32_t appearance) const {
    const WndLayer* l = ReadLayerOf<WndLayer>(*this, layer, appearance, kGetAny);
    return l && l->IsVisible();
}

int32_t Wnd::GetBlendMode(int32_t layer, int32_t appearance) const {
    const WndLayer* l = ReadLayerOf<WndLayer>(*this, layer, appearance, kGetAny);
    return l ? l->GetBlendMode() : 2;
}

UiRect Wnd::GetMaskRect(int32_t layer, int32_t appearance) const {
    const MaskLayer* l = ReadLayerOf<MaskLayer>(*this, layer, appearance, kGetMask);
    return l ? l->GetMaskRect() : UiRect{};
}

int32_t Wnd::GetFrame(int32_t layer, int32_t appearance) const {
    const FrameLayer* l = ReadLayerOf<FrameLayer>(*this, layer, appearance, kGetFrame);
    return l ? l->GetFrameHandle() : -1;
}

// Null means that no frame layer was found.
const char* Wnd::GetFrameName(int32_t layer, int32_t appearance) const {
    const FrameLayer* l = ReadLayerOf<FrameLayer>(*this, layer, appearance, kGetFrame);
    return l ? l->GetFrameName() : nullptr;
}

// With index -1 this may read a mask layer, when that comes before the first plain texture layer.
int32_t Wnd::GetTexture(int32_t layer, int32_t appearance) const {
    const TextureLayer* l = ReadLayerOf<TextureLayer>(*this, layer, appearance, kGetTextured);
    return l ? l->GetTextureHandle() : -1;
}

const char* Wnd::GetTextureName(int32_t layer, int32_t appearance) const {
    const TextureLayer* l = ReadLayerOf<TextureLayer>(*this, layer, appearance, kGetTextured);
    return l ? l->GetTextureName() : nullptr;
}

// Unlike GetTexture this passes over plain texture layers, so with index -1 the two may read
// different layers.
int32_t Wnd::GetMaskTexture(int32_t layer, int32_t appearance) const {
    const MaskLayer* l = ReadLayerOf<MaskLayer>(*this, layer, appearance, kGetMask);
    return l ? l->GetMaskTextureHandle() : -1;
}

const char* Wnd::GetMaskTextureName(int32_t layer, int32_t appearance) const {
    const MaskLayer* l = ReadLayerOf<MaskLayer>(*this, layer, appearance, kGetMask);
    return l ? l->GetMaskTextureName() : nullptr;
}

// The four coordinate getters all fall back to 0, so without a layer they describe an empty
// texture area.
float Wnd::GetTextureU0(int32_t layer, int32_t appearance) const {
    const TextureLayer* l = ReadLayerOf<TextureLayer>(*this, layer, appearance, kGetTextured);
    return l ? l->GetU0() : 0.0f;
}

float Wnd::GetTextureV0(int32_t layer, int32_t appearance) const {
    const TextureLayer* l = ReadLayerOf<TextureLayer>(*this, layer, appearance, kGetTextured);
    return l ? l->GetV0() : 0.0f;
}

float Wnd::GetTextureU1(int32_t layer, int32_t appearance) const {
    const TextureLayer* l = ReadLayerOf<TextureLayer>(*this, layer, appearance, kGetTextured);
    return l ? l->GetU1() : 0.0f;
}

float Wnd::GetTextureV1(int32_t layer, int32_t appearance) const {
    const TextureLayer* l = ReadLayerOf<TextureLayer>(*this, layer, appearance, kGetTextured);
    return l ? l->GetV1() : 0.0f;
}

int32_t Wnd::GetFont(int32_t layer, int32_t appearance) const {
    const TextLayer* l = ReadLayerOf<TextLayer>(*this, layer, appearance, kGetText);
    return l ? l->GetFontHandle() : -1;
}

uint32_t Wnd::GetTextFormatFlags(int32_t layer, int32_t appearance) const {
    const TextLayer* l = ReadLayerOf<TextLayer>(*this, layer, appearance, kGetText);
    return l ? l->GetFormatFlags() : 0u;
}

int32_t Wnd::GetTextCharSpacing(int32_t layer, int32_t appearance) const {
    const TextLayer* l = ReadLayerOf<TextLayer>(*this, layer, appearance, kGetText);
    return l ? l->GetCharSpacing() : kGetDefaultSpacing;
}

int32_t Wnd::GetTextWordSpacing(int32_t layer, int32_t appearance) const {
    const TextLayer* l = ReadLayerOf<TextLayer>(*this, layer, appearance, kGetText);
    return l ? l->GetWordSpacing() : kGetDefaultSpacing;
}

int32_t Wnd::GetTextLineSpacing(int32_t layer, int32_t appearance) const {
    const TextLayer* l = ReadLayerOf<TextLayer>(*this, layer, appearance, kGetText);
    return l ? l->GetLineSpacing() : kGetDefaultSpacing;
}

// Effects are read from appearance 0 alone, with no borrowing. An explicit index may point at a
// layer of any type, and the cast is what filters it.
EffectsPool* Wnd::GetEffectsPool(int32_t layer) const {
    const int32_t index = ResolveLayerIndex(layer, WndLayer::kTypeEffect);
    EffectLayer* effects = index < 0 ? nullptr : KyvCast<EffectLayer>(GetLayer(index, 0));
    return effects ? effects->GetEffectsPool() : nullptr;
}

// The window is const here, but the stream handed out can be changed by the caller.
VertexStream* Wnd::GetVertexStream(int32_t layer, int32_t appearance) const {
    const VertexStreamLayer* l = ReadLayerOf<VertexStreamLayer>(*this, layer, appearance, WndLayer::kTypeVertexStream);
    return l ? l->GetStream() : nullptr;
}

PacketDrawing* Wnd::GetPacketDrawing(int32_t layer, int32_t appearance) const {
    const PacketLayer* l = ReadLayerOf<PacketLayer>(*this, layer, appearance, WndLayer::kTypePacket);
    return l ? l->GetDrawing() : nullptr;
}

// The four edge setters read the whole rectangle, change one value and write it back. The read
// follows the fallback chain, so an appearance that borrows its layer gets an own one with the
// other three values kept: borrowed 10, 20, 100, 30 with left 15 is stored as 15, 20, 100, 30.
// When no layer is found, SetLayerRect fails in the same way and the zero rectangle is not stored.
bool Wnd::SetLayerLeft(int32_t layer, float value, int32_t appearance) {
    UiRect rect = GetLayerRect(layer, appearance);
    rect.left = value;
    return SetLayerRect(rect, layer, appearance);
}

bool Wnd::SetLayerTop(int32_t layer, float value, int32_t appearance) {
    UiRect rect = GetLayerRect(layer, appearance);
    rect.top = value;
    return SetLayerRect(rect, layer, appearance);
}

// Changes the layer's width only; the window's own size stays as it is.
bool Wnd::SetLayerWidth(int32_t layer, float value, int32_t appearance) {
    UiRect rect = GetLayerRect(layer, appearance);
    rect.width = value;
    return SetLayerRect(rect, layer, appearance);
}

bool Wnd::SetLayerHeight(int32_t layer, float value, int32_t appearance) {
    UiRect rect = GetLayerRect(layer, appearance);
    rect.height = value;
    return SetLayerRect(rect, layer, appearance);
}

} // namespace kyv
