// Level load: the .map keywords, the zone file steps and every refusal they
// log, names that must stay below the data root, the zone table's limits,
// model references, the ranked index set and the zone lookup.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "SceneTestSupport.h"
#include "core/MurmurHash.h"
#include "render/RenderModel.h"
#include "platform/os/StopSignals.h"

namespace kyv::test {
namespace {

using Chunks = std::vector<std::pair<uint32_t, std::vector<uint8_t>>>;

// A level of box zones (depth 1) at the given indices, side by side along X.
levelgen::LevelDesc BoxLevel(const std::string& name, const std::vector<uint32_t>& indices) {
    levelgen::LevelDesc level;
    level.name = name;
    float x = 0.0f;
    for (uint32_t index : indices) {
        // The zones are written in the order of the given indices, which matters to the tests on
        // refused indices. Each is 10 wide, so {10, 20} gives x 0..10 and 10..20, and a portal at
        // x = 10 fits between them.
        level.zones.push_back(levelgen::MakeBoxZone(index, {x, 0, 0, x + 10, 10, 10}, true, 1));
        x += 10.0f;
    }
    return level;
}

std::vector<uint8_t> PortalsChunk(const std::vector<levelgen::PortalDesc>& portals) {
    // The chunk is made as plain bytes so that a test can spoil single words of it before it is
    // written to the zone file.
    return levelgen::WritePortalsChunk(portals);
}

levelgen::PortalDesc PortalWithPoints(uint32_t zone, uint32_t target, uint32_t points) {
    levelgen::PortalDesc portal;
    portal.zone = zone;
    portal.target = target;
    // The points follow a parabola in the plane x = 10, so no three of them lie on one line and
    // the polygon is not flat for any count from 3 up.
    for (uint32_t i = 0; i < points; ++i) portal.points.push_back({10.0f, float(i), float(i * i)});
    return portal;
}

uint32_t ChecksumOf(const std::vector<std::array<uint8_t, 20>>& blocks) {
    uint32_t checksum = kSceneChecksumStart;
    // Each block is hashed with the result of the one before as its seed, so the order of the
    // blocks matters. Without blocks the answer is the start value.
    for (const auto& block : blocks) checksum = MurmurHash2(block.data(), block.size(), checksum);
    return checksum;
}

class SceneLoadTest : public SceneFileFixture {
protected:
    // Writes a level and answers the scene path, or "" (one failure).
    std::string Write(const levelgen::LevelDesc& level, const Chunks& extra = {}) { return WriteLevel(level, extra); }

    void RemoveFile(const std::string& name) {
        std::filesystem::remove(Folder().DataPath(name));
        // The rescan makes the file server notice that the file is gone; without it the next load
        // could still go by the old listing.
        GetFileServer()->Rescan();
    }

    // The ERROR and FATAL lines from entry `from` of the capture on.
    std::vector<std::string> ProblemsFrom(size_t from) const {
        std::vector<std::string> lines;
        const std::vector<LogCapture::Entry> entries = m_log.Entries();
        for (size_t i = from; i < entries.size(); ++i) {
            // Warnings and plain messages are left out, and the level name is put in front, so an
            // expected line reads "ERROR: text" or "FATAL: text".
            if ((entries[i].level & (LOG_ERROR | LOG_FATAL)) == 0) continue;
            lines.push_back(std::string(LogLevelName(entries[i].level)) + ": " + entries[i].text);
        }
        return lines;
    }
};

// Each expected line must appear, in this order; other lines may come
// between them (the model manager reports a missing model on its own).
void ExpectLinesInOrder(const std::vector<std::string>& actual, const std::vector<std::string>& expected) {
    size_t at = 0;
    for (const std::string& line : actual) {
        // The position moves on only when the expected line is met, so extra lines between are
        // passed over, but two expected lines in the wrong order fail. The message then names the
        // first one not found and prints the whole log.
        if (at < expected.size() && line == expected[at]) ++at;
    }
    if (at < expected.size()) {
        std::string got;
        for (const std::string& line : actual) got += "\n  " + line;
        ADD_FAILURE() << "missing line: " << expected[at] << "\nlogged:" << got;
    }
}

TEST(RankedBitSetTest, RankCountsTheSetIndicesBelowAcrossWords) {
    RankedBitSet set;
    // 31 and 32 lie on both sides of a word boundary. 1024 and 5000 are past the last index, 1023,
    // and must be ignored, which leaves five set indices.
    for (uint32_t index : {0u, 31u, 32u, 100u, 1023u, 1024u, 5000u}) set.Set(index);
    struct Case {
        uint32_t index;
        bool set;
        uint32_t rank;
    };
    // The index itself is not counted: Rank(32) is 2, for 0 and 31, although 32 is set. Past the
    // end the rank stays at the total of 5.
    const Case cases[] = {
        {0, true, 0},     {1, false, 1},      {31, true, 1},      {32, true, 2},   {33, false, 3},
        {100, true, 3},   {101, false, 4},    {1022, false, 4},   {1023, true, 4}, {1024, false, 5},
        {5000, false, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        EXPECT_EQ(set.Test(c.index), c.set);
        EXPECT_EQ(set.Rank(c.index), c.rank);
    }
    // Setting a lower word again later keeps the prefix counts of the words
    // above it right.
    set.Set(5);
    // Below 100 there are now 0, 5, 31 and 32, and in all there are six.
    EXPECT_EQ(set.Rank(100), 4u);
    EXPECT_EQ(set.Rank(1024), 6u);
    set.Clear();
    EXPECT_FALSE(set.Test(0));
    // Clearing must drop the stored prefix counts too, not just the bits, or ranks would stay
    // above zero in an empty set.
    EXPECT_EQ(set.Rank(1024), 0u);
}

TEST(SceneNameTest, DataNamesMustStayBelowTheDataRoot) {
    LogCapture log(LOG_ERROR, LogCapture::Dispatcher::Create);
    struct Case {
        const char* name;
        bool accepted;
    };
    // The depth must not fall below the root at any step. "a/../b" goes one down and back up and
    // passes; "a\.\..\.." stays at one over the dot, falls to zero and then below, and is refused.
    // Dots within a name, as in "a..b", do not climb. A leading slash of either kind or a drive
    // letter is refused whatever follows.
    const Case cases[] = {
        {"levels\\a\\zones", true}, {"a/../b", true},     {"./a", true},          {"a..b\\c", true},
        {"", true},                 {"a\\..", true},      {"..\\b", false},       {"a/../../b", false},
        {"a\\.\\..\\..", false},    {"\\levels\\a", false}, {"/levels/a", false}, {"\\\\share\\a", false},
        {"c:\\data\\a", false},     {"d:a", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const size_t before = log.Size();
        EXPECT_EQ(Scene::IsDataRelativeName(c.name, "zone", "levels/x/x"), c.accepted);
        const std::vector<std::string> texts = log.Texts(LOG_ERROR);
        if (c.accepted) {
            EXPECT_EQ(log.Size(), before);
        } else {
            ASSERT_EQ(log.Size(), before + 1);
            // Finding the text at position 0 makes this a prefix test: the line must name the
            // kind, the name and the scene, while the reason after them is left open here.
            EXPECT_EQ(texts.back().rfind(std::string("Scene: zone name '") + c.name + "' in scene 'levels/x/x'", 0),
                      0u)
                << texts.back();
        }
    }
}

// Every refusal of the scene file, the zone files and the portals chunk:
// what is logged, what Load answers and what stays loaded.
TEST_F(SceneLoadTest, EveryRefusalIsLoggedAndLoadingGoesOn) {
    // An opening at x = 10 between zones 10 and 20, where the two boxes of BoxLevel meet. The
    // cases below use it as the valid portal that gets spoiled.
    const levelgen::PortalDesc portal = levelgen::MakeAxisPortal(10, 20, 0, 10.0f, 2, 8, 2, 8, -1);
    // Only the first case makes Load answer false. Once a scene is found, a refusal costs the
    // line, zone, chunk or file concerned, and Load still answers true, even where no zone is
    // left.
    struct Case {
        const char* what;
        std::function<std::string()> setUp; // writes the files, answers the scene path
        bool loads;
        std::vector<std::string> lines;
        std::function<void(const Scene&)> check;
    };
    const Case cases[] = {
        {"no scene file and no zone file",
         [] { return std::string("levels/none/none"); },
         false,
         {"ERROR: Can't find scene files from levels/none/none"},
         [](const Scene& s) {
             EXPECT_EQ(s.m_zoneCount, 0u);
             EXPECT_STREQ(s.GetName(), "");
         }},
        {"a zone file that does not load",
         [&] {
             levelgen::LevelDesc level = BoxLevel("za", {10, 20});
             // A bare name is looked up in the scene's own folder, so the error names
             // levels\za\gone. The level's two zones stay loaded beside it.
             level.mapLines = {"zone gone"};
             return Write(level);
         },
         true,
         {"ERROR: Can't read scene geometry file 'levels\\za\\gone' for scene 'levels/za/za'"},
         [](const Scene& s) { EXPECT_EQ(s.m_zoneCount, 2u); }},
        {"water_zones without its brace ends the file",
         [&] {
             levelgen::LevelDesc level = BoxLevel("zb", {10});
             // The parser wants a brace right after the keyword and finds 3. It stops reading the
             // .map there, so wrap_only_x on the next line has no effect.
             level.mapLines = {"water_zones 3 0.5", "wrap_only_x"};
             return Write(level);
         },
         true,
         {"ERROR: Expect '{' in water_zones block in scene 'levels/zb/zb'"},
         [](const Scene& s) {
             EXPECT_EQ(s.m_zoneCount, 1u);
             EXPECT_FALSE(s.m_wrapOnlyX);
         }},
        {"nine decals lines",
         [&] {
             levelgen::LevelDesc level = BoxLevel("zc", {10});
             for (int i = 1; i <= 9; ++i) level.mapLines.push_back("decals d" + std::to_string(i) + "\\decals.dat");
             return Write(level);
         },
         true,
         {"ERROR: Слишком много подключаемых файлов деколов. Допустимо только 8"},
         [](const Scene& s) {
             // The first entry is the scene's own folder, followed by the eight accepted ones, so
             // index 8 holds d8 and the ninth line is dropped.
             ASSERT_EQ(s.m_decalFolders.size(), 9u);
             EXPECT_STREQ(s.m_decalFolders[8].c_str(), "d8");
         }},
        {"six grass lines",
         [&] {
             levelgen::LevelDesc level = BoxLevel("zd", {10});
             for (int i = 1; i <= 6; ++i) level.mapLines.push_back("grass g" + std::to_string(i) + "/grass.dat");
             return Write(level);
         },
         true,
         {"ERROR: Слишком много подключаемых файлов травы. Допустимо только 5"},
         [](const Scene& s) {
             // The same layout as for decals with a limit of five: the scene folder and then g1 to
             // g5.
             ASSERT_EQ(s.m_grassFolders.size(), 6u);
             EXPECT_STREQ(s.m_grassFolders[5].c_str(), "g5");
         }},
        {"the zone model is known but its .mdl is gone",
         [&] {
             const std::string path = Write(BoxLevel("ze", {10}));
             EXPECT_TRUE(GetScene().Load(path.c_str())); // the model manager keeps the model
             GetScene().Unload();
             // Since the model is already known, the load gets past the model and fails only when
             // it opens the file to read the zones. That is why two lines are expected, one for
             // the missing file and one from the scene.
             RemoveFile("levels/ze/ze_zones.mdl");
             return path;
         },
         true,
         {"ERROR: Input file 'levels\\ze\\ze_zones' missing",
          "ERROR: Can't read scene geometry file 'levels\\ze\\ze_zones' for scene 'levels/ze/ze'"},
         [](const Scene& s) { EXPECT_EQ(s.m_zoneCount, 0u); }},
        {"the zone model is known but its .mdl is no chunk file",
         [&] {
             const std::string path = Write(BoxLevel("zf", {10}));
             EXPECT_TRUE(GetScene().Load(path.c_str()));
             GetScene().Unload();
             PutFile("levels/zf/zf_zones.mdl", std::string("not a chunk file at all, only text"));
             return path;
         },
         true,
         {"ERROR: Input file 'levels\\zf\\zf_zones' not correct chunk file",
          "ERROR: Can't read scene geometry file 'levels\\zf\\zf_zones' for scene 'levels/zf/zf'"},
         [](const Scene& s) { EXPECT_EQ(s.m_zoneCount, 0u); }},
        {"a zone index of 1024",
         [&] { return Write(BoxLevel("zg", {1024, 10})); },
         true,
         {"ERROR: Zone with index 1024 incompatible. Maximum number of allowed index is 1023"},
         [](const Scene& s) {
             ASSERT_EQ(s.m_zoneCount, 1u);
             EXPECT_EQ(s.m_zones[0].m_index, 10u);
         }},
        {"one zone file named twice",
         [&] {
             levelgen::LevelDesc level = BoxLevel("zh", {10, 20});
             level.portals = {portal};
             // This line makes the same file be read twice. Its two zones are refused the second
             // time, and its model must not be referenced again for a file that added nothing.
             level.mapLines = {"zone zh_zones"};
             return Write(level);
         },
         true,
         {"ERROR: Zone with index 10 already exist", "ERROR: Zone with index 20 already exist"},
         [](const Scene& s) {
             EXPECT_EQ(s.m_zoneCount, 2u);
             EXPECT_EQ(s.m_zoneModels.size(), 1u); // the second file added no zone
             EXPECT_EQ(s.m_portals.size(), 2u);    // both copies of the portal link
         }},
        {"a portals header that is not 4",
         [&] {
             std::vector<uint8_t> chunk = PortalsChunk({portal});
             levelgen::PatchU32(chunk, 0, 8);
             return Write(BoxLevel("zi", {10, 20}), {{levelgen::kChunkPortals, chunk}});
         },
         true,
         {"ERROR: Wrong portals-chunk header (may scene file 'levels\\zi\\zi_zones' format out of date?)"},
         [](const Scene& s) { EXPECT_TRUE(s.m_portals.empty()); }},
        {"a portal block that is not n x 16",
         [&] {
             std::vector<uint8_t> chunk = PortalsChunk({portal});
             levelgen::PatchU32(chunk, 4, 2);
             return Write(BoxLevel("zj", {10, 20}), {{levelgen::kChunkPortals, chunk}});
         },
         true,
         {"ERROR: Portals chunk data of 'levels\\zj\\zj_zones' corrupted"},
         [](const Scene& s) { EXPECT_TRUE(s.m_portals.empty()); }},
        {"a point block past the chunk's end",
         [&] {
             std::vector<uint8_t> chunk = PortalsChunk({portal});
             // 12 + 16 skips the front of the chunk and its one portal record. Four points of 12
             // bytes make 48; the block now claims 52, four bytes more than the chunk holds.
             levelgen::PatchU32(chunk, 12 + 16, 4 * 12 + 4);
             return Write(BoxLevel("zk", {10, 20}), {{levelgen::kChunkPortals, chunk}});
         },
         true,
         {"ERROR: Portals chunk data of 'levels\\zk\\zk_zones' corrupted"},
         [](const Scene& s) { EXPECT_TRUE(s.m_portals.empty()); }},
        {"records asking for more points than the block holds",
         [&] {
             levelgen::PortalDesc p = portal;
             // The record asks for five points while the block behind it holds four, so reading by
             // the record's count would run past the points.
             p.pointCountOverride = 5;
             return Write(BoxLevel("zl", {10, 20}), {{levelgen::kChunkPortals, PortalsChunk({p})}});
         },
         true,
         {"ERROR: Portals chunk data of 'levels\\zl\\zl_zones' corrupted"},
         [](const Scene& s) { EXPECT_TRUE(s.m_portals.empty()); }},
        {"a portal of 17 points drops its whole chunk",
         [&] {
             return Write(BoxLevel("zm", {10, 20}),
                          {{levelgen::kChunkPortals, PortalsChunk({portal, PortalWithPoints(20, 10, 17)})}});
         },
         true,
         {"ERROR: Portals chunk data of 'levels\\zm\\zm_zones' corrupted"},
         [](const Scene& s) { EXPECT_TRUE(s.m_portals.empty()); }},
        {"a portal's zone index of 1024",
         [&] {
             return Write(BoxLevel("zn", {10, 20}), {{levelgen::kChunkPortals, PortalsChunk({PortalWithPoints(1024, 10, 4)})}});
         },
         true,
         {"ERROR: Portals chunk data of 'levels\\zn\\zn_zones' corrupted"},
         [](const Scene& s) { EXPECT_TRUE(s.m_portals.empty()); }},
        {"a portal's target index past 1023",
         [&] {
             return Write(BoxLevel("zo", {10, 20}),
                          {{levelgen::kChunkPortals, PortalsChunk({PortalWithPoints(10, 0xFFFFFFFFu, 4)})}});
         },
         true,
         {"ERROR: Portals chunk data of 'levels\\zo\\zo_zones' corrupted"},
         [](const Scene& s) { EXPECT_TRUE(s.m_portals.empty()); }},
        {"names that leave the data root",
         [&] {
             levelgen::LevelDesc level = BoxLevel("zp", {10});
             // Quoted and bare names, both kinds of slash and all four keywords that take a path
             // go through the same check. Each refused line is skipped, and the lines after it are
             // still read.
             level.mapLines = {"zone \"..\\..\\zp_zones\"", "zone \"c:\\zp_zones\"", "zone /levels/zp/zp_zones",
                               "decals \"../d/decals.dat\"", "grass \\g\\grass.dat", "nav_mesh \"a\\..\\..\\nav\""};
             return Write(level);
         },
         true,
         {"ERROR: Scene: zone name '..\\..\\zp_zones' in scene 'levels/zp/zp' refused: it climbs above the data "
          "folder",
          "ERROR: Scene: zone name 'c:\\zp_zones' in scene 'levels/zp/zp' refused: it names a drive",
          "ERROR: Scene: zone name '/levels/zp/zp_zones' in scene 'levels/zp/zp' refused: it is an absolute path",
          "ERROR: Scene: decals name '../d/decals.dat' in scene 'levels/zp/zp' refused: it climbs above the data "
          "folder",
          "ERROR: Scene: grass name '\\g\\grass.dat' in scene 'levels/zp/zp' refused: it is an absolute path",
          "ERROR: Scene: nav_mesh name 'a\\..\\..\\nav' in scene 'levels/zp/zp' refused: it climbs above the data "
          "folder"},
         [](const Scene& s) {
             EXPECT_EQ(s.m_zoneCount, 1u);
             EXPECT_EQ(s.m_decalFolders.size(), 1u);
             EXPECT_EQ(s.m_grassFolders.size(), 1u);
             EXPECT_STREQ(s.m_navMeshFolder.c_str(), "levels\\zp\\zp"); // the scene folder stays
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = c.setUp();
        ASSERT_FALSE(path.empty());
        // Noted after the set-up, because some set-ups load the level themselves and what they log
        // must not count for the case.
        const size_t from = m_log.Size();
        EXPECT_EQ(GetScene().Load(path.c_str()), c.loads);
        const std::vector<std::string> lines = ProblemsFrom(from);
        ExpectLinesInOrder(lines, c.lines);
        c.check(GetScene());
        // Each case starts from an empty scene, so that zones, folders or portals of one do not
        // show up in the check of the next.
        GetScene().Unload();
    }
}

// Two zone files of five zones each: the ninth zone stops the second file,
// so its later zones, its portals and its checksum block are never read; a
// portal of the first file into a zone that was refused disappears.
TEST_F(SceneLoadTest, TheNinthZoneStopsItsFileAtFatal) {
    levelgen::LevelDesc first = BoxLevel("na", {0, 1, 2, 3, 4});
    // Zone 5 comes from the second file and fits in the table, so this portal stays. Zone 8 is the
    // ninth zone and is refused, so the portal to it has to go.
    first.portals = {PortalWithPoints(0, 5, 4), PortalWithPoints(0, 8, 4)};
    first.checksumBlocks = {{1, 2, 3}};
    first.mapLines = {"zone levels/nb/nb_zones"};
    levelgen::LevelDesc second = BoxLevel("nb", {5, 6, 7, 8, 9});
    second.portals = {PortalWithPoints(5, 6, 4)};
    second.checksumBlocks = {{9, 9, 9}};
    ASSERT_FALSE(Write(second).empty());
    const std::string path = Write(first);

    ASSERT_TRUE(GetScene().Load(path.c_str()));
    const Scene& scene = GetScene();
    // Compares everything logged as a problem, so the stop must produce exactly one line, with no
    // further one for zone 9 or the dropped portal.
    EXPECT_EQ(Problems(), std::vector<std::string>{
                              "FATAL: Too complex scene. Cant load all zones. Maximum number of scene zones is 8"});
    ASSERT_EQ(scene.m_zoneCount, 8u);
    for (uint32_t slot = 0; slot < 8; ++slot) EXPECT_EQ(scene.m_zones[slot].m_index, slot);
    ASSERT_EQ(scene.m_portals.size(), 1u);
    EXPECT_EQ(scene.m_portals[0].m_zone, 0u);
    EXPECT_EQ(scene.m_portals[0].m_target, 5u);
    // Only the first file's block goes in; counting the second file's block would give another
    // value.
    EXPECT_EQ(scene.m_checksum, ChecksumOf(first.checksumBlocks));
    // The second file did add zones 5, 6 and 7 before it stopped, so its model is kept along with
    // the first one.
    EXPECT_EQ(scene.m_zoneModels.size(), 2u);
}

// The keywords that change the scene: water_zones blocks are skipped whole,
// only a "}" that opens a line (or follows the brace) ends one; names are
// case-sensitive; decals and grass keep the folder of their path.
TEST_F(SceneLoadTest, MapKeywordsSetTheFoldersAndFlags) {
    levelgen::LevelDesc other = BoxLevel("other", {30});
    ASSERT_FALSE(Write(other).empty());
    struct Case {
        const char* what;
        std::vector<std::string> lines;
        uint32_t zones;
        bool wrapOnlyX;
        std::vector<std::string> decalFolders; // after the scene folder
        const char* navMesh;
    };
    const std::string sceneFolder = "levels\\mk\\mk";
    // What comes after a block tells where it ended: wrap_only_x counts after "{ }". In the third
    // case the words behind the inner brace are skipped, but nav_mesh after the closing line is
    // read. With no closing line, the zone line is swallowed too.
    const Case cases[] = {
        {"water_zones braces on one line", {"water_zones { }", "wrap_only_x"}, 1, true, {}, nullptr},
        {"water_zones over several lines",
         {"water_zones", "{", "  1 2 0.5", "  3 -0.25", "}", "zone levels/other/other_zones"},
         2,
         false,
         {},
         nullptr},
        {"a } inside a line does not end the block",
         {"water_zones {", "  1 } wrap_only_x zone levels/other/other_zones", "}", "nav_mesh levels/nm"},
         1,
         false,
         {},
         "levels/nm"},
        {"an open block runs to the end of the file",
         {"water_zones {", "1 2", "zone levels/other/other_zones"},
         1,
         false,
         {},
         nullptr},
        {"Zone is not a keyword", {"Zone levels/other/other_zones", "stray 12 \"tokens\""}, 1, false, {}, nullptr},
        {"decals keep the folder of the path",
         {"decals a\\b\\decals.dat", "decals decals.dat"},
         1,
         false,
         {"a\\b", ""},
         nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        levelgen::LevelDesc level = BoxLevel("mk", {10});
        level.mapLines = c.lines;
        const std::string path = Write(level);
        const size_t from = m_log.Size();
        ASSERT_TRUE(GetScene().Load(path.c_str()));
        const Scene& scene = GetScene();
        // None of these lines is an error: unknown words and a block that is still open at the end
        // pass without a message.
        EXPECT_EQ(ProblemsFrom(from), std::vector<std::string>{});
        EXPECT_EQ(scene.m_zoneCount, c.zones);
        EXPECT_EQ(scene.m_wrapOnlyX, c.wrapOnlyX);
        std::vector<std::string> decals;
        for (const auto& folder : scene.m_decalFolders) decals.push_back(folder.c_str());
        std::vector<std::string> expected{sceneFolder};
        expected.insert(expected.end(), c.decalFolders.begin(), c.decalFolders.end());
        EXPECT_EQ(decals, expected);
        // A null entry means the case has no nav_mesh line, and then the folder of the scene
        // itself is used.
        EXPECT_STREQ(scene.m_navMeshFolder.c_str(), c.navMesh != nullptr ? c.navMesh : sceneFolder.c_str());
        GetScene().Unload();
    }
}

TEST_F(SceneLoadTest, AZoneFileAtTheScenePathLoadsWithoutAMap) {
    levelgen::LevelDesc level = BoxLevel("solo", {10, 20});
    level.checksumBlocks = {{7}};
    ASSERT_FALSE(Write(level).empty());
    RemoveFile("levels/solo/solo.map");

    // With the .map gone, the path is taken as the name of a zone file without its extension. The
    // scene then takes its name and folder from that path, so the folder ends in solo_zones, not
    // solo.
    ASSERT_TRUE(GetScene().Load("levels/solo/solo_zones"));
    const Scene& scene = GetScene();
    EXPECT_EQ(Problems(), std::vector<std::string>{});
    EXPECT_STREQ(scene.GetName(), "solo_zones");
    EXPECT_STREQ(scene.m_folder.c_str(), "levels\\solo\\solo_zones\\");
    EXPECT_EQ(scene.m_zoneCount, 2u);
    EXPECT_EQ(scene.m_hullZoneCount, 2u);
    EXPECT_EQ(scene.m_checksum, ChecksumOf(level.checksumBlocks));
}

// A stop request ends the load before the next zone file of the .map; the
// next load, without a request, reads the level whole.
TEST_F(SceneLoadTest, AStopRequestEndsTheLoadBeforeTheNextZoneFile) {
    const std::string path = Write(BoxLevel("halt", {10, 20}));
    os::RequestStop();
    const bool loaded = GetScene().Load(path.c_str());
    // The request stays set until it is cleared, so it is cleared before anything is checked;
    // otherwise the second load below would stop as well.
    os::ClearStopRequest();
    EXPECT_FALSE(loaded);
    // A stop is asked for, so it is logged as a warning and not as an error, and the scene is left
    // empty and without a name, not half loaded.
    EXPECT_EQ(m_log.Count(LOG_WARNING, "Scene: load of 'levels/halt/halt' stopped by a stop request"), 1);
    EXPECT_EQ(GetScene().m_zoneCount, 0u);
    EXPECT_STREQ(GetScene().GetName(), "");
    EXPECT_EQ(Problems(), std::vector<std::string>{});

    ASSERT_TRUE(GetScene().Load(path.c_str()));
    EXPECT_EQ(GetScene().m_zoneCount, 2u);
}

// The zone model is referenced once by the scene and once by every zone
// while the level is loaded, and not at all after the unload; a load over
// a loaded level unloads it first rather than losing its zones.
TEST_F(SceneLoadTest, ModelReferencesFollowTheLoadedZones) {
    const std::string path = Write(BoxLevel("refs", {10, 20}));
    ASSERT_TRUE(GetScene().Load(path.c_str()));
    RenderModel* model = ModelManager::Instance()->Find("levels/refs/refs_zones");
    ASSERT_NE(model, nullptr);
    // One reference from the scene and one from each of the two zones.
    EXPECT_EQ(model->refs, 3);

    ASSERT_TRUE(GetScene().Load(path.c_str()));
    EXPECT_EQ(Problems(), std::vector<std::string>{});
    EXPECT_EQ(GetScene().m_zoneCount, 2u);
    EXPECT_EQ(GetScene().m_zoneModels.size(), 1u);
    // Still 3. If the second load had not let go of the first level, its references would have
    // been added on top and given 6.
    EXPECT_EQ(model->refs, 3);

    // The scene's own name as the path: the unload inside Load empties it.
    const std::string folder = GetScene().m_folder.c_str();
    PathString again(GetScene().m_folder.c_str());
    // The stored folder ends in a backslash, which is cut off to make it a scene path again. Load
    // is then handed a pointer into the very string its own unload empties, so it has to copy the
    // path first.
    again.SetLength(again.Length() - 1);
    GetScene().m_folder.Assign(again.c_str());
    ASSERT_TRUE(GetScene().Load(GetScene().m_folder.c_str()));
    EXPECT_STREQ(GetScene().m_folder.c_str(), folder.c_str());
    EXPECT_EQ(GetScene().m_zoneCount, 2u);

    GetScene().Unload();
    // The model stays with the manager at zero references, which is why the pointer can still be
    // read here.
    EXPECT_EQ(model->refs, 0);
    EXPECT_EQ(GetScene().m_checksum, kSceneChecksumStart);
    EXPECT_TRUE(GetScene().m_decalFolders.empty());
}

// Checksum chunks: only those of at least 28 bytes whose first word is 56
// count; shorter ones are ignored whatever they say.
TEST_F(SceneLoadTest, OnlyWholeTaggedChecksumChunksCount) {
    std::vector<uint8_t> whole(28, 0);
    levelgen::PatchU32(whole, 0, 56);
    // Every byte of the part that is hashed differs from the others, so a hash over a shifted
    // range would not match.
    for (size_t i = 8; i < 28; ++i) whole[i] = uint8_t(i);
    // This one has the right first word but only 24 bytes; the next has the full length but 57 in
    // front. Each breaks just one of the two conditions.
    std::vector<uint8_t> shortChunk(whole.begin(), whole.begin() + 24);
    std::vector<uint8_t> untagged = whole;
    levelgen::PatchU32(untagged, 0, 57);
    // The whole chunk comes last, so the two bad ones must neither end the search nor go into the
    // checksum, where they would change the seed for this one.
    const std::string path = Write(BoxLevel("sum", {10}), {{levelgen::kChunkChecksum, shortChunk},
                                                           {levelgen::kChunkChecksum, untagged},
                                                           {levelgen::kChunkChecksum, whole}});
    ASSERT_TRUE(GetScene().Load(path.c_str()));
    EXPECT_EQ(Problems(), std::vector<std::string>{});
    // The first 8 bytes are left out; the 20 bytes after them are hashed.
    EXPECT_EQ(GetScene().m_checksum, MurmurHash2(whole.data() + 8, 20, kSceneChecksumStart));
}

class SceneZoneTableTest : public SceneMemoryFixture {};

// A point in a hull zone's box but outside one of its planes is not in it:
// the open zone around it answers.
TEST_F(SceneZoneTableTest, FindZoneTestsHullPlanesAndThenOpenBoxes) {
    levelgen::LevelDesc level;
    level.name = "find";
    levelgen::ZoneDesc hull = levelgen::MakeBoxZone(5, {0, 0, 0, 10, 10, 10}, true, 1);
    // A point is inside when its dot product with the normal is at least the distance: x = 8 gives
    // -8 and is still in, x = 9 gives -9 and is out.
    hull.planes.push_back({{-1, 0, 0}, -8}); // x <= 8 only
    level.zones.push_back(hull);
    level.zones.push_back(levelgen::MakeBoxZone(2, {-10, -10, -10, 20, 20, 20}, false, 0));
    ASSERT_TRUE(LoadInMemory(level));
    const Scene& scene = GetScene();
    ASSERT_EQ(scene.m_zoneCount, 2u);
    // Sorted by index: the open zone (2) is slot 0, the hull zone (5) slot 1.
    EXPECT_EQ(scene.m_zones[0].m_index, 2u);
    EXPECT_EQ(scene.m_hullZoneCount, 1u);
    // The hull list points into the zone table, so it has to be built after the sorting; here its
    // only entry is slot 1.
    EXPECT_EQ(scene.m_hullZones[0], &scene.m_zones[1]);
    struct Case {
        Vec3 point;
        int slot;
    };
    // (0, 0, 0) lies in both boxes, and the hull zone wins although the open zone has the lower
    // slot. (20, 20, 20) is a corner of the open box and still belongs to it, while x = 21 is in
    // no zone and gives -1.
    const Case cases[] = {
        {{4, 5, 5}, 1}, {{8, 5, 5}, 1}, {{9, 5, 5}, 0}, {{0, 0, 0}, 1}, {{20, 20, 20}, 0}, {{21, 0, 0}, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.point.x);
        EXPECT_EQ(scene.FindZone(c.point), c.slot);
    }
    EXPECT_EQ(Problems(), std::vector<std::string>{});
}

// The table's scratch arrays are sized from the largest zone and the total.
TEST_F(SceneZoneTableTest, FinishLoadSizesTheScratchArrays) {
    levelgen::LevelDesc level;
    level.name = "sizes";
    // Each level of depth splits a node in four, so depth 2 makes 1 + 4 + 16 = 21 nodes, 16 of
    // them leaves.
    level.zones.push_back(levelgen::MakeBoxZone(1, {0, 0, 0, 10, 10, 10}, true, 2));  // 5 + 16 nodes
    level.zones.push_back(levelgen::MakeBoxZone(3, {10, 0, 0, 20, 10, 10}, true, 0)); // 1 node
    ASSERT_TRUE(LoadInMemory(level));
    const Scene& scene = GetScene();
    // 21 + 1 nodes, and 16 + 1 leaves, because the root of a zone of depth 0 is itself a leaf.
    EXPECT_EQ(scene.m_nodeTotal, 22u);
    EXPECT_EQ(scene.m_leafCount, 17u);
    EXPECT_GE(scene.m_nodeQueue.size(), 22u);
    // 42 is twice the 21 nodes of the largest zone, while the node queue has to hold at least the
    // 22 nodes of all zones together.
    EXPECT_EQ(scene.m_leafScratch.size(), 42u);
    EXPECT_EQ(scene.m_zones[1].m_slot, 1u);
}

} // namespace
} // namespace kyv::test
