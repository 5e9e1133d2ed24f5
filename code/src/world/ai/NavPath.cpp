// The path record all movers share.
#include "world/ai/NavMesh.h"

#include <cmath>
#include <cstring>

#include "core/BinaryBuffer.h"
#include "render/DebugDraw.h"
#include "scene/Scene.h"

namespace kyv::ai {

namespace {

// Holds a route as a fixed array stored backwards: index 0 is the far end and the last used entry
// is the point nearest the mover. Points are therefore added from the goal towards the mover, and
// progress along the route is made by taking points off the back. Join, LengthFrom and PointAhead
// treat a point's length as the distance left from that point to the far end. Positions may lie on
// either side of the world's wrap, so the code that measures between them first takes the image
// nearest to the other point. Write and Read carry the same fields in the same order and must
// change together.
constexpr uint32_t kPointColourFarEnd = 0xFFFF0000u; // opaque red
constexpr uint32_t kPointColourLink = 0xFF00FF00u;   // opaque green
constexpr uint32_t kPointColourFlags = 0xFFFF00FFu;  // opaque magenta
constexpr uint32_t kPointColourPlain = 0xFF0000FFu;  // opaque blue
constexpr float kPointBoxHalf = 0.2f;
// Two points of which either stands for no link are the same point when
// they lie this close horizontally.
constexpr float kSamePointDistance = 0.1f;

// Height is left out, so two points directly above one another are at distance 0.
float HorizontalDistance(const Vec3& a, const Vec3& b) {
    const float dx = a.x - b.x;
    const float dz = a.z - b.z;
    return std::sqrt(dx * dx + dz * dz);
}

} // namespace

// The point pushed last becomes the one nearest the mover, so callers must push from the goal end.
// A full path loses index 0 and shifts down by one, which means a very long route no longer
// contains its goal, although the remaining lengths still count the way to it.
void NavPath::PushBack(const Vec3& position, int32_t id, float length, int32_t flags) {
    if (m_count >= kNavPathPoints) {
        // Full: the far end gives way, so the path keeps the points nearest
        // the mover.
        std::memmove(&m_points[0], &m_points[1], sizeof(NavPathPoint) * size_t(kNavPathPoints - 1));
        m_count = kNavPathPoints - 1;
    }
    NavPathPoint& point = m_points[m_count++];
    point.position = position;
    point.id = id;
    point.length = length;
    point.flags = flags;
}

// Adds a new far end below the existing points, which all move up one index. On a full path
// nothing happens, because making room here would cost the point nearest the mover.
void NavPath::PushFront(const Vec3& position) {
    if (m_count < 0) m_count = 0;
    if (m_count >= kNavPathPoints) return;
    // The regions overlap, so this has to be memmove; memcpy would be undefined here.
    std::memmove(&m_points[1], &m_points[0], sizeof(NavPathPoint) * size_t(m_count));
    NavPathPoint& point = m_points[0];
    point.position = position;
    point.id = -1;
    point.length = 0.0f;
    point.flags = kNavPointStraight;
    ++m_count;
}

void NavPath::PopBack() {
    if (m_count <= 0) return;
    --m_count;
    // Ids of -1 are skipped, so m_lastId keeps the last real link taken off even after plain
    // points have been popped behind it. GetLinkIds reports it as the link being left.
    if (m_points[m_count].id != -1) m_lastId = m_points[m_count].id;
}

// Gives the point that follows the nearest one on the way to the far end. With fewer than two
// points it falls back to slot 0, whose content means nothing on an empty path, so check m_count
// first.
const NavPathPoint& NavPath::GetPrevious() const {
    if (m_count >= 2) return m_points[m_count - 2];
    return m_points[0];
}

void NavPath::Assign(const NavPath& other) {
    CopyPoints(other);
    m_lastId = other.m_lastId;
}

// Takes the points only and leaves m_lastId alone, which is the difference from Assign. The count
// is clamped before the copy so that it can never run past either array.
void NavPath::CopyPoints(const NavPath& other) {
    if (this == &other) return;
    m_count = other.m_count < 0 ? 0 : (other.m_count > kNavPathPoints ? kNavPathPoints : other.m_count);
    std::memcpy(m_points, other.m_points, sizeof(NavPathPoint) * size_t(m_count));
}

// Puts the other path on the mover's side of this one: this path's nearest point meets the other's
// far end. The other's lengths are raised by the way that now lies beyond them, and its far-end
// flag is removed because its end is now an inner point. If this path is empty it simply becomes
// the other, m_lastId included; otherwise m_lastId stays.
void NavPath::Join(const NavPath& other) {
    if (this == &other || other.m_count <= 0) {
        if (m_count <= 0 && this != &other) Assign(other);
        return;
    }
    if (m_count <= 0) {
        Assign(other);
        return;
    }
    const NavPathPoint& last = m_points[m_count - 1];
    const NavPathPoint& first = other.m_points[0];
    // Kept by value because a PushBack on a full path shifts m_points, after which the reference
    // would name a different point.
    const Vec3 lastPosition = last.position;
    const float lastLength = last.length;
    const Vec3 firstNear = GetScene().WrapNear(first.position, lastPosition);
    // With a nearest length of 30 and a gap of 5 the offset is 35, so a point of the other path
    // with length 12 is stored with 47.
    const float offset = lastLength + (firstNear - lastPosition).Length();
    bool same;
    // Two real ids decide the question alone, however near the positions are. The distance test
    // serves only when at least one id is -1.
    if (last.id != -1 && first.id != -1)
        same = last.id == first.id;
    else
        same = HorizontalDistance(firstNear, lastPosition) < kSamePointDistance;
    // Copy the other's points first: PushBack may drop this path's far end.
    const int32_t count = other.m_count > kNavPathPoints ? kNavPathPoints : other.m_count;
    // A shared junction point is skipped so that it does not appear twice in a row.
    for (int32_t i = same ? 1 : 0; i < count; ++i) {
        const NavPathPoint& p = other.m_points[i];
        PushBack(p.position, p.id, i == 0 ? offset : p.length + offset, p.flags & ~kNavPointFarEnd);
    }
}

bool NavPath::GetLinkIds(int32_t& lastId, int32_t& nextId) const {
    lastId = m_lastId;
    nextId = -1;
    // Searches from the mover's side, so nextId is the nearest link still ahead. Both outputs are
    // written even when the result is false, with -1 for whichever is absent.
    for (int32_t i = m_count - 1; i >= 0; --i) {
        if (m_points[i].id != -1) {
            nextId = m_points[i].id;
            break;
        }
    }
    return nextId != -1 && m_lastId != -1;
}

// Only the leg to the nearest point is measured here, horizontally; the rest comes from that
// point's stored length. An empty path gives 0, the same as having arrived.
float NavPath::LengthFrom(const Vec3& position) const {
    if (m_count <= 0) return 0.0f;
    const NavPathPoint& last = m_points[m_count - 1];
    return HorizontalDistance(GetScene().WrapNear(last.position, position), position) + last.length;
}

// Walks the polyline from the given position through the points towards the far end and stops
// after the given distance. For a distance of 7 and legs of 4 and 10, the first leg leaves 3, and
// the result lies 0.3 of the way along the second. A path shorter than the distance gives its far
// end.
Vec3 NavPath::PointAhead(const Vec3& position, float distance) const {
    if (m_count <= 0) return position;
    const Scene& scene = GetScene();
    float left = distance;
    Vec3 from = position;
    for (int32_t i = m_count - 1; i >= 0; --i) {
        // Each point as its image nearest the walk so far.
        const Vec3 to = scene.WrapNear(m_points[i].position, from);
        const float segment = (to - from).Length();
        if (left <= segment) {
            // A leg of zero length would divide by zero; t of 0 yields the leg's start, which is
            // the same place.
            const float t = segment > 0.0f ? left / segment : 0.0f;
            return scene.WrapPosition(from + (to - from) * t);
        }
        left -= segment;
        from = to;
    }
    return m_points[0].position;
}

void NavPath::Write(BinaryBuffer& buffer) const {
    const int32_t count = m_count < 0 ? 0 : (m_count > kNavPathPoints ? kNavPathPoints : m_count);
    buffer.WriteValue(m_lastId);
    buffer.WriteValue(count);
    for (int32_t i = 0; i < count; ++i) {
        const NavPathPoint& p = m_points[i];
        buffer.WriteValue(p.position.x);
        buffer.WriteValue(p.position.y);
        buffer.WriteValue(p.position.z);
        buffer.WriteValue(p.id);
        buffer.WriteValue(p.length);
        buffer.WriteValue(p.flags);
    }
}

// A failed read leaves what was read so far: nothing, the last id alone, or the whole points
// before the cut. No result is returned, so the caller cannot tell a short record from a short
// path here.
void NavPath::Read(BinaryBuffer& buffer) {
    Clear();
    int32_t lastId = -1;
    if (!buffer.ReadValue(lastId)) return;
    m_lastId = lastId;
    int32_t count = 0;
    if (!buffer.ReadValue(count)) return;
    if (count < 0) count = 0;
    // The count comes from the buffer and bounds the writes into m_points, so it is clamped before
    // the loop.
    if (count > kNavPathPoints) count = kNavPathPoints;
    // Only whole points are kept: a record cut inside a point ends the path
    // before it.
    for (int32_t i = 0; i < count; ++i) {
        NavPathPoint p;
        if (!buffer.ReadValue(p.position.x) || !buffer.ReadValue(p.position.y) ||
            !buffer.ReadValue(p.position.z) || !buffer.ReadValue(p.id) || !buffer.ReadValue(p.length) ||
            !buffer.ReadValue(p.flags))
            return;
        m_points[m_count++] = p;
    }
}

void NavPath::DebugDraw(uint32_t colour) const {
    const Scene& scene = GetScene();
    const int32_t count = m_count > kNavPathPoints ? kNavPathPoints : m_count;
    const Vec3 half{kPointBoxHalf, kPointBoxHalf, kPointBoxHalf};
    for (int32_t i = 0; i < count; ++i) {
        const NavPathPoint& p = m_points[i];
        uint32_t boxColour = kPointColourPlain;
        // The order of the tests is the priority: a far end that also has an id is drawn in the
        // far-end colour, and other flags show only on points without an id.
        if ((p.flags & kNavPointFarEnd) != 0)
            boxColour = kPointColourFarEnd;
        else if (p.id != -1)
            boxColour = kPointColourLink;
        else if (p.flags != 0)
            boxColour = kPointColourFlags;
        rend::DebugDrawBox(BoundingBox{p.position - half, p.position + half}, Matrix4::Identity(), boxColour);
        // Each point is joined to its neighbour on the far-end side, and index 0 has none.
        if (i == 0) continue;
        const Vec3 previous = scene.WrapNear(m_points[i - 1].position, p.position);
        // A take-off point has its landing at the previous index, so the leg is drawn as two lines
        // over the arc's midpoint instead of one straight line.
        if ((p.flags & kNavPointTakeOff) != 0) {
            const Vec3 top = NavMesh::JumpArcMidpoint(p.position, previous);
            const Vec3 topNear = scene.WrapNear(top, p.position);
            rend::DebugDrawLine(p.position, topNear, colour);
            rend::DebugDrawLine(topNear, previous, colour);
        } else {
            rend::DebugDrawLine(p.position, previous, colour);
        }
    }
}

} // namespace kyv::ai
