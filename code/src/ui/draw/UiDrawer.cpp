// The UI drawer (see UiDrawer.h).
#include "ui/draw/UiDrawer.h"

#include <algorithm>
#include <cmath>

#include "core/Kernel.h"
#include "core/Log.h"
#include "render/CommandStream.h"
#include "render/Material.h"
#include "render/MaterialManager.h"
#include "render/RenderStates.h"
#include "render/ShaderParams.h"
#include "render/Texture.h"
#include "render/TextureManager.h"
#include "script/ScriptCall.h"
#include "text/FontManager.h"
#include "text/ScreenQuadBatch.h"
#include "text/TextDraw.h"
#include "ui/UiManager.h"
#include "ui/UiResourceManager.h"
#include "ui/UiTypes.h"
#include "ui/draw/PacketDrawing.h"
#include "ui/draw/VertexStream.h"
#include "ui/res/UiResourceKinds.h"

namespace kyv {

namespace {

// Draws textured UI quads for native code and for scripts. A draw call resolves a resource handle,
// binds its texture and writes four vertices into a shared screen quad batch, which is drawn with
// the drawer's material when it is flushed. Texture, mask and blend state apply to a whole run of
// quads, so a change of any of them flushes first. Positions are in units of a 1024 by 768 virtual
// screen unless a render target is active. The script functions near the end unpack their
// arguments and forward to the same methods, and one table publishes them.
constexpr float kDrawerVirtualWidth = 1024.0f;
constexpr float kDrawerVirtualHeight = 768.0f;
// Pin User0 of "misc\UI": 3 selects the image techniques (texture colour
// times vertex colour); the text draw state uses 0 and 1.
constexpr uint32_t kImagePinValue = 3;
// Sizes the sampler table as well as the arrays in BeginMask. BeginMask takes exactly three
// handles and three rectangles, so a larger value also needs more parameters there.
constexpr int32_t kDrawerMaxMasks = 3;
// The mask samplers of "misc\UI" by mask index, and the parameter with one
// transform row per mask (UserParam3_Float4).
constexpr uint32_t kDrawerMaskSamplers[kDrawerMaxMasks] = {rend::PARAM_AmbOcclSampler, rend::PARAM_LightmapSampler,
                                               rend::PARAM_ColormapSampler};
constexpr uint32_t kDrawerMaskRows = rend::PARAM_UserParam0_Float4 + 3;
// Kernel event on which the application finishes its worker tasks.
constexpr int32_t kDrawerWaitEvent = UiResourceManager::kWaitForRenderEvent;

// Called before releasing or overwriting something that the render task may still be reading.
// Without a kernel it does nothing.
void DrawerWaitForWorkers() {
    if (Kernel* kernel = GetKernel())
        kernel->Send(Kernel::kAllSubscribers, KernelEvent{kDrawerWaitEvent, 0, 0});
}

// Turns a texture coordinate into signed 16-bit fixed point, stored as its unsigned bit pattern.
// Values beyond the 16-bit range stick at its ends instead of wrapping round to the other side of
// the texture.
inline uint16_t PackUiTexCoord(float value) {
    const float scaled = value * kScreenTexCoordScale;
    // NaN is the one value that differs from itself. The clamp below would let it through, and
    // converting it to an integer is undefined.
    if (!(scaled == scaled)) return 0; // NaN
    const float clamped = std::min(std::max(scaled, -32768.0f), 32767.0f);
    return uint16_t(int16_t(clamped)); // truncation toward zero
}

inline void WriteUiVertex(ScreenVertex& vertex, float x, float y, uint16_t u, uint16_t v, uint32_t colour) {
    vertex.x = x;
    vertex.y = y;
    vertex.u = u;
    vertex.v = v;
    vertex.colour = colour;
}

// ClipRectTcs's body, inlined into the per-quad path.
inline void ClipUiRect(UiRect& rect, const UiRect& clip, float& u0, float& v0, float& u1, float& v1) {
    const float rRight = rect.left + rect.width, rBottom = rect.top + rect.height;
    const float cRight = clip.left + clip.width, cBottom = clip.top + clip.height;
    // The comparisons are strict, so rectangles that merely touch go on to the general path and
    // come out with a zero width or height. For rectangles fully apart the texture coordinates
    // stay as they were.
    if (rect.left > cRight || clip.left > rRight || rect.top > cBottom || clip.top > rBottom) {
        rect = UiRect{};
        return;
    }
    const float left = std::max(rect.left, clip.left), top = std::max(rect.top, clip.top);
    const float right = std::min(rRight, cRight), bottom = std::min(rBottom, cBottom);
    const UiRect result{left, top, right - left, bottom - top};
    if (result.width == 0.0f && result.height == 0.0f) {
        rect = result;
        return;
    }
    // Each edge moves its own coordinate by the share of the rectangle it
    // cut (0 for an edge inside the clip), computed from the coordinates
    // before clipping. No branch per edge: clip edges vary from quad to quad.
    const float su0 = u0, sv0 = v0, su1 = u1, sv1 = v1;
    // A rectangle without extent on an axis gets a factor of 0, which leaves that axis'
    // coordinates unchanged and avoids a division by zero.
    const float perW = rect.width != 0.0f ? 1.0f / rect.width : 0.0f;
    const float perH = rect.height != 0.0f ? 1.0f / rect.height : 0.0f;
    // For example, a rectangle at left 0 with width 100, clipped at left 25 with u from 0 to 1,
    // gets u0 = 0 + 25 * 0.01 * 1 = 0.25. Its right edge is not cut, so u1 stays 1, and the result
    // is 75 wide.
    u0 += (left - rect.left) * perW * (su1 - su0);
    u1 += (rRight - right) * perW * (su0 - su1);
    v0 += (top - rect.top) * perH * (sv1 - sv0);
    v1 += (rBottom - bottom) * perH * (sv0 - sv1);
    rect = result;
}

// Both sides have to be zero. A rectangle with no width but some height does not count as zero
// sized.
bool IsZeroSized(const UiRect& rect) { return rect.width == 0.0f && rect.height == 0.0f; }

} // namespace

// ---------------------------------------------------------------------------
// Life

UiDrawer::UiDrawer() { SetClass(&s_classInfo); }

UiDrawer::~UiDrawer() {
    // Without a material manager the instance went with the materials.
    if (m_material && rend::GetMaterialManager()) rend::ReleaseInstance(m_material);
    m_material = nullptr;
    rend::AssignTexture(m_boundTexture, nullptr);
}

// Returns null while there is no UiManager, so callers have to check the result.
UiDrawer* UiDrawer::Get() {
    const UiManager* manager = UiManager::Get();
    return manager ? manager->GetDrawer() : nullptr;
}

// Builds the instance and sets its User0 pin to the image value. Returns null when there is no
// material manager or when the instance can't be created; Init and RecreateMaterial report either
// case as false.
rend::MaterialInstance* UiDrawer::CreateMaterial() {
    // A run without a renderer (tools, tests of the UI alone) draws nothing.
    if (!rend::GetMaterialManager()) {
        KYV_LOG_INFO("UiDrawer: no renderer, the UI draws nothing");
        return nullptr;
    }
    rend::MaterialInstance* instance = CreateUiMaterialInstance("UiDrawer");
    if (!instance) return nullptr;
    // The pins are edited in a local copy, so that the generation is reset only if the value
    // really changed.
    uint32_t pins = instance->pins;
    rend::SetPinBits(kImagePinValue, rend::PIN_User0, pins);
    if (pins != instance->pins) {
        instance->pins = pins;
        instance->generation = 255; // select the techniques again at the next draw
    }
    return instance;
}

// May be called again: an instance from an earlier call is released before the new one is stored.
// The projection scales are worked out even if no material came back, and the return value tells
// whether there is one.
bool UiDrawer::Init() {
    if (m_material) rend::ReleaseInstance(m_material);
    m_material = CreateMaterial();
    SetupProjection();
    return m_material != nullptr;
}

// Fills in a usable size in every case. On false, meaning no target, a dead handle or a texture
// without a size, the outputs hold the virtual 1024 by 768, and BeginMask relies on that.
bool UiDrawer::TargetSize(float& width, float& height) const {
    width = kDrawerVirtualWidth;
    height = kDrawerVirtualHeight;
    if (m_targetHandle == kUiNoResource) return false;
    const UiResourceTexture* target = FindTexture(m_targetHandle);
    if (!target) return false;
    uint32_t w = 0, h = 0;
    rend::Texture::GetSize(target->GetTexture(), &w, &h);
    if (w == 0 || h == 0) return false;
    width = float(w);
    height = float(h);
    return true;
}

// Sets the material's scale from positions to clip space, and the factors DrawQuadRotated uses to
// go from units to pixels and back. It depends on m_targetHandle, so it has to run again whenever
// that handle changes.
void UiDrawer::SetupProjection() {
    const float screenW = TextScreenSizeCvar("r_width", kDrawerVirtualWidth);
    const float screenH = TextScreenSizeCvar("r_height", kDrawerVirtualHeight);
    float targetW = 0.0f, targetH = 0.0f;
    if (TargetSize(targetW, targetH)) {
        // Pixels of the target, y down like the screen: the shader adds
        // (-1, +1), so y scales by a negative step as on the screen.
        SetUiScreenScale(m_material, 2.0f / screenW, -2.0f / screenH);
        // Positions are already pixels here, so converting them for a rotation must change
        // nothing.
        m_pixelScaleX = m_pixelScaleY = m_unitScaleX = m_unitScaleY = 1.0f;
        return;
    }
    // With the shader's offset of (-1, +1), x = 0 maps to -1 and x = 1024 to 2 - 1 = 1, while y =
    // 0 maps to +1 and y = 768 to -2 + 1 = -1.
    SetUiScreenScale(m_material, 2.0f / kDrawerVirtualWidth, -2.0f / kDrawerVirtualHeight);
    // On a 1920 by 1080 screen the pixel scales are 1.875 and 1.40625. The unit scales below are
    // their reciprocals, so a position taken to pixels and back is unchanged apart from rounding.
    m_pixelScaleX = screenW / kDrawerVirtualWidth;
    m_pixelScaleY = screenH / kDrawerVirtualHeight;
    m_unitScaleX = kDrawerVirtualWidth / screenW;
    m_unitScaleY = kDrawerVirtualHeight / screenH;
}

void UiDrawer::ReleaseMaterial() {
    // The render task may still draw with the instance: let it finish first.
    DrawerWaitForWorkers();
    if (m_material) rend::ReleaseInstance(m_material);
    m_material = nullptr;
    // Forgetting the binding matters for the next instance: if the old handle and texture were
    // kept, Bind would see a match and return without setting the diffuse sampler on the new
    // material.
    m_boundHandle = kUiNoResource;
    rend::AssignTexture(m_boundTexture, nullptr);
}

bool UiDrawer::RecreateMaterial() {
    if (m_material) rend::ReleaseInstance(m_material);
    // The new instance selects the image techniques as the first one did:
    // without the pin it would draw images as glyph pages.
    m_material = CreateMaterial();
    SetupProjection();
    return m_material != nullptr;
}

// ---------------------------------------------------------------------------
// Runs

void UiDrawer::BeginUiDrawing() { m_drawing = true; }

// Flushes before leaving the drawing state, so quads queued during the run are drawn with the
// material state they were queued under.
void UiDrawer::EndUiDrawing() {
    Flush();
    m_drawing = false;
}

// Draws the queued quads with the material as it is now. Any change to texture, masks or blending
// therefore has to come after a flush, or it would also affect quads queued earlier.
void UiDrawer::Flush() { ScreenQuadBatch_Flush(m_material); }

// Resolves a handle to a resource that can be drawn. The type held in the handle is checked first,
// so handles of other kinds are turned away without a lookup. Null also covers a missing manager
// and a resource that has no texture at present.
UiResourceTexture* UiDrawer::FindTexture(int32_t handle) {
    const int32_t type = UiResourceTypeIndex(handle);
    if (type != UiResourceManager::TypeIndexFromFlag(kUiResTexture) &&
        type != UiResourceManager::TypeIndexFromFlag(kUiResDynTexture))
        return nullptr;
    const UiManager* manager = UiManager::Get();
    const UiResourceManager* resources = manager ? manager->GetResources() : nullptr;
    UiResourceTexture* resource = resources ? KyvCast<UiResourceTexture>(resources->GetResource(handle)) : nullptr;
    return resource && resource->GetTexture() ? resource : nullptr;
}

// Makes the resource's texture current and starts a new run only if the device image differs. When
// the image is shared, m_boundHandle and m_boundTexture go on naming the resource bound first. The
// result is true on every path.
bool UiDrawer::Bind(UiResourceTexture& resource, int32_t handle) {
    rend::Texture* texture = resource.GetTexture();
    // A reload may have given the resource another texture under its handle.
    if (handle == m_boundHandle && texture == m_boundTexture) return true;
    // Resources cut from one image share its device texture: no new run.
    if (m_boundTexture && texture->map && m_boundTexture->map &&
        (texture->map == m_boundTexture->map ||
         (texture->map->texture && texture->map->texture == m_boundTexture->map->texture)))
        return true;
    // Must come before the sampler changes: the queued quads belong to the previous texture.
    Flush();
    m_boundHandle = handle;
    rend::AssignTexture(m_boundTexture, texture);
    if (m_material) rend::SetMaterialTexture(m_material, rend::PARAM_DiffuseSampler, texture);
    return true;
}

bool UiDrawer::SetTexture(int32_t handle) {
    UiResourceTexture* resource = FindTexture(handle);
    return resource && Bind(*resource, handle);
}

uint16_t UiDrawer::PackTexCoord(float value) { return PackUiTexCoord(value); }

// Queues a quad whose corners and texture coordinates are final: nothing is clipped, and the
// coordinates are not mapped into the resource's part of the image. Corners run clockwise from the
// top left, as in DrawQuad.
void UiDrawer::QueueQuadOf(UiResourceTexture& resource, int32_t handle, const float x[4], const float y[4],
                           const float u[4], const float v[4], uint32_t colour) {
    // Binding comes before the allocation because it may flush. A quad allocated first would be
    // flushed before its vertices were written.
    Bind(resource, handle);
    ScreenVertex* quad = ScreenQuadBatch_AllocQuad();
    if (!quad) return; // the frame's batch is full (it warns once a frame)
    for (int i = 0; i < 4; ++i) WriteUiVertex(quad[i], x[i], y[i], PackUiTexCoord(u[i]), PackUiTexCoord(v[i]), colour);
}

void UiDrawer::QueueQuad(const float x[4], const float y[4], const float u[4], const float v[4], int32_t handle,
                         uint32_t colour) {
    // A dead handle draws nothing rather than bind a texture that went.
    UiResourceTexture* resource = FindTexture(handle);
    if (resource) QueueQuadOf(*resource, handle, x, y, u, v, colour);
}

// ---------------------------------------------------------------------------
// Quads

void UiDrawer::ClipRectTcs(UiRect& rect, const UiRect& clip, float& u0, float& v0, float& u1, float& v1) {
    ClipUiRect(rect, clip, u0, v0, u1, v1);
}

// Clips, binds and queues one axis-aligned quad. The texture coordinates are fractions of the
// resource's own part of its image, not of the whole texture. Note that the clip rectangle is the
// first parameter and the drawn one the last.
void UiDrawer::DrawQuad(const UiRect& clip, int32_t handle, uint32_t colour, float u0, float v0, float u1, float v1,
                        const UiRect& rect) {
    UiRect r = rect;
    ClipUiRect(r, clip, u0, v0, u1, v1);
    // Tested before the texture lookup, so a quad that is clipped away neither changes the binding
    // nor breaks the current run.
    if (IsZeroSized(r)) return;
    UiResourceTexture* resource = FindTexture(handle);
    if (!resource) return;
    // Bind makes the same comparison itself; doing it here saves the call when consecutive quads
    // use the same handle.
    if (handle != m_boundHandle || resource->GetTexture() != m_boundTexture) Bind(*resource, handle);
    ScreenVertex* quad = ScreenQuadBatch_AllocQuad();
    if (!quad) return; // the frame's batch is full (it warns once a frame)
    // An axis-aligned quad has two coordinates per axis: each packed once.
    const float du = resource->m_u1 - resource->m_u0, dv = resource->m_v1 - resource->m_v0;
    // Clipped fractions are mapped into the resource's part: with m_u0 = 0.5 and m_u1 = 0.75,
    // fractions 0 and 0.5 give 0.5 and 0.5 + 0.25 * 0.5 = 0.625.
    const uint16_t pu0 = PackUiTexCoord(resource->m_u0 + du * u0), pu1 = PackUiTexCoord(resource->m_u0 + du * u1);
    const uint16_t pv0 = PackUiTexCoord(resource->m_v0 + dv * v0), pv1 = PackUiTexCoord(resource->m_v0 + dv * v1);
    const float right = r.left + r.width, bottom = r.top + r.height;
    WriteUiVertex(quad[0], r.left, r.top, pu0, pv0, colour);
    WriteUiVertex(quad[1], right, r.top, pu1, pv0, colour);
    WriteUiVertex(quad[2], right, bottom, pu1, pv1, colour);
    WriteUiVertex(quad[3], r.left, bottom, pu0, pv1, colour);
}

// Tiles the texture at one texel per unit by passing coordinates above 1 to DrawQuad. A rectangle
// 256 wide over a wrapping texture 64 wide gets u1 = 256 / 64 = 4, so four copies. Clipping then
// trims those coordinates in proportion, which keeps the tiles in place.
void UiDrawer::DrawQuadRepeat(const UiRect& rect, const UiRect& clip, int32_t handle, uint32_t colour) {
    if (IsZeroSized(rect) || IsZeroSized(clip)) return;
    const UiResourceTexture* resource = FindTexture(handle);
    if (!resource) return;
    const rend::Texture* texture = resource->GetTexture();
    uint32_t width = 0, height = 0;
    rend::Texture::GetSize(texture, &width, &height);
    // A texture without a size stretches as a clamping one does.
    const float u1 = texture->AddressU() == rend::TADDR_Wrap && width ? rect.width / float(width) : 1.0f;
    // Each axis is decided by itself, so a texture may repeat vertically while it stretches
    // horizontally.
    const float v1 = texture->AddressV() == rend::TADDR_Wrap && height ? rect.height / float(height) : 1.0f;
    DrawQuad(clip, handle, colour, 0.0f, 0.0f, u1, v1, rect);
}

// Draws the resource's full part turned around its centre (cx, cy), with the angle in radians.
// Since y points down, a positive angle turns clockwise on the screen. There is no clipping.
void UiDrawer::DrawQuadRotated(float width, float height, int32_t handle, uint32_t colour, float angle, float cx,
                               float cy) {
    UiResourceTexture* resource = FindTexture(handle);
    if (!resource) return;
    // The rotation is done in pixels because virtual units need not be square. At 1920 by 1080, a
    // 100 by 100 quad is 187.5 by 140.625 pixels; after a quarter turn it is 140.625 by 187.5,
    // which is 75 by about 133.3 units. Rotating in units would distort its shape.
    const float pcx = cx * m_pixelScaleX, pcy = cy * m_pixelScaleY;
    const float hw = width * m_pixelScaleX * 0.5f, hh = height * m_pixelScaleY * 0.5f;
    const float cornerX[4] = {pcx - hw, pcx + hw, pcx + hw, pcx - hw};
    const float cornerY[4] = {pcy - hh, pcy - hh, pcy + hh, pcy + hh};
    const float c = std::cos(angle), s = std::sin(angle);
    float x[4], y[4];
    for (int i = 0; i < 4; ++i) {
        const float dx = cornerX[i] - pcx, dy = cornerY[i] - pcy;
        x[i] = (dx * c - dy * s + pcx) * m_unitScaleX;
        y[i] = (dy * c + dx * s + pcy) * m_unitScaleY;
    }
    const float u[4] = {resource->m_u0, resource->m_u1, resource->m_u1, resource->m_u0};
    const float v[4] = {resource->m_v0, resource->m_v0, resource->m_v1, resource->m_v1};
    QueueQuadOf(*resource, handle, x, y, u, v, colour);
}

// The quad stays axis-aligned at dest and its texture coordinates turn instead. The image is first
// stretched over rect, the coordinates at dest's corners are read off that stretch, and they are
// then rotated around the coordinate found at (cx, cy).
void UiDrawer::DrawQuadRotatedUV(const UiRect& rect, const UiRect& dest, int32_t handle, uint32_t colour,
                                 float angle, float cx, float cy, float u0, float v0, float u1, float v1) {
    // Both sides are divisors in the mapping below, so either being zero ends the call.
    if (rect.width == 0.0f || rect.height == 0.0f) return;
    UiResourceTexture* resource = FindTexture(handle);
    if (!resource) return;
    const float du = resource->m_u1 - resource->m_u0, dv = resource->m_v1 - resource->m_v0;
    const float mu0 = resource->m_u0 + du * u0, mu1 = resource->m_u0 + du * u1;
    const float mv0 = resource->m_v0 + dv * v0, mv1 = resource->m_v0 + dv * v1;
    // The coordinate the stretch over rect gives at a screen point.
    const auto uAt = [&](float px) { return mu0 + (px - rect.left) / rect.width * (mu1 - mu0); };
    const auto vAt = [&](float py) { return mv0 + (py - rect.top) / rect.height * (mv1 - mv0); };
    const float right = dest.left + dest.width, bottom = dest.top + dest.height;
    const float uL = uAt(dest.left), uR = uAt(right), vT = vAt(dest.top), vB = vAt(bottom);
    // The pivot goes through the same mapping as the corners, so the texel under (cx, cy) stays
    // there at any angle, even if the point lies outside dest.
    const float uc = uAt(cx), vc = vAt(cy);
    const float cornerU[4] = {uL, uR, uR, uL};
    const float cornerV[4] = {vT, vT, vB, vB};
    const float c = std::cos(angle), s = std::sin(angle);
    float u[4], v[4];
    for (int i = 0; i < 4; ++i) {
        const float du0 = cornerU[i] - uc, dv0 = cornerV[i] - vc;
        u[i] = du0 * c - dv0 * s + uc;
        v[i] = dv0 * c + du0 * s + vc;
    }
    const float x[4] = {dest.left, right, right, dest.left};
    const float y[4] = {dest.top, dest.top, bottom, bottom};
    QueueQuadOf(*resource, handle, x, y, u, v, colour);
}

// Copies ready-made vertices, with their packed coordinates and colours, straight into the batch
// under one texture. Nothing is clipped or mapped. A stream of 10 vertices gives two quads, and
// its last two vertices are left out.
void UiDrawer::DrawVertexStream(const VertexStream& stream) {
    // Whole quads only: a part quad would shift every later quad of the batch.
    const uint32_t quads = stream.GetSize() / 4;
    if (quads == 0) return;
    UiResourceTexture* resource = FindTexture(stream.GetTexture());
    if (!resource) return;
    Bind(*resource, stream.GetTexture());
    const ScreenVertex* from = stream.GetVertices();
    for (uint32_t q = 0; q < quads; ++q, from += 4) {
        ScreenVertex* quad = ScreenQuadBatch_AllocQuad();
        // Quads copied before the batch filled up stay queued; the rest of the stream is dropped.
        if (!quad) return; // the frame's batch is full (it warns once a frame)
        std::copy(from, from + 4, quad);
    }
}

// ---------------------------------------------------------------------------
// Masks, blend states, targets

void UiDrawer::MaskTransform(const UiRect& rect, float screenW, float screenH, float ru0, float rv0, float ru1,
                             float rv1, float out[4]) {
    // The row takes a mask texture coordinate to a fraction of the screen: fraction = scale * u +
    // offset. With left 256, width 512, a screen 1024 wide and u from 0.5 to 1, the scale is 0.5 /
    // 0.5 = 1 and the offset 0.25 - 0.5 = -0.25, so u = 0.5 lands at 0.25 and u = 1 at 0.75. An
    // empty coordinate range gives a scale of 0 instead of a division by zero.
    const float du = ru1 - ru0, dv = rv1 - rv0;
    const float sx = du != 0.0f ? rect.width / screenW / du : 0.0f;
    const float sy = dv != 0.0f ? rect.height / screenH / dv : 0.0f;
    out[0] = sx;
    out[1] = sy;
    out[2] = rect.left / screenW - sx * ru0;
    out[3] = rect.top / screenH - sy * rv0;
}

// Puts up to three masks over the quads that follow, until EndMask. If the first mask can't be
// resolved, the call returns before the flush and leaves the state as it was.
void UiDrawer::BeginMask(int32_t mask1, int32_t mask2, int32_t mask3, const UiRect& rect1, const UiRect& rect2,
                         const UiRect& rect3) {
    UiResourceTexture* masks[kDrawerMaxMasks] = {FindTexture(mask1), nullptr, nullptr};
    if (!masks[0]) return;
    // The quads queued so far keep the masks they were queued under.
    Flush();
    const int32_t handles[kDrawerMaxMasks] = {mask1, mask2, mask3};
    const UiRect* rects[kDrawerMaxMasks] = {&rect1, &rect2, &rect3};
    int32_t count = 1;
    // The first kUiNoResource ends the list, so a third mask given after an empty second one is
    // ignored. All handles are resolved before the material is touched.
    for (int32_t k = 1; k < kDrawerMaxMasks && handles[k] != kUiNoResource; ++k) {
        masks[k] = FindTexture(handles[k]);
        if (!masks[k]) return; // a dead further mask: no mask becomes active
        count = k + 1;
    }
    if (!m_material) return;
    float screenW = 0.0f, screenH = 0.0f;
    // The result can be ignored, because the virtual size is filled in when no target is active.
    TargetSize(screenW, screenH);
    rend::Vector4 rows[kDrawerMaxMasks];
    for (int32_t k = 0; k < count; ++k) {
        const UiResourceTexture& mask = *masks[k];
        float row[4];
        MaskTransform(*rects[k], screenW, screenH, mask.m_u0, mask.m_v0, mask.m_u1, mask.m_v1, row);
        rows[k] = rend::Vector4{row[0], row[1], row[2], row[3]};
        rend::SetMaterialTexture(m_material, kDrawerMaskSamplers[k], mask.GetTexture());
    }
    // The pin carries the number of active masks, and 0, as EndMask sets it, means none. Rows and
    // samplers share the same mask index.
    rend::SetMaterialPin(m_material, rend::PIN_User2, uint32_t(count));
    rend::SetMaterialFloat4Array(m_material, kDrawerMaskRows, rows, uint32_t(count));
    m_masking = true;
}

// The flush has to come first, so that the quads queued under the masks are still drawn with them.
// Only the pin is reset; the mask textures and rows stay in the material until the next BeginMask
// overwrites them.
void UiDrawer::EndMask() {
    Flush();
    if (m_material) rend::SetMaterialPin(m_material, rend::PIN_User2, 0);
    m_masking = false;
}

// Flushes so that quads already queued keep the previous blend mode. Each call needs a matching
// PopBlend.
void UiDrawer::PushBlend(int32_t mode) {
    Flush();
    // Always a push, so that the caller's pop stays paired with it.
    if (mode < 0 || uint32_t(mode) > rend::kMaxBlendMode) {
        KYV_LOG_WARNING("UiDrawer: blend mode %d refused (0..%u), alpha used", mode, rend::kMaxBlendMode);
        mode = kBlendAlpha;
    }
    rend::PushBlendMode(uint32_t(mode));
}

// The quads queued under the pushed mode have to be drawn before it is taken off.
void UiDrawer::PopBlend() {
    Flush();
    rend::PopBlendMode();
}

void UiDrawer::RenderToTexFinish() {
    // Cleared before SetupProjection, which then finds no target and returns to the virtual screen
    // scales.
    m_targetHandle = kUiNoResource;
    SetupProjection();
    Flush();
    // The end command is skipped if none could be appended; the fonts are switched back either
    // way.
    if (rend::RenderCommand* command = rend::AppendCommand(rend::RenderOp::EndRenderToTex)) command->p1 = 1;
    if (FontManager* fonts = GetFontManager()) fonts->UseVirtualScreen();
}

// Loads another image file into the texture object behind a handle. Returns false for a null or
// empty name, for a dead handle, or if the load fails.
bool UiDrawer::RemapTexture(const char* fileName, int32_t handle) {
    if (!fileName || !fileName[0]) return false;
    UiResourceTexture* resource = FindTexture(handle);
    if (!resource) return false;
    // The render task may be sampling the image about to be replaced.
    DrawerWaitForWorkers();
    rend::Texture* texture = resource->GetTexture();
    // Loading into the existing object, with its own flags, keeps the handle and the current
    // binding pointing at the same texture.
    return rend::Texture::Load(fileName, texture, texture->FlagsByte());
}

// ---------------------------------------------------------------------------
// Script methods

namespace {

// Argument 0 is the drawer itself, so the script's own arguments start at index 1. The callers
// treat null as nothing to do.
UiDrawer* DrawerSelf(IScriptMethodCall& call) { return static_cast<UiDrawer*>(call.GetObject(0, UiDrawer::s_classInfo)); }

// Reads left, top, width and height from four consecutive arguments, so the next free index is
// first + 4.
UiRect DrawerRectArgs(IScriptMethodCall& call, int32_t first) {
    return UiRect{call.GetFloat(first), call.GetFloat(first + 1), call.GetFloat(first + 2), call.GetFloat(first + 3)};
}

// A rectangle passed as one quaternion argument: its four components are left, top, width and
// height, not a rotation.
UiRect DrawerQuatArg(IScriptMethodCall& call, int32_t i) {
    const float* q = call.GetQuat(i);
    return UiRect{q[0], q[1], q[2], q[3]};
}

// Script integers are signed, so a colour with its top bit set arrives negative; the cast keeps
// the bits, and -1 becomes 0xFFFFFFFF.
uint32_t DrawerColourArg(IScriptMethodCall& call, int32_t i) { return uint32_t(call.GetInt(i)); }

// The return value of these functions is the number of results pushed for the script: 0 here, 1 in
// those that push a quaternion or an object.
int DrawerBeginUiDrawing(IScriptMethodCall& call) {
    if (UiDrawer* self = DrawerSelf(call)) self->BeginUiDrawing();
    return 0;
}

int DrawerEndUiDrawing(IScriptMethodCall& call) {
    if (UiDrawer* self = DrawerSelf(call)) self->EndUiDrawing();
    return 0;
}

int DrawerDrawImagedRect(IScriptMethodCall& call) {
    UiDrawer* self = DrawerSelf(call);
    if (!self) return 0;
    // Arguments 1 to 4 are the rectangle, 5 to 8 the clip, 9 the texture, 10 the colour and 11 to
    // 14 the texture coordinates. The script passes the rectangle first, whereas DrawQuad takes
    // the clip first.
    const UiRect rect = DrawerRectArgs(call, 1), clip = DrawerRectArgs(call, 5);
    const int32_t texture = call.GetInt(9);
    const uint32_t colour = DrawerColourArg(call, 10);
    self->DrawQuad(clip, texture, colour, call.GetFloat(11), call.GetFloat(12), call.GetFloat(13), call.GetFloat(14),
                   rect);
    return 0;
}

int DrawerDrawImagedRectRepeat(IScriptMethodCall& call) {
    UiDrawer* self = DrawerSelf(call);
    if (!self) return 0;
    const UiRect rect = DrawerRectArgs(call, 1), clip = DrawerRectArgs(call, 5);
    self->DrawQuadRepeat(rect, clip, call.GetInt(9), DrawerColourArg(call, 10));
    return 0;
}

int DrawerDrawImagedRectRotated(IScriptMethodCall& call) {
    UiDrawer* self = DrawerSelf(call);
    if (!self) return 0;
    self->DrawQuadRotated(call.GetFloat(1), call.GetFloat(2), call.GetInt(3), DrawerColourArg(call, 4), call.GetFloat(5),
                          call.GetFloat(6), call.GetFloat(7));
    return 0;
}

int DrawerDrawImagedRectRotatedUV(IScriptMethodCall& call) {
    UiDrawer* self = DrawerSelf(call);
    if (!self) return 0;
    const UiRect rect = DrawerQuatArg(call, 1), dest = DrawerQuatArg(call, 2);
    self->DrawQuadRotatedUV(rect, dest, call.GetInt(3), DrawerColourArg(call, 4), call.GetFloat(5), call.GetFloat(6),
                            call.GetFloat(7), call.GetFloat(8), call.GetFloat(9), call.GetFloat(10),
                            call.GetFloat(11));
    return 0;
}

int DrawerDrawImagedRectGeneral(IScriptMethodCall& call) {
    UiDrawer* self = DrawerSelf(call);
    if (!self) return 0;
    float x[4], y[4], u[4], v[4];
    // Positions come as x, y pairs in arguments 1 to 8 and texture coordinates as u, v pairs in 9
    // to 16. The last corner, i = 3, reads x from 7, y from 8, u from 15 and v from 16.
    for (int32_t i = 0; i < 4; ++i) {
        x[i] = call.GetFloat(1 + 2 * i);
        y[i] = call.GetFloat(2 + 2 * i);
        u[i] = call.GetFloat(9 + 2 * i);
        v[i] = call.GetFloat(10 + 2 * i);
    }
    self->QueueQuad(x, y, u, v, call.GetInt(17), DrawerColourArg(call, 18));
    return 0;
}

// Needs no drawer, as the clipping is static. The 0 to 1 coordinates are placeholders whose
// clipped values are dropped.
int DrawerClipRect(IScriptMethodCall& call) {
    UiRect rect = DrawerRectArgs(call, 1);
    const UiRect clip = DrawerRectArgs(call, 5);
    float u0 = 0.0f, v0 = 0.0f, u1 = 1.0f, v1 = 1.0f;
    UiDrawer::ClipRectTcs(rect, clip, u0, v0, u1, v1);
    call.PushQuat(Quat{rect.left, rect.top, rect.width, rect.height});
    return 1;
}

// The counterpart of DrawerClipRect for the same clip: it pushes just the adjusted coordinates, in
// the order u0, v0, u1, v1, and drops the clipped rectangle.
int DrawerClipRectTcs(IScriptMethodCall& call) {
    UiRect rect = DrawerRectArgs(call, 1);
    const UiRect clip = DrawerRectArgs(call, 5);
    float u0 = call.GetFloat(9), v0 = call.GetFloat(10), u1 = call.GetFloat(11), v1 = call.GetFloat(12);
    UiDrawer::ClipRectTcs(rect, clip, u0, v0, u1, v1);
    call.PushQuat(Quat{u0, v0, u1, v1});
    return 1;
}

int DrawerBeginMask(IScriptMethodCall& call) {
    UiDrawer* self = DrawerSelf(call);
    if (!self) return 0;
    const int32_t mask = call.GetInt(1);
    const UiRect rect = DrawerQuatArg(call, 2);
    // The first kUiNoResource stops BeginMask's loop after one mask, so the two empty rectangles
    // are never used.
    self->BeginMask(mask, kUiNoResource, kUiNoResource, rect, UiRect{}, UiRect{});
    return 0;
}

int DrawerBeginMask2(IScriptMethodCall& call) {
    UiDrawer* self = DrawerSelf(call);
    if (!self) return 0;
    const int32_t mask1 = call.GetInt(1), mask2 = call.GetInt(2);
    // All mask handles come before the rectangles, so the index of the first rectangle shifts with
    // the number of masks: 2, 3 or 4.
    const UiRect rect1 = DrawerQuatArg(call, 3), rect2 = DrawerQuatArg(call, 4);
    self->BeginMask(mask1, mask2, kUiNoResource, rect1, rect2, UiRect{});
    return 0;
}

int DrawerBeginMask3(IScriptMethodCall& call) {
    UiDrawer* self = DrawerSelf(call);
    if (!self) return 0;
    const int32_t mask1 = call.GetInt(1), mask2 = call.GetInt(2), mask3 = call.GetInt(3);
    const UiRect rect1 = DrawerQuatArg(call, 4), rect2 = DrawerQuatArg(call, 5), rect3 = DrawerQuatArg(call, 6);
    self->BeginMask(mask1, mask2, mask3, rect1, rect2, rect3);
    return 0;
}

int DrawerEndMask(IScriptMethodCall& call) {
    if (UiDrawer* self = DrawerSelf(call)) self->EndMask();
    return 0;
}

int DrawerPushBlend(IScriptMethodCall& call) {
    if (UiDrawer* self = DrawerSelf(call)) self->PushBlend(call.GetInt(1));
    return 0;
}

int DrawerPopBlend(IScriptMethodCall& call) {
    if (UiDrawer* self = DrawerSelf(call)) self->PopBlend();
    return 0;
}

int DrawerRenderToTexFinish(IScriptMethodCall& call) {
    if (UiDrawer* self = DrawerSelf(call)) self->RenderToTexFinish();
    return 0;
}

int DrawerCreateVertexStream(IScriptMethodCall& call) {
    // One result is pushed in either case, and it is null if there is no drawer. The script should
    // hand the stream to DrawerReleaseVertexStream unless a layer comes to own it.
    call.PushObject(DrawerSelf(call) ? new VertexStream() : nullptr);
    return 1;
}

// A stream a layer owns goes with its layer, never here.
int DrawerReleaseVertexStream(IScriptMethodCall& call) {
    VertexStream* stream = static_cast<VertexStream*>(call.GetObject(1, VertexStream::s_classInfo));
    if (stream && !stream->IsOwnedByLayer()) kyvUnk::Destroy(stream);
    return 0;
}

int DrawerDrawVertexStream(IScriptMethodCall& call) {
    UiDrawer* self = DrawerSelf(call);
    VertexStream* stream = static_cast<VertexStream*>(call.GetObject(1, VertexStream::s_classInfo));
    if (self && stream) self->DrawVertexStream(*stream);
    return 0;
}

int DrawerCreatePacketDrawing(IScriptMethodCall& call) {
    call.PushObject(DrawerSelf(call) ? new PacketDrawing() : nullptr);
    return 1;
}

// Follows the same ownership rule as the vertex streams: a drawing owned by a layer is left alone,
// and so is a null argument.
int DrawerReleasePacketDrawing(IScriptMethodCall& call) {
    PacketDrawing* drawing = static_cast<PacketDrawing*>(call.GetObject(1, PacketDrawing::s_classInfo));
    if (drawing && !drawing->IsOwnedByLayer()) kyvUnk::Destroy(drawing);
    return 0;
}

// The outcome of the load is not passed on, so the script can't tell a failed replacement from a
// successful one.
int DrawerRemapTexture(IScriptMethodCall& call) {
    UiDrawer* self = DrawerSelf(call);
    if (!self) return 0;
    const char* fileName = call.GetString(1);
    self->RemapTexture(fileName, call.GetInt(2));
    return 0;
}

// Pairs the names scripts call with the functions above. The null pair marks the end, so new
// entries have to go before it.
const ScriptExportEntry s_drawerExports[] = {
    {"BeginUiDrawing", &DrawerBeginUiDrawing},
    {"EndUiDrawing", &DrawerEndUiDrawing},
    {"DrawImagedRect", &DrawerDrawImagedRect},
    {"DrawImagedRectRepeat", &DrawerDrawImagedRectRepeat},
    {"DrawImagedRectRotated", &DrawerDrawImagedRectRotated},
    {"DrawImagedRectRotatedUV", &DrawerDrawImagedRectRotatedUV},
    {"DrawImagedRectGeneral", &DrawerDrawImagedRectGeneral},
    {"ClipRect", &DrawerClipRect},
    {"ClipRectTcs", &DrawerClipRectTcs},
    {"BeginMask", &DrawerBeginMask},
    {"BeginMask2", &DrawerBeginMask2},
    {"BeginMask3", &DrawerBeginMask3},
    {"EndMask", &DrawerEndMask},
    {"PushBlend", &DrawerPushBlend},
    {"PopBlend", &DrawerPopBlend},
    {"CreateVertexStream", &DrawerCreateVertexStream},
    {"ReleaseVertexStream", &DrawerReleaseVertexStream},
    {"DrawVertexStream", &DrawerDrawVertexStream},
    {"CreatePacketDrawing", &DrawerCreatePacketDrawing},
    {"ReleasePacketDrawing", &DrawerReleasePacketDrawing},
    {"RenderToTexFinish", &DrawerRenderToTexFinish},
    {"RemapTexture", &DrawerRemapTexture},
    {nullptr, nullptr},
};

} // namespace

// Ties the export table to the class, so it has to come after the table's definition.
KYV_IMPLEMENT_CLASS(UiDrawer, kyvUnk, s_drawerExports)

} // namespace kyv
