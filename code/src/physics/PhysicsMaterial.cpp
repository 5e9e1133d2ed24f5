// The physics material pool of kyv::PhysicsWorld: 64 records, record 0 the
// default, the others handed out last-in first-out through a free list
// linked by the records' owner field.
#include "physics/PhysicsMaterial.h"

#include "core/Log.h"
#include "script/ScriptDict.h"
#include "physics/PhysicsDynamicsWorld.h"
#include "physics/PhysicsWorld.h"

#include <BulletCollision/CollisionShapes/btCollisionShape.h>

#include <cstring>

namespace kyv {

PhysicsMaterialPool PhysicsWorld::m_materialPool;

namespace {

void SetDefaultValues(PhysicsMaterial& record) {
    record.m_friction = kDefaultMaterialFriction;
    record.m_restitution = kDefaultMaterialRestitution;
    record.m_owner = nullptr;
}

// The first collision object of the world whose root shape carries the
// material, or null.
const btCollisionObject* FindUser(const PhysicsMaterial* material) {
    if (!PhysicsWorld::m_world) return nullptr;
    const btCollisionObjectArray& objects = PhysicsWorld::m_world->getCollisionObjectArray();
    for (int i = 0; i < objects.size(); ++i) {
        const btCollisionShape* shape = objects[i]->getCollisionShape();
        if (shape && shape->getUserPointer() == material) return objects[i];
    }
    return nullptr;
}

} // namespace

void PhysicsWorld::ResetMaterials() {
    PhysicsMaterialPool& pool = m_materialPool;
    pool.m_usedMask[0] = 1u; // record 0, the default, is always in use
    pool.m_usedMask[1] = 0u;
    for (uint32_t i = 1; i + 1 < kMaxPhysicsMaterials; ++i)
        pool.m_records[i].m_owner = &pool.m_records[i + 1];
    pool.m_records[kMaxPhysicsMaterials - 1].m_owner = nullptr;
    pool.m_freeList = &pool.m_records[1];
    SetDefaultValues(pool.m_records[kDefaultPhysicsMaterialIndex]);
}

PhysicsMaterial* PhysicsWorld::AllocMaterial() {
    PhysicsMaterialPool& pool = m_materialPool;
    PhysicsMaterial* record = pool.m_freeList;
    if (!record) return nullptr;
    pool.m_freeList = static_cast<PhysicsMaterial*>(record->m_owner);
    record->m_owner = nullptr;
    const uint32_t index = uint32_t(record - pool.m_records);
    pool.m_usedMask[index >> 5] |= 1u << (index & 31);
    return record;
}

PhysicsMaterial* PhysicsWorld::CreateMaterial(const char* name, const ScriptDict& table, void* owner) {
    const bool isDefault = name && std::strcmp(name, kDefaultPhysicsMaterialName) == 0;
    PhysicsMaterial* record =
        isDefault ? &m_materialPool.m_records[kDefaultPhysicsMaterialIndex] : AllocMaterial();
    if (!record) {
        KYV_LOG_ERROR("Failed to create material! Too many materials! Used default material!");
        return nullptr;
    }
    // A missing key (or no table) leaves 0.
    float friction = 0.0f;
    float restitution = 0.0f;
    table.GetFloat("friction", friction);
    table.GetFloat("restitution", restitution);
    record->m_friction = friction;
    record->m_restitution = restitution;
    record->m_owner = owner;
    return record;
}

void PhysicsWorld::RemoveMaterial(PhysicsMaterial* material) {
    if (!material) return;
    PhysicsMaterialPool& pool = m_materialPool;
    const uintptr_t offset =
        reinterpret_cast<uintptr_t>(material) - reinterpret_cast<uintptr_t>(pool.m_records);
    if (reinterpret_cast<uintptr_t>(material) < reinterpret_cast<uintptr_t>(pool.m_records) ||
        offset >= sizeof(pool.m_records) || offset % sizeof(PhysicsMaterial) != 0) {
        KYV_LOG_ERROR("PhysicsWorld: RemoveMaterial of %p, not a material record",
                      static_cast<void*>(material));
        return;
    }
    // A record a body's shape still points at stays in use: handing it out
    // again would give that body another game material's surface.
    if (FindUser(material)) {
        KYV_LOG_ERROR("Shape is referenced on removing material!");
        return;
    }
    const uint32_t index = uint32_t(offset / sizeof(PhysicsMaterial));
    if (index == kDefaultPhysicsMaterialIndex) {
        SetDefaultValues(*material);
        return;
    }
    if (!pool.IsUsed(index)) return; // already free: the free list stays intact
    material->m_owner = pool.m_freeList;
    pool.m_freeList = material;
    pool.m_usedMask[index >> 5] &= ~(1u << (index & 31));
}

PhysicsMaterial* PhysicsWorld::GetMaterialByIndex(uint32_t index) {
    return m_materialPool.IsUsed(index) ? &m_materialPool.m_records[index] : nullptr;
}

} // namespace kyv
