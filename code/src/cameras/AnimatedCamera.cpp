// Animated cameras: the camera record reader, playback and sampling.
#include "cameras/AnimatedCamera.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/ChunkFile.h"
#include "core/LittleEndian.h"
#include "core/Log.h"
#include "core/ReadBuffers.h"

namespace kyv {

namespace {

constexpr uint32_t kLengthOffset = 32;
constexpr uint32_t kStartOffset = 36; // eye, look-at point, up: nine floats
constexpr uint32_t kCountsOffset = 80;

Vec3 ReadVec3(const uint8_t* p) { return Vec3{ReadLeF32(p), ReadLeF32(p + 4), ReadLeF32(p + 8)}; }

// Copies count keys (a whole number of floats each); false when a number is
// not finite.
template <typename Key>
bool ReadKeys(const uint8_t* p, uint32_t count, std::vector<Key>& out) {
    constexpr uint32_t kFloats = sizeof(Key) / sizeof(float);
    static_assert(sizeof(Key) == kFloats * sizeof(float));
    out.assign(count, Key{});
    for (uint32_t i = 0; i < count; ++i) {
        float values[kFloats];
        for (uint32_t f = 0; f < kFloats; ++f) {
            values[f] = ReadLeF32(p + (uint64_t(i) * kFloats + f) * 4);
            if (!std::isfinite(values[f])) return false;
        }
        std::memcpy(&out[i], values, sizeof(Key));
    }
    return true;
}

// The index of key i (>= 1) for u, or 0 when the track gives no value.
template <typename Key>
size_t FindKey(const std::vector<Key>& keys, float u) {
    if (keys.size() < 2) return 0;
    const auto it = std::lower_bound(keys.begin() + 1, keys.end(), u,
                                     [](const Key& key, float value) { return key.time < value; });
    return it == keys.end() ? 0 : size_t(it - keys.begin());
}

// Where u lies between the times of keys a and b; 1 (key b) when they are
// equal, so that a step in a track never divides by zero.
float Fraction(float a, float b, float u) {
    const float span = b - a;
    return span != 0.0f ? (u - a) / span : 1.0f;
}

} // namespace

namespace {

Vec3 KeyValue(const CameraPositionKey& key) {
    return Vec3{key.x, key.y, key.z};
}
float KeyValue(const CameraFovKey& key) {
    return key.fov;
}

// Weighted as a (1 - f) + b f: b - a itself can overflow for keys far
// apart.
template <typename Key, typename Value>
bool SampleKeys(const std::vector<Key>& keys, float u, Value& out) {
    const size_t i = FindKey(keys, u);
    if (i == 0) return false;
    const Key& a = keys[i - 1];
    const Key& b = keys[i];
    const float f = Fraction(a.time, b.time, u);
    out = KeyValue(a) * (1.0f - f) + KeyValue(b) * f;
    return true;
}

} // namespace

bool SampleTrack(const std::vector<CameraPositionKey>& keys, float u, Vec3& out) {
    return SampleKeys(keys, u, out);
}

bool SampleTrack(const std::vector<CameraFovKey>& keys, float u, float& out) {
    return SampleKeys(keys, u, out);
}

bool AnimatedCamera::ReadRecord(const char* fileName, const uint8_t* record, uint64_t size) {
    // The record must be exactly as long as its four counts say, every size
    // word must match its count, and every number that is read must be finite:
    // anything else would read past the record or pose the camera at NaN.
    const auto corrupt = [fileName] {
        KYV_LOG_ERROR("Camera '%s' animations chunk corrupted", fileName ? fileName : "");
        return false;
    };
    if (!record || size < uint64_t(kRecordHeaderSize) + 4) return corrupt();
    uint64_t counts[4];
    for (uint32_t t = 0; t < 4; ++t) counts[t] = ReadLeU32(record + kCountsOffset + 4 * t);
    const uint64_t keySizes[4] = {kPositionKeySize, kPositionKeySize, kPositionKeySize, kFovKeySize};
    uint64_t expected = kRecordHeaderSize;
    for (uint32_t t = 0; t < 4; ++t) expected += 4 + counts[t] * keySizes[t];
    if (expected != size) return corrupt();
    // Every offset below lies within the record: the parts add up to its size.
    uint64_t at = kRecordHeaderSize;
    uint64_t trackAt[4];
    for (uint32_t t = 0; t < 4; ++t) {
        if (uint64_t(ReadLeU32(record + at)) != counts[t] * keySizes[t]) return corrupt();
        trackAt[t] = at + 4;
        at = trackAt[t] + counts[t] * keySizes[t];
    }
    const float length = ReadLeF32(record + kLengthOffset);
    const Vec3 start[3] = {ReadVec3(record + kStartOffset), ReadVec3(record + kStartOffset + 12),
                           ReadVec3(record + kStartOffset + 24)};
    if (!std::isfinite(length) || length < 0.0f) return corrupt();
    for (const Vec3& v : start)
        if (!IsFinite(v)) return corrupt();
    std::vector<CameraPositionKey> tracks[3];
    std::vector<CameraFovKey> fovKeys;
    for (uint32_t t = 0; t < 3; ++t)
        if (!ReadKeys(record + trackAt[t], uint32_t(counts[t]), tracks[t])) return corrupt();
    if (!ReadKeys(record + trackAt[3], uint32_t(counts[3]), fovKeys)) return corrupt();

    const char* name = reinterpret_cast<const char*>(record);
    m_name = FixedString<31>(name, name + strnlen(name, decltype(m_name)::kCapacity));
    m_length = length;
    m_startPosition = start[0];
    m_startTarget = start[1];
    m_startUp = start[2];
    m_positionKeys = std::move(tracks[0]);
    m_targetKeys = std::move(tracks[1]);
    m_upKeys = std::move(tracks[2]);
    m_fovKeys = std::move(fovKeys);
    PoseAtStart();
    return true;
}

bool AnimatedCamera::LoadAuxMotion() {
    PathString path(kAuxMotionFile);
    if (path.GetExtension().Length() == 0) path.SetExtension("cam");
    ChunkFile file;
    void* image = nullptr;
    const int32_t loaded = ChunkFile::Load(path.c_str(), file, &image);
    if (loaded == CHUNKFILE_NOT_FOUND) {
        KYV_LOG_ERROR("Can't open camera file '%s'", path.c_str());
        return false;
    }
    if (loaded != CHUNKFILE_OK) {
        KYV_LOG_ERROR("Input file '%s' not correct chunk file", path.c_str());
        return false;
    }
    bool read = false;
    const int32_t index = file.FindChunk(kRecordKind);
    if (!file.HasType(kFileType) || file.GetVersion() != kFileVersion || index < 0) {
        KYV_LOG_ERROR("Input file '%s' not correct cameras file or camera format out of date", path.c_str());
    } else {
        read = ReadRecord(path.c_str(), file.GetChunkData(uint32_t(index)), file.GetChunkSize(uint32_t(index)));
    }
    ReadBuffers::Free(image);
    return read;
}

void AnimatedCamera::Advance(float dt) {
    if (!m_playing) return;
    m_time += m_speed * dt;
    if (m_time >= m_length) {
        m_time -= m_length;
        if (!m_loop || m_length == 0.0f) m_playing = 0;
    }
}

void AnimatedCamera::PoseAtStart() {
    m_position = m_startPosition;
    m_target = m_startTarget;
    SetUp(m_startUp);
    m_fov = m_startFov;
    m_changed = 1;
}

void AnimatedCamera::Update() {
    // A path of length 0 has no time inside it: its start pose, not 0 / 0.
    if (!m_playing || !(m_length > 0.0f)) {
        PoseAtStart();
        return;
    }
    const float u = m_time / m_length;
    Vec3 position = m_startPosition, target = m_startTarget, up = m_startUp;
    float fov = m_startFov;
    SampleTrack(m_positionKeys, u, position);
    SampleTrack(m_targetKeys, u, target);
    SampleTrack(m_upKeys, u, up);
    SampleTrack(m_fovKeys, u, fov);
    m_position = position;
    m_target = target;
    SetUp(up);
    m_fov = fov;
    m_changed = 1;
}

} // namespace kyv
