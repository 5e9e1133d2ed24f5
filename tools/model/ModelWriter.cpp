/*
 * Turns descriptions of models and animations into the bytes of chunk files and saves them to
 * disk. Vertices are packed first, into the streams of a mesh description; one function per chunk
 * kind then lays out its bytes, ModelChunks or AnimationChunks puts the chunks in order, and
 * BuildChunkFile wraps them into one image. Failure travels as an empty image, which the Save
 * functions turn into a message before any file is opened. Sizes are written ahead of the data
 * they cover, so a changed field or record needs its size constant changed too. The patch
 * functions edit finished bytes in place, and the matrix and quaternion helpers compute values for
 * bones and keys.
 */
#include "tools/model/ModelWriter.h"

#include "core/ChunkFile.h"
#include "platform/gfx/GfxTypes.h"
#include "render/VertexFormats.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace kyv::modeltool {

namespace {

using Bytes = ByteWriter;

// The integer conversions of the stored types. A value past the int range
// (a scaled one too, which may even reach infinity) is held at the range's
// end and NaN gives 0, so no conversion is undefined; the text reader
// refuses such values before they get here (FindUnstorableValue).
int32_t HeldInt(double v) {
    // NaN is the one value unequal to itself. It has to leave here, because both range tests below
    // are false for it and the cast would be undefined.
    if (!(v == v)) return 0;
    if (v >= 2147483647.0) return INT32_MAX;
    if (v <= -2147483648.0) return INT32_MIN;
    return int32_t(v);
}

// Under the default rounding mode halves go to the even neighbour: 127.5 gives 128, but 2.5 gives
// 2.
int32_t RoundEven(float v) {
    return HeldInt(std::nearbyint(double(v)));
}

// Drops the fraction towards zero: 1.9 gives 1 and -1.9 gives -1.
int32_t Truncated(float v) {
    return HeldInt(double(v));
}

// What a stored type multiplies a value by before its integer conversion;
// 0 for the types that store floats (or nothing).
float IntegerScale(uint8_t type) {
    // These factors have to match the multiplications in StoreElement, since FindUnstorableValue
    // judges a value by them. An integer type that falls to the default goes unchecked.
    switch (type) {
    case gfx::DECLTYPE_Color:
    case gfx::DECLTYPE_UByte4N:
        return 255.0f;
    case gfx::DECLTYPE_UByte4:
    case gfx::DECLTYPE_Short2:
    case gfx::DECLTYPE_Short4:
    case gfx::DECLTYPE_UDec3:
    case gfx::DECLTYPE_Dec3N:
        return 1.0f;
    case gfx::DECLTYPE_Short2N:
    case gfx::DECLTYPE_Short4N:
        return 32767.0f;
    case gfx::DECLTYPE_UShort2N:
    case gfx::DECLTYPE_UShort4N:
        return 65535.0f;
    default:
        return 0.0f;
    }
}

// Stores one element value the way the renderer's geometry writer converts
// four floats into a declaration type.
void StoreElement(Bytes& out, uint8_t type, const float (&v)[4]) {
    switch (type) {
    case gfx::DECLTYPE_Float1:
    case gfx::DECLTYPE_Float2:
    case gfx::DECLTYPE_Float3:
    case gfx::DECLTYPE_Float4:
        // Counts on Float1 to Float4 having consecutive codes: Float3 lies 2 above Float1, so i
        // runs 0..2 and three floats are written.
        for (int i = 0; i <= type - gfx::DECLTYPE_Float1; ++i) out.F32(v[i]);
        break;
    case gfx::DECLTYPE_Color: {
        // The mask keeps the low byte and does not clamp: 1.0 gives 255, while 2.0 gives 510 and
        // is stored as 254. Alpha ends up in the top byte and blue in the lowest, so opaque red is
        // 0xFFFF0000.
        const uint32_t r = uint32_t(RoundEven(v[0] * 255.0f)) & 0xFF;
        const uint32_t g = uint32_t(RoundEven(v[1] * 255.0f)) & 0xFF;
        const uint32_t b = uint32_t(RoundEven(v[2] * 255.0f)) & 0xFF;
        const uint32_t a = uint32_t(RoundEven(v[3] * 255.0f)) & 0xFF;
        out.U32((a << 24) | (r << 16) | (g << 8) | b);
        break;
    }
    case gfx::DECLTYPE_UByte4:
        // The first component takes the lowest byte: 1, 2, 3, 4 become 0x04030201.
        out.U32((uint32_t(Truncated(v[0])) & 0xFF) | ((uint32_t(Truncated(v[1])) & 0xFF) << 8) |
                ((uint32_t(Truncated(v[2])) & 0xFF) << 16) | ((uint32_t(Truncated(v[3])) & 0xFF) << 24));
        break;
    case gfx::DECLTYPE_UByte4N: {
        uint32_t word = 0;
        // Component 0 goes to the lowest byte here, whereas the Color type puts it in bits 16..23.
        for (int i = 0; i < 4; ++i) word |= (uint32_t(RoundEven(v[i] * 255.0f)) & 0xFF) << (8 * i);
        out.U32(word);
        break;
    }
    case gfx::DECLTYPE_Short2:
    case gfx::DECLTYPE_Short4:
        // The cast to 16 bits keeps the two's complement pattern, so -1 is stored as 0xFFFF.
        for (int i = 0; i < (type == gfx::DECLTYPE_Short2 ? 2 : 4); ++i) out.U16(uint16_t(Truncated(v[i])));
        break;
    case gfx::DECLTYPE_Short2N:
    case gfx::DECLTYPE_Short4N:
        // Truncated, not rounded like the byte types: 0.5 scales to 16383.5 and is stored as
        // 16383; -1 becomes -32767, stored as 0x8001.
        for (int i = 0; i < (type == gfx::DECLTYPE_Short2N ? 2 : 4); ++i)
            out.U16(uint16_t(Truncated(v[i] * 32767.0f)));
        break;
    case gfx::DECLTYPE_UShort2N:
    case gfx::DECLTYPE_UShort4N:
        for (int i = 0; i < (type == gfx::DECLTYPE_UShort2N ? 2 : 4); ++i)
            out.U16(uint16_t(Truncated(v[i] * 65535.0f)));
        break;
    case gfx::DECLTYPE_UDec3:
    case gfx::DECLTYPE_Dec3N:
        // Three ten-bit fields with the first component lowest; -1 becomes 0x3FF. The top two bits
        // stay 0 and the fourth component is not stored.
        out.U32((uint32_t(Truncated(v[0])) & 0x3FF) | ((uint32_t(Truncated(v[1])) & 0x3FF) << 10) |
                ((uint32_t(Truncated(v[2])) & 0x3FF) << 20));
        break;
    default:
        out.Zeros(gfx::DeclTypeSize(type));
        break;
    }
}

// Normals and tangents stored as unsigned bytes map -1..1 onto 0..1.
bool IsUnsignedNormalised(uint8_t type) {
    return type == gfx::DECLTYPE_UByte4N || type == gfx::DECLTYPE_Color;
}

// For unsigned byte types -1, 0 and 1 become 0, 0.5 and 1, so a zero component is stored as 128.
// FindUnstorableValue undoes this mapping for its report, so the two formulas have to change
// together.
void Direction(float (&v)[4], const float (&d)[3], uint8_t type) {
    for (int i = 0; i < 3; ++i) v[i] = IsUnsignedNormalised(type) ? d[i] * 0.5f + 0.5f : d[i];
    v[3] = 0.0f;
}

// Gives an element's four floats before packing. FindUnstorableValue and EncodeVertices both take
// their values from here, so what is checked is what gets stored. The caller counts the texture
// coordinate elements and passes the current number in texCoord.
void ElementValue(const VertexDesc& vertex, const rend::VertexFormatElement& element, uint32_t texCoord,
                  float (&v)[4]) {
    v[0] = v[1] = v[2] = v[3] = 0.0f;
    switch (element.usage) {
    case gfx::DECLUSAGE_Position:
        v[0] = vertex.position[0];
        v[1] = vertex.position[1];
        v[2] = vertex.position[2];
        v[3] = 1.0f;
        break;
    case gfx::DECLUSAGE_Normal:
        Direction(v, vertex.normal, element.type);
        break;
    case gfx::DECLUSAGE_Tangent:
        Direction(v, vertex.tangent, element.type);
        break;
    case gfx::DECLUSAGE_Binormal:
        Direction(v, vertex.binormal, element.type);
        break;
    case gfx::DECLUSAGE_TexCoord: {
        // The first texture coordinate element takes uv0; the second and any later one take uv1.
        const float(&uv)[2] = texCoord == 0 ? vertex.uv0 : vertex.uv1;
        v[0] = uv[0];
        v[1] = uv[1];
        break;
    }
    case gfx::DECLUSAGE_Color:
        for (int i = 0; i < 4; ++i) v[i] = vertex.color[i];
        break;
    case gfx::DECLUSAGE_BlendIndices:
        for (int i = 0; i < 4; ++i) v[i] = vertex.boneIndices[i];
        break;
    case gfx::DECLUSAGE_BlendWeight:
        for (int i = 0; i < 4; ++i) v[i] = vertex.boneWeights[i];
        break;
    default:
        break;
    }
}

// The size is that of the data alone, taken before padding: the indices of one triangle give 6,
// whatever Pad4 adds after them.
void WriteBlock(Bytes& out, const void* data, size_t size) {
    out.U32(uint32_t(size));
    out.Raw(data, size);
    out.Pad4();
}

// One bit per bone over eight words: bone 37 sets bit 5 of word 1. The test keeps a bone number of
// 256 or more from writing past the array.
void SetMaskBit(uint32_t (&mask)[8], uint32_t bone) {
    if (bone < 256) mask[bone / 32] |= 1u << (bone % 32);
}

} // namespace

// Returns a literal naming the first value that does not fit, or null when all fit or the format
// code is unknown. The value pointer may be null and is written only when something is found.
const char* FindUnstorableValue(uint32_t formatCode, const VertexDesc& vertex, float* value) {
    if (formatCode == 0 || formatCode >= rend::kVertexFormatCount) return nullptr;
    const rend::VertexFormatInfo& info = rend::VertexFormatOf(formatCode);
    uint32_t texCoord = 0;
    for (uint32_t e = 0; e < info.elementCount; ++e) {
        const rend::VertexFormatElement& element = info.elements[e];
        // Skipped before texCoord is counted, just as in EncodeVertices; otherwise the two would
        // pair elements with different uv sets.
        if (element.overlaps) continue;
        float v[4];
        ElementValue(vertex, element, texCoord, v);
        if (element.usage == gfx::DECLUSAGE_TexCoord) ++texCoord;
        const float scale = IntegerScale(element.type);
        if (scale == 0.0f) continue;
        for (float x : v) {
            // In double the product of any finite float and a scale stays finite, so the
            // comparison sees the true size.
            const double scaled = double(x) * double(scale);
            // Written as a test for passing, so that NaN, which fails both comparisons, is
            // reported. Only the 32-bit range matters here: a colour of 2.0 passes and is later
            // cut to a byte.
            if (scaled > -2147483648.0 && scaled < 2147483647.0) continue;
            const bool direction = element.usage == gfx::DECLUSAGE_Normal ||
                                   element.usage == gfx::DECLUSAGE_Tangent ||
                                   element.usage == gfx::DECLUSAGE_Binormal;
            // The value as the vertex gives it, before Direction mapped it.
            if (value) *value = direction && IsUnsignedNormalised(element.type) ? (x - 0.5f) * 2.0f : x;
            switch (element.usage) {
            case gfx::DECLUSAGE_Position:
                return "vertex position";
            case gfx::DECLUSAGE_Normal:
                return "normal";
            case gfx::DECLUSAGE_Tangent:
                return "tangent";
            case gfx::DECLUSAGE_Binormal:
                return "binormal";
            case gfx::DECLUSAGE_TexCoord:
                return "texture coordinates";
            case gfx::DECLUSAGE_Color:
                return "colour";
            case gfx::DECLUSAGE_BlendIndices:
                return "bone index";
            case gfx::DECLUSAGE_BlendWeight:
                return "weights";
            default:
                return "vertex value";
            }
        }
    }
    return nullptr;
}

// Packs all vertices one after another into a single buffer. An unknown format code gives an empty
// result, and values are not checked here, so callers who want a refusal run FindUnstorableValue
// first.
std::vector<uint8_t> EncodeVertices(uint32_t formatCode, const std::vector<VertexDesc>& vertices) {
    std::vector<uint8_t> bytes;
    if (formatCode == 0 || formatCode >= rend::kVertexFormatCount) return bytes;
    const rend::VertexFormatInfo& info = rend::VertexFormatOf(formatCode);
    Bytes out(bytes);
    for (const VertexDesc& vertex : vertices) {
        const size_t start = bytes.size();
        uint32_t texCoord = 0;
        for (uint32_t e = 0; e < info.elementCount; ++e) {
            const rend::VertexFormatElement& element = info.elements[e];
            if (element.overlaps) continue; // the first element of the bytes decides
            float v[4];
            ElementValue(vertex, element, texCoord, v);
            if (element.usage == gfx::DECLUSAGE_TexCoord) ++texCoord;
            StoreElement(out, element.type, v);
        }
        // Brings each vertex to exactly one stride, filling bytes that no element wrote with
        // zeros; the next vertex would otherwise start at the wrong offset.
        bytes.resize(start + info.stride, 0);
    }
    return bytes;
}

// Builds a mesh with one stream that holds the whole vertex. Bone range, word and channel fields
// keep their defaults, and the indices are not compared with the vertex count.
ModelMeshDesc MakeMesh(uint32_t formatCode, const std::vector<VertexDesc>& vertices,
                       const std::vector<uint16_t>& indices, uint16_t materialSlot) {
    ModelMeshDesc mesh;
    mesh.materialSlot = materialSlot;
    mesh.vertexFormat = formatCode;
    mesh.vertexCount = uint32_t(vertices.size());
    mesh.streams.push_back({formatCode, EncodeVertices(formatCode, vertices)});
    mesh.indices = indices;
    return mesh;
}

// The mesh count is stored in 16 bits, so a list of 65536 meshes would read 0. An override
// replaces the real count. The bounds are written as given, not computed from the vertices.
std::vector<uint8_t> WriteHeaderChunk(const ModelFileDesc& model) {
    std::vector<uint8_t> bytes;
    Bytes out(bytes);
    const ModelHeaderDesc& h = model.header;
    out.U16(h.meshCountOverride ? *h.meshCountOverride : uint16_t(model.meshes.size()));
    out.U16(h.slotCount);
    for (float v : h.boundsMin) out.F32(v);
    for (float v : h.boundsMax) out.F32(v);
    for (uint16_t v : h.lodBoundaries) out.U16(v);
    for (float v : h.lodDistances) out.F32(v);
    return bytes;
}

std::vector<uint8_t> WriteMeshChunk(const ModelMeshDesc& mesh) {
    std::vector<uint8_t> bytes;
    Bytes out(bytes);
    // The vertex size in the header is the stride of the first stream's format, which is less than
    // the whole vertex when the format is split over several streams.
    const uint32_t firstCode =
        rend::StreamFormatCode(mesh.vertexFormat, rend::FirstVertexStream(mesh.vertexFormat));
    const uint32_t vertexSize =
        mesh.vertexSizeOverride ? *mesh.vertexSizeOverride : rend::VertexFormatStride(firstCode);
    out.U32(kMeshHeaderSize);
    // From here to the zeros before the streams the fields take 64 bytes. A new field has to take
    // its room from the zeros, or everything after it shifts.
    out.U16(mesh.materialSlot);
    out.U16(0);
    out.U32(mesh.vertexFormat);
    out.U32(vertexSize);
    out.U32(mesh.vertexCount);
    out.U32(uint32_t(mesh.indices.size()));
    out.U32(uint32_t(mesh.streams.size()));
    out.U16(mesh.word);
    out.Zeros(6);
    out.I32(mesh.firstBone);
    out.U32(mesh.boneCount);
    out.U32(mesh.firstChannelVertex);
    out.Zeros(20);
    for (const ModelStreamDesc& stream : mesh.streams) {
        out.U32(stream.formatCode);
        WriteBlock(out, stream.bytes.data(), stream.bytes.size());
    }
    // Indices take two bytes each: the header holds their number, this block their size in bytes,
    // so 36 indices give 72.
    WriteBlock(out, mesh.indices.data(), mesh.indices.size() * 2);
    return bytes;
}

std::vector<uint8_t> WriteSkeletonChunk(const ModelSkeletonDesc& skeleton) {
    std::vector<uint8_t> bytes;
    Bytes out(bytes);
    out.U32(kSkeletonHeaderSize);
    out.U32(uint32_t(skeleton.bones.size()));
    out.Zeros(36);
    out.U32(skeleton.extraCount);
    // The 44 bytes already written after the size word are the bone count (4), the zeros (36) and
    // the extra count (4).
    out.Zeros(kSkeletonHeaderSize - 44);
    out.U32(uint32_t(skeleton.bones.size()) * kBoneRecordSize);
    for (const ModelBoneDesc& bone : skeleton.bones) {
        char name[kBoneNameSize] = {};
        // Copies at most one byte less than the field, which starts zeroed, so the name keeps its
        // terminator and the rest of the field is 0. Longer names are cut.
        std::strncpy(name, bone.name.c_str(), kBoneNameSize - 1);
        out.Raw(name, kBoneNameSize);
        out.I32(bone.parent);
        // Fills the gap between the 4-byte parent number and the bind matrix.
        out.Zeros(kBoneBindOffset - kBoneParentOffset - 4);
        for (float v : bone.bind) out.F32(v);
        for (float v : bone.inverseBind) out.F32(v);
        // The 64 bytes are the sixteen floats of the inverse bind matrix; the zeros complete the
        // record.
        out.Zeros(kBoneRecordSize - kBoneInverseBindOffset - 64);
    }
    // These bytes get no size of their own; only extraCount in the header describes them, so the
    // caller has to keep the two in step.
    out.Raw(skeleton.extraItems.data(), skeleton.extraItems.size());
    out.Pad4();
    return bytes;
}

std::vector<uint8_t> WriteGeometryDataChunk(const GeometryDataDesc& data) {
    std::vector<uint8_t> bytes;
    Bytes out(bytes);
    const uint32_t n = uint32_t(data.parts.size());
    // The header size covers the two words that follow, the part count and a zero.
    out.U32(8);
    out.U32(n);
    out.U32(0);
    out.U32(kGeomDataPartSize * n);
    for (const GeometryDataPartDesc& part : data.parts) {
        out.U32(part.vertexFormat);
        out.U32(part.vertexSize);
        out.U32(0);
        out.U32(part.word3);
        out.U32(part.word4);
        // The 20 bytes are the five words just written.
        out.Zeros(kGeomDataPartSize - 20);
    }
    // A second table in the same part order, with three 4-byte offsets per part.
    out.U32(12 * n);
    for (const GeometryDataPartDesc& part : data.parts) {
        out.U32(part.indexOffset);
        out.U32(part.vertexOffset);
        out.U32(part.fourthOffset);
    }
    WriteBlock(out, data.vertexBlock.data(), data.vertexBlock.size());
    WriteBlock(out, data.indexBlock.data(), data.indexBlock.size() * 2);
    WriteBlock(out, data.thirdBlock.data(), data.thirdBlock.size() * 2);
    WriteBlock(out, data.fourthBlock.data(), data.fourthBlock.size());
    return bytes;
}

// Writes the header with both bone masks, then a record per track, then the keys in three blocks,
// one for each key type.
std::vector<uint8_t> WriteAnimationChunk(const AnimationDesc& animation) {
    std::vector<uint8_t> bytes;
    Bytes out(bytes);
    uint32_t maskA[8] = {};
    // A given mask is used as it is, with missing words left 0 and words past the eighth ignored.
    // Otherwise the tracks decide: bones 0 and 33 give 1 in word 0 and 2 in word 1.
    if (animation.maskA) {
        for (size_t i = 0; i < 8 && i < animation.maskA->size(); ++i) maskA[i] = (*animation.maskA)[i];
    } else {
        for (const AnimTrackDesc& track : animation.tracks) SetMaskBit(maskA, track.bone);
    }
    const uint32_t trackCount = uint32_t(animation.tracks.size());
    out.U32(kAnimHeaderSize);
    out.U32(trackCount);
    for (uint32_t w : maskA) out.U32(w);
    out.U32(0);
    out.F32(animation.length);
    for (uint32_t w : animation.maskB) out.U32(w);
    out.Zeros(32);
    out.U32(kAnimTrackSize * trackCount);
    for (const AnimTrackDesc& track : animation.tracks) {
        // A record takes 44 bytes (4 + 32 + 4 + 4), and kAnimTrackSize has to agree for the table
        // size above to be right.
        out.U32(track.bone);
        out.Zeros(32);
        out.U32(uint32_t(track.keys.size()));
        out.U32(track.keyType);
    }
    // Keys are grouped by type, and by track order within a type. A track record holds only a
    // count and a type, so the place of its keys follows from the counts of earlier tracks of that
    // type. A type without keys still writes a size of 0.
    for (uint32_t type = 0; type < 3; ++type) {
        // Bytes per key: time, position and rotation are 1 + 3 + 4 floats, or 32; time and
        // position 16; time and rotation 20.
        static constexpr uint32_t kKeySize[3] = {32, 16, 20};
        uint32_t keys = 0;
        for (const AnimTrackDesc& track : animation.tracks)
            if (track.keyType == type) keys += uint32_t(track.keys.size());
        out.U32(keys * kKeySize[type]);
        for (const AnimTrackDesc& track : animation.tracks) {
            if (track.keyType != type) continue;
            for (const AnimKeyDesc& key : track.keys) {
                out.F32(key.time);
                if (type != 2)
                    for (float v : key.position) out.F32(v);
                if (type != 1)
                    for (float v : key.rotation) out.F32(v);
            }
        }
    }
    return bytes;
}

// The header comes first, then the meshes in list order, then the optional chunks. A skeleton
// without bones is written only when writeSkeleton asks for it.
std::vector<RawChunk> ModelChunks(const ModelFileDesc& model) {
    std::vector<RawChunk> chunks;
    chunks.push_back({kChunkModelHeader, WriteHeaderChunk(model)});
    for (const ModelMeshDesc& mesh : model.meshes) chunks.push_back({kChunkMesh, WriteMeshChunk(mesh)});
    if (model.writeSkeleton || !model.skeleton.bones.empty())
        chunks.push_back({kChunkSkeleton, WriteSkeletonChunk(model.skeleton)});
    if (model.geometryData)
        chunks.push_back({kChunkGeometryData, WriteGeometryDataChunk(*model.geometryData)});
    return chunks;
}

std::vector<RawChunk> AnimationChunks(const AnimationDesc& animation) {
    return {{kChunkAnimation, WriteAnimationChunk(animation)}};
}

// Returns an empty vector as soon as a chunk cannot be added or filled. A chunk without data is
// still added, so its kind appears in the file.
std::vector<uint8_t> BuildChunkFile(const std::vector<RawChunk>& chunks, const char* typeName,
                                    uint32_t version) {
    ChunkFileWriter writer;
    writer.SetTypeName(typeName);
    writer.SetVersion(version);
    for (const RawChunk& chunk : chunks) {
        const int32_t index = writer.AddChunk(chunk.kind);
        if (index < 0) return {};
        if (!chunk.data.empty() &&
            !writer.WriteChunkData(uint32_t(index), uint32_t(chunk.data.size()), chunk.data.data()))
            return {};
    }
    // The size is asked for only after all chunks are in, because Serialize gets a bare pointer
    // and relies on the buffer being large enough.
    std::vector<uint8_t> image(writer.GetFileSize());
    writer.Serialize(image.data());
    return image;
}

std::vector<uint8_t> WriteModel(const ModelFileDesc& model) {
    return BuildChunkFile(ModelChunks(model));
}

std::vector<uint8_t> WriteAnimation(const AnimationDesc& animation) {
    return BuildChunkFile(AnimationChunks(animation));
}

// Replaces an existing file. Binary mode keeps the bytes free of newline translation. A failed
// write can leave a partial file behind.
bool SaveBytes(const std::string& path, const std::vector<uint8_t>& bytes, std::string* error) {
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) {
        if (error) *error = "cannot create '" + path + "'";
        return false;
    }
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    // Closed even after a short write, so the handle is not leaked. The result counts too, since
    // buffered bytes may reach the disk only now.
    const bool closed = std::fclose(file) == 0;
    if (!written || !closed) {
        if (error) *error = "cannot write '" + path + "'";
        return false;
    }
    return true;
}

bool SaveModel(const std::string& path, const ModelFileDesc& model, std::string* error) {
    const std::vector<uint8_t> bytes = WriteModel(model);
    // Checked before the file is opened, so a failed layout leaves an existing file untouched.
    if (bytes.empty()) {
        if (error) *error = "cannot lay out '" + path + "'";
        return false;
    }
    return SaveBytes(path, bytes, error);
}

bool SaveAnimation(const std::string& path, const AnimationDesc& animation, std::string* error) {
    const std::vector<uint8_t> bytes = WriteAnimation(animation);
    if (bytes.empty()) {
        if (error) *error = "cannot lay out '" + path + "'";
        return false;
    }
    return SaveBytes(path, bytes, error);
}

// Overwrites four bytes, lowest first on any host: 0x11223344 becomes 44 33 22 11. An offset
// without four bytes left is ignored; with 10 bytes, 6 is the last that works. Subtracting after
// the first test avoids the overflow that offset + 4 could have.
void PatchU32(std::vector<uint8_t>& bytes, size_t offset, uint32_t value) {
    if (offset > bytes.size() || bytes.size() - offset < 4) return;
    for (int i = 0; i < 4; ++i) bytes[offset + i] = uint8_t(value >> (8 * i));
}

void PatchU16(std::vector<uint8_t>& bytes, size_t offset, uint16_t value) {
    if (offset > bytes.size() || bytes.size() - offset < 2) return;
    bytes[offset] = uint8_t(value);
    bytes[offset + 1] = uint8_t(value >> 8);
}

// Stores the float's bit pattern, not a converted number: 1.0 is written as 0x3F800000.
void PatchF32(std::vector<uint8_t>& bytes, size_t offset, float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, 4);
    PatchU32(bytes, offset, bits);
}

void IdentityMatrix(float (&m)[16]) {
    // The diagonal of a 4 by 4 matrix lies at 0, 5, 10 and 15, the multiples of 5.
    for (int i = 0; i < 16; ++i) m[i] = (i % 5 == 0) ? 1.0f : 0.0f;
}

// The translation sits in the last row, as row vectors need it.
void TranslationMatrix(float (&m)[16], float x, float y, float z) {
    IdentityMatrix(m);
    m[12] = x;
    m[13] = y;
    m[14] = z;
}

// Holds only for a rotation plus a translation, without scale or shear. The two arrays have to be
// distinct, because out is reset before m is read.
void InverseRigid(const float (&m)[16], float (&out)[16]) {
    // Rows 0..2 hold the rotation R (row vectors: p' = p R + t); the inverse
    // is R transposed with translation -t R^T.
    IdentityMatrix(out);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) out[r * 4 + c] = m[c * 4 + r];
    // Uses the transposed rotation already in out, so it has to follow the loop above. With rows
    // (0 1 0), (-1 0 0), (0 0 1) and translation (5 0 0) the result is (0 5 0).
    for (int c = 0; c < 3; ++c) {
        float v = 0.0f;
        for (int k = 0; k < 3; ++k) v -= m[12 + k] * out[k * 4 + c];
        out[12 + c] = v;
    }
}

// Stores x, y, z, w. Dividing by 360 instead of 180 gives the half angle directly: 90 degrees
// about z yields about (0, 0, 0.707, 0.707). The axis has to be of unit length, as it is not
// normalised here.
void AxisAngleQuat(float (&q)[4], float axisX, float axisY, float axisZ, float degrees) {
    const double half = double(degrees) * 3.14159265358979323846 / 360.0;
    const double s = std::sin(half);
    q[0] = float(axisX * s);
    q[1] = float(axisY * s);
    q[2] = float(axisZ * s);
    q[3] = float(std::cos(half));
}

} // namespace kyv::modeltool
