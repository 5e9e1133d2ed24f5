#pragma once
// The text draw state: turns a laid-out and clipped TextLayoutBuffer into
// glyph quads of the screen quad batch and records the render commands that
// draw them with an instance of the material pattern "misc\UI". Partly
// visible characters are cut by shortening their quads and texture
// coordinates (no scissor). Up to three mask textures can modulate the text.
// The font manager embeds one after its layout buffer.
//
// Coordinates are the 1024 x 768 virtual screen, or screen pixels after
// UseScreenPixels. All glyphs of one draw that share a texture page go out as
// one indexed draw; a draw is recorded only when the page or the masks change
// or the text ends.
// Threads: main thread only.
#include <cstdint>

namespace kyv::rend {
struct MaterialInstance;
struct Texture;
} // namespace kyv::rend

namespace kyv {

class FontInternal;
class TextLayoutBuffer;
struct TextRect;

// The render blend mode pushed around every draw unless SetBlendMode says
// otherwise.
constexpr int32_t kTextDefaultBlendMode = 2;
// The virtual screen.
constexpr float kTextVirtualWidth = 1024.0f;
constexpr float kTextVirtualHeight = 768.0f;
// Mask textures at most.
constexpr uint32_t kTextMaxMasks = 3;

class TextDrawState {
public:
    TextDrawState() = default;
    ~TextDrawState();
    TextDrawState(const TextDrawState&) = delete;
    TextDrawState& operator=(const TextDrawState&) = delete;

    // Releases the instance held, creates a material of "misc\UI" and an
    // instance of it (one reference held), sets its pin User0 to 1 and runs
    // the projection update. True; false (with an ERROR line, no instance)
    // when the pattern is missing or the instance cannot be made: drawing then
    // writes and records nothing.
    bool Setup();
    // Drops the reference on the instance; the state stays usable after a
    // later Setup.
    void Release();
    // Writes the screen transform into the instance's UserParam0_Float4 and
    // recomputes the four scale factors from r_width / r_height (pixel or
    // virtual coordinates).
    void UpdateProjection();

    // Draws the characters of text that the buffer's visible runs cover, with
    // the atlas's glyphs. Nothing without an atlas, with an empty text, a
    // buffer without lines, or a buffer whose runs point past the text (laid
    // out for another text). Records: blend push, page bindings and pins,
    // draws, blend pop.
    void Draw(const TextLayoutBuffer& buffer, const char* text, const FontInternal* atlas);

    // Stores the blend mode of the next draws; a mode outside 0..7 is refused
    // (WARNING line, mode unchanged).
    void SetBlendMode(int32_t mode);
    void SetPixelAlign(bool alignX, bool alignY) {
        m_alignX = alignX;
        m_alignY = alignY;
    }
    void UseScreenPixels();
    void UseVirtualScreen();

    // Masks: rects in the current coordinates. Nothing without the first
    // texture; the mask count is the highest element bound (1, 2 or 3).
    void SetMaskTexture(rend::Texture* texture, const TextRect& rect);
    void SetMaskTextures2(rend::Texture* texture1, const TextRect& rect1, rend::Texture* texture2,
                          const TextRect& rect2);
    void SetMaskTextures3(rend::Texture* texture1, const TextRect& rect1, rend::Texture* texture2,
                          const TextRect& rect2, rend::Texture* texture3, const TextRect& rect3);
    // Flushes the pending quads and records mask count 0 (the textures stay
    // bound).
    void ClearMaskTextures();

    // Accessors.
    rend::MaterialInstance* GetMaterial() const { return m_material; }
    rend::Texture* GetCurrentPage() const { return m_currentPage; }
    int32_t GetBlendMode() const { return m_blendMode; }
    bool IsDrawing() const { return m_drawing; }
    bool UsesScreenPixels() const { return m_pixelCoordinates; }
    bool IsMasked() const { return m_masked; }
    bool GetAlignX() const { return m_alignX; }
    bool GetAlignY() const { return m_alignY; }
    float GetVirtualPerPixelX() const { return m_virtualPerPixelX; }
    float GetVirtualPerPixelY() const { return m_virtualPerPixelY; }
    float GetPixelsPerVirtualX() const { return m_pixelsPerVirtualX; }
    float GetPixelsPerVirtualY() const { return m_pixelsPerVirtualY; }

private:
    void FlushPending();
    void SetMasks(rend::Texture* const* textures, const TextRect* const* rects, uint32_t count);

    rend::MaterialInstance* m_material = nullptr;
    rend::Texture* m_currentPage = nullptr; // identity only: no reference held
    int32_t m_blendMode = kTextDefaultBlendMode;
    bool m_drawing = false;
    bool m_pixelCoordinates = false;
    bool m_masked = false;
    bool m_alignX = true;
    bool m_alignY = true;
    float m_virtualPerPixelX = 1.0f;
    float m_virtualPerPixelY = 1.0f;
    float m_pixelsPerVirtualX = 1.0f;
    float m_pixelsPerVirtualY = 1.0f;
};

// Creates the "misc\UI" material and an instance of it with one reference
// held and pin User0 set to 1 (the shared set-up of the text draw state and
// the debug text). Null (with an ERROR line naming the caller) when the
// pattern is missing or the instance cannot be made.
rend::MaterialInstance* CreateUiMaterialInstance(const char* owner);
// Writes the screen transform {scaleX, scaleY, 0, 0} into the instance's
// UserParam0_Float4; nothing for a null instance or one without it.
void SetUiScreenScale(rend::MaterialInstance* instance, float scaleX, float scaleY);
// A screen cvar (r_width, r_height) as a number; fallback when it is
// missing, not finite or below 1, so that no scale divides by zero.
float TextScreenSizeCvar(const char* name, float fallback);

} // namespace kyv
