// The damage record: its set-up, its place in the save image, its log line
// and the text of its type flags.
#include "world/entity/DamageInfo.h"

#include <cstring>

#include "core/BinaryBuffer.h"
#include "core/Log.h"
#include "core/StringUtils.h"
#include "world/entity/BaseEntity.h"

namespace kyv::ai {

namespace {

// One flag bit and its printed name. DamageTypeText scans the tables below from top to bottom, so
// the order of the rows decides the text.
struct DamageTypeName {
    uint32_t bit;
    const char* name;
};

// Rows run from the lowest bit to the highest. The first match wins, so a type of 0x6 (sword and
// bullet) prints as DMG_SWORD.
constexpr DamageTypeName kDamageKinds[] = {
    {kDmgGeneric, "DMG_GENERIC"},
    {kDmgSword, "DMG_SWORD"},
    {kDmgBullet, "DMG_BULLET"},
    {kDmgClub, "DMG_CLUB"},
    {kDmgExplosion, "DMG_EXPLOSION"},
    {kDmgSteam, "DMG_STEAM"},
    {kDmgHeat, "DMG_HEAT"},
    {kDmgPlasma, "DMG_PLASMA"},
    {kDmgPhysics, "DMG_PHYSICS"},
    {kDmgFall, "DMG_FALL"},
    {kDmgExplosiveBullet, "DMG_EXPLOSIVE_BULLET"},
    {kDmgPoison, "DMG_POISON"},
};

// Each matching row is appended, so the row order is the order of the names in the text.
constexpr DamageTypeName kDamageModifiers[] = {
    {kDmgNeverGib, "DMG_NEVERGIB"},
    {kDmgAlwaysGib, "DMG_ALWAYSGIB"},
    {kDmgIgnoreDamageScale, "DMG_IGNORE_DAMAGE_SCALE"},
    {kDmgCastTargetAway, "DMG_CAST_TARGET_AWAY"},
    {kDmgBlastNoStun, "DMG_BLAST_NO_STUN"},
    {kDmgQuickAttack, "DMG_QUICK_ATTACK"},
    {kDmgStrongAttack, "DMG_STRONG_ATTACK"},
};

int32_t IdOf(const BaseEntity* entity) {
    return entity != nullptr ? entity->m_id.value : -1;
}

// Falls back from the entity's name to its definition's name, then to "n/a". A null or empty
// definition name also gives "n/a", so the %s arguments in Log are never null.
const char* LogName(const BaseEntity* entity) {
    if (entity == nullptr) return "n/a";
    if (!entity->m_name.IsEmpty()) return entity->m_name.c_str();
    const char* defName = entity->GetDefName();
    return defName != nullptr && defName[0] != '\0' ? defName : "n/a";
}

} // namespace

void DamageInfo::Clear() {
    *this = DamageInfo{};
}

// The two entities come first here but last in InitWithDir. Both have the same pointer type, so
// the compiler would not notice them swapped.
void DamageInfo::Init(BaseEntity* inflictor, BaseEntity* attacker, float amount, uint32_t type) {
    InitWithDir(Vec3{}, Vec3{}, amount, inflictor, attacker, type);
}

void DamageInfo::InitAtPos(const Vec3& position, float amount, BaseEntity* inflictor, BaseEntity* attacker,
                           uint32_t type) {
    InitWithDir(Vec3{}, position, amount, inflictor, attacker, type);
}

// Init and InitAtPos both end here. Every field is assigned, so a reused record keeps nothing of
// its last hit.
void DamageInfo::InitWithDir(const Vec3& direction, const Vec3& position, float amount, BaseEntity* inflictor,
                             BaseEntity* attacker, uint32_t type) {
    m_inflictor = inflictor;
    m_attacker = attacker;
    m_position = position;
    m_direction = direction;
    m_amount = amount;
    m_type = type;
    m_reserved = 0;
}

// Bytes 0 to 7 hold the ids, 8 to 35 the seven floats, 36 to 39 the type and 40 to 43 the zero
// word: 44 in all, which must stay equal to kSaveSize and to the offsets in RestoreState.
bool DamageInfo::SaveState(BinaryBuffer& image) const {
    const int32_t ids[2] = {IdOf(m_inflictor), IdOf(m_attacker)};
    const float values[7] = {m_position.x,  m_position.y,  m_position.z, m_direction.x,
                             m_direction.y, m_direction.z, m_amount};
    const uint32_t words[2] = {m_type, 0};
    return image.Write(ids, sizeof(ids)) && image.Write(values, sizeof(values)) &&
           image.Write(words, sizeof(words));
}

bool DamageInfo::RestoreState(BinaryBuffer& image) {
    if (image.GetRemaining() < kSaveSize) return false;
    uint8_t bytes[kSaveSize];
    if (!image.Read(bytes, kSaveSize)) return false;
    int32_t ids[2];
    float values[7];
    uint32_t type = 0;
    // The byte array has no alignment guarantee for wider types, so the values are copied out,
    // from offsets 0, 8 and 36.
    std::memcpy(ids, bytes, sizeof(ids));
    std::memcpy(values, bytes + sizeof(ids), sizeof(values));
    std::memcpy(&type, bytes + sizeof(ids) + sizeof(values), sizeof(type));
    // The last word is always 0 and is not read back.
    m_inflictor = EntityId::Get(EntityId(ids[0]));
    m_attacker = EntityId::Get(EntityId(ids[1]));
    m_position = Vec3{values[0], values[1], values[2]};
    m_direction = Vec3{values[3], values[4], values[5]};
    m_amount = values[6];
    m_type = type;
    m_reserved = 0;
    return true;
}

void DamageInfo::Log(const BaseEntity* victim, const DamageInfo& info) {
    LogPrint("DamageInfo", __LINE__, LOG_CONSOLE,
             "Damage to '%s': inflictor '%s', attacker '%s', type '%s', value %.3f", LogName(victim),
             LogName(info.m_inflictor), LogName(info.m_attacker), DamageTypeText(info.m_type),
             double(info.m_amount));
}

// For example, 0x200002 gives "DMG_SWORD|DMG_ALWAYSGIB", and 0x100000, with no kind bit, gives
// "<BAD TYPE>|DMG_NEVERGIB".
const char* DamageTypeText(uint32_t type) {
    // The longest text, every modifier after the longest kind, fits well.
    char text[256] = "<BAD TYPE>";
    for (const DamageTypeName& kind : kDamageKinds) {
        if ((type & kind.bit) == 0) continue;
        StrCopy(text, sizeof(text), kind.name);
        break;
    }
    for (const DamageTypeName& modifier : kDamageModifiers) {
        if ((type & modifier.bit) == 0) continue;
        StrAppend(text, sizeof(text), "|");
        StrAppend(text, sizeof(text), modifier.name);
    }
    // The local array ends with the call, so the text is handed out through a temporary buffer. A
    // caller that keeps it must copy it.
    return FormatTemp("%s", text);
}

} // namespace kyv::ai
