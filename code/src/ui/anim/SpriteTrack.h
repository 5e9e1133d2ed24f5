#pragma once
// Sprite animation tracks: what animates one element (an object or a
// sprite) of a sprite animation during one of its animations. A sprite track
// carries vertex positions, texture coordinates and colours of the sprite's
// grid; an object track a position and an opacity. Each component is linear
// between frames, constant (frame 0) or, for texture coordinates, discrete.
//
// The reader picks one evaluation function per kind, so evaluating a track
// is one call with no further dispatch. Evaluators take any position t and
// clamp it to 0 .. kMaxTrackPosition; a component with one frame holds it.
//
// Plain data, no shared state: any thread may evaluate a track it does not
// change.
#include <cstddef>
#include <cstdint>
#include <memory>

namespace kyv {

class Lexan;

// One vertex of a sprite's grid: position in virtual-screen units, texture
// coordinates in 1/2048 units (2048 = 1.0), colour as ARGB.
struct SpriteVertex {
    float x = 0.0f;
    float y = 0.0f;
    int16_t u = 0;
    int16_t v = 0;
    uint32_t colour = 0;
};

// What an object track animates.
struct SpriteObjectPose {
    float x = 0.0f;
    float y = 0.0f;
    uint8_t opacity = 255;
};

// Change flags an object evaluator answers (the effect's link flags).
constexpr uint32_t kSpriteChangePosition = 0x2;
constexpr uint32_t kSpriteChangeOpacity = 0x8;
// A new object position counts only beyond this squared distance.
constexpr float kSpriteMinMoveSq = 0.001f;
// The largest float below 1: the last playback position.
constexpr float kMaxTrackPosition = 0.99999988f;

// Writes the components the track carries into the sprite's nv vertices.
using SpriteTrackEval = void (*)(SpriteVertex* vertices, float t, const uint8_t* data, uint32_t nv, uint32_t np,
                                 uint32_t nu, uint32_t nc);
// Changes the pose where the value changed; answers the change flags.
using ObjectTrackEval = uint32_t (*)(SpriteObjectPose& pose, float t, const uint8_t* data, uint32_t np,
                                     uint32_t nop);

// One entry of the track table. Without an evaluator the element is not
// animated. Frame data, in order: a sprite track holds np frames of nv
// position pairs (float x, y), nu frames of nv texture-coordinate pairs
// (int16 u, v) and nc frames of nv colours (uint32); an object track np
// position pairs and nop opacity bytes, rounded up to whole 32-bit words.
class SpriteTrack {
public:
    // Frames of one component at most (the counts are 8-bit).
    static constexpr uint32_t kMaxFrames = 255;

    bool IsAnimated() const { return m_spriteEval != nullptr || m_objectEval != nullptr; }
    bool IsSpriteTrack() const { return m_spriteEval != nullptr; }
    bool IsObjectTrack() const { return m_objectEval != nullptr; }

    // The sprite's vertex count the track was read for (rows x cols, which
    // may pass 255; 1 for object tracks).
    uint32_t GetVertexCount() const { return m_vertexCount; }
    // Component 0..2: for sprite tracks np, nu, nc; for object tracks np,
    // nop, 0.
    uint32_t GetFrameCount(int component) const { return m_counts[component]; }
    const uint8_t* GetData() const { return m_data.get(); }
    size_t GetDataSize() const { return m_size; }

    // vertices holds GetVertexCount() entries.
    void Evaluate(SpriteVertex* vertices, float t) const {
        m_spriteEval(vertices, t, m_data.get(), m_vertexCount, m_counts[0], m_counts[1], m_counts[2]);
    }
    uint32_t Evaluate(SpriteObjectPose& pose, float t) const {
        return m_objectEval(pose, t, m_data.get(), m_counts[0], m_counts[1]);
    }

    // Back to the empty track.
    void Reset();

private:
    friend struct SpriteTrackReader;

    std::unique_ptr<uint8_t[]> m_data;
    size_t m_size = 0;
    SpriteTrackEval m_spriteEval = nullptr;
    ObjectTrackEval m_objectEval = nullptr;
    uint32_t m_vertexCount = 0;
    uint8_t m_counts[3] = {};
};

// Reads "kind [ counts data ]" after "anim <name>" into the track (replacing
// what it held). Sprite kinds ("sp_...") are read for sprites (objectTrack
// false, vertexCount = rows x cols), object kinds ("obj_...") for objects;
// positions are multiplied by the scale factors, texture coordinates by
// 2048. False (track empty) for an unknown kind or one of the other element
// type, a frame count outside 1..255, a missing or non-number position or
// texture coordinate, or the end of the text. Colours and opacities read any
// other token as 0.
bool ReadSpriteTrackKind(SpriteTrack& track, Lexan& lexan, bool objectTrack, uint32_t vertexCount, float scaleX,
                         float scaleY);

// A texture coordinate (1.0 = 2048) in 1/2048 units, truncated and kept to
// 16 bits.
int16_t SpriteUvUnits(float value);

// The kinds, for the writers and tests: 35 sprite kinds then 8 object kinds.
constexpr size_t kSpriteTrackKindCount = 43;
const char* GetSpriteTrackKindName(size_t index);

} // namespace kyv
