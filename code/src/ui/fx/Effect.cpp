// Effects: playback, links, drawing and the "Effect" script class (see
// Effect.h).
#include "ui/fx/Effect.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>

#include "script/ScriptCall.h"
#include "text/ScreenQuadBatch.h"
#include "ui/UiManager.h"
#include "ui/UiResourceManager.h"
#include "ui/anim/SpriteAnim.h"
#include "ui/draw/UiDrawer.h"
#include "ui/draw/WndLayer.h"
#include "ui/fx/EffectsPool.h"
#include "ui/res/UiResourceKinds.h"
#include "ui/wnd/Wnd.h"

namespace kyv {

namespace {

// Every live effect by serial: borrowed effects and links are checked here
// before they are used.
std::unordered_map<uint64_t, Effect*>& LiveEffects() {
    // Built on first call, so an effect created during static initialisation still finds a
    // constructed table.
    static std::unordered_map<uint64_t, Effect*> table;
    return table;
}
// Incremented before use, so the first effect gets serial 1 and 0 is never handed out. Serials are
// not reused, whereas the address of a destroyed effect may be given to a new one; that is why
// FindLive works on serials.
uint64_t s_lastSerial = 0;

// Null when there is no UiManager, so callers must test the result before they look up, reference
// or release anything.
UiResourceManager* FxResources() {
    UiManager* manager = UiManager::Get();
    return manager ? manager->GetResources() : nullptr;
}

// Links store window handles, not pointers, and come through here on each use. A null result makes
// the caller skip that link; the link itself stays in its list.
Wnd* LiveWnd(int32_t handle) {
    UiManager* manager = UiManager::Get();
    return manager && handle != kUiNoHandle ? manager->GetWnd(handle) : nullptr;
}

// The pool of an effect layer (known by its type number), else null.
EffectsPool* EffectLayerPool(WndLayer* layer) {
    return layer->GetLayerType() == WndLayer::kTypeEffect ? static_cast<EffectLayer*>(layer)->GetEffectsPool()
                                                          : nullptr;
}

// Brings a playback position into 0 to kMaxPosition. A NaN fails the first comparison and comes
// out as 0, so the result can always be given to a track.
float ClampPosition(float position) {
    return position > 0.0f ? (position < Effect::kMaxPosition ? position : Effect::kMaxPosition) : 0.0f;
}

// Compares the squared distance with a squared threshold, which saves the square root. A NaN
// coordinate makes the comparison false, so it counts as not moved.
bool MovedFar(float x0, float y0, float x1, float y1) {
    const float dx = x1 - x0;
    const float dy = y1 - y0;
    return dx * dx + dy * dy > kSpriteMinMoveSq;
}

// A texture region edge in 1/2048 units, truncated; kept inside what the
// 16-bit coordinates can carry so the conversion is always defined.
int32_t RegionUnits(float fraction) {
    // For example 0.25 gives 512 and 1.0 gives 2048.
    const float units = fraction * 2048.0f;
    // Written as a negated comparison so that NaN is caught here too and becomes -65536; a plain
    // "units <= -65536" would let it through to the cast, which is undefined for NaN.
    if (!(units > -65536.0f)) return -65536;
    if (!(units < 65536.0f)) return 65536;
    return int32_t(units);
}

// Texture units scaled by a span and divided by 2048, rounded down (the
// shift of a negative value rounds toward minus infinity).
int64_t ScaleUnits(int64_t units, int64_t span) {
    // Half a texture (1024) across a span of 512 gives 1024 * 512 >> 11 = 256. The product is
    // taken in 64 bits because a span can reach 131072, and multiplied by a large coordinate that
    // no longer fits in 32.
    return (units * span) >> 11;
}

// Multiplies two packed colours byte by byte, with 255 standing for one: 255 leaves the other
// value as it is, and 128 with 128 gives 16384 / 255 = 64. All four bytes are treated alike, so
// alpha is modulated as well.
uint32_t ModulateColour(uint32_t a, uint32_t b) {
    uint32_t out = 0;
    for (uint32_t shift = 0; shift < 32; shift += 8) {
        const uint32_t ca = (a >> shift) & 0xffu;
        const uint32_t cb = (b >> shift) & 0xffu;
        out |= (ca * cb / 255u) << shift;
    }
    return out;
}

} // namespace

// --- Objects -----------------------------------------------------------------------------------

Vec2 EffectObject::GetScreenPos() const {
    // Scales the object's offset about the effect's origin, then adds the effect's position:
    // offset 10, scale 2 and effect position 100 give 120. The object's own m_x and m_y stay
    // unscaled.
    const Vec2& pos = m_effect->GetPos();
    const Vec2& scale = m_effect->GetScale();
    return Vec2{pos.x + m_x * scale.x, pos.y + m_y * scale.y};
}

// Collects the change flags against the old values first, then stores everything, then notifies
// once, so links see the finished state and not a half-reset object. In the constructor there are
// no links yet and the notification returns at once.
void EffectObject::ResetToDefaults(const SpriteObjectDef& def) {
    uint32_t changed = 0;
    if (MovedFar(m_x, m_y, def.x, def.y)) changed |= kEffectChangePosition;
    if (MovedFar(m_w, m_h, def.w, def.h)) changed |= kEffectChangeSize;
    if (m_opacity != def.opacity) changed |= kEffectChangeOpacity;
    if (m_visible != def.visible) changed |= kEffectChangeVisibility;
    // Stored even when the move was too small to set a flag, so the object ends exactly on its
    // defaults.
    m_x = def.x;
    m_y = def.y;
    m_w = def.w;
    m_h = def.h;
    m_opacity = def.opacity;
    m_visible = def.visible;
    // Has to stay the last step: a link's script may destroy the effect, and this object with it.
    if (changed) NotifyChanged(changed);
}

// Passes a set of changes on to the linked windows, then to the linked layers. The caller must
// have stored the new values already, because ApplyToWindow and ApplyToLayer read them from the
// object and the effect. After it returns, the caller has to check FindLive before touching the
// effect again.
void EffectObject::NotifyChanged(uint32_t flags) {
    if (m_wndLinks.empty() && m_layerLinks.empty()) return;
    // A window's setters may run scripts that unlink, or destroy the effect:
    // every step reads the lists again and stops once the effect is gone.
    Effect* effect = m_effect;
    // Copied to a local because the object cannot be asked for it once the effect is gone.
    const uint64_t serial = effect->GetSerial();
    // Marks that this effect is passing a change on, so an effect layer's pool does not hand the
    // change back to it. Each way out with the effect still alive must lower it again.
    ++effect->m_notifyDepth;
    for (size_t i = 0; i < m_wndLinks.size(); ++i) {
        // Taken by value: a script run by the setters can add or remove links, which may move the
        // vector's storage and leave a reference dangling.
        const EffectWndLink link = m_wndLinks[i];
        // A link gets just the changes it asked for. With no common bit the window is not even
        // looked up.
        const uint32_t apply = link.flags & flags;
        Wnd* wnd = apply ? LiveWnd(link.wnd) : nullptr;
        if (!wnd) continue;
        ApplyToWindow(*wnd, apply);
        // Returns without lowering m_notifyDepth, since the counter was destroyed together with
        // the effect. Going on would read m_wndLinks from freed memory.
        if (!Effect::FindLive(serial)) return;
    }
    for (size_t i = 0; i < m_layerLinks.size(); ++i) {
        const EffectLayerLink link = m_layerLinks[i];
        const uint32_t apply = link.flags & flags;
        Wnd* wnd = apply ? LiveWnd(link.wnd) : nullptr;
        if (!wnd) continue;
        ApplyToLayer(*wnd, link.layer, apply);
        if (!Effect::FindLive(serial)) return;
    }
    --effect->m_notifyDepth;
}

// Pushes the object's state into a linked window, limited to the steps named in flags. Sizes and
// positions are computed in screen units with the effect's scale applied.
void EffectObject::ApplyToWindow(Wnd& wnd, uint32_t flags) const {
    // Everything is read before the first setter: a setter may run a script
    // that destroys the effect (the window itself stays until the purge).
    const bool visible = m_visible;
    const Vec2 point = GetScreenPos();
    const Vec2& scale = m_effect->GetScale();
    const float width = m_w * scale.x;
    const float height = m_h * scale.y;
    if (flags & kEffectChangeVisibility) {
        const uint32_t style = wnd.GetStyle();
        // Visibility is carried by one style bit: showing clears kStyleNoOwnLayers and hiding sets
        // it, with the other style bits kept.
        wnd.SetStyle(visible ? (style & ~Wnd::kStyleNoOwnLayers) : (style | Wnd::kStyleNoOwnLayers));
    }
    if (flags & kEffectChangePosition) {
        const Wnd* parent = wnd.GetParent();
        // A window's rect is relative to its parent, while the object's point is on the screen. A
        // point at 120 under a parent at 100 gives left = 20; without a parent the screen point is
        // used directly.
        const Vec2 origin = parent ? parent->GetAbsolutePos() : Vec2{0.0f, 0.0f};
        UiRect rect = wnd.GetRect();
        rect.left = point.x - origin.x;
        rect.top = point.y - origin.y;
        wnd.SetRect(rect);
    }
    if (flags & kEffectChangeSize) {
        // Read again instead of reusing the rect of the position step, because SetRect there may
        // have run a script that moved the window, and only width and height should change here.
        UiRect rect = wnd.GetRect();
        rect.width = width;
        rect.height = height;
        wnd.SetRect(rect);
    }
}

// The layer counterpart of ApplyToWindow. An effect layer gets position and opacity through its
// pool; other layers get them through their rect and colour.
void EffectObject::ApplyToLayer(Wnd& wnd, int32_t index, uint32_t flags) const {
    // As for windows, everything is read first; the layer is looked up again
    // for every step.
    const bool visible = m_visible;
    const Vec2 point = GetScreenPos();
    const Vec2& scale = m_effect->GetScale();
    const float width = m_w * scale.x;
    const float height = m_h * scale.y;
    // Object opacity and effect alpha combine as fractions of 255: 128 and 128 give 64, and 255
    // leaves the other unchanged.
    const uint32_t alpha = m_effect->GetAlpha() * m_opacity / 255u;
    if (flags & kEffectChangeVisibility) wnd.SetLayerVisible(visible, index, 0);
    if (flags & kEffectChangePosition) {
        WndLayer* layer = wnd.GetLayer(index, 0);
        // The layer may be missing by now, for instance after a script run by the step before; the
        // remaining steps have no target then.
        if (!layer) return;
        if (layer->GetLayerType() == WndLayer::kTypeEffect) {
            // The pool takes the screen point as it is, with no window origin subtracted, unlike
            // the rect below.
            if (EffectsPool* pool = EffectLayerPool(layer)) pool->SetPosAll(point.x, point.y);
        } else {
            // The origin is the layer's own window, not the window's parent as in ApplyToWindow: a
            // point at 120 in a window at 100 puts the layer at 20.
            const Vec2 origin = wnd.GetAbsolutePos();
            UiRect rect = layer->GetRect();
            rect.left = point.x - origin.x;
            rect.top = point.y - origin.y;
            layer->SetRect(rect);
        }
    }
    if (flags & kEffectChangeSize) {
        WndLayer* layer = wnd.GetLayer(index, 0);
        if (!layer) return;
        UiRect rect = layer->GetRect();
        rect.width = width;
        rect.height = height;
        layer->SetRect(rect);
    }
    if (flags & kEffectChangeOpacity) {
        WndLayer* layer = wnd.GetLayer(index, 0);
        if (!layer) return;
        if (layer->GetLayerType() == WndLayer::kTypeEffect) {
            if (EffectsPool* pool = EffectLayerPool(layer)) pool->SetAlphaAll(alpha);
        } else {
            // Replaces the top byte, which holds alpha, and keeps the layer's own colour in the
            // low 24 bits.
            layer->SetColor((layer->GetColor() & 0x00ffffffu) | (alpha << 24));
        }
    }
}

// --- Sprites -----------------------------------------------------------------------------------

void EffectSprite::Render(const Effect& effect) const {
    // Fewer than two rows or columns of vertices enclose no cell, so there would be nothing to
    // draw.
    if (!visible || texture == kUiNoResource || rows < 2 || cols < 2) return;
    UiDrawer* drawer = UiDrawer::Get();
    const UiResourceTexture* region = UiDrawer::FindTexture(texture);
    if (!drawer || !region) return;
    // The blend mode is pushed just for sprites that differ from normal. The pop at the end tests
    // the same condition and also runs when SetTexture fails, so pushes and pops stay paired.
    if (blend != SpriteDef::kBlendNormal) drawer->PushBlend(blend);
    if (drawer->SetTexture(texture))
        WriteQuads(effect, region->m_u0, region->m_v0, region->m_u1, region->m_v1,
                   &ScreenQuadBatch_AllocQuad);
    if (blend != SpriteDef::kBlendNormal) drawer->PopBlend();
}

// Turns the vertex grid into one quad per cell and returns how many were written: a 3 by 4 grid
// gives 2 * 3 = 6. The destination comes from allocQuad, so the geometry does not depend on where
// the quads go.
uint32_t EffectSprite::WriteQuads(const Effect& effect, float u0, float v0, float u1, float v1,
                                  ScreenVertex* (*allocQuad)()) const {
    // Copies in locals: the vertex stores could otherwise alias them and
    // force a reload per vertex.
    const SpriteVertex* grid = effect.GetVertices() + firstVertex;
    const Vec2 pos = effect.GetPos();
    const Vec2 scale = effect.GetScale();
    const uint32_t colour = effect.GetColor();
    const uint32_t rowCount = rows;
    const uint32_t colCount = cols;
    // Sprite coordinates run over the whole texture, 2048 to a side, and are mapped into this
    // region. With u0 = 0.25 and u1 = 0.5 the start is 512 and the span 512, so a vertex at 1024
    // lands on 512 + 256 = 768.
    const int64_t regionU = RegionUnits(u0);
    const int64_t regionV = RegionUnits(v0);
    const int64_t spanU = RegionUnits(u1) - regionU;
    const int64_t spanV = RegionUnits(v1) - regionV;
    uint32_t written = 0;
    // Tested as r + 1 < rowCount because the counts are unsigned: rowCount - 1 would wrap round
    // for a count of zero.
    for (uint32_t r = 0; r + 1 < rowCount; ++r) {
        for (uint32_t c = 0; c + 1 < colCount; ++c) {
            ScreenVertex* quad = allocQuad();
            if (!quad) return written; // no room: the rest of the sprite is dropped
            // Vertices lie row by row. With 4 columns, row 1 and column 2 give top = 6 and bottom
            // = 10.
            const uint32_t top = r * colCount + c;
            const uint32_t bottom = top + colCount;
            // Goes round the cell: top left, top right, bottom right, bottom left. In the example
            // above these are vertices 6, 7, 11 and 10. Swapping the last two would cross the
            // quad's edges.
            const SpriteVertex* corners[4] = {&grid[top], &grid[top + 1], &grid[bottom + 1], &grid[bottom]};
            for (int k = 0; k < 4; ++k) {
                const SpriteVertex& in = *corners[k];
                ScreenVertex& out = quad[k];
                out.x = in.x * scale.x + pos.x;
                out.y = in.y * scale.y + pos.y;
                out.u = uint16_t(regionU + ScaleUnits(in.u, spanU));
                out.v = uint16_t(regionV + ScaleUnits(in.v, spanV));
                // The effect's colour, alpha included, tints each vertex colour; the vertices
                // themselves are left alone, so the tint does not build up from frame to frame.
                out.colour = ModulateColour(in.colour, colour);
            }
            ++written;
        }
    }
    return written;
}

// --- Effect ------------------------------------------------------------------------------------

Effect::Effect(int32_t resourceHandle, int32_t owner)
    : m_resource(resourceHandle), m_owner(owner), m_serial(++s_lastSerial) {
    // Builds private copies of the objects, vertices and sprites, since playback changes them
    // while the resource data stays as the source of defaults. No reference is taken on
    // resourceHandle here although the destructor releases one, so the caller hands its reference
    // over.
    SetClass(&s_classInfo);
    // Registered before the checks below, so an effect that stays empty can be found by its serial
    // as well.
    LiveEffects()[m_serial] = this;
    UiResourceManager* resources = FxResources();
    IUiResource* resource = resources ? resources->GetResource(resourceHandle) : nullptr;
    // This and the following early returns leave a valid effect without objects, vertices or
    // sprites; drawing and updating it then simply loop over nothing.
    if (!resource || resource->GetResourceType() != int32_t(kUiResEffect)) return;
    const SpriteAnimData* data = static_cast<UiResourceEffect*>(resource)->GetData();
    // The counts drive the loops below, so each must be backed by at least that many stored
    // entries.
    if (!data || data->objects.size() < data->objectCount || data->sprites.size() < data->spriteCount ||
        data->vertices.size() < data->vertexCount)
        return;
    // A grid outside the vertex pool would be read past its end: such data
    // gives an empty effect.
    for (uint32_t i = 0; i < data->spriteCount; ++i)
        if (uint64_t(data->sprites[i].firstVertex) + data->sprites[i].VertexCount() > data->vertexCount)
            return;
    m_objects.reserve(data->objectCount);
    for (uint32_t i = 0; i < data->objectCount; ++i) {
        // Each object keeps a pointer back to this effect, through which it reads position, scale
        // and alpha.
        m_objects.emplace_back(this);
        m_objects.back().ResetToDefaults(data->objects[i]);
    }
    m_vertices.assign(data->vertices.begin(), data->vertices.begin() + data->vertexCount);
    m_sprites.reserve(data->spriteCount);
    for (uint32_t i = 0; i < data->spriteCount; ++i) {
        const SpriteDef& def = data->sprites[i];
        EffectSprite sprite;
        sprite.texture = def.texture;
        // Each sprite holds its own reference on its texture. SetSpriteTexture and the destructor
        // give it back, so any new way of changing the texture must keep that balance.
        if (sprite.texture != kUiNoResource) resources->ReferenceResourceHandle(sprite.texture);
        sprite.blend = def.blend;
        sprite.rows = def.rows;
        sprite.cols = def.cols;
        sprite.visible = def.visible;
        sprite.firstVertex = def.firstVertex;
        m_sprites.push_back(sprite);
    }
}

Effect::~Effect() {
    // Comes first, so that FindLive no longer returns this effect while its references are being
    // released.
    LiveEffects().erase(m_serial);
    // Without a UiManager there is nothing to release to, and the handles are just dropped.
    if (UiResourceManager* resources = FxResources()) {
        for (const EffectSprite& sprite : m_sprites)
            if (sprite.texture != kUiNoResource) resources->ReleaseResourceHandle(sprite.texture);
        // Gives back the reference taken over in the constructor; this happens for an empty effect
        // too.
        resources->ReleaseResourceHandle(m_resource);
    }
}

// Null means the effect was destroyed. Code that has called a setter or a notification uses this
// with a serial saved beforehand, because the effect's own members can no longer be read to find
// out.
Effect* Effect::FindLive(uint64_t serial) {
    const auto& table = LiveEffects();
    const auto it = table.find(serial);
    return it == table.end() ? nullptr : it->second;
}

// Looks the data up afresh on each call instead of keeping a pointer, since a reload can replace
// it. The result is good only until the next step that may run a script. Tracks are stored per
// animation and element, objects before sprites: 3 animations of 5 elements need at least 15
// tracks.
const SpriteAnimData* Effect::GetData() const {
    UiResourceManager* resources = FxResources();
    IUiResource* resource = resources ? resources->GetResource(m_resource) : nullptr;
    if (!resource || resource->GetResourceType() != int32_t(kUiResEffect)) return nullptr;
    const SpriteAnimData* data = static_cast<UiResourceEffect*>(resource)->GetData();
    // A reload may have put other data in the resource: it is played only
    // while it has the shape of the copies.
    if (!data || data->objectCount != m_objects.size() || data->spriteCount != m_sprites.size() ||
        data->vertexCount != m_vertices.size() || data->objects.size() < m_objects.size() ||
        data->sprites.size() < m_sprites.size() || data->vertices.size() < m_vertices.size() ||
        data->tracks.size() < size_t(data->animationCount) * data->elementCount ||
        data->elementCount < m_objects.size() + m_sprites.size())
        return nullptr;
    // Equal counts are not enough: a sprite with another grid shape or start would make the copies
    // and the tracks address the wrong vertices.
    for (size_t i = 0; i < m_sprites.size(); ++i) {
        const SpriteDef& def = data->sprites[i];
        const EffectSprite& sprite = m_sprites[i];
        if (def.firstVertex != sprite.firstVertex || def.rows != sprite.rows || def.cols != sprite.cols)
            return nullptr;
    }
    return data;
}

// Asks the resource itself and not GetData, so the name is still available when the data no longer
// matches the copies.
const char* Effect::GetResourceName() const {
    UiResourceManager* resources = FxResources();
    IUiResource* resource = resources ? resources->GetResource(m_resource) : nullptr;
    return resource ? resource->GetName() : "";
}

// The text belongs to the resource data, so it must not be kept across a reload.
const char* Effect::GetFileName() const {
    const SpriteAnimData* data = GetData();
    return data ? data->fileName.c_str() : "";
}

// --- Playback ----------------------------------------------------------------------------------

bool Effect::StartAnimation(const char* name, float speed) {
    // Sets up rate, position and mode, returns objects and sprites to their defaults with this
    // animation's visibility, then applies the tracks once through Update(0). A true result means
    // the animation was found and started.
    const SpriteAnimData* data = GetData();
    const SpriteAnimDesc* desc = data && name ? FindAnimByName(*data, name) : nullptr;
    if (!desc) {
        // An unknown or null name also stops what was playing; the former animation id and
        // position stay, so ResumeAnimation can continue it.
        m_playing = false;
        return false;
    }
    // Saved before the loop, whose notifications may destroy the effect.
    const uint64_t serial = m_serial;
    m_playing = true;
    // The rate is in cycles per unit of dt: speed 1 with a cycle time of 2 gives 0.5, so two units
    // play it once. Negative speeds run backwards.
    m_rate = speed / desc->cycleTime;
    // A cycle time of zero would give infinity or NaN; with rate 0 the animation holds its
    // position instead.
    if (!std::isfinite(m_rate)) m_rate = 0.0f;
    // Backward playback begins at the end of the cycle; starting it at 0 would finish a non-looped
    // animation on its first step.
    m_position = speed >= 0.0f ? 0.0f : kMaxPosition;
    m_curAnimation = desc->id;
    m_looped = desc->mode == SpriteAnimDesc::kLooped;
    // Masks are copied out because desc points into the resource data, which a link's script may
    // replace during the loop.
    const uint32_t objectMask = desc->objectMask;
    const uint32_t spriteMask = desc->spriteMask;
    for (size_t i = 0; i < m_objects.size(); ++i) {
        EffectObject& object = m_objects[i];
        // Clears what the former animation left behind. The visibility set here is the object's
        // default and is then overruled by the animation's mask.
        object.ResetToDefaults(data->objects[i]);
        if (!FindLive(serial)) return false;
        // Bit i belongs to object i: a mask of 5 shows objects 0 and 2 and hides object 1.
        const bool visible = ((objectMask >> i) & 1u) != 0;
        if (visible != object.m_visible) {
            object.m_visible = visible;
            object.NotifyChanged(kEffectChangeVisibility);
            if (!FindLive(serial)) return false;
        }
    }
    // Scripts run by the links may have reloaded the data.
    data = GetData();
    // The animation has started, but data of another shape cannot reset the sprites, so they stay
    // as they are.
    if (!data) return true;
    for (size_t j = 0; j < m_sprites.size(); ++j) {
        EffectSprite& sprite = m_sprites[j];
        const uint32_t count = uint32_t(sprite.rows) * sprite.cols;
        // Tracks write into these vertices in place, so the default grid is put back first;
        // vertices that the new animation does not drive would otherwise keep their last pose.
        std::copy_n(data->vertices.begin() + sprite.firstVertex, count,
                    m_vertices.begin() + sprite.firstVertex);
        sprite.visible = ((spriteMask >> j) & 1u) != 0;
    }
    // A step of zero moves nothing but applies the tracks, so the first drawn frame already shows
    // the start pose. Scripts may run here, and no member is read afterwards.
    Update(0.0f);
    return true;
}

void Effect::RestartAnimation() {
    // A negative id means no animation has been started. Unlike StartAnimation, this keeps the
    // rate and does not return objects and sprites to their defaults; it just rewinds and applies
    // the tracks.
    if (m_curAnimation < 0) return;
    // Rewinds to the end at which playback in the current direction begins.
    m_position = m_rate < 0.0f ? kMaxPosition : 0.0f;
    m_playing = true;
    Update(0.0f);
}

void Effect::ResumeAnimation() {
    // Continues from the present position, with no rewind and no immediate update of the pose.
    if (m_curAnimation >= 0) m_playing = true;
}

// Changes the rate and leaves the position alone, so a new speed takes effect from where playback
// stands; a negative one turns it round midway.
void Effect::SetAnimationSpeed(float speed) {
    const SpriteAnimData* data = GetData();
    if (!data || m_curAnimation < 0 || m_curAnimation >= data->animationCount) return;
    for (const SpriteAnimDesc& desc : data->animations) {
        if (desc.id != m_curAnimation) continue;
        m_rate = speed / desc.cycleTime;
        // As in StartAnimation, a cycle time of zero holds the animation still.
        if (!std::isfinite(m_rate)) m_rate = 0.0f;
        return;
    }
}

void Effect::SetAnimationTime(float position) {
    // The position is a fraction of the cycle, not a time in seconds: 0.5 is halfway. It is only
    // stored; the pose follows at the next Update, which does nothing unless the effect is
    // playing.
    m_position = ClampPosition(position);
}

// Advances the position, wraps or ends it, then applies the tracks. The effect may be gone on
// return, because the tracks can change objects whose links run scripts.
void Effect::Update(float dt) {
    if (!m_playing) return;
    const float step = m_rate * dt;
    // An infinite or NaN step is left out; once added, it would spoil the position for good.
    if (std::isfinite(step)) m_position += step;
    if (m_position >= 1.0f || m_position < 0.0f) {
        if (m_looped) {
            // Wraps in both directions: 1.2 becomes 101.2 and then 0.2, and -0.25 becomes 99.75
            // and then 0.75. The offset also makes a tiny negative value round to 100 and so to 0.
            const float shifted = m_position + 100.0f;
            m_position = ClampPosition(shifted - std::floor(shifted));
        } else {
            // A non-looped animation rests on the end it ran past: kMaxPosition going forward, 0
            // going backward.
            m_position = m_position > 0.0f ? kMaxPosition : 0.0f;
            m_playing = false;
        }
    }
    // Also done on the step that ends the animation, so its last pose is the one left showing.
    // m_playing is cleared before this, so scripts run by the links already see it as stopped.
    ApplyTracks();
}

// Evaluates the current animation's tracks at m_position: objects first, with notifications, then
// sprite vertices, which have no links.
void Effect::ApplyTracks() {
    const uint64_t serial = m_serial;
    const int32_t anim = m_curAnimation;
    for (size_t i = 0; i < m_objects.size(); ++i) {
        // Fetched again for each object, because the notification for the previous one may have
        // run a script that reloaded the data.
        const SpriteAnimData* data = GetData();
        const SpriteTrack* track = data ? data->GetTrack(anim, uint32_t(i)) : nullptr;
        if (!track || !track->IsObjectTrack()) continue;
        EffectObject& object = m_objects[i];
        // The track works on a local pose that starts from the current values, so whatever it does
        // not drive keeps its value when written back.
        SpriteObjectPose pose{object.m_x, object.m_y, object.m_opacity};
        const uint32_t changed = track->Evaluate(pose, m_position);
        object.m_x = pose.x;
        object.m_y = pose.y;
        object.m_opacity = pose.opacity;
        // Links are told only when the track reports a change, so a resting object costs no window
        // updates.
        if (changed) {
            object.NotifyChanged(changed);
            if (!FindLive(serial)) return;
        }
    }
    // One lookup is enough for all sprites, as nothing in this loop runs a script.
    const SpriteAnimData* data = GetData();
    if (!data) return;
    const uint32_t objectCount = uint32_t(m_objects.size());
    for (size_t j = 0; j < m_sprites.size(); ++j) {
        const EffectSprite& sprite = m_sprites[j];
        // Sprite tracks follow the object tracks: with 3 objects, sprite 1 is element 4.
        const SpriteTrack* track = data->GetTrack(anim, objectCount + uint32_t(j));
        // Evaluate gets only the start of the grid, so the track's vertex count must match the
        // sprite's; a larger one would reach into the next sprite's vertices or past the pool.
        if (!track || !track->IsSpriteTrack() ||
            track->GetVertexCount() != uint32_t(sprite.rows) * sprite.cols)
            continue;
        track->Evaluate(m_vertices.data() + sprite.firstVertex, m_position);
    }
}

void Effect::Render() const {
    // Drawn in data order; each sprite decides for itself whether there is anything to draw.
    for (const EffectSprite& sprite : m_sprites) sprite.Render(*this);
}

const char* Effect::GetCurAnimationName() const {
    // A stopped or finished effect reports no name, although m_curAnimation still holds the id for
    // resuming.
    if (!m_playing) return "";
    return GetAnimationName(m_curAnimation);
}

int32_t Effect::GetNumAnimations() const {
    const SpriteAnimData* data = GetData();
    return data ? data->animationCount : 0;
}

bool Effect::HasAnimation(const char* name) const {
    const SpriteAnimData* data = GetData();
    return data && name && FindAnimByName(*data, name);
}

const char* Effect::GetAnimationName(int32_t id) const {
    const SpriteAnimData* data = GetData();
    if (!data || id < 0) return "";
    // Matched on the stored id, not on the position in the list.
    for (const SpriteAnimDesc& desc : data->animations)
        if (desc.id == id) return desc.name.c_str();
    return "";
}

float Effect::GetAnimationLength(const char* name) const {
    const SpriteAnimData* data = GetData();
    const SpriteAnimDesc* desc = data && name ? FindAnimByName(*data, name) : nullptr;
    // The length of one cycle at speed 1; a speed set on the effect does not alter it.
    return desc ? desc->cycleTime : 0.0f;
}

// --- Effect-wide state -------------------------------------------------------------------------

namespace {

// Notifies every object, stopping when a link's script destroyed the effect.
void NotifyAll(Effect& effect, uint32_t flags) {
    // Read up front because the reference may dangle after a notification; the check below must
    // come before the loop condition asks the effect for its object count again.
    const uint64_t serial = effect.GetSerial();
    for (int32_t i = 0; i < effect.GetNumObjects(); ++i) {
        effect.GetObject(i)->NotifyChanged(flags);
        if (!Effect::FindLive(serial)) return;
    }
}

} // namespace

void Effect::SetPos(const Vec2& pos) {
    // Stored before notifying, since the links compute their screen position from it.
    m_pos = pos;
    NotifyAll(*this, kEffectChangePosition);
}

void Effect::SetScale(const Vec2& scale) {
    m_scale = scale;
    // Position is sent along with size because an object's offset from the effect's origin is
    // scaled too.
    NotifyAll(*this, kEffectChangePosition | kEffectChangeSize);
}

void Effect::SetAlpha(uint32_t alpha) {
    // Only the low byte counts, so 256 becomes 0. The colour bits below stay unchanged.
    m_colour = (m_colour & 0x00ffffffu) | ((alpha & 0xffu) << 24);
    NotifyAll(*this, kEffectChangeOpacity);
}

void Effect::SetColor(uint32_t colour) {
    // The alpha byte of the argument is ignored: with alpha 0x80, setting 0xff112233 gives
    // 0x80112233. SetAlpha is the way to change it.
    m_colour = (m_colour & 0xff000000u) | (colour & 0x00ffffffu);
    NotifyAll(*this, kEffectChangeColour);
}

void Effect::FollowWindowPos(float left, float top) {
    SetPos(Vec2{left, top});
}

UiRect Effect::CalcApproximateRect() const {
    // Grows a box that starts as the effect's own position, so that point is always inside and an
    // empty effect gives a zero-sized rect there. With position (100, 50), an object at (-10, 0)
    // of size 30 by 20 gives left 90, top 50, width 30, height 20.
    float minX = m_pos.x, minY = m_pos.y, maxX = m_pos.x, maxY = m_pos.y;
    const auto include = [&](float x, float y) {
        x += m_pos.x;
        y += m_pos.y;
        // A NaN coordinate fails these comparisons and leaves the bounds as they were.
        minX = x < minX ? x : minX;
        minY = y < minY ? y : minY;
        maxX = x > maxX ? x : maxX;
        maxY = y > maxY ? y : maxY;
    };
    for (const EffectObject& object : m_objects) {
        include(object.m_x, object.m_y);
        include(object.m_x + object.m_w, object.m_y + object.m_h);
    }
    // Takes in the whole vertex pool, hidden sprites included, and without the effect's scale, so
    // the rect can differ from what is drawn.
    for (const SpriteVertex& vertex : m_vertices) include(vertex.x, vertex.y);
    return UiRect{minX, minY, maxX - minX, maxY - minY};
}

// --- Links -------------------------------------------------------------------------------------

bool Effect::LinkWnd(int32_t wnd, const char* objectName, uint32_t flags) {
    // Ties a window to a named object and brings it in line at once. The window need not exist
    // yet: the handle is stored and looked up at each change.
    if (wnd == kUiNoHandle || !objectName || !objectName[0]) return false;
    const int32_t index = GetObjIdByName(objectName);
    if (index < 0) return false;
    EffectObject& object = m_objects[size_t(index)];
    bool found = false;
    // One link per window and object: linking again replaces the flags and does not add to them.
    for (EffectWndLink& link : object.m_wndLinks) {
        if (link.wnd != wnd) continue;
        link.flags = flags;
        found = true;
        break;
    }
    if (!found) object.m_wndLinks.push_back(EffectWndLink{wnd, flags});
    // The link is stored before this call because the window's setters may run a script that
    // destroys the effect; nothing of the effect is used afterwards.
    if (Wnd* window = LiveWnd(wnd)) object.ApplyToWindow(*window, flags);
    return true;
}

bool Effect::LinkLayer(int32_t wnd, int32_t layer, const char* objectName, uint32_t flags) {
    // Stricter than LinkWnd: the window and the layer must both exist at the time of linking.
    if (wnd == kUiNoHandle || layer < 0 || !objectName || !objectName[0]) return false;
    const int32_t index = GetObjIdByName(objectName);
    if (index < 0) return false;
    Wnd* window = LiveWnd(wnd);
    if (!window || !window->GetLayerList(0) || layer >= window->GetNumLayers() || !window->GetLayer(layer, 0))
        return false;
    EffectObject& object = m_objects[size_t(index)];
    bool found = false;
    // Window and layer must both match, so several layers of one window can follow the same
    // object.
    for (EffectLayerLink& link : object.m_layerLinks) {
        if (link.wnd != wnd || link.layer != layer) continue;
        link.flags = flags;
        found = true;
        break;
    }
    if (!found) object.m_layerLinks.push_back(EffectLayerLink{wnd, layer, flags});
    // Applied as a change passed on, so an effect layer's pool does not
    // hand it back to this effect; a script may destroy the effect meanwhile.
    const uint64_t serial = m_serial;
    ++m_notifyDepth;
    object.ApplyToLayer(*window, layer, flags);
    // The counter is lowered only if the effect survived; otherwise it no longer exists.
    if (FindLive(serial)) --m_notifyDepth;
    return true;
}

namespace {

// Removes the first match and stops, which is enough because linking never stores a second entry
// for the same target. The order of the remaining links is not kept.
template <class Link, class Match> void RemoveLink(std::vector<Link>& links, Match match) {
    for (size_t i = 0; i < links.size(); ++i) {
        if (!match(links[i])) continue;
        links[i] = links.back(); // the last link takes its place
        links.pop_back();
        return;
    }
}

} // namespace

// Without an object name the window is unlinked from each object; a name that is not found unlinks
// nothing. Layer links of the same window are not touched.
void Effect::UnlinkWnd(int32_t wnd, const char* objectName) {
    const auto match = [wnd](const EffectWndLink& link) { return link.wnd == wnd; };
    if (!objectName || !objectName[0]) {
        for (EffectObject& object : m_objects) RemoveLink(object.m_wndLinks, match);
        return;
    }
    const int32_t index = GetObjIdByName(objectName);
    if (index >= 0) RemoveLink(m_objects[size_t(index)].m_wndLinks, match);
}

void Effect::UnlinkLayer(int32_t wnd, int32_t layer, const char* objectName) {
    // Both parts must match, so other layers of the same window stay linked. A missing name again
    // means all objects.
    const auto match = [wnd, layer](const EffectLayerLink& link) {
        return link.wnd == wnd && link.layer == layer;
    };
    if (!objectName || !objectName[0]) {
        for (EffectObject& object : m_objects) RemoveLink(object.m_layerLinks, match);
        return;
    }
    const int32_t index = GetObjIdByName(objectName);
    if (index >= 0) RemoveLink(m_objects[size_t(index)].m_layerLinks, match);
}

// --- Objects and sprites -----------------------------------------------------------------------

int32_t Effect::GetObjIdByName(const char* name) const {
    const SpriteAnimData* data = GetData();
    if (!data || !name) return -1;
    // The lookup returns an 8-bit index. Anything not below the object count becomes -1, which
    // GetObject and the setters accept as "no object".
    const uint8_t index = FindObjectByName(*data, name);
    return index < m_objects.size() ? int32_t(index) : -1;
}

const char* Effect::GetObjNameById(int32_t index) const {
    const SpriteAnimData* data = GetData();
    // Checking against m_objects is enough to index the data: GetData returns null if the data
    // holds fewer objects.
    return data && index >= 0 && size_t(index) < m_objects.size() ? data->objects[size_t(index)].name.c_str()
                                                                  : "";
}

const char* Effect::GetObjRelatedEffectName(int32_t index) const {
    const SpriteAnimData* data = GetData();
    return data && index >= 0 && size_t(index) < m_objects.size()
               ? data->objects[size_t(index)].effect.c_str()
               : "";
}

EffectObject* Effect::GetObject(int32_t index) {
    // Null for an index out of range, so a failed name lookup can be passed straight in. The
    // pointer goes into the effect's own storage and ends with the effect.
    return index >= 0 && size_t(index) < m_objects.size() ? &m_objects[size_t(index)] : nullptr;
}

const EffectObject* Effect::GetObject(int32_t index) const {
    return index >= 0 && size_t(index) < m_objects.size() ? &m_objects[size_t(index)] : nullptr;
}

// Takes unscaled coordinates relative to the effect. A move within the threshold, or one with a
// NaN, is dropped without being stored, so later calls are still measured from the last accepted
// position. A playing track may overwrite the value at the next Update.
void Effect::SetObjPos(int32_t index, const Vec2& pos) {
    EffectObject* object = GetObject(index);
    if (!object || !MovedFar(object->m_x, object->m_y, pos.x, pos.y)) return;
    object->m_x = pos.x;
    object->m_y = pos.y;
    object->NotifyChanged(kEffectChangePosition);
}

// Follows the same threshold rule as SetObjPos, applied to width and height together.
void Effect::SetObjSize(int32_t index, const Vec2& size) {
    EffectObject* object = GetObject(index);
    if (!object || !MovedFar(object->m_w, object->m_h, size.x, size.y)) return;
    object->m_w = size.x;
    object->m_h = size.y;
    object->NotifyChanged(kEffectChangeSize);
}

int32_t Effect::GetSpriteIdByName(const char* name) const {
    const SpriteAnimData* data = GetData();
    if (!data || !name) return -1;
    // Range-checked like object indices: a result outside the sprite list becomes -1.
    const uint8_t index = FindSpriteByName(*data, name);
    return index < m_sprites.size() ? int32_t(index) : -1;
}

const EffectSprite* Effect::GetSprite(int32_t index) const {
    return index >= 0 && size_t(index) < m_sprites.size() ? &m_sprites[size_t(index)] : nullptr;
}

void Effect::SetSpriteTexture(int32_t index, int32_t textureHandle) {
    if (index < 0 || size_t(index) >= m_sprites.size()) return;
    EffectSprite& sprite = m_sprites[size_t(index)];
    // Besides saving work, this keeps the release below from dropping the last reference on the
    // very texture that is about to be used.
    if (sprite.texture == textureHandle) return;
    UiResourceManager* resources = FxResources();
    if (resources) {
        if (sprite.texture != kUiNoResource) resources->ReleaseResourceHandle(sprite.texture);
        if (textureHandle != kUiNoResource) resources->ReferenceResourceHandle(textureHandle);
    }
    // StartAnimation resets vertices and visibility but not the texture, so a replacement lasts
    // until it is set again.
    sprite.texture = textureHandle;
}

Effect* CreateEffect(int32_t resourceHandle, int32_t owner) {
    // Always returns an effect, an empty one if the resource is unusable. It takes over the
    // caller's reference on resourceHandle.
    return new Effect(resourceHandle, owner);
}

// --- Script class ------------------------------------------------------------------------------

namespace {
namespace effect_methods {

// Argument 0 is the effect itself, so a method's own arguments start at 1. Null is answered in
// each method below with a neutral result or by doing nothing, and the return value equals the
// number of values pushed.
Effect* Self(IScriptMethodCall& call) {
    return static_cast<Effect*>(call.GetObject(0, Effect::s_classInfo));
}

// Copies both floats out of the call's storage at once; the argument has to be there, as the
// pointer is read unchecked.
Vec2 ArgVec2(IScriptMethodCall& call, int32_t i) {
    const float* v = call.GetVec2(i);
    return Vec2{v[0], v[1]};
}

// Methods taking an object by name or by index share their bodies.
int32_t ObjectArg(IScriptMethodCall& call, Effect& self, bool byName) {
    // An index from a script is passed on as it came; the effect's methods do the range check.
    return byName ? self.GetObjIdByName(call.GetString(1)) : call.GetInt(1);
}

int GetName(IScriptMethodCall& call) {
    Effect* self = Self(call);
    call.PushString(self ? self->GetResourceName() : "");
    return 1;
}
int GetFileName(IScriptMethodCall& call) {
    Effect* self = Self(call);
    call.PushString(self ? self->GetFileName() : "");
    return 1;
}
int StartAnimation(IScriptMethodCall& call) {
    Effect* self = Self(call);
    // Speed 1 plays one cycle in its stored cycle time. The && keeps the arguments from being used
    // when there is no effect.
    call.PushBool(self && self->StartAnimation(call.GetString(1), 1.0f));
    return 1;
}
int StartAnimationSpeed(IScriptMethodCall& call) {
    Effect* self = Self(call);
    call.PushBool(self && self->StartAnimation(call.GetString(1), call.GetFloat(2)));
    return 1;
}
int RestartAnimation(IScriptMethodCall& call) {
    // Updates the pose at once, so the links' scripts may run, and even destroy the effect, before
    // this returns.
    if (Effect* self = Self(call)) self->RestartAnimation();
    return 0;
}
int StopAnimation(IScriptMethodCall& call) {
    if (Effect* self = Self(call)) self->Stop();
    return 0;
}
int ResumeAnimation(IScriptMethodCall& call) {
    if (Effect* self = Self(call)) self->ResumeAnimation();
    return 0;
}
int IsAnimationPlaying(IScriptMethodCall& call) {
    Effect* self = Self(call);
    call.PushBool(self && self->IsPlaying());
    return 1;
}
int IsAnimationPaused(IScriptMethodCall& call) {
    Effect* self = Self(call);
    call.PushBool(self && self->IsPaused());
    return 1;
}
int GetNumAnimations(IScriptMethodCall& call) {
    Effect* self = Self(call);
    call.PushInt(self ? self->GetNumAnimations() : 0);
    return 1;
}
int HasAnimation(IScriptMethodCall& call) {
    Effect* self = Self(call);
    call.PushBool(self && self->HasAnimation(call.GetString(1)));
    return 1;
}
int GetCurAnimation(IScriptMethodCall& call) {
    Effect* self = Self(call);
    call.PushString(self ? self->GetCurAnimationName() : "");
    return 1;
}
int GetAnimationName(IScriptMethodCall& call) {
    Effect* self = Self(call);
    call.PushString(self ? self->GetAnimationName(call.GetInt(1)) : "");
    return 1;
}
int GetAnimationLength(IScriptMethodCall& call) {
    Effect* self = Self(call);
    call.PushFloat(self ? self->GetAnimationLength(call.GetString(1)) : 0.0f);
    return 1;
}
int SetAnimationTime(IScriptMethodCall& call) {
    // The script passes a fraction of the cycle, which the effect clamps.
    if (Effect* self = Self(call)) self->SetAnimationTime(call.GetFloat(1));
    return 0;
}
int GetAnimationTime(IScriptMethodCall& call) {
    Effect* self = Self(call);
    call.PushFloat(self ? self->GetAnimationTime() : 0.0f);
    return 1;
}
int SetAnimationSpeed(IScriptMethodCall& call) {
    if (Effect* self = Self(call)) self->SetAnimationSpeed(call.GetFloat(1));
    return 0;
}
int LinkWnd(IScriptMethodCall& call) {
    Effect* self = Self(call);
    // The flags arrive as a signed integer and are reinterpreted as change bits.
    call.PushBool(self && self->LinkWnd(call.GetInt(1), call.GetString(2), uint32_t(call.GetInt(3))));
    return 1;
}
int UnlinkWnd(IScriptMethodCall& call) {
    // An empty name unlinks the window from all objects.
    if (Effect* self = Self(call)) self->UnlinkWnd(call.GetInt(1), call.GetString(2));
    return 0;
}
int LinkLayer(IScriptMethodCall& call) {
    Effect* self = Self(call);
    call.PushBool(
        self && self->LinkLayer(call.GetInt(1), call.GetInt(2), call.GetString(3), uint32_t(call.GetInt(4))));
    return 1;
}
int UnlinkLayer(IScriptMethodCall& call) {
    if (Effect* self = Self(call)) self->UnlinkLayer(call.GetInt(1), call.GetInt(2), call.GetString(3));
    return 0;
}
int HasObject(IScriptMethodCall& call) {
    Effect* self = Self(call);
    call.PushBool(self && self->GetObjIdByName(call.GetString(1)) >= 0);
    return 1;
}
int GetNumObjects(IScriptMethodCall& call) {
    Effect* self = Self(call);
    call.PushInt(self ? self->GetNumObjects() : 0);
    return 1;
}
int GetObjIdByName(IScriptMethodCall& call) {
    Effect* self = Self(call);
    call.PushInt(self ? self->GetObjIdByName(call.GetString(1)) : -1);
    return 1;
}
int GetObjNameById(IScriptMethodCall& call) {
    Effect* self = Self(call);
    call.PushString(self ? self->GetObjNameById(call.GetInt(1)) : "");
    return 1;
}

// One body serves two exports: with true, argument 1 is a name ("GetObjPos"); with false, it is an
// index ("GetObjPosById"). The templates below follow the same scheme.
template <bool kByName> int GetObjPosT(IScriptMethodCall& call) {
    Effect* self = Self(call);
    const EffectObject* object = self ? self->GetObject(ObjectArg(call, *self, kByName)) : nullptr;
    // Gives the unscaled offset inside the effect, not the screen position. A missing object reads
    // as (0, 0), so scripts that need to tell the two apart should ask HasObject first.
    call.PushVec2(object ? Vec2{object->m_x, object->m_y} : Vec2{0.0f, 0.0f});
    return 1;
}
template <bool kByName> int GetObjSizeT(IScriptMethodCall& call) {
    Effect* self = Self(call);
    const EffectObject* object = self ? self->GetObject(ObjectArg(call, *self, kByName)) : nullptr;
    call.PushVec2(object ? Vec2{object->m_w, object->m_h} : Vec2{0.0f, 0.0f});
    return 1;
}
template <bool kByName> int SetObjPosT(IScriptMethodCall& call) {
    Effect* self = Self(call);
    if (!self) return 0;
    // An unknown name gives -1 here, which SetObjPos ignores.
    const int32_t index = ObjectArg(call, *self, kByName);
    self->SetObjPos(index, ArgVec2(call, 2));
    return 0;
}
template <bool kByName> int SetObjSizeT(IScriptMethodCall& call) {
    Effect* self = Self(call);
    if (!self) return 0;
    const int32_t index = ObjectArg(call, *self, kByName);
    self->SetObjSize(index, ArgVec2(call, 2));
    return 0;
}
template <bool kByName> int GetObjAlphaT(IScriptMethodCall& call) {
    Effect* self = Self(call);
    const EffectObject* object = self ? self->GetObject(ObjectArg(call, *self, kByName)) : nullptr;
    // The object's own opacity, without the effect's alpha that links multiply in.
    call.PushInt(object ? object->m_opacity : 0);
    return 1;
}
template <bool kByName> int GetObjRelatedEffectNameT(IScriptMethodCall& call) {
    Effect* self = Self(call);
    call.PushString(self ? self->GetObjRelatedEffectName(ObjectArg(call, *self, kByName)) : "");
    return 1;
}

int SetSpriteTexture(IScriptMethodCall& call) {
    Effect* self = Self(call);
    if (!self) return 0;
    // A sprite that is not found gives -1, and the call then changes nothing.
    const int32_t index = self->GetSpriteIdByName(call.GetString(1));
    self->SetSpriteTexture(index, call.GetInt(2));
    return 0;
}
int GetSpriteTexture(IScriptMethodCall& call) {
    Effect* self = Self(call);
    const EffectSprite* sprite = self ? self->GetSprite(self->GetSpriteIdByName(call.GetString(1))) : nullptr;
    // The same value is returned for an unknown sprite and for a sprite without a texture.
    call.PushInt(sprite ? sprite->texture : kUiNoResource);
    return 1;
}
int Update(IScriptMethodCall& call) {
    // The effect may be destroyed during this call, so self must not be used after it.
    if (Effect* self = Self(call)) self->Update(call.GetFloat(1));
    return 0;
}
int Render(IScriptMethodCall& call) {
    if (Effect* self = Self(call)) self->Render();
    return 0;
}
int GetOwner(IScriptMethodCall& call) {
    Effect* self = Self(call);
    call.PushInt(self ? self->GetOwner() : -1);
    return 1;
}
int SetPos(IScriptMethodCall& call) {
    if (Effect* self = Self(call)) self->SetPos(ArgVec2(call, 1));
    return 0;
}
int SetScale(IScriptMethodCall& call) {
    if (Effect* self = Self(call)) self->SetScale(ArgVec2(call, 1));
    return 0;
}
int GetPos(IScriptMethodCall& call) {
    Effect* self = Self(call);
    call.PushVec2(self ? self->GetPos() : Vec2{0.0f, 0.0f});
    return 1;
}
int GetScale(IScriptMethodCall& call) {
    Effect* self = Self(call);
    // Falls back to a scale of one, the value that changes nothing, rather than zero.
    call.PushVec2(self ? self->GetScale() : Vec2{1.0f, 1.0f});
    return 1;
}
int SetAlpha(IScriptMethodCall& call) {
    // Only the low byte survives in the effect, so negative or large script values wrap: 300 acts
    // as 44.
    if (Effect* self = Self(call)) self->SetAlpha(uint32_t(call.GetInt(1)));
    return 0;
}
int SetColor(IScriptMethodCall& call) {
    if (Effect* self = Self(call)) self->SetColor(uint32_t(call.GetInt(1)));
    return 0;
}
int GetAlpha(IScriptMethodCall& call) {
    Effect* self = Self(call);
    call.PushInt(self ? int32_t(self->GetAlpha()) : 0);
    return 1;
}
int GetColor(IScriptMethodCall& call) {
    Effect* self = Self(call);
    // Pushed unsigned because an alpha of 0x80 or more sets the top bit, which would read as a
    // negative number if signed.
    call.PushUInt(self ? self->GetColor() : 0u);
    return 1;
}
int CalcApproximateRect(IScriptMethodCall& call) {
    Effect* self = Self(call);
    const UiRect rect = self ? self->CalcApproximateRect() : UiRect{};
    // The four-component type just carries the rect: left, top, width and height, in that order.
    call.PushQuat(Quat{rect.left, rect.top, rect.width, rect.height});
    return 1;
}

// Binds script names to the functions above; the by-name and by-index exports are two instances of
// the same template. The null pair marks the end, so new entries must go before it.
const ScriptExportEntry s_effectExports[] = {
    {"GetName", &GetName},
    {"GetFileName", &GetFileName},
    {"StartAnimation", &StartAnimation},
    {"StartAnimationSpeed", &StartAnimationSpeed},
    {"RestartAnimation", &RestartAnimation},
    {"StopAnimation", &StopAnimation},
    {"ResumeAnimation", &ResumeAnimation},
    {"IsAnimationPlaying", &IsAnimationPlaying},
    {"IsAnimationPaused", &IsAnimationPaused},
    {"GetNumAnimations", &GetNumAnimations},
    {"HasAnimation", &HasAnimation},
    {"GetCurAnimation", &GetCurAnimation},
    {"GetAnimationName", &GetAnimationName},
    {"GetAnimationLength", &GetAnimationLength},
    {"SetAnimationTime", &SetAnimationTime},
    {"GetAnimationTime", &GetAnimationTime},
    {"SetAnimationSpeed", &SetAnimationSpeed},
    {"LinkWnd", &LinkWnd},
    {"UnlinkWnd", &UnlinkWnd},
    {"LinkLayer", &LinkLayer},
    {"UnlinkLayer", &UnlinkLayer},
    {"HasObject", &HasObject},
    {"GetNumObjects", &GetNumObjects},
    {"GetObjIdByName", &GetObjIdByName},
    {"GetObjNameById", &GetObjNameById},
    {"GetObjPos", &GetObjPosT<true>},
    {"GetObjSize", &GetObjSizeT<true>},
    {"SetObjPos", &SetObjPosT<true>},
    {"SetObjSize", &SetObjSizeT<true>},
    {"GetObjAlpha", &GetObjAlphaT<true>},
    {"GetObjRelatedEffectName", &GetObjRelatedEffectNameT<true>},
    {"GetObjPosById", &GetObjPosT<false>},
    {"GetObjSizeById", &GetObjSizeT<false>},
    {"SetObjPosById", &SetObjPosT<false>},
    {"SetObjSizeById", &SetObjSizeT<false>},
    {"GetObjAlphaById", &GetObjAlphaT<false>},
    {"GetObjRelatedEffectNameById", &GetObjRelatedEffectNameT<false>},
    {"SetSpriteTexture", &SetSpriteTexture},
    {"GetSpriteTexture", &GetSpriteTexture},
    {"Update", &Update},
    {"Render", &Render},
    {"GetOwner", &GetOwner},
    {"SetPos", &SetPos},
    {"SetScale", &SetScale},
    {"GetPos", &GetPos},
    {"GetScale", &GetScale},
    {"SetAlpha", &SetAlpha},
    {"SetColor", &SetColor},
    {"GetAlpha", &GetAlpha},
    {"GetColor", &GetColor},
    {"CalcApproximateRect", &CalcApproximateRect},
    {nullptr, nullptr},
};

} // namespace effect_methods
} // namespace

// Effects are made from a resource handle, never by class name: the record
// has no create function.
ClassInfo Effect::s_classInfo = {"Effect",
                                 uint32_t(sizeof(Effect)),
                                 nullptr,
                                 &kyvUnk::Destroy,
                                 &kyvUnk::s_classInfo,
                                 -1,
                                 -1,
                                 -1,
                                 effect_methods::s_effectExports,
                                 0,
                                 0};
// Matches the class record without a create function; CreateEffect is the way to make one, as it
// has the resource handle an effect needs.
kyvUnk* Effect::CreateInstance() {
    return nullptr;
}

} // namespace kyv
