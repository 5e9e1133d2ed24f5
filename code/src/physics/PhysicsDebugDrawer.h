#pragma once
// The physics debug drawer: Bullet's debug-drawing interface, recording
// instead of drawing. Each call appends one small record to the buffer of its
// kind that the drawer's buffer index selects (0 outside a sub-step, 2 during
// one); the physics debug view sends the records to the frame's debug
// shapes (RecordBuffer). Bullet's warnings go to the
// log as physics errors. Private to the physics library (includes Bullet).
//
// Threads: the drawer is used by the thread that steps the world, or by the
// main thread while no step runs; it takes no lock.
#include "physics/PhysicsMemory.h"

#include <LinearMath/btIDebugDraw.h>

#include <cstdint>

namespace kyv {

inline constexpr uint32_t kPhysicsDebugBufferCount = 3;
// The buffer index the world selects during a sub-step.
inline constexpr uint32_t kPhysicsDebugStepBuffer = 2;

// The records; colours are 0xAARRGGBB words.
struct PhysicsDebugLine {
    Vec3 from;
    Vec3 to;
    uint32_t colour = 0;
};

struct PhysicsDebugTriangle {
    Vec3 corners[3];
    uint32_t colour = 0;
};

// A contact point and a 0.2-long segment along its normal.
struct PhysicsDebugContactPoint {
    Vec3 point;
    uint32_t pointColour = 0;   // always 0xFFFF0000
    Vec3 segmentFrom;           // the point
    Vec3 segmentTo;             // point + normal * 0.2
    uint32_t segmentColour = 0; // always 0xFF00FF00
};

struct PhysicsDebugBox {
    Vec3 min;
    Vec3 max;
    uint32_t colour = 0;
};

struct PhysicsDebugSphere {
    Vec3 centre;
    float radius = 0.0f;
    uint32_t colour = 0;
};

// The five record kinds, one array per buffer index.
struct PhysicsDebugBuffers {
    PhysicsArray<PhysicsDebugContactPoint> contactPoints[kPhysicsDebugBufferCount];
    PhysicsArray<PhysicsDebugLine> lines[kPhysicsDebugBufferCount];
    PhysicsArray<PhysicsDebugTriangle> triangles[kPhysicsDebugBufferCount];
    PhysicsArray<PhysicsDebugBox> boxes[kPhysicsDebugBufferCount];
    PhysicsArray<PhysicsDebugSphere> spheres[kPhysicsDebugBufferCount];

    // Count 0 in every array of one buffer index (out of range: nothing).
    void ClearBuffer(uint32_t index);
    // Grows every array of every buffer index to at least capacity.
    bool Reserve(uint32_t capacity);
    // Frees all arrays.
    void Release();
};

// 0xFF000000 | r << 16 | g << 8 | b; each component c is taken as
// c * (1/255) * 255 rounded to the nearest integer, its low 8 bits kept
// (a component that is not finite gives 0).
uint32_t PhysicsDebugColour(const btVector3& colour);

// Logs "[PHYSICS ERROR] : <text>" at ERROR; a null text logs "(null)".
void ReportPhysicsError(const char* text);

class PhysicsDebugDrawer : public btIDebugDraw {
public:
    PhysicsDebugDrawer() = default;
    ~PhysicsDebugDrawer() override = default;

    // The drawer's own record buffers (world Init reserves, Shutdown releases).
    PhysicsDebugBuffers& GetBuffers() { return m_buffers; }
    const PhysicsDebugBuffers& GetBuffers() const { return m_buffers; }
    // Grows every array of every buffer index to at least capacity.
    bool ReserveBuffers(uint32_t capacity) { return m_buffers.Reserve(capacity); }
    // Count 0 in the five arrays of one buffer index (out of range: nothing).
    void ClearBuffers(uint32_t index) { m_buffers.ClearBuffer(index); }
    // Frees every array and returns the index to 0.
    void ReleaseBuffers() {
        m_buffers.Release();
        m_bufferIndex = 0;
    }
    // Sends the records of one buffer index to the frame's debug shapes
    // (main thread): lines and triangle edges as segments, boxes and spheres
    // as wire shapes, a contact point as a small point and its normal's
    // segment. An index out of range sends nothing.
    void RecordBuffer(uint32_t index) const;
    // An index of kPhysicsDebugBufferCount or more is refused (index unchanged).
    void SetBufferIndex(uint32_t index);
    uint32_t GetBufferIndex() const { return m_bufferIndex; }

    // Bullet's other overloads (transformed boxes and spheres) stay in view;
    // they draw through drawLine.
    using btIDebugDraw::drawBox;
    using btIDebugDraw::drawSphere;

    void drawLine(const btVector3& from, const btVector3& to, const btVector3& colour) override;
    // Recorded with the from colour.
    void drawLine(const btVector3& from, const btVector3& to, const btVector3& fromColour,
                  const btVector3& toColour) override;
    void drawBox(const btVector3& min, const btVector3& max, const btVector3& colour) override;
    // The alpha is ignored: the same record as the three-argument form.
    void DrawBox(const btVector3& min, const btVector3& max, const btVector3& colour, btScalar alpha);
    void drawSphere(const btVector3& centre, btScalar radius, const btVector3& colour) override;
    // Alpha and normals are ignored: one triangle record.
    void drawTriangle(const btVector3& a, const btVector3& b, const btVector3& c, const btVector3& colour,
                      btScalar alpha) override;
    void drawTriangle(const btVector3& a, const btVector3& b, const btVector3& c, const btVector3& normalA,
                      const btVector3& normalB, const btVector3& normalC, const btVector3& colour,
                      btScalar alpha) override;
    // Distance, lifetime and colour are not recorded.
    void drawContactPoint(const btVector3& pointOnB, const btVector3& normalOnB, btScalar distance,
                          int lifetime, const btVector3& colour) override;
    // ReportPhysicsError.
    void reportErrorWarning(const char* text) override;
    // Nothing.
    void draw3dText(const btVector3& location, const char* text) override;
    void setDebugMode(int mode) override { m_debugMode = mode; }
    int getDebugMode() const override { return m_debugMode; }

private:
    uint32_t m_bufferIndex = 0;
    int m_debugMode = 0;
    PhysicsDebugBuffers m_buffers;
};

// The one drawer of the program: a static object, never freed.
PhysicsDebugDrawer* GetPhysicsDebugDrawer();

} // namespace kyv
