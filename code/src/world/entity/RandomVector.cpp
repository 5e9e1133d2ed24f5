// Random vectors between two bounds.
#include "world/entity/RandomVector.h"

#include <algorithm>

#include "core/Rand.h"

namespace kyv::ai {

namespace {

// One component; the clamp keeps the last rounding of the product from
// stepping a hair past a bound.
float RandomBetween(float a, float b) {
    const float value = b + float(Rand()) * (a - b) * (1.0f / float(kRandMax));
    return std::clamp(value, std::min(a, b), std::max(a, b));
}

} // namespace

Vec3 RandomVectorInRange(float a, float b) {
    // Three statements: the draws are taken for x, y and z in this order.
    const float x = RandomBetween(a, b);
    const float y = RandomBetween(a, b);
    const float z = RandomBetween(a, b);
    return Vec3{x, y, z};
}

} // namespace kyv::ai
