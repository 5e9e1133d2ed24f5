// The save image's header, seal and checks, its bounded readers and the
// scripts' save natives.
#include "world/game/SaveGame.h"

#include <cstring>
#include <vector>

#include "core/BinaryBuffer.h"
#include "core/Log.h"
#include "core/MurmurHash.h"
#include "script/ScriptCall.h"
#include "script/ScriptServer.h"
#include "world/entity/EntityContainer.h"
#include "world/entity/EntityId.h"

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

// --- The scripts' save natives ---------------------------------------------
// Argument checks come first, so a script learns of a bad call even outside
// a save; without a current image the writes write nothing and the reads
// answer 0, 0.0 or "".

int32_t NativeWriteInt(ScriptCall* call) {
    if (call->GetCount() < 1) return call->ErrorNotEnough(1);
    if (call->GetType(0) != ScriptValueType::Number) return call->ErrorBadType(0, "float");
    const int32_t value = call->GetInt(0);
    if (BinaryBuffer* image = g_writeImage) image->WriteValue(value);
    return 0;
}

int32_t NativeWriteFloat(ScriptCall* call) {
    if (call->GetCount() < 1) return call->ErrorNotEnough(1);
    if (call->GetType(0) != ScriptValueType::Number) return call->ErrorBadType(0, "float");
    const float value = call->GetFloat(0);
    if (BinaryBuffer* image = g_writeImage) image->WriteValue(value);
    return 0;
}

int32_t NativeWriteString(ScriptCall* call) {
    if (call->GetCount() < 1) return call->ErrorNotEnough(1);
    if (call->GetType(0) != ScriptValueType::String) return call->ErrorBadType(0, "string");
    size_t length = 0;
    const char* text = call->GetString(0, length);
    BinaryBuffer* image = g_writeImage;
    // The length is an int32 in the image: a longer text cannot be stored.
    if (image == nullptr || length > size_t(INT32_MAX)) return 0;
    // Length and characters go in together or not at all, so a failed write
    // never leaves a length without its text.
    const uint32_t sizeBefore = image->GetSize();
    if (!image->WriteValue(int32_t(length)) || !image->Write(text, uint32_t(length)))
        image->Resize(sizeBefore);
    return 0;
}

int32_t NativeReadInt(ScriptCall* call) {
    int32_t value = 0;
    if (BinaryBuffer* image = g_readImage) image->ReadValue(value);
    call->PushInt(value);
    return 0;
}

int32_t NativeReadFloat(ScriptCall* call) {
    float value = 0.0f;
    if (BinaryBuffer* image = g_readImage) image->ReadValue(value);
    call->PushFloat(value);
    return 0;
}

int32_t NativeReadString(ScriptCall* call) {
    BinaryBuffer* image = g_readImage;
    int32_t length = 0;
    if (image == nullptr || !image->ReadValue(length) || length <= 0) {
        call->PushString("", 0);
        return 0;
    }
    const uint32_t left = image->GetRemaining();
    if (left == 0) {
        call->PushString("", 0);
        return 0;
    }
    if (uint32_t(length) > left) {
        // The characters are not all there: zero bytes stand for them, no
        // more than the image still holds (a length is data and may claim
        // anything), and the bytes left stay unread. The zeros live in a
        // static buffer: a push that runs out of script memory jumps out of
        // this frame, which must then hold nothing to destroy.
        static std::vector<char> s_zeros;
        s_zeros.assign(left, '\0');
        call->PushString(s_zeros.data(), s_zeros.size());
        s_zeros = std::vector<char>();
        return 0;
    }
    call->PushString(reinterpret_cast<const char*>(image->GetData() + image->GetReadPos()), uint32_t(length));
    image->SetReadPos(image->GetReadPos() + uint32_t(length));
    return 0;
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

void SaveGame_RegisterNatives() {
    static constexpr struct {
        const char* name;
        const char* prototype;
        const char* help;
        ScriptNativeFn function;
    } kNatives[] = {
        {"SaveGame_WriteInt", "void  SaveGame_WriteInt( intValue )", "Save integer value to save file",
         &NativeWriteInt},
        {"SaveGame_WriteFloat", "void  SaveGame_WriteFloat( floatValue )", "Save float value to save file",
         &NativeWriteFloat},
        {"SaveGame_WriteString", "void  SaveGame_WriteString( strValue )", "Save string value to save file",
         &NativeWriteString},
        {"SaveGame_ReadInt", "int   SaveGame_ReadInt()", "Read integer value from save file", &NativeReadInt},
        {"SaveGame_ReadFloat", "float SaveGame_ReadFloat()", "Read float value from save file",
         &NativeReadFloat},
        {"SaveGame_ReadString", "string SaveGame_ReadString()", "Read string value from save file",
         &NativeReadString},
    };
    ScriptServer& scripts = GetScriptServer();
    if (!scripts.IsStarted()) return;
    for (const auto& native : kNatives)
        scripts.RegisterFunction(native.name, native.prototype, native.help, native.function);
}

} // namespace kyv::ai
