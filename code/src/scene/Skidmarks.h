#pragma once
// Skid marks: strips of decal laid behind sliding wheels. A vehicle starts a
// wheel slot, reports the wheel's contact point, contact normal and travel
// direction every frame, and stops the slot when the slide ends. The path
// becomes a chain of segments, each a decal request whose side planes are
// tilted so that neighbouring segments join without gaps. The live segment
// (from the last finished one to the wheel) is drawn again every frame as a
// per-frame decal; a finished segment (the strip turned far enough, or the
// mark ends) is queued as a timed decal on the leaves under it. Strips fade
// in at their start and can fade out (pause) and in again (resume); the
// texture position runs on along the strip without seams.
//
// Limits: 128 wheel slots (a 129th start answers -1 until one is stopped);
// one decal request slot per report that draws (none left in the frame: the
// report changes nothing). Alpha is not clamped here (the live end's far
// alpha is 2 x its length); the decal material clamps it.
//
// The table is one per process, emptied by Skidmarks_Reset (the scene's
// load, unload and reset). Main thread only (vehicle update and decal
// rendering); uses GetScene() and GetDecalsSystem().
#include <cstdint>

#include "core/Math.h"

namespace kyv {

struct DecalDescription;

constexpr uint32_t kSkidmarkSlots = 128;

// One wheel slot.
struct SkidmarkWheel {
    Vec3 m_startPoint{}; // where the unfinished segment starts
    Vec3 m_startNormal{};
    Vec3 m_startDirection{};
    Vec3 m_leftEdge{}; // strip corners at the segment start
    Vec3 m_rightEdge{};
    Vec3 m_lastPoint{}; // the latest report
    Vec3 m_lastNormal{};
    Vec3 m_lastDirection{};
    const DecalDescription* m_description = nullptr; // held by the decal system
    float m_v = 0.0f;                                // texture position along the strip
    float m_halfWidth = 0.0f;
    float m_alpha = 0.0f; // at the segment start
    uint8_t m_active = 0;
    uint8_t m_fadingOut = 0;
    uint8_t m_fadingIn = 0;
    uint8_t m_inUse = 0; // handed out and not stopped since
};

// Where skid marks are seen from (nothing culls by it yet).
struct SkidmarkViewer {
    Vec3 m_position{};
    uint32_t m_frame = 0; // GetFrameCounter() when it was set
};

// A slot for a new strip at point (normal, travel direction, full width):
// a returned slot first, else the next never handed out. -1, nothing
// taken, without a decal system, for an unknown kind or a null name, and
// when all 128 slots are in use.
int32_t Skidmarks_StartWheel(const Vec3& point, const Vec3& normal, const Vec3& direction, float width,
                             const char* name);
// One report of the wheel (finish false), or the closing one (true).
// Nothing for a slot that is out of range or not in use. A move of 0.1 or
// less from the segment start, along the contact normal, or one whose
// segment has no corners only records the report; without a decal request
// slot this frame the strip is left as it was.
void Skidmarks_AddSegment(int32_t slot, const Vec3& point, const Vec3& normal, const Vec3& direction,
                          bool finish);
// Closes the strip (a last segment when the wheel has moved) and returns the
// slot. Nothing for a slot not in use: a second stop changes nothing.
void Skidmarks_StopWheel(int32_t slot);
// Closes the live segment when it is long enough and starts fading out.
// Nothing for a slot not in use.
void Skidmarks_PauseWheel(int32_t slot);
// Ends a fade-out (closing the live segment when it is long enough) and
// fades in again. Nothing for a slot not in use.
void Skidmarks_ResumeWheel(int32_t slot);
// Stores the viewer position with the current frame counter.
void Skidmarks_SetViewer(const Vec3& position);
const SkidmarkViewer& Skidmarks_GetViewer();
// Forgets every slot (none handed out, none returned).
void Skidmarks_Reset();

// Read access for tests and the overlay: the slot's record, null for a
// slot out of range or never handed out since the last reset.
const SkidmarkWheel* Skidmarks_GetWheel(int32_t slot);
uint32_t Skidmarks_SlotsHandedOut();
uint32_t Skidmarks_SlotsReturned();

} // namespace kyv
