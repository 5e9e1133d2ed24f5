#pragma once
// The save image: one byte buffer holding a snapshot of the running game.
//
//   0   16  tag "VORLAX_SAVEGAME" and a zero byte
//   16  4   int32 version (93)
//   20  4   uint32 checksum: MurmurHash2 of bytes 24 to the end, seed 93
//   24  256 level record: int32 length, then 252 bytes of the level folder
//           path (no final separator) ending with a zero byte
//   280 ... the game logic's part (GameLogic::SaveGame), then the
//           application's part, then what the scripts write
// Numbers are little-endian 32-bit, strings an int32 length and the
// characters without a terminator.
//
// The save natives write to the current write image (set by
// GameLogic::WriteSaveHeader, cleared when the application's part is done)
// and read the current read image (set by GameLogic::ReadSaveHeader, cleared
// at the end of a load); outside a save or a load there is none and they
// write and read nothing.
#include <cstdint>

#include "core/FixedString.h"

namespace kyv {
class BinaryBuffer;
} // namespace kyv

namespace kyv::ai {

class BaseEntity;

namespace SaveGame {

inline constexpr int32_t kVersion = 93;
inline constexpr uint32_t kTagSize = 16;
inline constexpr uint32_t kChecksumOffset = 20;
inline constexpr uint32_t kHashedFrom = 24;
inline constexpr uint32_t kLevelRecordSize = 256;
inline constexpr uint32_t kInitialCapacity = 2097152;
extern const char kTag[kTagSize];

// Empties the image (capacity at least 2 MB), writes the tag, the version
// and a zero checksum. True.
bool WriteHeader(BinaryBuffer& image);
// Stores the checksum of bytes 24 on at offset 20 (an image shorter than 24
// bytes is left alone).
void Seal(BinaryBuffer& image);
// Checks the tag ("Bad save header"), the version ("Bad build save number
// (%d expected, but got %d)") and the checksum ("Save image corrupted (%x
// expected, but got %x)", stored value first); the read position ends after
// the checksum (24) on success.
bool CheckHeader(BinaryBuffer& image);

} // namespace SaveGame

namespace SaveImage {

// A string into a 59-character name: the length is bounded by the bytes
// left, a longer text is cut at 59 characters and the rest skipped. False
// when the image is exhausted.
bool ReadString(BinaryBuffer& image, FixedString<59>& out);
// An int32 id and the entity it resolves to (null for -1 or a stale id).
// False only when the image is exhausted.
bool ReadEntity(BinaryBuffer& image, BaseEntity*& out);

} // namespace SaveImage

BinaryBuffer* GetSaveWriteImage();
void SetSaveWriteImage(BinaryBuffer* image);
BinaryBuffer* GetSaveReadImage();
void SetSaveReadImage(BinaryBuffer* image);

// SaveGame_WriteInt, _WriteFloat, _WriteString, _ReadInt, _ReadFloat and
// _ReadString on the script server (during GameLogic::Init).
void SaveGame_RegisterNatives();

} // namespace kyv::ai
