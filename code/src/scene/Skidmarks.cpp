// Skid marks (see Skidmarks.h).
//
// A segment's request: planes 0 and 1 hold the strip from 5 half widths
// below the contact level to one above; plane 5 starts it at the segment
// start across the start direction; plane 4 ends it at the wheel across the
// direction half-way between the segment and the wheel's travel; planes 2
// and 3 run from the start corners to where plane 4 meets the untilted
// sides, so the next segment starts exactly at this one's end corners.
#include "scene/Skidmarks.h"

#include <cmath>
#include <utility>

#include "core/Timer.h"
#include "scene/DecalClip.h"
#include "scene/DecalsSystem.h"
#include "scene/Scene.h"

namespace kyv {

namespace {

constexpr float kMinMoveSquared = 0.01f;   // a segment needs more than 0.1 of travel
constexpr float kStopMoveSquared = 0.001f; // a stop closes the strip past this
constexpr float kPauseMoveSquared = 0.1f;  // pause and resume close the live segment past this
constexpr float kTurnLimit = 0.03f;        // (1 - D0 . D) |M|^2 past this finishes a segment
constexpr float kFadePerUnit = 0.3f;       // alpha gained or lost per unit of strip
constexpr float kDepthBelow = 5.0f;        // half widths below the contact level
constexpr float kAcrossEpsilon = 1.1920929e-7f;
// Below this share of |M|^2, M x N0 gives no usable side direction.
constexpr float kMinAcrossShare = 1e-6f;
constexpr float kMinSideNormalSquared = 1e-12f;
constexpr float kMinLineDot = 0.00001f; // RayPlaneDistance's parallel limit

struct SkidmarkTable {
    SkidmarkWheel m_wheels[kSkidmarkSlots]{};
    uint32_t m_handedOut = 0;
    uint8_t m_returned[kSkidmarkSlots] = {};
    uint32_t m_returnedCount = 0;
    SkidmarkViewer m_viewer;
};

SkidmarkTable& Table() {
    static SkidmarkTable table;
    return table;
}

SkidmarkWheel* WheelInUse(int32_t slot) {
    SkidmarkTable& table = Table();
    if (slot < 0 || uint32_t(slot) >= table.m_handedOut) return nullptr;
    SkidmarkWheel& wheel = table.m_wheels[slot];
    return wheel.m_inUse != 0 ? &wheel : nullptr;
}

// The strip's corners across point: S = D x N, nearly unit.
void SetStartEdges(SkidmarkWheel& wheel, const Vec3& point, const Vec3& normal, const Vec3& direction) {
    const Vec3 across = Cross(direction, normal);
    const Vec3 s = across * (1.0f / std::sqrt(across.LengthSquared() + kAcrossEpsilon));
    wheel.m_leftEdge = point - s * wheel.m_halfWidth;
    wheel.m_rightEdge = point + s * wheel.m_halfWidth;
}

void RecordReport(SkidmarkWheel& wheel, const Vec3& point, const Vec3& normal, const Vec3& direction) {
    wheel.m_lastPoint = point;
    wheel.m_lastNormal = normal;
    wheel.m_lastDirection = direction;
}

} // namespace

int32_t Skidmarks_StartWheel(const Vec3& point, const Vec3& normal, const Vec3& direction, float width,
                             const char* name) {
    const DecalsSystem* decals = GetDecalsSystem();
    if (decals == nullptr || name == nullptr) return -1;
    // A strip without width would divide its texture position by zero.
    if (!(width > 0.0f) || !std::isfinite(width)) return -1;
    const DecalDescription* description = decals->FindDescription(name);
    if (description == nullptr) return -1;
    SkidmarkTable& table = Table();
    int32_t slot = -1;
    if (table.m_returnedCount > 0) {
        slot = table.m_returned[--table.m_returnedCount];
    } else if (table.m_handedOut < kSkidmarkSlots) {
        slot = int32_t(table.m_handedOut++);
    } else {
        return -1;
    }
    SkidmarkWheel& wheel = table.m_wheels[slot];
    wheel = SkidmarkWheel{};
    wheel.m_startPoint = point;
    wheel.m_startNormal = normal;
    wheel.m_startDirection = direction;
    RecordReport(wheel, point, normal, direction);
    wheel.m_description = description;
    wheel.m_halfWidth = width * 0.5f;
    wheel.m_v = 0.0f;
    wheel.m_alpha = 0.0f;
    wheel.m_active = 1;
    wheel.m_fadingOut = 0;
    wheel.m_fadingIn = 1;
    wheel.m_inUse = 1;
    SetStartEdges(wheel, point, normal, direction);
    return slot;
}

void Skidmarks_AddSegment(int32_t slot, const Vec3& point, const Vec3& normal, const Vec3& direction,
                          bool finish) {
    SkidmarkWheel* wheel = WheelInUse(slot);
    if (wheel == nullptr) return;
    Scene& scene = GetScene();
    const Vec3 p0 = wheel->m_startPoint;
    // The copy of the point across the world wrap nearest the segment start.
    const Vec3 p = scene.WrapNear(point, p0);

    if (wheel->m_active == 0) {
        wheel->m_startPoint = p;
        wheel->m_startNormal = normal;
        wheel->m_startDirection = direction;
        RecordReport(*wheel, p, normal, direction);
        SetStartEdges(*wheel, p, normal, direction);
        return;
    }

    const Vec3 m = p - p0;
    const float moveSquared = m.LengthSquared();
    // Not moved far enough (or a position that is not a number).
    if (!(moveSquared > kMinMoveSquared)) {
        RecordReport(*wheel, point, normal, direction);
        return;
    }
    const float len = std::sqrt(moveSquared);

    // Everything below is worked out on copies: the slot changes only once
    // the segment is known to draw.
    Vec3 d = direction;
    if (Dot(m, d) < 0.0f) d = -d;
    Vec3 d0 = wheel->m_startDirection;
    Vec3 left = wheel->m_leftEdge;
    Vec3 right = wheel->m_rightEdge;
    if (Dot(d0, d) < 0.0f) {
        d0 = -d0;
        std::swap(left, right);
    }
    const Vec3 n0 = wheel->m_startNormal;
    const float hw = wheel->m_halfWidth;
    const Vec3 halfway = ((m * (1.0f / len) + d) * 0.5f).GetNormalized();
    const Vec3 across = Cross(m, n0);
    // Moved along the contact normal: no side planes, as a move too short.
    if (!(across.LengthSquared() > kMinAcrossShare * moveSquared)) {
        RecordReport(*wheel, point, normal, direction);
        return;
    }
    const Vec3 q = across.GetNormalized();

    DecalPlane planes[kDecalPlaneCount];
    const float n0p = Dot(n0, p);
    const float qp = Dot(q, p);
    planes[kDecalPlaneFront] = {n0, n0p - kDepthBelow * hw, 0};
    planes[kDecalPlaneBack] = {-n0, -n0p - hw, 0};
    planes[kDecalPlaneUMin] = {q, qp - hw, 0};
    planes[kDecalPlaneUMax] = {-q, -qp - hw, 0};
    planes[kDecalPlaneVMax] = {-halfway, Dot(-halfway, p), 0};
    planes[kDecalPlaneVMin] = {d0, Dot(d0, p0), 0};

    BoundingBox box;
    const Vec3 corners[4] = {p0 - q * hw, p0 + q * hw, p - q * hw, p + q * hw};
    box.min = box.max = corners[0];
    for (const Vec3& c : corners) {
        box.min = Vec3{std::fmin(box.min.x, c.x), std::fmin(box.min.y, c.y), std::fmin(box.min.z, c.z)};
        box.max = Vec3{std::fmax(box.max.x, c.x), std::fmax(box.max.y, c.y), std::fmax(box.max.z, c.z)};
    }

    // Where the end plane meets the untilted sides; each side then runs from
    // its start corner to that line.
    DecalLine leftLine, rightLine;
    if (!DecalGeometry::PlanePairLine(planes[kDecalPlaneVMax], planes[kDecalPlaneUMin], leftLine) ||
        !DecalGeometry::PlanePairLine(planes[kDecalPlaneVMax], planes[kDecalPlaneUMax], rightLine)) {
        RecordReport(*wheel, point, normal, direction);
        return;
    }
    const Vec3 leftNormal = Cross(leftLine.m_point - left, leftLine.m_direction);
    const Vec3 rightNormal = Cross(rightLine.m_point - right, rightLine.m_direction);
    if (!(leftNormal.LengthSquared() > kMinSideNormalSquared) ||
        !(rightNormal.LengthSquared() > kMinSideNormalSquared)) {
        RecordReport(*wheel, point, normal, direction);
        return;
    }
    planes[kDecalPlaneUMin].m_normal = -leftNormal.GetNormalized();
    planes[kDecalPlaneUMin].m_d = Dot(planes[kDecalPlaneUMin].m_normal, left);
    planes[kDecalPlaneUMax].m_normal = -rightNormal.GetNormalized();
    planes[kDecalPlaneUMax].m_d = Dot(planes[kDecalPlaneUMax].m_normal, right);

    // Alpha along the segment; a fade-out that reaches 0 ends the strip.
    float alphaNear = wheel->m_alpha;
    if (wheel->m_fadingIn != 0) {
        alphaNear = wheel->m_alpha + kFadePerUnit * len;
    } else if (wheel->m_fadingOut != 0) {
        alphaNear = wheel->m_alpha - kFadePerUnit * len;
    }
    const bool ended = wheel->m_fadingIn == 0 && wheel->m_fadingOut != 0 && alphaNear <= 0.0f;
    const bool finished = finish || ended || (1.0f - Dot(d0, d)) * moveSquared > kTurnLimit;

    // The next segment starts where this one's sides meet the contact plane.
    Vec3 nextLeft, nextRight;
    if (finished) {
        if (std::fabs(Dot(n0, leftLine.m_direction)) < kMinLineDot ||
            std::fabs(Dot(n0, rightLine.m_direction)) < kMinLineDot) {
            RecordReport(*wheel, point, normal, direction);
            return;
        }
        const Plane contact = Plane::Make(n0, n0p);
        nextLeft = leftLine.m_point +
                   leftLine.m_direction * RayPlaneDistance(leftLine.m_point, leftLine.m_direction, contact);
        nextRight =
            rightLine.m_point +
            rightLine.m_direction * RayPlaneDistance(rightLine.m_point, rightLine.m_direction, contact);
    }

    DecalsSystem* decals = GetDecalsSystem();
    DecalRequest* request = decals != nullptr ? decals->TakeRequestSlot() : nullptr;
    // No request slot left this frame: the report is dropped whole.
    if (request == nullptr) return;

    const Vec3 centre = (p0 + p) * 0.5f;
    request->m_description = wheel->m_description;
    request->m_centre = centre;
    request->m_normalAxis = normal;
    request->m_tangentAxis = q;
    request->m_halfSizes = Vec3{hw, (p - centre).Length(), hw};
    request->m_vScale = len / hw;
    const float f = len / hw + wheel->m_v;
    request->m_vOffset = f - std::floor(f);
    request->m_alphaFar = wheel->m_alpha;
    request->m_alphaNear = alphaNear;
    for (uint32_t i = 0; i < kDecalPlaneCount; ++i) request->m_planes[i] = planes[i];

    SceneNode** leaves = scene.m_leafScratch.empty() ? nullptr : scene.m_leafScratch.data();
    const uint16_t leafCount = leaves != nullptr ? scene.LeavesNearBox(box, leaves) : 0;

    if (finished) {
        if (ended) wheel->m_active = 0;
        if (wheel->m_fadingIn != 0) {
            wheel->m_alpha += kFadePerUnit * len;
            if (wheel->m_alpha > 1.0f) wheel->m_fadingIn = 0;
        } else if (wheel->m_fadingOut != 0) {
            wheel->m_alpha -= kFadePerUnit * len;
            if (wheel->m_alpha <= 0.0f) wheel->m_fadingOut = 0;
        }
        for (uint16_t i = 0; i < leafCount; ++i) leaves[i]->QueueDecalPlacement(*request);
        // The segment start moves to the reported point, not its wrapped
        // copy; the corners come along so that they stay beside it.
        const Vec3 shift = point - p;
        wheel->m_leftEdge = nextLeft + shift;
        wheel->m_rightEdge = nextRight + shift;
        wheel->m_startPoint = point;
        wheel->m_startNormal = normal;
        wheel->m_startDirection = halfway;
        wheel->m_v = request->m_vOffset;
    } else {
        // The live end ramps from 0 at the wheel to full half a unit behind.
        if (wheel->m_fadingIn == 0 && wheel->m_fadingOut == 0) {
            request->m_alphaFar = 2.0f * len;
            request->m_alphaNear = 0.0f;
        }
        for (uint16_t i = 0; i < leafCount; ++i)
            decals->QueueFrameDecal(leaves[i]->m_surfaceCount, leaves[i]->m_surfaces, *request);
        wheel->m_startDirection = d0;
        wheel->m_leftEdge = left;
        wheel->m_rightEdge = right;
    }
    RecordReport(*wheel, point, normal, d);
}

void Skidmarks_StopWheel(int32_t slot) {
    SkidmarkWheel* wheel = WheelInUse(slot);
    if (wheel == nullptr) return;
    if ((wheel->m_lastPoint - wheel->m_startPoint).LengthSquared() > kStopMoveSquared)
        Skidmarks_AddSegment(slot, wheel->m_lastPoint, wheel->m_lastNormal, wheel->m_lastDirection, true);
    SkidmarkTable& table = Table();
    // Every slot in use has been handed out once and is not on the stack.
    if (table.m_returnedCount < kSkidmarkSlots) table.m_returned[table.m_returnedCount++] = uint8_t(slot);
    wheel->m_active = 0;
    wheel->m_inUse = 0;
}

void Skidmarks_PauseWheel(int32_t slot) {
    SkidmarkWheel* wheel = WheelInUse(slot);
    if (wheel == nullptr) return;
    wheel->m_active = 1;
    if ((wheel->m_lastPoint - wheel->m_startPoint).LengthSquared() > kPauseMoveSquared)
        Skidmarks_AddSegment(slot, wheel->m_lastPoint, wheel->m_lastNormal, wheel->m_lastDirection, true);
    wheel->m_fadingOut = 1;
    wheel->m_fadingIn = 0;
}

void Skidmarks_ResumeWheel(int32_t slot) {
    SkidmarkWheel* wheel = WheelInUse(slot);
    if (wheel == nullptr) return;
    wheel->m_active = 1;
    if (wheel->m_fadingOut != 0) {
        if ((wheel->m_lastPoint - wheel->m_startPoint).LengthSquared() > kPauseMoveSquared)
            Skidmarks_AddSegment(slot, wheel->m_lastPoint, wheel->m_lastNormal, wheel->m_lastDirection, true);
        wheel->m_fadingOut = 0;
    }
    wheel->m_fadingIn = 1;
}

void Skidmarks_SetViewer(const Vec3& position) {
    SkidmarkViewer& viewer = Table().m_viewer;
    viewer.m_position = position;
    viewer.m_frame = GetFrameCounter();
}

const SkidmarkViewer& Skidmarks_GetViewer() {
    return Table().m_viewer;
}

void Skidmarks_Reset() {
    SkidmarkTable& table = Table();
    table.m_handedOut = 0;
    table.m_returnedCount = 0;
}

const SkidmarkWheel* Skidmarks_GetWheel(int32_t slot) {
    const SkidmarkTable& table = Table();
    if (slot < 0 || uint32_t(slot) >= table.m_handedOut) return nullptr;
    return &table.m_wheels[slot];
}

uint32_t Skidmarks_SlotsHandedOut() {
    return Table().m_handedOut;
}

uint32_t Skidmarks_SlotsReturned() {
    return Table().m_returnedCount;
}

} // namespace kyv
