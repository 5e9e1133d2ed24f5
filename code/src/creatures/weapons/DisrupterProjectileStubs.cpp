// Link placeholder for the plasma bolt until its file lands; the bolt's
// owner deletes it.
#include "creatures/weapons/DisrupterProjectile.h"
#include "world/GameClasses.h"

namespace kyv::game {

ClassInfo& DisrupterProjectile::ClassRecord() {
    // The name is looked up on each call and the result dereferenced, so the class table must
    // already hold the row.
    return *FindGameClass("DisrupterProjectile");
}
DisrupterProjectile* DisrupterProjectile::Cast(kyvUnk*) {
    return nullptr;
}
DisrupterProjectile::DisrupterProjectile() = default;
DisrupterProjectile::~DisrupterProjectile() = default;
const ai::DataDescHeader* DisrupterProjectile::GetDataDesc() const {
    return BaseEntity::GetDataDesc();
}
void DisrupterProjectile::Spawn(const ScriptDict& defTable) {
    BaseEntity::Spawn(defTable);
}
void DisrupterProjectile::Remove() {
    BaseEntity::Remove();
}
void DisrupterProjectile::SetOwner(ai::BaseEntity* owner) {
    // Only the id is kept, not a pointer: GetOwner looks the entity up afresh each time. A null
    // owner stores a default id.
    m_owner = owner != nullptr ? owner->m_id : ai::EntityId{};
}
ai::BaseEntity* DisrupterProjectile::GetOwner() const {
    return ai::EntityId::Get(m_owner);
}
void DisrupterProjectile::FlyThink() {}
void DisrupterProjectile::ImpactThink() {}
// Null for every def, the same answer the header gives for a def that yields no bolt.
DisrupterProjectile* SpawnDisrupterProjectile(const char*) {
    return nullptr;
}
bool InstallDisrupterProjectileClass() {
    return true;
}

} // namespace kyv::game
