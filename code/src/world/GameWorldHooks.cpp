// The physics layer's game-world hooks over the entity container, the game
// materials and the AI manager.
#include "world/GameWorldHooks.h"

#include "physics/PhysicsObject.h"
#include "physics/PhysicsPicker.h"
#include "physics/PhysicsShared.h"
#include "physics/PhysicsTraces.h"
#include "world/BaseEntity.h"
#include "world/ContactPairs.h"
#include "world/EntityContainer.h"
#include "world/GameClasses.h"
#include "world/GameMaterial.h"
#include "world/ai/AIManager.h"

namespace kyv::ai {

namespace {

// The count and the members of one of the container's lists: none without a
// container, null past the end.
using ContainerList = const EntityList& (EntityContainer::*)() const;
// Looks the container up on every call and applies the member pointer to it, so this one helper
// serves both the networked entities and the list of all entities.
uint32_t ListCount(ContainerList list) {
    const EntityContainer* container = GetEntityContainer();
    return container ? uint32_t((container->*list)().GetCount()) : 0;
}
BaseEntity* ListAt(ContainerList list, uint32_t index) {
    // The range test also covers a missing container: ListCount is then 0, no index is below it,
    // and the container pointer is not dereferenced. With 3 entities, indices 0 to 2 reach GetAt
    // and 3 gives null.
    return index < ListCount(list) ? (GetEntityContainer()->*list)().GetAt(int32_t(index)) : nullptr;
}


// Keeps no state of its own: each query fetches its manager or reads the entity afresh, so the
// hooks may stay installed while the container, the materials or the AI manager come and go.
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

    // Null answers false, the same as a live entity, so this is no substitute for a null test.
    bool IsRemoved(BaseEntity* entity) override { return entity != nullptr && entity->IsRemoved(); }
    PhysicsObject* GetPhysicsObject(BaseEntity* entity) override {
        return entity ? entity->m_physicsObject : nullptr;
    }
    // The class is asked for by its name as text, so the compiler does not catch a class that is
    // renamed elsewhere.
    bool IsVehicle(BaseEntity* entity) override { return IsKindOfGameClass(entity, "Vehicle"); }
    bool IsBreakable(BaseEntity* entity) override { return IsKindOfGameClass(entity, "BreakableEntity"); }

    void DispatchContactEvents() override { ContactPairs::Dispatch(); }
    void OnPhysicsMoved(BaseEntity* owner, PhysicsObject* object) override {
        // A removed owner is not told of the movement, nor is an object without an owner.
        if (owner != nullptr && !owner->IsRemoved()) owner->OnPhysicsMoved(object);
    }
};

// GetEntityFlags and GetWorldPosition use their entity without a null test, so a trace must hold
// an entity before it asks for either.
class TraceHooks final : public TraceGameWorld {
public:
    // The flag word the trace filters test: the first flag byte, the second
    // above it.
    uint32_t GetEntityFlags(BaseEntity* entity) override {
        // The second byte is widened before the shift and lands in bits 8 to 15: m_flags 0x05 with
        // m_flags2 0x02 gives 0x0205. Filter masks depend on this layout.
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
    uint32_t GetEntityCount() override { return ListCount(&EntityContainer::GetAllEntities); }
    BaseEntity* GetEntity(uint32_t index) override { return ListAt(&EntityContainer::GetAllEntities, index); }
    // Null in gives null out, so a walk up the parents can pass each answer straight back in.
    BaseEntity* GetParent(BaseEntity* entity) override { return entity ? entity->GetParent() : nullptr; }
    PhysicsObject* GetPhysicsObject(BaseEntity* entity) override {
        return entity ? entity->m_physicsObject : nullptr;
    }
    bool IsRemoved(BaseEntity* entity) override { return entity != nullptr && entity->IsRemoved(); }
};

// The three hook objects have static storage, so the pointers handed out by InstallGameWorldHooks
// stay valid until the program exits.
PhysicsHooks g_physicsHooks;
TraceHooks g_traceHooks;
PickerHooks g_pickerHooks;

} // namespace

void InstallGameWorldHooks() {
    SetPhysicsGameWorld(&g_physicsHooks);
    SetTraceGameWorld(&g_traceHooks);
    SetPickerGameWorld(&g_pickerHooks);
    // Contact pairs go in last and come out first in RemoveGameWorldHooks, so their hooks are in
    // place only while the three worlds are set.
    ContactPairs::InstallHooks();
}

void RemoveGameWorldHooks() {
    ContactPairs::RemoveHooks();
    SetPhysicsGameWorld(nullptr);
    SetTraceGameWorld(nullptr);
    SetPickerGameWorld(nullptr);
}

} // namespace kyv::ai
