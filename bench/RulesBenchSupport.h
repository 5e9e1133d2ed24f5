#pragma once
// The world the rules benchmarks make for each run and take down after it:
// the class registry with the container, the entity and the game classes, a
// fresh entity container and the script server; the definitions they spawn
// from and the placing of an entity.
#include <memory>

#include "core/ClassInfo.h"
#include "core/Cvar.h"
#include "core/Log.h"
#include "core/Math.h"
#include "core/NamedObjectRegistry.h"
#include "script/ScriptServer.h"
#include "world/entity/BaseEntity.h"
#include "world/entity/EntityContainer.h"
#include "world/entity/EntityDefs.h"
#include "world/entity/GameClasses.h"
#include "world/entity/RulesStatus.h"
#include "world/game/GameLogic.h"

namespace kyv::rulesbench {

// Makes the world; install registers the run's own further classes before
// the script server starts. Null when a step fails.
template <typename Install> ai::EntityContainer* StartWorld(Install install) {
    CloseCvarRegistration();
    CreateLogDispatcher();
    ClassInfo::ResetRegistry();
    if (!ClassInfo::Register(ai::EntityContainer::s_classInfo) || !ClassInfo::Register(ai::BaseEntity::s_classInfo))
        return nullptr;
    NamedObjectRegistry::Clear();
    ai::EntityContainer* container = ai::CreateEntityContainer();
    if (container == nullptr || !ai::RegisterGameClasses() || !install()) return nullptr;
    if (!GetScriptServer().IsStarted() && !GetScriptServer().Init()) return nullptr;
    return container;
}

// Takes down the current rules and what StartWorld made, so that the next
// benchmark (of the program, in any order) starts from none.
inline void TakeDownWorld() {
    ai::DestroyCurrentRules();
    ai::DestroyEntityContainer();
    ai::SetGameLogic(nullptr);
    NamedObjectRegistry::Clear();
    if (GetScriptServer().IsStarted()) GetScriptServer().Shutdown();
}

// A hand-made definition of the class (no table).
inline std::unique_ptr<ai::EntityDef> MakeDef(const char* name, const ClassInfo& info) {
    auto def = std::make_unique<ai::EntityDef>();
    def->m_name = name;
    def->m_class = &info;
    return def;
}

// An entity of the definition at the position; null when it is not made.
inline ai::BaseEntity* Place(ai::EntityContainer& container, const ai::EntityDef& def, const char* name,
                             const Vec3& at) {
    ai::BaseEntity* entity =
        container.GetEntity(container.SpawnEntity(def.m_name.c_str(), &def, name, ai::kNoEntity, false));
    if (entity != nullptr) entity->SetTransform(Matrix4::FromTranslation(at));
    return entity;
}

} // namespace kyv::rulesbench
