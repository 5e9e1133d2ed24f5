// Sun shadows: once per view set and frame, after the visibility pass, picks
// the items that can throw a shadow into the shadowed part of the view (the
// view frustum cut at g_shadowDistance), marks the ones not visible
// themselves so they still reach the shadow map, gathers a cloud of points
// bounding the casters inside the region the light sweeps through that part
// of the view, and fits a perspective shadow projection, warped along the
// view direction as the light sees it, to the cloud.
//
// Limits: the cloud holds 4096 points; an item is admitted while fewer than
// 4048 are stored and appending stops when the buffer is full. With the sun
// along the view direction the warp is kept finite (sin of the angle at least
// 1e-4, a fixed light-space axis when the light projects to a point).
//
// Main thread only, inside Scene::UpdateVisibility; writes the update-side
// view data only.
#include <algorithm>
#include <cfloat>
#include <cmath>

#include "core/Cvar.h"
#include "scene/Scene.h"
#include "render/Material.h"
#include "render/ModelInstance.h"
#include "render/RenderTargets.h"

namespace kyv {

Cvar g_cvarShadowDistance("g_shadowDistance", "70.0", "far distance of the shadowed part of the view",
                          CVAR_NOSAVE, -FLT_MAX, FLT_MAX);
Cvar g_cvarShadowMaxHeight("g_shadowMaxHeight", "50",
                           "how far up-light an item outside the view still shadows it", CVAR_NOSAVE,
                           -FLT_MAX, FLT_MAX);

namespace {

constexpr uint32_t kCloudCapacity = 4096;
constexpr uint32_t kCloudAdmitLimit = 4048;
constexpr uint32_t kViewSetBits = 0x3Fu;
constexpr float kShadowNear = 1.0f;
// A shadowed region shorter than this past the near distance is widened to it.
constexpr float kMinShadowSpan = 0.01f;
constexpr float kMinSinGamma = 1e-4f;
// The projection centre lies this far behind the warp distance.
constexpr float kWarpBackOff = 35.0f;
constexpr float kMinBias = 1e-7f;
constexpr float kMaxBias = 0.001f;
constexpr float kDegToRad = 3.14159265358979f / 180.0f;
// Defaults of the cvars other subsystems register, while they are not.
constexpr int32_t kDefaultDrawShadows = 2;
constexpr float kDefaultLightDir = 40.0f;
constexpr float kDefaultLightDirVert = 155.0f;
constexpr int32_t kDefaultShadowTexResolution = 768;

// Far-rectangle edge e (corner e to corner e + 1) lies on this side plane of
// a perspective frustum (2 right, 3 left, 4 top, 5 bottom).
constexpr int kSideOfFarEdge[4] = {4, 2, 5, 3};
// The box faces as corner numbers (BoundingBox::GetCorner) around each face.
constexpr int kBoxFaces[6][4] = {{0, 2, 6, 4}, {1, 5, 7, 3}, {0, 4, 5, 1},
                                 {2, 3, 7, 6}, {0, 1, 3, 2}, {4, 6, 7, 5}};

// The caster volume: inside when n.p - d <= 0 for every plane.
struct CasterVolume {
    Plane planes[13];
    uint32_t planeCount = 0;
    Vec3 vertices[5];
    uint32_t vertexCount = 0;

    void AddPlane(const Plane& plane) {
        if (planeCount < std::size(planes)) planes[planeCount++] = plane;
    }
    bool Contains(const Vec3& p) const {
        for (uint32_t i = 0; i < planeCount; ++i)
            if (planes[i].Distance(p) > 0.0f) return false;
        return true;
    }
};

// The plane through the edge a-b that contains the light direction, facing
// away from the pyramid's centroid.
Plane EdgePlane(const Vec3& a, const Vec3& b, const Vec3& light, const Vec3& centroid) {
    Vec3 n = Cross(b - a, light);
    n.Normalize();
    if (Dot(n, a - centroid) < 0.0f) n = -n;
    Plane plane;
    plane.normal = n;
    plane.d = Dot(n, a);
    return plane;
}

void BuildCasterVolume(const rend::Frustum& frustum, const Vec3& light, CasterVolume& volume) {
    bool faces[6] = {};
    for (int j = 1; j < 6; ++j) faces[j] = Dot(light, frustum.planes[j].normal) >= 0.0f;
    const Vec3& apex = frustum.eye;
    Vec3 centroid = apex;
    for (const Vec3& corner : frustum.farCorners) centroid += corner;
    centroid *= 0.2f;

    // Silhouette edges first: apex to far corner i lies between the side
    // planes of far edges i - 1 and i; far edge e between the far plane and
    // its side plane.
    for (int i = 0; i < 4; ++i) {
        if (faces[kSideOfFarEdge[(i + 3) & 3]] != faces[kSideOfFarEdge[i]])
            volume.AddPlane(EdgePlane(apex, frustum.farCorners[i], light, centroid));
    }
    for (int e = 0; e < 4; ++e) {
        if (faces[1] != faces[kSideOfFarEdge[e]])
            volume.AddPlane(
                EdgePlane(frustum.farCorners[e], frustum.farCorners[(e + 1) & 3], light, centroid));
    }
    for (int j = 1; j < 6; ++j)
        if (faces[j]) volume.AddPlane(frustum.planes[j]);

    bool anySide = false;
    for (int i = 0; i < 4; ++i) {
        anySide = anySide || faces[2 + i];
        if (faces[1] || faces[kSideOfFarEdge[(i + 3) & 3]] || faces[kSideOfFarEdge[i]])
            volume.vertices[volume.vertexCount++] = frustum.farCorners[i];
    }
    if (anySide) volume.vertices[volume.vertexCount++] = apex;
}

// The fixed-size point cloud; appends past the capacity are dropped.
struct PointCloud {
    Vec3 points[kCloudCapacity];
    uint32_t count = 0;

    void Add(const Vec3& p) {
        if (count < kCloudCapacity) points[count++] = p;
    }
};

bool InsideBox(const BoundingBox& box, const Vec3& p) {
    return p.x >= box.min.x && p.x <= box.max.x && p.y >= box.min.y && p.y <= box.max.y && p.z >= box.min.z &&
           p.z <= box.max.z;
}

void AddCasterPoints(const BoundingBox& box, const CasterVolume& volume, PointCloud& cloud) {
    for (uint32_t i = 0; i < volume.vertexCount; ++i)
        if (InsideBox(box, volume.vertices[i])) cloud.Add(volume.vertices[i]);

    for (const auto& face : kBoxFaces) {
        rend::ClipPolygon polygon;
        polygon.count = 4;
        bool allInside = true;
        for (int k = 0; k < 4; ++k) {
            polygon.points[k] = box.GetCorner(face[k]);
            allInside = allInside && volume.Contains(polygon.points[k]);
        }
        bool empty = false;
        if (!allInside) {
            for (uint32_t i = 0; i < volume.planeCount && !empty; ++i) {
                Plane inward;
                inward.normal = -volume.planes[i].normal;
                inward.d = -volume.planes[i].d;
                empty = rend::ClipPolygonByPlane(polygon, inward, 0.0f) == rend::ClipResult::Behind;
            }
        }
        if (empty) continue;
        for (uint32_t k = 0; k < polygon.count && k < rend::ClipPolygon::kMaxPoints; ++k)
            cloud.Add(polygon.points[k]);
    }
}

// Whether one of the item's leaves lies in a zone whose root node the view
// set saw this visibility frame (the link chain is walked at most as far as
// the pool is long).
bool InSeenZone(const Scene& scene, const SceneItem& item, uint32_t bits) {
    const size_t poolSize = scene.m_itemLeafLinks.Size();
    uint16_t link = item.m_firstLink;
    for (size_t steps = 0; link != kNoLink && link < poolSize && steps < poolSize; ++steps) {
        const ItemLeafLink& record = scene.m_itemLeafLinks[link];
        const SceneNode* leaf = record.m_leaf;
        const SceneNode* root = leaf && leaf->m_zone ? leaf->m_zone->m_root : nullptr;
        if (root && root->m_viewFrame == scene.GetVisibilityFrame() && (root->m_viewMask & bits) != 0)
            return true;
        link = record.m_next;
    }
    return false;
}

// (p, 1) x m as four components.
void Transform4(const Matrix4& m, const Vec3& p, float out[4]) {
    for (int c = 0; c < 4; ++c) out[c] = p.x * m.m[0][c] + p.y * m.m[1][c] + p.z * m.m[2][c] + m.m[3][c];
}

// A bound range narrower than the floats around it can resolve is widened
// about its middle, so the fit divides by a usable width.
void WidenRange(float& lo, float& hi) {
    const float minWidth = std::max(1e-30f, 4e-7f * std::max(std::fabs(lo), std::fabs(hi)));
    if (hi - lo >= minWidth) return;
    const float mid = 0.5f * (lo + hi);
    lo = mid - 0.5f * minWidth;
    hi = mid + 0.5f * minWidth;
}

} // namespace

void Scene::SetupShadows(uint32_t viewSet) {
    if (viewSet >= kSceneViewSets) return;
    if (CvarIntOr("g_drawShadows", kDefaultDrawShadows) == 0) return;
    const Camera* camera = GetViewCamera(viewSet);
    if (!camera) return;
    const uint32_t v = viewSet;

    Matrix4 view;
    camera->GetViewMatrix(view);
    Vec3 direction = camera->m_target - camera->m_position;
    direction.Normalize();
    const float theta = CvarFloatOr("g_lightDirVert", kDefaultLightDirVert) * kDegToRad;
    const float phi = CvarFloatOr("g_lightDir", kDefaultLightDir) * kDegToRad;
    const Vec3 light{std::sin(theta) * std::sin(phi), std::cos(theta), std::sin(theta) * std::cos(phi)};
    float shadowDistance = g_cvarShadowDistance.GetFloat();
    if (!(shadowDistance >= kShadowNear + kMinShadowSpan)) shadowDistance = kShadowNear + kMinShadowSpan;
    const float maxHeight = g_cvarShadowMaxHeight.GetFloat();

    Matrix4 rotation;
    camera->BuildLookAt(rotation);
    rend::Frustum frustum;
    rend::Frustum::SetPerspective(camera->m_position, rotation, frustum, camera->m_fov, camera->m_aspect,
                                  kShadowNear, shadowDistance);
    CasterVolume volume;
    BuildCasterVolume(frustum, light, volume);

    // Casters.
    static PointCloud s_cloud; // main thread only
    PointCloud& cloud = s_cloud;
    cloud.count = 0;
    const uint32_t bits = kViewSetBits << (kSceneWrapCopies * v);
    const bool oneView = rend::g_cvarSplitScreenMode.GetInt() == 0;
    const bool useZones = m_zoneCount > 0;
    for (size_t handle = 0; handle < m_items.size(); ++handle) {
        SceneItem& item = m_items[handle];
        // The item's own fields first: the zone test walks its leaf links.
        if (item.m_released || !item.m_litObject || !item.m_castsShadow || cloud.count >= kCloudAdmitLimit)
            continue;
        if (useZones && !InSeenZone(*this, item, bits)) continue;

        BoundingBox box = item.m_box;
        if (item.m_viewFrame == m_visFrame && (item.m_viewMask & bits) != 0) {
            const float* offset = GetItemWrapOffset(v, uint16_t(handle));
            const Vec3 shift{offset[0], offset[1], offset[2]};
            box.min += shift;
            box.max += shift;
        } else {
            const float radius = box.Radius();
            const Vec3 centre = (box.min + box.max) * 0.5f;
            if (!rend::Frustum::IntersectSweptSegment(centre, light, frustum, radius, maxHeight + radius))
                continue;
            if (oneView) item.m_litObject->SetFramePin(rend::PIN_NotDraw, 1);
            Mark(item.m_viewMask, item.m_viewFrame, 1u << (kSceneWrapCopies * v));
        }
        AddCasterPoints(box, volume, cloud);
        item.m_litObject->SetFramePin(rend::PIN_ShadowCast, 1);
    }

    m_maxCastPts = cloud.count;
    if (cloud.count == 0) {
        m_viewData.shadowActive[v] = 0;
        return;
    }

    // Light-space basis in view space: x across, y along the light, z along
    // the view direction as the light sees it. A light along the view axis
    // projects to a point; the view's x axis then serves as "across".
    Vec3 lv = view.TransformVector(light);
    const float acrossSq = lv.x * lv.x + lv.y * lv.y;
    Vec3 left = acrossSq > 1e-8f ? Vec3{-lv.y, lv.x, 0.0f} : Vec3{1.0f, 0.0f, 0.0f};
    left.Normalize();
    Vec3 up = Cross(lv, left);
    up.Normalize();
    Matrix4 basis;
    for (int r = 0; r < 3; ++r) {
        const float* axes[3] = {&left.x, &lv.x, &up.x};
        for (int c = 0; c < 3; ++c) basis.m[r][c] = axes[c][r];
    }

    Matrix4 viewBasis = view * basis;
    Vec3 lo{FLT_MAX, FLT_MAX, FLT_MAX};
    Vec3 hi{-FLT_MAX, -FLT_MAX, -FLT_MAX};
    for (uint32_t i = 0; i < cloud.count; ++i) {
        const Vec3 p = viewBasis.TransformPoint(cloud.points[i]);
        lo = {std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z)};
        hi = {std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z)};
    }

    // Warp distance; sin gamma is kept away from 0 so it stays finite.
    const float cosGamma = Dot(light, direction);
    const float sinGamma = std::max(kMinSinGamma, std::sqrt(std::max(0.0f, 1.0f - cosGamma * cosGamma)));
    const float zn = camera->m_nearPlane / sinGamma;
    const float depth = hi.z - lo.z;
    const float warp = (zn + std::sqrt(std::max(0.0f, zn * (zn + depth * sinGamma)))) / sinGamma;
    basis.m[3][0] = 0.0f;
    basis.m[3][1] = -(lo.y + hi.y) * 0.5f;
    basis.m[3][2] = warp + kWarpBackOff - lo.z;

    viewBasis = view * basis;
    float ax0 = FLT_MAX, ay0 = FLT_MAX, znear = FLT_MAX;
    float ax1 = -FLT_MAX, ay1 = -FLT_MAX, zfar = -FLT_MAX;
    for (uint32_t i = 0; i < cloud.count; ++i) {
        const Vec3 p = viewBasis.TransformPoint(cloud.points[i]);
        const float ax = p.x / p.z;
        const float ay = p.y / p.z;
        ax0 = std::min(ax0, ax);
        ax1 = std::max(ax1, ax);
        ay0 = std::min(ay0, ay);
        ay1 = std::max(ay1, ay);
        znear = std::min(znear, p.z);
        zfar = std::max(zfar, p.z);
    }
    WidenRange(ax0, ax1);
    WidenRange(ay0, ay1);
    WidenRange(znear, zfar);
    const float sx = std::max(std::fabs(ax0), std::fabs(ax1));
    const float sy = std::max(std::fabs(ay0), std::fabs(ay1));

    Matrix4 projection = Matrix4::Zero();
    projection.m[0][0] = 1.0f / sx;
    projection.m[1][1] = 1.0f / sy;
    projection.m[2][2] = zfar / (zfar - znear);
    projection.m[2][3] = 1.0f;
    projection.m[3][2] = -znear * zfar / (zfar - znear);

    Matrix4 fit;
    fit.m[0][0] = 2.0f * sx / (ax1 - ax0);
    fit.m[3][0] = -2.0f * ax0 / (ax1 - ax0) - 1.0f;
    fit.m[1][1] = 2.0f * sy / (ay1 - ay0);
    fit.m[3][1] = -2.0f * ay0 / (ay1 - ay0) - 1.0f;

    // Swap y and z, then take the depth to 0..1.
    Matrix4 swap = Matrix4::Zero();
    swap.m[0][0] = 1.0f;
    swap.m[1][2] = 1.0f;
    swap.m[2][1] = 1.0f;
    swap.m[3][1] = -0.5f;
    swap.m[3][3] = 1.0f;
    Matrix4 scale = Matrix4::Zero();
    scale.m[0][0] = 1.0f;
    scale.m[1][1] = 2.0f;
    scale.m[2][2] = 0.5f;
    scale.m[3][2] = 0.5f;
    scale.m[3][3] = 1.0f;

    const Matrix4 warpInverse = viewBasis.Inverse();
    Matrix4 shadowBasis = basis;
    shadowBasis *= projection;
    shadowBasis *= fit;
    shadowBasis *= Matrix4::Multiply(swap, scale);
    const Matrix4 shadow = Matrix4::Multiply(view, shadowBasis);

    // Bias and step from one unit along the warp axis at the near end.
    float p1[4];
    float p2[4];
    Transform4(shadow, warpInverse.TransformPoint({0.0f, 0.0f, znear}), p1);
    Transform4(shadow, warpInverse.TransformPoint({0.0f, 0.0f, znear + 1.0f}), p2);
    const float delta = p2[2] / p2[3] - p1[2] / p1[3];
    float bias = 0.00002f * std::exp(62.27f * delta);
    bias = std::isfinite(bias) ? std::clamp(bias, kMinBias, kMaxBias) : (delta > 0.0f ? kMaxBias : kMinBias);
    const float depthStep = p2[2] - p1[2];

    int32_t resolution = CvarIntOr("r_shadowTexResolution", kDefaultShadowTexResolution);
    if (resolution < 1) resolution = 1;
    const float texelOffset = 0.5f + 0.5f / float(resolution);
    Matrix4 texture;
    texture.m[0][0] = 0.5f;
    texture.m[1][1] = -0.5f;
    texture.m[3][0] = texelOffset;
    texture.m[3][1] = texelOffset;

    SceneViewData& data = m_viewData;
    data.shadowMatrix[v] = shadow;
    data.shadowStep[v][0] = p2[0] / p2[3] - p1[0] / p1[3];
    data.shadowStep[v][1] = p2[1] / p2[3] - p1[1] / p1[3];
    data.shadowEye[v] = camera->m_position;
    data.shadowTexMatrix[v] = Matrix4::Multiply(shadow, texture);
    data.shadowParams[v][0] = bias;
    data.shadowParams[v][1] = depthStep != 0.0f ? 1.0f / depthStep : 0.0f;
    data.shadowParams[v][2] = 1.0f / (shadowDistance * shadowDistance);
    data.shadowParams[v][3] = maxHeight;
    data.shadowActive[v] = 1;
}

} // namespace kyv
