#pragma once
// Small helpers of the model tests: rotations about an axis, animation keys,
// near-comparisons of rotations and positions (gtest expectations), and the
// bone matrix of a pose written out by hand. Pure functions, any thread.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "core/Math.h"
#include "render/Animation.h"
#include "render/RenderModel.h"
#include "tools/model/ModelWriter.h"

namespace kyv::rend::test {

inline Quat AboutZ(double degrees) {
    const double h = degrees * 3.14159265358979323846 / 360.0;
    return {0.0f, 0.0f, float(std::sin(h)), float(std::cos(h))};
}

inline void ExpectQuatNear(const Quat& actual, const Quat& expected, float eps = 1e-5f) {
    EXPECT_NEAR(actual.x, expected.x, eps);
    EXPECT_NEAR(actual.y, expected.y, eps);
    EXPECT_NEAR(actual.z, expected.z, eps);
    EXPECT_NEAR(actual.w, expected.w, eps);
}

inline void ExpectVecNear(const Vec3& actual, float x, float y, float z, float eps = 1e-5f) {
    EXPECT_NEAR(actual.x, x, eps);
    EXPECT_NEAR(actual.y, y, eps);
    EXPECT_NEAR(actual.z, z, eps);
}

inline modeltool::AnimKeyDesc Key(float time, Vec3 position, Quat rotation = {}) {
    modeltool::AnimKeyDesc k;
    k.time = time;
    k.position[0] = position.x;
    k.position[1] = position.y;
    k.position[2] = position.z;
    k.rotation[0] = rotation.x;
    k.rotation[1] = rotation.y;
    k.rotation[2] = rotation.z;
    k.rotation[3] = rotation.w;
    return k;
}

// The bone matrix of a pose: its rotation, then its translation.
inline Matrix4 FromPose(const BonePose& p) {
    const Quat& q = p.rotation;
    Matrix4 m;
    m.m[0][0] = 1 - 2 * (q.y * q.y + q.z * q.z);
    m.m[0][1] = 2 * (q.x * q.y + q.w * q.z);
    m.m[0][2] = 2 * (q.x * q.z - q.w * q.y);
    m.m[1][0] = 2 * (q.x * q.y - q.w * q.z);
    m.m[1][1] = 1 - 2 * (q.x * q.x + q.z * q.z);
    m.m[1][2] = 2 * (q.y * q.z + q.w * q.x);
    m.m[2][0] = 2 * (q.x * q.z + q.w * q.y);
    m.m[2][1] = 2 * (q.y * q.z - q.w * q.x);
    m.m[2][2] = 1 - 2 * (q.x * q.x + q.y * q.y);
    m.SetTranslation(p.position);
    return m;
}

// A model's bone transforms of its bind pose, moved by offset.
inline std::vector<Matrix4> BindPoseMovedBy(const RenderModel& model, const Vec3& offset) {
    std::vector<Matrix4> bones(model.skeleton.BoneCount());
    for (uint32_t i = 0; i < bones.size(); ++i) {
        const float* b = model.skeleton.Bone(i).bind;
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c) bones[i].m[r][c] = b[r * 4 + c];
        bones[i].SetTranslation(bones[i].GetTranslation() + offset);
    }
    return bones;
}

} // namespace kyv::rend::test
