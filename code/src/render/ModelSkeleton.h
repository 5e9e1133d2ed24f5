#pragma once
// A model's skeleton: its bone records (names, parents, bind and inverse bind
// transforms) and the file's skeleton header, read from the skeleton chunk
// (kind 1) of a .mdl file.
//
// Chunk layout (little-endian): header size (must be 72), the 72-byte header
// (word 0 bone count, word 10 extra item count), bone data size (must be
// 240 x bone count), the bone records, then 24-byte extra items when the
// extra count is 2 or more. Load refuses a chunk that does not add up, more
// than 256 bones, a parent that is not an earlier bone (or -1) and a bone
// name without its terminating zero.
//
// Load also works out, once, the set of bones below each bone (256 bits in
// eight words, bit i of word i / 32 for bone i; the bone itself not
// included), so that moving a bone finds everything that hangs from it
// without walking the parents.
//
// Threads: main thread only.
#include <cstdint>

namespace kyv {

class ChunkFile;
class RenderModel;

constexpr uint32_t kMaxModelBones = 256;
constexpr uint32_t kBoneNameSize = 32;
constexpr uint32_t kModelBoneSize = 240;
constexpr uint32_t kSkeletonHeaderSize = 72;
constexpr uint32_t kSkeletonExtraSize = 24;
constexpr uint32_t kBoneSetWords = kMaxModelBones / 32;

// One bone, as stored in the file (240 bytes).
struct ModelBone {
    char name[kBoneNameSize];  // zero-terminated
    int32_t parent;            // -1 for a root
    uint8_t unused0[60];
    float bind[16];            // 4 x 4, row vectors, translation in the fourth row
    float inverseBind[16];
    uint8_t unused1[16];
};
static_assert(sizeof(ModelBone) == kModelBoneSize, "bone records are copied verbatim");

struct ModelSkeletonHeader {
    uint32_t words[kSkeletonHeaderSize / 4]; // [0] bone count, [10] extra item count
};

class ModelSkeleton {
public:
    ModelSkeleton() = default;
    ~ModelSkeleton() { Free(); }
    ModelSkeleton(const ModelSkeleton&) = delete;
    ModelSkeleton& operator=(const ModelSkeleton&) = delete;

    // Reads chunk `chunk` of the parsed file into skeleton, replacing what it
    // held. False with "Skeleton chunk data '<fileName>' header out of date"
    // or "... corrupted" (ERROR); the skeleton is then empty.
    static bool Load(uint32_t chunk, const ChunkFile& file, ModelSkeleton& skeleton, const char* fileName);
    // The index of the first bone named exactly name (case-sensitive), or -1
    // (also for a model without bones or a null name).
    static int32_t FindBone(const RenderModel& model, const char* name);
    int32_t FindBone(const char* name) const;

    // Frees the tables; the skeleton is empty afterwards.
    void Free();

    uint32_t BoneCount() const { return m_header.words[0]; }
    uint32_t ExtraCount() const { return m_extraCount; }
    const ModelBone* Bones() const { return m_bones; }
    const ModelBone& Bone(uint32_t index) const { return m_bones[index]; }
    // The kBoneSetWords words of the bones below the bone; null for an index
    // past the bones.
    const uint32_t* Descendants(uint32_t index) const {
        if (index >= BoneCount() || m_descendants == nullptr) return nullptr;
        return m_descendants + index * kBoneSetWords;
    }
    const uint8_t* Extras() const { return m_extras; }
    const ModelSkeletonHeader& Header() const { return m_header; }

private:
    ModelBone* m_bones = nullptr;
    uint32_t* m_descendants = nullptr; // kBoneSetWords words per bone
    uint8_t* m_extras = nullptr;       // m_extraCount x 24 bytes, only when the file gives 2 or more
    uint32_t m_extraCount = 0;         // items held
    ModelSkeletonHeader m_header{};
};

} // namespace kyv
