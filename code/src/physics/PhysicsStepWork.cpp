// The game's work around every physics sub-step (network blending, vehicle
// controls and wheel contacts, hazards), on contacts with immovable bodies
// (a fast, durable vehicle knocks a breakable body loose), and once per
// frame after the physics task (contact events, then entities take their
// bodies' transforms). Everything goes through the installed game world;
// without one nothing happens. The sub-step work allocates nothing.
#include <cmath>

#include "core/Cvar.h"
#include "physics/PhysicsHooks.h"
#include "physics/PhysicsObject.h"
#include "physics/PhysicsShared.h"
#include "physics/PhysicsWorld.h"

namespace kyv {

namespace {

// The network layer's cvar; before that layer registers it, blending is on
// (its default).
bool NetworkBlendingOn() {
    return CvarIntOr("cl_interpolation", 1) != 0;
}

BaseEntity* OwnerOf(const PhysicsObject* object) {
    return object ? static_cast<BaseEntity*>(object->m_owner) : nullptr;
}

// A vehicle that takes part in the sub-step: not removed, with a body that
// is neither sleeping nor kinematic.
bool IsVehicleActive(PhysicsGameWorld& world, BaseEntity* vehicle) {
    if (!vehicle || world.IsRemoved(vehicle)) return false;
    const PhysicsObject* body = world.GetPhysicsObject(vehicle);
    return body && !body->IsSleeping() && !body->IsKinematic();
}

} // namespace

void PhysicsShared_PreStep(float subStep) {
    PhysicsGameWorld* world = GetPhysicsGameWorld();
    if (!world) return;
    if (NetworkBlendingOn()) {
        const uint32_t count = world->GetNetworkEntityCount();
        for (uint32_t i = 0; i < count; ++i)
            if (BaseEntity* entity = world->GetNetworkEntity(i)) world->ApplyPhysicsForces(entity, subStep);
    }
    const uint32_t vehicles = world->GetVehicleCount();
    for (uint32_t i = 0; i < vehicles; ++i) {
        BaseEntity* vehicle = world->GetVehicle(i);
        if (IsVehicleActive(*world, vehicle)) world->VehicleControlCallback(vehicle);
    }
    // The hazards push the vehicles after their controls have set this
    // sub-step's drive.
    world->ApplyHazardForces(uint32_t(PhysicsWorld::m_subStepCount), uint32_t(PhysicsWorld::m_subStepIndex));
    const uint32_t tornadoes = world->GetTornadoCount();
    for (uint32_t i = 0; i < tornadoes; ++i)
        if (BaseEntity* tornado = world->GetTornado(i)) world->TornadoApplyForces(tornado);
    if (BaseEntity* snowstorm = world->GetSnowstorm()) world->SnowstormApplyForces(snowstorm);
    const uint32_t roadTrains = world->GetRoadTrainCount();
    for (uint32_t i = 0; i < roadTrains; ++i)
        if (BaseEntity* roadTrain = world->GetRoadTrain(i)) world->RoadTrainApplyForces(roadTrain);
}

void PhysicsShared_PostStep(float subStep) {
    (void)subStep;
    PhysicsGameWorld* world = GetPhysicsGameWorld();
    if (!world) return;
    const uint32_t vehicles = world->GetVehicleCount();
    for (uint32_t i = 0; i < vehicles; ++i) {
        BaseEntity* vehicle = world->GetVehicle(i);
        if (IsVehicleActive(*world, vehicle)) world->VehicleUpdateWheelContacts(vehicle);
    }
}

void PhysicsShared_OnImmovableContact(PhysicsObject* a, PhysicsObject* b) {
    PhysicsGameWorld* world = GetPhysicsGameWorld();
    if (!world) return;
    BaseEntity* ownerA = OwnerOf(a);
    BaseEntity* ownerB = OwnerOf(b);
    const bool vehicleA = ownerA && world->IsVehicle(ownerA);
    const bool vehicleB = ownerB && world->IsVehicle(ownerB);
    if (!vehicleA && !vehicleB) return;
    // Both vehicles: a strikes.
    BaseEntity* striker = vehicleA ? ownerA : ownerB;
    PhysicsObject* struckBody = vehicleA ? b : a;
    BaseEntity* struck = vehicleA ? ownerB : ownerA;
    // Only an immovable body is released (the pair may be here for the
    // striker's own flag); a released one is left as it is.
    if (!struckBody || !struck || (struckBody->m_flags & PHYSOBJ_IMMOVABLE) == 0) return;
    PhysicsBreakableValues values;
    if (!world->GetBreakableValues(struck, values)) return;
    if (values.m_vehicleDurability > world->GetKitDurability(striker)) return;
    if (values.m_vehicleBreakSpeed > std::fabs(world->GetSpeedKmh(striker))) return;
    // A body without a positive mass would not move like one: it stays put.
    if (!(values.m_mass > 0.0f)) return;
    struckBody->SetImmovable(false, values.m_mass);
    if (world->IsBreakable(struck)) world->StartBurnThink(struck);
}

void PhysicsShared_SyncEntities() {
    PhysicsGameWorld* world = GetPhysicsGameWorld();
    if (!world) return;
    world->DispatchContactEvents();
    PhysicsArray<PhysicsObject*>& active = PhysicsWorld::m_activeObjects;
    for (uint32_t i = 0; i < active.Count(); ++i) {
        PhysicsObject* object = active[i];
        if (BaseEntity* owner = OwnerOf(object)) world->OnPhysicsMoved(owner, object);
    }
}

void PhysicsShared_InstallStepHooks() {
    // The contact-pair hooks stay as they are.
    PhysicsHooks hooks = g_physicsHooks;
    hooks.preStep = &PhysicsShared_PreStep;
    hooks.postStep = &PhysicsShared_PostStep;
    hooks.immovableContact = &PhysicsShared_OnImmovableContact;
    SetPhysicsHooks(hooks);
}

void PhysicsShared_RemoveStepHooks() {
    PhysicsHooks hooks = g_physicsHooks;
    if (hooks.preStep == &PhysicsShared_PreStep) hooks.preStep = nullptr;
    if (hooks.postStep == &PhysicsShared_PostStep) hooks.postStep = nullptr;
    if (hooks.immovableContact == &PhysicsShared_OnImmovableContact) hooks.immovableContact = nullptr;
    SetPhysicsHooks(hooks);
}

} // namespace kyv
