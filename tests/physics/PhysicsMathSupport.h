#pragma once
// Small math helpers shared by several physics tests: a quiet NaN, a Bullet
// vector as an engine vector, and a rotation matrix moved to a translation.
#include <LinearMath/btVector3.h>

#include <limits>

#include "core/Math.h"

namespace kyv::test {

inline constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

inline Vec3 FromBt(const btVector3& v) {
    return Vec3(v.x(), v.y(), v.z());
}

inline Matrix4 Placed(const Matrix4& rotation, const Vec3& translation) {
    Matrix4 m = rotation;
    m.SetTranslation(translation);
    return m;
}

} // namespace kyv::test
