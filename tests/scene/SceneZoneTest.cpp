// Zones: the zone chunk reader (every refusal leaves the zone empty), the
// tree it builds, the leaf walks with their home node, the visibility
// marking and its counters, and the box test against a zone's hull.
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "SceneTestSupport.h"
#include "render/RenderModel.h"

namespace kyv {
namespace {

using levelgen::Box;
using levelgen::ZoneDesc;
using test::SceneMemoryFixture;
using test::ToBoundingBox;

// The problem lines below carry this name in their text and are compared as whole strings, so the
// name and both messages have to change together.
constexpr char kZoneFile[] = "levels/z/z_zones";
constexpr char kCorrupted[] = "ERROR: Quad tree chunk data of 'levels/z/z_zones' corrupted";
constexpr char kWrongHeader[] = "ERROR: Wrong quad-tree header (may scene file 'levels/z/z_zones' format out of date?)";

using test::MakeBox;

// All three boxes start equal; a test that needs the cell, geometry and drawable boxes apart
// changes them afterwards. An empty box is enough where only the links between nodes matter.
levelgen::LeafDesc Leaf(const Box& box) {
    levelgen::LeafDesc leaf;
    leaf.box = leaf.cellBox = leaf.drawBox = box;
    return leaf;
}

// A small two-level tree over x 0..10 (y, z 0..10):
//   node 0: children inner 1, leaf 0 (x 5..10, geometry box x 6..9)
//   node 1: children leaf 1 (x 0..2.5), leaf 2 (x 2.5..5)
ZoneDesc TwoLevelZone() {
    // A child value of 0 or more is an inner node's index, -1 ends the list, and a value v of -2
    // or less is leaf -2 - v. So the root's 1 and -2 give inner node 1 and leaf 0, and the half's
    // -3 and -4 give leaves 1 and 2.
    ZoneDesc zone;
    zone.name = "two-level";
    zone.index = 7;
    levelgen::InnerNodeDesc root;
    root.box = root.cellBox = {0, 0, 0, 10, 10, 10};
    root.children = {1, -2, -1, -1};
    levelgen::InnerNodeDesc half;
    half.box = half.cellBox = {0, 0, 0, 5, 10, 10};
    half.children = {-3, -4, -1, -1};
    zone.inner = {root, half};
    // This leaf's geometry is narrower than its cell (x 6..9 inside 5..10), so a query in the
    // margin, such as x 5..5.5, tells a walk over cell boxes from one over geometry boxes.
    levelgen::LeafDesc east = Leaf({5, 0, 0, 10, 10, 10});
    east.box = {6, 0, 0, 9, 10, 10};
    east.drawBox = {6, 0, 0, 9, 10, 10};
    zone.leaves = {east, Leaf({0, 0, 0, 2.5f, 10, 10}), Leaf({2.5f, 0, 0, 5, 10, 10})};
    zone.headerWords = {11, 22, 33, 44};
    return zone;
}

// Byte offset of a block's size word in a chunk the level generator wrote
// (blocks 'A'..'H'; C and D only when the zone has planes / points).
size_t BlockOffset(const ZoneDesc& zone, char block) {
    // The header, like each block after it, is preceded by a 4-byte size word. The result is the
    // offset of the block's size word, so its data begins 4 bytes later. The walk sums up the
    // blocks before the wanted one, so the description has to match the bytes: after an edit that
    // changes a list, the chunk must be rewritten before an offset is taken.
    size_t pos = 4 + levelgen::kZoneHeaderSize;
    if (block == 'A') return pos;
    pos += 4 + 4 * zone.textures.size();
    if (block == 'B') return pos;
    size_t names = 0;
    for (const std::string& t : zone.textures) names += t.size() + 1;
    // The names are stored with their terminators and padded to a multiple of four: "abc" takes
    // exactly 4 bytes, while "only_slot" needs 10 and takes 12.
    pos += 4 + (names + 3) / 4 * 4;
    if (block == 'C') return pos;
    // An empty C or D is missing altogether, size word included, whereas the other blocks keep
    // their size word even with nothing in them.
    if (!zone.planes.empty()) pos += 4 + 20 * zone.planes.size();
    if (block == 'D') return pos;
    if (!zone.hullPoints.empty()) pos += 4 + 12 * zone.hullPoints.size();
    if (block == 'E') return pos;
    pos += 4 + levelgen::kInnerNodeRecordSize * zone.inner.size();
    if (block == 'F') return pos;
    pos += 4 + levelgen::kLeafRecordSize * zone.leaves.size();
    if (block == 'G') return pos;
    size_t refs = 0;
    for (const auto& leaf : zone.leaves) refs += leaf.materialRefs.size();
    pos += 4 + 4 * refs;
    return pos; // H
}

// The child values start 48 bytes into an inner node's record, four bytes each. Child 1 of node 1
// therefore lies one whole record plus 52 bytes into block E's data.
size_t InnerChildOffset(const ZoneDesc& zone, size_t node, size_t child) {
    return BlockOffset(zone, 'E') + 4 + levelgen::kInnerNodeRecordSize * node + 48 + 4 * child;
}

// Model geometry for surfaces: one part over 4 triangles of indices and
// centres, two material slots (no materials: null instances).
struct FakeModel {
    // Three indices and three centre floats belong to each triangle, so triangle t begins at
    // indices + 3 * t and at centre t. Both counts set in the constructor describe the same 4
    // triangles: 12 indices and 4 centres.
    uint16_t indices[12] = {0, 1, 2, 0, 2, 3, 1, 2, 3, 0, 1, 3};
    float centres[12] = {};
    uint8_t vertices[48] = {};
    ModelGeomPart part;
    RenderModel model;

    // The part and the model point into this very object, so it has to stay in place for as long
    // as a zone uses the model.
    FakeModel() {
        part.vertexFormat = 9;
        part.vertices = vertices;
        part.indices = indices;
        part.fourth = reinterpret_cast<const uint8_t*>(centres);
        model.geomIndices = indices;
        model.geomIndexCount = 12;
        model.geomFourth = reinterpret_cast<uint8_t*>(centres);
        model.geomFourthCount = 4;
        model.geomParts = &part;
        model.geomPartCount = 1;
        // With two slots, material references 0 and 1 are valid and 2 is the first one refused.
        model.materialSlotCount = 2;
    }
    // A destructor's body runs before the members are destroyed, so the model's own destructor
    // already finds these pointers null.
    ~FakeModel() {
        // The record points at this object's arrays: nothing to free.
        model.geomIndices = nullptr;
        model.geomFourth = nullptr;
        model.geomParts = nullptr;
    }
};

class SceneZoneTest : public SceneMemoryFixture {
protected:
    // The zone lets go of its model here, while the model still exists. The model tests keep their
    // FakeModel in a derived fixture, whose members are destroyed before this class's m_zone, so
    // leaving the release to the zone's own destruction would come too late.
    void TearDown() override {
        m_zone.Destroy();
        SceneMemoryFixture::TearDown();
    }

    // Loads chunk bytes into m_zone through a chunk-file image.
    bool LoadBytes(const std::vector<uint8_t>& bytes, RenderModel* model = nullptr) {
        // The bytes take the route of a real file: written as one chunk, serialized, parsed, then
        // read by the zone. The inner checks are EXPECT ones because gtest's ASSERT macros return
        // without a value and cannot stand in a function that returns bool.
        ChunkFileWriter writer;
        writer.SetTypeName("MODEL");
        writer.SetVersion(3);
        const int32_t chunk = writer.AddChunk(levelgen::kChunkZone);
        EXPECT_TRUE(writer.WriteChunkData(uint32_t(chunk), uint32_t(bytes.size()), bytes.data()));
        // The buffer gets its size only once the chunk is in the writer, since Serialize receives
        // a bare pointer and needs room for the whole file.
        m_image.assign(writer.GetFileSize(), 0);
        writer.Serialize(m_image.data());
        ChunkFile file;
        EXPECT_EQ(ChunkFile::Parse(kZoneFile, file, m_image.data(), m_image.size()), CHUNKFILE_OK);
        // The leaf number goes in as the first free one and comes out advanced by the zone's leaf
        // count; a refused load leaves it as it was.
        return m_zone.Load(file, uint32_t(chunk), kZoneFile, model, m_leafNumber);
    }
    bool Load(const ZoneDesc& zone, RenderModel* model = nullptr) {
        return LoadBytes(levelgen::WriteZoneChunk(zone), model);
    }

    SceneNode& Node(size_t i) { return m_zone.m_nodes[i]; }
    // Leaf l of m_zone (leaves follow the inner nodes).
    SceneNode& LeafOf(size_t inner, size_t l) { return m_zone.m_nodes[inner + l]; }

    // The walk writes through a bare pointer and returns how many leaves it wrote. One slot per
    // node and one to spare is more than the leaves can fill, and the vector is then cut to the
    // count so that it can be compared with an expected list.
    std::vector<SceneNode*> Walk(uint16_t (*walk)(SceneNode*, const BoundingBox&, SceneNode**, SceneNode**),
                                 const BoundingBox& box, SceneNode** home) {
        std::vector<SceneNode*> out(m_zone.m_nodes.size() + 1, nullptr);
        const uint16_t n = walk(m_zone.m_root, box, out.data(), home);
        out.resize(n);
        return out;
    }

    SceneZone m_zone;
    // Starting at 100 rather than 0 keeps a leaf's number apart from its index within the zone, so
    // a mix-up of the two shows in the tests.
    uint16_t m_leafNumber = 100;
    std::vector<uint8_t> m_image;
};

// ---------------------------------------------------------------------------
// Loading

TEST_F(SceneZoneTest, LoadBuildsTheTreeWithLeafNumbersRangesAndHeader) {
    ASSERT_TRUE(Load(TwoLevelZone()));
    EXPECT_TRUE(Problems().empty());
    // Three leaves numbered from 100 leave 103 as the next free number.
    EXPECT_EQ(m_leafNumber, 103);
    EXPECT_STREQ(m_zone.m_name.c_str(), "two-level");
    EXPECT_EQ(m_zone.m_index, 7u);
    EXPECT_EQ(m_zone.m_headerWords[3], 44u);
    ASSERT_EQ(m_zone.m_nodes.size(), 5u);
    EXPECT_EQ(m_zone.m_root, &Node(0));
    EXPECT_FALSE(m_zone.HasPlanes());
    EXPECT_TRUE(m_zone.m_hullPoints.empty());
    // The zone's bounds are the root's box, here x 0..10.
    EXPECT_EQ(m_zone.m_bounds.max.x, 10.0f);

    EXPECT_EQ(Node(0).m_childCount, 2u);
    EXPECT_EQ(Node(0).m_children[0], &Node(1));
    EXPECT_EQ(Node(0).m_children[1], &LeafOf(2, 0));
    EXPECT_EQ(Node(0).m_parent, nullptr);
    EXPECT_EQ(LeafOf(2, 2).m_parent, &Node(1));
    for (size_t l = 0; l < 3; ++l) {
        SCOPED_TRACE(l);
        const SceneNode& leaf = LeafOf(2, l);
        EXPECT_TRUE(leaf.IsLeaf());
        EXPECT_EQ(leaf.m_leafNumber, 100 + l);
        EXPECT_EQ(leaf.m_zone, &m_zone);
        EXPECT_EQ(leaf.m_firstItem, kNoLink);
        EXPECT_EQ(leaf.m_decalOwner, -1);
        EXPECT_EQ(leaf.m_lights.count, 0);
        EXPECT_EQ(leaf.m_surfaceCount, 0u);
    }
    // An inner node's range spans the leaf numbers below it. Leaves are numbered in file order, so
    // leaf 0 directly under the root is 100 and the two under node 1 are 101 and 102.
    EXPECT_EQ(Node(0).m_firstLeaf, 100);
    EXPECT_EQ(Node(0).m_lastLeaf, 102);
    EXPECT_EQ(Node(1).m_firstLeaf, 101);
    EXPECT_EQ(Node(1).m_lastLeaf, 102);
    EXPECT_EQ(LeafOf(2, 0).m_box.min.x, 6.0f);
    EXPECT_EQ(LeafOf(2, 0).m_cellBox.min.x, 5.0f);
    // The walks work before the scene has sized its queue for a level.
    EXPECT_GE(GetScene().m_nodeQueue.size(), 6u);
}

TEST_F(SceneZoneTest, LoadShapesFromTheFormatsEdgeCases) {
    struct Case {
        const char* what;
        ZoneDesc zone;
        size_t nodes;
        size_t planes, points;
    };
    // One level of splitting gives a root and four leaves, hence 5 nodes. The hull of a box has 6
    // planes and 8 corner points.
    ZoneDesc hull = levelgen::MakeBoxZone(3, {0, 0, 0, 8, 8, 8}, true, 1);
    ZoneDesc open = levelgen::MakeBoxZone(4, {0, 0, 0, 8, 8, 8}, false, 1);
    ZoneDesc single;
    single.name = "one";
    single.leaves = {Leaf({1, 1, 1, 2, 2, 2})};
    const Case cases[] = {
        {"hull zone: planes and points copied", hull, 5, 6, 8},
        {"open zone: blocks C and D absent", open, 5, 0, 0},
        {"one leaf, no inner node: the root is the leaf", single, 1, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Counting from 0 makes the number after the load equal to the zone's leaf count.
        m_leafNumber = 0;
        ASSERT_TRUE(Load(c.zone));
        EXPECT_EQ(m_zone.m_nodes.size(), c.nodes);
        EXPECT_EQ(m_zone.m_planes.size(), c.planes);
        EXPECT_EQ(m_zone.m_hullPoints.size(), c.points);
        EXPECT_EQ(m_leafNumber, c.zone.leaves.size());
        EXPECT_EQ(m_zone.m_root, &Node(0));
        if (c.nodes == 1) {
            EXPECT_TRUE(m_zone.m_root->IsLeaf());
            EXPECT_EQ(m_zone.m_bounds.min.x, 1.0f);
            // Home starts as a real node, so the null expected below must have been written by the
            // walk: a root that is itself a leaf has no parent to report.
            SceneNode* home = &Node(0);
            const auto leaves = Walk(&SceneNode::LeavesNearBox, MakeBox(0, 0, 0, 5, 5, 5), &home);
            EXPECT_EQ(leaves, std::vector<SceneNode*>{m_zone.m_root});
            EXPECT_EQ(home, nullptr);
        }
        m_zone.Destroy();
    }
    EXPECT_TRUE(Problems().empty());
}

TEST_F(SceneZoneTest, ChildListEndsAtMinusOneAndMapsNegativeValuesToLeaves) {
    // 3, -5, -1, 7: inner node 3 and leaf 3; the 7 is not read.
    ZoneDesc zone;
    zone.name = "children";
    levelgen::InnerNodeDesc n0, n1, n2, n3;
    // The -1 in third place hides the 7, which would name an inner node beyond the four there are.
    // Nodes 1 and 2 are then reached from no parent, which the load accepts. Each still has a leaf
    // of its own, because a node without children and a leaf with two parents are both refused.
    n0.children = {3, -5, -1, 7};
    n1.children = {-2, -1, -1, -1};
    n2.children = {-3, -1, -1, -1};
    n3.children = {-4, -1, -1, -1};
    zone.inner = {n0, n1, n2, n3};
    zone.leaves = {Leaf({}), Leaf({}), Leaf({}), Leaf({})};
    m_leafNumber = 0;
    ASSERT_TRUE(Load(zone));
    EXPECT_EQ(Node(0).m_childCount, 2u);
    EXPECT_EQ(Node(0).m_children[0], &Node(3));
    EXPECT_EQ(Node(0).m_children[1], &LeafOf(4, 3));
    EXPECT_EQ(Node(0).m_firstLeaf, 2); // leaf 2 under node 3, leaf 3 itself
    EXPECT_EQ(Node(0).m_lastLeaf, 3);
    EXPECT_EQ(LeafOf(4, 3).m_parent, &Node(0));
}

TEST_F(SceneZoneTest, InnerNodesMayComeInAnyRecordOrder) {
    // root -> inner 2 -> inner 1 -> leaf 0, and root -> leaf 1: a child's
    // record before its parent's is still a tree.
    ZoneDesc zone;
    zone.name = "order";
    levelgen::InnerNodeDesc n0, n1, n2;
    n0.children = {2, -3, -1, -1};
    n1.children = {-2, -1, -1, -1};
    n2.children = {1, -1, -1, -1};
    zone.inner = {n0, n1, n2};
    zone.leaves = {Leaf({}), Leaf({})};
    m_leafNumber = 0;
    ASSERT_TRUE(Load(zone));
    EXPECT_EQ(Node(1).m_parent, &Node(2));
    EXPECT_EQ(Node(1).m_firstLeaf, 0);
    // Node 2 takes its range from node 1, whose record comes earlier in the file. One pass over
    // the records from last to first would reach node 2 before node 1 had a range, so the ranges
    // have to follow the links and not the record order.
    EXPECT_EQ(Node(2).m_firstLeaf, 0);
    EXPECT_EQ(Node(2).m_lastLeaf, 0);
    EXPECT_EQ(Node(0).m_firstLeaf, 0);
    EXPECT_EQ(Node(0).m_lastLeaf, 1);
}

TEST_F(SceneZoneTest, WrongHeaderSizeIsReportedAndTheBlocksFollowTheStatedSize) {
    for (uint32_t size : {88u, 96u}) {
        SCOPED_TRACE(size);
        // A header size the reader does not expect is reported but is no refusal: the stated size
        // tells where the blocks begin, so the tree and the index still come out right. Each of
        // the two loads adds one line.
        ZoneDesc zone = TwoLevelZone();
        zone.headerSizeOverride = size;
        ASSERT_TRUE(Load(zone));
        EXPECT_EQ(m_zone.m_nodes.size(), 5u);
        EXPECT_EQ(m_zone.m_index, 7u);
        m_zone.Destroy();
    }
    EXPECT_EQ(Problems(), (std::vector<std::string>{kWrongHeader, kWrongHeader}));
}

TEST_F(SceneZoneTest, NamesAreCutAtThirtyTwoBytes) {
    ZoneDesc zone = TwoLevelZone();
    zone.name = std::string(32, 'n'); // fills the field without a terminator
    ASSERT_TRUE(Load(zone));
    EXPECT_EQ(std::string(m_zone.m_name.c_str()), std::string(32, 'n'));
    // The index still reads correctly, so a name without a terminator has not disturbed the rest
    // of the header.
    EXPECT_EQ(m_zone.m_index, 7u);
}

// Every malformed chunk is refused with one line and leaves nothing behind:
// no nodes, no name, the leaf number unchanged.
TEST_F(SceneZoneTest, MalformedChunksAreRefusedWithNothingKept) {
    using Edit = void (*)(ZoneDesc&, std::vector<uint8_t>&);
    struct Case {
        const char* what;
        // An edit either changes the description and writes the chunk anew, for counts and
        // contents, or patches the finished bytes. It receives both because the offset helpers
        // work from the description.
        Edit edit;
    };
    // The child patches decode by the rule of TwoLevelZone, which has inner nodes 0 and 1 and
    // leaves 0 to 2. A 2 is the first inner index too far, -5 means leaf 3, and -2 means leaf 0,
    // which the root already holds. INT_MIN is tried because it has no positive counterpart in an
    // int, so simply negating it would overflow.
    const Case cases[] = {
        {"chunk shorter than the header", [](ZoneDesc&, std::vector<uint8_t>& b) { b.resize(60); }},
        {"header size past the chunk", [](ZoneDesc&, std::vector<uint8_t>& b) { levelgen::PatchU32(b, 0, 0x7FFFFFF0u); }},
        {"texture count against block A",
         [](ZoneDesc& z, std::vector<uint8_t>& b) { z.textureCountOverride = 1; b = levelgen::WriteZoneChunk(z); }},
        {"plane count without block C",
         [](ZoneDesc& z, std::vector<uint8_t>& b) { z.planeCountOverride = 1; b = levelgen::WriteZoneChunk(z); }},
        {"point count without block D",
         [](ZoneDesc& z, std::vector<uint8_t>& b) { z.pointCountOverride = 2; b = levelgen::WriteZoneChunk(z); }},
        {"inner count against block E",
         [](ZoneDesc& z, std::vector<uint8_t>& b) { z.innerCountOverride = 3; b = levelgen::WriteZoneChunk(z); }},
        {"leaf count against block F",
         [](ZoneDesc& z, std::vector<uint8_t>& b) { z.leafCountOverride = 2; b = levelgen::WriteZoneChunk(z); }},
        {"material reference count against block G",
         [](ZoneDesc& z, std::vector<uint8_t>& b) { z.materialRefCountOverride = 1; b = levelgen::WriteZoneChunk(z); }},
        {"counts whose block size overflows 32 bits",
         [](ZoneDesc& z, std::vector<uint8_t>& b) {
             z.pointCountOverride = 0x40000000u; // x 12 wraps to 0 in 32 bits
             b = levelgen::WriteZoneChunk(z);
         }},
        {"block H past the chunk's end",
         [](ZoneDesc& z, std::vector<uint8_t>& b) { levelgen::PatchU32(b, BlockOffset(z, 'H'), 400); }},
        {"block size word past the chunk's end",
         [](ZoneDesc& z, std::vector<uint8_t>& b) { b.resize(BlockOffset(z, 'G') + 2); }},
        {"over 130 textures",
         [](ZoneDesc& z, std::vector<uint8_t>& b) {
             // One more than the limit. The names and counts agree with each other, so only the
             // number of textures can cause the refusal.
             z.textures.assign(131, "t");
             b = levelgen::WriteZoneChunk(z);
         }},
        {"texture offset outside block B",
         [](ZoneDesc& z, std::vector<uint8_t>& b) {
             z.textures = {"abc"};
             b = levelgen::WriteZoneChunk(z);
             // "abc" and its terminator fill offsets 0 to 3 of the name data, so 4 is the first
             // offset outside it.
             levelgen::PatchU32(b, BlockOffset(z, 'A') + 4, 4);
         }},
        {"texture name not ending inside block B",
         [](ZoneDesc& z, std::vector<uint8_t>& b) {
             z.textures = {"abc"};
             b = levelgen::WriteZoneChunk(z);
             // This overwrites the terminator of "abc". The block holds exactly 4 bytes, so no
             // zero byte is left to end the name.
             b[BlockOffset(z, 'B') + 4 + 3] = 'x';
         }},
        {"inner child past the inner nodes",
         [](ZoneDesc& z, std::vector<uint8_t>& b) { levelgen::PatchU32(b, InnerChildOffset(z, 0, 0), 2); }},
        {"inner child pointing at itself",
         [](ZoneDesc& z, std::vector<uint8_t>& b) { levelgen::PatchU32(b, InnerChildOffset(z, 1, 1), 1); }},
        {"inner child pointing back at its parent",
         [](ZoneDesc& z, std::vector<uint8_t>& b) { levelgen::PatchU32(b, InnerChildOffset(z, 1, 1), 0); }},
        {"leaf child past the leaves",
         [](ZoneDesc& z, std::vector<uint8_t>& b) { levelgen::PatchU32(b, InnerChildOffset(z, 1, 1), uint32_t(-5)); }},
        {"leaf child INT_MIN",
         [](ZoneDesc& z, std::vector<uint8_t>& b) { levelgen::PatchU32(b, InnerChildOffset(z, 1, 1), uint32_t(INT_MIN)); }},
        {"leaf with two parents",
         [](ZoneDesc& z, std::vector<uint8_t>& b) { levelgen::PatchU32(b, InnerChildOffset(z, 1, 1), uint32_t(-2)); }},
        {"inner node without children",
         [](ZoneDesc& z, std::vector<uint8_t>& b) { levelgen::PatchU32(b, InnerChildOffset(z, 1, 0), uint32_t(-1)); }},
        {"no nodes at all",
         [](ZoneDesc& z, std::vector<uint8_t>& b) {
             // With both lists empty the counts still agree with the blocks, and the refusal comes
             // from there being no node to serve as root.
             z.inner.clear();
             z.leaves.clear();
             b = levelgen::WriteZoneChunk(z);
         }},
        {"surfaces without a model",
         [](ZoneDesc& z, std::vector<uint8_t>& b) {
             // Texture slot 0 exists for the surface to use, which leaves the null model as the
             // only reason to refuse.
             z.textures = {"t"};
             z.leaves[1].surfaces.push_back({0, 0, 0, 1, 1.0f, 0});
             b = levelgen::WriteZoneChunk(z);
         }},
        {"material references without a model",
         [](ZoneDesc& z, std::vector<uint8_t>& b) {
             z.leaves[0].materialRefs = {0};
             b = levelgen::WriteZoneChunk(z);
         }},
    };
    // The problem lines pile up over the loop, so comparing the total after each case proves that
    // a case adds exactly one line, not merely that the last line is the right one.
    size_t expectedLines = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from a fresh zone and fresh bytes, so no edit reaches the next one.
        ZoneDesc zone = TwoLevelZone();
        std::vector<uint8_t> bytes = levelgen::WriteZoneChunk(zone);
        c.edit(zone, bytes);
        m_leafNumber = 100;
        EXPECT_FALSE(LoadBytes(bytes));
        EXPECT_TRUE(m_zone.m_nodes.empty());
        EXPECT_EQ(m_zone.m_root, nullptr);
        EXPECT_TRUE(m_zone.m_name.IsEmpty());
        EXPECT_EQ(m_leafNumber, 100);
        ++expectedLines;
        const auto lines = Problems();
        ASSERT_EQ(lines.size(), expectedLines);
        EXPECT_EQ(lines.back(), kCorrupted);
    }
}

// A chain of inner nodes one child deep: the walks that recurse must never
// run out of stack, so chains past 256 levels below the root are refused.
TEST_F(SceneZoneTest, OverlyDeepChainsOfNodesAreRefused) {
    // With 257 inner nodes in a row the last is 256 levels below the root and is still accepted;
    // one more is refused. The accepted chain is then marked and counted, to run the recursive
    // walks at the greatest depth a load lets through.
    for (uint32_t inner : {257u, 258u}) {
        SCOPED_TRACE(inner);
        ZoneDesc zone;
        zone.name = "chain";
        for (uint32_t i = 0; i < inner; ++i) {
            levelgen::InnerNodeDesc node;
            node.box = node.cellBox = {0, 0, 0, 1, 1, 1};
            // Each node's only child is the next inner node; the last one ends the chain with -2,
            // which is leaf 0.
            node.children = {i + 1 < inner ? int32_t(i + 1) : -2, -1, -1, -1};
            zone.inner.push_back(node);
        }
        zone.leaves = {Leaf({0, 0, 0, 1, 1, 1})};
        const bool loaded = Load(zone);
        EXPECT_EQ(loaded, inner == 257u);
        if (loaded) {
            rend::Frustum frustum;
            rend::Frustum::SetOrthographic(Vec3{0.5f, 0.5f, -10.0f}, Matrix4::Identity(), 4, 4, frustum, 0.1f, 100.0f);
            GetScene().m_visFrame = 3;
            SceneZone::MarkVisible(m_zone.m_root, frustum, 1, frustum.eye);
            EXPECT_EQ(SceneNode::CountVisibleLeaves(m_zone.m_root, 1), 1u);
            EXPECT_EQ(SceneNode::CountVisibleNodes(m_zone.m_root, 1), 257u);
        }
        m_zone.Destroy();
    }
    EXPECT_EQ(Problems(), std::vector<std::string>{kCorrupted});
}

TEST_F(SceneZoneTest, LeafNumbersMayNotRunPastTheSixteenBitRange) {
    // Starting at 65532, the leaves get 65532, 65533 and 65534, and the next free number ends at
    // 65535. Starting one higher, the third leaf would need 65535 itself, and the load is refused.
    m_leafNumber = 0xFFFF - 3; // three leaves fit below 0xFFFF
    ASSERT_TRUE(Load(TwoLevelZone()));
    EXPECT_EQ(m_leafNumber, 0xFFFF);
    m_zone.Destroy();
    m_leafNumber = 0xFFFF - 2;
    EXPECT_FALSE(Load(TwoLevelZone()));
    EXPECT_EQ(m_leafNumber, 0xFFFF - 2);
    EXPECT_EQ(Problems(), std::vector<std::string>{kCorrupted});
}

// A zone with surfaces and material references over a model's geometry:
// the leaf runs follow the file order and every index is checked against
// the model's tables.
class SceneZoneModelTest : public SceneZoneTest {
protected:
    // A surface lists its texture slot, geometry part, first triangle, triangle count, radius and
    // shading. Leaf 1 has neither surfaces nor references, so leaf 2's runs must start right after
    // leaf 0's: at surface 1 and at material reference 1.
    static ZoneDesc SurfaceZone() {
        ZoneDesc zone = TwoLevelZone();
        zone.leaves[0].surfaces = {{0, 0, 1, 2, 1.5f, 3}};
        zone.leaves[0].materialRefs = {1};
        zone.leaves[2].surfaces = {{0, 0, 0, 1, 0.5f, 1}, {0, 0, 3, 1, 0.25f, 2}};
        zone.leaves[2].materialRefs = {0, 1};
        return zone;
    }
    // Block H data offset of surface s (file order).
    static size_t SurfaceOffset(const ZoneDesc& zone, size_t s) { return BlockOffset(zone, 'H') + 4 + 20 * s; }
    static size_t LeafCountsOffset(const ZoneDesc& zone, size_t leaf) {
        // Two 16-bit counts sit 72 bytes into the leaf record: the material references first, the
        // surfaces 2 bytes later.
        return BlockOffset(zone, 'F') + 4 + levelgen::kLeafRecordSize * leaf + 72;
    }
    FakeModel m_fake;
};

TEST_F(SceneZoneModelTest, SurfacesPointIntoTheModelGeometryAndHoldTheModel) {
    ZoneDesc zone = SurfaceZone();
    // The surfaces all use texture slot 0, so a single name is enough to make them valid.
    zone.textures = {"missing_texture"};
    ASSERT_TRUE(Load(zone, &m_fake.model));
    // The zone takes one reference for itself, not one for each of its three surfaces, and gives
    // it back in Destroy.
    EXPECT_EQ(m_fake.model.refs, 1);
    EXPECT_EQ(m_zone.m_model, &m_fake.model);
    ASSERT_EQ(m_zone.m_surfaces.size(), 3u);
    const SceneNode& east = LeafOf(2, 0);
    ASSERT_EQ(east.m_surfaceCount, 1u);
    EXPECT_EQ(east.m_surfaces, &m_zone.m_surfaces[0]);
    // The surface starts at triangle 1, which is 3 indices and 1 centre into the model's arrays.
    // The pointers lead into the model itself, which is why the zone must hold a reference for as
    // long as it has surfaces.
    EXPECT_EQ(east.m_surfaces[0].m_triangles, m_fake.indices + 3);
    EXPECT_EQ(east.m_surfaces[0].m_centres, reinterpret_cast<const Vec3*>(m_fake.centres) + 1);
    EXPECT_EQ(east.m_surfaces[0].m_triangleCount, 2u);
    EXPECT_EQ(east.m_surfaces[0].m_vertexLayout, 9u);
    EXPECT_EQ(east.m_surfaces[0].m_vertices, m_fake.vertices);
    EXPECT_FLOAT_EQ(east.m_surfaces[0].m_radius, 1.5f);
    EXPECT_EQ(east.m_surfaces[0].m_shading, 3);
    EXPECT_EQ(LeafOf(2, 1).m_surfaceCount, 0u);
    const SceneNode& last = LeafOf(2, 2);
    ASSERT_EQ(last.m_surfaceCount, 2u);
    // Leaf 0 took surface 0 and leaf 1 took none, so this run begins at surface 1. Its second
    // surface starts at triangle 3, hence index 9.
    EXPECT_EQ(last.m_surfaces, &m_zone.m_surfaces[1]);
    EXPECT_EQ(last.m_surfaces[1].m_triangles, m_fake.indices + 9);
    ASSERT_EQ(last.m_materialRefCount, 2);
    EXPECT_EQ(last.m_materialIndices[0], 0);
    EXPECT_EQ(last.m_materialIndices[1], 1);
    EXPECT_EQ(last.m_materials[0], nullptr); // the slot holds no material
    EXPECT_EQ(east.m_materialIndices[0], 1);
    m_zone.Destroy();
    EXPECT_EQ(m_fake.model.refs, 0);
    EXPECT_TRUE(m_zone.m_surfaces.empty());
}

TEST_F(SceneZoneModelTest, IndicesOutsideTheModelTablesAreRefused) {
    using Edit = void (*)(const ZoneDesc&, std::vector<uint8_t>&);
    struct Case {
        const char* what;
        Edit edit;
    };
    // Within a surface record the texture slot is at byte 0, the geometry part at 2, the first
    // triangle at 4 and the triangle count at 6. The last two cases raise a count of leaf 2 to 3.
    // Its runs start at entry 1 of blocks that hold 3 entries, so 1 + 3 = 4 passes the end.
    const Case cases[] = {
        {"texture slot past the names",
         [](const ZoneDesc& z, std::vector<uint8_t>& b) { b[SurfaceOffset(z, 1)] = 1; }},
        {"geometry past the model's parts",
         [](const ZoneDesc& z, std::vector<uint8_t>& b) { b[SurfaceOffset(z, 1) + 2] = 1; }},
        {"triangle range past the index block",
         [](const ZoneDesc& z, std::vector<uint8_t>& b) { b[SurfaceOffset(z, 2) + 6] = 2; }}, // 3 + 2 > 4
        {"first triangle past the index block",
         [](const ZoneDesc& z, std::vector<uint8_t>& b) { b[SurfaceOffset(z, 0) + 4] = 200; }},
        {"material reference past the model's slots",
         [](const ZoneDesc& z, std::vector<uint8_t>& b) { b[BlockOffset(z, 'G') + 4] = 2; }},
        {"leaf surface run past block H",
         [](const ZoneDesc& z, std::vector<uint8_t>& b) { b[LeafCountsOffset(z, 2) + 2] = 3; }},
        {"leaf material run past block G",
         [](const ZoneDesc& z, std::vector<uint8_t>& b) { b[LeafCountsOffset(z, 2)] = 3; }},
    };
    size_t expectedLines = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ZoneDesc zone = SurfaceZone();
        zone.textures = {"only_slot"};
        std::vector<uint8_t> bytes = levelgen::WriteZoneChunk(zone);
        c.edit(zone, bytes);
        EXPECT_FALSE(LoadBytes(bytes, &m_fake.model));
        EXPECT_TRUE(m_zone.m_nodes.empty());
        // A refused load must not keep a hold on the model either.
        EXPECT_EQ(m_fake.model.refs, 0);
        ++expectedLines;
        const auto lines = Problems();
        ASSERT_EQ(lines.size(), expectedLines);
        EXPECT_EQ(lines.back(), kCorrupted);
    }
    // A centre block shorter than the index block limits the range too.
    m_fake.model.geomFourthCount = 3;
    // The bytes are valid this time; only the model has changed. The surface on triangle 3 needs 3
    // + 1 = 4 centres and there are 3, although the index block still covers it.
    ZoneDesc zone = SurfaceZone();
    zone.textures = {"only_slot"};
    EXPECT_FALSE(Load(zone, &m_fake.model));
}

// ---------------------------------------------------------------------------
// Walks

using WalkFn = uint16_t (*)(SceneNode*, const BoundingBox&, SceneNode**, SceneNode**);

TEST_F(SceneZoneTest, WalksVisitBreadthFirstAndReportTheHomeNode) {
    ASSERT_TRUE(Load(TwoLevelZone()));
    SceneNode* root = &Node(0);
    SceneNode* half = &Node(1);
    SceneNode* east = &LeafOf(2, 0);
    SceneNode* west = &LeafOf(2, 1);
    SceneNode* middle = &LeafOf(2, 2);
    struct Case {
        const char* what;
        WalkFn walk;
        BoundingBox box;
        std::vector<SceneNode*> leaves;
        SceneNode* home;
    };
    // LeavesNearBox tests the cell boxes and LeavesInBox the geometry boxes, and touching counts
    // in both. East comes first wherever it is found, since it hangs directly from the root while
    // west and middle are one level deeper. Home is the lowest inner node above all the leaves
    // found, or null when there are none. The box x 5..5.5 lies in east's cell but short of its
    // geometry at 6, and it touches middle's face at 5, so LeavesInBox finds middle alone.
    const Case cases[] = {
        {"whole zone: the root's leaf first", &SceneNode::LeavesNearBox, MakeBox(-1, -1, -1, 11, 11, 11),
         {east, west, middle}, root},
        {"one deep leaf: its parent", &SceneNode::LeavesNearBox, MakeBox(0.5f, 1, 1, 2, 2, 2), {west}, half},
        {"two siblings: their parent", &SceneNode::LeavesNearBox, MakeBox(1, 1, 1, 4, 2, 2), {west, middle}, half},
        {"leaves under two parents: the root", &SceneNode::LeavesNearBox, MakeBox(4, 1, 1, 6, 2, 2),
         {east, middle}, root},
        {"touching the cell box's face", &SceneNode::LeavesNearBox, MakeBox(10, 1, 1, 12, 2, 2), {east}, root},
        {"touching a shared edge: both cells", &SceneNode::LeavesNearBox, MakeBox(2.5f, 1, 1, 2.5f, 2, 2),
         {west, middle}, half},
        {"missing the zone", &SceneNode::LeavesNearBox, MakeBox(10.01f, 1, 1, 12, 2, 2), {}, nullptr},
        {"geometry box: the cell's margin misses", &SceneNode::LeavesInBox, MakeBox(5, 1, 1, 5.5f, 2, 2),
         {middle}, half},
        {"geometry box: touching its face", &SceneNode::LeavesInBox, MakeBox(9, 1, 1, 9.5f, 2, 2), {east}, root},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SceneNode* home = reinterpret_cast<SceneNode*>(&m_zone); // overwritten by the walk
        EXPECT_EQ(Walk(c.walk, c.box, &home), c.leaves);
        EXPECT_EQ(home, c.home);
    }
}

TEST_F(SceneZoneTest, LeafBoxWalkAlsoNeedsTheDrawableBox) {
    ZoneDesc zone = TwoLevelZone();
    // The geometry box stays at x 6..9 while the drawable box shrinks to 8..9. A query over 6..7
    // meets only the first and finds nothing; one over 6..8 touches both and finds the leaf.
    zone.leaves[0].drawBox = {8, 0, 0, 9, 10, 10};
    ASSERT_TRUE(Load(zone));
    SceneNode* home = nullptr;
    EXPECT_TRUE(Walk(&SceneNode::LeavesInBox, MakeBox(6, 1, 1, 7, 2, 2), &home).empty());
    EXPECT_EQ(Walk(&SceneNode::LeavesInBox, MakeBox(6, 1, 1, 8, 2, 2), &home).size(), 1u);
}

TEST_F(SceneZoneTest, SphereWalkCountsTheBoundaryAndSurvivesAZeroRadius) {
    ASSERT_TRUE(Load(TwoLevelZone()));
    SceneNode* east = &LeafOf(2, 0);
    struct Case {
        const char* what;
        Vec3 centre;
        float radius;
        size_t leaves;
    };
    // East's geometry ends at x = 9, so from x = 11 it is exactly 2 away: radius 2 reaches it and
    // 1.9 does not. The point at 5.5 is inside east's cell but in no geometry box. With a zero or
    // negative radius, a centre inside the box still finds the leaf.
    const Case cases[] = {
        {"reaching the geometry box exactly", {11, 5, 5}, 2.0f, 1},
        {"just short of it", {11, 5, 5}, 1.9f, 0},
        {"zero radius inside a leaf", {7, 5, 5}, 0.0f, 1},
        {"zero radius outside every geometry box", {5.5f, 5, 5}, 0.0f, 0},
        {"negative radius", {7, 5, 5}, -1.0f, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<SceneNode*> out(8, nullptr);
        SceneNode* home = nullptr;
        const uint16_t n = SceneNode::LeavesInSphere(m_zone.m_root, c.centre, c.radius, out.data(), &home);
        ASSERT_EQ(n, c.leaves);
        if (n == 1) {
            EXPECT_EQ(out[0], east);
        }
    }
}

TEST_F(SceneZoneTest, WalksGrowASmallNodeQueue) {
    ASSERT_TRUE(Load(levelgen::MakeBoxZone(1, {0, 0, 0, 16, 16, 16}, false, 2)));
    // Two levels of splitting make 1 + 4 + 16 = 21 nodes. The queue shared by the walks is cut to
    // 2 entries, so the walk has to enlarge it to at least 22 before it can go on. The null home
    // argument shows that a caller may leave it out.
    GetScene().m_nodeQueue.assign(2, nullptr);
    std::vector<SceneNode*> out(m_zone.m_nodes.size(), nullptr);
    EXPECT_EQ(SceneNode::LeavesNearBox(m_zone.m_root, MakeBox(0, 0, 0, 16, 16, 16), out.data(), nullptr), 16);
    EXPECT_GE(GetScene().m_nodeQueue.size(), m_zone.m_nodes.size() + 1);
}

// ---------------------------------------------------------------------------
// Hull test

TEST_F(SceneZoneTest, TouchesBoxNeedsTheBoundsAndACornerInsideEveryPlane) {
    // Bounds 0..10; one plane keeping x + y >= 10.
    ZoneDesc zone = TwoLevelZone();
    // The largest x + y among a box's corners decides. The box 0..1 reaches only 2 and fails, 4..5
    // reaches exactly 10 and counts, and 8..9 reaches 18. The box starting at x = 10.5 already
    // fails on the bounds.
    zone.planes.push_back({{1, 1, 0}, 10.0f});
    ASSERT_TRUE(Load(zone));
    SceneZone open;
    uint16_t leafNumber = 0;
    {
        // The Load helper fills m_zone, so the second zone is loaded by hand. Writer, image and
        // file end with this block while the zone is used after it, so what TouchesBox reads must
        // belong to the zone and not to the image.
        ChunkFileWriter writer;
        const int32_t chunk = writer.AddChunk(levelgen::kChunkZone);
        const auto bytes = levelgen::WriteZoneChunk(TwoLevelZone());
        writer.WriteChunkData(uint32_t(chunk), uint32_t(bytes.size()), bytes.data());
        std::vector<uint8_t> image(writer.GetFileSize());
        writer.Serialize(image.data());
        ChunkFile file;
        ASSERT_EQ(ChunkFile::Parse("open", file, image.data(), image.size()), CHUNKFILE_OK);
        ASSERT_TRUE(open.Load(file, uint32_t(chunk), "open", nullptr, leafNumber));
    }
    struct Case {
        const char* what;
        BoundingBox box;
        bool hull, open;
    };
    const Case cases[] = {
        {"corner inside the plane", MakeBox(8, 8, 1, 9, 9, 2), true, true},
        {"within bounds, every corner behind the plane", MakeBox(0, 0, 0, 1, 1, 1), false, true},
        {"a corner on the plane counts", MakeBox(4, 4, 1, 5, 5, 2), true, true},
        {"touching the bounds' face", MakeBox(10, 5, 5, 12, 6, 6), true, true},
        {"missing the bounds", MakeBox(10.5f, 5, 5, 12, 6, 6), false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(m_zone.TouchesBox(c.box), c.hull);
        EXPECT_EQ(open.TouchesBox(c.box), c.open);
    }
}

// ---------------------------------------------------------------------------
// Visibility marking

class SceneZoneMarkTest : public SceneZoneTest {
protected:
    // A box frustum looking along +Z from z = -10 over x, y in
    // [cx - w/2, cx + w/2] (sides leaning out by 1% over the depth).
    static rend::Frustum BoxFrustum(float cx, float cy, float w) {
        rend::Frustum frustum;
        rend::Frustum::SetOrthographic(Vec3{cx, cy, -10.0f}, Matrix4::Identity(), w, w, frustum, 0.1f, 100.0f);
        return frustum;
    }
    // The frame stamp and the bit are both needed: bits from an earlier frame stay in the node
    // until it is marked again and mean nothing by then.
    bool Seen(const SceneNode& node, uint32_t mask) const {
        return node.m_viewFrame == GetScene().GetVisibilityFrame() && (node.m_viewMask & mask) != 0;
    }
};

TEST_F(SceneZoneMarkTest, MarkVisibleMarksWhatTheFrustumSeesAndRestoresItsPlanes) {
    ASSERT_TRUE(Load(TwoLevelZone()));
    GetScene().m_visFrame = 40;
    struct Case {
        const char* what;
        rend::Frustum frustum;
        // root, half, east, west, middle
        bool seen[5];
        uint32_t nodes, leaves;
    };
    // The first frustum misses west, which ends at x = 2.5, but meets middle and east. The last
    // one covers about x 5.25 to 5.75, inside east's cell and short of its geometry at 6, so the
    // root is marked and the leaf is not.
    const Case cases[] = {
        {"crossing: x 3..7", BoxFrustum(5, 5, 4), {true, true, true, false, true}, 3, 2},
        {"inside: the whole tree", BoxFrustum(5, 5, 400), {true, true, true, true, true}, 2, 3},
        {"outside", BoxFrustum(50, 5, 4), {false, false, false, false, false}, 1, 0},
        {"in the east cell's margin only", BoxFrustum(5.5f, 5, 0.5f), {true, false, false, false, false}, 3, 0},
    };
    uint32_t mask = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // MarkVisible takes a frustum it may change, so it gets a copy. The mask starts with six
        // bits set, one for each plane, and has to read the same afterwards, or a second zone
        // tested with the same frustum would skip planes.
        rend::Frustum frustum = c.frustum;
        frustum.planeMask = 0x3Fu;
        // No items stand in these leaves, so the eye, from which item distances are measured, has
        // no effect here.
        SceneZone::MarkVisible(m_zone.m_root, frustum, mask, Vec3{});
        EXPECT_EQ(frustum.planeMask, 0x3Fu);
        const SceneNode* nodes[5] = {&Node(0), &Node(1), &LeafOf(2, 0), &LeafOf(2, 1), &LeafOf(2, 2)};
        for (size_t i = 0; i < 5; ++i) EXPECT_EQ(Seen(*nodes[i], mask), c.seen[i]) << "node " << i;
        // The expected numbers fit a count that adds one for each node it reaches, goes no further
        // below an unseen one, and leaves out seen leaves. Crossing gives root, half and the
        // unseen west, 3; inside gives root and half, 2; outside gives only the root, 1; the
        // margin case gives the root and its two unseen children, 3.
        EXPECT_EQ(SceneNode::CountVisibleNodes(m_zone.m_root, mask), c.nodes);
        EXPECT_EQ(SceneNode::CountVisibleLeaves(m_zone.m_root, mask), c.leaves);
        mask <<= 1; // a fresh bit each case within the one frame
    }
}

TEST_F(SceneZoneMarkTest, MarksAddUpWithinAFrameAndStartOverInTheNext) {
    ASSERT_TRUE(Load(TwoLevelZone()));
    Scene& scene = GetScene();
    scene.m_visFrame = 7;
    rend::Frustum frustum = BoxFrustum(5, 5, 400);
    SceneZone::MarkVisible(m_zone.m_root, frustum, 0x1, Vec3{});
    SceneZone::MarkVisible(m_zone.m_root, frustum, 0x4, Vec3{});
    // Within one frame the bits are combined: 0x1 and 0x4 make 0x5.
    EXPECT_EQ(Node(0).m_viewMask, 0x5u);
    EXPECT_EQ(LeafOf(2, 1).m_viewMask, 0x5u);
    scene.m_visFrame = 8;
    // Stamped last frame: counts as unseen, whatever its bits say.
    EXPECT_EQ(SceneNode::CountVisibleNodes(m_zone.m_root, 0x1), 1u);
    EXPECT_EQ(SceneNode::CountVisibleLeaves(m_zone.m_root, 0x1), 0u);
    SceneZone::MarkVisible(m_zone.m_root, frustum, 0x2, Vec3{});
    // The first mark in a new frame replaces the old bits instead of adding to them; otherwise
    // this would read 0x7.
    EXPECT_EQ(Node(0).m_viewMask, 0x2u);
    EXPECT_EQ(Node(0).m_viewFrame, 8u);
}

TEST_F(SceneZoneTest, ResetDecalOwnersClearsTheWholeSubtreeOnly) {
    ASSERT_TRUE(Load(TwoLevelZone()));
    for (SceneNode& node : m_zone.m_nodes) node.m_decalOwner = 5;
    // Node 1 holds leaves 1 and 2. Its parent and its sibling, leaf 0, must keep their value of 5.
    SceneNode::ResetDecalOwners(&Node(1));
    EXPECT_EQ(Node(0).m_decalOwner, 5);
    EXPECT_EQ(LeafOf(2, 0).m_decalOwner, 5);
    EXPECT_EQ(Node(1).m_decalOwner, -1);
    EXPECT_EQ(LeafOf(2, 1).m_decalOwner, -1);
    EXPECT_EQ(LeafOf(2, 2).m_decalOwner, -1);
}

} // namespace
} // namespace kyv
