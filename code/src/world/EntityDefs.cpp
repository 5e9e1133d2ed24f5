// Placeholder bodies until the definitions are written.
#include "world/EntityDefs.h"

namespace kyv::ai {

namespace {
// SetEntityDefs only stores this pointer and deletes nothing. Whoever made the object destroys it,
// and must install null or another object so that GetEntityDefs does not hand out a dangling
// pointer.
EntityDefs* g_defs = nullptr;
}

EntityDefs::~EntityDefs() = default;
bool EntityDefs::Load() { return false; }
void EntityDefs::Clear() {}
void EntityDefs::RelinkMaterials() {}
EntityDef* EntityDefs::Find(const char*) const { return nullptr; }
// GetCount() is one past the last position, so GetAt answers null for it.
uint32_t EntityDefs::FindEntry(const char*) const { return GetCount(); }
uint32_t EntityDefs::LowerBound(const char*) const { return GetCount(); }
EntityDefs* GetEntityDefs() { return g_defs; }
void SetEntityDefs(EntityDefs* defs) { g_defs = defs; }
void EntityDef::Precache(const EntityDef&) {}
void PrecacheVehiclePartDefs(const ScriptDict&) {}
int32_t ScriptDict_GetIntDef(const ScriptDict&, const char*, int32_t fallback) { return fallback; }

} // namespace kyv::ai
