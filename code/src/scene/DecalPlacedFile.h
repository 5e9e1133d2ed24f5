#pragma once
// The placed-decal file of a decal folder: "<folder>\decals.dat", the
// permanent decals a level lays when it loads. Binary, little-endian:
//   u32 signature, 4;
//   u32 record count n;
//   n records of 88 bytes: a 32-byte name field (the decal kind's name,
//     zero-terminated, at most 31 characters), centre (3 x f32), normal axis
//     (3 x f32, unit, pointing out of the surface: the projection
//     direction), tangent axis (3 x f32, unit, at right angles to the
//     normal axis), width (f32, full size along normal x tangent), depth
//     (f32, full size along the normal axis), length (f32, full size along
//     the tangent axis), alpha (f32, both ends), flags (u32, see below).
//
// This unit only decodes: Scene::LoadPlacedDecals calls ReadPlacedDecalFile
// once per entry of Scene::m_decalFolders, in order (the scene folder
// first), lays each record it gets, and stops at the first folder whose
// answer is WrongSignature.
//
// Limits: a file is read whole through the file server (at most 4 GiB, so
// at most 48,806,446 records). Only whole records are taken: a count that
// the bytes do not cover gives the records that are there and one WARNING
// naming the file. The name field's byte 31 is always 0 in a record
// (a name without a terminator keeps its first 31 characters).
//
// Main thread only (level load); the decoder itself touches no shared state.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/Math.h"

namespace kyv {

constexpr uint32_t kPlacedDecalSignature = 4;
constexpr uint32_t kPlacedDecalHeaderBytes = 8;
constexpr uint32_t kPlacedDecalRecordBytes = 88;
constexpr uint32_t kPlacedDecalNameBytes = 32; // 31 characters and the terminator
constexpr const char* kPlacedDecalFileName = "decals.dat";

// Flag bits of a record; the other bits are kept but mean nothing.
constexpr uint32_t kPlacedDecalRectangle = 1u;     // its own rectangle cut to each leaf's cell box
constexpr uint32_t kPlacedDecalLandscapeOnly = 2u; // on the landscape only where a leaf covers a sector

// One decoded record. m_name is zero-terminated at or before byte 31; the
// bytes after the terminator are 0.
struct PlacedDecalRecord {
    char m_name[kPlacedDecalNameBytes] = {};
    Vec3 m_centre{};
    Vec3 m_normal{};       // the projection direction, out of the surface
    Vec3 m_tangent{};      // the length's direction
    float m_width = 0.0f;  // along m_normal x m_tangent
    float m_depth = 0.0f;  // along m_normal
    float m_length = 0.0f; // along m_tangent
    float m_alpha = 0.0f;
    uint32_t m_flags = 0;
};

enum class PlacedDecalRead {
    Missing,        // no file (or no file server, or no name for it): nothing to lay
    Read,           // records decoded (possibly none)
    WrongSignature, // the first u32 is not 4: the caller reads no further folder
};

// Reads "<folder>\decals.dat" (the folder as Scene::m_decalFolders keeps it,
// without a trailing separator; one separator is put between) through the
// file server and decodes it into `records` (emptied first).
// Missing, silently, when the file cannot be read; Missing with one WARNING
// when folder and file name do not fit a path; otherwise as
// DecodePlacedDecalFile.
PlacedDecalRead ReadPlacedDecalFile(const char* folder, std::vector<PlacedDecalRecord>& records);

// Decodes a file image of `size` bytes; `folder` only names the file in
// messages. `records` is emptied first.
// WrongSignature (records empty) with the ERROR line "Неверная сигнатура
// файла деколов <folder>" from source "Scene", line 4434, when the first
// u32 is not 4. Read with the whole records when the file is shorter than
// its count says (one WARNING naming "<folder>\decals.dat"); a file too
// short to hold its signature or count is such a short file with no
// records.
PlacedDecalRead DecodePlacedDecalFile(const uint8_t* data, size_t size, const char* folder,
                                      std::vector<PlacedDecalRecord>& records);

} // namespace kyv
