#pragma once
// Entity classes and a container fixture for the world tests: the class
// registry holds BaseEntity and the test classes, the container global
// exists, and log lines are captured. Definitions are built by hand, or
// loaded from a `Def` table run in the script server.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/ClassInfo.h"
#include "tests/support/LogCapture.h"
#include "world/BaseEntity.h"
#include "world/EntityContainer.h"
#include "world/EntityDefs.h"

namespace kyv::ai::entitytest {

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

} // namespace kyv::ai::entitytest
