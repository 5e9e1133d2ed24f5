#pragma once
// The physics explosion as far as the world asks for it: spawning one from
// its definition. The explosion class itself (its blast wave and arming) is
// not built yet; its record in the class table has no create function, so
// every spawn fails with the entity container's message for now.
// Main thread only.
#include "core/Math.h"

namespace kyv::ai {
class BaseEntity;
} // namespace kyv::ai

namespace kyv::game {

// Spawns the definition (marked created at run time) at the position and
// answers it when it is a PhysExplosion. Null when nothing was made: no
// container, no definition of that name or no object of its class (the
// container's message), or a definition of another class ("EntityDef '%s'
// is not PhysExplosion", ERROR; the entity made is removed at once).
ai::BaseEntity* SpawnPhysExplosion(const char* defName, const Vec3& position);

} // namespace kyv::game
