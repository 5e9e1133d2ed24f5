// The animals' flat-ground navigation filter.
#include "entities/AnimalNavFilter.h"

#include <cmath>

namespace kyv::game {

namespace {
constexpr float kAnimalNavNormalScale = 1.0f / 32767.0f;
constexpr float kAnimalNavFloatMax = 3.4028235e38f;
} // namespace

bool AnimalNavFilter::CanEnter(const ai::NavNode& node, const Vec3& direction) const {
    (void)direction;
    if (node.sizeX < kMinNodeSize || node.sizeZ < kMinNodeSize) return false;
    const float a = float(node.normalX) * kAnimalNavNormalScale;
    const float b = float(node.normalZ) * kAnimalNavNormalScale;
    const float upSquared = 1.0f - a * a - b * b;
    // A negative square has no root: such a node has no upright normal.
    return upSquared > 0.0f && std::sqrt(upSquared) > kMinUpComponent;
}

float AnimalNavFilter::JumpCost(const Vec3& start, const Vec3& jump) const {
    (void)start;
    (void)jump;
    return kAnimalNavFloatMax;
}

const AnimalNavFilter& GetAnimalNavFilter() {
    static const AnimalNavFilter filter;
    return filter;
}

} // namespace kyv::game
