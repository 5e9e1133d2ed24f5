/*
 * Builds and takes down the world the entity tests run in. SetUpTestSuite prepares the cvars and
 * the log dispatcher before the first SetUp, which registers the classes, empties the shared
 * registries and creates the container. A test may then call LoadDefs, which runs Lua text and
 * installs the definitions read from it, spawn entities and step them with NextFrame. The journal
 * is one static list shared by all tests, so SetUp clears it.
 */
#include "EntityTestSupport.h"

#include "core/Cvar.h"
#include "core/Log.h"
#include "core/NamedObjectRegistry.h"
#include "core/Timer.h"
#include "physics/PhysicsGroups.h"
#include "physics/PhysicsWorld.h"
#include "script/ScriptServer.h"

namespace kyv::ai::entitytest {

KYV_IMPLEMENT_CLASS(JournalEntity, kyv::ai::BaseEntity, kyv::kNoScriptExports)
KYV_IMPLEMENT_CLASS(PlainObject, kyv::kyvUnk, kyv::kNoScriptExports)

ClassInfo g_uncreatableClass = {"Uncreatable", uint32_t(sizeof(BaseEntity)), nullptr, &kyvUnk::Destroy,
                                &BaseEntity::s_classInfo, -1, -1, -1, kNoScriptExports, 0, 0};

std::vector<std::string>& Journal() {
    static std::vector<std::string> journal;
    return journal;
}

void RegisterTestClasses() {
    ClassInfo::ResetRegistry();
    ASSERT_TRUE(ClassInfo::Register(EntityContainer::s_classInfo));
    ASSERT_TRUE(ClassInfo::Register(BaseEntity::s_classInfo));
    ASSERT_TRUE(ClassInfo::Register(JournalEntity::s_classInfo));
    ASSERT_TRUE(ClassInfo::Register(PlainObject::s_classInfo));
    ASSERT_TRUE(ClassInfo::Register(g_uncreatableClass));
}

std::unique_ptr<EntityDef> MakeDef(const char* name, const ClassInfo& info) {
    auto def = std::make_unique<EntityDef>();
    def->m_name = name;
    // Only the address is kept, so the class record must outlive the definition.
    def->m_class = &info;
    return def;
}

void ContainerFixture::SetUpTestSuite() {
    CloseCvarRegistration();
    CreateLogDispatcher();
}

void ContainerFixture::SetUp() {
    RegisterTestClasses();
    NamedObjectRegistry::Clear();
    Journal().clear();
    m_log = std::make_unique<test::LogCapture>(LOG_ALL);
    m_container = CreateEntityContainer();
    ASSERT_NE(m_container, nullptr);
}

void ContainerFixture::TearDown() {
    DestroyEntityContainer();
    // The installed pointer is dropped before m_defs is freed, so the global does not point at
    // dead definitions.
    SetEntityDefs(nullptr);
    if (m_defs) m_defs->Clear();
    m_defs.reset();
    if (GetScriptServer().IsStarted()) GetScriptServer().Shutdown();
    m_log.reset();
}

BaseEntity* ContainerFixture::Spawn(const EntityDef& def, const char* name) {
    return m_container->GetEntity(m_container->SpawnEntity(def.GetName(), &def, name, kNoEntity, true));
}

void ContainerFixture::LoadDefs(const char* luaText) {
    ScriptServer& scripts = GetScriptServer();
    ASSERT_TRUE(scripts.Init());
    ASSERT_TRUE(scripts.ExecuteString(luaText, "defs")) << scripts.GetLastMessage();
    m_defs = std::make_unique<EntityDefs>();
    ASSERT_TRUE(m_defs->Load());
    SetEntityDefs(m_defs.get());
}

void ContainerFixture::NextFrame(float delta) {
    // The counter moves first, so the update already runs under the new frame number.
    GetGameTimer().IncrementFrameCounter();
    m_container->Update(delta);
}

bool StartTestPhysicsWorld(float halfSize) {
    PhysicsWorld::Init();
    // The box is centred on the origin: a half size of 50 spans -50 to 50 on each axis.
    if (!PhysicsWorld::CreateWorld(Vec3{-halfSize, -halfSize, -halfSize}, Vec3{halfSize, halfSize, halfSize}, 0.0f))
        return false;
    PhysicsShared_FillGroupMasks(PhysicsWorld::m_groupMasks);
    return true;
}

void StopTestPhysicsWorld() {
    PhysicsWorld::Reset();
    PhysicsWorld::Shutdown();
}

} // namespace kyv::ai::entitytest
