// Link placeholder for the soldier's leg IK until it lands; deleted then.
#include "creatures/classes/SoldierLegIK.h"

#include "core/Cvar.h"

namespace kyv::game {

// Only count is cleared; legs and enabled keep their contents, which no loop bounded by count will
// reach.
void SoldierLegIK::SetFromModel(const RenderModel* model) {
    (void)model;
    count = 0;
}
void SoldierLegIK::Update(ai::BaseEntity& soldier, uint32_t clipMask) {
    (void)soldier;
    (void)clipMask;
}
// False means the leg is not adapted; out is left unwritten, so its matrices must not be used.
bool SoldierLegIK::SolveLeg(Matrix4 out[4], int32_t leg, ai::BaseEntity& soldier, uint32_t clipMask) const {
    (void)out;
    (void)leg;
    (void)soldier;
    (void)clipMask;
    return false;
}
void SoldierLegIK::SetEnabled(int32_t leg, bool on) {
    (void)leg;
    (void)on;
}
void SoldierLegIK::SetEnabledFromText(const char* text, bool on) {
    (void)text;
    (void)on;
}
// Reports success with zero bytes written. Restore likewise consumes none, so the pair stays in
// step for whatever follows in the image.
bool SoldierLegIK::Save(BinaryBuffer& image) const {
    (void)image;
    return true;
}
bool SoldierLegIK::Restore(BinaryBuffer& image, int32_t boneCount) {
    (void)image;
    (void)boneCount;
    return true;
}
bool SoldierLegIKSerializer::Save(const ai::DataDescContext<ai::BaseEntity>& context,
                                  BinaryBuffer& image) const {
    (void)context;
    (void)image;
    return true;
}
bool SoldierLegIKSerializer::Restore(const ai::DataDescContext<ai::BaseEntity>& context,
                                     BinaryBuffer& image) const {
    (void)context;
    (void)image;
    return true;
}
// The header's extern declaration gives this const object external linkage; constinit guarantees
// it is initialised before any dynamic initialiser runs.
constinit const SoldierLegIKSerializer g_soldierLegIKSerializer;

namespace {
Cvar g_ikLeg("ik_leg", "0", "Soldiers stand their feet on the ground", CVAR_NOSAVE);
} // namespace

Cvar& IkLegCvar() {
    return g_ikLeg;
}

} // namespace kyv::game
