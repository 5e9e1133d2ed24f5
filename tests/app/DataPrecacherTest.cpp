// The data precacher over the recording device and the laid-out data: one
// held texture per normalised name, the "!" flags, the bundled script, models
// through the model manager with their skins, the list limits, the natives'
// errors and the release at shutdown.
#include "app/DataPrecacher.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "RecordingRenderFixture.h"
#include "core/ClassInfo.h"
#include "core/FileServer.h"
#include "core/Lexan.h"
#include "core/ReadBuffers.h"
#include "script/ScriptServer.h"
#include "render/ModelManager.h"
#include "render/RenderModel.h"
#include "render/Texture.h"
#include "support/GameRun.h"
#include "support/LogCapture.h"
#include "support/TempDataFolder.h"

namespace kyv {
namespace {

namespace fs = std::filesystem;

// A 2x2 uncompressed 32-bit TGA, rows top first.
std::string TinyTga() {
    // The zeroed 18-byte header leaves every field not set below at 0, among them the high bytes
    // of the 16-bit width and height, so 2 in the low byte is the whole size.
    std::string bytes(18, '\0');
    bytes[2] = 2;  // true colour
    bytes[12] = 2; // width
    bytes[14] = 2; // height
    bytes[16] = 32;
    bytes[17] = 0x28; // 8 alpha bits, top-left origin
    // Four pixels of four bytes follow the header, 34 bytes in all. The explicit length makes the
    // string from exactly four bytes instead of searching for a terminator.
    for (int i = 0; i < 4; ++i) bytes += std::string("\x40\x80\xC0\xFF", 4);
    return bytes;
}

// The precacher is reached through static calls, so what it holds would carry over from one test
// to the next. TearDown therefore releases it after each test, and each test starts with empty
// lists.
class DataPrecacherTest : public test::RecordingRenderFixture {
protected:
    static void SetUpTestSuite() {
        StartSuite("/tmp/kyv-precacher-XXXXXX");
        ReadBuffers::Create();
        Lexan::InitPools();
    }
    void BeforeInit() override {
        ASSERT_TRUE(m_data.Create("kyv-precacher", {test::LaidOutData().string()}));
        m_data.Put("textures/sky.tga", TinyTga());
        m_data.Put("textures/ground.tga", TinyTga());
        // Indexed after both textures are put, so that the index covers them as well as the
        // laid-out data.
        ASSERT_TRUE(m_data.Index());
    }
    void SetUp() override {
        RecordingRenderFixture::SetUp();
        ASSERT_TRUE(m_render->InitMaterials());
        ASSERT_TRUE(m_render->CreateModelManager());
        ASSERT_NE(ModelManager::Instance(), nullptr);
    }
    void TearDown() override {
        // Released while the model manager still exists, because the precacher holds references to
        // models which that manager frees.
        DataPrecacher::Release();
        m_render->DestroyModelManager();
        RecordingRenderFixture::TearDown();
        // The file server is shut down before m_data removes the folder it serves.
        GetFileServer()->Shutdown();
        ReadBuffers::Create();
        m_data.Remove();
    }

    // Writes count copies of the bare two-bone model as models/many/mNNN.mdl
    // and indexes the data again.
    void PutModels(int count) {
        const std::string mesh = test::ReadFile((test::LaidOutData() / "models/demo/twobone.mdl").string());
        // A fatal failure here returns from this helper only; the calling test goes on and fails
        // at its own model checks.
        ASSERT_FALSE(mesh.empty());
        for (int i = 0; i < count; ++i) {
            char name[64];
            std::snprintf(name, sizeof(name), "models/many/m%03d.mdl", i);
            m_data.Put(name, mesh);
        }
        GetFileServer()->Rescan();
    }

    // The names come in the order of the list, so a comparison with a vector checks the order of
    // adding too.
    static std::vector<std::string> TextureNames() {
        std::vector<std::string> names;
        for (uint32_t i = 0; i < DataPrecacher::GetTextureCount(); ++i)
            names.push_back(DataPrecacher::GetTextureName(i));
        return names;
    }

    test::TempDataFolder m_data;
    // A new fixture object is made for each test, so the counts of log lines cover a single test.
    test::LogCapture m_log;
};

TEST_F(DataPrecacherTest, OneTexturePerNormalisedNameAndTheBangFlags) {
    struct Case {
        const char* request;
        bool added;
        uint32_t flags; // of the held texture after the request
    };
    // The rows depend on their order, since they share one list: "Textures\\sky" is refused
    // because the row above has already added that texture.
    const Case cases[] = {
        {"textures/sky.dds", true, 2},
        {"Textures\\sky", false, 2}, // one texture whatever the spelling
        {"TEXTURES/SKY.tga", false, 2},
        {"!textures/ground.tga", true, 0}, // "!" loads with the flags 0
        {"textures/ground", false, 0},     // and is the same texture
        {"!", false, 0},                   // empty once the "!" is gone
        {"", false, 0},
        {".dds", false, 0}, // nothing before the extension
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.request);
        const uint32_t before = DataPrecacher::GetTextureCount();
        EXPECT_EQ(DataPrecacher::PrecacheTexture(c.request), c.added);
        EXPECT_EQ(DataPrecacher::GetTextureCount(), before + (c.added ? 1u : 0u));
        if (c.added) {
            // A new texture goes to the end of the list, so the count from before the request is
            // its index. Rows that add nothing have no such index, and their flags are not
            // compared.
            EXPECT_EQ(DataPrecacher::GetTextureFlags(before), c.flags);
        }
    }
    // The held names are in lower case, with backslashes and without the "!" or the extension.
    EXPECT_EQ(TextureNames(), (std::vector<std::string>{"textures\\sky", "textures\\ground"}));
    // One line each for "!", "" and ".dds".
    EXPECT_EQ(m_log.Count(LOG_ERROR, "DataPrecache_Texture: empty texture name specified"), 3);

    rend::Texture* sky = DataPrecacher::GetTexture(0);
    ASSERT_NE(sky, nullptr);
    // Three requests named the sky texture, yet there is one reference: a repeated request takes
    // no further one.
    EXPECT_EQ(sky->refs.load(), 1); // the precacher's own reference
    uint32_t width = 0;
    uint32_t height = 0;
    rend::Texture::GetSize(sky, &width, &height);
    EXPECT_EQ(width, 2u);
    // Two textures are held, so index 2 is the first one past the end; it gives null and an empty
    // name.
    EXPECT_EQ(DataPrecacher::GetTexture(2), nullptr);
    EXPECT_STREQ(DataPrecacher::GetTextureName(2), "");
}

TEST_F(DataPrecacherTest, ModelsComeFromTheManagerWithTheirSkins) {
    EXPECT_TRUE(DataPrecacher::PrecacheModel("models/demo/buggy"));
    EXPECT_FALSE(DataPrecacher::PrecacheModel("Models\\Demo\\Buggy.mdl"));
    EXPECT_FALSE(DataPrecacher::PrecacheModel("models/demo/none")); // the manager's default is not held
    EXPECT_FALSE(DataPrecacher::PrecacheModel(""));
    ASSERT_EQ(DataPrecacher::GetModelCount(), 1u);
    RenderModel* buggy = DataPrecacher::GetModel(0);
    ASSERT_NE(buggy, nullptr);
    EXPECT_STREQ(DataPrecacher::GetModelName(0), "models\\demo\\buggy");
    EXPECT_EQ(buggy->refs, 1);
    ASSERT_GT(buggy->skinCount, 1u); // the description names more than one skin
    ASSERT_NE(buggy->materials, nullptr);
    // The materials lie in one flat array, skin after skin. With 3 slots, for example, skin 1 and
    // slot 2 is entry 1 * 3 + 2 = 5.
    for (uint32_t skin = 0; skin < buggy->skinCount; ++skin)
        for (uint32_t slot = 0; slot < buggy->materialSlotCount; ++slot) {
            SCOPED_TRACE(skin * 100 + slot);
            EXPECT_NE(buggy->materials[skin * buggy->materialSlotCount + slot], nullptr);
        }

    // Release drops the reference and the manager frees the unused model.
    ModelManager* manager = ModelManager::Instance();
    // Looked up before the release as well, so that the null found afterwards is the release's
    // doing. The buggy pointer must not be used past that point.
    ASSERT_NE(manager->FindLoaded("models/demo/buggy"), nullptr);
    DataPrecacher::Release();
    EXPECT_EQ(DataPrecacher::GetModelCount(), 0u);
    EXPECT_EQ(manager->FindLoaded("models/demo/buggy"), nullptr);
}

TEST_F(DataPrecacherTest, TheHundredAndTwentyNinthItemIsRefusedWithALogLine) {
    // Fills the list with t0 to t127, each a different name, so that the next new name is the
    // 129th.
    for (uint32_t i = 0; i < DataPrecacher::kMaxItems; ++i) {
        const std::string name = "textures/t" + std::to_string(i);
        ASSERT_TRUE(DataPrecacher::PrecacheTexture(name.c_str())) << name; // missing: the default texture
    }
    EXPECT_FALSE(DataPrecacher::PrecacheTexture("textures/sky"));
    EXPECT_FALSE(DataPrecacher::PrecacheTexture("textures/t5")); // held already: no message
    EXPECT_EQ(DataPrecacher::GetTextureCount(), DataPrecacher::kMaxItems);
    EXPECT_EQ(
        m_log.Count(LOG_ERROR,
                    "DataPrecache_Texture: 'textures\\sky' refused, 128 textures are precached already"),
        1);

    // The textures are still held at their limit here, so the models below also show that the two
    // lists are limited separately.
    PutModels(int(DataPrecacher::kMaxItems) + 1);
    // The bound is inclusive: 129 requests, of which m000 to m127 are added and m128 is refused.
    for (uint32_t i = 0; i <= DataPrecacher::kMaxItems; ++i) {
        char name[64];
        std::snprintf(name, sizeof(name), "models/many/m%03u", i);
        EXPECT_EQ(DataPrecacher::PrecacheModel(name), i < DataPrecacher::kMaxItems) << name;
    }
    EXPECT_EQ(DataPrecacher::GetModelCount(), DataPrecacher::kMaxItems);
    EXPECT_EQ(
        m_log.Count(LOG_ERROR,
                    "DataPrecache_Model: 'models\\many\\m128' refused, 128 models are precached already"),
        1);
    DataPrecacher::Release();
    EXPECT_EQ(DataPrecacher::GetTextureCount(), 0u);
    // Zero also means that the refused m128 does not stay loaded in the manager.
    EXPECT_EQ(ModelManager::Instance()->Count(), 0u);
}

TEST_F(DataPrecacherTest, TheBundledScriptAndTheNativesErrors) {
    ScriptServer server;
    ASSERT_TRUE(server.Init());
    DataPrecacher::Init(server);
    // Init alone has run the bundled script, which leaves one texture and one model held before
    // any case below.
    EXPECT_EQ(TextureNames(), (std::vector<std::string>{"textures\\misc\\no_texture"}));
    ASSERT_EQ(DataPrecacher::GetModelCount(), 1u);
    EXPECT_STREQ(DataPrecacher::GetModelName(0), "models\\demo\\buggy");

    struct Case {
        const char* script;
        const char* error; // null: the call succeeds
    };
    // The natives take exactly one argument. Two arguments give the same error as none, even when
    // the first is a usable name.
    const Case cases[] = {
        {"Script_DataPrecache_Model()", "DataPrecache_Model: empty model name"},
        {"Script_DataPrecache_Model('a', 'b')", "DataPrecache_Model: empty model name"},
        {"Script_DataPrecache_Texture()", "DataPrecache_Texture: empty texture name"},
        {"Script_DataPrecache_Texture('textures/sky', 1)", "DataPrecache_Texture: empty texture name"},
        {"Script_DataPrecache_Texture('textures/sky')", nullptr},
        {"Script_DataPrecache_Model('models/demo/twobone')", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        const bool ok = server.ExecuteString(c.script, "precache");
        EXPECT_EQ(ok, c.error == nullptr);
        if (c.error != nullptr) {
            // Searched for as a part, since the server's message may hold more than the native's
            // own text.
            EXPECT_NE(std::string(server.GetLastMessage()).find(c.error), std::string::npos)
                << server.GetLastMessage();
        }
    }
    // One from the bundled script and one from the succeeding case; the failing calls added
    // nothing.
    EXPECT_EQ(DataPrecacher::GetTextureCount(), 2u);
    EXPECT_EQ(DataPrecacher::GetModelCount(), 2u);
    // TearDown calls Release again, so it has to work on lists that are already empty.
    DataPrecacher::Release();
    server.Shutdown();
}

} // namespace
} // namespace kyv
