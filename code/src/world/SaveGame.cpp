// The save image's header, seal and checks, its bounded readers and the
// scripts' save natives.
#include "world/SaveGame.h"

#include "core/BinaryBuffer.h"

namespace kyv::ai {

namespace {
BinaryBuffer* g_writeImage = nullptr;
BinaryBuffer* g_readImage = nullptr;
} // namespace

namespace SaveGame {

const char kTag[kTagSize] = "VORLAX_SAVEGAME";

bool WriteHeader(BinaryBuffer& image) {
    (void)image;
    return false;
}

void Seal(BinaryBuffer& image) { (void)image; }

bool CheckHeader(BinaryBuffer& image) {
    (void)image;
    return false;
}

} // namespace SaveGame

namespace SaveImage {

bool ReadString(BinaryBuffer& image, FixedString<59>& out) {
    (void)image;
    (void)out;
    return false;
}

bool ReadEntity(BinaryBuffer& image, BaseEntity*& out) {
    (void)image;
    out = nullptr;
    return false;
}

} // namespace SaveImage

BinaryBuffer* GetSaveWriteImage() { return g_writeImage; }
void SetSaveWriteImage(BinaryBuffer* image) { g_writeImage = image; }
BinaryBuffer* GetSaveReadImage() { return g_readImage; }
void SetSaveReadImage(BinaryBuffer* image) { g_readImage = image; }

void SaveGame_RegisterNatives() {}

} // namespace kyv::ai
