// The move probe (see MoveProbe.h).
#include "creatures/creatures/MoveProbe.h"

namespace kyv::game {

void PushableFilter::InitForCharacter(BaseCharacter* character) {
    m_mover = character;
    m_massLimit = FLT_MAX;
}

void PushableFilter::Init(float mass) {
    m_mover = nullptr;
    m_massLimit = mass;
}

bool PushableFilter::CanPush(BaseEntity* entity) const {
    return entity && entity == m_mover;
}

void MoveProbe::Init(BaseCharacter* character) {
    m_pushFilter.InitForCharacter(character);
    m_traceFilter.m_entity = character;
    m_hullType = character ? character->m_hullType : 0;
    m_clipMask = character ? character->m_clipMask : BaseCharacter::kDefaultClipMask;
}

void MoveProbe::InitForHull(int32_t hull) {
    m_pushFilter.Init(0.0f);
    m_traceFilter.m_entity = nullptr;
    m_hullType = hull;
    m_clipMask = BaseCharacter::kDefaultClipMask;
}

void MoveProbe::SweepStep(const Vec3& from, ai::MoveResult& result, const Vec3& to) const {
    (void)to;
    result = ai::MoveResult{};
    result.reached = from;
}

bool MoveProbe::FindFreeMove(const Vec3& target, const Vec3& start, float margin, Vec3& out,
                             BaseEntity* allowed) const {
    (void)target;
    (void)start;
    (void)margin;
    (void)out;
    (void)allowed;
    return false;
}

bool MoveProbe::TestViaCorner(ai::MoveResult& result, const Vec3& start, const Vec3& corner, const Vec3& end,
                              BaseEntity* allowed) const {
    (void)corner;
    (void)end;
    (void)allowed;
    SweepStep(start, result, start);
    return true;
}

void InstallMoveProbe() {}

} // namespace kyv::game
