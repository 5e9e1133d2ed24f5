// The path entity's way points.
#include "world/PathObject.h"

#include <cmath>

namespace kyv::ai {

KYV_IMPLEMENT_CLASS(PathObject, kyv::ai::BaseEntity, kyv::kNoScriptExports)

PathObject::PathObject() {
    SetClass(&s_classInfo);
    m_flags = uint8_t(m_flags | kEntityNoDrawing);
    m_flags2 = uint8_t((m_flags2 | kEntityAlwaysVisible | kEntityPoseOnly) & ~kEntityUpdating);
    JoinUpdatingList(false);
}

bool PathObject::AddPoint(const Vec3& position) {
    if (GetPointCount() >= kMaxPoints) return false;
    if (!std::isfinite(position.x) || !std::isfinite(position.y) || !std::isfinite(position.z)) return false;
    m_points.push_back(position);
    return true;
}

Vec3 PathObject::GetPointPos(int32_t index) const {
    if (index < 0 || index >= GetPointCount()) return Vec3{};
    return m_points[size_t(index)];
}

Vec3 PathObject::GetPointDir(int32_t index) const {
    const int32_t count = GetPointCount();
    if (index < 0 || index >= count) return Vec3{};
    if (index + 1 < count) return m_points[size_t(index) + 1];
    const Vec3 last = m_points[size_t(index)];
    if (count < 2) return last;
    const Vec3 along = last - m_points[size_t(index) - 1];
    const float length = along.Length();
    return length > 0.0f ? last + along * (1.0f / length) : last;
}

} // namespace kyv::ai
