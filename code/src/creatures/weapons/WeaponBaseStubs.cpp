// Link placeholders until the weapon base is written.
#include "creatures/weapons/WeaponBase.h"

#include "world/GameClasses.h"

namespace kyv::game {

// The row is looked up once, at the first call, and dereferenced there, so the class table must
// hold a WeaponBase row before the first weapon is built or cast.
ClassInfo& WeaponBase::ClassRecord() {
    static ClassInfo& record = *FindGameClass("WeaponBase");
    return record;
}

WeaponBase* WeaponBase::Cast(kyvUnk* object) {
    // Null for an object of another class, so callers can test the answer instead of asking for
    // the class first.
    return IsKindOf(object, ClassRecord()) ? static_cast<WeaponBase*>(object) : nullptr;
}

WeaponBase::WeaponBase() {
    SetClass(&ClassRecord());
}

WeaponBase::~WeaponBase() = default;

const ai::DataDescHeader* WeaponBase::GetDataDesc() const {
    return AnimatedEntity::GetDataDesc();
}

void WeaponBase::Spawn(const ScriptDict& defTable) {
    AnimatedEntity::Spawn(defTable);
}

bool WeaponBase::InitPhysics() {
    return AnimatedEntity::InitPhysics();
}

void WeaponBase::UpdateFiring() {}
void WeaponBase::SetUseHighlight(int32_t level) {
    (void)level;
}
bool WeaponBase::SetFire(bool on) {
    return on && m_ammoLeft > 0;
}
int32_t WeaponBase::AddAmmo(int32_t rounds) {
    return rounds;
}
void WeaponBase::SetAmmo(int32_t rounds) {
    // With a clip of 10, a request for 14 leaves 10 rounds, one for -3 leaves 0, and 7 is kept as
    // it is.
    m_ammoLeft = rounds < 0 ? 0 : (rounds > m_clipSize ? m_clipSize : rounds);
}
void WeaponBase::SetOwner(ai::BaseEntity* owner) {
    // The holder is kept as an id rather than a pointer, and -1 stands for none.
    m_owner = owner != nullptr ? owner->m_id : ai::EntityId{-1};
}
ai::BaseEntity* WeaponBase::GetOwner() {
    return nullptr;
}
const char* WeaponBase::GetBindBone() const {
    return "LP_left";
}
void WeaponBase::Drop(const Vec3& velocity) {
    (void)velocity;
    m_owner = ai::EntityId{-1};
}
Vec3 WeaponBase::GetAimPoint() {
    return m_npcAimingPoint;
}
Vec3 WeaponBase::GetShotOrigin() {
    return GetWorldPosition();
}
float WeaponBase::GetDispersion() {
    return m_shotDispersion * 2.0f;
}
void WeaponBase::ApplyShake() {}
Matrix4 WeaponBase::GetBarrelMatrix() {
    return Matrix4::Identity();
}

bool InstallWeaponBaseClass() {
    return true;
}

} // namespace kyv::game
