// The navigation mesh file: loading images the mesh tool writes (messages,
// limits, the refusals of broken records), saving (round trip, the
// big-endian twin, what is never saved) and loading through the file server.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "core/FileServer.h"
#include "core/Log.h"
#include "scene/Scene.h"
#include "support/LogCapture.h"
#include "support/TempDataFolder.h"
#include "tools/navgen/NavGen.h"
#include "world/ai/NavMesh.h"
#include "world/ai/NavTestSupport.h"

using namespace kyv;
using namespace kyv::ai;

namespace {

using kyv::test::LogCapture;
using navgen::LinkDesc;
using navgen::NavMeshDesc;
using navgen::NodeDesc;

// Serves both as the sample mesh's hash and, through SetUp, as the scene's checksum. The loader
// compares the two, so a sample loads only while they agree.
constexpr uint32_t kNavFileSceneHash = 0x5EC7A11Bu;

// Reads the raw bytes through streambuf iterators, which skip no whitespace. A file that cannot be
// opened gives an empty vector, so a missing file shows up as a failed comparison.
std::vector<uint8_t> ReadNavFileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

NodeDesc NavFileNode(uint16_t cellX, uint16_t cellZ, uint8_t sizeX, uint8_t sizeZ, float height) {
    NodeDesc node;
    node.cellX = cellX;
    node.cellZ = cellZ;
    node.sizeX = sizeX;
    node.sizeZ = sizeZ;
    node.height = height;
    return node;
}

// The edge is level: one height y, passed last, goes to both ends. The arguments run x0, z0, x1,
// z1, y, which is not the x, y, z order of the stored points.
LinkDesc NavFileLink(int32_t from, int32_t to, float x0, float z0, float x1, float z1, float y) {
    LinkDesc link;
    link.from = from;
    link.to = to;
    link.start[0] = x0, link.start[1] = y, link.start[2] = z0;
    link.end[0] = x1, link.end[1] = y, link.end[2] = z1;
    return link;
}

// Three nodes on the 256-unit fixture grid: a merged 2 x 3 sloped, covered
// node between two single cells, linked both ways.
NavMeshDesc NavFileSample() {
    NavMeshDesc mesh;
    mesh.hash = kNavFileSceneHash;
    NodeDesc a = NavFileNode(4, 5, 1, 1, 1.5f);
    a.flags = kNavNodeUnmerged;
    NodeDesc b = NavFileNode(5, 5, 2, 3, 2.25f);
    b.normalX = -1200;
    b.normalZ = 3000;
    b.flags = kNavNodeCovered;
    NodeDesc c = NavFileNode(7, 6, 1, 1, 3.0f);
    c.flags = kNavNodeUnmerged;
    // The ranges as the links lie, given so that a damaged link keeps them.
    a.firstLink = 0, a.linkCount = 1;
    // The ranges follow one another without gaps: node 0 owns link 0, node 1 owns links 1 and 2,
    // node 2 owns link 3. Several refusal cases break just one of these numbers.
    b.firstLink = 1, b.linkCount = 2;
    c.firstLink = 3, c.linkCount = 1;
    mesh.nodes = {a, b, c};
    // Links are grouped by their from node, as the ranges require. Edges lie on cell borders 8
    // units apart: node 1 starts at cell X 5, so its border with node 0 is at X 40, and it is 2
    // cells wide, so its border with node 2 is at X 56. The shared cell rows give Z 40 to 48 (row
    // 5) and Z 48 to 56 (row 6).
    mesh.links = {NavFileLink(0, 1, 40, 40, 40, 48, 1.8f), NavFileLink(1, 0, 40, 40, 40, 48, 1.8f),
                  NavFileLink(1, 2, 56, 48, 56, 56, 2.6f), NavFileLink(2, 1, 56, 48, 56, 56, 2.6f)};
    return mesh;
}

class NavMeshFileTest : public ::testing::Test {
protected:
    // A fatal assertion here makes gtest skip the test body, so no test runs without its data
    // folder. TearDown still runs.
    void SetUp() override {
        CreateLogDispatcher();
        ASSERT_TRUE(m_data.Create("kyv_navfile"));
        ASSERT_TRUE(m_data.Index());
        // Without this, the sample would be refused as built for a changed scene.
        GetScene().m_checksum = kNavFileSceneHash;
    }
    void TearDown() override {
        // The file server is shut down while its folder still exists; the folder goes afterwards.
        GetFileServer()->Shutdown();
        m_data.Remove();
    }

    // Writes the image beside the data folder and loads it by its full path.
    bool LoadImage(const std::vector<uint8_t>& bytes) {
        // Each image goes to this same name, which lets the refusal tests build the expected
        // messages from the path before any image is written.
        const std::string path = m_data.DataPath("mesh.nmb");
        m_data.Put("mesh.nmb", bytes);
        return m_mesh.Load(path.c_str());
    }
    // Fills the mesh so that a failed load shows it was emptied.
    void FillMesh() {
        navtest::FlatGrid(m_mesh, 0, 0, 2, 2, 0.0f);
        // The dynamic link is added by hand so that ExpectEmpty has something to find in that list
        // too if a failed load leaves it alone.
        m_mesh.m_dynamicLinks.push_back(NavDynamicLink{});
    }
    void ExpectEmpty() const {
        EXPECT_TRUE(m_mesh.m_nodes.empty());
        EXPECT_TRUE(m_mesh.m_links.empty());
        EXPECT_TRUE(m_mesh.m_dynamicLinks.empty());
        // The bucket index answers with node numbers, so one left marked as built would name nodes
        // that are gone.
        EXPECT_FALSE(m_mesh.m_bucketIndexBuilt);
    }

    // 256 units at 8 per cell make 32 cells each way, numbered 0 to 31. The cases for nodes past
    // the grid and at its far corner count on this.
    navtest::SceneGrid m_grid{0.0f, 0.0f, 256.0f, 256.0f};
    test::TempDataFolder m_data;
    NavMesh m_mesh;
};

TEST_F(NavMeshFileTest, LoadsEveryFieldAndSavesTheSameBytes) {
    const std::vector<uint8_t> image = navgen::EncodeNavMesh(NavFileSample());
    // 36 is the 32-byte header plus the 4-byte word between nodes and links. With 3 nodes of 20
    // bytes and 4 links of 32, the image has 36 + 60 + 128 = 224 bytes.
    ASSERT_EQ(image.size(), 36u + 20u * 3u + 32u * 4u);
    // The mesh starts out filled, so the checks below also show that a successful load replaces
    // the old contents, the dynamic link included.
    FillMesh();
    ASSERT_TRUE(LoadImage(image));
    EXPECT_TRUE(m_mesh.IsReady());
    EXPECT_TRUE(m_mesh.m_dynamicLinks.empty());
    EXPECT_TRUE(m_mesh.m_bucketIndexBuilt);

    ASSERT_EQ(m_mesh.m_nodes.size(), 3u);
    // The middle node has different sizes in X and Z and normals of different sign, so fields read
    // in the wrong order would show.
    const NavNode& b = m_mesh.m_nodes[1];
    EXPECT_EQ(b.height, 2.25f);
    EXPECT_EQ(b.cellX, 5);
    EXPECT_EQ(b.cellZ, 5);
    EXPECT_EQ(b.normalX, -1200);
    EXPECT_EQ(b.normalZ, 3000);
    EXPECT_EQ(b.firstLink, 1);
    EXPECT_EQ(b.linkCount, 2);
    EXPECT_EQ(b.flags, kNavNodeCovered);
    EXPECT_EQ(b.sizeX, 2);
    EXPECT_EQ(b.sizeZ, 3);
    ASSERT_EQ(m_mesh.m_links.size(), 4u);
    const NavLink& link = m_mesh.m_links[2];
    EXPECT_EQ(link.from, 1);
    EXPECT_EQ(link.to, 2);
    EXPECT_EQ(link.edgeStart.x, 56.0f);
    // Exact comparison is right even for 2.6, which has no exact binary form: the float's bits are
    // copied, not computed.
    EXPECT_EQ(link.edgeStart.y, 2.6f);
    EXPECT_EQ(link.edgeEnd.z, 56.0f);
    // The merged node is found from each of its cells through the buckets.
    for (uint16_t x = 5; x < 7; ++x)
        for (uint16_t z = 5; z < 8; ++z) EXPECT_EQ(m_mesh.FindNodeInCell(x, z, 0.0f), 1);

    const std::string saved = m_data.DataPath("saved.nmb");
    m_mesh.Save(saved.c_str(), false);
    // Comparing whole files also covers what the field checks above leave out, such as the header
    // and the other records.
    EXPECT_EQ(ReadNavFileBytes(saved), image);
}

TEST_F(NavMeshFileTest, TheSwappedTwinIsTheBigEndianImage) {
    ASSERT_TRUE(LoadImage(navgen::EncodeNavMesh(NavFileSample())));
    const std::string little = m_data.DataPath("twin.nmb");
    const std::string big = m_data.DataPath("twin.nmx");
    m_mesh.Save(little.c_str(), false);
    m_mesh.Save(big.c_str(), true);
    const std::vector<uint8_t> le = ReadNavFileBytes(little);
    const std::vector<uint8_t> be = ReadNavFileBytes(big);
    ASSERT_EQ(be.size(), le.size());

    // Every multi-byte field reversed, byte fields and the tag as they are.
    std::vector<uint8_t> expected = le;
    // Works on expected in place, through the reference capture. A width of 1 changes nothing.
    const auto reverse = [&](size_t offset, size_t width) {
        std::reverse(expected.begin() + long(offset), expected.begin() + long(offset + width));
    };
    // Bytes 0 to 15 are the tag and stay. The four header words start at 16, 20, 24 and 28.
    for (size_t word = 16; word < 32; word += 4) reverse(word, 4);
    // The field widths of one node record in file order; they add up to its 20 bytes. The four
    // single bytes are listed so that the offset moves past them.
    const size_t nodeWidths[] = {4, 2, 2, 2, 2, 4, 1, 1, 1, 1};
    size_t at = 32;
    for (int n = 0; n < 3; ++n)
        for (const size_t width : nodeWidths) reverse(at, width), at += width;
    // After three nodes the offset is 32 + 60 = 92; this is the lone 4-byte word before the links.
    reverse(at, 4);
    at += 4;
    // Four links of eight 4-byte fields each: from 96 the loop covers 128 bytes and ends at 224,
    // the end of the image.
    for (int field = 0; field < 4 * 8; ++field) reverse(at, 4), at += 4;
    EXPECT_EQ(be, expected);

    // Read back by this loader, the twin fails on its version word.
    LogCapture log;
    // The tag reads the same in both byte orders, so it passes. Version 6 is stored as 00 00 00
    // 06, which reads back as 0x06000000, or 100663296. The mesh still holds the sample at this
    // point, so ExpectEmpty shows that the refusal cleared it.
    EXPECT_FALSE(m_mesh.Load(big.c_str()));
    EXPECT_TRUE(log.Has(LOG_ERROR,
                        "ERROR: Bad NavMesh save version for '" + big + "' (6 expected, but got 100663296)"));
    ExpectEmpty();
}

TEST_F(NavMeshFileTest, SavingLeavesOutDynamicLinks) {
    ASSERT_TRUE(LoadImage(navgen::EncodeNavMesh(NavFileSample())));
    m_mesh.m_dynamicLinks.push_back(NavDynamicLink{0, 2, Vec3{36, 1.5f, 44}, Vec3{60, 3, 52}, 10.0f});
    m_mesh.m_nodes[0].flags |= kNavNodeDynamicLinks;
    m_mesh.m_nodes[1].flags |= kNavNodeDynamicLinks;
    const std::string saved = m_data.DataPath("jump.nmb");
    m_mesh.Save(saved.c_str(), false);
    // The sample has neither the link nor the flags set above, so equal bytes mean that Save
    // dropped both.
    EXPECT_EQ(ReadNavFileBytes(saved), navgen::EncodeNavMesh(NavFileSample()));
    // The mesh in memory keeps its flags.
    EXPECT_EQ(m_mesh.m_nodes[0].flags, kNavNodeUnmerged | kNavNodeDynamicLinks);
}

TEST_F(NavMeshFileTest, SaveWritesNothingForAnEmptyMeshAndReportsAFileItCannotMake) {
    const std::string empty = m_data.DataPath("empty.nmb");
    LogCapture log;
    // An empty mesh is not an error for Save: there is neither a file nor a message.
    m_mesh.Save(empty.c_str(), false);
    EXPECT_FALSE(std::filesystem::exists(empty));
    EXPECT_TRUE(log.Empty());

    // A regular file stands where the folder would have to be.
    m_data.Put("blocker", std::string("x"));
    const std::string blocked = m_data.DataPath("blocker/mesh.nmb");
    // The mesh needs at least one node here, or Save would stop at the empty mesh and not reach
    // the file.
    navtest::FlatGrid(m_mesh, 0, 0, 1, 1, 0.0f);
    m_mesh.Save(blocked.c_str(), false);
    EXPECT_TRUE(log.Has(LOG_ERROR, "Navigation Mesh save to '" + blocked + "' failed"));
}

TEST_F(NavMeshFileTest, LoadsADataNameThroughTheFileServer) {
    m_data.Put("levels/demo/navmesh.nmb", navgen::EncodeNavMesh(NavFileSample()));
    // The index from SetUp is older than this file, so it is built again before the file is looked
    // up by name.
    ASSERT_TRUE(m_data.Index());
    LogCapture log;
    // The name differs from the stored one in its slashes and in its case, and must still be
    // found.
    EXPECT_TRUE(m_mesh.Load("levels\\Demo\\NAVMESH.nmb"));
    EXPECT_EQ(m_mesh.m_nodes.size(), 3u);
    EXPECT_EQ(log.Count(LOG_ERROR), 0);

    // The mesh holds the sample from the load above, so a file that cannot be opened must empty it
    // as well.
    EXPECT_FALSE(m_mesh.Load("levels/demo/missing.nmb"));
    EXPECT_TRUE(log.Has(LOG_ERROR, "Can not open file 'levels/demo/missing.nmb' "));
    ExpectEmpty();

    // Saved under a new data name, the mesh is found by that name at once.
    navtest::FlatGrid(m_mesh, 0, 0, 2, 2, 0.0f);
    // No Index call follows: Save itself has to make the new name known to the file server.
    m_mesh.Save("levels\\other\\navmesh.nmb", false);
    EXPECT_TRUE(GetFileServer()->Exists("levels\\other\\navmesh.nmb"));
    EXPECT_TRUE(m_mesh.Load("levels\\other\\navmesh.nmb"));
    // Four nodes are the 2 x 2 grid just saved; the sample from the earlier file would give three.
    EXPECT_EQ(m_mesh.m_nodes.size(), 4u);
}

TEST_F(NavMeshFileTest, HeaderFaultsAreRefusedWithTheirMessage) {
    const std::string name = m_data.DataPath("mesh.nmb");
    struct Case {
        const char* what;
        std::function<void(NavMeshDesc&)> damage;
        std::string message;
    };
    const std::string header = "ERROR: Bad NavMesh save header for '" + name + "'";
    const std::string corrupted = "file '" + name + "' corrupted";
    // The field cut is the number of bytes dropped from the end. Size minus 10 leaves 10 bytes,
    // too few for the 16-byte tag, so the header message is expected. Size minus 26 leaves 26
    // bytes: the tag is whole but the 32-byte header is not, which counts as corruption. In the
    // scene message the first number is the file's hash and the second the scene's checksum.
    const Case cases[] = {
        // The tag is compared with its terminating zero: a 16th byte that is
        // not zero is a different tag.
        {"16th tag byte", [](NavMeshDesc& m) { m.tag = "VORLAX_NAV_MESH!"; }, header},
        {"tag", [](NavMeshDesc& m) { m.tag = "VORLAX_NAV_MESS"; }, header},
        {"shorter than a tag", [](NavMeshDesc& m) { m.cut = uint32_t(EncodeNavMesh(m).size()) - 10; },
         header},
        {"version", [](NavMeshDesc& m) { m.version = 5; },
         "ERROR: Bad NavMesh save version for '" + name + "' (6 expected, but got 5)"},
        {"scene changed", [](NavMeshDesc& m) { m.hash = 0xABCDu; },
         "ERROR: Scene was changed. Need rebuild NavMesh (got 0xabcd and need 0x5ec7a11b )"},
        {"node count over the limit", [](NavMeshDesc& m) { m.nodeCount = kNavMeshMaxRecords + 1; },
         corrupted},
        {"negative node count", [](NavMeshDesc& m) { m.nodeCount = -1; }, corrupted},
        {"link count over the limit", [](NavMeshDesc& m) { m.linkCount = kNavMeshMaxRecords + 1; },
         corrupted},
        {"negative link count", [](NavMeshDesc& m) { m.linkCount = -5; }, corrupted},
        {"cut in the header", [](NavMeshDesc& m) { m.cut = uint32_t(EncodeNavMesh(m).size()) - 26; },
         corrupted},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case damages a fresh sample, so one fault does not carry over into the next case.
        NavMeshDesc desc = NavFileSample();
        c.damage(desc);
        FillMesh();
        // The capture starts after FillMesh, so that it holds what the load itself logs.
        LogCapture log;
        EXPECT_FALSE(LoadImage(navgen::EncodeNavMesh(desc)));
        // The complete list of texts is compared: the loader must stop at the first fault and add
        // no second message.
        EXPECT_EQ(log.Texts(), std::vector<std::string>{c.message});
        EXPECT_EQ(log.Count(LOG_ERROR), 1);
        ExpectEmpty();
    }
}

TEST_F(NavMeshFileTest, RecordsThatDoNotHoldTogetherAreRefused) {
    // No message per case, unlike the header faults: each of these records gives the same text,
    // built once below.
    struct Case {
        const char* what;
        std::function<void(NavMeshDesc&)> damage;
    };
    // Numbers behind some cases: cell 31 with size 2 ends at 33, past the 32 cells; node 2 with
    // two links from 3 on would need link 4, but the last is 3; link count 3 leaves 32 bytes
    // unread, and leftover bytes are refused just as missing ones are. Node 0 with first link 1
    // claims a link whose from is node 1. The stray link is in no node's range and is refused all
    // the same, because its from, 7, is not a node.
    const Case cases[] = {
        {"one byte more", [](NavMeshDesc& m) { m.extra = 1; }},
        {"one byte less", [](NavMeshDesc& m) { m.cut = 1; }},
        {"node count past the records", [](NavMeshDesc& m) { m.nodeCount = 4; }},
        {"link count short of the records", [](NavMeshDesc& m) { m.linkCount = 3; }},
        {"cell size 4", [](NavMeshDesc& m) { m.cellSize = 4.0f; }},
        {"size X 0", [](NavMeshDesc& m) { m.nodes[1].sizeX = 0; }},
        {"size Z 7", [](NavMeshDesc& m) { m.nodes[1].sizeZ = 7; }},
        {"past the grid in X", [](NavMeshDesc& m) { m.nodes[2].cellX = 31, m.nodes[2].sizeX = 2; }},
        {"past the grid in Z", [](NavMeshDesc& m) { m.nodes[2].cellZ = 40; }},
        {"negative first link", [](NavMeshDesc& m) { m.nodes[0].firstLink = -1; }},
        {"link range past the links", [](NavMeshDesc& m) { m.nodes[2].linkCount = 2; }},
        {"link not from its owner", [](NavMeshDesc& m) { m.links[1].from = 2; }},
        {"two nodes claim one link", [](NavMeshDesc& m) { m.nodes[0].firstLink = 1; }},
        {"link to past the nodes", [](NavMeshDesc& m) { m.links[0].to = 3; }},
        {"negative link to", [](NavMeshDesc& m) { m.links[3].to = -1; }},
        {"stray link from no node",
         [](NavMeshDesc& m) { m.links.push_back(NavFileLink(7, 0, 0, 0, 0, 0, 0)); }},
        {"NaN node height", [](NavMeshDesc& m) { m.nodes[1].height = std::nanf(""); }},
        {"infinite node height", [](NavMeshDesc& m) { m.nodes[0].height = -INFINITY; }},
        {"NaN edge start", [](NavMeshDesc& m) { m.links[2].start[1] = std::nanf(""); }},
        {"infinite edge end", [](NavMeshDesc& m) { m.links[0].end[2] = INFINITY; }},
    };
    const std::string message = "file '" + m_data.DataPath("mesh.nmb") + "' corrupted";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        NavMeshDesc desc = NavFileSample();
        c.damage(desc);
        FillMesh();
        LogCapture log;
        EXPECT_FALSE(LoadImage(navgen::EncodeNavMesh(desc)));
        EXPECT_EQ(log.Texts(), std::vector<std::string>{message});
        ExpectEmpty();
    }
}

TEST_F(NavMeshFileTest, RecordsAtTheirLimitsLoad) {
    struct Case {
        const char* what;
        std::function<void(NavMeshDesc&)> change;
    };
    // These are the near neighbours of the refused records: each change stays just inside a rule
    // that a case of the test above breaks, or touches something the loader accepts.
    const Case cases[] = {
        {"no records", [](NavMeshDesc& m) { m.nodes.clear(), m.links.clear(); }},
        {"a 6 x 6 node on the grid's far corner",
         [](NavMeshDesc& m) {
             // 26 + 6 = 32, so the node's last cell is 31, the last one of the grid; 6 is also the
             // largest size accepted, as 7 is refused.
             m.nodes[2].cellX = 26, m.nodes[2].cellZ = 26, m.nodes[2].sizeX = 6, m.nodes[2].sizeZ = 6;
         }},
        // Nothing reaches a link outside every node's range; its ends are nodes.
        {"a link no node lists", [](NavMeshDesc& m) { m.links.push_back(NavFileLink(2, 0, 0, 0, 0, 0, 0)); }},
        {"a node without links", [](NavMeshDesc& m) { m.nodes.push_back(NavFileNode(0, 0, 1, 1, 0.0f)); }},
        // The file has no dynamic links for the flag to stand for.
        {"a node flagged with dynamic links", [](NavMeshDesc& m) { m.nodes[1].flags = 0xFF; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        NavMeshDesc desc = NavFileSample();
        c.change(desc);
        LogCapture log;
        EXPECT_TRUE(LoadImage(navgen::EncodeNavMesh(desc)));
        EXPECT_EQ(log.Count(LOG_ERROR), 0);
        // The mesh is not emptied between cases, so matching counts also show that the previous
        // case's records were replaced. For the case without records both counts must be 0.
        EXPECT_EQ(m_mesh.m_nodes.size(), desc.nodes.size());
        EXPECT_EQ(m_mesh.m_links.size(), desc.links.size());
        // The 0xFF case sets the dynamic link bit in the file; the loader must clear it.
        for (const NavNode& node : m_mesh.m_nodes) EXPECT_EQ(node.flags & kNavNodeDynamicLinks, 0);
    }
}

TEST_F(NavMeshFileTest, AHundredThousandRecordsLoad) {
    // Node i owns link i, which leads back to itself.
    NavMeshDesc desc;
    desc.hash = kNavFileSceneHash;
    desc.nodes.resize(size_t(kNavMeshMaxRecords));
    desc.links.resize(size_t(kNavMeshMaxRecords));
    for (int32_t i = 0; i < kNavMeshMaxRecords; ++i) {
        // Cells run along X first: node 33 lies at cell (1, 1). After 32 x 32 = 1024 nodes they
        // repeat, so node 1024 is at (0, 0) again. Nodes sharing a cell are no reason to refuse a
        // file.
        desc.nodes[size_t(i)].cellX = uint16_t(i % 32);
        desc.nodes[size_t(i)].cellZ = uint16_t(i / 32 % 32);
        desc.links[size_t(i)].from = desc.links[size_t(i)].to = i;
    }
    LogCapture log;
    EXPECT_TRUE(LoadImage(navgen::EncodeNavMesh(desc)));
    EXPECT_EQ(log.Count(LOG_ERROR), 0);
    EXPECT_EQ(m_mesh.m_nodes.size(), size_t(kNavMeshMaxRecords));
    EXPECT_EQ(m_mesh.m_links.size(), size_t(kNavMeshMaxRecords));

    // One record more of either kind, the file whole and consistent
    // otherwise, is over the limit.
    for (const bool moreNodes : {true, false}) {
        SCOPED_TRACE(moreNodes ? "nodes" : "links");
        // Copied anew for each round, so that just one of the two counts is over the limit.
        NavMeshDesc over = desc;
        if (moreNodes) over.nodes.push_back(desc.nodes[0]);
        else over.links.push_back(desc.links[0]);
        LogCapture refused;
        EXPECT_FALSE(LoadImage(navgen::EncodeNavMesh(over)));
        EXPECT_EQ(refused.Count(LOG_ERROR), 1);
        EXPECT_TRUE(refused.Contains(LOG_ERROR, "corrupted"));
        // The mesh still held the full load before the first refusal, so this shows that it was
        // cleared.
        EXPECT_TRUE(m_mesh.m_nodes.empty());
    }
}

TEST(NavGenTest, TheTextDescribesTheSameImage) {
    // Link lines give both edge points as x y z, unlike the argument order of NavFileLink. The
    // text states no link ranges, yet the image must equal that of the sample, which sets them by
    // hand; so they have to come out as the links lie.
    const std::string text = R"(# the sample mesh
        hash 0x5EC7A11B
        node 4 5 1 1 1.5 flags 1
        node 5 5 2 3 2.25 normal -1200 3000 flags 8
        node 7 6 1 1 3 flags 0x1
        link 0 1 40 1.8 40 40 1.8 48
        link 1 0 40 1.8 40 40 1.8 48
        link 1 2 56 2.6 48 56 2.6 56
        link 2 1 56 2.6 48 56 2.6 56
    )";
    NavMeshDesc desc;
    std::string error;
    ASSERT_TRUE(navgen::ParseDescription(text, &desc, &error)) << error;
    EXPECT_EQ(navgen::EncodeNavMesh(desc), navgen::EncodeNavMesh(NavFileSample()));

    // Each line has one fault: a node with too few numbers, a normal that does not fit a signed
    // 16-bit field, a negative version, a tag of 17 characters for a 16-byte field, a link one
    // coordinate short, a number too many, and a keyword that is not accepted.
    for (const char* bad : {"node 1 2 3", "node 1 1 1 1 0 normal 40000 0", "version -1",
                            "tag 12345678901234567", "link 0 1 0 0 0 0 0", "linkcount 5 6", "nodes 3"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(navgen::ParseDescription(bad, &desc, &error));
        // rfind with position 0 can match at the very start only, so this asks whether the error
        // begins with the line number.
        EXPECT_EQ(error.rfind("line 1: ", 0), 0u) << error;
    }
}

} // namespace
