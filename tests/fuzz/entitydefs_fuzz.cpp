// Fuzz target: entity definitions. Each input runs as a script on a freshly
// started script server; EntityDefs::Load then reads the `Def` table it left,
// every def is precached (its children followed) and spawned once through
// the entity container, and everything is torn down, so no input sees
// another's defs or entities. An instruction budget ends endless loops, also
// those of metamethods the loader's reads reach.
//
// The entity library's classes are installed, over a small level: a physics
// world and, in the data folder, a three-bone model (bones root, head, leg)
// and a chunk with a collision model, written by the model tools. Every
// spawned entity is then broken into the pieces its def's `gibs` table
// names, and a def that makes a Tracer fires one shot; each entity first
// makes its physics body as a level's entities do after loading.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include <lua.hpp>

#include "FuzzScripts.h"
#include "FuzzSupport.h"
#include "core/ClassInfo.h"
#include "core/FileServer.h"
#include "entities/EntityLibraryClasses.h"
#include "entities/SimpleGib.h"
#include "entities/Tracer.h"
#include "physics/CollisionModel.h"
#include "physics/PhysicsGroups.h"
#include "physics/PhysicsShared.h"
#include "physics/PhysicsWorld.h"
#include "render/CollisionModelService.h"
#include "render/ModelManager.h"
#include "script/ScriptServer.h"
#include "tools/mdpgen/MdpGen.h"
#include "tools/model/ModelGenerators.h"
#include "tools/model/ModelWriter.h"
#include "world/entity/EntityContainer.h"
#include "world/entity/EntityDefs.h"
#include "world/entity/GameClasses.h"

namespace fuzz_entitydefs {

using namespace kyv;

namespace {

// The most pieces one entity breaks into.
constexpr int32_t kMaxFuzzGibs = 8;

void PutFuzzModel(const char* name, const std::vector<const char*>& bones) {
    modeltool::ModelFileDesc model;
    model.header.slotCount = 0; // bones only
    model.skeleton = modeltool::MakeChainSkeleton(uint32_t(bones.size()), 0.5f);
    size_t i = 0;
    for (const char* bone : bones) model.skeleton.bones[i++].name = bone;
    const std::vector<uint8_t> bytes = modeltool::WriteModel(model);
    if (!fuzz::WriteFile(fuzz::DataFolder() + "/" + name + ".mdl", bytes.data(), bytes.size()) ||
        !fuzz::PutDataFile((std::string(name) + ".mdf").c_str(), "materials\n{\n}\n"))
        std::abort();
}

void PutFuzzLevel() {
    fuzz::StartFileServer();
    PutFuzzModel("models/fuzz/gibbed", {"root", "head", "leg"});
    PutFuzzModel("models/fuzz/chunk", {"root"});
    mdpgen::ModelDesc chunk;
    std::string error;
    if (!mdpgen::ParseDescription("body root\nbox 0.2 0.2 0.2\n", &chunk, &error)) std::abort();
    const std::vector<uint8_t> physics = mdpgen::EncodeMdpFile(chunk);
    if (!fuzz::WriteFile(fuzz::DataFolder() + "/models/fuzz/chunk.mdp", physics.data(), physics.size()))
        std::abort();
    GetFileServer()->Rescan();
    static const CollisionModelHooks hooks{&LoadCollisionModelImage, &ReleaseCollisionModelImage};
    SetCollisionModelHooks(&hooks);
    ModelManager::Create();
    PhysicsWorld::Init();
    if (!PhysicsWorld::CreateWorld(Vec3{-100, -100, -100}, Vec3{100, 100, 100}, 0.0f)) std::abort();
    PhysicsShared_FillGroupMasks(PhysicsWorld::m_groupMasks);
}

bool Prepare() {
    fuzz::Setup();
    PutFuzzLevel();
    if (!game::InstallEntityLibraryClasses()) std::abort();
    ClassInfo::ResetRegistry();
    if (!ai::RegisterGameClasses()) std::abort();
    return true;
}

// What the game does with a spawned entity of a def that names pieces or a
// tracer.
void BreakAndShoot(ai::BaseEntity* entity, const ai::EntityDef* def) {
    game::PrecacheGibs(def);
    ai::BaseEntity* pieces[kMaxFuzzGibs] = {};
    const int32_t made = game::SpawnGibs(entity, Vec3{0.0f, 1.0f, 0.5f}, kMaxFuzzGibs, pieces);
    if (made < 0 || made > kMaxFuzzGibs) std::abort();
    for (int32_t i = 0; i < made; ++i)
        if (game::SimpleGib::Cast(pieces[i]) == nullptr) std::abort();
    if (game::Tracer::Cast(entity) != nullptr)
        game::Tracer::Spawn(def->GetName(), Matrix4::Identity(), 300.0f, 0.5f);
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
            if (container == nullptr) continue;
            ai::BaseEntity* entity =
                container->GetEntity(container->SpawnEntity(def->GetName(), def, def->GetName(), ai::kNoEntity, true));
            if (entity == nullptr || entity->IsRemoved()) continue;
            entity->InitPhysics();
            if (!entity->IsRemoved()) BreakAndShoot(entity, def);
        }
        if (container) {
            container->Update(0.1f);
            ai::DestroyEntityContainer();
        }
        game::Tracer::ClearRecycleList();
        PhysicsWorld::FreeDeletedObjects();
        ai::SetEntityDefs(nullptr);
    }
    if (lua_gettop(state) != top) std::abort(); // the reads leave the stack as they found it

    server.Shutdown();
    return 0;
}

} // namespace fuzz_entitydefs
