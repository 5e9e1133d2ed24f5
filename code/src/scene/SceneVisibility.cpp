// Visibility: every frame marks the zone nodes, leaves and scene items each
// view set, wrap copy and dynamic cube-map face can see. From the camera's
// zone a recursive walk in screen space follows the portals: each portal
// still on screen narrows the rectangle, the zone behind it is culled against
// the frustum through that rectangle, and the zone's occluders hide portals
// wholly or shrink their rectangles. Main thread only; not re-entrant (one
// traversal state in the scene).
#include <cfloat>
#include <cmath>
#include <iterator>

#include "core/Cvar.h"
#include "core/Log.h"
#include "core/Timer.h"
#include "platform/os/StopSignals.h"
#include "render/TextureManager.h"
#include "scene/GrassSystem.h"
#include "scene/Scene.h"

namespace kyv {

Cvar g_cvarSceneFixCamera("scene_fixCamera", "0", "on: view set 0 keeps the fixed camera", CVAR_NOSAVE);
Cvar g_cvarSceneCamMoveFrwd("scene_camMoveFrwd", "0", "non-zero: the fixed camera moves forward, units per second",
                            CVAR_NOSAVE, -FLT_MAX, FLT_MAX);
Cvar g_cvarSceneDrawAll("scene_drawAll", "0", "on: no culling of items", CVAR_NOSAVE);
Cvar g_cvarSceneUseZones("scene_useZones", "1", "off: no portal traversal", CVAR_NOSAVE);
Cvar g_cvarWrapEnable("wrap_enable", "1", "on: the wrap copies of the view are traversed", CVAR_NOSAVE);
Cvar g_cvarDrawCubemap("g_drawCubemap", "1", "off: the dynamic cube map is neither traversed nor drawn", CVAR_SAVED);
Cvar g_cvarSceneCubemapFarPlane("scene_cubemapFarPlane", "100.0f", "far distance of the cube-face cameras",
                                CVAR_NOSAVE, -FLT_MAX, FLT_MAX);
Cvar g_cvarSceneShowPortals("scene_showPortals", "0", nullptr, CVAR_NOSAVE);
Cvar g_cvarSceneShowZones("scene_showZones", "0", nullptr, CVAR_NOSAVE);
Cvar g_cvarSceneShowItems("scene_showItems", "0", nullptr, CVAR_NOSAVE);
Cvar g_cvarSceneShowLights("scene_showLights", "0", nullptr, CVAR_NOSAVE);
Cvar g_cvarSceneShowSkidmarks("scene_showSkidmarks", "0", nullptr, CVAR_NOSAVE);
Cvar g_cvarSceneShowBound("scene_showBound", "0", nullptr, CVAR_NOSAVE);
Cvar g_cvarSceneShowShadowsDebug("scene_showShadowsDebug", "0", nullptr, CVAR_NOSAVE);
Cvar g_cvarSceneShowIrradiance("scene_showIrradiance", "0", nullptr, CVAR_NOSAVE);

namespace {

constexpr float kClipTolerance = 0.001f;
constexpr float kMinProjectedW = 1e-6f;
constexpr float kFacingLimit = 0.999f;
constexpr float kReservedViewDistSq = 1e16f;
constexpr float kUnusedCopyOffset = -1000.0f;
constexpr uint32_t kViewSetShift = 6;

struct CopyStep {
    int8_t kx;
    int8_t kz;
};
// The neighbouring copies in the order they are tried; the first visible
// ones win.
constexpr CopyStep kCopySteps[] = {
    {1, 0},   {0, 1},  {-1, 0},  {0, -1},  {1, 1},   {-1, 1}, {-1, -1}, {1, -1},
    {2, 0},   {2, 1},  {2, 2},   {1, 2},   {0, 2},   {-1, 2}, {-2, 2},  {-2, 1},
    {-2, 0},  {-2, -1}, {-2, -2}, {-1, -2}, {0, -2}, {1, -2}, {2, -2},  {2, -1},
};
constexpr CopyStep kCopyStepsOnlyX[] = {{1, 0}, {-1, 0}, {2, 0}, {-2, 0}};

// Face axes and up vectors of the cube map: +X, -X, +Y, -Y, +Z, -Z.
constexpr Vec3 kFaceAxes[6] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
constexpr Vec3 kFaceUps[6] = {{0, 1, 0}, {0, 1, 0}, {0, 0, -1}, {0, 0, 1}, {0, 1, 0}, {0, 1, 0}};

void RefreshFrustum(Camera& camera) {
    if (!camera.m_changed)
        return;
    camera.m_changed = 0;
    camera.GetFrustum();
}

// Rectangles are x0, y0, x1, y1; touching counts as overlapping.
bool RectsOverlap(const float a[4], const float b[4]) {
    return !(a[0] > b[2] || a[1] > b[3] || b[0] > a[2] || b[1] > a[3]);
}

void ExtendRect(float rect[4], float x, float y) {
    rect[0] = std::fmin(rect[0], x);
    rect[1] = std::fmin(rect[1], y);
    rect[2] = std::fmax(rect[2], x);
    rect[3] = std::fmax(rect[3], y);
}

// Screen position of p through the row-vector matrix m; false (out
// untouched) when the point lies on or behind the eye plane, where W is
// zero or negative and the division would be meaningless.
bool Project(const Matrix4& m, const Vec3& p, Vec2& out) {
    const float w = p.x * m.m[0][3] + p.y * m.m[1][3] + p.z * m.m[2][3] + m.m[3][3];
    if (!(w > kMinProjectedW))
        return false;
    const float x = p.x * m.m[0][0] + p.y * m.m[1][0] + p.z * m.m[2][0] + m.m[3][0];
    const float y = p.x * m.m[0][1] + p.y * m.m[1][1] + p.z * m.m[2][1] + m.m[3][1];
    out = Vec2{x / w, y / w};
    return true;
}

Plane Negated(const Plane& plane) {
    return Plane::Make(-plane.normal, -plane.d);
}

void CopyPolygon(const rend::Portal& from, rend::ClipPolygon& to) {
    to.count = from.pointCount < rend::ClipPolygon::kMaxPoints ? from.pointCount : rend::ClipPolygon::kMaxPoints;
    for (uint32_t i = 0; i < to.count; ++i)
        to.points[i] = from.points[i];
}

void MarkZoneAgainstFrustum(Scene& scene, Camera& camera, uint32_t mask) {
    RefreshFrustum(camera);
    for (ZoneEntry& entry : scene.m_zones) {
        if (entry.m_zone && entry.m_zone->m_root)
            SceneZone::MarkVisible(entry.m_zone->m_root, camera.m_frustum, mask, camera.m_position);
    }
}

// Occluder record of one projected polygon; false when no point of it
// projects (the polygon lies behind the eye).
bool BuildOccluderRect(const Matrix4& viewProj, const rend::ClipPolygon& polygon, OccluderRect& record) {
    record.rect[0] = record.rect[1] = FLT_MAX;
    record.rect[2] = record.rect[3] = -FLT_MAX;
    record.count = 0;
    for (uint32_t i = 0; i < polygon.count; ++i) {
        // Points with W near zero are left out (see Project).
        Vec2 point;
        if (!Project(viewProj, polygon.points[i], point))
            continue;
        record.points[record.count++] = point;
        ExtendRect(record.rect, point.x, point.y);
    }
    if (record.count == 0)
        return false;
    for (uint32_t i = 0; i < record.count; ++i) {
        const Vec2& next = record.points[i + 1 < record.count ? i + 1 : 0];
        const Vec2 edge = next - record.points[i];
        record.edges[i] = edge;
        record.edgeClasses[i] = uint8_t((edge.y > 0.0f ? 1 : 0) + (edge.x < 0.0f ? 2 : 0));
    }
    return true;
}

// The screen rectangle nr against one occluder. Returns true when the
// occluder covers nr wholly; otherwise nr becomes the bounding box of what
// the occluder leaves uncovered (unchanged when the two do not meet).
bool OccludeRect(const OccluderRect& occluder, float nr[4]) {
    // Corners of nr by edge class: the one farthest outside the edge.
    const float corners[4][2] = {{nr[0], nr[1]}, {nr[2], nr[1]}, {nr[0], nr[3]}, {nr[2], nr[3]}};
    bool covered = true;
    float clip[4] = {FLT_MAX, FLT_MAX, -FLT_MAX, -FLT_MAX};
    for (uint32_t i = 0; i < occluder.count; ++i) {
        const Vec2& p = occluder.points[i];
        const Vec2& e = occluder.edges[i];
        const uint32_t c = occluder.edgeClasses[i] & 3u;
        const auto cross = [&](float x, float y) { return (x - p.x) * e.y - (y - p.y) * e.x; };
        if (!(cross(corners[c][0], corners[c][1]) > 0.0f))
            continue;
        covered = false;
        if (cross(corners[3 - c][0], corners[3 - c][1]) > 0.0f)
            return false; // nr lies wholly outside this edge: the occluder misses it
        ExtendRect(clip, corners[c][0], corners[c][1]);
        // Where the edge segment crosses the side lines of nr.
        if (e.y != 0.0f) {
            for (float y : {nr[1], nr[3]}) {
                const float t = (y - p.y) / e.y;
                const float x = p.x + (y - p.y) * e.x / e.y;
                if (t >= 0.0f && t <= 1.0f && x >= nr[0] && x <= nr[2])
                    ExtendRect(clip, x, y);
            }
        }
        if (e.x != 0.0f) {
            for (float x : {nr[0], nr[2]}) {
                const float t = (x - p.x) / e.x;
                const float y = p.y + (x - p.x) * e.y / e.x;
                if (t >= 0.0f && t <= 1.0f && y >= nr[1] && y <= nr[3])
                    ExtendRect(clip, x, y);
            }
        }
    }
    if (covered)
        return true;
    for (int k = 0; k < 4; ++k)
        nr[k] = clip[k];
    return false;
}

} // namespace

void Scene::UpdateVisibility(Camera* const* cameras, uint32_t count) {
    if (!cameras)
        count = 0;
    if (count > kSceneViewSets)
        count = kSceneViewSets;
    for (uint32_t v = 0; v < count; ++v) {
        if (!cameras[v]) {
            count = v; // the view sets before the first missing camera
            break;
        }
    }

    for (uint16_t handle = ITEM_VIEW0; handle <= ITEM_BOTH_VIEWS && handle < m_items.size(); ++handle)
        m_items[handle].m_maxViewDistSq = kReservedViewDistSq;
    ++m_visFrame;
    // The reserved items are stamped every frame, even with no bit, so that
    // a view set that went away stops seeing them.
    const uint32_t view0 = count >= 1 ? 1u : 0u;
    const uint32_t view1 = count >= 2 ? 1u << kViewSetShift : 0u;
    if (m_items.size() > ITEM_VIEW0)
        Mark(m_items[ITEM_VIEW0].m_viewMask, m_items[ITEM_VIEW0].m_viewFrame, view0);
    if (m_items.size() > ITEM_VIEW1)
        Mark(m_items[ITEM_VIEW1].m_viewMask, m_items[ITEM_VIEW1].m_viewFrame, view1);
    if (m_items.size() > ITEM_BOTH_VIEWS)
        Mark(m_items[ITEM_BOTH_VIEWS].m_viewMask, m_items[ITEM_BOTH_VIEWS].m_viewFrame, view0 | view1);

    const float moveForward = g_cvarSceneCamMoveFrwd.GetFloat();
    if (g_cvarSceneFixCamera.GetBool() || moveForward != 0.0f) {
        m_viewCameras[0] = &m_fixedCamera;
        // View set 1 follows its camera of this frame: a pointer kept from
        // an earlier frame may no longer be alive.
        if (count >= 2)
            m_viewCameras[1] = cameras[1];
        const float step = moveForward * GetFrameDelta();
        if (step != 0.0f) {
            Matrix4 lookAt;
            m_fixedCamera.BuildLookAt(lookAt);
            const Vec3 forward = lookAt.GetRow(2) * step;
            m_fixedCamera.m_position += forward;
            m_fixedCamera.m_target += forward;
            m_fixedCamera.m_changed = 1;
        }
    } else if (count > 0) {
        for (uint32_t v = 0; v < count; ++v)
            m_viewCameras[v] = cameras[v];
        // The fixed camera stays where the game camera was when fixing is
        // switched on.
        m_fixedCamera.Assign(*cameras[0]);
    }
    // A view set not in use this frame points at the fixed camera, never at
    // a camera of an earlier frame.
    for (uint32_t v = count > 0 ? count : 1; v < kSceneViewSets; ++v)
        m_viewCameras[v] = &m_fixedCamera;

    const bool drawAll = g_cvarSceneDrawAll.GetBool();
    const bool useZones = g_cvarSceneUseZones.GetBool();
    const bool wrap = g_cvarWrapEnable.GetBool();
    uint32_t copies[kSceneViewSets] = {1, 1};
    for (uint32_t v = 0; v < count; ++v) {
        Camera& cam = *m_viewCameras[v];
        const uint32_t mask = 1u << (kViewSetShift * v);
        for (uint32_t c = 0; c < kSceneWrapCopies; ++c)
            for (float& value : m_viewData.wrapOffsets[v][c]) value = 0.0f;

        const int zone = FindZone(cam.m_position);
        if (drawAll) {
            for (SceneItem& item : m_items) {
                if (!item.m_released)
                    Mark(item.m_viewMask, item.m_viewFrame, mask);
            }
            MarkZoneAgainstFrustum(*this, cam, mask);
            continue;
        }
        if (cam.m_orthographic || zone < 0 || !useZones) {
            MarkZoneAgainstFrustum(*this, cam, mask);
            continue;
        }
        TraverseFromZone(cam, zone, mask);
        if (!wrap)
            continue;

        const CopyStep* steps = m_wrapOnlyX ? kCopyStepsOnlyX : kCopySteps;
        const uint32_t stepCount = m_wrapOnlyX ? std::size(kCopyStepsOnlyX) : std::size(kCopySteps);
        for (uint32_t s = 0; s < stepCount && copies[v] < kSceneWrapCopies; ++s) {
            const float kx = steps[s].kx;
            const float kz = steps[s].kz;
            // Crossing the X seam also shifts the height by the wrap step.
            const Vec3 offset{kx * m_worldSize.x, kx * m_wrapHeightStep, kz * m_worldSize.z};
            const BoundingBox moved{m_bounds.min + offset, m_bounds.max + offset};
            RefreshFrustum(cam);
            if (rend::Frustum::ClassifyBox(cam.m_frustum, moved) == rend::kFrustumOutside)
                continue;
            float* entry = m_viewData.wrapOffsets[v][copies[v]];
            entry[0] = offset.x;
            entry[1] = offset.y;
            entry[2] = offset.z;
            entry[3] = 0.0f;
            // A plain camera: the copy's traversal starts in the real
            // camera's zone, moved against the offset.
            Camera copy;
            copy.Assign(cam);
            copy.m_position -= offset;
            copy.m_target -= offset;
            copy.m_changed = 1;
            TraverseFromZone(copy, zone, mask << copies[v]);
            ++copies[v];
        }
    }

    uint32_t inUse = 1;
    for (uint32_t v = 0; v < count; ++v)
        inUse = copies[v] > inUse ? copies[v] : inUse;
    m_copiesInUse = inUse;
    // A copy a view set does not use is drawn far away.
    for (uint32_t v = 0; v < count; ++v) {
        for (uint32_t c = copies[v]; c < inUse; ++c) {
            float* entry = m_viewData.wrapOffsets[v][c];
            entry[0] = entry[1] = entry[2] = kUnusedCopyOffset;
            entry[3] = 0.0f;
        }
    }
    for (uint32_t v = 0; v < count; ++v)
        SetViewSetCamera(v, m_viewCameras[v]->m_position);
    for (uint32_t c = 0; c < kSceneWrapCopies; ++c) {
        const float* entry = m_viewData.wrapOffsets[0][c];
        SetWrapCopyOffset(c, Vec3{entry[0], entry[1], entry[2]});
    }

    // The grass's wind, once per frame with the game time.
    if (m_grass != nullptr)
        m_grass->GetWind().Update(GetGameTimer().GetGameTime());
    UpdateCubemapVisibility();
    for (uint32_t v = 0; v < count; ++v)
        SetupShadows(v);
}

void Scene::TraverseFromZone(Camera& camera, int zone, uint32_t mask) {
    if (zone < 0 || uint32_t(zone) >= m_zones.size())
        return;
    m_travCamera = &camera;
    m_travEye = camera.m_position;
    Matrix4 view;
    Matrix4 projection;
    camera.GetViewMatrix(view);
    camera.GetProjectionMatrix(projection);
    m_travHalfWidth = projection.m[0][0] != 0.0f ? camera.m_nearPlane / projection.m[0][0] : 0.0f;
    m_travHalfHeight = projection.m[1][1] != 0.0f ? camera.m_nearPlane / projection.m[1][1] : 0.0f;
    m_travViewProj = Matrix4::Multiply(view, projection);
    m_travMask = mask;

    const float rect[4] = {-1.0f, -1.0f, 1.0f, 1.0f};
    RefreshFrustum(camera);
    // The near plane turned to face forward: the zone frustum turns it back.
    const Plane entryPlane = Negated(camera.m_frustum.planes[0]);
    m_travSteps = 0;
    TraversePortals(zone, rect, entryPlane, m_occluderStore.data(), 0);

    // Open zones are culled against the whole view whatever the portals say.
    for (uint32_t i = 0; i < m_openZoneCount; ++i) {
        SceneZone* open = m_openZones[i] ? m_openZones[i]->m_zone : nullptr;
        if (open && open->m_root)
            SceneZone::MarkVisible(open->m_root, camera.m_frustum, mask, m_travEye);
    }
}

void Scene::TraversePortals(int zone, const float rect[4], const Plane& entryPlane, OccluderRect* store,
                            uint32_t depth) {
    if (!m_travCamera || zone < 0 || uint32_t(zone) >= m_zones.size())
        return;
    const ZoneEntry& entry = m_zones[zone];
    Camera& camera = *m_travCamera;
    const Vec3 eye = m_travEye;
    const Vec3 direction = camera.GetDirection();
    // Every call costs a step, one refused at the depth limit too: a cycle
    // that branches reaches the limit on every path, and calls that cost
    // nothing there made the walk's work (and its log) unbounded.
    if (m_travSteps >= kMaxPortalSteps) {
        if (!m_travStepsLogged)
            KYV_LOG_ERROR("Scene: portal traversal stopped after %u steps in zone %u", kMaxPortalSteps,
                          entry.m_index);
        m_travStepsLogged = true;
        return;
    }
    ++m_travSteps;
    if (depth > kMaxPortalDepth) {
        // Once per level: every branch of a cycle ends here, on every walk.
        if (!m_travDepthLogged)
            LogPrint(".\\Scene.cpp", __LINE__, LOG_FATAL,
                     "Visibility determination of portals of zone %d cause infinity recursion. Coords: %3.2f "
                     "%3.2f %3.2f - %3.2f %3.2f %3.2f",
                     int(entry.m_index), eye.x, eye.y, eye.z, direction.x, direction.y, direction.z);
        m_travDepthLogged = true;
        return;
    }
    // A stop request ends the walk: the frame it serves is the last.
    if (os::IsStopRequested())
        return;
    if (!entry.m_zone)
        return;

    // Occluders in front of the eye that overlap the rectangle; records past
    // the end of the store are not kept.
    OccluderRect* const storeEnd = m_occluderStore.data() + m_occluderStore.size();
    uint32_t kept = 0;
    const Plane eyePlane = Plane::Make(direction, Dot(direction, eye) + kClipTolerance);
    for (uint32_t i = 0; i < entry.m_occluderCount && entry.m_occluders; ++i) {
        if (!store || store + kept >= storeEnd)
            break;
        const Portal& occluder = entry.m_occluders[i];
        if (occluder.m_polygon.pointCount == 0)
            continue;
        const Vec3& normal = occluder.m_polygon.plane.normal;
        if (!(Dot(normal, occluder.m_polygon.points[0] - eye) < 0.0f))
            continue; // seen from its back
        rend::ClipPolygon polygon;
        CopyPolygon(occluder.m_polygon, polygon);
        if (rend::ClipPolygonByPlane(polygon, eyePlane, kClipTolerance) == rend::ClipResult::Behind)
            continue;
        OccluderRect& record = store[kept];
        if (!BuildOccluderRect(m_travViewProj, polygon, record) || !RectsOverlap(rect, record.rect))
            continue;
        ++kept;
    }

    // The frustum through the rectangle, its near plane the entry plane.
    const float x0 = rect[0] * m_travHalfWidth, y0 = rect[1] * m_travHalfHeight;
    const float x1 = rect[2] * m_travHalfWidth, y1 = rect[3] * m_travHalfHeight;
    // Around the rectangle from the top left corner.
    const Vec2 corners[4] = {{x0, y1}, {x1, y1}, {x1, y0}, {x0, y0}};
    enum { kTopLeft = 0, kTopRight = 1, kBottomRight = 2, kBottomLeft = 3 };
    Matrix4 rotation;
    camera.BuildLookAt(rotation);
    rend::Frustum frustum;
    rend::Frustum::SetFromRect(frustum, eye, rotation, corners, camera.m_nearPlane, camera.m_farPlane, entryPlane);
    if (entry.m_zone->m_root)
        SceneZone::MarkVisible(entry.m_zone->m_root, frustum, m_travMask, eye);

    for (uint32_t i = 0; i < entry.m_portalCount && entry.m_portals; ++i) {
        const Portal& portal = entry.m_portals[i];
        const Plane& plane = portal.m_polygon.plane;
        bool outside = false;
        for (const Plane& side : frustum.planes) {
            if (side.Distance(portal.m_centre) > portal.m_radius) {
                outside = true;
                break;
            }
        }
        if (outside)
            continue;
        // The way back through the opening just passed.
        if (Dot(plane.normal, entryPlane.normal) > kFacingLimit)
            continue;

        float pr[4] = {FLT_MAX, FLT_MAX, -FLT_MAX, -FLT_MAX};
        bool rectDone = false;
        rend::ClipPolygon polygon;
        if (depth == 0) {
            // A portal reaching the near plane: where the screen corners
            // look through it, the rectangle takes those corners.
            CopyPolygon(portal.m_polygon, polygon);
            if (rend::ClipPolygonByPlane(polygon, Negated(frustum.planes[0]), kClipTolerance) !=
                rend::ClipResult::Front) {
                const auto behind = [&](int corner) { return plane.Distance(frustum.nearCorners[corner]) < 0.0f; };
                const bool topRight = behind(kTopRight);
                const bool bottomLeft = behind(kBottomLeft);
                if (topRight)
                    ExtendRect(pr, 1.0f, 1.0f);
                if (bottomLeft)
                    ExtendRect(pr, -1.0f, -1.0f);
                if (topRight && bottomLeft) {
                    rectDone = true;
                } else {
                    const bool topLeft = behind(kTopLeft);
                    const bool bottomRight = behind(kBottomRight);
                    if (topLeft)
                        ExtendRect(pr, -1.0f, 1.0f);
                    if (bottomRight)
                        ExtendRect(pr, 1.0f, -1.0f);
                    rectDone = topLeft && bottomRight;
                }
            }
        }
        if (!rectDone) {
            CopyPolygon(portal.m_polygon, polygon);
            bool removed = false;
            for (int side = 2; side < 6 && !removed; ++side)
                removed = rend::ClipPolygonByPlane(polygon, Negated(frustum.planes[side]), kClipTolerance) ==
                          rend::ClipResult::Behind;
            if (removed)
                continue;
            rend::ClipPolygonByPlane(polygon, Negated(frustum.planes[0]), kClipTolerance);
            for (uint32_t k = 0; k < polygon.count; ++k) {
                // Points with W near zero are left out (see Project).
                Vec2 point;
                if (Project(m_travViewProj, polygon.points[k], point))
                    ExtendRect(pr, point.x, point.y);
            }
        }
        if (!RectsOverlap(pr, rect))
            continue;
        float nr[4] = {std::fmax(pr[0], rect[0]), std::fmax(pr[1], rect[1]), std::fmin(pr[2], rect[2]),
                       std::fmin(pr[3], rect[3])};

        bool covered = false;
        for (uint32_t k = 0; k < kept && !covered; ++k) {
            if (RectsOverlap(store[k].rect, nr))
                covered = OccludeRect(store[k], nr);
        }
        if (covered)
            continue;
        TraversePortals(int(portal.m_target), nr, Negated(plane), store ? store + kept : nullptr, depth + 1);
    }
}

void Scene::UpdateCubemapVisibility() {
    m_viewData.cubeFacesDue = 0;
    const int64_t frame = int64_t(GetFrameCounter());
    if (m_cubemapFrame != frame || !g_cvarDrawCubemap.GetBool())
        return;
    // Drawn only for a reader: a material that samples the reflection (its
    // handle then shows the cube map's texture) or a cube shot. Without one
    // the faces keep what they hold, and the first frame with a reader
    // draws all six.
    if (!m_cubemapWhole && m_dynamicCubemap && !rend::IsTextureMapShownElsewhere(m_dynamicCubemap)) {
        m_cubemapDrawnFrame = -1;
        return;
    }
    const int zone = FindZone(m_cubemapCentre);
    if (zone < 0)
        return;
    // One face a frame keeps the reflection's cost low; the faces drawn so
    // far show the surroundings only while the centre has moved on smoothly
    // from the last frame's.
    const Vec3 moved = m_cubemapCentre - m_cubemapDrawnCentre;
    if (frame != m_cubemapDrawnFrame) {
        const bool whole = m_cubemapWhole || m_cubemapDrawnFrame < 0 || frame != m_cubemapDrawnFrame + 1 ||
                           moved.LengthSquared() > kCubemapJumpDistance * kCubemapJumpDistance;
        if (whole) {
            m_cubemapDrawnFaces = kAllCubeFaces;
            m_cubemapNextFace = 0;
        } else {
            m_cubemapDrawnFaces = 1u << m_cubemapNextFace;
            m_cubemapNextFace = (m_cubemapNextFace + 1) % 6;
        }
    } else if (m_cubemapWhole) {
        // A second visibility in the frame (a cube shot) that wants them all.
        m_cubemapDrawnFaces = kAllCubeFaces;
    }
    m_cubemapDrawnFrame = frame;
    m_cubemapDrawnCentre = m_cubemapCentre;
    m_viewData.cubeFacesDue = uint8_t(m_cubemapDrawnFaces);
    for (uint32_t f = 0; f < 6; ++f) {
        if ((m_cubemapDrawnFaces & (1u << f)) == 0)
            continue;
        // The slot itself is traversed, so it keeps the frustum it was seen
        // with.
        Camera& face = m_viewData.cubeFaceCameras[f];
        Camera camera;
        camera.m_aspect = 1.0f;
        camera.m_fov = 1.5707964f;
        camera.m_nearPlane = 0.3f;
        camera.m_farPlane = g_cvarSceneCubemapFarPlane.GetFloat();
        camera.m_position = m_cubemapCentre;
        camera.m_target = m_cubemapCentre + kFaceAxes[f];
        camera.SetUp(kFaceUps[f]);
        camera.m_changed = 1;
        face.Assign(camera);
        TraverseFromZone(face, zone, 1u << (kCubeFaceBit + f));
    }
}

void Scene::SetCubemapCentre(const Vec3& centre, bool whole) {
    const int64_t frame = int64_t(GetFrameCounter());
    // A second request in the frame keeps the first one's wish for all six.
    m_cubemapWhole = whole || (m_cubemapFrame == frame && m_cubemapWhole);
    m_cubemapCentre = centre;
    m_cubemapFrame = frame;
}

} // namespace kyv
