#pragma once
// The soldier's feet on the ground: after the animation has posed the
// skeleton, each leg whose ankle would float above or sink into walkable
// ground (slopes up to 45 degrees) is posed again by a two-bone solve in the
// hip's parent space (hip kept, knee in the leg's plane, ankle on the traced
// ground) and its foot is turned to the ground's normal. Off unless the cvar
// ik_leg is set; the animations switch single legs with the frame commands
// leg_ik_enable and leg_ik_disable. A value type held by the soldier; the
// record is saved as count, then per leg the enabled byte and the four bone
// indices. Main thread only.
#include <cstdint>

#include "core/Math.h"
#include "world/entity/DataDesc.h"

namespace kyv {
class BinaryBuffer;
class Cvar;
class RenderModel;
} // namespace kyv

namespace kyv::ai {
class BaseEntity;
}

namespace kyv::game {

class SoldierLegIK {
public:
    static constexpr int32_t kMaxLegs = 4;
    // Bone slots of a leg.
    static constexpr int32_t kHip = 0, kKnee = 1, kAnkle = 2, kToe = 3;
    // The trace: this far above to this far below the ankle.
    static constexpr float kTraceAbove = 0.3f;
    static constexpr float kTraceBelow = 1.0f;
    // The steepest ground adapted to: cos 45 degrees.
    static constexpr float kMinGroundCos = 0.70710677f;
    // The save image: count, then per leg 1 + 16 bytes.
    static constexpr uint32_t kLegSaveSize = 17;

    int32_t count = 0;
    int32_t legs[kMaxLegs][4] = {{-1, -1, -1, -1}, {-1, -1, -1, -1}, {-1, -1, -1, -1}, {-1, -1, -1, -1}};
    uint8_t enabled[kMaxLegs] = {0, 0, 0, 0};

    // The model's leg list: the count reset, each leg's four bones with
    // enabled 1 (at most 4; none without a model).
    void SetFromModel(const RenderModel* model);
    // Every leg that SolveLeg answers is posed with its four solved local
    // matrices. Nothing while ik_leg is 0.
    void Update(ai::BaseEntity& soldier, uint32_t clipMask);
    // The four local matrices of leg i (hip, knee, ankle, toe), false when
    // the leg is not adapted this frame: ik_leg 0, no walkable ground
    // within the trace, a floating disabled leg, a target nearer than the
    // leg folds, or a bone outside the soldier's skeleton.
    bool SolveLeg(Matrix4 out[4], int32_t leg, ai::BaseEntity& soldier, uint32_t clipMask) const;
    // The frame commands: a leg index outside 0..count-1 is ignored.
    void SetEnabled(int32_t leg, bool on);
    // The parameter text of leg_ik_enable / leg_ik_disable: a whole number
    // inside 0..count-1, else ignored.
    void SetEnabledFromText(const char* text, bool on);

    // count, then per leg the enabled byte and the four bone indices.
    bool Save(BinaryBuffer& image) const;
    // At most 4 legs (else refused, the record unchanged); a bone index
    // outside the soldier's skeleton (boneCount) disables that leg (all
    // four indices -1).
    bool Restore(BinaryBuffer& image, int32_t boneCount);
};

// A SoldierLegIK member of a data description (custom type).
class SoldierLegIKSerializer final : public ai::DataDescSerializerT<ai::BaseEntity> {
public:
    constexpr SoldierLegIKSerializer() = default;
    bool Save(const ai::DataDescContext<ai::BaseEntity>& context, BinaryBuffer& image) const override;
    bool Restore(const ai::DataDescContext<ai::BaseEntity>& context, BinaryBuffer& image) const override;
};
extern const SoldierLegIKSerializer g_soldierLegIKSerializer;

// ik_leg: 0 switches the soldiers' leg IK off.
Cvar& IkLegCvar();

} // namespace kyv::game
