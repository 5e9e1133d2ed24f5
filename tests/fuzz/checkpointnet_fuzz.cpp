// Fuzz target: the network states of the checkpoint gate and the checkpoint
// trigger as a client receives them, read into the fixture entities of
// CheckpointNetFuzzFixture.h. The input's first byte picks what the rest is:
//
// 0x00: a gate record, no baseline.
// 0x01: a gate record against a baseline taken from the input.
// 0x02: a checkpoint record, no baseline.
// 0x03: a checkpoint record against a baseline taken from the input.
// Any other first byte, or none, reads nothing.
//
// A baseline is a 16-bit little-endian byte count (cut to what is left) and
// that many bytes; the delta stream is the rest. Nothing may read past its
// bytes; afterwards the poses must be numbers, the box a box (no negative
// edge), and a frame's update and the minimap answers must run.
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "CheckpointNetFuzzFixture.h"
#include "DeltaRecordFuzz.h"
#include "FuzzSupport.h"
#include "core/Cvar.h"
#include "net/BitStream.h"
#include "net/BitStreamDelta.h"
#include "physics/PhysicsObject.h"

namespace fuzz_checkpointnet {

using namespace kyv;
using namespace kyv::ai;

namespace {

void Run(fuzz::CheckpointNetFuzzWorld& world, uint8_t selector, const uint8_t* data, size_t size) {
    switch (selector) {
    case 0x00:
    case 0x01: {
        CheckpointGate& gate = *world.gate;
        fuzz::ReadEntityRecord(gate, data, size, selector == 0x01);
        fuzz::RequireFinitePose(gate);
        Matrix4 trigger;
        gate.GetTriggerBody()->GetRealTransform(trigger);
        if (!IsFinite(trigger.GetTranslation())) std::abort();
        gate.Update();
        for (int32_t view = 0; view < 2; ++view) {
            (void)gate.GetMinimapColor(view);
            (void)gate.GetMinimapPriority(view);
            (void)gate.IsAlwaysVisibleOnMinimap(view);
        }
        break;
    }
    case 0x02:
    case 0x03: {
        CheckPoint& checkpoint = *world.checkpoint;
        fuzz::ReadEntityRecord(checkpoint, data, size, selector == 0x03);
        fuzz::RequireFinitePose(checkpoint);
        const Vec3 box = checkpoint.GetBoxSize();
        if (!IsFinite(box) || box.x < 0.0f || box.y < 0.0f || box.z < 0.0f) std::abort();
        break;
    }
    default:
        break;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return fuzz::RunWorldTarget<fuzz::CheckpointNetFuzzWorld>(data, size, 0x03, Run);
}

} // namespace fuzz_checkpointnet
