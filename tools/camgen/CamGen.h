#pragma once
// Camera file writer: lays out camera records (chunk kind 3) and the
// "CAMERAS" chunk files that carry them, from records or from a short text.
// The one writer of the format: the kyvcamgen program, the camera tests and
// the fuzz seeds use it. Pure functions; any thread.
//
// A record holds the name (32 bytes), the path's length in seconds, the
// start eye, look-at point and up vector, the recorded camera's field of view
// and aspect, the four key counts, 16 reserved bytes, then each track as a
// size word and its keys: eye, look-at and up keys {t, x, y, z}, field of
// view keys {t, fov}; t runs from 0 at the start of the path to 1 at its end.
//
// Text description, one item a line ('#' starts a comment, words are
// separated by blanks):
//   type NAME | version N          the file's type name ("CAMERAS") and
//                                  version (2); before the first camera
//   camera NAME                    starts a camera record (NAME one word)
//   length SECONDS
//   eye X Y Z | target X Y Z | up X Y Z     the start pose
//   fov RADIANS | aspect A         the recorded camera's (0.7853982, 4/3)
//   key eye|target|up T X Y Z      one key of that track, in order
//   key fov T RADIANS
// Overrides, for damaged records (the tests and seeds make them):
//   count TRACK N                  the count word written for the track
//   size TRACK N                   the size word written before its keys
//   kind N                         the chunk kind (3)
//   extra N                        N more zero bytes after the record
//   cut N                          the record's last N bytes left off
// A name of 32 characters or more is written unterminated (its first 32).
// The parser refuses unknown words, bad numbers and lines before a camera
// that belong to one.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kyv::camgen {

inline constexpr uint32_t kRecordKind = 3;
inline constexpr uint32_t kHeaderSize = 112;
inline constexpr uint32_t kNameSize = 32;

enum Track : uint32_t { kEye = 0, kTarget = 1, kUp = 2, kFov = 3, kTrackCount = 4 };

struct Key {
    float time = 0.0f;
    float value[3] = {0, 0, 0}; // a field of view key uses value[0]
};

struct CameraDesc {
    std::string name;
    float length = 0.0f;
    float eye[3] = {0, 0, 10};
    float target[3] = {0, 0, 0};
    float up[3] = {0, 1, 0};
    float fov = 0.7853982f;
    float aspect = 4.0f / 3.0f;
    std::vector<Key> keys[kTrackCount];
    std::optional<uint32_t> count[kTrackCount]; // written instead of the key count
    std::optional<uint32_t> size[kTrackCount];  // written instead of the size word
    uint32_t kind = kRecordKind;
    uint32_t extra = 0; // zero bytes appended
    uint32_t cut = 0;   // bytes left off the end
};

struct CameraFileDesc {
    std::string type = "CAMERAS";
    uint32_t version = 2;
    std::vector<CameraDesc> cameras;
};

// Bytes of a sound (undamaged) record with these key counts.
uint64_t RecordSize(uint64_t eyeKeys, uint64_t targetKeys, uint64_t upKeys, uint64_t fovKeys);
// One record, as the chunk's data.
std::vector<uint8_t> EncodeCameraRecord(const CameraDesc& camera);
// A whole camera file, one chunk per camera in order. Empty when the chunk
// file cannot be laid out.
std::vector<uint8_t> EncodeCameraFile(const CameraFileDesc& file);
// Parses the text description; false with a message naming the line.
bool ParseDescription(const std::string& text, CameraFileDesc* out, std::string* error);

} // namespace kyv::camgen
