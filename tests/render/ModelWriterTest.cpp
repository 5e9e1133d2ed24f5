// The model tool: its text reader (errors and what a text gives), the byte
// layout of the chunks it writes, the vertex encoding, and the shape of the
// generated demo models. Reading the files back through the engine is the
// model loader's own test.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

#include "core/ChunkFile.h"
#include "render/VertexFormats.h"
#include "tools/model/ModelGenerators.h"
#include "tools/model/ModelText.h"
#include "tools/model/ModelWriter.h"

namespace kyv::modeltool::test {
namespace {

// Puts a value together from four bytes, lowest first, so the result doesn't depend on the byte
// order of the machine running the test. Each byte is widened to 32 bits before its shift, as a
// plain int could not hold a high byte of 128 or more moved up by 24. An offset past the end makes
// at() throw, which fails the test instead of reading foreign memory.
uint32_t U32(const std::vector<uint8_t>& b, size_t at) {
    return uint32_t(b.at(at)) | uint32_t(b.at(at + 1)) << 8 | uint32_t(b.at(at + 2)) << 16 |
           uint32_t(b.at(at + 3)) << 24;
}
// Gives the raw bit pattern, also for signed values: a stored -32767 comes back as 0x8001, that is
// 32769. Tests that expect a negative packed value therefore cast it through int16_t to uint16_t
// first.
uint16_t U16(const std::vector<uint8_t>& b, size_t at) {
    return uint16_t(b.at(at) | b.at(at + 1) << 8);
}
// Copies the bits with memcpy, because a float read through a cast pointer would break the
// aliasing rules and the offset need not be aligned.
float F32(const std::vector<uint8_t>& b, size_t at) {
    const uint32_t bits = U32(b, at);
    float v;
    std::memcpy(&v, &bits, 4);
    return v;
}

// A vertex of this format takes 28 bytes: three position floats at 0, a normal of four 16-bit
// values at 12 and two texture floats at 20. The byte offsets in the tests below are counted from
// this layout.
constexpr uint32_t kXNT = 14;
// The 28 bytes of XNT, then four blend index bytes at 28 and four 16-bit weights at 32, 40 bytes
// in all.
constexpr uint32_t kXNTIW = 16;

// A small valid model text; the error cases change one line of it.
constexpr const char* kModelText = R"(model   # a comment
slots 2
lod 1 1 100
bone root - 0 0 0
bone arm root 0 1 0 0 0 1 90
mesh XNT slot 1 bones 1 1 word 7 channel 3
v 0 0 0 n 0 1 0 t 0.5 1
v 1 0 0
v 0 2 -1
tri 0 1 2
end
)";

// Parses the text above and follows each of its statements into the description. Sizes are checked
// with ASSERT before an element is taken, since a failed EXPECT would go on and index an empty
// vector.
TEST(ModelTextTest, AModelTextGivesItsBonesMeshAndHeader) {
    ModelTextResult result;
    std::string error;
    ASSERT_TRUE(ParseModelText(kModelText, "t.txt", result, error)) << error;
    ASSERT_EQ(result.kind, ModelTextResult::kModel);
    const ModelFileDesc& model = result.model;
    EXPECT_EQ(model.header.slotCount, 2);
    EXPECT_EQ(model.header.lodBoundaries[0], 1);
    EXPECT_FLOAT_EQ(model.header.lodDistances[0], 100.0f);
    // Bounds from the vertices when not given.
    const float boundsMin[3] = {0, 0, -1}, boundsMax[3] = {1, 2, 0};
    // The three vertices are (0,0,0), (1,0,0) and (0,2,-1), so the smallest and largest value of
    // each axis come from different vertices: x 0..1, y 0..2, z -1..0.
    for (int i = 0; i < 3; ++i) {
        EXPECT_FLOAT_EQ(model.header.boundsMin[i], boundsMin[i]);
        EXPECT_FLOAT_EQ(model.header.boundsMax[i], boundsMax[i]);
    }
    ASSERT_EQ(model.skeleton.bones.size(), 2u);
    const ModelBoneDesc& arm = model.skeleton.bones[1];
    EXPECT_EQ(arm.name, "arm");
    EXPECT_EQ(arm.parent, 0);
    // 90 degrees about z, row vectors: x goes to y; then moved to (0, 1, 0).
    const float bind[16] = {0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 0, 1, 0, 1};
    // Four rows of four, the position in elements 12 to 14. The tolerance is needed because the
    // cosine of 90 degrees, worked out from a rounded pi, is not exactly zero.
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(arm.bind[i], bind[i], 1e-6f) << i;
    // bind x inverse = identity.
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) {
            // Row r of the bind matrix times column c of the inverse. Here the inverse's position
            // is (-1, 0, 0), not the negated (0, -1, 0): the offset is turned back by the inverse
            // rotation too. The chunk test further down relies on that -1.
            float v = 0;
            for (int k = 0; k < 4; ++k) v += arm.bind[r * 4 + k] * arm.inverseBind[k * 4 + c];
            EXPECT_NEAR(v, r == c ? 1.0f : 0.0f, 1e-6f) << r << "," << c;
        }
    ASSERT_EQ(model.meshes.size(), 1u);
    const ModelMeshDesc& mesh = model.meshes[0];
    EXPECT_EQ(mesh.vertexFormat, kXNT);
    EXPECT_EQ(mesh.materialSlot, 1);
    EXPECT_EQ(mesh.firstBone, 1);
    EXPECT_EQ(mesh.boneCount, 1u);
    EXPECT_EQ(mesh.word, 7);
    EXPECT_EQ(mesh.firstChannelVertex, 3u);
    EXPECT_EQ(mesh.vertexCount, 3u);
    EXPECT_EQ(mesh.indices, (std::vector<uint16_t>{0, 1, 2}));
    ASSERT_EQ(mesh.streams.size(), 1u);
    EXPECT_EQ(mesh.streams[0].formatCode, kXNT);
    ASSERT_EQ(mesh.streams[0].bytes.size(), 3u * 28u);
    // Vertex 0: position, normal (SHORT4N), uv.
    EXPECT_FLOAT_EQ(F32(mesh.streams[0].bytes, 0), 0.0f);
    // Byte 14 is the second 16-bit value of the normal, its y. The text gives it as 1, which is
    // stored as 1 * 32767.
    EXPECT_EQ(U16(mesh.streams[0].bytes, 14), 32767);
    EXPECT_FLOAT_EQ(F32(mesh.streams[0].bytes, 20), 0.5f);
    EXPECT_FLOAT_EQ(F32(mesh.streams[0].bytes, 24), 1.0f);
    // Vertex 2's z.
    EXPECT_FLOAT_EQ(F32(mesh.streams[0].bytes, 56 + 8), -1.0f);
}

// Values past an integer element's range are held at its ends, NaN at 0:
// the conversion is never left to the machine.
TEST(ModelWriterTest, PackedValuesOutOfRangeAreHeldAtTheEnds) {
    // Goes through EncodeVertices with values that no colour byte can hold, then asks
    // FindUnstorableValue about the same vertex. The encoder must give a defined result even for
    // input the text reader would have refused.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    VertexDesc v;
    v.color[0] = 1e30f;  // red: held at the top, its low byte 255
    v.color[1] = -3e38f; // green: held at the bottom, low byte 0
    v.color[2] = nan;
    v.color[3] = 1.0f;
    const std::vector<uint8_t> bytes = EncodeVertices(uint32_t(rend::FindVertexFormat("XC", 2)), {v});
    ASSERT_EQ(bytes.size(), 16u);
    // Alpha 1 gives FF, the held red FF, the held green 00 and the NaN blue 00. The word starts at
    // byte 12, behind the three position floats.
    EXPECT_EQ(U32(bytes, 12), 0xFFFF0000u); // A R G B
    float value = 0.0f;
    // Red, green and blue are all unfit here; the one reported is red, the first in component
    // order, and its original value is handed back for the error message.
    EXPECT_STREQ(FindUnstorableValue(uint32_t(rend::FindVertexFormat("XC", 2)), v, &value), "colour");
    EXPECT_EQ(value, 1e30f);
    // The float position of the same format holds anything finite.
    VertexDesc far;
    far.position[0] = 3e38f;
    // A null result means that the whole vertex fits. The value isn't wanted here, so null is
    // passed for it.
    EXPECT_EQ(FindUnstorableValue(uint32_t(rend::FindVertexFormat("XC", 2)), far, nullptr), nullptr);
}

// One vertex is enough to show the split: the position goes to the first stream as three floats
// (12 bytes), the rest to the second (8 bytes). Each stream carries its own format code, while the
// mesh keeps the code of the whole name.
TEST(ModelTextTest, AMultiStreamFormatGetsOneStreamPerPart) {
    ModelTextResult result;
    std::string error;
    ASSERT_TRUE(ParseModelText("model\nmesh 0X_1NpAp\nv 1 2 3 n 0 0 -1\nend\n", "t", result, error)) << error;
    const ModelMeshDesc& mesh = result.model.meshes.at(0);
    EXPECT_EQ(mesh.vertexFormat, rend::ParseVertexFormat("0X_1NpAp"));
    ASSERT_EQ(mesh.streams.size(), 2u);
    EXPECT_EQ(mesh.streams[0].formatCode, 1u);
    EXPECT_EQ(mesh.streams[0].bytes.size(), 12u);
    EXPECT_EQ(mesh.streams[1].formatCode, 29u);
    // NpAp: the normal (0, 0, -1) as unsigned bytes maps to (128, 128, 0).
    ASSERT_EQ(mesh.streams[1].bytes.size(), 8u);
    // A component n is stored as (n/2 + 1/2) * 255, rounded: 0 gives 127.5 and so 128, -1 gives 0.
    // The 16-bit normals are cut off instead of rounded, so the two kinds must not share an
    // expected value.
    EXPECT_EQ(mesh.streams[1].bytes[0], 128);
    EXPECT_EQ(mesh.streams[1].bytes[2], 0);
    // A multi-stream mesh writes its first stream's stride as vertex size.
    const std::vector<uint8_t> chunk = WriteMeshChunk(mesh);
    EXPECT_EQ(U32(chunk, kMeshVertexSizeOffset), 12u);
    EXPECT_EQ(U32(chunk, kMeshStreamCountOffset), 2u);
}

// Covers the three track kinds with their key types: posrot is 0, pos is 1, rot is 2. A 'turn'
// line holds a time, an axis and degrees, where a 'key' line holds the stored numbers themselves.
// Tracks keep the order of the text (bones 3, 1, 200) and are not sorted by bone.
TEST(ModelTextTest, AnAnimationTextGivesItsTracksAndKeys) {
    constexpr const char* kText = R"(animation
length 2
track 3 rot
turn 0 0 0 1 0
turn 1 0 0 1 90
track 1 posrot
key 0 1 2 3 0 0 0 1
track 200 pos
key 0.5 4 5 6
maskb 7 40
)";
    ModelTextResult result;
    std::string error;
    ASSERT_TRUE(ParseModelText(kText, "a", result, error)) << error;
    ASSERT_EQ(result.kind, ModelTextResult::kAnimation);
    const AnimationDesc& a = result.animation;
    EXPECT_FLOAT_EQ(a.length, 2.0f);
    ASSERT_EQ(a.tracks.size(), 3u);
    EXPECT_EQ(a.tracks[0].bone, 3u);
    EXPECT_EQ(a.tracks[0].keyType, 2u);
    ASSERT_EQ(a.tracks[0].keys.size(), 2u);
    // A quaternion holds the sine and cosine of half the angle: 90 degrees about z gives sin 45 in
    // z and cos 45 in w, both the square root of one half.
    EXPECT_NEAR(a.tracks[0].keys[1].rotation[2], std::sqrt(0.5f), 1e-6f);
    EXPECT_NEAR(a.tracks[0].keys[1].rotation[3], std::sqrt(0.5f), 1e-6f);
    EXPECT_EQ(a.tracks[1].keyType, 0u);
    EXPECT_FLOAT_EQ(a.tracks[1].keys[0].position[2], 3.0f);
    EXPECT_EQ(a.tracks[2].keyType, 1u);
    EXPECT_FLOAT_EQ(a.tracks[2].keys[0].time, 0.5f);
    EXPECT_EQ(a.maskB[0], 1u << 7);
    // The mask has one bit for a bone, 32 to a word. Bone 40 is 40 - 32 = 8, so bit 8 of the
    // second word; bone 7 stays in the first.
    EXPECT_EQ(a.maskB[1], 1u << 8);
}

TEST(ModelTextTest, ErrorsNameTheLineAndTheFault) {
    const struct {
        const char* text;
        const char* message;
    } cases[] = {
        {"", "t(1): empty text"},
        {"\n# only a comment\n", "empty text"},
        {"mesh XNT\n", "t(1): expected 'model' or 'animation' first"},
        {"model extra\n", "t(1): unexpected 'extra'"},
        {"model\nfrobnicate\n", "t(2): unknown statement 'frobnicate'"},
        {"model\n", "a model needs a mesh"},
        {"model\nslots 0\n", "t(2): slot count 0 out of range 1..65535"},
        {"model\nslots two\n", "bad integer 'two' for slot count"},
        {"model\nbounds 0 0 0 1 1\n", "t(2): expected bounds"},
        {"model\nbounds 0 0 0 1 -1 1\n", "bounds minimum above maximum"},
        {"model\nbounds 0 0 0 1 nan 1\n", "bad number 'nan'"},
        {"model\nbounds 0 0 0 1 +-1 1\n", "bad number '+-1'"},
        {"model\nbounds 0 0 0 1 1e39 1\n", "bad number '1e39'"},
        {"model\nlod 5 0 1\n", "LOD level 5 out of range"},
        {"model\nlod 1 0 -1\n", "negative LOD distance"},
        {"model\nlod 1 2 1\nmesh X\nv 0 0 0\nend\n", "LOD boundary beyond the mesh count"},
        {"model\nbone a b 0 0 0\n", "unknown parent bone 'b'"},
        {"model\nbone a - 0 0 0\nbone a - 0 0 0\n", "t(3): bone 'a' defined twice"},
        {"model\nbone abcdefghijabcdefghijabcdefghijab - 0 0 0\n", "longer than 31 characters"},
        {"model\nbone a - 0 0\n", "expected bone position"},
        {"model\nbone a - 0 0 0 1 1 0 90\n", "rotation axis is not a unit vector"},
        {"model\nbone a - 0 0 0 1 0\n", "expected bone rotation"},
        {"model\nmesh QQQ\n", "unknown vertex format 'QQQ'"},
        {"model\nmesh\n", "expected vertex format"},
        {"model\nmesh XNT colour 3\n", "unknown mesh option 'colour'"},
        {"model\nmesh XNT bones 0 1\nv 0 0 0\nend\n", "mesh 0 bone range beyond the skeleton"},
        {"model\nmesh XNT slot 1\nv 0 0 0\nend\n", "mesh 0 uses a slot beyond 'slots'"},
        {"model\nmesh XNT\nend\n", "mesh 0 has no vertices"},
        {"model\nmesh XNT\nv 0 0 0\n", "mesh not closed with 'end'"},
        {"model\nend\n", "t(2): 'end' without a mesh"},
        {"model\nmesh XNT\nv 0 0\nend\n", "t(3): expected vertex position"},
        {"model\nmesh XNT\nv 0 0 0 q 1\nend\n", "unknown vertex part 'q'"},
        {"model\nmesh XNTIW\nv 0 0 0 b 0 1 256 0\nend\n", "bone index 256 out of range"},
        // Finite values whose packed form would leave the integer range.
        {"model\nmesh XC\nv 0 0 0 c 1e30 1 1 1\nend\n",
         "t(3): colour 1e+30 does not fit the mesh's vertex format"},
        {"model\nmesh XNT\nv 0 0 0 n 1e6 0 0\nend\n", "t(3): normal 1e+06 does not fit"},
        {"model\nmesh XNpTn\nv 0 0 0 t 1 -3e38\nend\n", "t(3): texture coordinates -3e+38 does not fit"},
        {"model\nmesh XNTIW\nv 0 0 0 w 1e5 0 0 0\nend\n", "t(3): weights 100000 does not fit"},
        {"model\nmesh 0X_1NpAp\nv 1 2 3\nv 0 0 0 n -1e10 0 0\nend\n", "t(4): normal -1e+10 does not fit"},
        {"model\nmesh XNT\nv 0 0 0\ntri 0 0 1\nend\n", "t(4): index 1 beyond the 1 vertices"},
        {"model\nmesh XNT\nv 0 0 0\ntri 0 0 0 0\nend\n", "unexpected '0'"},
        {"model\nmesh XNT\nbone a - 0 0 0\n", "unknown mesh statement 'bone'"},
        {"animation\n", "an animation needs a track"},
        {"animation\nlength -1\n", "negative length"},
        {"animation\nkey 0 0 0 0 1\n", "key before any track"},
        {"animation\ntrack 256 rot\n", "track bone 256 out of range"},
        {"animation\ntrack 1 spin\n", "unknown key type 'spin'"},
        {"animation\ntrack 1 rot\n", "track of bone 1 has no key"},
        {"animation\ntrack 1 rot\ntrack 2 rot\nkey 0 0 0 0 1\n", "t(3): track of bone 1 has no key"},
        {"animation\ntrack 1 rot\nkey 0 0 0 0 1\ntrack 1 pos\n", "bone 1 has two tracks"},
        {"animation\ntrack 1 rot\nkey 0 0 0 0 1\nkey 0 0 0 0 1\n", "t(4): key times must rise"},
        {"animation\ntrack 1 pos\nkey 0 1 2\n", "expected key position"},
        {"animation\ntrack 1 rot\nkey 0 0 0 0\n", "expected key rotation"},
        {"animation\ntrack 1 pos\nturn 0 0 0 0 0 0 1 90\n", "'turn' on a position track"},
        {"animation\ntrack 1 rot\nturn 0 0 0 2 90\n", "rotation axis is not a unit vector"},
        {"animation\nmaskb\n", "expected bone numbers"},
        {"animation\nmesh XNT\n", "unknown statement 'mesh'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // A fresh result and error for each text, so that nothing left by one failed parse can
        // make the next entry pass.
        ModelTextResult result;
        std::string error;
        EXPECT_FALSE(ParseModelText(c.text, "t", result, error));
        EXPECT_NE(error.find(c.message), std::string::npos) << error;
    }
}

TEST(ModelTextTest, LimitsOfBonesAndVertices) {
    std::string bones = "model\n";
    for (int i = 0; i < 257; ++i) bones += "bone b" + std::to_string(i) + " - 0 0 0\n";
    std::string vertices = "model\nmesh X\n";
    for (int i = 0; i < 65536; ++i) vertices += "v 0 0 0\n";
    const struct {
        // A reference, so the large vertex text isn't copied. Both strings are declared before the
        // table and outlive it.
        const std::string& text;
        const char* message;
    } cases[] = {{bones, "t(258): more than 256 bones"}, {vertices, "t(65538): more than 65535 vertices"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        ModelTextResult result;
        std::string error;
        EXPECT_FALSE(ParseModelText(c.text, "t", result, error));
        EXPECT_NE(error.find(c.message), std::string::npos) << error;
    }
}

// Writes a whole model, parses it with ChunkFile and compares the bytes at the offset constants.
// The text supplies the mesh and skeleton; the header and the optional parts are then altered by
// hand so that fields the text leaves alone carry recognisable values.
TEST(ModelWriterTest, ChunksLieAtTheirDocumentedOffsets) {
    ModelTextResult text;
    std::string error;
    ASSERT_TRUE(ParseModelText(kModelText, "t", text, error)) << error;
    ModelFileDesc model = text.model;
    // The vertices would give a minimum x of 0. Finding -5 in the file shows that the writer
    // stores the header as it was given and does not work the bounds out again.
    model.header.boundsMin[0] = -5.0f;
    // The last of the four levels is filled so that the far end of both level arrays can be
    // checked, not only their first entry.
    model.header.lodBoundaries[3] = 1;
    model.header.lodDistances[3] = 9.0f;
    model.skeleton.extraCount = 2;
    // 48 bytes for the two extra items, filled with one unusual value so that they can be
    // recognised at the very end of the skeleton chunk.
    model.skeleton.extraItems.assign(48, 0xAB);
    GeometryDataDesc data;
    // Block lengths are chosen to be 28, 6, 0 and 12 bytes: one that needs padding, one that is
    // empty and two that are already a multiple of four.
    data.parts.push_back({kXNT, 28, 11, 12, 0, 0, 0});
    data.vertexBlock.assign(28, 1);
    data.indexBlock = {0, 0, 0};
    data.fourthBlock.assign(12, 2);
    model.geometryData = data;

    const std::vector<uint8_t> image = WriteModel(model);
    ChunkFile file;
    ASSERT_EQ(ChunkFile::Parse("m", file, image.data(), image.size()), CHUNKFILE_OK);
    EXPECT_TRUE(file.HasType("MODEL"));
    EXPECT_EQ(file.GetVersion(), 3u);
    ASSERT_EQ(file.GetChunkCount(), 4u);
    // The order in the file is fixed: header, meshes, skeleton, then geometry data. With one mesh
    // that makes four chunks.
    const uint32_t kinds[4] = {kChunkModelHeader, kChunkMesh, kChunkSkeleton, kChunkGeometryData};
    std::vector<std::vector<uint8_t>> chunks;
    for (uint32_t i = 0; i < 4; ++i) {
        EXPECT_EQ(file.GetChunkKind(i), kinds[i]);
        EXPECT_EQ(file.GetChunkSize(i) % 4, 0u);
        // Copied into vectors so that U32, U16 and F32 can read them with a bounds check.
        chunks.emplace_back(file.GetChunkData(i), file.GetChunkData(i) + file.GetChunkSize(i));
    }

    const std::vector<uint8_t>& header = chunks[0];
    EXPECT_EQ(header.size(), kHeaderChunkSize);
    EXPECT_EQ(U16(header, kHeaderMeshCountOffset), 1);
    EXPECT_EQ(U16(header, kHeaderSlotCountOffset), 2);
    EXPECT_FLOAT_EQ(F32(header, kHeaderBoundsOffset), -5.0f);
    EXPECT_FLOAT_EQ(F32(header, kHeaderBoundsOffset + 16), 2.0f); // max y
    EXPECT_EQ(U16(header, kHeaderLodBoundaryOffset), 1);
    // The boundaries are 16-bit values, so the fourth lies 3 * 2 = 6 bytes in. The distances are
    // floats, so the fourth of those lies 3 * 4 = 12 bytes in.
    EXPECT_EQ(U16(header, kHeaderLodBoundaryOffset + 6), 1);
    EXPECT_FLOAT_EQ(F32(header, kHeaderLodDistanceOffset), 100.0f);
    EXPECT_FLOAT_EQ(F32(header, kHeaderLodDistanceOffset + 12), 9.0f);

    const std::vector<uint8_t>& mesh = chunks[1];
    EXPECT_EQ(U32(mesh, kMeshHeaderSizeOffset), 64u);
    EXPECT_EQ(U16(mesh, kMeshSlotOffset), 1);
    EXPECT_EQ(U32(mesh, kMeshFormatOffset), kXNT);
    EXPECT_EQ(U32(mesh, kMeshVertexSizeOffset), 28u);
    EXPECT_EQ(U32(mesh, kMeshVertexCountOffset), 3u);
    EXPECT_EQ(U32(mesh, kMeshIndexCountOffset), 3u);
    EXPECT_EQ(U32(mesh, kMeshStreamCountOffset), 1u);
    EXPECT_EQ(U16(mesh, kMeshWordOffset), 7);
    // Read as signed, as the description holds the first bone as a signed number.
    EXPECT_EQ(int32_t(U32(mesh, kMeshFirstBoneOffset)), 1);
    EXPECT_EQ(U32(mesh, kMeshBoneCountOffset), 1u);
    EXPECT_EQ(U32(mesh, kMeshFirstChannelVertexOffset), 3u);
    EXPECT_EQ(U32(mesh, kMeshStreamsOffset), kXNT);
    // A stream is its format code, its size in bytes and then the bytes: 3 vertices of 28 make 84.
    EXPECT_EQ(U32(mesh, kMeshStreamsOffset + 4), 84u);
    // Skips the two words before the stream and its 84 bytes. With more than one stream the
    // indices would start further on, so this offset holds for a mesh of one stream only.
    const size_t indices = kMeshStreamsOffset + 8 + 84;
    // The size word counts the real six bytes, three indices of two each, and leaves out the
    // padding. A reader has to round it up to find what follows.
    EXPECT_EQ(U32(mesh, indices), 6u);
    EXPECT_EQ(U16(mesh, indices + 4 + 4), 2);
    EXPECT_EQ(mesh.size(), indices + 4 + 8); // six bytes of indices padded to eight

    const std::vector<uint8_t>& skeleton = chunks[2];
    EXPECT_EQ(U32(skeleton, kSkeletonHeaderSizeOffset), 72u);
    EXPECT_EQ(U32(skeleton, kSkeletonBoneCountOffset), 2u);
    EXPECT_EQ(U32(skeleton, kSkeletonExtraCountOffset), 2u);
    // Two bone records of 240 bytes. The extra items are not counted in this size; they follow the
    // records.
    EXPECT_EQ(U32(skeleton, kSkeletonBoneDataSizeOffset), 480u);
    const size_t arm = kSkeletonBonesOffset + kBoneRecordSize;
    // A record begins with the bone's name. Comparing it as a C string also shows that a zero byte
    // ends it.
    EXPECT_STREQ(reinterpret_cast<const char*>(&skeleton[arm]), "arm");
    EXPECT_EQ(int32_t(U32(skeleton, arm + kBoneParentOffset)), 0);
    // Element 13 of the bind matrix is the arm's y, 1. Element 12 of the inverse is -1, because
    // the arm's quarter turn carries that offset over to x.
    EXPECT_FLOAT_EQ(F32(skeleton, arm + kBoneBindOffset + 13 * 4), 1.0f);
    EXPECT_FLOAT_EQ(F32(skeleton, arm + kBoneInverseBindOffset + 12 * 4), -1.0f);
    EXPECT_EQ(skeleton.size(), kSkeletonBonesOffset + 480u + 48u);
    EXPECT_EQ(skeleton.back(), 0xAB);

    const std::vector<uint8_t>& geom = chunks[3];
    EXPECT_EQ(U32(geom, kGeomDataHeaderSizeOffset), 8u);
    EXPECT_EQ(U32(geom, kGeomDataPartCountOffset), 1u);
    EXPECT_EQ(U32(geom, kGeomDataPartBlockSizeOffset), 52u);
    EXPECT_EQ(U32(geom, kGeomDataPartsOffset), kXNT);
    EXPECT_EQ(U32(geom, kGeomDataPartsOffset + 4), 28u);
    // The third and fourth values of the part, 11 and 12, lie at bytes 12 and 16 of its record and
    // not directly behind the stride at byte 4.
    EXPECT_EQ(U32(geom, kGeomDataPartsOffset + 12), 11u);
    EXPECT_EQ(U32(geom, kGeomDataPartsOffset + 16), 12u);
    size_t at = kGeomDataPartsOffset + 52;
    // Another block with its size in front lies between the part records and the four data blocks.
    // The walk must step over its size word and its 12 bytes to stay in place.
    EXPECT_EQ(U32(geom, at), 12u);
    at += 4 + 12;
    // Each block is a size word and then its bytes, rounded up to a multiple of four: the 6 index
    // bytes take (6 + 3) / 4 * 4 = 8, the empty block takes its size word alone.
    const uint32_t blocks[4] = {28, 6, 0, 12};
    for (uint32_t size : blocks) {
        EXPECT_EQ(U32(geom, at), size);
        at += 4 + (size + 3) / 4 * 4;
    }
    // The walk has to end exactly at the chunk's end; a block too many or a wrong padding would
    // show here.
    EXPECT_EQ(at, geom.size());
}

// The tracks go in with key types 2, 0 and 1, so the test can tell the two orders apart: track
// records keep the given order, while the keys behind them are gathered in one block for each
// type, 0 first.
TEST(ModelWriterTest, TheAnimationChunkHoldsTracksThenKeysByType) {
    AnimationDesc a;
    a.length = 1.5f;
    a.tracks.push_back({40, 2, {{0.0f, {}, {0, 0, 0, 1}}, {1.0f, {}, {0, 1, 0, 0}}}});
    a.tracks.push_back({3, 0, {{0.25f, {1, 2, 3}, {0, 0, 0, 1}}}});
    a.tracks.push_back({5, 1, {{0.5f, {4, 5, 6}, {}}}});
    a.maskB[7] = 0x80000000u;
    const std::vector<uint8_t> c = WriteAnimationChunk(a);
    EXPECT_EQ(U32(c, kAnimHeaderSizeOffset), 108u);
    EXPECT_EQ(U32(c, kAnimTrackCountOffset), 3u);
    // No mask A was given, so it is derived from the tracks: bones 3 and 5 set bits in the first
    // word, bone 40 sets bit 40 - 32 = 8 in the second.
    EXPECT_EQ(U32(c, kAnimMaskAOffset), (1u << 3) | (1u << 5));
    EXPECT_EQ(U32(c, kAnimMaskAOffset + 4), 1u << 8);
    EXPECT_FLOAT_EQ(F32(c, kAnimLengthOffset), 1.5f);
    // The eighth word, 7 * 4 = 28 bytes in, with its top bit set: bone 7 * 32 + 31 = 255, the last
    // that the mask can name.
    EXPECT_EQ(U32(c, kAnimMaskBOffset + 28), 0x80000000u);
    // Three records of 44 bytes; the key count and the key type are the last two words of a
    // record, at 36 and 40.
    EXPECT_EQ(U32(c, kAnimTrackBlockSizeOffset), 132u);
    EXPECT_EQ(U32(c, kAnimTracksOffset), 40u);
    EXPECT_EQ(U32(c, kAnimTracksOffset + 36), 2u); // key count
    EXPECT_EQ(U32(c, kAnimTracksOffset + 40), 2u); // key type
    size_t at = kAnimTracksOffset + 132;
    // A key of type 0 is a time, a position and a rotation, eight floats or 32 bytes. Type 1 drops
    // the rotation (16 bytes), type 2 drops the position (20 bytes). The z of the position lies at
    // 4 for the size word, 4 for the time and 8 for x and y.
    EXPECT_EQ(U32(c, at), 32u); // type 0: one key
    EXPECT_FLOAT_EQ(F32(c, at + 4), 0.25f);
    EXPECT_FLOAT_EQ(F32(c, at + 16), 3.0f);
    at += 4 + 32;
    EXPECT_EQ(U32(c, at), 16u);             // type 1: one key
    EXPECT_FLOAT_EQ(F32(c, at + 12), 5.0f); // y
    at += 4 + 16;
    // Two keys of 20 bytes. The second starts 20 bytes behind the size word, and its y follows the
    // time and x, 8 bytes further in.
    EXPECT_EQ(U32(c, at), 40u); // type 2: two keys
    EXPECT_FLOAT_EQ(F32(c, at + 4 + 20), 1.0f);
    EXPECT_FLOAT_EQ(F32(c, at + 4 + 20 + 8), 1.0f); // y of the second rotation
    EXPECT_EQ(at + 4 + 40, c.size());

    // A given mask A replaces the derived one; patches reach the file.
    a.maskA = std::vector<uint32_t>{1, 2, 3, 4, 5, 6, 7, 8};
    std::vector<RawChunk> chunks = AnimationChunks(a);
    EXPECT_EQ(U32(chunks[0].data, kAnimMaskAOffset + 28), 8u);
    // Patches work on the chunk bytes between AnimationChunks and BuildChunkFile. The file still
    // parses and hands back the changed header size, so such a patch reaches a reader unaltered.
    PatchU32(chunks[0].data, kAnimHeaderSizeOffset, 104);
    const std::vector<uint8_t> image = BuildChunkFile(chunks);
    ChunkFile file;
    ASSERT_EQ(ChunkFile::Parse("a", file, image.data(), image.size()), CHUNKFILE_OK);
    EXPECT_EQ(file.GetChunkKind(0), kChunkAnimation);
    EXPECT_EQ(U32(std::vector<uint8_t>(file.GetChunkData(0), file.GetChunkData(0) + 4), 0), 104u);
}

// Encodes one vertex in several formats and looks at single fields. 16-bit values are cut off
// toward zero: 0.5 * 32767 = 16383.5 gives 16383 and 0.25 gives 8191. Bytes are rounded: the
// normal's z of 0.5 becomes 0.75 * 255 = 191.25, so 191, and a colour of 0.5 becomes 128.
TEST(ModelWriterTest, VerticesAreStoredInTheirFormatsTypes) {
    VertexDesc v;
    v.position[0] = 1.5f;
    v.normal[0] = 0.0f;
    v.normal[1] = -1.0f;
    v.normal[2] = 0.5f;
    v.uv0[0] = 0.25f;
    v.color[0] = 1.0f;
    v.color[1] = 0.5f;
    v.color[2] = 0.0f;
    v.color[3] = 1.0f;
    v.boneIndices[0] = 3;
    v.boneIndices[1] = 200;
    v.boneWeights[0] = 0.75f;
    v.boneWeights[1] = 0.25f;
    const struct {
        uint32_t code;
        size_t offset;
        uint32_t bytes; // little-endian value at offset, 2 or 4 bytes
        int size;
    } cases[] = {
        {kXNTIW, 0, 0x3FC00000u, 4},                 // position x float
        {kXNTIW, 12, 0, 2},                          // normal x SHORT4N
        {kXNTIW, 14, uint16_t(int16_t(-32767)), 2},  // normal y
        {kXNTIW, 16, uint16_t(16383), 2},            // normal z, truncated
        {kXNTIW, 20, 0x3E800000u, 4},                // u
        {kXNTIW, 28, 3u | (200u << 8), 4},           // blend indices UBYTE4
        {kXNTIW, 32, uint16_t(24575), 2},            // weight 0.75 SHORT4N
        {kXNTIW, 34, uint16_t(8191), 2},             // weight 0.25
        {5, 12, 0xFFFF8000u, 4},                     // XCT colour: A R G B, 0.5 -> 128
        {7, 12, 128u | (0u << 8) | (191u << 16), 4}, // XNpT normal UBYTE4N of n/2+1/2
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << "format " << c.code << " offset " << c.offset);
        // Two equal vertices, so that the comparison below also proves that the encoder moves on
        // by exactly one stride.
        const std::vector<uint8_t> bytes = EncodeVertices(c.code, {v, v});
        ASSERT_EQ(bytes.size(), 2u * rend::VertexFormatStride(c.code));
        // A 2-byte field must be read as 2 bytes, or its neighbour would end up in the upper half
        // of the value.
        const uint32_t stored = c.size == 4 ? U32(bytes, c.offset) : U16(bytes, c.offset);
        EXPECT_EQ(stored, c.bytes);
        // The second vertex repeats the first.
        const size_t stride = rend::VertexFormatStride(c.code);
        EXPECT_EQ(std::memcmp(bytes.data(), bytes.data() + stride, stride), 0);
    }
    // Codes 0 and 32 give an empty buffer. A caller has to look at the size, as nothing else
    // reports them.
    EXPECT_TRUE(EncodeVertices(0, {v}).empty());
    EXPECT_TRUE(EncodeVertices(32, {v}).empty());
}

// Checks the generated vehicle and then its wheel animation against it, since the tracks refer to
// the model's bones by number and repeat their offsets.
TEST(ModelGeneratorsTest, TheBoxVehicleHasItsBonesMeshesAndLevels) {
    const ModelFileDesc model = MakeBoxVehicle();
    const char* const kBones[] = {"root", "body", "wheel_fl", "wheel_fr", "wheel_rl", "wheel_rr", "antenna"};
    const int32_t kParents[] = {-1, 0, 1, 1, 1, 1, 1};
    ASSERT_EQ(model.skeleton.bones.size(), 7u);
    for (size_t i = 0; i < 7; ++i) {
        SCOPED_TRACE(kBones[i]);
        EXPECT_EQ(model.skeleton.bones[i].name, kBones[i]);
        EXPECT_EQ(model.skeleton.bones[i].parent, kParents[i]);
        // Elements 12 to 14 hold the position. The inverse is the plain negated position only
        // because these bones have no turn in their bind pose.
        for (int t = 12; t < 15; ++t)
            EXPECT_FLOAT_EQ(model.skeleton.bones[i].inverseBind[t], -model.skeleton.bones[i].bind[t]);
    }
    EXPECT_EQ(model.header.slotCount, 2);
    // Two levels of detail with five meshes each: the body first, then four wheels.
    ASSERT_EQ(model.meshes.size(), 10u);
    for (size_t m = 0; m < 10; ++m) {
        SCOPED_TRACE(m);
        const ModelMeshDesc& mesh = model.meshes[m];
        const bool body = m % 5 == 0;
        EXPECT_EQ(mesh.vertexFormat, kXNT);
        EXPECT_EQ(mesh.materialSlot, body ? 0 : 1);
        // The wheels' bones start at 2, so within a level mesh 1 is tied to bone 2 + 1 - 1 = 2 and
        // mesh 4 to bone 5. The antenna, bone 6, has no mesh of its own.
        EXPECT_EQ(mesh.firstBone, body ? 1 : int32_t(2 + m % 5 - 1));
        EXPECT_EQ(mesh.boneCount, 1u);
        // Six faces with four corners each; corners are not shared between faces because their
        // normals differ. Two triangles a face make the 36 indices.
        EXPECT_EQ(mesh.vertexCount, 24u);
        EXPECT_EQ(mesh.indices.size(), 36u);
        ASSERT_EQ(mesh.streams.size(), 1u);
        EXPECT_EQ(mesh.streams[0].bytes.size(), 24u * 28u);
        for (uint16_t i : mesh.indices) EXPECT_LT(i, 24);
    }
    for (int level = 0; level < 4; ++level) {
        // Mesh 5 is the first of the second set of five. All four entries hold the same boundary
        // and distance.
        EXPECT_EQ(model.header.lodBoundaries[level], 5);
        EXPECT_FLOAT_EQ(model.header.lodDistances[level], 400.0f);
    }
    const float boundsMin[3] = {-1.2f, 0.0f, -2.0f}, boundsMax[3] = {1.2f, 1.1f, 2.0f};
    for (int i = 0; i < 3; ++i) {
        EXPECT_FLOAT_EQ(model.header.boundsMin[i], boundsMin[i]);
        EXPECT_FLOAT_EQ(model.header.boundsMax[i], boundsMax[i]);
    }

    const AnimationDesc spin = MakeWheelSpin();
    EXPECT_FLOAT_EQ(spin.length, 1.0f);
    ASSERT_EQ(spin.tracks.size(), 4u);
    for (uint32_t w = 0; w < 4; ++w) {
        const AnimTrackDesc& track = spin.tracks[w];
        EXPECT_EQ(track.bone, 2 + w);
        EXPECT_EQ(track.keyType, 0u);
        ASSERT_EQ(track.keys.size(), 4u);
        // The wheel's offset from the body, turning a third of a turn a key.
        const ModelBoneDesc& bone = model.skeleton.bones[2 + w];
        // Key positions are relative to the parent bone, bind matrices to the model, so the body's
        // height is taken off. For z the bone's own value is compared, which holds while the body
        // bone lies at z 0.
        EXPECT_FLOAT_EQ(track.keys[0].position[1], bone.bind[13] - model.skeleton.bones[1].bind[13]);
        EXPECT_FLOAT_EQ(track.keys[0].position[2], bone.bind[14]);
        EXPECT_NEAR(track.keys[3].time, 1.0f, 1e-6f);
        // A third of a turn is 120 degrees, and the quaternion holds the sine of half of it, 60
        // degrees, in x.
        EXPECT_NEAR(track.keys[1].rotation[0], std::sin(3.14159265f / 3.0f), 1e-6f);
        // A full turn gives cos 180 = -1. That is the same rotation as +1, but the sign matters
        // for blending: it keeps the last key on the same side as the one before it, whose w is
        // cos 120 = -0.5.
        EXPECT_NEAR(track.keys[3].rotation[3], -1.0f, 1e-6f);
    }
}

// The bar is three rings of four corners at heights 0, 1 and 2. Its second bone sits at the middle
// ring, which is where the bar bends.
TEST(ModelGeneratorsTest, TheTwoBoneBarIsSkinnedAndBendsToNinetyDegrees) {
    const ModelFileDesc model = MakeTwoBone();
    ASSERT_EQ(model.skeleton.bones.size(), 2u);
    EXPECT_FLOAT_EQ(model.skeleton.bones[1].bind[13], 1.0f);
    EXPECT_FLOAT_EQ(model.skeleton.bones[1].inverseBind[13], -1.0f);
    ASSERT_EQ(model.meshes.size(), 1u);
    const ModelMeshDesc& mesh = model.meshes[0];
    EXPECT_EQ(mesh.vertexFormat, kXNTIW);
    EXPECT_EQ(mesh.firstBone, 0);
    EXPECT_EQ(mesh.boneCount, 2u);
    EXPECT_EQ(mesh.vertexCount, 12u);
    // 60 indices are 20 triangles: two for each of the four sides of both halves make 16, and two
    // for each end make 4.
    EXPECT_EQ(mesh.indices.size(), 60u);
    const std::vector<uint8_t>& bytes = mesh.streams.at(0).bytes;
    ASSERT_EQ(bytes.size(), 12u * 40u);
    // Per ring: y, blend indices, first two weights.
    const struct {
        float y;
        uint32_t indices;
        uint16_t w0, w1;
    } rings[] = {{0.0f, 0, 32767, 0}, {1.0f, 1u << 8, 16383, 16383}, {2.0f, 1, 32767, 0}};
    for (int r = 0; r < 3; ++r) {
        for (int corner = 0; corner < 4; ++corner) {
            SCOPED_TRACE(::testing::Message() << "ring " << r << " corner " << corner);
            // The byte offset of the vertex, not its number. Vertices are stored ring by ring, so
            // corner 2 of ring 1 is vertex 6 and starts at byte 240.
            const size_t v = size_t(r * 4 + corner) * 40;
            EXPECT_FLOAT_EQ(F32(bytes, v + 4), rings[r].y);
            EXPECT_EQ(U32(bytes, v + 28), rings[r].indices);
            EXPECT_EQ(U16(bytes, v + 32), rings[r].w0);
            EXPECT_EQ(U16(bytes, v + 34), rings[r].w1);
        }
    }
    const AnimationDesc bend = MakeTwoBoneBend();
    EXPECT_FLOAT_EQ(bend.length, 1.0f);
    ASSERT_EQ(bend.tracks.size(), 1u);
    EXPECT_EQ(bend.tracks[0].bone, 1u);
    EXPECT_EQ(bend.tracks[0].keyType, 0u);
    const float kTimes[3] = {0.0f, 0.5f, 1.0f};
    // Half of the bend at each key, as a quaternion wants it: 0, 45 and 90 degrees of real turn.
    const double kHalfAngles[3] = {0.0, 22.5, 45.0};
    ASSERT_EQ(bend.tracks[0].keys.size(), 3u);
    for (int k = 0; k < 3; ++k) {
        const AnimKeyDesc& key = bend.tracks[0].keys[k];
        EXPECT_FLOAT_EQ(key.time, kTimes[k]);
        EXPECT_FLOAT_EQ(key.position[1], 1.0f);
        // Rounding to float moves values between 0.5 and 1 by at most about 3e-8, so this tight
        // tolerance still leaves room for it.
        EXPECT_NEAR(key.rotation[2], std::sin(kHalfAngles[k] * 3.14159265358979 / 180.0), 1e-7);
        EXPECT_NEAR(key.rotation[3], std::cos(kHalfAngles[k] * 3.14159265358979 / 180.0), 1e-7);
        EXPECT_FLOAT_EQ(key.rotation[0], 0.0f);
    }
}

// The truck keeps its bones where they were and gains the carried flag's
// bone last: on the top of the bed's left wall, by the tailgate.
TEST(ModelGeneratorsTest, TheTruckCarriesItsFlagBoneAfterItsOtherBones) {
    const ModelFileDesc truck = MakeTruck();
    const char* const kBones[] = {"root",     "body",     "FL",       "FR",      "RL",
                                  "RR",       "Smoke_01", "Smoke_02", "Roof",    "Engine",
                                  "Light_01", "Light_02", "Stop_01",  "Stop_02", "Flag_01"};
    // Must hold before the loop, which indexes the model's bones by the length of the name list.
    ASSERT_EQ(truck.skeleton.bones.size(), std::size(kBones));
    for (size_t i = 0; i < std::size(kBones); ++i) {
        EXPECT_EQ(truck.skeleton.bones[i].name, kBones[i]) << i;
        // The root has no parent (-1), the body hangs on the root, and the other bones hang
        // directly on the body.
        EXPECT_EQ(truck.skeleton.bones[i].parent, i == 0 ? -1 : (i == 1 ? 0 : 1)) << i;
    }
    const ModelBoneDesc& flag = truck.skeleton.bones.back();
    EXPECT_LT(flag.bind[12], -0.72f); // within the left wall (x -0.82 .. -0.72)
    EXPECT_GT(flag.bind[12], -0.82f);
    EXPECT_FLOAT_EQ(flag.bind[13], 0.32f); // the wall's top
    EXPECT_GT(flag.bind[14], 1.5f);        // the rear half of the bed
    EXPECT_LT(flag.bind[14], 1.95f);
    EXPECT_FLOAT_EQ(flag.inverseBind[14], -flag.bind[14]);
}

// A vertex of an XNTIW stream: position, first blend index, first weight.
struct SkinnedVertexView {
    float position[3];
    uint32_t bone0;
    // Means something only where weight0 is less than full; with a weight of 32767 the first bone
    // has the vertex to itself.
    uint32_t bone1;
    uint16_t weight0;
};
// Decodes the first stream of a mesh back into fields. A wrong format, a missing stream or a size
// that isn't vertexCount * 40 gives an empty list, so callers compare the list's size with the
// mesh's vertex count before they trust a loop over it.
std::vector<SkinnedVertexView> SkinnedVertices(const ModelMeshDesc& mesh) {
    std::vector<SkinnedVertexView> out;
    if (mesh.vertexFormat != kXNTIW || mesh.streams.empty()) return out;
    const std::vector<uint8_t>& bytes = mesh.streams[0].bytes;
    if (bytes.size() != size_t(mesh.vertexCount) * 40u) return out;
    for (uint32_t v = 0; v < mesh.vertexCount; ++v) {
        SkinnedVertexView view;
        for (int a = 0; a < 3; ++a) view.position[a] = F32(bytes, v * 40u + 4u * a);
        view.bone0 = bytes[v * 40u + 28];
        view.bone1 = bytes[v * 40u + 29];
        view.weight0 = U16(bytes, v * 40u + 32);
        out.push_back(view);
    }
    return out;
}

// The bone names of a model in order.
std::vector<std::string> BoneNames(const ModelFileDesc& model) {
    std::vector<std::string> names;
    for (const ModelBoneDesc& bone : model.skeleton.bones) names.push_back(bone.name);
    return names;
}

// The bonus crate stands on its origin, about a unit each way, with the
// flare bone on the top of its lid's lamp.
TEST(ModelGeneratorsTest, TheBonusCrateHasItsFlareOnTopOfTheLid) {
    const ModelFileDesc crate = MakeBonusCrate();
    // Comparing the whole list checks the names, their order and their number at once.
    EXPECT_EQ(BoneNames(crate), (std::vector<std::string>{"root", "Flare_01"}));
    ASSERT_EQ(crate.skeleton.bones.size(), 2u);
    EXPECT_EQ(crate.skeleton.bones[1].parent, 0);
    const float* flare = crate.skeleton.bones[1].bind;
    EXPECT_FLOAT_EQ(flare[12], 0.0f);
    EXPECT_FLOAT_EQ(flare[13], kBonusCrateFlareY);
    EXPECT_FLOAT_EQ(flare[14], 0.0f);
    EXPECT_FLOAT_EQ(crate.header.boundsMin[1], 0.0f);
    EXPECT_FLOAT_EQ(crate.header.boundsMax[1], kBonusCrateFlareY);
    // Only x and z: the crate is centred on these axes and may be 0.9 to 1.1 wide, while in y it
    // starts at 0 and ends at the flare.
    for (int a : {0, 2}) {
        EXPECT_NEAR(crate.header.boundsMax[a] - crate.header.boundsMin[a], 1.0f, 0.1f) << a;
        EXPECT_FLOAT_EQ(crate.header.boundsMax[a], -crate.header.boundsMin[a]) << a;
    }
    EXPECT_EQ(crate.header.slotCount, 3);
    ASSERT_EQ(crate.meshes.size(), 3u);
    // Each of the three meshes uses its own material slot, numbered like the mesh.
    for (uint16_t m = 0; m < 3; ++m) EXPECT_EQ(crate.meshes[m].materialSlot, m);
}

// The parachute's canopy hangs a few units over the crate on lines whose
// feet stay on the crate (root bone) and whose tops follow the canopy; it
// sways in a closed loop and collapses low beside the crate.
TEST(ModelGeneratorsTest, TheParachuteHangsOnLinesAndSwaysThenCollapses) {
    const ModelFileDesc chute = MakeParachute();
    EXPECT_EQ(BoneNames(chute), (std::vector<std::string>{"root", "canopy"}));
    ASSERT_EQ(chute.skeleton.bones.size(), 2u);
    const float canopyY = chute.skeleton.bones[1].bind[13];
    EXPECT_GE(canopyY, 3.0f);
    EXPECT_LE(canopyY, 5.0f);
    ASSERT_EQ(chute.meshes.size(), 2u);
    const std::vector<SkinnedVertexView> canopy = SkinnedVertices(chute.meshes[0]);
    const std::vector<SkinnedVertexView> lines = SkinnedVertices(chute.meshes[1]);
    ASSERT_EQ(canopy.size(), chute.meshes[0].vertexCount);
    ASSERT_EQ(lines.size(), chute.meshes[1].vertexCount);
    // An empty list would let the loop below pass without checking a thing, and zero feet would
    // equal zero tops.
    ASSERT_FALSE(lines.empty());
    for (const SkinnedVertexView& v : canopy) {
        EXPECT_EQ(v.bone0, 1u);
        // The canopy bone sits at the canopy's lower edge: no vertex lies below it.
        EXPECT_GE(v.position[1], canopyY);
    }
    int feet = 0, tops = 0;
    for (const SkinnedVertexView& v : lines) {
        EXPECT_EQ(v.weight0, 32767);
        // Sorts the line vertices by height. Any value between the crate's top and the canopy
        // would do, since the tops lie within 0.1 of a height of at least 3.
        if (v.position[1] < 1.1f) {
            ++feet;
            EXPECT_EQ(v.bone0, 0u);
        } else {
            ++tops;
            EXPECT_EQ(v.bone0, 1u);
            EXPECT_NEAR(v.position[1], canopyY, 0.1f);
        }
    }
    // A line has as many vertices at its foot as at its top, so uneven counts would mean an end
    // tied to the wrong place.
    EXPECT_EQ(feet, tops);

    const AnimationDesc sway = MakeParachuteSway();
    ASSERT_EQ(sway.tracks.size(), 1u);
    const std::vector<AnimKeyDesc>& keys = sway.tracks[0].keys;
    // First and last key are the same pose, so without a third key nothing would move.
    ASSERT_GE(keys.size(), 3u);
    EXPECT_EQ(sway.tracks[0].bone, 1u);
    EXPECT_FLOAT_EQ(keys.back().time, sway.length);
    for (int c = 0; c < 4; ++c) EXPECT_FLOAT_EQ(keys.front().rotation[c], keys.back().rotation[c]) << c;
    for (const AnimKeyDesc& key : keys) {
        EXPECT_FLOAT_EQ(key.position[1], canopyY);
        // w is the cosine of half the angle and shrinks as the turn grows. Ten degrees give cos 5,
        // about 0.996, and a larger w means a smaller turn.
        EXPECT_GT(key.rotation[3], std::cos(10.0 * 3.14159265358979 / 360.0)); // under 10 degrees
    }

    const AnimationDesc collapse = MakeParachuteCollapse();
    ASSERT_EQ(collapse.tracks.size(), 1u);
    ASSERT_GE(collapse.tracks[0].keys.size(), 2u);
    const AnimKeyDesc& first = collapse.tracks[0].keys.front();
    const AnimKeyDesc& last = collapse.tracks[0].keys.back();
    EXPECT_FLOAT_EQ(last.time, collapse.length);
    // The collapse starts at the canopy's height in the sway, so changing from one animation to
    // the other does not make it jump up or down.
    EXPECT_FLOAT_EQ(first.position[1], canopyY);
    EXPECT_LT(last.position[1], 0.5f);
    // Distance from the middle in the ground plane. The crate reaches about half a unit out, so
    // more than 1 is clear of it.
    EXPECT_GT(std::hypot(last.position[0], last.position[2]), 1.0f) << "beside the crate, not on it";
}

// Both flags, the standing one and the half-size copy carried on a vehicle:
// a pole of their height, cloth skinned along its bones, and flutter loops
// that close and turn the cloth away from the wind.
TEST(ModelGeneratorsTest, TheFlagsFlutterAndTurnWithTheWind) {
    for (const float scale : {1.0f, kFlagOnboardScale}) {
        SCOPED_TRACE(scale);
        const ModelFileDesc flag = MakeFlag(scale);
        EXPECT_EQ(BoneNames(flag), (std::vector<std::string>{"root", "cloth", "cloth_mid", "cloth_end"}));
        ASSERT_EQ(flag.skeleton.bones.size(), 4u);
        EXPECT_NEAR(flag.header.boundsMax[1], kFlagPoleHeight * scale, 0.2f * scale);
        EXPECT_FLOAT_EQ(flag.header.boundsMin[1], 0.0f);
        ASSERT_EQ(flag.meshes.size(), 2u);
        EXPECT_EQ(flag.meshes[0].boneCount, 4u);
        const std::vector<SkinnedVertexView> cloth = SkinnedVertices(flag.meshes[0]);
        ASSERT_EQ(cloth.size(), flag.meshes[0].vertexCount);
        float top = -1e9f, bottom = 1e9f, tip = 0.0f;
        for (const SkinnedVertexView& v : cloth) {
            top = std::max(top, v.position[1]);
            bottom = std::min(bottom, v.position[1]);
            tip = std::max(tip, v.position[2]);
            // The column's bone by its distance from the pole: a third of
            // the cloth a bone, halfway columns shared with the next, the
            // last third wholly on the end bone.
            const float along = v.position[2] / (kFlagClothLength * scale) * 3.0f;
            const float nearest = std::round(along);
            // Traced: a column at 1 has nearest 1 and belongs wholly to bone 2; one at 0.5 is
            // shared by bones 1 and 2; one at 2.5 or 3 is capped at 2 and belongs to bone 3. The
            // small tolerance takes up the float error of the division.
            if (std::fabs(along - nearest) < 1e-3f || along > 2.0f) {
                EXPECT_EQ(v.bone0, 1u + uint32_t(std::min(nearest, 2.0f))) << along;
                EXPECT_EQ(v.weight0, 32767) << along;
            } else {
                EXPECT_EQ(v.bone0, 1u + uint32_t(along)) << along;
                EXPECT_EQ(v.bone1, 2u + uint32_t(along)) << along;
                EXPECT_EQ(v.weight0, 16383) << along;
            }
        }
        EXPECT_NEAR(top - bottom, kFlagClothHeight * scale, 1e-5f);
        EXPECT_NEAR(tip, kFlagClothLength * scale, 1e-5f);
        EXPECT_FLOAT_EQ(top, flag.skeleton.bones[1].bind[13]);

        for (int kind = 0; kind < kFlagFlutterKinds; ++kind) {
            // Every flutter kind is tried with every wind direction, each being an animation of
            // its own.
            for (const float yaw : kFlagWindYaws) {
                SCOPED_TRACE(::testing::Message() << FlagFlutterName(kind) << " " << FlagYawSuffix(yaw));
                const AnimationDesc flutter = MakeFlagFlutter(scale, kind, yaw);
                ASSERT_EQ(flutter.tracks.size(), 3u);
                for (uint32_t t = 0; t < 3; ++t) {
                    const AnimTrackDesc& track = flutter.tracks[t];
                    EXPECT_EQ(track.bone, t + 1);
                    ASSERT_GE(track.keys.size(), 3u);
                    EXPECT_FLOAT_EQ(track.keys.back().time, flutter.length);
                    for (int c = 0; c < 4; ++c)
                        EXPECT_NEAR(track.keys.front().rotation[c], track.keys.back().rotation[c], 1e-6f);
                    // Each bone sits at its bind offset from its parent.
                    const float* bind = flag.skeleton.bones[t + 1].bind;
                    // The flag's bones form a chain, root, cloth, middle, end, so the parent of
                    // bone t + 1 is bone t.
                    const float* parent = flag.skeleton.bones[t].bind;
                    for (int a = 0; a < 3; ++a)
                        EXPECT_NEAR(track.keys[1].position[a], bind[12 + a] - parent[12 + a], 1e-6f) << a;
                }
                // Over the whole loop the flutter cancels out: the cloth
                // bone's mean turn about y is the wind's, negated.
                const std::vector<AnimKeyDesc>& keys = flutter.tracks[0].keys;
                double sumSin = 0.0, sumCos = 0.0;
                // Stops before the last key. It repeats the first, and counting that pose twice
                // would pull the mean toward it.
                for (size_t k = 0; k + 1 < keys.size(); ++k) {
                    EXPECT_NEAR(keys[k].rotation[0], 0.0f, 1e-6f);
                    EXPECT_NEAR(keys[k].rotation[2], 0.0f, 1e-6f);
                    // With x and z at zero the rotation is a pure turn about y, so its angle can
                    // be read from y and w alone.
                    const double angle = 2.0 * std::atan2(keys[k].rotation[1], keys[k].rotation[3]);
                    sumSin += std::sin(angle);
                    sumCos += std::cos(angle);
                }
                // Directions are averaged as a sum of unit vectors, since plain degrees fail near
                // the half turn: 179 and -179 would average to 0 instead of 180.
                const double mean = std::atan2(sumSin, sumCos) * 180.0 / 3.14159265358979;
                // Brings the difference into -180..180. For a yaw of 180 the mean may come out as
                // 180 or -180, and both give 0 here.
                const double off = std::remainder(mean + yaw, 360.0);
                EXPECT_NEAR(off, 0.0, 0.5) << mean;
            }
        }
        // The kinds count from 0, so this number is one past the last. It yields an animation
        // without tracks.
        EXPECT_TRUE(MakeFlagFlutter(scale, kFlagFlutterKinds, 0.0f).tracks.empty());
    }
    // Faster flutter is quicker; the file name parts are fixed.
    EXPECT_GT(MakeFlagFlutter(1.0f, 0, 0.0f).length, MakeFlagFlutter(1.0f, 1, 0.0f).length);
    EXPECT_GT(MakeFlagFlutter(1.0f, 1, 0.0f).length, MakeFlagFlutter(1.0f, 2, 0.0f).length);
    const struct {
        float yaw;
        const char* suffix;
    } kSuffixes[] = {{-180.0f, "m180"}, {-90.0f, "m90"}, {0.0f, "0"}, {90.0f, "p90"}, {180.0f, "p180"}};
    // The sign becomes a letter, m below zero and p above, and zero stands bare. The files written
    // in the last test carry these endings.
    for (const auto& c : kSuffixes) EXPECT_EQ(FlagYawSuffix(c.yaw), c.suffix);
    EXPECT_STREQ(FlagFlutterName(-1), "");
}

// The grass models: every copy is the shape at the same place, marked with
// its copy number, its indices moved by a whole copy; the mesh word holds
// the batch the renderer draws per call.
TEST(ModelGeneratorsTest, GrassModelsRepeatTheirShapeOncePerCopy) {
    // XNT plus four index bytes: 28 + 4 = 32 bytes a vertex. The first index byte holds the copy
    // number.
    constexpr uint32_t kXNTI = 15;
    constexpr size_t kStride = 32, kUvOffset = 20, kIndexOffset = 28;
    struct Case {
        GrassShape shape;
        uint32_t batch;
        float height; // of the shape's tip
    };
    // Batches of 1 and of the largest allowed size are among the cases, as the ends of the range
    // are where the copy number and the indices could go wrong.
    const Case cases[] = {
        {GrassShape::Blade, 1, 1.0f},          {GrassShape::Blade, kGrassBatch, 1.0f},
        {GrassShape::Tuft, kGrassBatch, 0.8f}, {GrassShape::Tuft, kMaxGrassBatch, 0.8f},
        {GrassShape::Placeholder, 3, 0.5f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "shape " << int(c.shape) << " batch " << c.batch);
        ModelFileDesc model;
        std::string error;
        ASSERT_TRUE(MakeGrass(c.shape, c.batch, model, error)) << error;
        ASSERT_EQ(model.meshes.size(), 1u);
        const ModelMeshDesc& mesh = model.meshes[0];
        const uint32_t v = GrassShapeVertexCount(c.shape);
        const uint32_t n = GrassShapeIndexCount(c.shape);
        EXPECT_EQ(mesh.word, c.batch);
        EXPECT_EQ(mesh.vertexFormat, kXNTI);
        ASSERT_EQ(mesh.vertexCount, v * c.batch);
        ASSERT_EQ(mesh.indices.size(), size_t(n) * c.batch);
        ASSERT_EQ(mesh.streams.size(), 1u);
        const std::vector<uint8_t>& bytes = mesh.streams[0].bytes;
        ASSERT_EQ(bytes.size(), kStride * mesh.vertexCount);
        EXPECT_EQ(model.header.boundsMax[1], c.height);
        EXPECT_EQ(model.header.boundsMin[1], 0.0f);
        for (uint32_t copy = 0; copy < c.batch; ++copy) {
            for (uint32_t i = 0; i < v; ++i) {
                const size_t at = kStride * (copy * v + i);
                const size_t first = kStride * i;
                // The copy number is a single byte, so it could not count past 255.
                ASSERT_EQ(bytes.at(at + kIndexOffset), copy) << "vertex " << i << " of copy " << copy;
                // The same shape at the same place in every copy.
                ASSERT_EQ(0, std::memcmp(&bytes[at], &bytes[first], kIndexOffset)) << copy << " " << i;
                // The height fraction follows the height, root 0, tip 1.
                const float y = F32(bytes, at + 4);
                // The second texture value. In a tuft 0.8 high, a vertex at 0.4 must have 0.5.
                const float fraction = F32(bytes, at + kUvOffset + 4);
                EXPECT_NEAR(fraction, y / c.height, 1e-6f);
                for (int axis = 0; axis < 3; ++axis) {
                    EXPECT_GE(F32(bytes, at + 4 * axis), model.header.boundsMin[axis]);
                    EXPECT_LE(F32(bytes, at + 4 * axis), model.header.boundsMax[axis]);
                }
            }
            // Copy 2 of a shape with v vertices uses the first copy's indices plus 2 * v, so each
            // copy draws its own vertices.
            for (uint32_t k = 0; k < n; ++k)
                ASSERT_EQ(mesh.indices[copy * n + k], mesh.indices[k] + copy * v) << copy << " " << k;
        }
        for (uint16_t index : mesh.indices) ASSERT_LT(index, mesh.vertexCount);
        // Some vertex stands at the root and some at the tip.
        bool root = false, tip = false;
        // Looking at the first copy is enough, as the others were compared with it byte by byte
        // above.
        for (uint32_t i = 0; i < v; ++i) {
            root = root || F32(bytes, kStride * i + kUvOffset + 4) == 0.0f;
            tip = tip || F32(bytes, kStride * i + kUvOffset + 4) == 1.0f;
        }
        EXPECT_TRUE(root && tip);
    }

    // Batches the copy number or the mesh word cannot hold are refused.
    for (uint32_t batch : {0u, kMaxGrassBatch + 1}) {
        SCOPED_TRACE(batch);
        ModelFileDesc model;
        std::string error;
        EXPECT_FALSE(MakeGrass(GrassShape::Blade, batch, model, error));
        EXPECT_NE(error.find("grass batch " + std::to_string(batch)), std::string::npos) << error;
    }
    GrassShape shape;
    EXPECT_TRUE(ParseGrassShape("tuft", shape));
    // Read before the failing calls below, which are given the same variable.
    EXPECT_EQ(shape, GrassShape::Tuft);
    EXPECT_FALSE(ParseGrassShape("Tuft", shape));
    EXPECT_FALSE(ParseGrassShape("", shape));
}

// Each Write function takes a path without an ending and adds the endings itself. The files must
// equal, byte for byte, what the matching Make function gives when written in memory, so the
// generators have to give the same result on each call.
TEST(ModelGeneratorsTest, FilesOnDiskMatchTheImages) {
    // The process id in the name keeps test runs that go on at the same time out of each other's
    // files.
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("kyv_modeltool_" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    // A file that can't be opened reads as empty and so differs from the expected image. Binary
    // mode keeps the bytes as they are on platforms that translate line ends.
    auto read = [](const std::filesystem::path& path) {
        std::ifstream in(path, std::ios::binary);
        return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    };
    std::string error;
    ASSERT_TRUE(WriteBoxVehicle((folder / "buggy").string(), error)) << error;
    ASSERT_TRUE(WriteTwoBone((folder / "twobone").string(), error)) << error;
    EXPECT_EQ(read(folder / "buggy.mdl"), WriteModel(MakeBoxVehicle()));
    EXPECT_EQ(read(folder / "buggy_spin.anim"), WriteAnimation(MakeWheelSpin()));
    EXPECT_EQ(read(folder / "twobone.mdl"), WriteModel(MakeTwoBone()));
    EXPECT_EQ(read(folder / "twobone_bend.anim"), WriteAnimation(MakeTwoBoneBend()));
    ASSERT_TRUE(WriteParachute((folder / "chute").string(), error)) << error;
    EXPECT_EQ(read(folder / "chute.mdl"), WriteModel(MakeParachute()));
    EXPECT_EQ(read(folder / "chute_sway.anim"), WriteAnimation(MakeParachuteSway()));
    EXPECT_EQ(read(folder / "chute_collapse.anim"), WriteAnimation(MakeParachuteCollapse()));
    ASSERT_TRUE(WriteFlag((folder / "pennant").string(), kFlagOnboardScale, error)) << error;
    EXPECT_EQ(read(folder / "pennant.mdl"), WriteModel(MakeFlag(kFlagOnboardScale)));
    // Kind 1 is "medium" and kind 2 is "fast" in the file names; the yaw follows as its suffix.
    EXPECT_EQ(read(folder / "pennant_medium_m90.anim"),
              WriteAnimation(MakeFlagFlutter(kFlagOnboardScale, 1, -90.0f)));
    EXPECT_EQ(read(folder / "pennant_fast_p180.anim"),
              WriteAnimation(MakeFlagFlutter(kFlagOnboardScale, 2, 180.0f)));
    ModelFileDesc grass;
    ASSERT_TRUE(MakeGrass(GrassShape::Tuft, 5, grass, error)) << error;
    ASSERT_TRUE(WriteGrass((folder / "tuft").string(), GrassShape::Tuft, 5, error)) << error;
    EXPECT_EQ(read(folder / "tuft.mdl"), WriteModel(grass));
    // A batch of 0 is refused, and no file may be left behind by the attempt.
    EXPECT_FALSE(WriteGrass((folder / "none").string(), GrassShape::Tuft, 0, error));
    EXPECT_FALSE(std::filesystem::exists(folder / "none.mdl"));

    // The text path: a text file to a .mdl; a broken text writes nothing.
    std::ofstream(folder / "cube.txt") << kModelText;
    ASSERT_TRUE(BuildFromText((folder / "cube.txt").string(), (folder / "cube.mdl").string(), error))
        << error;
    ModelTextResult parsed;
    ASSERT_TRUE(ParseModelText(kModelText, "t", parsed, error));
    // The source name differs between the two parses, but it only serves error messages and leaves
    // no trace in the model.
    EXPECT_EQ(read(folder / "cube.mdl"), WriteModel(parsed.model));
    // The temporary stream is closed at the end of this statement, so the text is on disk before
    // BuildFromText opens it.
    std::ofstream(folder / "bad.txt") << "model\nmesh XNT\n";
    EXPECT_FALSE(BuildFromText((folder / "bad.txt").string(), (folder / "bad.mdl").string(), error));
    // The text has two lines; a mesh still open at the end is reported one line past the last.
    EXPECT_NE(error.find("bad.txt(3): mesh not closed"), std::string::npos) << error;
    EXPECT_FALSE(std::filesystem::exists(folder / "bad.mdl"));
    EXPECT_FALSE(BuildFromText((folder / "missing.txt").string(), (folder / "m.mdl").string(), error));
    // The text is a valid model, but the output name ends like an animation. The mismatch is an
    // error, and the output is not created.
    EXPECT_FALSE(BuildFromText((folder / "cube.txt").string(), (folder / "cube.anim").string(), error));
    EXPECT_NE(error.find("names an animation file"), std::string::npos) << error;
    EXPECT_FALSE(std::filesystem::exists(folder / "cube.anim"));
    // The folders in this path do not exist, and saving reports that instead of creating them.
    EXPECT_FALSE(SaveModel((folder / "no" / "such" / "x.mdl").string(), MakeCube(1.0f), &error));
    std::filesystem::remove_all(folder);
}

} // namespace
} // namespace kyv::modeltool::test
