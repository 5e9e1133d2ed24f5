/*
 * Turns debug shape calls into records of the render command stream, with vertex data in a point
 * array and matrices, spheres, rectangles and the like in side units. A shape call first checks
 * its input and its room, then fills its units or obtains its record, and claims points only once
 * the record exists, so a refused record uses up no points. Records refer to points and units by
 * index, so SwapDebugPoints has to go together with the command swap for the indices to meet the
 * array they were made for. Recording and drawing share no array between swaps. A count of world
 * shapes moves over with the points and tells whether the swapped-in records hold such shapes.
 */
#include "render/DebugDraw.h"

#include <cmath>
#include <cstring>

#include "render/DebugDrawInternal.h"
#include "render/Texture.h"

namespace kyv::rend {

namespace {

// Two point arrays: the main thread records into one while the render task
// draws the frame before from the other; the command swap exchanges them.
DebugPoint g_debugPointSets[2][kDebugPointCapacity];
// Recording side and drawn side start on different sets, so they are already apart before the
// first swap.
DebugPoint* g_debugPoints = g_debugPointSets[0];
uint32_t g_debugPointCount = 0;
const DebugPoint* g_drawnPoints = g_debugPointSets[1];
uint32_t g_drawnPointCount = 0;
// World shapes among the records being recorded, and among those swapped in
// with the drawn points.
uint32_t g_worldShapeCount = 0;
// Set at the swap and not lowered when the records run; HasWorldDebugShapesToRun therefore also
// asks for pending records.
uint32_t g_drawnWorldShapeCount = 0;

// Appends a shape's record, counting the world shapes.
RenderCommand* AppendShape(uint32_t op) {
    RenderCommand* cmd = AppendCommand(op);
    // Counted only after the append succeeded, so a refused record cannot make a frame look as if
    // it had world shapes.
    if (cmd && IsWorldDebugShape(op)) ++g_worldShapeCount;
    return cmd;
}

// Whether `needed` more points fit under the limit the shape uses: used +
// needed must not exceed `limit` (4095 for the polylines, points and
// frustums). 64-bit sums: counts come from callers.
bool PointsFit(uint64_t needed, uint64_t limit) {
    return uint64_t(g_debugPointCount) + needed <= limit;
}

// Lines: recorded only while used + 2 stays below the capacity.
bool LinePointsFit() {
    // The same bound as PointsFit with kPointLimit: used + 2 < 4096 means used + 2 <= 4095. With
    // 4093 points used a line still fits, with 4094 it does not.
    return g_debugPointCount + 2 < kDebugPointCapacity;
}

// One below the capacity, so shapes checked against it leave the last element of the array unused.
constexpr uint64_t kPointLimit = kDebugPointCapacity - 1;

// Claims n consecutive points and returns the index of the first. It checks nothing: the caller
// must have tested the room before, or SetPoint would write past the array.
uint32_t TakePoints(uint32_t n) {
    const uint32_t first = g_debugPointCount;
    g_debugPointCount += n;
    return first;
}

// The word is a colour for lines and copied points. Polylines, copied meshes and frustums store 0
// there and carry their one colour in the record.
void SetPoint(uint32_t index, const Vec3& p, uint32_t word) {
    g_debugPoints[index] = {p.x, p.y, p.z, word};
}

// Replaces the top byte of the colour by alpha clamped to 0..1; whatever alpha the colour had is
// lost. The product is truncated, so 0xFF102030 with 0.5 gives 127.5, then 127, and the result is
// 0x7F102030.
uint32_t WithAlpha(uint32_t colour, float alpha) {
    float a = alpha;
    if (!(a > 0.0f)) a = 0.0f; // NaN too
    if (a > 1.0f) a = 1.0f;
    return (colour & 0x00FFFFFFu) | (uint32_t(a * 255.0f) << 24);
}

// The fourth float is free for a value that goes with the vector, such as a radius, a size or a
// width; callers without one pass 0.
void SetUnit(CommandUnit* unit, const Vec3& v, float w) {
    unit->f[0] = v.x;
    unit->f[1] = v.y;
    unit->f[2] = v.z;
    unit->f[3] = w;
}

// One matrix row per unit, in row order, so the caller must have reserved four consecutive units.
void SetMatrixUnits(CommandUnit* units, const Matrix4& m) {
    for (int r = 0; r < 4; ++r) std::memcpy(units[r].f, m.m[r], sizeof units[r].f);
}

// Writes only the diagonal; the other elements stay as the default constructor of Matrix4 leaves
// them.
Matrix4 Scale(const Vec3& s) {
    Matrix4 m;
    m.m[0][0] = s.x;
    m.m[1][1] = s.y;
    m.m[2][2] = s.z;
    return m;
}

// The unit box scaled to the box's extents and moved to its minimum, then
// transformed.
Matrix4 BoxMatrix(const BoundingBox& box, const Matrix4& transform) {
    // For a box from (1,2,3) to (4,6,8) the scale is (3,4,5), so the unit corner (0,0,0) lands on
    // (1,2,3) and (1,1,1) on (4,6,8). The local matrix stands on the left because points are row
    // vectors: it acts before the transform.
    Matrix4 local = Scale(box.max - box.min);
    local.SetTranslation(box.min);
    return local * transform;
}

// Reserves n side units; null (nothing reserved) when the stream refuses.
CommandUnit* ReserveUnits(uint32_t n, uint32_t& first) {
    // The pointer holds only until the next reservation, which may move the side buffer, so
    // callers fill the units before they reserve again. If the record is refused afterwards, the
    // units stay reserved with nothing pointing at them until the swap resets the count.
    first = AllocCommandData(n);
    if (first == kNoCommandData) return nullptr;
    return GetCommandData(first);
}

// Appends op over the side units from first, in colour.
void AppendUnitsCommand(uint32_t op, uint32_t first, uint32_t colour) {
    RenderCommand* cmd = AppendShape(op);
    if (!cmd) return;
    // An index and not a pointer, because a later reservation may grow the side buffer and free
    // the array this unit lies in now.
    cmd->p1 = first;
    cmd->p2 = colour;
}

// Records op with units {a, wa}, {b, wb}.
void RecordTwoUnits(uint32_t op, const Vec3& a, float wa, const Vec3& b, float wb, uint32_t colour) {
    uint32_t first = 0;
    CommandUnit* units = ReserveUnits(2, first);
    if (!units) return;
    SetUnit(&units[0], a, wa);
    SetUnit(&units[1], b, wb);
    AppendUnitsCommand(op, first, colour);
}

void RecordOneUnit(uint32_t op, const Vec3& v, float w, uint32_t colour) {
    uint32_t first = 0;
    CommandUnit* units = ReserveUnits(1, first);
    if (!units) return;
    SetUnit(units, v, w);
    AppendUnitsCommand(op, first, colour);
}

void RecordMatrix(uint32_t op, const Matrix4& m, uint32_t colour) {
    uint32_t first = 0;
    CommandUnit* units = ReserveUnits(4, first);
    if (!units) return;
    SetMatrixUnits(units, m);
    AppendUnitsCommand(op, first, colour);
}

// One unit holding the rectangle's corners; null when the side buffer is full.
CommandUnit* ReserveRectUnit(const DebugRect& rect, uint32_t& first) {
    CommandUnit* unit = ReserveUnits(1, first);
    if (!unit) return nullptr;
    unit->f[0] = rect.x0;
    unit->f[1] = rect.y0;
    unit->f[2] = rect.x1;
    unit->f[3] = rect.y1;
    return unit;
}

void RecordRect(uint32_t op, const DebugRect& rect, uint32_t colour) {
    uint32_t first = 0;
    if (!ReserveRectUnit(rect, first)) return;
    AppendUnitsCommand(op, first, colour);
}

// Call it only once the record exists. The reference belongs to the record and is dropped by
// whoever consumes it; taken before a refused append, it would never be given back.
void TakeTextureReference(Texture* texture) {
    texture->refs.fetch_add(1, std::memory_order_acq_rel);
}

// Records the polyline opcode for `total` points produced by fill(first);
// the no-op when they do not fit.
template <class Fill> void RecordPolyline(uint32_t op, uint64_t total, uint32_t colour, Fill fill) {
    // The total is 64-bit so that a closed polyline of 0xFFFFFFFF points counts as 2^32 and is
    // refused, where a 32-bit sum would wrap to 0 and pass.
    if (!PointsFit(total, kPointLimit)) {
        AppendCommand(RenderOp::Nop);
        return;
    }
    RenderCommand* cmd = AppendShape(op);
    if (!cmd) return;
    const uint32_t first = TakePoints(uint32_t(total));
    // Must write exactly total points from first on, and must not record anything: a growing write
    // buffer would free the array cmd points into.
    fill(first);
    // The count comes first here and the point index second, unlike the line records, which hold
    // the index in p1.
    cmd->p1 = uintptr_t(total);
    cmd->p2 = first;
    cmd->p3 = colour;
}

} // namespace

const DebugPoint* GetDebugPoints() {
    return g_debugPoints;
}

uint32_t GetDebugPointCount() {
    return g_debugPointCount;
}

// Sets back only the recording count. The drawn points and both world shape counts stay as they
// are.
void ResetDebugPoints() {
    g_debugPointCount = 0;
}

void SwapDebugPoints() {
    // The drawn side has to take over the array and its count before the next lines redirect and
    // clear the recording side. Old points are not erased; the count of 0 lets new ones overwrite
    // them.
    g_drawnPoints = g_debugPoints;
    g_drawnPointCount = g_debugPointCount;
    g_debugPoints = g_debugPoints == g_debugPointSets[0] ? g_debugPointSets[1] : g_debugPointSets[0];
    g_debugPointCount = 0;
    g_drawnWorldShapeCount = g_worldShapeCount;
    g_worldShapeCount = 0;
}

// For when the records themselves are dropped: without records the counts would report world
// shapes that can no longer run. The points are left alone.
void ForgetDebugShapeRecords() {
    g_worldShapeCount = 0;
    g_drawnWorldShapeCount = 0;
}

bool HasWorldDebugShapesToRun() {
    // The records swapped in run all at once: none pending once they ran.
    uint32_t pending = 0;
    GetPendingReadCommands(pending);
    // Both conditions are needed: pending records may all be 2-D or not debug shapes at all, and
    // the world count keeps its value after the records ran.
    return pending != 0 && g_drawnWorldShapeCount != 0;
}

const DebugPoint* GetDrawnDebugPoints(uint32_t& count) {
    count = g_drawnPointCount;
    return g_drawnPoints;
}

void DebugDrawLine(const Vec3& a, const Vec3& b, uint32_t colour) {
    if (!LinePointsFit()) return;
    RenderCommand* cmd = AppendShape(kDebugOpLine);
    if (!cmd) return;
    const uint32_t first = TakePoints(2);
    SetPoint(first, a, colour);
    SetPoint(first + 1, b, colour);
    cmd->p1 = first;
    cmd->p2 = colour;
}

void DebugDrawPolyline(const Vec3* points, uint32_t count, bool closed, uint32_t colour) {
    if (!points || count == 0) return;
    const uint32_t extra = closed ? 1 : 0;
    // A closed polyline repeats its first point at the end, so 4 points take 5 elements.
    RecordPolyline(kDebugOpPolyline, uint64_t(count) + extra, colour, [&](uint32_t first) {
        for (uint32_t i = 0; i < count; ++i) SetPoint(first + i, points[i], 0);
        if (closed) SetPoint(first + count, points[0], 0);
    });
}

void DebugDrawArc(float angle, float radius, const Matrix4& transform, uint32_t colour) {
    // Written as a negated comparison so that NaN is refused along with zero and negative angles;
    // infinity needs the second test.
    if (!(angle > 0.0f) || !IsFiniteFloat(angle)) return;
    // In double, so that an angle of exactly pi gives 10 segments.
    const double exact = std::ceil(double(angle) * 10.0 / double(kPi));
    // Tested while still a double, because converting a value too large for uint32_t would be
    // undefined. The extra 1 is the end point.
    if (exact + 1.0 > double(kPointLimit)) {
        AppendCommand(RenderOp::Nop);
        return;
    }
    // At least 1, since the angle is above 0, so the division below never has a zero divisor. A
    // quarter turn gives 5 segments and 6 points.
    const uint32_t segments = uint32_t(exact);
    RecordPolyline(kDebugOpPolyline, uint64_t(segments) + 1, colour, [&](uint32_t first) {
        for (uint32_t i = 0; i <= segments; ++i) {
            const float a = angle * float(i) / float(segments);
            // The arc lies in the transform's XY plane, starting on its X axis and turning towards
            // Y.
            SetPoint(first + i, transform.TransformPoint({radius * std::cos(a), radius * std::sin(a), 0.0f}),
                     0);
        }
    });
}

void DebugDrawMesh(const Matrix4& matrix, const void* vertices, uint32_t vertexStride, const void* indices,
                   uint32_t indexStride, uint32_t lineCount, uint32_t colour, DebugDataMode mode) {
    if (!vertices || lineCount == 0 || vertexStride < sizeof(Vec3)) return;
    if (indices && indexStride != 2 && indexStride != 4) return;

    // Only the addresses are recorded in this mode, so the caller's arrays must stay alive and
    // unchanged until the render task has run the record.
    if (mode == DebugDataMode::Reference) {
        uint32_t first = 0;
        CommandUnit* units = ReserveUnits(6, first);
        if (!units) return;
        SetMatrixUnits(units, matrix);
        // Widened to 64 bits so that the two addresses fill unit 4 exactly, whatever the pointer
        // size of the platform.
        const uint64_t pointers[2] = {uint64_t(reinterpret_cast<uintptr_t>(vertices)),
                                      uint64_t(reinterpret_cast<uintptr_t>(indices))};
        std::memcpy(units[4].u, pointers, sizeof pointers);
        units[5].u[0] = vertexStride;
        units[5].u[1] = indices ? indexStride : 0;
        units[5].u[2] = lineCount;
        units[5].u[3] = 0;
        RenderCommand* cmd = AppendShape(kDebugOpMeshReferenced);
        if (!cmd) return;
        cmd->p1 = first;
        cmd->p2 = colour;
        return;
    }

    // Copied: the pairs may take at most half of the free points.
    const uint64_t pointCount = uint64_t(lineCount) * 2;
    // With 96 points used, 4000 are free and a mesh may take 2000, which is 1000 lines. One large
    // mesh thus leaves room for later shapes. The 64-bit count keeps a huge lineCount from
    // wrapping when doubled.
    if (pointCount > (kDebugPointCapacity - g_debugPointCount) / 2) {
        AppendCommand(RenderOp::Nop);
        return;
    }
    uint32_t unit = 0;
    CommandUnit* units = ReserveUnits(4, unit);
    if (!units) return;
    SetMatrixUnits(units, matrix);
    RenderCommand* cmd = AppendShape(kDebugOpMeshCopied);
    if (!cmd) return;
    const uint32_t first = TakePoints(uint32_t(pointCount));
    for (uint64_t i = 0; i < pointCount; ++i) {
        // Without indices the vertices are read in order, two for each line.
        const uint64_t v = indices ? ReadCallerWord(indices, indexStride, i) : i;
        SetPoint(first + uint32_t(i), ReadCallerVertex(vertices, vertexStride, v), 0);
    }
    cmd->p1 = unit;
    cmd->p2 = first;
    cmd->p3 = uintptr_t(pointCount);
    cmd->p4 = colour;
}

void DebugDrawPoints(const void* points, uint32_t pointStride, uint32_t count, const uint32_t* colours,
                     uint32_t colourStride, DebugDataMode mode) {
    if (!points || count == 0 || pointStride < sizeof(Vec3)) return;
    if (colours && colourStride < sizeof(uint32_t)) return;
    const bool copy = mode == DebugDataMode::Copy;
    if (copy && !PointsFit(count, kPointLimit)) {
        AppendCommand(RenderOp::Nop);
        return;
    }
    uint32_t unit = 0;
    CommandUnit* units = ReserveUnits(5, unit);
    if (!units) return;
    SetMatrixUnits(units, Matrix4::Identity());
    units[4].u[0] = count;
    units[4].f[1] = 5.0f;
    // A copied point holds position and colour together in a DebugPoint, so both strides become
    // its size; referenced arrays keep the strides the caller gave.
    units[4].u[2] = copy ? uint32_t(sizeof(DebugPoint)) : pointStride;
    units[4].u[3] = copy ? uint32_t(sizeof(DebugPoint)) : colourStride;
    RenderCommand* cmd = AppendShape(copy ? kDebugOpPointsCopied : kDebugOpPointsReferenced);
    if (!cmd) return;
    cmd->p1 = unit;
    if (!copy) {
        // Here p2 and p3 are the caller's addresses, which must outlive the run, and p3 is null
        // when there are no colours. In the copied form p2 is a point index instead, and the
        // opcode tells the two apart.
        cmd->p2 = RenderCommand::FromPointer(points);
        cmd->p3 = RenderCommand::FromPointer(colours);
        return;
    }
    const uint32_t first = TakePoints(count);
    for (uint32_t i = 0; i < count; ++i) {
        // Opaque white for points that come without colours.
        uint32_t colour = 0xFFFFFFFFu;
        if (colours) {
            // Stepped in bytes and copied with memcpy, because the caller's stride need not keep
            // the colours aligned.
            std::memcpy(&colour, reinterpret_cast<const uint8_t*>(colours) + uint64_t(i) * colourStride,
                        sizeof colour);
        }
        SetPoint(first + i, ReadCallerVertex(points, pointStride, i), colour);
    }
    cmd->p2 = first;
}

void DebugDrawSegment(const Vec3& a, const Vec3& b, uint32_t colour) {
    RecordTwoUnits(kDebugOpSegment, a, 0.0f, b, 0.0f, colour);
}

void DebugDrawSegmentAlt(const Vec3& a, const Vec3& b, uint32_t colour) {
    RecordTwoUnits(kDebugOpSegmentAlt, a, 0.0f, b, 0.0f, colour);
}

void DebugDrawSegmentWidth(const Vec3& a, const Vec3& b, float width, uint32_t colour) {
    // Both ends carry the same width in their fourth float.
    RecordTwoUnits(kDebugOpSegmentWidth, a, width, b, width, colour);
}

void DebugDrawPoint(const Vec3& point, float size, uint32_t colour) {
    RecordOneUnit(kDebugOpPoint, point, size, colour);
}

void DebugDrawSphere(const Vec3& centre, float radius, uint32_t colour) {
    RecordOneUnit(kDebugOpSphere, centre, radius, colour);
}

void DebugDrawCylinder(float radius, float height, const Matrix4& transform, uint32_t colour) {
    // Radius scales X and Z and height scales Y, so the cylinder's axis is the transform's Y axis.
    RecordMatrix(kDebugOpCylinder, Scale({radius, height, radius}) * transform, colour);
}

void DebugDrawBox(const BoundingBox& box, const Matrix4& transform, uint32_t colour) {
    RecordMatrix(kDebugOpBox, BoxMatrix(box, transform), colour);
}

void DebugDrawOrientedBox(const Vec3& centre, const Vec3& halfExtents, const Matrix4& rotation,
                          uint32_t colour) {
    Matrix4 placed = rotation;
    // Only the upper 3x3 part of the given matrix counts: the last column is reset to that of an
    // affine matrix and the translation is replaced by the centre. With half extents (1,2,3), no
    // rotation and centre (10,0,0), the box spans 9 to 11 in X.
    placed.m[0][3] = placed.m[1][3] = placed.m[2][3] = 0.0f;
    placed.m[3][3] = 1.0f;
    placed.SetTranslation(centre);
    DebugDrawBox({-halfExtents, halfExtents}, placed, colour);
}

void DebugDrawFrustum(const Matrix4& transform, float verticalFov, float aspect, float nearDist,
                      float farDist, uint32_t colour) {
    // One continuous strip over the corners, 0 to 3 near and 4 to 7 far. Its 16 segments cover the
    // 12 edges of the frustum; four edges are drawn twice (4-5, 3-7, 5-6 and 1-5) because the
    // strip cannot be lifted.
    static constexpr uint8_t kOrder[17] = {0, 1, 5, 4, 0, 3, 7, 4, 5, 6, 7, 3, 2, 6, 5, 1, 2};
    // Half the height at distance 1. With a vertical field of 90 degrees t is 1, so at aspect 2
    // and near distance 1 corner 0 is (-2,1,1) before the transform, looking along +Z.
    const float t = std::tan(verticalFov * 0.5f);
    Vec3 corners[8];
    const float sx[4] = {-1.0f, 1.0f, 1.0f, -1.0f};
    const float sy[4] = {1.0f, 1.0f, -1.0f, -1.0f};
    for (int i = 0; i < 4; ++i) {
        corners[i] =
            transform.TransformPoint({sx[i] * t * aspect * nearDist, sy[i] * t * nearDist, nearDist});
        corners[4 + i] =
            transform.TransformPoint({sx[i] * t * aspect * farDist, sy[i] * t * farDist, farDist});
    }
    if (!PointsFit(17, kPointLimit)) {
        AppendCommand(RenderOp::Nop);
        return;
    }
    RenderCommand* cmd = AppendShape(kDebugOpFrustum);
    if (!cmd) return;
    const uint32_t first = TakePoints(17);
    for (uint32_t i = 0; i < 17; ++i) SetPoint(first + i, corners[kOrder[i]], 0);
    cmd->p1 = first;
    cmd->p2 = colour;
}

void DebugDrawAxes(const Matrix4& matrix) {
    RecordMatrix(kDebugOpAxes, matrix, 0);
}

void DebugDrawAxesAt(const Matrix4& matrix, const Vec3& point) {
    Matrix4 m = matrix;
    // Replaces the matrix's own translation, so only its axes are taken over.
    m.SetTranslation(point);
    RecordMatrix(kDebugOpAxes, m, 0);
}

void DebugDrawSolidSphere(const Vec3& centre, float radius, uint32_t colour, float alpha) {
    RecordOneUnit(kDebugOpSolidSphere, centre, radius, WithAlpha(colour, alpha));
}

void DebugDrawSolidBox(const BoundingBox& box, const Matrix4& transform, uint32_t colour, float alpha) {
    RecordMatrix(kDebugOpSolidBox, BoxMatrix(box, transform), WithAlpha(colour, alpha));
}

void DebugDrawTexturedBox(const BoundingBox& box, const Matrix4& transform, Texture* texture, float uvScale,
                          float alpha) {
    if (!texture) return;
    uint32_t first = 0;
    CommandUnit* units = ReserveUnits(5, first);
    if (!units) return;
    SetMatrixUnits(units, BoxMatrix(box, transform));
    // How often the texture repeats along each box axis: extents (4,2,6) with uvScale 2 give
    // (2,1,3). A zero, negative or NaN scale falls back to one repeat per side, which also avoids
    // dividing by zero.
    const Vec3 repeat = uvScale > 0.0f ? (box.max - box.min) * (1.0f / uvScale) : Vec3{1.0f, 1.0f, 1.0f};
    SetUnit(&units[4], repeat, 0.0f);
    RenderCommand* cmd = AppendShape(kDebugOpTexturedBox);
    if (!cmd) return;
    TakeTextureReference(texture);
    // The texture has to be in p1, where the executor and the shutdown look for the reference to
    // drop; the unit index therefore moves to p2.
    cmd->p1 = RenderCommand::FromPointer(texture);
    cmd->p2 = first;
    cmd->p3 = RenderCommand::FromFloat(alpha);
}

void DebugDrawLine2D(const Vec2& a, const Vec2& b, uint32_t colour) {
    if (!LinePointsFit()) return;
    RenderCommand* cmd = AppendShape(kDebugOpLine2D);
    if (!cmd) return;
    const uint32_t first = TakePoints(2);
    SetPoint(first, {a.x, a.y, 0.0f}, colour);
    SetPoint(first + 1, {b.x, b.y, 0.0f}, colour);
    cmd->p1 = first;
    cmd->p2 = colour;
}

void DebugDrawPolyline2D(const Vec2* points, uint32_t count, bool closed, uint32_t colour) {
    if (!points || count == 0) return;
    const uint32_t extra = closed ? 1 : 0;
    const uint64_t total = uint64_t(count) + extra;
    // Tested ahead of RecordPolyline, which would otherwise append a Nop for a polyline that does
    // not fit.
    if (!PointsFit(total, kPointLimit)) return; // 2-D polylines record nothing
    RecordPolyline(kDebugOpPolyline2D, total, colour, [&](uint32_t first) {
        for (uint32_t i = 0; i < count; ++i) SetPoint(first + i, {points[i].x, points[i].y, 0.0f}, 0);
        if (closed) SetPoint(first + count, {points[0].x, points[0].y, 0.0f}, 0);
    });
}

void DebugDrawTexture2D(Texture* texture, const DebugRect& rect, uint32_t colour, uint32_t flag) {
    if (!texture) return;
    uint32_t first = 0;
    if (!ReserveRectUnit(rect, first)) return;
    RenderCommand* cmd = AppendShape(kDebugOpTexture2D);
    if (!cmd) return;
    // Taken after the last step that can fail, so an early return leaves the texture's count
    // unchanged.
    TakeTextureReference(texture);
    cmd->p1 = RenderCommand::FromPointer(texture);
    cmd->p2 = first;
    cmd->p3 = colour;
    cmd->p4 = flag;
}

void DebugDrawRect2D(const DebugRect& rect, uint32_t colour, float alpha) {
    // The alpha argument replaces the alpha byte in colour, so passing an ARGB value with its own
    // alpha has no effect on the opacity.
    RecordRect(kDebugOpRect2D, rect, WithAlpha(colour, alpha));
}

void DebugDrawMarkerRect(const DebugRect& rect) {
    RecordRect(kDebugOpMarkerRect, rect, kDebugMarkerColour);
}

} // namespace kyv::rend
