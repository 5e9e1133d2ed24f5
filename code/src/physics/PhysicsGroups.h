#pragma once
// Collision groups: every body belongs to one of 22 groups (index 0..21, its
// group bit is 1 << index), and one fixed rule says which pairs of groups can
// touch. The world keeps a 32-entry mask table (kyv::PhysicsWorld::
// m_groupMasks), cleared with the world and filled from the rule when a level
// starts; entries 22..31 stay 0, so a body in those groups touches nothing.
// Queries do not use the table: their callers pass group bits of their own.
//
// Pure functions; any thread.
#include <cstdint>

namespace kyv {

inline constexpr uint32_t kPhysicsGroupCount = 22;     // groups the rule knows
inline constexpr uint32_t kPhysicsGroupMaskCount = 32; // entries of the mask table

// Groups with a fixed user (the others come from level data only).
inline constexpr uint32_t kPhysicsGroupDefault = 0;       // props, entity bodies
inline constexpr uint32_t kPhysicsGroupStatic = 1;        // level geometry, terrain
inline constexpr uint32_t kPhysicsGroupNoCollision = 2;   // collides with nothing
inline constexpr uint32_t kPhysicsGroupVolume = 3;        // pick-up and gate volumes
inline constexpr uint32_t kPhysicsGroupDebris = 4;        // gibs, debris, dropped weapons
inline constexpr uint32_t kPhysicsGroupParts = 5;         // detached vehicle parts, items
inline constexpr uint32_t kPhysicsGroupCharacter = 6;     // characters with collision on
inline constexpr uint32_t kPhysicsGroupShield = 7;        // shields
inline constexpr uint32_t kPhysicsGroupStatic2 = 8;       // treated as 1, never touches 1
inline constexpr uint32_t kPhysicsGroupVehicle = 13;      // vehicles
inline constexpr uint32_t kPhysicsGroupGhostVehicle = 14; // pass through vehicles
inline constexpr uint32_t kPhysicsGroupVehicleClip = 18;  // walls for vehicles only
inline constexpr uint32_t kPhysicsGroupWater = 21;        // found by queries only
inline constexpr uint32_t kPhysicsGroupGrab = 31;         // mask 0: touches nothing

// True when bodies of groups a and b can touch. Symmetric; any index 22 or
// more (outside the rule) gives false.
bool PhysicsShared_GroupsCollide(uint32_t a, uint32_t b);

// Fills the mask table from the rule: entries 0..21 get the bits of the
// groups they collide with, entries 22..31 are set to 0.
void PhysicsShared_FillGroupMasks(uint32_t masks[kPhysicsGroupMaskCount]);

} // namespace kyv
