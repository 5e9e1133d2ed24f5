#pragma once
// One hit's damage as the damage operations of the entities pass it on: who
// dealt it, with what, where, which way, how much and of which kinds. Its
// data description saves the inflictor (through its id). Main thread only.
#include <cstdint>

#include "core/Math.h"
#include "world/DataDesc.h"

namespace kyv::ai {

class BaseEntity;

struct DamageInfo {
    BaseEntity* m_inflictor = nullptr; // what dealt the damage (a projectile, a vehicle)
    BaseEntity* m_attacker = nullptr;  // who is credited with it
    Vec3 m_position;
    Vec3 m_direction;
    float m_amount = 0.0f;
    uint32_t m_type = 0; // damage kind flags
    uint32_t m_reserved = 0;
};

// Class name "DamageInfo": the one saved member m_inflictor.
extern const DataDescHeaderT<DamageInfo> g_damageInfoDataDesc;

extern template bool SaveDataDescState(const DataDescHeaderT<DamageInfo>&, DamageInfo&, BinaryBuffer&);
extern template bool RestoreDataDescState(const DataDescHeaderT<DamageInfo>&, DamageInfo&, BinaryBuffer&);

} // namespace kyv::ai
