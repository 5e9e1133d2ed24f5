#pragma once
// Bone animations: poses, bone masks, the ".anim" reader and the sampling of
// one animation into a pose.
//
// An animation holds one key track per animated bone (at most 256 bones);
// keys carry a time and a position, a rotation or both, sorted by time. All
// keys of an animation live in one block; a track of a bone is found by
// counting the set bits of bone mask A below it.
//
// Loading reads a chunk file of type "MODEL" whose first chunk of kind 2 is
// the bone animation chunk; every size, count and bone number is checked
// before use and a bad file is refused with an ERROR line and the record
// left empty.
//
// Sampling is main thread only: it is cheap and shares no state here, but
// the sequence blending built on it (Sequence.h) uses global scratch poses.
#include <cstdint>

#include "core/Math.h"

namespace kyv {

class ChunkFile;

constexpr uint32_t kMaxPoseBones = 256;
// The length of a static animation (a file length of 0): every time samples
// the first key of each track.
constexpr float kStaticAnimationLength = 3.4028235e38f;
// Names of animations hold at most 39 characters.
constexpr uint32_t kAnimationNameSize = 40;
// Chunk kind of the bone animation chunk and the size of its header.
constexpr uint32_t kAnimationChunkKind = 2;
constexpr uint32_t kAnimationHeaderSize = 108;
constexpr uint32_t kAnimationTrackRecordSize = 44;

// A bone's position and rotation; the default is the identity.
struct BonePose {
    Vec3 position{0.0f, 0.0f, 0.0f};
    Quat rotation{0.0f, 0.0f, 0.0f, 1.0f};
};

// One bone pose per bone number.
struct Pose {
    BonePose bones[kMaxPoseBones];
};

// The identity pose: zero positions, identity rotations.
void ResetPose(Pose& pose);

// 256 bits: bit b % 32 of word b / 32 for bone b.
struct BoneMask {
    uint32_t words[8] = {};

    bool Test(uint32_t bone) const { return bone < kMaxPoseBones && ((words[bone >> 5] >> (bone & 31)) & 1u) != 0; }
    void Set(uint32_t bone) {
        if (bone < kMaxPoseBones) words[bone >> 5] |= 1u << (bone & 31);
    }
    void Clear() {
        for (uint32_t& w : words) w = 0;
    }
    bool IsEmpty() const {
        for (uint32_t w : words)
            if (w != 0) return false;
        return true;
    }
    uint32_t Count() const;
    BoneMask& operator|=(const BoneMask& o) {
        for (int i = 0; i < 8; ++i) words[i] |= o.words[i];
        return *this;
    }
    bool operator==(const BoneMask& o) const = default;
};

// Key layouts, in floats: type 0 {time, position xyz, rotation xyzw},
// type 1 {time, position xyz}, type 2 {time, rotation xyzw}.
enum AnimationKeyType : uint32_t {
    ANIMKEY_PositionRotation = 0,
    ANIMKEY_Position = 1,
    ANIMKEY_Rotation = 2,
};
constexpr uint32_t kAnimationKeyTypeCount = 3;
// Floats per key of a type (8, 4, 5); 0 for an unknown type.
uint32_t GetAnimationKeyFloats(uint32_t keyType);

struct AnimationTrack {
    uint32_t bone = 0;
    uint32_t keyCount = 0; // at least 1
    uint32_t keyType = 0;  // AnimationKeyType
    const float* keys = nullptr; // into the animation's key block
};

// The animation record. Records come from the model manager's animation
// pool (cut by sizeof(AnimationData)); FreeAnimationData releases what the
// record owns before the record goes back to the pool.
struct AnimationData {
    float length = 0.0f;                 // seconds; kStaticAnimationLength for a static pose
    AnimationTrack* tracks = nullptr;    // trackCount tracks in bone order (owned)
    uint16_t trackPrefix[9] = {};        // 0, then the set bits of mask A up to each word; [8] = track count
    BoneMask maskA;                      // bones that have a track
    BoneMask maskB;                      // the file's second mask
    char name[kAnimationNameSize] = {};  // zero-terminated
    float* keys = nullptr;               // all keys: type 0, then 1, then 2 (owned)

    uint32_t GetTrackCount() const { return trackPrefix[8]; }
    bool IsStatic() const { return length >= kStaticAnimationLength; }
    // The index of the bone's track, or -1 when the bone has none.
    int32_t FindTrack(uint32_t bone) const;
};

// Frees the tracks and keys of a record and empties it (the name stays).
void FreeAnimationData(AnimationData& record);

class SourceAnimation {
public:
    // Reads the animation file at path into the record (which must be empty
    // or freed). False with an ERROR line: a name of 40 or more characters
    // ("Name of animation '%s' too long"), an image that is no chunk file
    // ("Failed to load anim '%s', bad format?"), a file that cannot be read,
    // is of another type or lacks the chunk ("Failed to open '%s' animation
    // file!"), and every refusal of ReadChunk. On failure the record owns
    // nothing.
    static bool Load(const char* name, AnimationData& record, const char* path);
    // Reads chunk chunkIndex of a parsed file into the record. False (record
    // owning nothing) with "Wrong animation header (may animation file %s out
    // of date?). Animation can be corrupt" for a header size other than 108,
    // and "Bones animation chunk data corrupted in file %s" for sizes, counts,
    // bones or key types that do not fit the masks and the chunk.
    static bool ReadChunk(uint32_t chunkIndex, AnimationData& record, const ChunkFile& file);

    // Samples track trackIndex at time t into out. False, out untouched, when
    // t lies after the track's last key (or the index is out of range). Times
    // before the first key give the first key (no extrapolation backwards);
    // between the first and the second key they interpolate as elsewhere.
    static bool SampleTrack(float t, uint32_t trackIndex, const AnimationData& animation, BonePose& out);
    // Composes every track's sample onto the pose: rotation = pose x sample,
    // position = pose + sample. Bones without a track stay untouched.
    static void Sample(const AnimationData& animation, float t, Pose& pose);
    // Overwrites the pose's bones that have a track (and a sample at t).
    static void SampleInto(const AnimationData& animation, float t, Pose& pose);
    // The sample of one bone; the identity when the bone has no track (or
    // the time lies after its last key).
    static void SampleBoneTrack(BonePose& out, uint32_t bone, const AnimationData& animation, float t);
};

} // namespace kyv
