// Fuzz target: the network records and events of the bonuses as a client
// receives them, read into the fixture entities of RaceObjectsFuzzFixture.h.
// The input's first byte picks what the rest is:
//
// 0x00: a level bonus record, no baseline.
// 0x01: a level bonus record against a baseline taken from the input.
// 0x02: a falling bonus record, no baseline.
// 0x03: a falling bonus record against a baseline taken from the input.
// 0x04: the payload of a falling bonus's pickup event.
// Any other first byte, or none, reads nothing.
//
// A baseline is a 16-bit little-endian byte count (cut to what is left) and
// that many bytes; the delta stream is the rest. Nothing may read past its
// bytes; afterwards the countdowns, speeds and times must be numbers (the
// countdowns and speed not negative), the taker a slot or none, and a
// frame's update and the minimap answers must run.
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "DeltaRecordFuzz.h"
#include "FuzzSupport.h"
#include "RaceObjectsFuzzFixture.h"
#include "core/Cvar.h"
#include "net/BitStream.h"
#include "net/BitStreamDelta.h"

namespace fuzz_raceobjects {

using namespace kyv;
using namespace kyv::ai;

namespace {

void RequireCountdown(float value) {
    if (!std::isfinite(value) || value < 0.0f) std::abort();
}

void Run(fuzz::RaceObjectsFuzzWorld& world, uint8_t selector, const uint8_t* data, size_t size) {
    switch (selector) {
    case 0x00:
    case 0x01: {
        Bonus& bonus = *world.bonus;
        fuzz::ReadEntityRecord(bonus, data, size, selector == 0x01);
        RequireCountdown(bonus.m_respawnCountdown);
        RequireCountdown(bonus.m_expireCountdown);
        if (bonus.IsUpdating()) bonus.Update();
        break;
    }
    case 0x02:
    case 0x03: {
        PhysBonus& bonus = *world.physBonus;
        fuzz::ReadEntityRecord(bonus, data, size, selector == 0x03);
        RequireCountdown(bonus.m_maxFallSpeed);
        if (!std::isfinite(bonus.m_landMarkerTime)) std::abort();
        bonus.Update();
        for (int32_t view = 0; view < 2; ++view) {
            (void)bonus.GetMinimapColor(view);
            (void)bonus.IsAlwaysVisibleOnMinimap(view);
        }
        break;
    }
    case 0x04: {
        kyvNet::BitStream payload(data, uint32_t(size));
        world.physBonus->OnNetEvent(kBonusNetEventTaken, payload);
        if (payload.GetReadCursor() > payload.GetLength()) std::abort();
        const int32_t slot = world.physBonus->GetLastTakerSlot();
        if (slot < -1 || slot > 15) std::abort();
        break;
    }
    default:
        break;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return fuzz::RunWorldTarget<fuzz::RaceObjectsFuzzWorld>(data, size, 0x04, Run);
}

} // namespace fuzz_raceobjects
