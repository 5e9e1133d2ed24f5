// Link placeholders until damage, death and the corpse land.
#include "creatures/monsters/BaseMonster.h"

namespace kyv::game {
using namespace ai;
// Damage takes the plain BaseCharacter path; OnDamaged below adds no reaction to it.
void BaseMonster::TakeDamage(const DamageInfo& damage) { BaseCharacter::TakeDamage(damage); }
void BaseMonster::OnDamaged(const DamageInfo&) {}
// The base class handles the death first, while the entity has not yet been asked to go. Remove()
// stays last, so nothing here uses the monster after it.
void BaseMonster::Killed(const DamageInfo& damage) {
    BaseCharacter::Killed(damage);
    Remove();
}
void BaseMonster::HandleFrameCommand(const SequenceFrameCommand& command, float seconds) {
    BaseCharacter::HandleFrameCommand(command, seconds);
}
bool BaseMonster::CanDoFatality(BaseEntity*) const { return false; }
void BaseMonster::UpdateCorpse() {}
void BaseMonster::OnCastAway(const DamageInfo&) {}
// Answers true without reading the damage or spawning anything.
bool BaseMonster::Gib(const DamageInfo&) { return true; }
void BaseMonster::Die(const DamageInfo&) {}
void BaseMonster::OnDeath(BaseEntity*) {}
void BaseMonster::SpawnBloodDecals(const ScriptDict&, const Vec3&, const Vec3&, float) {}
void BaseMonster::UpdateGlowFade() {}
bool BaseMonster::UpdateSwarmIsolation() { return false; }
void BaseMonster::KeepIsolationHighlight() {}
void BaseMonster::UpdateIsolationPulse() {}
void BaseMonster::OnHarvested(BaseEntity*) {}
void BaseMonster::SetCorpseUser(BaseEntity*) {}
// Null whatever SetCorpseUser was given, because that setter stores nothing; callers have to
// accept a null user.
BaseEntity* BaseMonster::GetCorpseUser() const { return nullptr; }
int32_t BaseMonster::GetCorpseGenes() const { return 0; }
// The entity's own world position serves as the chest, with no offset added.
Vec3 BaseMonster::GetChestPos() { return GetWorldPosition(); }
Vec3 BaseMonster::GetFatalityDisp() const { return Vec3{}; }
int32_t BaseMonster::StateDissolve(int32_t&) { return kStateResultWait; }
int32_t BaseMonster::StateCastedAway(int32_t&) { return kStateResultWait; }
int32_t BaseMonster::StateSwarmIsolateStart(int32_t&) { return kStateResultWait; }
void BaseMonster::ActionIsolateFromSwarm(InputData&) {}
} // namespace kyv::game
