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

class UiResourceManager;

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
    // unless it shares the bound device texture).
    void SetTexture(int32_t handle);
    // Four corners (top-left, top-right, bottom-right, bottom-left) with
    // their texture coordinates as given: no clipping, no region mapping.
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
    // Masks 2 and 3 are -1 when unused.
    void BeginMask(int32_t mask1, int32_t mask2, int32_t mask3, const UiRect& rect1, const UiRect& rect2,
                   const UiRect& rect3);
    void EndMask();
    bool IsMasking() const { return m_masking; }
    void PushBlend(int32_t mode);
    void PopBlend();
    // Back to drawing on the screen after drawing into a texture.
    void RenderToTexFinish();

    // Clips rect and its coordinates to clip; rect becomes (0, 0, 0, 0) when
    // they do not overlap.
    static void ClipRectTcs(UiRect& rect, const UiRect& clip, float& u0, float& v0, float& u1, float& v1);

    rend::MaterialInstance* GetMaterial() const { return m_material; }
    float GetPixelScaleX() const { return m_pixelScaleX; }
    float GetPixelScaleY() const { return m_pixelScaleY; }
    float GetUnitScaleX() const { return m_unitScaleX; }
    float GetUnitScaleY() const { return m_unitScaleY; }
    int32_t GetBoundTextureHandle() const { return m_boundHandle; }

private:
    rend::MaterialInstance* m_material = nullptr;
    int32_t m_boundHandle = -1;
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
