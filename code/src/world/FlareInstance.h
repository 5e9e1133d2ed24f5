#pragma once
// FlareInstance: the lens-flare record an owner embeds (one per split-screen
// view): a camera-facing glow at a point, drawn in one view set, with its
// sprite size, growth with distance, occluder size, colour, visibility cone
// and texture. For now the record keeps its settings and fade but draws
// nothing; the occlusion-query drawing comes with the flare renderer.
// Main thread only.
#include <cstdint>

#include "core/FixedString.h"
#include "core/Math.h"

namespace kyv::ai {

struct FlareInstance {
    // The texture by file name (cut to 59 characters; null or empty: the
    // default texture). The draw set-up is redone at the next draw.
    void SetTexture(const char* name);
    // Moves the drawn brightness toward the target (one frame's step).
    void UpdateFade();
    // Draws the flare at the matrix's translation for the owner's scene
    // item; nothing yet (see above), and nothing while disabled.
    void Draw(const Matrix4& world, uint16_t sceneItem);
    // Gives the texture and the draw set-up back; the settings stay.
    void Release();

    float m_baseSize = 1.0f;          // size of the sprite
    float m_sizeWarp = 0.2f;          // exponent of the growth with distance
    float m_occlusionSize = 0.3f;     // occluder quad, world units
    uint32_t m_color = 0xFFFFFFFFu;   // 0xAARRGGBB
    float m_visibilityCos = -1.0f;    // cosine of the cone's half angle; -1: no cone
    uint8_t m_viewSet = 0;            // the split-screen view it draws in
    bool m_enabled = true;
    bool m_setupPending = true;       // after construction and a texture change
    float m_visibility = 0.0f;        // 0..1, the drawn brightness
    float m_target = 0.0f;            // 0..1, what the fade approaches
    FixedString<59> m_texture;
};

} // namespace kyv::ai
