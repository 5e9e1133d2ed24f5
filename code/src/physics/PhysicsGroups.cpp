// The collision-group rule and the mask table built from it.
#include "physics/PhysicsGroups.h"

#include <initializer_list>

namespace kyv {

namespace {

bool IsOneOf(uint32_t v, std::initializer_list<uint32_t> set) {
    for (uint32_t s : set)
        if (v == s) return true;
    return false;
}

} // namespace

bool PhysicsShared_GroupsCollide(uint32_t a, uint32_t b) {
    // The rule knows groups 0..21 only; the table leaves the others at 0.
    if (a >= kPhysicsGroupCount || b >= kPhysicsGroupCount) return false;
    // The second static group behaves as the first one.
    if (a == kPhysicsGroupStatic2) a = kPhysicsGroupStatic;
    if (b == kPhysicsGroupStatic2) b = kPhysicsGroupStatic;
    const uint32_t lo = a < b ? a : b;
    const uint32_t hi = a < b ? b : a;
    if (IsOneOf(lo, {2, 7, 12, 20, 21}) || IsOneOf(hi, {2, 7, 12, 20, 21})) return false;
    switch (lo) {
    case 0:
        return !IsOneOf(hi, {10, 11, 16, 18, 19});
    case 1:
        return !IsOneOf(hi, {1, 3, 6, 9, 10, 11});
    case 3:
        return IsOneOf(hi, {4, 5, 6, 13, 14, 17});
    case 4:
        return IsOneOf(hi, {9, 17});
    case 5:
        return IsOneOf(hi, {5, 9, 17});
    case 13:
        return IsOneOf(hi, {13, 15, 18});
    case 14:
        return IsOneOf(hi, {15, 18});
    case 15:
        return hi == 18;
    case 17:
        return hi == 17;
    default:
        return false;
    }
}

void PhysicsShared_FillGroupMasks(uint32_t masks[kPhysicsGroupMaskCount]) {
    for (uint32_t i = 0; i < kPhysicsGroupMaskCount; ++i) masks[i] = 0;
    for (uint32_t i = 0; i < kPhysicsGroupCount; ++i) {
        for (uint32_t j = i; j < kPhysicsGroupCount; ++j) {
            if (PhysicsShared_GroupsCollide(i, j)) {
                masks[i] |= 1u << j;
                masks[j] |= 1u << i;
            }
        }
    }
}

} // namespace kyv
