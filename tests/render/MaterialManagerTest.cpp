// The material manager on the recording device: start-up over a data folder,
// the shader cache's checks, shader lookups, reloads and generations, sort-id
// renumbering, the written cache and the device client.
#include "MaterialManagerTestSupport.h"

#include "core/PackageWriter.h"
#include "core/ReadBuffers.h"
#include "render/Material.h"
#include "render/RenderTargets.h"
#include "render/ShaderCacheInternal.h"

namespace kyv::rend::test {
namespace {

// Init returns 0 both when there is no usable cache and when there are no patterns. This message
// is what tells the two apart in the tests.
constexpr const char* kFatalCache = "Can't load proper shaders cache file. Can't continue.";

// The pixel shader's defines are out of order, and A has no value. The cache fixture holds the
// matching shader under the key "test A=1 B=2", with the names sorted and A given as 1.
constexpr const char* kPatternA =
    "vertex XT\n"
    "params 1\n"
    "param UserParam0_Float4 { float4 perInstance default (1 0 0 1) }\n"
    "technique main {\n"
    "  pass opacity\n"
    "  vertex_states { shader test }\n"
    "  pixel_states { shader test define B 2 define A }\n"
    "}\n";
// Neither parameters nor a render pass are given. The text ends after a complete technique, so a
// test can append another one to it.
constexpr const char* kPatternB =
    "vertex XT\n"
    "technique main {\n"
    "  vertex_states { shader test }\n"
    "  pixel_states { shader test }\n"
    "}\n";
// The two tables of the same name differ in length, 2 values against 1, so the count is enough to
// see which of them was kept.
constexpr const char* kTables =
    "table wave { 2 { 0 1 } }\n"
    "unrelated tokens 1 2 3\n"
    "table wave { 1 { 5 } }\n";

FixtureShader MakeFixtureShader(gfx::ShaderStage stage, std::vector<std::string> keys,
                                std::vector<gfx::ShaderConstant> constants = {}) {
    FixtureShader s;
    s.stage = stage;
    s.keys = std::move(keys);
    s.constants = std::move(constants);
    return s;
}

// Three entries with four names: the second shader is stored once under two keys. A key ending in
// _v belongs to a vertex shader. PutShaderData stores the two default shaders ahead of these, so
// in the cache test_v is entry 2, test is entry 3 and other is entry 4.
std::vector<FixtureShader> TestShaders() {
    return {MakeFixtureShader(gfx::ShaderStage::Vertex, {"test_v"}, {Constant("ViewProjMatrix", 0, 4)}),
            MakeFixtureShader(gfx::ShaderStage::Pixel, {"test", "test A=1 B=2"},
                              {Constant("UserParam0_Float4", 0)}),
            MakeFixtureShader(gfx::ShaderStage::Pixel, {"other"})};
}

class MaterialManagerTest : public MaterialDataFixture {
protected:
    // A pattern's name is its path below materials, in lower case, with backslashes and without
    // the extension: misc/B.mmp becomes misc\b. The tables file adds no pattern, so Init counts 2.
    void PutPatterns() {
        Put("materials/a.mmp", kPatternA);
        Put("materials/misc/B.mmp", kPatternB);
        Put("materials/tables.mmt", kTables);
    }
    uint32_t CreateCalls() {
        return uint32_t(Rec()->CountCalls(Call::CreatePixelShader) + Rec()->CountCalls(Call::CreateVertexShader));
    }
};

TEST_F(MaterialManagerTest, InitLoadsTheCacheTablesAndPatterns) {
    PutShaderData(TestShaders());
    PutPatterns();
    ASSERT_EQ(Manager()->Init(), 2u);
    EXPECT_STREQ(Manager()->Status(), "GLOBAL");
    // The two default shaders and the three of TestShaders make 5 entries. They have 6 names,
    // because one pixel shader carries two.
    EXPECT_EQ(Manager()->CacheEntryCount(), 5u);
    EXPECT_EQ(Manager()->NameRecordCount(), 6u);
    EXPECT_TRUE(Manager()->Patterns().count("a"));
    EXPECT_TRUE(Manager()->Patterns().count("misc\\b"));
    // The lookup ignores case and takes either slash. It is compared with the default pattern
    // because a failed lookup returns that pattern and not null.
    EXPECT_NE(Manager()->FindPattern("MISC/B"), Manager()->DefaultPattern());
    // The first table of a name wins; other tokens of the file are passed over.
    const ValueTable* wave = FindValueTable("wave");
    ASSERT_NE(wave, nullptr);
    EXPECT_EQ(wave->count, 2u);
    EXPECT_FALSE(m_log.Contains(LOG_ERROR | LOG_FATAL, ""));

    // A second call answers at once, without reading the folder again.
    Remove("materials/a.mmp");
    EXPECT_EQ(Manager()->Init(), 2u);
}

TEST_F(MaterialManagerTest, InitStopsWithoutAProperCache) {
    // The status separates two kinds of failure. UNUSE means that no cache could be read: no map,
    // no file behind it, or a file with another tag. GLOBAL_OLD means that a cache was found but
    // the shader sources have changed since it was built, either by an edit or by an added file.
    // Start-up stops in both cases.
    const struct {
        const char* what;
        void (*damage)(MaterialManagerTest*);
        const char* status;
    } cases[] = {
        {"no cache map", [](MaterialManagerTest* t) { t->Remove("shaders_cache/cacheMap.dat"); }, "UNUSE"},
        {"no cache file", [](MaterialManagerTest* t) { t->Remove("shaders_cache/fixture.sc7"); }, "UNUSE"},
        {"map names another file",
         [](MaterialManagerTest* t) { t->Put("shaders_cache/cacheMap.dat", "\"shaders_cache\\none.sc7\""); }, "UNUSE"},
        {"other tag", [](MaterialManagerTest* t) { t->PutBytes("shaders_cache/fixture.sc7", {'S', 'C', '6', 0, 0, 0, 0, 0}); },
         "UNUSE"},
        {"shader edited after the build", [](MaterialManagerTest* t) { t->Put("shaders/test.fx", "// edited\n"); },
         "GLOBAL_OLD"},
        {"shader added after the build", [](MaterialManagerTest* t) { t->Put("shaders/new.ps", "// new\n"); },
         "GLOBAL_OLD"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each row gets a fresh manager and freshly written files, because the row before it has
        // damaged or removed some of them. The damage comes after the files are written and before
        // Init reads them.
        ShutdownMaterials();
        CreateMaterialManager();
        PutShaderData(TestShaders());
        PutPatterns();
        c.damage(this);
        m_log.Clear();
        EXPECT_EQ(Manager()->Init(), 0u);
        EXPECT_TRUE(m_log.Has(LOG_FATAL, kFatalCache));
        EXPECT_STREQ(Manager()->Status(), c.status);
        // The patterns are in the folder but are not read: Init gives up before it reaches them.
        EXPECT_EQ(Manager()->PatternCount(), 0u);
        // The next set-up does not overwrite this extra source, and it would change the source
        // hash, so it has to be taken away by hand.
        Remove("shaders/new.ps");
    }
}

// The cache's code reaches the driver: a map that points outside the data
// folders, at a sound cache lying there, must not get it loaded.
TEST_F(MaterialManagerTest, ACacheNamedOutsideTheDataFoldersCountsAsMissing) {
    const std::string outside = Folder().Root() + "/outside.sc7";
    // The name has 14 + 300 + 4 = 318 characters. It stays inside the data folder, so its length
    // is what gets it refused.
    const std::string tooLong = "shaders_cache/" + std::string(300, 'x') + ".sc7";
    const struct {
        const char* what;
        std::string name;
    } cases[] = {
        {"absolute path", outside},
        {"absolute path, quoted with blanks", " " + outside},
        {"climbs out of the data folder", "..\\outside.sc7"},
        {"a drive", "C:\\outside.sc7"},
        {"longer than a path", tooLong},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ShutdownMaterials();
        CreateMaterialManager();
        PutShaderData(TestShaders());
        PutPatterns();
        // The same sound cache inside and outside the data folder.
        const std::vector<uint8_t> cache = EncodeShaderCache(Image(DefaultShaders()));
        // The stream is a temporary that closes at the end of this statement, so the whole file is
        // on disk before Init runs.
        std::ofstream(outside, std::ios::binary)
            .write(reinterpret_cast<const char*>(cache.data()), std::streamsize(cache.size()));
        // This replaces the map that PutShaderData has just written, so it has to come after that
        // call.
        Put("shaders_cache/cacheMap.dat", "\"" + c.name + "\"\n");
        m_log.Clear();
        EXPECT_EQ(Manager()->Init(), 0u);
        // The message shows that the name itself was refused. The UNUSE status alone would not,
        // since a file that simply is not there gives the same one.
        EXPECT_TRUE(m_log.Contains(LOG_ERROR, "which is not a data name"));
        EXPECT_TRUE(m_log.Has(LOG_FATAL, kFatalCache));
        EXPECT_STREQ(Manager()->Status(), "UNUSE");
        EXPECT_EQ(Manager()->CacheEntryCount(), 0u);
    }
}

// A package in the data folder whose files (names as the index holds them)
// win over the folder's own.
std::vector<uint8_t> PackageOf(const std::vector<std::pair<const char*, std::string>>& files) {
    PackageWriter writer;
    // The files get rising times from a fixed start, so the package does not depend on the clock.
    uint64_t time = 0x01D0000000000000ull;
    // The function returns a value, which rules out ASSERT: a failed step is reported and the
    // building goes on.
    for (const auto& [name, text] : files)
        EXPECT_TRUE(writer.AddFile(name, text.data(), uint32_t(text.size()), time++));
    PackageImage image;
    std::vector<uint8_t> data, head;
    // The order is fixed by the data flow: Build fills the image and the file data, and the head
    // is encoded from that image. In the package the head comes first and the data follows it.
    EXPECT_TRUE(writer.Build(&image, &data) && EncodePackageHead(image, &head)) << writer.GetError();
    head.insert(head.end(), data.begin(), data.end());
    return head;
}

// Packaged files are read through the file server's buffers, not straight
// from the disk: an empty one there is refused before anything is copied,
// wherever the manager reads it.
TEST_F(MaterialManagerTest, EmptyPackagedFilesAreRefused) {
    // The first two rows hide a good file of the folder behind an empty one in the package, so
    // start-up must stop although a sound copy lies beside it. In the third row the empty file is
    // an extra shader source, which must not stop anything.
    const struct {
        const char* what;
        const char* name;
        bool loads;
    } cases[] = {
        {"empty cache map", "shaders_cache\\cachemap.dat", false},
        {"empty cache", "shaders_cache\\fixture.sc7", false},
        // Adds no bytes to the source hash: the cache made without it holds.
        {"empty shader source read first", "shaders\\a_empty.fx", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ShutdownMaterials();
        // The data folder is emptied between rows, because the package of the row before would
        // otherwise go on hiding its file. The old manager is shut down before that and the new
        // one is made after it.
        Folder().ResetData();
        CreateMaterialManager();
        PutBytes("packed.pak", PackageOf({{c.name, ""}}));
        PutShaderData(TestShaders());
        PutPatterns();
        m_log.Clear();
        EXPECT_EQ(Manager()->Init(), c.loads ? 2u : 0u);
        EXPECT_EQ(m_log.Has(LOG_FATAL, kFatalCache), !c.loads);
        EXPECT_STREQ(Manager()->Status(), c.loads ? "GLOBAL" : "UNUSE");
    }
}

TEST_F(MaterialManagerTest, InitFailsWithoutPatterns) {
    PutShaderData(TestShaders());
    // This 0 is the number of patterns found, not a cache failure: the shader data is in place and
    // the message is the one about pattern files.
    EXPECT_EQ(Manager()->Init(), 0u);
    EXPECT_TRUE(m_log.Has(LOG_ERROR, "There is no vilid .mmp files in 'materials\\' folder"));
}

TEST_F(MaterialManagerTest, ADamagedCacheIsReportedAndTheLoadedOneKept) {
    PutShaderData(TestShaders());
    PutPatterns();
    ASSERT_EQ(Manager()->Init(), 2u);
    ASSERT_EQ(Manager()->CacheEntryCount(), 5u);

    std::vector<uint8_t> bytes = EncodeShaderCache(Image(TestShaders()));
    // One missing byte at the end leaves the start of the file, with its tag and hashes, as it
    // was. The load therefore gets past those checks and fails on the body.
    bytes.pop_back();
    PutBytes("shaders_cache/fixture.sc7", bytes);
    // The result is true although the file was refused. It is false when the sources no longer
    // match the cache, as the test of the saved cache shows, so a caller cannot take true to mean
    // that new entries were read.
    EXPECT_TRUE(Manager()->LoadShaderCache());
    EXPECT_TRUE(m_log.Has(LOG_ERROR, "Shader cache file 'shaders_cache\\fixture.sc7' damaged"));
    // The new file is decoded and rejected before the old entries are given up, so shaders can
    // still be looked up in them.
    EXPECT_EQ(Manager()->CacheEntryCount(), 5u);
    EXPECT_NE(Manager()->GetShader("other", nullptr, 0, false), nullptr);
}

TEST_F(MaterialManagerTest, ADamagedCacheAtStartUpLeavesTheCacheEmpty) {
    PutShaderData(TestShaders());
    PutPatterns();
    ShaderCacheImage image = Image(TestShaders());
    // The last entry is repeated until the image has 3 + 2600 = 2603 entries. The file is complete
    // and its hashes match, so Init gets past the start-up checks and meets the problem while
    // reading the entries.
    for (int i = 0; i < 2600; ++i)
        image.entries.push_back(image.entries.back());
    PutBytes("shaders_cache/fixture.sc7", EncodeShaderCache(image));
    // A damaged body does not stop start-up the way a missing or outdated cache does: both
    // patterns are loaded and the cache is simply empty, as there was no earlier one to keep.
    EXPECT_EQ(Manager()->Init(), 2u);
    EXPECT_TRUE(m_log.Has(LOG_ERROR, "Shader cache file 'shaders_cache\\fixture.sc7' damaged"));
    EXPECT_EQ(Manager()->CacheEntryCount(), 0u);
}

TEST_F(MaterialManagerTest, ACacheOfAnotherGlobalFxIsNotRead) {
    PutShaderData(TestShaders());
    PutPatterns();
    Put("shaders/global.fx", std::string(kFixtureGlobalFx) + "// changed\n");
    // The source hash now includes the changed global.fx: write the cache
    // again with the new source hash but the old global.fx hash.
    PutCache(EncodeShaderCache(Image(TestShaders())));
    // Two hashes are checked with different results. The source hash matches, so the status is
    // GLOBAL and Init carries on; the global.fx hash does not, so no entry is taken over.
    ASSERT_EQ(Manager()->Init(), 2u);
    EXPECT_STREQ(Manager()->Status(), "GLOBAL");
    EXPECT_EQ(Manager()->CacheEntryCount(), 0u);
    EXPECT_EQ(Manager()->GetShader("test", nullptr, 0, false), nullptr);
    // The source file exists but the cache has nothing for it, so the lookup asks for a compile.
    // This is the fatal line, not the error for an unknown file.
    EXPECT_TRUE(m_log.Has(LOG_FATAL, "Try to compile shader test"));
}

TEST_F(MaterialManagerTest, CachedShadersAreCreatedOnceAndSharedByTheirNames) {
    PutShaderData(TestShaders());
    PutPatterns();
    ASSERT_EQ(Manager()->Init(), 2u);
    // Cleared after Init, so the count below belongs to the lookups alone.
    Rec()->ClearCalls();

    // With the defines the key is "test A=1 B=2", without them it is "test". Both are names of one
    // cache entry, so the same record comes back, and three lookups lead to a single device
    // shader. The capital in "Test" makes no difference.
    const ShaderDefine defines[] = {{"A", "1"}, {"B", "2"}};
    ShaderRecord* plain = Manager()->GetShader("Test", nullptr, 0, false);
    ShaderRecord* defined = Manager()->GetShader("test", defines, 2, false);
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(defined, plain);
    EXPECT_EQ(Manager()->GetShader("test", nullptr, 0, false), plain);
    EXPECT_EQ(Rec()->CountCalls(Call::CreatePixelShader), 1u);
    EXPECT_FALSE(plain->IsVertex());

    // The vertex flag is part of the lookup: the same name now leads to the key test_v and thus to
    // another record.
    ShaderRecord* vertex = Manager()->GetShader("test", nullptr, 0, true);
    ASSERT_NE(vertex, nullptr);
    EXPECT_TRUE(vertex->IsVertex());
    EXPECT_EQ(vertex->shader->Stage(), gfx::ShaderStage::Vertex);
}

TEST_F(MaterialManagerTest, EveryNameOfALargeCacheFindsItsOwnEntry) {
    // Keys with long shared prefixes, prefixes of each other and bytes past
    // 127, stored in an order far from sorted.
    struct Lookup {
        ShaderDefine define;
        bool vertex;
        uint32_t count;
    };
    std::vector<Lookup> lookups = {{{}, false, 0}, {{}, true, 0}};
    for (int i = 0; i < 300; ++i) {
        // Since 7919 and 300 have no common factor, the numbers 0 to 299 come up once each, in the
        // order 0, 119, 238, 57 and so on. The value is "1" followed by up to three characters,
        // the byte 0xE9 for odd i and a plain e for even i: i = 1 gives 1 and one 0xE9, i = 2
        // gives 1ee. A search that compared bytes as signed in one place and as unsigned in
        // another would lose some of these keys.
        ShaderDefine d{"D" + std::to_string((i * 7919) % 300), "1" + std::string(size_t(i % 4), i % 2 ? '\xE9' : 'e')};
        lookups.push_back({d, i % 3 == 0, 1});
    }
    std::vector<FixtureShader> shaders;
    // The stored keys are built by ShaderKey from the same defines that the lookups below pass in.
    // The first two lookups have a count of 0, so their empty define does not enter the key.
    for (size_t i = 0; i < lookups.size(); ++i) {
        const Lookup& l = lookups[i];
        // Distinct images: the constant's register tells the entry.
        shaders.push_back(MakeFixtureShader(l.vertex ? gfx::ShaderStage::Vertex : gfx::ShaderStage::Pixel,
                                            {ShaderKey("x", &l.define, l.count, l.vertex)},
                                            {Constant("UserParam0_Float4", uint16_t(i % 200))}));
    }
    PutShaderData(shaders, {"x.fx"});
    PutPatterns();
    ASSERT_EQ(Manager()->Init(), 2u);
    // The 300 generated keys, the two without defines and the two default shaders make 304
    // entries.
    ASSERT_EQ(Manager()->CacheEntryCount(), lookups.size() + 2);
    for (size_t i = 0; i < lookups.size(); ++i) {
        const Lookup& l = lookups[i];
        SCOPED_TRACE(ShaderKey("x", &l.define, l.count, l.vertex));
        ShaderRecord* r = Manager()->GetShader("x", &l.define, l.count, l.vertex);
        ASSERT_NE(r, nullptr);
        ASSERT_EQ(r->shader->Constants().size(), 1u);
        EXPECT_EQ(r->shader->Constants()[0].registerIndex, i % 200);
    }
    // Both patterns name the shader test, which this cache does not hold, and still nothing is
    // logged. Loading a pattern therefore does not look up its shaders; that is left until a
    // technique is validated.
    EXPECT_FALSE(m_log.Contains(LOG_ERROR | LOG_FATAL, ""));
}

TEST_F(MaterialManagerTest, MissingShadersAreReportedByWhatTheFolderHolds) {
    PutShaderData(TestShaders(), {"test.fx", "pixelonly.ps"});
    PutPatterns();
    ASSERT_EQ(Manager()->Init(), 2u);
    const ShaderDefine defines[] = {{"X", "1"}};
    // The level depends on the source folder. If a source for the wanted stage exists, the shader
    // should have been in the cache, and the line is fatal. If there is none, it is an error about
    // the file. A .ps file counts for the pixel stage alone, so pixelonly gives the one or the
    // other depending on the vertex flag.
    const struct {
        const char* name;
        bool vertex;
        uint32_t level;
        const char* message;
    } cases[] = {
        {"test", false, LOG_FATAL, "Try to compile shader test X=1"},
        {"pixelonly", false, LOG_FATAL, "Try to compile shader pixelonly X=1"},
        {"pixelonly", true, LOG_ERROR, "Could not open shader file pixelonly"},
        {"nothing", false, LOG_ERROR, "Could not open shader file nothing"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        m_log.Clear();
        EXPECT_EQ(Manager()->GetShader(c.name, defines, 1, c.vertex), nullptr);
        // Exactly one line per lookup: the two kinds of message exclude each other.
        EXPECT_EQ(m_log.Count(LOG_ALL), 1);
        EXPECT_TRUE(m_log.Has(c.level, c.message));
    }
}

TEST_F(MaterialManagerTest, ACacheEntryTheDeviceRefusesIsTriedOnce) {
    PutShaderData();
    PutPatterns();
    ShaderCacheImage image = Image(DefaultShaders());
    ShaderCacheEntry broken;
    broken.code = {'n', 'o', 't', ' ', 'a', 'n', ' ', 'i', 'm', 'a', 'g', 'e'};
    broken.names = {"broken"};
    // The hash must not be 0, as that marks a name as stale.
    broken.hashes = {1};
    image.entries.push_back(broken);
    // A vertex image stored under a pixel key is refused as well.
    ShaderCacheEntry wrongStage;
    // The key has no _v ending, so GetShader finds this vertex image when it is asked for a pixel
    // shader.
    wrongStage.code = ShaderImage(gfx::ShaderStage::Vertex, {});
    wrongStage.names = {"wrongstage"};
    wrongStage.hashes = {1};
    image.entries.push_back(wrongStage);
    PutCache(EncodeShaderCache(image));
    ASSERT_EQ(Manager()->Init(), 2u);

    for (const char* key : {"broken", "wrongstage"}) {
        SCOPED_TRACE(key);
        Rec()->ClearCalls();
        m_log.Clear();
        // The second request must answer from memory. After two requests there is still one error
        // line and one create call, so a shader that fails does not go back to the device on each
        // draw.
        EXPECT_EQ(Manager()->GetShader(key, nullptr, 0, false), nullptr);
        EXPECT_EQ(Manager()->GetShader(key, nullptr, 0, false), nullptr);
        EXPECT_EQ(m_log.Count(LOG_ERROR, std::string("Can't create shader ") + key), 1);
        EXPECT_EQ(Rec()->CountCalls(Call::CreatePixelShader), 1u);
    }
}

TEST_F(MaterialManagerTest, AMissingPatternGivesTheDefaultPatternEachTimeWithALine) {
    PutShaderData(TestShaders());
    PutPatterns();
    ASSERT_EQ(Manager()->Init(), 2u);
    MaterialPattern* first = Manager()->FindPattern("missing\\one");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first, Manager()->DefaultPattern());
    EXPECT_EQ(first->name, "defaultmaterial");
    EXPECT_EQ(Manager()->FindPattern("Missing/One"), first);
    // Both lookups add a line, even though they name the same missing pattern. The line quotes the
    // name as the caller wrote it, with its capitals and slash, and not in the form used for the
    // search.
    EXPECT_EQ(m_log.CountContaining(LOG_ERROR, "Can't find material pattern"), 2);
    EXPECT_TRUE(m_log.Has(LOG_ERROR, "Can't find material pattern 'Missing/One'"));
    // The built-in pattern draws with the cache's default shaders.
    ASSERT_EQ(first->techniques.size(), 1u);
    EXPECT_TRUE(first->techniques[0]->valid);
    ASSERT_NE(Manager()->DefaultVertexShader()->shader, nullptr);
    EXPECT_EQ(first->techniques[0]->vertexShader->shader, Manager()->DefaultVertexShader()->shader);
    EXPECT_EQ(first->techniques[0]->pixelShader->shader, Manager()->DefaultPixelShader()->shader);
    EXPECT_FALSE(m_log.Contains(LOG_FATAL, ""));
}

TEST_F(MaterialManagerTest, GenerationAdvancesPerReloadAndSkips255) {
    EXPECT_EQ(Manager()->Generation(), 0u);
    // Without a request the frame step leaves the generation alone, so material instances keep
    // their cached choice of techniques.
    Manager()->Update();
    EXPECT_EQ(Manager()->Generation(), 0u);
    Manager()->RequestReload(false);
    EXPECT_TRUE(Manager()->IsReloadRequested());
    Manager()->Update();
    EXPECT_EQ(Manager()->Generation(), 1u);
    EXPECT_FALSE(Manager()->IsReloadRequested());
    // The first reload gave 1, and these 253 rounds bring it to 254. The next one wraps to 0 and
    // leaves out 255, so an instance whose generation is set to 255 never matches the manager and
    // has to select its techniques again.
    for (int i = 1; i < 254; ++i) {
        Manager()->RequestReload(false);
        Manager()->Update();
    }
    EXPECT_EQ(Manager()->Generation(), 254u);
    Manager()->RequestReload(false);
    Manager()->Update();
    EXPECT_EQ(Manager()->Generation(), 0u);
}

TEST_F(MaterialManagerTest, AFullReloadReadsTheCacheAgain) {
    PutShaderData(TestShaders());
    PutPatterns();
    ASSERT_EQ(Manager()->Init(), 2u);
    // The new cache has three entries, the two defaults and one more. The shader sources are not
    // touched, so its source hash still matches and the reload accepts it.
    std::vector<FixtureShader> more = DefaultShaders();
    more.push_back(MakeFixtureShader(gfx::ShaderStage::Pixel, {"added"}));
    PutCache(EncodeShaderCache(Image(more)));
    // Writing the file changes nothing by itself: the 5 loaded entries stay until the frame step
    // carries out the request.
    EXPECT_EQ(Manager()->CacheEntryCount(), 5u);
    Put("materials/misc/B.mmp", std::string(kPatternB) + "technique second { pass transparency }\n");

    Manager()->RequestReload(true);
    Manager()->Update();
    EXPECT_EQ(Manager()->CacheEntryCount(), 3u);
    EXPECT_NE(Manager()->GetShader("added", nullptr, 0, false), nullptr);
    // The patterns are read again in place.
    const MaterialPattern* b = Manager()->FindPattern("misc\\b");
    ASSERT_EQ(b->techniques.size(), 2u);
    EXPECT_EQ(b->techniques[1]->renderPass, uint32_t(FindRenderPass("transparency")));
    EXPECT_FALSE(m_log.Contains(LOG_ERROR, "Can't open pattern file"));
    EXPECT_EQ(Manager()->Generation(), 1u);
    // The pattern-reload flag stays for later requests.
    EXPECT_TRUE(Manager()->IsFullReloadRequested());
}

TEST_F(MaterialManagerTest, AFullReloadBindsTechniquesToTheNewCachesRecords) {
    PutShaderData(TestShaders());
    PutPatterns();
    ASSERT_EQ(Manager()->Init(), 2u);
    // The missing name brings in the built-in pattern, whose technique is valid and bound to
    // records of the first cache. It is the one at risk when those records change.
    MaterialPattern* fallback = Manager()->FindPattern("missing");
    ASSERT_NE(fallback, nullptr);
    ASSERT_TRUE(fallback->techniques[0]->valid);
    // The new cache holds the same names in another entry order, so the
    // records the techniques were bound to now hold other shaders.
    std::vector<FixtureShader> reordered = {MakeFixtureShader(gfx::ShaderStage::Pixel, {"added"})};
    for (const FixtureShader& s : TestShaders())
        reordered.push_back(s);
    for (const FixtureShader& s : DefaultShaders())
        reordered.push_back(s);
    PutCache(EncodeShaderCache(Image(reordered)));

    Manager()->RequestReload(true);
    Manager()->Update();
    for (const auto& [name, pattern] : Manager()->Patterns()) {
        SCOPED_TRACE(name);
        for (const Technique* technique : pattern->techniques)
            EXPECT_FALSE(technique->valid);
    }
    // The default records are looked up again at the next fallback.
    EXPECT_EQ(Manager()->DefaultVertexShader()->shader, nullptr);
    EXPECT_EQ(Manager()->DefaultPixelShader()->shader, nullptr);
    uint16_t selected[kMaxSelectedTechniques];
    // Selecting is what repairs the pattern: it looks the shaders up again and binds the technique
    // to the new records. They are compared with a fresh lookup by name, as the old pointers would
    // prove nothing.
    ASSERT_EQ(MaterialPattern::SelectTechniques(fallback, 0, selected), 1u);
    const Technique* technique = fallback->techniques[selected[0]];
    ASSERT_NE(technique->vertexShader, nullptr);
    EXPECT_TRUE(technique->vertexShader->IsVertex());
    EXPECT_EQ(technique->vertexShader->shader, Manager()->GetShader("default", nullptr, 0, true)->shader);
    EXPECT_EQ(technique->pixelShader->shader, Manager()->GetShader("default", nullptr, 0, false)->shader);
}

TEST_F(MaterialManagerTest, APatternFileNamedDefaultmaterialServesAsTheDefault) {
    PutShaderData(TestShaders());
    PutPatterns();
    Put("materials/defaultmaterial.mmp", kPatternB);
    // Three patterns now: a, misc\b and defaultmaterial from its file.
    ASSERT_EQ(Manager()->Init(), 3u);
    MaterialPattern* loaded = Manager()->FindPattern("defaultmaterial");
    Material* material = MaterialPattern::CreateMaterial(loaded);
    MaterialInstance* instance = CreateMaterialInstance(material);
    // This reference keeps the instance alive, and with it the material, which is listed in the
    // pattern's materials. Releasing it below ends both, and the list is empty again.
    AddRefInstance(instance);
    // A missing name falls back to the loaded pattern; it is not replaced
    // under its live material and instance.
    EXPECT_EQ(Manager()->FindPattern("typo"), loaded);
    EXPECT_EQ(Manager()->DefaultPattern(), loaded);
    EXPECT_EQ(instance->pattern, loaded);
    EXPECT_EQ(loaded->materials.size(), 1u);
    EXPECT_FALSE(m_log.Contains(LOG_ERROR, "Not all materials"));
    ReleaseInstance(instance);
    EXPECT_TRUE(loaded->materials.empty());
}

TEST_F(MaterialManagerTest, TheSourceHashRunsOverTheShaderFilesInListingOrder) {
    // No source files give the hash 0, a value that the next test relies on.
    EXPECT_EQ(Manager()->HashShaderSources(), 0u);
    const std::string a = "first file, 17 b";
    const std::string b = "second";
    // The files are written in the reverse of their listing order. The expected hash runs over
    // a.fx and then b.ps, so a hash taken in order of creation would differ.
    Put("shaders/b.ps", b);
    Put("shaders/a.fx", a);
    Put("shaders_cache/not.fx", "outside the folder");
    // One state is carried through both files and finished once at the end. The result therefore
    // depends on the order of the files, and it is not a combination of separate hashes.
    MurmurHash2State state{kShaderHashSeed, 0};
    MurmurHash2_Update(a.data(), state, a.size());
    MurmurHash2_Update(b.data(), state, b.size());
    EXPECT_EQ(Manager()->HashShaderSources(), MurmurHash2_Final(state.hash));
}

TEST_F(MaterialManagerTest, ACacheWrittenWithoutSourcesLoadsWithSourceHashZero) {
    ShaderCacheImage image;
    // With no shaders folder the manager computes 0 for the sources, so a cache that stores 0
    // counts as up to date.
    image.sourceHash = 0;
    image.globalHash = 0;
    ShaderCacheEntry e;
    e.code = ShaderImage(gfx::ShaderStage::Pixel, {});
    e.names = {"only"};
    e.hashes = {9};
    image.entries.push_back(e);
    PutCache(EncodeShaderCache(image));
    EXPECT_TRUE(Manager()->Init() == 0); // no patterns, but the cache was usable
    EXPECT_FALSE(m_log.Has(LOG_FATAL, kFatalCache));
    EXPECT_EQ(Manager()->CacheEntryCount(), 1u);
}

TEST_F(MaterialManagerTest, SavedCacheKeepsCurrentNamesWithTheNewSourceHash) {
    std::vector<FixtureShader> shaders = TestShaders();
    // One hash per name: 5 for "test" and 7 for "test A=1 B=2".
    shaders[1].hashes = {5, 7};
    PutShaderData(shaders);
    // Names 4 ("test A=1 B=2") and 5 ("other") stale: the writer never
    // stores hash 0, so the file is changed in place.
    std::vector<FixtureShader> all = DefaultShaders();
    all.insert(all.end(), shaders.begin(), shaders.end());
    std::vector<uint8_t> bytes = EncodeShaderCache(Image(all));
    // The file ends with 4 bytes for each of the 6 names, then 8 bytes for each of the 5 entries,
    // so the hashes start 24 + 40 = 64 bytes before the end. Bytes 16 to 23 from there are the
    // hashes of names 4 and 5, counted from 0. A change in the layout or in the shader list means
    // working out these numbers again.
    const size_t hashesAt = bytes.size() - 8 * 5 - 4 * 6;
    std::fill(bytes.begin() + long(hashesAt) + 16, bytes.begin() + long(hashesAt) + 24, 0);
    PutCache(bytes);
    PutPatterns();
    ASSERT_EQ(Manager()->Init(), 2u);
    ASSERT_EQ(Manager()->CacheEntryCount(), 5u);
    const std::string path = DataPath("saved.sc7");

    // Nothing to write while the cache matches the sources.
    Manager()->SaveShaderCache(path.c_str());
    EXPECT_FALSE(fs::exists(path));

    Put("shaders/test.fx", "// edited\n");
    // The edited source makes the cache outdated, but the entries stay loaded, and they are what
    // the save below writes out.
    EXPECT_FALSE(Manager()->LoadShaderCache());
    EXPECT_STREQ(Manager()->Status(), "GLOBAL_OLD");
    EXPECT_EQ(Manager()->CacheEntryCount(), 5u);
    Manager()->SaveShaderCache(path.c_str());

    std::ifstream in(path, std::ios::binary);
    // The extra parentheses round the first iterator are needed: without them the line would
    // declare a function.
    const std::vector<uint8_t> saved((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ShaderCacheImage back;
    ASSERT_EQ(DecodeShaderCache(saved.data(), saved.size(), &back), ShaderCacheStatus::Ok);
    EXPECT_EQ(back.sourceHash, Manager()->HashShaderSources());
    EXPECT_EQ(back.globalHash, Manager()->GlobalFxHash());
    std::vector<std::string> names;
    for (const ShaderCacheEntry& entry : back.entries)
        names.insert(names.end(), entry.names.begin(), entry.names.end());
    // Both stale names are gone. "other" was the sole name of its entry, so that entry disappears;
    // the test entry loses its second name and keeps the first with its hash 5. The header carries
    // the hash of the edited sources, so this file would count as current.
    EXPECT_EQ(names, (std::vector<std::string>{"default_v", "default", "test_v", "test"}));
    EXPECT_EQ(back.entries[3].hashes, std::vector<uint32_t>{5});
    EXPECT_EQ(back.entries[3].code, ShaderImage(gfx::ShaderStage::Pixel, {Constant("UserParam0_Float4", 0)}));
}

TEST_F(MaterialManagerTest, RecalcSortKeysNumbersPixelShadersInCacheOrder) {
    PutShaderData(TestShaders());
    PutPatterns();
    ASSERT_EQ(Manager()->Init(), 2u);
    // Pixel shaders take their sort ids from this counter as they are created, so other, looked up
    // first, gets 10 and test gets 11, the reverse of their order in the cache.
    ResetShaderSortIdCounter(10);
    ShaderRecord* other = Manager()->GetShader("other", nullptr, 0, false);
    ShaderRecord* test = Manager()->GetShader("test", nullptr, 0, false);
    ShaderRecord* vertex = Manager()->GetShader("test", nullptr, 0, true);
    ASSERT_TRUE(other && test && vertex);
    EXPECT_EQ(other->SortId(), 10u);
    EXPECT_EQ(test->SortId(), 11u);
    const uint32_t vertexWord = vertex->sortWord;

    // Renumbering follows the cache order and starts at 0. The default pixel shader is entry 1 but
    // has not been created, so it takes no number, and test becomes 0. The counter then stands at
    // 2, ready for the next new shader.
    Manager()->RecalcSortKeys();
    EXPECT_EQ(test->SortId(), 0u); // entry 3
    EXPECT_EQ(other->SortId(), 1u); // entry 4
    EXPECT_EQ(vertex->sortWord, vertexWord);
    EXPECT_EQ(NextShaderSortId(), 2u);
}

TEST_F(MaterialManagerTest, RecalcSortKeysNumbersTechniquesAndMaterialsByPatternName) {
    PutShaderData(TestShaders());
    PutPatterns();
    ASSERT_EQ(Manager()->Init(), 2u);
    MaterialPattern* a = Manager()->FindPattern("a");
    MaterialPattern* b = Manager()->FindPattern("misc\\b");
    // The material of the later pattern is created first, so the ids checked below must come from
    // the pattern names and not from the order of creation.
    Material* mb = MaterialPattern::CreateMaterial(b);
    Material* ma = MaterialPattern::CreateMaterial(a);
    ASSERT_TRUE(ma && mb);
    ASSERT_TRUE(MaterialPattern::ValidateTechnique(a, 0));
    // The counter is moved far away, so ids of 0 and 1 afterwards show that the renumbering starts
    // over and does not continue from the counter.
    ResetTechniqueIdCounter(500);

    Manager()->RecalcSortKeys();
    EXPECT_EQ(a->techniques[0]->techniqueId, 0u);
    EXPECT_EQ(b->techniques[0]->techniqueId, 1u);
    EXPECT_EQ(ma->materialId, 0u);
    EXPECT_EQ(mb->materialId, 1u);
    // Only the validated technique carries its ids into its pass data.
    EXPECT_EQ(a->techniques[0]->techniqueIdCopy, 0u);
    EXPECT_EQ(a->techniques[0]->pixelShaderSortId, a->techniques[0]->pixelShader->SortId());
    EXPECT_FALSE(b->techniques[0]->valid);
    EXPECT_EQ(NextTechniqueId(), 2u);
    EXPECT_EQ(NextMaterialId(), 2u);
    // No instance refers to these two materials, so nothing else would free them: Destroy runs
    // first, then the memory is released.
    for (Material* m : {ma, mb}) {
        Material::Destroy(m);
        delete m;
    }
}

TEST_F(MaterialManagerTest, StatisticsCountDeviceShadersTechniquesAndMaterials) {
    PutShaderData(TestShaders());
    PutPatterns();
    ASSERT_EQ(Manager()->Init(), 2u);
    // Entries are counted once they have a device shader. Three pixel entries are in the cache,
    // but one has been asked for, so pixelEntries is 1, while that entry contributes both of its
    // names.
    Manager()->GetShader("test", nullptr, 0, false);
    Manager()->GetShader("test", nullptr, 0, true);
    MaterialManager::Stats s = Manager()->GetStats();
    EXPECT_EQ(s.pixelEntries, 1u);
    EXPECT_EQ(s.vertexEntries, 1u);
    EXPECT_EQ(s.pixelNames, 2u); // "test" and "test A=1 B=2"
    EXPECT_EQ(s.vertexNames, 1u);
    EXPECT_EQ(s.techniques, 2u);
    EXPECT_EQ(s.materials, 0u);
}

TEST_F(MaterialManagerTest, TheDeviceRunsTheManagersFrameStepAndShutdownDestroysIt) {
    // The request only sets a flag. The generation rises when the device runs the manager's frame
    // step, here inside TestDevice, with no direct call to Update.
    Manager()->RequestReload(false);
    ASSERT_TRUE(TestDevice());
    EXPECT_EQ(Manager()->Generation(), 1u);
    Shutdown();
    EXPECT_EQ(GetMaterialManager(), nullptr);
    // Creating the device again makes a new manager.
    m_object = new FakeObject;
    ASSERT_TRUE(InitWithObject(m_object));
    ASSERT_TRUE(CreateDevice(128, 128, false));
    ASSERT_NE(GetMaterialManager(), nullptr);
    // Generation 0 shows that this is a new manager, since the old one had reached 1.
    EXPECT_EQ(GetMaterialManager()->Generation(), 0u);
}

TEST_F(MaterialManagerTest, RenderSettingChangesAskForAFullReload) {
    // The flag is shared state and is raised for just this one call, then lowered again before the
    // checks.
    Globals().ready = true;
    EXPECT_TRUE(OnDebugShadingChanged(nullptr, 0));
    Globals().ready = false;
    EXPECT_TRUE(Manager()->IsReloadRequested());
    EXPECT_TRUE(Manager()->IsFullReloadRequested());
}

} // namespace
} // namespace kyv::rend::test
