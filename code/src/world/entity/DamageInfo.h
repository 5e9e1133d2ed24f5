#pragma once
// One hit's damage as the damage operations of the entities pass it on: who
// dealt it, with what, where, which way, how much and of which kinds. Its
// data description saves the inflictor (through its id). Main thread only.
#include <cstdint>

#include "core/Math.h"
#include "world/entity/DataDesc.h"

namespace kyv {
class BinaryBuffer;
}

namespace kyv::ai {

class BaseEntity;

// Damage type flags: the low twelve bits are the kind of damage, the bits
// from 0x100000 up modify it.
constexpr uint32_t kDmgGeneric = 0x1;
constexpr uint32_t kDmgSword = 0x2;
constexpr uint32_t kDmgBullet = 0x4;
constexpr uint32_t kDmgClub = 0x8;
constexpr uint32_t kDmgExplosion = 0x10;
constexpr uint32_t kDmgSteam = 0x20;
constexpr uint32_t kDmgHeat = 0x40;
constexpr uint32_t kDmgPlasma = 0x80;
constexpr uint32_t kDmgPhysics = 0x100;
constexpr uint32_t kDmgFall = 0x200;
constexpr uint32_t kDmgExplosiveBullet = 0x400;
constexpr uint32_t kDmgPoison = 0x800;
constexpr uint32_t kDmgNeverGib = 0x100000;
constexpr uint32_t kDmgAlwaysGib = 0x200000;
constexpr uint32_t kDmgIgnoreDamageScale = 0x400000;
constexpr uint32_t kDmgCastTargetAway = 0x800000;
constexpr uint32_t kDmgBlastNoStun = 0x1000000;
constexpr uint32_t kDmgQuickAttack = 0x2000000;
constexpr uint32_t kDmgStrongAttack = 0x4000000;

struct DamageInfo {
    // The size of the record in the save image: two ids, position,
    // direction, amount, type and a word 0.
    static constexpr uint32_t kSaveSize = 44;

    BaseEntity* m_inflictor = nullptr; // what dealt the damage (a projectile, a vehicle)
    BaseEntity* m_attacker = nullptr;  // who is credited with it
    Vec3 m_position;
    Vec3 m_direction;
    float m_amount = 0.0f;
    uint32_t m_type = 0; // damage kind flags
    uint32_t m_reserved = 0;

    // Every field zero or none.
    void Clear();
    // Position and direction zero.
    void Init(BaseEntity* inflictor, BaseEntity* attacker, float amount, uint32_t type);
    // Direction zero.
    void InitAtPos(const Vec3& position, float amount, BaseEntity* inflictor, BaseEntity* attacker,
                   uint32_t type);
    void InitWithDir(const Vec3& direction, const Vec3& position, float amount, BaseEntity* inflictor,
                     BaseEntity* attacker, uint32_t type);

    // The record's kSaveSize bytes: the inflictor's and the attacker's ids
    // (i32, -1 for none), position, direction, amount, type, a word 0.
    bool SaveState(BinaryBuffer& image) const;
    // Reads the whole record before changing anything: false, with the
    // record and the read position unchanged, when fewer than kSaveSize
    // bytes remain. The ids are resolved through the entity container; an
    // id whose entity is gone (or was replaced) gives none.
    bool RestoreState(BinaryBuffer& image);

    // "Damage to '%s': inflictor '%s', attacker '%s', type '%s', value %.3f"
    // at level CONSOLE; each entity by its name, else its definition's
    // name, "n/a" for none.
    static void Log(const BaseEntity* victim, const DamageInfo& info);
};

// The name of the lowest kind bit set ("<BAD TYPE>" when none), then "|" and
// the name of each modifier bit set, in increasing order. The text lives in
// one of the calling thread's rotating temporary buffers (FormatTemp).
const char* DamageTypeText(uint32_t type);

// Class name "DamageInfo": the one saved member m_inflictor.
extern const DataDescHeaderT<DamageInfo> g_damageInfoDataDesc;

extern template bool SaveDataDescState(const DataDescHeaderT<DamageInfo>&, DamageInfo&, BinaryBuffer&);
extern template bool RestoreDataDescState(const DataDescHeaderT<DamageInfo>&, DamageInfo&, BinaryBuffer&);

} // namespace kyv::ai
