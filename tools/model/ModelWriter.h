#pragma once
// The model writer: lays out the engine's binary model files from plain
// descriptions. kyvmodel builds the demo models with it; the model tests
// build their .mdl and .anim images with it, including deliberately broken
// ones.
//
// Both files are chunk files (core/ChunkFile.h) written through
// ChunkFileWriter, little-endian:
//  - a mesh file (.mdl): type "MODEL", version 3; the header chunk (kind 13)
//    first, then one mesh chunk (kind 0) per mesh, the skeleton chunk
//    (kind 1) when the model has bones, the geometry data chunk (kind 7)
//    when given;
//  - an animation file (.anim): type "MODEL", version 3; one bone animation
//    chunk (kind 2).
//
// Raw control: every chunk writer returns the chunk's bytes; the byte
// offsets of the fields inside each chunk are listed below as constants.
// A test that wants a wrong value (a header size word, a count, a size)
// takes ModelChunks / AnimationChunks, patches the bytes with PatchU32 /
// PatchU16 / PatchF32 and lays the file out with BuildChunkFile. Chunks can
// also be reordered, removed or added freely that way.
//
// No validation beyond what layout needs: the writer writes what it is
// given (counts come from the vectors unless an override is set), so broken
// files are easy to make. Main thread only (ChunkFileWriter uses the engine
// heap); no engine service besides the heap is needed.
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace kyv::modeltool {

// ---- chunk kinds and file identity -------------------------------------
constexpr uint32_t kChunkMesh = 0;
constexpr uint32_t kChunkSkeleton = 1;
constexpr uint32_t kChunkAnimation = 2;
constexpr uint32_t kChunkGeometryData = 7;
constexpr uint32_t kChunkModelHeader = 13;
constexpr const char* kModelTypeName = "MODEL";
constexpr uint32_t kModelVersion = 3;

// ---- model header chunk (kind 13), 52 bytes ----------------------------
constexpr uint32_t kHeaderMeshCountOffset = 0;    // u16
constexpr uint32_t kHeaderSlotCountOffset = 2;    // u16
constexpr uint32_t kHeaderBoundsOffset = 4;       // 6 floats: min xyz, max xyz
constexpr uint32_t kHeaderLodBoundaryOffset = 28; // 4 x u16
constexpr uint32_t kHeaderLodDistanceOffset = 36; // 4 floats
constexpr uint32_t kHeaderChunkSize = 52;

// ---- mesh chunk (kind 0) -------------------------------------------------
// Bytes 0..3 hold the header size (64); the 64-byte header follows, so a
// header field at header offset h lies at chunk offset 4 + h.
constexpr uint32_t kMeshHeaderSize = 64;
constexpr uint32_t kMeshHeaderSizeOffset = 0;          // u32, 64
constexpr uint32_t kMeshSlotOffset = 4;                // u16
constexpr uint32_t kMeshFormatOffset = 8;              // u32 vertex format word
constexpr uint32_t kMeshVertexSizeOffset = 12;         // u32
constexpr uint32_t kMeshVertexCountOffset = 16;        // u32
constexpr uint32_t kMeshIndexCountOffset = 20;         // u32
constexpr uint32_t kMeshStreamCountOffset = 24;        // u32
constexpr uint32_t kMeshWordOffset = 28;               // u16
constexpr uint32_t kMeshFirstBoneOffset = 36;          // i32
constexpr uint32_t kMeshBoneCountOffset = 40;          // u32
constexpr uint32_t kMeshFirstChannelVertexOffset = 44; // u32
constexpr uint32_t kMeshStreamsOffset = 68;            // first stream record
// Each stream: {format code u32, length L u32, L bytes, zero pad to 4};
// then the indices: {length in bytes u32, index count x u16, pad to 4}.

// ---- skeleton chunk (kind 1) ---------------------------------------------
constexpr uint32_t kSkeletonHeaderSize = 72;
constexpr uint32_t kSkeletonHeaderSizeOffset = 0;    // u32, 72
constexpr uint32_t kSkeletonBoneCountOffset = 4;     // header word 0
constexpr uint32_t kSkeletonExtraCountOffset = 44;   // header word 10
constexpr uint32_t kSkeletonBoneDataSizeOffset = 76; // u32, 240 x bones
constexpr uint32_t kSkeletonBonesOffset = 80;
constexpr uint32_t kBoneRecordSize = 240;
constexpr uint32_t kBoneNameSize = 32;           // at record offset 0
constexpr uint32_t kBoneParentOffset = 32;       // i32, in the record
constexpr uint32_t kBoneBindOffset = 96;         // 16 floats
constexpr uint32_t kBoneInverseBindOffset = 160; // 16 floats
constexpr uint32_t kSkeletonExtraItemSize = 24;
// Extra items follow the bones when the extra count is 2 or more.

// ---- geometry data chunk (kind 7) ----------------------------------------
constexpr uint32_t kGeomDataHeaderSizeOffset = 0;     // u32, 8
constexpr uint32_t kGeomDataPartCountOffset = 4;      // u32 N
constexpr uint32_t kGeomDataUnusedOffset = 8;         // u32
constexpr uint32_t kGeomDataPartBlockSizeOffset = 12; // u32, 52 x N
constexpr uint32_t kGeomDataPartsOffset = 16;         // N x 52 bytes
constexpr uint32_t kGeomDataPartSize = 52;
// Then u32 12 x N, N triples {index offset, vertex offset, fourth offset},
// then four blocks {length u32, data, pad to 4}: vertices, 16-bit indices,
// 16-bit third block, 12-byte fourth-block items.

// ---- bone animation chunk (kind 2) ---------------------------------------
constexpr uint32_t kAnimHeaderSize = 108;
constexpr uint32_t kAnimHeaderSizeOffset = 0; // u32, 108
// Header words counted from the size word (word 0): word 1 the track count,
// 2..9 mask A, 10 unused, 11 the length (float), 12..19 mask B, 20..27
// unused; word w lies at chunk offset 4 x w.
constexpr uint32_t kAnimTrackCountOffset = 4;
constexpr uint32_t kAnimMaskAOffset = 8;
constexpr uint32_t kAnimLengthOffset = 44;
constexpr uint32_t kAnimMaskBOffset = 48;
constexpr uint32_t kAnimTrackBlockSizeOffset = 112; // u32, 44 x T
constexpr uint32_t kAnimTracksOffset = 116;         // T x 44 bytes
constexpr uint32_t kAnimTrackSize = 44;             // word 0 bone, 9 keys, 10 type
// Then three key blocks {size u32, keys}: type 0 (32-byte keys), type 1
// (16), type 2 (20), each holding the keys of its tracks in track order.

// ---- descriptions --------------------------------------------------------
struct ModelHeaderDesc {
    float boundsMin[3] = {0.0f, 0.0f, 0.0f};
    float boundsMax[3] = {0.0f, 0.0f, 0.0f};
    uint16_t slotCount = 1;
    // Mesh indices where LOD levels 1..4 begin (0 = no such level).
    uint16_t lodBoundaries[4] = {0, 0, 0, 0};
    // Squared camera distances of the LOD switches.
    float lodDistances[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    // The mesh count written; by default the number of meshes.
    std::optional<uint16_t> meshCountOverride;
};

struct ModelStreamDesc {
    uint32_t formatCode = 0;    // the stream's vertex format code
    std::vector<uint8_t> bytes; // vertex count x stride bytes
};

struct ModelMeshDesc {
    uint16_t materialSlot = 0;
    uint16_t word = 0;
    uint32_t vertexFormat = 0; // vertex format word (VertexFormats.h)
    uint32_t vertexCount = 0;
    // Streams in order; the first ones are the format's own streams.
    std::vector<ModelStreamDesc> streams;
    std::vector<uint16_t> indices;
    int32_t firstBone = -1; // -1: the whole skeleton
    uint32_t boneCount = 0;
    uint32_t firstChannelVertex = 0;
    // The vertex size written; by default the stride of stream 0's format.
    std::optional<uint32_t> vertexSizeOverride;
};

struct ModelBoneDesc {
    std::string name; // at most 31 characters are written
    int32_t parent = -1;
    // Row vectors, translation in the fourth row (m[12], m[13], m[14]).
    float bind[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    float inverseBind[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
};

struct ModelSkeletonDesc {
    std::vector<ModelBoneDesc> bones;
    uint32_t extraCount = 0; // header word 10
    // 24-byte items written after the bones (when extraCount >= 2 they
    // should hold extraCount x 24 bytes; written as given).
    std::vector<uint8_t> extraItems;
};

struct GeometryDataPartDesc {
    uint32_t vertexFormat = 0; // word 0
    uint32_t vertexSize = 0;   // word 1
    uint32_t word3 = 0;
    uint32_t word4 = 0;
    uint32_t indexOffset = 0;  // in 16-bit indices
    uint32_t vertexOffset = 0; // in bytes
    uint32_t fourthOffset = 0; // in 12-byte items
};

struct GeometryDataDesc {
    std::vector<GeometryDataPartDesc> parts;
    std::vector<uint8_t> vertexBlock;
    std::vector<uint16_t> indexBlock;
    std::vector<uint16_t> thirdBlock;
    std::vector<uint8_t> fourthBlock; // multiple of 12 bytes
};

struct ModelFileDesc {
    ModelHeaderDesc header;
    std::vector<ModelMeshDesc> meshes;
    // Written when it has bones (or when writeSkeleton forces it).
    ModelSkeletonDesc skeleton;
    bool writeSkeleton = false;
    std::optional<GeometryDataDesc> geometryData;
};

// Key of an animation track; the fields the key type does not store are
// ignored (type 0: position and rotation, 1: position, 2: rotation).
struct AnimKeyDesc {
    float time = 0.0f;
    float position[3] = {0.0f, 0.0f, 0.0f};
    float rotation[4] = {0.0f, 0.0f, 0.0f, 1.0f}; // x, y, z, w
};

struct AnimTrackDesc {
    uint32_t bone = 0;
    uint32_t keyType = 0; // 0, 1 or 2
    std::vector<AnimKeyDesc> keys;
};

struct AnimationDesc {
    float length = 0.0f;               // seconds; 0 = a static pose
    std::vector<AnimTrackDesc> tracks; // written in this order
    // Mask A: by default the set of the tracks' bones (bones >= 256 are
    // left out of the mask).
    std::optional<std::vector<uint32_t>> maskA; // 8 words when given
    uint32_t maskB[8] = {0, 0, 0, 0, 0, 0, 0, 0};
};

// One chunk of a file to lay out.
struct RawChunk {
    uint32_t kind = 0;
    std::vector<uint8_t> data;
};

// ---- vertices ------------------------------------------------------------
// One vertex in floats; EncodeVertices stores the elements a format has
// (position, normal, tangent, binormal, texture coordinates 0 and 1, colour
// RGBA 0..1, blend indices, blend weights) in the format's stored types,
// converting as the renderer's geometry writer does.
struct VertexDesc {
    float position[3] = {0.0f, 0.0f, 0.0f};
    float normal[3] = {0.0f, 0.0f, 1.0f};
    float tangent[3] = {1.0f, 0.0f, 0.0f};
    float binormal[3] = {0.0f, 1.0f, 0.0f};
    float uv0[2] = {0.0f, 0.0f};
    float uv1[2] = {0.0f, 0.0f};
    float color[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    float boneIndices[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    float boneWeights[4] = {1.0f, 0.0f, 0.0f, 0.0f};
};

// The bytes of the vertices in one format code (stride x count); empty for
// code 0 or a code outside the table.
std::vector<uint8_t> EncodeVertices(uint32_t formatCode, const std::vector<VertexDesc>& vertices);
// The part of vertex ("colour", "normal", ...) holding the first value that
// an integer element of the format code cannot hold, its scaled value lying
// outside the 32-bit range, with that value in *value (may be null); null
// when every value fits. EncodeVertices holds such values at the range's
// ends (NaN at 0) instead.
const char* FindUnstorableValue(uint32_t formatCode, const VertexDesc& vertex, float* value);
// A single-stream mesh from vertices and indices (stream 0 of the format).
ModelMeshDesc MakeMesh(uint32_t formatCode, const std::vector<VertexDesc>& vertices,
                       const std::vector<uint16_t>& indices, uint16_t materialSlot = 0);

// ---- chunk writers (chunk bytes, padded to 4) ----------------------------
std::vector<uint8_t> WriteHeaderChunk(const ModelFileDesc& model);
std::vector<uint8_t> WriteMeshChunk(const ModelMeshDesc& mesh);
std::vector<uint8_t> WriteSkeletonChunk(const ModelSkeletonDesc& skeleton);
std::vector<uint8_t> WriteGeometryDataChunk(const GeometryDataDesc& data);
std::vector<uint8_t> WriteAnimationChunk(const AnimationDesc& animation);

// The chunks of a mesh file in their order, and of an animation file.
std::vector<RawChunk> ModelChunks(const ModelFileDesc& model);
std::vector<RawChunk> AnimationChunks(const AnimationDesc& animation);

// Lays chunks out as one chunk file image through ChunkFileWriter.
std::vector<uint8_t> BuildChunkFile(const std::vector<RawChunk>& chunks,
                                    const char* typeName = kModelTypeName, uint32_t version = kModelVersion);

// Whole images.
std::vector<uint8_t> WriteModel(const ModelFileDesc& model);
std::vector<uint8_t> WriteAnimation(const AnimationDesc& animation);

// Writes bytes to a disk path (not through the file server; the folders
// must exist). False with a reason in error when the file cannot be written.
bool SaveBytes(const std::string& path, const std::vector<uint8_t>& bytes, std::string* error = nullptr);
bool SaveModel(const std::string& path, const ModelFileDesc& model, std::string* error = nullptr);
bool SaveAnimation(const std::string& path, const AnimationDesc& animation, std::string* error = nullptr);

// Byte patching helpers for raw tests (little-endian; the bytes must exist).
// Little-endian appends to a byte vector (the writers of this tool and of
// the level generator lay their chunks out with it).
class ByteWriter {
public:
    explicit ByteWriter(std::vector<uint8_t>& out) : m_out(out) {}
    void U8(uint8_t v) { m_out.push_back(v); }
    void U16(uint16_t v) {
        m_out.push_back(uint8_t(v));
        m_out.push_back(uint8_t(v >> 8));
    }
    void U32(uint32_t v) {
        for (int i = 0; i < 4; ++i) m_out.push_back(uint8_t(v >> (8 * i)));
    }
    void I32(int32_t v) { U32(uint32_t(v)); }
    void F32(float v) {
        uint32_t bits = 0;
        std::memcpy(&bits, &v, 4);
        U32(bits);
    }
    void Raw(const void* data, size_t count) {
        const auto* p = static_cast<const uint8_t*>(data);
        m_out.insert(m_out.end(), p, p + count);
    }
    void Zeros(size_t count) { m_out.insert(m_out.end(), count, 0); }
    void Pad4() { Zeros((4 - m_out.size() % 4) % 4); }
    size_t Size() const { return m_out.size(); }

private:
    std::vector<uint8_t>& m_out;
};

// Little-endian overwrites of chunk bytes; nothing happens past the end.
void PatchU32(std::vector<uint8_t>& bytes, size_t offset, uint32_t value);
void PatchU16(std::vector<uint8_t>& bytes, size_t offset, uint16_t value);
void PatchF32(std::vector<uint8_t>& bytes, size_t offset, float value);

// ---- matrices and rotations ----------------------------------------------
// Helpers for bind poses and keys (row vectors, translation in row 4).
void IdentityMatrix(float (&m)[16]);
void TranslationMatrix(float (&m)[16], float x, float y, float z);
// The inverse of a rigid transform (rotation and translation).
void InverseRigid(const float (&m)[16], float (&out)[16]);
// A unit quaternion (x, y, z, w) for a rotation of degrees about a unit axis.
void AxisAngleQuat(float (&q)[4], float axisX, float axisY, float axisZ, float degrees);

} // namespace kyv::modeltool
