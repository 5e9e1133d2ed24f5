// The physics debug drawer: records for the debug view, warnings to the log.
#include "physics/PhysicsDebugDrawer.h"

#include "core/Log.h"
#include "render/DebugDraw.h"

#include <cmath>

namespace kyv {

namespace {

// Bullet's btScalar is float or double depending on how the library is built, so the casts narrow
// explicitly. The fourth component of btVector3 is dropped.
Vec3 ToVec3(const btVector3& v) {
    return Vec3(float(v.x()), float(v.y()), float(v.z()));
}

// Components are on a 0 to 255 scale and wrap instead of clamping: 255 gives 255, 256 gives 0 and
// -1 gives 255.
uint32_t ColourByte(btScalar component) {
    float c = float(component) * (1.0f / 255.0f) * 255.0f;
    // This has to come before the fmod: the remainder of an infinity is NaN, and converting NaN to
    // an integer is undefined.
    if (!std::isfinite(c)) return 0;
    // Far outside the byte range only the low bits matter; fmod keeps the
    // conversion to an integer defined.
    double rounded = std::round(std::fmod(double(c), 4294967296.0));
    // The signed 64-bit step holds any remainder below 2^32 in size, negative ones included.
    // Converting a negative double straight to uint32_t would be undefined.
    return uint32_t(int64_t(rounded)) & 0xFFu;
}

} // namespace

// Alpha is fixed at 0xFF, so recorded colours are opaque. For example (255, 128, 0) packs to
// 0xFFFF8000.
uint32_t PhysicsDebugColour(const btVector3& colour) {
    return 0xFF000000u | ColourByte(colour.x()) << 16 | ColourByte(colour.y()) << 8 | ColourByte(colour.z());
}

// The text is passed as an argument and not as the format, so percent signs in it are not
// interpreted. __LINE__ is the line of this call, the same for every caller.
void ReportPhysicsError(const char* text) {
    LogPrint("physics/PhysicsPrivate", __LINE__, LOG_ERROR, "[PHYSICS ERROR] : %s", text ? text : "(null)");
}

PhysicsDebugDrawer* GetPhysicsDebugDrawer() {
    // Built on first use, so that static initialisers of other files may ask.
    static PhysicsDebugDrawer s_drawer;
    return &s_drawer;
}

// The one check guards all five plain arrays, which have no bounds check of their own.
void PhysicsDebugBuffers::ClearBuffer(uint32_t index) {
    if (index >= kPhysicsDebugBufferCount) return;
    contactPoints[index].Clear();
    lines[index].Clear();
    triangles[index].Clear();
    boxes[index].Clear();
    spheres[index].Clear();
}

bool PhysicsDebugBuffers::Reserve(uint32_t capacity) {
    bool ok = true;
    for (uint32_t i = 0; i < kPhysicsDebugBufferCount; ++i) {
        // &= does not short-circuit, so the remaining arrays are still grown after one fails. A
        // false result therefore means at least one failure, not that nothing was reserved.
        ok &= contactPoints[i].Reserve(capacity);
        ok &= lines[i].Reserve(capacity);
        ok &= triangles[i].Reserve(capacity);
        ok &= boxes[i].Reserve(capacity);
        ok &= spheres[i].Reserve(capacity);
    }
    return ok;
}

// The drawer's selected index lives outside this struct and is not touched here; ReleaseBuffers
// resets it as well.
void PhysicsDebugBuffers::Release() {
    for (uint32_t i = 0; i < kPhysicsDebugBufferCount; ++i) {
        contactPoints[i].Release();
        lines[i].Release();
        triangles[i].Release();
        boxes[i].Release();
        spheres[i].Release();
    }
}

// Only reads the records. They stay until the buffer is cleared, so a second call without a clear
// sends the same shapes again.
void PhysicsDebugDrawer::RecordBuffer(uint32_t index) const {
    if (index >= kPhysicsDebugBufferCount) return;
    // The marker size of a contact point.
    constexpr float kContactPointSize = 0.05f;
    const PhysicsDebugBuffers& b = m_buffers;
    for (uint32_t i = 0; i < b.lines[index].Count(); ++i) {
        const PhysicsDebugLine& line = b.lines[index][i];
        rend::DebugDrawSegment(line.from, line.to, line.colour);
    }
    for (uint32_t i = 0; i < b.triangles[index].Count(); ++i) {
        const PhysicsDebugTriangle& t = b.triangles[index][i];
        // The modulo closes the outline: the edges are 0-1, 1-2 and 2-0.
        for (uint32_t k = 0; k < 3; ++k) rend::DebugDrawSegment(t.corners[k], t.corners[(k + 1) % 3], t.colour);
    }
    for (uint32_t i = 0; i < b.boxes[index].Count(); ++i) {
        const PhysicsDebugBox& box = b.boxes[index][i];
        // The identity matrix leaves the box where its recorded corners put it.
        rend::DebugDrawBox({box.min, box.max}, Matrix4::Identity(), box.colour);
    }
    for (uint32_t i = 0; i < b.spheres[index].Count(); ++i) {
        const PhysicsDebugSphere& sphere = b.spheres[index][i];
        rend::DebugDrawSphere(sphere.centre, sphere.radius, sphere.colour);
    }
    for (uint32_t i = 0; i < b.contactPoints[index].Count(); ++i) {
        const PhysicsDebugContactPoint& contact = b.contactPoints[index][i];
        rend::DebugDrawPoint(contact.point, kContactPointSize, contact.pointColour);
        rend::DebugDrawSegment(contact.segmentFrom, contact.segmentTo, contact.segmentColour);
    }
}

// Refusing a bad index keeps m_bufferIndex below kPhysicsDebugBufferCount. The draw methods rely
// on that, as they index the buffers with it unchecked.
void PhysicsDebugDrawer::SetBufferIndex(uint32_t index) {
    if (index >= kPhysicsDebugBufferCount) {
        KYV_LOG_ERROR("PhysicsDebugDrawer: buffer index %u out of range", index);
        return;
    }
    m_bufferIndex = index;
}

void PhysicsDebugDrawer::drawLine(const btVector3& from, const btVector3& to, const btVector3& colour) {
    m_buffers.lines[m_bufferIndex].PushBack({ToVec3(from), ToVec3(to), PhysicsDebugColour(colour)});
}

// A line record has room for one colour, so a gradient cannot be kept.
void PhysicsDebugDrawer::drawLine(const btVector3& from, const btVector3& to, const btVector3& fromColour,
                                  const btVector3& /*toColour*/) {
    drawLine(from, to, fromColour);
}

// Bullet's own version splits a box into twelve drawLine calls; this override keeps it as a single
// record.
void PhysicsDebugDrawer::drawBox(const btVector3& min, const btVector3& max, const btVector3& colour) {
    m_buffers.boxes[m_bufferIndex].PushBack({ToVec3(min), ToVec3(max), PhysicsDebugColour(colour)});
}

// Not an override: the capital D makes it a separate method, which Bullet's interface does not
// call.
void PhysicsDebugDrawer::DrawBox(const btVector3& min, const btVector3& max, const btVector3& colour,
                                 btScalar /*alpha*/) {
    drawBox(min, max, colour);
}

void PhysicsDebugDrawer::drawSphere(const btVector3& centre, btScalar radius, const btVector3& colour) {
    m_buffers.spheres[m_bufferIndex].PushBack({ToVec3(centre), float(radius), PhysicsDebugColour(colour)});
}

// The triangle stays whole here and is split into its three edges only when RecordBuffer sends it.
void PhysicsDebugDrawer::drawTriangle(const btVector3& a, const btVector3& b, const btVector3& c,
                                      const btVector3& colour, btScalar /*alpha*/) {
    m_buffers.triangles[m_bufferIndex].PushBack(
        {{ToVec3(a), ToVec3(b), ToVec3(c)}, PhysicsDebugColour(colour)});
}

void PhysicsDebugDrawer::drawTriangle(const btVector3& a, const btVector3& b, const btVector3& c,
                                      const btVector3& /*normalA*/, const btVector3& /*normalB*/,
                                      const btVector3& /*normalC*/, const btVector3& colour, btScalar alpha) {
    drawTriangle(a, b, c, colour, alpha);
}

void PhysicsDebugDrawer::drawContactPoint(const btVector3& pointOnB, const btVector3& normalOnB,
                                          btScalar /*distance*/, int /*lifetime*/,
                                          const btVector3& /*colour*/) {
    Vec3 point = ToVec3(pointOnB);
    // The tip shows the normal's direction, not the contact's depth: point (1, 0, 0) with normal
    // (0, 1, 0) gives a tip at (1, 0.2, 0).
    Vec3 tip = ToVec3(pointOnB + normalOnB * btScalar(0.2));
    // The fixed colours, opaque red for the point and opaque green for the normal, replace the one
    // Bullet passes in.
    m_buffers.contactPoints[m_bufferIndex].PushBack({point, 0xFFFF0000u, point, tip, 0xFF00FF00u});
}

// Bullet reaches the log through this virtual method; code without a drawer at hand can call
// ReportPhysicsError directly.
void PhysicsDebugDrawer::reportErrorWarning(const char* text) {
    ReportPhysicsError(text);
}

// The method is pure virtual in btIDebugDraw, so it needs a body for the drawer to be
// instantiated.
void PhysicsDebugDrawer::draw3dText(const btVector3& /*location*/, const char* /*text*/) {}

} // namespace kyv
