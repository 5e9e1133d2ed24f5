// The placed-decal file of a decal folder (see DecalPlacedFile.h).
#include "scene/DecalPlacedFile.h"

#include <algorithm>
#include <cstring>

#include "core/FileServer.h"
#include "core/FixedString.h"
#include "core/LittleEndian.h"
#include "core/Log.h"
#include "core/ReadBuffers.h"

namespace kyv {

namespace {

// The wrong-signature message names the scene and a fixed line as its
// source, whatever file and line this code sits at.
constexpr const char* kSignatureMessageFile = "Scene";
constexpr int kSignatureMessageLine = 4434;

// Record field offsets.
constexpr size_t kCentreAt = 32;
// Offsets leave no gaps: the name fills bytes 0 to 31, each vector takes 12 bytes and each scalar
// 4. So 32 + 12 = 44 here, and the flags at 84 end at 88, the record size.
constexpr size_t kNormalAt = 44;
constexpr size_t kTangentAt = 56;
constexpr size_t kWidthAt = 68;
constexpr size_t kDepthAt = 72;
constexpr size_t kLengthAt = 76;
constexpr size_t kAlphaAt = 80;
constexpr size_t kFlagsAt = 84;

Vec3 ReadVec3(const uint8_t* p) {
    return Vec3{ReadLeF32(p), ReadLeF32(p + 4), ReadLeF32(p + 8)};
}

// Checks no bounds itself: p must have a full 88-byte record behind it, which the whole-record
// count in DecodePlacedDecalFile ensures.
PlacedDecalRecord DecodeRecord(const uint8_t* p) {
    PlacedDecalRecord r;
    // Byte 31 is the terminator whatever the file holds there.
    const size_t nameLength = ::strnlen(reinterpret_cast<const char*>(p), kPlacedDecalNameBytes - 1);
    // m_name starts zeroed, so the bytes past the copied ones stay 0 and supply the terminator.
    std::memcpy(r.m_name, p, nameLength);
    r.m_centre = ReadVec3(p + kCentreAt);
    r.m_normal = ReadVec3(p + kNormalAt);
    r.m_tangent = ReadVec3(p + kTangentAt);
    r.m_width = ReadLeF32(p + kWidthAt);
    r.m_depth = ReadLeF32(p + kDepthAt);
    r.m_length = ReadLeF32(p + kLengthAt);
    r.m_alpha = ReadLeF32(p + kAlphaAt);
    r.m_flags = ReadLeU32(p + kFlagsAt);
    return r;
}

// Owns a buffer of the file server.
struct FileImage {
    void* data = nullptr;
    uint32_t size = 0;
    // Frees the buffer on every way out of ReadPlacedDecalFile, once the decoder has copied the
    // records out of it.
    ~FileImage() {
        if (data != nullptr) ReadBuffers::Free(data);
    }
};

} // namespace

PlacedDecalRead DecodePlacedDecalFile(const uint8_t* data, size_t size, const char* folder,
                                      std::vector<PlacedDecalRecord>& records) {
    records.clear();
    if (folder == nullptr) folder = "";
    // A null image is handled as an empty one: it gets the short-file warning and answers Read
    // with no records.
    if (data == nullptr) size = 0;
    auto shortFile = [folder](uint64_t count, uint64_t whole) {
        KYV_LOG_WARNING("Scene: placed decal file '%s\\%s' is short: %llu of its %llu records are whole; "
                        "only those are laid",
                        folder, kPlacedDecalFileName, static_cast<unsigned long long>(whole),
                        static_cast<unsigned long long>(count));
    };
    auto noHeader = [folder, size]() {
        KYV_LOG_WARNING("Scene: placed decal file '%s\\%s' is short: %zu bytes hold no signature and count",
                        folder, kPlacedDecalFileName, size);
    };
    if (size < 4) {
        noHeader();
        return PlacedDecalRead::Read;
    }
    // Tested before the full header size, so a file of 4 to 7 bytes with another signature answers
    // WrongSignature, not Read.
    if (ReadLeU32(data) != kPlacedDecalSignature) {
        LogPrint(kSignatureMessageFile, kSignatureMessageLine, LOG_ERROR,
                 "Неверная сигнатура файла деколов %s", folder);
        return PlacedDecalRead::WrongSignature;
    }
    if (size < kPlacedDecalHeaderBytes) {
        noHeader();
        return PlacedDecalRead::Read;
    }
    // 64-bit: count x 88 does not wrap for any u32 count.
    const uint64_t count = ReadLeU32(data + 4);
    // The header check above keeps the subtraction from wrapping, and the division drops a partial
    // last record: 200 bytes give 192 / 88 = 2 whole records, 16 bytes left over.
    const uint64_t whole = (uint64_t(size) - kPlacedDecalHeaderBytes) / kPlacedDecalRecordBytes;
    // With those 200 bytes, a count of 3 takes 2 records and warns; a count of 1 takes 1, and the
    // bytes after it are ignored without a message.
    const uint64_t taken = std::min(count, whole);
    if (taken < count) shortFile(count, whole);
    // Sized by the records really present, so a huge count in a small file reserves no extra
    // memory.
    records.reserve(size_t(taken));
    const uint8_t* p = data + kPlacedDecalHeaderBytes;
    for (uint64_t i = 0; i < taken; ++i, p += kPlacedDecalRecordBytes) records.push_back(DecodeRecord(p));
    return PlacedDecalRead::Read;
}

PlacedDecalRead ReadPlacedDecalFile(const char* folder, std::vector<PlacedDecalRecord>& records) {
    records.clear();
    if (folder == nullptr || GetFileServer() == nullptr) return PlacedDecalRead::Missing;
    // The folder, one separator and the file name must fit: a cut path
    // would name another file.
    const size_t folderLength = ::strnlen(folder, PathString::kCapacity + 1);
    // The bounded length stops at kCapacity + 1, which already fails this test, so a longer folder
    // needs no full scan.
    if (folderLength + 1 + std::strlen(kPlacedDecalFileName) > PathString::kCapacity) {
        KYV_LOG_WARNING("Scene: decal folder '%.64s...' is too long to name its %s", folder,
                        kPlacedDecalFileName);
        return PlacedDecalRead::Missing;
    }
    PathString path(folder);
    path.AppendPath(kPlacedDecalFileName);
    FileImage image;
    if (!GetFileServer()->LoadFile(path.c_str(), &image.data, &image.size, nullptr))
        return PlacedDecalRead::Missing;
    return DecodePlacedDecalFile(static_cast<const uint8_t*>(image.data), image.size, folder, records);
}

} // namespace kyv
