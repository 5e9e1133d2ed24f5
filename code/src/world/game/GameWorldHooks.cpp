// The physics layer's game-world hooks over the entity container, the game
// materials and the AI manager.
#include "world/game/GameWorldHooks.h"

#include "core/Log.h"
#include "physics/GameDebugShapes.h"
#include "physics/PhysicsObject.h"
#include "physics/PhysicsPicker.h"
#include "physics/PhysicsShared.h"
#include "physics/PhysicsTraces.h"
#include "render/Camera.h"
#include "world/ai/AIManager.h"
#include "world/entity/BaseEntity.h"
#include "world/entity/BreakableEntity.h"
#include "world/entity/ContactPairs.h"
#include "world/entity/EntityContainer.h"
#include "world/entity/EntityDefs.h"
#include "world/entity/GameClasses.h"
#include "world/entity/GameMaterial.h"
#include "world/vehicles/Vehicle.h"

namespace kyv::ai {

namespace {

// The count and the members of one of the container's lists: none without a
// container, null past the end.
using ContainerList = const EntityList& (EntityContainer::*)() const;
uint32_t ListCount(ContainerList list) {
    const EntityContainer* container = GetEntityContainer();
    return container ? uint32_t((container->*list)().GetCount()) : 0;
}
BaseEntity* ListAt(ContainerList list, uint32_t index) {
    return index < ListCount(list) ? (GetEntityContainer()->*list)().GetAt(int32_t(index)) : nullptr;
}

// The breakables a vehicle knocked loose during the physics step. The step
// runs beside the main thread's own work (which spawns, removes and lists
// entities), so it only notes them here; their breaks are scheduled on the
// main thread once the step is over, before the frame's contact events.
// Duplicates are noted once; past the capacity a break is lost (counted,
// and logged on the main thread).
class ScheduledBreaks {
public:
    static constexpr uint32_t kCapacity = 64;

    void Note(BaseEntity* entity) {
        const EntityId id = entity->m_id;
        for (uint32_t i = 0; i < m_count; ++i)
            if (m_ids[i] == id) return;
        if (m_count == kCapacity) {
            ++m_lost;
            return;
        }
        m_ids[m_count++] = id;
    }
    void Schedule() {
        if (m_lost != 0) {
            KYV_LOG_ERROR("GameWorldHooks: %u breakables knocked loose in one physics step were not broken "
                          "(at most %u are)",
                          m_lost, kCapacity);
            m_lost = 0;
        }
        const uint32_t count = m_count;
        m_count = 0;
        for (uint32_t i = 0; i < count; ++i) {
            BaseEntity* entity = EntityId::Get(m_ids[i]);
            if (BreakableEntity* breakable = KyvCast<BreakableEntity>(entity)) breakable->ScheduleBreak();
        }
    }
    void Clear() {
        m_count = 0;
        m_lost = 0;
    }

private:
    EntityId m_ids[kCapacity];
    uint32_t m_count = 0;
    uint32_t m_lost = 0;
};

ScheduledBreaks g_scheduledBreaks;

HazardForcesFn g_hazardForces = nullptr;

class PhysicsHooks final : public PhysicsGameWorld {
public:
    GameMaterial* FindGameMaterial(const char* name) override {
        GameMaterialManager* materials = GetGameMaterialManager();
        return materials ? materials->Find(name) : nullptr;
    }
    GameMaterial* GetDefaultGameMaterial() override {
        GameMaterialManager* materials = GetGameMaterialManager();
        return materials ? materials->GetDefault() : nullptr;
    }
    PhysicsMaterial* GetPhysicsMaterial(GameMaterial* material) override {
        return material ? material->GetPhysicsMaterial() : nullptr;
    }
    void LoadVehicleSounds(GameMaterial* material) override {
        if (material) material->LoadVehicleSounds();
    }

    uint32_t GetNetworkEntityCount() override { return ListCount(&EntityContainer::GetNetworkEntities); }
    BaseEntity* GetNetworkEntity(uint32_t index) override {
        return ListAt(&EntityContainer::GetNetworkEntities, index);
    }
    uint32_t GetVehicleCount() override {
        const AIManager* manager = GetAIManager();
        return manager ? uint32_t(manager->GetVehicleCount()) : 0;
    }
    BaseEntity* GetVehicle(uint32_t index) override {
        const AIManager* manager = GetAIManager();
        return manager ? manager->GetVehicle(int32_t(index)) : nullptr;
    }

    bool IsRemoved(BaseEntity* entity) override { return entity != nullptr && entity->IsRemoved(); }
    PhysicsObject* GetPhysicsObject(BaseEntity* entity) override {
        return entity ? entity->m_physicsObject : nullptr;
    }
    bool IsVehicle(BaseEntity* entity) override { return IsKindOfGameClass(entity, "Vehicle"); }
    bool IsBreakable(BaseEntity* entity) override { return IsKindOfGameClass(entity, "BreakableEntity"); }
    bool GetBreakableValues(BaseEntity* entity, PhysicsBreakableValues& out) override {
        const EntityDef* def = entity != nullptr ? entity->m_def : nullptr;
        if (def == nullptr) return false;
        out.m_mass = def->m_bodyParams.m_mass;
        out.m_vehicleDurability = def->m_vehicleDurability;
        out.m_vehicleBreakSpeed = def->m_vehicleBreakSpeed;
        return true;
    }
    // Read during the physics step: the kit values stay put while it runs
    // and the body's velocity is the step's own.
    int32_t GetKitDurability(BaseEntity* vehicle) override {
        const Vehicle* truck = KyvCast<Vehicle>(vehicle);
        return truck ? truck->GetKitDurability() : 0;
    }
    float GetSpeedKmh(BaseEntity* vehicle) override {
        const Vehicle* truck = KyvCast<Vehicle>(vehicle);
        return truck ? truck->GetSpeedKmh() : 0.0f;
    }
    // Runs before every physics sub-step for each network entity while
    // cl_interpolation is on, on the stepping thread.
    void ApplyPhysicsForces(BaseEntity* entity, float subStep) override {
        if (entity != nullptr && !entity->IsRemoved()) entity->StepNetCorrection(subStep);
    }
    // The driving hooks of every physics sub-step, on the stepping thread.
    void VehicleControlCallback(BaseEntity* vehicle) override {
        if (Vehicle* truck = KyvCast<Vehicle>(vehicle)) truck->ControlCallback();
    }
    void VehicleUpdateWheelContacts(BaseEntity* vehicle) override {
        if (Vehicle* truck = KyvCast<Vehicle>(vehicle)) truck->UpdateWheelContacts();
    }
    void ApplyHazardForces(uint32_t subStepCount, uint32_t subStepIndex) override {
        if (g_hazardForces != nullptr) g_hazardForces(subStepCount, subStepIndex);
    }
    // Called from the physics step: noted, scheduled after the step.
    void StartBurnThink(BaseEntity* entity) override {
        if (entity != nullptr && !entity->m_id.IsNone()) g_scheduledBreaks.Note(entity);
    }

    void DispatchContactEvents() override {
        g_scheduledBreaks.Schedule();
        ContactPairs::Dispatch();
    }
    void OnPhysicsMoved(BaseEntity* owner, PhysicsObject* object) override {
        if (owner != nullptr && !owner->IsRemoved()) owner->OnPhysicsMoved(object);
    }
};

class TraceHooks final : public TraceGameWorld {
public:
    // The flag word the trace filters test: the first flag byte, the second
    // above it.
    uint32_t GetEntityFlags(BaseEntity* entity) override {
        return uint32_t(entity->m_flags) | uint32_t(entity->m_flags2) << 8;
    }
    bool IsSameHierarchy(BaseEntity* a, BaseEntity* b) override { return BaseEntity::IsSameHierarchy(a, b); }
    Vec3 GetWorldPosition(BaseEntity* entity) override { return entity->GetWorldPosition(); }
    GameMaterial* GetGameMaterialByIndex(uint32_t index) override {
        GameMaterialManager* materials = GetGameMaterialManager();
        return materials ? materials->GetAt(index) : nullptr;
    }
};

class PickerHooks final : public PickerGameWorld {
public:
    Camera* GetCurrentCamera() override { return kyv::GetCurrentCamera(); }
    uint32_t GetEntityCount() override { return ListCount(&EntityContainer::GetAllEntities); }
    BaseEntity* GetEntity(uint32_t index) override { return ListAt(&EntityContainer::GetAllEntities, index); }
    BaseEntity* GetParent(BaseEntity* entity) override { return entity ? entity->GetParent() : nullptr; }
    PhysicsObject* GetPhysicsObject(BaseEntity* entity) override {
        return entity ? entity->m_physicsObject : nullptr;
    }
    bool IsRemoved(BaseEntity* entity) override { return entity != nullptr && entity->IsRemoved(); }
};

// The world text projects through the current camera.
class CameraHooks final : public CurrentCameraSource {
public:
    const Camera* GetCurrentCamera() const override { return kyv::GetCurrentCamera(); }
};

PhysicsHooks g_physicsHooks;
TraceHooks g_traceHooks;
PickerHooks g_pickerHooks;
CameraHooks g_cameraHooks;

} // namespace

void SetHazardForcesCallback(HazardForcesFn callback) {
    g_hazardForces = callback;
}

HazardForcesFn GetHazardForcesCallback() {
    return g_hazardForces;
}

void InstallGameWorldHooks() {
    g_scheduledBreaks.Clear();
    SetPhysicsGameWorld(&g_physicsHooks);
    SetTraceGameWorld(&g_traceHooks);
    SetPickerGameWorld(&g_pickerHooks);
    SetCurrentCameraSource(&g_cameraHooks);
    ContactPairs::InstallHooks();
}

void ClearScheduledBreaks() {
    g_scheduledBreaks.Clear();
}

void RemoveGameWorldHooks() {
    g_scheduledBreaks.Clear();
    ContactPairs::RemoveHooks();
    SetPhysicsGameWorld(nullptr);
    SetTraceGameWorld(nullptr);
    SetPickerGameWorld(nullptr);
    SetCurrentCameraSource(nullptr);
}

} // namespace kyv::ai
