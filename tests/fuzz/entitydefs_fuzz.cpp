// Fuzz target: entity definitions. Each input runs as a script on a freshly
// started script server; EntityDefs::Load then reads the `Def` table it left,
// every def is precached (its children followed) and spawned once through
// the entity container, the entity library's classes included, and given
// its physics in a small level's physics world; everything is torn down, so
// no input sees another's defs or entities. An instruction budget ends
// endless loops, also those of metamethods the loader's reads reach.
#include <cstdint>
#include <cstdlib>
#include <string>

#include <lua.hpp>

#include "FuzzScripts.h"
#include "FuzzSupport.h"
#include "core/ClassInfo.h"
#include "entities/EntityLibraryClasses.h"
#include "physics/PhysicsGroups.h"
#include "physics/PhysicsWorld.h"
#include "script/ScriptServer.h"
#include "world/BaseEntity.h"
#include "world/EntityContainer.h"
#include "world/EntityDefs.h"
#include "world/GameClasses.h"

namespace fuzz_entitydefs {

using namespace kyv;

namespace {

bool Prepare() {
    fuzz::Setup();
    if (!game::InstallEntityLibraryClasses()) std::abort();
    ClassInfo::ResetRegistry();
    if (!ai::RegisterGameClasses()) std::abort();
    // The level every input's bodies live in (they leave with their
    // entities).
    PhysicsWorld::Init();
    if (!PhysicsWorld::CreateWorld(Vec3{-200, -200, -200}, Vec3{200, 200, 200}, 0.0f)) std::abort();
    PhysicsShared_FillGroupMasks(PhysicsWorld::m_groupMasks);
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = Prepare();
    (void)ready;
    lua_State* state = fuzz::StartBudgetedScripts(fuzz::kScriptIntervals, fuzz::kScriptMemory);
    ScriptServer& server = GetScriptServer();

    const std::string text(reinterpret_cast<const char*>(data), size);
    fuzz::Reached();
    server.ExecuteString(text.c_str(), "fuzz");

    const int top = lua_gettop(state);
    {
        ai::EntityDefs defs;
        ai::SetEntityDefs(&defs);
        defs.Load();
        // Sorted and numbered, whatever the load said.
        for (uint32_t i = 0; i < defs.GetCount(); ++i) {
            if (defs.GetAt(i)->m_index != int32_t(i)) std::abort();
            if (i > 0 && std::string(defs.GetAt(i - 1)->GetName()) > defs.GetAt(i)->GetName()) std::abort();
        }
        // The container is the one spawning path; spawning needs it.
        ai::EntityContainer* container = ai::CreateEntityContainer();
        for (uint32_t i = 0; i < defs.GetCount(); ++i) {
            const ai::EntityDef* def = defs.GetAt(i);
            ai::EntityDef::Precache(*def);
            if (!container) continue;
            ai::BaseEntity* entity = container->GetEntity(
                container->SpawnEntity(def->GetName(), def, def->GetName(), ai::kNoEntity, true));
            if (entity != nullptr && !entity->IsRemoved()) entity->InitPhysics();
        }
        if (container) ai::DestroyEntityContainer();
        ai::SetEntityDefs(nullptr);
    }
    if (lua_gettop(state) != top) std::abort(); // the reads leave the stack as they found it

    server.Shutdown();
    return 0;
}

} // namespace fuzz_entitydefs
