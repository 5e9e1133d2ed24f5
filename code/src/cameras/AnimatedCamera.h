#pragma once
// A camera that replays a key-framed path: tracks of eye position, look-at
// point, up vector and field of view over a normalised time (0 at the start
// of the path, 1 at its end). Paths come from camera files (chunk files of
// type "CAMERAS", one kind-3 record per camera; layout below); the chase
// camera loops the path of "cameras\aux_motion.cam" as a wobble source.
//
// Camera record (little-endian, offsets from the start of the record):
//     0  32  name, zero-terminated (at most 31 characters are read)
//    32   4  length of the path, seconds
//    36  36  start eye, look-at point and up vector, three floats each
//    72   8  field of view and aspect of the recorded camera (not read)
//    80  16  key counts P (eye), T (look-at), U (up), F (field of view)
//    96  16  reserved, zero
//   112   4  byte size of the eye keys, 16 P; then the P keys {t, x, y, z}
//  then 4 + 16 T, 4 + 16 U the same way; then 4 bytes 8 F and the F keys
//        {t, fov in radians}
// The record is exactly as long as its parts. Main thread only.
#include <cstdint>
#include <vector>

#include "core/FixedString.h"
#include "render/Camera.h"

namespace kyv {

struct CameraPositionKey {
    float time;
    float x, y, z;
};

struct CameraFovKey {
    float time;
    float fov; // radians
};

class AnimatedCamera : public Camera {
public:
    static constexpr uint32_t kRecordKind = 3;
    static constexpr uint32_t kFileVersion = 2;
    static constexpr const char* kFileType = "CAMERAS";
    static constexpr const char* kAuxMotionFile = "cameras\\aux_motion.cam";
    // Bytes before the first key: the header and the eye keys' size word.
    static constexpr uint32_t kRecordHeaderSize = 112;
    static constexpr uint32_t kNameSize = 32;
    static constexpr uint32_t kPositionKeySize = 16;
    static constexpr uint32_t kFovKeySize = 8;

    AnimatedCamera() = default;
    ~AnimatedCamera() override = default;
    AnimatedCamera(const AnimatedCamera&) = default;
    AnimatedCamera& operator=(const AnimatedCamera&) = default;

    // Takes name, length, start pose and the four tracks from a kind-3
    // record of size bytes and poses the camera at its start. False, with
    // "Camera '<fileName>' animations chunk corrupted" logged and the camera
    // unchanged, when the record is not exactly as long as its counts say,
    // a size word is not its count times the key size, or the length is
    // negative or non-finite, or a start vector or a key holds a
    // non-finite number. The recorded field of view and aspect are not read.
    bool ReadRecord(const char* fileName, const uint8_t* record, uint64_t size);

    // Loads the first camera of "cameras\aux_motion.cam". False (logged)
    // when the file is missing, is no chunk file, is not a version 2
    // "CAMERAS" file, holds no camera or the camera is corrupt.
    bool LoadAuxMotion();

    // Moves the clock by speed x dt while playing; at the end of the path the
    // clock goes back by the length and playback stops unless it loops (a path
    // of length 0 always stops).
    void Advance(float dt);

    // Poses the camera from its tracks at the clock's time; while not playing
    // (or for a path of length 0) at its start pose.
    void Update() override;
    // An animated camera keeps no saved state.
    void SaveState(BinaryBuffer&) const override {}
    void LoadState(BinaryBuffer&) override {}

    // Position, look-at point, up (normalised) and fov of the start pose.
    void PoseAtStart();

    uint8_t m_playing = 0;
    float m_time = 0.0f;   // seconds into the path
    float m_length = 0.0f; // seconds
    float m_speed = 1.0f;
    uint8_t m_loop = 0;
    FixedString<31> m_name;
    Vec3 m_startPosition{0.0f, 0.0f, 10.0f};
    Vec3 m_startTarget{0.0f, 0.0f, 0.0f};
    Vec3 m_startUp{0.0f, 1.0f, 0.0f};
    float m_startFov = 0.7853982f;
    std::vector<CameraPositionKey> m_positionKeys;
    std::vector<CameraPositionKey> m_targetKeys;
    std::vector<CameraPositionKey> m_upKeys;
    std::vector<CameraFovKey> m_fovKeys;
};

// The value of a track at normalised time u: the linear interpolation
// between key i - 1 and key i, i >= 1 the first key whose time is at least
// u (key i itself when the two times are equal). False, out untouched, for
// a track of at most one key or a u beyond the last key's time.
bool SampleTrack(const std::vector<CameraPositionKey>& keys, float u, Vec3& out);
bool SampleTrack(const std::vector<CameraFovKey>& keys, float u, float& out);

} // namespace kyv
