#pragma once
// PhysPusher: on the input Trigger pushes up to four named physics bodies
// along its own local Z axis: a force (mode 0) or an impulse (mode 1), at
// the pusher's position with at_pos, else at the body's centre, or a set
// velocity (mode 2), each of strength value; every target also spins about
// the push axis at 2.5 pi radians a second. A target that names no entity,
// or one without physics, is logged and skipped. Keeps no state between
// triggers. Main thread only.
#include <cstdint>

#include "core/FixedString.h"
#include "world/entity/BaseEntity.h"

namespace kyv::game {

using ai::BaseEntity;

class PhysPusher : public BaseEntity {
public:
    static constexpr float kSpinRate = 7.853982f;

    static ClassInfo& ClassRecord();
    PhysPusher();
    const ai::DataDescHeader* GetDataDesc() const override;
    // A translucent green sphere at the pusher and a white segment one unit
    // along the push.
    void DrawDebug() override;

    // Pushes target1 .. target4 in order, the names resolved with the
    // activator and caller ("!activator", "!caller" or an entity name).
    void Trigger(BaseEntity* activator, BaseEntity* caller);
    void ActionTrigger(ai::InputData& data);

    int32_t m_impactMode = 0;
    FixedString<59> m_target1, m_target2, m_target3, m_target4;
    float m_value = 0.0f;
    bool m_atPos = true;

private:
    void Push(const char* target, BaseEntity* activator, BaseEntity* caller);
};

bool InstallPhysPusherClass();

} // namespace kyv::game
