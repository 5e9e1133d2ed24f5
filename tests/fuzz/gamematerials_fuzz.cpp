// Fuzz target: game materials. Each input is the materials data file
// (GameData/materials/main.lua) run on a freshly started script server under
// an instruction budget; GameMaterialManager::Load reads the `Materials`
// table it left, InitAll makes the physics materials over a fresh pool, and
// every material answers its lookups, keys and effects once. Checks: the
// table stays sorted, numbered and within its limit, every name is found
// again, the clamped keys stay in range, and the script stack is left as it
// was.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include <lua.hpp>

#include "FuzzScripts.h"
#include "FuzzSupport.h"
#include "physics/PhysicsWorld.h"
#include "script/ScriptServer.h"
#include "world/BaseEntity.h"
#include "world/GameMaterial.h"

namespace fuzz_gamematerials {

using namespace kyv;

void Check(bool condition) {
    if (!condition) std::abort();
}

bool Prepare() {
    fuzz::PrepareDataScript(ai::GameMaterialManager::kScriptPath, "Materials = {}\n");
    return true;
}

// An entity that takes every decal and drops it.
class FuzzDecalTarget : public ai::BaseEntity {};

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = Prepare();
    (void)ready;
    fuzz::WriteDataScript(ai::GameMaterialManager::kScriptPath, data, size);
    lua_State* state = fuzz::StartBudgetedScripts(fuzz::kScriptIntervals, fuzz::kScriptMemory);
    const int top = lua_gettop(state);
    PhysicsWorld::ResetMaterials();
    {
        ai::GameMaterialManager* manager = ai::CreateGameMaterialManager();
        manager->Load();
        manager->InitAll();
        Check(manager->GetCount() <= ai::GameMaterialManager::kMaxMaterials);
        FuzzDecalTarget target;
        for (uint32_t i = 0; i < manager->GetCount(); ++i) {
            GameMaterial* material = manager->GetAt(i);
            Check(material->GetIndex() == int32_t(i));
            if (i > 0) Check(std::strcmp(manager->GetAt(i - 1)->GetName(), material->GetName()) <= 0);
            Check(manager->Find(material->GetName()) != nullptr);
            Check(material->GetWheelDiving() >= 0.0f && material->GetWheelDiving() <= 1.0f);
            Check(material->GetFriction() >= 0.0f && material->GetFriction() <= 1.0f);
            Check((material->GetEffectsColor() >> 24) == 0x7Fu);
            material->GetDamageScale(0xFFFFFFFFu);
            material->GetSkidmark();
            material->GetFootstep("boot");
            // The names a data file most likely gives its effects.
            for (const char* effect : {"bullet", "vehicle_hit", "phys"}) {
                material->PlayEffect(Vec3{0, 0, 0}, Vec3{0, 1, 0}, effect, &target, -1, kEffectAll);
                material->PlayEffect(Vec3{0, 0, 0}, Vec3{0, 0, 1}, effect, &target, 2, kEffectAll);
            }
            material->PlayCollisionSound(Vec3{}, 1.0f);
        }
        if (manager->GetDefault()) Check(std::strcmp(manager->GetDefault()->GetName(), "Default") == 0);
        ai::DestroyGameMaterialManager();
    }
    PhysicsWorld::ResetMaterials();
    Check(lua_gettop(state) == top);
    GetScriptServer().Shutdown();
    return 0;
}

} // namespace fuzz_gamematerials
