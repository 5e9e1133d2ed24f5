// Model mesh files read into a render model over the recording device: every
// field written comes back, malformed files are refused with their message
// (a table of cases, every truncation of every chunk, and a bounded loop of
// random mutations), the geometry data chunk is optional, and a bare model
// gets its default skin and optional physics.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "DataFolderFixture.h"
#include "RenderTestSupport.h"
#include "core/ChunkFile.h"
#include "core/FileServer.h"
#include "core/Rand.h"
#include "core/ReadBuffers.h"
#include "render/Buffers.h"
#include "render/CollisionModelService.h"
#include "render/Geometry.h"
#include "render/RenderModel.h"
#include "support/TempDataFolder.h"
#include "tools/model/ModelWriter.h"

namespace kyv::rend::test {
namespace {

using namespace kyv::modeltool;

constexpr uint32_t kFormatX = 1;  // position, 12 bytes
constexpr uint32_t kFormatXT = 2; // position and texture coordinates, 20 bytes

std::vector<VertexDesc> Vertices(uint32_t count, float base) {
    std::vector<VertexDesc> v(count);
    for (uint32_t i = 0; i < count; ++i) {
        v[i].position[0] = base + float(i);
        v[i].position[1] = base * 2 + float(i);
        v[i].position[2] = -float(i);
        v[i].uv0[0] = 0.25f * float(i);
        v[i].uv0[1] = 1.0f - 0.25f * float(i);
    }
    return v;
}

ModelBoneDesc Bone(const char* name, int32_t parent, float y) {
    ModelBoneDesc bone;
    bone.name = name;
    bone.parent = parent;
    TranslationMatrix(bone.bind, 0, y, 0);
    InverseRigid(bone.bind, bone.inverseBind);
    return bone;
}

// Two meshes (the second with a stream beyond its format's own), two bones
// with extra items, and a geometry data chunk of two parts.
ModelFileDesc BaseModel() {
    ModelFileDesc m;
    m.header.slotCount = 2;
    const float lo[3] = {-1, -2, -3}, hi[3] = {4, 5, 6};
    for (int i = 0; i < 3; ++i) {
        m.header.boundsMin[i] = lo[i];
        m.header.boundsMax[i] = hi[i];
    }
    const uint16_t boundaries[4] = {2, 1, 1, 0};
    const float distances[4] = {900, 400, 100, 25};
    for (int i = 0; i < 4; ++i) {
        m.header.lodBoundaries[i] = boundaries[i];
        m.header.lodDistances[i] = distances[i];
    }
    ModelMeshDesc a = MakeMesh(kFormatX, Vertices(4, 1), {0, 1, 2, 2, 3, 0}, 0);
    a.word = 7;
    a.firstBone = 0;
    a.boneCount = 2;
    ModelMeshDesc b = MakeMesh(kFormatXT, Vertices(3, 10), {0, 1, 2}, 1);
    b.word = 9;
    b.firstBone = -1;
    b.firstChannelVertex = 4;
    b.streams.push_back({kFormatX, EncodeVertices(kFormatX, Vertices(3, 20))});
    m.meshes = {a, b};
    m.skeleton.bones = {Bone("root", -1, 1), Bone("wheel", 0, 2)};
    m.skeleton.extraCount = 2;
    for (uint8_t i = 0; i < 48; ++i) m.skeleton.extraItems.push_back(uint8_t(100 + i));
    GeometryDataDesc g;
    g.parts = {{kFormatX, 12, 5, 6, 1, 12, 1}, {kFormatXT, 20, 0, 0, 0, 0, 0}};
    for (uint8_t i = 0; i < 48; ++i) g.vertexBlock.push_back(i);
    g.indexBlock = {0, 1, 2, 3};
    g.thirdBlock = {7, 8, 9, 10};
    for (uint8_t i = 0; i < 24; ++i) g.fourthBlock.push_back(uint8_t(200 + i));
    m.geometryData = g;
    return m;
}

// A model loaded by a test, destroyed before the renderer goes.
struct ModelHolder {
    std::unique_ptr<RenderModel> model = std::make_unique<RenderModel>();
    ModelHolder() { model->Init(); }
    ~ModelHolder() { model->Destroy(); }
    RenderModel* operator->() { return model.get(); }
};

constexpr char kModelFilesFolder[] = "kyv-modelfiles";

class ModelFileTest : public DataFolderFixture<kModelFilesFolder> {
protected:
    void SetUp() override {
        DataFolderFixture::SetUp();
        ASSERT_TRUE(CreateDevice(64, 64, false));
    }
    void TearDown() override {
        SetCollisionModelHooks(nullptr);
        DataFolderFixture::TearDown();
    }

    // Writes a file of the data folder; a new name is indexed.
    void Put(const std::string& name, const std::vector<uint8_t>& bytes) {
        const bool known = GetFileServer()->Exists(name.c_str());
        Folder().Put(name, bytes);
        if (!known) GetFileServer()->Rescan();
    }

    // Loads an image as models/t/box.mdl into a fresh model.
    bool LoadImage(const std::vector<uint8_t>& image, ModelHolder& holder) {
        Put("models/t/box.mdl", image);
        return holder->LoadMesh("models/t/box.mdl");
    }

    static std::vector<uint8_t> RangeBytes(uint16_t range, uint32_t count) {
        const BufferRange* r = GetBuffersManager()->Range(range);
        if (r == nullptr || r->buffer == nullptr) return {};
        const uint32_t stride = r->buffer->Stride();
        void* data = nullptr;
        std::vector<uint8_t> out;
        if (r->buffer->Vb() != nullptr) {
            if (r->buffer->Vb()->Lock(0, 0, &data, gfx::kLockReadOnly) != gfx::kOk) return {};
            const uint8_t* p = static_cast<uint8_t*>(data) + size_t(r->start) * stride;
            out.assign(p, p + size_t(count) * stride);
            r->buffer->Vb()->Unlock();
        } else if (r->buffer->Ib() != nullptr) {
            if (r->buffer->Ib()->Lock(0, 0, &data, gfx::kLockReadOnly) != gfx::kOk) return {};
            const uint8_t* p = static_cast<uint8_t*>(data) + size_t(r->start) * stride;
            out.assign(p, p + size_t(count) * stride);
            r->buffer->Ib()->Unlock();
        }
        return out;
    }

    std::string LastError() const {
        const std::vector<std::string> errors = m_log.Texts(LOG_ERROR);
        return errors.empty() ? std::string("(no error)") : errors.back();
    }
};

TEST_F(ModelFileTest, EveryWrittenFieldIsRead) {
    const ModelFileDesc desc = BaseModel();
    ModelHolder m;
    ASSERT_TRUE(LoadImage(WriteModel(desc), m)) << LastError();
    EXPECT_EQ(m_log.Count(LOG_ERROR), 0) << LastError();

    ASSERT_EQ(m->meshCount, 2);
    EXPECT_EQ(m->materialSlotCount, 2);
    const uint16_t boundaries[5] = {2, 1, 1, 0, 0};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(m->lodBoundaries[i], boundaries[i]) << i;
    for (int i = 0; i < 4; ++i) EXPECT_EQ(m->lodDistances[i], desc.header.lodDistances[i]) << i;
    const float bounds[6] = {-1, -2, -3, 4, 5, 6};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(m->bounds[i], bounds[i]) << i;

    for (uint32_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        const ModelMeshDesc& want = desc.meshes[i];
        const ModelMesh& mesh = m->meshes[i];
        EXPECT_EQ(mesh.materialSlot, want.materialSlot);
        EXPECT_EQ(mesh.word, want.word);
        EXPECT_EQ(mesh.firstBone, want.firstBone);
        EXPECT_EQ(mesh.boneCount, want.boneCount);
        EXPECT_EQ(mesh.firstVertex, want.firstChannelVertex);
        const Geometry* g = m->geometries[i];
        ASSERT_NE(g, nullptr);
        EXPECT_EQ(g->RefCount(), 1u);
        EXPECT_EQ(g->FormatWord(), want.vertexFormat);
        EXPECT_EQ(g->PrimitiveType(), uint32_t(kPrimTriangleList));
        EXPECT_EQ(g->VertexCount(), want.vertexCount);
        EXPECT_EQ(g->IndexCount(), want.indices.size());
        // Every stream, the one beyond the format's own included, holds its bytes.
        ASSERT_EQ(g->StreamCount(), want.streams.size());
        for (uint32_t s = 0; s < g->StreamCount(); ++s)
            EXPECT_EQ(RangeBytes(g->StreamRange(s), want.vertexCount), want.streams[s].bytes) << "stream " << s;
        const std::vector<uint8_t> indexBytes = RangeBytes(g->IndexRange(), g->IndexCount());
        std::vector<uint16_t> indices(indexBytes.size() / 2);
        std::memcpy(indices.data(), indexBytes.data(), indexBytes.size());
        EXPECT_EQ(indices, want.indices);
    }

    ASSERT_EQ(m->skeleton.BoneCount(), 2u);
    for (uint32_t i = 0; i < 2; ++i) {
        const ModelBone& bone = m->skeleton.Bone(i);
        EXPECT_EQ(std::string(bone.name), desc.skeleton.bones[i].name);
        EXPECT_EQ(bone.parent, desc.skeleton.bones[i].parent);
        EXPECT_EQ(0, std::memcmp(bone.bind, desc.skeleton.bones[i].bind, 64));
        EXPECT_EQ(0, std::memcmp(bone.inverseBind, desc.skeleton.bones[i].inverseBind, 64));
    }
    ASSERT_EQ(m->skeleton.ExtraCount(), 2u);
    EXPECT_EQ(0, std::memcmp(m->skeleton.Extras(), desc.skeleton.extraItems.data(), 48));

    const GeometryDataDesc& gd = *desc.geometryData;
    ASSERT_EQ(m->geomPartCount, 2u);
    ASSERT_EQ(m->geomVertexBytes, 48u);
    EXPECT_EQ(0, std::memcmp(m->geomVertices, gd.vertexBlock.data(), 48));
    ASSERT_EQ(m->geomIndexCount, 4u);
    EXPECT_EQ(0, std::memcmp(m->geomIndices, gd.indexBlock.data(), 8));
    ASSERT_EQ(m->geomThirdCount, 4u);
    EXPECT_EQ(0, std::memcmp(m->geomThird, gd.thirdBlock.data(), 8));
    ASSERT_EQ(m->geomFourthCount, 2u);
    EXPECT_EQ(0, std::memcmp(m->geomFourth, gd.fourthBlock.data(), 24));
    const ModelGeomPart& p0 = m->geomParts[0];
    EXPECT_EQ(p0.vertexFormat, kFormatX);
    EXPECT_EQ(p0.word3, 5u);
    EXPECT_EQ(p0.word4, 6u);
    EXPECT_EQ(p0.vertices, m->geomVertices + 12);
    EXPECT_EQ(p0.indices, m->geomIndices + 1);
    EXPECT_EQ(p0.third, m->geomThird + 1);
    EXPECT_EQ(p0.fourth, m->geomFourth + 12);
    // What the blocks hold from the part's offsets: 36 bytes of 12-byte
    // vertices, 3 indices (and third-block values), 1 fourth-block item.
    EXPECT_EQ(p0.vertexRoom, 3u);
    EXPECT_EQ(p0.indexRoom, 3u);
    EXPECT_EQ(p0.fourthRoom, 1u);
    const ModelGeomPart& p1 = m->geomParts[1];
    EXPECT_EQ(p1.vertexFormat, kFormatXT);
    EXPECT_EQ(p1.vertices, m->geomVertices);
    EXPECT_EQ(p1.indices, m->geomIndices);
    EXPECT_EQ(p1.fourth, m->geomFourth);
    EXPECT_EQ(p1.indexRoom, 4u);
    EXPECT_EQ(p1.fourthRoom, 2u);

    // Destroy gives every geometry back.
    const uint32_t geometries = GeometryCount();
    m->Destroy();
    EXPECT_EQ(GeometryCount(), geometries - 2);
    EXPECT_EQ(m->meshCount, 0);
    EXPECT_EQ(m->geomPartCount, 0u);
    EXPECT_EQ(m->skeleton.BoneCount(), 0u);
}

TEST_F(ModelFileTest, OptionalPiecesMayBeAbsent) {
    // No skeleton, no geometry data, an empty third block.
    ModelFileDesc desc = BaseModel();
    desc.meshes[0].firstBone = -1;
    desc.skeleton = {};
    desc.geometryData->thirdBlock.clear();
    ModelHolder m;
    ASSERT_TRUE(LoadImage(WriteModel(desc), m)) << LastError();
    EXPECT_EQ(m->skeleton.BoneCount(), 0u);
    ASSERT_EQ(m->geomPartCount, 2u) << LastError();
    EXPECT_EQ(m->geomParts[0].third, nullptr);
    EXPECT_EQ(m->geomParts[0].indexRoom, 3u); // the index block alone bounds it
    desc.geometryData.reset();
    ModelHolder n;
    ASSERT_TRUE(LoadImage(WriteModel(desc), n)) << LastError();
    EXPECT_EQ(n->geomPartCount, 0u);
    EXPECT_EQ(n->geomParts, nullptr);
}

TEST_F(ModelFileTest, AMultiStreamMeshFillsEachOfItsStreams) {
    // Streams in parts 0 and 2 of the word, then one beyond the format's own.
    const uint32_t codes[kMaxVertexStreams] = {kFormatX, 0, kFormatXT, 0, 0};
    const uint32_t word = PackVertexFormat(codes);
    ASSERT_TRUE(IsMultiStreamFormat(word));
    ModelFileDesc desc;
    ModelMeshDesc mesh;
    mesh.vertexFormat = word;
    mesh.vertexCount = 3;
    mesh.streams = {{kFormatX, EncodeVertices(kFormatX, Vertices(3, 1))},
                    {kFormatXT, EncodeVertices(kFormatXT, Vertices(3, 2))},
                    {kFormatX, EncodeVertices(kFormatX, Vertices(3, 3))}};
    mesh.indices = {2, 1, 0};
    desc.meshes = {mesh};
    ModelHolder m;
    ASSERT_TRUE(LoadImage(WriteModel(desc), m)) << LastError();
    const Geometry* g = m->geometries[0];
    EXPECT_EQ(g->FormatWord(), word);
    ASSERT_EQ(g->StreamCount(), 3u);
    for (uint32_t s = 0; s < 3; ++s)
        EXPECT_EQ(RangeBytes(g->StreamRange(s), 3), mesh.streams[s].bytes) << "stream " << s;

    // The word's streams come in its order: the second stream holds XT vertices.
    std::swap(desc.meshes[0].streams[0], desc.meshes[0].streams[1]);
    desc.meshes[0].vertexSizeOverride = 12;
    ModelHolder swapped;
    EXPECT_FALSE(LoadImage(WriteModel(desc), swapped));
    EXPECT_TRUE(m_log.Has(LOG_ERROR, "Wrong vertex format (may model file out of date?) in mesh 0 of model file "
                                     "models/t/box.mdl"));
}

TEST_F(ModelFileTest, OneMeshFilePerModel) {
    ModelHolder m;
    ASSERT_TRUE(LoadImage(WriteModel(BaseModel()), m));
    m->name = "models\\t\\box";
    EXPECT_FALSE(m->LoadMesh("models/t/box.mdl"));
    EXPECT_TRUE(m_log.Has(LOG_ERROR, "Can't read several meshes for 'models\\t\\box' model"));
    EXPECT_EQ(m->meshCount, 2);

    ModelHolder missing;
    EXPECT_FALSE(missing->LoadMesh("models/t/none.mdl"));
    EXPECT_TRUE(m_log.Has(LOG_ERROR, "Input model file 'models/t/none.mdl' missing"));
}

// Patches a chunk of the base model (by its index in ModelChunks: 0 header,
// 1 and 2 meshes, 3 skeleton, 4 geometry data).
using ChunkChange = std::function<void(std::vector<RawChunk>&)>;

std::vector<uint8_t> Changed(const ChunkChange& change) {
    std::vector<RawChunk> chunks = ModelChunks(BaseModel());
    change(chunks);
    return BuildChunkFile(chunks);
}

using ImageMaker = std::function<std::vector<uint8_t>()>;

ImageMaker FromDesc(const std::function<void(ModelFileDesc&)>& change) {
    return [change] {
        ModelFileDesc desc = BaseModel();
        change(desc);
        return WriteModel(desc);
    };
}

ChunkChange DescChange(const std::function<void(ModelFileDesc&)>& change) {
    return [change](std::vector<RawChunk>& chunks) {
        ModelFileDesc desc = BaseModel();
        change(desc);
        chunks = ModelChunks(desc);
    };
}

TEST_F(ModelFileTest, MalformedFilesAreRefusedWithTheirMessage) {
    const std::string path = "models/t/box.mdl";
    const std::string notChunk = "Input file '" + path + "' not correct chunk file";
    const std::string outOfDate = "Input file '" + path + "' not correct model file or model format out of date";
    auto meshHeader = [&](int n) {
        return "Wrong mesh header (may model file format out of date?) in mesh " + std::to_string(n) +
               " of model file " + path;
    };
    auto meshFormat = [&](int n) {
        return "Wrong vertex format (may model file out of date?) in mesh " + std::to_string(n) + " of model file " +
               path;
    };
    auto meshStreams = [&](int n) {
        return "Vertex format streams number differ with model contain (may model file out of date?) in mesh " +
               std::to_string(n) + " of model file " + path;
    };
    const std::string skeleton = "Skeleton chunk data '" + path + "' corrupted";
    const uint32_t stream0 = kMeshStreamsOffset;                // first stream of a mesh chunk
    const uint32_t stream1OfB = kMeshStreamsOffset + 8 + 3 * 20; // the extra stream of mesh 1

    struct Case {
        const char* label;
        ImageMaker image;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"not a chunk file", [] { return std::vector<uint8_t>(64, 'x'); }, notChunk},
        {"first chunk a mesh",
         [] { return Changed([](auto& c) { std::swap(c[0], c[1]); }); }, outOfDate},
        {"other type name",
         [] { return BuildChunkFile(ModelChunks(BaseModel()), "CAMERAS", kModelVersion); }, outOfDate},
        {"version 2", [] { return BuildChunkFile(ModelChunks(BaseModel()), kModelTypeName, 2); }, outOfDate},
        {"no chunks", [] { return BuildChunkFile({}); }, outOfDate},
        {"short header chunk", [] { return Changed([](auto& c) { c[0].data.resize(48); }); }, outOfDate},
        {"LOD boundary past the meshes",
         [] { return Changed([](auto& c) { PatchU16(c[0].data, kHeaderLodBoundaryOffset + 2, 3); }); }, outOfDate},
        {"mesh header size 60", [] { return Changed([](auto& c) { PatchU32(c[1].data, 0, 60); }); },
         meshHeader(0)},
        {"vertex size of another format",
         [] { return Changed([](auto& c) { PatchU32(c[1].data, kMeshVertexSizeOffset, 20); }); }, meshFormat(0)},
        {"format code 33", [] { return Changed([](auto& c) { PatchU32(c[1].data, kMeshFormatOffset, 33); }); },
         meshFormat(0)},
        {"format code 0", [] { return Changed([](auto& c) { PatchU32(c[1].data, kMeshFormatOffset, 0); }); },
         meshFormat(0)},
        {"stream count 0", [] { return Changed([](auto& c) { PatchU32(c[1].data, kMeshStreamCountOffset, 0); }); },
         meshStreams(0)},
        {"stream count huge",
         [] { return Changed([](auto& c) { PatchU32(c[2].data, kMeshStreamCountOffset, 0xFFFFFFFFu); }); },
         meshStreams(1)},
        {"stream of another format than the mesh",
         [=] { return Changed([=](auto& c) { PatchU32(c[1].data, stream0, kFormatXT); }); }, meshFormat(0)},
        {"extra stream format code 32",
         [=] { return Changed([=](auto& c) { PatchU32(c[2].data, stream1OfB, 32); }); }, meshFormat(1)},
        {"stream length off the vertex count",
         [=] { return Changed([=](auto& c) { PatchU32(c[1].data, stream0 + 4, 36); }); }, meshHeader(0)},
        {"stream length past the chunk",
         [=] { return Changed([=](auto& c) { PatchU32(c[1].data, stream0 + 4, 0xFFFFFFF0u); }); }, meshHeader(0)},
        {"vertex count wrapping its length",
         [=] {
             return Changed([=](auto& c) {
                 PatchU32(c[1].data, kMeshVertexCountOffset, 0x40000001u); // x 12 wraps to 12 in 32 bits
             });
         },
         meshHeader(0)},
        {"vertex count 0", [] { return Changed([](auto& c) { PatchU32(c[1].data, kMeshVertexCountOffset, 0); }); },
         meshHeader(0)},
        {"index count off its length",
         [] { return Changed([](auto& c) { PatchU32(c[1].data, kMeshIndexCountOffset, 5); }); }, meshHeader(0)},
        {"index at the vertex count", FromDesc([](ModelFileDesc& d) { d.meshes[0].indices[4] = 4; }),
         meshHeader(0)},
        {"material slot past the slots", FromDesc([](ModelFileDesc& d) { d.meshes[1].materialSlot = 2; }),
         meshHeader(1)},
        {"more mesh chunks than the header count",
         [] { return Changed([](auto& c) { c.insert(c.begin() + 3, c[2]); }); }, meshHeader(2)},
        {"fewer mesh chunks than the header count",
         [] { return Changed([](auto& c) { PatchU16(c[0].data, kHeaderMeshCountOffset, 3); }); }, meshHeader(2)},
        {"bone range past the skeleton", FromDesc([](ModelFileDesc& d) { d.meshes[0].firstBone = 1; }),
         meshHeader(0)},
        {"channel slice past the vertices", FromDesc([](ModelFileDesc& d) { d.meshes[1].firstChannelVertex = 5; }),
         meshHeader(1)},
        {"multi-stream word with a wrong first-stream field",
         FromDesc([](ModelFileDesc& d) {
             const uint32_t codes[kMaxVertexStreams] = {kFormatX, 0, kFormatXT, 0, 0};
             d.meshes[0].vertexFormat = PackVertexFormat(codes) ^ (1u << 26);
         }),
         meshFormat(0)},
        {"first bone below -1", FromDesc([](ModelFileDesc& d) { d.meshes[1].firstBone = -2; }), meshHeader(1)},
        {"bones without a skeleton", FromDesc([](ModelFileDesc& d) { d.skeleton = {}; }), meshHeader(0)},
        {"skeleton header 68",
         [] { return Changed([](auto& c) { PatchU32(c[3].data, 0, 68); }); },
         "Skeleton chunk data '" + path + "' header out of date"},
        {"bad parent", FromDesc([](ModelFileDesc& d) { d.skeleton.bones[1].parent = 1; }), skeleton},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        m_log.Clear();
        const uint32_t geometries = GeometryCount();
        {
            ModelHolder m;
            EXPECT_FALSE(LoadImage(c.image(), m));
            EXPECT_TRUE(m_log.Has(LOG_ERROR, c.message)) << LastError();
        }
        EXPECT_EQ(GeometryCount(), geometries);
    }
}

TEST_F(ModelFileTest, ABadGeometryDataChunkIsLoggedAndSkipped) {
    const std::string name = "models\\t\\box";
    const std::string header = "Wrong geom-data header of '" + name + "' (may file format out of date?)";
    const std::string format = "Wrong geom-data vertex format of '" + name + "' (may file format out of date?)";
    const std::string corrupted = "Geom-data chunk of '" + name + "' corrupted";
    const uint32_t tripleWord = kGeomDataPartsOffset + 2 * modeltool::kGeomDataPartSize;
    const uint32_t triples = tripleWord + 4;
    const uint32_t vertexBlock = triples + 2 * 12;
    struct Case {
        const char* label;
        ChunkChange change;
        std::string message;
    };
    auto patch = [](uint32_t at, uint32_t value) {
        return [=](std::vector<RawChunk>& c) { PatchU32(c[4].data, at, value); };
    };
    auto part = [](auto change) {
        return DescChange([change](ModelFileDesc& d) { change(d.geometryData->parts[0]); });
    };
    const std::vector<Case> cases = {
        {"header size 12", patch(kGeomDataHeaderSizeOffset, 12), header},
        {"part vertex size", patch(kGeomDataPartsOffset + 4, 20), format},
        {"part format 40", part([](GeometryDataPartDesc& p) { p.vertexFormat = 40; }), format},
        {"part block size", patch(kGeomDataPartBlockSizeOffset, 52), corrupted},
        {"part count past the chunk", patch(kGeomDataPartCountOffset, 0x10000000u), corrupted},
        {"triple size", patch(tripleWord, 12), corrupted},
        {"vertex block past the chunk", patch(vertexBlock, 4096), corrupted},
        {"odd index block length", patch(vertexBlock + 4 + 48, 7), corrupted},
        {"vertex offset at the block end", part([](GeometryDataPartDesc& p) { p.vertexOffset = 48; }), corrupted},
        {"index offset past the block", part([](GeometryDataPartDesc& p) { p.indexOffset = 4; }), corrupted},
        {"fourth offset past the block", part([](GeometryDataPartDesc& p) { p.fourthOffset = 2; }), corrupted},
        {"huge fourth offset", part([](GeometryDataPartDesc& p) { p.fourthOffset = 0x20000000u; }), corrupted},
        {"cut chunk", [](std::vector<RawChunk>& c) { c[4].data.resize(c[4].data.size() - 4); }, corrupted},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        m_log.Clear();
        ModelHolder m;
        m->name = name.c_str();
        EXPECT_TRUE(LoadImage(Changed(c.change), m)) << LastError();
        EXPECT_TRUE(m_log.Has(LOG_ERROR, c.message)) << LastError();
        EXPECT_EQ(m->geomPartCount, 0u);
        EXPECT_EQ(m->geomVertices, nullptr);
        EXPECT_EQ(m->meshCount, 2);
    }
}

TEST_F(ModelFileTest, EveryTruncationOfEveryChunkIsRefused) {
    const std::vector<RawChunk> chunks = ModelChunks(BaseModel());
    ASSERT_EQ(chunks.size(), 5u);
    for (size_t c = 0; c < chunks.size(); ++c) {
        for (size_t cut = 0; cut + 4 <= chunks[c].data.size(); cut += 4) {
            SCOPED_TRACE("chunk " + std::to_string(c) + " cut to " + std::to_string(cut));
            std::vector<RawChunk> changed = chunks;
            changed[c].data.resize(cut);
            m_log.Clear();
            ModelHolder m;
            const bool loaded = LoadImage(BuildChunkFile(changed), m);
            EXPECT_GT(m_log.Count(LOG_ERROR), 0);
            if (chunks[c].kind == kChunkGeometryData) {
                // The geometry data is optional: the model loads without it.
                EXPECT_TRUE(loaded) << LastError();
                EXPECT_EQ(m->geomPartCount, 0u);
            } else {
                EXPECT_FALSE(loaded);
            }
        }
    }
}

TEST_F(ModelFileTest, RandomMutationsAreReadSafely) {
    const std::vector<uint8_t> valid = WriteModel(BaseModel());
    ChunkFile file;
    ASSERT_EQ(ChunkFile::Parse("base", file, valid.data(), valid.size()), CHUNKFILE_OK);
    // Mutate the chunk data only: the container has its own checks.
    ChunkRecord last;
    ASSERT_TRUE(file.GetChunk(file.GetChunkCount() - 1, last));
    const uint32_t dataEnd = last.offset + last.size;
    const uint32_t dataStart = ChunkFile::kHeaderSize;
    SRand(20261212);
    uint32_t loaded = 0;
    for (int i = 0; i < 300; ++i) {
        std::vector<uint8_t> image = valid;
        const int flips = 1 + Rand() % 4;
        for (int f = 0; f < flips; ++f) {
            const uint32_t at = dataStart + (uint32_t(Rand()) << 15 | uint32_t(Rand())) % (dataEnd - dataStart);
            switch (Rand() % 4) {
            case 0: image[at] = uint8_t(Rand()); break;
            case 1: image[at] ^= uint8_t(1u << (Rand() % 8)); break;
            case 2: image[at] = 0xFF; break;
            default: image[at] = 0; break;
            }
        }
        SCOPED_TRACE(i);
        ModelHolder m;
        if (LoadImage(image, m)) {
            ++loaded;
            // Whatever was accepted is consistent with itself.
            for (uint32_t k = 0; k < m->meshCount; ++k) {
                ASSERT_NE(m->geometries[k], nullptr);
                EXPECT_LT(m->meshes[k].materialSlot, m->materialSlotCount);
            }
            for (uint32_t k = 0; k < 4; ++k) EXPECT_LE(m->lodBoundaries[k], m->meshCount);
        }
    }
    // Mutations that hit only values (positions, distances) still load.
    EXPECT_GT(loaded, 0u);
}

// A collision model of the test's physics layer: the image's first word.
struct TestCollision {
    uint32_t word;
};
int g_collisionsLive = 0;

CollisionModel* LoadTestCollision(const void* image, uint32_t size, const char*) {
    if (size < 4) return nullptr;
    auto* c = new TestCollision;
    std::memcpy(&c->word, image, 4);
    ++g_collisionsLive;
    return reinterpret_cast<CollisionModel*>(c);
}
void ReleaseTestCollision(CollisionModel* model) {
    delete reinterpret_cast<TestCollision*>(model);
    --g_collisionsLive;
}

TEST_F(ModelFileTest, ADescriptionOrASkinsFileNamesTheSkins) {
    Put("models/t/box.mdl", WriteModel(BaseModel()));
    {
        // The description is read in place of the bare load.
        TestFiles()["models\\t\\box.model"] = "mesh box\nskin red box_red\nskin blue box_blue\n";
        ModelHolder m;
        ASSERT_TRUE(m->Load("models/t/box")) << LastError();
        EXPECT_EQ(m->meshCount, 2);
        ASSERT_EQ(m->skinCount, 2);
        EXPECT_EQ(m->skins[1].name.c_str(), std::string("blue"));
        EXPECT_EQ(m->skins[1].file.c_str(), std::string("box_blue"));
        // A description that fails fails the model.
        TestFiles()["models\\t\\box.model"] = "mesh none\nskin red box_red\n";
        ModelHolder n;
        EXPECT_FALSE(n->Load("models/t/box"));
        TestFiles().clear();
    }
    {
        // A bare model's .skins file replaces the default skin.
        TestFiles()["models\\t\\box.skins"] = "skin red box_red\n";
        ModelHolder m;
        ASSERT_TRUE(m->Load("models/t/box")) << LastError();
        ASSERT_EQ(m->skinCount, 1);
        EXPECT_EQ(m->skins[0].name.c_str(), std::string("red"));
        TestFiles().clear();
    }
}

TEST_F(ModelFileTest, ABareModelGetsADefaultSkinAndOptionalPhysics) {
    Put("models/t/box.mdl", WriteModel(BaseModel()));
    auto physicsFile = [](bool withChunk) {
        std::vector<RawChunk> chunks = {{3, {1, 2, 3, 4}}};
        if (withChunk) chunks.push_back({kModelChunkPhysics, {42, 0, 0, 0}});
        return BuildChunkFile(chunks, "PHYS", 1);
    };
    {
        // No .mdp at all.
        ModelHolder m;
        ASSERT_TRUE(m->Load("Models/T/Box")) << LastError();
        EXPECT_EQ(m->name.c_str(), std::string("models\\t\\box"));
        ASSERT_EQ(m->skinCount, 1);
        EXPECT_EQ(m->skins[0].name.c_str(), std::string("default"));
        EXPECT_EQ(m->skins[0].file.c_str(), std::string("box"));
        EXPECT_EQ(m->skins[0].materials, nullptr); // loaded on first use
        EXPECT_EQ(m->GetFolder().c_str(), std::string("models\\t\\"));
        EXPECT_EQ(m->physics, nullptr);
        EXPECT_EQ(m->moverBone, -1);
    }
    {
        // A .mdp without a physics chunk: no physics, no message.
        Put("models/t/box.mdp", physicsFile(false));
        m_log.Clear();
        ModelHolder m;
        ASSERT_TRUE(m->Load("models/t/box"));
        EXPECT_EQ(m->physics, nullptr);
        EXPECT_EQ(m_log.Count(LOG_ERROR), 0) << LastError();
    }
    {
        // With a physics chunk but no physics layer: logged, the model loads.
        Put("models/t/box.mdp", physicsFile(true));
        m_log.Clear();
        ModelHolder m;
        ASSERT_TRUE(m->Load("models/t/box"));
        EXPECT_EQ(m->physics, nullptr);
        EXPECT_TRUE(m_log.Has(LOG_ERROR, "Failed load model physics file 'models\\t\\box.mdp'")) << LastError();
    }
    {
        // With a physics layer the chunk becomes the model's physics, released
        // with the model.
        const CollisionModelHooks hooks{&LoadTestCollision, &ReleaseTestCollision};
        SetCollisionModelHooks(&hooks);
        ModelHolder m;
        ASSERT_TRUE(m->Load("models/t/box"));
        ASSERT_NE(m->physics, nullptr);
        EXPECT_EQ(reinterpret_cast<TestCollision*>(m->physics)->word, 42u);
        EXPECT_FALSE(m->LoadPhysics("models/t/box.mdp")); // one physics per model
        EXPECT_EQ(g_collisionsLive, 1);
        m->Destroy();
        EXPECT_EQ(g_collisionsLive, 0);
    }
    {
        // A broken .mdp does not fail the model either.
        Put("models/t/box.mdp", std::vector<uint8_t>(16, 'z'));
        ModelHolder m;
        ASSERT_TRUE(m->Load("models/t/box"));
        EXPECT_TRUE(m_log.Has(LOG_ERROR, "Input file 'models\\t\\box.mdp' not correct chunk file"));
    }
    {
        // Without its mesh file the bare model fails.
        ModelHolder m;
        EXPECT_FALSE(m->Load("models/t/none"));
        EXPECT_TRUE(m_log.Has(LOG_ERROR, "Can't read mesh file 'models\\t\\none.mdl'"));
    }
}

} // namespace
} // namespace kyv::rend::test
