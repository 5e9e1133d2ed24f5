#pragma once
// The UI drawer: the UI's one 2D drawing service. It clips rectangles and
// their texture coordinates, maps coordinates into the region a texture
// resource covers of its texture, appends quads to the shared screen quad
// batch and submits them as one draw with the UI material ("misc\UI") each
// time the texture, the blend state or the masks change, so quads reach the
// screen in call order. It also sets up to three mask textures on the
// material and keeps the projection of the 1024 x 768 virtual screen onto
// the render target. Text does not go through it: text layers end the
// drawer's run and let the font manager draw.
//
// The UI manager owns the one instance (named object "UiDrawer"). Main
// thread only: draws and state changes are recorded into the render command
// stream and run later by the render pass.
#include <cstdint>

#include "core/ClassInfo.h"
#include "ui/UiHelpers.h"

namespace kyv {

namespace rend {
struct Texture;
struct MaterialInstance;
} // namespace rend

class UiResourceTexture;
class VertexStream;

class UiDrawer : public kyvUnk {
    KYV_DECLARE_CLASS(UiDrawer)
public:
    // Blend states of the render system (UI drawing runs with kBlendAlpha).
    static constexpr int32_t kBlendAlpha = 2;

    UiDrawer();
    ~UiDrawer() override;
    UiDrawer(const UiDrawer&) = delete;
    UiDrawer& operator=(const UiDrawer&) = delete;

    // The drawer of the UI manager, or null.
    static UiDrawer* Get();

    // Texture coordinate to the batch's 16-bit field: value x 2048 truncated
    // toward zero, read back as a signed value (-16 <= value < 16); values
    // beyond that range are clamped to its ends, NaN gives 0.
    static uint16_t PackTexCoord(float value);
    // The live TEXTURE or DYN_TEXTURE resource of a handle that holds a
    // texture, or null (also without a UI manager).
    static UiResourceTexture* FindTexture(int32_t handle);

    // Creates the material instance, sets up the projection. False when the
    // material cannot be had (nothing then draws).
    bool Init();
    void SetupProjection();
    // Before and after a reload of textures: the material is dropped (after
    // the worker tasks finished with it) and made again.
    void ReleaseMaterial();
    bool RecreateMaterial();

    void BeginUiDrawing();
    // Submits the queued quads.
    void EndUiDrawing();
    bool IsDrawing() const { return m_drawing; }
    // Submits the quads queued since the last submission.
    void Flush();

    // Binds a texture resource's texture (submitting the queued quads first
    // unless it shares the bound device texture). False, binding unchanged,
    // for a handle that names no live texture resource with a texture.
    bool SetTexture(int32_t handle);
    // Four corners (top-left, top-right, bottom-right, bottom-left) with
    // their texture coordinates as given: no clipping, no region mapping.
    // Nothing for a dead handle, or when the batch is full (the batch warns).
    void QueueQuad(const float x[4], const float y[4], const float u[4], const float v[4], int32_t handle,
                   uint32_t colour);
    // The quad rect with coordinates u0..v1 (fractions of the resource's
    // region), clipped to clip. Nothing for a dead or non-texture handle or a
    // clipped quad without extent.
    void DrawQuad(const UiRect& clip, int32_t handle, uint32_t colour, float u0, float v0, float u1, float v1,
                  const UiRect& rect);
    // Tiled: along a wrapping axis one texel per virtual-screen unit, along a
    // clamping axis stretched.
    void DrawQuadRepeat(const UiRect& rect, const UiRect& clip, int32_t handle, uint32_t colour);
    // A width x height quad turned by angle (radians) about its centre
    // (cx, cy), with the resource's whole region; no clipping. The turn is
    // made in pixels, so the quad keeps its shape on any screen.
    void DrawQuadRotated(float width, float height, int32_t handle, uint32_t colour, float angle, float cx,
                         float cy);
    // The picture of the handle over rect (coordinates u0..v1) seen through
    // dest, turned by angle about the point (cx, cy): the coordinates turn,
    // the quad stays. Nothing for an empty rect.
    void DrawQuadRotatedUV(const UiRect& rect, const UiRect& dest, int32_t handle, uint32_t colour, float angle,
                           float cx, float cy, float u0, float v0, float u1, float v1);
    // Masks 2 and 3 are -1 when unused.
    void BeginMask(int32_t mask1, int32_t mask2, int32_t mask3, const UiRect& rect1, const UiRect& rect2,
                   const UiRect& rect3);
    void EndMask();
    bool IsMasking() const { return m_masking; }
    void PushBlend(int32_t mode);
    void PopBlend();
    // Binds the stream's texture and copies its whole quads (a trailing part
    // quad is left out) into the batch as they are. Nothing for an empty
    // stream or a dead texture; quads past the batch's room are dropped.
    void DrawVertexStream(const VertexStream& stream);
    // Back to drawing on the screen after drawing into a texture.
    void RenderToTexFinish();
    // Loads the image file (a data name) into the texture of the handle, so
    // every user of that resource shows it. False for a dead handle (nothing
    // changes) or when the file does not load.
    bool RemapTexture(const char* fileName, int32_t handle);

    // Clips rect and its coordinates to clip; rect becomes (0, 0, 0, 0) when
    // they do not overlap.
    static void ClipRectTcs(UiRect& rect, const UiRect& clip, float& u0, float& v0, float& u1, float& v1);
    // The mask transform (sx, sy, ox, oy) of a mask rectangle over a screen of
    // screenW x screenH units and a resource region: the region's texture
    // coordinate (u, v) lies at the screen fraction (u sx + ox, v sy + oy).
    // A region without extent gives 0 for its scale.
    static void MaskTransform(const UiRect& rect, float screenW, float screenH, float ru0, float rv0, float ru1,
                              float rv1, float out[4]);

    rend::MaterialInstance* GetMaterial() const { return m_material; }
    float GetPixelScaleX() const { return m_pixelScaleX; }
    float GetPixelScaleY() const { return m_pixelScaleY; }
    float GetUnitScaleX() const { return m_unitScaleX; }
    float GetUnitScaleY() const { return m_unitScaleY; }
    int32_t GetBoundTextureHandle() const { return m_boundHandle; }

private:
    // The "misc\UI" instance with its image technique selected, or null.
    static rend::MaterialInstance* CreateMaterial();
    // QueueQuad for a resolved resource.
    void QueueQuadOf(UiResourceTexture& resource, int32_t handle, const float x[4], const float y[4],
                     const float u[4], const float v[4], uint32_t colour);
    bool Bind(UiResourceTexture& resource, int32_t handle);
    // The size masks and the projection use: the live target texture's, or
    // the virtual screen's.
    bool TargetSize(float& width, float& height) const;

    rend::MaterialInstance* m_material = nullptr;
    int32_t m_boundHandle = -1;
    // Held with a reference, so a texture whose resource went meanwhile is
    // never read after it was freed.
    rend::Texture* m_boundTexture = nullptr;
    bool m_masking = false;
    bool m_drawing = false;
    float m_pixelScaleX = 1.0f;
    float m_pixelScaleY = 1.0f;
    float m_unitScaleX = 1.0f;
    float m_unitScaleY = 1.0f;
    int32_t m_targetHandle = -1;
};

} // namespace kyv
