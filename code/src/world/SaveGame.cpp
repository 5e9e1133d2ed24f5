// The save image's header, seal and checks, its bounded readers and the
// scripts' save natives.
#include "world/SaveGame.h"

#include <cstring>

#include "core/BinaryBuffer.h"
#include "core/Log.h"
#include "core/MurmurHash.h"
#include "world/EntityContainer.h"
#include "world/EntityId.h"

#define SAVE_LOG_ERROR(...) ::kyv::LogPrint("SaveGame", __LINE__, ::kyv::LOG_ERROR, __VA_ARGS__)

namespace kyv::ai {

namespace {
BinaryBuffer* g_writeImage = nullptr;
BinaryBuffer* g_readImage = nullptr;

// The checksum of the bytes from offset 24 to the end (none for a shorter
// image: the hash of an empty range).
uint32_t ComputeChecksum(const BinaryBuffer& image) {
    const uint32_t size = image.GetSize();
    if (size <= SaveGame::kHashedFrom) return MurmurHash2(nullptr, 0, uint32_t(SaveGame::kVersion));
    return MurmurHash2(image.GetData() + SaveGame::kHashedFrom, size - SaveGame::kHashedFrom,
                       uint32_t(SaveGame::kVersion));
}
} // namespace

namespace SaveGame {

const char kTag[kTagSize] = "VORLAX_SAVEGAME";

bool WriteHeader(BinaryBuffer& image) {
    // Clear leaves the read position at 0: the buffer keeps it unsigned, and
    // nothing reads an image that is being written.
    image.Clear();
    // A failed reservation only costs reallocations later: the writes grow
    // the data themselves.
    if (image.GetCapacity() < kInitialCapacity) image.Reserve(kInitialCapacity);
    const uint32_t checksum = 0;
    return image.Write(kTag, kTagSize) && image.WriteValue(kVersion) && image.WriteValue(checksum);
}

void Seal(BinaryBuffer& image) {
    if (image.GetSize() < kHashedFrom) return;
    const uint32_t checksum = ComputeChecksum(image);
    std::memcpy(image.GetData() + kChecksumOffset, &checksum, sizeof(checksum));
}

bool CheckHeader(BinaryBuffer& image) {
    image.Rewind();
    char tag[kTagSize] = {};
    if (!image.Read(tag, kTagSize) || std::memcmp(tag, kTag, kTagSize) != 0) {
        SAVE_LOG_ERROR("Bad save header");
        return false;
    }
    int32_t version = 0;
    if (!image.ReadValue(version) || version != kVersion) {
        SAVE_LOG_ERROR("Bad build save number (%d expected, but got %d)", kVersion, version);
        return false;
    }
    uint32_t stored = 0;
    image.ReadValue(stored);
    const uint32_t computed = ComputeChecksum(image);
    if (stored != computed || image.GetSize() < kHashedFrom) {
        SAVE_LOG_ERROR("Save image corrupted (%x expected, but got %x)", stored, computed);
        return false;
    }
    return true;
}

} // namespace SaveGame

namespace SaveImage {

bool ReadString(BinaryBuffer& image, FixedString<59>& out) {
    int32_t length = 0;
    if (!image.ReadValue(length)) return false;
    // The length is data: it is bounded by what the image still holds before
    // anything is taken.
    if (length < 0 || uint32_t(length) > image.GetRemaining()) {
        out.Clear();
        return false;
    }
    char chars[FixedString<59>::kCapacity];
    const uint32_t kept = uint32_t(length) < sizeof(chars) ? uint32_t(length) : uint32_t(sizeof(chars));
    image.Read(chars, kept);
    image.SetReadPos(image.GetReadPos() + (uint32_t(length) - kept));
    out.Assign(chars, chars + kept);
    return true;
}

bool ReadEntity(BinaryBuffer& image, BaseEntity*& out) {
    out = nullptr;
    int32_t id = -1;
    if (!image.ReadValue(id)) return false;
    if (const EntityContainer* container = GetEntityContainer()) out = container->GetEntity(EntityId(id));
    return true;
}

} // namespace SaveImage

BinaryBuffer* GetSaveWriteImage() { return g_writeImage; }
void SetSaveWriteImage(BinaryBuffer* image) { g_writeImage = image; }
BinaryBuffer* GetSaveReadImage() { return g_readImage; }
void SetSaveReadImage(BinaryBuffer* image) { g_readImage = image; }

void SaveGame_RegisterNatives() {}

} // namespace kyv::ai
