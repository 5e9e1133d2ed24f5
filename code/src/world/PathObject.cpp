// The path entity's way points.
#include "world/PathObject.h"

#include <cmath>
#include <cstdio>

#include "core/Log.h"
#include "core/StringUtils.h"
#include "core/Xml.h"

namespace kyv::ai {

// Holds an ordered list of way points that is read from and written to "Point" elements and looked
// up by index. Points from a level and from callers both pass through AddPoint, which keeps the
// list finite and within kMaxPoints.
KYV_IMPLEMENT_CLASS(PathObject, kyv::ai::BaseEntity, kyv::kNoScriptExports)

PathObject::PathObject() {
    SetClass(&s_classInfo);
    m_flags = uint8_t(m_flags | kEntityNoDrawing);
    m_flags2 = uint8_t((m_flags2 | kEntityAlwaysVisible | kEntityPoseOnly) & ~kEntityUpdating);
    JoinUpdatingList(false);
}

bool PathObject::Load(const xml::Node& node) {
    if (!BaseEntity::Load(node)) return false;
    // Cleared only after the base load succeeds, so loading again replaces the points instead of
    // adding to them.
    m_points.clear();
    for (pugi::xml_node child = node.first_child(); child; child = child.next_sibling()) {
        if (StrCmp(child.name(), "Point") != 0) continue;
        const char* text = child.attribute("p").value();
        Vec3 point;
        // All three numbers must be read: "1 2" yields two and fails the load, leaving the points
        // before it in the list.
        if (StrIsEmpty(text) || std::sscanf(text, "%f %f %f", &point.x, &point.y, &point.z) != 3) return false;
        // A point that is no number is refused like one past the last.
        AddPoint(point);
    }
    if (m_points.empty()) {
        m_points.push_back(GetWorldPosition());
        KYV_LOG_ERROR("'%s' has no points", GetName());
        return false;
    }
    return true;
}

bool PathObject::Save(xml::Node& node) {
    if (!BaseEntity::Save(node)) return false;
    for (const Vec3& point : m_points) {
        xml::Node child = xml::Node::AppendChild(node, "Point");
        char text[96];
        // Three decimals are kept, so 1.23456 comes back from a saved level as 1.235.
        std::snprintf(text, sizeof text, "%.3f %.3f %.3f", double(point.x), double(point.y), double(point.z));
        child.append_attribute("p") = text;
    }
    return true;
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
    // With last points (0,0,0) and (4,0,0), along has length 4 and is scaled by 0.25, giving
    // (5,0,0). The length test prevents a division by zero when both points coincide.
    return length > 0.0f ? last + along * (1.0f / length) : last;
}

} // namespace kyv::ai
