#pragma once
// FlareInstance: the lens-flare record an owner embeds (one per split-screen
// view): a camera-facing glow at a point whose brightness follows how much
// of a small occluder quad around the point the screen really shows, as an
// occlusion query measures it, fading in and out smoothly.
//
// Each owner calls UpdateFade once a frame and Draw in its render update.
// Draw issues a query, reads it back only when it is at least three frames
// old and ready without waiting, and turns the pixels seen against the
// pixels the quad would cover into the fade's target. A query that gives no
// answer within ten frames is dropped and the flare fades out.
//
// Shared by every instance (InitShared with the entity container,
// ReleaseShared when it goes): the materials of the patterns "flares" (the
// sprite) and "flares_occluder" (the depth-tested quad the query counts),
// the texture table (64 names, slot 0 "textures\star_smooth"; a texture is
// loaded at its first draw) and a pool of records for owners that allocate
// them. Main thread only.
#include <cstdint>

#include "core/FixedString.h"
#include "core/Math.h"

namespace kyv {
class BinaryBuffer;
namespace rend {
struct MaterialInstance;
}
} // namespace kyv

namespace kyv::ai {

class Variant;

struct FlareInstance {
    static constexpr uint32_t kMaxTextures = 64;
    static constexpr uint16_t kNoQuery = 0xFFFF;
    // A query read no sooner than this many frames after its issue.
    static constexpr uint8_t kQueryReadAge = 3;
    // A query unanswered this many frames is dropped (target 0).
    static constexpr uint8_t kQueryGiveUpAge = 10;
    static constexpr const char* kDefaultTexture = "textures\\star_smooth";

    FlareInstance() = default;
    FlareInstance(const FlareInstance&) = default;
    FlareInstance& operator=(const FlareInstance&) = default;

    // The shared materials, the table with the default texture loaded, and
    // an empty record pool. A second call first releases the first's.
    static void InitShared();
    // Every table texture dropped (the table empties), both materials, the
    // pool's blocks.
    static void ReleaseShared();
    // A record from the pool (constructed), null when no block can be had.
    static FlareInstance* Alloc();
    // Gives a record of Alloc back (Release first); null is ignored.
    static void Free(FlareInstance* record);
    // The table: entries in use, and an entry's name (null past the count).
    static uint32_t GetTextureCount();
    static const char* GetTextureName(uint32_t slot);

    // Keys base_size, size_warp, occl_size, base_color, vis_angle (degrees)
    // and texture; false for a null text or another key. A colour that does
    // not parse leaves the colour as it was (and answers true).
    bool ReadParam(const char* text, const char* key);
    // The same keys: sizes as floats, base_color as "0x%X", vis_angle in
    // degrees, texture as its table name; false for another key.
    bool GetParam(const char* key, Variant& out) const;
    // The texture by file name (null ignored): the name is normalised and
    // its extension cut; an equal table name is shared, else a new entry is
    // appended. With the table full the default texture is taken (one ERROR
    // line). The draw set-up is redone at the next draw.
    void SetTexture(const char* name);
    // Moves the drawn brightness toward the target by flares_inertness per
    // second; after ten frames without an answer the target drops to 0.
    void UpdateFade();
    // Draws the flare at the matrix's translation for the owner's scene
    // item (see the file comment); the owner's render update, once a frame.
    void Draw(const Matrix4& world, uint16_t sceneItem);
    // Returns the query and drops both material instances; the settings stay.
    void Release();

    // The save-image record: base_size, size_warp, occl_size (f32),
    // base_color (u32), the cone's cosine (f32), the view set (u32) and
    // enabled (u8). Restore reads what the image still holds and leaves the
    // rest; a view set the renderer does not have, or a value that is not a
    // finite number, keeps the old one. False when the record was cut.
    bool Save(BinaryBuffer& image) const;
    bool Restore(BinaryBuffer& image);
    // The bytes of one record.
    static constexpr uint32_t kRecordSize = 25;
    // The record at the image's read position is whole and its four floats
    // are finite numbers (nothing is read).
    static bool IsRecordSound(const BinaryBuffer& image);

    rend::MaterialInstance* m_occluderInstance = nullptr;
    rend::MaterialInstance* m_flareInstance = nullptr;
    uint16_t m_query = kNoQuery;
    uint8_t m_framesSinceQuery = 0;
    uint8_t m_textureSlot = 0;
    float m_queryDepth = 0.0f;      // view-space depth when the query was issued
    float m_visibility = 0.0f;      // 0..1, the drawn brightness
    float m_target = 0.0f;          // 0..1, what the fade approaches
    float m_baseSize = 1.0f;        // size of the sprite
    float m_sizeWarp = 0.2f;        // exponent of the growth with distance
    float m_occlusionSize = 0.3f;   // occluder quad, world units
    uint32_t m_color = 0xFFFFFFFFu; // 0xAARRGGBB
    float m_visibilityCos = -1.0f;  // cosine of the cone's half angle; -1: no cone
    bool m_enabled = true;
    bool m_reflect = true;      // also drawn into the cube-map faces
    bool m_setupPending = true; // after construction and a texture change
    uint8_t m_viewSet = 0;      // the split-screen view it draws in
    // The name the owner last gave SetTexture, as given (for the owner's
    // reads; drawing goes by the table slot).
    FixedString<59> m_texture;
};

} // namespace kyv::ai
