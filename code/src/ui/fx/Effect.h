#pragma once
// Effects: one playing sprite animation (ui/anim/SpriteAnim.h). An effect
// owns a private copy of its animation's objects and sprite vertices,
// advances a playback position through one of the animations, evaluates the
// animation's tracks into its copy, draws its sprites as textured quads
// through the UI drawer and carries object changes over to the windows and
// window layers linked to the objects, so an animation file can move, show,
// hide and fade parts of a screen.
//
// The animation data belongs to the EFFECT resource and is never changed by
// playback. The effect holds one reference on the resource (its creator
// takes it; the effect gives it back when destroyed) and one reference on
// every sprite's texture.
//
// Links name windows by UI handle: a link whose window is gone is skipped.
// Main thread only.
#include <cstdint>
#include <vector>

#include "core/ClassInfo.h"
#include "core/Math.h"
#include "ui/UiHelpers.h"
#include "ui/anim/SpriteTrack.h"

namespace kyv {

struct ScreenVertex;
struct SpriteAnimData;
struct SpriteObjectDef;
struct SpriteAnimDesc;
class Effect;
class Wnd;

// Change flags: link filters and notifications.
constexpr uint32_t kEffectChangeVisibility = 0x1;
constexpr uint32_t kEffectChangePosition = 0x2;
constexpr uint32_t kEffectChangeSize = 0x4;
constexpr uint32_t kEffectChangeOpacity = 0x8;
constexpr uint32_t kEffectChangeColour = 0x10;
constexpr uint32_t kEffectChangeAll = 0x1f;

struct EffectWndLink {
    int32_t wnd = -1;
    uint32_t flags = 0;
};

struct EffectLayerLink {
    int32_t wnd = -1;
    int32_t layer = -1;
    uint32_t flags = 0;
};

// One object of a playing animation: a rectangle that windows and layers
// follow.
class EffectObject {
public:
    explicit EffectObject(Effect* effect) : m_effect(effect) {}

    // Takes the definition's rectangle, opacity and visibility, notifying
    // each change to the links.
    void ResetToDefaults(const SpriteObjectDef& def);
    // Applies the object to every live linked window and layer with (link
    // flags AND flags).
    void NotifyChanged(uint32_t flags);
    void ApplyToWindow(Wnd& wnd, uint32_t flags) const;
    // Writes the window's layer of appearance 0.
    void ApplyToLayer(Wnd& wnd, int32_t layer, uint32_t flags) const;
    // The object's point on the screen: effect position + (x, y) x scale.
    Vec2 GetScreenPos() const;

    Effect* m_effect;
    float m_x = 0.0f;
    float m_y = 0.0f;
    float m_w = 1.0f;
    float m_h = 1.0f;
    uint8_t m_opacity = 255;
    bool m_visible = true;
    std::vector<EffectWndLink> m_wndLinks;
    std::vector<EffectLayerLink> m_layerLinks;
};

// One sprite of a playing animation: a grid of the effect's vertices drawn
// as (rows - 1) x (cols - 1) quads.
struct EffectSprite {
    int32_t texture = -1; // TEXTURE handle with one reference of the effect's, -1 none
    int32_t blend = 2;    // SpriteDef::kBlend...
    uint8_t rows = 1;
    uint8_t cols = 1;
    bool visible = true;
    uint32_t firstVertex = 0; // in the effect's vertex copy

    // Draws the sprite's quads through the UI drawer. Quads past the room of
    // the screen quad batch are dropped.
    void Render(const Effect& effect) const;
    // Writes the grid's quads, each into four vertices allocQuad answers
    // (null: no room, the rest of the grid is dropped), with texture
    // coordinates mapped into the region (u0, v0)-(u1, v1) of the texture.
    // Answers the quads written. Render writes into the screen quad batch.
    uint32_t WriteQuads(const Effect& effect, float u0, float v0, float u1, float v1,
                        ScreenVertex* (*allocQuad)()) const;
};

class Effect : public kyvUnk {
    KYV_DECLARE_CLASS(Effect)
public:
    // The last playback position (the largest float below 1).
    static constexpr float kMaxPosition = kMaxTrackPosition;

    // Plays the EFFECT resource of the handle; the caller gave the effect one
    // reference on it. A handle that is not a live EFFECT gives an empty
    // effect (no objects, sprites or animations) that still releases the
    // reference when destroyed.
    Effect(int32_t resourceHandle, int32_t owner);
    ~Effect() override;

    // ---- Playback ----------------------------------------------------------
    // False (and stopped) for an unknown name. A negative speed plays from
    // the end backwards.
    bool StartAnimation(const char* name, float speed);
    void RestartAnimation();
    void ResumeAnimation();
    // Stops; the position stays.
    void Stop() { m_playing = false; }
    void Update(float dt);
    void Render() const;
    void SetAnimationSpeed(float speed);
    void SetAnimationTime(float position);
    float GetAnimationTime() const { return m_position; }
    bool IsPlaying() const { return m_playing; }
    bool IsPaused() const { return !m_playing && m_position > 0.0f; }
    bool IsLooped() const { return m_looped; }
    float GetRate() const { return m_rate; }
    int32_t GetCurAnimationId() const { return m_curAnimation; }
    // The current animation's name while playing, else "".
    const char* GetCurAnimationName() const;
    int32_t GetNumAnimations() const;
    bool HasAnimation(const char* name) const;
    // "" for an unknown id.
    const char* GetAnimationName(int32_t id) const;
    // Seconds; 0 for an unknown name.
    float GetAnimationLength(const char* name) const;

    // ---- Effect-wide state -------------------------------------------------
    void SetPos(const Vec2& pos);
    void SetScale(const Vec2& scale);
    void SetAlpha(uint32_t alpha);
    void SetColor(uint32_t colour);
    const Vec2& GetPos() const { return m_pos; }
    const Vec2& GetScale() const { return m_scale; }
    uint32_t GetColor() const { return m_colour; }
    uint32_t GetAlpha() const { return m_colour >> 24; }
    // A window the effect follows moved on the screen: the effect takes its
    // left and top as position and refreshes every link.
    void FollowWindowPos(float left, float top);
    // (left, top, width, height) over the objects' rectangles and the
    // sprites' vertices, offset by the position and including it; unscaled.
    UiRect CalcApproximateRect() const;

    // ---- Links -------------------------------------------------------------
    bool LinkWnd(int32_t wnd, const char* objectName, uint32_t flags);
    bool LinkLayer(int32_t wnd, int32_t layer, const char* objectName, uint32_t flags);
    // An empty or null name unlinks from every object.
    void UnlinkWnd(int32_t wnd, const char* objectName);
    void UnlinkLayer(int32_t wnd, int32_t layer, const char* objectName);

    // ---- Objects and sprites -----------------------------------------------
    int32_t GetNumObjects() const { return int32_t(m_objects.size()); }
    // -1 for an unknown name (matched exactly).
    int32_t GetObjIdByName(const char* name) const;
    // "" for an invalid index.
    const char* GetObjNameById(int32_t index) const;
    const char* GetObjRelatedEffectName(int32_t index) const;
    EffectObject* GetObject(int32_t index);
    const EffectObject* GetObject(int32_t index) const;
    // Stored and notified only beyond a squared distance of 0.001.
    void SetObjPos(int32_t index, const Vec2& pos);
    void SetObjSize(int32_t index, const Vec2& size);
    int32_t GetNumSprites() const { return int32_t(m_sprites.size()); }
    // -1 for an unknown name.
    int32_t GetSpriteIdByName(const char* name) const;
    const EffectSprite* GetSprite(int32_t index) const;
    // Swaps the sprite's texture reference for one on the handle.
    void SetSpriteTexture(int32_t index, int32_t textureHandle);
    const SpriteVertex* GetVertices() const { return m_vertices.data(); }

    // ---- Identity ----------------------------------------------------------
    int32_t GetResourceHandle() const { return m_resource; }
    // The resource's name ("" when it is gone).
    const char* GetResourceName() const;
    // The animation file's name ("").
    const char* GetFileName() const;
    int32_t GetOwner() const { return m_owner; }
    // Unique over the program's run; never 0.
    uint64_t GetSerial() const { return m_serial; }
    // The live effect of a serial, or null once it is destroyed.
    static Effect* FindLive(uint64_t serial);
    // True while the effect is passing a change to its links.
    bool IsNotifying() const { return m_notifyDepth > 0; }

    // The animation data while it still has the shape the effect copied;
    // null otherwise.
    const SpriteAnimData* GetData() const;

private:
    friend class EffectObject;

    void ApplyTracks();

    int32_t m_resource;
    Vec2 m_pos{0.0f, 0.0f};
    Vec2 m_scale{1.0f, 1.0f};
    uint32_t m_colour = 0xffffffffu;
    std::vector<EffectObject> m_objects;
    std::vector<EffectSprite> m_sprites;
    std::vector<SpriteVertex> m_vertices;
    float m_position = 0.0f;
    float m_rate = 0.0f;
    int32_t m_curAnimation = -1;
    bool m_looped = false;
    bool m_playing = false;
    int32_t m_owner;
    uint64_t m_serial;
    // Above 0 while the effect passes a change to its links: a link that
    // leads back to the effect (through an effect layer's pool) is not
    // followed again.
    int32_t m_notifyDepth = 0;
};

// A new effect of the resource and owner (null when memory ran out); the
// caller gave one reference on the resource, which the effect now holds.
Effect* CreateEffect(int32_t resourceHandle, int32_t owner);

} // namespace kyv
