// The executor of the debug shapes: each record of a run of debug commands
// becomes coloured vertices (line lists, triangle lists and points in the
// world; line lists on the screen), and the run is drawn in one go with the
// "misc\debugshape" material before the next other command. World shapes
// go through the world and view-projection matrices in force (the frame's
// camera); depth testing follows the depth state in force, so a shape
// recorded between PushDepthState(0) and PopDepthState is drawn over
// everything. Screen shapes are in pixels of the viewport, without depth.
#include <cmath>
#include <cstring>

#include "core/Log.h"
#include "render/Buffers.h"
#include "render/DebugDrawInternal.h"
#include "render/Geometry.h"
#include "render/RenderDevice.h"
#include "render/RenderStates.h"
#include "render/ShaderParams.h"

namespace kyv::rend {

namespace {

// Vertices of one kind the batch holds before it draws; a longer run is
// drawn in several parts.
constexpr uint32_t kDebugBatchVertices = 8192;
// Segments of a wire circle, and stacks and slices of a solid sphere.
constexpr uint32_t kDebugCircleSegments = 24;
constexpr uint32_t kDebugSphereStacks = 8;
constexpr uint32_t kDebugSphereSlices = 12;
// The vertex format of the batch (XC: position, ARGB colour), which the
// debug point layout matches.
constexpr uint32_t kDebugVertexFormat = 4;
static_assert(sizeof(DebugPoint) == 16, "a debug point is one XC vertex");

enum DebugBatchKind : uint32_t { kDbgLines, kDbgTriangles, kDbgPoints, kDbgScreenLines, kDbgKindCount };

struct DebugBatch {
    DebugPoint vertices[kDbgKindCount][kDebugBatchVertices];
    uint32_t counts[kDbgKindCount] = {};
};
DebugBatch g_debugBatch;
gfx::VertexBuffer* g_debugVb = nullptr;

constexpr uint32_t kDebugVbBytes = kDebugBatchVertices * sizeof(DebugPoint);

uint32_t VerticesPerPrimitive(uint32_t kind) {
    return kind == kDbgTriangles ? 3 : kind == kDbgPoints ? 1 : 2;
}

// Room for n vertices of a kind; the batch is drawn first when they do not fit.
DebugPoint* Reserve(uint32_t kind, uint32_t n) {
    if (n > kDebugBatchVertices) return nullptr;
    if (g_debugBatch.counts[kind] + n > kDebugBatchVertices) FlushDebugShapes();
    DebugPoint* at = g_debugBatch.vertices[kind] + g_debugBatch.counts[kind];
    g_debugBatch.counts[kind] += n;
    return at;
}

void Line(uint32_t kind, const Vec3& a, const Vec3& b, uint32_t colour) {
    if (DebugPoint* v = Reserve(kind, 2)) {
        v[0] = {a.x, a.y, a.z, colour};
        v[1] = {b.x, b.y, b.z, colour};
    }
}

void Triangle(const Vec3& a, const Vec3& b, const Vec3& c, uint32_t colour) {
    if (DebugPoint* v = Reserve(kDbgTriangles, 3)) {
        v[0] = {a.x, a.y, a.z, colour};
        v[1] = {b.x, b.y, b.z, colour};
        v[2] = {c.x, c.y, c.z, colour};
    }
}

Vec3 PointOf(const DebugPoint& p) {
    return {p.x, p.y, p.z};
}
Vec3 UnitPoint(const CommandUnit& u) {
    return {u.f[0], u.f[1], u.f[2]};
}

Matrix4 UnitMatrix(const CommandUnit* units) {
    Matrix4 m;
    std::memcpy(&m.m[0][0], units, sizeof m.m);
    return m;
}

// The corners of the unit box: bit 0 x, bit 1 y, bit 2 z.
Vec3 UnitCorner(uint32_t i) {
    return {float(i & 1u), float((i >> 1) & 1u), float((i >> 2) & 1u)};
}

void WireBox(const Matrix4& m, uint32_t colour) {
    Vec3 corners[8];
    for (uint32_t i = 0; i < 8; ++i) corners[i] = m.TransformPoint(UnitCorner(i));
    // Each corner joined to the corners one bit above it.
    for (uint32_t i = 0; i < 8; ++i)
        for (uint32_t bit = 1; bit < 8; bit <<= 1)
            if (!(i & bit)) Line(kDbgLines, corners[i], corners[i | bit], colour);
}

void SolidBox(const Matrix4& m, uint32_t colour) {
    // The six faces as corner quads (two triangles each).
    static constexpr uint8_t kFaces[6][4] = {{0, 1, 3, 2}, {4, 6, 7, 5}, {0, 4, 5, 1},
                                             {2, 3, 7, 6}, {0, 2, 6, 4}, {1, 5, 7, 3}};
    Vec3 corners[8];
    for (uint32_t i = 0; i < 8; ++i) corners[i] = m.TransformPoint(UnitCorner(i));
    for (const auto& f : kFaces) {
        Triangle(corners[f[0]], corners[f[1]], corners[f[2]], colour);
        Triangle(corners[f[0]], corners[f[2]], corners[f[3]], colour);
    }
}

Vec3 CirclePoint(uint32_t i, uint32_t segments) {
    const float a = 2.0f * kPi * float(i) / float(segments);
    return {std::cos(a), std::sin(a), 0.0f};
}

// Three great circles, one about each axis.
void WireSphere(const Vec3& c, float r, uint32_t colour) {
    for (uint32_t axis = 0; axis < 3; ++axis) {
        Vec3 previous;
        for (uint32_t i = 0; i <= kDebugCircleSegments; ++i) {
            const Vec3 p = CirclePoint(i, kDebugCircleSegments) * r;
            const Vec3 at = axis == 0   ? Vec3{p.x, p.y, 0.0f}
                            : axis == 1 ? Vec3{p.x, 0.0f, p.y}
                                        : Vec3{0.0f, p.x, p.y};
            if (i > 0) Line(kDbgLines, previous, c + at, colour);
            previous = c + at;
        }
    }
}

Vec3 SpherePoint(uint32_t stack, uint32_t slice) {
    const float polar = kPi * float(stack) / float(kDebugSphereStacks);
    const float around = 2.0f * kPi * float(slice) / float(kDebugSphereSlices);
    return {std::sin(polar) * std::cos(around), std::cos(polar), std::sin(polar) * std::sin(around)};
}

void SolidSphere(const Vec3& c, float r, uint32_t colour) {
    for (uint32_t stack = 0; stack < kDebugSphereStacks; ++stack)
        for (uint32_t slice = 0; slice < kDebugSphereSlices; ++slice) {
            const Vec3 a = c + SpherePoint(stack, slice) * r, b = c + SpherePoint(stack, slice + 1) * r;
            const Vec3 d = c + SpherePoint(stack + 1, slice) * r,
                       e = c + SpherePoint(stack + 1, slice + 1) * r;
            Triangle(a, b, e, colour);
            Triangle(a, e, d, colour);
        }
}

// The unit cylinder: radius 1 about the Y axis, from y 0 to y 1.
void WireCylinder(const Matrix4& m, uint32_t colour) {
    for (uint32_t i = 0; i < kDebugCircleSegments; ++i) {
        const Vec3 p = CirclePoint(i, kDebugCircleSegments), q = CirclePoint(i + 1, kDebugCircleSegments);
        const Vec3 p0 = m.TransformPoint({p.x, 0.0f, p.y}), q0 = m.TransformPoint({q.x, 0.0f, q.y});
        const Vec3 p1 = m.TransformPoint({p.x, 1.0f, p.y}), q1 = m.TransformPoint({q.x, 1.0f, q.y});
        Line(kDbgLines, p0, q0, colour);
        Line(kDbgLines, p1, q1, colour);
        if (i % 4 == 0) Line(kDbgLines, p0, p1, colour);
    }
}

// A cross of three segments, size to each side of the point.
void PointCross(const Vec3& p, float size, uint32_t colour) {
    Line(kDbgLines, p - Vec3{size, 0.0f, 0.0f}, p + Vec3{size, 0.0f, 0.0f}, colour);
    Line(kDbgLines, p - Vec3{0.0f, size, 0.0f}, p + Vec3{0.0f, size, 0.0f}, colour);
    Line(kDbgLines, p - Vec3{0.0f, 0.0f, size}, p + Vec3{0.0f, 0.0f, size}, colour);
}

// Pixels of the viewport (whole coordinates at pixel centres) to clip space,
// where the screen batch is drawn through identity matrices.
Vec3 ScreenToClip(float x, float y) {
    const gfx::Viewport& vp = Globals().viewport;
    const float w = vp.width ? float(vp.width) : 1.0f;
    const float h = vp.height ? float(vp.height) : 1.0f;
    return {(x + 0.5f) * 2.0f / w - 1.0f, 1.0f - (y + 0.5f) * 2.0f / h, 0.0f};
}

// A line strip of points from the drawn array as segments.
void Strip(uint32_t kind, const DebugPoint* points, uint32_t count, uint32_t colour) {
    for (uint32_t i = 1; i < count; ++i) {
        if (kind == kDbgScreenLines)
            Line(kind, ScreenToClip(points[i - 1].x, points[i - 1].y), ScreenToClip(points[i].x, points[i].y),
                 colour);
        else
            Line(kind, PointOf(points[i - 1]), PointOf(points[i]), colour);
    }
}

bool PointsFit(uint32_t drawn, uintptr_t first, uint64_t n) {
    return first <= drawn && n <= drawn - first;
}

enum class ShapeResult {
    Added,
    // Its points lie past the recorded ones, or its caller arrays are unusable.
    Refused,
    // Its units lie past the side buffer; ReadUnits logged it.
    UnitsRefused,
};

// The shape of one record.
ShapeResult AddShape(const RenderCommand& c, const DebugPoint* points, uint32_t drawn) {
    const uint32_t colour = uint32_t(c.p2);
    const CommandUnit* u = nullptr;
    switch (c.opcode) {
    case kDebugOpLine:
        if (!PointsFit(drawn, c.p1, 2)) return ShapeResult::Refused;
        Line(kDbgLines, PointOf(points[c.p1]), PointOf(points[c.p1 + 1]), colour);
        return ShapeResult::Added;
    case kDebugOpLine2D:
        if (!PointsFit(drawn, c.p1, 2)) return ShapeResult::Refused;
        Strip(kDbgScreenLines, points + c.p1, 2, colour);
        return ShapeResult::Added;
    case kDebugOpPolyline:
    case kDebugOpPolyline2D:
        if (!PointsFit(drawn, c.p2, c.p1)) return ShapeResult::Refused;
        Strip(c.opcode == kDebugOpPolyline ? kDbgLines : kDbgScreenLines, points + c.p2, uint32_t(c.p1),
              uint32_t(c.p3));
        return ShapeResult::Added;
    case kDebugOpFrustum:
        if (!PointsFit(drawn, c.p1, 17)) return ShapeResult::Refused;
        Strip(kDbgLines, points + c.p1, 17, colour);
        return ShapeResult::Added;
    case kDebugOpMeshCopied: {
        if (!(u = ReadUnits(c.p1, 4, c.opcode))) return ShapeResult::UnitsRefused;
        if (!PointsFit(drawn, c.p2, c.p3)) return ShapeResult::Refused;
        const Matrix4 m = UnitMatrix(u);
        for (uint32_t i = 0; i + 1 < uint32_t(c.p3); i += 2)
            Line(kDbgLines, m.TransformPoint(PointOf(points[c.p2 + i])),
                 m.TransformPoint(PointOf(points[c.p2 + i + 1])), uint32_t(c.p4));
        return ShapeResult::Added;
    }
    case kDebugOpMeshReferenced: {
        // The caller's arrays live until the frame is drawn (the recorder's rule).
        if (!(u = ReadUnits(c.p1, 6, c.opcode))) return ShapeResult::UnitsRefused;
        const Matrix4 m = UnitMatrix(u);
        uint64_t pointers[2] = {};
        std::memcpy(pointers, u[4].u, sizeof pointers);
        const void* vertices = reinterpret_cast<const void*>(uintptr_t(pointers[0]));
        const void* indices = reinterpret_cast<const void*>(uintptr_t(pointers[1]));
        const uint32_t vertexStride = u[5].u[0], indexStride = u[5].u[1], lineCount = u[5].u[2];
        if (!vertices || vertexStride < sizeof(Vec3)) return ShapeResult::Refused;
        if (indices && indexStride != 2 && indexStride != 4) return ShapeResult::Refused;
        for (uint64_t i = 0; i < uint64_t(lineCount) * 2; i += 2) {
            const uint64_t a = indices ? ReadCallerWord(indices, indexStride, i) : i;
            const uint64_t b = indices ? ReadCallerWord(indices, indexStride, i + 1) : i + 1;
            Line(kDbgLines, m.TransformPoint(ReadCallerVertex(vertices, vertexStride, a)),
                 m.TransformPoint(ReadCallerVertex(vertices, vertexStride, b)), colour);
        }
        return ShapeResult::Added;
    }
    case kDebugOpPointsCopied:
    case kDebugOpPointsReferenced: {
        if (!(u = ReadUnits(c.p1, 5, c.opcode))) return ShapeResult::UnitsRefused;
        const Matrix4 m = UnitMatrix(u);
        const uint32_t count = u[4].u[0];
        const bool copied = c.opcode == kDebugOpPointsCopied;
        if (copied && !PointsFit(drawn, c.p2, count)) return ShapeResult::Refused;
        const void* source =
            copied ? static_cast<const void*>(points + c.p2) : reinterpret_cast<const void*>(c.p2);
        const void* colours =
            copied ? static_cast<const void*>(&points[c.p2].word) : reinterpret_cast<const void*>(c.p3);
        const uint32_t stride = u[4].u[2], colourStride = u[4].u[3];
        if (!source || stride < sizeof(Vec3) || (colours && colourStride < sizeof(uint32_t)))
            return ShapeResult::Refused;
        for (uint32_t i = 0; i < count; ++i) {
            const Vec3 p = m.TransformPoint(ReadCallerVertex(source, stride, i));
            if (DebugPoint* v = Reserve(kDbgPoints, 1))
                *v = {p.x, p.y, p.z, colours ? ReadCallerWord(colours, colourStride, i) : 0xFFFFFFFFu};
        }
        return ShapeResult::Added;
    }
    case kDebugOpSegment:
    case kDebugOpSegmentAlt:
    case kDebugOpSegmentWidth:
        if (!(u = ReadUnits(c.p1, 2, c.opcode))) return ShapeResult::UnitsRefused;
        Line(kDbgLines, UnitPoint(u[0]), UnitPoint(u[1]), colour);
        return ShapeResult::Added;
    case kDebugOpPoint:
        if (!(u = ReadUnits(c.p1, 1, c.opcode))) return ShapeResult::UnitsRefused;
        PointCross(UnitPoint(u[0]), u[0].f[3], colour);
        return ShapeResult::Added;
    case kDebugOpSphere:
    case kDebugOpSolidSphere:
        if (!(u = ReadUnits(c.p1, 1, c.opcode))) return ShapeResult::UnitsRefused;
        if (c.opcode == kDebugOpSphere)
            WireSphere(UnitPoint(u[0]), u[0].f[3], colour);
        else
            SolidSphere(UnitPoint(u[0]), u[0].f[3], colour);
        return ShapeResult::Added;
    case kDebugOpCylinder:
    case kDebugOpBox:
    case kDebugOpSolidBox:
        if (!(u = ReadUnits(c.p1, 4, c.opcode))) return ShapeResult::UnitsRefused;
        if (c.opcode == kDebugOpCylinder)
            WireCylinder(UnitMatrix(u), colour);
        else if (c.opcode == kDebugOpBox)
            WireBox(UnitMatrix(u), colour);
        else
            SolidBox(UnitMatrix(u), colour);
        return ShapeResult::Added;
    case kDebugOpAxes: {
        if (!(u = ReadUnits(c.p1, 4, c.opcode))) return ShapeResult::UnitsRefused;
        const Matrix4 m = UnitMatrix(u);
        const Vec3 origin = m.GetTranslation();
        Line(kDbgLines, origin, m.TransformPoint({1.0f, 0.0f, 0.0f}), 0xFFFF0000u);
        Line(kDbgLines, origin, m.TransformPoint({0.0f, 1.0f, 0.0f}), 0xFF00FF00u);
        Line(kDbgLines, origin, m.TransformPoint({0.0f, 0.0f, 1.0f}), 0xFF0000FFu);
        return ShapeResult::Added;
    }
    case kDebugOpMarkerRect: {
        if (!(u = ReadUnits(c.p1, 1, c.opcode))) return ShapeResult::UnitsRefused;
        const float* r = u[0].f;
        const DebugPoint corners[5] = {{r[0], r[1], 0.0f, 0},
                                       {r[2], r[1], 0.0f, 0},
                                       {r[2], r[3], 0.0f, 0},
                                       {r[0], r[3], 0.0f, 0},
                                       {r[0], r[1], 0.0f, 0}};
        Strip(kDbgScreenLines, corners, 5, colour);
        return ShapeResult::Added;
    }
    default:
        return ShapeResult::Refused;
    }
}

bool IsQueuedOpcode(uint32_t opcode) {
    return IsWorldDebugShape(opcode) || opcode == kDebugOpLine2D || opcode == kDebugOpPolyline2D ||
           opcode == kDebugOpMarkerRect;
}

struct DebugDrawCall {
    gfx::Device* device;
    gfx::VertexDeclaration* declaration;
    gfx::PrimitiveType type;
    uint32_t first;
    uint32_t primitives;
};

void DrawDebugVertices(void* context) {
    const DebugDrawCall& call = *static_cast<const DebugDrawCall*>(context);
    call.device->SetVertexDeclaration(call.declaration);
    call.device->SetStreamSource(0, g_debugVb, 0, sizeof(DebugPoint));
    call.device->DrawPrimitive(call.type, call.first, call.primitives);
}

// Uploads the vertices of one kind and draws them; false when the device
// buffer cannot be made or locked.
bool DrawKind(uint32_t kind, gfx::Device* device, gfx::VertexDeclaration* declaration,
              MaterialInstance* instance) {
    const uint32_t count = g_debugBatch.counts[kind];
    const uint32_t primitives = count / VerticesPerPrimitive(kind);
    if (primitives == 0) return true;
    if (!g_debugVb &&
        gfx::Failed(device->CreateVertexBuffer(kDebugVbBytes, gfx::kUsageDynamic | gfx::kUsageWriteOnly,
                                               gfx::Pool::Default, &g_debugVb))) {
        g_debugVb = nullptr;
        KYV_LOG_ERROR("DebugDraw: cannot make the vertex buffer of %u bytes", kDebugVbBytes);
        return false;
    }
    void* data = nullptr;
    const uint32_t bytes = count * uint32_t(sizeof(DebugPoint));
    if (gfx::Failed(g_debugVb->Lock(0, bytes, &data, gfx::kLockDiscard)) || !data) return false;
    std::memcpy(data, g_debugBatch.vertices[kind], bytes);
    g_debugVb->Unlock();
    static constexpr gfx::PrimitiveType kTypes[kDbgKindCount] = {
        gfx::PrimitiveType::LineList, gfx::PrimitiveType::TriangleList, gfx::PrimitiveType::PointList,
        gfx::PrimitiveType::LineList};
    DebugDrawCall call{device, declaration, kTypes[kind], 0, primitives};
    DrawPassesNow(instance, &DrawDebugVertices, &call);
    return true;
}

} // namespace

bool QueueDebugShape(const RenderCommand& command) {
    if (!IsQueuedOpcode(command.opcode)) return false;
    uint32_t drawn = 0;
    const DebugPoint* points = GetDrawnDebugPoints(drawn);
    if (AddShape(command, points, drawn) == ShapeResult::Refused)
        KYV_LOG_ERROR("DebugDraw: opcode %u reads past the recorded points or through an unusable array",
                      command.opcode);
    return true;
}

void FlushDebugShapes() {
    DebugBatch& batch = g_debugBatch;
    bool any = false;
    for (uint32_t kind = 0; kind < kDbgKindCount; ++kind) any = any || batch.counts[kind] != 0;
    if (!any) return;
    gfx::Device* device = Globals().device;
    BuffersManager* buffers = GetBuffersManager();
    MaterialInstance* instance = GetDebugShapeInstance();
    const VertexDeclarationEntry* entry =
        buffers ? buffers->GetVertexDeclaration(kDebugVertexFormat) : nullptr;
    if (device && instance && entry && entry->decl) {
        // The draws bind a buffer of their own: the manager binds its own again.
        buffers->ResetBindings();
        for (uint32_t kind = kDbgLines; kind <= kDbgPoints; ++kind)
            if (!DrawKind(kind, device, entry->decl, instance)) break;
        if (batch.counts[kDbgScreenLines] != 0) {
            // Screen lines are already in clip space, over everything.
            PushWorldMatrixNow(Matrix4::Identity());
            PushViewProjMatrixNow(Matrix4::Identity());
            const bool pushed = PushRenderState(uint32_t(RenderStateSlot::ZbState), 0);
            DrawKind(kDbgScreenLines, device, entry->decl, instance);
            if (pushed) PopRenderState(uint32_t(RenderStateSlot::ZbState));
            PopViewProjMatrixNow();
            PopWorldMatrixNow();
        }
        buffers->ResetBindings();
    }
    for (uint32_t kind = 0; kind < kDbgKindCount; ++kind) batch.counts[kind] = 0;
}

void ReleaseDebugShapeBuffer() {
    if (g_debugVb) g_debugVb->Release();
    g_debugVb = nullptr;
    for (uint32_t& count : g_debugBatch.counts) count = 0;
}

} // namespace kyv::rend
