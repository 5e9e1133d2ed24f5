// Placeholder until the network block and the GPS targets land.
#include "rules/GameplayRules.h"

namespace kyv::ai {

void GameplayRules::WriteNetState(kyvNet::BitStreamDelta& stream) { (void)stream; }
void GameplayRules::ReadNetState(kyvNet::BitStreamDelta& stream) { (void)stream; }
BaseEntity* GameplayRules::GetGpsTarget(int32_t racer) const { return (void)racer, nullptr; }
void GameplayRules::SetGpsTarget(BaseEntity* target, int32_t racer) { (void)target, (void)racer; }
void GameplayRules::SetLocalGpsTarget(BaseEntity* target) { (void)target; }
void GameplayRules::OnGpsTargetMessage(int32_t netId) { (void)netId; }
int32_t GameplayRules::GetGpsTargetId(int32_t racer) const { return (void)racer, -1; }
void GameplayRules::SetGpsTargetId(int32_t entityId, int32_t racer) { (void)entityId, (void)racer; }

} // namespace kyv::ai
