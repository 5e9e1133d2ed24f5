// The breakable prop.
#include "world/BreakableEntity.h"

#include "world/DataDesc.h"

namespace kyv::ai {

// C++ runs base constructors first, so the SetClass call in this class's constructor comes after
// the one in BaseEntity's.
KYV_IMPLEMENT_CLASS(BreakableEntity, AnimatedEntity, kyv::kNoScriptExports)

BreakableEntity::BreakableEntity() { SetClass(&s_classInfo); }
BreakableEntity::~BreakableEntity() = default;
// Shares the description of AnimatedEntity, so a member added to this class is not covered by it;
// saving one through a description takes one of the class's own.
const DataDescHeader* BreakableEntity::GetDataDesc() const { return AnimatedEntity::GetDataDesc(); }
void BreakableEntity::Spawn(const ScriptDict& defTable) { AnimatedEntity::Spawn(defTable); }
void BreakableEntity::Precache() {}
// Naming BaseEntity passes over AnimatedEntity::Update, which would also advance the animation.
// The qualified name also turns off virtual dispatch; a plain Update() would call this method
// again without end.
void BreakableEntity::Update() { BaseEntity::Update(); }
void BreakableEntity::Remove() { AnimatedEntity::Remove(); }
// AnimatedEntity declares no TakeDamage, so the call resolves to BaseEntity's. Should
// AnimatedEntity gain one, this line picks it up when rebuilt; the same goes for Killed,
// OnCollision and Remove.
void BreakableEntity::TakeDamage(const DamageInfo& damage) { AnimatedEntity::TakeDamage(damage); }
void BreakableEntity::Killed(const DamageInfo& damage) { AnimatedEntity::Killed(damage); }
void BreakableEntity::OnCollision(const ContactRecord& record, int32_t side) {
    AnimatedEntity::OnCollision(record, side);
}
void BreakableEntity::BreakIntoDebris() {}
void BreakableEntity::DropItems() {}
void BreakableEntity::Break() {}
void BreakableEntity::ScheduleBreak() {}
void BreakableEntity::StartBurning() {}
void BreakableEntity::BurnThink() {}
void BreakableEntity::ActionBreak(InputData& data) { (void)data; }
void BreakableEntity::ActionDisableDamage(InputData& data) { (void)data; }
void BreakableEntity::ActionEnableDamage(InputData& data) { (void)data; }
void BreakableEntity::ActionHideBreakable(InputData& data) { (void)data; }
void BreakableEntity::ActionShowBreakable(InputData& data) { (void)data; }
uint32_t BreakableEntity::GetPoolLiveCount() { return 0; }
uint32_t BreakableEntity::GetPoolPageCount() { return 0; }
bool PrecacheBreakableDef(const char* defName) {
    (void)defName;
    return false;
}

} // namespace kyv::ai
