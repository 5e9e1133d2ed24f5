#pragma once
// NavigationHelper: a designer's mark of a jump, drop or other connection
// the navigation mesh's grid cannot see. It stands at the take-off point,
// faces the landing and names the landing by another entity, by a stored
// point or by a distance along its facing; its width is the room the
// connection has. Every load, generation or rebuild of the mesh turns each
// helper into one dynamic link (RelinkAll). Otherwise inert: not drawn, no
// collision, not updated every frame.
#include <cstdint>

#include "world/BaseEntity.h"

namespace kyv::ai {

class NavigationHelper : public BaseEntity {
    KYV_DECLARE_CLASS(NavigationHelper)
public:
    static constexpr int32_t kMaxHelpers = 48;

    NavigationHelper();

    // Re-creates the dynamic links of every helper (trace: validate landings
    // against the ground).
    static void RelinkAll(bool trace);
};

} // namespace kyv::ai
