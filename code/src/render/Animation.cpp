/*
 * Reads bone animations from chunk files and samples them into poses at a given time. Load fetches
 * the image and hands its animation chunk to ReadChunk, which checks the whole chunk before
 * allocating, then copies the keys into one block and files the tracks in bone order. FindTrack
 * turns a bone number into a track index, while loading and for single-bone sampling. The sampling
 * methods share SampleOneTrack and differ in what they do with its result. They index by key type
 * and bone number unchecked, so a record must be empty or come from a successful ReadChunk.
 */
#include "render/Animation.h"

#include <bit>
#include <cassert>
#include <cmath>
#include <cstring>
#include <new>

#include "core/ChunkFile.h"
#include "core/Log.h"
#include "core/ReadBuffers.h"

namespace kyv {

namespace {

// Bone animation chunk layout, in bytes from the chunk start.
constexpr uint64_t kHeaderSizeOffset = 0;
constexpr uint64_t kTrackCountOffset = 4;
constexpr uint64_t kMaskAOffset = 8;
constexpr uint64_t kLengthOffset = 44;
constexpr uint64_t kMaskBOffset = 48;
// The header size word does not count itself, so the block starts at 4 + 108 = 112.
constexpr uint64_t kTrackBlockOffset = 4 + kAnimationHeaderSize; // the track block's size word
constexpr uint32_t kTrackBoneWord = 0;
constexpr uint32_t kTrackKeyCountWord = 9;
constexpr uint32_t kTrackKeyTypeWord = 10;

constexpr uint32_t kKeyFloats[kAnimationKeyTypeCount] = {8, 4, 5};

// Builds the value byte by byte, lowest byte first, so p needs no alignment and the host's byte
// order does not matter.
uint32_t ReadU32(const uint8_t* p) {
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

float ReadF32(const uint8_t* p) {
    const uint32_t bits = ReadU32(p);
    float value;
    std::memcpy(&value, &bits, sizeof(value));
    return value;
}

void ReadMask(const uint8_t* p, BoneMask& mask) {
    for (int i = 0; i < 8; ++i) mask.words[i] = ReadU32(p + 4 * i);
}

// Hamilton product a x b (Quat::Multiply takes its operands the other way).
Quat Hamilton(const Quat& a, const Quat& b) { return Quat::Multiply(b, a); }

// The key's position and rotation by type, the missing part identity.
void KeyPose(const float* key, uint32_t keyType, BonePose& out) {
    // key[0] is the time, so the pose starts at key[1]. The default case serves rotation keys, the
    // one type left after ReadChunk has refused unknown ones.
    switch (keyType) {
    case ANIMKEY_PositionRotation:
        out.position = {key[1], key[2], key[3]};
        out.rotation = {key[4], key[5], key[6], key[7]};
        break;
    case ANIMKEY_Position:
        out.position = {key[1], key[2], key[3]};
        out.rotation = Quat::Identity();
        break;
    default:
        out.position = {0.0f, 0.0f, 0.0f};
        out.rotation = {key[1], key[2], key[3], key[4]};
        break;
    }
}

// The track's sample at t; false when t lies after its last key.
bool SampleOneTrack(const AnimationTrack& track, float t, bool isStatic, BonePose& out) {
    const uint32_t stride = kKeyFloats[track.keyType];
    const float* keys = track.keys;
    // A single key or a static animation holds for every t, so this path never reports a time past
    // the end.
    if (track.keyCount == 1 || isStatic) {
        KeyPose(keys, track.keyType, out);
        return true;
    }
    // The first key from index 1 whose time is not below t.
    uint32_t lo = 1;
    // Binary search; starting at index 1 keeps lo - 1 a valid key. With key times 0, 1, 2 and t =
    // 1.5, mid = 2 lowers hi to 2, then mid = 1 raises lo to 2, so keys 1 and 2 are blended with u
    // = 0.5.
    uint32_t hi = track.keyCount;
    while (lo < hi) {
        const uint32_t mid = lo + (hi - lo) / 2;
        if (keys[mid * stride] < t) {
            lo = mid + 1;
        } else {
            hi = mid;
        }
    }
    if (lo == track.keyCount) return false; // after the last key (or t is NaN)
    const float* a = keys + (lo - 1) * stride;
    const float* b = keys + lo * stride;
    const float span = b[0] - a[0];
    // Times before the first key clamp to it; equal key times take the later key.
    float u = span > 0.0f ? (t - a[0]) / span : 1.0f;
    // The negated test also turns a NaN into 0, which a plain u < 0 would let through.
    if (!(u > 0.0f)) u = 0.0f;
    if (u > 1.0f) u = 1.0f;
    BonePose pa;
    BonePose pb;
    KeyPose(a, track.keyType, pa);
    KeyPose(b, track.keyType, pb);
    out.position = pa.position + (pb.position - pa.position) * u;
    // Position keys carry no rotation, so both ends are the identity and the slerp can be skipped.
    out.rotation = track.keyType == ANIMKEY_Position ? Quat::Identity() : Quat::Slerp(pa.rotation, pb.rotation, u);
    return true;
}

// Returns false so that each refusal in ReadChunk can log, empty the record and leave in one
// statement.
bool Corrupted(AnimationData& record, const char* fileName) {
    KYV_LOG_ERROR("Bones animation chunk data corrupted in file %s", fileName);
    FreeAnimationData(record);
    return false;
}

} // namespace

void ResetPose(Pose& pose) {
    for (BonePose& b : pose.bones) b = BonePose{};
}

uint32_t BoneMask::Count() const {
    uint32_t n = 0;
    for (uint32_t w : words) n += uint32_t(std::popcount(w));
    return n;
}

uint32_t GetAnimationKeyFloats(uint32_t keyType) {
    return keyType < kAnimationKeyTypeCount ? kKeyFloats[keyType] : 0;
}

// The index is the number of mask A bits below the bone: trackPrefix counts the words before its
// own, the popcount the lower bits within it. With bones 1, 5 and 34 set, bone 34 is bit 2 of word
// 1; trackPrefix[1] is 2 and no lower bit is set, so its index is 2.
int32_t AnimationData::FindTrack(uint32_t bone) const {
    if (bone >= kMaxPoseBones || !maskA.Test(bone) || tracks == nullptr) return -1;
    const uint32_t word = bone >> 5;
    const uint32_t below = maskA.words[word] & ((1u << (bone & 31)) - 1u);
    const uint32_t index = trackPrefix[word] + uint32_t(std::popcount(below));
    return index < GetTrackCount() ? int32_t(index) : -1;
}

// Can be called again on an empty record, since deleting null does nothing. Clearing trackPrefix
// sets the track count to 0, so the sampling loops skip a freed record without touching its null
// pointers.
void FreeAnimationData(AnimationData& record) {
    delete[] record.tracks;
    delete[] record.keys;
    record.tracks = nullptr;
    record.keys = nullptr;
    record.length = 0.0f;
    for (uint16_t& p : record.trackPrefix) p = 0;
    record.maskA.Clear();
    record.maskB.Clear();
}

bool SourceAnimation::Load(const char* name, AnimationData& record, const char* path) {
    // A null argument or a name that is too long returns before the record is touched.
    if (name == nullptr || path == nullptr) return false;
    if (std::strlen(name) >= kAnimationNameSize) {
        KYV_LOG_ERROR("Name of animation '%s' too long", name);
        return false;
    }
    FreeAnimationData(record);
    // Clearing the whole field first supplies the terminator, as the copy below leaves it out; the
    // length check above keeps at least one zero byte.
    std::memset(record.name, 0, sizeof(record.name));
    std::memcpy(record.name, name, std::strlen(name));

    ChunkFile file;
    void* image = nullptr;
    const int32_t result = ChunkFile::Load(path, file, &image);
    if (result == CHUNKFILE_BAD) {
        KYV_LOG_ERROR("Failed to load anim '%s', bad format?", path);
        return false;
    }
    bool ok = false;
    int32_t chunk = -1;
    if (result == CHUNKFILE_OK && file.HasType("MODEL")) chunk = file.FindChunk(kAnimationChunkKind);
    if (chunk < 0) {
        KYV_LOG_ERROR("Failed to open '%s' animation file!", path);
    } else {
        ok = ReadChunk(uint32_t(chunk), record, file);
    }
    // The image can go now because ReadChunk copied tracks and keys; nothing in the record points
    // into it.
    if (image != nullptr) ReadBuffers::Free(image);
    return ok;
}

bool SourceAnimation::ReadChunk(uint32_t chunkIndex, AnimationData& record, const ChunkFile& file) {
    FreeAnimationData(record);
    const char* fileName = file.GetName();
    const uint8_t* data = file.GetChunkData(chunkIndex);
    const uint64_t size = file.GetChunkSize(chunkIndex);
    // The size is tested before the header is read: 112 bytes cover every header field used below.
    if (data == nullptr || size < kTrackBlockOffset || ReadU32(data + kHeaderSizeOffset) != kAnimationHeaderSize) {
        KYV_LOG_ERROR("Wrong animation header (may animation file %s out of date?). Animation can be corrupt", fileName);
        return false;
    }
    BoneMask maskA;
    BoneMask maskB;
    ReadMask(data + kMaskAOffset, maskA);
    ReadMask(data + kMaskBOffset, maskB);
    const uint64_t trackCount = ReadU32(data + kTrackCountOffset);
    const float length = ReadF32(data + kLengthOffset);
    // Every bone of mask A has exactly one track.
    if (trackCount != maskA.Count() || !std::isfinite(length) || length < 0.0f) return Corrupted(record, fileName);

    // From here on pos never exceeds size, which keeps the unsigned size - pos from wrapping. Each
    // step therefore checks the bytes left before it advances.
    uint64_t pos = kTrackBlockOffset;
    if (size < pos + 4 || ReadU32(data + pos) != kAnimationTrackRecordSize * trackCount) return Corrupted(record, fileName);
    pos += 4;
    const uint8_t* trackRecords = data + pos;
    if (size - pos < kAnimationTrackRecordSize * trackCount) return Corrupted(record, fileName);
    pos += kAnimationTrackRecordSize * trackCount;

    // Key counts per type, and each track's bone and type.
    uint64_t keyCounts[kAnimationKeyTypeCount] = {};
    // Since the track count equals the bits in mask A, refusing repeated and unmasked bones makes
    // records and mask bits match one to one. The records may come in any bone order.
    BoneMask seen;
    for (uint64_t i = 0; i < trackCount; ++i) {
        const uint8_t* t = trackRecords + i * kAnimationTrackRecordSize;
        const uint32_t bone = ReadU32(t + 4 * kTrackBoneWord);
        const uint32_t keyCount = ReadU32(t + 4 * kTrackKeyCountWord);
        const uint32_t keyType = ReadU32(t + 4 * kTrackKeyTypeWord);
        if (bone >= kMaxPoseBones || !maskA.Test(bone) || seen.Test(bone)) return Corrupted(record, fileName);
        // A track without keys is refused because SampleOneTrack reads the first key without
        // looking at the count.
        if (keyType >= kAnimationKeyTypeCount || keyCount == 0) return Corrupted(record, fileName);
        seen.Set(bone);
        keyCounts[keyType] += keyCount;
    }
    // The three key blocks: a size word, then the keys.
    uint64_t blockOffset[kAnimationKeyTypeCount] = {};
    uint64_t totalFloats = 0;
    for (uint32_t type = 0; type < kAnimationKeyTypeCount; ++type) {
        // Ten position keys take 10 * 4 * 4 = 160 bytes after their size word. A type without keys
        // still needs a size word of 0. The 64-bit sums cannot overflow with at most 256 tracks.
        const uint64_t bytes = keyCounts[type] * kKeyFloats[type] * 4;
        if (size - pos < 4 || ReadU32(data + pos) != bytes) return Corrupted(record, fileName);
        pos += 4;
        if (size - pos < bytes) return Corrupted(record, fileName);
        blockOffset[type] = pos;
        pos += bytes;
        totalFloats += keyCounts[type] * kKeyFloats[type];
    }

    record.tracks = new (std::nothrow) AnimationTrack[trackCount > 0 ? trackCount : 1];
    record.keys = new (std::nothrow) float[totalFloats > 0 ? totalFloats : 1];
    if (record.tracks == nullptr || record.keys == nullptr) {
        KYV_LOG_ERROR("SourceAnimation: no memory for %llu keys of %s", (unsigned long long)totalFloats, fileName);
        FreeAnimationData(record);
        return false;
    }
    // All keys in one block: type 0, then 1, then 2.
    float* typeStart[kAnimationKeyTypeCount] = {};
    uint64_t floatPos = 0;
    for (uint32_t type = 0; type < kAnimationKeyTypeCount; ++type) {
        typeStart[type] = record.keys + floatPos;
        const uint64_t n = keyCounts[type] * kKeyFloats[type];
        for (uint64_t k = 0; k < n; ++k) typeStart[type][k] = ReadF32(data + blockOffset[type] + 4 * k);
        floatPos += n;
    }

    record.maskA = maskA;
    record.maskB = maskB;
    // FindTrack reads maskA and trackPrefix, so both must be filled before the track loop below.
    // With 3 bits in word 0 and 2 in word 1 the prefixes run 0, 3, 5; the last is at most 256 and
    // fits 16 bits.
    record.trackPrefix[0] = 0;
    for (int w = 0; w < 8; ++w)
        record.trackPrefix[w + 1] = uint16_t(record.trackPrefix[w] + std::popcount(maskA.words[w]));
    record.length = length == 0.0f ? kStaticAnimationLength : length;

    // One cursor per key type. Keys lie in the order of the file's track records, so this loop
    // must walk the records in that order even though each track is stored at its bone's index.
    float* next[kAnimationKeyTypeCount] = {typeStart[0], typeStart[1], typeStart[2]};
    for (uint64_t i = 0; i < trackCount; ++i) {
        const uint8_t* t = trackRecords + i * kAnimationTrackRecordSize;
        const uint32_t bone = ReadU32(t + 4 * kTrackBoneWord);
        const uint32_t keyCount = ReadU32(t + 4 * kTrackKeyCountWord);
        const uint32_t keyType = ReadU32(t + 4 * kTrackKeyTypeWord);
        const int32_t index = record.FindTrack(bone);
        assert(index >= 0); // bones were checked against mask A above
        AnimationTrack& track = record.tracks[index];
        track.bone = bone;
        track.keyCount = keyCount;
        track.keyType = keyType;
        track.keys = next[keyType];
        next[keyType] += uint64_t(keyCount) * kKeyFloats[keyType];
    }
    return true;
}

bool SourceAnimation::SampleTrack(float t, uint32_t trackIndex, const AnimationData& animation, BonePose& out) {
    if (trackIndex >= animation.GetTrackCount() || animation.tracks == nullptr) return false;
    return SampleOneTrack(animation.tracks[trackIndex], t, animation.IsStatic(), out);
}

// Adds to what the pose already holds, so the caller must fill it first; on a reset pose the
// result is the sample itself. The pose's rotation is the left factor, and swapping the two
// changes the result. A track that has ended leaves its bone as it was.
void SourceAnimation::Sample(const AnimationData& animation, float t, Pose& pose) {
    const uint32_t count = animation.GetTrackCount();
    const bool isStatic = animation.IsStatic();
    for (uint32_t i = 0; i < count; ++i) {
        const AnimationTrack& track = animation.tracks[i];
        BonePose sample;
        if (!SampleOneTrack(track, t, isStatic, sample)) continue;
        BonePose& bone = pose.bones[track.bone];
        bone.rotation = Hamilton(bone.rotation, sample.rotation);
        bone.position += sample.position;
    }
}

// The result of SampleOneTrack can be ignored because it writes out just when it succeeds, so a
// bone whose track has ended keeps its old pose. A position track also resets its bone's rotation
// to the identity, and a rotation track zeroes the position.
void SourceAnimation::SampleInto(const AnimationData& animation, float t, Pose& pose) {
    const uint32_t count = animation.GetTrackCount();
    const bool isStatic = animation.IsStatic();
    for (uint32_t i = 0; i < count; ++i) {
        const AnimationTrack& track = animation.tracks[i];
        SampleOneTrack(track, t, isStatic, pose.bones[track.bone]);
    }
}

void SourceAnimation::SampleBoneTrack(BonePose& out, uint32_t bone, const AnimationData& animation, float t) {
    // Set first, so that both a missing track and a time past the last key leave the identity.
    out = BonePose{};
    const int32_t index = animation.FindTrack(bone);
    if (index < 0) return;
    SampleOneTrack(animation.tracks[index], t, animation.IsStatic(), out);
}

} // namespace kyv
