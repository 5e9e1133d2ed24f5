#pragma once
// What the command stream and the debug draw share inside the render
// library: the exchange of the debug point arrays at the command swap, and
// the executor of the debug shapes (DebugDrawExecutor.cpp).
//
// Threads: SwapDebugPoints on the main thread at the swap (no render task
// runs); the rest on the thread that runs the commands.
#include <cstdint>
#include <cstring>

#include "core/Math.h"
#include "render/CommandStream.h"
#include "render/DebugDraw.h"

namespace kyv::rend {

// Element i of a caller's array: the three floats at the start of each
// stride, or a 16-bit (stride 2) or 32-bit word.
inline Vec3 ReadCallerVertex(const void* vertices, uint32_t stride, uint64_t i) {
    Vec3 v;
    std::memcpy(&v, static_cast<const uint8_t*>(vertices) + i * stride, sizeof v);
    return v;
}
inline uint32_t ReadCallerWord(const void* words, uint32_t stride, uint64_t i) {
    const uint8_t* at = static_cast<const uint8_t*>(words) + i * stride;
    if (stride == 2) {
        uint16_t v = 0;
        std::memcpy(&v, at, sizeof v);
        return v;
    }
    uint32_t v = 0;
    std::memcpy(&v, at, sizeof v);
    return v;
}

// Whether the executor draws the opcode's shape in the world, through the
// frame's matrices (every shape it batches but the screen ones).
constexpr bool IsWorldDebugShape(uint32_t opcode) {
    switch (opcode) {
    case kDebugOpLine:
    case kDebugOpPolyline:
    case kDebugOpMeshCopied:
    case kDebugOpMeshReferenced:
    case kDebugOpPointsCopied:
    case kDebugOpPointsReferenced:
    case kDebugOpSegment:
    case kDebugOpSegmentAlt:
    case kDebugOpSegmentWidth:
    case kDebugOpPoint:
    case kDebugOpSphere:
    case kDebugOpCylinder:
    case kDebugOpBox:
    case kDebugOpFrustum:
    case kDebugOpAxes:
    case kDebugOpSolidSphere:
    case kDebugOpSolidBox:
        return true;
    default:
        return false;
    }
}

// The points recorded so far, and the count of world shapes recorded, go to
// the executor's side; recording starts on the other array, empty. Called by
// SwapCommandBuffers.
void SwapDebugPoints();
// Both buffers' records were dropped (the stream's buffers were made or
// released): no world shape is recorded or waiting to run.
void ForgetDebugShapeRecords();
// The points of the frame swapped in last, and their count.
const DebugPoint* GetDrawnDebugPoints(uint32_t& count);

// Units first..first+count of the read side buffer the records of the frame
// point into; null (with one ERROR line naming the opcode and the range)
// when the range lies past what the frame recorded.
const CommandUnit* ReadUnits(uintptr_t first, uint64_t count, uint32_t opcode);

// Adds the shape of a record to the pending batch and answers true when the
// opcode is one the batch draws (a record whose points or units lie past the
// arrays is dropped with one ERROR line, still true). False for every other
// opcode: the caller flushes the batch first, then runs the record itself.
bool QueueDebugShape(const RenderCommand& command);
// Draws the pending batch with the states, matrices and viewport in force,
// then empties it. Nothing without the debug shape material or a device.
void FlushDebugShapes();
// Drops the batch's device vertex buffer (device release and shutdown); the
// next flush makes it again.
void ReleaseDebugShapeBuffer();

} // namespace kyv::rend
