// Link placeholders until the senses land.
#include "creatures/monsters/BaseMonster.h"

namespace kyv::game {
using namespace ai;
int32_t BaseMonster::SelectState() { return kStateIdle; }
void BaseMonster::UpdatePerception() {
    // Only the kFrameStanding bit follows m_standingOnCollision; the other frame flags pass
    // through unchanged.
    m_frameFlags =
        uint8_t(m_standingOnCollision ? m_frameFlags | kFrameStanding : m_frameFlags & ~kFrameStanding);
    m_entityMemory.Refresh();
    // Without an enemy the low six bits are cleared and the top two kept: 0xC5 becomes 0xC0.
    if (GetEnemy() == nullptr) m_perceptionFlags = uint8_t(m_perceptionFlags & ~0x3F);
}
Vec3 BaseMonster::GetEyePoint() const { return GetEyePosition(const_cast<BaseMonster*>(this)->GetWorldPosition()); }
bool BaseMonster::CanSee(BaseEntity*) { return false; }
bool BaseMonster::CanSeePoint(const Vec3&) { return false; }
bool BaseMonster::IsHostileTarget(BaseEntity*) const { return false; }
bool BaseMonster::IsStimulusAudible(const AiStimulus&) const { return false; }
void BaseMonster::DropEnemy() {
    m_perceptionFlags = uint8_t(m_perceptionFlags & ~0x3F);
    // The slot goes back before m_enemy is reset, because Squad files slots under the enemy's id.
    ReleaseSquadSlot();
    m_enemy = EntityId();
}
} // namespace kyv::game
