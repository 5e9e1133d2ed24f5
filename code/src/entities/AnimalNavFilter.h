#pragma once
// The animals' navigation filter: the default path costs over flat ground
// only. A node is accepted when it is at least 2 by 2 cells and its ground
// is steeper than 0.97 upright (the normal's up component, from the two
// stored components over 32767); jumps over dynamic links cost the largest
// float, so that no path takes them. One global instance (GetAnimalNavFilter)
// serves every animal. Main thread only, like the mesh's queries.
#include "world/ai/NavMesh.h"

namespace kyv::game {

class AnimalNavFilter final : public ai::NavCostModel {
public:
    static constexpr int32_t kMinNodeSize = 2;
    static constexpr float kMinUpComponent = 0.97f;

    // False for a node narrower than two cells either way, for ground not
    // steeper than 0.97 upright, and for stored components whose squares
    // add up past 1 (no real normal).
    bool CanEnter(const ai::NavNode& node, const Vec3& direction) const override;
    // The largest float.
    float JumpCost(const Vec3& start, const Vec3& jump) const override;
};

const AnimalNavFilter& GetAnimalNavFilter();

} // namespace kyv::game
