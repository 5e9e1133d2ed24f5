#pragma once
// Sprite animation data: a small 2D scene read from a ".sanim" text file
// (Lexan, path names without quotes): named objects (rectangles windows and
// layers link to), named sprites (textured vertex grids drawn as quads) and
// named animations whose tracks move them, change their texture coordinates
// and colours, and show, hide and fade them over a cycle. An EFFECT resource
// holds one SpriteAnimData; an effect plays it.
//
// Coordinates are written in pixels of the file's reference resolution
// ("base_res", else the reference screen nearest the display's ratio) and
// held in the 1024 x 768 virtual screen; texture coordinates in 1/2048 units.
//
// The reader refuses (answers false) a file that breaks a limit of the data:
// more than 255 animations, more than 32 objects or 32 sprites, more entries
// than a block declares, "total_elements" below objects + sprites, a name
// after "anim" or "visible_on" that "animations" does not declare, grids
// beyond "total_vertices", a name longer than its field, a track whose frame
// count is 0 or over 255, or whose vertex count is not its sprite's. It logs
// nothing. Main thread only.
#include <cstdint>
#include <vector>

#include "core/FixedString.h"
#include "ui/anim/SpriteTrack.h"

namespace kyv {

class Lexan;

// Where the sprites' textures come from. Acquire answers a TEXTURE handle
// holding one reference for the data, or -1 (the file is then refused);
// Release gives that reference back. SetAddressing sets the texture's U and V
// addressing (clamp or wrap) when a sprite names "clampX" or "clampY".
class SpriteTextureSource {
public:
    virtual int32_t Acquire(const char* name) = 0;
    virtual void Release(int32_t handle) = 0;
    virtual void SetAddressing(int32_t handle, bool clampU, bool clampV) = 0;

protected:
    ~SpriteTextureSource() = default;
};

struct SpriteAnimDesc {
    static constexpr int32_t kLooped = 0;
    static constexpr int32_t kOnce = 1;

    FixedString<59> name;
    int32_t mode = kOnce;
    float cycleTime = 0.000001f; // seconds, never below 0.000001
    uint32_t objectMask = 0;     // bit i: object i visible in this animation
    uint32_t spriteMask = 0;     // bit i: sprite i visible
    int32_t id = 0;              // position in the file; the track table's row
};

struct SpriteObjectDef {
    FixedString<59> name;
    FixedString<123> effect; // a related effect's name
    float x = 0.0f;
    float y = 0.0f;
    float w = 1.0f;
    float h = 1.0f;
    uint8_t opacity = 255;
    bool visible = true;
};

struct SpriteDef {
    // Blend modes: the UI's normal blending, additive ("color_add"),
    // modulate ("modulate").
    static constexpr int32_t kBlendNormal = 2;
    static constexpr int32_t kBlendAdd = 1;
    static constexpr int32_t kBlendModulate = 4;

    FixedString<59> name;
    int32_t texture = -1; // TEXTURE handle with one reference of the data's
    int32_t blend = kBlendNormal;
    uint32_t firstVertex = 0; // rows x cols default vertices in the pool
    uint8_t rows = 1;
    uint8_t cols = 1;
    bool visible = true;

    uint32_t VertexCount() const { return uint32_t(rows) * cols; }
};

// The content of one EFFECT resource. Not copyable: it holds texture
// references, given back by Release (and the destructor) to the source that
// gave them, which must outlive the data.
struct SpriteAnimData {
    static constexpr uint32_t kMaxObjects = 32;
    static constexpr uint32_t kMaxSprites = 32;
    static constexpr uint32_t kMaxAnimations = 255;
    static constexpr uint32_t kMaxElements = 255;
    // Every sprite at its largest grid (255 x 255).
    static constexpr uint32_t kMaxVertices = kMaxSprites * 255u * 255u;
    static constexpr uint8_t kNotFound = 32;

    FixedString<59> name;
    FixedString<123> fileName;
    uint8_t objectCount = 0;
    uint8_t spriteCount = 0;
    uint8_t elementCount = 0;
    uint8_t animationCount = 0;
    std::vector<SpriteObjectDef> objects;   // file order
    std::vector<SpriteDef> sprites;         // file order
    std::vector<SpriteAnimDesc> animations; // sorted by name
    // Entry id x elementCount + element: element = object index, or
    // objectCount + sprite index.
    std::vector<SpriteTrack> tracks;
    uint8_t objectsByName[kMaxObjects] = {};
    uint8_t spritesByName[kMaxSprites] = {};
    std::vector<SpriteVertex> vertices; // every sprite's default grid, sprite after sprite
    uint32_t vertexCount = 0;
    SpriteTextureSource* textures = nullptr; // where the texture references go back

    SpriteAnimData() = default;
    ~SpriteAnimData() { Release(); }
    SpriteAnimData(const SpriteAnimData&) = delete;
    SpriteAnimData& operator=(const SpriteAnimData&) = delete;

    // Empty names, zero counts, no arrays (after Release).
    void Init();
    // Gives back every sprite's texture reference and frees everything; the
    // data is then as after Init.
    void Release();

    // The track of an element in the animation of that id; null outside the
    // table.
    const SpriteTrack* GetTrack(int32_t animId, uint32_t element) const {
        if (animId < 0 || uint32_t(animId) >= animationCount || element >= elementCount) return nullptr;
        return &tracks[size_t(animId) * elementCount + element];
    }
};

// Reads a sanim file through the file server (Lexan flag LEXAN_PATH_NAMES)
// into data, which is released first. False when the file cannot be loaded
// or is refused (see above); data may then be partly filled (Release frees
// it). name and fileName longer than their fields are refused.
bool ReadSpriteAnimation(const char* name, const char* fileName, SpriteTextureSource& textures,
                         SpriteAnimData& data);
// The same over a text in memory that fileName names.
bool ReadSpriteAnimationText(const char* name, const char* fileName, const char* text, size_t size,
                             SpriteTextureSource& textures, SpriteAnimData& data);

// Binary searches by name (bytes compared unsigned, case-sensitive); with
// duplicate names one of them is found.
const SpriteAnimDesc* FindAnimByName(const SpriteAnimData& data, const char* name);
// The object's index, or SpriteAnimData::kNotFound (32).
uint8_t FindObjectByName(const SpriteAnimData& data, const char* name);
uint8_t FindSpriteByName(const SpriteAnimData& data, const char* name);

} // namespace kyv
