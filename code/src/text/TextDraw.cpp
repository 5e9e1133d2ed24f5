/*
 * Draws laid-out text: walks a layout's lines and runs, turns the visible glyphs into textured
 * quads in the shared screen quad batch and records the draws with a material of the UI pattern.
 * Setup must succeed first, since Draw and the mask calls do nothing without the material. One
 * batch draw covers all pending quads with a single material state, so a change of font page or
 * masks flushes first. The factors kept by UpdateProjection also drive the pixel alignment in
 * Draw.
 */
#include "text/TextDraw.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/Cvar.h"
#include "core/Log.h"
#include "text/FontInternal.h"
#include "text/ScreenQuadBatch.h"
#include "text/TextLayout.h"
#include "render/CommandStream.h"
#include "render/Material.h"
#include "render/MaterialManager.h"
#include "render/MaterialParams.h"
#include "render/RenderStates.h"
#include "render/ShaderParams.h"

namespace kyv {

namespace {

constexpr const char* kUiPatternName = "misc\\UI";

// The mask samplers of the "misc\UI" pattern, by mask index, and the
// parameter holding one rectangle row per mask.
constexpr uint32_t kMaskSamplers[kTextMaxMasks] = {rend::PARAM_AmbOcclSampler, rend::PARAM_LightmapSampler,
                                                   rend::PARAM_ColormapSampler};
constexpr uint32_t kMaskRects = rend::PARAM_UserParam0_Float4 + 3; // UserParam3_Float4

void WriteVertex(ScreenVertex& v, float x, float y, float u, float tv, uint32_t colour) {
    v.x = x;
    v.y = y;
    v.u = ScreenQuadBatch_PackTexCoord(u);
    v.v = ScreenQuadBatch_PackTexCoord(tv);
    v.colour = colour;
}

} // namespace

// A missing cvar, a value below 1 and a NaN or infinite one all give the fallback.
// UpdateProjection divides by the result, so a zero must not get through.
float TextScreenSizeCvar(const char* name, float fallback) {
    const Cvar* cvar = FindCvar(name);
    const float value = cvar ? cvar->GetFloat() : 0.0f;
    return std::isfinite(value) && value >= 1.0f ? value : fallback;
}

// Does nothing without an instance, which lets the coordinate mode be chosen before Setup has
// created the material.
void SetUiScreenScale(rend::MaterialInstance* instance, float scaleX, float scaleY) {
    if (!instance) return;
    rend::MaterialParam* slot = rend::MaterialInstance::FindParam(rend::PARAM_UserParam0_Float4, instance);
    if (slot) rend::MaterialParam::SetFloat4(rend::Vector4{scaleX, scaleY, 0.0f, 0.0f}, slot);
}

// The returned instance carries a reference taken here, which the caller gives back with
// ReleaseInstance. A failure logs an ERROR line naming the owner and returns null.
rend::MaterialInstance* CreateUiMaterialInstance(const char* owner) {
    rend::MaterialManager* manager = rend::GetMaterialManager();
    if (!manager) {
        KYV_LOG_ERROR("%s: no material manager for the pattern '%s'", owner, kUiPatternName);
        return nullptr;
    }
    // FindPattern answers the default pattern (with its own ERROR) for a
    // missing one; text drawn with it would be garbage.
    rend::MaterialPattern* pattern = manager->FindPattern(kUiPatternName);
    if (!pattern || pattern == manager->DefaultPattern()) {
        KYV_LOG_ERROR("%s: material pattern '%s' not found", owner, kUiPatternName);
        return nullptr;
    }
    rend::Material* material = rend::MaterialPattern::CreateMaterial(pattern);
    rend::MaterialInstance* instance = material ? rend::CreateMaterialInstance(material) : nullptr;
    if (!instance) {
        KYV_LOG_ERROR("%s: cannot create an instance of '%s'", owner, kUiPatternName);
        return nullptr;
    }
    rend::AddRefInstance(instance);
    // The pins are edited in a copy, so that the techniques are selected again only when the bits
    // really change.
    uint32_t pins = instance->pins;
    rend::SetPinBits(1, rend::PIN_User0, pins);
    if (pins != instance->pins) {
        instance->pins = pins;
        instance->generation = 255; // select the techniques again at the next draw
    }
    return instance;
}

TextDrawState::~TextDrawState() {
    // Without a material manager the instance went with the materials.
    if (rend::GetMaterialManager())
        Release();
    m_material = nullptr;
}

// May be called again: the old material goes first. The scale is stored in the material, so it is
// written anew for the fresh one, in whichever coordinate mode was chosen before.
bool TextDrawState::Setup() {
    Release();
    m_material = CreateUiMaterialInstance("TextDrawState::Setup");
    if (!m_material) return false;
    UpdateProjection();
    return true;
}

void TextDrawState::Release() {
    if (m_material) rend::ReleaseInstance(m_material);
    m_material = nullptr;
    // Forgetting the page makes the next Draw bind its texture to the new material instead of
    // taking it as already bound.
    m_currentPage = nullptr;
    m_drawing = false;
    m_masked = false;
}

// Sets the material's scale and the factors between virtual units and pixels. The screen size is
// read only when this runs, so a change of r_width or r_height has no effect until the next call.
void TextDrawState::UpdateProjection() {
    const float width = TextScreenSizeCvar("r_width", kTextVirtualWidth);
    const float height = TextScreenSizeCvar("r_height", kTextVirtualHeight);
    if (m_pixelCoordinates) {
        // y grows downwards in pixels as in virtual units: the same sign.
        SetUiScreenScale(m_material, 2.0f / width, -2.0f / height);
        m_virtualPerPixelX = m_virtualPerPixelY = 1.0f;
        m_pixelsPerVirtualX = m_pixelsPerVirtualY = 1.0f;
    } else {
        // The same 2 / size rule for a screen of 1024 by 768 units, whatever the real resolution.
        SetUiScreenScale(m_material, 1.0f / 512.0f, -1.0f / 384.0f);
        m_virtualPerPixelX = kTextVirtualWidth / width;
        m_virtualPerPixelY = kTextVirtualHeight / height;
        m_pixelsPerVirtualX = width * (1.0f / kTextVirtualWidth);
        m_pixelsPerVirtualY = height * (1.0f / kTextVirtualHeight);
    }
}

// A refused mode leaves the previous one in force; an accepted one takes effect at the next Draw.
void TextDrawState::SetBlendMode(int32_t mode) {
    if (mode < 0 || uint32_t(mode) > rend::kMaxBlendMode) {
        KYV_LOG_WARNING("TextDrawState: blend mode %d refused (0..%u)", mode, rend::kMaxBlendMode);
        return;
    }
    m_blendMode = mode;
}

void TextDrawState::UseScreenPixels() {
    m_pixelCoordinates = true;
    UpdateProjection();
}

void TextDrawState::UseVirtualScreen() {
    m_pixelCoordinates = false;
    UpdateProjection();
}

// The batch is shared, so quads that another writer left unflushed go out with this material too.
void TextDrawState::FlushPending() { ScreenQuadBatch_Flush(m_material); }

// Draws nothing at all if a run's visible range ends outside the text. That check covers the whole
// buffer before the blend mode is pushed, so its early return leaves push and pop balanced.
void TextDrawState::Draw(const TextLayoutBuffer& buffer, const char* text, const FontInternal* atlas) {
    if (!atlas || !text || !text[0] || buffer.lineCount <= 0 || !m_material) return;
    const int32_t lineCount = std::min(buffer.lineCount, buffer.GetLineCapacity());
    const int32_t runCapacity = buffer.GetRunCapacity();
    const size_t length = std::strlen(text);

    // A buffer laid out for another (longer) text points past this one.
    for (int32_t l = 0; l < lineCount; ++l) {
        const TextLine& line = buffer.GetLine(l);
        const int32_t runCount = std::min(line.runCount, runCapacity);
        for (int32_t r = 0; r < runCount; ++r) {
            const TextRun& run = line.GetRun(r);
            if (run.firstVisible == -1 || run.lastVisible == -1) continue;
            if (run.firstVisible < 0 || run.lastVisible < 0 || size_t(run.firstVisible) >= length ||
                size_t(run.lastVisible) >= length)
                return;
        }
    }

    rend::PushBlendMode(uint32_t(m_blendMode));
    m_drawing = true;

    const bool alphaPage = atlas->GetDesc().creationType == FontDesc::kCreationHomemade;
    const float glyphHeight = atlas->GetVirtualHeight();
    const uint32_t symbolCount = atlas->GetSymbolCount();
    const float charSpacing = buffer.charSpacing;

    for (int32_t l = 0; l < lineCount; ++l) {
        const TextLine& line = buffer.GetLine(l);
        const int32_t runCount = std::min(line.runCount, runCapacity);
        if (line.hidden || runCount <= 0) continue;
        const float lineY = line.y;

        // Vertical cut, the same for every glyph of the line. A bottom cut
        // inside the line spacing leaves the glyph whole.
        float top = lineY;
        float vCutTop = 0.0f;
        if (line.clipTop != 0.0f) {
            top = lineY + line.clipTop;
            vCutTop = line.clipTop;
        }
        float bottom = lineY + glyphHeight;
        if (line.clipBottom != 0.0f) bottom = std::min(bottom, lineY + line.height - line.clipBottom);
        const float height = bottom - top;
        // Negated comparisons refuse NaN as well; past this point glyphHeight can be divided by.
        if (!(height > 0.0f) || !(glyphHeight > 0.0f)) continue;
        // With glyph height 20 and line height 24, clipBottom 3 ends at 21, below the glyph, and
        // cuts nothing; clipBottom 6 ends at 18, so 2 units come off the texture range too.
        const float vCutBottom = lineY + glyphHeight - bottom;

        for (int32_t r = 0; r < runCount; ++r) {
            const TextRun& run = line.GetRun(r);
            if (run.hidden || run.firstVisible == -1 || run.lastVisible == -1) continue;
            // visibleX is the pen position of the first visible character, so characters clipped
            // away on the left need no walk here.
            float pen = line.x + run.visibleX;
            float advance = 0.0f;
            for (int32_t i = run.firstVisible; i <= run.lastVisible; ++i) {
                const uint8_t b = static_cast<uint8_t>(text[i]);
                if (b == ' ') {
                    pen += advance;
                    advance = line.spaceAdvance;
                    continue;
                }
                // A glyph without a page takes no room: the next one stands
                // where this one would have.
                rend::Texture* page = b < symbolCount ? atlas->GetSymbolTexture(b) : nullptr;
                if (!page) continue;
                pen += advance;
                const SymbolInfo& symbol = atlas->GetSymbol(b);
                // Positive A and C widen the quad, while a negative A moves it left of the pen. A
                // -1, B 10 and C 2 give a width of 12 starting at pen - 1.
                const float fullWidth =
                    std::max(symbol.virtualA, 0.0f) + symbol.virtualB + std::max(symbol.virtualC, 0.0f);
                const float fullLeft = pen + std::min(symbol.virtualA, 0.0f);
                const float newAdvance = symbol.virtualAdvance + charSpacing;
                advance = newAdvance;

                // Horizontal cuts map the visible part onto the same texels
                // the whole glyph would show there.
                float left = fullLeft;
                float right = fullLeft + fullWidth;
                // ClipRun measured the cuts on the advance box, which starts at the pen, not on
                // the quad. They are converted here and limited to the quad's edges; only the
                // run's first and last visible characters carry one.
                if (i == run.firstVisible && run.clipLeft != 0.0f) left = std::max(pen + run.clipLeft, fullLeft);
                if (i == run.lastVisible && run.clipRight != 0.0f)
                    right = std::min(pen + newAdvance - run.clipRight, fullLeft + fullWidth);
                const float width = right - left;
                if (!(width > 0.0f) || !(fullWidth > 0.0f)) continue;
                const float u0 = symbol.tcs[0], v0 = symbol.tcs[1], u1 = symbol.tcs[2], v1 = symbol.tcs[3];
                // With a quad 10 wide at pen 100, clipLeft 4 and u from 0.5 to 0.6, left is 104
                // and uLeft is 0.5 + 0.1 / 10 * 4 = 0.54.
                const float uLeft = u0 + (u1 - u0) / fullWidth * (left - fullLeft);
                const float uRight = u1 - (u1 - u0) / fullWidth * (fullLeft + fullWidth - right);
                const float vTop = v0 + (v1 - v0) / glyphHeight * vCutTop;
                const float vBottom = v1 - (v1 - v0) / glyphHeight * vCutBottom;

                // Pixel alignment moves the quad; its size stays.
                float x = left;
                float y = top;
                // At 2 pixels per virtual unit, x 10.3 is pixel 20.6, goes down to 20, moves to
                // the pixel's middle at 20.5 and returns as 10.25.
                if (m_alignX) x = (std::floor(x * m_pixelsPerVirtualX) + 0.5f) * m_virtualPerPixelX;
                if (m_alignY) y = (std::floor(y * m_pixelsPerVirtualY) + 0.5f) * m_virtualPerPixelY;

                if (page != m_currentPage) {
                    // The pending quads belong to the old page and must be drawn before the
                    // texture changes. The page is remembered between calls, so consecutive texts
                    // on one page do not bind it again.
                    FlushPending();
                    m_currentPage = page;
                    rend::SetMaterialTexture(m_material, rend::PARAM_DiffuseSampler, page);
                    rend::SetMaterialPin(m_material, rend::PIN_User0, alphaPage ? 1u : 0u);
                }
                ScreenVertex* quad = ScreenQuadBatch_AllocQuad();
                if (!quad) continue; // the frame's batch is full (warned once)
                WriteVertex(quad[0], x, y, uLeft, vTop, run.colour);
                WriteVertex(quad[1], x + width, y, uRight, vTop, run.colour);
                WriteVertex(quad[2], x + width, y + height, uRight, vBottom, run.colour);
                WriteVertex(quad[3], x, y + height, uLeft, vBottom, run.colour);
            }
        }
    }

    // Before the pop, so that the last draw is recorded under this text's blend mode.
    FlushPending();
    rend::PopBlendMode();
    m_drawing = false;
}

// A null first texture leaves the current masks as they are. Rectangles are read even beside a
// null texture, so none may be null; entries past kTextMaxMasks are ignored.
void TextDrawState::SetMasks(rend::Texture* const* textures, const TextRect* const* rects, uint32_t count) {
    if (!textures[0] || !m_material) return;
    // Quads written before the masks change are drawn with the old ones.
    FlushPending();
    uint32_t maskCount = 0;
    rend::Vector4 rows[kTextMaxMasks];
    for (uint32_t k = 0; k < count && k < kTextMaxMasks; ++k) {
        const TextRect& rect = *rects[k];
        // Size, then position, as fractions of the virtual screen, in pixel mode too: a mask over
        // the right half gives 0.5, 1, 0.5, 0.
        rows[k] = rend::Vector4{rect.width / kTextVirtualWidth, rect.height / kTextVirtualHeight,
                                rect.x / kTextVirtualWidth, rect.y / kTextVirtualHeight};
        if (!textures[k]) continue;
        rend::SetMaterialTexture(m_material, kMaskSamplers[k], textures[k]);
        maskCount = k + 1;
    }
    rend::SetMaterialPin(m_material, rend::PIN_User2, maskCount);
    rend::SetMaterialFloat4Array(m_material, kMaskRects, rows, maskCount);
    m_masked = true;
}

void TextDrawState::SetMaskTexture(rend::Texture* texture, const TextRect& rect) {
    rend::Texture* textures[1] = {texture};
    const TextRect* rects[1] = {&rect};
    SetMasks(textures, rects, 1);
}

void TextDrawState::SetMaskTextures2(rend::Texture* texture1, const TextRect& rect1, rend::Texture* texture2,
                                     const TextRect& rect2) {
    rend::Texture* textures[2] = {texture1, texture2};
    const TextRect* rects[2] = {&rect1, &rect2};
    SetMasks(textures, rects, 2);
}

void TextDrawState::SetMaskTextures3(rend::Texture* texture1, const TextRect& rect1, rend::Texture* texture2,
                                     const TextRect& rect2, rend::Texture* texture3, const TextRect& rect3) {
    rend::Texture* textures[3] = {texture1, texture2, texture3};
    const TextRect* rects[3] = {&rect1, &rect2, &rect3};
    SetMasks(textures, rects, 3);
}

// Pending quads still belong to the masked text, so they go out first. Only the mask count is set
// to 0; the mask textures and rectangles are left in the material.
void TextDrawState::ClearMaskTextures() {
    if (!m_material) return;
    FlushPending();
    rend::SetMaterialPin(m_material, rend::PIN_User2, 0);
    m_masked = false;
}

} // namespace kyv
