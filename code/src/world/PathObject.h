#pragma once
// PathObject: a designer's path through the level, a list of way points in
// world space (point 0 first). The computer drivers measure progress along
// it (Vehicle::GetPosOnPath) and the gameplay rules respawn vehicles onto
// it; nothing drives it. Not drawn, no collision, not updated every frame.
//
// In a level file its way points are child elements in path order:
// <Point p="x y z"/>. A point without a readable position fails the load;
// a path without points gets one at its own position and fails the load
// ("'%s' has no points"); points past kMaxPoints are dropped. Main thread
// only.
#include <cstdint>
#include <vector>

#include "core/Math.h"
#include "world/BaseEntity.h"

namespace kyv::ai {

class PathObject : public BaseEntity {
    KYV_DECLARE_CLASS(PathObject)
public:
    static constexpr int32_t kMaxPoints = 256;

    PathObject();

    bool Load(const xml::Node& node) override;
    bool Save(xml::Node& node) override;

    // False (nothing added) once kMaxPoints are held or for a point that is
    // not finite.
    bool AddPoint(const Vec3& position);
    void ClearPoints() { m_points.clear(); }
    int32_t GetPointCount() const { return int32_t(m_points.size()); }
    // The way point; the zero vector out of range.
    Vec3 GetPointPos(int32_t index) const;
    // Where the path heads from the way point: the next point's position; at
    // the last point one unit beyond it along the last segment (the point
    // itself on a path of one point or a last segment of no length); the
    // zero vector out of range.
    Vec3 GetPointDir(int32_t index) const;

private:
    std::vector<Vec3> m_points;
};

} // namespace kyv::ai
