#pragma once
// The fixture of the tests that load generated demo models by name as the
// game loads them: a temporary data folder with models/demo in it, the
// collision models loaded through the service, the model manager, and the
// log's errors and warnings captured.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "physics/CollisionModel.h"
#include "render/CollisionModelService.h"
#include "render/ModelManager.h"
#include "render/RenderModel.h"
#include "render/Sequence.h"
#include "support/LogCapture.h"
#include "support/TempDataFolder.h"

namespace kyv::test {

class DemoModelTestFixture : public ::testing::Test {
protected:
    // A new data folder named `folder`, with models/demo in it.
    void MakeDemoFolder(const char* folder) {
        ASSERT_TRUE(m_data.Create(folder));
        std::filesystem::create_directories(m_data.Data() + "/models/demo");
    }

    // The base path the generators write models/demo/<name> to.
    std::string DemoModelBase(const char* name) const { return m_data.Data() + "/models/demo/" + name; }

    // Indexes the folder and starts the model manager, collision models
    // loaded through the service.
    void StartModelManager() {
        ASSERT_TRUE(m_data.Index());
        static const CollisionModelHooks hooks{&LoadCollisionModelImage, &ReleaseCollisionModelImage};
        SetCollisionModelHooks(&hooks);
        ASSERT_NE(ModelManager::Create(), nullptr);
    }

    // models\demo\<name> as the game gets it.
    static RenderModel* GetDemoModel(const char* name) {
        return ModelManager::Instance()->Get((std::string("models\\demo\\") + name).c_str());
    }

    // Loads models\demo\<name>, which must not come back as the default
    // model, into the list Model reads.
    void LoadDemoModel(const char* name) {
        RenderModel* model = GetDemoModel(name);
        EXPECT_FALSE(ModelManager::Instance()->LastWasDefault()) << name;
        ASSERT_NE(model, nullptr) << name;
        m_models.push_back({name, model});
    }

    // A model LoadDemoModel loaded (null for another name).
    const RenderModel* Model(const std::string& name) const {
        for (const auto& [modelName, model] : m_models)
            if (modelName == name) return model;
        return nullptr;
    }

    // The model's sequence for the activity of that name (null for none).
    static const Sequence* SequenceOf(const RenderModel* model, const char* activity) {
        const int32_t id = LookupActivity(activity);
        return id == kActivityNone ? nullptr : model->FindSequenceByActivity(id);
    }

    void TearDown() override {
        if (ModelManager::Instance() != nullptr) {
            ModelManager::Instance()->Shutdown();
            ModelManager::Destroy();
        }
        SetCollisionModelHooks(nullptr);
        m_data.Remove();
    }

    LogCapture m_log{LOG_ERROR | LOG_WARNING, LogCapture::Dispatcher::Create};
    TempDataFolder m_data;
    std::vector<std::pair<std::string, RenderModel*>> m_models;
};

} // namespace kyv::test
