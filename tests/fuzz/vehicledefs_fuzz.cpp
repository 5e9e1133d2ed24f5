// Fuzz target: vehicle definitions. Each input runs as a script on a freshly
// started script server; the `Def` table it leaves is loaded, and every def
// whose class is a vehicle is precached with all its upgrade grades and
// spawned over the generated truck (a render model of the recording device:
// its wheel, roof, engine and exhaust bones), so its parts, effects, cabin,
// driver, glass and alarm keys are read. The vehicle then changes its parts
// in every slot (and some outside), its grades and its team; whatever it
// keeps must be a part bound to it and made at run time, no part it let go
// stays on it, and the exhaust and boost effects it names are live.
// Everything is torn down after each input.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <string>
#include <vector>

#include <lua.hpp>

#include "FuzzScripts.h"
#include "FuzzSupport.h"
#include "core/ClassInfo.h"
#include "core/Cvar.h"
#include "core/FileServer.h"
#include "core/Kernel.h"
#include "platform/gfx/GfxDevice.h"
#include "render/ModelManager.h"
#include "render/RenderDevice.h"
#include "render/RenderModel.h"
#include "script/ScriptServer.h"
#include "tools/model/ModelGenerators.h"
#include "tools/model/ModelWriter.h"
#include "world/entity/EntityContainer.h"
#include "world/entity/EntityDefs.h"
#include "world/entity/GameClasses.h"
#include "world/vehicles/Vehicle.h"
#include "world/vehicles/VehiclePart.h"

namespace fuzz_vehicledefs {

using namespace kyv;

namespace {

constexpr char kTruckModel[] = "models/fuzz/truck";

RenderModel* g_truck = nullptr;

bool Start() {
    fuzz::StartFileServer();
    CloseCvarRegistration();
    CreateKernel();
    rend::SetDeviceKind(gfx::DeviceKind::Recording);
    if (!rend::Init() || !rend::CreateDevice(64, 64, false)) std::abort();
    ModelManager::Create();
    const std::vector<uint8_t> truck = modeltool::WriteModel(modeltool::MakeTruck());
    const std::string base = fuzz::DataFolder() + "/" + kTruckModel;
    const std::string skin = "materials\n{\n    material model { }\n    material model { }\n}\n";
    if (!fuzz::WriteFile(base + ".mdl", truck.data(), truck.size()) ||
        !fuzz::WriteFile(base + ".mdf", skin.data(), skin.size()))
        std::abort();
    GetFileServer()->Rescan();
    g_truck = ModelManager::Instance()->Get(kTruckModel);
    if (g_truck == nullptr) std::abort();
    ++g_truck->refs; // kept for the whole run
    ClassInfo::ResetRegistry();
    if (!ai::RegisterGameClasses()) std::abort();
    return true;
}

// The effect ids the vehicle keeps name nothing or a live entity: an effect
// that went with its part is not named any more.
bool NoneOrLive(ai::EntityId id) {
    if (id.IsNone()) return true;
    const ai::BaseEntity* entity = ai::EntityId::Get(id);
    return entity != nullptr && !entity->IsRemoved();
}

// The live part children of the vehicle that are not in `besides`.
int32_t LivePartChildren(const ai::Vehicle& vehicle, const std::vector<ai::EntityId>& besides) {
    int32_t count = 0;
    int32_t walked = 0;
    for (const ai::BaseEntity* child = vehicle.GetFirstChild(); child != nullptr;
         child = child->GetNextSibling()) {
        if (++walked > ai::EntityList::kCapacity) std::abort(); // the sibling links run in a circle
        if (KyvCast<ai::VehiclePart>(child) != nullptr && !child->IsRemoved() &&
            std::find(besides.begin(), besides.end(), child->m_id) == besides.end())
            ++count;
    }
    return count;
}

// Part children that no slot holds: those of the vehicle def's `children`.
std::vector<ai::EntityId> UnslottedParts(const ai::Vehicle& vehicle) {
    std::vector<ai::EntityId> ids;
    int32_t walked = 0;
    for (const ai::BaseEntity* child = vehicle.GetFirstChild(); child != nullptr;
         child = child->GetNextSibling()) {
        if (++walked > ai::EntityList::kCapacity) std::abort();
        if (KyvCast<ai::VehiclePart>(child) != nullptr &&
            std::find(std::begin(vehicle.m_parts), std::end(vehicle.m_parts), child->m_id) ==
                std::end(vehicle.m_parts))
            ids.push_back(child->m_id);
    }
    return ids;
}

// Every part the vehicle names is a live part bound to it, made at run time,
// with a def index in the table. Besides the unslotted ones it spawned with,
// the vehicle has no other live part child (a part replaced or emptied is
// gone), and its exhaust and boost effects are none or live.
void CheckParts(const ai::Vehicle& vehicle, const ai::EntityDefs& defs,
                const std::vector<ai::EntityId>& unslotted) {
    int32_t slotted = 0;
    for (int32_t slot = 0; slot < ai::Vehicle::kPartSlots; ++slot) {
        ai::BaseEntity* part = ai::EntityId::Get(vehicle.m_parts[slot]);
        if (part == nullptr || part->IsRemoved()) continue;
        if (KyvCast<ai::VehiclePart>(part) == nullptr || part->GetParent() != &vehicle ||
            (part->m_flags & ai::kEntityRuntime) == 0)
            std::abort();
        if (vehicle.m_partDefs[slot] < 0 || uint32_t(vehicle.m_partDefs[slot]) >= defs.GetCount())
            std::abort();
        ++slotted;
    }
    if (LivePartChildren(vehicle, unslotted) != slotted) std::abort();
    for (int32_t i = 0; i < 2; ++i)
        if (!NoneOrLive(vehicle.m_exhaustEffects[i]) || !NoneOrLive(vehicle.m_boostEffects[i])) std::abort();
}

void Exercise(ai::Vehicle& vehicle, const ai::EntityDefs& defs, const std::vector<ai::EntityId>& unslotted) {
    for (int32_t slot = -1; slot <= ai::Vehicle::kPartSlots; ++slot) {
        vehicle.EquipPart(slot, "", true, true);
        if (slot >= 0 && slot < ai::Vehicle::kPartSlots) {
            // Any def by its position: parts, vehicles and others alike.
            const ai::EntityDef* any = defs.GetAt(uint32_t(slot) % (defs.GetCount() + 1));
            if (any != nullptr) vehicle.EquipPart(slot, any->GetName(), true, false);
        }
    }
    CheckParts(vehicle, defs, unslotted);
    for (int32_t upgrade = -1; upgrade <= 3; ++upgrade)
        for (int32_t grade = -1; grade <= 6; ++grade) vehicle.SetUpgradeGrade(upgrade, grade);
    for (int32_t team = -1; team <= 4; ++team) vehicle.CheckTeamId(team);
    vehicle.EquipDefaultParts();
    vehicle.AttachExhaustEffects(&vehicle);
    CheckParts(vehicle, defs, unslotted);
    if (vehicle.m_bodyKit < 0 || vehicle.m_bodyKit > 5 || vehicle.m_teamKit < 0 || vehicle.m_teamKit > 3)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = Start();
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
        ai::EntityContainer* container = ai::CreateEntityContainer();
        if (container == nullptr) std::abort();
        for (uint32_t i = 0; i < defs.GetCount(); ++i) {
            const ai::EntityDef* def = defs.GetAt(i);
            if (def->m_class == nullptr || !ClassInfo::IsKindOf(*def->m_class, ai::Vehicle::s_classInfo))
                continue;
            const uint32_t all = 0xFFFFFFFFu;
            ai::PrecacheVehicleDef(def->GetName(), all, all, i % 7, (i & 1) != 0 ? "" : "default");
            auto* vehicle = KyvCast<ai::Vehicle>(container->GetEntity(
                container->SpawnEntity(def->GetName(), def, nullptr, ai::kNoEntity, false)));
            if (vehicle == nullptr) continue;
            vehicle->SetRenderModel(g_truck);
            vehicle->Spawn(def->m_table);
            if (vehicle->IsRemoved()) continue;
            const std::vector<ai::EntityId> unslotted = UnslottedParts(*vehicle);
            CheckParts(*vehicle, defs, unslotted);
            Exercise(*vehicle, defs, unslotted);
            if (i % 2 == 0) vehicle->Remove();
        }
        container->Update(0.1f);
        ai::DestroyEntityContainer();
        ai::SetEntityDefs(nullptr);
    }
    if (lua_gettop(state) != top) std::abort(); // the reads leave the stack as they found it

    server.Shutdown();
    return 0;
}

} // namespace fuzz_vehicledefs
