// The resource logs over the recording device and a fixture material
// folder: the six-line header of every log, paths that cannot be written,
// the texture log's order and its "nothing" sections, the waste of buffer
// pools, and the render-queue dump, which lists only passes with objects and
// is written by the draw after a request.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "MaterialTestSupport.h"
#include "RenderTestSupport.h"
#include "core/FileServer.h"
#include "platform/crash/CrashReporter.h"
#include "render/Geometry.h"
#include "render/Material.h"
#include "render/MaterialManager.h"
#include "render/RenderQueue.h"
#include "render/RenderStats.h"
#include "render/ShaderParams.h"
#include "render/TextureManager.h"

namespace kyv::rend::test {
namespace {

constexpr uint32_t kLogsFormatX = 1; // 12-byte vertices
constexpr const char* kHeaderRule =
    "-==- -==- -==- -==- -==- -==- -==- -==- -==- -==- -==- -==- -==- -==- -==-";

// A file that cannot be opened gives an empty string rather than an error, so callers notice it
// through their checks on the lines.
std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Newlines are dropped, and a final newline adds no extra entry: "a\n\n" gives "a" and "". The
// last entry is therefore the last line written, which the check on the grand total relies on.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Compares whole lines, so column padding and trailing blanks in the expected text must match
// exactly.
bool Has(const std::vector<std::string>& texts, const std::string& wanted) {
    for (const std::string& text : texts)
        if (text == wanted) return true;
    return false;
}

// Builds the material folder and its cache once for the suite, and starts the renderer with a
// device again for each test. Objects made by the helpers go into the member vectors, which
// TearDown empties.
class ResourceLogsTest : public RenderFixture {
protected:
    // This hides the base class's static function of the same name, so the base version must be
    // called explicitly, and first. Problems with the index or the cache are stored in
    // s_buildError, and each test's SetUp then reports them.
    static void SetUpTestSuite() {
        RenderFixture::SetUpTestSuite();
        s_folder = new MaterialDataFolder;
        s_folder->CopyBundled();
        // copy_file creates no directories and throws if the target exists, so materials/misc must
        // be there, without solid.mmp, once CopyBundled is done.
        std::filesystem::copy_file(std::string(KYV_LAID_OUT_DATA) + "/materials/misc/solid.mmp",
                                   s_folder->Data() + "/materials/misc/solid.mmp");
        if (!s_folder->Index())
            s_buildError = "the fixture folder is not indexed";
        else
            s_buildError = BuildFixtureCache(*s_folder, /*linkCheck=*/false);
    }
    // Undoes the suite set-up in reverse: the file server is shut down before the folder is
    // deleted, and the base class's clean-up comes last.
    static void TearDownTestSuite() {
        GetFileServer()->Shutdown();
        ReadBuffers::Create();
        s_folder->RestoreDirectory();
        delete s_folder;
        s_folder = nullptr;
        RenderFixture::TearDownTestSuite();
    }

    void SetUp() override {
        ASSERT_EQ(s_buildError, "");
        RenderFixture::SetUp();
        // Must follow the base SetUp, which installs TestFileLoader; left in place, that loader
        // would look for patterns in the empty in-memory table.
        Lexan::SetFileLoader(nullptr); // patterns come through the file server
        ASSERT_TRUE(CreateDevice(128, 128, false));
        ASSERT_GT(GetMaterialManager()->Init(), 0u);
        InitAfterDevice();
        ASSERT_TRUE(BindDeviceToCurrentThread());
        // The log folder is created for each test and removed in TearDown, so a log left by one
        // test cannot satisfy the next one's checks.
        m_out = s_folder->Root() + "/logs";
        std::filesystem::create_directories(m_out);
    }

    // Instances, geometries and textures are given back while the renderer is still running,
    // because the base TearDown calls Shutdown.
    void TearDown() override {
        for (MaterialInstance* instance : m_instances) ReleaseInstance(instance);
        m_instances.clear();
        for (Geometry* geometry : m_geometries) DestroyGeometry(geometry);
        m_geometries.clear();
        for (Texture* texture : m_textures) ReleaseTexture(texture);
        m_textures.clear();
        std::error_code ignored;
        std::filesystem::remove_all(m_out, ignored);
        RenderFixture::TearDown();
    }

    std::string Out(const char* name) const { return m_out + "/" + name; }

    // Builds a unit square at depth z from 4 vertices and 6 indices. The tests of the buffer logs
    // depend on these counts: 4 vertices of 12 bytes take 48 bytes.
    Geometry* NewQuad(float z) {
        Geometry* g = CreateGeometry(4, 6, kPrimTriangleList, kLogsFormatX);
        EXPECT_NE(g, nullptr);
        if (!g) return nullptr;
        // Registered before Lock, so the geometry is still destroyed in TearDown if locking fails.
        m_geometries.push_back(g);
        GeometryWriter* w = g->Lock(-1, 0, 0, -1, 0);
        EXPECT_NE(w, nullptr);
        if (!w) return g;
        const float corners[4][2] = {{0, 0}, {0, 1}, {1, 1}, {1, 0}};
        for (const auto& c : corners) w->WriteElement(kSlotPosition, c[0], c[1], z, 1);
        // Two triangles, 0-1-2 and 2-3-0, share the diagonal between corners 0 and 2.
        for (uint16_t i : {0, 1, 2, 2, 3, 0}) w->WriteIndex(i);
        g->Unlock();
        return g;
    }

    // The pattern name is the path below materials with a backslash and no extension, so
    // "misc\\solid" stands for misc/solid.mmp. Returns null, with a test failure recorded, if the
    // pattern or the instance is missing.
    MaterialInstance* NewSolid() {
        MaterialPattern* pattern = GetMaterialManager()->FindPattern("misc\\solid");
        EXPECT_NE(pattern, nullptr);
        if (!pattern) return nullptr;
        MaterialInstance* instance = CreateMaterialInstance(MaterialPattern::CreateMaterial(pattern));
        EXPECT_NE(instance, nullptr);
        if (!instance) return nullptr;
        // Takes the reference that TearDown gives back through ReleaseInstance.
        AddRefInstance(instance);
        m_instances.push_back(instance);
        return instance;
    }

    static MaterialDataFolder* s_folder;
    // Empty means that the folder and its cache were built.
    static std::string s_buildError;
    std::string m_out;
    std::vector<MaterialInstance*> m_instances;
    std::vector<Geometry*> m_geometries;
    std::vector<Texture*> m_textures;
};

MaterialDataFolder* ResourceLogsTest::s_folder = nullptr;
std::string ResourceLogsTest::s_buildError;

// The four writers share one signature, so a single table drives them all and only the category
// text differs between headers.
TEST_F(ResourceLogsTest, EveryLogOpensWithTheSixLineHeaderAndUnwritablePathsAreRefused) {
    struct Case {
        const char* file;
        bool (*write)(const char*);
        const char* category;
    };
    const Case cases[] = {
        {"textures.log", &DumpTexturesLog, "Loaded textures info"},
        {"vb.log", &DumpVbStats, "Existing vertex buffers info"},
        {"ib.log", &DumpIbStats, "Existing index buffers info"},
        {"queue.log", &DumpRenderQueue, "Render queue dumping"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.category);
        ASSERT_TRUE(c.write(Out(c.file).c_str()));
        const std::vector<std::string> lines = Lines(ReadText(Out(c.file)));
        // Line index 6 is read below, so at least seven lines are needed before indexing.
        ASSERT_GE(lines.size(), 7u);
        EXPECT_EQ(lines[0], kHeaderRule);
        EXPECT_EQ(lines[1], "-==");
        EXPECT_EQ(lines[2], std::string("-== Log category  : ") + c.category);
        EXPECT_EQ(lines[3], std::string("-== Build         : ") + crash::GetBuildText());
        EXPECT_EQ(lines[4], "-==");
        EXPECT_EQ(lines[5], kHeaderRule);
        EXPECT_EQ(lines[6], "");

        // A folder in place of the file, an empty and a missing name.
        EXPECT_FALSE(c.write(m_out.c_str()));
        EXPECT_FALSE(c.write(""));
        EXPECT_FALSE(c.write(nullptr));
    }
}

TEST_F(ResourceLogsTest, TheTextureLogSortsEachKindBySizeAndPrintsNothingForEmptyKinds) {
    // Created in the order 64x64, 16x16, 32x16, which is neither ascending nor descending, so the
    // order checked below cannot simply be the order of creation.
    for (const auto& [name, width, height] : {std::tuple{"big", 64u, 64u}, std::tuple{"small", 16u, 16u},
                                              std::tuple{"wide", 32u, 16u}}) {
        Texture* texture = CreateDynamicTexture(name, width, height, DYNTEX_A8R8G8B8, false);
        ASSERT_NE(texture, nullptr);
        // Adds a reference for the test to hold; ReleaseTexture in TearDown gives it back.
        texture->refs.fetch_add(1);
        m_textures.push_back(texture);
    }
    ASSERT_TRUE(DumpTexturesLog(Out("textures.log").c_str()));
    const std::string text = ReadText(Out("textures.log"));
    const std::vector<std::string> lines = Lines(text);

    // The three dynamic textures, smallest first (beside the renderer's own
    // white texel when the shared rectangles were made).
    const int dynamic = 3 + (GetWhiteTexture() != nullptr ? 1 : 0);
    EXPECT_TRUE(Has(lines, "Dynamic 2D textures: " + std::to_string(dynamic)));
    // The sizes are searched from this heading onwards, so that equal text in an earlier section
    // cannot match.
    const size_t section =
        text.find("** 2D dynamic textures ( " + std::to_string(dynamic) + " entries ) **");
    ASSERT_NE(section, std::string::npos);
    const size_t small = text.find("16x16", section), wide = text.find("32x16", section),
                 big = text.find("64x64", section);
    ASSERT_NE(small, std::string::npos);
    ASSERT_NE(wide, std::string::npos);
    ASSERT_NE(big, std::string::npos);
    EXPECT_LT(small, wide);
    EXPECT_LT(wide, big);
    // 16 x 16 texels at 4 bytes each make 1024 bytes, or 1.00 Kb. The log shows the name "small"
    // with the prefix dyntexture_.
    EXPECT_TRUE(Has(lines, "  A8R8G8B8        16x16           1024 ( 1.00 Kb)         None    dyntexture_small"));

    // No volume textures: both volume kinds list "nothing" with a zero total.
    for (const char* kind : {"Volume textures", "Dynamic volume textures"}) {
        SCOPED_TRACE(kind);
        const std::string section = std::string("** ") + kind + " ( 0 entries ) **\n";
        const size_t at = text.find(section);
        ASSERT_NE(at, std::string::npos);
        // Cut at the section heading, so rest[0] is the heading itself, rest[1] the column titles,
        // rest[3] the body and rest[5] the total.
        const std::vector<std::string> rest = Lines(text.substr(at));
        ASSERT_GE(rest.size(), 6u);
        EXPECT_EQ(rest[1], "   Format       Resolution              ApproxSize          File");
        EXPECT_EQ(rest[3], "nothing");
        EXPECT_EQ(rest[5], std::string("Total ApproxSize for ") + kind + ": 0 (0.00 Kb / 0.00 Mb)");
    }
    // rfind with position 0 tests for a prefix only; the figure after it is left open, because the
    // renderer may hold textures of its own.
    EXPECT_EQ(lines.back().rfind("Total ApproxSize for all textures: ", 0), 0u);
}

TEST_F(ResourceLogsTest, TheConsoleSummaryGivesEveryKindAndTheTotal) {
    // Opened after set-up, so console lines from starting the renderer do not disturb the exact
    // count below.
    kyv::test::LogCapture console(LOG_CONSOLE);
    ShowTexturesStats();
    const std::vector<std::string> texts = console.Texts();
    ASSERT_EQ(texts.size(), 11u); // kinds 0 to 8, the rule, the total
    const char* const kinds[] = {"2D textures",       "2D dynamic textures",     "2D render target textures",
                                 "What is that???",   "Cube maps",               "Dynamic cube maps",
                                 "Cube map render targets", "Volume textures",   "Dynamic volume textures"};
    for (size_t kind = 0; kind < 9; ++kind) {
        SCOPED_TRACE(kinds[kind]);
        char start[64];
        // Titles are padded on the right to 25 characters, which the longest, "2D render target
        // textures", fills exactly. Only the start of each row is compared, since the entry counts
        // can vary.
        std::snprintf(start, sizeof start, "^2%-25s ^7( ", kinds[kind]);
        EXPECT_EQ(texts[kind].rfind(start, 0), 0u) << texts[kind];
    }
    // Kind 3 is expected to be empty, so its whole row can be compared, padding included.
    EXPECT_EQ(texts[3], "^2What is that???           ^7( 0 entries ): ^3                   0 (0.00 Kb / 0.00 Mb)");
    EXPECT_EQ(texts[9].rfind("^6====", 0), 0u);
    EXPECT_EQ(texts[10].rfind("^6Total ApproxSize for all textures: ", 0), 0u);
}

// The pool is built by hand and passed straight to WriteBufferLog, so the result does not depend
// on what the buffers manager holds.
TEST_F(ResourceLogsTest, AStaticPoolHoldingOneFreeBatchWastesAllOfIt) {
    struct Case {
        bool index;
        uint32_t stride;
        const char* freeLine;
    };
    // The vertex row has a byte column, 100 x 12 = 1200, while the index row shows only start,
    // count and the used flag.
    const Case cases[] = {
        {false, 12, "-1          --            0         100           1200           false"},
        {true, 2, "        0         100         false"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index ? "index pool" : "vertex pool");
        BufferPoolInfo pool;
        pool.stride = c.stride;
        pool.capacity = 100;
        BufferBatchInfo batch;
        // Only the count is set; the expected rows show that the other defaults describe a free
        // batch starting at 0. It covers 100 of the pool's 100 elements, hence 100.000% waste.
        batch.count = 100;
        pool.batches.push_back(batch);
        ASSERT_TRUE(WriteBufferLog(Out("pool.log").c_str(), c.index, {pool}));
        const std::vector<std::string> lines = Lines(ReadText(Out("pool.log")));
        EXPECT_TRUE(Has(lines, c.freeLine));
        EXPECT_TRUE(Has(lines, "waste - 100.000%"));
        EXPECT_TRUE(Has(lines, "\twasted -        100.000%"));
    }
}

TEST_F(ResourceLogsTest, TheBufferLogsShowTheUsedAndFreeBatchesOfTheManagersPools) {
    Geometry* quad = NewQuad(0.0f);
    ASSERT_NE(quad, nullptr);
    // The start positions are read from the manager rather than assumed to be 0, so the expected
    // rows still fit if something else was allocated first.
    const BufferRange* vertices = GetBuffersManager()->Range(quad->StreamRange(0));
    const BufferRange* indices = GetBuffersManager()->Range(quad->IndexRange());
    ASSERT_NE(vertices, nullptr);
    ASSERT_NE(indices, nullptr);
    ASSERT_TRUE(DumpVbStats(Out("vb.log").c_str()));
    ASSERT_TRUE(DumpIbStats(Out("ib.log").c_str()));
    const std::vector<std::string> vb = Lines(ReadText(Out("vb.log"))), ib = Lines(ReadText(Out("ib.log")));

    // The quad's batches name its stream binding and format; each pool's
    // ring ends in the free rest of the buffer.
    char line[160];
    // The quad's 4 vertices of 12 bytes give the 48. Printing an empty string with %26s appends 26
    // blanks, which are needed because Has compares whole lines.
    std::snprintf(line, sizeof line, " 0           X        %5u           4             48            true%26s",
                  vertices->start, "");
    EXPECT_TRUE(Has(vb, line)) << line;
    std::snprintf(line, sizeof line, "    %5u           6          true%26s", indices->start, "");
    EXPECT_TRUE(Has(ib, line)) << line;
    // The first free element follows the quad: with both starts at 0, the free rows begin at
    // vertex 4 and index 6. The rest of the capacity is free, and for vertices it is also given in
    // bytes, 12 for each.
    const uint32_t vertexEnd = vertices->start + 4, indexEnd = indices->start + 6;
    std::snprintf(line, sizeof line, "-1          --        %5u       %5u       %8u           false", vertexEnd,
                  kStaticVertexCapacity - vertexEnd, (kStaticVertexCapacity - vertexEnd) * 12);
    EXPECT_TRUE(Has(vb, line)) << line;
    std::snprintf(line, sizeof line, "    %5u       %5u         false", indexEnd, kStaticIndexCapacity - indexEnd);
    EXPECT_TRUE(Has(ib, line)) << line;
}

TEST_F(ResourceLogsTest, TheQueueDumpListsOnlyPassesWithObjects) {
    MaterialInstance* solid = NewSolid();
    ASSERT_NE(solid, nullptr);
    for (float z : {0.0f, 0.5f}) {
        Geometry* quad = NewQuad(z);
        ASSERT_NE(quad, nullptr);
        // The 2.5 comes back as "02.50" in the object rows counted below.
        SubmitObject(0, quad, solid, 0, 0, 2.5f, 0, 0, 0, 0);
    }
    // Exactly 2, so nothing else was in the queue before the two submits.
    ASSERT_EQ(GetRenderObjectCount(), 2u);
    ASSERT_TRUE(DumpRenderQueue(Out("queue.log").c_str()));
    const std::string text = ReadText(Out("queue.log"));
    const std::vector<std::string> lines = Lines(text);

    EXPECT_TRUE(Has(lines, "Pass - opacity; subpass - 0 "));
    EXPECT_TRUE(Has(lines, "Render objects in pass: 2"));
    EXPECT_TRUE(Has(lines, "Total render objects: 2"));
    for (const char* pass : {"shadow", "cubemap_processing", "transparency", "heathaze"}) {
        SCOPED_TRACE(pass);
        // The semicolon ends the pass name in the heading, so this rules out the pass with any
        // subpass number.
        EXPECT_EQ(text.find(std::string("Pass - ") + pass + ";"), std::string::npos);
    }
    // Both quads use the same material and the same 2.5, so their rows match the same text and
    // have to be counted; Has could not tell one row from two.
    size_t objects = 0;
    for (const std::string& line : lines)
        if (line.find("02.50                                  misc\\solid") != std::string::npos) ++objects;
    EXPECT_EQ(objects, 2u) << text;
    // Empties the queue before TearDown releases the instance and destroys the quads that were
    // submitted.
    ClearRenderQueue();
}

// The request carries only the path; the file and the console message are checked after
// DrawRenderQueue has run, for a path that can be written and then for one that cannot.
TEST_F(ResourceLogsTest, ARequestedDumpIsWrittenByTheNextDrawAndAFailureIsReported) {
    const std::string path = Out("requested.log");
    RequestRenderQueueDump(path.c_str());
    DrawRenderQueue(0);
    EXPECT_TRUE(std::filesystem::exists(path));
    EXPECT_TRUE(Has(m_log.Texts(LOG_CONSOLE), "Dump complete"));

    // A second capture starts empty, whereas m_log already holds the first dump's "Dump complete",
    // which would break the last check.
    kyv::test::LogCapture failures(LOG_CONSOLE);
    RequestRenderQueueDump(m_out.c_str()); // a folder cannot be written as a file
    DrawRenderQueue(0);
    EXPECT_TRUE(Has(failures.Texts(), "^1failed to write '" + m_out + "'"));
    EXPECT_FALSE(Has(failures.Texts(), "Dump complete"));
}

} // namespace
} // namespace kyv::rend::test
