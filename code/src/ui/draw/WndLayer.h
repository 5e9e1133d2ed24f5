#pragma once
// Window layers: the drawing steps of a window. A layer owns one rectangle
// inside its window (relative to the window's top-left corner, virtual-screen
// units) and draws one thing into it through the UI drawer: nothing (a
// placeholder), a textured rectangle, a textured rectangle cut by a mask
// texture, a window frame, a text (TextLayer.h), a vertex stream
// (VertexStream.h), a packet drawing (PacketDrawing.h) or a pool of sprite
// effects.
//
// A window keeps one list of owned layers per appearance and deletes them
// with the list. Layers are made by type number (CreateWndLayer), then given
// their owner and either loaded from a description table (Load) or copied
// from a prototype window's layer (CopyFrom).
//
// Resource references: a textured, mask or frame layer holds one reference
// on each resource handle it keeps and keeps the resource's name as well, so
// ReleaseResources / RestoreResources can drop and take them again across a
// resource reload. An unknown name leaves the handle -1 (the layer then
// draws nothing) and keeps the name.
//
// Main thread only.
#include <cstdint>

#include "core/ClassInfo.h"
#include "core/FixedString.h"
#include "script/ScriptDict.h"
#include "ui/UiHelpers.h"

namespace kyv {

class EffectsPool;
class Wnd;

// What a window hands to a layer's drawing: the layer's rectangle moved to
// the screen and the clip rectangle (screen space).
struct LayerDrawRects {
    UiRect rect;
    UiRect clip;
};

// The base layer; as a layer of its own (type -1) it draws nothing and keeps
// a rectangle, a colour and a style that scripts may use.
class WndLayer : public kyvUnk {
    KYV_DECLARE_CLASS(WndLayer)
public:
    using Name = FixedString<59>;

    // Layer type numbers, as window descriptions give them in "layerType".
    enum Type : int32_t {
        kTypeBase = -1, // the "DUMMY" placeholder
        kTypeTexture = 1,
        kTypeMask = 2,
        kTypeFrame = 4,
        kTypeText = 8,
        kTypeVertexStream = 16,
        kTypePacket = 32,
        kTypeEffect = 64,
    };

    // layerStyle bits.
    static constexpr uint32_t kStyleResizable = 0x1;  // takes the whole window on a resize
    static constexpr uint32_t kStyleCentered = 0x2;   // keeps its size, centred on a resize
    static constexpr uint32_t kStyleFixLeft = 0x4;    // with FixRight: the width follows
    static constexpr uint32_t kStyleFixTop = 0x8;     // with FixBottom: the height follows
    static constexpr uint32_t kStyleFixRight = 0x10;  // the gap to the right edge stays
    static constexpr uint32_t kStyleFixBottom = 0x20; // the gap to the bottom edge stays
    static constexpr uint32_t kStyleOwnerDraw = 0x40; // the window's script draws it

    // The blend state UI drawing runs with; a layer with another mode pushes
    // its own around its quads.
    static constexpr int32_t kBlendAlpha = 2;
    static constexpr uint32_t kDefaultColor = 0xffffffffu;

    WndLayer() { SetClass(&s_classInfo); }
    ~WndLayer() override = default;

    // ---- Virtual operations ------------------------------------------------
    virtual void SetRect(const UiRect& rect) { m_rect = rect; }
    virtual void SetColor(uint32_t color) { m_color = color; }
    // Draws the layer into rects.rect cut to rects.clip (screen space). The
    // base draws nothing.
    virtual void Draw(const LayerDrawRects& rects) { (void)rects; }
    // Reads the layer's description. stretch: the window description's
    // "stretch" key (rectangles laid out for a 4:3 screen). False, nothing
    // changed, when the description's "layerType" contradicts the layer;
    // textured layers also answer false for a coordinate table that does not
    // hold four numbers (the rest is still read).
    virtual bool Load(const ScriptDict& desc, bool stretch);
    // Copies a prototype window's layer (not the owner). False for null, for
    // another layer type or another class (the common part may be copied
    // already then).
    virtual bool CopyFrom(const WndLayer* other);
    // After a render device reset.
    virtual void OnResetDevice() {}
    // Drops the resource references, keeping their names.
    virtual void ReleaseResources() {}
    // Takes the references again from the kept names.
    virtual void RestoreResources() {}
    // The owning window's size changed from old to new (also called with
    // the same size twice to re-apply the style bits): the resize rule of
    // the style bits. The same body for every class.
    virtual void OnParentResize(float newWidth, float newHeight, float oldWidth, float oldHeight);

    // ---- Fields ------------------------------------------------------------
    const UiRect& GetRect() const { return m_rect; }
    uint32_t GetColor() const { return m_color; }
    int32_t GetLayerType() const { return m_layerType; }
    bool IsVisible() const { return m_visible; }
    void SetVisible(bool visible) { m_visible = visible; }
    uint32_t GetLayerStyle() const { return m_layerStyle; }
    void SetLayerStyle(uint32_t style) { m_layerStyle = style; }
    // True when any of the bits is set.
    bool HasLayerStyle(uint32_t bits) const { return (m_layerStyle & bits) != 0; }
    int32_t GetBlendMode() const { return m_blendMode; }
    void SetBlendMode(int32_t mode) { m_blendMode = mode; }
    int32_t GetOwnerHandle() const { return m_ownerHandle; }
    void SetOwnerHandle(int32_t handle) { m_ownerHandle = handle; }
    // The live window of ownerHandle, or null.
    Wnd* GetOwnerWnd() const;

protected:
    explicit WndLayer(int32_t type) : m_layerType(type) { SetClass(&s_classInfo); }

    // The description's aspect table ("asp_" + the display's suffix) into
    // out; false (out empty) when there is none.
    static bool GetAspectTable(const ScriptDict& desc, ScriptDict& out);
    // Reads a rectangle from the first of aspect[key], aspect[absKey],
    // desc[key], desc[absKey] that exists: a key rectangle is in pixels of
    // the reference screen nearest to the display's ratio (1280 x 960 with
    // stretch and no aspect table), an absKey one in virtual-screen units.
    // False (out unchanged) when none exists.
    static bool ReadRect(const ScriptDict& desc, const ScriptDict& aspect, const char* key, const char* absKey,
                         bool stretch, UiRect& out);
    // Pushes the layer's blend mode on the UI drawer unless it is kBlendAlpha
    // (or there is no drawer); true when pushed (pop with EndBlend).
    bool BeginBlend() const;
    static void EndBlend(bool pushed);

    UiRect m_rect;
    uint32_t m_color = kDefaultColor;
    int32_t m_layerType = kTypeBase;
    bool m_visible = true;
    uint32_t m_layerStyle = 0;
    int32_t m_blendMode = kBlendAlpha;
    int32_t m_ownerHandle = -1;
};

// A textured, coloured rectangle. The coordinates are fractions of the
// texture resource's region of its texture: (u0, v0) at the rectangle's
// top-left corner, (u1, v1) at its bottom-right one.
class TextureLayer : public WndLayer {
    KYV_DECLARE_CLASS(TextureLayer)
public:
    TextureLayer() : WndLayer(kTypeTexture) { SetClass(&s_classInfo); }
    ~TextureLayer() override;

    void Draw(const LayerDrawRects& rects) override;
    bool Load(const ScriptDict& desc, bool stretch) override;
    bool CopyFrom(const WndLayer* other) override;
    void ReleaseResources() override;
    void RestoreResources() override;

    // Releases the held texture and takes the TEXTURE resource of that name
    // (null counts as empty); the name is kept even when it is unknown.
    void SetTexture(const char* name);
    // The same handle does nothing; a live resource handle is taken with a
    // reference and its name; anything else leaves -1 and an empty name.
    void SetTextureHandle(int32_t handle);
    const char* GetTextureName() const { return m_textureName.c_str(); }
    int32_t GetTextureHandle() const { return m_textureHandle; }

    float GetU0() const { return m_u0; }
    float GetV0() const { return m_v0; }
    float GetU1() const { return m_u1; }
    float GetV1() const { return m_v1; }
    void SetU0(float value) { m_u0 = value; }
    void SetV0(float value) { m_v0 = value; }
    void SetU1(float value) { m_u1 = value; }
    void SetV1(float value) { m_v1 = value; }
    void SetTextureCoordinates(float u0, float v0, float u1, float v1);
    // (0, 0, 1, 1); along an axis on which a live texture repeats, the
    // layer's current size in texels (one texel per virtual-screen unit).
    void SetDefaultTextureCoordinates();
    // What SetDefaultTextureCoordinates would set, into out[4].
    void GetDefaultTextureCoordinates(float out[4]) const;

protected:
    explicit TextureLayer(int32_t type) : WndLayer(type) { SetClass(&s_classInfo); }
    // The textured quad, without the mask (blend pushed around it).
    void DrawTextured(const LayerDrawRects& rects);

    Name m_textureName;
    int32_t m_textureHandle = -1;
    float m_u0 = 0.0f;
    float m_v0 = 0.0f;
    float m_u1 = 1.0f;
    float m_v1 = 1.0f;
};

// A texture layer drawn through a mask texture laid over maskRect (the
// owning window's space).
class MaskLayer : public TextureLayer {
    KYV_DECLARE_CLASS(MaskLayer)
public:
    MaskLayer() : TextureLayer(kTypeMask) { SetClass(&s_classInfo); }
    ~MaskLayer() override;

    void Draw(const LayerDrawRects& rects) override;
    bool Load(const ScriptDict& desc, bool stretch) override;
    bool CopyFrom(const WndLayer* other) override;
    void ReleaseResources() override;
    void RestoreResources() override;

    // As SetTexture / SetTextureHandle, for the mask texture.
    void SetMaskTexture(const char* name);
    void SetMaskTextureHandle(int32_t handle);
    const char* GetMaskTextureName() const { return m_maskTextureName.c_str(); }
    int32_t GetMaskTextureHandle() const { return m_maskTextureHandle; }
    const UiRect& GetMaskRect() const { return m_maskRect; }
    void SetMaskRect(const UiRect& rect) { m_maskRect = rect; }

private:
    int32_t m_maskTextureHandle = -1;
    Name m_maskTextureName;
    UiRect m_maskRect;
};

// A FRAME resource's window frame drawn around the layer rectangle.
class FrameLayer : public WndLayer {
    KYV_DECLARE_CLASS(FrameLayer)
public:
    FrameLayer() : WndLayer(kTypeFrame) { SetClass(&s_classInfo); }
    ~FrameLayer() override;

    void Draw(const LayerDrawRects& rects) override;
    bool Load(const ScriptDict& desc, bool stretch) override;
    bool CopyFrom(const WndLayer* other) override;
    void ReleaseResources() override;
    void RestoreResources() override;

    // As TextureLayer::SetTexture, for a FRAME resource.
    void SetFrame(const char* name);
    const char* GetFrameName() const { return m_frameName.c_str(); }
    int32_t GetFrameHandle() const { return m_frameHandle; }

private:
    Name m_frameName;
    int32_t m_frameHandle = -1;
};

// An owned pool of sprite effects, made from the description's "effects"
// when the owning window finishes loading (PostLoad; none for prototype
// windows). updatable: the window advances the pool each frame while the
// layer is visible; main: the effects follow the window's position.
class EffectLayer : public WndLayer {
    KYV_DECLARE_CLASS(EffectLayer)
public:
    EffectLayer();
    ~EffectLayer() override;

    void Draw(const LayerDrawRects& rects) override;
    bool Load(const ScriptDict& desc, bool stretch) override;
    bool CopyFrom(const WndLayer* other) override;

    // Null only when the pool could not be made.
    EffectsPool* GetEffectsPool() const { return m_effectsPool; }
    bool IsUpdatable() const { return m_updatable; }
    void SetUpdatable(bool updatable) { m_updatable = updatable; }
    bool IsMain() const { return m_main; }
    void SetMain(bool main) { m_main = main; }
    // The description's "effects" array (empty until loaded or copied).
    const ScriptDict& GetEffectsDesc() const { return m_effects; }

    // Makes the effects of the description in the cleared pool, with their
    // links and default animations. True without effects for a prototype
    // window's layer or without a description; false when any element
    // failed (what succeeded stays).
    bool PostLoad();
    // Advances the pool by the frame time (seconds).
    void Update(float frameTime);
    // Every effect takes (x, y) as its position and refreshes its links.
    void SetEffectsPos(float x, float y);

private:
    EffectsPool* m_effectsPool = nullptr;
    bool m_updatable = true;
    bool m_main = false;
    ScriptDict m_effects;
};

// A new blank layer of the class of a type number (-1, 1, 2, 4, 8, 16, 32,
// 64), or null for any other number or when memory ran out.
WndLayer* CreateWndLayer(int32_t type);
// The text layer's factory (TextLayer.cpp).
WndLayer* CreateTextLayer();

} // namespace kyv
