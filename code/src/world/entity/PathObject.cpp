// The path entity: way points, borders, following paths and the queries
// along them.
#include "world/entity/PathObject.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "core/Cvar.h"
#include "core/Log.h"
#include "core/StringUtils.h"
#include "core/Xml.h"
#include "render/DebugDraw.h"
#include "scene/Scene.h"
#include "script/ScriptCall.h"
#include "world/entity/DataDesc.h"
#include "world/entity/EntityContainer.h"
#include "world/entity/ObstacleList.h"

namespace kyv::ai {

// Keeps a path as a list of way points, each holding its running distance from the first, and
// answers position queries along it. Load reads the points through AddPoint, which works out the
// distances, and parks the names of following paths until PostLoad swaps them for entity ids; Save
// writes points and links back as child elements. The script functions fetch the object and
// forward to the public queries. Finding a position by share of length needs distances that do not
// fall from one point to the next, which AddPoint ensures by adding a segment length each time.
static Cvar g_roadDrawBox("road_drawBox", "0", "Also draw the entity's own debug view for paths", CVAR_NOSAVE, 0, 1);

namespace {

// The nearest-segment search starts here.
constexpr float kFarDistance = 3.4028235e38f;

using PathDesc = DataDescFor<PathObject>;

// Way points and following paths are not described here; Load and Save handle them by hand, so a
// new value per point has to be added to both.
constexpr DataDescEntry kPathObjectEntries[] = {
    PathDesc::Field(&PathObject::m_defRadius, "m_defRadius", kDescKeyed, "default_size"),
    PathDesc::Field(&PathObject::m_pathType, "m_pathType", kDescKeyed, "path_type"),
    PathDesc::Field(&PathObject::m_unidirectionalRoad, "m_unidirectionalRoad", kDescKeyed, "unidirectional_road"),
};

constinit const DataDescHeader kPathObjectDataDesc =
    MakeDataDesc(kPathObjectEntries, "PathObject", &g_baseEntityDataDesc);

// A border attribute: its finite number, or -1 when absent, empty or no
// number.
bool ReadBorder(const pugi::xml_node& child, const char* name, float& out) {
    // On failure the output is left untouched, so the caller's -1 default is what stands for "none
    // given". Text after the number is ignored: "4.5m" reads as 4.5.
    const char* text = child.attribute(name).value();
    if (StrIsEmpty(text)) return false;
    char* end = nullptr;
    const float value = std::strtof(text, &end);
    // Text such as "inf" or "nan" parses as a number, and an overflowing one becomes infinite,
    // hence the finite check besides the one for no digits.
    if (end == text || !std::isfinite(value)) return false;
    out = value;
    return true;
}

// One non-finite position would spoil its own running distance and that of each later point, so
// both Load and AddPoint test for it.
bool IsFinitePoint(const Vec3& v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

uint32_t PathColour(int32_t type, uint32_t own) {
    switch (type) {
    case 1: return 0xFF00FF00u;
    case 2: return 0xFFFF0000u;
    case 3: return 0xFF0000FFu;
    case 4: return 0xFFFFFF00u;
    case 5: return 0xFF000000u;
    case 6: return 0xFF00FFFFu;
    // A type outside 1 to 6, including the default 0, falls back to the entity's own colour.
    default: return own;
    }
}

PathObject* PathOf(IScriptMethodCall& call) {
    // Argument 0 is the path itself, so the script's own arguments start at 1 in the functions
    // below.
    return static_cast<PathObject*>(call.GetObject(0, PathObject::s_classInfo));
}

int MethodGetNum(IScriptMethodCall& call) {
    const PathObject* self = PathOf(call);
    // With no path object a neutral value is pushed instead, so the one result is there on either
    // route.
    call.PushInt(self != nullptr ? self->GetPointCount() : 0);
    return 1;
}

int MethodGetFullLength(IScriptMethodCall& call) {
    const PathObject* self = PathOf(call);
    call.PushFloat(self != nullptr ? self->GetFullLength() : 0.0f);
    return 1;
}

int MethodGetWayPoint(IScriptMethodCall& call) {
    const PathObject* self = PathOf(call);
    call.PushVec3(self != nullptr ? self->GetPointPos(call.GetInt(1)) : Vec3{});
    return 1;
}

int MethodGetPointDistAlong(IScriptMethodCall& call) {
    const PathObject* self = PathOf(call);
    const float* point = call.GetVec3(1);
    // A missing point argument gives 0, the same answer as for a point nearest to the start of the
    // path.
    call.PushFloat(self != nullptr && point != nullptr ? self->GetPointDistAlong(Vec3{point[0], point[1], point[2]})
                                                       : 0.0f);
    return 1;
}

int MethodGetPointAlong(IScriptMethodCall& call) {
    const PathObject* self = PathOf(call);
    call.PushVec3(self != nullptr ? self->GetPointAlong(call.GetFloat(1)) : Vec3{});
    return 1;
}

const ScriptExportEntry kPathObjectExports[] = {
    {"GetNum", &MethodGetNum},
    {"GetFullLength", &MethodGetFullLength},
    {"GetWayPoint", &MethodGetWayPoint},
    {"GetPointDistAlong", &MethodGetPointDistAlong},
    {"GetPointAlong", &MethodGetPointAlong},
    {nullptr, nullptr},
};

} // namespace

KYV_IMPLEMENT_CLASS(PathObject, kyv::ai::BaseEntity, kPathObjectExports)

PathObject::PathObject() {
    SetClass(&s_classInfo);
    m_flags = uint8_t(m_flags | kEntityNoDrawing);
    m_flags2 = uint8_t((m_flags2 | kEntityAlwaysVisible | kEntityPoseOnly) & ~kEntityUpdating);
    JoinUpdatingList(false);
    // The road map gets the raw pointer, which is why the destructor has to take it out again.
    if (RoadMap* roads = RoadMap::Get()) roads->AddPath(this);
}

PathObject::~PathObject() {
    if (RoadMap* roads = RoadMap::Get()) roads->RemovePath(this);
}

const DataDescHeader* PathObject::GetDataDesc() const {
    return &kPathObjectDataDesc;
}

bool PathObject::Load(const xml::Node& node) {
    if (!BaseEntity::Load(node)) return false;
    // Points and both link counts start from nothing, so loading a second time replaces the path
    // instead of extending it.
    m_points.clear();
    m_followingNameCount = 0;
    m_followingCount = 0;
    for (pugi::xml_node child = node.first_child(); child; child = child.next_sibling()) {
        if (StrCmp(child.name(), "Point") == 0) {
            const char* text = child.attribute("p").value();
            Vec3 position;
            // All three numbers must parse, and the finite check is still needed because the scan
            // accepts "nan" and "inf" as well.
            if (StrIsEmpty(text) || std::sscanf(text, "%f %f %f", &position.x, &position.y, &position.z) != 3 ||
                !IsFinitePoint(position))
                return false;
            // The position is already known to be finite, so a refusal here means the path is
            // full. Skipping the rest matters: m_points.back() would still be the last accepted
            // point, and the dropped point's borders would overwrite that one's.
            if (!AddPoint(position)) continue; // past kMaxPoints
            Point& added = m_points.back();
            ReadBorder(child, "lb", added.leftBorder);
            ReadBorder(child, "rb", added.rightBorder);
        } else if (StrCmp(child.name(), "FollowingPath") == 0) {
            const char* name = child.attribute("name").value();
            // The count is tested before the name is stored, which keeps the write inside the
            // fixed array.
            if (StrIsEmpty(name) || m_followingNameCount >= kMaxFollowing) return false;
            m_followingNames[m_followingNameCount++] = name;
        }
    }
    if (m_points.empty()) {
        m_points.push_back(Point{GetWorldPosition()});
        KYV_LOG_ERROR("'%s' has no points", GetName());
        return false;
    }
    UpdatePathBounds();
    return true;
}

bool PathObject::Save(xml::Node& node) {
    if (!BaseEntity::Save(node)) return false;
    char text[96];
    for (const Point& point : m_points) {
        xml::Node child = xml::Node::AppendChild(node, "Point");
        // The running distance is not written, since AddPoint rebuilds it on loading from the
        // positions as rounded to three decimals.
        std::snprintf(text, sizeof text, "%.3f %.3f %.3f", double(point.position.x), double(point.position.y),
                      double(point.position.z));
        child.append_attribute("p") = text;
        // A negative border means none was given; leaving the attribute out makes it come back as
        // -1 on the next load.
        if (point.leftBorder >= 0.0f) {
            std::snprintf(text, sizeof text, "%0.2f", double(point.leftBorder));
            child.append_attribute("lb") = text;
        }
        if (point.rightBorder >= 0.0f) {
            std::snprintf(text, sizeof text, "%0.2f", double(point.rightBorder));
            child.append_attribute("rb") = text;
        }
    }
    for (int32_t i = 0; i < m_followingCount; ++i) {
        // Links are held as ids, so the name written is the one the entity has now, and a path
        // that no longer exists is left out.
        const BaseEntity* following = EntityId::Get(m_following[i]);
        if (following == nullptr) continue;
        xml::Node child = xml::Node::AppendChild(node, "FollowingPath");
        child.append_attribute("name") = following->GetName();
    }
    return true;
}

bool PathObject::PostLoad() {
    m_followingCount = 0;
    const EntityContainer* container = GetEntityContainer();
    for (int32_t i = 0; i < m_followingNameCount; ++i) {
        const char* name = m_followingNames[i].c_str();
        BaseEntity* found = container != nullptr ? container->FindEntityByName(name) : nullptr;
        // The class must match exactly, so an entity of a class derived from PathObject is refused
        // too.
        if (found == nullptr || found->GetClass() != &s_classInfo) {
            KYV_LOG_ERROR("'%s': Wrong following path '%s'", GetName(), name);
            // The names are dropped on failure as well, while the links resolved before the bad
            // name stay: if the third of four names is wrong, the first two remain usable.
            m_followingNameCount = 0;
            return false;
        }
        m_following[m_followingCount++] = found->m_id;
    }
    m_followingNameCount = 0;
    return true;
}

void PathObject::DrawDebug() {
    const uint32_t colour = PathColour(m_pathType, m_color);
    const Scene& scene = GetScene();
    const Camera* camera = scene.GetViewCamera(0);
    const Vec3 viewer = camera != nullptr ? camera->m_position : Vec3{};
    const BoundingBox box{Vec3{-0.5f, -0.5f, -0.5f}, Vec3{0.5f, 0.5f, 0.5f}};
    Vec3 previous;
    for (int32_t i = 0; i < GetPointCount(); ++i) {
        const Vec3 at = scene.WrapNear(m_points[size_t(i)].position, viewer);
        const Matrix4 place = Matrix4::FromTranslation(at);
        // The first point is drawn solid and the others as outlines, which shows the direction in
        // which the path runs.
        if (i == 0) {
            rend::DebugDrawSolidBox(box, place, colour, 1.0f);
        } else {
            rend::DebugDrawBox(box, place, colour);
            rend::DebugDrawLine(previous, at, colour);
        }
        // The placed position is kept, not the stored one, so each line meets the boxes as drawn.
        // After the loop it holds the last point, from which the lines to the following paths
        // start.
        previous = at;
    }
    if (!m_points.empty()) {
        for (int32_t i = 0; i < m_followingCount; ++i) {
            const PathObject* next = GetFollowingPath(i);
            if (next == nullptr || next->GetPointCount() == 0) continue;
            rend::DebugDrawLine(previous, scene.WrapNear(next->GetPointPos(0), viewer), colour);
        }
    }
    if (g_roadDrawBox.GetInt() != 0) BaseEntity::DrawDebug();
}

bool PathObject::AddPoint(const Vec3& position) {
    if (GetPointCount() >= kMaxPoints || !IsFinitePoint(position)) return false;
    Point point{position};
    if (!m_points.empty()) {
        const Point& last = m_points.back();
        // Each point stores the sum of the segment lengths before it: points at x = 0, 3 and 7 on
        // one axis get distances 0, 3 and 7. Changing a position later would leave the distances
        // after it stale.
        point.distance = last.distance + (position - last.position).Length();
    }
    m_points.push_back(point);
    return true;
}

const PathObject::Point* PathObject::GetPoint(int32_t index) const {
    return index >= 0 && index < GetPointCount() ? &m_points[size_t(index)] : nullptr;
}

Vec3 PathObject::GetPointPos(int32_t index) const {
    const Point* point = GetPoint(index);
    return point != nullptr ? point->position : Vec3{};
}

Vec3 PathObject::GetPointDir(int32_t index) const {
    const int32_t count = GetPointCount();
    if (index < 0 || index >= count) return Vec3{};
    // This is a position to head for, not a unit direction; a caller that wants a direction has to
    // subtract the way point.
    if (index + 1 < count) return m_points[size_t(index) + 1].position;
    const Vec3 last = m_points[size_t(index)].position;
    if (count < 2) return last;
    const Vec3 along = last - m_points[size_t(index) - 1].position;
    const float length = along.Length();
    // With the last two points at x = 4 and x = 10 the result is x = 11. The length test avoids
    // dividing by zero when both coincide.
    return length > 0.0f ? last + along * (1.0f / length) : last;
}

float PathObject::GetFullLength() const {
    return m_points.empty() ? 0.0f : m_points.back().distance;
}

float PathObject::GetPointDistAlong(const Vec3& point) const {
    const int32_t count = GetPointCount();
    if (count < 2) return 0.0f;
    float best = kFarDistance;
    float bestAlong = 0.0f;
    float before = 0.0f;
    float total = 0.0f;
    for (int32_t i = 0; i + 1 < count; ++i) {
        const Vec3 a = m_points[size_t(i)].position;
        const Vec3 segment = m_points[size_t(i) + 1].position - a;
        const float length = segment.Length();
        float t = 0.0f;
        // Projects the point onto the segment and clamps to its ends. For a segment from x = 0 to
        // x = 10 and a point at x = 4, y = 3, t is 40 / 100 = 0.4. A segment of no length keeps t
        // at 0, so its start is measured.
        if (length > 0.0f) t = std::clamp(Dot(point - a, segment) / (length * length), 0.0f, 1.0f);
        const float distance = (a + segment * t - point).Length();
        // The strict comparison keeps the earlier place when two are equally near, as where a path
        // crosses itself.
        if (distance < best) {
            best = distance;
            bestAlong = before + t * length;
        }
        before += length;
        total += length;
    }
    // Dividing by the whole length gives a share that GetPointAlong accepts. Being 6 along a path
    // of length 8 gives 0.75.
    return total > 0.0f ? bestAlong / total : 0.0f;
}

Vec3 PathObject::GetPointAlong(float share) const {
    // Written as a negated range test so that not-a-number is reported too. Nothing is returned
    // here; the tests below pick the end point.
    if (!(share >= 0.0f && share <= 1.0f))
        KYV_LOG_ERROR("percent must be in range [0.0f, 1.0f], and got %f", double(share));
    const int32_t count = GetPointCount();
    if (count == 0) return Vec3{};
    // Not-a-number takes the first point too.
    if (!(share > 0.0f) || count == 1) return m_points.front().position;
    if (share >= 1.0f) return m_points.back().position;
    const float target = share * m_points.back().distance;
    // Finds the first point at or beyond the target by binary search, which relies on the
    // distances being in ascending order. With distances 0, 4 and 10 and a share of 0.7 the target
    // is 7, so the last point is found and t becomes (7 - 4) / 6 = 0.5.
    const auto found = std::lower_bound(m_points.begin(), m_points.end(), target,
                                        [](const Point& p, float value) { return p.distance < value; });
    if (found == m_points.begin()) return m_points.front().position;
    if (found == m_points.end()) return m_points.back().position;
    const Point& from = *(found - 1);
    const Point& to = *found;
    const float span = to.distance - from.distance;
    if (!(span > 0.0f)) return from.position;
    const float t = (target - from.distance) / span;
    return from.position + (to.position - from.position) * t;
}

PathObject* PathObject::GetFollowingPath(int32_t index) const {
    if (index < 0 || index >= m_followingCount) return nullptr;
    // The id is looked up on each call, so a following path removed since PostLoad is not reached
    // through a stale pointer.
    return KyvCast<PathObject>(EntityId::Get(m_following[index]));
}

void PathObject::UpdatePathBounds() {
    // The box starts at one unit around the entity's origin and only grows, so it contains the
    // origin even when the points lie far away.
    Vec3 min{-1.0f, -1.0f, -1.0f};
    Vec3 max{1.0f, 1.0f, 1.0f};
    const Matrix4& world = GetWorldTransform();
    const Vec3 origin = world.GetRow(3);
    const Vec3 rows[3] = {world.GetRow(0), world.GetRow(1), world.GetRow(2)};
    // Both widths live outside the loop on purpose of the result: a point without a border takes
    // the last one given before it, and m_defRadius applies only until then. With lb 4 on point 1
    // alone, point 2 also uses 4 on the left.
    float left = m_defRadius;
    float right = m_defRadius;
    for (const Point& point : m_points) {
        if (point.leftBorder >= 0.0f) left = point.leftBorder;
        if (point.rightBorder >= 0.0f) right = point.rightBorder;
        // The wider side is used in both horizontal directions, because the box does not take into
        // account which way the road runs. Borders of 4 and 6 give a half width of 6.
        const float half = std::max(left, right);
        const Vec3 d = point.position - origin;
        // Dot products with the rows turn the world offset into the entity's frame, which holds
        // for a transform of pure rotation and translation.
        const Vec3 local{Dot(d, rows[0]), Dot(d, rows[1]), Dot(d, rows[2])};
        const Vec3 extent{half, kBoundsHalfHeight, half};
        const Vec3 low = local - extent;
        const Vec3 high = local + extent;
        min = Vec3{std::min(min.x, low.x), std::min(min.y, low.y), std::min(min.z, low.z)};
        max = Vec3{std::max(max.x, high.x), std::max(max.y, high.y), std::max(max.z, high.z)};
    }
    SetLocalBounds(min, max);
}

} // namespace kyv::ai
