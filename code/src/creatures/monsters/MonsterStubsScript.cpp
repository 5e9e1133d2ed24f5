// Link placeholders until the script interface and the debug overlay land.
#include "creatures/monsters/BaseMonster.h"

namespace kyv::game {
using namespace ai;
void BaseMonster::DrawDebug() { BaseCharacter::DrawDebug(); }
// The script requests from here to NoticeEntity refuse by returning false or null, and leave the
// monster's state as it was.
bool BaseMonster::ScriptRunTo(const char*, BaseEntity*, BaseEntity*, bool) { return false; }
bool BaseMonster::ScriptPatrol(const char*) { return false; }
BaseEntity* BaseMonster::FindNextPatrolPoint(BaseEntity*) const { return nullptr; }
bool BaseMonster::ForceRunToPoint(const Vec3&) { return false; }
bool BaseMonster::NoticeEntity(int32_t) { return false; }
bool BaseMonster::AreSquadSlotsTaken(int32_t) const { return false; }
// The caller's own default comes straight back, as if the monster had no squad; the point is not
// looked at.
bool BaseMonster::IsNearestSquadMember(const Vec3&, bool answerWithoutSquad) const { return answerWithoutSquad; }
// An int32_t rather than a bool, and 1 on each call.
int32_t BaseMonster::HasSquadSupport() const { return 1; }
// These three states leave stage alone and return kStateResultWait, so none of them ends by its
// own result.
int32_t BaseMonster::StateScriptRunTo(int32_t&) { return kStateResultWait; }
int32_t BaseMonster::StateScriptPatrol(int32_t&) { return kStateResultWait; }
int32_t BaseMonster::StatePlayActivity(int32_t&) { return kStateResultWait; }
void BaseMonster::ActionScriptRunTo(InputData&) {}
void BaseMonster::ActionScriptRunScaryTo(InputData&) {}
void BaseMonster::ActionForceScriptRunTo(InputData&) {}
void BaseMonster::ActionThreat(InputData&) {}
void BaseMonster::ActionScriptRotateTo(InputData&) {}
void BaseMonster::ActionSetEnemy(InputData&) {}
void BaseMonster::ActionDisableAmbush(InputData&) {}
// Unlike the other inputs in this group, the two activity inputs act on their data: they hand it
// to the AnimatedEntity handlers, named explicitly so that the call does not come back to this
// override.
void BaseMonster::ActionSetActivity(InputData& data) { AnimatedEntity::ActionSetActivity(data); }
void BaseMonster::ActionSetActivityLooped(InputData& data) { AnimatedEntity::ActionSetActivityLooped(data); }
void BaseMonster::ActionIgnoreEnemies(InputData&) {}
void BaseMonster::ActionNonIgnoreEnemies(InputData&) {}
void BaseMonster::ActionScriptAttack(InputData&) {}
void BaseMonster::ActionScriptPatrol(InputData&) {}
void BaseMonster::ActionAddHealthBar(InputData&) {}
void BaseMonster::ActionSetDamageable(InputData&) {}
void BaseMonster::ActionSetUndamageable(InputData&) {}
} // namespace kyv::game
