#pragma once
// PathObject: a designer's path through the level, a list of way points in
// world space (point 0 first), each with optional distances to the left and
// right border of the road, and up to kMaxFollowing paths that follow it.
// The computer drivers steer along it, the gameplay rules respawn vehicles
// onto it and scripts ask for positions along it by share of its length.
// It registers with the road map while that exists. Not drawn, no
// collision, not updated every frame.
//
// In a level file its way points and following paths are child elements in
// order: <Point p="x y z" lb="4" rb="5"/> (lb and rb optional) and
// <FollowingPath name="other"/>. A point without three finite numbers in p,
// a following path without a name and a fifth one all fail the load; a path
// without points gets one at its own position and fails the load ("'%s' has
// no points"); points past kMaxPoints are dropped. PostLoad turns the
// following names into paths ("'%s': Wrong following path '%s'" (ERROR) at
// the first name that is no PathObject, leaving the rest unresolved).
//
// Scripts: GetNum(), GetFullLength(), GetWayPoint(index),
// GetPointDistAlong(point) and GetPointAlong(share). Main thread only.
#include <cstdint>
#include <vector>

#include "core/FixedString.h"
#include "core/Math.h"
#include "world/entity/BaseEntity.h"
#include "world/entity/EntityId.h"

namespace kyv::ai {

class PathObject : public BaseEntity {
    KYV_DECLARE_CLASS(PathObject)
public:
    static constexpr int32_t kMaxPoints = 256;
    static constexpr int32_t kMaxFollowing = 4;
    // The vertical half extent of the bounds around every point.
    static constexpr float kBoundsHalfHeight = 5.0f;

    struct Point {
        Vec3 position;
        float leftBorder = -1.0f;  // below 0: none given
        float rightBorder = -1.0f; // below 0: none given
        float distance = 0.0f;     // along the path from point 0
    };

    // Registers with the road map when there is one.
    PathObject();
    // Leaves the road map.
    ~PathObject() override;

    const DataDescHeader* GetDataDesc() const override;
    bool Load(const xml::Node& node) override;
    bool Save(xml::Node& node) override;
    // Resolves the following names; the base's binding is not run.
    bool PostLoad() override;
    // The points (boxes joined by lines) in the `path_type` colour, a line to
    // each following path, and with road_drawBox the base's view too.
    void DrawDebug() override;

    // False (nothing added) once kMaxPoints are held or for a point that is
    // not finite. The new point's distance continues the path.
    bool AddPoint(const Vec3& position);
    void ClearPoints() { m_points.clear(); }
    int32_t GetPointCount() const { return int32_t(m_points.size()); }
    // Null out of range.
    const Point* GetPoint(int32_t index) const;
    // The way point; the zero vector out of range.
    Vec3 GetPointPos(int32_t index) const;
    // Where the path heads from the way point: the next point's position; at
    // the last point one unit beyond it along the last segment (the point
    // itself on a path of one point or a last segment of no length); the
    // zero vector out of range.
    Vec3 GetPointDir(int32_t index) const;
    // The last point's distance along the path; 0 without points.
    float GetFullLength() const;
    // The share (0 to 1) of the full length at which the path comes nearest
    // to the point; 0 on a path of fewer than two points or of no length.
    float GetPointDistAlong(const Vec3& point) const;
    // The position at that share of the full length. A share outside 0 to 1
    // logs "percent must be in range [0.0f, 1.0f], and got %f" (ERROR) and
    // ends at the first or last point; between two points at the same
    // distance the earlier one. The zero vector without points.
    Vec3 GetPointAlong(float share) const;
    // The following paths resolved by PostLoad that still exist.
    int32_t GetFollowingCount() const { return m_followingCount; }
    PathObject* GetFollowingPath(int32_t index) const;
    // The local bounds from the points and their borders (see Load).
    void UpdatePathBounds();

    // --- The record (the data description names these members) ---------------
    float m_defRadius = 10.0f;         // keyed as "default_size"
    int32_t m_pathType = 0;            // keyed as "path_type"
    bool m_unidirectionalRoad = false; // keyed as "unidirectional_road"

private:
    std::vector<Point> m_points;
    // Between the scene read and PostLoad.
    FixedString<59> m_followingNames[kMaxFollowing];
    int32_t m_followingNameCount = 0;
    EntityId m_following[kMaxFollowing];
    int32_t m_followingCount = 0;
};

} // namespace kyv::ai
