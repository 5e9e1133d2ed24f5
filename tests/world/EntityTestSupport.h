#pragma once
// Entity classes and a container fixture for the world tests: the class
// registry holds BaseEntity and the test classes, the container global
// exists, and log lines are captured. Definitions are built by hand, or
// loaded from a `Def` table run in the script server.
#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/ClassInfo.h"
#include "render/RenderModel.h"
#include "scene/Scene.h"
#include "tests/support/LogCapture.h"
#include "world/entity/BaseEntity.h"
#include "world/entity/EntityContainer.h"
#include "world/entity/EntityDefs.h"

namespace kyv::ai::entitytest {

// A model record held in memory with named skins (and, when given, a box),
// as a model file would name them; no data folder holds its files.
struct MemoryModel {
    MemoryModel(const char* name, std::initializer_list<const char*> skinNames) {
        model.Init();
        model.name = name;
        for (const char* skin : skinNames) skins.emplace_back().name = skin;
        model.skins = skins.data();
        model.skinCount = uint16_t(skins.size());
    }
    MemoryModel(const char* name, std::initializer_list<const char*> skinNames, const Vec3& min, const Vec3& max)
        : MemoryModel(name, skinNames) {
        const float box[6] = {min.x, min.y, min.z, max.x, max.y, max.z};
        for (int i = 0; i < 6; ++i) model.bounds[i] = box[i];
    }
    ~MemoryModel() {
        model.skins = nullptr;
        model.skinCount = 0;
    }
    RenderModel model;
    std::vector<ModelSkin> skins;
};

// Every think, removal step and link notice of the test entities, in order,
// as "<what> <name>".
std::vector<std::string>& Journal();

// An entity whose think and whose physics release (the last step of Remove)
// write to the journal.
class JournalEntity : public BaseEntity {
    KYV_DECLARE_CLASS(JournalEntity)
public:
    JournalEntity() { SetClass(&s_classInfo); }
    void Think() {
        Journal().push_back("think " + std::string(GetName()));
        if (m_removesOnThink != nullptr) std::exchange(m_removesOnThink, nullptr)->Remove();
    }
    void ReleasePhysics() override { Journal().push_back("removed " + std::string(GetName())); }
    void OnLinkRemoved(BaseEntity* other) override {
        Journal().push_back("unlinked " + std::string(GetName()) + " from " + other->GetName());
    }

    // An entity the next think removes (itself included).
    BaseEntity* m_removesOnThink = nullptr;
};

// A registered class that is no entity, and one without a create function.
class PlainObject : public kyvUnk {
    KYV_DECLARE_CLASS(PlainObject)
public:
    PlainObject() { SetClass(&s_classInfo); }
};
extern ClassInfo g_uncreatableClass;

// Resets the class registry to kyvUnk, BaseEntity and the classes above.
void RegisterTestClasses();

// A definition record made by hand.
std::unique_ptr<EntityDef> MakeDef(const char* name, const ClassInfo& info);

// A physics world of the given half size for entity bodies, with the game's
// collision groups; false when it cannot be made. Stop resets and shuts it
// down (after the entities gave their bodies back).
bool StartTestPhysicsWorld(float halfSize);
void StopTestPhysicsWorld();

// The container global with the test classes registered, the game frame
// counter at 1 and log lines captured.
class ContainerFixture : public ::testing::Test {
protected:
    static void SetUpTestSuite();
    void SetUp() override;
    void TearDown() override;

    // Spawns an entity of the def (spawned from its table) and answers it.
    BaseEntity* Spawn(const EntityDef& def, const char* name);
    // Starts the script server, runs the text (which sets `Def`), loads the
    // definitions and installs them.
    void LoadDefs(const char* luaText);
    // Advances the game frame and runs the update.
    void NextFrame(float delta);

    EntityContainer* m_container = nullptr;
    std::unique_ptr<test::LogCapture> m_log;
    std::unique_ptr<EntityDefs> m_defs;
};

// The scene's bounds and wrap height step, put back when it goes (tests
// that move the level's box keep one as a member).
struct SavedSceneWrap {
    SavedSceneWrap() : bounds(GetScene().m_bounds), heightStep(GetScene().m_wrapHeightStep) {}
    ~SavedSceneWrap() {
        Scene& scene = GetScene();
        scene.m_bounds = bounds;
        scene.SetWrapFromBounds(heightStep);
    }
    SavedSceneWrap(const SavedSceneWrap&) = delete;
    SavedSceneWrap& operator=(const SavedSceneWrap&) = delete;
    BoundingBox bounds;
    float heightStep;
};

} // namespace kyv::ai::entitytest
