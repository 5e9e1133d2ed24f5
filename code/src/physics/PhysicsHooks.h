#pragma once
// Hooks through which the physics step calls into the game (the game installs
// PhysicsShared_PreStep, _PostStep and _OnImmovableContact): before and after
// every fixed sub-step, on a contact with an immovable body, and with the
// contact records of every sub-step. A null hook does nothing. The hooks are
// set on the main thread while no step runs; they are called on the thread
// that runs kyv::PhysicsWorld::Step.
#include <cstdint>

namespace kyv {

class PhysicsObject;
struct PhysicsContact;

// Gets the sub-step length in seconds (1/64).
using PhysicsStepHook = void (*)(float subStep);
// Gets the two objects of a pair whose algorithm has a contact manifold this
// sub-step while either object is immovable.
using PhysicsImmovableContactHook = void (*)(PhysicsObject* a, PhysicsObject* b);
// Gets the records of one sub-step; a null pointer with count 0 means none.
using PhysicsContactPairsHook = void (*)(const PhysicsContact* records, uint32_t count);

struct PhysicsHooks {
    PhysicsStepHook preStep = nullptr;
    PhysicsStepHook postStep = nullptr;
    PhysicsImmovableContactHook immovableContact = nullptr;
    PhysicsContactPairsHook contactPairsUpdate = nullptr;      // pairs touching this sub-step
    PhysicsContactPairsHook contactPairsAddManifolds = nullptr; // pairs involving a trigger
};

// The installed hooks; all null at program start.
inline PhysicsHooks g_physicsHooks;

// Replaces every hook at once (main thread, outside a step).
inline void SetPhysicsHooks(const PhysicsHooks& hooks) { g_physicsHooks = hooks; }

inline void RunPreStepHook(float subStep) {
    if (g_physicsHooks.preStep) g_physicsHooks.preStep(subStep);
}
inline void RunPostStepHook(float subStep) {
    if (g_physicsHooks.postStep) g_physicsHooks.postStep(subStep);
}
inline void RunImmovableContactHook(PhysicsObject* a, PhysicsObject* b) {
    if (g_physicsHooks.immovableContact) g_physicsHooks.immovableContact(a, b);
}
inline void ContactPairs_Update(const PhysicsContact* records, uint32_t count) {
    if (g_physicsHooks.contactPairsUpdate) g_physicsHooks.contactPairsUpdate(records, count);
}
inline void ContactPairs_AddManifolds(const PhysicsContact* records, uint32_t count) {
    if (g_physicsHooks.contactPairsAddManifolds) g_physicsHooks.contactPairsAddManifolds(records, count);
}

} // namespace kyv
