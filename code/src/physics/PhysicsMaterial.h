#pragma once
// Physics materials: the friction and restitution a body's surface gives its
// contacts. The world keeps 64 records in a fixed pool (kyv::PhysicsWorld's
// ResetMaterials, CreateMaterial, RemoveMaterial, AllocMaterial,
// GetMaterialByIndex, declared in PhysicsWorld.h); record 0 is the material
// named "Default" that every creator falls back to. A body's shape points at
// its material record (the shape's user pointer).
//
// Limits: 63 materials besides the default per world; the pool is reset when a
// world is created or reset. Main thread only.
#include <cstdint>

namespace kyv {

inline constexpr uint32_t kMaxPhysicsMaterials = 64;
inline constexpr uint32_t kDefaultPhysicsMaterialIndex = 0;
inline constexpr float kDefaultMaterialFriction = 0.5f;
inline constexpr float kDefaultMaterialRestitution = 0.0f;
// The name (case-sensitive) that rewrites record 0 instead of taking a record.
inline constexpr const char* kDefaultPhysicsMaterialName = "Default";

struct PhysicsMaterial {
    float m_friction = 0.0f;
    float m_restitution = 0.0f;
    // The game material that made the record; while the record is free, the
    // next free record (a PhysicsMaterial*).
    void* m_owner = nullptr;
};

// The pool's state, kept by kyv::PhysicsWorld as m_materialPool. Bit i of
// m_usedMask (word i / 32, bit i % 32) is set while record i is in use.
struct PhysicsMaterialPool {
    PhysicsMaterial m_records[kMaxPhysicsMaterials];
    uint32_t m_usedMask[2] = {0, 0};
    PhysicsMaterial* m_freeList = nullptr;

    bool IsUsed(uint32_t index) const {
        return index < kMaxPhysicsMaterials && (m_usedMask[index >> 5] & (1u << (index & 31))) != 0;
    }
};

} // namespace kyv
