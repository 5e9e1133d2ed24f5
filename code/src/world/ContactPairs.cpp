/*
 * Answers the contact-pair calls without keeping any state: Init reports success and reserves
 * nothing, and the calls that take reports or entities return without reading them, so null
 * pointers and zero counts are accepted.
 */
#include "world/ContactPairs.h"

namespace kyv::ai {

bool ContactPairs::Init() { return true; }
void ContactPairs::Reset() {}
void ContactPairs::Free() {}
void ContactPairs::Shutdown() {}
void ContactPairs::Update(const PhysicsContact* records, uint32_t count) { (void)records, (void)count; }
void ContactPairs::AddManifolds(const PhysicsContact* records, uint32_t count) { (void)records, (void)count; }
void ContactPairs::Dispatch() {}
void ContactPairs::RemoveTouchPair(BaseEntity* a, BaseEntity* b) { (void)a, (void)b; }
void ContactPairs::RemoveCollisionPair(BaseEntity* a, BaseEntity* b) { (void)a, (void)b; }
void ContactPairs::InstallHooks() {}
void ContactPairs::RemoveHooks() {}
uint32_t ContactPairs::HashKey(uint32_t key) { return key; }

} // namespace kyv::ai
