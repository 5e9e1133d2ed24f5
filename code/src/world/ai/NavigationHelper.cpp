// NavigationHelper: jump marks that become the mesh's dynamic links.
#include "world/ai/NavigationHelper.h"

#include <cmath>

#include "core/Log.h"
#include "core/Timer.h"
#include "physics/PhysicsTraces.h"
#include "render/DebugDraw.h"
#include "scene/Scene.h"
#include "world/ai/NavMesh.h"
#include "world/entity/DataDesc.h"
#include "world/entity/EntityContainer.h"

namespace kyv::ai {

// Turns placed markers into dynamic links of the navigation mesh. A marker's landing is worked out
// lazily: changing a key or the transform only sets m_invalid, and Validate later settles the
// landing from a named entity or from a ray down to the ground. RelinkAll drops the mesh's dynamic
// links, validates the helpers that need it and hands each valid take-off, landing and width to
// the mesh. The debug view reads the same state and blinks wherever the helper is invalid or an
// end is off the mesh.
KYV_IMPLEMENT_CLASS(NavigationHelper, kyv::ai::BaseEntity, kyv::kNoScriptExports)

namespace {

using HelperDesc = DataDescFor<NavigationHelper>;

// The key "valid" maps straight onto m_invalid, so its sense is reversed: a true value there marks
// the helper as invalid.
constexpr DataDescEntry kNavigationHelperEntries[] = {
    HelperDesc::Field(&NavigationHelper::m_secondPointName, "m_secondPointName", kDescSaved | kDescKeyed,
                      "second_point_name"),
    HelperDesc::Field(&NavigationHelper::m_invalid, "m_invalid", kDescSaved | kDescKeyed, "valid"),
    HelperDesc::Field(&NavigationHelper::m_dist, "m_dist", kDescSaved | kDescKeyed, "distance"),
    HelperDesc::Field(&NavigationHelper::m_halfWidth, "m_halfWidth", kDescSaved | kDescKeyed, "width"),
    HelperDesc::Field(&NavigationHelper::m_point2, "m_point2", kDescSaved | kDescKeyed, "second_point"),
};

constinit const DataDescHeader kNavigationHelperDataDesc =
    MakeDataDesc(kNavigationHelperEntries, "NavigationHelper", &g_baseEntityDataDesc);

// The landing is sought by a ray from this far above the point to this far
// below it, against the static level geometry.
constexpr float kLandingRayUp = 15.0f;
// Together with the 15 above, the ray covers 65 units of height, so a landing may lie well below
// the take-off but only a little above it.
constexpr float kLandingRayDown = 50.0f;
constexpr uint32_t kLandingRayKinds = 3;
constexpr uint32_t kLandingRayMask = 2;
// The debug view's ends float this high; an end more than this above the
// plane of the node under it is off the mesh.
constexpr float kHelperDrawLift = 0.5f;
// Compared against the point handed in. DrawDebug passes ends already lifted by 0.5, so there an
// end counts as on the mesh when it is less than 7.5 above the plane.
constexpr float kOnMeshAbove = 8.0f;
constexpr float kBlinkPeriod = 0.5f;

// Each ARGB channel from `from` toward `to` by f in [0, 1].
uint32_t BlendColour(uint32_t from, uint32_t to, float f) {
    // Halfway from 0xFFFF0000 to 0xAA00FFFF, alpha is 212.5 and rounds to 213 and the other
    // channels are 127.5 and round to 128, giving 0xD5808080.
    uint32_t out = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        const float a = float((from >> shift) & 0xFFu);
        const float b = float((to >> shift) & 0xFFu);
        const float c = std::round(a + (b - a) * f);
        // The clamp comes before the conversion because turning a negative or too large float into
        // an unsigned integer is undefined.
        out |= uint32_t(c < 0.0f ? 0.0f : (c > 255.0f ? 255.0f : c)) << shift;
    }
    return out;
}

// Whether a point lies on the program's mesh: a node covers its cell and the
// point is less than 8 above that node's plane. Without a mesh every point
// counts as on it.
bool IsOnMesh(const Vec3& point) {
    const NavMesh& mesh = GetNavMesh();
    if (!mesh.IsReady()) return true;
    // Must come before the cell lookup, since a NaN or infinity has no meaningful cell.
    if (!IsFinite(point)) return false;
    const Vec3 p = GetScene().WrapPosition(point);
    const int32_t node = mesh.FindNodeInCell(NavMesh::CellOfX(p.x), NavMesh::CellOfZ(p.z), p.y);
    // Only the height above the plane is limited; a point below the node's plane gives a negative
    // difference and passes this test.
    return node >= 0 && p.y - mesh.HeightAt(node, p.x, p.z) < kOnMeshAbove;
}

} // namespace

NavigationHelper::NavigationHelper() {
    SetClass(&s_classInfo);
    m_flags = uint8_t(m_flags | kEntityNoDrawing);
    m_flags2 = uint8_t((m_flags2 | kEntityAlwaysVisible | kEntityPoseOnly) & ~kEntityUpdating);
    // Goes with clearing kEntityUpdating above: the helper is kept out by the flag and by the list
    // alike.
    JoinUpdatingList(false);
}

const DataDescHeader* NavigationHelper::GetDataDesc() const {
    return &kNavigationHelperDataDesc;
}

// With a ray that finds no ground m_invalid stays set, so every further call traces again.
void NavigationHelper::Update() {
    if (m_invalid) Validate(true);
}

// Any key, known or not, voids the landing and reapplies the width limits. As the flag is set
// after the base has handled the key, even "valid" cannot make the helper valid through this call.
bool NavigationHelper::SetProperty(const char* key, const char* text) {
    const bool done = BaseEntity::SetProperty(key, text);
    m_invalid = true;
    // Written so that a width that is not a number becomes the narrowest.
    if (!(m_halfWidth >= kMinWidth)) m_halfWidth = kMinWidth;
    if (m_halfWidth > kMaxWidth) m_halfWidth = kMaxWidth;
    // The width key is a half width: 4 gives bounds from -4 to 4, a box 8 units across.
    SetLocalBounds(Vec3{-m_halfWidth, -1.0f, -0.5f}, Vec3{m_halfWidth, 1.0f, 0.5f});
    return done;
}

void NavigationHelper::SetTransform(const Matrix4& matrix) {
    BaseEntity::SetTransform(matrix);
    m_invalid = true;
}

// Height is dropped and the rest rescaled, so a Z row of (0, 0, 2) gives (0, 0, -1). If the row
// points straight up or down, or is not a number, the result is the zero vector, and a landing
// built from it falls on the helper itself.
Vec3 NavigationHelper::GetFacing() {
    const Vec3 z = GetWorldTransform().GetRow(2);
    const float length = std::sqrt(z.x * z.x + z.z * z.z);
    if (!(length > 1e-6f)) return Vec3{};
    return Vec3{-z.x / length, 0.0f, -z.z / length};
}

// A name that finds no entity is not an error; the helper falls through to the distance along its
// facing. Without trace that branch always ends invalid, because the point was never matched to
// the ground.
void NavigationHelper::Validate(bool trace) {
    if (!m_secondPointName.IsEmpty()) {
        EntityContainer* container = GetEntityContainer();
        BaseEntity* landing = container != nullptr ? container->FindEntityByName(m_secondPointName.c_str()) : nullptr;
        if (landing != nullptr) {
            m_point2 = landing->GetWorldPosition();
            m_invalid = false;
            return;
        }
    }
    const Vec3 p = GetWorldPosition() + GetFacing() * m_dist;
    // Stored before the ray is cast so that a miss leaves the unadjusted point rather than an
    // older landing.
    m_point2 = p;
    m_invalid = true;
    // A distance that is not a number gives no ray to trace.
    if (!trace || !IsFinite(p)) return;
    const Vec3 up{0.0f, 1.0f, 0.0f};
    TraceResult hit;
    TraceLine(nullptr, p + up * kLandingRayUp, p - up * kLandingRayDown, hit, kLandingRayKinds, kLandingRayMask);
    if (hit.m_hits != 0) {
        m_point2 = hit.m_point;
        m_invalid = false;
    }
}

// The name is looked up afresh on each call, so a landing entity that has moved since Validate is
// followed at once, whereas m_point2 still holds its former place.
Vec3 NavigationHelper::GetSecondPoint() {
    if (!m_secondPointName.IsEmpty()) {
        EntityContainer* container = GetEntityContainer();
        BaseEntity* landing = container != nullptr ? container->FindEntityByName(m_secondPointName.c_str()) : nullptr;
        if (landing != nullptr) return landing->GetWorldPosition();
    }
    if (m_invalid) return GetWorldPosition() + GetFacing() * m_dist;
    return m_point2;
}

void NavigationHelper::DrawDebug() {
    const Scene& scene = GetScene();
    const Vec3 lift{0.0f, kHelperDrawLift, 0.0f};
    const Vec3 start = GetWorldPosition() + lift;
    // Taking the image near the start keeps the drawing from stretching across the whole world
    // when the jump crosses the wrap.
    const Vec3 end = scene.WrapNear(GetSecondPoint() + lift, start);
    const bool startOnMesh = IsOnMesh(start);
    const bool endOnMesh = IsOnMesh(end);

    // Runs from 0 to 1 over half a second and then jumps back. At 0.625 seconds the remainder is
    // 0.125 and the phase 0.25.
    const float phase = std::fmod(GetRealTime(), kBlinkPeriod) * (1.0f / kBlinkPeriod);
    const uint32_t blinking = BlendColour(kBlinkColour, kSteadyColour, phase);
    const uint32_t own = m_invalid ? blinking : kSteadyColour;
    const uint32_t atStart = startOnMesh ? own : blinking;
    const uint32_t atEnd = endOnMesh ? own : blinking;
    const uint32_t between = startOnMesh && endOnMesh ? own : blinking;

    const Vec3 arc = NavMesh::JumpArcMidpoint(start, end);
    rend::DebugDrawLine(start, scene.WrapNear(arc, start), atStart);
    rend::DebugDrawLine(scene.WrapNear(arc, end), end, atEnd);

    Vec3 along{end.x - start.x, 0.0f, end.z - start.z};
    const float length = std::sqrt(along.x * along.x + along.z * along.z);
    // When one end is straight above the other there is no horizontal direction to normalise, so
    // the facing stands in; that may itself be zero, which the rotation below allows for.
    along = length > 1e-6f ? along * (1.0f / length) : GetFacing();
    // The right angle to the direction in the horizontal plane. The side lines run 1 inside the
    // width: at 4 they are 3 from the middle, and at 1 they meet on it.
    const Vec3 side = Vec3{along.z, 0.0f, -along.x} * (m_halfWidth - 1.0f);
    rend::DebugDrawLine(start + side, end + side, between);
    rend::DebugDrawLine(start - side, end - side, between);
    rend::DebugDrawLine(start + side, start - side, atStart);
    rend::DebugDrawLine(end + side, end - side, atEnd);
    const Matrix4 rotation =
        along.LengthSquared() > 0.0f ? Matrix4::FromDirection(along) : Matrix4::Identity();
    rend::DebugDrawOrientedBox(start, Vec3{m_halfWidth, 1.0f, 0.5f}, rotation, own);
}

// The old links are cleared before anything else, so without an entity container the mesh ends up
// with no dynamic links at all.
void NavigationHelper::RelinkAll(bool trace) {
    NavMesh& mesh = GetNavMesh();
    mesh.ClearDynamicLinks();
    EntityContainer* container = GetEntityContainer();
    if (container == nullptr) return;
    const EntityList& all = container->GetAllEntities();
    int32_t count = 0;
    for (int32_t i = 0; i < all.GetCount(); ++i) {
        NavigationHelper* helper = KyvCast<NavigationHelper>(all.GetAt(i));
        if (helper == nullptr) continue;
        // Counted before validity is known, so an invalid helper among the first 48 still uses up
        // a place.
        if (++count > kMaxHelpers) {
            KYV_LOG_ERROR("To many navigation helpers (max allowed %d)", kMaxHelpers);
            continue;
        }
        // A helper that is already valid is not traced again, so its stored landing is used even
        // if the ground has since changed.
        if (helper->m_invalid) helper->Validate(trace);
        if (helper->m_invalid) {
            KYV_LOG_ERROR("NavigationHelper '%s' is invalid (check collision)", helper->GetName());
            continue;
        }
        if (!mesh.DynamicLink(helper->GetWorldPosition(), helper->GetSecondPoint(), helper->m_halfWidth))
            KYV_LOG_ERROR("Cannot create dynamic link for NavigationHelper '%s' (check NavMesh collision)",
                          helper->GetName());
    }
}

} // namespace kyv::ai
