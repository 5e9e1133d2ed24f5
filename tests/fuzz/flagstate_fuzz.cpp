// Fuzz target: the network states of the game flag and the white rabbit as a
// client receives them, read into the fixture entities of
// FlagStateFuzzFixture.h. The input's first byte picks what the rest is:
//
// 0x00: a flag record, no baseline.
// 0x01: a flag record against a baseline taken from the input.
// 0x02: a rabbit record, no baseline.
// 0x03: a rabbit record against a baseline taken from the input.
// 0x04: a flag blink event's payload.
// Any other first byte, or none, reads nothing.
//
// A baseline is a 16-bit little-endian byte count (cut to what is left) and
// that many bytes; the delta stream is the rest. Nothing may read past its
// bytes; afterwards the poses must be numbers, a carried flag must hang on
// the player's carrier, the rabbit's path position must be a number in
// [0, 2^24) and a frame of each must run.
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "DeltaRecordFuzz.h"
#include "FlagStateFuzzFixture.h"
#include "FuzzSupport.h"
#include "core/Cvar.h"
#include "net/BitStream.h"
#include "net/BitStreamDelta.h"

namespace fuzz_flagstate {

using namespace kyv;
using namespace kyv::ai;

namespace {

void Run(fuzz::FlagStateFuzzWorld& world, uint8_t selector, const uint8_t* data, size_t size) {
    switch (selector) {
    case 0x00:
    case 0x01: {
        GameFlag& flag = *world.flag;
        fuzz::ReadEntityRecord(flag, data, size, selector == 0x01);
        const BaseEntity* parent = flag.GetParent();
        if (parent != nullptr && parent != world.carrier) std::abort();
        if (flag.GetMarkerState() > 2) std::abort(); // none, shown or always visible
        flag.Update();
        fuzz::RequireFinitePose(flag);
        (void)flag.IsAlwaysVisibleOnMinimap(0);
        break;
    }
    case 0x02:
    case 0x03: {
        WhiteRabbit& rabbit = *world.rabbit;
        fuzz::ReadEntityRecord(rabbit, data, size, selector == 0x03);
        const float position = rabbit.m_pathPosition;
        if (!std::isfinite(position) || position < 0.0f || position >= kRabbitMaxPathPosition) std::abort();
        if (!std::isfinite(rabbit.m_radius) || !std::isfinite(rabbit.m_speed)) std::abort();
        rabbit.StepNetCorrection(1.0f / 64.0f);
        rabbit.Update();
        fuzz::RequireFinitePose(rabbit);
        if (!std::isfinite(rabbit.m_pathPosition)) std::abort();
        (void)rabbit.GetRadiusFactor(*world.carrier);
        break;
    }
    case 0x04: {
        GameFlag& flag = *world.flag;
        kyvNet::BitStream payload(data, uint32_t(size));
        flag.OnNetEvent(0, payload);
        if (payload.GetReadCursor() > payload.GetLength()) std::abort();
        if (!std::isfinite(flag.m_blinkTimeLeft)) std::abort();
        flag.Update();
        break;
    }
    default:
        break;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return fuzz::RunWorldTarget<fuzz::FlagStateFuzzWorld>(data, size, 0x04, Run);
}

} // namespace fuzz_flagstate
