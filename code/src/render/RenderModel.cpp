/*
 * Builds a model from its files and frees it again. Load follows a .model description when one can
 * be opened; otherwise LoadBare reads the .mdl meshes, then the .skins description or a single
 * default skin, then the .mdp physics. The meshes must come before the skins, because the model
 * header supplies the material slot count that sizes the material table. Chunk contents are
 * checked against their sizes and counts before they are copied into geometries or the geom-data
 * blocks. A load that fails midway leaves its partial results in the model's fields, where Destroy
 * finds and releases them.
 */
#include "render/RenderModel.h"
#include "render/DebugMenu.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "core/ChunkFile.h"
#include "core/FileServer.h"
#include "core/Lexan.h"
#include "core/Log.h"
#include "core/ReadBuffers.h"
#include "render/Animation.h"
#include "render/CollisionModelService.h"
#include "render/Geometry.h"
#include "render/Material.h"
#include "render/ModelManager.h"
#include "render/Sequence.h"
#include "render/VertexFormats.h"

namespace kyv {

namespace {

using PathName = FixedString<251>;

// A little-endian value at an unaligned position.
template <class T>
T ReadRaw(const uint8_t* p) {
    // Copying the bytes avoids a misaligned access, which a cast pointer could cause. Nothing is
    // swapped, so the host has to be little-endian too.
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

uint32_t ReadU32(const uint8_t* p) { return ReadRaw<uint32_t>(p); }
uint16_t ReadU16(const uint8_t* p) { return ReadRaw<uint16_t>(p); }
float ReadF32(const uint8_t* p) { return ReadRaw<float>(p); }

// Rounds up to a multiple of 4: 5 gives 8 and 8 stays 8. The 64-bit type keeps the addition from
// wrapping for any 32-bit length.
uint64_t Pad4(uint64_t n) { return (n + 3) & ~uint64_t(3); }

// A bounded reader over one chunk; every read checks the room first.
struct ChunkCursor {
    const uint8_t* data;
    uint64_t size;
    uint64_t pos = 0;

    // Testing pos first keeps size - pos from going below zero, and subtracting instead of adding
    // n to pos leaves no sum that could overflow.
    bool Has(uint64_t n) const { return pos <= size && size - pos >= n; }
    bool U32(uint32_t& out) {
        if (!Has(4)) return false;
        out = ReadU32(data + pos);
        pos += 4;
        return true;
    }
    // A block {length, data, padding to 4}: the data's position and length.
    bool Block(const uint8_t*& out, uint32_t& length) {
        // A failure here may already have moved pos past the length word, so the caller has to
        // give up on the chunk rather than retry.
        if (!U32(length) || !Has(length)) return false;
        out = data + pos;
        pos += length;
        // Padding is counted from the start of the chunk, not of the block: data ending at 13
        // makes the next read start at 16. The last block may lack its padding, in which case pos
        // stops at the chunk's end.
        const uint64_t padded = Pad4(pos);
        pos = padded <= size ? padded : size;
        return true;
    }
};

// The format codes of a vertex format word's own streams in stream order;
// their number, or 0 for a word that is no valid format.
uint32_t OwnStreamCodes(uint32_t word, uint32_t (&codes)[rend::kMaxVertexStreams]) {
    // A word that is not multi-stream is itself the one stream's format code, so it only needs a
    // range check.
    if (!rend::IsMultiStreamFormat(word)) {
        if (word == 0 || word >= rend::kVertexFormatCount) return 0;
        codes[0] = word;
        return 1;
    }
    uint32_t parts[rend::kMaxVertexStreams] = {};
    uint32_t count = 0;
    // Empty stream positions are skipped in codes, which is therefore dense, while parts keeps
    // each code at its original position for the repacking below.
    for (uint32_t s = 0; s < rend::kMaxVertexStreams; ++s) {
        parts[s] = rend::StreamFormatCode(word, s);
        if (parts[s] != 0) codes[count++] = parts[s];
    }
    // Packing the parts again must reproduce the word exactly; this rejects a word carrying bits
    // that its stream codes do not account for.
    if (count == 0 || rend::PackVertexFormat(parts) != word) return 0;
    return count;
}

// One mesh chunk, checked: the header fields and where the streams and the
// indices lie in the chunk.
constexpr uint32_t kMaxMeshStreams = 8;

// The pointers lead into the chunk's own bytes and own nothing, so a view is usable only while the
// file it was read from is still loaded.
struct MeshChunkView {
    ModelMesh mesh;
    uint32_t format = 0;
    uint32_t vertexCount = 0;
    uint32_t indexCount = 0;
    uint32_t streamCount = 0;
    // The first ownStreams entries of the arrays below come from the format word; entries from
    // there up to streamCount are extra streams that the geometry must be given separately.
    uint32_t ownStreams = 0;
    uint32_t streamCodes[kMaxMeshStreams] = {};
    const uint8_t* streamData[kMaxMeshStreams] = {};
    const uint8_t* indices = nullptr;
};

enum class MeshError { None, Header, Format, Streams };

// Fills the view as it goes, so after any result but None its contents are partial and must not be
// used. The material slot and the upper bone limit are left to the callers, since they depend on
// the model header and the skeleton.
MeshError ReadMeshChunk(const uint8_t* data, uint64_t size, MeshChunkView& view) {
    ChunkCursor cur{data, size};
    uint32_t headerSize = 0;
    // The stored header size must match exactly, so a header of another length is refused before
    // any fixed offset is read from it.
    if (!cur.U32(headerSize) || headerSize != kModelMeshHeaderSize || !cur.Has(kModelMeshHeaderSize))
        return MeshError::Header;
    const uint8_t* h = data + cur.pos;
    cur.pos += kModelMeshHeaderSize;
    view.mesh.materialSlot = ReadU16(h + 0);
    view.format = ReadU32(h + 4);
    const uint32_t vertexSize = ReadU32(h + 8);
    view.vertexCount = ReadU32(h + 12);
    view.indexCount = ReadU32(h + 16);
    view.streamCount = ReadU32(h + 20);
    view.mesh.word = ReadU16(h + 24);
    view.mesh.firstBone = int32_t(ReadU32(h + 32));
    view.mesh.boneCount = ReadU32(h + 36);
    view.mesh.firstVertex = ReadU32(h + 40);

    uint32_t own[rend::kMaxVertexStreams] = {};
    view.ownStreams = OwnStreamCodes(view.format, own);
    // The stored vertex size covers the first own stream only, not the sum of all streams.
    if (view.ownStreams == 0 || vertexSize != rend::VertexFormatStride(own[0])) return MeshError::Format;
    // Extra streams are allowed, but the upper limit is also the length of the view's arrays,
    // which the loop below fills without another check.
    if (view.streamCount < view.ownStreams || view.streamCount > kMaxMeshStreams) return MeshError::Streams;
    // A first bone of -1 is accepted, and LoadMesh then skips the bone range check. A mesh without
    // indices passes, one without vertices does not.
    if (view.vertexCount == 0 || view.mesh.firstBone < -1) return MeshError::Header;

    for (uint32_t s = 0; s < view.streamCount; ++s) {
        uint32_t code = 0;
        uint32_t length = 0;
        const uint8_t* bytes = nullptr;
        if (!cur.U32(code)) return MeshError::Header;
        // Own streams must appear in the order of the format word; an extra stream may have any
        // valid single-stream code.
        if (code == 0 || code >= rend::kVertexFormatCount || (s < view.ownStreams && code != own[s]))
            return MeshError::Format;
        if (!cur.Block(bytes, length)) return MeshError::Header;
        // The product is made in 64 bits: 134217728 vertices of 32 bytes would wrap to 0 in 32
        // bits and so match an empty block.
        if (uint64_t(length) != uint64_t(view.vertexCount) * rend::VertexFormatStride(code)) return MeshError::Header;
        view.streamCodes[s] = code;
        view.streamData[s] = bytes;
    }
    uint32_t indexBytes = 0;
    if (!cur.U32(indexBytes) || uint64_t(indexBytes) != uint64_t(view.indexCount) * 2 || !cur.Has(indexBytes))
        return MeshError::Header;
    view.indices = data + cur.pos;
    // Each index must name an existing vertex, so with 100 vertices 99 is the highest accepted.
    // LoadMeshChunk relies on this and writes the indices without testing them again.
    for (uint32_t i = 0; i < view.indexCount; ++i)
        if (ReadU16(view.indices + 2 * uint64_t(i)) >= view.vertexCount) return MeshError::Header;
    return MeshError::None;
}

void ReleaseMaterial(rend::Material* material) {
    // fetch_sub returns the count before the subtraction, hence the extra - 1: an old count of 1
    // leaves 0 and the material is destroyed.
    if (material != nullptr && material->refs.fetch_sub(1) - 1 <= 0) {
        rend::Material::Destroy(material);
        delete material;
    }
}

// The loaded file image, given back on every path.
struct FileImage {
    void* data = nullptr;
    uint32_t size = 0;
    ~FileImage() {
        if (data != nullptr) ReadBuffers::Free(data);
    }
};

// On failure the image still owns any buffer the server handed out, and its destructor gives it
// back.
bool LoadImage(const char* path, FileImage& image) {
    FileServer* server = GetFileServer();
    return server != nullptr && server->LoadFile(path, &image.data, &image.size, nullptr) && image.data != nullptr;
}

// Forgets the geom-data blocks without freeing them.
void ClearGeomFields(RenderModel& model) {
    model.geomVertices = nullptr;
    model.geomVertexBytes = 0;
    model.geomIndices = nullptr;
    model.geomIndexCount = 0;
    model.geomThird = nullptr;
    model.geomThirdCount = 0;
    model.geomFourth = nullptr;
    model.geomFourthCount = 0;
    model.geomParts = nullptr;
    model.geomPartCount = 0;
}

} // namespace

// The pointers are overwritten without being freed, so this is for a model that owns nothing yet;
// a loaded one has to go through Destroy first or its blocks leak.
void RenderModel::Init() {
    refs = 0;
    name.Clear();
    meshCount = 0;
    for (uint16_t& b : lodBoundaries) b = 0;
    for (float& d : lodDistances) d = 0.0f;
    meshes = nullptr;
    geometries = nullptr;
    skinCount = 0;
    materialSlotCount = 0;
    skins = nullptr;
    materials = nullptr;
    skeleton.Free();
    moverBone = -1;
    sequences.clear();
    animations.clear();
    for (float& b : bounds) b = 0.0f;
    physics = nullptr;
    ClearGeomFields(*this);
    hitBoxCount = 0;
    legCount = 0;
    jiggleBoneCount = 0;
}

// The result keeps its closing slash, so "a/b/c" gives "a/b/". A name without a slash gives an
// empty folder.
FixedString<251> RenderModel::GetFolder() const {
    const char* text = name.c_str();
    const char* slash = nullptr;
    for (const char* p = text; *p != 0; ++p)
        if (*p == '\\' || *p == '/') slash = p;
    return slash != nullptr ? FixedString<251>(text, slash + 1) : FixedString<251>();
}

// Returns a pointer into the model's name, not a copy, so it must not be kept across a change of
// the name.
const char* RenderModel::GetFileName() const {
    const char* text = name.c_str();
    const char* file = text;
    for (const char* p = text; *p != 0; ++p)
        if (*p == '\\' || *p == '/') file = p + 1;
    return file;
}

// Works once per model and needs materialSlotCount from LoadMesh: 2 skins with 5 slots make 10
// material cells, while 0 slots leave the table null.
bool RenderModel::AllocateSkins(uint32_t count) {
    if (count == 0 || count > kMaxModelSkins || skins != nullptr) {
        KYV_LOG_ERROR("Model '%s': cannot make %u skins", name.c_str(), count);
        return false;
    }
    skins = new ModelSkin[count];
    const uint64_t cells = uint64_t(count) * materialSlotCount;
    // The trailing parentheses set every cell to null, which lets Destroy tell a cell that was
    // never filled from one holding a material.
    if (cells > 0) materials = new rend::Material*[cells]();
    skinCount = uint16_t(count);
    return true;
}

bool RenderModel::Load(const char* modelName) {
    // The margin leaves room for the six characters of ".model" or ".skins", the longest suffixes
    // added to the name.
    if (modelName == nullptr || std::strlen(modelName) > FixedString<251>::kCapacity - 7) {
        KYV_LOG_ERROR("Model name '%s' too long", modelName != nullptr ? modelName : "");
        return false;
    }
    name = modelName;
    name.NormalizePath();
    PathName descPath = name;
    descPath.Append(".model");
    Lexan source;
    // Once the description has been opened its result is final: an error inside it fails the load
    // and does not fall back to the bare files.
    if (source.LoadFile(descPath.c_str(), LEXAN_PATH_NAMES)) {
        source.SetIncludePath(GetFolder().c_str());
        return LoadDesc(source, name.c_str());
    }
    return LoadBare(name.c_str());
}

bool RenderModel::LoadBare(const char* modelName) {
    PathName path = modelName;
    path.Append(".mdl");
    if (!LoadMesh(path.c_str())) {
        KYV_LOG_ERROR("Can't read mesh file '%s'", path.c_str());
        return false;
    }
    PathName skinsPath = modelName;
    skinsPath.Append(".skins");
    Lexan source;
    // A missing .skins file is normal and leads to the default skin, but one that opens and then
    // fails to parse fails the model.
    if (source.LoadFile(skinsPath.c_str(), LEXAN_PATH_NAMES)) {
        source.SetIncludePath(GetFolder().c_str());
        if (!LoadDesc(source, modelName)) return false;
    } else {
        // The default skin takes its file from the model's own name without the folder. Its
        // material cells are still null at this point.
        if (!AllocateSkins(1)) return false;
        skins[0].name = "default";
        skins[0].file = GetFileName();
    }
    PathName physicsPath = modelName;
    physicsPath.Append(".mdp");
    // The result is dropped on purpose of the control flow here: physics is optional, and a model
    // whose file is absent or bad still loads with physics null.
    LoadPhysics(physicsPath.c_str());
    return true;
}

// The header must be chunk 0; the other chunks may follow in any order. Once the mesh array exists
// a second call is refused, even if the first one failed midway, until Destroy has cleared it.
bool RenderModel::LoadMesh(const char* path) {
    if (meshCount > 0 || meshes != nullptr) {
        KYV_LOG_ERROR("Can't read several meshes for '%s' model", name.c_str());
        return false;
    }
    // Declared before the chunk file, so the image is given back only after the parsed file has
    // been destroyed.
    FileImage image;
    if (!LoadImage(path, image)) {
        KYV_LOG_ERROR("Input model file '%s' missing", path);
        return false;
    }
    ChunkFile file;
    if (ChunkFile::Parse(path, file, image.data, image.size) != CHUNKFILE_OK) {
        KYV_LOG_ERROR("Input file '%s' not correct chunk file", path);
        return false;
    }
    // The order of the tests matters: chunk 0 is asked about only once the file is known to have a
    // chunk. The header may be longer than required, but the version must match exactly.
    if (!file.HasType("MODEL") || file.GetVersion() != kModelFileVersion || file.GetChunkCount() == 0 ||
        file.GetChunkKind(0) != kModelChunkHeader || file.GetChunkSize(0) < kModelHeaderChunkSize) {
        KYV_LOG_ERROR("Input file '%s' not correct model file or model format out of date", path);
        return false;
    }
    const uint8_t* header = file.GetChunkData(0);
    const uint16_t count = ReadU16(header + 0);
    const uint16_t slots = ReadU16(header + 2);
    for (uint32_t i = 0; i < kModelLodLevels; ++i) {
        // A boundary may equal the mesh count but not exceed it: with 12 meshes, 12 passes and 13
        // fails the file.
        const uint16_t boundary = ReadU16(header + 28 + 2 * i);
        if (boundary > count) {
            KYV_LOG_ERROR("Input file '%s' not correct model file or model format out of date", path);
            return false;
        }
        lodBoundaries[i] = boundary;
        lodDistances[i] = ReadF32(header + 36 + 4 * i);
    }
    // The array has one entry more than there are levels; the file does not supply it, so it is
    // set here.
    lodBoundaries[kModelLodLevels] = 0;
    for (uint32_t i = 0; i < 6; ++i) bounds[i] = ReadF32(header + 4 + 4 * i);
    materialSlotCount = slots;
    meshCount = count;
    if (count > 0) {
        meshes = new ModelMesh[count];
        // Null entries let Destroy skip the meshes that a failed load never reached.
        geometries = new rend::Geometry*[count]();
    }

    // Mesh chunks carry no number of their own: the first one found becomes mesh 0, the next mesh
    // 1, whatever other chunks lie between them.
    uint32_t filled = 0;
    for (uint32_t c = 1; c < file.GetChunkCount(); ++c) {
        const uint32_t kind = file.GetChunkKind(c);
        if (kind == kModelChunkMesh) {
            if (!LoadMeshChunk(file, c, filled, path)) return false;
            ++filled;
        } else if (kind == kModelChunkSkeleton) {
            if (!ModelSkeleton::Load(c, file, skeleton, path)) return false;
        } else if (kind == kModelChunkGeomData) {
            // The result is ignored, so a bad geom-data chunk is logged but does not fail the
            // model.
            LoadGeomData(file, c);
        }
    }
    // Only too few mesh chunks can be caught here, since LoadMeshChunk already refuses one beyond
    // the header's count.
    if (filled != count) {
        KYV_LOG_ERROR("Wrong mesh header (may model file format out of date?) in mesh %u of model file %s", filled,
                      path);
        return false;
    }
    // Bone ranges can only be checked once the skeleton, wherever its chunk
    // lies, has been read; a mesh's slice of the vertex channel (one entry
    // per vertex of every mesh) lies inside the channel.
    const uint64_t bones = skeleton.BoneCount();
    // The channel length is the sum of all vertex counts. Meshes of 100 and 50 vertices give 150,
    // so the second may start at 100 but not at 101, where it would end at 151.
    uint64_t channel = 0;
    for (uint32_t i = 0; i < count; ++i) channel += geometries[i]->VertexCount();
    for (uint32_t i = 0; i < count; ++i) {
        const ModelMesh& mesh = meshes[i];
        if ((mesh.firstBone >= 0 && uint64_t(mesh.firstBone) + mesh.boneCount > bones) ||
            uint64_t(mesh.firstVertex) + geometries[i]->VertexCount() > channel) {
            KYV_LOG_ERROR("Wrong mesh header (may model file format out of date?) in mesh %u of model file %s", i,
                          path);
            return false;
        }
    }
    return true;
}

bool RenderModel::LoadMeshChunk(const ChunkFile& file, uint32_t chunk, uint32_t meshIndex, const char* path) {
    MeshChunkView view;
    MeshError error = MeshError::Header;
    // The error starts as Header, so a surplus mesh chunk is reported without being read and
    // without touching the arrays past their end.
    if (meshIndex < meshCount) error = ReadMeshChunk(file.GetChunkData(chunk), file.GetChunkSize(chunk), view);
    if (error == MeshError::None && view.mesh.materialSlot >= materialSlotCount) error = MeshError::Header;
    switch (error) {
    case MeshError::None:
        break;
    case MeshError::Header:
        KYV_LOG_ERROR("Wrong mesh header (may model file format out of date?) in mesh %u of model file %s",
                      meshIndex, path);
        return false;
    case MeshError::Format:
        KYV_LOG_ERROR("Wrong vertex format (may model file out of date?) in mesh %u of model file %s", meshIndex,
                      path);
        return false;
    case MeshError::Streams:
        KYV_LOG_ERROR("Vertex format streams number differ with model contain (may model file out of date?) in "
                      "mesh %u of model file %s",
                      meshIndex, path);
        return false;
    }

    rend::Geometry* geometry =
        rend::CreateGeometry(view.vertexCount, view.indexCount, rend::kPrimTriangleList, view.format);
    if (geometry == nullptr) {
        KYV_LOG_ERROR("Model file %s: no geometry for mesh %u", path, meshIndex);
        return false;
    }
    // The reference is taken and the geometry stored before it is filled, so every failure below
    // can simply return and leave the release to Destroy.
    geometry->AddRef();
    geometries[meshIndex] = geometry;
    meshes[meshIndex] = view.mesh;

    for (uint32_t s = 0; s < view.streamCount; ++s) {
        // The geometry is created with the streams of its format; a stream beyond those has to be
        // added before it can be locked.
        if (s >= view.ownStreams && !geometry->AddNewStream(view.streamCodes[s], view.vertexCount)) {
            KYV_LOG_ERROR("Model file %s: cannot add stream %u of mesh %u", path, s, meshIndex);
            return false;
        }
        rend::GeometryWriter* writer = geometry->Lock(-1, 0, s, 0, 0);
        if (writer == nullptr) {
            KYV_LOG_ERROR("Model file %s: cannot fill stream %u of mesh %u", path, s, meshIndex);
            return false;
        }
        const bool written = writer->WriteVertices(view.streamData[s], view.vertexCount);
        // Unlocking comes before the test of the result, so a failed write does not leave the
        // geometry locked.
        geometry->Unlock();
        if (!written) {
            KYV_LOG_ERROR("Model file %s: cannot fill stream %u of mesh %u", path, s, meshIndex);
            return false;
        }
    }
    if (view.indexCount > 0) {
        rend::GeometryWriter* writer = geometry->Lock(0, 0, 0, -1, 0);
        if (writer == nullptr) {
            KYV_LOG_ERROR("Model file %s: cannot fill the indices of mesh %u", path, meshIndex);
            return false;
        }
        bool written = true;
        for (uint32_t i = 0; i < view.indexCount && written; ++i)
            written = writer->WriteIndex(ReadU16(view.indices + 2 * uint64_t(i)));
        geometry->Unlock();
        if (!written) {
            KYV_LOG_ERROR("Model file %s: cannot fill the indices of mesh %u", path, meshIndex);
            return false;
        }
    }
    return true;
}

// Everything is checked before the model is changed, so a refused chunk leaves earlier geom data
// in place, and a later good chunk replaces an earlier one.
bool RenderModel::LoadGeomData(const ChunkFile& file, uint32_t chunk) {
    const uint8_t* data = file.GetChunkData(chunk);
    ChunkCursor cur{data, file.GetChunkSize(chunk)};
    const char* modelName = name.c_str();
    auto corrupted = [modelName] {
        KYV_LOG_ERROR("Geom-data chunk of '%s' corrupted", modelName);
        return false;
    };
    uint32_t headerSize = 0;
    if (!cur.U32(headerSize) || headerSize != kGeomDataHeaderSize) {
        KYV_LOG_ERROR("Wrong geom-data header of '%s' (may file format out of date?)", modelName);
        return false;
    }
    uint32_t partCount = 0, unused = 0, partBlock = 0;
    if (!cur.U32(partCount) || !cur.U32(unused) || !cur.U32(partBlock) ||
        uint64_t(partBlock) != uint64_t(kGeomDataPartSize) * partCount || !cur.Has(partBlock))
        return corrupted();
    const uint8_t* parts = data + cur.pos;
    cur.pos += partBlock;
    for (uint32_t i = 0; i < partCount; ++i) {
        const uint8_t* part = parts + uint64_t(i) * kGeomDataPartSize;
        const uint32_t format = ReadU32(part);
        // Geom-data parts take single-stream format codes only, and the stored vertex size must
        // agree with the stride of that code.
        if (format == 0 || format >= rend::kVertexFormatCount ||
            ReadU32(part + 4) != rend::VertexFormatStride(format)) {
            KYV_LOG_ERROR("Wrong geom-data vertex format of '%s' (may file format out of date?)", modelName);
            return false;
        }
    }
    uint32_t tripleBlock = 0;
    if (!cur.U32(tripleBlock) || uint64_t(tripleBlock) != uint64_t(kGeomDataTripleSize) * partCount ||
        !cur.Has(tripleBlock))
        return corrupted();
    const uint8_t* triples = data + cur.pos;
    cur.pos += tripleBlock;
    const uint8_t* blocks[4] = {};
    uint32_t lengths[4] = {};
    for (uint32_t b = 0; b < 4; ++b)
        if (!cur.Block(blocks[b], lengths[b])) return corrupted();
    // The blocks must hold whole elements, because the counts stored below are these byte lengths
    // divided by the element size.
    if (lengths[1] % 2 != 0 || lengths[2] % 2 != 0 || lengths[3] % kGeomDataItemSize != 0)
        return corrupted();
    // Every part's offsets lie inside their blocks (an empty block takes
    // offset 0 only, and the part points nowhere into it).
    for (uint32_t i = 0; i < partCount; ++i) {
        const uint8_t* t = triples + uint64_t(i) * kGeomDataTripleSize;
        // The three offsets use different units: the first counts indices, the second bytes, the
        // third items. Here all become bytes, so index 6 turns into byte 12.
        const uint64_t indexByte = uint64_t(ReadU32(t)) * 2;
        const uint64_t vertexByte = ReadU32(t + 4);
        const uint64_t fourthByte = uint64_t(ReadU32(t + 8)) * kGeomDataItemSize;
        // The order follows the blocks: vertices, indices, third, fourth. The third block shares
        // the index offset.
        const uint64_t at[4] = {vertexByte, indexByte, indexByte, fourthByte};
        for (uint32_t b = 0; b < 4; ++b) {
            // The third block may be empty whatever the index offsets.
            if (b == 2 && lengths[b] == 0) continue;
            // An offset equal to the length is refused as well: in an index block of 12 bytes,
            // index 5 (byte 10) passes and index 6 (byte 12) does not.
            const bool inside = lengths[b] == 0 ? at[b] == 0 : at[b] < lengths[b];
            if (!inside) return corrupted();
        }
    }

    FreeGeomData();
    // The model needs its own copies, since the file image is freed when LoadMesh returns.
    uint8_t* copies[4] = {};
    for (uint32_t b = 0; b < 4; ++b) {
        if (lengths[b] == 0) continue;
        copies[b] = new uint8_t[lengths[b]];
        std::memcpy(copies[b], blocks[b], lengths[b]);
    }
    geomVertices = copies[0];
    geomVertexBytes = lengths[0];
    // The memory was allocated as bytes, so FreeGeomData has to cast the pointer back before
    // deleting it.
    geomIndices = reinterpret_cast<uint16_t*>(copies[1]);
    geomIndexCount = lengths[1] / 2;
    geomThird = reinterpret_cast<uint16_t*>(copies[2]);
    geomThirdCount = lengths[2] / 2;
    geomFourth = copies[3];
    geomFourthCount = lengths[3] / kGeomDataItemSize;
    if (partCount > 0) geomParts = new ModelGeomPart[partCount];
    geomPartCount = partCount;
    for (uint32_t i = 0; i < partCount; ++i) {
        const uint8_t* part = parts + uint64_t(i) * kGeomDataPartSize;
        const uint8_t* t = triples + uint64_t(i) * kGeomDataTripleSize;
        ModelGeomPart& out = geomParts[i];
        out.vertexFormat = ReadU32(part);
        out.word3 = ReadU32(part + 12);
        out.word4 = ReadU32(part + 16);
        const uint32_t index = ReadU32(t);
        // A part's pointers lead into the shared blocks and own nothing; they are null when their
        // block is empty and become invalid together with the blocks.
        out.vertices = geomVertices != nullptr ? geomVertices + ReadU32(t + 4) : nullptr;
        out.indices = geomIndices != nullptr ? geomIndices + index : nullptr;
        out.third = geomThird != nullptr ? geomThird + index : nullptr;
        out.fourth = geomFourth != nullptr ? geomFourth + uint64_t(ReadU32(t + 8)) * kGeomDataItemSize : nullptr;
        // The offsets were checked to lie inside their blocks above.
        const uint32_t stride = rend::VertexFormatStride(out.vertexFormat);
        const uint64_t vertexByte = ReadU32(t + 4);
        // Counts the whole vertices from the part's offset to the end of the block, not to the
        // next part: 1000 bytes, offset 200 and stride 32 leave room for 25.
        out.vertexRoom = geomVertices != nullptr && stride > 0 && vertexByte < geomVertexBytes
                             ? uint32_t((geomVertexBytes - vertexByte) / stride)
                             : 0;
        // The third block is read at the same index, so when present it limits the room too: index
        // 100 with 300 indices and 280 third entries gives min(200, 180) = 180.
        uint64_t indexRoom = geomIndices != nullptr && index < geomIndexCount ? geomIndexCount - index : 0;
        if (geomThird != nullptr)
            indexRoom = index < geomThirdCount ? std::min<uint64_t>(indexRoom, geomThirdCount - index) : 0;
        out.indexRoom = uint32_t(indexRoom);
        const uint64_t item = ReadU32(t + 8);
        out.fourthRoom = geomFourth != nullptr && item < geomFourthCount ? uint32_t(geomFourthCount - item) : 0;
    }
    return true;
}

// The parts need no freeing of their own targets, and clearing the fields afterwards makes a
// second call harmless.
void RenderModel::FreeGeomData() {
    delete[] geomVertices;
    delete[] reinterpret_cast<uint8_t*>(geomIndices);
    delete[] reinterpret_cast<uint8_t*>(geomThird);
    delete[] geomFourth;
    delete[] geomParts;
    ClearGeomFields(*this);
}

// True does not promise a physics model: a file without a physics chunk also succeeds and leaves
// physics null. A file that cannot be loaded returns false without a log line.
bool RenderModel::LoadPhysics(const char* path) {
    if (physics != nullptr) {
        KYV_LOG_ERROR("Can't read several physics for '%s' model", name.c_str());
        return false;
    }
    FileImage image;
    if (!LoadImage(path, image)) return false;
    ChunkFile file;
    if (ChunkFile::Parse(path, file, image.data, image.size) != CHUNKFILE_OK) {
        KYV_LOG_ERROR("Input file '%s' not correct chunk file", path);
        return false;
    }
    const int32_t chunk = file.FindChunk(kModelChunkPhysics);
    if (chunk < 0) return true;
    physics = LoadCollisionModel(file.GetChunkData(uint32_t(chunk)), file.GetChunkSize(uint32_t(chunk)), path);
    if (physics == nullptr) {
        KYV_LOG_ERROR("Failed load model physics file '%s'", path);
        return false;
    }
    return true;
}

// Also cleans up after a load that stopped partway. The name, bounds, level-of-detail tables and
// reference count keep their values; Init is what resets those.
void RenderModel::Destroy() {
    // Done first, while the model is still whole.
    debugmenu::Forget(this);
    for (Sequence* sequence : sequences) {
        if (sequence == nullptr) continue;
        sequence->Destroy();
        delete sequence;
    }
    sequences.clear();

    if (materials != nullptr) {
        // The same product that sized the table in AllocateSkins, so both counts must keep their
        // values until this loop has run. A material held by three cells loses three references.
        const uint64_t cells = uint64_t(skinCount) * materialSlotCount;
        for (uint64_t i = 0; i < cells; ++i) ReleaseMaterial(materials[i]);
    }
    delete[] materials;
    delete[] skins;
    materials = nullptr;
    skins = nullptr;
    skinCount = 0;

    // Gives back the reference taken in LoadMeshChunk, and needs meshCount before it is cleared
    // below.
    if (geometries != nullptr)
        for (uint32_t i = 0; i < meshCount; ++i)
            if (geometries[i] != nullptr) geometries[i]->Release();
    delete[] geometries;
    delete[] meshes;
    geometries = nullptr;
    meshes = nullptr;
    meshCount = 0;
    materialSlotCount = 0;

    ReleaseCollisionModel(physics);
    physics = nullptr;
    FreeGeomData();

    for (ModelAnimation& cached : animations) {
        AnimationData* animation = cached.data;
        if (animation == nullptr) continue;
        // The contents go first, then the destructor is called by hand, and last the record's
        // memory is returned through its own function, so a plain delete must not be used here.
        FreeAnimationData(*animation);
        animation->~AnimationData();
        FreeAnimationRecord(animation);
    }
    animations.clear();

    hitBoxCount = 0;
    legCount = 0;
    jiggleBoneCount = 0;
    skeleton.Free();
}

} // namespace kyv
