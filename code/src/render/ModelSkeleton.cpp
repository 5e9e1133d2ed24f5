/*
 * Reads a skeleton chunk into bone records, descendant sets and extra items, and looks bones up by
 * name. Load checks sizes, names and parents before it allocates anything, then fills the tables
 * and stores the header last. BoneCount reads that header, so a refused chunk leaves a skeleton
 * that reports no bones.
 */
#include "render/ModelSkeleton.h"

#include <cstring>
#include <new>

#include "core/ChunkFile.h"
#include "core/Log.h"
#include "render/RenderModel.h"

namespace kyv {

namespace {

// Copies the bytes because chunk data need not be aligned for a 32-bit read.
uint32_t ReadU32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

// The field offsets of the chunk.
constexpr uint64_t kHeaderOffset = 4;
// Works out to 4 + 72 = 76, which puts the bone records at 80.
constexpr uint64_t kBoneDataSizeOffset = kHeaderOffset + kSkeletonHeaderSize;
constexpr uint64_t kBonesOffset = kBoneDataSizeOffset + 4;
constexpr uint32_t kExtraCountWord = 10;

} // namespace

bool ModelSkeleton::Load(uint32_t chunk, const ChunkFile& file, ModelSkeleton& skeleton, const char* fileName) {
    skeleton.Free();
    const uint8_t* data = file.GetChunkData(chunk);
    const uint64_t size = file.GetChunkSize(chunk);
    if (fileName == nullptr) fileName = "";
    if (data == nullptr || size < 4 || ReadU32(data) != kSkeletonHeaderSize) {
        KYV_LOG_ERROR("Skeleton chunk data '%s' header out of date", fileName);
        return false;
    }
    if (size < kBonesOffset) {
        KYV_LOG_ERROR("Skeleton chunk data '%s' corrupted", fileName);
        return false;
    }
    ModelSkeletonHeader header;
    std::memcpy(header.words, data + kHeaderOffset, kSkeletonHeaderSize);
    // The sums are done in 64 bits so that huge counts from the file cannot wrap and pass the size
    // check. Two bones and three extra items need 80 + 480 + 72 = 632 bytes.
    const uint64_t boneCount = header.words[0];
    const uint64_t extraCount = header.words[kExtraCountWord];
    const uint64_t boneDataSize = ReadU32(data + kBoneDataSizeOffset);
    uint64_t needed = kBonesOffset + boneDataSize;
    if (extraCount >= 2) needed += kSkeletonExtraSize * extraCount;
    if (boneCount > kMaxModelBones || boneDataSize != kModelBoneSize * boneCount || size < needed) {
        KYV_LOG_ERROR("Skeleton chunk data '%s' corrupted", fileName);
        return false;
    }
    const uint8_t* bones = data + kBonesOffset;
    for (uint64_t i = 0; i < boneCount; ++i) {
        const uint8_t* bone = bones + i * kModelBoneSize;
        int32_t parent;
        std::memcpy(&parent, bone + offsetof(ModelBone, parent), 4);
        const bool named = std::memchr(bone, 0, kBoneNameSize) != nullptr;
        // Parents must come earlier, which rules out cycles and forces bone 0 to be a root. The
        // descendant pass below depends on this order.
        if (!named || parent < -1 || parent >= int64_t(i)) {
            KYV_LOG_ERROR("Skeleton chunk data '%s' corrupted", fileName);
            return false;
        }
    }
    if (boneCount > 0) {
        skeleton.m_bones = new (std::nothrow) ModelBone[boneCount];
        if (skeleton.m_bones == nullptr) {
            KYV_LOG_ERROR("Skeleton chunk data '%s' corrupted", fileName);
            return false;
        }
        std::memcpy(skeleton.m_bones, bones, boneCount * kModelBoneSize);
        // The trailing parentheses zero the words, which the merging by OR relies on.
        skeleton.m_descendants = new (std::nothrow) uint32_t[boneCount * kBoneSetWords]();
        if (skeleton.m_descendants == nullptr) {
            skeleton.Free();
            KYV_LOG_ERROR("Skeleton chunk data '%s' corrupted", fileName);
            return false;
        }
        // From the last bone back: a bone's set is complete before it is
        // merged into its parent's, since parents come before children.
        for (uint64_t i = boneCount; i-- > 0;) {
            // In a chain 0, 1, 2, bone 2 first sets bit 2 in the set of bone 1; bone 1 then passes
            // that on and adds bit 1, so bone 0 ends with 6 in its first word.
            const int32_t parent = skeleton.m_bones[i].parent;
            if (parent < 0 || uint64_t(parent) >= i) continue; // a root (later parents are refused above)
            uint32_t* to = skeleton.m_descendants + uint64_t(parent) * kBoneSetWords;
            const uint32_t* from = skeleton.m_descendants + i * kBoneSetWords;
            for (uint32_t w = 0; w < kBoneSetWords; ++w) to[w] |= from[w];
            to[i / 32] |= 1u << (i % 32);
        }
    }
    // A count of 1 is treated as no items: no bytes are demanded for it and ExtraCount stays 0,
    // though the stored header keeps the 1.
    if (extraCount >= 2) {
        skeleton.m_extras = new (std::nothrow) uint8_t[extraCount * kSkeletonExtraSize];
        if (skeleton.m_extras == nullptr) {
            skeleton.Free();
            KYV_LOG_ERROR("Skeleton chunk data '%s' corrupted", fileName);
            return false;
        }
        std::memcpy(skeleton.m_extras, bones + boneDataSize, extraCount * kSkeletonExtraSize);
        skeleton.m_extraCount = uint32_t(extraCount);
    }
    skeleton.m_header = header;
    return true;
}

int32_t ModelSkeleton::FindBone(const RenderModel& model, const char* name) { return model.skeleton.FindBone(name); }

int32_t ModelSkeleton::FindBone(const char* name) const {
    if (name == nullptr || m_bones == nullptr) return -1;
    const uint32_t count = BoneCount();
    for (uint32_t i = 0; i < count; ++i)
        if (std::strcmp(m_bones[i].name, name) == 0) return int32_t(i);
    return -1;
}

// Resetting the pointers and the header makes a repeated call harmless, as when Load clears a
// skeleton that the destructor frees again later.
void ModelSkeleton::Free() {
    delete[] m_bones;
    delete[] m_descendants;
    delete[] m_extras;
    m_bones = nullptr;
    m_descendants = nullptr;
    m_extras = nullptr;
    m_extraCount = 0;
    m_header = ModelSkeletonHeader{};
}

} // namespace kyv
