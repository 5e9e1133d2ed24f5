// The model manager over the recording device: one model per normalised name,
// the default model and its flag, loading by Exists, releasing unreferenced
// models, the listing command, shutdown, the record pools, the table limit
// and the model list menu.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "DataFolderFixture.h"
#include "RenderTestSupport.h"
#include "core/ConsoleCommand.h"
#include "core/FileServer.h"
#include "core/ReadBuffers.h"
#include "render/Animation.h"
#include "render/DebugMenu.h"
#include "render/Geometry.h"
#include "render/ModelManager.h"
#include "render/RenderModel.h"
#include "support/TempDataFolder.h"
#include "tools/model/ModelWriter.h"

namespace kyv::rend::test {
namespace {

using namespace kyv::modeltool;

std::vector<uint8_t> TinyModel(float size) {
    std::vector<VertexDesc> v(3);
    v[1].position[0] = size;
    v[2].position[1] = size;
    ModelFileDesc m;
    m.meshes.push_back(MakeMesh(1, v, {0, 1, 2}));
    return WriteModel(m);
}

// What the debug menu hook was asked to show.
struct ManagerMenuSpy {
    int shows = 0;
    debugmenu::Callback callback = nullptr;
    void* userData = nullptr;
    std::string list;
};
ManagerMenuSpy g_menu;

void SpyShow(void*, debugmenu::Callback callback, void* userData, const char* list) {
    ++g_menu.shows;
    g_menu.callback = callback;
    g_menu.userData = userData;
    g_menu.list = list != nullptr ? list : "";
}

constexpr char kModelManagerFolder[] = "kyv-modelmanager";

// The files are written before the renderer starts.
class ModelManagerTest : public DataFolderFixture<kModelManagerFolder> {
protected:
    void SetUp() override {
        Folder().ResetData();
        for (const char* name : {"models/misc/no_model.mdl", "models/t/a.mdl", "models/t/b.mdl", "models/t/c.mdl"})
            Folder().Put(name, TinyModel(1));
        GetFileServer()->Rescan();
        RenderFixture::SetUp();
        ASSERT_TRUE(CreateDevice(64, 64, false));
        m_geometries = GeometryCount();
        M = ModelManager::Create();
        ASSERT_NE(M, nullptr);
        g_menu = ManagerMenuSpy{};
    }
    void TearDown() override {
        debugmenu::SetHook(nullptr);
        if (ModelManager::Instance() != nullptr) {
            ModelManager::Instance()->Shutdown();
            ModelManager::Destroy();
        }
        EXPECT_EQ(GeometryCount(), m_geometries); // every model gave its geometries back
        DataFolderFixture::TearDown();
    }

    // The console lines of the listing command.
    std::vector<std::string> ListModels() {
        m_log.Clear();
        ConsoleCommand* command = FindCommand("cl_listModels");
        EXPECT_NE(command, nullptr);
        if (command == nullptr || command->m_handler == nullptr) return {};
        CommandArgs args;
        command->m_handler(args);
        return m_log.Texts(LOG_CONSOLE);
    }

    ModelManager* M = nullptr;
    uint32_t m_geometries = 0;
};

TEST_F(ModelManagerTest, OneModelAnswersEverySpellingOfItsName) {
    RenderModel* a = M->Get("models/t/a");
    ASSERT_NE(a, nullptr);
    EXPECT_FALSE(M->LastWasDefault());
    EXPECT_EQ(a->name.c_str(), std::string("models\\t\\a"));
    for (const char* name : {"MODELS\\T\\A", "Models/t/A", "models\\t/a"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(M->Get(name), a);
        EXPECT_EQ(M->FindLoaded(name), a);
    }
    EXPECT_EQ(M->Count(), 1u);
    EXPECT_EQ(M->GetAt(0), a);
    EXPECT_EQ(M->GetAt(1), nullptr);
    EXPECT_EQ(a->refs, 0); // the manager holds no reference on its models
}

TEST_F(ModelManagerTest, AMissingModelGivesTheDefaultModelAndItsFlag) {
    const std::string notFound = "Model 'models/t/none' not found - using default model";
    RenderModel* fallback = M->Get("models/t/none");
    ASSERT_NE(fallback, nullptr);
    EXPECT_EQ(fallback->name.c_str(), std::string("models\\misc\\no_model"));
    EXPECT_TRUE(M->LastWasDefault());
    EXPECT_EQ(fallback->refs, 1); // the manager's cache holds one
    EXPECT_EQ(m_log.Count(LOG_ERROR, notFound), 1);
    // Not cached: the next request tries and logs again; the default stays.
    EXPECT_EQ(M->Get("models/t/none"), fallback);
    EXPECT_EQ(m_log.Count(LOG_ERROR, notFound), 2);
    EXPECT_EQ(fallback->refs, 1);
    EXPECT_EQ(M->Count(), 1u);
    EXPECT_EQ(M->GetDefault(), fallback);
    // A success clears the flag.
    ASSERT_NE(M->Get("models/t/a"), nullptr);
    EXPECT_FALSE(M->LastWasDefault());
    // The record of a failed load went back to the pool.
    EXPECT_EQ(M->ModelPool().LiveCount(), 2u);
}

TEST_F(ModelManagerTest, WithoutALoadableDefaultAMissingModelGivesNull) {
    M->SetDefaultModelName("models/t/gone");
    EXPECT_EQ(M->Get("models/t/none"), nullptr);
    EXPECT_TRUE(M->LastWasDefault());
    EXPECT_EQ(M->GetDefault(), nullptr);
    EXPECT_EQ(M->Count(), 0u);
    // A default name set after the default is cached does not replace it.
    M->SetDefaultModelName("models/t/b");
    RenderModel* b = M->GetDefault();
    ASSERT_NE(b, nullptr);
    M->SetDefaultModelName("models/t/c");
    EXPECT_EQ(M->GetDefault(), b);
}

TEST_F(ModelManagerTest, ExistsLoadsAndFindLoadedDoesNot) {
    EXPECT_EQ(M->FindLoaded("models/t/b"), nullptr);
    EXPECT_EQ(M->Count(), 0u);
    EXPECT_TRUE(M->Exists("models/t/b"));
    EXPECT_EQ(M->Count(), 1u);
    EXPECT_NE(M->FindLoaded("models/t/b"), nullptr);
    EXPECT_FALSE(M->Exists("models/t/none"));
    EXPECT_EQ(M->Count(), 1u);
    // Loading skins of a model that is not loaded does not load it.
    M->LoadSkinByName("models/t/c", nullptr);
    M->LoadSkinByName("models/t/c", "default");
    EXPECT_EQ(M->FindLoaded("models/t/c"), nullptr);
}

TEST_F(ModelManagerTest, ReleaseUnusedKeepsReferencedModelsInOrder) {
    RenderModel* a = M->Get("models/t/a");
    RenderModel* b = M->Get("models/t/b");
    RenderModel* c = M->Get("models/t/c");
    ASSERT_TRUE(a && b && c);
    b->refs = 2;
    M->ReleaseUnused();
    EXPECT_EQ(M->Count(), 1u);
    EXPECT_EQ(M->GetAt(0), b);
    EXPECT_EQ(M->GetAt(1), nullptr);
    EXPECT_EQ(M->FindLoaded("models/t/a"), nullptr);
    EXPECT_EQ(M->ModelPool().LiveCount(), 1u);
    // Freed records are cut again before the block grows.
    RenderModel* again = M->Get("models/t/a");
    EXPECT_TRUE(again == a || again == c);
    EXPECT_EQ(M->Count(), 2u);
    b->refs = 0;
}

TEST_F(ModelManagerTest, TheListingCommandPrintsEveryModelAndTheTotal) {
    EXPECT_EQ(ListModels(), (std::vector<std::string>{
                                "^5--------------------------------------------------------------------",
                                "Total number of models:         0"}));
    M->Get("models/t/a");
    M->Get("models/t/b")->refs = 3;
    EXPECT_EQ(ListModels(), (std::vector<std::string>{
                                " 0 models\\t\\a", " 3 models\\t\\b",
                                "^5--------------------------------------------------------------------",
                                "Total number of models:         2"}));
    M->GetAt(1)->refs = 0;
    // Without a manager (a start-up command runs before it is made) the list
    // is empty.
    M->Shutdown();
    ModelManager::Destroy();
    EXPECT_EQ(ModelManager::Instance(), nullptr);
    EXPECT_EQ(ListModels(), (std::vector<std::string>{
                                "^5--------------------------------------------------------------------",
                                "Total number of models:         0"}));
}

TEST_F(ModelManagerTest, ShutdownDestroysEveryModelAndFreesThePools) {
    M->Get("models/t/a")->refs = 1;
    M->Get("models/t/b");
    M->Get("models/t/none"); // the default is cached with its reference
    EXPECT_EQ(M->Count(), 3u);
    EXPECT_GT(M->ModelPool().BlockCount(), 0u);
    EXPECT_GT(M->AnimationPool().BlockCount(), 0u);
    m_log.Clear();
    M->Shutdown();
    EXPECT_EQ(m_log.Texts(LOG_ERROR), (std::vector<std::string>{"Model 'models\\t\\a' has references (1)"}));
    EXPECT_EQ(M->Count(), 0u);
    EXPECT_EQ(M->GetAt(0), nullptr);
    EXPECT_EQ(M->ModelPool().BlockCount(), 0u);
    EXPECT_EQ(M->AnimationPool().BlockCount(), 0u);
    EXPECT_EQ(GeometryCount(), m_geometries);
    // Init gives the pools their first blocks again.
    M->Init();
    EXPECT_EQ(M->ModelPool().BlockCount(), 1u);
    EXPECT_EQ(M->AnimationPool().BlockCount(), 1u);
}

TEST_F(ModelManagerTest, CreateMakesOneGlobalManager) {
    EXPECT_EQ(ModelManager::Instance(), M);
    EXPECT_EQ(ModelManager::Create(), M);
    EXPECT_NE(FindCommand("cl_listModels"), nullptr);
    // A manager deleted with models still listed destroys them.
    M->Get("models/t/a");
    ModelManager::Destroy();
    EXPECT_EQ(ModelManager::Instance(), nullptr);
    EXPECT_EQ(GeometryCount(), m_geometries);
    EXPECT_EQ(AllocAnimationRecord(), nullptr);
}

TEST_F(ModelManagerTest, AnimationRecordsComeFromTheirPool) {
    const uint32_t size = M->AnimationPool().RecordSize();
    EXPECT_GE(size, sizeof(AnimationData));
    EXPECT_EQ(size % 16, 0u);
    const uint32_t perBlock = (ModelManager::kAnimationBlockSize - 16) / size;
    std::set<void*> records;
    for (uint32_t i = 0; i < perBlock; ++i) records.insert(AllocAnimationRecord());
    EXPECT_EQ(records.size(), perBlock);
    EXPECT_EQ(records.count(nullptr), 0u);
    EXPECT_EQ(M->AnimationPool().BlockCount(), 1u);
    void* next = AllocAnimationRecord();
    EXPECT_EQ(M->AnimationPool().BlockCount(), 2u);
    // A returned record is handed out first.
    FreeAnimationRecord(next);
    EXPECT_EQ(AllocAnimationRecord(), next);
    // Records are distinct and do not overlap.
    void* previous = nullptr;
    for (void* r : records) {
        if (previous != nullptr) {
            EXPECT_GE(static_cast<uint8_t*>(r) - static_cast<uint8_t*>(previous), ptrdiff_t(size));
        }
        previous = r;
    }
    for (void* r : records) FreeAnimationRecord(r);
    FreeAnimationRecord(next);
    EXPECT_EQ(M->AnimationPool().LiveCount(), 0u);
}

TEST_F(ModelManagerTest, The513thModelIsRefused) {
    for (uint32_t i = 0; i < ModelManager::kMaxModels; ++i)
        Folder().Put("models/many/m" + std::to_string(i) + ".mdl", TinyModel(float(i + 1)));
    GetFileServer()->Rescan();
    for (uint32_t i = 0; i + 1 < ModelManager::kMaxModels; ++i)
        ASSERT_NE(M->FindOrLoad(("models/many/m" + std::to_string(i)).c_str()), nullptr) << i;
    ASSERT_NE(M->GetDefault(), nullptr); // the 512th
    EXPECT_EQ(M->Count(), ModelManager::kMaxModels);
    m_log.Clear();
    EXPECT_EQ(M->FindOrLoad("models/many/m511"), nullptr);
    EXPECT_TRUE(m_log.Has(LOG_ERROR, "ModelManager: model 'models/many/m511' refused, all 512 model slots are used"));
    EXPECT_EQ(M->Count(), ModelManager::kMaxModels);
    // A request for it falls back to the default model.
    EXPECT_EQ(M->Get("models/many/m511"), M->GetDefault());
    EXPECT_TRUE(M->LastWasDefault());
    // Loaded models are still found.
    EXPECT_NE(M->Get("models/many/m7"), nullptr);
}

TEST_F(ModelManagerTest, TheModelMenuListsFileNamesAndIgnoresPicksOutsideIt) {
    M->Get("models/t/a");
    M->Get("models/t/b");
    M->ShowDebugMenu(); // no hook: nothing happens
    EXPECT_EQ(g_menu.shows, 0);
    const debugmenu::Hook hook{&SpyShow, nullptr};
    debugmenu::SetHook(&hook);
    M->ShowDebugMenu();
    ASSERT_EQ(g_menu.shows, 1);
    EXPECT_EQ(g_menu.list, "a;b;");
    ASSERT_NE(g_menu.callback, nullptr);
    const struct {
        int32_t index;
        const char* text;
    } picks[] = {{2, "c"}, {3, nullptr}, {1, "a"}, {-1, nullptr}};
    for (const auto& pick : picks) {
        SCOPED_TRACE(pick.index);
        const int before = g_menu.shows;
        g_menu.callback(g_menu.userData, pick.index, pick.text);
        EXPECT_EQ(g_menu.shows, before + 1); // the list again
        EXPECT_EQ(g_menu.list, "a;b;");
    }
    // "Back" from a sub-menu runs the remembered list.
    const debugmenu::Action back = debugmenu::Current();
    const int before = g_menu.shows;
    back.Run();
    EXPECT_EQ(g_menu.shows, before + 1);
    EXPECT_EQ(g_menu.list, "a;b;");
}

} // namespace
} // namespace kyv::rend::test
