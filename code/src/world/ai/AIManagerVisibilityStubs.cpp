// Link placeholders until the sight cache lands.
#include "world/ai/AIManager.h"

namespace kyv::ai {
bool AIManager::LookupVisibility(EntityId, EntityId, float, float, bool&) const { return false; }
void AIManager::StoreVisibility(EntityId, EntityId, bool, float) {}
void AIManager::ForgetVisibility(EntityId) {}
} // namespace kyv::ai
